// The Ceph screen's pictures and airway tagging below the windows: the full lateral's weights, the halves against a
// brute-force maximum, rays over every column, the mid slab's width, the frontal copy, the skull phantom's landmarks
// in the panes, the airway grown on it against its truth, the profile's geometry and the status file.
#include "screens/ceph/model/AirwayTagging.h"
#include "screens/ceph/model/CephStatusFile.h"
#include "screens/ceph/model/CephViews.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

using namespace vx::ceph;
namespace sg = vx::studygen;

namespace {

struct Volume {
    int columns = 0, rows = 0, slices = 0;
    std::vector<short> samples;
    std::vector<short*> pointers;
    Volume(int c, int r, int s, short value) : columns(c), rows(r), slices(s), samples(std::size_t(c) * r * s, value)
    {
        for (int z = 0; z < s; ++z)
            pointers.push_back(samples.data() + std::size_t(z) * c * r);
    }
    short& At(int x, int y, int z) { return samples[(std::size_t(z) * rows + y) * columns + x]; }
};

LateralInputs Inputs(short* const* slices, int columns, int rows, int sliceCount, double voxel, int threads = 1)
{
    LateralInputs in;
    in.slices = slices;
    in.columns = columns;
    in.rows = rows;
    in.sliceCount = sliceCount;
    in.voxelSize = voxel;
    in.width = rows;
    in.height = sliceCount;
    in.threads = threads;
    return in;
}

short Pixel(const CephImage& image, int column, int row)
{
    return image.samples.at(std::size_t(row) * image.width + column);
}

std::uint64_t Hash(const std::vector<std::int16_t>& samples)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::int16_t s : samples)
        h = (h ^ std::uint16_t(s)) * 1099511628211ULL;
    return h;
}

AirwayVolume AirwayOf(sg::PhantomVolume& v, std::vector<std::int16_t*>& pointers)
{
    pointers = v.SlicePointers();
    return {pointers.data(), v.columns, v.rows, v.slices, v.voxelSizeMm, v.voxelSizeMm, v.sliceSpacingMm};
}

} // namespace

TEST(CephViews, WeightTableAndSlabWidths)
{
    const std::vector<double> w = FullLateralWeights(400);
    ASSERT_EQ(w.size(), 401u);
    EXPECT_NEAR(w[400], 0.24, 1e-12);   // image column 0
    EXPECT_NEAR(w[200], 0.513, 1e-12);  // image column 200
    EXPECT_EQ(FullLateralWeights(7)[7], 0.0) << "an odd width has no chord at j = W";
    EXPECT_EQ(MidSlabHalfWidth(20.0, 0.4), 50);
    EXPECT_EQ(MidSlabHalfWidth(0.01, 0.4), 1);
    EXPECT_EQ(MidSlabColumn(0, 81), 40);
    EXPECT_EQ(MidSlabColumn(37, 81), 37);
}

TEST(CephViews, HalvesAreBruteForceMaximaAndMirrorEachOther)
{
    // A box phantom mirror-symmetric about column C / 2, with a ramp inside so that every ray has its own maximum.
    Volume v(32, 24, 10, -1000);
    for (int z = 0; z < v.slices; ++z)
        for (int y = 0; y < v.rows; ++y)
            for (int x = 4; x <= 16; ++x) {
                const short s = short(100 + 13 * ((x * 7 + y * 3 + z * 5) % 17));
                v.At(x, y, z) = s;
                v.At(32 - x, y, z) = s;
            }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const LateralInputs in = Inputs(v.pointers.data(), v.columns, v.rows, v.slices, 0.5, threads);
        CephImage right, left;
        ASSERT_EQ(ComputeRightHalf(in, -1000, right), CephViewStatus::Ok);
        ASSERT_EQ(ComputeLeftHalf(in, -1000, left), CephViewStatus::Ok);
        ASSERT_EQ(right.width, 24);
        ASSERT_EQ(right.height, 10);
        for (int z = 0; z < v.slices; ++z)
            for (int c = 0; c < right.width; ++c) {
                EXPECT_EQ(Pixel(left, c, z), Pixel(right, right.width - 1 - c, z)) << c << "," << z;
                // Ray j = W - c at row y = j; the engine samples rows 1 ... R - 2 and slices 0 ... S - 2.
                const int j = right.width - c;
                short expected = -1000;
                if (j >= 1 && j <= v.rows - 2 && z <= v.slices - 2)
                    for (int x = 0; x <= v.columns / 2; ++x)
                        expected = std::max(expected, v.At(x, j, z));
                EXPECT_EQ(Pixel(right, c, z), expected) << c << "," << z;
            }
    }
}

