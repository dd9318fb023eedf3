#include "export/formats/DicomImport.h"

#include "core/DicomCharacterRepertoire.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomCodecs.h"
#include "platform/dicom/DicomFile.h"
#include "platform/dicom/DicomValues.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/ImportRecord.h"
#include "volume/PixelDataCheck.h"
#include "volume/QuickDirCache.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/study/StudyInfo.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::dicom::GetNumber;
using vx::dicom::GetValue;
using vx::dicom::GetWholeValue;

const QString kServerStatus = QStringLiteral("(ServerStatus)");
const QString kRawPanPrefix = QStringLiteral("RAWPAN_");
const QString kLoadStatus = QStringLiteral("LoadStatus");

bool Cancelled(const std::atomic<int>* cancel) { return cancel && cancel->load() != 0; }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The entries of a folder in name order, links left out (never followed, never copied).
QFileInfoList FolderEntries(const QString& folder)
{
    QFileInfoList list = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                    QDir::Name);
    list.erase(std::remove_if(list.begin(), list.end(), [](const QFileInfo& i) { return i.isSymLink(); }), list.end());
    return list;
}

bool IsRawPanName(const QString& name) { return name.startsWith(kRawPanPrefix) && name.size() > kRawPanPrefix.size(); }

// ---- copying ----------------------------------------------------------------------------------------------------

} // namespace

bool CopyNewFile(const QString& source, const QString& target, QString& reason)
{
    if (g_pfnImportCopyHook && g_pfnImportCopyHook(source)) {
        reason = QStringLiteral("the copy failed");
        return false;
    }
    return vx::CopyRegularFileToNew(source, target, reason);
}

namespace {

// True when both are regular files (never through a link, never waiting on a pipe) holding the same bytes.
bool SameContent(const QString& a, const QString& b)
{
    vx::RegularFileStatus status = vx::RegularFileStatus::Ok;
    qint64 sizeA = 0, sizeB = 0;
    const int fa = vx::OpenRegularFile(a, status, &sizeA);
    const int fb = fa < 0 ? -1 : vx::OpenRegularFile(b, status, &sizeB);
    bool same = fa >= 0 && fb >= 0 && sizeA == sizeB;
    static constexpr qint64 kChunk = 1 << 20;
    std::vector<char> ba(same ? static_cast<std::size_t>(std::min(kChunk, std::max<qint64>(sizeA, 1))) : 0);
    std::vector<char> bb(ba.size());
    for (qint64 at = 0; same && at < sizeA;) {
        const std::size_t want = static_cast<std::size_t>(std::min<qint64>(kChunk, sizeA - at));
        const ssize_t ga = ::pread(fa, ba.data(), want, at);
        const ssize_t gb = ::pread(fb, bb.data(), want, at);
        same = ga > 0 && ga == gb && std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ga)) == 0;
        at += ga > 0 ? ga : 0;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// A whole folder (files and folders, links left out) into a new folder; with `ownSeries`, of its sub-folders only the
// series' "LoadStatus" (the others are entries of their own).
bool CopyFolderContent(const QString& source, const QString& target, const std::atomic<int>* cancel, QString& reason,
                       bool ownSeries = false)
{
    for (const QFileInfo& info : FolderEntries(source)) {
        if (Cancelled(cancel)) {
            reason = QStringLiteral("cancelled");
            return false;
        }
        const QString to = target + u'/' + info.fileName();
        if (info.isDir() && ownSeries && info.fileName() != kLoadStatus)
            continue;
        if (info.isDir()) {
            if (vx::MakeFolder(to, QString(), 0755) != vx::MadeFolder::Created
                || !CopyFolderContent(info.absoluteFilePath(), to, cancel, reason)) {
                if (reason.isEmpty())
                    reason = QStringLiteral("the folder %1 cannot be created").arg(to);
                return false;
            }
        } else if (info.isFile()) {
            if (!CopyNewFile(info.absoluteFilePath(), to, reason))
                return false;
        }
    }
    return true;
}

// Renames without ever replacing what is there.
bool RenameNoReplace(const QString& from, const QString& to) { return vx::RenameEntry(from, to, false); }

// The files of a series folder, apart from what the program keeps there itself.
QStringList PlainFiles(const QString& folder)
{
    QStringList names;
    for (const QFileInfo& info : FolderEntries(folder)) {
        if (info.fileName() == kLoadStatus || info.fileName() == kQuickDirFileName)
            continue;
        names << info.fileName();
    }
    return names;
}

// The staged series is already at the target: each staged file there with the same bytes (a sub-folder never counts
// as same), and the same DICOM files as the study reader lists them (the program may have added its own files since).
bool SameSeriesFolder(const QString& staged, const QString& target)
{
    const QStringList ours = PlainFiles(staged);
    for (const QString& name : ours) {
        if (!SameContent(staged + u'/' + name, target + u'/' + name))
            return false;
    }
    QStringList a, b;
    CWorkerThreadDicomRead::ListDICOMFiles(staged, false, a);
    CWorkerThreadDicomRead::ListDICOMFiles(target, false, b);
    for (QStringList* list : {&a, &b}) {
        for (QString& path : *list)
            path = QFileInfo(path).fileName();
        list->sort();
    }
    return a == b;
}

// The folder holds a DICOM file of the same patient, study and series as `header` (the first one that reads).
bool HoldsSameSeries(const QString& folder, const ImportHeader& header)
{
    if (header.studyUid.isEmpty() || header.seriesUid.isEmpty())
        return false;
    QStringList files;
    CWorkerThreadDicomRead::ListDICOMFiles(folder, false, files);
    for (const QString& file : files) {
        ImportHeader there;
        if (!ReadImportHeader(file, there))
            continue;
        return there.hasPatientId && there.patientId == header.patientId && there.studyUid == header.studyUid
               && there.seriesUid == header.seriesUid;
    }
    return false;
}

// ---- staging -----------------------------------------------------------------------------------------------------

std::atomic<int> g_stagingCounter{0};

// "<computer>-<pid>-<n>": the parts of a staging folder's name; false for another name.
bool ParseStagingName(const QString& name, QString& computer, qint64& pid)
{
    const qsizetype last = name.lastIndexOf(u'-');
    if (last <= 0)
        return false;
    const qsizetype middle = name.lastIndexOf(u'-', last - 1);
    if (middle <= 0)
        return false;
    bool okPid = false, okN = false;
    pid = name.mid(middle + 1, last - middle - 1).toLongLong(&okPid);
    name.mid(last + 1).toInt(&okN);
    computer = name.left(middle);
    return okPid && okN && pid > 0;
}

bool ProcessGone(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

} // namespace

QString MakeStagingFolderIn(const QString& base, const QString& root)
{
    if (vx::MakeFolder(base, root, 0755) == vx::MadeFolder::Failed)
        return QString();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString folder = QStringLiteral("%1/%2-%3-%4")
                                   .arg(base, vx::Places::ComputerName())
                                   .arg(static_cast<qint64>(::getpid()))
                                   .arg(g_stagingCounter.fetch_add(1));
        const vx::MadeFolder made = vx::MakeFolder(folder, root, 0755);
        if (made == vx::MadeFolder::Created)
            return folder;
        if (made == vx::MadeFolder::Existed)
            continue;
        // Another import that has just ended may have removed the empty base: made again, never through a link.
        if (errno != ENOENT || vx::MakeFolder(base, root, 0755) == vx::MadeFolder::Failed)
            return QString();
    }
    return QString();
}

