#include "screens/implant/model/ArchDetection.h"
#include "screens/implant/model/PanoImage.h"

#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace vx::pano;

namespace {

// Slices holding a half ring of bone in front of the ray origin (column c / 2, row 0.55 r), radii r0..r1 pixels.
struct RingVolume {
    int columns, rows;
    std::vector<std::vector<short>> data;
    std::vector<short*> pointers;
    // With `cortex` > 0 the ring is a jaw's body: cortical plates that thick around a marrow core whose samples
    // alternate between 300 and 800, and on more than 8 slices its lower border lies above the last 4.
    RingVolume(int c, int r, int slices, double r0, double r1, double cortex = 0.0) : columns(c), rows(r)
    {
        const double cx = c / 2, cy = int(0.55 * r);
        for (int z = 0; z < slices; ++z) {
            std::vector<short> s(std::size_t(c) * r, 40);
            for (int y = 0; y < r && !(cortex > 0.0 && slices > 8 && z >= slices - 4); ++y)
                for (int x = 0; x < c; ++x) {
                    const double d = std::hypot(x - cx, y - cy);
                    if (y < cy && d >= r0 && d <= r1)
                        s[std::size_t(y) * c + x] =
                            cortex > 0.0 && d > r0 + cortex && d < r1 - cortex ? ((x + y) % 2 ? 300 : 800) : 1400;
                }
            data.push_back(std::move(s));
        }
        for (auto& s : data)
            pointers.push_back(s.data());
    }
    ArchDetectionInputs Inputs(double voxel, double thickness) const
    {
        ArchDetectionInputs in;
        in.slices = pointers.data();
        in.columns = columns;
        in.rows = rows;
        in.sliceCount = int(data.size());
        in.voxelSize = voxel;
        in.sliceThickness = thickness;
        in.fillValue = -2000;
        return in;
    }
};

TEST(ArchDetection, ThresholdsByVoxelSizeAndField)
{
    struct Case {
        double voxel;
        bool variant, smallFov;
        double mandible, maxilla;
    };
    const Case cases[] = {
        {0.1, false, false, 370, 350}, {0.1, true, false, 300, 110}, {0.2, false, false, 150, 350},
        {0.2, true, false, 150, 150},  {0.25, false, false, 350, 350}, {0.3, false, false, 200, 300},
        {0.3, false, true, 200, 100},  {0.3, true, false, 300, 150},  {0.4, false, false, 170, 170},
        {0.399, true, false, 300, 170}, {1.0, true, true, 170, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voxel);
        EXPECT_EQ(MandibleStdThreshold(c.voxel, c.variant), c.mandible);
        EXPECT_EQ(MaxillaStdThreshold(c.voxel, c.variant, c.smallFov), c.maxilla);
    }
    // The field decides: 340 columns of 0.3 mm (102 mm) are wide, 300 (90 mm) narrow.
    RingVolume wide(340, 64, 1, 30, 50), narrow(300, 64, 1, 30, 50);
    EXPECT_FALSE(ArchDetector(wide.Inputs(0.3, 1.0)).m_bSmallFov);
    EXPECT_TRUE(ArchDetector(narrow.Inputs(0.3, 1.0)).m_bSmallFov);
    auto in = wide.Inputs(0.3, 1.0);
    in.modelName = "XR 8-14 plus";
    EXPECT_TRUE(ArchDetector(in).m_bModelVariant);

    EXPECT_EQ(MeasureXSpread({}).deviation, 100000.0);
    EXPECT_EQ(MeasureXSpread({{3, 0}, {10, 1}, {20, 2}, {30, 3}}).mean, 20.0);
}

// Finer pixels are judged averaged: boxes of 2.5 samples a side (alternately 2 and 3), their means rounded to the
// nearest value on both sides of 0, and a box touching the fill value is fill.
TEST(ArchDetection, AveragedSlicesForFinePixels)
{
    EXPECT_EQ(AveragedCount(10, 2.5), 4);
    EXPECT_EQ(AveragedCount(11, 1.0), 11);
    std::vector<short> slice(10 * 5, 0);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 5; ++y)
            slice[std::size_t(y) * 10 + x] = short(x < 5 ? -3 * (x + 1) : 100 * (x + 1));
    slice[9] = -2000; // first row, last column
    std::vector<short> out;
    AverageSlice(slice.data(), 10, 5, 2.5, -2000, out);
    ASSERT_EQ(out.size(), 4u * 2u);
    // Columns 0-1, 2-4, 5-6, 7-9; rows 0-1, 2-4.
    EXPECT_EQ(out[0], -5);   // (-3 - 6) / 2 = -4.5
    EXPECT_EQ(out[1], -12);  // (-9 - 12 - 15) / 3
    EXPECT_EQ(out[2], 650);
    EXPECT_EQ(out[3], -2000); // touches the fill value
    EXPECT_EQ(out[7], 900);
    // Without a fill value (the projection's) every box is averaged.
    AverageSlice(slice.data(), 10, 5, 2.5, INT_MIN, out);
    EXPECT_EQ(out[3], 400); // (800 + 900 - 2000 + 800 + 900 + 1000) / 6
}

