#include "volume/LaneWalks.h"

#include "volume/BrickMaxima.h"
#include "volume/TrilinearKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vx::reslice {

namespace {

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

} // namespace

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
    // Every position visited lies inside the bounds: in 1/1024 voxel it fits in 32 bits.
    auto sample = [slices, columns](int64_t sx, int64_t sy, int64_t sz) {
        return Trilinear(slices, columns, static_cast<int>(sx >> 10), static_cast<int>(sy >> 10),
                         static_cast<int>(sz >> 10));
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
                const double weight = WalkWeight(half, (k + 1) * w.step);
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
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(dy >> kFineShift) * columns + (dx >> kFineShift);
        std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y >> kFineShift) * columns + (x >> kFineShift);
        int64_t slice = z >> kFineShift;
        const int64_t sliceStep = dz >> kFineShift;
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

namespace {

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

// The voxel pairs of up to N samples of a span, fetched by plain loads at the samples' offsets in the block: the pair
// of the sample's row, of the row below, and of the two in the slice above, each as one 32-bit word (low, high).
// Lanes past the span's end keep what they held and are not stored.
template <int N>
struct SpanPairs {
    alignas(64) std::int32_t row[N] = {};
    alignas(64) std::int32_t below[N] = {};
    alignas(64) std::int32_t above[N] = {};
    alignas(64) std::int32_t aboveBelow[N] = {};

    void Fetch(const VolumeBlock& block, const std::int32_t* offsets, int lanes)
    {
        const std::ptrdiff_t across = block.columns;
        const std::ptrdiff_t slice = block.sliceSamples;
        for (int j = 0; j < lanes; ++j) {
            const short* v = block.base + offsets[j];
            std::memcpy(&row[j], v, sizeof(std::int32_t));
            std::memcpy(&below[j], v + across, sizeof(std::int32_t));
            std::memcpy(&above[j], v + slice, sizeof(std::int32_t));
            std::memcpy(&aboveBelow[j], v + slice + across, sizeof(std::int32_t));
        }
    }
};

// Steps of a bundle tested together against the brick maxima.
constexpr int kPassChunk = 16;

// Where the rays of a bundle lie at its first step kLo, in 1/2^20 voxel: the least and largest position of its rays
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

// The voxels holding the lower corners of the samples the rays of a bundle take at its steps k0 .. k1 - 1:
// x0, x1, y0, y1, z0, z1.
void BoxOfSteps(const RayBundle& b, const BundleExtent& extent, int64_t k0, int64_t k1, int box[6])
{
    const int64_t step[3] = {b.dx, b.dy, b.dz};
    for (int c = 0; c < 3; ++c) {
        const int64_t from = (k0 - b.kLo) * step[c];
        const int64_t to = (k1 - 1 - b.kLo) * step[c];
        box[2 * c] = static_cast<int>((extent.lo[c] + std::min(from, to)) >> kFineShift);
        box[2 * c + 1] = static_cast<int>((extent.hi[c] + std::max(from, to)) >> kFineShift);
    }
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
    int box[6];
    BoxOfSteps(b, extent, k0, k1, box);
    return bricks.Largest(box[0], box[1], box[2], box[3], box[4], box[5], least) <= least;
}

// Whether the mean walk of a bundle can count its steps k0 .. k1 - 1 (within its own steps) without sampling them:
// the bricks under the box of all its rays' samples there hold one value only, which every such sample then is. The
// sums and counts take that value once for each of those steps that each ray samples.
__attribute__((target("avx2"))) bool CountUniform(const RayBundle& b, const BundleExtent& extent, __m256i& sum,
                                                  __m256i& kept, int64_t k0, int64_t k1,
                                                  const vx::reslice::BrickMaxima& bricks)
{
    int box[6];
    BoxOfSteps(b, extent, k0, k1, box);
    int value = 0;
    if (!bricks.Uniform(box[0], box[1], box[2], box[3], box[4], box[5], value))
        return false;
    if (value == OUTSIDE_SAMPLE)
        return true;   // missing samples count for nothing
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.first));
    const __m256i end = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.end));
    // Each ray's steps in k0 .. k1 - 1 (none for lanes past the bundle's rays).
    const __m256i from = _mm256_max_epi32(first, _mm256_set1_epi32(static_cast<std::int32_t>(k0)));
    const __m256i to = _mm256_min_epi32(end, _mm256_set1_epi32(static_cast<std::int32_t>(k1)));
    const __m256i steps = _mm256_and_si256(_mm256_max_epi32(_mm256_sub_epi32(to, from), _mm256_setzero_si256()),
                                           _mm256_cmpgt_epi32(_mm256_set1_epi32(b.lanes), lane));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(steps, _mm256_set1_epi32(value)));
    kept = _mm256_add_epi32(kept, steps);
    return true;
}

} // namespace

