#include "detection/nce/NCEContext.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint16_t> Values(const std::vector<NCEPoint16>& points)
{
    std::vector<std::uint16_t> v;
    for (const NCEPoint16& p : points) {
        v.push_back(static_cast<std::uint16_t>(p.x));
        v.push_back(static_cast<std::uint16_t>(p.y));
        v.push_back(static_cast<std::uint16_t>(p.z));
    }
    return v;
}

// A context set up on the points of a volume of the given extents (the volume itself is not read).
void SetUpContext(CNCEContext& context, CNCEParams& params, std::vector<std::uint16_t>& marked, float voxel, int columns,
           int rows, int slices)
{
    params.m_fVoxelSize = voxel;
    params.m_nColumns = columns;
    params.m_nRows = rows;
    params.m_nSlices = slices;
    params.m_pMarkedPath = &marked;
    ASSERT_TRUE(context.Setup(params));
}

} // namespace

TEST(NCEContext, MarkedPointsAreOrderedByYAndTheLastTwoExchangedWhenTheLastContinuesCloseBy)
{
    struct Case {
        float voxel;
        std::vector<NCEPoint16> marked;
        std::vector<NCEPoint16> ordered;
    };
    const Case cases[] = {
        {1.0f, {{5, 10, 5}, {5, 50, 5}, {5, 30, 5}}, {{5, 50, 5}, {5, 30, 5}, {5, 10, 5}}},
        // Ten voxels apart at 1 mm: beyond 8 mm, no exchange; at 0.25 mm the same points are 2.5 mm apart.
        {1.0f, {{100, 200, 50}, {100, 150, 50}, {100, 140, 50}}, {{100, 200, 50}, {100, 150, 50}, {100, 140, 50}}},
        {0.25f, {{100, 200, 50}, {100, 150, 50}, {100, 140, 50}}, {{100, 200, 50}, {100, 140, 50}, {100, 150, 50}}},
        // Five voxels apart, straight on: exchanged.
        {1.0f, {{100, 145, 50}, {100, 200, 50}, {100, 150, 50}}, {{100, 200, 50}, {100, 145, 50}, {100, 150, 50}}},
        // Close, but turning by 68 degrees: kept.
        {1.0f, {{100, 200, 50}, {100, 150, 50}, {105, 148, 50}}, {{100, 200, 50}, {100, 150, 50}, {105, 148, 50}}},
        // Straight on along a slanted line, where rounding takes the cosine just beyond 1: exchanged.
        {1.0f, {{10, 300, 3}, {12, 298, 5}, {13, 297, 6}}, {{10, 300, 3}, {13, 297, 6}, {12, 298, 5}}},
        // Equal y keeps the marked order.
        {1.0f, {{1, 50, 5}, {2, 50, 5}, {3, 10, 5}}, {{1, 50, 5}, {2, 50, 5}, {3, 10, 5}}},
        // Two points stay as marked; four are sorted and only the last two considered.
        {1.0f, {{5, 10, 5}, {5, 50, 5}}, {{5, 10, 5}, {5, 50, 5}}},
        {1.0f, {{9, 20, 9}, {9, 80, 9}, {9, 23, 9}, {9, 60, 9}}, {{9, 80, 9}, {9, 60, 9}, {9, 20, 9}, {9, 23, 9}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> marked = Values(c.marked);
        CNCEParams params;
        CNCEContext context;
        SetUpContext(context, params, marked, c.voxel, 512, 512, 200);
        context.OrderMarkedPoints();
        EXPECT_EQ(c.ordered, context.m_points) << "case with first point y " << c.marked[0].y;
        EXPECT_EQ(context.m_points.data(), context.m_info.m_pPoints);
    }
}

TEST(NCEContext, WorkingBoxWidensThePointsBySixMillimetresAndNinePointSixAboveAndStaysInTheVolume)
{
    struct Case {
        float voxel;
        int extents[3];
        std::vector<NCEPoint16> marked;
        NCEBox box;
    };
    const Case cases[] = {
        // 0.25 mm: x = 2 - 24 is clamped to 0; 24 slices below the lowest index and 38 above the highest.
        {0.25f, {200, 200, 200}, {{2, 100, 100}, {50, 120, 110}}, {0, 76, 76, 74, 144, 148}},
        // 1 mm: clamped on every side of a small volume.
        {1.0f, {64, 64, 40}, {{60, 3, 1}, {30, 40, 36}}, {24, 0, 0, 63, 46, 39}},
        // Whole numbers of voxels stay whole: 6 mm at 0.3 mm is 20 voxels, at 0.4 mm 15, and 9.6 mm at 0.4 mm 24.
        {0.3f, {400, 400, 134}, {{100, 100, 50}, {120, 150, 60}}, {80, 80, 30, 140, 170, 92}},
        {0.4f, {160, 160, 100}, {{100, 100, 50}, {120, 150, 60}}, {85, 85, 35, 135, 159, 84}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> marked = Values(c.marked);
        CNCEParams params;
        CNCEContext context;
        SetUpContext(context, params, marked, c.voxel, c.extents[0], c.extents[1], c.extents[2]);
        context.ComputeWorkingBox();
        const NCEVolumeInfo& i = context.m_info;
        EXPECT_EQ((std::vector<int>{c.box.x0, c.box.y0, c.box.z0, c.box.x1, c.box.y1, c.box.z1}),
                  (std::vector<int>{i.m_nX0, i.m_nY0, i.m_nZ0, i.m_nX1, i.m_nY1, i.m_nZ1}))
            << "voxel " << c.voxel;
    }
}

// A canal like the test block's: on an arc of radius 60 mm over 40 degrees, rising 8 mm end to end, marked at its
// two ends. The lumen, its 0.5 mm wall and 2 mm around them lie inside the working box of the two marked points.
// The arc runs front to back and bends without turning back on either axis, as a mandibular canal does.
TEST(NCEContext, WorkingBoxOfACanalsEndsHoldsTheCanalItsWallAndTwoMillimetresAround)
{
    struct Case {
        float voxel;
        int columns;
        double lumen;
    };
    const Case cases[] = {{0.4f, 160, 2.0}, {0.4f, 160, 2.6}, {0.4f, 160, 3.5}, {0.25f, 416, 2.6}, {0.3f, 400, 3.5}};
    for (const Case& c : cases) {
        const double v = c.voxel;
        const int slices = static_cast<int>(40.0 / v);
        const double reach = c.lumen / 2.0 + 0.5 + 2.0; // mm around the centre line
        // The centre line at 0.1 mm steps, in millimetres: arc centre (-18, 4) mm, angles 10..50 degrees.
        std::vector<std::array<double, 3>> line;
        const double radius = 60.0, sweep = 40.0 * std::numbers::pi / 180.0, start = 10.0 * std::numbers::pi / 180.0;
        const int steps = static_cast<int>(radius * sweep / 0.1);
        for (int k = 0; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            line.push_back({-18.0 + radius * std::cos(start + t * sweep), 4.0 + radius * std::sin(start + t * sweep),
                            24.0 - 8.0 * t});
        }
        auto index = [&](double mm) { return static_cast<std::uint16_t>(std::lround(mm / v)); };
        std::vector<std::uint16_t> marked;
        for (const auto& end : {line.front(), line.back()})
            for (double mm : end)
                marked.push_back(index(mm));

        CNCEParams params;
        CNCEContext context;
        SetUpContext(context, params, marked, c.voxel, c.columns, c.columns, slices);
        context.ComputeWorkingBox();
        const NCEVolumeInfo& i = context.m_info;
        const double lo[3] = {double(i.m_nX0), double(i.m_nY0), double(i.m_nZ0)};
        const double hi[3] = {double(i.m_nX1), double(i.m_nY1), double(i.m_nZ1)};
        int outside = 0;
        for (const auto& p : line)
            for (int a = 0; a < 3; ++a)
                outside += (p[a] - reach) / v < lo[a] || (p[a] + reach) / v > hi[a];
        EXPECT_EQ(0, outside) << "voxel " << c.voxel << " lumen " << c.lumen;
    }
}

TEST(NCEContext, SetupCopiesTheDescriptionAndCompletePointsOnly)
{
    std::vector<std::int16_t> slice(16 * 16);
    std::vector<std::int16_t*> slices(8, slice.data());
    std::int32_t cancel = 0;
    std::vector<std::uint16_t> marked{1, 2, 3, 4, 5, 6, 7, 8};
    CNCEParams params;
    params.m_ppSlices = slices.data();
    params.m_nIntensityOffset = 1024;
    params.m_pnCancel = &cancel;
    CNCEContext context;
    SetUpContext(context, params, marked, 0.3f, 16, 16, 8);
    const NCEVolumeInfo& i = context.m_info;
    EXPECT_EQ(slices.data(), i.m_ppSlices);
    EXPECT_EQ(16, i.m_nColumns);
    EXPECT_EQ(8, i.m_nSlices);
    EXPECT_EQ(0.3f, i.m_fVoxelSizeX);
    EXPECT_EQ(0.3f, i.m_fVoxelSizeZ);
    EXPECT_EQ(1024, i.m_nIntensityOffset);
    EXPECT_EQ(&cancel, i.m_pnCancel);
    EXPECT_EQ(&context.m_path, i.m_pPath);
    ASSERT_EQ(2, i.m_nPoints);
    EXPECT_EQ((NCEPoint16{4, 5, 6}), i.m_pPoints[1]);

    // A second setup replaces the points and keeps the path.
    context.m_path.Add({1.0f, 2.0f, 3.0f});
    marked.resize(6);
    marked[0] = 9;
    ASSERT_TRUE(context.Setup(params));
    EXPECT_EQ((NCEPoint16{9, 2, 3}), context.m_info.m_pPoints[0]);
    EXPECT_EQ(1, context.m_path.GetCount());
}

TEST(NCEContext, TheCancelRequestIsSeenWhenSetFromAnotherThread)
{
    EXPECT_FALSE(NCECancelRequested(nullptr));
    std::int32_t cancel = 0;
    NCEVolumeInfo info;
    info.m_pnCancel = &cancel;
    EXPECT_FALSE(info.CancelRequested());
    std::thread setter([&cancel] { std::atomic_ref<std::int32_t>(cancel).store(1, std::memory_order_relaxed); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!info.CancelRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    setter.join();
    EXPECT_TRUE(info.CancelRequested());
}
