#include "detection/nce/NCEContext.h"

#include <gtest/gtest.h>

#include <vector>

using LibImage::CPt3Df;

namespace {

// A constant volume of 100 and a context over it with a given path.
struct VoxelSetFixture {
    std::vector<std::vector<std::int16_t>> volume;
    std::vector<std::int16_t*> slices;
    std::vector<std::uint16_t> marked;
    CNCEParams params;
    CNCEContext context;

    VoxelSetFixture(int columns, int rows, int depth, float voxel, const std::vector<CPt3Df>& path)
    {
        volume.assign(depth, std::vector<std::int16_t>(static_cast<std::size_t>(columns) * rows, 100));
        for (auto& s : volume)
            slices.push_back(s.data());
        marked = {0, 0, 0, std::uint16_t(columns - 1), std::uint16_t(rows - 1), std::uint16_t(depth - 1)};
        params.m_ppSlices = slices.data();
        params.m_nColumns = columns;
        params.m_nRows = rows;
        params.m_nSlices = depth;
        params.m_fVoxelSize = voxel;
        params.m_pMarkedPath = &marked;
        EXPECT_TRUE(context.Setup(params));
        context.ComputeWorkingBox();
        for (const CPt3Df& p : path)
            context.m_path.Add(p);
    }
    std::int16_t& At(int x, int y, int z) { return volume[z][static_cast<std::size_t>(y) * params.m_nColumns + x]; }
};

} // namespace

TEST(CanalVoxelSet, GradeFollowsTheBrightSamplesAlongThePath)
{
    // A straight path of 61 samples (voxel size 1 mm: one sample per voxel) with some samples made brighter.
    struct Case {
        int bright;
        int above;
        int grade;
    };
    for (const Case& c : {Case{0, 0, 5}, Case{1, 200, 5}, Case{1, 700, 4}, Case{5, 800, 3}, Case{12, 1300, 2}}) {
        VoxelSetFixture f(70, 5, 5, 1.0f, {{2, 2, 2}, {62, 2, 2}});
        for (int i = 0; i < c.bright; ++i)
            f.At(5 + 4 * i, 2, 2) = static_cast<std::int16_t>(100 + c.above);
        EXPECT_EQ(f.context.GradeResult(), c.grade) << c.bright << " x +" << c.above;
    }
}

TEST(CanalVoxelSet, UniformTissueMarksTheSphereAroundThePathAndNothingBrighter)
{
    VoxelSetFixture f(20, 12, 12, 0.5f, {{3, 6, 6}, {15, 6, 6}});
    f.At(9, 7, 6) = 101; // inside the sphere, above the mean of a uniform path (sd 0)
    std::vector<std::uint16_t> out{1, 2, 3};
    ASSERT_TRUE(f.context.BuildCanalVoxels(out));
    bool sawBright = false;
    for (std::size_t i = 0; i < out.size(); i += 3) {
        sawBright = sawBright || (out[i] == 9 && out[i + 1] == 7 && out[i + 2] == 6);
        // Within 1.5 mm (3 voxels) of a path sample; samples lie 3 voxels apart along x from 3 to 15.
        const int dy = out[i + 1] - 6, dz = out[i + 2] - 6;
        EXPECT_LT(dy * dy + dz * dz, 9);
        EXPECT_GE(out[i], 0);
        EXPECT_LE(out[i], 17);
    }
    EXPECT_FALSE(sawBright);
    // Spheres of radius 3 voxels (1.5 mm) at the rounded samples along x, less the bright voxel.
    CPointPath samples;
    ASSERT_EQ(samples.ResampleCatmullRom(f.context.m_path, 3.0f), 1);
    ASSERT_EQ(samples.GetCount(), 5);
    std::size_t expected = 0;
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                bool inside = false;
                for (const CPt3Df& p : samples.Points()) {
                    const int c = static_cast<int>(p.x + 0.5f);
                    inside = inside || (x - c) * (x - c) + (y - 6) * (y - 6) + (z - 6) * (z - 6) < 9;
                }
                expected += inside ? 1 : 0;
            }
    EXPECT_EQ(out.size() / 3, expected - 1);
}

TEST(CanalVoxelSet, PathsOverTheVolumesEdgesAndTooShortPaths)
{
    // A smoothed path may run slightly outside the volume: every read stays inside it.
    VoxelSetFixture edge(10, 8, 6, 0.5f, {{-0.9f, -0.7f, -0.6f}, {9.4f, 7.45f, 5.49f}});
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(edge.context.BuildCanalVoxels(out));
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(edge.context.GradeResult(), 5);
    EXPECT_EQ(edge.context.ValueAt({-3.0f, 100.0f, 5.6f}), 100);

    // All points within 1.5 voxels: one resampled point, no voxel set.
    VoxelSetFixture shortPath(10, 8, 6, 0.5f, {{4, 4, 3}, {5, 4, 3}});
    std::vector<std::uint16_t> untouched{7, 7, 7};
    EXPECT_FALSE(shortPath.context.BuildCanalVoxels(untouched));
    EXPECT_EQ(shortPath.context.m_nStatus, NCE_NOT_FOUND);
    EXPECT_EQ(untouched, (std::vector<std::uint16_t>{7, 7, 7}));
}
