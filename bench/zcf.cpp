// Time of the automatic arch detection's stages on the synthetic head phantom: the jaw region marking, the boundary
// extraction (which includes the marking) and the arch fitting. Usage: zcf [columns rows slices voxel-mm]; without
// arguments it measures 320 x 320 x 180 at 0.5 mm and 512 x 512 x 400 at 0.3 mm.
#include "bench/BenchTiming.h"
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "tools/studygen/Phantom.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Run {
    explicit Run(const vx::studygen::PhantomVolume& phantom)
        : source(phantom.samples)
        , samples(phantom.samples)
        , table(phantom.slices + 1, std::vector<ZCFRayRecord>(job.m_nRayCount + 1))
    {
        for (int s = 0; s < phantom.slices; ++s)
            slices.push_back(samples.data() + static_cast<size_t>(s) * phantom.columns * phantom.rows);
        for (auto& level : table)
            levels.push_back(level.data());
        job.m_ppSlices = slices.data();
        job.m_nColumns = phantom.columns;
        job.m_nRows = phantom.rows;
        job.m_nSlices = phantom.slices;
        job.m_dVoxelSizeX = job.m_dVoxelSizeY = phantom.voxelSizeMm;
        job.m_dSliceThickness = phantom.sliceSpacingMm;
        job.m_sFillValue = -1000;
        job.m_nCenterX = phantom.columns / 2;
        job.m_nCenterY = static_cast<int>((phantom.columns / 2) * 1.2);
        job.m_ppRayRecords = levels.data();
        job.m_pBitVolume = &mask;
        if (!mask.Allocate(phantom.columns, phantom.rows, phantom.slices))
            std::abort();
    }
    ~Run() { delete[] job.m_pArchRecords; }
    // The marking blanks the volume: every run starts from the generated samples.
    void Reset() { samples = source; }

    const std::vector<std::int16_t>& source;
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t*> slices;
    CZCFJob job;
    std::vector<std::vector<ZCFRayRecord>> table;
    std::vector<ZCFRayRecord*> levels;
    CBitVolume mask;
};

void Measure(int columns, int rows, int slices, double voxelMm, int runs)
{
    const vx::studygen::PhantomSpec spec{.columns = columns, .rows = rows, .slices = slices, .voxelSizeMm = voxelMm,
                                         .sliceSpacingMm = voxelMm};
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    Run run(phantom);
    const double marking = vx::bench::MedianMs(
        runs, [&] { CZCFCurveFinder(&run.job).MarkJawRegion(); }, [&] { run.Reset(); });
    const double boundaries = vx::bench::MedianMs(
        runs, [&] { CZCFCurveFinder(&run.job).ExtractBoundaries(); }, [&] { run.Reset(); });
    // The fitting works on the outline of one extraction, restored before every run.
    run.Reset();
    CZCFCurveFinder finder(&run.job);
    if (!finder.ExtractBoundaries())
        std::abort();
    const auto outline = run.table;
    const double fitting = vx::bench::MedianMs(
        runs,
        [&] {
            CZCFCurveFinder f(&run.job);
            f.m_sJawBottom = finder.m_sJawBottom;
            f.m_sJawTop = finder.m_sJawTop;
            f.m_sFirstLevel = finder.m_sFirstLevel;
            f.m_sReferenceLevel = finder.m_sReferenceLevel;
            f.m_nLeftRay = finder.m_nLeftRay;
            f.m_nRightRay = finder.m_nRightRay;
            if (!f.FitArch())
                std::abort();
        },
        [&] { run.table = outline; });
    std::printf("zcf marking %dx%dx%d: %.1f ms\n", columns, rows, slices, marking);
    std::printf("zcf boundaries %dx%dx%d: %.1f ms\n", columns, rows, slices, boundaries);
    std::printf("zcf arch fitting %dx%dx%d: %.1f ms\n", columns, rows, slices, fitting);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5) {
        Measure(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), 5);
        return 0;
    }
    Measure(320, 320, 180, 0.5, 5);
    Measure(512, 512, 400, 0.3, 3);
    return 0;
}
