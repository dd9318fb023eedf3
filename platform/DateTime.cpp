/*
 * Provides the system clock calls, a clock that tests can freeze, and OLE date arithmetic. Local
 * and system time are read through NowLocal and ticks through GetTickCount; both look under one
 * mutex for a test value before asking the machine. An OLE date is a day number with the time of
 * day in its fraction, and before 30 December 1899 that fraction counts away from zero. Calendar
 * parts are therefore split off by GetParts, while sums, differences and order comparisons go
 * through Linear, with FromLinear leading back for sums.
 */
#include "platform/DateTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <time.h>

namespace {

constexpr double kMinOleDate = -657434.0;        // 1 Jan 100
constexpr double kMaxOleDate = 2958465.99999999; // 31 Dec 9999 23:59:59
constexpr qint64 kOleEpochJulianDay = 2415019;   // 30 Dec 1899

// Guards the five values below, which tests may set while other threads read the time.
std::mutex g_clockMutex;
bool g_fixedNow = false;
QDateTime g_now;
bool g_fixedTick = false;
DWORD g_tick = 0;
// Only counts up; Reset raises it too and does not clear it, so a reader can detect a change by
// comparing with the number it saw before.
unsigned g_testSettings = 0;

} // namespace

namespace vx::Clock {

QDateTime NowLocal()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_fixedNow)
        return g_now;
    return QDateTime::currentDateTime();
}

// Freezes the time of day only; the tick count keeps its own switch and goes on running unless
// SetTickCountForTest has fixed it.
void SetNowForTest(const QDateTime& local)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_fixedNow = true;
    g_now = local;
    ++g_testSettings;
}

void AdvanceForTest(qint64 milliseconds)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // Advancing a running clock first freezes it at the present moment, so from then on time moves
    // only by further calls.
    if (!g_fixedNow) {
        g_fixedNow = true;
        g_now = QDateTime::currentDateTime();
    }
    g_now = g_now.addMSecs(milliseconds);
    // A fixed tick count moves along with the time; a real one is left alone. The sum wraps at 32
    // bits, as the real count does.
    if (g_fixedTick)
        g_tick += static_cast<DWORD>(milliseconds);
}

void SetTickCountForTest(DWORD ticks)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_fixedTick = true;
    g_tick = ticks;
}

void Reset()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // g_now may keep its old value, since it is read only while g_fixedNow is set.
    g_fixedNow = false;
    g_fixedTick = false;
    g_tick = 0;
    ++g_testSettings;
}

unsigned TestSettings()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_testSettings;
}

} // namespace vx::Clock

static void FillSystemTime(const QDateTime& dt, SYSTEMTIME* st)
{
    QDate d = dt.date();
    QTime t = dt.time();
    st->wYear = static_cast<WORD>(d.year());
    st->wMonth = static_cast<WORD>(d.month());
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the other days
    // as they are.
    st->wDayOfWeek = static_cast<WORD>(d.dayOfWeek() % 7);
    st->wDay = static_cast<WORD>(d.day());
    st->wHour = static_cast<WORD>(t.hour());
    st->wMinute = static_cast<WORD>(t.minute());
    st->wSecond = static_cast<WORD>(t.second());
    st->wMilliseconds = static_cast<WORD>(t.msec());
}

void GetLocalTime(SYSTEMTIME* st)
{
    if (st)
        FillSystemTime(vx::Clock::NowLocal(), st);
}

void GetSystemTime(SYSTEMTIME* st)
{
    // Converted from the same local time, so a time fixed by a test shows here too, moved to UTC.
    if (st)
        FillSystemTime(vx::Clock::NowLocal().toUTC(), st);
}

DWORD GetTickCount()
{
    {
        // The inner block releases the lock before the machine's clock is asked.
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_fixedTick)
            return g_tick;
    }
    // The machine's time since boot (suspended time included), the same in every process.
    timespec ts{};
    // Where the boot-time clock is not available, the monotonic clock is used, which on Linux does
    // not count suspended time.
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Worked out in 64 bits and cut to 32 afterwards. The count starts again at 0 after about 49.7
    // days, so callers should compare ticks by unsigned difference, not by size.
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

