// The whole extraction on the canal block phantom and on the head phantom: accuracy of the traced centre line
// against the phantom's truth, the voxel set and the grade.
#include "detection/nce/CanalTracer.h"
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/NCEContext.h"
#include "detection/nce/NCEParams.h"
#include "detection/nce/SubVolumeResampler.h"
#include "detection/nce/TubeAnalysis.h"
#include "tests/support/SharedPhantom.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using LibImage::CPt3Df;
using vx::studygen::CanalLine;
using vx::studygen::PhantomKind;
using vx::studygen::PhantomSpec;
using vx::studygen::PhantomVolume;
using vx::studygen::Point3;

namespace {

PhantomSpec CanalSpec(int columns, int rows, int slices, double voxel)
{
    PhantomSpec spec;
    spec.kind = PhantomKind::Canal;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = spec.sliceSpacingMm = voxel;
    return spec;
}

// Distances (mm) of the path, followed along its Catmull-Rom curves (as the voxel set and the grade read it) in
// steps of 0.1 voxel, from the true centre line; samples whose nearest true point lies within 2 mm of either end are
// left out.
struct Accuracy {
    double mean = 0, p95 = 0, max = 0;
    double startMm = 0, endMm = 0; // distances of the path's ends from the marked points
};

Accuracy Measure(const std::vector<CPt3Df>& points, const CanalLine& line, double voxel, double sliceMm = 0.0)
{
    // Slice steps count in pixels of the slice spacing.
    const double zs = sliceMm > 0.0 ? sliceMm / voxel : 1.0;
    CPointPath source;
    for (const CPt3Df& p : points)
        source.Add(p);
    CPointPath curve;
    curve.ResampleCatmullRom(source, 0.1f);
    const std::vector<CPt3Df>& path = points.size() >= 2 ? curve.Points() : points;
    Accuracy a;
    const std::vector<Point3>& truth = line.points;
    const std::size_t skip = static_cast<std::size_t>(std::lround(2.0 / 0.1));
    std::vector<double> distances;
    auto nearest = [&](double x, double y, double z, std::size_t* index) {
        double best = 1e30;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const double d = std::hypot(x - truth[i].x, y - truth[i].y, (z - truth[i].z) * zs);
            if (d < best) {
                best = d;
                *index = i;
            }
        }
        return best * voxel;
    };
    for (const CPt3Df& p : path) {
        std::size_t index = 0;
        const double d = nearest(p.x, p.y, p.z, &index);
        if (index >= skip && index + skip < truth.size())
            distances.push_back(d);
    }
    if (!distances.empty()) {
        std::sort(distances.begin(), distances.end());
        double sum = 0;
        for (double d : distances)
            sum += d;
        a.mean = sum / distances.size();
        a.p95 = distances[static_cast<std::size_t>(0.95 * (distances.size() - 1))];
        a.max = distances.back();
    }
    auto toMarked = [&](const CPt3Df& p, const Point3& m) {
        return std::hypot(p.x - m.x, p.y - m.y, (p.z - m.z) * zs) * voxel;
    };
    if (!path.empty()) {
        // The path runs from the first ordered point (the larger y, else the first given) to the last: match the
        // ends to the marked points whichever way round they lie.
        const double straight = toMarked(path.front(), line.marked[0]) + toMarked(path.back(), line.marked[1]);
        const double crossed = toMarked(path.front(), line.marked[1]) + toMarked(path.back(), line.marked[0]);
        a.startMm = straight <= crossed ? toMarked(path.front(), line.marked[0]) : toMarked(path.front(), line.marked[1]);
        a.endMm = straight <= crossed ? toMarked(path.back(), line.marked[1]) : toMarked(path.back(), line.marked[0]);
    }
    return a;
}

std::vector<CPt3Df> Points16(const std::vector<std::uint16_t>& values)
{
    std::vector<CPt3Df> points;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        points.push_back({float(values[i]), float(values[i + 1]), float(values[i + 2])});
    return points;
}

std::vector<std::uint16_t> Marked(const CanalLine& line, bool reversed)
{
    const Point3& a = line.marked[reversed ? 1 : 0];
    const Point3& b = line.marked[reversed ? 0 : 1];
    return {static_cast<std::uint16_t>(a.x), static_cast<std::uint16_t>(a.y), static_cast<std::uint16_t>(a.z),
            static_cast<std::uint16_t>(b.x), static_cast<std::uint16_t>(b.y), static_cast<std::uint16_t>(b.z)};
}

