#include "volume/BrellixFilter.h"

#include "core/KORLog.h"
#include "core/SampleValues.h"

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/WinApp.h"
#include "volume/AppInputs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

// The stick walks are plain integer lanes: on processors with AVX2 they run twice as wide, with the same results.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VEXA_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define VEXA_CLONES_AVX2
#endif

namespace {

constexpr int kHistogramLow = AIR_SAMPLE;
constexpr int kHistogramHigh = 4000;
constexpr int kHistogramBins = kHistogramHigh - kHistogramLow + 1;
constexpr short kOutsideSlice = AIR_SAMPLE;  // what the smoothing takes beyond a slice's edges
// The longest stick the filter builds (voxel sizes below 0.125 micrometres), so that the count fits an int and the
// sums of the samples along the sticks stay within 32 bits.
constexpr int kMaxStickVoxels = 20001;

// Stick length in voxels: trunc(length / voxel size), minus 1 when even, so odd; -1 when the stick is shorter than a
// voxel or the voxel size is not usable.
int StickVoxels(double stickLength, double voxelSize)
{
    const double voxels = stickLength / voxelSize;
    if (!std::isfinite(voxels) || voxels < 1.0)
        return -1;
    const int n = voxels >= kMaxStickVoxels ? kMaxStickVoxels : static_cast<int>(voxels);
    return n % 2 == 0 ? n - 1 : n;
}

} // namespace

CVolumeFilter::CVolumeFilter(short* const* slices, int columns, int rows, int sliceCount, double voxelSize)
    : m_dVoxelSize(voxelSize)
{
    if (slices && columns > 0 && rows > 0 && sliceCount > 0 &&
        static_cast<long long>(columns) * rows <= std::numeric_limits<int>::max()) {
        m_vSlices.assign(slices, slices + sliceCount);
        m_nColumns = columns;
        m_nRows = rows;
        m_nSlices = sliceCount;
        m_nSliceSize = columns * rows;
    }
}

CVolumeFilter::~CVolumeFilter() = default;

QString CVolumeFilter::GetDescription()
{
    return QStringLiteral("[VolumeFilter] ");
}

CBrellixFilter::CBrellixFilter(short* const* slices, int columns, int rows, int sliceCount, double voxelSize)
    : CVolumeFilter(slices, columns, rows, sliceCount, voxelSize)
{
    m_nStickVoxels = StickVoxels(m_dStickLength, voxelSize);
    m_nHalfStick = m_nStickVoxels / 2;
}

CBrellixFilter::~CBrellixFilter()
{
    FreeRing();
}

QString CBrellixFilter::GetDescription()
{
    return vx::Format(u"[Brellix %d,%d] ", m_nStickVoxels, m_sBoneThreshold);
}

void CBrellixFilter::FreeRing()
{
    for (short* buffer : m_vRing)
        delete[] buffer;
    m_vRing.clear();
}

bool CBrellixFilter::Apply()
{
    const DWORD t0 = GetTickCount();
    LogInfo(u"Applying Brellix filter (stick=%.2fmm, pct thresh=%d%%, default bone=%d, "
                          u"bone search range=%d...%d",
                          m_dStickLength, m_nPercent, m_sBoneThreshold, m_sSearchLow, m_sSearchHigh);
    ComputeBoneThreshold();
    LogInfo(u"Brellix: finished histogram in %d ms (thresh=%d).", static_cast<int>(GetTickCount() - t0),
                          m_sBoneThreshold);

    if (m_nStickVoxels >= 1 && m_nSlices > 0) {
        FreeRing();
        for (int i = 0; i < m_nStickVoxels; ++i) {
            short* buffer = new (std::nothrow) short[static_cast<std::size_t>(m_nSliceSize)];
            if (!buffer) {
                FreeRing();
                m_vHistogram.clear();
                return false;
            }
            m_vRing.push_back(buffer);
        }
        for (int s = 0; s < m_nHalfStick; ++s)
            LoadRingSlice(s);
        LogInfo(u"Brellix: Starting filtering at %d ms.", static_cast<int>(GetTickCount() - t0));
        for (int s = 0; s < m_nSlices; ++s) {
            if (m_pfnProgress)
                m_pfnProgress(static_cast<double>(s) / m_nSlices);
            LoadRingSlice(s + m_nHalfStick);
            FilterSlice(s);
        }
        FreeRing();
    }
    LogInfo(u"Brellix: Finished at %d ms.", static_cast<int>(GetTickCount() - t0));
    if (m_pfnProgress)
        m_pfnProgress(1.0);
    m_vHistogram.clear();
    m_vHistogram.shrink_to_fit();
    return true;
}

