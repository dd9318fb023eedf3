// The program's own pictures by bitmap id (the about picture 5006, the brand mark 6289), compiled in.
#pragma once

#include "platform/WinTypes.h"

#include <QImage>

namespace vx::res {

// The picture of bitmap `id` in the display format (RGB32); a null image when there is no such bitmap.
QImage LoadBitmapImage(UINT id);

} // namespace vx::res
