// Boundary extraction: the outline of the marked jaw region, level by level, filed into the ray records.
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float kUnset = -1.0f;
constexpr int kOuterPerPixel = 2;   // the outer trace samples every half pixel
constexpr int kInnerPerPixel = 3;   // the inner trace every third of a pixel
constexpr int kLongVerticalStep = 19;


} // namespace

// Samples follow the longer axis. From (10, 5) to (13, 6) with perPixel 2 the extent is 3 and n is
// 6: x advances by 0.5, y by 1/6, and the sixth sample is the end itself. Coinciding ends give n =
// 0 and file nothing, so a caller that needs the start point files it itself.
void CZCFCurveFinder::FileSegment(ZCFRayRecord* records, double x0, double y0, double x1, double y1, int perPixel,
                                  float level, bool outer) const
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double extent = std::max(std::fabs(dx), std::fabs(dy));
    const int n = static_cast<int>(std::lround(extent * perPixel));
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        FileRayPoint(records, static_cast<float>(x0 + dx * t), static_cast<float>(y0 + dy * t), level, outer);
    }
}

bool CZCFCurveFinder::TraceLevel(int z, std::vector<int>& left, std::vector<int>& right)
{
    const CBitVolume& mask = *m_pJob->m_pBitVolume;
    ZCFRayRecord* records = m_pJob->m_ppRayRecords[z];
    const int plane = z - 1;
    const float level = static_cast<float>(z);
    const double voxel = m_pJob->m_dVoxelSizeX;

    // Row scan: the mask's extent in every row.
    int firstRow = -1;
    // An empty row keeps left at the last column and right at 0. These values fail both side tests
    // of the outer trace and, as a neighbour, never stop a row from counting as a local extreme.
    for (int y = 0; y < m_nRows; ++y) {
        left[y] = m_nColumns - 1;
        right[y] = 0;
        int x = 0;
        while (x < m_nColumns && !mask.GetBit(x, y, plane))
            ++x;
        if (x == m_nColumns)
            continue;
        left[y] = x;
        x = m_nColumns - 1;
        while (!mask.GetBit(x, y, plane))
            --x;
        right[y] = x;
        if (firstRow < 0)
            firstRow = y;
    }
    if (firstRow < 0)
        return false;

    // Outer trace, from the front of the image back: the outline moves outwards freely and inwards only by the
    // jump limit at a local extreme; other rows are bridged.
    bool outerStarted = false;
    int xL = 0, yL = 0, xR = 0, yR = 0;
    for (int y = 2; y <= m_nRows - 3; ++y) {
        // In 500 columns a row with bits from 50 to 120 counts on the left (50 < 300) but not on
        // the right (120 is not above 200): its right end is the inner edge of the left branch.
        const bool onLeft = left[y] < 0.6 * m_nColumns;
        const bool onRight = right[y] > 0.4 * m_nColumns;
        if (!onLeft && !onRight)
            continue;
        if (!outerStarted) {
            FileRayPoint(records, static_cast<float>(left[y]), static_cast<float>(y), level, true);
            FileSegment(records, left[y], y, right[y], y, kOuterPerPixel, level, true);
            xL = left[y];
            yL = y;
            xR = right[y];
            yR = y;
            outerStarted = true;
            continue;
        }
        if (onLeft) {
            const int x = left[y];
            // With xL = 100 and a limit of 2, x = 98 is always taken, x = 102 only if neither
            // neighbouring row reaches further left, and x = 103 is passed over. A skipped row
            // leaves the vertex alone, so the next accepted one is joined by a straight run across
            // it.
            if ((x <= left[y - 1] && x <= left[y + 1] && x - xL <= m_nJumpLimit) || x <= xL) {
                FileSegment(records, xL, yL, x, y, kOuterPerPixel, level, true);
                xL = x;
                yL = y;
            }
        }
        if (onRight) {
            const int x = right[y];
            if ((x >= right[y - 1] && x >= right[y + 1] && xR - x <= m_nJumpLimit) || x >= xR) {
                FileSegment(records, xR, yR, x, y, kOuterPerPixel, level, true);
                xR = x;
                yR = y;
            }
        }
    }

    // Inner trace, from the back of the image to the front, scanning outwards from column M for the tongue side of
    // each branch. Each side starts by joining the outer trace's last vertex on its side (closing the outline at
    // the branch's back end) and then follows its inner edge: inwards freely, outwards only within the jump limit.
    // Where a row finds bits on both sides, both traces go on and M moves to the middle between them. The two sides
    // meet at the front: once both have started, a row in which M itself lies in the region joins both last
    // vertices to that pixel, and a row in the front 40 % whose two edges are within five jump limits of each other
    // joins them by a straight run; either ends the level's inner trace.
    const int shortJump = static_cast<int>(std::trunc(0.8 / voxel));
    // At a voxel size of 0.3 the short jump is 2 pixels, the long one 10, and c20 is 66 rows.
    const int longJump = static_cast<int>(std::trunc(3.2 / voxel));
    const int c20 = static_cast<std::int16_t>(std::trunc(20.0 / voxel));
    int m = m_nColumns / 2;
    int leftRows = 0;
    int rightRows = 0;
    bool leftStarted = false;
    bool rightStarted = false;
    int lx = 0, ly = 0, rx = 0, ry = 0;

    // The row count goes up even when the row is rejected; it only decides how long the long jump
    // applies. Rays below m_nLeftRay lie behind the centre, and there the joining run is filed as
    // outer points, at the outer sampling density.
    auto stepLeft = [&](int x, int y) {
        ++leftRows;
        if (!leftStarted) {
            const bool behind = RayIndex(x, y) < m_nLeftRay;
            if (outerStarted)
                FileSegment(records, xL, yL, x, y, behind ? kOuterPerPixel : kInnerPerPixel, level, behind);
            FileRayPoint(records, static_cast<float>(x), static_cast<float>(y), level, behind);
            leftStarted = true;
        } else if (x >= lx || (std::abs(x - lx) <= m_nJumpLimit && std::abs(y - ly) <= m_nJumpLimit)) {
            FileSegment(records, lx, ly, x, y, kInnerPerPixel, level, false);
        } else {
            // A rejected row keeps the old vertex, so the next accepted row is joined to it
            // straight across the gap.
            return;
        }
        lx = x;
        ly = y;
    };
    auto stepRight = [&](int x, int y) {
        ++rightRows;
        if (!rightStarted) {
            const bool behind = RayIndex(x, y) > m_nRightRay;
            if (outerStarted)
                FileSegment(records, xR, yR, x, y, behind ? kOuterPerPixel : kInnerPerPixel, level, behind);
            FileRayPoint(records, static_cast<float>(x), static_cast<float>(y), level, behind);
            rightStarted = true;
        } else if (x <= rx || (std::abs(x - rx) <= m_nJumpLimit && std::abs(y - ry) <= m_nJumpLimit)) {
            // The reset of M lasts only in rows with a bit on the right alone; where both sides
            // are found, the midpoint set at the end of the row replaces it.
            if (std::abs(y - ry) > kLongVerticalStep)
                m = m_nColumns / 2;
            FileSegment(records, rx, ry, x, y, kInnerPerPixel, level, false);
        } else {
            return;
        }
        rx = x;
        ry = y;
    };

    for (int y = m_nRows - 1; y >= 1; --y) {
        int xl = 0;
        for (int x = m; x >= 1; --x)
            if (mask.GetBit(x, y, plane)) {
                xl = x;
                break;
            }
        int xr = m_nColumns;
        for (int x = m; x <= m_nColumns - 1; ++x)
            if (mask.GetBit(x, y, plane)) {
                xr = x;
                break;
            }
        const bool foundLeft = xl > 0;
        const bool foundRight = xr < m_nColumns;
        if (!foundLeft && !foundRight) {
            // An empty row behind the front-most marked row is a gap to be bridged; at that row or
            // before it nothing more can come, and the trace ends.
            if (y > firstRow)
                continue;
            break;
        }
        // The long jump applies in the rear 40 % of the rows until both sides have counted c20
        // rows each; otherwise the short one does.
        m_nJumpLimit = y > static_cast<int>(0.6 * m_nRows) && (leftRows < c20 || rightRows < c20) ? longJump : shortJump;
        if (foundLeft && foundRight) {
            if (xl == m) {
                // M lies in the region: the two sides have met at the front. Both traces end at this pixel.
                if (leftStarted && rightStarted) {
                    FileSegment(records, lx, ly, m, y, kInnerPerPixel, level, false);
                    FileSegment(records, m, y, rx, ry, kInnerPerPixel, level, false);
                    break;
                }
                continue;
            }
            stepLeft(xl, y);
            stepRight(xr, y);
            if (leftStarted && rightStarted && y < 0.4 * m_nRows && xr - xl <= 5 * m_nJumpLimit) {
                // The two edges come close in the front part: a straight run of inner points closes the gap.
                FileSegment(records, lx, ly, rx, ry, kInnerPerPixel, level, false);
                break;
            }
            // M follows the gap between the branches, so the next row's scans start inside it: lx
            // = 120 and rx = 301 give 210.
            if (leftStarted && rightStarted)
                m = std::clamp((lx + rx) / 2, 1, m_nColumns - 1);
        } else if (foundLeft) {
            stepLeft(xl, y);
        } else {
            stepRight(xr, y);
        }
    }
    return true;
}

