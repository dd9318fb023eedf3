/*
 * Prepares the geometry for sampling the volume along turned rays and drives the build of one
 * rotated view. Setup derives angles, basis, clip planes and sample bounds from the inputs, so the
 * inputs must be set first and setup repeated when they change. Rays are then clipped in the
 * unturned box and turned about the rotation centre. A finished view goes to the projection cache,
 * while a cancelled one removes its cache file.
 */
#include "volume/WorkerThreadRotateVolume.h"

#include "core/VectorMath.h"
#include "platform/SharedFolders.h"
#include "volume/VolumeRotation.h"
#include "volume/WalkPlanning.h"
#include "volume/study/ViewKinds.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace vx::reslice;

CWorkerThreadRotateVolume::CWorkerThreadRotateVolume() : m_App(ReadAppInputs()) {}

CWorkerThreadRotateVolume::CWorkerThreadRotateVolume(AFX_THREADPROC pfnThreadProc)
    : CWorkerThread(pfnThreadProc), m_App(ReadAppInputs())
{
}

void CWorkerThreadRotateVolume::SetupFromRotation()
{
    double degrees[3];
    // Without a rotation the angles and centre keep the values the members already hold.
    if (m_pRotation) {
        m_pRotation->GetEulerAngles(&degrees[0], &degrees[1], &degrees[2], &m_dAngle[0], &m_dAngle[1], &m_dAngle[2]);
        m_pRotation->GetCentre(&m_dCentre[0], &m_dCentre[1], &m_dCentre[2]);
    }
    // The basis restarts from its fixed axes on each setup, since the turn below works in place
    // and would otherwise add up over repeated calls.
    m_vBasisZ[0] = 0.0, m_vBasisZ[1] = 0.0, m_vBasisZ[2] = 1.0;
    m_vBasisY[0] = 0.0, m_vBasisY[1] = -1.0, m_vBasisY[2] = 0.0;
    m_vBasisX[0] = -1.0, m_vBasisX[1] = 0.0, m_vBasisX[2] = 0.0;
    // Needs the centre read above.
    BuildClipPlanes();
    m_dSinA = std::sin(-m_dAngle[0]);
    m_dCosA = std::cos(-m_dAngle[0]);
    m_dSinB = std::sin(m_dAngle[1]);
    m_dCosB = std::cos(m_dAngle[1]);
    m_dSinG = std::sin(m_dAngle[2]);
    m_dCosG = std::cos(m_dAngle[2]);
    if (m_pRotation) {
        m_pRotation->RotateVector(&m_vBasisZ[0], &m_vBasisZ[1], &m_vBasisZ[2]);
        m_pRotation->RotateVector(&m_vBasisY[0], &m_vBasisY[1], &m_vBasisY[2]);
        m_pRotation->RotateVector(&m_vBasisX[0], &m_vBasisX[1], &m_vBasisX[2]);
    }
    switch (m_nViewKind) {
    case VS_CC:
        m_nWorkWidth = m_nOutSizeX;
        m_nWorkHeight = m_nOutSizeY;
        break;
    case VS_AP:
        m_nWorkWidth = m_nOutSizeX;
        m_nWorkHeight = m_nOutSizeZ;
        break;
    case VS_RL:
        m_nWorkWidth = m_nOutSizeY;
        m_nWorkHeight = m_nOutSizeZ;
        break;
    default:
        m_nWorkWidth = m_nOutSizeX;
        m_nWorkHeight = m_nOutSizeZ;
        break;
    }
    // A trilinear sample also reads the next voxel, so the last allowed position is size - 2: 512
    // columns give 510 * 1024 = 522240, which reads columns 510 and 511.
    m_nSampleMaxX = (m_App.nColumns - 2) * 1024;
    m_nSampleMaxY = (m_App.nRows - 2) * 1024;
    m_nSampleMaxZ = (m_App.nSlices - 2) * 1024;
}

void CWorkerThreadRotateVolume::BuildClipPlanes()
{
    const double cx = m_dCentre[0];
    const double cy = m_dCentre[1];
    const double cz = m_dCentre[2];
    // Integer division: a box 401 wide gives a half extent of 200.
    const double hx = m_nBoxX / 2;
    const double hy = m_nBoxY / 2;
    double hz = m_nBoxZ / 2;
    // Replaces the box's half height: a voxel size of 0.3 gives 250 slices to each side of the
    // centre.
    if (m_nViewKind == VS_CC && m_App.bLimitAxialSlab && m_App.dVoxelSize > 0.0)
        hz = 75.0 / m_App.dVoxelSize;
    const int tx = TruncToInt(cx);
    const int ty = TruncToInt(cy);
    const int tz = TruncToInt(cz);
    // High faces lie one voxel in, on the last index of the box: centre 200 and half extent 200
    // put the x faces at 0 and 399.
    auto set = [this](int i, double nx, double ny, double nz, int px, int py, int pz) {
        m_ClipPlanes[i] = ClipPlane{{nx, ny, nz}, {px, py, pz}};
    };
    set(0, 0, 0, -1, tx, ty, TruncToInt(cz - hz));
    set(1, 0, 0, 1, tx, ty, TruncToInt(cz + hz) - 1);
    set(2, -1, 0, 0, TruncToInt(cx - hx), ty, tz);
    set(3, 1, 0, 0, TruncToInt(cx + hx) - 1, ty, tz);
    set(4, 0, 1, 0, tx, TruncToInt(cy + hy) - 1, tz);
    set(5, 0, -1, 0, tx, TruncToInt(cy - hy), tz);
}

