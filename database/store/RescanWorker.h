// The patient-list rescan: a worker that walks the image root to find studies the master's lists lack or list
// wrongly, and tells the master through study-state messages (ADD for a study it does not know, DELETE for a ready
// study whose folder is gone). It never touches the master's lists: it works from copies taken when it starts.
//
// The walk: patient folders (depth 1), their day folders (depth 2, also the raw data folders, whose files are raw
// studies), and the volume folders inside the day folders (depth 3). "(ServerStatus)" is skipped at every depth,
// "Output" and anything being written ("_WRITING" in the path, or a sibling named like it) at depth 3. Volume folders
// are examined first, newest day first, then the raw folders. A raw folder keeps "QuickRawdir5.bin", the summary of
// its files, so a later walk need not open them; a folder whose files are all known is not read at all.
//
// Use (the master starts it through CImageRootDatabase::StartRescan):
//     auto* w = new CWorkerThreadGetPatList(WorkerThreadProc);
//     w->m_csImageRoot = root; w->m_aPatients = ...; w->m_aStudies = ...;    // copies of the master's lists
//     w->m_pProgress = &progress;                   // counters published in the snapshot header
//     w->m_fnDBChanged = [] { ... };                // the master's next pass writes a snapshot carrying them
//     w->m_fnStillCurrentMaster = [] { ... };       // checked before every message written
//     w->CreateThread(CREATE_SUSPENDED); w->ResumeThread();
// Tests and benchmarks run Go() on a plain object (no thread). A folder that cannot be listed skips its subtree with
// a log line; a ready study is reported gone only when its own folder or file is confirmed missing.
#pragma once

#include "database/store/DatabaseNotice.h"
#include "database/store/StudyListItems.h"
#include "platform/Files.h"
#include "volume/WorkerThread.h"
#include "volume/study/StudyInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

struct RescanProgress;

inline const QString kQuickRawDirFileName = QStringLiteral("QuickRawdir5.bin");
inline constexpr char kQuickRawDirTitle[] = "Lumora QuickRawdir Patient Raw Data List File File Version 5";

// "QuickRawdir5.bin": the 64-byte title, an int32 count (0 when the records gathered differ from the files listed),
// then one record per file: 14 counted UTF-8 texts (character set, name, ID, time, date, birth date, sex, modality,
// ethnic group, FOV, kV, mA as "%f", exposure, orientation), the voxel size (double), the data type (int32) and the
// file's path relative to the image root beginning with '\'.
QByteArray EncodeQuickRawDir(const std::vector<CRawDataInfo>& records, int fileCount, const QString& imageRoot);
enum class QuickRawDirResult { Ok, NoTitle, CountDiffers, Damaged };
// Reads the cache of `rawFolder`: Ok with the records (paths rebuilt below the root) only when the title is found,
// the count equals `fileCount`, and every record is whole, names a file directly in `rawFolder` and the data ends
// there. A text longer than the bytes left or than 4096 bytes is damage; nothing is read past the data.
QuickRawDirResult DecodeQuickRawDir(QByteArrayView bytes, int fileCount, const QString& imageRoot,
                                    const QString& rawFolder, std::vector<CRawDataInfo>& records);

class CWorkerThreadGetPatList : public CWorkerThread {
public:
    // Raw-file ADD messages are paced: the next one waits this long after the previous one (a voxel size below
    // kFineVoxelSize marks a slow, fine reconstruction).
    static constexpr DWORD kFinePaceMs = 4000;
    static constexpr DWORD kPaceMs = 500;
    static constexpr double kFineVoxelSize = 0.29;
    static constexpr std::int64_t kRawKeyBase = 100000000;

    CWorkerThreadGetPatList();
    explicit CWorkerThreadGetPatList(AFX_THREADPROC pfnThreadProc);

    void Go() override;

    // The folder list: sort key to folder ("RAW_" + folder for raw folders), equal keys in insertion order.
    using FolderList = std::multimap<std::int64_t, QString>;
    // Known ready studies: folder (or file) to patient key; patient keys without a ready study found yet.
    using KnownStudyMap = std::unordered_map<QString, QString>;
    using PatientMap = std::unordered_map<QString, int>;

    // The walk below `path` at `depth`; folders that cannot be listed are counted and remembered.
    void BuildPatListItems(const QString& path, int depth, FolderList& folders);
    void GetPatlistInfoFromRawfile(const QString& folder, std::vector<CRawDataInfo>& records,
                                   const KnownStudyMap& known);
    bool GetQuickRawDir(const QString& folder, const QStringList& files, std::vector<CRawDataInfo>& records);
    void WriteQuickRawDir(const QString& folder, const QStringList& files, const std::vector<CRawDataInfo>& records);
    bool IsKnownStudy(const QString& path, KnownStudyMap& known, PatientMap& patients);
    // FALSE when the message was not written (no longer the current master, or the write failed).
    bool WriteAddItem(const QString& path);
    bool WriteDeleteItem(const QString& path);
    bool CheckForKill();
    // Lists a folder's entries (vx::FindFiles of folder + "/*"); tests stand in a folder that cannot be listed.
    virtual DWORD ListFolder(const QString& folder, std::vector<vx::FindEntry>& entries);

    // --- Inputs ---------------------------------------------------------------------------------------------------
    QString m_csImageRoot;
    CPatientListArray m_aPatients;
    CStudyListArray m_aStudies;
    RescanProgress* m_pProgress = nullptr;
    std::function<void()> m_fnDBChanged;
    std::function<bool()> m_fnStillCurrentMaster;
    std::function<void(const DatabaseNotice&)> m_fnNotify;
    // Progress is published at most this often ("PatlistRefresh" of the "Timing" section, in ms).
    DWORD m_dwRefreshMs = 20000;
    bool m_bPaceAdds = true;

    // --- What the run found ---------------------------------------------------------------------------------------
    int m_nRawFiles = 0;
    int m_nImageFolders = 0;
    int m_nAddsWritten = 0;
    int m_nDeletesWritten = 0;
    QStringList m_aUnlistable;     // folders that could not be listed (their subtrees were skipped)
    std::atomic<bool> m_bFinished{false};

private:
    int m_nCacheWriteFailures = 0;
    bool m_bOrphaned = false;

private:
    void SetCounter(std::atomic<std::int32_t> RescanProgress::*counter, std::int64_t value);
    void AddFailed();
    void DBChanged();
    bool UnderUnlistable(const QString& path) const;
    bool StillCurrentMaster() const { return !m_fnStillCurrentMaster || m_fnStillCurrentMaster(); }
    // Before every message: FALSE (and the run stops) once the master that started the run has stepped down.
    bool MayWrite();
    QString RelativePath(const QString& path) const;
    // Sleeps in short steps until `until` ms have passed since `from`; FALSE when told to quit meanwhile.
    bool PaceUntil(DWORD from, DWORD until);
};

// The progress estimate: milliseconds elapsed and folders processed of total give the seconds left.
std::int32_t RescanSecondsLeft(std::int64_t elapsedMs, std::int64_t total, std::int64_t processed);
