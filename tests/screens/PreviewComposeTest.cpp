// The Preview's pictures as the composer makes them: the window/level conversion into display bitmaps, the fit zoom
// and placement, the overlays and the information panel.
#include "screens/preview/model/PreviewCompose.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace vx::preview;

namespace {

BYTE Grey(const DisplayBitmap& b, int i) { return b.bits[static_cast<size_t>(i) * b.bytesPerPixel]; }

QRgb At(const QImage& image, const QPoint& p) { return image.pixel(p) & 0xFFFFFF; }

TEST(PreviewCompose, WindowLevelConversionCoversEveryPixelAndWrapsTheLowerBound)
{
    struct Case {
        short window, level, sample;
        int grey;
    } cases[] = {
        {400, 1000, 800, 0},           // L - W/2 is the bottom of the ramp
        {400, 1000, 1200, 255},        // one window above it
        {400, 1000, 1000, 128},        // the centre
        {401, 1000, 800, 0},           // W/2 truncates: the bottom is 800
        // L - W/2 = -33000 wraps to 32536: the ramp starts near the top of the range, not below it.
        {2000, -32000, 32535, 0},
        {2000, -32000, 32600, 8},      // (32600 - 32536) x 256 / 2000 = 8.19
        {2000, -32000, 32767, 29},     // unwrapped it would be 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << "/" << c.level << " " << c.sample);
        for (int bpp : {3, 4}) {
            // The sample sits in the last pixel: the conversion must reach it.
            std::vector<short> image(5 * 3, 0);
            image.back() = c.sample;
            DisplayBitmap display;
            ASSERT_TRUE(display.Allocate(5, 3, bpp));
            ASSERT_TRUE(ConvertPaneImage(image.data(), 5, 3, display, bpp, {c.window, c.level}, nullptr));
            EXPECT_EQ(Grey(display, 14), c.grey);
            for (int k = 0; k < bpp; ++k)
                EXPECT_EQ(display.bits[14 * bpp + k], c.grey);
        }
    }
}

TEST(PreviewCompose, ABitmapOfAnotherStudysSizeIsMadeAnewAndTheTableIsApplied)
{
    BYTE table[256];
    FillLookupTable(table);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i);
    table[255] = 7;   // a table that is not the identity shows it is read

    DisplayBitmap display;
    ASSERT_TRUE(display.Allocate(2, 2, 4));   // the previous study's pane
    std::vector<short> image(6 * 5, 3000);
    ASSERT_TRUE(ConvertPaneImage(image.data(), 6, 5, display, 4, {100, 0}, table));
    EXPECT_EQ(display.width, 6);
    EXPECT_EQ(display.height, 5);
    ASSERT_EQ(display.bits.size(), 6u * 5 * 4);
    EXPECT_EQ(Grey(display, 29), 7);

    EXPECT_FALSE(ConvertPaneImage(nullptr, 6, 5, display, 4, {100, 0}, table));
    EXPECT_FALSE(ConvertPaneImage(image.data(), 0, 5, display, 4, {100, 0}, table));
}

TEST(PreviewCompose, ANoPresetOrUnusableWindowTakesTheStudysRange)
{
    struct Case {
        WindowLevelPair stored;
        WindowLevelPair used;
    } cases[] = {
        {{-9999, -9999}, {3000, 500}},   // the mark: the range -1000..2000
        {{-5, 40}, {3000, 500}},         // a negative window would invert the pane
        {{1, 40}, {3000, 500}},
        {{2, 40}, {2, 40}},              // usable pairs stay
        {{400, -9999}, {400, -9999}},
    };
    for (const Case& c : cases) {
        const WindowLevelPair used = UsableWindowLevel(c.stored, -1000, 2000);
        EXPECT_EQ(used.sWindow, c.used.sWindow) << c.stored.sWindow;
        EXPECT_EQ(used.sLevel, c.used.sLevel) << c.stored.sWindow;
    }
    // A flat study still gets a window the rule can divide by.
    EXPECT_EQ(UsableWindowLevel({-9999, -9999}, 5, 5).sWindow, 2);
}

