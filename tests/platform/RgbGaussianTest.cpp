/*
 * Checks cubic enlargement of three-byte pixels and 3x3 smoothing of one-byte pixels against
 * values worked out by hand. Each test fills a small source, runs the filter into a separate
 * buffer and compares bytes, then passes arguments that must be refused. The tests share no state.
 */
#include "platform/imaging/Gaussian.h"
#include "platform/imaging/Resize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using vx::imaging::GaussianU8x3;
using vx::imaging::ResizeCubicRgb8;

TEST(ResizeRgb, WholeNumberEnlargementKeepsEverySampleOfEveryChannel)
{
    const int w = 7, h = 5, stride = 24; // rows padded past 3 * 7 bytes
    std::vector<std::uint8_t> src(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                src[y * stride + 3 * x + c] = static_cast<std::uint8_t>((x * 37 + y * 53 + c * 91) % 256);
    for (int zoom : {2, 3}) {
        const int W = w * zoom, H = h * zoom;
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(W) * H * 3);
        ASSERT_TRUE(ResizeCubicRgb8(src.data(), w, h, stride, dst.data(), W, H, W * 3));
        // Source sample (3, 1) must reappear at output pixel (6, 2) for zoom 2; the interpolated
        // pixels between such points are not compared.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(dst[(y * zoom * W + x * zoom) * 3 + c], src[y * stride + 3 * x + c])
                        << zoom << " " << x << "," << y << " channel " << c;
    }
    std::vector<std::uint8_t> dst(30, 7);
    // A stride of 20 cannot hold a row of 21 bytes; the output size, 2 * 5 * 3 = 30, fits.
    EXPECT_FALSE(ResizeCubicRgb8(src.data(), w, h, 3 * w - 1, dst.data(), 2, 5, 6));
    EXPECT_FALSE(ResizeCubicRgb8(nullptr, w, h, stride, dst.data(), 2, 5, 6));
    EXPECT_EQ(dst[0], 7);
}

TEST(Gaussian3x3, ImpulseGivesTheOneTwoOnePatternAndFlatStaysFlat)
{
    const int w = 5, h = 5;
    std::vector<std::uint8_t> src(w * h, 0), dst(w * h, 99);
    // 160 is a multiple of 16, so rounding plays no part: 40 at the centre, 20 beside it, 10 at
    // the corners.
    src[2 * w + 2] = 160;
    ASSERT_TRUE(GaussianU8x3(src.data(), dst.data(), w, h));
    const int k[3] = {1, 2, 1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            // k is read only when near holds, which keeps both indices within 0..2.
            const int expected = near ? 160 * k[x - 1] * k[y - 1] / 16 : 0;
            EXPECT_EQ(dst[y * w + x], expected) << x << "," << y;
        }
    std::vector<std::uint8_t> flat(w * h, 201);
    ASSERT_TRUE(GaussianU8x3(flat.data(), dst.data(), w, h));
    for (std::uint8_t v : dst)
        EXPECT_EQ(v, 201);
    EXPECT_FALSE(GaussianU8x3(flat.data(), dst.data(), 0, h));
}
