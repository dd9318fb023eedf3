#include "platform/DateTime.h"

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
