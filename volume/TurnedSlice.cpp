// The turned thin slice. Along each row the turned positions are carried from the row's turned start in 1/2^44 voxel:
// far finer than the 1/1024 voxel the sampler takes, and within 2^-32 voxel of the point turned on its own (which is
// what the engine samples). Where a carried position lies closer than 2^-26 voxel to the edge of its 1/1024 voxel, the
// point is turned on its own instead, so every pixel is the engine's.
//
// On the CPU's lanes a row is taken in two passes: the carried positions become a table of voxel offsets and
// fractions (the pixels whose position is not certain, or outside the bounds, are noted and get a harmless entry),
// then the table is sampled eight or sixteen pixels at a time; the noted pixels are written last, one by one. A block
// of rows is sampled in strips across its rows (see Sampler::Rows).
#include "volume/TurnedSlice.h"

#include "core/SampleValues.h"
#include "platform/WorkerPool.h"
#include "volume/LaneWalks.h"
#include "volume/TrilinearKernel.h"
#include "volume/VolumeRotation.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vx::reslice;

namespace {

constexpr int kShift = 34;   // 1/2^44 voxel to 1/1024 voxel
constexpr std::int64_t kUnit = std::int64_t{1} << kShift;
constexpr std::int64_t kMargin = std::int64_t{1} << 18;
constexpr double kScale = 17592186044416.0;   // 2^44
// Rows whose turned points lie further out than this (voxels) are turned point by point.
constexpr double kFar = 8192.0;
// Rows handed to a thread at a time: few enough blocks for the threads to share them evenly, large enough that
// taking the next one costs nothing beside it.
constexpr int kRowsPerBlock = 8;
// Pixels of a row sampled at a time: the width of a strip.
constexpr int kRun = 64;

// A thread's tables for one row: per pixel the voxel offset in the row's block of slices and the fractions, and the
// pixels written one by one.
struct RowTables {
    std::int32_t* offsets;
    std::int32_t* fractions;
    std::int32_t* noted;
};

// How a row is taken: its carried start (1/2^44 voxel); on the lanes from its tables, with the block of slices their
// offsets are in and the count of noted pixels.
struct RowPlan {
    bool near = false;       // the positions can be carried
    bool tabled = false;     // the tables are made
    std::int64_t at[3] = {0, 0, 0};
    VolumeBlock block;
    int noted = 0;
};

// The scales and bounds of a row's table: the sample bounds (1/1024 voxel), the block's first slice and its strides.
struct TableFrame {
    std::int64_t maxX, maxY, maxZ;
    std::int64_t z0, columns, sliceSamples;
};

// Certain: each position (1/2^44 voxel) at least the margin inside its 1/1024 voxel, and z not just below slice 0
// (where the engine's truncation toward zero still takes slice 0).
bool Certain(std::int64_t x, std::int64_t y, std::int64_t z)
{
    constexpr std::uint64_t span = kUnit - 2 * kMargin;
    return std::uint64_t((x & (kUnit - 1)) - kMargin) <= span && std::uint64_t((y & (kUnit - 1)) - kMargin) <= span
           && std::uint64_t((z & (kUnit - 1)) - kMargin) <= span && (z >> kShift) != -1;
}

// The row's table from its carried positions, one pixel at a time: pixel c's voxel offset in the block and fractions,
// or (not certain, or outside the bounds) a harmless entry and c noted. Returns the count of noted pixels.
int TableRow(const std::int64_t at[3], const std::int64_t step[3], int width, const TableFrame& f,
             std::int32_t* offsets, std::int32_t* fractions, std::int32_t* noted)
{
    int count = 0;
    std::int64_t x = at[0], y = at[1], z = at[2];
    for (int c = 0; c < width; ++c, x += step[0], y += step[1], z += step[2]) {
        const std::int64_t fx = x >> kShift, fy = y >> kShift, fz = z >> kShift;
        const bool inside = fx >= 1024 && fy >= 1024 && fz >= 0 && fx <= f.maxX && fy <= f.maxY && fz <= f.maxZ;
        const bool tabled = inside && Certain(x, y, z);
        offsets[c] = tabled ? static_cast<std::int32_t>(((fz >> 10) - f.z0) * f.sliceSamples + (fy >> 10) * f.columns
                                                        + (fx >> 10))
                            : 0;
        fractions[c] = static_cast<std::int32_t>((fx & 1023) | (fy & 1023) << 10 | (fz & 1023) << 20);
        noted[count] = c;
        count += tabled ? 0 : 1;
    }
    return count;
}

// The same table eight pixels at a time on the CPU's 64-bit lanes (HaveAvx512). Some of the compiler's lane
// intrinsics (the shifts) start from a deliberately undefined vector, which its optimiser then reports as (maybe)
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f,avx512bw"))) int TableRowAvx512(const std::int64_t at[3], const std::int64_t step[3],
                                                              int width, const TableFrame& f, std::int32_t* offsets,
                                                              std::int32_t* fractions, std::int32_t* noted)
{
    __m512i p[3], by[3];
    for (int i = 0; i < 3; ++i) {
        alignas(64) std::int64_t start[8];
        for (int j = 0; j < 8; ++j)
            start[j] = at[i] + j * step[i];
        p[i] = _mm512_load_si512(start);
        by[i] = _mm512_set1_epi64(8 * step[i]);
    }
    const __m512i within = _mm512_set1_epi64(kUnit - 1);
    const __m512i margin = _mm512_set1_epi64(kMargin);
    const __m512i span = _mm512_set1_epi64(kUnit - 2 * kMargin);
    const __m512i low = _mm512_set1_epi64(1024);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i high[3] = {_mm512_set1_epi64(f.maxX), _mm512_set1_epi64(f.maxY), _mm512_set1_epi64(f.maxZ)};
    const __m512i low10 = _mm512_set1_epi64(1023);
    const __m512i z0 = _mm512_set1_epi64(f.z0);
    const __m512i columns = _mm512_set1_epi64(f.columns);
    const __m512i sliceSamples = _mm512_set1_epi64(f.sliceSamples);
    int count = 0;
    for (int c = 0; c < width; c += 8) {
        const int lanes = std::min(8, width - c);
        const __mmask8 active = static_cast<__mmask8>((1u << lanes) - 1);
        __m512i q[3];
        __mmask8 tabled = active;
        for (int i = 0; i < 3; ++i) {
            q[i] = _mm512_srai_epi64(p[i], kShift);
            tabled &= _mm512_cmple_epu64_mask(_mm512_sub_epi64(_mm512_and_si512(p[i], within), margin), span);
            tabled &= _mm512_cmple_epi64_mask(q[i], high[i]);
            tabled &= _mm512_cmpge_epi64_mask(q[i], i == 2 ? zero : low);
        }
        // Voxel offsets of the tabled pixels (each part fits 32 bits there), 0 for the others.
        const __m512i offset = _mm512_add_epi64(
            _mm512_add_epi64(_mm512_mul_epi32(_mm512_sub_epi64(_mm512_srai_epi64(q[2], 10), z0), sliceSamples),
                             _mm512_mul_epi32(_mm512_srai_epi64(q[1], 10), columns)),
            _mm512_srai_epi64(q[0], 10));
        const __m512i fraction = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(q[0], low10), _mm512_slli_epi64(_mm512_and_si512(q[1], low10), 10)),
            _mm512_slli_epi64(_mm512_and_si512(q[2], low10), 20));
        _mm512_mask_cvtepi64_storeu_epi32(offsets + c, active, _mm512_maskz_mov_epi64(tabled, offset));
        _mm512_mask_cvtepi64_storeu_epi32(fractions + c, active, fraction);
        for (unsigned left = static_cast<unsigned>(active & ~tabled); left; left &= left - 1)
            noted[count++] = c + __builtin_ctz(left);
        for (int i = 0; i < 3; ++i)
            p[i] = _mm512_add_epi64(p[i], by[i]);
    }
    return count;
}
#pragma GCC diagnostic pop

