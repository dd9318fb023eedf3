/*
 * Emulates kernel-style handles, events and mutexes on top of standard C++ threads and flock. A
 * handle is a number in a process-wide table that maps to a shared object; waiting looks the
 * object up and then calls its Wait, while the create functions make or find an object and insert
 * a new handle for it. Named objects are also listed in maps of weak pointers, so a name does not
 * keep its object alive. The classes at the end wrap these functions: CSyncObject closes its
 * handle on destruction, and CSingleLock ties an acquisition to a scope.
 */
#include "platform/Sync.h"

#include "platform/Files.h"
#include "platform/GuiThread.h"
#include "platform/KernelObject.h"
#include "platform/Places.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace vx::detail {
namespace {

std::mutex g_handleMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> g_handles;
// Grows by 4 per handle (0x1000, 0x1004, ...) and is not set back on close, so a stale handle does
// not come to mean a newer object. Guarded by g_handleMutex.
std::uintptr_t g_nextHandle = 0x1000;

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    std::uintptr_t value = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// The caller gets a shared reference of its own, so the object survives a CloseHandle by another
// thread during a wait.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == g_handles.end() ? nullptr : it->second;
}

bool EraseHandle(HANDLE handle)
{
    // Must be declared before the lock: locals are destroyed in reverse order, so the table is
    // unlocked first and the object's destructor runs afterwards.
    std::shared_ptr<KernelObject> last;  // released outside the table's lock
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == g_handles.end())
        return false;
    last = std::move(it->second);
    g_handles.erase(it);
    return true;
}

// An empty result means no limit. Otherwise a fixed point in time is returned, so that several
// waiting steps can share one time budget.
std::optional<std::chrono::steady_clock::time_point> Deadline(DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

} // namespace vx::detail

namespace {

using vx::detail::Deadline;
using vx::detail::KernelObject;

// The signal is a flag, not a count: two Set calls before a wait on an automatic event let just
// one waiter through.
class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool signalled) : m_manual(manualReset), m_signalled(signalled) {}

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!vx::detail::WaitUntilReady(m_cv, lock, milliseconds, [this] { return m_signalled; }))
            return WAIT_TIMEOUT;
        // Cleared under the same lock that saw it set, so one signal of an automatic event cannot
        // release two waiters.
        if (!m_manual)
            m_signalled = false;
        return WAIT_OBJECT_0;
    }

    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        // A manual event stays signalled and releases all its waiters; an automatic one can
        // satisfy a single waiter, so waking one is enough.
        if (m_manual)
            m_cv.notify_all();
        else
            m_cv.notify_one();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_manual;
    bool m_signalled;
};

// A mutex owned by one thread at a time, re-entrantly. A named one also holds an exclusive flock on its lock file
// while it is owned, which keeps the other processes out; their waits poll the lock.
class MutexObject : public KernelObject {
public:
    // Takes over the descriptor and closes it in the destructor; -1 makes an unnamed mutex without
    // a lock file.
    explicit MutexObject(int lockFd) : m_fd(lockFd) {}
    ~MutexObject() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Acquires in two stages: first the claim within the process, then the file lock. The claim is
    // necessary because an flock belongs to the open file, which the threads here share; a second
    // thread's flock on the same descriptor would succeed at once. The deadline is taken before
    // both stages: if 60 of 100 ms pass waiting for the claim, 40 remain for the file.
    DWORD Wait(DWORD milliseconds) override
    {
        auto deadline = Deadline(milliseconds);
        const auto self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_claimed && m_owner == self && m_count > 0) {
            ++m_count;
            return WAIT_OBJECT_0;
        }
        if (!vx::detail::WaitUntilReady(m_cv, lock, milliseconds, [this] { return !m_claimed; }))
            return WAIT_TIMEOUT;
        // This thread now has the process's claim; other threads of the process wait above meanwhile.
        m_claimed = true;
        m_owner = self;
        // Zero marks a claim whose file lock is still pending; Release refuses it in that state.
        m_count = 0;
        DWORD result = WAIT_OBJECT_0;
        if (m_fd >= 0) {
            // LockFile may block for long, so m_mutex is let go meanwhile and other threads can
            // still time out in their own waits. The claim keeps them from entering.
            lock.unlock();
            result = LockFile(deadline);
            lock.lock();
        }
        // The claim is handed back when the file lock was not obtained, and a waiter is woken, as
        // it may have time left to try.
        if (result != WAIT_OBJECT_0) {
            m_claimed = false;
            m_owner = std::thread::id();
            m_cv.notify_one();
            return result;
        }
        m_count = 1;
        return WAIT_OBJECT_0;
    }

    // Each successful Wait by the owner needs one Release: after two waits the count goes from 2
    // to 1 and the mutex stays owned, and the second call frees it.
    bool Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_claimed || m_owner != std::this_thread::get_id() || m_count == 0)
            return false;
        if (--m_count == 0) {
            // Unlocked before another thread can see the claim as free; a later LOCK_UN would take
            // away the lock that thread had just obtained through the same descriptor.
            if (m_fd >= 0)
                ::flock(m_fd, LOCK_UN);
            m_claimed = false;
            m_owner = std::thread::id();
            m_cv.notify_one();
        }
        return true;
    }

