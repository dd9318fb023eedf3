/*
 * Runs a small job procedure on CWinThread objects and checks how they start, report their end and
 * are freed. A Job carries the settings into the thread and the observations back, and a subclass
 * raises a flag from its destructor so that the tests can see when an object goes. Objects on the
 * stack turn auto-delete off and are waited for before they leave scope. The job, its event and
 * the flag have to outlive the thread that uses them.
 */
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The atomic fields are written by the thread while the test may be reading them. The plain fields
// are set before the thread starts and stay unchanged while it runs.
struct Job {
    std::atomic<int> runs{0};
    std::atomic<int> seenPriority{0};
    std::atomic<DWORD> threadId{0};
    HANDLE release = nullptr;  // when set, the job waits for it
    UINT result = 0;
    CWinThread* self = nullptr;
};

// The order matters to the tests: the thread id is stored before the wait, so a nonzero id means
// the procedure has been entered, and the run count goes up last, when the other observations are
// in place.
UINT JobProc(LPVOID p)
{
    auto* job = static_cast<Job*>(p);
    job->threadId = GetCurrentThreadId();
    if (job->release)
        WaitForSingleObject(job->release, INFINITE);
    if (job->self)
        job->seenPriority = job->self->GetThreadPriority();
    ++job->runs;
    return job->result;
}

// A thread object that tells when it is destroyed.
class WatchedThread : public CWinThread {
public:
    WatchedThread(Job* job, std::atomic<bool>* destroyed) : CWinThread(JobProc, job), m_destroyed(destroyed) {}
    // Runs ahead of the base class destructor, so the flag means that destruction has begun.
    ~WatchedThread() override { *m_destroyed = true; }

private:
    std::atomic<bool>* m_destroyed;
};

// Polls for up to 2000 x 5 ms, about 10 seconds, and returns the flag's last state, so a flag that
// is never raised fails the test instead of hanging it.
bool WaitUntil(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 2000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

} // namespace

TEST(Thread, SuspendedThreadStartsAtTheResumeThatClearsItsCount)
{
    Job job;
    CWinThread thread(JobProc, &job);
    // The object lives on the stack, so the thread must not delete it at its end.
    thread.m_bAutoDelete = FALSE;
    job.self = &thread;
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    EXPECT_NE(nullptr, thread.m_hThread);
    EXPECT_NE(0u, thread.m_nThreadID);
    // Suspend and resume return the count as it was before the call. Created suspended, the thread
    // has 1; this call returns 1 and makes it 2, the first resume returns 2 and leaves 1, and the
    // second returns 1 and lets it run.
    EXPECT_EQ(1u, thread.SuspendThread());
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, thread.GetThreadPriority());
    EXPECT_TRUE(thread.SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(2u, thread.ResumeThread());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread.m_hThread, 50));
    EXPECT_EQ(0, job.runs);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.m_hThread, &code));
    EXPECT_EQ(STILL_ACTIVE, code);

    EXPECT_EQ(1u, thread.ResumeThread());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    EXPECT_EQ(1, job.runs);
    EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, job.seenPriority);
    EXPECT_EQ(thread.m_nThreadID, job.threadId.load());
    EXPECT_NE(GetCurrentThreadId(), job.threadId.load());
    EXPECT_EQ(0u, thread.ResumeThread());
}

TEST(Thread, ExitCodeIsTheProcedureResult)
{
    Job job;
    // A nonzero result can be told from the 0 a job gives by default.
    job.result = 1014;
    CWinThread thread(JobProc, &job);
    thread.m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.m_hThread, 10000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.m_hThread, &code));
    EXPECT_EQ(1014u, code);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.m_hThread, 0));  // stays signalled
}

TEST(Thread, EndNoticeRunsOnceAfterTheProcedureAndBeforeTheEndIsSignalled)
{
    Job job;
    CWinThread thread(JobProc, &job);
    thread.m_bAutoDelete = FALSE;
    std::atomic<int> notices{0};
    // The starting values of -1 and true would fail the checks below if the notice never ran.
    std::atomic<int> runsSeen{-1};
    std::atomic<bool> endedBefore{true};
    thread.m_fnEnded = [&] {
        runsSeen = job.runs.load();
        // A wait of 0 ms just asks for the state: the handle must not be signalled while the
        // notice runs.
        endedBefore = WaitForSingleObject(thread.m_hThread, 0) == WAIT_OBJECT_0;
        ++notices;
    };
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.m_hThread, 10000));
    EXPECT_EQ(1, notices.load());
    EXPECT_EQ(1, runsSeen.load());
    EXPECT_FALSE(endedBefore.load());
}

TEST(Thread, PriorityOfNoThreadIsTheErrorValue)
{
    // Without a procedure there is nothing to start, so creation fails and the later calls return
    // their error values.
    CWinThread plain;
    EXPECT_EQ(nullptr, plain.m_hThread);
    EXPECT_FALSE(plain.CreateThread());
    EXPECT_EQ(THREAD_PRIORITY_ERROR_RETURN, plain.GetThreadPriority());
    EXPECT_FALSE(plain.SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(-1), plain.ResumeThread());
}

TEST(Thread, BeginThreadDeletesItsObjectWhenDone)
{
    Job job;
    // Started suspended: a running auto-deleting thread may free its object at any moment.
    CWinThread* thread = AfxBeginThread(JobProc, &job, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(thread->m_bAutoDelete);
    thread->ResumeThread();
    // Watches the job, which belongs to the test. The thread pointer may dangle as soon as the
    // thread has been resumed.
    for (int i = 0; i < 2000 && job.runs == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, job.runs);

    std::atomic<bool> destroyed{false};
    auto* watched = new WatchedThread(&job, &destroyed);
    ASSERT_TRUE(watched->CreateThread());
    EXPECT_TRUE(WaitUntil(destroyed));
}

TEST(Thread, RunningThreadObjectIsFreedOnlyAfterItsThreadEnds)
{
    Job job;
    job.release = CreateEvent(nullptr, TRUE, FALSE);
    std::atomic<bool> destroyed{false};
    auto* thread = new WatchedThread(&job, &destroyed);
    thread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread->CreateThread());
    // Once the id is set, the procedure is running and about to block on the release event.
    for (int i = 0; i < 2000 && job.threadId == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(vx::IsThreadRunning(thread));
    // Hands the object over: from here on the test looks at the flag and leaves the pointer alone.
    vx::DeleteWhenEnded(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    SetEvent(job.release);
    EXPECT_TRUE(WaitUntil(destroyed));
    EXPECT_EQ(1, job.runs);
    // Closed last, because the job waits on this handle until it has been released.
    CloseHandle(job.release);
}

TEST(Thread, ThreadHeldAtItsStartIsFreedWithoutRunning)
{
    Job job;
    std::atomic<bool> destroyed{false};
    auto* thread = new WatchedThread(&job, &destroyed);
    thread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
    EXPECT_FALSE(vx::IsThreadRunning(thread));
    vx::DeleteWhenEnded(thread);
    // Checked without polling: a thread that has not started leaves nothing to wait for, so the
    // object is gone when the call returns.
    EXPECT_TRUE(destroyed);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, job.runs);
}
