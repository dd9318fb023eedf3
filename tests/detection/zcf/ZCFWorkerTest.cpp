// The worker of the automatic arch curve, run the way the main window runs it: the event made and reset, the worker
// created suspended with the shared procedure, the job copied in with the target and the event, resumed, waited for
// without limit, the job copied back and the worker deleted.
#include "detection/zcf/WorkerThreadZCF.h"
#include "detection/zcf/ZCFPanoBuilder.h"
#include "detection/zcf/ZCFPointList.h"
#include "tests/detection/zcf/ZCFFixture.h"
#include "tests/support/Sandbox.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;
using zcftest::RecordingSink;

// Runs one job on a worker thread as the main window does; `progress` may set the event during the run. Returns
// the results the target received; the job comes back with what the run wrote.
std::vector<BOOL> RunWorker(CZCFJob& job, RecordingSink& progress)
{
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, QString::fromLatin1(kZCFInterruptEventName));
    progress.interruptEvent = event;
    RecordingSink target;
    auto* worker = new CWorkerThreadZCF(WorkerThreadProc);
    EXPECT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->m_Job = job;
    worker->m_Job.m_pProgressSink = &progress;
    worker->m_pTarget = &target;
    worker->m_phInterruptEvent = &event;
    ResetEvent(event);
    worker->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(worker->m_hThread, INFINITE), WAIT_OBJECT_0);
    job = worker->m_Job;
    DeleteWorkerThread(worker);
    CloseHandle(event);
    progress.interruptEvent = nullptr;
    return target.results;
}

// A sink whose progress report throws, as a stand-in for anything that may fail inside the run.
template <class E>
class ThrowingSink : public RecordingSink {
public:
    explicit ThrowingSink(E e) : m_e(e) {}
    void Progress(int percent) override
    {
        RecordingSink::Progress(percent);
        if (percent >= 3)
            throw m_e;
    }
    E m_e;
};

} // namespace

TEST(ZCFWorker, SoftTissueFailsAndThrownFaultsAreReportedAsFailure)
{
    // Soft tissue only (a body of 40 in air): no dense voxel, so no jaw; one result 0, no hang.
    {
        MicroVolume vol(64, 64, 40, 1.0, 1.0, -1000);
        for (int z = 1; z <= 40; ++z)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    if (std::hypot(x - 32.0, y - 32.0) < 26)
                        vol.At(x, y, z) = 40;
        RayTable table(vol.job);
        RecordingSink progress;
        EXPECT_EQ(RunWorker(vol.job, progress), std::vector<BOOL>{FALSE});
        EXPECT_TRUE(std::is_sorted(progress.progress.begin(), progress.progress.end()));
        EXPECT_LE(progress.progress.back(), 95);
    }
    // The region marking's out-of-memory exception (5787): the seed stack cannot grow. Bone alternating 1000 and
    // 1140 on levels 40-53 grows beyond the first capacity of 64 x 64 x 56 / 16 entries.
    {
        MicroVolume vol(64, 64, 56, 1.0, 1.0);
        vol.job.m_sFillValue = -1000;
        for (int z = 40; z <= 53; ++z)
            for (int y = 6; y <= 58; ++y)
                for (int x = 6; x <= 58; ++x)
                    vol.At(x, y, z) = static_cast<std::int16_t>((x + y + z) % 2 ? 1140 : 1000);
        RayTable table(vol.job);
        RecordingSink progress;
        SetZCFSeedCapacityLimitForTest(64 * 64 * 56 / 16);
        EXPECT_EQ(RunWorker(vol.job, progress), std::vector<BOOL>{FALSE});
        SetZCFSeedCapacityLimitForTest(SIZE_MAX);
    }
    // Anything else thrown inside the run: a failed allocation, a standard exception, something that is none.
    auto failsWith = [](auto thrown) {
        MicroVolume vol(32, 32, 8, 1.0, 1.0);
        RayTable table(vol.job);
        ThrowingSink<decltype(thrown)> progress(thrown);
        EXPECT_EQ(RunWorker(vol.job, progress), std::vector<BOOL>{FALSE});
    };
    failsWith(std::bad_alloc());
    failsWith(std::runtime_error("broken"));
    failsWith(17);
}

