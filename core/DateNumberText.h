// Date, time and number texts: DICOM DA/TM values to display texts and back, the user's date and time formats, and
// numbers written and read with the "C" conventions whatever the user's regional settings are.
#pragma once

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <string>

// +infinity: what every text-to-number conversion yields for a text without a number.
inline constexpr double dInfinity = std::numeric_limits<double>::infinity();

// Date style: 0 none, 1 short date, other long date. Time style: 0 none; low four bits 2 = no seconds; 0x10 = 24 hours.
QString FormatDateText(const COleDateTime& dt, int dateStyle, BOOL invariant);
QString FormatTimeText(const COleDateTime& dt, int timeStyle, BOOL invariant);
QString FormatDateTimeText(const COleDateTime& dt, int dateStyle, int timeStyle, BOOL invariant);
void FormatDateFromParts(BOOL invariant, int dateStyle, QString& out, int year, int month, int day);
void FormatTimeFromParts(BOOL invariant, int timeStyle, QString& out, int hour, int minute, int second);

QString FormatDicomDate(const COleDateTime& dt);  // "%04d%02d%02d"
QString FormatDicomTime(const COleDateTime& dt);  // "%02d%02d%02d"
QString DicomDateToText(const QString& da, int dateStyle, BOOL invariant);
QString DicomTimeToText(const QString& tm, int timeStyle, BOOL invariant);
QString DicomDateTimeToText(const QString& da, const QString& tm, int dateStyle, int timeStyle, BOOL invariant);

// The platform's date parser; the result's status tells whether it succeeded.
void ParseDateText(COleDateTime& out, const QString& text, BOOL invariant);
void ParseTimeText(COleDateTime& out, const QString& text, BOOL invariant);
void ParseDateTimeText(COleDateTime& out, const QString& text, BOOL invariant);
void ParseDateAndTimeText(COleDateTime& out, const QString& dateText, const QString& timeText, BOOL invariant);

QString GetDateFormatPattern(int dateStyle, BOOL invariant);
QString GetTimeFormatPattern(int timeStyle, BOOL invariant);

// Numbers. A value that is infinite or NaN gives an empty text.
void FormatDouble(QString& out, double value, const QString& format, BOOL cLocale);
void FormatDoubleC(QString& out, double value, const QString& format);
void FormatDoubleA(std::string& out, double value, const char* format, BOOL cLocale);
std::string FormatDoubleDefaultA(double value);
double ParseDoubleA(const char* text, BOOL cLocale);   // dInfinity when no character was used
double ParseDoubleC(const QString& text);              // 0 when nothing is a number
double ParseDoubleWC(const QString& text);             // dInfinity when nothing was used
double ParseDoubleNarrowC(const char* text);           // dInfinity when nothing was used
double ParseDoubleCA(const char* text);                // 0 when nothing is a number

// vsprintf_s-style: the text must fit with its terminator, else the buffer is emptied and -1 returned.
int SPrintfCV(char* buffer, std::size_t size, const char* format, vx::FmtArgs args);
int VSWPrintfC(char16_t* buffer, std::size_t size, const char16_t* format, vx::FmtArgs args);
template <class... A>
int SPrintfC(char* buffer, std::size_t size, const char* format, const A&... args)
{
    return SPrintfCV(buffer, size, format, {vx::FmtArg(args)...});
}
template <class... A>
int SWPrintfC(char16_t* buffer, std::size_t size, const char16_t* format, const A&... args)
{
    return VSWPrintfC(buffer, size, format, {vx::FmtArg(args)...});
}
// Prints to a run-time file in the "C" conventions; returns the bytes written or -1.
int FPrintfCV(std::FILE* file, const char* format, vx::FmtArgs args);
int FWPrintfCV(std::FILE* file, const char16_t* format, vx::FmtArgs args);

// Extends the text with NUL bytes to the length (fixed-width text fields); a longer text is not shortened.
void PadAnsiString(std::string* text, int length);

QString GetUserUILanguageIso639();
QString GetSystemUILanguageIso639();
QString GetUserUICountryIso3166();
QString GetSystemUICountryIso3166();
QString GetUserUILanguageTag();
QString GetSystemUILanguageTag();
QString GetUserUILanguageAbbrev();
QString GetUserUIPrimaryLanguageAbbrev();
QString GetSystemUILanguageAbbrev();
QString GetSystemUIPrimaryLanguageAbbrev();
QString GetUserUILanguageName();
QString GetSystemUILanguageName();
