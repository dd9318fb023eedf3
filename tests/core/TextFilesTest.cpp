/*
 * Compares text files, code page conversions and packed binary fields with exact bytes and
 * strings. The helpers below put files into the sandbox root with plain QFile, so a test can check
 * CStdioFileEx against bytes it neither wrote nor read itself. The conversion and field tests work
 * purely in memory, the field ones by writing a record, comparing its bytes and reading it back in
 * the same order. Every test keeps to file names of its own, and writing replaces the former
 * content, so tests do not depend on their order.
 */
#include "core/BinaryFields.h"
#include "core/StdioFileEx.h"
#include "core/TextConvert.h"
#include "tests/support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString PathOf(const char* name)
{
    return vx::test::SandboxRoot() + u'/' + QLatin1String(name);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever the file
    // then holds.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Collects lines until ReadString returns false. A file that could not be opened gives an empty
// list besides the failed EXPECT, so callers check the size before indexing.
QStringList ReadLines(const QString& path, UINT flags = CStdioFileEx::modeRead | CStdioFileEx::typeText)
{
    CStdioFileEx file;
    EXPECT_TRUE(file.Open(path, flags));
    QStringList lines;
    QString line;
    while (file.ReadString(line))
        lines << line;
    return lines;
}

// Puts the low byte first by hand, so expected bytes do not come from the code under test: U+20AC
// becomes AC 20. It adds no byte order mark; callers put FF FE in front where they want one.
QByteArray Utf16Le(const QString& text)
{
    QByteArray b;
    for (QChar c : text) {
        b += static_cast<char>(c.unicode() & 0xFF);
        b += static_cast<char>(c.unicode() >> 8);
    }
    return b;
}

const UINT kWriteUtf16 = CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText |
                         CStdioFileEx::typeUtf16Output;

} // namespace

TEST(StdioFileEx, Utf16FileWrittenInTwoCallsHasExactlyOneByteOrderMark)
{
    const QString path = PathOf("ss.txt");
    {
        // The inner block destroys the writer before ReadAll looks at the file.
        CStdioFileEx file;
        ASSERT_TRUE(file.Open(path, kWriteUtf16));
        EXPECT_TRUE(file.WriteString(u"ADD\n"));
        EXPECT_TRUE(file.WriteString(QStringLiteral("Jérôme\r\n")));
    }
    // The mark plus 4 and 8 UTF-16 units, 26 bytes. LF and CR LF both arrive as given: no CR is
    // added although the flags include typeText.
    EXPECT_EQ(ReadAll(path), QByteArray("\xFF\xFE", 2) + Utf16Le(QStringLiteral("ADD\nJérôme\r\n")));

    // Reopened and rewritten from position 0: again one mark.
    {
        CStdioFileEx file(path, kWriteUtf16);
        // The constructor that opens the file has no return value, so success is asked for
        // afterwards.
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.WriteString(u"X\n"));
    }
    EXPECT_EQ(ReadAll(path), QByteArray("\xFF\xFE", 2) + Utf16Le(QStringLiteral("X\n")));

    EXPECT_TRUE(CStdioFileEx::HasUtf16ByteOrderMark(path));
    CStdioFileEx reader;
    ASSERT_TRUE(reader.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText));
    EXPECT_TRUE(reader.IsUtf16File());
    // The caller asked for typeText, but finding the mark turns the mode to typeBinary. The mask
    // leaves just these two flags to compare.
    EXPECT_EQ(reader.GetOpenFlags() & (CStdioFileEx::typeText | CStdioFileEx::typeBinary), CStdioFileEx::typeBinary);
}

