/*
 * Resizes a 16-bit image cubically into the caller's buffer and, only when that succeeds, signals
 * one receiver: the registered TMJ window by timer, otherwise the requesting window by command.
 */
#include "volume/WorkerThreadFilterZoom.h"

#include "platform/VectorState.h"
#include "platform/imaging/Resize.h"

std::atomic<IZoomNotifyWindow*> g_pTMJDialog{nullptr};

CWorkerThreadFilterZoom::CWorkerThreadFilterZoom() = default;

CWorkerThreadFilterZoom::CWorkerThreadFilterZoom(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

void CWorkerThreadFilterZoom::Go()
{
    vx::ClearUpperVectorState();   // run as a plain object on the window thread, its drawing may have left them in use
    if (!vx::imaging::ResizeCubicS16(m_psSource, m_nWidth, m_nHeight, m_psOutput, m_nOutWidth, m_nOutHeight))
        return;
    Notify();
}

void CWorkerThreadFilterZoom::Notify()
{
    if (!m_bNotify)
        return;
    // Loaded once, so the null test and both calls below use the same pointer.
    IZoomNotifyWindow* tmj = g_pTMJDialog.load();
    if (tmj && tmj->HasWindow()) {
        // Window 2, for example, gets timer 3002.
        tmj->StartZoomTimer(ZOOM_READY_TIMER_BASE + static_cast<UINT>(m_nWindowIndex), ZOOM_READY_TIMER_PERIOD);
        return;
    }
    if (!m_bNoMessage && m_pNotifyWnd)
        m_pNotifyWnd->SendZoomCommand(ID_ZOOM_READY, ZOOM_READY_SEND_TIMEOUT);
}
