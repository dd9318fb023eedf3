// Folders that other workstations and users write too (the image root). Every name below such a root is outside input:
// whoever can write the root can put a link where the program expects one of its folders or files. Below a shared root
// no step of a path is ever followed through a link: each folder is opened one name at a time from the root's
// descriptor (O_NOFOLLOW | O_DIRECTORY), and files are made, renamed and removed in the folder so opened. A link where
// a folder of the program's own should be (IsOwnFolderName, or any folder inside one) is removed (what it names stays
// as it is) and a folder of the program's own takes its place; a name that should hold one of the program's files and
// holds anything else is replaced by a new file. Each such replacement is told to the notice sink (the program's log).
// A link where any other folder stands (a patient's, a day's, a series': the folders of the images) is never replaced
// nor followed: whoever moved the images may have left it, and they are reached by nothing else. A walk through it
// fails with ELOOP, and the link is told once ("<path> is a link, which the program does not follow").
//
// The root itself is the user's choice and is used as named (it may be a link to a share). Paths outside every shared
// root are the user's own places and are used as named too.
//
// What the program makes below a shared root is for every user who may write the root: each folder and file made
// there gets the root folder's group and write bits (whatever the user's umask), so that every such user may write,
// lock and replace it (see ShareMadeEntry).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <vector>

namespace vx {

// ---- Notices --------------------------------------------------------------------------------------------------------

// Where a replaced link, pipe or hard link is told (the program's log); without a sink the notice goes to Qt's warning
// output.
using FileNoticeSink = void (*)(const QString& text);
void SetFileNoticeSink(FileNoticeSink sink);
void TellFileNotice(const QString& text);
// A short text of what a name held: "a link", "a pipe", "a device", "a socket", "a second name of another file"...
QString FileKindText(mode_t mode, nlink_t links = 1);
// A user as the program tells it: the account's name ("alice"), or its number when this system knows no account of
// that number.
QString UserText(uid_t uid);
// Access bits as the program tells them, four octal digits: "0600".
QString ModeText(mode_t mode);
// The system's text of an errno value ("Permission denied").
QString SystemErrorText(int error);

// The sentence that tells a link met on the way below a shared root: "<path> is a link, which the program does not
// follow".
QString LinkNotFollowedText(const QString& path);

// ---- Shared roots ---------------------------------------------------------------------------------------------------

// Registers a root that others write too (the image root, the local root that stands in for it). Roots are kept for
// the rest of the process; a path below several is taken below the innermost one. A root that holds the user's home
// folder is not registered: the user's own places are never treated as shared.
void AddSharedRoot(const QString& root);
void ClearSharedRoots();   // for tests
// The registered root that `path` lies below (or is), without a trailing separator; empty when none.
QString SharedRootOf(const QString& path);

// ---- Access of what is made below a shared root ---------------------------------------------------------------------

// The access bits of a folder (`folder`) or file made at `path` below a shared root (`root`, by default the registered
// one the path lies below), taken from the root folder's own: the owner may read and write (and enter a folder); the
// group and the others get the root's read and write bits (a folder their enter bits too, and the root's set-group
// bit). A group-shared root (2775) thus gives 2775 folders and 0664 files, a world-writable one (1777) 0777 folders
// and 0666 files. The sticky bit is not carried down: another user must be able to replace a file of the program's
// in a folder of the program's. FALSE when the path lies below no shared root (or is the root itself), or the root
// cannot be looked at.
bool SharedAccessFor(const QString& path, bool folder, mode_t& mode, const QString& root = QString());
// Gives the entry just made at `path` (open as `fd`; a folder or a file) that access, whatever the umask, and the
// root's group where this user may give it (a group-shared root without the set-group bit). Nothing outside every
// shared root. Every place that makes a folder or a file below a shared root calls this (the functions below do).
void ShareMadeEntry(int fd, const QString& path, const QString& root = QString());

// ---- Folders --------------------------------------------------------------------------------------------------------

// Whether `name` is one the program gives a folder of its own below a shared root: the image root's status folder
// "(ServerStatus)", the import's and the export's staging folders "(Import)" and "(Export)", a study's work-ups
// "LoadStatus" and pictures "Output", and the marker of a study being written (a name ending in "_WRITING"). Every
// folder inside such a folder is the program's own too.
bool IsOwnFolderName(const QString& name);

// A folder opened for work in it. Below `root` (by default the shared root the path lies below) every step is opened
// without following a link; a link at a step of a folder of the program's own (see IsOwnFolderName) is replaced by a
// folder of the program's own, a link at any other step fails with ELOOP and stays as it is (told once, in the modes
// that would write). With
// Mode::Create missing steps are made (the root too, when it is missing); with Mode::CreateOwn only the missing steps
// that are folders of the program's own (IsOwnFolderName) or lie inside one are made, every step above them must be
// there (a missing one fails with ENOENT); with Mode::Existing a missing step fails with ENOENT. With Mode::Look nothing is changed: a missing step fails with ENOENT and a link at a step with ELOOP, the
// link left as it is. Mode::Read is Look for reading the images: a link where a folder of the images stands (a
// patient's, a day's, a study's) is followed, as nothing else reaches them, while a link at or inside a folder of the
// program's own still fails with ELOOP. A step that is something else than a folder or a link (a file, a pipe) fails
// with ENOTDIR, and ".." is never walked. A step that is a held folder (HeldFolder) must be the very folder held, else
// the walk fails with ESTALE.
class WorkFolder {
public:
    enum class Mode { Existing, Create, CreateOwn, Look, Read };

