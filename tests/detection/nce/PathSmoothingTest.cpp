/*
 * Checks the smoothing, thinning and resampling of CPointPath on small point lists whose result
 * can be worked out by hand. The tests fill a path through one helper, run an operation, compare
 * its return (1 for done, 0 for refused) and read the points back. Smoothing and thinning change
 * the path in place, while the Catmull-Rom resampling reads one path and fills another, which must
 * be a different object.
 */
#include "detection/nce/PointPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using LibImage::CPt3Df;

namespace {

CPointPath Path(const std::vector<CPt3Df>& points)
{
    CPointPath path;
    for (const CPt3Df& p : points)
        path.Add(p);
    return path;
}

// A zigzag of n points along x.
std::vector<CPt3Df> Zigzag(int n)
{
    std::vector<CPt3Df> points;
    for (int j = 0; j < n; ++j)
        points.push_back({float(j), float(j % 2), float(j % 3)});
    return points;
}

} // namespace

TEST(PathSmoothing, NineteenPointsStayTwentyAreSmoothedAndAStraightLineThinsToItsEnds)
{
    // Too few points is no error: the call returns 1 and changes nothing. The thinning is skipped
    // too, because the zigzag strays at most sqrt(1 + 4) = 2.24 voxels from its chord, less than
    // the 2.5 allowed at 0.4 mm, and would otherwise shrink to its ends.
    CPointPath short19 = Path(Zigzag(19));
    ASSERT_EQ(short19.SmoothAndSimplify(0.4f), 1);
    EXPECT_EQ(short19.Points(), Zigzag(19));

    CPointPath long20 = Path(Zigzag(20));
    ASSERT_EQ(long20.SmoothFIR(), 1);
    EXPECT_EQ(long20.GetCount(), 20);
    EXPECT_NE(long20.Points(), Zigzag(20));

    std::vector<CPt3Df> line;
    for (int j = 0; j < 60; ++j)
        line.push_back({10.0f + j, 20.0f + 0.5f * j, 5.0f - 0.25f * j});
    CPointPath straight = Path(line);
    ASSERT_EQ(straight.SmoothAndSimplify(0.4f), 1);
    ASSERT_EQ(straight.GetCount(), 2);
}

TEST(PathSmoothing, TheSmoothedStraightLineLagsOneAndAHalfSteps)
{
    std::vector<CPt3Df> line;
    for (int j = 0; j < 80; ++j)
        line.push_back({float(j), 2.0f * j, 7.0f});
    CPointPath path = Path(line);
    ASSERT_EQ(path.SmoothFIR(), 1);
    // The ends are left out, since the lag holds only where the filter has enough earlier points.
    // Index 12 must give x = 10.5 and y = 21.
    for (int j = 12; j < 70; ++j) {
        const CPt3Df& p = path.Points()[static_cast<std::size_t>(j)];
        EXPECT_NEAR(p.x, j - 1.5f, 1e-3) << j;
        EXPECT_NEAR(p.y, 2.0f * (j - 1.5f), 2e-3) << j;
        EXPECT_NEAR(p.z, 7.0f, 1e-4) << j;
    }
}

TEST(PathSmoothing, ThinningKeepsPointsAtLeastOneMillimetreFromTheChord)
{
    // At 0.4 mm the tolerance is 2.5 voxels: a bump of 2.4 is dropped, one of 2.6 kept.
    for (float bump : {2.4f, 2.6f}) {
        // The repeated point gives a segment of length zero, which the thinning must survive. With
        // the 2.6 bump kept, (10, 0, 0) lies only 1.7 voxels from the chord (5, 2.6) to (20, 0),
        // so three points remain.
        CPointPath path = Path({{0, 0, 0}, {5, bump, 0}, {10, 0, 0}, {10, 0, 0}, {20, 0, 0}});
        ASSERT_EQ(path.Simplify(0.4f), 1);
        const std::size_t expected = bump > 2.5f ? 3 : 2;
        EXPECT_EQ(path.Points().size(), expected) << bump;
        EXPECT_EQ(path.Points().back(), (CPt3Df{20, 0, 0}));
    }
}

TEST(PathSmoothing, CatmullRomPassesThroughItsControlPoints)
{
    // The doubled control point makes one span of zero length; the curve must still pass through
    // it without a gap.
    const std::vector<CPt3Df> control{{0, 0, 0}, {6, 3, 0}, {6, 3, 0}, {12, 0, 3}, {15, 6, 6}};
    CPointPath source = Path(control);
    CPointPath curve;
    ASSERT_EQ(curve.ResampleCatmullRom(source, 1.0f), 1);
    auto contains = [&](const CPt3Df& c) {
        for (const CPt3Df& p : curve.Points())
            if (std::fabs(p.x - c.x) < 1e-4f && std::fabs(p.y - c.y) < 1e-4f && std::fabs(p.z - c.z) < 1e-4f)
                return true;
        return false;
    };
    for (const CPt3Df& c : control)
        EXPECT_TRUE(contains(c)) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(curve.Points().front(), control.front());
    // Steps of about one voxel: no two consecutive points further than 1.5 apart.
    for (std::size_t i = 1; i < curve.Points().size(); ++i) {
        const CPt3Df& a = curve.Points()[i - 1];
        const CPt3Df& b = curve.Points()[i];
        EXPECT_LT(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z), 1.5f);
    }

    EXPECT_EQ(curve.ResampleCatmullRom(curve, 1.0f), 0) << "not into itself";
    CPointPath one = Path({{1, 1, 1}});
    // One point defines no curve. After the two refusals the target must be empty, so a caller
    // can't mistake the old curve for a new one.
    EXPECT_EQ(curve.ResampleCatmullRom(one, 1.0f), 0);
    EXPECT_EQ(curve.GetCount(), 0);
}
