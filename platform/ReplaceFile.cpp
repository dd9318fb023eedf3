#include "platform/ReplaceFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>

#include <atomic>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

std::atomic<FileNoticeSink> g_sink{nullptr};

void Notice(const QString& text)
{
    if (const FileNoticeSink sink = g_sink.load())
        sink(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

QString KindText(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

} // namespace

void SetFileNoticeSink(FileNoticeSink sink) { g_sink.store(sink); }

ReplacingFile::ReplacingFile(QString path, bool sync) : m_path(std::move(path)), m_sync(sync) {}

ReplacingFile::~ReplacingFile() { Cancel(); }

bool ReplacingFile::Open()
{
    Cancel();
    m_failed = false;
    const QByteArray target = QFile::encodeName(m_path);
    if (target.isEmpty() || target.endsWith('/'))
        return false;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray temp = target + '.';
        for (int i = 0; i < 6; ++i)
            temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = temp;
            return true;
        }
        if (errno != EEXIST && errno != ELOOP && errno != EINTR)
            return false;
    }
    return false;
}

bool ReplacingFile::Write(QByteArrayView bytes)
{
    if (m_fd < 0 || m_failed)
        return false;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool ReplacingFile::Commit()
{
    if (m_fd < 0)
        return false;
    const QByteArray target = QFile::encodeName(m_path);
    struct stat st {};
    const bool exists = ::lstat(target.constData(), &st) == 0;
    if (exists && S_ISREG(st.st_mode))
        ::fchmod(m_fd, st.st_mode & 07777);   // the file keeps the access it had
    // A file system that cannot sync still gets the file.
    bool ok = !m_failed;
    if (ok && m_sync)
        ::fdatasync(m_fd);
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    ok = ok && ::rename(m_temp.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(m_temp.constData());
    m_temp.clear();
    if (ok && exists && !S_ISREG(st.st_mode))
        Notice(QStringLiteral("%1 was %2; it was replaced by the program's file, not followed")
                   .arg(m_path, KindText(st.st_mode)));
    return ok;
}

void ReplacingFile::Cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

bool ReplaceFileContents(const QString& path, QByteArrayView bytes)
{
    ReplacingFile file(path);
    return file.Open() && file.Write(bytes) && file.Commit();
}

} // namespace vx
