// A QC frame view that is a window: the reader's request to allocate the frame buffers reaches it as its window
// message 3124 (wParam 0, lParam = rows << 16 | columns), sent from the reader's thread; the window allocates in its
// handler on the GUI thread.
#pragma once

#include "platform/ui/WndBase.h"
#include "volume/QCFrameTarget.h"

#include <cstdint>

class CQCFrameWindowTarget : public CQCFrameTarget {
public:
    virtual HWND GetQCWindow() const = 0;

    void AllocateQCFrames(int rows, int columns) override
    {
        SendMessage(GetQCWindow(), WM_QC_ALLOCATE_FRAMES, 0,
                    static_cast<LPARAM>((static_cast<std::uint32_t>(rows) << 16)
                                        | (static_cast<std::uint32_t>(columns) & 0xFFFF)));
    }
};
