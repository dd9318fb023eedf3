// What the TMJ screen draws over its windows' pictures, below the windows: the axial window's seven handles, the
// section markers with each line's angle, and the ruler's ticks from the midline; and the frame colours of the
// condyle views and the cross-sections. Points are in the window's picture; a point (px, py) of the axial image lies
// at (L + (int)(z px), T + (int)(z py)) for the image's corner (L, T) and the display zoom z.
#pragma once

#include "screens/tmj/model/TMJGeometry.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

#include <array>
#include <vector>

namespace vx::tmj {

struct AxialPlacement {
    QPoint corner;        // the image's top-left corner (L, T)
    double zoom = 1.0;    // z
    QPoint Map(double px, double py) const { return corner + QPoint(int(zoom * px), int(zoom * py)); }
};

// One section marker: its point and the ends of its two strokes (first red, second green unless a line is turned).
struct SectionMarker {
    QPoint at;
    QPoint first;
    QPoint second;
};

struct AxialOverlay {
    // Handles 1..7 at index 0..6: right start, middle, end; left start, middle, end; between both middles.
    std::array<QPoint, 7> handles{};
    std::array<double, 2> angles{};                // each line's angle in degrees (right, left); 0 for a point
    std::array<std::vector<SectionMarker>, 2> markers;   // the first and last section of each side
    bool swapColours = false;                      // either line is turned: the strokes change colour
};

// The sections' records of each side: the sample index of windows 4, 12, 13 and 21 (kNoSection: none).
struct SectionEnds {
    int rightFirst = kNoSection, rightLast = kNoSection, leftFirst = kNoSection, leftLast = kNoSection;
};

// `sectionWidth` is window 4's image width (the marker strokes are half of it long at the display zoom). While a line
// is dragged (`lineDragged`) the sections still show the line as it was: no markers are laid out until the release.
AxialOverlay LayoutAxialOverlay(const CondyleLines& lines, const CondyleSamples& samples, const SectionEnds& ends,
                                const AxialPlacement& place, int sectionWidth, bool rightTurned, bool leftTurned,
                                bool lineDragged = false);

// The screen's own drags beside the pipeline's: the axial level, the axial slab's thickness (the level control's
// thickness grip), and a condyle line's handle.
inline constexpr int kDragLevel = 9;
inline constexpr int kDragLevelThickness = 12;
inline constexpr int kDragLineHandle = 16;
// The turn handle between both middles.
inline constexpr int kTurnHandle = 7;

// The handle (1..7) whose circle of `radius` pixels holds `at` (the picture's coordinates), the nearest when circles
// overlap; 0 for none.
int HitTestHandles(const AxialOverlay& overlay, QPoint at, int radius);

// The level control of the overview: the level line across the image at row (int)((position - firstIndex) x scale)
// + view top, and its marker, drawn centred on that row (only its columns and height count here).
struct LevelControlPlacement {
    QRect marker;
    QRect view;
    double scale = 1.0;
    int position = 0;
    int firstIndex = 0;
};
// A press on the marker or within `slack` pixels of the level line (inside the view's columns) takes the level.
bool HitTestLevelControl(const LevelControlPlacement& control, QPoint at, int slack);
// The level a vertical drag gives: the level at the press moved by the rows dragged at `scale`, within min..max.
int DragLevel(int grabLevel, int grabY, int y, double scale, int minLevel, int maxLevel);
// The voxels a drag of `delta` picture pixels at display zoom `zoom` covers (truncated toward zero).
inline int DragVoxels(int delta, double zoom) { return zoom > 0.0 ? int(delta / zoom) : delta; }

// The section controls' drags: a marker moved (right 19, left 17) and a thickness changed (right 20, left 18).
inline constexpr int kDragLeftSections = 17, kDragLeftThickness = 18, kDragRightSections = 19,
                     kDragRightThickness = 20;
// The section position a horizontal drag of a section control gives: the image pixels dragged at `zoom` added to the
// position at the press, within 1 .. count - 1.
int DragSectionPosition(int startPosition, int grabX, int x, double zoom, int count);
// The thickness a thickness drag gives: half the pixels dragged added to the thickness at the press, within 1..100.
int DragThickness(int startThickness, int grab, int at);
// The zoom a zoom drag gives (the axial window's or the sections' enlargement, a condyle view's zoom): a twentieth per
// pixel dragged up added to the zoom at the press, at least 0.25 and at most 5.0 (2.5 on volumes of 0.125 mm voxels
// or finer).
double DragZoom(double startZoom, int grabY, int y, double voxelSize);

// The readout of a handle under the mouse: its distance in mm from the midline column `midline` (along x, scaled by
// the voxel size) and from the image's top (along y, scaled by the column spacing).
QPointF HandleReadoutMm(QPoint handle, const AxialPlacement& place, int midline, double voxelSize,
                        double columnSpacing);

// The cursor the point shows, and the window it is over (-1 none). Cursors by their index in the application's
// table; -1 the arrow.
inline constexpr int kCursorHandle = 0, kCursorMenu = 2, kCursorSpare = 16;
struct TMJHoverInputs {
    std::array<QRect, 23> windows{};   // the windows' client rectangles in the screen's client coordinates
    std::array<QRect, 23> images{};    // where each window's image lies, in the same coordinates
    QPoint point;
    int handle = 0;                    // the axial window's handle under the point (0 none)
    bool overControl = false;          // a slice control's grip lies under the point
    bool lineDrag = false;             // a condyle line is being dragged
};
struct TMJHover {
    int cursor = -1;
    int window = -1;
};
// In order: the overview (its leave corner, a control, its image for window/level), the axial window (a handle:
// the cross, the turn handle: the arrow, else by thirds), a control's grip, the display-mode corner (top right, 50
// pixels) of window 2 then 1, windows 2, 1 and 4..21 by thirds (pan, window/level, zoom), window 22.
TMJHover ChooseCursor(const TMJHoverInputs& in);

// The ruler's ticks along one axis: image offsets from `origin` by k steps of (int)(10 mm / voxel size) pixels, both
// ways when `bothWays`, within 0 .. extent - 1; every fifth (counting from the origin) is long. A step of 0 gives none.
struct RulerTick {
    int at = 0;        // image pixel
    bool longTick = false;
};
std::vector<RulerTick> RulerTicksFrom(int origin, int extent, double voxelSize, bool bothWays);

// The colours (0xRRGGBB) of the two frame bars of a window (left, right): right sections red then green, left
// sections green then red, window 1 blue then yellow, window 2 yellow then blue; none for the other windows.
bool FrameBarColours(int window, unsigned& left, unsigned& right);

} // namespace vx::tmj
