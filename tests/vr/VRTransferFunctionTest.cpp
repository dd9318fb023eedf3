/*
 * Checks how tissue presets turn into the tables used for rendering, and how a finished picture is
 * fitted to the canvas. A preset is loaded into a transfer function, from which the band ramps,
 * the 256-entry scalar table and, for several tissues, the materials and their weights are built.
 * The canvas test scales a picture with known gradients itself and compares single pixels with
 * what the canvas drew.
 */
#include "screens/vr/model/VRCanvas.h"
#include "screens/vr/model/VRTransferFunction.h"

#include "platform/imaging/Resize.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VRTransferFunction, DefaultPresetSpansItsBandWithOneRamp)
{
    VRTransferFunction tf;
    tf.FromPreset(MakeTissuePreset(1));
    EXPECT_EQ(tf.m_sLow, 299);
    EXPECT_EQ(tf.m_sHigh, 3001);
    // The window is the distance between the bounds, 3001 - 299 = 2702.
    EXPECT_FLOAT_EQ(tf.m_fWindow, 2702.0f);
    EXPECT_EQ(tf.CountActive(), 1);
    const VRBandRamp r = MakeBandRamp(tf.GetTissue(0));
    // The ramp is flat from entry 1 to entry 254, which leaves only the two outermost entries of
    // the table at zero.
    EXPECT_EQ(r.x[1], 1);
    EXPECT_EQ(r.x[2], 254);
    float table[kVRScalarEntries];
    BuildScalarTable(tf, table);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[1], 1.0f);
    EXPECT_EQ(table[254], 1.0f);
    EXPECT_EQ(table[255], 0.0f);
    // Addresses are compared, so a slot number past the end must give the very object of slot 3
    // and not an equal copy.
    EXPECT_EQ(&tf.GetTissue(7), &tf.GetTissue(3));
    // Colour: bytes 0, 1, 2 of 0x4896DC scaled by the brightness of 50 %.
    EXPECT_FLOAT_EQ(tf.GetTissue(0).red, 0.5f * 0xDC / 255.0f);
    EXPECT_FLOAT_EQ(tf.GetTissue(0).blue, 0.5f * 0x48 / 255.0f);
}

TEST(VRTransferFunction, TwoTissuesBecomeTwoMaterialsWithWeightColumns)
{
    VRTransferFunction tf;
    tf.FromPreset(MakeTissuePreset(4));
    ASSERT_EQ(tf.CountActive(), 2);
    const VRShadingSetup s = BuildShadingSetup(tf);
    ASSERT_EQ(s.materials.size(), 2u);
    ASSERT_EQ(s.weights.size(), 2u * 256);
    EXPECT_FLOAT_EQ(s.materials[0].red, tf.GetTissue(1).red);   // slot 1 is material 0
    EXPECT_FLOAT_EQ(s.materials[1].red, tf.GetTissue(2).red);
    // Column 0 is the 5000..7000 band (upper part of the range), column 1 the 0..6000 band.
    EXPECT_EQ(s.weights[254 * 2 + 0], 1.0f);
    // Weights are stored entry by entry with one column per material, so the index is entry x 2 +
    // column. Entry 40 of a range of about 7000 is a value near 1100, inside 0..6000 but below
    // 5000.
    EXPECT_EQ(s.weights[40 * 2 + 0], 0.0f);
    EXPECT_EQ(s.weights[40 * 2 + 1], 1.0f);
    tf.FromPreset(MakeTissuePreset(1));
    // With a single material there is nothing to blend, so the weights stay empty.
    EXPECT_TRUE(BuildShadingSetup(tf).weights.empty());
}

TEST(VRTransferFunction, OverlapsStayAtMostOneAndTopBandsStayInsideTheTable)
{
    VRTissuePreset p;
    // Fills and activates one slot of the preset; slots that are not set keep their defaults.
    auto set = [&](int slot, int low, int high, double transparency) {
        p.low[slot] = static_cast<std::int16_t>(low);
        p.high[slot] = static_cast<std::int16_t>(high);
        p.transparency[slot] = transparency;
        p.brightness[slot] = 100;
        p.active[slot] = 1;
    };
    set(0, 0, 1000, 40);
    set(1, 500, 1500, 20);
    set(2, 1500, 1500, 0); // a band at the very top of the range
    VRTransferFunction tf;
    tf.FromPreset(p);
    float table[kVRScalarEntries];
    BuildScalarTable(tf, table);
    float peak = 0.0f;
    for (float v : table) {
        EXPECT_LE(v, 1.0f);
        peak = std::max(peak, v);
    }
    EXPECT_EQ(peak, 1.0f);
    // This band has no width and sits on the upper end of the range, where a ramp around it could
    // run past entry 255. Its corners are used as table indices and must stay within 0..255.
    const VRBandRamp top = MakeBandRamp(tf.GetTissue(2));
    for (int x : top.x) {
        EXPECT_GE(x, 0);
        EXPECT_LE(x, 255);
    }
    EXPECT_GT(table[255], 0.0f);
    EXPECT_EQ(BuildShadingSetup(tf).weights.size(), 3u * 256);

    tf.Clear();
    EXPECT_EQ(tf.CountActive(), 0);
    BuildScalarTable(tf, table);
    for (float v : table)
        EXPECT_EQ(v, 0.0f);
    VRTransferFunction none;
    none.FromPreset(VRTissuePreset{});
    // The window is a divisor when values are scaled to the table (256 / window), so it must stay
    // positive even for a default preset.
    EXPECT_GT(none.m_fWindow, 0.0f);
}

