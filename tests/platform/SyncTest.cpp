/*
 * Checks events, mutexes and scoped locks, first between threads and then, for named mutexes,
 * between processes. The two helpers at the top run as separate processes and speak to the tests
 * through marker files in the sandbox and through their exit codes. A test that competes for a
 * helper's mutex must first wait for the helper's "held" file, since the mutex may still be free
 * before that. Timing checks pair an exact lower bound with a generous upper one, so a loaded
 * machine does not fail them.
 */
#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/Sync.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The file's existence is the whole message. It is closed when the QFile goes out of scope.
void Touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

} // namespace

// Holds the named mutex argv[1] from the moment it creates argv[2] until argv[3] exists.
VEXA_TEST_HELPER(hold_mutex)
{
    CMutex mutex(FALSE, QString::fromLocal8Bit(argv[1]));
    if (!mutex.Lock(10000))
        return 1;
    // Written after the lock is obtained, so whoever sees the file knows that the mutex is held.
    Touch(QString::fromLocal8Bit(argv[2]));
    // The 30 second limit ends the helper even if the release file never comes; exit code 2 then
    // tells this apart from 1, the mutex not obtained.
    bool released = vx::test::WaitForFile(QString::fromLocal8Bit(argv[3]), 30000);
    mutex.Unlock();
    return released ? 0 : 2;
}

// Tries the named mutex argv[1] for argv[2] ms: exit code 0 when obtained, 1 when not.
VEXA_TEST_HELPER(try_mutex)
{
    CMutex mutex(FALSE, QString::fromLocal8Bit(argv[1]));
    if (!mutex.Lock(static_cast<DWORD>(std::atoi(argv[2]))))
        return 1;
    mutex.Unlock();
    return 0;
}

TEST(Sync, ManualResetEventReleasesEveryWaiterUntilReset)
{
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
    std::atomic<int> woken{0};
    // The comparison adds 1 for a signalled wait and 0 for a timeout. It does not matter whether a
    // thread starts waiting before or after SetEvent, because a manual reset event stays
    // signalled.
    std::thread a([&] { woken += WaitForSingleObject(e, 10000) == WAIT_OBJECT_0; });
    std::thread b([&] { woken += WaitForSingleObject(e, 10000) == WAIT_OBJECT_0; });
    EXPECT_TRUE(SetEvent(e));
    a.join();
    b.join();
    EXPECT_EQ(2, woken);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
    EXPECT_TRUE(CloseHandle(e));
}

TEST(Sync, AutoResetEventReleasesOneWaiterPerSignal)
{
    CEvent e;  // auto reset, not signalled
    std::atomic<int> woken{0};
    std::thread a([&] { woken += e.Lock(500); });
    std::thread b([&] { woken += e.Lock(500); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e.SetEvent();
    a.join();
    b.join();
    // One thread takes the signal and resets the event by doing so; the other runs out its 500 ms
    // and adds 0.
    EXPECT_EQ(1, woken);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
}

TEST(Sync, TimedWaitGivesUpAfterItsTime)
{
    // The arguments mean not signalled at first, and manual reset.
    CEvent e(FALSE, TRUE);
    auto start = Clock::now();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 120));
    long long ms = MsSince(start);
    EXPECT_GE(ms, 120);
    EXPECT_LT(ms, 2000);
}

TEST(Sync, NamedEventsAreSharedInTheProcess)
{
    HANDLE first = CreateEvent(nullptr, TRUE, TRUE, QStringLiteral("RawdataLoadingStatusEvent"));
    // The last error tells a new object (ERROR_SUCCESS) from an existing one
    // (ERROR_ALREADY_EXISTS), so it has to be read straight after the creation.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    // Opening it again keeps its state and reset mode.
    HANDLE second = CreateEvent(nullptr, FALSE, FALSE, QStringLiteral("RawdataLoadingStatusEvent"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // Two different handles lead to one event: resetting it through the first is seen through the
    // second.
    EXPECT_NE(first, second);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));  // still manual reset
    ResetEvent(first);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(second, 0));
    CloseHandle(first);
    CloseHandle(second);
    // With every handle closed the name is free again.
    HANDLE third = CreateEvent(nullptr, FALSE, FALSE, QStringLiteral("RawdataLoadingStatusEvent"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(third, 0));
    CloseHandle(third);
}

TEST(Sync, HandlesThatHoldNoObjectFailTheirWaits)
{
    // Such an object holds no event until Create succeeds, and its calls fail rather than block.
    CEvent notCreated(vx::NotCreated);
    EXPECT_FALSE(notCreated.IsCreated());
    EXPECT_FALSE(notCreated.SetEvent());
    EXPECT_FALSE(notCreated.Lock(0));
    EXPECT_TRUE(notCreated.Create(FALSE, TRUE));
    EXPECT_TRUE(notCreated.SetEvent());
    EXPECT_TRUE(notCreated.Lock(0));

    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE);
    CloseHandle(closed);
    for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, closed}) {
        // Cleared first, so that the error read below comes from this wait and not from an earlier
        // handle in the loop.
        SetLastError(0);
        EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(h, INFINITE));  // never a wait without end
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
        EXPECT_FALSE(SetEvent(h));
    }
    EXPECT_FALSE(CloseHandle(closed));
}