// The unturned maximum panes take the voxels themselves: pixel for pixel what the engine's walk gives each ray.
TEST(CephViews, MaximumPanesAgreeWithTheEnginesRays)
{
    Volume v(21, 14, 9, -1000);
    unsigned seed = 7;
    for (short& s : v.samples) {
        seed = seed * 1103515245u + 12345u;
        s = short(int((seed >> 16) % 4000) - 1200);
    }
    const LateralInputs in = Inputs(v.pointers.data(), v.columns, v.rows, v.slices, 0.4, 2);
    CephImage right, left, slab;
    ASSERT_EQ(ComputeRightHalf(in, -1000, right), CephViewStatus::Ok);
    ASSERT_EQ(ComputeLeftHalf(in, -1000, left), CephViewStatus::Ok);
    ASSERT_EQ(ComputeMidSlab(in, 9, 1.25, -1000, slab), CephViewStatus::Ok);   // a = 3
    CWorkerThreadRotateVolume engine;
    engine.m_App.ppSlices = v.pointers.data();
    engine.m_App.nColumns = v.columns;
    engine.m_App.nRows = v.rows;
    engine.m_App.nSlices = v.slices;
    engine.m_App.dVoxelSize = 0.4;
    engine.m_nViewKind = VS_RL;
    engine.m_nOutSizeX = v.rows;
    engine.m_nOutSizeY = v.slices;
    engine.SetupFromRotation();
    const double direction[3] = {1.0, 0.0, 0.0};
    auto ray = [&](double x0, double x1, int j, int z) {
        return engine.ProjectRay(RaySegment{{x0, double(j), double(z)}, {x1, double(j), double(z)}}, direction);
    };
    for (int z = 0; z < v.slices; ++z) {
        for (int j = 1; j <= v.rows; ++j) {
            EXPECT_EQ(Pixel(right, v.rows - j, z), ray(0, 10, j, z)) << j << "," << z;
            EXPECT_EQ(Pixel(left, j - 1, z), ray(10, 21, j, z)) << j << "," << z;
        }
        if (z < slab.height) {
            for (int j = 1; j <= slab.width; ++j)
                EXPECT_EQ(Pixel(slab, slab.width - j, z), ray(6, 12, j, z)) << j << "," << z;
        }
    }
}

TEST(CephViews, RaysCoverEveryColumnWhateverTheRowCount)
{
    // 80 columns, 64 rows: markers beyond column 64 and between the row count's half and the column count's half.
    Volume v(80, 64, 8, -1000);
    v.At(70, 10, 3) = 3000;   // left half, beyond the row count
    v.At(36, 20, 3) = 2500;   // right half (columns 0 ... 40)
    const LateralInputs in = Inputs(v.pointers.data(), v.columns, v.rows, v.slices, 0.5);
    CephImage right, left, full;
    ASSERT_EQ(ComputeRightHalf(in, -1000, right), CephViewStatus::Ok);
    ASSERT_EQ(ComputeLeftHalf(in, -1000, left), CephViewStatus::Ok);
    ASSERT_EQ(ComputeFullLateral(in, -1000, full), CephViewStatus::Ok);
    EXPECT_EQ(right.width, 64);
    EXPECT_EQ(Pixel(left, 10 - 1, 3), 3000);
    EXPECT_EQ(Pixel(right, 64 - 20, 3), 2500);
    EXPECT_EQ(Pixel(left, 20 - 1, 3), -1000);
    // The full lateral: the engine's weighted mean over all 80 columns, weighted by the ray's table entry; the fill
    // where nothing counts.
    const std::vector<double> w = FullLateralWeights(64);
    CWorkerThreadRotateVolume engine;
    engine.m_App.ppSlices = v.pointers.data();
    engine.m_App.nColumns = 80;
    engine.m_App.nRows = 64;
    engine.m_App.nSlices = 8;
    engine.m_App.dVoxelSize = 0.5;
    engine.m_nViewKind = VS_RL;
    engine.m_nOutSizeX = 64;
    engine.m_nOutSizeY = 8;
    engine.m_bAverage = 1;
    engine.SetupFromRotation();
    engine.m_bWeighted = true;
    const double direction[3] = {1.0, 0.0, 0.0};
    for (int j : {10, 20}) {
        const short p = engine.ProjectRay(RaySegment{{0.0, double(j), 3.0}, {80.0, double(j), 3.0}}, direction);
        ASSERT_GT(p, -499) << j;
        EXPECT_EQ(Pixel(full, 64 - j, 3), short(-1000 + std::trunc((p - (-1000)) * w[std::size_t(j)]))) << j;
    }
    EXPECT_EQ(Pixel(full, 64 - 30, 3), -1000);

    // The mid slab: W rounded up, H rounded down to multiples of 4; a 3-voxel slab around the middle column.
    Volume odd(80, 62, 10, -1000);
    odd.At(41, 5, 2) = 1500;
    odd.At(44, 6, 2) = 1600;
    CephImage slab;
    const LateralInputs oddIn = Inputs(odd.pointers.data(), odd.columns, odd.rows, odd.slices, 0.4);
    ASSERT_EQ(ComputeMidSlab(oddIn, MidSlabColumn(0, 80), 0.01, -1000, slab), CephViewStatus::Ok);
    EXPECT_EQ(slab.width, 64);
    EXPECT_EQ(slab.height, 8);
    EXPECT_EQ(Pixel(slab, 64 - 5, 2), 1500);
    EXPECT_EQ(Pixel(slab, 64 - 6, 2), -1000);
    ASSERT_EQ(ComputeMidSlab(oddIn, 40, 20.0, -1000, slab), CephViewStatus::Ok);
    EXPECT_EQ(Pixel(slab, 64 - 6, 2), 1600);
}

