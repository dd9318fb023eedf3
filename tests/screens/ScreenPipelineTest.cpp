// The screen display pipeline below the windows: window/level, zoomed sizes, trims, composition with a pan on both
// paths, the key image, zoom and filter, the drags with their limits, the cursor zones and the status-file rules.
#include "screens/pipeline/model/ScreenPipeline.h"

#include "core/BinaryFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

inline bool operator==(const WindowLevelPair& a, const WindowLevelPair& b)
{
    return a.sWindow == b.sWindow && a.sLevel == b.sLevel;
}

namespace {

namespace pl = vx::pipeline;

BYTE Grey(short v, WindowLevelPair pair, int bpp = 3, bool invert = false, const BYTE* lut = nullptr)
{
    BYTE px[4] = {1, 2, 3, 4};
    EXPECT_TRUE(pl::ApplyWindowLevel(&v, 1, 1, px, bpp, pair, lut, invert));
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    if (bpp == 4)
        EXPECT_EQ(px[3], px[0]) << "the fourth byte repeats the grey";
    else
        EXPECT_EQ(px[3], 4) << "no fourth byte is written with 3 bytes per pixel";
    return px[0];
}

// A pane whose natural image is w x h samples of `value`, converted at 4 bytes per pixel.
pl::ScreenPane MakePane(int w, int h, short value)
{
    pl::ScreenPane pane;
    std::vector<short> image(std::size_t(w) * h, value);
    EXPECT_EQ(pl::SetPaneImage(pane, image.data(), w, h, 4), pl::PaneStatus::Ok);
    EXPECT_EQ(pl::ApplyWindowLevel(pane, {2000, 0}, nullptr), pl::PaneStatus::Ok);
    return pane;
}

} // namespace

