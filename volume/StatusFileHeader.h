// The 64-byte title that opens the program's status files: the title text left-justified and padded with blanks to
// 64 characters, written as exactly 64 bytes without a terminator. Older writers put the title 4 bytes into the
// header, so readers accept it at byte 0 and, failing that, at byte 4.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct StatusFileHeader {
    static constexpr int kSize = 64;

    // The 64 header bytes for the title (a longer title is cut at 64 bytes).
    static QByteArray Make(QByteArrayView title);
    // TRUE when the first `count` characters of `title` stand at byte 0 or at byte 4 of the header. A header shorter
    // than 64 bytes never matches.
    static bool Matches(QByteArrayView header, QByteArrayView title, int count);
};
