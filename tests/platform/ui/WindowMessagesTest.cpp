// Numbered messages and timers across threads: posted and sent messages reach OnMessage on the GUI thread, a timed
// send gives up while the GUI thread is busy without harm from the late message, timers set from workers fire on the
// GUI thread and restart when set again, and nothing reaches a window that is gone.
#include "platform/Files.h"
#include "platform/GuiThread.h"
#include "platform/ui/VirtualTime.h"
#include "platform/DateTime.h"
#include "platform/ui/Wnd.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Drives windows with messages, timers and mouse input, partly from worker threads, and checks
// what their handlers received and on which thread. RecordingWnd keeps messages, commands and
// timer ids in plain vectors that its handlers fill on the GUI thread, so a test pumps events or
// joins its worker before it reads them. Posted messages wait for the event loop, while a sent one
// blocks the worker until the GUI thread has handled it. Other small windows cover layout, mouse
// capture, double clicks and context menus. Several timing tests replace the clock with virtual
// time, which moves only when advanced.
constexpr UINT kMsgHello = WM_USER + 25;
constexpr UINT kMsgSlow = WM_USER + 26;

// One message as the handler saw it; the thread is noted at that moment, because it cannot be
// found out afterwards.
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
    // Called after the id has been recorded, so a test can add its own step, such as noting the
    // time, to each firing.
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
            // Twice wParam gives each sender an answer it can recognise as its own: sending 21
            // must bring back 42.
            return static_cast<LRESULT>(wParam * 2);
        }
        // Everything else keeps the default handling; without this call the window would no longer
        // react to ordinary messages.
        return CWnd::OnMessage(message, wParam, lParam);
    }
    BOOL OnCommand(UINT id, UINT code) override
    {
        commands.emplace_back(id, code);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        // Checked on each firing, so every test that uses timers also proves the thread they run
        // on.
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
        // MAKEWPARAM puts the command id in the low word and the code in the high word, so
        // OnCommand must receive 6256 and 0.
        EXPECT_TRUE(::PostMessage(wnd.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(6256, 0), 0));
    });
    worker.join();
    EXPECT_TRUE(wnd.messages.empty()) << "posted messages wait for the event loop";
    // The command was posted last, so once it has arrived both earlier messages must have been
    // handled too.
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
    // Written by the worker while the GUI thread is still polling, hence atomic; -1 cannot be
    // mistaken for the expected 42.
    std::atomic<LRESULT> answer{-1};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        answer = wnd.SendMessage(kMsgHello, 21, 0);
        finished = true;
    });
    // Events must run before the join: the worker stays blocked until the GUI thread handles its
    // message, so joining first would leave each waiting for the other.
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
        // On the heap because one of the two runs deletes the window while its message is still
        // queued.
        auto* wnd = new RecordingWnd;
        // Taken while the window exists, so the test can go on using the handle after the window
        // has been deleted.
        const HWND hwnd = wnd->GetSafeHwnd();
        LRESULT ok = -1;
        // A start value other than 0 shows that the timed-out call itself cleared the result.
        DWORD_PTR result = 12345;
        DWORD error = 0;
        qint64 waited = 0;
        std::thread worker([&] {
            QElapsedTimer t;
            t.start();
            ok = ::SendMessageTimeout(hwnd, kMsgSlow, 7, 0, SMTO_NORMAL, 100, &result);
            // The error code belongs to the calling thread, so it is read here in the worker,
            // straight after the call.
            error = GetLastError();
            waited = t.elapsed();
        });
        // The GUI thread is busy (not running its event loop) for much longer than the worker waits.
        QThread::msleep(800);
        worker.join();
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(error, ERROR_TIMEOUT);
        EXPECT_EQ(result, 0u);
        // Slightly below the 100 ms asked for, to allow for coarse timers.
        EXPECT_GE(waited, 95);
        // The GUI thread sleeps for 800 ms, so a wait under 700 ms means the sender stopped by its
        // own limit and was not released by the GUI thread waking up.
        EXPECT_LT(waited, 700) << "the sender gave up before the GUI thread was free";
        if (destroyFirst) {
            delete wnd;
            EXPECT_FALSE(::IsWindow(hwnd));
            vx::test::PumpFor(50);   // the late message finds no window and is dropped
            EXPECT_FALSE(::PostMessage(hwnd, kMsgHello, 1, 0)) << "nothing can be posted to a window that is gone";
            EXPECT_EQ(::SendMessage(hwnd, kMsgHello, 1, 0), 0);
        } else {
            // The worker has long given up, yet its message is still in the queue and is handled
            // as soon as events run.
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
        // The return value only tells success or failure; the handler's answer, 9 * 2 = 18, comes
        // through `result`.
        ok = wnd.SendMessageTimeout(kMsgHello, 9, 0, SMTO_NORMAL, 2000, &result);
        finished = true;
    });
    ASSERT_TRUE(vx::test::PumpUntil([&] { return finished.load(); }));
    // After the join `ok` and `result` can be read without a lock, although they are plain
    // variables.
    worker.join();
    EXPECT_NE(ok, 0);
    EXPECT_EQ(result, 18u);
}

