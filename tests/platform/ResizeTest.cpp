/*
 * Checks cubic resizing through properties that can be worked out by hand, and not through stored
 * pictures: grid points kept on a twofold zoom, flat images staying flat, overshoot held in range,
 * and refused arguments leaving the output alone. The signed and unsigned 16-bit forms are tested
 * directly, and the unsigned one then serves as the reference for the 8-bit form. Images are plain
 * arrays, row after row without padding.
 */
#include "platform/imaging/Resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using vx::imaging::ResizeCubicS16;
using vx::imaging::ResizeCubicU16;

namespace {

// A sloping plane stored row by row. The caller must choose slopes that stay within 16 bits, as
// the cast does not limit them; the zoom test below runs from -900 to -900 + 37 * 8 + 101 * 5 =
// -99.
std::vector<std::int16_t> Ramp(int w, int h, int dx, int dy, int origin)
{
    std::vector<std::int16_t> image(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[static_cast<std::size_t>(y) * w + x] = static_cast<std::int16_t>(origin + dx * x + dy * y);
    return image;
}

} // namespace

TEST(Resize, TwofoldZoomOfARampIsExactAtTheGridPointsAndMonotone)
{
    const int w = 9, h = 6;
    const auto src = Ramp(w, h, 37, 101, -900);
    std::vector<std::int16_t> dst(static_cast<std::size_t>(4) * w * h, 0);
    ASSERT_TRUE(ResizeCubicS16(src.data(), w, h, dst.data(), 2 * w, 2 * h));
    const int W = 2 * w;
    // With both sides doubled, source sample (x, y) lands on target (2x, 2y) and has to keep its
    // value.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(src[y * w + x], dst[(2 * y) * W + 2 * x]) << x << "," << y;
    // Both slopes are positive, so every step right or down must rise. This includes the last
    // column and row, which lie half a step past the last source sample.
    for (int y = 0; y < 2 * h; ++y) {
        for (int x = 0; x < W; ++x) {
            if (x > 0) {
                EXPECT_LT(dst[y * W + x - 1], dst[y * W + x]) << x << "," << y;
            }
            if (y > 0) {
                EXPECT_LT(dst[(y - 1) * W + x], dst[y * W + x]) << x << "," << y;
            }
        }
    }
    // Halfway between interior grid points a straight ramp is reproduced exactly (rounded).
    EXPECT_EQ(-900 + 37 * 2 + 101 * 2 + 19, dst[(2 * 2) * W + 2 * 2 + 1]);  // 18.5 rounds up
}

TEST(Resize, SameSizeIsACopyAndAFlatImageStaysFlatAtAnyScale)
{
    const auto src = Ramp(7, 5, 13, -40, 300);
    std::vector<std::int16_t> same(src.size());
    ASSERT_TRUE(ResizeCubicS16(src.data(), 7, 5, same.data(), 7, 5));
    EXPECT_EQ(src, same);

    const std::vector<std::uint16_t> flat(12 * 10, 4321);
    // Covers enlarging, shrinking, a single sample, and a width that stays while the height grows.
    // The output starts at 0, so a sample left unwritten fails the check.
    for (auto [ow, oh] : {std::pair{31, 17}, std::pair{5, 4}, std::pair{1, 1}, std::pair{12, 29}}) {
        std::vector<std::uint16_t> out(static_cast<std::size_t>(ow) * oh, 0);
        ASSERT_TRUE(ResizeCubicU16(flat.data(), 12, 10, out.data(), ow, oh));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v == 4321; })) << ow << "x" << oh;
    }
}

