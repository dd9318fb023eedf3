// Report templates: goldens laid out from the record tables, the whole-file round trip, the older and newer versions,
// cut files and hostile values, and storing through a temporary file.
#include "platform/DateTime.h"
#include "platform/UiService.h"
#include "report/model/ReportTemplate.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace vx::report;
using vx::report::test::Int32At;
using vx::report::test::Layout;
using vx::report::test::ReadAll;
using vx::report::test::SampleImage;
using vx::report::test::SampleMulti;
using vx::report::test::SamplePage;
using vx::report::test::SampleTemplate;
using vx::report::test::SampleText;
using vx::report::test::WriteAll;

// Month first, and the same day as SetTestClock sets. The two must change together, or the header
// goldens no longer match.
const QString kDateText = QStringLiteral("03/01/2024");

// The writer stamps the current date into the header, so a test that compares written bytes with a
// golden has to call this before writing.
void SetTestClock() { vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(12, 0))); }

QByteArray Int(std::int32_t v)
{
    Layout l(4);
    l.I32(0, v);
    return l.bytes();
}

// A fixed part of 1217 bytes followed by 50 bytes for each name, so 27 names end at 2567 and 29 at
// 2667. Offsets are in bytes of UTF-8: the dash in the comment takes three. Bytes not set here are
// compared as well, since the tests match the header as a whole.
QByteArray HeaderGolden(const QByteArray& tag, const QStringList& names, std::int32_t pages)
{
    Layout g(1217 + 50 * names.size());
    g.Bytes(0, tag);
    g.Bytes(10, kDateText.toUtf8());
    g.Bytes(110, QStringLiteral("Implant plan \u2013 upper jaw").toUtf8());
    g.I32(1134, 2);
    g.I32(1138, pages);
    g.I32(1142, 96);
    g.F32(1146, 80.0f);
    g.I32(1150, 399);
    g.I32(1154, 512);
    g.I32(1158, 480);
    // The flag bytes sit at 1162 to 1164, and the one between these two stays unset, which the
    // round trip checks as markerFlags[1] being 0. They push the doubles to odd offsets from 1165
    // on, eight bytes apart, so 1197 is markers[4]. The record is packed and must not be read
    // through an aligned struct.
    g.U8(1162, 1);
    g.U8(1164, 1);
    g.F64(1165, 12.5);
    g.F64(1173, -3.25);
    g.F64(1197, 1e-300);
    g.F64(1205, 7.0);
    g.I32(1213, names.size());
    for (qsizetype k = 0; k < names.size(); ++k)
        g.Bytes(1217 + 50 * k, names[k].toUtf8());
    return g.bytes();
}

// The record starts with its own length of 80. Turning the page swaps only width and height; the
// four margins stay with their sides.
QByteArray PageGolden(bool portrait)
{
    Layout g(80);
    g.I32(0, 80);
    g.U8(4, portrait ? 1 : 0);
    g.U8(5, 1);
    g.U8(6, 1);
    g.U8(7, 1);
    g.I32(8, 2);
    g.I32(12, 0xF0F0F0);
    g.I32(16, 0x00FF00);
    g.I32(20, 0xC0C0C0);
    g.F64(24, portrait ? 8.27 : 11.69);
    g.F64(32, portrait ? 11.69 : 8.27);
    g.F64(40, 0.5);
    g.F64(48, 0.75);
    g.F64(56, 0.5);
    g.F64(64, 1.0);
    g.F64(72, 0.25);
    return g.bytes();
}

// The record takes 1124 bytes although its first field says 2148, so that field is no guide to the
// stored length. The length comes from the container header written in front.
QByteArray ImageGolden()
{
    Layout g(1124);
    g.I32(0, 2148);
    g.I32(4, 1);
    g.I32(8, 4);
    g.I32(12, 2000);
    g.I32(16, 500);
    g.I32(20, 0);
    g.I32(24, 3);
    g.I32(28, 8);
    g.F32(32, 1.25f);
    g.U8(36, 1);
    g.U8(37, 0);
    // The key has 1024 bytes from here, up to 1062. The next number starts at 1064, so two bytes
    // in between belong to no field set here.
    g.Bytes(38, "IcN0030020000005001.25");
    g.I32(1064, 4);
    g.I32(1068, 9);
    g.I32(1072, 2);
    g.I32(1076, 7);
    g.I32(1080, 321);
    g.I32(1084, 256);
    g.Rect(1088, 10, 20, 310, 220);
    g.Rect(1104, 1, 2, 255, 199);
    // The file-loaded flag comes last. Dropping these four bytes gives the 1120-byte image of the
    // older versions, which the version test makes with first(1120).
    g.I32(1120, 1);
    return g.bytes();
}

