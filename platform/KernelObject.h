// Inside the platform layer: the objects behind HANDLE values (threads, events, mutexes, processes) and the table
// that maps handle values to them. A waiter holds its own reference, so closing a handle never frees an object that
// another thread is waiting on.
#pragma once

#include "platform/WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace vx::detail {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Waits until the object is signalled (a mutex: acquired by the calling thread).
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with the thread's last error set).
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// Null for NULL, INVALID_HANDLE_VALUE and closed or unknown handles.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
bool EraseHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// The point in time a wait of `milliseconds` ends; none for INFINITE.
std::optional<std::chrono::steady_clock::time_point> Deadline(DWORD milliseconds);

// Waits on `cv` until `ready` holds or the wait of `milliseconds` is over; TRUE when ready. A zero-time-out wait
// only tests `ready` (no timed wait on the condition, which costs a system call on every poll).
template <class Ready>
bool WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready)
{
    if (milliseconds == 0)
        return ready();
    auto deadline = Deadline(milliseconds);
    if (!deadline) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_until(lock, *deadline, ready);
}

} // namespace vx::detail
