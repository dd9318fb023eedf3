// The program's compiled-in pictures loaded into a bitmap of the drawing layer.
#pragma once

#include "platform/WinTypes.h"

class CBitmap;

namespace vx::res {

// Loads bitmap `id` into `bitmap`; FALSE (and the bitmap left as it was) when there is no such bitmap.
BOOL LoadBitmap(CBitmap& bitmap, UINT id);

} // namespace vx::res
