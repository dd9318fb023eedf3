#include "database/store/WorkupLock.h"

#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::workup {

namespace {

// The holder's name is at most this long (a computer name and a line end).
constexpr ssize_t kMaxHolderBytes = 256;

// The lock is on one byte far past the holder's name, so that where a share enforces byte-range locks the name can
// still be read by the others. Earlier versions locked the whole file, which covers that byte too: both exclude each
// other.
constexpr off_t kLockOffset = 0x40000000;

struct flock LockRange(short type)
{
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    return fl;
}

// A lock that belongs to the open file description: it is released when the descriptor is closed or the process
// ends, and it conflicts between descriptors of one process too.
bool TakeLock(int fd)
{
    struct flock fl = LockRange(F_WRLCK);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether a workstation (or program) holds the lock on the open file `fd`, without taking it.
bool IsLockHeld(int fd)
{
    struct flock fl = LockRange(F_WRLCK);
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

QString ReadHolder(int fd)
{
    char buffer[kMaxHolderBytes];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return QString();
    return QString::fromUtf8(buffer, n).section(u'\n', 0, 0).trimmed();
}

// What has the lock file's name in the study folder, looked at through the folder opened without following a link at
// any step (a link there is neither followed nor changed).
struct LockFileEntry {
    vx::WorkFolder folder;
    QByteArray name;
    struct stat st{};
    bool found = false;

    explicit LockFileEntry(const QString& studyFolder)
        : folder(studyFolder, vx::WorkFolder::Mode::Look), name(QFile::encodeName(QLatin1String(kWorkupLockFileName)))
    {
        found = folder.IsOpen() && fstatat(folder.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // Whether this user may make and replace files in the folder.
    bool FolderWritable() const { return folder.IsOpen() && faccessat(folder.Fd(), ".", W_OK, AT_EACCESS) == 0; }
};

// The facts of the entry `st` (none: nothing has the name) at `path`.
WorkupLockFacts FactsFrom(const QString& path, int error, const struct stat* st)
{
    WorkupLockFacts facts;
    facts.path = path;
    facts.error = error;
    if (st) {
        facts.found = true;
        facts.owner = st->st_uid;
        facts.mode = st->st_mode & 07777;
    }
    return facts;
}

// Fills `facts` with what has the lock file's name now.
void LookAtLockFile(const QString& path, const LockFileEntry& entry, int error, WorkupLockFacts* facts)
{
    if (facts)
        *facts = FactsFrom(path, error, entry.found ? &entry.st : nullptr);
}

// Why the lock could not be had, from the system's reason `error`.
WorkupLock::Result Refusal(const LockFileEntry& entry, int error)
{
    if (error == EROFS || error == ENOSPC || error == EDQUOT)
        return WorkupLock::Result::FolderReadOnly;
    if (error != EACCES && error != EPERM)
        return WorkupLock::Result::Failed;
    // No lock file could be made, or the one there (this user may neither use it nor replace it) stands in a folder
    // this user may not write: nothing of the study can be written here. In a folder that can be written, the file
    // is another user's, which it may hold.
    if (!entry.found || !entry.FolderWritable())
        return WorkupLock::Result::FolderReadOnly;
    return WorkupLock::Result::Unusable;
}

} // namespace

WorkupLockFacts EntryFacts(const QString& path, int error)
{
    QString folder, name;
    struct stat st{};
    bool found = false;
    if (vx::SplitLastName(path, folder, name)) {
        const vx::WorkFolder opened(folder, vx::WorkFolder::Mode::Look);
        found = opened.IsOpen()
                && fstatat(opened.Fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    return FactsFrom(path, error, found ? &st : nullptr);
}

QString WorkupLockPath(const QString& studyFolder)
{
    return QDir(studyFolder).filePath(QLatin1String(kWorkupLockFileName));
}

WorkupLock::~WorkupLock()
{
    Release();
}

WorkupLock::Result WorkupLock::Acquire(const QString& studyFolder, const QString& computerName, QString* holder,
                                       WorkupLockFacts* facts)
{
    if (holder)
        holder->clear();
    if (facts)
        *facts = WorkupLockFacts{};
    if (IsHeld() && QDir::cleanPath(studyFolder) == QDir::cleanPath(m_szStudyFolder))
        return Result::Taken;
    const QString path = WorkupLockPath(studyFolder);
    // The one study folder of this lock: the lock file is made, locked and looked at in it, and it is held with the
    // lock. Nothing on the way to it is made or replaced.
    LockFileEntry entry(studyFolder);
    if (!entry.folder.IsOpen()) {
        if (facts)
            *facts = EntryFacts(entry.folder.FailedStep(), entry.folder.Error());
        return Result::Failed;
    }
    const auto lookAgain = [&] {
        entry.found = fstatat(entry.folder.Fd(), entry.name.constData(), &entry.st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const auto refused = [&](int error) {
        lookAgain();
        LookAtLockFile(path, entry, error, facts);
        return Refusal(entry, error);
    };
    const auto heldBy = [&](const QString& name) {
        lookAgain();
        LookAtLockFile(path, entry, 0, facts);
        if (holder)
            *holder = name;
        return Result::HeldByOther;
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The file is written in place, so only a file of our own is: whatever else has its name (a link, a second
        // name of another file, a pipe, another user's file that this one may not write) is replaced by a new file,
        // unless a live holder locks it. The name in a replaced file of another user's is the holder it had.
        QString liveHolder, replacedHolder;
        const int fd = vx::OpenOwnFileIn(entry.folder, QLatin1String(kWorkupLockFileName), [&](int other) {
            struct stat st{};
            const bool namesHolder = fstat(other, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
            if (!IsLockHeld(other)) {
                if (namesHolder)
                    replacedHolder = ReadHolder(other);
                return false;
            }
            liveHolder = ReadHolder(other);
            return true;
        });
        if (fd < 0) {
            // A file that this user may not even read is left where it is (OpenOwnFile): whether a live holder has it
            // cannot be told, so it is never counted as free.
            if (errno != EBUSY)
                return refused(errno);
            return heldBy(liveHolder);
        }
        if (!TakeLock(fd)) {
            const int error = errno;
            const QString name = ReadHolder(fd);
            close(fd);
            if (error == EAGAIN || error == EACCES)
                return heldBy(name);
            return refused(error);
        }
        // Locked, but the name may have been given to a new file meanwhile (another user replaced one it could not
        // write): the lock counts only on the file the name leads to.
        struct stat mine{};
        lookAgain();
        if (fstat(fd, &mine) != 0 || !entry.found || mine.st_dev != entry.st.st_dev || mine.st_ino != entry.st.st_ino) {
            close(fd);
            continue;
        }
        // A lock file of this user's own that others may not use (left by another tool or a restore) gets the
        // root's access again, so that the next workstation can tell when it is free.
        if (mine.st_uid == geteuid())
            vx::ShareMadeEntry(fd, path);
        QString previous = ReadHolder(fd);
        if (previous.isEmpty())
            previous = replacedHolder;
        const QByteArray text = computerName.toUtf8().left(kMaxHolderBytes - 2) + '\n';
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text.constData(), text.size(), 0) != text.size()) {
            const int error = errno;
            close(fd);
            return refused(error);
        }
        Release();
        m_fd = fd;
        m_szStudyFolder = studyFolder;
        m_held = vx::HeldFolder(studyFolder, entry.folder.Fd());
        if (holder)
            *holder = previous;
        return previous.isEmpty() ? Result::Taken : Result::TakenOver;
    }
    return refused(EBUSY);
}

bool WorkupLock::IsHeldByOther(const QString& studyFolder, QString* holder, WorkupLockFacts* facts)
{
    if (holder)
        holder->clear();
    if (facts)
        *facts = WorkupLockFacts{};
    // Never waiting on something other than a file in the lock file's place, and never through a link.
    const QString lockPath = WorkupLockPath(studyFolder);
    const LockFileEntry entry(studyFolder);
    if (!entry.found || !S_ISREG(entry.st.st_mode))
        return false;
    const int fd = openat(entry.folder.Fd(), entry.name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Another user's file that this one may not read: its holder, if any, cannot be asked.
        if (errno != EACCES)
            return false;
        LookAtLockFile(lockPath, entry, EACCES, facts);
        return true;
    }
    struct stat st{};
    const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsLockHeld(fd);
    if (held && holder)
        *holder = ReadHolder(fd);
    close(fd);
    if (held)
        LookAtLockFile(lockPath, entry, 0, facts);
    return held;
}

void WorkupLock::Release()
{
    if (m_fd < 0)
        return;
    // An empty file tells the next opener that the study was closed in order.
    if (ftruncate(m_fd, 0) != 0) {
        // The lock still goes with the descriptor.
    }
    close(m_fd);
    m_fd = -1;
    m_szStudyFolder.clear();
    m_held = vx::HeldFolder();
}

} // namespace vx::workup
