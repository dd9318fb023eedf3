// Arch fitting: the reference level's centre line becomes the arch curve, and every arch normal is followed through
// the other levels' centre lines.
#include "core/KORLog.h"
#include "detection/ArchPlausibility.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "platform/UiService.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kOutOfMemoryOnTemporaryBoundaryArray = 5787;
constexpr int kEndWindow = 180;        // rays averaged for an end's direction
constexpr int kSmoothHalfWindow = 100; // rays each side in the centre line's smoothing
constexpr int kNormalSpan = 35;        // arch points each side in a normal's difference of means
// Fewer points leave no normal of their own (every normal needs 35 points on each side): no arch.
constexpr int kMinArchPoints = 2 * kNormalSpan + 1;
// The ends of a centre line. An end whose outline is cut by the field's edge within kCutReachMm of it loses the
// cut part and kCutMarginRays more (the outline's smoothing along the rays reaches that far); it is then extended
// only as far as the field goes. Any other end is where the outline closes round the region's end (the last tooth
// when nothing joins it behind): there the rays cross the outline's cap rather than the jaw, their centre points
// bend off the line's course, and the end's direction taken from them steps the extension off the arch. The end
// loses its last kEndCapMm.
constexpr double kCutReachMm = 20.0;
constexpr int kCutMarginRays = 15;
constexpr double kEndCapMm = 3.0;
// Levels whose centre line cannot be extended are bridged from the levels around them over at most this height (mm).
constexpr double kBridgeMm = 2.0;
// A level's centre line lies in the slice's bone when this share of its points has bone within a pixel; an alternate
// reference level lies this far into the bone beyond the first such level, where the bone goes on.
constexpr double kCentreLineInBone = 0.9;
constexpr int kBoneValue = 300;
constexpr double kAlternateDepthMm = 3.0;
// The field's fill met within this reach outward of a level's centre line, over kFillRun samples in a row, cuts it.
constexpr double kFrontCutReachMm = 4.0;
constexpr int kFillRun = 3;

std::atomic<bool> g_failTemporaryRecords{false};
std::atomic<long long> g_normalSteps{0};


// Parameter s at which the line through `o` along `dir` crosses the line a + s (b - a); false when they are
// parallel or the numbers are not finite.
bool CrossingParameter(const double a[2], const double b[2], const double o[2], const double dir[2], double& s)
{
    const double ex = b[0] - a[0];
    const double ey = b[1] - a[1];
    const double denominator = ex * dir[1] - ey * dir[0];
    if (denominator == 0.0)
        return false;
    s = ((o[0] - a[0]) * dir[1] - (o[1] - a[1]) * dir[0]) / denominator;
    return std::isfinite(s);
}

// The first ray from 1 whose C is set (rays + 1 when none) and the last one from `rays` down to `lowest` (lowest - 1
// when none).
int FirstRayWithC(const ZCFRayRecord* c, int rays)
{
    int r = 1;
    while (r <= rays && !c[r].HasC())
        ++r;
    return r;
}

int LastRayWithC(const ZCFRayRecord* c, int rays, int lowest)
{
    int r = rays;
    while (r >= lowest && !c[r].HasC())
        --r;
    return r;
}

// The rays with a set C from `end` inward (step +1 from the left end, -1 from the right end), up to `reachPx` of arc
// length along them.
void EndPoints(const ZCFRayRecord* c, int rays, int end, int step, double reachPx, std::vector<int>& index)
{
    index.clear();
    double s = 0.0;
    for (int r = end; r >= 1 && r <= rays; r += step) {
        if (!c[r].HasC())
            continue;
        if (!index.empty())
            s += std::hypot(c[r].cx - c[index.back()].cx, c[r].cy - c[index.back()].cy);
        if (s > reachPx)
            break;
        index.push_back(r);
    }
}

// Unsets C on the rays from `end` through `through` (in the direction `step`) and moves `end` to the next ray with a
// set C beyond them.
void TrimEnd(ZCFRayRecord* c, int rays, int& end, int through, int step)
{
    for (int r = end; r != through + step; r += step)
        c[r].cz = -1.0f;
    end = through + step;
    while (end >= 1 && end <= rays && !c[end].HasC())
        end += step;
}

} // namespace

void SetZCFArchAllocationFailureForTest(bool fail) { g_failTemporaryRecords = fail; }

