#include "screens/implant/model/PanoImage.h"

#include "tests/screens/PanoReference.h"
#include "tests/support/Sandbox.h"
#include "tests/volume/ResliceFixtures.h"
#include "volume/VolumeRotation.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>

using namespace vx::pano;

namespace {

std::vector<ArchPoint> Points(std::initializer_list<ArchPoint> list)
{
    std::vector<ArchPoint> table(kTableRecords);
    table[0] = {int(list.size()), 0};
    std::copy(list.begin(), list.end(), table.begin() + 1);
    return table;
}

// A straight curve along x at row y, one sample per pixel.
std::vector<ArchSample> StraightCurve(int n, double x0, double y)
{
    std::vector<ArchSample> curve(kTableRecords);
    curve[0] = {double(n), 0.0};
    for (int i = 1; i <= n; ++i)
        curve[std::size_t(i)] = {x0 + i - 1, y};
    return curve;
}

const vx::test::TestVolume& Ramp()
{
    static const vx::test::TestVolume volume(64, 64, 8, [](int x, int y, int z) { return short(x + 3 * y + 100 * z); });
    return volume;
}

PanoImageInputs RampInputs()
{
    PanoImageInputs in;
    in.slices = Ramp().pointers.data();
    in.columns = Ramp().columns;
    in.rows = Ramp().rows;
    in.sliceCount = Ramp().slices;
    in.voxelSize = 0.5;
    in.slabMm = 10.0;
    return in;
}

TEST(PanoCurve, SamplesAboutOnePerPixelAndRefusesDegeneratePolylines)
{
    std::vector<ArchSample> curve;
    // 300 pixels of polyline: 3000 dense points, about 300 samples.
    const int count = InterpolateArchCurve(Points({{10, 100}, {160, 100}, {310, 100}}), curve);
    EXPECT_NEAR(count, 299, 2);
    ASSERT_EQ(int(curve.size()), kTableRecords);
    EXPECT_EQ(curve[0].x, count);
    EXPECT_NEAR(curve[1].x, 10.0, 1e-9);
    for (int i = 2; i <= count; ++i)
        EXPECT_NEAR(curve[std::size_t(i)].x - curve[std::size_t(i) - 1].x, 1.0, 0.11) << i;

    for (const auto& points : {Points({{10, 100}, {310, 100}}), Points({{10, 100}, {160, 100}, {160, 100}, {310, 90}})}) {
        curve.assign(3, ArchSample{});
        EXPECT_EQ(InterpolateArchCurve(points, curve), 0);
        EXPECT_TRUE(curve.empty());
    }
    // No control-point table: the curve stays.
    curve.assign(3, ArchSample{7, 7});
    EXPECT_EQ(InterpolateArchCurve({}, curve), 0);
    EXPECT_EQ(curve.size(), 3u);

    // A curve longer than the table is cut at its last record.
    EXPECT_EQ(InterpolateArchCurve(Points({{0, 0}, {5000, 0}, {5000, 5000}}), curve), kMaxTableCount);
    // Control points a million pixels apart (a damaged cache) give no curve instead of gigabytes of dense points.
    EXPECT_EQ(InterpolateArchCurve(Points({{-1000000, 0}, {0, 1000000}, {1000000, 0}}), curve), 0);
    EXPECT_TRUE(curve.empty());
}

TEST(PanoSegments, StraightCurveGivesVerticalSegmentsAndCopiedEndDirections)
{
    const int n = 60;
    const auto curve = StraightCurve(n, 100, 50);
    // 10 mm at 0.25 mm: 39 pixels.
    const auto table = BuildProjectionSegments(curve, n, 10.0 / 0.25 - 1.0);
    ASSERT_EQ(int(table.size()), n + 1);
    EXPECT_EQ(table[0].x1, n);
    for (int j = 1; j <= n; ++j) {
        SCOPED_TRACE(j);
        const ArchNormal& r = table[std::size_t(j)];
        EXPECT_DOUBLE_EQ(r.cx, 100 + j - 1);
        EXPECT_DOUBLE_EQ(r.x1, r.cx);
        EXPECT_DOUBLE_EQ(r.x2, r.cx);
        EXPECT_DOUBLE_EQ(r.y1, 50 - 19.5); // the start lies above the curve
        EXPECT_DOUBLE_EQ(r.y2, 50 + 19.5);
        EXPECT_DOUBLE_EQ(r.dx, 0.0);
        EXPECT_DOUBLE_EQ(r.dy, -1.0);
    }
    // A bent curve: the first 11 records copy record 12's direction, the last 11 record n - 11's.
    auto bent = curve;
    for (int i = 1; i <= n; ++i)
        bent[std::size_t(i)].y = 50 + 0.02 * (i - 30) * (i - 30);
    const auto t = BuildProjectionSegments(bent, n, 19);
    for (int j = 1; j <= 11; ++j) {
        EXPECT_DOUBLE_EQ(t[std::size_t(j)].dx, t[12].dx);
        EXPECT_DOUBLE_EQ(t[std::size_t(n + 1 - j)].dy, t[std::size_t(n - 11)].dy);
    }
    EXPECT_NE(t[12].dx, t[std::size_t(n - 11)].dx);
}

TEST(PanoImage, SizeLimitsAndRampReference)
{
    PanoImageInputs in = RampInputs();
    PanoImageResult out;
    EXPECT_EQ(ComputePanoImage(StraightCurve(49, 5, 32), in, -1000, out), PanoImageStatus::TooFewSamples);
    EXPECT_TRUE(out.image.empty());
    in.slices = nullptr;
    EXPECT_EQ(ComputePanoImage(StraightCurve(50, 5, 32), in, -1000, out), PanoImageStatus::NoVolume);
    in.slices = Ramp().pointers.data();

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        in.displayMode = mode;
        ASSERT_EQ(ComputePanoImage(StraightCurve(50, 5, 32), in, -1000, out), PanoImageStatus::Ok);
        ASSERT_EQ(out.width, 50);
        ASSERT_EQ(out.height, 8);
        EXPECT_EQ(out.projectedColumns, 50);
        // Vertical segments of 19 pixels centred on row 32: the mean is the centre's value, the maximum lies at the
        // segment's far end (within one sampling step).
        // The last slice lies outside the sampling box.
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 50; ++c) {
                const int centre = (5 + c) + 3 * 32 + 100 * r;
                const int v = out.image[std::size_t(r) * 50 + std::size_t(c)];
                if (mode == 1)
                    EXPECT_NEAR(v, centre, 2) << r << "," << c;
                else
                    EXPECT_NEAR(v, centre + 3 * 9.5, 3.5) << r << "," << c;
            }
    }
}