// Three parts in a row: the properties up to 1156, the font in the 128 bytes up to 1284, and the
// rich text in the last 2048. The total is 3332 however short the texts are.
QByteArray TextGolden()
{
    Layout g(3332);
    g.I32(0, 2180);
    g.I32(4, 1);
    g.I32(8, 0);
    // The variable list starts at 12 with four bytes an entry and runs up to its count at 92,
    // which leaves room for 20. That is why a count of 21 is refused later on. Entry 0 is left
    // unset and still belongs to the three counted.
    g.I32(12 + 4, 3);
    g.I32(12 + 8, 7);
    g.I32(92, 3);
    g.I32(96, 2);
    g.I32(100, 3);
    g.U8(104, 1);
    g.Bytes(105, QStringLiteral("Z\u00e4hne \u2013 Befund").toUtf8());
    g.U8(1129, 0);
    g.I32(1132, 0x0000FF);
    g.I32(1136, 0x00FFEE);
    g.Rect(1140, 5, 6, 205, 106);
    const int f = 1156;
    g.I32(f + 0, 228);
    g.I32(f + 4, 12);
    g.I32(f + 8, 1);
    g.I32(f + 12, 0);
    g.I32(f + 16, 1);
    g.I32(f + 20, 2);
    g.Bytes(f + 24, "Times New Roman");
    g.I32(f + 124, 0x112233);
    g.Bytes(1284, QStringLiteral("{\\rtf1 $Patient Name$ Z\u00e4hne}").toUtf8());
    return g.bytes();
}

// 104 fixed bytes, then 20 for each cell, so the 2 x 3 grid takes 224. The block from 24 starts
// with its own length, 80, and ends where the cells begin.
QByteArray MultiGolden()
{
    Layout g(104 + 20 * 6);
    g.Rect(0, 30, 40, 630, 440);
    g.I32(16, 2);
    g.I32(20, 3);
    const int b = 24;
    g.I32(b + 0, 80);
    g.I32(b + 4, 1500);
    g.I32(b + 8, 300);
    g.I32(b + 12, 4);
    g.I32(b + 16, 2);
    g.I32(b + 20, 6);
    g.I32(b + 24, 1);
    g.U8(b + 28, 1);
    g.U8(b + 29, 0);
    g.U8(b + 30, 1);
    g.U8(b + 31, 1);
    g.F32(b + 32, 2.5f);
    g.F32(b + 36, 10.0f);
    g.F32(b + 40, 15.0f);
    g.F32(b + 44, 0.75f);
    g.F64(b + 48, 512.5);
    g.F64(b + 56, 256.0);
    g.Rect(b + 64, 0, 0, 256, 200);
    // Each cell is a rectangle of 16 bytes and a number of 4, counted from 1. The third cell has
    // (200, 0, 295, 95) and the number 3.
    for (int k = 0; k < 6; ++k) {
        g.Rect(104 + 20 * k, k * 100, 0, k * 100 + 95, 95);
        g.I32(104 + 20 * k + 16, k + 1);
    }
    return g.bytes();
}

// Type and payload length come before the payload, so a reader can step over a type it does not
// know.
QByteArray Container(std::int32_t type, const QByteArray& payload) { return Int(type) + Int(payload.size()) + payload; }

// The sample template's bytes, put together from the goldens.
QByteArray TemplateGolden(int layout)
{
    const QByteArray tag = layout == kLayoutR14 ? "R1.4" : "R1.3";
    QStringList names = DefaultReportVariableNames(layout);
    // One name differs from the defaults, so a writer that stored the default names instead of the
    // template's own would not match.
    names[1] = QStringLiteral("Name des Patienten");
    // The second page holds the same three containers in the order 3, 1, 2. This shows that the
    // order on the page is kept and not sorted by type.
    return HeaderGolden(tag, names, 2) + PageGolden(true) + Int(3) + Container(1, ImageGolden()) +
           Container(2, TextGolden()) + Container(3, MultiGolden()) + PageGolden(true) + Int(3) +
           Container(3, MultiGolden()) + Container(1, ImageGolden()) + Container(2, TextGolden());
}

// Offsets in a one-page R1.4 template of an image, a text and a multi-image container.
struct OnePage {
    // With 27 names the page record starts at 2567 and the container count at 2647. After the
    // count come the type and the size, so the image payload starts at 2659, the text at 3791 and
    // the multi-image at 7131. These hold only while the page keeps its containers in this order.
    static constexpr qsizetype kPage = 1217 + 50 * 27;
    static constexpr qsizetype kCount = kPage + 80;
    static constexpr qsizetype kImageSize = kCount + 8;
    static constexpr qsizetype kImage = kCount + 12;
    static constexpr qsizetype kText = kImage + 1124 + 8;
    static constexpr qsizetype kMultiSize = kText + 3332 + 4;
    static constexpr qsizetype kMulti = kText + 3332 + 8;
};

