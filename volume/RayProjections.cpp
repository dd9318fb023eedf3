// The engine's ray and segment projections: segments projected one by one or in batches, parallel walks, and the sets
// of segments within axial slices (straight or turned with the volume).
#include "volume/WorkerThreadRotateVolume.h"

#include "volume/LaneWalks.h"
#include "volume/TrilinearKernel.h"
#include "volume/VolumeRotation.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

using namespace vx::reslice;

namespace {

// The samples of a parallel walk from `at` inside the sample bounds (positions in 1/2^20 voxel; the maxima in 1/1024
// voxel) form one range of steps, kLo .. kHi (kLo > kHi: none): all of them when its ends are inside.
void ParallelWalkRange(const int64_t* at, const int64_t step[3], int samples, int maxX, int maxY, int maxZ,
                       int64_t& kLo, int64_t& kHi)
{
    const int64_t highX = FineHigh(maxX), highY = FineHigh(maxY), highZ = FineHigh(maxZ);
    auto inside = [&](int64_t x, int64_t y, int64_t z) {
        return x >= kFineLowXY && y >= kFineLowXY && z >= 0 && x <= highX && y <= highY && z <= highZ;
    };
    kLo = 0;
    kHi = samples - 1;
    const int64_t last = samples - 1;
    if (!inside(at[0], at[1], at[2]) ||
        !inside(at[0] + last * step[0], at[1] + last * step[1], at[2] + last * step[2])) {
        NarrowRange(at[0], step[0], kFineLowXY, highX, kLo, kHi);
        NarrowRange(at[1], step[1], kFineLowXY, highY, kLo, kHi);
        NarrowRange(at[2], step[2], 0, highZ, kLo, kHi);
    }
}

} // namespace

