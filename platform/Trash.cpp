/*
 * Moves entries into the trash by reserving a free name with an info file, then renaming the
 * entry, or copying and removing it when the trash is on another file system. The tests and copies
 * look at the entry itself through lstat, so links are treated as links. The private-folder
 * functions check owner and mode first and then send the content entry by entry through
 * MoveToTrash.
 */
#include "platform/Trash.h"

#include "platform/Places.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool Lstat(const QString& path, struct stat& st) { return ::lstat(Native(path).constData(), &st) == 0; }

// The names of a folder's entries, read without following anything.
QStringList EntryNames(const QString& folder)
{
    // The list is complete before the caller acts on it, so removing or renaming entries does not
    // disturb an open directory stream. A folder that cannot be opened gives an empty list.
    QStringList names;
    DIR* dir = ::opendir(Native(folder).constData());
    if (!dir)
        return names;
    while (dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        // Without this test the recursive callers would descend into the folder itself and its
        // parent.
        if (name != u"." && name != u"..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

// Copies an entry across file systems as it is: folders entry by entry, links as links, files with their mode.
bool CopyEntry(const QString& from, const QString& to)
{
    struct stat st {};
    if (!Lstat(from, st))
        return false;
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminating zero and returns the length, so the array is cut to that:
        // the target "a/b" has size 3, gets 4 bytes and is cut back to 3.
        QByteArray target(static_cast<qsizetype>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(Native(from).constData(), target.data(), static_cast<size_t>(target.size()));
        if (n < 0)
            return false;
        target.truncate(n);
        return ::symlink(target.constData(), Native(to).constData()) == 0;
    }
    if (S_ISDIR(st.st_mode)) {
        // The folder stays private and writable while it is filled. The source's mode is set last,
        // since a read-only mode set earlier would block creating the entries.
        if (::mkdir(Native(to).constData(), 0700) != 0)
            return false;
        for (const QString& name : EntryNames(from)) {
            if (!CopyEntry(from + u'/' + name, to + u'/' + name))
                return false;
        }
        ::chmod(Native(to).constData(), st.st_mode & 07777);
        return true;
    }
    // Sockets, pipes and devices are refused, which also fails the copy of a folder that contains
    // one.
    if (!S_ISREG(st.st_mode))
        return false;
    const int in = ::open(Native(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes an existing target an error instead of overwriting it. Mode 0600 keeps others
    // out until the content is complete.
    const int out = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short write, as on a full disk, counts as failure.
        ok = ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    ::close(in);
    if (out >= 0) {
        ::fchmod(out, st.st_mode & 07777);
        ::close(out);
    }
    return ok;
}

// Removes an entry without following links (a link is removed as the link).
bool RemoveEntry(const QString& path)
{
    struct stat st {};
    if (!Lstat(path, st))
        return false;
    if (S_ISDIR(st.st_mode)) {
        // Results of the children are ignored: if one remains, rmdir fails on the non-empty folder
        // and reports it.
        for (const QString& name : EntryNames(path))
            RemoveEntry(path + u'/' + name);
        return ::rmdir(Native(path).constData()) == 0;
    }
    return ::unlink(Native(path).constData()) == 0;
}

} // namespace

QString TrashFolder() { return Places::AppDataFolder() + QStringLiteral("/Trash"); }

// The slash is left unencoded, so "/tmp/a b" becomes "/tmp/a%20b". Encoding also keeps a line
// break in a name from starting a new line in the file.
QString TrashInfoText(const QString& originalPath, const QDateTime& when)
{
    return QStringLiteral("[Trash Info]\nPath=") + QString::fromLatin1(QUrl::toPercentEncoding(originalPath, "/")) +
           QStringLiteral("\nDeletionDate=") + when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'\n';
}

bool MoveToTrash(const QString& path)
{
    struct stat st {};
    if (!Lstat(path, st))
        return false;
    const QString trash = TrashFolder();
    QDir().mkpath(trash + QStringLiteral("/files"));
    QDir().mkpath(trash + QStringLiteral("/info"));
    // Cleaning drops a trailing slash, which would leave an empty file name: "/tmp/x/" becomes
    // "/tmp/x" with the base "x".
    const QString absolute = QDir::cleanPath(QDir().absoluteFilePath(path));
    const QString base = QFileInfo(absolute).fileName();
    const QByteArray info = TrashInfoText(absolute, QDateTime::currentDateTime()).toUtf8();
    for (int n = 1; n < 10000; ++n) {
        // The first try uses the plain name, later ones add a number: "notes.txt", then
        // "notes.txt.2", "notes.txt.3", up to 9999.
        const QString name = n == 1 ? base : base + u'.' + QString::number(n);
        const QString infoPath = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        // The info file is made first and exclusively: it reserves the name.
        const int fd = ::open(Native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, info.constData(), static_cast<size_t>(info.size())) == info.size();
        ::close(fd);
        const QString target = trash + QStringLiteral("/files/") + name;
        struct stat existing {};
        // An entry in "files" without an info file also occupies the name, and rename could
        // replace it. The reservation is given back and the next number tried.
        if (!written || Lstat(target, existing)) {
            QFile::remove(infoPath);
            if (!written)
                return false;
            continue;
        }
        if (::rename(Native(absolute).constData(), Native(target).constData()) == 0)
            return true;
        // Another file system: copied as it is, then removed here.
        if (errno == EXDEV && CopyEntry(absolute, target))
            return RemoveEntry(absolute);
        // Clears what a failed copy left behind, then frees the reserved name. The original has
        // not been touched at this point.
        RemoveEntry(target);
        QFile::remove(infoPath);
        return false;
    }
    return false;
}

bool IsPrivateFolder(const QString& path)
{
    struct stat st {};
    // The mask 077 covers the group and other bits: 0700 gives 0 and passes, 0750 gives 050 and
    // fails.
    return Lstat(path, st) && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool OpenPrivateFolder(const QString& path)
{
    ::mkdir(Native(path).constData(), 0700);
    // The result of mkdir is not needed: an existing folder makes it fail, and this check decides
    // in both cases.
    return IsPrivateFolder(path);
}

bool EmptyPrivateFolderToTrash(const QString& path)
{
    if (!IsPrivateFolder(path))
        return false;
    // An entry that cannot be moved does not stop the others; the new listing below gives the
    // result.
    for (const QString& name : EntryNames(path))
        MoveToTrash(path + u'/' + name);
    return EntryNames(path).isEmpty();
}

} // namespace vx
