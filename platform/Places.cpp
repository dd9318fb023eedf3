/*
 * Works out where the program keeps its data and what the machine, the user and the running
 * executable are called, mostly from environment variables with fixed fallbacks. The folder
 * functions read the environment on every call; only the temporary folder is remembered, under one
 * mutex together with the list of folders to remove at exit. Each such folder carries a lock file
 * whose lock lasts as long as its process, and a later run uses that lock to tell abandoned
 * folders from those in use. The path functions at the end translate between Windows and native
 * spellings.
 */
#include "platform/Places.h"

#include "platform/SharedFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::Places {
namespace {

QString Env(const char* name)
{
    // A variable set to an empty text counts as unset, so EnvOr falls back in both cases.
    const char* v = std::getenv(name);
    return v && *v ? QString::fromLocal8Bit(v) : QString();
}

QString EnvOr(const char* name, const QString& fallback)
{
    QString v = Env(name);
    return v.isEmpty() ? fallback : v;
}

// Guards the two strings below and the list from TempFoldersToRemove. The folder is valid only for
// the base it was made under, so the two strings are set and cleared together.
std::mutex g_tempMutex;
QString g_tempFolder;
QString g_tempBase;

// The private folders this process made with mkdtemp, removed with what they hold (links removed, never followed)
// when the process ends normally; a child forked from it leaves them to the process that made them. Each holds the
// owner's lock file, locked (and kept open) for as long as the process runs.
struct MadeTempFolders {
    // Compared with getpid() to notice a fork: the child inherits the list, but not the right to
    // remove what is in it.
    pid_t owner = ::getpid();
    bool registered = false;
    std::vector<std::string> paths;
    std::vector<int> locks;
};

// Makes the owner's lock file in the folder just made (open as `dirFd`) and locks it; the descriptor stays open
// (without it, -1: the folder is then left to the process's own clean-up only).
int LockAsOwner(int dirFd)
{
    // O_CLOEXEC matters because the lock belongs to the open file: a started program that
    // inherited the descriptor would keep the lock after this process ended, and the folder would
    // look in use.
    const int fd = ::openat(dirFd, kTempFolderOwnerLock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A lock file left behind without its lock would mark the folder as abandoned while this
    // process still uses it, so the file is taken away again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlinkat(dirFd, kTempFolderOwnerLock, 0);
        return -1;
    }
    return fd;
}

MadeTempFolders& TempFoldersToRemove()
{
    static auto* made = new MadeTempFolders;   // outlives every static destructor
    return *made;
}

void RemoveMadeTempFolders()
{
    std::lock_guard<std::mutex> lock(g_tempMutex);
    MadeTempFolders& made = TempFoldersToRemove();
    if (made.owner != ::getpid())
        return;
    for (const std::string& path : made.paths) {
        // Errors are dropped: at exit nobody is left to tell, and one folder that cannot be
        // removed does not stop the others.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    made.paths.clear();
}

void MakePrivateFolder(const QString& path)
{
    // The mode is set explicitly because what mkpath gives depends on the umask. Only the last
    // folder of the path gets it.
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

} // namespace

QString HomeFolder()
{
    QString h = Env("HOME");
    if (!h.isEmpty())
        return h;
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_dir);
    return QStringLiteral("/");
}

QString AppDataFolder() { return EnvOr("XDG_DATA_HOME", HomeFolder() + QStringLiteral("/.local/share")); }

QString ReportsFolder() { return AppDataFolder() + QStringLiteral("/Corvane/Reports"); }
QString ConfigFolder() { return EnvOr("XDG_CONFIG_HOME", HomeFolder() + QStringLiteral("/.config")); }
QString CacheFolder() { return EnvOr("XDG_CACHE_HOME", HomeFolder() + QStringLiteral("/.cache")); }
QString ProgramFilesFolder() { return EnvOr("VEXA_PROGRAM_FILES", HomeFolder() + QStringLiteral("/.local/opt")); }
QString DesktopFolder() { return EnvOr("XDG_DESKTOP_DIR", HomeFolder() + QStringLiteral("/Desktop")); }
QString UserRegistryFile()
{
    return UserRegistryFileOf([](const char* name) { return Env(name); }, static_cast<unsigned>(getuid()));
}

QString UserRegistryFileOf(const std::function<QString(const char*)>& env, unsigned uid)
{
    // Follows the same order as ConfigFolder and HomeFolder, but with the environment and user id
    // passed in, so that it also answers for another process. A change to the order there has to
    // be made here too, or the two would name different files.
    QString config = env("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        QString home = env("HOME");
        if (home.isEmpty()) {
            const passwd* pw = getpwuid(static_cast<uid_t>(uid));
            home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QStringLiteral("/");
        }
        config = home + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/Corvane/registry.ini");
}
QString MachineRegistryFile()
{
    return EnvOr("VEXA_MACHINE_REGISTRY", QStringLiteral("/etc/xdg/Corvane/registry.ini"));
}

QString TempFolder()
{
    std::lock_guard<std::mutex> lock(g_tempMutex);
    QString base = EnvOr("TMPDIR", QStringLiteral("/tmp"));
    // The remembered folder is used again only while TMPDIR is unchanged and the folder still
    // exists; otherwise a new one is made and the older one stays on the list for removal.
    if (!g_tempFolder.isEmpty() && base == g_tempBase && QFileInfo(g_tempFolder).isDir())
        return g_tempFolder;
    // mkdtemp writes its six characters over the X's in this buffer and makes the folder with mode
    // 0700. RemoveTempFoldersOfEndedProcesses recognises folders by this same name form, so both
    // must change together.
    QByteArray templ = QFile::encodeName(base + QStringLiteral("/vexa-") + UserName() + QStringLiteral("-XXXXXX"));
    if (char* made = ::mkdtemp(templ.data())) {
        g_tempFolder = QFile::decodeName(made);
        MadeTempFolders& folders = TempFoldersToRemove();
        if (folders.owner != ::getpid()) {   // a forked child: the folders listed are its parent's
            folders.owner = ::getpid();
            folders.paths.clear();
            folders.locks.clear();   // the parent's descriptors, left open: the parent's locks are shared
        }
        const int dirFd = ::open(made, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd >= 0) {
            const int lock = LockAsOwner(dirFd);
            if (lock >= 0)
                folders.locks.push_back(lock);
            ::close(dirFd);
        }
        // One registration is enough for the whole list. A forked child inherits the registration,
        // so the flag rightly stays set when the list is reset for it.
        if (!folders.registered) {
            folders.registered = true;
            std::atexit(RemoveMadeTempFolders);
        }
        folders.paths.emplace_back(made);
    } else {
        // No writable TMPDIR: fall back to a private folder in the cache folder.
        g_tempFolder = CacheFolder() + QStringLiteral("/vexa/tmp");
        // This path is the same for each process of the user and is not put on the list, so it is
        // not removed at exit.
        MakePrivateFolder(g_tempFolder);
    }
    g_tempBase = base;
    return g_tempFolder;
}

QStringList RemoveTempFoldersOfEndedProcesses(const QString& keep)
{
    QStringList removed;
    const QString base = EnvOr("TMPDIR", QStringLiteral("/tmp"));
    const QByteArray prefix = QFile::encodeName(QStringLiteral("vexa-") + UserName() + u'-');
    const QString kept = QDir::cleanPath(keep);
    DIR* dir = ::opendir(QFile::encodeName(base).constData());
    if (!dir)
        return removed;
    // The names are gathered first, because removing entries while readdir runs over the same
    // folder leaves open which ones it still returns.
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        // mkdtemp's six characters after the prefix.
        if (name.startsWith(prefix) && name.size() == prefix.size() + 6)
            names.push_back(name);
    }
    for (const QByteArray& name : names) {
        const QString path = base + u'/' + QFile::decodeName(name);
        // The added '/' stops a folder name from matching a longer one that begins alike. The
        // comparison is by text and resolves no links, so `keep` has to be spelled through the
        // same base.
        if (!kept.isEmpty() && kept.startsWith(QDir::cleanPath(path) + u'/'))
            continue;
        const int folder = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat st {};
        bool ended = false;
        // Checked on the open descriptor rather than by path. The mask 077 covers all rights of
        // group and others: mode 0700 leaves 0 and passes, 0755 leaves 055 and is skipped.
        if (::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
            const int lock = ::openat(folder, kTempFolderOwnerLock, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat ls {};
            if (lock >= 0) {
                // Taken only where its owner no longer holds it (this process's own folders are held by their own
                // open files, which conflict with this one). Kept while the folder goes.
                ended = ::fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode) && ls.st_uid == ::getuid()
                        && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
                if (ended && vx::RemoveFolderTree(path))
                    removed << path;
                ::close(lock);
            }
        }
        ::close(folder);
    }
    ::closedir(dir);
    return removed;
}

QString RuntimeFolder()
{
    QString rt = Env("XDG_RUNTIME_DIR");
    QString folder = rt.isEmpty() ? CacheFolder() + QStringLiteral("/vexa/run") : rt + QStringLiteral("/vexa");
    // An existing folder is used as it is; its mode is not changed.
    if (!QFileInfo(folder).isDir())
        MakePrivateFolder(folder);
    return folder;
}

QString FullComputerName()
{
    QString over = Env("VEXA_COMPUTER_NAME");
    QString name;
    if (!over.isEmpty()) {
        name = over;
    } else {
        // One byte less than the buffer is offered to gethostname, so a name that is cut off still
        // ends in a zero.
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) == 0)
            name = QString::fromLocal8Bit(buf);
        if (name.isEmpty())
            name = QStringLiteral("LOCALHOST");
    }
    qsizetype dot = name.indexOf(u'.');
    // "host.lan" becomes "host"; a name that starts with a dot is left whole. The override is cut
    // in the same way.
    if (dot > 0)
        name = name.left(dot);
    return name;
}

