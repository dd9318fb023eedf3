// The database master's side of the image root: its own patient and study lists, the study-state messages that
// acquisition, reconstruction, import, delete and the rescan drop into "(ServerStatus)", and the rebuild of the
// shared snapshot "QuickDB7.bin" from those lists.
//
// The image-root observer owns one CImageRootDatabase and drives it from its thread; nothing here waits for the
// election or talks to windows. The observer calls, in a master period:
//
//     CImageRootDatabase db(imageRoot);                // computer name: the platform's (tests: VEXA_COMPUTER_NAME)
//     ImageRootHooks hooks;
//     hooks.stillMaster = [&] { return StillMaster(); };                 // heartbeat; false ends the period
//     hooks.toldToQuit = [&] { return ToldToQuit(); };
//     hooks.fasterMachineOnline = [&] { return IsFasterMachineOnline(); };
//     hooks.localRootFallback = [] { return theApp.m_bLocalRootFallback; };
//     hooks.reloadStudyList = [&] { pane->LoadFromDB(); };                // after every snapshot written
//     hooks.notify = [&](const DatabaseNotice& n) { ... };                // one summary line for the main window
//     db.SetHooks(hooks);
//     db.BeginMasterPeriod();          // the next pass first loads the current snapshot into the master's lists
//     while (!quit) {
//         StateMsgPassResult r;
//         if (db.ProcessStateMsg(&r)) break;          // mastership lost, faster machine online, or told to quit
//         wait (db.m_bPending / db.IsRebuildWanted() shorten the wait)
//     }
//     db.EndMasterPeriod();            // stops the rescan worker; the lists are reloaded by the next period
//
// Between passes the observer may read db.m_csFasterSlaveFlag (a fast slave's flag seen by the last folder scan),
// db.m_setSweeperComputers (clear it when a slave period starts) and db.GetHeader() (the rescan progress and the
// slave count written into the snapshot; SetMasterName puts the master's name there).
//
// The rescan: a RESCAN message makes the pass create the worker (StartRescan); its thread starts once the pass has
// written the snapshot announcing it, and the pass that finds its progress back at 0 stops it (CleanPatlistThread)
// and deletes the message. IsRescanRunning tells whether it still works; EndMasterPeriod and the destructor stop it
// (29 s at most). The worker writes messages only while IsCurrentMasterPeriod holds for the period that started it,
// and reports through hooks.notify from its own thread (the hook must post, not touch windows). At the start of a
// master period whose snapshot is missing, the observer writes a RescanItem itself; the database does so for a
// snapshot that is damaged, and the pass that found the damage starts that rescan at once.
//
// Temporary message files that a writer left behind when it ended before publishing them (a workstation killed while
// writing) are removed by the master once they are old and no writer holds them (RemoveStaleStudyStateTemps), looked
// for at the first pass of every master period and then every kTempSweepIntervalMs.
//
// A DELETE message drops its study only when the study's folder is still gone a list pass (SetGoneLookAgainMs) after
// the master first found it gone: a folder renamed away for a moment, or a share out of reach for a moment, is back by
// then, and the message is done with the study still listed. Until then the message is kept, and NextLookDueInMs
// tells the observer when to look again.
//
// Message paths come from anyone who can write the shared folder: a path is used only when it is relative, has no
// "." or ".." part nor control characters, and stays under the image root after links are resolved; other messages
// are logged and deleted. When the snapshot cannot be rebuilt the pass keeps its message files (every handler may be
// applied again) and the next pass tries the rebuild again.
#pragma once

#include "database/store/DatabaseNotice.h"
#include "database/store/StudyListItems.h"
#include "database/store/StudyListSnapshot.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

class CWorkerThreadGetPatList;

