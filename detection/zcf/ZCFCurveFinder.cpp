/*
 * Runs the arch search as three stages, each entered only if the one before succeeded, and
 * supplies what they share: progress, cancellation, millimetre conversion and the mapping of image
 * points to rays. The constructor copies the job's sizes and derives the angle scale, so later
 * changes to those job fields are not picked up. FileRayPoint relies on RayIndex to choose the
 * record it writes. Once Interrupted has raised the cancel flag, nothing here clears it.
 */
#include "detection/zcf/ZCFCurveFinder.h"

#include "detection/zcf/ZCFJob.h"
#include "detection/zcf/ZCFProgressSink.h"
#include "platform/Sync.h"

#include <cmath>
#include <numbers>

CZCFCurveFinder::CZCFCurveFinder(CZCFJob* job)
    : m_pJob(job)
    , m_ppSlices(job->m_ppSlices)
    , m_nColumns(job->m_nColumns)
    , m_nRows(job->m_nRows)
    , m_nSlices(job->m_nSlices)
    , m_nPlaneSize(job->m_nColumns * job->m_nRows)
    , m_nVolumeSize(static_cast<int>(static_cast<long long>(job->m_nColumns) * job->m_nRows * job->m_nSlices))
    , m_pProgressSink(job->m_pProgressSink)
    , m_dStartAngle(90.0 + job->m_dAngularRange / 2.0)
    , m_dRadToDeg(180.0 / std::numbers::pi)
    , m_dDegreesPerRay(job->m_dAngularRange / job->m_nRayCount)
{
}

BOOL CZCFCurveFinder::Run()
{
    if (!ExtractBoundaries() || !FitPlausibleArch())
        return FALSE;
    return OutputSurface();
}

bool CZCFCurveFinder::Interrupted()
{
    if (m_bCancelled)
        return true;
    if (m_phInterruptEvent && WaitForSingleObject(*m_phInterruptEvent, 0) != WAIT_TIMEOUT)
        m_bCancelled = 1;
    return m_bCancelled != 0;
}

BOOL CZCFCurveFinder::IsCancelled() { return Interrupted() ? TRUE : FALSE; }

void CZCFCurveFinder::PostProgress(int percent)
{
    if (m_pProgressSink)
        m_pProgressSink->Progress(percent);
}

int CZCFCurveFinder::Dx(double mm) const
{
    return static_cast<std::int16_t>(std::trunc(mm / m_pJob->m_dVoxelSizeX));
}

int CZCFCurveFinder::Dz(double mm) const
{
    return static_cast<std::int16_t>(std::trunc(mm / m_pJob->m_dSliceThickness));
}

// Angles run clockwise in the image, whose rows grow downwards. With a range of 210 degrees the
// start angle is 195: a point left of the centre (theta 180) gets phi 15, one straight above it
// 105, one to the right 195.
int CZCFCurveFinder::RayIndex(double x, double y, double* position) const
{
    const double theta = std::atan2(m_pJob->m_nCenterY - y, x - m_pJob->m_nCenterX);
    double phi = m_dStartAngle - theta * m_dRadToDeg;
    if (phi >= 360.0)
        phi -= 360.0;
    const double pos = phi / m_dDegreesPerRay;
    if (position)
        *position = pos;
    // A point that is no number (or a job without rays) lies on no ray.
    if (!std::isfinite(pos) || std::fabs(pos) > 1e9)
        return -1;
    return static_cast<int>(std::trunc(pos + 0.5));
}

void CZCFCurveFinder::FileRayPoint(ZCFRayRecord* records, float x, float y, float z, bool outer) const
{
    double position = 0.0;
    const int index = RayIndex(x, y, &position);
    // RayIndex rounds, so a point in the last half step of the range gets index m_nRayCount and is
    // dropped too.
    if (index < 0 || index >= m_pJob->m_nRayCount)
        return;
    ZCFRayRecord& r = records[index];
    r.z = z;
    r.position = static_cast<float>(position);
    if (outer) {
        r.bx = x;
        r.by = y;
        r.bz = z;
    } else {
        r.ax = x;
        r.ay = y;
        r.az = z;
    }
}

void CZCFCurveFinder::AddOuterPoint(ZCFRayRecord* records, float x, float y, float z) const
{
    FileRayPoint(records, x, y, z, true);
}

void CZCFCurveFinder::AddInnerPoint(ZCFRayRecord* records, float x, float y, float z) const
{
    FileRayPoint(records, x, y, z, false);
}
