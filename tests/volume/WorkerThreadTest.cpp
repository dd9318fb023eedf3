/*
 * Checks the life of a CWorkerThread: creation, start, stop, failure and deletion. An owner
 * typically creates the worker suspended, writes its inputs, resumes it and waits on m_hThread; a
 * priority above normal is the stop request, which a job notices when it calls IsStopRequested.
 * StopWorkerThread makes that request and waits with a timeout, and DeleteWorkerThread frees the
 * object, at once or when a thread that is still busy has ended. CWorkerThreadSteps shows its
 * progress through counters and events, so that a test can place a stop between two steps.
 */
#include "core/ExceptionEx.h"
#include "platform/Places.h"
#include "platform/Sync.h"
#include "tests/support/ScriptedUi.h"
#include "volume/WorkerThread.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A job of numbered steps with a check point before each; it can pause after a step until told to go on.
class CWorkerThreadSteps : public CWorkerThread {
public:
    CWorkerThreadSteps() = default;
    explicit CWorkerThreadSteps(AFX_THREADPROC proc) : CWorkerThread(proc) {}
    ~CWorkerThreadSteps() override
    {
        if (m_pDestroyed)
            *m_pDestroyed = true;
    }

    // The check comes before the work of a step, so a stop leaves m_nStoppedAt equal to the number
    // of steps done. Nothing is checked while the job waits or sleeps inside a step.
    void Go() override
    {
        for (int step = 0; step < m_nSteps; ++step) {
            if (IsStopRequested()) {
                m_nStoppedAt = step;
                m_nResult = 1014;
                return;
            }
            ++m_nDone;
            // The count is raised before the event is set, so whoever wakes on it already finds
            // this step in m_nDone.
            if (m_hStepDone)
                SetEvent(m_hStepDone);
            if (m_hGoOn)
                WaitForSingleObject(m_hGoOn, INFINITE);
            if (m_nStepMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_nStepMs));
        }
        m_nResult = 1;
    }

    int m_nSteps = 5;
    int m_nStepMs = 0;
    HANDLE m_hStepDone = nullptr;
    HANDLE m_hGoOn = nullptr;
    // The counters are atomic because the tests read them while the job runs; m_nResult is plain
    // and is read only on the job's own thread or after that thread has ended.
    std::atomic<int> m_nDone{0};
    std::atomic<int> m_nStoppedAt{-1};
    UINT m_nResult = 0;
    std::atomic<bool>* m_pDestroyed = nullptr;
};

// The procedure of a worker that hands its job's result to its owner as the thread's exit code.
UINT ResultCodeProc(LPVOID pParam)
{
    auto* worker = static_cast<CWorkerThreadSteps*>(pParam);
    worker->Go();
    return worker->m_nResult;
}

// Call it only after a wait on m_hThread has succeeded; before that the thread has no final exit
// code.
DWORD ExitCode(CWinThread* thread)
{
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    return code;
}

// A job that throws.
class CWorkerThreadThrows : public CWorkerThread {
public:
    explicit CWorkerThreadThrows(std::function<void()> job) : CWorkerThread(WorkerThreadProc), m_job(std::move(job)) {}
    void Go() override { m_job(); }

private:
    std::function<void()> m_job;
};