__attribute__((target("avx2"))) void WalkBundlesAvx2(const VolumeBlock& v, const RayBundle* const* bundles, int count,
                                                     bool average, int fill, BundleResult* const* results,
                                                     const vx::reslice::BrickMaxima* bricks)
{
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
            const BundleExtent* extent = bricks ? &extents[static_cast<std::size_t>(i)] : nullptr;
            if (extent && (average ? CountUniform(b, *extent, st.sum, st.kept, a, e, *bricks)
                                   : CanPassOver(b, *extent, st.best, a, e, *bricks))) {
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
                    const std::int64_t ax = std::int64_t{_mm256_cvtsi256_si32(x)} + kAhead * std::int64_t{b.dx};
                    const std::int64_t ay = std::int64_t{_mm256_cvtsi256_si32(y)} + kAhead * std::int64_t{b.dy};
                    const std::int64_t az = std::int64_t{_mm256_cvtsi256_si32(z)} + kAhead * std::int64_t{b.dz};
                    const std::int64_t at =
                        (az >> kFineShift) * v.sliceSamples + (ay >> kFineShift) * v.columns + (ax >> kFineShift);
                    // The sample's four voxel rows: two rows of two slices.
                    if (at >= 0 && at + v.sliceSamples + v.columns < v.limit) {
                        _mm_prefetch(reinterpret_cast<const char*>(v.base + at), _MM_HINT_T0);
                        _mm_prefetch(reinterpret_cast<const char*>(v.base + at + v.columns), _MM_HINT_T0);
                        _mm_prefetch(reinterpret_cast<const char*>(v.base + at + v.sliceSamples), _MM_HINT_T0);
                        _mm_prefetch(reinterpret_cast<const char*>(v.base + at + v.sliceSamples + v.columns),
                                     _MM_HINT_T0);
                    }
                }
                const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(x, 10), low10);
                const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(y, 10), low10);
                const __m256i fz = _mm256_and_si256(_mm256_srai_epi32(z, 10), low10);
                const __m256i p = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(z, kFineShift), sliceSamples),
                                     _mm256_mullo_epi32(_mm256_srai_epi32(y, kFineShift), columns)),
                    _mm256_srai_epi32(x, kFineShift));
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

VolumeBlock SlicesBlockOf(short* const* slices, int columns, int rows, int count, int z0, int z1)
{
    VolumeBlock v;
    const int64_t sliceSamples = int64_t{columns} * rows;
    if (!slices || z0 < 0 || z1 < z0 || z1 >= count || sliceSamples * (z1 - z0 + 1) >= (int64_t{1} << 31))
        return v;
    for (int z = z0 + 1; z <= z1; ++z) {
        if (slices[z] != slices[z0] + sliceSamples * (z - z0))
            return v;
    }
    v.base = slices[z0];
    v.sliceSamples = static_cast<std::int32_t>(sliceSamples);
    v.columns = columns;
    v.limit = sliceSamples * (z1 - z0 + 1);
    return v;
}

namespace {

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

} // namespace

