// The TMJ screen's condyle geometry: the default lines, the lines record and its check, the sample array, the
// cross-sections' records, the 3D sub-box, the quarter turn and the handle drags, with lines of length 0.
#include "screens/tmj/model/TMJGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vx::tmj;

namespace {

// The four values leave the direction ux, uy unset, so each call gives lines with no direction
// from an earlier build. The default left line serves the tests that only work on the right one.
CondyleLines Lines(CondyleLine right, CondyleLine left = {300, 300, 400, 300})
{
    CondyleLines lines;
    lines.Line(kRightSide) = right;
    lines.Line(kLeftSide) = left;
    return lines;
}

} // namespace

TEST(TMJGeometry, DefaultLinesScaleWithTheColumnCountAndRoundTripTheRecord)
{
    CondyleLines lines = DefaultCondyleLines(512);
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).x0, 63.0);
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).y1, 380.0);
    EXPECT_DOUBLE_EQ(lines.Line(kLeftSide).x1, 430.0);
    lines = DefaultCondyleLines(300);   // 300 x 63 / 512 = 36.9 ... truncated
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).x0, 36.0);
    EXPECT_DOUBLE_EQ(lines.Line(kLeftSide).y0, 225.0);
    EXPECT_DOUBLE_EQ(lines.Line(kLeftSide).y1, 179.0);

    // The second encoding must carry this value too: a decoder that dropped ux would give
    // different bytes.
    lines.Line(kLeftSide).ux = 0.6;
    const QByteArray bytes = EncodeCondyleLines(lines);
    ASSERT_EQ(bytes.size(), kLinesRecordSize);
    CondyleLines back;
    ASSERT_TRUE(DecodeCondyleLines(bytes, back));
    EXPECT_EQ(EncodeCondyleLines(back), bytes);
    // A block is eight doubles, 64 bytes, so 191 bytes cannot hold three whole blocks and the
    // record must be refused.
    EXPECT_FALSE(DecodeCondyleLines(bytes.first(191), back));
}

TEST(TMJGeometry, OnlyFiniteLinesInsideTheImageAreUsable)
{
    // NaN compares false with everything, so a check that only rejects values below 0 or past the
    // limit would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // block 0 or 1 is a line and 2 the spare one; field counts through x0, y0, x1, y1, cx, cy, ux,
    // uy, so field 6 is ux.
    struct Case {
        const char* name;
        int block, field;
        double value;
        bool usable;
    } cases[] = {
        {"defaults", 0, 0, 63.0, true},
        {"NaN start", 0, 0, nan, false},
        {"infinite end", 1, 3, inf, false},
        {"huge", 1, 2, 1e300, false},
        {"negative", 0, 1, -1.0, false},
        {"x at the column count", 0, 2, 512.0, false},
        {"y at the row count", 1, 1, 400.0, false},
        {"last pixel", 0, 2, 511.0, true},
        {"NaN direction", 0, 6, nan, false},
        {"NaN in the spare block", 2, 5, nan, false},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, so that the one field written below decides the result.
        CondyleLines lines = DefaultCondyleLines(512);
        CondyleLine& l = lines.blocks[std::size_t(c.block)];
        double* fields[] = {&l.x0, &l.y0, &l.x1, &l.y1, &l.cx, &l.cy, &l.ux, &l.uy};
        *fields[c.field] = c.value;
        // The limits are exclusive: with 512 columns x = 511 passes and 512 fails, and with 400
        // rows y = 400 fails.
        EXPECT_EQ(CondyleLinesUsable(lines, 512, 400), c.usable) << c.name;
    }
}