TEST(Sync, MutexIsReentrantForItsOwnerAndExclusiveForOtherThreads)
{
    CMutex mutex(FALSE, QStringLiteral("KORLog"));
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock(0));  // again, same thread
    // Needs a thread of its own, since the owner would simply enter again. The second CMutex
    // object shows that the name, not the object, decides the exclusion. Joining before the return
    // makes it safe to read the result.
    auto tryFromOtherThread = [&](DWORD ms) {
        BOOL got = FALSE;
        std::thread t([&] {
            CMutex same(FALSE, QStringLiteral("KORLog"));
            got = same.Lock(ms);
            if (got)
                same.Unlock();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(tryFromOtherThread(50));
    // Two locks need two unlocks: the count goes from 2 to 1 here, and the other thread is still
    // kept out until the next one brings it to 0.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(tryFromOtherThread(50));  // still held once
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(tryFromOtherThread(1000));
    SetLastError(0);
    EXPECT_FALSE(mutex.Unlock());  // not owned any more
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
}

TEST(Sync, NamedMutexIsExclusiveBetweenProcesses)
{
    const QString held = vx::test::SandboxRoot() + QStringLiteral("/held");
    const QString release = vx::test::SandboxRoot() + QStringLiteral("/release");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("hold_mutex"), {QStringLiteral("StudyStateMutex"), held, release},
                                          &pid);
    ASSERT_NE(nullptr, helper);
    // Without this wait the timed lock below could win the mutex before the helper has it.
    ASSERT_TRUE(vx::test::WaitForFile(held));

    CMutex mutex(FALSE, QStringLiteral("StudyStateMutex"));
    auto start = Clock::now();
    EXPECT_FALSE(mutex.Lock(200));  // the timed acquisition gives up
    long long ms = MsSince(start);
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 3000);
    CMutex other(FALSE, QStringLiteral("OtherName"));
    EXPECT_TRUE(other.Lock(0));  // another name is another lock
    other.Unlock();

    Touch(release);
    EXPECT_TRUE(mutex.Lock(10000));
    // Exit code 0 confirms that the helper saw the release file and did not just run into its time
    // limit.
    EXPECT_EQ(0, vx::test::FinishHelper(helper, pid));
    // Now this process holds it: the other process cannot get it.
    EXPECT_EQ(1, vx::test::RunHelper(QStringLiteral("try_mutex"), {QStringLiteral("StudyStateMutex"), "100"}));
    mutex.Unlock();
    EXPECT_EQ(0, vx::test::RunHelper(QStringLiteral("try_mutex"), {QStringLiteral("StudyStateMutex"), "100"}));
}

TEST(Sync, MutexOfAnEndedProcessIsFree)
{
    // The lock goes with the process that held it, whatever way it ended.
    const QString held = vx::test::SandboxRoot() + QStringLiteral("/held");
    DWORD pid = 0;
    // Nothing creates the "never" file, so the helper would hold the mutex for its full 30 seconds
    // if it were not killed.
    HANDLE helper = vx::test::StartHelper(QStringLiteral("hold_mutex"),
                                          {QStringLiteral("KORLog"), held, vx::test::SandboxRoot() + "/never"}, &pid);
    ASSERT_TRUE(vx::test::WaitForFile(held));
    vx::test::KillHelper(helper, pid);
    CMutex mutex(FALSE, QStringLiteral("KORLog"));
    // Two seconds are far less than the helper's own limit, so success here comes from the kill.
    EXPECT_TRUE(mutex.Lock(2000));
    mutex.Unlock();
}

TEST(Sync, SingleLockReleasesAtTheEndOfItsScope)
{
    CMutex mutex;
    {
        CSingleLock lock(&mutex, TRUE);
        EXPECT_TRUE(lock.IsLocked());
    }
    BOOL got = FALSE;
    // Tried from another thread because a mutex left locked would still admit its owner.
    std::thread t([&] {
        // Without the second argument the lock starts out open, and Lock has to be called.
        CSingleLock lock(&mutex);
        got = lock.Lock(1000);
    });
    t.join();
    EXPECT_TRUE(got);

    CCriticalSection cs;
    CSingleLock outer(&cs, TRUE);
    CSingleLock inner(&cs, TRUE);  // recursive
    EXPECT_TRUE(inner.IsLocked());
    // Gives back the inner level alone; the outer lock keeps the section until its scope ends.
    EXPECT_TRUE(inner.Unlock());
    EXPECT_FALSE(inner.IsLocked());
}
