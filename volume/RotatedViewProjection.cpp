// The engine's rotated views: every pixel of a view projects the volume along its ray through the sampling box,
// rows shared among the worker pool's threads, and the working image enlarged to the Preview size.
#include "volume/WorkerThreadRotateVolume.h"

#include "core/VectorMath.h"
#include "platform/WorkerPool.h"
#include "platform/imaging/Resize.h"
#include "volume/AxisProjection.h"
#include "volume/BrickMaxima.h"
#include "volume/LaneWalks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <vector>

using namespace vx::reslice;

namespace {

// A run of neighbouring rays that read whole voxels and differ only by a constant step along x: its first ray's walk,
// the step between its rays (1/2^20 voxel), its length and its pixels.
struct VoxelRun {
    RayWalk lead;
    int64_t xStride;
    int length;
    short* out;

    // Runs that can be walked together: the same slices in the same order, the same way through each slice.
    bool InStepWith(const VoxelRun& o) const
    {
        return lead.z == o.lead.z && lead.dz == o.lead.dz && lead.count == o.lead.count && lead.dx == o.lead.dx &&
               lead.dy == o.lead.dy;
    }
};

// Maximum or mean of runs walked in step (InStepWith): step by step, every run reads its slice row, so the volume is
// read in memory order (rays along z or y), and the runs of neighbouring image rows read neighbouring slice rows
// together. Each pixel is left alone when its value is -32500.
void RunVoxelRuns(const WalkContext& w, const VoxelRun* runs, int runCount, std::vector<short>& best,
                  std::vector<int>& sum, std::vector<int>& kept)
{
    const RayWalk& lead = runs[0].lead;
    const int columns = w.columns;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(lead.dy >> kFineShift) * columns + (lead.dx >> kFineShift);
    const int sliceStep = static_cast<int>(lead.dz >> kFineShift);
    int total = 0;
    for (int j = 0; j < runCount; ++j)
        total += runs[j].length;
    auto rowOf = [&](const VoxelRun& run, int64_t k) {
        return w.slices[(lead.z >> kFineShift) + k * sliceStep] + (run.lead.y >> kFineShift) * columns +
               (run.lead.x >> kFineShift) + k * stride;
    };
    // The next step's slice rows are fetched ahead: the rows of consecutive steps lie far apart.
    auto prefetch = [&](int64_t k) {
        if (k >= lead.count)
            return;
        for (int j = 0; j < runCount; ++j) {
            const VoxelRun& run = runs[j];
            const std::ptrdiff_t span = (run.length - 1) * static_cast<std::ptrdiff_t>(run.xStride >> kFineShift);
            const char* p = reinterpret_cast<const char*>(rowOf(run, k) + std::min<std::ptrdiff_t>(0, span));
            const std::ptrdiff_t bytes = (span < 0 ? -span : span) * static_cast<std::ptrdiff_t>(sizeof(short));
            for (std::ptrdiff_t at = 0; at <= bytes; at += 64)
                __builtin_prefetch(p + at);
        }
    };
    if (w.average) {
        sum.assign(static_cast<std::size_t>(total), 0);
        kept.assign(static_cast<std::size_t>(total), 0);
        for (int64_t k = 0; k < lead.count; ++k) {
            prefetch(k + 1);
            int* a = sum.data();
            int* c = kept.data();
            for (int j = 0; j < runCount; ++j) {
                const VoxelRun& run = runs[j];
                const short* row = rowOf(run, k);
                const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(run.xStride >> kFineShift);
                for (int i = 0; i < run.length; ++i) {
                    const int v = row[i * step];
                    const bool keep = v != OUTSIDE_SAMPLE;
                    a[i] += keep ? v : 0;
                    c[i] += keep ? 1 : 0;
                }
                a += run.length;
                c += run.length;
            }
        }
        const int* a = sum.data();
        const int* c = kept.data();
        for (int j = 0; j < runCount; ++j) {
            for (int i = 0; i < runs[j].length; ++i) {
                if (c[i] != 0)
                    runs[j].out[i] = static_cast<short>(TruncToInt(static_cast<double>(a[i]) / static_cast<double>(c[i])));
            }
            a += runs[j].length;
            c += runs[j].length;
        }
        return;
    }
    best.assign(static_cast<std::size_t>(total), w.fill);
    for (int64_t k = 0; k < lead.count; ++k) {
        prefetch(k + 1);
        short* m = best.data();
        for (int j = 0; j < runCount; ++j) {
            const VoxelRun& run = runs[j];
            const short* row = rowOf(run, k);
            const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(run.xStride >> kFineShift);
            const int n = run.length;
            if (w.fill < OUTSIDE_SAMPLE) {
                for (int i = 0; i < n; ++i) {
                    const short v = row[i * step];
                    if (v > m[i] && v != OUTSIDE_SAMPLE)
                        m[i] = v;
                }
            } else if (step == 1) {
                // A missing sample can never beat a fill of -32500 or more.
                for (int i = 0; i < n; ++i)
                    m[i] = std::max(m[i], row[i]);
            } else {
                for (int i = 0; i < n; ++i)
                    m[i] = std::max(m[i], row[i * step]);
            }
            m += n;
        }
    }
    const short* m = best.data();
    for (int j = 0; j < runCount; ++j) {
        for (int i = 0; i < runs[j].length; ++i) {
            if (m[i] != OUTSIDE_SAMPLE)
                runs[j].out[i] = m[i];
        }
        m += runs[j].length;
    }
}


// The pixel grid of one rotated view: pixel (k, r) starts its ray at B + r step sign(h) V - k step U, with U and V
// scaled to unit length and B = c + halfU U - h V.
struct PlaneGrid {
    double base[3];
    double u[3];
    double v[3];
    double sign;
    int step;

