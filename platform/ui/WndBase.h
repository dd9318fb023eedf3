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
#include <mutex>
#include <set>

class QCursor;
class QEvent;
class QTimer;
class CMenu;
class CWndBase;
class CWndRef;
struct MEASUREITEMSTRUCT;
struct DRAWITEMSTRUCT;
class QMenu;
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
    // The ids of the window's running timers, known to every thread at once (a worker's KillTimer right after its
    // SetTimer finds the id although the timer itself starts later on the GUI thread).
    std::mutex timerMutex;
    std::set<UINT_PTR> timerIds;
    // For a control without a window object of this layer (a progress bar, a label): the control, cleared by the GUI
    // thread when it goes. Messages to it are handled by the control itself (PBM_SETPOS, WM_SETTEXT, WM_ENABLE).
    std::atomic<QWidget*> control{nullptr};
};

// The MK_ flags of mouse messages and the point of their lParam (signed 16-bit halves).
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
LPARAM PointLParam(int x, int y);
// Handles a message sent or posted to a plain control through its handle; 0 for messages it does not know.
LRESULT ControlMessage(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam);
// Turns a widget event into the window's message (WM_SIZE, mouse, wheel, context menu, WM_SHOWWINDOW) and delivers
// it; windows of this layer call it from their event handler before Qt's own handling, which is skipped when it
// returns true (the event is fully handled: a context-menu event).
bool TranslateEvent(CWndBase* wnd, QEvent* e);

