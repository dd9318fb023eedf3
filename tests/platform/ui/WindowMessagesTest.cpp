// Numbered messages and timers across threads: posted and sent messages reach OnMessage on the GUI thread, a timed
// send gives up while the GUI thread is busy without harm from the late message, timers set from workers fire on the
// GUI thread and restart when set again, and nothing reaches a window that is gone.
#include "platform/Files.h"
#include "platform/GuiThread.h"
#include "platform/ui/Wnd.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr UINT kMsgHello = WM_USER + 25;
constexpr UINT kMsgSlow = WM_USER + 26;

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool onGuiThread;
};

class RecordingWnd : public CWnd {
public:
    std::vector<Received> messages;
    std::vector<UINT_PTR> timers;
    std::function<void(UINT_PTR)> onTimer;
    std::vector<std::pair<UINT, UINT>> commands;
    int slowMs = 0;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMsgHello || message == kMsgSlow) {
            messages.push_back({message, wParam, lParam, vx::ui::IsGuiThread()});
            if (message == kMsgSlow && slowMs)
                QThread::msleep(static_cast<unsigned long>(slowMs));
            return static_cast<LRESULT>(wParam * 2);
        }
        return CWnd::OnMessage(message, wParam, lParam);
    }
    BOOL OnCommand(UINT id, UINT code) override
    {
        commands.emplace_back(id, code);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        EXPECT_TRUE(vx::ui::IsGuiThread());
        timers.push_back(id);
        if (onTimer)
            onTimer(id);
    }
};

TEST(WindowMessages, PostFromWorkerRunsOnGuiThreadInOrder)
{
    RecordingWnd wnd;
    std::thread worker([&] {
        EXPECT_TRUE(wnd.PostMessage(kMsgHello, 1, 10));
        EXPECT_TRUE(wnd.PostMessage(kMsgHello, 2, 20));
        EXPECT_TRUE(::PostMessage(wnd.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(6256, 0), 0));
    });
    worker.join();
    EXPECT_TRUE(wnd.messages.empty()) << "posted messages wait for the event loop";
    ASSERT_TRUE(vx::test::PumpUntil([&] { return wnd.commands.size() == 1; }));
    ASSERT_EQ(wnd.messages.size(), 2u);
    EXPECT_EQ(wnd.messages[0].wParam, 1u);
    EXPECT_EQ(wnd.messages[1].lParam, 20);
    EXPECT_TRUE(wnd.messages[0].onGuiThread && wnd.messages[1].onGuiThread);
    EXPECT_EQ(wnd.commands[0], std::make_pair(6256u, 0u));
}

TEST(WindowMessages, SendFromWorkerWaitsForTheAnswer)
{
    RecordingWnd wnd;
    std::atomic<LRESULT> answer{-1};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        answer = wnd.SendMessage(kMsgHello, 21, 0);
        finished = true;
    });
    ASSERT_TRUE(vx::test::PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    ASSERT_EQ(wnd.messages.size(), 1u);
    EXPECT_TRUE(wnd.messages[0].onGuiThread);
    // On the GUI thread a sent message is handled at once.
    EXPECT_EQ(wnd.SendMessage(kMsgHello, 5, 0), 10);
    EXPECT_EQ(wnd.messages.size(), 2u);
}

TEST(WindowMessages, TimedSendGivesUpWhileTheGuiThreadIsBusyAndTheLateMessageDoesNoHarm)
{
    for (bool destroyFirst : {false, true}) {
        SCOPED_TRACE(destroyFirst ? "window destroyed before the late message" : "window alive");
        auto* wnd = new RecordingWnd;
        const HWND hwnd = wnd->GetSafeHwnd();
        LRESULT ok = -1;
        DWORD_PTR result = 12345;
        DWORD error = 0;
        qint64 waited = 0;
        std::thread worker([&] {
            QElapsedTimer t;
            t.start();
            ok = ::SendMessageTimeout(hwnd, kMsgSlow, 7, 0, SMTO_NORMAL, 100, &result);
            error = GetLastError();
            waited = t.elapsed();
        });
        // The GUI thread is busy (not running its event loop) for much longer than the worker waits.
        QThread::msleep(800);
        worker.join();
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(error, ERROR_TIMEOUT);
        EXPECT_EQ(result, 0u);
        EXPECT_GE(waited, 95);
        EXPECT_LT(waited, 700) << "the sender gave up before the GUI thread was free";
        if (destroyFirst) {
            delete wnd;
            EXPECT_FALSE(::IsWindow(hwnd));
            vx::test::PumpFor(50);   // the late message finds no window and is dropped
            EXPECT_FALSE(::PostMessage(hwnd, kMsgHello, 1, 0)) << "nothing can be posted to a window that is gone";
            EXPECT_EQ(::SendMessage(hwnd, kMsgHello, 1, 0), 0);
        } else {
            ASSERT_TRUE(vx::test::PumpUntil([&] { return wnd->messages.size() == 1; }));
            EXPECT_EQ(wnd->messages[0].wParam, 7u) << "the late message is still handled, its result discarded";
            delete wnd;
        }
    }
}

