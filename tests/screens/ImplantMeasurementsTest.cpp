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

Measurement Line(int x1, int y1, int x2, int y2)
{
    Measurement m;
    m.x1 = x1, m.y1 = y1, m.x2 = x2, m.y2 = y2;
    return m;
}

} // namespace

TEST(ImplantMeasurements, OldestDropsAndTheRestKeepOrderWithTheirNewSlotsColours)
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
        const RecordList list = c.section ? (c.distance ? SectionDistances(section) : SectionHuBoxes(section))
                                          : (c.distance ? PaneDistances(pane) : PaneHuBoxes(pane));
        ASSERT_EQ(list.limit, c.limit);
        for (int i = 0; i <= c.limit; ++i)
            EXPECT_EQ(StartMeasurement(list, 100 + i, 200 + i), std::min(i + 1, c.limit));
        ASSERT_EQ(*list.count, c.limit);
        // The first went; the others moved down one slot in order, each in its new slot's colour.
        for (int k = 1; k <= c.limit; ++k) {
            const Measurement m = Unpack(list.records[k]);
            EXPECT_EQ(m.x1, 100 + k) << k;
            EXPECT_EQ(m.colour, SlotColour(k)) << k;
            EXPECT_TRUE(m.active);
        }
    }
    EXPECT_EQ(SlotColour(1), 0x0000FFu);   // red
    EXPECT_EQ(SlotColour(2), 0xFFFF00u);   // cyan
    EXPECT_EQ(SlotColour(9), 0xAFFAABu);   // RGB(171, 250, 175)
}

TEST(ImplantMeasurements, RemoveInactivateAndHitTest)
{
    vx::pano::SlotMeasurements pane;
    const RecordList list = PaneDistances(pane);
    for (int i = 0; i < 4; ++i) {
        StartMeasurement(list, i, i);
        Measurement m = Unpack(list.records[i + 1]);
        m.label = {0, 10 * i, 50, 10 * i + 10};
        Pack(m, list.records[i + 1]);
    }
    EXPECT_EQ(HitTestLabel(list, 5, 25), 3);
    EXPECT_EQ(HitTestLabel(list, 60, 25), -1);
    ASSERT_TRUE(RemoveMeasurement(list, 2));
    EXPECT_EQ(*list.count, 3);
    EXPECT_EQ(Unpack(list.records[2]).x1, 2);
    EXPECT_EQ(Unpack(list.records[2]).number, 3) << "the number moves with the record";
    EXPECT_EQ(Unpack(list.records[2]).colour, SlotColour(2));
    EXPECT_FALSE(RemoveMeasurement(list, 4));

    // Inactivating follows slot 1: active -> all inactive; inactive -> all active again.
    ToggleMeasurementsActive(list);
    for (int k = 1; k <= list.limit; ++k)
        EXPECT_FALSE(Unpack(list.records[k]).active) << k;
    list.records[3][0] = 1;
    ToggleMeasurementsActive(list);
    for (int k = 1; k <= list.limit; ++k)
        EXPECT_TRUE(Unpack(list.records[k]).active) << k;
}

TEST(ImplantMeasurements, HuStatistics)
{
    // One pixel: its value, SD 0.
    std::vector<short> image(16 * 16, 0);
    image[5 * 16 + 7] = 1234;
    HuStatistics s = RectangleStatistics(image.data(), 16, 16, Line(7, 5, 7, 5), 0.5, 1.0);
    ASSERT_TRUE(s.defined);
    EXPECT_EQ(s.mean, 1234);
    EXPECT_EQ(s.sd, 0.0);
    EXPECT_EQ(s.minimum, 1234);
    EXPECT_EQ(s.maximum, 1234);
    EXPECT_DOUBLE_EQ(s.areaMm2, 0.5);
    EXPECT_EQ(SectionHuLines(s), (QStringList{"M=1234", "SD=0.0"}));

    // Corners in any order, clamped to the image; the area is the count times both axes' spacing.
    s = RectangleStatistics(image.data(), 16, 16, Line(20, 20, 14, 13), 0.25, 2.0);
    EXPECT_EQ(s.count, 2 * 3);
    EXPECT_DOUBLE_EQ(s.areaMm2, 6 * 0.25 * 2.0);

    // Wholly outside on one axis: nothing taken, the undefined texts.
    for (const Measurement& outside : {Line(-5, 2, -1, 8), Line(16, 2, 20, 8), Line(2, -9, 8, -1), Line(2, 16, 8, 30)}) {
        s = RectangleStatistics(image.data(), 16, 16, outside, 1.0, 1.0);
        EXPECT_FALSE(s.defined);
    }
    EXPECT_EQ(SectionHuLines(s), (QStringList{"M=??", "SD=??"}));
    EXPECT_EQ(PaneHuLines(s, false),
              (QStringList{"Mean=undefined ", "SD=undefined ", "HU min=n/a", "HU max=n/a", "Area=0.00 mm2 "}));
    EXPECT_EQ(PaneHuLines(s, true).size(), 4) << "no area on the Zavrin pane";

    // 500 x 500 values near 3000: the squared deviations do not wrap; against a double-precision reference.
    std::vector<short> big(500 * 500);
    double sum = 0.0;
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = short(2990 + (i * 7919) % 23);
        sum += big[i];
    }
    const double mean = sum / double(big.size());
    double squares = 0.0;
    for (short v : big)
        squares += (v - mean) * (v - mean);
    const double reference = std::sqrt(squares / double(big.size() - 1));
    s = RectangleStatistics(big.data(), 500, 500, Line(0, 0, 499, 499), 1.0, 1.0);
    EXPECT_EQ(s.mean, short(mean));
    EXPECT_NEAR(s.sd, reference, 1e-9);
    EXPECT_EQ(PaneHuLines(s, false)[1], QString::asprintf("SD=%3.1f ", reference));
}