// Keeps the first sample page, whose containers run image, text, multi-image as the OnePage
// offsets need.
QByteArray OnePageTemplate()
{
    ReportTemplate t = SampleTemplate();
    t.pages.resize(1);
    return WriteTemplate(t);
}

TEST(ReportTemplateFile, HeaderGoldensOfBothLayouts)
{
    SetTestClock();
    struct Case {
        int layout;
        QByteArray tag;
        qsizetype names;
    } cases[] = {{kLayoutR14, "R1.4", 27}, {kLayoutR13, "R1.3", 29}};
    for (const Case& c : cases) {
        const ReportTemplate t = SampleTemplate(c.layout);
        // Stops here on a wrong number of names, since the length taken from the bytes below is
        // worked out from it.
        ASSERT_EQ(t.variableNames.size(), c.names);
        const QByteArray bytes = WriteTemplate(t);
        EXPECT_EQ(bytes.first(1217 + 50 * c.names), HeaderGolden(c.tag, t.variableNames, 2)) << c.tag.constData();
    }
}

// Each record is compared alone, so a mistake shows up by record and not just as two differing
// files. The page is landscape here because the whole-file golden has portrait pages only.
TEST(ReportTemplateFile, RecordGoldens)
{
    vx::BinaryWriter page;
    WritePageRecord(page, SamplePage(false));
    EXPECT_EQ(page.Data(), PageGolden(false));

    vx::BinaryWriter image;
    WriteImageRecord(image, SampleImage());
    EXPECT_EQ(image.Data(), ImageGolden());

    vx::BinaryWriter text;
    WriteTextRecord(text, SampleText());
    EXPECT_EQ(text.Data(), TextGolden());

    vx::BinaryWriter multi;
    WriteMultiImageRecord(multi, SampleMulti());
    EXPECT_EQ(multi.Data(), MultiGolden());
    // 104 + 20 x 6. The size is worked out apart from the writing, so the two must agree or a
    // container header would give a wrong payload length.
    EXPECT_EQ(MultiImageRecordBytes(SampleMulti()), 224);

    // Each record reads back to what was written.
    ReportImageProps readImage;
    vx::BinaryReader imageIn(image.Data());
    ASSERT_TRUE(ReadImageRecord(imageIn, true, readImage));
    EXPECT_EQ(GetUnits(readImage.m_szFileName), QStringLiteral("IcN0030020000005001.25"));
    EXPECT_EQ(readImage.m_rcSaved, (ReportRect{10, 20, 310, 220}));
    EXPECT_EQ(readImage.m_bFileLoaded, 1);
    ReportTextRecord readText;
    vx::BinaryReader textIn(text.Data());
    ASSERT_TRUE(ReadTextRecord(textIn, readText));
    EXPECT_EQ(GetUnits(readText.props.m_szText), QStringLiteral("Z\u00e4hne \u2013 Befund"));
    EXPECT_EQ(GetUnits(readText.font.m_szFace), QStringLiteral("Times New Roman"));
    EXPECT_EQ(readText.richText, SampleText().richText);
}

TEST(ReportTemplateFile, WritingCutsTextsAtWholeCharactersWithinTheirWidths)
{
    // A name of 1023 units of a 2-byte character: 1023 bytes at most in the file, so 511 characters and a zero byte;
    // a plain text of 3-byte characters fills at most 1024 bytes (341 characters); a face of 100 bytes.
    ReportImageProps image = SampleImage();
    SetUnits(image.m_szFileName, QString(1023, QChar(0x00e9)));
    vx::BinaryWriter out;
    WriteImageRecord(out, image);
    // 512 characters would fill the 1024 bytes exactly and leave no zero byte, so the last one is
    // dropped: 511 x 2 = 1022 bytes and two zeros.
    EXPECT_EQ(out.Data().mid(38, 1024), QString(511, QChar(0x00e9)).toUtf8() + QByteArray(2, '\0'));

    ReportTextRecord text = SampleText();
    SetUnits(text.props.m_szText, QString(1023, QChar(0x20ac)));
    text.richText = QString(700, QChar(0x20ac));
    vx::BinaryWriter textOut;
    WriteTextRecord(textOut, text);
    EXPECT_EQ(textOut.Data().mid(105, 1024), QString(341, QChar(0x20ac)).toUtf8() + QByteArray(1, '\0'));
    // 700 characters would need 2100 bytes. 682 of them make 2046, and the next would need three
    // where two are left, so it is dropped whole.
    EXPECT_EQ(textOut.Data().mid(1284, 2048), QString(682, QChar(0x20ac)).toUtf8() + QByteArray(2, '\0'));
    // Too long a text must be cut and never lengthen the record, or the offsets of all that
    // follows would shift.
    EXPECT_EQ(textOut.Size(), 3332);
}