TEST(ScreenPipeline, WindowLevelTable)
{
    const WindowLevelPair pair{400, 1000};   // lower = 800
    BYTE inverted[256];
    for (int i = 0; i < 256; ++i)
        inverted[i] = BYTE(255 - i);
    struct Case {
        short v;
        WindowLevelPair pair;
        int bpp;
        bool invert;
        const BYTE* lut;
        int grey;
    } cases[] = {
        {800, pair, 3, false, nullptr, 0},          // L - W/2
        {1200, pair, 3, false, nullptr, 255},       // L - W/2 + W
        {1000, pair, 4, false, nullptr, 128},
        {-32500, pair, 4, false, nullptr, 0},       // outside the volume: converted like any value
        {5000, {0, 100}, 3, false, nullptr, 0},     // a window of 0 maps everything to entry 0
        {-5000, {0, 100}, 4, false, inverted, 255}, // ... through the table
        {5000, {0, 100}, 4, true, nullptr, 255},    // ... and inverted
        {800, pair, 4, true, nullptr, 255},         // the 2D window's inversion
        {1000, pair, 3, false, inverted, 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Grey(c.v, c.pair, c.bpp, c.invert, c.lut), c.grey) << c.v << " W" << c.pair.sWindow;
}

TEST(ScreenPipeline, ThreeAndFourBytesGiveTheSameGreysAndNothingBeyondTheDisplay)
{
    std::vector<short> ramp(301);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = short(-1500 + 10 * int(i));
    std::vector<BYTE> three(ramp.size() * 3 + 1, 0xAB), four(ramp.size() * 4);
    ASSERT_TRUE(pl::ApplyWindowLevel(ramp.data(), 7, 43, three.data(), 3, {1000, 0}, nullptr));
    ASSERT_TRUE(pl::ApplyWindowLevel(ramp.data(), 7, 43, four.data(), 4, {1000, 0}, nullptr));
    for (std::size_t i = 0; i < ramp.size(); ++i)
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(three[3 * i + b], four[4 * i]) << i;
    EXPECT_EQ(three.back(), 0xAB);
    // Every count of pixels left over from the groups of four ends exactly at the display's end.
    for (int count = 1; count <= 9; ++count) {
        std::vector<BYTE> display(std::size_t(count) * 3 + 1, 0xAB);
        ASSERT_TRUE(pl::ApplyWindowLevel(ramp.data() + 100, count, 1, display.data(), 3, {1000, 0}, nullptr));
        for (int i = 0; i < count * 3; ++i)
            ASSERT_EQ(display[std::size_t(i)], four[4 * std::size_t(100 + i / 3)]) << count << " " << i;
        EXPECT_EQ(display.back(), 0xAB) << count;
    }
}

TEST(ScreenPipeline, RulerTicksStopBelowOnePixel)
{
    struct Case {
        double step, extent;
        std::vector<int> ticks;
    } cases[] = {
        {2.5, 10.0, {0, 2, 5, 7}},   // k x step below the extent, each truncated
        {1.0, 3.0, {0, 1, 2}},
        {10.0, 10.0, {0}},
        {0.9, 100.0, {}},            // below a pixel: nothing, never an endless loop
        {0.0, 100.0, {}},
        {-4.0, 100.0, {}},
        {std::numeric_limits<double>::quiet_NaN(), 100.0, {}},
        {std::numeric_limits<double>::infinity(), 100.0, {}},
        {5.0, 0.0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pl::RulerTicks(c.step, c.extent), c.ticks) << c.step << " " << c.extent;
}

TEST(ScreenPipeline, ZoomedSizesAndTrims)
{
    EXPECT_EQ(pl::ZoomedSize(101, 100, 1.0), QSize(104, 100));
    EXPECT_EQ(pl::ZoomedSize(50, 40, 2.02), QSize(104, 80));   // trunc(101.0) raised, trunc(80.8) = 80
    // The fit: the smaller of the two ratios.
    EXPECT_DOUBLE_EQ(pl::FitZoom(-1.0, 400, 300, 200, 50), 2.0);
    EXPECT_DOUBLE_EQ(pl::FitZoom(-1.0, 400, 300, 100, 200), 1.5);
    EXPECT_DOUBLE_EQ(pl::FitZoom(0.5, 400, 300, 100, 200), 0.5);
    // The Ceph pane trims to multiples of 4, the MPR window by one pixel at most.
    EXPECT_EQ(pl::TrimClient(QRect(0, 0, 103, 98), pl::ClientTrim::ToMultipleOf4).size(), QSize(100, 96));
    EXPECT_EQ(pl::TrimClient(QRect(0, 0, 103, 98), pl::ClientTrim::OnePixelAtMost).size(), QSize(102, 97));
    EXPECT_EQ(pl::TrimClient(QRect(0, 0, 100, 96), pl::ClientTrim::OnePixelAtMost).size(), QSize(100, 96));
}

TEST(ScreenPipeline, ComposedPaneHasItsPictureAtThePannedOriginOnBothPaths)
{
    // Natural image 20 x 10 of white in a 102 x 81 client: trimmed to 100 x 80.
    pl::ScreenPane pane = MakePane(20, 10, 2000);
    pane.m_dZoom = 2.0;
    pane.m_ptPan = QPoint(7, -5);
    pl::ComposeResult out;
    ASSERT_EQ(pl::ComposePane(pane, {QSize(102, 81), pl::ClientTrim::ToMultipleOf4}, out), pl::PaneStatus::Ok);
    ASSERT_EQ(out.picture.size(), QSize(100, 80));
    EXPECT_FALSE(out.zoomedPath);
    // Stretched to 40 x 20 at ((100 - 40) / 2 + 7, (80 - 20) / 2 - 5) = (37, 25).
    EXPECT_EQ(out.imageRect, QRect(37, 25, 40, 20));
    EXPECT_EQ(out.picture.pixel(37, 25), 0xFFFFFFFFu);
    EXPECT_EQ(out.picture.pixel(76, 44), 0xFFFFFFFFu);
    EXPECT_EQ(out.picture.pixel(36, 25), 0xFF000000u);
    EXPECT_EQ(out.picture.pixel(37, 24), 0xFF000000u);
    EXPECT_EQ(out.picture.pixel(77, 44), 0xFF000000u);

    // The zoomed path: a copy of 24 x 12 drawn 1:1 at ((100 - 24) / 2 + 7, (80 - 12) / 2 - 5) = (45, 29).
    pane.m_nZoomWidth = 24;
    pane.m_nZoomHeight = 12;
    pane.m_psRawDisplayMatrixZoom.assign(24 * 12, 2000);
    ASSERT_TRUE(pane.m_pDisplayMatrixZoom.Allocate(24, 12, 4));
    pane.m_bZoomValid = 1;
    ASSERT_EQ(pl::ApplyWindowLevel(pane, {2000, 0}, nullptr), pl::PaneStatus::Ok);
    ASSERT_EQ(pl::ComposePane(pane, {QSize(100, 80), pl::ClientTrim::ToMultipleOf4}, out), pl::PaneStatus::Ok);
    EXPECT_TRUE(out.zoomedPath);
    EXPECT_EQ(out.imageRect, QRect(45, 29, 24, 12));
    EXPECT_EQ(out.picture.pixel(45, 29), 0xFFFFFFFFu);
    EXPECT_EQ(out.picture.pixel(68, 40), 0xFFFFFFFFu);
    EXPECT_EQ(out.picture.pixel(44, 29), 0xFF000000u);
    EXPECT_EQ(out.picture.pixel(69, 40), 0xFF000000u);

    // The key image is the zoomed picture's display bytes, without overlays.
    pl::DisplayBitmap key;
    ASSERT_EQ(pl::KeyImage(pane, key), pl::PaneStatus::Ok);
    EXPECT_EQ(key.bits, pane.m_pDisplayMatrixZoom.bits);
    EXPECT_EQ(key.width, 24);
    pane.m_bZoomValid = 0;
    EXPECT_EQ(pl::KeyImage(pane, key), pl::PaneStatus::NoImage);
}

TEST(ScreenPipeline, FirstStretchFitsAndStoresTheZoom)
{
    pl::ScreenPane pane = MakePane(50, 25, 0);
    pl::ComposeResult out;
    ASSERT_EQ(pl::ComposePane(pane, {QSize(200, 200), pl::ClientTrim::ToMultipleOf4}, out), pl::PaneStatus::Ok);
    EXPECT_DOUBLE_EQ(pane.m_dZoom, 4.0);
    EXPECT_EQ(pane.m_rcImage, QRect(0, 0, 200, 100));
}

TEST(ScreenPipeline, ZoomAndFilterMakesTheZoomedCopyAndKeepsThePreviousOneWhenThereIsNothingToZoom)
{
    pl::ScreenPane pane = MakePane(16, 12, 300);
    pane.m_dZoom = 1.5;
    pl::ZoomFilterInputs in;
    in.filterMode = 16;
    in.volumeMin = -1000;
    in.volumeMax = 3000;
    ASSERT_EQ(pl::ZoomAndFilter(pane, in), pl::PaneStatus::Ok);
    EXPECT_EQ(pane.m_nZoomWidth, 24);
    EXPECT_EQ(pane.m_nZoomHeight, 20);   // trunc(18) raised to 20
    EXPECT_EQ(pane.m_psRawDisplayMatrixZoom.size(), 24u * 20u);
    EXPECT_TRUE(pane.m_bZoomValid);
    EXPECT_TRUE(pane.m_bWindowLevelDirty);
    ASSERT_EQ(pl::ApplyWindowLevel(pane, {4000, 1000}, nullptr), pl::PaneStatus::Ok);
    EXPECT_FALSE(pane.m_bWindowLevelDirty);

    // A fit before the zoom (MPR, TMJ): stored unless the screen only uses it.
    pl::ScreenPane fitted = MakePane(16, 12, 300);
    in.fitFirst = true;
    in.storeFit = false;
    in.client = QSize(32, 48);
    ASSERT_EQ(pl::ZoomAndFilter(fitted, in), pl::PaneStatus::Ok);
    EXPECT_EQ(fitted.m_nZoomWidth, 32);
    EXPECT_DOUBLE_EQ(fitted.m_dZoom, -1.0);

    // Without an image nothing changes.
    pl::ScreenPane empty;
    empty.m_dZoom = 2.0;
    EXPECT_EQ(pl::ZoomAndFilter(empty, in), pl::PaneStatus::NoImage);
    EXPECT_FALSE(empty.m_bZoomValid);
}

TEST(ScreenPipeline, WindowLevelDragNeverStoresANegativeWindow)
{
    // -1000..32767: a span of 33767, wider than the pair's 16 bits.
    pl::WindowLevelLimits limits;
    limits.volumeMin = -1000;
    limits.volumeMax = 32767;
    for (double factor : {0.1, 0.08}) {
        for (int dx : {-4000, -100, 0, 100, 4000}) {
            for (int dy : {-4000, 0, 4000}) {
                const WindowLevelPair r =
                    pl::WindowLevelDrag({30000, 500}, QPoint(0, 0), QPoint(dx, dy), factor, limits);
                EXPECT_GE(r.sWindow, 2) << factor << " " << dx;
                EXPECT_GE(r.sLevel, -1000);
            }
        }
    }
    // Ceph: left widens, up raises; W = 400 + trunc(-10 / 0.1) = 300.
    limits.volumeMax = 3000;
    EXPECT_EQ(pl::WindowLevelDrag({400, 40}, QPoint(50, 50), QPoint(60, 45), 0.1, limits),
              (WindowLevelPair{300, 90}));
    EXPECT_EQ(pl::WindowLevelDrag({400, 40}, QPoint(50, 50), QPoint(90, 0), 0.1, limits).sWindow, 2);
    // 2D: W at most 32766, L down to the image's minimum.
    pl::WindowLevelLimits twoD;
    twoD.rule = pl::WindowLevelRule::TwoD;
    twoD.imageMin = 10;
    EXPECT_EQ(pl::WindowLevelDrag({32000, 20}, QPoint(0, 0), QPoint(-4000, 4000), 0.08, twoD),
              (WindowLevelPair{32766, 10}));
}

TEST(ScreenPipeline, ZoomPanAndFrameDrags)
{
    // +40 pixels up gives +1.0, kept in 0.25..5 (2.5 for voxels of 0.125 mm or less).
    EXPECT_DOUBLE_EQ(pl::ZoomDrag(100, 60, 1.0, 0.3), 2.0);
    EXPECT_DOUBLE_EQ(pl::ZoomDrag(100, -300, 1.0, 0.3), 5.0);
    EXPECT_DOUBLE_EQ(pl::ZoomDrag(100, -300, 1.0, 0.125), 2.5);
    EXPECT_DOUBLE_EQ(pl::ZoomDrag(100, 400, 1.0, 0.3), 0.25);
    EXPECT_EQ(pl::PanDrag(QPoint(3, 4), QPoint(10, 10), QPoint(15, 2)), QPoint(8, -4));
    EXPECT_EQ(pl::FrameDrag(5, 100, 97, 10), 8);
    EXPECT_EQ(pl::FrameDrag(5, 100, 0, 10), 9);
    EXPECT_EQ(pl::FrameDrag(5, 100, 200, 10), 0);
    EXPECT_EQ(pl::ClampToPane(QPoint(-5, 500), QRect(0, 0, 100, 50)), QPoint(0, 49));
}

TEST(ScreenPipeline, CursorZones)
{
    const QRect pane(10, 20, 90, 60);   // thirds of 30 pixels: x 10-39, 40-69, 70-99
    struct Case {
        QPoint p;
        bool leaveCorner;
        bool seedWait;
        int cursor;
        int drag;
        bool leave;
    } cases[] = {
        {{12, 22}, true, false, pl::kCursorLeave, pl::kDragNone, true},
        {{49, 59}, true, false, pl::kCursorLeave, pl::kDragNone, true},                 // the corner's last pixel
        {{50, 59}, true, false, pl::kCursorWindowLevel, pl::kDragWindowLevel, false},   // right of the 40 x 40 corner
        {{12, 22}, false, false, pl::kCursorPan, pl::kDragPan, false},                  // no corner on this pane
        {{39, 50}, false, false, pl::kCursorPan, pl::kDragPan, false},
        {{40, 50}, false, false, pl::kCursorWindowLevel, pl::kDragWindowLevel, false},
        {{70, 50}, false, false, pl::kCursorZoom, pl::kDragZoom, false},
        {{99, 79}, false, false, pl::kCursorZoom, pl::kDragZoom, false},
        {{100, 50}, false, false, pl::kCursorArrow, pl::kDragNone, false},              // outside
        {{50, 50}, false, true, pl::kCursorArrow, pl::kDragNone, false},                // waiting for a seed
    };
    for (const Case& c : cases) {
        pl::ZoneInputs in;
        in.pane = pane;
        in.point = c.p;
        in.leaveCorner = c.leaveCorner;
        in.seedWait = c.seedWait;
        const pl::Zone z = pl::HitTestZone(in);
        EXPECT_EQ(z.hoverCursor, c.cursor) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(z.dragMode, c.drag) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(z.leave, c.leave) << c.p.x() << "," << c.p.y();
    }
    // The 2D frame handle, between the middle and the right third.
    pl::ZoneInputs in;
    in.pane = pane;
    in.point = QPoint(75, 30);
    in.frameHandle = true;
    in.handle = QPoint(80, 25);
    EXPECT_EQ(pl::HitTestZone(in).dragMode, pl::kDragFrame);
}

TEST(ScreenPipeline, TablesOfFilterKeysItemsAndViews)
{
    EXPECT_EQ(pl::FilterKeyOf(pl::ScreenKind::Ceph, 0).key, QStringLiteral("Ceph1"));
    EXPECT_EQ(pl::FilterKeyOf(pl::ScreenKind::Ceph, 0).defaultMode, 16);
    EXPECT_EQ(pl::FilterKeyOf(pl::ScreenKind::Ceph, 4).defaultMode, 1);
    EXPECT_TRUE(pl::FilterKeyOf(pl::ScreenKind::Ceph, 5).key.isEmpty());
    EXPECT_EQ(pl::FilterKeyOf(pl::ScreenKind::TMJ, 2).key, QStringLiteral("TMJ3"));
    EXPECT_EQ(pl::FilterKeyOf(pl::ScreenKind::TMJ, 3).key, QStringLiteral("TMJ2"));
    EXPECT_EQ(pl::FilterKeyOf(pl::ScreenKind::TMJ, 21).key, QStringLiteral("TMJ4"));
    EXPECT_TRUE(pl::FilterKeyOf(pl::ScreenKind::TMJ, 22).key.isEmpty());
    EXPECT_TRUE(pl::FilterKeyOf(pl::ScreenKind::TwoD, 0).key.isEmpty());
    EXPECT_EQ(pl::FilterCommandOf(pl::ScreenKind::MPR, 4), 35100u);
    EXPECT_EQ(pl::FilterCommandOf(pl::ScreenKind::Ceph, 3), 0u);
    EXPECT_EQ(pl::FilterModeOfCommand(pl::ScreenKind::TMJ, 35165), 16);
    EXPECT_EQ(pl::FilterModeOfCommand(pl::ScreenKind::Ceph, 35165), 0);
    EXPECT_EQ(pl::ContextViewName(pl::CephPaneView(0)), QStringLiteral("CEPH^FULLRL^R^"));
    EXPECT_EQ(pl::ContextViewName(pl::CephPaneView(3)), QStringLiteral("CEPH^AP^X^"));
    EXPECT_TRUE(pl::ContextViewName(pl::CephPaneView(5)).isEmpty());
    EXPECT_EQ(pl::CephPaneView(5).menu, 5588u);
}

TEST(ScreenPipeline, StatusRules)
{
    const QByteArray title = "Lumora Test Window Statusfile Version 1.0";
    QByteArray file = pl::StatusFileTitle(title);
    ASSERT_EQ(file.size(), 64);
    EXPECT_TRUE(pl::StatusTitleMatches(file, title));
    EXPECT_TRUE(pl::StatusTitleMatches(QByteArray(4, ' ') + file.left(60), title));
    EXPECT_FALSE(pl::StatusTitleMatches(QByteArray(2, ' ') + file.left(62), title));
    EXPECT_FALSE(pl::StatusTitleMatches(pl::StatusFileTitle("Lumora Other Window"), title));

    const pl::PaneRecord current{QPoint(1, 2), 1.5, 8, {400, 40}};
    struct Case {
        pl::PaneRecord stored;
        pl::PaneRecord expected;
    } cases[] = {
        {{QPoint(5, 6), 2.0, 4, {1, -1001}}, {QPoint(5, 6), 2.0, 4, {400, 40}}},   // W 1 and L -1001 are kept
        {{QPoint(5, 6), 2.0, 4, {2, -1000}}, {QPoint(5, 6), 2.0, 4, {2, -1000}}},  // W 2 and L -1000 are taken
        {{QPoint(1 << 30, -(1 << 30)), 17.0, 1, {500, 0}},
         {QPoint(pl::kStatusPanLimit, -pl::kStatusPanLimit), -1.0, 1, {500, 0}}},
        {{QPoint(0, 0), std::numeric_limits<double>::quiet_NaN(), 1, {500, 0}}, {QPoint(0, 0), -1.0, 1, {500, 0}}},
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        pl::AppendPaneRecord(bytes, c.stored);
        ASSERT_EQ(bytes.size(), pl::kPaneRecordSize);
        pl::PaneRecordRead read;
        pl::ReadPaneRecord(bytes, 0, read);
        pl::PaneRecord r = current;
        pl::ApplyPaneRecord(read, r);
        EXPECT_EQ(r.pan, c.expected.pan);
        EXPECT_TRUE(r.zoom == c.expected.zoom) << r.zoom;
        EXPECT_EQ(r.filterMode, c.expected.filterMode);
        EXPECT_EQ(r.pair, c.expected.pair);
    }
    // A short file: the fields read whole are applied, the later ones stay.
    QByteArray bytes;
    pl::AppendPaneRecord(bytes, {QPoint(9, 9), 3.0, 2, {900, 90}});
    pl::PaneRecordRead read;
    pl::ReadPaneRecord(bytes.left(14), 0, read);
    pl::PaneRecord r = current;
    pl::ApplyPaneRecord(read, r);
    EXPECT_EQ(r.pan, QPoint(9, 9));
    EXPECT_DOUBLE_EQ(r.zoom, 1.5);
    EXPECT_EQ(r.filterMode, 8);
    EXPECT_EQ(r.pair, (WindowLevelPair{400, 40}));
}

TEST(ScreenPipeline, WholeStatusFileIsAppliedOnlyWhenEveryCheckPasses)
{
    // A screen's file: two pane records, then a count of points and that many int32 indices below 8.
    const QByteArray title = "Lumora Test Window Statusfile Version 1.0";
    auto make = [&](int count, std::vector<std::int32_t> indices, qsizetype cut = -1) {
        QByteArray file = pl::StatusFileTitle(title);
        pl::AppendPaneRecord(file, {QPoint(3, 4), 2.0, 8, {700, 70}});
        pl::AppendPaneRecord(file, {QPoint(5, 6), 3.0, 4, {900, 90}});
        vx::BinaryWriter w;
        w.WriteInt32(count);
        for (std::int32_t i : indices)
            w.WriteInt32(i);
        file += w.Data();
        return cut < 0 ? file : file.left(cut);
    };
    struct State {
        pl::PaneRecord panes[2] = {{QPoint(0, 0), -1.0, 1, {400, 40}}, {QPoint(0, 0), -1.0, 1, {400, 40}}};
        std::vector<int> points{7};
    };
    // The reader of the screen: everything into a staging copy, applied only when accepted.
    auto read = [&](const QByteArray& file, State& state) {
        pl::StatusFileReader r(file, title);
        State staged = state;
        for (pl::PaneRecord& pane : staged.panes)
            pl::ApplyPaneRecord(r.ReadPane(), pane);
        std::int32_t count = 0;
        if (r.ReadInt32(count) && r.CheckRange(count, 0, 8)) {
            staged.points.clear();
            std::int32_t index = 0;
            for (int i = 0; i < count && r.ReadInt32(index); ++i)
                if (r.CheckRange(index, 0, 7))
                    staged.points.push_back(index);
        }
        if (r.Accepted())
            state = staged;
        return r.Accepted();
    };
    struct Case {
        const char* what;
        QByteArray file;
        bool accepted;
        std::vector<int> points;
        double zoom1;
    } cases[] = {
        {"whole", make(2, {1, 6}), true, {1, 6}, 3.0},
        {"a count beyond the table", make(9, {1, 6}), false, {7}, -1.0},
        {"an index beyond the table", make(2, {1, 8}), false, {7}, -1.0},
        {"a negative count", make(-1, {}), false, {7}, -1.0},
        {"another title", pl::StatusFileTitle("Lumora Other") + make(2, {1, 6}).mid(64), false, {7}, -1.0},
        // Short files: every field read whole is applied, the later ones stay.
        {"cut in the second record's zoom", make(2, {1, 6}, 64 + 24 + 10), true, {7}, -1.0},
        {"cut in the indices", make(2, {1, 6}, 64 + 48 + 4 + 5), true, {1}, 3.0},
    };
    for (const Case& c : cases) {
        State state;
        EXPECT_EQ(read(c.file, state), c.accepted) << c.what;
        EXPECT_EQ(state.points, c.points) << c.what;
        EXPECT_TRUE(state.panes[1].zoom == c.zoom1) << c.what << " " << state.panes[1].zoom;
        EXPECT_EQ(state.panes[0].pair, (c.accepted ? WindowLevelPair{700, 70} : WindowLevelPair{400, 40})) << c.what;
    }
    // The title may start at byte 4 of the header.
    State state;
    EXPECT_TRUE(read(QByteArray(4, ' ') + make(2, {1, 6}).left(60) + make(2, {1, 6}).mid(64), state));
    EXPECT_EQ(state.points, (std::vector<int>{1, 6}));
}
