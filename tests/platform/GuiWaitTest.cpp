#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/GuiThread.h"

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
