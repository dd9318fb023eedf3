/*
 * Runs a worker's job on its own thread, turns a CException or standard exception from it into a
 * report and an exit code, and stops or frees the worker for its owner. Stopping is cooperative:
 * StopWorkerThread only raises the priority and waits, so the job ends when Go next checks it.
 */
#include "volume/WorkerThread.h"

#include "core/ExceptionEx.h"
#include "platform/Sync.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <exception>
#include <new>

namespace {


const char16_t kJobFailed[] = u"A background task was stopped by an error.";

// Reports what a job threw. The report itself may fail for want of memory; the thread ends all the same.
void ReportJobException(const QString& text, CException* exception) noexcept
{
    try {
        ReportException(text, exception);
    } catch (...) {
        if (exception)
            exception->Delete();
    }
}

} // namespace

CWorkerThread::CWorkerThread() = default;

CWorkerThread::CWorkerThread(AFX_THREADPROC pfnThreadProc) : CWinThread(pfnThreadProc, nullptr)
{
    // The owner still waits on m_hThread after the job ends, so the object must outlive its
    // thread.
    m_bAutoDelete = FALSE;
    // Stored as a CWorkerThread pointer, the exact type WorkerThreadProc casts back to.
    m_pThreadParams = this;
}

UINT WorkerThreadProc(LPVOID pParam)
{
    try {
        static_cast<CWorkerThread*>(pParam)->Go();
        return 0;
    } catch (CException* e) {
        ReportJobException(QString::fromUtf16(kJobFailed), e);
    } catch (const std::bad_alloc&) {
        ReportJobException(vx::res::LoadString(IDS_NOT_ENOUGH_MEMORY), nullptr);
    } catch (const std::exception& e) {
        // Stays null if building the wrapper throws too; the general text is then reported alone.
        CException* wrapped = nullptr;
        try {
            wrapped = new CExceptionEx(QString::fromLocal8Bit(e.what()));
        } catch (...) {
        }
        ReportJobException(QString::fromUtf16(kJobFailed), wrapped);
    }
    return WORKER_EXIT_FAILED;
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
