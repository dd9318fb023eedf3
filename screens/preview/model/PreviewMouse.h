// The Preview's mouse work as plain maths, for the main window's handlers and for tests:
//  - the cursor zone of a point in a pane (an armed tool, the arch control points, the two corners, the arch slice
//    lines, window/level elsewhere);
//  - the window/level drag (left widens the window, up raises the level) and the arch slice and control point drags,
//    all from the press point, with the point first clamped to the pane: the cursor may not be confined or warped on
//    every display server, so nothing assumes the pointer stayed inside;
//  - the rotation drag's angle and the held picture turned in plane while dragging (nearest pixel, whole pixels);
//  - the reference segment under a point of a projection pane.
// Points and rectangles are in one coordinate system chosen by the caller (the main window's client area);
// rectangles are QRects (right() and bottom() inclusive).
#pragma once

#include "screens/pipeline/model/PaneDrags.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

namespace vx::preview {

// Shared with the other screens' panes.
using vx::pipeline::PaneToImage;
using vx::pipeline::AngleBetweenVectors;
using vx::pipeline::WrapAngleDifference;
using vx::pipeline::RotationDragAngle;
using vx::pipeline::RotateHeldPicture;

// View slots of the Preview's panes.
inline constexpr int kSlotNone = 25;
inline constexpr int kSlotCC = 26;
inline constexpr int kSlotAP = 27;
inline constexpr int kSlotRL = 28;
inline constexpr int kSlotPan = 29;
inline constexpr int kSlotZcf = 46;

// Cursors by their index in the application's cursor table; the negative ones are system cursors.
enum PreviewCursor : int {
    kCursorWait = -3,
    kCursorFourWay = -2,
    kCursorArrow = -1,
    kCursorMandiblePoint = 0,
    kCursorMaxillaPoint = 1,
    kCursorDisplayMode = 2,
    kCursorDistance = 3,
    kCursorHu = 4,
    kCursorSliceAP = 5,
    kCursorSliceRL = 6,
    kCursorWindowLevel = 7,
    kCursorWindowLevelDrag = 9,
    kCursorRotate = 16,
    kCursorRotateZcf = 17,
    kCursorRotating = 18,
};

// The panoramic pane's zoomed (filtered) copy is made only at a zoom of 0.25 to 5; at another zoom the pane is drawn
// from its natural image, and nothing waits for a copy.
inline bool PanoramicCopyZoom(double zoom) { return zoom >= 0.25 && zoom <= 5.0; }

// Size of the two corner squares of a pane, and the reach of the zone tests.
inline constexpr int kCornerSize = 50;
inline constexpr int kSliceLineReach = 5;
inline constexpr int kControlPointReach = 7;

// What decides the cursor of a point inside one pane.
struct CursorZoneInputs {
    QPoint point;
    int slot = kSlotNone;          // the pane under the point (kSlotNone: none)
    QRect paneRect;                // the pane's window rectangle
    QRect imageRect;               // where its image is drawn
    double zoom = 1.0;             // the pane's zoom
    double stretchY = 1.0;         // its rows drawn this much taller (slice spacing over pixel spacing)
    bool distanceTool = false;
    bool huTool = false;
    bool huFollowing = false;      // the new HU box follows the mouse
    bool mandible = true;          // the current jaw
    int mandiblePointHit = 0;      // control point under the point (from 1), 0 none
    int maxillaPointHit = 0;
    bool panAvailable = false;
    bool zcfMode = false;
    int archSliceMandible = -1;    // below 0: no line
    int archSliceMaxilla = -1;
};
struct CursorZone {
    int cursor = kCursorArrow;
    int overHandle = -1;           // the arch slice line under the point: 0 mandible, 1 maxilla, -1 none
};
CursorZone ChooseCursor(const CursorZoneInputs& in);

// The first control point (from 1) within kControlPointReach pixels in x and in y of the point; 0 when none. The
// table's element 0 holds the count in x.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};
int HitTestControlPoint(const std::vector<ScreenPoint>& table, QPoint point);

// The point moved into the rectangle.
QPoint ClampToRect(QPoint point, const QRect& rect);

// Window/level drag from the press: W = start + trunc((press x - x) / step), at most the value span and at least 2;
// L = start + trunc((press y - y) / step), within the value range.
struct WindowLevel {
    int window = 0;
    int level = 0;
};
WindowLevel WindowLevelDrag(WindowLevel start, QPoint press, QPoint point, double step, int volumeMin,
                            int volumeMax);

// Arch slice drag: start + trunc((y - press y) / zoom), within the centre band; `zoom` is the pane's zoom down the
// image (its stretch included).
int ArchSliceDrag(int startSlice, int pressY, int y, double zoom, int bandFirst, int bandLast);

// Control point drag: the point at the press moved by the mouse's travel scaled from the image on screen to the
// natural image.
QPoint ControlPointDrag(QPoint pointAtPress, QPoint press, QPoint mouse, int naturalWidth, int naturalHeight,
                        int screenWidth, int screenHeight);

// The in-plane angle (degrees) of the held picture for the rotation axis code (0 AP, 1 RL, 2 CC) from the current
// Euler angles and those stored at the last release.
double RotationPictureAngle(int axisCode, const double current[3], const double stored[3]);

// The reference segment (start x, y, z, end x, y, z in voxels) of image column c and row r of a projection pane;
// FALSE for a slot without one here (the panoramic pane's comes from the arch normals).
bool ProjectionReferenceSegment(int slot, int column, int row, int columns, int rows, double segment[6]);

} // namespace vx::preview
