/*
 * Pins down how the view state of a 2D image is stored and applied again, and checks the helper
 * functions for sample ranges, the text band, export names, TIFF samples and the frame marker.
 * SampleState() supplies the record both for the byte-by-byte comparison and for the test that
 * writes real files under the sandbox folder and reads them back with FileBytes(). The other tests
 * pass literal inputs straight to the functions, largely from case tables that sit on both sides
 * of a limit. The tests share no objects, so they can run in a different order, but steps within a
 * test often build on each other.
 */
#include "screens/preview/model/OutputFileName.h"
#include "screens/twod/model/TwoDImage.h"
#include "screens/twod/model/TwoDImageState.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace vx::twod;

namespace {

// The numeric fields hold different values, two of them and the level negative, so that exchanged
// fields or a lost sign show up in the encoded bytes.
TwoDImageState SampleState()
{
    TwoDImageState s;
    s.bInvert = 1;
    s.bValid = 1;
    s.nImageType = 2;
    s.nPanX = -12;
    s.nPanY = 34;
    s.nFrame = 5;
    s.dZoom = 1.5;
    s.pair = {3000, -200};
    return s;
}

// A file that cannot be opened yields an empty array, so a comparison with an encoded status file
// fails as a normal expectation.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Compares against bytes written out by hand, because a round trip alone would still pass if
// encoder and decoder shared the same layout mistake.
TEST(TwoDStatusFile, GoldenBytesRoundTripExactly)
{
    const QByteArray file = EncodeStatusFile(SampleState());
    ASSERT_EQ(file.size(), 104);
    // Title padded with blanks to 64 bytes, then the 40-byte record field by field, little-endian.
    QByteArray golden = QByteArray("Lumora 2D Window Status file File Version 1.0").leftJustified(64, ' ');
    // Negative numbers are two's complement: -12 is 0xFFFFFFF4 and so starts with F4, and the
    // 16-bit level -200 is 0xFF38, stored as 38 FF. The window 3000 is 0x0BB8, stored as B8 0B.
    const unsigned char record[40] = {
        0x01, 0x01, 0x00, 0x00,               // inverted, valid, reserved
        0x02, 0x00, 0x00, 0x00,               // type 2
        0xF4, 0xFF, 0xFF, 0xFF,               // pan x -12
        0x22, 0x00, 0x00, 0x00,               // pan y 34
        0x05, 0x00, 0x00, 0x00,               // frame 5
        0x00, 0x00, 0x00, 0x00,               // reserved
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,   // zoom 1.5
        0xB8, 0x0B, 0x38, 0xFF,               // window 3000, level -200
        0x00, 0x00, 0x00, 0x00};
    golden += QByteArray(reinterpret_cast<const char*>(record), 40);
    EXPECT_EQ(file, golden);

    TwoDImageState back;
    ASSERT_TRUE(DecodeStatusFile(golden, back));
    // Encoding the decoded state again covers the whole record at once; a field that the decoder
    // dropped would change the bytes.
    EXPECT_EQ(EncodeStatusFile(back), golden);

    // An older writer put the title 4 bytes into the header.
    QByteArray shifted = golden;
    // Four blanks plus the title are padded to 64 bytes again, so the record still starts at
    // offset 64 and just the title's position differs.
    shifted.replace(0, 64, (QByteArray(4, ' ') + QByteArray(kTwoDStatusTitle)).leftJustified(64, ' '));
    TwoDImageState fromShifted;
    ASSERT_TRUE(DecodeStatusFile(shifted, fromShifted));
    EXPECT_EQ(EncodeImageState(fromShifted), EncodeImageState(back));

    TwoDImageState untouched;
    // One byte less than the full 104 must be refused.
    EXPECT_FALSE(DecodeStatusFile(golden.left(103), untouched));
    QByteArray other = golden;
    // Index 10 is the W of "Window", so the title no longer matches although size and record are
    // still good.
    other[10] = 'X';
    EXPECT_FALSE(DecodeStatusFile(other, untouched));
    // Both refused decodes were given this object, and a failure must not leave it marked as
    // valid.
    EXPECT_EQ(untouched.bValid, 0);
}

// The image type picks the rule: types 0 and 2 put the file beside the image with a suffix, type 2
// also cuts a leading RAWPAN_ from the file name, and type 3 uses a fixed name in a workup folder.
// Types 1 and 7 have no status file and give an empty path.
TEST(TwoDStatusFile, PathOfEachImageType)
{
    const QString folder = QStringLiteral("/root/P1/20240115");
    struct Case {
        int type;
        QString image;
        QString expected;
    } cases[] = {
        {0, folder + "/1.2.3", folder + "/1.2.3_2DScreen.bin"},
        {2, folder + "/RAWPAN_x.dcm", folder + "/x.dcm_2DScreen.bin"},
        {2, folder + "/RAWPAN_1.2.3", folder + "/1.2.3_2DScreen.bin"},
        // Without the prefix nothing is cut away.
        {2, folder + "/PANRAW.dcm", folder + "/PANRAW.dcm_2DScreen.bin"},
        {2, folder + "/x", folder + "/x_2DScreen.bin"},
        {3, folder + "/1.2.9/PAN.dcm", folder + "/1.2.9/LoadStatus/Workup001/2DScreen.bin"},
        {1, folder + "/PAN.dcm", QString()},
        {7, folder + "/PAN.dcm", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        EXPECT_EQ(StatusFilePath(c.type, c.image), c.expected);
    }
}

// The steps depend on their order: the failing read has to come before the first write, since that
// write creates the LoadStatus folder whose absence is being checked.
TEST(TwoDStatusFile, WrittenBesideTheImageOrIntoItsWorkupFolder)
{
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/study");
    ASSERT_TRUE(QDir().mkpath(folder + "/series"));
    const QString pan = folder + QStringLiteral("/series/PAN.dcm");
    TwoDImageState s = SampleState();
    s.nImageType = 3;
    // Guards the check after the read: with a folder left from an earlier run, that check would
    // say nothing about the read.
    ASSERT_FALSE(QFileInfo::exists(folder + "/series/LoadStatus"));
    TwoDImageState none;
    EXPECT_FALSE(ReadStatusFile(3, pan, none));
    EXPECT_FALSE(QFileInfo::exists(folder + "/series/LoadStatus"));   // a read makes no folder
    // The LoadStatus/Workup001 folders do not exist yet, so the write has to create them itself.
    ASSERT_TRUE(WriteStatusFile(3, pan, s));
    EXPECT_EQ(FileBytes(folder + "/series/LoadStatus/Workup001/2DScreen.bin"), EncodeStatusFile(s));
    TwoDImageState back;
    ASSERT_TRUE(ReadStatusFile(3, pan, back));
    EXPECT_EQ(EncodeImageState(back), EncodeImageState(s));

    const QString raw = folder + QStringLiteral("/RAWPAN_1.2.3");
    s.nImageType = 2;
    ASSERT_TRUE(WriteStatusFile(2, raw, s));
    EXPECT_TRUE(QFileInfo::exists(folder + "/1.2.3_2DScreen.bin"));
    // Type 5 has no place for a status file, so the write reports failure.
    EXPECT_FALSE(WriteStatusFile(5, raw, s));

    // A link in place of the status file is not followed.
    const QString target = folder + QStringLiteral("/elsewhere.bin");
    // The link target is a copy of a status file written above, so a refused read is due to the
    // link and not to bad content.
    QFile::copy(folder + "/1.2.3_2DScreen.bin", target);
    // QFile::link() does not replace an existing name, so the original has to go first.
    QFile::remove(folder + "/1.2.3_2DScreen.bin");
    ASSERT_TRUE(QFile::link(target, folder + "/1.2.3_2DScreen.bin"));
    EXPECT_FALSE(ReadStatusFile(2, raw, back));
}

// Fields are judged one by one: a bad zoom, window or level keeps the value already in the view,
// while the good ones are still taken over. A valid byte other than 1 rejects the whole record.
TEST(TwoDStatusFile, StoredRecordIsAppliedWithinLimits)
{
    const TwoDViewState defaults{false, 0.6, QPoint(1, 2), {32000, 1700}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        TwoDImageState stored;
        TwoDViewState expected;
    } cases[] = {
        {"sound record", {1, 1, 3, 10, -20, 0, 2.0, {400, 100}}, {true, 2.0, QPoint(10, -20), {400, 100}}},
        {"no valid byte", {1, 0, 3, 10, -20, 0, 2.0, {400, 100}}, defaults},
        {"valid byte other than 1", {1, 7, 3, 10, -20, 0, 2.0, {400, 100}}, defaults},
        {"window 0, NaN zoom", {0, 1, 3, 0, 0, 0, nan, {0, 100}}, {false, 0.6, QPoint(0, 0), {32000, 100}}},
        {"infinite zoom, level below the image", {0, 1, 3, 0, 0, 0, inf, {2, -501}}, {false, 0.6, {}, {2, 1700}}},
        {"fit stored", {0, 1, 3, 0, 0, 0, -1.0, {32766, -500}}, {false, -1.0, {}, {32766, -500}}},
        {"zoom below the drag's range", {0, 1, 3, 0, 0, 0, 0.2, {32767, 32767}}, {false, 0.6, {}, {32000, 1700}}},
        {"zoom above it", {0, 1, 3, 0, 0, 0, 5.5, {1, -32768}}, {false, 0.6, {}, {32000, 1700}}},
        {"huge pan", {0, 1, 3, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 0, 0.25, {2, -500}},
         {false, 0.25, QPoint(kMaxStoredPan, -kMaxStoredPan), {2, -500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDViewState view = defaults;
        // The second argument is the lowest level accepted, here -500. The view starts from the
        // defaults again in each round, so a refused field shows the default and not a leftover of
        // the previous row.
        ApplyStoredState(c.stored, -500, view);
        EXPECT_EQ(view.invert, c.expected.invert);
        // Exact comparison is intended. A NaN that slipped through would fail here too, as NaN is
        // unequal to everything.
        EXPECT_EQ(view.zoom, c.expected.zoom);
        EXPECT_EQ(view.pan, c.expected.pan);
        EXPECT_EQ(view.pair.sWindow, c.expected.pair.sWindow);
        EXPECT_EQ(view.pair.sLevel, c.expected.pair.sLevel);
    }
}

// An index outside the frames is clamped: 99 of 10 gives 9 and -5 gives 0. Type 3 gives 0 even for
// a stored 4 that would fit, and so does a count of 0, where clamping to count - 1 would yield -1.
TEST(TwoDStatusFile, StoredFrameIsKeptWithinTheFrames)
{
    TwoDImageState s;
    s.bValid = 1;
    const struct {
        int stored, type, frames, expected;
    } cases[] = {{99, 0, 10, 9}, {-5, 0, 10, 0}, {3, 2, 10, 3}, {std::numeric_limits<int>::min(), 2, 10, 0},
                 {4, 3, 10, 0}, {4, 0, 0, 0}, {4, 0, 1, 0}};
    for (const auto& c : cases) {
        s.nFrame = c.stored;
        EXPECT_EQ(StoredFrame(s, c.type, c.frames), c.expected) << c.stored << " of " << c.frames;
    }
    // Frame 4 would fit into 10 frames, so the 0 expected here comes from the missing valid mark
    // alone.
    s.bValid = 0;
    s.nFrame = 4;
    EXPECT_EQ(StoredFrame(s, 0, 10), 0);
}

TEST(TwoDImage, LoadingRules)
{
    short samples[] = {-3, 5, -32768, 32767, 0, -1, 1};
    // Halving rounds toward zero: -3 becomes -1 and -1 becomes 0. An arithmetic right shift would
    // give -2 and -1 instead.
    HalveSamples(samples, std::size(samples));
    const short halved[] = {-1, 2, -16384, 16383, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(samples, halved, sizeof halved));

    // Raw frames are unsigned: 40000 is their largest sample (kept within int16), 10 the smallest.
    const short a[] = {10, 200, short(40000)};
    const short b[] = {300, 20, 50};
    // The null frame in the middle is skipped, and the range spans the remaining ones: 10 comes
    // from the first, while 300 in the last stays below the maximum.
    const SampleRange raw = FramesSampleRange({a, nullptr, b}, 3, kRawFrames);
    EXPECT_EQ(raw.minimum, 10);
    EXPECT_EQ(raw.maximum, 32767);
    // The reconstructed panoramic image is signed: an image below zero throughout has its own negative range.
    const short pan[] = {-16384, -15000, -14337};
    const SampleRange signedRange = FramesSampleRange({pan}, 3, kReconPanoramic);
    EXPECT_EQ(signedRange.minimum, -16384);
    // A search that started from 0 would report 0 as the maximum here.
    EXPECT_EQ(signedRange.maximum, -14337);
    // With no usable frame the minimum falls back to 0 and not to a start value of the search.
    EXPECT_EQ(FramesSampleRange({nullptr}, 3, kRawFrames).minimum, 0);
}

TEST(TwoDImage, BandLayoutAndFrameLabel)
{
    EXPECT_EQ(BandHeight(1.0), 60);
    // The height is 60 times the zoom, cut down to a multiple of 4; at zoom 0.01 that leaves 0, so
    // callers can get a band without rows.
    EXPECT_EQ(BandHeight(0.6), 36);
    EXPECT_EQ(BandHeight(0.55), 32);   // 33 lowered to a multiple of 4
    EXPECT_EQ(BandHeight(0.01), 0);

    TextBandFields fields{QStringLiteral("Clinic"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                          QStringLiteral("ID7"), QStringLiteral("1/2/1970"), QStringLiteral("3/4/2024")};
    // Without a width function the items keep their fixed places. The R and L marks come last, and
    // L sits one side font height from the right edge: 1200 - 48 = 1152.
    const TextBandLayout l = LayoutTextBand(1200, 60, 1.0, fields);
    EXPECT_EQ(l.fontHeight, 26);
    EXPECT_EQ(l.sideFontHeight, 48);
    ASSERT_EQ(l.items.size(), 7u);
    const struct {
        QString text;
        int x, y;
    } expected[] = {{"Clinic", 60, 2},           {"Name: Ann Lee", 60, 28},       {"ID: ID7", 460, 28},
                    {"DOB: 1/2/1970", 660, 28},  {"Date: 3/4/2024", 908, 28},     {"R", 5, 2},
                    {"L", 1152, 2}};
    for (std::size_t i = 0; i < l.items.size(); ++i) {
        EXPECT_EQ(l.items[i].text, expected[i].text);
        EXPECT_EQ(l.items[i].x, expected[i].x) << i;
        EXPECT_EQ(l.items[i].y, expected[i].y) << i;
        EXPECT_EQ(l.items[i].side, i >= 5);
    }

    // The frame index counts from 0 and the label from 1, so index 2 reads as 3. A single frame
    // gets no label.
    EXPECT_EQ(FrameLabel(2, 10), QStringLiteral("Current / Total Nr. of Frames: [3/10]"));
    EXPECT_TRUE(FrameLabel(0, 1).isEmpty());
}

// Uses long names and small bands to force the layout to shrink or drop texts. The item counts are
// lower limits, so a layout that fits in more texts still passes.
TEST(TwoDImage, BandTextsNeverOverlapOnNarrowImages)
{
    TextBandFields fields{QStringLiteral("Northside Dental Imaging Centre"), QStringLiteral("Annabel"),
                          QStringLiteral("Leeworthy-Smith"), QStringLiteral("VX-000123"), QStringLiteral("01/02/1970"),
                          QStringLiteral("03/04/2024")};
    // A bold face about 0.62 of its cell height wide per character.
    const TextWidthFunction width = [](const QString& text, int h) { return int(text.size() * h * 0.62 + 0.5); };
    struct Case {
        int width;
        double zoom;
        std::size_t fewestItems;
    } cases[] = {{3000, 1.0, 7}, {3000, 0.6, 7}, {1200, 1.0, 7}, {600, 1.0, 4}, {600, 0.3, 3}, {160, 1.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.zoom);
        const int bandWidth = int(c.width * c.zoom);
        const int bandHeight = BandHeight(c.zoom);
        const TextBandLayout l = LayoutTextBand(bandWidth, bandHeight, c.zoom, fields, width);
        EXPECT_GE(l.items.size(), c.fewestItems);
        EXPECT_GT(l.fontHeight, 0);
        std::vector<QRect> drawn;
        for (const TextBandItem& item : l.items) {
            const int h = item.side ? l.sideFontHeight : l.fontHeight;
            // Rebuilds the area of the item with the same width function the layout was given;
            // another measure could report overlaps the layout could not know of.
            const QRect r(item.x, item.y, width(item.text, h), h);
            EXPECT_GE(r.left(), 0) << item.text.toStdString();
            // Uses left plus width because QRect::right() is one less than the actual edge.
            EXPECT_LE(r.left() + r.width(), bandWidth) << item.text.toStdString();
            for (const QRect& other : drawn)
                EXPECT_FALSE(r.intersects(other)) << item.text.toStdString();
            drawn.push_back(r);
        }
        EXPECT_EQ(l.items.back().text, QStringLiteral("L")) << "the sides are always marked";
    }
    // A wide image keeps the layout as it was made for it.
    const TextBandLayout wide = LayoutTextBand(3000, 60, 1.0, fields, width);
    const TextBandLayout plain = LayoutTextBand(3000, 60, 1.0, fields);
    EXPECT_EQ(wide.fontHeight, plain.fontHeight);
    ASSERT_EQ(wide.items.size(), plain.items.size());
    for (std::size_t i = 0; i < wide.items.size(); ++i)
        EXPECT_EQ(wide.items[i].x, plain.items[i].x) << i;
}

// The extension is compared without regard to case and is appended, not exchanged, when it
// differs: a.jpeg becomes a.jpeg.jpg, and a.tif.x becomes a.tif.x.tif because the last suffix
// counts.
TEST(TwoDImage, ExportNamesAndExtensions)
{
    EXPECT_EQ(ExportViewName(3), QStringLiteral("TWOD^PAN^R^"));
    EXPECT_EQ(ExportViewName(0), QStringLiteral("TWOD^RAW^R^"));
    EXPECT_EQ(ExportSource(3), 3);
    EXPECT_EQ(ExportSource(2), 2);
    const struct {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {{"/o/a.JPG", "jpg", "/o/a.JPG"},         {"/o/a", "jpg", "/o/a.jpg"},
                 {"/o/a.jpeg", "jpg", "/o/a.jpeg.jpg"},   {"/o/a.tiff", "tif", "/o/a.tiff.tif"},
                 {"/o/a.Tif", "tif", "/o/a.Tif"},         {"/o/a.tif.x", "tif", "/o/a.tif.x.tif"}};
    for (const auto& c : cases)
        EXPECT_EQ(WithExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.ext)), QString::fromUtf8(c.expected));
}

TEST(TwoDImage, TiffSamplesCarryTheBandAndTheNegatedFrame)
{
    // A frame of two levels, each occurring more than five times, so the stretch maps them to the ends.
    const int w = 4, h = 4;
    short frame[w * h];
    // Eight samples of -32768 come first and eight of 100 after them, so front() and back() of the
    // result stand for the two levels.
    for (int i = 0; i < w * h; ++i)
        frame[i] = i < 8 ? -32768 : 100;
    const std::vector<short> plain = ComposeTiffSamples(frame, w, h, nullptr, false);
    ASSERT_EQ(plain.size(), std::size_t(w * h));
    EXPECT_EQ(plain.front(), -32768);
    EXPECT_EQ(plain.back(), 32766);
    const std::vector<short> negated = ComposeTiffSamples(frame, w, h, nullptr, true);
    ASSERT_EQ(negated.size(), std::size_t(w * h));
    EXPECT_GT(negated.front(), negated.back());   // -32768 became the largest value, not itself

    std::vector<std::int16_t> band(std::size_t(w) * 60, 0);
    const std::vector<short> withBand = ComposeTiffSamples(frame, w, h, band.data(), false);
    // The band adds 60 rows of the frame's width: 4 * (4 + 60) = 256 samples, against 16 without
    // it.
    ASSERT_EQ(withBand.size(), std::size_t(w) * (h + 60));
    EXPECT_TRUE(ComposeTiffSamples(nullptr, w, h, nullptr, false).empty());
    EXPECT_TRUE(ComposeTiffSamples(frame, 0, h, nullptr, false).empty());
}

// The check for existing files is passed in as a function, so the numbering can be tested without
// touching the disk.
TEST(OutputFileName, NamedAfterViewPatientAndDateWithTheFirstFreeNumber)
{
    vx::preview::OutputFileNameInputs in;
    in.studyFolder = QStringLiteral("/img/P1/20240115");
    in.viewName = QStringLiteral("TWOD^PAN^R^");
    in.givenName = QStringLiteral("Mary Ann");
    in.familyName = QStringLiteral("O.Brien");
    in.studyDate = QStringLiteral("01/15/2024  ");
    in.extension = QStringLiteral("jpg");
    std::set<QString> existing;
    auto exists = [&](const QString& p) { return existing.count(p) > 0; };
    const QString first = vx::preview::OutputFileName(in, exists);
    // The date's separators would make folders: they are replaced as well.
    EXPECT_EQ(first, QStringLiteral("/img/P1/20240115/Output/TWOD^PAN^R^Mary_Ann_O_Brien^01_15_2024^000.jpg"));
    // The lambda holds the set by reference, so the name just inserted counts as taken and the
    // number moves on from 000 to 001.
    existing.insert(first);
    EXPECT_TRUE(vx::preview::OutputFileName(in, exists).endsWith(QStringLiteral("^001.jpg")));
    // Without a study folder there is no place to write to, and the result is an empty name.
    in.studyFolder.clear();
    EXPECT_TRUE(vx::preview::OutputFileName(in, exists).isEmpty());
}

TEST(TwoDImage, FrameMarkerRisesWithTheFrame)
{
    const QRect client(0, 0, 800, 640);
    const QRect first = FrameMarkerRect(client, 0, 10);
    EXPECT_EQ(first, QRect(775, 590, 15, 40));   // (right - 25, bottom - 10 - h / 16) to (right - 10, bottom - 10)
    // The last frame puts the marker 10 pixels below the top edge, while frame 0 starts at 590.
    EXPECT_EQ(FrameMarkerRect(client, 9, 10).top(), 10);
    EXPECT_LT(FrameMarkerRect(client, 5, 10).top(), first.top());
    // An index past the end is treated as the last frame.
    EXPECT_EQ(FrameMarkerRect(client, 99, 10), FrameMarkerRect(client, 9, 10));
    const QPoint handle = FrameMarkerHandle(client, 0, 10);
    // The handle reacts up to 7 pixels away on both axes at once; 8 pixels on one axis is already
    // a miss. With a single frame there is nothing to drag, so even the exact spot is refused.
    EXPECT_TRUE(IsOnFrameHandle(client, 0, 10, handle + QPoint(7, -7)));
    EXPECT_FALSE(IsOnFrameHandle(client, 0, 10, handle + QPoint(8, 0)));
    EXPECT_FALSE(IsOnFrameHandle(client, 0, 1, handle));
}