TEST(StdioFileEx, LineEndsOfBothFormsAreDropped)
{
    // CR LF, LF, a CR inside a line, and a last line ending in a lone CR.
    const QString text = QStringLiteral("crlf\r\nlf\ninner\rcr\nlast\r");
    // The CR inside the third line stays because no LF follows it, while the lone CR at the very
    // end goes.
    const QStringList expected = {QStringLiteral("crlf"), QStringLiteral("lf"), QStringLiteral("inner\rcr"),
                                  QStringLiteral("last")};

    const QString wide = PathOf("wide.txt");
    WriteAll(wide, QByteArray("\xFF\xFE", 2) + Utf16Le(text));
    EXPECT_EQ(ReadLines(wide), expected);

    const QString narrow = PathOf("narrow.txt");
    WriteAll(narrow, text.toLatin1());
    EXPECT_EQ(ReadLines(narrow), expected);
    // Binary narrow reading sees the same lines: the CR LF rule is the reader's, not the stream's.
    EXPECT_EQ(ReadLines(narrow, CStdioFileEx::modeRead | CStdioFileEx::typeBinary), expected);

    // A last line without any line end is still a line.
    WriteAll(narrow, "a\nb");
    EXPECT_EQ(ReadLines(narrow), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(StdioFileEx, NarrowFilesUseTheAnsiCodePage)
{
    const QString path = PathOf("ansi.txt");
    {
        CStdioFileEx file;
        ASSERT_TRUE(file.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText));
        // é and € exist in Windows-1252; the ideograph does not and is written as '#'.
        EXPECT_TRUE(file.WriteString(QStringLiteral("é€\u6C34\n")));
    }
    // The ideograph costs one byte, 23, and WriteString still reports success. The escape \x80
    // ends before '#', which is not a hex digit.
    EXPECT_EQ(ReadAll(path), QByteArray("\xE9\x80#\n"));
    EXPECT_EQ(ReadLines(path), QStringList{QStringLiteral("é€#")});

    // Without the mark the same UTF-16 bytes are narrow text; a file shorter than two bytes is narrow too.
    WriteAll(path, Utf16Le(QStringLiteral("A")));
    CStdioFileEx noMark;
    ASSERT_TRUE(noMark.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText));
    EXPECT_FALSE(noMark.IsUtf16File());
    // FF is the first half of the mark; alone it is the Windows-1252 byte for ÿ.
    WriteAll(path, "\xFF");
    CStdioFileEx tiny;
    ASSERT_TRUE(tiny.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText));
    EXPECT_FALSE(tiny.IsUtf16File());
    QString line;
    EXPECT_TRUE(tiny.ReadString(line));
    EXPECT_EQ(line, QStringLiteral("ÿ"));
    EXPECT_FALSE(tiny.ReadString(line));

    // Another code page for narrow text.
    CStdioFileEx utf8;
    ASSERT_TRUE(utf8.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText));
    // The code page is set after Open and before the first write, so the whole file is written in
    // it.
    utf8.SetFileCodePage(65001);
    EXPECT_TRUE(utf8.WriteString(QStringLiteral("é\n")));
    // This writer lives until the end of the test, so it has to be closed before its bytes are
    // compared.
    utf8.Close();
    EXPECT_EQ(ReadAll(path), QByteArray("\xC3\xA9\n"));
}

