// Marking of the teeth-bearing jaw bone in the bit volume: blanking outside the field of view, the jaw top, the jaw
// levels, the side seeds and the region growing.
#include "detection/JawBands.h"
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kDenseValue = 900;            // bone or tooth: the value of a seed voxel and its two neighbours
constexpr int kProbeValue = 550;            // first threshold of the midline probes
constexpr int kProbeValueLow = 350;         // their threshold once the front probes found nothing
constexpr int kFrontToothValue = 850;       // the reference level's front-most teeth
constexpr int kGrowMinimumValue = 700;      // below it, nothing near the jaw top is grown
constexpr int kMaxFrontHitsPerLevel = 10;
constexpr int kFewSeeds = 20;
constexpr int kMaxCoordinate = 32767;       // seeds and levels are 16-bit values

} // namespace

// Only the upper edges are checked, so callers must pass x and y of at least 0 and a valid level,
// counted from 1.
bool CZCFCurveFinder::Dense(int x, int y, int z) const
{
    // The right and the lower neighbour must lie in the slice; a sample beyond a row's end is not its neighbour.
    if (x + 1 >= m_nColumns || y + 1 >= m_nRows)
        return false;
    return V(x, y, z) >= kDenseValue && V(x + 1, y, z) >= kDenseValue && V(x, y + 1, z) >= kDenseValue;
}

// Standard deviation of the 3 x 3 block around (x, y), cut to a whole number. Nothing is
// range-checked: x and y need one pixel on each side and z starts at 1. Eight samples of 100 and
// one of 1000 give mean 200, squares 720000 and sqrt(80000), returned as 282.
std::int16_t CZCFCurveFinder::LocalDeviation(int x, int y, int z) const
{
    const std::int16_t* slice = m_ppSlices[z - 1];
    int samples[9];
    int sum = 0;
    int i = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const std::int16_t* row = slice + (y + dy) * m_nColumns;
        for (int dx = -1; dx <= 1; ++dx) {
            samples[i] = row[x + dx];
            sum += samples[i++];
        }
    }
    const int mean = sum / 9;
    // Two 16-bit samples can lie 65535 apart, and that difference squared no longer fits a 32-bit
    // int.
    long long squares = 0;
    for (int s : samples)
        squares += static_cast<long long>(s - mean) * (s - mean);
    return static_cast<std::int16_t>(std::trunc(std::sqrt(static_cast<double>(squares) / 9.0)));
}

// The stages run in a fixed order because each uses what the earlier ones left: the jaw top starts
// the level search, the levels bound the side seeds, and both seed sets feed the growing. After a
// FALSE from a stage the level members may be only partly updated.
BOOL CZCFCurveFinder::MarkJawRegion()
{
    const CBitVolume* mask = m_pJob->m_pBitVolume;
    // The mask must match the volume exactly, since growing addresses both with the same
    // coordinates. Five columns and rows are the least that leave a voxel with two pixels on each
    // side.
    if (!m_ppSlices || !mask || !mask->m_ppPlanes || mask->m_nWidth != m_nColumns || mask->m_nHeight != m_nRows
        || mask->m_nPlanes != m_nSlices || m_nColumns < 5 || m_nRows < 5 || m_nSlices < 3
        || m_nColumns > kMaxCoordinate || m_nRows > kMaxCoordinate || m_nSlices >= kMaxCoordinate)
        return FALSE;

    AllocateSeedStack();
    BlankOutsideFieldOfView();
    // Blanking returns TRUE even when stopped halfway, so the interruption is tested again before
    // the search begins.
    BOOL ok = !Interrupted() && FindJawTop() && FindJawLevels() && CollectSideSeeds() && GrowJawRegion();
    m_seeds.Free();
    return ok;
}

void CZCFCurveFinder::AllocateSeedStack()
{
    m_bLargeFieldOfView = m_nColumns > 100.0 / m_pJob->m_dVoxelSizeX;
    const int blockFactor = m_nColumns > Dx(100) ? 64 : (m_nColumns > Dx(70) ? 32 : 16);
    // The stack gets a share of the voxel count, larger for narrow fields: 400 x 400 x 400 voxels
    // with a factor of 32 give 2000000 entries. Widening the first operand keeps the product out
    // of int, which 1500 x 1500 x 1000 would overflow.
    m_seeds.Allocate(static_cast<std::size_t>(m_nColumns) * m_nRows * m_nSlices / blockFactor);
}

