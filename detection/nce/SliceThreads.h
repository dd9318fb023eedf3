// Spreading independent items (slices, rows of slices) over threads. Each item writes only its own part of the
// output, so the result is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The number of threads to use for `requested` (0: the machine's cores), never more than there are items.
inline int NCEThreadCount(int requested, int items)
{
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int wanted = requested > 0 ? std::min(requested, cores) : cores;
    return std::max(1, std::min(wanted, items));
}

// Runs work(i) for every i in 0..count-1 on up to `threads` threads (0: the machine's cores); items are taken in
// order by whichever thread is free. work returns false to stop: no further item starts and ForEachIndex returns
// false. An exception thrown by an item stops the others and is rethrown here.
template <typename Work>
bool ForEachIndex(int count, int threads, Work work)
{
    const int n = NCEThreadCount(threads, count);
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            for (int i = next++; i < count && !stopped.load(std::memory_order_relaxed); i = next++) {
                if (!work(i))
                    stopped = true;
            }
        } catch (...) {
            stopped = true;
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(n - 1));
    for (int t = 1; t < n; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return !stopped;
}
