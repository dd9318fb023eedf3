/*
 * Runs each thread procedure on a detached std::thread and keeps its state in a ThreadObject,
 * shared by the thread, its CWinThread and the handle. A new thread waits at a gate until its
 * creator has filled in the id and handle and the suspend count is 0; then it runs the procedure
 * and signals its end. One mutex and one condition variable per object guard the gate and the end.
 * Deleting a CWinThread first settles with its thread: let it go at the gate, wait for it, or find
 * it ended.
 */
#include "platform/Thread.h"

#include "platform/Files.h"
#include "platform/KernelObject.h"
#include "platform/Sync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vx::detail {

// Thread ids are handed out by the process, so that a creator knows its thread's id without waiting for it to run.
std::atomic<DWORD> g_lastThreadId{0};
// 0 means that this thread has no id yet.
thread_local DWORD t_threadId = 0;

// fetch_add returns the old value, so the first id is 0 + 1 = 1. The loop skips 0 when the counter
// wraps. Relaxed order is enough, as no other data is published through the counter.
DWORD NewThreadId()
{
    DWORD id = 0;
    while (id == 0)
        id = g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

// A thread started through CreateThread already has its id from Body. Another thread, such as the
// main one, draws its id at its first call here.
DWORD CallingThreadId()
{
    if (t_threadId == 0)
        t_threadId = NewThreadId();
    return t_threadId;
}

// The kernel side of a thread: its start gate, suspend count, priority, end and exit code.
class ThreadObject : public KernelObject {
public:
    enum class Fate { LetGo, Ended, Running };

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gate and end share m_cv, so a wake-up may be meant for the other side; the predicate on
        // m_ended decides.
        return WaitUntilReady(m_cv, lock, milliseconds, [this] { return m_ended; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    // The thread's body: takes the id its creator gave it, waits at the gate, runs the procedure, then ends.
    static void Body(std::shared_ptr<ThreadObject> self, CWinThread* owner)
    {
        t_threadId = self->m_tid;
        {
            std::unique_lock<std::mutex> lock(self->m_mutex);
            // m_released keeps the gate shut while the creator still writes to the owner, even
            // though the suspend count starts at 0. m_letGo opens it regardless of the count.
            self->m_cv.wait(lock, [&] { return self->m_letGo || (self->m_released && self->m_suspendCount == 0); });
            // On this path the owner is being destroyed, so it must not be touched. Only self,
            // which this thread holds through its own shared_ptr, is used.
            if (self->m_letGo) {
                self->m_exitCode = 0;
                self->m_ended = true;
                self->m_cv.notify_all();
                return;
            }
            // Set under the same lock as the gate test, so SettleForDelete sees either a thread
            // that can still be let go or one that will run its procedure.
            self->m_started = true;
        }
        UINT code = owner->m_pfnThreadProc(owner->m_pThreadParams);
        // Once the end is signalled the owner may free the object: read what is needed of it before.
        bool autoDelete = owner->m_bAutoDelete != FALSE;
        if (owner->m_fnEnded)
            owner->m_fnEnded();
        {
            // The end comes after m_fnEnded, so whoever waits on the handle wakes only when the
            // notice has been given. The exit code is stored before the lock is dropped, so a
            // woken waiter reads the final value.
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_exitCode = code;
            self->m_ended = true;
            self->m_cv.notify_all();
        }
        // The destructor then runs on this thread. It finds m_ended set and does not wait for
        // itself.
        if (autoDelete)
            delete owner;
    }

    explicit ThreadObject(DWORD id) : m_tid(id) {}

    void Release(DWORD suspendCount)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_suspendCount = suspendCount;
        m_released = true;
        m_cv.notify_all();
    }

    // Returns the count before the call: 2 becomes 1 and returns 2, 1 becomes 0, opens the gate
    // and returns 1. At 0 nothing changes, so extra calls cannot make the count wrap.
    DWORD Resume()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DWORD previous = m_suspendCount;
        if (m_suspendCount > 0 && --m_suspendCount == 0)
            m_cv.notify_all();
        return previous;
    }

    // After the procedure has started the count no longer holds anything back, since only the gate
    // in Body looks at it.
    DWORD Suspend()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_suspendCount++;
    }

    DWORD ExitCode()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended ? m_exitCode : STILL_ACTIVE;
    }

    // For freeing the owner: a thread still at its gate is let go (it will never run the procedure).
    Fate SettleForDelete()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            m_letGo = true;
            m_cv.notify_all();
            return Fate::LetGo;
        }
        // Reached only after the procedure has started. A thread that was let go keeps m_started
        // false and gives LetGo again, so DeleteWhenEnded and then the destructor may both ask.
        return m_ended ? Fate::Ended : Fate::Running;
    }

    bool Running()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started && !m_ended;
    }

    bool IsCallingThread()
    {
        return m_tid == CallingThreadId();
    }

    DWORD Id() const { return m_tid; }

    // Atomic because other threads set it while the procedure polls it, without taking m_mutex.
    std::atomic<int> m_priority{THREAD_PRIORITY_NORMAL};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    DWORD m_suspendCount = 0;
    bool m_released = false;  // the creator has filled in the object's handle and id
    bool m_letGo = false;
    bool m_started = false;
    bool m_ended = false;
    const DWORD m_tid;
    DWORD m_exitCode = STILL_ACTIVE;
};

} // namespace vx::detail

