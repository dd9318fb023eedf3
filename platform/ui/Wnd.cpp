/*
 * Joins a QWidget to the CWndBase mixin: event() offers Qt events to TranslateEvent before the
 * widget handles them, and closeEvent turns a close request into WM_CLOSE.
 */
#include "platform/ui/Wnd.h"

#include "platform/ui/ControlText.h"

#include <QCloseEvent>
#include <QPaintEvent>

CWnd::CWnd(QWidget* parent) : QWidget(parent), CWndBase(this)
{
    SetCreated(true);
    setMouseTracking(true);
}

bool CWnd::event(QEvent* e)
{
    if (e->type() == QEvent::Paint) {   // CPaintDC reads the rectangle to paint
        setProperty(vx::ui::kPaintRectProperty, static_cast<QPaintEvent*>(e)->rect());
        const bool done = QWidget::event(e);
        setProperty(vx::ui::kPaintRectProperty, QVariant());
        return done;
    }
    if (vx::ui::detail::TranslateEvent(this, e))
        return true;
    return QWidget::event(e);
}

CWnd::~CWnd() = default;

BOOL CWnd::Create(const QString& windowName, DWORD style, const RECT& rect, QWidget* parent, UINT id)
{
    setParent(parent);
    SetCreated(true);
    SetDlgCtrlID(static_cast<int>(id));
    // The nearest mixin window, from the parent upward, records this one, so its GetDlgItem finds
    // it by id.
    if (CWndBase* owner = CWndBase::FromWidget(parent))
        owner->RegisterControl(static_cast<int>(id), this);
    SetWindowText(windowName);
    MoveWindow(rect);
    setEnabled(!(style & WS_DISABLED));
    setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

void CWnd::closeEvent(QCloseEvent* e)
{
    // A window already destroyed just lets Qt close it; WM_CLOSE would be dropped.
    if (!IsWindow()) {
        e->accept();
        return;
    }
    e->ignore();   // WM_CLOSE decides
    DeliverMessage(WM_CLOSE, 0, 0);
}
