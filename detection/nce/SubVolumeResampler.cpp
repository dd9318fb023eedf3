/*
 * Resizes a box of 16-bit samples one axis at a time. Each pass has two steps: PrepareKernel puts
 * the weight table for the size ratio into a CResamplerState, then ResampleLines or ResampleAcross
 * lays it out per target sample and forms weighted means. The state must be prepared again for an
 * axis with another ratio, and its first error sticks. Results between passes are 16-bit integers,
 * so each pass truncates on its own. ResampleSubVolume writes its target only in the last pass,
 * across the slices.
 */
#include "detection/nce/SubVolumeResampler.h"

#include "detection/nce/NCEContext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::int64_t kOne = std::int64_t(1) << 31; // one source sample in fixed point
constexpr std::int64_t kFractionMask = kOne - 1;

// Requests AllocateWork may still grant on this thread: -1 means no limit, 0 refuses the next one.
thread_local int t_allocationsLeft = -1;

template <typename T>
bool AllocateWork(std::vector<T>& v, std::size_t count, T fill = T())
{
    if (t_allocationsLeft == 0)
        return false;
    try {
        v.assign(count, fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (t_allocationsLeft > 0)
        --t_allocationsLeft;
    return true;
}

// A power of two lets BuildAxisTable pick a row by a shift, and at least 2 gives
// MakeCubicKernelTable its pairs of mirrored rows.
bool ValidPhases(int phases)
{
    return phases >= 2 && std::has_single_bit(static_cast<unsigned>(phases));
}

// Mitchell-Netravali cubic with B = 1, C = 0: the cubic B-spline.
double CubicBSpline(double y)
{
    constexpr double B = 1.0, C = 0.0;
    // Expects 0 <= y <= 2. Both pieces give 1/6 at y = 1, and the outer one, (2 - y)^3 / 6,
    // reaches 0 at 2; there is no cut-off beyond it.
    if (y < 1.0)
        return ((12.0 - 9.0 * B - 6.0 * C) * y * y * y + (-18.0 + 12.0 * B + 6.0 * C) * y * y + 6.0 - 2.0 * B) / 6.0;
    return ((-B - 6.0 * C) * y * y * y + (6.0 * B + 30.0 * C) * y * y - (12.0 * B + 48.0 * C) * y + 8.0 * B + 24.0 * C) /
           6.0;
}

// Per target sample of one axis: the source index of tap 0, the range of taps on source samples, the kernel row and
// the sum of the used weights.
struct AxisTable {
    // first may be negative near the start of the axis; lo and hi are inclusive and keep first + j
    // inside the source.
    std::vector<int> first, lo, hi;
    std::vector<const double*> row;
    std::vector<double> sum;
};

int BuildAxisTable(const CResamplerState& state, int c, int n, AxisTable& t)
{
    const std::size_t count = static_cast<std::size_t>(n);
    if (!AllocateWork(t.first, count) || !AllocateWork(t.lo, count) || !AllocateWork(t.hi, count) ||
        !AllocateWork(t.row, count) || !AllocateWork(t.sum, count))
        return RS_ERR_MEMORY;
    const int d = state.m_nTaps;
    const int shift = 31 - std::countr_zero(static_cast<unsigned>(state.m_nPhases));
    const std::int64_t step = (std::int64_t(c) << 31) / n;
    // Target 0 is centred on source position e / 2 - 0.5. For an odd tap count the kernel's centre lies half a tap
    // further along the table, so the position is taken as e / 2 with tap 0 one index further back.
    const std::int64_t position = d % 2 == 0 ? step / 2 - kOne / 2 : step / 2;
    // Enlarging makes position negative at the start; the shift then rounds down and the mask
    // gives the matching fraction from 0 to below 1. For c = 4, n = 2 and 8 taps, position is 0.5,
    // so first is 0 - 4 + 1 = -3 and taps 3 and 4 fall on samples 0 and 1, either side of the
    // centre.
    int first = static_cast<int>(position >> 31) - d / 2 + (d % 2 == 0 ? 1 : 0);
    std::int64_t fraction = position & kFractionMask;
    const int stepWhole = static_cast<int>(step >> 31);
    const std::int64_t stepFraction = step & kFractionMask;
    for (std::size_t i = 0; i < count; ++i) {
        const double* row = state.m_table.data() + static_cast<std::size_t>(fraction >> shift) * d;
        const int lo = std::max(0, -first);
        const int hi = std::min(d - 1, c - 1 - first);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += row[j];
        t.first[i] = first;
        t.lo[i] = lo;
        t.hi[i] = hi;
        t.row[i] = row;
        t.sum[i] = sum;
        fraction += stepFraction;
        // Both fractions are below one sample, so their sum carries at most once.
        if (fraction >= kOne) {
            fraction -= kOne;
            ++first;
        }
        first += stepWhole;
    }
    return RS_OK;
}

std::int16_t Weighted(const AxisTable& t, std::size_t i, auto sample)
{
    if (t.sum[i] <= 0.0)
        return 0;
    double acc = 0.0;
    for (int j = t.lo[i]; j <= t.hi[i]; ++j)
        acc += sample(t.first[i] + j) * t.row[i][j];
    // Truncated toward zero, after a nudge of 1e-9 away from zero: the rounding error of the weighted mean must not
    // turn a sample value v into v - 1 (a constant stays constant, a single source sample is copied).
    const double mean = acc / t.sum[i];
    // A mean of 99.9999999999 becomes 100 and -4.9999999999 becomes -5. The clamp comes before the
    // cast because converting an out-of-range double is undefined.
    return static_cast<std::int16_t>(std::clamp(std::trunc(mean + std::copysign(1e-9, mean)), -32768.0, 32767.0));
}

} // namespace

void ResamplerFailAllocationsAfter(int count)
{
    t_allocationsLeft = count < 0 ? -1 : count;
}

// The checks come before the swap, so a refused table leaves the previous kernel in place.
int CResamplerState::SetKernelTable(std::vector<double> table, int taps, int phases)
{
    if (taps <= 0 || !ValidPhases(phases))
        return RS_ERR_PHASES;
    if (table.empty() || table.size() != static_cast<std::size_t>(taps) * static_cast<std::size_t>(phases))
        return RS_ERR_TABLE;
    m_table.swap(table);
    m_nTaps = taps;
    m_nPhases = phases;
    return RS_OK;
}

int MakeCubicKernelTable(int taps, int phases, std::vector<double>& table)
{
    if (taps <= 0 || !ValidPhases(phases))
        return RS_ERR_PHASES;
    if (!AllocateWork(table, static_cast<std::size_t>(taps) * static_cast<std::size_t>(phases)))
        return RS_ERR_MEMORY;
    // The B-spline spans 4 units: t is the tap spacing and u the shift between phases. With 4
    // taps, row 0 samples it at -1, 0, 1, 2 and gets 1/6, 4/6, 1/6, 0; the last row is its
    // reverse.
    const double t = 4.0 / taps;
    const double u = t / phases;
    for (int r = 0; r < phases / 2; ++r) {
        double* row = table.data() + static_cast<std::size_t>(r) * taps;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            const double p = -t * (0.5 * taps - 1.0) - r * u + j * t;
            row[j] = CubicBSpline(std::fabs(p));
            sum += row[j];
        }
        // Needed once taps lie closer than 1 unit: 8 taps are 0.5 apart and sum to 2 before the
        // division.
        for (int j = 0; j < taps; ++j)
            row[j] /= sum;
        double* mirror = table.data() + static_cast<std::size_t>(phases - 1 - r) * taps;
        for (int j = 0; j < taps; ++j)
            mirror[j] = row[taps - 1 - j];
    }
    return RS_OK;
}