// Makes one pass for the inner points and one for the outer. Rays before the first set point or
// after the last stay as they are. The z is interpolated too, between two positive values, so
// filled rays count as set from then on.
void CZCFCurveFinder::FillRayGaps(int level)
{
    ZCFRayRecord* records = m_pJob->m_ppRayRecords[level];
    const int rays = m_pJob->m_nRayCount;
    for (int which = 0; which < 2; ++which) {
        // Points are reached as three floats from ax or bx, which requires x, y and z to stay
        // adjacent and in this order in the record.
        auto point = [which](ZCFRayRecord& r) { return which == 0 ? &r.ax : &r.bx; };
        int last = -1;
        for (int r = 1; r <= rays - 1; ++r) {
            if (point(records[r])[2] <= 0.0f)
                continue;
            if (last >= 0 && r - last > 1) {
                const float* p0 = point(records[last]);
                const float* p1 = point(records[r]);
                for (int q = last + 1; q < r; ++q) {
                    const float t = static_cast<float>(q - last) / static_cast<float>(r - last);
                    float* p = point(records[q]);
                    for (int i = 0; i < 3; ++i)
                        p[i] = p0[i] + t * (p1[i] - p0[i]);
                }
            }
            last = r;
        }
    }
}

// Works on the span from the first to the last ray with both points; a level without such a ray is
// left untouched. ReadOutline calls it in rising order, so the level below is already smoothed
// when it enters the average, the level above not yet.
void CZCFCurveFinder::SmoothLevel(int z)
{
    ZCFRayRecord* records = m_pJob->m_ppRayRecords[z];
    const int rays = m_pJob->m_nRayCount;
    int e = 1;
    while (e <= rays && !(records[e].HasA() && records[e].HasB()))
        ++e;
    if (e > rays)
        return;
    int d = rays;
    while (d >= 1 && !(records[d].HasA() && records[d].HasB()))
        --d;

    if (m_sJawBottom < z && z < m_sJawTop) {
        const ZCFRayRecord* below = m_pJob->m_ppRayRecords[z - 1];
        const ZCFRayRecord* above = m_pJob->m_ppRayRecords[z + 1];
        for (int r = e; r <= d; ++r) {
            ZCFRayRecord& c = records[r];
            if (below[r].HasA() && c.HasA() && above[r].HasA()) {
                c.ax = (below[r].ax + c.ax + above[r].ax) / 3.0f;
                c.ay = (below[r].ay + c.ay + above[r].ay) / 3.0f;
                c.az = (below[r].az + c.az + above[r].az) / 3.0f;
            }
            if (below[r].HasB() && c.HasB() && above[r].HasB()) {
                c.bx = (below[r].bx + c.bx + above[r].bx) / 3.0f;
                c.by = (below[r].by + c.by + above[r].by) / 3.0f;
                c.bz = (below[r].bz + c.bz + above[r].bz) / 3.0f;
            }
        }
    }

    // Along the rays: a window of 15 rays each side, 5 near the jaw top.
    const int w = static_cast<int>(std::trunc(6.0 / m_pJob->m_dSliceThickness)) < m_sJawTop - z ? 15 : 5;
    // Averaging reads from this copy; taken from the records themselves, each window would mix in
    // rays already averaged. For the window, slices 0.5 thick give 6.0 / 0.5 = 12, so levels more
    // than 12 short of the top use the wide one.
    const std::vector<ZCFRayRecord> copy(records + e, records + d + 1);
    auto at = [&](int r) -> const ZCFRayRecord& { return copy[r - e]; };
    for (int r = e; r <= d; ++r) {
        const int from = std::max(e, r - w);
        const int to = std::min(d, r + w);
        double ax = 0, ay = 0, bx = 0, by = 0;
        int na = 0, nb = 0;
        for (int q = from; q <= to; ++q) {
            if (at(q).HasA()) {
                ax += at(q).ax;
                ay += at(q).ay;
                ++na;
            }
            if (at(q).HasB()) {
                bx += at(q).bx;
                by += at(q).by;
                ++nb;
            }
        }
        ZCFRayRecord& c = records[r];
        // One point in the window is enough, so a ray that lacked A gains one here, and setting az
        // marks it as set.
        if (na > 0) {
            c.ax = static_cast<float>(ax / na);
            c.ay = static_cast<float>(ay / na);
            c.az = static_cast<float>(z);
        }
        if (nb > 0) {
            c.bx = static_cast<float>(bx / nb);
            c.by = static_cast<float>(by / nb);
            c.bz = static_cast<float>(z);
        }
    }
    for (int r = e; r <= d; ++r) {
        ZCFRayRecord& c = records[r];
        if (!c.HasA() || !c.HasB())
            continue;
        c.cx = (c.ax + c.bx) / 2.0f;
        c.cy = (c.ay + c.by) / 2.0f;
        c.cz = (c.az + c.bz) / 2.0f;
    }
}

