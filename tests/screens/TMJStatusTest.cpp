// The TMJ screen's layout and status file: the 23 rectangles, the file against a golden laid out field by field,
// titles, files cut short, mended values, refused files and hostile lines records.
#include "screens/tmj/model/TMJScreenState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace vx::tmj;

// At 1280 x 960 the top strip is 213 + 266 + 535 + 266 = 1280 pixels wide. Below it window 22
// takes the left 213 pixels, and windows 4 to 12 and 13 to 21 form two grids of three by three
// cells.
TEST(TMJLayout, WindowsAt1280x960)
{
    const auto r = LayoutWindows(1280, 960);
    EXPECT_EQ(r[0], QRect(0, 0, 213, 240));
    EXPECT_EQ(r[1], QRect(213, 0, 266, 240));
    EXPECT_EQ(r[3].left(), 479);
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge
    // where window 2 starts.
    EXPECT_EQ(r[3].right() + 1, 1014);
    EXPECT_EQ(r[2], QRect(1014, 0, 266, 240));
    EXPECT_EQ(r[22], QRect(0, 240, 213, 720));
    // Cells of 176 x 240: the right grid from x 213, the left one 10 pixels after the right grid's last column.
    for (int i = 4; i <= 21; ++i)
        EXPECT_EQ(r[std::size_t(i)].size(), QSize(176, 240)) << i;
    EXPECT_EQ(r[4].topLeft(), QPoint(213, 240));
    EXPECT_EQ(r[6].topLeft(), QPoint(213 + 2 * 176, 240));
    EXPECT_EQ(r[12].topLeft(), QPoint(213 + 2 * 176, 720));
    // 213 + 10 + 528 = 751, so the left grid ends at 751 + 528 = 1279, one pixel short of the
    // screen's width.
    EXPECT_EQ(r[13].topLeft(), QPoint(213 + 10 + 3 * 176, 240));
    EXPECT_EQ(r[21].topLeft(), QPoint(213 + 10 + 5 * 176, 720));
}

