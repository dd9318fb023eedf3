// The nerve-canal extraction's programming interface: the parameter record the caller fills, the call that traces
// one canal between the marked points, and the version text.
//
// The extraction runs on the caller's thread, reads the caller's volume in place without changing it, and keeps
// nothing after the call. Only the int behind m_pnCancel may change during the call (set from another thread).
#pragma once

#include <cstdint>
#include <vector>

// Result codes of NCEExtractCanal.
enum NCEResult : int {
    NCE_NOT_FOUND = 0,     // no path: too few marked points in the working region, or a stage gave up
    NCE_OK = 1,            // success; the requested outputs are written
    NCE_CANCELLED = 2,     // the cancel request was seen between tracing stages
    NCE_BAD_ARGUMENT = 3,  // the parameters were refused, or the copy of the marked points could not be made
    NCE_OUT_OF_MEMORY = 4, // an allocation failed while tracing or building the voxel set
    NCE_FAILED = 5,        // any other failure while tracing
};

class CNCEParams {
public:
    CNCEParams() = default;

    std::int16_t** m_ppSlices = nullptr;    // one buffer per slice, m_nRows rows of m_nColumns samples
    std::int32_t m_nColumns = 1;
    std::int32_t m_nRows = 1;
    std::int32_t m_nSlices = 1;
    float m_fVoxelSize = 1.0f;              // mm, the pixel spacing along rows and columns
    float m_fSliceSpacing = 0.0f;           // mm between neighbouring slices; 0: the same as m_fVoxelSize
    std::int32_t m_nIntensityOffset = 0;    // added to every sample before the intensity gate and the derivatives
    std::vector<std::uint16_t>* m_pMarkedPath = nullptr;  // marked points as x, y, z triples of voxel indices
    std::vector<std::uint16_t>* m_pCanalVoxels = nullptr; // output, optional: the canal's voxels as x, y, z triples
    std::vector<std::uint16_t>* m_pCanalPath = nullptr;   // output, optional: the centre line as x, y, z triples
    std::int32_t* m_pnCancel = nullptr;     // non-zero asks the extraction to stop; only read
    std::int32_t m_nFlag = 1;
    std::int32_t* m_pnGrade = nullptr;      // output, optional: the quality grade 0..5
};

// Traces one canal; returns an NCEResult. Outputs are written only on NCE_OK.
int NCEExtractCanal(CNCEParams* params);

// "NCE 1.0.1.5"
const char16_t* NCEGetVersion();
