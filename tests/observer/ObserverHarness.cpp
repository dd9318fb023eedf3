/*
 * Runs simulated workstations as child processes over one shared folder and judges them from
 * outside, by the JSON event lines in each one's log. Start appends an entry to m_sims and returns
 * its index, the handle for the other calls; entries are not removed, so an index stays valid. The
 * queries keep no cache: Events reads the logs again at each call, and EventsOf, CurrentMaster and
 * CheckAtMostOneMaster replay that merged, time-sorted list while WaitFor polls a condition.
 * Signal records killedAt and WaitExit clears running; the master checks and the destructor rely
 * on both, so a kill has to go through Signal.
 */
#include "tests/observer/ObserverHarness.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx::test {

QString SimTimings::Text() const
{
    // The seven values travel without names, so their order is the contract with the simulator's
    // --timings option.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7").arg(master).arg(slave).arg(died).arg(forceScan).arg(dbFile)
        .arg(waitStep).arg(quietStep);
}

// The monotonic clock ignores changes of the wall clock and is common to the processes of one
// machine, so these values can be compared with the times in the logs. 3 s and 500 ns give
// 3000000500.
std::int64_t NowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

ObserverHarness::ObserverHarness()
{
    // The path is fixed below the sandbox: a second harness in the same sandbox finds whatever the
    // first one left there, unless the test removed it.
    m_root = SandboxRoot() + QStringLiteral("/shared-root");
    QDir().mkpath(StatusFolder());
}

ObserverHarness::~ObserverHarness()
{
    for (Sim& s : m_sims) {
        // A pid is used only while running is set: once a child has been waited for, the system
        // may give its number to another process. The wait after the kill leaves no zombie behind.
        if (s.running) {
            ::kill(s.pid, SIGCONT);
            ::kill(s.pid, SIGKILL);
            ::waitpid(s.pid, nullptr, 0);
        }
    }
}

void ObserverHarness::ShareRootAmongUsers()
{
    // rmdir removes only an empty folder, so this has to run before anything is put into the
    // status folder. Mode 01777 then lets every user create entries in the root, while the sticky
    // bit keeps users from removing each other's.
    QDir().rmdir(StatusFolder());
    ::chmod(QFile::encodeName(m_root).constData(), 01777);
    OpenSandboxToOthers();
}

QString ObserverHarness::SimulatorForOtherUsers()
{
    if (m_simCopy.isEmpty()) {
        const QString folder = SandboxRoot() + QStringLiteral("/simulator");
        const QString copy = folder + QStringLiteral("/observer_sim");
        QDir().mkpath(folder);
        // An earlier harness of the same test may have made the copy: each harness makes its own afresh.
        QFile::remove(copy);
        // QFile::copy does not overwrite, so a copy left in place would make this fail.
        if (!QFile::copy(QStringLiteral(VEXA_OBSERVER_SIM), copy))
            ADD_FAILURE() << "cannot copy " << VEXA_OBSERVER_SIM << " to " << copy.toStdString();
        // The folder needs the execute bits too: without them other users could not pass through
        // it to the program.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                          | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(folder, open);
        QFile::setPermissions(copy, open);
        OpenSandboxToOthers();
        m_simCopy = copy;
    }
    return m_simCopy;
}