// The written bytes are checked against the hand-made golden before they are read. A round trip
// alone would also pass if writer and reader shared the same mistake.
TEST(ReportTemplateFile, TwoPageGoldenReadsAndWritesAgainIdentically)
{
    SetTestClock();
    for (int layout : {kLayoutR14, kLayoutR13}) {
        const QByteArray bytes = WriteTemplate(SampleTemplate(layout));
        ASSERT_EQ(bytes, TemplateGolden(layout)) << layout;

        ReportTemplate read;
        ASSERT_EQ(ReadTemplate(bytes, read), kTemplateRead);
        EXPECT_EQ(WriteTemplate(read), bytes);
        EXPECT_EQ(read.variableLayout, layout);
        EXPECT_EQ(read.saveDate.GetYear(), 2024);
        EXPECT_EQ(read.saveDate.GetMonth(), 3);
        EXPECT_EQ(read.saveDate.GetDay(), 1);
        // Compared exactly, because a double is stored in binary and must come back without any
        // rounding.
        EXPECT_EQ(read.markers[4], 1e-300);
        EXPECT_EQ(read.markerFlags[1], 0);
        ASSERT_EQ(read.pages.size(), 2u);
        std::vector<std::int32_t> kinds;
        for (const auto& page : read.pages)
            for (const auto& c : page.containers)
                kinds.push_back(ContainerKindOf(c));
        EXPECT_EQ(kinds, (std::vector<std::int32_t>{1, 2, 3, 3, 1, 2}));
        EXPECT_TRUE(read.pageDefaultsFromFirstPage);
        EXPECT_EQ(read.pages[1].record.m_dGridSpacing, 0.25);
    }
}

TEST(ReportTemplateRead, OlderVersionsGroupTheirContainersAndHaveShorterImages)
{
    SetTestClock();
    // The older tags all use the name list of the 1.3 layout, 29 names, whatever the form of their
    // containers.
    const QStringList names13 = DefaultReportVariableNames(kLayoutR13);
    const QByteArray image1120 = ImageGolden().first(1120);

    // 1.1: three counts, then the images, texts and multi-image containers, no headers.
    const QByteArray v11 = HeaderGolden("R1.1", names13, 1) + PageGolden(true) + Int(1) + Int(1) + Int(1) + image1120 +
                           TextGolden() + MultiGolden();
    // 1.2: headers, images of 1120 bytes.
    const QByteArray v12 = HeaderGolden("R1.2", names13, 1) + PageGolden(true) + Int(2) + Container(2, TextGolden()) +
                           Container(1, image1120);
    // 1.3: images of 1124 bytes with the file-loaded flag.
    const QByteArray v13 = HeaderGolden("R1.3", names13, 1) + PageGolden(true) + Int(1) + Container(1, ImageGolden());
    // The kinds are listed in the order expected after reading. 1.1 gives them by group, while 1.2
    // keeps the file's order, here text before image. The flag is 0 where the shorter image record
    // does not have it.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::int32_t> kinds;
        int fileLoaded;
    } cases[] = {{"1.1", v11, {1, 2, 3}, 0}, {"1.2", v12, {2, 1}, 0}, {"1.3", v13, {1}, 1}};
    for (const Case& c : cases) {
        ReportTemplate t;
        ASSERT_EQ(ReadTemplate(c.bytes, t), kTemplateRead) << c.name;
        EXPECT_EQ(t.variableLayout, kLayoutR13) << c.name;
        ASSERT_EQ(t.pages.size(), 1u) << c.name;
        std::vector<std::int32_t> kinds;
        const ReportImageProps* image = nullptr;
        for (const auto& container : t.pages[0].containers) {
            kinds.push_back(ContainerKindOf(container));
            if (!image)
                image = std::get_if<ReportImageProps>(&container);
        }
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // The pointer is used right below, so a page without an image has to end the test here.
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->m_bFileLoaded, c.fileLoaded) << c.name;
        // This value lies near the end of the record, at 1084, so it comes out right only if the
        // fields before it were read at their proper widths.
        EXPECT_EQ(image->m_nBaseWidth, 256) << c.name;
    }
    // An older template is written again in the current form of its layout.
    ReportTemplate t;
    ASSERT_EQ(ReadTemplate(v11, t), kTemplateRead);
    const QByteArray again = WriteTemplate(t);
    // A 1.1 file is not written back as 1.1. It keeps its name layout and so becomes 1.3, with its
    // containers now behind headers.
    EXPECT_TRUE(again.startsWith("R1.3"));
    ReportTemplate back;
    EXPECT_EQ(ReadTemplate(again, back), kTemplateRead);
    EXPECT_EQ(back.pages[0].containers.size(), 3u);
}