namespace {

// A new staging folder of this import below the root; empty when none can be made.
QString MakeStagingFolder(const QString& root) { return MakeStagingFolderIn(root + u'/' + kImportStagingFolder, root); }

// ---- header values ---------------------------------------------------------------------------------------------

QString AsciiText(DcmItem* item, const DcmTagKey& key)
{
    QByteArray bytes;
    return GetValue(item, key, bytes) ? QString::fromLatin1(bytes).trimmed() : QString();
}

// "YYYYMMDD" (or the old "YYYY.MM.DD"); an invalid date when it is neither.
QDate ParseStudyDate(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.size() == 10 && digits[4] == u'.' && digits[7] == u'.')
        digits.remove(u'.');
    if (digits.size() != 8)
        return QDate();
    for (QChar c : digits)
        if (!c.isDigit())
            return QDate();
    return QDate(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
}

// The Patient ID decoded as the study reader decodes it; empty when the character set has no repertoire.
QString DecodedPatientId(const ImportHeader& header)
{
    const QByteArray term = header.characterSet.isEmpty() ? QByteArray("ISO_IR 100") : header.characterSet;
    const CDicomCharacterRepertoire* repertoire =
        CDicomCharacterRepertoire::FindByNameA(std::string_view(term.constData(), static_cast<std::size_t>(term.size())));
    return repertoire ? repertoire->Decode(header.patientId) : QString();
}

bool IsDotName(const QString& text) { return text == u"." || text == u".."; }

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

// ---- headers -------------------------------------------------------------------------------------------------------

QString DescribeUnreadableFile(const QString& path, const QString& toolkitReason)
{
    const QString toolkit = toolkitReason.isEmpty()
                                ? QStringLiteral("not a DICOM file the toolkit can read")
                                : QStringLiteral("not a DICOM file the toolkit can read (%1)").arg(toolkitReason);
    vx::RegularFileStatus status = vx::RegularFileStatus::Failed;
    qint64 size = 0;
    const int fd = vx::OpenRegularFile(path, status, &size);
    if (fd < 0)
        return QStringLiteral("the file cannot be read (%1)").arg(vx::RegularFileStatusText(status));
    vx::dicom::FileOverrun overrun;
    const int found = vx::dicom::FindFileOverrun(fd, size, overrun);
    ::close(fd);
    if (found != 1)
        return toolkit;
    const QString tag = QStringLiteral("(%1,%2)")
                            .arg(overrun.group, 4, 16, QLatin1Char('0'))
                            .arg(overrun.element, 4, 16, QLatin1Char('0'))
                            .toUpper();
    if (overrun.inHeader)
        return QStringLiteral("truncated at %1 bytes: the file ends inside the header of element %2").arg(size).arg(tag);
    if (overrun.needed <= 0)
        return QStringLiteral("truncated at %1 bytes: element %2 of undefined length does not end within the file")
            .arg(size)
            .arg(tag);
    return QStringLiteral("truncated at %1 bytes: element %2 (%3 bytes) would end at byte %4")
        .arg(size)
        .arg(tag)
        .arg(overrun.declared)
        .arg(overrun.needed);
}

bool ReadImportHeader(const QString& path, ImportHeader& header)
{
    header = ImportHeader();
    vx::dicom::CheckedDicomFile file;
    if (!CWorkerThreadDicomRead::LoadDicomFile(path, file)) {
        switch (file.LastResult()) {
        case vx::dicom::CheckedDicomFile::Result::Unreadable:
            header.loadReason = DescribeUnreadableFile(path, file.Reason());
            break;
        case vx::dicom::CheckedDicomFile::Result::Deflated: header.loadReason = file.Reason(); break;
        default: header.loadReason = QStringLiteral("the file cannot be read (%1)").arg(file.Reason()); break;
        }
        return false;
    }
    DcmDataset* ds = file.getDataset();
    header.loaded = true;
    GetWholeValue(ds, DCM_SpecificCharacterSet, header.characterSet);
    header.characterSet = header.characterSet.trimmed();
    header.hasPatientId = GetValue(ds, DCM_PatientID, header.patientId);
    header.studyDate = AsciiText(ds, DCM_StudyDate);
    header.studyUid = AsciiText(ds, DCM_StudyInstanceUID);
    header.seriesUid = AsciiText(ds, DCM_SeriesInstanceUID);

    header.hasPixelData = ds->tagExists(DCM_PixelData);
    if (header.hasPixelData)
        header.pixelProblem = vx::load::PixelDataProblem(ds, vx::load::FileLength(path));
    int value = 0;
    if (vx::dicom::GetUint16(ds, DCM_Rows, value))
        header.rows = value;
    if (vx::dicom::GetUint16(ds, DCM_Columns, value))
        header.columns = value;
    std::int64_t frames = 1;
    if (vx::dicom::GetInteger(ds, DCM_NumberOfFrames, frames))
        header.frames = static_cast<int>(std::clamp<std::int64_t>(frames, 0, 1 << 20));
    QByteArray imageType;
    if (GetWholeValue(ds, DCM_ImageType, imageType))
        header.imageType = QString::fromLatin1(imageType).toUpper();

    const E_TransferSyntax xfer = ds->getOriginalXfer();
    const DcmXfer syntax(xfer);
    header.transferSyntax = QString::fromLatin1(syntax.getXferID());
    OFString metaSyntax;
    if (file.getMetaInfo() && file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, metaSyntax).good()
        && !metaSyntax.empty())
        header.transferSyntax = QString::fromLatin1(metaSyntax.c_str()).trimmed();
    if (xfer == EXS_Unknown || DcmXfer(header.transferSyntax.toLatin1().constData()).getXfer() == EXS_Unknown)
        header.decodable = false;
    else if (syntax.isEncapsulated())
        header.decodable = DcmCodecList::canChangeCoding(xfer, EXS_LittleEndianExplicit);

