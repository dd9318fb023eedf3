#include "database/store/LookOnly.h"

#include "database/store/WorkupFolders.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::workup {
namespace {

QString Text(UINT id) { return vx::res::LoadString(id); }

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Why the lock could not be had: the system's reason, or a live holder that gives no name.
QString ReasonText(const WorkupLockFacts& facts)
{
    return facts.error != 0 ? vx::SystemErrorText(facts.error) : Text(IDS_LOCK_HELD_UNNAMED);
}

// Whether this user may write the study's work-ups: the "LoadStatus" folder (the study's folder while it has none)
// and the working copy, where it exists, each reached without following a link. The facts of the first that refuses
// (for a link on the way, of that link, with ELOOP); a zero error when none does.
WorkupLockFacts WorkupsWriteRefusal(const QString& studyFolder)
{
    const QString loadStatus = studyFolder + QStringLiteral("/LoadStatus");
    // Why the folder cannot be written; a zero error when it can, or when it is missing.
    const auto refusal = [](const QString& path) {
        const vx::WorkFolder folder(path, vx::WorkFolder::Mode::Look);
        if (!folder.IsOpen()) {
            if (folder.Error() == ENOENT)
                return WorkupLockFacts{};
            return EntryFacts(folder.Error() == ELOOP ? folder.FailedStep() : path, folder.Error());
        }
        return ::faccessat(folder.Fd(), ".", W_OK, AT_EACCESS) == 0 ? WorkupLockFacts{} : EntryFacts(path, errno);
    };
    for (const QString& path : {loadStatus, WorkupFolderPath(studyFolder, 0)}) {
        if (WorkupLockFacts facts = refusal(path); facts.error != 0)
            return facts;
    }
    // No "LoadStatus" yet: it is made in the study's folder.
    if (!EntryFacts(loadStatus, 0).found)
        return refusal(studyFolder);
    return WorkupLockFacts{};
}

// The look-only state of a study whose work-ups cannot be written, as `facts` tells: a link on the way, or a folder
// that refuses.
LookOnly Unwritable(const WorkupLockFacts& facts)
{
    LookOnly state;
    state.why = facts.error == ELOOP ? LookOnly::Why::Link : LookOnly::Why::ReadOnly;
    state.facts = facts;
    return state;
}

} // namespace

QString LockFileText(const WorkupLockFacts& facts)
{
    if (!facts.found)
        return Shown(facts.path);
    return vx::Format(Text(IDS_LOCK_FILE_OWNER_MODE), Shown(facts.path), vx::UserText(facts.owner),
                      vx::ModeText(facts.mode));
}

QString UnnamedHolderText(const WorkupLockFacts& facts)
{
    if (!facts.found)
        return Text(IDS_LOCK_HOLDER_UNKNOWN);
    return vx::Format(Text(IDS_LOCK_HOLDER_UNNAMED), vx::UserText(facts.owner), vx::ModeText(facts.mode));
}

QString LookOnly::QuestionText() const
{
    switch (why) {
    case Why::KeptBy: return vx::Format(Text(IDS_WORKUP_IN_USE), holder);
    case Why::LockUnusable: return vx::Format(Text(IDS_WORKUP_LOCK_UNUSABLE), LockFileText(facts), ReasonText(facts));
    case Why::ReadOnly:
    case Why::Link:
    case Why::None: break;
    }
    return QString();
}

QString LookOnly::CaptionText(const QString& product) const
{
    switch (why) {
    case Why::KeptBy: return vx::Format(Text(IDS_LOOK_ONLY_CAPTION), product, holder);
    case Why::LockUnusable: return vx::Format(Text(IDS_LOOK_ONLY_CAPTION_UNNAMED), product, UnnamedHolderText(facts));
    case Why::ReadOnly:
        return vx::Format(Text(IDS_LOOK_ONLY_CAPTION_READ_ONLY), product, vx::SystemErrorText(facts.error));
    case Why::Link: return vx::Format(Text(IDS_LOOK_ONLY_CAPTION_LINK), product, Shown(facts.path));
    case Why::None: break;
    }
    return product;
}

