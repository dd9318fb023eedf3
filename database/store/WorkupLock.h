// The lock on a study's working copy: while a workstation has the study open it holds an advisory lock on the small
// file "Workup.lock" in the study folder, which names the holder's computer. The lock belongs to the open file, so the
// system drops it when the holder ends in any way: a file with a name but no lock is the leftover of a workstation
// that crashed and is taken over without a question.
//
// The lock file is made and locked in the study folder opened once, without following a link at any step and without
// making or replacing anything on the way. That folder is held (vx::HeldFolder) while the lock is: a study folder that
// someone renames, and another put in its place, between the lock and a write of the working copy makes the write
// fail instead of reaching a study whose lock another workstation may hold.
#pragma once

#include "platform/SharedFolders.h"

#include <QString>

namespace vx::workup {

inline constexpr char kWorkupLockFileName[] = "Workup.lock";

// The lock file of a study folder.
QString WorkupLockPath(const QString& studyFolder);

// What had the lock file's name when the lock was not had, for the user and the log.
struct WorkupLockFacts {
    QString path;        // the lock file
    bool found = false;  // something had the name (owner and mode are its own)
    unsigned owner = 0;
    unsigned mode = 0;   // the access bits
    int error = 0;       // the system's reason (errno) when the lock could not be had; 0 when another holds it
};

// What has the name `path` now (its owner and mode), looked at without following a link at any step of the path,
// with `error` as the reason.
WorkupLockFacts EntryFacts(const QString& path, int error);

class WorkupLock {
public:
    enum class Result {
        Taken,           // the lock is ours; no one held it before
        TakenOver,       // the lock is ours; the file named a workstation that no longer holds it
        HeldByOther,     // another live workstation (or program) holds it; `holder` names it (empty when unnamed)
        Unusable,        // a lock file that this user can neither read, lock nor replace: whether another user holds
                         // it cannot be told
        FolderReadOnly,  // the study's folder cannot be written here (a read-only medium or share, no permission,
                         // a full disk): no lock file can be made or replaced
        Failed,          // any other failure of the file system
    };

    WorkupLock() = default;
    WorkupLock(const WorkupLock&) = delete;
    WorkupLock& operator=(const WorkupLock&) = delete;
    ~WorkupLock();

    // Takes the study's lock and writes `computerName` into the file. `holder` receives the name found in the file
    // (the live holder for HeldByOther, the stale one for TakenOver). A lock held before is released first unless it
    // is the same study's (then Taken at once).
    // `facts` receives what had the lock file's name when the lock was not taken.
    Result Acquire(const QString& studyFolder, const QString& computerName, QString* holder = nullptr,
                   WorkupLockFacts* facts = nullptr);
    // Whether a live workstation (or program, this one included) holds the study's lock; `holder` receives the name
    // in the file. FALSE when nobody holds it, or when there is no lock file to look at. A lock file that this user
    // may not read counts as held, by a holder that cannot be named (`facts` then tells its owner and mode).
    static bool IsHeldByOther(const QString& studyFolder, QString* holder = nullptr, WorkupLockFacts* facts = nullptr);
    // Empties the file and drops the lock; nothing when none is held.
    void Release();

    bool IsHeld() const { return m_fd >= 0; }
    const QString& StudyFolder() const { return m_szStudyFolder; }
    // Whether the study folder's path still leads to the folder whose lock is held (FALSE when none is held).
    bool IsStudyFolderReached() const { return IsHeld() && m_held.IsReached(); }

private:
    int m_fd = -1;
    QString m_szStudyFolder;
    vx::HeldFolder m_held;
};

} // namespace vx::workup