__attribute__((target("avx2"))) short WalkRayAvx2(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    const bool inSlice = InSliceWalk(walk);
    const int* base = reinterpret_cast<const int*>(inSlice ? w.slices[walk.z >> kFineShift] : block.base);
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
        const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(x, 10), low10);
        const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(y, 10), low10);
        __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, kFineShift), columns),
                                     _mm256_srai_epi32(x, kFineShift));
        __m256i s;
        if (inSlice) {
            const __m256i w00 = _mm256_mask_i32gather_epi32(zero, base, p, active, 2);
            const __m256i w01 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(p, columns), active, 2);
            // With no fraction between slices the sample is the interpolation within the slice.
            s = BilinearLanes(w00, w01, fx, fy);
        } else {
            const __m256i fz = _mm256_and_si256(_mm256_srai_epi32(z, 10), low10);
            p = _mm256_add_epi32(p, _mm256_mullo_epi32(_mm256_srai_epi32(z, kFineShift), sliceSamples));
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

__attribute__((target("avx2"))) void SampleTableAvx2(const VolumeBlock& block, const std::int32_t* offsets,
                                                    const std::int32_t* fractions, std::int32_t count, int least,
                                                    short* out)
{
    // As SampleTableAvx512 does it, eight samples at a time.
    const __m256i low10 = _mm256_set1_epi32(1023);
    const __m256i floor = _mm256_set1_epi32(least);
    alignas(32) std::int32_t f[8] = {};
    alignas(32) short samples[16];
    SpanPairs<8> pairs;
    for (std::int32_t k = 0; k < count; k += 8) {
        const int lanes = std::min<std::int32_t>(8, count - k);
        pairs.Fetch(block, offsets + k, lanes);
        std::memcpy(f, fractions + k, sizeof(std::int32_t) * static_cast<std::size_t>(lanes));
        const __m256i fr = _mm256_load_si256(reinterpret_cast<const __m256i*>(f));
        const __m256i fx = _mm256_and_si256(fr, low10);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(fr, 10), low10);
        const __m256i fz = _mm256_srli_epi32(fr, 20);
        const __m256i s = _mm256_max_epi32(
            TrilinearLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(pairs.row)),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs.below)),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs.above)),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs.aboveBelow)), fx, fy, fz),
            floor);
        // The eight 16-bit results (each fits 16 bits) in the low half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s, s), 0x08);
        if (lanes == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(packed));
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(samples), _mm256_castsi256_si128(packed));
            std::memcpy(out + k, samples, sizeof(short) * static_cast<std::size_t>(lanes));
        }
    }
}

namespace {

// Asks for the cache lines of the voxel pairs that `count` samples read, sample k at offsetOf(k) from `base`: the
// pair's row and the row below, and the same in the slice above unless the samples lie in one slice. Each line once
// per run of samples in it.
template <class OffsetOf>
void PrefetchLines(const short* base, std::ptrdiff_t columns, std::ptrdiff_t sliceSamples, bool inSlice,
                   int64_t count, OffsetOf offsetOf)
{
    std::uintptr_t lastLine = 0;
    for (int64_t k = 0; k < count; ++k) {
        const short* at = base + offsetOf(k);
        const std::uintptr_t line = reinterpret_cast<std::uintptr_t>(at) >> 6;
        if (line == lastLine)
            continue;
        lastLine = line;
        _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(at + columns), _MM_HINT_T0);
        if (!inSlice) {
            _mm_prefetch(reinterpret_cast<const char*>(at + sliceSamples), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(at + sliceSamples + columns), _MM_HINT_T0);
        }
    }
}

} // namespace

void PrefetchWalk(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    if (!EightLaneWalk(w, block, walk))
        return;
    const bool inSlice = InSliceWalk(walk);
    const std::ptrdiff_t columns = w.columns;
    const std::ptrdiff_t sliceSamples = block.sliceSamples;
    // Sample k of the walk (1/2^20 voxel), from the slice it lies in or from the block.
    PrefetchLines(inSlice ? w.slices[walk.z >> kFineShift] : block.base, columns, sliceSamples, inSlice, walk.count,
                  [&](int64_t k) {
                      const int64_t x = walk.x + k * walk.dx, y = walk.y + k * walk.dy, z = walk.z + k * walk.dz;
                      std::ptrdiff_t p = static_cast<std::ptrdiff_t>(y >> kFineShift) * columns +
                                         static_cast<std::ptrdiff_t>(x >> kFineShift);
                      if (!inSlice)
                          p += static_cast<std::ptrdiff_t>(z >> kFineShift) * sliceSamples;
                      return p;
                  });
}

void PrefetchTable(const VolumeBlock& block, const std::int32_t* offsets, std::int32_t count)
{
    PrefetchLines(block.base, block.columns, block.sliceSamples, false, count,
                  [offsets](int64_t k) { return static_cast<std::ptrdiff_t>(offsets[k]); });
}

namespace {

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

} // namespace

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