QString LookOnly::StatusText() const
{
    switch (why) {
    case Why::KeptBy: return vx::Format(Text(IDS_LOOK_ONLY_STATUS), holder);
    // The status strip's field is short: the owner and mode alone, the folder's state alone (the caption and the
    // refusal say more).
    case Why::LockUnusable:
        return facts.found ? vx::Format(Text(IDS_LOOK_ONLY_STATUS_UNNAMED), vx::UserText(facts.owner), vx::ModeText(facts.mode))
                           : vx::Format(Text(IDS_LOOK_ONLY_STATUS), UnnamedHolderText(facts));
    case Why::ReadOnly: return Text(IDS_LOOK_ONLY_STATUS_READ_ONLY);
    case Why::Link: return Text(IDS_LOOK_ONLY_STATUS_LINK);
    case Why::None: break;
    }
    return QString();
}

QString LookOnly::RefusalText() const
{
    switch (why) {
    case Why::KeptBy: return vx::Format(Text(IDS_WORKUP_LOOK_ONLY), holder);
    case Why::LockUnusable: return vx::Format(Text(IDS_WORKUP_LOOK_ONLY_UNNAMED), UnnamedHolderText(facts));
    case Why::ReadOnly:
        return vx::Format(Text(IDS_WORKUP_LOOK_ONLY_READ_ONLY), Shown(facts.path), vx::SystemErrorText(facts.error));
    case Why::Link: return vx::Format(Text(IDS_WORKUP_LOOK_ONLY_LINK), Shown(facts.path));
    case Why::None: break;
    }
    return QString();
}

QString LookOnly::LogText(const QString& studyFolder) const
{
    switch (why) {
    case Why::KeptBy:
        return vx::Format(u"Work-up lock %s is held by %s: the study %s can only be looked at here", LockFileText(facts),
                          holder, studyFolder);
    case Why::LockUnusable:
        return vx::Format(u"Work-up lock %s could not be taken (%s): another user may hold it, so the study %s can only "
                          u"be looked at here",
                          LockFileText(facts), ReasonText(facts), studyFolder);
    case Why::ReadOnly:
        return vx::Format(u"%s cannot be written (%s): the study %s can only be looked at here", LockFileText(facts),
                          ReasonText(facts), studyFolder);
    case Why::Link:
        return vx::Format(u"%s: the study %s can only be looked at here", vx::LinkNotFollowedText(facts.path),
                          studyFolder);
    case Why::None: break;
    }
    return QString();
}

LookOnly TakeStudyLock(WorkupLock& lock, const QString& studyFolder, const QString& computerName, QString* log)
{
    if (log)
        log->clear();
    LookOnly state;
    // Where the work-ups cannot be written (or only through a link) the lock is not even tried: nothing of the study
    // is written here, its lock file included.
    const WorkupLockFacts refusal = WorkupsWriteRefusal(studyFolder);
    if (refusal.error != 0) {
        state = Unwritable(refusal);
        if (log)
            *log = state.LogText(studyFolder);
        return state;
    }
    QString holder;
    const WorkupLock::Result result = lock.Acquire(studyFolder, computerName, &holder, &state.facts);
    switch (result) {
    case WorkupLock::Result::Taken:
    case WorkupLock::Result::TakenOver:
        if (result == WorkupLock::Result::TakenOver && log)
            *log = vx::Format(u"Work-up lock of %s taken over from %s, which no longer holds it", studyFolder, holder);
        state.facts = WorkupLockFacts{};
        return state;
    case WorkupLock::Result::HeldByOther:
        // A live holder that gives no name is told by its lock file's owner and mode.
        state.why = holder.isEmpty() ? LookOnly::Why::LockUnusable : LookOnly::Why::KeptBy;
        state.holder = holder;
        break;
    case WorkupLock::Result::Unusable: state.why = LookOnly::Why::LockUnusable; break;
    case WorkupLock::Result::Failed:
        // A link put on the way since the look above is told as that link.
        if (state.facts.error == ELOOP)
            state = Unwritable(state.facts);
        else
            state.why = LookOnly::Why::LockUnusable;
        break;
    case WorkupLock::Result::FolderReadOnly: {
        // Told by the folder: nothing of the study can be written here.
        const int error = state.facts.error;
        state.why = LookOnly::Why::ReadOnly;
        state.facts = EntryFacts(studyFolder, error);
        break;
    }
    }
    if (log)
        *log = state.LogText(studyFolder);
    return state;
}

} // namespace vx::workup
