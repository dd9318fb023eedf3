/*
 * Gives Win32-style results on top of POSIX calls: errno values become error codes, codes become
 * message texts, and folders are listed through Windows wildcards. FindFiles reads a folder and
 * keeps the names that WildcardMatch accepts. CFileFind fetches that whole list in FindFile and
 * afterwards only steps through it, so later changes on disk do not show. FindFiles returns its
 * error code without storing it; CFileFind and SetLastErrorFromErrno store theirs in the thread's
 * last error.
 */
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {
// Each thread has its own value, starting at 0, so a failure in one thread does not overwrite the
// code another is about to read.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace vx {

// `err` is a copy, so the file queries made for ENOENT may change errno without affecting the
// result. Only ENOENT looks at the path.
DWORD Win32ErrorFromErrno(int err, const QString& path)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: {
        if (!path.isEmpty()) {
            // For "/a/b/c.txt" the folder "/a/b" is checked: if it is missing or not a folder the
            // path is at fault, otherwise just the file.
            QString parent = QFileInfo(path).absolutePath();
            if (!QFileInfo(parent).isDir())
                return ERROR_PATH_NOT_FOUND;
        }
        return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Windows refuses to open a folder as a file with "access denied", so EISDIR joins the
    // permission errors.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // On Linux EAGAIN has the same value, so a separate case for it would not compile.
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EIO: return ERROR_GEN_FAILURE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD SetLastErrorFromErrno(int err, const QString& path)
{
    DWORD code = Win32ErrorFromErrno(err, path);
    SetLastError(code);
    return code;
}

QString SystemErrorText(DWORD code, bool emptyWhenUnknown)
{
    const char* text = nullptr;
    switch (code) {
    case ERROR_SUCCESS: text = "The operation completed successfully."; break;
    case ERROR_INVALID_FUNCTION: text = "Incorrect function."; break;
    case ERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
    case ERROR_PATH_NOT_FOUND: text = "The system cannot find the path specified."; break;
    case ERROR_TOO_MANY_OPEN_FILES: text = "The system cannot open the file."; break;
    case ERROR_ACCESS_DENIED: text = "Access is denied."; break;
    case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
    case ERROR_NOT_ENOUGH_MEMORY: text = "Not enough memory resources are available to process this command."; break;
    case ERROR_INVALID_DATA: text = "The data is invalid."; break;
    case ERROR_OUTOFMEMORY: text = "Not enough memory resources are available to complete this operation."; break;
    case ERROR_NOT_SAME_DEVICE: text = "The system cannot move the file to a different disk drive."; break;
    case ERROR_NO_MORE_FILES: text = "There are no more files."; break;
    case ERROR_WRITE_PROTECT: text = "The media is write protected."; break;
    case ERROR_NOT_READY: text = "The device is not ready."; break;
    case ERROR_GEN_FAILURE: text = "A device attached to the system is not functioning."; break;
    case ERROR_SHARING_VIOLATION:
        text = "The process cannot access the file because it is being used by another process.";
        break;
    case ERROR_LOCK_VIOLATION:
        text = "The process cannot access the file because another process has locked a portion of the file.";
        break;
    case ERROR_HANDLE_EOF: text = "Reached the end of the file."; break;
    case ERROR_NOT_SUPPORTED: text = "The request is not supported."; break;
    case ERROR_FILE_EXISTS: text = "The file exists."; break;
    case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
    case ERROR_BROKEN_PIPE: text = "The pipe has been ended."; break;
    case ERROR_DISK_FULL: text = "There is not enough space on the disk."; break;
    case ERROR_INSUFFICIENT_BUFFER: text = "The data area passed to a system call is too small."; break;
    case ERROR_INVALID_NAME: text = "The filename, directory name, or volume label syntax is incorrect."; break;
    case ERROR_DIR_NOT_EMPTY: text = "The directory is not empty."; break;
    case ERROR_BUSY: text = "The requested resource is in use."; break;
    case ERROR_ALREADY_EXISTS: text = "Cannot create a file when that file already exists."; break;
    case ERROR_FILENAME_EXCED_RANGE: text = "The filename or extension is too long."; break;
    case ERROR_MORE_DATA: text = "More data is available."; break;
    case WAIT_TIMEOUT_ERROR: text = "The wait operation timed out."; break;
    case ERROR_DIRECTORY: text = "The directory name is invalid."; break;
    case ERROR_NOT_OWNER: text = "Attempt to release mutex not owned by caller."; break;
    case ERROR_CANCELLED: text = "The operation was canceled by the user."; break;
    case ERROR_TIMEOUT: text = "This operation returned because the timeout period expired."; break;
    default: break;
    }
    // The fallback ends in CR LF like the known texts, so callers can trim both alike.
    if (!text)
        return emptyWhenUnknown ? QString() : QStringLiteral("Unknown error %1.\r\n").arg(code);
    return QString::fromLatin1(text) + QStringLiteral("\r\n");
}

namespace {

// Matches the pattern from pi against the name from ni; both must be used up for a match. Literals
// advance in the loop, while '*' and an optional '?' try their alternatives by recursion.
bool MatchFrom(QStringView p, qsizetype pi, QStringView n, qsizetype ni)
{
    while (pi < p.size()) {
        QChar pc = p[pi];
        if (pc == u'*') {
            // A run of stars means the same as one, and skipping it here saves needless recursion
            // for patterns such as "a**b".
            while (pi < p.size() && p[pi] == u'*')
                ++pi;
            if (pi == p.size())
                return true;
            // Tries each length the star could cover, from nothing to the whole rest. The end
            // position k == n.size() is included because the remaining pattern may itself match
            // nothing, as a '?' can.
            for (qsizetype k = ni; k <= n.size(); ++k)
                if (MatchFrom(p, pi, n, k))
                    return true;
            return false;
        }
        if (pc == u'?') {
            // A '?' at the end of the name or before a dot may match nothing.
            if (ni == n.size() || n[ni] == u'.') {
                if (MatchFrom(p, pi + 1, n, ni))
                    return true;
                if (ni == n.size())
                    return false;
            }
            ++pi;
            ++ni;
            continue;
        }
        if (ni >= n.size())
            return false;
        // Case is folded one UTF-16 unit at a time, so a letter never matches a sequence of two,
        // such as "ß" and "ss".
        if (pc.toCaseFolded() != n[ni].toCaseFolded())
            return false;
        ++pi;
        ++ni;
    }
    return ni == n.size();
}

} // namespace

bool WildcardMatch(QStringView pattern, QStringView name)
{
    if (pattern == u"*.*" || pattern == u"*")
        return true;
    // The plain match goes first; the rules below apply only to names without a dot. "report.*"
    // fails on "report" here, then succeeds once its last two characters are cut off.
    if (MatchFrom(pattern, 0, name, 0))
        return true;
    // "name.*" also matches "name"; "*." matches names without an extension.
    if (pattern.endsWith(u".*") && !name.contains(u'.'))
        return MatchFrom(pattern.chopped(2), 0, name, 0);
    if (pattern.endsWith(u'.') && !name.contains(u'.'))
        return MatchFrom(pattern.chopped(1), 0, name, 0);
    return false;
}

// Found entries are appended to `out`, which keeps its earlier content and is left untouched when
// an error is returned.
DWORD FindFiles(const QString& pattern, std::vector<FindEntry>& out)
{
    QString p = pattern;
    p.replace(u'\\', u'/');
    qsizetype slash = p.lastIndexOf(u'/');
    QString folder = slash >= 0 ? p.left(slash) : QStringLiteral(".");
    QString spec = slash >= 0 ? p.mid(slash + 1) : p;
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    // A pattern that ends in a separator names nothing to look for, and the folder is not even
    // opened.
    if (spec.isEmpty())
        return ERROR_FILE_NOT_FOUND;

    QByteArray nfolder = QFile::encodeName(folder);
    DIR* dir = ::opendir(nfolder.constData());
    if (!dir) {
        // errno is saved before other calls can change it. Both codes below are answered here
        // because Win32ErrorFromErrno without a path would call ENOENT a missing file, whereas
        // here the folder is missing.
        int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return ERROR_PATH_NOT_FOUND;
        return Win32ErrorFromErrno(e);
    }
    std::vector<FindEntry> found;
    // The loop has no return, so closedir is reached once it ends; a return added inside would
    // have to close `dir` first.
    while (dirent* d = ::readdir(dir)) {
        QString name = QFile::decodeName(d->d_name);
        if (!WildcardMatch(spec, name))
            continue;
        FindEntry e;
        e.name = name;
        e.path = (folder == u"/" ? QString() : folder) + u'/' + name;
        struct stat st {};
        // stat follows links, so a link to a folder counts as a folder and a link to a file has
        // its target's size and time.
        if (::stat(QFile::encodeName(e.path).constData(), &st) == 0) {
            e.isDirectory = S_ISDIR(st.st_mode);
            e.size = static_cast<std::int64_t>(st.st_size);
            // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2000 + 345 = 2345.
            e.lastWriteMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        } else if (d->d_type == DT_DIR) {
            // Reached when stat fails, for example on a link whose target is gone. The entry is
            // still listed, with size and time left at 0.
            e.isDirectory = true;
        }
        found.push_back(std::move(e));
    }
    ::closedir(dir);
    if (found.empty())
        return ERROR_FILE_NOT_FOUND;
    // readdir promises no order, so the list is sorted by name regardless of case.
    std::sort(found.begin(), found.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return 0;
}

} // namespace vx

BOOL CFileFind::FindFile(const QString& pattern)
{
    // Closing first is necessary, because FindFiles appends and would otherwise leave the previous
    // search's entries in front.
    Close();
    QString p = pattern;
    p.replace(u'\\', u'/');
    qsizetype slash = p.lastIndexOf(u'/');
    m_root = slash >= 0 ? p.left(slash) : QStringLiteral(".");
    DWORD rc = vx::FindFiles(p, m_entries);
    SetLastError(rc == 0 ? ERROR_SUCCESS : rc);
    // No entry is current yet: FindNextFile must be called once before the getters return
    // anything.
    return rc == 0 && !m_entries.empty();
}

// With two entries, the first call makes entry 0 current and returns TRUE; the second makes entry
// 1 current but returns FALSE. A loop must therefore use the entry after each call and test the
// result afterwards, or it loses the last one. Further calls return FALSE and leave the current
// entry as it is.
BOOL CFileFind::FindNextFile()
{
    if (m_next >= m_entries.size())
        return FALSE;
    m_current = m_next++;
    if (m_next >= m_entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

void CFileFind::Close()
{
    m_entries.clear();
    m_next = 0;
    // The largest size_t value is below no list size, so the getters' range check fails and they
    // return empty values or 0.
    m_current = static_cast<std::size_t>(-1);
    m_root.clear();
}

QString CFileFind::GetFileName() const { return m_current < m_entries.size() ? m_entries[m_current].name : QString(); }
QString CFileFind::GetFilePath() const { return m_current < m_entries.size() ? m_entries[m_current].path : QString(); }
QString CFileFind::GetFileTitle() const
{
    QString n = GetFileName();
    qsizetype dot = n.lastIndexOf(u'.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar". A name whose only dot is its first
    // character, such as ".profile", stays whole.
    return dot > 0 ? n.left(dot) : n;
}
QString CFileFind::GetRoot() const { return m_root; }
std::int64_t CFileFind::GetLength() const { return m_current < m_entries.size() ? m_entries[m_current].size : 0; }
std::int64_t CFileFind::GetLastWriteTimeMs() const
{
    return m_current < m_entries.size() ? m_entries[m_current].lastWriteMs : 0;
}
BOOL CFileFind::IsDirectory() const { return m_current < m_entries.size() && m_entries[m_current].isDirectory; }
// Listings can contain "." and "..", so code that descends into subfolders has to skip them or it
// would go round without end.
BOOL CFileFind::IsDots() const
{
    QString n = GetFileName();
    return IsDirectory() && (n == u"." || n == u"..");
}