TEST(ImplantMeasurements, LengthsUseEachAxisSpacingAndLabels)
{
    // Axial: voxel by voxel; panoramic and sections: samples across, slices down.
    const Measurement m = Line(10, 10, 13, 14);
    EXPECT_DOUBLE_EQ(DistanceMm(m, 0.5, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(DistanceMm(m, 0.25, 1.0), std::sqrt(0.75 * 0.75 + 4.0 * 4.0));

    EXPECT_EQ(SectionDistanceText(1, 1, 12.345), "12.35 mm");
    EXPECT_EQ(SectionDistanceText(2, 2, 3.0), "2 - 3.00 mm");
    EXPECT_EQ(PaneDistanceLines(PaneKind::Axial, 1, 1, 4.5, std::nullopt), (QStringList{" Flat D=4.50 mm"}));
    EXPECT_EQ(PaneDistanceLines(PaneKind::Panoramic, 2, 3, 4.5, 5.25),
              (QStringList{"2 -  Curved D=4.50 mm", "2 -  True 3D D=5.25 mm"}));
    EXPECT_EQ(PaneDistanceLines(PaneKind::Panoramic, 1, 1, 4.5, std::nullopt),
              (QStringList{" Curved D=4.50 mm", " True 3D D= n/a"}));
    EXPECT_EQ(PaneDistanceLines(PaneKind::Zavrin, 1, 1, 4.5, 1.0), (QStringList{" True 3D D=1.00 mm"}));
}

TEST(ImplantMeasurements, TrueDistanceNeedsEndsInsideTheMargins)
{
    const vx::pano::ArchTables jaw = StraightArch(200);
    const int width = 200, height = 90;
    struct Case {
        Measurement m;
        bool shown;
    };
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
        EXPECT_EQ(VolumeToPano(jaw, p.x, p.y, p.z, p.z, 2.0, at), column + 1);
        EXPECT_EQ(at.column, column);
        EXPECT_EQ(at.row, 33);
        EXPECT_DOUBLE_EQ(at.offset, ((column + 1) % 2 == 0 ? 0.0 : 0.5) * 2.0 - 0.5 * 2.0);
    }
    // Fewer than five normals: no position.
    PanoPosition none;
    EXPECT_EQ(VolumeToPano(StraightArch(4), 22, 100, 1, 1, 1.0, none), -1);
    EXPECT_EQ(none.column, -999.0);
    EXPECT_EQ(VolumeToPano(vx::pano::ArchTables{}, 22, 100, 1, 1, 1.0, none), -1);

    EXPECT_EQ(FindSampleNear(jaw.curve, 30.4, 120), 10);
    EXPECT_EQ(FindSampleNear({}, 1, 1), -1);
}

TEST(ImplantMeasurements, WheelAndKeySteps)
{
    // Ctrl and one notch with a 1.0 mm spacing at 0.25 mm voxels: 4 x 30 = 120 samples.
    EXPECT_EQ(SectionWheelPosition(100, 1.0, 0.25, 120, true, false, 1000), 220);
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
    EXPECT_EQ(ThresholdWheelShift(0, false, false), -20);
    EXPECT_EQ(ThresholdWheelShift(120, true, false), 100);
    const PointShift s = WheelPointShift(-180, 0.6, -0.8);
    EXPECT_EQ(s.dx, -1);
    EXPECT_EQ(s.dy, 2);
}

TEST(ImplantMeasurements, MarkingButtonsAndRotationPreview)
{
    struct Case {
        std::vector<double> xs;
        bool left, right, both;
    };
    const Case cases[] = {
        {{70}, false, false, false},
        {{70, 90}, true, false, false},
        {{10, 20}, false, true, false},
        {{10, 20, 70, 90}, true, true, true},
        {{0, 20, 70, 90}, true, false, false},   // x = 0 is not a mark inside the volume
        {{10, 20, 70}, false, true, false},
    };
    for (const Case& c : cases) {
        std::vector<VolumePoint> marks;
        for (double x : c.xs)
            marks.push_back({x, 5, 5});
        const MarkingButtons b = MarkingButtonsFor(marks, 100);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.right, c.right);
        EXPECT_EQ(b.both, c.both);
    }

    // A quarter turn moves the pixel right of the centre to the one below it; pixels from outside stay 0.
    const int w = 8, h = 8;
    std::vector<std::uint8_t> source(w * h * 4, 0), target(w * h * 4, 7);
    source[(4 * w + 6) * 4] = 200;
    RotatePicture(source.data(), target.data(), w, h, 4, 90.0);
    EXPECT_EQ(target[std::size_t(6 * w + 4) * 4], 200);
    EXPECT_EQ(target[std::size_t(4 * w + 6) * 4], 0);
    RotatePicture(source.data(), target.data(), w, h, 4, 45.0);
    EXPECT_EQ(target[0], 0);
}
