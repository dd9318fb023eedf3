/*
 * Checks the text forms of DICOM dates and times, COleDateTime values and numbers, in both
 * directions. The date and time functions take a format number, where 0 leaves that part out.
 * Input that gives no usable value ends in an empty text, an invalid status or dInfinity,
 * depending on the function. Several tests reuse one output variable, so a failed call must also
 * replace the earlier result.
 */
#include "core/DateNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(DicomDateTimeText, InvariantTexts)
{
    EXPECT_EQ(DicomDateToText(QStringLiteral("20110712"), 1, TRUE), QStringLiteral("07/12/2011"));
    EXPECT_EQ(DicomDateToText(QString(), 1, TRUE), QString());
    EXPECT_EQ(DicomDateToText(QStringLiteral("20110712"), 0, TRUE), QString());
    EXPECT_EQ(DicomDateToText(QStringLiteral("20110712"), 2, TRUE), QStringLiteral("Tuesday, 12 July 2011"));
    EXPECT_EQ(DicomDateToText(QStringLiteral("2011"), 1, TRUE), QString());  // month and day 0: no date

    // Fractional seconds are dropped and colons are accepted. Missing seconds count as zero in
    // format 1, while format 2 shows none. Hour 25 gives no text at all.
    QString a = DicomTimeToText(QStringLiteral("143059.123"), 1, TRUE);
    EXPECT_EQ(a, QStringLiteral("14:30:59"));
    EXPECT_EQ(DicomTimeToText(QStringLiteral("14:30:59"), 1, TRUE), a);
    EXPECT_EQ(DicomTimeToText(QStringLiteral("1430"), 1, TRUE), QStringLiteral("14:30:00"));
    EXPECT_EQ(DicomTimeToText(QStringLiteral("1430"), 2, TRUE), QStringLiteral("14:30"));
    EXPECT_EQ(DicomTimeToText(QStringLiteral("2530"), 1, TRUE), QString());

    // The date carries the pair: a time without a date gives nothing, but a date without a time
    // stands alone, with no trailing space.
    EXPECT_EQ(DicomDateTimeToText(QString(), QStringLiteral("143059"), 1, 1, TRUE), QString());
    EXPECT_EQ(DicomDateTimeToText(QStringLiteral("20110712"), QStringLiteral("143059"), 1, 1, TRUE),
              QStringLiteral("07/12/2011 14:30:59"));
    EXPECT_EQ(DicomDateTimeToText(QStringLiteral("20110712"), QString(), 1, 1, TRUE), QStringLiteral("07/12/2011"));
}

TEST(DicomDateTimeText, OleDateValues)
{
    COleDateTime dt(2011, 7, 12, 14, 30, 59);
    EXPECT_EQ(FormatDateTimeText(dt, 0, 1, TRUE), QStringLiteral("14:30:59"));
    EXPECT_EQ(FormatDateTimeText(dt, 1, 0, TRUE), QStringLiteral("07/12/2011"));
    COleDateTime nullValue;
    nullValue.SetStatus(COleDateTime::null);
    EXPECT_EQ(FormatDateText(nullValue, 1, TRUE), QString());

    EXPECT_EQ(FormatDicomDate(dt), QStringLiteral("20110712"));
    // Month 13 makes the value invalid. The expected text is three fields of -1, padded to four,
    // two and two characters: "-001", "-1", "-1".
    COleDateTime invalid(2011, 13, 1, 0, 0, 0);
    EXPECT_EQ(FormatDicomDate(invalid), QStringLiteral("-001-1-1"));
    EXPECT_EQ(FormatDicomTime(dt), QStringLiteral("143059"));

    COleDateTime parsed;
    ParseDateText(parsed, QStringLiteral("07/12/2011"), TRUE);
    EXPECT_EQ(parsed.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(parsed.GetYear(), 2011);
    EXPECT_EQ(parsed.GetMonth(), 7);
    EXPECT_EQ(parsed.GetDay(), 12);
    // A well-formed text with an impossible day has to overwrite the valid status left by the call
    // before.
    ParseDateText(parsed, QStringLiteral("02/30/2011"), TRUE);
    EXPECT_EQ(parsed.GetStatus(), COleDateTime::invalid);
    ParseDateText(parsed, QStringLiteral("not a date"), TRUE);
    EXPECT_EQ(parsed.GetStatus(), COleDateTime::invalid);
}

TEST(NumberText, CConventions)
{
    QString out;
    FormatDouble(out, 1.5, QStringLiteral("%.3f"), TRUE);
    EXPECT_EQ(out, QStringLiteral("1.500"));
    FormatDouble(out, std::nan(""), QStringLiteral("%.3f"), TRUE);
    EXPECT_EQ(out, QString());
    FormatDoubleC(out, dInfinity, QStringLiteral("%f"));
    EXPECT_EQ(out, QString());
    EXPECT_EQ(FormatDoubleDefaultA(0.25), std::string("0.250000"));

    // ParseDoubleA answers dInfinity when no number starts the text, whereas ParseDoubleC answers
    // 0, so its callers cannot tell "x" from a real zero.
    EXPECT_EQ(ParseDoubleA("", TRUE), dInfinity);
    EXPECT_DOUBLE_EQ(ParseDoubleA("2.5abc", TRUE), 2.5);
    EXPECT_EQ(ParseDoubleA("abc", TRUE), dInfinity);
    EXPECT_DOUBLE_EQ(ParseDoubleC(QStringLiteral("x")), 0.0);
    EXPECT_DOUBLE_EQ(ParseDoubleC(QStringLiteral(" -0.5")), -0.5);
    EXPECT_EQ(ParseDoubleWC(QString()), dInfinity);

    // Four bytes hold three digits and the terminator: 12345 does not fit and leaves an empty
    // string, 123 just fits.
    char small[4];
    EXPECT_EQ(SPrintfC(small, sizeof small, "%d", 12345), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(SPrintfC(small, sizeof small, "%d", 123), 3);
    EXPECT_STREQ(small, "123");
}

TEST(NumberText, PadAnsiString)
{
    std::string s = "abc";
    PadAnsiString(&s, 8);
    // The explicit length 8 is needed, since a plain literal would end at the first null byte.
    // Padding only lengthens: ten characters stay ten when 4 is asked for.
    EXPECT_EQ(s, std::string("abc\0\0\0\0\0", 8));
    std::string longer = "abcdefghij";
    PadAnsiString(&longer, 4);
    EXPECT_EQ(longer, "abcdefghij");
    PadAnsiString(nullptr, 4);
    std::string same = "ab";
    PadAnsiString(&same, 0);
    EXPECT_EQ(same, "ab");
}
