// The program's one pool of worker threads, sized to the cores: engines that share the rows of a picture among threads
// hand it a job instead of starting threads for each call. The calling thread takes part, so a job never waits for
// a free worker: what the pool's threads have not started when the caller is done with its own part, the caller
// runs itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class WorkerPool {
public:
    // The shared pool: one thread fewer than the machine has cores (the caller is the last one).
    static WorkerPool& Shared();

    explicit WorkerPool(int helpers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that can work on one job at the same time, the caller included.
    int Threads() const { return static_cast<int>(m_Helpers.size()) + 1; }

    // Runs job(0) .. job(parts - 1), each once, on the caller and the pool's threads, and returns when all have
    // returned. The first exception a part throws is thrown again here (the other parts still run).
    void Run(int parts, const std::function<void(int)>& job);

    // Shares the items 0 .. count - 1 among up to `threads` threads (the caller included): each thread takes the next
    // item until none is left. `work(item, thread)` gets the index of the thread (0 .. threads - 1) for its scratch.
    void ForEach(int count, int threads, const std::function<void(int item, int thread)>& work);

private:
    struct Batch;
    void HelperLoop();
    bool ClaimPart(Batch* batch, int& part);  // under m_Lock

    std::mutex m_Lock;
    std::condition_variable m_Work;
    std::condition_variable m_Done;
    std::deque<Batch*> m_Queue;
    std::vector<std::thread> m_Helpers;
    bool m_bStopping = false;
};

} // namespace vx
