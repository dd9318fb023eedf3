#include "screens/preview/model/PreviewMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vx::preview;

namespace {

// A 300 x 200 pane at (100, 50) whose image (zoom 2) starts at (110, 60).
CursorZoneInputs Pane(int slot, QPoint p)
{
    CursorZoneInputs in;
    in.slot = slot;
    in.point = p;
    in.paneRect = QRect(100, 50, 300, 200);
    in.imageRect = QRect(110, 60, 280, 180);
    in.zoom = 2.0;
    in.panAvailable = true;
    in.archSliceMandible = 40; // line at y = 140
    in.archSliceMaxilla = 20;  // line at y = 100
    return in;
}

} // namespace

TEST(PreviewMouse, CursorZones)
{
    struct Case {
        const char* what;
        int slot;
        QPoint p;
        int cursor;
        int overHandle;
    };
    const Case cases[] = {
        {"top-right corner inside", kSlotCC, {350, 50}, kCursorDisplayMode, -1},
        {"top-right corner edge", kSlotCC, {399, 99}, kCursorDisplayMode, -1},
        {"left of the corner", kSlotCC, {350 - 1, 60}, kCursorWindowLevel, -1},
        {"below the corner", kSlotCC, {380, 100}, kCursorWindowLevel, -1},
        {"bottom-right corner", kSlotCC, {351, 249}, kCursorRotate, -1},
        {"above the rotation corner", kSlotCC, {380, 199}, kCursorWindowLevel, -1},
        {"mandible line, 5 above", kSlotAP, {200, 135}, kCursorSliceAP, 0},
        {"mandible line, 5 below", kSlotRL, {200, 145}, kCursorSliceRL, 0},
        {"6 below the line", kSlotAP, {200, 146}, kCursorWindowLevel, -1},
        {"maxilla line", kSlotAP, {200, 103}, kCursorSliceAP, 1},
        {"line left of the image", kSlotAP, {109, 140}, kCursorWindowLevel, -1},
        {"no slice lines on CC", kSlotCC, {200, 140}, kCursorWindowLevel, -1},
        {"outside every pane", kSlotNone, {10, 10}, kCursorArrow, -1},
    };
    for (const Case& c : cases) {
        const CursorZone z = ChooseCursor(Pane(c.slot, c.p));
        EXPECT_EQ(z.cursor, c.cursor) << c.what;
        EXPECT_EQ(z.overHandle, c.overHandle) << c.what;
    }

    // Tools win everywhere, the panoramic pane without a result shows the arrow, Zavrin mode has no rotation.
    CursorZoneInputs in = Pane(kSlotCC, {350, 60});
    in.distanceTool = true;
    EXPECT_EQ(ChooseCursor(in).cursor, kCursorDistance);
    in.distanceTool = false;
    in.huTool = true;
    EXPECT_EQ(ChooseCursor(in).cursor, kCursorHu);
    in.huFollowing = true;
    EXPECT_EQ(ChooseCursor(in).cursor, kCursorFourWay);
    CursorZoneInputs pan = Pane(kSlotPan, {351, 249});
    pan.panAvailable = false;
    EXPECT_EQ(ChooseCursor(pan).cursor, kCursorArrow);
    pan.zcfMode = true;
    EXPECT_EQ(ChooseCursor(pan).cursor, kCursorRotateZcf);
    CursorZoneInputs ap = Pane(kSlotAP, {200, 140});
    ap.zcfMode = true;
    EXPECT_EQ(ChooseCursor(ap).cursor, kCursorWindowLevel);

    // Control points: within 7 pixels on both axes, the current jaw only, first match in order.
    const std::vector<ScreenPoint> points = {{3, 0}, {200, 100}, {205, 104}, {300, 150}};
    struct Hit {
        QPoint p;
        int point;
    };
    for (const Hit& h : {Hit{{207, 107}, 1}, Hit{{208, 100}, 2}, Hit{{213, 111}, 0}, Hit{{300, 157}, 3},
                         Hit{{300, 158}, 0}})
        EXPECT_EQ(HitTestControlPoint(points, h.p), h.point) << h.p.x() << "," << h.p.y();
    CursorZoneInputs cc = Pane(kSlotCC, {350, 60});
    cc.mandiblePointHit = 2;
    EXPECT_EQ(ChooseCursor(cc).cursor, kCursorMandiblePoint);
    cc.mandible = false;
    EXPECT_EQ(ChooseCursor(cc).cursor, kCursorDisplayMode) << "the other jaw's points are not offered";
    cc.maxillaPointHit = 1;
    EXPECT_EQ(ChooseCursor(cc).cursor, kCursorMaxillaPoint);
}

