// Where the TMJ windows draw: each kind's display zoom at its first paint, the image's corner with the level row at
// the middle and the mirrored pan of the right sections, and the size of each kind's key picture.
#include "screens/tmj/model/TMJDisplay.h"

#include <gtest/gtest.h>

namespace tmj = vx::tmj;

TEST(TMJDisplay, FirstPaintZoomsOfEachKind)
{
    const struct {
        int window;
        QSize client;
        int width, height;
        double base, zoom;
    } cases[] = {
        // A condyle view: 2.5 x min((400 - 50) / 400, 300 / 104).
        {1, {300, 400}, 104, 400, 2.1875, 2.1875},
        // The axial window: the fit is its base, times the screen's enlargement 2.5.
        {3, {540, 240}, 512, 512, 0.46875, 1.171875},
        // The overview fits; a cross-section's fit times 2.5.
        {0, {200, 100}, 100, 100, 1.0, 1.0},
        {8, {100, 200}, 50, 50, 2.0, 5.0},
    };
    for (const auto& c : cases) {
        tmj::TMJZoomInputs in;
        in.window = c.window;
        in.client = c.client;
        in.imageWidth = c.width;
        in.imageHeight = c.height;
        in.fitHeight = tmj::TMJFitHeight(c.window, c.height, false, 0, 0);
        double base = -1.0;
        bool changed = false;
        EXPECT_DOUBLE_EQ(tmj::TMJDisplayZoom(in, base, &changed), c.zoom) << c.window;
        EXPECT_DOUBLE_EQ(base, c.base) << c.window;
        EXPECT_EQ(changed, c.window == 1) << c.window;
        // A zoom already set stays.
        EXPECT_DOUBLE_EQ(tmj::TMJDisplayZoom(in, base), c.zoom) << c.window;
    }
    // On a tall volume the views other than the axial window fit the slices below the top ones.
    EXPECT_EQ(tmj::TMJFitHeight(0, 300, true, 300, 50), 252);
    EXPECT_EQ(tmj::TMJFitHeight(3, 300, true, 300, 50), 300);
}

TEST(TMJDisplay, TheLevelRowLiesAtTheMiddleAndTheRightSectionsPanMirrored)
{
    // The level row y = level lies at the client's middle for any level and zoom.
    for (int level : {0, 17, 40, 63})
        for (double zoom : {1.0, 2.5, 3.0}) {
            const QSize drawn(int(64 * zoom), int(64 * zoom));
            const QPoint at = tmj::TMJImageOrigin(8, QSize(200, 400), drawn, QPoint(), tmj::TMJLevelOffset(64, level, zoom));
            EXPECT_NEAR(at.y() + level * zoom, 200, 1.0) << level << " " << zoom;
        }
    // One stored pan moves a right section and a left section opposite ways; the overview ignores it.
    const QPoint right = tmj::TMJImageOrigin(4, QSize(100, 100), QSize(40, 40), QPoint(10, 0), 0);
    const QPoint left = tmj::TMJImageOrigin(13, QSize(100, 100), QSize(40, 40), QPoint(10, 0), 0);
    EXPECT_EQ(right.x(), 40);
    EXPECT_EQ(left.x(), 20);
    EXPECT_EQ(tmj::TMJImageOrigin(0, QSize(100, 100), QSize(40, 40), QPoint(10, 10), 30), QPoint(30, 30));
}

TEST(TMJDisplay, KeyPictureSizesByKind)
{
    const struct {
        int window;
        double keyZoom, displayZoom;
        QSize expected;
    } cases[] = {
        {0, 2.0, 1.0, {128, 96}},      // the zoomed image
        {1, 2.0, 1.0, {128, 96}},
        {3, 2.0, 1.0, {300, 200}},     // the whole window, lowered to multiples of 4
        {3, 0.5, 1.0, {300, 200}},
        {8, 1.0, 1.0, {300, 200}},     // the window at the sections' own zoom
        {8, 2.0, 1.0, {604, 404}},     // scaled by the key's zoom over the shown one, lowered
        {17, 1.0, 2.5, {120, 80}},
        {21, 1.25, 2.5, {148, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tmj::TMJKeyPictureSize(c.window, QSize(302, 202), QSize(128, 96), c.keyZoom, c.displayZoom),
                  c.expected)
            << c.window << " " << c.keyZoom;
}
