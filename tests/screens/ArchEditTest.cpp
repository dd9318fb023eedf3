#include "screens/implant/model/ArchEdit.h"

#include "detection/zcf/ZCFPointList.h"
#include "screens/implant/model/CrossSections.h"
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/model/PanoImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vx::implant;
using vx::pano::ArchNormal;
using vx::pano::ArchPoint;
using vx::pano::ArchSample;

namespace {

std::vector<ArchSample> StraightCurve(int n, double y)
{
    std::vector<ArchSample> curve(std::size_t(n) + 1);
    curve[0].x = n;
    for (int i = 1; i <= n; ++i)
        curve[std::size_t(i)] = {double(10 + i), y};
    return curve;
}

std::vector<ZCFPoint> Contour(int n)
{
    std::vector<ZCFPoint> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points[std::size_t(i)] = {float(i), 50.0f, 0.0f, 0.0f, 1.0f};
    return points;
}

TEST(ArchEdit, LayerMovesEveryPointAlongTheNormalAndItsBaseGrows)
{
    const std::vector<ArchSample> curve = StraightCurve(100, 40.0);
    std::vector<ArchPoint> points = {{3, 0}, {20, 40}, {60, 40}, {100, 40}};
    std::vector<ArchPoint> base;
    SaveLayerBase(points, base);
    ASSERT_EQ(base.size(), 4u);
    // A curve along +x has the normal (0, 1): an offset of +10 moves every point 10 pixels toward smaller y.
    ASSERT_TRUE(OffsetArchLayer(base, curve, 10, points));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(points[std::size_t(k)].x, base[std::size_t(k)].x) << k;
        EXPECT_EQ(points[std::size_t(k)].y, 30) << k;
    }
    // Moves are taken from the base, not added up.
    ASSERT_TRUE(OffsetArchLayer(base, curve, -4, points));
    EXPECT_EQ(points[2].y, 44);

    // The jaw gained points since the base was taken: the base grows to hold them, nothing is written beyond it.
    std::vector<ArchPoint> more = {{5, 0}, {20, 40}, {40, 40}, {60, 40}, {80, 40}, {100, 40}};
    SaveLayerBase(more, base);
    ASSERT_EQ(base.size(), 6u);
    ASSERT_TRUE(OffsetArchLayer(base, curve, 10, more));
    EXPECT_EQ(more[5].y, 30);

    // A curve of 9 samples or fewer moves nothing.
    EXPECT_FALSE(OffsetArchLayer(base, StraightCurve(9, 40.0), 10, more));
}

TEST(ArchEdit, ReversedCurveSwapsItsEnds)
{
    std::vector<ArchPoint> points = {{3, 0}, {200, 50}, {120, 90}, {40, 60}};
    EXPECT_TRUE(IsArchCurveReversed(points));
    SwapArchEndPoints(points);
    EXPECT_EQ(points[1].x, 40);
    EXPECT_EQ(points[3].x, 200);
    EXPECT_FALSE(IsArchCurveReversed(points));
    EXPECT_FALSE(IsArchCurveReversed({}));
}

TEST(ArchEdit, ContourPolylineLeavesOutTwentyPointsAtEachEnd)
{
    struct Case {
        int points;
        std::size_t drawn;
    } cases[] = {{0, 0}, {40, 0}, {41, 0}, {42, 2}, {60, 20}};
    for (const Case& c : cases) {
        const std::vector<ZCFPoint> contour = Contour(c.points);
        const std::vector<PointD> line = ZavrinContourPolyline(contour.data(), c.points, 0.0f);
        ASSERT_EQ(line.size(), c.drawn) << c.points;
        if (!line.empty()) {
            EXPECT_EQ(line.front().x, 20.0);
            EXPECT_EQ(line.back().x, c.points - 21.0);
        }
    }
    // The borders lie h = (slab / voxel - 1) / 2 along the normal on either side.
    EXPECT_FLOAT_EQ(ZavrinContourOffset(14.0, 0.5, 1), 13.5f);
    EXPECT_FLOAT_EQ(ZavrinContourOffset(14.0, 0.5, 2), -13.5f);
    EXPECT_FLOAT_EQ(ZavrinContourOffset(14.0, 0.5, 0), 0.0f);
    const std::vector<ZCFPoint> contour = Contour(42);
    EXPECT_DOUBLE_EQ(ZavrinContourPolyline(contour.data(), 42, 13.5f)[0].y, 63.5);
}

