// What the detection benchmarks share: a synthetic study written in the maker's format below an image root and
// loaded as the program loads it (thick slices brought to the pixel spacing, a gantry-tilted series straightened),
// handed back as a phantom volume with the truth of the loaded grid.
#pragma once

#include "app/VexaLumoraApp.h"
#include "platform/SharedFolders.h"
#include "bench/BenchTiming.h"
#include "tools/detectcheck/DetectionAccuracy.h"
#include "tools/seriesgeometry/TiltedSeries.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vx::bench {

// Writes the study below the image root and loads it with `reader` into `info` and theApp's volume (thick slices
// brought to the pixel spacing); false (said under `name`) when it cannot be written or loaded. The load's time goes
// to *ms. The caller frees the volume and removes written->studyFolder.
inline bool WriteAndLoad(const vx::studygen::StudySpec& spec, const QString& imageRoot, const std::string& name,
                         CWorkerThreadDicomRead& reader, CStudyInfo& info, vx::studygen::WrittenStudy* written,
                         double* ms)
{
    const char* c = name.c_str();
    QDir().mkpath(imageRoot);
    if (vx::studygen::WriteStudy(spec, imageRoot, written).isEmpty()) {
        std::printf("%s: not written (%s)\n", c, qPrintable(written->error));
        return false;
    }
    reader.m_szStudyFolder = written->studyFolder;
    reader.m_bShowLoadPreview = false;
    reader.m_bResampleToPixelSpacing = true;
    const auto start = std::chrono::steady_clock::now();
    reader.LoadDICOMHeaders(&info, false, false);
    if (!reader.LoadSlices(false) || theApp.GetVolumeState() != VOLUME_STATE_LOADED) {
        std::printf("%s: not loaded\n", c);
        vx::RemoveFolderTree(written->studyFolder, imageRoot);
        return false;
    }
    *ms = MillisecondsSince(start);
    return true;
}

// The truth of a phantom written as `spec` and loaded (its slices brought to the pixel spacing from the top one
// down, `loadedSlices` of them): the upright anatomy drawn on a grid of the pixel spacing from the lowest written
// slice up, each level given to the loaded slice nearest its height (at most half a pixel spacing away, where the
// written slices' height is no whole number of pixels).
inline vx::studygen::GroundTruth LoadedTruth(const vx::studygen::StudySpec& spec, int loadedSlices)
{
    vx::studygen::PhantomSpec grid = spec.phantom;
    const double height = (spec.phantom.slices - 1) * vx::seriesgeometry::TrueSliceSpacing(spec);
    grid.slices = static_cast<int>(std::floor(height / grid.voxelSizeMm + 1e-6)) + 1;
    grid.sliceSpacingMm = grid.voxelSizeMm;
    // Level k of the grid lies (grid.slices - 1 - k) pixels above the lowest written slice: loaded slice k + shift.
    const double shift = height / grid.voxelSizeMm - (grid.slices - 1);
    const int offset = static_cast<int>(std::lround(shift));
    vx::studygen::GroundTruth truth = vx::studygen::MakeGroundTruth(grid);
    std::vector<vx::studygen::ArchLevel> arches;
    for (vx::studygen::ArchLevel level : truth.arches) {
        level.slice += offset;
        if (level.slice < loadedSlices)
            arches.push_back(std::move(level));
    }
    truth.arches = std::move(arches);
    for (vx::studygen::ToothCentre& tooth : truth.teeth)
        tooth.crown.z += offset;
    return truth;
}

// A loaded study as a phantom volume: its samples, grid and truth, and the value the program tells the detections
// lies outside the scanned field (the loaded study's lowest sample).
struct LoadedStudy {
    vx::studygen::PhantomVolume volume;
    short fill = 0;
    double loadMs = 0.0;
};

// Writes `spec` below the image root, loads it as the program does and copies it out; the volume is freed and the
// study removed again. False (said under `name`) when it cannot be written or loaded.
inline bool LoadWrittenStudy(const vx::studygen::StudySpec& spec, const QString& imageRoot, const std::string& name,
                             LoadedStudy* loaded)
{
    vx::studygen::WrittenStudy written;
    CWorkerThreadDicomRead reader;
    CStudyInfo info;
    if (!WriteAndLoad(spec, imageRoot, name, reader, info, &written, &loaded->loadMs))
        return false;
    vx::studygen::PhantomVolume& volume = loaded->volume;
    volume.columns = info.m_nColumns;
    volume.rows = info.m_nRows;
    volume.slices = theApp.m_nSlices.load();
    volume.voxelSizeMm = info.m_dVoxelSize;
    volume.sliceSpacingMm = info.m_dSliceThickness;
    const std::size_t sliceSize = std::size_t(volume.columns) * volume.rows;
    volume.samples.resize(sliceSize * volume.slices);
    short* const* slices = theApp.m_ppSlices.load();
    for (int z = 0; z < volume.slices; ++z)
        std::copy_n(slices[z], sliceSize, volume.Slice(z));
    loaded->fill = info.m_sMinValue;
    theApp.FreeVolumeSlices();
    vx::RemoveFolderTree(written.studyFolder, imageRoot);
    volume.truth = LoadedTruth(spec, volume.slices);
    return true;
}

} // namespace vx::bench
