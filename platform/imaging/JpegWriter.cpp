#include "platform/imaging/JpegWriter.h"
#include "platform/imaging/JpegErrors.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vx::imaging {

namespace {

int PaddedSize(int size, bool pad)
{
    return pad ? (size + 3) / 4 * 4 : size;
}

// The encoding itself, kept free of objects with destructors: a libjpeg error jumps out of it. The picture's rows go
// to the library as they are (blue, green, red and an unused byte at 4 bytes per pixel); where it is padded, a row
// goes through `padded` (paddedWidth pixels, black beyond the picture) and the padding rows are `padded` all black.
// The bytes go to `file` when it is given, else into a buffer of the library's (`buffer`, `size`).
bool Encode(const std::uint8_t* pixels, int width, int height, int bpp, int paddedWidth, int paddedHeight,
            std::uint8_t* padded, const JpegOptions& options, std::FILE* file, unsigned char** buffer,
            unsigned long* size)
{
    jpeg_compress_struct info{};
    detail::JpegErrorManager errors{};
    info.err = detail::InstallJpegErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    if (file)
        jpeg_stdio_dest(&info, file);
    else
        jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(paddedWidth);
    info.image_height = JDIMENSION(paddedHeight);
    info.input_components = bpp;
    info.in_color_space = bpp == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    jpeg_set_quality(&info, options.quality, TRUE);
    const int sampling = options.subsample2x2 ? 2 : 1;
    info.comp_info[0].h_samp_factor = sampling;
    info.comp_info[0].v_samp_factor = sampling;
    info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
    info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bpp);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        JSAMPROW row = nullptr;
        if (y >= height) {
            if (y == height)
                std::memset(padded, 0, std::size_t(paddedWidth) * std::size_t(bpp));
            row = padded;
        } else if (paddedWidth != width) {
            std::memcpy(padded, pixels + std::size_t(y) * rowBytes, rowBytes);
            row = padded;
        } else {
            row = const_cast<JSAMPROW>(pixels + std::size_t(y) * rowBytes);
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The checks of a picture and its padded row; then the encoding into `file` or `out`.
JpegResult EncodeInto(const std::uint8_t* pixels, int width, int height, int bytesPerPixel, const JpegOptions& options,
                      std::FILE* file, QByteArray* out)
{
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width > 65000
        || height > 65000)
        return JpegResult::BadPicture;
    const int paddedWidth = PaddedSize(width, options.padToMultipleOf4);
    const int paddedHeight = PaddedSize(height, options.padToMultipleOf4);
    // One padded row, black beyond the picture (also the padding rows).
    std::vector<std::uint8_t> padded;
    try {
        padded.assign(std::size_t(paddedWidth) * std::size_t(bytesPerPixel), 0);
    } catch (const std::bad_alloc&) {
        return JpegResult::OutOfMemory;
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(pixels, width, height, bytesPerPixel, paddedWidth, paddedHeight, padded.data(), options,
                           file, &buffer, &size);
    if (ok && out && buffer)
        *out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    if (!ok)
        return JpegResult::EncodeFailed;
    return out && out->isEmpty() ? JpegResult::EncodeFailed : JpegResult::Written;
}

} // namespace

JpegResult EncodeJpegBgr(const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                         const JpegOptions& options, QByteArray& out)
{
    out.clear();
    return EncodeInto(pixels, width, height, bytesPerPixel, options, nullptr, &out);
}

JpegResult WriteJpegBgr(const QString& path, const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                        const JpegOptions& options)
{
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return JpegResult::BadPicture;
    // Written as "<path>.part" (made exclusively, never through a link) and renamed over `path` once complete.
    const QByteArray finalPath = QFile::encodeName(path);
    const QByteArray partPath = finalPath + ".part";
    ::unlink(partPath.constData());
    const int fd = ::open(partPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return JpegResult::WriteFailed;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(partPath.constData());
        return JpegResult::WriteFailed;
    }
    JpegResult result = EncodeInto(pixels, width, height, bytesPerPixel, options, file, nullptr);
    const bool written = !std::ferror(file);
    if (std::fclose(file) != 0 || !written) {
        if (result == JpegResult::Written)
            result = JpegResult::WriteFailed;
    }
    if (result == JpegResult::Written && ::rename(partPath.constData(), finalPath.constData()) != 0)
        result = JpegResult::WriteFailed;
    if (result != JpegResult::Written)
        ::unlink(partPath.constData());
    return result;
}

} // namespace vx::imaging
