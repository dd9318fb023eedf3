/*
 * Turns a segment into the run of equally spaced samples that lie inside the volume's sample
 * bounds. PlanWalk converts positions and direction to fixed point, and PlanFixedWalk orients the
 * step and cuts the index range axis by axis.
 */
#include "volume/WalkPlanning.h"

namespace vx::reslice {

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
    // Needs a step of at least 1. With n = 10 and step 3, k runs over 0..3; a zero-length segment
    // keeps k = 0.
    int64_t kHi = n / step;
    NarrowRange(x0, dx, kFineLowXY, FineHigh(w.maxX), kLo, kHi);
    NarrowRange(y0, dy, kFineLowXY, FineHigh(w.maxY), kLo, kHi);
    NarrowRange(z0, dz, 0, FineHigh(w.maxZ), kLo, kHi);
    RayWalk walk{x0, y0, z0, dx, dy, dz, kLo, 0, n / 2};
    // An empty range keeps count 0. Otherwise the walk moves to sample kLo by one exact integer
    // product.
    if (kLo <= kHi) {
        walk.x += kLo * dx;
        walk.y += kLo * dy;
        walk.z += kLo * dz;
        walk.count = kHi - kLo + 1;
    }
    return walk;
}

RayWalk PlanWalk(const WalkContext& w, const RaySegment& segment, const double direction[3])
{
    return PlanFixedWalk(w, FinePosition(segment.start[0]), FinePosition(segment.start[1]),
                         FinePosition(segment.start[2]), FinePosition(segment.end[0]), FinePosition(segment.end[1]),
                         FinePosition(segment.end[2]),
                         StepAlong(direction[0], w.step), StepAlong(direction[1], w.step),
                         StepAlong(direction[2], w.step), RoundedLength(segment.start, segment.end));
}

} // namespace vx::reslice
