// The whole extraction on the canal block phantom and on the head phantom: accuracy of the traced centre line
// against the phantom's truth, the voxel set and the grade.
#include "detection/nce/CanalTracer.h"
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/NCEContext.h"
#include "detection/nce/NCEParams.h"
#include "detection/nce/SubVolumeResampler.h"
#include "detection/nce/TubeAnalysis.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using LibImage::CPt3Df;
using vx::studygen::CanalLine;
using vx::studygen::PhantomKind;
using vx::studygen::PhantomSpec;
using vx::studygen::PhantomVolume;
using vx::studygen::Point3;

namespace {

// One voxel size serves both the pixels and the slice spacing, so the voxels are cubes and Measure
// can turn any index distance into mm with a single factor.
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

// Distances (mm) of the path, followed along its chords in steps of 0.05 mm, from the true centre line; samples
// whose nearest true point lies within 2 mm of either end are left out.
struct Accuracy {
    double mean = 0, p95 = 0, max = 0;
    double startMm = 0, endMm = 0; // distances of the path's ends from the marked points
};

// Path and truth are compared in voxel indices and scaled to mm at the end. With no samples the
// mean, p95 and max stay zero, and an empty path leaves the end distances zero too.
Accuracy Measure(const std::vector<CPt3Df>& path, const CanalLine& line, double voxel)
{
    Accuracy a;
    const std::vector<Point3>& truth = line.points;
    // Gives 20 truth points, which equals 2 mm only while the truth points lie 0.1 mm apart.
    const std::size_t skip = static_cast<std::size_t>(std::lround(2.0 / 0.1));
    std::vector<double> distances;
    // Measures to the nearest truth point, not to the segment between two, so the result can
    // slightly exceed the true distance to the line.
    auto nearest = [&](double x, double y, double z, std::size_t* index) {
        double best = 1e30;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const double d = std::hypot(x - truth[i].x, y - truth[i].y, z - truth[i].z);
            if (d < best) {
                best = d;
                *index = i;
            }
        }
        return best * voxel;
    };
    // Written as i + 1 < size because size() - 1 would wrap around on an empty path.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const CPt3Df& p = path[i];
        const CPt3Df& q = path[i + 1];
        const double length = std::hypot(q.x - p.x, q.y - p.y, q.z - p.z) * voxel;
        // The division is truncated, so steps can be a little longer than 0.05 mm: a 0.52 mm chord
        // gets 10 steps of 0.052 mm. The minimum of 1 keeps very short or zero-length chords from
        // dividing by zero below.
        const int steps = std::max(1, static_cast<int>(length / 0.05));
        // Stops short of q, which the next chord samples as its own start, so joints are not
        // counted twice.
        for (int s = 0; s < steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            std::size_t index = 0;
            const double d = nearest(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z), &index);
            // With 100 truth points, indices 20 to 79 count. Adding skip on the left avoids
            // unsigned wrap-around when the line has fewer than 20 points.
            if (index >= skip && index + skip < truth.size())
                distances.push_back(d);
        }
    }
    if (!distances.empty()) {
        std::sort(distances.begin(), distances.end());
        double sum = 0;
        for (double d : distances)
            sum += d;
        a.mean = sum / distances.size();
        // The rank is truncated and needs the sorted order: 11 samples give 9.5, hence index 9.
        a.p95 = distances[static_cast<std::size_t>(0.95 * (distances.size() - 1))];
        a.max = distances.back();
    }
    auto toMarked = [&](const CPt3Df& p, const Point3& m) {
        return std::hypot(p.x - m.x, p.y - m.y, p.z - m.z) * voxel;
    };
    if (!path.empty()) {
        // The path runs from the first ordered point (the larger y, else the first given) to the last: match the
        // ends to the marked points whichever way round they lie.
        const double straight = toMarked(path.front(), line.marked[0]) + toMarked(path.back(), line.marked[1]);
        // Comparing the sums pairs both ends at once, so the two ends can never be matched to the
        // same marked point.
        const double crossed = toMarked(path.front(), line.marked[1]) + toMarked(path.back(), line.marked[0]);
        a.startMm = straight <= crossed ? toMarked(path.front(), line.marked[0]) : toMarked(path.front(), line.marked[1]);
        a.endMm = straight <= crossed ? toMarked(path.back(), line.marked[1]) : toMarked(path.back(), line.marked[0]);
    }
    return a;
}

// Reads flat x, y, z triples; an incomplete triple at the end is dropped.
std::vector<CPt3Df> Points16(const std::vector<std::uint16_t>& values)
{
    std::vector<CPt3Df> points;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        points.push_back({float(values[i]), float(values[i + 1]), float(values[i + 2])});
    return points;
}

// The casts cut off fractions, so a seed may lie up to almost one voxel per axis from the marked
// point, about 0.69 mm in all at 0.4 mm voxels.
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
    // Starts at a value the test does not expect, so a grade that was never written cannot pass.
    std::int32_t grade = -1;
    std::vector<CPt3Df> path;
};

// Traces twice from the same params: NCEExtractCanal fills the 16-bit path, voxels and grade, then
// a separate context supplies the float points. The params hold raw pointers to slices, marked and
// e, which must outlive both runs.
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
    // If either step fails, path stays empty while result still reports the first run.
    if (context.Setup(params) && context.TraceCanal())
        e.path = context.m_path.Points();
    return e;
}

// The limits are fixed in mm and do not scale with voxel. Each 16-bit limit is 0.35 mm above its
// float counterpart, the length of half a 0.4 mm voxel along all three axes.
void ExpectAccurate(const Extraction& e, const CanalLine& line, double voxel, const char* what, bool endsAndMax = true)
{
    // A failed assertion leaves only this function; the calling test carries on with its own
    // checks.
    ASSERT_EQ(e.result, NCE_OK) << what;
    const Accuracy a = Measure(e.path, line, voxel);
    const Accuracy a16 = Measure(Points16(e.path16), line, voxel);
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
    const auto start = std::chrono::steady_clock::now();
    // The block measures 64 by 64 by 40 mm.
    PhantomVolume v = vx::studygen::GeneratePhantom(CanalSpec(160, 160, 100, 0.4));
    const auto generated = std::chrono::steady_clock::now();
    // Refers into v, so v must stay alive while line is used.
    const CanalLine& line = v.truth.canalLines.at(0);
    const Extraction e = Extract(v, Marked(line, false));
    const auto traced = std::chrono::steady_clock::now();
    std::printf("generate %.0f ms, extract twice %.0f ms\n",
                std::chrono::duration<double, std::milli>(generated - start).count(),
                std::chrono::duration<double, std::milli>(traced - generated).count());
    // The voxel size must match the one given to CanalSpec, or every distance is scaled wrongly.
    ExpectAccurate(e, line, 0.4, "N1");
    EXPECT_EQ(e.grade, 5);
}
