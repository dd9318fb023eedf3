#include "platform/imaging/JpegWriter.h"
#include "platform/imaging/JpegErrors.h"

#include "platform/SharedFolders.h"
#include "platform/VectorState.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>

namespace vx::imaging {

namespace {

int PaddedSize(int size, bool pad)
{
    return pad ? (size + 3) / 4 * 4 : size;
}

// The file's bytes go out in large pieces straight to its descriptor: a view's picture takes a few writes instead of
// one per 4 KiB as through stdio. A failed write ends the encoding (the library's error jump) and is remembered.
constexpr std::size_t kFileChunk = std::size_t(256) << 10;

struct FileDestination {
    jpeg_destination_mgr base;
    int fd;
    JOCTET* chunk;
    bool failed;
};

bool WriteAll(int fd, const JOCTET* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= std::size_t(n);
    }
    return true;
}

void StartFile(j_compress_ptr info)
{
    auto* d = reinterpret_cast<FileDestination*>(info->dest);
    d->base.next_output_byte = d->chunk;
    d->base.free_in_buffer = kFileChunk;
}

boolean FlushChunk(j_compress_ptr info)
{
    auto* d = reinterpret_cast<FileDestination*>(info->dest);
    if (!WriteAll(d->fd, d->chunk, kFileChunk)) {
        d->failed = true;
        ERREXIT(info, JERR_FILE_WRITE);
    }
    StartFile(info);
    return TRUE;
}

void FinishFile(j_compress_ptr info)
{
    auto* d = reinterpret_cast<FileDestination*>(info->dest);
    if (!WriteAll(d->fd, d->chunk, kFileChunk - d->base.free_in_buffer)) {
        d->failed = true;
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

// The encoding itself, kept free of objects with destructors: a libjpeg error jumps out of it. The picture's rows go
// to the library as they are (blue, green, red and an unused byte at 4 bytes per pixel); where it is padded, a row
// goes through `padded` (paddedWidth pixels, black beyond the picture) and the padding rows are `padded` all black.
// The bytes go to `file` when it is given, else into a buffer of the library's (`buffer`, `size`).
bool Encode(const std::uint8_t* pixels, int width, int height, int bpp, int paddedWidth, int paddedHeight,
            std::uint8_t* padded, const JpegOptions& options, FileDestination* file, unsigned char** buffer,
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
    if (file) {
        file->base.init_destination = StartFile;
        file->base.empty_output_buffer = FlushChunk;
        file->base.term_destination = FinishFile;
        info.dest = &file->base;
    } else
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
        if (y < height && paddedWidth == width) {
            // The picture's own rows, a group at a time.
            JSAMPROW rows[16];
            const int count = std::min(16, height - y);
            for (int k = 0; k < count; ++k)
                rows[k] = const_cast<JSAMPROW>(pixels + std::size_t(y + k) * rowBytes);
            jpeg_write_scanlines(&info, rows, JDIMENSION(count));
            continue;
        }
        JSAMPROW row = nullptr;
        if (y >= height) {
            if (y == height)
                std::memset(padded, 0, std::size_t(paddedWidth) * std::size_t(bpp));
            row = padded;
        } else {
            std::memcpy(padded, pixels + std::size_t(y) * rowBytes, rowBytes);
            row = padded;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The checks of a picture and its padded row; then the encoding into `file` or `out`.
JpegResult EncodeInto(const std::uint8_t* pixels, int width, int height, int bytesPerPixel, const JpegOptions& options,
                      int fd, QByteArray* out)
{
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width > 65000
        || height > 65000)
        return JpegResult::BadPicture;
    const int paddedWidth = PaddedSize(width, options.padToMultipleOf4);
    const int paddedHeight = PaddedSize(height, options.padToMultipleOf4);
    // One padded row, black beyond the picture (also the padding rows).
    std::vector<std::uint8_t> padded;
    std::unique_ptr<JOCTET[]> chunk;
    try {
        padded.assign(std::size_t(paddedWidth) * std::size_t(bytesPerPixel), 0);
    } catch (const std::bad_alloc&) {
        return JpegResult::OutOfMemory;
    }
    if (fd >= 0) {
        chunk.reset(new (std::nothrow) JOCTET[kFileChunk]);   // written before it is read: not cleared
        if (!chunk)
            return JpegResult::OutOfMemory;
    }
    FileDestination file{};
    file.fd = fd;
    file.chunk = chunk.get();
    // Called from the window thread after its drawing: the library's SSE stages must not run with the vector
    // registers' upper halves left in use.
    vx::ClearUpperVectorState();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(pixels, width, height, bytesPerPixel, paddedWidth, paddedHeight, padded.data(), options,
                           fd >= 0 ? &file : nullptr, &buffer, &size);
    if (ok && out && buffer)
        *out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    if (file.failed)
        return JpegResult::WriteFailed;
    if (!ok)
        return JpegResult::EncodeFailed;
    return out && out->isEmpty() ? JpegResult::EncodeFailed : JpegResult::Written;
}

} // namespace

JpegResult EncodeJpegBgr(const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                         const JpegOptions& options, QByteArray& out)
{
    out.clear();
    return EncodeInto(pixels, width, height, bytesPerPixel, options, -1, &out);
}

JpegResult WriteJpegBgr(const QString& path, const std::uint8_t* pixels, int width, int height, int bytesPerPixel,
                        const JpegOptions& options)
{
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return JpegResult::BadPicture;
    // The picture's folder is reached without following a link below a shared root; the file is made and named in it.
    QString folderPath, name;
    if (!SplitLastName(path, folderPath, name))
        return JpegResult::WriteFailed;
    const WorkFolder folder(folderPath);
    if (!folder.IsOpen())
        return JpegResult::WriteFailed;
    const QByteArray finalName = QFile::encodeName(name);
    // A name taken beforehand (an empty file of its own, as Save as JPEG takes its ^NNN name) is written in place:
    // there is nothing earlier to keep, and a rename over it would only drop a second file and make the file system
    // flush the new bytes at once. A failed write leaves it empty again.
    const int taken = ::openat(folder.Fd(), finalName.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (taken >= 0) {
        struct stat st {};
        if (::fstat(taken, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1) {
            JpegResult result = EncodeInto(pixels, width, height, bytesPerPixel, options, taken, nullptr);
            if (result != JpegResult::Written && ::ftruncate(taken, 0) != 0)
                result = JpegResult::WriteFailed;
            if (::close(taken) != 0 && result == JpegResult::Written)
                result = JpegResult::WriteFailed;
            return result;
        }
        ::close(taken);
    }
    // Otherwise written as "<path>.part" (made exclusively, never through a link) and renamed over `path` once
    // complete, so that an earlier picture stays whole until the new one is.
    const QByteArray partName = finalName + ".part";
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::openat(folder.Fd(), partName.constData(), kCreate, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left by a write that never finished: it goes, and the file is made afresh.
        ::unlinkat(folder.Fd(), partName.constData(), 0);
        fd = ::openat(folder.Fd(), partName.constData(), kCreate, 0644);
    }
    if (fd < 0)
        return JpegResult::WriteFailed;
    ShareMadeEntry(fd, path);
    JpegResult result = EncodeInto(pixels, width, height, bytesPerPixel, options, fd, nullptr);
    if (::close(fd) != 0 && result == JpegResult::Written)
        result = JpegResult::WriteFailed;
    if (result == JpegResult::Written
        && ::renameat(folder.Fd(), partName.constData(), folder.Fd(), finalName.constData()) != 0)
        result = JpegResult::WriteFailed;
    if (result != JpegResult::Written)
        ::unlinkat(folder.Fd(), partName.constData(), 0);
    return result;
}

} // namespace vx::imaging
