#include "detection/nce/CanalTracer.h"

#include "detection/nce/EdgeDetector3D.h"
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/MinimalPathSearch.h"
#include "detection/nce/SubVolumeResampler.h"
#include "detection/nce/TubeAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

using LibImage::CVolStack;

namespace {

constexpr float kTracingVoxelSize = 0.4f; // mm
constexpr int kResampleAboveColumns = 400;

class StageClock {
public:
    double Lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_start).count();
        m_start = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// A source index along one axis in the resampled box and back. The pixel axes scale by the gain alone; slices
// resampled from sourceCount to subCount use the resampler's own placing (target i centred on source
// (i + 0.5) x sourceCount / subCount - 0.5). A zero count means the pixel form.
float ToSub(float c, float gain, int sourceCount, int subCount)
{
    if (sourceCount <= 0)
        return c * gain;
    return (c + 0.5f) * static_cast<float>(subCount) / static_cast<float>(sourceCount) - 0.5f;
}

float FromSub(float c, float gain, int subCount, int sourceCount)
{
    if (subCount <= 0)
        return c / gain;
    return (c + 0.5f) * static_cast<float>(sourceCount) / static_cast<float>(subCount) - 0.5f;
}

} // namespace

void CCanalTracer::CheckCancel() const
{
    if (m_info.CancelRequested())
        throw NCECancelled();
}

