// The MPR screen's mouse below its windows: the cursor each point of the four windows shows (which decides what a
// press starts), the slice indicators' hit test, and the arithmetic of the drags (slice lines, slab edges, crossings,
// cut paths, the wheel, the rotation preview's angle).
//
// The screen keeps the cursor it shows: the indicators' hit test reads it, so that a press anywhere on a slice line
// (its sizing cursor) grabs the line and a press on a band edge grabs the slab's thickness.
//
// Points are given in the screen's client coordinates; each window's rectangle is its client area there.
#pragma once

#include "screens/mpr/model/MPROverlays.h"
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <QPoint>
#include <QRect>

#include <array>

namespace vx::mpr {

// Cursors by their index in the application's cursor table (those of the thirds as every screen's); negative values
// are the system's.
enum MPRCursor : int {
    kCursorArrow = vx::pipeline::kCursorArrow,
    kCursorSizeAll = -3,
    kCursorSizeNesw = -4,
    kCursorDistance = 3,
    kCursorHu = 4,
    kCursorWindowLevel = vx::pipeline::kCursorWindowLevel,
    kCursorCrossing = 8,
    kCursorWindowLevelDrag = vx::pipeline::kCursorWindowLevelDrag,
    kCursorPan = vx::pipeline::kCursorPan,
    kCursorPanDrag = vx::pipeline::kCursorPanDrag,
    kCursorZoom = vx::pipeline::kCursorZoom,
    kCursorZoomDrag = vx::pipeline::kCursorZoomDrag,
    kCursorClose = vx::pipeline::kCursorLeave,
    kCursorCutEnd = 15,
    kCursorRotate = 16,
    kCursorNoRotate = 17,
    kCursorRotateDrag = 18,
    kCursorExploreTurn = 19,
    kCursorExplorePlay = 20,
    kCursorHorizontalLine = 21,
    kCursorVerticalLine = 22,
};

// Drag modes of a window (and of the screen while a drag runs).
enum MPRDrag : int {
    kDragNone = vx::pipeline::kDragNone,
    kDragCrossingAxial = 1,
    kDragCrossingSagittal = 2,
    kDragCrossingCoronal = 3,
    kDragWindowLevel = vx::pipeline::kDragWindowLevel,
    kDragFirstLine = 8,
    kDragSecondLine = 9,
    kDragFirstSlab = 11,
    kDragSecondSlab = 12,
    kDragPan = vx::pipeline::kDragPan,
    kDragZoom = vx::pipeline::kDragZoom,
    kDragNewHu = 22,
    kDragMoveHu = 23,
    kDragNewDistance = 26,
    kDragRotation = 28,
    kDragExploreHandle = 29,
    kDragDrawPolyline = 30,
    kDragMovePolyline = 31,
    kDragMoveLine = 32,
    kDragDrawLine = 33,
};

inline constexpr int kCloseBoxSize = 40;
inline constexpr int kRotationBoxSize = 75;
inline constexpr int kLineReach = 9;
inline constexpr int kIndicatorPointReach = 7;
inline constexpr double kCutEndReach = 7.0;
inline constexpr int kWheelNotch = 120;

// The three points of a slice indicator as last drawn, in its window's client coordinates.
struct IndicatorPoints {
    bool exists = false;
    QPoint move;
    QPoint thickness;
    QPoint menu;
};
struct IndicatorHit {
    int which = 0;   // 0 none, 1 first (vertical) indicator, 2 second (horizontal)
    int part = 0;    // 1 line, 2 thickness, 3 menu
};
// The first of: a thickness point, a move point, a menu point (first indicator before second) within 7 pixels; the
// line's sizing cursor stands for any point of its line, and over a band edge also for its thickness point.
IndicatorHit HitTestIndicators(const std::array<IndicatorPoints, 2>& indicators, QPoint q, int cursor,
                               bool overSlabEdge);

struct HoverWindow {
    QRect rect;                       // the window's client area in the screen's client coordinates
    bool hasImage = false;
    WindowGeometry geometry;          // image origin in the window's client coordinates, zoom, width
    int firstPosition = 0;            // the first (vertical) indicator's position in image pixels
    int secondPosition = 0;           // the second (horizontal) indicator's
    double firstThicknessMm = 0.0;
    double secondThicknessMm = 0.0;
    std::array<IndicatorPoints, 2> indicators{};
};

struct HoverInputs {
    std::array<HoverWindow, kWindowCount> windows{};
    MPRModes modes;
    int screenDragMode = kDragNone;
    bool manualCurve = true;          // the rotation box turns the volume only while the curve is drawn by hand
    double voxelSize = 0.0;
    QPoint exploreHandle0;            // window 0's client coordinates
    QPoint exploreHandle1;
    const MPRCutPath* shownPath = nullptr;
    int axialPos = 0;
    int sagittalPos = 0;
    int coronalPos = 0;
    int showingCursor = kCursorArrow; // the cursor the screen shows now
};

struct Hover {
    int cursor = kCursorArrow;
    int window = -1;                  // the window under the point
    bool overSlabEdge = false;
    int slabEdgeSign = 1;
};
Hover GetHoverCursor(const HoverInputs& in, QPoint p);

// The first window whose rectangle holds `p` (window 3 only with an image), -1 for none.
int FindWindowAt(const HoverInputs& in, QPoint p);

// Whether `client` (window `g.window`'s client point) lies within 7 voxels, in the window's plane, of the path's first
// or last point.
bool IsNearCutEnd(const WindowGeometry& g, const MPRCutPath& path, QPoint client, int axial, int sagittal,
                  int coronal);

// --- Drags ---------------------------------------------------------------------------------------------------------

// A slice line's new position after `delta` pixels at `zoom` (reversed for the mirrored coronal line of window 1),
// kept in 0..extent - 1.
int LineDragPosition(int startPos, int delta, double zoom, bool reversed, int extent);
// A slab thickness after `delta` pixels: on a band edge 2 / zoom voxels per pixel (toward the edge's side), on the
// handle one voxel per pixel; kept in 1..maxSlab.
int SlabDragThickness(int startSlab, int delta, int sign, bool overEdge, double zoom, int maxSlab);

// The positions a crossing drag in a slab window sets, in (first plane, second plane) order: window 0 (sagittal,
// coronal), window 1 (coronal, axial; the coronal line runs mirrored), window 2 (sagittal, axial); kept inside the
// volume.
struct CrossingExtents {
    int columns = 0;
    int rows = 0;
    int slices = 0;
};
std::array<int, 2> CrossingDragPositions(int window, std::array<int, 2> start, QPoint delta, double zoom,
                                         const CrossingExtents& extents);

// The wheel: deltas below a notch (touchpads, high-resolution wheels) add up until they reach one; each whole notch
// is one step, 30 with Ctrl and 10 with Shift. Returns the steps of this event (signed).
struct WheelAccumulator {
    int rest = 0;
    int Take(int delta, bool ctrl, bool shift);
};

// Sets every point of `path` from `backup` moved by `offset` across the plane of the window it was drawn in:
// window 0 (x - dx, y - dy), window 1 (y + dx, z - dy), window 2 (x - dx, z - dy).
void MoveCutPath(int window, MPRCutPath& path, const MPRCutPath& backup, QPoint offset);

// The volume rotation's axis of a rotation drag: 0 (z) in window 0, 2 (x) in window 1, 1 (y) in window 2.
int RotationAxisOf(int window);
// The turn of the whole drag in degrees from the angles at its start and the Euler angles now (about x, y, z).
double RotationPreviewDegrees(int window, const std::array<double, 3>& start, const std::array<double, 3>& now);
// The crossing of the window's two planes in pixels of the zoomed picture.
QPoint RotationOrigin(int window, double zoom, int width, int axial, int sagittal, int coronal);

} // namespace vx::mpr
