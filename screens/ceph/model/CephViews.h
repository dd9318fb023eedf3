// The pictures of the Ceph screen's panes, below the windows: synthetic cephalometric images computed from the loaded
// volume through the reslice engine, following the screen's volume rotation.
//
// Every lateral image (the full lateral, the right and the left half, the mid-sagittal slab) has one image row per
// slice, row z showing slice z, and one image column per ray: the ray of j (1 ... W) runs across the head along x at
// row y = j of the volume, from column 0 to the column count (the right half to half the column count, the left half
// from there), so the rays cover every column whatever the row count. The image width W is the row count (the slab
// rounds it up, and the slice count down, to multiples of 4). The images are mirrored (column W - j holds the ray of
// j) but for the left half (column j - 1). Rows are shared among the worker pool's threads; the image does not
// depend on their number.
#pragma once

#include <cstdint>
#include <vector>

class CVolumeRotation;

namespace vx::ceph {

enum class CephViewStatus {
    Ok,
    NoVolume,      // no volume or no image size: nothing computed
    OutOfMemory,   // the image could not be had
};

struct LateralInputs {
    short* const* slices = nullptr;    // the loaded volume
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;            // in-plane voxel size (mm)
    CVolumeRotation* rotation = nullptr;   // the screen's rotation (null or identity: none)
    int width = 0;                     // W: the study's row count
    int height = 0;                    // H: the slice count
    int threads = 1;
};

// A pane's 16-bit image, row by row.
struct CephImage {
    std::vector<short> samples;
    int width = 0;
    int height = 0;
};

// The full lateral's weight of the ray of j, for j = 0 ... W: with r = W / 2 and x = j - r,
// (2 sqrt(r^2 - x^2) x 0.27 / W + 0.3) x ((1 - j / W) x 0.2 + 0.8); 0 where r^2 - x^2 is negative.
std::vector<double> FullLateralWeights(int width);

// Pane 0: the weighted mean along each ray, weighted again by the table: fill + trunc((P - fill) x w(j)); a ray that
// sampled nothing keeps the fill (the study's minimum).
CephViewStatus ComputeFullLateral(const LateralInputs& in, short fill, CephImage& out);
// Pane 1: the maximum over the right half (columns 0 ... C / 2), mirrored.
CephViewStatus ComputeRightHalf(const LateralInputs& in, short fill, CephImage& out);
// Pane 2: the maximum over the left half (columns C / 2 ... C), not mirrored.
CephViewStatus ComputeLeftHalf(const LateralInputs& in, short fill, CephImage& out);

// The mid-sagittal slab's midline: the arch's front column, or the middle column when that is 0.
int MidSlabColumn(int archFrontX, int columns);
// The slab's half-width in voxels: trunc(t / voxel size), at least 1.
int MidSlabHalfWidth(double halfThicknessMm, double voxelSize);
// Pane 4: the maximum over columns midColumn - a ... midColumn + a (a from the half-thickness), W rounded up and H
// rounded down to multiples of 4, mirrored; filled with `fill` (the volume's minimum) first.
CephViewStatus ComputeMidSlab(const LateralInputs& in, int midColumn, double halfThicknessMm, short fill,
                              CephImage& out);

// Pane 3: a copy of the Preview's frontal projection, taken only when it is there at the frontal size the main window
// gives; NoVolume (the pane stays empty) otherwise.
CephViewStatus CopyFrontal(const short* frontal, std::int64_t frontalSamples, int width, int height, CephImage& out);

} // namespace vx::ceph
