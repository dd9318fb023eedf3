// Reading the outline of hand-built masks into the ray records.
#include "detection/zcf/ZCFCurveFinder.h"
#include "tests/detection/zcf/ZCFFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;

// 160 x 160 pixels of 0.5 mm (jump limit 1 pixel), 6 slices, jaw levels 2-5; the rays fan out from (80, 96).
constexpr double kCx = 80.0;
constexpr double kCy = 96.0;
constexpr double kInner = 30.0;
constexpr double kOuter = 45.0;

struct Outline {
    Outline() : vol(160, 160, 6, 0.5, 0.5), table(vol.job), finder(&vol.job)
    {
        finder.m_phInterruptEvent = &vol.interrupt;
        finder.m_sJawBottom = 2;
        finder.m_sJawTop = 5;
    }
    void Mark(int level, const std::function<bool(int, int)>& inside)
    {
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x)
                vol.mask.SetBit(x, y, level - 1, inside(x, y));
    }
    void MarkJawLevels(const std::function<bool(int, int)>& inside)
    {
        for (int z = 2; z <= 5; ++z)
            Mark(z, inside);
    }
    ZCFRayRecord& Ray(int level, int r) { return table.levels[level][r]; }

    MicroVolume vol;
    RayTable table;
    CZCFCurveFinder finder;
};

double Radius(float x, float y) { return std::hypot(x - kCx, y - kCy); }

// The upper half of a ring around the ray centre, with two straight legs going back from its ends.
bool Horseshoe(int x, int y)
{
    const double d = Radius(x, y);
    if (y <= kCy)
        return d >= kInner && d <= kOuter;
    return y <= 130 && ((x >= 35 && x <= 50) || (x >= 110 && x <= 125));
}

} // namespace

TEST(ZCFBoundaries, HorseshoeOutlineAndCentreLine)
{
    Outline o;
    o.MarkJawLevels(Horseshoe);
    ASSERT_TRUE(o.finder.InitRayRecords());
    ASSERT_TRUE(o.finder.ReadOutline());
    EXPECT_EQ(o.finder.m_nLeftRay, 1600);
    EXPECT_EQ(o.finder.m_nRightRay, 5200);
    EXPECT_EQ(o.Ray(0, 0).z, 1.0f);   // success marker

    for (int z = 2; z <= 5; ++z) {
        double worst = 0.0;
        int worstRay = 0;
        // The ring: C on the middle circle, B outside A along each ray.
        for (int r = 1650; r <= 5150; ++r) {
            const ZCFRayRecord& rec = o.Ray(z, r);
            ASSERT_TRUE(rec.HasA() && rec.HasB() && rec.HasC()) << z << " " << r;
            EXPECT_LT(Radius(rec.ax, rec.ay), Radius(rec.bx, rec.by)) << z << " " << r;
            const double error = std::fabs(Radius(rec.cx, rec.cy) - (kInner + kOuter) / 2);
            if (error > worst) {
                worst = error;
                worstRay = r;
            }
        }
        EXPECT_LE(worst, 0.5) << "level " << z << " ray " << worstRay;
        // The legs, away from their back ends: C on the legs' middle lines x = 42.5 and 117.5.
        const int leftLegEnd = o.finder.RayIndex(42.5, 120);
        const int rightLegEnd = o.finder.RayIndex(117.5, 120);
        for (int r = leftLegEnd; r <= 1550; ++r)
            EXPECT_NEAR(o.Ray(z, r).cx, 42.5, 0.5) << z << " " << r;
        for (int r = 5250; r <= rightLegEnd; ++r)
            EXPECT_NEAR(o.Ray(z, r).cx, 117.5, 0.5) << z << " " << r;
    }
}

namespace {

// A and B of rays [from, to] of one level on circles around the ray centre.
void CircleAB(Outline& o, int level, double ra, double rb, int from, int to)
{
    for (int r = from; r <= to; ++r) {
        const double theta = (260.0 - r * 0.05) * M_PI / 180.0;
        ZCFRayRecord& rec = o.Ray(level, r);
        rec.ax = static_cast<float>(kCx + ra * std::cos(theta));
        rec.ay = static_cast<float>(kCy - ra * std::sin(theta));
        rec.bx = static_cast<float>(kCx + rb * std::cos(theta));
        rec.by = static_cast<float>(kCy - rb * std::sin(theta));
        rec.az = rec.bz = static_cast<float>(level);
    }
}

} // namespace

