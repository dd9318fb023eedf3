// The TMJ screen's overlay geometry: the axial window's handles and angles at a display zoom, the section markers at
// their records (the ends of the line when a section shows nothing), the ruler's ticks (none for a step below a
// pixel), and the frame colours of each window kind.
#include "screens/tmj/model/TMJOverlay.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::tmj;

TEST(TMJOverlay, HandlesAnglesAndMarkersOnTheAxialWindow)
{
    CondyleLines lines;
    lines.Line(kRightSide) = {10, 20, 30, 20};   // along x: 0 degrees
    lines.Line(kLeftSide) = {50, 40, 50, 60};    // along y: 90 degrees
    CondyleSamples samples = BuildCondyleSamples(lines, 20);
    const AxialPlacement place{QPoint(4, 8), 2.0};
    // The right side's first section shows nothing: its marker goes to the line's first sample.
    const SectionEnds ends{kNoSection, 12, samples.CountRight() + 3, samples.CountRight() + 9};
    const AxialOverlay o = LayoutAxialOverlay(lines, samples, ends, place, 40, false, false);
    EXPECT_EQ(o.handles[0], QPoint(24, 48));
    EXPECT_EQ(o.handles[1], QPoint(44, 48));
    EXPECT_EQ(o.handles[2], QPoint(64, 48));
    EXPECT_EQ(o.handles[6], QPoint((44 + 104) / 2, (48 + 108) / 2));
    EXPECT_DOUBLE_EQ(o.angles[0], 0.0);
    EXPECT_DOUBLE_EQ(o.angles[1], 90.0);
    ASSERT_EQ(o.markers[0].size(), 2u);
    EXPECT_EQ(o.markers[0][0].at, place.Map(10, 20));
    // Strokes half a section long at the zoom, perpendicular to the line.
    EXPECT_EQ(o.markers[0][0].first - o.markers[0][0].at, QPoint(0, 40));
    EXPECT_EQ(o.markers[0][0].second - o.markers[0][0].at, QPoint(0, -40));
    EXPECT_FALSE(o.swapColours);
    EXPECT_TRUE(LayoutAxialOverlay(lines, samples, ends, place, 40, false, true).swapColours);
    // While a line is dragged: the handles and angles follow it, the markers wait for the release.
    const AxialOverlay dragged = LayoutAxialOverlay(lines, samples, ends, place, 40, false, false, true);
    EXPECT_EQ(dragged.handles, o.handles);
    EXPECT_EQ(dragged.angles, o.angles);
    EXPECT_TRUE(dragged.markers[0].empty() && dragged.markers[1].empty());
}

TEST(TMJOverlay, TheAnglesDoNotDependOnTheZoom)
{
    // A slanted line whose handles round differently at each zoom: the screen's window and a report's picture of
    // it at another size print the same angles.
    CondyleLines lines;
    lines.Line(kRightSide) = {11, 23, 37, 38};
    lines.Line(kLeftSide) = {90, 41, 63, 57};
    const CondyleSamples samples = BuildCondyleSamples(lines, 20);
    const SectionEnds ends{kNoSection, kNoSection, kNoSection, kNoSection};
    const double right = std::atan2(15.0, 26.0) * 180.0 / 3.14159265358979323846;
    const double left = std::atan2(16.0, -27.0) * 180.0 / 3.14159265358979323846;
    for (double zoom : {0.37, 1.0, 1.29, 2.6, 6.25}) {
        const AxialOverlay o = LayoutAxialOverlay(lines, samples, ends, AxialPlacement{QPoint(3, 5), zoom}, 40, false,
                                                  false);
        EXPECT_NEAR(o.angles[0], right, 1e-9) << zoom;
        EXPECT_NEAR(o.angles[1], left, 1e-9) << zoom;
    }
}

