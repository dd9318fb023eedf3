#include "screens/mpr/model/MPRImages.h"

#include "core/SampleValues.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace vx::mpr;
namespace sg = vx::studygen;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A volume of the generator's samples, kept alive with its slice pointers.
struct TestVolume {
    sg::PhantomVolume phantom;
    std::vector<std::int16_t*> slices;
    MPRVolume volume;

    explicit TestVolume(const sg::PhantomSpec& spec) : phantom(sg::GeneratePhantom(spec))
    {
        slices = phantom.SlicePointers();
        volume.slices = slices.data();
        volume.columns = spec.columns;
        volume.rows = spec.rows;
        volume.sliceCount = spec.slices;
        volume.voxelSize = spec.voxelSizeMm;
        volume.sliceThickness = spec.sliceSpacingMm;
        volume.minValue = -1024;
    }
};

// A ramp of 64 x 64 x 48 voxels of 0.4 mm: 100 x + 10 z (no noise).
sg::PhantomSpec Ramp(int stepX = 100, int stepZ = 10)
{
    sg::PhantomSpec spec;
    spec.kind = sg::PhantomKind::Ramp;
    spec.columns = 64;
    spec.rows = 64;
    spec.slices = 48;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.4;
    spec.noise = false;
    spec.value = 0;
    spec.rampStepX = stepX;
    spec.rampStepY = 0;
    spec.rampStepZ = stepZ;
    return spec;
}

short At(const MPRImage& image, int c, int r)
{
    return image.samples[std::size_t(r) * std::size_t(image.width) + std::size_t(c)];
}

TEST(MPRSlabs, ThicknessSamplesAndOutside)
{
    TestVolume v(Ramp(0, 10));
    MPRImage t2, t3, t5max, t5mean, t1;
    ASSERT_EQ(RecalcAxial(v.volume, 20, 2, 0, t2), ImageStatus::Ok);
    ASSERT_EQ(RecalcAxial(v.volume, 20, 3, 0, t3), ImageStatus::Ok);
    EXPECT_EQ(t2.samples, t3.samples);   // 2 (t/2) + 1 samples: 2 and 3 both take 3
    EXPECT_EQ(t2.width, 64);
    EXPECT_EQ(At(t3, 10, 10), 210);      // the largest of slices 19..21
    ASSERT_EQ(RecalcAxial(v.volume, 20, 1, 1, t1), ImageStatus::Ok);
    EXPECT_EQ(At(t1, 10, 10), 200);      // the plain slice

    // At z = 0 a slab of 5 spans slices 0..2.
    ASSERT_EQ(RecalcAxial(v.volume, 0, 5, 0, t5max), ImageStatus::Ok);
    ASSERT_EQ(RecalcAxial(v.volume, 0, 5, 1, t5mean), ImageStatus::Ok);
    EXPECT_EQ(At(t5max, 10, 10), 20);
    EXPECT_EQ(At(t5mean, 10, 10), 10);

    // The sagittal image's column 0 samples row y = width: always outside; MIP gives -1000 there, mean -32500.
    MPRImage sagMax, sagMean;
    ASSERT_EQ(GetSagital(v.volume, 30, 3, 0, sagMax), ImageStatus::Ok);
    ASSERT_EQ(GetSagital(v.volume, 30, 3, 1, sagMean), ImageStatus::Ok);
    EXPECT_EQ(sagMax.width, 64);
    EXPECT_EQ(sagMax.height, 48);
    for (int r = 0; r < sagMax.height; ++r) {
        EXPECT_EQ(At(sagMax, 0, r), AIR_SAMPLE);
        EXPECT_EQ(At(sagMean, 0, r), OUTSIDE_SAMPLE);
    }
    EXPECT_EQ(At(sagMean, 20, 10), 100);

    // A coronal slab wholly outside the volume.
    MPRImage outMax, outMean;
    ASSERT_EQ(GetCoronal(v.volume, 200, 3, 0, outMax), ImageStatus::Ok);
    ASSERT_EQ(GetCoronal(v.volume, 200, 3, 1, outMean), ImageStatus::Ok);
    EXPECT_EQ(At(outMax, 20, 20), AIR_SAMPLE);
    EXPECT_EQ(At(outMean, 20, 20), OUTSIDE_SAMPLE);

    // Without a volume nothing is computed and the previous picture stays.
    MPRImage kept = t1;
    EXPECT_EQ(RecalcAxial(MPRVolume{}, 20, 3, 0, kept), ImageStatus::NoImage);
    EXPECT_EQ(kept.samples, t1.samples);
}

