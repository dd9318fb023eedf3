/*
 * Checks how implant distances and HU boxes are stored, labelled and converted between panoramic
 * and volume positions, and how wheel turns become steps. Expected values are literals or are
 * worked out in the test itself, so a change to a rounding, limit or text format shows up here.
 * The position tests share one artificial arch whose geometry is simple enough to follow by hand.
 * They map panoramic points into the volume and then measure between the results or map them back.
 */
#include "screens/implant/model/ImplantMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vx::implant;

namespace {

// A straight arch along x at row 100: normal k crosses sample k at column 20 + k, its segment from row 90 to 110.
vx::pano::ArchTables StraightArch(int count)
{
    vx::pano::ArchTables jaw;
    jaw.slice = 40;
    // Samples count from 1. Slot 0 holds the number of samples in its x field, which is why both
    // tables have count + 1 entries.
    jaw.normals.resize(std::size_t(count) + 1);
    jaw.normals[0].x1 = count;
    jaw.curve.resize(std::size_t(count) + 1);
    jaw.curve[0].x = count;
    for (int k = 1; k <= count; ++k) {
        vx::pano::ArchNormal& n = jaw.normals[std::size_t(k)];
        n.x1 = n.x2 = 20 + k;
        n.y1 = 90;
        n.y2 = 110 + (k % 2); // midpoints at 100 or 100.5
        n.dx = 0;
        n.dy = -1;
        jaw.curve[std::size_t(k)] = {double(20 + k), 100.0};
    }
    return jaw;
}

vx::measure::Measurement Line(int x1, int y1, int x2, int y2)
{
    vx::measure::Measurement m;
    m.x1 = x1, m.y1 = y1, m.x2 = x2, m.y2 = y2;
    return m;
}

} // namespace

TEST(ImplantMeasurements, EachPlaceDropsItsOldestAtItsLimit)
{
    struct Case {
        const char* name;
        bool section;
        bool distance;
        int limit;
    };
    for (const Case& c : {Case{"pane distances", false, true, 9}, Case{"pane HU", false, false, 4},
                          Case{"section distances", true, true, 4}, Case{"section HU", true, false, 2}}) {
        SCOPED_TRACE(c.name);
        vx::pano::SlotMeasurements pane;
        SectionMeasurements section;
        // The list refers to the records inside pane or section, so both objects have to outlive
        // it.
        const RecordList list = c.section ? (c.distance ? SectionDistances(section) : SectionHuBoxes(section))
                                          : (c.distance ? PaneDistances(pane) : PaneHuBoxes(pane));
        ASSERT_EQ(Limit(list), c.limit);
        // The bound is inclusive, so one record more than the limit is added. The last call must
        // still return the limit, because the oldest record made room for it.
        for (int i = 0; i <= c.limit; ++i)
            EXPECT_EQ(AddTo(list, 100 + i, 200 + i), std::min(i + 1, c.limit));
        ASSERT_EQ(UsedCount(list), c.limit);
        // The first went; the others moved down one place in order, each in its new place's colour.
        for (int k = 1; k <= c.limit; ++k) {
            const vx::measure::Measurement m = vx::measure::Decode(list.records[std::size_t(k)]);
            EXPECT_EQ(m.x1, 100 + k) << k;
            EXPECT_EQ(m.colour, vx::measure::StandardColours()[std::size_t(k)]) << k;
        }
    }
}

