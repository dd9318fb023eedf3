#include "volume/WorkerThreadWL.h"

#include "platform/Sync.h"
#include "volume/AppInputs.h"
#include "volume/WindowLevel.h"
#include "volume/study/ViewWindowLevel.h"

CWorkerThreadWL::CWorkerThreadWL()
{
    m_pWindowLevels = ReadAppInputs().pWindowLevels;
}

CWorkerThreadWL::CWorkerThreadWL(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc)
{
    m_pWindowLevels = ReadAppInputs().pWindowLevels;
    m_hStartEvent = CreateEvent(nullptr, TRUE, FALSE);
    m_hDoneEvent = CreateEvent(nullptr, TRUE, TRUE);
}

CWorkerThreadWL::~CWorkerThreadWL()
{
    for (HANDLE* handle : {&m_hStartEvent, &m_hDoneEvent}) {
        if (*handle != INVALID_HANDLE_VALUE && *handle)
            CloseHandle(*handle);
        *handle = INVALID_HANDLE_VALUE;
    }
}

void CWorkerThreadWL::Go()
{
    // The start event is reset only once the worker has woken, and the done event set only after the pass, so a
    // start given before the worker first waits is not lost and done never reports a pass that did not run.
    for (;;) {
        if (WaitForSingleObject(m_hStartEvent, INFINITE) != WAIT_OBJECT_0)
            return;
        ResetEvent(m_hStartEvent);
        if (IsStopRequested()) {
            SetEvent(m_hDoneEvent);
            return;
        }
        ConvertOnce();
        SetEvent(m_hDoneEvent);
    }
}

void CWorkerThreadWL::ConvertOnce()
{
    if (!m_psSource || !m_pDisplay)
        return;
    if (!m_pWindowLevels || m_nViewSlot < 0 || m_nViewSlot >= VIEW_SLOT_COUNT ||
        !IsWindowLevelPairIndex(m_nMode, m_nJaw))
        return;
    const WindowLevelPair pair = m_pWindowLevels[m_nViewSlot].Pair(m_nMode, m_nJaw);
    m_sWindow = pair.sWindow;
    m_sLevel = pair.sLevel;
    ApplyWindowLevel(m_psSource, m_nWidth, m_nHeight, m_pDisplay, m_nBytesPerPixel, m_sWindow, m_sLevel,
                     m_pLookupTable);
}
