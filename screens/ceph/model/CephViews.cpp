/*
 * Computes the pictures of the image panes from the volume, except the frontal one, which is
 * copied. The lateral entry points check their inputs, allocate the filled picture and hand
 * ProjectLateral a span along x and a function that finishes each pixel. ProjectLateral takes the
 * maximum directly from the voxels when neither rotation nor weighting is needed, and otherwise
 * goes through the ray engine. Picture row z stands for slice z, and each row is written by one
 * thread only, so the threads share the output without locks.
 */
#include "screens/ceph/model/CephViews.h"

#include "core/SampleValues.h"
#include "platform/WorkerPool.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>

namespace vx::ceph {

namespace {

// Full alone asks for weighted rays, and Left alone is written in the opposite column direction.
// Right and Slab are projected alike and differ only in their span.
enum class Ray { Full, Right, Left, Slab };

// Rows per band handed to a thread: neighbouring rows of a turned view read neighbouring slices.
constexpr int kBand = 8;

// Both expect values that are not negative: 510 goes up to 512, 403 down to 400.
int RoundUp4(int v) { return (v + 3) / 4 * 4; }
int RoundDown4(int v) { return v / 4 * 4; }

// The rays of one lateral image, projected row by row into `out` (already sized width x height); `post` turns the
// engine's value of ray j into the pixel.
template <typename Post>
CephViewStatus ProjectLateral(const LateralInputs& in, Ray kind, int width, int height, double x0, double x1,
                              CephImage& out, Post post)
{
    const bool weighted = kind == Ray::Full;
    const bool rotated = in.rotation && in.rotation->IsRotated();
    const int threads = std::max(1, in.threads);
    auto forRows = [&](const std::function<void(int z, int thread)>& projectRow) {
        if (threads == 1) {
            for (int z = height - 1; z >= 0; --z)
                projectRow(z, 0);
            return;
        }
        // The band count is rounded up and the last band cut at the height: 403 rows make 51
        // bands, the last holding rows 400 to 402.
        WorkerPool::Shared().ForEach((height + kBand - 1) / kBand, threads, [&](int band, int thread) {
            for (int z = band * kBand; z < std::min(height, (band + 1) * kBand); ++z)
                projectRow(z, thread);
        });
    };
    if (!rotated && !weighted) {
        // Unturned rays along x at whole rows and slices sample the voxels themselves: each pixel is the maximum of
        // its row's span within the engine's sample bounds (columns 1 ... C - 2, rows 1 ... R - 2, slices 0 ... S - 2),
        // never below the engine's fill, as the engine's walk gives it.
        const int xs = std::max(int(std::ceil(x0)), 1);
        // A span reaching past the volume is cut here; if nothing is left of it, xs exceeds xe and
        // the pixels stay at AIR_SAMPLE.
        const int xe = std::min(int(std::floor(x1)), in.columns - 2);
        forRows([&](int z, int) {
            short* row = out.samples.data() + std::size_t(z) * std::size_t(out.width);
            for (int j = 1; j <= width; ++j) {
                short v = AIR_SAMPLE;
                if (z <= in.sliceCount - 2 && j <= in.rows - 2) {
                    const short* line = in.slices[z] + std::size_t(j) * std::size_t(in.columns);
                    for (int x = xs; x <= xe; ++x)
                        v = std::max(v, line[x]);
                }
                // Ray j runs at volume row j. It lands in column width - j, so row 1 is at the
                // right edge, while the left half is mirrored and has row 1 in column 0.
                row[kind == Ray::Left ? j - 1 : width - j] = post(j, v);
            }
        });
        return CephViewStatus::Ok;
    }

    AppInputs app;
    app.ppSlices = in.slices;
    app.nColumns = in.columns;
    app.nRows = in.rows;
    app.nSlices = in.sliceCount;
    app.dVoxelSize = in.voxelSize;
    auto engines = MakeRayEngines(app, 1, VS_RL, width, height, 0, weighted, in.rotation);
    CWorkerThreadRotateVolume& engine = *engines[0];
    engine.m_bWeighted = weighted;

    // The rays of j = 1 ... width in slice 0, each along x (turned with the volume when rotated).
    std::vector<RaySegment> segments;
    // Three components per ray, in ray order: those of ray j start at index 3 * (j - 1).
    std::vector<double> directions;
    segments.reserve(std::size_t(width));
    directions.reserve(std::size_t(width) * 3);
    for (int j = 1; j <= width; ++j) {
        double direction[3] = {1.0, 0.0, 0.0};
        if (rotated)
            in.rotation->RotateVector(&direction[0], &direction[1], &direction[2]);
        segments.push_back(RaySegment{{x0, double(j), 0.0}, {x1, double(j), 0.0}});
        directions.insert(directions.end(), direction, direction + 3);
    }
    std::unique_ptr<SliceSegmentSet> flat;
    std::unique_ptr<TurnedSegmentSet> turned;
    if (!rotated)
        flat = std::make_unique<SliceSegmentSet>(engine, segments.data(), directions.data(), width);
    else
        turned = std::make_unique<TurnedSegmentSet>(engine, *in.rotation, segments.data(), directions.data(), width);

    // Each thread has its own line buffer, since rows projected at the same time would overwrite
    // each other's values in a shared one.
    std::vector<std::vector<short>> scratch(std::size_t(threads), std::vector<short>(std::size_t(width), 0));
    auto projectRow = [&](int z, int thread) {
        std::vector<short>& values = scratch[std::size_t(thread)];
        if (flat)
            flat->Project(z, values.data());
        else
            turned->Project(z, values.data());
        short* row = out.samples.data() + std::size_t(z) * std::size_t(out.width);
        for (int j = 1; j <= width; ++j) {
            const int column = kind == Ray::Left ? j - 1 : width - j;
            row[column] = post(j, values[std::size_t(j - 1)]);
        }
    };
    forRows(projectRow);
    return CephViewStatus::Ok;
}

// The height may not exceed the slice count because rows are used as slice numbers.
bool Usable(const LateralInputs& in)
{
    return in.slices && in.columns > 0 && in.rows > 0 && in.sliceCount > 0 && in.width > 0 && in.height > 0
        && in.height <= in.sliceCount;
}

bool Allocate(CephImage& out, int width, int height, short fill)
{
    try {
        out.samples.assign(std::size_t(width) * std::size_t(height), fill);
    } catch (const std::bad_alloc&) {
        // Dropping the image on failure keeps its size and its samples in step; the new size is
        // set only once the samples exist.
        out = CephImage();
        return false;
    }
    out.width = width;
    out.height = height;
    return true;
}

CephViewStatus MaximumHalf(const LateralInputs& in, Ray kind, short fill, CephImage& out)
{
    if (!Usable(in))
        return CephViewStatus::NoVolume;
    if (!Allocate(out, in.width, in.height, fill))
        return CephViewStatus::OutOfMemory;
    // With 512 columns the right half runs from 0 to 256 and the left from 256 to 512, so both
    // include column 256. An odd count gives the left half the extra column.
    const int half = in.columns / 2;
    const double x0 = kind == Ray::Right ? 0.0 : double(half);
    const double x1 = kind == Ray::Right ? double(half) : double(in.columns);
    return ProjectLateral(in, kind, in.width, in.height, x0, x1, out, [](int, short v) { return v; });
}

} // namespace

// Returns width + 1 weights so that ray j can index them directly; rays start at 1, which leaves
// entry 0 unread by the projection.
std::vector<double> FullLateralWeights(int width)
{
    std::vector<double> w(std::size_t(std::max(width, 0)) + 1, 0.0);
    if (width <= 0)
        return w;
    const int r = width / 2;
    for (int j = 0; j <= width; ++j) {
        const double x = double(j - r);
        // d is the squared half chord of a circle of radius r at distance x from its centre. For
        // an odd width the last ray falls outside the circle and keeps weight 0, so its pixel
        // becomes the fill.
        const double d = double(r) * double(r) - x * x;
        if (d < 0.0)
            continue;
        // The chord term peaks in the middle and the second factor falls from 1.0 to 0.8 across
        // the width. At width 400 the weight is 0.3 at j = 0, 0.57 * 0.9 = 0.513 at j = 200 and
        // 0.24 at j = 400.
        w[std::size_t(j)] = (2.0 * std::sqrt(d) * 0.27 / double(width) + 0.3)
            * ((1.0 - double(j) / double(width)) * 0.2 + 0.8);
    }
    return w;
}

CephViewStatus ComputeFullLateral(const LateralInputs& in, short fill, CephImage& out)
{
    if (!Usable(in))
        return CephViewStatus::NoVolume;
    if (!Allocate(out, in.width, in.height, fill))
        return CephViewStatus::OutOfMemory;
    const std::vector<double> weights = FullLateralWeights(in.width);
    return ProjectLateral(in, Ray::Full, in.width, in.height, 0.0, double(in.columns), out, [&](int j, short p) {
        if (p == OUTSIDE_SAMPLE)
            return fill;
        // The weight scales the distance from the fill, not the sample itself: with a fill of
        // -1000, a value of 1000 and a weight of 0.5 the pixel is 0.
        const double v = double(fill) + std::trunc(double(p - fill) * weights[std::size_t(j)]);
        return short(std::clamp(v, -32768.0, 32767.0));
    });
}

CephViewStatus ComputeRightHalf(const LateralInputs& in, short fill, CephImage& out)
{
    return MaximumHalf(in, Ray::Right, fill, out);
}

CephViewStatus ComputeLeftHalf(const LateralInputs& in, short fill, CephImage& out)
{
    return MaximumHalf(in, Ray::Left, fill, out);
}

// An archFrontX of 0 selects the volume's middle column, 256 of 512.
int MidSlabColumn(int archFrontX, int columns) { return archFrontX == 0 ? columns / 2 : archFrontX; }

int MidSlabHalfWidth(double halfThicknessMm, double voxelSize)
{
    if (!(voxelSize > 0.0))
        return 1;
    // A half-thickness of 10 mm at 0.5 mm gives 20, a slab from midColumn - 20 to midColumn + 20.
    // Less than one voxel, or NaN, gives 1, and the cap keeps the conversion within int.
    const double a = std::trunc(halfThicknessMm / voxelSize);
    return a >= 1.0 ? int(std::min(a, 1.0e6)) : 1;
}

CephViewStatus ComputeMidSlab(const LateralInputs& in, int midColumn, double halfThicknessMm, short fill,
                              CephImage& out)
{
    // The width grows and the height shrinks to a multiple of 4, so rows never pass the last
    // slice. Columns are counted from the rounded width, so code mapping a column back to a volume
    // row must use out.width, not in.width.
    const int width = RoundUp4(in.width);
    const int height = RoundDown4(in.height);
    if (!Usable(in) || height <= 0)
        return CephViewStatus::NoVolume;
    if (!Allocate(out, width, height, fill))
        return CephViewStatus::OutOfMemory;
    const int a = MidSlabHalfWidth(halfThicknessMm, in.voxelSize);
    return ProjectLateral(in, Ray::Slab, width, height, double(midColumn - a), double(midColumn + a), out,
                          [](int, short v) { return v; });
}

CephViewStatus CopyFrontal(const short* frontal, std::int64_t frontalSamples, int width, int height, CephImage& out)
{
    // The product is formed in 64 bits so that it cannot overflow int. A buffer of any other size
    // is refused, since its rows would be read with the wrong stride or past its end.
    if (!frontal || width <= 0 || height <= 0 || frontalSamples != std::int64_t(width) * height)
        return CephViewStatus::NoVolume;
    try {
        out.samples.assign(frontal, frontal + frontalSamples);
    } catch (const std::bad_alloc&) {
        out = CephImage();
        return CephViewStatus::OutOfMemory;
    }
    out.width = width;
    out.height = height;
    return CephViewStatus::Ok;
}

} // namespace vx::ceph
