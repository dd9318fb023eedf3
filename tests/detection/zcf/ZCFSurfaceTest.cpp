// The surface output on a hand-made table: list sizes, crossings or curve points, the levels below the jaw bottom.
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFPointList.h"
#include "tests/detection/zcf/ZCFFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;

// Five arch points (t = 5) with curve points (10 j, 20 + j) and normals (0.6, 0.8 j / 10); levels 2 .. 7, jaw bottom
// 4. C is set on ray records 1 and 3 of every level from 5 up, and also on record 2 of level 6.
struct SurfaceJob {
    SurfaceJob() : vol(16, 16, 10, 1.0, 1.0), table(vol.job)
    {
        arch[0].d[0] = 5;
        for (int j = 1; j <= 5; ++j) {
            arch[j].d[4] = 10.0 * j;
            arch[j].d[5] = 20.0 + j;
            arch[j].d[6] = 0.6;
            arch[j].d[7] = 0.08 * j;
        }
        vol.job.m_pArchRecords = arch;
        vol.job.m_pPointLists = &lists;
        for (int level = 5; level <= 7; ++level)
            for (int j : {1, 3})
                SetC(level, j);
        SetC(6, 2);
        finder.m_sFirstLevel = 2;
        finder.m_sJawBottom = 4;
        finder.m_sJawTop = 7;
    }
    void SetC(int level, int j)
    {
        ZCFRayRecord& r = table.levels[level][j];
        r.cx = 100.0f * level + j;
        r.cy = 200.0f * level + j;
        r.cz = static_cast<float>(level);
    }

    MicroVolume vol;
    RayTable table;
    ZCFArchRecord arch[16];
    CZCFPointListArray lists;
    CZCFCurveFinder finder{&vol.job};
};

} // namespace

TEST(ZCFSurface, ListsTakeCrossingsOrCurvePoints)
{
    SurfaceJob s;
    ASSERT_TRUE(s.finder.OutputSurface());
    ASSERT_EQ(s.lists.m_nCount, 6);   // levels 2 .. 7
    for (int k = 0; k < 6; ++k) {
        const int level = 2 + k;
        const CZCFPointList& list = s.lists.m_pLists[k];
        ASSERT_EQ(list.m_nCapacity, 4);
        ASSERT_EQ(list.m_nCount, 4);
        // Levels at or below the bottom (2 .. 4) take level 5's crossings where set, else the curve point.
        const int source = level > 4 ? level : 5;
        for (int j = 1; j <= 4; ++j) {
            const ZCFPoint& p = list.m_pPoints[j - 1];
            const bool set = j == 1 || j == 3 || (source == 6 && j == 2);
            EXPECT_FLOAT_EQ(p.x, set ? 100.0f * source + j : 10.0f * j) << level << " " << j;
            EXPECT_FLOAT_EQ(p.y, set ? 200.0f * source + j : 20.0f + j) << level << " " << j;
            EXPECT_EQ(p.z, static_cast<float>(level));
            EXPECT_FLOAT_EQ(p.nx, 0.6f);
            EXPECT_FLOAT_EQ(p.ny, 0.08f * j);
        }
    }
}

TEST(ZCFSurface, MissingInputsAndInterruption)
{
    {
        SurfaceJob s;
        s.vol.job.m_pPointLists = nullptr;
        EXPECT_FALSE(s.finder.OutputSurface());
    }
    {
        SurfaceJob s;
        s.vol.job.m_pArchRecords = nullptr;
        EXPECT_FALSE(s.finder.OutputSurface());
    }
    {
        // Interrupted: FALSE with the cancel flag set.
        SurfaceJob s;
        s.finder.m_phInterruptEvent = &s.vol.interrupt;
        SetEvent(s.vol.interrupt);
        EXPECT_FALSE(s.finder.OutputSurface());
        EXPECT_TRUE(s.finder.IsCancelled());
    }
    {
        // A jaw bottom at the top: the levels below it take the curve points (no level above the bottom to read).
        SurfaceJob s;
        s.finder.m_sJawBottom = 10;
        s.finder.m_sJawTop = 10;
        s.finder.m_sFirstLevel = 9;
        ASSERT_TRUE(s.finder.OutputSurface());
        ASSERT_EQ(s.lists.m_nCount, 2);
        EXPECT_FLOAT_EQ(s.lists.m_pLists[1].m_pPoints[0].x, 10.0f);
    }
}
