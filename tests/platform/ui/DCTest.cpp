// The GDI-shaped painter on display buffers (RGB32): XOR drawing, GDI geometry, blits, text measuring and state.
#include "platform/ui/DC.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

QImage Canvas(int w, int h, QRgb fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

int Count(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

TEST(DC, DisplayBuffersAreBlueGreenRedBytes)
{
    QImage img = Canvas(2, 1, qRgb(0, 0, 0));
    {
        CDC dc(&img);
        dc.SetPixel(0, 0, RGB(10, 20, 30));   // COLORREF 0x00BBGGRR
        EXPECT_EQ(dc.GetPixel(0, 0), RGB(10, 20, 30));
    }
    const uchar* p = img.constBits();
    EXPECT_EQ(p[0], 30);   // blue
    EXPECT_EQ(p[1], 20);   // green
    EXPECT_EQ(p[2], 10);   // red
}

TEST(DC, XorLinesDrawnTwiceRestoreThePixels)
{
    struct Case {
        int rop;
        int penStyle;
        int width;
    };
    for (const Case c : {Case{R2_XORPEN, PS_SOLID, 1}, Case{R2_XORPEN, PS_DOT, 1}, Case{R2_NOT, PS_SOLID, 1},
                         Case{R2_XORPEN, PS_SOLID, 3}}) {
        SCOPED_TRACE(testing::Message() << "rop " << c.rop << " style " << c.penStyle << " width " << c.width);
        QImage img = Canvas(40, 30, qRgb(10, 200, 30));
        for (int y = 0; y < 30; y += 3)   // a background that is not uniform
            for (int x = 0; x < 40; ++x)
                img.setPixel(x, y, qRgb(x * 6, y * 8, 99));
        const QImage before = img.copy();
        CDC dc(&img);
        CPen pen(c.penStyle, c.width, RGB(255, 255, 0));
        dc.SelectObject(&pen);
        dc.SetBkMode(TRANSPARENT);
        EXPECT_EQ(dc.SetROP2(c.rop), R2_COPYPEN);
        for (int pass = 0; pass < 2; ++pass) {
            dc.MoveTo(2, 3);
            dc.LineTo(37, 25);
            dc.LineTo(5, 27);
            dc.Rectangle(10, 5, 30, 15);
            if (pass == 0) {
                EXPECT_NE(*dc.GetImage(), before) << "the first pass changes pixels";
            }
        }
        EXPECT_EQ(*dc.GetImage(), before);
    }
}

TEST(DC, GdiGeometry)
{
    QImage img = Canvas(20, 20, qRgb(255, 255, 255));
    CDC dc(&img);
    CBrush brush(RGB(255, 0, 0));
    dc.SelectObject(&brush);
    dc.Rectangle(2, 2, 6, 5);   // covers 2..5 x 2..4: black frame, red inside
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(5, 4), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(6, 4), RGB(255, 255, 255)) << "the right edge is outside";
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(255, 255, 255)) << "the bottom edge is outside";
    EXPECT_EQ(dc.GetPixel(3, 3), RGB(255, 0, 0));

    dc.MoveTo(0, 10);
    dc.LineTo(8, 10);   // the end point is not drawn
    EXPECT_EQ(dc.GetPixel(0, 10), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(7, 10), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(8, 10), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(8, 10));

    // An arc runs counter-clockwise from its start ray to its end ray: east to north is the upper right quarter.
    QImage arc = Canvas(21, 21, qRgb(255, 255, 255));
    {
        CDC adc(&arc);
        adc.Arc(0, 0, 21, 21, 20, 10, 10, 0);
    }
    const int drawn = 21 * 21 - Count(arc, qRgb(255, 255, 255));
    EXPECT_GT(drawn, 10);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            if (arc.pixel(x, y) != qRgb(255, 255, 255)) {
                EXPECT_TRUE(x >= 9 && y <= 11) << x << "," << y;
            }

    dc.FillSolidRect(12, 12, 3, 2, RGB(0, 0, 255));
    EXPECT_EQ(dc.GetBkColor(), RGB(0, 0, 255)) << "filling sets the background colour";
    EXPECT_EQ(Count(*dc.GetImage(), qRgb(0, 0, 255)), 6);
}

TEST(DC, BlitsCopyCombineAndStretchByNearestPixel)
{
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(&mem, 4, 2));
    CBitmap* old = mem.SelectObject(&bmp);
    EXPECT_EQ(old, nullptr);
    mem.FillSolidRect(0, 0, 2, 2, RGB(0x0F, 0, 0));
    mem.FillSolidRect(2, 0, 2, 2, RGB(0, 0x0F, 0x0F));

    QImage target = Canvas(8, 4, qRgb(0xF0, 0x30, 0));
    CDC dc(&target);
    EXPECT_TRUE(dc.BitBlt(0, 0, 4, 2, &mem, 0, 0, SRCPAINT));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0xFF, 0x30, 0)) << "OR of source and destination";
    EXPECT_EQ(dc.GetPixel(3, 1), RGB(0xF0, 0x3F, 0x0F));
    EXPECT_TRUE(dc.BitBlt(0, 0, 4, 2, &mem, 0, 0, SRCINVERT));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0xF0, 0x30, 0)) << "XOR undoes it";

    EXPECT_TRUE(dc.StretchBlt(0, 2, 8, 2, &mem, 0, 0, 4, 1, SRCCOPY));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dc.GetPixel(x, 3), x < 4 ? RGB(0x0F, 0, 0) : RGB(0, 0x0F, 0x0F)) << x;
    EXPECT_TRUE(dc.BitBlt(4, 0, 2, 2, *dc.GetImage(), 0, 2, SRCCOPY)) << "a block of its own image";
    EXPECT_EQ(dc.GetPixel(4, 0), RGB(0x0F, 0, 0));
    mem.SelectObject(old);
    EXPECT_FALSE(dc.BitBlt(0, 0, 1, 1, &mem, 0, 0, SRCCOPY)) << "nothing selected, nothing to copy";
}

