// The rest of the program's one message filter (platform/ui/KeyFilter.h carries the keys): mouse input and the
// closing of top-level windows, offered to the installed filter as WM_MOUSEMOVE..WM_MOUSEWHEEL and WM_CLOSE messages
// before any window receives them; and the standard pre-translation that a filter falls back on.
#pragma once

#include "platform/ui/KeyFilter.h"

class QEvent;
class QObject;

namespace vx::ui {

// Offers the message to the windows of this layer from the message's widget up through its parents (so the focus
// window first and the main window last); TRUE as soon as one of them consumes it.
BOOL WalkPreTranslateTree(MSG* pMsg);

// Shows mouse presses, releases, double clicks, moves and wheel turns, and the closing of top-level windows, to the
// filter installed with InstallMessageFilter; a consumed one reaches no window. Needs the application object.
void InstallMouseAndCloseHook();

// The message of a mouse or close event going to `receiver` (client position in lParam, MK_ flags in wParam); false
// for any other event.
bool MessageFromEvent(QObject* receiver, const QEvent* event, MSG& msg);

} // namespace vx::ui