// Overwrites the slices in place, so the later stages see the fill value outside the circle.
BOOL CZCFCurveFinder::BlankOutsideFieldOfView()
{
    const double voxel = m_pJob->m_dVoxelSizeX;
    // Half the image width in millimetres less a 3 mm rim: 400 columns of 0.25 mm keep a radius of
    // 47 mm.
    const double radius = m_nColumns * voxel * 0.5 - 3.0;
    const double cx = m_nColumns * 0.5;
    const double cy = m_nRows * 0.5;
    // The pixels kept in each row form one run [first, last] (the distance grows with |x - cx|); a row wholly
    // outside has first > last. Worked out once, then every slice is written in one pass.
    std::vector<int> first(m_nRows, 0);
    std::vector<int> last(m_nRows, -1);
    for (int y = 0; y < m_nRows; ++y) {
        for (int x = 0; x < m_nColumns; ++x) {
            const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) * voxel;
            if (d <= radius) {
                // The start values 0 and -1 keep last below first until the row's first kept
                // pixel, so first is set once and last follows to the end of the run.
                if (last[y] < first[y])
                    first[y] = x;
                last[y] = x;
            }
        }
        // With first at the row's end, the left fill covers the whole row and the right fill has
        // nothing to write.
        if (last[y] < 0)
            first[y] = m_nColumns;
    }
    const std::int16_t fill = m_pJob->m_sFillValue;
    for (int s = 0; s < m_nSlices; ++s) {
        PostProgress(3 + static_cast<int>(28LL * s / m_nSlices));
        if (Interrupted())
            return TRUE;
        std::int16_t* slice = m_ppSlices[s];
        for (int y = 0; y < m_nRows; ++y) {
            std::int16_t* row = slice + static_cast<std::size_t>(y) * m_nColumns;
            std::fill(row, row + std::min(first[y], m_nColumns), fill);
            std::fill(row + std::max(last[y] + 1, first[y]), row + m_nColumns, fill);
        }
    }
    return TRUE;
}

// Top means the higher level number. The scan goes down through about 40 mm, and the first level
// with a dense voxel becomes the jaw top unless a rule below discards it. The voxels met on the
// way stay on the stack as front seeds for GrowJawRegion.
BOOL CZCFCurveFinder::FindJawTop()
{
    // The scan starts near the lowest level in a dental field; a neck below the jaw moves it up by its height (the
    // chin found as the lowest bone in front).
    const int neck = vx::detection::NeckSlices(m_ppSlices, m_nColumns, m_nRows, m_nSlices, m_pJob->m_dVoxelSizeX,
                                               m_pJob->m_dSliceThickness);
    const int bottomLevel = m_nSlices - neck;
    const int zTop0 = bottomLevel - Dz(2);
    const int zLow = std::max(1, zTop0 - Dz(40));
    m_sJawTop = 0;
    m_seeds.Clear();
    for (int z = std::min(zTop0, m_nSlices); z >= zLow + 1; --z) {
        if (Interrupted()) {
            m_seeds.Free();
            return FALSE;
        }
        const int rowLimit = z > zTop0 - Dz(5) ? static_cast<int>(0.35 * m_nRows) : static_cast<int>(0.38 * m_nRows);
        const std::size_t earlier = m_seeds.Size();
        int hits = 0;
        int firstHitY = 0;
        // A row gives at most its first dense voxel. The count is tested before a row begins, so a
        // level ends after 11 hits.
        for (int y = 0; y <= rowLimit && y < m_nRows && hits <= kMaxFrontHitsPerLevel; ++y) {
            for (int x = std::max(0, Dx(5)); x < m_nColumns; ++x) {
                if (!Dense(x, y, z))
                    continue;
                m_seeds.Push(x, y, z);
                if (hits++ == 0)
                    firstHitY = y;
                if (m_sJawTop == 0)
                    m_sJawTop = static_cast<std::int16_t>(z);
                break;
            }
        }
        // Corrections apply only in the first 30 mm. Three levels with 5 hits each leave 15 seeds,
        // so an empty level after them discards all and the search for the top starts anew; with
        // 22 seeds the same gap is tolerated.
        if (bottomLevel - z <= Dz(30)) {
            if (hits == 0 && m_seeds.Size() <= kFewSeeds) {
                // Dense voxels with nothing dense after them: a speck, not the jaw.
                m_seeds.Clear();
                m_sJawTop = 0;
            } else if (hits > 0 && earlier > 0 && m_seeds[earlier - 1].y - firstHitY > Dz(15)) {
                // Here the bone begins more than Dz(15) rows nearer the front than the last seed
                // of the levels before, so the top moves down to this level.
                m_seeds.KeepNewestOnly();
                m_sJawTop = static_cast<std::int16_t>(z);
            }
        }
    }
    if (m_sJawTop == 0)
        m_sJawTop = static_cast<std::int16_t>(bottomLevel - Dz(5));
    return TRUE;
}

