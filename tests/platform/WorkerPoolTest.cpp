// The worker pool: every part runs once, whatever the pool's size and however many callers share it, an exception
// of a part reaches the caller, and a part that itself uses the pool does not wait for itself.
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(WorkerPool, EveryItemOnceFromSeveralCallersAndNested)
{
    for (int helpers : {0, 1, 3}) {
        SCOPED_TRACE(helpers);
        vx::WorkerPool pool(helpers);
        EXPECT_EQ(pool.Threads(), helpers + 1);
        std::vector<std::atomic<int>> seen(4 * 500);
        std::vector<std::thread> callers;
        for (int c = 0; c < 4; ++c) {
            callers.emplace_back([&, c] {
                pool.ForEach(500, 8, [&](int item, int thread) {
                    EXPECT_GE(thread, 0);
                    EXPECT_LT(thread, pool.Threads());
                    // A part that shares its own work among the pool again.
                    std::atomic<int> inner{0};
                    pool.ForEach(3, 3, [&](int, int) { ++inner; });
                    EXPECT_EQ(inner.load(), 3);
                    ++seen[static_cast<std::size_t>(c * 500 + item)];
                });
            });
        }
        for (std::thread& t : callers)
            t.join();
        for (const std::atomic<int>& n : seen)
            ASSERT_EQ(n.load(), 1);
    }
}

TEST(WorkerPool, AnExceptionOfAPartReachesTheCallerAfterAllParts)
{
    vx::WorkerPool pool(2);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.Run(6,
                          [&](int part) {
                              ++ran;
                              if (part == 2)
                                  throw std::runtime_error("part 2");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 6);
    // The pool still works.
    ran = 0;
    pool.Run(4, [&](int) { ++ran; });
    EXPECT_EQ(ran.load(), 4);
}

} // namespace