TEST(MPRCut, SamplerFixedPoint)
{
    // 100 x: the fraction's share is (f x 100) >> 10, shifted arithmetically (toward minus infinity) when falling.
    TestVolume rising(Ramp(100, 0));
    TestVolume falling(Ramp(-100, 0));
    EXPECT_EQ(SampleVolume(rising.volume, 10.25, 10.0, 10.0), 1025);
    EXPECT_EQ(SampleVolume(rising.volume, 10.3, 10.0, 10.0), 1029);
    EXPECT_EQ(SampleVolume(falling.volume, 10.3, 10.0, 10.0), -1030);
    EXPECT_EQ(SampleVolume(rising.volume, 10.0, 10.0, 0.0), 1000);
    // Outside: x of 0 or columns - 1, z of slices - 1.
    EXPECT_EQ(SampleVolume(rising.volume, 0.5, 10.0, 10.0), OUTSIDE_SAMPLE);
    EXPECT_EQ(SampleVolume(rising.volume, 63.0, 10.0, 10.0), OUTSIDE_SAMPLE);
    EXPECT_EQ(SampleVolume(rising.volume, 10.0, 10.0, 47.0), OUTSIDE_SAMPLE);
    EXPECT_EQ(SampleVolume(rising.volume, 10.0, 10.0, -0.5), 1000);   // truncates toward 0: slice 0
    EXPECT_EQ(SampleVolume(rising.volume, std::nan(""), 10.0, 10.0), OUTSIDE_SAMPLE);
}

// The unturned axial cut gives every pixel SampleVolume's value at its path point and slice: a noisy jaw phantom,
// a path of diagonal legs that leaves the volume on both sides, and cut heights below and above the slice count.
TEST(MPRCut, AxialPixelsAreTheVolumesSamples)
{
    sg::PhantomSpec spec;
    spec.columns = 48;
    spec.rows = 40;
    spec.slices = 20;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.5;
    TestVolume v(spec);
    MPRCutPath path;
    for (PathPoint p : {PathPoint{-6, 3, 0}, PathPoint{30, 17, 0}, PathPoint{12, 38, 0}, PathPoint{55, 45, 0}})
        AppendPathPoint(path, p);
    const std::vector<Vec3> list = ResamplePath(path);
    for (int sliceHeight : {12, 20, 28}) {
        MPRImage cut;
        ASSERT_EQ(ComputeCut(v.volume, path, kAxialWindow, CutSizes{48, 40, sliceHeight}, cut), ImageStatus::Ok);
        ASSERT_EQ(cut.height, sliceHeight);
        for (int r = 0; r < cut.height; ++r)
            for (int j = 0; j < cut.width; ++j) {
                short expected = v.volume.minValue;
                if (r < cut.height - 4 && j < int(list.size())) {
                    const short s = SampleVolume(v.volume, list[std::size_t(j)][0], list[std::size_t(j)][1], r);
                    expected = s == OUTSIDE_SAMPLE ? v.volume.minValue : s;
                }
                ASSERT_EQ(At(cut, j, r), expected) << "pixel " << j << ", " << r << " height " << sliceHeight;
            }
    }
}

