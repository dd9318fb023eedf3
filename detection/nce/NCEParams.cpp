#include "detection/nce/NCEParams.h"

#include "detection/nce/NCEContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Voxel indices travel as 16-bit values (the marked points, the working box), so no extent may exceed what a
// signed 16-bit index reaches.
constexpr int kMinExtent = 4;
constexpr int kMaxExtent = std::numeric_limits<std::int16_t>::max();
constexpr float kMinVoxelSize = 0.01f; // mm

// Every check the parameters must pass before anything is allocated.
bool Accepted(const CNCEParams& p)
{
    if (!p.m_ppSlices || !p.m_pMarkedPath)
        return false;
    if (!std::isfinite(p.m_fVoxelSize) || p.m_fVoxelSize < kMinVoxelSize)
        return false;
    if (!std::isfinite(p.m_fSliceSpacing) || (p.m_fSliceSpacing != 0.0f && p.m_fSliceSpacing < kMinVoxelSize))
        return false;
    const int extents[3] = {p.m_nColumns, p.m_nRows, p.m_nSlices};
    for (int e : extents) {
        if (e < kMinExtent || e > kMaxExtent)
            return false;
    }
    if (std::any_of(p.m_ppSlices, p.m_ppSlices + p.m_nSlices, [](const std::int16_t* s) { return s == nullptr; }))
        return false;
    const std::vector<std::uint16_t>& values = *p.m_pMarkedPath;
    const std::size_t count = values.size() / 3;
    if (count < 2)
        return false;
    int lo[3] = {extents[0], extents[1], extents[2]};
    int hi[3] = {0, 0, 0};
    for (std::size_t j = 0; j < count; ++j) {
        for (int a = 0; a < 3; ++a) {
            const int c = values[3 * j + a];
            if (c >= extents[a])
                return false;
            lo[a] = std::min(lo[a], c);
            hi[a] = std::max(hi[a], c);
        }
    }
    const float voxel[3] = {p.m_fVoxelSize, p.m_fVoxelSize, NCESliceSpacing(p)};
    return !NCEWorkingBox(lo, hi, extents, voxel).IsEmpty();
}

} // namespace

const char16_t* NCEGetVersion()
{
    return u"NCE 1.0.1.5";
}

int NCEExtractCanal(CNCEParams* params)
{
    if (!params || !Accepted(*params))
        return NCE_BAD_ARGUMENT;

    CNCEContext context;
    if (!context.Setup(*params))
        return NCE_BAD_ARGUMENT;
    if (!context.TraceCanal())
        return context.m_nStatus;

    // The tracing may have replaced the description by a resampled part of the volume: describe the caller's
    // volume again. The traced path stays in the context.
    if (!context.Setup(*params))
        return NCE_OUT_OF_MEMORY;
    context.ComputeWorkingBox();

    // Every output is made first and written only when all of them could be made: a failure leaves the caller's
    // vectors and grade as they were.
    std::vector<std::uint16_t> voxels;
    std::vector<std::uint16_t> path;
    if (params->m_pCanalVoxels && !context.BuildCanalVoxels(voxels))
        return context.m_nStatus;
    const int grade = params->m_pnGrade ? context.GradeResult() : 0;
    if (params->m_pCanalPath) {
        const int extents[3] = {params->m_nColumns, params->m_nRows, params->m_nSlices};
        try {
            NCEWritePath(context.m_path, extents, path);
        } catch (const std::bad_alloc&) {
            return NCE_OUT_OF_MEMORY;
        }
    }
    if (params->m_pCanalVoxels)
        params->m_pCanalVoxels->swap(voxels);
    if (params->m_pnGrade)
        *params->m_pnGrade = grade;
    if (params->m_pCanalPath)
        params->m_pCanalPath->swap(path);
    return NCE_OK;
}