void CBrellixFilter::ComputeBoneThreshold()
{
    m_vHistogram.assign(kHistogramBins, 0);
    std::uint32_t* histogram = m_vHistogram.data();
    // Counted into four partial histograms in turn, so that runs of equal values do not wait on each other; one more
    // bin each takes every value outside -1000 .. 4000.
    std::vector<std::uint32_t> partial(4 * (kHistogramBins + 1), 0);
    std::uint32_t* const parts[4] = {partial.data(), partial.data() + (kHistogramBins + 1),
                                     partial.data() + 2 * (kHistogramBins + 1),
                                     partial.data() + 3 * (kHistogramBins + 1)};
    auto bin = [](short v) {
        const unsigned b = static_cast<unsigned>(v - kHistogramLow);
        return b < static_cast<unsigned>(kHistogramBins) ? b : static_cast<unsigned>(kHistogramBins);
    };
    for (int s = 0; s < m_nSlices; ++s) {
        const short* slice = m_vSlices[s];
        int i = 0;
        for (; i + 4 <= m_nSliceSize; i += 4) {
            ++parts[0][bin(slice[i])];
            ++parts[1][bin(slice[i + 1])];
            ++parts[2][bin(slice[i + 2])];
            ++parts[3][bin(slice[i + 3])];
        }
        for (; i < m_nSliceSize; ++i)
            ++parts[0][bin(slice[i])];
    }
    for (int b = 0; b < kHistogramBins; ++b)
        histogram[b] = parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];

    // The peak among the values -500 .. 4000, the first of equal counts. Without any such value the search starts at
    // the lower end of its own range.
    std::uint32_t peakCount = 0;
    m_sHistogramPeak = -500;
    for (int bin = 500; bin < kHistogramBins; ++bin) {
        if (histogram[bin] > peakCount) {
            peakCount = histogram[bin];
            m_sHistogramPeak = static_cast<std::int16_t>(bin + kHistogramLow);
        }
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max(m_nPercent, 0)) * peakCount / 100;

    m_sSearchLow = std::max(std::max(m_sSearchLow, m_sHistogramPeak), static_cast<std::int16_t>(kHistogramLow));
    m_sSearchHigh = std::min(m_sSearchHigh, static_cast<std::int16_t>(kHistogramHigh));
    for (int v = m_sSearchLow; v <= m_sSearchHigh; ++v) {
        if (histogram[v - kHistogramLow] <= limit) {
            m_sBoneThreshold = static_cast<std::int16_t>(v);
            break;
        }
    }
}

void CBrellixFilter::LoadRingSlice(int index)
{
    if (m_vRing.empty())
        return;
    std::rotate(m_vRing.begin(), m_vRing.begin() + 1, m_vRing.end());
    if (index < 0 || index >= m_nSlices)
        return;
    const int columns = m_nColumns;
    const int rows = m_nRows;
    const short* source = m_vSlices[index];
    short* smoothed = m_vRing.back();

    // Down the columns, from the unsmoothed slice.
    const std::vector<short> outside(static_cast<std::size_t>(columns), kOutsideSlice);
    for (int y = 0; y < rows; ++y) {
        const short* up = y > 0 ? source + static_cast<std::size_t>(y - 1) * columns : outside.data();
        const short* mid = source + static_cast<std::size_t>(y) * columns;
        const short* down = y + 1 < rows ? mid + columns : outside.data();
        short* out = smoothed + static_cast<std::size_t>(y) * columns;
        for (int x = 0; x < columns; ++x)
            out[x] = static_cast<short>((up[x] + down[x] + 2 * mid[x] + 2) >> 2);
    }
    // Along the rows, in place, from a copy of each row as the column pass left it.
    std::vector<short> line(static_cast<std::size_t>(columns) + 2, kOutsideSlice);
    for (int y = 0; y < rows; ++y) {
        short* row = smoothed + static_cast<std::size_t>(y) * columns;
        std::copy_n(row, columns, line.data() + 1);
        const short* centre = line.data() + 1;
        for (int x = 0; x < columns; ++x)
            row[x] = static_cast<short>((centre[x - 1] + centre[x + 1] + 2 * centre[x] + 2) >> 2);
    }
}

