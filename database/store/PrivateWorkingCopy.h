// A working copy of this workstation's own, for a study whose work-up another workstation has open: the study is then
// opened to look only, the screens read and write this folder as they do Workup000, and nothing of it reaches the
// shared image root. It lives in this process's private temporary folder and goes when the study is closed (or with
// the temporary folder when the program ends).
#pragma once

#include <QString>

namespace vx::workup {

// Makes a new, empty private working copy and fills it with the files of `from` (a saved work-up; nothing is copied
// when `from` is empty), as CopyWorkupFiles copies them. The folder, or an empty text when it cannot be made or filled.
QString MakePrivateWorkingCopy(const QString& from);
// Whether `folder` is a working copy made by MakePrivateWorkingCopy of this process.
bool IsPrivateWorkingCopy(const QString& folder);
// Removes a private working copy with everything in it, never following a link; nothing for any other folder.
void RemovePrivateWorkingCopy(const QString& folder);

} // namespace vx::workup