TEST(ArchDetection, RingScoresEveryRayAndEqualScoresTakeTheHigherSlice)
{
    const RingVolume volume(128, 128, 40, 30, 50, 3);
    ArchDetector detector(volume.Inputs(0.5, 1.0));
    std::vector<ArchPoint> points(kTableRecords);
    // The rays at 0 and 180 degrees run along the origin's row, where the half ring ends.
    EXPECT_EQ(detector.ScanMandibleRays(5, points), 359);
    EXPECT_EQ(points[0].x, 359);
    for (int i = 1; i <= 359; ++i)
        EXPECT_NEAR(std::hypot(points[std::size_t(i)].x - 64, points[std::size_t(i)].y - 70), 40, 2.5) << i << ": " << points[std::size_t(i)].x << "," << points[std::size_t(i)].y;

    ArchTables mandible, maxilla;
    ASSERT_TRUE(detector.DetectArches(mandible, maxilla));
    EXPECT_EQ(mandible.slice, 29); // the first of the equal scores met, from slice count - 11 down
    EXPECT_EQ(detector.m_nMandibleScore, 359);
    // Nine points fitted on the ring, and both ends extended over the axial projection the detection makes of the
    // slices when none is handed over.
    EXPECT_EQ(mandible.PointCount(), 11);
    EXPECT_GT(mandible.SampleCount(), 50);
    for (int i = 2; i <= 10; ++i)
        EXPECT_NEAR(std::hypot(mandible.points[std::size_t(i)].x - 64, mandible.points[std::size_t(i)].y - 70), 40, 4);

    // A slice without bone scores nothing: no mandible, the maxilla is searched from slice count - 11 down to 10.
    const RingVolume empty(128, 128, 40, 30, 31); // a ring 1 px wide is narrower than 8 mm
    ArchDetector none(empty.Inputs(0.5, 1.0));
    EXPECT_FALSE(none.DetectArches(mandible, maxilla));
    EXPECT_EQ(mandible.slice, -1);
    EXPECT_EQ(maxilla.slice, -1);
    EXPECT_EQ(none.m_nSlicesScanned, (29 - 10 + 1) * 2);
}

// A ray meets a jaw's body 16 mm across, wider than the way back's jump (17 mm) leaves outside its ten steps that take
// no hit: the way back starts beyond the body, so that it meets the body's outer face and the point lies in its
// middle, not half-way to the marrow.
TEST(ArchDetection, WayBackStartsBeyondABodyWiderThanTheJump)
{
    const RingVolume volume(128, 128, 1, 30, 62, 3);
    ArchDetector detector(volume.Inputs(0.5, 1.0));
    std::vector<ArchPoint> points(kTableRecords);
    ASSERT_GT(detector.ScanMandibleRays(0, points), 300);
    for (int i = 1; i <= points[0].x; ++i)
        EXPECT_NEAR(std::hypot(points[std::size_t(i)].x - 64, points[std::size_t(i)].y - 70), 46, 2.0)
            << i << ": " << points[std::size_t(i)].x << "," << points[std::size_t(i)].y;
}