int CCanalTracer::Run()
{
    StageClock clock;
    m_figures = {};
    CheckCancel();
    const int bx0 = m_info.m_nX0, by0 = m_info.m_nY0, bz0 = m_info.m_nZ0;
    int w = m_info.m_nX1 - bx0 + 1;
    int h = m_info.m_nY1 - by0 + 1;
    int d = m_info.m_nZ1 - bz0 + 1;
    if (w < 1 || h < 1 || d < 1)
        return 0;

    // 1. Fine scans of many columns are traced on 0.4 mm voxels; slices further apart (or closer) than the pixels
    // are resampled to cubic voxels of the pixel size, so that every later stage sees one voxel size on all axes.
    const bool fine = m_info.m_fVoxelSizeX / kTracingVoxelSize < 1.0f && m_info.m_nColumns > kResampleAboveColumns;
    const float target = fine ? kTracingVoxelSize : m_info.m_fVoxelSizeX;
    const float g = m_info.m_fVoxelSizeX / target;
    const float gz = m_info.m_fVoxelSizeZ / target;
    const bool anisotropic = m_info.m_fVoxelSizeZ != m_info.m_fVoxelSizeX;
    const bool resample = fine || anisotropic;
    int sourceDepth = 0, subDepth = 0;
    if (resample) {
        const int nx = static_cast<int>(g * w + 0.5f);
        const int ny = static_cast<int>(g * h + 0.5f);
        const int nz = static_cast<int>(gz * d + 0.5f);
        if (nx < 1 || ny < 1 || nz < 1)
            return 0;
        if (!NCEAllocationAllowed())
            throw std::bad_alloc();
        m_subVolume.assign(static_cast<std::size_t>(nz), std::vector<std::int16_t>(static_cast<std::size_t>(nx) * ny, 0));
        m_subSlices.clear();
        for (auto& s : m_subVolume)
            m_subSlices.push_back(s.data());
        const int result = ResampleSubVolume(m_info.m_ppSlices, m_info.m_nColumns, m_info.m_nRows, m_info.m_nSlices,
                                             m_subSlices.data(), nx, ny, nz, bx0, by0, bz0, m_info.m_nX1,
                                             m_info.m_nY1, m_info.m_nZ1, m_info.m_pnCancel);
        // A partly filled sub-volume is never traced.
        if (result == RS_ERR_MEMORY)
            throw std::bad_alloc();
        if (result == RS_CANCELLED)
            throw NCECancelled();
        if (result != RS_OK)
            return 0;
        // Slices placed as the resampler places them when their spacing differs from the pixels'.
        sourceDepth = anisotropic ? d : 0;
        subDepth = anisotropic ? nz : 0;
        m_subPoints.resize(static_cast<std::size_t>(m_info.m_nPoints));
        const int origin[3] = {bx0, by0, bz0};
        for (int j = 0; j < m_info.m_nPoints; ++j) {
            const NCEPoint16& p = m_info.m_pPoints[j];
            const int c[3] = {p.x, p.y, p.z};
            std::int16_t r[3];
            for (int a = 0; a < 3; ++a) {
                const float f = ToSub(static_cast<float>(c[a] - origin[a]), a == 2 ? gz : g, a == 2 ? sourceDepth : 0,
                                      subDepth);
                const int extent = a == 0 ? nx : a == 1 ? ny : nz;
                r[a] = static_cast<std::int16_t>(std::clamp(static_cast<int>(f + 0.5f), 0, extent - 1));
            }
            m_subPoints[static_cast<std::size_t>(j)] = {r[0], r[1], r[2]};
        }
        m_info.m_ppSlices = m_subSlices.data();
        m_info.m_nColumns = nx;
        m_info.m_nRows = ny;
        m_info.m_nSlices = nz;
        m_info.m_nX0 = m_info.m_nY0 = m_info.m_nZ0 = 0;
        m_info.m_nX1 = static_cast<std::int16_t>(nx - 1);
        m_info.m_nY1 = static_cast<std::int16_t>(ny - 1);
        m_info.m_nZ1 = static_cast<std::int16_t>(nz - 1);
        m_info.m_fVoxelSizeX = m_info.m_fVoxelSizeY = m_info.m_fVoxelSizeZ = target;
        m_info.m_pPoints = m_subPoints.data();
        w = nx;
        h = ny;
        d = nz;
        m_figures.resampled = true;
        m_figures.resampleMs = clock.Lap();
        CheckCancel();
    }

    // 2.-3. The six second-derivative volumes.
    CVolStack<std::int16_t> dxx, dxy, dxz, dyy, dyz, dzz;
    for (CVolStack<std::int16_t>* v : {&dxx, &dxy, &dxz, &dyy, &dyz, &dzz})
        if (!NCEAllocate(*v, w, h, d))
            throw std::bad_alloc();
    CGaussDerivativeFilter derivative(m_info);
    derivative.m_nThreads = m_nThreads;
    struct Pass {
        CVolStack<std::int16_t>* out;
        int ox, oy, oz;
    };
    for (const Pass& pass : {Pass{&dxx, 2, 0, 0}, Pass{&dxy, 1, 1, 0}, Pass{&dxz, 1, 0, 1}, Pass{&dyy, 0, 2, 0},
                             Pass{&dyz, 0, 1, 1}, Pass{&dzz, 0, 0, 2}}) {
        if (!derivative.Apply(*pass.out, kHessianSigma, pass.ox, pass.oy, pass.oz))
            return 0;
        CheckCancel();
    }
    m_figures.derivativesMs = clock.Lap();

    // 4. Tube cost into dxy, tube direction into dxx, dyy, dzz.
    if (!AnalyseHessian(dxx, dyy, dzz, dxy, dxz, dyz, w, h, d, m_info.m_pnCancel, m_nThreads))
        return 0;
    dxz.Free();
    dyz.Free();
    m_figures.tubeMs = clock.Lap();
    CheckCancel();

    // 5. Edge mask of the current volume's box.
    CVolStack<std::uint8_t> mask;
    if (!NCEAllocate(mask, w, h, d))
        throw std::bad_alloc();
    const CVolStack<std::int16_t> view(m_info.m_ppSlices, m_info.m_nColumns, m_info.m_nRows, m_info.m_nSlices);
    CEdgeDetector3D edges(m_info);
    edges.m_nThreads = m_nThreads;
    if (!edges.Detect(view, mask))
        return 0;
    m_figures.edgeMs = clock.Lap();
    CheckCancel();

    // 6. Intensity gate: samples outside -500..1500 (after the offset) are barriers of the highest tube cost.
    const int low = -500 - m_info.m_nIntensityOffset;
    const int high = 1500 - m_info.m_nIntensityOffset;
    const int x0 = m_info.m_nX0, y0 = m_info.m_nY0, z0 = m_info.m_nZ0;
    for (int z = 0; z < d; ++z) {
        const std::int16_t* slice = m_info.m_ppSlices[z0 + z];
        std::uint8_t* m = mask.m_ppData[z];
        std::int16_t* cost = dxy.m_ppData[z];
        for (int y = 0; y < h; ++y) {
            const std::int16_t* row = slice + static_cast<std::ptrdiff_t>(y0 + y) * m_info.m_nColumns + x0;
            for (int x = 0; x < w; ++x) {
                const int v = row[x];
                if (v < low || v > high) {
                    m[y * w + x] = 1;
                    cost[y * w + x] = 4095;
                }
            }
        }
    }
    m_figures.gateMs = clock.Lap();
    CheckCancel();

    // 7. The cheapest path through the marked points.
    CMinimalPathSearch search(m_info);
    if (!search.Prepare(dxy, dxx, dyy, dzz, mask))
        throw std::bad_alloc();
    const int traced = search.TracePath();
    m_figures.maxDistance = search.m_nMaxDistance;
    m_figures.largestBucket = search.m_nLargestBucket;
    m_figures.pathMs = clock.Lap();
    if (!traced)
        return 0;

    // 8. Smoothing and thinning at the voxel size traced on.
    CPointPath& path = *m_info.m_pPath;
    if (!path.SmoothAndSimplify(m_info.m_fVoxelSizeX)) {
        path.RemoveAll();
        return 0;
    }

    // 9. Back to the caller's voxels.
    if (resample) {
        for (int i = 0; i < path.GetCount(); ++i) {
            LibImage::CPt3Df p = path.Points()[static_cast<std::size_t>(i)];
            p.x = FromSub(p.x, g, 0, 0) + static_cast<float>(bx0);
            p.y = FromSub(p.y, g, 0, 0) + static_cast<float>(by0);
            p.z = FromSub(p.z, gz, subDepth, sourceDepth) + static_cast<float>(bz0);
            path.SetAt(i, p);
        }
    }
    m_figures.smoothMs = clock.Lap();
    CheckCancel();
    return 1;
}
