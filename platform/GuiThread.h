// Work handed from any thread to the GUI thread. Only the GUI thread touches widgets; workers queue calls here and
// either go on at once (posted) or wait for the GUI thread to run them (sent), with or without a time limit.
//
// Queued calls run in order. A call that a worker waits for is never run with Qt::BlockingQueuedConnection: the
// worker waits on the call's own state, so a time limit works, and a call whose waiter gave up still runs later,
// harmlessly, because it owns everything it uses. When the application object goes away, calls not yet run are
// dropped and their waiters woken.
#pragma once

#include "platform/WinTypes.h"

#include <functional>

namespace vx::ui {

// True on the thread that runs the application's event loop (or when there is no application object yet).
bool IsGuiThread();

enum class CallStatus { Done, TimedOut, Dropped };

// Runs `fn` on the GUI thread and waits for it at most `timeoutMs` (INFINITE: without limit). On the GUI thread
// itself `fn` runs at once. Without an application object `fn` runs on the calling thread.
// `fn` may run after a time-out: give it copies, never references into the waiting thread's stack, when a time
// limit is used.
CallStatus CallOnGuiThread(std::function<void()> fn, DWORD timeoutMs = INFINITE);

// Queues `fn` for the GUI thread and returns at once (also on the GUI thread: it runs from the event loop).
// False when there is no GUI thread to run it any more.
bool PostToGuiThread(std::function<void()> fn);

// Runs `fn` at once on the GUI thread; from any other thread queues it as PostToGuiThread does and returns at once.
// False only when it had to be queued and there is no GUI thread to run it any more.
bool RunOrPostToGuiThread(std::function<void()> fn);

// Runs, on the GUI thread, the queued calls whose senders are blocked waiting for them (sent messages, message
// boxes). Code on the GUI thread that blocks while a worker may need the GUI thread (waiting for a thread to end,
// say) calls this in its wait loop so that the worker's call is served instead of dead-locking. Posted calls (posted
// messages, timer changes) are not run here: they wait for the GUI thread's own loop, so that a handler cannot run
// inside the wait and free what the waiting code still uses. Returns how many calls ran.
int ServePendingCalls();

// Number of calls queued and not yet run (for tests and diagnostics).
int PendingCallCount();

} // namespace vx::ui
