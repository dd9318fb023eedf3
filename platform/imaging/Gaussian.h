// 3 x 3 Gaussian smoothing of 8-bit one-channel slices, in place of the image-processing library's fixed filter.
#pragma once

#include <cstdint>

namespace vx::imaging {

// dst(x, y) = the 1-2-1 by 1-2-1 weighted sum of src around (x, y), divided by 16 and rounded (halves upwards);
// neighbours beyond an edge repeat the edge sample, so a flat slice stays flat. Rows are `width` bytes apart.
// `src` and `dst` must not overlap. FALSE (destination untouched) for a null pointer or a size that is not positive.
bool GaussianU8x3(const std::uint8_t* src, std::uint8_t* dst, int width, int height);

} // namespace vx::imaging
