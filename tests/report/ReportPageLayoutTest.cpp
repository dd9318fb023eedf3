// Page sizing, zoom entries and the painting of the paper, margins and grid, probed on composed images.
#include "report/model/ReportPageLayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

using namespace vx::report;

TEST(ReportPageLayout, ZoomEntriesStayWithinBounds)
{
    ZoomInputs in;
    in.clientWidth = 816;
    in.clientHeight = 1100;
    in.toolbarHeight = 44;
    in.dpi = 96;
    const int expected[] = {40, 60, 80, 100, 120, 150, 200, 250, 500};
    for (int i = 0; i < kZoomPercentEntries; ++i) {
        EXPECT_FLOAT_EQ(ZoomPercentForEntry(i, in, 77.0f), expected[i]) << i;
        EXPECT_EQ(ZoomEntryText(i), QString::number(expected[i]) + "%");
    }
    EXPECT_FLOAT_EQ(ZoomPercentForEntry(kZoomFullPageIndex, in, 77.0f), 100.0f);   // (1100 - 44) / 1056
    EXPECT_FLOAT_EQ(ZoomPercentForEntry(kZoomFullWidthIndex, in, 77.0f), 100.0f);  // 816 / 816
    EXPECT_FLOAT_EQ(ZoomPercentForEntry(-1, in, 77.0f), 77.0f);

    // Full Width takes the default paper, whatever the page shown holds.
    in.defaultPaperWidth = 11.0f;
    EXPECT_NEAR(ZoomPercentForEntry(kZoomFullWidthIndex, in, 0), 816.0 * 100 / (96 * 11.0), 1e-3);

    struct Case {
        int w, h, toolbar;
        int index;
        float zoom;
    } cases[] = {
        {40, 40, 30, kZoomFullPageIndex, 10.0f},     // tiny frame
        {0, 0, 44, kZoomFullPageIndex, 10.0f},       // minimised: negative height
        {0, 0, 0, kZoomFullWidthIndex, 10.0f},
        {100000, 100000, 0, kZoomFullWidthIndex, 1000.0f},
    };
    for (const Case& c : cases) {
        ZoomInputs z;
        z.clientWidth = c.w;
        z.clientHeight = c.h;
        z.toolbarHeight = c.toolbar;
        EXPECT_FLOAT_EQ(ZoomPercentForEntry(c.index, z, 100.0f), c.zoom) << c.w << "x" << c.h;
    }
}

TEST(ReportPageLayout, PageSizeCentringAndPageLimit)
{
    ReportPaper letter;
    EXPECT_FLOAT_EQ(PageWidthPixels(letter, 96, 1.0f), 816.0f);
    EXPECT_FLOAT_EQ(PageHeightPixels(letter, 96, 1.5f), 1584.0f);
    EXPECT_EQ(CentredPageX(1000, 816.0f), 92);
    EXPECT_EQ(CentredPageX(1001, 816.0f), 92);   // truncated
    EXPECT_EQ(CentredPageX(700, 816.0f), 0);   // wider than the client: at its left edge, reached by scrolling
    EXPECT_EQ(MarginRectPixels(letter, 96, 1.0f), (ReportRect{24, 24, 792, 1032}));
    EXPECT_TRUE(CanAddReportPage(0));
    EXPECT_TRUE(CanAddReportPage(50));   // the 51st page
    EXPECT_FALSE(CanAddReportPage(51));
}

// A 2 x 2 inch page with quarter-inch margins, grey outside the margins, a light paper and a red grid.
ReportPageLook SmallPage(float zoom, int style, bool grid = true)
{
    ReportPageLook look;
    look.paper = {2.0f, 2.0f, 0.25f, 0.25f, 0.25f, 0.25f};
    look.paperColour = RGB(250, 250, 200);
    look.marginColour = RGB(0, 0, 255);
    look.background = RGB(128, 128, 128);
    look.grid.style = style;
    look.grid.colour = RGB(255, 0, 0);
    look.grid.visible = grid;
    look.zoom = zoom;
    return look;
}

QImage Paint(const ReportPageLook& look, bool* gridDrawn = nullptr)
{
    const int w = static_cast<int>(PageWidthPixels(look.paper, look.dpi, look.zoom));
    const int h = static_cast<int>(PageHeightPixels(look.paper, look.dpi, look.zoom));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter p(&image);
    const bool drawn = PaintReportPage(p, look, w, h);
    if (gridDrawn)
        *gridDrawn = drawn;
    return image;
}

const QRgb kPaper = qRgb(250, 250, 200);
const QRgb kMargin = qRgb(0, 0, 255);
const QRgb kBack = qRgb(128, 128, 128);
const QRgb kGrid = qRgb(255, 0, 0);
const QRgb kBlack = qRgb(0, 0, 0);