TEST(MPRCut, ResamplingAndSizes)
{
    TestVolume v(Ramp(10, 0));
    const CutSizes sizes{64, 64, 48};
    MPRCutPath line;
    AppendPathPoint(line, {10, 20, 5});
    AppendPathPoint(line, {50, 20, 5});
    ASSERT_EQ(ResamplePath(line).size(), 41u);
    MPRImage cut;
    ASSERT_EQ(ComputeCut(v.volume, line, kAxialWindow, sizes, cut), ImageStatus::Ok);
    EXPECT_EQ(cut.width, 44);
    EXPECT_EQ(cut.height, 48);
    EXPECT_EQ(At(cut, 0, 0), 100);   // x = 10
    EXPECT_EQ(At(cut, 40, 7), 500);  // x = 50
    for (int r = 44; r < 48; ++r)
        for (int c = 0; c < 41; ++c)
            ASSERT_EQ(At(cut, c, r), v.volume.minValue) << c << " " << r;
    EXPECT_EQ(At(cut, 42, 3), v.volume.minValue);

    // Drawn in the coronal window: row j is point j, columns from 4 on sample y = c - 4, columns 0-3 stay fill.
    ASSERT_EQ(ComputeCut(v.volume, line, kCoronalWindow, sizes, cut), ImageStatus::Ok);
    EXPECT_EQ(cut.width, 64);
    EXPECT_EQ(cut.height, 44);
    EXPECT_EQ(At(cut, 3, 0), v.volume.minValue);
    EXPECT_EQ(At(cut, 10, 0), 100);
    EXPECT_EQ(At(cut, 10, 40), 500);

    // Every point within 5 voxels of the first: one column (axial) or one row (sagittal).
    MPRCutPath near;
    for (PathPoint p : {PathPoint{10, 10, 5}, PathPoint{12, 11, 5}, PathPoint{13, 13, 6}})
        AppendPathPoint(near, p);
    EXPECT_EQ(ResamplePath(near).size(), 1u);
    ASSERT_EQ(ComputeCut(v.volume, near, kSagittalWindow, sizes, cut), ImageStatus::Ok);
    EXPECT_EQ(cut.height, 4);
    EXPECT_EQ(At(cut, 14, 0), 100);   // x = 10
    EXPECT_EQ(At(cut, 14, 1), v.volume.minValue);

    // No path, or a path window outside 0..2: no cut, the previous picture stays.
    MPRImage kept = cut;
    EXPECT_EQ(ComputeCut(v.volume, MPRCutPath{}, kAxialWindow, sizes, kept), ImageStatus::NoImage);
    EXPECT_EQ(ComputeCut(v.volume, line, 3, sizes, kept), ImageStatus::NoImage);
    EXPECT_EQ(ComputeCut(v.volume, line, -1, sizes, kept), ImageStatus::NoImage);
    EXPECT_EQ(kept.samples, cut.samples);
}

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(MPRExplore, PlaneImageAndSlabDirection)
{
    TestVolume v(Ramp(0, 10));
    ExplorePlane plane;
    UpdateExplorePlane(plane, 0.0, 0.0, 0.0, 32, 32, 24, 0.4, 48);
    // h = 37, l = 87: the base sits l/2 below the axial position, kept at slice 0.
    EXPECT_EQ(plane.base[2], 0.0);
    EXPECT_DOUBLE_EQ(plane.corners[0][0], 32.0 - 37.0);
    EXPECT_DOUBLE_EQ(plane.corners[2][2], 87.0);
    MPRImage image;
    ASSERT_EQ(ComputeExploreImage(v.volume, plane, image), ImageStatus::Ok);
    EXPECT_EQ(image.width, 76);
    EXPECT_EQ(image.height, 88);
    EXPECT_EQ(At(image, 10, 10), 100);                 // the mean across the plane at slice 10
    EXPECT_EQ(At(image, 75, 10), v.volume.minValue);   // beyond nu = 74
    EXPECT_EQ(At(image, 10, 87), v.volume.minValue);   // beyond nw = 87

    for (double angle : {0.0, 45.0, 90.0}) {
        ExplorePlane p;
        UpdateExplorePlane(p, 0.0, 0.0, 0.0, 32, 32, 24, 0.4, 48);
        for (double turned = 0.0; turned < angle; turned += 45.0) {
            UpdateExplorePlane(p, 45.0, 0.0, 0.0, 32, 32, 24, 0.4, 48);
            p.angleZ += 45.0;
        }
        const Vec3 n = ExploreSlabDirection(p);
        EXPECT_NEAR(Dot(n, p.U), 0.0, 1e-12) << angle;
        EXPECT_NEAR(Dot(n, p.W), 0.0, 1e-12) << angle;
        EXPECT_NEAR(Dot(n, n), 1.0, 1e-12) << angle;
    }
    // The turns about x and y keep the axes orthonormal.
    UpdateExplorePlane(plane, 0.0, 20.0, 0.0, 32, 32, 24, 0.4, 48);
    UpdateExplorePlane(plane, 0.0, 0.0, -30.0, 32, 32, 24, 0.4, 48);
    EXPECT_NEAR(Dot(plane.U, plane.V), 0.0, 1e-12);
    EXPECT_NEAR(Dot(plane.V, plane.W), 0.0, 1e-12);
    EXPECT_NEAR(Dot(plane.U, plane.W), 0.0, 1e-12);
}

