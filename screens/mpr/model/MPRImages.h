// The 16-bit pictures of the MPR screen's windows: the axial, sagittal and coronal slabs (windows 0-2), the explore
// view and the cut (window 3), with the explore plane's geometry and the cut's own trilinear sampler.
//
// A slab of t voxels at plane position p projects, for every pixel, the segment from p - t/2 to p + t/2 (t/2
// truncated) across the plane through the reslice engine: the maximum of -1000 and the samples (MIP, mode 0), or the
// mean of the samples inside the volume (radiograph, mode 1; -32500 when none is). Every segment follows the volume
// rotation. The rows of a picture are shared among the worker pool's threads, one engine per thread; the result does
// not depend on their number.
//
// Sizes are rounded up to multiples of 4: the axial slab is columns x rows, the sagittal slab rows x slices (y
// mirrored: column c samples row y = width - c, so column 0 always lies outside), the coronal slab columns x slices.
#pragma once

#include "screens/mpr/model/MPRScreenState.h"

#include <array>
#include <vector>

class CVolumeRotation;
struct AppInputs;

namespace vx::mpr {

// The loaded volume as the screen samples it.
struct MPRVolume {
    short* const* slices = nullptr;   // slice z, row y, column x at slices[z][y * columns + x]
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;           // mm per pixel within a slice
    double sliceThickness = 0.0;      // mm between slices
    short minValue = 0;               // the study's smallest sample: the fill of the explore view and the cut
    CVolumeRotation* rotation = nullptr;
    int threads = 0;                  // rows shared among this many threads; 0: every thread of the worker pool
};

struct MPRImage {
    int width = 0;
    int height = 0;
    std::vector<short> samples;       // width x height, top row first
};

enum class ImageStatus {
    Ok,
    NoImage,        // nothing to compute (no volume, no path, a path window outside 0..2)
    OutOfMemory,    // the picture could not be had: the caller keeps its previous one
};

// The volume as the reslice engine takes it (its slices, size and spacing).
AppInputs AppOf(const MPRVolume& volume);
// The size rounded up to a multiple of 4.
int RoundUpTo4(int value);
// A slab thickness in voxels for millimetres: (int)(mm / spacing), at least 1.
int SlabOfMm(double mm, double spacing);

ImageStatus RecalcAxial(const MPRVolume& volume, int axialPos, int slab, int mode, MPRImage& out);
ImageStatus GetSagital(const MPRVolume& volume, int x, int slab, int mode, MPRImage& out);
ImageStatus GetCoronal(const MPRVolume& volume, int y, int slab, int mode, MPRImage& out);

// --- The explore plane --------------------------------------------------------------------------------------------

using Vec3 = std::array<double, 3>;

struct ExplorePlane {
    Vec3 U{-1.0, 0.0, 0.0};
    Vec3 V{0.0, 1.0, 0.0};
    Vec3 W{0.0, 0.0, 1.0};
    Vec3 base{};
    std::array<Vec3, 4> corners{};   // P0, P1, P2, P3
    double halfWidthMm = 15.0;
    double heightMm = 35.0;
    double thicknessMm = 1.2;
    double angleZ = 0.0;             // degrees, [0, 360)
    double angleX = 0.0;             // degrees, [-60, 60]
    double angleY = 0.0;
};

// Turns the axes by the first of the three angles (degrees) that is not 0, then puts the plane at the positions:
// 2h voxels wide along U centred on (sagittal, coronal), l voxels high along W from axial - l/2 (kept within the
// slices), h = (int)(halfWidth / voxel size), l = (int)(height / voxel size).
void UpdateExplorePlane(ExplorePlane& plane, double turnZ, double turnX, double turnY, int sagittal, int coronal,
                        int axial, double voxelSize, int sliceCount);
// The explore slab's direction: the plane's normal U x W (unit length).
Vec3 ExploreSlabDirection(const ExplorePlane& plane);
// The explore view: (int)(2 halfWidth / voxel size) x (int)(height / voxel size), rounded up to multiples of 4, filled
// with the volume's minimum; pixel (c, r) is the mean of the 1.2 mm slab across the plane at P0 + c eu + r ew.
ImageStatus ComputeExploreImage(const MPRVolume& volume, const ExplorePlane& plane, MPRImage& out);

// --- The cut ------------------------------------------------------------------------------------------------------

// The path resampled at steps of one voxel from its first point; a point less than 5 voxels from the last one taken
// is skipped, and the fraction left over carries into the next segment.
std::vector<Vec3> ResamplePath(const MPRCutPath& path);

// The sizes of the slab windows that the cut's size follows.
struct CutSizes {
    int axialWidth = 0;      // window 0's width (columns rounded up)
    int axialHeight = 0;     // window 0's height (rows rounded up)
    int sagittalHeight = 0;  // window 1's height (slices rounded up)
};
// The cut of a path drawn in window `window` (0 axial, 1 sagittal, 2 coronal) through the resampled points, filled
// with the volume's minimum where nothing is sampled: drawn in the axial window every column is a resampled point and
// every row a slice (the last 4 rows stay fill); drawn in the sagittal or coronal window every row is a point and
// column c from 4 on samples x (sagittal) or y (coronal) = c - 4. Every sample point is turned with the volume first.
ImageStatus ComputeCut(const MPRVolume& volume, const MPRCutPath& path, int window, const CutSizes& sizes,
                       MPRImage& out);

// The cut's trilinear sampler: 10-bit fixed-point fractions; -32500 outside 0 < x < columns - 1, 0 < y < rows - 1,
// 0 <= z < slices - 1.
short SampleVolume(const MPRVolume& volume, double x, double y, double z);

} // namespace vx::mpr