// The arches do not depend on where the axial projection comes from: handed over as the Preview shows it, handed
// over of another size (a Preview made before a resample), or not at all, the detection answers alike.
TEST(ArchDetection, SameArchesWithOrWithoutAHandedProjection)
{
    const RingVolume volume(128, 128, 40, 30, 50, 3);
    std::vector<short> projection;
    AxialMaximumProjection(volume.pointers.data(), 128, 128, 40, projection);
    ASSERT_EQ(projection.size(), 128u * 128u);
    EXPECT_EQ(projection[std::size_t(22) * 128 + 64], 1400);   // the ring's outer plate, in front of the origin
    EXPECT_EQ(projection[0], 40);
    const std::vector<short> other(64 * 64, 40);
    struct Way {
        const char* what;
        const short* projection;
        int width, height;
    };
    const Way ways[] = {{"handed over", projection.data(), 128, 128},
                        {"of another size", other.data(), 64, 64},
                        {"none", nullptr, 0, 0}};
    std::vector<ArchPoint> first;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        auto in = volume.Inputs(0.5, 1.0);
        in.axialProjection = way.projection;
        in.projectionWidth = way.width;
        in.projectionHeight = way.height;
        ArchDetector detector(in);
        ArchTables mandible, maxilla;
        ASSERT_TRUE(detector.DetectArches(mandible, maxilla));
        ASSERT_EQ(mandible.PointCount(), 11);
        const std::vector<ArchPoint> points(mandible.points.begin(), mandible.points.begin() + 12);
        if (first.empty())
            first = points;
        for (int i = 1; i <= 11; ++i) {
            EXPECT_EQ(points[std::size_t(i)].x, first[std::size_t(i)].x) << i;
            EXPECT_EQ(points[std::size_t(i)].y, first[std::size_t(i)].y) << i;
        }
    }
}

TEST(ArchDetection, WideSpreadMaxillaScoresATenth)
{
    const RingVolume volume(256, 256, 1, 100, 120);
    ArchDetector detector(volume.Inputs(0.5, 1.0));
    std::vector<ArchPoint> points(kTableRecords);
    const int count = detector.ScanMaxillaRays(0, points, false);
    EXPECT_GT(count, 300);
    EXPECT_GT(MeasureXSpread(points).deviation, 70.0);
    points.assign(kTableRecords, ArchPoint{});
    EXPECT_EQ(detector.ScanMaxillaRays(0, points, true), count / 10);
}

TEST(ArchDetection, CancelEndsWithinOneSlice)
{
    const RingVolume volume(128, 128, 40, 30, 50, 3);
    auto in = volume.Inputs(0.5, 1.0);
    int tests = 0;
    in.cancelled = [&] { return ++tests > 4; };
    ArchDetector detector(in);
    ArchTables mandible, maxilla;
    EXPECT_FALSE(detector.DetectArches(mandible, maxilla));
    EXPECT_TRUE(detector.m_bCancelled);
    EXPECT_EQ(detector.m_nSlicesScanned, 4);
    EXPECT_EQ(mandible.slice, -1);
    EXPECT_EQ(maxilla.slice, -1);
    EXPECT_TRUE(mandible.points.empty());
}

// The ends of an arch on a small field (under 100 mm): a maxilla whose walk back from its end runs into the field's
// edge is cut by it and keeps its last point (a straight extension would leave the arch, which bends outward toward
// the back teeth); a mandible's end, a maxilla's whose walk meets the air behind the jaw first, and any end on a wide
// field are extended. Projection: bone everywhere but its corner (the background) and, where asked, rows 110 on.
TEST(ArchDetection, MaxillaEndsCutByASmallFieldAreNotExtended)
{
    struct Case {
        int columns;
        bool mandible, airBehind, extended;
    };
    const Case cases[] = {
        {150, false, false, false}, {150, true, false, true}, {150, false, true, true}, {220, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << (c.mandible ? " mandible" : " maxilla")
                                        << (c.airBehind ? ", air behind" : ""));
        const RingVolume volume(c.columns, 150, 1, 30, 50);
        auto in = volume.Inputs(0.5, 1.0);
        std::vector<short> projection(std::size_t(c.columns) * 150, 1400);
        projection[std::size_t(10) * c.columns + 10] = -1000;
        if (c.airBehind)
            std::fill(projection.begin() + std::ptrdiff_t(110) * c.columns, projection.end(), short(-1000));
        in.TakeAxialProjection(projection.data(), c.columns, 150);
        ArchDetector detector(in);
        EXPECT_EQ(detector.m_bSmallFov, c.columns == 150);
        std::vector<ArchPoint> table(kTableRecords);
        table[0].x = 3;
        table[1] = {c.columns / 2 - 35, 80};
        table[2] = {c.columns / 2, 40};
        table[3] = {c.columns / 2 + 35, 80};
        detector.ExtendArchEnd(table, c.mandible, true);
        ASSERT_EQ(table[0].x, c.extended ? 4 : 3);
        EXPECT_EQ(detector.m_nFitPointCount, c.extended ? 4 : 7);
        if (c.extended && c.columns == 150)
            EXPECT_GT(table[4].y, 80);   // toward the back of the head, 5 mm before the walk's end
        EXPECT_EQ(table[3].x, c.columns / 2 + 35);
    }
}

