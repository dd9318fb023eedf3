// What every screen's image panes share below the windows: the display bitmap of a pane, the pair the window/level
// conversion falls back to, the fit zoom and the drawn sizes in steps of a multiple, where a zoomed picture is placed
// in its pane, and the rectangle a screen takes in the main window above its bottom bar.
#pragma once

#include "platform/WinTypes.h"
#include "volume/study/ViewWindowLevel.h"

#include <QSize>

#include <vector>

namespace vx::pipeline {

// The stored window/level pair that means "this view has no preset".
inline constexpr short kNoPresetValue = -9999;
// Zooms below this mean "fit to the pane".
inline constexpr double kMinZoom = 0.1;

// The pair the conversion uses: the stored one, or for the "no preset" mark {-9999, -9999} (and for any window that
// is below 2) the study's value range: window = max - min (at least 2), level = its centre.
WindowLevelPair UsableWindowLevel(WindowLevelPair stored, short volumeMin, short volumeMax);

// A display bitmap: width x height pixels of bytesPerPixel (3 or 4) bytes, rows without gaps.
struct DisplayBitmap {
    std::vector<BYTE> bits;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;

    bool Empty() const { return bits.empty(); }
    // Makes the bitmap exactly width x height (reallocated when its size differs); FALSE when a size is not positive,
    // the pixel size is not 3 or 4, or the memory cannot be had (the bitmap is then empty).
    bool Allocate(int w, int h, int bpp);
    void Free();
};

// The fit zoom: `zoom` when it is at least 0.1, else min(paneH / (imageH x stretchY), paneW / imageW). The zoom is
// the horizontal one; rows are drawn stretchY times as tall (see SliceStretch).
double FitZoom(double zoom, int paneWidth, int paneHeight, int imageWidth, int imageHeight, double stretchY = 1.0);
// `value` raised to the next multiple of `multiple` (itself when it is one).
int RoundUpToMultiple(int value, int multiple);
// trunc(imageW x zoom) and trunc(imageH x zoom x stretchY), each raised to a multiple of `multiple`.
QSize DrawnSize(int imageWidth, int imageHeight, double zoom, int multiple, double stretchY = 1.0);

// How much taller than wide one image pixel is drawn so that a picture keeps true proportions: the spacing down the
// image (slices) over the spacing across it (pixels), e.g. 5 mm slices of 0.45 mm pixels give 11.1. 1 when either
// spacing is unknown (not positive, not finite) or the two agree within 0.5 %; kept within 1/50 .. 50.
double SliceStretch(double spacingAcross, double spacingDown);

// Rounds up to a multiple of 4.
int RaiseToMultipleOf4(int value);
int LowerToMultipleOf4(int value);

struct DrawnImage {
    int x = 0, y = 0, width = 0, height = 0;
};
// Where a picture of imageWidth x imageHeight at `zoom` is drawn centred in the pane, shifted by the pan and
// `inset` (25 on the panoramic panes); the drawn size is raised (or, `lower`, lowered) to a multiple of 4.
DrawnImage PlaceImage(int paneWidth, int paneHeight, int imageWidth, int imageHeight, double zoom, int panX, int panY,
                      int inset, bool lower);

struct LayoutRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const LayoutRect&) const = default;
};

// The screen's rectangle in the main window: its client rectangle with the bottom raised by the bar's height less 3.
LayoutRect ImplantScreenRect(const LayoutRect& mainClient, int barHeight);

} // namespace vx::pipeline