    WorkFolder() = default;
    explicit WorkFolder(const QString& path, Mode mode = Mode::Existing, const QString& root = QString());
    ~WorkFolder();
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    int Error() const { return m_error; }   // the errno of a failed opening
    const QString& Path() const { return m_path; }
    // Where a failed opening stopped: the step that is a link (ELOOP), is missing (ENOENT) or is another folder than
    // the one held (ESTALE), the root when the root itself could not be opened, the path itself outside every root.
    const QString& FailedStep() const { return m_failedStep; }

private:
    int m_fd = -1;
    int m_error = 0;
    QString m_path;
    QString m_failedStep;
};

// A folder below a shared root that this workstation holds, such as a study whose work-up lock it holds: from its
// making until its end, every walk to its path (or below it) must reach that very folder (its device and inode), or
// fails with ESTALE. A folder renamed or moved away, and another put in its place, is thus never written in the
// belief that it is the one held: what is written for a study goes into the study whose lock was taken, or nowhere.
class HeldFolder {
public:
    HeldFolder() = default;
    // Holds the folder open as `fd`, reached at `path`; nothing when `fd` cannot be looked at.
    HeldFolder(const QString& path, int fd);
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool IsHeld() const { return m_id != 0; }
    const QString& Path() const { return m_path; }
    // Whether the path leads to the held folder now (looked at without changing anything).
    bool IsReached() const;

private:
    void Drop();
    unsigned long long m_id = 0;
    QString m_path;
};

// The folder and the last name of `path` ("a/b/c" gives "a/b" and "c"); FALSE when there is no last name.
bool SplitLastName(const QString& path, QString& folder, QString& name);

// An entry of an open folder, as it is (a link is not followed).
struct FolderItem {
    QString name;
    mode_t mode = 0;
    nlink_t links = 0;
    off_t size = 0;
};
// Every entry of the folder but "." and ".."; FALSE when it cannot be read.
bool ListFolderItems(const WorkFolder& folder, std::vector<FolderItem>& items);
// The name through which the entry `name` of the open folder is reached in that very folder, wherever it has been
// renamed or moved since it was opened ("/proc/self/fd/<descriptor>/<name>"): a file opened by it (O_NOFOLLOW still
// applies to `name`) lies in that folder. Empty when the folder is not open or the system gives no such names.
QString PathInOpenFolder(const WorkFolder& folder, const QString& name);

// Makes the folder and every missing folder above it (below the root: see WorkFolder). TRUE when it is a folder now.
bool MakeFolderPath(const QString& path, const QString& root = QString());
// Makes the missing folders of the path that are the program's own (a study's "LoadStatus" and "Output" and what lies
// in them, see IsOwnFolderName), and nothing above the first of them: the root and the folders of the images (a
// patient's, a day's, a study's) must be there, else it fails with ENOENT and nothing is made. What is written into a
// study thus never makes a study folder again at a path from which the study was moved or deleted meanwhile. TRUE
// when it is a folder now.
bool MakeOwnFolderPath(const QString& path, const QString& root = QString());

enum class MadeFolder { Created, Existed, Failed };
// Makes one folder in an existing folder: Created when it was made now (a link that had the name was replaced),
// Existed when a folder had the name, Failed otherwise (errno tells why). `mode` is for places outside every shared
// root; below one the folder gets the root's access (ShareMadeEntry).
MadeFolder MakeFolder(const QString& path, const QString& root = QString(), mode_t mode = 0777);
// The same for the folder `name` in the folder `folder` opened already (its path shown as `folder.Path()`).
MadeFolder MakeFolderIn(const WorkFolder& folder, const QString& name, const QString& root = QString(),
                        mode_t mode = 0777);

// Removes the entry `path` when it is not a folder (a link goes itself). TRUE when it was removed; FALSE with errno
// ENOENT when there was nothing of that name.
bool RemoveFile(const QString& path, const QString& root = QString());
// Removes an empty folder. A link of that name is removed itself (and told). TRUE when something was removed.
bool RemoveEmptyFolder(const QString& path, const QString& root = QString());
// Removes a folder with everything in it, never following a link: a link (at `path` or inside) is removed itself. TRUE
// when nothing of that name is left (also when there was nothing).
bool RemoveFolderTree(const QString& path, const QString& root = QString());
// Removes the entries of a folder that are not folders, but those `keep` names. TRUE when all of them went (also when
// the folder is missing).
bool RemoveFolderFiles(const QString& folder, const std::function<bool(const QString& name)>& keep = {},
                       const QString& root = QString());
// What RemoveStaleFiles does with an old file whose writer cannot be asked about (the file cannot be opened, or the
// file system keeps no locks).
enum class UnknownHolder { Keep, Remove };
// Removes from `folder` the entries that writers left behind when they ended before finishing them: names that
// `matches` accepts, not changed for `minAgeSeconds` (by the entry's own time, a link not followed), and not held by a
// writer (a writer holds an exclusive flock on its file while it works on it). A link, a pipe or anything else but a
// folder under such a name goes itself, never what it names. Each removed path is given to `removed`. Returns how many
// went.
int RemoveStaleFiles(const QString& folder, const std::function<bool(const QString& name)>& matches,
                     long long minAgeSeconds, UnknownHolder unknown,
                     const std::function<void(const QString& path)>& removed = {}, const QString& root = QString());
// Renames an entry (a link is moved as the link). Without `replace` an entry of the target name is never replaced.
bool RenameEntry(const QString& from, const QString& to, bool replace, const QString& root = QString());
// Renames the entry `from` of an open folder to `to` in the same folder, never over an existing entry.
bool RenameEntryIn(const WorkFolder& folder, const QString& from, const QString& to);
// Removes the entry `name` of an open folder with everything in it, never following a link (as RemoveFolderTree).
bool RemoveFolderTreeIn(const WorkFolder& folder, const QString& name);

// Opens the file `path` with `flags` (O_NOFOLLOW is added) in its folder opened as above; -1 with errno otherwise. A
// file made by it (O_CREAT) gets `mode` outside every shared root, the root's access below one.
int OpenFileIn(const QString& path, int flags, mode_t mode = 0666, const QString& root = QString());

// Opens (making it when missing) a file of the program's own that is written in place (read and write, never through
// a link, never waiting on a pipe). A name that holds anything but a regular file with one link (a link, a second
// name of another file, a pipe, a device), or a file that this user may not open for writing (another user's,
// made without the access that ShareMadeEntry gives), is never written: when `inUse` (given an open descriptor of
// what is there, read-only for a file this user may not write) does not claim it, the name is removed and made anew
// with O_EXCL | O_NOFOLLOW, and told. Returns the descriptor, or -1 with errno (EBUSY when `inUse` claimed what was
// there; EACCES or EPERM when another user's file can be neither written nor replaced here). `replaced`, when given,
// tells whether something else had the name and was replaced.
int OpenOwnFile(const QString& path, const std::function<bool(int fd)>& inUse = {}, const QString& root = QString(),
                bool* replaced = nullptr);
// The same in the folder `folder` opened already (its path shown as `folder.Path()`), for the file `name`.
int OpenOwnFileIn(const WorkFolder& folder, const QString& name, const std::function<bool(int fd)>& inUse = {},
                  const QString& root = QString(), bool* replaced = nullptr);

} // namespace vx
