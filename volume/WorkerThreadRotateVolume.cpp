#include "volume/WorkerThreadRotateVolume.h"

#include "platform/imaging/Resize.h"

#include "core/VectorMath.h"
#include "platform/WorkerPool.h"
#include "volume/AxisProjection.h"
#include "volume/BrickMaxima.h"
#include "volume/TrilinearKernel.h"
#include "volume/VolumeRotation.h"
#include "volume/study/ViewKinds.h"

#include <QFile>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

using std::int64_t;

// A double truncated toward zero; values beyond any coordinate the engine can meet (and NaN) become 0 or the limit
// instead of undefined behaviour.
inline int64_t TruncToInt64(double v)
{
    constexpr double kLimit = 4.0e15;
    if (v > -kLimit && v < kLimit)
        return static_cast<int64_t>(v);
    return v > 0 ? static_cast<int64_t>(kLimit) : (v < 0 ? -static_cast<int64_t>(kLimit) : 0);
}

// A double rounded to the nearest integer (halves away from zero), with the same limits.
inline int64_t RoundToInt64(double v)
{
    return TruncToInt64(v < 0 ? v - 0.5 : v + 0.5);
}

inline int TruncToInt(double v)
{
    const int64_t t = TruncToInt64(v);
    return static_cast<int>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// Divisions by a power of two (the whole-voxel steps of the views along an axis) are shifts: floor(a / 2^n) is
// a >> n (arithmetic), and ceil(a / 2^n) is -((-a) >> n).
inline bool PowerOfTwo(int64_t b, int& shift)
{
    const std::uint64_t m = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
    if (m == 0 || (m & (m - 1)) != 0 || m > (std::uint64_t{1} << 40))
        return false;
    shift = __builtin_ctzll(m);
    return true;
}

inline int64_t FloorDiv(int64_t a, int64_t b)
{
    int shift = 0;
    if (PowerOfTwo(b, shift) && a > -(int64_t{1} << 61) && a < (int64_t{1} << 61))
        return b > 0 ? a >> shift : (-a) >> shift;
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline int64_t CeilDiv(int64_t a, int64_t b)
{
    int shift = 0;
    if (PowerOfTwo(b, shift) && a > -(int64_t{1} << 61) && a < (int64_t{1} << 61))
        return b > 0 ? -((-a) >> shift) : -(a >> shift);
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) == (b < 0)))
        ++q;
    return q;
}

// Narrows [kLo, kHi] to the k with lo <= x0 + k d <= hi.
inline void NarrowRange(int64_t x0, int64_t d, int64_t lo, int64_t hi, int64_t& kLo, int64_t& kHi)
{
    if (d == 0) {
        if (x0 < lo || x0 > hi)
            kHi = kLo - 1;
        return;
    }
    // Both ends of the range inside (the common case): nothing to narrow, and no division.
    constexpr int64_t kSmall = int64_t{1} << 30;   // keeps the products below 2^61
    if (kLo <= kHi && kLo >= -kSmall && kHi <= kSmall && d > -kSmall && d < kSmall && x0 > -kSmall * kSmall
        && x0 < kSmall * kSmall) {
        const int64_t a = x0 + kLo * d;
        const int64_t b = a + (kHi - kLo) * d;
        if (a >= lo && a <= hi && b >= lo && b <= hi)
            return;
    }
    if (d > 0) {
        kLo = std::max(kLo, CeilDiv(lo - x0, d));
        kHi = std::min(kHi, FloorDiv(hi - x0, d));
    } else {
        kLo = std::max(kLo, CeilDiv(hi - x0, d));
        kHi = std::min(kHi, FloorDiv(lo - x0, d));
    }
}

using vx::reslice::Trilinear;

// Squared distance of two fixed-point positions, in voxels.
inline double SquaredDistanceFixed(int64_t ax, int64_t ay, int64_t az, int64_t bx, int64_t by, int64_t bz)
{
    const double dx = static_cast<double>(bx - ax) / 1024.0;
    const double dy = static_cast<double>(by - ay) / 1024.0;
    const double dz = static_cast<double>(bz - az) / 1024.0;
    return dx * dx + dy * dy + dz * dz;
}

inline double Distance(const double a[3], const double b[3])
{
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// What a projection walks over: the volume, its sample bounds, the step and the mode.
struct WalkContext {
    short* const* slices;
    int columns;
    int maxX;
    int maxY;
    int maxZ;
    int step;
    short fill;
    bool weighted;
    bool average;
};

// What the engine's projections walk over, as it is set up now.
inline WalkContext WalkContextOf(const CWorkerThreadRotateVolume& e)
{
    return WalkContext{e.m_App.ppSlices, e.m_App.nColumns, e.m_nSampleMaxX, e.m_nSampleMaxY, e.m_nSampleMaxZ,
                       std::max(1, e.m_nStep), e.m_sFill, e.m_bWeighted, e.m_bAverage != 0};
}

// A ray's walk: samples are taken at start + k * step * direction for k = 0 .. n / step; those outside the sample
// bounds are -32500 and skipped, so only the range of k inside the bounds is visited, computed once per ray.
struct RayWalk {
    int64_t x, y, z;     // the first sample inside the bounds, 1/1024 voxel
    int64_t dx, dy, dz;  // the step between samples
    int64_t first;       // its index k
    int64_t count;       // samples inside the bounds (0: none)
    int64_t half;        // half the rounded segment length, for the weighted mean

    // Every sample falls on a voxel: the projection reads voxels and interpolates nothing.
    bool VoxelsOnly() const { return ((x | y | z | dx | dy | dz) & 1023) == 0; }
};

// The step of a walk along the direction (1/1024 voxel), before it is turned toward the end point.
// The step is rounded: a unit direction along an axis may come out of the normalisation as 0.9999999999999999,
// and a truncated step of 1023 would take an axis-aligned ray off the whole voxels and let it drift.
inline int64_t StepAlong(double direction, int step)
{
    return RoundToInt64(1024.0 * direction) * step;
}

// The walk of a segment from (x0, y0, z0) to (ex, ey, ez) (1/1024 voxel) with the step (dx, dy, dz) and n the segment's
// rounded length.
RayWalk PlanFixedWalk(const WalkContext& w, int64_t x0, int64_t y0, int64_t z0, int64_t ex, int64_t ey, int64_t ez,
                      int64_t dx, int64_t dy, int64_t dz, int64_t n)
{
    const int step = w.step;
    // A direction that leads away from the end point is turned round after the first sample.
    const double d0 = SquaredDistanceFixed(x0, y0, z0, ex, ey, ez);
    if (SquaredDistanceFixed(x0 + dx, y0 + dy, z0 + dz, ex, ey, ez) > d0) {
        dx = -dx;
        dy = -dy;
        dz = -dz;
    }
    int64_t kLo = 0;
    int64_t kHi = n / step;
    NarrowRange(x0, dx, 1024, w.maxX, kLo, kHi);
    NarrowRange(y0, dy, 1024, w.maxY, kLo, kHi);
    NarrowRange(z0, dz, 0, w.maxZ, kLo, kHi);
    RayWalk walk{x0, y0, z0, dx, dy, dz, kLo, 0, n / 2};
    if (kLo <= kHi) {
        walk.x += kLo * dx;
        walk.y += kLo * dy;
        walk.z += kLo * dz;
        walk.count = kHi - kLo + 1;
    }
    return walk;
}

// The segment's rounded length in voxels.
inline int64_t RoundedLength(const double start[3], const double end[3])
{
    double length = Distance(start, end);
    if (!(length < 1.0e9))
        length = 0.0;
    return static_cast<int64_t>(length + 0.5);
}

RayWalk PlanWalk(const WalkContext& w, const RaySegment& segment, const double direction[3])
{
    return PlanFixedWalk(w, TruncToInt64(1024.0 * segment.start[0]), TruncToInt64(1024.0 * segment.start[1]),
                         TruncToInt64(1024.0 * segment.start[2]), TruncToInt64(1024.0 * segment.end[0]),
                         TruncToInt64(1024.0 * segment.end[1]), TruncToInt64(1024.0 * segment.end[2]),
                         StepAlong(direction[0], w.step), StepAlong(direction[1], w.step),
                         StepAlong(direction[2], w.step), RoundedLength(segment.start, segment.end));
}

// The mean of `count` samples drawn from `next`, leaving out missing ones; -32500 when all are missing.
template <class Next>
short MeanOfSamples(int64_t count, Next&& next)
{
    int64_t sum = 0;
    int64_t kept = 0;
    for (int64_t k = 0; k < count; ++k) {
        const int s = next();
        const bool keep = s != OUTSIDE_SAMPLE;
        sum += keep ? s : 0;
        kept += keep ? 1 : 0;
    }
    if (kept == 0)
        return OUTSIDE_SAMPLE;
    return static_cast<short>(TruncToInt(static_cast<double>(sum) / static_cast<double>(kept)));
}

// The largest of the fill and `count` samples drawn from `next`, leaving out missing ones.
template <class Next>
short MaxOfSamples(int64_t count, int fill, Next&& next)
{
    int best = fill;
    if (fill >= OUTSIDE_SAMPLE) {
        // A sample of -32500 can never beat a fill of -32500 or more, so it needs no test.
        for (int64_t k = 0; k < count; ++k)
            best = std::max(best, next());
        return static_cast<short>(best);
    }
    for (int64_t k = 0; k < count; ++k) {
        const int s = next();
        if (s > best && s != OUTSIDE_SAMPLE)
            best = s;
    }
    return static_cast<short>(best);
}

// The projection along a planned walk.
short RunWalk(const WalkContext& w, const RayWalk& walk)
{
    if (walk.count <= 0)
        return (w.weighted || w.average) ? OUTSIDE_SAMPLE : w.fill;
    short* const* slices = w.slices;
    const int columns = w.columns;
    int64_t x = walk.x;
    int64_t y = walk.y;
    int64_t z = walk.z;
    const int64_t dx = walk.dx;
    const int64_t dy = walk.dy;
    const int64_t dz = walk.dz;
    const int64_t end = walk.first + walk.count;
    // Every position visited lies inside the bounds and fits in 32 bits.
    auto sample = [slices, columns](int64_t sx, int64_t sy, int64_t sz) {
        return Trilinear(slices, columns, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sz));
    };

    if (w.weighted) {
        const int64_t half = walk.half;
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t k = walk.first; k < end; ++k, x += dx, y += dy, z += dz) {
            const int s = sample(x, y, z);
            if (s == OUTSIDE_SAMPLE || s <= -500)
                continue;
            if (half == 0) {
                sum += w.fill;
            } else {
                const int64_t distance = (k + 1) * w.step;
                const double kw = static_cast<double>(half - distance) / static_cast<double>(half);
                const double weight = 1.0 - 0.7 * std::fabs(kw);
                const short term = static_cast<short>(TruncToInt(static_cast<double>(s - w.fill) * weight));
                sum += w.fill + term;
            }
            ++count;
        }
        if (count < 1)
            return OUTSIDE_SAMPLE;
        return static_cast<short>(TruncToInt(sum / static_cast<double>(count)));
    }
    if (walk.VoxelsOnly()) {
        // Views along an axis: every sample is one voxel.
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(dy >> 10) * columns + (dx >> 10);
        std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y >> 10) * columns + (x >> 10);
        int64_t slice = z >> 10;
        const int64_t sliceStep = dz >> 10;
        if (sliceStep == 0 && (stride == 1 || stride == -1)) {
            // Along a row of one slice (views along x): consecutive voxels, in either order.
            const short* voxels = slices[slice] + (stride == 1 ? offset : offset - (walk.count - 1));
            std::ptrdiff_t i = 0;
            auto next = [&]() { return static_cast<int>(voxels[i++]); };
            return w.average ? MeanOfSamples(walk.count, next) : MaxOfSamples(walk.count, w.fill, next);
        }
        if (sliceStep == 0) {
            // Within one slice (views along y).
            const short* voxels = slices[slice];
            auto next = [&]() {
                const int s = voxels[offset];
                offset += stride;
                return s;
            };
            return w.average ? MeanOfSamples(walk.count, next) : MaxOfSamples(walk.count, w.fill, next);
        }
        auto next = [&]() {
            const int s = slices[slice][offset];
            offset += stride;
            slice += sliceStep;
            return s;
        };
        return w.average ? MeanOfSamples(walk.count, next) : MaxOfSamples(walk.count, w.fill, next);
    }
    auto next = [&]() {
        const int s = sample(x, y, z);
        x += dx;
        y += dy;
        z += dz;
        return s;
    };
    return w.average ? MeanOfSamples(walk.count, next) : MaxOfSamples(walk.count, w.fill, next);
}

