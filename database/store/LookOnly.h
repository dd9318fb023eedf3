// A study opened to look only: the shared working copy in the image root is written only by the workstation that holds
// the study's work-up lock. Every other outcome of taking it opens the study here on a working copy of this
// workstation's own, outside the root, and nothing is saved: another workstation holds the lock (the user is asked
// first, naming it), the lock file is one that this user can neither read, lock nor replace, or anything else failed
// (asked first too, naming the lock file's owner and mode), the study's folder cannot be written at all (a
// read-only medium or share, no permission: opened so without a question), or a folder on the way to its work-ups is
// a link (someone moved a folder and left a link in its place), which the program does not follow: opened so without
// a question, and told. The texts the user and the log get for each come from here.
#pragma once

#include "database/store/WorkupLock.h"

#include <QString>

namespace vx::workup {

struct LookOnly {
    enum class Why {
        None,          // the lock is this workstation's: the study is worked on in the root
        KeptBy,        // a live workstation holds the lock: `holder` names it
        LockUnusable,  // the lock could not be had, and another user may hold it (the facts tell the lock file)
        ReadOnly,      // the study's folder cannot be written here (`facts.path` is the folder)
        Link,          // a folder on the way to the work-ups is a link (`facts.path` is that link)
    };
    Why why = Why::None;
    QString holder;         // KeptBy: the workstation's name
    WorkupLockFacts facts;  // LockUnusable: the lock file; ReadOnly: the folder; error: the system's reason

    bool IsSet() const { return why != Why::None; }
    // Whether the user is asked before the study opens to look only (never where nothing could be written anyway).
    bool Asks() const { return why == Why::KeptBy || why == Why::LockUnusable; }
    // The question before the study opens to look only (Yes opens it so).
    QString QuestionText() const;
    // The window's caption while it lasts, after the program's name `product`.
    QString CaptionText(const QString& product) const;
    // The status strip's text while the study is in memory.
    QString StatusText() const;
    // What a save or a delete of the work-ups is told; a link on the way is told so at the open as well.
    QString RefusalText() const;
    // The log's line: the lock file (or the folder), its owner and mode and the system's reason.
    QString LogText(const QString& studyFolder) const;
};

// Who may hold a lock whose holder has no name: "another user (owner alice, mode 0600)".
QString UnnamedHolderText(const WorkupLockFacts& facts);
// The lock file (or folder) of `facts` as it is told: its path, with its owner and mode when something has the name.
QString LockFileText(const WorkupLockFacts& facts);

// Takes the study's work-up lock into `lock` for this workstation (`computerName`), or tells why the study can only be
// looked at here: then `lock` holds nothing. A study whose work-ups this user cannot write (its "LoadStatus" folder,
// the study's folder while it has none, or the working copy is write-protected) is read-only here, and one with a link
// at a folder on the way to them (patient, date, study, "LoadStatus", the working copy) is told by that link; in both
// its lock is not touched, and nothing is made or replaced. `log` receives a line for the log when there is more to say than a plain take (a lock taken over from
// a workstation that is gone, or why the study is look-only).
LookOnly TakeStudyLock(WorkupLock& lock, const QString& studyFolder, const QString& computerName, QString* log);

} // namespace vx::workup
