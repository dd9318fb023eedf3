// Editing the arch curve on the Implant screen, below the windows: the layer move along the curve's normals, the
// automatic curve's contours (the polyline drawn, its normal table, its front point), the 3D pane's box, keeping the
// cross-sections inside the curve, the cross-section volume's geometry, and the arithmetic of the screen's drags.
#pragma once

#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/pipeline/model/PaneDrags.h"

#include <cstdint>
#include <vector>

struct ZCFPoint;

namespace vx::implant {

// Shared with the other screens' panes.
using vx::pipeline::ZoomDrag;
using vx::pipeline::WrapAngleDifference;
using vx::pipeline::RotationDragAngle;
using vx::pipeline::PaneToImage;

struct PointD {
    double x = 0.0;
    double y = 0.0;
};

// --- The layer move ----------------------------------------------------------------------------------------------

// Saves records 0..count of `points` into `base`, which grows when the jaw holds more points than at its first use
// (it never shrinks, so nothing is ever written beyond it).
void SaveLayerBase(const std::vector<vx::pano::ArchPoint>& points, std::vector<vx::pano::ArchPoint>& base);

// Moves every control point k = 1..count from its base position B along the curve's unit normal at the sample
// nearest to B (samples 5..m-5 only): point = B - (int)(offset x normal). The tangent at sample c is the mean of
// samples c+1..c+4 less the mean of samples c-4..c-1, the normal (-t.y, t.x). Points whose base is missing keep
// their place; with 9 samples or fewer nothing moves. FALSE when nothing moved.
bool OffsetArchLayer(const std::vector<vx::pano::ArchPoint>& base, const std::vector<vx::pano::ArchSample>& curve,
                     int offset, std::vector<vx::pano::ArchPoint>& points);

// TRUE when the last control point lies left of the first (the curve runs the wrong way round).
bool IsArchCurveReversed(const std::vector<vx::pano::ArchPoint>& points);
// Swaps the first and the last control point.
void SwapArchEndPoints(std::vector<vx::pano::ArchPoint>& points);

// --- The automatic curve's contours ------------------------------------------------------------------------------

// A contour is drawn without its first and last 20 points.
constexpr int kContourEndsLeftOut = 20;
// The Zavrin normal table: 4096 records, record 0 holding the count.
constexpr int kZavrinNormalRecords = 4096;

// The offset of a slab border from the curve in pixels: 0 for the curve (which 0), +h and -h for borders 1 and 2,
// h = (slab / voxel size - 1) / 2 in single precision.
float ZavrinContourOffset(double slabMm, double voxelMm, int which);
// The polyline through points 20..n-21 of a contour of n points, each moved by `offset` along its normal; empty
// when n < 41 (a single point draws no line).
std::vector<PointD> ZavrinContourPolyline(const ZCFPoint* points, int count, float offset);
// The index of the first point with the smallest y; count / 2 when it lies fewer than 5 points from the end; 0 for
// an empty contour.
int FindZavrinContourMinY(const ZCFPoint* points, int count);
// The normal table of a contour as the panoramic image's projection segments, the slab `thickness` pixels (the
// segments thickness - 1 long), into `table` (kZavrinNormalRecords records, cleared first). A contour of more than
// 4095 points is cut at 4095 records. Returns the count stored.
int BuildZavrinNormalTable(const ZCFPoint* points, int count, int thickness, std::vector<vx::pano::ArchNormal>& table);

// --- The 3D pane's box -------------------------------------------------------------------------------------------

struct VolumeBox {
    int x0 = 0, y0 = 0, z0 = 0;
    int x1 = 0, y1 = 0, z1 = 0; // inclusive
};
// The whole volume with its width and height lowered to multiples of 4; in z, 10 mm below the lower and above the
// higher of the two arch slices (-1: no arch; then that end keeps the volume's end).
VolumeBox Compute3DBox(int columns, int rows, int slices, double sliceThickness, int archSliceA, int archSliceB);

// --- Cross-sections ----------------------------------------------------------------------------------------------

struct BoundsD {
    double minX = 99999999.0, minY = 99999999.0;
    double maxX = -99999999.0, maxY = -99999999.0;
};
// Grows `bounds` to hold both ends of the sections of samples first..last of `normals` (each end h = halfHeight
// from the centre, moved back along the direction by `offset` first) widened by `halfWidth` along the tangent.
void SectionRangeBounds(const std::vector<vx::pano::ArchNormal>& normals, int first, int last, double halfHeight,
                        double offset, double halfWidth, BoundsD& bounds);

// --- Drag arithmetic (integer quotients truncate toward zero) ----------------------------------------------------

struct WindowLevel {
    int window = 0;
    int level = 0;
};
// Window and level after a window/level drag from `start` to `p`: +20 per pixel left and up, from the press's pair,
// plus 2 pixels' worth; the window kept in 2..(max - min), the level in min..max.
WindowLevel WindowLevelDrag(int windowAtPress, int levelAtPress, int startX, int startY, int x, int y, int volumeMin,
                            int volumeMax);
// The cross-section thickness (or spacing) after moving `delta` pixels: delta / 4 + value at press, 1..50.
int SectionThicknessDrag(int delta, int atPress);
// The axial slab thickness: delta / 2 + value at press, 1..100.
int AxialThicknessDrag(int delta, int atPress);
// The panoramic layer thickness: value at press - delta / 2, 1..(int)(40 / voxel size).
int LayerThicknessDrag(int delta, int atPress, double voxelSize);
// The layer offset: value at press - delta / 4, -limit..limit.
int LayerOffsetDrag(int delta, int atPress, int limit);

} // namespace vx::implant