// The projection of the segment along the direction (see CWorkerThreadRotateVolume::ProjectRay).
short ProjectSegment(const WalkContext& w, const RaySegment& segment, const double direction[3])
{
    return RunWalk(w, PlanWalk(w, segment, direction));
}

// A run of neighbouring rays that read whole voxels and differ only by a constant step along x: its first ray's walk,
// the step between its rays (1/1024 voxel), its length and its pixels.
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
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(lead.dy >> 10) * columns + (lead.dx >> 10);
    const int sliceStep = static_cast<int>(lead.dz >> 10);
    int total = 0;
    for (int j = 0; j < runCount; ++j)
        total += runs[j].length;
    auto rowOf = [&](const VoxelRun& run, int64_t k) {
        return w.slices[(lead.z >> 10) + k * sliceStep] + (run.lead.y >> 10) * columns + (run.lead.x >> 10) +
               k * stride;
    };
    // The next step's slice rows are fetched ahead: the rows of consecutive steps lie far apart.
    auto prefetch = [&](int64_t k) {
        if (k >= lead.count)
            return;
        for (int j = 0; j < runCount; ++j) {
            const VoxelRun& run = runs[j];
            const std::ptrdiff_t span = (run.length - 1) * static_cast<std::ptrdiff_t>(run.xStride >> 10);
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
                const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(run.xStride >> 10);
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
            const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(run.xStride >> 10);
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

// The sampling box's faces prepared for one ray direction: which faces the direction can meet and the denominator
// of each intersection.
struct BoxClipper {
    const ClipPlane* planes;
    int planeCount;
    double d[3];
    double denominator[6];
    bool meets[6];
    int boxX;
    int boxY;
    int boxZ;

    BoxClipper(const CWorkerThreadRotateVolume& e, const ClipPlane* p, int count, const double direction[3])
        : planes(p), planeCount(count), boxX(e.m_nBoxX), boxY(e.m_nBoxY), boxZ(e.m_nBoxZ)
    {
        for (int i = 0; i < 3; ++i)
            d[i] = direction[i];
        for (int i = 0; i < count; ++i) {
            const double* n = planes[i].normal;
            denominator[i] = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
            meets[i] = !(std::fabs(denominator[i]) < 1e-11);
        }
    }

    bool Inside(const double p[3]) const
    {
        return p[0] >= 0 && p[0] < boxX && p[1] >= 0 && p[1] < boxY && p[2] >= 0 && p[2] < boxZ;
    }

    bool Intersect(const double p[3], int i, double out[3]) const
    {
        if (!meets[i])
            return false;
        const double* n = planes[i].normal;
        const std::int32_t* q = planes[i].point;
        const double t = (n[0] * (q[0] - p[0]) + n[1] * (q[1] - p[1]) + n[2] * (q[2] - p[2])) / denominator[i];
        out[0] = std::trunc(p[0] + t * d[0]);
        out[1] = std::trunc(p[1] + t * d[1]);
        out[2] = std::trunc(p[2] + t * d[2]);
        return true;
    }

    bool Clip(const double p[3], RaySegment& segment) const
    {
        if (!Inside(p))
            return false;
        double hits[3][3];
        int kept = 0;
        for (int i = 0; i < planeCount && kept < 3; ++i) {
            if (Intersect(p, i, hits[kept]) && Inside(hits[kept]))
                ++kept;
        }
        if (kept < 2)
            return false;
        auto set = [&segment](const double* a, const double* b) {
            for (int i = 0; i < 3; ++i) {
                segment.start[i] = a[i];
                segment.end[i] = b[i];
            }
        };
        if (kept == 2) {
            set(hits[0], hits[1]);
            return true;
        }
        // The line passes an edge or a corner: two of the three points lie together.
        const double d01 = Distance(hits[0], hits[1]);
        const double d12 = Distance(hits[1], hits[2]);
        const double d02 = Distance(hits[0], hits[2]);
        if (d01 < d12 && d01 < d02) {
            set(hits[0], hits[2]);
            return true;
        }
        if ((d12 < d01 && d12 < d02) || (d02 < d01 && d02 < d12)) {
            set(hits[0], hits[1]);
            return true;
        }
        return false;
    }
};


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
        if ((RoundToInt64(1024.0 * direction[i]) & 1023) != 0)
            return RowPath::Sampled;
    }
    return RowPath::Voxels;
}

// Up to eight neighbouring rays of a row with the same step, walked together: at each step every ray takes its
// sample, so that the rays read neighbouring voxels at the same time and the sampler runs on all of them at once.
constexpr int kBundle = 8;

struct RayBundle {
    int lanes;                  // rays in the bundle
    int64_t kLo, kHi;           // the steps any ray of the bundle samples: kLo .. kHi - 1
    std::int32_t x[kBundle], y[kBundle], z[kBundle];   // each ray's position at step kLo (1/1024 voxel)
    std::int32_t first[kBundle], end[kBundle];         // each ray's own steps: first .. end - 1
    std::int32_t dx, dy, dz;
    short* out[kBundle];        // the ray's pixel
};

// The eight rays' results: the maximum (fill when no sample beat it), or the sum and count of the mean.
struct BundleResult {
    std::int32_t best[kBundle];
    std::int32_t sum[kBundle];
    std::int32_t kept[kBundle];
};

// The volume as one block of slices one after the other: offsets of 32 bits reach every voxel.
struct VolumeBlock {
    const short* base = nullptr;
    std::int32_t sliceSamples = 0;
    std::int32_t columns = 0;
    std::int64_t limit = 0;   // samples in the block
};

// The eight-lane interpolations work on pairs of 16-bit values held in one 32-bit word (low, high), as two
// neighbouring voxels are fetched. With the weights of f as the pair (1024 - f, f), one multiply-add of pairs gives
// low (1024 - f) + high f = low 1024 + (high - low) f, and the arithmetic shift by 10 then gives
// low + ((high - low) f >> 10) exactly, the step Trilinear takes.
__attribute__((target("avx2"), always_inline)) inline __m256i WeightPair(__m256i f)
{
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(1024), f), _mm256_slli_epi32(f, 16));
}

__attribute__((target("avx2"), always_inline)) inline __m256i LerpPair(__m256i word, __m256i weights)
{
    return _mm256_srai_epi32(_mm256_madd_epi16(word, weights), 10);
}

// Two results of 16 bits (every partial result lies between its inputs) as the pair (a, b).
__attribute__((target("avx2"), always_inline)) inline __m256i PackPair(__m256i a, __m256i b)
{
    return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA);
}

// The sample within one slice from the pairs of its row and the next row.
__attribute__((target("avx2"), always_inline)) inline __m256i BilinearLanes(__m256i w00, __m256i w01, __m256i fx,
                                                                           __m256i fy)
{
    const __m256i wx = WeightPair(fx);
    return LerpPair(PackPair(LerpPair(w00, wx), LerpPair(w01, wx)), WeightPair(fy));
}

// The trilinear sample from the pairs of two rows in each of two slices: a value of 16 bits, as Trilinear returns it.
__attribute__((target("avx2"), always_inline)) inline __m256i TrilinearLanes(__m256i w00, __m256i w01, __m256i w10,
                                                                            __m256i w11, __m256i fx, __m256i fy,
                                                                            __m256i fz)
{
    const __m256i wx = WeightPair(fx);
    const __m256i wy = WeightPair(fy);
    const __m256i ab = LerpPair(PackPair(LerpPair(w00, wx), LerpPair(w01, wx)), wy);
    const __m256i cd = LerpPair(PackPair(LerpPair(w10, wx), LerpPair(w11, wx)), wy);
    return LerpPair(PackPair(ab, cd), WeightPair(fz));
}

// Steps of a bundle tested together against the brick maxima.
constexpr int kPassChunk = 16;

// Where the rays of a bundle lie at its first step kLo, in 1/1024 voxel: the least and largest position of its rays
// along each axis. The rays move together, so at step k the box moves on by (k - kLo) steps.
struct BundleExtent {
    int64_t lo[3], hi[3];
};

BundleExtent ExtentOf(const RayBundle& b)
{
    BundleExtent e{{INT64_MAX, INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MIN, INT64_MIN}};
    const std::int32_t* at[3] = {b.x, b.y, b.z};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < b.lanes; ++i) {
            e.lo[c] = std::min<int64_t>(e.lo[c], at[c][i]);
            e.hi[c] = std::max<int64_t>(e.hi[c], at[c][i]);
        }
    }
    return e;
}