// Visits entry 0 and ray index m_nRayCount as well, so the table must hold m_nSlices + 1 levels of
// m_nRayCount + 1 records. Resetting the z values is enough to unset the points, because HasA,
// HasB and HasC look at nothing else.
BOOL CZCFCurveFinder::InitRayRecords()
{
    ZCFRayRecord** table = m_pJob->m_ppRayRecords;
    const int rays = m_pJob->m_nRayCount;
    if (!table || rays <= 0 || m_nSlices <= 0)
        return FALSE;
    // This one value is a flag for the whole table: ReadOutline raises it to 1 once a level yields
    // an outline and takes its result from it.
    table[0][0].z = kUnset;
    for (int z = 0; z <= m_nSlices; ++z) {
        PostProgress(static_cast<int>(2LL * z / m_nSlices));
        if (Interrupted())
            return FALSE;
        for (int r = 0; r <= rays; ++r) {
            ZCFRayRecord& rec = table[z][r];
            rec.az = rec.bz = rec.cz = kUnset;
            rec.reserved[3] = rec.reserved[6] = kUnset;
        }
    }
    return TRUE;
}

BOOL CZCFCurveFinder::ExtractBoundaries()
{
    if (!m_pJob->m_pBitVolume || !InitRayRecords())
        return FALSE;
    if (Interrupted() || !MarkJawRegion() || Interrupted())
        return FALSE;
    // Must be saved before ReadOutline runs, which may change both levels; ReadBoundariesAgain
    // restores them from here.
    m_sMarkedJawBottom = m_sJawBottom;
    m_sMarkedJawTop = m_sJawTop;
    return ReadOutline();
}

