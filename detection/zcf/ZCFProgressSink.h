// Where a run of the automatic arch detection reports: its progress (posted as message 6281 with the percent to the
// panoramic-method dialog in the program) and its result (message 6282 to the main window, 1 success, 0 failure).
// Tests record both instead.
#pragma once

#include "platform/WinTypes.h"

inline constexpr UINT kZCFProgressMessage = 6281;
inline constexpr UINT kZCFResultMessage = 6282;

class IZCFProgressSink {
public:
    virtual ~IZCFProgressSink() = default;
    // Called on the worker's thread; must not wait for the user-interface thread.
    virtual void Progress(int percent) = 0;
    virtual void Result(BOOL success) = 0;
};
