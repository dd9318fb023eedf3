// A study named on the command line, moved under the current image root: studies lie three folders deep below the
// root (patient, day, series), so the last three components of an absolute path (four for a ".dcm" file in a study
// folder) are kept and placed under the root; a relative path is taken as relative to the root.
#pragma once

#include <QString>

namespace vx::store {

// The path without a trailing '/'. Absolute (starting with '/'): keeps 3 trailing components (4 for a path ending in
// ".dcm", without case); when the path has fewer separators than that it is returned unchanged, and a path already
// under `imageRoot` too; otherwise `imageRoot` followed by the kept components. Relative: kept components 2 (3 for
// ".dcm"); with fewer separators unchanged, else `imageRoot` + "/" + the path. A path with a ".." component is never
// moved under the root (returned unchanged).
QString RebaseStudyPathOnImageRoot(const QString& path, const QString& imageRoot);

} // namespace vx::store
