#include "database/store/WorkupFolders.h"

#include "core/KORLog.h"
#include "database/store/WorkupInfoFile.h"
#include "platform/DateTime.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vx::workup {

namespace {

enum class Copied { Done, Refused, Failed };

// Copies one work-up file, read as a regular file only (never through a link, never waiting on a pipe or a device)
// and never beyond the largest size the program writes for its kind. A file refused for that is named in the log
// and left out; the rest of the work-up is copied all the same.
Copied CopyOneFile(const vx::WorkFolder& source, const QString& name, const QString& to)
{
    const QString from = source.Path() + u'/' + name;
    const qint64 limit = MaxWorkupFileBytes(name);
    vx::RegularFileStatus status = vx::RegularFileStatus::Failed;
    qint64 size = 0;
    const int fd = vx::OpenRegularFileAt(source.Fd(), name, status, &size);
    if (fd < 0 || size > limit) {
        if (fd >= 0) {
            ::close(fd);
            status = vx::RegularFileStatus::TooLarge;
        }
        if (status == vx::RegularFileStatus::Failed)
            return Copied::Failed;
        if (status != vx::RegularFileStatus::Missing)
            LogWarning(u"Work-up file %s left out: %s", from, vx::RegularFileStatusText(status));
        return Copied::Refused;
    }
    vx::ReplacingFile target(to);
    if (!target.Open()) {
        ::close(fd);
        return Copied::Failed;
    }
    char buffer[64 * 1024];
    qint64 total = 0;
    Copied result = Copied::Done;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (got > 0 && !target.Write(QByteArrayView(buffer, got)))) {
            result = Copied::Failed;
            break;
        }
        if (got == 0)
            break;
        total += got;
        if (total > limit) {   // it grew while it was copied
            LogWarning(u"Work-up file %s left out: %s", from, vx::RegularFileStatusText(vx::RegularFileStatus::TooLarge));
            result = Copied::Refused;
            break;
        }
    }
    ::close(fd);
    if (result != Copied::Done) {
        target.Cancel();
        return result;
    }
    return target.Commit() ? Copied::Done : Copied::Failed;
}

// A free name beside `folder` under which nothing is listed: what is moved there is on its way out.
QString SetAsidePath(const QString& folder)
{
    return QFileInfo(folder).absolutePath() + QStringLiteral("/Deleted-")
         + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Removes a work-up set aside under SetAsidePath, never through a link: a link is removed itself, and what it names
// is not deleted with the work-up.
void RemoveSetAside(const QString& path) { vx::RemoveFolderTree(path); }

// The work-ups this user's processes set aside and have not removed yet, one "<seconds since 1970> <process> <path>"
// a line (the process as vx::ProcessIdentity names it; older lines have none): what a process that ended between the
// set-aside and the removal left behind is removed at a later start.
std::mutex g_recordMutex;

QString SetAsideRecordPath()
{
    return vx::Places::AppDataFolder() + QStringLiteral("/Corvane/SetAsideWorkups.txt");
}

struct SetAsideEntry {
    qint64 seconds = 0;
    QString owner;   // empty: not known
    QString path;
};

std::vector<SetAsideEntry> ReadSetAsideRecord()
{
    std::vector<SetAsideEntry> entries;
    QByteArray bytes;
    if (vx::ReadRegularFile(SetAsideRecordPath(), 4 * 1024 * 1024, bytes) != vx::RegularFileStatus::Ok)
        return entries;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        bool ok = false;
        const qint64 seconds = blank > 0 ? line.left(blank).toLongLong(&ok) : 0;
        QString rest = QString::fromUtf8(line.mid(blank + 1));
        QString owner;
        // A path is absolute; the process before it is one word naming its computer.
        const qsizetype next = rest.indexOf(u' ');
        if (!rest.startsWith(u'/') && next > 0 && rest.left(next).contains(u'@')) {
            owner = rest.left(next);
            rest = rest.mid(next + 1);
        }
        if (ok && QFileInfo(rest).fileName().startsWith(QStringLiteral("Deleted-")))
            entries.push_back({seconds, owner, rest});
    }
    return entries;
}