bool CZCFCurveFinder::AtFieldEdge(double x, double y) const
{
    const double voxel = m_pJob->m_dVoxelSizeX;
    constexpr double kMarginPx = 1.5;
    // The region grows only between these columns and rows (GrowJawRegion), and inside the circle that the
    // blanking keeps (BlankOutsideFieldOfView).
    const double firstColumn = std::max(Dx(5) + 1, 2);
    const double lastColumn = std::min(m_nColumns - Dx(5) - 1, m_nColumns - 3);
    if (x <= firstColumn + kMarginPx || x >= lastColumn - kMarginPx || y <= 2 + kMarginPx
        || y >= m_nRows - 3 - kMarginPx)
        return true;
    const double radiusPx = (m_nColumns * voxel * 0.5 - 3.0) / voxel;
    return std::hypot(x - m_nColumns * 0.5, y - m_nRows * 0.5) >= radiusPx - kMarginPx;
}

bool CZCFCurveFinder::TrimCutEnd(ZCFRayRecord* c, int& end, int step) const
{
    const int rays = m_pJob->m_nRayCount;
    std::vector<int> index;
    EndPoints(c, rays, end, step, kCutReachMm / m_pJob->m_dVoxelSizeX, index);
    int deepest = -1;
    for (std::size_t i = 0; i < index.size(); ++i) {
        const ZCFRayRecord& r = c[index[i]];
        if ((r.HasA() && AtFieldEdge(r.ax, r.ay)) || (r.HasB() && AtFieldEdge(r.bx, r.by)))
            deepest = static_cast<int>(i);
    }
    if (deepest < 0)
        return false;
    const int through = std::clamp(index[static_cast<std::size_t>(deepest)] + step * kCutMarginRays, 1, rays);
    TrimEnd(c, rays, end, through, step);
    return true;
}

void CZCFCurveFinder::TrimEndCap(ZCFRayRecord* c, int& end, int step) const
{
    const int rays = m_pJob->m_nRayCount;
    std::vector<int> index;
    EndPoints(c, rays, end, step, kEndCapMm / m_pJob->m_dVoxelSizeX, index);
    if (!index.empty())
        TrimEnd(c, rays, end, index.back(), step);
}

