#include "database/store/WorkupFolders.h"

#include "database/store/WorkupInfoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace vx::workup {

namespace {

enum class Made { Created, Existed, Failed };

// mkdir of one folder: whether it was made now, existed already as a folder, or could not be made.
Made MakeFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0777) == 0)
        return Made::Created;
    if (errno != EEXIST)
        return Made::Failed;
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? Made::Existed : Made::Failed;
}

enum class Present { Folder, Missing, Failed };

Present Examine(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Present::Folder : Present::Failed;
    return errno == ENOENT ? Present::Missing : Present::Failed;
}

bool CopyOneFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0 || (got > 0 && target.write(buffer, got) != got)) {
            target.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
    }
    return target.commit();
}

// A free name beside `folder` under which nothing is listed: what is moved there is on its way out.
QString SetAsidePath(const QString& folder)
{
    return QFileInfo(folder).absolutePath() + QStringLiteral("/Deleted-")
         + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Removes a work-up set aside under SetAsidePath. A link is removed itself: the folder it points to lies outside the
// study and is not deleted with the work-up.
void RemoveSetAside(const QString& path)
{
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

} // namespace

QString WorkupFolderPath(const QString& studyFolder, int number)
{
    return studyFolder + QStringLiteral("/LoadStatus/Workup") + QString::number(number).rightJustified(3, u'0');
}

int WorkupNumberOfFolder(const QString& folder)
{
    if (folder.size() < 3)
        return -1;
    bool ok = false;
    const QString digits = folder.right(3);
    for (QChar c : digits) {
        if (!c.isDigit())
            return -1;
    }
    const int number = digits.toInt(&ok);
    return ok ? number : -1;
}

FolderListing ListWorkupFolders(const QString& studyFolder)
{
    FolderListing listing;
    if (studyFolder.isEmpty()) {
        listing.failedPath = QStringLiteral("LoadStatus");
        return listing;
    }
    const QString working = WorkupFolderPath(studyFolder, 0);
    if (!QDir().mkpath(studyFolder)) {
        listing.failedPath = studyFolder;
        return listing;
    }
    for (const QString& path : {studyFolder + QStringLiteral("/LoadStatus"), working}) {
        if (MakeFolder(path) == Made::Failed) {
            listing.failedPath = path;
            return listing;
        }
    }
    // The working copy must be writable: the screens write their status files into it.
    if (!QFileInfo(working).isWritable()) {
        listing.failedPath = working;
        return listing;
    }
    listing.folders.append(working);
    for (int number = 1; number <= kMaxWorkupNumber; ++number) {
        const QString folder = WorkupFolderPath(studyFolder, number);
        const Present present = Examine(folder);
        if (present == Present::Missing)
            break;
        if (present == Present::Failed) {
            listing.folders.clear();
            listing.failedPath = folder;
            return listing;
        }
        listing.folders.append(folder);
        listing.saved = number;
    }
    return listing;
}

bool CopyWorkupFiles(const QString& from, const QString& to, bool skipInfo)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    if (!source.exists())
        return false;
    const QStringList files = source.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (skipInfo && name == QLatin1String(kInfoFileName))
            continue;
        if (!CopyOneFile(source.filePath(name), to + u'/' + name))
            return false;
    }
    return true;
}

bool ClearWorkupFiles(const QString& folder, bool keepInfo)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return true;
    bool ok = true;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (keepInfo && name == QLatin1String(kInfoFileName))
            continue;
        ok = QFile::remove(dir.filePath(name)) && ok;
    }
    if (!keepInfo)
        ok = QDir().rmdir(folder) && ok;
    return ok;
}

QString SetWorkupFilesAside(const QString& folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const bool subFolder = std::any_of(entries.begin(), entries.end(), [](const QFileInfo& e) { return e.isDir(); });
    // A link stays the working copy: set aside, it would be left behind beside the work-ups and replaced by a folder.
    if (entries.isEmpty() || subFolder || QFileInfo(folder).isSymLink()) {
        ClearWorkupFiles(folder, false);
        return {};
    }
    const QString aside = SetAsidePath(folder);
    if (!RenameFolderOnDisk(folder, aside)) {
        ClearWorkupFiles(folder, false);
        return {};
    }
    return aside;
}

int CreateWorkupFolder(const QString& studyFolder, int first, QString& folder)
{
    for (int number = std::max(first, 1); number <= kMaxWorkupNumber; ++number) {
        const QString path = WorkupFolderPath(studyFolder, number);
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0777) == 0) {
            folder = path;
            return number;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool RenameFolderOnDisk(const QString& from, const QString& to)
{
    // A plain rename would put the folder in place of an empty one of the same name, which another workstation may
    // just have made to save a work-up into.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: the target is looked for first.
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

bool DeleteWorkup(QStringList& folders, int index, QString& failedPath, const RenameFolder& rename)
{
    if (index < 1 || index >= folders.size()) {
        failedPath.clear();
        return false;
    }
    // The work-up leaves its number at once under a name no listing reads, and is removed afterwards.
    const QString doomed = SetAsidePath(folders[index]);
    if (!rename(folders[index], doomed)) {
        failedPath = folders[index];
        return false;
    }
    for (qsizetype j = index + 1; j < folders.size(); ++j) {
        if (!rename(folders[j], folders[j - 1])) {
            failedPath = folders[j];
            folders.resize(j - 1);   // the work-ups from j on keep their folders behind the gap at j - 1
            RemoveSetAside(doomed);
            return false;
        }
    }
    folders.removeLast();
    RemoveSetAside(doomed);
    return true;
}

} // namespace vx::workup
