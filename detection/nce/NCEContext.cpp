/*
 * Carries one canal tracing from the caller's parameters to its results. Setup fills m_info and
 * copies the marked points; TraceCanal orders them, derives the working box and runs the tracer,
 * which writes its path into m_path through m_info. BuildCanalVoxels and GradeResult then read
 * that path together with the source slices, so they need a successful trace first. Failures are
 * reported by the return value, with the reason in m_nStatus for setup, tracing and voxel
 * building.
 */
#include "detection/nce/NCEContext.h"

#include "detection/nce/CanalTracer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

bool NCECancelRequested(const std::int32_t* cancel)
{
    // Without a flag the work cannot be cancelled. A relaxed load is enough because the flag
    // announces no other data.
    if (!cancel)
        return false;
    // atomic_ref only loads here; the int is never written through it.
    return std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(cancel)).load(std::memory_order_relaxed) != 0;
}

namespace {
// Allocations still allowed on this thread; -1 means no limit. Each thread has its own count, so a
// limit set on one does not reach the others.
thread_local int t_allocationsLeft = -1;
}

void NCEFailAllocationsAfter(int count)
{
    // A count of 2 lets two allocations pass and refuses the later ones until a new value is set;
    // any negative count lifts the limit.
    t_allocationsLeft = count < 0 ? -1 : count;
}

bool NCEAllocationAllowed()
{
    if (t_allocationsLeft < 0)
        return true;
    if (t_allocationsLeft == 0)
        return false;
    --t_allocationsLeft;
    return true;
}

NCEBox NCEWorkingBox(const int minIndex[3], const int maxIndex[3], const int extents[3], const float voxelSize[3])
{
    // The margins are computed in single precision like the voxel sizes, so that whole numbers of voxels stay whole
    // (6 mm at 0.3 mm is 20 voxels, 9.6 mm at 0.4 mm is 24).
    int lo[3];
    int hi[3];
    for (int a = 0; a < 3; ++a) {
        const float below = 6.0f / voxelSize[a];
        // The box reaches further towards higher slices than in the other directions. At 0.4 mm a
        // highest slice of 50 gives 74, then held to the last slice. Both ends of the box are
        // inclusive.
        const float above = (a == 2 ? 9.6f : 6.0f) / voxelSize[a];
        lo[a] = static_cast<int>(std::trunc(static_cast<float>(minIndex[a]) - below));
        hi[a] = static_cast<int>(std::trunc(static_cast<float>(maxIndex[a]) + above));
        lo[a] = std::max(lo[a], 0);
        hi[a] = std::min(hi[a], extents[a] - 1);
    }
    return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

float NCESliceSpacing(const CNCEParams& params)
{
    // A spacing of zero or less means that the slices lie as far apart as the pixels.
    return params.m_fSliceSpacing > 0.0f ? params.m_fSliceSpacing : params.m_fVoxelSize;
}

bool CNCEContext::Setup(const CNCEParams& params)
{
    // Only the pointer is kept, and the slices and the cancel flag are not copied either, so they
    // must stay valid while the context is used.
    m_pParams = &params;
    m_info.m_ppSlices = params.m_ppSlices;
    m_info.m_nColumns = params.m_nColumns;
    m_info.m_nRows = params.m_nRows;
    m_info.m_nSlices = params.m_nSlices;
    m_info.m_fVoxelSizeX = m_info.m_fVoxelSizeY = params.m_fVoxelSize;
    m_info.m_fVoxelSizeZ = NCESliceSpacing(params);
    m_info.m_nIntensityOffset = params.m_nIntensityOffset;
    m_info.m_pnCancel = params.m_pnCancel;

    // Exchanging with an empty vector releases the old storage. Pointer and count are cleared with
    // it, so that a failed reserve below leaves nothing pointing into freed memory.
    std::vector<NCEPoint16>().swap(m_points);
    m_info.m_pPoints = nullptr;
    m_info.m_nPoints = 0;
    // Each point takes three values, x, y and z; one or two left over at the end are ignored, and
    // a null path gives no points.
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
    // m_info points into m_points from here on. OrderMarkedPoints only exchanges entries in place;
    // adding points later could move the storage and would need this pointer set again.
    m_info.m_pPoints = m_points.data();
    m_info.m_nPoints = static_cast<std::int32_t>(m_points.size());
    m_info.m_pPath = &m_path;
    return true;
}

void CNCEContext::OrderMarkedPoints()
{
    const std::size_t n = m_points.size();
    // With two points, a below would be the first point itself and there would be no direction to
    // compare.
    if (n < 3)
        return;
    // Repeated passes of adjacent exchanges: points of equal y keep their order.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // Sorts by falling y. The comparison must stay strict: exchanging equal values would
            // set the flag on each pass and the loop would not end.
            if (m_points[i].y < m_points[i + 1].y) {
                std::swap(m_points[i], m_points[i + 1]);
                exchanged = true;
            }
        }
    }

    NCEPoint16& a = m_points[n - 2];
    NCEPoint16& b = m_points[n - 1];
    const NCEPoint16& first = m_points[0];
    // Directions in pixel units: slice steps are scaled by the slice spacing over the pixel spacing.
    const double zScale = double(m_info.m_fVoxelSizeZ) / double(m_info.m_fVoxelSizeX);
    const double u[3] = {double(a.x) - first.x, double(a.y) - first.y, (double(a.z) - first.z) * zScale};
    const double w[3] = {double(b.x) - a.x, double(b.y) - a.y, (double(b.z) - a.z) * zScale};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // lw is in pixels, so the 8 mm are converted too: at 0.4 mm the last step may be at most 20
    // pixels long for an exchange.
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
    // An angle of 0 means that the last step continues the direction from the first point to a;
    // below 60 degrees the last two points change places.
    if (angle < 60.0)
        std::swap(a, b);
}

