// The program's own window messages and commands, which workers send to the windows that asked for their work.
#pragma once

#include "platform/WinTypes.h"

// The study reader asks the QC frame view to allocate its frame buffers (wParam 0, lParam = rows << 16 | columns).
inline constexpr UINT WM_QC_ALLOCATE_FRAMES = 3124;
// The zoom tells the window that asked that its image is ready (WM_COMMAND, through a send with a 1000 ms limit).
inline constexpr UINT ID_ZOOM_READY = 6249;
