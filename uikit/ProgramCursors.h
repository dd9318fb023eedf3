// The program's cursor table: 23 cursors by index, the system's cross and sizing arrows and the program's own drawn
// cursors (control point, display-mode corner, distance and HU tools, window/level, pan, zoom, leave, rotation and
// their dragging forms), each a picture with its hot spot, so that every zone of a pane shows what a press there does.
#pragma once

#include <QCursor>

#include <array>

namespace vx::ui {

inline constexpr int kProgramCursorCount = 23;

// The cursor of table index `index` (an arrow for an index outside the table).
QCursor ProgramCursor(int index);
// The whole table, made once.
const std::array<QCursor, kProgramCursorCount>& ProgramCursorTable();

} // namespace vx::ui