TEST(PanoImage, RotatedRampMatchesTheRotatedSegments)
{
    // The volume turned 0.15 rad about its vertical axis through (32, 32, 3): each pixel projects the segment whose
    // ends are the straight curve's segment ends turned about the centre. On the ramp the mean is the value at the
    // turned centre, the maximum the larger of the two turned ends (the engine's fixed-point sampling reads up to
    // 3 lower).
    CVolumeRotation rotation;
    rotation.SetCentre(32, 32, 3);
    ASSERT_TRUE(rotation.RotateAboutAxis(0, 0.15));
    PanoImageInputs in = RampInputs();
    in.rotation = &rotation;
    const auto ramp = [](double x, double y, double z) { return x + 3 * y + 100 * z; };
    const auto turned = [&](double x, double y, double z) {
        rotation.RotatePoint(&x, &y, &z);
        return std::array<double, 3>{x, y, z};
    };
    int checked = 0;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        in.displayMode = mode;
        PanoImageResult out;
        ASSERT_EQ(ComputePanoImage(StraightCurve(50, 5, 32), in, -1000, out), PanoImageStatus::Ok);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 50; ++c) {
                const auto a = turned(5 + c, 32 - 9.5, r), b = turned(5 + c, 32 + 9.5, r), m = turned(5 + c, 32, r);
                const auto inside = [](const std::array<double, 3>& p) {
                    return p[0] >= 1.5 && p[0] <= 61.5 && p[1] >= 1.5 && p[1] <= 61.5;
                };
                if (!inside(a) || !inside(b))
                    continue;
                ++checked;
                const int v = out.image[std::size_t(r) * 50 + std::size_t(c)];
                if (mode == 1)
                    EXPECT_NEAR(v, ramp(m[0], m[1], m[2]), 3.5) << r << "," << c;
                else
                    EXPECT_NEAR(v, std::max(ramp(a[0], a[1], a[2]), ramp(b[0], b[1], b[2])), 4.0) << r << "," << c;
            }
    }
    EXPECT_GT(checked, 400);
}