    PlaneGrid(const double centre[3], int halfU, const double U[3], const double V[3], double h, int s)
        : u{U[0], U[1], U[2]}, v{V[0], V[1], V[2]}, sign(h > 0 ? 1.0 : (h < 0 ? -1.0 : 0.0)), step(s)
    {
        NormalizeVector3D(u, 1.0);
        NormalizeVector3D(v, 1.0);
        for (int i = 0; i < 3; ++i)
            base[i] = centre[i] + halfU * u[i] - h * v[i];
    }
    void RowStart(int r, double out[3]) const
    {
        const double along = static_cast<double>(r) * step * sign;
        for (int i = 0; i < 3; ++i)
            out[i] = base[i] + along * v[i];
    }
    void PixelStart(const double row[3], int k, double out[3]) const
    {
        const double across = static_cast<double>(k) * step;
        for (int i = 0; i < 3; ++i)
            out[i] = row[i] - across * u[i];
    }
};

// The unit direction of the first pixel's segment of the view (rows top down, pixels left to right) and whether that
// segment is shorter than 2 voxels; FALSE when no pixel's line meets the box.
bool FirstSegmentOfView(const PlaneGrid& grid, const BoxClipper& clipper, int width, int height, double direction[3],
                        bool& thin, int* pixelK = nullptr, int* pixelR = nullptr)
{
    for (int r = 0; r < height; ++r) {
        double row[3];
        grid.RowStart(r, row);
        for (int k = 0; k < width; ++k) {
            double p[3];
            grid.PixelStart(row, k, p);
            RaySegment segment;
            if (clipper.Clip(p, segment)) {
                for (int i = 0; i < 3; ++i)
                    direction[i] = segment.end[i] - segment.start[i];
                thin = Distance(segment.start, segment.end) < 2.0;
                NormalizeVector3D(direction, 1.0);
                if (pixelK && pixelR)
                    *pixelK = k, *pixelR = r;
                return true;
            }
        }
    }
    return false;
}

// How every row of a view is computed: thin views sample at each pixel's start; rays whose step is whole voxels (the
// views along an axis; their clipped start points are whole voxels too) read voxels, neighbouring rays together;
// any other view walks each ray through the sampler.
enum class RowPath { Thin, Voxels, Sampled };

RowPath ChooseRowPath(const WalkContext& w, const double direction[3], bool thin)
{
    if (thin)
        return RowPath::Thin;
    if (w.weighted)
        return RowPath::Sampled;
    for (int i = 0; i < 3; ++i) {
        if ((StepAlong(direction[i], 1) & (kFineOne - 1)) != 0)
            return RowPath::Sampled;
    }
    return RowPath::Voxels;
}

// What one thread keeps from row to row.
struct RowScratch : BundleScratch {
    std::vector<VoxelRun> runs;
    std::vector<RayWalk> walks;
    std::vector<char> clipped;
    std::vector<short> best;
    std::vector<int> sum;
    std::vector<int> kept;
};

// A thin view's row: the sample at each pixel's start (whose line meets the box).
void RenderThinRow(const CWorkerThreadRotateVolume& e, const PlaneGrid& grid, const BoxClipper& clipper, int r,
                   int width, short* out)
{
    double row[3];
    grid.RowStart(r, row);
    for (int k = 0; k < width; ++k) {
        double p[3];
        grid.PixelStart(row, k, p);
        RaySegment segment;
        if (!clipper.Clip(p, segment))
            continue;
        const short value =
            e.SampleTrilinear(TruncToInt(1024.0 * p[0]), TruncToInt(1024.0 * p[1]), TruncToInt(1024.0 * p[2]));
        if (value != OUTSIDE_SAMPLE)
            out[k] = value;
    }
}

// A row of projected rays: every ray of the row is clipped and planned first; on whole voxels, neighbouring rays that
// read the same slice rows are then walked together, else each ray on its own.
void RenderWalkedRow(const WalkContext& walk, const PlaneGrid& grid, const BoxClipper& clipper,
                     const double direction[3], int r, int width, bool voxels, short* out, RowScratch& scratch,
                     std::vector<VoxelRun>* deferred = nullptr)
{
    double row[3];
    grid.RowStart(r, row);
    scratch.walks.resize(static_cast<std::size_t>(width));
    scratch.clipped.assign(static_cast<std::size_t>(width), 0);
    for (int k = 0; k < width; ++k) {
        double p[3];
        grid.PixelStart(row, k, p);
        RaySegment segment;
        if (clipper.Clip(p, segment)) {
            scratch.clipped[k] = 1;
            scratch.walks[k] = PlanWalk(walk, segment, direction);
        }
    }
    const RayWalk* walks = scratch.walks.data();
    for (int k = 0; k < width;) {
        if (!scratch.clipped[k]) {
            ++k;
            continue;
        }
        const RayWalk& lead = walks[k];
        if (voxels && lead.count > 0 && lead.count < 65536 && lead.VoxelsOnly()) {
            int end = k + 1;
            int64_t stride = 0;
            while (end < width && scratch.clipped[end]) {
                const RayWalk& next = walks[end];
                if (next.count != lead.count || next.y != lead.y || next.z != lead.z || next.dx != lead.dx ||
                    next.dy != lead.dy || next.dz != lead.dz || !next.VoxelsOnly())
                    break;
                const int64_t gap = next.x - walks[end - 1].x;
                if (end == k + 1)
                    stride = gap;
                if (gap == 0 || gap != stride)
                    break;
                ++end;
            }
            if (end - k >= 2) {
                const VoxelRun run{lead, stride, end - k, out + k};
                if (deferred)
                    deferred->push_back(run);
                else
                    RunVoxelRuns(walk, &run, 1, scratch.best, scratch.sum, scratch.kept);
                k = end;
                continue;
            }
        }
        const short value = RunWalk(walk, lead);
        if (value != OUTSIDE_SAMPLE)
            out[k] = value;
        ++k;
    }
}


// Rows r0 .. r1 - 1 of a view whose rays read whole voxels: the runs of all the rows walked together when they are
// in step (the view along z: every row's runs read the same slices, so the band reads each slice's rows in one
// stretch), else run by run.
void RenderVoxelBand(const WalkContext& walk, const PlaneGrid& grid, const BoxClipper& clipper,
                     const double direction[3], int r0, int r1, int width, short* output, RowScratch& scratch)
{
    scratch.runs.clear();
    for (int r = r0; r < r1; ++r)
        RenderWalkedRow(walk, grid, clipper, direction, r, width, true, output + static_cast<std::ptrdiff_t>(r) * width,
                        scratch, &scratch.runs);
    const std::vector<VoxelRun>& runs = scratch.runs;
    if (runs.empty())
        return;
    bool inStep = true;
    for (const VoxelRun& run : runs)
        inStep = inStep && run.InStepWith(runs[0]);
    if (inStep) {
        RunVoxelRuns(walk, runs.data(), static_cast<int>(runs.size()), scratch.best, scratch.sum, scratch.kept);
        return;
    }
    for (const VoxelRun& run : runs)
        RunVoxelRuns(walk, &run, 1, scratch.best, scratch.sum, scratch.kept);
}

// The one axis a vector runs along (its other parts exactly zero), or -1.
int AlongOneAxis(const double v[3])
{
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
        if (v[i] == 0.0)
            continue;
        if (axis >= 0)
            return -1;
        axis = i;
    }
    return axis;
}

