// The automatic arch curve's road to the windows: a worker started the way the main window starts it reports its
// progress as 6281 to the progress window and its result as 6282 to the main window, both arriving on the GUI thread.
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/WorkerThreadZCF.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFPointList.h"
#include "mainwnd/ZCFMessageSink.h"
#include "platform/Sync.h"
#include "platform/GuiThread.h"
#include "platform/ui/Wnd.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One message as a window got it. The thread flag is stored with it because it can only be sampled
// inside the handler; by the time the test checks the list, the calling thread is gone from view.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool onGuiThread;
};

class RecordingWnd : public CWnd {
public:
    std::vector<Received> messages;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only the two messages under test are kept; everything else goes on to CWnd, so ordinary
        // window traffic cannot upset the counts checked below.
        if (message == kZCFProgressMessage || message == kZCFResultMessage) {
            messages.push_back({message, wParam, lParam, vx::ui::IsGuiThread()});
            return 0;
        }
        return CWnd::OnMessage(message, wParam, lParam);
    }
};

} // namespace

TEST(ZCFMessages, ProgressAndResultReachTheirWindows)
{
    // Soft tissue only (a body of 40 in air), 64 x 64 x 40 voxels of 1 mm: no jaw, the run fails.
    const int columns = 64, rows = 64, slices = 40;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(columns) * rows * slices, -1000);
    std::vector<std::int16_t*> pointers;
    for (int z = 0; z < slices; ++z) {
        // Slices lie back to back in one buffer, 64 * 64 = 4096 samples each, so slice 2 starts at
        // 8192. The pointers stay valid only while samples is not resized.
        std::int16_t* s = samples.data() + static_cast<std::size_t>(z) * columns * rows;
        pointers.push_back(s);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                if (std::hypot(x - 32.0, y - 32.0) < 26)
                    s[y * columns + x] = 40;
    }
    // One level more than there are slices, 41 here. The job gets only raw pointers into these
    // rows, so the table must outlive the worker.
    std::vector<std::vector<ZCFRayRecord>> table(slices + 1, std::vector<ZCFRayRecord>(6801));
    std::vector<ZCFRayRecord*> levels;
    for (auto& level : table)
        levels.push_back(level.data());
    CBitVolume mask;
    ASSERT_TRUE(mask.Allocate(columns, rows, slices));
    CZCFPointListArray lists;

    RecordingWnd mainWindow, progressWindow;
    CZCFMessageSink target(mainWindow.GetSafeHwnd());
    CZCFMessageSink progress(progressWindow.GetSafeHwnd());

    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, QString::fromLatin1(kZCFInterruptEventName));
    auto* worker = new CWorkerThreadZCF(WorkerThreadProc);
    // The thread starts suspended so that the job, the target and the event pointer are all in
    // place before it can read them.
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    CZCFJob job;
    job.m_ppSlices = pointers.data();
    job.m_nColumns = columns;
    job.m_nRows = rows;
    job.m_nSlices = slices;
    job.m_sFillValue = -1000;
    job.m_nCenterX = columns / 2;
    // 32 * 1.2 is 38.4, cut to row 38.
    job.m_nCenterY = static_cast<int>((columns / 2) * 1.2);
    job.m_ppRayRecords = levels.data();
    job.m_pBitVolume = &mask;
    job.m_pPointLists = &lists;
    job.m_pProgressSink = &progress;
    worker->m_Job = job;
    worker->m_pTarget = &target;
    // The worker gets the address of the local handle, so the event is closed only after the
    // worker has been deleted.
    worker->m_phInterruptEvent = &event;
    ResetEvent(event);
    worker->ResumeThread();

    ASSERT_TRUE(vx::test::PumpUntil([&] { return !mainWindow.messages.empty(); }, 60000));
    EXPECT_EQ(WaitForSingleObject(worker->m_hThread, INFINITE), WAIT_OBJECT_0);
    DeleteWorkerThread(worker);
    CloseHandle(event);
    // The condition never holds, so this pumps for the full 50 ms and gives a second result the
    // chance to arrive before the count of one is checked.
    vx::test::PumpUntil([] { return false; }, 50);

    ASSERT_EQ(mainWindow.messages.size(), 1u);
    EXPECT_EQ(mainWindow.messages[0].message, kZCFResultMessage);
    EXPECT_EQ(mainWindow.messages[0].wParam, 0u);
    EXPECT_EQ(mainWindow.messages[0].lParam, 0);
    EXPECT_TRUE(mainWindow.messages[0].onGuiThread);
    ASSERT_FALSE(progressWindow.messages.empty());
    WPARAM last = 0;
    for (const Received& r : progressWindow.messages) {
        EXPECT_EQ(r.message, kZCFProgressMessage);
        // Progress may repeat but not fall: 10, 10, 40 passes, while 40, 10 fails.
        EXPECT_GE(r.wParam, last);
        EXPECT_LE(r.wParam, 95u);
        EXPECT_EQ(r.lParam, 0);
        EXPECT_TRUE(r.onGuiThread);
        last = r.wParam;
    }
}
