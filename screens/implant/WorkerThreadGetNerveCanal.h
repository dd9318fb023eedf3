// The nerve-canal worker: one run traces one canal (the patient's left or right) through the volume between the
// points the user marked on the Implant screen, with the nerve-canal extraction. Two of them (one per side) run at
// the same time; each writes only its own object.
//
// The owner copies the screen's marked points and the volume's description into the worker before it resumes it.
// A stop (StopNerveCanalWorker) raises the stop signal and sets the cancel flag the extraction polls, so a running
// extraction ends at its next check; the worker and the vectors the extraction writes into are freed only after its
// thread has ended.
#pragma once

#include "screens/implant/model/NerveCanal.h"
#include "volume/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CNCEParams;

class CWorkerThreadGetNerveCanal : public CWorkerThread {
public:
    // Result codes besides 0 (success) and -(library code) - 10.
    static constexpr int RESULT_NO_SCREEN = -1;
    static constexpr int RESULT_TOO_FEW_POINTS = -2;

    using ExtractFn = int (*)(CNCEParams*);

    CWorkerThreadGetNerveCanal();

    // Inputs.
    short* const* m_ppSlices = nullptr;
    int m_nColumns = 0;
    int m_nRows = 0;
    int m_nSlices = 0;
    int m_nSliceSize = 0;         // columns x rows
    short m_sMinValue = 0;        // the study's minimum sample
    double m_dVoxelSize = 0.0;    // mm
    double m_dSliceSpacing = 0.0; // mm between slices; 0: the voxel size
    BYTE m_bScreenOpen = 1;       // the Implant screen the points came from still exists
    std::vector<vx::implant::CanalPoint> m_vecMarkedPoints;
    BYTE m_bRun = 0;
    BYTE m_bLeft = 0;             // 1: the patient's left canal, 0: the right
    // The extraction; a test may put a stand-in here.
    ExtractFn m_pfnExtract;

    // Results: 0, RESULT_NO_SCREEN, RESULT_TOO_FEW_POINTS or -(code) - 10.
    std::atomic<int> m_nResult{0};
    std::vector<std::uint16_t> m_vecRightVoxels; // x, y, z triples of the canal's voxels: the estimated canal
    std::vector<std::uint16_t> m_vecLeftVoxels;
    std::vector<std::uint16_t> m_vecRightPath;   // x, y, z triples of the canal's centre line
    std::vector<std::uint16_t> m_vecLeftPath;

    // The flag the extraction polls; non-zero asks it to stop.
    std::int32_t* CancelFlag() { return &m_nCancel; }

    void Go() override;
    // The estimated canal of the worker's side as volume points, those outside the volume dropped: the canal's voxels
    // (the band the panes tint, a few millimetres across), or, when the extraction gave none, its centre line joined
    // voxel by voxel.
    std::vector<vx::implant::CanalPoint> ResultPoints() const;

private:
    // Written by the stopping thread, read by the extraction through a plain pointer: kept as an aligned int32 that
    // is only ever changed from 0 to 1 through an atomic reference.
    alignas(4) std::int32_t m_nCancel = 0;
    friend DWORD StopNerveCanalWorker(CWorkerThreadGetNerveCanal* worker, DWORD timeout);
};

// Stops a worker: the extraction's cancel flag is set and the stop signal raised, then its thread is waited for at
// most `timeout` ms. Returns the wait's result (WAIT_OBJECT_0 when it has ended).
DWORD StopNerveCanalWorker(CWorkerThreadGetNerveCanal* worker, DWORD timeout = 8000);