void Sleep(DWORD milliseconds)
{
    // Waits in real time even when a test has fixed the clock, and does not advance that clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- COleDateTime ----

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime::COleDateTime(const SYSTEMTIME& st)
{
    // The milliseconds and the day of the week in the record are not used.
    SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

COleDateTime::COleDateTime(const QDateTime& local)
{
    // An invalid Qt time becomes day 0 with status invalid, the same state SetDateTime leaves
    // after bad parts.
    if (!local.isValid()) {
        m_dt = 0.0;
        m_status = invalid;
        return;
    }
    QDate d = local.date();
    QTime t = local.time();
    SetDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

COleDateTime COleDateTime::GetCurrentTime()
{
    return COleDateTime(vx::Clock::NowLocal());
}

// Returns 0 when the value was set and 1 when it was refused; a refused value loses the old date
// as well. The day is checked against the real calendar, so 29 February 1900 is refused, and so
// are hour 24 and second 60.
int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || day < 1 || !QDate::isValid(year, month, day)) {
        m_dt = 0.0;
        m_status = invalid;
        return 1;
    }
    // Counts days from the epoch: 1 January 1900 has Julian day 2415021 and gives 2. With 06:00 as
    // 0.25, that morning is 2.25, while 06:00 on 29 December 1899 is day -1 and becomes -1.25.
    qint64 days = QDate(year, month, day).toJulianDay() - kOleEpochJulianDay;
    double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the epoch the fraction runs forward from the (negative) day number's magnitude.
    m_dt = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
    m_status = valid;
    return 0;
}

// Sets the status from the number alone, for values that did not come from calendar parts. NaN and
// infinity are invalid.
void COleDateTime::CheckRange()
{
    m_status = (std::isfinite(m_dt) && m_dt >= kMinOleDate && m_dt <= kMaxOleDate) ? valid : invalid;
}

// Splits the value into calendar parts for the getters, Format and the conversions. Parts are
// written only after the last check, so on false they are still unset and must not be read.
bool COleDateTime::GetParts(Parts& p) const
{
    // The range is tested again although a status exists, because m_dt and m_status are public and
    // SetStatus can declare a value valid without a check.
    if (m_status != valid || !std::isfinite(m_dt) || m_dt < kMinOleDate || m_dt > kMaxOleDate)
        return false;
    // Cuts toward zero on both sides of the epoch: -1.25 gives day -1 and 0.25, which is 21600
    // seconds or 06:00 on 29 December 1899.
    double whole = m_dt >= 0 ? std::floor(m_dt) : std::ceil(m_dt);
    double frac = std::fabs(m_dt - whole);
    // Rounded, not cut: most times have no exact binary fraction, and a value a hair too small
    // would otherwise show the second before.
    long long secs = std::llround(frac * 86400.0);
    long long dayNum = static_cast<long long>(whole);
    if (secs >= 86400) {
        // A time that rounds up to midnight is the next day, which lies forward in time on both sides of the epoch.
        secs -= 86400;
        // For 1.999999 the seconds come to 86399.91, round to 86400 and give day 2 at 00:00:00.
        dayNum += 1;
    }
    QDate d = QDate::fromJulianDay(dayNum + kOleEpochJulianDay);
    if (!d.isValid())
        return false;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>((secs / 60) % 60);
    p.second = static_cast<int>(secs % 60);
    // Sunday becomes 1 and Saturday 7, one more than the numbering in SYSTEMTIME.
    p.dayOfWeek = d.dayOfWeek() % 7 + 1;
    p.dayOfYear = d.dayOfYear();
    return true;
}

// Each getter splits the value afresh and gives -1 on failure, which no real part can be.
int COleDateTime::GetYear() const { Parts p; return GetParts(p) ? p.year : -1; }
int COleDateTime::GetMonth() const { Parts p; return GetParts(p) ? p.month : -1; }
int COleDateTime::GetDay() const { Parts p; return GetParts(p) ? p.day : -1; }
int COleDateTime::GetHour() const { Parts p; return GetParts(p) ? p.hour : -1; }
int COleDateTime::GetMinute() const { Parts p; return GetParts(p) ? p.minute : -1; }
int COleDateTime::GetSecond() const { Parts p; return GetParts(p) ? p.second : -1; }
int COleDateTime::GetDayOfWeek() const { Parts p; return GetParts(p) ? p.dayOfWeek : -1; }
int COleDateTime::GetDayOfYear() const { Parts p; return GetParts(p) ? p.dayOfYear : -1; }

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    Parts p;
    // On failure the caller's record is left unchanged.
    if (!GetParts(p))
        return false;
    st.wYear = static_cast<WORD>(p.year);
    st.wMonth = static_cast<WORD>(p.month);
    st.wDay = static_cast<WORD>(p.day);
    // Back to the record's numbering, where Sunday is 0.
    st.wDayOfWeek = static_cast<WORD>(p.dayOfWeek - 1);
    st.wHour = static_cast<WORD>(p.hour);
    st.wMinute = static_cast<WORD>(p.minute);
    st.wSecond = static_cast<WORD>(p.second);
    st.wMilliseconds = 0;
    return true;
}

