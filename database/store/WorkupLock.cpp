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

} // namespace

QString WorkupLockPath(const QString& studyFolder)
{
    return QDir(studyFolder).filePath(QLatin1String(kWorkupLockFileName));
}

WorkupLock::~WorkupLock()
{
    Release();
}

WorkupLock::Result WorkupLock::Acquire(const QString& studyFolder, const QString& computerName, QString* holder)
{
    if (holder)
        holder->clear();
    if (IsHeld() && QDir::cleanPath(studyFolder) == QDir::cleanPath(m_szStudyFolder))
        return Result::Taken;
    const QString path = WorkupLockPath(studyFolder);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The file is written in place, so only a file of our own is: whatever else has its name (a link, a second
        // name of another file, a pipe, another user's file that this one may not write) is replaced by a new file,
        // unless a live holder locks it. The name in a replaced file of another user's is the holder it had.
        QString liveHolder, replacedHolder;
        const int fd = vx::OpenOwnFile(path, [&](int other) {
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
            if (errno != EBUSY)
                return Result::Failed;
            if (holder)
                *holder = liveHolder;
            return Result::HeldByOther;
        }
        if (!TakeLock(fd)) {
            const int error = errno;
            const QString name = ReadHolder(fd);
            close(fd);
            if (holder)
                *holder = name;
            return (error == EAGAIN || error == EACCES) ? Result::HeldByOther : Result::Failed;
        }
        // Locked, but the name may have been given to a new file meanwhile (another user replaced one it could not
        // write): the lock counts only on the file the name leads to.
        struct stat mine{}, named{};
        if (fstat(fd, &mine) != 0 || lstat(QFile::encodeName(path).constData(), &named) != 0 || mine.st_dev != named.st_dev
            || mine.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        QString previous = ReadHolder(fd);
        if (previous.isEmpty())
            previous = replacedHolder;
        const QByteArray text = computerName.toUtf8().left(kMaxHolderBytes - 2) + '\n';
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text.constData(), text.size(), 0) != text.size()) {
            close(fd);
            return Result::Failed;
        }
        Release();
        m_fd = fd;
        m_szStudyFolder = studyFolder;
        if (holder)
            *holder = previous;
        return previous.isEmpty() ? Result::Taken : Result::TakenOver;
    }
    return Result::Failed;
}

bool WorkupLock::IsHeldByOther(const QString& studyFolder, QString* holder)
{
    if (holder)
        holder->clear();
    // Never waiting on something other than a file in the lock file's place, and never through a link.
    const QByteArray path = QFile::encodeName(WorkupLockPath(studyFolder));
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsLockHeld(fd);
    if (held && holder)
        *holder = ReadHolder(fd);
    close(fd);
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
}

} // namespace vx::workup
