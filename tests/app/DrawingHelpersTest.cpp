// Drawing helpers: corner order, dates from DICOM date texts, the message font, the memory canvas's 16-bit grey,
// outlined text, the brand mark and the folder probes.
#include "app/DrawingHelpers.h"

#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DrawingHelpers, OrderCornersPutsMinimaFirst)
{
    struct Case {
        POINT a, b, first, second;
    };
    // Each axis is sorted by itself, so the result may be a corner that neither input was. In the
    // first row (10,5) and (2,8) give (2,5) and (10,8): the x values swap while the y values stay.
    // Equal points must come back unchanged, and negative values sort by sign, -8 before -3.
    const Case cases[] = {
        {{10, 5}, {2, 8}, {2, 5}, {10, 8}},
        {{1, 9}, {4, 3}, {1, 3}, {4, 9}},
        {{7, 7}, {7, 7}, {7, 7}, {7, 7}},
        {{-3, 4}, {-8, -2}, {-8, -2}, {-3, 4}},
    };
    for (const Case& c : cases) {
        // OrderCorners rewrites its arguments in place, so it gets copies and the table row stays
        // as it was for the comparison.
        POINT a = c.a, b = c.b;
        OrderCorners(a, b);
        EXPECT_EQ(a.x, c.first.x);
        EXPECT_EQ(a.y, c.first.y);
        EXPECT_EQ(b.x, c.second.x);
        EXPECT_EQ(b.y, c.second.y);
    }
}