namespace {

std::atomic<int> g_laneLimit{16};

} // namespace

int LaneLimit()
{
    return g_laneLimit.load(std::memory_order_relaxed);
}

bool HaveAvx512()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have && LaneLimit() >= 16;
}

namespace {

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

// One walk's samples on sixteen lanes, from one slice (kInSlice: the walk lies in it on whole slices, so that its
// samples need no interpolation between slices) or from the volume in one block. The pairs of the row below and of
// the slice above are gathered at the same offsets from bases moved that far.
template <bool kInSlice>
struct WalkLanes16 {
    const int* base;
    const int* below;
    const int* above;
    const int* aboveBelow;
    __m512i columns;
    __m512i sliceSamples;

    __attribute__((target("avx512f,avx512bw"), always_inline)) WalkLanes16(const short* voxels, std::int32_t across,
                                                                           std::int32_t slice)
        : base(reinterpret_cast<const int*>(voxels)), below(reinterpret_cast<const int*>(voxels + across)),
          above(reinterpret_cast<const int*>(voxels + slice)),
          aboveBelow(reinterpret_cast<const int*>(voxels + slice + across)), columns(_mm512_set1_epi32(across)),
          sliceSamples(_mm512_set1_epi32(slice))
    {
    }

    // The walk's slice or the block.
    __attribute__((target("avx512f,avx512bw"), always_inline)) WalkLanes16(const WalkContext& w,
                                                                           const VolumeBlock& block,
                                                                           const RayWalk& walk)
        : WalkLanes16(kInSlice ? w.slices[walk.z >> kFineShift] : block.base, w.columns, block.sliceSamples)
    {
    }

    __attribute__((target("avx512f,avx512bw"), always_inline)) explicit WalkLanes16(const VolumeBlock& block)
        : WalkLanes16(block.base, block.columns, block.sliceSamples)
    {
    }

    // The voxel offsets of the positions (1/2^20 voxel).
    __attribute__((target("avx512f,avx512bw"), always_inline)) __m512i Offset(__m512i x, __m512i y, __m512i z) const
    {
        const __m512i p = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(y, kFineShift), columns),
                                           _mm512_srai_epi32(x, kFineShift));
        if constexpr (kInSlice)
            return p;
        return _mm512_add_epi32(p, _mm512_mullo_epi32(_mm512_srai_epi32(z, kFineShift), sliceSamples));
    }

    // The samples of the active lanes at voxel offsets p with the fractions fx, fy, fz.
    __attribute__((target("avx512f,avx512bw"), always_inline)) __m512i SampleFractions(__m512i p, __mmask16 active,
                                                                                       __m512i fx, __m512i fy,
                                                                                       __m512i fz) const
    {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i w00 = _mm512_mask_i32gather_epi32(zero, active, p, base, 2);
        const __m512i w01 = _mm512_mask_i32gather_epi32(zero, active, p, below, 2);
        if constexpr (kInSlice)
            return BilinearLanes16(w00, w01, fx, fy);
        const __m512i w10 = _mm512_mask_i32gather_epi32(zero, active, p, above, 2);
        const __m512i w11 = _mm512_mask_i32gather_epi32(zero, active, p, aboveBelow, 2);
        return TrilinearLanes16(w00, w01, w10, w11, fx, fy, fz);
    }

    // The samples of the active lanes at the positions (1/2^20 voxel), p their offsets.
    __attribute__((target("avx512f,avx512bw"), always_inline)) __m512i Sample(__m512i p, __mmask16 active, __m512i x,
                                                                              __m512i y, __m512i z) const
    {
        const __m512i low10 = _mm512_set1_epi32(1023);
        return SampleFractions(p, active, _mm512_and_si512(_mm512_srai_epi32(x, 10), low10),
                               _mm512_and_si512(_mm512_srai_epi32(y, 10), low10),
                               _mm512_and_si512(_mm512_srai_epi32(z, 10), low10));
    }
};

