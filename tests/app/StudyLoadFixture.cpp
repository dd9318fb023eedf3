/*
 * Builds ramp studies whose samples a test can compute, and runs the two load workers on the
 * folder the application holds. ExpectedVolume works from the same spec that describes the study,
 * so the expected samples and the generated files can't drift apart. The raw-data worker is waited
 * for and deleted here, while the study-info worker is handed back still running.
 */
#include "tests/app/StudyLoadFixture.h"

#include "app/VexaLumoraApp.h"
#include "app/WorkerThreadGetRawData.h"
#include "mainwnd/WorkerThreadGetStudyInfo.h"
#include "platform/Sync.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

namespace vx::test {

vx::studygen::StudySpec RampStudySpec(int columns, int rows, int slices)
{
    vx::studygen::StudySpec spec;
    spec.phantom.kind = vx::studygen::PhantomKind::Ramp;
    spec.phantom.noise = false;
    spec.phantom.value = -1200;
    spec.phantom.rampStepX = 9;
    spec.phantom.rampStepY = 5;
    spec.phantom.rampStepZ = 40;
    spec.phantom.columns = columns;
    spec.phantom.rows = rows;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = 0.3;
    spec.phantom.sliceSpacingMm = 0.3;
    spec.phantom.threads = 2;
    return spec;
}

std::vector<std::int16_t> ExpectedVolume(const vx::studygen::StudySpec& spec)
{
    std::vector<std::int16_t> samples = vx::studygen::GeneratePhantom(spec.phantom).samples;
    // Sample (0, 0, 4) is -1200 + 160 = -1040 and becomes -1000; (0, 0, 5) is exactly -1000 and
    // stays.
    for (std::int16_t& s : samples)
        s = s < -1000 ? std::int16_t(-1000) : s;
    return samples;
}

bool WaitForThread(void* threadHandle, unsigned timeoutMs)
{
    return WaitForSingleObject(static_cast<HANDLE>(threadHandle), timeoutMs) == WAIT_OBJECT_0;
}

bool RunRawDataLoad()
{
    auto* worker = new CWorkerThreadGetRawData(WorkerThreadProc);
    if (!worker->CreateThread()) {
        delete worker;
        return false;
    }
    const bool ended = WaitForThread(worker->m_hThread);
    DeleteWorkerThread(worker);
    return ended;
}

CWorkerThreadGetStudyInfo* StartStudyInfo(CStudySummary* summary)
{
    auto* worker = new CWorkerThreadGetStudyInfo(WorkerThreadProc);
    if (!worker->CreateThread(CREATE_SUSPENDED)) {
        delete worker;
        return nullptr;
    }
    // The thread is still suspended, so it can't run before m_pSummary is set.
    worker->m_pSummary = summary;
    worker->ResumeThread();
    return worker;
}

} // namespace vx::test