TEST(DrawingHelpers, DateFromEightDigitsOrNull)
{
    const COleDateTime d = DateFromYYYYMMDD(QStringLiteral("19991231"));
    EXPECT_EQ(d.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(d.GetYear(), 1999);
    EXPECT_EQ(d.GetMonth(), 12);
    EXPECT_EQ(d.GetDay(), 31);
    EXPECT_EQ(d.GetHour(), 0);
    EXPECT_EQ(d.GetMinute(), 0);
    EXPECT_EQ(d.GetSecond(), 0);
    // Seven digits, nine digits and no digits: the length must be exactly eight. A refused text
    // gives status null and a stored value of 0.0, so a caller has to look at the status before
    // using the date.
    for (const char* text : {"1999123", "199912310", ""}) {
        const COleDateTime none = DateFromYYYYMMDD(QString::fromLatin1(text));
        EXPECT_EQ(none.GetStatus(), COleDateTime::null) << text;
        EXPECT_EQ(none.m_dt, 0.0) << text;
    }
}

TEST(DrawingHelpers, MessageFontNameAndPoints)
{
    vx::ui::SetScreenForTest(1280, 1024, 24, 96);
    // The negative height is in pixels and the last screen value is dots per inch, so the points
    // are 16 x 72 / 96 = 12.
    vx::ui::SetMessageFontForTest(QStringLiteral("DejaVu Sans"), -16);
    int points = 0;
    EXPECT_EQ(GetMessageFontName(points), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(points, 12);
    vx::ui::SetScreenForTest(1280, 1024, 24, 120);
    // At 120 dots per inch the same sum gives 15 x 72 / 120 = 9. A fixed factor for 96 would give
    // 11.25, so this case shows that the current resolution is read.
    vx::ui::SetMessageFontForTest(QStringLiteral("DejaVu Sans"), -15);
    GetMessageFontName(points);
    EXPECT_EQ(points, 9);
    // The screen and font overrides outlive this test unless they are reset here.
    vx::ui::ResetSystemMetricsForTest();
}

TEST(MemoryCanvas, GreyOfWhiteBlueAndRedAndOfDrawnText)
{
    struct Case {
        const char* name;
        COLORREF colour;   // 0x00BBGGRR
        std::int16_t grey;
    };
    // The greys are whole steps times 128: white 255 x 128 = 32640, blue 76 x 128, red 25 x 128,
    // green 153 x 128. The three single colours add up to 254 steps and white has 255, so the
    // channels must be summed before the fraction is dropped.
    const Case cases[] = {
        {"white", RGB(255, 255, 255), 32640},
        {"blue (bytes 255, 0, 0)", RGB(0, 0, 255), 9728},
        {"red (bytes 0, 0, 255)", RGB(255, 0, 0), 3200},
        {"green", RGB(0, 255, 0), 19584},
        {"black", RGB(0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryCanvas canvas;
        ASSERT_TRUE(canvas.Create(7, 3, 0));
        EXPECT_EQ(canvas.GetBytesPerPixel(), 4);
        canvas.GetDC()->FillSolidRect(0, 0, 7, 3, c.colour);
        // Prefilled with -1, which no case expects, so a sample that ToGrey16 leaves unwritten
        // fails the check below.
        std::vector<std::int16_t> grey(7 * 3, -1);
        canvas.ToGrey16(grey.data());
        for (std::int16_t g : grey)
            ASSERT_EQ(g, c.grey);
    }
    EXPECT_EQ(Grey16FromBgr(255, 255, 255), 32640);

    // The fill byte fills every byte: 255 is white.
    CMemoryCanvas white;
    ASSERT_TRUE(white.Create(5, 2, 255));
    std::vector<std::int16_t> grey(10, 0);
    white.ToGrey16(grey.data());
    EXPECT_EQ(grey, std::vector<std::int16_t>(10, 32640));

    // Text drawn white on black becomes bright samples inside its rows only.
    CMemoryCanvas text;
    ASSERT_TRUE(text.Create(120, 60, 0));
    text.GetDC()->SetTextColor(RGB(255, 255, 255));
    text.GetDC()->SetBkMode(TRANSPARENT);
    text.GetDC()->TextOut(4, 20, QStringLiteral("Lumora"));
    std::vector<std::int16_t> samples(120 * 60, 0);
    text.ToGrey16(samples.data());
    int bright = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            if (samples[static_cast<size_t>(y * 120 + x)] > 16000) {
                ++bright;
                // The text starts at y 20, and two rows of slack are allowed above it. The
                // threshold of 16000 is about half of white, which leaves out faint edge pixels.
                EXPECT_GE(y, 18);
            }
    // Without a minimum count the row check above would also pass when nothing was drawn.
    EXPECT_GT(bright, 20);

    // A new surface replaces the old one; an impossible one leaves nothing.
    ASSERT_TRUE(text.Create(3, 3, 0));
    EXPECT_EQ(text.GetWidth(), 3);
    EXPECT_FALSE(text.Create(0, 5, 0));
    // The failed Create has dropped the 3 x 3 surface made just before, so the DC is null and the
    // width 0. A caller must test the result of Create before it draws.
    EXPECT_EQ(text.GetDC(), nullptr);
    EXPECT_EQ(text.GetWidth(), 0);
}

TEST(DrawingHelpers, OutlinedTextRestoresTheDcAndOutlinesTheText)
{
    QImage image(80, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    CDC dc(&image);
    // A colour and a mode that differ from what the call draws with, so that a missing restore
    // shows in the checks after it.
    dc.SetTextColor(RGB(1, 2, 3));
    dc.SetBkMode(OPAQUE);
    RECT r{10, 5, 80, 30};
    DrawOutlinedText(&dc, QStringLiteral("Ax"), r, RGB(0, 0, 255), RGB(255, 255, 0), DT_LEFT | DT_TOP | DT_SINGLELINE);
    EXPECT_EQ(dc.GetTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    int outline = 0, text = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The outline is pure blue and the text is red plus green. The limits 200 and 60 skip
            // blended edge pixels, and no pixel can be counted as both.
            if (qBlue(p) > 200 && qRed(p) < 60)
                ++outline;
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60)
                ++text;
        }
    EXPECT_GT(outline, 10);
    EXPECT_GT(text, 10);
}

TEST(DrawingHelpers, ZavrinLogoIsOredOntoTheView)
{
    CBitmap logo;
    ASSERT_TRUE(LoadZavrinLogo(logo));
    EXPECT_EQ(logo.GetSize().cx, 78);
    EXPECT_EQ(logo.GetSize().cy, 17);
    QImage view(100, 40, QImage::Format_RGB32);
    view.fill(qRgb(0x40, 0x40, 0x40));
    {
        CDC dc(&view);
        DrawZavrinLogo(&dc, 10, 12, logo);
    }
    const QImage& mark = logo.Image();
    int changed = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 78; ++x) {
            const QRgb m = mark.pixel(x, y);
            const QRgb v = view.pixel(10 + x, 12 + y);
            // Each channel is the bitwise OR of mark and view. A black mark pixel leaves 0x40 as
            // it was, and a channel of 0x80 becomes 0xC0.
            EXPECT_EQ(qRed(v), qRed(m) | 0x40);
            EXPECT_EQ(qGreen(v), qGreen(m) | 0x40);
            EXPECT_EQ(qBlue(v), qBlue(m) | 0x40);
            changed += v != qRgb(0x40, 0x40, 0x40);
        }
    // The OR checks would also hold for an entirely black mark, so a minimum of changed pixels out
    // of 78 x 17 is required as well.
    EXPECT_GT(changed, 50) << "the mark shows";
    EXPECT_EQ(view.pixel(5, 5), qRgb(0x40, 0x40, 0x40)) << "nothing outside it";
}

TEST(DrawingHelpers, FolderProbes)
{
    const QString base = vx::test::SandboxRoot() + QStringLiteral("/probes");
    struct Case {
        const char* name;
        QStringList folders;
        QStringList files;
        BOOL exists, empty;
    };
    // Dot folders do not count as content, but dot files do: a folder holding just .hidden is
    // empty, one holding the file .marker is not.
    const Case cases[] = {
        {"empty folder", {}, {}, TRUE, TRUE},
        {"only a dot folder", {QStringLiteral(".hidden")}, {}, TRUE, TRUE},
        {"a plain sub-folder", {QStringLiteral("Study")}, {}, TRUE, FALSE},
        {"one file", {}, {QStringLiteral("0001.dcm")}, TRUE, FALSE},
        {"a dot file", {}, {QStringLiteral(".marker")}, TRUE, FALSE},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered folder, probes1 to probes5, so the content of one case
        // cannot change the answer for the next.
        const QString folder = base + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& f : c.folders)
            ASSERT_TRUE(QDir().mkpath(folder + u'/' + f));
        for (const QString& f : c.files) {
            QFile file(folder + u'/' + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(FolderExists(folder), c.exists);
        EXPECT_EQ(IsFolderEmpty(folder), c.empty);
    }
    EXPECT_FALSE(FolderExists(base + QStringLiteral("/missing")));
    // A missing folder also counts as empty, so IsFolderEmpty alone does not tell a caller that
    // the folder is there.
    EXPECT_TRUE(IsFolderEmpty(base + QStringLiteral("/missing")));
}

} // namespace
