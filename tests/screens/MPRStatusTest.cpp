/*
 * Checks the MPR status file and the rules of the screen's state: cut paths, exclusive modes,
 * explore speed, measurement commands and twin indicators. The file tests serialize a default or a
 * rich state, damage or cut the bytes, and read them into a fresh default state. States are
 * compared by writing them again and comparing bytes, so the writer doubles as the equality check,
 * and one test pins its output against a layout built by hand. The offsets in the later tests
 * repeat that layout, so a change of a field's width or order has to be carried into them too.
 */
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/pipeline/model/Measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

using namespace vx::mpr;

namespace {

// The 48 bounds the axial position and the 375 the slab thickness: the tests below take 47 and 375
// and refuse 48 and 376. The coronal position is bounded by 64 in the same way.
const MPRStatusLimits kLimits{64, 64, 48, 375};

// The default screen state as the screen writes it: windows 0-2 with their indicators.
MPRStatus DefaultState()
{
    MPRStatus s;
    // Window 3 keeps its default flag, and its block in the expected layout has no indicator
    // fields.
    for (int w = 0; w < 3; ++w)
        s.windows[std::size_t(w)].hasIndicators = true;
    return s;
}

// Little-endian pieces of the layout, written independently of the program's writer.
struct Golden {
    QByteArray bytes;
    // T is named at each call because its size is the field's width: Put<std::int16_t>(0) adds two
    // bytes where a plain 0 would add four. The value's memory is copied as it lies, so the result
    // is little-endian only on a little-endian host.
    template <class T>
    void Put(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes.append(b, sizeof(T));
    }
};

TEST(MPRStatusFile, DefaultStateIsTheLayoutTable)
{
    Golden g;
    const QByteArray title = "Lumora MPR Window Statusfile Version 6.0";
    // The title field is 64 bytes wide: 40 characters of title and 24 spaces.
    g.bytes = title + QByteArray(64 - title.size(), ' ');
    // A window block has 44 bytes up to the pairs, 80 of indicators in the first three windows and
    // 8 of counts, which makes 132, 132, 132 and 52 bytes.
    for (int w = 0; w < 4; ++w) {
        g.Put<std::int32_t>(0), g.Put<std::int32_t>(0);   // pan
        g.Put<double>(-1.0);                               // zoom
        g.Put<std::int32_t>(1);                            // filter mode
        for (int k = 0; k < 6; ++k)
            g.Put<std::int16_t>(0), g.Put<std::int16_t>(0);
        if (w < 3)
            for (int k = 0; k < 2; ++k) {
                g.Put<std::int32_t>(1), g.Put<std::int32_t>(2), g.Put<std::int32_t>(0);   // mode, jaw, slot
                g.Put<std::int32_t>(0);                                                  // position
                g.Put<double>(0.0), g.Put<std::int32_t>(1);                              // thickness
                g.Put<double>(0.0), g.Put<std::int32_t>(1);                              // spacing, band
            }
        // A count of 0 stands alone; its table of records follows only when there is something in
        // it.
        g.Put<std::int32_t>(0);   // distances
        g.Put<std::int32_t>(0);   // HU boxes
    }
    // The polyline's header, then the line's. Without points each path is just these 12 bytes.
    for (int p = 0; p < 2; ++p)
        g.Put<std::int32_t>(-1), g.Put<std::int32_t>(0), g.Put<std::int32_t>(0);
    // The windows holding the polyline and the line, -1 in a state that has neither.
    g.Put<std::int32_t>(-1), g.Put<std::int32_t>(-1);
    g.Put<std::uint8_t>(0), g.Put<std::uint8_t>(0);
    g.Put<std::int32_t>(0), g.Put<std::int32_t>(0), g.Put<std::int32_t>(0);

    const QByteArray written = WriteMPRStatus(DefaultState());
    // 64 for the title, 448 for the windows, 24 for the path headers, then 8 + 2 + 12 make 558.
    EXPECT_EQ(written.size(), 558);
    EXPECT_EQ(written, g.bytes);

    // One distance in window 0 adds its ten records; a polyline adds its whole record.
    MPRStatus s = DefaultState();
    // The table is written whole whatever its count: ten records of 44 bytes, entry 0 and the free
    // places included, are 440.
    vx::measure::AddDistance(s.windows[0].measurements, 3, 4);
    EXPECT_EQ(WriteMPRStatus(s).size(), 558 + 440);
    // The record's size does not depend on the number of points, so one point costs the same 98316
    // bytes as the twelve in RichState.
    AppendPathPoint(s.irregularPath, {1, 2, 3});
    EXPECT_EQ(WriteMPRStatus(s).size(), 558 + 440 + 98316);
}

// A state using every part of the file.
MPRStatus RichState()
{
    MPRStatus s = DefaultState();
    // The values vary with the window and the index, so a field that lands in a wrong window or
    // place shows up when the state is written again.
    for (int w = 0; w < 4; ++w) {
        MPRWindowState& win = s.windows[std::size_t(w)];
        win.pan = QPoint(3 * w - 2, 5 - w);
        win.zoom = 0.75 + w;
        win.filterMode = 1 << w;
        for (int k = 0; k < 6; ++k)
            win.pairs[std::size_t(k)] = {std::int16_t(2000 + 10 * k + w), std::int16_t(300 - k)};
        for (int k = 0; k < 2 && win.hasIndicators; ++k)
            win.indicators[std::size_t(k)] = {{k, 2, 40 + w}, 10 + w + k, 2.4, 6, 0.4, 6 + k};
        vx::measure::AddDistance(win.measurements, w, 7);
        vx::measure::SetEnd(win.measurements.distance[1], 20, 30);
        // Window 1 has no HU box, which puts a zero count between filled tables. The offsets
        // computed in the tests below depend on this through their w != 1 terms.
        if (w != 1)
            vx::measure::AddHuBox(win.measurements, 2, 2);
    }
    // Twelve points; the case with a differing record count below relies on this not being 11.
    for (int k = 0; k < 12; ++k)
        AppendPathPoint(s.irregularPath, {10 + k, 20 + k % 3, 5});
    // The line shares the path type but passes its own limit, which these two points fill.
    AppendPathPoint(s.linePath, {1, 2, 3}, kMaxLinePoints);
    AppendPathPoint(s.linePath, {40, 2, 3}, kMaxLinePoints);
    s.irregularWindow = 0;
    s.lineWindow = 2;
    s.irregularCut = 1;
    // 47 and 63 are the highest axial and coronal positions that kLimits admits.
    s.axialPos = 47;
    s.sagittalPos = 1;
    s.coronalPos = 63;
    return s;
}

TEST(MPRStatusFile, RoundTripAndTitleAtFour)
{
    const QByteArray first = WriteMPRStatus(RichState());
    MPRStatus read = DefaultState();
    // The target starts from defaults, so equal bytes afterwards show that the values came from
    // the file.
    const MPRStatusRead r = ReadMPRStatus(first, kLimits, read);
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(WriteMPRStatus(read), first);

    // The title may start at byte 4 of the first 64.
    QByteArray shifted = first;
    // The length 4 is needed because a QByteArray built from the bare literal would end at its
    // first zero byte. The four bytes dropped from the end of the field are padding, so the title
    // stays whole and the fields behind it keep their offsets.
    shifted.replace(0, 64, QByteArray("\0\0\0\0", 4) + first.left(60));
    MPRStatus again = DefaultState();
    EXPECT_TRUE(ReadMPRStatus(shifted, kLimits, again).complete);
    EXPECT_EQ(WriteMPRStatus(again), first);

    // Another title changes nothing.
    QByteArray foreign = first;
    foreign[10] = 'X';
    MPRStatus untouched = DefaultState();
    EXPECT_FALSE(ReadMPRStatus(foreign, kLimits, untouched).accepted);
    EXPECT_EQ(WriteMPRStatus(untouched), WriteMPRStatus(DefaultState()));
}

TEST(MPRStatusFile, FileCutAtEachFieldAppliesWhatItHolds)
{
    const MPRStatus rich = RichState();
    const QByteArray full = WriteMPRStatus(rich);
    // Every field boundary, with the offset up to which the rewritten state equals the file: a count and its table,
    // and a path's header and record, are applied together or not at all.
    std::vector<std::pair<int, int>> cuts;
    int at = 64;
    // A field that stands alone is applied as soon as it is complete, so the cut and the applied
    // offset are the same.
    const auto field = [&](int width) {
        at += width;
        cuts.emplace_back(at, at);
    };
    // Only a cut behind the last part counts the unit as applied. For window 0, unit({4, 440})
    // starts at 188 and adds (192, 188) and (632, 632): a count without its table leaves the state
    // as it was before the count.
    const auto unit = [&](std::initializer_list<int> widths) {
        const int start = at;
        for (int w : widths) {
            at += w;
            cuts.emplace_back(at, at == start + std::accumulate(widths.begin(), widths.end(), 0) ? at : start);
        }
    };
    for (int w = 0; w < 4; ++w) {
        for (int width : {4, 4, 8, 4})
            field(width);
        for (int k = 0; k < 12; ++k)
            field(2);
        if (w < 3)
            for (int k = 0; k < 2; ++k)
                for (int width : {4, 4, 4, 4, 8, 4, 8, 4})
                    field(width);
        unit({4, 440});
        if (w != 1)
            unit({4, 220});
        else
            field(4);
    }
    // Each path has three header fields and then its record, so the first three cuts of a unit
    // leave that path at its default.
    unit({4, 4, 4, 98316});
    unit({4, 4, 4, 98316});
    for (int width : {4, 4, 1, 1, 4, 4})
        field(width);
    // The four bytes left over are the coronal position. A cut behind it would be the whole file,
    // while the loop expects each cut to be incomplete.
    ASSERT_EQ(at + 4, full.size());

    for (const auto& [cut, applied] : cuts) {
        MPRStatus s = DefaultState();
        const MPRStatusRead r = ReadMPRStatus(full.left(cut), kLimits, s);
        ASSERT_TRUE(r.accepted) << cut;
        EXPECT_FALSE(r.complete) << cut;
        // Only the front is compared, since behind the cut the rewritten state continues with
        // defaults.
        EXPECT_EQ(WriteMPRStatus(s).left(applied), full.left(applied)) << cut;
    }
}

TEST(MPRStatusFile, HostileFilesChangeNothing)
{
    const QByteArray good = WriteMPRStatus(RichState());
    const QByteArray before = WriteMPRStatus(DefaultState());
    // Offsets of fields of the rich file: window 0's block starts at 64.
    const int zoom0 = 64 + 8;
    const int indicator0 = 64 + 44;
    const int distances0 = indicator0 + 80;
    const int hu0 = distances0 + 4 + 440;
    int pathHeader = 64;
    // The blocks take 792, 572, 792 and 712 bytes, which puts the polyline's header at 2932.
    for (int w = 0; w < 4; ++w)
        pathHeader += 44 + (w < 3 ? 80 : 0) + 4 + 440 + 4 + (w != 1 ? 220 : 0);
    const int lineHeader = pathHeader + 12 + 98316;
    const int windows = lineHeader + 12 + 98316;
    // Two window numbers of 4 bytes and two single bytes come before the positions.
    const int positions = windows + 10;

    // Works on a copy of the good file, so each case differs from it in a single field.
    const auto withInt = [&](int offset, std::int32_t v) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &v, 4);
        return b;
    };
    const auto withDouble = [&](int offset, double v) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &v, 8);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Offsets within an indicator: mode 0, jaw 4, slot 8, position 12, thickness in mm 16,
    // thickness 24, spacing 28, band 36. For the distance point, 4 skips the count, 44 the record
    // of entry 0, and 12 leads to x1 of place 1. For the path, pathHeader + 12 is the count
    // repeated inside the record.
    const Case cases[] = {
        {"distance count 10", withInt(distances0, 10)},
        {"distance count -1", withInt(distances0, -1)},
        {"HU count 5", withInt(hu0, 5)},
        {"path count 9000", withInt(pathHeader, 9000)},
        {"path record count differs", withInt(pathHeader + 12, 11)},
        {"line count 3", withInt(lineHeader, 3)},
        {"polyline window 7", withInt(windows, 7)},
        {"line window -2", withInt(windows + 4, -2)},
        {"axial position 48", withInt(positions, 48)},
        {"sagittal position -1", withInt(positions + 4, -1)},
        {"coronal position 64", withInt(positions + 8, 64)},
        {"NaN zoom", withDouble(zoom0, std::numeric_limits<double>::quiet_NaN())},
        {"huge zoom", withDouble(zoom0, 1.0e300)},
        {"pan beyond the limit", withInt(64, 1 << 30)},
        {"indicator mode 2", withInt(indicator0, 2)},
        {"indicator jaw 3", withInt(indicator0 + 4, 3)},
        {"indicator position beyond", withInt(indicator0 + 12, 100000)},
        {"indicator thickness 0", withInt(indicator0 + 24, 0)},
        {"indicator thickness above the largest slab", withInt(indicator0 + 24, 376)},
        {"band width beyond", withInt(indicator0 + 36, 1 << 20)},
        {"indicator mm NaN", withDouble(indicator0 + 16, std::nan(""))},
        {"distance point far away", withInt(distances0 + 4 + 44 + 12, 1 << 30)},
        {"path point far away", withInt(pathHeader + 12 + 12, -100000)},
    };
    for (const Case& c : cases) {
        MPRStatus s = DefaultState();
        // Unlike a short file, which is applied as far as it goes, a value out of range refuses
        // the whole file. The positions stand at the very end, so nothing may reach the state
        // before they have been checked too.
        EXPECT_FALSE(ReadMPRStatus(c.bytes, kLimits, s).accepted) << c.what;
        EXPECT_EQ(WriteMPRStatus(s), before) << c.what;
    }
    // The edges of the ranges are taken.
    MPRStatus s = DefaultState();
    EXPECT_TRUE(ReadMPRStatus(withInt(positions, 47), kLimits, s).complete);
    EXPECT_TRUE(ReadMPRStatus(withInt(indicator0 + 24, 375), kLimits, s).complete);
}

