// Small volumes for the arch detection's tests: a job over a volume held in memory, its mask, and a progress sink
// that records what it is told and can set the interrupt event at a chosen percent.
#pragma once

#include "detection/zcf/BitVolume.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "detection/zcf/ZCFProgressSink.h"
#include "platform/Sync.h"
#include "tools/detectcheck/RayTable.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace zcftest {

class RecordingSink : public IZCFProgressSink {
public:
    void Progress(int percent) override
    {
        if (interruptEvent && percent >= interruptAt && !interrupted) {
            SetEvent(interruptEvent);
            interrupted = true;
            progressAtInterrupt = static_cast<int>(progress.size());
        }
        progress.push_back(percent);
    }
    void Result(BOOL success) override { results.push_back(success); }

    std::vector<int> progress;
    std::vector<BOOL> results;
    HANDLE interruptEvent = nullptr;
    int interruptAt = 1000;
    bool interrupted = false;
    int progressAtInterrupt = -1;   // posts made before the one that set the event
};

struct MicroVolume {
    MicroVolume(int columns, int rows, int slices, double voxelMm, double sliceMm, std::int16_t value = 0)
        : MicroVolume(columns, rows, slices, voxelMm, sliceMm,
                      std::vector<std::int16_t>(static_cast<std::size_t>(columns) * rows * slices, value))
    {
    }
    // Over a copy of the given samples (columns x rows x slices of them).
    MicroVolume(int columns, int rows, int slices, double voxelMm, double sliceMm, std::vector<std::int16_t> from)
        : samples(std::move(from))
    {
        for (int s = 0; s < slices; ++s)
            pointers.push_back(samples.data() + static_cast<std::size_t>(s) * columns * rows);
        job.m_ppSlices = pointers.data();
        job.m_nColumns = columns;
        job.m_nRows = rows;
        job.m_nSlices = slices;
        job.m_dVoxelSizeX = job.m_dVoxelSizeY = voxelMm;
        job.m_dSliceThickness = sliceMm;
        job.m_nCenterX = columns / 2;
        job.m_nCenterY = static_cast<int>((columns / 2) * 1.2);
        job.m_pBitVolume = &mask;
        job.m_pProgressSink = &sink;
        mask.Allocate(columns, rows, slices);
        mask.Clear();
        interrupt = CreateEvent(nullptr, TRUE, FALSE);
        sink.interruptEvent = interrupt;
    }
    ~MicroVolume() { CloseHandle(interrupt); }
    MicroVolume(const MicroVolume&) = delete;
    MicroVolume& operator=(const MicroVolume&) = delete;

    // Sample at column x, row y of level z (data slice z - 1).
    std::int16_t& At(int x, int y, int level)
    {
        return samples[(static_cast<std::size_t>(level - 1) * job.m_nRows + y) * job.m_nColumns + x];
    }
    // Fills columns [x0, x1], rows [y0, y1], levels [z0, z1] with a value and a textured variation of +-`texture`
    // (a fixed hash of the position, so that runs repeat).
    void Fill(int x0, int x1, int y0, int y1, int z0, int z1, int value, int texture = 0)
    {
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    int t = 0;
                    if (texture > 0) {
                        std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u
                            ^ static_cast<std::uint32_t>(y) * 19349663u ^ static_cast<std::uint32_t>(z) * 83492791u;
                        h ^= h >> 13;
                        h *= 0x5bd1e995u;
                        h ^= h >> 15;
                        t = static_cast<int>(h % static_cast<std::uint32_t>(2 * texture + 1)) - texture;
                    }
                    At(x, y, z) = static_cast<std::int16_t>(value + t);
                }
    }
    long long MaskCount() const
    {
        long long n = 0;
        for (int p = 0; p < mask.m_nPlanes; ++p)
            for (int y = 0; y < mask.m_nHeight; ++y)
                for (int x = 0; x < mask.m_nWidth; ++x)
                    n += mask.GetBit(x, y, p) ? 1 : 0;
        return n;
    }

    std::vector<std::int16_t> samples;
    std::vector<std::int16_t*> pointers;
    CBitVolume mask;
    RecordingSink sink;
    CZCFJob job;
    HANDLE interrupt = nullptr;
};

// The ray-record table of a job: slices + 1 levels of rays + 1 zero-filled records.
using RayTable = vx::detectcheck::RayTable;

// 160 x 160 pixels of 0.5 mm, 64 slices of 1 mm; rays from (80, 96). Bone (1200 +- 250) on levels 10-60 in the
// upper half of the ring of radii 30-45 pixels around the ray centre, with legs going back to row 130.
// With `marrow`, a toothless lower jaw's body instead: on levels 20-60 only, the band's middle 9 pixels (radii 33-42,
// the legs' columns 38-47 and 113-122) on levels 23-57 marrow of 500 +- 100 inside the cortical shell.
inline void FillTexturedHorseshoe(MicroVolume& vol, bool marrow = false)
{
    for (int z = marrow ? 20 : 10; z <= 60; ++z)
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) {
                const double d = std::hypot(x - 80.0, y - 96.0);
                const bool bone = y <= 96 ? d >= 30 && d <= 45 : y <= 130 && ((x >= 35 && x <= 50) || (x >= 110 && x <= 125));
                const bool core = y <= 96 ? d >= 33 && d <= 42 : (x >= 38 && x <= 47) || (x >= 113 && x <= 122);
                if (bone && marrow && core && z >= 23 && z <= 57)
                    vol.Fill(x, x, y, y, z, z, 500, 100);
                else if (bone)
                    vol.Fill(x, x, y, y, z, z, 1200, 250);
            }
}

} // namespace zcftest