TEST(WindowMessages, MessagesQueuedForAWindowThatGoesAreDropped)
{
    auto* wnd = new RecordingWnd;
    const HWND hwnd = wnd->GetSafeHwnd();
    std::thread worker([&] { EXPECT_TRUE(::PostMessage(hwnd, kMsgHello, 1, 0)); });
    // The message is certain to be in the queue before the window is deleted, which is the case
    // under test.
    worker.join();
    delete wnd;
    vx::test::PumpFor(50);   // must not reach the deleted window (the sanitizer would tell)
    EXPECT_FALSE(::IsWindow(hwnd));

    RecordingWnd destroyed;
    // Only the window goes; the C++ object lives on, so its list can still be read to show that
    // nothing arrived.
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
    // Two firings show that a timer repeats until it is killed.
    ASSERT_TRUE(vx::test::PumpUntil([&] { return wnd.timers.size() >= 2; }));
    EXPECT_EQ(wnd.timers[0], 1004u);
    wnd.KillTimer(1004);
    // Lets a firing that was already on its way come in before the list is cleared, so it is not
    // counted against the next part.
    vx::test::PumpFor(20);
    wnd.timers.clear();

    // Re-setting an id restarts it: a 600 ms timer set again after about 200 ms fires 600 ms after the second setting
    // (without the restart it would fire about 400 ms after it).
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firedAt{-1};
    wnd.onTimer = [&](UINT_PTR id) {
        // The timer repeats, so only its first firing is kept; -1 stands for not fired yet.
        if (id == 101 && firedAt < 0)
            firedAt = clock.elapsed();
    };
    wnd.SetTimer(101, 600);
    vx::test::PumpFor(200);
    // If the first period has already run out, the second setting would no longer test a restart,
    // so the test stops here.
    ASSERT_TRUE(wnd.timers.empty()) << "fired too early; the machine is too slow for this test";
    const qint64 resetAt = clock.elapsed();
    std::thread again([&] { wnd.SetTimer(101, 600); });
    again.join();
    ASSERT_TRUE(vx::test::PumpUntil([&] { return firedAt >= 0; }, 5000));
    // The limit lies between the two outcomes: about 400 ms after the second setting without a
    // restart, 600 ms with one.
    EXPECT_GE(firedAt - resetAt, 500) << "the timer was not restarted";
    // Killed from a worker, it stays quiet.
    std::thread kill([&] { wnd.KillTimer(101); });
    kill.join();
    vx::test::PumpFor(20);
    wnd.timers.clear();
    // Longer than the 600 ms period, so a timer still running would have fired at least once.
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
    // The GUI thread joins at once without running events, so the scripted answer has to reach the
    // worker without the help of the event loop.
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
        // Runs the calls that other threads have handed to the GUI thread; without it the worker's
        // SendMessage would never be answered and the loop would end at its limit of 5 seconds.
        vx::ui::ServePendingCalls();
        QThread::msleep(1);
    }
    worker.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(answer, 8);
    // Nothing may be left over: a call is taken off the list once it has been served.
    EXPECT_EQ(vx::ui::PendingCallCount(), 0);
}