// The walk is compiled for each way of keeping samples (kAverage, kTestMissing: see AddLanes16) and for a walk within
// one slice or through the block (kInSlice), so that the loop tests none of them.
template <bool kAverage, bool kTestMissing, bool kInSlice>
__attribute__((target("avx512f,avx512bw"))) short WalkRayAvx512As(const WalkContext& w, const VolumeBlock& block,
                                                                  const RayWalk& walk, bool backwards,
                                                                  std::int32_t ahead)
{
    const WalkLanes16<kInSlice> lanes(w, block, walk);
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
        const __m512i p = lanes.Offset(x, y, z);
        if (!kInSlice && ahead != 0)
            PrefetchLanes16(block, _mm512_add_epi32(p, _mm512_set1_epi32(ahead)), active);
        const __m512i s = lanes.Sample(p, active, x, y, z);
        AddLanes16(l, s, active, kTestMissing, kAverage);
        x = _mm512_add_epi32(x, stepX);
        y = _mm512_add_epi32(y, stepY);
        if constexpr (!kInSlice)
            z = _mm512_add_epi32(z, stepZ);
    }
    return ReduceLanes16(l, kAverage);
}

// The block on sixteen lanes (its bases and sizes).
using BlockLanes16 = WalkLanes16<false>;

// The voxel offsets of sixteen positions of 1/2^kShift voxel (none of them negative where they are used).
template <int kShift = 20>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i VoxelOffset16(__m512i x, __m512i y, __m512i z,
                                                                                      __m512i columns,
                                                                                      __m512i sliceSamples)
{
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(z, kShift), sliceSamples),
                                             _mm512_mullo_epi32(_mm512_srli_epi32(y, kShift), columns)),
                            _mm512_srli_epi32(x, kShift));
}

// Asks for the four voxel pairs of the sample at each offset of lanes 0, 3, 6 .. 15 (those inside the block).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void PrefetchCorners16(const VolumeBlock& block,
                                                                                        __m512i at)
{
    const std::int32_t last = static_cast<std::int32_t>(block.limit - block.sliceSamples - block.columns - 2);
    alignas(64) std::int32_t offsets[16];
    _mm512_store_si512(offsets, at);
    for (int j = 0; j < 16; j += 3) {
        const std::int32_t o = offsets[j];
        if (o < 0 || o > last)
            continue;
        const short* v = block.base + o;
        _mm_prefetch(reinterpret_cast<const char*>(v), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(v + block.columns), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(v + block.sliceSamples), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(v + block.sliceSamples + block.columns), _MM_HINT_T0);
    }
}

// WalkGroupsAvx512 for one way of keeping samples.
template <bool kAverage, bool kTestMissing>
__attribute__((target("avx512f,avx512bw"))) void WalkGroupsAvx512As(const VolumeBlock& block, const WalkGroup16* groups,
                                                                   int count, const std::int32_t step[3], int fill)
{
    const BlockLanes16 v(block);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i low10 = _mm512_set1_epi32(1023);
    const __m512i stepX = _mm512_set1_epi32(step[0]);
    const __m512i stepY = _mm512_set1_epi32(step[1]);
    const __m512i stepZ = _mm512_set1_epi32(step[2]);
    for (int g = 0; g < count; ++g) {
        const WalkGroup16& group = groups[g];
        if (g + 1 < count) {
            // The next group's first samples, which lie beside this group's last ones in other slice rows.
            const WalkGroup16& next = groups[g + 1];
            PrefetchCorners16(block, VoxelOffset16(_mm512_load_si512(next.x), _mm512_load_si512(next.y),
                                                   _mm512_load_si512(next.z), v.columns, v.sliceSamples));
        }
        const __mmask16 lanes = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(group.lanes), lane);
        const __m512i first = _mm512_load_si512(group.first);
        const __m512i end = _mm512_load_si512(group.end);
        __m512i x = _mm512_load_si512(group.x);
        __m512i y = _mm512_load_si512(group.y);
        __m512i z = _mm512_load_si512(group.z);
        Lanes16 l{_mm512_set1_epi32(fill), _mm512_setzero_si512(), _mm512_setzero_si512()};
        for (std::int32_t k = group.kLo; k < group.kHi; ++k) {
            const __m512i kk = _mm512_set1_epi32(k);
            // Lanes whose own steps include k.
            const __mmask16 active = _mm512_mask_cmpgt_epi32_mask(_mm512_mask_cmple_epi32_mask(lanes, first, kk), end,
                                                                  kk);
            const __m512i s = v.SampleFractions(VoxelOffset16(x, y, z, v.columns, v.sliceSamples), active,
                                                _mm512_and_si512(_mm512_srli_epi32(x, 10), low10),
                                                _mm512_and_si512(_mm512_srli_epi32(y, 10), low10),
                                                _mm512_and_si512(_mm512_srli_epi32(z, 10), low10));
            AddLanes16(l, s, active, kTestMissing, kAverage);
            x = _mm512_add_epi32(x, stepX);
            y = _mm512_add_epi32(y, stepY);
            z = _mm512_add_epi32(z, stepZ);
        }
        alignas(64) std::int32_t best[16];
        alignas(64) std::int32_t sum[16];
        alignas(64) std::int32_t kept[16];
        _mm512_store_si512(best, l.best);
        _mm512_store_si512(sum, l.sum);
        _mm512_store_si512(kept, l.kept);
        for (int j = 0; j < group.lanes; ++j) {
            if (kAverage)
                *group.out[j] = MeanOfLanes(sum + j, kept + j, 1);
            else
                *group.out[j] = static_cast<short>(best[j]);
        }
    }
}

} // namespace