namespace {

constexpr TMJStatusLimits kLimits{512, 512, 400};

// Gives nearly every field a value that tells its window or control apart, so that a swapped or
// shifted field shows in the byte comparison. Later tests rely on some of these: window 1 has
// filter mode 2, control 1 has position 51, and the right turn flag is 1.
TMJStatus Sample()
{
    TMJStatus s;
    for (int i = 0; i < kTMJWindowCount; ++i) {
        TMJWindowStatus& w = s.windows[std::size_t(i)];
        w.pan = QPoint(i, -i);
        // Only windows 0 to 2 have a zoom of their own in the file; the records from 3 on store
        // the axial or the cross-section zoom in that place, so -1.0 is never written for them.
        w.zoom = i < 3 ? 0.5 + i : -1.0;
        w.filterMode = 1 << (i % 5);
        for (int k = 0; k < 6; ++k)
            w.pairs[std::size_t(k)] = {std::int16_t(1000 + 10 * i + k), std::int16_t(-500 + i)};
    }
    for (int c = 0; c < 3; ++c)
        s.controls[std::size_t(c)] = {{c == 2 ? 1 : 0, c, c + 1}, 50 + c, 2.0 + c, 7 + c, 1.5, 5, 1.25, -3, 4};
    s.axialZoom = 3.0;
    s.crossSectionZoom = 1.5;
    s.rightTurned = 1;
    s.lines = DefaultCondyleLines(512);
    s.lines.Line(kRightSide).ux = 0.8;
    return s;
}

// The width written is that of the deduced type T, so a caller must pass exactly the stored type;
// an int16 takes two bytes and a double eight. The copy goes through memcpy because fields follow
// each other without padding and may lie unaligned.
template <typename T>
void Put(QByteArray& file, qsizetype& at, T value)
{
    std::memcpy(file.data() + at, &value, sizeof value);
    at += qsizetype(sizeof value);
}

// The file laid out by hand from the record table.
QByteArray Golden(const TMJStatus& s)
{
    QByteArray file(1438, '\0');
    const QByteArray title = QByteArray(kTMJStatusTitle).leftJustified(64, ' ');
    std::memcpy(file.data(), title.data(), 64);
    qsizetype at = 64;
    for (int i = 0; i < 23; ++i) {
        const qsizetype start = at;
        const TMJWindowStatus& w = s.windows[std::size_t(i)];
        Put(file, at, std::int32_t(w.pan.x()));
        Put(file, at, std::int32_t(w.pan.y()));
        // All 19 records from window 4 to 22 repeat the one cross-section zoom.
        Put(file, at, i < 3 ? w.zoom : i == 3 ? s.axialZoom : s.crossSectionZoom);
        Put(file, at, w.filterMode);
        for (const WindowLevelPair& p : w.pairs) {
            Put(file, at, p.sWindow);
            Put(file, at, p.sLevel);
        }
        if (i < 3) {
            const SliceControlBlock& c = s.controls[std::size_t(i)];
            for (std::int32_t v : {c.mode.nMode, c.mode.nJaw, c.mode.nSlot, c.position})
                Put(file, at, v);
            Put(file, at, c.thicknessMm);
            Put(file, at, c.thickness);
            Put(file, at, c.spacingMm);
            Put(file, at, c.spacing);
            Put(file, at, c.scale);
            Put(file, at, c.offsetX);
            Put(file, at, c.offsetY);
        }
        if (i == 3) {
            // The two turn flags take one byte each, so the 24 doubles of the lines start 46 bytes
            // into the record.
            Put(file, at, s.rightTurned);
            Put(file, at, s.leftTurned);
            for (const CondyleLine& l : s.lines.blocks)
                for (double v : {l.x0, l.y0, l.x1, l.y1, l.cx, l.cy, l.ux, l.uy})
                    Put(file, at, v);
        }
        // The common part is 4 + 4 + 8 + 4 + 6 * 4 = 44 bytes. A control block adds 56, making
        // 100; the flags and lines add 2 + 192, making 238. With the title the file is 64 + 300 +
        // 238 + 19 * 44 = 1438 bytes.
        EXPECT_EQ(at - start, i < 3 ? 100 : i == 3 ? 238 : 44) << i;
    }
    EXPECT_EQ(at, 1438);
    return file;
}

// The file's offset of window 3's lines record.
constexpr qsizetype kLinesAt = 64 + 3 * 100 + 44 + 2;

} // namespace

TEST(TMJStatus, WritesTheLayoutAndReadsItBack)
{
    const TMJStatus s = Sample();
    const QByteArray file = WriteTMJStatus(s);
    ASSERT_EQ(file.size(), kTMJStatusSize);
    EXPECT_EQ(file, Golden(s));
    TMJStatus back;
    const TMJStatusRead read = ReadTMJStatus(file, kLimits, back);
    EXPECT_TRUE(read.accepted && read.complete && read.linesTaken);
    // Writing the result again and comparing bytes checks all stored fields at once, without
    // comparing the structures member by member.
    EXPECT_EQ(WriteTMJStatus(back), file);

    // A title at byte 4 is accepted; any other title changes nothing.
    QByteArray shifted = file;
    shifted.replace(0, 64, (QByteArray("abcd") + kTMJStatusTitle).leftJustified(64, ' '));
    TMJStatus four;
    EXPECT_TRUE(ReadTMJStatus(shifted, kLimits, four).accepted);
    EXPECT_EQ(four.controls[2].position, 52);
    QByteArray other = file;
    other[10] = 'X';
    TMJStatus none;
    // A snapshot of the untouched status, against which the refused read is compared.
    const QByteArray fresh = WriteTMJStatus(none);
    EXPECT_FALSE(ReadTMJStatus(other, kLimits, none).accepted);
    EXPECT_EQ(WriteTMJStatus(none), fresh);
}

