// Deleting a study folder of the image root for good: the folder with everything in it, then the patient folders above
// it that are left empty, walking upwards and stopping at the image root, which is never removed. The folder must lie
// strictly below the image root, also after its symbolic links are resolved; nothing outside is touched, and links
// inside the folder are removed as links, never followed. A study that a workstation has open (it holds the study's
// work-up lock) is not touched. The study-state message that drops the study from every
// workstation's list is written only once the folder is really gone.
#pragma once

#include "database/store/WorkupLock.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vx::store {

enum class StudyDeleteStatus {
    Deleted,            // the folder is gone and the delete message was written
    OutsideImageRoot,   // the folder is not below the image root (or it is the root): nothing was done
    InUse,              // a workstation has the study open (it holds its work-up lock): nothing was done
    NotRemoved,         // the folder (or part of it) is still there: no message was written
    MessageNotWritten,  // the folder is gone, but the delete message could not be written
};

struct StudyDeleteResult {
    StudyDeleteStatus status = StudyDeleteStatus::OutsideImageRoot;
    QString folder;               // the study folder acted on
    QString holder;               // InUse: the workstation that has it open (empty when it gives no name)
    vx::workup::WorkupLockFacts lock;   // InUse: the study's lock file; an error when this user may not read it
    QStringList removedParents;   // the emptied folders above it that were removed, nearest first
};

// The study folder of a selection in the study list: a path ending in ".dcm" (any case) stands for its folder.
QString StudyFolderOfSelection(const QString& selectedPath);

// Removes a folder with its contents; false when something could not be removed.
using FolderRemover = std::function<bool(const QString& folder)>;

// Deletes `studyFolder` below `imageRoot` as the file comment says; the message names the folder relative to the root.
// `remove` takes the folder tree away (the file system's recursive removal unless given).
StudyDeleteResult DeleteStudyFolder(const QString& studyFolder, const QString& imageRoot,
                                    const FolderRemover& remove = FolderRemover());

} // namespace vx::store
