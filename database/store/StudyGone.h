// A study found gone from the image root (its folder, or the file of a one-file study, deleted or moved on disk behind
// the study list's back) is announced to the database master as deleted, with the same study-state message a delete
// of the study writes. The master drops it from the shared list only when it finds the folder still gone a list pass
// later (a folder renamed away for a moment, or a share out of reach for a moment, is back by then).
#pragma once

#include <QString>

namespace vx::store {

// What is at a study's path below the image root, looked at from the root one step at a time without following a
// link and without changing anything.
enum class StudyPathState {
    Present,   // something is there: the study's folder or file (or another folder that holds its name, a file on the
               // way, a folder this user may not enter)
    Gone,      // a step below the root is missing: nothing at all has the study's name any more
    Link,      // a step is a link (to a folder, or leading nowhere): the program does not follow it
    Unknown,   // the image root itself cannot be reached, or the system failed: nothing is known of the study
};
// `failedStep`, when given, receives the step that is a link (Link) or that is missing (Gone).
StudyPathState LookAtStudyPath(const QString& studyPath, const QString& imageRoot, QString* failedStep = nullptr);

enum class StudyGoneStatus {
    Present,            // something is at the study's path (a link too): nothing was written
    RootUnreachable,    // the image root itself cannot be reached: nothing is known of its studies, nothing written
    OutsideImageRoot,   // the path is not below the image root: nothing was written
    Announced,          // the study is gone and the delete message was written
    MessageNotWritten,  // the study is gone, but the delete message could not be written
};

// Announces `studyPath` (a study folder, or a one-file study's file, as the study list names it) as deleted when
// nothing at all is at that path while the image root is there (a link at any step is something). The message names
// the path relative to the root.
StudyGoneStatus AnnounceStudyIfGone(const QString& studyPath, const QString& imageRoot);

} // namespace vx::store