TEST(TMJGeometry, SampleArrayCountsStepsAndPerpendiculars)
{
    // A right line of length 100 along x, a left line of length 0.
    CondyleLines lines = Lines({10, 50, 110, 50}, {200, 80, 200, 80});
    const int length = CondyleViewLength(0.3);
    EXPECT_EQ(length, 233);
    EXPECT_EQ(RoundUp4(length), 236);
    // 5 / 0.3 = 16.67 gives 16 whole pixels, not 17.
    EXPECT_EQ(CondyleSlabPixels(5.0, 0.3), 16);
    const CondyleSamples s = BuildCondyleSamples(lines, length);
    // A count is the line's length plus 2, so even a line of length 0 has the two samples read
    // below.
    EXPECT_EQ(s.CountRight(), 102);
    EXPECT_EQ(s.CountLeft(), 2);
    // Steps start at 1 and the left side's records follow the right's, so index 0 is the one extra
    // record.
    ASSERT_EQ(s.records.size(), std::size_t(102 + 2 + 1));
    // The right line's view: 101 columns in an image 104 wide, from column 1.
    EXPECT_EQ(RoundUp4(s.CountRight()), 104);
    // Steps 1 to 101 fill columns 1 to 101, leaving columns 0, 102 and 103 of the 104 as the
    // margin.
    EXPECT_EQ(CondyleViewColumn(104, 102, 1), 1);
    EXPECT_EQ(CondyleViewColumn(104, 102, 101), 101);
    // Step 1 is the line's start, so step 8 lies 7 pixels along it: 10 + 7 = 17.
    const CondyleSample& g7 = s.Record(kRightSide, 8);
    EXPECT_DOUBLE_EQ(g7.px, 17.0);
    EXPECT_DOUBLE_EQ(g7.py, 50.0);
    EXPECT_DOUBLE_EQ(g7.nx, 0.0);
    // The normal is the direction turned a quarter, (-uy, ux): (1, 0) gives (0, 1).
    EXPECT_DOUBLE_EQ(g7.ny, 1.0);
    // The perpendicular reaches half the view length to each side, in whole pixels: 233 / 2 = 116.
    EXPECT_DOUBLE_EQ(g7.ay, 50.0 - 116);
    EXPECT_DOUBLE_EQ(g7.by, 50.0 + 116);
    // Building the samples also writes the direction back into the lines, which is why they are
    // not const here.
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).ux, 1.0);
    // The zero-length line never had a direction: it takes (1, 0); its two samples step from its point along it.
    EXPECT_DOUBLE_EQ(lines.Line(kLeftSide).ux, 1.0);
    EXPECT_DOUBLE_EQ(lines.Line(kLeftSide).uy, 0.0);
    for (int step : {1, 2}) {
        const CondyleSample& r = s.Record(kLeftSide, step);
        EXPECT_DOUBLE_EQ(r.px, 200.0 + step - 1);
        EXPECT_DOUBLE_EQ(r.py, 80.0);
        EXPECT_DOUBLE_EQ(r.ny, 1.0);
        // Dividing by a length of 0 would put NaN or infinity into the perpendicular's ends.
        EXPECT_TRUE(std::isfinite(r.ax) && std::isfinite(r.by));
    }
    // Shrunk to a point, a line keeps the direction it had.
    lines = Lines({0, 0, 0, 30});
    // Called for the direction it stores, (0, 1). Without this build before the line shrinks,
    // there would be no direction to keep and the line would fall back to (1, 0).
    BuildCondyleSamples(lines, length);
    lines.Line(kRightSide).y1 = 0.0;
    const CondyleSamples point = BuildCondyleSamples(lines, length);
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).ux, 0.0);
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).uy, 1.0);
    EXPECT_DOUBLE_EQ(point.Record(kRightSide, 1).nx, -1.0);
}

