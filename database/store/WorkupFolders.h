// A study's work-up folders: "<study>/LoadStatus/Workup000" is the working copy the screens read and write while
// the study is open; Workup001 to Workup998 are saved work-ups, numbered without gaps, each with its name file.
// The work-ups live on the shared image root, where several workstations may work on one study at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vx {
class WorkFolder;
}

namespace vx::workup {

inline constexpr int kMaxWorkupNumber = 998;

QString WorkupFolderPath(const QString& studyFolder, int number);
// The number formed by the last three characters of a work-up folder path (-1 when they are not digits).
int WorkupNumberOfFolder(const QString& folder);

// The largest a file of a work-up may be: the largest the program writes of that kind (by its name), with a margin.
inline constexpr qint64 kMaxOtherWorkupFileBytes = 64 * 1024 * 1024;
qint64 MaxWorkupFileBytes(const QString& name);
// Reads a file of a work-up whole when it is a regular file within MaxWorkupFileBytes of its name, never through a
// link and never waiting on a pipe. Anything else there is named in the log; FALSE then, with `data` empty.
bool ReadWorkupFileBytes(const QString& path, QByteArray& data);

struct FolderListing {
    QStringList folders;   // 000 first, then every saved work-up in the order of its number (also after a gap)
    int saved = 0;         // the number of saved work-ups
    QString failedPath;    // set when the listing failed: a folder could not be made or examined
    bool Ok() const { return failedPath.isEmpty(); }
};
// Creates the study's "LoadStatus" folder and Workup000 when missing and lists the work-ups. The study folder itself
// must be there: one moved or deleted meanwhile is never made again (the listing fails with its path). A work-up
// counts as missing only when it does not exist; any other failure (read-only medium, no permission, I/O error)
// fails the listing, which then holds no folders. Without `lookOnly` the working copy must be writable too; a study
// opened to look only (another workstation keeps its work-ups, or its folder cannot be written) only reads them:
// nothing is made or replaced, a study without "LoadStatus" has no saved work-ups, and a link under a work-up's name
// is passed over.
FolderListing ListWorkupFolders(const QString& studyFolder, bool lookOnly = false);

// Copies every file (not sub-folders) of `from` into `to` (created when missing, as the program's own folders are:
// never a study folder above it, see vx::MakeOwnFolderPath), each over a file of the same name
// through a temporary file and a rename; with `skipInfo` the name file is not copied. Only regular files are copied,
// never through a link and never beyond MaxWorkupFileBytes: anything else is named in the log and left out. Stops
// at the first failure and returns FALSE; the source is never changed.
bool CopyWorkupFiles(const QString& from, const QString& to, bool skipInfo);
// Deletes every file (not sub-folders) of the folder; with `keepInfo` the name file and the folder stay, without it
// the folder is removed afterwards. FALSE when something could not be removed (a missing folder is fine).
bool ClearWorkupFiles(const QString& folder, bool keepInfo);
// A work-up folder set aside: where it went, and the folder it was moved in, held open so that it is removed there
// even when that folder has been renamed or moved meanwhile (another user's tool swapping study folders).
struct SetAsideWorkup {
    QString path;                                  // empty: nothing was set aside
    std::shared_ptr<const vx::WorkFolder> parent;  // the folder that holds it (its "LoadStatus")
    bool IsEmpty() const { return path.isEmpty(); }
};
// Empties a work-up folder at once, as ClearWorkupFiles without `keepInfo` does (the folder is gone afterwards and the
// caller makes it again), but leaves the deleting for later: the folder is renamed beside itself to a name no listing
// reads ("Deleted-..."), for RemoveSetAsideWorkup to remove, on another thread if need be. An empty folder, one holding
// sub-folders (which the clearing keeps), a link and one that cannot be renamed are cleared here instead; the result
// is then empty, as for a missing folder.
SetAsideWorkup SetWorkupFilesAside(const QString& folder);
// Removes a work-up set aside by SetWorkupFilesAside, with everything in it and never through a link, in the folder
// it was set aside in, and drops it from this user's record of set-aside work-ups. FALSE when something could not be
// removed (the record keeps it then, for a later start).
bool RemoveSetAsideWorkup(const SetAsideWorkup& aside);
// Removes the work-ups this user's processes set aside and never removed (the process ended between, or the removal
// failed): those of a process that no longer runs at once, those of a process that may still run (another login's,
// another computer's) once they are `minAgeSeconds` old. They are kept in a record of this user's, with the process
// that set each aside. Returns how many were removed.
int RemoveLeftoverSetAsides(qint64 minAgeSeconds);

// A work-up folder made for a save, and the folder it was made in (the study's "LoadStatus"), held open so that
// DiscardNewWorkup removes it there even when the study folder has been renamed or moved meanwhile.
struct NewWorkup {
    int number = -1;                               // -1: nothing was made
    QString folder;
    std::shared_ptr<const vx::WorkFolder> parent;
    bool IsMade() const { return number > 0; }
};
// Takes the next free work-up number from `first` on by creating its folder, atomically under its final name, in the
// study's existing "LoadStatus" (a number whose folder exists already, made by another workstation, is passed over).
// Nothing is made when no folder could be made (all numbers taken, "LoadStatus" or the study missing, or a failure
// other than an existing folder).
NewWorkup CreateWorkupFolder(const QString& studyFolder, int first);
// Removes a work-up made by CreateWorkupFolder, with whatever was written into it, where it was made. TRUE when it is
// gone (also when nothing was made).
bool DiscardNewWorkup(const NewWorkup& made);
// Whether the study folder is away from its path: missing, a link or a file on the way, or another folder in the
// place of the one this workstation holds (looked at without changing anything).
bool IsStudyFolderAway(const QString& studyFolder);

// Renames a folder; the default renames on disk, never over an existing file or folder (tests put a failing one in
// its place).
using RenameFolder = std::function<bool(const QString& from, const QString& to)>;
bool RenameFolderOnDisk(const QString& from, const QString& to);

// Deletes saved work-up `index` of `folders` and renames the later work-ups, in order, to the numbers from the
// deleted one's on, so the numbers stay without gaps (a gap an earlier failure left is closed too). Stops at the
// first failure (the rest stay as they are, behind a gap the listing passes over) and returns FALSE with `failedPath`
// set. `folders` is updated to the work-ups that are left.
bool DeleteWorkup(QStringList& folders, int index, QString& failedPath, const RenameFolder& rename = RenameFolderOnDisk);

} // namespace vx::workup
