/*
 * Runs the canal extraction for one side: Go splits the marks by side, flattens that side's points
 * into triples and lets the extraction write into the worker's own vectors. ResultPoints turns
 * those vectors into volume points and is meant for after the run, while StopNerveCanalWorker may
 * be called during it.
 */
#include "screens/implant/WorkerThreadGetNerveCanal.h"

#include "detection/nce/NCEParams.h"

#include <atomic>

using vx::implant::CanalPoint;

CWorkerThreadGetNerveCanal::CWorkerThreadGetNerveCanal()
    : CWorkerThread(WorkerThreadProc), m_pfnExtract(&NCEExtractCanal)
{
}

void CWorkerThreadGetNerveCanal::Go()
{
    m_nResult = 0;
    if (!m_bScreenOpen) {
        m_nResult = RESULT_NO_SCREEN;
        return;
    }
    const vx::implant::CanalSides sides =
        vx::implant::SplitCanalPoints(m_vecMarkedPoints, m_nColumns, m_nRows, m_nSlices);
    const std::vector<CanalPoint>& points = m_bLeft ? sides.left : sides.right;
    // Counted after the split: marks on the other side do not help, and a side with a single point
    // ends here.
    if (points.size() < 2) {
        m_nResult = RESULT_TOO_FEW_POINTS;
        return;
    }
    std::vector<std::uint16_t> marked;
    marked.reserve(points.size() * 3);
    for (const CanalPoint& p : points) {
        marked.push_back(std::uint16_t(p.x));
        marked.push_back(std::uint16_t(p.y));
        marked.push_back(std::uint16_t(p.z));
    }
    CNCEParams params;
    params.m_ppSlices = reinterpret_cast<std::int16_t**>(const_cast<short**>(m_ppSlices));
    params.m_nColumns = m_nColumns;
    params.m_nRows = m_nRows;
    params.m_nSlices = m_nSlices;
    params.m_fVoxelSize = float(m_dVoxelSize);
    params.m_fSliceSpacing = float(m_dSliceSpacing);
    params.m_nIntensityOffset = 0;
    params.m_pMarkedPath = &marked;
    params.m_pCanalVoxels = m_bLeft ? &m_vecLeftVoxels : &m_vecRightVoxels;
    params.m_pCanalPath = m_bLeft ? &m_vecLeftPath : &m_vecRightPath;
    params.m_pnCancel = &m_nCancel;
    params.m_nFlag = 1;
    // Carries a stop raised before this point over to the flag the extraction polls, since the
    // extraction is not given the stop signal itself.
    if (IsStopRequested())
        std::atomic_ref<std::int32_t>(m_nCancel).store(1);
    const int code = m_pfnExtract ? m_pfnExtract(&params) : NCE_FAILED;
    // The offset keeps library codes of 0 or more clear of the worker's own -1 and -2: a code of 3
    // would be stored as -13.
    m_nResult = code == NCE_OK ? 0 : -code - 10;
}

std::vector<CanalPoint> CWorkerThreadGetNerveCanal::ResultPoints() const
{
    auto inside = [this](const std::vector<std::uint16_t>& triples) {
        std::vector<CanalPoint> points;
        points.reserve(triples.size() / 3);
        // An incomplete last triple is ignored: with 7 values, points are read at 0 and 3 only.
        for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
            // A coordinate the extraction could not place comes back as 65535: such points lie outside the volume.
            const CanalPoint p{triples[i], triples[i + 1], triples[i + 2]};
            if (vx::implant::InsideVolume(p, m_nColumns, m_nRows, m_nSlices))
                points.push_back(p);
        }
        return points;
    };
    std::vector<CanalPoint> voxels = inside(m_bLeft ? m_vecLeftVoxels : m_vecRightVoxels);
    // The centre line is also used when there were voxels but all of them lay outside the volume.
    if (!voxels.empty())
        return voxels;
    return vx::implant::DensifyCanalPath(inside(m_bLeft ? m_vecLeftPath : m_vecRightPath));
}

DWORD StopNerveCanalWorker(CWorkerThreadGetNerveCanal* worker, DWORD timeout)
{
    if (!worker)
        return WAIT_FAILED;
    std::atomic_ref<std::int32_t>(worker->m_nCancel).store(1);
    return StopWorkerThread(worker, timeout, TRUE);
}
