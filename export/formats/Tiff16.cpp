#include "export/formats/Tiff16.h"

#include "platform/SharedFolders.h"

#include <QFile>

#include <tiffio.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The ".part" file under libtiff: descriptor I/O through a buffer of its own, so that the strips, a few kilobytes
// each, reach the file in large writes. The buffer holds bytes from `bufferAt` on; `position` is where libtiff stands
// and `end` the file's logical size. A seek to where the writing stands costs nothing; any other seek or a read first
// writes the buffer out. Every write is checked in full.
struct PartFile {
    static constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
    int fd = -1;
    bool failed = false;
    std::vector<char> buffer;
    std::size_t used = 0;
    toff_t bufferAt = 0;
    toff_t position = 0;
    toff_t end = 0;

    bool WriteOut(const char* p, std::size_t left)
    {
        if (g_pfnTiff16WriteErrorForTest && left > 0) {
            if (const int err = g_pfnTiff16WriteErrorForTest(left)) {
                errno = err;
                failed = true;
                return false;
            }
        }
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = true;
                return false;
            }
            p += n;
            left -= std::size_t(n);
        }
        return true;
    }
    // The buffer written at its place; the descriptor then stands at `position`.
    bool Flush()
    {
        if (used == 0)
            return true;
        if (::lseek(fd, off_t(bufferAt), SEEK_SET) < 0 || !WriteOut(buffer.data(), used)) {
            failed = true;
            return false;
        }
        used = 0;
        return true;
    }
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<PartFile*>(h);
    if (!file->Flush() || ::lseek(file->fd, off_t(file->position), SEEK_SET) < 0)
        return static_cast<tmsize_t>(-1);
    const ssize_t n = ::read(file->fd, buffer, static_cast<size_t>(size));
    if (n < 0)
        return static_cast<tmsize_t>(-1);
    file->position += toff_t(n);
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<PartFile*>(h);
    if (file->failed || size < 0)
        return static_cast<tmsize_t>(-1);
    const std::size_t n = static_cast<std::size_t>(size);
    // The buffer continues only where it ends; otherwise it is written out and starts again here.
    if (file->used > 0 && (file->bufferAt + file->used != file->position || file->used + n > file->buffer.size()))
        if (!file->Flush())
            return static_cast<tmsize_t>(-1);
    if (file->used == 0)
        file->bufferAt = file->position;
    if (n > file->buffer.size()) {
        if (::lseek(file->fd, off_t(file->position), SEEK_SET) < 0 || !file->WriteOut(static_cast<const char*>(buffer), n)) {
            file->failed = true;
            return static_cast<tmsize_t>(-1);
        }
    } else {
        std::memcpy(file->buffer.data() + file->used, buffer, n);
        file->used += n;
    }
    file->position += toff_t(n);
    file->end = std::max(file->end, file->position);
    return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* file = static_cast<PartFile*>(h);
    toff_t at = 0;
    switch (whence) {
    case SEEK_SET: at = offset; break;
    case SEEK_CUR: at = file->position + offset; break;
    case SEEK_END: at = file->end + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    file->position = at;
    return at;
}

int CloseProc(thandle_t)
{
    return 0; // the descriptor is closed (and checked) by the writer
}

toff_t SizeProc(thandle_t h)
{
    return static_cast<PartFile*>(h)->end;
}

int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t)
{
}

