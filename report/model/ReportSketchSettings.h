#pragma once
// The freehand sketch pen of an image container and what its settings dialog asks of the strokes: the pen's size
// (1 to 10 pixels) and colour, whether the sketch is shown and the container transparent, and whether the last
// stroke or every stroke is to be removed.

#include "platform/WinTypes.h"

#include <algorithm>

namespace vx::report {

inline constexpr int kMinSketchPen = 1;
inline constexpr int kMaxSketchPen = 10;

struct ReportSketchSettings {
    int penSize = kMinSketchPen;
    COLORREF penColour = 0xFF00FF;
    bool show = false;
    bool transparent = false;
    bool removeLast = false;
    bool removeAll = false;
};

// How many of `strokeCount` strokes stay after the removal the settings ask for (remove all wins over remove last).
inline int StrokesKept(const ReportSketchSettings& settings, int strokeCount)
{
    const int count = std::max(0, strokeCount);
    if (settings.removeAll)
        return 0;
    return settings.removeLast ? std::max(0, count - 1) : count;
}

}  // namespace vx::report
