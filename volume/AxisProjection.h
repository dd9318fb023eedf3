// Maximum and mean projections of views whose rays run along a volume axis and read whole voxels (the unrotated
// views). Every ray of such a view reads the same voxels along the axis, so the projection is a reduction done in
// the order the volume lies in memory:
//  - along z (axial CC view): the element-wise maximum (or sum) of the slices' rows, each slice streamed once;
//  - along y (front-to-back AP view): within each slice, the element-wise maximum (or sum) of its rows;
//  - along x (side-to-side RL view): the maximum (or sum) of each row's run of voxels.
// The results equal those of walking each ray through the engine voxel by voxel; samples of -32500 are missing.
#pragma once

#include "core/SampleValues.h"

#include <functional>

namespace vx::reslice {

struct AxisProjection {
    short* const* slices = nullptr;     // the volume, slice by slice
    int columns = 0;                    // voxels in a slice row
    // The rays' axis: 0 x (image columns along y, image rows along z), 1 y (image columns along x, rows along z),
    // 2 z (image columns along x, rows along y).
    int axis = 2;
    int first = 0;                      // each ray's first voxel along the axis
    int count = 0;                      // voxels each ray reads (at most 65535)
    int step = 1;                       // voxels between them (negative: toward lower indices)
    const int* columnVoxel = nullptr;   // per image column: its voxel on the column axis; -1: its rays read nothing
    const int* rowVoxel = nullptr;      // per image row: its voxel on the row axis; -1: its rays read nothing
    int width = 0;
    int height = 0;
    short* output = nullptr;            // width x height, row after row; pixels whose ray reads nothing are left alone
    short fill = AIR_SAMPLE;            // maximum: the value any sample must beat
    bool average = false;               // the mean of the samples that are not missing instead of the maximum
};

// Computes the projection with the image shared among `threads` threads of the worker pool (the result does not
// depend on it). `stop` is asked between the shares of the image; FALSE when it asked to stop (the output may then be
// partly written). The voxels named must lie inside the volume.
bool ProjectAlongAxis(const AxisProjection& job, int threads, const std::function<bool()>& stop);

} // namespace vx::reslice