TEST(PreviewCompose, FitZoomDrawnSizeAndCentring)
{
    const QRect pane = PaneRectFromWindow(QRect(10, 20, 302, 202));
    EXPECT_EQ(pane, QRect(11, 21, 300, 200));
    const double zoom = FitZoom(-1.0, pane.width(), pane.height(), 512, 512);
    EXPECT_DOUBLE_EQ(zoom, 0.390625);
    const QSize drawn = DrawnSize(512, 512, zoom, 4);
    EXPECT_EQ(drawn, QSize(200, 200));
    EXPECT_EQ(CentredImageRect(pane.size(), drawn), QRect(50, 0, 200, 200));

    EXPECT_DOUBLE_EQ(FitZoom(0.1, 300, 200, 512, 512), 0.1);
    EXPECT_DOUBLE_EQ(FitZoom(0.0999, 300, 200, 512, 512), 0.390625);

    struct Rounding {
        int w, h, multiple;
        double zoom;
        QSize drawn;
    } rounding[] = {
        {301, 97, 4, 1.0, {304, 100}},
        {300, 96, 4, 1.0, {300, 96}},
        {301, 97, 16, 1.0, {304, 112}},
        {1000, 300, 16, 0.437, {448, 144}},   // 437 and 131 raised
    };
    for (const Rounding& r : rounding)
        EXPECT_EQ(DrawnSize(r.w, r.h, r.zoom, r.multiple), r.drawn) << r.w << " " << r.multiple;
}

// A 40 x 20 image of grey 100 in a 100 x 60 pane.
struct PaneFixture {
    std::vector<short> image = std::vector<short>(40 * 20, 100);
    DisplayBitmap display;
    PaneComposeInputs in;
    PaneFixture()
    {
        ConvertPaneImage(image.data(), 40, 20, display, 4, {256, 128}, nullptr);
        in.paneSize = QSize(100, 60);
        in.bitmap = &display;
        in.naturalWidth = 40;
        in.naturalHeight = 20;
    }
};

