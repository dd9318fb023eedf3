// The MPR screen's overlay geometry and mouse arithmetic below the windows: voxel and pixel mappings, label texts,
// HU statistics, the ruler, window 3's edge marks, the hover cursor over a laid-out screen, and the drags' sums.
#include "screens/mpr/model/MPRMouse.h"
#include "screens/mpr/model/MPROverlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace mpr = vx::mpr;
namespace ms = vx::measure;

TEST(MPROverlays, VoxelAndPixelMappings)
{
    struct Case {
        int window;
        double x, y, z;
        QPoint expected;
    } cases[] = {
        {0, 10, 20, 5, QPoint(100 + 25, 50 + 50)},          // x, y
        {1, 10, 20, 5, QPoint(100 + int((64 - 20) * 2.5), 50 + 12)},   // width - y, z (mirrored)
        {2, 10, 20, 5, QPoint(100 + 25, 50 + 12)},          // x, z
        {0, 0.3, 0.3, 0, QPoint(100, 50)},                  // products truncated
    };
    for (const Case& c : cases) {
        const mpr::WindowGeometry g{c.window, QPoint(100, 50), 2.5, 64};
        EXPECT_EQ(mpr::VoxelToClient(g, c.x, c.y, c.z), c.expected) << c.window;
    }
    // Stored measurement pixels map alike in every window, and back.
    const mpr::WindowGeometry g{1, QPoint(100, 50), 2.5, 64};
    EXPECT_EQ(mpr::ImageToClient(g, 4, 7), QPoint(110, 67));
    EXPECT_EQ(mpr::ClientToImage(g, QPoint(110, 67)), QPoint(4, 6));
    EXPECT_EQ(mpr::ClientToImage(g, QPoint(97, 50)), QPoint(-1, 0));   // toward zero, not clipped
    // Client to voxel: window 1 reads the sagittal position and mirrors y.
    EXPECT_EQ(mpr::ClientToVoxel(g, QPoint(110, 67), 3, 30, 40).y, 60);
    EXPECT_EQ(mpr::ClientToVoxel(g, QPoint(110, 67), 3, 30, 40).x, 30);
    const mpr::PathPoint axial = mpr::ClientToVoxel({0, QPoint(100, 50), 2.5, 64}, QPoint(110, 67), 3, 30, 40);
    EXPECT_EQ(axial.x, 4);
    EXPECT_EQ(axial.y, 6);
    EXPECT_EQ(axial.z, 3);
}

ms::Measurement Box(int x1, int y1, int x2, int y2)
{
    ms::Measurement m;
    m.active = true;
    m.x1 = x1, m.y1 = y1, m.x2 = x2, m.y2 = y2;
    return m;
}

TEST(MPROverlays, HuStatisticLines)
{
    const std::int16_t patch[] = {0, 10, 20, 30};
    const QStringList lines = mpr::MPRHuLines(patch, 2, 2, Box(0, 0, 1, 1), 0.4, 0.4);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Mean=15 ");
    EXPECT_EQ(lines[1], "SD=12.9 ");
    EXPECT_EQ(lines[2], "HU min=0 ");
    EXPECT_EQ(lines[3], "HU max=30 ");
    EXPECT_EQ(lines[4], "Area= 0.6 mm2 ");
    // Wholly left of the image: the undefined lines and no area.
    EXPECT_EQ(mpr::MPRHuLines(patch, 2, 2, Box(-5, 0, -1, 1), 0.4, 0.4),
              QStringList({"Mean=undefined ", "SD=undefined ", "HU min=n/a", "HU max=n/a", "Area= 0.0 mm2 "}));
    // One pixel: SD 0.0.
    EXPECT_EQ(mpr::MPRHuLines(patch, 2, 2, Box(1, 1, 1, 1), 0.4, 0.4)[1], "SD=0.0 ");

    // 500 x 500 pixels alternating +-1000: a 32-bit sum of squares would wrap; the SD is 1000 to a double reference.
    std::vector<std::int16_t> big(500 * 500);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = (i % 2) ? 1000 : -1000;
    double sum = 0.0, squares = 0.0;
    for (std::int16_t v : big)
        sum += v;
    const double mean = std::trunc(sum / double(big.size()));
    for (std::int16_t v : big)
        squares += (v - mean) * (v - mean);
    const double reference = std::sqrt(squares / double(big.size() - 1));
    const QStringList large = mpr::MPRHuLines(big.data(), 500, 500, Box(0, 0, 499, 499), 0.4, 0.4);
    EXPECT_EQ(large[1], QString::asprintf("SD=%3.1f ", reference));
    EXPECT_NEAR(reference, 1000.0, 0.01);
    EXPECT_EQ(large[4], "Area=40000.0 mm2 ");
}

