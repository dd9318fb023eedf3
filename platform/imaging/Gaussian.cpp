/*
 * Smooths an 8-bit slice by summing three samples down each column with weights 1-2-1, then three
 * such column sums across with the same weights.
 */
#include "platform/imaging/Gaussian.h"

#include <algorithm>
#include <cstddef>

namespace vx::imaging {

bool GaussianU8x3(const std::uint8_t* src, std::uint8_t* dst, int width, int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* up = src + static_cast<std::size_t>(std::max(y - 1, 0)) * width;
        const std::uint8_t* mid = src + static_cast<std::size_t>(y) * width;
        const std::uint8_t* down = src + static_cast<std::size_t>(std::min(y + 1, height - 1)) * width;
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const int l = std::max(x - 1, 0);
            const int r = std::min(x + 1, width - 1);
            auto column = [&](int i) { return up[i] + 2 * mid[i] + down[i]; };
            const int sum = column(l) + 2 * column(x) + column(r);
            // The weights add up to 16, so the largest sum is 4080 and (4080 + 8) / 16 still fits
            // as 255; a lone 255 on black becomes (1020 + 8) / 16 = 64.
            out[x] = static_cast<std::uint8_t>((sum + 8) / 16);
        }
    }
    return true;
}

} // namespace vx::imaging
