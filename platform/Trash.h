// The user's trash (the freedesktop layout: "files" and "info" folders with one ".trashinfo" file per entry) and the
// per-user private work folders whose content is moved there.
#pragma once

#include <QDateTime>
#include <QString>

namespace vx {

// The user's trash folder: $XDG_DATA_HOME/Trash.
QString TrashFolder();

// The text of a ".trashinfo" file for an entry that was at `originalPath` (absolute), deleted at `when` (local time).
QString TrashInfoText(const QString& originalPath, const QDateTime& when);

// Moves one entry (file, folder or symbolic link; a link is moved as the link, never followed) into the trash under a
// free name, with its ".trashinfo" file. TRUE when the entry is gone from its place.
bool MoveToTrash(const QString& path);

// TRUE when `path` is a folder itself (not a symbolic link to one), owned by this user, with no rights for group or
// others. Checked without following a link.
bool IsPrivateFolder(const QString& path);

// Makes `path` as a private folder (mode 0700) when it is missing. The folder, new or old, must pass IsPrivateFolder:
// otherwise (a symbolic link, another owner, a wider mode, not a folder) it is refused and FALSE returned.
bool OpenPrivateFolder(const QString& path);

// Moves every entry of a private folder to the trash, never following a link out of it. TRUE when the folder is empty
// afterwards; FALSE (and nothing moved) when it is not a private folder.
bool EmptyPrivateFolderToTrash(const QString& path);

} // namespace vx