TEST(CephViews, FrontalCopyIsTakenOnlyAtItsSize)
{
    const std::vector<short> ap(12 * 8, 77);
    CephImage out;
    EXPECT_EQ(CopyFrontal(ap.data(), std::int64_t(ap.size()), 12, 8, out), CephViewStatus::Ok);
    EXPECT_EQ(out.samples, ap);
    for (auto [samples, w, h] : {std::tuple{std::int64_t(ap.size()), 12, 9}, {std::int64_t(0), 12, 8},
                                 {std::int64_t(ap.size()), 0, 8}}) {
        CephImage none;
        EXPECT_EQ(CopyFrontal(samples ? ap.data() : nullptr, samples, w, h, none), CephViewStatus::NoVolume);
        EXPECT_TRUE(none.samples.empty());
    }
}

TEST(CephViews, SkullLandmarksShowInThePanes)
{
    sg::PhantomSpec spec{.columns = 100, .rows = 100, .slices = 144, .voxelSizeMm = 1.6, .sliceSpacingMm = 1.6};
    spec.anatomy = sg::JawAnatomy::Skull;
    sg::PhantomVolume v = sg::GeneratePhantom(spec);
    std::vector<std::int16_t*> pointers = v.SlicePointers();
    const LateralInputs in = Inputs(pointers.data(), v.columns, v.rows, v.slices, v.voxelSizeMm, 4);
    CephImage full, right, left, slab;
    ASSERT_EQ(ComputeFullLateral(in, -1000, full), CephViewStatus::Ok);
    ASSERT_EQ(ComputeRightHalf(in, -1000, right), CephViewStatus::Ok);
    ASSERT_EQ(ComputeLeftHalf(in, -1000, left), CephViewStatus::Ok);
    ASSERT_EQ(ComputeMidSlab(in, MidSlabColumn(0, v.columns), 20.0, -1000, slab), CephViewStatus::Ok);
    const int W = in.width;
    const double mm = 1.0 / v.voxelSizeMm;
    auto landmark = [&](const char* name) {
        const sg::Landmark* l = v.truth.FindLandmark(name);
        EXPECT_NE(l, nullptr) << name;
        return l ? std::pair{int(std::lround(l->at.y)), int(std::lround(l->at.z))} : std::pair{0, 0};
    };
    // The ear canals' dense roof, 2 mm above each porion: the right one in pane 1 (mirrored) only, the left one in
    // pane 2 (not mirrored) only.
    constexpr short kPetrous = 2000;
    const auto [ry, rz] = landmark("porion-right");
    const int roof = rz - int(2.0 * mm);
    EXPECT_GT(Pixel(right, W - ry, roof), kPetrous);
    EXPECT_LT(Pixel(left, W - ry, roof), kPetrous);
    const auto [ly, lz] = landmark("porion-left");
    EXPECT_GT(Pixel(left, ly - 1, lz - int(2.0 * mm)), kPetrous);
    EXPECT_LT(Pixel(right, ly - 1, lz - int(2.0 * mm)), kPetrous);
    // Pane 4: the sella's pit dark inside the bright sphenoid, the nasion bright with air in front of it.
    const auto [sy, sz] = landmark("sella");
    EXPECT_LT(Pixel(slab, slab.width - sy, sz), 300);
    EXPECT_GT(Pixel(slab, slab.width - sy, sz + int(7.0 * mm)), 800);
    const auto [ny, nz] = landmark("nasion");
    EXPECT_GT(Pixel(slab, slab.width - ny, nz), 800);
    EXPECT_LT(Pixel(slab, slab.width - ny + int(9.0 * mm), nz), -500);
    // Pane 0: the chin above the menton, the fill (nothing counted) below it.
    const auto [my, mz] = landmark("menton");
    EXPECT_GT(Pixel(full, W - my, mz - int(2.0 * mm)), -700);
    EXPECT_EQ(Pixel(full, W - my, mz + int(4.0 * mm)), -1000);
}