TEST(TMJGeometry, CrossSectionRecordsAroundThePosition)
{
    // Window 8 shows the position itself and each neighbour is one spacing further: record =
    // position + (window - 8) x spacing + 1. For position 50, window 4 gives 50 - 40 + 1 = 11. For
    // position 5, window 7 gives -4, before the line, so no section.
    struct Case {
        int position, spacing;
        int right[9];
    } cases[] = {
        {50, 10, {11, 21, 31, 41, 51, 61, 71, 81, 91}},
        {5, 10, {kNoSection, kNoSection, kNoSection, kNoSection, 6, 16, 26, 36, 46}},
        {90, 10, {51, 61, 71, 81, 91, 101, kNoSection, kNoSection, kNoSection}},
    };
    for (const Case& c : cases)
        for (int i = 4; i <= 12; ++i) {
            EXPECT_EQ(CrossSectionSide(i), kRightSide);
            EXPECT_EQ(CrossSectionRecord(i, c.position, c.spacing, 102, 60), c.right[i - 4])
                << "position " << c.position << " window " << i;
        }
    // The left side's records follow the right line's.
    EXPECT_EQ(CrossSectionRecord(17, 20, 10, 102, 60), 21 + 102);
    EXPECT_EQ(CrossSectionRecord(20, 20, 10, 102, 60), 51 + 102);
    // Step 20 + 40 + 1 = 61 is checked against the left line's own count of 60, before the right
    // side's 102 is added.
    EXPECT_EQ(CrossSectionRecord(21, 20, 10, 102, 60), kNoSection);
    // With both flags false only the right side is mirrored; the first flag turns that off and the
    // second turns the left side's on.
    EXPECT_TRUE(CrossSectionMirrored(kRightSide, false, false));
    EXPECT_FALSE(CrossSectionMirrored(kRightSide, true, false));
    EXPECT_FALSE(CrossSectionMirrored(kLeftSide, false, false));
    EXPECT_TRUE(CrossSectionMirrored(kLeftSide, false, true));
    EXPECT_DOUBLE_EQ(MidlineDistance(300.0, 256, 0.3), 44 * 0.3);
}

TEST(TMJGeometry, RenderBoxIsASquareAroundTheMidpoint)
{
    const VolumeExtent volume{512, 512, 400, 0.3};
    CondyleLines lines = Lines({100, 200, 200, 200}, {500, 10, 510, 10});
    const RenderBox box = UpdateRenderBox(lines, kRightSide, volume, 170);
    // The call also stores the midpoint in the line, besides returning the box.
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).cx, 150.0);
    EXPECT_DOUBLE_EQ(lines.Line(kRightSide).cy, 200.0);
    // Half the line's length, 50, to each side of x = 150 gives 100 to 200. Both ends count, so
    // that is 101 wide, and the far end gives way to reach a multiple of 4.
    EXPECT_EQ(box.x0, 100);
    EXPECT_EQ(box.x1, 199);   // 101 wide cut to 100
    EXPECT_EQ(box.y0, 150);
    EXPECT_EQ(box.y1, 249);
    // The level is not the middle of the box: it takes 34 slices before 170 and 166 after. The 201
    // slices are not lowered to a multiple of 4.
    EXPECT_EQ(box.z0, 136);
    EXPECT_EQ(box.z1, 336);
    // At the volume's edges the box is cut, and still a multiple of 4 wide.
    const RenderBox edge = UpdateRenderBox(lines, kLeftSide, volume, 10);
    // Midpoint 505 with half length 5 gives 500 to 510, 11 wide, lowered to 8 and so ending at
    // 507.
    EXPECT_EQ(edge.x0, 500);
    EXPECT_EQ(edge.x1, 507);
    EXPECT_EQ(edge.y0, 5);
    EXPECT_EQ(edge.y1, 12);
    // 10 - 34 = -24 is held at the first slice.
    EXPECT_EQ(edge.z0, 0);
    // A line of length 0 gives an empty box, not a negative one.
    lines = Lines({50, 50, 50, 50});
    const RenderBox point = UpdateRenderBox(lines, kRightSide, volume, 170);
    // The single pixel at 50 is lowered to a width of 0, so x1 ends one below x0; a user of the
    // box has to expect that.
    EXPECT_EQ(point.x1 - point.x0 + 1, 0);
    EXPECT_EQ(point.y1 - point.y0 + 1, 0);
}