    double number = 0.0;
    header.hasPosition = true;
    for (unsigned long i = 0; i < 3; ++i)
        header.hasPosition = header.hasPosition && GetNumber(ds, DCM_ImagePositionPatient, header.position[i], i)
                             && std::isfinite(header.position[i]);
    header.hasOrientation = true;
    for (unsigned long i = 0; i < 6; ++i)
        header.hasOrientation = header.hasOrientation
                                && GetNumber(ds, DCM_ImageOrientationPatient, header.orientation[i], i)
                                && std::isfinite(header.orientation[i]);
    if (GetNumber(ds, DCM_GantryDetectorTilt, number) && std::isfinite(number))
        header.gantryTilt = number;
    if (GetNumber(ds, DCM_SliceThickness, number) && std::isfinite(number) && number > 0)
        header.sliceThickness = number;
    if (GetNumber(ds, DCM_SpacingBetweenSlices, number) && std::isfinite(number) && number > 0)
        header.spacingBetweenSlices = number;
    return true;
}

// ---- scan ----------------------------------------------------------------------------------------------------------

BOOL ScanImportFolder(ImportList& list, int depth, const QString& folder, const std::atomic<int>* cancel,
                      SkippedImportFolders* skipped)
{
    const QFileInfoList entries = FolderEntries(folder);
    // A folder holding a ".dcm" file is one of the program's own series: one entry for its files.
    const auto own = std::find_if(entries.begin(), entries.end(), [](const QFileInfo& info) {
        return info.isFile() && info.fileName().endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive);
    });
    const bool ownSeries = own != entries.end();
    if (ownSeries)
        list.push_back(ImportEntry{IMPORT_ENTRY_FOLDER, folder + u'/' + own->fileName(), {}, {}});
    for (const QFileInfo& info : entries) {
        if (Cancelled(cancel))
            return FALSE;
        const QString name = info.fileName();
        const QString path = folder + u'/' + name;
        if (info.isDir()) {
            if (ownSeries && name == kLoadStatus)
                continue;
            // The folders an image root keeps for itself: what lies in them is no study of the medium's.
            if (name == kServerStatus || name == kImportStagingFolder) {
                if (skipped)
                    skipped->push_back({path, name == kServerStatus
                                                  ? QStringLiteral("not scanned: a folder of this name holds an image "
                                                                   "root's study messages, not studies")
                                                  : QStringLiteral("not scanned: a folder of this name holds an image "
                                                                   "root's imports in progress, not studies")});
                continue;
            }
            if (depth < kImportScanDepth && !ScanImportFolder(list, depth + 1, path, cancel, skipped))
                return FALSE;
            continue;
        }
        if (ownSeries || !info.isFile())
            continue;
        if (name.compare(QStringLiteral("DICOMDIR"), Qt::CaseInsensitive) != 0
            && CWorkerThreadDicomRead::IsDICOMFile(path))
            list.push_back(ImportEntry{IMPORT_ENTRY_FILE, path, {}, {}});
    }
    return TRUE;
}

BOOL GroupImportEntries(ImportList& list, const std::atomic<int>* cancel)
{
    ImportList folders, files, series;
    // The raw panoramic files of each folder: their companions travel with them.
    QHash<QString, QStringList> rawIds;
    for (const ImportEntry& e : list) {
        const QFileInfo info(e.path);
        if (e.kind == IMPORT_ENTRY_FILE && IsRawPanName(info.fileName()))
            rawIds[info.absolutePath()] << info.fileName().mid(kRawPanPrefix.size());
    }
    QHash<QString, std::size_t> seriesOf;
    // The files that cannot be read, by folder, in scan order.
    QMap<QString, std::vector<std::pair<QString, ImportHeader>>> unreadable;
    for (ImportEntry& e : list) {
        if (Cancelled(cancel))
            return FALSE;
        if (e.kind == IMPORT_ENTRY_FOLDER) {
            // The files the study reader will read, each checked before the folder is copied.
            CWorkerThreadDicomRead::ListDICOMFiles(e.path.left(e.path.lastIndexOf(u'/')), false, e.files);
            for (const QString& file : e.files) {
                if (Cancelled(cancel))
                    return FALSE;
                ImportHeader header;
                ReadImportHeader(file, header);
                e.headers.push_back(header);
            }
            folders.push_back(std::move(e));
            continue;
        }
        const QFileInfo info(e.path);
        const QString name = info.fileName();
        if (IsRawPanName(name)) {
            files.push_back(std::move(e));
            continue;
        }
        const QStringList ids = rawIds.value(info.absolutePath());
        if (std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return name.startsWith(id); }))
            continue;
        ImportHeader header;
        ReadImportHeader(e.path, header);
        // A file that cannot be read names no series: it may be a slice of any series of its folder.
        if (!header.loaded) {
            unreadable[info.absolutePath()].push_back({e.path, header});
            continue;
        }
        // A file without Series Instance UID is a series of its folder's such files.
        const QString key = !header.seriesUid.isEmpty() ? header.seriesUid
                                                        : QStringLiteral("\x01\x01") + info.absolutePath();
        const auto found = seriesOf.constFind(key);
        if (found == seriesOf.constEnd()) {
            seriesOf.insert(key, series.size());
            series.push_back(ImportEntry{IMPORT_ENTRY_SERIES, e.path, {e.path}, {header}});
        } else {
            ImportEntry& s = series[*found];
            s.files << e.path;
            s.headers.push_back(header);
        }
    }
    // Each unreadable file refuses the series of its folder (it is named among their files); alone in its folder, the
    // folder's unreadable files make one entry that fails.
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        bool joined = false;
        for (ImportEntry& s : series) {
            const bool inFolder = std::any_of(s.files.begin(), s.files.end(),
                                              [&](const QString& f) { return QFileInfo(f).absolutePath() == it.key(); });
            if (!inFolder)
                continue;
            joined = true;
            for (const auto& [path, header] : it.value()) {
                s.files << path;
                s.headers.push_back(header);
            }
        }
        if (joined)
            continue;
        ImportEntry alone{IMPORT_ENTRY_SERIES, it.value().front().first, {}, {}};
        for (const auto& [path, header] : it.value()) {
            alone.files << path;
            alone.headers.push_back(header);
        }
        series.push_back(std::move(alone));
    }
    list.clear();
    for (ImportList* part : {&folders, &series, &files})
        for (ImportEntry& e : *part)
            list.push_back(std::move(e));
    return TRUE;
}