TEST(AirwayTagging, GrowsTheSkullsAirwayAgainstItsTruthAndRestoresTheVolume)
{
    // The lower 90 mm of the skull: neck and jaws.
    sg::PhantomSpec spec{.columns = 128, .rows = 128, .slices = 72, .voxelSizeMm = 1.25, .sliceSpacingMm = 1.25};
    spec.anatomy = sg::JawAnatomy::Skull;
    sg::PhantomVolume v = sg::GeneratePhantom(spec);
    std::vector<std::int16_t*> pointers;
    const AirwayVolume volume = AirwayOf(v, pointers);
    const std::uint64_t before = Hash(v.samples);

    const LateralInputs in = Inputs(pointers.data(), v.columns, v.rows, v.slices, v.voxelSizeMm);
    const int mid = MidSlabColumn(0, v.columns);
    CephImage slab;
    ASSERT_EQ(ComputeMidSlab(in, mid, 0.01, -1000, slab), CephViewStatus::Ok);
    Voxel3 seed{-1, -1, -1};
    ASSERT_TRUE(FindAirwaySeed(slab.samples.data(), slab.width, slab.height, mid, volume, seed));
    std::map<int, const sg::AirwayLevel*> truth;
    for (const sg::AirwayLevel& level : v.truth.airway)
        truth[level.slice] = &level;
    ASSERT_TRUE(truth.count(seed[2]));
    {
        const sg::AirwayLevel& at = *truth[seed[2]];
        const double u = (seed[0] - at.centre.x) / at.radiusX, w = (seed[1] - at.centre.y) / at.radiusY;
        EXPECT_LE(u * u + w * w, 1.05) << "the seed lies in the airway";
    }

    std::vector<CAirwayVoxel> voxels;
    ASSERT_TRUE(GrowAirway(volume, seed, voxels));
    const int zLimit = AirwayLimitSlice(volume);
    std::map<int, std::set<std::pair<int, int>>> perSlice;
    for (const CAirwayVoxel& r : voxels) {
        EXPECT_EQ(v.At(r.x, r.y, r.z), kAirwayMark);
        perSlice[r.z].insert({r.x, r.y});
    }
    EXPECT_EQ(perSlice.rbegin()->first, seed[2]) << "never below the seed's slice";
    EXPECT_GE(perSlice.begin()->first, zLimit - 2) << "never above the limit";
    for (int z = zLimit; z <= seed[2]; ++z) {
        const double area = 3.14159265358979 * truth.at(z)->radiusX * truth.at(z)->radiusY;
        EXPECT_NEAR(double(perSlice[z].size()), area, 0.1 * area) << "slice " << z;
    }
    const std::vector<double> profile = BuildAirwayProfile(voxels, volume);
    ASSERT_GE(profile.size(), 3u);
    EXPECT_EQ(profile[1], seed[2]);
    EXPECT_NEAR(profile[2 + seed[2] - int(profile[0])],
                double(perSlice[seed[2]].size() + 1) * std::pow(v.voxelSizeMm, 3), 1e-9)
        << "the seed is recorded twice";

    const AirwayBox box = FinishAirwayTagging(volume, voxels);
    EXPECT_EQ(Hash(v.samples), before);
    ASSERT_TRUE(AirwayBoxUsable(box));
    // The box lies within the truth's sections over its slices (one voxel of rounding allowed).
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (int z = box[2]; z <= box[5]; ++z) {
        const sg::AirwayLevel& at = *truth.at(z);
        lo[0] = std::min(lo[0], at.centre.x - at.radiusX);
        hi[0] = std::max(hi[0], at.centre.x + at.radiusX);
        lo[1] = std::min(lo[1], at.centre.y - at.radiusY);
        hi[1] = std::max(hi[1], at.centre.y + at.radiusY);
    }
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_GE(box[axis], lo[axis] - 1.0);
        EXPECT_LE(box[axis + 3], hi[axis] + 1.0);
    }
    EXPECT_GE(box[2], zLimit - 2);
    EXPECT_EQ(box[5], seed[2]);
    const AirwayBox fitted = FitVRBox(true, box, v.columns, v.rows, v.slices);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ((fitted[axis + 3] - fitted[axis] + 1) % 4, 0);
        EXPECT_LE(fitted[axis + 3], box[axis + 3]);
        EXPECT_GT(fitted[axis + 3], box[axis + 3] - 4);
    }
    EXPECT_EQ(FitVRBox(false, box, v.columns, v.rows, v.slices), (AirwayBox{0, 0, 0, -1, -1, -1}));

    // Tagged again and untagged: every sample back, the seed's included.
    ASSERT_TRUE(GrowAirway(volume, seed, voxels));
    EXPECT_NE(Hash(v.samples), before);
    UntagAirways(volume, voxels);
    EXPECT_TRUE(voxels.empty());
    EXPECT_EQ(Hash(v.samples), before);
}

