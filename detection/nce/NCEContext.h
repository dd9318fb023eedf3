// The working context of one extraction call: the volume description every stage reads, the context's own copy of
// the marked points in tracing order, the working box derived from them, and the traced path.
#pragma once

#include "detection/nce/NCEPoint16.h"
#include "detection/nce/NCEParams.h"
#include "detection/nce/PointPath.h"
#include "detection/nce/VolStack.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

// True when the caller asks the extraction to stop. The int may be set from another thread at any time, so it is
// read with an atomic load (relaxed: nothing else is published through it). A null pointer never asks.
bool NCECancelRequested(const std::int32_t* cancel);

// Testing: the number of the extraction's volume allocations (tracing stages, path search, voxel set) that succeed
// on this thread before every further one fails; a negative count removes the limit.
void NCEFailAllocationsAfter(int count);
bool NCEAllocationAllowed();
// Allocates a volume of w x h x d samples; false when it cannot be allocated.
template <typename T>
bool NCEAllocate(LibImage::CVolStack<T>& volume, int w, int h, int d)
{
    return NCEAllocationAllowed() && volume.Allocate(w, h, d);
}

// Raised between tracing stages when the caller asks to stop; the tracing turns it into NCE_CANCELLED.
class NCECancelled : public std::runtime_error {
public:
    NCECancelled() : std::runtime_error("nerve-canal extraction cancelled") {}
};

// An inclusive box of voxel indices; empty when a lower bound exceeds its upper bound.
struct NCEBox {
    int x0 = 0, y0 = 0, z0 = 0, x1 = 1, y1 = 1, z1 = 1;
    bool IsEmpty() const { return x0 > x1 || y0 > y1 || z0 > z1; }
};

// The working box of points whose smallest and largest indices per axis are given: 6 mm around them, 9.6 mm above
// the largest slice index, limited to the volume. extents and voxel sizes are per axis (x, y, z).
NCEBox NCEWorkingBox(const int minIndex[3], const int maxIndex[3], const int extents[3], const float voxelSize[3]);

// The distance between slices the parameters describe: their slice spacing, or the voxel size when none is given.
float NCESliceSpacing(const CNCEParams& params);

struct NCEVolumeInfo {
    std::int16_t** m_ppSlices = nullptr;
    std::int32_t m_nColumns = 1;
    std::int32_t m_nRows = 1;
    std::int32_t m_nSlices = 1;
    float m_fVoxelSizeX = 1.0f;
    float m_fVoxelSizeY = 1.0f;
    float m_fVoxelSizeZ = 1.0f;
    std::int32_t m_nIntensityOffset = 0;
    std::int16_t m_nX0 = 0, m_nY0 = 0, m_nZ0 = 0; // working box, inclusive
    std::int16_t m_nX1 = 1, m_nY1 = 1, m_nZ1 = 1;
    NCEPoint16* m_pPoints = nullptr; // marked points in tracing order
    std::int32_t m_nPoints = 0;
    CPointPath* m_pPath = nullptr;   // the traced path
    const std::int32_t* m_pnCancel = nullptr;

    bool CancelRequested() const { return NCECancelRequested(m_pnCancel); }
};

class CNCEContext {
public:
    // Copies the volume description and the marked points from the parameters (count = values / 3, an incomplete
    // last triple is ignored). False, with status NCE_OUT_OF_MEMORY, when the points cannot be copied.
    bool Setup(const CNCEParams& params);
    // Puts at least three points into tracing order: by y, largest first (stable); then, when the last point lies
    // within 8 mm of the one before it and continues the direction from the first point (less than 60 degrees),
    // the last two are exchanged, so the path ends at the second-to-last point after passing the last.
    void OrderMarkedPoints();
    // The working box of the points into the description.
    void ComputeWorkingBox();
    // Orders the points, computes the box and traces the canal into the path. False when no path was traced;
    // m_nStatus then says why.
    bool TraceCanal();
    // The voxels within 1.5 mm of the traced path that are not brighter than the path's mean + 2 standard
    // deviations, as x, y, z triples in scan order (slice, row, column) in place of out's content. False with
    // m_nStatus NCE_NOT_FOUND (the path resamples to fewer than 2 points) or NCE_OUT_OF_MEMORY.
    bool BuildCanalVoxels(std::vector<std::uint16_t>& out);
    // The quality grade 0..5 of the traced path: 5 when no sample along it is much brighter than its mean.
    int GradeResult() const;
    // The volume's value at the voxel nearest to a path point, the position held inside the volume.
    std::int16_t ValueAt(const LibImage::CPt3Df& p) const;

    const CNCEParams* m_pParams = nullptr;
    NCEVolumeInfo m_info;
    std::vector<NCEPoint16> m_points;
    CPointPath m_path;
    int m_nStatus = NCE_NOT_FOUND;
};

// Writes the path as x, y, z triples of voxel indices (each coordinate rounded half up, held inside 0 .. extent - 1)
// in place of out's content.
void NCEWritePath(const CPointPath& path, const int extents[3], std::vector<std::uint16_t>& out);
