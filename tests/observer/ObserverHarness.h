// Several simulated workstations (tools/observer_sim) on one temporary image root, and their merged event logs.
#pragma once

#include "tests/support/HelperProcess.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vx::test {

// Periods of the simulated workstations (ms): short enough for a test of seconds, far apart enough for a loaded
// machine. The slave period is 400 ms (200 on a fast computer); a master counts as frozen after 1200 ms.
struct SimTimings {
    unsigned master = 150, slave = 400, died = 1200, forceScan = 300, dbFile = 150, waitStep = 40, quietStep = 20;
    QString Text() const;
};

struct SimEvent {
    std::int64_t t = 0;   // monotonic clock, ns
    QString name;         // the workstation's name as its flags show it
    QString ev;
    QString detail;
    QJsonObject all;
};

std::int64_t NowNs();

class ObserverHarness {
public:
    ObserverHarness();
    ~ObserverHarness();   // kills what still runs

    QString Root() const { return m_root; }
    QString StatusFolder() const { return m_root + QStringLiteral("/(ServerStatus)"); }
    SimTimings timings;

    // Starts one workstation; its index. With `user` it runs as that OS user (umask 022, its own folders), from a
    // copy of the simulator in the sandbox. A workstation that cannot start is a test failure that names the step and
    // its error, and no WaitFor waits for anything after it.
    int Start(const QString& fullName, bool fast = false, const QStringList& extra = {}, const OsUser* user = nullptr);
    // Readies the root for workstations of several OS users: world-writable with the sticky bit (as a shared root
    // often is), and no server-status folder yet (the first workstation makes it).
    void ShareRootAmongUsers();
    pid_t Pid(int i) const { return m_sims[i].pid; }
    // Sends a signal; the time it was sent (before sending).
    std::int64_t Signal(int i, int signal);
    // Waits for a process's end at most `timeoutMs`: its exit status (waitpid form), or -1.
    int WaitExit(int i, int timeoutMs);
    bool Running(int i) const { return m_sims[i].running; }

    // Every event of every log, in time order.
    std::vector<SimEvent> Events() const;
    std::vector<SimEvent> EventsOf(const QString& name, const QString& ev = QString()) const;
    // Polls the logs until `pred` holds, at most `timeoutMs`.
    bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000) const;
    // The name that holds mastership now by the logs (a start without an end), or empty.
    QString CurrentMaster() const;
    // The names of the started workstations, as their flags show them.
    QString Name(int i) const;

    // Every moment has at most one master across the merged logs; a killed master's time ends at its kill. Empty when
    // sound, else a description.
    QString CheckAtMostOneMaster() const;

    // SIGTERM to every running workstation; each must end by itself within its stop time-out.
    void StopAll(int timeoutMs = 20000);

    // The names of the files in the status folder.
    QStringList StatusFiles() const;
    // The lock file's content (UTF-16LE).
    QString LockContent() const;
    // Whether a process could take the master's lock now (nobody holds it).
    bool LockIsFree() const { return LockIsFreeIn(StatusFolder()); }
    static bool LockIsFreeIn(const QString& statusFolder);

private:
    struct Sim {
        pid_t pid = -1;
        QString log;
        bool running = false;
        std::int64_t killedAt = 0;
        QString startError;   // why it did not start
    };
    // The simulator copied where every user may run it.
    QString SimulatorForOtherUsers();
    QString m_root;
    QString m_simCopy;
    std::vector<Sim> m_sims;
};

} // namespace vx::test