TEST(MPRState, PathsStopAtTheirLimits)
{
    MPRStatus s;
    for (int k = 0; k < kMaxPathPoints; ++k)
        ASSERT_TRUE(AppendPathPoint(s.irregularPath, {k % 64, k % 60, 3}));
    EXPECT_FALSE(AppendPathPoint(s.irregularPath, {1, 1, 1}));
    EXPECT_EQ(s.irregularPath.count, kMaxPathPoints);
    // A backup is the whole record: a copy taken at the start of a move holds the last point too.
    const MPRCutPath backup = s.irregularPath;
    // The index of the last point is kMaxPathPoints - 1, so a copy that stopped short of the full
    // array would fail here.
    EXPECT_EQ(backup.points[kMaxPathPoints - 1].x, (kMaxPathPoints - 1) % 64);

    EXPECT_TRUE(AppendPathPoint(s.linePath, {1, 1, 1}, kMaxLinePoints));
    EXPECT_TRUE(AppendPathPoint(s.linePath, {2, 1, 1}, kMaxLinePoints));
    EXPECT_FALSE(AppendPathPoint(s.linePath, {3, 1, 1}, kMaxLinePoints));
}

TEST(MPRState, ModesExcludeEachOther)
{
    const ModeKind kinds[] = {ModeKind::Explore, ModeKind::Irregular, ModeKind::Line, ModeKind::HU, ModeKind::Distance};
    const auto on = [](const MPRModes& m) {
        return int(m.explore) + int(m.irregular) + int(m.line) + int(m.hu) + int(m.distance);
    };
    for (ModeKind first : kinds)
        for (ModeKind second : kinds) {
            // A fresh MPRModes for each of the 25 pairs keeps one pair from influencing the next.
            MPRModes m;
            ToggleMode(m, first);
            const bool secondOn = ToggleMode(m, second);
            // ToggleMode returns whether the mode is on afterwards: a second press of the same
            // kind switches it off, a different kind replaces the first.
            EXPECT_EQ(secondOn, first != second);
            EXPECT_EQ(on(m), first != second ? 1 : 0);
            EXPECT_EQ(m.measureArmed, secondOn && (second == ModeKind::HU || second == ModeKind::Distance));
        }
}