// The least maximum held by the rays of a bundle that sample at its steps k0 .. k1 - 1 (INT32_MAX when none does).
__attribute__((target("avx2"))) std::int32_t LeastHeld(const RayBundle& b, __m256i best, int64_t k0, int64_t k1)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.first));
    const __m256i end = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.end));
    // Steps are below 2^31 (walks of at most 65535 steps from a start within the volume).
    const __m256i sampling = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(b.lanes), lane),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(k1)), first)),
        _mm256_cmpgt_epi32(end, _mm256_set1_epi32(static_cast<std::int32_t>(k0))));
    __m256i held = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), best, sampling);
    held = _mm256_min_epi32(held, _mm256_permute2x128_si256(held, held, 1));
    held = _mm256_min_epi32(held, _mm256_shuffle_epi32(held, _MM_SHUFFLE(1, 0, 3, 2)));
    held = _mm256_min_epi32(held, _mm256_shuffle_epi32(held, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_cvtsi256_si32(held);
}

// Whether the maximum walk of a bundle can pass over its steps k0 .. k1 - 1 (within its own steps): no sample any of
// its rays takes there can exceed what that ray holds in `best`, as the bricks under the box of all its rays' samples
// there hold nothing larger.
__attribute__((target("avx2"))) bool CanPassOver(const RayBundle& b, const BundleExtent& extent, __m256i best,
                                                 int64_t k0, int64_t k1, const vx::reslice::BrickMaxima& bricks)
{
    const std::int32_t least = LeastHeld(b, best, k0, k1);
    if (least == INT32_MAX)
        return true;   // no ray samples there
    const int64_t step[3] = {b.dx, b.dy, b.dz};
    int box[6];
    for (int c = 0; c < 3; ++c) {
        const int64_t from = (k0 - b.kLo) * step[c];
        const int64_t to = (k1 - 1 - b.kLo) * step[c];
        box[2 * c] = static_cast<int>((extent.lo[c] + std::min(from, to)) >> 10);
        box[2 * c + 1] = static_cast<int>((extent.hi[c] + std::max(from, to)) >> 10);
    }
    return bricks.Largest(box[0], box[1], box[2], box[3], box[4], box[5], least) <= least;
}

// Bundles walked on the CPU's eight-lane integers, all of them step by step together (bundles of neighbouring rows
// and columns then read the same slice rows while they are in the cache): the trilinear sample of every ray exactly
// as Trilinear computes it, pairs of neighbouring voxels fetched as one 32-bit word each. With `bricks` (maximum
// only), a bundle passes over each run of kPassChunk steps where CanPassOver holds, its positions moved on as the
// steps would have moved them.
__attribute__((target("avx2"))) void WalkBundlesAvx2(const VolumeBlock& v, const RayBundle* const* bundles, int count,
                                                     bool average, int fill, BundleResult* const* results,
                                                     const vx::reslice::BrickMaxima* bricks)
{
    if (average)
        bricks = nullptr;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i columns = _mm256_set1_epi32(v.columns);
    const __m256i sliceSamples = _mm256_set1_epi32(v.sliceSamples);
    const __m256i low10 = _mm256_set1_epi32(1023);
    const __m256i missing = _mm256_set1_epi32(OUTSIDE_SAMPLE);
    const __m256i zero = _mm256_setzero_si256();
    const bool testMissing = average || fill < OUTSIDE_SAMPLE;
    const int* base = reinterpret_cast<const int*>(v.base);
    // Each bundle's position and result so far, between the steps.
    struct alignas(32) State {
        __m256i x, y, z, best, sum, kept;
    };
    std::vector<State> states(static_cast<std::size_t>(count));
    std::vector<BundleExtent> extents(bricks ? static_cast<std::size_t>(count) : 0);
    int64_t kLo = INT64_MAX;
    int64_t kHi = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        const RayBundle& b = *bundles[i];
        State& st = states[static_cast<std::size_t>(i)];
        st.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.x));
        st.y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.y));
        st.z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.z));
        st.best = _mm256_set1_epi32(fill);
        st.sum = zero;
        st.kept = zero;
        if (bricks)
            extents[static_cast<std::size_t>(i)] = ExtentOf(b);
        kLo = std::min(kLo, b.kLo);
        kHi = std::max(kHi, b.kHi);
    }
    // The bundles that sample in the current run of steps.
    std::vector<int> walking(static_cast<std::size_t>(count));
    int walkers = 0;
    for (int64_t k0 = kLo; k0 < kHi; k0 += kPassChunk) {
        const int64_t k1 = std::min<int64_t>(kHi, k0 + kPassChunk);
        walkers = 0;
        for (int i = 0; i < count; ++i) {
            const RayBundle& b = *bundles[i];
            const int64_t a = std::max(k0, b.kLo);
            const int64_t e = std::min(k1, b.kHi);
            if (a >= e)
                continue;
            State& st = states[static_cast<std::size_t>(i)];
            if (bricks && CanPassOver(b, extents[static_cast<std::size_t>(i)], st.best, a, e, *bricks)) {
                const std::int32_t n = static_cast<std::int32_t>(e - a);
                st.x = _mm256_add_epi32(st.x, _mm256_set1_epi32(n * b.dx));
                st.y = _mm256_add_epi32(st.y, _mm256_set1_epi32(n * b.dy));
                st.z = _mm256_add_epi32(st.z, _mm256_set1_epi32(n * b.dz));
                continue;
            }
            walking[static_cast<std::size_t>(walkers++)] = i;
        }
        for (int64_t k = k0; k < k1; ++k) {
            const __m256i kk = _mm256_set1_epi32(static_cast<std::int32_t>(k));
            for (int w = 0; w < walkers; ++w) {
                const int i = walking[static_cast<std::size_t>(w)];
                const RayBundle& b = *bundles[i];
                if (k < b.kLo || k >= b.kHi)
                    continue;
                State& st = states[static_cast<std::size_t>(i)];
                const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.first));
                const __m256i end = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.end));
                // Rays whose own steps include k.
                const __m256i active =
                    _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(b.lanes), lane),
                                     _mm256_andnot_si256(_mm256_cmpgt_epi32(first, kk), _mm256_cmpgt_epi32(end, kk)));
                const __m256i x = st.x, y = st.y, z = st.z;
                {
                    // The slice rows a few steps ahead lie a slice or more away: fetch them early.
                    constexpr int kAhead = 4;
                    const std::int32_t ax = _mm256_cvtsi256_si32(x) + kAhead * b.dx;
                    const std::int32_t ay = _mm256_cvtsi256_si32(y) + kAhead * b.dy;
                    const std::int32_t az = _mm256_cvtsi256_si32(z) + kAhead * b.dz;
                    const std::int64_t at = std::int64_t{az >> 10} * v.sliceSamples + std::int64_t{ay >> 10} * v.columns + (ax >> 10);
                    if (at >= 0 && at < v.limit)
                        _mm_prefetch(reinterpret_cast<const char*>(v.base + at), _MM_HINT_T0);
                }
                const __m256i fx = _mm256_and_si256(x, low10);
                const __m256i fy = _mm256_and_si256(y, low10);
                const __m256i fz = _mm256_and_si256(z, low10);
                const __m256i p = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(z, 10), sliceSamples),
                                     _mm256_mullo_epi32(_mm256_srai_epi32(y, 10), columns)),
                    _mm256_srai_epi32(x, 10));
                const __m256i w00 = _mm256_mask_i32gather_epi32(zero, base, p, active, 2);
                const __m256i w01 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p, columns), active, 2);
                const __m256i p1 = _mm256_add_epi32(p, sliceSamples);
                const __m256i w10 = _mm256_mask_i32gather_epi32(zero, base, p1, active, 2);
                const __m256i w11 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p1, columns), active, 2);
                const __m256i s = TrilinearLanes(w00, w01, w10, w11, fx, fy, fz);
                __m256i keep = active;
                if (testMissing)
                    keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, missing), keep);
                if (average) {
                    st.sum = _mm256_add_epi32(st.sum, _mm256_and_si256(s, keep));
                    st.kept = _mm256_sub_epi32(st.kept, keep);   // keep is -1 where kept
                } else {
                    st.best = _mm256_blendv_epi8(st.best, _mm256_max_epi32(st.best, s), keep);
                }
                st.x = _mm256_add_epi32(x, _mm256_set1_epi32(b.dx));
                st.y = _mm256_add_epi32(y, _mm256_set1_epi32(b.dy));
                st.z = _mm256_add_epi32(z, _mm256_set1_epi32(b.dz));
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const State& st = states[static_cast<std::size_t>(i)];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(results[i]->best), st.best);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(results[i]->sum), st.sum);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(results[i]->kept), st.kept);
    }
}

// The CPU can run the eight-lane walk (asked once).
bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// The volume's slices as one block with offsets of 32 bits, or a block with no base when they are not.
VolumeBlock BlockOf(short* const* slices, int columns, int rows, int count)
{
    VolumeBlock v;
    const int64_t sliceSamples = int64_t{columns} * rows;
    if (!slices || count < 2 || columns < 2 || (sliceSamples * (count + 1)) >= (int64_t{1} << 31))
        return v;
    for (int z = 1; z < count; ++z) {
        if (slices[z] != slices[0] + sliceSamples * z)
            return v;
    }
    v.base = slices[0];
    v.sliceSamples = static_cast<std::int32_t>(sliceSamples);
    v.columns = columns;
    v.limit = sliceSamples * count;
    return v;
}

// The mean of the lanes' sums over their kept samples, truncated as a walk's mean is (-32500 when nothing was kept).
short MeanOfLanes(const std::int32_t* sums, const std::int32_t* kept, int lanes)
{
    int64_t total = 0;
    int64_t samples = 0;
    for (int i = 0; i < lanes; ++i) {
        total += sums[i];
        samples += kept[i];
    }
    if (samples == 0)
        return OUTSIDE_SAMPLE;
    return static_cast<short>(TruncToInt(static_cast<double>(total) / static_cast<double>(samples)));
}

// The result of eight lanes' maxima, or of their sums and counts for the mean (-32500 when nothing was kept).
__attribute__((target("avx2"))) short ReduceLanes(__m256i best, __m256i sum, __m256i kept, bool average)
{
    alignas(32) std::int32_t lanes[8];
    if (average) {
        alignas(32) std::int32_t counts[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), kept);
        return MeanOfLanes(lanes, counts, 8);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
    std::int32_t top = lanes[0];
    for (std::int32_t v : lanes)
        top = std::max(top, v);
    return static_cast<short>(top);
}

// One ray's samples eight at a time on the CPU's eight-lane integers, each exactly as Trilinear computes it: from one
// slice when the ray lies in it on whole slices (its samples then need no interpolation between slices), else from
// the volume in one block. The result is RunWalk's for an unweighted walk of 1 .. 65535 samples.
__attribute__((target("avx2"))) short WalkRayAvx2(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    const bool inSlice = walk.dz == 0 && (walk.z & 1023) == 0;
    const int* base = reinterpret_cast<const int*>(inSlice ? w.slices[walk.z >> 10] : block.base);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i columns = _mm256_set1_epi32(w.columns);
    const __m256i sliceSamples = _mm256_set1_epi32(block.sliceSamples);
    const __m256i low10 = _mm256_set1_epi32(1023);
    const __m256i missing = _mm256_set1_epi32(OUTSIDE_SAMPLE);
    const __m256i zero = _mm256_setzero_si256();
    const bool testMissing = w.average || w.fill < OUTSIDE_SAMPLE;
    const std::int32_t dx = static_cast<std::int32_t>(walk.dx);
    const std::int32_t dy = static_cast<std::int32_t>(walk.dy);
    const std::int32_t dz = static_cast<std::int32_t>(walk.dz);
    __m256i x = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(walk.x)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dx)));
    __m256i y = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(walk.y)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dy)));
    __m256i z = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(walk.z)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dz)));
    const __m256i stepX = _mm256_set1_epi32(8 * dx);
    const __m256i stepY = _mm256_set1_epi32(8 * dy);
    const __m256i stepZ = _mm256_set1_epi32(8 * dz);
    __m256i best = _mm256_set1_epi32(w.fill);
    __m256i sum = zero;
    __m256i kept = zero;
    const std::int32_t count = static_cast<std::int32_t>(walk.count);
    for (std::int32_t k = 0; k < count; k += 8) {
        // Lanes past the walk's end read nothing and count for nothing.
        const __m256i active = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lane);
        const __m256i fx = _mm256_and_si256(x, low10);
        const __m256i fy = _mm256_and_si256(y, low10);
        __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, 10), columns), _mm256_srai_epi32(x, 10));
        __m256i s;
        if (inSlice) {
            const __m256i w00 = _mm256_mask_i32gather_epi32(zero, base, p, active, 2);
            const __m256i w01 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p, columns), active, 2);
            // With no fraction between slices the sample is the interpolation within the slice.
            s = BilinearLanes(w00, w01, fx, fy);
        } else {
            const __m256i fz = _mm256_and_si256(z, low10);
            p = _mm256_add_epi32(p, _mm256_mullo_epi32(_mm256_srai_epi32(z, 10), sliceSamples));
            const __m256i w00 = _mm256_mask_i32gather_epi32(zero, base, p, active, 2);
            const __m256i w01 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p, columns), active, 2);
            const __m256i p1 = _mm256_add_epi32(p, sliceSamples);
            const __m256i w10 = _mm256_mask_i32gather_epi32(zero, base, p1, active, 2);
            const __m256i w11 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p1, columns), active, 2);
            s = TrilinearLanes(w00, w01, w10, w11, fx, fy, fz);
        }
        __m256i keep = active;
        if (testMissing)
            keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, missing), keep);
        if (w.average) {
            sum = _mm256_add_epi32(sum, _mm256_and_si256(s, keep));
            kept = _mm256_sub_epi32(kept, keep);   // keep is -1 where kept
        } else {
            best = _mm256_blendv_epi8(best, _mm256_max_epi32(best, s), keep);
        }
        x = _mm256_add_epi32(x, stepX);
        y = _mm256_add_epi32(y, stepY);
        z = _mm256_add_epi32(z, stepZ);
    }
    return ReduceLanes(best, sum, kept, w.average);
}

