/*
 * Run keeps a Batch on its own stack, queues a pointer to it and claims parts alongside the
 * helpers, then waits until every part has returned. The pool's lock guards the queue and the
 * batch counters and is released while a part runs. ForEach builds on Run: each part is a loop
 * that draws item numbers from a shared counter.
 */
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>

namespace vx {

struct WorkerPool::Batch {
    // Borrowed from Run's caller; it stays valid because Run does not return before the last part
    // has.
    const std::function<void(int)>* job = nullptr;
    int parts = 0;
    int next = 0;       // the next part to hand out (under the pool's lock)
    int finished = 0;   // parts that have returned (under the pool's lock)
    std::exception_ptr error;
};

WorkerPool& WorkerPool::Shared()
{
    // hardware_concurrency may report 0, which is taken as one core and so no helpers; 8 cores
    // give 7.
    static WorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

WorkerPool::WorkerPool(int helpers)
{
    for (int i = 0; i < helpers; ++i) {
        try {
            m_Helpers.emplace_back([this] { HelperLoop(); });
        } catch (...) {
            break;   // fewer threads: the jobs are shared among those that started
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Set under the lock, so a helper between testing the condition and falling asleep cannot
        // miss the wake-up.
        m_bStopping = true;
    }
    m_Work.notify_all();
    for (std::thread& t : m_Helpers)
        t.join();
}

bool WorkerPool::ClaimPart(Batch* batch, int& part)
{
    if (batch->next >= batch->parts)
        return false;
    part = batch->next++;
    if (batch->next >= batch->parts) {
        // Every part is handed out: no thread may find the batch any more (its caller frees it once all returned).
        const auto at = std::find(m_Queue.begin(), m_Queue.end(), batch);
        // Run does not queue a batch of one part, or any batch when there are no helpers, so it
        // may be absent here.
        if (at != m_Queue.end())
            m_Queue.erase(at);
    }
    return true;
}

void WorkerPool::HelperLoop()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        m_Work.wait(lock, [this] { return m_bStopping || !m_Queue.empty(); });
        // Stopping wins over queued work.
        if (m_bStopping)
            return;
        Batch* batch = m_Queue.front();
        int part = 0;
        if (!ClaimPart(batch, part))
            continue;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*batch->job)(part);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !batch->error)
            batch->error = error;
        // Counted and signalled under the lock, because the batch may be gone once its caller can
        // proceed. All waiters are woken, since several Run calls can share m_Done.
        if (++batch->finished == batch->parts)
            m_Done.notify_all();
    }
}

void WorkerPool::Run(int parts, const std::function<void(int)>& job)
{
    if (parts <= 0)
        return;
    Batch batch;
    batch.job = &job;
    batch.parts = parts;
    std::unique_lock<std::mutex> lock(m_Lock);
    if (parts > 1 && !m_Helpers.empty()) {
        m_Queue.push_back(&batch);
        // The caller takes a share, so 4 parts need 3 helpers: with 7 helpers three are notified,
        // with 3 all are.
        if (parts - 1 >= static_cast<int>(m_Helpers.size()))
            m_Work.notify_all();
        else
            for (int i = 1; i < parts; ++i)
                m_Work.notify_one();
    }
    int part = 0;
    while (ClaimPart(&batch, part)) {
        lock.unlock();
        std::exception_ptr error;
        try {
            job(part);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !batch.error)
            batch.error = error;
        // No signal needed: only this thread waits for this batch.
        ++batch.finished;
    }
    m_Done.wait(lock, [&batch] { return batch.finished == batch.parts; });
    lock.unlock();
    if (batch.error)
        std::rethrow_exception(batch.error);
}

void WorkerPool::ForEach(int count, int threads, const std::function<void(int item, int thread)>& work)
{
    if (count <= 0)
        return;
    // At least one and no more than the items or the pool's threads: 3 items with 8 threads asked
    // for give at most 3 parts, and 0 threads gives 1.
    const int parts = std::clamp(threads, 1, std::min(count, Threads()));
    // Relaxed order is enough, as the counter only has to give each number out once; Run's lock
    // makes the results visible to the caller.
    std::atomic<int> next{0};
    Run(parts, [&](int thread) {
        for (int item = next.fetch_add(1, std::memory_order_relaxed); item < count;
             item = next.fetch_add(1, std::memory_order_relaxed))
            work(item, thread);
    });
}

} // namespace vx
