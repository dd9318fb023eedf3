/*
 * Runs CMinimalPathSearch on small synthetic volumes whose cheapest paths are known beforehand or
 * can be computed a second way. A test fills the fixture's cost, direction and mask volumes,
 * builds a search on the fixture's description, hands the volumes over once through Prepare and
 * then calls TracePath or SearchSegment. Marked points and the cancel flag go in through the
 * description, and the traced path comes back through it. The step costs pinned in the first test
 * are what the later path costs are built from.
 */
#include "detection/nce/MinimalPathSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using LibImage::CPt3Df;
using LibImage::CVolStack;

namespace {

// Cost, direction and mask volumes over a box of w x h x d at the volume's origin, the description over them.
struct SearchFixture {
    CVolStack<std::int16_t> cost, dirX, dirY, dirZ;
    CVolStack<std::uint8_t> mask;
    std::vector<NCEPoint16> points;
    CPointPath path;
    std::int32_t cancel = 0;
    // Points at the path, the cancel flag and the points buffer of this same object, so a copied
    // fixture would still describe the original's members.
    NCEVolumeInfo info;

    // The given values fill every voxel and the mask starts without barriers; tests then change
    // single voxels. Box corners are inclusive, so w = 20 gives m_nX1 = 19.
    SearchFixture(int w, int h, int d, std::int16_t c, std::int16_t dx, std::int16_t dy, std::int16_t dz)
    {
        cost.Allocate(w, h, d);
        dirX.Allocate(w, h, d);
        dirY.Allocate(w, h, d);
        dirZ.Allocate(w, h, d);
        mask.Allocate(w, h, d);
        cost.Fill(c);
        dirX.Fill(dx);
        dirY.Fill(dy);
        dirZ.Fill(dz);
        mask.Zero();
        info.m_nColumns = w;
        info.m_nRows = h;
        info.m_nSlices = d;
        info.m_nX0 = info.m_nY0 = info.m_nZ0 = 0;
        info.m_nX1 = static_cast<std::int16_t>(w - 1);
        info.m_nY1 = static_cast<std::int16_t>(h - 1);
        info.m_nZ1 = static_cast<std::int16_t>(d - 1);
        info.m_pPath = &path;
        info.m_pnCancel = &cancel;
    }
    // Taking over a new vector changes the buffer, so the pointer and the count have to be written
    // again with every new set of points.
    void SetPoints(std::vector<NCEPoint16> p)
    {
        points = std::move(p);
        info.m_pPoints = points.data();
        info.m_nPoints = static_cast<std::int32_t>(points.size());
    }
    // Good for the first trace of a search only: Prepare returns 0 the second time, so further
    // traces call TracePath directly on the volumes already prepared.
    int Trace(CMinimalPathSearch& search)
    {
        EXPECT_EQ(search.Prepare(cost, dirX, dirY, dirZ, mask), 1);
        return search.TracePath();
    }
};

// Brace initialisation rejects narrowing from int, hence the casts.
NCEPoint16 P(int x, int y, int z)
{
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}

// The casts cut off the fraction (2.9 would give 2), which is enough because the path coordinates
// expected here are whole numbers.
NCEPoint16 Rounded(const CPt3Df& p)
{
    return P(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z));
}

// The neighbour index of a unit step, 0 when the two positions are not neighbours.
int NeighbourIndex(const NCEPoint16& from, const NCEPoint16& to)
{
    // Starts at 1 because entry 0 is the zero step; two equal positions therefore also give 0.
    for (int k = 1; k <= 26; ++k)
        if (from + CMinimalPathSearch::kOffsets[k] == to)
            return k;
    return 0;
}

} // namespace

TEST(MinimalPathSearch, NeighbourOrderAndStepCosts)
{
    // The entries checked fit index = x + 3y + 9z with the digits 0, 1, 2 standing for the offsets
    // 0, +1, -1: 4 = 1 + 3 is (1, 1, 0) and 26 = 2 + 6 + 18 is (-1, -1, -1).
    const NCEPoint16* o = CMinimalPathSearch::kOffsets;
    EXPECT_EQ(o[0], P(0, 0, 0));
    EXPECT_EQ(o[1], P(1, 0, 0));
    EXPECT_EQ(o[2], P(-1, 0, 0));
    EXPECT_EQ(o[3], P(0, 1, 0));
    EXPECT_EQ(o[4], P(1, 1, 0));
    EXPECT_EQ(o[9], P(0, 0, 1));
    EXPECT_EQ(o[18], P(0, 0, -1));
    EXPECT_EQ(o[26], P(-1, -1, -1));

    // A tube along x everywhere. The two voxels changed next are ones that steps below enter,
    // never the one they leave, so the mask and the tube cost must be read at the step's target.
    SearchFixture f(4, 4, 4, 0, 4096, 0, 0);
    *f.mask.At(2, 1, 1) = 1;
    *f.cost.At(1, 2, 1) = 4096;
    CMinimalPathSearch search(f.info);
    ASSERT_EQ(search.Prepare(f.cost, f.dirX, f.dirY, f.dirZ, f.mask), 1);
    EXPECT_EQ(search.Prepare(f.cost, f.dirX, f.dirY, f.dirZ, f.mask), 0) << "a second preparation is refused";
    EXPECT_EQ(search.StepCost(P(1, 1, 1), P(0, 1, 1), 2), 0) << "along the tube, backwards too";
    EXPECT_EQ(search.StepCost(P(1, 1, 1), P(2, 1, 1), 1), 84) << "into a barrier";
    EXPECT_EQ(search.StepCost(P(1, 1, 1), P(1, 1, 2), 9), 58) << "across the tube: trunc(256 x 0.23)";
    EXPECT_EQ(search.StepCost(P(1, 1, 1), P(1, 2, 1), 3), 58 + 110) << "across, into the highest tube cost";
}

