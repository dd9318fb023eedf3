// Where the MPR screen's overlays lie in a window's composed picture: voxels and stored measurement pixels mapped to
// client points, the label texts of distances and HU rectangles, the millimetre ruler with its letters, and the edge
// marks of window 3. The window only draws what these give.
//
// A window's image origin (ox, oy) is the top-left corner of its drawn picture; z is its zoom. Window 1 shows y
// mirrored: its client x is ox + (int)((width - y) z) with the window's own width (the row count rounded up to 4).
#pragma once

#include "screens/mpr/model/MPRScreenState.h"
#include "screens/pipeline/model/Measurements.h"

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace vx::mpr {

// What the mappings of one window need.
struct WindowGeometry {
    int window = 0;      // 0 axial, 1 sagittal, 2 coronal, 3 explore/cut
    QPoint origin;       // (ox, oy)
    double zoom = 1.0;
    int width = 0;       // the window's image width (window 1: rows rounded up to 4)
};

// A voxel (x, y, z) to a client point; each product truncated toward zero.
QPoint VoxelToClient(const WindowGeometry& g, double x, double y, double z);
// A pixel of the natural-size image (a stored measurement point) to a client point.
QPoint ImageToClient(const WindowGeometry& g, int px, int py);
// A client point to a pixel of the natural-size image; not clipped.
QPoint ClientToImage(const WindowGeometry& g, QPoint client);
// A client point to a voxel at the screen's plane positions: window 0 (a, b, axial), window 1 (sagittal, width - a,
// b), window 2 (a, coronal, b). A negative x lies outside the image.
PathPoint ClientToVoxel(const WindowGeometry& g, QPoint client, int axial, int sagittal, int coronal);

// --- Measurement labels ----------------------------------------------------------------------------------------

// A distance's label: "<slot> - " when the window holds more than one distance, then " Flat D=" and the length.
QString MPRDistanceLabel(int slot, int count, double lengthMm);
// The length in mm of a stored distance (pixels of the natural-size image times the voxel size).
double MPRDistanceLength(const vx::measure::Measurement& m, double voxelSize);
// The five lines of an HU rectangle's statistics over the window's 16-bit image, with the area in mm2 of
// voxel size x column spacing per pixel. Sums are 64-bit: large rectangles of strong contrast do not wrap.
QStringList MPRHuLines(const std::int16_t* image, int width, int height, const vx::measure::Measurement& box,
                       double voxelSize, double columnSpacing);
// The top of the first line of HU slot `slot`'s block: 7 + (slot - 1) x 5 x (text height + 1).
int HuBlockTop(int slot, int textHeight);
// The top of distance slot `slot`'s label: client top + 7 + (slot - 1) x text height.
int DistanceLabelTop(int slot, int textHeight, int clientTop = 0);

// --- Ruler --------------------------------------------------------------------------------------------------------

// One millimetre in pixels: ((int)(zoom x 10 / voxel size)) / 10.
double RulerStep(double zoom, double voxelSize);
// The tick lengths in pixels: long every 10 mm, medium every 5, short otherwise.
int RulerTickLength(int k, double voxelSize);
// The ticks' offsets along an extent: none for a step that is too small to draw (a zoom below a tenth of the voxel
// size, reachable through a stored zoom), never an endless loop.
std::vector<int> MPRRulerTicks(double zoom, double voxelSize, int extent);
// The letters of a slab window: top then left (" A ", " R " for window 0; " T ", " P " for 1; " T ", " R " for 2).
struct RulerLetters {
    const char* top;
    const char* left;
};
RulerLetters RulerLettersOf(int window);

// --- Window 3's edge marks ------------------------------------------------------------------------------------------

// The yellow line on the side of the shown path's first point (the explore plane's P0) and the red one on its last
// point's side: the left and right edges when the path lies in window 0 or the explore view is on, else top and
// bottom.
struct EdgeMarks {
    QLine yellow;
    QLine red;
};
EdgeMarks Window3EdgeMarks(const QRect& client, int pathWindow, bool explore);

// The explore handle's angle about the turning-circle centre: atan2 in degrees + 180, kept in [0, 360).
double ExploreHandleAngle(QPoint centre, QPoint point);

} // namespace vx::mpr
