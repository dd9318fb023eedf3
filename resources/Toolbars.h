// The program's toolbar resources: button size and the command of each button in order (0 for a separator). The
// button pictures are the bitmap of the same id (resources/Bitmaps.h), one image per non-separator button.
#pragma once

#include "platform/WinTypes.h"

#include <span>

namespace vx::res {

struct ToolbarResource {
    UINT id;
    WORD width;
    WORD height;
    std::span<const WORD> items;
};

// The toolbar `id`, null when there is none. A toolbar registered at run time (tests) takes precedence over a
// compiled-in one with the same id; it must stay valid until it is unregistered.
const ToolbarResource* FindToolbar(UINT id);
void RegisterToolbar(const ToolbarResource* toolbar);
void UnregisterToolbar(UINT id);

} // namespace vx::res
