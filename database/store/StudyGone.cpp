#include "database/store/StudyGone.h"

#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace vx::store {

StudyPathState LookAtStudyPath(const QString& studyPath, const QString& imageRoot, QString* failedStep)
{
    if (studyPath.isEmpty() || imageRoot.isEmpty())
        return StudyPathState::Unknown;
    const QString root = QDir::cleanPath(imageRoot);
    const vx::WorkFolder folder(QDir::cleanPath(studyPath), vx::WorkFolder::Mode::Look, root);
    if (folder.IsOpen())
        return StudyPathState::Present;
    if (failedStep)
        *failedStep = folder.FailedStep();
    switch (folder.Error()) {
    case ENOENT:
        // A root that is not there (a share that went away) says nothing of its studies.
        return QDir::cleanPath(folder.FailedStep()) == root ? StudyPathState::Unknown : StudyPathState::Gone;
    case ELOOP: return StudyPathState::Link;
    // The file of a one-file study, a file where a folder belongs, a folder this user may not enter, the folder this
    // workstation holds moved and another put in its place: something has the name.
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ESTALE: return StudyPathState::Present;
    default: return StudyPathState::Unknown;
    }
}

StudyGoneStatus AnnounceStudyIfGone(const QString& studyPath, const QString& imageRoot)
{
    if (studyPath.isEmpty())
        return StudyGoneStatus::Present;
    // A root that is not there (a share that went away) says nothing of its studies: they are not dropped for it.
    // The root is the user's setting: it may well be a link to where the studies are.
    if (imageRoot.isEmpty() || !QFileInfo(imageRoot).isDir())
        return StudyGoneStatus::RootUnreachable;
    if (!IsPathBelowRoot(studyPath, imageRoot))
        return StudyGoneStatus::OutsideImageRoot;
    switch (LookAtStudyPath(studyPath, imageRoot)) {
    case StudyPathState::Gone: break;
    case StudyPathState::Unknown: return StudyGoneStatus::RootUnreachable;
    case StudyPathState::Present:
    case StudyPathState::Link: return StudyGoneStatus::Present;
    }
    DeleteItem item(MakeStudyStatePath(QDir::cleanPath(studyPath), QDir::cleanPath(imageRoot)), imageRoot);
    return item.Write() ? StudyGoneStatus::Announced : StudyGoneStatus::MessageNotWritten;
}

} // namespace vx::store
