// Status of the extraction when a stage fails, is cancelled or runs out of memory, and its determinism.
#include "detection/nce/CanalTracer.h"
#include "detection/nce/NCEContext.h"
#include "detection/nce/NCEParams.h"
#include "detection/nce/SubVolumeResampler.h"
#include "tests/detection/nce/ExtractCallFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Noisy bone of 500 with a dark tube (40) of radius 3 voxels along x, columns x 40 x 30 voxels.
struct TubeCall : ExtractCall {
    TubeCall(int columns, float voxel)
    {
        const int rows = 40, depth = 30;
        // The seed is fixed and the generator is plain unsigned arithmetic that wraps, so two
        // TubeCalls built with the same arguments hold identical voxels. The tests that compare
        // the results of separate calls rest on this.
        std::uint32_t seed = 12345;
        volume.assign(depth, std::vector<std::int16_t>(static_cast<std::size_t>(columns) * rows));
        for (int z = 0; z < depth; ++z)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    // Taken from the upper bits, since the low bits of such a generator repeat
                    // after short periods. The noise spans -30 to 30, so the tube holds 10 to 70
                    // and the bone 470 to 530, and the two never overlap.
                    const int noise = static_cast<int>((seed >> 16) % 61) - 30;
                    // The axis climbs 0.02 slices per column: in the widest volume used, 512
                    // columns, it reaches z = 25.22 at x = 511, so the radius of 3 still fits in
                    // the 30 slices.
                    const double r = std::hypot(y - 20.0, z - 15.0 - 0.02 * x);
                    volume[z][static_cast<std::size_t>(y) * columns + x] =
                        static_cast<std::int16_t>((r < 3.0 ? 40 : 500) + noise);
                }
        // The marks lie 40 columns apart around the middle whatever the width. With 64 columns
        // they are x = 12 and 52, and their z values 15.24 and 16.04 round to 15 and 16.
        const int x0 = columns / 2 - 20, x1 = columns / 2 + 20;
        marked = {std::uint16_t(x0), 20, std::uint16_t(15 + 0.02 * x0 + 0.5), std::uint16_t(x1), 20,
                  std::uint16_t(15 + 0.02 * x1 + 0.5)};
        Bind(columns, rows, voxel);
    }
};

} // namespace

TEST(CanalTracingStatus, AllocationFailuresInEveryStageGiveFourAndTheOutputsStayUntouched)
{
    TubeCall reference(64, 0.4f);
    ASSERT_EQ(NCEExtractCanal(&reference.params), NCE_OK);
    ASSERT_GT(reference.path.size(), 3u);
    ASSERT_GT(reference.voxels.size(), 3u);

    // Six derivative volumes, the mask, three search volumes, the stencil and the voxel marks: 12 allocations.
    for (int n = 0; n < 12; ++n) {
        TubeCall call(64, 0.4f);
        // The first n allocations succeed and the next one fails, so the loop moves the failure
        // through the stages in turn. Each pass needs a fresh call whose outputs have not been
        // written.
        NCEFailAllocationsAfter(n);
        const int result = NCEExtractCanal(&call.params);
        // Switched off before anything else runs, or the limit would carry over into later
        // extractions.
        NCEFailAllocationsAfter(-1);
        EXPECT_EQ(result, NCE_OUT_OF_MEMORY) << n;
        EXPECT_TRUE(call.OutputsUntouched()) << n;
    }
    TubeCall enough(64, 0.4f);
    // The other side of the boundary: twelve allowed allocations are just enough. A stage that
    // gains or loses an allocation breaks this run or the last pass of the loop, and both counts
    // must then change together.
    NCEFailAllocationsAfter(12);
    EXPECT_EQ(NCEExtractCanal(&enough.params), NCE_OK);
    NCEFailAllocationsAfter(-1);
    EXPECT_EQ(enough.path, reference.path);
    EXPECT_EQ(enough.voxels, reference.voxels);
    EXPECT_EQ(enough.grade, reference.grade);

    // The resampler of a fine scan of many columns: its memory failure is one of the tracing.
    TubeCall fine(404, 0.3f);
    // The resampler has its own failure counter. 404 columns at 0.3 mm are enough to bring it into
    // use.
    ResamplerFailAllocationsAfter(0);
    EXPECT_EQ(NCEExtractCanal(&fine.params), NCE_OUT_OF_MEMORY);
    ResamplerFailAllocationsAfter(-1);
    EXPECT_TRUE(fine.OutputsUntouched());
    // The same call is run again, so a failed attempt must leave its inputs fit for another.
    EXPECT_EQ(NCEExtractCanal(&fine.params), NCE_OK);
    EXPECT_GT(fine.path.size(), 3u);
}

