// Conversions between the program's wide (UTF-16) text and the narrow forms it writes: UTF-8 for the text fields of
// the binary files, the ANSI code page (Windows-1252) for narrow text files and narrow interfaces, ISO 8859-1 for DICOM
// texts read as Latin-1. Every result ends at the first NUL of its input, as a C string would.
#pragma once

#include "platform/CodePage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// UTF-8. An unpaired surrogate becomes U+FFFD (EF BF BD); an invalid UTF-8 sequence becomes U+FFFD.
QByteArray ConvertWideToUtf8(QStringView text);
QString ConvertUtf8ToWide(QByteArrayView text);
// UTF-8 of at most `maxBytes` bytes: the longest run of whole characters from the start that fits (a character is
// never split; nothing for a limit of 0 or less).
QByteArray ConvertWideToUtf8Cut(QStringView text, qsizetype maxBytes);
// Any code page the platform knows: a character it cannot hold becomes '?', bytes are read as vx::FromCodePage reads
// them; UTF-8 follows the rules of the pair above.
QByteArray WideToCodePage(QStringView text, vx::CodePage cp);
QString CodePageToWide(QByteArrayView text, vx::CodePage cp);
// The ANSI code page. A character it cannot hold becomes '?'.
QByteArray WideToAnsi(QStringView text);
QString AnsiToWide(QByteArrayView text);
// ISO 8859-1 to wide.
QString Latin1ToWide(QByteArrayView text);
// Windows-1252; a character it cannot hold becomes '?'.
QByteArray WideToWindows1252(QStringView text);
