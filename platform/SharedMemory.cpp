/*
 * Creates POSIX shared-memory objects under names that must not exist yet, maps them into the
 * process and removes them by name. An instance owns a descriptor, a view and the name: Create
 * fills in the descriptor, size and name, Map needs the descriptor for its first view, and Unlink
 * needs the name. Destruction gives up the descriptor and view but leaves the name in the system,
 * so an object outlives its creator unless Unlink is called. RemoveStaleSharedMemory clears up
 * after processes that ended without doing so, by reading the process id that
 * NewSharedMemoryPrefix puts into the name.
 */
#include "platform/SharedMemory.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vx {

namespace {

// Length counts the slash: "/a" is the shortest name accepted, "/" alone is too short, and "/a/b"
// fails because of its second slash at index 2.
bool IsValidName(const QString& name)
{
    return name.size() >= 2 && name.size() <= 251 && name.startsWith(u'/') && name.indexOf(u'/', 1) < 0;
}

} // namespace

SharedMemoryObject::~SharedMemoryObject()
{
    Reset();
}

// The source is left with -1, null and 0, so its destructor neither closes the descriptor nor
// unmaps the view that now belong here.
SharedMemoryObject::SharedMemoryObject(SharedMemoryObject&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_view(std::exchange(other.m_view, nullptr)),
      m_size(std::exchange(other.m_size, 0)), m_name(std::exchange(other.m_name, QString()))
{
}

SharedMemoryObject& SharedMemoryObject::operator=(SharedMemoryObject&& other) noexcept
{
    // Without this test a self-assignment would release the resources in Reset and then move the
    // emptied members onto themselves.
    if (this != &other) {
        Reset();
        m_fd = std::exchange(other.m_fd, -1);
        m_view = std::exchange(other.m_view, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_name = std::exchange(other.m_name, QString());
    }
    return *this;
}

void SharedMemoryObject::Reset()
{
    // Unmap must run before m_size is cleared, because munmap needs the length that was mapped.
    Unmap();
    Close();
    m_size = 0;
    m_name.clear();
}

bool SharedMemoryObject::Create(const QString& name, std::size_t size)
{
    Reset();
    if (!IsValidName(name) || size == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const QByteArray native = QFile::encodeName(name);
    const int fd = ::shm_open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // The mask of the process may only take rights away; the mode is set exactly all the same.
    struct stat st {};
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              ::fstat(fd, &st) == 0;
    // Saved at once, since close and shm_unlink below may overwrite errno.
    int err = errno;
    if (ok && !(S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == (S_IRUSR | S_IWUSR) &&
                st.st_size == static_cast<off_t>(size))) {
        ok = false;
        err = EPERM;
    }
    // From here the object exists in the system under its name, so a failure must both close the
    // descriptor and remove the name; otherwise a retry with the same name would fail on O_EXCL.
    if (!ok) {
        ::close(fd);
        ::shm_unlink(native.constData());
        SetLastErrorFromErrno(err);
        return false;
    }
    m_fd = fd;
    m_size = size;
    m_name = name;
    return true;
}

void* SharedMemoryObject::Map()
{
    if (m_view)
        return m_view;
    // After Close no new view can be made, but one made earlier is still returned above.
    if (m_fd < 0 || m_size == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* view = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it must not reach m_view.
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    m_view = view;
    return m_view;
}

void SharedMemoryObject::Unmap()
{
    if (m_view)
        ::munmap(m_view, m_size);
    m_view = nullptr;
}

void SharedMemoryObject::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SharedMemoryObject::Unlink()
{
    if (m_name.isEmpty())
        return false;
    const bool ok = ::shm_unlink(QFile::encodeName(m_name).constData()) == 0;
    if (!ok)
        SetLastErrorFromErrno(errno);
    return ok;
}

QString NewSharedMemoryPrefix(const QString& stem)
{
    unsigned char bytes[8] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal; the loop
        // asks for the remainder at the offset reached so far.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<size_t>(n);
    }
    QString hex;
    // Padding to two digits keeps the length fixed: byte 0x0a becomes "0a", and 8 bytes give 16
    // digits.
    for (unsigned char b : bytes)
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return QStringLiteral("/%1.%2.%3.").arg(stem).arg(::getpid()).arg(hex);
}

QString SharedMemoryFolder()
{
    return QStringLiteral("/dev/shm");
}

int RemoveStaleSharedMemory(const QString& stem)
{
    int removed = 0;
    const QString folder = SharedMemoryFolder();
    const QStringList names = QDir(folder).entryList({stem + QStringLiteral(".*")}, QDir::Files | QDir::System);
    for (const QString& file : names) {
        // For the stem "abc", the file "abc.1234.ff" leaves "1234.ff", whose first part is the
        // process id 1234.
        const QStringList parts = file.mid(stem.size() + 1).split(u'.');
        bool ok = false;
        const qlonglong pid = parts.value(0).toLongLong(&ok);
        // Ids of zero or below must not reach kill, where they stand for process groups instead of
        // one process.
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 delivers nothing and just tests for existence. Only ESRCH means that the
        // process is gone.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;   // its process still runs (or is another user's)
        struct stat st {};
        const QByteArray path = QFile::encodeName(folder + u'/' + file);
        if (::lstat(path.constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        // shm_unlink takes the object's name with its leading slash, not the path under the folder
        // that lstat needed.
        if (::shm_unlink(QFile::encodeName(u'/' + file).constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace vx