BOOL CZCFCurveFinder::ExtendCentreLine(int z, std::string* cause)
{
    ZCFRayRecord* c = m_pJob->m_ppRayRecords[z];
    const int rays = m_pJob->m_nRayCount;
    const double voxel = m_pJob->m_dVoxelSizeX;
    auto fail = [cause](std::string why) {
        if (cause)
            *cause = std::move(why);
        return FALSE;
    };

    int first = FirstRayWithC(c, rays);
    if (first > rays)
        return fail("no centre line");
    int last = LastRayWithC(c, rays, 2);
    if (first + kEndWindow > last)
        return fail("its centre line spans " + std::to_string(std::max(0, last - first + 1)) + " rays (" +
                    std::to_string(first) + " to " + std::to_string(last) + "), fewer than " +
                    std::to_string(kEndWindow + 1));

    auto storeOrBlend = [&](double d[2], double ref[2], double bottom[2]) {
        if (z == m_sReferenceLevel) {
            ref[0] = d[0];
            ref[1] = d[1];
        } else if (z == m_sJawBottom) {
            bottom[0] = d[0];
            bottom[1] = d[1];
        } else {
            const int span = m_sReferenceLevel - m_sJawBottom;
            const double t = span != 0 ? static_cast<double>(z - m_sJawBottom) / span : 1.0;
            d[0] = t * ref[0] + (1 - t) * bottom[0];
            d[1] = t * ref[1] + (1 - t) * bottom[1];
        }
    };
    auto normalise = [](double d[2], double fallbackX) {
        double len = std::hypot(d[0], d[1]);
        if (len == 0.0 || !std::isfinite(len)) {
            d[0] = fallbackX;
            d[1] = 1.0;
            len = std::hypot(d[0], d[1]);
        }
        d[0] /= len;
        d[1] /= len;
    };
    auto extensionLength = [&](bool beforeSide) {
        if (z > m_sReferenceLevel)
            return 2;
        if (z == m_sReferenceLevel)
            return static_cast<int>(std::trunc((beforeSide ? 60.0 : 40.0) / voxel));
        return static_cast<int>(std::trunc((beforeSide ? 96.0 : 48.0) / voxel));
    };
    auto extend = [&](int from, const double d[2], int n, bool withinField) {
        const double x0 = c[from].cx;
        const double y0 = c[from].cy;
        for (int s = 0; s < 30 * n; ++s) {
            const double qx = x0 + d[0] * s / 30.0;
            const double qy = y0 + d[1] * s / 30.0;
            if (!std::isfinite(qx) || !std::isfinite(qy) || qx <= 0.0 || qy >= m_nRows)
                break;
            if (withinField && AtFieldEdge(qx, qy))
                break;
            const int r = RayIndex(qx, qy);
            if (r < 1 || r >= rays)
                break;
            c[r].cx = static_cast<float>(qx);
            c[r].cy = static_cast<float>(qy);
            c[r].cz = static_cast<float>(z);
        }
    };

    // Ends cut by the field's edge, and the caps where the outline closes round the region's ends.
    const bool leftCut = TrimCutEnd(c, first, 1);
    const bool rightCut = TrimCutEnd(c, last, -1);
    if (first + kEndWindow > last)
        return fail("its centre line spans " + std::to_string(std::max(0, last - first + 1)) + " rays (" +
                    std::to_string(first) + " to " + std::to_string(last) + ") inside the field, fewer than " +
                    std::to_string(kEndWindow + 1));
    if (!leftCut)
        TrimEndCap(c, first, 1);
    if (!rightCut)
        TrimEndCap(c, last, -1);

    // Left end: trim points that turn back toward the front, then extend along the end's direction.
    const char* const leftTurnsBack = "its left end turns back toward the front until too few rays are left";
    const char* const rightTurnsBack = "its right end turns back toward the front until too few rays are left";
    if (first + kEndWindow - 1 > rays)
        return fail(leftTurnsBack);
    double mx = 0, my = 0;
    for (int r = first; r < first + kEndWindow; ++r) {
        mx += c[r].cx;
        my += c[r].cy;
    }
    double d[2] = {c[first].cx - mx / kEndWindow, c[first].cy - my / kEndWindow};
    while (d[0] > 0) {
        c[first].cz = -1.0f;
        mx -= c[first].cx;
        my -= c[first].cy;
        ++first;
        if (first + kEndWindow - 1 > rays)
            return fail(leftTurnsBack);
        mx += c[first + kEndWindow - 1].cx;
        my += c[first + kEndWindow - 1].cy;
        d[0] = c[first].cx - mx / kEndWindow;
        d[1] = c[first].cy - my / kEndWindow;
    }
    if (0.35 * d[1] < -d[0]) {
        d[0] = -0.35;
        d[1] = 1.0;
    }
    normalise(d, -0.35);
    storeOrBlend(d, m_adLeftEndDirRef, m_adLeftEndDirBottom);
    extend(first, d, extensionLength(first > m_nLeftRay), leftCut);

    // Right end, mirrored.
    if (last - kEndWindow + 1 < 0)
        return fail(rightTurnsBack);
    mx = my = 0;
    for (int r = last - kEndWindow + 1; r <= last; ++r) {
        mx += c[r].cx;
        my += c[r].cy;
    }
    d[0] = c[last].cx - mx / kEndWindow;
    d[1] = c[last].cy - my / kEndWindow;
    while (d[0] < 0) {
        c[last].cz = -1.0f;
        mx -= c[last].cx;
        my -= c[last].cy;
        --last;
        if (last - kEndWindow + 1 < 0)
            return fail(rightTurnsBack);
        mx += c[last - kEndWindow + 1].cx;
        my += c[last - kEndWindow + 1].cy;
        d[0] = c[last].cx - mx / kEndWindow;
        d[1] = c[last].cy - my / kEndWindow;
    }
    if (0.35 * d[1] < d[0]) {
        d[0] = 0.35;
        d[1] = 1.0;
    }
    normalise(d, 0.35);
    storeOrBlend(d, m_adRightEndDirRef, m_adRightEndDirBottom);
    extend(last, d, extensionLength(last < m_nRightRay), rightCut);

    // Smoothing over 100 rays each side; near the ends the window shrinks to the distance from the end.
    first = FirstRayWithC(c, rays);
    last = LastRayWithC(c, rays, 1);
    if (last - first >= 2 * kSmoothHalfWindow + 1) {
        const int n = last - first + 1;
        std::vector<double> sx(n + 1, 0.0), sy(n + 1, 0.0);
        std::vector<int> count(n + 1, 0);
        for (int i = 0; i < n; ++i) {
            const ZCFRayRecord& r = c[first + i];
            const bool set = r.HasC();
            sx[i + 1] = sx[i] + (set ? r.cx : 0.0);
            sy[i + 1] = sy[i] + (set ? r.cy : 0.0);
            count[i + 1] = count[i] + (set ? 1 : 0);
        }
        for (int r = first; r <= last; ++r) {
            const int half = std::min({kSmoothHalfWindow, r - first, last - r});
            const int a = r - half - first;
            const int b = r + half - first + 1;
            const int k = count[b] - count[a];
            if (k == 0)
                continue;
            c[r].cx = static_cast<float>((sx[b] - sx[a]) / k);
            c[r].cy = static_cast<float>((sy[b] - sy[a]) / k);
            c[r].cz = static_cast<float>(z);
        }
    }
    return TRUE;
}