TEST(WindowMessages, TimersOfAGoneWindowOrUnknownIdsFail)
{
    RecordingWnd wnd;
    EXPECT_EQ(wnd.SetTimer(2200, 50), 2200u);
    EXPECT_TRUE(wnd.KillTimer(2200));
    EXPECT_FALSE(wnd.KillTimer(2200)) << "already stopped";
    EXPECT_FALSE(wnd.KillTimer(77)) << "never set";
    // Starts with a value that neither outcome gives, so the check proves that the worker's call
    // set it.
    std::atomic<UINT_PTR> fromWorker{99};
    std::atomic<BOOL> killUnknown{TRUE};
    std::thread([&] {
        fromWorker = wnd.SetTimer(3, 1000);
        killUnknown = ::KillTimer(wnd.GetSafeHwnd(), 78);
    }).join();
    EXPECT_EQ(fromWorker.load(), 3u);
    EXPECT_FALSE(killUnknown.load());
    // No events run between the join and this call, so the timer must have been registered before
    // SetTimer returned in the worker.
    EXPECT_TRUE(wnd.KillTimer(3)) << "a timer set from a worker is known at once";
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.SetTimer(2200, 50), 0u) << "a destroyed window gets no timer";
    EXPECT_FALSE(wnd.KillTimer(2200));
}

// --- Size and mouse messages, capture, virtual time, handles of controls -----------------------------------------

// Two panes stacked one above the other, laid out on WM_SIZE: the top one keeps a fixed height, a bar of 4 pixels
// parts them, the bottom one takes the rest.
class StackedPanes : public CWnd {
public:
    StackedPanes()
    {
        // The small rectangles are placeholders; OnSize gives both panes their real places.
        top.Create(QString(), WS_VISIBLE, CRect(0, 0, 10, 10), this, 5001);
        bottom.Create(QString(), WS_VISIBLE, CRect(0, 0, 10, 10), this, 5002);
    }
    CWnd top, bottom;
    int sizes = 0;
    int topHeight = 120;

protected:
    void OnSize(UINT type, int cx, int cy) override
    {
        EXPECT_EQ(type, SIZE_RESTORED);
        ++sizes;
        // The top pane gives way when the window is shorter than it: at a height of 400 it gets
        // 120, at 100 it gets the whole 100.
        const int h = std::min(topHeight, cy);
        top.MoveWindow(0, 0, cx, h);
        // At a height of 400 the bottom pane starts at 124 and is 400 - 120 - 4 = 276 high; at 100
        // the sum gives -4, which is raised to 0.
        bottom.MoveWindow(0, h + 4, cx, std::max(0, cy - h - 4));
    }
};

TEST(WindowMessages, StackedPanesFollowWmSize)
{
    StackedPanes panes;
    panes.show();
    panes.resize(300, 400);
    // Showing and resizing may each bring a size message, so only a minimum is asked for.
    EXPECT_GE(panes.sizes, 1);
    CRect r;
    panes.bottom.GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates; converting them makes the check independent of
    // where the window was placed.
    panes.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(0, 124, 300, 400));
    panes.resize(200, 100);   // smaller than the top pane
    panes.top.GetClientRect(&r);
    EXPECT_EQ(r, CRect(0, 0, 200, 100));
    panes.bottom.GetClientRect(&r);
    EXPECT_EQ(r.Height(), 0);
}

// Drags with the left button: takes the mouse on the press and lets it go on the release.
class DragPane : public CWnd {
public:
    std::vector<CPoint> moves;
    std::vector<std::pair<UINT, CPoint>> buttons;
    int captureLost = 0;

protected:
    void OnLButtonDown(UINT flags, CPoint pt) override
    {
        buttons.emplace_back(WM_LBUTTONDOWN, pt);
        EXPECT_TRUE(flags & MK_LBUTTON);
        // With the capture set, moves and the release still come here when the pointer has left
        // the pane.
        SetCapture();
    }
    void OnLButtonDblClk(UINT, CPoint pt) override { buttons.emplace_back(WM_LBUTTONDBLCLK, pt); }
    void OnMouseMove(UINT flags, CPoint pt) override
    {
        // Moves without the button held are no part of a drag and are left out.
        if (flags & MK_LBUTTON)
            moves.push_back(pt);
    }
    void OnLButtonUp(UINT, CPoint pt) override
    {
        buttons.emplace_back(WM_LBUTTONUP, pt);
        // Released only if this pane still holds it, so that a capture taken over by another
        // window is not dropped.
        if (GetCapture() == CWndRef(this))
            ReleaseCapture();
    }
    void OnCaptureChanged(CWndRef) override { ++captureLost; }
};