TEST(ArchEdit, ContourFrontPoint)
{
    std::vector<ZCFPoint> contour = Contour(30);
    EXPECT_EQ(FindZavrinContourMinY(contour.data(), 0), 0);
    contour[10].y = 5.0f;
    contour[12].y = 5.0f;
    EXPECT_EQ(FindZavrinContourMinY(contour.data(), 30), 10); // the first lowest wins
    contour[27].y = 1.0f;                                     // at count - 3: too near the end
    EXPECT_EQ(FindZavrinContourMinY(contour.data(), 30), 15);
}

TEST(ArchEdit, ZavrinNormalTableIsTheProjectionSegmentsAndStopsAtItsSize)
{
    std::vector<ArchNormal> table;
    const std::vector<ZCFPoint> contour = Contour(100);
    ASSERT_EQ(BuildZavrinNormalTable(contour.data(), 100, 21, table), 100);
    ASSERT_EQ(table.size(), std::size_t(kZavrinNormalRecords));
    EXPECT_EQ(table[0].x1, 100.0);
    // Straight along +x: segments 20 pixels long across it, centred on the samples.
    for (int k : {1, 50, 100}) {
        EXPECT_DOUBLE_EQ(table[std::size_t(k)].cx, k - 1.0) << k;
        EXPECT_NEAR(std::abs(table[std::size_t(k)].y1 - table[std::size_t(k)].y2), 20.0, 1e-9) << k;
    }
    // A contour longer than the table is cut at 4095 records.
    const std::vector<ZCFPoint> longContour = Contour(5000);
    EXPECT_EQ(BuildZavrinNormalTable(longContour.data(), 5000, 21, table), kZavrinNormalRecords - 1);
    EXPECT_EQ(table.size(), std::size_t(kZavrinNormalRecords));
    EXPECT_DOUBLE_EQ(table[kZavrinNormalRecords - 1].cx, kZavrinNormalRecords - 2.0);
}

TEST(ArchEdit, BoxOfThe3DPane)
{
    struct Case {
        int columns, rows, slices;
        double thickness;
        int a, b;
        VolumeBox box;
    } cases[] = {
        {512, 512, 400, 0.3, 120, 80, {0, 0, 47, 511, 511, 153}},
        {514, 510, 400, 0.3, 120, 80, {0, 0, 47, 511, 507, 153}},
        {64, 64, 40, 0.3, -1, -1, {0, 0, 0, 63, 63, 39}},
        {64, 64, 40, 0.3, 5, 38, {0, 0, 0, 63, 63, 39}}, // clamped to the volume
        {64, 64, 40, 1.0, -1, 20, {0, 0, 0, 63, 63, 30}},
    };
    for (const Case& c : cases) {
        const VolumeBox b = Compute3DBox(c.columns, c.rows, c.slices, c.thickness, c.a, c.b);
        EXPECT_EQ(b.x0, c.box.x0);
        EXPECT_EQ(b.x1, c.box.x1) << c.columns;
        EXPECT_EQ(b.y1, c.box.y1) << c.rows;
        EXPECT_EQ(b.z0, c.box.z0) << c.a;
        EXPECT_EQ(b.z1, c.box.z1) << c.b;
    }
}