// One extraction with every output, and the float path of the same tracing.
struct Extraction {
    int result = -1;
    std::vector<std::uint16_t> path16, voxels;
    std::int32_t grade = -1;
    std::vector<CPt3Df> path;
};

Extraction Extract(PhantomVolume& volume, std::vector<std::uint16_t> marked)
{
    Extraction e;
    std::vector<std::int16_t*> slices = volume.SlicePointers();
    CNCEParams params;
    params.m_ppSlices = slices.data();
    params.m_nColumns = volume.columns;
    params.m_nRows = volume.rows;
    params.m_nSlices = volume.slices;
    params.m_fVoxelSize = static_cast<float>(volume.voxelSizeMm);
    params.m_pMarkedPath = &marked;
    params.m_pCanalPath = &e.path16;
    params.m_pCanalVoxels = &e.voxels;
    params.m_pnGrade = &e.grade;
    e.result = NCEExtractCanal(&params);
    CNCEContext context;
    if (context.Setup(params) && context.TraceCanal())
        e.path = context.m_path.Points();
    return e;
}

// The float path of one tracing, and its 16-bit form as the extraction writes it.
Extraction Trace(PhantomVolume& volume, std::vector<std::uint16_t> marked, int threads = 0)
{
    Extraction e;
    std::vector<std::int16_t*> slices = volume.SlicePointers();
    CNCEParams params;
    params.m_ppSlices = slices.data();
    params.m_nColumns = volume.columns;
    params.m_nRows = volume.rows;
    params.m_nSlices = volume.slices;
    params.m_fVoxelSize = static_cast<float>(volume.voxelSizeMm);
    params.m_fSliceSpacing = static_cast<float>(volume.sliceSpacingMm);
    params.m_pMarkedPath = &marked;
    CNCEContext context;
    if (!context.Setup(params))
        return e;
    context.OrderMarkedPoints();
    context.ComputeWorkingBox();
    CCanalTracer tracer(context.m_info);
    tracer.m_nThreads = threads;
    e.result = tracer.Run();
    e.path = context.m_path.Points();
    const int extents[3] = {volume.columns, volume.rows, volume.slices};
    NCEWritePath(context.m_path, extents, e.path16);
    return e;
}

void ExpectAccurate(const Extraction& e, const CanalLine& line, double voxel, const char* what, bool endsAndMax = true,
                    double sliceMm = 0.0)
{
    ASSERT_EQ(e.result, NCE_OK) << what;
    const Accuracy a = Measure(e.path, line, voxel, sliceMm);
    const Accuracy a16 = Measure(Points16(e.path16), line, voxel, sliceMm);
    std::printf("%s: mean %.3f p95 %.3f max %.3f mm, ends %.2f / %.2f mm; 16-bit mean %.3f p95 %.3f max %.3f\n", what,
                a.mean, a.p95, a.max, a.startMm, a.endMm, a16.mean, a16.p95, a16.max);
    EXPECT_LE(a.mean, 0.5) << what;
    EXPECT_LE(a.p95, 0.8) << what;
    EXPECT_LE(a16.mean, 0.85) << what;
    EXPECT_LE(a16.p95, 1.15) << what;
    if (endsAndMax) {
        EXPECT_LE(a.max, 1.2) << what;
        EXPECT_LE(a16.max, 1.55) << what;
        EXPECT_LE(a.startMm, 2.0) << what;
        EXPECT_LE(a.endMm, 2.0) << what;
    }
}

} // namespace