// The head phantom with a bead, on a small grid.
sg::PhantomSpec HeadWithBead()
{
    sg::PhantomSpec spec;
    spec.columns = 72;
    spec.rows = 72;
    spec.slices = 48;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.5;
    spec.beadsMm = {sg::Point3{16.0, 12.0, 10.0}};   // voxel (32, 24, 20)
    spec.threads = 2;
    return spec;
}

struct SlabCase {
    int window, position, slab, mode;
};

ImageStatus ComputeSlab(const MPRVolume& v, const SlabCase& s, MPRImage& out)
{
    return s.window == 0   ? RecalcAxial(v, s.position, s.slab, s.mode, out)
           : s.window == 1 ? GetSagital(v, s.position, s.slab, s.mode, out)
                           : GetCoronal(v, s.position, s.slab, s.mode, out);
}

// The pixels of a slab that differ from the engine's own ray-by-ray projection of each pixel's segment (turned with
// the volume's rotation when there is one).
int ReferenceMismatches(const MPRVolume& v, const SlabCase& s, const MPRImage& image)
{
    const int kinds[] = {VS_AXIAL, VS_RL, VS_AP};
    auto engines = MakeRayEngines(AppOf(v), 1, kinds[s.window], image.width, image.height, 0, s.mode != 0, v.rotation);
    CWorkerThreadRotateVolume& engine = *engines[0];
    const int half = s.slab / 2;
    int mismatches = 0;
    for (int r = 0; r < image.height; ++r)
        for (int c = 0; c < image.width; ++c) {
            RaySegment seg{};
            double d[3] = {0.0, 0.0, 0.0};
            if (s.window == 0) {
                seg = {{double(c), double(r), double(std::max(s.position - half, 0))},
                       {double(c), double(r), double(std::min(s.position + half, v.sliceCount - 1))}};
                d[2] = -1.0;
            } else if (s.window == 1) {
                const double y = image.width - c;
                seg = {{double(s.position - half), y, double(r)}, {double(s.position + half), y, double(r)}};
                d[0] = 1.0;
            } else {
                seg = {{double(c), double(s.position - half), double(r)},
                       {double(c), double(s.position + half), double(r)}};
                d[1] = -1.0;
            }
            if (v.rotation)
                engine.TransformRay(seg, d);
            mismatches += engine.ProjectRay(seg, d) != At(image, c, r);
        }
    return mismatches;
}

