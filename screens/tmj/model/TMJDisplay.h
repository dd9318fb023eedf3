// Where the TMJ screen's windows draw their pictures, below the windows: the display zoom of each window kind (the
// overview and the condyle views keep their own zoom, the axial window and the cross-sections a base fit times the
// screen's enlargement), and the image's top-left corner in the client area. The condyle views and the cross-sections
// are placed so that the row of the axial level lies at the window's vertical middle; the right cross-sections take
// their horizontal pan the mirrored way, so that both sides follow the mouse.
#pragma once

#include <QPoint>
#include <QSize>

namespace vx::tmj {

// A zoom below this is not set yet: the next paint fits it.
inline constexpr double kUnsetZoom = 0.1;
// The condyle views' first zoom: this enlargement of the fit, with this band kept free at the bottom for the control.
inline constexpr double kCondyleFitEnlargement = 2.5;
inline constexpr int kCondyleControlBand = 50;

struct TMJZoomInputs {
    int window = 0;
    QSize client;          // the client size, lowered to multiples of 4
    int imageWidth = 0;
    int imageHeight = 0;
    int fitHeight = 0;     // the image height, or on a tall volume the rows below its top slices (windows other than 3)
    double axialZoom = 2.5;
    double crossSectionZoom = 2.5;
};

// The fit height F: the image height, or on a tall volume slices - topSlices + 1 raised to a multiple of 4 (never for
// the axial window).
int TMJFitHeight(int window, int imageHeight, bool tallVolume, int sliceCount, int tallTopSlices);

// The display zoom of a window; `baseZoom` is its own zoom (windows 0, 1, 2) or its base fit (3 and the
// cross-sections), set here when it is below kUnsetZoom. `scaleChanged` is set when a condyle view's zoom was fitted.
double TMJDisplayZoom(const TMJZoomInputs& in, double& baseZoom, bool* scaleChanged = nullptr);

// The vertical offset that puts the axial level's row at the middle: (int)((slices / 2 - level) x zoom).
int TMJLevelOffset(int sliceCount, int level, double zoom);

// The image's top-left corner for a drawn size `drawn` in `client`, with the window's stored pan (x, y) and the
// level offset (windows 1, 2 and 4..21).
QPoint TMJImageOrigin(int window, QSize client, QSize drawn, QPoint pan, int levelOffset);

// The stored pan of a window from the screen-direction offset that a pan drag gives (the image follows the mouse), and
// back: windows 1, 2, 3 and 13..21 subtract their pan, 4..12 add it.
int TMJPanSign(int window);

// The size of a window's key picture, the picture rendered at `keyZoom` with the zoomed image `zoomed` large: the
// zoomed image itself for the overview and the condyle views; the whole window (`client`, lowered to multiples of 4)
// for the axial window; for the cross-sections the client scaled by the key's zoom over the zoom the sections show on
// screen (`displayZoom`), each side lowered to a multiple of 4.
QSize TMJKeyPictureSize(int window, QSize client, QSize zoomed, double keyZoom, double displayZoom);

} // namespace vx::tmj
