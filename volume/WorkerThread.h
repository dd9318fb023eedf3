// The pattern every background job follows: a worker class derives from the thread class and adds one operation,
// Go, that does the job; one shared thread procedure calls it. The owner creates the worker with the thread
// constructor (suspended), writes its inputs into its members, resumes it, and follows it by waiting, polling or
// messages. A worker is told to stop by raising its thread's priority to THREAD_PRIORITY_ABOVE_NORMAL; the job
// compares its own priority with that value at every point where it may stop and returns from Go when it matches.
// The owner frees the worker only after its thread has ended; workers never free themselves.
//
// A worker built with the plain constructor has no thread: it is used synchronously for its computing methods, and
// its priority never reads as the stop signal, so such calls always run to their end.
#pragma once

#include "platform/Thread.h"
#include "platform/WinTypes.h"

class CWorkerThread : public CWinThread {
public:
    // Plain object: no thread.
    CWorkerThread();
    // Thread object: the procedure receives the worker itself; automatic deletion is off.
    explicit CWorkerThread(AFX_THREADPROC pfnThreadProc);

    // The job.
    virtual void Go() = 0;

    // Makes the stop signal of `source` (a worker that runs this object's operations on its thread) stop this
    // object's job too, at its next check point: a cancel of the owner reaches the child it works through. Null
    // unlinks. The source must outlive the link.
    void ShareStopSignal(CWinThread* source) { m_pStopSource = source; }

protected:
    // TRUE when the owner has raised this worker's priority to the stop signal, or that of the worker it shares the
    // stop signal with.
    BOOL IsStopRequested()
    {
        return GetThreadPriority() == THREAD_PRIORITY_ABOVE_NORMAL
               || (m_pStopSource && m_pStopSource->GetThreadPriority() == THREAD_PRIORITY_ABOVE_NORMAL);
    }

private:
    CWinThread* m_pStopSource = nullptr;
};

// The thread's exit code of a job that ended by an exception.
constexpr UINT WORKER_EXIT_FAILED = 1;

// The shared thread procedure: calls the worker's Go and returns 0 as the thread's exit code. An exception never
// leaves the thread: a CException* or std::exception thrown by the job (std::bad_alloc included) is reported through
// ReportException (a log line at ERROR and a warning box) and the job ends with WORKER_EXIT_FAILED.
UINT WorkerThreadProc(LPVOID pParam);

// Cancels a worker in the owner's order: SuspendThread, SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL),
// ResumeThread, then WaitForSingleObject on its thread for at most `timeout` ms (8000 for most jobs). Without
// `suspendFirst` only the priority is raised before the wait. Returns the wait's result: WAIT_OBJECT_0 when the thread
// has ended (at once for a worker whose job has already returned), WAIT_TIMEOUT, or WAIT_FAILED (no thread).
DWORD StopWorkerThread(CWinThread* pThread, DWORD timeout = 8000, BOOL suspendFirst = TRUE);

// Frees a worker and clears the owner's pointer: at once when its thread has ended (or never started), otherwise as
// soon as it ends, so that a worker whose thread still runs after a timed-out wait is never freed under it.
void DeleteWorkerThread(CWinThread*& pThread);

// Worker classes that keep a more specific pointer type use this form.
template <class T>
void DeleteWorkerThread(T*& pThread)
{
    CWinThread* p = pThread;
    DeleteWorkerThread(p);
    pThread = nullptr;
}
