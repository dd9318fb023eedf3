/*
 * Checks how dose values are read from text and written to it. The text holds one primary value
 * and then the previews, separated by "^", and its numbers are a hundredth of those the object
 * keeps: 12.345 in the text is 1234.5 in memory. The tags are optional when reading and are
 * written when formatting.
 */
#include "core/DAPStudyValues.h"

#include <gtest/gtest.h>

#include <limits>

TEST(DAPStudyValues, ParsesTaggedAndUntaggedTexts)
{
    struct Case {
        const char* text;
        double primary;
        std::vector<double> previews;
        bool valid;
    };
    // A part that is no number or is empty is skipped, and the next one moves up: in
    // "abc^0.500000" the 0.5 becomes the primary value 50. An unreadable part makes the object
    // invalid, an empty one doesn't. Text outside the tags is ignored.
    const Case cases[] = {
        {"<DAPValues>12.345000^0.500000^0.750000</DAPValues>", 1234.5, {50, 75}, true},
        {"<DAPValues>abc^0.500000</DAPValues>", 50, {}, false},
        {"1.5^2", 150, {200}, true},
        {"<DAPValues></DAPValues>", 0, {}, true},
        {"", 0, {}, true},
        {"<DAPValues>1^^2</DAPValues>ignored^3", 100, {200}, true},
        {"prefix<DAPValues>4</DAPValues>", 400, {}, true},
    };
    for (const Case& c : cases) {
        CDAPStudyValues v;
        v.AddPreviewDAP(9);  // replaced by the parse
        v.ParseDAPText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(v.GetPrimaryScanDAP(), c.primary) << c.text;
        ASSERT_EQ(v.GetPreviewCount(), static_cast<int>(c.previews.size())) << c.text;
        for (int k = 0; k < v.GetPreviewCount(); ++k)
            EXPECT_DOUBLE_EQ(v.GetPreviewDAP(k), c.previews[k]) << c.text;
        EXPECT_EQ(v.IsValid(), c.valid) << c.text;
    }
    CDAPStudyValues v;
    v.ParseDAPText(QStringLiteral("<DAPValues>12.345000^0.500000^0.750000</DAPValues>"));
    // 1234.5 + 50 + 75 = 1359.5.
    EXPECT_DOUBLE_EQ(v.GetTotalStudyDAP(), 1359.5);
}

TEST(DAPStudyValues, FormatsAndReadsBack)
{
    CDAPStudyValues v;
    EXPECT_FALSE(v.IsValid());
    v.SetPrimaryScanDAP(1234.5);
    EXPECT_EQ(v.FormatDAPText(), QStringLiteral("<DAPValues>12.345000</DAPValues>"));
    v.AddPreviewDAP(50);
    v.AddPreviewDAP(75);
    EXPECT_EQ(v.FormatDAPText(), QStringLiteral("<DAPValues>12.345000^0.500000^0.750000</DAPValues>"));

    CDAPStudyValues back;
    back.ParseDAPText(v.FormatDAPText());
    EXPECT_TRUE(back.IsValid());
    // Six decimals in the text are steps of 0.0001 after the factor of 100, hence the tolerance.
    EXPECT_NEAR(back.GetPrimaryScanDAP(), 1234.5, 1e-4);
    EXPECT_NEAR(back.GetTotalPreviewDAP(), 125, 1e-4);

    CDAPStudyValues copy;
    copy = v;
    EXPECT_EQ(copy.FormatDAPText(), v.FormatDAPText());

    // A value that is not finite is written as an empty text.
    CDAPStudyValues odd;
    odd.SetPrimaryScanDAP(std::numeric_limits<double>::infinity());
    odd.AddPreviewDAP(100);
    EXPECT_EQ(odd.FormatDAPText(), QStringLiteral("<DAPValues>^1.000000</DAPValues>"));

    odd.RemoveLastPreviewDAP();
    EXPECT_TRUE(odd.IsValid());  // the primary value is not below 0.0001
    CDAPStudyValues small;
    small.AddPreviewDAP(1);
    small.RemoveLastPreviewDAP();
    // With the preview gone, validity rests on the primary value, which is still zero here.
    EXPECT_FALSE(small.IsValid());
    small.Clear();
    EXPECT_EQ(small.GetPreviewCount(), 0);
}