bool CWorkerThreadRotateVolume::IsInsideBox(const double p[3]) const
{
    // Tests the whole box from 0, so neither the centre nor the axial slab limit matters here.
    return p[0] >= 0 && p[0] < m_nBoxX && p[1] >= 0 && p[1] < m_nBoxY && p[2] >= 0 && p[2] < m_nBoxZ;
}

bool CWorkerThreadRotateVolume::ClipRayToBox(const double p[3], const double d[3], RaySegment& segment) const
{
    return BoxClipper(*this, m_ClipPlanes, 6, d).Clip(p, segment);
}

void CWorkerThreadRotateVolume::TransformRay(RaySegment& segment, double direction[3])
{
    if (!m_pRotation)
        return;
    // Writes the member centre, so threads that turn rays each need their own engine.
    m_pRotation->GetCentre(&m_dCentre[0], &m_dCentre[1], &m_dCentre[2]);
    m_pRotation->RotatePoint(&segment.start[0], &segment.start[1], &segment.start[2]);
    m_pRotation->RotatePoint(&segment.end[0], &segment.end[1], &segment.end[2]);
    m_pRotation->RotateVector(&direction[0], &direction[1], &direction[2]);
}

void CWorkerThreadRotateVolume::RotateInPlane()
{
    const double c = m_dCosG;
    const double s = m_dSinG;
    // Both new components need the old pair, hence the locals. A quarter turn (c = 0, s = 1) takes
    // (-1, 0, 0) to (0, -1, 0).
    for (double* v : {m_vBasisX, m_vBasisY}) {
        const double x = v[0] * c - v[1] * s;
        const double y = v[0] * s + v[1] * c;
        v[0] = x;
        v[1] = y;
    }
    NormalizeVector3D(m_vBasisX, 1.0);
    NormalizeVector3D(m_vBasisY, 1.0);
    NormalizeVector3D(m_vBasisZ, 1.0);
    // Replaces the z just normalised, keeping it square to the turned pair: (-1, 0, 0) and (0, -1,
    // 0) give (0, 0, 1).
    m_vBasisZ[0] = m_vBasisX[1] * m_vBasisY[2] - m_vBasisX[2] * m_vBasisY[1];
    m_vBasisZ[1] = m_vBasisX[2] * m_vBasisY[0] - m_vBasisX[0] * m_vBasisY[2];
    m_vBasisZ[2] = m_vBasisX[0] * m_vBasisY[1] - m_vBasisX[1] * m_vBasisY[0];
}

bool CWorkerThreadRotateVolume::StopRequested()
{
    // With polling off, a stop request is ignored.
    return m_bPollCancel && IsStopRequested();
}

void CWorkerThreadRotateVolume::BuildRotatedSlice()
{
    if (RenderRotatedView()) {
        SaveVOIFile(m_nViewKind, m_bAverage, m_psOutput, m_nOutWidth, m_nOutHeight);
        return;
    }
    // A build that did not finish must not leave an older projection in the cache as if it were this one.
    if (StopRequested())
        vx::RemoveFile(VOIFilePath(m_nViewKind, m_bAverage));
}

void CWorkerThreadRotateVolume::Go()
{
    SetupFromRotation();
    BuildRotatedSlice();
}

std::vector<std::unique_ptr<CWorkerThreadRotateVolume>> MakeRayEngines(const AppInputs& app, int threads, int viewKind,
                                                                       int outX, int outY, int outZ, bool average,
                                                                       CVolumeRotation* rotation)
{
    std::vector<std::unique_ptr<CWorkerThreadRotateVolume>> engines;
    // At least one engine is made, even for a thread count of 0.
    for (int t = 0; t < std::max(1, threads); ++t) {
        auto engine = std::make_unique<CWorkerThreadRotateVolume>();
        // Must precede the setup, which takes the sample bounds from these values.
        engine->m_App = app;
        engine->m_nOutSizeX = outX;
        engine->m_nOutSizeY = outY;
        engine->m_nOutSizeZ = outZ;
        engine->m_nViewKind = viewKind;
        engine->m_bAverage = average ? 1 : 0;
        // All engines share this one rotation, which must outlive them.
        engine->m_pRotation = rotation;
        engine->SetupFromRotation();
        engines.push_back(std::move(engine));
    }
    return engines;
}

