#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

int OpenRegularFile(const QString& path, RegularFileStatus& status, qint64* size)
{
    return OpenRegularFileAt(AT_FDCWD, path, status, size);
}

int OpenRegularFileAt(int dirFd, const QString& name, RegularFileStatus& status, qint64* size)
{
    const int fd = ::openat(dirFd, QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        status = errno == ENOENT || errno == ENOTDIR ? RegularFileStatus::Missing
                 : errno == ELOOP                    ? RegularFileStatus::NotRegular
                                                     : RegularFileStatus::Failed;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        status = RegularFileStatus::Failed;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        status = RegularFileStatus::NotRegular;
        return -1;
    }
    if (size)
        *size = st.st_size;
    status = RegularFileStatus::Ok;
    return fd;
}

RegularFileStatus ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data)
{
    data.clear();
    RegularFileStatus status = RegularFileStatus::Failed;
    qint64 size = 0;
    const int fd = OpenRegularFile(path, status, &size);
    if (fd < 0)
        return status;
    if (size > maxBytes) {
        ::close(fd);
        return RegularFileStatus::TooLarge;
    }
    // One byte more than the bound is asked for, so that a file that grew meanwhile is noticed.
    data.resize(static_cast<qsizetype>(std::max<qint64>(size, 0)));
    qint64 got = 0;
    status = RegularFileStatus::Ok;
    for (;;) {
        if (got == data.size()) {
            if (got > maxBytes) {
                status = RegularFileStatus::TooLarge;
                break;
            }
            data.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes + 1, got + 65536)));
        }
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            status = RegularFileStatus::Failed;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (status != RegularFileStatus::Ok) {
        data.clear();
        return status;
    }
    data.resize(static_cast<qsizetype>(got));
    return status;
}

QString RegularFileStatusText(RegularFileStatus status)
{
    switch (status) {
    case RegularFileStatus::Ok: return QStringLiteral("read");
    case RegularFileStatus::Missing: return QStringLiteral("missing");
    case RegularFileStatus::NotRegular: return QStringLiteral("not a regular file");
    case RegularFileStatus::TooLarge: return QStringLiteral("larger than such a file can be");
    case RegularFileStatus::Failed: break;
    }
    return QStringLiteral("unreadable");
}

} // namespace vx