class Sampler {
public:
    Sampler(const AppInputs& app, const CVolumeRotation& rotation, const TurnedPlane& plane, bool average)
        : m_App(app), m_Rotation(rotation), m_Turn(rotation.Quaternion()), m_Plane(plane),
          m_Empty(average ? OUTSIDE_SAMPLE : AIR_SAMPLE), m_Least(average ? SHRT_MIN : AIR_SAMPLE),
          m_MaxX((app.nColumns - 2) * 1024), m_MaxY((app.nRows - 2) * 1024), m_MaxZ((app.nSlices - 2) * 1024)
    {
        for (int i = 0; i < 3; ++i)
            m_Along[i] = plane.along[i];
        m_Turn.Rotate(&m_Along[0], &m_Along[1], &m_Along[2]);
        m_StepsFit = std::fabs(m_Along[0]) < 2.0 && std::fabs(m_Along[1]) < 2.0 && std::fabs(m_Along[2]) < 2.0;
        for (int i = 0; i < 3 && m_StepsFit; ++i)
            m_Step[i] = std::llround(m_Along[i] * kScale);
    }

    // No pixel can be sampled: the volume is too thin.
    bool Empty() const { return m_MaxX < 1024 || m_MaxY < 1024 || m_MaxZ < 0; }
    short EmptySample() const { return m_Empty; }