// ---- target path ---------------------------------------------------------------------------------------------------

QString MakeImportFolderName(const QString& text)
{
    QString safe = MakeSafeFolderComponent(text);
    for (QChar& c : safe) {
        if (QStringView(u"<>:\"|?*").contains(c))
            c = u'_';
    }
    if (!safe.isEmpty() && (safe.back() == u'.' || safe.back() == u' '))
        safe.back() = u'_';
    // The program's own folders in the image root: a study named like one would be taken for it.
    if (safe.compare(kServerStatus, Qt::CaseInsensitive) == 0
        || safe.compare(kImportStagingFolder, Qt::CaseInsensitive) == 0) {
        safe.replace(u'(', u'_');
        safe.replace(u')', u'_');
    }
    // The device names a Windows workstation sharing the root cannot open as folders, with or without an extension.
    static const QStringList kDevices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                         QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    const qsizetype dot = safe.indexOf(u'.');
    const QString stem = (dot < 0 ? safe : safe.left(dot)).trimmed().toUpper();
    const bool numbered = stem.size() == 4 && (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT")))
                          && stem[3] >= u'0' && stem[3] <= u'9';
    if (kDevices.contains(stem) || numbered)
        safe.insert(dot < 0 ? safe.size() : dot, u'_');
    return safe;
}

BOOL BuildImportTargetPath(const QString& root, const ImportHeader& header, int kind, QString& out, QString& reason)
{
    out.clear();
    if (!header.loaded) {
        reason = header.loadReason.isEmpty() ? QStringLiteral("not a DICOM file the toolkit can read") : header.loadReason;
        return FALSE;
    }
    const QByteArray term = header.characterSet.isEmpty() ? QByteArray("ISO_IR 100") : header.characterSet;
    const CDicomCharacterRepertoire* repertoire =
        CDicomCharacterRepertoire::FindByNameA(std::string_view(term.constData(), static_cast<std::size_t>(term.size())));
    if (!repertoire) {
        reason = QStringLiteral("the character set \"%1\" is not supported").arg(QString::fromLatin1(term));
        return FALSE;
    }
    const QString patientId = DecodedPatientId(header).trimmed();
    if (!header.hasPatientId || patientId.isEmpty() || IsDotName(patientId)) {
        reason = patientId.isEmpty() ? QStringLiteral("no Patient ID")
                                     : QStringLiteral("the Patient ID \"%1\" cannot name a folder").arg(patientId);
        return FALSE;
    }
    const QDate date = ParseStudyDate(header.studyDate);
    if (!date.isValid()) {
        reason = header.studyDate.isEmpty() ? QStringLiteral("no Study Date")
                                            : QStringLiteral("the Study Date \"%1\" is not a date").arg(header.studyDate);
        return FALSE;
    }
    QString path = QStringLiteral("%1/%2/%3").arg(WithoutTrailingSeparator(root), MakeImportFolderName(patientId),
                                                  date.toString(QStringLiteral("yyyyMMdd")));
    if (kind != IMPORT_ENTRY_FILE) {
        const QString uid = header.seriesUid.isEmpty() ? kNoSeriesUidFolder : header.seriesUid;
        if (IsDotName(uid)) {
            reason = QStringLiteral("the Series Instance UID \"%1\" cannot name a folder").arg(uid);
            return FALSE;
        }
        path += u'/' + MakeImportFolderName(uid);
    }
    if (!IsPathBelowRoot(path, root)) {
        reason = QStringLiteral("the target %1 does not lie below the image root").arg(path);
        return FALSE;
    }
    out = path;
    return TRUE;
}

// ---- series checks -------------------------------------------------------------------------------------------------

bool IsImportFileNotImage(const ImportHeader& h) { return h.loaded && (!h.hasPixelData || h.rows <= 0 || h.columns <= 0); }

QString CheckImportFile(const ImportHeader& h)
{
    if (!h.loaded)
        return h.loadReason.isEmpty() ? QStringLiteral("not a DICOM file the toolkit can read") : h.loadReason;
    if (IsImportFileNotImage(h))
        return QStringLiteral("not an image (no pixel data)");
    if (!h.pixelProblem.isEmpty())
        return h.pixelProblem;
    if (!h.decodable)
        return QStringLiteral("the transfer syntax %1 cannot be decoded").arg(h.transferSyntax);
    return QString();
}

namespace {

// A slice of an entry placed along the normal of its orientation: its position there and its file.
struct SlicePlace {
    double along = 0.0;
    std::size_t file = 0;   // index into the entry's files
};

QString Millimetres(double value) { return QString::number(value, 'f', 3); }

// "I2 at 2.000 mm and I3 at 3.500 mm": two slices by their files and positions.
QString SlicesBetween(const ImportEntry& entry, const SlicePlace& a, const SlicePlace& b)
{
    const auto name = [&](const SlicePlace& slice) { return FileName(entry.files[static_cast<qsizetype>(slice.file)]); };
    return QStringLiteral("%1 at %2 mm and %3 at %4 mm").arg(name(a), Millimetres(a.along), name(b), Millimetres(b.along));
}

// What a step of `gap` between slices that lie `spacing` apart leaves out (": a slice is missing"): told when the step
// is near a whole number of spacings (within a quarter of one); empty otherwise.
QString MissingSlices(double gap, double spacing)
{
    const double steps = gap / spacing;
    if (!(steps >= 1.75) || !(steps < 1e6))
        return QString();
    const long missing = std::lround(steps) - 1;
    if (std::fabs(steps - static_cast<double>(missing + 1)) > 0.25)
        return QString();
    return missing == 1 ? QStringLiteral(": a slice is missing") : QStringLiteral(": %1 slices are missing").arg(missing);
}

// How far a step may differ from the series' step and still count as the same.
double StepTolerance(double spacing) { return std::max(0.01, spacing * 0.01); }

// The slices of an entry along the normal of their one orientation, smallest position first; empty with `problem`
// when the slices cannot be placed so (a file without position or orientation, a multi-frame file among several,
// different orientations).
std::vector<SlicePlace> SlicesAlongNormal(const ImportEntry& entry, QString& problem)
{
    const ImportHeader& first = entry.headers.front();
    for (std::size_t i = 0; i < entry.headers.size(); ++i) {
        const ImportHeader& h = entry.headers[i];
        if (!h.hasPosition || !h.hasOrientation) {
            problem = QStringLiteral("%1: no image position or orientation").arg(FileName(entry.files[static_cast<qsizetype>(i)]));
            return {};
        }
        if (h.frames > 1) {
            problem = QStringLiteral("a series of several multi-frame files");
            return {};
        }
        for (int k = 0; k < 6; ++k) {
            if (std::fabs(h.orientation[k] - first.orientation[k]) > 1e-4) {
                problem = QStringLiteral("images of different orientations");
                return {};
            }
        }
    }
    const double* r = first.orientation;
    const double* c = first.orientation + 3;
    double normal[3] = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.5)) {
        problem = QStringLiteral("an image orientation that is not valid");
        return {};
    }
    std::vector<SlicePlace> along;
    for (std::size_t i = 0; i < entry.headers.size(); ++i) {
        const ImportHeader& h = entry.headers[i];
        along.push_back({(h.position[0] * normal[0] + h.position[1] * normal[1] + h.position[2] * normal[2]) / length, i});
    }
    std::stable_sort(along.begin(), along.end(), [](const SlicePlace& a, const SlicePlace& b) { return a.along < b.along; });
    return along;
}

