/*
 * Holds three projection images with their sizes, looked up by view kind, and renders them with
 * three reslice jobs that run side by side. A build first allocates each image and prepares a
 * suspended thread for it, then starts the threads together and blocks until they have ended. Each
 * job writes straight into the owner's buffer and reads the one shared rotation, so neither may be
 * changed by others while a build runs.
 */
#include "volume/PreviewProjections.h"

#include "platform/Sync.h"
#include "platform/WorkerPool.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <algorithm>
#include <cstddef>
#include <new>

CPreviewProjections::~CPreviewProjections()
{
    FreeAll();
}

short** CPreviewProjections::Buffer(int kind)
{
    switch (kind) {
    case VS_CC: return &m_psRawMatrixCC;
    case VS_AP: return &m_psRawMatrixAP;
    case VS_RL: return &m_psRawMatrixRL;
    default: return nullptr;
    }
}

int* CPreviewProjections::Width(int kind)
{
    switch (kind) {
    case VS_CC: return &m_nWidthCC;
    case VS_AP: return &m_nWidthAP;
    case VS_RL: return &m_nWidthRL;
    default: return nullptr;
    }
}

int* CPreviewProjections::Height(int kind)
{
    switch (kind) {
    case VS_CC: return &m_nHeightCC;
    case VS_AP: return &m_nHeightAP;
    case VS_RL: return &m_nHeightRL;
    default: return nullptr;
    }
}

bool CPreviewProjections::Replace(int kind, short* samples, int width, int height)
{
    // The null result doubles as the check of the kind: Width and Height know the same kinds, so
    // their results need no test below.
    short** buffer = Buffer(kind);
    if (!buffer) {
        delete[] samples;
        return false;
    }
    // On the first call this deletes null, which does nothing. The new image must be a different
    // block from the stored one.
    delete[] *buffer;
    *buffer = samples;
    *Width(kind) = width;
    *Height(kind) = height;
    return true;
}

bool CPreviewProjections::Allocate(int kind, int width, int height)
{
    if (!Buffer(kind) || width <= 0 || height <= 0)
        return false;
    // The factors are widened first so that the product is not formed in int. Old and new image
    // exist together until Replace frees the old one.
    short* samples = new (std::nothrow) short[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)];
    if (!samples)
        return false;
    return Replace(kind, samples, width, height);
}

void CPreviewProjections::FreeAll()
{
    // Relies on the three kinds being consecutive numbers with VS_CC lowest and VS_RL highest.
    for (int kind = VS_CC; kind <= VS_RL; ++kind)
        Replace(kind, nullptr, 0, 0);
}

bool BuildPreviewProjections(CPreviewProjections& owner, CVolumeRotation& rotation, const AppInputs& app,
                             short fill, const int average[3], int rowThreads, int step)
{
    const int columns = app.nColumns;
    const int rows = app.nRows;
    const int slices = app.nSlices;
    // Each job hands its rows to the pool: the pool's threads take the rows of all three jobs as they come.
    if (rowThreads <= 0)
        rowThreads = vx::WorkerPool::Shared().Threads();
    step = std::max(1, step);
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);
    static constexpr int kKinds[3] = {VS_RL, VS_AP, VS_CC};
    CWorkerThreadRotateVolume* jobs[3] = {nullptr, nullptr, nullptr};
    bool ok = true;
    for (int j = 0; j < 3 && ok; ++j) {
        const int kind = kKinds[j];
        // With 512 columns, 400 rows and 300 slices, RL is 400 x 300, AP 512 x 300 and CC 512 x
        // 400.
        const int width = kind == VS_RL ? rows : columns;
        const int height = kind == VS_CC ? rows : slices;
        if (!owner.Allocate(kind, width, height)) {
            ok = false;
            break;
        }
        auto* job = new (std::nothrow) CWorkerThreadRotateVolume(WorkerThreadProc);
        // The thread is created suspended because its fields are filled in only afterwards.
        if (!job || !job->CreateThread(CREATE_SUSPENDED)) {
            delete job;
            ok = false;
            break;
        }
        job->m_App = app;
        job->m_nBoxX = columns;
        job->m_nBoxY = rows;
        job->m_nBoxZ = slices;
        job->m_nStep = step;
        // Fractions are dropped: 511 columns at step 2 give 255.
        job->m_nOutSizeX = static_cast<int>(columns / static_cast<double>(step));
        job->m_nOutSizeY = static_cast<int>(rows / static_cast<double>(step));
        job->m_nOutSizeZ = static_cast<int>(slices / static_cast<double>(step));
        job->m_psOutput = *owner.Buffer(kind);
        job->m_sFill = fill;
        job->m_nOutWidth = width;
        job->m_nOutHeight = height;
        job->m_nJobIndex = j;
        job->m_nViewKind = kind;
        // The modes are ordered by kind, not by job: job 0 is RL and takes average[2].
        job->m_bAverage = average[kind - VS_CC];
        job->m_pRotation = &rotation;
        job->m_pOwner = &owner;
        job->m_nRowThreads = rowThreads;
        jobs[j] = job;
    }
    // After a failure the jobs already prepared are still started: a thread left suspended would
    // never end, and the wait below would not return.
    for (CWorkerThreadRotateVolume* job : jobs) {
        if (job)
            job->ResumeThread();
    }
    for (CWorkerThreadRotateVolume*& job : jobs) {
        if (!job)
            continue;
        // A timeout only starts another wait, so there is no overall limit.
        while (WaitForSingleObject(job->m_hThread, 1000) == WAIT_TIMEOUT) {
        }
        DeleteWorkerThread(job);
    }
    return ok;
}
