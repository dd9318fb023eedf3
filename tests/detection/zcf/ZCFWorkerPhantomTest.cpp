// Whole runs of the worker on the phantoms: the lower jaw with a bead on its centre curve (surface, panorama and a
// second run on eight threads that must repeat the first byte for byte) and the default head.
#include "detection/zcf/WorkerThreadZCF.h"
#include "detection/zcf/ZCFPanoBuilder.h"
#include "detection/zcf/ZCFPointList.h"
#include "tests/detection/zcf/ZCFFixture.h"
#include "tests/detection/zcf/ZCFPhantomChecks.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace vx::studygen;

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;
using zcftest::RecordingSink;

// Everything a run needs beside the volume: table, mask (in the volume), lists; the arch records are the run's.
struct PhantomRun {
    explicit PhantomRun(const PhantomVolume& phantom)
        : vol(phantom.columns, phantom.rows, phantom.slices, phantom.voxelSizeMm, phantom.sliceSpacingMm, phantom.samples)
    {
        vol.job.m_sFillValue = -1000;
        table = std::make_unique<RayTable>(vol.job);
        vol.job.m_pPointLists = &lists;
    }
    ~PhantomRun()
    {
        delete[] vol.job.m_pArchRecords;
        delete[] vol.job.m_psPanorama;
    }
    // The worker run as the main window makes it; the results the target received.
    std::vector<BOOL> RunWorker()
    {
        HANDLE event = CreateEvent(nullptr, TRUE, FALSE, QString::fromLatin1(kZCFInterruptEventName));
        RecordingSink target;
        auto* worker = new CWorkerThreadZCF(WorkerThreadProc);
        EXPECT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
        worker->m_Job = vol.job;
        worker->m_pTarget = &target;
        worker->m_phInterruptEvent = &event;
        ResetEvent(event);
        worker->ResumeThread();
        EXPECT_EQ(WaitForSingleObject(worker->m_hThread, INFINITE), WAIT_OBJECT_0);
        vol.job = worker->m_Job;
        DeleteWorkerThread(worker);
        CloseHandle(event);
        return target.results;
    }
    std::vector<std::int16_t> Panorama(int mode)
    {
        vol.job.m_nPanoMode = mode;
        CZCFPanoBuilder builder(&vol.job);
        EXPECT_TRUE(builder.BuildPanorama());
        return {vol.job.m_psPanorama,
                vol.job.m_psPanorama + static_cast<std::size_t>(vol.job.m_nPanoWidth) * vol.job.m_nPanoHeight};
    }

    MicroVolume vol;
    std::unique_ptr<RayTable> table;
    CZCFPointListArray lists;
};

void ExpectProgressInOrder(const std::vector<int>& progress)
{
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 95);
}

} // namespace