TEST(Resize, OvershootIsHeldWithinTheSampleRange)
{
    // A hard step overshoots on both sides of the edge: the dark side stops at the smallest sample (the outside
    // marker here, which is interpolated like any value) and the bright side at the top of the signed range instead
    // of wrapping round to black.
    const int w = 8, h = 2;
    std::vector<std::int16_t> src(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[y * w + x] = x < 4 ? -32500 : 32767;
    std::vector<std::int16_t> dst(static_cast<std::size_t>(3) * w * h);
    ASSERT_TRUE(ResizeCubicS16(src.data(), w, h, dst.data(), 3 * w, h));
    // Shows that values between the two levels occur; merely repeating the nearest sample would
    // pass the range checks without them.
    bool blended = false;
    // Both source rows are the same and the height is kept, so the first row is enough.
    for (int x = 0; x < 3 * w; ++x) {
        const int v = dst[x];
        EXPECT_GE(v, -32500) << x;
        // The step lies between source columns 3 and 4, and column 4 lands on 3 * 4 = 12.
        if (x >= 12) {
            EXPECT_GT(v, 0) << x;
        }  // right of the edge it never turns dark
        blended = blended || (v > -32500 && v < 32767);
    }
    EXPECT_TRUE(blended);

    // The unsigned form with a step between the two ends of its range, in an image of a single
    // row: both ends must still be reached.
    const std::vector<std::uint16_t> step = {0, 0, 65535, 65535};
    std::vector<std::uint16_t> wide(16);
    ASSERT_TRUE(ResizeCubicU16(step.data(), 4, 1, wide.data(), 16, 1));
    EXPECT_EQ(65535, *std::max_element(wide.begin(), wide.end()));
    EXPECT_EQ(0, *std::min_element(wide.begin(), wide.end()));
}

TEST(Resize, BadArgumentsLeaveTheDestinationAlone)
{
    const std::vector<std::int16_t> src(4, 7);
    // The fill differs from the source value 7, so even a partial write would be seen.
    std::vector<std::int16_t> dst(4, -1);
    // In turn a missing source, a missing destination, a source width of zero and a negative
    // target height.
    EXPECT_FALSE(ResizeCubicS16(nullptr, 2, 2, dst.data(), 2, 2));
    EXPECT_FALSE(ResizeCubicS16(src.data(), 2, 2, nullptr, 2, 2));
    EXPECT_FALSE(ResizeCubicS16(src.data(), 0, 2, dst.data(), 2, 2));
    EXPECT_FALSE(ResizeCubicS16(src.data(), 2, 2, dst.data(), 2, -3));
    EXPECT_EQ(std::vector<std::int16_t>(4, -1), dst);
}

TEST(Resize, GreyBytesFollowTheSixteenBitFormAndStayWithinAByte)
{
    // A mask with lone set pixels: the 8-bit form gives the 16-bit form's values limited to 255, at every scale.
    const int w = 9, h = 7;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    // In rows of 9, 10 and 11 are neighbours in row 1, 30 and 40 stand alone, and 62 is the last
    // pixel of the image, at the corner.
    for (int i : {10, 11, 30, 40, 62})
        mask[static_cast<std::size_t>(i)] = 255;
    // Copies the values as they are, without scaling 255 up, so that the two results can be
    // compared directly.
    const std::vector<std::uint16_t> wide(mask.begin(), mask.end());
    for (auto [ow, oh] : {std::pair{w, h}, std::pair{2 * w, 2 * h}, std::pair{23, 11}, std::pair{4, 3}}) {
        // The two outputs start with different fills, so a sample that neither call writes cannot
        // pass as equal.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(ow) * oh, 7);
        std::vector<std::uint16_t> ref(out.size(), 0);
        ASSERT_TRUE(vx::imaging::ResizeCubicGrey8(mask.data(), w, h, out.data(), ow, oh));
        ASSERT_TRUE(ResizeCubicU16(wide.data(), w, h, ref.data(), ow, oh));
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(std::min<int>(ref[i], 255), out[i]) << ow << "x" << oh << " at " << i;
    }
    std::vector<std::uint8_t> untouched(4, 9);
    EXPECT_FALSE(vx::imaging::ResizeCubicGrey8(mask.data(), 0, h, untouched.data(), 2, 2));
    EXPECT_EQ(std::vector<std::uint8_t>(4, 9), untouched);
}