TEST(TMJOverlay, RulerTicksAndFrameColours)
{
    // 10 mm at 1 mm a pixel: every tenth pixel from the midline both ways, every fifth tick long.
    const std::vector<RulerTick> ticks = RulerTicksFrom(25, 80, 1.0, true);
    std::vector<int> at;
    for (const RulerTick& t : ticks)
        at.push_back(t.at);
    EXPECT_EQ(at, (std::vector<int>{35, 45, 55, 65, 75, 15, 5}));
    EXPECT_TRUE(ticks[4].longTick);
    EXPECT_FALSE(ticks[0].longTick);
    // Down the side from row 0, that row's tick long.
    const std::vector<RulerTick> side = RulerTicksFrom(0, 25, 1.0, false);
    ASSERT_EQ(side.size(), 3u);
    EXPECT_TRUE(side[0].longTick);
    // A voxel size above 10 mm gives a step of 0: no ticks rather than an endless ruler.
    EXPECT_TRUE(RulerTicksFrom(0, 100, 12.0, true).empty());
    EXPECT_TRUE(RulerTicksFrom(0, 100, 0.0, false).empty());
    const struct {
        int window;
        bool bars;
        unsigned left, right;
    } cases[] = {{0, false, 0, 0},         {1, true, 0x0000FF, 0xFFFF00}, {2, true, 0xFFFF00, 0x0000FF},
                 {3, false, 0, 0},         {4, true, 0xFF0000, 0x00FF00}, {12, true, 0xFF0000, 0x00FF00},
                 {13, true, 0x00FF00, 0xFF0000}, {21, true, 0x00FF00, 0xFF0000}, {22, false, 0, 0}};
    for (const auto& c : cases) {
        unsigned l = 0, r = 0;
        EXPECT_EQ(FrameBarColours(c.window, l, r), c.bars) << c.window;
        EXPECT_EQ(l, c.left) << c.window;
        EXPECT_EQ(r, c.right) << c.window;
    }
}

TEST(TMJOverlay, PressesFindTheNearestHandleAndTheLevelLine)
{
    AxialOverlay o;
    o.handles = {QPoint(10, 10), QPoint(20, 10), QPoint(30, 10), QPoint(70, 10), QPoint(80, 10), QPoint(90, 10),
                 QPoint(50, 10)};
    const struct {
        QPoint at;
        int handle;
    } cases[] = {{{10, 10}, 1}, {{24, 12}, 2}, {{26, 10}, 3}, {{50, 16}, 7}, {{50, 18}, 0}, {{40, 10}, 0}, {{93, 5}, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(HitTestHandles(o, c.at, 7), c.handle) << c.at.x() << "," << c.at.y();

    // The line at row (int)((12 - 2) x 1.5) + 40 = 55; the marker centred on it at the right edge.
    const LevelControlPlacement level{QRect(180, 0, 15, 45), QRect(20, 40, 150, 300), 1.5, 12, 2};
    EXPECT_TRUE(HitTestLevelControl(level, QPoint(100, 55), 3));
    EXPECT_TRUE(HitTestLevelControl(level, QPoint(20, 58), 3));
    EXPECT_FALSE(HitTestLevelControl(level, QPoint(100, 59), 3));
    EXPECT_FALSE(HitTestLevelControl(level, QPoint(10, 55), 3)) << "left of the image";
    EXPECT_TRUE(HitTestLevelControl(level, QPoint(185, 75), 3)) << "on the marker, off the line";
    EXPECT_FALSE(HitTestLevelControl(level, QPoint(185, 80), 3));

    // A drag moves by the rows dragged at the scale, truncated, within the limits.
    EXPECT_EQ(DragLevel(20, 100, 131, 1.5, 1, 47), 40);
    EXPECT_EQ(DragLevel(20, 100, 99, 1.5, 1, 47), 20);
    EXPECT_EQ(DragLevel(20, 100, 0, 1.5, 8, 47), 8);
    EXPECT_EQ(DragLevel(20, 100, 900, 1.5, 8, 47), 47);
}

TEST(TMJOverlay, SectionControlDragsStayWithinTheirLimits)
{
    namespace t = vx::tmj;
    // Position: the image pixels dragged at the zoom, within 1 .. count - 1.
    const struct {
        int start, grab, x;
        double zoom;
        int count, expected;
    } moves[] = {{10, 100, 120, 2.0, 40, 20}, {10, 100, 99, 2.0, 40, 10}, {10, 100, -900, 2.0, 40, 1},
                 {10, 100, 900, 2.0, 40, 39}, {0, 0, 0, 1.0, 1, 1}};
    for (const auto& m : moves)
        EXPECT_EQ(t::DragSectionPosition(m.start, m.grab, m.x, m.zoom, m.count), m.expected) << m.x;
    // Thickness: half the pixels dragged, within 1..100.
    EXPECT_EQ(t::DragThickness(6, 50, 70), 16);
    EXPECT_EQ(t::DragThickness(6, 50, 0), 1);
    EXPECT_EQ(t::DragThickness(6, 0, 1000), 100);
    // The readout: from the midline and the image's top in mm.
    const QPointF mm = t::HandleReadoutMm(QPoint(110, 60), t::AxialPlacement{QPoint(10, 20), 2.0}, 30, 0.3, 0.25);
    EXPECT_DOUBLE_EQ(mm.x(), (50 - 30) * 0.3);
    EXPECT_DOUBLE_EQ(mm.y(), 20 * 0.25);
}
