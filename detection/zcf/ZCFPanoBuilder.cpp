/*
 * Turns the job's point lists into a 16-bit panorama by reducing a short line of volume samples to
 * each pixel. BuildPanorama sizes the image from the lists, has AllocatePanorama replace the job's
 * image when the size differs, then walks list by list and point by point, calling SampleTrilinear
 * at each step along the normal. The slice table and volume dimensions are copied from the job at
 * construction, while lists, image, mode and rotation are read from it during the call, so the
 * volume must stay in place while a builder is in use.
 */
#include "detection/zcf/ZCFPanoBuilder.h"

#include "detection/zcf/ZCFJob.h"
#include "detection/zcf/ZCFPointList.h"
#include "volume/VolumeRotation.h"

#include <algorithm>
#include <cmath>
#include <new>

CZCFPanoBuilder::CZCFPanoBuilder(CZCFJob* job)
    : m_pJob(job)
    , m_ppSlices(job->m_ppSlices)
    , m_nColumns(job->m_nColumns)
    , m_nRows(job->m_nRows)
    , m_nSlices(job->m_nSlices)
{
}

namespace {

// The image size the point lists ask for: one column per point of list 0 plus the never-sampled last one, one row per
// list. Both 0 when there are no lists.
void PanoramaSize(const CZCFPointListArray* lists, int& width, int& height)
{
    // Zeroed first so that the early return below leaves 0 x 0, which AllocatePanorama turns into
    // FALSE.
    width = height = 0;
    if (!lists || lists->m_nCount <= 0 || !lists->m_pLists)
        return;
    // Capacity rather than count, so a partly filled list 0 gives the same width: a capacity of
    // 500 makes 501 columns, of which at most 0 to 499 are sampled.
    width = lists->m_pLists[0].m_nCapacity + 1;
    height = lists->m_nCount;
}

} // namespace

BOOL CZCFPanoBuilder::AllocatePanorama()
{
    int width = 0, height = 0;
    PanoramaSize(m_pJob->m_pPointLists, width, height);
    // Pointer and sizes are cleared together before the new allocation, so a failure leaves the
    // job with no image instead of a dangling one.
    delete[] m_pJob->m_psPanorama;
    m_pJob->m_psPanorama = nullptr;
    m_pJob->m_nPanoWidth = m_pJob->m_nPanoHeight = 0;
    if (width <= 0 || height <= 0)
        return FALSE;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::int16_t* image = new (std::nothrow) std::int16_t[size];
    if (!image)
        return FALSE;
    std::fill(image, image + size, m_pJob->m_sFillValue);
    m_pJob->m_psPanorama = image;
    m_pJob->m_nPanoWidth = width;
    m_pJob->m_nPanoHeight = height;
    return TRUE;
}

std::int16_t CZCFPanoBuilder::SampleTrilinear(double x, double y, double z) const
{
    // Inside means trunc(x) in 1 .. columns - 2, likewise y, and trunc(z) in 0 .. slices - 2 with z not negative (a
    // negative fraction would extrapolate). NaN is outside.
    if (!(x >= 1.0 && x < m_nColumns - 1.0 && y >= 1.0 && y < m_nRows - 1.0 && z >= 0.0 && z < m_nSlices - 1.0))
        return m_pJob->m_sFillValue;
    // The range test has ruled out negative positions, so truncation equals floor and the
    // fractions below lie in 0 .. 1023.
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const int iz = static_cast<int>(z);
    const int fx = static_cast<int>((x - ix) * 1024.0);
    const int fy = static_cast<int>((y - iy) * 1024.0);
    const int fz = static_cast<int>((z - iz) * 1024.0);
    const std::size_t p = static_cast<std::size_t>(iy) * m_nColumns + ix;
    // Interpolates along x on two neighbouring rows, then along y between them. With s[p] = 100,
    // s[p + 1] = 200 and fx = 256 (a quarter), a = 100 + (25600 >> 10) = 125.
    auto plane = [&](const std::int16_t* s) {
        const int a = s[p] + ((fx * (s[p + 1] - s[p])) >> 10);
        const int b = s[p + m_nColumns] + ((fx * (s[p + m_nColumns + 1] - s[p + m_nColumns])) >> 10);
        return a + ((fy * (b - a)) >> 10);
    };
    const int m0 = plane(m_ppSlices[iz]);
    const int m1 = plane(m_ppSlices[iz + 1]);
    // With a fraction below 1024 each step stays between its two inputs, so the narrowing cast
    // loses nothing.
    return static_cast<std::int16_t>(m0 + ((fz * (m1 - m0)) >> 10));
}

