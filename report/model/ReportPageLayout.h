#pragma once
// The arithmetic and the painting of a report page: its size in pixels at a zoom, where it sits in the frame, the
// zoom combo's percentages, the grid and the paper. Windows, printing and page images paint through the same
// function onto a QPainter, so all of them show the same page.

#include "platform/WinTypes.h"
#include "report/model/ReportRecords.h"

#include <QString>

class QPainter;

namespace vx::report {

// The side of a container's selection handle, in pixels.
inline constexpr int kReportHandleSize = 8;

// Add Page refuses once a report has more than this many pages less one (it allows up to 51 pages).
inline constexpr int kMaxReportPages = 51;
inline bool CanAddReportPage(int pageCount) { return pageCount < kMaxReportPages; }

// The zoom combo: nine percentages, then "Full Page" and "Full Width".
inline constexpr int kZoomPercentEntries = 9;
inline constexpr int kZoomFullPageIndex = 9;
inline constexpr int kZoomFullWidthIndex = 10;
inline constexpr int kZoomDefaultIndex = 3;
extern const int kZoomPercents[kZoomPercentEntries];
QString ZoomEntryText(int index);   // "40%"... for the first nine entries

// Every length on screen is divided by the zoom somewhere, so the zoom never leaves these bounds.
inline constexpr float kMinZoomPercent = 10.0f;
inline constexpr float kMaxZoomPercent = 1000.0f;
float ClampZoomPercent(float percent);

// What the frame knows when a zoom entry is chosen.
struct ZoomInputs {
    int clientWidth = 0;
    int clientHeight = 0;
    int toolbarHeight = 0;
    int dpi = 96;
    float defaultPaperWidth = 8.5f;   // the page defaults, whatever the page shown holds
    float defaultPaperHeight = 11.0f;
};
// The zoom percent of an entry of the zoom combo, within the bounds; a negative index keeps `current`.
float ZoomPercentForEntry(int index, const ZoomInputs& in, float current);

// Paper and margins in inch.
struct ReportPaper {
    float width = 8.5f;
    float height = 11.0f;
    float left = 0.25f;
    float top = 0.25f;
    float right = 0.25f;
    float bottom = 0.25f;
};

struct ReportGridSettings {
    double spacing = 0.2;   // inch
    int style = 1;          // 1 solid lines, 2 dashed lines, 3 dots
    COLORREF colour = 0xC0C0C0;
    bool visible = true;
    bool snap = false;
};

// Everything that decides how a page looks.
struct ReportPageLook {
    ReportPaper paper;
    COLORREF paperColour = 0xFFFFFF;
    COLORREF marginColour = 0;
    bool marginsVisible = true;
    ReportGridSettings grid;
    int dpi = 96;
    float zoom = 1.0f;                    // the zoom factor (percent / 100)
    COLORREF background = 0xFFFFFF;       // the window colour outside the margins
};

// L inch at the screen dpi and the zoom factor, in (fractional) pixels.
inline float InchToPixels(double inch, int dpi, float zoom) { return static_cast<float>(inch * dpi * zoom); }
// The page's size in pixels.
float PageWidthPixels(const ReportPaper& paper, int dpi, float zoom);
float PageHeightPixels(const ReportPaper& paper, int dpi, float zoom);
// The page window's left edge so that it is centred in the frame's client area (the quotient truncated); 0 for a
// page wider than the client, which then scrolls sideways.
int CentredPageX(int clientWidth, float pageWidthPixels);

// The margin rectangle in page pixels (left, top, page width - right, page height - bottom; truncated).
ReportRect MarginRectPixels(const ReportPaper& paper, int dpi, float zoom);

// The grid cell in whole pixels: floor(dpi x spacing x zoom).
int GridCellPixels(int dpi, double spacing, float zoom);
// A grid drawn with a cell below this draws nothing: its lines would merge into a solid fill (or never advance).
inline constexpr int kMinDrawnGridStep = 2;

// Paints the paper of a page of width x height pixels: the paper colour inside the margins, the margin frame, the
// grid and the one-pixel outer frame. Returns whether a grid was drawn.
bool PaintReportPage(QPainter& painter, const ReportPageLook& look, int width, int height);
// The grid alone, anchored one pixel inside the top-left margin corner; false when none is drawn.
bool PaintReportGrid(QPainter& painter, const ReportPageLook& look);

// Snapping: the grid corner nearest to (x, y) among the four corners of the cell at (cx, cy) of side s; ties go to
// the larger coordinate.
struct ReportPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ReportPoint&) const = default;
};
ReportPoint NearestGridCorner(int x, int y, int cx, int cy, int s);
// The point snapped to the page's grid (anchored at the top-left margin corner). A cell below one pixel snaps
// nothing: the point comes back unchanged. Every container kind snaps through this.
ReportPoint SnapPointToGrid(ReportPoint point, const ReportPaper& paper, double spacing, int dpi, float zoom);

}  // namespace vx::report