// A step between neighbouring slices wider than the series' own slice spacing (Spacing Between Slices, else Slice
// Thickness), even when every step is that wide: a slice is missing (or the series leaves gaps the volume cannot
// show); empty when there is none or the series names no spacing.
QString SliceGap(const ImportEntry& entry, const std::vector<SlicePlace>& along)
{
    const ImportHeader& first = entry.headers.front();
    const double own = first.spacingBetweenSlices > 0 ? first.spacingBetweenSlices : first.sliceThickness;
    if (!(own > 0))
        return QString();
    const double allowed = own + StepTolerance(own);
    for (std::size_t i = 1; i < along.size(); ++i) {
        const double gap = along[i].along - along[i - 1].along;
        if (gap > allowed)
            return QStringLiteral("a gap of %1 mm between the slices %2, where the series' slice spacing is %3 mm%4")
                .arg(Millimetres(gap), SlicesBetween(entry, along[i - 1], along[i]), Millimetres(own),
                     MissingSlices(gap, own));
    }
    return QString();
}

// The step most of the series' steps agree with (of two as common, the smaller): the slices' own spacing, against
// which a step out of line shows.
double CommonStep(std::vector<double> steps)
{
    std::sort(steps.begin(), steps.end());
    double common = steps.front();
    std::size_t most = 0;
    for (std::size_t i = 0, end = 0; i < steps.size(); ++i) {
        end = std::max(end, i);
        while (end < steps.size() && steps[end] - steps[i] <= StepTolerance(steps[i]))
            ++end;
        if (end - i > most) {
            most = end - i;
            common = steps[i];
        }
    }
    return common;
}

} // namespace

QString CheckImportSeries(const ImportEntry& entry)
{
    const std::size_t n = entry.headers.size();
    if (n == 0 || n != static_cast<std::size_t>(entry.files.size()))
        return QStringLiteral("no files");
    for (std::size_t i = 0; i < n; ++i) {
        const QString problem = CheckImportFile(entry.headers[i]);
        if (!problem.isEmpty())
            return QStringLiteral("%1: %2").arg(FileName(entry.files[static_cast<qsizetype>(i)]), problem);
    }
    const ImportHeader& first = entry.headers.front();
    QString problem;
    // The program's own series: a gap between its slices where they can be placed; the study reader judges the rest
    // where the series is staged.
    if (entry.kind != IMPORT_ENTRY_SERIES) {
        const std::vector<SlicePlace> along = n > 1 ? SlicesAlongNormal(entry, problem) : std::vector<SlicePlace>();
        return SliceGap(entry, along);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ImportHeader& h = entry.headers[i];
        const QString file = FileName(entry.files[static_cast<qsizetype>(i)]);
        if (h.imageType.contains(QStringLiteral("LOCALIZER")))
            return QStringLiteral("%1: a scout (localizer) image, not a volume").arg(file);
        if (h.rows != first.rows || h.columns != first.columns)
            return QStringLiteral("images of mixed sizes (%1 x %2 and %3 x %4)")
                .arg(first.columns).arg(first.rows).arg(h.columns).arg(h.rows);
    }
    if (n == 1)
        return QString();
    // Several slices: one orientation, positions along its normal at one spacing, no wider than the series' own.
    const std::vector<SlicePlace> along = SlicesAlongNormal(entry, problem);
    if (along.empty())
        return problem;
    std::vector<double> steps;
    for (std::size_t i = 1; i < along.size(); ++i) {
        steps.push_back(along[i].along - along[i - 1].along);
        if (!(steps.back() > 1e-3))
            return QStringLiteral("two slices at one position (%1)").arg(SlicesBetween(entry, along[i - 1], along[i]));
    }
    // A step aside between slices (a tilted gantry) is not refused: the load moves each slice back into place.
    const double spacing = CommonStep(steps);
    for (std::size_t i = 1; i < along.size(); ++i) {
        const double gap = steps[i - 1];
        if (std::fabs(gap - spacing) > StepTolerance(spacing))
            return QStringLiteral("unequal slice spacing (%1 mm and %2 mm)%3 between %4")
                .arg(Millimetres(spacing), Millimetres(gap), MissingSlices(gap, spacing),
                     SlicesBetween(entry, along[i - 1], along[i]));
    }
    // Equal steps, each wider than the series' own spacing (two slices of three, the middle one missing).
    return SliceGap(entry, along);
}

// ---- staging clean-up -------------------------------------------------------------------------------------------