TEST(MinimalPathSearch, AStraightTubeGivesTheStraightLineAndASinglePointSegmentStaysOnePoint)
{
    SearchFixture f(20, 5, 5, 0, 4096, 0, 0);
    f.SetPoints({P(2, 2, 2), P(17, 2, 2)});
    CMinimalPathSearch search(f.info);
    ASSERT_EQ(f.Trace(search), 1);
    ASSERT_EQ(f.path.GetCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(f.path.Points()[static_cast<std::size_t>(i)], (CPt3Df{float(2 + i), 2.0f, 2.0f}));
    // Each step runs along the tube through voxels of cost 0, so even the far end is at distance
    // 0.
    EXPECT_EQ(search.m_nMaxDistance, 0u);

    // Source equal to target, then a third point: the join point appears twice.
    f.SetPoints({P(5, 1, 1), P(5, 1, 1), P(8, 1, 1)});
    // The earlier 16 points must be gone: the first segment gives one point, the second four (x =
    // 5 to 8), five in all.
    ASSERT_EQ(search.TracePath(), 1);
    std::vector<CPt3Df> expected{{5, 1, 1}, {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}};
    EXPECT_EQ(f.path.Points(), expected);
}

TEST(MinimalPathSearch, ThePathTakesTheOneHoleOfABarrierPlaneAndCostsWhatAnExhaustiveRelaxationFinds)
{
    constexpr int n = 11;
    SearchFixture f(n, n, n, 0, 0, 0, 0);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> costs(0, 4096);
    std::uniform_int_distribution<int> dirs(-4096, 4096);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                *f.cost.At(x, y, z) = static_cast<std::int16_t>(costs(random) / 8);
                *f.dirX.At(x, y, z) = static_cast<std::int16_t>(dirs(random) / 2);
                *f.dirY.At(x, y, z) = static_cast<std::int16_t>(dirs(random) / 2);
                *f.dirZ.At(x, y, z) = static_cast<std::int16_t>(dirs(random) / 2);
                // The planes x = 4..6 are a wall with a single hole at y = 8, z = 8.
                if (x >= 4 && x <= 6 && !(y == 8 && z == 8)) {
                    *f.mask.At(x, y, z) = 1;
                    *f.cost.At(x, y, z) = 4095;
                }
            }
    // The points lie on opposite sides of the wall, away from the hole. A barrier only makes a
    // step dearer, it does not forbid it, so the wall is three voxels deep and has a high tube
    // cost to make the detour the cheaper way.
    f.SetPoints({P(1, 2, 2), P(9, 2, 3)});
    CMinimalPathSearch search(f.info);
    ASSERT_EQ(f.Trace(search), 1);
    const auto& pts = f.path.Points();
    ASSERT_GE(pts.size(), 2u);
    EXPECT_EQ(Rounded(pts.front()), P(1, 2, 2));
    EXPECT_EQ(Rounded(pts.back()), P(9, 2, 3));
    bool throughHole = false;
    std::int64_t pathCost = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const NCEPoint16 c = Rounded(pts[i]);
        EXPECT_EQ(*f.mask.At(c), 0) << "a barrier voxel on the path at " << c.x << "," << c.y << "," << c.z;
        throughHole = throughHole || c == P(5, 8, 8);
        if (i > 0) {
            // The search runs from the later point to the earlier one: each step from pts[i] to pts[i - 1].
            const NCEPoint16 from = Rounded(pts[i]);
            const NCEPoint16 to = Rounded(pts[i - 1]);
            const int k = NeighbourIndex(from, to);
            ASSERT_NE(k, 0) << "consecutive path points are neighbours";
            // The voxel entered is the one charged, so adding up the steps in the opposite
            // direction would charge the other end point and could give a different sum.
            pathCost += search.StepCost(from, to, k);
        }
    }
    EXPECT_TRUE(throughHole);

    // Exhaustive relaxation from the later point until nothing improves.
    std::vector<std::int64_t> dist(n * n * n, INT64_MAX);
    // x runs fastest, then y, then z: P(9, 2, 3) is at (3 * 11 + 2) * 11 + 9 = 394.
    auto index = [](const NCEPoint16& p) { return (p.z * n + p.y) * n + p.x; };
    dist[static_cast<std::size_t>(index(P(9, 2, 3)))] = 0;
    // Sweeps the whole box until a pass lowers no distance. It needs no visiting order and shares
    // only StepCost and the neighbour table with the search, so it confirms the result
    // independently.
    for (bool changed = true; changed;) {
        changed = false;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const NCEPoint16 u = P(x, y, z);
                    const std::int64_t du = dist[static_cast<std::size_t>(index(u))];
                    // Not reached yet; adding a step cost to INT64_MAX would overflow.
                    if (du == INT64_MAX)
                        continue;
                    for (int k = 1; k <= 26; ++k) {
                        const NCEPoint16 v = u + CMinimalPathSearch::kOffsets[k];
                        if (v.x < 0 || v.y < 0 || v.z < 0 || v.x >= n || v.y >= n || v.z >= n)
                            continue;
                        const std::int64_t dv = du + search.StepCost(u, v, k);
                        if (dv < dist[static_cast<std::size_t>(index(v))]) {
                            dist[static_cast<std::size_t>(index(v))] = dv;
                            changed = true;
                        }
                    }
                }
    }
    // Costs are compared, not voxels, because several paths may be equally cheap.
    EXPECT_EQ(pathCost, dist[static_cast<std::size_t>(index(P(1, 2, 2)))]);
}

