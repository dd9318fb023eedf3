// The image-root observer: one background thread per workstation that watches the image root's "(ServerStatus)"
// folder. Through files in that folder the workstations of one image root elect one database master, which alone
// changes the study list snapshot; every other workstation is a slave that watches the snapshot's time stamp and makes
// its own study list reload it, and that watches the master's heartbeat to tell the users when the master is frozen.
//
// Files of the election, all in the "(ServerStatus)" folder:
//   QuickObserverLock7.txt  opened (created when missing) by every election attempt and held with an exclusive,
//                           non-blocking open-file-description lock (fcntl F_OFD_SETLK) on one byte far past the end
//                           of the content. Holding the lock is being master. The file is never removed: a new master
//                           takes over the same file. Its content is the master's name in UTF-16LE without terminator,
//                           rewritten at offset 0 and flushed at every heartbeat, so its modification time advances.
//   Cm_<name>.txt           the master's flag, held locked the same way for the whole master period.
//   Cs_<name>[_fast].txt    a slave's flag for one slave period; "_fast" on a machine marked "FastComputer".
// A flag is removed by its owner at the end of its period. A flag whose owner died stays behind: the lock on it is gone
// with the owner, so whoever can take the lock knows the flag is stale and removes it (holding the lock, after checking
// that the name still leads to the same file, so a flag its owner is just re-creating is never taken away). The lock
// is taken on a byte beyond the content so that, on a share whose byte-range locks are mandatory, readers of the
// content are not blocked.
//
// Why these locks: fcntl byte-range locks are the locks that network file systems carry to the server (the NFSv4 LOCK
// operation, whose state the server drops with the client's lease when that client dies; SMB3 byte-range locks, which
// the server drops with the handle or the session), and the kernel releases them when the holding process ends in any
// way. The open-file-description kind belongs to the open file rather than to the process, so two observers in one
// process exclude each other, and closing some other descriptor of the same file does not drop the lock.
//
// Waiting for changes: the master waits for file-name changes in the folder with inotify on local file systems; on a
// network file system (told by statfs) inotify does not see other hosts, so the master lists the folder every wait
// step (2 s) instead and compares the names. Slaves only query the snapshot's status, with the back-off below.
// Time stamps compare seconds, nanoseconds, size and inode, so a replacement within the same second is still seen.
//
// The master's pass: the observer does what the election needs (the heartbeat, the folder scan that counts the live
// slave flags, collects the "ss_" message names and notices a fast slave, and the step-down check) and then hands the
// pass to its ObserverMasterPass, the seam through which the study-state message processing and the rescan worker
// are attached:
//   ProcessMessages(observer)  the rest of the pass, called right after the scan with m_aStateFiles (sorted "ss_"
//                              names), m_setSweeperComputers and m_pHeader->nSlaves filled; it may call StillMaster,
//                              ToldToQuit and CleanPatlistThread, sets m_bPending / m_bDBChanged as needed and writes
//                              the snapshot; true ends the master period.
//   StartRescan(observer)      starts the rescan worker (called by the pass itself when a RESCAN message asks).
//   IsRescanRunning()          whether a rescan worker exists.
//   StopRescan(timeoutMs)      stops the worker with the cancel signal and waits at most timeoutMs (29000); true when
//                              it ended (and was freed), false when it still runs (it is then left undeleted).
//   NextPassDueInMs()          how soon a message the pass kept for a later look wants the next pass; the master's
//                              wait ends then at the latest.
// The default pass does nothing: the snapshot is kept as it is. The observer calls StopRescan (through
// CleanPatlistThread) whenever a master period ends, before it releases the lock.
#pragma once

#include "database/store/DatabaseNotice.h"
#include "database/store/StudyListItems.h"
#include "database/store/StudyListSnapshot.h"
#include "volume/WorkerThread.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CWorkerthreadObserveImageroot;

// The master's pass beyond the election (see the file comment); every operation defaults to nothing.
class ObserverMasterPass {
public:
    virtual ~ObserverMasterPass() = default;
    virtual bool ProcessMessages(CWorkerthreadObserveImageroot& observer);
    virtual void StartRescan(CWorkerthreadObserveImageroot& observer);
    virtual bool IsRescanRunning() const;
    virtual bool StopRescan(DWORD timeoutMs);
    // A report of the observer for the main window's summary (no master, a fast workstation that does not take over).
    virtual void Notify(const DatabaseNotice& notice);
    // A report given before (its text) no longer holds (the lock file can be taken again).
    virtual void Withdraw(const QString& text);
    // How long the master may wait before its next pass at most, for what the pass keeps for a later look
    // (INFINITE: as long as the protocol's own waits say).
    virtual DWORD NextPassDueInMs() const;
};

