// The GDI-shaped painter on display buffers (RGB32): XOR drawing, GDI geometry, blits, text measuring and state.
#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Wnd.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The pixel format has no alpha of its own and reads back as fully opaque, so colours to compare
// with are built with qRgb, which sets alpha to 255.
QImage Canvas(int w, int h, QRgb fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// The comparison is exact, alpha included, and adds 1 for each pixel that matches.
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
    // The device context has ended by now, so its drawing is complete. Reading through constBits
    // looks at the image's own bytes without detaching a copy.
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
        // Colours stay in range: x * 6 reaches 234 and y * 8 reaches 216. On a plain background an
        // error that depends on the pixel below could go unseen.
        for (int y = 0; y < 30; y += 3)   // a background that is not uniform
            for (int x = 0; x < 40; ++x)
                img.setPixel(x, y, qRgb(x * 6, y * 8, 99));
        // A deep copy is needed because the context draws straight into the image.
        const QImage before = img.copy();
        CDC dc(&img);
        CPen pen(c.penStyle, c.width, RGB(255, 255, 0));
        dc.SelectObject(&pen);
        // In opaque mode GDI also paints the gaps of a dotted pen, with the background colour.
        dc.SetBkMode(TRANSPARENT);
        // SetROP2 returns the mode it replaces, here the default of a new context.
        EXPECT_EQ(dc.SetROP2(c.rop), R2_COPYPEN);
        for (int pass = 0; pass < 2; ++pass) {
            dc.MoveTo(2, 3);
            dc.LineTo(37, 25);
            dc.LineTo(5, 27);
            // The first line crosses this rectangle. Overlaps cancel too: a pixel p becomes p ^ a
            // ^ b in the first pass and p ^ a ^ b ^ a ^ b = p in the second.
            dc.Rectangle(10, 5, 30, 15);
            if (pass == 0) {
                // Without this check, drawing nothing at all would pass the test.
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
    // The position moves to the end point although that pixel stays unpainted, so a following line
    // starts there and leaves no gap.
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(8, 10));

    // An arc runs counter-clockwise from its start ray to its end ray: east to north is the upper right quarter.
    QImage arc = Canvas(21, 21, qRgb(255, 255, 255));
    {
        CDC adc(&arc);
        // The box is 21 pixels wide and high with its centre at (10, 10). The start point (20, 10)
        // lies east of it and the end point (10, 0) north.
        adc.Arc(0, 0, 21, 21, 20, 10, 10, 0);
    }
    const int drawn = 21 * 21 - Count(arc, qRgb(255, 255, 255));
    EXPECT_GT(drawn, 10);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            if (arc.pixel(x, y) != qRgb(255, 255, 255)) {
                // Allows one pixel of slack beyond the centre on both axes.
                EXPECT_TRUE(x >= 9 && y <= 11) << x << "," << y;
            }

    dc.FillSolidRect(12, 12, 3, 2, RGB(0, 0, 255));
    EXPECT_EQ(dc.GetBkColor(), RGB(0, 0, 255)) << "filling sets the background colour";
    // 3 x 2 pixels; the count also shows that nothing outside the rectangle turned blue.
    EXPECT_EQ(Count(*dc.GetImage(), qRgb(0, 0, 255)), 6);
}

TEST(DC, BlitsCopyCombineAndStretchByNearestPixel)
{
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(&mem, 4, 2));
    CBitmap* old = mem.SelectObject(&bmp);
    // No bitmap was selected before, so there is none to hand back. Selecting this null again
    // further down takes the bitmap out.
    EXPECT_EQ(old, nullptr);
    // The source is 4 x 2: columns 0 and 1 hold red 0x0F, columns 2 and 3 green and blue 0x0F.
    mem.FillSolidRect(0, 0, 2, 2, RGB(0x0F, 0, 0));
    mem.FillSolidRect(2, 0, 2, 2, RGB(0, 0x0F, 0x0F));

    QImage target = Canvas(8, 4, qRgb(0xF0, 0x30, 0));
    CDC dc(&target);
    EXPECT_TRUE(dc.BitBlt(0, 0, 4, 2, &mem, 0, 0, SRCPAINT));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0xFF, 0x30, 0)) << "OR of source and destination";
    // Source (0, 0x0F, 0x0F) over (0xF0, 0x30, 0): red stays 0xF0, green is 0x30 | 0x0F = 0x3F and
    // blue 0x0F.
    EXPECT_EQ(dc.GetPixel(3, 1), RGB(0xF0, 0x3F, 0x0F));
    EXPECT_TRUE(dc.BitBlt(0, 0, 4, 2, &mem, 0, 0, SRCINVERT));
    // XOR takes back the OR because source and target share no set bits: 0xF0 | 0x0F = 0xFF, and
    // 0xFF ^ 0x0F = 0xF0. With common bits the result would differ.
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0xF0, 0x30, 0)) << "XOR undoes it";

    // Four source columns fill eight, two each, so columns 0 to 3 show the left colour and 4 to 7
    // the right. Any blending would show at columns 3 and 4.
    EXPECT_TRUE(dc.StretchBlt(0, 2, 8, 2, &mem, 0, 0, 4, 1, SRCCOPY));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dc.GetPixel(x, 3), x < 4 ? RGB(0x0F, 0, 0) : RGB(0, 0x0F, 0x0F)) << x;
    // Copies the 2 x 2 block at (0, 2), filled by the stretch just above, to (4, 0); the two areas
    // do not overlap.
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
    // The tolerance is there because the font found on the machine decides the exact height.
    EXPECT_NEAR(ext.cy, 14, 3);

    // An empty rectangle to start with: measuring moves its right and bottom edges, and the
    // returned height must agree with them.
    CRect r(10, 5, 10, 5);
    const int h = dc.DrawText(QStringLiteral("Patient &Name:"), &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(h, r.Height());
    // The marker takes up no width, so the text measures the same as without it.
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
    // A low bar on purpose of portability across fonts: more than 30 of the 12000 pixels must have
    // changed.
    EXPECT_GT(200 * 60 - Count(*dc.GetImage(), qRgb(0, 0, 0)), 30);
    // -1 stands for the most recently saved state. Both text settings changed since SaveDC go back
    // to their defaults.
    dc.RestoreDC(-1);
    EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);

    // Opaque text paints its background; clipping keeps a part untouched.
    QImage other = Canvas(100, 20, qRgb(0, 0, 0));
    CDC dc2(&other);
    dc2.SetBkColor(RGB(0, 0, 255));
    // The left 50 columns are taken out of the clip, though the text starts at column 0 and runs
    // across them.
    dc2.ExcludeClipRect(0, 0, 50, 20);
    dc2.TextOut(0, 0, QStringLiteral("MMMMMMMMMMMMMMMMMM"));
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(dc2.GetPixel(x, 2), RGB(0, 0, 0));
    // The text has to reach past column 60, and row 1 has to lie above the letters, for this pixel
    // to show the background colour.
    EXPECT_EQ(dc2.GetPixel(60, 1), RGB(0, 0, 255));
}