BOOL CZCFCurveFinder::ReadBoundariesAgain()
{
    if (!InitRayRecords())
        return FALSE;
    m_sJawBottom = m_sMarkedJawBottom;
    m_sJawTop = m_sMarkedJawTop;
    return ReadOutline();
}

BOOL CZCFCurveFinder::ReadOutline()
{
    ZCFRayRecord** table = m_pJob->m_ppRayRecords;
    float& marker = table[0][0].z;
    m_nJumpLimit = static_cast<int>(std::trunc(0.8 / m_pJob->m_dVoxelSizeX));
    m_nLeftRay = RayIndex(m_pJob->m_nCenterX - 1, m_pJob->m_nCenterY);
    m_nRightRay = RayIndex(m_pJob->m_nCenterX + 1, m_pJob->m_nCenterY);

    const int top = std::min<int>(m_sJawTop, m_nSlices);
    m_sJawTop = static_cast<std::int16_t>(top);
    m_sJawBottom = static_cast<std::int16_t>(std::max<int>(m_sJawBottom, 1));
    std::vector<int> left(m_nRows);
    std::vector<int> right(m_nRows);
    bool outline = false;
    for (int z = top; z >= m_sJawBottom; --z) {
        const int height = top - m_sJawBottom;
        PostProgress(38 + (height > 0 ? static_cast<int>(14LL * (top - z) / height) : 0));
        if (Interrupted())
            break;
        // TraceLevel stands first so that it runs for each level; the other way round, the first
        // success would short-circuit the rest.
        outline = TraceLevel(z, left, right) || outline;
    }
    if (outline)
        marker = 1.0f;

    // Repair comes before smoothing, which averages over neighbouring levels. It may raise
    // m_sJawBottom, so the loop below must read that afterwards.
    RepairFronts();
    for (int z = m_sJawBottom; z <= top; ++z)
        SmoothLevel(z);

    if (Interrupted())
        return FALSE;
    return marker >= 0.0f ? TRUE : FALSE;
}