void CZCFCurveFinder::SetCrossLines(ZCFArchRecord* records, double length) const
{
    const int m = static_cast<int>(records[0].d[0]);
    const double half = length / 2.0;
    for (int j = 1; j <= m; ++j) {
        double* r = records[j].d;
        r[0] = r[4] + half * r[6];
        r[1] = r[5] + half * r[7];
        r[2] = r[4] - half * r[6];
        r[3] = r[5] - half * r[7];
    }
}

BOOL CZCFCurveFinder::BuildArchCurve(int z, std::string* cause)
{
    const ZCFRayRecord* c = m_pJob->m_ppRayRecords[z];
    const int rays = m_pJob->m_nRayCount;
    const int capacity = 2 * m_nRows + m_nColumns;
    m_sArchCapacity = static_cast<std::int16_t>(std::min(capacity, 32767));
    auto fail = [cause](std::string why) {
        if (cause)
            *cause = std::move(why);
        return FALSE;
    };
    const std::string tooLong = "its arch is longer than " + std::to_string(capacity - 1) + " points";

    const int first = FirstRayWithC(c, rays);
    if (first > rays)
        return fail("no centre line");
    const int last = LastRayWithC(c, rays, 1);

    std::vector<ZCFArchRecord> buffer(static_cast<std::size_t>(capacity) + 1);
    int m = 1;
    buffer[1].d[4] = c[first].cx;
    buffer[1].d[5] = c[first].cy;
    float px = c[first].cx, py = c[first].cy, pz = c[first].cz;
    float carried = 0.0f;
    for (int r = first + 1; r <= last; ++r) {
        if (!c[r].HasC())
            continue;
        const float dx = c[r].cx - px, dy = c[r].cy - py, dz = c[r].cz - pz;
        const float s = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (s + carried >= 1.0f) {
            carried = s + carried - 1.0f;
            // The walk stops at the capacity: a longer arch does not fit the buffer (and is no arch).
            if (m + 1 >= capacity)
                return fail(tooLong);
            ++m;
            buffer[m].d[4] = c[r].cx - (carried / s) * dx;
            buffer[m].d[5] = c[r].cy - (carried / s) * dy;
        } else {
            carried = s + carried;
        }
        px = c[r].cx;
        py = c[r].cy;
        pz = c[r].cz;
    }
    // The arch records index the rays of every level afterwards: more points than rays do not fit them.
    if (m < kMinArchPoints)
        return fail("its arch has " + std::to_string(m) + " points, fewer than " + std::to_string(kMinArchPoints));
    if (m >= capacity || m - 1 > rays)
        return fail(tooLong);

    buffer[0] = ZCFArchRecord();
    buffer[0].d[0] = m;
    for (int t = kNormalSpan + 1; t <= m - kNormalSpan; ++t) {
        double ax = 0, ay = 0, bx = 0, by = 0;
        for (int q = 1; q <= kNormalSpan; ++q) {
            ax += buffer[t + q].d[4];
            ay += buffer[t + q].d[5];
            bx += buffer[t - q].d[4];
            by += buffer[t - q].d[5];
        }
        const double dx = (ax - bx) / kNormalSpan;
        const double dy = (ay - by) / kNormalSpan;
        const double len = std::hypot(dx, dy);
        if (len > 0.0 && std::isfinite(len)) {
            buffer[t].d[6] = dy / len;
            buffer[t].d[7] = -dx / len;
        }
    }
    for (int t = 1; t <= kNormalSpan; ++t) {
        buffer[t].d[6] = buffer[kNormalSpan + 1].d[6];
        buffer[t].d[7] = buffer[kNormalSpan + 1].d[7];
    }
    for (int t = m - kNormalSpan + 1; t <= m; ++t) {
        buffer[t].d[6] = buffer[m - kNormalSpan].d[6];
        buffer[t].d[7] = buffer[m - kNormalSpan].d[7];
    }
    SetCrossLines(buffer.data(), 200.0);

    auto* records = new (std::nothrow) ZCFArchRecord[m + 10];
    if (!records)
        return fail("out of memory");
    std::copy(buffer.begin(), buffer.begin() + m + 1, records);
    delete[] m_pJob->m_pArchRecords;
    m_pJob->m_pArchRecords = records;
    return TRUE;
}

long long ZCFNormalStepsTaken() { return g_normalSteps.load(); }

void ResetZCFNormalSteps() { g_normalSteps = 0; }

int CZCFCurveFinder::IntersectNormal(ZCFRayRecord* s, const double p[2], const double n[2], double length, double step)
{
    return CrossNormal(s, p, n, length, step, m_bCrossingFound);
}