TEST(PreviewMouse, DragMaths)
{
    // Ten pixels left and five down: window +200, level -100; the window stops at 2, the level at the range.
    const QPoint press(200, 200);
    struct Case {
        QPoint to;
        WindowLevel start;
        WindowLevel expected;
    };
    for (const Case& c : {Case{{190, 205}, {1000, 500}, {1200, 400}}, Case{{300, 200}, {1000, 500}, {2, 500}},
                          Case{{0, 200}, {1000, 500}, {4000, 500}}, Case{{200, 0}, {1000, 500}, {1000, 3000}},
                          Case{{200, 400}, {1000, 500}, {1000, -1000}}}) {
        const WindowLevel r = WindowLevelDrag(c.start, press, c.to, 0.05, -1000, 3000);
        EXPECT_EQ(r.window, c.expected.window) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(r.level, c.expected.level) << c.to.x() << "," << c.to.y();
    }

    // Arch slice: within the centre band whatever the mouse does.
    EXPECT_EQ(ArchSliceDrag(30, 100, 120, 2.0, 10, 50), 40);
    EXPECT_EQ(ArchSliceDrag(30, 100, 500, 2.0, 10, 50), 50);
    EXPECT_EQ(ArchSliceDrag(30, 100, -500, 2.0, 10, 50), 10);

    // Control point: the travel scaled from the 128-pixel picture to the 64-pixel image; a mouse outside the pane is
    // taken at the pane's edge.
    EXPECT_EQ(ControlPointDrag({30, 40}, {100, 100}, {110, 90}, 64, 64, 128, 128), QPoint(35, 35));
    const QRect pane(50, 50, 100, 100);
    EXPECT_EQ(ClampToRect({400, 10}, pane), QPoint(149, 50));
    EXPECT_EQ(PaneToImage(QRect(10, 20, 100, 100), {31, 45}, 2.0), QPoint(10, 12));

    // Rotation: eight times the pointer's turn about the origin, wrapped into one turn.
    EXPECT_NEAR(WrapAngleDifference(3.0, -3.0), 6.0 - 2 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(WrapAngleDifference(-3.0, 3.0), 2 * std::numbers::pi - 6.0, 1e-12);
    const double a = RotationDragAngle({100, 100}, {100, 110}, {110, 100});
    EXPECT_NEAR(a, 8.0 * (std::atan2(100.0, 110.0) - std::atan2(110.0, 100.0)), 1e-12);
    EXPECT_DOUBLE_EQ(RotationDragAngle({5, 5}, {50, 60}, {50, 60}), 0.0);
    const double current[3] = {1, 2, 3}, stored[3] = {10, 20, 30};
    EXPECT_DOUBLE_EQ(RotationPictureAngle(0, current, stored), -18);
    EXPECT_DOUBLE_EQ(RotationPictureAngle(1, current, stored), 9);
    EXPECT_DOUBLE_EQ(RotationPictureAngle(2, current, stored), 27);
}

TEST(PreviewMouse, HeldPictureTurnsInPlane)
{
    // A 4 x 4 picture of 4-byte pixels numbered by place.
    constexpr int w = 4, h = 4;
    std::vector<std::uint8_t> held(w * h * 4), out(w * h * 4, 0xEE);
    for (int i = 0; i < w * h; ++i)
        held[std::size_t(i) * 4] = std::uint8_t(i + 1);
    auto heldAt = [&](int col, int row) { return held[std::size_t(row * w + col) * 4]; };
    auto outAt = [&](int col, int row) { return out[std::size_t(row * w + col) * 4]; };
    RotateHeldPicture(held.data(), out.data(), w, h, 4, 0.0);
    EXPECT_EQ(out, held);
    // A half turn about (2, 2): one step right shows the pixel one step left, one down the one above.
    RotateHeldPicture(held.data(), out.data(), w, h, 4, std::numbers::pi);
    EXPECT_EQ(outAt(2, 2), heldAt(2, 2));
    EXPECT_EQ(outAt(3, 2), heldAt(1, 2));
    EXPECT_EQ(outAt(2, 3), heldAt(2, 1));
    // An eighth of a turn of an 8 x 8 picture of 3-byte pixels: the corners come from outside (black), the rest are
    // whole pixels of the picture.
    constexpr int n = 8;
    std::vector<std::uint8_t> held3(n * n * 3), out3(n * n * 3, 0xEE);
    for (int i = 0; i < n * n; ++i)
        for (int b = 0; b < 3; ++b)
            held3[std::size_t(i) * 3 + std::size_t(b)] = std::uint8_t(i * 3 + b + 1);
    RotateHeldPicture(held3.data(), out3.data(), n, n, 3, std::numbers::pi / 4);
    EXPECT_EQ(out3[0], 0);
    EXPECT_EQ(out3[1], 0);
    for (int i = 0; i < n * n; ++i) {
        const std::uint8_t* px = &out3[std::size_t(i) * 3];
        EXPECT_TRUE((px[0] == 0 && px[1] == 0 && px[2] == 0) || (px[0] % 3 == 1 && px[1] == px[0] + 1 && px[2] == px[0] + 2))
            << i;
    }

    double seg[6];
    ASSERT_TRUE(ProjectionReferenceSegment(kSlotRL, 5, 7, 64, 48, seg));
    EXPECT_EQ(seg[1], 42);
    EXPECT_EQ(seg[3], 63);
    ASSERT_TRUE(ProjectionReferenceSegment(kSlotAP, 5, 7, 64, 48, seg));
    EXPECT_EQ(seg[4], 47);
    EXPECT_FALSE(ProjectionReferenceSegment(kSlotPan, 5, 7, 64, 48, seg));
}