// What the observer lends the database; every hook may be left empty (then: still master, not told to quit, no
// faster machine, no fallback, no reload, no summary).
struct ImageRootHooks {
    std::function<bool()> stillMaster;
    std::function<bool()> toldToQuit;
    std::function<bool()> fasterMachineOnline;
    std::function<bool()> localRootFallback;
    std::function<void()> reloadStudyList;
    std::function<void(const DatabaseNotice&)> notify;
    // A notice given before (its text) no longer holds: the summary drops it.
    std::function<void(const QString&)> withdraw;
    // Called (on the rescan worker's thread) whenever the rescan leaves progress for the next snapshot.
    std::function<void()> changed;
    // Makes the hard link of the snapshot's rotation: 0 or an errno value (empty: link(2); tests: a folder that
    // refuses links).
    std::function<int(const QString& existing, const QString& linkName)> hardLink;
};

// The rescan worker's progress, shared between the worker's thread and the observer's; copied into the snapshot
// header at every rebuild.
struct RescanProgress {
    std::atomic<std::int32_t> nFoldersTotal{0};
    std::atomic<std::int32_t> nFoldersDone{0};
    std::atomic<std::int32_t> nFoldersFailed{0};
    std::atomic<std::int32_t> nSecondsLeft{0};
};

// What one pass did.
struct StateMsgPassResult {
    int nCollected = 0;      // "ss_" files found
    int nHandled = 0;        // files handled (done or kept)
    int nDeleted = 0;        // files deleted at the end of the pass
    int nRejected = 0;       // messages whose path was refused
    bool bChanged = false;   // the lists changed
    bool bRebuilt = false;   // a new snapshot was put in place
    bool bRebuildFailed = false;
    bool bRescanStarted = false;
};

// "ss_TT_COMPUTER_SEQUENCE[_SS].txt": field k (from 1) of a message or flag file name; empty when an underscore is
// missing on the way.
QString GetFileNameField(const QString& name, int k);

// Sorts message file names in the order a pass handles them: by UTF-16 code units, so by type, then computer, then
// sequence.
void SortStateFileNames(QStringList& names);

// The study folder a message's path names: TRUE and the folder when the path is relative, without "." or ".." parts
// or control characters, and the folder (or, while it does not exist yet, its nearest existing parent) stays under
// the image root once links are resolved.
bool ResolveMessageStudyFolder(const QString& imageRoot, const QString& storedPath, QString& folder);

// A study's folder as the lists compare it: a study of one panoramic file ("/PAN.dcm") counts as its folder.
QString StudyFolderKey(const QString& folder);

class CImageRootDatabase {
public:
    // Passes during which a SWEEPER message waits for its ADD before it is dropped.
    static constexpr int kSweeperWaitPasses = 10;
    // A pass stops taking new files after this long; the rest waits for the next pass.
    static constexpr DWORD kPassTimeLimitMs = 60000;
    // How often the master looks for temporary message files that their writers left behind.
    static constexpr DWORD kTempSweepIntervalMs = 60000;
    // A study announced as deleted whose folder is gone is dropped only when the folder is still gone this long
    // after the master first found it gone: a list pass, as long as a workstation may take to look at the study list
    // again (the observer sets its own pass interval, "MasterForceScan").
    static constexpr DWORD kGoneLookAgainMs = 15000;

    explicit CImageRootDatabase(const QString& imageRoot, const QString& computerName = QString());
    ~CImageRootDatabase();
    CImageRootDatabase(const CImageRootDatabase&) = delete;
    CImageRootDatabase& operator=(const CImageRootDatabase&) = delete;

    void SetHooks(const ImageRootHooks& hooks) { m_hooks = hooks; }
    void SetMasterName(const QString& name) { m_header.szMaster = name; }
    void SetSlaveCount(int slaves) { m_header.nSlaves = slaves; }
    void SetGoneLookAgainMs(DWORD ms) { m_dwGoneLookAgainMs = ms; }
    // How long until a message kept for a later look wants a pass (0: now); INFINITE when none waits.
    DWORD NextLookDueInMs() const;