// Walks down from the top, so the level above is already repaired while the levels below still
// hold their traced points. The front ray, midway between the rays left and right of the centre,
// points straight up the image.
void CZCFCurveFinder::RepairFronts()
{
    ZCFRayRecord** table = m_pJob->m_ppRayRecords;
    const int rays = m_pJob->m_nRayCount;
    const int frontRay = (m_nLeftRay + m_nRightRay) / 2;
    const int top = m_sJawTop;
    if (top < m_sJawBottom)
        return;
    FillRayGaps(top);
    for (int z = top - 1; z >= m_sJawBottom; --z) {
        ZCFRayRecord* records = table[z];
        const ZCFRayRecord* above = table[z + 1];
        if (records[frontRay].HasA() || !above[frontRay].HasA()) {
            FillRayGaps(z);
            continue;
        }
        int zf = z - 1;
        while (zf >= m_sJawBottom && !(table[zf][frontRay].HasA() && table[zf][frontRay].HasB()))
            --zf;
        if (zf < m_sJawBottom) {
            // No level further down has a front, so the bottom moves 0.8 mm past the last one that
            // does. At thickness 0.3 and z = 40 that is 40 + 1 + 2 = 43; levels from z down are
            // neither filled nor smoothed.
            m_sJawBottom = static_cast<std::int16_t>(z + 1 + std::trunc(0.8 / m_pJob->m_dSliceThickness));
            return;
        }
        int lo = frontRay - 1;
        while (lo >= 2 && !(records[lo].HasA() && records[lo].HasB()))
            --lo;
        if (lo < 2)
            lo = 1;
        int hi = frontRay + 1;
        while (hi <= rays - 1 && !(records[hi].HasA() && records[hi].HasB()))
            ++hi;
        // Narrower holes are left to FillRayGaps alone. With 320 rays, a hole wider than 20 is
        // cleared and gets new support on every sixth ray: lo = 100 and hi = 130 give 106, 112,
        // 118 and 124.
        if (hi - lo > rays / 16) {
            for (int r = lo + 1; r < hi; ++r)
                records[r].az = records[r].bz = kUnset;
            for (int r = lo + 6; r < hi && r < rays; r += 6) {
                // Both points of the level above are needed to rebuild a ray from it.
                if (!above[r].HasA() || !above[r].HasB())
                    continue;
                int zz = z - 1;
                while (zz >= m_sJawBottom && !(table[zz][r].HasA() && table[zz][r].HasB()))
                    --zz;
                ZCFRayRecord& rec = records[r];
                if (zz >= m_sJawBottom) {
                    // The level above is one step away, the lower one z - zz: for z = 50 and zz =
                    // 47, t is 1/4, so the level above weighs three quarters.
                    const float t = 1.0f / static_cast<float>(z + 1 - zz);
                    const ZCFRayRecord& low = table[zz][r];
                    rec.ax = (1 - t) * above[r].ax + t * low.ax;
                    rec.ay = (1 - t) * above[r].ay + t * low.ay;
                    rec.bx = (1 - t) * above[r].bx + t * low.bx;
                    rec.by = (1 - t) * above[r].by + t * low.by;
                } else {
                    rec.ax = above[r].ax;
                    rec.ay = above[r].ay;
                    rec.bx = above[r].bx;
                    rec.by = above[r].by;
                }
                rec.az = rec.bz = static_cast<float>(z);
            }
        }
        FillRayGaps(z);
    }
}