TEST(ZCFBoundaries, FrontGapsWiderThanASixteenthOfTheRaysAreRebuilt)
{
    // Levels 2-4: A and B on circles of radius 30 and 45 (level 2: 32 and 47). Level 3 loses the rays between lo and
    // hi around the front ray 3400. A gap of 425 rays is only filled along the chord (radius 30 cos 10.6 degrees =
    // 29.49 at the front); one of 426 rays is rebuilt every sixth ray as the mean of levels 4 and 2 (radius 31; ray
    // 3400 = lo + 6 x 35 is one of them).
    for (int gap : {425, 426}) {
        Outline o;
        o.finder.m_sJawBottom = 2;
        o.finder.m_sJawTop = 4;
        o.finder.m_nLeftRay = 1600;
        o.finder.m_nRightRay = 5200;
        const int lo = 3190;
        CircleAB(o, 4, 30, 45, 1000, 5800);
        CircleAB(o, 2, 32, 47, 1000, 5800);
        CircleAB(o, 3, 30, 45, 1000, lo);
        CircleAB(o, 3, 30, 45, lo + gap, 5800);
        o.finder.RepairFronts();
        const ZCFRayRecord& front = o.Ray(3, 3400);
        ASSERT_TRUE(front.HasA() && front.HasB()) << gap;
        if (gap == 425) {
            EXPECT_NEAR(Radius(front.ax, front.ay), 30 * std::cos(425 * 0.025 * M_PI / 180), 0.02);
        } else {
            EXPECT_NEAR(front.ax, 80.0f, 1e-3);
            EXPECT_NEAR(front.ay, 96.0f - 31.0f, 1e-3);
            EXPECT_NEAR(Radius(front.bx, front.by), 46.0, 1e-3);
            EXPECT_EQ(front.az, 3.0f);
        }
        EXPECT_EQ(o.finder.m_sJawBottom, 2);
    }

    // No level below keeps its front: the jaw bottom rises above the level, 3 + 1 + Dz(0.8) = 5.
    Outline o;
    o.finder.m_sJawBottom = 2;
    o.finder.m_sJawTop = 4;
    o.finder.m_nLeftRay = 1600;
    o.finder.m_nRightRay = 5200;
    CircleAB(o, 4, 30, 45, 1000, 5800);
    for (int z : {2, 3}) {
        CircleAB(o, z, 30, 45, 1000, 3000);
        CircleAB(o, z, 30, 45, 3800, 5800);
    }
    o.finder.RepairFronts();
    EXPECT_EQ(o.finder.m_sJawBottom, 5);
}

TEST(ZCFBoundaries, NotchDeeperThanTheJumpLimitIsBridged)
{
    // Rows 70-74 of the left side lose the ring's pixels up to column 48: the outer edge steps inwards from column 44
    // (row 69) to 49, more than the jump limit (1 pixel), so the outer outline bridges those rows from (44, 69) to
    // (41, 75), at least 44.3 pixels from the ray centre.
    Outline o;
    o.MarkJawLevels([](int x, int y) {
        if (y >= 70 && y <= 74 && x <= 48)
            return false;
        return Horseshoe(x, y);
    });
    ASSERT_TRUE(o.finder.InitRayRecords());
    ASSERT_TRUE(o.finder.ReadOutline());
    const int from = o.finder.RayIndex(42, 74);   // ray indices grow upwards on the left
    const int to = o.finder.RayIndex(44, 70);
    ASSERT_LT(from, to);
    for (int z = 2; z <= 5; ++z)
        for (int r = from; r <= to; ++r)
            EXPECT_GT(Radius(o.Ray(z, r).bx, o.Ray(z, r).by), 44.0) << z << " " << r;
}

TEST(ZCFBoundaries, LevelsOutsideTheJawAreLeftAlone)
{
    Outline o;
    for (int z = 1; z <= 6; ++z)
        o.Mark(z, Horseshoe);
    ASSERT_TRUE(o.finder.InitRayRecords());
    CircleAB(o, 1, 20, 25, 2000, 3000);
    CircleAB(o, 6, 20, 25, 2000, 3000);
    const auto level1 = o.table.levels[1];
    const auto level6 = o.table.levels[6];
    ASSERT_TRUE(o.finder.ReadOutline());
    EXPECT_EQ(std::memcmp(level1.data(), o.table.levels[1].data(), level1.size() * sizeof(ZCFRayRecord)), 0);
    EXPECT_EQ(std::memcmp(level6.data(), o.table.levels[6].data(), level6.size() * sizeof(ZCFRayRecord)), 0);
    EXPECT_TRUE(o.Ray(5, 3400).HasC());
}

TEST(ZCFBoundaries, InterruptInTheLevelLoopLeavesConsistentRecords)
{
    // Progress 38 for level 5, 42 for level 4: the event set at 42 stops the loop before level 4 is read.
    Outline o;
    o.MarkJawLevels(Horseshoe);
    o.vol.sink.interruptAt = 40;
    ASSERT_TRUE(o.finder.InitRayRecords());
    EXPECT_FALSE(o.finder.ReadOutline());
    EXPECT_EQ(o.vol.sink.progress.back(), 42);
    EXPECT_TRUE(o.Ray(5, 3400).HasB());
    EXPECT_FALSE(o.Ray(4, 3400).HasB());
    for (int z = 0; z <= 6; ++z)
        for (int r = 0; r <= 6800; ++r) {
            const ZCFRayRecord& rec = o.Ray(z, r);
            if (!rec.HasC())
                continue;
            ASSERT_TRUE(rec.HasA() && rec.HasB());
            EXPECT_FLOAT_EQ(rec.cx, (rec.ax + rec.bx) / 2);
            EXPECT_FLOAT_EQ(rec.cy, (rec.ay + rec.by) / 2);
        }
}
