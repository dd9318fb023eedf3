// The 64-byte title that opens the program's status files: the title text left-justified and padded with blanks to
// 64 characters, written as exactly 64 bytes without a terminator. Older writers put the title 4 bytes into the
// header, so readers accept it at byte 0 and, failing that, at byte 4.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct StatusFileHeader {
    static constexpr int kSize = 64;

    // The 64 header bytes for the title (a longer title is cut at 64 bytes).
    static QByteArray Make(QByteArrayView title);
    // Where the first `count` characters of `title` stand in the header: 0, 4 (tested in that order), or -1 when at
    // neither. A header shorter than 64 bytes never holds the title.
    static int Find(QByteArrayView header, QByteArrayView title, int count);
    // TRUE when Find places the title at byte 0 or 4.
    static bool Matches(QByteArrayView header, QByteArrayView title, int count) { return Find(header, title, count) >= 0; }
};

// Stores a status file's bytes in one piece, through a temporary file and a rename, so that no reader ever meets a
// half-written file; a link or pipe of that name is replaced, never followed. FALSE when the file cannot be written
// completely; an existing file is then left as it was.
bool SaveStatusFile(const QString& path, QByteArrayView bytes);