TEST(WindowMessages, TimedSendAnswersInTimeWhenTheGuiThreadIsFree)
{
    RecordingWnd wnd;
    LRESULT ok = 0;
    DWORD_PTR result = 0;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        ok = wnd.SendMessageTimeout(kMsgHello, 9, 0, SMTO_NORMAL, 2000, &result);
        finished = true;
    });
    ASSERT_TRUE(vx::test::PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_NE(ok, 0);
    EXPECT_EQ(result, 18u);
}

TEST(WindowMessages, MessagesQueuedForAWindowThatGoesAreDropped)
{
    auto* wnd = new RecordingWnd;
    const HWND hwnd = wnd->GetSafeHwnd();
    std::thread worker([&] { EXPECT_TRUE(::PostMessage(hwnd, kMsgHello, 1, 0)); });
    worker.join();
    delete wnd;
    vx::test::PumpFor(50);   // must not reach the deleted window (the sanitizer would tell)
    EXPECT_FALSE(::IsWindow(hwnd));

    RecordingWnd destroyed;
    destroyed.DestroyWindow();
    EXPECT_FALSE(destroyed.PostMessage(kMsgHello, 1, 0));
    EXPECT_EQ(destroyed.SendMessage(kMsgHello, 1, 0), 0);
    vx::test::PumpFor(20);
    EXPECT_TRUE(destroyed.messages.empty());
}

TEST(WindowMessages, TimerSetFromWorkerFiresOnGuiThreadAndResettingRestartsIt)
{
    RecordingWnd wnd;
    std::thread worker([&] { EXPECT_EQ(wnd.SetTimer(1004, 50), 1004u); });
    worker.join();
    ASSERT_TRUE(vx::test::PumpUntil([&] { return wnd.timers.size() >= 2; }));
    EXPECT_EQ(wnd.timers[0], 1004u);
    wnd.KillTimer(1004);
    vx::test::PumpFor(20);
    wnd.timers.clear();

    // Re-setting an id restarts it: a 600 ms timer set again after about 200 ms fires 600 ms after the second setting
    // (without the restart it would fire about 400 ms after it).
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firedAt{-1};
    wnd.onTimer = [&](UINT_PTR id) {
        if (id == 101 && firedAt < 0)
            firedAt = clock.elapsed();
    };
    wnd.SetTimer(101, 600);
    vx::test::PumpFor(200);
    ASSERT_TRUE(wnd.timers.empty()) << "fired too early; the machine is too slow for this test";
    const qint64 resetAt = clock.elapsed();
    std::thread again([&] { wnd.SetTimer(101, 600); });
    again.join();
    ASSERT_TRUE(vx::test::PumpUntil([&] { return firedAt >= 0; }, 5000));
    EXPECT_GE(firedAt - resetAt, 500) << "the timer was not restarted";
    // Killed from a worker, it stays quiet.
    std::thread kill([&] { wnd.KillTimer(101); });
    kill.join();
    vx::test::PumpFor(20);
    wnd.timers.clear();
    vx::test::PumpFor(800);   // longer than its period
    EXPECT_TRUE(wnd.timers.empty());
}

TEST(WindowMessages, MessageBoxFromWorkerIsAnsweredByTheScriptedUser)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDRETRY);
    int result = 0;
    std::thread worker([&] {
        result = vx::ui::ShowMessageBox(nullptr, QStringLiteral("Cannot write to the statusfile."),
                                        QStringLiteral("VexaLumora"), MB_RETRYCANCEL | MB_ICONWARNING);
    });
    worker.join();
    EXPECT_EQ(result, IDRETRY);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora"));
    EXPECT_EQ(ui.Last().text, QStringLiteral("Cannot write to the statusfile."));
    EXPECT_EQ(ui.Last().flags, MB_RETRYCANCEL | MB_ICONWARNING);
}

// A GUI thread that waits for a worker serves the worker's calls instead of dead-locking.
TEST(WindowMessages, GuiThreadWaitingForAWorkerServesItsCalls)
{
    RecordingWnd wnd;
    std::atomic<bool> finished{false};
    LRESULT answer = 0;
    std::thread worker([&] {
        answer = wnd.SendMessage(kMsgHello, 4, 0);
        finished = true;
    });
    QElapsedTimer t;
    t.start();
    while (!finished && t.elapsed() < 5000) {   // a wait loop that runs no event loop
        vx::ui::ServePendingCalls();
        QThread::msleep(1);
    }
    worker.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(answer, 8);
    EXPECT_EQ(vx::ui::PendingCallCount(), 0);
}

} // namespace
