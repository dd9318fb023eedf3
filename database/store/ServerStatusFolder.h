// The image root's status folder "(ServerStatus)", where the workstations elect their database master and keep the
// study list: whether this user can use it, and if not, what stands at its name and why, told as that folder.
#pragma once

#include <QString>

namespace vx::store {

// The status folder of `imageRoot`.
QString ServerStatusFolderPath(const QString& imageRoot);

// Why this user cannot use the image root's status folder, as a sentence for the log and the user: what is at its
// name (a link this user may not replace, with what it names; something other than a folder; a folder this user may
// not open; nothing), the system's reason, and that the study list cannot be kept until it is mended. With `write`
// the folder must also let this user make files in it. Empty when the folder can be used, and when the image root
// itself cannot be opened (that is told as the root's fault elsewhere). A link there that this user may replace is
// replaced by a folder of the program's own, as every use of the folder does, and a missing folder is made, as the
// program's start makes it.
QString ServerStatusFolderProblem(const QString& imageRoot, bool write);

} // namespace vx::store
