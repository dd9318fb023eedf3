#include "volume/WorkerThread.h"

#include "platform/Sync.h"

CWorkerThread::CWorkerThread() = default;

CWorkerThread::CWorkerThread(AFX_THREADPROC pfnThreadProc) : CWinThread(pfnThreadProc, nullptr)
{
    m_bAutoDelete = FALSE;
    m_pThreadParams = this;
}

UINT WorkerThreadProc(LPVOID pParam)
{
    static_cast<CWorkerThread*>(pParam)->Go();
    return 0;
}

DWORD StopWorkerThread(CWinThread* pThread, DWORD timeout, BOOL suspendFirst)
{
    if (!pThread || !pThread->m_hThread)
        return WAIT_FAILED;
    if (suspendFirst)
        pThread->SuspendThread();
    pThread->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    if (suspendFirst)
        pThread->ResumeThread();
    return WaitForSingleObject(pThread->m_hThread, timeout);
}

void DeleteWorkerThread(CWinThread*& pThread)
{
    vx::DeleteWhenEnded(pThread);
    pThread = nullptr;
}