    // --- Master period ------------------------------------------------------------------------------------------
    // A new period: the lists are loaded from the snapshot by the first pass.
    void BeginMasterPeriod();
    // Stops the rescan worker (FALSE when it did not end within 29 s and was left to end by itself); the lists count
    // as not loaded.
    bool EndMasterPeriod();
    // Replaces the master's lists by the snapshot's. A snapshot that is missing or damaged (read whole, failing its
    // checks) is replaced by the previous one (".old") when that one reads, and the next pass writes it again; else
    // the lists start empty. A damaged snapshot also asks for a rescan, put into m_aStateFiles so that the pass
    // under way starts it. FALSE (lists unchanged, not loaded) while another process holds the file or it cannot be
    // read (an open, lock or read error): the pass waits and tries again, so that a passing error of the share never
    // empties the lists.
    bool LoadFromSnapshot();
    bool ListsLoaded() const { return m_bListsLoaded; }
    bool IsMasterPeriodActive() const { return m_bMasterActive; }

    // --- The pass --------------------------------------------------------------------------------------------
    // Lists the folder: the "ss_" files into m_aStateFiles (sorted by UTF-16 code units), the writers of SWEEPER
    // messages into m_setSweeperComputers, the slave flags into the header's count and a fast slave's flag into
    // m_csFasterSlaveFlag. TRUE only when told to quit during the listing.
    bool CollectStatFile();
    // One master pass; TRUE when the master period ends.
    bool ProcessStateMsg(StateMsgPassResult* result = nullptr);
    // The pass after the heartbeat, the folder scan and the step-down check, for an observer that makes those
    // itself: it fills m_aStateFiles (sorted), m_setSweeperComputers and SetSlaveCount first. Begins a master period
    // when none is active.
    bool ProcessCollectedStateMsg(StateMsgPassResult* result = nullptr);
    // Writes the lists to "QuickDB7.bin.new", links the current snapshot to ".old" and renames ".new" over the
    // current one, then lets the own study list reload. Where hard links are refused the current snapshot is renamed
    // to ".old" instead (never copied); an ".old" that cannot be removed (a folder, say) is set aside, or else the
    // rebuild goes on without one. A snapshot that the lists' load found damaged never becomes ".old": the new one
    // replaces it and ".old" stays as it was. TRUE when the master period ends (mastership lost or told to quit); on
    // a failure FALSE with LastRebuildFailed() set, the current snapshot untouched.
    bool CreateQuickDB();
    bool LastRebuildFailed() const { return m_bRebuildFailed; }
    // The next pass must write a snapshot (a change, or a rebuild that failed).
    bool IsRebuildWanted() const { return m_bDBChanged || m_bRebuildOwed; }

    // --- The lists ------------------------------------------------------------------------------------------------
    int FindPatient(const QString& key) const;
    int FindStudyOfPatient(const QString& key) const;
    // The study whose folder (a trailing "/PAN.dcm" removed) is the image root joined with the message path.
    int FindStudy(const QString& storedPath) const;
    int FindStudyFolder(const QString& folder) const;
    // FALSE when a patient with the key exists; otherwise appends it with its index.
    bool AddPatient(const CPatientListItem& patient);
    void AppendStudy(const CStudyListItem& study);
    void ReplaceStudy(int index, const CStudyListItem& study);
    void RemoveStudy(int index);
    void RemovePatient(int index);
    // The lists without the entries removed in this pass (compacts them).
    const CPatientListArray& Patients();
    const CStudyListArray& Studies();

    // --- Studies on disk ----------------------------------------------------------------------------------------
    // Reads the study from disk and makes it ready; TRUE when the lists changed.
    bool MakeReady(const QString& storedPath);
    bool ReadDICOMInfo(const QString& storedPath, CPatientListItem& patient, CStudyListItem& study);
    // Writes "PACSStatus.bin" into the study's folder, which must exist under the root.
    bool CreatePACSStatFile(const QString& storedPath, int state);
    static QString DataTypeToModality(int dataType);

