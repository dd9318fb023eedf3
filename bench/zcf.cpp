// Time of the automatic arch detection on the lower-jaw phantom, stage by stage: ray-record initialisation, blanking,
// jaw levels and seeds, growing, boundary extraction (the outline), arch fitting, surface output and the panorama in
// both modes; the whole worker run from its resume to its result; the extra memory a run holds (ray table, mask, seed
// stack, arch records, lists); the deepest seed stack and the steps taken along arch normals. Compared in the same
// run: one memcpy of the volume against the blanking, and (when built with ITK) ITK's 6-connected
// ConnectedThresholdImageFilter with the same seeds and value range against the growing.
// Usage: zcf [columns rows slices voxel-mm]; without arguments 320 x 320 x 180 at 0.5 mm and 400 x 400 x 200 at 0.4 mm.
#include "bench/BenchTiming.h"
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/WorkerThreadZCF.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "detection/zcf/ZCFPanoBuilder.h"
#include "detection/zcf/ZCFPointList.h"
#include "detection/zcf/ZCFProgressSink.h"
#include "platform/Sync.h"
#include "tools/studygen/Phantom.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef VEXA_HAVE_ITK
#include <itkConnectedThresholdImageFilter.h>
#include <itkImage.h>
#include <itkImportImageFilter.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct ResultSink : IZCFProgressSink {
    void Progress(int) override {}
    void Result(BOOL success) override { result = success; }
    BOOL result = -1;
};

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
        job.m_pPointLists = &lists;
        if (!mask.Allocate(phantom.columns, phantom.rows, phantom.slices))
            std::abort();
    }
    ~Run()
    {
        delete[] job.m_pArchRecords;
        delete[] job.m_psPanorama;
    }
    // The marking blanks the volume: every run starts from the generated samples.
    void Reset() { samples = source; }

    const std::vector<std::int16_t>& source;
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t*> slices;
    CZCFJob job;
    std::vector<std::vector<ZCFRayRecord>> table;
    std::vector<ZCFRayRecord*> levels;
    CBitVolume mask;
    CZCFPointListArray lists;
};

