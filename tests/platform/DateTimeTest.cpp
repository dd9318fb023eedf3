#include "platform/DateTime.h"
#include "platform/LocaleFormat.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

TEST(OleDateTime, DayNumbersAndStatus)
{
    COleDateTime epoch(1899, 12, 30, 0, 0, 0);
    EXPECT_EQ(epoch.GetStatus(), COleDateTime::valid);
    EXPECT_DOUBLE_EQ(epoch.m_dt, 0.0);
    COleDateTime d(2011, 7, 12, 18, 0, 0);
    EXPECT_DOUBLE_EQ(d.m_dt, 40736.75);
    EXPECT_EQ(d.GetDayOfWeek(), 3);  // a Tuesday

    // Before the epoch the fraction counts forward: -1.25 is 29 Dec 1899 06:00.
    COleDateTime before(-1.25);
    EXPECT_EQ(before.GetDay(), 29);
    EXPECT_EQ(before.GetHour(), 6);

    COleDateTime bad(2011, 2, 30, 0, 0, 0);
    EXPECT_EQ(bad.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(bad.GetYear(), -1);
    EXPECT_EQ(bad.GetMonth(), -1);

    COleDateTime later = d + COleDateTimeSpan(181, 0, 0, 0);
    EXPECT_EQ(later.GetYear(), 2012);
    EXPECT_EQ(later.GetMonth(), 1);
    EXPECT_EQ(later.GetDay(), 9);
    EXPECT_NEAR((later - d).GetTotalDays(), 181.0, 1e-9);
    EXPECT_EQ(d.Format(QStringLiteral("%m/%d/%Y %H:%M:%S")), QStringLiteral("07/12/2011 18:00:00"));
}

TEST(Clock, InjectableTimeAndWrappingTicks)
{
    vx::Clock::SetNowForTest(QDateTime(QDate(2011, 1, 2), QTime(3, 4, 5, 678)));
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 2011);
    EXPECT_EQ(st.wMilliseconds, 678);
    vx::Clock::AdvanceForTest(1000);
    GetLocalTime(&st);
    EXPECT_EQ(st.wSecond, 6);
    EXPECT_EQ(COleDateTime::GetCurrentTime().GetDay(), 2);

    vx::Clock::SetTickCountForTest(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    vx::Clock::AdvanceForTest(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);  // wrapped
    vx::Clock::Reset();
    DWORD a = GetTickCount();
    Sleep(5);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - a), 4u);
}

// Dates on both sides of 30 Dec 1899: the day number counts from the epoch and the time of day counts away from it
// in the fraction; adding and subtracting spans moves along real time across the epoch.
TEST(OleDateTime, ArithmeticAcrossTheEpoch)
{
    struct Case {
        QDateTime start;
        double spanHours;
        QDateTime expected;
    };
    const QDateTime dec28(QDate(1899, 12, 28), QTime(6, 0));
    const QDateTime dec30(QDate(1899, 12, 30), QTime(0, 0));
    const Case cases[] = {
        {dec28, 0, dec28},
        {dec28, 12, QDateTime(QDate(1899, 12, 28), QTime(18, 0))},
        {dec28, 18, QDateTime(QDate(1899, 12, 29), QTime(0, 0))},
        {dec28, 24, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {dec28, 48, QDateTime(QDate(1899, 12, 30), QTime(6, 0))},
        {dec28, 72, QDateTime(QDate(1899, 12, 31), QTime(6, 0))},
        {dec30, -6, QDateTime(QDate(1899, 12, 29), QTime(18, 0))},
        {dec30, -30, QDateTime(QDate(1899, 12, 28), QTime(18, 0))},
        {QDateTime(QDate(1900, 1, 1), QTime(3, 0)), -75, QDateTime(QDate(1899, 12, 29), QTime(0, 0))},
        {QDateTime(QDate(1899, 12, 29), QTime(23, 0)), 2, QDateTime(QDate(1899, 12, 30), QTime(1, 0))},
        {QDateTime(QDate(1850, 6, 1), QTime(12, 30)), 24 * 365, QDateTime(QDate(1851, 6, 1), QTime(12, 30))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString() + " + " + std::to_string(c.spanHours) + " h");
        COleDateTime start(c.start);
        ASSERT_EQ(start.GetStatus(), COleDateTime::valid);
        EXPECT_EQ(start.ToQDateTime(), c.start) << "the conversion does not come back";
        COleDateTime moved = start + COleDateTimeSpan(c.spanHours / 24.0);
        EXPECT_EQ(moved.ToQDateTime(), c.expected);
        EXPECT_EQ((moved - COleDateTimeSpan(c.spanHours / 24.0)).ToQDateTime(), c.start);
        EXPECT_NEAR((COleDateTime(c.expected) - start).GetTotalHours(), c.spanHours, 1e-6);
    }
    // A time that rounds up to midnight before the epoch is the next day.
    EXPECT_EQ(COleDateTime(-2.9999999999).ToQDateTime(), QDateTime(QDate(1899, 12, 29), QTime(0, 0)));
}

// Writes this process's tick count to the file argv[1].
VEXA_TEST_HELPER(write_tick_count)
{
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QByteArray::number(static_cast<qulonglong>(GetTickCount())));
    return 0;
}

// The tick count is one clock for every process of the machine.
TEST(Clock, TickCountIsSharedBetweenProcesses)
{
    const QString file = vx::test::SandboxRoot() + QStringLiteral("/tick.txt");
    const DWORD before = GetTickCount();
    ASSERT_EQ(vx::test::RunHelper(QStringLiteral("write_tick_count"), {file}), 0);
    const DWORD after = GetTickCount();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const DWORD other = static_cast<DWORD>(f.readAll().toULongLong());
    EXPECT_LE(static_cast<DWORD>(other - before), static_cast<DWORD>(after - before))
        << "the other process's tick count " << other << " is not between " << before << " and " << after;
}

// Writes the user's-locale time texts of 15:04:05 (as shown, and forced to 24 hours) to the file argv[1].
VEXA_TEST_HELPER(write_locale_times)
{
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(vx::FormatTimeParts(false, 0, 15, 4, 5).toUtf8() + '\n');
    f.write(vx::FormatTimeParts(false, TIME_FORCE24HOURFORMAT, 15, 4, 5).toUtf8() + '\n');
    f.write(vx::FormatTimeParts(false, TIME_NOSECONDS, 9, 4, 5).toUtf8());
    return 0;
}

// A locale with a 12-hour clock: its time marker reaches the text, and goes when 24 hours are forced. The user's
// locale is read once per process, so a helper started under that locale formats the times.
TEST(LocaleTimeText, TwelveHourMarkerAndForced24Hours)
{
    const QString file = vx::test::SandboxRoot() + QStringLiteral("/times.txt");
    const bool had = qEnvironmentVariableIsSet("LC_ALL");
    const QByteArray before = qgetenv("LC_ALL");
    qputenv("LC_ALL", "en_US.UTF-8");
    const int code = vx::test::RunHelper(QStringLiteral("write_locale_times"), {file});
    if (had)
        qputenv("LC_ALL", before);
    else
        qunsetenv("LC_ALL");
    ASSERT_EQ(code, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("3:04:05")) && lines[0].endsWith(QStringLiteral("PM"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("15:04:05"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("9:04")) && lines[2].endsWith(QStringLiteral("AM")) &&
                !lines[2].contains(QStringLiteral(":05")))
        << lines[2].toStdString();
}
