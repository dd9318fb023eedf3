#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace vx::ui {
namespace {

struct Call {
    enum class State { Queued, Running, Done, Dropped };
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable cv;
    State state = State::Queued;
    std::atomic<bool> senderWaits{false};   // a sent call whose sender is blocked until it has run
};

struct Queue {
    std::mutex mutex;
    std::deque<std::shared_ptr<Call>> calls;
    QCoreApplication* app = nullptr;   // the application the queue serves; null before first use and after it ended
    bool ended = false;
};

Queue& TheQueue()
{
    static Queue* q = new Queue;   // never destroyed: workers may still reach it while the process ends
    return *q;
}

void Finish(const std::shared_ptr<Call>& c, Call::State s)
{
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->state = s;
        c->fn = nullptr;
    }
    c->cv.notify_all();
}

// Runs when the application object is destroyed: nothing queued will run any more.
void DropAll()
{
    Queue& q = TheQueue();
    std::deque<std::shared_ptr<Call>> dropped;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        dropped.swap(q.calls);
        q.app = nullptr;
        q.ended = true;
    }
    for (auto& c : dropped)
        Finish(c, Call::State::Dropped);
}

void RunCall(const std::shared_ptr<Call>& c)
{
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->state != Call::State::Queued)
            return;
        c->state = Call::State::Running;
        fn = std::move(c->fn);
    }
    try {
        if (fn)
            fn();
    } catch (...) {
        // A failing call must not take the event loop down; its waiter is told it ran.
    }
    fn = nullptr;   // release what the call captured before its waiter continues
    Finish(c, Call::State::Done);
}

std::shared_ptr<Call> PopOldest()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.calls.empty())
        return nullptr;
    std::shared_ptr<Call> c = q.calls.front();
    q.calls.pop_front();
    return c;
}

// Takes the oldest call whose sender is blocked waiting for it; posted calls stay queued in their order.
std::shared_ptr<Call> PopOldestWaitedFor()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (auto it = q.calls.begin(); it != q.calls.end(); ++it) {
        if ((*it)->senderWaits.load()) {
            std::shared_ptr<Call> c = *it;
            q.calls.erase(it);
            return c;
        }
    }
    return nullptr;
}

// Runs the oldest queued call, if any (one per wake-up, so a call that opens a modal loop does not hold up the
// calls behind it: their own wake-ups arrive in the nested loop).
void RunOne()
{
    if (std::shared_ptr<Call> c = PopOldest())
        RunCall(c);
}

// Queues a call; false when there is no GUI thread to run it.
bool Enqueue(const std::shared_ptr<Call>& c)
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (q.app != app) {
        q.app = app;
        q.ended = false;
        qAddPostRoutine(&DropAll);
    }
    if (q.ended)
        return false;
    q.calls.push_back(c);
    // Posting under the queue's lock: the application's end (DropAll) cannot overtake it.
    QMetaObject::invokeMethod(app, [] { RunOne(); }, Qt::QueuedConnection);
    return true;
}

} // namespace

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

CallStatus CallOnGuiThread(std::function<void()> fn, DWORD timeoutMs)
{
    if (IsGuiThread()) {
        fn();
        return CallStatus::Done;
    }
    auto c = std::make_shared<Call>();
    c->fn = std::move(fn);
    c->senderWaits = true;
    if (!Enqueue(c))
        return CallStatus::Dropped;
    std::unique_lock<std::mutex> lock(c->mutex);
    auto finished = [&] { return c->state == Call::State::Done || c->state == Call::State::Dropped; };
    if (timeoutMs == INFINITE) {
        c->cv.wait(lock, finished);
    } else if (!c->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished)) {
        // Nobody waits for it any more: it runs from the GUI thread's own loop, like a posted call.
        c->senderWaits = false;
        return CallStatus::TimedOut;   // the call stays queued (or running) and finishes on its own
    }
    return c->state == Call::State::Done ? CallStatus::Done : CallStatus::Dropped;
}

bool PostToGuiThread(std::function<void()> fn)
{
    auto c = std::make_shared<Call>();
    c->fn = std::move(fn);
    return Enqueue(c);
}

bool RunOrPostToGuiThread(std::function<void()> fn)
{
    if (!IsGuiThread())
        return PostToGuiThread(std::move(fn));
    fn();
    return true;
}

int ServePendingCalls()
{
    if (!IsGuiThread())
        return 0;
    int n = 0;
    while (std::shared_ptr<Call> c = PopOldestWaitedFor()) {
        RunCall(c);
        ++n;
    }
    return n;
}

int PendingCallCount()
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return static_cast<int>(q.calls.size());
}

} // namespace vx::ui
