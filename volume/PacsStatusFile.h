// "PACSStatus.bin" in a study folder: one little-endian int32, the study's state of sending to a picture archive
// (PACSState: 0 none, 1 sent, 2 committed, 3 send failed, 4 commit failed, 5 partly failed). The image-root observer
// writes it; the study reader and the observer read it.
#pragma once

#include <QString>

inline const QString kPacsStatusFileName = QStringLiteral("PACSStatus.bin");

// The state in the folder's file: 0 when the file is missing, not a regular file (a link, a pipe: logged), unreadable,
// shorter than 4 bytes or holds a value outside 0 to 5.
int ReadPACSStatusFile(const QString& studyFolder);