bool CWorkerThreadRotateVolume::ParallelWalksInBlock(const std::int64_t* starts, const std::int64_t step[3],
                                                     int samples, int count, short* out) const
{
    const int columns = m_App.nColumns;
    const int rows = m_App.nRows;
    const int maxX = m_nSampleMaxX, maxY = m_nSampleMaxY, maxZ = m_nSampleMaxZ;
    const int64_t dx = step[0], dy = step[1], dz = step[2];
    // Positions of 32 bits in 1/2^20 voxel: sides below 2048 voxels. A lane's position before its own first step
    // may lie beyond 32 bits: it is kept modulo 2^32 (as the lanes add), and is right again where the lane samples.
    if (dx <= -(int64_t{1} << 26) || dx >= (int64_t{1} << 26) || dy <= -(int64_t{1} << 26) ||
        dy >= (int64_t{1} << 26) || dz <= -(int64_t{1} << 26) || dz >= (int64_t{1} << 26) || columns >= 2048 ||
        rows >= 2048)
        return false;
    const bool average = m_bAverage != 0;
    const short empty = average ? OUTSIDE_SAMPLE : m_sFill;
    thread_local std::vector<WalkGroup16> groups;
    groups.clear();
    WalkGroup16 group;
    group.lanes = 0;
    int64_t firsts[16];
    const int64_t* walkStart[16];
    int64_t zLo = INT64_MAX, zHi = INT64_MIN;   // the slices sampled
    auto close = [&] {
        if (group.lanes == 0)
            return;
        int64_t kLo = firsts[0], kHi = group.end[0];
        for (int j = 1; j < group.lanes; ++j) {
            kLo = std::min(kLo, firsts[j]);
            kHi = std::max<int64_t>(kHi, group.end[j]);
        }
        group.kLo = static_cast<std::int32_t>(kLo);
        group.kHi = static_cast<std::int32_t>(kHi);
        for (int j = 0; j < 16; ++j) {
            // Each walk's position at the group's first step (lanes before their own first step read nothing); the
            // lanes past the last walk stay on the first one and read nothing either.
            const int64_t* at = walkStart[j < group.lanes ? j : 0];
            group.x[j] = static_cast<std::int32_t>(at[0] + kLo * dx);
            group.y[j] = static_cast<std::int32_t>(at[1] + kLo * dy);
            group.z[j] = static_cast<std::int32_t>(at[2] + kLo * dz);
            if (j >= group.lanes)
                group.first[j] = group.end[j] = 0;
        }
        groups.push_back(group);
        group.lanes = 0;
    };
    for (int i = 0; i < count; ++i) {
        const int64_t* at = starts + 3 * static_cast<std::ptrdiff_t>(i);
        out[i] = empty;
        int64_t kLo = 0, kHi = -1;
        ParallelWalkRange(at, step, samples, maxX, maxY, maxZ, kLo, kHi);
        if (kLo > kHi)
            continue;
        const int64_t z0 = at[2] + kLo * dz, z1 = at[2] + kHi * dz;
        zLo = std::min(zLo, std::min(z0, z1) >> kFineShift);
        zHi = std::max(zHi, std::max(z0, z1) >> kFineShift);
        const int j = group.lanes++;
        walkStart[j] = at;
        firsts[j] = kLo;
        group.first[j] = static_cast<std::int32_t>(kLo);
        group.end[j] = static_cast<std::int32_t>(kHi + 1);
        group.out[j] = out + i;
        if (group.lanes == 16)
            close();
    }
    close();
    if (groups.empty())
        return true;
    // The slices read, zLo .. zHi + 1, must lie one after the other in memory: offsets from the first of them (and
    // positions from it below 2^31).
    if (zHi - zLo >= 2047)
        return false;
    const int z0 = static_cast<int>(zLo);
    const VolumeBlock block = SlicesBlockOf(m_App.ppSlices, columns, rows, m_App.nSlices, z0, static_cast<int>(zHi) + 1);
    if (!block.base)
        return false;
    const std::uint32_t shift = static_cast<std::uint32_t>(z0) << kFineShift;
    for (WalkGroup16& g : groups) {
        for (std::int32_t& z : g.z)
            z = static_cast<std::int32_t>(static_cast<std::uint32_t>(z) - shift);
    }
    const std::int32_t by[3] = {static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                                static_cast<std::int32_t>(dz)};
    WalkGroupsAvx512(block, groups.data(), static_cast<int>(groups.size()), by, average, m_sFill);
    return true;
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
    const int64_t dx = step[0], dy = step[1], dz = step[2];
    auto range = [&](int i, int64_t& kLo, int64_t& kHi) {
        ParallelWalkRange(starts + 3 * static_cast<std::ptrdiff_t>(i), step, samples, w.maxX, w.maxY, w.maxZ, kLo, kHi);
    };
    if (samples > 0 && samples < 65536 && HaveAvx512() && ParallelWalksInBlock(starts, step, samples, count, out))
        return;
    // Eight lanes hold positions of 32 bits: every sample lies within the bounds, and all walks have the one step.
    const RayWalk probe{FineHigh(w.maxX), FineHigh(w.maxY), FineHigh(w.maxZ), dx, dy, dz, 0, 1, 0};
    const VolumeBlock block = HaveAvx2() && LanePositionsFit(probe)
                                  ? BlockOf(m_App.ppSlices, m_App.nColumns, m_App.nRows, m_App.nSlices)
                                  : VolumeBlock{};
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
    thread_local BundleScratch scratch;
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
            const std::int32_t offset = static_cast<std::int32_t>((y >> kFineShift) * m_nColumns + (x >> kFineShift));
            m_Offsets.push_back(offset);
            m_Weights.push_back(static_cast<std::int32_t>(((x >> 10) & 1023) | (((y >> 10) & 1023) << 16)));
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
            const RayWalk a{walk.x, walk.y, zFixed << 10, walk.dx, walk.dy, 0, walk.first, walk.count, walk.half};
            out[i] = wide && WeightedLaneWalk(w, VolumeBlock{}, a) ? WalkWeightedAvx512(w, VolumeBlock{}, a)
                                                                  : RunWalk(w, a);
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
// the centre and the slice stay within kNear voxels (below 10^-10 voxel); a position further than kMargin (1/1024 of
// the fixed-point unit, about 10^-9 voxel) from a whole unit therefore truncates the same both ways.
constexpr double kNear = 4096.0;
constexpr double kMargin = 1.0 / 1024.0;

// `t` truncated toward zero into v, FALSE when it lies within kMargin of a whole number (or beyond kNear voxels).
inline bool CertainTrunc(double t, int64_t& v)
{
    if (!(t > -kFineScale * kNear && t < kFineScale * kNear))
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
    const __m512d unit = _mm512_set1_pd(1.0 / kFineScale);   // exact, as the division by 2^20 is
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
    const __m512d far = _mm512_set1_pd(kFineScale * kNear);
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
    const int64_t lo[3] = {kFineLowXY, kFineLowXY, 0};
    const int64_t hi[3] = {FineHigh(w.maxX), FineHigh(w.maxY), FineHigh(w.maxZ)};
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
        m_SliceStep[c] = kFineScale * slice[c];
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
            m_Ends.at[c][i] = kFineScale * ray.start[c];
            m_Ends.at[c + 3][i] = kFineScale * ray.end[c];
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