TEST(MPRState, ExploreSpeed)
{
    struct Case {
        const char* text;
        int interval;
    };
    // The interval is 1000 - 9.9 * speed in ms, cut to an integer, with the speed held to 0..100:
    // 75 gives 257.5 and so 257, 99 gives 19.9 and so 19. Text without a leading number counts as
    // speed 0, and anything after the number is ignored.
    const Case cases[] = {{"100", 10}, {"150", 10}, {"0", 1000}, {"", 1000}, {"abc", 1000},
                          {"-20", 1000}, {"50", 505}, {" 75 %", 257}, {"99", 19}};
    for (const Case& c : cases)
        EXPECT_EQ(ExploreIntervalOfText(QString::fromLatin1(c.text)), c.interval) << c.text;
    // The shown speed follows the formula: 505 ms is 50 % (495 / 9.9 is exactly 50).
    EXPECT_EQ(ExploreSpeedOfInterval(10), 100);
    EXPECT_EQ(ExploreSpeedOfInterval(1000), 0);
    EXPECT_EQ(ExploreSpeedOfInterval(505), 50);
    // The angle advances by 3 degrees and wraps at 360, keeping the fraction: 358.5 + 3 = 361.5
    // becomes 1.5.
    EXPECT_DOUBLE_EQ(NextExploreAngle(357.0), 0.0);
    EXPECT_DOUBLE_EQ(NextExploreAngle(358.5), 1.5);
}