// A view whose rays run along one volume axis, its columns along another and its rows along the third (an unrotated
// view) reads whole voxels, and pixel (k, r) reads the voxels of column k's ray across and of row r's ray down: the
// view is planned from one ray per column (through the row of pixel (k0, r0), the first whose line meets the box)
// and one per row, checked against rays planned on a lattice of pixels, and reduced in the volume's memory order.
// FALSE when the view is not such a view or the check fails (`completed` then not set).
bool RenderAlongAxis(const WalkContext& walk, const PlaneGrid& grid, const BoxClipper& clipper,
                     const double direction[3], int k0, int r0, int width, int height, short* output, int threads,
                     const std::function<bool()>& stop, bool& completed)
{
    // Image column and row axes per ray axis.
    static constexpr int kLayout[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    const int axis = AlongOneAxis(clipper.d);
    if (axis < 0 || walk.weighted || AlongOneAxis(direction) != axis)
        return false;
    const int across = kLayout[axis][0];
    const int down = kLayout[axis][1];
    if (AlongOneAxis(grid.u) != across || AlongOneAxis(grid.v) != down)
        return false;

    auto plan = [&](int k, int r, RayWalk& ray) {
        double row[3];
        double p[3];
        grid.RowStart(r, row);
        grid.PixelStart(row, k, p);
        RaySegment segment;
        if (!clipper.Clip(p, segment))
            return false;
        ray = PlanWalk(walk, segment, direction);
        return true;
    };
    auto position = [](const RayWalk& ray, int i) { return i == 0 ? ray.x : (i == 1 ? ray.y : ray.z); };
    auto delta = [](const RayWalk& ray, int i) { return i == 0 ? ray.dx : (i == 1 ? ray.dy : ray.dz); };
    // The voxel a ray holds on axis i; -1 outside the sample bounds there, -2 between voxels.
    const int64_t lo[3] = {kFineLowXY, kFineLowXY, 0};
    const int64_t hi[3] = {FineHigh(walk.maxX), FineHigh(walk.maxY), FineHigh(walk.maxZ)};
    auto voxelOn = [&](const RayWalk& ray, int i) {
        const int64_t at = position(ray, i);
        if ((at & (kFineOne - 1)) != 0)
            return -2;
        return at < lo[i] || at > hi[i] ? -1 : static_cast<int>(at >> kFineShift);
    };

    // The voxel each image column (row) reads across (down), -1 where its ray samples nothing, and the first one that
    // samples; FALSE when a ray lies off whole voxels.
    auto voxelsOf = [&](int count, bool columns, std::vector<int>& voxels, int& first) {
        voxels.assign(static_cast<std::size_t>(count), -1);
        RayWalk ray{};
        for (int i = 0; i < count; ++i) {
            if (columns ? plan(i, r0, ray) : plan(k0, i, ray))
                voxels[static_cast<std::size_t>(i)] = voxelOn(ray, columns ? across : down);
            if (voxels[static_cast<std::size_t>(i)] == -2)
                return false;
            if (first < 0 && voxels[static_cast<std::size_t>(i)] >= 0)
                first = i;
        }
        return true;
    };
    std::vector<int> columnVoxel;
    std::vector<int> rowVoxel;
    int sampledK = -1;
    int sampledR = -1;
    if (!voxelsOf(width, true, columnVoxel, sampledK) || !voxelsOf(height, false, rowVoxel, sampledR))
        return false;
    if (sampledK < 0 || sampledR < 0) {
        // No ray samples anything: the image keeps its fill.
        completed = !stop();
        return true;
    }
    // Every ray that samples reads the same voxels along the axis.
    RayWalk along{};
    if (!plan(sampledK, sampledR, along) || ((position(along, axis) | delta(along, axis)) & (kFineOne - 1)) != 0 ||
        along.count >= 65536)
        return false;
    // Every 16th pixel across and down, and the last ones.
    auto next = [](int i, int n) { return i == n - 1 ? n : std::min(i + 16, n - 1); };
    RayWalk ray{};
    for (int r = 0; r < height; r = next(r, height)) {
        for (int k = 0; k < width; k = next(k, width)) {
            const bool clipped = plan(k, r, ray);
            if (columnVoxel[k] < 0 || rowVoxel[r] < 0) {
                if (clipped && ray.count > 0)
                    return false;
                continue;
            }
            if (!clipped || ray.count != along.count || voxelOn(ray, across) != columnVoxel[k] ||
                voxelOn(ray, down) != rowVoxel[r] || position(ray, axis) != position(along, axis) ||
                delta(ray, axis) != delta(along, axis))
                return false;
        }
    }
    if (along.count <= 0) {
        completed = !stop();
        return true;
    }

    vx::reslice::AxisProjection job;
    job.slices = walk.slices;
    job.columns = walk.columns;
    job.axis = axis;
    job.first = static_cast<int>(position(along, axis) >> kFineShift);
    job.count = static_cast<int>(along.count);
    job.step = static_cast<int>(delta(along, axis) / kFineOne);
    job.columnVoxel = columnVoxel.data();
    job.rowVoxel = rowVoxel.data();
    job.width = width;
    job.height = height;
    job.output = output;
    job.fill = walk.fill;
    job.average = walk.average;
    completed = vx::reslice::ProjectAlongAxis(job, threads, stop);
    return true;
}

// Rows r0 .. r1 - 1 of a view of interpolating rays (unweighted, the volume in one block): each row's rays planned
// and put in bundles of eight neighbours (a ray that fits none is walked on its own), then the bundles of all the
// rows walked together a few columns of bundles at a time, so that the rows share the slice rows they read.
void RenderSampledBand(const WalkContext& walk, const VolumeBlock& block, const PlaneGrid& grid,
                       const BoxClipper& clipper, const double direction[3], int r0, int r1, int width, short* output,
                       RowScratch& scratch, const vx::reslice::BrickMaxima* bricks)
{
    scratch.bundles.clear();
    scratch.rowBundles.clear();
    scratch.walks.resize(static_cast<std::size_t>(width));
    for (int r = r0; r < r1; ++r) {
        scratch.rowBundles.push_back(static_cast<int>(scratch.bundles.size()));
        short* out = output + static_cast<std::ptrdiff_t>(r) * width;
        double row[3];
        grid.RowStart(r, row);
        RayBundle bundle{};
        auto close = [&] {
            if (bundle.lanes == 0)
                return;
            bundle.kLo = bundle.first[0];
            bundle.kHi = bundle.end[0];
            for (int i = 1; i < bundle.lanes; ++i) {
                bundle.kLo = std::min<int64_t>(bundle.kLo, bundle.first[i]);
                bundle.kHi = std::max<int64_t>(bundle.kHi, bundle.end[i]);
            }
            bool fits = true;
            for (int i = 0; i < bundle.lanes; ++i) {
                const RayWalk& a = scratch.walks[static_cast<std::size_t>(bundle.out[i] - out)];
                const int64_t back = a.first - bundle.kLo;
                const int64_t at[3] = {a.x - back * a.dx, a.y - back * a.dy, a.z - back * a.dz};
                for (int c = 0; c < 3; ++c)
                    fits = fits && at[c] >= INT32_MIN && at[c] <= INT32_MAX;
                bundle.x[i] = static_cast<std::int32_t>(at[0]);
                bundle.y[i] = static_cast<std::int32_t>(at[1]);
                bundle.z[i] = static_cast<std::int32_t>(at[2]);
            }
            if (fits) {
                scratch.bundles.push_back(bundle);
            } else {
                // The rays lie too far apart for the lanes' positions (and the bricks' box of them): each on its own.
                for (int i = 0; i < bundle.lanes; ++i) {
                    const short value = RunWalk(walk, scratch.walks[static_cast<std::size_t>(bundle.out[i] - out)]);
                    if (value != OUTSIDE_SAMPLE)
                        *bundle.out[i] = value;
                }
            }
            bundle.lanes = 0;
        };
        for (int k = 0; k < width; ++k) {
            double p[3];
            grid.PixelStart(row, k, p);
            RaySegment segment;
            if (!clipper.Clip(p, segment))
                continue;
            const RayWalk a = PlanWalk(walk, segment, direction);
            scratch.walks[static_cast<std::size_t>(k)] = a;
            if (a.count <= 0 || a.count >= 65536 || !LanePositionsFit(a)) {
                const short value = RunWalk(walk, a);
                if (value != OUTSIDE_SAMPLE)
                    out[k] = value;
                continue;
            }
            if (bundle.lanes > 0 && (a.dx != bundle.dx || a.dy != bundle.dy || a.dz != bundle.dz))
                close();
            if (bundle.lanes == 0) {
                bundle.dx = static_cast<std::int32_t>(a.dx);
                bundle.dy = static_cast<std::int32_t>(a.dy);
                bundle.dz = static_cast<std::int32_t>(a.dz);
            }
            const int i = bundle.lanes++;
            bundle.first[i] = static_cast<std::int32_t>(a.first);
            bundle.end[i] = static_cast<std::int32_t>(a.first + a.count);
            bundle.out[i] = out + k;
            if (bundle.lanes == kBundle)
                close();
        }
        close();
    }
    scratch.rowBundles.push_back(static_cast<int>(scratch.bundles.size()));
    scratch.results.resize(scratch.bundles.size());
    // Four bundles across (32 columns) of every row of the band at a time.
    constexpr int kAcross = 4;
    const int rows = r1 - r0;
    int widest = 0;
    for (int i = 0; i < rows; ++i)
        widest = std::max(widest, scratch.rowBundles[static_cast<std::size_t>(i) + 1] - scratch.rowBundles[static_cast<std::size_t>(i)]);
    for (int j0 = 0; j0 < widest; j0 += kAcross) {
        scratch.group.clear();
        scratch.groupResults.clear();
        for (int i = 0; i < rows; ++i) {
            const int begin = scratch.rowBundles[static_cast<std::size_t>(i)];
            const int end = scratch.rowBundles[static_cast<std::size_t>(i) + 1];
            for (int j = begin + j0; j < std::min(end, begin + j0 + kAcross); ++j) {
                scratch.group.push_back(&scratch.bundles[static_cast<std::size_t>(j)]);
                scratch.groupResults.push_back(&scratch.results[static_cast<std::size_t>(j)]);
            }
        }
        WalkBundlesAvx2(block, scratch.group.data(), static_cast<int>(scratch.group.size()), walk.average, walk.fill,
                        scratch.groupResults.data(), bricks);
    }
    for (std::size_t j = 0; j < scratch.bundles.size(); ++j)
        StoreBundle(scratch.bundles[j], scratch.results[j], walk);
}

} // namespace