void RemoveStaleImportStaging(const QString& root)
{
    RemoveStaleStagingFolders(root + u'/' + kImportStagingFolder, root);
}

void RemoveStaleStagingFolders(const QString& base, const QString& root)
{
    // Never through a link: a link in the place of `base` is not looked into.
    struct stat st {};
    if (::lstat(Native(base).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const QString computer = vx::Places::ComputerName();
    for (const QFileInfo& info : FolderEntries(base)) {
        QString owner;
        qint64 pid = 0;
        if (!info.isDir() || !ParseStagingName(info.fileName(), owner, pid) || owner != computer)
            continue;
        if (pid != ::getpid() && ProcessGone(pid)) {
            LogInfo(u"Removing the staging folder %s of an ended import or export", info.absoluteFilePath());
            vx::RemoveFolderTree(base + u'/' + info.fileName(), root);
        }
    }
}

// ---- the import ----------------------------------------------------------------------------------------------------

namespace {

class CDicomImportRun {
public:
    CDicomImportRun(const DicomImportInputs& inputs, IDicomImportSink& sink) : m_in(inputs), m_sink(sink) {}

    int Run();

private:
    // One entry; false with `reason` when it failed; `present` when it was already in the root (identical, or the
    // same series in another form); `note` when it went in with something to tell.
    bool ImportOne(const ::ImportEntry& entry, QString& reason, QString& target, bool& present, QString& note);
    bool StageEntry(const ::ImportEntry& entry, const QString& staging, QString& reason);
    bool CheckStagedSeries(const ::ImportEntry& entry, const QString& staging, QString& reason, QString& note);
    bool Publish(const ::ImportEntry& entry, const ImportHeader& header, const QString& staging, const QString& target,
                 QString& reason, bool& present);
    bool Cancelled() const { return ::Cancelled(m_in.cancel); }

    const DicomImportInputs& m_in;
    IDicomImportSink& m_sink;
    QString m_root;
    std::vector<std::pair<QString, QString>> m_refused;   // the files of the entry in hand that failed their checks
};

int CDicomImportRun::Run()
{
    m_root = WithoutTrailingSeparator(m_in.targetRoot);
    ImportList list;
    SkippedImportFolders skipped;
    const QString source = WithoutTrailingSeparator(m_in.sourceFolder);
    if (!ScanImportFolder(list, 0, source, m_in.cancel, &skipped) || !GroupImportEntries(list, m_in.cancel)
        || Cancelled()) {
        m_sink.PostStatus(IMPORT_STATUS_CLOSE, 0);
        return -1;
    }
    for (const SkippedImportFolder& folder : skipped) {
        LogInfo(u"DICOM Import : %s %s", folder.path, folder.reason);
        m_sink.FolderSkipped(folder.path, folder.reason);
    }
    RemoveStaleImportStaging(m_root);
    // The staging folder goes when no import uses it any more (a running one elsewhere keeps its own folder in it).
    const QString stagingBase = m_root + u'/' + kImportStagingFolder;
    const auto closeCancelled = [&] {
        vx::RemoveEmptyFolder(stagingBase, m_root);
        m_sink.PostStatus(IMPORT_STATUS_CLOSE, 0);
        return -1;
    };
    const long count = static_cast<long>(list.size());
    m_sink.PostStatus(IMPORT_STATUS_START, count);
    long failures = 0;
    long present = 0;
    long index = 0;
    for (const ::ImportEntry& entry : list) {
        m_sink.PostStatus(IMPORT_STATUS_PROGRESS, index);
        if (Cancelled())
            return closeCancelled();
        QString reason;
        QString target;
        QString note;
        bool there = false;
        m_refused.clear();
        if (!ImportOne(entry, reason, target, there, note)) {
            if (Cancelled())
                return closeCancelled();
            ++failures;
            // One line for the entry: the first refused file with its reason, then the others' names and reasons.
            if (m_refused.empty()) {
                m_sink.EntryFailed(entry.path, reason);
            } else {
                QString all = m_refused.front().second;
                for (std::size_t i = 1; i < m_refused.size(); ++i)
                    all += QStringLiteral("; %1: %2").arg(FileName(m_refused[i].first), m_refused[i].second);
                // Files without an image beside a medium's volumes are told apart: no series of the medium failed.
                const bool notImages = m_refused.size() == entry.headers.size()
                                       && std::all_of(entry.headers.begin(), entry.headers.end(), IsImportFileNotImage);
                if (notImages)
                    m_sink.EntryNotImage(m_refused.front().first, all);
                else
                    m_sink.EntryFailed(m_refused.front().first, all);
            }
        } else if (there) {
            ++present;
            m_sink.EntryPresent(entry.path, target);
        } else if (!note.isEmpty()) {
            m_sink.EntryNoted(entry.path, note);
        }
        if (m_in.entryPauseMs > 0)
            Sleep(static_cast<DWORD>(m_in.entryPauseMs));
        ++index;
    }
    vx::RemoveEmptyFolder(stagingBase, m_root);
    m_sink.PostStatus(IMPORT_STATUS_PROGRESS, count);
    if (m_in.endPauseMs > 0)
        Sleep(static_cast<DWORD>(m_in.endPauseMs));
    if (failures > 0)
        m_sink.PostStatus(IMPORT_STATUS_FAILURES, failures);
    else if (present > 0)
        m_sink.PostStatus(IMPORT_STATUS_PRESENT, present);
    else
        m_sink.PostStatus(IMPORT_STATUS_DONE, 0);
    return 0;
}

bool CDicomImportRun::ImportOne(const ::ImportEntry& entry, QString& reason, QString& target, bool& present,
                                QString& note)
{
    present = false;
    note.clear();
    ImportHeader header;
    const qsizetype named = entry.files.indexOf(entry.path);
    if (named >= 0 && static_cast<std::size_t>(named) < entry.headers.size())
        header = entry.headers[static_cast<std::size_t>(named)];
    else if (entry.kind == IMPORT_ENTRY_SERIES && !entry.headers.empty())
        header = entry.headers.front();
    else
        ReadImportHeader(entry.path, header);
    // Every file is checked from its header before anything is copied; each one that fails is named with its reason.
    for (std::size_t i = 0; i < entry.headers.size() && i < static_cast<std::size_t>(entry.files.size()); ++i) {
        const QString problem = CheckImportFile(entry.headers[i]);
        if (!problem.isEmpty()) {
            m_refused.emplace_back(entry.files[static_cast<qsizetype>(i)], problem);
            LogError(u"DICOM Import : Refused %s: %s", entry.files[static_cast<qsizetype>(i)], problem);
        }
    }
    if (!m_refused.empty()) {
        reason = QStringLiteral("%1 of %2 files refused").arg(m_refused.size()).arg(entry.files.size());
        return false;
    }
    if (!BuildImportTargetPath(m_root, header, entry.kind, target, reason)) {
        LogError(u"DICOM Import : Unable to parse DICOM file %s (%s)", entry.path, reason);
        return false;
    }
    reason = entry.kind == IMPORT_ENTRY_FILE ? header.pixelProblem : CheckImportSeries(entry);
    if (!reason.isEmpty()) {
        if (entry.kind == IMPORT_ENTRY_FILE)
            reason = QStringLiteral("%1: %2").arg(FileName(entry.path), reason);
        LogError(u"DICOM Import : Refused %s: %s", entry.path, reason);
        return false;
    }
    if (Cancelled())
        return false;
    const QString staging = MakeStagingFolder(m_root);
    if (staging.isEmpty()) {
        reason = QStringLiteral("no staging folder can be made in %1").arg(m_root + u'/' + kImportStagingFolder);
        LogError(u"DICOM Import : Unable to create path %s", m_root + u'/' + kImportStagingFolder);
        return false;
    }
    bool ok = StageEntry(entry, staging, reason);
    if (!ok)
        LogError(u"DICOM Import : Unable to copy %s to %s (%s)", entry.path, target, reason);
    // The record that lets the study reader open another maker's series (written for every series: harmless for the
    // program's own files, which the reader tests by their checksum).
    const ImportRecord record{DecodedPatientId(header), header.studyUid, header.seriesUid,
                              QFileInfo(entry.path).absolutePath()};
    const bool recorded = entry.kind != IMPORT_ENTRY_FILE && !header.studyUid.isEmpty() && !header.seriesUid.isEmpty();
    if (ok && recorded && !WriteImportRecord(staging, record)) {
        ok = false;
        reason = QStringLiteral("the import record cannot be written");
    }
    if (ok && entry.kind != IMPORT_ENTRY_FILE)
        ok = CheckStagedSeries(entry, staging, reason, note);
    // The program's own files edited elsewhere (the note tells) no longer match the state the medium kept for them:
    // its study information names the patient as the files did before, its work-ups and import record were made for
    // those files. The series goes in without any of it, with its own import record only.
    if (ok && !note.isEmpty() && entry.kind == IMPORT_ENTRY_FOLDER) {
        const QFileInfo mediumState(QFileInfo(entry.path).absolutePath() + u'/' + kLoadStatus);
        if (!vx::RemoveFolderTree(staging + u'/' + kLoadStatus, staging)
            || (recorded && !WriteImportRecord(staging, record))) {
            ok = false;
            reason = QStringLiteral("the medium's LoadStatus cannot be left out of the copy");
            LogError(u"DICOM Import : Unable to copy %s to %s (%s)", entry.path, target, reason);
        } else if (mediumState.isDir() && !mediumState.isSymLink()) {
            note += QStringLiteral("; the medium's LoadStatus (study information, work-ups) was left out");
            LogInfo(u"DICOM Import : %s imported without the medium's LoadStatus", entry.path);
        }
    }
    ok = ok && !Cancelled();
    // The patient and day folders are made only for an entry that passed every check, and go again when it cannot
    // be moved in (those this entry made, while still empty).
    const QString parent = entry.kind == IMPORT_ENTRY_FILE ? target : QFileInfo(target).absolutePath();
    QStringList made;
    for (QString folder = parent; ok && folder.size() > m_root.size() && !QFileInfo::exists(folder);
         folder = QFileInfo(folder).absolutePath())
        made << folder;
    if (ok && !vx::MakeFolderPath(parent, m_root)) {
        ok = false;
        reason = QStringLiteral("the folder %1 cannot be created").arg(parent);
        LogError(u"DICOM Import : Unable to create path %s", parent);
    }
    ok = ok && Publish(entry, header, staging, target, reason, present);
    if (present)
        note.clear();
    if (!ok) {
        for (const QString& folder : made)
            vx::RemoveEmptyFolder(folder, m_root);
    }
    vx::RemoveFolderTree(staging, m_root);   // empty after a publish, the whole stage otherwise
    if (!ok)
        return false;
    const QString announced = entry.kind == IMPORT_ENTRY_FILE ? target + u'/' + FileName(entry.path) : target;
    vx::MakeFolder(m_root + u'/' + kServerStatus, m_root, 0755);
    AddItem item(STUDYSTATE_SOURCE_CD, MakeStudyStatePath(announced, m_root), m_root);
    if (!item.Write())
        LogError(u"DICOM Import : Unable to create stat file %s", item.GetFilePath());
    return true;
}

bool CDicomImportRun::StageEntry(const ::ImportEntry& entry, const QString& staging, QString& reason)
{
    const std::atomic<int>* cancel = m_in.cancel;
    const QFileInfo info(entry.path);
    switch (entry.kind) {
    case IMPORT_ENTRY_FOLDER:
        if (!CopyFolderContent(info.absolutePath(), staging, cancel, reason, true))
            return false;
        break;
    case IMPORT_ENTRY_SERIES:
        for (const QString& file : entry.files) {
            if (Cancelled())
                return false;
            const QString to = staging + u'/' + FileName(file);
            if (QFileInfo::exists(to)) {
                // Two files of one name in different folders of the series: the same file twice, or a conflict.
                if (SameContent(file, to))
                    continue;
                reason = QStringLiteral("two different files of the series are named %1").arg(FileName(file));
                return false;
            }
            if (!CopyNewFile(file, to, reason))
                return false;
        }
        break;
    default: {
        // The raw panoramic file and the files of its folder whose names begin with its identifier.
        const QString id = info.fileName().mid(kRawPanPrefix.size());
        QStringList names{info.fileName()};
        for (const QFileInfo& other : FolderEntries(info.absolutePath()))
            if (other.isFile() && other.fileName() != info.fileName() && other.fileName().startsWith(id))
                names << other.fileName();
        for (const QString& name : names) {
            if (Cancelled())
                return false;
            if (!CopyNewFile(info.absolutePath() + u'/' + name, staging + u'/' + name, reason))
                return false;
        }
        break;
    }
    }
    if (Cancelled()) {
        reason = QStringLiteral("cancelled");
        return false;
    }
    return true;
}

bool CDicomImportRun::CheckStagedSeries(const ::ImportEntry& entry, const QString& staging, QString& reason,
                                        QString& note)
{
    // The study reader opens the staged series as the program will open it, through its import record.
    CWorkerThreadDicomRead reader;
    reader.m_szStudyFolder = staging;
    reader.m_bFillAppSliceTable = false;
    reader.m_bShowLoadPreview = false;
    QStringList staged;
    CWorkerThreadDicomRead::ListDICOMFiles(staging, false, staged);
    const QString cache = staging + u'/' + kQuickDirFileName;
    const bool hadCache = QFileInfo::exists(cache);
    CStudyInfo info;
    reader.LoadDICOMHeaders(&info, false, false);
    const QStringList accepted = reader.m_paFiles ? *reader.m_paFiles : QStringList();
    // The reader's cache names the staging folder: it is made again where the series is opened (the program's own
    // series keep their empty marker).
    if (hadCache)
        vx::ReplaceFileContents(cache, QByteArrayView());
    else
        vx::RemoveFile(cache);
    if (accepted.size() == staged.size() && reader.m_nSliceCount > 0) {
        // The maker's files whose headers were edited elsewhere go in as another maker's series: said in one line.
        if (reader.m_nRecordedMakerFiles > 0) {
            note = QStringLiteral("imported as a series of another maker: %1 of %2 files no longer pass the maker's own "
                                  "test (%3; edited elsewhere)")
                       .arg(reader.m_nRecordedMakerFiles)
                       .arg(staged.size())
                       .arg(reader.m_szRecordedMakerReason);
            LogInfo(u"DICOM Import : %s %s", entry.path, note);
        }
        return true;
    }
    QString refused;
    for (const QString& file : staged) {
        if (!accepted.contains(file)) {
            refused = FileName(file) + QStringLiteral(": ");
            break;
        }
    }
    reason = QStringLiteral("the study reader accepts %1 of %2 files; %3%4")
                 .arg(accepted.size())
                 .arg(staged.size())
                 .arg(refused, reader.m_szRefusalReason.isEmpty() ? QStringLiteral("no volume") : reader.m_szRefusalReason);
    LogError(u"DICOM Import : Refused %s: %s", entry.path, reason);
    return false;
}

bool CDicomImportRun::Publish(const ::ImportEntry& entry, const ImportHeader& header, const QString& staging,
                              const QString& target, QString& reason, bool& present)
{
    if (entry.kind != IMPORT_ENTRY_FILE) {
        if (RenameNoReplace(staging, target))
            return true;
        if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink() && SameSeriesFolder(staging, target)) {
            LogInfo(u"DICOM Import : %s is already in %s", entry.path, target);
            present = true;
            return true;
        }
        // The same patient's series in another form (compressed, merged into one file, opened and cached): it is
        // there already, and nothing of it is replaced.
        if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink() && HoldsSameSeries(target, header)) {
            LogInfo(u"DICOM Import : %s is already in %s in another form", entry.path, target);
            present = true;
            return true;
        }
        reason = QFileInfo::exists(target) ? QStringLiteral("the folder %1 already holds other files").arg(target)
                                           : QStringLiteral("the series cannot be moved to %1").arg(target);
        LogError(u"DICOM Import : Unable to copy %s to %s (%s)", entry.path, target, reason);
        return false;
    }
    // Files into the day folder: nothing is moved unless every file can go in, an identical file is left as it is.
    const QStringList names = PlainFiles(staging);
    QStringList moving;
    for (const QString& name : names) {
        const QString to = target + u'/' + name;
        struct stat st {};
        if (::lstat(Native(to).constData(), &st) != 0) {
            moving << name;
        } else if (!SameContent(staging + u'/' + name, to)) {
            reason = QStringLiteral("a different file %1 is already there").arg(to);
            LogError(u"DICOM Import : Unable to copy %s to %s (%s)", entry.path, target, reason);
            return false;
        }
    }
    present = moving.isEmpty();
    for (const QString& name : moving) {
        if (!RenameNoReplace(staging + u'/' + name, target + u'/' + name)) {
            reason = QStringLiteral("the file %1 cannot be moved into place").arg(target + u'/' + name);
            LogError(u"DICOM Import : Unable to copy %s to %s (%s)", entry.path, target, reason);
            return false;
        }
    }
    return true;
}

} // namespace