    // The plan of row r; with `tables`, they are made where the row's slices lie in one block.
    RowPlan Plan(int r, const RowTables* tables) const
    {
        const int width = m_Plane.width;
        RowPlan plan;
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = m_Plane.origin[i] + r * m_Plane.down[i];
        m_Rotation.RotatePoint(m_Turn, &p[0], &p[1], &p[2]);
        plan.near = m_StepsFit;
        for (int i = 0; i < 3 && plan.near; ++i) {
            const double last = p[i] + (width - 1) * m_Along[i];
            plan.near = std::fabs(p[i]) < kFar && std::fabs(last) < kFar;
        }
        if (!plan.near)
            return plan;
        for (int i = 0; i < 3; ++i)
            plan.at[i] = std::llround(p[i] * kScale);
        if (tables)
            Table(plan, *tables);
        return plan;
    }

    // Rows first .. first + count - 1 of their plans and tables into out (row first at out), in strips of kRun
    // pixels taken row after row: the strip's pages and cache lines then serve every row of the block, the rows
    // lying a voxel apart. The cache lines of each row's next run are asked for before its run is sampled.
    void Rows(int first, int count, const RowPlan* plans, const RowTables* tables, short* out) const
    {
        const int width = m_Plane.width;
        const bool sixteen = HaveAvx512();
        for (int i = 0; i < count; ++i) {
            if (plans[i].tabled)
                PrefetchTable(plans[i].block, tables[i].offsets, std::min(width, kRun));
        }
        for (int k = 0; k < width; k += kRun) {
            const int n = std::min(width - k, kRun);
            for (int i = 0; i < count; ++i) {
                const RowPlan& plan = plans[i];
                if (!plan.tabled)
                    continue;
                const RowTables& t = tables[i];
                if (k + kRun < width)
                    PrefetchTable(plan.block, t.offsets + k + kRun, std::min(width - k - kRun, kRun));
                short* row = out + std::ptrdiff_t(i) * width;
                if (sixteen)
                    SampleTableAvx512(plan.block, t.offsets + k, t.fractions + k, n, m_Least, row + k);
                else
                    SampleTableAvx2(plan.block, t.offsets + k, t.fractions + k, n, m_Least, row + k);
            }
        }
        for (int i = 0; i < count; ++i) {
            const RowPlan& plan = plans[i];
            const int r = first + i;
            short* row = out + std::ptrdiff_t(i) * width;
            if (!plan.tabled) {
                std::int64_t x = plan.at[0], y = plan.at[1], z = plan.at[2];
                for (int c = 0; c < width; ++c, x += m_Step[0], y += m_Step[1], z += m_Step[2])
                    row[c] = plan.near ? Carried(c, r, x, y, z) : Turned(c, r);
                continue;
            }
            for (int j = 0; j < plan.noted; ++j) {
                const int c = tables[i].noted[j];
                row[c] = Carried(c, r, plan.at[0] + c * m_Step[0], plan.at[1] + c * m_Step[1],
                                 plan.at[2] + c * m_Step[2]);
            }
        }
    }

private:
    // The sample at (x, y, z) in 1/1024 voxel.
    short At(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        if (x < 1024 || y < 1024 || z < 0 || x > m_MaxX || y > m_MaxY || z > m_MaxZ)
            return m_Empty;
        const int s = Trilinear(m_App.ppSlices, m_App.nColumns, static_cast<int>(x), static_cast<int>(y),
                                static_cast<int>(z));
        return static_cast<short>(std::max(s, m_Least));
    }