TEST(TMJGeometry, TurnsAndHandleDrags)
{
    for (int side : {kRightSide, kLeftSide}) {
        CondyleLines lines = Lines({63, 313, 180, 380}, {321, 385, 430, 307});
        // A copy, since the turns below change the line in place.
        const CondyleLine before = lines.Line(side);
        std::uint8_t flag = 0;
        TurnLine(lines, side, flag);
        EXPECT_EQ(flag, 1);
        // The cosine ignores length, so it tests the turn alone: 0 is a quarter turn, 1 the old
        // direction and -1 a half turn.
        const auto cosine = [&before](const CondyleLine& l) {
            return ((l.x1 - l.x0) * (before.x1 - before.x0) + (l.y1 - l.y0) * (before.y1 - before.y0))
                   / (l.Length() * before.Length());
        };
        EXPECT_NEAR(cosine(lines.Line(side)), 0.0, 0.01);
        // The flag makes the second turn go back. Turning on in the same sense would give a cosine
        // of -1.
        TurnLine(lines, side, flag);
        EXPECT_EQ(flag, 0);
        const CondyleLine& back = lines.Line(side);
        // The direction is restored; the end points within the integer halving.
        EXPECT_NEAR(cosine(back), 1.0, 1e-4);
        EXPECT_NEAR(back.x0, before.x0, 1.0);
        EXPECT_NEAR(back.y1, before.y1, 1.0);
    }
    // The sides turn in opposite senses.
    CondyleLines a = Lines({0, 0, 100, 0}, {0, 0, 100, 0});
    std::uint8_t right = 0, left = 0;
    TurnLine(a, kRightSide, right);
    TurnLine(a, kLeftSide, left);
    // Both lines turn about their midpoint (50, 0), so the end lands half a length away, at y =
    // -50 or 50.
    EXPECT_DOUBLE_EQ(a.Line(kRightSide).y1, -50.0);
    EXPECT_DOUBLE_EQ(a.Line(kLeftSide).y1, 50.0);
    // A point stays a point.
    a = Lines({40, 40, 40, 40});
    TurnLine(a, kRightSide, right);
    EXPECT_DOUBLE_EQ(a.Line(kRightSide).x0, 40.0);
    EXPECT_DOUBLE_EQ(a.Line(kRightSide).y1, 40.0);

    // Handles 1 to 3 are the right line's start, middle and end, 4 to 6 the left line's. An end
    // handle moves the other end the opposite way, a middle handle shifts both, and 0 moves
    // nothing.
    struct Case {
        int handle, dx, dy;
        CondyleLine right, left;
    } cases[] = {
        {1, 5, 0, {15, 20, 105, 20}, {300, 300, 400, 300}},   // the end moves by (-5, 0)
        {3, 0, 4, {10, 16, 110, 24}, {300, 300, 400, 300}},
        {2, -3, 7, {7, 27, 107, 27}, {300, 300, 400, 300}},
        {4, 5, 0, {10, 20, 110, 20}, {305, 300, 395, 300}},
        {5, 1, 1, {10, 20, 110, 20}, {301, 301, 401, 301}},
        {6, 0, -10, {10, 20, 110, 20}, {300, 310, 400, 290}},
        {0, 9, 9, {10, 20, 110, 20}, {300, 300, 400, 300}},
    };
    for (const Case& c : cases) {
        CondyleLines lines = Lines({10, 20, 110, 20});
        const CondyleLine& grabbed = lines.Line(c.handle <= 3 ? kRightSide : kLeftSide);
        // The end points are copied before the move because grabbed refers to the line that
        // MoveHandle changes.
        const std::array<int, 4> grab{int(grabbed.x0), int(grabbed.y0), int(grabbed.x1), int(grabbed.y1)};
        MoveHandle(lines, c.handle, grab, c.dx, c.dy);
        // Both sides are compared, so a drag that also disturbed the other line would fail.
        for (int side : {kRightSide, kLeftSide}) {
            const CondyleLine& got = lines.Line(side);
            const CondyleLine& want = side == kRightSide ? c.right : c.left;
            EXPECT_DOUBLE_EQ(got.x0, want.x0) << "handle " << c.handle;
            EXPECT_DOUBLE_EQ(got.y0, want.y0) << "handle " << c.handle;
            EXPECT_DOUBLE_EQ(got.x1, want.x1) << "handle " << c.handle;
            EXPECT_DOUBLE_EQ(got.y1, want.y1) << "handle " << c.handle;
        }
    }
    // A drag of an end handle turns about the truncated midpoint: (10, 20)-(111, 20) has M = (60, 20).
    CondyleLines odd = Lines({10, 20, 111, 20});
    MoveHandle(odd, 1, {10, 20, 111, 20}, 5, 0);
    // The start goes to 15 and the end to its mirror image, 2 x 60 - 15 = 105. The exact midpoint
    // 60.5 would give 106.
    EXPECT_DOUBLE_EQ(odd.Line(kRightSide).x1, 105.0);
}
