// The study list snapshot: the one binary file of an image root ("(ServerStatus)/QuickDB7.bin") that lists every
// patient and study known on the root, with a small header telling how far the current rescan has come and which
// workstation is the database master. Only the master writes it; every workstation reads it.
//
// Layout (little-endian int32 unless said otherwise):
//   0  title "KOR Study List Snapshot" and one NUL (24 bytes)      24  version 7
//   28 folders total   32 folders done   36 folders failed   40 seconds left   44 slaves
//   48 master name (string), patient count P, study count S, P patient records, S study records.
// A string is an int32 n and n bytes: UTF-8 text and one NUL. An empty text is written as one blank; a number that
// is not finite as an empty text (n = 1). Patient record: character set, person name, ID, birth date, sex, ethnic
// group. Study record: patient key, file type, study time, study date, orientation, FOV, voxel size, kV, mA (numbers
// as "%f" texts in the "C" conventions), exposure time, the folder relative to the image root with '\' separators,
// then data type, state, PACS status, BRX flag and rotated flag as int32.
//
// The file lives on a folder that every workstation may write, so the reader trusts nothing in it: it must be a regular
// file of at most 512 MiB, every length must lie in 1..520 and within the bytes left, the counts must fit the file, and a folder is joined to the local root only
// when it is relative and has no "." or ".." part (a study whose folder would leave the root is dropped and logged).
#pragma once

#include "database/store/StudyListItems.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vx {
class WorkerPool;
}

struct StudyListSnapshotHeader {
    std::int32_t nFoldersTotal = 0;   // folders the rescan must examine (0 before any rescan reported)
    std::int32_t nFoldersDone = 0;
    std::int32_t nFoldersFailed = 0;
    std::int32_t nSecondsLeft = 0;
    std::int32_t nSlaves = 0;         // presence flags of other workstations that the master counted
    QString szMaster;                 // computer name of the database master
};

// "QuickDB%d.bin" with the format version.
QString GetSnapshotFileName();

// The steps of a load that ask the system for something; a test may make one fail as a share would.
enum class SnapshotLoadStep { Open, Lock, Read };
// Asked before each step with the file's path: 0 lets it go on, an errno value makes it fail with that error. Empty:
// no faults. Not for use while loads run on other threads.
using SnapshotLoadFault = std::function<int(SnapshotLoadStep, const QString& path)>;
void SetSnapshotLoadFault(SnapshotLoadFault fault);

class CStudyListSnapshot {
public:
    static constexpr std::int32_t kVersion = 7;
    static constexpr int kTitleSize = 24;
    static constexpr int kMaxStringBytes = 520;   // text and its NUL

    static constexpr int kRecordsPerRun = 128;

    enum Result { Ok = 0, SharingViolation = 1, Failed = 2 };

    // Fixes the file path: the image root's "(ServerStatus)" folder and GetSnapshotFileName. Opens nothing.
    explicit CStudyListSnapshot(const QString& imageRoot);
    ~CStudyListSnapshot();
    CStudyListSnapshot(const CStudyListSnapshot&) = delete;
    CStudyListSnapshot& operator=(const CStudyListSnapshot&) = delete;

    void SetHeader(const StudyListSnapshotHeader& header) { m_header = header; }
    StudyListSnapshotHeader GetHeader() const { return m_header; }
    const QString& GetPath() const { return m_szPath; }

    // Writes both arrays to `targetPath` (empty: the object's own path) through a temporary file in the same folder
    // that is renamed over the target, so a reader sees the old or the new file, never part of one. Returns 0, 1 when
    // another process holds the target (a reader or another writer), 2 on any other failure (the target read-only, a
    // short write, a folder that cannot hold the file); on failure the target is left as it was. A patient or study
    // with a text that does not fit the format (over 519 bytes of UTF-8), or a study whose folder does not lie under
    // the image root, is left out of the file and logged: nothing is cut.
    int Save(const CPatientListArray& patients, const CStudyListArray& studies, const QString& targetPath = QString());

    // Replaces both arrays with the file's contents and returns 0, 1 when the writer holds the file, 2 when it is
    // missing, unreadable or damaged. A missing file, a wrong title or a wrong version leave the arrays untouched;
    // any other damage empties both. An error of the system while opening, locking or reading the file (a passing
    // network error, a share without a lock service) tells nothing of its contents: 2 with Unreadable() set, the
    // arrays untouched when the file could not be opened or locked and emptied when a read failed, EmptiedArrays()
    // clear in both cases. Null arrays give 2.
    int Load(CPatientListArray* patients, CStudyListArray* studies);

    // Load builds the records in runs of `recordsPerRun` on the threads of `pool` (null: the program's shared pool).
    void SetReadThreads(vx::WorkerPool* pool, int recordsPerRun = kRecordsPerRun)
    {
        m_pPool = pool;
        m_nRecordsPerRun = recordsPerRun;
    }

    // After Load: whether it emptied the arrays (damage found past the title and version).
    bool EmptiedArrays() const { return m_bEmptied; }
    // After Load: the file exists but could not be read (open, lock or read error); try again later.
    bool Unreadable() const { return m_bUnreadable; }
    // After Load: the file does not exist.
    bool Missing() const { return m_bMissing; }
    // Reads another file of the same format (the previous snapshot, ".old") instead of the root's own.
    void SetPath(const QString& path) { m_szPath = path; }

    // Closes the file when it is still open.
    void Close();

private:
    int m_fd = -1;
    bool m_bEmptied = false;
    bool m_bUnreadable = false;
    bool m_bMissing = false;
    vx::WorkerPool* m_pPool = nullptr;
    int m_nRecordsPerRun = kRecordsPerRun;
    QString m_szPath;
    QString m_szImageRoot;
    StudyListSnapshotHeader m_header;
};

// The study folder relative to `imageRoot` as the snapshot stores it ('\' separators, normally starting with one);
// false when the folder does not lie under the root.
bool MakeSnapshotRelativeFolder(const QString& imageRoot, const QString& folder, QString& relative);
// The local folder for a stored relative folder: `imageRoot` joined with its parts; false when the text is not
// relative (a drive, a share, a leading "//") or has an empty, "." or ".." part, so the folder would not stay
// under the root.
bool ResolveSnapshotFolder(const QString& imageRoot, const QString& relative, QString& folder);