TEST(ReportTemplateRead, NewerVersionAsksAndOnlyYesGoesOn)
{
    SetTestClock();
    QByteArray bytes = WriteTemplate(SampleTemplate());
    // Only the tag changes, the rest stays in the 1.4 form. This is what lets the file be read in
    // full once the user agrees.
    bytes.replace(0, 4, "R1.5");
    struct Case {
        int answer;
        int code;
    } cases[] = {{IDNO, kTemplateOpenFailed}, {IDCANCEL, kTemplateOpenFailed}, {IDYES, kTemplateRead}};
    for (const Case& c : cases) {
        // A new script for each case, so the count of one question below belongs to this case
        // alone.
        vx::test::ScriptedUi ui;
        ui.Answer(c.answer);
        ReportTemplate t;
        EXPECT_EQ(ReadTemplate(bytes, t), c.code) << c.answer;
        ASSERT_EQ(ui.Count(), 1u);
        EXPECT_EQ(ui.Last().caption, QStringLiteral("Warning"));
        EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("This report template was generated by a newer version")));
        // The second button is No, so pressing Enter without reading the question does not open
        // the file.
        EXPECT_EQ(ui.Last().flags, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
        // A refused file must leave the template without pages, not half filled.
        EXPECT_EQ(t.pages.size(), c.code == kTemplateRead ? 2u : 0u);
        if (c.code == kTemplateRead) {
            // An unknown newer version is taken to have the newest name layout known here.
            EXPECT_EQ(t.variableLayout, kLayoutR14);
        }
    }
    // 1.4 itself asks nothing (an unexpected question fails the test).
    vx::test::ScriptedUi quiet;
    ReportTemplate t;
    EXPECT_EQ(ReadTemplate(WriteTemplate(SampleTemplate()), t), kTemplateRead);
}

TEST(ReportTemplateRead, UnknownContainerTypeIsSkippedBySize)
{
    const QStringList names = DefaultReportVariableNames(kLayoutR14);
    // The count of 3 includes the unknown container. Type 9 with 13 bytes is stepped over, and the
    // text after it is found only if exactly those bytes are passed.
    const QByteArray bytes = HeaderGolden("R1.4", names, 1) + PageGolden(true) + Int(3) + Container(1, ImageGolden()) +
                             Container(9, QByteArray(13, '\x7f')) + Container(2, TextGolden());
    ReportTemplate t;
    ASSERT_EQ(ReadTemplate(bytes, t), kTemplateRead);
    ASSERT_EQ(t.pages.size(), 1u);
    ASSERT_EQ(t.pages[0].containers.size(), 2u);
    EXPECT_EQ(ContainerKindOf(t.pages[0].containers[1]), kContainerText);
    // A payload longer than its record is skipped past as a whole.
    const QByteArray padded = HeaderGolden("R1.4", names, 1) + PageGolden(true) + Int(2) +
                              Container(1, ImageGolden() + QByteArray(40, '\x55')) + Container(3, MultiGolden());
    ASSERT_EQ(ReadTemplate(padded, t), kTemplateRead);
    ASSERT_EQ(t.pages[0].containers.size(), 2u);
    // The same template is read into twice. Its second container was a text after the first read,
    // so std::get would throw here if the earlier page were still in place.
    EXPECT_EQ(std::get<ReportMultiImageRecord>(t.pages[0].containers[1]).cells.size(), 6u);
}

// Cuts at each length from 0 to one byte short of the end. A page counts only once it is complete,
// and pages already complete are kept although the result is a failure.
TEST(ReportTemplateRead, FileCutAnywhereGivesCodeTwoWithTheEarlierPages)
{
    SetTestClock();
    const QByteArray bytes = TemplateGolden(kLayoutR14);
    // Both pages hold the same containers, so each takes half of what follows the header. With
    // 4788 bytes a page, the first ends at 2567 + 4788 = 7355, and a cut exactly there already
    // keeps it.
    const qsizetype firstPageEnd = (bytes.size() - (1217 + 50 * 27)) / 2 + 1217 + 50 * 27;
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        ReportTemplate t;
        const int code = ReadTemplate(bytes.first(length), t);
        ASSERT_EQ(code, kTemplateLoadFailed) << length;
        ASSERT_EQ(t.pages.size(), length < firstPageEnd ? 0u : 1u) << length;
    }
}

