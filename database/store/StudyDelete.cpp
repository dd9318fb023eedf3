#include "database/store/StudyDelete.h"

#include "core/KORLog.h"
#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"
#include "database/store/LookOnly.h"
#include "database/store/WorkupLock.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFileInfo>

namespace vx::store {
namespace {

// An entry of the file system at `path`, also a link whose target is gone.
bool Present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The path with its symbolic links resolved when it exists, else cleaned as text.
QString Resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

QString StudyFolderOfSelection(const QString& selectedPath)
{
    if (!selectedPath.endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive))
        return selectedPath;
    const int slash = selectedPath.lastIndexOf(u'/');
    return slash > 0 ? selectedPath.left(slash) : selectedPath;
}

StudyDeleteResult DeleteStudyFolder(const QString& studyFolder, const QString& imageRoot, const FolderRemover& remove)
{
    StudyDeleteResult result;
    result.folder = studyFolder;
    // Both paths as the file system has them, so that the walk upwards meets the root whatever links lead to it.
    const QString root = Resolved(imageRoot);
    const QString folder = Resolved(studyFolder);
    if (!IsPathBelowRoot(studyFolder, imageRoot) || !folder.startsWith(root + u'/')) {
        LogError(u"CVexaLumoraDlg::OnDeleteStudy refused to delete %s: it is not inside the image root %s", studyFolder,
                 imageRoot);
        return result;
    }

    // Removing the folder under a workstation that has the study open would pull its files away while it works on
    // them (on this system the removal succeeds whoever has them open).
    // A lock file that this user may not read counts as held: its holder cannot be asked.
    if (vx::workup::WorkupLock::IsHeldByOther(folder, &result.holder, &result.lock)) {
        result.status = StudyDeleteStatus::InUse;
        if (result.lock.error != 0)
            LogWarning(u"CVexaLumoraDlg::OnDeleteStudy did not delete %s: its work-up lock %s cannot be read by this user "
                       u"(%s), so another user may have the study open",
                       folder, vx::workup::LockFileText(result.lock), vx::SystemErrorText(result.lock.error));
        else
            LogWarning(u"CVexaLumoraDlg::OnDeleteStudy did not delete %s: it is open on %s", folder,
                       result.holder.isEmpty() ? vx::workup::UnnamedHolderText(result.lock) : result.holder);
        return result;
    }

    // The removal never goes through a link: the folder is removed as it is named below the root, each step reached
    // without following a link (a link at the study's own name is removed itself, and what it names stays).
    const QString namedRoot = QDir::cleanPath(QDir(imageRoot).absolutePath());
    const QString named = QDir::cleanPath(QDir(namedRoot).absoluteFilePath(studyFolder));
    const QString removed = remove ? folder : named;
    if (Present(removed)) {
        if (remove)
            remove(folder);
        else
            vx::RemoveFolderTree(named, namedRoot);
    }
    if (Present(removed)) {
        result.status = StudyDeleteStatus::NotRemoved;
        LogError(u"CVexaLumoraDlg::OnDeleteStudy could not remove %s", folder);
        return result;
    }

    // The patient folders left empty go too, never the image root.
    QString parent = removed;
    const QString parentRoot = remove ? root : namedRoot;
    for (;;) {
        const int slash = parent.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        parent.truncate(slash);
        if (parent.size() < 2 || !parent.startsWith(parentRoot + u'/'))
            break;
        // Only an empty folder is removed: a folder that holds anything ends the walk.
        if (!vx::RemoveEmptyFolder(parent, parentRoot))
            break;
        result.removedParents << parent;
    }

    DeleteItem item(MakeStudyStatePath(folder, root), imageRoot);
    if (!item.Write()) {
        result.status = StudyDeleteStatus::MessageNotWritten;
        LogError(u"CVexaLumoraDlg::OnDeleteStudy could not write the delete message for %s", folder);
        return result;
    }
    result.status = StudyDeleteStatus::Deleted;
    return result;
}

} // namespace vx::store