// Returns an index even when the start fails: the entry stays, with startError set and running
// false, so later workstations keep their numbers and WaitFor gives up early.
int ObserverHarness::Start(const QString& fullName, bool fast, const QStringList& extra, const OsUser* user)
{
    const int i = int(m_sims.size());
    const QString own = SandboxRoot() + QStringLiteral("/ws%1").arg(i);
    QDir().mkpath(own + QStringLiteral("/run"));
    QDir().mkpath(own + QStringLiteral("/data"));
    QFile::setPermissions(own + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (user) {
        for (const QString& folder : {own, own + QStringLiteral("/run"), own + QStringLiteral("/data")})
            (void)::chown(QFile::encodeName(folder).constData(), user->uid, user->gid);
        OpenSandboxToOthers();
    }
    Sim sim;
    sim.log = own + QStringLiteral("/events.jsonl");

    QStringList args = {QStringLiteral(VEXA_OBSERVER_SIM), QStringLiteral("--root"), m_root, QStringLiteral("--name"),
                        fullName, QStringLiteral("--log"), sim.log, QStringLiteral("--timings"), timings.Text()};
    if (fast)
        args << QStringLiteral("--fast");
    args << extra;
    // Each workstation is its own computer: its own named locks and its own application log.
    std::vector<QByteArray> env;
    // Another user's environment comes from OsUserEnvironment alone; the loop below copies the
    // test's own environment only when no user is given.
    const QList<QByteArray> from = user ? OsUserEnvironment(*user, fullName) : QList<QByteArray>();
    for (char** e = environ; !user && *e; ++e)
        env.push_back(*e);
    env.insert(env.end(), from.begin(), from.end());
    // Old assignments go first, since with two entries of one name it is open which one the child
    // reads. VEXA_COMPUTER_NAME is not set again.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const QByteArray& kv) {
                                 return kv.startsWith("XDG_RUNTIME_DIR=") || kv.startsWith("XDG_DATA_HOME=")
                                        || kv.startsWith("VEXA_COMPUTER_NAME=");
                             }),
              env.end());
    env.push_back("XDG_RUNTIME_DIR=" + QFile::encodeName(own + QStringLiteral("/run")));
    env.push_back("XDG_DATA_HOME=" + QFile::encodeName(own + QStringLiteral("/data")));
    std::vector<QByteArray> argBytes;
    for (const QString& a : args)
        argBytes.push_back(QFile::encodeName(a));
    // These pointers lead into the buffers of argBytes and env, so both must be complete by now
    // and stay unchanged until the program has started.
    std::vector<char*> argv, envp;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    if (user) {
        // The other user runs a copy of the simulator in the sandbox, which is open to it: the build folder may lie
        // below folders that only this user may pass through.
        argBytes.front() = QFile::encodeName(SimulatorForOtherUsers());
        // The assignment above replaced the buffer that argv[0] pointed to, so the pointer is
        // taken again.
        argv.front() = argBytes.front().data();
        // Only system calls between the fork and the program's start. A child that cannot become the user or start
        // the simulator writes the step and its errno into the pipe, which closes at a successful start.
        int report[2] = {-1, -1};
        if (::pipe2(report, O_CLOEXEC) != 0) {
            sim.startError = QStringLiteral("no pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            const gid_t gid = user->gid;
            const uid_t uid = user->uid;
            sim.pid = ::fork();
            // Saved at once, because the close calls below may change errno.
            const int forkError = errno;
            if (sim.pid == 0) {
                ::close(report[0]);
                int failed[2] = {0, 0};
                // The order matters: after setuid has given up root's rights, the groups could no
                // longer be changed. setgroups also drops the extra groups inherited from the
                // test.
                if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                    failed[0] = 1;
                } else {
                    ::umask(022);
                    ::execve(argv[0], argv.data(), envp.data());
                    // execve returns only when it failed.
                    failed[0] = 2;
                }
                failed[1] = errno;
                (void)!::write(report[1], failed, sizeof failed);
                ::_exit(127);
            }
            ::close(report[1]);
            int failed[2] = {0, 0};
            ssize_t got = -1;
            if (sim.pid > 0) {
                // Blocks until the child reports or the last write end closes. The parent's own
                // write end must be closed before this, or a successful start would never show as
                // end of file (got == 0).
                do
                    got = ::read(report[0], failed, sizeof failed);
                while (got < 0 && errno == EINTR);
            }
            ::close(report[0]);
            if (sim.pid < 0) {
                sim.startError = QStringLiteral("no fork: %1").arg(QString::fromLocal8Bit(std::strerror(forkError)));
            } else if (got != 0) {
                int status = 0;
                ::waitpid(sim.pid, &status, 0);
                sim.pid = -1;
                const QString step = failed[0] == 1 ? QStringLiteral("switching to uid %1").arg(uid)
                                                    : QStringLiteral("starting %1 as uid %2")
                                                          .arg(QFile::decodeName(argv[0])).arg(uid);
                sim.startError = QStringLiteral("%1 failed: %2 (exit status %3)")
                                     .arg(step, QString::fromLocal8Bit(std::strerror(failed[1])))
                                     .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            } else {
                sim.running = true;
            }
        }
    } else if (const int error = ::posix_spawn(&sim.pid, argv[0], nullptr, nullptr, argv.data(), envp.data())) {
        // posix_spawn returns the error number instead of setting errno.
        sim.startError = QStringLiteral("starting %1 failed: %2").arg(QFile::decodeName(argv[0]),
                                                                        QString::fromLocal8Bit(std::strerror(error)));
    } else {
        sim.running = true;
    }
    if (!sim.startError.isEmpty())
        ADD_FAILURE() << "workstation " << fullName.toStdString() << " did not start: " << sim.startError.toStdString();
    m_sims.push_back(sim);
    return i;
}