TEST(MPRState, MeasurementCommandsOnTheHitKind)
{
    namespace ms = vx::measure;
    SlotMeasurements slot;
    ResetMeasurements(slot);
    // A fifth HU box drops the first; the others move down and take their new slot's colour.
    for (int k = 1; k <= 5; ++k)
        ms::AddHuBox(slot, 10 * k, 10 * k);
    ASSERT_EQ(slot.huCount, kMaxHuBoxes);
    for (int k = 1; k <= 4; ++k) {
        const ms::Measurement m = ms::Decode(slot.hu[std::size_t(k)]);
        EXPECT_EQ(m.x1, 10 * (k + 1));
        EXPECT_EQ(m.colour, ms::StandardColours()[std::size_t(k)]);
    }
    // A COLORREF holds blue, green and red from the high byte to the low one, so 0x0000FF is red
    // and not blue.
    EXPECT_EQ(ms::StandardColours()[1], 0x0000FFu);   // red
    EXPECT_EQ(ms::StandardColours()[2], 0xFFFF00u);   // cyan

    for (int k = 1; k <= 3; ++k)
        ms::AddDistance(slot, k, k);
    // The hit names a distance place first and a HU place second, with -1 for no hit. Removing
    // place 2 moves the third distance down into it and clears the hit, so that it does not point
    // at the record that moved in.
    MeasurementHit hit{2, -1};
    RemoveHitMeasurement(slot, hit);
    EXPECT_EQ(slot.distanceCount, 2);
    EXPECT_EQ(ms::Decode(slot.distance[2]).x1, 3);
    EXPECT_EQ(hit.distance, -1);
    EXPECT_EQ(slot.huCount, 4);   // the other kind is untouched

    // With a HU box hit, toggling and removing all act on the HU table alone; the two distances
    // stay active and counted.
    hit = {-1, 1};
    ToggleHitMeasurements(slot, hit);
    EXPECT_FALSE(ms::FirstActive(slot.hu));
    EXPECT_TRUE(ms::FirstActive(slot.distance));
    RemoveAllHitMeasurements(slot, hit);
    EXPECT_EQ(slot.huCount, 0);
    EXPECT_EQ(slot.distanceCount, 2);
}