void WriteSetAsideRecord(const std::vector<SetAsideEntry>& entries)
{
    const QString path = SetAsideRecordPath();
    if (entries.empty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray text;
    for (const SetAsideEntry& e : entries)
        text += QByteArray::number(e.seconds) + ' ' + (e.owner.isEmpty() ? QByteArray() : e.owner.toUtf8() + ' ')
                + e.path.toUtf8() + '\n';
    vx::ReplaceFileContents(path, text);
}

void RememberSetAside(const QString& path)
{
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    std::vector<SetAsideEntry> entries = ReadSetAsideRecord();
    entries.push_back({vx::Clock::NowLocal().toSecsSinceEpoch(), vx::ProcessIdentity(), path});
    WriteSetAsideRecord(entries);
}

void ForgetSetAside(const QString& path)
{
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    std::vector<SetAsideEntry> entries = ReadSetAsideRecord();
    std::erase_if(entries, [&](const SetAsideEntry& e) { return e.path == path; });
    WriteSetAsideRecord(entries);
}

// Present as an entry of the file system (also a link that leads nowhere).
bool EntryExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

qint64 MaxWorkupFileBytes(const QString& name)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // The status records of the screens are a few kilobytes; the tables of arches, sections and canals a few
    // megabytes; the cached views and panoramic images are 16-bit pictures of the volume's size; the Zavrin surface
    // holds a point list per slice row.
    static const struct {
        const char* pattern;
        qint64 bytes;
    } kKinds[] = {
        {"PreviewScreen.bin", 1 * kMiB},   {"ZCFPreviewScreen.bin", 1 * kMiB}, {"WUInfo.bin", 1 * kMiB},
        {"Rot.bin", 1 * kMiB},             {"Params.bin", 1 * kMiB},           {"ZCFMeas.bin", 1 * kMiB},
        {"Contours.bin", 64 * kMiB},       {"ImplantScreen.bin", 64 * kMiB},   {"ZCFImplantScreen.bin", 64 * kMiB},
        {"ncData.bin", 64 * kMiB},         {"VOI_*.bin", 256 * kMiB},          {"M?Rad.bin", 256 * kMiB},
        {"M?Mip.bin", 256 * kMiB},         {"ZCFRad.bin", 256 * kMiB},         {"ZCFMip.bin", 256 * kMiB},
        {"ZCFContour.bin", 1024 * kMiB},   {"MPRScreen.bin", 1 * kMiB},        {"TMJScreen.bin", 1 * kMiB},
        {"CephScreen.bin", 1 * kMiB},
    };
    for (const auto& kind : kKinds) {
        if (QDir::match(QLatin1String(kind.pattern), name))
            return kind.bytes;
    }
    return kMaxOtherWorkupFileBytes;
}

bool ReadWorkupFileBytes(const QString& path, QByteArray& data)
{
    const vx::RegularFileStatus status = vx::ReadRegularFile(path, MaxWorkupFileBytes(QFileInfo(path).fileName()), data);
    if (status != vx::RegularFileStatus::Ok && status != vx::RegularFileStatus::Missing)
        LogWarning(u"Work-up file %s not read: %s", path, vx::RegularFileStatusText(status));
    return status == vx::RegularFileStatus::Ok;
}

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

