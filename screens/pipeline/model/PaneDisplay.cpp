/*
 * Supplies the arithmetic behind an image pane: a usable window/level pair, the pixel buffer, the
 * fit zoom, and the size and position of the drawn picture. SliceStretch yields the row stretch
 * that FitZoom and DrawnSize accept, while PlaceImage scales both axes by the zoom alone. Apart
 * from DisplayBitmap, which owns its pixels, the functions hold no state.
 */
#include "screens/pipeline/model/PaneDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace vx::pipeline {

// A study from -1000 to 3000 gives window 4000 and level 1000. A wider range than a short can hold
// is capped at 32767, while the level still uses the full range.
WindowLevelPair UsableWindowLevel(WindowLevelPair stored, short volumeMin, short volumeMax)
{
    const bool noPreset = stored.sWindow == kNoPresetValue && stored.sLevel == kNoPresetValue;
    if (!noPreset && stored.sWindow >= 2)
        return stored;
    const int low = std::min<int>(volumeMin, volumeMax);
    const int high = std::max<int>(volumeMin, volumeMax);
    const int window = std::clamp(high - low, 2, int(std::numeric_limits<short>::max()));
    const int level = low + (high - low) / 2;
    return {static_cast<std::int16_t>(window), static_cast<std::int16_t>(level)};
}

bool DisplayBitmap::Allocate(int w, int h, int bpp)
{
    if (w <= 0 || h <= 0 || (bpp != 3 && bpp != 4)) {
        Free();
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(w) * h * bpp;
    // An equal byte count keeps the buffer and its old pixels, even if width and height differ; a
    // new buffer starts zeroed.
    if (bits.size() != size) {
        try {
            std::vector<BYTE> fresh(size);
            bits.swap(fresh);
        } catch (const std::bad_alloc&) {
            Free();
            return false;
        }
    }
    width = w;
    height = h;
    bytesPerPixel = bpp;
    return true;
}

void DisplayBitmap::Free()
{
    // Swapping with an empty vector releases the memory, which clear() need not do.
    std::vector<BYTE>().swap(bits);
    width = height = 0;
}

// The result may itself be below kMinZoom for a large image in a small pane.
double FitZoom(double zoom, int paneWidth, int paneHeight, int imageWidth, int imageHeight, double stretchY)
{
    if (zoom >= kMinZoom || imageWidth <= 0 || imageHeight <= 0)
        return zoom;
    if (!(stretchY > 0.0) || !std::isfinite(stretchY))
        stretchY = 1.0;
    return std::min(double(paneHeight) / (imageHeight * stretchY), double(paneWidth) / imageWidth);
}

double SliceStretch(double spacingAcross, double spacingDown)
{
    constexpr double kLimit = 50.0;
    // The negated comparisons also catch NaN.
    if (!(spacingAcross > 0.0) || !(spacingDown > 0.0) || !std::isfinite(spacingAcross) || !std::isfinite(spacingDown))
        return 1.0;
    const double stretch = spacingDown / spacingAcross;
    if (std::abs(stretch - 1.0) <= 0.005)
        return 1.0;
    return std::clamp(stretch, 1.0 / kLimit, kLimit);
}

int RoundUpToMultiple(int value, int multiple)
{
    if (multiple <= 1)
        return value;
    // In C++ the remainder of a negative value is negative; the second step brings it into range,
    // so -5 with multiple 4 gives -4.
    const int rest = ((value % multiple) + multiple) % multiple;
    return rest == 0 ? value : value + (multiple - rest);
}

// Truncates before raising: 80.8 with multiple 4 stays 80, not 84.
QSize DrawnSize(int imageWidth, int imageHeight, double zoom, int multiple, double stretchY)
{
    return QSize(RoundUpToMultiple(static_cast<int>(imageWidth * zoom), multiple),
                 RoundUpToMultiple(static_cast<int>(imageHeight * zoom * stretchY), multiple));
}

int RaiseToMultipleOf4(int value)
{
    return (value + 3) / 4 * 4;
}

int LowerToMultipleOf4(int value)
{
    return value / 4 * 4;
}

DrawnImage PlaceImage(int paneWidth, int paneHeight, int imageWidth, int imageHeight, double zoom, int panX, int panY,
                      int inset, bool lower)
{
    // Pans are pane pixels; a stored one far outside any screen is kept to a range that cannot overflow.
    constexpr int kPanLimit = 1 << 20;
    panX = std::clamp(panX, -kPanLimit, kPanLimit);
    panY = std::clamp(panY, -kPanLimit, kPanLimit);
    // Limited before the conversion to int, which is undefined for a double out of range.
    const double w = std::clamp(imageWidth * zoom, 0.0, double(kPanLimit));
    const double h = std::clamp(imageHeight * zoom, 0.0, double(kPanLimit));
    DrawnImage d;
    d.width = lower ? LowerToMultipleOf4(int(w)) : RaiseToMultipleOf4(int(w));
    d.height = lower ? LowerToMultipleOf4(int(h)) : RaiseToMultipleOf4(int(h));
    // A width of 301 in a pane of 500 is raised to 304 and starts at 98, before pan and inset.
    d.x = panX + (paneWidth - d.width) / 2 - inset;
    d.y = panY + (paneHeight - d.height) / 2 - inset;
    return d;
}

LayoutRect ImplantScreenRect(const LayoutRect& mainClient, int barHeight)
{
    LayoutRect r = mainClient;
    r.bottom = mainClient.bottom - barHeight + 3;
    // A client area shorter than the bar gives height 0, not a negative one.
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

} // namespace vx::pipeline