void CNCEContext::ComputeWorkingBox()
{
    const int extents[3] = {m_info.m_nColumns, m_info.m_nRows, m_info.m_nSlices};
    // The minimum starts at the extents and the maximum at 0, so the first point inside the volume
    // replaces both.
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
    // The tracer reads points and box through m_info, so both must be final before it is built.
    OrderMarkedPoints();
    ComputeWorkingBox();
    try {
        CCanalTracer tracer(m_info);
        m_nStatus = tracer.Run() == 1 ? NCE_OK : NCE_NOT_FOUND;
    } catch (const NCECancelled&) {
        // Exceptions become status values here. The specific handlers must come before the general
        // one, since the first match is taken.
        m_nStatus = NCE_CANCELLED;
    } catch (const std::bad_alloc&) {
        m_nStatus = NCE_OUT_OF_MEMORY;
    } catch (...) {
        m_nStatus = NCE_FAILED;
    }
    // Any failure empties the path, so a partial one cannot be taken for a result.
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
            // With an extent of 512, 511.7 rounds to 512 and is held at 511, while a negative
            // coordinate gives 0. NaN fails the comparison and also gives 0.
            const double held = rounded >= 0.0 ? std::min(rounded, double(extents[a] - 1)) : 0.0;
            values.push_back(static_cast<std::uint16_t>(held));
        }
    }
    // The caller's vector changes only once all values are ready, so an exception before this
    // leaves it as it was.
    out.swap(values);
}

std::int16_t CNCEContext::ValueAt(const LibImage::CPt3Df& p) const
{
    // Path points are rounded half up and held inside the volume (a smoothed path may overshoot an edge).
    auto index = [](float c, int extent) {
        const double r = std::trunc(static_cast<double>(c) + 0.5);
        return r >= 0.0 ? static_cast<int>(std::min(r, double(extent - 1))) : 0;
    };
    const int x = index(p.x, m_info.m_nColumns);
    const int y = index(p.y, m_info.m_nRows);
    const int z = index(p.z, m_info.m_nSlices);
    // The raw stored value, without m_nIntensityOffset. The callers only compare values with a
    // mean or threshold from the same source, where a constant offset cancels out.
    return m_info.m_ppSlices[z][static_cast<std::ptrdiff_t>(y) * m_info.m_nColumns + x];
}

