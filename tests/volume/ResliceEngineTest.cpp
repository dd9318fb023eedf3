#include "ViewChecks.h"

#include "volume/TurnedSlice.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

using vx::test::TestVolume;

namespace {

constexpr double kPi = 3.14159265358979323846;

int FloorDiv1024(int v) { return static_cast<int>(std::floor(v / 1024.0)); }

// A plain engine over the whole volume, unrotated unless a rotation is given.
void SetUpPlain(CWorkerThreadRotateVolume& e, const TestVolume& v, CVolumeRotation* rotation, int kind, int step = 1)
{
    e.m_App = v.App();
    e.m_pRotation = rotation;
    e.m_nViewKind = kind;
    e.m_nBoxX = v.columns;
    e.m_nBoxY = v.rows;
    e.m_nBoxZ = v.slices;
    e.m_nStep = step;
    e.m_nOutSizeX = v.columns / step;
    e.m_nOutSizeY = v.rows / step;
    e.m_nOutSizeZ = v.slices / step;
    e.SetupFromRotation();
}

TEST(ResliceEngine, SamplesOutsideTheBoundsAreMissing)
{
    const TestVolume v(16, 12, 10, [](int x, int y, int z) { return static_cast<short>(x + 20 * y + 300 * z); });
    CWorkerThreadRotateVolume e;
    e.m_App = v.App();
    // Before the setup no sample is accepted.
    EXPECT_EQ(e.SampleTrilinear(5 * 1024, 5 * 1024, 5 * 1024), OUTSIDE_SAMPLE);
    CVolumeRotation rotation;
    SetUpPlain(e, v, &rotation, 26);
    EXPECT_EQ(e.m_nSampleMaxX, 14 * 1024);
    EXPECT_EQ(e.m_nSampleMaxY, 10 * 1024);
    EXPECT_EQ(e.m_nSampleMaxZ, 8 * 1024);
    struct Case {
        int x, y, z;
        bool inside;
    } cases[] = {
        {1024, 1024, 0, true},          // x and y start at one voxel, z at zero
        {1023, 5000, 5000, false},      {5000, 1023, 5000, false}, {5000, 5000, -1, false},
        {14 * 1024, 10 * 1024, 8 * 1024, true},  // the last accepted positions: size - 2
        {14 * 1024 + 1, 5000, 5000, false}, {5000, 10 * 1024 + 1, 5000, false}, {5000, 5000, 8 * 1024 + 1, false},
        {-5000, 5000, 5000, false},     {5000, 5000, 9 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        const short s = e.SampleTrilinear(c.x, c.y, c.z);
        if (c.inside)
            EXPECT_NE(s, OUTSIDE_SAMPLE);
        else
            EXPECT_EQ(s, OUTSIDE_SAMPLE);
    }
    EXPECT_EQ(e.SampleTrilinear(1024, 1024, 0), 1 + 20);
    EXPECT_EQ(e.SampleTrilinear(14 * 1024, 10 * 1024, 8 * 1024), 14 + 200 + 2400);
}

TEST(ResliceEngine, TrilinearSamplesAreExactIntegersOnRamps)
{
    // Rising and falling ramps: each 10-bit weighted step is shifted right arithmetically (rounds down, also for
    // negative differences).
    struct Ramp {
        int base, ax, ay, az;
    } ramps[] = {{0, 3, 50, 400}, {1000, -7, -30, -200}, {-900, 1, -1, 3}};
    for (const Ramp& ramp : ramps) {
        const TestVolume v(12, 11, 9, [&ramp](int x, int y, int z) {
            return static_cast<short>(ramp.base + ramp.ax * x + ramp.ay * y + ramp.az * z);
        });
        CWorkerThreadRotateVolume e;
        CVolumeRotation rotation;
        SetUpPlain(e, v, &rotation, 26);
        for (int x = 1024; x <= 10 * 1024; x += 337) {
            for (int y = 1024; y <= 9 * 1024; y += 911) {
                for (int z = 0; z <= 7 * 1024; z += 523) {
                    const int ix = x >> 10, iy = y >> 10, iz = z >> 10;
                    const int expected = ramp.base + ramp.ax * ix + ramp.ay * iy + ramp.az * iz +
                                         FloorDiv1024(ramp.ax * (x - ix * 1024)) +
                                         FloorDiv1024(ramp.ay * (y - iy * 1024)) +
                                         FloorDiv1024(ramp.az * (z - iz * 1024));
                    ASSERT_EQ(e.SampleTrilinear(x, y, z), expected) << x << "," << y << "," << z;
                }
            }
        }
    }
}

TEST(ResliceEngine, ProjectionRulesForAirSingleSamplesAndShortRays)
{
    const TestVolume v(16, 16, 16, [](int x, int y, int z) {
        if (z == 4)
            return static_cast<short>(-1000);  // a slab of air
        return static_cast<short>(100 + 10 * x + y + z);
    });
    CVolumeRotation rotation;
    struct Case {
        const char* name;
        RaySegment seg;
        double dir[3];
        short max, mean, weighted;  // fill -1000
    } cases[] = {
        // Along y at x = 0: every sample lies outside (x below one voxel).
        {"outside", {{0, 2, 5}, {0, 12, 5}}, {0, 1, 0}, -1000, OUTSIDE_SAMPLE, OUTSIDE_SAMPLE},
        // Through the air slab: mean sees -1000, weighted ignores samples of -500 and below.
        {"air", {{2, 2, 4}, {12, 2, 4}}, {1, 0, 0}, -1000, -1000, OUTSIDE_SAMPLE},
        // Shorter than half a voxel: one sample at the start; weighted counts it as the fill (half = 0).
        {"single", {{3, 5, 6}, {3.2, 5, 6}}, {1, 0, 0}, 141, 141, -1000},
        // n = 1: two samples, both still counted as the fill in weighted mode.
        {"n1", {{3, 5, 6}, {4.2, 5, 6}}, {1, 0, 0}, 151, 146, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkerThreadRotateVolume e;
        SetUpPlain(e, v, &rotation, 26);
        e.m_sFill = -1000;
        EXPECT_EQ(e.ProjectRay(c.seg, c.dir), c.max);
        e.m_bAverage = 1;
        EXPECT_EQ(e.ProjectRay(c.seg, c.dir), c.mean);
        e.m_bWeighted = true;
        EXPECT_EQ(e.ProjectRay(c.seg, c.dir), c.weighted);
    }
    // A fill above every sample stays the maximum.
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    e.m_sFill = 5000;
    const RaySegment seg{{2, 3, 5}, {12, 3, 5}};
    const double dir[3] = {1, 0, 0};
    EXPECT_EQ(e.ProjectRay(seg, dir), 5000);
}

TEST(ResliceEngine, ProjectionsAlongASegmentOnARamp)
{
    const TestVolume v(16, 16, 16, [](int x, int y, int z) { return static_cast<short>(7 * x - 3 * y + 2 * z); });
    CVolumeRotation rotation;
    const RaySegment seg{{2, 3, 4}, {11, 3, 4}};  // n = 9: x = 2 .. 11
    const double forward[3] = {1, 0, 0};
    const double backward[3] = {-1, 0, 0};
    auto value = [](int x) { return 7 * x - 9 + 8; };
    for (int step : {1, 2, 3}) {
        SCOPED_TRACE(step);
        CWorkerThreadRotateVolume e;
        SetUpPlain(e, v, &rotation, 26);
        e.m_nStep = step;
        e.m_sFill = -1000;
        int sum = 0, count = 0, max = -1000;
        for (int x = 2; x <= 11; x += step) {
            sum += value(x);
            ++count;
            max = std::max(max, value(x));
        }
        EXPECT_EQ(e.ProjectRay(seg, forward), max);
        // A direction that points away from the end is turned round after the first sample.
        EXPECT_EQ(e.ProjectRay(seg, backward), max);
        e.m_bAverage = 1;
        EXPECT_EQ(e.ProjectRay(seg, forward), sum / count);
        EXPECT_EQ(e.ProjectRay(seg, backward), sum / count);
        // The same segment walked from its other end.
        const RaySegment reversed{{11, 3, 4}, {2, 3, 4}};
        int rsum = 0, rcount = 0, rmax = -1000;
        for (int x = 11; x >= 2; x -= step) {
            rsum += value(x);
            ++rcount;
            rmax = std::max(rmax, value(x));
        }
        EXPECT_EQ(e.ProjectRay(reversed, backward), rsum / rcount);
        e.m_bAverage = 0;
        EXPECT_EQ(e.ProjectRay(reversed, backward), rmax);
        e.m_bAverage = 1;
        // Weighted: each sample above -500 is weighted by 1 - 0.7 |(half - travelled) / half|, travelled counted
        // after the step.
        e.m_bWeighted = true;
        const int n = 9, half = n / 2;
        double wsum = 0;
        int wcount = 0;
        for (int k = 0; k * step <= n; ++k) {
            const int s = value(2 + k * step);
            const double kw = static_cast<double>(half - (k + 1) * step) / half;
            const double w = 1.0 - 0.7 * std::fabs(kw);
            wsum += -1000 + static_cast<short>(static_cast<int>((s + 1000) * w));
            ++wcount;
        }
        EXPECT_EQ(e.ProjectRay(seg, forward), static_cast<short>(static_cast<int>(wsum / wcount)));
    }
}

TEST(ResliceEngine, AFillBelowTheMissingValueIgnoresMissingSamples)
{
    // Samples that interpolate to -32500 count as missing even inside the volume.
    const TestVolume v(8, 8, 8, [](int x, int, int) { return static_cast<short>(x == 3 ? -32500 : -32600); });
    CVolumeRotation rotation;
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    e.m_sFill = -32768;
    const RaySegment seg{{3, 2, 1}, {3, 2, 6}};  // only -32500 samples
    const double dir[3] = {0, 0, 1};
    EXPECT_EQ(e.ProjectRay(seg, dir), -32768);
    const RaySegment across{{1, 2, 1}, {6, 2, 1}};
    const double dx[3] = {1, 0, 0};
    EXPECT_EQ(e.ProjectRay(across, dx), -32600);
    e.m_bAverage = 1;
    EXPECT_EQ(e.ProjectRay(seg, dir), OUTSIDE_SAMPLE);
    EXPECT_EQ(e.ProjectRay(across, dx), -32600);
}

TEST(ResliceEngine, ClipsRaysToTheBox)
{
    const TestVolume v(10, 10, 10, [](int, int, int) { return short(0); });
    CVolumeRotation rotation;
    rotation.SetCentre(5, 5, 5);
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    RaySegment seg;
    // An unrotated axial ray of an even-sized box runs from slice 0 to the last slice.
    const double p[3] = {5.5, 3.25, 5};
    const double down[3] = {0, 0, -1};
    ASSERT_TRUE(e.ClipRayToBox(p, down, seg));
    EXPECT_EQ(seg.start[0], 5);
    EXPECT_EQ(seg.start[1], 3);
    EXPECT_EQ(seg.start[2], 0);
    EXPECT_EQ(seg.end[2], 9);
    // A start outside the box gives nothing.
    const double outside[3] = {-0.5, 3, 5};
    EXPECT_FALSE(e.ClipRayToBox(outside, down, seg));
    // Through an edge: the first and third points coincide, the segment is the first and second.
    const double mid[3] = {5, 5, 5};
    const double diagonal[3] = {1, 0, 1};
    ASSERT_TRUE(e.ClipRayToBox(mid, diagonal, seg));
    EXPECT_EQ(seg.start[0], 0);
    EXPECT_EQ(seg.start[2], 0);
    EXPECT_EQ(seg.end[0], 9);
    EXPECT_EQ(seg.end[2], 9);
    // Three kept points equally spaced on the line: two equally close pairs, no segment.
    const double corner[3] = {0.5, 4, 9};
    const double slanted[3] = {-1, -3, -3};
    EXPECT_FALSE(e.ClipRayToBox(corner, slanted, seg));
}

// What a ray over `count` voxels gives, voxel by voxel: the largest of the fill and the voxels, or their mean,
// leaving out missing (-32500) voxels; a mean of none leaves the fill.
template <class Voxel>
int BruteForce(int average, int fill, int count, Voxel&& voxel)
{
    int max = fill, sum = 0, kept = 0;
    for (int i = 0; i < count; ++i) {
        const short s = voxel(i);
        if (s == OUTSIDE_SAMPLE)
            continue;
        max = std::max<int>(max, s);
        sum += s;
        ++kept;
    }
    if (!average)
        return max;
    return kept ? static_cast<int>(static_cast<double>(sum) / kept) : fill;
}

// The axial maximum and mean of an unrotated box phantom, voxel by voxel; voxels of -32500 count as missing.
TEST(ResliceEngine, UnrotatedAxialProjectionEqualsBruteForce)
{
    const TestVolume v(24, 20, 16, [](int x, int y, int z) {
        if (z == 15)
            return static_cast<short>(3000);  // the last slice is never sampled
        if (x == 7 && y == 6)
            return static_cast<short>(-32500);  // a column with nothing to project
        if ((x + y + z) % 13 == 0)
            return static_cast<short>(-32500);
        if (x >= 5 && x <= 12 && y >= 4 && y <= 9 && z >= 3 && z <= 10)
            return static_cast<short>(300 + x + 2 * y + 5 * z);
        return static_cast<short>(-32600 + ((x * 7 + y * 3 + z) % 11) * 3000);
    });
    struct Case {
        int average;
        short fill;
    } cases[] = {{0, -1000}, {0, -32768}, {1, -1000}, {1, -32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.average << " " << c.fill);
        CVolumeRotation rotation;
        rotation.SetCentre(12, 10, 8);
        CWorkerThreadRotateVolume e;
        SetUpPlain(e, v, &rotation, 26);
        e.m_bAverage = c.average;
        e.m_sFill = c.fill;
        std::vector<short> out(24 * 20, 1234);
        e.m_psOutput = out.data();
        e.m_nOutWidth = 24;
        e.m_nOutHeight = 20;
        ASSERT_TRUE(e.RenderRotatedView());
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 24; ++x) {
                int expected = c.fill;
                if (x >= 1 && x <= 22 && y >= 1 && y <= 18)
                    expected = BruteForce(c.average, c.fill, 15, [&](int z) { return v.At(x, y, z); });
                ASSERT_EQ(out[y * 24 + x], expected) << x << "," << y;
            }
        }
    }
}

// The side-to-side projection of an unrotated volume, ray by ray along x.
TEST(ResliceEngine, UnrotatedSideProjectionEqualsBruteForce)
{
    const TestVolume v(22, 18, 14, [](int x, int y, int z) {
        if ((x * 5 + y + z * 3) % 17 == 0)
            return static_cast<short>(-32500);
        return static_cast<short>(-32700 + ((x * 31 + y * 7 + z * 13) % 23) * 2900);
    });
    for (int average : {0, 1}) {
        for (short fill : {short(-1000), short(-32768)}) {
            SCOPED_TRACE(testing::Message() << average << " " << fill);
            CVolumeRotation rotation;
            rotation.SetCentre(11, 9, 7);
            CWorkerThreadRotateVolume e;
            SetUpPlain(e, v, &rotation, 28);
            e.m_bAverage = average;
            e.m_sFill = fill;
            bool completed = false;
            const std::vector<short> out = vx::test::RenderAtWorkSize(e, fill, &completed);
            ASSERT_TRUE(completed);
            ASSERT_EQ(e.m_nWorkWidth, 18);
            ASSERT_EQ(e.m_nWorkHeight, 14);
            // Column k looks along x at y = rows - k, row r at z = r.
            for (int z = 0; z < 14; ++z) {
                for (int k = 0; k < 18; ++k) {
                    const int y = 18 - k;
                    int expected = fill;
                    if (y >= 1 && y <= 16 && z <= 12)
                        expected = BruteForce(average, fill, 20, [&](int i) { return v.At(i + 1, y, z); });
                    ASSERT_EQ(out[z * 18 + k], expected) << k << "," << z;
                }
            }
        }
    }
}

// Unrotated views of every kind at volume depths whose ray lengths n give n * (1 / n) != 1 in doubles (499, 497 and
// the 49 across): each ray must stay on whole voxels, pixel for pixel equal to the voxels of its column.
TEST(ResliceEngine, UnrotatedViewsEqualTheirVoxelColumnsAtEveryDepth)
{
    constexpr int kSide = 50;
    for (int slices : {399, 400, 499, 500}) {
        const TestVolume v(kSide, kSide, slices, [](int x, int y, int z) {
            if ((x * 5 + y * 3 + z * 7) % 61 == 0)
                return static_cast<short>(-32500);
            return static_cast<short>(-1200 + ((x * 31 + y * 17 + z * 13) % 101) * 37);
        });
        const int centre[3] = {kSide / 2, kSide / 2, slices / 2};
        const int box[3] = {kSide, kSide, slices};
        // The box faces along each axis, and the voxels that can be sampled (x and y keep one voxel off the edges,
        // the last slice is only reached by interpolation).
        int faceLo[3], faceHi[3];
        for (int a = 0; a < 3; ++a) {
            faceLo[a] = centre[a] - box[a] / 2;
            faceHi[a] = centre[a] + box[a] / 2 - 1;
        }
        const int sampleLo[3] = {1, 1, 0};
        const int sampleHi[3] = {kSide - 2, kSide - 2, slices - 2};
        for (int kind : {26, 27, 28}) {
            for (int average : {0, 1}) {
                SCOPED_TRACE(testing::Message() << slices << " slices, kind " << kind << " mean " << average);
                CVolumeRotation rotation;
                rotation.SetCentre(centre[0], centre[1], centre[2]);
                CWorkerThreadRotateVolume e;
                SetUpPlain(e, v, &rotation, kind);
                e.m_bAverage = average;
                e.m_sFill = -1000;
                bool completed = false;
                const std::vector<short> out = vx::test::RenderAtWorkSize(e, 0, &completed);
                ASSERT_TRUE(completed);
                // Pixel (k, r): the ray's axis and the fixed voxel coordinates of its column.
                const int axis = kind == 26 ? 2 : (kind == 27 ? 1 : 0);
                long mismatches = 0;
                for (int r = 0; r < e.m_nWorkHeight; ++r) {
                    for (int k = 0; k < e.m_nWorkWidth; ++k) {
                        // Columns start half the box (truncated) off the centre; rows start half the box exactly,
                        // so an odd depth puts the rows between slices and each ray on the slice below.
                        double start[3] = {0, 0, 0};
                        if (kind == 26)
                            start[0] = faceLo[0] + k, start[1] = centre[1] - 0.5 * box[1] + r;
                        else if (kind == 27)
                            start[0] = faceLo[0] + k, start[2] = centre[2] - 0.5 * box[2] + r;
                        else
                            start[1] = centre[1] + box[1] / 2 - k, start[2] = centre[2] - 0.5 * box[2] + r;
                        int p[3] = {0, 0, 0};
                        bool inBox = true, sampled = true;
                        for (int a = 0; a < 3; ++a) {
                            if (a == axis)
                                continue;
                            p[a] = static_cast<int>(start[a]);
                            inBox = inBox && start[a] >= 0 && start[a] < box[a];
                            sampled = sampled && p[a] >= sampleLo[a] && p[a] <= sampleHi[a];
                        }
                        int expected = -1000;
                        if (inBox && sampled) {
                            const int lo = std::max(faceLo[axis], sampleLo[axis]);
                            const int hi = std::min(faceHi[axis], sampleHi[axis]);
                            expected = BruteForce(average, -1000, hi - lo + 1, [&](int i) {
                                int q[3] = {p[0], p[1], p[2]};
                                q[axis] = lo + i;
                                return v.At(q[0], q[1], q[2]);
                            });
                        }
                        mismatches += out[static_cast<std::size_t>(r) * e.m_nWorkWidth + k] != expected;
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST(ResliceEngine, RotatedViewsMatchThePixelByPixelReference)
{
    const TestVolume v = vx::test::MakeHead(30, 26, 22);
    // Slices held apart and in one block (where interpolating rays are walked in bundles).
    const vx::test::OneBlockVolume oneBlock(v);
    const double turns[][3] = {{0, 0, 0}, {20, 10, 5}, {-12, 25, -8}};
    for (const auto& turn : turns) {
        CVolumeRotation rotation;
        rotation.SetCentre(15, 13, 11);
        ASSERT_TRUE(rotation.RotateAboutAxis(0, turn[0] * kPi / 180));
        ASSERT_TRUE(rotation.RotateAboutAxis(1, turn[1] * kPi / 180));
        ASSERT_TRUE(rotation.RotateAboutAxis(2, turn[2] * kPi / 180));
        for (int kind : {26, 27, 28, 31}) {
            for (int mode = 0; mode < 3; ++mode) {
                for (int threads : {1, 3}) {
                    for (bool block : {false, true}) {
                        SCOPED_TRACE(testing::Message() << turn[0] << " kind " << kind << " mode " << mode << " threads "
                                                        << threads << " one block " << block);
                        CWorkerThreadRotateVolume e;
                        SetUpPlain(e, v, &rotation, kind);
                        if (block)
                            e.m_App.ppSlices = oneBlock.pointers.data();
                        e.m_bAverage = mode == 1;
                        e.m_bWeighted = mode == 2;
                        e.m_sFill = threads == 1 ? -1024 : -32768;
                        e.m_nRowThreads = threads;
                        const std::vector<short> out = vx::test::ExpectViewAsTheRayWalk(e);
                        // Something was projected (a weighted mean far above a fill of -32768 wraps in 16 bits).
                        if (mode != 2 || threads == 1) {
                            EXPECT_GT(std::count_if(out.begin(), out.end(), [](short s) { return s > 500; }), 0);
                        }
                    }
                }
            }
        }
    }
}

// The rotation about the centre of a volume of c x r x s voxels by turn[i] degrees about axis i, in that order.
bool TurnAboutCentre(CVolumeRotation& rotation, int c, int r, int s, const double turn[3])
{
    rotation.SetCentre(c / 2.0, r / 2.0, s / 2.0);
    return rotation.RotateAboutAxis(0, turn[0] * kPi / 180) && rotation.RotateAboutAxis(1, turn[1] * kPi / 180) &&
           rotation.RotateAboutAxis(2, turn[2] * kPi / 180);
}

TEST(ResliceEngine, RotatedMaximumPassesOverDimBricksOnlyWhereNothingBrighterLies)
{
    // A dim pattern (0 .. 49) with bright layers near both ends of z over part of x, so that rays find a high maximum
    // early and then cross long dim stretches; a few voxels far brighter or just brighter than the layers sit on the
    // first and last voxels of the 8-voxel bricks or on brick faces, and missing samples lie in the dim part.
    const int c = 41, r = 38, s = 36;
    struct Spot {
        int x, y, z;
        short value;
    } spots[] = {{8, 12, 17, 30000}, {15, 20, 16, 30000}, {24, 9, 24, 30000}, {16, 16, 8, 30000},
                 {31, 23, 15, 2001},  {7, 30, 23, 30000},  {20, 8, 31, 30000}, {32, 31, 32, 2001},
                 {23, 24, 7, 30000},  {39, 15, 20, 30000}, {12, 36, 11, 30000}, {28, 17, 34, 2001}};
    const TestVolume v(c, r, s, [&](int x, int y, int z) {
        for (const Spot& p : spots)
            if (p.x == x && p.y == y && p.z == z)
                return p.value;
        // Sparse bright voxels on brick faces (y = 16, z = 16, x = 16), each over part of the volume.
        if ((y == 16 && x < 20 && (x * 7 + z * 3) % 5 == 0) || (z == 16 && x >= 20 && (x * 3 + y * 7) % 5 == 0) ||
            (x == 16 && y >= 20 && (y * 7 + z * 3) % 3 == 0))
            return static_cast<short>(30000);
        if (x < 24 && (z == 2 || z == 3 || z == s - 4 || z == s - 3))
            return static_cast<short>(2000);
        if ((x * 3 + y * 5 + z * 7) % 89 == 0)
            return static_cast<short>(OUTSIDE_SAMPLE);
        return static_cast<short>((x * 5 + y * 3 + z * 7) % 50);
    });
    const vx::test::OneBlockVolume oneBlock(v);
    const double turns[][3] = {{20, 10, 5}, {-12, 25, -8}, {17, -14, 9}, {4, -3, 2}};
    for (const auto& turn : turns) {
        CVolumeRotation rotation;
        ASSERT_TRUE(TurnAboutCentre(rotation, c, r, s, turn));
        for (int kind : {26, 27, 28}) {
            for (int threads : {1, 3}) {
                for (short fill : {-1024, -32768}) {
                    SCOPED_TRACE(testing::Message() << turn[0] << " kind " << kind << " threads " << threads
                                                    << " fill " << fill);
                    CWorkerThreadRotateVolume e;
                    SetUpPlain(e, v, &rotation, kind);
                    e.m_App.ppSlices = oneBlock.pointers.data();
                    e.m_sFill = fill;
                    e.m_nRowThreads = threads;
                    const std::vector<short> out = vx::test::ExpectViewAsTheRayWalk(e);
                    // The hidden voxels reach the image.
                    EXPECT_GT(std::count_if(out.begin(), out.end(), [](short p) { return p > 2001; }), 0);
                }
            }
        }
    }
}

TEST(ResliceEngine, RotatedMaximumFindsDimmerPeaksBeyondBricksWhoseBrightVoxelItMissed)
{
    // A dim pattern (0 .. 49) with one far brighter voxel in each brick of a layer across the volume, which most rays
    // pass near without sampling it, and lone voxels between the dim and the bright ones on other layers: a ray that
    // met a bright brick but took only dim samples there still has to walk the bricks of the lone voxels it meets later
    // or earlier along its way. Missing samples lie in the dim part.
    const int c = 48, r = 44, s = 40;
    const TestVolume v(c, r, s, [&](int x, int y, int z) {
        if (z == 11 && x % 8 == 3 && y % 8 == 5)
            return static_cast<short>(30000);
        if ((z == 3 || z == 29) && (x * 5 + y * 3) % 23 == 0)
            return static_cast<short>(2500 + x + y);
        if (z == 20 && x % 8 == 7 && y % 8 == 0)
            return static_cast<short>(1500);
        if ((x * 3 + y * 5 + z * 7) % 89 == 0)
            return static_cast<short>(OUTSIDE_SAMPLE);
        return static_cast<short>((x * 5 + y * 3 + z * 7) % 50);
    });
    const vx::test::OneBlockVolume oneBlock(v);
    const double turns[][3] = {{20, 10, 5}, {-12, 25, -8}, {3, -2, 1}};
    for (const auto& turn : turns) {
        CVolumeRotation rotation;
        ASSERT_TRUE(TurnAboutCentre(rotation, c, r, s, turn));
        for (int kind : {26, 27, 28}) {
            for (short fill : {-1024, -32768}) {
                SCOPED_TRACE(testing::Message() << turn[0] << " kind " << kind << " fill " << fill);
                CWorkerThreadRotateVolume e;
                SetUpPlain(e, v, &rotation, kind);
                e.m_App.ppSlices = oneBlock.pointers.data();
                e.m_sFill = fill;
                e.m_nRowThreads = 2;
                const std::vector<short> out = vx::test::ExpectViewAsTheRayWalk(e);
                if (kind == 26) {
                    // Both the bright voxels and the lone ones below them reach the image.
                    EXPECT_GT(std::count_if(out.begin(), out.end(), [](short p) { return p > 2500; }), 0);
                    EXPECT_GT(std::count_if(out.begin(), out.end(), [](short p) { return p > 100 && p <= 2600; }), 0);
                }
            }
        }
    }
}

TEST(ResliceEngine, RotatedMeanCountsBricksOfOneValueOnlyWhereAllTheirVoxelsAgree)
{
    // Stretches of one value (air, a plateau, missing samples) over whole bricks, with single voxels of another value
    // on the first and last voxels of bricks and on the voxel a brick shares with the next one, and a noisy block.
    const int c = 43, r = 37, s = 34;
    struct Spot {
        int x, y, z;
        short value;
    } spots[] = {{8, 12, 17, 900},  {15, 20, 16, -999}, {24, 9, 24, 2500}, {16, 16, 8, -1001}, {31, 23, 15, 40},
                 {7, 30, 23, 1200}, {20, 8, 31, -998},  {32, 31, 32, 700}, {23, 24, 7, 3000},  {40, 16, 24, 50}};
    const TestVolume v(c, r, s, [&](int x, int y, int z) {
        for (const Spot& p : spots)
            if (p.x == x && p.y == y && p.z == z)
                return p.value;
        if (x >= 24 && y < 16)
            return static_cast<short>(OUTSIDE_SAMPLE);
        if (z >= 16 && x < 16)
            return static_cast<short>(300);
        if (x >= 32 && y >= 24 && z >= 8)
            return static_cast<short>((x * 5 + y * 3 + z * 7) % 50);
        return static_cast<short>(-1000);
    });
    const vx::test::OneBlockVolume oneBlock(v);
    const double turns[][3] = {{20, 10, 5}, {-12, 25, -8}, {4, -3, 2}};
    for (const auto& turn : turns) {
        CVolumeRotation rotation;
        ASSERT_TRUE(TurnAboutCentre(rotation, c, r, s, turn));
        for (int kind : {26, 27, 28}) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE(testing::Message() << turn[0] << " kind " << kind << " threads " << threads);
                CWorkerThreadRotateVolume e;
                SetUpPlain(e, v, &rotation, kind);
                e.m_App.ppSlices = oneBlock.pointers.data();
                e.m_bAverage = 1;
                e.m_nRowThreads = threads;
                const std::vector<short> out = vx::test::ExpectViewAsTheRayWalk(e);
                // Means of one value only, and means the plateau and the spots pull away from the air.
                EXPECT_GT(std::count(out.begin(), out.end(), short(-1000)), 0);
                EXPECT_GT(std::count_if(out.begin(), out.end(), [](short p) { return p > -1000 && p != 300; }), 0);
            }
        }
    }
}

TEST(ResliceEngine, AThinBoxSamplesAtEachPixelStart)
{
    const TestVolume v(20, 20, 12, [](int x, int y, int z) { return static_cast<short>(5 * x + 3 * y + 100 * z); });
    CVolumeRotation rotation;
    rotation.SetCentre(10, 10, 1);
    ASSERT_TRUE(rotation.RotateAboutAxis(1, 0.1));
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 31);
    e.m_nBoxZ = 2;  // z from 0 to 1: every clipped ray is shorter than 2 voxels
    e.m_nOutSizeZ = 20;
    e.SetupFromRotation();
    const std::vector<short> expected = vx::test::ReferenceView(e);
    bool completed = false;
    const std::vector<short> out = vx::test::RenderAtWorkSize(e, 0, &completed);
    ASSERT_TRUE(completed);
    EXPECT_EQ(out, expected);
    // The samples are interpolated values of the ramp (not a projection along z).
    EXPECT_GT(std::count_if(out.begin(), out.end(), [](short s) { return s > 0 && s % 100 != 0; }), 10);
}

TEST(ResliceEngine, TheAxialSlabLimitKeeps75mmEachSideOfTheCentre)
{
    // 7.5 mm slices: the slab is 10 slices above and below the centre slice 20, z = 10 .. 29.
    const TestVolume v(20, 20, 40, [](int x, int y, int z) {
        if (x == 5 && y == 5 && z == 5)
            return static_cast<short>(2000);  // outside the slab
        if (x == 8 && y == 8 && z == 15)
            return static_cast<short>(2100);  // inside
        if (x == 11 && y == 11 && z == 31)
            return static_cast<short>(2200);  // outside
        return static_cast<short>(0);
    });
    for (bool limit : {false, true}) {
        for (int kind : {26, 27}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << " kind " << kind);
            CVolumeRotation rotation;
            rotation.SetCentre(10, 10, 20);
            CWorkerThreadRotateVolume e;
            e.m_App = v.App(7.5, limit);
            e.m_pRotation = &rotation;
            e.m_nViewKind = kind;
            e.m_nBoxX = 20, e.m_nBoxY = 20, e.m_nBoxZ = 40;
            e.m_nOutSizeX = 20, e.m_nOutSizeY = 20, e.m_nOutSizeZ = 40;
            e.SetupFromRotation();
            if (kind == 26) {
                EXPECT_EQ(e.m_ClipPlanes[0].point[2], limit ? 10 : 0);
                EXPECT_EQ(e.m_ClipPlanes[1].point[2], limit ? 29 : 39);
            }
            bool completed = false;
            const std::vector<short> out = vx::test::RenderAtWorkSize(e, 0, &completed);
            ASSERT_TRUE(completed);
            const short top = *std::max_element(out.begin(), out.end());
            const auto has = [&out](short s) { return std::find(out.begin(), out.end(), s) != out.end(); };
            EXPECT_TRUE(has(2100));
            // Only the axial projection is limited.
            const bool all = !limit || kind != 26;
            EXPECT_EQ(has(2000), all);
            EXPECT_EQ(has(2200), all);
            EXPECT_EQ(top, all ? 2200 : 2100);
        }
    }
}

TEST(ResliceEngine, RotateInPlaneTurnsTheBasisAboutZ)
{
    CVolumeRotation rotation;
    CWorkerThreadRotateVolume e;
    e.m_pRotation = &rotation;
    e.SetupFromRotation();
    e.m_dSinG = std::sin(0.5);
    e.m_dCosG = std::cos(0.5);
    e.RotateInPlane();
    EXPECT_NEAR(e.m_vBasisX[0], -std::cos(0.5), 1e-15);
    EXPECT_NEAR(e.m_vBasisX[1], -std::sin(0.5), 1e-15);
    EXPECT_NEAR(e.m_vBasisY[0], std::sin(0.5), 1e-15);
    EXPECT_NEAR(e.m_vBasisY[1], -std::cos(0.5), 1e-15);
    EXPECT_NEAR(e.m_vBasisZ[2], 1.0, 1e-15);
}

TEST(ResliceEngine, TransformRayTurnsTheSegmentAboutTheCentre)
{
    CVolumeRotation rotation;
    rotation.SetCentre(10, 10, 10);
    ASSERT_TRUE(rotation.RotateAboutAxis(0, 0.25));
    CWorkerThreadRotateVolume e;
    e.m_pRotation = &rotation;
    RaySegment seg{{10, 10, 10}, {14, 10, 10}};
    double dir[3] = {1, 0, 0};
    e.TransformRay(seg, dir);
    EXPECT_EQ(e.m_dCentre[0], 10.0);
    EXPECT_NEAR(seg.start[0], 10, 1e-12);
    EXPECT_NEAR(seg.end[0], 10 + 4 * std::cos(0.25), 1e-12);
    EXPECT_NEAR(seg.end[1], 10 + 4 * std::sin(0.25), 1e-12);
    EXPECT_NEAR(dir[0], std::cos(0.25), 1e-12);
    EXPECT_NEAR(dir[1], std::sin(0.25), 1e-12);
}

} // namespace

namespace {

// The interpolation written out step by step, for comparison with the engine's vectorised form.
int ScalarTrilinear(short* const* slices, int columns, int x, int y, int z)
{
    const int ix = x >> 10, iy = y >> 10, iz = z >> 10;
    const int fx = x - (ix << 10), fy = y - (iy << 10), fz = z - (iz << 10);
    const int p = iy * columns + ix;
    const short* s0 = slices[iz];
    const short* s1 = slices[iz + 1];
    const int a = s0[p] + ((s0[p + 1] - s0[p]) * fx >> 10);
    const int b = s0[p + columns] + ((s0[p + columns + 1] - s0[p + columns]) * fx >> 10);
    const int ab = a + ((b - a) * fy >> 10);
    const int c = s1[p] + ((s1[p + 1] - s1[p]) * fx >> 10);
    const int d = s1[p + columns] + ((s1[p + columns + 1] - s1[p + columns]) * fx >> 10);
    const int cd = c + ((d - c) * fy >> 10);
    return static_cast<short>(ab + ((cd - ab) * fz >> 10));
}

TEST(ResliceEngine, SamplerMatchesTheStepByStepFormulaOverTheFullRange)
{
    // Extreme neighbours (-32768 next to 32767) and random values.
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const TestVolume v(9, 8, 7, [&next](int x, int y, int z) {
        if ((x + y + z) % 3 == 0)
            return static_cast<short>((x + y) % 2 ? 32767 : -32768);
        return static_cast<short>(static_cast<int>(next() % 65536) - 32768);
    });
    CVolumeRotation rotation;
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    for (int i = 0; i < 200000; ++i) {
        const int x = 1024 + static_cast<int>(next() % (6 * 1024 + 1));
        const int y = 1024 + static_cast<int>(next() % (5 * 1024 + 1));
        const int z = static_cast<int>(next() % (5 * 1024 + 1));
        ASSERT_EQ(e.SampleTrilinear(x, y, z), ScalarTrilinear(v.pointers.data(), v.columns, x, y, z))
            << x << "," << y << "," << z;
    }
}

// Limits the projections' lanes for one scope.
struct LaneLimit {
    explicit LaneLimit(int lanes) { LimitProjectionLanes(lanes); }
    ~LaneLimit() { LimitProjectionLanes(16); }
};

// Every pixel of a turned thin slice is the engine's projection of the one-point segment at the pixel's point turned
// on its own: on planes whose rows cross every bound (one of them wider than a run of prefetched pixels), turned
// about one axis (positions on whole voxels, the carried ones not certain) and about three, a plane far outside and
// one whose step is too large to carry; in both modes, on separate slices and in one block, one sample at a time and
// on eight and sixteen lanes, on 1 and 3 threads.
TEST(ResliceEngine, TurnedPlaneTakesTheEnginesSampleAtEveryPixel)
{
    const TestVolume v = vx::test::MakeHead(20, 18, 14);
    const vx::test::OneBlockVolume block(v);
    struct Plane {
        double origin[3], along[3], down[3];
        int width, height;
    };
    const Plane planes[] = {
        {{-2.0, -3.0, 6.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 26, 25},
        {{8.0, 20.0, -1.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, 1.0}, 23, 17},
        {{-1.0, 2.0, 5.0}, {0.07, 0.0, 0.0}, {0.0, 0.9, 0.1}, 300, 18},
        {{9000.0, 0.0, 7.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 9, 9},
        {{1.0, 1.0, 3.0}, {2.5, 0.0, 0.0}, {0.0, 1.0, 0.0}, 9, 17},
    };
    const double turns[][3] = {{7.0, 0.0, 0.0}, {20.0, 10.0, 5.0}};
    for (const auto& turn : turns) {
        CVolumeRotation rotation;
        rotation.SetCentre(10, 9, 7);
        for (int axis = 0; axis < 3; ++axis)
            ASSERT_TRUE(turn[axis] == 0.0 || rotation.RotateAboutAxis(axis, turn[axis] * std::numbers::pi / 180.0));
        for (const Plane& p : planes) {
            TurnedPlane plane;
            std::copy(p.origin, p.origin + 3, plane.origin);
            std::copy(p.along, p.along + 3, plane.along);
            std::copy(p.down, p.down + 3, plane.down);
            plane.width = p.width;
            plane.height = p.height;
            for (bool average : {false, true}) {
                auto engines = MakeRayEngines(v.App(), 1, VS_AXIAL, p.width, p.height, 0, average, &rotation);
                std::vector<short> expected;
                for (int r = 0; r < p.height; ++r)
                    for (int c = 0; c < p.width; ++c) {
                        RaySegment segment;
                        for (int i = 0; i < 3; ++i)
                            segment.start[i] = segment.end[i] = p.origin[i] + c * p.along[i] + r * p.down[i];
                        double d[3] = {0.0, 0.0, -1.0};
                        engines[0]->TransformRay(segment, d);
                        expected.push_back(engines[0]->ProjectRay(segment, d));
                    }
                for (const auto& [oneBlock, lanes, threads] :
                     {std::tuple{false, 16, 1}, std::tuple{true, 16, 1}, std::tuple{true, 16, 3},
                      std::tuple{true, 8, 3}, std::tuple{true, 1, 1}}) {
                    SCOPED_TRACE(testing::Message() << "turn " << turn[0] << "/" << turn[1] << "/" << turn[2]
                                                    << ", plane at " << p.origin[0] << ", " << p.origin[1] << ", "
                                                    << p.origin[2] << ", mean " << average << ", one block "
                                                    << oneBlock << ", lanes " << lanes << ", threads " << threads);
                    const LaneLimit limit(lanes);
                    AppInputs app = v.App();
                    app.ppSlices = oneBlock ? block.pointers.data() : app.ppSlices;
                    std::vector<short> out(expected.size(), 1234);
                    SampleTurnedPlane(app, rotation, plane, average, threads, out.data());
                    int mismatches = 0;
                    for (std::size_t i = 0; i < out.size(); ++i)
                        mismatches += out[i] != expected[i];
                    EXPECT_EQ(mismatches, 0);
                }
            }
        }
    }
}

} // namespace

namespace {

// Segments for the batched projections: random ones inside, across and beyond the bounds in any direction, ones in a
// slice plane, and the special ones (a point, along each axis, pointing away from the end, longer than the volume).
struct BatchCase {
    RaySegment segment;
    double direction[3];
};

std::vector<BatchCase> BatchCases(const TestVolume& v, bool inSlicePlane)
{
    std::uint32_t state = 12345;
    auto uniform = [&](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((state >> 8) / 16777216.0);
    };
    std::vector<BatchCase> cases;
    auto add = [&](double x1, double y1, double z1, double x2, double y2, double z2, bool away = false) {
        BatchCase c{{{x1, y1, z1}, {x2, y2, z2}}, {x2 - x1, y2 - y1, z2 - z1}};
        const double n = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                   c.direction[2] * c.direction[2]);
        for (double& d : c.direction)
            d = n > 0 ? (away ? -d : d) / n : 0.0;
        if (n == 0)
            c.direction[0] = 1.0;
        cases.push_back(c);
    };
    const double w = v.columns, h = v.rows, s = v.slices;
    for (int i = 0; i < 150; ++i) {
        const double z1 = inSlicePlane ? 0.0 : uniform(-2, s + 1);
        const double z2 = inSlicePlane ? 0.0 : uniform(-2, s + 1);
        add(uniform(-4, w + 4), uniform(-4, h + 4), z1, uniform(-4, w + 4), uniform(-4, h + 4), z2);
    }
    const double z = inSlicePlane ? 0.0 : 4.0;
    add(5, 5, z, 5, 5, z);                                   // a point
    add(2, 11, z, 2, 11, z);                                 // a point on a missing voxel (in slice 4)
    cases.push_back({{{2, 11, z}, {2, 11, z}}, {0, 0, 1}});  // the same point across the slices
    add(1, 7, z, w - 1, 7, z);                               // along x, whole voxels
    add(9, h - 2, z, 9, 1, z);                               // along -y
    add(3.25, 4.5, z, w - 3.5, h - 2.75, z, true);           // pointing away from its end
    add(-30, h / 2, z, 2 * w, h / 2 + 0.5, z);               // longer than the volume
    if (!inSlicePlane) {
        add(6, 7, 0, 6, 7, s - 1);                           // along z
        add(4.5, 5.5, 2.25, w - 4, h - 6, 2.25);             // level, between two slices
    }
    return cases;
}

// The engine's projection rules, one after the other: plain maximum, maximum with a fill below the missing value,
// mean, distance-weighted mean; each at step 1 and 2.
template <class Check>
void ForEachProjectionMode(CWorkerThreadRotateVolume& e, Check&& check)
{
    for (int step : {1, 2})
        for (int mode = 0; mode < 4; ++mode) {
            e.m_nStep = step;
            e.m_sFill = mode == 1 ? -32768 : AIR_SAMPLE;
            e.m_bAverage = mode == 2 ? 1 : 0;
            e.m_bWeighted = mode == 3;
            SCOPED_TRACE(testing::Message() << "step " << step << " mode " << mode);
            check();
        }
}

} // namespace

TEST(ResliceEngine, BatchedProjectionsEqualRayByRay)
{
    // The head phantom (with missing samples inside) in separate slices and in one block.
    const TestVolume v = vx::test::MakeHead(40, 36, 12);
    const vx::test::OneBlockVolume block(v);
    for (bool oneBlock : {false, true}) {
        SCOPED_TRACE(oneBlock ? "one block" : "separate slices");
        CVolumeRotation rotation;
        CWorkerThreadRotateVolume e;
        SetUpPlain(e, v, &rotation, 26);
        if (oneBlock)
            e.m_App.ppSlices = block.pointers.data();
        const std::vector<BatchCase> cases = BatchCases(v, false);
        std::vector<RaySegment> segments;
        std::vector<double> directions;
        for (const BatchCase& c : cases) {
            segments.push_back(c.segment);
            directions.insert(directions.end(), c.direction, c.direction + 3);
        }
        ForEachProjectionMode(e, [&] {
            // Sixteen, eight and one sample at a time, as far as the CPU has the lanes.
            for (int lanes : {16, 8, 1}) {
                const LaneLimit limit(lanes);
                std::vector<short> out(cases.size(), 7);
                e.ProjectRays(segments.data(), directions.data(), static_cast<int>(cases.size()), out.data());
                for (std::size_t i = 0; i < cases.size(); ++i)
                    ASSERT_EQ(out[i], e.ProjectRay(cases[i].segment, cases[i].direction))
                        << "segment " << i << " lanes " << lanes;
            }
        });
    }
}

// Parallel walks against their samples one by one: a row of neighbouring walks (as a turned cross-section's row),
// entering and leaving the bounds, with slabs of one, five and forty samples, for the maximum over each fill and the
// mean; slices apart and in one block, on every lane width.
TEST(ResliceEngine, ParallelWalksEqualTheirSamplesOneByOne)
{
    const TestVolume v = vx::test::MakeHead(40, 36, 12);
    const vx::test::OneBlockVolume block(v);
    CVolumeRotation rotation;
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    // Starts and steps in 1/2^20 voxel, off the 1/1024 grid (sample k at (start + k step) >> 10).
    const std::int64_t steps[][3] = {{307717, 962557, 256101}, {-1048576, 0, 0}, {0, 0, 1048576},
                                     {-529741, 216141, -849925}};
    for (bool oneBlock : {false, true})
        for (const auto& step : steps)
            for (int samples : {1, 5, 40})
                for (int mode = 0; mode < 3; ++mode) {
                    SCOPED_TRACE(testing::Message() << (oneBlock ? "one block" : "separate slices") << " step "
                                                    << step[0] << "," << step[1] << "," << step[2] << " samples "
                                                    << samples << " mode " << mode);
                    e.m_App.ppSlices = oneBlock ? block.pointers.data() : v.pointers.data();
                    e.m_sFill = mode == 1 ? -32768 : AIR_SAMPLE;
                    e.m_bAverage = mode == 2 ? 1 : 0;
                    // 70 walks across the volume and beyond it, a little apart in every direction.
                    std::vector<std::int64_t> starts;
                    for (int i = 0; i < 70; ++i) {
                        starts.push_back((-4000 + i * 700 + (i % 3) * 37) * 1024 + i * 97);
                        starts.push_back((2000 + i * 431) * 1024 + 1023 - i);
                        starts.push_back((-900 + i * 173) * 1024 + (i % 5) * 211);
                    }
                    const int count = static_cast<int>(starts.size() / 3);
                    for (int lanes : {16, 8, 1}) {
                        const LaneLimit limit(lanes);
                        std::vector<short> out(static_cast<std::size_t>(count), 7);
                        e.ProjectParallelWalks(starts.data(), step, samples, count, out.data());
                        for (int i = 0; i < count; ++i) {
                            int best = e.m_sFill;
                            long long sum = 0, kept = 0;
                            for (int k = 0; k < samples; ++k) {
                                const short s = e.SampleTrilinear(
                                    static_cast<int>((starts[3 * i] + k * step[0]) >> 10),
                                    static_cast<int>((starts[3 * i + 1] + k * step[1]) >> 10),
                                    static_cast<int>((starts[3 * i + 2] + k * step[2]) >> 10));
                                if (s == OUTSIDE_SAMPLE)
                                    continue;
                                best = std::max<int>(best, s);
                                sum += s;
                                ++kept;
                            }
                            const short expected =
                                mode != 2 ? short(best)
                                          : (kept ? short(std::trunc(double(sum) / double(kept))) : OUTSIDE_SAMPLE);
                            ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "walk " << i << " lanes " << lanes;
                        }
                    }
                }
}

// A long oblique walk stays on its line: a ramp of 50 per voxel along x, walked 480 voxels along a direction whose step
// lies half a 1/1024 voxel off the grid (rounded to that grid, the last sample would move a quarter voxel, 12 on the
// ramp). The maximum is the ramp at the last sample and the mean the ramp at the middle, on every lane width, with
// ProjectRays giving ProjectRay's results.
TEST(ResliceEngine, LongObliqueWalksDoNotDrift)
{
    const TestVolume v(500, 24, 24, [](int x, int, int) { return static_cast<short>(50 * x); });
    const vx::test::OneBlockVolume block(v);
    CVolumeRotation rotation;
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    e.m_App.ppSlices = block.pointers.data();
    const double across = 0.0221;
    const double along = std::sqrt(1.0 - 2.0 * across * across);   // 1024 along = 1023.4995
    const double direction[3] = {along, across, across};
    const int n = 480;
    std::vector<RaySegment> segments;
    std::vector<double> directions;
    for (int i = 0; i < 8; ++i) {
        const double start[3] = {3.3 + 0.37 * i, 2.2 + 0.11 * i, 1.7 + 0.23 * i};
        RaySegment s{};
        for (int a = 0; a < 3; ++a) {
            s.start[a] = start[a];
            s.end[a] = start[a] + n * direction[a];
        }
        segments.push_back(s);
        directions.insert(directions.end(), direction, direction + 3);
    }
    for (int average : {0, 1}) {
        e.m_bAverage = average;
        e.m_sFill = AIR_SAMPLE;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const double x = segments[i].start[0] + (average ? n / 2.0 : n) * along;
            const short value = e.ProjectRay(segments[i], direction);
            EXPECT_NEAR(value, 50.0 * x - 1.0, 1.0) << "segment " << i << (average ? " mean" : " maximum");
        }
        for (int lanes : {16, 8, 1}) {
            const LaneLimit limit(lanes);
            std::vector<short> out(segments.size(), 7);
            e.ProjectRays(segments.data(), directions.data(), static_cast<int>(segments.size()), out.data());
            for (std::size_t i = 0; i < segments.size(); ++i)
                EXPECT_EQ(out[i], e.ProjectRay(segments[i], direction)) << "segment " << i << " lanes " << lanes;
        }
    }
}

TEST(ResliceEngine, SliceSegmentsEqualRayByRayInEverySlice)
{
    const TestVolume v = vx::test::MakeHead(40, 36, 10);
    CVolumeRotation rotation;
    CWorkerThreadRotateVolume e;
    SetUpPlain(e, v, &rotation, 26);
    const std::vector<BatchCase> cases = BatchCases(v, true);
    std::vector<RaySegment> segments;
    std::vector<double> directions;
    for (const BatchCase& c : cases) {
        segments.push_back(c.segment);
        directions.insert(directions.end(), c.direction, c.direction + 3);
    }
    ForEachProjectionMode(e, [&] {
        const SliceSegmentSet set(e, segments.data(), directions.data(), static_cast<int>(cases.size()));
        ASSERT_EQ(set.Count(), static_cast<int>(cases.size()));
        // Every slice, the last one (outside the sampling bounds) and slices beyond the volume; sixteen, eight and one
        // lanes.
        for (int z = -1; z <= v.slices; ++z)
            for (int widest : {16, 8, 1}) {
                const LaneLimit limit(widest);
                std::vector<short> out(cases.size(), 7);
                set.Project(z, out.data(), widest > 1);
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    RaySegment moved = cases[i].segment;
                    moved.start[2] = moved.end[2] = z;
                    ASSERT_EQ(out[i], e.ProjectRay(moved, cases[i].direction))
                        << "segment " << i << " slice " << z << " lanes " << widest;
                }
            }
    });
}

TEST(ResliceEngine, TurnedSegmentsEqualRayByRayInEverySlice)
{
    // Segments of slice 0 moved to each slice and turned, against each one turned by TransformRay and projected on its
    // own. A quarter turn puts many ends within a rounding error of whole positions, where the moved ends cannot be
    // trusted and each segment must be turned on its own. The volume in separate slices and in one block, where the
    // turned walks through the slices take the lanes too.
    const TestVolume v = vx::test::MakeHead(40, 36, 10);
    const vx::test::OneBlockVolume block(v);
    struct Turn {
        const char* name;
        std::vector<std::pair<int, double>> steps;   // axis, angle
    } turns[] = {
        {"about x and z", {{2, 0.1}, {0, 0.05}}},
        {"about all three", {{0, 0.3}, {1, -0.4}, {2, 0.2}}},
        {"a quarter turn about z", {{0, std::numbers::pi / 2}}},
        {"a quarter turn about x", {{2, std::numbers::pi / 2}}},
    };
    const std::vector<BatchCase> cases = BatchCases(v, true);
    for (const Turn& t : turns) {
        for (bool oneBlock : {false, true}) {
            SCOPED_TRACE(testing::Message() << t.name << (oneBlock ? " one block" : " separate slices"));
            CVolumeRotation rotation;
            rotation.SetLimitEnabled(false);
            rotation.SetCentre(v.columns / 2, v.rows / 2 + 3, v.slices / 2);
            for (const auto& [axis, angle] : t.steps)
                ASSERT_TRUE(rotation.RotateAboutAxis(axis, angle));
            CWorkerThreadRotateVolume e;
            SetUpPlain(e, v, &rotation, 26);
            if (oneBlock)
                e.m_App.ppSlices = block.pointers.data();
            std::vector<RaySegment> segments;
            std::vector<double> directions;
            for (const BatchCase& c : cases) {
                segments.push_back(c.segment);
                double d[3] = {c.direction[0], c.direction[1], c.direction[2]};
                rotation.RotateVector(&d[0], &d[1], &d[2]);
                directions.insert(directions.end(), d, d + 3);
            }
            ForEachProjectionMode(e, [&] {
                const TurnedSegmentSet set(e, rotation, segments.data(), directions.data(),
                                           static_cast<int>(cases.size()));
                ASSERT_EQ(set.Count(), static_cast<int>(cases.size()));
                for (int z = -3; z <= v.slices + 2; ++z)
                    for (int widest : {16, 8, 1}) {
                        const LaneLimit limit(widest);
                        std::vector<short> out(cases.size(), 7);
                        set.Project(z, out.data(), z % 2 == 0 ? v.columns * v.rows : 0);
                        for (std::size_t i = 0; i < cases.size(); ++i) {
                            RaySegment moved = cases[i].segment;
                            moved.start[2] = moved.end[2] = z;
                            const double* given = cases[i].direction;
                            double direction[3] = {given[0], given[1], given[2]};
                            e.TransformRay(moved, direction);
                            ASSERT_EQ(out[i], e.ProjectRay(moved, direction))
                                << "segment " << i << " slice " << z << " lanes " << widest;
                        }
                    }
            });
        }
    }
}