TEST(WindowMessages, CaptureDragEndsOutsideTheWindow)
{
    DragPane pane;
    pane.resize(100, 80);
    pane.show();
    QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(GetCapture(), CWndRef(&pane));
    // A move names no button of its own, but the held left button must be in the state, or
    // OnMouseMove would not see MK_LBUTTON and would skip the point.
    QMouseEvent move(QEvent::MouseMove, QPointF(-30, 120), pane.mapToGlobal(QPointF(-30, 120)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &move);
    QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(-30, 120));
    ASSERT_EQ(pane.moves.size(), 1u);
    EXPECT_EQ(pane.moves[0], CPoint(-30, 120)) << "points outside the window keep their sign";
    ASSERT_EQ(pane.buttons.size(), 2u);
    EXPECT_EQ(pane.buttons[1], std::make_pair(WM_LBUTTONUP, CPoint(-30, 120)));
    EXPECT_FALSE(GetCapture());
    // Giving up the capture is announced to the pane that held it, exactly once for this drag.
    EXPECT_EQ(pane.captureLost, 1);
}

TEST(WindowMessages, DoubleClicksAreToldApartByTheTickCount)
{
    // Created first, so that the tick count stands still between the clicks and the intervals are
    // exact however slow the machine is.
    vx::ui::VirtualTime time;
    DragPane pane;
    pane.resize(100, 80);
    pane.show();
    auto click = [&](QPoint at) {
        QTest::mousePress(&pane, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&pane, Qt::LeftButton, {}, at);
    };
    click(QPoint(10, 10));
    // One millisecond inside the limit here and one beyond it further down test both sides of the
    // boundary.
    time.Advance(GetDoubleClickTime() - 1);
    click(QPoint(11, 10));   // quick and close: a double click
    time.Advance(GetDoubleClickTime() + 1);
    click(QPoint(11, 10));   // too late: a new click
    time.Advance(10);
    click(QPoint(60, 60));   // quick but far away
    std::vector<UINT> downs;
    for (const auto& [message, pt] : pane.buttons)
        if (message != WM_LBUTTONUP)
            downs.push_back(message);
    // The second press is in time and one pixel away, so it counts as double; the third is too
    // late, and the fourth, 10 ms later, is about 50 pixels off in both directions.
    EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN}));

    // On a display the second press of a quick pair arrives as the toolkit's own double-click event.
    pane.buttons.clear();
    // Moves past the limit, so the next press starts a new pair and does not join the earlier
    // clicks.
    time.Advance(GetDoubleClickTime() + 1);
    click(QPoint(30, 30));
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(30, 30), pane.mapToGlobal(QPointF(30, 30)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &second);
    QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(30, 30));
    downs.clear();
    for (const auto& [message, pt] : pane.buttons)
        if (message != WM_LBUTTONUP)
            downs.push_back(message);
    EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
}

TEST(WindowMessages, TimersRunOnVirtualTime)
{
    vx::ui::VirtualTime time;
    RecordingWnd wnd;
    std::vector<DWORD> at;
    const DWORD start = GetTickCount();
    // Notes the virtual time of each firing relative to the start, to show that a timer sees its
    // own due time and not the end of the advance.
    wnd.onTimer = [&](UINT_PTR) { at.push_back(GetTickCount() - start); };
    wnd.SetTimer(2200, 750);
    wnd.SetTimer(3, 1000);
    // One millisecond short of the first timer's 750, so nothing may fire yet.
    time.Advance(749);
    EXPECT_TRUE(wnd.timers.empty());
    time.Advance(1);
    EXPECT_EQ(wnd.timers, std::vector<UINT_PTR>{2200});
    // One advance covers several due times, and both timers must fire in the order of those times,
    // not one after the other.
    time.Advance(1500);   // 1000, 1500, 2000, 2250
    EXPECT_EQ(wnd.timers, (std::vector<UINT_PTR>{2200, 3, 2200, 3, 2200}));
    EXPECT_EQ(at, (std::vector<DWORD>{750, 1000, 1500, 2000, 2250}));
    wnd.SetTimer(2200, 750);   // set again: starts over
    // The time is now 2250 + 700 = 2950, while both timers are next due at 3000, so the count
    // stays at 5.
    time.Advance(700);
    EXPECT_EQ(wnd.timers.size(), 5u);
    wnd.KillTimer(3);
    wnd.DestroyWindow();
    time.Advance(5000);
    EXPECT_EQ(wnd.timers.size(), 5u) << "nothing for a killed timer or a gone window";
}

