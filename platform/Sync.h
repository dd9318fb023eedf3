// Waiting and locking the way the program's code expects it: kernel object handles with WaitForSingleObject and
// CloseHandle, events (manual or automatic reset, optionally named), mutexes (named ones are shared with the other
// processes of this user through a lock file in the runtime folder), recursive critical sections, and the framework's
// lock classes over them.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <mutex>

// Waits for a thread or process to end, an event to be signalled or a mutex to be acquired.
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for NULL, INVALID_HANDLE_VALUE and closed handles
// (GetLastError() is ERROR_INVALID_HANDLE then).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// An event; a name opens the process's existing event of that name (its flags and state are kept, and GetLastError()
// is ERROR_ALREADY_EXISTS) or makes a new one. A named event lives while a handle to it is open.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, const QString& name = QString());
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A mutex, re-entrant for the thread that owns it. A named one is shared across processes (through an exclusive flock
// on "mutex-<name>.lock" in the runtime folder, which the system drops when the owning process ends); NULL (with the
// last error set) when its lock file cannot be opened. `initialOwner` takes it only when this call made it. Waits of
// other processes poll every 2 ms. A thread that ends while owning it leaves it owned: release it before returning.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, const QString& name = QString());
// FALSE (ERROR_NOT_OWNER) when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

class CSyncObject {
public:
    CSyncObject() = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    virtual ~CSyncObject();

    // TRUE when the object was obtained within the time.
    virtual BOOL Lock(DWORD timeout = INFINITE);
    virtual BOOL Unlock() = 0;
    operator HANDLE() const { return m_hObject; }

    HANDLE m_hObject = nullptr;
};

namespace vx {
struct NotCreatedTag {
    explicit NotCreatedTag() = default;
};
inline constexpr NotCreatedTag NotCreated{};
} // namespace vx

class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, const QString& name = QString(),
                    LPSECURITY_ATTRIBUTES security = nullptr);
    // An event object that holds no event yet: SetEvent, ResetEvent and Lock fail until Create.
    explicit CEvent(vx::NotCreatedTag);

    BOOL Create(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, const QString& name = QString());
    BOOL IsCreated() const { return m_hObject != nullptr; }
    void Close();

    BOOL SetEvent();
    BOOL ResetEvent();
    // The framework's meaning: nothing to release for an event.
    BOOL Unlock() override { return TRUE; }
};

class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, const QString& name = QString(),
                    LPSECURITY_ATTRIBUTES security = nullptr);
    BOOL Unlock() override;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() = default;
    BOOL Lock() { m_sect.lock(); return TRUE; }
    BOOL Lock(DWORD) override { return Lock(); }  // waits without limit, as the framework's does
    BOOL Unlock() override { m_sect.unlock(); return TRUE; }

private:
    std::recursive_mutex m_sect;
};

// Locks an object for a scope: unlocks in its destructor when it still holds it.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock();

    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};