QDateTime COleDateTime::ToQDateTime() const
{
    Parts p;
    if (!GetParts(p))
        return QDateTime();
    // Built without a time zone, so Qt takes it as local time, which matches the constructor from
    // QDateTime.
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

// Walks the format once and replaces each % code. A null value gives empty text; an invalid one,
// or one outside the calendar range, gives a fixed message instead of the format.
QString COleDateTime::Format(const QString& format) const
{
    Parts p;
    if (m_status == null)
        return QString();
    if (!GetParts(p))
        return QStringLiteral("Invalid DateTime");
    // Fixed English names, so the text does not depend on the user's locale. Both tables start at
    // 0, hence the - 1 where they are used.
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    QString out;
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format[i];
        // A % at the very end has no letter after it and is copied as it stands.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        QChar f = format[++i];
        if (f == u'#' && i + 1 < format.size())
            f = format[++i];
        switch (f.unicode()) {
        case u'd': out += two(p.day); break;
        case u'm': out += two(p.month); break;
        case u'Y': out += QStringLiteral("%1").arg(p.year, 4, 10, QLatin1Char('0')); break;
        case u'y': out += two(p.year % 100); break;
        case u'H': out += two(p.hour); break;
        // Twelve-hour clock: hours 0 and 12 both show 12, and 13 shows 01.
        case u'I': out += two(p.hour % 12 == 0 ? 12 : p.hour % 12); break;
        case u'M': out += two(p.minute); break;
        case u'S': out += two(p.second); break;
        case u'p': out += p.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
        case u'j': out += QStringLiteral("%1").arg(p.dayOfYear, 3, 10, QLatin1Char('0')); break;
        case u'a': out += QString::fromLatin1(kDays[p.dayOfWeek - 1]).left(3); break;
        case u'A': out += QString::fromLatin1(kDays[p.dayOfWeek - 1]); break;
        case u'b': out += QString::fromLatin1(kMonths[p.month - 1]).left(3); break;
        case u'B': out += QString::fromLatin1(kMonths[p.month - 1]); break;
        case u'%': out += u'%'; break;
        // An unknown code stays in the text with its % sign.
        default: out += u'%'; out += f; break;
        }
    }
    return out;
}

// Turns the stored number into one that grows steadily with time. Before the epoch the fraction is
// mirrored: -1.25 (06:00 on 29 December 1899) has whole -1 and becomes -0.75, a quarter day after
// -1. Comparing stored numbers directly would put 18:00 (-1.75) before 06:00 on that day.
double COleDateTime::Linear() const
{
    if (m_dt >= 0)
        return m_dt;
    double whole = std::ceil(m_dt);
    return whole + (whole - m_dt);
}

// The inverse of Linear: -0.75 falls in day -1 with 0.25 of it gone, and is stored as -1.25.
COleDateTime COleDateTime::FromLinear(double linear)
{
    COleDateTime r;
    if (linear >= 0) {
        r.m_dt = linear;
    } else {
        // The day is the one the instant falls in; its time of day counts away from zero in the fraction.
        double day = std::floor(linear);
        double frac = linear - day;
        r.m_dt = day - frac;
    }
    // A sum can leave the calendar range; the result is then marked invalid but keeps its number.
    r.CheckRange();
    return r;
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& s) const
{
    // An invalid or null date comes back unchanged, so its status carries through a chain of sums.
    if (m_status != valid)
        return *this;
    // Half a day after -1.25 is -0.75 + 0.5 = -0.25 on the line, stored as -1.75: 18:00 on the
    // same day. Adding to the stored number would give -0.75, which is 18:00 on the day after.
    return FromLinear(Linear() + s.m_span);
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& s) const
{
    if (m_status != valid)
        return *this;
    return FromLinear(Linear() - s.m_span);
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const
{
    // The span is true elapsed time also across the epoch: from -1.25 to 0 it is 0.75 day, not
    // 1.25.
    return COleDateTimeSpan(Linear() - other.Linear());
}
