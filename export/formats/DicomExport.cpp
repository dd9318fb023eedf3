/*
 * Copies DICOM files into a destination folder in two steps, staging and then publishing, so that
 * a failed copy or move does not leave a half-replaced export. The staging functions check and
 * copy the sources into a fresh folder below the destination; PublishDicomExport then moves them
 * into place by renaming, with CSetAsideFiles holding the replaced files until the last move has
 * succeeded. The header functions tell which files already in a folder belong to the same study,
 * by comparing each file's patient ID and UIDs with an identity read from the study. Staging has
 * to come before publishing, and failures are returned as text.
 */
#include "export/formats/DicomExport.h"

#include "core/Data.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "export/formats/DicomImport.h"
#include "export/formats/StandardForm.h"
#include "platform/RegularFile.h"
#include "platform/dicom/DicomFile.h"
#include "platform/dicom/DicomValues.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Only the first eight characters count, in any case, so "dicomdir" and "DICOMDIR.BAK" both match.
bool IsDicomDirName(const QString& name) { return name.left(8).toUpper() == QStringLiteral("DICOMDIR"); }

bool ReadsAsDicom(const QString& path)
{
    vx::dicom::CheckedDicomFile file;
    return file.Load(path) == vx::dicom::CheckedDicomFile::Result::Loaded;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The regular files directly in a folder (links, pipes, devices and folders left out), by name.
QFileInfoList RegularFiles(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

// Closes the descriptor at the end of its scope, on every return path; a negative fd means nothing
// was opened. A copy would close the same number twice, so keep it a local that is not copied.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A DICOM file by its name or its content: "*.dcm", "DICOMDIR*", or "DICM" after the 128-byte preamble.
bool LooksLikeDicom(const QFileInfo& file)
{
    if (file.suffix().compare(QStringLiteral("dcm"), Qt::CaseInsensitive) == 0 || IsDicomDirName(file.fileName()))
        return true;
    vx::RegularFileStatus status = vx::RegularFileStatus::Failed;
    const Descriptor opened{vx::OpenRegularFile(file.filePath(), status)};
    char magic[4] = {};
    // A file shorter than 132 bytes yields fewer than four bytes at offset 128 and so does not
    // match.
    return opened.fd >= 0 && ::pread(opened.fd, magic, sizeof magic, 128) == 4 && std::memcmp(magic, "DICM", 4) == 0;
}

// The value starts out empty, and callers take an empty result as "no such UID". Surrounding white
// space is trimmed so that UIDs can be compared byte by byte.
QByteArray Uid(DcmItem* item, const DcmTagKey& key)
{
    QByteArray value;
    vx::dicom::GetValue(item, key, value);
    return value.trimmed();
}

// A new staging folder in the destination, after the stale ones of this computer are gone.
DicomExportStage NewStage(const QString& destination)
{
    DicomExportStage stage;
    const QString base = WithoutTrailingSeparator(destination) + u'/' + kDicomExportStagingFolder;
    // Below the destination no staging folder is entered or removed through a link.
    const QString root = WithoutTrailingSeparator(destination);
    RemoveStaleStagingFolders(base, root);
    stage.staging = MakeStagingFolderIn(base, root);
    // An empty staging path is the sign of failure that both staging functions test before they
    // copy. The parent folder is removed again if nothing else is in it.
    if (stage.staging.isEmpty()) {
        vx::RemoveEmptyFolder(base, root);
        stage.failures << QStringLiteral("%1: no staging folder can be made there").arg(destination);
    }
    return stage;
}

// Every outcome is recorded in the stage: the name in copied, or source and reason in failures.
// The test hook, when it returns true for a source, forces a failure before anything is written.
bool CopyIntoStage(DicomExportStage& stage, const QString& source, const QString& name)
{
    QString reason;
    if (g_pfnDicomExportCopyForTest && g_pfnDicomExportCopyForTest(source))
        reason = QStringLiteral("the copy failed");
    else if (CopyNewFile(source, stage.staging + u'/' + name, reason)) {
        stage.copied << name;
        return true;
    }
    stage.failures << QStringLiteral("%1: %2").arg(source, reason);
    LogError(u"DICOM Export : %s not copied: %s", source, reason);
    return false;
}

} // namespace

bool CreateExportFolder(const QString& path)
{
    // The blank check comes first so that an empty path never reaches the folder creation. The
    // final isDir test confirms that the path now names a folder.
    return !path.trimmed().isEmpty() && CreateFolderPath(WithoutTrailingSeparator(path)) == 0 && QFileInfo(path).isDir();
}

QStringList DicomExportForeignFiles(const QString& destination, const QStringList& except)
{
    QStringList foreign;
    for (const QFileInfo& file : RegularFiles(destination)) {
        // Names in except are compared exactly, including case, and are skipped before the file is
        // opened.
        if (!except.contains(file.fileName()) && LooksLikeDicom(file))
            foreign << file.fileName();
    }
    return foreign;
}

// Clears the header first, so a false return leaves no values of an earlier file behind. An
// element that is missing from a readable file is no failure: the result is still true and callers
// test for empty fields.
bool ReadExportFileHeader(const QString& path, ExportFileHeader& header)
{
    header = ExportFileHeader();
    vx::RegularFileStatus status = vx::RegularFileStatus::Failed;
    const Descriptor opened{vx::OpenRegularFile(path, status)};
    if (opened.fd < 0)
        return false;
    unsigned char head[vx::dicom::kMetaProbeBytes];
    const ssize_t got = ::pread(opened.fd, head, sizeof head, 0);
    // Zero bytes means an empty file, which is refused like a read error.
    if (got <= 0)
        return false;
    // The toolkit reads the file opened here, through its descriptor: whatever takes the name meanwhile is not read.
    const QByteArray descriptor = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(opened.fd);
    int deflated = vx::dicom::PlainMetaDeflated(head, static_cast<std::size_t>(got));
    // A negative answer means the first bytes did not settle the question, so the file's own meta
    // header is consulted before the data set is parsed.
    if (deflated < 0)
        deflated = vx::dicom::HasDeflatedDataSet(descriptor.constData()) ? 1 : 0;
    if (deflated != 0)
        return false;   // the toolkit would allocate every value's stated length
    // The header up to the Frame of Reference UID (0020,0052); longer values stay in the file.
    DcmFileFormat file;
    // Reading stops at (0020,0053), the tag just after the Frame of Reference UID, so that
    // (0020,0052) is still included. Stopping at (0020,0052) itself would lose it.
    if (file.loadFileUntilTag(OFFilename(descriptor.constData()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect,
                              DcmTagKey(0x0020, 0x0053))
            .bad())
        return false;
    DcmDataset* ds = file.getDataset();
    vx::dicom::GetValue(ds, DCM_PatientID, header.patientId);
    header.studyUid = Uid(ds, DCM_StudyInstanceUID);
    header.seriesUid = Uid(ds, DCM_SeriesInstanceUID);
    header.frameOfReferenceUid = Uid(ds, DCM_FrameOfReferenceUID);
    return true;
}

// The first file that has a readable header and a Study Instance UID decides for the whole study;
// later files are not consulted, even if the identity then proves invalid. A single file may be
// given instead of a folder.
bool ReadExportStudyIdentity(const QString& study, ExportStudyIdentity& identity)
{
    identity = ExportStudyIdentity();
    QStringList files;
    if (QFileInfo(study).isDir()) {
        for (const QFileInfo& file : RegularFiles(study))
            if (!IsDicomDirName(file.fileName()))
                files << file.filePath();
    } else {
        files << study;
    }
    for (const QString& file : files) {
        ExportFileHeader header;
        if (!ReadExportFileHeader(file, header) || header.studyUid.isEmpty())
            continue;
        identity.patientId = header.patientId;
        identity.studyUid = header.studyUid;
        identity.seriesUid = header.seriesUid;
        // The files keep their own Frame of Reference, or, where it is the series' UID (or absent), their exports
        // for other systems carry the one derived from the series.
        if (!header.frameOfReferenceUid.isEmpty())
            identity.frames << header.frameOfReferenceUid;
        // With series 1.2.9, a frame of 1.2.3 gives only 1.2.3; a frame of 1.2.9 gives 1.2.9 and
        // the UID derived from the series; an absent frame gives only the derived one.
        if (!header.seriesUid.isEmpty()
            && (header.frameOfReferenceUid.isEmpty() || header.frameOfReferenceUid == header.seriesUid))
            identity.frames << NameBasedUid(header.seriesUid);
        return identity.IsValid();
    }
    return false;
}

// Study UID and patient ID must both be equal, and then the frame decides. A file without a frame
// UID can only be matched by its series, and two empty series UIDs do not count as a match.
bool IsExportOf(const ExportFileHeader& header, const ExportStudyIdentity& identity)
{
    if (!identity.IsValid() || header.studyUid != identity.studyUid || header.patientId != identity.patientId)
        return false;
    if (header.frameOfReferenceUid.isEmpty())
        return !header.seriesUid.isEmpty() && header.seriesUid == identity.seriesUid;
    return identity.frames.contains(header.frameOfReferenceUid);
}

QStringList ExportFilesOfStudy(const QString& folder, const ExportStudyIdentity& identity)
{
    QStringList names;
    if (!identity.IsValid())
        return names;
    for (const QFileInfo& file : RegularFiles(folder)) {
        ExportFileHeader header;
        if (ReadExportFileHeader(file.filePath(), header) && IsExportOf(header, identity))
            names << file.fileName();
    }
    return names;
}

bool CSetAsideFiles::SetAside(const QString& name, QString& failure)
{
    const QString from = m_folder + u'/' + name;
    // The files are numbered in the order they are set aside, "0", "1" and so on. The number grows
    // only after a successful rename, so no two files share a name there.
    const QString to = m_aside + u'/' + QString::number(m_moved.size());
    if (std::rename(Native(from).constData(), Native(to).constData()) != 0) {
        failure = QStringLiteral("%1: %2").arg(from, ErrnoText());
        return false;
    }
    m_moved.emplace_back(name, to);
    return true;
}

// Undoes the moves in reverse order without overwriting: if a name has been taken meanwhile, the
// file stays where it was set aside and the log says so. The list is then cleared, so a second
// call does nothing.
void CSetAsideFiles::PutBack()
{
    for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it) {
        if (!RenameWithoutReplacing(it->second, m_folder + u'/' + it->first))
            LogError(u"DICOM Export : %s could not be put back as %s", it->second, m_folder + u'/' + it->first);
    }
    m_moved.clear();
}

DicomExportStage StageDicomExport(const QString& studyFolder, const QString& destination)
{
    DicomExportStage stage = NewStage(destination);
    if (stage.staging.isEmpty())
        return stage;
    // QDir::System also lists pipes and devices, so that an entry which does not read as DICOM is
    // counted as skipped. Links are passed over without being counted.
    const QFileInfoList entries = QDir(studyFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        if (!IsDicomDirName(name) && !ReadsAsDicom(entry.absoluteFilePath())) {
            ++stage.skipped;
            continue;
        }
        // The first failed copy ends the staging; the caller sees it by the entry in failures.
        if (!CopyIntoStage(stage, entry.absoluteFilePath(), name))
            break;
    }
    return stage;
}

DicomExportStage StageDicomPanExport(const QString& panFile, const QString& destination)
{
    DicomExportStage stage = NewStage(destination);
    if (stage.staging.isEmpty())
        return stage;
    if (!QFileInfo(panFile).isFile() || !ReadsAsDicom(panFile))
        stage.failures << QStringLiteral("%1: it is no DICOM file that can be read").arg(panFile);
    else
        CopyIntoStage(stage, panFile, QStringLiteral("PAN.dcm"));
    return stage;
}

// Sets the earlier files aside, then moves each staged file in, setting aside whatever holds its
// name. Any failure undoes all of it and returns false with the reason; the staging folder then
// remains for the caller to remove.
bool PublishDicomExport(const QString& staging, const QString& destination, QString& failure,
                        const QStringList& earlier)
{
    const QString target = WithoutTrailingSeparator(destination);
    const QStringList names = QDir(staging).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The earlier export and the files of the same name that are replaced wait here until every new file is in place.
    const QString replaced = staging + QStringLiteral("/(Replaced)");
    if (::mkdir(Native(replaced).constData(), 0700) != 0) {
        failure = QStringLiteral("%1: %2").arg(replaced, ErrnoText());
        return false;
    }
    CSetAsideFiles aside(target, replaced);
    QStringList moved;
    // The new files must leave first, because PutBack does not overwrite. If 1.dcm was replaced
    // and 2.dcm then fails, the new 1.dcm returns to staging and only then does "0" become 1.dcm
    // again.
    auto rollBack = [&] {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            std::rename(Native(target + u'/' + *it).constData(), Native(staging + u'/' + *it).constData());
        aside.PutBack();
    };
    for (const QString& name : earlier) {
        if (!aside.SetAside(name, failure)) {
            LogError(u"DICOM Export : %s", failure);
            rollBack();
            return false;
        }
    }
    for (const QString& name : names) {
        const QString to = target + u'/' + name;
        struct stat st {};
        // lstat looks at the entry itself, so a link, even a dangling one, is set aside as a link
        // and its target is left alone. Names already moved by the loop over earlier are no longer
        // found here.
        const bool old = ::lstat(Native(to).constData(), &st) == 0;
        QString reason;
        if (old && S_ISDIR(st.st_mode))
            reason = QStringLiteral("a folder of that name is in the way");
        else if (g_pfnDicomExportMoveForTest && g_pfnDicomExportMoveForTest(name))
            reason = QStringLiteral("the file cannot be moved into place");
        else if (old && !aside.SetAside(name, failure)) {
            LogError(u"DICOM Export : %s", failure);
            rollBack();
            return false;
        }
        if (reason.isEmpty()) {
            if (std::rename(Native(staging + u'/' + name).constData(), Native(to).constData()) == 0) {
                moved << name;
                continue;
            }
            reason = ErrnoText();
        }
        failure = QStringLiteral("%1: %2").arg(to, reason);
        LogError(u"DICOM Export : %s", failure);
        rollBack();
        return false;
    }
    // The replaced files lie inside the staging folder, so this is the point where they are
    // finally deleted; it must come after the last move.
    RemoveDicomExportStaging(staging);
    return true;
}

void RemoveDicomExportStaging(const QString& staging)
{
    if (staging.isEmpty())
        return;
    // The staging folder lies in "(DICOM Export)" of the destination: nothing below the destination is removed
    // through a link.
    const QString base = QFileInfo(staging).absolutePath();
    const QString root = QFileInfo(base).absolutePath();
    vx::RemoveFolderTree(staging, root);
    vx::RemoveEmptyFolder(base, root);   // only when empty
}