VEXA_CLONES_AVX2 void CBrellixFilter::FilterSlice(int slice)
{
    const int h = m_nHalfStick;
    if (slice < 0 || slice >= m_nSlices || static_cast<int>(m_vRing.size()) < 2 * h + 1)
        return;
    const int columns = m_nColumns;
    const int rows = m_nRows;
    const int threshold = m_sBoneThreshold;
    const short* centreSlice = m_vRing[h];
    short* out = m_vSlices[slice];
    const int upZ = std::min(h, m_nSlices - slice - 1);
    const int downZ = std::min(h, slice);

    // Per column of the current row: the running sum and count, whether the voxel is soft (-1) and whether its stick
    // in the current direction still walks (-1).
    std::vector<int> sum(columns), count(columns), soft(columns), active(columns);
    int* const s = sum.data();
    int* const n = count.data();
    int* const a = active.data();

    // One step of every walking stick: lanes from..to-1 read line[x + shift]; a sample at or above the threshold ends
    // the stick before it.
    auto step = [&](const short* line, int shift, int from, int to) {
        for (int x = from; x < to; ++x) {
            const int v = line[x + shift];
            const int take = a[x] & -static_cast<int>(v < threshold);
            s[x] += v & take;
            n[x] -= take;
            a[x] = take;
        }
    };
    auto restart = [&] { std::copy(soft.begin(), soft.end(), active.begin()); };

    for (int y = 0; y < rows; ++y) {
        const std::size_t offset = static_cast<std::size_t>(y) * columns;
        const short* c = centreSlice + offset;
        for (int x = 0; x < columns; ++x) {
            soft[x] = -static_cast<int>(c[x] < threshold);
            s[x] = c[x];
            n[x] = 1;
        }
        // +x and -x: lane x reads c[x + k] (x < columns - k) and c[x - k] (x >= k).
        restart();
        for (int k = 1; k <= h && k < columns; ++k)
            step(c, k, 0, columns - k);
        restart();
        for (int k = 1; k <= h && k < columns; ++k)
            step(c, -k, k, columns);
        // +y and -y, +z and -z: whole rows while the stick stays inside the volume.
        restart();
        for (int k = 1; k <= std::min(h, rows - y - 1); ++k)
            step(c + static_cast<std::size_t>(k) * columns, 0, 0, columns);
        restart();
        for (int k = 1; k <= std::min(h, y); ++k)
            step(c - static_cast<std::size_t>(k) * columns, 0, 0, columns);
        restart();
        for (int k = 1; k <= upZ; ++k)
            step(m_vRing[h + k] + offset, 0, 0, columns);
        restart();
        for (int k = 1; k <= downZ; ++k)
            step(m_vRing[h - k] + offset, 0, 0, columns);

        // The mean with halves away from zero (the sum moved half a count away from zero, then divided with the
        // quotient truncated toward zero; in double precision the quotient is exact enough for that, since it lies
        // at least 1/n away from the next whole number), for the soft voxels only.
        for (int x = 0; x < columns; ++x) {
            const int total = s[x];
            const int sign = total >> 31;  // 0 or -1
            const int rounded = total + (((n[x] / 2) ^ sign) - sign);
            s[x] = static_cast<int>(static_cast<double>(rounded) / static_cast<double>(n[x]));
        }
        short* o = out + offset;
        for (int x = 0; x < columns; ++x)  // soft is a mask of all ones or all zeros
            o[x] = static_cast<short>((s[x] & soft[x]) | (o[x] & ~soft[x]));
    }
}

bool ApplyBrellixFilterIfEnabled(CWinApp& app, const AppInputs& volume)
{
    if (app.GetProfileInt(QStringLiteral("Defaults"), QStringLiteral("DralicEbl"), 0) == 0)
        return true;
    LogInfo(u"Applying Dralic filter");
    CBrellixFilter filter(volume.ppSlices, volume.nColumns, volume.nRows, volume.nSlices, volume.dVoxelSize);
    if (filter.Apply())
        return true;
    LogError(u"  Dralic filter failed");
    return false;
}
