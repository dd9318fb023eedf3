#include "detection/nce/EdgeDetector3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <vector>

using LibImage::CVolStack;

namespace {

// A volume of n x n x depth samples from a function, the working box all of it unless changed.
struct EdgeVolume {
    int n, depth;
    std::vector<std::vector<std::int16_t>> data;
    std::vector<std::int16_t*> slices;
    NCEVolumeInfo info;
    CVolStack<std::uint8_t> mask;

    EdgeVolume(int size, int slicesCount, const std::function<int(int, int, int)>& value) : n(size), depth(slicesCount)
    {
        for (int z = 0; z < depth; ++z) {
            data.emplace_back(static_cast<std::size_t>(n) * n);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    data.back()[static_cast<std::size_t>(y) * n + x] = static_cast<std::int16_t>(value(x, y, z));
        }
        for (auto& s : data)
            slices.push_back(s.data());
        info.m_ppSlices = slices.data();
        info.m_nColumns = info.m_nRows = n;
        info.m_nSlices = depth;
        Box(0, 0, 0, n - 1, n - 1, depth - 1);
    }
    void Box(int x0, int y0, int z0, int x1, int y1, int z1)
    {
        info.m_nX0 = std::int16_t(x0), info.m_nY0 = std::int16_t(y0), info.m_nZ0 = std::int16_t(z0);
        info.m_nX1 = std::int16_t(x1), info.m_nY1 = std::int16_t(y1), info.m_nZ1 = std::int16_t(z1);
    }
    int Detect()
    {
        EXPECT_TRUE(mask.Allocate(info.m_nX1 - info.m_nX0 + 1, info.m_nY1 - info.m_nY0 + 1, info.m_nZ1 - info.m_nZ0 + 1));
        CVolStack<std::int16_t> view(slices.data(), n, n, depth);
        CEdgeDetector3D detector(info);
        return detector.Detect(view, mask);
    }
    int Edge(int x, int y, int z) { return *mask.At(x, y, z); }
    int Count()
    {
        int c = 0;
        for (int z = 0; z < mask.m_sz; ++z)
            for (int y = 0; y < mask.m_sy; ++y)
                for (int x = 0; x < mask.m_sx; ++x)
                    c += *mask.At(x, y, z);
        return c;
    }
};

} // namespace

