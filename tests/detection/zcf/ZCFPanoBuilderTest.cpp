// The panorama across the result surface: fixed-point samples, the slab's sample count, the two modes and the volume
// rotation.
#include "detection/zcf/ZCFPanoBuilder.h"
#include "detection/zcf/ZCFPointList.h"
#include "tests/detection/zcf/ZCFFixture.h"
#include "volume/TrilinearKernel.h"
#include "volume/VolumeRotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using zcftest::MicroVolume;

// A volume of `value(x, y, slice)` over columns x rows x slices voxels (slice thickness 1).
template <class F>
std::unique_ptr<MicroVolume> VolumeOf(int columns, int rows, int slices, double voxelMm, F value)
{
    auto vol = std::make_unique<MicroVolume>(columns, rows, slices, voxelMm, 1.0);
    for (int z = 0; z < slices; ++z)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                vol->At(x, y, z + 1) = static_cast<std::int16_t>(value(x, y, z));
    return vol;
}

// One list per entry of `rows`, each with the same points shifted to that z.
struct Surface {
    void Set(CZCFJob& job, const std::vector<ZCFPoint>& points, const std::vector<float>& zs)
    {
        lists.Allocate(static_cast<int>(points.size()), static_cast<int>(zs.size()));
        for (std::size_t r = 0; r < zs.size(); ++r)
            for (ZCFPoint p : points) {
                p.z = zs[r];
                lists.m_pLists[r].Append(p);
            }
        job.m_pPointLists = &lists;
    }
    CZCFPointListArray lists;
};

std::vector<std::int16_t> Image(const CZCFJob& job)
{
    return {job.m_psPanorama, job.m_psPanorama + static_cast<std::size_t>(job.m_nPanoWidth) * job.m_nPanoHeight};
}

} // namespace

TEST(ZCFPanoBuilder, SamplesMatchTheFixedPointGoldens)
{
    // Slice 0 and 1 around (1..2, 1..2); the differences are negative in places, where the arithmetic shift rounds
    // towards minus infinity (a truncating division would give 63 and 134).
    auto vol = VolumeOf(4, 4, 3, 1.0, [](int, int, int) { return 0; });
    vol->job.m_sFillValue = -999;
    vol->At(1, 1, 1) = 100;
    vol->At(2, 1, 1) = -51;
    vol->At(1, 2, 1) = 10;
    vol->At(2, 2, 1) = 20;
    vol->At(1, 1, 2) = 0;
    vol->At(2, 1, 2) = 3;
    vol->At(1, 2, 2) = -7;
    vol->At(2, 2, 2) = 1000;
    CZCFPanoBuilder builder(&vol->job);
    // a = 100 + (256 x -151 >> 10) = 100 - 38.
    EXPECT_EQ(builder.SampleTrilinear(1.25, 1.0, 0.0), 62);
    // Slice 0: a = 100 + floor(-75.5) = 24, b = 10 + 5 = 15, m0 = 24 + floor(-4.5) = 19; slice 1: a = 1,
    // b = -7 + 503 = 496, m1 = 1 + 247 = 248; result 19 + floor(114.5) = 133.
    EXPECT_EQ(builder.SampleTrilinear(1.5, 1.5, 0.5), 133);
    EXPECT_EQ(builder.SampleTrilinear(1.0, 1.0, 1.0), 0);

    // Outside columns and rows 1 .. size - 2 and slices 0 .. slices - 2: the fill value, whatever the number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][3] = {{0.999, 1, 0}, {1, 0.5, 0},    {3.0, 1, 0},   {1, 3.0, 0},     {1, 1, 2.0},
                               {1, 1, -0.5},  {1, 1, -1.0},   {nan, 1, 0},   {1, nan, 0},     {1, 1, nan},
                               {1e300, 1, 0}, {-1e300, 1, 0}, {1, 1, 1e300}, {2.9999, 2.5, 1.99}};
    for (const auto& c : cases) {
        const bool inside = c[0] == 2.9999;
        if (inside)
            EXPECT_NE(builder.SampleTrilinear(c[0], c[1], c[2]), -999);
        else
            EXPECT_EQ(builder.SampleTrilinear(c[0], c[1], c[2]), -999) << c[0] << ", " << c[1] << ", " << c[2];
    }

    // Anywhere inside, the reslice engine's kernel at the same 1/1024 position.
    auto noisy = VolumeOf(12, 10, 6, 1.0, [](int x, int y, int z) { return ((x * 7919 + y * 104729 + z * 1299709) % 4001) - 2000; });
    CZCFPanoBuilder b2(&noisy->job);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(1.0, 10.999), uy(1.0, 8.999), uz(0.0, 4.999);
    for (int i = 0; i < 2000; ++i) {
        const double x = ux(rng), y = uy(rng), z = uz(rng);
        const int expected = vx::reslice::Trilinear(noisy->job.m_ppSlices, 12, static_cast<int>(x * 1024),
                                                    static_cast<int>(y * 1024), static_cast<int>(z * 1024));
        ASSERT_EQ(b2.SampleTrilinear(x, y, z), expected) << x << ", " << y << ", " << z;
    }
}

