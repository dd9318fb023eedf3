#include "platform/SharedFolders.h"

#include "platform/Places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx {

namespace {

std::atomic<FileNoticeSink> g_sink{nullptr};

std::mutex g_rootsMutex;
QStringList g_roots;

// A folder tree deeper than this below a folder being removed is left as it is: nothing the program makes comes near.
constexpr int kMaxRemoveDepth = 128;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The path with repeated and trailing separators dropped (no other change: ".." stays, to be refused by the walk).
QString Collapsed(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out += c;
    }
    while (out.size() > 1 && out.endsWith(u'/'))
        out.chop(1);
    return out;
}

// The root a path is taken below: the one given, else the innermost registered one. `rest` receives the part below it
// (empty for the root itself). FALSE when the path lies below no root.
bool BelowRoot(const QString& path, const QString& givenRoot, QString& root, QString& rest)
{
    const QString p = Collapsed(path);
    const auto below = [&](const QString& r) {
        if (r.isEmpty())
            return false;
        if (p == r) {
            rest.clear();
            return true;
        }
        const QString prefix = r == u"/" ? r : r + u'/';
        if (!p.startsWith(prefix))
            return false;
        rest = p.mid(prefix.size());
        return true;
    };
    if (!givenRoot.isEmpty()) {
        root = Collapsed(givenRoot);
        return below(root);
    }
    root = SharedRootOf(p);
    return below(root);
}

// Whether `path` names an entry below a root (not the root itself, nor a place outside every root): only there is a
// link in a folder's place replaced.
bool StrictlyBelowRoot(const QString& path, const QString& givenRoot)
{
    QString root, rest;
    return BelowRoot(path, givenRoot, root, rest) && !rest.isEmpty();
}

void NoticeFolderReplaced(const QString& path)
{
    TellFileNotice(QStringLiteral("%1 was a link; it was replaced by a folder of the program's own, not followed").arg(path));
}

// Links of folders of the images that a write met, told once each: a scan that meets one at every pass tells it once.
std::mutex g_toldLinksMutex;
std::set<QString> g_toldLinks;
constexpr std::size_t kMaxToldLinks = 4096;

void NoticeLinkNotFollowed(const QString& path)
{
    {
        const std::lock_guard<std::mutex> lock(g_toldLinksMutex);
        if (g_toldLinks.size() >= kMaxToldLinks || !g_toldLinks.insert(path).second)
            return;
    }
    TellFileNotice(LinkNotFollowedText(path) + QStringLiteral(": nothing is written below it, and it stays as it is"));
}

// Whether a step below the root whose steps so far are `steps` is a folder of the program's own.
bool OwnSteps(const QStringList& steps)
{
    return std::any_of(steps.begin(), steps.end(), [](const QString& step) { return IsOwnFolderName(step); });
}

// The part of `path` above its first folder of the program's own (all of it when it holds none).
QString AboveOwnSteps(const QString& path)
{
    const QString p = Collapsed(path);
    QStringList steps = p.split(u'/');
    const auto first = std::find_if(steps.begin(), steps.end(), [](const QString& step) { return IsOwnFolderName(step); });
    steps.erase(first, steps.end());
    const QString above = steps.join(u'/');
    return above.isEmpty() && p.startsWith(u'/') ? QStringLiteral("/") : above;
}

// Whether the entry at `path` (strictly below a root) is a folder of the program's own, or lies inside one.
bool OwnBelowRoot(const QString& path, const QString& givenRoot)
{
    QString root, rest;
    return BelowRoot(path, givenRoot, root, rest) && !rest.isEmpty() && OwnSteps(rest.split(u'/', Qt::SkipEmptyParts));
}

// The folders held by this workstation (HeldFolder): the path each is reached at, and what it is.
struct HeldEntry {
    unsigned long long id;
    QString path;
    dev_t dev;
    ino_t ino;
};
std::mutex g_heldMutex;
std::vector<HeldEntry> g_held;
unsigned long long g_nextHeldId = 0;

// Whether the folder open as `fd`, reached at `path`, is the one held there (TRUE too when none is held there).
bool IsHeldFolderAt(const QString& path, int fd)
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    for (const HeldEntry& held : g_held) {
        if (held.path != path)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_dev != held.dev || st.st_ino != held.ino)
            return false;
    }
    return true;
}

