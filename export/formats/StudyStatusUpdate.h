// The rewrite of an exported study's status file "LoadStatus/StudyStatus.bin" after its files were merged into one
// multi-frame file or a multi-frame file was split: the file list changes, the rest of the summary stays as read.
//   - after a merge: the multi-frame flag 1 and one row, the merged file at position 0.0; the slice count as read;
//   - after a split: the flag 0 and one row per frame file with its position; the slice count is the frames'.
// Rows hold bare file names, as the viewer writes them. A file of a foreign title is left alone; a file that cannot
// be read (a slice count above 5000, a file that ends early) is deleted, so that the viewer rebuilds it. The new file
// is written as version 3.0, title at byte 0, through a temporary file and a rename.
#pragma once

#include <QString>

#include <vector>

// One file of a study: its name and its slice position (mm).
struct StudyFileEntry {
    QString name;
    double position = 0.0;
};

enum class StudyStatusUpdate {
    NoFile,         // the study has no status file
    ForeignTitle,   // left as it was
    Deleted,        // unreadable: removed
    Rewritten,
    WriteFailed,    // the file could not be written: the old one stays
};

// Exactly one of the two is given: the merged file's path, or the split's frame files (full paths or names). The
// study folder is the folder of the file named.
StudyStatusUpdate UpdateStudyStatusFile(const QString& mergedFile, const std::vector<StudyFileEntry>* frameFiles);
