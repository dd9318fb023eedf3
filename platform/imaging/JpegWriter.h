// 8-bit JPEG pictures of views: a display bitmap (rows from the top, blue, green, red and on 32-bit displays an unused
// fourth byte per pixel) written as a baseline YCbCr JPEG file. The picture is padded with black to a width and height
// that are multiples of 4, as the saved view pictures always were.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vx::imaging {

enum class JpegResult : int {
    Written = 0,
    BadPicture,    // no pixels, a size that is not positive or a pixel size other than 3 or 4
    OutOfMemory,
    EncodeFailed,
    WriteFailed,   // the file could not be written; an earlier file of that name is kept
};

struct JpegOptions {
    int quality = 100;
    bool subsample2x2 = true;   // one chroma sample per 2 x 2 pixels; false: every pixel
    bool padToMultipleOf4 = true;
};

// Encodes the picture into `out` (JPEG bytes).
JpegResult EncodeJpegBgr(const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                         const JpegOptions& options, QByteArray& out);
// Encodes and writes the picture to `path`: into an empty file already there (a name taken beforehand) in place, left
// empty when the write fails; otherwise through a temporary file renamed over `path` once it is complete.
JpegResult WriteJpegBgr(const QString& path, const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                        const JpegOptions& options = {});

} // namespace vx::imaging