int CZCFCurveFinder::CrossNormal(ZCFRayRecord* s, const double p[2], const double n[2], double length, double step,
                                 BYTE& crossingFound) const
{
    const int rays = m_pJob->m_nRayCount;
    const int w = static_cast<int>(std::trunc(0.5 / m_pJob->m_dAngularRange * rays));
    const double centre[2] = {static_cast<double>(m_pJob->m_nCenterX), static_cast<double>(m_pJob->m_nCenterY)};
    double best = 99999.0;
    int index = -1;
    float candidate[3] = {0, 0, 0};
    float qx = static_cast<float>(p[0] - n[0] * length / 2.0);
    float qy = static_cast<float>(p[1] - n[1] * length / 2.0);

    auto write = [&]() {
        if (index > 0 && index < rays && !s[index].HasC()) {
            s[index].cx = candidate[0];
            s[index].cy = candidate[1];
            s[index].cz = candidate[2];
        }
    };

    long long steps = 0;
    for (double t = 0.0; t < length; t += step) {
        ++steps;
        const int r = RayIndex(qx, qy);
        int next = -1, prev = -1;
        for (int q = 1; q < w && next < 0; ++q)
            if (r + q >= 0 && r + q < rays && s[r + q].HasC())
                next = r + q;
        for (int q = 1; q < w && prev < 0; ++q)
            if (r - q > 0 && r - q <= rays && s[r - q].HasC())
                prev = r - q;
        if (next >= 0 && prev >= 0) {
            const double a[2] = {s[prev].cx, s[prev].cy};
            const double b[2] = {s[next].cx, s[next].cy};
            const double q[2] = {qx, qy};
            const double ray[2] = {qx - centre[0], qy - centre[1]};
            double s1 = 0.0;
            if (CrossingParameter(a, b, centre, ray, s1)) {
                const double i1[2] = {(1 - s1) * a[0] + s1 * b[0], (1 - s1) * a[1] + s1 * b[1]};
                const double d1 = std::hypot(i1[0] - q[0], i1[1] - q[1]);
                if (d1 < best) {
                    best = d1;
                    double s2 = 0.0;
                    bool useNormal = CrossingParameter(a, b, q, n, s2);
                    double i2[2] = {0, 0};
                    if (useNormal) {
                        i2[0] = (1 - s2) * a[0] + s2 * b[0];
                        i2[1] = (1 - s2) * a[1] + s2 * b[1];
                        useNormal = std::hypot(i2[0] - q[0], i2[1] - q[1]) <= d1;
                    }
                    const double sUsed = useNormal ? s2 : s1;
                    const double* point = useNormal ? i2 : i1;
                    const double raw = prev * (1 - sUsed) + next * sUsed;
                    index = std::isfinite(raw) && std::fabs(raw) < 1e9 ? static_cast<int>(std::trunc(raw)) : -1;
                    candidate[0] = static_cast<float>(point[0]);
                    candidate[1] = static_cast<float>(point[1]);
                    candidate[2] = s[next].cz;
                }
            }
        }
        if (best <= 0.5) {
            crossingFound = 1;
            write();
            break;
        }
        qx += static_cast<float>(n[0] * step);
        qy += static_cast<float>(n[1] * step);
    }
    g_normalSteps.fetch_add(steps, std::memory_order_relaxed);

    double tolerance = 4.0;
    if (crossingFound)
        tolerance = std::fabs(candidate[2] - m_sJawTop) <= std::trunc(8.0 / m_pJob->m_dSliceThickness) ? 1.0 : 40.0;
    if (best <= tolerance && index > 0 && index < rays) {
        write();
        return index;
    }
    return -1;
}

bool CZCFCurveFinder::FitLevel(int w, int topLimit, ZCFRayRecord* temp, std::string* cause)
{
    if (w != m_sReferenceLevel && w < topLimit && !ExtendCentreLine(w, cause))
        return false;
    const ZCFArchRecord* arch = m_pJob->m_pArchRecords;
    const int m = static_cast<int>(arch[0].d[0]);
    const int rays = m_pJob->m_nRayCount;
    const double voxel = m_pJob->m_dVoxelSizeX;
    // Every level starts from cleared records: an unset point carries no coordinates of an earlier level.
    for (int j = 0; j <= m; ++j) {
        temp[j] = ZCFRayRecord();
        temp[j].az = temp[j].bz = temp[j].cz = -1.0f;
    }

    ZCFRayRecord* records = m_pJob->m_ppRayRecords[w];
    BYTE crossingFound = 0;   // lives for one half of the level
    auto follow = [&](int j, double lengthMm) {
        double normal[2] = {arch[j].d[6], arch[j].d[7]};
        const double len = std::hypot(normal[0], normal[1]);
        if (len == 0.0 || !std::isfinite(len))
            return;
        normal[0] /= len;
        normal[1] /= len;
        const double point[2] = {arch[j].d[4], arch[j].d[5]};
        const int r = CrossNormal(records, point, normal, lengthMm / voxel, 0.5, crossingFound);
        if (r > 0 && r < rays) {
            temp[j].cx = records[r].cx;
            temp[j].cy = records[r].cy;
            temp[j].cz = records[r].cz;
        }
    };
    const bool belowReference = w < m_sReferenceLevel;
    for (int j = 1; j <= m / 2 - 1; ++j)
        follow(j, j < m / 5 && belowReference ? 80.0 : 45.0);
    crossingFound = 0;
    for (int j = m - 1; j >= m / 2; --j)
        follow(j, j > 4 * m / 5 && belowReference ? 80.0 : 45.0);

    for (int j = 1; j <= m - 1; ++j) {
        ZCFRayRecord& r = records[j];
        r.ax = temp[j].ax; r.ay = temp[j].ay; r.az = temp[j].az;
        r.bx = temp[j].bx; r.by = temp[j].by; r.bz = temp[j].bz;
        r.cx = temp[j].cx; r.cy = temp[j].cy; r.cz = temp[j].cz;
    }
    return true;
}