TEST(PanoImage, ThreadsGiveTheSameImage)
{
    PanoImageInputs in = RampInputs();
    auto curve = StraightCurve(55, 5, 30);
    for (int i = 1; i <= 55; ++i)
        curve[std::size_t(i)].y = 30 + 0.01 * (i - 25) * (i - 25);
    PanoImageResult one, four;
    ASSERT_EQ(ComputePanoImage(curve, in, -1000, one), PanoImageStatus::Ok);
    in.threads = 4;
    ASSERT_EQ(ComputePanoImage(curve, in, -1000, four), PanoImageStatus::Ok);
    EXPECT_EQ(one.image, four.image);
}

TEST(PanoImage, DragReprojectsOnlyMovedColumnsAndEqualsAFullRecompute)
{
    PanoImageInputs in = RampInputs();
    const auto before = StraightCurve(55, 2, 30); // reuse needs more than 50 samples
    PanoImageResult old;
    ASSERT_EQ(ComputePanoImage(before, in, -1000, old), PanoImageStatus::Ok);

    // The end of the curve is pulled 7 pixels further along it: the other samples and all directions stay.
    auto after = before;
    for (int i = 51; i <= 55; ++i)
        after[std::size_t(i)].x += 7.0;
    in.tracking = true;
    in.trackCurve = &before;
    in.trackImage = &old.image;
    in.trackWidth = old.width;
    PanoImageResult dragged;
    ASSERT_EQ(ComputePanoImage(after, in, -1000, dragged), PanoImageStatus::Ok);
    EXPECT_EQ(dragged.projectedColumns, 5);

    in.tracking = false;
    PanoImageResult full;
    ASSERT_EQ(ComputePanoImage(after, in, -1000, full), PanoImageStatus::Ok);
    EXPECT_EQ(full.projectedColumns, 55);
    EXPECT_EQ(dragged.image, full.image);
    EXPECT_NE(old.image, full.image);
}

TEST(PanoImage, StateComputationResamplesBothJaws)
{
    PanoState state;
    state.volumeMin = -1000;
    state.mandible.slice = 4;
    state.mandible.points = Points({{4, 40}, {20, 36}, {34, 34}, {48, 36}, {60, 40}});
    state.maxilla.slice = 7; // a maxilla without a curve loses its slice
    ASSERT_EQ(ComputePanoImage(state, true, RampInputs(), nullptr), PanoImageStatus::Ok);
    EXPECT_EQ(state.maxilla.slice, -1);
    EXPECT_EQ(state.panWidth, state.mandible.SampleCount());
    EXPECT_EQ(state.mandible.NormalCount(), state.panWidth);
    EXPECT_EQ(state.panHeight, 8);
    EXPECT_EQ(state.displayPan.size(), std::size_t(state.panWidth) * 8 * 4);
    // A jaw without an image leaves the old one alone.
    const auto image = state.panImage;
    EXPECT_EQ(ComputePanoImage(state, false, RampInputs(), nullptr), PanoImageStatus::TooFewSamples);
    EXPECT_EQ(state.panImage, image);
}