// Up to ten probes run down the middle column, each starting nearer the front: with 400 rows they
// go from row 190 to row 100. The distance d from the jaw top to the first bright voxel selects a
// rule that places the jaw bottom, and the first rule to decide ends the loop.
BOOL CZCFCurveFinder::FindJawLevels()
{
    const int top = m_sJawTop;
    int bottom = 0;
    int firstLevel = 0;
    int threshold = kProbeValue;
    int firstHit = 0;   // F
    int hitCount = 0;   // c
    bool early = false;
    const int a10 = Dz(10);
    const int a12 = Dz(12);
    auto h = [](int a) { return a / 2; };
    // Without withFirst, firstLevel stays 0 and is derived from the bottom after the loop.
    auto decide = [&](int b, bool withFirst = false, int firstOffset = 0) {
        bottom = b;
        if (withFirst)
            firstLevel = std::max(1, b - firstOffset);
    };

    m_sFirstLevel = 0;
    m_sJawBottom = 0;
    bool decided = false;
    for (int k = 1; k <= 10 && !decided; ++k) {
        if (Interrupted())
            return FALSE;
        const int px = m_nColumns / 2;
        const int py = static_cast<int>((0.5 - k / 40.0) * m_nRows);
        int z = std::min(top - Dz(20), m_nSlices);
        for (; z > Dz(40) && z >= 1; --z) {
            if (V(px, py, z) > threshold)
                break;
        }
        // Reaching Dz(40) counts as a miss. If the start already lies there, all probes miss and
        // the fallback after the loop sets the bottom.
        if (z <= Dz(40) || z < 1) {
            // Holds only if none of the first four probes hit. The lower threshold works from the
            // next probe on, and a count of 3 lets its first accepted hit pass the hitCount >= 4
            // test.
            if (k >= 5 && !early) {
                threshold = kProbeValueLow;
                hitCount = 3;
            }
            continue;
        }
        const int d = top - z;
        // Rule table, in order.
        if (k < 5)
            early = true;
        // Hits 25 mm or less, or 75 mm or more, from the top decide nothing and are not counted.
        if (d >= Dz(75) || d <= Dz(25)) {
            if (z > firstHit && d > Dz(30))
                firstHit = Dz(30);
            continue;
        }
        ++hitCount;
        if (d > Dz(48)) {
            if (firstHit == 0) {
                firstHit = Dz(48);
                continue;
            }
            int e = z - firstHit;
            if (e <= Dz(11) && e >= Dz(6)) {
                decide(d < Dz(55) ? z + h(a12) : z + a12);
            } else if (e < Dz(6)) {
                if (z > firstHit)
                    firstHit = Dz(6);
                if (hitCount >= 4 && k >= 6)
                    decide(d > Dz(55) ? firstHit + 4 * a12 / 5 : (firstHit + z + a12) / 2);
                else
                    continue;
            } else if (threshold == kProbeValueLow && d <= Dz(51) && (e >= Dz(30) || k >= 7)) {
                decide(z - h(a12) - h(a10));
            } else {
                decide(d >= Dz(55) ? z + 4 * a12 / 5 : z + h(a12));
            }
        } else if (firstHit == 0) {
            // All paths of this branch decide, so the loop ends here and the stored z can only
            // matter to the choice of the fallback span.
            firstHit = z;
            if (d < Dz(36)) {
                decide(z - h(a12) - h(a10) - Dz(3.2));
            } else if (d <= Dz(38)) {
                decide(z - h(a12) - h(a10));
            } else if (d >= Dz(43)) {
                if (early && (threshold == kProbeValueLow || k >= 5))
                    decide(z - a12 / 3 - a10 / 3);
                else
                    decide(z + h(a12));
            } else if ((early && k >= 5) || (threshold == kProbeValueLow && !early)) {
                decide(z - h(a12) - h(a10));
            } else {
                // With 1 mm slices, top 150 and a first probe stopping at z = 110, d is 40: the
                // bottom becomes 116 and the first level 96, later lowered by 35 to 61.
                decide(z + Dz(6), true, Dz(20));
            }
        } else {
            const int e = z - firstHit;
            if (e <= Dz(11)) {
                if (e <= Dz(6) && k > 4)
                    decide(d > Dz(36) ? z + h(a12) : z - h(a12) - h(a10));
                else
                    decide((a12 + firstHit + z) / 2, true, Dz(17));
            } else if (d >= Dz(43)) {
                if (e >= Dz(28) && top - firstHit < Dz(75))
                    decide(z - h(a12) - h(a10));
                else if (e >= Dz(22) && d <= Dz(46))
                    decide((firstHit + z) / 2);
                else
                    decide(z + h(a12));
            } else if (d > Dz(38)) {
                if (top - firstHit <= Dz(62))
                    decide(firstHit + h(a12));
                else if (e >= Dz(20))
                    decide(z - Dz(1) - h(a12) - a10);
                else
                    decide(z + Dz(3), true, Dz(20));
            } else if (d >= Dz(27) && d <= Dz(30)) {
                decide(z + Dz(2) - a10 - a12);
            } else if (d < Dz(27)) {
                decide(z - a10 - a12);
            } else if (e < Dz(20)) {
                decide(z - h(a12) - h(a10));
            } else {
                decide(z - Dz(2.4) - h(a12) - a10);
            }
        }
        decided = true;
    }

    // With 1 mm slices and no hit, top 150 gives 150 - 35 - 6 - 10 = 99. A top of 55 would give 4,
    // which is within Dz(10), so only the span is subtracted and the bottom is 20.
    if (bottom == 0) {
        const int span = firstHit == 0 ? Dz(35) : Dz(32);
        bottom = top - span - h(a12) - a10;
        if (bottom < Dz(2))
            bottom = Dz(2);
        if (bottom <= Dz(10))
            bottom = top - span;
    }

    // Reference level: the level whose front-most teeth come closest to the front of the image.
    int bestLevel = 0;
    int bestRow = m_nRows;
    const int scanFrom = std::min(std::max(1, top - Dz(20)), m_nSlices);
    const int scanTo = std::max(1, top - Dz(60));
    for (int z = scanFrom; z >= scanTo; --z) {
        if (Interrupted())
            return FALSE;
        int row = -1;
        for (int y = 0; y < m_nRows / 2 && row < 0; ++y) {
            for (int x = m_nColumns / 4; x <= 3 * m_nColumns / 4 && x + 1 < m_nColumns; ++x) {
                if (V(x, y, z) > kFrontToothValue && V(x, y + 1, z) > kFrontToothValue
                    && V(x + 1, y, z) > kFrontToothValue) {
                    row = y;
                    break;
                }
            }
        }
        // The scan ends at the first level without a front tooth, or with one in the very first
        // row; levels further down are not looked at.
        if (row <= 0)
            break;
        // The strict comparison keeps the higher level when two are equally far forward.
        if (row < bestRow) {
            bestRow = row;
            bestLevel = z;
        }
    }
    int reference;
    if (bestLevel == 0) {
        if (top - bottom >= Dz(44))
            reference = static_cast<int>(0.618 * bottom + 0.382 * top);
        else
            reference = std::max(bottom, top - Dz(28));
    } else {
        reference = bestLevel + Dz(5);
        const int b = bestLevel - (top - bottom < Dz(48) ? Dz(8) : Dz(5));
        if (b < bottom && bottom < reference)
            bottom = b;
        // A reference 12 mm or more above the bottom is replaced by a point 38.2 % of the way up.
        // With 1 mm slices, bottom 100, top 150 and bestLevel 110 give 115 first, then 61.8 +
        // 57.3, cut to 119.
        if (reference - bottom >= a12)
            reference = static_cast<int>(0.618 * bottom + 0.382 * top);
    }

    if (firstLevel == 0)
        firstLevel = std::max(1, bottom - Dz(18));
    bottom += Dz(0.8);
    firstLevel = std::max(1, firstLevel - Dz(35));

    m_sJawBottom = static_cast<std::int16_t>(bottom);
    m_sFirstLevel = static_cast<std::int16_t>(firstLevel);
    m_sReferenceLevel = static_cast<std::int16_t>(reference);
    // A bottom at level 1 or less leaves no usable range, and FALSE stops the remaining stages.
    return bottom > 1 ? TRUE : FALSE;
}

