/*
 * Makes sure files and folders exist and resolves their paths, reporting in Win32 error codes over
 * POSIX and Qt calls. The file and directory objects share one sequence: resolve the full path,
 * create the item, then derive the narrow path, with the outcome kept in the object. The free
 * functions create folder chains, list files, find a starting folder for the picker and copy
 * trees; the directory object and the tree copy both rely on CreateFolderPath.
 */
#include "core/IBXFile.h"

#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"
#include "platform/UiService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works on the text alone, without asking whether the item exists. A trailing separator is put
// back because cleanPath() removes it: "/data/a/../b/" becomes "/data/b/".
QString CleanAbsolute(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString abs = QFileInfo(path).isAbsolute() ? path : QDir::currentPath() + u'/' + path;
    bool trailing = abs.endsWith(u'/');
    QString clean = QDir::cleanPath(abs);
    if (trailing && !clean.endsWith(u'/'))
        clean += u'/';
    return clean;
}

// stat() follows links, so a link to a folder counts as a folder; any failure, such as a missing
// item, counts as no folder.
bool IsFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The path is ignored here because Create is pure virtual and a derived override cannot be reached
// while the base is being built. The derived constructors call their own Create.
CIBXFileSystemObject::CIBXFileSystemObject(const QString&) {}

CIBXFileSystemObject& CIBXFileSystemObject::operator=(const CIBXFileSystemObject& other)
{
    if (this != &other) {
        m_strFullPath = other.m_strFullPath;
        m_strFullPathW = other.m_strFullPathW;
        m_strNarrowPath = other.m_strNarrowPath;
        m_dwError = other.m_dwError;
        m_strError = other.m_strError;
    }
    return *this;
}

// Returns the code it stores, so a caller can record a failure and return it in one statement.
DWORD CIBXFileSystemObject::SetError(DWORD code, const QString& operation)
{
    m_dwError = code;
    m_strError = vx::FormatMessageInserts(u"%1!s! failed with error %2!d!: %3!s!", operation, code,
                                          vx::SystemErrorText(code));
    return m_dwError;
}

// Has to follow the failing step directly, before another call can replace the last error.
DWORD CIBXFileSystemObject::SetErrorFromLastError(const QString& operation)
{
    return SetError(GetLastError(), operation);
}

// Resets all paths and the error first, so a reused object holds nothing of its previous item when
// the new path is refused.
DWORD CIBXFileSystemObject::ResolveFullPath(const QString& path)
{
    m_strFullPath.clear();
    m_strFullPathW.clear();
    m_strNarrowPath.clear();
    m_strError.clear();
    m_dwError = 0;
    if (path.isEmpty()) {
        SetLastError(ERROR_INVALID_NAME);
        return SetErrorFromLastError(QStringLiteral("GetFullPathName()"));
    }
    // A native call takes the path as a C string and would stop at the NUL, working on a shorter,
    // different path.
    if (path.contains(QChar(0))) {
        SetLastError(ERROR_INVALID_NAME);
        return SetErrorFromLastError(QStringLiteral("GetFullPathName()"));
    }
    m_strFullPath = CleanAbsolute(path);
    m_strFullPathW = m_strFullPath;
    return m_dwError;
}

DWORD CIBXFileSystemObject::ResolveNarrowPath()
{
    m_strNarrowPath.clear();
    m_strError.clear();
    m_dwError = 0;
    // With no full path there is nothing to convert; the narrow path stays empty and this is no
    // error.
    if (m_strFullPath.isEmpty())
        return 0;
    // Every path converts to UTF-8 and back unchanged, so the full path itself serves narrow interfaces.
    m_strNarrowPath = QFile::encodeName(m_strFullPath);
    return m_dwError;
}

// A constructor cannot return the code, so callers ask GetErrorCode() afterwards.
CIBXFile::CIBXFile(const QString& path) { Create(path); }

DWORD CIBXFile::Create(const QString& path)
{
    if (ResolveFullPath(path) != 0)
        return m_dwError;
    const QByteArray native = QFile::encodeName(m_strFullPath);
    // Tested before opening, so that a folder in the file's place is reported as access denied.
    if (IsFolder(m_strFullPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SetErrorFromLastError(QStringLiteral("CreateFile()"));
    }
    // A missing file is created; an existing one is left as it is. Never through a link (a dangling one would create
    // its target wherever it points), and never waiting on a pipe: only a regular file is taken.
    constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // Read access is enough for the first attempt, so an existing read-only file is accepted. The
    // mode 0666 is reduced by the process's umask and matters only when the file is created.
    int fd = ::open(native.constData(), O_RDONLY | kFlags, 0666);
    // ELOOP means the last part of the path is a link, which a second attempt would refuse as
    // well.
    if (fd < 0 && errno != ELOOP)
        fd = ::open(native.constData(), O_RDWR | kFlags, 0666);
    if (fd < 0) {
        if (errno == ELOOP)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            vx::SetLastErrorFromErrno(errno, m_strFullPath);
        return SetErrorFromLastError(QStringLiteral("CreateFile()"));
    }
    // Asks about the open descriptor and not the name, so the answer concerns the very item that
    // was opened. The descriptor is closed either way: the object keeps paths, not an open file.
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SetErrorFromLastError(QStringLiteral("CreateFile()"));
    }
    return ResolveNarrowPath();
}

CIBXDirectory::CIBXDirectory(const QString& path) { Create(path); }

