/*
 * Checks the printf-style formatting with Windows rules, the number parsing that goes with it and
 * the conversions between code pages. Arguments carry their own type, so a format that doesn't fit
 * them gives a defined result instead of reading stray memory. Numbers use a point whatever the
 * process's locale says, except in the one function meant to follow it.
 */
#include "platform/CodePage.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

using vx::Format;
using vx::FormatA;

namespace {

// Switches the process's numeric locale to German for the test's lifetime, when the system has it.
class GermanNumbers {
public:
    // Locale names differ between systems, so they are tried in turn until one is accepted. If
    // none is, the locale stays as it was and the flag stays false.
    GermanNumbers()
    {
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German"};
        for (const char* n : names)
            if (std::setlocale(LC_NUMERIC, n)) {
                active = true;
                break;
            }
    }
    // Runs also when a test is skipped or an assertion returns early, so later tests don't inherit
    // the decimal comma.
    ~GermanNumbers() { std::setlocale(LC_NUMERIC, "C"); }
    bool active = false;
};

} // namespace

// A star takes its width from the arguments, ahead of the value it applies to. The precision in
// "%3.3hu" pads 7 with zeros to "007". A minus sign counts towards the width, so -1 gives "-001"
// for "%04d" and plain "-1" for "%02d".
TEST(Format, WindowsConversions)
{
    QString wide = QStringLiteral("Müller");
    std::string narrow = "abc";
    EXPECT_EQ(Format(u"[%s]", wide), QStringLiteral("[Müller]"));
    EXPECT_EQ(Format(u"[%hs]", narrow), QStringLiteral("[abc]"));
    EXPECT_EQ(Format(u"[%-*s]", 8, QStringLiteral("ab")), QStringLiteral("[ab      ]"));
    EXPECT_EQ(Format(u"[%*s]", 5, QStringLiteral("ab")), QStringLiteral("[   ab]"));
    EXPECT_EQ(Format(u"[%3.3hu]", 7), QStringLiteral("[007]"));
    EXPECT_EQ(Format(u"[%3.3hu]", 70000), QStringLiteral("[4464]"));  // 16-bit: 70000 mod 65536
    EXPECT_EQ(Format(u"%02.2f", 3.14159), QStringLiteral("3.14"));
    EXPECT_EQ(Format(u"%ld", 0x100000001LL), QStringLiteral("1"));  // %ld is 32-bit
    EXPECT_EQ(Format(u"%I64d", 0x100000001LL), QStringLiteral("4294967297"));
    EXPECT_EQ(Format(u"%08x", 0x80000000u), QStringLiteral("80000000"));
    EXPECT_EQ(Format(u"%02x", 255), QStringLiteral("ff"));
    EXPECT_EQ(Format(u"%04d%02d%02d", -1, -1, -1), QStringLiteral("-001-1-1"));
    EXPECT_EQ(Format(u"%c%c", u'A', 'b'), QStringLiteral("Ab"));
    EXPECT_EQ(Format(u"100%%"), QStringLiteral("100%"));
    EXPECT_EQ(Format(u"%.2s", QStringLiteral("abcdef")), QStringLiteral("ab"));
    EXPECT_EQ(Format(u"%-*s|", 64, QStringLiteral("Title")).size(), 65);
}

TEST(Format, NarrowFormatTakesNarrowStringsAndWideWithCapitalS)
{
    // The wide argument is written as UTF-8, where é takes two bytes.
    EXPECT_EQ(FormatA("%s/%S", std::string("a"), QStringLiteral("é")), std::string("a/\xC3\xA9"));
    // 2.25 is exact in binary and lies halfway, so it rounds to the even digit: 2.2.
    EXPECT_EQ(FormatA("%5.1f|", 2.25), std::string("  2.2|"));
}

TEST(Format, MissingAndMismatchedArgumentsAreSafe)
{
    // A missing string prints as "(null)" and a missing number as 0. A number given for "%s"
    // prints nothing, and a lone percent sign at the end is dropped.
    EXPECT_EQ(Format(u"%s and %d"), QStringLiteral("(null) and 0"));
    EXPECT_EQ(Format(u"%s", 42), QString());
    EXPECT_EQ(Format(u"end %"), QStringLiteral("end "));
}