using vx::detail::ThreadObject;

namespace {

// The returned shared_ptr keeps the object alive for the length of the call, even if another
// thread closes the handle meanwhile.
std::shared_ptr<ThreadObject> FindThread(HANDLE thread)
{
    auto t = vx::detail::FindHandleAs<ThreadObject>(thread);
    if (!t)
        SetLastError(ERROR_INVALID_HANDLE);
    return t;
}

} // namespace

DWORD ResumeThread(HANDLE thread)
{
    auto t = FindThread(thread);
    return t ? t->Resume() : static_cast<DWORD>(-1);
}

DWORD SuspendThread(HANDLE thread)
{
    auto t = FindThread(thread);
    return t ? t->Suspend() : static_cast<DWORD>(-1);
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    auto t = FindThread(thread);
    if (!t)
        return FALSE;
    t->m_priority.store(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    auto t = FindThread(thread);
    return t ? t->m_priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    auto t = FindThread(thread);
    if (!t || !exitCode)
        return FALSE;
    *exitCode = t->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() { return vx::detail::CallingThreadId(); }

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pThreadParams(pParam), m_pfnThreadProc(pfnThreadProc)
{
}

CWinThread::~CWinThread()
{
    // The calling-thread test avoids a deadlock: a procedure that deletes its own object would
    // otherwise wait for its own end.
    if (m_thread && m_thread->SettleForDelete() == ThreadObject::Fate::Running && !m_thread->IsCallingThread())
        m_thread->Wait(INFINITE);
    if (m_hThread)
        CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT, LPSECURITY_ATTRIBUTES)
{
    // m_thread is never reset, so an object starts at most one thread.
    if (!m_pfnThreadProc || m_thread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = std::make_shared<ThreadObject>(vx::detail::NewThreadId());
    try {
        // The thread gets its own copy of the shared_ptr, so it may outlive the CWinThread. If the
        // start throws, m_thread and m_hThread are still null and the destructor has nothing to
        // settle or close.
        std::thread(&ThreadObject::Body, object, this).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    m_nThreadID = object->Id();
    m_thread = object;
    m_hThread = vx::detail::InsertHandle(object);
    // Must stay the last step. Once the gate is open the procedure may end and delete this object,
    // so no member may be used afterwards.
    object->Release((dwCreateFlags & CREATE_SUSPENDED) ? 1 : 0);
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    auto* thread = new CWinThread(pfnThreadProc, pParam);
    // Created suspended whatever the caller asked, so that the priority is in place before the
    // procedure can poll it. The gate is opened below unless the caller wanted it shut.
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

namespace vx {

BOOL IsThreadRunning(const CWinThread* thread)
{
    return thread && thread->m_thread && thread->m_thread->Running();
}

void DeleteWhenEnded(CWinThread* thread)
{
    if (!thread)
        return;
    // A copy of the shared_ptr, so the reaper waits on the ThreadObject without needing the
    // CWinThread.
    std::shared_ptr<ThreadObject> object = thread->m_thread;
    if (!object || object->SettleForDelete() != ThreadObject::Fate::Running) {
        delete thread;
        return;
    }
    std::thread([object, thread] {
        object->Wait(INFINITE);
        delete thread;
    }).detach();
}

} // namespace vx
