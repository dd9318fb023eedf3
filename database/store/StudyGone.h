// A study found gone from the image root (its folder, or the file of a one-file study, deleted or moved on disk behind
// the study list's back) is announced to the database master as deleted, with the same study-state message a delete
// of the study writes, so that the master's next pass drops it from every workstation's list.
#pragma once

#include <QString>

namespace vx::store {

enum class StudyGoneStatus {
    Present,            // something is at the study's path (a link too): nothing was written
    RootUnreachable,    // the image root itself cannot be reached: nothing is known of its studies, nothing written
    OutsideImageRoot,   // the path is not below the image root: nothing was written
    Announced,          // the study is gone and the delete message was written
    MessageNotWritten,  // the study is gone, but the delete message could not be written
};

// Announces `studyPath` (a study folder, or a one-file study's file, as the study list names it) as deleted when
// nothing at all is at that path while the image root is there. The message names the path relative to the root.
StudyGoneStatus AnnounceStudyIfGone(const QString& studyPath, const QString& imageRoot);

} // namespace vx::store