TEST(CanalExtraction, BlockPhantomIsTracedInEitherOrderWithItsVoxelSetAndGrade)
{
    // A copy of the block the cases share.
    PhantomVolume v = *vx::test::SharedPhantom(CanalSpec(160, 160, 100, 0.4));
    const CanalLine& line = v.truth.canalLines.at(0);
    const double voxel = 0.4;

    // The canal, its wall and 2 mm around it lie inside the working box of its marked points.
    {
        const int lo[3] = {int(std::min(line.marked[0].x, line.marked[1].x)), int(std::min(line.marked[0].y, line.marked[1].y)),
                           int(std::min(line.marked[0].z, line.marked[1].z))};
        const int hi[3] = {int(std::max(line.marked[0].x, line.marked[1].x)), int(std::max(line.marked[0].y, line.marked[1].y)),
                           int(std::max(line.marked[0].z, line.marked[1].z))};
        const int extents[3] = {v.columns, v.rows, v.slices};
        const float sizes[3] = {0.4f, 0.4f, 0.4f};
        const NCEBox box = NCEWorkingBox(lo, hi, extents, sizes);
        const double reach = (line.lumenRadiusMm + v.truth.canalWallMm + 2.0) / voxel;
        for (const Point3& p : line.points) {
            EXPECT_GE(p.x - reach, box.x0);
            EXPECT_LE(p.x + reach, box.x1);
            EXPECT_GE(p.y - reach, box.y0);
            EXPECT_LE(p.y + reach, box.y1);
            EXPECT_GE(p.z - reach, box.z0);
            EXPECT_LE(p.z + reach, box.z1);
        }
    }

    const Extraction e = Extract(v, Marked(line, false));
    ExpectAccurate(e, line, voxel, "N1");
    EXPECT_EQ(e.grade, 5);
    const Extraction oneThread = Trace(v, Marked(line, false), 1);
    EXPECT_EQ(oneThread.path, e.path) << "the same path on one thread as on the machine's cores";
    const Extraction reversed = Trace(v, Marked(line, true));
    ExpectAccurate(reversed, line, voxel, "N1, points in the other order");

    // The voxel set: near the path, covering the lumen, little beyond it.
    ASSERT_FALSE(e.voxels.empty());
    std::vector<CPt3Df> dense;
    CPointPath path;
    for (const CPt3Df& p : e.path)
        path.Add(p);
    CPointPath fine;
    ASSERT_EQ(fine.ResampleCatmullRom(path, 0.25f), 1);
    auto distanceToPath = [&](double x, double y, double z) {
        double best = 1e30;
        for (const CPt3Df& p : fine.Points())
            best = std::min(best, std::hypot(x - p.x, y - p.y, z - p.z));
        return best * voxel;
    };
    auto distanceToTruth = [&](double x, double y, double z, std::size_t* index) {
        double best = 1e30;
        for (std::size_t i = 0; i < line.points.size(); i += 2) {
            const double d = std::hypot(x - line.points[i].x, y - line.points[i].y, z - line.points[i].z);
            if (d < best) {
                best = d;
                *index = i;
            }
        }
        return best * voxel;
    };
    const double limit = 1.5 + 0.5 * std::sqrt(3.0) * voxel + 0.3 * voxel; // the path samples lie 3 voxels apart
    std::vector<char> included(static_cast<std::size_t>(v.columns) * v.rows * v.slices, 0);
    int beyond = 0;
    const int count = static_cast<int>(e.voxels.size() / 3);
    for (int i = 0; i < count; ++i) {
        const int x = e.voxels[3 * i], y = e.voxels[3 * i + 1], z = e.voxels[3 * i + 2];
        if (i > 0) {
            const int px = e.voxels[3 * i - 3], py = e.voxels[3 * i - 2], pz = e.voxels[3 * i - 1];
            ASSERT_TRUE(std::tie(pz, py, px) < std::tie(z, y, x)) << "scan order";
        }
        ASSERT_LE(distanceToPath(x, y, z), limit);
        std::size_t index = 0;
        if (distanceToTruth(x, y, z, &index) > line.lumenRadiusMm + 0.4)
            ++beyond;
        included[(static_cast<std::size_t>(z) * v.rows + y) * v.columns + x] = 1;
    }
    EXPECT_LE(beyond, count / 20) << "beyond the lumen: " << beyond << " of " << count;
    // Voxels whose distance from the box around the true line already exceeds the lumen's are left out unmeasured:
    // no point of the line lies nearer (a margin covers the rounding of either distance).
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const Point3& p : line.points) {
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    auto outsideBox = [&](double x, double y, double z, double mm) {
        const double c[3] = {x, y, z};
        double sq = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = std::max({lo[a] - c[a], 0.0, c[a] - hi[a]});
            sq += d * d;
        }
        return std::sqrt(sq) * voxel > mm + 1e-6;
    };
    int lumen = 0, found = 0;
    for (int z = 0; z < v.slices; ++z)
        for (int y = 60; y < 100; ++y)
            for (int x = 0; x < v.columns; ++x) {
                std::size_t index = 0;
                if (outsideBox(x, y, z, line.lumenRadiusMm - 0.4)
                    || distanceToTruth(x, y, z, &index) > line.lumenRadiusMm - 0.4 || index < 20 ||
                    index + 20 >= line.points.size())
                    continue;
                ++lumen;
                found += included[(static_cast<std::size_t>(z) * v.rows + y) * v.columns + x];
            }
    std::printf("voxel set: %d voxels, %d beyond the lumen; %d of %d lumen voxels\n", count, beyond, found, lumen);
    ASSERT_GT(lumen, 0);
    EXPECT_GE(found, lumen * 85 / 100);
}

