// A worker that runs the window/level conversion on a thread of its own, one pass per start signal. A client fills the
// members, resets the done event, sets the start event and waits for the done event; each pass takes the pair of
// (m_nViewSlot, m_nMode, m_nJaw) from the application's window/level table into m_sWindow and m_sLevel and converts
// m_nWidth x m_nHeight samples. To end it, raise its priority to the stop signal and set the start event.
#pragma once

#include "platform/WinTypes.h"
#include "volume/WorkerThread.h"

struct ViewWindowLevel;

class CWorkerThreadWL : public CWorkerThread {
public:
    // For the class factory: no events (both handles INVALID_HANDLE_VALUE); Go returns at once.
    CWorkerThreadWL();
    // The thread object: start event manual-reset and not signalled, done event manual-reset and signalled.
    explicit CWorkerThreadWL(AFX_THREADPROC pfnThreadProc);
    ~CWorkerThreadWL() override;

    void Go() override;

    short m_sWindow = 0;                 // overwritten by every pass
    short m_sLevel = 0;
    int m_nBytesPerPixel = 0;            // 3 or 4
    BYTE* m_pDisplay = nullptr;
    const BYTE* m_pLookupTable = nullptr;  // 256 greys
    int m_nWidth = 0;
    int m_nHeight = 0;
    HANDLE m_hStartEvent = INVALID_HANDLE_VALUE;
    HANDLE m_hDoneEvent = INVALID_HANDLE_VALUE;
    const short* m_psSource = nullptr;
    int m_nMode = 0;
    int m_nJaw = 0;
    int m_nViewSlot = 0;
    const ViewWindowLevel* m_pWindowLevels = nullptr;  // the application's m_aWindowLevel

private:
    void ConvertOnce();
};