BOOL CZCFPanoBuilder::BuildPanorama()
{
    const CZCFPointListArray* lists = m_pJob->m_pPointLists;
    if (!lists || lists->m_nCount <= 0 || !lists->m_pLists || !m_ppSlices)
        return FALSE;
    int width = 0, height = 0;
    PanoramaSize(lists, width, height);
    const bool mean = m_pJob->m_nPanoMode == 1;
    // An image of another size (lists rebuilt since) is replaced like a missing one.
    if (!m_pJob->m_psPanorama || m_pJob->m_nPanoWidth != width || m_pJob->m_nPanoHeight != height) {
        if (!AllocatePanorama())
            return FALSE;
    } else if (!mean) {
        // Maximum mode starts from the pixel already stored, so without this refill a rebuild
        // would keep the bright values of the previous one.
        std::fill(m_pJob->m_psPanorama, m_pJob->m_psPanorama + static_cast<std::size_t>(width) * height,
                  m_pJob->m_sFillValue);
    }

    // Samples one pixel apart over the slab less one voxel, centred on the point.
    const float a = static_cast<float>(m_pJob->m_dSlabThickness / m_pJob->m_dVoxelSizeX - 1.0);
    // Tested before the conversion to int: at the limit of 1.0e6, a * 1024 is about 1.02e9 and
    // still fits, while NaN or an infinity has no int value.
    if (!std::isfinite(a) || std::fabs(a) > 1.0e6f)
        return FALSE;
    const float half = a / 2.0f;
    const int n = static_cast<int>(a * 1024.0f);
    // The whole part of a plus one. A 14.0 slab with 0.25 voxels gives a = 55, n = 56320 and 56
    // samples, running from -27.5 to +27.5 around the point. A negative n gives none, and the
    // pixels stay untouched.
    const int samples = n >= 0 ? (n + 1024) >> 10 : 0;
    const CVolumeRotation* rotation = m_pJob->m_pRotation && m_pJob->m_pRotation->IsRotated() == 1
                                          ? m_pJob->m_pRotation
                                          : nullptr;

    for (int r = 0; r < height; ++r) {
        const CZCFPointList& list = lists->m_pLists[r];
        std::int16_t* row = m_pJob->m_psPanorama + static_cast<std::size_t>(r) * width;
        // A list longer than list 0 is cut here so that it cannot write past its row.
        const int points = std::min(list.m_nCount, width - 1);
        for (int c = 0; c < points; ++c) {
            const ZCFPoint& pt = list.m_pPoints[c];
            double pos[3] = {double(pt.x) - double(half) * pt.nx, double(pt.y) - double(half) * pt.ny, double(pt.z)};
            double step[3] = {double(pt.nx), double(pt.ny), 0.0};
            // Start and step are rotated once and then summed, which gives the same line as
            // rotating each sample. The step is a direction, hence RotateVector, and it may gain a
            // z part.
            if (rotation) {
                rotation->RotatePoint(&pos[0], &pos[1], &pos[2]);
                rotation->RotateVector(&step[0], &step[1], &step[2]);
            }
            if (samples == 0)
                continue;
            long long sum = 0;
            int pixel = row[c];
            for (int i = 0; i < samples; ++i) {
                const int v = SampleTrilinear(pos[0], pos[1], pos[2]);
                if (mean)
                    sum += v;
                else
                    pixel = std::max(pixel, v);
                pos[0] += step[0];
                pos[1] += step[1];
                pos[2] += step[2];
            }
            // The mean truncates toward zero, and samples outside the volume count in it with the
            // fill value.
            row[c] = static_cast<std::int16_t>(mean ? sum / samples : pixel);
        }
    }
    return TRUE;
}