QString ComputerName()
{
    // Upper-casing comes before the cut because it can lengthen a text ("ß" becomes "SS"). The
    // replacement below keeps the length, so "büro-pc" gives "B_RO-PC".
    QString name = FullComputerName().toUpper().left(15);
    for (QChar& c : name) {
        char16_t u = c.unicode();
        bool ok = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            c = u'_';
    }
    return name;
}

QString UserName()
{
    QString u = Env("USER");
    if (!u.isEmpty())
        return u;
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("user");
}

QString ExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ExecutableFolder()
{
    return QFileInfo(ExecutablePath()).absolutePath();
}

QString ExecutableBaseName()
{
    return QFileInfo(ExecutablePath()).completeBaseName();
}

QString MapWindowsPath(const QString& windowsPath)
{
    QString p = windowsPath;
    // Any drive letter counts, not only C, and all of them land below the home folder: "D:\a\b"
    // becomes "a/b" there.
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) {
        QString rest = p.mid(2);
        while (rest.startsWith(u'\\') || rest.startsWith(u'/'))
            rest.remove(0, 1);
        rest = ToNativeSeparators(rest);
        QString lower = rest.toLower();
        // The whole rest is compared, without regard to case, so a trace log named inside a
        // subfolder goes below the home folder like any other path. The spelling given is kept in
        // the result.
        if (lower == QStringLiteral("lumoradebugtrace.txt") || lower == QStringLiteral("msicom3.log"))
            return AppDataFolder() + QStringLiteral("/Corvane/") + rest;
        if (rest.isEmpty())
            return HomeFolder();
        return HomeFolder() + u'/' + rest;
    }
    return ToNativeSeparators(p);
}

QString ToNativeSeparators(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

QString ToStoredSeparators(const QString& path)
{
    QString p = path;
    p.replace(u'/', u'\\');
    return p;
}

void ResetCaches()
{
    // Only the memory of the folder is dropped. The folder itself stays on disk and on the list
    // for removal at exit, and the next TempFolder call makes a new one.
    std::lock_guard<std::mutex> lock(g_tempMutex);
    g_tempFolder.clear();
    g_tempBase.clear();
}

} // namespace vx::Places
