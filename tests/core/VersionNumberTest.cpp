/*
 * Checks version numbers of up to four parts, ranges of them and comma-separated lists of ranges.
 * The free parse functions return how many characters they used and so accept a longer text, while
 * the Parse methods succeed only when the whole text is used up. Parts missing from a range's text
 * become 0 in the low bound and the maximum in the high bound, which is how "11.5" covers
 * 11.5.7.2.
 */
#include "core/VersionNumber.h"

#include <gtest/gtest.h>

namespace {

// Stands both for an open part of a high bound and for a number too large for 32 bits.
constexpr DWORD kMax = 0xFFFFFFFFu;

void ExpectVersion(const CVersionNumber& v, DWORD a, DWORD b, DWORD c, DWORD d)
{
    EXPECT_EQ(v.m_dwMajor, a);
    EXPECT_EQ(v.m_dwMinor, b);
    EXPECT_EQ(v.m_dwThird, c);
    EXPECT_EQ(v.m_dwFourth, d);
}

} // namespace

TEST(VersionNumber, ParseConsumesAsTheTextForm)
{
    struct Case {
        const char16_t* text;
        int consumed;
        DWORD parts[4];
    };
    const DWORD f = 77;  // the fill value shows which parts were absent
    // Leading blanks and a dot after a number count as consumed: " \t11.5x" gives 2 + 4 = 6 and
    // "1..2" stops after 2. After the fourth part not even the dot is taken, hence 7 for
    // "1.2.3.4.5".
    const Case cases[] = {
        {u"1.9", 3, {1, 9, f, f}},
        {u"1.", 2, {1, f, f, f}},
        {u"1.2.3.4.5", 7, {1, 2, 3, 4}},
        {u"1.9.3.13", 8, {1, 9, 3, 13}},
        {u" \t11.5x", 6, {11, 5, f, f}},
        {u"x1", 0, {f, f, f, f}},
        {u"", 0, {f, f, f, f}},
        {u"1..2", 2, {1, f, f, f}},
        {u"4294967295.99999999999", 22, {kMax, kMax, f, f}},  // too many digits for 32 bits reads as the maximum
        {u"1.2-3", 3, {1, 2, f, f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        CVersionNumber v;
        EXPECT_EQ(ParseVersionNumber(f, v, QStringView(c.text)), c.consumed);
        ExpectVersion(v, c.parts[0], c.parts[1], c.parts[2], c.parts[3]);
    }
}

TEST(VersionNumber, OrderIsLexicographicAndUnsigned)
{
    EXPECT_LT(CVersionNumber(1, 9, 2, 13), CVersionNumber(1, 9, 3, 13));
    // The second part decides, 9 against 10, before the larger third part is looked at; comparing
    // as text would turn this round.
    EXPECT_LT(CVersionNumber(1, 9, 3, 13), CVersionNumber(1, 10, 0, 0));
    // As signed numbers 0x80000000 would be negative and sort first.
    EXPECT_LT(CVersionNumber(0x7FFFFFFF, 0, 0, 0), CVersionNumber(0x80000000, 0, 0, 0));
    EXPECT_EQ(CVersionNumber(2, 0, 1, 7), CVersionNumber(2, 0, 1, 7));
    EXPECT_LE(CVersionNumber(2, 0, 1, 7), CVersionNumber(2, 0, 1, 7));
    EXPECT_GE(CVersionNumber(2, 0, 1, 8), CVersionNumber(2, 0, 1, 7));

    CVersionNumber v;
    EXPECT_TRUE(v.Parse(u"1.9.3.13"));
    ExpectVersion(v, 1, 9, 3, 13);
    EXPECT_TRUE(v.Parse(u"11.5"));
    ExpectVersion(v, 11, 5, 0, 0);
    // One unused blank at the end is enough to fail, though the version before it is complete.
    EXPECT_FALSE(v.Parse(u"11.5 "));
    EXPECT_FALSE(v.Parse(u""));
    EXPECT_FALSE(v.Parse(u" "));
    ExpectVersion(v, 11, 5, 0, 0);  // a failed parse keeps the value
}

TEST(VersionRangeList, TableOfRangesAndVersions)
{
    struct Case {
        const char16_t* text;
        BOOL parsed;
        int ranges;
        CVersionNumber inside[3];
        CVersionNumber outside[2];
    };
    // A FALSE result does not empty the list: ranges read before the stop remain and are used by
    // Contains. "11.5-" leaves the single range 11.5, and a trailing blank or comma fails in the
    // same way.
    const Case cases[] = {
        {u"11.5-9999", TRUE, 1,
         {{11, 5, 0, 0}, {12, 0, 0, 1}, {9999, 1, 2, 3}},
         {{11, 4, 99, 99}, {10000, 0, 0, 0}}},
        {u"11.5", TRUE, 1,
         {{11, 5, 7, 2}, {11, 5, 0, 0}, {11, 5, kMax, kMax}},
         {{11, 6, 0, 0}, {11, 4, kMax, kMax}}},
        {u" 11.5 - 12 , 14", TRUE, 2,
         {{11, 5, 0, 0}, {12, kMax, kMax, kMax}, {14, 3, 0, 0}},
         {{13, 0, 0, 0}, {15, 0, 0, 0}}},
        {u"11.5-9999 ", FALSE, 1, {{12, 0, 0, 0}, {11, 5, 0, 0}, {9999, 0, 0, 0}}, {{11, 4, 0, 0}, {10000, 0, 0, 0}}},
        {u"11.5-9999,", FALSE, 1, {{12, 0, 0, 0}, {11, 5, 0, 0}, {9999, 0, 0, 0}}, {{11, 4, 0, 0}, {10000, 0, 0, 0}}},
        {u"1..2", FALSE, 1, {{1, 0, 0, 0}, {1, 7, 0, 0}, {1, kMax, 0, 0}}, {{0, 9, 0, 0}, {2, 0, 0, 0}}},
        {u"11.5-", FALSE, 1, {{11, 5, 0, 0}, {11, 5, 1, 0}, {11, 5, kMax, kMax}}, {{11, 6, 0, 0}, {11, 4, 0, 0}}},
        {u"", FALSE, 0, {}, {{0, 0, 0, 0}, {11, 5, 0, 0}}},
        {u"x11", FALSE, 0, {}, {{0, 0, 0, 0}, {11, 5, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        CVersionRangeList list;
        EXPECT_EQ(list.Parse(QStringView(c.text)), c.parsed);
        EXPECT_EQ(static_cast<int>(list.GetRanges().size()), c.ranges);
        // Without ranges the inside versions are mere fillers, and an empty list contains none of
        // them.
        if (c.ranges > 0) {
            for (const CVersionNumber& v : c.inside)
                EXPECT_TRUE(list.Contains(v)) << v.m_dwMajor << "." << v.m_dwMinor << "." << v.m_dwThird;
        }
        for (const CVersionNumber& v : c.outside)
            EXPECT_FALSE(list.Contains(v)) << v.m_dwMajor << "." << v.m_dwMinor << "." << v.m_dwThird;
    }
}

TEST(VersionRangeList, BoundsOfTheReadRanges)
{
    CVersionRangeList list;
    ASSERT_TRUE(list.Parse(u" 11.5 - 12 , 14"));
    ASSERT_EQ(list.GetRanges().size(), 2u);
    ExpectVersion(list.GetRanges()[0].m_Low, 11, 5, 0, 0);
    ExpectVersion(list.GetRanges()[0].m_High, 12, kMax, kMax, kMax);
    ExpectVersion(list.GetRanges()[1].m_Low, 14, 0, 0, 0);
    ExpectVersion(list.GetRanges()[1].m_High, 14, kMax, kMax, kMax);

    // A second parse appends to what the list holds.
    EXPECT_TRUE(list.Parse(u"20"));
    EXPECT_EQ(list.GetRanges().size(), 3u);

    CVersionRange range;
    EXPECT_EQ(ParseVersionRange(range, u"11.5-9999"), 9);
    ExpectVersion(range.m_Low, 11, 5, 0, 0);
    ExpectVersion(range.m_High, 9999, kMax, kMax, kMax);
    // Two blanks and "2.1" make 5; the blank before the minus is not counted either.
    EXPECT_EQ(ParseVersionRange(range, u"  2.1 -x"), 5);  // the minus without a version is not counted
    EXPECT_TRUE(range.Parse(u"1.2 - 3"));
    EXPECT_FALSE(range.Parse(u"1.2 -"));
    EXPECT_TRUE(range.Contains(CVersionNumber(2, 0, 0, 0)));
    // Counts "1, 2" and leaves out the blank and the comma after it, since no range follows.
    EXPECT_EQ(ParseVersionRangeList(list, u"1, 2 ,"), 4);
}
