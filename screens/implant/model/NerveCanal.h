// The nerve canals of the Implant screen below the windows: the marked points and their split into the patient's
// left and right side, the estimated point sets as the application keeps them, the file "ncData.bin" of the work-up,
// the canal path along the panoramic image with its four handles, and the overlay pixel lists the panes tint.
//
// Coordinates are those of the unrotated volume: x the column, y the row, z the slice. The patient's left is on the
// image's right, so a point right of the middle column belongs to the left canal.
#pragma once

#include "screens/implant/model/ImplantPanes.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vx::implant {

struct CanalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    friend bool operator==(const CanalPoint&, const CanalPoint&) = default;
};

// --- Marked points and sides ---------------------------------------------------------------------------------

// The one side rule: a point whose column lies beyond the middle column (x > columns / 2) is on the patient's left.
inline bool IsLeftCanalPoint(int x, int columns) { return x > columns / 2; }

// The marked points of each side, in marking order. Points with x, y and z all 0 or less, and points outside the
// volume (any coordinate negative or beyond its size) belong to no side.
struct CanalSides {
    std::vector<CanalPoint> left;
    std::vector<CanalPoint> right;
};
CanalSides SplitCanalPoints(const std::vector<CanalPoint>& marked, int columns, int rows, int slices);

// A point of the volume: every coordinate from 0 to its size - 1.
bool InsideVolume(const CanalPoint& p, int columns, int rows, int slices);

// The side buttons of the marking window: a side is offered when it has at least two points, both sides when more
// than three points are marked and each side is offered.
struct MarkingButtons {
    bool left = false;
    bool right = false;
    bool both = false;
};
MarkingButtons MarkingButtonsFor(const std::vector<CanalPoint>& marked, int columns, int rows, int slices);

// The centre line the extraction returns joins its nodes by straight segments a few millimetres long: the points
// of every segment at steps of at most one voxel (the nodes kept, no point repeated), so that the canal's sets, path
// and overlay follow it without gaps.
std::vector<CanalPoint> DensifyCanalPath(const std::vector<CanalPoint>& nodes);

// --- The point sets --------------------------------------------------------------------------------------------

// An estimated set (the canal points, or the path): the right side's points, then the left side's. In memory the
// application keeps it as one block allocated with malloc: three int32 {left count, right count, third}, the right
// points, the left points, then room for ten spare records.
struct NerveCanalSet {
    std::int32_t third = 0;
    std::vector<CanalPoint> right;
    std::vector<CanalPoint> left;

    int Count() const { return int(left.size() + right.size()); }
    bool Empty() const { return left.empty() && right.empty(); }
    // All points, right side first.
    std::vector<CanalPoint> All() const;
    friend bool operator==(const NerveCanalSet&, const NerveCanalSet&) = default;
};
inline constexpr int kNerveSpareRecords = 10;

// The malloc'd block of a set (freed with std::free); null when the memory is missing.
void* MakeNerveCanalBlock(const NerveCanalSet& set);
// The set a block holds; empty for null.
NerveCanalSet NerveCanalSetOf(const void* block);

// The value an estimated canal point takes in the cross-section volume of the 3D pane: 0.9 x the study's largest
// value, or the middle of the canal tissue's band when that falls outside it (the canal would not show).
short NerveStampValue(short volumeMax);

// --- "ncData.bin" --------------------------------------------------------------------------------------------

inline constexpr char kNerveCanalFileName[] = "ncData.bin";
inline constexpr char kNerveCanalFileTitle[] = "Lumora Nerve Canal Data Statusfile Version 3.0";

// The file: the 64-byte title, then for each set that exists (the points, then the path) its header {left count,
// right count, third} and its right and left points, every number a little-endian int32. A path is written only
// after a point set, since a reader takes the first header for the points.
QByteArray WriteNerveCanalData(const NerveCanalSet* points, const NerveCanalSet* path);

// Reads a file made by WriteNerveCanalData (the title also 4 bytes in). A set ends missing where the file ends
// before its header or when its counts sum to 0. FALSE (outputs untouched) for a wrong title, a header cut short,
// a negative count, or points that do not fit in the rest of the file; nothing is allocated for a count before the
// file is known to hold its records.
bool ReadNerveCanalData(const QByteArray& bytes, std::optional<NerveCanalSet>& points,
                        std::optional<NerveCanalSet>& path);

// --- The canal path and its handles ------------------------------------------------------------------------------

// Where a volume point falls on the panoramic image: its column (the nearest curve sample) and its row (its slice);
// false when it has no column.
using CanalToPano = std::function<bool(const CanalPoint& point, int& column, int& row)>;

struct CanalSidePath {
    std::vector<CanalPoint> path;            // one point per panoramic column the canal crosses, by column
    std::array<CanalPoint, 4> handles{};     // handles 1..4 at the fifths of the path's length
    int handleCount = 0;                     // how many of them were placed
    double length = 0.0;                     // in panoramic (column, row) units
};

// The path of one side's estimated points: fewer than four points give nothing. The points are placed on the
// panoramic image and sorted by column; each column's group (all but the last column's) gives the point of the group
// nearest to (column, (lowest row + highest row) / 2), the first of equal distances winning.
CanalSidePath BuildCanalSidePath(const std::vector<CanalPoint>& side, const CanalToPano& toPano, bool handles);

// --- Overlay pixel lists -------------------------------------------------------------------------------------------

struct PixelPoint {
    int x = 0;
    int y = 0;
};

// The overlay pixel list of a pane: a byte mask of `width` x `height` with 255 at each projected pixel (pixels outside
// the image dropped), cubic-resized to the zoomed size, every non-zero pixel of the result as (x, y, intensity).
// Empty for a size that is not positive or when the memory is missing.
std::vector<OverlayPixel> BuildOverlayPixels(const std::vector<PixelPoint>& pixels, int width, int height,
                                             int zoomedWidth, int zoomedHeight);

// The axial slab's slices: a canal point is shown when its slice lies in [slice - t / 2, slice + t - t / 2].
bool InAxialSlab(int z, int slice, int thickness);

// A cross-section: the line across the arch it lies on (its normal segment) and its image width. Canal points within
// `halfThickness` samples of the section's plane (the vertical plane through the segment) are projected onto it.
struct SectionGeometry {
    double x1 = 0.0, y1 = 0.0; // segment start
    double x2 = 0.0, y2 = 0.0; // segment end
    int width = 0;             // image columns; column width / 2 is the segment's midpoint
    int height = 0;            // image rows = slices
    bool mirrored = false;     // the section lies before the front: its columns run the other way
};
// The marked pixels (3 x 3 blocks inside the image) of the canal points near a section.
std::vector<PixelPoint> SectionCanalPixels(const std::vector<CanalPoint>& points, const SectionGeometry& section,
                                           double halfThickness);

// The overlay intensity after F3: k + 0.7, back to 0.7 beyond 2.1.
double NextOverlayIntensity(double k);

} // namespace vx::implant