TEST(ReportPagePainting, PaperMarginsFrameAndSolidGrid)
{
    bool drawn = false;
    const QImage img = Paint(SmallPage(1.0f, 1), &drawn);   // 192 x 192, margins at 24, grid from 25 every 19
    ASSERT_EQ(img.width(), 192);
    EXPECT_TRUE(drawn);
    struct Probe {
        int x, y;
        QRgb colour;
        const char* what;
    } probes[] = {
        {10, 10, kBack, "outside the margins"},   {50, 50, kPaper, "paper"},
        {0, 0, kBlack, "outer frame corner"},     {191, 100, kBlack, "outer frame right"},
        {100, 191, kBlack, "outer frame bottom"}, {23, 100, kMargin, "margin frame, outer pixel"},
        {24, 100, kMargin, "margin frame, inner pixel"}, {22, 100, kBack, "left of the margin frame"},
        {25, 100, kGrid, "first vertical line"},  {44, 100, kGrid, "second vertical line"},
        {34, 100, kPaper, "between lines"},       {100, 25, kGrid, "first horizontal line"},
        {100, 44, kGrid, "second horizontal line"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(img.pixel(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
}

TEST(ReportPagePainting, DashedAndDottedGrids)
{
    const QImage dashed = Paint(SmallPage(1.0f, 2));
    int on = 0;
    for (int y = 30; y < 160; ++y)
        on += dashed.pixel(44, y) == kGrid;
    EXPECT_GT(on, 20);
    EXPECT_LT(on, 125);

    // Dots: 4 x 4 circles on the grid points, the first one pixel inside the margin corner; nothing between them.
    const QImage dots = Paint(SmallPage(1.0f, 3));
    EXPECT_EQ(dots.pixel(42, 44), kGrid);   // left edge of the dot at (44, 44)
    EXPECT_EQ(dots.pixel(45, 44), kGrid);   // right edge
    EXPECT_EQ(dots.pixel(44, 42), kGrid);
    EXPECT_EQ(dots.pixel(41, 44), kPaper);
    EXPECT_EQ(dots.pixel(46, 44), kPaper);
    EXPECT_EQ(dots.pixel(54, 44), kPaper);  // no line between dots
    EXPECT_EQ(dots.pixel(26, 25), kGrid);   // the first dot at (25, 25)
}

TEST(ReportPagePainting, ZoomScalesEverythingAndATinyStepDrawsNoGrid)
{
    const QImage big = Paint(SmallPage(1.5f, 1));   // 288 x 288, margins at 36, grid from 37 every 28
    ASSERT_EQ(big.width(), 288);
    EXPECT_EQ(big.pixel(35, 150), kMargin);
    EXPECT_EQ(big.pixel(36, 150), kMargin);
    EXPECT_EQ(big.pixel(37, 150), kGrid);
    EXPECT_EQ(big.pixel(65, 150), kGrid);
    EXPECT_EQ(big.pixel(50, 50), kPaper);
    EXPECT_EQ(big.pixel(287, 287), kBlack);

    ReportPageLook tiny = SmallPage(0.4f, 3);
    tiny.grid.spacing = 0.01;   // floor(96 x 0.01 x 0.4) = 0
    bool drawn = true;
    const QImage img = Paint(tiny, &drawn);
    EXPECT_FALSE(drawn);
    for (int y = 11; y < 66; ++y)
        for (int x = 11; x < 66; ++x)
            ASSERT_EQ(img.pixel(x, y), kPaper) << x << "," << y;
    tiny.grid.spacing = 0.02;   // floor(0.768) = 0 as well; a step of 1 would merge into a fill
    tiny.zoom = 1.0f;           // floor(1.92) = 1
    EXPECT_FALSE(Paint(tiny, &drawn).isNull());
    EXPECT_FALSE(drawn);
}

TEST(ReportPageSnapping, NearestCornerAndSnapInsideTheMargins)
{
    struct Case {
        int x, y;
        ReportPoint corner;
    } cases[] = {
        {4, 4, {0, 0}}, {5, 5, {10, 10}},   // halfway goes right and down
        {6, 4, {10, 0}}, {4, 6, {0, 10}}, {0, 0, {0, 0}}, {10, 10, {10, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NearestGridCorner(c.x, c.y, 0, 0, 10), c.corner) << c.x << "," << c.y;

    ReportPaper letter;   // grid from 25 every 19 pixels at 96 dpi, 0.2 inch
    EXPECT_EQ(SnapPointToGrid({30, 30}, letter, 0.2, 96, 1.0f), (ReportPoint{25, 25}));
    EXPECT_EQ(SnapPointToGrid({35, 35}, letter, 0.2, 96, 1.0f), (ReportPoint{44, 44}));
    EXPECT_EQ(SnapPointToGrid({200, 300}, letter, 0.2, 96, 1.0f), (ReportPoint{196, 291}));
    // A cell below one pixel snaps nothing (no division by a zero cell).
    EXPECT_EQ(SnapPointToGrid({33, 47}, letter, 0.01, 96, 0.4f), (ReportPoint{33, 47}));
    EXPECT_EQ(GridCellPixels(96, 0.01, 0.4f), 0);
    EXPECT_EQ(GridCellPixels(96, 0.2, 5.0f), 96);
}

}  // namespace
