// Speed of the 16-bit TIFF export: SaveTIFF16 (signed samples shifted into the unsigned range, written to a ".part"
// and renamed into place) against a plain libtiff loop that writes the same unsigned samples with the same tags
// straight into its file, both uncompressed and big-endian, timed in turn on every run. Each written file is read
// back and checked; a file that does not hold the image ends the benchmark with exit code 1.
//
// Usage: tiff_write [width height [width2 height2 [runs]]]
// Defaults: a 2048 x 1536 image and a 4096 x 4096 image, 7 timed runs after one warm-up; each figure is the median.

#include "bench/BenchImages.h"
#include "bench/BenchTiming.h"
#include "export/formats/Tiff16.h"

#include <QFile>
#include <QTemporaryDir>

#include <tiffio.h>

#include <cstdio>
#include <cstdint>
#include <vector>

namespace {

using vx::bench::Argument;

// The plain loop: the tags SaveTIFF16 writes, one scanline at a time through a row copy (libtiff swaps the bytes
// of a big-endian file in the caller's buffer).
bool PlainLibtiff(const QByteArray& path, const std::vector<std::uint16_t>& samples, int width, int height)
{
    TIFF* tif = TIFFOpen(path.constData(), "wb");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(-1)));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const std::uint16_t* src = samples.data() + static_cast<std::size_t>(y) * width;
        std::copy(src, src + width, row.begin());
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The file's samples equal `expected`.
bool ReadsBack(const QByteArray& path, const std::vector<std::uint16_t>& expected, int width, int height)
{
    TIFF* tif = TIFFOpen(path.constData(), "r");
    if (!tif)
        return false;
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
    bool same = true;
    for (int y = 0; y < height && same; ++y) {
        same = TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1
               && std::equal(row.begin(), row.end(), expected.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    TIFFClose(tif);
    return same;
}

int Measure(const QString& folder, int width, int height, int runs)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::int16_t> image(count);
    std::vector<std::uint16_t> shifted(count);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            image[i] = static_cast<std::int16_t>((x * 37 + y * 11) % 4000 - 1000);
            shifted[i] = static_cast<std::uint16_t>(image[i] + 32768);
        }
    const QString ours = folder + QStringLiteral("/ours.tif");
    const QByteArray plain = QFile::encodeName(folder + QStringLiteral("/plain.tif"));
    bool ok = true;
    const auto [oursMs, plainMs] = vx::bench::MedianPairMs(
        runs, [&] { ok = SaveTIFF16(ours, image.data(), width, height, 0.254, 0.254, false) == kTiff16Written && ok; },
        [&] { ok = PlainLibtiff(plain, shifted, width, height) && ok; });
    if (!ok || !ReadsBack(QFile::encodeName(ours), shifted, width, height) || !ReadsBack(plain, shifted, width, height)) {
        std::fprintf(stderr, "tiff_write: a %d x %d file was not written as it should be\n", width, height);
        return 1;
    }
    const double mb = static_cast<double>(count) * 2.0 / (1024.0 * 1024.0);
    std::printf("SaveTIFF16 %dx%d: %.2f ms\n", width, height, oursMs);
    std::printf("SaveTIFF16 %dx%d throughput: %.1f MB/s\n", width, height, mb / (oursMs / 1000.0));
    std::printf("plain libtiff %dx%d: %.2f ms\n", width, height, plainMs);
    std::printf("ratio SaveTIFF16/plain libtiff %dx%d: %.3f\n", width, height, oursMs / plainMs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int w1 = Argument(argc, argv, 1, 2048), h1 = Argument(argc, argv, 2, 1536);
    const int w2 = Argument(argc, argv, 3, 4096), h2 = Argument(argc, argv, 4, 4096);
    const int runs = Argument(argc, argv, 5, 7);
    QTemporaryDir folder;
    if (!folder.isValid() || w1 < 1 || h1 < 1 || w2 < 1 || h2 < 1 || runs < 1) {
        std::fprintf(stderr, "usage: tiff_write [width height [width2 height2 [runs]]]\n");
        return 2;
    }
    TIFFSetWarningHandler(nullptr);
    if (Measure(folder.path(), w1, h1, runs) != 0 || Measure(folder.path(), w2, h2, runs) != 0)
        return 1;
    return 0;
}