// The jaw phantom with 1 mm slices over the usual field: the mandible lies on one of the truth's levels, its control points
// on the truth's arch centre curve, and its two ends extended from the truth's ends over the axial projection.
TEST(ArchDetection, FindsThePhantomsArches)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 320;
    spec.slices = 90;
    spec.voxelSizeMm = 0.5;
    spec.sliceSpacingMm = 1.0;
    static const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    std::vector<short*> slices;
    for (int z = 0; z < spec.slices; ++z)
        slices.push_back(const_cast<short*>(phantom.Slice(z)));
    std::vector<short> projection(std::size_t(spec.columns) * spec.rows, -1000);
    for (int z = 0; z < spec.slices; ++z)
        for (std::size_t i = 0; i < projection.size(); ++i)
            projection[i] = std::max(projection[i], slices[std::size_t(z)][i]);

    ArchDetectionInputs in;
    in.slices = slices.data();
    in.columns = spec.columns;
    in.rows = spec.rows;
    in.sliceCount = spec.slices;
    in.voxelSize = 0.5;
    in.sliceThickness = 1.0;
    in.fillValue = -2000;
    in.axialProjection = projection.data();
    in.projectionWidth = spec.columns;
    in.projectionHeight = spec.rows;
    ArchDetector detector(in);
    ArchTables mandible, maxilla;
    ASSERT_TRUE(detector.DetectArches(mandible, maxilla));

    for (auto [jaw, tables] : {std::pair{vx::studygen::Jaw::Mandible, &mandible},
                               std::pair{vx::studygen::Jaw::Maxilla, &maxilla}}) {
        SCOPED_TRACE(int(jaw));
        ASSERT_GE(tables->slice, 0);
        const vx::studygen::ArchLevel* truth = phantom.truth.Arch(tables->slice, jaw);
        ASSERT_NE(truth, nullptr) << "slice " << tables->slice;
        const int n = tables->PointCount();
        ASSERT_GE(n, 3);
        for (int i = 2; i < n; ++i) {
            const ArchPoint p = tables->points[std::size_t(i)];
            double nearest = 1e9;
            for (std::size_t k = 1; k < truth->points.size(); ++k) {
                // distance to the truth's polyline segment
                const auto a = truth->points[k - 1], b = truth->points[k];
                const double vx = b.x - a.x, vy = b.y - a.y;
                const double len2 = vx * vx + vy * vy;
                const double t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0) : 0.0;
                nearest = std::min(nearest, std::hypot(a.x + t * vx - p.x, a.y + t * vy - p.y));
            }
            EXPECT_LE(nearest * spec.voxelSizeMm, 2.0) << "point " << i << " at " << p.x << "," << p.y;
        }
        // The two ends were extended from the body's ends (which lie on the truth's ends) backwards and outwards,
        // 20 degrees from straight back for the mandible, 10 for the maxilla, and stay in the field: the mandible
        // keeps 11 control points, the maxilla 9.
        EXPECT_EQ(n, jaw == vx::studygen::Jaw::Mandible ? 11 : 9);
        const double angle = jaw == vx::studygen::Jaw::Mandible ? 20.0 : 10.0;
        const struct {
            ArchPoint end, from;
            vx::studygen::Point2 truthEnd;
            double outward;
        } ends[] = {{tables->points[1], tables->points[2], truth->points.front(), -1.0},
                    {tables->points[std::size_t(n)], tables->points[std::size_t(n) - 1], truth->points.back(), 1.0}};
        for (const auto& e : ends) {
            SCOPED_TRACE(e.outward);
            EXPECT_LE(std::hypot(e.from.x - e.truthEnd.x, e.from.y - e.truthEnd.y) * spec.voxelSizeMm, 2.0);
            const double dx = e.end.x - e.from.x, dy = e.end.y - e.from.y;
            EXPECT_GE(std::hypot(dx, dy) * spec.voxelSizeMm, 10.0);
            EXPECT_NEAR(std::atan2(e.outward * dx, dy) * 180.0 / std::acos(-1.0), angle, 3.0);
            EXPECT_TRUE(e.end.x >= 0 && e.end.y >= 0 && e.end.x < spec.columns && e.end.y < spec.rows);
        }
    }

    // The mandible's panoramic (MIP over the 10 mm slab): every lower tooth of the truth is a bright blob at its
    // place along the arch (within 2 mm of the curve sample nearest to its crown centre) on its crown's rows.
    PanoState state;
    state.mandible = mandible;
    PanoImageInputs image;
    image.slices = slices.data();
    image.columns = spec.columns;
    image.rows = spec.rows;
    image.sliceCount = spec.slices;
    image.voxelSize = spec.voxelSizeMm;
    ASSERT_EQ(ComputePanoImage(state, true, image, nullptr), PanoImageStatus::Ok);
    const int samples = state.mandible.SampleCount();
    ASSERT_EQ(state.panWidth, samples);
    int lowerTeeth = 0;
    for (const vx::studygen::ToothCentre& tooth : phantom.truth.teeth) {
        if (tooth.number < 31 || tooth.number > 47)
            continue;
        ++lowerTeeth;
        SCOPED_TRACE(tooth.number);
        int column = 1;
        for (int k = 1; k <= samples; ++k) {
            const ArchSample& a = state.mandible.curve[std::size_t(k)];
            const ArchSample& b = state.mandible.curve[std::size_t(column)];
            if (std::hypot(a.x - tooth.crown.x, a.y - tooth.crown.y) < std::hypot(b.x - tooth.crown.x, b.y - tooth.crown.y))
                column = k;
        }
        const int reach = static_cast<int>(2.0 / spec.voxelSizeMm);   // about one sample per pixel
        const int row = static_cast<int>(std::lround(tooth.crown.z));
        int brightest = -32768;
        for (int c = std::max(1, column - reach); c <= std::min(samples, column + reach); ++c)
            brightest = std::max<int>(brightest, state.panImage[std::size_t(row) * samples + std::size_t(c - 1)]);
        EXPECT_GE(brightest, vx::studygen::kToothValue - 300) << "column " << column << " row " << row;
    }
    EXPECT_EQ(lowerTeeth, 14);
}

} // namespace