DWORD CIBXDirectory::Create(const QString& path)
{
    QString p = path;
    if (!p.endsWith(u'/'))
        p += u'/';
    if (ResolveFullPath(p) != 0)
        return m_dwError;
    DWORD rc = CreateFolderPath(m_strFullPath);
    // CreateFolderPath returns its code without setting the last error, so the code is passed on
    // directly.
    if (rc != 0)
        return SetError(rc, QStringLiteral("CreateDirectory()"));
    return ResolveNarrowPath();
}

QString WithoutTrailingSeparator(QString path)
{
    // The size test keeps "/" from becoming empty; "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

DWORD CreateFolderPath(const QString& path)
{
    if (path.isEmpty())
        return ERROR_PATH_NOT_FOUND;
    // Below a shared root (the image root) every step is made and entered without following a link; a link in a
    // folder's place is replaced by a folder of the program's own.
    if (!vx::SharedRootOf(path.trimmed()).isEmpty()) {
        // Opening the folder in Create mode does the work; the object is needed only for its
        // result and is closed on leaving the block.
        const vx::WorkFolder folder(path.trimmed(), vx::WorkFolder::Mode::Create);
        if (folder.IsOpen())
            return 0;
        return folder.Error() == ENOENT ? ERROR_PATH_NOT_FOUND : vx::Win32ErrorFromErrno(folder.Error(), path);
    }
    // Ends the recursion at the first ancestor that exists.
    if (IsFolder(path))
        return 0;
    QString trimmed = path.trimmed();
    qsizetype slash = trimmed.lastIndexOf(u'/');
    // Parents come first, and a slash at position 0 stops the climb at the root. For "/a/b/" the
    // calls go to "/a/b" and then "/a"; the folders are made on the way back.
    if (slash > 0) {
        DWORD rc = CreateFolderPath(trimmed.left(slash));
        if (rc != 0)
            return rc;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return 0;
    int e = errno;
    // Expected for a path with a trailing separator, whose folder the recursive call has just
    // made, and also when another process creates the folder in between.
    if (e == EEXIST)
        return 0;
    DWORD code = vx::Win32ErrorFromErrno(e, path);
    if (e == ENOENT)
        code = ERROR_PATH_NOT_FOUND;
    return code;
}

// Appends to the list without clearing it; when the search fails, the list stays as it was.
DWORD ListFilesInFolder(QStringList& list, const QString& pattern)
{
    std::vector<vx::FindEntry> found;
    DWORD rc = vx::FindFiles(pattern, found);
    if (rc != 0)
        return rc;
    for (const vx::FindEntry& e : found) {
        if (e.isDirectory || e.name == u"." || e.name == u"..")
            continue;
        list.append(e.path);
    }
    return 0;
}

QString BrowseInitialFolder(const QString& path)
{
    QString folder = path;
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    // Cuts one name off per turn: with only "/data" existing, "/data/x/y" becomes "/data/x" and
    // then "/data".
    while (!folder.isEmpty() && !IsFolder(folder)) {
        qsizetype slash = folder.lastIndexOf(u'/');
        if (slash <= 0) {
            // Nothing but a leading separator is left: the root is the nearest folder of an absolute path.
            folder = slash == 0 ? QStringLiteral("/") : QString();
            break;
        }
        folder = folder.left(slash);
    }
    return folder;
}

BOOL BrowseForFolderWithSelection(QString& path, const QString& title, QWidget* owner)
{
    QString chosen;
    // On cancel the caller's path is left unchanged.
    if (!vx::ui::PickFolder(owner, title, BrowseInitialFolder(path), chosen))
        return FALSE;
    path = chosen;
    return TRUE;
}

DWORD CopyFolderTree(const QString& source, const QString& target, BOOL silent)
{
    (void)silent;  // no progress window here: the copy is always silent
    const QString src = WithoutTrailingSeparator(CleanAbsolute(source));
    const QString dst = WithoutTrailingSeparator(CleanAbsolute(target));
    // The separator test tells a folder inside the source from one that merely starts alike:
    // "/a/bc" is not inside "/a/b". A target inside the source would be met again by the copy
    // while it runs.
    if (dst.size() > src.size() && dst.startsWith(src, Qt::CaseInsensitive) && dst[src.size()] == u'/')
        return ERROR_INVALID_PARAMETER;
    if (dst.compare(src, Qt::CaseInsensitive) == 0)
        return ERROR_INVALID_PARAMETER;

    // Holds paths relative to the source; the empty first entry stands for the source folder
    // itself.
    QStringList pending{QString()};
    // The list grows inside the loop, so it is walked by index and each entry is copied out, since
    // appending may move the elements.
    for (qsizetype k = 0; k < pending.size(); ++k) {
        const QString rel = pending[k];
        const QString from = rel.isEmpty() ? src : src + u'/' + rel;
        const QString to = rel.isEmpty() ? dst : dst + u'/' + rel;
        DWORD rc = CreateFolderPath(to);
        if (rc != 0)
            return rc;
        std::vector<vx::FindEntry> entries;
        DWORD frc = vx::FindFiles(from + QStringLiteral("/*"), entries);
        // A folder without matches is no failure: it has already been created in the target and
        // simply has nothing to copy.
        if (frc != 0 && frc != ERROR_FILE_NOT_FOUND)
            return frc;
        for (const vx::FindEntry& e : entries) {
            if (e.name == u"." || e.name == u"..")
                continue;
            if (e.isDirectory) {
                pending.append(rel.isEmpty() ? e.name : rel + u'/' + e.name);
                continue;
            }
            const QString dest = to + u'/' + e.name;
            // QFile::copy() does not overwrite, so an existing target file has to go first. A
            // failed copy ends the whole run and leaves what was copied so far.
            QFile::remove(dest);
            if (!QFile::copy(e.path, dest))
                return ERROR_ACCESS_DENIED;
        }
    }
    return 0;
}
