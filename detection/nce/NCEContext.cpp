#include "detection/nce/NCEContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <utility>

bool NCECancelRequested(const std::int32_t* cancel)
{
    if (!cancel)
        return false;
    // atomic_ref only loads here; the int is never written through it.
    return std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(cancel)).load(std::memory_order_relaxed) != 0;
}

NCEBox NCEWorkingBox(const int minIndex[3], const int maxIndex[3], const int extents[3], const float voxelSize[3])
{
    // The margins are computed in single precision like the voxel sizes, so that whole numbers of voxels stay whole
    // (6 mm at 0.3 mm is 20 voxels, 9.6 mm at 0.4 mm is 24).
    int lo[3];
    int hi[3];
    for (int a = 0; a < 3; ++a) {
        const float below = 6.0f / voxelSize[a];
        const float above = (a == 2 ? 9.6f : 6.0f) / voxelSize[a];
        lo[a] = static_cast<int>(std::trunc(static_cast<float>(minIndex[a]) - below));
        hi[a] = static_cast<int>(std::trunc(static_cast<float>(maxIndex[a]) + above));
        lo[a] = std::max(lo[a], 0);
        hi[a] = std::min(hi[a], extents[a] - 1);
    }
    return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

bool CNCEContext::Setup(const CNCEParams& params)
{
    m_pParams = &params;
    m_info.m_ppSlices = params.m_ppSlices;
    m_info.m_nColumns = params.m_nColumns;
    m_info.m_nRows = params.m_nRows;
    m_info.m_nSlices = params.m_nSlices;
    m_info.m_fVoxelSizeX = m_info.m_fVoxelSizeY = m_info.m_fVoxelSizeZ = params.m_fVoxelSize;
    m_info.m_nIntensityOffset = params.m_nIntensityOffset;
    m_info.m_pnCancel = params.m_pnCancel;

    std::vector<NCEPoint16>().swap(m_points);
    m_info.m_pPoints = nullptr;
    m_info.m_nPoints = 0;
    const std::size_t count = params.m_pMarkedPath ? params.m_pMarkedPath->size() / 3 : 0;
    try {
        m_points.reserve(count);
    } catch (const std::bad_alloc&) {
        m_nStatus = NCE_OUT_OF_MEMORY;
        return false;
    }
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint16_t* v = params.m_pMarkedPath->data() + 3 * j;
        m_points.push_back({static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]),
                            static_cast<std::int16_t>(v[2])});
    }
    m_info.m_pPoints = m_points.data();
    m_info.m_nPoints = static_cast<std::int32_t>(m_points.size());
    m_info.m_pPath = &m_path;
    return true;
}

void CNCEContext::OrderMarkedPoints()
{
    const std::size_t n = m_points.size();
    if (n < 3)
        return;
    // Repeated passes of adjacent exchanges: points of equal y keep their order.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (m_points[i].y < m_points[i + 1].y) {
                std::swap(m_points[i], m_points[i + 1]);
                exchanged = true;
            }
        }
    }

    NCEPoint16& a = m_points[n - 2];
    NCEPoint16& b = m_points[n - 1];
    const NCEPoint16& first = m_points[0];
    const double u[3] = {double(a.x) - first.x, double(a.y) - first.y, double(a.z) - first.z};
    const double w[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (lw > 8.0 / m_info.m_fVoxelSizeX)
        return;
    // Coincident points give no direction to compare, and so no exchange.
    constexpr double tiny = 1.0 / (1 << 23);
    if (lu <= tiny || lw <= tiny)
        return;
    // The cosine is held inside [-1, 1]: rounding may push it just beyond 1 for parallel directions.
    const double cosine = std::clamp((u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw), -1.0, 1.0);
    double angle = std::acos(cosine) * 57.2957763671875;
    while (angle >= 360.0)
        angle -= 360.0;
    if (angle < 60.0)
        std::swap(a, b);
}

void CNCEContext::ComputeWorkingBox()
{
    const int extents[3] = {m_info.m_nColumns, m_info.m_nRows, m_info.m_nSlices};
    int lo[3] = {extents[0], extents[1], extents[2]};
    int hi[3] = {0, 0, 0};
    for (const NCEPoint16& p : m_points) {
        const int c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    const float voxel[3] = {m_info.m_fVoxelSizeX, m_info.m_fVoxelSizeY, m_info.m_fVoxelSizeZ};
    const NCEBox box = NCEWorkingBox(lo, hi, extents, voxel);
    m_info.m_nX0 = static_cast<std::int16_t>(box.x0);
    m_info.m_nY0 = static_cast<std::int16_t>(box.y0);
    m_info.m_nZ0 = static_cast<std::int16_t>(box.z0);
    m_info.m_nX1 = static_cast<std::int16_t>(box.x1);
    m_info.m_nY1 = static_cast<std::int16_t>(box.y1);
    m_info.m_nZ1 = static_cast<std::int16_t>(box.z1);
}

bool CNCEContext::TraceCanal()
{
    OrderMarkedPoints();
    ComputeWorkingBox();
    try {
        // No tracing stage runs yet: every call ends without a path.
        m_nStatus = NCE_NOT_FOUND;
    } catch (const NCECancelled&) {
        m_nStatus = NCE_CANCELLED;
    } catch (const std::bad_alloc&) {
        m_nStatus = NCE_OUT_OF_MEMORY;
    } catch (...) {
        m_nStatus = NCE_FAILED;
    }
    if (m_nStatus != NCE_OK)
        m_path.RemoveAll();
    return m_nStatus == NCE_OK;
}

void NCEWritePath(const CPointPath& path, const int extents[3], std::vector<std::uint16_t>& out)
{
    std::vector<std::uint16_t> values;
    values.reserve(static_cast<std::size_t>(path.GetCount()) * 3);
    for (const LibImage::CPt3Df& p : path.Points()) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            // A smoothed path may overshoot the volume's edge slightly; the index stays inside it.
            const double rounded = std::trunc(static_cast<double>(c[a]) + 0.5);
            const double held = rounded >= 0.0 ? std::min(rounded, double(extents[a] - 1)) : 0.0;
            values.push_back(static_cast<std::uint16_t>(held));
        }
    }
    out.swap(values);
}
