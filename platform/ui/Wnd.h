// A window of the program that is not a dialog: a pane, a view, a custom control. It paints in paintEvent (with a
// CPaintDC) and takes its messages, commands and timers through the mixin's OnMessage / OnCommand / OnTimer; its
// size, mouse, wheel, context-menu and show events arrive as WM_SIZE, WM_LBUTTONDOWN..., WM_MOUSEWHEEL,
// WM_CONTEXTMENU and WM_SHOWWINDOW (OnSize, OnLButtonDown...). Like the platform's windows it sees mouse moves
// without a button held.
//
//     class CSliceView : public CWnd {
//     public:
//         explicit CSliceView(QWidget* parent) : CWnd(parent) { SetTimer(1, 100); }
//     protected:
//         void OnTimer(UINT_PTR id) override { if (id == 1) Invalidate(); }
//         void paintEvent(QPaintEvent*) override { CPaintDC dc(this); dc.FillSolidRect(...); }
//     };
#pragma once

#include "platform/ui/WndBase.h"

class CWnd : public QWidget, public CWndBase {
public:
    explicit CWnd(QWidget* parent = nullptr);
    ~CWnd() override;

    // Places the window as child `id` of `parent` at `rect` (parent's client coordinates); shown when `style` has
    // WS_VISIBLE. `windowName` becomes its text.
    BOOL Create(const QString& windowName, DWORD style, const RECT& rect, QWidget* parent, UINT id);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};
