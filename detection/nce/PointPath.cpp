/*
 * Stores an ordered path of float points and turns a traced, jagged path into a smooth, sparse one
 * that can then be resampled as a curve. Smoothing runs first, because thinning would otherwise
 * keep the jitter it is meant to drop. Each of these steps builds its result in a local vector and
 * swaps it in at the end, so smoothing or thinning that fails leaves the old points in place. The
 * stored count is kept equal to the list's size, and the cursor starts over whenever the list is
 * replaced.
 */
#include "detection/nce/PointPath.h"

#include "platform/imaging/Fir.h"

#include <algorithm>
#include <cmath>
#include <new>

int CPointPath::Add(const LibImage::CPt3Df& point)
{
    try {
        m_list.push_back(point);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Reached only after the append succeeded, so a failed one leaves count, list and cursor as
    // they were.
    m_nCount = static_cast<int>(m_list.size());
    return 1;
}

bool CPointPath::GetFirst(LibImage::CPt3Df& point)
{
    if (m_list.empty())
        return false;
    m_nCursor = 0;
    point = m_list.front();
    return true;
}

bool CPointPath::GetNext(LibImage::CPt3Df& point)
{
    // A cursor of -1 means GetFirst has not run since the list was replaced or cleared. At the end
    // the cursor stays on the last point, so a point added later can still be reached.
    if (m_nCursor < 0 || m_nCursor + 1 >= m_nCount)
        return false;
    point = m_list[static_cast<std::size_t>(++m_nCursor)];
    return true;
}

bool CPointPath::SetAt(int index, const LibImage::CPt3Df& point)
{
    if (index < 0 || index >= m_nCount)
        return false;
    m_list[static_cast<std::size_t>(index)] = point;
    return true;
}

void CPointPath::RemoveAll()
{
    m_list.clear();
    m_nCount = 0;
    m_nCursor = -1;
}

void CPointPath::Assign(std::vector<LibImage::CPt3Df> points)
{
    // The old points leave with the by-value parameter; the swap itself allocates nothing.
    m_list.swap(points);
    m_nCount = static_cast<int>(m_list.size());
    m_nCursor = -1;
}

int CPointPath::SmoothAndSimplify(float voxelSize)
{
    if (m_nCount < 20)
        return 1;
    return SmoothFIR() && Simplify(voxelSize) ? 1 : 0;
}

int CPointPath::SmoothFIR()
{
    constexpr int kTaps = 20;
    const int n = m_nCount;
    if (n < kTaps) // the end extension reads s[11] and s[n - 10]
        return 1;
    try {
        double taps[kTaps];
        if (vx::imaging::FirLowpass(0.01, taps, kTaps, vx::imaging::FirWindow::OptimalBlackman, true) != vx::imaging::FirOk)
            return 0;
        vx::imaging::FirFilter filter;
        if (filter.Init(taps, kTaps) != vx::imaging::FirOk)
            return 0;
        std::vector<LibImage::CPt3Df> smoothed(m_list);
        // Layout: 11 lead-in samples, n path samples, 9 tail samples, n + 20 in total. It is
        // refilled for each axis because the filter writes its output over it.
        std::vector<double> s(static_cast<std::size_t>(n) + kTaps);
        for (int axis = 0; axis < 3; ++axis) {
            auto coord = [axis](const LibImage::CPt3Df& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
            double* padded = s.data();
            const double first = coord(m_list[0]);
            const double last = coord(m_list[static_cast<std::size_t>(n - 1)]);
            const double s11 = coord(m_list[11]);
            const double back = coord(m_list[static_cast<std::size_t>(n - 10)]);
            // 11 samples before: the line through s[11] and s[0] continued beyond s[0].
            for (int k = 0; k <= 10; ++k)
                padded[k] = first + (first - s11) * (1.0 - k / 11.0);
            for (int j = 0; j < n; ++j)
                padded[11 + j] = coord(m_list[static_cast<std::size_t>(j)]);
            // 9 samples after: a ramp from s[n - 1] back toward s[n - 10].
            for (int k = 0; k <= 8; ++k)
                padded[11 + n + k] = last + k * (back - last) / 9.0;
            if (filter.Filter(padded, padded, n + kTaps) != vx::imaging::FirOk)
                return 0;
            for (int j = 0; j < n; ++j) {
                LibImage::CPt3Df& p = smoothed[static_cast<std::size_t>(j)];
                // Index 19 is the first output whose 20 taps all fall on filled samples; the
                // highest index read, n + 18, stays inside the buffer.
                const float v = static_cast<float>(padded[19 + j]);
                (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
            }
        }
        Assign(std::move(smoothed));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

float PointLineDistance(const LibImage::CPt3Df& p, const LibImage::CPt3Df& a, const LibImage::CPt3Df& b)
{
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double w[3] = {double(p.x) - a.x, double(p.y) - a.y, double(p.z) - a.z};
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    if (uu <= 0.0)
        return -1.0f;
    // The cross product's length over the length of u is the distance to the infinite line, not to
    // the segment. For a = (0,0,0), b = (4,0,0), p = (1,3,0): sqrt(144 / 16) = 3.
    const double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return static_cast<float>(std::sqrt((c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / uu));
}

int CPointPath::Simplify(float voxelSize)
{
    const int n = m_nCount;
    if (n < 2)
        return 1;
    try {
        // 1 mm in voxels: a voxel size of 0.25 gives 4.
        const float tolerance = 1.0f / voxelSize;
        const std::vector<LibImage::CPt3Df> r(m_list);
        std::vector<LibImage::CPt3Df> result{r[0]};
        int a = 0;
        int f = 1;
        while (a + f < n) {
            int farthest = -1;
            float distance = -1.0f;
            for (int i = a; i < a + f; ++i) {
                // A chord whose ends coincide yields -1 for every point, so farthest stays -1 and
                // the chord is just extended.
                const float e = PointLineDistance(r[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(a)],
                                                  r[static_cast<std::size_t>(a + f)]);
                if (e > distance) {
                    distance = e;
                    farthest = i;
                }
            }
            // The anchor always moves forward: a farthest point at the anchor itself lies on the chord.
            if (farthest > a && distance >= tolerance) {
                result.push_back(r[static_cast<std::size_t>(farthest)]);
                // The chord restarts at the kept point with length 1, so the points after it are
                // measured again from the new anchor.
                a = farthest;
                f = 1;
            } else {
                ++f;
            }
        }
        // The anchor never reaches n - 1, so the last point is not stored twice.
        result.push_back(r[static_cast<std::size_t>(n - 1)]);
        Assign(std::move(result));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

LibImage::CPt3Df CatmullRomPoint(const LibImage::CPt3Df& p0, const LibImage::CPt3Df& p1, const LibImage::CPt3Df& p2,
                                 const LibImage::CPt3Df& p3, float t)
{
    // The weights are twice the usual ones and add up to 2, hence the 0.5 below. At t = 0 only p1
    // counts, at t = 1 only p2; at t = 0.5 the halved weights are -0.0625, 0.5625, 0.5625,
    // -0.0625.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float w1 = 2.0f - 5.0f * t2 + 3.0f * t3;
    const float w0 = -t * (1.0f - t) * (1.0f - t);
    const float w2 = t * (1.0f + 4.0f * t - 3.0f * t2);
    const float w3 = -(1.0f - t) * t2;
    return {0.5f * (w1 * p1.x + w0 * p0.x + w2 * p2.x + w3 * p3.x),
            0.5f * (w1 * p1.y + w0 * p0.y + w2 * p2.y + w3 * p3.y),
            0.5f * (w1 * p1.z + w0 * p0.z + w2 * p2.z + w3 * p3.z)};
}

int CPointPath::ResampleCatmullRom(const CPointPath& source, float step)
{
    // Must come before RemoveAll, which would erase the source.
    if (&source == this) {
        return 0;
    }
    RemoveAll();
    const int n = source.m_nCount;
    // The negated comparison also refuses a NaN step.
    if (n < 2 || !(step > 0.0f))
        return 0;
    try {
        const std::vector<LibImage::CPt3Df>& q = source.m_list;
        std::vector<LibImage::CPt3Df> out;
        bool first = true;
        for (int k = 0; k + 1 < n; ++k) {
            const LibImage::CPt3Df& p1 = q[static_cast<std::size_t>(k)];
            const LibImage::CPt3Df& p2 = q[static_cast<std::size_t>(k + 1)];
            const float dx = p2.x - p1.x, dy = p2.y - p1.y, dz = p2.z - p1.z;
            // Rounded to the nearest count: length 5 at step 2 gives 3 pieces. A segment shorter
            // than half a step gives 0 and adds no points, so a source made only of such segments
            // leaves an empty path with result 1.
            const int segments = static_cast<int>(std::sqrt(dx * dx + dy * dy + dz * dz) / step + 0.5f);
            if (segments == 0)
                continue;
            int i0 = k > 0 ? k - 1 : 0;
            // A neighbour on the same spot (where two traced segments meet) gives no tangent: take an earlier one.
            while (i0 > 0 && q[static_cast<std::size_t>(i0)] == p1)
                --i0;
            const LibImage::CPt3Df& p0 = q[static_cast<std::size_t>(i0)];
            // At either end of the path the missing neighbour is replaced by the segment's own end
            // point.
            const LibImage::CPt3Df& p3 = q[static_cast<std::size_t>(std::min(k + 2, n - 1))];
            // Later segments start at j = 1, since their start was already written as the end of
            // the one before.
            for (int j = first ? 0 : 1; j <= segments; ++j)
                out.push_back(CatmullRomPoint(p0, p1, p2, p3, static_cast<float>(j) / segments));
            first = false;
        }
        Assign(std::move(out));
    } catch (const std::bad_alloc&) {
        RemoveAll();
        return 0;
    }
    return 1;
}