// Each size stops just before or just after the end of a field. Window 1's record starts at 164
// and its filter mode fills bytes 16 to 19 of it, so 19 bytes leave the default 1 and 20 bytes
// give 2. The lines are taken as a whole: with 191 of their 192 bytes none of them is applied.
TEST(TMJStatus, FileCutShortAppliesItsWholeFields)
{
    const TMJStatus s = Sample();
    const QByteArray file = WriteTMJStatus(s);
    struct Case {
        qsizetype size;
        int filter1;           // window 1's filter mode
        int position1;         // window 1's control position
        std::uint8_t right;    // the right turn flag
        bool lines;
    } cases[] = {
        {64, 1, 0, 0, false},
        {64 + 6, 1, 0, 0, false},   // pan x cut: nothing of the record
        {64 + 4, 1, 0, 0, false},
        {64 + 100 + 19, 1, 0, 0, false},
        {64 + 100 + 20, 2, 0, 0, false},
        {64 + 100 + 44 + 16, 2, 51, 0, false},
        {kLinesAt - 1, 2, 51, 1, false},
        {kLinesAt + 191, 2, 51, 1, false},
        {kLinesAt + 192, 2, 51, 1, true},
    };
    for (const Case& c : cases) {
        TMJStatus t;
        // Defaults for 300 differ from the file's lines, which were made for 512, so kept and
        // replaced lines can be told apart.
        const CondyleLines defaults = DefaultCondyleLines(300);
        t.lines = defaults;
        const TMJStatusRead read = ReadTMJStatus(file.first(c.size), kLimits, t);
        EXPECT_TRUE(read.accepted) << c.size;
        EXPECT_FALSE(read.complete) << c.size;
        EXPECT_EQ(t.windows[1].filterMode, c.filter1) << c.size;
        EXPECT_EQ(t.controls[1].position, c.position1) << c.size;
        EXPECT_EQ(t.rightTurned, c.right) << c.size;
        EXPECT_EQ(EncodeCondyleLines(t.lines) == EncodeCondyleLines(s.lines), c.lines) << c.size;
        if (!c.lines) {
            EXPECT_EQ(EncodeCondyleLines(t.lines), EncodeCondyleLines(defaults)) << c.size;
        }
    }
    // Pan x whole, pan y cut.
    TMJStatus u;
    QByteArray pan = file;
    // Window 0's stored pan is (0, 0), so its low byte is changed to make a pan x that was read
    // visible. This counts on little-endian storage.
    pan[64] = 9;
    ReadTMJStatus(pan.first(64 + 6), kLimits, u);
    EXPECT_EQ(u.windows[0].pan, QPoint(9, 0));
}

