// The 16-bit TIFF export: whole-file goldens, the file as tiffinfo and tiffdump see it, samples read back through
// libtiff, and saves that fail leaving the earlier file and no ".part".
#include "export/formats/Tiff16.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using vx::test::ReadBytes;

QString OutputPath(const QString& name)
{
    QDir().mkpath(vx::test::SandboxRoot() + QStringLiteral("/tiff"));
    return vx::test::SandboxRoot() + QStringLiteral("/tiff/") + name;
}

// A 5 x 3 image with both ends of the range, zero and a sample that shows the byte order (0x1234 after the shift).
const std::vector<std::int16_t>& SmallImage()
{
    static const std::vector<std::int16_t> samples = {
        -32768, 0, 32767, static_cast<std::int16_t>(0x1234 - 0x8000), 1,
        -1, 100, -100, 2000, -2000,
        7, 6, 5, 4, 3,
    };
    return samples;
}

// The samples of a written file read back through libtiff, or an empty list with a test failure.
std::vector<std::uint16_t> ReadBack(const QString& path, std::uint32_t* width = nullptr, std::uint32_t* height = nullptr)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) {
        ADD_FAILURE() << "libtiff cannot open " << path.toStdString();
        return {};
    }
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(bits, 16);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        EXPECT_EQ(TIFFReadScanline(tif, out.data() + static_cast<std::size_t>(y) * w, y, 0), 1);
    TIFFClose(tif);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return out;
}

bool NoPartLeft(const QString& path)
{
    return !QFileInfo::exists(path + QStringLiteral(".part"));
}

// The whole file against its golden copy (written anew with VEXA_UPDATE_GOLDEN=1), with and without the resolution
// tags, and as libtiff reads it back: the signed range shifted into the unsigned one, order kept, "MM" first and
// 0x1234 stored as the bytes 0x12, 0x34.
TEST(Tiff16, SmallImageMatchesItsGoldenAndReadsBackShifted)
{
    struct Case {
        const char* name;
        double pixelX, pixelY;
    };
    for (const Case& c : {Case{"5x3-resolution.tif", 0.254, 0.508}, Case{"5x3-plain.tif", 0.0, 0.254}}) {
        SCOPED_TRACE(c.name);
        const QString out = OutputPath(QString::fromLatin1(c.name));
        ASSERT_EQ(SaveTIFF16(out, SmallImage().data(), 5, 3, c.pixelX, c.pixelY, false), kTiff16Written);
        EXPECT_TRUE(NoPartLeft(out));

        const QByteArray written = ReadBytes(out);
        EXPECT_TRUE(written.startsWith(QByteArray("MM\x00\x2A", 4)));
        EXPECT_TRUE(written.contains(QByteArray("\x12\x34", 2)));

        std::uint32_t w = 0, h = 0;
        const std::vector<std::uint16_t> back = ReadBack(out, &w, &h);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 3u);
        ASSERT_EQ(back.size(), SmallImage().size());
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(back[i], static_cast<std::uint16_t>(SmallImage()[i] + 32768)) << "sample " << i;
        EXPECT_EQ(back[0], 0);
        EXPECT_EQ(back[1], 32768);
        EXPECT_EQ(back[2], 65535);

        const QString golden = vx::test::SourceDir() + QStringLiteral("/tests/export/golden/") + QString::fromLatin1(c.name);
        if (qEnvironmentVariableIsSet("VEXA_UPDATE_GOLDEN")) {
            QFile::remove(golden);
            ASSERT_TRUE(QFile::copy(out, golden));
        }
        EXPECT_EQ(written, ReadBytes(golden)) << "differs from " << golden.toStdString();
    }
}

