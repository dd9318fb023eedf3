#include "platform/imaging/Resize.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace vx::imaging {

namespace {

// Cubic convolution kernel with a = -0.5. Exact at the whole numbers: 1 at 0, 0 at 1 and 2.
inline float Cubic(float x)
{
    constexpr float a = -0.5f;
    x = x < 0.0f ? -x : x;
    if (x <= 1.0f)
        return ((a + 2.0f) * x - (a + 3.0f)) * x * x + 1.0f;
    if (x < 2.0f)
        return ((a * x - 5.0f * a) * x + 8.0f * a) * x - 4.0f * a;
    return 0.0f;
}

// The four source positions and weights of every destination position along one axis.
struct Taps {
    std::vector<int> index;    // 4 per destination position, clamped into the source
    std::vector<float> weight; // 4 per destination position
};

void MakeTaps(int srcSize, int dstSize, Taps& taps)
{
    taps.index.resize(static_cast<std::size_t>(dstSize) * 4);
    taps.weight.resize(static_cast<std::size_t>(dstSize) * 4);
    for (int d = 0; d < dstSize; ++d) {
        // Source position d * srcSize / dstSize, split exactly into its whole and fractional parts.
        const long long scaled = static_cast<long long>(d) * srcSize;
        const int whole = static_cast<int>(scaled / dstSize);
        const float t = static_cast<float>(static_cast<double>(scaled % dstSize) / dstSize);
        for (int k = 0; k < 4; ++k) {
            const int i = std::clamp(whole - 1 + k, 0, srcSize - 1);
            taps.index[static_cast<std::size_t>(d) * 4 + k] = i;
            taps.weight[static_cast<std::size_t>(d) * 4 + k] = Cubic(t - static_cast<float>(k - 1));
        }
    }
}

// Resizes `src` (samples read as value - offset) and hands each finished destination row, as floats, to `store`.
// All working memory is taken before the first row is stored, so a failure leaves the destination untouched.
template <class Sample, class Store>
bool ResizeRows(const Sample* src, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int offset, Store store)
{
    try {
        Taps columns;
        Taps rows;
        MakeTaps(srcWidth, dstWidth, columns);
        MakeTaps(srcHeight, dstHeight, rows);

        // Horizontal pass: every source row resized to the destination width.
        std::vector<float> line(static_cast<std::size_t>(srcWidth));
        std::vector<float> across(static_cast<std::size_t>(srcHeight) * dstWidth);
        const int* ci = columns.index.data();
        const float* cw = columns.weight.data();
        for (int y = 0; y < srcHeight; ++y) {
            const Sample* s = src + static_cast<std::size_t>(y) * srcWidth;
            for (int x = 0; x < srcWidth; ++x)
                line[x] = static_cast<float>(static_cast<int>(s[x]) - offset);
            float* out = across.data() + static_cast<std::size_t>(y) * dstWidth;
            for (int x = 0; x < dstWidth; ++x) {
                const int* i = ci + 4 * x;
                const float* w = cw + 4 * x;
                out[x] = w[0] * line[i[0]] + w[1] * line[i[1]] + w[2] * line[i[2]] + w[3] * line[i[3]];
            }
        }

        // Vertical pass: each destination row from four resized rows.
        std::vector<float> result(static_cast<std::size_t>(dstWidth));
        for (int y = 0; y < dstHeight; ++y) {
            const int* i = rows.index.data() + 4 * y;
            const float* w = rows.weight.data() + 4 * y;
            const float* r0 = across.data() + static_cast<std::size_t>(i[0]) * dstWidth;
            const float* r1 = across.data() + static_cast<std::size_t>(i[1]) * dstWidth;
            const float* r2 = across.data() + static_cast<std::size_t>(i[2]) * dstWidth;
            const float* r3 = across.data() + static_cast<std::size_t>(i[3]) * dstWidth;
            const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
            float* out = result.data();
            for (int x = 0; x < dstWidth; ++x)
                out[x] = w0 * r0[x] + w1 * r1[x] + w2 * r2[x] + w3 * r3[x];
            store(y, result.data());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Rounds a float already limited to 0..65535: halves upwards.
inline int RoundUnsigned(float v)
{
    return static_cast<int>(v + 0.5f);
}

bool ValidSizes(const void* src, int srcWidth, int srcHeight, const void* dst, int dstWidth, int dstHeight)
{
    return src && dst && srcWidth > 0 && srcHeight > 0 && dstWidth > 0 && dstHeight > 0;
}

} // namespace

bool ResizeCubicU16(const std::uint16_t* src, int srcWidth, int srcHeight, std::uint16_t* dst, int dstWidth,
                    int dstHeight)
{
    if (!ValidSizes(src, srcWidth, srcHeight, dst, dstWidth, dstHeight))
        return false;
    return ResizeRows(src, srcWidth, srcHeight, dstWidth, dstHeight, 0, [&](int y, const float* row) {
        std::uint16_t* o = dst + static_cast<std::size_t>(y) * dstWidth;
        for (int x = 0; x < dstWidth; ++x)
            o[x] = static_cast<std::uint16_t>(RoundUnsigned(std::clamp(row[x], 0.0f, 65535.0f)));
    });
}

bool ResizeCubicS16(const std::int16_t* src, int srcWidth, int srcHeight, std::int16_t* dst, int dstWidth,
                    int dstHeight)
{
    if (!ValidSizes(src, srcWidth, srcHeight, dst, dstWidth, dstHeight))
        return false;
    int minimum = 32000;
    const std::size_t count = static_cast<std::size_t>(srcWidth) * srcHeight;
    for (std::size_t i = 0; i < count; ++i)
        minimum = std::min(minimum, static_cast<int>(src[i]));
    return ResizeRows(src, srcWidth, srcHeight, dstWidth, dstHeight, minimum, [&](int y, const float* row) {
        std::int16_t* o = dst + static_cast<std::size_t>(y) * dstWidth;
        for (int x = 0; x < dstWidth; ++x) {
            const int v = RoundUnsigned(std::clamp(row[x], 0.0f, 65535.0f)) + minimum;
            o[x] = static_cast<std::int16_t>(std::min(v, 32767));
        }
    });
}

} // namespace vx::imaging