TEST(ArchEdit, SectionsKeptInsideTheCurveAlwaysEnd)
{
    struct Case {
        int position, spacing, thickness, windows, length, expected;
    } cases[] = {
        {100, 4, 4, 10, 300, 100}, // inside already
        {5, 4, 4, 10, 300, 25},    // 5 - 20 - 2 < 0: up by 4 until 25
        {295, 4, 4, 10, 300, 275}, // 295 + 20 + 2 >= 300: down to 275
        {5, 0, 4, 10, 300, 7},     // a spacing of 0 counts as 1
        {5, -3, 4, 10, 300, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitCentrePosition(c.position, c.spacing, c.thickness, c.windows, c.length), c.expected)
            << c.position << " " << c.spacing;
    // A curve shorter than the sections: both loops stop; no hang.
    const int p = FitCentrePosition(0, 0, 50, 20, 10);
    EXPECT_LT(p, 10 + 100);
}

TEST(ArchEdit, SectionVolumeGeometry)
{
    // One record at (50, 50) pointing along -y: the section's ends at y = 50 -+ 10, widened by 2 along x.
    std::vector<ArchNormal> normals(2);
    normals[0].x1 = 1;
    normals[1] = {50, 40, 50, 60, 50, 50, 0, -1};
    BoundsD bounds;
    SectionRangeBounds(normals, 1, 1, 10.0, 0.0, 2.0, bounds);
    EXPECT_DOUBLE_EQ(bounds.minX, 48.0);
    EXPECT_DOUBLE_EQ(bounds.maxX, 52.0);
    EXPECT_DOUBLE_EQ(bounds.minY, 40.0);
    EXPECT_DOUBLE_EQ(bounds.maxY, 60.0);
    // Moved back along the direction by the sections' offset.
    BoundsD shifted;
    SectionRangeBounds(normals, 1, 1, 10.0, 5.0, 2.0, shifted);
    EXPECT_DOUBLE_EQ(shifted.minY, 45.0);
}

TEST(ArchEdit, DragArithmetic)
{
    // Window/level: +40 each without moving, the window at least 2 and at most the volume's range.
    const WindowLevel still = WindowLevelDrag(3000, 800, 100, 100, 100, 100, -1000, 3000);
    EXPECT_EQ(still.window, 3040);
    EXPECT_EQ(still.level, 840);
    const WindowLevel wide = WindowLevelDrag(3000, 800, 100, 100, -500, 5000, -1000, 3000);
    EXPECT_EQ(wide.window, 4000);
    EXPECT_EQ(wide.level, -1000);
    EXPECT_EQ(WindowLevelDrag(10, 0, 0, 0, 500, -500, -1000, 3000).window, 2);
    EXPECT_EQ(WindowLevelDrag(10, 0, 0, 0, 500, -500, -1000, 3000).level, 3000);

    struct ZoomCase {
        int dy;
        double voxel, expected;
    } zooms[] = {{40, 0.3, 2.0}, {-1000, 0.3, 0.25}, {1000, 0.3, 5.0}, {1000, 0.125, 2.5}, {1000, 0.1, 2.5}};
    for (const ZoomCase& z : zooms)
        EXPECT_DOUBLE_EQ(ZoomDrag(100 + z.dy, 100, 1.0, z.voxel), z.expected) << z.dy << " " << z.voxel;

    EXPECT_EQ(SectionThicknessDrag(400, 4), 50);
    EXPECT_EQ(SectionThicknessDrag(7, 4), 5);
    EXPECT_EQ(SectionThicknessDrag(-400, 4), 1);
    EXPECT_EQ(AxialThicknessDrag(400, 4), 100);
    EXPECT_EQ(AxialThicknessDrag(-3, 4), 3);
    EXPECT_EQ(LayerThicknessDrag(-1000, 20, 0.5), 80);
    EXPECT_EQ(LayerThicknessDrag(1000, 20, 0.5), 1);
    EXPECT_EQ(LayerOffsetDrag(-40, 0, 30), 10);
    EXPECT_EQ(LayerOffsetDrag(-400, 0, 30), 30);
    EXPECT_EQ(LayerOffsetDrag(400, 0, 30), -30);

    EXPECT_NEAR(WrapAngleDifference(1.5 * std::numbers::pi), -0.5 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(WrapAngleDifference(-1.5 * std::numbers::pi), 0.5 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(RotationDragAngle(100, 0, 0, 100), -8 * std::numbers::pi / 2, 1e-12);
}

} // namespace