TEST(WindowMessages, WorkersPostToAProgressBarAndAStatusText)
{
    RecordingWnd wnd;
    auto* bar = new QProgressBar(&wnd);
    auto* status = new QLabel(&wnd);
    // The handles are made here on the GUI thread; the worker then uses only the handles and never
    // touches the widgets.
    const HWND barHandle = vx::ui::HandleOf(bar);
    const HWND statusHandle = vx::ui::HandleOf(status);
    EXPECT_EQ(vx::ui::HandleOf(bar), barHandle) << "one handle per control";
    EXPECT_TRUE(IsWindow(barHandle));
    std::thread([&] {
        EXPECT_TRUE(::PostMessage(barHandle, PBM_SETRANGE32, 0, 400));
        EXPECT_TRUE(::PostMessage(barHandle, PBM_SETPOS, 100, 0));
        EXPECT_TRUE(::SetWindowText(statusHandle, QStringLiteral("Loading slice 17")));
        QString text = QStringLiteral("pointer");
        // A posted message is handled later, when the local `text` may be gone, so the post is
        // refused. SetWindowText above takes the text itself and is accepted from the worker.
        EXPECT_FALSE(::PostMessage(statusHandle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(&text)));
        EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY) << "a text pointer may only be sent";
    }).join();
    // The position was posted after the range, so once the value is 100 the maximum of 400 must
    // already be in force.
    ASSERT_TRUE(vx::test::PumpUntil([&] { return bar->value() == 100; }));
    EXPECT_EQ(bar->maximum(), 400);
    EXPECT_TRUE(vx::test::PumpUntil([&] { return status->text() == QStringLiteral("Loading slice 17"); }));
    const QString sent = QStringLiteral("Done");
    // Sent on the GUI thread, the message is handled before the call returns, so the pointer to
    // `sent` stays good and the text can be checked at once.
    EXPECT_EQ(::SendMessage(statusHandle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(&sent)), TRUE);
    EXPECT_EQ(status->text(), sent);
    delete bar;
    EXPECT_FALSE(IsWindow(barHandle));
    EXPECT_FALSE(::PostMessage(barHandle, PBM_SETPOS, 5, 0)) << "the bar is gone";
}

TEST(WindowMessages, ZOrderCursorsAndFlashing)
{
    CWnd parent;
    CWnd a, b, c;
    // Each new window goes on top of its siblings, so from top to bottom the order is c, b, a.
    for (CWnd* w : {&a, &b, &c})
        w->Create(QString(), WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 0);
    CWndRef p(&parent);
    EXPECT_EQ(p.GetTopWindow(), CWndRef(&c)) << "the last made is on top";
    EXPECT_EQ(CWndRef(&c).GetNextWindow(GW_HWNDNEXT), CWndRef(&b));
    // The flags keep place and size, so the zeros are ignored and only the order changes, to a, c,
    // b.
    a.SetWindowPos(&CWndRef::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(p.GetTopWindow(), CWndRef(&a));
    const CWndRef behind(&b);
    // With no flags the call moves, resizes and reorders together: a goes directly behind b,
    // giving c, b, a.
    a.SetWindowPos(&behind, 5, 6, 30, 40, 0);   // just behind b
    EXPECT_EQ(CWndRef(&b).GetNextWindow(GW_HWNDNEXT), CWndRef(&a));
    EXPECT_EQ(a.pos(), QPoint(5, 6));
    EXPECT_EQ(a.size(), QSize(30, 40));
    // Hides c and sends it to the bottom, giving b, a, c; a hidden window keeps its place in the
    // order and is still found by GetNextWindow.
    c.SetWindowPos(&CWndRef::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
    EXPECT_EQ(CWndRef(&a).GetNextWindow(GW_HWNDNEXT), CWndRef(&c));
    EXPECT_TRUE(c.isHidden());

    // A cursor of the program's table, shown over the window that has the mouse.
    vx::ui::RegisterCursor(6501, QCursor(Qt::SizeHorCursor));
    ASSERT_NE(LoadCursor(nullptr, 6501), nullptr);
    EXPECT_EQ(LoadCursor(nullptr, 4711), nullptr);
    EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT)->shape(), Qt::WaitCursor);
    parent.show();
    // The cursor is set on the window under the mouse, so the pointer has to be over b first.
    QTest::mouseMove(&b, QPoint(3, 3));
    SetCursor(LoadCursor(nullptr, 6501));
    EXPECT_EQ(b.cursor().shape(), Qt::SizeHorCursor);
    // SetCursor returns the cursor it replaces. Comparing pointers works because LoadCursor gives
    // the same object each time for one id.
    EXPECT_EQ(SetCursor(LoadCursor(nullptr, IDC_ARROW)), LoadCursor(nullptr, 6501));
    parent.FlashWindow(TRUE);   // no harm without a window manager
}

} // namespace