bool CWorkerThreadRotateVolume::ProjectPlane(const double D[3], const double U[3], const double V[3], short* output,
                                             double h)
{
    const int width = m_nWorkWidth;
    const int height = m_nWorkHeight;
    const int step = std::max(1, m_nStep);
    const PlaneGrid grid(m_dCentre, (m_nViewKind == VS_RL ? m_nBoxY : m_nBoxX) / 2, U, V, h, step);
    const BoxClipper clipper(*this, m_ClipPlanes, 6, D);

    // 1. The first segment of the view fixes the ray direction of every pixel and whether the view is thin.
    double direction[3] = {0.0, 0.0, 0.0};
    bool thin = false;
    int firstK = 0;
    int firstR = 0;
    if (!FirstSegmentOfView(grid, clipper, width, height, direction, thin, &firstK, &firstR))
        return !StopRequested();

    // 2. The row path, once for the whole view.
    const WalkContext walk = WalkContextOf(*this);
    const RowPath path = ChooseRowPath(walk, direction, thin);
    // Interpolating rays go in bundles through the eight-lane sampler where the CPU has it and the volume is one block.
    const VolumeBlock block = path == RowPath::Sampled && HaveAvx2()
                                  ? BlockOf(m_App.ppSlices, m_App.nColumns, m_App.nRows, m_App.nSlices)
                                  : VolumeBlock{};

    // 3. The rows, shared among the worker pool's threads; each row is computed the same way on any thread.
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = std::clamp(m_nRowThreads, 1, std::max(1, height));
    bool completed = true;
    if (path == RowPath::Voxels && RenderAlongAxis(walk, grid, clipper, direction, firstK, firstR, width, height, output,
                                                   threads, [this] { return StopRequested(); }, completed))
        return completed;
    std::vector<RowScratch> scratch(static_cast<std::size_t>(std::min(threads, pool.Threads())));
    std::atomic<bool> stopped{false};
    // A maximum projection at step 1 samples the neighbourhood of every voxel on its way more than once: one pass for
    // the brick maxima lets the rays pass over what cannot raise their maximum, and lets a mean projection count the runs
    // through bricks of one value (the padding around a scan) without sampling them.
    // The table is the volume's, kept from one projection to the next.
    std::shared_ptr<const vx::reslice::BrickMaxima> bricks;
    if (path == RowPath::Sampled && block.base && !walk.weighted && step == 1)
        bricks = vx::reslice::VolumeBrickMaxima(m_App, threads);
    if (path == RowPath::Voxels || (block.base && !walk.weighted)) {
        // Bands of rows, walked together.
        constexpr int kBand = 8;
        const int bands = (height + kBand - 1) / kBand;
        pool.ForEach(bands, threads, [&](int band, int thread) {
            if (stopped.load(std::memory_order_relaxed))
                return;
            if (StopRequested()) {
                stopped = true;
                return;
            }
            const int r0 = band * kBand;
            const int r1 = std::min(height, (band + 1) * kBand);
            RowScratch& mine = scratch[static_cast<std::size_t>(thread)];
            if (path == RowPath::Voxels)
                RenderVoxelBand(walk, grid, clipper, direction, r0, r1, width, output, mine);
            else
                RenderSampledBand(walk, block, grid, clipper, direction, r0, r1, width, output, mine,
                                  bricks && !bricks->Empty() ? bricks.get() : nullptr);
        });
        return !stopped.load();
    }
    pool.ForEach(height, threads, [&](int r, int thread) {
        if (stopped.load(std::memory_order_relaxed))
            return;
        if (StopRequested()) {
            stopped = true;
            return;
        }
        short* out = output + static_cast<std::ptrdiff_t>(r) * width;
        switch (path) {
        case RowPath::Thin:
            RenderThinRow(*this, grid, clipper, r, width, out);
            break;
        case RowPath::Voxels:
        case RowPath::Sampled:
            RenderWalkedRow(walk, grid, clipper, direction, r, width, path == RowPath::Voxels, out,
                            scratch[static_cast<std::size_t>(thread)]);
            break;
        }
    });
    return !stopped.load();
}