// Adds to the front seeds already on the stack. Each half is searched from its outer edge inwards,
// starting at the jaw bottom and going up until enough seeds are found.
BOOL CZCFCurveFinder::CollectSideSeeds()
{
    const int sideRows = static_cast<int>(0.34 * m_nRows);
    // 400 rows give 136 side rows and a step of 6, so 23 rows are tried per level. The minimum of
    // 1 keeps the row loop moving in small images.
    const int step = std::max(1, sideRows / 20);
    const int fromLevel = std::max<int>(1, m_sJawBottom);
    for (int side = 0; side < 2; ++side) {
        int pushed = 0;
        for (int z = fromLevel; z <= m_sJawTop && z <= m_nSlices; ++z) {
            if (Interrupted())
                return FALSE;
            for (int y = 0; y < sideRows; y += step) {
                if (side == 0) {
                    for (int x = 0; x <= m_nColumns / 2 - 1; ++x) {
                        if (Dense(x, y, z)) {
                            m_seeds.Push(x, y, z);
                            ++pushed;
                            break;
                        }
                    }
                } else {
                    for (int x = m_nColumns - 1; x >= m_nColumns / 2 + 1; --x) {
                        if (Dense(x, y, z)) {
                            m_seeds.Push(x, y, z);
                            ++pushed;
                            break;
                        }
                    }
                }
            }
            // Tested after a whole level, so a side may end with more than 21 seeds; the count
            // starts anew for the other side.
            if (pushed > kFewSeeds)
                break;
        }
    }
    return TRUE;
}

