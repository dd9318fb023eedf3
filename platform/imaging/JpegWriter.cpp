#include "platform/imaging/JpegWriter.h"

#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <jpeglib.h>

namespace vx::imaging {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the encoder.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

int PaddedSize(int size, bool pad)
{
    return pad ? (size + 3) / 4 * 4 : size;
}

// The picture as RGB rows of the padded size, black where it is padded.
bool MakeRgbRows(const std::uint8_t* pixels, int width, int height, int bpp, int paddedWidth, int paddedHeight,
                 std::vector<std::uint8_t>& rgb)
{
    try {
        rgb.assign(std::size_t(paddedWidth) * std::size_t(paddedHeight) * 3, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels + std::size_t(y) * std::size_t(width) * std::size_t(bpp);
        std::uint8_t* dst = rgb.data() + std::size_t(y) * std::size_t(paddedWidth) * 3;
        for (int x = 0; x < width; ++x, src += bpp, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return true;
}

// The encoding itself, kept free of objects with destructors: a libjpeg error jumps out of it.
bool Encode(const std::uint8_t* rgb, int width, int height, const JpegOptions& options, unsigned char** buffer,
            unsigned long* size)
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.output_message = OnJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    jpeg_set_quality(&info, options.quality, TRUE);
    const int sampling = options.subsample2x2 ? 2 : 1;
    info.comp_info[0].h_samp_factor = sampling;
    info.comp_info[0].v_samp_factor = sampling;
    info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
    info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(info.next_scanline) * std::size_t(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

JpegResult EncodeJpegBgr(const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                         const JpegOptions& options, QByteArray& out)
{
    out.clear();
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width > 65000
        || height > 65000)
        return JpegResult::BadPicture;
    const int paddedWidth = PaddedSize(width, options.padToMultipleOf4);
    const int paddedHeight = PaddedSize(height, options.padToMultipleOf4);
    std::vector<std::uint8_t> rgb;
    if (!MakeRgbRows(pixels, width, height, bytesPerPixel, paddedWidth, paddedHeight, rgb))
        return JpegResult::OutOfMemory;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(rgb.data(), paddedWidth, paddedHeight, options, &buffer, &size);
    if (ok && buffer)
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return ok && !out.isEmpty() ? JpegResult::Written : JpegResult::EncodeFailed;
}

JpegResult WriteJpegBgr(const QString& path, const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                        const JpegOptions& options)
{
    QByteArray bytes;
    const JpegResult encoded = EncodeJpegBgr(pixels, width, height, bytesPerPixel, options, bytes);
    if (encoded != JpegResult::Written)
        return encoded;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return JpegResult::WriteFailed;
    return JpegResult::Written;
}

} // namespace vx::imaging