TEST(ZCFWorker, InterruptInEveryStagePostsNothing)
{
    // The textured horseshoe runs through every stage. The event set at a percent of each stage's band (ray
    // records, blanking, growing, outline, fitting) ends the run at its next test: no result and no later progress.
    // The surface output's own test of the event is checked with the surface.
    for (int at : {1, 10, 33, 45, 70}) {
        MicroVolume vol(160, 160, 64, 0.5, 1.0);
        vol.job.m_sFillValue = -1000;
        zcftest::FillTexturedHorseshoe(vol);
        RayTable table(vol.job);
        CZCFPointListArray lists;
        vol.job.m_pPointLists = &lists;
        RecordingSink progress;
        progress.interruptAt = at;
        EXPECT_TRUE(RunWorker(vol.job, progress).empty()) << at;
        EXPECT_TRUE(progress.interrupted) << at;
        EXPECT_EQ(static_cast<int>(progress.progress.size()), progress.progressAtInterrupt + 1) << at;
        EXPECT_EQ(lists.m_nCount, 0) << at;
        delete[] vol.job.m_pArchRecords;
    }
    // Not interrupted, the horseshoe made a toothless lower jaw's body gives one success.
    MicroVolume vol(160, 160, 64, 0.5, 1.0);
    vol.job.m_sFillValue = -1000;
    zcftest::FillTexturedHorseshoe(vol, true);
    RayTable table(vol.job);
    CZCFPointListArray lists;
    vol.job.m_pPointLists = &lists;
    RecordingSink progress;
    EXPECT_EQ(RunWorker(vol.job, progress), std::vector<BOOL>{TRUE});
    EXPECT_GT(lists.m_nCount, 0);
    delete[] vol.job.m_pArchRecords;
}

TEST(ZCFWorker, RealHeadScanWithoutDenseBoneFails)
{
    // The 28-slice head scan of the shared data (5 mm slices): large enough for the run, but no sample reaches 900.
    const QString folder = vx::test::SharedData(QStringLiteral("ct-head-phantom-philips-5mm"));
    if (vx::test::SharedDataMissing(folder))
        GTEST_SKIP() << "shared DICOM data ct-head-phantom-philips-5mm not found";
    struct Slice {
        double z;
        std::vector<std::int16_t> samples;
    };
    std::vector<Slice> slices;
    int columns = 0, rows = 0;
    double pixelMm = 0, thicknessMm = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        DcmFileFormat file;
        if (file.loadFile(QDir(folder).filePath(name).toLocal8Bit().constData()).bad())
            continue;
        DcmDataset* data = file.getDataset();
        Uint16 r = 0, c = 0, representation = 0;
        const Uint16* pixels = nullptr;
        Float64 z = 0, slope = 1, intercept = 0;
        if (data->findAndGetUint16(DCM_Rows, r).bad() || data->findAndGetUint16(DCM_Columns, c).bad()
            || data->findAndGetUint16Array(DCM_PixelData, pixels).bad() || !pixels
            || data->findAndGetFloat64(DCM_ImagePositionPatient, z, 2).bad())
            continue;
        data->findAndGetUint16(DCM_PixelRepresentation, representation);
        data->findAndGetFloat64(DCM_RescaleSlope, slope);
        data->findAndGetFloat64(DCM_RescaleIntercept, intercept);
        data->findAndGetFloat64(DCM_PixelSpacing, pixelMm);
        data->findAndGetFloat64(DCM_SliceThickness, thicknessMm);
        if (columns && (c != columns || r != rows))
            continue;
        columns = c;
        rows = r;
        Slice slice{z, std::vector<std::int16_t>(static_cast<std::size_t>(c) * r)};
        for (std::size_t i = 0; i < slice.samples.size(); ++i) {
            const double raw = representation ? static_cast<std::int16_t>(pixels[i]) : pixels[i];
            slice.samples[i] = static_cast<std::int16_t>(std::clamp(raw * slope + intercept, -32768.0, 32767.0));
        }
        slices.push_back(std::move(slice));
    }
    ASSERT_EQ(slices.size(), 28u);
    // The reader's order: the most superior slice first.
    std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.z > b.z; });
    // The size gate of the panoramic-method dialog: 80 mm high, 160 mm across.
    ASSERT_GE(28 * thicknessMm + 0.5, 80.0);
    ASSERT_GE(columns * pixelMm + 0.5, 160.0);
    MicroVolume vol(columns, rows, 28, pixelMm, thicknessMm);
    std::int16_t lowest = 32767, highest = -32768;
    for (int z = 0; z < 28; ++z) {
        std::copy(slices[z].samples.begin(), slices[z].samples.end(), vol.pointers[z]);
        for (std::int16_t v : slices[z].samples) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    ASSERT_LT(highest, 900);
    vol.job.m_sFillValue = lowest;
    RayTable table(vol.job);
    CZCFPointListArray lists;
    vol.job.m_pPointLists = &lists;
    RecordingSink progress;
    EXPECT_EQ(RunWorker(vol.job, progress), std::vector<BOOL>{FALSE});
    delete[] vol.job.m_pArchRecords;
}