// tiffinfo and tiffdump: the layout other programs see, the resolution tags only when both pixel sizes are above
// 0 (0.254 mm is 100 pixels per inch), and LZW only when asked.
TEST(Tiff16, OutsideProgramsSeeTheLayout)
{
    const QString tiffinfo = vx::test::Tool("tiffinfo"), tiffdump = vx::test::Tool("tiffdump");
    if (tiffinfo.isEmpty() || tiffdump.isEmpty())
        GTEST_SKIP() << "tiffinfo/tiffdump (libtiff-tools) are not installed: the written files are not checked";

    struct Case {
        const char* name;
        double pixelX, pixelY;
        bool lzw;
        bool resolution;
    };
    const Case cases[] = {
        {"plain.tif", 0.254, 0.254, false, true},
        {"lzw.tif", 0.254, 0.254, true, true},
        {"no-x.tif", 0.0, 0.254, false, false},
        {"negative-y.tif", 0.254, -1.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = OutputPath(QString::fromLatin1(c.name));
        ASSERT_EQ(SaveTIFF16(out, SmallImage().data(), 5, 3, c.pixelX, c.pixelY, c.lzw), kTiff16Written);

        QByteArray info;
        ASSERT_EQ(vx::test::RunTool(tiffinfo, {out}, &info), 0) << info.toStdString();
        EXPECT_TRUE(info.contains("Image Width: 5 Image Length: 3")) << info.toStdString();
        EXPECT_TRUE(info.contains("Bits/Sample: 16")) << info.toStdString();
        EXPECT_TRUE(info.contains("Photometric Interpretation: min-is-black")) << info.toStdString();
        EXPECT_TRUE(info.contains("Planar Configuration: single image plane")) << info.toStdString();
        EXPECT_TRUE(info.contains(c.lzw ? "Compression Scheme: LZW" : "Compression Scheme: None")) << info.toStdString();
        EXPECT_EQ(info.contains("Resolution: 100, 100 pixels/inch"), c.resolution) << info.toStdString();
        EXPECT_EQ(info.contains("Resolution"), c.resolution) << info.toStdString();

        // The directory's tags in ascending order, after the "MM" header.
        QByteArray dump;
        ASSERT_EQ(vx::test::RunTool(tiffdump, {out}, &dump), 0) << dump.toStdString();
        EXPECT_TRUE(dump.contains("Magic: 0x4d4d <big-endian>")) << dump.toStdString();
        QList<QByteArray> tags;
        for (const QByteArray& line : dump.split('\n')) {
            const QByteArray t = line.trimmed();
            const int paren = t.indexOf(" (");
            if (paren > 0 && t.indexOf(')') > paren && (t.contains("SHORT") || t.contains("LONG") || t.contains("RATIONAL")))
                tags << t.left(paren);
        }
        QList<QByteArray> expected = {"ImageWidth", "ImageLength", "BitsPerSample", "Compression", "Photometric",
                                      "FillOrder", "StripOffsets", "Orientation", "SamplesPerPixel", "RowsPerStrip",
                                      "StripByteCounts"};
        if (c.resolution)
            expected << "XResolution" << "YResolution";
        expected << "PlanarConfig";
        if (c.resolution)
            expected << "ResolutionUnit";
        EXPECT_EQ(tags, expected) << dump.toStdString();
    }
}

// The same file, byte for byte, as libtiff's own row-by-row write with the same tags, over several strips and a short
// last one, uncompressed and LZW.
TEST(Tiff16, FileIsByteEqualToLibtiffsRowByRowWrite)
{
    const int width = 301, height = 97;
    std::vector<std::int16_t> image(std::size_t(width) * height);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::int16_t((i * 37 + (i / width) * 11) % 4000 - 1000);
    for (bool lzw : {false, true}) {
        SCOPED_TRACE(lzw);
        const QString ours = OutputPath(QStringLiteral("ours.tif"));
        const QByteArray plain = QFile::encodeName(OutputPath(QStringLiteral("plain.tif")));
        ASSERT_EQ(SaveTIFF16(ours, image.data(), width, height, 0.254, 0.254, lzw), kTiff16Written);
        TIFF* tif = TIFFOpen(plain.constData(), "wb");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(25.4 / 0.254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(25.4 / 0.254));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, std::uint32_t(-1)));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        std::uint32_t rowsPerStrip = 0;
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        ASSERT_LT(rowsPerStrip, std::uint32_t(height));
        std::vector<std::uint16_t> row(width);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[x] = std::uint16_t(image[std::size_t(y) * width + x] + 32768);
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 1);
        }
        TIFFClose(tif);
        EXPECT_TRUE(ReadBytes(ours) == ReadBytes(QFile::decodeName(plain)));
    }
}

// Saves that fail leave the earlier file of that name as it was and no ".part": a full disk at any write (the
// samples or the directory), and a folder that is not there; a complete save replaces the earlier file.
TEST(Tiff16, FailedSaveKeepsTheEarlierFileAndLeavesNoPart)
{
    const QString out = OutputPath(QStringLiteral("kept.tif"));
    std::vector<std::int16_t> big(300 * 200, 5);
    ASSERT_EQ(SaveTIFF16(out, big.data(), 300, 200, 0.1, 0.1, false), kTiff16Written);
    const QByteArray earlier = ReadBytes(out);

    static int s_writes = 0;
    static int s_failAt = 0;
    int writesOfAGoodSave = 0;
    g_pfnTiff16WriteErrorForTest = [](std::size_t) { return ++s_writes == s_failAt ? ENOSPC : 0; };
    s_writes = 0;
    s_failAt = -1;
    ASSERT_EQ(SaveTIFF16(OutputPath(QStringLiteral("count.tif")), SmallImage().data(), 5, 3, 0.1, 0.1, false),
              kTiff16Written);
    writesOfAGoodSave = s_writes;
    ASSERT_GE(writesOfAGoodSave, 2);
    for (int failAt = 1; failAt <= writesOfAGoodSave; ++failAt) {
        SCOPED_TRACE(failAt);
        s_writes = 0;
        s_failAt = failAt;
        EXPECT_EQ(SaveTIFF16(out, SmallImage().data(), 5, 3, 0.1, 0.1, false), kTiff16WriteFailed);
        EXPECT_EQ(ReadBytes(out), earlier);
        EXPECT_TRUE(NoPartLeft(out));
    }
    g_pfnTiff16WriteErrorForTest = nullptr;

    const QString nowhere = vx::test::SandboxRoot() + QStringLiteral("/no-such-folder/x.tif");
    EXPECT_EQ(SaveTIFF16(nowhere, SmallImage().data(), 5, 3, 0.1, 0.1, false), kTiff16CannotCreate);
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_TRUE(NoPartLeft(nowhere));
    EXPECT_EQ(SaveTIFF16(out, nullptr, 5, 3, 0.1, 0.1, false), kTiff16CannotCreate);
    EXPECT_EQ(SaveTIFF16(out, SmallImage().data(), 0, 3, 0.1, 0.1, false), kTiff16CannotCreate);
    EXPECT_EQ(ReadBytes(out), earlier);

    // A complete save replaces it; a stale ".part" of a crashed save is no obstacle.
    QFile stale(out + QStringLiteral(".part"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    ASSERT_EQ(SaveTIFF16(out, SmallImage().data(), 5, 3, 0.1, 0.1, false), kTiff16Written);
    EXPECT_EQ(ReadBack(out).size(), SmallImage().size());
    EXPECT_TRUE(NoPartLeft(out));
}

} // namespace