// Shared implementations of the window operations of CWndRef and CWndBase.
BOOL EnableWidget(QWidget* w, BOOL enable);
BOOL ShowWidget(QWidget* w, int cmdShow);
void SetWidgetText(QWidget* w, const QString& text);
QString WidgetText(const QWidget* w);
int WidgetCtrlId(const QWidget* w);
void MoveWidget(QWidget* w, int x, int y, int cx, int cy);
CRect WidgetScreenRect(const QWidget* w);
CRect WidgetClientRect(const QWidget* w);
BOOL SetWidgetPos(QWidget* w, const CWndRef* insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL FlashWidget(QWidget* w, BOOL invert);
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
    // Position and size (unless SWP_NOMOVE / SWP_NOSIZE) and place in the z-order among its siblings (unless
    // SWP_NOZORDER): behind `insertAfter`, or &CWndRef::wndTop, wndBottom, wndTopMost, wndNoTopMost.
    BOOL SetWindowPos(const CWndRef* insertAfter, int x, int y, int cx, int cy, UINT flags)
    {
        return detail::SetWidgetPos(W(), insertAfter, x, y, cx, cy, flags);
    }
    // Flashes the window's entry to draw the user's attention (the caption when it is active).
    BOOL FlashWindow(BOOL invert) { return detail::FlashWidget(W(), invert); }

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

// Messages and timers through a handle, from any thread (see CWndBase for what each does). A handle of a plain
// control (vx::ui::HandleOf) takes the messages the control knows (PBM_SETPOS..., WM_SETTEXT, WM_ENABLE). Messages
// that carry a pointer (WM_SETTEXT) may only be sent: posting them fails with ERROR_MESSAGE_SYNC_ONLY.
BOOL PostMessage(const HWND& hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(const HWND& hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessageTimeout(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result);
UINT_PTR SetTimer(const HWND& hWnd, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(const HWND& hWnd, UINT_PTR id);
// TRUE while the window exists (created and not destroyed).
BOOL IsWindow(const HWND& hWnd);
// Sets a window's or control's text from any thread (a copy of the text goes to the GUI thread); FALSE when the
// window is gone.
BOOL SetWindowText(const HWND& hWnd, const QString& text);

namespace vx::ui {
// The handle of any widget: a window of this layer or a plain control (made on first use). Null for null.
HWND HandleOf(QWidget* widget);
} // namespace vx::ui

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
    // The handle that other threads may hold and post to.
    HWND GetHandle() const { return vx::ui::HandleOf(m_w); }
    // The child window on top of this window's children (in z-order), or null.
    CWndRef GetTopWindow() const;
    // The sibling below (GW_HWNDNEXT) or above (GW_HWNDPREV) in z-order, or null.
    CWndRef GetNextWindow(UINT direction = GW_HWNDNEXT) const;

    // Places of SetWindowPos.
    static const CWndRef wndTop, wndBottom, wndTopMost, wndNoTopMost;

protected:
    QPointer<QWidget> m_w;
};

// --- Mouse capture and cursors --------------------------------------------------------------------------------
// The window that gets every mouse message until ReleaseCapture (a drag that ends outside the window still ends
// there); the window that loses it gets WM_CAPTURECHANGED.
CWndRef GetCapture();
BOOL ReleaseCapture();
// Milliseconds between the clicks of a double click (the platform's default 500).
UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT ms);

using HCURSOR = const QCursor*;
constexpr UINT IDC_ARROW = 32512;
constexpr UINT IDC_IBEAM = 32513;
constexpr UINT IDC_WAIT = 32514;
constexpr UINT IDC_CROSS = 32515;
constexpr UINT IDC_UPARROW = 32516;
constexpr UINT IDC_SIZENWSE = 32642;
constexpr UINT IDC_SIZENESW = 32643;
constexpr UINT IDC_SIZEWE = 32644;
constexpr UINT IDC_SIZENS = 32645;
constexpr UINT IDC_SIZEALL = 32646;
constexpr UINT IDC_NO = 32648;
constexpr UINT IDC_HAND = 32649;
constexpr UINT IDC_APPSTARTING = 32650;
// A standard cursor (IDC_...) or one of the program's cursor table; null when there is none of that id.
HCURSOR LoadCursor(const void* instance, UINT id);
// Shows `cursor` over the window that has the mouse (the capture window, else the one that got the last mouse
// message); returns the cursor shown before.
HCURSOR SetCursor(HCURSOR cursor);
namespace vx::ui {
// Adds a cursor of the program under its resource id (the cursor table); LoadCursor finds it from then on.
void RegisterCursor(UINT id, const QCursor& cursor);
} // namespace vx::ui

// Owner-drawn menu items: measured (WM_MEASUREITEM) before the menu opens and drawn (WM_DRAWITEM) for every state.
constexpr UINT ODT_MENU = 1;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_DEFAULT = 0x0020;
constexpr UINT ODS_HOTLIGHT = 0x0040;
constexpr UINT ODS_INACTIVE = 0x0080;
constexpr UINT ODS_NOACCEL = 0x0100;
struct MEASUREITEMSTRUCT {
    UINT CtlType = ODT_MENU;
    UINT CtlID = 0;
    UINT itemID = 0;       // the command
    UINT itemWidth = 0;    // set by the owner
    UINT itemHeight = 0;   // set by the owner
    DWORD_PTR itemData = 0;
};
class CDC;
struct DRAWITEMSTRUCT {
    UINT CtlType = ODT_MENU;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;
    CDC* pDC = nullptr;    // draws on the item's place; rcItem is in its coordinates
    RECT rcItem;
    DWORD_PTR itemData = 0;
    QMenu* hwndItem = nullptr;   // the menu (or menu bar's menu) that holds the item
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
    // Starts (or restarts) timer `id` with the period `elapseMs` (at least 10 ms); from any thread. Returns `id`,
    // 0 when the window no longer exists.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    // FALSE when no timer `id` runs (never set, already killed, or the window is gone).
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
    // Takes the mouse (see GetCapture); returns the window that had it.
    CWndRef SetCapture();
    // The menu bar of a top-level window: `menu` is shown as its bar (null removes it); the window keeps a pointer,
    // the caller the menu. DrawMenuBar shows changes made to it since.
    BOOL SetMenu(CMenu* menu);
    CMenu* GetMenu() const { return m_menu; }
    void DrawMenuBar();
    // Ends the window: timers stop, its controls go, queued messages are dropped. The object stays. Safe from a
    // control's own notification: the controls are hidden and dropped at once and freed when their signals are over;
    // nothing more is delivered to the window.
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
    // The window messages, handed out by the default OnMessage. Points are in client coordinates, except the
    // wheel's and the context menu's, which are in screen coordinates; flags are the MK_ flags.
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnLButtonDblClk(UINT flags, CPoint point);
    virtual void OnRButtonDown(UINT flags, CPoint point);
    virtual void OnRButtonUp(UINT flags, CPoint point);
    virtual void OnRButtonDblClk(UINT flags, CPoint point);
    virtual void OnMButtonDown(UINT flags, CPoint point);
    virtual void OnMButtonUp(UINT flags, CPoint point);
    // TRUE when handled.
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
    // The right button went up (or the menu key): `wnd` is the window clicked; the point is (-1, -1) from the keyboard.
    // One click brings one call, from the default OnRButtonUp. The default passes it to the parent window.
    virtual void OnContextMenu(CWndRef wnd, CPoint screenPoint);
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnCaptureChanged(CWndRef gaining);
    // A pop-up of the window's menu bar (or a menu tracked for it) is about to open: the moment to check, grey and
    // rename its items.
    virtual void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    // Owner-drawn menu items (ODT_MENU): their size, then their drawing.
    virtual void OnMeasureItem(int id, MEASUREITEMSTRUCT* measure);
    virtual void OnDrawItem(int id, DRAWITEMSTRUCT* draw);
    // A message of the program's message filter, offered to the windows from the focus window up to the main window
    // before any of them receives it (vx::ui::WalkPreTranslateTree); TRUE consumes it. The default lets it pass.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // Delivers a message on the GUI thread now (what a queued message does when it arrives). 0 when the window does
    // not exist.
    LRESULT DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Windows become windows when created: CWnd at construction, dialogs when built from their template.
    void SetCreated(bool created);
    // Drops the controls (hidden, no longer found by id, freed from the event loop) and stops the timers (used by
    // DestroyWindow and by dialogs at their end or when built again).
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
    CMenu* m_menu = nullptr;
    int m_ctrlId = 0;
    bool m_created = false;
    bool m_destroyed = false;
};