TEST(DC, MeasuredWrappedTextIsAsWideAsItsWidestLine)
{
    QImage img = Canvas(10, 10, qRgb(0, 0, 0));
    CDC dc(&img);
    const int word = dc.GetTextExtent(QStringLiteral("Short")).cx;
    // 500 pixels are offered and one word needs far fewer: the rectangle must shrink to the word
    // and not keep the width offered.
    CRect r(5, 0, 505, 0);
    dc.DrawText(QStringLiteral("Short"), &r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(r.Width(), word);
    // Two spare pixels are too few for a second word, so the text breaks at each space. The width
    // still equals one word, so the space at a break adds nothing.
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
    // Columns 50 to 99 remain, which is still one rectangle.
    EXPECT_EQ(dc.ExcludeClipRect(0, 0, 50, 20), SIMPLEREGION);
    // Cuts a hole of 10 x 5 pixels into the remaining half, so one rectangle can no longer
    // describe the region.
    EXPECT_EQ(dc.ExcludeClipRect(60, 5, 70, 10), COMPLEXREGION);
    // The region already starts at column 50, so limiting it to columns 40 and up changes nothing
    // and the hole remains.
    EXPECT_EQ(dc.IntersectClipRect(40, 0, 100, 20), COMPLEXREGION);
    // Columns 0 to 49 were excluded first, and intersecting can't bring them back.
    EXPECT_EQ(dc.IntersectClipRect(0, 0, 50, 20), NULLREGION) << "nothing of the excluded half is left";
    // A context without any surface has no region to report, so the call gives the error value.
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
            // Gives the mix modes known pixels to work on.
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
    // Grabbing renders the widget through its paintEvent without showing a window.
    const QImage shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixel(3, 5), qRgb(10, 200, 30)) << "XOR twice restores the pane";
    // Each channel becomes 255 minus itself: 10 gives 245, 200 gives 55 and 30 gives 225. The
    // pen's colour plays no part.
    EXPECT_EQ(shot.pixel(3, 10), qRgb(245, 55, 225)) << "NOT inverts the pane";
}

