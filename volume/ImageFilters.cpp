#include "volume/ImageFilters.h"

#include "volume/AppInputs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

// A copy of the image that the kernels read while they write into the image; empty when memory is short.
std::vector<short> CopyOf(const short* image, int width, int height)
{
    try {
        return std::vector<short>(image, image + static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Runs `compute(up, mid, down, x)` for every pixel at least one pixel from each border, reading an unchanged copy.
template <class Compute>
void Filter3x3(short* image, int width, int height, Compute compute)
{
    if (!image || width < 2 || height < 2)
        return;
    const std::vector<short> copy = CopyOf(image, width, height);
    if (copy.empty())
        return;
    for (int y = 1; y < height - 1; ++y) {
        const short* up = copy.data() + static_cast<std::size_t>(y - 1) * width;
        const short* mid = up + width;
        const short* down = mid + width;
        short* out = image + static_cast<std::size_t>(y) * width;
        for (int x = 1; x < width - 1; ++x)
            out[x] = compute(up, mid, down, x);
    }
}

// A neighbour's contribution: masked samples add nothing.
inline int Unmasked(short v)
{
    return v == MASKED_SAMPLE ? 0 : v;
}

// The kernels' limits: -1000 at the bottom, 32767 at the top.
inline short KernelLimit(int q)
{
    return static_cast<short>(q <= AIR_SAMPLE ? AIR_SAMPLE : (q >= 32767 ? 32767 : q));
}

// Exact unsigned division by a fixed divisor below 2^32, for dividends below 2^32: a multiply by the rounded-up
// reciprocal scaled by 2^64.
class FixedDivisor {
public:
    explicit FixedDivisor(std::uint32_t d) : m_d(d), m_m(d > 1 ? UINT64_MAX / d + 1 : 0) {}
    std::uint32_t operator()(std::uint32_t n) const
    {
        if (m_d == 1)
            return n;
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * m_m) >> 64);
    }

private:
    std::uint32_t m_d;
    std::uint64_t m_m;
};

// Grey value -> histogram bin, for the values minimum .. maximum.
void MakeLut(unsigned short* lut, unsigned short minimum, unsigned short maximum, unsigned int bins)
{
    const unsigned int binSize = 1 + (maximum - minimum) / bins;
    for (unsigned int i = minimum; i <= maximum; ++i)
        lut[i] = static_cast<unsigned short>((i - minimum) / binSize);
}

// Counts the region's samples into bins 0 .. usedBins - 1, the only ones its values reach (the others stay 0).
void MakeHistogram(const unsigned short* image, unsigned int xRes, unsigned int sizeX, unsigned int sizeY,
                   std::uint32_t* histogram, unsigned int usedBins, const unsigned short* lut)
{
    std::fill(histogram, histogram + usedBins, 0u);
    for (unsigned int y = 0; y < sizeY; ++y) {
        const unsigned short* row = image + static_cast<std::size_t>(y) * xRes;
        for (unsigned int x = 0; x < sizeX; ++x)
            ++histogram[lut[row[x]]];
    }
}

// Cuts every bin to the clip limit and spreads the cut counts over all the bins, as evenly as the counts allow. Only
// the bins below usedBins hold counts on entry; the others are taken as empty and written here.
void ClipHistogram(std::uint32_t* histogram, unsigned int bins, unsigned int usedBins, std::uint32_t clipLimit)
{
    std::uint64_t excess = 0;
    for (unsigned int i = 0; i < usedBins; ++i)
        excess += histogram[i] > clipLimit ? histogram[i] - clipLimit : 0;
    const std::uint32_t binIncrement = static_cast<std::uint32_t>(excess / bins);
    const std::uint32_t upper = clipLimit - binIncrement;  // bins above it are filled up to the limit
    std::uint64_t placed = 0;
    if (binIncrement == 0) {
        // The usual case (less excess than bins): the high-bin branch cannot be taken, every bin is just cut.
        for (unsigned int i = 0; i < usedBins; ++i)
            histogram[i] = histogram[i] < clipLimit ? histogram[i] : clipLimit;
    } else {
        for (unsigned int i = 0; i < usedBins; ++i) {
            const std::uint32_t count = histogram[i];
            const bool high = count > upper;
            // A bin filled up to the limit counts as count - upper placed, as in the published form.
            placed += count > clipLimit ? 0 : (high ? count - upper : binIncrement);
            histogram[i] = count > clipLimit || high ? clipLimit : count + binIncrement;
        }
    }
    // An empty bin is never above the limit nor above `upper` (at least 0 and unsigned): it takes the increment.
    std::fill(histogram + usedBins, histogram + bins, binIncrement);
    placed += static_cast<std::uint64_t>(binIncrement) * (bins - usedBins);
    excess -= placed;
    // The rest one by one, in strides over the bins, starting again one bin further each sweep. A sweep that places
    // nothing means every bin is full (a clip limit so low that the region's samples do not fit): stop there.
    while (excess) {
        const std::uint64_t before = excess;
        std::uint32_t* const end = histogram + bins;
        for (std::uint32_t* start = histogram; excess && start < end; ++start) {
            const std::uint64_t step = std::max<std::uint64_t>(bins / excess, 1);
            for (std::uint32_t* bin = start; bin < end && excess; bin += step) {
                if (*bin < clipLimit) {
                    ++*bin;
                    --excess;
                }
            }
        }
        if (excess == before)
            break;
    }
}

// Turns the histogram into the cumulative mapping onto minimum .. maximum, for the bins below usedBins (the only ones
// the interpolation reads).
void MapHistogram(std::uint32_t* histogram, unsigned short minimum, unsigned short maximum, unsigned int usedBins,
                  std::uint32_t pixels)
{
    const float scale = static_cast<float>(maximum - minimum) / static_cast<float>(pixels);
    // Running sums first (they stay below 2^31: a region's count plus what clipping moves into it), then the scaling,
    // which vectorises.
    std::int32_t sum = 0;
    for (unsigned int i = 0; i < usedBins; ++i) {
        sum += static_cast<std::int32_t>(histogram[i]);
        histogram[i] = static_cast<std::uint32_t>(sum);
    }
    const float low = static_cast<float>(minimum);
    const std::int32_t top = maximum;
    for (unsigned int i = 0; i < usedBins; ++i) {
        const std::int32_t mapped =
            static_cast<std::int32_t>(low + static_cast<float>(static_cast<std::int32_t>(histogram[i])) * scale);
        histogram[i] = static_cast<std::uint32_t>(mapped < top ? mapped : top);
    }
}

// Bilinear blend of the four neighbouring region mappings over one block of sizeX x sizeY samples.
template <class Wide>
void Interpolate(unsigned short* block, unsigned int xRes, const std::uint32_t* mapLU, const std::uint32_t* mapRU,
                 const std::uint32_t* mapLB, const std::uint32_t* mapRB, unsigned int sizeX, unsigned int sizeY,
                 const unsigned short* lut)
{
    const Wide area = static_cast<Wide>(sizeX) * sizeY;
    if constexpr (sizeof(Wide) == 4) {
        const FixedDivisor divide(area);
        for (unsigned int yc = 0, yInv = sizeY; yc < sizeY; ++yc, --yInv) {
            unsigned short* row = block + static_cast<std::size_t>(yc) * xRes;
            for (unsigned int xc = 0, xInv = sizeX; xc < sizeX; ++xc, --xInv) {
                const unsigned int g = lut[row[xc]];
                const std::uint32_t sum = yInv * (xInv * mapLU[g] + xc * mapRU[g]) +
                                          yc * (xInv * mapLB[g] + xc * mapRB[g]);
                row[xc] = static_cast<unsigned short>(divide(sum));
            }
        }
    } else {
        for (unsigned int yc = 0, yInv = sizeY; yc < sizeY; ++yc, --yInv) {
            unsigned short* row = block + static_cast<std::size_t>(yc) * xRes;
            for (unsigned int xc = 0, xInv = sizeX; xc < sizeX; ++xc, --xInv) {
                const unsigned int g = lut[row[xc]];
                const Wide sum = Wide(yInv) * (Wide(xInv) * mapLU[g] + Wide(xc) * mapRU[g]) +
                                 Wide(yc) * (Wide(xInv) * mapLB[g] + Wide(xc) * mapRB[g]);
                row[xc] = static_cast<unsigned short>(sum / area);
            }
        }
    }
}

// A region count lowered while it does not divide the size and is above 4, after a limit of 32.
unsigned int FitRegions(unsigned int regions, unsigned int size)
{
    regions = std::min(regions, 32u);
    while (regions > 4 && size % regions != 0)
        --regions;
    return regions;
}

// Start and extent of block b of `regions` + 1 blocks along a size: half regions at both ends, the last one also
// taking what is left over.
void BlockSpan(unsigned int b, unsigned int regions, unsigned int regionSize, unsigned int size, unsigned int& start,
               unsigned int& extent, unsigned int& lower, unsigned int& upper)
{
    const unsigned int half = regionSize >> 1;
    if (b == 0) {
        start = 0;
        extent = half;
        lower = upper = 0;
    } else if (b == regions) {
        start = half + (regions - 1) * regionSize;
        extent = size - start;
        lower = upper = regions - 1;
    } else {
        start = half + (b - 1) * regionSize;
        extent = regionSize;
        lower = b - 1;
        upper = b;
    }
}

} // namespace

