/*
 * Starts, waits for and kills second processes for tests, and lets a process take on another OS
 * user's identity. A start call gives a handle and a process id; FinishHelper or KillHelper takes
 * both and closes the handle, so it must not be used afterwards. For users, MakeOsUser prepares
 * the folders as root; later a child switches with BecomeOsUser, or a program is started with the
 * list from OsUserEnvironment. These three share kUserPlaces, so the folders made are the ones the
 * user's variables name.
 */
#include "tests/support/HelperProcess.h"

#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vx::test {

HANDLE StartHelperAs(const QString& program, const QString& name, const QStringList& args, DWORD* processId)
{
    QStringList all;
    all << QStringLiteral("--vexa-helper=") + name;
    all << args;
    return vx::StartProcess(program, all, QString(), processId);
}

HANDLE StartHelper(const QString& name, const QStringList& args, DWORD* processId)
{
    return StartHelperAs(SelfPath(), name, args, processId);
}

int FinishHelper(HANDLE process, DWORD processId, DWORD timeoutMs)
{
    if (!process)
        return -1;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        // KillHelper also closes the handle, which is why this path returns without a CloseHandle
        // of its own.
        KillHelper(process, processId);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

int RunHelper(const QString& name, const QStringList& args, DWORD timeoutMs)
{
    DWORD pid = 0;
    HANDLE h = StartHelper(name, args, &pid);
    return FinishHelper(h, pid, timeoutMs);
}

void KillHelper(HANDLE process, DWORD processId)
{
    if (!process)
        return;
    ::kill(static_cast<pid_t>(processId), SIGKILL);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

// Existence is tested before the deadline, so a file already there succeeds even with a timeout of
// 0. Only existence counts: the writer may still be filling the file.
bool WaitForFile(const QString& path, DWORD timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool DropRootPrivileges()
{
    if (::geteuid() != 0)
        return true;
    const gid_t nobodyGroup = 65534;
    const uid_t nobody = 65534;
    // The groups go first: after setuid the process is no longer root and could not change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobody) != 0)
        return false;
    return ::geteuid() != 0;
}

namespace {

// The variables that lead a program to a user's own places.
struct UserPlace {
    const char* name;
    const char* below;   // below the user's folder
};
// Each path begins with a slash because it is appended directly to the user's folder: /s/user1001
// gives HOME=/s/user1001/home.
constexpr UserPlace kUserPlaces[] = {
    {"HOME", "/home"},
    {"XDG_DATA_HOME", "/home/.local/share"},
    {"XDG_CONFIG_HOME", "/home/.config"},
    {"XDG_CACHE_HOME", "/home/.cache"},
    {"XDG_DESKTOP_DIR", "/home/Desktop"},
    {"XDG_RUNTIME_DIR", "/runtime"},
    {"TMPDIR", "/tmp"},
};

} // namespace

QString OsUser::Text() const { return QStringLiteral("%1:%2:%3").arg(uid).arg(gid).arg(folder); }

OsUser OsUser::FromText(const QString& text)
{
    OsUser user;
    user.uid = text.section(u':', 0, 0).toUInt();
    user.gid = text.section(u':', 1, 1).toUInt();
    // Takes everything after the second colon, so a folder that itself contains colons survives:
    // "1001:1002:/a:b" gives "/a:b".
    user.folder = text.section(u':', 2);
    return user;
}

QString WhyOsUsersCannotBeTested()
{
    if (::geteuid() != 0)
        return QStringLiteral("switching to other OS users needs root (CI runs the tests as root); this run is uid %1")
            .arg(::geteuid());
    // The other users work in the sandbox (their folders, the shared root, the programs they run): every folder
    // above it must let them through.
    for (QString folder = QFileInfo(SandboxRoot()).absolutePath();; folder = QFileInfo(folder).path()) {
        // Passing through a folder needs its execute bit for others, not its read bit: mode 0711
        // passes, 0700 is reported. The sandbox root itself is not checked, as OpenSandboxToOthers
        // sets its mode.
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return QStringLiteral("other OS users cannot pass through %1 (mode %2), above the sandbox %3: set TMPDIR to "
                                  "a folder they may reach")
                .arg(folder).arg(st.st_mode & 07777, 4, 8, QChar(u'0')).arg(SandboxRoot());
        if (folder == u"/")
            break;
    }
    return QString();
}

OsUser MakeOsUser(unsigned uid, unsigned gid)
{
    OsUser user;
    user.uid = uid;
    user.gid = gid;
    user.folder = SandboxRoot() + QStringLiteral("/user%1").arg(uid);
    for (const UserPlace& place : kUserPlaces) {
        const QString path = user.folder + QString::fromLatin1(place.below);
        QDir().mkpath(path);
    }
    // Every folder of the user's, from its own folder down, is the user's.
    const QByteArray top = QFile::encodeName(user.folder);
    for (const UserPlace& place : kUserPlaces) {
        QString path = user.folder + QString::fromLatin1(place.below);
        // Climbs from the deepest folder to the user's own, since mkpath made the levels between
        // as root too: /home/.local/share changes share, .local, home and the user folder, then
        // the path is too short and the loop ends.
        while (path.size() >= user.folder.size()) {
            (void)::chown(QFile::encodeName(path).constData(), uid, gid);
            path = QFileInfo(path).path();
        }
    }
    ::chmod(top.constData(), 0755);
    ::chmod(QFile::encodeName(user.folder + QStringLiteral("/runtime")).constData(), 0700);
    ::chmod(QFile::encodeName(user.folder + QStringLiteral("/tmp")).constData(), 0700);
    OpenSandboxToOthers();
    return user;
}

bool BecomeOsUser(const OsUser& user, const QString& computer)
{
    const gid_t gid = user.gid;
    if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(user.uid) != 0 || ::geteuid() != user.uid)
        return false;
    ::umask(022);
    for (const UserPlace& place : kUserPlaces)
        ::setenv(place.name, QFile::encodeName(user.folder + QString::fromLatin1(place.below)).constData(), 1);
    ::setenv("VEXA_COMPUTER_NAME", computer.toUtf8().constData(), 1);
    vx::Places::ResetCaches();
    return true;
}

// The exit code 255 is reserved for a failed switch, so a job that returns 255 is also reported as
// -1. Only the low 8 bits of the job's result reach the parent: 256 would read as 0. The child
// leaves with _exit, which skips the exit handlers and buffered output copied from the parent.
int RunAsOsUser(const OsUser& user, const QString& computer, const std::function<int()>& job)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!BecomeOsUser(user, computer))
            ::_exit(255);
        ::_exit(job());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

QList<QByteArray> OsUserEnvironment(const OsUser& user, const QString& computer)
{
    QList<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray kv(*e);
        // Names are compared with their '=', so HOME does not match HOMEPAGE=x. Inherited entries
        // are dropped before the new ones are added, so that an old value cannot hide the user's
        // own.
        bool own = kv.startsWith("VEXA_COMPUTER_NAME=");
        for (const UserPlace& place : kUserPlaces)
            own = own || kv.startsWith(QByteArray(place.name) + '=');
        if (!own)
            env << kv;
    }
    for (const UserPlace& place : kUserPlaces)
        env << QByteArray(place.name) + '=' + QFile::encodeName(user.folder + QString::fromLatin1(place.below));
    env << "VEXA_COMPUTER_NAME=" + computer.toUtf8();
    return env;
}

void OpenSandboxToOthers()
{
    ::chmod(QFile::encodeName(SandboxRoot()).constData(), 0755);
}

// Mode 0555 on the folder keeps a helper from adding, renaming or deleting entries, which the
// file's own 0444 would not prevent. Root ignores both modes, so the helper has to drop root
// first.
void MakeReadOnlyForHelpers(const QString& file)
{
    ::chmod(QFile::encodeName(file).constData(), 0444);
    ::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0555);
    OpenSandboxToOthers();
}

} // namespace vx::test