// Periods of the protocol in milliseconds. The first five come from the profile section "Timing" (seconds there);
// the two steps are the protocol's fixed waits, made shorter only by the simulator and the benchmark.
struct ObserverTimings {
    DWORD nMasterTestMaster = 60000;   // longest quiet wait of the master between passes
    DWORD nSlaveTestMaster = 120000;   // one slave period (halved on a fast computer)
    DWORD nMasterHasDied = 300000;     // how long the heartbeat may stand still before the master counts as frozen
    DWORD nMasterForceScan = 15000;    // longest wait while changes continue; pass interval without notification
    DWORD nSlaveTestDBFile = 15000;    // slowest interval of the slave's snapshot check
    DWORD nWaitStep = 2000;            // the master's single wait; the folder listing interval without inotify
    DWORD nQuietStep = 1000;           // a burst of changes ends after this much quiet; the slave's sleep and back-off
};

// Reads the profile section "Timing" (seconds, multiplied by 1000) over the defaults.
ObserverTimings ReadObserverTimings(const std::function<int(const QString& entry, int defaultSeconds)>& readProfileInt);

// The name this workstation uses in flags and in the lock file: at most 15 characters, upper case; "_", "/", "\",
// control characters and the characters a share does not allow in file names become "-". When the name had to be cut
// or changed, the first 10 characters are followed by "-" and 4 hexadecimal digits of a hash of the whole name, so two
// long names that share their first 15 characters, or a name with "_" and one with "-", stay apart. An empty name
// gives "BadComputer".
QString MakeObserverComputerName(const QString& fullName);

// A file's modification time and identity as the observer compares them; all zero when the file does not exist.
struct ObserverFileStamp {
    std::int64_t nSeconds = 0;
    std::int64_t nNanoseconds = 0;
    std::int64_t nSize = 0;
    std::uint64_t nInode = 0;
    bool operator==(const ObserverFileStamp&) const = default;
    bool IsMissing() const { return *this == ObserverFileStamp{}; }
};

// What the observer reports to an optional trace (the simulator writes these as lines).
enum class ObserverEvent {
    Attempt,          // an election attempt; detail "won" or "lost"
    MasterStart,
    MasterEnd,        // detail: why
    SlaveStart,
    SlaveEnd,
    Pass,             // a master pass began (after the heartbeat)
    StepDown,         // detail: the faster slave's flag
    ReloadRequested,
    Frozen,           // detail: the frozen master's name
    MasterOk,
    StaleFlagRemoved, // detail: the flag's file name
    SnapshotRestored,
    RescanRequested,
    Stopped,
    NoMaster,         // detail: why no workstation can be master
    NoMasterOver,     // detail: the report of NoMaster that no longer holds (withdrawn from the summary)
    FastIgnored       // detail: the fast slave's flag that did not take mastership when yielded to
};
const char* ObserverEventName(ObserverEvent event);

// Everything the observer gets from its owner.
struct ObserveImagerootInputs {
    QString szImageRoot;
    QString szComputerName;   // as the system gives it; made safe by MakeObserverComputerName
    ObserverTimings timings;
    // The machine's "FastComputer" setting, read before every attempt (null: not fast).
    std::function<bool()> fnIsFastComputer;
    // Sets the study list pane's reload request.
    std::function<void()> fnRequestReload;
    // Posts message 2028 (0, 0) to the main window.
    std::function<void()> fnPostDatabaseChanged;
    // Optional trace of the protocol's steps (called on the observer's thread).
    std::function<void(ObserverEvent, const QString&)> fnTrace;
    // The master's pass (null: the default, which keeps the snapshot as it is).
    std::shared_ptr<ObserverMasterPass> pMasterPass;
    // Use the folder listing even where inotify would do (tests of the network path).
    bool bForceListing = false;
};

class CWorkerthreadObserveImageroot : public CWorkerThread {
public:
    static constexpr int kProtocolVersion = 7;
    static constexpr DWORD kRescanStopTimeoutMs = 29000;

    CWorkerthreadObserveImageroot(AFX_THREADPROC pfnThreadProc, const ObserveImagerootInputs& inputs);
    ~CWorkerthreadObserveImageroot() override;

    void Go() override;

    // --- The protocol's steps (public for the master's pass and the tests) -----------------------------------------
    void ObserveAsMaster();
    void ObserveAsSlave();
    // One master pass: heartbeat, folder scan, step-down check, then the pass hook; true ends the master period.
    bool ProcessStateMsg();
    // The heartbeat; false when mastership is lost.
    bool StillMaster();
    bool ToldToQuit();
    void CheckForDeadMaster();
    // The master's name: the lock file's content, else the first live "Cm_" flag's name, else "Unknown".
    QString GetMasterComputerName();
    bool IsFasterMachineOnline();
    // Lists the folder: the live slave flags (stale ones are removed), the "ss_" names, a fast slave. True when told
    // to quit during the listing.
    bool CollectStatFile();
    // The master's wait between passes; `notifier` is the open inotify descriptor or -1 (opened and closed here).
    void WaitForEvent(int* notifier);
    void CleanPatlistThread();
    ObserverFileStamp GetFileModifyTime(const QString& path);

    // The frozen master's name, empty while none is frozen (read by the main window on 2028).
    QString GetFrozenMaster() const;
    bool IsMaster() const { return m_hLockFile >= 0; }