CImageFilters::CImageFilters()
{
    const AppInputs app = ReadAppInputs();
    m_sVolumeMin = app.sVolumeMin;
    m_sVolumeMax = app.sVolumeMax;
}

CImageFilters::~CImageFilters() = default;

void CImageFilters::SharpenMild(short* image, int width, int height)
{
    Filter3x3(image, width, height, [](const short* up, const short* mid, const short* down, int x) {
        const short c = mid[x];
        const int neighbours = Unmasked(up[x - 1]) + Unmasked(up[x]) + Unmasked(up[x + 1]) + Unmasked(mid[x - 1]) +
                               Unmasked(mid[x + 1]) + Unmasked(down[x - 1]) + Unmasked(down[x]) +
                               Unmasked(down[x + 1]);
        const short result = KernelLimit((14 * c - neighbours) / 6);
        return c == MASKED_SAMPLE ? MASKED_SAMPLE : result;
    });
}

void CImageFilters::SharpenHard(short* image, int width, int height)
{
    if (m_nKernelSize != 3)
        return;
    Filter3x3(image, width, height, [](const short* up, const short* mid, const short* down, int x) {
        const short c = mid[x];
        const int neighbours = Unmasked(up[x]) + Unmasked(mid[x - 1]) + Unmasked(mid[x + 1]) + Unmasked(down[x]);
        const short result = KernelLimit(5 * c - neighbours);
        return c == MASKED_SAMPLE ? MASKED_SAMPLE : result;
    });
}

