// The Windows concepts that the program's windows rely on, added to Qt widgets by one mixin (CWndBase) that CWnd
// (over QWidget) and CDialog (over QDialog) share:
//  - numbered messages: PostMessage (queued, from any thread, dropped when the window is gone), SendMessage (direct on
//    the GUI thread; from a worker posted and waited for), SendMessageTimeout (waited for at most N ms), all arriving
//    at the one virtual entry OnMessage, which hands WM_COMMAND to OnCommand, WM_NOTIFY to OnNotify, WM_TIMER to OnTimer;
//  - numbered timers: SetTimer (an existing id restarts), KillTimer, OnTimer, callable from any thread;
//  - child controls by id (GetDlgItem and the check/text/enable helpers); control notifications arrive as
//    OnCommand(id, code) (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE, LBN_SELCHANGE...) or, for list, tab and slider
//    controls, as OnNotify, whose default passes them on to OnCommand(id, code).
// CWndRef is a handle to any window or control (what MFC code holds as a CWnd*): null-safe, by value.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/UiConstants.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>

class QTimer;
class CWndBase;
struct MSG;

using DWORD_PTR = std::uintptr_t;

// Notification records. Every one starts with NMHDR, so a handler casts the NMHDR* it gets to the record of its code.
struct NMHDR {
    QWidget* hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
// LVN_ITEMCHANGED: iItem, uOldState, uNewState (LVIS_SELECTED, LVIS_FOCUSED and, with check boxes, the state image
// INDEXTOSTATEIMAGEMASK(1) unchecked / (2) checked), uChanged = LVIF_STATE, lParam = the item's data.
// NM_CLICK, NM_RCLICK, NM_DBLCLK: iItem (-1 beside the rows), iSubItem, ptAction in the list's client coordinates.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
struct NMITEMACTIVATE : NMLISTVIEW {
    UINT uKeyFlags = 0;
};
// LVN_KEYDOWN: the virtual key. A result of 1 keeps the list from acting on the key (space toggling a check box).
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};
// HDN_ITEMCLICK of a list control's header: idFrom is the list control's id, iItem the column.
struct NMHEADER {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0;
};

namespace vx::ui {

namespace detail {
// The one link between a window and everything that refers to it from elsewhere (queued messages, timers,
// controls' notifications, handles held by workers). The GUI thread clears `target` when the window object goes;
// other threads only test it.
struct WindowLink {
    std::atomic<CWndBase*> target{nullptr};
    std::atomic<bool> exists{false};   // the window is created and not destroyed
};

// Shared implementations of the window operations of CWndRef and CWndBase.
BOOL EnableWidget(QWidget* w, BOOL enable);
BOOL ShowWidget(QWidget* w, int cmdShow);
void SetWidgetText(QWidget* w, const QString& text);
QString WidgetText(const QWidget* w);
int WidgetCtrlId(const QWidget* w);
void MoveWidget(QWidget* w, int x, int y, int cx, int cy);
CRect WidgetScreenRect(const QWidget* w);
CRect WidgetClientRect(const QWidget* w);
} // namespace detail

// Window operations shared by handles and windows (D provides HandleWidget()).
template <class D>
class WindowOps {
public:
    // Enables or disables; returns TRUE when the window was disabled before.
    BOOL EnableWindow(BOOL enable = TRUE) { return detail::EnableWidget(W(), enable); }
    BOOL IsWindowEnabled() const { return W() && !W()->testAttribute(Qt::WA_Disabled); }
    // SW_HIDE, SW_SHOW...; returns TRUE when the window was visible before.
    BOOL ShowWindow(int cmdShow) { return detail::ShowWidget(W(), cmdShow); }
    BOOL IsWindowVisible() const { return W() && W()->isVisible(); }
    void SetWindowText(const QString& text) { detail::SetWidgetText(W(), text); }
    QString GetWindowText() const { return detail::WidgetText(W()); }
    void GetWindowText(QString& text) const { text = detail::WidgetText(W()); }
    int GetWindowTextLength() const { return static_cast<int>(detail::WidgetText(W()).size()); }
    int GetDlgCtrlID() const { return detail::WidgetCtrlId(W()); }
    void SetFocus() { if (W()) W()->setFocus(Qt::OtherFocusReason); }
    // Position in the parent's client coordinates (screen coordinates for top-level windows).
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { (void)repaint; detail::MoveWidget(W(), x, y, cx, cy); }
    void MoveWindow(const RECT& r, BOOL repaint = TRUE) { MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint); }
    void GetWindowRect(RECT* r) const { *r = detail::WidgetScreenRect(W()); }
    void GetClientRect(RECT* r) const { *r = detail::WidgetClientRect(W()); }
    void Invalidate(BOOL erase = TRUE) { (void)erase; if (W()) W()->update(); }
    void InvalidateRect(const RECT* r, BOOL erase = TRUE)
    {
        (void)erase;
        if (!W()) return;
        if (r) W()->update(r->left, r->top, r->right - r->left, r->bottom - r->top);
        else W()->update();
    }
    // Paints pending updates now.
    void UpdateWindow() { if (W()) W()->repaint(); }

private:
    QWidget* W() const { return static_cast<const D*>(this)->HandleWidget(); }
};

} // namespace vx::ui