TEST(ReportTemplateRead, HostileValuesAreRefusedOrReadAsStated)
{
    SetTestClock();
    using P = OnePage;
    // A const integer with a constant value can be used in the lambdas below without being
    // captured.
    const qsizetype kPageCount = 1138;
    // pages is the number left after reading, also after a failure. A page count of 10^9 gives 1,
    // because the one real page is read before the data runs out; a bad header or a bad container
    // on the first page gives 0. So a huge count must not be used to reserve memory beforehand.
    struct Case {
        const char* name;
        std::function<void(Layout&)> change;
        int code;
        std::size_t pages;
    } cases[] = {
        {"names -1", [](Layout& l) { l.I32(1213, -1); }, kTemplateLoadFailed, 0},
        {"names 10^9", [](Layout& l) { l.I32(1213, 1000000000); }, kTemplateLoadFailed, 0},
        {"names 101", [](Layout& l) { l.I32(1213, 101); }, kTemplateLoadFailed, 0},
        {"page count 10^9", [](Layout& l) { l.I32(kPageCount, 1000000000); }, kTemplateLoadFailed, 1},
        {"page count -1 reads no page", [](Layout& l) { l.I32(kPageCount, -1); }, kTemplateRead, 0},
        {"dpi 0", [](Layout& l) { l.I32(1142, 0); }, kTemplateLoadFailed, 0},
        {"dpi 2401", [](Layout& l) { l.I32(1142, 2401); }, kTemplateLoadFailed, 0},
        {"zoom NaN", [](Layout& l) { l.F32(1146, std::numeric_limits<float>::quiet_NaN()); }, kTemplateLoadFailed, 0},
        {"zoom infinite", [](Layout& l) { l.F32(1146, std::numeric_limits<float>::infinity()); }, kTemplateLoadFailed, 0},
        {"zoom 5 %", [](Layout& l) { l.F32(1146, 5.0f); }, kTemplateLoadFailed, 0},
        {"paper width 0", [](Layout& l) { l.F64(P::kPage + 24, 0.0); }, kTemplateLoadFailed, 0},
        {"paper width 1", [](Layout& l) { l.F64(P::kPage + 24, 1.0); }, kTemplateLoadFailed, 0},
        {"paper height 20.01", [](Layout& l) { l.F64(P::kPage + 32, 20.01); }, kTemplateLoadFailed, 0},
        {"paper width 20", [](Layout& l) { l.F64(P::kPage + 24, 20.0); }, kTemplateRead, 1},
        {"margins wider than the paper", [](Layout& l) { l.F64(P::kPage + 40, 5.0); l.F64(P::kPage + 56, 4.0); },
         kTemplateLoadFailed, 0},
        {"margins as wide as the paper",
         [](Layout& l) { l.F64(P::kPage + 24, 8.5); l.F64(P::kPage + 40, 4.25); l.F64(P::kPage + 56, 4.25); },
         kTemplateRead, 1},
        {"negative margin", [](Layout& l) { l.F64(P::kPage + 48, -0.1); }, kTemplateLoadFailed, 0},
        {"margin NaN", [](Layout& l) { l.F64(P::kPage + 64, std::nan("")); }, kTemplateLoadFailed, 0},
        {"grid spacing infinite", [](Layout& l) { l.F64(P::kPage + 72, INFINITY); }, kTemplateLoadFailed, 0},
        {"container count beyond the file", [](Layout& l) { l.I32(P::kCount, 1 << 30); }, kTemplateLoadFailed, 0},
        {"container count -1", [](Layout& l) { l.I32(P::kCount, -1); }, kTemplateLoadFailed, 0},
        {"payload beyond the file", [](Layout& l) { l.I32(P::kImageSize, 1 << 30); }, kTemplateLoadFailed, 0},
        {"payload below its record", [](Layout& l) { l.I32(P::kImageSize, 1000); }, kTemplateLoadFailed, 0},
        {"payload -8", [](Layout& l) { l.I32(P::kImageSize, -8); }, kTemplateLoadFailed, 0},
        {"empty image rectangle", [](Layout& l) { l.I32(P::kImage + 1096, 10); }, kTemplateLoadFailed, 0},
        {"image rectangle beyond 2^20", [](Layout& l) { l.I32(P::kImage + 1096, (1 << 20) + 1); }, kTemplateLoadFailed,
         0},
        {"visible part beyond -2^20", [](Layout& l) { l.I32(P::kImage + 1104, -(1 << 20) - 1); }, kTemplateLoadFailed,
         0},
        {"variable count 21", [](Layout& l) { l.I32(P::kText + 92, 21); }, kTemplateLoadFailed, 0},
        {"variable count -1", [](Layout& l) { l.I32(P::kText + 92, -1); }, kTemplateLoadFailed, 0},
        {"variable count 20", [](Layout& l) { l.I32(P::kText + 92, 20); }, kTemplateRead, 1},
        {"empty text rectangle", [](Layout& l) { l.I32(P::kText + 1152, 0); }, kTemplateLoadFailed, 0},
        {"rows 0", [](Layout& l) { l.I32(P::kMulti + 16, 0); }, kTemplateLoadFailed, 0},
        {"columns -1", [](Layout& l) { l.I32(P::kMulti + 20, -1); }, kTemplateLoadFailed, 0},
        {"201 cells", [](Layout& l) { l.I32(P::kMulti + 16, 20); l.I32(P::kMulti + 20, 20); l.I32(P::kMulti + 44, 201); },
         kTemplateLoadFailed, 0},
        {"cells beyond the grid", [](Layout& l) { l.I32(P::kMulti + 44, 7); }, kTemplateLoadFailed, 0},
        {"cells beyond the payload", [](Layout& l) { l.I32(P::kMultiSize, 104 + 20 * 5); }, kTemplateLoadFailed, 0},
        {"cell count -1", [](Layout& l) { l.I32(P::kMulti + 44, -1); }, kTemplateLoadFailed, 0},
        {"cell beyond 2^20", [](Layout& l) { l.I32(P::kMulti + 104, 1 << 21); }, kTemplateLoadFailed, 0},
        {"fewer cells than the grid", [](Layout& l) { l.I32(P::kMulti + 44, 2); }, kTemplateRead, 1},
    };
    // Each case gets its own copy, since changes must not add up. Where several limits could
    // refuse a value, the case gets the others out of the way. For 201 cells the grid is raised to
    // 20 x 20 = 400, so the limit on cells is what refuses. Seven cells fail against 2 x 3 = 6,
    // and a payload of 204 bytes has room for five cells while six are counted.
    const QByteArray base = OnePageTemplate();
    for (const Case& c : cases) {
        Layout l(base.size());
        l.Bytes(0, base);
        c.change(l);
        ReportTemplate t;
        // Goes on after a failing case, so that one run shows all limits that moved.
        EXPECT_EQ(ReadTemplate(l.bytes(), t), c.code) << c.name;
        EXPECT_EQ(t.pages.size(), c.pages) << c.name;
    }
}