// A 3 x 2 picture, bottom-up, 3 bytes per pixel (B, G, R), rows padded to 12 bytes: the top row is red, green,
// blue; the bottom row white, black, grey.
struct BottomUpDib {
    BITMAPINFO info;
    std::vector<BYTE> bits;
    BottomUpDib()
    {
        info.bmiHeader.biWidth = 3;
        info.bmiHeader.biHeight = 2;   // positive: bottom-up
        info.bmiHeader.biBitCount = 24;
        // A row of 3 x 3 = 9 bytes is filled up to the next multiple of 4, which is 12. The
        // padding differs from the picture's colours, so reading it as pixels would show.
        const BYTE bottom[] = {255, 255, 255, 0, 0, 0, 128, 128, 128, 0xEE, 0xEE, 0xEE};   // 9 bytes and padding
        const BYTE top[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE};
        bits.insert(bits.end(), bottom, bottom + 12);   // the first row in memory is the bottom one
        bits.insert(bits.end(), top, top + 12);
    }
};

// Lets a test supply its drawing as a function, since a CPaintDC belongs inside a paint event. The
// area to paint is kept so that it can be checked after the context has gone.
class PaintedPane : public CWnd {
public:
    std::function<void(CPaintDC&)> paint;
    CRect lastPaintRect;

protected:
    void paintEvent(QPaintEvent*) override
    {
        CPaintDC dc(this);
        lastPaintRect = dc.m_ps.rcPaint;
        // Calling an empty std::function throws, so a pane without a paint function draws nothing.
        if (paint)
            paint(dc);
    }
};