    // --- Rescan -------------------------------------------------------------------------------------------------
    // Creates the rescan worker; its thread starts after the pass's rebuild (ResumeRescan).
    void StartRescan();
    void ResumeRescan();
    // Stops and frees the worker; FALSE when it did not end within 29 s (it is then freed once it ends).
    bool CleanPatlistThread();
    bool IsRescanRunning() const;
    // For the rescan worker: whether it still belongs to the master period that started it.
    bool IsCurrentMasterPeriod(std::uint64_t period) const;
    RescanProgress& Progress() { return m_progress; }
    // The header as the next snapshot will carry it.
    StudyListSnapshotHeader GetHeader() const;

    const QString& GetImageRoot() const { return m_csImageRoot; }
    const QString& GetStateMsgFolder() const { return m_csStateMsgFolder; }
    const QString& GetQuickDBPath() const { return m_csQuickDBPath; }

    // --- State shared with the observer (its thread only, unless atomic) -----------------------------------------
    QStringList m_aStateFiles;
    std::set<QString> m_setSweeperComputers;
    QString m_csFasterSlaveFlag;
    bool m_bPending = false;
    std::atomic<bool> m_bDBChanged{false};
    QString m_csPendingRescan;
    CWorkerThreadGetPatList* m_pRescanThread = nullptr;

private:
    enum class End { Done, Kept };

    bool StillMaster() const { return !m_hooks.stillMaster || m_hooks.stillMaster(); }
    bool ToldToQuit() const { return m_hooks.toldToQuit && m_hooks.toldToQuit(); }
    bool LocalRootFallback() const { return m_hooks.localRootFallback && m_hooks.localRootFallback(); }
    void Notify(const QString& text) const;

    // One message file; `rejected` when its path was refused (logged).
    End HandleFile(const QString& name, bool& unreadable, bool& rejected, bool& quit);
    End HandleAnnounce(const QString& path, const QString& name, bool& rejected);
    void BuildIndexes();
    void Compact();

    QString m_csImageRoot;
    QString m_csComputerName;
    QString m_csStateMsgFolder;
    QString m_csQuickDBPath;
    ImageRootHooks m_hooks;

    CPatientListArray m_PatientList;
    CStudyListArray m_StudyList;
    std::vector<bool> m_abPatientRemoved;
    std::vector<bool> m_abStudyRemoved;
    bool m_bCompactWanted = false;
    // Indexes of the lists: a study folder (without "/PAN.dcm") to its entries in list order, a patient key to its
    // entry, a patient key to its studies in list order.
    std::unordered_map<QString, std::vector<int>> m_studyIndex;
    std::unordered_map<QString, int> m_patientIndex;
    std::unordered_map<QString, std::vector<int>> m_studiesOfPatient;

    bool m_bListsLoaded = false;
    bool m_bRebuildOwed = false;
    bool m_bTempsSwept = false;   // in this master period, last at m_dwTempsSweptTick
    DWORD m_dwTempsSweptTick = 0;
    // The snapshot as this master last loaded or wrote it: a pass that finds it otherwise (removed, replaced,
    // written by someone else) writes it again from the lists.
    struct SnapshotStamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const SnapshotStamp&) const = default;
    };
    static SnapshotStamp StampOf(const QString& path);
    SnapshotStamp m_snapshotStamp;
    // The snapshot as the lists' load found it damaged; empty when it was not.
    SnapshotStamp m_damagedStamp;
    bool m_bRebuildFailed = false;
    StudyListSnapshotHeader m_header;
    RescanProgress m_progress;
    std::atomic<std::uint64_t> m_nMasterPeriod{0};
    std::atomic<bool> m_bMasterActive{false};

    // Per pass.
    QStringList m_aProcessed;
    QStringList m_aTransferQueue;
    bool m_bRescanRequested = false;
    bool m_bRescanResumePending = false;
    // SWEEPER files that matched no ADD yet: passes seen.
    std::map<QString, int> m_sweeperWaits;
    // DELETE files whose study's folder was found gone: the tick count of that first look.
    std::map<QString, DWORD> m_goneSince;
    DWORD m_dwGoneLookAgainMs = kGoneLookAgainMs;
};
