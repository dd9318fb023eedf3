// One call of the canal extraction with its own volume and outputs: the outputs hold earlier content, so a test can
// tell that a failed call left them untouched.
#pragma once

#include "detection/nce/NCEParams.h"

#include <cstdint>
#include <vector>

struct ExtractCall {
    std::vector<std::vector<std::int16_t>> volume;
    std::vector<std::int16_t*> slices;
    std::vector<std::uint16_t> marked;
    std::vector<std::uint16_t> voxels{9, 9, 9};
    std::vector<std::uint16_t> path{8, 8, 8};
    std::int32_t grade = 77;
    std::int32_t cancel = 0;
    CNCEParams params;

    ExtractCall() = default;
    ExtractCall(const ExtractCall&) = delete;   // the parameters point into this object
    ExtractCall& operator=(const ExtractCall&) = delete;

    // Points the parameters at the volume (already filled) and at the outputs.
    void Bind(int columns, int rows, float voxelSize)
    {
        slices.clear();
        for (auto& s : volume)
            slices.push_back(s.data());
        params.m_ppSlices = slices.data();
        params.m_nColumns = columns;
        params.m_nRows = rows;
        params.m_nSlices = static_cast<int>(volume.size());
        params.m_fVoxelSize = voxelSize;
        params.m_pMarkedPath = &marked;
        params.m_pCanalVoxels = &voxels;
        params.m_pCanalPath = &path;
        params.m_pnGrade = &grade;
        params.m_pnCancel = &cancel;
    }
    bool OutputsUntouched() const
    {
        return voxels == std::vector<std::uint16_t>{9, 9, 9} && path == std::vector<std::uint16_t>{8, 8, 8} &&
               grade == 77;
    }
};