TEST(DC, BottomUpDibStretchedIntoAPanePixelExactly)
{
    BottomUpDib dib;
    PaintedPane pane;
    pane.resize(12, 8);
    pane.paint = [&](CPaintDC& dc) {
        dc.FillSolidRect(0, 0, 12, 8, RGB(1, 2, 3));
        // The result counts the rows of the source, 2, and not the 8 rows drawn.
        EXPECT_EQ(dc.StretchDIBits(0, 0, 12, 8, 0, 0, 3, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY), 2);
    };
    const QImage shot = pane.grab().toImage();
    // Listed top row first, the reverse of the order in memory.
    const QRgb expected[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                 {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}};
    // Each source pixel covers a 4 x 4 block: (5, 2) belongs to expected[0][1], which is green.
    // The fill colour from before must not show anywhere.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(shot.pixel(x, y), expected[y / 4][x / 4]) << x << "," << y;
    EXPECT_EQ(pane.lastPaintRect, CRect(0, 0, 12, 8));

    // A piece of it, unstretched: the source rectangle of a bottom-up picture counts rows from the bottom.
    QImage img = Canvas(3, 1, qRgb(9, 9, 9));
    CDC dc(&img);
    EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 3, 1, 0, 1, 0, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0)) << "row 1 from the bottom is the top row";
    EXPECT_EQ(dc.GetPixel(2, 0), RGB(0, 0, 255));

    // Top-down, 4 bytes per pixel.
    BITMAPINFO td;
    td.bmiHeader.biWidth = 2;
    // A negative height means that the first row in memory is the top one.
    td.bmiHeader.biHeight = -1;
    td.bmiHeader.biBitCount = 32;
    // The fourth byte of a pixel is unused. The second pixel, 40, 50, 60 in blue, green, red
    // order, reads back as RGB(60, 50, 40).
    const BYTE pixels[] = {10, 20, 30, 0, 40, 50, 60, 0};
    QImage two = Canvas(2, 1, 0);
    CDC dc2(&two);
    EXPECT_EQ(dc2.StretchDIBits(0, 0, 2, 1, 0, 0, 2, 1, pixels, &td, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(dc2.GetPixel(1, 0), RGB(60, 50, 40));
    // The same call with 8 bits per pixel reports 0 rows.
    td.bmiHeader.biBitCount = 8;
    EXPECT_EQ(dc2.StretchDIBits(0, 0, 2, 1, 0, 0, 2, 1, pixels, &td, DIB_RGB_COLORS, SRCCOPY), 0) << "not drawable";
}

TEST(DC, ClientDcDrawsBetweenPaintsAndAPaintStartsAfresh)
{
    PaintedPane pane;
    pane.resize(20, 10);
    pane.paint = [](CPaintDC& dc) { dc.FillSolidRect(0, 0, 20, 10, RGB(0, 0, 0)); };
    pane.show();
    // Client drawing builds on what the pane shows, so the window has to be up and painted first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    CPen pen(PS_SOLID, 1, RGB(255, 255, 255));
    {
        // The first context ends before the second is opened, so the second can see the line only
        // if the pane has kept it.
        CClientDC dc(&pane);
        EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 0, 0)) << "the pane as painted";
        dc.SelectObject(&pen);
        dc.SetROP2(R2_XORPEN);
        dc.MoveTo(0, 5);
        dc.LineTo(20, 5);
    }
    {
        CClientDC dc(&pane);
        EXPECT_EQ(dc.GetPixel(5, 5), RGB(255, 255, 255)) << "the earlier client drawing is still there";
        dc.SelectObject(&pen);
        dc.SetROP2(R2_XORPEN);
        dc.MoveTo(0, 5);
        dc.LineTo(20, 5);   // erased by drawing it again
        EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 0, 0));
        // This line is not erased again: it is the mark that the repaint has to remove.
        dc.MoveTo(0, 2);
        dc.LineTo(20, 2);
    }
    // Unlike update, repaint paints before it returns, so the new context below already sees the
    // result.
    pane.repaint();   // a real paint forgets what client DCs drew
    CClientDC again(&pane);
    EXPECT_EQ(again.GetPixel(5, 2), RGB(0, 0, 0));
}