// A window handle that any thread may hold and use after the window is gone (the main window's handle that workers
// post to, for example). Messages to a window that no longer exists are dropped.
class HWND {
public:
    HWND() = default;
    HWND(std::nullptr_t) {}
    explicit HWND(std::shared_ptr<vx::ui::detail::WindowLink> link) : m_link(std::move(link)) {}
    explicit operator bool() const { return m_link != nullptr; }
    bool operator==(const HWND& o) const { return m_link == o.m_link; }
    // The window object while it exists; only meaningful on the GUI thread.
    CWndBase* GetWindow() const { return m_link ? m_link->target.load() : nullptr; }
    const std::shared_ptr<vx::ui::detail::WindowLink>& Link() const { return m_link; }

private:
    std::shared_ptr<vx::ui::detail::WindowLink> m_link;
};

// Messages and timers through a handle, from any thread (see CWndBase for what each does).
BOOL PostMessage(const HWND& hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(const HWND& hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessageTimeout(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result);
UINT_PTR SetTimer(const HWND& hWnd, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(const HWND& hWnd, UINT_PTR id);
// TRUE while the window exists (created and not destroyed).
BOOL IsWindow(const HWND& hWnd);

// A handle to a window or control, as a CWnd* is in MFC code: GetDlgItem(5028)->EnableWindow(FALSE). Null-safe: on a
// missing window every operation does nothing and reports 0/empty.
class CWndRef : public vx::ui::WindowOps<CWndRef> {
public:
    CWndRef() = default;
    CWndRef(QWidget* w) : m_w(w) {}
    void Attach(QWidget* w) { m_w = w; }
    QWidget* Detach() { QWidget* w = m_w; m_w = nullptr; return w; }
    QWidget* GetSafeHwnd() const { return m_w; }
    QWidget* HandleWidget() const { return m_w; }
    explicit operator bool() const { return m_w != nullptr; }
    CWndRef* operator->() { return this; }
    const CWndRef* operator->() const { return this; }
    bool operator==(const CWndRef& o) const { return m_w == o.m_w; }

protected:
    QPointer<QWidget> m_w;
};

class CWndBase : public vx::ui::WindowOps<CWndBase> {
public:
    explicit CWndBase(QWidget* self);
    virtual ~CWndBase();
    CWndBase(const CWndBase&) = delete;
    CWndBase& operator=(const CWndBase&) = delete;

    // The window's widget, also before creation.
    QWidget* Widget() const { return m_self; }
    QWidget* HandleWidget() const { return m_self; }
    // The window's handle for other threads and for later (never null; IsWindow tells whether the window exists).
    HWND GetSafeHwnd() const { return HWND(m_link); }
    // TRUE while the window exists: dialogs between their creation and their end, other windows until destroyed.
    BOOL IsWindow() const { return m_created && !m_destroyed; }
    // The nearest enclosing window of this layer (the parent dialog of a pane), or null.
    CWndBase* GetParentWnd() const;
    // The window that a widget belongs to: the widget itself or its nearest enclosing window of this layer.
    static CWndBase* FromWidget(QWidget* w);

    // --- Messages -------------------------------------------------------------------------------------------
    // Queues the message for the window's thread; from any thread. FALSE when the window no longer exists (the
    // message is dropped; a message still queued when the window goes is dropped too).
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Handles the message now on the GUI thread; from another thread, queues it and waits for the result. A window
    // that no longer exists answers 0.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Like SendMessage, waiting at most `timeoutMs`. Returns nonzero when the message was handled in time (its result
    // in *result); 0 on time-out (GetLastError() = ERROR_TIMEOUT) or when the window no longer exists. A message that
    // timed out is still handled later, its result discarded: its parameters must not point into the sender's stack.
    LRESULT SendMessageTimeout(UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                               DWORD_PTR* result);

    // --- Timers ---------------------------------------------------------------------------------------------
    // Starts (or restarts) timer `id` with the period `elapseMs` (at least 10 ms); from any thread. Returns `id`.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);

    // --- Child controls -------------------------------------------------------------------------------------
    CWndRef GetDlgItem(int id) const;
    QWidget* GetDlgItemWidget(int id) const;
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    int GetDlgItemText(int id, QString& text) const;
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    // Checks `checkId` and unchecks the other buttons with ids first..last.
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;
    // Makes `control` the window's child control `id` (the template builder does this for every control).
    void RegisterControl(int id, QWidget* control);
    int GetDlgCtrlID() const { return m_ctrlId; }
    void SetDlgCtrlID(int id);

    // --- Window ---------------------------------------------------------------------------------------------
    // Keeps the window above all others (top-most, without moving, sizing or activating it).
    void SetTopMost(BOOL topMost);
    BOOL IsTopMost() const;
    // Centres over the owner (or `alternateOwner`), else on the screen's work area.
    void CenterWindow(QWidget* alternateOwner = nullptr);
    void ScreenToClient(POINT* p) const;
    void ScreenToClient(RECT* r) const;
    void ClientToScreen(POINT* p) const;
    void ClientToScreen(RECT* r) const;
    // Ends the window: timers stop, its controls go, queued messages are dropped. The object stays.
    virtual BOOL DestroyWindow();

    // --- Handlers -------------------------------------------------------------------------------------------
    // The one entry of every message. The default hands WM_COMMAND to OnCommand (a menu command that the window does
    // not handle goes on to the parent window), WM_NOTIFY to OnNotify, WM_TIMER to OnTimer, WM_CLOSE to OnClose.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Commands and control notifications; TRUE when handled.
    virtual BOOL OnCommand(UINT id, UINT code);
    // WM_NOTIFY records; TRUE when handled (*result is the answer). The default passes them on to OnCommand.
    virtual BOOL OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    virtual void OnTimer(UINT_PTR id);
    // WM_CLOSE; the default destroys the window.
    virtual void OnClose();
    // A message of the program's message filter, offered to the windows from the focus window up to the main window
    // before any of them receives it (vx::ui::WalkPreTranslateTree); TRUE consumes it. The default lets it pass.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // Delivers a message on the GUI thread now (what a queued message does when it arrives). 0 when the window does
    // not exist.
    LRESULT DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Windows become windows when created: CWnd at construction, dialogs when built from their template.
    void SetCreated(bool created);
    // Deletes the controls and stops the timers (used by DestroyWindow and by dialogs at their end).
    void ReleaseChildren();

private:
    friend UINT_PTR SetTimer(const HWND&, UINT_PTR, UINT);
    friend BOOL KillTimer(const HWND&, UINT_PTR);
    void StartTimerNow(UINT_PTR id, UINT elapseMs);
    void StopTimerNow(UINT_PTR id);

    QWidget* m_self;
    std::shared_ptr<vx::ui::detail::WindowLink> m_link;
    std::map<UINT_PTR, QTimer*> m_timers;
    std::map<int, QPointer<QWidget>> m_controls;
    int m_ctrlId = 0;
    bool m_created = false;
    bool m_destroyed = false;
};