// The writer under both entry points: each row's unsigned samples come from `fill` into one row buffer (libtiff swaps
// the bytes of a big-endian file in the buffer it is given, so it never gets the caller's samples), so no copy of the
// whole image is needed. kTiff16OutOfMemory when the row buffer cannot be had, before the file is touched.
int WriteRows(const QString& path, int width, int height, double pixelSizeX, double pixelSizeY, bool lzw,
              const std::function<void(int y, std::uint16_t* row)>& fill)
{
    if (width <= 0 || height <= 0 || path.isEmpty())
        return kTiff16CannotCreate;
    PartFile file;
    try {
        file.buffer.resize(PartFile::kBufferBytes);
    } catch (const std::bad_alloc&) {
        return kTiff16OutOfMemory;
    }

    const QString part = path + QStringLiteral(".part");
    const QByteArray partPath = QFile::encodeName(part);
    // A ".part" left by a crashed save is ours to replace; a link there is removed, never followed. The folder is
    // reached without following a link, and a picture kept in the image root gets the root's access.
    vx::RemoveFile(part);
    file.fd = vx::OpenFileIn(part, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (file.fd < 0)
        return kTiff16CannotCreate;
    auto fail = [&](TIFF* tif) {
        if (tif)
            TIFFCleanup(tif);
        ::close(file.fd);
        vx::RemoveFile(part);
        return kTiff16WriteFailed;
    };

    // "b": big-endian, the file begins with "MM".
    TIFF* tif = TIFFClientOpen(partPath.constData(), "wb", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                               MapProc, UnmapProc);
    if (!tif) {
        ::close(file.fd);
        vx::RemoveFile(part);
        return file.failed ? kTiff16WriteFailed : kTiff16CannotCreate; // the header is written here
    }

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    if (pixelSizeX > 0.0 && pixelSizeY > 0.0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(25.4 / pixelSizeX));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(25.4 / pixelSizeY));
    }
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(-1)));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    // Whole strips: the rows filled in, and for an uncompressed file put into the file's byte order here and written
    // as they are; an LZW strip goes to the encoder, which puts it into the file's byte order itself. The bytes are
    // those of a row-by-row write.
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, static_cast<std::uint32_t>(height));
    std::vector<std::uint16_t> strip;
    try {
        strip.resize(std::size_t(rowsPerStrip) * std::size_t(width));
    } catch (const std::bad_alloc&) {
        return fail(tif);
    }
    const bool swap = TIFFIsByteSwapped(tif) != 0;
    for (std::uint32_t first = 0, number = 0; first < std::uint32_t(height); first += rowsPerStrip, ++number) {
        const std::uint32_t rows = std::min<std::uint32_t>(rowsPerStrip, std::uint32_t(height) - first);
        for (std::uint32_t r = 0; r < rows; ++r)
            fill(int(first + r), strip.data() + std::size_t(r) * std::size_t(width));
        const tmsize_t bytes = tmsize_t(std::size_t(rows) * std::size_t(width) * sizeof(std::uint16_t));
        tmsize_t written = 0;
        if (lzw) {
            written = TIFFWriteEncodedStrip(tif, number, strip.data(), bytes);
        } else {
            if (swap)
                TIFFSwabArrayOfShort(strip.data(), tmsize_t(std::size_t(rows) * std::size_t(width)));
            written = TIFFWriteRawStrip(tif, number, strip.data(), bytes);
        }
        if (written != bytes || file.failed)
            return fail(tif);
    }
    // The last strip and the directory are written here; a failure there is a failed save as well.
    if (!TIFFFlush(tif) || file.failed)
        return fail(tif);
    TIFFClose(tif);
    if (!file.Flush() || file.failed) {
        ::close(file.fd);
        vx::RemoveFile(part);
        return kTiff16WriteFailed;
    }
    if (::close(file.fd) != 0 || !vx::RenameEntry(part, path, true)) {
        vx::RemoveFile(part);
        return kTiff16WriteFailed;
    }
    return kTiff16Written;
}

} // namespace

int WriteTIFF16(const QString& path, const std::uint16_t* samples, int width, int height, double pixelSizeX,
                double pixelSizeY, bool lzw)
{
    if (!samples)
        return kTiff16CannotCreate;
    const int result = WriteRows(path, width, height, pixelSizeX, pixelSizeY, lzw, [&](int y, std::uint16_t* row) {
        const std::uint16_t* src = samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        std::copy(src, src + width, row);
    });
    return result == kTiff16OutOfMemory ? kTiff16CannotCreate : result;
}

int SaveTIFF16(const QString& path, const std::int16_t* samples, int width, int height, double pixelSizeX,
               double pixelSizeY, bool lzw)
{
    if (!samples)
        return kTiff16CannotCreate;
    // -32768 .. 32767 becomes 0 .. 65535, order kept.
    return WriteRows(path, width, height, pixelSizeX, pixelSizeY, lzw, [&](int y, std::uint16_t* row) {
        const std::int16_t* src = samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(src[x]) + 0x8000u);
    });
}
