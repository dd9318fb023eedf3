#include "platform/imaging/JpegWriter.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

using namespace vx::imaging;

namespace {

struct Decoded {
    int width = 0, height = 0, components = 0;
    int lumaH = 0, lumaV = 0;
    std::vector<unsigned char> rgb;
};

// Decodes with libjpeg itself (its default error handler ends the test program on a broken stream).
Decoded Decode(const QByteArray& bytes)
{
    Decoded d;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    d.lumaH = info.comp_info[0].h_samp_factor;
    d.lumaV = info.comp_info[0].v_samp_factor;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    d.width = int(info.output_width);
    d.height = int(info.output_height);
    d.components = info.output_components;
    d.rgb.resize(std::size_t(d.width) * d.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.rgb.data() + std::size_t(info.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return d;
}

// A picture of 301 x 200 pixels: a blue left half and a red right half, B, G, R, X bytes.
std::vector<std::uint8_t> TwoColourPicture(int width, int height, int bpp)
{
    std::vector<std::uint8_t> p(std::size_t(width) * height * bpp, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p.data() + (std::size_t(y) * width + x) * bpp;
            px[x < width / 2 ? 0 : 2] = 255;
        }
    return p;
}

// Grey noise (blue = green = red), `width` x `height` at 3 bytes per pixel: it compresses poorly, so that its file
// spans several of the writer's pieces, and a row out of place shows at once.
std::vector<std::uint8_t> GreyNoise(int width, int height)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> p(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < p.size(); i += 3)
        p[i] = p[i + 1] = p[i + 2] = std::uint8_t(random());
    return p;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(JpegWriter, LargeFileHoldsTheEncodedPictureAndReplacesAStalePart)
{
    // 1024 x 770: the rows go to the library in groups, the last group short, then two black padding rows.
    const int width = 1024, height = 770;
    const std::vector<std::uint8_t> picture = GreyNoise(width, height);
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/noise.jpg");
    {
        QFile stale(path + QStringLiteral(".part"));   // left by a write that never finished
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    ASSERT_EQ(WriteJpegBgr(path, picture.data(), width, height, 3), JpegResult::Written);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
    const QByteArray file = ReadAll(path);
    QByteArray encoded;
    ASSERT_EQ(EncodeJpegBgr(picture.data(), width, height, 3, {}, encoded), JpegResult::Written);
    ASSERT_GT(file.size(), 256 << 10);   // more than one piece
    EXPECT_EQ(file, encoded);

    const Decoded d = Decode(file);
    ASSERT_EQ(d.width, 1024);
    ASSERT_EQ(d.height, 772);
    double error = 0.0;
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int e = std::abs(int(d.rgb[(std::size_t(y) * width + x) * 3 + 1]) -
                                   int(picture[(std::size_t(y) * width + x) * 3 + 1]));
            error += e;
            worst = std::max(worst, e);
        }
    EXPECT_LT(error / (double(width) * height), 1.5);   // quality 100 on grey: the rounding of the transform only
    EXPECT_LE(worst, 8);
    for (int x = 0; x < width; x += 97)   // the padding rows are black
        EXPECT_LT(d.rgb[(std::size_t(771) * width + x) * 3 + 1], 8) << x;
}

TEST(JpegWriter, AWriteThatFailsHalfwayKeepsTheEarlierFileAndLeavesNoPart)
{
    const std::vector<std::uint8_t> picture = GreyNoise(1024, 768);
    QByteArray encoded;
    ASSERT_EQ(EncodeJpegBgr(picture.data(), 1024, 768, 3, {}, encoded), JpegResult::Written);
    // An earlier picture goes through a temporary file; an empty file (a name taken for the picture) is written in
    // place and left empty again.
    for (const QByteArray& earlier : {QByteArray("earlier"), QByteArray()}) {
        SCOPED_TRACE(earlier.isEmpty() ? "taken name" : "earlier picture");
        const QString path = vx::test::SandboxRoot() + QStringLiteral("/full.jpg");
        auto writeEarlier = [&] {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(earlier);
        };
        writeEarlier();
        // Files may grow to 100 KB only: the writer's second write is refused, as on a full disk.
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 100 << 10;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const JpegResult result = WriteJpegBgr(path, picture.data(), 1024, 768, 3);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(result, JpegResult::WriteFailed);
        EXPECT_EQ(ReadAll(path), earlier);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));

        // Without the limit the same write gives the whole picture.
        writeEarlier();
        ASSERT_EQ(WriteJpegBgr(path, picture.data(), 1024, 768, 3), JpegResult::Written);
        EXPECT_EQ(ReadAll(path), encoded);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
    }
}

TEST(JpegWriter, PaddedPictureDecodesWithItsColoursAndBlackPadding)
{
    for (int bpp : {3, 4}) {
        SCOPED_TRACE(bpp);
        const std::vector<std::uint8_t> picture = TwoColourPicture(301, 200, bpp);
        const QString path = vx::test::SandboxRoot() + QStringLiteral("/picture.jpg");
        ASSERT_EQ(WriteJpegBgr(path, picture.data(), 301, 200, bpp), JpegResult::Written);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const Decoded d = Decode(f.readAll());
        EXPECT_EQ(d.width, 304);
        EXPECT_EQ(d.height, 200);
        EXPECT_EQ(d.components, 3);
        EXPECT_EQ(d.lumaH, 2);   // one chroma sample per 2 x 2 pixels
        EXPECT_EQ(d.lumaV, 2);
        auto at = [&](int x, int y) { return d.rgb.data() + (std::size_t(y) * d.width + x) * 3; };
        EXPECT_LT(at(20, 100)[0], 40);   // blue on the left
        EXPECT_GT(at(20, 100)[2], 215);
        EXPECT_GT(at(280, 100)[0], 215); // red on the right
        EXPECT_LT(at(280, 100)[2], 40);
        for (int x = 302; x < 304; ++x)  // the padding columns are black (the last picture column blends)
            EXPECT_LT(int(at(x, 100)[0]) + at(x, 100)[1] + at(x, 100)[2], 90) << x;
    }
}

TEST(JpegWriter, RefusesBadPicturesAndKeepsAnEarlierFileOnAFailedWrite)
{
    const std::vector<std::uint8_t> picture = TwoColourPicture(8, 8, 4);
    QByteArray out;
    EXPECT_EQ(EncodeJpegBgr(nullptr, 8, 8, 4, {}, out), JpegResult::BadPicture);
    EXPECT_EQ(EncodeJpegBgr(picture.data(), 0, 8, 4, {}, out), JpegResult::BadPicture);
    EXPECT_EQ(EncodeJpegBgr(picture.data(), 8, 8, 2, {}, out), JpegResult::BadPicture);

    // A folder that does not exist takes no file.
    EXPECT_EQ(WriteJpegBgr(vx::test::SandboxRoot() + QStringLiteral("/none/a.jpg"), picture.data(), 8, 8, 4),
              JpegResult::WriteFailed);

    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/kept.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_EQ(WriteJpegBgr(path, picture.data(), 8, 8, 4), JpegResult::WriteFailed);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier"));
}