TEST(ZCFPanoBuilder, SlabSamplesOnePixelApartAcrossTheNormal)
{
    // A ramp of 16 per column; one point at column x0 (row 5, slice 1) with the normal along +x. At the half-pixel
    // positions the ramp reads 16 floor(x) + 8.
    auto vol = VolumeOf(64, 10, 4, 0.5, [](int x, int, int) { return 16 * x; });
    vol->job.m_sFillValue = -1000;
    struct Case {
        double voxelMm;
        double slabMm;
        int max;    // mode 0
        int mean;   // mode 1
    };
    // 14 mm over 0.5 mm: a = 27, 28 samples from x0 - 13.5 to x0 + 13.5; over 0.25 mm: a = 55, 56 samples from
    // x0 - 27.5 to x0 + 27.5. A slab of 1.5 voxels: a = 0.5, one sample at x0 - 0.25.
    const int x0 = 30;
    const Case cases[] = {{0.5, 14.0, 16 * (x0 + 13) + 8, 16 * x0},
                          {0.25, 14.0, 16 * (x0 + 27) + 8, 16 * x0},
                          {0.5, 0.75, 16 * (x0 - 1) + 12, 16 * (x0 - 1) + 12}};
    for (const Case& c : cases) {
        Surface s;
        s.Set(vol->job, {{static_cast<float>(x0), 5, 0, 1, 0}}, {1});
        vol->job.m_dVoxelSizeX = c.voxelMm;
        vol->job.m_dSlabThickness = c.slabMm;
        CZCFPanoBuilder builder(&vol->job);
        vol->job.m_nPanoMode = 0;
        ASSERT_TRUE(builder.BuildPanorama());
        ASSERT_EQ(vol->job.m_nPanoWidth, 2);
        ASSERT_EQ(vol->job.m_nPanoHeight, 1);
        EXPECT_EQ(vol->job.m_psPanorama[0], c.max) << c.voxelMm << " " << c.slabMm;
        EXPECT_EQ(vol->job.m_psPanorama[1], -1000);
        vol->job.m_nPanoMode = 1;
        ASSERT_TRUE(builder.BuildPanorama());
        EXPECT_EQ(vol->job.m_psPanorama[0], c.mean) << c.voxelMm << " " << c.slabMm;
        delete[] vol->job.m_psPanorama;
        vol->job.m_psPanorama = nullptr;
    }
    // Thinner than a voxel: no sample. Mode 0 keeps the fill value, mode 1 the pixel's earlier value.
    Surface s;
    s.Set(vol->job, {{static_cast<float>(x0), 5, 0, 1, 0}}, {1});
    vol->job.m_dVoxelSizeX = 0.5;
    vol->job.m_dSlabThickness = 0.25;
    CZCFPanoBuilder builder(&vol->job);
    vol->job.m_nPanoMode = 0;
    ASSERT_TRUE(builder.BuildPanorama());
    EXPECT_EQ(vol->job.m_psPanorama[0], -1000);
    vol->job.m_psPanorama[0] = 1234;
    vol->job.m_nPanoMode = 1;
    ASSERT_TRUE(builder.BuildPanorama());
    EXPECT_EQ(vol->job.m_psPanorama[0], 1234);
    delete[] vol->job.m_psPanorama;
    vol->job.m_psPanorama = nullptr;

    // Nothing to build: no lists, no list, no volume.
    vol->job.m_pPointLists = nullptr;
    EXPECT_FALSE(builder.BuildPanorama());
    CZCFPointListArray none;
    none.Allocate(4, 0);
    vol->job.m_pPointLists = &none;
    EXPECT_FALSE(builder.BuildPanorama());
    EXPECT_EQ(vol->job.m_psPanorama, nullptr);
}

