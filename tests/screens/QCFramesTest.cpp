// The QC frame view's logic: the display mapping with its fixed windows, the 16-bit difference, the figures text and
// the path of a study's raw-frames file.
#include "screens/qc/model/QCFrames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vx::qc;

namespace {

TEST(QCFrames, MappingThroughTheLookupTable)
{
    struct Case {
        std::int16_t sample, window, level;
        int index;
    } cases[] = {
        {-750, 2000, 250, 255},      // L - W/2: v = 0 gives entry 255
        {-751, 2000, 250, 255},      // below it: kept at 0
        {1250, 2000, 250, 1},        // L + W/2: v kept at 255, entry 1
        {30000, 2000, 250, 1},
        {250, 2000, 250, 128},       // the centre: v = 128
        {-300, 500, -50, 255},       // the difference's range is -300 .. 200
        {200, 500, -50, 1},
        {-299, 500, -50, 255},       // trunc(256 / 500) = 0
        {-298, 500, -50, 255},       // trunc(512 / 500) = 1: entry 255 for v = 1 too
        {-297, 500, -50, 255},
        {100, 0, 0, 255},            // no window: every sample as v = 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupIndex(c.sample, c.window, c.level), c.index) << c.sample << " " << c.window << "/" << c.level;
    EXPECT_EQ(kWindow[kModeDifference], 500);
    EXPECT_EQ(kLevel[kModeDifference], -50);

    // A table that is not the identity is read at the index; bytes of 3- and 4-byte pixels.
    BYTE table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = BYTE(255 - i);
    const std::vector<std::int16_t> frame = {-750, 1250, 250, 0};
    for (int bpp : {3, 4}) {
        std::vector<BYTE> out;
        ASSERT_TRUE(MapFrame(frame.data(), 2, 2, 2000, 250, table, bpp, out));
        ASSERT_EQ(out.size(), std::size_t(4 * bpp));
        EXPECT_EQ(out[0], 0);                  // entry 255 of the reversed table
        EXPECT_EQ(out[std::size_t(bpp)], 254); // entry 1
        EXPECT_EQ(out[std::size_t(4 * bpp - 1)], out[std::size_t(3 * bpp)]);
    }
    std::vector<BYTE> untouched = {7};
    EXPECT_FALSE(MapFrame(nullptr, 2, 2, 2000, 250, table, 4, untouched));
    EXPECT_FALSE(MapFrame(frame.data(), 0, 2, 2000, 250, table, 4, untouched));
    EXPECT_FALSE(MapFrame(frame.data(), 2, 2, 2000, 250, table, 2, untouched));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(QCFrames, DifferenceWrapsAndFiguresRead)
{
    const std::int16_t first[] = {-30000, 100, 5};
    const std::int16_t last[] = {30000, 40, 5};
    std::int16_t difference[3] = {};
    SubtractFrames(first, last, difference, 3);
    EXPECT_EQ(difference[0], std::int16_t(60000 - 65536));
    EXPECT_EQ(difference[1], -60);
    EXPECT_EQ(difference[2], 0);
    EXPECT_EQ(FiguresText(12.4, -3), QStringLiteral("Mf=12 Bd=-3"));
}

TEST(QCFrames, RawFramesPathIsOneComponentBesideTheStudyFolder)
{
    struct Case {
        const char* folder;
        const char* name;
        QCPathStatus status;
        const char* path;
    } cases[] = {
        {"/root/P1/20240115/1.2.3.4", "1.2.3", QCPathStatus::Ok, "/root/P1/20240115/1.2.3"},
        {"/root/P1/20240115/1.2.3.4", "", QCPathStatus::NameMissing, ""},
        {"/root/P1/20240115/1.2.3.4", "..", QCPathStatus::NameMissing, ""},
        {"/root/P1/20240115/1.2.3.4", ".", QCPathStatus::NameMissing, ""},
        {"/root/P1/20240115/1.2.3.4", "../../etc/passwd", QCPathStatus::NameMissing, ""},
        {"/root/P1/20240115/1.2.3.4", "a\\b", QCPathStatus::NameMissing, ""},
        {"study", "1.2.3", QCPathStatus::NoFolder, ""},
    };
    for (const Case& c : cases) {
        QString path = QStringLiteral("stale");
        EXPECT_EQ(QCFramesPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name), path), c.status) << c.name;
        EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.name;
    }
}

} // namespace
