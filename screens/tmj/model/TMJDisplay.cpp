/*
 * Turns a window number, its sizes and its stored zoom and pan into a display zoom, an image
 * corner and a key picture size. No state is kept here: TMJDisplayZoom takes the caller's base
 * zoom by reference and fits it only while it is below kUnsetZoom, so a later resize alone does
 * not change it. The fit height and the level offset are inputs to the zoom and the corner, so
 * they are worked out first.
 */
#include "screens/tmj/model/TMJDisplay.h"

#include <algorithm>

namespace vx::tmj {

namespace {

bool LevelPlaced(int window) { return window == 1 || window == 2 || (window >= 4 && window <= 21); }

double Fit(double height, double fitHeight, double width, double imageWidth)
{
    // The negated tests also catch NaN; a side without a size gives zoom 1.0 instead of a division
    // by zero.
    if (!(fitHeight > 0.0) || !(imageWidth > 0.0))
        return 1.0;
    return std::min(height / fitHeight, width / imageWidth);
}

} // namespace

int TMJFitHeight(int window, int imageHeight, bool tallVolume, int sliceCount, int tallTopSlices)
{
    if (window == 3 || !tallVolume)
        return imageHeight;
    // Adding 3 before the division rounds up: 300 slices with 51 top slices give 250, then 253 / 4
    // * 4 = 252.
    return (sliceCount - tallTopSlices + 1 + 3) / 4 * 4;
}

double TMJDisplayZoom(const TMJZoomInputs& in, double& baseZoom, bool* scaleChanged)
{
    const double cw = in.client.width(), ch = in.client.height();
    const double fit = Fit(ch, in.fitHeight, cw, in.imageWidth);
    switch (in.window) {
    case 0:
        if (baseZoom < kUnsetZoom)
            baseZoom = fit;
        return baseZoom;
    case 1:
    case 2:
        if (baseZoom < kUnsetZoom) {
            baseZoom = kCondyleFitEnlargement * Fit(ch - kCondyleControlBand, in.fitHeight, cw, in.imageWidth);
            if (scaleChanged)
                *scaleChanged = true;
        }
        return baseZoom;
    case 3:
        if (baseZoom < kUnsetZoom)
            baseZoom = Fit(ch, in.imageHeight, cw, in.imageWidth);
        return in.axialZoom * baseZoom;
    default:
        if (baseZoom < kUnsetZoom)
            baseZoom = fit;
        // The cross-sections and the spare window under the 3D view.
        return in.crossSectionZoom * baseZoom;
    }
}

// The slice count is halved as an integer before scaling: 301 slices, level 100 and zoom 2.5 give
// (150 - 100) * 2.5 = 125 pixels down.
int TMJLevelOffset(int sliceCount, int level, double zoom) { return int((sliceCount / 2 - level) * zoom); }

QPoint TMJImageOrigin(int window, QSize client, QSize drawn, QPoint pan, int levelOffset)
{
    int x = (client.width() - drawn.width()) / 2;
    int y = (client.height() - drawn.height()) / 2;
    if (window == 0 || window == 22)
        return {x, y};
    x += TMJPanSign(window) * pan.x();
    if (window == 3)
        y -= pan.y();
    if (LevelPlaced(window))
        y += levelOffset;
    return {x, y};
}

QSize TMJKeyPictureSize(int window, QSize client, QSize zoomed, double keyZoom, double displayZoom)
{
    const auto lowered = [](double v) { return v > 0.0 ? int(v) / 4 * 4 : 0; };
    if (window == 3)
        return {client.width() / 4 * 4, client.height() / 4 * 4};
    if (window < 4 || window > 21)
        return zoomed;
    const double f = displayZoom > 0.0 ? keyZoom / displayZoom : 1.0;
    // A client width of 401 at a factor of 1.25 gives 501.25, cut to 501 and then to 500.
    return {lowered(client.width() * f), lowered(client.height() * f)};
}

int TMJPanSign(int window) { return window >= 4 && window <= 12 ? 1 : -1; }

} // namespace vx::tmj