TEST(ZCFWorkerPhantom, LowerJawSurfacePanoramaAndRepeatability)
{
    // A bead of 3000 (2 mm across) on the body's centre curve, a third of the way along it, half-way down the body.
    PhantomSpec spec;   // 320 x 320 x 180 at 0.5 mm
    spec.anatomy = JawAnatomy::Mandible;
    const GroundTruth plain = MakeGroundTruth(spec);
    ASSERT_GT(plain.archCurve.size(), 300u);
    const CurvePoint& at = plain.archCurve[plain.archCurve.size() / 3];
    const int beadSlice = (plain.bodyFirstSlice + plain.bodyLastSlice) / 2;
    spec.beadsMm = {{at.at.x * spec.voxelSizeMm, at.at.y * spec.voxelSizeMm, beadSlice * spec.sliceSpacingMm}};
    const PhantomVolume phantom = GeneratePhantom(spec);

    PhantomRun run(phantom);
    ASSERT_EQ(run.RunWorker(), std::vector<BOOL>{TRUE});
    ExpectProgressInOrder(run.vol.sink.progress);
    const CZCFJob& job = run.vol.job;
    const ZCFArchRecord* arch = job.m_pArchRecords;
    const int t = static_cast<int>(arch[0].d[0]);
    ASSERT_EQ(run.lists.m_nCount, job.m_sJawTop - job.m_sFirstLevel + 1);
    ASSERT_EQ(run.lists.m_pLists[0].m_nCount, t - 1);

    // Surface points of the levels from the bottom + 1 to the top - 2 mm, on rays within the body's span less 5 mm,
    // lie within 1.5 mm (3 pixels) of the true centre curve.
    CZCFCurveFinder geometry(&run.vol.job);
    const auto& curve = phantom.truth.archCurve;
    const int from = geometry.RayIndex(curve[50].at.x, curve[50].at.y);
    const int to = geometry.RayIndex(curve[curve.size() - 51].at.x, curve[curve.size() - 51].at.y);
    double worst = 0;
    int checked = 0;
    for (int level = job.m_sJawBottom + 1; level <= job.m_sJawTop - 4; ++level) {
        const CZCFPointList& list = run.lists.m_pLists[level - job.m_sFirstLevel];
        for (int c = 0; c < list.m_nCount; ++c) {
            const ZCFPoint& p = list.m_pPoints[c];
            const int ray = geometry.RayIndex(p.x, p.y);
            if (ray < from || ray > to)
                continue;
            double best = 1e9;
            for (const CurvePoint& q : curve)
                best = std::min(best, std::hypot(q.at.x - p.x, q.at.y - p.y));
            worst = std::max(worst, best);
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_LE(worst * spec.voxelSizeMm, 1.5);

    // The maximum panorama over the noise-free twin of the volume shows the bead as its brightest pixel: in the
    // column of the arch point nearest to it (point j is column j - 1) and in the row of its level less one (a row
    // samples the data slice of its level's number), in the image's half on the bead's side. (With the noise, enamel
    // of 2800 reads up to about 3100, as bright as the bead.)
    spec.noise = false;
    const PhantomVolume clean = GeneratePhantom(spec);
    std::vector<std::int16_t> cleanSamples = clean.samples;
    std::vector<std::int16_t*> cleanSlices;
    for (int z = 0; z < clean.slices; ++z)
        cleanSlices.push_back(cleanSamples.data() + static_cast<std::size_t>(z) * clean.columns * clean.rows);
    std::int16_t** noisySlices = run.vol.job.m_ppSlices;
    run.vol.job.m_ppSlices = cleanSlices.data();
    const auto cleanMax = run.Panorama(0);
    run.vol.job.m_ppSlices = noisySlices;
    const int width = job.m_nPanoWidth;
    ASSERT_EQ(width, t);
    const auto brightest = std::max_element(cleanMax.begin(), cleanMax.end()) - cleanMax.begin();
    const int row = static_cast<int>(brightest / width);
    const int column = static_cast<int>(brightest % width);
    int nearest = 1;
    for (int j = 1; j <= t; ++j)
        if (std::hypot(arch[j].d[4] - at.at.x, arch[j].d[5] - at.at.y)
            < std::hypot(arch[nearest].d[4] - at.at.x, arch[nearest].d[5] - at.at.y))
            nearest = j;
    EXPECT_NEAR(column, nearest - 1, 3);
    EXPECT_NEAR(row, (beadSlice + 1) - 1 - job.m_sFirstLevel, 2);
    EXPECT_EQ(column < width / 2, at.at.x < job.m_nCenterX);
    const auto maxImage = run.Panorama(0);
    const auto meanImage = run.Panorama(1);

    // A second run from the same samples with the fitting's levels on eight threads gives the same arch, lists and
    // panoramas.
    PhantomRun again(phantom);
    CZCFCurveFinder finder(&again.vol.job);
    finder.m_nFitThreads = 8;
    ASSERT_TRUE(finder.Run());
    ASSERT_EQ(static_cast<int>(again.vol.job.m_pArchRecords[0].d[0]), t);
    EXPECT_EQ(std::memcmp(arch, again.vol.job.m_pArchRecords, (t + 1) * sizeof(ZCFArchRecord)), 0);
    ASSERT_EQ(again.lists.m_nCount, run.lists.m_nCount);
    for (int k = 0; k < run.lists.m_nCount; ++k) {
        ASSERT_EQ(again.lists.m_pLists[k].m_nCount, run.lists.m_pLists[k].m_nCount);
        EXPECT_EQ(std::memcmp(again.lists.m_pLists[k].m_pPoints, run.lists.m_pLists[k].m_pPoints,
                              run.lists.m_pLists[k].m_nCount * sizeof(ZCFPoint)), 0) << k;
    }
    EXPECT_EQ(again.Panorama(0), maxImage);
    EXPECT_EQ(again.Panorama(1), meanImage);
}

TEST(ZCFWorkerPhantom, DefaultHeadWithFillings)
{
    // Both jaws, canals, vertebrae, blur and metal fillings.
    PhantomSpec spec;
    spec.metalFillings = true;
    const PhantomVolume phantom = GeneratePhantom(spec);
    PhantomRun run(phantom);
    ASSERT_EQ(run.RunWorker(), std::vector<BOOL>{TRUE});
    ExpectProgressInOrder(run.vol.sink.progress);
    const CZCFJob& job = run.vol.job;
    // Every surface point inside the volume; within the scanner's circular field of view except the backward
    // extensions of the arch's two ends (40 mm beyond the rami), which may leave it by a few millimetres.
    const double radius = phantom.columns * 0.5;
    for (int k = 0; k < run.lists.m_nCount; ++k)
        for (int c = 0; c < run.lists.m_pLists[k].m_nCount; ++c) {
            const ZCFPoint& p = run.lists.m_pLists[k].m_pPoints[c];
            ASSERT_TRUE(p.x >= 0 && p.x <= phantom.columns - 1 && p.y >= 0 && p.y <= phantom.rows - 1) << k << " " << c;
            if (c >= 100 && c < run.lists.m_pLists[k].m_nCount - 100) {
                ASSERT_LE(std::hypot(p.x - phantom.columns * 0.5, p.y - phantom.rows * 0.5), radius) << k << " " << c;
            }
        }
    // The arch follows the lower jaw's body, less closely than on the lower-jaw phantom: the reference level lies
    // just above the jaw bottom, among the teeth (measured 2.0 mm median and 3.5 mm at most from the body's centre
    // curve, against 0.5 mm on the lower jaw alone).
    CZCFCurveFinder geometry(&run.vol.job);
    zcftest::ExpectCloseArch(zcftest::CheckArch(geometry, job.m_pArchRecords, phantom.truth), "head", 5.0, 8.0);
}
