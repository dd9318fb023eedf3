// The panorama of the automatic arch curve: the volume sampled across the job's result surface, one row per point
// list (row 0 the first output level) and one column per point. Each pixel summarises a slab of samples one pixel
// apart along the point's normal, centred on the point: their maximum (mode 0) or their mean (mode 1).
//
// Samples use the reslice engine's fixed-point trilinear scheme (10-bit fractions, arithmetic shifts). A point of
// level z samples data slice z directly, so the image lies one slice off the level's own slice (level z is data slice
// z - 1); the image has always been built that way and is kept so.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

class CZCFJob;

class CZCFPanoBuilder {
public:
    // Takes the job's volume fields; the builder lives for one call.
    explicit CZCFPanoBuilder(CZCFJob* job);

    // A new image of the lists' size filled with the fill value, stored in the job (the job's earlier image is freed).
    // The image is allocated with new[]; its owner frees it with delete[]. FALSE when the memory cannot be had.
    BOOL AllocatePanorama();
    // The volume at (x, y, z) voxels, z a data-slice index; the fill value outside columns and rows 1 .. size - 2 and
    // slices 0 .. slices - 2 (the position is tested before any conversion, so no position reads outside a slice).
    std::int16_t SampleTrilinear(double x, double y, double z) const;
    // Builds the image in the job's mode. Mode 0 starts from the fill value; mode 1 overwrites every sampled pixel
    // and leaves the others as they were. The job's rotation is applied to the sample lines unless it is the identity.
    // FALSE when the job has no point lists, no volume, or the image cannot be allocated.
    BOOL BuildPanorama();

    CZCFJob* m_pJob;
    std::int16_t** m_ppSlices;
    int m_nColumns;
    int m_nRows;
    int m_nSlices;
};
