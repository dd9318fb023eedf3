// The name file of a saved work-up, "WUInfo.bin" (little-endian):
//
//   0       64  title "Lumora Workup Statusfile Version 3.0", blank-padded, no NUL (older files: version 2.0, or the
//               title 4 bytes into the header; such a header is kept as it is when the file is rewritten)
//   64      4   n: byte length of the name (0..1024)
//   68      n   the name in UTF-8, no NUL
//   68+n    4   m: byte length of the date text (0..128)
//   72+n    m   the date text in UTF-8, no NUL: "yyyy-MM-dd (ddd) hh:mm h" in the invariant locale
//
// The file is not shortened on rewrite: bytes after the new date text stay and are never read. Every write goes
// through a temporary file and a rename, so that a crash never leaves half a name.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace vx::workup {

inline constexpr char kInfoFileName[] = "WUInfo.bin";
inline constexpr char kInfoTitle3[] = "Lumora Workup Statusfile Version 3.0";
inline constexpr char kInfoTitle2[] = "Lumora Workup Statusfile Version 2.0";
inline constexpr int kInfoTitleChars = 36;
inline constexpr int kMaxNameBytes = 1024;
inline constexpr int kMaxDateBytes = 128;
inline constexpr char kNoName[] = "No Name";

struct WorkupInfo {
    QString name;
    QString dateText;
};

// "2011-07-12 (Tue) 14:30 h" for that moment, whatever the user's locale.
QString FormatWorkupDate(const QDateTime& when);
// The moment of a date text; a null date for a text of 21 characters or fewer or one that names no valid moment.
QDateTime ParseWorkupDate(const QString& text);

// The name cut to at most kMaxNameBytes UTF-8 bytes, at a character boundary.
QString FitWorkupName(const QString& name);

// TRUE when the header holds one of the accepted titles at byte 0 or 4.
bool HasWorkupInfoTitle(QByteArrayView bytes);
// Decodes a whole file: FALSE for a foreign title or a length that is negative, above its limit or beyond the data.
bool DecodeWorkupInfo(QByteArrayView bytes, WorkupInfo& info);
// The bytes of a file holding `name` and `dateText`, written over `existing` (the old file's bytes, or empty for a
// new file): its 64-byte header is kept when it holds an accepted title, and its bytes after the new end stay.
QByteArray EncodeWorkupInfo(QByteArrayView existing, const QString& name, const QString& dateText);

QString WorkupInfoPath(const QString& folder);
// Reads a file from disk (at most a small size; a larger file is refused); FALSE when missing or unreadable.
bool LoadWorkupInfoBytes(const QString& path, QByteArray& bytes);
bool IsValidWorkupInfo(const QString& path);
// The file's name and date text; "No Name" and the date text of `now` when it cannot be read or is invalid.
WorkupInfo ReadWorkupInfo(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

enum class InfoWrite {
    Written,
    CannotWrite,    // the file cannot be read or written
    ForeignTitle,   // an existing file holds no accepted title: nothing was written
};
// Writes `name` (cut to fit) and the date text of `now` into the folder's name file.
InfoWrite WriteWorkupInfo(const QString& folder, const QString& name, const QDateTime& now = QDateTime::currentDateTime());

} // namespace vx::workup