// A shift is taken whole or not at all. -985 - 20 = -1005 is refused and -970 - 20 = -990
// accepted; at the top 30050 is refused and 29900 accepted. A shift of 0 counts as accepted.
TEST(VRTransferFunction, ShiftMovesBothBoundsInsideTheLimits)
{
    struct Case {
        int low, high, delta, accepted, newLow;
    } cases[] = {
        {-985, 100, -20, 0, -985}, {-970, 100, -20, 1, -990}, {100, 29950, 100, 0, 100},
        {100, 29800, 100, 1, 200}, {100, 200, 0, 1, 100},
    };
    for (const Case& c : cases) {
        VRTransferFunction tf;
        tf.FromPreset(MakeTissuePreset(1));
        const VRTissue before = tf.GetTissue(0);
        // The bounds are written over the preset's so that each case starts close to a limit; the
        // tissue's own band keeps its values, and Shift must not move it.
        tf.m_sLow = static_cast<std::int16_t>(c.low);
        tf.m_sHigh = static_cast<std::int16_t>(c.high);
        EXPECT_EQ(tf.Shift(c.delta), c.accepted) << c.low << " " << c.delta;
        EXPECT_EQ(tf.m_sLow, c.newLow);
        EXPECT_EQ(tf.m_sHigh - tf.m_sLow, c.high - c.low);
        EXPECT_EQ(tf.GetTissue(0).low, before.low);
    }
}

TEST(VRCanvas, CoverSizeCentresTheScaledPictureAndSizesText)
{
    CVRCanvas canvas;
    // Before Init the canvas answers with an invalid size and refuses to draw, and Init itself
    // refuses an empty rectangle.
    EXPECT_EQ(canvas.CoverSize(10, 10), QSize(-1, -1));
    EXPECT_EQ(canvas.DrawImage(nullptr, 1, 1, 3), 0);
    EXPECT_EQ(canvas.Init(QRect(0, 0, 0, 5)), 0);

    // Rows are padded to whole groups of four bytes: (64 x 24 + 31) / 32 x 4 = 192.
    const int n = 64, stride = (n * 24 + 31) / 32 * 4;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(stride) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // One channel grows down the picture and one across it, so a wrong offset or swapped
            // axes change the compared bytes.
            picture[y * stride + 3 * x] = static_cast<std::uint8_t>(y * 4);
            picture[y * stride + 3 * x + 1] = static_cast<std::uint8_t>(x * 4);
            picture[y * stride + 3 * x + 2] = 77;
        }
    struct Case {
        // The cover is a square at least as large as the longer side of the canvas, rounded up to
        // a multiple of 4: 301 gives 304. `col0` and `row0` are the place in it where the canvas's
        // top left corner falls.
        int w, h, coverW, coverH, col0, row0;
    } cases[] = {{300, 200, 300, 300, 0, 50}, {200, 301, 304, 304, 51, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(canvas.Init(QRect(0, 0, c.w, c.h)), 1);
        EXPECT_EQ(canvas.CoverSize(n, n), QSize(c.coverW, c.coverH));
        ASSERT_EQ(canvas.DrawImage(picture.data(), n, n, stride), 1);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(c.coverW) * c.coverH * 3);
        // The expected pixels come from the same resize function, so they can be compared exactly.
        ASSERT_TRUE(vx::imaging::ResizeCubicRgb8(picture.data(), n, n, stride, scaled.data(), c.coverW, c.coverH,
                                                 c.coverW * 3));
        const QImage& image = canvas.Image();
        ASSERT_EQ(image.size(), QSize(c.w, c.h));
        for (QPoint p : {QPoint(0, 0), QPoint(c.w - 1, c.h - 1), QPoint(c.w / 2, 3)}) {
            // The canvas image has four bytes per pixel and the scaled picture three, hence the
            // different factors.
            const std::uint8_t* px = image.constScanLine(p.y()) + 4 * p.x();
            const std::uint8_t* s = scaled.data() + ((p.y() + c.row0) * c.coverW + p.x() + c.col0) * 3;
            EXPECT_EQ(px[0], s[0]) << c.w << "x" << c.h << " at " << p.x() << "," << p.y();
            EXPECT_EQ(px[1], s[1]);
            EXPECT_EQ(px[2], 77); // the third channel lands in the display's byte 2 unchanged
        }
    }
    ASSERT_EQ(canvas.Init(QRect(0, 0, 300, 200)), 1);
    EXPECT_EQ(canvas.TextSize(), 8);
    canvas.Release();
    EXPECT_FALSE(canvas.IsCreated());
}