QString LogText()
{
    QFile f(vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Whatever a job throws ends that job with the failure code, a log line and a warning box; the program goes on.
TEST(WorkerThread, JobThatThrowsEndsWithFailureLogLineAndBox)
{
    struct Case {
        const char* name;
        std::function<void()> job;
        QString reported;   // in the log line and the box
    };
    // bad_alloc is itself a std::exception, so its fixed text shows that it is told apart from the
    // general case, which reports what(). The CException is thrown by pointer, the MFC way, which
    // a handler for std::exception does not catch.
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, QStringLiteral("Not enough memory")},
        {"std::exception", [] { throw std::runtime_error("table of 12 rows is short"); },
         QStringLiteral("table of 12 rows is short")},
        {"CException*", [] { throw new CExceptionEx(QStringLiteral("frame 3 cannot be decoded")); },
         QStringLiteral("frame 3 cannot be decoded")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::test::ScriptedUi user;
        // The answer has to be ready before the thread starts, since the warning box opens as soon
        // as the job fails.
        user.Answer(IDOK);
        auto* worker = new CWorkerThreadThrows(c.job);
        ASSERT_TRUE(worker->CreateThread());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 10000));
        EXPECT_EQ(WORKER_EXIT_FAILED, ExitCode(worker));
        ASSERT_EQ(user.Count(), 1u);
        EXPECT_TRUE(user.Last().text.contains(c.reported)) << user.Last().text.toStdString();
        EXPECT_EQ(user.Last().flags & MB_ICONMASK, MB_ICONWARNING);
        EXPECT_TRUE(LogText().contains(c.reported));
        DeleteWorkerThread(worker);
    }
    // The next job runs as usual.
    auto* after = new CWorkerThreadSteps(WorkerThreadProc);
    ASSERT_TRUE(after->CreateThread());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(after->m_hThread, 10000));
    EXPECT_EQ(0u, ExitCode(after));
    EXPECT_EQ(5, after->m_nDone);
    DeleteWorkerThread(after);
}

TEST(WorkerThread, SuspendedWorkerRunsOnlyAfterResumeAndEndsWithZero)
{
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    EXPECT_FALSE(worker->m_bAutoDelete);
    EXPECT_EQ(static_cast<LPVOID>(worker), worker->m_pThreadParams);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED, 0, nullptr));
    worker->m_nSteps = 3;  // inputs are written while the thread waits
    worker->SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(worker->m_hThread, 50));
    EXPECT_EQ(0, worker->m_nDone);
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 10000));
    EXPECT_EQ(3, worker->m_nDone);
    EXPECT_EQ(1u, worker->m_nResult);
    // WorkerThreadProc ends with 0 after a finished job; the job's own result, 1, is not passed
    // on.
    EXPECT_EQ(0u, ExitCode(worker));
    CWinThread* owned = worker;
    DeleteWorkerThread(owned);
    EXPECT_EQ(nullptr, owned);
}

TEST(WorkerThread, RaisedPriorityStopsASuspendedWorkerAtItsFirstCheckPoint)
{
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    // The priority is raised before the thread has run at all, so the check before step 0 already
    // sees it and no step is done.
    worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 10000));
    EXPECT_EQ(0, worker->m_nDone);
    EXPECT_EQ(0, worker->m_nStoppedAt);
    DeleteWorkerThread(worker);
}

TEST(WorkerThread, CancelStopsARunningJobAtItsNextCheckPoint)
{
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    worker->m_hStepDone = CreateEvent(nullptr, FALSE, FALSE);
    worker->m_hGoOn = CreateEvent(nullptr, FALSE, FALSE);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hStepDone, 10000));  // step 0 done, waiting to go on
    // The owner's order: suspend, raise the priority, resume, wait.
    EXPECT_NE(static_cast<DWORD>(-1), worker->SuspendThread());
    EXPECT_TRUE(worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_NE(static_cast<DWORD>(-1), worker->ResumeThread());
    // Released only now: had the job gone on before the priority was raised, its check before step
    // 1 could have passed.
    SetEvent(worker->m_hGoOn);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 8000));
    EXPECT_EQ(1, worker->m_nDone);
    EXPECT_EQ(1, worker->m_nStoppedAt);
    CloseHandle(worker->m_hStepDone);
    CloseHandle(worker->m_hGoOn);
    DeleteWorkerThread(worker);
}

TEST(WorkerThread, StopWorkerThreadEndsALongJob)
{
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    // At 1 ms or more a step the job would need at least 100 seconds, so an early end can only
    // come from the stop.
    worker->m_nSteps = 100000;
    worker->m_nStepMs = 1;
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->ResumeThread();
    while (worker->m_nDone < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(WAIT_OBJECT_0, StopWorkerThread(worker));
    EXPECT_LT(worker->m_nDone, 100000);
    EXPECT_EQ(worker->m_nDone, worker->m_nStoppedAt);  // stopped at the check right after its last step
    DeleteWorkerThread(worker);
}

TEST(WorkerThread, StoppingAnEndedWorkerReturnsAtOnce)
{
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    ASSERT_TRUE(worker->CreateThread());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 10000));
    auto start = Clock::now();
    EXPECT_EQ(WAIT_OBJECT_0, StopWorkerThread(worker, 8000));
    // The handle of an ended thread is signalled already, so the 8000 ms allowed must not be
    // waited out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(5, worker->m_nDone);
    DeleteWorkerThread(worker);
}

