/*
 * Turns Qt mouse, wheel and close events into Win32-style messages and offers them to the
 * installed message filter before the receiving widget sees them. An event filter on the
 * application object builds the message, drops a repeat of the one it has just shown, and swallows
 * the event when the filter consumes it. The filter is looked up anew for each event, so it may be
 * set or changed after the hook is installed. A separate walk, which a filter can call itself,
 * passes a message up the parent chain.
 */
#include "platform/ui/MessageHook.h"

#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace vx::ui {
namespace {

// The messages of the extra mouse buttons.
constexpr UINT kXButtonDown = 0x020B;
constexpr UINT kXButtonUp = 0x020C;
constexpr UINT kXButtonDblClk = 0x020D;

// Column 0 is press, 1 release and 2 double click, so a right-button release reads kRight[1],
// WM_RBUTTONUP. Any button other than left, right and middle uses the extra-button row.
UINT ButtonMessage(QEvent::Type type, Qt::MouseButton button)
{
    const int column = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
    static constexpr UINT kLeft[3] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    static constexpr UINT kRight[3] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    static constexpr UINT kMiddle[3] = {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    static constexpr UINT kExtra[3] = {kXButtonDown, kXButtonUp, kXButtonDblClk};
    switch (button) {
    case Qt::LeftButton: return kLeft[column];
    case Qt::RightButton: return kRight[column];
    case Qt::MiddleButton: return kMiddle[column];
    default: return kExtra[column];
    }
}

WPARAM KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    return detail::MouseKeyFlags(buttons, modifiers);
}

LPARAM PointParam(const QPointF& p) { return detail::PointLParam(static_cast<int>(p.x()), static_cast<int>(p.y())); }

// Sees mouse and close events for every object; an ignored mouse event travels on to the parents as the same event,
// which is shown to the filter once.
class MouseCloseHook : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        MessageFilter* filter = GetMessageFilter();
        if (!filter)
            return false;
        MSG msg;
        if (!MessageFromEvent(receiver, event, msg))
            return false;
        if (msg.message != WM_CLOSE) {
            const quint64 time = static_cast<const QInputEvent*>(event)->timestamp();
            // The address alone can't identify an event, since a later one may be placed at the
            // same address, so type and timestamp must match too. The stored pointer is only
            // compared, never dereferenced, as its event may be gone.
            if (event == m_lastEvent && event->type() == m_lastType && time == m_lastTime)
                return false;   // already shown (and not consumed) at an earlier receiver
            m_lastEvent = event;
            m_lastType = event->type();
            m_lastTime = time;
        }
        if (!filter->PreTranslateMessage(&msg))
            return false;
        // A close event that nobody answers counts as agreed to; a refused close must say no.
        if (msg.message == WM_CLOSE)
            event->ignore();
        return true;
    }

private:
    const QEvent* m_lastEvent = nullptr;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTime = 0;
};

} // namespace

bool MessageFromEvent(QObject* receiver, const QEvent* event, MSG& msg)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Close: break;
    default: return false;   // most events: decided without looking at the receiver
    }
    // Qt also sends such events to its window objects, which aren't widgets and can't be a
    // message's hwnd.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return false;
    msg = MSG();
    msg.hwnd = widget;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        msg.message = event->type() == QEvent::MouseMove ? WM_MOUSEMOVE : ButtonMessage(event->type(), mouse->button());
        msg.wParam = KeyState(mouse->buttons(), mouse->modifiers());
        msg.lParam = PointParam(mouse->position());
        msg.time = static_cast<DWORD>(mouse->timestamp());
        return true;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        msg.message = WM_MOUSEWHEEL;
        // The low word holds the key flags, the high word the signed turn: -120 becomes 0xFF88,
        // which reads back as -120 when taken as a signed short.
        msg.wParam = MAKEWPARAM(static_cast<WORD>(KeyState(wheel->buttons(), wheel->modifiers())),
                                static_cast<WORD>(static_cast<short>(wheel->angleDelta().y())));
        // Wheel messages carry the screen position, unlike the other mouse messages, whose point
        // is relative to the widget.
        msg.lParam = PointParam(wheel->globalPosition());
        msg.time = static_cast<DWORD>(wheel->timestamp());
        return true;
    }
    case QEvent::Close:
        if (!widget->isWindow())
            return false;
        msg.message = WM_CLOSE;
        return true;
    default: return false;
    }
}

BOOL WalkPreTranslateTree(MSG* pMsg)
{
    if (!pMsg)
        return FALSE;
    // Widgets that aren't CWndBase are passed over, but the climb goes on. A dialog's parent
    // widget is its owner, so the walk can cross from a dialog into the window behind it.
    for (QWidget* w = pMsg->hwnd; w; w = w->parentWidget()) {
        if (auto* wnd = dynamic_cast<CWndBase*>(w); wnd && wnd->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return FALSE;
}

void InstallMouseAndCloseHook()
{
    static MouseCloseHook* hook = nullptr;
    if (!hook && qApp) {
        // The application object owns the hook. Without one nothing is remembered, so a later call
        // can still install it.
        hook = new MouseCloseHook;
        hook->setParent(qApp);
        qApp->installEventFilter(hook);
    }
}

} // namespace vx::ui