// Opens the folder `name` in `dirFd` (the step `shownPath` below the shared root `base`), never through a link. A link
// there is replaced by a new folder (and told) with `replaceLinks`, else it fails with ELOOP; a missing one is made with
// `create`. A folder made here gets the root's access. -1 with `error` set otherwise.
int OpenStep(int dirFd, const QByteArray& name, bool create, bool replaceLinks, const QString& shownPath,
             const QString& base, int& error)
{
    bool made = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (made)
                ShareMadeEntry(fd, shownPath, base);
            return fd;
        }
        const int e = errno;
        if (e == ENOENT) {
            if (!create) {
                error = ENOENT;
                return -1;
            }
            if (::mkdirat(dirFd, name.constData(), 0777) == 0)
                made = true;
            else if (errno != EEXIST) {
                error = errno;
                return -1;
            }
            continue;
        }
        if (e != ELOOP && e != ENOTDIR) {
            error = e;
            return -1;
        }
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;   // gone meanwhile
            error = errno;
            return -1;
        }
        if (!S_ISLNK(st.st_mode)) {
            error = ENOTDIR;
            return -1;
        }
        if (!replaceLinks) {
            error = ELOOP;
            return -1;
        }
        // The link goes, what it names stays; a folder of our own takes the name.
        if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT) {
            error = errno;
            return -1;
        }
        if (::mkdirat(dirFd, name.constData(), 0777) == 0)
            made = true;
        else if (errno != EEXIST) {
            error = errno;
            return -1;
        }
        NoticeFolderReplaced(shownPath);
    }
    error = ELOOP;
    return -1;
}

// The access bits of what is made below a root whose own mode is `rootMode` (see SharedAccessFor).
mode_t AccessFromRoot(mode_t rootMode, bool folder)
{
    if (folder)
        return S_IRWXU | (rootMode & (S_IRWXG | S_IRWXO | S_ISGID));
    return S_IRUSR | S_IWUSR | (rootMode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH));
}

// Gives the folder `name` just made in `dirFd` (at `path`) the root's access.
void ShareMadeFolderAt(int dirFd, const QByteArray& name, const QString& path, const QString& root)
{
    if (!StrictlyBelowRoot(path, root))
        return;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ShareMadeEntry(fd, path, root);
    ::close(fd);
}

// The folder holding `path`'s last name, opened as WorkFolder does, and that name. FALSE (errno set) when either
// cannot be had.
bool OpenParent(const QString& path, const QString& root, WorkFolder::Mode mode, WorkFolder& parent, QByteArray& name)
{
    QString folder, last;
    if (!SplitLastName(path, folder, last) || last == u"." || last == u"..") {
        errno = EINVAL;
        return false;
    }
    parent = WorkFolder(folder, mode, root);
    if (!parent.IsOpen()) {
        errno = parent.Error();
        return false;
    }
    name = Native(last);
    return true;
}

// Removes the entry `name` of `dirFd` with everything in it, never through a link.
bool RemoveTreeAt(int dirFd, const QByteArray& name, int depth)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
    if (depth >= kMaxRemoveDepth)
        return false;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Replaced by a link or a file meanwhile: that goes itself.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
        return errno == ENOENT;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names.push_back(n);
    }
    bool ok = true;
    for (const QByteArray& n : names)
        ok = RemoveTreeAt(::dirfd(dir), n, depth + 1) && ok;
    ::closedir(dir);
    return (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

} // namespace

// ---- Notices --------------------------------------------------------------------------------------------------------

void SetFileNoticeSink(FileNoticeSink sink) { g_sink.store(sink); }