private:
    // Without a deadline flock simply blocks. With one it is tried without blocking, at least once
    // even for a timeout of 0, and repeated until the time is up.
    DWORD LockFile(const std::optional<std::chrono::steady_clock::time_point>& deadline)
    {
        for (;;) {
            if (::flock(m_fd, deadline ? LOCK_EX | LOCK_NB : LOCK_EX) == 0)
                return WAIT_OBJECT_0;
            if (errno == EINTR)
                continue;
            // EWOULDBLOCK comes only from the non-blocking call, so past this point a deadline
            // exists and may be dereferenced.
            if (errno != EWOULDBLOCK) {
                vx::SetLastErrorFromErrno(errno);
                return WAIT_FAILED;
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= *deadline)
                return WAIT_TIMEOUT;
            // Sleeps 2 ms, or less when the deadline is nearer.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(2), *deadline - now));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_claimed = false;
    std::thread::id m_owner;
    unsigned m_count = 0;
    int m_fd;
};

// Named objects of this process. Named mutexes are found by their lock file, so that a test sandbox with another
// runtime folder gets objects of its own.
std::mutex g_namesMutex;
// Both maps are guarded by g_namesMutex. Their weak pointers let an object die with its last
// handle or running call.
std::map<QString, std::weak_ptr<EventObject>> g_namedEvents;
std::map<QString, std::weak_ptr<MutexObject>> g_namedMutexes;

// Removes the names of objects that no longer exist, so the map does not grow with each name ever
// used. The caller holds g_namesMutex.
template <class Map>
void DropExpired(Map& map)
{
    for (auto it = map.begin(); it != map.end();)
        it = it->second.expired() ? map.erase(it) : std::next(it);
}

QString LockFilePath(const QString& name)
{
    // Encoding turns "/" into "%2F", so a name cannot point outside the folder. Over 200
    // characters it is replaced by its 40-digit hash, which keeps the file name short; with
    // "mutex-" and ".lock" it has at most 211 characters.
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (encoded.size() > 200)
        encoded = QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
    return vx::Places::RuntimeFolder() + QStringLiteral("/mutex-") + encoded + QStringLiteral(".lock");
}

} // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto object = vx::detail::FindHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!vx::ui::IsGuiThread())
        return object->Wait(milliseconds);
    // The GUI thread keeps serving the calls that workers hand it (message boxes, sends) while it waits, so that a
    // worker that asks the user something while the GUI thread waits for it does not deadlock.
    using Clock = std::chrono::steady_clock;
    // For INFINITE this value is a placeholder that is never compared.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    for (;;) {
        vx::ui::ServePendingCalls();
        DWORD slice = 10;
        if (milliseconds != INFINITE) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Cuts the wait into pieces of at most 10 ms: 25 ms become about 10, 10 and 5. Serving
            // calls may overrun the deadline, so a negative rest becomes 0 and the object is still
            // tried once.
            slice = static_cast<DWORD>(std::clamp<long long>(left, 0, 10));
        }
        DWORD r = object->Wait(slice);
        // WAIT_FAILED ends the loop as well; only a timed-out slice goes round again.
        if (r != WAIT_TIMEOUT)
            return r;
        if (milliseconds != INFINITE && Clock::now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

BOOL CloseHandle(HANDLE handle)
{
    if (vx::detail::EraseHandle(handle))
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, const QString& name)
{
    std::shared_ptr<EventObject> event;
    DWORD error = ERROR_SUCCESS;
    if (name.isEmpty()) {
        event = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    } else {
        // Held from lookup to insertion, so two threads asking for the same new name get one event
        // between them.
        std::lock_guard<std::mutex> lock(g_namesMutex);
        DropExpired(g_namedEvents);
        event = g_namedEvents[name].lock();
        if (event) {
            error = ERROR_ALREADY_EXISTS;
        } else {
            event = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
            g_namedEvents[name] = event;
        }
    }
    HANDLE h = vx::detail::InsertHandle(event);
    // Set last, and set to success for a new object too, so the caller can tell a new event from
    // an opened one by the last error alone.
    SetLastError(error);
    return h;
}

namespace {

// Shared body of SetEvent and ResetEvent: resolves the handle to an event and runs the given
// member on it.
BOOL WithEvent(HANDLE event, void (EventObject::*action)())
{
    auto e = vx::detail::FindHandleAs<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ((*e).*action)();
    return TRUE;
}

} // namespace

BOOL SetEvent(HANDLE event) { return WithEvent(event, &EventObject::Set); }
BOOL ResetEvent(HANDLE event) { return WithEvent(event, &EventObject::Reset); }

// ERROR_ALREADY_EXISTS tells only of a mutex living in this process; a lock file that another
// process already uses is opened as a new object here.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, const QString& name)
{
    std::shared_ptr<MutexObject> mutex;
    DWORD error = ERROR_SUCCESS;
    if (name.isEmpty()) {
        mutex = std::make_shared<MutexObject>(-1);
    } else {
        QString path = LockFilePath(name);
        std::lock_guard<std::mutex> lock(g_namesMutex);
        DropExpired(g_namedMutexes);
        // Indexing inserts an empty entry for an unknown name. If opening the file then fails, the
        // entry stays behind and the next DropExpired removes it.
        mutex = g_namedMutexes[path].lock();
        if (mutex) {
            error = ERROR_ALREADY_EXISTS;
        } else {
            int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) {
                vx::SetLastErrorFromErrno(errno, path);
                return nullptr;
            }
            mutex = std::make_shared<MutexObject>(fd);
            g_namedMutexes[path] = mutex;
        }
    }
    // Done after g_namesMutex is released, because the wait lasts as long as another process holds
    // the file lock and would otherwise block the creation of other named objects.
    if (initialOwner && error != ERROR_ALREADY_EXISTS)
        mutex->Wait(INFINITE);
    HANDLE h = vx::detail::InsertHandle(mutex);
    SetLastError(error);
    return h;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto m = vx::detail::FindHandleAs<MutexObject>(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

// Derived classes need not close the handle themselves; one that never set it, such as
// CCriticalSection, leaves nothing to do.
CSyncObject::~CSyncObject()
{
    if (m_hObject)
        CloseHandle(m_hObject);
}

// A timeout and an invalid handle both give FALSE; after a failed creation the handle is null,
// which the table never contains.
BOOL CSyncObject::Lock(DWORD timeout)
{
    return WaitForSingleObject(m_hObject, timeout) == WAIT_OBJECT_0;
}

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, const QString& name, LPSECURITY_ATTRIBUTES)
{
    Create(initiallyOwn, manualReset, name);
}

CEvent::CEvent(vx::NotCreatedTag) {}

BOOL CEvent::Create(BOOL initiallyOwn, BOOL manualReset, const QString& name)
{
    // Closing first matters for a named event: if this was its last handle, the event ends here
    // and the new one starts with the flags given now.
    Close();
    // The two flags change places: initiallyOwn becomes the initial signalled state, which
    // CreateEvent takes after manualReset.
    m_hObject = ::CreateEvent(nullptr, manualReset, initiallyOwn, name);
    return m_hObject != nullptr;
}

void CEvent::Close()
{
    if (m_hObject)
        CloseHandle(m_hObject);
    // Cleared so that the base destructor does not close the same handle again.
    m_hObject = nullptr;
}

// The :: is needed to reach the free function, which the member of the same name hides.
BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }
BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

CMutex::CMutex(BOOL initiallyOwn, const QString& name, LPSECURITY_ATTRIBUTES)
{
    m_hObject = ::CreateMutex(nullptr, initiallyOwn, name);
}

BOOL CMutex::Unlock() { return ::ReleaseMutex(m_hObject); }

// Stores the pointer without owning it; the object must outlive this lock, whose destructor may
// still unlock it.
CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_pObject(object)
{
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD timeout)
{
    if (!m_pObject)
        return FALSE;
    // A flag, not a count: pair each Lock with an Unlock before locking again, even on a
    // re-entrant object.
    m_bAcquired = m_pObject->Lock(timeout);
    return m_bAcquired;
}

// TRUE means that nothing is held afterwards, so it is also returned when nothing was locked. If
// the object refuses to unlock, the flag stays set and the result is FALSE.
BOOL CSingleLock::Unlock()
{
    if (m_bAcquired && m_pObject)
        m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}