FolderListing ListWorkupFolders(const QString& studyFolder, bool lookOnly)
{
    FolderListing listing;
    if (studyFolder.isEmpty()) {
        listing.failedPath = QStringLiteral("LoadStatus");
        return listing;
    }
    const QString working = WorkupFolderPath(studyFolder, 0);
    const QString loadStatus = studyFolder + QStringLiteral("/LoadStatus");
    if (lookOnly) {
        // A study open to look only is read as it is: nothing is made, and no link is replaced (nor followed).
        const vx::WorkFolder folder(loadStatus, vx::WorkFolder::Mode::Look);
        if (!folder.IsOpen() && folder.Error() != ENOENT)
            listing.failedPath = loadStatus;
        else
            listing.folders.append(working);
        if (!folder.IsOpen())
            return listing;
    } else {
        // The study folder must be there: a study moved or deleted meanwhile is never made again at its path. Below
        // the image root no folder of the way is entered through a link.
        if (!vx::WorkFolder(studyFolder).IsOpen()) {
            listing.failedPath = studyFolder;
            return listing;
        }
        for (const QString& path : {loadStatus, working}) {
            if (vx::MakeFolder(path) == vx::MadeFolder::Failed) {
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
    }
    // Every saved work-up is listed, also one behind a gap that a failed renumbering left: none may become unreachable.
    std::vector<vx::FolderItem> items;
    if (!vx::ListFolderItems(vx::WorkFolder(loadStatus, lookOnly ? vx::WorkFolder::Mode::Look : vx::WorkFolder::Mode::Existing),
                             items)) {
        listing.folders.clear();
        listing.failedPath = loadStatus;
        return listing;
    }
    std::map<int, QString> saved;
    for (const vx::FolderItem& item : items) {
        const int number = WorkupNumberOfFolder(item.name);
        if (number < 1 || number > kMaxWorkupNumber || item.name != QFileInfo(WorkupFolderPath(studyFolder, number)).fileName())
            continue;
        const QString folder = WorkupFolderPath(studyFolder, number);
        // Below the image root a link under a work-up's name becomes a work-up folder of our own (empty), never
        // followed; elsewhere one that leads nowhere is passed over.
        if (S_ISLNK(item.mode) && (lookOnly || vx::MakeFolder(folder) == vx::MadeFolder::Failed))
            continue;
        if (!S_ISDIR(item.mode) && !S_ISLNK(item.mode)) {
            listing.folders.clear();
            listing.failedPath = folder;
            return listing;
        }
        saved.emplace(number, folder);
    }
    for (const auto& [number, folder] : saved)
        listing.folders.append(folder);
    listing.saved = static_cast<int>(saved.size());
    return listing;
}

bool CopyWorkupFiles(const QString& from, const QString& to, bool skipInfo)
{
    if (!vx::MakeOwnFolderPath(to))
        return false;
    const vx::WorkFolder source(from);
    std::vector<vx::FolderItem> items;
    if (!vx::ListFolderItems(source, items))
        return false;
    for (const vx::FolderItem& item : items) {
        if (S_ISDIR(item.mode) || (skipInfo && item.name == QLatin1String(kInfoFileName)))
            continue;
        if (CopyOneFile(source, item.name, to + u'/' + item.name) == Copied::Failed)
            return false;
    }
    return true;
}

bool ClearWorkupFiles(const QString& folder, bool keepInfo)
{
    if (folder.isEmpty())
        return true;
    // Never through a link: a link in the folder's place is replaced by an empty folder, and what it names stays.
    bool ok = vx::RemoveFolderFiles(folder, [keepInfo](const QString& name) {
        return keepInfo && name == QLatin1String(kInfoFileName);
    });
    if (!keepInfo)
        ok = (vx::RemoveEmptyFolder(folder) || errno == ENOENT) && ok;
    return ok;
}

SetAsideWorkup SetWorkupFilesAside(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    // A link in the working copy's place is replaced here by an empty folder of our own (and told): nothing is set
    // aside or removed through it.
    std::vector<vx::FolderItem> entries;
    if (!vx::ListFolderItems(vx::WorkFolder(folder), entries))
        return {};
    const bool subFolder = std::any_of(entries.begin(), entries.end(), [](const vx::FolderItem& e) { return S_ISDIR(e.mode); });
    QString parentPath, name;
    if (entries.empty() || subFolder || !vx::SplitLastName(folder, parentPath, name)) {
        ClearWorkupFiles(folder, false);
        return {};
    }
    // Moved, and later removed, in the folder that holds it, opened once: a study folder renamed meanwhile (and
    // another put in its place) takes its set-aside work-up along, and the removal still finds it there.
    SetAsideWorkup aside{SetAsidePath(folder), std::make_shared<const vx::WorkFolder>(parentPath)};
    if (!vx::RenameEntryIn(*aside.parent, name, QFileInfo(aside.path).fileName())) {
        ClearWorkupFiles(folder, false);
        return {};
    }
    RememberSetAside(aside.path);
    return aside;
}

bool RemoveSetAsideWorkup(const SetAsideWorkup& aside)
{
    if (aside.IsEmpty())
        return true;
    const bool removed = aside.parent && aside.parent->IsOpen()
                             ? vx::RemoveFolderTreeIn(*aside.parent, QFileInfo(aside.path).fileName())
                             : vx::RemoveFolderTree(aside.path);
    if (removed)
        ForgetSetAside(aside.path);
    return removed;
}

int RemoveLeftoverSetAsides(qint64 minAgeSeconds)
{
    const qint64 now = vx::Clock::NowLocal().toSecsSinceEpoch();
    std::vector<SetAsideEntry> due;
    {
        const std::lock_guard<std::mutex> lock(g_recordMutex);
        for (const SetAsideEntry& e : ReadSetAsideRecord()) {
            // Another process of this user may still be at its own clean-up: left to it for a while, unless it no
            // longer runs.
            if (now - e.seconds >= minAgeSeconds || (!e.owner.isEmpty() && !vx::MayProcessRun(e.owner)))
                due.push_back(e);
        }
    }
    int removed = 0;
    for (const SetAsideEntry& e : due) {
        if (!EntryExists(e.path)) {
            ForgetSetAside(e.path);
            continue;
        }
        RemoveSetAside(e.path);
        if (!EntryExists(e.path)) {
            ++removed;
            LogInfo(u"Work-up set aside at %s and left behind was removed", e.path);
            ForgetSetAside(e.path);
        }
    }
    return removed;
}

NewWorkup CreateWorkupFolder(const QString& studyFolder, int first)
{
    NewWorkup made;
    auto loadStatus = std::make_shared<const vx::WorkFolder>(studyFolder + QStringLiteral("/LoadStatus"));
    if (!loadStatus->IsOpen())
        return made;
    for (int number = std::max(first, 1); number <= kMaxWorkupNumber; ++number) {
        const QString path = WorkupFolderPath(studyFolder, number);
        const vx::MadeFolder result = vx::MakeFolderIn(*loadStatus, QFileInfo(path).fileName());
        if (result == vx::MadeFolder::Created) {
            made.number = number;
            made.folder = path;
            made.parent = std::move(loadStatus);
            return made;
        }
        if (result == vx::MadeFolder::Failed)
            return made;
    }
    return made;
}

bool DiscardNewWorkup(const NewWorkup& made)
{
    if (!made.IsMade())
        return true;
    return made.parent && made.parent->IsOpen() ? vx::RemoveFolderTreeIn(*made.parent, QFileInfo(made.folder).fileName())
                                                : vx::RemoveFolderTree(made.folder);
}

bool IsStudyFolderAway(const QString& studyFolder)
{
    // Looked at without changing anything: missing, another folder in the place of the one this workstation holds,
    // or a link or a file on the way.
    const vx::WorkFolder folder(studyFolder, vx::WorkFolder::Mode::Look);
    const int error = folder.Error();
    return !folder.IsOpen() && (error == ENOENT || error == ESTALE || error == ELOOP || error == ENOTDIR);
}

bool RenameFolderOnDisk(const QString& from, const QString& to)
{
    // A plain rename would put the folder in place of an empty one of the same name, which another workstation may
    // just have made to save a work-up into.
    return vx::RenameEntry(from, to, false);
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
    RememberSetAside(doomed);
    // Kept in the record when it cannot be removed here (its study folder renamed meanwhile): a later start does.
    const auto removeDoomed = [&] {
        if (vx::RemoveFolderTree(doomed))
            ForgetSetAside(doomed);
    };
    // The later work-ups take the numbers from the deleted one's on, without a gap (one that an earlier failure left
    // is closed on the way).
    const int first = WorkupNumberOfFolder(folders[index]);
    QStringList left = folders.mid(0, index);
    for (qsizetype j = index + 1; j < folders.size(); ++j) {
        const QString& from = folders[j];
        const QString target = from.left(from.size() - 3) + QString::number(first + int(j - index - 1)).rightJustified(3, u'0');
        if (first < 1 || (target != from && !rename(from, target))) {
            failedPath = from;
            folders = left + folders.mid(j);   // the work-ups from j on keep their folders, behind a gap
            removeDoomed();
            return false;
        }
        left << target;
    }
    folders = left;
    removeDoomed();
    return true;
}

} // namespace vx::workup