bool CZCFCurveFinder::BridgeLevels(const std::vector<std::pair<int, std::string>>& levels)
{
    // A run of neighbouring levels no taller than this is bridged (at least one level).
    const int longest = std::max(1, static_cast<int>(std::trunc(kBridgeMm / m_pJob->m_dSliceThickness)));
    const ZCFArchRecord* arch = m_pJob->m_pArchRecords;
    const int m = static_cast<int>(arch[0].d[0]);
    for (std::size_t i = 0; i < levels.size();) {
        // The run of failed levels from levels[i]: [low, high].
        std::size_t k = i;
        while (k + 1 < levels.size() && levels[k + 1].first == levels[k].first + 1)
            ++k;
        const int low = levels[i].first, high = levels[k].first;
        const int below = low - 1, above = high + 1;
        if (high - low + 1 > longest || below < m_sJawBottom || above > m_sJawTop) {
            // Too many levels in a row, or no fitted level on one side: nothing to bridge them from.
            LogFitFailure(low, levels[i].second);
            return false;
        }
        // Each arch normal's crossing on the run's levels lies on the straight line between its crossings on the
        // two fitted levels around the run; where either of them has none, the level has none either (the surface
        // then takes the arch point, as for any normal that meets no centre line).
        const ZCFRayRecord* lo = m_pJob->m_ppRayRecords[below];
        const ZCFRayRecord* hi = m_pJob->m_ppRayRecords[above];
        for (int w = low; w <= high; ++w) {
            LogInfo(u"CZCFCurveFinder::FitArch level %d (slice %d): %hs; bridged from levels %d and %d", w, w - 1,
                    levels[i + static_cast<std::size_t>(w - low)].second.c_str(), below, above);
            const float t = static_cast<float>(w - below) / static_cast<float>(above - below);
            ZCFRayRecord* records = m_pJob->m_ppRayRecords[w];
            for (int j = 1; j <= m - 1; ++j) {
                ZCFRayRecord& r = records[j];
                r.az = r.bz = r.cz = -1.0f;
                if (!lo[j].HasC() || !hi[j].HasC())
                    continue;
                r.cx = lo[j].cx + t * (hi[j].cx - lo[j].cx);
                r.cy = lo[j].cy + t * (hi[j].cy - lo[j].cy);
                r.cz = static_cast<float>(w);
            }
        }
        i = k + 1;
    }
    return true;
}

void CZCFCurveFinder::LogFitFailure(int level, const std::string& cause) const
{
    LogWarning(u"CZCFCurveFinder::FitArch level %d (slice %d%hs): %hs; the automatic arch curve fails", level,
               level - 1, level == m_sReferenceLevel ? ", the reference level" : "", cause.c_str());
}

bool CZCFCurveFinder::ArchPlausible(vx::detection::ArchFault* fault) const
{
    const ZCFArchRecord* arch = m_pJob->m_pArchRecords;
    const int m = static_cast<int>(arch[0].d[0]);
    std::vector<vx::detection::ArchCurvePoint> line;
    for (int j = 1; j <= m; ++j)
        line.push_back({arch[j].d[4], arch[j].d[5]});
    vx::detection::ArchPlausibilityInputs in;
    in.slice = m_ppSlices[m_sReferenceLevel - 1];
    in.columns = m_nColumns;
    in.rows = m_nRows;
    in.pixelMm = m_pJob->m_dVoxelSizeX;
    in.hasFillValue = true;
    in.fillValue = m_pJob->m_sFillValue;
    // The curve follows the teeth of both jaws: either may lie on its level.
    in.sliceAt = [this](int index) { return index >= 0 && index < m_nSlices ? m_ppSlices[index] : nullptr; };
    in.sliceIndex = m_sReferenceLevel - 1;
    in.sliceMm = m_pJob->m_dSliceThickness;
    const vx::detection::ArchPlausibility check = vx::detection::CheckArchPlausibility(line, in);
    if (!check.Plausible())
        LogInfo(u"Automatic arch curve on level %d rejected: %hs", int(m_sReferenceLevel), check.Reason());
    m_ArchesTried.push_back({m_sReferenceLevel - 1, line, check, check.Reason()});
    if (fault)
        *fault = check.fault;
    return check.Plausible();
}