// Along a turned row the samples move on to other slice rows every few steps, and those lie far apart in memory,
// often on pages the address cache does not hold: a gather of sixteen such lanes waits for the slowest of its loads,
// while loads of their own are overlapped by the processor. So the four voxel pairs of each sample are fetched by
// plain loads and only the interpolation is done on the lanes.
__attribute__((target("avx512f,avx512bw"))) void SampleTableAvx512(const VolumeBlock& block,
                                                                  const std::int32_t* offsets,
                                                                  const std::int32_t* fractions, std::int32_t count,
                                                                  int least, short* out)
{
    const __m512i low10 = _mm512_set1_epi32(1023);
    const __m512i floor = _mm512_set1_epi32(least);
    SpanPairs<16> pairs;
    for (std::int32_t k = 0; k < count; k += 16) {
        const int lanes = std::min<std::int32_t>(16, count - k);
        const __mmask16 active = lanes == 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << lanes) - 1);
        pairs.Fetch(block, offsets + k, lanes);
        const __m512i f = _mm512_maskz_loadu_epi32(active, fractions + k);
        const __m512i fx = _mm512_and_si512(f, low10);
        const __m512i fy = _mm512_and_si512(_mm512_srli_epi32(f, 10), low10);
        const __m512i fz = _mm512_srli_epi32(f, 20);
        const __m512i s = TrilinearLanes16(_mm512_load_si512(pairs.row), _mm512_load_si512(pairs.below),
                                           _mm512_load_si512(pairs.above), _mm512_load_si512(pairs.aboveBelow), fx, fy,
                                           fz);
        _mm512_mask_cvtepi32_storeu_epi16(out + k, active, _mm512_max_epi32(s, floor));
    }
}

short WalkRayAvx512(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk, bool backwards,
                    std::int32_t ahead)
{
    const bool inSlice = InSliceWalk(walk);
    if (w.average)
        return inSlice ? WalkRayAvx512As<true, true, true>(w, block, walk, backwards, ahead)
                       : WalkRayAvx512As<true, true, false>(w, block, walk, backwards, ahead);
    if (w.fill < OUTSIDE_SAMPLE)
        return inSlice ? WalkRayAvx512As<false, true, true>(w, block, walk, backwards, ahead)
                       : WalkRayAvx512As<false, true, false>(w, block, walk, backwards, ahead);
    return inSlice ? WalkRayAvx512As<false, false, true>(w, block, walk, backwards, ahead)
                   : WalkRayAvx512As<false, false, false>(w, block, walk, backwards, ahead);
}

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

void WalkGroupsAvx512(const VolumeBlock& block, const WalkGroup16* groups, int count, const std::int32_t step[3],
                      bool average, int fill)
{
    if (average)
        WalkGroupsAvx512As<true, true>(block, groups, count, step, fill);
    else if (fill < OUTSIDE_SAMPLE)
        WalkGroupsAvx512As<false, true>(block, groups, count, step, fill);
    else
        WalkGroupsAvx512As<false, false>(block, groups, count, step, fill);
}