// Unlike the other out-of-range values, a spacing of zero or less does not refuse the file, while
// an infinite one does. The sample stores 0.25, so 0.2 can only be the default.
TEST(ReportTemplateRead, GridSpacingOfZeroOrLessReadsAsTheDefault)
{
    const QByteArray base = OnePageTemplate();
    for (double spacing : {0.0, -2.0}) {
        Layout l(base.size());
        l.Bytes(0, base);
        l.F64(OnePage::kPage + 72, spacing);
        ReportTemplate t;
        ASSERT_EQ(ReadTemplate(l.bytes(), t), kTemplateRead);
        EXPECT_EQ(t.pages[0].record.m_dGridSpacing, 0.2);
    }
}

TEST(ReportTemplateRead, TextFieldsAreDecodedWithinTheirWidths)
{
    QByteArray bytes = OnePageTemplate();
    // Each replacement is as long as what it replaces, which keeps the later offsets valid. With
    // no zero byte in the field, the reader has to stop at its width and not run on into the
    // numbers behind it.
    bytes.replace(110, 1024, QByteArray(1024, 'c'));                     // comment fills its field
    bytes.replace(1217, 50, QByteArray(50, 'x'));                         // a name fills its field
    bytes.replace(1267, 50, QByteArray(48, 'y') + QByteArray("\xE2\x82"));  // a cut euro sign ends the name
    bytes.replace(OnePage::kImage + 38, 1024, QByteArray(1024, 'k'));     // a key of 1024 bytes, no zero
    // The last byte starts a two-byte character whose second half is missing. It is dropped, and
    // 99 characters remain.
    bytes.replace(OnePage::kText + 1156 + 24, 100, QByteArray(99, 'f') + QByteArray("\xC3"));
    ReportTemplate t;
    ASSERT_EQ(ReadTemplate(bytes, t), kTemplateRead);
    EXPECT_EQ(t.comment, QString(1024, u'c'));
    EXPECT_EQ(t.variableNames[0], QString(50, u'x'));
    EXPECT_EQ(t.variableNames[1], QString(48, u'y'));
    // The key is kept to the 1023 units (and terminator) the container holds.
    EXPECT_EQ(GetUnits(std::get<ReportImageProps>(t.pages[0].containers[0]).m_szFileName), QString(1023, u'k'));
    EXPECT_EQ(GetUnits(std::get<ReportTextRecord>(t.pages[0].containers[1]).font.m_szFace), QString(99, u'f'));
}