TEST(PreviewCompose, PaneIsBlackWithThePictureCentredAndStretched)
{
    PaneFixture f;
    PaneComposeResult out;
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_DOUBLE_EQ(out.zoom, 2.5);                      // min(60 / 20, 100 / 40)
    EXPECT_EQ(out.imageRect, QRect(0, 4, 100, 52));       // 100 x 50 raised to 100 x 52
    EXPECT_EQ(out.picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(At(out.picture, {0, 3}), 0u);
    EXPECT_EQ(At(out.picture, {0, 4}), 0x646464u);
    EXPECT_EQ(At(out.picture, {99, 55}), 0x646464u);
    EXPECT_EQ(At(out.picture, {99, 56}), 0u);

    // The zoomed copy is drawn 1:1 at its own size.
    DisplayBitmap zoomed;
    std::vector<short> small(8 * 4, 300);
    ConvertPaneImage(small.data(), 8, 4, zoomed, 4, {256, 128}, nullptr);
    f.in.bitmap = &zoomed;
    f.in.zoomedCopy = true;
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_EQ(out.imageRect, QRect(46, 28, 8, 4));
    EXPECT_EQ(At(out.picture, {46, 28}), 0xFFFFFFu);
    EXPECT_EQ(At(out.picture, {45, 28}), 0u);

    // While the image is missing: the progress text on black, nothing else.
    f.in.showProgress = true;
    f.in.progressText = QStringLiteral("Computing...");
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_TRUE(out.drawnSize.isEmpty());
    int lit = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            lit += At(out.picture, {x, y}) != 0;
    EXPECT_GT(lit, 10);
    EXPECT_EQ(At(out.picture, {0, 0}), 0u);
}

TEST(PreviewCompose, OverlaysLandWhereTheImageCoordinatesMap)
{
    PaneFixture f;   // zoom 2.5, image at (0, 4)
    PaneComposeResult out;

    ArchSliceOverlay slices{4, 10, true};
    f.in.archSlices = &slices;
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_EQ(At(out.picture, {0, 14}), 0x00FF00u);    // 4 + trunc(4 x 2.5): mandible, solid green
    EXPECT_EQ(At(out.picture, {1, 14}), 0x00FF00u);
    EXPECT_EQ(qRed(out.picture.pixel(0, 29)), 255);    // 4 + 25: maxilla red (dotted)
    f.in.archSlices = nullptr;

    ArchCurveOverlay curves;
    curves.mandibleCurve = {{2, 2}, {30, 2}};
    curves.controlPoints = {{4, 4}, {10.4, 6}};
    curves.mandible = true;
    f.in.archCurves = &curves;
    ASSERT_TRUE(ComposePane(f.in, out));
    ASSERT_EQ(out.controlPoints.size(), 2u);
    EXPECT_EQ(out.controlPoints[0], QPoint(10, 14));   // trunc(4 x 2.5 + 0), trunc(4 x 2.5 + 4)
    EXPECT_EQ(out.controlPoints[1], QPoint(26, 19));
    for (const QPoint& p : out.controlPoints)
        EXPECT_EQ(At(out.picture, p), 0x0000FFu) << p.x() << "," << p.y();   // blue squares of the mandible
    EXPECT_EQ(qGreen(out.picture.pixel(40, 9)), 255);   // the curve at y = 4 + 5
    f.in.archCurves = nullptr;

    f.in.referenceLine = {true, {0, 0}, {40, 0}};
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_EQ(At(out.picture, {50, 4}), 0xFFFF00u);    // yellow, 4 pixels wide
    EXPECT_EQ(At(out.picture, {50, 5}), 0xFFFF00u);

    // The rotation drag: only the grid, every 25 pixels across the pane.
    f.in.rotationGrid = true;
    f.in.archSlices = &slices;
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_EQ(qRed(out.picture.pixel(0, 25)), 255);
    EXPECT_EQ(At(out.picture, {1, 14}), 0x646464u);      // no arch slice line
}

TEST(PreviewCompose, ThickSlicesAreStretchedDownThePictureAndItsOverlays)
{
    struct Stretch {
        double across, down, stretch;
    } stretches[] = {
        {0.4512, 5.0, 5.0 / 0.4512},
        {1.0, 2.5, 2.5},
        {0.5, 0.25, 0.5},              // thinner slices than pixels: rows drawn shorter
        {0.3, 0.3005, 1.0},            // within 0.5 %: drawn as they are
        {0.0, 5.0, 1.0},               // an unknown spacing keeps the rows
        {0.5, -1.0, 1.0},
        {0.5, std::numeric_limits<double>::quiet_NaN(), 1.0},
        {0.01, 10.0, 50.0},            // a hostile ratio is kept to 50
    };
    for (const Stretch& s : stretches)
        EXPECT_NEAR(SliceStretch(s.across, s.down), s.stretch, 1e-9) << s.across << " " << s.down;

    // 512 columns by 28 slices of 5 mm over 0.4512 mm pixels in a 300 x 200 pane: fitted to the width, the rows
    // 11.08 times as tall, so 231 mm across by 140 mm down keep their proportions.
    const double stretch = SliceStretch(0.4512, 5.0);
    const double zoom = FitZoom(-1.0, 300, 200, 512, 28, stretch);
    EXPECT_DOUBLE_EQ(zoom, 300.0 / 512);
    const QSize drawn = DrawnSize(512, 28, zoom, 4, stretch);
    EXPECT_EQ(drawn.width(), 300);
    EXPECT_NEAR(double(drawn.height()) / drawn.width(), (28 * 5.0) / (512 * 0.4512), 0.02);
    EXPECT_DOUBLE_EQ(FitZoom(-1.0, 300, 100, 512, 28, stretch), 100.0 / (28 * stretch));   // height-bound

    // The fixture's 40 x 20 image with rows twice as tall: zoom min(60 / 40, 100 / 40) = 1.5, drawn 60 x 60.
    PaneFixture f;
    f.in.stretchY = 2.0;
    ArchSliceOverlay slices{4, -1, true};
    f.in.archSlices = &slices;
    f.in.referenceLine = {true, {0, 10}, {40, 10}};
    PaneComposeResult out;
    ASSERT_TRUE(ComposePane(f.in, out));
    EXPECT_DOUBLE_EQ(out.zoom, 1.5);
    EXPECT_DOUBLE_EQ(out.zoomY, 3.0);
    EXPECT_EQ(out.imageRect, QRect(20, 0, 60, 60));
    EXPECT_EQ(At(out.picture, {20, 12}), 0x00FF00u);   // slice 4 at 4 x 3
    EXPECT_EQ(At(out.picture, {50, 30}), 0xFFFF00u);   // row 10 at 10 x 3
    EXPECT_EQ(At(out.picture, {50, 59}), 0x646464u);   // the last row reaches the bottom
}

TEST(PreviewCompose, ZavrinMarkIsOredOntoThePicture)
{
    PaneFixture f;
    QImage mark(4, 4, QImage::Format_RGB32);
    mark.fill(QColor(0x80, 0, 0));
    f.in.zavrinMark = &mark;
    PaneComposeResult out;
    ASSERT_TRUE(ComposePane(f.in, out));
    // Image rectangle (0, 4, 100, 52): left + 10, vertical centre - 20.
    const QPoint at(10, 4 + 52 / 2 - 20);
    EXPECT_EQ(At(out.picture, at), 0xE46464u);           // 0x64 | 0x80 in red
    EXPECT_EQ(At(out.picture, at + QPoint(4, 0)), 0x646464u);
}

TEST(PreviewCompose, InformationPanelRowsInOrderAndTheButtonLeftAlone)
{
    InfoPanelInputs in;
    in.panelSize = QSize(300, 260);
    in.qcButton = QRect(220, 230, 70, 22);
    in.studyInfoReady = true;
    in.patientName = QStringLiteral("Ann Example");
    in.patientId = QStringLiteral("ID-7");
    in.birthDate = QStringLiteral("19700101");
    in.examinationDate = QStringLiteral("20240115");
    in.slices = 180;
    in.columns = 320;
    in.rows = 300;
    in.voxelX = 0.5;
    in.voxelY = 0.25;
    in.voxelZ = 0.4;
    in.acquisitionSystem = QStringLiteral("Maker Model");

    struct Case {
        double mf, bd;
        std::vector<QString> tail;   // rows 11 and on
    } cases[] = {
        {-9999, -9999, {}},
        {12.34, -9999, {QStringLiteral("Mf:12.3")}},
        {-9999, 7.0, {QStringLiteral("Bd:7.0")}},
        {1.0, 2.0, {QStringLiteral("Mf:1.0"), QStringLiteral("Bd:2.0")}},
    };
    for (const Case& c : cases) {
        in.optionalValue1 = c.mf;
        in.optionalValue2 = c.bd;
        const std::vector<InfoPanelRow> rows = BuildInfoPanelRows(in);
        ASSERT_EQ(rows.size(), 11 + c.tail.size());
        const std::vector<QString> head = {
            QStringLiteral("Patient Name:Ann Example"), QStringLiteral("Patient ID:ID-7"),
            QStringLiteral("Date of Birth:19700101"), QStringLiteral("Examination Date:20240115"),
            QStringLiteral("Number of Images in Study:180"), QStringLiteral("Image Matrix Size:320 x 300"),
            QStringLiteral("Voxel Dimensions [mm X]:0.500"), QStringLiteral("[mm Y]:0.250"),
            QStringLiteral("[mm Z]:0.400"), QString(), QStringLiteral("Acquisition System:Maker Model")};
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].row, int(i));
            EXPECT_EQ(rows[i].label + rows[i].value, i < head.size() ? head[i] : c.tail[i - head.size()]);
        }
    }

    // Placement: value after the label column, label ending 5 pixels before it; a value too wide for the column
    // is right-aligned against the panel's edge.
    const InfoPanelLayout fits = LayoutInfoPanelRow(3, 100, 50, 14, 300);
    EXPECT_EQ(fits.value.left(), 110);
    EXPECT_EQ(fits.value.top(), 2 * 18 + 28);            // (3 - 1) x trunc(1.3 x 14) + 2 x 14
    EXPECT_EQ(fits.label.right() + 1, 105);
    const InfoPanelLayout wide = LayoutInfoPanelRow(0, 100, 250, 14, 300);
    EXPECT_EQ(wide.value.left(), 45);
    EXPECT_EQ(wide.value.top(), 10);
    EXPECT_EQ(LayoutInfoPanelRow(0, 100, 400, 14, 300).value.left(), 5);

    // The picture: black with light text, the button's rectangle untouched.
    QImage panel(in.panelSize, QImage::Format_RGB32);
    panel.fill(QColor(255, 0, 255));
    ComposeInfoPanel(in, panel);
    for (const QPoint p : {in.qcButton.topLeft(), in.qcButton.bottomRight(), in.qcButton.center()})
        EXPECT_EQ(At(panel, p), 0xFF00FFu);
    EXPECT_EQ(At(panel, in.qcButton.topLeft() - QPoint(1, 1)), 0u);
    int white = 0;
    for (int y = 0; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x)
            white += At(panel, {x, y}) == 0xFFFFFFu;
    EXPECT_GT(white, 100);

    // Before the study information: black, "Please wait..." only while a study is being loaded.
    in.studyInfoReady = false;
    for (bool loading : {false, true}) {
        in.loading = loading;
        panel.fill(Qt::black);
        ComposeInfoPanel(in, panel);
        int lit = 0;
        for (int y = 0; y < panel.height(); ++y)
            for (int x = 0; x < panel.width(); ++x)
                lit += At(panel, {x, y}) != 0;
        EXPECT_EQ(lit > 0, loading);
    }
}

TEST(PreviewCompose, HiddenStudyListNoticeIsCentredAroundTheAreasMiddle)
{
    QImage window(200, 120, QImage::Format_RGB32);
    window.fill(QColor(1, 2, 3));
    const QRect area(20, 10, 160, 100);
    ComposeHiddenListNotice(window, area);
    EXPECT_EQ(At(window, area.topLeft()), 0x010203u);               // the area's own edge stays
    EXPECT_EQ(At(window, area.topLeft() + QPoint(1, 1)), 0u);
    EXPECT_EQ(At(window, {10, 60}), 0x010203u);
    // The first line ends at the vertical middle (60), the second starts one text height below it.
    int above = 0, below = 0, atMiddleRow = 0;
    for (int y = 11; y < 109; ++y)
        for (int x = 21; x < 179; ++x) {
            if (At(window, {x, y}) == 0)
                continue;
            (y < 60 ? above : below) += 1;
            atMiddleRow += (y >= 60 && y < 64) ? 1 : 0;
        }
    EXPECT_GT(above, 20);
    EXPECT_GT(below, 20);
    EXPECT_EQ(atMiddleRow, 0);
}

} // namespace