bool CWorkerThreadRotateVolume::RenderRotatedView()
{
    const int width = m_nWorkWidth;
    const int height = m_nWorkHeight;
    if (!m_psOutput || width <= 0 || height <= 0 || m_nOutWidth <= 0 || m_nOutHeight <= 0)
        return false;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // At step 1 the caller sizes the output like the working image; only then is it written directly.
    const bool direct = m_nStep == 1 && width == m_nOutWidth && height == m_nOutHeight;
    std::unique_ptr<short[]> work;
    short* image = m_psOutput;
    if (!direct) {
        work.reset(new (std::nothrow) short[count]);
        if (!work)
            return false;
        image = work.get();
    }
    std::fill(image, image + count, m_sFill);

    bool completed = true;
    switch (m_nViewKind) {
    case VS_CC:
    case VS_AXIAL: {
        const double d[3] = {-m_vBasisZ[0], -m_vBasisZ[1], -m_vBasisZ[2]};
        completed = ProjectPlane(d, m_vBasisX, m_vBasisY, image, -0.5 * m_nBoxY);
        break;
    }
    case VS_AP:
        completed = ProjectPlane(m_vBasisY, m_vBasisX, m_vBasisZ, image, 0.5 * m_nBoxZ);
        break;
    case VS_RL: {
        const double u[3] = {-m_vBasisY[0], -m_vBasisY[1], -m_vBasisY[2]};
        completed = ProjectPlane(m_vBasisX, u, m_vBasisZ, image, 0.5 * m_nBoxZ);
        break;
    }
    default:
        break;
    }
    if (!completed)
        return false;
    if (!direct)
        ZoomPreviewImage(image, width, height, m_psOutput, m_nOutWidth, m_nOutHeight);
    return true;
}

void ZoomPreviewImage(const short* image, int width, int height, short* output, int outWidth, int outHeight)
{
    // The image library's cubic resize of signed images; without memory for it the output is left as it is.
    vx::imaging::ResizeCubicS16(image, width, height, output, outWidth, outHeight);
}
