#include "platform/ui/Wnd.h"

#include <QCloseEvent>

CWnd::CWnd(QWidget* parent) : QWidget(parent), CWndBase(this) { SetCreated(true); }

CWnd::~CWnd() = default;

BOOL CWnd::Create(const QString& windowName, DWORD style, const RECT& rect, QWidget* parent, UINT id)
{
    setParent(parent);
    SetCreated(true);
    SetDlgCtrlID(static_cast<int>(id));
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
    if (!IsWindow()) {
        e->accept();
        return;
    }
    e->ignore();   // WM_CLOSE decides
    DeliverMessage(WM_CLOSE, 0, 0);
}