double Since(Clock::time_point& t)
{
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

#ifdef VEXA_HAVE_ITK
// ITK's region growing from the same seeds over the same value range, 6-connected.
double ItkGrowingMs(const std::vector<std::int16_t>& volume, int columns, int rows, int slices,
                    const std::vector<ZCFSeed>& seeds, int lower, int upper, int runs)
{
    using Image = itk::Image<std::int16_t, 3>;
    using Mask = itk::Image<unsigned char, 3>;
    auto import = itk::ImportImageFilter<std::int16_t, 3>::New();
    itk::ImportImageFilter<std::int16_t, 3>::SizeType size;
    size[0] = columns;
    size[1] = rows;
    size[2] = slices;
    itk::ImportImageFilter<std::int16_t, 3>::IndexType start;
    start.Fill(0);
    itk::ImportImageFilter<std::int16_t, 3>::RegionType region;
    region.SetIndex(start);
    region.SetSize(size);
    import->SetRegion(region);
    import->SetImportPointer(const_cast<std::int16_t*>(volume.data()), volume.size(), false);
    import->Update();
    auto filter = itk::ConnectedThresholdImageFilter<Image, Mask>::New();
    filter->SetInput(import->GetOutput());
    filter->SetLower(static_cast<std::int16_t>(lower));
    filter->SetUpper(static_cast<std::int16_t>(upper));
    filter->SetReplaceValue(1);
    filter->SetConnectivity(itk::ConnectedThresholdImageFilter<Image, Mask>::FaceConnectivity);
    for (const ZCFSeed& s : seeds) {
        Image::IndexType index;
        index[0] = s.x;
        index[1] = s.y;
        index[2] = s.z - 1;
        filter->AddSeed(index);
    }
    return vx::bench::MedianMs(runs, [&] {
        filter->Modified();
        filter->Update();
    });
}
#endif

void Measure(int columns, int rows, int slices, double voxelMm, int runs)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = spec.sliceSpacingMm = voxelMm;
    spec.anatomy = vx::studygen::JawAnatomy::Mandible;
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows) + "x" + std::to_string(slices);
    Run run(phantom);

    // Stage by stage, in the order of a run; the median of every stage over the runs.
    const char* names[] = {"ray-record initialisation", "blanking", "levels and seeds", "growing", "boundary extraction",
                           "arch fitting", "surface", "panorama maximum", "panorama mean"};
    std::map<std::string, std::vector<double>> times;
    std::size_t deepest = 0, stackCapacity = 0;
    long long normalSteps = 0;
    std::vector<ZCFSeed> seeds;
    for (int r = 0; r <= runs; ++r) {
        run.Reset();
        delete[] run.job.m_psPanorama;
        run.job.m_psPanorama = nullptr;
        ResetZCFNormalSteps();
        // As in a run, every step tests the interrupt event.
        HANDLE event = CreateEvent(nullptr, TRUE, FALSE);
        CZCFCurveFinder f(&run.job);
        f.m_phInterruptEvent = &event;
        double ms[9];
        auto t = Clock::now();
        if (!f.InitRayRecords())
            std::abort();
        ms[0] = Since(t);
        f.AllocateSeedStack();
        f.BlankOutsideFieldOfView();
        ms[1] = Since(t);
        if (!f.FindJawTop() || !f.FindJawLevels() || !f.CollectSideSeeds())
            std::abort();
        ms[2] = Since(t);
        if (r == 0) {
            for (std::size_t i = 0; i < f.Seeds().Size(); ++i)
                seeds.push_back(f.Seeds()[i]);
        }
        if (!f.GrowJawRegion())
            std::abort();
        ms[3] = Since(t);
        deepest = f.Seeds().Deepest();
        stackCapacity = f.Seeds().PeakCapacity();
        if (!f.ReadOutline())
            std::abort();
        ms[4] = Since(t);
        if (!f.FitArch())
            std::abort();
        ms[5] = Since(t);
        if (!f.OutputSurface())
            std::abort();
        ms[6] = Since(t);
        run.job.m_nPanoMode = 0;
        if (!CZCFPanoBuilder(&run.job).BuildPanorama())
            std::abort();
        ms[7] = Since(t);
        run.job.m_nPanoMode = 1;
        if (!CZCFPanoBuilder(&run.job).BuildPanorama())
            std::abort();
        ms[8] = Since(t);
        normalSteps = ZCFNormalStepsTaken();
        CloseHandle(event);
        if (r > 0)
            for (int i = 0; i < 9; ++i)
                times[names[i]].push_back(ms[i]);
    }
    for (const char* name : names)
        std::printf("zcf %s %s: %.1f ms\n", name, size.c_str(), vx::bench::Median(times[name]));

    // The whole worker run, from its resume to its result (the table and mask already allocated, as the main
    // window has them).
    std::vector<double> total;
    for (int r = 0; r <= runs; ++r) {
        run.Reset();
        ResultSink target;
        HANDLE event = CreateEvent(nullptr, TRUE, FALSE);
        auto* worker = new CWorkerThreadZCF(WorkerThreadProc);
        worker->CreateThread(CREATE_SUSPENDED);
        worker->m_Job = run.job;
        worker->m_pTarget = &target;
        worker->m_phInterruptEvent = &event;
        const auto t = Clock::now();
        worker->ResumeThread();
        WaitForSingleObject(worker->m_hThread, INFINITE);
        const double ms = vx::bench::MillisecondsSince(t);
        if (target.result != TRUE)
            std::abort();
        run.job.m_pArchRecords = worker->m_Job.m_pArchRecords;   // freed with the run
        DeleteWorkerThread(worker);
        CloseHandle(event);
        if (r > 0)
            total.push_back(ms);
    }
    std::printf("zcf total to result %s: %.1f ms\n", size.c_str(), vx::bench::Median(total));

    // Extra memory a run holds beside the volume.
    const double table = static_cast<double>(slices + 1) * (run.job.m_nRayCount + 1) * sizeof(ZCFRayRecord);
    const double mask = static_cast<double>((columns + 7) / 8) * rows * slices;
    const double stack = static_cast<double>(stackCapacity) * sizeof(ZCFSeed);
    const int arch = static_cast<int>(run.job.m_pArchRecords[0].d[0]);
    const double archBytes = (arch + 10.0) * sizeof(ZCFArchRecord);
    const double lists = static_cast<double>(run.lists.m_nCount) * (arch - 1) * sizeof(ZCFPoint);
    const double mb = 1024.0 * 1024.0;
    std::printf("zcf memory ray table %s: %.1f MB\n", size.c_str(), table / mb);
    std::printf("zcf memory mask %s: %.1f MB\n", size.c_str(), mask / mb);
    std::printf("zcf memory seed stack %s: %.1f MB\n", size.c_str(), stack / mb);
    std::printf("zcf memory arch records and lists %s: %.2f MB\n", size.c_str(), (archBytes + lists) / mb);
    std::printf("zcf memory total extra %s: %.1f MB\n", size.c_str(), (table + mask + stack + archBytes + lists) / mb);
    std::printf("zcf deepest seed stack %s: %zu entries\n", size.c_str(), deepest);
    std::printf("zcf normal steps %s: %lld steps\n", size.c_str(), normalSteps);

    // One memcpy of the volume against the blanking.
    std::vector<std::int16_t> copy(run.source.size());
    const double memcpyMs = vx::bench::MedianMs(
        runs, [&] { std::memcpy(copy.data(), run.source.data(), run.source.size() * sizeof(std::int16_t)); });
    std::printf("zcf volume memcpy %s: %.1f ms\n", size.c_str(), memcpyMs);
    std::printf("ratio zcf blanking/memcpy %s: %.2f\n", size.c_str(), vx::bench::Median(times["blanking"]) / memcpyMs);
#ifdef VEXA_HAVE_ITK
    // ITK grows over the accepting range of dense bone (900 .. the stored maximum) from the same seeds; our growing
    // adds the texture tests, so the ratio shows the cost of the region test, not the same result.
    run.Reset();
    CZCFCurveFinder blank(&run.job);
    blank.BlankOutsideFieldOfView();
    const double itkMs = ItkGrowingMs(run.samples, columns, rows, slices, seeds, 900, 32767, runs);
    std::printf("zcf ITK connected threshold %s: %.1f ms\n", size.c_str(), itkMs);
    std::printf("ratio zcf growing/ITK %s: %.2f\n", size.c_str(), vx::bench::Median(times["growing"]) / itkMs);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // The application object makes this thread the GUI thread, as in the program; the measuring runs on another
    // thread, as the worker does, so that its waits on the interrupt event take the workers' path.
    QCoreApplication app(argc, argv);
    std::thread measuring([&] {
        if (argc >= 5) {
            Measure(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), 5);
            return;
        }
        Measure(320, 320, 180, 0.5, 5);
        Measure(400, 400, 200, 0.4, 3);
    });
    measuring.join();
    return 0;
}
