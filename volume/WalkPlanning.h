// Walk planning of the reslice engine: how a segment becomes a walk of fixed-point samples inside the sample bounds,
// and the sampling box's faces prepared for one ray direction. Shared by the engine's files (the lane walks, the ray
// and segment projections, the rotated views); not for use outside the engine.
#pragma once

#include "volume/WorkerThreadRotateVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vx::reslice {

using std::int64_t;

// Walks keep their positions and steps in 1/2^20 voxel: a step rounded to that unit moves a walk of 65535 steps by
// less than 1/32 voxel (rounded to 1/1024 voxel, 66 steps already moved it by up to 1/31). The trilinear kernel takes
// a position in 1/1024 voxel, the walk's position shifted right by 10.
constexpr int kFineShift = 20;
constexpr int64_t kFineOne = int64_t{1} << kFineShift;
constexpr double kFineScale = 1048576.0;
// The sample bounds in 1/2^20 voxel: x and y from 1024/1024 voxel on, z from 0, up to a bound in 1/1024 voxel (the
// kernel's position of the last sample).
constexpr int64_t kFineLowXY = int64_t{1024} << 10;
inline int64_t FineHigh(int max)
{
    return (int64_t{max} << 10) + 1023;
}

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

// Squared distance of two walk positions (1/2^20 voxel), in voxels.
inline double SquaredDistanceFixed(int64_t ax, int64_t ay, int64_t az, int64_t bx, int64_t by, int64_t bz)
{
    const double dx = static_cast<double>(bx - ax) / kFineScale;
    const double dy = static_cast<double>(by - ay) / kFineScale;
    const double dz = static_cast<double>(bz - az) / kFineScale;
    return dx * dx + dy * dy + dz * dz;
}

inline double Distance(const double a[3], const double b[3])
{
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The weight of a weighted walk's sample `distance` voxels along a segment of rounded length 2 half (half > 0): 1 at
// the middle, falling to 0.3 at the ends.
inline double WalkWeight(int64_t half, int64_t distance)
{
    const double kw = static_cast<double>(half - distance) / static_cast<double>(half);
    return 1.0 - 0.7 * std::fabs(kw);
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
    int64_t x, y, z;     // the first sample inside the bounds, 1/2^20 voxel
    int64_t dx, dy, dz;  // the step between samples, 1/2^20 voxel
    int64_t first;       // its index k
    int64_t count;       // samples inside the bounds (0: none)
    int64_t half;        // half the rounded segment length, for the weighted mean

    // Every sample falls on a voxel: the projection reads voxels and interpolates nothing.
    bool VoxelsOnly() const { return ((x | y | z | dx | dy | dz) & (kFineOne - 1)) == 0; }
};

// The step of a walk along the direction (1/2^20 voxel), before it is turned toward the end point.
// The step is rounded: a unit direction along an axis may come out of the normalisation as 0.9999999999999999,
// and a truncated step would take an axis-aligned ray off the whole voxels and let it drift.
inline int64_t StepAlong(double direction, int step)
{
    return RoundToInt64(kFineScale * direction) * step;
}

// A position along one axis in 1/2^20 voxel, truncated toward zero.
inline int64_t FinePosition(double voxels)
{
    return TruncToInt64(kFineScale * voxels);
}

// The walk of a segment from (x0, y0, z0) to (ex, ey, ez) (1/2^20 voxel) with the step (dx, dy, dz) and n the
// segment's rounded length.
RayWalk PlanFixedWalk(const WalkContext& w, int64_t x0, int64_t y0, int64_t z0, int64_t ex, int64_t ey, int64_t ez,
                      int64_t dx, int64_t dy, int64_t dz, int64_t n);

// The segment's rounded length in voxels.
inline int64_t RoundedLength(const double start[3], const double end[3])
{
    double length = Distance(start, end);
    if (!(length < 1.0e9))
        length = 0.0;
    return static_cast<int64_t>(length + 0.5);
}

// The walk of a segment along the direction (a unit vector).
RayWalk PlanWalk(const WalkContext& w, const RaySegment& segment, const double direction[3]);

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

} // namespace vx::reslice