TEST(DC, TextIsMeasuredAndStateRestored)
{
    QImage img = Canvas(200, 60, qRgb(0, 0, 0));
    CDC dc(&img);
    CFont font;
    font.CreateFont(14, 0, 0, 0, FW_EXTRABOLD, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("Arial"));
    CFont* previous = dc.SelectObject(&font);
    EXPECT_EQ(previous, nullptr);
    const CSize ext = dc.GetTextExtent(QStringLiteral("99999999"));
    EXPECT_GT(ext.cx, 30);
    EXPECT_NEAR(ext.cy, 14, 3);

    CRect r(10, 5, 10, 5);
    const int h = dc.DrawText(QStringLiteral("Patient &Name:"), &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(h, r.Height());
    EXPECT_EQ(r.Width(), dc.GetTextExtent(QStringLiteral("Patient Name:")).cx) << "'&' marks a mnemonic";
    CRect two(0, 0, 1000, 0);
    dc.DrawText(QStringLiteral("one\ntwo"), &two, DT_CALCRECT);
    EXPECT_EQ(two.Height(), 2 * h);
    EXPECT_EQ(Count(*dc.GetImage(), qRgb(0, 0, 0)), 200 * 60) << "measuring draws nothing";

    dc.SaveDC();
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    CRect box(0, 0, 200, 30);
    dc.DrawText(QStringLiteral("VexaLumora"), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(200 * 60 - Count(*dc.GetImage(), qRgb(0, 0, 0)), 30);
    dc.RestoreDC(-1);
    EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);

    // Opaque text paints its background; clipping keeps a part untouched.
    QImage other = Canvas(100, 20, qRgb(0, 0, 0));
    CDC dc2(&other);
    dc2.SetBkColor(RGB(0, 0, 255));
    dc2.ExcludeClipRect(0, 0, 50, 20);
    dc2.TextOut(0, 0, QStringLiteral("MMMMMMMMMMMMMMMMMM"));
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(dc2.GetPixel(x, 2), RGB(0, 0, 0));
    EXPECT_EQ(dc2.GetPixel(60, 1), RGB(0, 0, 255));
}

TEST(DC, MeasuredWrappedTextIsAsWideAsItsWidestLine)
{
    QImage img = Canvas(10, 10, qRgb(0, 0, 0));
    CDC dc(&img);
    const int word = dc.GetTextExtent(QStringLiteral("Short")).cx;
    CRect r(5, 0, 505, 0);
    dc.DrawText(QStringLiteral("Short"), &r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(r.Width(), word);
    CRect narrow(0, 0, word + 2, 0);
    const int h = dc.DrawText(QStringLiteral("Short Short Short"), &narrow, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(narrow.Width(), word) << "three lines of one word each";
    EXPECT_EQ(narrow.Height(), h);
    EXPECT_EQ(h, 3 * dc.GetTextExtent(QStringLiteral("Short")).cy);
}

TEST(DC, ClippingReportsTheRegionLeft)
{
    QImage img = Canvas(100, 20, qRgb(0, 0, 0));
    CDC dc(&img);
    EXPECT_EQ(dc.ExcludeClipRect(0, 0, 50, 20), SIMPLEREGION);
    EXPECT_EQ(dc.ExcludeClipRect(60, 5, 70, 10), COMPLEXREGION);
    EXPECT_EQ(dc.IntersectClipRect(40, 0, 100, 20), COMPLEXREGION);
    EXPECT_EQ(dc.IntersectClipRect(0, 0, 50, 20), NULLREGION) << "nothing of the excluded half is left";
    CDC none;
    EXPECT_EQ(none.ExcludeClipRect(0, 0, 1, 1), RGN_ERROR);
}

TEST(DC, MixModesWorkOnWidgets)
{
    class Pane : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            CPaintDC dc(this);
            dc.FillSolidRect(0, 0, width(), height(), RGB(10, 200, 30));
            CPen pen(PS_SOLID, 1, RGB(255, 255, 0));
            dc.SelectObject(&pen);
            dc.SetROP2(R2_XORPEN);
            for (int pass = 0; pass < 2; ++pass) {   // drawn twice: gone again
                dc.MoveTo(0, 5);
                dc.LineTo(30, 5);
            }
            dc.SetROP2(R2_NOT);
            dc.MoveTo(0, 10);
            dc.LineTo(30, 10);
        }
    };
    Pane pane;
    pane.resize(40, 20);
    const QImage shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixel(3, 5), qRgb(10, 200, 30)) << "XOR twice restores the pane";
    EXPECT_EQ(shot.pixel(3, 10), qRgb(245, 55, 225)) << "NOT inverts the pane";
}

} // namespace
