/*
 * Starts child processes and answers questions about running ones through Windows-style calls
 * built on posix_spawn, waitpid and /proc. StartProcess wraps each child in a ProcessObject behind
 * a handle; waits and exit-code queries go through its Poll, which collects the child's end once
 * and keeps the result. The queries for names, owners and start times read /proc afresh, so a
 * process may end between two of them. ProcessIdentity and MayProcessRun belong together: one
 * writes a text naming this process, the other later judges from it whether that process may still
 * run.
 */
#include "platform/Process.h"

#include "platform/Files.h"
#include "platform/KernelObject.h"
#include "platform/Places.h"
#include "platform/Sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using vx::detail::Deadline;

// A child process. Waiting polls waitpid; the first waiter that sees the end keeps the exit code for the others.
class ProcessObject : public vx::detail::KernelObject {
public:
    // The id must belong to a child of this process that nothing else waits for, as waitpid
    // answers only for children and gives an end only once.
    explicit ProcessObject(pid_t pid) : m_pid(pid) {}

    ~ProcessObject() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_reaped) {
            // Nobody waits any more: reap it when it ends so that it does not stay a zombie.
            pid_t pid = m_pid;
            // The id is copied because this object is gone before the thread ends. The thread
            // blocks in waitpid, so dropping the last reference neither waits for the child nor
            // stops it.
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }

    DWORD Wait(DWORD milliseconds) override
    {
        auto deadline = Deadline(milliseconds);
        // The pause doubles from 1 ms to a ceiling of 10 ms (1, 2, 4, 8, 10, 10), so a short child
        // is noticed quickly and a long one costs little. The first Poll comes before the deadline
        // check, so a wait of 0 still sees a child that has ended. Without a deadline the loop
        // runs until the child ends.
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (Poll())
                return WAIT_OBJECT_0;
            auto now = std::chrono::steady_clock::now();
            if (deadline && now >= *deadline)
                return WAIT_TIMEOUT;
            auto step = std::chrono::steady_clock::duration(pause);
            // The last sleep is cut to the time left, so that the wait does not overrun its
            // deadline by a full pause.
            if (deadline)
                step = std::min(step, *deadline - now);
            std::this_thread::sleep_for(step);
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        }
    }

    DWORD ExitCode()
    {
        // Polls first, so the answer is current even when nobody has called Wait.
        Poll();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reaped ? m_exitCode : STILL_ACTIVE;
    }

private:
    bool Poll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once the child is reaped the system may give its id to another process, so waitpid must
        // not be called for it again.
        if (m_reaped)
            return true;
        int status = 0;
        // WNOHANG returns 0 while the child runs. That, or an error other than ECHILD, changes
        // nothing, and the next Poll asks again.
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            // A child ended by a signal gets 128 plus the signal's number, as shells report it:
            // SIGKILL (9) gives 137.
            if (WIFEXITED(status))
                m_exitCode = static_cast<DWORD>(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                m_exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
            else
                m_exitCode = 0;
        } else if (r < 0 && errno == ECHILD) {
            m_reaped = true;  // reaped elsewhere: the code is unknown
            m_exitCode = 0;
        }
        return m_reaped;
    }

    // Guards the two result fields and the waitpid call together, so that two waiters cannot both
    // try to reap. It is not held during the pauses in Wait.
    std::mutex m_mutex;
    pid_t m_pid;
    bool m_reaped = false;
    DWORD m_exitCode = STILL_ACTIVE;
};