void CImageFilters::UnsharpMask(short* image, int width, int height, double gain)
{
    Filter3x3(image, width, height, [gain](const short* up, const short* mid, const short* down, int x) {
        const int c = mid[x];
        const int sum = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + c + mid[x + 1] + down[x - 1] + down[x] +
                        down[x + 1];
        const int mean = sum / 9;
        const double result = std::clamp(gain * (c - mean) + c, -32768.0, 32767.0);
        return static_cast<short>(result);
    });
}

void CImageFilters::ApplyClahe(short* image, int width, int height)
{
    if (!image || width <= 0 || height <= 0)
        return;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (count < 4)
        return;
    std::vector<unsigned short> shifted;
    try {
        shifted.resize(count);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Shift the samples of the volume's range to 0 .. max - min; the range's ends hold everything beyond them.
    const int low = m_sVolumeMin;
    const int top = std::max(static_cast<int>(m_sVolumeMax) - low, 0);
    int smallest = 32000;
    int largest = -32000;
    for (std::size_t i = 0; i < count; ++i) {
        const int e = std::min(std::max(static_cast<int>(image[i]), low) - low, top);
        shifted[i] = static_cast<unsigned short>(e);
        smallest = std::min(smallest, e);
        largest = std::max(largest, e);
    }
    Clahe(shifted.data(), static_cast<unsigned int>(width), static_cast<unsigned int>(height),
          static_cast<unsigned short>(smallest), static_cast<unsigned short>(largest), 16, 16, 8192, 2.0f);
    const int highest = static_cast<int>(m_sVolumeMax) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const int v = std::min(std::max(low + shifted[i], low), highest);
        image[i] = static_cast<short>(v);
    }
}

