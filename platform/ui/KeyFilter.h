// The application-wide key hook: one installed filter sees every key press and release of the program before any
// window does, as a message (WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held) with the
// virtual key in wParam, and may consume it by returning TRUE.
//  - Auto-repeat: a held key repeats its key-down (lParam bit 30 set); the releases Qt sends between repeats are
//    not shown (so one key-up ends a hold).
//  - Keys meant for a modal window, a pop-up, or (with an owner) another window are not shown. The outermost
//    dialog in its modal run is the program's own window (the main window runs modal for the program's life):
//    its keys and those of its child windows are shown; a dialog or message box over it keeps its own.
//  - Keys meant for a text input (printable characters and the editing keys in an editable line or text field that
//    has the focus) go straight to it: the filter neither sees nor swallows them.
#pragma once

#include "platform/WinTypes.h"

class QWidget;
class QKeyEvent;

struct MSG {
    QWidget* hwnd = nullptr;   // the widget the key goes to
    UINT message = 0;
    WPARAM wParam = 0;         // virtual key
    LPARAM lParam = 0;         // repeat count 1; bit 29 Alt held; bit 30 key was down before; bit 31 key-up
    DWORD time = 0;
};

namespace vx::ui {

class MessageFilter {
public:
    virtual ~MessageFilter() = default;
    // TRUE consumes the message: no window receives the key.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

// Installs the one filter (nullptr removes it); the caller keeps ownership. Needs the application object.
// The filter acts only while no modal window (a message box, a modal dialog) and no pop-up (a menu, a combo box's
// list) is up, and, with an `owner`, only for keys going to the owner's own window (its top-level window).
void InstallMessageFilter(MessageFilter* filter, QWidget* owner = nullptr);
MessageFilter* GetMessageFilter();

// The dialog whose modal run is the outermost (nullptr when none runs); the dialog class sets it as its run begins
// and ends.
void SetOutermostModalWindow(QWidget* window);

// The virtual key of a Qt key code (letters and digits are their upper-case characters); 0 when there is none.
UINT VirtualKeyFromQt(int qtKey);
// True when `e`, going to `target`, is typing or editing in a text input.
bool IsKeyForTextInput(const QWidget* target, const QKeyEvent& e);

} // namespace vx::ui