TEST(AirwayTagging, EdgesOfTheVolumeAndSeedsOutsideIt)
{
    Volume v(12, 10, 8, -1000);
    const AirwayVolume volume{v.pointers.data(), 12, 10, 8, 10.0, 10.0, 10.0};
    std::vector<CAirwayVoxel> voxels;
    // Outside: nothing recorded, nothing marked.
    for (Voxel3 seed : {Voxel3{-1, -1, -1}, Voxel3{12, 0, 0}, Voxel3{0, 10, 0}, Voxel3{0, 0, 8}}) {
        EXPECT_FALSE(GrowAirway(volume, seed, voxels));
        EXPECT_TRUE(voxels.empty());
    }
    // A seed in the outermost column, the outermost row or slices 0 and 1 grows nothing: one record, one slice.
    for (Voxel3 seed : {Voxel3{0, 4, 5}, Voxel3{5, 9, 5}, Voxel3{5, 4, 0}, Voxel3{5, 4, 1}}) {
        ASSERT_TRUE(GrowAirway(volume, seed, voxels));
        EXPECT_EQ(voxels.size(), 1u);
        EXPECT_EQ(BuildAirwayProfile(voxels, volume).size(), 3u);
        UntagAirways(volume, voxels);
    }
    // A box narrower than 4 voxels is not for the 3D view.
    EXPECT_FALSE(AirwayBoxUsable({0, 0, 0, 2, 9, 9}));
    EXPECT_TRUE(AirwayBoxUsable({0, 0, 0, 3, 3, 3}));
}

TEST(AirwayTagging, SeedSearchKeepsToTheImage)
{
    // Column spacing 2 mm with 10 slices: the search band would start at row 9 of an image 8 rows high.
    const int width = 8, height = 8;
    std::vector<short> slab(std::size_t(width) * height, -1000);
    for (int z = 0; z < height; ++z) {
        slab[std::size_t(z) * width + 1] = 40;   // tissue in column 1
    }
    const AirwayVolume volume{nullptr, 8, 8, 10, 2.0, 2.0, 2.0};
    Voxel3 seed{-1, -1, -1};
    // ASan catches a read beyond the image; the air of column 2 gives the seed from the image's last row.
    ASSERT_TRUE(FindAirwaySeed(slab.data(), width, height, 4, volume, seed));
    EXPECT_EQ(seed, (Voxel3{4, width - 2, height - 1}));
    // Short volumes: the band's end below row 0 is kept at row 0.
    const AirwayVolume shortVolume{nullptr, 8, 8, 4, 0.5, 20.0, 0.5};
    std::vector<short> tiny(std::size_t(width) * 4, -1000);
    EXPECT_FALSE(FindAirwaySeed(tiny.data(), width, 4, 4, shortVolume, seed));
}