// Whether WalkRayAvx2 (or WalkRayAvx512) can take the walk (the CPU's lanes are checked by the caller).
inline bool EightLaneWalk(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    if (w.weighted || walk.count <= 0 || walk.count >= 65536)
        return false;
    return (walk.dz == 0 && (walk.z & 1023) == 0) || block.base != nullptr;
}

// Asks for the cache lines that WalkRayAvx2 will read for the walk, each line once per run of samples in it.
void PrefetchWalk(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    if (!EightLaneWalk(w, block, walk))
        return;
    const bool inSlice = walk.dz == 0 && (walk.z & 1023) == 0;
    const short* base = inSlice ? w.slices[walk.z >> 10] : block.base;
    const std::ptrdiff_t columns = w.columns;
    std::uintptr_t lastLine = 0;
    int64_t x = walk.x, y = walk.y, z = walk.z;
    for (int64_t k = 0; k < walk.count; ++k, x += walk.dx, y += walk.dy, z += walk.dz) {
        std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y >> 10) * columns + static_cast<std::ptrdiff_t>(x >> 10);
        if (!inSlice)
            p += static_cast<std::ptrdiff_t>(z >> 10) * block.sliceSamples;
        const short* at = base + p;
        const std::uintptr_t line = reinterpret_cast<std::uintptr_t>(at) >> 6;
        if (line == lastLine)
            continue;
        lastLine = line;
        _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(at + columns), _MM_HINT_T0);
        if (!inSlice) {
            _mm_prefetch(reinterpret_cast<const char*>(at + block.sliceSamples), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(at + block.sliceSamples + columns), _MM_HINT_T0);
        }
    }
}

// The bilinear sample within a slice at a voxel offset with the fractions fx and fy, as Trilinear gives it when the
// point lies on a whole slice.
inline int SliceSample(const short* slice, std::ptrdiff_t columns, std::int32_t offset, std::int32_t weights)
{
    const int fx = weights & 1023;
    const int fy = weights >> 16;
    const short* s = slice + offset;
    const int a = s[0] + (((s[1] - s[0]) * fx) >> 10);
    const int b = s[columns] + (((s[columns + 1] - s[columns]) * fx) >> 10);
    return static_cast<short>(a + (((b - a) * fy) >> 10));
}

// The maximum or mean of `count` tabled samples of one slice, one at a time (RunWalk's result).
short WalkTable(const short* slice, int columns, const std::int32_t* offsets, const std::int32_t* weights,
                std::int32_t count, bool average, int fill)
{
    std::int32_t i = 0;
    auto next = [&]() {
        const int s = SliceSample(slice, columns, offsets[i], weights[i]);
        ++i;
        return s;
    };
    return average ? MeanOfSamples(count, next) : MaxOfSamples(count, fill, next);
}

// The same eight samples at a time; the tables hold a multiple of eight entries, those past `count` read nothing.
__attribute__((target("avx2"))) short WalkTableAvx2(const short* slice, int columns, const std::int32_t* offsets,
                                                    const std::int32_t* weights, std::int32_t count, bool average,
                                                    int fill)
{
    const int* base = reinterpret_cast<const int*>(slice);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i across = _mm256_set1_epi32(columns);
    const __m256i low10 = _mm256_set1_epi32(1023);
    const __m256i missing = _mm256_set1_epi32(OUTSIDE_SAMPLE);
    const __m256i zero = _mm256_setzero_si256();
    const bool testMissing = average || fill < OUTSIDE_SAMPLE;
    __m256i best = _mm256_set1_epi32(fill);
    __m256i sum = zero;
    __m256i kept = zero;
    for (std::int32_t k = 0; k < count; k += 8) {
        const __m256i active = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lane);
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + k));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
        const __m256i fx = _mm256_and_si256(f, low10);
        const __m256i fy = _mm256_srli_epi32(f, 16);
        const __m256i w00 = _mm256_mask_i32gather_epi32(zero, base, p, active, 2);
        const __m256i w01 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p, across), active, 2);
        const __m256i s = BilinearLanes(w00, w01, fx, fy);
        __m256i keep = active;
        if (testMissing)
            keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, missing), keep);
        if (average) {
            sum = _mm256_add_epi32(sum, _mm256_and_si256(s, keep));
            kept = _mm256_sub_epi32(kept, keep);
        } else {
            best = _mm256_blendv_epi8(best, _mm256_max_epi32(best, s), keep);
        }
    }
    return ReduceLanes(best, sum, kept, average);
}

// The widest lanes the batched projections may take (LimitProjectionLanes).
std::atomic<int> g_laneLimit{16};

inline int LaneLimit()
{
    return g_laneLimit.load(std::memory_order_relaxed);
}

// The CPU can run the sixteen-lane walks (asked once) and they are not limited.
bool HaveAvx512()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have && LaneLimit() >= 16;
}

// Some of the compiler's sixteen-lane intrinsics (shifts, the reduction to one lane, absolute values) start from a
// deliberately undefined vector, which its optimiser then reports as (maybe) uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The sixteen-lane forms of WeightPair and LerpPair (the same integers lane by lane).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i WeightPair16(__m512i f)
{
    return _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(1024), f), _mm512_slli_epi32(f, 16));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i LerpPair16(__m512i word, __m512i weights)
{
    return _mm512_srai_epi32(_mm512_madd_epi16(word, weights), 10);
}

// PackPair(LerpPair(a, weights), LerpPair(b, weights)) on sixteen lanes, with one shift fewer: b's product shifted left
// by 6 holds in its high half the same 16 bits as the product shifted right by 10 and then left by 16.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i LerpPack16(__m512i a, __m512i b,
                                                                                    __m512i weights)
{
    return _mm512_mask_blend_epi16(0xAAAAAAAAu, LerpPair16(a, weights),
                                   _mm512_slli_epi32(_mm512_madd_epi16(b, weights), 6));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i BilinearLanes16(__m512i w00, __m512i w01,
                                                                                         __m512i fx, __m512i fy)
{
    return LerpPair16(LerpPack16(w00, w01, WeightPair16(fx)), WeightPair16(fy));
}

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i TrilinearLanes16(
    __m512i w00, __m512i w01, __m512i w10, __m512i w11, __m512i fx, __m512i fy, __m512i fz)
{
    const __m512i wx = WeightPair16(fx);
    const __m512i wy = WeightPair16(fy);
    return LerpPair16(LerpPack16(LerpPack16(w00, w01, wx), LerpPack16(w10, w11, wx), wy), WeightPair16(fz));
}

// The running maximum, or sum and count, of sixteen lanes: one step adds the samples `s` of the lanes in `active`.
struct Lanes16 {
    __m512i best, sum, kept;
};

__attribute__((target("avx512f,avx512bw"), always_inline)) inline void AddLanes16(Lanes16& l, __m512i s,
                                                                                 __mmask16 active, bool testMissing,
                                                                                 bool average)
{
    __mmask16 keep = active;
    if (testMissing)
        keep = static_cast<__mmask16>(keep & ~_mm512_cmpeq_epi32_mask(s, _mm512_set1_epi32(OUTSIDE_SAMPLE)));
    if (average) {
        l.sum = _mm512_mask_add_epi32(l.sum, keep, l.sum, s);
        l.kept = _mm512_mask_add_epi32(l.kept, keep, l.kept, _mm512_set1_epi32(1));
    } else {
        l.best = _mm512_mask_max_epi32(l.best, keep, l.best, s);
    }
}

// ReduceLanes for sixteen lanes.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline short ReduceLanes16(const Lanes16& l, bool average)
{
    alignas(64) std::int32_t lanes[16];
    if (average) {
        alignas(64) std::int32_t counts[16];
        _mm512_store_si512(lanes, l.sum);
        _mm512_store_si512(counts, l.kept);
        return MeanOfLanes(lanes, counts, 16);
    }
    return static_cast<short>(_mm512_reduce_max_epi32(l.best));
}

// Asks for the block's voxel pairs at the offsets of the active lanes and the row below them (those inside the block)
// to be brought into the second-level cache.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void PrefetchLanes16(const VolumeBlock& block,
                                                                                      __m512i at, __mmask16 active)
{
    const std::int32_t last = static_cast<std::int32_t>(block.limit - block.columns - 2);
    __mmask16 inside = _mm512_mask_cmpge_epi32_mask(active, at, _mm512_setzero_si512());
    inside = _mm512_mask_cmple_epi32_mask(inside, at, _mm512_set1_epi32(last));
    alignas(64) std::int32_t offsets[16];
    _mm512_store_si512(offsets, at);
    for (unsigned m = inside; m != 0; m &= m - 1)
        _mm_prefetch(reinterpret_cast<const char*>(block.base + offsets[__builtin_ctz(m)]), _MM_HINT_T1);
}

// Sixteen lanes' positions along one axis: lane j at sample first + j of a walk from `at` in steps of d.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i LanePositions16(int64_t at, std::int32_t d,
                                                                                        std::int32_t first)
{
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_add_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(at + int64_t{first} * d)),
                            _mm512_mullo_epi32(lane, _mm512_set1_epi32(d)));
}