void TellFileNotice(const QString& text)
{
    if (const FileNoticeSink sink = g_sink.load())
        sink(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

QString FileKindText(mode_t mode, nlink_t links)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISREG(mode) && links > 1)
        return QStringLiteral("a second name of another file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

QString UserText(uid_t uid)
{
    // The account database may be long (a directory service): one look-up with a buffer of its own size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString ModeText(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString LinkNotFollowedText(const QString& path)
{
    return QStringLiteral("%1 is a link, which the program does not follow").arg(path);
}

QString SystemErrorText(int error)
{
    char buffer[256];
    // The GNU form: the text may be the buffer's or a static one.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

// ---- Shared roots ---------------------------------------------------------------------------------------------------

void AddSharedRoot(const QString& root)
{
    const QString r = Collapsed(root);
    if (r.isEmpty())
        return;
    // A root that holds the user's home folder (the file system's root, the home folder itself) would put the user's
    // own places (settings, data, links of the user's making) under the rules of a shared folder: such a root is
    // used as named, as before.
    const QString home = Collapsed(Places::HomeFolder());
    if (r == u"/" || home == r || home.startsWith(r + u'/'))
        return;
    const std::lock_guard<std::mutex> lock(g_rootsMutex);
    if (!g_roots.contains(r))
        g_roots << r;
}

void ClearSharedRoots()
{
    const std::lock_guard<std::mutex> lock(g_rootsMutex);
    g_roots.clear();
}

QString SharedRootOf(const QString& path)
{
    const QString p = Collapsed(path);
    const std::lock_guard<std::mutex> lock(g_rootsMutex);
    QString best;
    for (const QString& r : std::as_const(g_roots)) {
        if (r.size() <= best.size())
            continue;
        if (p == r || p.startsWith(r == u"/" ? r : r + u'/'))
            best = r;
    }
    return best;
}

// ---- Access of what is made below a shared root ---------------------------------------------------------------------

namespace {

// The status of the shared root that `path` lies strictly below (following a link at the root itself, the user's
// share); FALSE when there is none.
bool SharedRootStatus(const QString& path, const QString& root, struct stat& st)
{
    QString base, rest;
    return BelowRoot(path, root, base, rest) && !rest.isEmpty() && ::stat(Native(base).constData(), &st) == 0
           && S_ISDIR(st.st_mode);
}

} // namespace

bool SharedAccessFor(const QString& path, bool folder, mode_t& mode, const QString& root)
{
    struct stat st {};
    if (!SharedRootStatus(path, root, st))
        return false;
    mode = AccessFromRoot(st.st_mode, folder);
    return true;
}

void ShareMadeEntry(int fd, const QString& path, const QString& root)
{
    struct stat rootStatus {}, own {};
    if (fd < 0 || !SharedRootStatus(path, root, rootStatus) || ::fstat(fd, &own) != 0)
        return;
    // The group that shares a root which only its group may write, where this user belongs to it (a root without the
    // set-group bit leaves new entries in the user's own group). Refused to a user outside that group: nothing changes.
    if ((rootStatus.st_mode & S_IWGRP) && !(rootStatus.st_mode & S_IWOTH) && own.st_gid != rootStatus.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), rootStatus.st_gid);
    // Set after the group: a change of group may drop the set-group bit.
    (void)::fchmod(fd, AccessFromRoot(rootStatus.st_mode, S_ISDIR(own.st_mode)));
}

// ---- Folders --------------------------------------------------------------------------------------------------------

bool IsOwnFolderName(const QString& name)
{
    static const QString kOwn[] = {QStringLiteral("(ServerStatus)"), QStringLiteral("(Import)"),
                                   QStringLiteral("(Export)"), QStringLiteral("LoadStatus"), QStringLiteral("Output")};
    return std::find(std::begin(kOwn), std::end(kOwn), name) != std::end(kOwn)
           || (name.endsWith(QLatin1String("_WRITING")) && name.size() > 8);
}

WorkFolder::WorkFolder(const QString& path, Mode mode, const QString& root) : m_path(path), m_failedStep(path)
{
    const bool create = mode == Mode::Create;
    const bool createOwn = mode == Mode::CreateOwn;
    if (path.isEmpty()) {
        m_error = ENOENT;
        return;
    }
    QString base, rest;
    if (!BelowRoot(path, root, base, rest)) {
        // One of the user's own places: used as named.
        if (create || (createOwn && QFileInfo(AboveOwnSteps(path)).isDir()))
            QDir().mkpath(path);
        m_fd = ::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            m_error = errno;
        else if (!IsHeldFolderAt(Collapsed(path), m_fd)) {
            ::close(m_fd);
            m_fd = -1;
            m_error = ESTALE;
        }
        return;
    }
    int fd = ::open(Native(base).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create && QDir().mkpath(base))
        fd = ::open(Native(base).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        m_failedStep = base;
        return;
    }
    QString shown = base;
    QStringList steps;
    for (const QString& step : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u".")
            continue;
        shown += u'/' + step;
        steps << step;
        m_failedStep = shown;
        if (step == u"..") {
            ::close(fd);
            m_error = EINVAL;
            return;
        }
        // Only a folder of the program's own gives way to one: a link where a folder of the images stands is the
        // only way to them.
        const bool own = OwnSteps(steps);
        const bool replaceLinks = mode != Mode::Look && mode != Mode::Read && own;
        int error = 0;
        int next = OpenStep(fd, Native(step), create || (createOwn && own), replaceLinks, shown, base, error);
        if (next < 0 && error == ELOOP && mode == Mode::Read && !own) {
            // The images behind a link at a folder of theirs are reached through it, and nothing else.
            next = ::openat(fd, Native(step).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
            if (next < 0)
                error = errno == ENOENT ? ELOOP : errno;   // a link that leads nowhere is still told as a link
        }
        ::close(fd);
        if (next < 0) {
            m_error = error;
            if (error == ELOOP && mode != Mode::Look && mode != Mode::Read)
                NoticeLinkNotFollowed(shown);
            return;
        }
        fd = next;
        if (!IsHeldFolderAt(shown, fd)) {
            ::close(fd);
            m_error = ESTALE;
            return;
        }
    }
    m_failedStep.clear();
    m_fd = fd;
}

WorkFolder::~WorkFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_path(std::move(other.m_path))
{
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_path = std::move(other.m_path);
    }
    return *this;
}

HeldFolder::HeldFolder(const QString& path, int fd) : m_path(Collapsed(path))
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    m_id = ++g_nextHeldId;
    g_held.push_back({m_id, m_path, st.st_dev, st.st_ino});
}

HeldFolder::~HeldFolder() { Drop(); }

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)), m_path(std::move(other.m_path))
{
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other) {
        Drop();
        m_id = std::exchange(other.m_id, 0);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void HeldFolder::Drop()
{
    if (m_id == 0)
        return;
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [&](const HeldEntry& e) { return e.id == m_id; }),
                 g_held.end());
    m_id = 0;
}