TEST(AirwayTagging, ProfileLayout)
{
    ProfileFrame frame{10, 20, 210, 420, 2.0, 100, 60, 0.3};
    const std::vector<double> profile = {5, 105, 1, 2, 3};
    std::vector<double> longProfile(103, 1.0);
    longProfile[0] = 5;
    longProfile[1] = 105;
    longProfile[50] = 4.0;
    ProfileDrawing d = LayoutAirwayProfile(longProfile, frame);
    ASSERT_TRUE(d.visible);
    // 10 mm at 0.3 mm slices: ticks 33 slices apart from the last slice.
    const int xb = 10 + int((100 - 60) * 2.0) - 33;
    EXPECT_EQ(d.baseline.x1, xb);
    EXPECT_EQ(d.baseline.y1, 20 + 10);
    EXPECT_EQ(d.baseline.y2, 20 + 210);
    ASSERT_EQ(d.ticks.size(), 4u);
    EXPECT_EQ(d.ticks[1].y1, 20 + int(72 * 2.0));
    EXPECT_EQ(d.ticks[0].x2, xb - 40);
    EXPECT_EQ(d.curve.size(), 100u);
    // A malformed profile (its slices do not match its length) or a first slice below 1 draws nothing.
    EXPECT_FALSE(LayoutAirwayProfile(profile, frame).visible);
    std::vector<double> atZero = longProfile;
    atZero[0] = 0;
    atZero[1] = 100;
    EXPECT_FALSE(LayoutAirwayProfile(atZero, frame).visible);
    // Slices thicker than 10 mm: no tick step, no ticks (and no endless loop); equal values: a flat curve.
    frame.sliceThickness = 12.0;
    std::vector<double> flat(103, 2.5);
    flat[0] = 5;
    flat[1] = 105;
    d = LayoutAirwayProfile(flat, frame);
    EXPECT_TRUE(d.ticks.empty());
    ASSERT_FALSE(d.curve.empty());
    for (const auto& p : d.curve)
        EXPECT_EQ(p[0], d.baseline.x1);
}

TEST(CephStatusFile, GoldensRoundTripAndTitleAtFour)
{
    CephStatusRecord record;
    for (int k = 0; k < kCephPanes; ++k)
        record.panes[std::size_t(k)] = {QPoint(k, -k), 1.5 + k, k == 0 ? 16 : 1,
                                        {std::int16_t(2000 + k), std::int16_t(300 - k)}};
    const QByteArray untagged = EncodeCephStatus(record);
    ASSERT_EQ(untagged.size(), 185);
    record.airwaysTagged = 1;
    record.seed = {160, 140, 430};
    const QByteArray tagged = EncodeCephStatus(record);
    ASSERT_EQ(tagged.size(), 197);
    EXPECT_EQ(tagged.left(184), untagged.left(184));
    EXPECT_EQ(tagged.mid(184).toHex(), QByteArray("01a00000008c000000ae010000"));
    // Golden bytes of the first pane record and of the title.
    EXPECT_EQ(untagged.left(41), QByteArray("Lumora Ceph Window Statusfile Version 3.0"));
    EXPECT_EQ(untagged.mid(64, 24).toHex(), QByteArray("0000000000000000000000000000f83f10000000d0072c01"));

    CephStatusRead read;
    ASSERT_TRUE(DecodeCephStatus(tagged, read));
    EXPECT_TRUE(read.hasSeed);
    EXPECT_EQ(read.seed, (Voxel3{160, 140, 430}));
    CephStatusRecord back;
    for (int k = 0; k < kCephPanes; ++k)
        back.panes[std::size_t(k)] = read.panes[std::size_t(k)].values;
    back.airwaysTagged = read.airwaysTagged;
    back.seed = read.seed;
    EXPECT_EQ(EncodeCephStatus(back), tagged);
    ASSERT_TRUE(DecodeCephStatus(untagged, read));
    EXPECT_TRUE(read.hasAirwayByte);
    EXPECT_FALSE(read.hasSeed);

    // The title may also stand at byte 4; a cut seed is not taken; another title is refused.
    QByteArray shifted = untagged;
    shifted.replace(0, 64, QByteArray(4, ' ') + untagged.left(60));
    EXPECT_TRUE(DecodeCephStatus(shifted, read));
    EXPECT_FALSE(DecodeCephStatus(QByteArray("Lumora MPR Window Statusfile Version 3.0").leftJustified(185, ' '), read));
    ASSERT_TRUE(DecodeCephStatus(tagged.left(193), read));
    EXPECT_EQ(read.airwaysTagged, 1);
    EXPECT_FALSE(read.hasSeed);
}