TEST(CanalTracingStatus, CancelBeforeAndDuringTheCall)
{
    TubeCall before(64, 0.4f);
    before.cancel = 1;
    EXPECT_EQ(NCEExtractCanal(&before.params), NCE_CANCELLED);
    EXPECT_TRUE(before.OutputsUntouched());

    // A stop request during the run ends it soon, with 0 (seen inside a stage) or 2 (between stages).
    for (int delayMs : {0, 5, 20, 60}) {
        TubeCall call(64, 0.4f);
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point stopped;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            stopped = std::chrono::steady_clock::now();
            // The extraction may read the flag while this thread writes it, hence the atomic
            // access to a plain integer. Relaxed order is enough because no other data is handed
            // over with it.
            std::atomic_ref<std::int32_t>(call.cancel).store(1, std::memory_order_relaxed);
        });
        const int result = NCEExtractCanal(&call.params);
        // Joined before the early continue: the thread refers to locals of this pass, and
        // destroying a thread that is still joinable ends the program.
        stopper.join();
        if (result == NCE_OK)
            continue; // finished before the request
        EXPECT_TRUE(result == NCE_NOT_FOUND || result == NCE_CANCELLED) << delayMs << ": " << result;
        EXPECT_TRUE(call.OutputsUntouched()) << delayMs;
    }
}

TEST(CanalTracingStatus, TheSameInputGivesTheSamePathOnOneAndEightThreads)
{
    TubeCall call(64, 0.4f);
    std::vector<LibImage::CPt3Df> paths[2];
    const int threads[2] = {1, 8};
    for (int i = 0; i < 2; ++i) {
        CNCEContext context;
        ASSERT_TRUE(context.Setup(call.params));
        context.OrderMarkedPoints();
        context.ComputeWorkingBox();
        // The stages are run by hand here so that the thread count can be set. The tracer takes
        // the context's volume info once the points are ordered and the box is computed, and the
        // path is read from the context after Run.
        CCanalTracer tracer(context.m_info);
        tracer.m_nThreads = threads[i];
        ASSERT_EQ(tracer.Run(), 1);
        paths[i] = context.m_path.Points();
    }
    // Compared exactly, without a tolerance: even a rounding difference that depended on how the
    // work was split would fail.
    EXPECT_EQ(paths[0], paths[1]);
    TubeCall again(64, 0.4f);
    ASSERT_EQ(NCEExtractCanal(&call.params), NCE_OK);
    ASSERT_EQ(NCEExtractCanal(&again.params), NCE_OK);
    EXPECT_EQ(call.path, again.path);
    EXPECT_EQ(call.voxels, again.voxels);
}

TEST(CanalTracingStatus, OnlyFineScansOfMoreThanFourHundredColumnsAreResampled)
{
    struct Case {
        int columns;
        float voxel;
        bool resampled;
    };
    // Both conditions are needed: 401 and 400 columns at 0.3 mm lie on either side of the column
    // limit, and 512 columns at 0.4 mm are wide enough but too coarse.
    for (const Case& c : {Case{512, 0.3f, true}, Case{401, 0.3f, true}, Case{400, 0.3f, false}, Case{512, 0.4f, false}}) {
        TubeCall call(c.columns, c.voxel);
        CNCEContext context;
        ASSERT_TRUE(context.Setup(call.params));
        context.OrderMarkedPoints();
        context.ComputeWorkingBox();
        CCanalTracer tracer(context.m_info);
        EXPECT_EQ(tracer.Run(), 1) << c.columns << " " << c.voxel;
        EXPECT_EQ(tracer.m_figures.resampled, c.resampled) << c.columns << " " << c.voxel;
        // The path is in the caller's voxels either way: it ends near the marked points, on the tube's axis.
        ASSERT_GE(context.m_path.GetCount(), 2);
        const LibImage::CPt3Df& first = context.m_path.Points().front();
        const LibImage::CPt3Df& last = context.m_path.Points().back();
        // Both marks have y = 20, so ordering keeps them as given and the path's front belongs to
        // the first mark.
        EXPECT_NEAR(first.x, call.marked[0], 3.0) << c.columns << " " << c.voxel;
        EXPECT_NEAR(last.x, call.marked[3], 3.0) << c.columns << " " << c.voxel;
        for (const LibImage::CPt3Df& p : context.m_path.Points()) {
            // Coordinates left on a coarser grid would fail here: y = 20 at 0.3 mm is 6 mm, which
            // is only 15 voxels of 0.4 mm.
            EXPECT_NEAR(p.y, 20.0, 1.5) << c.columns << " " << c.voxel;
            EXPECT_NEAR(p.z, 15.0 + 0.02 * p.x, 1.5) << c.columns << " " << c.voxel;
        }
    }
}