TEST(ReportTemplateRead, FewerNamesThanTheLayoutStartFromItsDefaults)
{
    SetTestClock();
    ReportTemplate t = SampleTemplate(kLayoutR13);
    // Only these three are stored, with a count of 3. The other 26 must come from the 1.3
    // defaults, and replacing the list instead of filling it from the front would leave it short.
    t.variableNames = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    ReportTemplate read;
    ASSERT_EQ(ReadTemplate(WriteTemplate(t), read), kTemplateRead);
    QStringList expected = DefaultReportVariableNames(kLayoutR13);
    expected[0] = QStringLiteral("A");
    expected[1] = QStringLiteral("B");
    expected[2] = QStringLiteral("C");
    EXPECT_EQ(read.variableNames, expected);
    EXPECT_EQ(expected[28], QStringLiteral("Exam Time"));

    // R1.4 with 28 names: its 27 defaults, grown by the one more stored.
    t = SampleTemplate(kLayoutR14);
    t.variableNames.append(QStringLiteral("Extra"));
    ASSERT_EQ(ReadTemplate(WriteTemplate(t), read), kTemplateRead);
    // The list grows past the layout's own 27 names, so code that goes through the names must use
    // the list's size and not the layout's.
    EXPECT_EQ(read.variableNames.size(), 28);
    EXPECT_EQ(read.variableNames[27], QStringLiteral("Extra"));
    EXPECT_EQ(DefaultReportVariableNames(kLayoutR14)[3], QStringLiteral("Gender"));
}

TEST(ReportTemplateRead, PageDefaultsComeFromTheFirstPageOnlyWhenTheLastHasItsOrientation)
{
    SetTestClock();
    ReportTemplate t = SampleTemplate();
    // The sample's pages are portrait, so a landscape page at the end differs from the first and
    // the defaults are not taken from it.
    t.pages.push_back({SamplePage(false), {}});
    ReportTemplate read;
    ASSERT_EQ(ReadTemplate(WriteTemplate(t), read), kTemplateRead);
    EXPECT_FALSE(read.pageDefaultsFromFirstPage);
    // With a portrait page last the answer turns, although the landscape page is still there in
    // the middle. Only the first and the last page are compared.
    t.pages.push_back({SamplePage(true), {}});
    ASSERT_EQ(ReadTemplate(WriteTemplate(t), read), kTemplateRead);
    EXPECT_TRUE(read.pageDefaultsFromFirstPage);
    EXPECT_EQ(read.pages.size(), 4u);
}

// In a helper that is an ordinary user: a save into the read-only folder fails.
VEXA_TEST_HELPER(report_template_readonly)
{
    // Root may write in spite of read-only permissions, so the check would prove nothing. The code
    // 10 keeps a failure to drop the rights apart from the two results of the save.
    if (!vx::test::DropRootPrivileges())
        return 10;
    // The result is turned round: 0 means the save failed, as the parent process expects, and 1
    // that it went through.
    return vx::report::SaveTemplate(QString::fromLocal8Bit(argv[1]), SampleTemplate()) ? 1 : 0;
}

TEST(ReportTemplateFile, SavingStoresThroughATemporaryFileAndAFailureKeepsTheOldOne)
{
    SetTestClock();
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/Reports");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/plan.tpl");
    ASSERT_TRUE(SaveTemplate(path, SampleTemplate()));
    EXPECT_EQ(ReadAll(path), TemplateGolden(kLayoutR14));
    ReportTemplate read;
    EXPECT_EQ(ReadTemplateFile(path, read), kTemplateRead);
    EXPECT_EQ(read.pages.size(), 2u);
    // The temporary file must be gone after a successful save, or it would stay in the user's
    // template folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("plan.tpl")});

    // A report without pages writes nothing.
    ReportTemplate empty = SampleTemplate();
    empty.pages.clear();
    // The save reports success although no file appears, so true does not prove to a caller that
    // there is something to open.
    EXPECT_TRUE(SaveTemplate(folder + QStringLiteral("/none.tpl"), empty));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/none.tpl")));

    // A missing folder is not created by the save; it simply fails.
    EXPECT_FALSE(SaveTemplate(folder + QStringLiteral("/missing/plan.tpl"), SampleTemplate()));
    EXPECT_EQ(ReadTemplateFile(folder + QStringLiteral("/missing/plan.tpl"), read), kTemplateOpenFailed);
    // A folder given as the file counts as one that cannot be opened, not as a damaged template.
    EXPECT_EQ(ReadTemplateFile(folder, read), kTemplateOpenFailed);

    // Known text that is no template, so any write to the file during the failed save would show.
    ASSERT_TRUE(WriteAll(path, "old template"));
    vx::test::MakeReadOnlyForHelpers(path);
    // Run in a process of its own, because giving up root rights here would also affect the tests
    // that follow.
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("report_template_readonly"), {path}), 0);
    EXPECT_EQ(ReadAll(path), QByteArray("old template"));
}

} // namespace
