#include "platform/imaging/Resize.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    std::vector<int> first;    // the first of four consecutive source positions, from -1 up to size - 1
    std::vector<float> weight; // 4 per destination position
};

void MakeTaps(int srcSize, int dstSize, Taps& taps)
{
    taps.first.resize(static_cast<std::size_t>(dstSize));
    taps.weight.resize(static_cast<std::size_t>(dstSize) * 4);
    for (int d = 0; d < dstSize; ++d) {
        // Source position d * srcSize / dstSize, split exactly into its whole and fractional parts.
        const long long scaled = static_cast<long long>(d) * srcSize;
        const int whole = static_cast<int>(scaled / dstSize);
        const float t = static_cast<float>(static_cast<double>(scaled % dstSize) / dstSize);
        taps.first[d] = whole - 1;
        for (int k = 0; k < 4; ++k)
            taps.weight[static_cast<std::size_t>(d) * 4 + k] = Cubic(t - static_cast<float>(k - 1));
    }
}

// One row of the horizontal pass: out[x] = (w0 p0 + w1 p1) + (w2 p2 + w3 p3) over the four consecutive samples from
// line[first[x]], in that order of operations whichever way it is computed.
void ResizeLine(const float* line, const int* first, const float* weight, float* out, int count)
{
    int x = 0;
#ifdef __SSE2__
    // Four destination pixels at a time: their products as the rows of a 4 x 4 block, transposed and summed.
    for (; x + 4 <= count; x += 4) {
        __m128 r0 = _mm_mul_ps(_mm_loadu_ps(line + first[x]), _mm_loadu_ps(weight + 4 * x));
        __m128 r1 = _mm_mul_ps(_mm_loadu_ps(line + first[x + 1]), _mm_loadu_ps(weight + 4 * x + 4));
        __m128 r2 = _mm_mul_ps(_mm_loadu_ps(line + first[x + 2]), _mm_loadu_ps(weight + 4 * x + 8));
        __m128 r3 = _mm_mul_ps(_mm_loadu_ps(line + first[x + 3]), _mm_loadu_ps(weight + 4 * x + 12));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(out + x, _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3)));
    }
#endif
    for (; x < count; ++x) {
        const float* p = line + first[x];
        const float* w = weight + 4 * x;
        out[x] = (w[0] * p[0] + w[1] * p[1]) + (w[2] * p[2] + w[3] * p[3]);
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

        // Horizontal pass: every source row resized to the destination width. The row is read through a copy with
        // the edge samples repeated once to the left and twice to the right, so that the four taps of every
        // destination pixel are consecutive.
        std::vector<float> padded(static_cast<std::size_t>(srcWidth) + 3);
        std::vector<float> across(static_cast<std::size_t>(srcHeight) * dstWidth);
        const float* line = padded.data() + 1;
        const int* first = columns.first.data();
        const float* cw = columns.weight.data();
        for (int y = 0; y < srcHeight; ++y) {
            const Sample* s = src + static_cast<std::size_t>(y) * srcWidth;
            for (int x = 0; x < srcWidth; ++x)
                padded[x + 1] = static_cast<float>(static_cast<int>(s[x]) - offset);
            padded[0] = padded[1];
            padded[srcWidth + 1] = padded[srcWidth + 2] = padded[srcWidth];
            ResizeLine(line, first, cw, across.data() + static_cast<std::size_t>(y) * dstWidth, dstWidth);
        }

        // Vertical pass: each destination row from four resized rows.
        std::vector<float> result(static_cast<std::size_t>(dstWidth));
        for (int y = 0; y < dstHeight; ++y) {
            const float* w = rows.weight.data() + 4 * y;
            auto row = [&](int k) {  // the edge rows repeat beyond the top and the bottom
                const int i = std::clamp(rows.first[y] + k, 0, srcHeight - 1);
                return across.data() + static_cast<std::size_t>(i) * dstWidth;
            };
            const float* r0 = row(0);
            const float* r1 = row(1);
            const float* r2 = row(2);
            const float* r3 = row(3);
            const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
            float* out = result.data();
            for (int x = 0; x < dstWidth; ++x)
                out[x] = (w0 * r0[x] + w1 * r1[x]) + (w2 * r2[x] + w3 * r3[x]);
            store(y, result.data());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Rounds to the nearest whole number in 0..65535, halves upwards. The interpolated values stay far inside the int
// range (the weights sum to 1), and truncating v + 0.5 rounds every value that is not limited to 0 correctly; integer
// limits let the loops vectorise.
inline int RoundUnsigned(float v)
{
    const int i = static_cast<int>(v + 0.5f);
    const int low = i > 0 ? i : 0;
    return low < 65535 ? low : 65535;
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
            o[x] = static_cast<std::uint16_t>(RoundUnsigned(row[x]));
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
            const int v = RoundUnsigned(row[x]) + minimum;
            o[x] = static_cast<std::int16_t>(v < 32767 ? v : 32767);
        }
    });
}

bool ResizeCubicRgb8(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                     int dstWidth, int dstHeight, int dstStride)
{
    if (!ValidSizes(src, srcWidth, srcHeight, dst, dstWidth, dstHeight) || srcStride < 3 * srcWidth
        || dstStride < 3 * dstWidth)
        return false;
    try {
        // Each channel as its own plane of unsigned samples; every plane is resized before the destination is
        // written, so a failure leaves it untouched.
        const std::size_t srcCount = static_cast<std::size_t>(srcWidth) * srcHeight;
        const std::size_t dstCount = static_cast<std::size_t>(dstWidth) * dstHeight;
        std::vector<std::uint16_t> plane(srcCount);
        std::vector<std::uint16_t> scaled(dstCount * 3);
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < srcHeight; ++y) {
                const std::uint8_t* s = src + static_cast<std::size_t>(y) * srcStride + c;
                std::uint16_t* p = plane.data() + static_cast<std::size_t>(y) * srcWidth;
                for (int x = 0; x < srcWidth; ++x)
                    p[x] = s[3 * x];
            }
            if (!ResizeCubicU16(plane.data(), srcWidth, srcHeight, scaled.data() + dstCount * c, dstWidth, dstHeight))
                return false;
        }
        for (int y = 0; y < dstHeight; ++y) {
            std::uint8_t* o = dst + static_cast<std::size_t>(y) * dstStride;
            const std::size_t row = static_cast<std::size_t>(y) * dstWidth;
            for (int x = 0; x < dstWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    o[3 * x + c] = static_cast<std::uint8_t>(std::min<int>(scaled[dstCount * c + row + x], 255));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ResizeCubicGrey8(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst, int dstWidth,
                      int dstHeight)
{
    if (!ValidSizes(src, srcWidth, srcHeight, dst, dstWidth, dstHeight))
        return false;
    return ResizeRows(src, srcWidth, srcHeight, dstWidth, dstHeight, 0, [&](int y, const float* row) {
        std::uint8_t* o = dst + static_cast<std::size_t>(y) * dstWidth;
        for (int x = 0; x < dstWidth; ++x) {
            const int v = RoundUnsigned(row[x]);
            o[x] = static_cast<std::uint8_t>(v < 255 ? v : 255);
        }
    });
}

} // namespace vx::imaging