TEST(MPROverlays, DistanceLabelsAndPlaces)
{
    ms::Measurement d = Box(0, 0, 30, 40);   // 50 pixels
    EXPECT_DOUBLE_EQ(mpr::MPRDistanceLength(d, 0.4), 20.0);
    EXPECT_EQ(mpr::MPRDistanceLabel(1, 1, 20.0), " Flat D=20.00 mm");
    // With two distances both labels are numbered, without the Implant screen's leading blank.
    EXPECT_EQ(mpr::MPRDistanceLabel(1, 2, 20.0), "1 -  Flat D=20.00 mm");
    EXPECT_EQ(mpr::MPRDistanceLabel(2, 2, 3.456), "2 -  Flat D=3.46 mm");
    EXPECT_EQ(mpr::DistanceLabelTop(2, 13), 7 + 13);
    EXPECT_EQ(mpr::HuBlockTop(2, 13), 7 + 5 * 14);
}

TEST(MPROverlays, RulerTicksAndLetters)
{
    // s = ((int)(zoom x 10 / voxel)) / 10: at zoom 1.3 and 0.4 mm, 3.2 pixels per mm.
    EXPECT_DOUBLE_EQ(mpr::RulerStep(1.3, 0.4), 3.2);
    const std::vector<int> ticks = mpr::MPRRulerTicks(1.3, 0.4, 200);
    EXPECT_EQ(int(ticks.size()), int(std::ceil(200 / 3.2)));
    EXPECT_EQ(ticks[10], 32);
    EXPECT_EQ(mpr::RulerTickLength(0, 0.4), 15);
    EXPECT_EQ(mpr::RulerTickLength(5, 0.4), 12);
    EXPECT_EQ(mpr::RulerTickLength(3, 0.4), 7);
    // A zoom below a tenth of the voxel size gives a step of 0: no ticks, not an endless loop.
    EXPECT_TRUE(mpr::MPRRulerTicks(0.03, 0.4, 200).empty());
    EXPECT_TRUE(mpr::MPRRulerTicks(1.0, 0.0, 200).empty());
    EXPECT_STREQ(mpr::RulerLettersOf(0).top, " A ");
    EXPECT_STREQ(mpr::RulerLettersOf(1).left, " P ");
    EXPECT_STREQ(mpr::RulerLettersOf(2).left, " R ");
}

TEST(MPROverlays, Window3EdgeMarksFollowThePathWindow)
{
    const QRect client(0, 0, 200, 100);
    const mpr::EdgeMarks axial = mpr::Window3EdgeMarks(client, 0, false);
    EXPECT_EQ(axial.yellow, QLine(3, 1, 3, 97));
    EXPECT_EQ(axial.red, QLine(197, 1, 197, 97));
    EXPECT_EQ(mpr::Window3EdgeMarks(client, 2, true).yellow, axial.yellow);   // the explore view: as the axial
    const mpr::EdgeMarks coronal = mpr::Window3EdgeMarks(client, 2, false);
    EXPECT_EQ(coronal.yellow, QLine(3, 1, 197, 1));
    EXPECT_EQ(coronal.red, QLine(3, 97, 197, 97));
}

