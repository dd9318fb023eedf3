// The zoom job: a cubic resize of a filtered 16-bit view image to its display size, run as a worker thread (the
// screens and the filter worker) or as a plain object. At the end it tells the open TMJ screen by a timer on its
// window, or else the window that asked by a command, unless told not to notify.
#pragma once

#include "platform/WinTypes.h"
#include "volume/WorkerThread.h"
#include "volume/study/MessageIds.h"

#include <atomic>

// Timer the zoom starts on the TMJ screen's window for its window n: ZOOM_READY_TIMER_BASE + n, every 25 ms.
constexpr UINT ZOOM_READY_TIMER_BASE = 3000;
constexpr UINT ZOOM_READY_TIMER_PERIOD = 25;
constexpr UINT ZOOM_READY_SEND_TIMEOUT = 1000;

// The window calls the zoom makes when its image is ready. The TMJ screen and the windows that start zooms implement
// it over their own window (a timer by id; a WM_COMMAND sent with SendMessageTimeout, SMTO_NORMAL).
class IZoomNotifyWindow {
public:
    virtual ~IZoomNotifyWindow() = default;
    // TRUE while the object's window exists (its window handle is set).
    virtual BOOL HasWindow() const = 0;
    // Starts (or restarts) timer `nIDEvent` of `nElapse` ms on the window.
    virtual void StartZoomTimer(UINT nIDEvent, UINT nElapse) = 0;
    // Sends the window WM_COMMAND `nID`, waiting at most `nTimeout` ms.
    virtual void SendZoomCommand(UINT nID, UINT nTimeout) = 0;
};

// The open TMJ screen, null while none is open (set and cleared by the TMJ screen).
extern std::atomic<IZoomNotifyWindow*> g_pTMJDialog;

class CWorkerThreadFilterZoom : public CWorkerThread {
public:
    CWorkerThreadFilterZoom();
    explicit CWorkerThreadFilterZoom(AFX_THREADPROC pfnThreadProc);

    // Resizes m_psSource (m_nWidth x m_nHeight) into m_psOutput (m_nOutWidth x m_nOutHeight) with the cubic resize of
    // the viewer's signed images, then notifies. Nothing is written when a pointer is null, a size is not positive or
    // the working memory is missing.
    void Go() override;

    short* m_psSource = nullptr;   // not owned
    short* m_psOutput = nullptr;   // not owned
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nOutWidth = 0;
    int m_nOutHeight = 0;
    IZoomNotifyWindow* m_pNotifyWnd = nullptr;  // the window told at the end
    int m_nWindowIndex = 0;                     // the TMJ window that asked
    bool m_bNoMessage = false;                  // no command to m_pNotifyWnd at the end
    bool m_bNotify = true;                      // notify at all

private:
    void Notify();
};