bool HeldFolder::IsReached() const
{
    return IsHeld() && WorkFolder(m_path, WorkFolder::Mode::Look).IsOpen();
}

bool SplitLastName(const QString& path, QString& folder, QString& name)
{
    const QString p = Collapsed(path);
    const qsizetype slash = p.lastIndexOf(u'/');
    name = p.mid(slash + 1);
    if (name.isEmpty())
        return false;
    folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : p.left(slash);
    return true;
}

bool ListFolderItems(const WorkFolder& folder, std::vector<FolderItem>& items)
{
    items.clear();
    if (!folder.IsOpen())
        return false;
    // A descriptor of its own, so that the listing starts at the first entry whatever was listed before.
    const int fd = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray n(e->d_name);
        if (n == "." || n == "..")
            continue;
        struct stat st {};
        if (::fstatat(folder.Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;   // gone meanwhile
        items.push_back({QFile::decodeName(n), st.st_mode, st.st_nlink, st.st_size});
    }
    ::closedir(dir);
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    return true;
}

QString PathInOpenFolder(const WorkFolder& folder, const QString& name)
{
    // Open descriptors are named below /proc/self/fd on Linux with /proc mounted.
    static const bool named = ::access("/proc/self/fd", X_OK) == 0;
    if (!folder.IsOpen() || !named || name.isEmpty() || name.contains(u'/'))
        return QString();
    return QStringLiteral("/proc/self/fd/%1/").arg(folder.Fd()) + name;
}

bool MakeFolderPath(const QString& path, const QString& root)
{
    return WorkFolder(path, WorkFolder::Mode::Create, root).IsOpen();
}

bool MakeOwnFolderPath(const QString& path, const QString& root)
{
    return WorkFolder(path, WorkFolder::Mode::CreateOwn, root).IsOpen();
}

MadeFolder MakeFolder(const QString& path, const QString& root, mode_t mode)
{
    WorkFolder parent;
    QByteArray name;
    if (!OpenParent(path, root, WorkFolder::Mode::Existing, parent, name))
        return MadeFolder::Failed;
    return MakeFolderIn(parent, QFile::decodeName(name), root, mode);
}

MadeFolder MakeFolderIn(const WorkFolder& parent, const QString& folderName, const QString& root, mode_t mode)
{
    if (!parent.IsOpen() || folderName.isEmpty() || folderName.contains(u'/') || folderName == u"." || folderName == u"..") {
        errno = parent.IsOpen() ? EINVAL : EBADF;
        return MadeFolder::Failed;
    }
    const QByteArray name = Native(folderName);
    const QString above = Collapsed(parent.Path());
    const QString path = (above == u"/" ? above : above + u'/') + folderName;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::mkdirat(parent.Fd(), name.constData(), mode) == 0) {
            ShareMadeFolderAt(parent.Fd(), name, path, root);
            return MadeFolder::Created;
        }
        if (errno != EEXIST)
            return MadeFolder::Failed;
        struct stat st {};
        if (::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return MadeFolder::Failed;
        }
        if (S_ISDIR(st.st_mode))
            return MadeFolder::Existed;
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            return MadeFolder::Failed;
        }
        // The root itself and the user's own places may be links to folders: those are used as they are. A link where
        // a folder of the images stands (a patient's, a day's, a series') is their only way: it stays.
        if (!StrictlyBelowRoot(path, root)) {
            const int fd = ::openat(parent.Fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                errno = EEXIST;
                return MadeFolder::Failed;
            }
            ::close(fd);
            return MadeFolder::Existed;
        }
        if (!OwnBelowRoot(path, root)) {
            NoticeLinkNotFollowed(path);
            errno = ELOOP;
            return MadeFolder::Failed;
        }
        if (::unlinkat(parent.Fd(), name.constData(), 0) != 0 && errno != ENOENT)
            return MadeFolder::Failed;
        if (::mkdirat(parent.Fd(), name.constData(), mode) == 0) {
            ShareMadeFolderAt(parent.Fd(), name, path, root);
            NoticeFolderReplaced(path);
            return MadeFolder::Created;
        }
    }
    return MadeFolder::Failed;
}

