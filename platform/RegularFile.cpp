#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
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

namespace {

// Reads on from the file's current place into `data` from byte `got` on, until `data` is full or the file ends; false
// on a read error.
bool ReadOn(int fd, QByteArray& data, qint64& got)
{
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    return true;
}

// The end of a read: the file closed, `data` cut to the `got` bytes read, or emptied when the read did not succeed.
RegularFileStatus EndRead(int fd, RegularFileStatus status, qint64 got, QByteArray& data)
{
    ::close(fd);
    if (status != RegularFileStatus::Ok)
        data.clear();
    else
        data.resize(static_cast<qsizetype>(got));
    return status;
}

} // namespace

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
    // Once the stated size is read, one byte more than the bound is asked for, so that a file that grew meanwhile is
    // noticed.
    data.resize(static_cast<qsizetype>(std::max<qint64>(size, 0)));
    qint64 got = 0;
    status = RegularFileStatus::Ok;
    for (;;) {
        if (!ReadOn(fd, data, got)) {
            status = RegularFileStatus::Failed;
            break;
        }
        if (got < data.size())
            break;   // the file's end
        if (got > maxBytes) {
            status = RegularFileStatus::TooLarge;
            break;
        }
        data.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes + 1, got + 65536)));
    }
    return EndRead(fd, status, got, data);
}

RegularFileStatus ReadRegularFileHead(const QString& path, qint64 maxBytes, QByteArray& data, qint64* size)
{
    data.clear();
    RegularFileStatus status = RegularFileStatus::Failed;
    qint64 length = 0;
    const int fd = OpenRegularFile(path, status, &length);
    if (size)
        *size = fd < 0 ? 0 : length;
    if (fd < 0)
        return status;
    data.resize(static_cast<qsizetype>(std::clamp<qint64>(std::min(length, maxBytes), 0, maxBytes)));
    qint64 got = 0;
    status = ReadOn(fd, data, got) ? RegularFileStatus::Ok : RegularFileStatus::Failed;
    return EndRead(fd, status, got, data);
}

bool CopyRegularFileToNew(const QString& source, const QString& target, QString& reason)
{
    RegularFileStatus status = RegularFileStatus::Ok;
    qint64 size = 0;
    const int in = OpenRegularFile(source, status, &size);
    if (in < 0) {
        reason = QStringLiteral("the file cannot be read (%1)").arg(RegularFileStatusText(status));
        return false;
    }
    // A regular file was opened without waiting; it is read in the ordinary way.
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // The copy is a new file, made in its folder reached without following a link at any step.
    const int out = OpenFileIn(target, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        reason = QStringLiteral("the copy cannot be created (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(in);
        return false;
    }
    static constexpr std::size_t kChunk = 1 << 20;
    qint64 copied = 0;
    bool ok = true;
    // In the kernel where the file systems allow it, else through a buffer.
    while (copied < size) {
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size - copied), 0);
        if (moved <= 0)
            break;
        copied += moved;
    }
    std::vector<char> buffer(copied < size ? kChunk : 0);
    while (!buffer.empty()) {
        const ssize_t got = ::read(in, buffer.data(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok)
            break;
        copied += got;
    }
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (ok && copied != size)
        ok = false;   // the source changed while it was copied
    if (!ok) {
        RemoveFile(target);
        reason = QStringLiteral("the copy failed");
    }
    return ok;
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
