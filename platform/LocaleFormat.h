// The platform's locale-aware date and time texts (GetDateFormat/GetTimeFormat and the locale's patterns), for the
// invariant locale and for the user's locale (the process's system locale).
#pragma once

#include "platform/WinTypes.h"

#include <QString>

constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
constexpr DWORD TIME_NOSECONDS = 0x00000002;
constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;

namespace vx {

// The locale's date pattern in the platform's notation (d, dd, ddd, dddd, M, MM, MMM, MMMM, yy, yyyy): the short one
// or the long one.
QString DatePattern(bool invariant, bool longDate);
// The locale's time pattern (h, hh, H, HH, m, mm, s, ss, t, tt) and its time separator.
QString TimePattern(bool invariant);
QString TimeSeparator(bool invariant);
// A time pattern without its seconds: every "s" removed, a doubled separator made one, a separator before a blank
// and at either end removed.
QString DropSeconds(QString pattern, const QString& separator);

// The date text of year, month, day; empty when the parts do not form a date.
QString FormatDateParts(bool invariant, DWORD flags, int year, int month, int day);
// The time text of hour, minute, second; empty when the parts do not form a time.
QString FormatTimeParts(bool invariant, DWORD flags, int hour, int minute, int second);

// Parses a date and/or time in the locale; returns false when the text holds none. `wantDate`/`wantTime` say which
// parts are expected (a time alone gives the date 30 Dec 1899).
bool ParseLocaleDateTime(const QString& text, bool invariant, bool wantDate, bool wantTime, int& year, int& month,
                         int& day, int& hour, int& minute, int& second);

// ISO 639 language and ISO 3166 country of the user's interface language, its three-letter abbreviation and its
// name in its own language.
QString UiLanguageIso639();
QString UiCountryIso3166();
QString UiLanguageAbbrev(bool primaryOnly);
QString UiLanguageName();

} // namespace vx