QString ExecutableNameOf(const QString& target)
{
    QString path = target;
    const QString deleted = QStringLiteral(" (deleted)");  // the file was replaced or removed since it started
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return QFileInfo(path).fileName();
}

} // namespace

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode)
{
    auto p = vx::detail::FindHandleAs<ProcessObject>(process);
    // A child that still runs is no error: the call succeeds and hands out STILL_ACTIVE.
    if (!p || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = p->ExitCode();
    return TRUE;
}

BOOL GetComputerName(QString& name)
{
    name = vx::Places::ComputerName();
    return TRUE;
}

BOOL EnumProcesses(DWORD* processIds, DWORD cb, DWORD* bytesReturned)
{
    if (!processIds || !bytesReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DIR* dir = ::opendir("/proc");
    if (!dir) {
        vx::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    std::vector<DWORD> ids;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        unsigned long id = std::strtoul(e->d_name, &end, 10);
        // Only names made entirely of digits are processes: "1234" passes, "self" does not.
        if (end != e->d_name && *end == '\0')
            ids.push_back(static_cast<DWORD>(id));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    // Ids beyond the buffer are left out without an error, the highest ones as the list is sorted.
    // With cb = 10 there is room for 2 ids and 8 bytes are reported. A buffer that comes back full
    // may therefore not hold them all.
    std::size_t room = cb / sizeof(DWORD);
    std::size_t n = std::min(room, ids.size());
    std::copy_n(ids.begin(), n, processIds);
    *bytesReturned = static_cast<DWORD>(n * sizeof(DWORD));
    return TRUE;
}

namespace vx {

HANDLE StartProcess(const QString& program, const QStringList& arguments, const QString& workingFolder,
                    DWORD* processId)
{
    if (program.isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Checked before the spawn so that the caller can tell a missing folder from a path that names
    // something other than a folder.
    if (!workingFolder.isEmpty() && !QFileInfo(workingFolder).isDir()) {
        SetLastError(QFileInfo::exists(workingFolder) ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // A bare name is looked up along PATH by posix_spawnp; a name with a slash is taken as a path.
    bool search = !program.contains(u'/');
    // A relative path means the caller's current folder, not the child's working folder.
    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(search ? program : QFileInfo(program).absoluteFilePath()));
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    // These pointers lead into the buffers of `args`, which must stay alive and unchanged until
    // the spawn has returned.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    QByteArray folder = QFile::encodeName(workingFolder);
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // The child keeps only standard input, output and error. Any other open file, with the locks
    // that hang on it, stays out of its hands.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = 0;
    int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                    : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn calls return the error number instead of setting errno, so `rc` is what gets
    // translated.
    if (rc != 0) {
        vx::SetLastErrorFromErrno(rc, search ? QString() : program);
        return nullptr;
    }
    if (processId)
        *processId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return vx::detail::InsertHandle(std::make_shared<ProcessObject>(pid));
}

BOOL GetProcessExecutableName(DWORD processId, QString& name)
{
    QByteArray link = QByteArrayLiteral("/proc/") + QByteArray::number(processId) + QByteArrayLiteral("/exe");
    QByteArray target(4096, '\0');
    ssize_t n = ::readlink(link.constData(), target.data(), static_cast<size_t>(target.size()));
    // readlink neither ends the text with a zero nor reports a cut, so a result that fills all
    // 4096 bytes may be incomplete and is refused.
    if (n <= 0 || n >= target.size()) {
        SetLastError(n < 0 ? vx::Win32ErrorFromErrno(errno) : ERROR_INVALID_DATA);
        return FALSE;
    }
    target.truncate(n);
    name = ExecutableNameOf(QFile::decodeName(target));
    return !name.isEmpty();
}

BOOL GetProcessOwnership(DWORD processId, ProcessOwnership& out)
{
    const QString folder = QStringLiteral("/proc/") + QString::number(processId);
    QFile status(folder + QStringLiteral("/status"));
    // Only the user id is required. The login session and the registry file stay empty when their
    // sources cannot be read, and the call still succeeds.
    if (!status.open(QIODevice::ReadOnly)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool found = false;
    // "Uid:" then the real, effective, saved and file-system ids.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            // The line separates its ids with tabs, which simplified() turns into single blanks.
            // The first one, the real user id, is taken.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            out.uid = ids.isEmpty() ? 0u : ids.front().toUInt(&found);
            break;
        }
    }
    if (!found) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    QFile session(folder + QStringLiteral("/sessionid"));
    out.loginSession.clear();
    if (session.open(QIODevice::ReadOnly)) {
        const QByteArray id = session.readAll().trimmed();
        // 4294967295: the process belongs to no login session the system records.
        if (id != "4294967295")
            out.loginSession = QString::fromLatin1(id);
    }
    out.userRegistryFile.clear();
    QFile environment(folder + QStringLiteral("/environ"));
    if (processId == static_cast<DWORD>(::getpid())) {
        // This process reads its settings through its environment as it is now, which may differ from the one it
        // was started with.
        out.userRegistryFile = QDir::cleanPath(vx::Places::UserRegistryFile());
    } else if (environment.open(QIODevice::ReadOnly)) {
        // Entries are "NAME=value" texts separated by zero bytes. Only the first '=' splits, so a
        // value may contain more of them, and the empty piece after the last zero byte is skipped.
        QHash<QByteArray, QString> variables;
        for (const QByteArray& entry : environment.readAll().split('\0')) {
            const qsizetype eq = entry.indexOf('=');
            if (eq > 0)
                variables.insert(entry.left(eq), QString::fromLocal8Bit(entry.mid(eq + 1)));
        }
        out.userRegistryFile = QDir::cleanPath(vx::Places::UserRegistryFileOf(
            [&](const char* name) { return variables.value(QByteArray(name)); }, out.uid));
    }
    return TRUE;
}

namespace {

// A process's start in clock ticks since boot (field 22 of /proc/<id>/stat, counted after the command's closing
// parenthesis, which the command itself may contain); empty when it cannot be read.
QByteArray ProcessStartTicks(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    // The state, field 3, is index 0 of this list, so field 22 is index 19 and at least 20 entries
    // are needed.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // After the command: state (field 3) ... starttime (field 22).
    return fields.size() > 19 ? fields[19] : QByteArray();
}

QByteArray BootId()
{
    // The system draws a new id at each boot. The first 8 characters are kept; the result is empty
    // when the file cannot be read.
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? f.read(64).trimmed().left(8) : QByteArray();
}

} // namespace

QString ProcessIdentity()
{
    // The process id alone is not enough because ids are used again; the start ticks tell two
    // holders of one id apart, and the boot id is needed because ticks count from zero after each
    // boot. The form is "1234.56789.1a2b3c4d@HOST".
    const qint64 id = ::getpid();
    return QStringLiteral("%1.%2.%3@%4")
        .arg(id)
        .arg(QString::fromLatin1(ProcessStartTicks(id)), QString::fromLatin1(BootId()), vx::Places::ComputerName());
}

bool MayProcessRun(const QString& identity)
{
    // Leans towards true: a text in another form, from another computer or from another boot
    // cannot be checked against this /proc, so the process is not declared ended.
    const qsizetype at = identity.indexOf(u'@');
    const QStringList parts = identity.left(at).split(u'.');
    if (at <= 0 || parts.size() != 3 || identity.mid(at + 1) != vx::Places::ComputerName()
        || parts[2] != QString::fromLatin1(BootId()) || parts[1].isEmpty())
        return true;
    bool ok = false;
    const qint64 id = parts[0].toLongLong(&ok);
    if (!ok || id <= 0)
        return true;
    const QByteArray start = ProcessStartTicks(id);
    if (start.isEmpty())   // gone, unless its status cannot be read
        return ::access(QFile::encodeName(QStringLiteral("/proc/%1").arg(id)).constData(), F_OK) == 0;
    // The same id with other start ticks belongs to a later process, so the one named in the text
    // has ended.
    return start == parts[1].toLatin1();
}

std::vector<RunningProcess> ListRunningProcesses()
{
    std::vector<DWORD> ids(65536);
    DWORD bytes = 0;
    std::vector<RunningProcess> out;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return out;
    ids.resize(bytes / sizeof(DWORD));
    for (DWORD id : ids) {
        QString name;
        // Processes whose executable link cannot be read, such as kernel threads and often those
        // of other users, are left out.
        if (GetProcessExecutableName(id, name))
            out.push_back({id, name});
    }
    return out;
}

} // namespace vx