TEST(MPRState, DisplayModeSwitchesTheIndicatorAndItsTwin)
{
    IndicatorModes modes{};
    for (auto& w : modes)
        for (ViewModeRecord& r : w)
            r = {1, 2, 0};
    std::array<std::array<bool, 2>, 3> open{};
    // The open menu tells SwitchDisplayMode which indicator is meant; the mode is its last
    // argument.
    open[0][1] = true;   // window 0's second: the coronal plane
    DisplayModeSwitch s = SwitchDisplayMode(modes, open, 0);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(s.planeWindow, kCoronalWindow);
    EXPECT_EQ(modes[0][1].nMode, 0);
    EXPECT_EQ(modes[1][0].nMode, 0);   // the twin
    EXPECT_EQ(modes[0][0].nMode, 1);
    EXPECT_FALSE(open[0][1]);

    // The same mode again changes and computes nothing.
    open[1][0] = true;
    s = SwitchDisplayMode(modes, open, 0);
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.changed);
    // No open menu: nothing.
    EXPECT_FALSE(SwitchDisplayMode(modes, open, 1).found);

    // Every plane has exactly two indicators, each the other's twin.
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 2; ++k) {
            const IndicatorRef t = IndicatorTwin(w, k);
            EXPECT_EQ(IndicatorPlane(t.window, t.which), IndicatorPlane(w, k));
            // A window has no indicator for its own plane, which leaves the two others: the
            // coronal plane is reached from windows 0 and 1.
            EXPECT_NE(IndicatorPlane(w, k), w);
            const IndicatorRef back = IndicatorTwin(t.window, t.which);
            EXPECT_EQ(back.window, w);
            EXPECT_EQ(back.which, k);
        }
}

} // namespace
