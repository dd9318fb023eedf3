// The plain rules of installing and updating: version comparison and the text of a desktop entry. No windows.
#pragma once

#include <QString>

namespace vx::install {

// The installed version as stored ("%d, %d, %d, %d"): parts missing at the end count as 0.
void ParseStoredVersion(const QString& text, int version[4]);
// The first part that differs decides: > 0 when `a` is higher, < 0 when lower, 0 when equal.
int CompareVersions(const int a[4], const int b[4]);

// The text of a freedesktop ".desktop" entry that starts `executable` (an absolute path) in its folder, named `name`,
// with `comment`. Empty when a path cannot be written into an entry (it holds a line break).
QString DesktopEntryText(const QString& name, const QString& comment, const QString& executable);

} // namespace vx::install
