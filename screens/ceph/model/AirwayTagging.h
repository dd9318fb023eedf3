// The airway tagging of the Ceph screen, below the windows: the seed search in the thin mid-sagittal slab, the growing
// of the air region from the seed through the volume (each marked voxel holds kAirwayMark while the region grows, and
// its record keeps the sample from before), the region's volume per slice, the finish that restores the samples and
// gives the region's box, the untagging, the 3D view's sub-box, and the geometry of the profile drawn beside pane 4.
//
// Coordinates: x the column, y the row, z the slice of the volume; pane 4's image row z shows slice z and its column c
// the volume row W - c.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vx::ceph {

inline constexpr short kAirwayMark = 23456;
inline constexpr short kAirwayThreshold = -600;         // samples below it are air
inline constexpr int kMaxExpandedRecord = 1000000;      // the growth stops after expanding the record past this index

// One marked voxel: where, and in the low 16 bits of value the sample before it was marked.
struct CAirwayVoxel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t value = 0;
};
static_assert(sizeof(CAirwayVoxel) == 16);

// The volume the tagging reads and marks.
struct AirwayVolume {
    short* const* slices = nullptr;
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;       // in-plane (mm)
    double columnSpacing = 0.0;   // mm
    double sliceThickness = 0.0;  // mm
};

using Voxel3 = std::array<int, 3>;   // x, y, z

// The seed search on pane 4's thin slab (width x height samples): from the back of the head forward, each image
// column scanned upward from 3 mm above the lowest slice through 15 mm, the first run of 10 mm of air in a column met
// after tissue gives the seed (midColumn, W - c, the run's first row). The rows are kept within the image. FALSE when
// none is found.
bool FindAirwaySeed(const short* slab, int width, int height, int midColumn, const AirwayVolume& volume, Voxel3& seed);

// The lowest slice the region may reach: slice count - trunc(60 mm / voxel size).
int AirwayLimitSlice(const AirwayVolume& volume);
bool InsideVolume(const AirwayVolume& volume, const Voxel3& voxel);

// Appends the voxel with its current sample and marks it.
void MarkAirwayVoxel(const AirwayVolume& volume, int x, int y, int z, std::vector<CAirwayVoxel>& voxels);
// One growing step from a record: marks its air neighbours in dx, dy = -1 ... 1 and dz = 0, -1, -2 (toward smaller
// slice numbers only, never below zLimit); nothing at the volume's border.
void GrowAirwayVoxel(const AirwayVolume& volume, const CAirwayVoxel& from, int zLimit,
                     std::vector<CAirwayVoxel>& voxels);
// Grows the region from the seed: `voxels` is emptied, then holds the seed and every voxel marked, in order. The
// marks stay in the volume (FinishAirwayTagging or UntagAirways takes them out). FALSE (nothing marked, nothing
// recorded) for a seed outside the volume.
bool GrowAirway(const AirwayVolume& volume, const Voxel3& seed, std::vector<CAirwayVoxel>& voxels);

// The region's volume per slice: [0] first slice, [1] last slice, then for each slice z the cubic millimetres at
// 2 + z - first. Empty without records.
std::vector<double> BuildAirwayProfile(const std::vector<CAirwayVoxel>& voxels, const AirwayVolume& volume);

// The region's box (x, y, z minimum, then maximum); the samples from before the marking are written back.
using AirwayBox = std::array<int, 6>;
AirwayBox FinishAirwayTagging(const AirwayVolume& volume, const std::vector<CAirwayVoxel>& voxels);
// Whether the box spans 4 voxels or more on every axis (the 3D view then shows it).
bool AirwayBoxUsable(const AirwayBox& box);
// Writes every record's sample back, the last record first, and empties the records.
void UntagAirways(const AirwayVolume& volume, std::vector<CAirwayVoxel>& voxels);

// The 3D view's sub-box: the airway box when tagged, else the volume with x1, y1 and z1 at 0; then each upper bound
// lowered until the extent is a multiple of 4 (the untagged box ends up empty).
AirwayBox FitVRBox(bool tagged, const AirwayBox& airwayBox, int columns, int rows, int slices);

// The profile beside pane 4, in the picture's pixels: a baseline, the ticks every 10 mm of slices and the curve.
struct ProfileLine {
    int x1, y1, x2, y2;
};
struct ProfileDrawing {
    bool visible = false;
    ProfileLine baseline{};
    std::vector<ProfileLine> ticks;
    std::vector<std::array<int, 2>> curve;   // the polyline's points
};
struct ProfileFrame {
    int left = 0, top = 0, right = 0, bottom = 0;   // the zoomed image's rectangle in the picture
    double zoom = 1.0;
    int paneWidth = 0;                              // W of pane 4
    int seedY = 0;
    double sliceThickness = 0.0;
};
// Nothing when the first slice is below 1. A tick step below one slice draws no ticks; a flat profile draws a flat
// curve along the baseline.
ProfileDrawing LayoutAirwayProfile(const std::vector<double>& profile, const ProfileFrame& frame);

} // namespace vx::ceph
