#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 320-column job: rays fan out from (160, 192).
CZCFJob RayJob()
{
    CZCFJob job;
    job.m_nColumns = 320;
    job.m_nRows = 320;
    job.m_nSlices = 4;
    job.m_nCenterX = 160;
    job.m_nCenterY = 192;
    return job;
}

} // namespace

TEST(ZCFRays, PointsMapToTheirRays)
{
    CZCFJob job = RayJob();
    CZCFCurveFinder finder(&job);
    EXPECT_DOUBLE_EQ(finder.m_dStartAngle, 260.0);
    EXPECT_DOUBLE_EQ(finder.m_dDegreesPerRay, 0.05);

    struct Case {
        double x, y;
        int index;
    } cases[] = {
        {160, 192, 5200},          // the centre itself: atan2(0, 0) = 0
        {60, 192, 1600},           // straight left
        {160, 92, 3400},           // straight up, toward the front teeth
        {260, 192, 5200},          // straight right
        {60, 92, 2500},            // up and left at 45 degrees
        {160, 292, 7000},          // straight down: outside the rays
        // 10.009 degrees either side of straight down (atan(0.1765)): phi 0.009 and 339.991 degrees.
        {160 - 1765, 192 + 10000, 0},
        {160 + 1765, 192 + 10000, 6800},   // the first index past the rays
        {160 - 1740, 192 + 10000, 7197},   // 9.87 degrees left of straight down: still uncovered
        {160.5, 92, 3406},         // atan2(100, 0.5) = 89.7135 degrees: phi 170.2865, position 3405.73
    };
    for (const Case& c : cases) {
        double position = 0.0;
        EXPECT_EQ(finder.RayIndex(c.x, c.y, &position), c.index) << c.x << ", " << c.y;
        EXPECT_NEAR(position, c.index, 0.5) << c.x << ", " << c.y;
    }
}

TEST(ZCFRays, FilingKeepsTheLatestPointAndDropsTheUncoveredSector)
{
    CZCFJob job = RayJob();
    CZCFCurveFinder finder(&job);
    std::vector<ZCFRayRecord> records(job.m_nRayCount + 1);

    finder.AddOuterPoint(records.data(), 100, 192, 7);    // ray 1600
    finder.AddOuterPoint(records.data(), 60, 192, 8);     // the same ray, farther out: replaces it
    finder.AddInnerPoint(records.data(), 120, 192, 9);    // the inner point of that ray, kept beside B
    const ZCFRayRecord& r = records[1600];
    EXPECT_EQ(r.bx, 60.0f);
    EXPECT_EQ(r.by, 192.0f);
    EXPECT_EQ(r.bz, 8.0f);
    EXPECT_EQ(r.ax, 120.0f);
    EXPECT_EQ(r.az, 9.0f);
    EXPECT_EQ(r.z, 9.0f);   // the level of the point filed last
    EXPECT_FLOAT_EQ(r.position, 1600.0f);

    // Straight down and just past the last ray: nothing is written anywhere.
    std::vector<ZCFRayRecord> before = records;
    finder.AddOuterPoint(records.data(), 160, 292, 5);
    finder.AddInnerPoint(records.data(), 160 + 1765, 192 + 10000, 5);
    EXPECT_EQ(std::memcmp(before.data(), records.data(), records.size() * sizeof(ZCFRayRecord)), 0);

    finder.AddInnerPoint(records.data(), 160 - 1765, 192 + 10000, 3);
    EXPECT_EQ(records[0].ay, 10192.0f);
    EXPECT_EQ(records[0].az, 3.0f);
}
