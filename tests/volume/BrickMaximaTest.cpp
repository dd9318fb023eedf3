#include "volume/BrickMaxima.h"

#include "volume/AppInputs.h"
#include "volume/VolumeState.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Every brick's value against the largest voxel over the brick and the next voxel along each axis, for volumes whose
// sides are and are not multiples of the brick, with the slices apart in memory, on one thread and on three.
TEST(BrickMaxima, EachBrickHoldsTheLargestVoxelOfItsCornerRange)
{
    struct Size {
        int columns, rows, slices;
    } sizes[] = {{1, 1, 1}, {8, 8, 8}, {9, 17, 16}, {21, 13, 11}, {40, 3, 25}};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(SHRT_MIN, SHRT_MAX);
    for (const Size& size : sizes) {
        const int c = size.columns, r = size.rows, s = size.slices;
        std::vector<std::vector<short>> slices(static_cast<std::size_t>(s));
        std::vector<const short*> pointers;
        for (int z = 0; z < s; ++z) {
            std::vector<short>& slice = slices[static_cast<std::size_t>(z)];
            slice.resize(static_cast<std::size_t>(c) * r);
            for (int y = 0; y < r; ++y)
                for (int x = 0; x < c; ++x)
                    slice[static_cast<std::size_t>(y) * c + x] = static_cast<short>(value(random));
            pointers.push_back(slice.data());
        }
        auto voxel = [&](int x, int y, int z) { return slices[static_cast<std::size_t>(z)][static_cast<std::size_t>(y) * c + x]; };
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c << "x" << r << "x" << s << " threads " << threads);
            vx::reslice::BrickMaxima bricks;
            bricks.Build(pointers.data(), c, r, s, threads);
            ASSERT_FALSE(bricks.Empty());
            for (int bz = 0; bz * 8 < s; ++bz)
                for (int by = 0; by * 8 < r; ++by)
                    for (int bx = 0; bx * 8 < c; ++bx) {
                        int expected = SHRT_MIN;
                        for (int z = bz * 8; z <= std::min(s - 1, bz * 8 + 8); ++z)
                            for (int y = by * 8; y <= std::min(r - 1, by * 8 + 8); ++y)
                                for (int x = bx * 8; x <= std::min(c - 1, bx * 8 + 8); ++x)
                                    expected = std::max<int>(expected, voxel(x, y, z));
                        // Any voxel of the brick names it.
                        ASSERT_EQ(bricks.Largest(bx * 8 + 7, bx * 8 + 7, by * 8, by * 8, bz * 8 + 3, bz * 8 + 3, SHRT_MAX),
                                  expected)
                            << "brick " << bx << "," << by << "," << bz;
                    }
            // A range past the volume is clipped to it.
            int all = SHRT_MIN;
            for (int z = 0; z < s; ++z)
                for (int y = 0; y < r; ++y)
                    for (int x = 0; x < c; ++x)
                        all = std::max<int>(all, voxel(x, y, z));
            EXPECT_EQ(bricks.Largest(-20, c + 20, -5, r + 5, -9, s + 9, SHRT_MAX), all);
        }
    }
}

// A box is of one value exactly where every voxel of its bricks, the voxel each brick shares with the next one
// included, is that value; boxes reaching past the volume are not.
TEST(BrickMaxima, UniformBoxesAreThoseWhoseBricksHoldOneValue)
{
    const int c = 20, r = 18, s = 17;
    struct Case {
        int x, y, z;   // the one voxel of another value
        int box[6];    // x0, x1, y0, y1, z0, z1
        bool uniform;
    } cases[] = {
        {19, 17, 16, {0, 7, 0, 7, 0, 7}, true},         // far away
        {8, 3, 3, {0, 7, 0, 7, 0, 7}, false},           // the voxel brick 0 shares with brick 1
        {9, 3, 3, {0, 7, 0, 7, 0, 7}, true},            // brick 1 only
        {9, 3, 3, {0, 8, 0, 7, 0, 7}, false},           // the box reaches brick 1
        {3, 3, 16, {0, 7, 0, 7, 8, 15}, false},         // brick 1 along z shares slice 16 with brick 2
        {0, 0, 0, {0, 0, 0, 0, 0, 0}, false},           // the first voxel
        {19, 17, 16, {0, 7, 0, 7, -1, 7}, false},       // past the volume
        {19, 17, 16, {0, 7, 0, 7, 0, 24}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.x << "," << test.y << "," << test.z);
        std::vector<short> voxels(static_cast<std::size_t>(c) * r * s, -1000);
        voxels[(static_cast<std::size_t>(test.z) * r + test.y) * c + test.x] = -999;
        std::vector<const short*> pointers;
        for (int z = 0; z < s; ++z)
            pointers.push_back(voxels.data() + static_cast<std::size_t>(z) * c * r);
        vx::reslice::BrickMaxima bricks;
        bricks.Build(pointers.data(), c, r, s, 2);
        int value = 0;
        const int* b = test.box;
        EXPECT_EQ(bricks.Uniform(b[0], b[1], b[2], b[3], b[4], b[5], value), test.uniform);
        if (test.uniform) {
            EXPECT_EQ(value, -1000);
        }
    }
}