int CImageFilters::Clahe(unsigned short* image, unsigned int xRes, unsigned int yRes, unsigned short minimum,
                         unsigned short maximum, unsigned int regionsX, unsigned int regionsY, unsigned int bins,
                         float clipLimit)
{
    regionsX = FitRegions(regionsX, xRes);
    regionsY = FitRegions(regionsY, yRes);
    if (maximum >= 65535)
        return CLAHE_ERROR_MAXIMUM;
    if (minimum >= maximum)
        return CLAHE_ERROR_RANGE;
    if (regionsX < 2 || regionsY < 2 || !image)
        return CLAHE_ERROR_REGIONS;
    const unsigned int xSize = xRes / regionsX;
    const unsigned int ySize = yRes / regionsY;
    if (xSize == 0 || ySize == 0)
        return CLAHE_ERROR_REGIONS;
    if (clipLimit == 1.0f)
        return CLAHE_OK;
    if (bins == 0)
        bins = 128;

    // One mapping of `bins` entries per region; every entry that is read is written first.
    const std::uint64_t mapEntries = static_cast<std::uint64_t>(regionsX) * regionsY * bins;
    if (mapEntries > SIZE_MAX / sizeof(std::uint32_t))
        return CLAHE_ERROR_MEMORY;
    std::unique_ptr<std::uint32_t[]> maps(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(mapEntries)]);
    std::unique_ptr<unsigned short[]> lut(new (std::nothrow) unsigned short[65536]);
    if (!maps || !lut)
        return CLAHE_ERROR_MEMORY;

    const std::uint64_t pixels = static_cast<std::uint64_t>(xSize) * ySize;
    std::uint32_t clip = 1u << 14;
    if (clipLimit > 0.0f) {
        const float limit = clipLimit * static_cast<float>(pixels) / static_cast<float>(bins);
        clip = std::max(limit < 4294967295.0f ? static_cast<std::uint32_t>(limit) : UINT32_MAX, 1u);
    }
    MakeLut(lut.get(), minimum, maximum, bins);
    const unsigned int usedBins = lut[maximum] + 1u;

    // The mapping of every region from the histogram of its own rectangle.
    for (unsigned int ry = 0; ry < regionsY; ++ry) {
        for (unsigned int rx = 0; rx < regionsX; ++rx) {
            std::uint32_t* histogram = maps.get() + static_cast<std::size_t>(bins) * (ry * regionsX + rx);
            const unsigned short* origin = image + static_cast<std::size_t>(ry) * ySize * xRes + rx * xSize;
            MakeHistogram(origin, xRes, xSize, ySize, histogram, usedBins, lut.get());
            ClipHistogram(histogram, bins, usedBins, clip);
            MapHistogram(histogram, minimum, maximum, usedBins, static_cast<std::uint32_t>(pixels));
        }
    }

    // Every sample from the mappings of the (up to) four regions around it.
    for (unsigned int by = 0; by <= regionsY; ++by) {
        unsigned int y0, subY, yU, yB;
        BlockSpan(by, regionsY, ySize, yRes, y0, subY, yU, yB);
        for (unsigned int bx = 0; bx <= regionsX; ++bx) {
            unsigned int x0, subX, xL, xR;
            BlockSpan(bx, regionsX, xSize, xRes, x0, subX, xL, xR);
            if (subX == 0 || subY == 0)
                continue;
            const std::uint32_t* mapLU = maps.get() + static_cast<std::size_t>(bins) * (yU * regionsX + xL);
            const std::uint32_t* mapRU = maps.get() + static_cast<std::size_t>(bins) * (yU * regionsX + xR);
            const std::uint32_t* mapLB = maps.get() + static_cast<std::size_t>(bins) * (yB * regionsX + xL);
            const std::uint32_t* mapRB = maps.get() + static_cast<std::size_t>(bins) * (yB * regionsX + xR);
            unsigned short* block = image + static_cast<std::size_t>(y0) * xRes + x0;
            if (static_cast<std::uint64_t>(subX) * subY * maximum <= UINT32_MAX)
                Interpolate<std::uint32_t>(block, xRes, mapLU, mapRU, mapLB, mapRB, subX, subY, lut.get());
            else
                Interpolate<std::uint64_t>(block, xRes, mapLU, mapRU, mapLB, mapRB, subX, subY, lut.get());
        }
    }
    return CLAHE_OK;
}
