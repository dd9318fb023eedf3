// The jaw region marking on small volumes: blanking, the jaw top, the seeds, the growing, its limits and its
// interruption.
#include "core/ExceptionEx.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "tests/detection/zcf/ZCFFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using zcftest::MicroVolume;

constexpr int kBone = 1200;
constexpr int kTexture = 150;

// A block of textured bone, columns 20-44, rows 10-30, levels 95-120, in a 64 x 64 x 128 volume of 1 mm voxels with
// the fill value -1000 (the block lies inside the field of view: R = 29 mm around (32, 32)).
std::unique_ptr<MicroVolume> JawBlock()
{
    auto vol = std::make_unique<MicroVolume>(64, 64, 128, 1.0, 1.0);
    vol->job.m_sFillValue = -1000;
    vol->Fill(20, 44, 10, 30, 95, 120, kBone, kTexture);
    return vol;
}

bool InBlock(int x, int y, int level) { return x >= 20 && x <= 44 && y >= 10 && y <= 30 && level >= 95 && level <= 120; }

// Runs the phases after the blanking, as the marking does.
BOOL MarkWithoutBlanking(CZCFCurveFinder& finder)
{
    return finder.FindJawTop() && finder.FindJawLevels() && finder.CollectSideSeeds() && finder.GrowJawRegion();
}

} // namespace

TEST(ZCFJawRegion, BlankingWritesTheFillValueOutsideTheCircleOnly)
{
    // 24 x 30 pixels of 0.5 mm: R = 24 x 0.5 x 0.5 - 3 = 3 mm around (12, 15).
    MicroVolume vol(24, 30, 3, 0.5, 1.0, 100);
    vol.job.m_sFillValue = -1000;
    CZCFCurveFinder finder(&vol.job);
    EXPECT_TRUE(finder.BlankOutsideFieldOfView());
    EXPECT_EQ(vol.sink.progress, (std::vector<int>{3, 12, 21}));
    for (int z = 1; z <= 3; ++z)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool outside = std::sqrt((x - 12.0) * (x - 12.0) + (y - 15.0) * (y - 15.0)) * 0.5 > 3.0;
                EXPECT_EQ(vol.At(x, y, z), outside ? -1000 : 100) << x << ", " << y << ", " << z;
            }
}

TEST(ZCFJawRegion, JawBlockLevelsAndMask)
{
    // Jaw top: from level 126 (128 - Dz(2)) up, the first level with dense voxels in rows 0-24 is 120. The probes
    // (column 32, rows 30 down to 16) all meet the block at level 100 (top - 20): d = 20 <= 25, no decision, F = 0,
    // so bottom = 120 - 35 - 6 - 10 = 69. Reference scan from level 100: the block's front row 10 on levels 100-95,
    // none on 94: L = 100, reference 105; 51 >= 48 gives b = 95, not below 69; 105 - 69 = 36 >= 12, so the reference
    // is trunc(0.618 x 69 + 0.382 x 120) = 88. First: 69 - 18 - 35 = 16.
    auto vol = JawBlock();
    CZCFCurveFinder finder(&vol->job);
    EXPECT_TRUE(finder.MarkJawRegion());
    EXPECT_EQ(finder.m_sJawTop, 120);
    EXPECT_EQ(finder.m_sJawBottom, 69);
    EXPECT_EQ(finder.m_sReferenceLevel, 88);
    EXPECT_EQ(finder.m_sFirstLevel, 16);

    long long inside = 0;
    long long outside = 0;
    for (int z = 1; z <= 128; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (vol->mask.GetBit(x, y, z - 1))
                    ++(InBlock(x, y, z) ? inside : outside);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 25 * 21 * 26 / 2);

    // Progress: blanking 3..30, growing from 32, never decreasing, below 38.
    const auto& p = vol->sink.progress;
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front(), 3);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), 36);
    EXPECT_TRUE(std::find(p.begin(), p.end(), 32) != p.end());
}

TEST(ZCFJawRegion, NoDenseVoxelFallsBackAndGrowsNothing)
{
    // Jaw top 128 - Dz(5) = 123; no probe hit, F = 0: bottom 123 - 51 = 72, above level 1.
    MicroVolume vol(64, 64, 128, 1.0, 1.0, 500);
    CZCFCurveFinder finder(&vol.job);
    EXPECT_TRUE(finder.MarkJawRegion());
    EXPECT_EQ(finder.m_sJawTop, 123);
    EXPECT_EQ(finder.m_sJawBottom, 72);
    EXPECT_EQ(vol.MaskCount(), 0);
    EXPECT_LT(*std::max_element(vol.sink.progress.begin(), vol.sink.progress.end()), 32);   // no seed to take
}