TEST(StdioFileEx, LongNarrowLineComesInPiecesAndFailuresAreReported)
{
    const QString path = PathOf("long.txt");
    WriteAll(path, QByteArray(5000, 'x') + "\nend\n");
    const QStringList lines = ReadLines(path);
    // 5000 characters come as 4095 and 905, then "end". A piece looks just like a whole line to
    // the caller.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 4095);
    EXPECT_EQ(lines[1].size(), 5000 - 4095);
    EXPECT_EQ(lines[2], QStringLiteral("end"));

    // A UTF-16 line is read in pieces of the same bound.
    const QString wide = PathOf("long16.txt");
    QByteArray bytes("\xFF\xFE", 2);
    // Copies each QChar as it lies in memory, which gives the low byte first on a little-endian
    // machine.
    for (QChar c : QString(10000, u'y') + QStringLiteral("\nend\n"))
        bytes += QByteArray(reinterpret_cast<const char*>(&c), 2);
    WriteAll(wide, bytes);
    const QStringList wideLines = ReadLines(wide);
    ASSERT_EQ(wideLines.size(), 4);
    EXPECT_EQ(wideLines[0].size(), 4095);
    EXPECT_EQ(wideLines[1].size(), 4095);
    // 10000 - 8190 leaves 1810 characters for the third piece.
    EXPECT_EQ(wideLines[2].size(), 10000 - 2 * 4095);
    EXPECT_EQ(wideLines[3], QStringLiteral("end"));

    CStdioFileEx missing;
    DWORD error = 0;
    EXPECT_FALSE(missing.Open(PathOf("missing.txt"), CStdioFileEx::modeRead | CStdioFileEx::typeText, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    QString line;
    // An object whose Open failed refuses reading and writing through the return value.
    EXPECT_FALSE(missing.ReadString(line));
    EXPECT_FALSE(missing.WriteString(u"x"));
    // Opening a folder as a file fails with access denied, as it does in Windows itself.
    EXPECT_FALSE(missing.Open(vx::test::SandboxRoot(), CStdioFileEx::modeRead | CStdioFileEx::typeText, &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(TextConvert, FixedCodePageConversions)
{
    EXPECT_EQ(ConvertWideToUtf8(QStringLiteral("\u00E9")), QByteArray("\xC3\xA9"));
    EXPECT_EQ(ConvertUtf8ToWide("\xC3\xA9"), QStringLiteral("\u00E9"));
    EXPECT_EQ(ConvertWideToUtf8(QStringLiteral("Müller")).size(), 7);
    // Supplementary characters, lone surrogates and bad UTF-8.
    EXPECT_EQ(ConvertWideToUtf8(QString::fromUcs4(U"\U0001F600")), QByteArray("\xF0\x9F\x98\x80"));
    // The literal is split so that 'a' is not taken as another digit of the hex escape.
    EXPECT_EQ(ConvertWideToUtf8(QString(QChar(0xD800)) + u'a'), QByteArray("\xEF\xBF\xBD" "a"));
    EXPECT_EQ(ConvertUtf8ToWide("a\xFF"), QStringLiteral("a\uFFFD"));
    // Results end at the first NUL.
    EXPECT_EQ(ConvertWideToUtf8(QStringView(u"ab\0cd", 5)), QByteArray("ab"));
    EXPECT_EQ(ConvertUtf8ToWide(QByteArrayView("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_TRUE(ConvertWideToUtf8(QString()).isEmpty());
    // Cut to a byte limit between characters: two-byte, three-byte (a lone surrogate) and four-byte ones.
    const QString mixed = QStringLiteral("a\u00E9") + QChar(0xDC00) + QString::fromUcs4(U"\U0001F600");
    // The characters take 1, 2, 3 and 4 bytes and end at 1, 3, 6 and 10. Limit 5 therefore falls
    // back to 3, and limit 9 to 6. A negative limit gives an empty result.
    const std::pair<int, QByteArray> cuts[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {5, "a\xC3\xA9"},
                                               {6, "a\xC3\xA9\xEF\xBF\xBD"}, {9, "a\xC3\xA9\xEF\xBF\xBD"},
                                               {10, "a\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80"}, {-1, ""}};
    for (const auto& [limit, expected] : cuts)
        EXPECT_EQ(ConvertWideToUtf8Cut(mixed, limit), expected) << limit;

    // The replacement here is '?', while CStdioFileEx writes '#'.
    EXPECT_EQ(WideToAnsi(QStringLiteral("€\u6C34")), QByteArray("\x80?"));
    EXPECT_EQ(AnsiToWide("\x80"), QStringLiteral("€"));
    // Latin-1 keeps byte 80 as U+0080; only the ANSI conversion above makes it €.
    EXPECT_EQ(Latin1ToWide("\x80\xFC"), QStringLiteral("\u0080ü"));
    EXPECT_EQ(WideToWindows1252(QStringLiteral("Ž")), QByteArray("\x8E"));
}

TEST(BinaryFields, EachLayoutWritesAndReadsBackByteExactly)
{
    vx::BinaryWriter w;
    w.WriteInt32(-2);
    // "Müller" is 7 bytes of UTF-8, so three NULs fill the field.
    w.WriteFixedText(QStringLiteral("Müller"), 10);
    // Fixed fields are cut by bytes, unlike ConvertWideToUtf8Cut, so a lone C3 stays as byte 17.
    w.WriteFixedText(QStringLiteral("ééééééééé"), 17);  // 18 bytes of UTF-8: cut inside the last é
    w.WriteCountedText(QStringLiteral("Jérôme"));
    // With this option the count includes the terminator: empty text is count 1 and one zero byte.
    w.WriteCountedText(QString(), vx::BinaryWriter::CountedNul::With);
    w.WriteLineText(QStringLiteral("line"));
    w.WriteDouble(-1.5);
    w.WriteInt16(-3);
    // Pieces with embedded zeros need an explicit length, or they would end at the first NUL. The
    // replace call turns eight placeholders into eight two-byte é, and numbers are stored low byte
    // first.
    const QByteArray expected = QByteArray("\xFE\xFF\xFF\xFF", 4) + QByteArray("M\xC3\xBCller\0\0\0", 10) +
                                QByteArray(8, '\0').replace('\0', "\xC3\xA9") + "\xC3" +
                                QByteArray("\x08\0\0\0J\xC3\xA9r\xC3\xB4me", 12) + QByteArray("\x01\0\0\0\0", 5) +
                                QByteArray("line\n") + QByteArray("\0\0\0\0\0\0\xF8\xBF", 8) + QByteArray("\xFD\xFF", 2);
    EXPECT_EQ(w.Data(), expected);

    vx::BinaryReader r(w.Data());
    std::int32_t i = 0;
    QString fixed, cut, counted, empty, line;
    double d = 0;
    std::int16_t s = 0;
    // The && chain reads in the order of writing and stops at the first failure. The widths 10 and
    // 17 are not stored in the data, so they must match those used for writing.
    EXPECT_TRUE(r.ReadInt32(i) && r.ReadFixedText(fixed, 10) && r.ReadFixedText(cut, 17) && r.ReadCountedText(counted) &&
                r.ReadCountedText(empty) && r.ReadLineText(line) && r.ReadDouble(d) && r.ReadInt16(s));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(fixed, QStringLiteral("Müller"));
    EXPECT_EQ(cut, QStringLiteral("éééééééé\uFFFD"));  // all 17 bytes, no terminator needed
    EXPECT_EQ(counted, QStringLiteral("Jérôme"));
    EXPECT_EQ(empty, QString());
    EXPECT_EQ(line, QStringLiteral("line"));
    EXPECT_EQ(d, -1.5);
    EXPECT_EQ(s, -3);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok());

    // The free functions for fixed fields in a record of its own layout.
    EXPECT_EQ(MakeFixedUtf8Field(u"abc", 5), QByteArray("abc\0\0", 5));
    EXPECT_EQ(ReadFixedUtf8Field("abcdef", 4), QStringLiteral("abcd"));
}

TEST(BinaryFields, BadCountsAndShortFilesFailCleanly)
{
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The counts are -1, 16 with three bytes left, and 0x7FFFFFFF, which would overflow a 32-bit
    // sum with the position; the last case has two of the count's four bytes.
    const Case cases[] = {
        {"negative count", QByteArray("\xFF\xFF\xFF\xFF" "abc", 7)},
        {"count beyond the data", QByteArray("\x10\0\0\0" "abc", 7)},
        {"huge count", QByteArray("\xFF\xFF\xFF\x7F", 4)},
        {"short count field", QByteArray("\x03\0", 2)},
    };
    for (const Case& c : cases) {
        vx::BinaryReader r(c.data);
        QString text = QStringLiteral("untouched");
        EXPECT_FALSE(r.ReadCountedText(text)) << c.name;
        EXPECT_EQ(text, QStringLiteral("untouched")) << c.name;
        EXPECT_FALSE(r.Ok()) << c.name;
        // Once failed, the reader stays failed.
        std::uint8_t b = 0;
        // In the first two cases "abc" still follows the count, so this read fails because of the
        // earlier error and not for lack of data.
        EXPECT_FALSE(r.ReadByte(b)) << c.name;
    }

    // A count within the data but above the format's limit.
    const QByteArray limited = QByteArray("\x05\0\0\0" "hello", 9);
    vx::BinaryReader r(limited);
    QString text;
    EXPECT_FALSE(r.ReadCountedText(text, 4));

    // Short fixed fields and numbers, and lines at the end of the data.
    vx::BinaryReader shortFixed(QByteArrayView("abc", 3));
    // A fixed field needs its full width; three bytes are not taken as a shorter text.
    EXPECT_FALSE(shortFixed.ReadFixedText(text, 4));
    vx::BinaryReader shortDouble(QByteArrayView("\0\0\0\0", 4));
    double d = 7;
    EXPECT_FALSE(shortDouble.ReadDouble(d));
    EXPECT_EQ(d, 7);
    vx::BinaryReader lines(QByteArrayView("one\ntwo-long", 12));
    EXPECT_TRUE(lines.ReadLineText(text));
    EXPECT_EQ(text, QStringLiteral("one"));
    // The limit of 4 splits "two-long", and the rest stays for the next call. That last line has
    // no LF and is still returned; only then does reading fail.
    EXPECT_TRUE(lines.ReadLineText(text, 4));
    EXPECT_EQ(text, QStringLiteral("two-"));
    EXPECT_TRUE(lines.ReadLineText(text));
    EXPECT_EQ(text, QStringLiteral("long"));
    EXPECT_FALSE(lines.ReadLineText(text));
    vx::BinaryReader seek(QByteArrayView("ab", 2));
    EXPECT_FALSE(seek.Seek(3));
}