TEST(MPRMouse, ExploreHandleAngleStaysInOneTurn)
{
    EXPECT_DOUBLE_EQ(mpr::ExploreHandleAngle(QPoint(0, 0), QPoint(10, 0)), 180.0);
    EXPECT_DOUBLE_EQ(mpr::ExploreHandleAngle(QPoint(0, 0), QPoint(-10, 0)), 0.0);   // 180 + 180 loses a turn
    EXPECT_DOUBLE_EQ(mpr::ExploreHandleAngle(QPoint(5, 5), QPoint(5, 15)), 270.0);
    EXPECT_NEAR(mpr::ExploreHandleAngle(QPoint(0, 0), QPoint(-10, -1)), 180.0 + std::atan2(-1.0, -10.0) * 180.0 / M_PI,
                1e-9);
    for (int k = 0; k < 36; ++k) {
        const double a = mpr::ExploreHandleAngle(QPoint(0, 0), QPoint(int(100 * std::cos(k * 0.17)), int(100 * std::sin(k * 0.17))));
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 360.0);
    }
}

// A screen of four 300 x 300 windows with the picture at (10, 10) in each, zoom 2, the lines at 50 and 60 pixels.
mpr::HoverInputs Layout()
{
    mpr::HoverInputs in;
    in.voxelSize = 0.4;
    const QPoint corners[] = {{0, 0}, {300, 0}, {0, 300}, {300, 300}};
    for (int n = 0; n < 4; ++n) {
        mpr::HoverWindow& w = in.windows[std::size_t(n)];
        w.rect = QRect(corners[n], QSize(300, 300));
        w.hasImage = true;
        w.geometry = {n, QPoint(10, 10), 2.0, 64};
        w.firstPosition = 50;
        w.secondPosition = 60;
        w.firstThicknessMm = 4.0;    // 10 voxels: edges 5 voxels either side
        w.secondThicknessMm = 4.0;
        w.indicators[0] = {true, QPoint(110, 280), QPoint(130, 280), QPoint(95, 280)};
        w.indicators[1] = {true, QPoint(280, 130), QPoint(280, 150), QPoint(280, 115)};
    }
    return in;
}

TEST(MPRMouse, HoverCursorTable)
{
    const int vertical = 10 + 50 * 2, horizontal = 10 + 60 * 2;
    struct Case {
        const char* what;
        QPoint p;
        int cursor;
        bool edge = false;
        int sign = 1;
    } cases[] = {
        {"close box", {39, 39}, mpr::kCursorClose},
        {"close box ends", {40, 39}, mpr::kCursorPan},
        {"crossing", {vertical + 9, horizontal - 9}, mpr::kCursorCrossing},
        {"vertical line", {vertical - 9, 20}, mpr::kCursorVerticalLine},
        {"horizontal line", {200, horizontal + 9}, mpr::kCursorHorizontalLine},
        {"upper band edge", {200, 10 + 55 * 2}, mpr::kCursorHorizontalLine, true, -1},
        {"lower band edge", {200, 10 + 65 * 2 + 2}, mpr::kCursorHorizontalLine, true, 1},
        {"left band edge", {10 + 45 * 2, 20}, mpr::kCursorVerticalLine, true, -1},
        {"right band edge of window 1", {300 + 10 + 55 * 2, 20}, mpr::kCursorVerticalLine, true, 1},
        {"rotation box", {299, 299}, mpr::kCursorRotate},
        {"rotation box of window 2", {225, 525}, mpr::kCursorRotate},
        {"left third", {50, 20}, mpr::kCursorPan},
        {"middle third", {160, 20}, mpr::kCursorWindowLevel},
        {"right third", {250, 20}, mpr::kCursorZoom},
        {"window 3's thirds", {350, 500}, mpr::kCursorPan},
        {"window 3's bottom right has no rotation box", {599, 599}, mpr::kCursorZoom},
        {"outside", {700, 700}, mpr::kCursorArrow},
    };
    for (const Case& c : cases) {
        const mpr::Hover h = mpr::GetHoverCursor(Layout(), c.p);
        EXPECT_EQ(h.cursor, c.cursor) << c.what;
        EXPECT_EQ(h.overSlabEdge, c.edge) << c.what;
        EXPECT_EQ(h.slabEdgeSign, c.sign) << c.what;
    }
    // The rotation box without the hand-drawn curve: cursor 17.
    mpr::HoverInputs in = Layout();
    in.manualCurve = false;
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(299, 299)).cursor, mpr::kCursorNoRotate);
    // Window 3 without an image is no window.
    in.windows[3].hasImage = false;
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(350, 500)).cursor, mpr::kCursorArrow);
    EXPECT_EQ(mpr::FindWindowAt(in, QPoint(350, 500)), -1);
    // Measuring modes: their cursor everywhere but the close box; the HU rectangle being moved shows the size-all.
    in = Layout();
    in.modes.measureArmed = in.modes.hu = true;
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(299, 299)).cursor, mpr::kCursorHu);
    in.screenDragMode = mpr::kDragMoveHu;
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(150, 150)).cursor, mpr::kCursorSizeAll);
    in.modes.hu = false;
    in.modes.distance = true;
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(150, 150)).cursor, mpr::kCursorDistance);
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(5, 5)).cursor, mpr::kCursorClose);
    // Explore handles in window 0.
    in = Layout();
    in.modes.explore = true;
    in.exploreHandle0 = QPoint(70, 70);
    in.exploreHandle1 = QPoint(200, 70);
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(79, 61)).cursor, mpr::kCursorExploreTurn);
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(200, 75)).cursor, mpr::kCursorExplorePlay);
    // Cut modes: only the path's ends (in the plane's voxels), the rotation box and the close box; else the arrow.
    in = Layout();
    in.modes.irregular = true;
    mpr::MPRCutPath path;
    mpr::AppendPathPoint(path, {20, 20, 7});
    mpr::AppendPathPoint(path, {40, 25, 7});
    in.shownPath = &path;
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(10 + 40 * 2 + 10, 10 + 25 * 2)).cursor, mpr::kCursorCutEnd);
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(10 + 20 * 2, 10 + 26 * 2)).cursor, mpr::kCursorCutEnd);
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(10 + 30 * 2, 10 + 30 * 2)).cursor, mpr::kCursorArrow);
    EXPECT_EQ(mpr::GetHoverCursor(in, QPoint(350, 500)).cursor, mpr::kCursorPan);   // window 3 keeps its thirds
}

