// The first two stages on a volume: marking a textured horseshoe of bone, reading its outline and fitting the arch.
#include "detection/zcf/ZCFCurveFinder.h"
#include "tests/detection/zcf/ZCFFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;

} // namespace

TEST(ZCFRun, TexturedHorseshoeGivesAnArchOnItsMiddleLine)
{
    // 160 x 160 pixels of 0.5 mm, 64 slices of 1 mm; rays from (80, 96). Bone (1200 +- 250) on levels 10-60 in the
    // upper half of the ring of radii 30-45 pixels around the ray centre, with legs going back to row 130.
    MicroVolume vol(160, 160, 64, 0.5, 1.0);
    vol.job.m_sFillValue = -1000;
    RayTable table(vol.job);
    zcftest::FillTexturedHorseshoe(vol);
    CZCFCurveFinder finder(&vol.job);
    ASSERT_TRUE(finder.ExtractBoundaries());
    // Jaw top: the first level with dense front voxels below level 62 is 60. The probes along column 80 would meet
    // bone only below level 41, where they stop: the bottom falls back to 60 - 51 = 9 and the first level to 1; the
    // front repair may raise the bottom where the growing left a level's front unmarked.
    EXPECT_EQ(finder.m_sJawTop, 60);
    EXPECT_EQ(finder.m_sFirstLevel, 1);
    EXPECT_GE(finder.m_sJawBottom, 9);
    // The fitting on one thread and on four gives the same records.
    const auto outline = table.levels;
    finder.m_nFitThreads = 1;
    ASSERT_TRUE(finder.FitArch());
    const auto oneThread = table.levels;
    const int count = static_cast<int>(vol.job.m_pArchRecords[0].d[0]);
    const std::vector<ZCFArchRecord> oneThreadArch(vol.job.m_pArchRecords, vol.job.m_pArchRecords + count + 1);
    table.levels = outline;
    table.pointers.clear();
    for (auto& level : table.levels)
        table.pointers.push_back(level.data());
    vol.job.m_ppRayRecords = table.pointers.data();
    vol.sink.progress.clear();
    finder.m_nFitThreads = 4;
    ASSERT_TRUE(finder.FitArch());
    for (std::size_t z = 0; z < oneThread.size(); ++z)
        ASSERT_EQ(std::memcmp(oneThread[z].data(), table.levels[z].data(), oneThread[z].size() * sizeof(ZCFRayRecord)), 0)
            << z;
    ASSERT_EQ(static_cast<int>(vol.job.m_pArchRecords[0].d[0]), count);
    EXPECT_EQ(std::memcmp(oneThreadArch.data(), vol.job.m_pArchRecords, oneThreadArch.size() * sizeof(ZCFArchRecord)), 0);
    EXPECT_GT(finder.m_sReferenceLevel, finder.m_sJawBottom);
    EXPECT_LT(finder.m_sReferenceLevel, finder.m_sJawTop);
    const ZCFArchRecord* arch = vol.job.m_pArchRecords;
    const int m = static_cast<int>(arch[0].d[0]);
    int onRing = 0;
    double worst = 0, worstDot = 1;
    for (int j = 1; j <= m; ++j) {
        const double* d = arch[j].d;
        if (d[5] < 90) {
            ++onRing;
            worst = std::max(worst, std::fabs(std::hypot(d[4] - 80, d[5] - 96) - 37.5));
            const double r = std::hypot(d[4] - 80, d[5] - 96);
            worstDot = std::min(worstDot, (d[6] * (d[4] - 80) + d[7] * (d[5] - 96)) / r);
        }
    }
    // The arch over the ring lies on its middle circle (radius 37.5) within a pixel, normals pointing outwards.
    EXPECT_GE(onRing, 100);
    EXPECT_LE(worst, 1.0);
    EXPECT_GT(worstDot, 0.98);
    const auto& p = vol.sink.progress;
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), 95);
    delete[] vol.job.m_pArchRecords;
}