// Region growing with a stack instead of recursion. A voxel's bit is set when it is pushed, so
// growing pushes it at most once. Starting seeds carry no bit of their own and are marked only if
// a neighbour takes them.
BOOL CZCFCurveFinder::GrowJawRegion()
{
    CBitVolume* mask = m_pJob->m_pBitVolume;
    const int zTop0 = m_nSlices - Dz(2);
    const std::size_t initial = m_seeds.Size();
    mask->Clear();

    // The class tested here compares the columns with the rounded pixel count of 100 mm.
    const bool large = m_nColumns > Dx(100);
    const double ratio = m_bLargeFieldOfView ? 0.91 : 0.94;
    const int texture = m_bLargeFieldOfView ? 30 : 50;
    // Entries whose 3 x 3 neighbourhoods and direction probes reach two pixels around them stay inside the slice.
    const int xFrom = std::max(Dx(5) + 1, 2);
    const int xTo = std::min(m_nColumns - Dx(5) - 1, m_nColumns - 3);
    const int yFrom = 2;
    const int yTo = m_nRows - 3;
    const int zBottom = std::max<int>(m_sJawBottom, 2);

    std::size_t taken = 0;
    while (!m_seeds.Empty()) {
        // Also keeps the division away from an empty seed list. The value runs from 32 to 36.
        if (taken < initial)
            PostProgress(32 + static_cast<int>(5 * taken / initial));
        if (Interrupted()) {
            m_seeds.Free();
            return FALSE;
        }
        const ZCFSeed seed = m_seeds.Pop();
        ++taken;
        const int x = seed.x;
        const int y = seed.y;
        const int z = seed.z;
        // Voxels one step outside these limits can still be marked by a neighbour, but they are
        // dropped here and spread no further.
        if (z < zBottom || z >= zTop0 || y < yFrom || y > yTo || x < xFrom || x > xTo)
            continue;
        // The top rises as growing climbs, which changes the distance tests for voxels popped
        // later; the result therefore depends on the order of the stack.
        if (z > m_sJawTop)
            m_sJawTop = static_cast<std::int16_t>(z);

        const int v = V(x, y, z);
        const int s = LocalDeviation(x, y, z);
        if (v < kGrowMinimumValue && m_sJawTop - z < Dz(15))
            continue;

        const bool centralLevels = m_sJawBottom + Dz(12) / 4 <= z && z <= m_sJawTop - Dz(15);
        const bool centralBlock = !large
            || (m_nColumns / 3 <= x && x <= 2 * m_nColumns / 3 && y <= 11 * m_nRows / 20);
        // The limit follows the current voxel, not the starting seed. In a smaller field v = 1010
        // demands 949 in the central part and 860 elsewhere; v = 500 elsewhere demands the floor
        // of 400.
        int minValue;
        if (centralLevels && centralBlock)
            minValue = static_cast<int>(v * ratio);
        else if (large)
            minValue = v >= 450 ? v - 150 : 300;
        else
            minValue = v >= 550 ? v - 150 : 400;
        // More than 20 mm below the top the demanded texture rises from 30 to 48, or from 50 to
        // 80.
        const int minDeviation = m_sJawTop - z <= Dz(20) ? texture : static_cast<int>(texture * 1.6);

        // A neighbour is taken when it is bright and textured enough and its direction's rule holds.
        auto consider = [&](int nx, int ny, int nz, auto rule) {
            // A refused voxel keeps its bit clear, so another neighbour with a lower limit may
            // still take it.
            if (mask->GetBit(nx, ny, nz - 1))
                return;
            const int vn = V(nx, ny, nz);
            if (vn < minValue)
                return;
            const int sn = LocalDeviation(nx, ny, nz);
            if (sn < minDeviation || !rule(vn, sn))
                return;
            mask->SetBit(nx, ny, nz - 1, true);
            m_seeds.Push(nx, ny, nz);
        };
        auto brighterOrRougher = [&](int vn, int sn) { return vn >= v || sn >= s; };
        // Larger deviation of the two voxels beside a candidate. Reaching it means the candidate
        // is at least as rough as both, which lets growing follow a textured ridge even where
        // value and deviation fall.
        auto maxDev = [&](int ax, int ay, int bx, int by, int lz) {
            return std::max(LocalDeviation(ax, ay, lz), LocalDeviation(bx, by, lz));
        };

        if (z + 1 <= m_nSlices - 1) {
            // Going up is stricter than going sideways: from v = 800 a neighbour needs 880, a
            // tenth more deviation, or to match both side neighbours in x or in y.
            consider(x, y, z + 1, [&](int vn, int sn) {
                return vn >= 1.1 * v || sn >= 1.1 * s || sn >= maxDev(x - 1, y, x + 1, y, z + 1)
                    || sn >= maxDev(x, y - 1, x, y + 1, z + 1);
            });
        }
        if (z >= m_sJawBottom)
            consider(x, y, z - 1, [](int, int) { return true; });
        consider(x - 1, y, z, [&](int vn, int sn) {
            return brighterOrRougher(vn, sn) || sn >= maxDev(x - 1, y - 1, x - 1, y + 1, z);
        });
        consider(x, y - 1, z, [&](int vn, int sn) {
            return brighterOrRougher(vn, sn) || sn >= maxDev(x - 1, y - 1, x + 1, y - 1, z);
        });
        consider(x + 1, y, z, [&](int vn, int sn) {
            return brighterOrRougher(vn, sn) || sn >= maxDev(x + 1, y - 1, x + 1, y + 1, z);
        });
        consider(x, y + 1, z, [&](int vn, int sn) {
            return brighterOrRougher(vn, sn) || sn >= maxDev(x - 1, y + 1, x + 1, y + 1, z);
        });
    }

    // With the bottom this close to the first slice, the first level from FindJawLevels is
    // replaced by the bottom itself.
    if (m_sJawBottom <= Dz(1.2))
        m_sFirstLevel = m_sJawBottom;
    m_seeds.Free();
    return TRUE;
}