TEST(MPRMouse, IndicatorHitsReadTheShowingCursor)
{
    const mpr::HoverInputs in = Layout();
    const auto& ind = in.windows[0].indicators;
    struct Case {
        QPoint q;
        int cursor;
        bool edge;
        int which, part;
    } cases[] = {
        {{130, 283}, mpr::kCursorArrow, false, 1, 2},             // the first's thickness point
        {{112, 280}, mpr::kCursorArrow, false, 1, 1},             // its move point
        {{95, 274}, mpr::kCursorArrow, false, 1, 3},              // its menu point
        {{283, 115}, mpr::kCursorArrow, false, 2, 3},
        {{110, 20}, mpr::kCursorVerticalLine, false, 1, 1},       // anywhere on the vertical line
        {{90, 20}, mpr::kCursorVerticalLine, true, 1, 2},         // a band edge: its thickness
        {{20, 170}, mpr::kCursorHorizontalLine, true, 2, 2},
        {{20, 20}, mpr::kCursorArrow, false, 0, 0},
    };
    for (const Case& c : cases) {
        const mpr::IndicatorHit h = mpr::HitTestIndicators(ind, c.q, c.cursor, c.edge);
        EXPECT_EQ(h.which, c.which) << c.q.x() << "," << c.q.y();
        EXPECT_EQ(h.part, c.part) << c.q.x() << "," << c.q.y();
    }
    std::array<mpr::IndicatorPoints, 2> one = ind;
    one[1].exists = false;
    EXPECT_EQ(mpr::HitTestIndicators(one, QPoint(130, 280), mpr::kCursorArrow, false).which, 0);
}

