// Small signals to the user: the system beep (recordable in tests) and the wait cursor.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <vector>

// Sounds the beep for a message box type (MB_OK, MB_ICONEXCLAMATION...); from any thread.
BOOL MessageBeep(UINT type);

namespace vx::ui {

// While one exists, beeps are recorded instead of sounded (tests).
class BeepRecorder {
public:
    BeepRecorder();
    ~BeepRecorder();
    BeepRecorder(const BeepRecorder&) = delete;
    BeepRecorder& operator=(const BeepRecorder&) = delete;
    std::vector<UINT> Beeps() const;

    struct State;   // shared with the beep function

private:
    std::shared_ptr<State> m_state;
};

// The hourglass over all of the program's windows. Begin/End nest; calls from other threads are passed to the GUI
// thread.
void BeginWaitCursor();
void EndWaitCursor();
// Shows the wait cursor or takes away every wait cursor this layer put up.
void SetWaitCursor(bool on);
bool IsWaitCursorShown();

} // namespace vx::ui

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor() { vx::ui::BeginWaitCursor(); }
    ~CWaitCursor() { vx::ui::EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    // Puts the wait cursor back after something (a message box) replaced it.
    void Restore() { vx::ui::SetWaitCursor(true); }
};