int PrepareKernel(CResamplerState& state, int a, int b)
{
    int taps = 4;
    int phases = 1024;
    const double x = static_cast<double>(b) / a;
    if (x < 1.0) {
        taps = static_cast<int>(4.0 / x);
        // Halving the phases as taps grow bounds the table: 10 samples to 4 give 10 taps and 256
        // phases. Above 2048 taps phases ends at 1, which MakeCubicKernelTable refuses with
        // RS_ERR_PHASES.
        for (int v = 4; v < taps; v *= 2) {
            if (phases / 2 < 2) {
                phases = 1;
                break;
            }
            phases /= 2;
        }
    }
    std::vector<double> table;
    int result = MakeCubicKernelTable(taps, phases, table);
    if (result == RS_OK)
        result = state.SetKernelTable(std::move(table), taps, phases);
    state.SetError(result);
    return result;
}

// The axis table depends only on the kernel, c and n, so one serves all lines. src and dst must
// not overlap, because later targets still read samples near those already passed.
int ResampleLines(CResamplerState& state, const std::int16_t* src, int c, int sampleStride, int lineStride,
                  std::int16_t* dst, int n, int dstSampleStride, int dstLineStride, int lineCount,
                  const std::int32_t* cancel)
{
    if (state.m_table.empty())
        return RS_ERR_TABLE;
    AxisTable t;
    if (const int result = BuildAxisTable(state, c, n, t); result != RS_OK) {
        state.SetError(result);
        return result;
    }
    for (int k = 0; k < lineCount; ++k) {
        const std::int16_t* line = src + static_cast<std::ptrdiff_t>(k) * lineStride;
        std::int16_t* out = dst + static_cast<std::ptrdiff_t>(k) * dstLineStride;
        for (int i = 0; i < n; ++i) {
            out[static_cast<std::ptrdiff_t>(i) * dstSampleStride] = Weighted(
                t, static_cast<std::size_t>(i), [&](int s) { return line[static_cast<std::ptrdiff_t>(s) * sampleStride]; });
        }
        if (NCECancelRequested(cancel)) {
            state.SetError(RS_CANCELLED);
            return RS_CANCELLED;
        }
    }
    return RS_OK;
}