TEST(MPRMouse, DragArithmetic)
{
    // +25 pixels at zoom 2.5: +10 voxels, reversed for window 1's mirrored line, kept in the volume.
    EXPECT_EQ(mpr::LineDragPosition(30, 25, 2.5, false, 64), 40);
    EXPECT_EQ(mpr::LineDragPosition(30, 25, 2.5, true, 64), 20);
    EXPECT_EQ(mpr::LineDragPosition(60, 25, 2.5, false, 64), 63);
    EXPECT_EQ(mpr::LineDragPosition(5, 25, 2.5, true, 64), 0);
    // Thickness: 2 / zoom voxels per pixel on an edge (with its sign), 1 on the handle, kept in 1..max.
    EXPECT_EQ(mpr::SlabDragThickness(5, 10, 1, true, 2.0, 100), 15);
    EXPECT_EQ(mpr::SlabDragThickness(5, 10, -1, true, 2.0, 100), 1);
    EXPECT_EQ(mpr::SlabDragThickness(5, 10, 1, false, 2.0, 100), 15);
    EXPECT_EQ(mpr::SlabDragThickness(5, 40, 1, true, 0.5, 100), 100);
    EXPECT_EQ(mpr::SlabDragThickness(5, 7, 1, false, 4.0, 100), 12);
    // Crossings: window 1's coronal line runs mirrored.
    const mpr::CrossingExtents e{64, 64, 48};
    EXPECT_EQ(mpr::CrossingDragPositions(0, {30, 30}, QPoint(10, -10), 2.0, e), (std::array<int, 2>{35, 25}));
    EXPECT_EQ(mpr::CrossingDragPositions(1, {30, 20}, QPoint(10, 10), 2.0, e), (std::array<int, 2>{25, 25}));
    EXPECT_EQ(mpr::CrossingDragPositions(2, {30, 40}, QPoint(100, 100), 2.0, e), (std::array<int, 2>{63, 47}));
    // The wheel: whole notches step once each; smaller deltas add up; Ctrl 30, Shift 10.
    mpr::WheelAccumulator wheel;
    EXPECT_EQ(wheel.Take(120, false, false), 1);
    EXPECT_EQ(wheel.Take(-240, true, false), -60);
    EXPECT_EQ(wheel.Take(-120, false, true), -10);
    int steps = 0;
    for (int k = 0; k < 12; ++k)
        steps += wheel.Take(30, false, false);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(wheel.Take(-60, false, false), 0);   // a turn back starts afresh
    EXPECT_EQ(wheel.Take(-60, false, false), -1);
}

TEST(MPRMouse, MoveCutPathFromTheWholeBackup)
{
    mpr::MPRCutPath path;
    for (int k = 0; k < mpr::kMaxPathPoints + 5; ++k)
        mpr::AppendPathPoint(path, {k % 60, 10, 20});
    ASSERT_EQ(path.count, mpr::kMaxPathPoints);
    const mpr::MPRCutPath backup = path;
    mpr::MoveCutPath(0, path, backup, QPoint(3, 4));
    EXPECT_EQ(path.points[mpr::kMaxPathPoints - 1].x, backup.points[mpr::kMaxPathPoints - 1].x - 3);
    EXPECT_EQ(path.points[0].y, 6);
    mpr::MoveCutPath(1, path, backup, QPoint(3, 4));
    EXPECT_EQ(path.points[5].y, 13);
    EXPECT_EQ(path.points[5].z, 16);
    mpr::MoveCutPath(2, path, backup, QPoint(3, 4));
    EXPECT_EQ(path.points[5].x, 2);
    EXPECT_EQ(path.points[5].y, 10);
    EXPECT_EQ(path.count, mpr::kMaxPathPoints);
}

TEST(MPRMouse, RotationAxesAndPreviewAngles)
{
    EXPECT_EQ(mpr::RotationAxisOf(0), 0);
    EXPECT_EQ(mpr::RotationAxisOf(1), 2);
    EXPECT_EQ(mpr::RotationAxisOf(2), 1);
    const std::array<double, 3> start{1.0, 2.0, 3.0}, now{11.0, 22.0, 33.0};
    EXPECT_DOUBLE_EQ(mpr::RotationPreviewDegrees(0, start, now), -30.0);
    EXPECT_DOUBLE_EQ(mpr::RotationPreviewDegrees(1, start, now), -10.0);
    EXPECT_DOUBLE_EQ(mpr::RotationPreviewDegrees(2, start, now), 20.0);
    EXPECT_EQ(mpr::RotationOrigin(1, 2.0, 64, 10, 20, 30), QPoint(68, 20));
    EXPECT_EQ(mpr::RotationOrigin(0, 2.0, 64, 10, 20, 30), QPoint(40, 60));
}

} // namespace