// A table built again from a volume it cannot take (no slices, a side of no voxels) holds no bricks, and no value of
// the volume it held before.
TEST(BrickMaxima, ATableRebuiltFromNothingHoldsNoBricks)
{
    std::vector<short> slice(static_cast<std::size_t>(16) * 16, 900);
    const std::vector<const short*> pointers(4, slice.data());
    struct Case {
        const char* name;
        bool slices;
        int columns, rows, count;
    } cases[] = {{"no slices", false, 16, 16, 4}, {"no columns", true, 0, 16, 4}, {"no rows", true, 16, 0, 4},
                 {"no slices counted", true, 16, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::reslice::BrickMaxima bricks;
        bricks.Build(pointers.data(), 16, 16, 4, 1);
        ASSERT_EQ(bricks.Largest(0, 15, 0, 15, 0, 3, SHRT_MAX), 900);
        bricks.Build(c.slices ? pointers.data() : nullptr, c.columns, c.rows, c.count, 1);
        EXPECT_TRUE(bricks.Empty());
        EXPECT_EQ(bricks.Largest(0, 15, 0, 15, 0, 3, SHRT_MAX), SHRT_MIN);
    }
}

// The volume's table is built once per volume: shared while the volume's number, slices and size stay, built again
// when a new volume (a new number, even in the same memory) or another size comes, and never kept for a volume
// without a number.
TEST(BrickMaxima, TheVolumesTableIsKeptUntilTheVolumeChanges)
{
    std::vector<short> block(static_cast<std::size_t>(16) * 16 * 4, 100);
    std::vector<short*> pointers;
    for (int z = 0; z < 4; ++z)
        pointers.push_back(block.data() + static_cast<std::size_t>(z) * 16 * 16);
    AppInputs app;
    app.ppSlices = pointers.data();
    app.nColumns = 16;
    app.nRows = 16;
    app.nSlices = 4;

    EXPECT_NE(vx::reslice::VolumeBrickMaxima(app, 1), vx::reslice::VolumeBrickMaxima(app, 1));

    app.nVolumeGeneration = NewVolumeGeneration();
    const auto first = vx::reslice::VolumeBrickMaxima(app, 2);
    EXPECT_EQ(vx::reslice::VolumeBrickMaxima(app, 1), first);
    EXPECT_EQ(first->Largest(0, 15, 0, 15, 0, 3, SHRT_MAX), 100);

    // The next study loaded into the same memory.
    std::fill(block.begin(), block.end(), short(700));
    app.nVolumeGeneration = NewVolumeGeneration();
    const auto next = vx::reslice::VolumeBrickMaxima(app, 1);
    EXPECT_NE(next, first);
    EXPECT_EQ(next->Largest(0, 15, 0, 15, 0, 3, SHRT_MAX), 700);
    EXPECT_EQ(first->Largest(0, 15, 0, 15, 0, 3, SHRT_MAX), 100);   // still whole for whoever holds it

    // The same number over fewer slices is another volume.
    app.nSlices = 2;
    const auto fewer = vx::reslice::VolumeBrickMaxima(app, 1);
    EXPECT_NE(fewer, next);
    EXPECT_EQ(vx::reslice::VolumeBrickMaxima(app, 1), fewer);
}

} // namespace
