// The lane walks of the reslice engine: a planned walk's maximum or mean sample by sample, and the same on the CPU's
// eight- and sixteen-lane integers (one walk at a time, bundles of eight neighbouring walks, tabled samples of one
// slice), each sample exactly as the fixed-point trilinear kernel computes it. Shared by the engine's files; not for
// use outside the engine.
#pragma once

#include "volume/AppInputs.h"
#include "volume/WalkPlanning.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vx::reslice {

class BrickMaxima;

// The projection along a planned walk.
short RunWalk(const WalkContext& w, const RayWalk& walk);

// The projection of the segment along the direction (see CWorkerThreadRotateVolume::ProjectRay).
short ProjectSegment(const WalkContext& w, const RaySegment& segment, const double direction[3]);

// Up to eight neighbouring rays of a row with the same step, walked together: at each step every ray takes its
// sample, so that the rays read neighbouring voxels at the same time and the sampler runs on all of them at once.
constexpr int kBundle = 8;

struct RayBundle {
    int lanes;                  // rays in the bundle
    int64_t kLo, kHi;           // the steps any ray of the bundle samples: kLo .. kHi - 1
    std::int32_t x[kBundle], y[kBundle], z[kBundle];   // each ray's position at step kLo (1/2^20 voxel)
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

// Bundles walked on the CPU's eight-lane integers, all of them step by step together (bundles of neighbouring rows
// and columns then read the same slice rows while they are in the cache): the trilinear sample of every ray exactly
// as Trilinear computes it, pairs of neighbouring voxels fetched as one 32-bit word each. With `bricks`, a maximum
// bundle passes over each run of steps where no sample can raise what its rays hold, and a mean bundle counts each
// run of steps whose bricks hold one value only without sampling it.
void WalkBundlesAvx2(const VolumeBlock& v, const RayBundle* const* bundles, int count, bool average, int fill,
                     BundleResult* const* results, const BrickMaxima* bricks);

// Writes each ray's pixel of the walked bundle as RunWalk's result would be written.
void StoreBundle(const RayBundle& b, const BundleResult& r, const WalkContext& w);

// Bundles of walks and their results, kept by a thread from call to call.
struct BundleScratch {
    std::vector<RayBundle> bundles;
    std::vector<int> rowBundles;   // where each row's bundles begin in `bundles` (and one past the last)
    std::vector<const RayBundle*> group;
    std::vector<BundleResult> results;
    std::vector<BundleResult*> groupResults;
};

// The CPU can run the eight-lane walk (asked once).
bool HaveAvx2();
// The CPU can run the sixteen-lane walks (asked once) and they are not limited.
bool HaveAvx512();
// The widest lanes the batched projections may take (LimitProjectionLanes).
int LaneLimit();

// The volume's slices as one block with offsets of 32 bits, or a block with no base when they are not.
VolumeBlock BlockOf(short* const* slices, int columns, int rows, int count);
// Slices z0 .. z1 of the volume as one block with offsets of 32 bits (from slice z0), or a block with no base when
// they do not lie one after the other in memory or are too many.
VolumeBlock SlicesBlockOf(short* const* slices, int columns, int rows, int count, int z0, int z1);

// One ray's samples eight at a time on the CPU's eight-lane integers, each exactly as Trilinear computes it: from one
// slice when the ray lies in it on whole slices (its samples then need no interpolation between slices), else from
// the volume in one block. The result is RunWalk's for an unweighted walk of 1 .. 65535 samples.
short WalkRayAvx2(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk);

// The walk lies in one slice on whole slices: its samples need no interpolation between slices.
inline bool InSliceWalk(const RayWalk& walk)
{
    return walk.dz == 0 && (walk.z & (kFineOne - 1)) == 0;
}

// The lanes hold positions of 32 bits (1/2^20 voxel): the walk's samples (1 .. 65535 of them, inside the sample
// bounds, so not negative) lie below 2^31 and sixteen steps fit in 32 bits. Lanes past a walk's ends may wrap round;
// they read nothing.
inline bool LanePositionsFit(const RayWalk& walk)
{
    if (walk.count <= 0 || walk.count >= 65536)
        return false;
    const int64_t at[3] = {walk.x, walk.y, walk.z};
    const int64_t step[3] = {walk.dx, walk.dy, walk.dz};
    for (int i = 0; i < 3; ++i) {
        if (step[i] <= -(int64_t{1} << 26) || step[i] >= (int64_t{1} << 26))
            return false;
        const int64_t last = at[i] + (walk.count - 1) * step[i];
        if (std::max(at[i], last) >= (int64_t{1} << 31))
            return false;
    }
    return true;
}

// Whether WalkRayAvx2 (or WalkRayAvx512) can take the walk (the CPU's lanes are checked by the caller).
inline bool EightLaneWalk(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    if (w.weighted || !LanePositionsFit(walk))
        return false;
    return InSliceWalk(walk) || block.base != nullptr;
}

// Asks for the cache lines that WalkRayAvx2 will read for the walk, each line once per run of samples in it.
void PrefetchWalk(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk);

// RunWalk's result for a weighted walk (w.weighted, walk.half > 0, 1 .. 65535 samples) sixteen samples at a time on
// the CPU's sixteen-lane integers (HaveAvx512): from one slice when the walk lies in it on whole slices, else from the
// volume in one block.
short WalkWeightedAvx512(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk);

// Whether WalkWeightedAvx512 can take the walk (the CPU's lanes are checked by the caller).
inline bool WeightedLaneWalk(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    if (!w.weighted || walk.half <= 0 || !LanePositionsFit(walk))
        return false;
    return InSliceWalk(walk) || block.base != nullptr;
}

// The maximum or mean of `count` tabled samples of one slice (a voxel offset and the fractions fx | fy << 16 each),
// one at a time (RunWalk's result).
short WalkTable(const short* slice, int columns, const std::int32_t* offsets, const std::int32_t* weights,
                std::int32_t count, bool average, int fill);
// The same eight samples at a time; the tables hold a multiple of eight entries, those past `count` read nothing.
short WalkTableAvx2(const short* slice, int columns, const std::int32_t* offsets, const std::int32_t* weights,
                    std::int32_t count, bool average, int fill);
// The same sixteen samples at a time, `backwards` as WalkRayAvx512 takes them.
short WalkTableAvx512(const short* slice, int columns, const std::int32_t* offsets, const std::int32_t* weights,
                      std::int32_t count, bool average, int fill, bool backwards);

// The trilinear samples at `count` tabled points of the block, each a voxel offset from the block's first voxel and
// the fractions fx | fy << 10 | fz << 20 (1/1024 voxel), its voxels inside the block: sample i over `least` into
// out[i], sixteen at a time, each exactly as Trilinear computes it.
void SampleTableAvx512(const VolumeBlock& block, const std::int32_t* offsets, const std::int32_t* fractions,
                       std::int32_t count, int least, short* out);
// The same eight at a time (HaveAvx2).
void SampleTableAvx2(const VolumeBlock& block, const std::int32_t* offsets, const std::int32_t* fractions,
                     std::int32_t count, int least, short* out);
// Asks for the cache lines those samples read.
void PrefetchTable(const VolumeBlock& block, const std::int32_t* offsets, std::int32_t count);

// Up to sixteen walks with a common step, walked side by side: lane j is at (x[j], y[j], z[j]) (1/2^20 voxel, from
// the block's first voxel) at the group's first step kLo and samples at its own steps first[j] .. end[j] - 1.
struct alignas(64) WalkGroup16 {
    std::int32_t x[16], y[16], z[16];
    std::int32_t first[16], end[16];
    short* out[16];
    std::int32_t kLo, kHi;   // the steps any lane samples: kLo .. kHi - 1
    int lanes;
};

// The groups' walks, sixteen lanes at a time, each sample exactly as Trilinear computes it: *out[j] becomes lane j's
// maximum over the fill, or its mean (-32500 when nothing was kept). The first samples of the next group are fetched
// into the cache while a group is walked.
void WalkGroupsAvx512(const VolumeBlock& block, const WalkGroup16* groups, int count, const std::int32_t step[3],
                      bool average, int fill);

// WalkRayAvx2 sixteen samples at a time. `backwards` takes the groups of sixteen from the walk's end (the result is
// the same): see ProjectRays. With `ahead` (not 0) the block's voxels `ahead` samples on from those read are fetched
// into the cache for a later walk.
short WalkRayAvx512(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk, bool backwards,
                    std::int32_t ahead);

// Walks of fewer samples (the thin slabs' one) are taken one sample at a time: the lanes' set-up and gathers of mostly
// idle lanes cost more than they bring.
constexpr int64_t kShortWalk = 4;

// The projections of `count` walks into out[i], walk i given by plan(i) (planned once each), on the widest lanes the
// CPU offers: see ProjectRays.
template <class Plan>
void RunWalks(const WalkContext& w, const AppInputs& app, int count, short* out, std::int32_t ahead, Plan&& plan)
{
    const bool lanes = HaveAvx2() && LaneLimit() >= 8 && !w.weighted;
    const bool weightedLanes = w.weighted && HaveAvx512();
    // The block is looked at once for all the walks.
    const VolumeBlock block = lanes || weightedLanes ? BlockOf(app.ppSlices, app.nColumns, app.nRows, app.nSlices)
                                                     : VolumeBlock{};
    if (weightedLanes) {
        for (int i = 0; i < count; ++i) {
            const RayWalk walk = plan(i);
            out[i] = WeightedLaneWalk(w, block, walk) ? WalkWeightedAvx512(w, block, walk) : RunWalk(w, walk);
        }
        return;
    }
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
            out[i] = walk.count >= kShortWalk && EightLaneWalk(w, block, walk)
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
        out[i] = walk.count >= kShortWalk && EightLaneWalk(w, block, walk) ? WalkRayAvx2(w, block, walk)
                                                                           : RunWalk(w, walk);
    }
}

} // namespace vx::reslice
