// Folder names that the study data objects build from header values (Patient ID, UIDs) are outside input: a file or
// a user may put anything there. Each component is made safe before it becomes part of a path, and every folder that
// is created or deleted is checked to lie below the image root.
#pragma once

#include <QString>

// The text as one folder name: separators ('/' and '\') and control characters become '_', and a name made only of
// dots ("." or "..") has its dots replaced by '_'. An empty text stays empty.
QString MakeSafeFolderComponent(const QString& text);
// True when `path` lies strictly below the folder `root`: after cleaning both paths (".", ".." and doubled separators
// resolved as text), and again after resolving symbolic links where the folders exist. False for an empty root.
bool IsPathBelowRoot(const QString& path, const QString& root);
