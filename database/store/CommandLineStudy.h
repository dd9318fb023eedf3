// A study named on the command line that the study list does not hold (yet): whether it is worth waiting for the
// image root's scan to list it, or why it can never be opened.
#pragma once

#include <QString>

namespace vx::store {

enum class UnlistedStudy {
    ImageRoot,    // the image root itself: no study to open, the program starts on the root's study list
    AwaitScan,    // a study folder, a ".dcm" file or a raw-frame file below the image root: the scan lists it
    Missing,      // nothing at the path
    NotAStudy,    // a folder that holds no finished study, or a file other than a ".dcm" file
    OutsideRoot,  // a study that lies outside the image root: the root's scan never lists it
};

// `given` is the path as named (absolute), `rebased` the same moved under `imageRoot`. A finished study folder holds
// the (empty) file "QuickDir7.bin"; a raw-frame file lies directly in a day folder of a patient folder of the root
// (the scan's raw folders), its name one that the scan reads (a study's UID, without an extension). The image root
// named as the study (as a start on a new, empty root names it) is no study and no fault.
UnlistedStudy ClassifyUnlistedStudy(const QString& given, const QString& rebased, const QString& imageRoot);

// The image root that `path` lies in: the nearest folder above it that holds a "(ServerStatus)" folder, as every image
// root does; empty when it lies in none (then only an import brings it into one).
QString ImageRootAbove(const QString& path);

} // namespace vx::store