std::vector<int> CZCFCurveFinder::AlternateReferenceLevels() const
{
    const int rays = m_pJob->m_nRayCount;
    const int low = m_sJawBottom + 1;
    const int high = std::min<int>(m_sJawTop, m_nSlices);
    const int reference = std::max<int>(m_sReferenceLevel, low);
    if (reference > high || !m_pJob->m_ppRayRecords)
        return {};
    const std::int16_t fill = m_pJob->m_sFillValue;
    // The field's fill: where it runs on without noise (air may be clipped to its value now and then), or past the
    // slice's edge.
    const int reach = std::max(2, Dx(kFrontCutReachMm));
    auto fillOutward = [&](int z, double x, double y) {
        const double dx = x - m_pJob->m_nCenterX, dy = y - m_pJob->m_nCenterY;
        const double len = std::hypot(dx, dy);
        if (!(len > 0.0))
            return false;
        int run = 0;
        for (int k = 1; k <= reach; ++k) {
            const long px = std::lround(x + k * dx / len), py = std::lround(y + k * dy / len);
            if (px < 0 || py < 0 || px >= m_nColumns || py >= m_nRows)
                return true;
            run = V(static_cast<int>(px), static_cast<int>(py), z) == fill ? run + 1 : 0;
            if (run >= kFillRun)
                return true;
        }
        return false;
    };
    const int front = (m_nLeftRay + m_nRightRay) / 2;
    const int sector = (m_nRightRay - m_nLeftRay) / 4;
    auto inBone = [&](int z) {
        const ZCFRayRecord* c = m_pJob->m_ppRayRecords[z];
        const int first = FirstRayWithC(c, rays);
        const int last = LastRayWithC(c, rays, 1);
        if (first + kEndWindow > last)
            return false;
        int points = 0, bone = 0;
        for (int r = first; r <= last; ++r) {
            if (!c[r].HasC())
                continue;
            // A front the field's edge cuts is no place for the arch: its course there is the edge's.
            if (std::abs(r - front) <= sector && fillOutward(z, c[r].cx, c[r].cy))
                return false;
            ++points;
            const long x = std::lround(c[r].cx), y = std::lround(c[r].cy);
            bool found = false;
            for (long dy = -1; dy <= 1 && !found; ++dy)
                for (long dx = -1; dx <= 1 && !found; ++dx) {
                    if (x + dx < 0 || y + dy < 0 || x + dx >= m_nColumns || y + dy >= m_nRows)
                        continue;
                    const std::int16_t v = V(static_cast<int>(x + dx), static_cast<int>(y + dy), z);
                    found = v >= kBoneValue && v != fill;
                }
            bone += found ? 1 : 0;
        }
        return points > 0 && bone >= kCentreLineInBone * points;
    };
    std::vector<int> levels;
    for (int step : {1, -1}) {
        int z = reference + step;
        while (z >= low && z <= high && !inBone(z))
            z += step;
        if (z < low || z > high)
            continue;
        int deeper = std::clamp(z + step * std::max(1, Dz(kAlternateDepthMm)), low, high);
        while (deeper != z && !inBone(deeper))
            deeper -= step;
        levels.push_back(deeper);
    }
    return levels;
}

BOOL CZCFCurveFinder::FitPlausibleArch()
{
    const std::vector<int> alternates = AlternateReferenceLevels();
    const int reference = std::max<int>(m_sReferenceLevel, m_sJawBottom + 1);
    if (FitArch() && ArchPlausible())
        return TRUE;
    const int depth = std::max(1, Dz(kAlternateDepthMm));
    for (int level : alternates) {
        // Away from the reference level: into the bone the alternate was chosen in.
        const int into = level > reference ? 1 : -1;
        // An arch found at the edge of its jaw's height there is looked for once more, kAlternateDepthMm further in
        // (thick slices blur a ridge's crest over their spacing); one whose jaw the field's edge cuts, once more
        // kAlternateDepthMm back toward the reference level, short of it (under a gantry tilt the field's end cuts
        // a lower jaw on the levels toward its lower border, and may hold it whole nearer its ridge).
        for (int again = 0; again < 2; ++again) {
            if (Interrupted() || !ReadBoundariesAgain())
                return FALSE;
            if (level <= m_sJawBottom || level > m_sJawTop)
                break;
            LogInfo(u"CZCFCurveFinder: the arch is looked for again on level %d (slice %d)", level, level - 1);
            m_sReferenceLevel = static_cast<std::int16_t>(level);
            vx::detection::ArchFault fault = vx::detection::ArchFault::None;
            if (FitArch() && ArchPlausible(&fault))
                return TRUE;
            if (fault == vx::detection::ArchFault::NotOnItsSlice)
                level += into * depth;
            else if (fault == vx::detection::ArchFault::CutByField && (level - into * depth - reference) * into > 0)
                level -= into * depth;
            else
                break;
        }
    }
    return FALSE;
}

