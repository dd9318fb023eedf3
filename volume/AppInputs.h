// What the volume-processing code takes from the application object (theApp): the loaded volume with its size and
// voxel size, its value range, the window/level and view-mode tables, the display's bytes per pixel, the axial slab
// limit and the work-up folder. ReadAppInputs asks the registered study host (the application reads theApp for
// them, the member beside each field; without a host the record is empty); the volume and its sizes are given only
// while the volume is loaded (state 0), else they are empty. Owners and tests may also fill a record themselves (the
// reslice engine's m_App).
//
// The volume is one buffer of rows x columns samples per slice: voxel (x, y, z) is sample y * columns + x of slice z.
#pragma once

#include "volume/study/ViewWindowLevel.h"

#include <QString>

#include <cstdint>

struct AppInputs {
    short* const* ppSlices = nullptr;        // theApp.m_ppSlices (state 0: loaded)
    int nColumns = 0;                        // theApp.m_StudyInfo.m_nColumns
    int nRows = 0;                           // theApp.m_StudyInfo.m_nRows
    int nSlices = 0;                         // theApp.m_StudyInfo.m_nNumSlices
    // theApp.m_nVolumeGeneration: the loaded volume's number (NewVolumeGeneration), new for every volume published as
    // loaded; 0 when none is given (nothing derived from the samples is then kept).
    std::uint64_t nVolumeGeneration = 0;
    double dVoxelSize = 0.0;                 // theApp.m_StudyInfo.m_dSliceThickness
    short sVolumeMin = 0;                    // theApp.m_sVolumeMin
    short sVolumeMax = 0;                    // theApp.m_sVolumeMax
    ViewWindowLevel* pWindowLevels = nullptr;  // theApp.m_aWindowLevel
    ViewModeRecord* pViewModes = nullptr;      // theApp.m_aViewMode
    int nDisplayBytesPerPixel = 0;           // theApp.m_nDisplayBytesPerPixel
    // theApp.m_bLimitAxialSlab: set for studies wider than 200 mm and at least 150 mm high, whose axial projection
    // keeps to a 150 mm slab.
    bool bLimitAxialSlab = false;
    QString szWorkupFolder;                  // theApp.m_szWorkupFolder: holds the projection cache
};

AppInputs ReadAppInputs();
