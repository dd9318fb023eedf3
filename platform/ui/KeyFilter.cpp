/*
 * Turns Qt key events into Windows-style key messages and offers them to a single filter before
 * widgets get them. An event filter on the application object skips an event it has already seen,
 * then applies the pop-up, modal, owner and text-input rules, and builds the message from what is
 * left. The filter's answer decides whether Qt goes on delivering the event. The filter, its owner
 * and the outermost modal window are shared globals; the two widgets are held by QPointer and read
 * as null once destroyed.
 */
#include "platform/ui/KeyFilter.h"

#include "platform/ui/UiConstants.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <atomic>

namespace vx::ui {
namespace {

std::atomic<MessageFilter*> g_filter{nullptr};
QPointer<QWidget> g_owner;   // GUI thread only
// Tells "no owner given" from "owner destroyed": in the second case no key is shown, instead of
// the keys of all windows.
bool g_hasOwner = false;
QPointer<QWidget> g_outermostModal;   // GUI thread only

// Sees key events for every object; a key event is offered to the receiver and then to its parents, so the same
// event is remembered and shown to the filter once.
class KeyHook : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        MessageFilter* filter = g_filter.load();
        if (!filter)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The address alone would not do, because a later event can be created at the same place;
        // time, key and type are compared as well.
        if (key == m_lastEvent && key->timestamp() == m_lastTime && key->key() == m_lastKey && event->type() == m_lastType)
            return false;   // already shown (and not consumed) at an earlier receiver
        // Noted before the checks below, so an event they turn down is not examined again at the
        // receiver's parents.
        m_lastEvent = key;
        m_lastTime = key->timestamp();
        m_lastKey = key->key();
        m_lastType = event->type();

        const bool release = event->type() == QEvent::KeyRelease;
        if (release && key->isAutoRepeat())
            return false;
        // A receiver that is not a widget, such as a QWindow, is represented by the focus widget.
        QWidget* target = qobject_cast<QWidget*>(receiver);
        if (!target)
            target = QApplication::focusWidget();
        // Message boxes, modal dialogs, menus and combo lists keep their keys (Escape closes them). The outermost
        // modal run is the program's own window, not a dialog over it.
        if (QApplication::activePopupWidget())
            return false;
        if (QWidget* modal = QApplication::activeModalWidget())
            if (modal != g_outermostModal || !target || target->window() != modal)
                return false;
        if (g_hasOwner && (!g_owner || !target || target->window() != g_owner->window()))
            return false;
        if (IsKeyForTextInput(target, *key))
            return false;
        const UINT vk = VirtualKeyFromQt(key->key());
        if (!vk)
            return false;
        // The Alt key's own press and release count as Alt held, whether or not Qt sets the
        // modifier for them.
        const bool alt = (key->modifiers() & Qt::AltModifier) || key->key() == Qt::Key_Alt;
        MSG msg;
        msg.hwnd = target;
        msg.message = alt ? (release ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (release ? WM_KEYUP : WM_KEYDOWN);
        msg.wParam = vk;
        // The low bits hold the repeat count. A plain key-up ends as 0xC0000001, a repeated
        // key-down with Alt as 0x60000001.
        LPARAM l = 1;
        if (alt)
            l |= LPARAM(1) << 29;
        if (release || key->isAutoRepeat())
            l |= LPARAM(1) << 30;
        if (release)
            l |= LPARAM(1) << 31;
        msg.lParam = l;
        msg.time = static_cast<DWORD>(key->timestamp());
        // The message lives on the stack, so the filter must not keep its address. Returning true
        // here stops Qt from delivering the event.
        return filter->PreTranslateMessage(&msg) != FALSE;
    }

private:
    const QKeyEvent* m_lastEvent = nullptr;
    quint64 m_lastTime = 0;
    int m_lastKey = 0;
    QEvent::Type m_lastType = QEvent::None;
};

// Covers the text widgets by type; a null widget fails the casts and counts as not editable.
bool IsEditable(const QWidget* w)
{
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (auto* rich = qobject_cast<const QTextEdit*>(w))
        return !rich->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    return false;
}

} // namespace

void InstallMessageFilter(MessageFilter* filter, QWidget* owner)
{
    g_owner = owner;
    g_hasOwner = owner != nullptr;
    static KeyHook* hook = nullptr;
    // The hook is created once and stays installed. Removing the filter only stores a null
    // pointer, at which the hook returns early.
    if (!hook && qApp) {
        hook = new KeyHook;
        hook->setParent(qApp);
        qApp->installEventFilter(hook);
    }
    g_filter.store(filter);
}

MessageFilter* GetMessageFilter() { return g_filter.load(); }

void SetOutermostModalWindow(QWidget* window) { g_outermostModal = window; }

bool IsKeyForTextInput(const QWidget* target, const QKeyEvent& e)
{
    const QWidget* w = target ? target : QApplication::focusWidget();
    // The key goes to the focus widget of the target's window; a text field's viewport counts as the field.
    if (w && !IsEditable(w) && w->parentWidget() && IsEditable(w->parentWidget()))
        w = w->parentWidget();
    if (!w || !IsEditable(w))
        return false;
    // Combinations with these modifiers are treated as shortcuts and left to the filter. Shift is
    // not among them, so capitals still count as typing.
    if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (e.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    // These move or break lines in a multi-line field; in a line edit or spin box they are shown
    // to the filter.
    case Qt::Key_Enter: return !qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QAbstractSpinBox*>(w);
    default: break;
    }
    // Function keys have no text, and Tab or Escape give control characters, so they go to the
    // filter; a space is printable and goes to the field.
    const QString text = e.text();
    return !text.isEmpty() && text.front().isPrint();
}

// Works from the Qt key code alone, without modifiers, so a digit on the keypad gives the same
// value as one in the top row. F5, for example, becomes VK_F1 + 4.
UINT VirtualKeyFromQt(int k)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<UINT>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<UINT>('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return VK_F1 + static_cast<UINT>(k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; it is the same virtual key as Tab.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    // The main keyboard's * + - and / also get the keypad codes, since the Qt key code does not
    // tell them apart.
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: return 0;
    }
}

} // namespace vx::ui
