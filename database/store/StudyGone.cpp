#include "database/store/StudyGone.h"

#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace vx::store {

namespace {

// Nothing at all at `path`, not even a link; an entry that cannot be examined (no permission, I/O error) is there.
bool NothingAt(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

} // namespace

StudyGoneStatus AnnounceStudyIfGone(const QString& studyPath, const QString& imageRoot)
{
    if (studyPath.isEmpty() || !NothingAt(studyPath))
        return StudyGoneStatus::Present;
    // A root that is not there (a share that went away) says nothing of its studies: they are not dropped for it.
    // The root is the user's setting: it may well be a link to where the studies are.
    if (imageRoot.isEmpty() || !QFileInfo(imageRoot).isDir())
        return StudyGoneStatus::RootUnreachable;
    if (!IsPathBelowRoot(studyPath, imageRoot))
        return StudyGoneStatus::OutsideImageRoot;
    DeleteItem item(MakeStudyStatePath(QDir::cleanPath(studyPath), QDir::cleanPath(imageRoot)), imageRoot);
    return item.Write() ? StudyGoneStatus::Announced : StudyGoneStatus::MessageNotWritten;
}

} // namespace vx::store