TEST(ZCFPanoBuilder, ModesAndLinesLeavingTheVolume)
{
    // Textured values from -1000 up; points on a circle around the middle whose outward normals run out of the
    // volume for the outer ones.
    auto vol = VolumeOf(48, 48, 8, 1.0, [](int x, int y, int z) { return -1000 + (x * 37 + y * 91 + z * 53) % 2500; });
    vol->job.m_sFillValue = -1000;
    vol->job.m_dSlabThickness = 9.0;
    std::vector<ZCFPoint> points;
    for (int i = 0; i < 40; ++i) {
        const double t = i * std::numbers::pi / 20;
        const double r = 10.0 + i * 0.4;   // the last points' lines reach beyond the edge
        points.push_back({static_cast<float>(24 + r * std::cos(t)), static_cast<float>(24 + r * std::sin(t)), 0,
                          static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t))});
    }
    Surface s;
    s.Set(vol->job, points, {1.0f, 2.5f, 5.0f, 6.75f});
    CZCFPanoBuilder builder(&vol->job);
    vol->job.m_nPanoMode = 1;
    ASSERT_TRUE(builder.BuildPanorama());
    ASSERT_EQ(vol->job.m_nPanoWidth, 41);
    ASSERT_EQ(vol->job.m_nPanoHeight, 4);
    const auto mean = Image(vol->job);
    vol->job.m_nPanoMode = 0;
    ASSERT_TRUE(builder.BuildPanorama());
    const auto max = Image(vol->job);
    // The last point's line leaves the volume (it reaches x = 53): its samples outside count as the fill value.
    ASSERT_GT(points[39].x + 4.0f * points[39].nx, 47.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 41; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * 41 + c;
            EXPECT_LE(mean[i], max[i]) << r << ", " << c;
            EXPECT_GE(max[i], -1000);
        }
        // The last column is never sampled.
        EXPECT_EQ(mean[r * 41 + 40], -1000);
        EXPECT_EQ(max[r * 41 + 40], -1000);
    }
    // Back to mode 1: the first image again (no maximum left behind).
    vol->job.m_nPanoMode = 1;
    ASSERT_TRUE(builder.BuildPanorama());
    EXPECT_EQ(Image(vol->job), mean);
    delete[] vol->job.m_psPanorama;
}

TEST(ZCFPanoBuilder, RotationTurnsTheSampleLines)
{
    // 20 degrees about the slice axis around (32, 32, 3); one list of points along row 50 (columns 8 .. 56) at slice
    // 3, normal along +y, a 14-voxel slab: each line runs from row 43.5 to 56.5. A bead of 3000 (radius 1.5 voxels)
    // sits where the rotation takes (40, 55, 3), on the line of column 40 once turned.
    CVolumeRotation rotation;
    rotation.SetCentre(32, 32, 3);
    ASSERT_TRUE(rotation.RotateAboutAxis(0, 20.0 * std::numbers::pi / 180.0));
    ASSERT_EQ(rotation.IsRotated(), 1);
    double bead[3] = {40, 55, 3};
    rotation.RotatePoint(&bead[0], &bead[1], &bead[2]);
    ASSERT_GT(std::fabs(bead[0] - 40), 5.0);
    auto vol = VolumeOf(64, 64, 8, 1.0, [&](int x, int y, int z) {
        return std::hypot(x - bead[0], y - bead[1], z - bead[2]) <= 1.5 ? 3000 : 0;
    });
    vol->job.m_sFillValue = -1000;
    vol->job.m_dSlabThickness = 14.0;
    vol->job.m_nPanoMode = 0;
    std::vector<ZCFPoint> points;
    for (int x = 8; x <= 56; ++x)
        points.push_back({static_cast<float>(x), 50, 0, 0, 1});
    Surface s;
    s.Set(vol->job, points, {3.0f});

    CZCFPanoBuilder builder(&vol->job);
    ASSERT_TRUE(builder.BuildPanorama());
    const auto plain = Image(vol->job);

    // The identity is never applied, not even with a centre at which applying it would lose every digit.
    CVolumeRotation identity;
    identity.m_dCentre[0] = identity.m_dCentre[1] = identity.m_dCentre[2] = 1e20;
    vol->job.m_pRotation = &identity;
    ASSERT_TRUE(builder.BuildPanorama());
    EXPECT_EQ(Image(vol->job), plain);

    // Turned: the bead shows in the column whose turned line passes nearest to it, by RotatePoint and RotateVector.
    int expected = -1;
    double nearest = 1e9;
    for (std::size_t c = 0; c < points.size(); ++c) {
        double p[3] = {points[c].x, 50 - 6.5, 3};
        double d[3] = {0, 1, 0};
        rotation.RotatePoint(&p[0], &p[1], &p[2]);
        rotation.RotateVector(&d[0], &d[1], &d[2]);
        // Distance from the bead to the segment p .. p + 13 d.
        const double t = std::clamp((bead[0] - p[0]) * d[0] + (bead[1] - p[1]) * d[1] + (bead[2] - p[2]) * d[2], 0.0, 13.0);
        const double dist = std::hypot(p[0] + t * d[0] - bead[0], p[1] + t * d[1] - bead[1], p[2] + t * d[2] - bead[2]);
        if (dist < nearest) {
            nearest = dist;
            expected = static_cast<int>(c);
        }
    }
    ASSERT_EQ(expected, 40 - 8);
    vol->job.m_pRotation = &rotation;
    ASSERT_TRUE(builder.BuildPanorama());
    int found = 0;
    for (int c = 1; c < vol->job.m_nPanoWidth; ++c)
        if (vol->job.m_psPanorama[c] > vol->job.m_psPanorama[found])
            found = c;
    EXPECT_NEAR(found, expected, 1);
    EXPECT_GE(vol->job.m_psPanorama[found], 2000);
    // Unturned, that column does not show the bead.
    EXPECT_LT(plain[expected], 1000);
    delete[] vol->job.m_psPanorama;
}
