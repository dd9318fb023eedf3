/*
 * Wraps one curve search per Go call: the finder lives on the stack and works through a pointer to
 * m_Job, so what it writes there outlives it.
 */
#include "detection/zcf/WorkerThreadZCF.h"

#include "core/ExceptionEx.h"
#include "core/KORLog.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFProgressSink.h"

#include <exception>

CWorkerThreadZCF::CWorkerThreadZCF() = default;

CWorkerThreadZCF::CWorkerThreadZCF(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

CWorkerThreadZCF* CWorkerThreadZCF::CreateObject() { return new CWorkerThreadZCF(); }

void CWorkerThreadZCF::Go()
{
    CZCFCurveFinder finder(&m_Job);
    finder.m_phInterruptEvent = m_phInterruptEvent;
    // Stays FALSE when Run throws, as the assignment is then never reached.
    BOOL success = FALSE;
    try {
        success = finder.Run();
    } catch (CException* e) {
        LogError(u"Automatic arch curve failed: %s", e->ErrorMessage());
        e->Delete();
    } catch (const std::exception& e) {
        LogError(u"Automatic arch curve failed: %hs", e.what());
    } catch (...) {
        LogError(u"Automatic arch curve failed: unknown exception");
    }
    // Tested after the handlers, so a cancelled run that also threw still reports nothing.
    if (finder.IsCancelled())
        return;
    if (m_pTarget)
        m_pTarget->Result(success ? TRUE : FALSE);
}