std::int64_t ObserverHarness::Signal(int i, int signal)
{
    // Taken before the signal is sent: a successor's master_start is then later than killedAt.
    // Taken afterwards, it could fall behind a quick takeover, and CheckAtMostOneMaster would
    // report two masters.
    const std::int64_t t = NowNs();
    if (!m_sims[i].running)
        return t;
    if (signal == SIGKILL)
        m_sims[i].killedAt = t;
    ::kill(m_sims[i].pid, signal);
    return t;
}

// Returns the raw wait status, not the exit code: exit code 3 gives 768, death by SIGKILL gives 9.
// -1 means that it was not running or did not end in time; after a timeout it still counts as
// running.
int ObserverHarness::WaitExit(int i, int timeoutMs)
{
    Sim& s = m_sims[i];
    if (!s.running)
        return -1;
    const std::int64_t end = NowNs() + std::int64_t(timeoutMs) * 1000000;
    while (NowNs() < end) {
        int status = 0;
        if (::waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.running = false;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::vector<SimEvent> ObserverHarness::Events() const
{
    std::vector<SimEvent> all;
    for (const Sim& s : m_sims) {
        QFile f(s.log);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject())
                continue;   // a line still being written
            SimEvent e;
            e.all = doc.object();
            // The time passes through a double, which is exact up to 2^53 ns, about 104 days of
            // this clock.
            e.t = std::int64_t(e.all.value(QStringLiteral("t")).toDouble());
            e.name = e.all.value(QStringLiteral("name")).toString();
            e.ev = e.all.value(QStringLiteral("ev")).toString();
            e.detail = e.all.value(QStringLiteral("detail")).toString();
            all.push_back(e);
        }
    }
    // Stable, so events of one workstation with equal times keep the order in which it logged
    // them.
    std::stable_sort(all.begin(), all.end(), [](const SimEvent& a, const SimEvent& b) { return a.t < b.t; });
    return all;
}

std::vector<SimEvent> ObserverHarness::EventsOf(const QString& name, const QString& ev) const
{
    std::vector<SimEvent> out;
    for (const SimEvent& e : Events())
        if (e.name == name && (ev.isEmpty() || e.ev == ev))
            out.push_back(e);
    return out;
}

bool ObserverHarness::WaitFor(const std::function<bool()>& pred, int timeoutMs) const
{
    const std::int64_t end = NowNs() + std::int64_t(timeoutMs) * 1000000;
    for (;;) {
        // Tested before the deadline is looked at, so even a timeout of 0 gives one try, and a
        // condition that comes true during the last sleep still counts.
        if (pred())
            return true;
        // A workstation that never started is not waited for: Start reported it.
        const bool unstarted = std::any_of(m_sims.begin(), m_sims.end(),
                                           [](const Sim& s) { return !s.startError.isEmpty(); });
        if (unstarted || NowNs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Read from the first log line, not remembered from Start, so it is empty until the workstation
// has logged that line completely.
QString ObserverHarness::Name(int i) const
{
    QFile f(m_sims[i].log);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(f.readLine());
    return doc.object().value(QStringLiteral("name")).toString();
}

QString ObserverHarness::CurrentMaster() const
{
    std::map<QString, bool> master;
    for (const SimEvent& e : Events()) {
        if (e.ev == u"master_start")
            master[e.name] = true;
        else if (e.ev == u"master_end" || e.ev == u"stopped")
            master[e.name] = false;
    }
    // A killed master logs no master_end, so its last master_start would otherwise count for ever.
    for (size_t i = 0; i < m_sims.size(); ++i)
        if (m_sims[i].killedAt)
            master[Name(int(i))] = false;
    for (const auto& [name, on] : master)
        if (on)
            return name;
    return QString();
}

// Returns an empty string when the rule held, else the first overlap. With ALPHA master from 100
// and killed at 150, BRAVO's start at 180 is fine, but one at 140 is reported. Unlike in
// CurrentMaster, "stopped" does not release mastership here.
QString ObserverHarness::CheckAtMostOneMaster() const
{
    std::map<QString, std::int64_t> killedAt;
    for (size_t i = 0; i < m_sims.size(); ++i)
        if (m_sims[i].killedAt)
            killedAt[Name(int(i))] = m_sims[i].killedAt;
    QString holder;
    std::int64_t holderKilledAt = 0;
    for (const SimEvent& e : Events()) {
        if (!holder.isEmpty() && holderKilledAt && e.t > holderKilledAt)
            holder.clear();
        if (e.ev == u"master_start") {
            if (!holder.isEmpty())
                return QStringLiteral("%1 became master at %2 while %3 was master").arg(e.name).arg(e.t).arg(holder);
            holder = e.name;
            holderKilledAt = killedAt.count(e.name) ? killedAt[e.name] : 0;
        } else if (e.ev == u"master_end" && e.name == holder) {
            holder.clear();
        }
    }
    return QString();
}

void ObserverHarness::StopAll(int timeoutMs)
{
    // All are told before any is waited for, so they stop side by side. The timeout holds for each
    // wait; one that outlasts it stays running, for the caller to notice and the destructor to
    // kill.
    for (size_t i = 0; i < m_sims.size(); ++i)
        if (m_sims[i].running)
            ::kill(m_sims[i].pid, SIGTERM);
    for (size_t i = 0; i < m_sims.size(); ++i)
        if (m_sims[i].running)
            WaitExit(int(i), timeoutMs);
}

QStringList ObserverHarness::StatusFiles() const
{
    return QDir(StatusFolder()).entryList(QDir::Files, QDir::Name);
}

QString ObserverHarness::LockContent() const
{
    QFile f(StatusFolder() + QStringLiteral("/QuickObserverLock7.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray b = f.readAll();
    QString s;
    // Two bytes make one UTF-16 unit, low byte first: 41 00 is 'A'. The casts keep bytes from 0x80
    // up from being sign-extended into the other half; an odd last byte is ignored.
    for (int i = 0; i + 1 < b.size(); i += 2)
        s += QChar(char16_t(std::uint8_t(b[i]) | (std::uint8_t(b[i + 1]) << 8)));
    return s;
}

bool ObserverHarness::LockIsFreeIn(const QString& statusFolder)
{
    const QByteArray path = QFile::encodeName(statusFolder + QStringLiteral("/QuickObserverLock7.txt"));
    // A write lock needs a descriptor open for writing. Nothing is created, so a missing file
    // gives false, just like a held lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000000;
    fl.l_len = 1;
    // Does not wait. An open-file-description lock also conflicts with one held through another
    // descriptor of this same process, and needs l_pid to be 0, as the empty braces leave it. The
    // byte may lie beyond the end of the file, which does not grow. Closing the descriptor gives
    // the lock back, so the answer holds only for that moment.
    const bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    ::close(fd);
    return free;
}

} // namespace vx::test