TEST(ImplantMeasurements, SectionHuTexts)
{
    // One pixel: its value, SD 0.
    std::vector<short> image(16 * 16, 0);
    // Row 5, column 7: the index is row x width + column, matching the one-pixel box 7,5 to 7,5
    // below.
    image[5 * 16 + 7] = 1234;
    vx::measure::HuStatistics s = vx::measure::ComputeHuStatistics(image.data(), 16, 16, 7, 5, 7, 5);
    EXPECT_EQ(SectionHuLines(s), (QStringList{"M=1234", "SD=0.0"}));
    EXPECT_EQ(PaneHuLines(s, 0.5, false).last(), "Area=0.50 mm2 ");
    EXPECT_EQ(PaneHuLines(s, 0.5, true).size(), 4) << "no area on the Zavrin pane";
    // Columns 20 to 30 lie wholly outside the 16-pixel image, so no pixel is counted. The texts
    // then show question marks and the area drops to 0.
    s = vx::measure::ComputeHuStatistics(image.data(), 16, 16, 20, 2, 30, 8);
    EXPECT_EQ(SectionHuLines(s), (QStringList{"M=??", "SD=??"}));
    EXPECT_EQ(PaneHuLines(s, 3.0, false).last(), "Area=0.00 mm2 ");

    // 500 x 500 values near 3000: the squared deviations do not wrap (a double-precision reference about the
    // stored mean).
    std::vector<short> big(500 * 500);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < big.size(); ++i) {
        // 7919 leaves 7 on division by 23, so the values run through all of 2990 to 3012 in a
        // scattered order.
        big[i] = short(2990 + (i * 7919) % 23);
        sum += big[i];
    }
    // Integer division drops the fraction. The true mean is about 3000.99996, so 3000 is stored,
    // and deviations taken about it give an SD near 6.7 instead of 6.6. The reference must use the
    // same truncated mean to agree within 1e-9.
    const short mean = short(sum / std::int64_t(big.size()));
    double squares = 0.0;
    for (short v : big)
        squares += double(v - mean) * double(v - mean);
    const double reference = std::sqrt(squares / double(big.size() - 1));
    s = vx::measure::ComputeHuStatistics(big.data(), 500, 500, 0, 0, 499, 499);
    EXPECT_EQ(s.mean, mean);
    EXPECT_NEAR(s.sd, reference, 1e-9);
    EXPECT_EQ(SectionHuLines(s)[1], QString::asprintf("SD=%3.1f", reference));
}

TEST(ImplantMeasurements, DistanceLabels)
{
    // A lone distance (1, 1) carries no number, while 2 of 2 gets "2 - " in front.
    EXPECT_EQ(SectionDistanceText(1, 1, 12.345), "12.35 mm");
    EXPECT_EQ(SectionDistanceText(2, 2, 3.0), "2 - 3.00 mm");
    EXPECT_EQ(PaneDistanceLines(PaneKind::Axial, 1, 1, 4.5, std::nullopt), (QStringList{" Flat D=4.50 mm"}));
    EXPECT_EQ(PaneDistanceLines(PaneKind::Panoramic, 2, 3, 4.5, 5.25),
              (QStringList{"2 -  Curved D=4.50 mm", "2 -  True 3D D=5.25 mm"}));
    // Without a true distance the panoramic pane keeps its second line and says n/a, whereas the
    // axial pane has only the flat line. The Zavrin case shows the true distance alone and leaves
    // out the 4.5.
    EXPECT_EQ(PaneDistanceLines(PaneKind::Panoramic, 1, 1, 4.5, std::nullopt),
              (QStringList{" Curved D=4.50 mm", " True 3D D= n/a"}));
    EXPECT_EQ(PaneDistanceLines(PaneKind::Zavrin, 1, 1, 4.5, 1.0), (QStringList{" True 3D D=1.00 mm"}));
}

TEST(ImplantMeasurements, TrueDistanceNeedsEndsInsideTheMargins)
{
    const vx::pano::ArchTables jaw = StraightArch(200);
    const int width = 200, height = 90;
    struct Case {
        vx::measure::Measurement m;
        bool shown;
    };
    // The cases sit on both sides of each limit: with a width of 200, columns 20 to 179 are
    // accepted, and with a height of 90, rows 0 to 81. One end outside is enough to lose the
    // distance.
    const Case cases[] = {
        {Line(20, 0, 60, 81), true},   {Line(19, 10, 60, 10), false}, {Line(60, 10, 180, 10), false},
        {Line(60, 10, 179, 10), true}, {Line(60, 10, 60, 82), false}, {Line(60, -1, 60, 40), false},
        {Line(60, 10, 60, 10), false}, // no longer than 0.1 mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.x1 << "," << c.m.y1 << " " << c.m.x2 << "," << c.m.y2);
        EXPECT_EQ(TrueDistanceMm(jaw, c.m, width, height, 0, 0.5, 1.0).has_value(), c.shown);
    }
    // Along the curve 40 samples and down 30 slices: each axis with its own spacing.
    const std::optional<double> mm = TrueDistanceMm(jaw, Line(40, 10, 80, 40), width, height, 5, 0.25, 1.5);
    ASSERT_TRUE(mm);
    VolumePoint a, b;
    ASSERT_TRUE(PanoPointToVolume(jaw, 40, 15, a));
    ASSERT_TRUE(PanoPointToVolume(jaw, 80, 45, b));
    EXPECT_NEAR(*mm, std::sqrt(std::pow((b.x - a.x) * 0.25, 2) + std::pow((b.y - a.y) * 0.25, 2) + std::pow(30 * 1.5, 2)),
                1e-9);
}