// The walk is compiled for each way of keeping samples (kAverage, kTestMissing: see AddLanes16) and for a walk within
// one slice or through the block (kInSlice), so that the loop tests none of them.
template <bool kAverage, bool kTestMissing, bool kInSlice>
__attribute__((target("avx512f,avx512bw"))) short WalkRayAvx512As(const WalkContext& w, const VolumeBlock& block,
                                                                  const RayWalk& walk, bool backwards,
                                                                  std::int32_t ahead)
{
    constexpr bool inSlice = kInSlice;
    // The pairs of the row below and of the slice above are gathered at the same offsets from bases moved that far.
    const short* voxels = inSlice ? w.slices[walk.z >> 10] : block.base;
    const int* base = reinterpret_cast<const int*>(voxels);
    const int* below = reinterpret_cast<const int*>(voxels + w.columns);
    const int* above = reinterpret_cast<const int*>(voxels + block.sliceSamples);
    const int* aboveBelow = reinterpret_cast<const int*>(voxels + block.sliceSamples + w.columns);
    const __m512i columns = _mm512_set1_epi32(w.columns);
    const __m512i sliceSamples = _mm512_set1_epi32(block.sliceSamples);
    const __m512i low10 = _mm512_set1_epi32(1023);
    const __m512i zero = _mm512_setzero_si512();
    const std::int32_t dx = static_cast<std::int32_t>(walk.dx);
    const std::int32_t dy = static_cast<std::int32_t>(walk.dy);
    const std::int32_t dz = static_cast<std::int32_t>(walk.dz);
    const std::int32_t count = static_cast<std::int32_t>(walk.count);
    // The first group's sample index and the step from group to group.
    const std::int32_t first = backwards ? (count - 1) / 16 * 16 : 0;
    const std::int32_t advance = backwards ? -16 : 16;
    __m512i x = LanePositions16(walk.x, dx, first);
    __m512i y = LanePositions16(walk.y, dy, first);
    __m512i z = LanePositions16(walk.z, dz, first);
    const __m512i stepX = _mm512_set1_epi32(advance * dx);
    const __m512i stepY = _mm512_set1_epi32(advance * dy);
    const __m512i stepZ = _mm512_set1_epi32(advance * dz);
    Lanes16 l{_mm512_set1_epi32(w.fill), zero, zero};
    for (std::int32_t k = first; k >= 0 && k < count; k += advance) {
        // Lanes past the walk's end read nothing and count for nothing.
        const __mmask16 active = count - k >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (count - k)) - 1);
        const __m512i fx = _mm512_and_si512(x, low10);
        const __m512i fy = _mm512_and_si512(y, low10);
        __m512i p = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(y, 10), columns), _mm512_srai_epi32(x, 10));
        __m512i s;
        if constexpr (inSlice) {
            const __m512i w00 = _mm512_mask_i32gather_epi32(zero, active, p, base, 2);
            const __m512i w01 = _mm512_mask_i32gather_epi32(zero, active, p, below, 2);
            s = BilinearLanes16(w00, w01, fx, fy);
        } else {
            const __m512i fz = _mm512_and_si512(z, low10);
            p = _mm512_add_epi32(p, _mm512_mullo_epi32(_mm512_srai_epi32(z, 10), sliceSamples));
            if (ahead != 0)
                PrefetchLanes16(block, _mm512_add_epi32(p, _mm512_set1_epi32(ahead)), active);
            const __m512i w00 = _mm512_mask_i32gather_epi32(zero, active, p, base, 2);
            const __m512i w01 = _mm512_mask_i32gather_epi32(zero, active, p, below, 2);
            const __m512i w10 = _mm512_mask_i32gather_epi32(zero, active, p, above, 2);
            const __m512i w11 = _mm512_mask_i32gather_epi32(zero, active, p, aboveBelow, 2);
            s = TrilinearLanes16(w00, w01, w10, w11, fx, fy, fz);
        }
        AddLanes16(l, s, active, kTestMissing, kAverage);
        x = _mm512_add_epi32(x, stepX);
        y = _mm512_add_epi32(y, stepY);
        if constexpr (!inSlice)
            z = _mm512_add_epi32(z, stepZ);
    }
    return ReduceLanes16(l, kAverage);
}

// WalkRayAvx2 sixteen samples at a time. `backwards` takes the groups of sixteen from the walk's end (the result is
// the same): see ProjectRays. With `ahead` (not 0) the block's voxels `ahead` samples on from those read are fetched
// into the cache for a later walk.
short WalkRayAvx512(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk, bool backwards,
                    std::int32_t ahead)
{
    const bool inSlice = walk.dz == 0 && (walk.z & 1023) == 0;
    if (w.average)
        return inSlice ? WalkRayAvx512As<true, true, true>(w, block, walk, backwards, ahead)
                       : WalkRayAvx512As<true, true, false>(w, block, walk, backwards, ahead);
    if (w.fill < OUTSIDE_SAMPLE)
        return inSlice ? WalkRayAvx512As<false, true, true>(w, block, walk, backwards, ahead)
                       : WalkRayAvx512As<false, true, false>(w, block, walk, backwards, ahead);
    return inSlice ? WalkRayAvx512As<false, false, true>(w, block, walk, backwards, ahead)
                   : WalkRayAvx512As<false, false, false>(w, block, walk, backwards, ahead);
}

// WalkTableAvx2 sixteen samples at a time (the entries past `count` are neither loaded nor read), backwards as
// WalkRayAvx512 takes them.
__attribute__((target("avx512f,avx512bw"))) short WalkTableAvx512(const short* slice, int columns,
                                                                  const std::int32_t* offsets,
                                                                  const std::int32_t* weights, std::int32_t count,
                                                                  bool average, int fill, bool backwards)
{
    const int* base = reinterpret_cast<const int*>(slice);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i across = _mm512_set1_epi32(columns);
    const __m512i low10 = _mm512_set1_epi32(1023);
    const __m512i zero = _mm512_setzero_si512();
    const bool testMissing = average || fill < OUTSIDE_SAMPLE;
    Lanes16 l{_mm512_set1_epi32(fill), zero, zero};
    const std::int32_t first = backwards ? (count - 1) / 16 * 16 : 0;
    const std::int32_t advance = backwards ? -16 : 16;
    for (std::int32_t k = first; k >= 0 && k < count; k += advance) {
        const __mmask16 active = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(count - k), lane);
        const __m512i p = _mm512_maskz_loadu_epi32(active, offsets + k);
        const __m512i f = _mm512_maskz_loadu_epi32(active, weights + k);
        const __m512i fx = _mm512_and_si512(f, low10);
        const __m512i fy = _mm512_srli_epi32(f, 16);
        const __m512i w00 = _mm512_mask_i32gather_epi32(zero, active, p, base, 2);
        const __m512i w01 = _mm512_mask_i32gather_epi32(zero, active, _mm512_add_epi32(p, across), base, 2);
        AddLanes16(l, BilinearLanes16(w00, w01, fx, fy), active, testMissing, average);
    }
    return ReduceLanes16(l, average);
}

#pragma GCC diagnostic pop

// Writes each ray's pixel of the walked bundle as RunWalk's result would be written.
void StoreBundle(const RayBundle& b, const BundleResult& r, const WalkContext& w)
{
    for (int i = 0; i < b.lanes; ++i) {
        if (w.average) {
            if (r.kept[i] != 0)
                *b.out[i] = static_cast<short>(TruncToInt(static_cast<double>(r.sum[i]) / static_cast<double>(r.kept[i])));
        } else if (r.best[i] != OUTSIDE_SAMPLE) {
            *b.out[i] = static_cast<short>(r.best[i]);
        }
    }
}