    // The pixel's point turned on its own, as the engine turns a segment's end, and its sample.
    short Turned(int c, int r) const
    {
        double p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = m_Plane.origin[a] + c * m_Plane.along[a] + r * m_Plane.down[a];
        m_Rotation.RotatePoint(m_Turn, &p[0], &p[1], &p[2]);
        return At(FinePosition(p[0]) >> 10, FinePosition(p[1]) >> 10, FinePosition(p[2]) >> 10);
    }

    // Pixel c of row r from its carried position.
    short Carried(int c, int r, std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return Certain(x, y, z) ? At(x >> kShift, y >> kShift, z >> kShift) : Turned(c, r);
    }

    // The tables of the planned row from its carried positions; none where its slices do not lie in one block.
    void Table(RowPlan& plan, const RowTables& t) const
    {
        const int width = m_Plane.width;
        // The slices the row's samples read: z0 .. z1, from the row's ends.
        const std::int64_t zEnd = plan.at[2] + std::int64_t(width - 1) * m_Step[2];
        const int low = static_cast<int>(std::min(plan.at[2], zEnd) >> 44);
        const int high = static_cast<int>(std::max(plan.at[2], zEnd) >> 44);
        const int z0 = std::clamp(low, 0, m_App.nSlices - 2);
        const int z1 = std::clamp(high + 1, z0 + 1, m_App.nSlices - 1);
        plan.block = SlicesBlockOf(m_App.ppSlices, m_App.nColumns, m_App.nRows, m_App.nSlices, z0, z1);
        if (!plan.block.base)
            return;
        // Every tabled sample lies in slices z0 .. z1 of the block; the others read its first voxels.
        const TableFrame frame{m_MaxX, m_MaxY, m_MaxZ, z0, m_App.nColumns, plan.block.sliceSamples};
        plan.noted = HaveAvx512() ? TableRowAvx512(plan.at, m_Step, width, frame, t.offsets, t.fractions, t.noted)
                                  : TableRow(plan.at, m_Step, width, frame, t.offsets, t.fractions, t.noted);
        plan.tabled = true;
    }

    const AppInputs& m_App;
    const CVolumeRotation& m_Rotation;
    const CQuaternion m_Turn;
    const TurnedPlane& m_Plane;
    const short m_Empty;
    const int m_Least;
    const int m_MaxX, m_MaxY, m_MaxZ;
    double m_Along[3];   // the column step turned (voxels)
    bool m_StepsFit = false;
    std::int64_t m_Step[3] = {0, 0, 0};   // the same in 1/2^44 voxel, when it fits
};

} // namespace

void SampleTurnedPlane(const AppInputs& app, const CVolumeRotation& rotation, const TurnedPlane& plane, bool average,
                       int threads, short* out)
{
    const int width = plane.width;
    const int height = plane.height;
    if (width <= 0 || height <= 0)
        return;
    const Sampler sampler(app, rotation, plane, average);
    if (!app.ppSlices || sampler.Empty()) {
        std::fill(out, out + std::ptrdiff_t(width) * height, sampler.EmptySample());
        return;
    }
    const int blocks = (height + kRowsPerBlock - 1) / kRowsPerBlock;
    threads = std::clamp(threads, 1, blocks);
    // Each thread's tables for a block of rows, had before the first pixel is written.
    const bool lanes = HaveAvx2() && LaneLimit() >= 8;
    const std::size_t own = std::size_t(kRowsPerBlock) * 3 * std::size_t(width);
    std::vector<std::int32_t> scratch(lanes ? std::size_t(threads) * own : 0);
    const auto rowBlock = [&](int b, int thread) {
        const int first = b * kRowsPerBlock;
        const int count = std::min(height - first, kRowsPerBlock);
        RowTables tables[kRowsPerBlock] = {};
        RowPlan plans[kRowsPerBlock];
        for (int i = 0; i < count; ++i) {
            if (lanes) {
                std::int32_t* t = scratch.data() + std::size_t(thread) * own + std::size_t(i) * 3 * std::size_t(width);
                tables[i] = {t, t + width, t + 2 * std::ptrdiff_t(width)};
            }
            plans[i] = sampler.Plan(first + i, lanes ? &tables[i] : nullptr);
        }
        sampler.Rows(first, count, plans, tables, out + std::ptrdiff_t(first) * width);
    };
    if (threads <= 1) {
        for (int b = 0; b < blocks; ++b)
            rowBlock(b, 0);
        return;
    }
    vx::WorkerPool::Shared().ForEach(blocks, threads, [&](int b, int thread) { rowBlock(b, thread); });
}