TEST(WorkerThread, OwnProcedureGivesTheJobsResultAsExitCode)
{
    auto* worker = new CWorkerThreadSteps(ResultCodeProc);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 10000));
    EXPECT_EQ(1u, ExitCode(worker));
    DeleteWorkerThread(worker);

    worker = new CWorkerThreadSteps(ResultCodeProc);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    // Creation left a suspend count of 1; the stop's own suspend and resume take it to 2 and back
    // to 1, so the thread cannot run and the 50 ms pass. The raised priority stays, and after the
    // next resume the job ends at its first check with 1014.
    EXPECT_EQ(WAIT_TIMEOUT, StopWorkerThread(worker, 50));  // suspended and resumed once: still held
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 10000));
    EXPECT_EQ(1014u, ExitCode(worker));
    DeleteWorkerThread(worker);
}

TEST(WorkerThread, PlainObjectIsNeverCancelled)
{
    CWorkerThreadSteps plain;  // no thread
    EXPECT_EQ(nullptr, plain.m_hThread);
    // 40 steps of 2 ms take at least 80 ms, which leaves room to stop the other worker while this
    // job is still under way. Without a thread there is no priority that could carry a stop
    // request to it.
    plain.m_nSteps = 40;
    plain.m_nStepMs = 2;
    auto* threaded = new CWorkerThreadSteps(WorkerThreadProc);
    threaded->m_nSteps = 100000;
    threaded->m_nStepMs = 1;
    ASSERT_TRUE(threaded->CreateThread(CREATE_SUSPENDED));
    threaded->ResumeThread();

    std::thread user([&] { plain.Go(); });
    while (plain.m_nDone < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(WAIT_OBJECT_0, StopWorkerThread(threaded));
    user.join();
    EXPECT_EQ(40, plain.m_nDone);
    EXPECT_EQ(-1, plain.m_nStoppedAt);
    EXPECT_GE(threaded->m_nStoppedAt, 0);
    DeleteWorkerThread(threaded);
}

TEST(WorkerThread, WorkerStillRunningAfterTheTimeoutIsFreedOnlyWhenItEnds)
{
    std::atomic<bool> destroyed{false};
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    worker->m_pDestroyed = &destroyed;
    worker->m_nSteps = 1;
    worker->m_hStepDone = CreateEvent(nullptr, TRUE, FALSE);
    HANDLE goOn = CreateEvent(nullptr, TRUE, FALSE);
    worker->m_hGoOn = goOn;  // the job does not look at its priority while it waits here
    // The test keeps its own copies of both handles, as the worker pointer is null by the time
    // they are closed.
    HANDLE stepDone = worker->m_hStepDone;
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stepDone, 10000));

    EXPECT_EQ(WAIT_TIMEOUT, StopWorkerThread(worker, 50));
    // The thread still runs, so the object is only given up here: the caller's pointer is cleared,
    // and the object is destroyed once the job has ended.
    DeleteWorkerThread(worker);
    EXPECT_EQ(nullptr, worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    SetEvent(goOn);
    // The deletion happens on the thread's side with no handle left to wait on, so the test polls
    // for up to 2000 x 5 ms = 10 seconds.
    for (int i = 0; i < 2000 && !destroyed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(destroyed);
    CloseHandle(goOn);
    CloseHandle(stepDone);
}

TEST(WorkerThread, NeverResumedWorkerIsFreedAtOnceWithoutRunning)
{
    std::atomic<bool> destroyed{false};
    auto* worker = new CWorkerThreadSteps(WorkerThreadProc);
    worker->m_pDestroyed = &destroyed;
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);  // the reader's use: the thread only carries the signal
    // No job is under way that would have to end first: the object is gone when the call returns,
    // so the flag is checked without polling.
    DeleteWorkerThread(worker);
    EXPECT_TRUE(destroyed);
}