    // File-system operations done so far: status queries, and everything else (opens, locks, writes, listings,
    // removals, renames, change reads).
    std::uint64_t GetStatusQueryCount() const { return m_nStatusQueries.load(); }
    std::uint64_t GetOtherFileOpCount() const { return m_nOtherFileOps.load(); }
    // The slave's looks at the snapshot's time so far.
    std::uint64_t GetSnapshotCheckCount() const { return m_nSnapshotChecks.load(); }

    // --- Members ---------------------------------------------------------------------------------------------------
    ObserverFileStamp m_timeQuickDB;
    DWORD m_dwHeartbeatTick = 0;
    QString m_csImageRoot;
    int m_hLockFile = -1;
    QString m_csLockFilePath;
    QString m_szComputerName;
    DWORD m_nComputerNameLen = 0;
    QString m_csQuickDBPath;
    QString m_csFasterSlaveFlag;
    std::set<QString> m_setSweeperComputers;
    DWORD m_nMasterTestMaster = 0;
    DWORD m_nSlaveTestMaster = 0;
    DWORD m_nMasterHasDied = 0;
    DWORD m_nMasterForceScan = 0;
    DWORD m_nSlaveTestDBFile = 0;
    ObserverFileStamp m_timeLockFile;
    DWORD m_dwLockChangeTick = 0;
    BYTE m_bLockTimeKnown = 0;
    std::atomic<BYTE> m_bPending{0};
    QString m_csFrozenMaster;   // guarded: read it through GetFrozenMaster
    std::atomic<BYTE> m_bDBChanged{0};
    std::unique_ptr<StudyListSnapshotHeader> m_pHeader;
    std::vector<QString> m_aStateFiles;
    QString m_csStateMsgFolder;
    QString m_csPendingRescan;
    CPatientListArray m_PatientList;
    CStudyListArray m_StudyList;

private:
    bool IsFastComputer() const { return m_in.fnIsFastComputer && m_in.fnIsFastComputer(); }
    void Trace(ObserverEvent event, const QString& detail = QString());
    void RequestReload();
    void PostDatabaseChanged();
    void SetFrozenMaster(const QString& name);
    // Sleeps `ms` in short steps; false when told to quit meanwhile (nothing logged).
    bool Pause(DWORD ms);
    // Opens (creating) `path` and takes its lock; -1 when someone else holds it or it cannot be opened. With `fresh`
    // the descriptor is kept only when the name still leads to the locked file (flags, which prober may remove).
    int OpenLocked(const QString& path, bool fresh, bool* replaced = nullptr);
    // Creates and locks a presence flag, retrying briefly while a prober holds it; -1 on failure.
    int CreateFlag(const QString& path);
    // Removes a flag this observer holds and closes it.
    void RemoveFlag(int& fd, const QString& path);
    // The liveness probe of someone's flag: true when its owner lives; a stale flag is removed (false).
    bool IsFlagAlive(const QString& path);
    void CloseLockFile();
    // The folder's file names; false when it cannot be listed.
    bool ListFolder(QStringList& names);
    bool IsNetworkFolder();
    void RestoreSnapshotIfMissing();
    // A report for the main window's summary: `brief` is what the status strip shows of a text too long for it.
    void Notify(const QString& text, const QString& brief = QString());
    void Withdraw(const QString& text);
    // Whether anyone holds the master's lock now.
    bool IsLockHeld();
    // The name the lock file holds (the master's, written at every heartbeat); empty when there is none.
    QString ReadLockName();
    // After an election attempt that failed: reports once why no workstation can hold the lock, when that is so.
    void CheckLockFileUsable(int openError);
    // While no workstation can use the status folder: looks at it again, and withdraws what was told once it can.
    void RecheckStatusFolder();
    // A slave period that followed a step-down for a fast workstation: did it take mastership?
    void CheckYieldTaken(bool periodOver);
    // A fast slave's flag that did not take mastership when yielded to and is still the same file.
    bool IsIgnoredFastFlag(const QString& path);

    ObserveImagerootInputs m_in;
    mutable std::mutex m_mxFrozen;
    QStringList m_aLastListing;   // the names of the last scan, for the listing wait
    // The fast slave's flag this observer stepped down for, and its identity then; empty when none.
    QString m_csYieldedTo;
    ObserverFileStamp m_yieldedStamp;
    // Fast slaves' flags (by identity) that did not take mastership when yielded to: no step-down for them.
    std::map<QString, ObserverFileStamp> m_ignoredFastFlags;
    // Why the lock cannot be taken by anyone, as last reported, and the report given for it; empty while it can.
    QString m_csNoMasterReason;
    QString m_csNoMasterNotice;
    bool m_bNoMasterFolderFault = false;   // the reason above is the status folder's
    int m_nLastOpenError = 0;   // errno of the last lock-file open that failed, 0 when the lock was only busy
    int m_nNetworkFolder = -1;    // -1 not yet known
    std::atomic<std::uint64_t> m_nStatusQueries{0};
    std::atomic<std::uint64_t> m_nOtherFileOps{0};
    std::atomic<std::uint64_t> m_nSnapshotChecks{0};
};