namespace {

// Counts the context-menu requests it shows a menu for; one that has no menu passes them on as the default does.
class MenuWnd : public CWnd {
public:
    // With hasMenu false the window hands its requests to the default handler, through which they
    // reach the parent.
    explicit MenuWnd(QWidget* parent = nullptr, bool hasMenu = true) : CWnd(parent), m_bHasMenu(hasMenu) {}
    std::vector<CPoint> menus;
    bool ownRelease = false;   // handles the right button's release itself, without the default

protected:
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override
    {
        if (m_bHasMenu)
            menus.push_back(screenPoint);
        else
            CWnd::OnContextMenu(wnd, screenPoint);
    }
    void OnRButtonUp(UINT flags, CPoint point) override
    {
        // The default handling of the release is what asks for the context menu; a window that
        // skips it gets no request, as the last case of the table expects.
        if (!ownRelease)
            CWnd::OnRButtonUp(flags, point);
    }

private:
    bool m_bHasMenu;
};

} // namespace

TEST(WindowMessages, OneRightClickAsksForOneContextMenu)
{
    // A screen with a pane that has a menu; in the pane a view without one, and a plain label in the view.
    MenuWnd screen;
    screen.resize(200, 160);
    auto* pane = new MenuWnd(&screen);
    pane->setGeometry(10, 10, 150, 120);
    auto* view = new MenuWnd(pane, false);
    view->setGeometry(10, 10, 100, 80);
    auto* label = new QLabel(QStringLiteral("label"), view);
    label->setGeometry(50, 40, 40, 20);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // The native window exists only after the top-level widget has been shown, so it is fetched
    // here and not earlier.
    QWindow* window = screen.windowHandle();
    ASSERT_NE(window, nullptr);

    struct Case {
        const char* what;
        QWidget* target;
        bool throughWindow;   // pressed and released on the top-level window, as a display delivers them
        bool paneOwnRelease;
        std::size_t paneMenus;
    };
    const Case cases[] = {
        {"on the pane", pane, false, false, 1},
        {"on the view without a menu", view, false, false, 1},
        {"on a plain control in the view", label, false, false, 1},
        {"on the view, through the window", view, true, false, 1},
        {"on the pane, through the window", pane, true, false, 1},
        {"on a pane that handles the release itself", pane, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen.menus.clear();
        pane->menus.clear();
        pane->ownRelease = c.paneOwnRelease;
        // Near the corner on purpose: the view starts at (10, 10) in the pane and the label at
        // (50, 40) in the view, so this point hits the target itself and not one of its children.
        const QPoint at(5, 6);
        const QPoint global = c.target->mapToGlobal(at);
        if (c.throughWindow) {
            // Events sent to the window carry window coordinates, and the toolkit finds the widget
            // below the point by itself.
            const QPoint inWindow = window->mapFromGlobal(global);
            QTest::mousePress(window, Qt::RightButton, {}, inWindow);
            QTest::mouseRelease(window, Qt::RightButton, {}, inWindow);
        } else {
            QTest::mousePress(c.target, Qt::RightButton, {}, at);
            QTest::mouseRelease(c.target, Qt::RightButton, {}, at);
        }
        // Gives a second, delayed request the chance to arrive, so that a doubled menu would be
        // counted.
        QCoreApplication::processEvents();
        // Stops the test on a wrong count, because the first entry is read next and must exist.
        ASSERT_EQ(pane->menus.size(), c.paneMenus);
        if (c.paneMenus) {
            EXPECT_EQ(pane->menus[0], CPoint(global.x(), global.y())) << "the release's point on the screen";
        }
        EXPECT_TRUE(screen.menus.empty()) << "the pane's menu was shown: the screen's is not";
    }
    pane->ownRelease = false;

    // The menu key asks the window with the focus once, with no point.
    pane->menus.clear();
    // The event carries a point, but a request from the keyboard is reported as (-1, -1), the
    // Windows sign that no mouse position applies. The view has no menu, so the request goes on to
    // the pane.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(3, 3), view->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(view, &key);
    ASSERT_EQ(pane->menus.size(), 1u);
    EXPECT_EQ(pane->menus[0], CPoint(-1, -1));
    EXPECT_TRUE(screen.menus.empty());

    // A left click asks for nothing.
    pane->menus.clear();
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(pane->menus.empty());
}