// What one thread keeps from row to row.
struct RowScratch {
    std::vector<VoxelRun> runs;
    std::vector<RayBundle> bundles;
    std::vector<int> rowBundles;   // where each row's bundles begin in `bundles` (and one past the last)
    std::vector<const RayBundle*> group;
    std::vector<BundleResult> results;
    std::vector<BundleResult*> groupResults;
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
    const int64_t lo[3] = {1024, 1024, 0};
    const int64_t hi[3] = {walk.maxX, walk.maxY, walk.maxZ};
    auto voxelOn = [&](const RayWalk& ray, int i) {
        const int64_t at = position(ray, i);
        if ((at & 1023) != 0)
            return -2;
        return at < lo[i] || at > hi[i] ? -1 : static_cast<int>(at >> 10);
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
    if (!plan(sampledK, sampledR, along) || ((position(along, axis) | delta(along, axis)) & 1023) != 0 ||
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
    job.first = static_cast<int>(position(along, axis) >> 10);
    job.count = static_cast<int>(along.count);
    job.step = static_cast<int>(delta(along, axis) / 1024);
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
            for (int i = 0; i < bundle.lanes; ++i) {
                const RayWalk& a = scratch.walks[static_cast<std::size_t>(bundle.out[i] - out)];
                const int64_t back = a.first - bundle.kLo;
                bundle.x[i] = static_cast<std::int32_t>(a.x - back * a.dx);
                bundle.y[i] = static_cast<std::int32_t>(a.y - back * a.dy);
                bundle.z[i] = static_cast<std::int32_t>(a.z - back * a.dz);
            }
            scratch.bundles.push_back(bundle);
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
            if (a.count <= 0 || a.count >= 65536) {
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

// The projections of `count` walks into out[i], walk i given by plan(i) (planned once each), on the widest lanes the
// CPU offers: see ProjectRays.
template <class Plan>
void RunWalks(const WalkContext& w, const AppInputs& app, int count, short* out, std::int32_t ahead, Plan&& plan)
{
    const bool lanes = HaveAvx2() && LaneLimit() >= 8 && !w.weighted;
    // The block is looked at once for all the walks.
    const VolumeBlock block = lanes ? BlockOf(app.ppSlices, app.nColumns, app.nRows, app.nSlices) : VolumeBlock{};
    if (!lanes) {
        for (int i = 0; i < count; ++i)
            out[i] = RunWalk(w, plan(i));
        return;
    }
    if (HaveAvx512()) {
        // Sixteen samples at a time, each walk run as it is planned. Neighbouring segments read much the same voxels:
        // every other walk takes its groups of samples from the end, so that it begins with the voxels the walk before
        // it read last; and the voxels the next call will read are asked for by one walk in kAskEvery (asking for the
        // same lines again for each neighbour costs more than it brings).
        constexpr int kAskEvery = 4;
        for (int i = 0; i < count; ++i) {
            const RayWalk walk = plan(i);
            out[i] = EightLaneWalk(w, block, walk)
                         ? WalkRayAvx512(w, block, walk, (i & 1) != 0, i % kAskEvery == 0 ? ahead : 0)
                         : RunWalk(w, walk);
        }
        return;
    }
    // The walks are planned first, so that the voxels of the walks a few segments ahead are fetched while a walk runs:
    // the samples of a segment across the slice rows lie in as many cache lines.
    constexpr int kAhead = 3;
    std::vector<RayWalk> walks(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        walks[static_cast<std::size_t>(i)] = plan(i);
    for (int i = 0; i < std::min(count, kAhead); ++i)
        PrefetchWalk(w, block, walks[static_cast<std::size_t>(i)]);
    for (int i = 0; i < count; ++i) {
        if (i + kAhead < count)
            PrefetchWalk(w, block, walks[static_cast<std::size_t>(i + kAhead)]);
        const RayWalk& walk = walks[static_cast<std::size_t>(i)];
        out[i] = EightLaneWalk(w, block, walk) ? WalkRayAvx2(w, block, walk) : RunWalk(w, walk);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

CWorkerThreadRotateVolume::CWorkerThreadRotateVolume() : m_App(ReadAppInputs()) {}

CWorkerThreadRotateVolume::CWorkerThreadRotateVolume(AFX_THREADPROC pfnThreadProc)
    : CWorkerThread(pfnThreadProc), m_App(ReadAppInputs())
{
}

void CWorkerThreadRotateVolume::SampleRow(const std::int64_t start[3], const std::int64_t step[3], int count,
                                          short* out) const
{
    if (count <= 0)
        return;
    // Sample k lies at (start + k step) >> 10 in 1/1024 voxel. The samples inside the bounds form one range of k:
    // find it once, then interpolate without checks.
    int64_t kLo = 0;
    int64_t kHi = count - 1;
    NarrowRange(start[0], step[0], int64_t{1024} << 10, (int64_t{m_nSampleMaxX} << 10) + 1023, kLo, kHi);
    NarrowRange(start[1], step[1], int64_t{1024} << 10, (int64_t{m_nSampleMaxY} << 10) + 1023, kLo, kHi);
    NarrowRange(start[2], step[2], 0, (int64_t{m_nSampleMaxZ} << 10) + 1023, kLo, kHi);
    if (kLo > kHi) {
        std::fill(out, out + count, OUTSIDE_SAMPLE);
        return;
    }
    std::fill(out, out + kLo, OUTSIDE_SAMPLE);
    std::fill(out + kHi + 1, out + count, OUTSIDE_SAMPLE);
    short* const* slices = m_App.ppSlices;
    const int columns = m_App.nColumns;
    int64_t x = start[0] + kLo * step[0];
    int64_t y = start[1] + kLo * step[1];
    int64_t z = start[2] + kLo * step[2];
    for (int64_t k = kLo; k <= kHi; ++k, x += step[0], y += step[1], z += step[2])
        out[k] = static_cast<short>(
            Trilinear(slices, columns, static_cast<int>(x >> 10), static_cast<int>(y >> 10), static_cast<int>(z >> 10)));
}

short CWorkerThreadRotateVolume::ProjectRay(const RaySegment& segment, const double direction[3])
{
    const WalkContext w = WalkContextOf(*this);
    return ProjectSegment(w, segment, direction);
}

void CWorkerThreadRotateVolume::ProjectRays(const RaySegment* segments, const double* directions, int count,
                                            short* out, std::int32_t ahead) const
{
    const WalkContext w = WalkContextOf(*this);
    RunWalks(w, m_App, count, out, ahead, [&](int i) {
        return PlanWalk(w, segments[i], directions + 3 * static_cast<std::ptrdiff_t>(i));
    });
}

void CWorkerThreadRotateVolume::ProjectParallelWalks(const std::int64_t* starts, const std::int64_t step[3],
                                                     int samples, int count, short* out) const
{
    const WalkContext w{m_App.ppSlices, m_App.nColumns, m_nSampleMaxX, m_nSampleMaxY, m_nSampleMaxZ,
                        1, m_sFill, false, m_bAverage != 0};
    const VolumeBlock block =
        HaveAvx2() ? BlockOf(m_App.ppSlices, m_App.nColumns, m_App.nRows, m_App.nSlices) : VolumeBlock{};
    const int64_t dx = step[0], dy = step[1], dz = step[2];
    auto inside = [&](int64_t x, int64_t y, int64_t z) {
        return x >= 1024 && y >= 1024 && z >= 0 && x <= w.maxX && y <= w.maxY && z <= w.maxZ;
    };
    // Each walk's samples inside the bounds form one range, kLo .. kHi: all of them when its first and last are inside.
    auto range = [&](int i, int64_t& kLo, int64_t& kHi) {
        const int64_t* s = starts + 3 * static_cast<std::ptrdiff_t>(i);
        kLo = 0;
        kHi = samples - 1;
        const int64_t last = samples - 1;
        if (!inside(s[0], s[1], s[2]) || !inside(s[0] + last * dx, s[1] + last * dy, s[2] + last * dz)) {
            NarrowRange(s[0], dx, 1024, w.maxX, kLo, kHi);
            NarrowRange(s[1], dy, 1024, w.maxY, kLo, kHi);
            NarrowRange(s[2], dz, 0, w.maxZ, kLo, kHi);
        }
    };
    if (!block.base || samples <= 0 || samples >= 65536) {
        for (int i = 0; i < count; ++i) {
            int64_t kLo = 0, kHi = -1;
            range(i, kLo, kHi);
            const int64_t* s = starts + 3 * static_cast<std::ptrdiff_t>(i);
            RayWalk walk{s[0] + kLo * dx, s[1] + kLo * dy, s[2] + kLo * dz, dx, dy, dz, kLo, 0, 0};
            walk.count = kLo <= kHi ? kHi - kLo + 1 : 0;
            out[i] = RunWalk(w, walk);
        }
        return;
    }
    // Eight neighbouring walks with samples make a bundle; a walk with none has the value of an empty walk.
    // The bundles and their results are kept per thread from row to row.
    thread_local RowScratch scratch;
    std::vector<RayBundle>& bundles = scratch.bundles;
    bundles.clear();
    RayBundle bundle{};
    // The walks of the open bundle: their starts and first samples inside.
    std::int32_t lanesWalk[kBundle];
    std::int64_t firsts[kBundle];
    auto close = [&] {
        if (bundle.lanes == 0)
            return;
        bundle.kLo = firsts[0];
        bundle.kHi = bundle.end[0];
        for (int i = 1; i < bundle.lanes; ++i) {
            bundle.kLo = std::min<int64_t>(bundle.kLo, firsts[i]);
            bundle.kHi = std::max<int64_t>(bundle.kHi, bundle.end[i]);
        }
        for (int i = 0; i < bundle.lanes; ++i) {
            // The walk's position at the bundle's first step (lanes before their own first step read nothing).
            const int64_t* s = starts + 3 * static_cast<std::ptrdiff_t>(lanesWalk[i]);
            bundle.x[i] = static_cast<std::int32_t>(s[0] + bundle.kLo * dx);
            bundle.y[i] = static_cast<std::int32_t>(s[1] + bundle.kLo * dy);
            bundle.z[i] = static_cast<std::int32_t>(s[2] + bundle.kLo * dz);
        }
        bundles.push_back(bundle);
        bundle.lanes = 0;
    };
    bundle.dx = static_cast<std::int32_t>(dx);
    bundle.dy = static_cast<std::int32_t>(dy);
    bundle.dz = static_cast<std::int32_t>(dz);
    const short empty = w.average ? OUTSIDE_SAMPLE : w.fill;
    for (int i = 0; i < count; ++i) {
        int64_t kLo = 0, kHi = -1;
        range(i, kLo, kHi);
        out[i] = empty;
        if (kLo > kHi)
            continue;
        const int lane = bundle.lanes++;
        lanesWalk[lane] = i;
        firsts[lane] = kLo;
        bundle.first[lane] = static_cast<std::int32_t>(kLo);
        bundle.end[lane] = static_cast<std::int32_t>(kHi + 1);
        bundle.out[lane] = out + i;
        if (bundle.lanes == kBundle)
            close();
    }
    close();
    std::vector<BundleResult>& results = scratch.results;
    std::vector<const RayBundle*>& group = scratch.group;
    std::vector<BundleResult*>& groupResults = scratch.groupResults;
    results.resize(bundles.size());
    group.resize(bundles.size());
    groupResults.resize(bundles.size());
    for (std::size_t j = 0; j < bundles.size(); ++j) {
        group[j] = &bundles[j];
        groupResults[j] = &results[j];
    }
    WalkBundlesAvx2(block, group.data(), static_cast<int>(group.size()), w.average, w.fill, groupResults.data(), nullptr);
    for (std::size_t j = 0; j < bundles.size(); ++j)
        StoreBundle(bundles[j], results[j], w);
}

// ---------------------------------------------------------------------------------------------------------------
// Segments within axial slices

SliceSegmentSet::SliceSegmentSet(const CWorkerThreadRotateVolume& engine, const RaySegment* segments,
                                 const double* directions, int count)
    : m_Slices(engine.m_App.ppSlices), m_nColumns(engine.m_App.nColumns), m_nSlices(engine.m_App.nSlices),
      m_nMaxZ(engine.m_nSampleMaxZ), m_nStep(std::max(1, engine.m_nStep)), m_sFill(engine.m_sFill),
      m_bWeighted(engine.m_bWeighted), m_bAverage(engine.m_bAverage != 0)
{
    // Planned in slice 0 with no bound on z: the slice a walk is projected in only decides whether it is inside.
    const WalkContext w{m_Slices, m_nColumns, engine.m_nSampleMaxX, engine.m_nSampleMaxY, INT32_MAX,
                        m_nStep, m_sFill, m_bWeighted, m_bAverage};
    m_Walks.resize(static_cast<std::size_t>(std::max(count, 0)));
    std::vector<std::int32_t> previous, lines;
    for (int i = 0; i < count; ++i) {
        RaySegment flat = segments[i];
        flat.start[2] = 0.0;
        flat.end[2] = 0.0;
        const double* d = directions + 3 * static_cast<std::ptrdiff_t>(i);
        const double direction[3] = {d[0], d[1], 0.0};
        const RayWalk a = PlanWalk(w, flat, direction);
        Walk& walk = m_Walks[static_cast<std::size_t>(i)];
        walk = Walk{a.x, a.y, a.dx, a.dy, a.first, a.count, a.half, -1, 0, 0};
        if (m_bWeighted || a.count <= 0 || a.count >= 65536)
            continue;
        // Each sample's voxel and fractions, the walk's table padded to whole eights.
        walk.table = static_cast<std::int32_t>(m_Offsets.size());
        lines.clear();
        int64_t x = a.x, y = a.y;
        for (int64_t k = 0; k < a.count; ++k, x += a.dx, y += a.dy) {
            const std::int32_t offset = static_cast<std::int32_t>((y >> 10) * m_nColumns + (x >> 10));
            m_Offsets.push_back(offset);
            m_Weights.push_back(static_cast<std::int32_t>((x & 1023) | ((y & 1023) << 16)));
            lines.push_back(offset >> 5);
            lines.push_back((offset + m_nColumns) >> 5);
        }
        while ((m_Offsets.size() & 7) != 0) {
            m_Offsets.push_back(m_Offsets[static_cast<std::size_t>(walk.table)]);
            m_Weights.push_back(0);
        }
        // The lines of 32 samples it reads that the walk before it did not read.
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        walk.lines = static_cast<std::int32_t>(m_Lines.size());
        for (std::int32_t line : lines) {
            if (!std::binary_search(previous.begin(), previous.end(), line))
                m_Lines.push_back(line * 32);
        }
        walk.lineCount = static_cast<std::int32_t>(m_Lines.size()) - walk.lines;
        previous.swap(lines);
    }
}

void SliceSegmentSet::Project(int z, short* out, bool eightLanes) const
{
    const int count = Count();
    const int64_t zFixed = int64_t{z} * 1024;
    if (z < 0 || z >= m_nSlices || zFixed > m_nMaxZ) {
        // Outside the sampling bounds nothing is sampled.
        std::fill(out, out + count, (m_bWeighted || m_bAverage) ? OUTSIDE_SAMPLE : m_sFill);
        return;
    }
    const WalkContext w{m_Slices, m_nColumns, INT32_MAX, INT32_MAX, INT32_MAX, m_nStep, m_sFill, m_bWeighted, m_bAverage};
    const short* slice = m_Slices[z];
    const bool lanes = eightLanes && HaveAvx2() && LaneLimit() >= 8;
    const bool wide = lanes && HaveAvx512();
    // The lines of the walks a few segments ahead are fetched while a walk runs.
    constexpr int kAhead = 16;
    // The same lines of the next slice, which the next row reads, are brought into the second-level cache.
    const short* next = z + 1 < m_nSlices ? m_Slices[z + 1] : nullptr;
    auto prefetch = [&](int i) {
        const Walk& walk = m_Walks[static_cast<std::size_t>(i)];
        for (std::int32_t j = walk.lines; j < walk.lines + walk.lineCount; ++j) {
            const std::int32_t line = m_Lines[static_cast<std::size_t>(j)];
            _mm_prefetch(reinterpret_cast<const char*>(slice + line), _MM_HINT_T0);
            if (next)
                _mm_prefetch(reinterpret_cast<const char*>(next + line), _MM_HINT_T1);
        }
    };
    for (int i = 0; i < std::min(count, kAhead); ++i)
        prefetch(i);
    for (int i = 0; i < count; ++i) {
        if (i + kAhead < count)
            prefetch(i + kAhead);
        const Walk& walk = m_Walks[static_cast<std::size_t>(i)];
        if (walk.table < 0) {
            const RayWalk a{walk.x, walk.y, zFixed, walk.dx, walk.dy, 0, walk.first, walk.count, walk.half};
            out[i] = RunWalk(w, a);
            continue;
        }
        const std::int32_t* offsets = m_Offsets.data() + walk.table;
        const std::int32_t* weights = m_Weights.data() + walk.table;
        const std::int32_t samples = static_cast<std::int32_t>(walk.count);
        // Sixteen lanes: every other walk backwards, as ProjectRays takes them.
        out[i] = !lanes ? WalkTable(slice, m_nColumns, offsets, weights, samples, m_bAverage, m_sFill)
                 : wide ? WalkTableAvx512(slice, m_nColumns, offsets, weights, samples, m_bAverage, m_sFill,
                                          (i & 1) != 0)
                        : WalkTableAvx2(slice, m_nColumns, offsets, weights, samples, m_bAverage, m_sFill);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Segments within axial slices, turned with the volume

namespace {

// Turned, a segment's ends are an affine function of its slice: the quaternion's turn is linear in the point, so the
// ends in slice z are the ends in slice 0 plus z times the turned slice step. Worked out in doubles both ways (the
// segment turned on its own, and moved from slice 0), they differ by far less than 10^-6 voxel while the coordinates,
// the centre and the slice stay within kNear voxels; a position further than kMargin (1/1024 of the fixed-point unit)
// from a whole unit therefore truncates the same both ways.
constexpr double kNear = 65536.0;
constexpr double kMargin = 1.0 / 1024.0;

// `t` truncated toward zero into v, FALSE when it lies within kMargin of a whole number (or beyond kNear voxels).
inline bool CertainTrunc(double t, int64_t& v)
{
    if (!(t > -1024.0 * kNear && t < 1024.0 * kNear))
        return false;
    const int64_t whole = static_cast<int64_t>(t);
    const double fraction = std::fabs(t - static_cast<double>(whole));
    if (fraction < kMargin || fraction > 1.0 - kMargin)
        return false;
    v = whole;
    return true;
}

inline bool Near(const double p[3])
{
    return std::fabs(p[0]) < kNear && std::fabs(p[1]) < kNear && std::fabs(p[2]) < kNear;
}

bool HaveAvx512Dq()
{
    static const bool have = __builtin_cpu_supports("avx512dq");
    return have;
}

// Squared distance of two fixed-point positions on eight lanes, each as SquaredDistanceFixed computes it. The squares
// and sums are taken with the masked (all lanes) forms: the compiler fuses the plain ones into multiply-adds on these
// CPUs, which round once where the scalar reference rounds each product and each sum.
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m512d SquaredDistances8(
    __m512i ax, __m512i ay, __m512i az, __m512i bx, __m512i by, __m512i bz)
{
    const __mmask8 all = 0xFF;
    const __m512d unit = _mm512_set1_pd(1.0 / 1024.0);   // exact, as the division by 1024 is
    const __m512d dx = _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_sub_epi64(bx, ax)), unit);
    const __m512d dy = _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_sub_epi64(by, ay)), unit);
    const __m512d dz = _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_sub_epi64(bz, az)), unit);
    return _mm512_maskz_add_pd(all,
                               _mm512_maskz_add_pd(all, _mm512_maskz_mul_pd(all, dx, dx),
                                                   _mm512_maskz_mul_pd(all, dy, dy)),
                               _mm512_maskz_mul_pd(all, dz, dz));
}

// The absolute values of the planning below start from an undefined vector too, as the sixteen-lane walks' do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The walks of segments first .. first + 7 in `slice` (TurnedSegmentSet's ends, steps and lengths) at step 1 where
// the positions are certain (CertainTrunc) and the whole segment lies inside the bounds (PlanFixedWalk then leaves the
// range as it is): those lanes' walks go to walks[], and the mask of them is returned.
__attribute__((target("avx512f,avx512dq"))) unsigned PlanTurnedWalks8(const WalkContext& w,
                                                                     const std::vector<double> (&ends)[6],
                                                                     const std::vector<int64_t> (&steps)[3],
                                                                     const int64_t* lengths, const double sliceStep[3],
                                                                     std::size_t first, double slice, RayWalk* walks)
{
    const __m512d z = _mm512_set1_pd(slice);
    const __m512d far = _mm512_set1_pd(1024.0 * kNear);
    const __m512d low = _mm512_set1_pd(kMargin);
    const __m512d high = _mm512_set1_pd(1.0 - kMargin);
    const __m512i n = _mm512_loadu_si512(lengths + first);
    __mmask8 ok = _mm512_cmp_epi64_mask(n, _mm512_setzero_si512(), _MM_CMPINT_NLT);
    ok = _mm512_mask_cmp_epi64_mask(ok, n, _mm512_set1_epi64(int64_t{1} << 30), _MM_CMPINT_LT);
    __m512i p[6];
    for (int c = 0; c < 6; ++c) {
        const __m512d t = _mm512_add_pd(_mm512_loadu_pd(ends[c].data() + first),
                                        _mm512_mul_pd(z, _mm512_set1_pd(sliceStep[c % 3])));
        p[c] = _mm512_cvttpd_epi64(t);
        const __m512d fraction = _mm512_abs_pd(_mm512_sub_pd(t, _mm512_cvtepi64_pd(p[c])));
        ok = _mm512_mask_cmp_pd_mask(ok, _mm512_abs_pd(t), far, _CMP_LT_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, fraction, low, _CMP_GE_OQ);
        ok = _mm512_mask_cmp_pd_mask(ok, fraction, high, _CMP_LE_OQ);
    }
    if (ok == 0)
        return 0;
    __m512i d[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = _mm512_loadu_si512(steps[c].data() + first);
        ok = _mm512_mask_cmp_epi64_mask(ok, _mm512_abs_epi64(d[c]), _mm512_set1_epi64(int64_t{1} << 30),
                                        _MM_CMPINT_LT);
    }
    // A direction that leads away from the end point is turned round.
    const __m512d d0 = SquaredDistances8(p[0], p[1], p[2], p[3], p[4], p[5]);
    const __m512d d1 = SquaredDistances8(_mm512_add_epi64(p[0], d[0]), _mm512_add_epi64(p[1], d[1]),
                                         _mm512_add_epi64(p[2], d[2]), p[3], p[4], p[5]);
    const __mmask8 away = _mm512_cmp_pd_mask(d1, d0, _CMP_GT_OQ);
    // The first and the last sample inside on every axis.
    const int64_t lo[3] = {1024, 1024, 0};
    const int64_t hi[3] = {w.maxX, w.maxY, w.maxZ};
    for (int c = 0; c < 3; ++c) {
        d[c] = _mm512_mask_sub_epi64(d[c], away, _mm512_setzero_si512(), d[c]);
        const __m512i last = _mm512_add_epi64(p[c], _mm512_mullo_epi64(n, d[c]));
        const __m512i bottom = _mm512_set1_epi64(lo[c]);
        const __m512i top = _mm512_set1_epi64(hi[c]);
        ok = _mm512_mask_cmp_epi64_mask(ok, p[c], bottom, _MM_CMPINT_NLT);
        ok = _mm512_mask_cmp_epi64_mask(ok, p[c], top, _MM_CMPINT_LE);
        ok = _mm512_mask_cmp_epi64_mask(ok, last, bottom, _MM_CMPINT_NLT);
        ok = _mm512_mask_cmp_epi64_mask(ok, last, top, _MM_CMPINT_LE);
    }
    alignas(64) int64_t lanes[7][8];
    for (int c = 0; c < 3; ++c) {
        _mm512_store_si512(lanes[c], p[c]);
        _mm512_store_si512(lanes[c + 3], d[c]);
    }
    _mm512_store_si512(lanes[6], n);
    for (unsigned m = ok; m != 0; m &= m - 1) {
        const int j = __builtin_ctz(m);
        walks[j] = RayWalk{lanes[0][j], lanes[1][j], lanes[2][j], lanes[3][j], lanes[4][j], lanes[5][j],
                           0,           lanes[6][j] + 1, lanes[6][j] / 2};
    }
    return ok;
}

#pragma GCC diagnostic pop

} // namespace

TurnedSegmentSet::TurnedSegmentSet(const CWorkerThreadRotateVolume& engine, const CVolumeRotation& rotation,
                                   const RaySegment* segments, const double* directions, int count)
    : m_Engine(engine), m_Rotation(rotation), m_Segments(segments, segments + std::max(count, 0)),
      m_Directions(directions, directions + 3 * static_cast<std::ptrdiff_t>(std::max(count, 0)))
{
    const CQuaternion turn = rotation.Quaternion();
    m_Turn[0] = turn.x;
    m_Turn[1] = turn.y;
    m_Turn[2] = turn.z;
    m_Turn[3] = turn.w;
    double slice[3] = {0.0, 0.0, 1.0};
    turn.Rotate(&slice[0], &slice[1], &slice[2]);
    for (int c = 0; c < 3; ++c)
        m_SliceStep[c] = 1024.0 * slice[c];
    double centre[3];
    rotation.GetCentre(&centre[0], &centre[1], &centre[2]);
    const int step = std::max(1, engine.m_nStep);
    const std::size_t padded = (m_Segments.size() + 7) / 8 * 8;
    for (std::vector<double>& a : m_Ends.at)
        a.assign(padded, 0.0);
    for (std::vector<std::int64_t>& a : m_Ends.step)
        a.assign(padded, 0);
    m_Ends.length.assign(padded, -1);
    for (std::size_t i = 0; i < m_Segments.size(); ++i) {
        RaySegment ray = m_Segments[i];
        ray.start[2] = ray.end[2] = 0.0;
        const bool near = Near(centre) && Near(ray.start) && Near(ray.end);
        rotation.RotatePoint(turn, &ray.start[0], &ray.start[1], &ray.start[2]);
        rotation.RotatePoint(turn, &ray.end[0], &ray.end[1], &ray.end[2]);
        for (int c = 0; c < 3; ++c) {
            m_Ends.at[c][i] = 1024.0 * ray.start[c];
            m_Ends.at[c + 3][i] = 1024.0 * ray.end[c];
            m_Ends.step[c][i] = StepAlong(m_Directions[3 * i + static_cast<std::size_t>(c)], step);
        }
        // The length does not change as the segment is moved and turned: certain where it is not near a half voxel.
        const double half = Distance(ray.start, ray.end) + 0.5;
        int64_t n = 0;
        if (near && half < kNear && CertainTrunc(half, n))
            m_Ends.length[i] = n;
    }
}

void TurnedSegmentSet::Project(int z, short* out, std::int32_t ahead) const
{
    const CWorkerThreadRotateVolume& e = m_Engine;
    const WalkContext w = WalkContextOf(e);
    CQuaternion turn;
    turn.x = m_Turn[0];
    turn.y = m_Turn[1];
    turn.z = m_Turn[2];
    turn.w = m_Turn[3];
    const double slice = z;
    const bool near = std::fabs(slice) < kNear;
    // Eight segments at a time where the CPU can: the walks planned there, the others one by one below.
    const bool eight = near && w.step == 1 && HaveAvx512() && HaveAvx512Dq();
    RayWalk planned[8];
    unsigned done = 0;
    // RunWalks asks for the walks in order.
    RunWalks(w, e.m_App, Count(), out, ahead, [&](int i) {
        const std::size_t s = static_cast<std::size_t>(i);
        if (eight && (i & 7) == 0)
            done = PlanTurnedWalks8(w, m_Ends.at, m_Ends.step, m_Ends.length.data(), m_SliceStep, s, slice, planned);
        if ((done >> (i & 7)) & 1u)
            return planned[i & 7];
        int64_t p[6];
        bool certain = near && m_Ends.length[s] >= 0;
        for (int c = 0; c < 6 && certain; ++c)
            certain = CertainTrunc(m_Ends.at[c][s] + slice * m_SliceStep[c % 3], p[c]);
        if (certain)
            return PlanFixedWalk(w, p[0], p[1], p[2], p[3], p[4], p[5], m_Ends.step[0][s], m_Ends.step[1][s],
                                 m_Ends.step[2][s], m_Ends.length[s]);
        RaySegment ray = m_Segments[s];
        ray.start[2] = ray.end[2] = slice;
        m_Rotation.RotatePoint(turn, &ray.start[0], &ray.start[1], &ray.start[2]);
        m_Rotation.RotatePoint(turn, &ray.end[0], &ray.end[1], &ray.end[2]);
        return PlanWalk(w, ray, m_Directions.data() + 3 * s);
    });
}

void LimitProjectionLanes(int lanes)
{
    g_laneLimit.store(lanes);
}

void CWorkerThreadRotateVolume::SetupFromRotation()
{
    double degrees[3];
    if (m_pRotation) {
        m_pRotation->GetEulerAngles(&degrees[0], &degrees[1], &degrees[2], &m_dAngle[0], &m_dAngle[1], &m_dAngle[2]);
        m_pRotation->GetCentre(&m_dCentre[0], &m_dCentre[1], &m_dCentre[2]);
    }
    m_vBasisZ[0] = 0.0, m_vBasisZ[1] = 0.0, m_vBasisZ[2] = 1.0;
    m_vBasisY[0] = 0.0, m_vBasisY[1] = -1.0, m_vBasisY[2] = 0.0;
    m_vBasisX[0] = -1.0, m_vBasisX[1] = 0.0, m_vBasisX[2] = 0.0;
    BuildClipPlanes();
    m_dSinA = std::sin(-m_dAngle[0]);
    m_dCosA = std::cos(-m_dAngle[0]);
    m_dSinB = std::sin(m_dAngle[1]);
    m_dCosB = std::cos(m_dAngle[1]);
    m_dSinG = std::sin(m_dAngle[2]);
    m_dCosG = std::cos(m_dAngle[2]);
    if (m_pRotation) {
        m_pRotation->RotateVector(&m_vBasisZ[0], &m_vBasisZ[1], &m_vBasisZ[2]);
        m_pRotation->RotateVector(&m_vBasisY[0], &m_vBasisY[1], &m_vBasisY[2]);
        m_pRotation->RotateVector(&m_vBasisX[0], &m_vBasisX[1], &m_vBasisX[2]);
    }
    switch (m_nViewKind) {
    case VS_CC:
        m_nWorkWidth = m_nOutSizeX;
        m_nWorkHeight = m_nOutSizeY;
        break;
    case VS_AP:
        m_nWorkWidth = m_nOutSizeX;
        m_nWorkHeight = m_nOutSizeZ;
        break;
    case VS_RL:
        m_nWorkWidth = m_nOutSizeY;
        m_nWorkHeight = m_nOutSizeZ;
        break;
    default:
        m_nWorkWidth = m_nOutSizeX;
        m_nWorkHeight = m_nOutSizeZ;
        break;
    }
    m_nSampleMaxX = (m_App.nColumns - 2) * 1024;
    m_nSampleMaxY = (m_App.nRows - 2) * 1024;
    m_nSampleMaxZ = (m_App.nSlices - 2) * 1024;
}

void CWorkerThreadRotateVolume::BuildClipPlanes()
{
    const double cx = m_dCentre[0];
    const double cy = m_dCentre[1];
    const double cz = m_dCentre[2];
    const double hx = m_nBoxX / 2;
    const double hy = m_nBoxY / 2;
    double hz = m_nBoxZ / 2;
    if (m_nViewKind == VS_CC && m_App.bLimitAxialSlab && m_App.dVoxelSize > 0.0)
        hz = 75.0 / m_App.dVoxelSize;
    const int tx = TruncToInt(cx);
    const int ty = TruncToInt(cy);
    const int tz = TruncToInt(cz);
    auto set = [this](int i, double nx, double ny, double nz, int px, int py, int pz) {
        m_ClipPlanes[i] = ClipPlane{{nx, ny, nz}, {px, py, pz}};
    };
    set(0, 0, 0, -1, tx, ty, TruncToInt(cz - hz));
    set(1, 0, 0, 1, tx, ty, TruncToInt(cz + hz) - 1);
    set(2, -1, 0, 0, TruncToInt(cx - hx), ty, tz);
    set(3, 1, 0, 0, TruncToInt(cx + hx) - 1, ty, tz);
    set(4, 0, 1, 0, tx, TruncToInt(cy + hy) - 1, tz);
    set(5, 0, -1, 0, tx, TruncToInt(cy - hy), tz);
}

bool CWorkerThreadRotateVolume::IsInsideBox(const double p[3]) const
{
    return p[0] >= 0 && p[0] < m_nBoxX && p[1] >= 0 && p[1] < m_nBoxY && p[2] >= 0 && p[2] < m_nBoxZ;
}

bool CWorkerThreadRotateVolume::ClipRayToBox(const double p[3], const double d[3], RaySegment& segment) const
{
    return BoxClipper(*this, m_ClipPlanes, 6, d).Clip(p, segment);
}

void CWorkerThreadRotateVolume::TransformRay(RaySegment& segment, double direction[3])
{
    if (!m_pRotation)
        return;
    m_pRotation->GetCentre(&m_dCentre[0], &m_dCentre[1], &m_dCentre[2]);
    m_pRotation->RotatePoint(&segment.start[0], &segment.start[1], &segment.start[2]);
    m_pRotation->RotatePoint(&segment.end[0], &segment.end[1], &segment.end[2]);
    m_pRotation->RotateVector(&direction[0], &direction[1], &direction[2]);
}

void CWorkerThreadRotateVolume::RotateInPlane()
{
    const double c = m_dCosG;
    const double s = m_dSinG;
    for (double* v : {m_vBasisX, m_vBasisY}) {
        const double x = v[0] * c - v[1] * s;
        const double y = v[0] * s + v[1] * c;
        v[0] = x;
        v[1] = y;
    }
    NormalizeVector3D(m_vBasisX, 1.0);
    NormalizeVector3D(m_vBasisY, 1.0);
    NormalizeVector3D(m_vBasisZ, 1.0);
    m_vBasisZ[0] = m_vBasisX[1] * m_vBasisY[2] - m_vBasisX[2] * m_vBasisY[1];
    m_vBasisZ[1] = m_vBasisX[2] * m_vBasisY[0] - m_vBasisX[0] * m_vBasisY[2];
    m_vBasisZ[2] = m_vBasisX[0] * m_vBasisY[1] - m_vBasisX[1] * m_vBasisY[0];
}

bool CWorkerThreadRotateVolume::StopRequested()
{
    return m_bPollCancel && IsStopRequested();
}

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
    // the brick maxima lets the rays pass over what cannot raise their maximum.
    vx::reslice::BrickMaxima bricks;
    if (path == RowPath::Sampled && block.base && !walk.weighted && !walk.average && step == 1)
        bricks.Build(m_App.ppSlices, m_App.nColumns, m_App.nRows, m_App.nSlices, threads);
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
                                  bricks.Empty() ? nullptr : &bricks);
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

void CWorkerThreadRotateVolume::BuildRotatedSlice()
{
    if (RenderRotatedView()) {
        SaveVOIFile(m_nViewKind, m_bAverage, m_psOutput, m_nOutWidth, m_nOutHeight);
        return;
    }
    // A build that did not finish must not leave an older projection in the cache as if it were this one.
    if (StopRequested())
        QFile::remove(VOIFilePath(m_nViewKind, m_bAverage));
}

void CWorkerThreadRotateVolume::Go()
{
    SetupFromRotation();
    BuildRotatedSlice();
}

// ---------------------------------------------------------------------------------------------------------------
// Enlargement of the Preview working images

std::vector<std::unique_ptr<CWorkerThreadRotateVolume>> MakeRayEngines(const AppInputs& app, int threads, int viewKind,
                                                                       int outX, int outY, int outZ, bool average,
                                                                       CVolumeRotation* rotation)
{
    std::vector<std::unique_ptr<CWorkerThreadRotateVolume>> engines;
    for (int t = 0; t < std::max(1, threads); ++t) {
        auto engine = std::make_unique<CWorkerThreadRotateVolume>();
        engine->m_App = app;
        engine->m_nOutSizeX = outX;
        engine->m_nOutSizeY = outY;
        engine->m_nOutSizeZ = outZ;
        engine->m_nViewKind = viewKind;
        engine->m_bAverage = average ? 1 : 0;
        engine->m_pRotation = rotation;
        engine->SetupFromRotation();
        engines.push_back(std::move(engine));
    }
    return engines;
}

void ZoomPreviewImage(const short* image, int width, int height, short* output, int outWidth, int outHeight)
{
    // The image library's cubic resize of signed images; without memory for it the output is left as it is.
    vx::imaging::ResizeCubicS16(image, width, height, output, outWidth, outHeight);
}