namespace {

// WalkWeightedAvx512 for a walk within one slice or through the block.
template <bool kInSlice>
__attribute__((target("avx512f,avx512bw"))) short WalkWeightedAvx512As(const WalkContext& w, const VolumeBlock& block,
                                                                       const RayWalk& walk, const double* weights)
{
    const WalkLanes16<kInSlice> lanes(w, block, walk);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i fill = _mm512_set1_epi32(w.fill);
    const __m512i missing = _mm512_set1_epi32(OUTSIDE_SAMPLE);
    const __m512i faint = _mm512_set1_epi32(-500);
    const __m512i one = _mm512_set1_epi32(1);
    const std::int32_t dx = static_cast<std::int32_t>(walk.dx);
    const std::int32_t dy = static_cast<std::int32_t>(walk.dy);
    const std::int32_t dz = static_cast<std::int32_t>(walk.dz);
    const std::int32_t count = static_cast<std::int32_t>(walk.count);
    __m512i x = LanePositions16(walk.x, dx, 0);
    __m512i y = LanePositions16(walk.y, dy, 0);
    __m512i z = LanePositions16(walk.z, dz, 0);
    const __m512i stepX = _mm512_set1_epi32(16 * dx);
    const __m512i stepY = _mm512_set1_epi32(16 * dy);
    const __m512i stepZ = _mm512_set1_epi32(16 * dz);
    __m512i sum = zero;
    __m512i kept = zero;
    for (std::int32_t k = 0; k < count; k += 16) {
        const __mmask16 active = count - k >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (count - k)) - 1);
        const __m512i s = lanes.Sample(lanes.Offset(x, y, z), active, x, y, z);
        // Missing samples and those of -500 or less are left out.
        const __mmask16 keep = _mm512_mask_cmpgt_epi32_mask(_mm512_mask_cmpneq_epi32_mask(active, s, missing), s, faint);
        if (keep != 0) {
            // (s - fill) x weight truncated to an integer, then to 16 bits, as the walk one sample at a time takes it.
            const __m512i d = _mm512_sub_epi32(s, fill);
            const __m512d wLo = _mm512_maskz_loadu_pd(static_cast<__mmask8>(keep), weights + k);
            const __m512d wHi = _mm512_maskz_loadu_pd(static_cast<__mmask8>(keep >> 8), weights + k + 8);
            const __m256i tLo = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(d)), wLo));
            const __m256i tHi =
                _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(d, 1)), wHi));
            __m512i term = _mm512_inserti64x4(_mm512_castsi256_si512(tLo), tHi, 1);
            term = _mm512_srai_epi32(_mm512_slli_epi32(term, 16), 16);
            sum = _mm512_mask_add_epi32(sum, keep, sum, _mm512_add_epi32(fill, term));
            kept = _mm512_mask_add_epi32(kept, keep, kept, one);
        }
        x = _mm512_add_epi32(x, stepX);
        y = _mm512_add_epi32(y, stepY);
        if constexpr (!kInSlice)
            z = _mm512_add_epi32(z, stepZ);
    }
    alignas(64) std::int32_t sums[16];
    alignas(64) std::int32_t counts[16];
    _mm512_store_si512(sums, sum);
    _mm512_store_si512(counts, kept);
    return MeanOfLanes(sums, counts, 16);
}

} // namespace

#pragma GCC diagnostic pop

short WalkWeightedAvx512(const WalkContext& w, const VolumeBlock& block, const RayWalk& walk)
{
    // The weights of the steps of walks of one length and step, kept by the thread for the next walk.
    struct Weights {
        int64_t half = -1;
        int step = 0;
        std::vector<double> table;
    };
    thread_local Weights weights;
    const std::size_t needed = static_cast<std::size_t>(walk.first + walk.count) + 16;
    if (weights.half != walk.half || weights.step != w.step) {
        weights.half = walk.half;
        weights.step = w.step;
        weights.table.clear();
    }
    for (std::size_t k = weights.table.size(); k < needed; ++k)
        weights.table.push_back(WalkWeight(walk.half, static_cast<int64_t>(k + 1) * w.step));
    const bool inSlice = InSliceWalk(walk);
    const double* table = weights.table.data() + walk.first;
    return inSlice ? WalkWeightedAvx512As<true>(w, block, walk, table)
                   : WalkWeightedAvx512As<false>(w, block, walk, table);
}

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

} // namespace vx::reslice

void LimitProjectionLanes(int lanes)
{
    vx::reslice::g_laneLimit.store(lanes);
}