TEST(EdgeMask, RecursiveGaussianHasUnitGainAndItsDerivativeGivesOneForAUnitStep)
{
    for (float scale : {0.5f, 1.0f, 2.0f}) {
        const DericheFilter smooth = DericheCoefficients(scale, 0);
        ASSERT_TRUE(smooth.valid);
        const float gain = (smooth.N0 + smooth.N1 + smooth.N2 + smooth.N3 + smooth.M1 + smooth.M2 + smooth.M3 + smooth.M4) /
                           (1.0f + smooth.D1 + smooth.D2 + smooth.D3 + smooth.D4);
        EXPECT_NEAR(1.0f, gain, 1e-5) << scale;

        const int n = 80;
        std::vector<float> line(n, 7.0f), work(2 * n);
        DericheLine(line.data(), n, smooth, work.data());
        EXPECT_NEAR(7.0f, line[n / 2], 1e-4) << scale;
        EXPECT_NEAR(7.0f, line[0], 1e-4) << scale; // the line continues with its end samples
        EXPECT_NEAR(7.0f, line[n - 1], 1e-4) << scale;
        std::vector<float> flat(n, 1400.0f);
        DericheLine(flat.data(), n, DericheCoefficients(scale, 1), work.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(0.0f, flat[i], 1e-3) << scale << " " << i; // no slope, not even at the ends

        std::vector<float> step(n);
        for (int i = 0; i < n; ++i)
            step[i] = i < n / 2 ? 0.0f : 1.0f;
        DericheLine(step.data(), n, DericheCoefficients(scale, 1), work.data());
        EXPECT_NEAR(1.0f, step[n / 2 - 1], 2e-3) << scale; // just before the step
        EXPECT_NEAR(0.0f, step[n / 4], 1e-3) << scale;
        EXPECT_GT(step[n / 2 - 1], step[n / 2 - 3]);
    }
    EXPECT_FALSE(DericheCoefficients(0.09f, 0).valid);
}

TEST(EdgeMask, APlanarStepGivesAPlaneOneVoxelThickAndAConstantBoxNone)
{
    // Near the step exactly one voxel per line is marked. (The recursive filter's side lobes, about 0.1 % of a step,
    // may add isolated maxima a few voxels away; the check stays within 3 voxels of the step.)
    EdgeVolume step(20, 12, [](int x, int, int) { return x < 10 ? 0 : 1000; });
    ASSERT_EQ(1, step.Detect());
    for (int z = 1; z < 11; ++z) {
        for (int y = 1; y < 19; ++y) {
            int count = 0;
            for (int x = 7; x <= 12; ++x)
                count += step.Edge(x, y, z);
            EXPECT_EQ(1, count) << y << "," << z;
            EXPECT_EQ(1, step.Edge(9, y, z) + step.Edge(10, y, z)) << y << "," << z;
        }
    }

    EdgeVolume constant(16, 10, [](int, int, int) { return 700; });
    ASSERT_EQ(1, constant.Detect());
    EXPECT_EQ(0, constant.Count());
}

TEST(EdgeMask, ASphereGivesAClosedShell)
{
    const int n = 24;
    const double c = 11.5, r = 6.0;
    EdgeVolume sphere(n, n, [&](int x, int y, int z) {
        return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= r * r ? 1200 : 100;
    });
    sphere.Box(2, 2, 2, n - 3, n - 3, n - 3);
    ASSERT_EQ(1, sphere.Detect());
    // Grow from the centre through voxels that are no edge (6-connected): the shell keeps it from the box's border.
    const int m = n - 4;
    std::vector<char> seen(static_cast<std::size_t>(m) * m * m, 0);
    std::vector<std::array<int, 3>> stack{{m / 2, m / 2, m / 2}};
    bool escaped = false;
    int reached = 0;
    while (!stack.empty()) {
        const auto [x, y, z] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || z < 0 || x >= m || y >= m || z >= m) {
            escaped = true;
            continue;
        }
        char& s = seen[(static_cast<std::size_t>(z) * m + y) * m + x];
        if (s || sphere.Edge(x, y, z))
            continue;
        s = 1;
        ++reached;
        for (const auto& d : {std::array{1, 0, 0}, std::array{-1, 0, 0}, std::array{0, 1, 0}, std::array{0, -1, 0},
                              std::array{0, 0, 1}, std::array{0, 0, -1}})
            stack.push_back({x + d[0], y + d[1], z + d[2]});
    }
    EXPECT_FALSE(escaped);
    EXPECT_GT(reached, 300); // the inside of a 6-voxel sphere, not a hole in a solid mask
}

TEST(EdgeMask, FewSlicesUseThePlaneRuleAndABoxAtTheFirstSliceWorks)
{
    // A step across the slices: seen by the volume rule, not by the slice-by-slice rule of a 4-slice box.
    auto zStep = [](int, int, int z) { return z < 6 ? 0 : 1000; };
    EdgeVolume deep(16, 12, zStep);
    deep.Box(0, 0, 2, 15, 15, 9);
    ASSERT_EQ(1, deep.Detect());
    EXPECT_GT(deep.Count(), 0);
    EdgeVolume shallow(16, 12, zStep);
    shallow.Box(0, 0, 4, 15, 15, 7);
    ASSERT_EQ(1, shallow.Detect());
    EXPECT_EQ(0, shallow.Count());
    // An x step in a 4-slice box is found in every slice.
    EdgeVolume planes(16, 12, [](int x, int, int) { return x < 8 ? 0 : 1000; });
    planes.Box(0, 0, 4, 15, 15, 7);
    ASSERT_EQ(1, planes.Detect());
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(1, planes.Edge(7, 8, z) + planes.Edge(8, 8, z)) << z;

    EdgeVolume first(16, 12, [](int x, int, int) { return x < 8 ? 0 : 1000; });
    first.Box(0, 0, 0, 15, 15, 7);
    ASSERT_EQ(1, first.Detect());
    for (int z = 0; z < 8; ++z)
        EXPECT_EQ(1, first.Edge(7, 8, z) + first.Edge(8, 8, z)) << z;

    std::int32_t cancel = 1;
    first.info.m_pnCancel = &cancel;
    EXPECT_EQ(0, first.Detect());
    first.info.m_pnCancel = nullptr;
    CVolStack<std::uint8_t> wrong;
    ASSERT_TRUE(wrong.Allocate(16, 16, 3));
    CVolStack<std::int16_t> view(first.slices.data(), 16, 16, 12);
    EXPECT_EQ(0, CEdgeDetector3D(first.info).Detect(view, wrong));
}
