#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
// A worker that needs the GUI thread (as a real message box or a sent message does).
UINT NeedsGuiThread(LPVOID param)
{
    auto* ranOnGui = static_cast<bool*>(param);
    vx::ui::CallOnGuiThread([ranOnGui] { *ranOnGui = vx::ui::IsGuiThread(); });
    return 0;
}
} // namespace

// The GUI thread waiting for a worker keeps serving the worker's calls, instead of dead-locking.
TEST(GuiThreadWait, WorkerCallsAreServedWhileTheGuiThreadWaits)
{
    bool ranOnGui = false;
    CWinThread* worker = AfxBeginThread(&NeedsGuiThread, &ranOnGui, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(worker, nullptr);
    worker->m_bAutoDelete = FALSE;
    worker->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(worker->m_hThread, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(ranOnGui);
    delete worker;
}

namespace {
struct PostThenSend {
    bool postedRanInWait = false;
    bool postedRan = false;
    bool sentRan = false;
};

// Posts a call (as a "job done" message would be posted), then sends one and waits for it.
UINT PostsThenSends(LPVOID param)
{
    auto* s = static_cast<PostThenSend*>(param);
    vx::ui::PostToGuiThread([s] { s->postedRan = true; });
    vx::ui::CallOnGuiThread([s] {
        s->sentRan = true;
        s->postedRanInWait = s->postedRan;
    });
    return 0;
}
} // namespace

// While the GUI thread waits for a worker it serves only the calls whose sender waits; a posted call runs later,
// from the GUI thread's own loop.
TEST(GuiThreadWait, PostedCallsWaitForTheGuiThreadsOwnLoop)
{
    PostThenSend s;
    CWinThread* worker = AfxBeginThread(&PostsThenSends, &s, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(worker, nullptr);
    worker->m_bAutoDelete = FALSE;
    worker->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(worker->m_hThread, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(s.sentRan);
    EXPECT_FALSE(s.postedRanInWait);
    EXPECT_FALSE(s.postedRan) << "a posted call ran inside the wait";
    delete worker;
    QElapsedTimer t;
    t.start();
    while (!s.postedRan && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(s.postedRan);
}