int ResampleAcross(CResamplerState& state, const std::int16_t* const* src, int c, std::int16_t* const* dst, int n,
                   int count, const std::int32_t* cancel)
{
    if (state.m_table.empty())
        return RS_ERR_TABLE;
    AxisTable t;
    if (const int result = BuildAxisTable(state, c, n, t); result != RS_OK) {
        state.SetError(result);
        return result;
    }
    // The cancel is polled per position, so a stopped pass leaves the first positions of all
    // target planes new and the rest unchanged.
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < n; ++i)
            dst[i][p] = Weighted(t, static_cast<std::size_t>(i), [&](int s) { return src[s][p]; });
        if (NCECancelRequested(cancel)) {
            state.SetError(RS_CANCELLED);
            return RS_CANCELLED;
        }
    }
    return RS_OK;
}

int ResamplePlane(const std::int16_t* src, int w, int h, std::int16_t* dst, int nx, int ny, const std::int32_t* cancel)
{
    CResamplerState state;
    std::vector<std::int16_t> work;
    if (PrepareKernel(state, w, nx) != RS_OK)
        return state.m_nError;
    if (!AllocateWork(work, static_cast<std::size_t>(nx) * static_cast<std::size_t>(h)))
        return RS_ERR_MEMORY;
    if (ResampleLines(state, src, w, 1, w, work.data(), nx, 1, nx, h, cancel) != RS_OK)
        return state.m_nError;
    if (PrepareKernel(state, h, ny) != RS_OK)
        return state.m_nError;
    ResampleLines(state, work.data(), h, nx, 1, dst, ny, nx, 1, nx, cancel);
    return state.m_nError;
}

int ResampleSubVolume(const std::int16_t* const* srcSlices, int columns, int rows, int slices,
                      std::int16_t* const* dstSlices, int nx, int ny, int nz, int x0, int y0, int z0, int x1, int y1,
                      int z1, const std::int32_t* cancel)
{
    if (!srcSlices || !dstSlices || nx < 1 || ny < 1 || nz < 1 || x0 < 0 || y0 < 0 || z0 < 0 || x1 < x0 || y1 < y0 ||
        x1 >= columns || y1 >= rows || z1 >= slices)
        return RS_ERR_ARGUMENT;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const int m = std::max(1, z1 - z0 + 1);
    const std::size_t plane = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);

    // The intermediate planes, each resampled in-plane from one slice of the box.
    std::vector<std::vector<std::int16_t>> planes;
    std::vector<std::int16_t> rect;
    try {
        planes.resize(static_cast<std::size_t>(m));
    } catch (const std::bad_alloc&) {
        return RS_ERR_MEMORY;
    }
    // The planes are allocated before any filtering, so running short here wastes no work and
    // leaves the target untouched.
    for (auto& p : planes) {
        if (!AllocateWork(p, plane, std::int16_t(0)))
            return RS_ERR_MEMORY;
    }
    if (!AllocateWork(rect, static_cast<std::size_t>(w) * static_cast<std::size_t>(h)))
        return RS_ERR_MEMORY;
    for (int q = 0; q < m; ++q) {
        const std::int16_t* slice = srcSlices[z0 + q];
        for (int y = 0; y < h; ++y)
            std::memcpy(rect.data() + static_cast<std::size_t>(y) * w,
                        slice + static_cast<std::ptrdiff_t>(y0 + y) * columns + x0, sizeof(std::int16_t) * w);
        // Copying needs both sizes to match; otherwise both axes are filtered, and even an
        // unchanged one is smoothed with weights 1/6, 4/6, 1/6.
        if (w == nx && h == ny) {
            std::copy(rect.begin(), rect.end(), planes[static_cast<std::size_t>(q)].begin());
        } else if (const int result = ResamplePlane(rect.data(), w, h, planes[static_cast<std::size_t>(q)].data(), nx,
                                                    ny, cancel);
                   result != RS_OK) {
            return result;
        }
        if (NCECancelRequested(cancel))
            return RS_CANCELLED;
    }

    // Across the slices, into the target.
    CResamplerState state;
    if (PrepareKernel(state, m, nz) != RS_OK)
        return state.m_nError;
    std::vector<const std::int16_t*> from;
    if (!AllocateWork(from, static_cast<std::size_t>(m)))
        return RS_ERR_MEMORY;
    for (int q = 0; q < m; ++q)
        from[static_cast<std::size_t>(q)] = planes[static_cast<std::size_t>(q)].data();
    // from only borrows the buffers of planes, which must live until this returns. If the box has
    // one slice, each target slice becomes a copy of its plane, as the single usable weight
    // cancels out in the mean.
    return ResampleAcross(state, from.data(), m, dstSlices, nz, static_cast<int>(plane), cancel);
}