TEST(ZCFJawRegion, SpeckWithNothingDenseAfterItDropsTheSeeds)
{
    // A 2 x 2 speck on level 120 gives one seed (row 3); level 119, 9 levels from the volume top (<= Dz(30)), has no
    // dense voxel and at most 20 seeds exist: they are dropped and the top falls back to 128 - 5 = 123.
    MicroVolume speck(24, 40, 128, 1.0, 1.0);
    speck.Fill(10, 11, 3, 4, 120, 120, 2000);
    CZCFCurveFinder a(&speck.job);
    EXPECT_TRUE(a.FindJawTop());
    EXPECT_EQ(a.Seeds().Size(), 0u);
    EXPECT_EQ(a.m_sJawTop, 123);

    // The same bar down to level 100: one seed per level, 21 of them, so the empty level 99 keeps them.
    MicroVolume bar(24, 40, 128, 1.0, 1.0);
    bar.Fill(10, 11, 3, 4, 100, 120, 2000);
    CZCFCurveFinder b(&bar.job);
    EXPECT_TRUE(b.FindJawTop());
    EXPECT_EQ(b.Seeds().Size(), 21u);
    EXPECT_EQ(b.m_sJawTop, 120);
}

TEST(ZCFJawRegion, SeedsAtTheImageBorderNeverGrow)
{
    // Bone at columns 0-3 (x <= Dx(5) = 5): the left side scan seeds it at x = 0, the growing skips those seeds. The
    // same bone at columns 8-11 grows.
    for (int x0 : {0, 8}) {
        MicroVolume vol(24, 40, 128, 1.0, 1.0);
        vol.Fill(x0, x0 + 3, 0, 12, 85, 115, kBone, kTexture);
        CZCFCurveFinder finder(&vol.job);
        finder.m_sJawTop = 110;
        finder.m_sJawBottom = 90;
        EXPECT_TRUE(finder.CollectSideSeeds());
        ASSERT_GT(finder.Seeds().Size(), 20u);
        EXPECT_EQ(finder.Seeds()[0].x, x0);
        EXPECT_TRUE(finder.GrowJawRegion());
        if (x0 == 0)
            EXPECT_EQ(vol.MaskCount(), 0);
        else
            EXPECT_GT(vol.MaskCount(), 0);
    }
}

TEST(ZCFJawRegion, TallVolumeStaysInsideItsSlices)
{
    // 320 columns, 400 rows, 16 slices of 5 mm, bone on levels 5-9 over whole slices: the growing reaches the last
    // rows and columns without reading outside a slice (the sanitizer would stop the test).
    // The bone leaves the first 20 columns free, so that the seeds of the front and the left side lie inside.
    MicroVolume vol(320, 400, 16, 0.5, 5.0);
    vol.Fill(20, 319, 0, 399, 5, 9, kBone, kTexture);
    CZCFCurveFinder finder(&vol.job);
    EXPECT_TRUE(MarkWithoutBlanking(finder));
    int lastRow = 0;
    int lastColumn = 0;
    for (int p = 4; p <= 8; ++p)
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 320; ++x)
                if (vol.mask.GetBit(x, y, p)) {
                    lastRow = std::max(lastRow, y);
                    lastColumn = std::max(lastColumn, x);
                }
    EXPECT_GE(lastRow, 396);
    EXPECT_GE(lastColumn, 308);
}

