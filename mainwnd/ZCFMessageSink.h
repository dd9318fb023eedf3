// The automatic arch curve's reports as window messages: progress as 6281 (wParam the percent) to the panoramic-method
// dialog, the result as 6282 (wParam 1 success, 0 failure) to the main window, lParam 0. Both are posted, so the
// worker never waits for the user-interface thread; a message to a window that is gone (or to no window) is dropped.
#pragma once

#include "detection/zcf/ZCFProgressSink.h"
#include "platform/ui/WndBase.h"

class CZCFMessageSink : public IZCFProgressSink {
public:
    explicit CZCFMessageSink(HWND hWnd = HWND()) : m_hWnd(std::move(hWnd)) {}
    void Progress(int percent) override { ::PostMessage(m_hWnd, kZCFProgressMessage, static_cast<WPARAM>(percent), 0); }
    void Result(BOOL success) override { ::PostMessage(m_hWnd, kZCFResultMessage, success ? 1 : 0, 0); }

    HWND m_hWnd;   // set before the run starts, not changed while it runs
};
