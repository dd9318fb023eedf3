/*
 * Tests the measurement tables that windows and sections share, their 44-byte records, the hit
 * tests, the HU statistics and the label texts. A table is a span of records with a separate
 * count; places start at 1 and entry 0 is scratch space that takes the record pushed out of a full
 * table. Adding puts both ends on one point and SetEnd then moves the second, so the tests call
 * them in that order. The statistics are checked against small hand-made images and against a
 * plain reference computed in the test.
 */
#include "screens/pipeline/model/Measurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vx::measure;

namespace {

// Places 1..count of a table as (number, colour) pairs.
std::vector<std::pair<int, COLORREF>> Places(std::span<const MeasurementRecord> records, int count)
{
    // Reads from index 1, as entry 0 is not a place.
    std::vector<std::pair<int, COLORREF>> out;
    for (int k = 1; k <= count; ++k) {
        const Measurement m = Decode(records[std::size_t(k)]);
        out.emplace_back(m.number, m.colour);
    }
    return out;
}

} // namespace

TEST(Measurements, FullTablesDropTheOldestAndRecolourByPlace)
{
    SlotMeasurements slot;
    // The return value is the place taken: 1, 2, 3, 4 and again 4 once the table is full.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(AddHuBox(slot, 10 * i, 5 * i), std::min(i + 1, 4));
    EXPECT_EQ(slot.huCount, 4);
    // The first box fell into the scratch entry; the three others moved to places 1..3 with their numbers 2..4.
    const std::vector<std::pair<int, COLORREF>> hu = {{2, 0x0000FF}, {3, 0xFFFF00}, {4, 0x00FF00}, {4, 0x00FFFF}};
    EXPECT_EQ(Places(HuBoxes(slot), 4), hu);
    EXPECT_EQ(Decode(slot.hu[0]).x1, 0);
    const Measurement newest = Decode(slot.hu[4]);
    EXPECT_TRUE(newest.active);
    EXPECT_EQ(newest.x1, 40);
    EXPECT_EQ(newest.x2, 40);
    EXPECT_EQ(newest.y2, 20);

    // Ten distances for nine places: the one starting at 0 drops out and those starting at 1 to 9
    // remain.
    for (int i = 0; i < 10; ++i)
        AddDistance(slot, i, i);
    EXPECT_EQ(slot.distanceCount, 9);
    EXPECT_EQ(Decode(slot.distance[1]).x1, 1); // the first distance was dropped
    EXPECT_EQ(Decode(slot.distance[9]).x1, 9);
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(Decode(slot.distance[std::size_t(k)]).colour, StandardColours()[std::size_t(k)]);

    // A section's smaller tables work the same way: a third box of two drops the oldest.
    std::array<MeasurementRecord, 3> section{};
    std::int32_t count = 0;
    for (int i = 1; i <= 3; ++i)
        AddMeasurement(section, count, i, i);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Decode(section[1]).x1, 2);
    EXPECT_EQ(Decode(section[2]).x1, 3);
}

TEST(Measurements, RemoveToggleAndRecordBytes)
{
    SlotMeasurements slot;
    for (int i = 1; i <= 4; ++i)
        AddDistance(slot, i, i);
    // 5 lies beyond the count of 4 and 0 is the scratch entry, so both are refused and the count
    // stays as it is.
    EXPECT_FALSE(RemoveMeasurement(Distances(slot), slot.distanceCount, 5));
    EXPECT_FALSE(RemoveMeasurement(Distances(slot), slot.distanceCount, 0));
    EXPECT_TRUE(RemoveMeasurement(Distances(slot), slot.distanceCount, 2));
    EXPECT_EQ(slot.distanceCount, 3);
    // The numbers 3 and 4 survive the move down, while the colours are those of places 2 and 3.
    const std::vector<std::pair<int, COLORREF>> left = {{1, 0x0000FF}, {3, 0xFFFF00}, {4, 0x00FF00}};
    EXPECT_EQ(Places(Distances(slot), 3), left);

    // Toggling follows place 1, for every place of the table.
    EXPECT_FALSE(ToggleAllActive(Distances(slot)));
    for (std::size_t k = 1; k < slot.distance.size(); ++k)
        EXPECT_FALSE(Decode(slot.distance[k]).active);
    EXPECT_TRUE(ToggleAllActive(Distances(slot)));
    EXPECT_TRUE(FirstActive(Distances(slot)));

    // The padding bytes are kept as held; the fields sit at their file offsets.
    MeasurementRecord r{};
    // The active flag takes byte 0 and the number starts at 4, so bytes 1 to 3 are padding. Encode
    // has to leave them alone for a file to be written back as it was read.
    r[1] = 0xAB;
    Encode({true, 7, 0x123456, 1, 2, 3, 4, {5, 6, 7, 8}}, r);
    EXPECT_EQ(r[1], 0xAB);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[4], 7);
    // 0x56 is the low byte of the colour 0x123456, which comes first in little-endian order.
    EXPECT_EQ(r[8], 0x56);
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(r[24], 4);
    // The last field, the label's bottom edge, starts at 40 and ends the record at 44 bytes.
    EXPECT_EQ(r[40], 8);
    const Measurement back = Decode(r);
    EXPECT_EQ(back.label.right, 7);
    EXPECT_EQ(back.y2, 4);
}

