// The colour and text rules of the caption bar, without any window:
//  - GradientEndColours: the light (top) and dark (bottom) colour of the caption strip from the 3D face colour
//    (face + 30 and face - 30 per channel, kept within 0..255), or solid yellow for a highlighted bar;
//  - GradientBand: the 256 horizontal bands of the strip (rows and colour of band n);
//  - GripperDotCount: the raised dots at the right end for a bar of a given height;
//  - ShortenTitle: the title shortened with "..." to fit the bar.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <functional>

struct GradientColours {
    COLORREF crLight = 0;
    COLORREF crDark = 0;
};
GradientColours GradientEndColours(COLORREF face, bool highlight);
inline constexpr COLORREF kTitleHighlightColour = RGB(250, 250, 0);

inline constexpr int kGradientBands = 256;
struct GradientBandRows {
    int top = 0;
    int bottom = 0;   // exclusive; equal to top for a band of no height
    COLORREF colour = 0;
};
// Band n (0..255) of a strip `height` pixels high.
GradientBandRows GradientBand(const GradientColours& colours, int n, int height);

int GripperDotCount(int height);

// The title as drawn in a bar `width` pixels wide: whole when it is at most width - 20 wide; otherwise characters
// go from its end until the rest followed by "..." is at most width - 20 wide (or one character is left), then "..."
// is appended. `textWidth` measures a text in the bar's font.
QString ShortenTitle(const QString& title, int width, const std::function<int(const QString&)>& textWidth);
