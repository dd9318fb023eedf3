// One run of the panoramic worker: the cached panoramic image when the work-up has one, otherwise the arches are
// detected, the image computed and cached, and the cache loaded.
#pragma once

#include "screens/implant/model/ArchDetection.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/model/PanoStatusFiles.h"

namespace vx::pano {

struct PanoRunInputs {
    ArchDetectionInputs detection;
    PanoImageInputs image;
    bool forceRecompute = false; // compute even when a cached image exists
};

struct PanoRunResult {
    bool loaded = false;          // the cache was loaded into the state
    bool cancelled = false;
    bool detectionFailed = false; // the detection or the computation failed for both jaws
    int detections = 0;           // detections run
    bool tallVolume = false;      // taller than 140 mm
    int tallTopSlices = 0;
};

// Uses the files' flags (m_bKeepJaw, m_bJawFromFile) and writes the state's tables, image and view mode.
PanoRunResult RunPanoramic(PanoState& state, PanoStatusFiles& files, const PanoRunInputs& in);

} // namespace vx::pano
