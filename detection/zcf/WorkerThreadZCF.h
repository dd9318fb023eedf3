// The worker of the automatic arch curve. The owner creates it suspended with the shared worker procedure, copies
// its job in, sets the target and the interrupt event's handle, resets the event and resumes it; Go runs the curve
// finder on the worker's own job and reports the result to the target (message 6282 to the main window in the
// program: 1 success, 0 failure). An interrupted run reports nothing. The owner waits for the thread, copies the job
// back and deletes the worker; the worker never deletes itself.
#pragma once

#include "detection/zcf/ZCFJob.h"
#include "volume/WorkerThread.h"

class IZCFProgressSink;

// Name of the manual-reset event that stops a run.
inline const char* const kZCFInterruptEventName = "ZCFInterruptEvent";

class CWorkerThreadZCF : public CWorkerThread {
public:
    // A default job, no target, no event.
    CWorkerThreadZCF();
    explicit CWorkerThreadZCF(AFX_THREADPROC pfnThreadProc);
    // The dynamic-creation factory: a worker made with the plain constructor.
    static CWorkerThreadZCF* CreateObject();

    // Runs the finder. Whatever the finder throws (its out-of-memory exception, a failed allocation, anything else)
    // is logged at ERROR and reported as a failed run: no exception leaves the thread, and every run that was not
    // interrupted reports exactly one result.
    void Go() override;

    IZCFProgressSink* m_pTarget = nullptr;   // receives the result (the main window's place); null: nobody is told
    CZCFJob m_Job;
    HANDLE* m_phInterruptEvent = nullptr;
};
