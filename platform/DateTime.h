// Dates and times: the platform's OLE date (days since 30 Dec 1899 with a valid/invalid/null status), the system
// time record, local time with milliseconds and a 32-bit tick count, all through one clock that tests can set.
#pragma once

#include "platform/WinTypes.h"

#include <QDateTime>
#include <QString>

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;  // 0 = Sunday
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);
// Milliseconds since the machine booted (one clock for every process), wrapping at 2^32.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

namespace vx::Clock {
// Local time now, with milliseconds (the test clock when one is set).
QDateTime NowLocal();
// Tests: fix the time (it stays until advanced or reset), advance it, fix the tick count, go back to the real clock.
void SetNowForTest(const QDateTime& local);
void AdvanceForTest(qint64 milliseconds);
void SetTickCountForTest(DWORD ticks);
void Reset();
// How many times a test fixed the time or went back to the real clock: what counts on from the clock starts again when
// this changes.
unsigned TestSettings();
} // namespace vx::Clock

class COleDateTimeSpan {
public:
    COleDateTimeSpan() = default;
    explicit COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(long days, int hours, int minutes, int seconds)
        : m_span(days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0)
    {
    }
    double GetTotalDays() const { return m_span; }
    double GetTotalHours() const { return m_span * 24.0; }
    double GetTotalMinutes() const { return m_span * 1440.0; }
    double GetTotalSeconds() const { return m_span * 86400.0; }
    double m_span = 0.0;
};

class COleDateTime {
public:
    enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;
    COleDateTime(int year, int month, int day, int hour, int minute, int second);
    explicit COleDateTime(double oleDate) : m_dt(oleDate) { CheckRange(); }
    explicit COleDateTime(const SYSTEMTIME& st);
    explicit COleDateTime(const QDateTime& local);

    static COleDateTime GetCurrentTime();

    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
    int SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }
    void SetStatus(DateTimeStatus s) { m_status = s; }
    DateTimeStatus GetStatus() const { return m_status; }

    // Calendar parts; -1 when the value is not valid or lies outside the calendar range.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday
    int GetDayOfYear() const;
    bool GetAsSystemTime(SYSTEMTIME& st) const;
    QDateTime ToQDateTime() const;  // invalid QDateTime when the value cannot give one

    // strftime-style text in the "C" conventions (%d %m %Y %y %H %M %S %j %a %A %b %B %p %%).
    QString Format(const QString& format) const;

    COleDateTime operator+(const COleDateTimeSpan& s) const;
    COleDateTime operator-(const COleDateTimeSpan& s) const;
    COleDateTimeSpan operator-(const COleDateTime& other) const;
    bool operator==(const COleDateTime& o) const { return m_status == o.m_status && m_dt == o.m_dt; }
    bool operator!=(const COleDateTime& o) const { return !(*this == o); }
    bool operator<(const COleDateTime& o) const { return Linear() < o.Linear(); }
    bool operator>(const COleDateTime& o) const { return Linear() > o.Linear(); }
    bool operator<=(const COleDateTime& o) const { return Linear() <= o.Linear(); }
    bool operator>=(const COleDateTime& o) const { return Linear() >= o.Linear(); }

    double m_dt = 0.0;
    DateTimeStatus m_status = valid;

private:
    struct Parts {
        int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
    };
    bool GetParts(Parts& p) const;
    void CheckRange();
    double Linear() const;  // the value on a straight time line (OLE dates before 1900 run backwards in their fraction)
    static COleDateTime FromLinear(double linear);
};

// Parse flags and locales of the platform's date parser.
constexpr DWORD VAR_TIMEVALUEONLY = 0x00000001;
constexpr DWORD VAR_DATEVALUEONLY = 0x00000002;
constexpr DWORD LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD LOCALE_INVARIANT = 0x007F;