TEST(Measurements, HitTestsOfLabelsLinesAndBoxes)
{
    SlotMeasurements slot;
    AddDistance(slot, 0, 0);
    SetEnd(slot.distance[1], 10, 0);
    AddDistance(slot, 0, 10);
    SetEnd(slot.distance[2], 0, 30);
    SetLabel(slot.distance[2], {5, 20, 100, 32});
    struct Case {
        double x, y;
        int line;
    };
    for (const Case& c : {Case{5, 1, 1}, Case{12, 0, 1}, Case{13, 0, -1}, Case{1, 20, 2}, Case{0, 33, -1}})
        EXPECT_EQ(HitTestDistanceLine(Distances(slot), slot.distanceCount, c.x, c.y, 2.0), c.line) << c.x << "," << c.y;
    EXPECT_EQ(HitTestLabel(Distances(slot), slot.distanceCount, 5, 20), 2);
    EXPECT_EQ(HitTestLabel(Distances(slot), slot.distanceCount, 100, 20), -1); // right edge excluded
    EXPECT_EQ(HitTestLabel(Distances(slot), 1, 5, 20), -1);                    // beyond the count

    AddHuBox(slot, 30, 40);
    // The second corner lies above and to the left of the first, so the hit test has to order the
    // corners itself. The box's edges belong to it: (10, 40) hits, and x = 31 hits only with a
    // tolerance of 1.
    SetEnd(slot.hu[1], 10, 20);
    EXPECT_EQ(HitTestBox(HuBoxes(slot), slot.huCount, 10, 40), 1);
    EXPECT_EQ(HitTestBox(HuBoxes(slot), slot.huCount, 31, 40), -1);
    EXPECT_EQ(HitTestBox(HuBoxes(slot), slot.huCount, 31, 40, 1.0), 1);
}

TEST(Measurements, StatisticsTextsAndAreaUseEachAxisSpacing)
{
    // 3 x 2 values 10..60 in a 4 x 3 image.
    const std::int16_t image[12] = {10, 20, 30, 99, 40, 50, 60, 99, 99, 99, 99, 99};
    const Spacing spacing{0.3, 0.5};
    // The corners are given in reverse and are both inclusive: columns 0..2 and rows 0..1. The 99s
    // border this box, so one row or column too many would change the maximum.
    const HuStatistics s = ComputeHuStatistics(image, 4, 3, 2, 1, 0, 0);
    ASSERT_TRUE(s.counted);
    EXPECT_EQ(s.count, 6);
    const QStringList lines = HuStatisticLines(s, true, HuArea(s.count, spacing));
    // The squared deviations from 35 add up to 1750; divided by n - 1 = 5 and rooted this gives
    // 18.7. The area is 6 pixels of 0.3 * 0.5 mm2.
    EXPECT_EQ(lines, QStringList({"Mean=35 ", "SD=18.7 ", "HU min=10 ", "HU max=60 ", "Area= 0.9 mm2 "}));
    EXPECT_DOUBLE_EQ(HuArea(s.count, spacing), 6 * 0.3 * 0.5);

    // Wholly outside on one axis: nothing counted; partly outside: clamped.
    struct Box {
        int x1, y1, x2, y2;
        bool counted;
        int count;
    };
    // The image has columns 0..3 and rows 0..2, so the box from (-3, -3) to (0, 0) keeps one pixel
    // and the one from (2, 2) keeps columns 2 and 3 of the last row.
    for (const Box& b : {Box{-5, 0, -1, 2, false, 0}, Box{4, 0, 9, 2, false, 0}, Box{0, 3, 3, 8, false, 0},
                         Box{-3, -3, 0, 0, true, 1}, Box{2, 2, 9, 9, true, 2}}) {
        const HuStatistics o = ComputeHuStatistics(image, 4, 3, b.x1, b.y1, b.x2, b.y2);
        EXPECT_EQ(o.counted, b.counted);
        EXPECT_EQ(o.count, b.count);
    }
    const HuStatistics none = ComputeHuStatistics(image, 4, 3, 10, 10, 20, 20);
    // The area passed in is ignored when nothing was counted: 12.0 goes in and 0.0 is shown.
    EXPECT_EQ(HuStatisticLines(none, true, 12.0),
              QStringList({"Mean=undefined ", "SD=undefined ", "HU min=n/a", "HU max=n/a", "Area= 0.0 mm2 "}));
    EXPECT_EQ(HuStatisticLines(none, false, 0.0).size(), 4);
    // A single pixel has to be handled apart, since n - 1 would be 0.
    EXPECT_DOUBLE_EQ(ComputeHuStatistics(image, 4, 3, 1, 1, 1, 1).sd, 0.0);

    // A large box of values near 3000: the squared deviations do not wrap.
    std::vector<std::int16_t> large(500 * 500);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = std::int16_t(i % 2 ? 3100 : 2900);
    const HuStatistics big = ComputeHuStatistics(large.data(), 500, 500, 0, 0, 499, 499);
    EXPECT_EQ(big.mean, 3000);
    EXPECT_NEAR(big.sd, 100.0, 0.01);
}

