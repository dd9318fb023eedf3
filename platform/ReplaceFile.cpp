#include "platform/ReplaceFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

ReplacingFile::ReplacingFile(QString path, bool sync) : m_path(std::move(path)), m_sync(sync) {}

ReplacingFile::~ReplacingFile() { Cancel(); }

bool ReplacingFile::Open()
{
    Cancel();
    m_failed = false;
    QString folder, name;
    if (m_path.endsWith(u'/') || !SplitLastName(m_path, folder, name))
        return false;
    WorkFolder dir(folder);
    if (!dir.IsOpen())
        return false;
    m_dir = std::move(dir);
    const QByteArray target = QFile::encodeName(name);
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray temp = target + '.';
        for (int i = 0; i < 6; ++i)
            temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::openat(m_dir.Fd(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ShareMadeEntry(fd, m_path);
            m_fd = fd;
            m_temp = temp;
            m_name = target;
            return true;
        }
        if (errno != EEXIST && errno != ELOOP && errno != EINTR)
            break;
    }
    m_dir = WorkFolder();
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
    struct stat st {};
    const bool exists = ::fstatat(m_dir.Fd(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISREG(st.st_mode)) {
        // The file keeps the access it had; below a shared root, with the root's access added to it.
        mode_t access = st.st_mode & 07777;
        mode_t shared = 0;
        if (SharedAccessFor(m_path, false, shared))
            access = (access & 0777) | shared;
        ::fchmod(m_fd, access);
    }
    // A file system that cannot sync still gets the file.
    bool ok = !m_failed;
    if (ok && m_sync)
        ::fdatasync(m_fd);
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    ok = ok && ::renameat(m_dir.Fd(), m_temp.constData(), m_dir.Fd(), m_name.constData()) == 0;
    if (!ok)
        ::unlinkat(m_dir.Fd(), m_temp.constData(), 0);
    m_temp.clear();
    m_dir = WorkFolder();
    if (ok && exists && !S_ISREG(st.st_mode))
        TellFileNotice(QStringLiteral("%1 was %2; it was replaced by the program's file, not followed")
                           .arg(m_path, FileKindText(st.st_mode)));
    return ok;
}

void ReplacingFile::Cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty() && m_dir.IsOpen())
        ::unlinkat(m_dir.Fd(), m_temp.constData(), 0);
    m_temp.clear();
    m_dir = WorkFolder();
}

bool ReplaceFileContents(const QString& path, QByteArrayView bytes)
{
    ReplacingFile file(path);
    return file.Open() && file.Write(bytes) && file.Commit();
}

} // namespace vx