bool RemoveFile(const QString& path, const QString& root)
{
    WorkFolder parent;
    QByteArray name;
    if (!OpenParent(path, root, WorkFolder::Mode::Existing, parent, name))
        return false;
    return ::unlinkat(parent.Fd(), name.constData(), 0) == 0;
}

bool RemoveEmptyFolder(const QString& path, const QString& root)
{
    WorkFolder parent;
    QByteArray name;
    if (!OpenParent(path, root, WorkFolder::Mode::Existing, parent, name))
        return false;
    if (::unlinkat(parent.Fd(), name.constData(), AT_REMOVEDIR) == 0)
        return true;
    if (errno != ENOTDIR)
        return false;
    struct stat st {};
    if (::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)
        || !StrictlyBelowRoot(path, root)) {
        errno = ENOTDIR;
        return false;
    }
    // A link where a folder of the images stands is their only way: it stays.
    if (!OwnBelowRoot(path, root)) {
        errno = ELOOP;
        return false;
    }
    if (::unlinkat(parent.Fd(), name.constData(), 0) != 0)
        return false;
    TellFileNotice(QStringLiteral("%1 was a link; the link was removed, not followed").arg(path));
    return true;
}

bool RemoveFolderTree(const QString& path, const QString& root)
{
    WorkFolder parent;
    QByteArray name;
    if (!OpenParent(path, root, WorkFolder::Mode::Existing, parent, name))
        return errno == ENOENT;
    struct stat st {};
    if (::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        TellFileNotice(QStringLiteral("%1 was a link; the link was removed, not followed").arg(path));
    return RemoveTreeAt(parent.Fd(), name, 0);
}

bool RemoveFolderFiles(const QString& folder, const std::function<bool(const QString&)>& keep, const QString& root)
{
    const WorkFolder dir(folder, WorkFolder::Mode::Existing, root);
    if (!dir.IsOpen())
        return dir.Error() == ENOENT;
    std::vector<FolderItem> items;
    if (!ListFolderItems(dir, items))
        return false;
    bool ok = true;
    for (const FolderItem& item : items) {
        if (S_ISDIR(item.mode) || (keep && keep(item.name)))
            continue;
        ok = (::unlinkat(dir.Fd(), Native(item.name).constData(), 0) == 0 || errno == ENOENT) && ok;
    }
    return ok;
}

int RemoveStaleFiles(const QString& folder, const std::function<bool(const QString&)>& matches, long long minAgeSeconds,
                     UnknownHolder unknown, const std::function<void(const QString&)>& removed, const QString& root)
{
    const WorkFolder dir(folder, WorkFolder::Mode::Existing, root);
    std::vector<FolderItem> items;
    if (!ListFolderItems(dir, items))
        return 0;
    const time_t now = ::time(nullptr);
    int count = 0;
    for (const FolderItem& item : items) {
        if (S_ISDIR(item.mode) || !matches(item.name))
            continue;
        const QByteArray name = Native(item.name);
        struct stat st {};
        // A time ahead of this computer's clock is no age.
        if (::fstatat(dir.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)
            || now - st.st_mtime < minAgeSeconds)
            continue;
        int fd = -1;
        bool stale = !S_ISREG(st.st_mode);
        if (!stale) {
            // A shared lock is refused while the writer holds its exclusive one; held here, it keeps a writer that
            // would begin now from the file until it is gone.
            fd = ::openat(dir.Fd(), name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
                stale = true;
            else if (fd >= 0 && errno == EWOULDBLOCK)
                stale = false;
            else
                stale = unknown == UnknownHolder::Remove;
            // Only the file looked at goes: the name must still lead to it.
            struct stat held = st, again {};
            if (stale
                && ((fd >= 0 && ::fstat(fd, &held) != 0)
                    || ::fstatat(dir.Fd(), name.constData(), &again, AT_SYMLINK_NOFOLLOW) != 0
                    || again.st_dev != held.st_dev || again.st_ino != held.st_ino))
                stale = false;
        }
        if (stale && ::unlinkat(dir.Fd(), name.constData(), 0) == 0) {
            ++count;
            if (removed)
                removed(folder + u'/' + item.name);
        }
        if (fd >= 0)
            ::close(fd);
    }
    return count;
}

namespace {

// Renames between two open folders, never over an existing entry.
bool RenameWithoutReplacing(int fromFd, const QByteArray& fromName, int toFd, const QByteArray& toName)
{
    if (::renameat2(fromFd, fromName.constData(), toFd, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: the target is looked for first.
    struct stat st {};
    if (::fstatat(toFd, toName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::renameat(fromFd, fromName.constData(), toFd, toName.constData()) == 0;
}

} // namespace

bool RenameEntry(const QString& from, const QString& to, bool replace, const QString& root)
{
    WorkFolder fromParent, toParent;
    QByteArray fromName, toName;
    if (!OpenParent(from, root, WorkFolder::Mode::Existing, fromParent, fromName)
        || !OpenParent(to, root, WorkFolder::Mode::Existing, toParent, toName))
        return false;
    if (replace)
        return ::renameat(fromParent.Fd(), fromName.constData(), toParent.Fd(), toName.constData()) == 0;
    return RenameWithoutReplacing(fromParent.Fd(), fromName, toParent.Fd(), toName);
}

bool RenameEntryIn(const WorkFolder& folder, const QString& from, const QString& to)
{
    if (!folder.IsOpen() || from.contains(u'/') || to.contains(u'/')) {
        errno = EINVAL;
        return false;
    }
    return RenameWithoutReplacing(folder.Fd(), Native(from), folder.Fd(), Native(to));
}

bool RemoveFolderTreeIn(const WorkFolder& folder, const QString& name)
{
    if (!folder.IsOpen() || name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..") {
        errno = EINVAL;
        return false;
    }
    return RemoveTreeAt(folder.Fd(), Native(name), 0);
}

int OpenFileIn(const QString& path, int flags, mode_t mode, const QString& root)
{
    WorkFolder parent;
    QByteArray name;
    if (!OpenParent(path, root, WorkFolder::Mode::Existing, parent, name))
        return -1;
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (!(flags & O_CREAT))
        return ::openat(parent.Fd(), name.constData(), flags);
    // A file made here is told apart from one that was there: only what this call makes gets the root's access.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::openat(parent.Fd(), name.constData(), flags | O_EXCL, mode);
        if (fd >= 0) {
            ShareMadeEntry(fd, path, root);
            return fd;
        }
        if (errno != EEXIST || (flags & O_EXCL))
            return -1;
        const int existing = ::openat(parent.Fd(), name.constData(), flags & ~O_CREAT);
        if (existing >= 0 || errno != ENOENT)
            return existing;
    }
    errno = EBUSY;
    return -1;
}

int OpenOwnFile(const QString& path, const std::function<bool(int)>& inUse, const QString& root, bool* replaced)
{
    if (replaced)
        *replaced = false;
    WorkFolder parent;
    QByteArray name;
    if (!OpenParent(path, root, WorkFolder::Mode::Existing, parent, name))
        return -1;
    return OpenOwnFileIn(parent, QFile::decodeName(name), inUse, root, replaced);
}

int OpenOwnFileIn(const WorkFolder& parent, const QString& last, const std::function<bool(int)>& inUse,
                  const QString& root, bool* replaced)
{
    if (replaced)
        *replaced = false;
    if (!parent.IsOpen() || last.isEmpty() || last.contains(u'/') || last == u"." || last == u"..") {
        errno = EINVAL;
        return -1;
    }
    const QByteArray name = Native(last);
    const QString path = Collapsed(parent.Path()) + u'/' + last;
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const auto make = [&] {
        const int fd = ::openat(parent.Fd(), name.constData(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            ShareMadeEntry(fd, path, root);
        return fd;
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = make();
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
        fd = ::openat(parent.Fd(), name.constData(), kFlags);
        struct stat st {};
        // Another user's file that this user may not write (made without the access the program gives now).
        bool othersFile = false;
        if (fd >= 0) {
            if (::fstat(fd, &st) != 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            if (S_ISREG(st.st_mode) && st.st_nlink == 1)
                return fd;
            // Something of another's under our name: what uses it keeps it, else it goes.
            if (inUse && inUse(fd)) {
                ::close(fd);
                errno = EBUSY;
                return -1;
            }
            ::close(fd);
        } else {
            const int error = errno;
            if (::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                errno = error;
                return -1;
            }
            // A folder is nobody's file and is not removed; what else could not be opened (a link, a socket) goes.
            if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && error != EACCES && error != EPERM)) {
                errno = error;
                return -1;
            }
            if (S_ISREG(st.st_mode)) {
                // Looked at read-only: what a live holder locks stays; a file this user may not even read is left
                // as it is (nobody can tell whether it is in use).
                const int readOnly = ::openat(parent.Fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (readOnly < 0) {
                    if (errno == ENOENT || errno == ELOOP)
                        continue;
                    errno = error;
                    return -1;
                }
                struct stat seen {};
                const bool same = ::fstat(readOnly, &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino;
                const bool used = same && inUse && inUse(readOnly);
                ::close(readOnly);
                if (!same)
                    continue;   // replaced meanwhile: looked at again
                if (used) {
                    errno = EBUSY;
                    return -1;
                }
                othersFile = true;
            }
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (::unlinkat(parent.Fd(), name.constData(), 0) != 0 && errno != ENOENT)
            return -1;
        fd = make();
        if (fd < 0) {
            if (errno == EEXIST)
                continue;   // made by another meanwhile: looked at again
            return -1;
        }
        if (replaced)
            *replaced = true;
        if (othersFile)
            TellFileNotice(QStringLiteral("%1 was a file of another user (%2, mode %3) that this user may not write, and "
                                          "nothing held it; it was replaced by a file of this user's")
                               .arg(path, UserText(st.st_uid), ModeText(st.st_mode)));
        else
            TellFileNotice(QStringLiteral("%1 was %2; it was replaced by the program's file, not followed")
                               .arg(path, FileKindText(st.st_mode, st.st_nlink)));
        return fd;
    }
    errno = EBUSY;
    return -1;
}

} // namespace vx