TEST(Measurements, StatisticsMatchATwoPassReferenceAtTheSampleLimits)
{
    // Samples at both ends of 16 bits (and the -32500 outside the volume) in boxes of odd widths, with tails that the
    // wide path does not cover and a row longer than its 32-bit sums could hold without being flushed.
    const int width = 40000, height = 7;
    std::vector<std::int16_t> image(std::size_t(width) * height);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The values depend on the index alone, so each run tests the same image.
        const std::size_t r = (i * 2654435761u) >> 7;
        image[i] = std::int16_t(r % 5 == 0 ? -32768 : r % 5 == 1 ? 32767 : r % 5 == 2 ? -32500 : int(r % 4001) - 1000);
    }
    struct Box {
        int x1, y1, x2, y2;
    };
    for (const Box& b : {Box{0, 0, width - 1, height - 1}, Box{3, 1, 3, 1}, Box{5, 2, 11, 2}, Box{17, 0, 2, 6},
                         Box{100, 3, 140, 5}, Box{-10, -10, 6, 6}}) {
        SCOPED_TRACE(::testing::Message() << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2);
        // Clamping alone is enough in this reference because each box overlaps the image. A box
        // wholly outside would be pulled onto the edge and counted here, while ComputeHuStatistics
        // counts nothing.
        const int left = std::clamp(std::min(b.x1, b.x2), 0, width - 1);
        const int right = std::clamp(std::max(b.x1, b.x2), 0, width - 1);
        const int top = std::clamp(std::min(b.y1, b.y2), 0, height - 1);
        const int bottom = std::clamp(std::max(b.y1, b.y2), 0, height - 1);
        std::int64_t sum = 0, n = 0;
        int lo = 32767, hi = -32768;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const int v = image[std::size_t(y) * width + x];
                sum += v;
                ++n;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // The mean is cut to a whole number before the second pass, and the deviations refer to
        // that number. For 1 and 2 this gives mean 1 and sd 1, not 0.71.
        const std::int16_t mean = std::int16_t(sum / n);
        std::int64_t squares = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const std::int64_t d = image[std::size_t(y) * width + x] - mean;
                squares += d * d;
            }
        const HuStatistics s = ComputeHuStatistics(image.data(), width, height, b.x1, b.y1, b.x2, b.y2);
        ASSERT_TRUE(s.counted);
        EXPECT_EQ(s.count, n);
        EXPECT_EQ(s.mean, mean);
        EXPECT_EQ(s.min, lo);
        EXPECT_EQ(s.max, hi);
        // Compared without a tolerance: the squares are summed as integers, so the root has to
        // come out the same to the last bit.
        EXPECT_EQ(s.sd, n > 1 ? std::sqrt(double(squares) / double(n - 1)) : 0.0);
    }
}

TEST(Measurements, LengthsAndLabels)
{
    Measurement m;
    m.x1 = 2;
    m.y1 = 1;
    m.x2 = 5;
    m.y2 = 5;
    EXPECT_DOUBLE_EQ(FlatLength(m, {1.0, 1.0}), 5.0);
    // Each axis is scaled before the root is taken: 3 columns of 0.5 mm and 4 rows of 2 mm.
    EXPECT_DOUBLE_EQ(FlatLength(m, {0.5, 2.0}), std::sqrt(1.5 * 1.5 + 8.0 * 8.0));
    EXPECT_EQ(DistanceLabel(1, false, kFlatDistanceName, 5.0), " Flat D=5.00 mm");
    EXPECT_EQ(DistanceLabel(2, true, kCurvedDistanceName, 12.345), " 2 -  Curved D=12.35 mm");
    // The last argument tells whether the length is known; when it is false, the text shows n/a in
    // place of the 0.0 passed in.
    EXPECT_EQ(DistanceLabel(2, true, kTrueDistanceName, 0.0, false), " 2 -  True 3D D= n/a");
    struct End {
        int x, y;
        bool usable;
    };
    // In an image of 100 by 40 the usable area is columns 20..79 and rows 0..31; the cases stand
    // on both sides of each column edge and of the lower row edge.
    for (const End& e : {End{19, 5, false}, End{20, 5, true}, End{79, 5, true}, End{80, 5, false}, End{40, -1, false},
                         End{40, 31, true}, End{40, 32, false}})
        EXPECT_EQ(PanoramicEndUsable(e.x, e.y, 100, 40), e.usable) << e.x << "," << e.y;
}
