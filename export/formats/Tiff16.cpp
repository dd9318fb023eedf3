#include "export/formats/Tiff16.h"

#include <QFile>

#include <tiffio.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The ".part" file under libtiff: plain descriptor I/O, with every write checked in full.
struct PartFile {
    int fd = -1;
    bool failed = false;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<PartFile*>(h);
    const ssize_t n = ::read(file->fd, buffer, static_cast<size_t>(size));
    return n < 0 ? static_cast<tmsize_t>(-1) : static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size)
{
    auto* file = static_cast<PartFile*>(h);
    if (g_pfnTiff16WriteErrorForTest) {
        if (const int err = g_pfnTiff16WriteErrorForTest(static_cast<std::size_t>(size))) {
            errno = err;
            file->failed = true;
            return static_cast<tmsize_t>(-1);
        }
    }
    const char* p = static_cast<const char*>(buffer);
    tmsize_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(file->fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            file->failed = true;
            return static_cast<tmsize_t>(-1);
        }
        p += n;
        left -= n;
    }
    return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* file = static_cast<PartFile*>(h);
    const off_t at = ::lseek(file->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t)
{
    return 0; // the descriptor is closed (and checked) by the writer
}

toff_t SizeProc(thandle_t h)
{
    struct stat st {};
    return ::fstat(static_cast<PartFile*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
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
    std::vector<std::uint16_t> row;
    try {
        row.resize(static_cast<std::size_t>(width));
    } catch (const std::bad_alloc&) {
        return kTiff16OutOfMemory;
    }

    const QByteArray finalPath = QFile::encodeName(path);
    const QByteArray partPath = finalPath + ".part";
    // A ".part" left by a crashed save is ours to replace; a link there is removed, never followed.
    ::unlink(partPath.constData());
    PartFile file;
    file.fd = ::open(partPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file.fd < 0)
        return kTiff16CannotCreate;
    auto fail = [&](TIFF* tif) {
        if (tif)
            TIFFCleanup(tif);
        ::close(file.fd);
        ::unlink(partPath.constData());
        return kTiff16WriteFailed;
    };

    // "b": big-endian, the file begins with "MM".
    TIFF* tif = TIFFClientOpen(partPath.constData(), "wb", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                               MapProc, UnmapProc);
    if (!tif) {
        ::close(file.fd);
        ::unlink(partPath.constData());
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

    for (int y = 0; y < height; ++y) {
        fill(y, row.data());
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0 || file.failed)
            return fail(tif);
    }
    // The last strip and the directory are written here; a failure there is a failed save as well.
    if (!TIFFFlush(tif) || file.failed)
        return fail(tif);
    TIFFClose(tif);
    if (file.failed) {
        ::close(file.fd);
        ::unlink(partPath.constData());
        return kTiff16WriteFailed;
    }
    if (::close(file.fd) != 0 || ::rename(partPath.constData(), finalPath.constData()) != 0) {
        ::unlink(partPath.constData());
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