TEST(ZCFJawRegion, AllocationFailuresRaiseTheOutOfMemoryException)
{
    const QString expected = QStringLiteral("Out of memory on temporary Boundary Array");
    auto expectThrow = [&](std::size_t limit, MicroVolume& vol) {
        CZCFCurveFinder finder(&vol.job);
        SetZCFSeedCapacityLimitForTest(limit);
        bool thrown = false;
        try {
            finder.MarkJawRegion();
        } catch (CExceptionEx* e) {
            thrown = true;
            EXPECT_EQ(e->GetMessage(), expected);
            e->Delete();
        }
        SetZCFSeedCapacityLimitForTest(SIZE_MAX);
        EXPECT_TRUE(thrown) << limit;
    };

    // The first allocation (64 x 64 x 128 / 16 entries): nothing is changed, the volume is not blanked.
    auto first = JawBlock();
    const std::vector<std::int16_t> before = first->samples;
    expectThrow(64 * 64 * 128 / 16 - 1, *first);
    EXPECT_TRUE(first->samples == before);

    // Growing beyond the first capacity (64 x 64 x 56 / 16 = 14336 entries) fails. The bone alternates 1000 and 1140
    // voxel by voxel, so every 3 x 3 deviation inside it is the same (69): near the jaw top the growing takes every
    // bone voxel. Bone on levels 40-53: jaw top 53, no probe hit (they stop at level 41 from 33 down), bottom
    // 53 - 51 = 2 <= Dz(10), so 53 - 35 = 18; the 14 levels above 53 - Dz(15) hold 34734 voxels inside the field of
    // view, all of them marked when nothing fails.
    auto boneLattice = [](MicroVolume& vol) {
        for (int z = 40; z <= 53; ++z)
            for (int y = 6; y <= 58; ++y)
                for (int x = 6; x <= 58; ++x)
                    vol.At(x, y, z) = static_cast<std::int16_t>((x + y + z) % 2 ? 1140 : 1000);
    };
    MicroVolume whole(64, 64, 56, 1.0, 1.0);
    boneLattice(whole);
    CZCFCurveFinder finder(&whole.job);
    EXPECT_TRUE(finder.MarkJawRegion());
    EXPECT_EQ(whole.MaskCount(), 34734);

    MicroVolume big(64, 64, 56, 1.0, 1.0);
    boneLattice(big);
    expectThrow(64 * 64 * 56 / 16, big);
}

TEST(ZCFJawRegion, InterruptStopsEveryPhase)
{
    // Set before the marking: nothing is blanked, one progress post.
    {
        auto vol = JawBlock();
        const std::vector<std::int16_t> before = vol->samples;
        SetEvent(vol->interrupt);
        CZCFCurveFinder finder(&vol->job);
        finder.m_phInterruptEvent = &vol->interrupt;
        EXPECT_FALSE(finder.MarkJawRegion());
        EXPECT_TRUE(finder.IsCancelled());
        EXPECT_TRUE(vol->samples == before);
        EXPECT_EQ(vol->sink.progress, std::vector<int>{3});
    }
    // Set during the blanking (at 10 percent) and during the growing (at its first post): the phase stops at its
    // next test, no later post arrives, and the last slice stays as it was.
    for (int at : {10, 32}) {
        auto vol = JawBlock();
        const std::int16_t corner = vol->At(0, 0, 128);
        vol->sink.interruptAt = at;
        CZCFCurveFinder finder(&vol->job);
        finder.m_phInterruptEvent = &vol->interrupt;
        EXPECT_FALSE(finder.MarkJawRegion()) << at;
        EXPECT_TRUE(vol->sink.interrupted);
        EXPECT_EQ(static_cast<int>(vol->sink.progress.size()), vol->sink.progressAtInterrupt + 1) << at;
        if (at == 10)
            EXPECT_EQ(vol->At(0, 0, 128), corner);
        else
            EXPECT_EQ(vol->At(0, 0, 128), -1000);
    }
    // A handle that cannot be waited on counts as an interruption.
    {
        MicroVolume vol(24, 40, 8, 1.0, 1.0);
        HANDLE invalid = nullptr;
        CZCFCurveFinder finder(&vol.job);
        finder.m_phInterruptEvent = &invalid;
        EXPECT_TRUE(finder.IsCancelled());
        EXPECT_EQ(finder.m_bCancelled, 1);
    }
    // Each later phase on its own, with the event set before it.
    const std::function<BOOL(CZCFCurveFinder&)> phases[] = {
        [](CZCFCurveFinder& f) { return f.FindJawTop(); },
        [](CZCFCurveFinder& f) { return f.FindJawLevels(); },
        [](CZCFCurveFinder& f) { return f.CollectSideSeeds(); },
        [](CZCFCurveFinder& f) { return f.GrowJawRegion(); },
    };
    for (std::size_t i = 0; i < std::size(phases); ++i) {
        auto vol = JawBlock();
        CZCFCurveFinder finder(&vol->job);
        finder.m_phInterruptEvent = &vol->interrupt;
        ASSERT_TRUE(finder.FindJawTop());   // seeds and a top for the later phases
        ASSERT_TRUE(finder.FindJawLevels());
        SetEvent(vol->interrupt);
        EXPECT_FALSE(phases[i](finder)) << i;
        EXPECT_EQ(vol->MaskCount(), 0) << i;
    }
}