#include "screens/implant/model/PanoRun.h"
#include "tests/support/Sandbox.h"

#include <QDir>

namespace {

TEST(PanoRun, DetectsOnceThenTakesTheCache)
{
    const RingVolume volume(128, 128, 40, 30, 50, 3);
    const QString folder = vx::test::SandboxRoot() + "/workup";
    ASSERT_TRUE(QDir().mkpath(folder));
    PanoRunInputs in;
    in.detection = volume.Inputs(0.5, 1.0);
    in.image.slices = volume.pointers.data();
    in.image.columns = in.image.rows = 128;
    in.image.sliceCount = 40;
    in.image.voxelSize = 0.5;

    PanoState state;
    PanoStatusFiles files(state);
    files.m_szWorkupFolder = folder;
    PanoRunResult first = RunPanoramic(state, files, in);
    EXPECT_EQ(first.detections, 1);
    EXPECT_TRUE(first.loaded);
    EXPECT_FALSE(first.detectionFailed);
    EXPECT_EQ(state.mandible.slice, 29);
    EXPECT_EQ(state.panWidth, state.mandible.SampleCount());
    // The control points run from left to right.
    EXPECT_LT(state.mandible.points[1].x, state.mandible.points[std::size_t(state.mandible.PointCount())].x);

    PanoState again;
    PanoStatusFiles second(again);
    second.m_szWorkupFolder = folder;
    const PanoRunResult cached = RunPanoramic(again, second, in);
    EXPECT_EQ(cached.detections, 0);
    EXPECT_TRUE(cached.loaded);
    EXPECT_EQ(again.panImage, state.panImage);
    EXPECT_FALSE(cached.tallVolume);

    // A cancelled run loads nothing and leaves both slices at -1.
    PanoState stopped;
    PanoStatusFiles third(stopped);
    third.m_szWorkupFolder = folder;
    in.forceRecompute = true;
    in.detection.cancelled = [] { return true; };
    const PanoRunResult cancelled = RunPanoramic(stopped, third, in);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.loaded);
    EXPECT_EQ(stopped.mandible.slice, -1);
    EXPECT_EQ(stopped.maxilla.slice, -1);
}

} // namespace