TEST(ImplantMeasurements, VolumeToPanoFindsTheColumnOfACurvePoint)
{
    const vx::pano::ArchTables jaw = StraightArch(60);
    for (int column : {0, 7, 30, 54}) {
        VolumePoint p;
        ASSERT_TRUE(PanoPointToVolume(jaw, column, 33, p));
        PanoPosition at;
        // The return value is the sample number, counted from 1, while at.column counts from 0.
        EXPECT_EQ(VolumeToPano(jaw, p.x, p.y, p.z, p.z, 2.0, at), column + 1);
        EXPECT_EQ(at.column, column);
        EXPECT_EQ(at.row, 33);
        // Column 0 is sample 1, whose midpoint is 100.5, so the offset is 0.5 x 2 - 1 = 0. Column
        // 7 is sample 8 with its midpoint at 100, which gives -1.
        EXPECT_DOUBLE_EQ(at.offset, ((column + 1) % 2 == 0 ? 0.0 : 0.5) * 2.0 - 0.5 * 2.0);
    }
    // Fewer than five normals: no position.
    PanoPosition none;
    EXPECT_EQ(VolumeToPano(StraightArch(4), 22, 100, 1, 1, 1.0, none), -1);
    EXPECT_EQ(none.column, -999.0);
    // Empty tables have no slot 0 to read a count from, and must give -1 as well.
    EXPECT_EQ(VolumeToPano(vx::pano::ArchTables{}, 22, 100, 1, 1, 1.0, none), -1);

    // Sample 10 lies at x 30, the nearest to 30.4. The point is 20 rows off the curve and is still
    // matched.
    EXPECT_EQ(FindSampleNear(jaw.curve, 30.4, 120), 10);
    EXPECT_EQ(FindSampleNear({}, 1, 1), -1);
}

TEST(ImplantMeasurements, WheelAndKeySteps)
{
    // Ctrl and one notch with a 1.0 mm spacing at 0.25 mm voxels: 4 x 30 = 120 samples.
    EXPECT_EQ(SectionWheelPosition(100, 1.0, 0.25, 120, true, false, 1000), 220);
    // The second flag makes a notch 10 spacings and no flag makes it 1: two notches of 10 x 4
    // samples take 100 to 20, and ten notches of 4 take it to 60. Results stop at 0 and at the
    // count less one.
    EXPECT_EQ(SectionWheelPosition(100, 1.0, 0.25, -240, false, true, 1000), 20);
    EXPECT_EQ(SectionWheelPosition(100, 1.0, 0.25, -1200, false, false, 1000), 60);
    EXPECT_EQ(SectionWheelPosition(10, 1.0, 0.25, -120, true, false, 1000), 0);
    EXPECT_EQ(SectionWheelPosition(990, 1.0, 0.25, 120, true, false, 1000), 999);
    EXPECT_EQ(SectionWheelPosition(5, 1.0, 0.25, 119, true, false, 1000), 5) << "less than a notch";
    // The slices go down the volume for a positive turn.
    EXPECT_EQ(AxialWheelSlice(50, 120, false, false, 90), 49);
    EXPECT_EQ(AxialWheelSlice(50, -120, true, false, 90), 80);
    EXPECT_EQ(AxialWheelSlice(50, 240, false, true, 90), 30);
    EXPECT_EQ(AxialWheelSlice(5, 240, true, false, 90), 0);
    EXPECT_EQ(ThresholdWheelShift(-120, false, true), -2);
    // A turn of 0 is expected to act as a downward step. The step size is 2 with the second flag,
    // 20 with none and 100 with the first.
    EXPECT_EQ(ThresholdWheelShift(0, false, false), -20);
    EXPECT_EQ(ThresholdWheelShift(120, true, false), 100);
    // A negative turn reverses the direction, so each component comes out with the opposite sign.
    const PointShift s = WheelPointShift(-180, 0.6, -0.8);
    EXPECT_EQ(s.dx, -1);
    EXPECT_EQ(s.dy, 2);
}

