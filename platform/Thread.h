// Threads the way the program's code expects them: the framework's thread object with a thread procedure, created
// running or suspended (a start gate: the procedure starts at the ResumeThread that brings the suspend count to 0),
// a priority value that carries the program's cancel signal, waits for the thread's end through its handle, and the
// thread's exit code.
//
// There is no real suspension of a running thread and no real scheduling priority: SuspendThread and ResumeThread
// only count (so suspend, raise the priority, resume works on a running thread), and the priority is an atomic value
// that the thread's own code polls. THREAD_PRIORITY_ABOVE_NORMAL is the program's stop signal.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <memory>

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// GetThreadPriority of a handle that is not a thread's.
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
// The exit code of a thread or process that has not ended.
constexpr DWORD STILL_ACTIVE = 259;

using AFX_THREADPROC = UINT (*)(LPVOID);

// On a thread handle. ResumeThread and SuspendThread return the previous suspend count, (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE until the thread procedure has returned, then its result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// The id of the calling thread: unique in the process, never 0, known to a thread's creator before the thread runs.
DWORD GetCurrentThreadId();

class CWinThread;
namespace vx {
BOOL IsThreadRunning(const CWinThread* thread);
void DeleteWhenEnded(CWinThread* thread);
namespace detail {
class ThreadObject;
}
} // namespace vx

class CWinThread {
public:
    // An object without a procedure (a worker used as a plain object): CreateThread fails, m_hThread stays null.
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    // Closes the thread handle. A thread still held at its start gate is let go without running its procedure; a
    // thread that runs is waited for (owners must not free a running thread's object: see vx::DeleteWhenEnded).
    virtual ~CWinThread();

    // Starts the thread running the procedure with m_pThreadParams, or held at its start gate with CREATE_SUSPENDED.
    // The stack size is the system's default whatever is asked.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

    DWORD ResumeThread();
    DWORD SuspendThread();
    int GetThreadPriority();
    BOOL SetThreadPriority(int nPriority);
    operator HANDLE() const { return m_hThread; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // When set, the object deletes itself once its thread procedure has returned.
    BOOL m_bAutoDelete = TRUE;
    LPVOID m_pThreadParams = nullptr;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    // Run on the thread once its procedure has returned, before its end is signalled (an owner may free the object
    // right after): a short notice such as a posted message, which must not touch the object.
    std::function<void()> m_fnEnded;

private:
    friend BOOL vx::IsThreadRunning(const CWinThread* thread);
    friend void vx::DeleteWhenEnded(CWinThread* thread);
    std::shared_ptr<vx::detail::ThreadObject> m_thread;
};

// Creates a thread object (auto-deleting) and its thread at the given priority; running unless CREATE_SUSPENDED.
// Null when the thread cannot be created.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

namespace vx {

// TRUE while the thread's procedure runs (started and not returned); FALSE for a thread held at its start gate,
// an ended thread, or no thread.
BOOL IsThreadRunning(const CWinThread* thread);

// Frees a thread object whose m_bAutoDelete is off: at once when its thread does not run, otherwise on a reaper
// thread as soon as its thread has ended. Never frees an object while its thread runs.
void DeleteWhenEnded(CWinThread* thread);

} // namespace vx