BOOL CZCFCurveFinder::FitArch()
{
    m_sReferenceLevel = static_cast<std::int16_t>(std::max<int>(m_sReferenceLevel, m_sJawBottom + 1));
    if (m_sReferenceLevel > m_nSlices || m_sJawTop > m_nSlices || m_sJawBottom < 1)
        return FALSE;
    m_pJob->m_nReferenceSlice = m_sReferenceLevel;
    std::string cause;
    if (!ExtendCentreLine(m_sReferenceLevel, &cause) || !BuildArchCurve(m_sReferenceLevel, &cause)) {
        LogFitFailure(m_sReferenceLevel, cause);
        return FALSE;
    }

    const int m = static_cast<int>(m_pJob->m_pArchRecords[0].d[0]);
    const int topLimit = m_sJawTop - static_cast<int>(std::trunc(2.0 / m_pJob->m_dSliceThickness));
    int threads = m_nFitThreads > 0 ? m_nFitThreads
                                    : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    threads = std::clamp(threads, 1, 64);
    // Working records for each thread, zero-filled.
    std::vector<std::unique_ptr<ZCFRayRecord[]>> temp(threads);
    for (auto& t : temp) {
        if (!g_failTemporaryRecords)
            t.reset(new (std::nothrow) ZCFRayRecord[m + 1]());
        if (!t) {
            AfxMessageBox(vx::res::LoadString(kOutOfMemoryOnTemporaryBoundaryArray));
            return FALSE;
        }
    }

    // Levels depend on each other only through the end directions, stored at the reference level (above) and at the
    // jaw bottom, the loop's first level: after it the levels run in groups of `threads`, each level on its own
    // thread. Progress and the interrupt test stay on this thread, level by level in order.
    const int height = m_sJawTop - m_sJawBottom;
    bool interrupted = false;
    std::vector<std::pair<int, std::string>> unextended;   // levels whose centre line could not be extended, in order
    for (int w = m_sJawBottom; w <= m_sJawTop && !interrupted;) {
        const int groupSize = w == m_sJawBottom ? 1 : threads;
        std::vector<int> group;
        while (static_cast<int>(group.size()) < groupSize && w <= m_sJawTop) {
            PostProgress(53 + (height > 0 ? static_cast<int>(42LL * (w - m_sJawBottom) / height) : 0));
            if (Interrupted()) {
                interrupted = true;
                break;
            }
            group.push_back(w++);
        }
        std::vector<char> ok(group.size(), 1);
        std::vector<std::string> causes(group.size());
        // Out of memory while extending a centre line fails the level; no exception leaves a thread.
        auto fit = [&](std::size_t i) {
            try {
                ok[i] = FitLevel(group[i], topLimit, temp[i].get(), &causes[i]);
            } catch (const std::bad_alloc&) {
                ok[i] = 0;
                causes[i] = "out of memory";
            }
        };
        std::vector<std::thread> workers;
        for (std::size_t i = 1; i < group.size(); ++i) {
            try {
                workers.emplace_back(fit, i);
            } catch (const std::system_error&) {
                fit(i);   // no thread to be had: this one does the level
            }
        }
        if (!group.empty())
            fit(0);
        for (auto& worker : workers)
            worker.join();
        // A centre line that cannot be extended at the jaw bottom (whose end directions the levels above it take)
        // fails the whole run; other levels are bridged from their neighbours once every level is fitted.
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (ok[i])
                continue;
            if (group[i] == m_sJawBottom) {
                LogFitFailure(group[i], causes[i]);
                return FALSE;
            }
            unextended.push_back({group[i], causes[i]});
        }
    }
    // Interrupted: the step fails at once (the remaining levels are not fitted).
    if (interrupted)
        return FALSE;
    if (!BridgeLevels(unextended))
        return FALSE;

    m_pJob->m_sFirstLevel = m_sFirstLevel;
    m_pJob->m_sJawBottom = m_sJawBottom;
    m_pJob->m_sJawTop = m_sJawTop;
    return TRUE;
}
