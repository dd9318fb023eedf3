// The real Qt dialogs behind the UI service (message boxes, folder and file pickers, colour picker, print dialog).
#pragma once

namespace vx::ui {

// Registers the Qt dialogs with the UI service; the program calls it once at start-up, before any box can be shown.
void InstallQtDialogs();

} // namespace vx::ui
