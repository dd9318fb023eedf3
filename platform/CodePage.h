// Conversions between wide text and the narrow code pages the program meets: ASCII, ISO 8859-1 (Latin-1), UTF-8 and
// Windows-1252, the "ANSI code page" of narrow text files and narrow paths of the original platform.
#pragma once

#include <QByteArray>
#include <QString>

namespace vx {

enum class CodePage { Ascii, Latin1, Utf8, Windows1252 };

// Wide to narrow. Characters the code page cannot hold become `replacement`; `lossless` (when given) tells whether
// every character was representable.
QByteArray ToCodePage(QStringView text, CodePage cp, bool* lossless = nullptr, char replacement = '?');
// Narrow to wide. Bytes that are not valid in the code page become U+FFFD (ASCII: bytes above 0x7F; UTF-8: invalid
// sequences; Windows-1252: its five undefined bytes map to the C1 controls, as the platform did).
QString FromCodePage(const QByteArray& bytes, CodePage cp);
QString FromCodePage(const char* bytes, qsizetype size, CodePage cp);

// The ANSI code page (Windows-1252) shorthands.
inline QByteArray ToAnsi(QStringView text, bool* lossless = nullptr) { return ToCodePage(text, CodePage::Windows1252, lossless); }
inline QString FromAnsi(const QByteArray& bytes) { return FromCodePage(bytes, CodePage::Windows1252); }

// True when the bytes form valid UTF-8.
bool IsValidUtf8(const char* bytes, qsizetype size);

} // namespace vx