bool CNCEContext::BuildCanalVoxels(std::vector<std::uint16_t>& out)
{
    const float voxel[3] = {m_info.m_fVoxelSizeX, m_info.m_fVoxelSizeY, m_info.m_fVoxelSizeZ};
    int half[3];
    for (int a = 0; a < 3; ++a) {
        // The stencil spans about 3 mm, made odd so that it has a centre voxel: 0.5 mm gives 6,
        // then 7, and a half size of 3.
        int size = static_cast<int>(3.0f / voxel[a] + 0.5f);
        if (size % 2 == 0)
            ++size;
        half[a] = size / 2;
    }
    try {
        // The stencil: a sphere of radius 1.5 mm.
        LibImage::CVolStack<std::uint8_t> stencil;
        if (!NCEAllocate(stencil, 2 * half[0] + 1, 2 * half[1] + 1, 2 * half[2] + 1))
            throw std::bad_alloc();
        for (int r = -half[2]; r <= half[2]; ++r)
            for (int q = -half[1]; q <= half[1]; ++q)
                for (int p = -half[0]; p <= half[0]; ++p) {
                    // Distances are in millimetres, so unequal spacings still give a sphere. The
                    // limit 2.25 is 1.5 squared and is excluded: at 0.5 mm the voxel three steps
                    // along an axis lies exactly on it and stays out.
                    const float ex = p * voxel[0], ey = q * voxel[1], ez = r * voxel[2];
                    *stencil.At(p + half[0], q + half[1], r + half[2]) =
                        ex * ex + ey * ey + ez * ez < 2.25f ? 255 : 0;
                }
        // The region: the working box widened by the stencil's half sizes, inside the volume.
        const int lo[3] = {std::max(0, m_info.m_nX0 - half[0]), std::max(0, m_info.m_nY0 - half[1]),
                           std::max(0, m_info.m_nZ0 - half[2])};
        const int hi[3] = {std::min(m_info.m_nColumns - 1, m_info.m_nX1 + half[0]),
                           std::min(m_info.m_nRows - 1, m_info.m_nY1 + half[1]),
                           std::min(m_info.m_nSlices - 1, m_info.m_nZ1 + half[2])};
        LibImage::CVolStack<std::uint8_t> marks;
        if (!NCEAllocate(marks, hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1))
            throw std::bad_alloc();
        marks.Zero();

        CPointPath samples;
        // With two or more path points a failure here is taken as lack of memory; a shorter path
        // falls through to the count test and ends as not found.
        if (!samples.ResampleCatmullRom(m_path, 3.0f)) {
            if (m_path.GetCount() >= 2)
                throw std::bad_alloc();
        }
        if (samples.GetCount() < 2) {
            m_nStatus = NCE_NOT_FOUND;
            return false;
        }
        // Intensity statistics along the centre line.
        double sum = 0.0;
        for (const LibImage::CPt3Df& p : samples.Points())
            sum += ValueAt(p);
        const auto count = static_cast<double>(samples.GetCount());
        // The mean is cut to a whole number, and the deviation below is taken about that value.
        const auto mean = static_cast<std::int16_t>(std::trunc(sum / count));
        double squares = 0.0;
        for (const LibImage::CPt3Df& p : samples.Points()) {
            const double e = ValueAt(p) - mean;
            squares += e * e;
        }
        // Only voxels up to two standard deviations above the mean are marked: a mean of 100 and a
        // deviation of 25 give 150. This keeps brighter voxels inside the sphere out of the
        // result.
        const int threshold = static_cast<int>(std::trunc(mean + 2.0 * std::sqrt(squares / count)));

        for (const LibImage::CPt3Df& p : samples.Points()) {
            const auto centre = [&](float c, int extent) {
                const double r = std::trunc(static_cast<double>(c) + 0.5);
                // The same rounding as in ValueAt, so each sphere is centred on the voxel whose
                // value went into the statistics.
                return r >= 0.0 ? static_cast<int>(std::min(r, double(extent - 1))) : 0;
            };
            const int c[3] = {centre(p.x, m_info.m_nColumns), centre(p.y, m_info.m_nRows),
                              centre(p.z, m_info.m_nSlices)};
            for (int r = -half[2]; r <= half[2]; ++r) {
                const int z = c[2] + r;
                // marks covers only lo to hi, so these tests keep the writes inside it as well as
                // the reads inside the volume.
                if (z < lo[2] || z > hi[2])
                    continue;
                for (int q = -half[1]; q <= half[1]; ++q) {
                    const int y = c[1] + q;
                    if (y < lo[1] || y > hi[1])
                        continue;
                    const std::uint8_t* st = stencil.At(0, q + half[1], r + half[2]);
                    const std::int16_t* row = m_info.m_ppSlices[z] + static_cast<std::ptrdiff_t>(y) * m_info.m_nColumns;
                    std::uint8_t* mrow = marks.At(0, y - lo[1], z - lo[2]);
                    for (int pp = -half[0]; pp <= half[0]; ++pp) {
                        const int x = c[0] + pp;
                        if (x < lo[0] || x > hi[0] || st[pp + half[0]] != 255)
                            continue;
                        // Neighbouring spheres overlap, but a second mark changes nothing, so a
                        // voxel is listed once however many samples reach it.
                        if (row[x] <= threshold)
                            mrow[x - lo[0]] = 255;
                    }
                }
            }
        }
        // The voxels are listed as x, y, z in volume coordinates, ordered by slice, then row, then
        // column.
        std::vector<std::uint16_t> values;
        for (int z = 0; z < marks.m_sz; ++z)
            for (int y = 0; y < marks.m_sy; ++y) {
                const std::uint8_t* mrow = marks.At(0, y, z);
                for (int x = 0; x < marks.m_sx; ++x)
                    if (mrow[x] == 255) {
                        values.push_back(static_cast<std::uint16_t>(lo[0] + x));
                        values.push_back(static_cast<std::uint16_t>(lo[1] + y));
                        values.push_back(static_cast<std::uint16_t>(lo[2] + z));
                    }
            }
        // out is replaced only on success; the failure returns leave the caller's list untouched.
        out.swap(values);
    } catch (const std::bad_alloc&) {
        m_nStatus = NCE_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

// Grades how even the intensity is along the path: the fewer and smaller the rises above the mean,
// the higher the number. A path that cannot be resampled to two samples gets 0.
int CNCEContext::GradeResult() const
{
    CPointPath samples;
    if (!samples.ResampleCatmullRom(m_path, m_info.m_fVoxelSizeX) || samples.GetCount() < 2)
        return 0;
    double sum = 0.0;
    for (const LibImage::CPt3Df& p : samples.Points())
        sum += ValueAt(p);
    const auto mean = static_cast<std::int16_t>(std::trunc(sum / samples.GetCount()));
    int above = 0;
    // Starts at the lowest int so that the first sample always replaces it, even when it lies
    // below the mean.
    int largest = std::numeric_limits<int>::min();
    for (const LibImage::CPt3Df& p : samples.Points()) {
        const int e = ValueAt(p) - mean;
        if (e > 650)
            ++above;
        largest = std::max(largest, e);
    }
    // The tests build on each other, so their order matters. Three samples above 650 with a
    // largest rise of 900 fail this one and get 4 from the next; seven with a largest of 1200 get
    // 3.
    if (above < 2 && largest < 300)
        return 5;
    if (above < 5 || largest < 650)
        return 4;
    if (above < 10 || largest < 1000)
        return 3;
    // At least ten samples lie above 650 here and the largest rise is at least 1000: twelve
    // samples with a largest of 1200 give 2, with 1600 they give 1.
    if (largest < 1500)
        return 2;
    if (above < 20 || largest > 1500)
        return 1;
    return 0;
}