TEST(DC, FramesEdgesShapesAndGradients)
{
    QImage img = Canvas(40, 40, qRgb(255, 255, 255));
    CDC dc(&img);
    CBrush red(RGB(255, 0, 0));
    // Covers columns 2 to 9 and rows 2 to 7; the right and bottom edges lie outside.
    CRect r(2, 2, 10, 8);
    dc.FrameRect(&r, &red);
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(9, 7), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(255, 255, 255)) << "only the frame";
    // The last two arguments are a position with a size, then the colour of the top and left
    // sides, followed by that of the bottom and right sides.
    dc.Draw3dRect(12, 2, 6, 6, RGB(0, 0, 255), RGB(0, 255, 0));
    EXPECT_EQ(dc.GetPixel(12, 2), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(17, 7), RGB(0, 255, 0));
    CRect edge(20, 2, 30, 12);
    EXPECT_TRUE(dc.DrawEdge(&edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
    // BF_ADJUST shrinks the rectangle to the space inside the edge: 20 + 2 = 22 and 30 - 2 = 28.
    EXPECT_EQ(edge, CRect(22, 4, 28, 10)) << "two pixels of edge on each side";
    EXPECT_EQ(dc.GetPixel(20, 5), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    EXPECT_GT(GetSystemMetrics(SM_CXMENUCHECK), 0);
    EXPECT_GT(GetNonClientMetrics().iMenuHeight, 0);

    const QImage before = img.copy();
    CRect focus(2, 20, 12, 26);
    // The focus frame inverts what lies below it, so the same call both draws and removes it.
    dc.DrawFocusRect(&focus);
    EXPECT_NE(*dc.GetImage(), before);
    dc.DrawFocusRect(&focus);
    EXPECT_EQ(*dc.GetImage(), before) << "drawn twice, gone";

    dc.SelectObject(&red);
    EXPECT_TRUE(dc.PatBlt(14, 20, 4, 4, PATCOPY));
    EXPECT_EQ(dc.GetPixel(15, 21), RGB(255, 0, 0));
    EXPECT_TRUE(dc.PatBlt(14, 20, 4, 4, DSTINVERT));
    // Inverting red (255, 0, 0) gives (0, 255, 255).
    EXPECT_EQ(dc.GetPixel(15, 21), RGB(0, 255, 255));
    const POINT tri[] = {{20, 20}, {30, 20}, {20, 30}};
    EXPECT_TRUE(dc.Polygon(tri, 3));
    // The slanted side runs along x + y = 50; the probe's sum is 44, so it lies inside.
    EXPECT_EQ(dc.GetPixel(22, 22), RGB(255, 0, 0)) << "filled with the brush";
    EXPECT_TRUE(dc.RoundRect(31, 20, 39, 28, 4, 4));
    EXPECT_EQ(dc.GetPixel(35, 24), RGB(255, 0, 0));

    TRIVERTEX v[2];
    v[0].x = 0, v[0].y = 32, v[0].Red = 0, v[0].Green = 0, v[0].Blue = 0;
    // Gradient colours have 16 bits per channel, so 0xFF00 stands for 255. The right edge, 11, is
    // outside: the last column is 10.
    v[1].x = 11, v[1].y = 36, v[1].Red = 0xFF00, v[1].Green = 0, v[1].Blue = 0;
    const GRADIENT_RECT g{0, 1};
    EXPECT_TRUE(dc.GradientFill(v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(dc.GetPixel(0, 33), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(10, 33), RGB(255, 0, 0));
    // Over columns 0 to 10 red rises by 25.5 a column: column 5 gets 127.5, rounded to 128, and
    // column 10 the full 255.
    EXPECT_EQ(GetRValue(dc.GetPixel(5, 33)), 128);

    RECT box;
    EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(CRect(box), CRect(0, 0, 40, 40));
}

TEST(DC, TextAtTheCurrentPositionAndTurned)
{
    QImage img = Canvas(120, 120, qRgb(0, 0, 0));
    CDC dc(&img);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    // With TA_UPDATECP the coordinates given to TextOut are ignored: the text starts at the
    // current position and moves it on, so two calls join up.
    dc.SetTextAlign(TA_UPDATECP);
    dc.MoveTo(5, 5);
    dc.TextOut(0, 0, QStringLiteral("Ab"));
    const int w = dc.GetTextExtent(QStringLiteral("Ab")).cx;
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(5 + w, 5)) << "the position moves past the text";
    dc.TextOut(0, 0, QStringLiteral("Ab"));
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(5 + 2 * w, 5));

    // Turned 90 degrees counter-clockwise about its reference point: the text runs upwards from (60, 110).
    QImage up = Canvas(120, 120, qRgb(0, 0, 0));
    CDC udc(&up);
    CFont font;
    // Escapement and orientation are in tenths of a degree, so 900 is a quarter turn.
    font.CreateFont(-14, 0, 900, 900, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("Arial"));
    udc.SelectObject(&font);
    udc.SetBkMode(TRANSPARENT);
    udc.SetTextColor(RGB(255, 255, 255));
    udc.TextOut(60, 110, QStringLiteral("MMMMMM"));
    // The bounds start inside out, so the first lit pixel sets all four. If nothing is drawn,
    // right stays at -1 and the assertion below stops the test before the bounds are compared.
    int left = 120, right = -1, top = 120, bottom = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (up.pixel(x, y) != qRgb(0, 0, 0)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0);
    EXPECT_GT(bottom - top, right - left) << "taller than wide";
    EXPECT_LE(bottom, 110);
    EXPECT_GE(left, 60) << "the text's top faces left, its body lies right of the point";
}

} // namespace
