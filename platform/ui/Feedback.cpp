/*
 * Sends a beep to the recorder in place, or to Qt's system beep when there is none, and counts the
 * wait cursors pushed on Qt's override cursor stack. Beeps can come from several threads, so the
 * recorder pointer and the recorded list each have a lock. Cursor changes are handed to the GUI
 * thread, where the depth moves together with Qt's stack.
 */
#include "platform/ui/Feedback.h"

#include "platform/GuiThread.h"

#include <QApplication>
#include <QCursor>

#include <atomic>
#include <mutex>

namespace vx::ui {

struct BeepRecorder::State {
    mutable std::mutex mutex;
    std::vector<UINT> beeps;
};

namespace {
std::mutex g_beepMutex;
std::shared_ptr<BeepRecorder::State> g_recorder;
std::atomic<int> g_waitDepth{0};   // wait cursors this layer has put up (changed on the GUI thread only)
} // namespace

BeepRecorder::BeepRecorder() : m_state(std::make_shared<State>())
{
    std::lock_guard<std::mutex> lock(g_beepMutex);
    g_recorder = m_state;
}

BeepRecorder::~BeepRecorder()
{
    std::lock_guard<std::mutex> lock(g_beepMutex);
    // A newer recorder may have taken over; destroying the older one must leave that one in place.
    if (g_recorder == m_state)
        g_recorder.reset();
}

std::vector<UINT> BeepRecorder::Beeps() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->beeps;
}

void BeginWaitCursor()
{
    RunOrPostToGuiThread([] {
        if (!qApp)
            return;
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        ++g_waitDepth;
    });
}

void EndWaitCursor()
{
    RunOrPostToGuiThread([] {
        // Ends that arrive after SetWaitCursor(false) has popped everything find depth 0 and must
        // not pop a cursor pushed by other code.
        if (!qApp || g_waitDepth == 0)
            return;
        QApplication::restoreOverrideCursor();
        --g_waitDepth;
    });
}

void SetWaitCursor(bool on)
{
    RunOrPostToGuiThread([on] {
        if (!qApp)
            return;
        if (on && g_waitDepth == 0) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            ++g_waitDepth;
        } else if (!on) {
            for (; g_waitDepth > 0; --g_waitDepth)
                QApplication::restoreOverrideCursor();
        }
    });
}

bool IsWaitCursorShown() { return g_waitDepth > 0; }

} // namespace vx::ui

BOOL MessageBeep(UINT type)
{
    // Held as its own reference, so the list outlives a recorder destroyed on another thread
    // between the two locks.
    std::shared_ptr<vx::ui::BeepRecorder::State> recorder;
    {
        std::lock_guard<std::mutex> lock(vx::ui::g_beepMutex);
        recorder = vx::ui::g_recorder;
    }
    if (recorder) {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->beeps.push_back(type);
        return TRUE;
    }
    vx::ui::RunOrPostToGuiThread([] {
        if (qApp)
            QApplication::beep();
    });
    return TRUE;
}