TEST(TMJStatus, MendsStoredValuesAndRefusesBadIndices)
{
    // Start of a window's record: window 3 lies at 64 + 300 = 364, window 4 at 602 and window 22
    // at 602 + 18 * 44 = 1394.
    const auto at = [](int window) {
        return window < 3 ? 64 + 100 * window : window == 3 ? 364 : 364 + 238 + 44 * (window - 4);
    };
    const auto with = [](QByteArray file, qsizetype offset, auto value) {
        std::memcpy(file.data() + offset, &value, sizeof value);
        return file;
    };
    const QByteArray file = WriteTMJStatus(Sample());
    // Zooms: the axial and cross-section zooms keep to 0.25..5, the base zooms follow the shared rule.
    TMJStatus t;
    // The zoom lies 8 bytes into a record, after the two pan values. Only window 22 gets the bad
    // cross-section zoom while windows 4 to 21 still hold 1.5, so the last record's value is the
    // one that counts.
    ReadTMJStatus(with(with(with(file, at(3) + 8, 7.0), at(22) + 8, 0.1), at(1) + 8,
                       std::numeric_limits<double>::quiet_NaN()),
                  kLimits, t);
    // A zoom out of range is replaced by 2.5, not moved to the nearer bound: 7.0 does not become
    // 5.0.
    EXPECT_DOUBLE_EQ(t.axialZoom, 2.5);
    EXPECT_DOUBLE_EQ(t.crossSectionZoom, 2.5);
    EXPECT_DOUBLE_EQ(t.windows[1].zoom, -1.0);
    TMJStatus edge;
    // Both bounds belong to the range, so 5.0 and 0.25 come back unchanged.
    ReadTMJStatus(with(with(file, at(3) + 8, 5.0), at(22) + 8, 0.25), kLimits, edge);
    EXPECT_DOUBLE_EQ(edge.axialZoom, 5.0);
    EXPECT_DOUBLE_EQ(edge.crossSectionZoom, 0.25);
    // Control sizes below a pixel become 1; pans are kept within the limit.
    TMJStatus sizes;
    // Within a control block the thickness lies at 16 + 8 = 24 and the spacing at 24 + 4 + 8 = 36;
    // at(5) itself is window 5's pan x.
    ReadTMJStatus(with(with(with(file, at(1) + 44 + 24, std::int32_t(0)), at(2) + 44 + 36, std::int32_t(-8)), at(5),
                       std::int32_t(1) << 30),
                  kLimits, sizes);
    EXPECT_EQ(sizes.controls[1].thickness, 1);
    EXPECT_EQ(sizes.controls[2].spacing, 1);
    EXPECT_LT(sizes.windows[5].pan.x(), 1 << 30);
    // Sizes beyond the drags' range stop at 100 pixels (a huge thickness overflowed the sections' arithmetic).
    TMJStatus large;
    ReadTMJStatus(with(with(file, at(1) + 44 + 24, std::int32_t(2000000000)), at(2) + 44 + 36, std::int32_t(101)),
                  kLimits, large);
    EXPECT_EQ(large.controls[1].thickness, 100);
    EXPECT_EQ(large.controls[2].spacing, 100);
    // A display mode, jaw or slot outside the tables, or a position outside the volume, refuses the whole file.
    for (auto [offset, value] : {std::pair{at(0) + 44, 2}, {at(1) + 48, 3}, {at(2) + 52, 48}, {at(0) + 56, 401},
                                 {at(1) + 56, -1}}) {
        TMJStatus refused;
        const QByteArray before = WriteTMJStatus(refused);
        EXPECT_FALSE(ReadTMJStatus(with(file, offset, std::int32_t(value)), kLimits, refused).accepted) << offset;
        EXPECT_EQ(WriteTMJStatus(refused), before) << offset;
    }
}

TEST(TMJStatus, HostileLinesKeepTheDefaultsAndClearTheTurns)
{
    const auto with = [](QByteArray file, qsizetype offset, double value) {
        std::memcpy(file.data() + offset, &value, sizeof value);
        return file;
    };
    TMJStatus s = Sample();
    // Both flags are 1 in the file and in the status read into, so a 0 afterwards can only come
    // from the refusal of the lines. A file cut short within the lines keeps its turn flag
    // instead.
    s.leftTurned = 1;
    const QByteArray file = WriteTMJStatus(s);
    // The field counts doubles from the start of the lines record, eight to a block: 10 is x1 of
    // the second block and 20 is cx of the third. The value 512.0 is already outside for a limit
    // of 512, as is -0.5 below zero, and one bad number refuses all three blocks.
    for (auto [field, value] : {std::pair{0, std::numeric_limits<double>::quiet_NaN()},
                                {9, std::numeric_limits<double>::infinity()}, {3, 1e300}, {10, 512.0},
                                {8, -0.5}, {20, std::numeric_limits<double>::quiet_NaN()}}) {
        TMJStatus t;
        t.lines = DefaultCondyleLines(512);
        t.rightTurned = t.leftTurned = 1;
        const TMJStatusRead read = ReadTMJStatus(with(file, kLinesAt + 8 * field, value), kLimits, t);
        EXPECT_TRUE(read.accepted) << field;
        EXPECT_FALSE(read.linesTaken) << field;
        EXPECT_EQ(EncodeCondyleLines(t.lines), EncodeCondyleLines(DefaultCondyleLines(512))) << field;
        EXPECT_EQ(t.rightTurned, 0) << field;
        EXPECT_EQ(t.leftTurned, 0) << field;
        EXPECT_DOUBLE_EQ(t.axialZoom, 3.0) << field;   // the rest of the file is taken
    }
}