TEST(MinimalPathSearch, RefusalsCancelAndPointsOutsideTheBox)
{
    SearchFixture f(12, 12, 12, 2048, 0, 0, 0);
    CMinimalPathSearch search(f.info);
    ASSERT_EQ(search.Prepare(f.cost, f.dirX, f.dirY, f.dirZ, f.mask), 1);
    // Indices end at 11, so 12 is the first one outside; the next call tries the other side with
    // -1.
    EXPECT_EQ(search.SearchSegment(P(0, 0, 0), P(12, 0, 0)), 0);
    EXPECT_EQ(search.SearchSegment(P(-1, 0, 0), P(3, 0, 0)), 0);

    // A cancel seen after the 50th pop ends the search there.
    std::int64_t popsSeen = 0;
    search.m_onPop = [&](std::int64_t pops) {
        popsSeen = pops;
        if (pops == 50)
            f.cancel = 1;
    };
    // The last count seen is 50, so the flag is checked before a 51st pop.
    EXPECT_EQ(search.SearchSegment(P(0, 0, 0), P(11, 11, 11)), 0);
    EXPECT_EQ(popsSeen, 50);
    // The next search uses the same description and flag; left at 1, it could fail because of the
    // cancel and not because of its points.
    f.cancel = 0;
    search.m_onPop = nullptr;

    // A point outside the box is dropped; one point left fails with an empty path.
    f.info.m_nX0 = 2;
    f.info.m_nX1 = 11;
    CMinimalPathSearch shifted(f.info);
    // An old entry, so that the empty path expected after the failed trace shows that it was
    // cleared.
    f.path.Add({1, 1, 1});
    f.SetPoints({P(1, 1, 1), P(5, 5, 5)});
    CVolStack<std::int16_t> c, dx, dy, dz;
    CVolStack<std::uint8_t> m;
    for (auto* v : {&c, &dx, &dy, &dz}) {
        // Sized to the box, not the volume: x from 2 to 11 is 10 columns. Volume x = 5 is thus
        // column 3 here, yet the path must report 5.
        v->Allocate(10, 12, 12);
        v->Zero();
    }
    m.Allocate(10, 12, 12);
    m.Zero();
    ASSERT_EQ(shifted.Prepare(c, dx, dy, dz, m), 1);
    EXPECT_EQ(shifted.TracePath(), 0);
    EXPECT_EQ(f.path.GetCount(), 0);
    f.SetPoints({P(1, 1, 1), P(5, 5, 5), P(9, 5, 5)});
    ASSERT_EQ(shifted.TracePath(), 1);
    EXPECT_EQ(f.path.Points().front(), (CPt3Df{5, 5, 5})) << "box-relative search, volume coordinates out";
    EXPECT_EQ(f.path.Points().back(), (CPt3Df{9, 5, 5}));
}

TEST(MinimalPathSearch, DistancesBeyondSixteenBitsOnALongUniformBox)
{
    // 400 columns of the highest step cost (253): the far end lies 399 x 253 = 100947 away, beyond 16 bits.
    SearchFixture f(400, 3, 3, 4096, 0, 0, 0);
    f.mask.Fill(1);
    f.SetPoints({P(0, 1, 1), P(399, 1, 1)});
    CMinimalPathSearch search(f.info);
    ASSERT_EQ(f.Trace(search), 1);
    // Every step costs the same, diagonal or not: any path that advances one column per step is cheapest.
    ASSERT_EQ(f.path.GetCount(), 400);
    // Only x is fixed in between; y and z may wander at no extra cost.
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(f.path.Points()[static_cast<std::size_t>(i)].x, float(i));
    EXPECT_EQ(Rounded(f.path.Points().back()), P(399, 1, 1));
    // Kept in 16 bits, 100947 would wrap to 35411.
    EXPECT_EQ(search.m_nMaxDistance, 399u * 253u);
}
