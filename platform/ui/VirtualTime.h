// Virtual time for tests: while a VirtualTime exists, the tick count stands still and window timers (SetTimer) do
// not run on their own; Advance moves the clock and fires the timers that fall due on the way, in order, each at
// its own moment (GetTickCount inside OnTimer reads that moment). Double clicks are told apart by the same tick
// count, so a test decides whether two clicks were quick enough without waiting. GUI thread only; one at a time.
#pragma once

#include "platform/WinTypes.h"

namespace vx::ui {

class VirtualTime {
public:
    VirtualTime();    // the clock stops at the current tick count
    ~VirtualTime();   // real time again; timers still set go on running in real time
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // Moves the clock `ms` milliseconds on, firing the timers that fall due.
    void Advance(DWORD ms);
};

// Whether window timers run on virtual time now.
bool IsVirtualTime();

} // namespace vx::ui