TEST(CanalExtraction, RootBlockAndBridgeVariants)
{
    PhantomSpec plainSpec = CanalSpec(160, 160, 100, 0.4);
    PhantomSpec rootSpec = plainSpec;
    rootSpec.canalRoot = true;
    PhantomSpec bridgeSpec = plainSpec;
    bridgeSpec.canalBridge = true;
    PhantomVolume plain = *vx::test::SharedPhantom(plainSpec);
    PhantomVolume root = vx::studygen::GeneratePhantom(rootSpec);
    const CanalLine line = root.truth.canalLines.at(0);

    // The root block above the canal leaves the tube cost and direction along it nearly as they are.
    NCEVolumeInfo info;
    info.m_nColumns = plain.columns;
    info.m_nRows = plain.rows;
    info.m_nSlices = plain.slices;
    info.m_fVoxelSizeX = info.m_fVoxelSizeY = info.m_fVoxelSizeZ = 0.4f;
    int lo[3] = {1 << 20, 1 << 20, 1 << 20}, hi[3] = {0, 0, 0};
    for (const Point3& p : line.points) {
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], int(std::floor(c[a])) - 6);
            hi[a] = std::max(hi[a], int(std::ceil(c[a])) + 6);
        }
    }
    info.m_nX0 = std::int16_t(lo[0]);
    info.m_nY0 = std::int16_t(lo[1]);
    info.m_nZ0 = std::int16_t(lo[2]);
    info.m_nX1 = std::int16_t(hi[0]);
    info.m_nY1 = std::int16_t(hi[1]);
    info.m_nZ1 = std::int16_t(hi[2]);
    const int w = hi[0] - lo[0] + 1, h = hi[1] - lo[1] + 1, d = hi[2] - lo[2] + 1;
    struct Tube {
        LibImage::CVolStack<std::int16_t> v[6];
    };
    auto analyse = [&](PhantomVolume& volume, Tube& t) {
        std::vector<std::int16_t*> slices = volume.SlicePointers();
        info.m_ppSlices = slices.data();
        CGaussDerivativeFilter filter(info);
        const int orders[6][3] = {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(t.v[i].Allocate(w, h, d));
            ASSERT_EQ(filter.Apply(t.v[i], kHessianSigma, orders[i][0], orders[i][1], orders[i][2]), 1);
        }
        ASSERT_EQ(AnalyseHessian(t.v[0], t.v[3], t.v[5], t.v[1], t.v[2], t.v[4], w, h, d, nullptr), 1);
    };
    Tube a, b;
    analyse(plain, a);
    analyse(root, b);
    // Along the centre line: the voxel of lowest cost near
    // each true point moves at most one voxel, and the direction there turns by at most 10 degrees.
    int compared = 0;
    for (std::size_t i = 20; i + 20 < line.points.size(); i += 10) {
        const Point3& p = line.points[i];
        auto lowest = [&](Tube& t, int* at) {
            int best = 1 << 20;
            for (int dz = -2; dz <= 2; ++dz)
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int x = int(std::lround(p.x)) + dx - lo[0], y = int(std::lround(p.y)) + dy - lo[1],
                                  z = int(std::lround(p.z)) + dz - lo[2];
                        const int c = *t.v[1].At(x, y, z);
                        if (c < best) {
                            best = c;
                            at[0] = x;
                            at[1] = y;
                            at[2] = z;
                        }
                    }
        };
        int pa[3], pb[3];
        lowest(a, pa);
        lowest(b, pb);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(pa[k] - pb[k]), 1) << "point " << i;
        const double da[3] = {double(*a.v[0].At(pa[0], pa[1], pa[2])), double(*a.v[3].At(pa[0], pa[1], pa[2])),
                              double(*a.v[5].At(pa[0], pa[1], pa[2]))};
        const double db[3] = {double(*b.v[0].At(pa[0], pa[1], pa[2])), double(*b.v[3].At(pa[0], pa[1], pa[2])),
                              double(*b.v[5].At(pa[0], pa[1], pa[2]))};
        const double dot = std::fabs(da[0] * db[0] + da[1] * db[1] + da[2] * db[2]) /
                           (std::hypot(da[0], da[1], da[2]) * std::hypot(db[0], db[1], db[2]));
        EXPECT_GE(dot, std::cos(10.0 * 3.14159265358979 / 180.0)) << "point " << i;
        ++compared;
    }
    EXPECT_GT(compared, 5);

    // Traced past the root block: the line stays on the canal.
    const Extraction e = Trace(root, Marked(line, false));
    ExpectAccurate(e, line, 0.4, "N1 with the root block", false);
    plain = {};
    root = {};

    // Through the bridge: the grade drops.
    PhantomVolume bridge = vx::studygen::GeneratePhantom(bridgeSpec);
    std::vector<std::uint16_t> marked = Marked(line, false);
    std::vector<std::int16_t*> slices = bridge.SlicePointers();
    CNCEParams params;
    params.m_ppSlices = slices.data();
    params.m_nColumns = bridge.columns;
    params.m_nRows = bridge.rows;
    params.m_nSlices = bridge.slices;
    params.m_fVoxelSize = 0.4f;
    params.m_pMarkedPath = &marked;
    std::int32_t grade = -1;
    params.m_pnGrade = &grade;
    ASSERT_EQ(NCEExtractCanal(&params), NCE_OK);
    std::printf("grade through the bridge: %d\n", grade);
    EXPECT_LE(grade, 4);
}