QString ImportEndText(const ImportTally& tally, const QString& logFile)
{
    QStringList parts;
    if (tally.failed > 0) {
        // The failed entries that are files without an image are told apart: every series of the medium may have come
        // in.
        if (tally.notImages > 0)
            parts << vx::Format(vx::res::LoadString(tally.notImages == 1 ? IDS_IMPORT_FAILED_OF_NOT_IMAGE
                                                                         : IDS_IMPORT_FAILED_OF_NOT_IMAGES),
                                tally.failed, tally.total, tally.notImages);
        else
            parts << vx::Format(vx::res::LoadString(IDS_IMPORT_FAILED_OF), tally.failed, tally.total);
        parts << vx::Format(vx::res::LoadString(IDS_IMPORT_LOG_FILE), logFile);
    }
    if (tally.present > 0)
        parts << vx::Format(vx::res::LoadString(IDS_IMPORT_ALREADY_PRESENT), tally.present, tally.total);
    if (tally.noted > 0 || tally.skipped > 0)
        parts << vx::Format(vx::res::LoadString(IDS_IMPORT_IMPORTED_OF), tally.total - tally.failed - tally.present,
                            tally.total);
    return parts.join(u'\n');
}

QString ImportPresentLine(const QString& file, const QString& target)
{
    return file + QStringLiteral(": already in the image root as ") + target;
}

QString ImportEntryLine(const QString& file, const QString& text) { return file + QStringLiteral(": ") + text; }

int RunDicomImport(const DicomImportInputs& inputs, IDicomImportSink& sink)
{
    // Whether a file's frames can be decoded is judged with the codecs the program reads them with.
    vx::dicom::RegisterDicomCodecs();
    CDicomImportRun run(inputs, sink);
    return run.Run();
}