TEST(PanoImage, CancelStoresNoNormalsAndWritesNoCache)
{
    const QString folder = vx::test::SandboxRoot() + "/workup";
    ASSERT_TRUE(QDir().mkpath(folder));
    PanoState state;
    state.mandible.slice = 4;
    state.mandible.points = Points({{4, 40}, {30, 34}, {60, 40}});
    PanoStatusFiles files(state);
    files.m_szWorkupFolder = folder;
    PanoImageInputs in = RampInputs();
    int rowsTested = 0;
    in.cancelled = [&] { return ++rowsTested > 3; };
    EXPECT_EQ(ComputePanoImage(state, true, in, &files), PanoImageStatus::Cancelled);
    EXPECT_TRUE(state.mandible.normals.empty());
    EXPECT_FALSE(QFile::exists(folder + "/MdMip.bin"));
    in.cancelled = nullptr;
    EXPECT_EQ(ComputePanoImage(state, true, in, &files), PanoImageStatus::Ok);
    EXPECT_TRUE(QFile::exists(folder + "/MdMip.bin"));
    EXPECT_TRUE(files.CheckPanoImageFile(folder + "/MdMip.bin"));
}


TEST(PanoImage, EqualsTheRayByRayProjectionUnrotatedAndRotated)
{
    // A ramp, and the head phantom (with missing samples inside) in separate slices and in one block, as a loaded
    // volume is held; a bent curve whose segments leave the volume at both ends.
    const vx::test::TestVolume ramp(64, 64, 12, [](int x, int y, int z) { return short(x + 3 * y + 100 * z); });
    const vx::test::TestVolume head = vx::test::MakeHead(64, 64, 12);
    const vx::test::OneBlockVolume headBlock(head);
    const struct {
        const char* name;
        const vx::test::TestVolume* volume;
        short* const* slices;
    } volumes[] = {{"ramp", &ramp, ramp.pointers.data()},
                   {"head", &head, head.pointers.data()},
                   {"head in one block", &head, headBlock.pointers.data()}};
    auto curve = StraightCurve(60, 2, 24);
    for (int i = 1; i <= 60; ++i)
        curve[std::size_t(i)].y = 24 + 0.012 * (i - 30) * (i - 30);
    CVolumeRotation turned;
    turned.SetCentre(32, 32, 6);
    ASSERT_TRUE(turned.RotateAboutAxis(0, 0.12));
    ASSERT_TRUE(turned.RotateAboutAxis(2, 0.07));
    for (const auto& v : volumes)
        for (CVolumeRotation* rotation : {static_cast<CVolumeRotation*>(nullptr), &turned})
            for (int mode : {0, 1})
                for (int threads : {1, 3}) {
                    SCOPED_TRACE(testing::Message() << v.name << (rotation ? " rotated" : " unrotated") << " mode "
                                                    << mode << " threads " << threads);
                    PanoImageInputs in;
                    in.slices = v.slices;
                    in.columns = v.volume->columns;
                    in.rows = v.volume->rows;
                    in.sliceCount = v.volume->slices;
                    in.voxelSize = 0.5;
                    in.slabMm = 10.0;
                    in.displayMode = mode;
                    in.rotation = rotation;
                    in.threads = threads;
                    PanoImageResult out;
                    ASSERT_EQ(ComputePanoImage(curve, in, -1000, out), PanoImageStatus::Ok);
                    EXPECT_EQ(out.image, vx::test::RayByRayPanoImage(curve, in, -1000));
                }
}

TEST(PanoImage, ImplantCopyOfATallVolume)
{
    std::vector<std::int16_t> image(3 * 150);
    for (int r = 0; r < 150; ++r)
        for (int c = 0; c < 3; ++c)
            image[std::size_t(r) * 3 + std::size_t(c)] = std::int16_t(r);
    int height = 0;
    const auto copy = ImplantPanoCopy(image, 3, 150, true, 20, -1, height);
    EXPECT_EQ(height, 132);
    EXPECT_EQ(copy[0], 20);
    EXPECT_EQ(copy[129 * 3 + 2], 149);
    EXPECT_EQ(copy[130 * 3], -1);
    EXPECT_EQ(ImplantPanoCopy(image, 3, 150, false, 20, -1, height), image);
    EXPECT_EQ(height, 150);
}

} // namespace