TEST(CanalExtraction, FineScansResampledAndNot)
{
    // 0.25 mm x 416 columns: traced on 0.4 mm voxels and mapped back. Rows and slices only as many as the block's
    // middle needs.
    {
        PhantomVolume v = vx::studygen::GeneratePhantom(CanalSpec(416, 128, 160, 0.25));
        const CanalLine& line = v.truth.canalLines.at(0);
        const Extraction e = Trace(v, Marked(line, false));
        ExpectAccurate(e, line, 0.25, "0.25 mm x 416, resampled");
    }
    // 0.3 mm x 400 columns: not resampled.
    {
        PhantomVolume v = vx::studygen::GeneratePhantom(CanalSpec(400, 110, 134, 0.3));
        const CanalLine& line = v.truth.canalLines.at(0);
        const Extraction e = Trace(v, Marked(line, true));
        ExpectAccurate(e, line, 0.3, "0.3 mm x 400");
    }
}

TEST(CanalExtraction, BothCanalsOfTheHeadPhantomAreTracedFromTheirEnds)
{
    PhantomSpec spec; // the default head: vertebrae and blur on
    spec.metalFillings = true;
    PhantomVolume v = vx::studygen::GeneratePhantom(spec);
    ASSERT_EQ(v.truth.canalLines.size(), 2u);
    for (const CanalLine& line : v.truth.canalLines) {
        const Extraction e = Trace(v, Marked(line, false));
        ExpectAccurate(e, line, v.voxelSizeMm, line.name.c_str());
    }
}

TEST(CanalExtraction, SlicesFurtherApartThanThePixelsTraceAsAccuratelyAsCubicVoxels)
{
    // The block at 0.4 mm pixels with slices of 1.0 mm (2.5 times the pixel) and of 0.8 mm, marked from either end:
    // traced on cubic voxels and mapped back onto the slices.
    struct Case {
        double pixel, slice;
        int columns, slices;
        bool reversed;
    };
    for (const Case& c : {Case{0.4, 1.0, 160, 40, false}, Case{0.4, 0.8, 160, 50, true}}) {
        PhantomSpec spec = CanalSpec(c.columns, c.columns, c.slices, c.pixel);
        spec.sliceSpacingMm = c.slice;
        PhantomVolume v = vx::studygen::GeneratePhantom(spec);
        const CanalLine& line = v.truth.canalLines.at(0);
        const Extraction e = Trace(v, Marked(line, c.reversed));
        const std::string what = "pixels " + std::to_string(c.pixel) + " slices " + std::to_string(c.slice);
        // The 16-bit path rounds to whole slices: up to half a slice (0.5 mm) more.
        ExpectAccurate(e, line, c.pixel, what.c_str(), false, c.slice);
        const Accuracy a = Measure(e.path, line, c.pixel, c.slice);
        EXPECT_LE(a.max, 1.2) << what;
        EXPECT_LE(a.startMm, 2.0) << what;
        EXPECT_LE(a.endMm, 2.0) << what;
    }
}
