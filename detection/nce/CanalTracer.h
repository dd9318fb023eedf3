// The tracing of one canal over the working box: an optional resampling (to 0.4 mm voxels for fine scans of many
// columns, to cubic voxels when the slices lie further apart or closer than the pixels), the six Gaussian second
// derivative volumes and the tube analysis, the edge mask, the intensity gate, the cheapest path through the marked
// points and its smoothing. The stages poll the cancel request; the tracer raises NCECancelled between them and
// std::bad_alloc when one of its volumes cannot be allocated.
#pragma once

#include "detection/nce/NCEContext.h"
#include "detection/nce/VolStack.h"

#include <cstdint>
#include <vector>

// Figures of one run: milliseconds per stage and the path search's largest distance and bucket.
struct CanalTraceFigures {
    double resampleMs = 0, derivativesMs = 0, tubeMs = 0, edgeMs = 0, gateMs = 0, pathMs = 0, smoothMs = 0;
    std::uint32_t maxDistance = 0;
    int largestBucket = 0;
    bool resampled = false;
};

class CCanalTracer {
public:
    explicit CCanalTracer(NCEVolumeInfo& info) : m_info(info) {}

    // Traces the path of the description's marked points into its result path (voxel coordinates of the caller's
    // volume). 1 on success; 0 when a stage gave up or saw the cancel request in its own loop. Throws NCECancelled
    // when the cancel request is seen between stages and std::bad_alloc when a volume cannot be allocated.
    int Run();

    int m_nThreads = 0;           // threads of the filter stages (0: the machine's cores); the result does not depend on it
    CanalTraceFigures m_figures;

private:
    void CheckCancel() const;

    NCEVolumeInfo& m_info;
    // What the resampling creates: the sub-volume's slices and the marked points rescaled into it.
    std::vector<std::vector<std::int16_t>> m_subVolume;
    std::vector<std::int16_t*> m_subSlices;
    std::vector<NCEPoint16> m_subPoints;
};