TEST(MPRSlabs, HeadPhantomBeadAndRotatedReference)
{
    TestVolume v(HeadWithBead());
    MPRImage ax, sag, cor;
    ASSERT_EQ(RecalcAxial(v.volume, 20, 1, 0, ax), ImageStatus::Ok);
    ASSERT_EQ(GetSagital(v.volume, 32, 1, 0, sag), ImageStatus::Ok);
    ASSERT_EQ(GetCoronal(v.volume, 24, 1, 0, cor), ImageStatus::Ok);
    const int bead = v.phantom.At(32, 24, 20);
    EXPECT_GT(bead, 2000);
    EXPECT_EQ(At(ax, 32, 24), bead);
    EXPECT_EQ(At(sag, sag.width - 24, 20), bead);   // mirrored: column width - y
    EXPECT_EQ(At(cor, 32, 20), bead);
    EXPECT_LT(At(ax, 32 + 6, 24), 2000);

    // Unrotated and turned 10 degrees about z and 5 about x: each slab equals the engine's own ray-by-ray projection,
    // on 1 and 8 threads.
    CVolumeRotation rotation;
    rotation.SetCentre(36, 36, 24);
    const SlabCase slabs[] = {{0, 20, 6, 0}, {1, 30, 5, 1}, {2, 26, 6, 0}, {0, 2, 7, 1}, {1, 40, 1, 0}, {2, 30, 9, 1}};
    for (int k = 0; k < 12; ++k) {
        const SlabCase& s = slabs[k % 6];
        if (k == 6) {
            ASSERT_TRUE(rotation.RotateAboutAxis(0, 10.0 * kPi / 180.0));
            ASSERT_TRUE(rotation.RotateAboutAxis(2, 5.0 * kPi / 180.0));
        }
        v.volume.rotation = k < 6 ? nullptr : &rotation;
        std::vector<MPRImage> results;
        for (int threads : {1, 8}) {
            v.volume.threads = threads;
            MPRImage out;
            ASSERT_EQ(ComputeSlab(v.volume, s, out), ImageStatus::Ok);
            results.push_back(out);
        }
        EXPECT_EQ(results[0].samples, results[1].samples) << k;
        EXPECT_EQ(ReferenceMismatches(v.volume, s, results[0]), 0) << k;
    }
}

// Slabs one voxel thin take one sample per pixel: unrotated the voxel, turned one trilinear sample. In every window
// and mode, at positions inside, on and beyond the sampled voxels, unrotated and under turns about one axis (whose
// positions fall on whole voxels along the others) and about two, each equals the engine's projection of the pixel's
// segment, on 1 and 8 threads; a picture of the same size that the result is written into takes every pixel anew.
TEST(MPRSlabs, OneVoxelSlabsTakeTheEnginesSample)
{
    TestVolume v(HeadWithBead());
    struct Turn {
        double aboutZ, aboutX;
    };
    const Turn turns[] = {{0.0, 0.0}, {10.0, 5.0}, {7.0, 0.0}, {-30.0, 20.0}};
    const int positions[3][4] = {{0, 20, 46, 47}, {1, 32, 70, 71}, {0, 24, 70, 75}};
    for (const Turn& turn : turns) {
        CVolumeRotation rotation;
        rotation.SetCentre(36, 36, 24);
        ASSERT_TRUE(rotation.RotateAboutAxis(0, turn.aboutZ * kPi / 180.0));
        ASSERT_TRUE(rotation.RotateAboutAxis(2, turn.aboutX * kPi / 180.0));
        v.volume.rotation = &rotation;
        for (int window = 0; window < 3; ++window)
            for (int position : positions[window])
                for (int mode : {0, 1}) {
                    const SlabCase s{window, position, 1, mode};
                    const std::string name = "turn " + std::to_string(turn.aboutZ) + "/" + std::to_string(turn.aboutX)
                                             + " window " + std::to_string(window) + " at "
                                             + std::to_string(position) + " mode " + std::to_string(mode);
                    v.volume.threads = 1;
                    MPRImage one;
                    ASSERT_EQ(ComputeSlab(v.volume, s, one), ImageStatus::Ok) << name;
                    EXPECT_EQ(ReferenceMismatches(v.volume, s, one), 0) << name;
                    v.volume.threads = 8;
                    MPRImage reused = one;
                    std::fill(reused.samples.begin(), reused.samples.end(), short(1234));
                    ASSERT_EQ(ComputeSlab(v.volume, s, reused), ImageStatus::Ok) << name;
                    EXPECT_EQ(reused.width, one.width) << name;
                    EXPECT_EQ(reused.samples, one.samples) << name;
                }
    }
}

} // namespace
