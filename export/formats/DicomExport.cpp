#include "export/formats/DicomExport.h"

#include "core/Data.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "export/formats/DicomImport.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool IsDicomDirName(const QString& name) { return name.left(8).toUpper() == QStringLiteral("DICOMDIR"); }

bool ReadsAsDicom(const QString& path)
{
    DcmFileFormat file;
    return file.loadFile(Native(path).constData()).good();
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A new staging folder in the destination, after the stale ones of this computer are gone.
DicomExportStage NewStage(const QString& destination)
{
    DicomExportStage stage;
    const QString base = WithoutTrailingSeparator(destination) + u'/' + kDicomExportStagingFolder;
    // Below the destination no staging folder is entered or removed through a link.
    const QString root = WithoutTrailingSeparator(destination);
    RemoveStaleStagingFolders(base, root);
    stage.staging = MakeStagingFolderIn(base, root);
    if (stage.staging.isEmpty()) {
        vx::RemoveEmptyFolder(base, root);
        stage.failures << QStringLiteral("%1: no staging folder can be made there").arg(destination);
    }
    return stage;
}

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
    return !path.trimmed().isEmpty() && CreateFolderPath(WithoutTrailingSeparator(path)) == 0 && QFileInfo(path).isDir();
}

QStringList DicomExportForeignFiles(const QString& destination)
{
    return ForeignExportFolderFiles(destination);
}

DicomExportStage StageDicomExport(const QString& studyFolder, const QString& destination)
{
    DicomExportStage stage = NewStage(destination);
    if (stage.staging.isEmpty())
        return stage;
    const QFileInfoList entries = QDir(studyFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        if (!IsDicomDirName(name) && !ReadsAsDicom(entry.absoluteFilePath())) {
            ++stage.skipped;
            continue;
        }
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

bool PublishDicomExport(const QString& staging, const QString& destination, QString& failure)
{
    const QString target = WithoutTrailingSeparator(destination);
    const QStringList names = QDir(staging).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Files of the same name that are replaced wait here until every new file is in place.
    const QString replaced = staging + QStringLiteral("/(Replaced)");
    if (::mkdir(Native(replaced).constData(), 0700) != 0) {
        failure = QStringLiteral("%1: %2").arg(replaced, ErrnoText());
        return false;
    }
    // (name, whether an old file was set aside)
    std::vector<std::pair<QString, bool>> moved;
    auto rollBack = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const QString to = target + u'/' + it->first;
            std::rename(Native(to).constData(), Native(staging + u'/' + it->first).constData());
            if (it->second)
                std::rename(Native(replaced + u'/' + it->first).constData(), Native(to).constData());
        }
    };
    for (const QString& name : names) {
        const QString to = target + u'/' + name;
        struct stat st {};
        const bool old = ::lstat(Native(to).constData(), &st) == 0;
        QString reason;
        if (old && S_ISDIR(st.st_mode))
            reason = QStringLiteral("a folder of that name is in the way");
        else if (g_pfnDicomExportMoveForTest && g_pfnDicomExportMoveForTest(name))
            reason = QStringLiteral("the file cannot be moved into place");
        else if (old && std::rename(Native(to).constData(), Native(replaced + u'/' + name).constData()) != 0)
            reason = ErrnoText();
        if (reason.isEmpty()) {
            if (std::rename(Native(staging + u'/' + name).constData(), Native(to).constData()) == 0) {
                moved.emplace_back(name, old);
                continue;
            }
            reason = ErrnoText();
            if (old)
                std::rename(Native(replaced + u'/' + name).constData(), Native(to).constData());
        }
        failure = QStringLiteral("%1: %2").arg(to, reason);
        LogError(u"DICOM Export : %s", failure);
        rollBack();
        return false;
    }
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
