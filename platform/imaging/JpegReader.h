// 8-bit JPEG pictures read into 32-bit display bitmaps: rows from the top, blue, green, red and a zero byte per
// pixel, the width and height raised to multiples of 4 (the added columns and rows are black), as the pictures of
// the views are kept. Grey pictures give equal blue, green and red. The size is checked against the caller's limits
// from the header alone, before any pixel memory is taken.
#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace vx::imaging {

enum class JpegReadResult : int {
    Read = 0,
    InitFailed,      // the decoder could not be set up
    HeaderFailed,    // no JPEG header
    DataFailed,      // the picture data is cut or broken, or a channel count the display cannot take
    FourChannels,    // a four-channel (CMYK or YCCK) picture: no conversion to the display's colours
    TooLarge,        // beyond the caller's limits
    OutOfMemory,
};

struct JpegReadLimits {
    int maxSide = 16384;                               // pixels, either side of the padded picture
    std::uint64_t maxBytes = 256ull * 1024 * 1024;     // of the padded 32-bit picture
};

struct JpegPicture {
    std::vector<std::uint8_t> pixels;   // width x height x 4
    int width = 0;                      // padded to a multiple of 4
    int height = 0;
    int sourceWidth = 0;                // as the file gives it
    int sourceHeight = 0;
};

JpegReadResult DecodeJpegBgrx(QByteArrayView bytes, JpegPicture& out, const JpegReadLimits& limits = {});

} // namespace vx::imaging
