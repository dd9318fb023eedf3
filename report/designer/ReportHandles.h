// The sizing handles of a selected image element or multi-image container: white squares edged in black at the
// corners and the middles of the sides, and the cursor each handle shows.
#pragma once

#include <Qt>

class QPainter;

// The handles' squares over a window of w x h pixels, squares of s pixels.
void DrawImageHandles(QPainter& painter, int w, int h, int s);
// The cursor over a handle (1..4 corners, 12, 23, 34, 41 sides); elsewhere the move cursor.
Qt::CursorShape ImageHandleCursor(int handle);