// A width or precision taken from the arguments is bounded like a written one; a hostile value neither allocates
// without limit nor overflows.
TEST(Format, WidthsFromArgumentsAreBounded)
{
    EXPECT_EQ(Format(u"%*s", 50000000, QStringLiteral("a")).size(), 100000);
    // A negative width means left alignment, but INT_MIN has no positive counterpart in an int.
    // The result is the bound of 100000 plus the bar.
    EXPECT_EQ(Format(u"%-*s|", INT_MIN, QStringLiteral("a")).size(), 100001);
    // Cut down to an int this value would be -1; it has to count as a huge width instead.
    EXPECT_EQ(Format(u"%*d", 0xFFFFFFFFFFFFFFFFull, 7).size(), 100000);
    // A negative precision counts as none given, so the text isn't cut.
    EXPECT_EQ(Format(u"%.*s", -5, QStringLiteral("abc")), QStringLiteral("abc"));
    // At most 100000 decimals plus the "1." before them.
    EXPECT_LE(FormatA("%.*f", 50000000, 1.5).size(), 100002u);
    EXPECT_EQ(Format(u"%100001d", 7).size(), 100000);
}

TEST(Format, NumbersUseThePointUnderAGermanLocale)
{
    GermanNumbers german;
    if (!german.active)
        GTEST_SKIP() << "no German locale installed on this machine";
    char buf[32];
    // The C library must print a comma first, or the checks below would pass without testing
    // anything.
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5") << "the locale switch did not take effect";
    EXPECT_EQ(Format(u"%.3f", 1.5), QStringLiteral("1.500"));
    EXPECT_EQ(FormatA("%g", 2.5), std::string("2.5"));
    std::size_t used = 0;
    EXPECT_DOUBLE_EQ(vx::StrToDoubleC("2.75xyz", &used), 2.75);
    // The count covers "2.75" and stops at the first character that isn't part of the number.
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(vx::FormatVCurrentLocale(u"%.1f", {1.5}), QStringLiteral("1,5"));
}

// Inserts are numbered from 1 and may come in any order. The type between exclamation marks is
// optional, and text is the default.
TEST(Format, MessageInserts)
{
    EXPECT_EQ(vx::FormatMessageInserts(u"%1!s! failed with error %2!d!: %3!s!", QStringLiteral("CreateFile()"), 5,
                                       QStringLiteral("Access is denied.\r\n")),
              QStringLiteral("CreateFile() failed with error 5: Access is denied.\r\n"));
    EXPECT_EQ(vx::FormatMessageInserts(u"%2 then %1%%", QStringLiteral("a"), QStringLiteral("b")),
              QStringLiteral("b then a%"));
    EXPECT_EQ(vx::FormatMessageInserts(u"x%1!04d!", 7), QStringLiteral("x0007"));
}

TEST(Format, IntegerParsing)
{
    EXPECT_EQ(vx::AtoiC("  -42abc"), -42);
    EXPECT_EQ(vx::AtoiC("abc"), 0);
    // A value too large for an int stops at the largest one instead of wrapping round.
    EXPECT_EQ(vx::AtoiC("99999999999"), 2147483647);
    EXPECT_EQ(vx::WtoiC(u" 17"), 17);
}

TEST(CodePage, ConversionsAndByteCounts)
{
    QString name = QStringLiteral("Müller");
    // The ü takes one byte in Latin-1 and two in UTF-8, hence 6 and 7.
    EXPECT_EQ(vx::ToCodePage(name, vx::CodePage::Latin1).size(), 6);
    EXPECT_EQ(vx::ToCodePage(name, vx::CodePage::Utf8).size(), 7);
    bool lossless = true;
    EXPECT_EQ(vx::ToCodePage(name, vx::CodePage::Ascii, &lossless), QByteArray("M?ller"));
    EXPECT_FALSE(lossless);

    // Windows-1252 differs from Latin-1 in 0x80..0x9F.
    QString euro = QString(QChar(0x20AC)) + QChar(0x2019);
    EXPECT_EQ(vx::ToAnsi(euro, &lossless), QByteArray("\x80\x92"));
    // The flag was false from the call before, so a clean conversion has to set it to true.
    EXPECT_TRUE(lossless);
    EXPECT_EQ(vx::FromAnsi(QByteArray("\x80\x92")), euro);
    EXPECT_EQ(vx::ToAnsi(QStringLiteral("Ж"), &lossless), QByteArray("?"));
    EXPECT_FALSE(lossless);

    // A byte above 0x7F has no meaning in ASCII and becomes the replacement character.
    EXPECT_EQ(vx::FromCodePage(QByteArray("a\xE9"), vx::CodePage::Ascii), QString::fromUtf16(u"a\uFFFD"));
    EXPECT_TRUE(vx::IsValidUtf8("\xC3\xA9", 2));
    // 0xC3 opens a sequence of two bytes, and the second is missing.
    EXPECT_FALSE(vx::IsValidUtf8("\xC3", 1));
    EXPECT_FALSE(vx::IsValidUtf8("\xC0\x80", 2));  // overlong
}
