// Cubic resizing of one-channel 16-bit images, in place of the image-processing library's resize.
//
// Geometry: destination pixel (x, y) samples the source at (x * srcWidth / dstWidth, y * srcHeight / dstHeight), so
// the top-left pixels coincide and, for a whole-number enlargement, every source sample reappears unchanged at its
// grid point (a 2x zoom puts source sample i at destination 2i). Interpolation is separable with the cubic
// convolution kernel of parameter a = -0.5, which reproduces straight ramps exactly; neighbours beyond an edge repeat
// the edge sample. Results are rounded to the nearest integer (halves upwards) and limited to the sample type's
// range. The computation is deterministic: the same input gives the same output on every run and thread.
//
// No sample value is special here: -32500 (outside the volume) and -25000 (masked) are interpolated like any
// other value, so they blend with their neighbours; callers that must not mix them in replace them first.
#pragma once

#include <cstdint>

namespace vx::imaging {

// The library's form: unsigned 16-bit samples in and out, rows of `width` samples with nothing between them.
// FALSE (destination untouched) when a pointer is null, a size is not positive or the working memory is missing.
bool ResizeCubicU16(const std::uint16_t* src, int srcWidth, int srcHeight, std::uint16_t* dst, int dstWidth,
                    int dstHeight);

// The viewer's form for signed 16-bit images: the smallest sample (or 32000 when every sample is larger) is taken
// as zero, the shifted image is resized as unsigned samples (so undershoot stops at the smallest sample) and shifted
// back; results beyond 32767 are held at 32767. FALSE as above.
bool ResizeCubicS16(const std::int16_t* src, int srcWidth, int srcHeight, std::int16_t* dst, int dstWidth,
                    int dstHeight);

// Cubic resize of 8-bit three-channel pictures (three bytes per pixel, rows `srcStride` and `dstStride` bytes apart):
// each channel goes through the same kernel and geometry as ResizeCubicU16, results limited to 0..255. FALSE
// (destination untouched) as above, or when a stride is shorter than a row.
bool ResizeCubicRgb8(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst,
                     int dstWidth, int dstHeight, int dstStride);

// Cubic resize of 8-bit one-channel images (masks, grey pictures), rows of `width` bytes with nothing between them:
// the same kernel and geometry as ResizeCubicU16, results limited to 0..255. FALSE (destination untouched) as above.
bool ResizeCubicGrey8(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst, int dstWidth,
                      int dstHeight);

} // namespace vx::imaging
