/*
 * Gives Qt widgets the windowing interface of the Windows API: handles, messages, timers, controls
 * by id, mouse capture, cursors, z-order and menus. A message for a handle travels through a
 * shared WindowLink to the GUI thread, where DeliverMessage passes it to OnMessage and so to the
 * On... handlers; TranslateEvent feeds Qt's events into the same path. Timers arrive there too,
 * driven by a QTimer or, under VirtualTime, by a common list that Advance walks. The link can
 * outlive its window, so a late call finds a cleared target instead of a dead pointer.
 */
#include "platform/ui/WndBase.h"

#include "platform/Files.h"
#include "platform/ui/ControlText.h"
#include "platform/GuiThread.h"

#include "platform/DateTime.h"
#include "platform/ui/Menu.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/VirtualTime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace vx::ui::detail {

BOOL EnableWidget(QWidget* w, BOOL enable)
{
    if (!w)
        return FALSE;
    // Read before the change, because the result is the former state: TRUE means the widget was
    // disabled until now, not that the call succeeded.
    const BOOL wasDisabled = w->testAttribute(Qt::WA_Disabled) ? TRUE : FALSE;
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL ShowWidget(QWidget* w, int cmdShow)
{
    if (!w)
        return FALSE;
    // isHidden rather than isVisible: a child that was not hidden itself counts as shown even
    // while its parent is hidden. The result describes the state before this call.
    const BOOL wasVisible = w->isHidden() ? FALSE : TRUE;
    switch (cmdShow) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: w->isWindow() ? w->showNormal() : w->show(); break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        break;
    default: w->show(); break;
    }
    return wasVisible;
}

void SetWidgetText(QWidget* w, const QString& text) { SetControlText(w, text); }
QString WidgetText(const QWidget* w) { return ControlText(w); }

int WidgetCtrlId(const QWidget* w)
{
    return w ? w->property(kCtrlIdProperty).toInt() : 0;
}

void MoveWidget(QWidget* w, int x, int y, int cx, int cy)
{
    if (!w)
        return;
    // The size is compared after the resize because Qt may limit it to the widget's minimum or
    // maximum. A hidden window of 100x50 moved to 200x80 gets one WM_SIZE with 200 in the low word
    // and 80 in the high word; an unchanged size sends none.
    const QSize before = w->size();
    w->move(x, y);
    w->resize(std::max(cx, 0), std::max(cy, 0));
    // Qt holds back the resize event of a hidden widget until it is shown; the platform sends WM_SIZE at once.
    if (!w->isVisible() && w->size() != before)
        if (auto* wnd = dynamic_cast<CWndBase*>(w))
            wnd->DeliverMessage(WM_SIZE, SIZE_RESTORED,
                                MAKELPARAM(static_cast<WORD>(w->width()), static_cast<WORD>(w->height())));
}

CRect WidgetScreenRect(const QWidget* w)
{
    if (!w)
        return CRect();
    if (w->isWindow()) {
        const QRect g = w->frameGeometry();
        // The right and bottom edges lie one past the last pixel: left 10 and width 100 give right
        // 110, where QRect::right() would say 109. For a top-level window the frame with its title
        // bar is included.
        return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    return CRect(p.x(), p.y(), p.x() + w->width(), p.y() + w->height());
}

CRect WidgetClientRect(const QWidget* w)
{
    return w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

} // namespace vx::ui::detail

using vx::ui::detail::WindowLink;

// --- Handles ------------------------------------------------------------------------------------------------------

namespace {

// A link stands either for a mixin window (target) or for a plain control (control). Both pointers
// are cleared when the object goes, so a link with neither is a handle to something that no longer
// exists.
bool Alive(const std::shared_ptr<WindowLink>& link)
{
    return link && (link->target.load() || link->control.load());
}

// Delivers on the GUI thread to the window, or to the plain control the handle stands for.
LRESULT Deliver(const std::shared_ptr<WindowLink>& link, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered = nullptr)
{
    // When neither pointer is left, `delivered` stays as the caller set it; that is how
    // SendMessageTimeout tells an answer of 0 from a window that vanished before the call ran.
    if (CWndBase* w = link->target.load()) {
        if (delivered)
            *delivered = true;
        return w->DeliverMessage(message, wParam, lParam);
    }
    if (QWidget* c = link->control.load()) {
        if (delivered)
            *delivered = true;
        return vx::ui::detail::ControlMessage(c, message, wParam, lParam);
    }
    return 0;
}

} // namespace

BOOL PostMessage(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The queued call holds the link, not the window. If the window is deleted before its turn
    // comes, Deliver finds both pointers empty and the message is dropped, although TRUE was
    // returned here.
    std::shared_ptr<WindowLink> link = hWnd.Link();
    if (!Alive(link))
        return FALSE;
    if (message == WM_SETTEXT) {   // its text pointer would not outlive the call
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    return vx::ui::PostToGuiThread([link, message, wParam, lParam] { Deliver(link, message, wParam, lParam); })
               ? TRUE
               : FALSE;
}

BOOL SetWindowText(const HWND& hWnd, const QString& text)
{
    std::shared_ptr<WindowLink> link = hWnd.Link();
    if (!Alive(link))
        return FALSE;
    // The text is copied into the call and its address is taken when the call runs, so the pointer
    // in WM_SETTEXT is valid for the whole delivery even when the call was posted from another
    // thread.
    return vx::ui::RunOrPostToGuiThread([link, text] { Deliver(link, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(&text)); })
               ? TRUE
               : FALSE;
}

LRESULT SendMessage(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WindowLink> link = hWnd.Link();
    // Only an empty handle is turned away here. A handle whose window has gone goes on to Deliver
    // and yields 0 as well, so the caller can't tell it from a handler that answered 0.
    if (!link)
        return 0;
    LRESULT result = 0;
    // Without a time limit the call either runs before this returns or is dropped, so it may write into `result`.
    vx::ui::CallOnGuiThread([&] { result = Deliver(link, message, wParam, lParam); });
    return result;
}

LRESULT SendMessageTimeout(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result)
{
    (void)flags;
    std::shared_ptr<WindowLink> link = hWnd.Link();
    // Cleared before the first early return, so after a failure the caller reads 0 and not an old
    // value. The function's own result says whether the message was handled: 1 for yes, 0 with the
    // last error set for no.
    if (result)
        *result = 0;
    if (!Alive(link)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The call may run after the time limit: it writes into shared state, never into this stack frame.
    auto answer = std::make_shared<std::atomic<LRESULT>>(0);
    // Kept apart from the answer because 0 is a valid answer: only this flag shows that a window
    // or control was still there when the call ran.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    const vx::ui::CallStatus status = vx::ui::CallOnGuiThread(
        [link, message, wParam, lParam, answer, delivered] {
            bool done = false;
            answer->store(Deliver(link, message, wParam, lParam, &done));
            delivered->store(done);
        },
        timeoutMs);
    // The message may still be handled after this return, so a timeout does not mean that it had
    // no effect. The shared `answer` and `delivered` stay alive for that late run.
    if (status == vx::ui::CallStatus::TimedOut) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (status == vx::ui::CallStatus::Dropped || !delivered->load()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (result)
        *result = static_cast<DWORD_PTR>(answer->load());
    return 1;
}

UINT_PTR SetTimer(const HWND& hWnd, UINT_PTR id, UINT elapseMs)
{
    std::shared_ptr<WindowLink> link = hWnd.Link();
    // Timers need a mixin window that exists: a handle of a plain control has no target, and a
    // destroyed window keeps its target but not `exists`. Both get 0.
    if (!link || !link->target.load() || !link->exists.load())
        return 0;
    {
        // The id is recorded before the timer itself is started on the GUI thread, so a KillTimer
        // that follows at once from another thread already finds it.
        std::lock_guard<std::mutex> lock(link->timerMutex);
        link->timerIds.insert(id);
    }
    const bool queued = vx::ui::RunOrPostToGuiThread([link, id, elapseMs] {
        if (CWndBase* w = link->target.load())
            w->StartTimerNow(id, elapseMs);
    });
    return queued ? id : 0;
}

BOOL KillTimer(const HWND& hWnd, UINT_PTR id)
{
    std::shared_ptr<WindowLink> link = hWnd.Link();
    if (!link || !link->target.load())
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(link->timerMutex);
        // The set decides the result without waiting for the GUI thread: an id that was not set,
        // or was killed before, gives FALSE. An id stays in the set while its timer goes on
        // firing.
        if (link->timerIds.erase(id) == 0)
            return FALSE;
    }
    const bool queued = vx::ui::RunOrPostToGuiThread([link, id] {
        if (CWndBase* w = link->target.load())
            w->StopTimerNow(id);
    });
    return queued ? TRUE : FALSE;
}

BOOL IsWindow(const HWND& hWnd)
{
    // Asks `exists` and not `target`, because after DestroyWindow the object and its target
    // pointer live on while the window counts as gone.
    return hWnd.Link() && hWnd.Link()->exists.load() ? TRUE : FALSE;
}

namespace {
// Declared here because the destructor below needs it; the list it works on is defined with the
// virtual timers.
void DropVirtualTimer(const WindowLink* link, UINT_PTR id, bool allOfWindow);
} // namespace

// --- The mixin ----------------------------------------------------------------------------------------------------

CWndBase::CWndBase(QWidget* self) : m_self(self), m_link(std::make_shared<WindowLink>())
{
    // Handles share this link rather than pointing at the object, so the destructor can cut all of
    // them off by clearing one pointer.
    m_link->target.store(this);
}

CWndBase::~CWndBase()
{
    // The link is cut before the timers are deleted, so a handle used from now on finds no window.
    // In CWnd the mixin is destroyed before the QWidget base, so the timers, which are children of
    // the widget, are deleted here while their parent still stands and can forget them.
    m_link->exists.store(false);
    m_link->target.store(nullptr);
    for (auto& [id, timer] : m_timers)
        delete timer;
    m_timers.clear();
    DropVirtualTimer(m_link.get(), 0, true);
}

CWndBase* CWndBase::FromWidget(QWidget* w)
{
    // The search starts at `w` itself and climbs past plain widgets. A caller that wants a
    // window's parent must therefore pass the parent widget, as GetParentWnd does; passing the
    // window returns the window.
    for (; w; w = w->parentWidget())
        if (auto* base = dynamic_cast<CWndBase*>(w))
            return base;
    return nullptr;
}

BOOL CWndBase::PreTranslateMessage(MSG*) { return FALSE; }

CWndBase* CWndBase::GetParentWnd() const { return FromWidget(m_self->parentWidget()); }

BOOL CWndBase::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // After DestroyWindow the link still has its target, so the global PostMessage would accept a
    // message that DeliverMessage later drops. On the GUI thread the state can be read directly
    // and the caller learns it at once.
    if (vx::ui::IsGuiThread() && !IsWindow())
        return FALSE;
    return ::PostMessage(GetSafeHwnd(), message, wParam, lParam);
}

LRESULT CWndBase::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(GetSafeHwnd(), message, wParam, lParam);
}

LRESULT CWndBase::SendMessageTimeout(UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                                     DWORD_PTR* result)
{
    return ::SendMessageTimeout(GetSafeHwnd(), message, wParam, lParam, flags, timeoutMs, result);
}

UINT_PTR CWndBase::SetTimer(UINT_PTR id, UINT elapseMs) { return ::SetTimer(GetSafeHwnd(), id, elapseMs); }
BOOL CWndBase::KillTimer(UINT_PTR id) { return ::KillTimer(GetSafeHwnd(), id); }

// --- Virtual time -----------------------------------------------------------------------------------------------

namespace {

// A timer of the virtual clock. The weak link lets the window's link be freed while the entry
// waits; DropVirtualTimer removes entries whose link has expired whenever it runs.
struct VirtualTimer {
    std::weak_ptr<WindowLink> link;
    UINT_PTR id;
    DWORD period;
    // A tick count, which wraps around at 32 bits. Advance therefore compares it by signed
    // difference and not with a plain less-than.
    DWORD due;
    std::uint64_t order;   // ties fire in the order the timers were set
};

// These three are shared by all windows and have no lock; they belong to the GUI thread, which is
// why SetTimer and KillTimer hand their work over to it.
bool g_virtualTime = false;
std::vector<VirtualTimer> g_virtualTimers;
std::uint64_t g_virtualOrder = 0;

void DropVirtualTimer(const WindowLink* link, UINT_PTR id, bool allOfWindow)
{
    std::erase_if(g_virtualTimers, [&](const VirtualTimer& t) {
        // With allOfWindow set the id is ignored and all timers of that link go, as needed when a
        // window is destroyed. Otherwise just the one id is removed.
        const auto owner = t.link.lock();
        return !owner || (owner.get() == link && (allOfWindow || t.id == id));
    });
}

} // namespace

namespace vx::ui {

bool IsVirtualTime() { return g_virtualTime; }

VirtualTime::VirtualTime()
{
    // The tick count is read while the clock is still real and then set as the fixed value, so the
    // program sees time stop and not jump.
    vx::Clock::SetTickCountForTest(GetTickCount());
    g_virtualTime = true;
}

VirtualTime::~VirtualTime()
{
    // Switched off before the timers are set again: StartTimerNow looks at this flag, and would
    // otherwise put them back on the virtual list.
    g_virtualTime = false;
    // Timers set meanwhile go on in real time.
    std::vector<VirtualTimer> left;
    // The list is emptied first and its timers are then restarted with their full period. One with
    // a period of 100 that was due in 30 ms fires 100 ms from now, not 30.
    left.swap(g_virtualTimers);
    for (const VirtualTimer& t : left)
        if (auto link = t.link.lock())
            if (CWndBase* w = link->target.load())
                ::SetTimer(w->GetSafeHwnd(), t.id, t.period);
    vx::Clock::Reset();
}

void VirtualTime::Advance(DWORD ms)
{
    DWORD now = GetTickCount();
    // With the clock at 1000 and timers of 30 and 50 ms just set, Advance(100) gives an end of
    // 1100 and fires at 1030 (30), 1050 (50), 1060 (30), 1090 (30) and 1100 (50). A timer due
    // exactly at the end still fires.
    const DWORD end = now + ms;
    for (;;) {
        // Finds the earliest timer due by `end`, the lower order winning a tie. The signed
        // difference keeps this right when the tick count wraps: due 5 against end 0xFFFFFFF0
        // gives 21, so it is later, although 5 is the smaller number.
        auto next = g_virtualTimers.end();
        for (auto it = g_virtualTimers.begin(); it != g_virtualTimers.end(); ++it)
            if (static_cast<std::int32_t>(it->due - end) <= 0 &&
                (next == g_virtualTimers.end() || static_cast<std::int32_t>(it->due - next->due) < 0 ||
                 (it->due == next->due && it->order < next->order)))
                next = it;
        if (next == g_virtualTimers.end())
            break;
        // The clock is moved to the timer's own moment before the message goes out, so OnTimer
        // reads the tick at which it was due and not the end of the whole step.
        vx::Clock::AdvanceForTest(static_cast<qint64>(next->due - now));
        now = next->due;
        // The next firing is settled before delivery, because the handler may set or kill timers
        // and so invalidate `next`; a later write through it would hit a moved or removed entry.
        // Counting from `due` keeps the period free of drift, and the new order puts this timer
        // behind others due at the same tick.
        next->due += next->period;
        next->order = ++g_virtualOrder;
        // The link and the id are copied out for the same reason: once the handler has run, the
        // entry they came from may be gone.
        const std::shared_ptr<WindowLink> link = next->link.lock();
        const UINT_PTR id = next->id;
        if (CWndBase* w = link ? link->target.load() : nullptr)
            w->DeliverMessage(WM_TIMER, id, 0);   // may set or kill timers: the search starts afresh
    }
    // Covers the rest of the way after the last timer, or all of `ms` if none fell due.
    vx::Clock::AdvanceForTest(static_cast<qint64>(end - now));
}

} // namespace vx::ui

void CWndBase::StartTimerNow(UINT_PTR id, UINT elapseMs)
{
    // The call may have been posted from another thread, and the window may have been destroyed
    // before it ran.
    if (!IsWindow())
        return;
    if (g_virtualTime) {
        // Virtual timers get the same lower limit as real ones. It also lets Advance come to an
        // end: a period of 0 would stay due at the same tick for good.
        const DWORD period = std::max<UINT>(elapseMs, 10);
        // Setting an id again replaces its timer: the old entry goes, and the new period counts
        // from now.
        DropVirtualTimer(m_link.get(), id, false);
        g_virtualTimers.push_back(VirtualTimer{m_link, id, period, GetTickCount() + period, ++g_virtualOrder});
        if (auto it = m_timers.find(id); it != m_timers.end() && it->second) {   // a real timer of that id stops
            it->second->stop();
            it->second->deleteLater();
        }
        // The empty entry marks the id as one without a QTimer. If the id is set again in real
        // time, StartTimerNow finds the null pointer and makes the QTimer then.
        m_timers[id] = nullptr;
        return;
    }
    QTimer*& timer = m_timers[id];
    // An id that already has a QTimer keeps it and its connection; start() below begins afresh
    // with the new period. A second connection would deliver WM_TIMER twice for one tick.
    if (!timer) {
        timer = new QTimer(m_self);
        // The handler holds the link and not `this`, and looks the window up at each tick, so it
        // does nothing once the target is cleared.
        std::shared_ptr<WindowLink> link = m_link;
        QObject::connect(timer, &QTimer::timeout, timer, [link, id] {
            if (CWndBase* w = link->target.load())
                w->DeliverMessage(WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(std::max<UINT>(elapseMs, 10)));   // the shortest period a window timer has
}

void CWndBase::StopTimerNow(UINT_PTR id)
{
    DropVirtualTimer(m_link.get(), id, false);
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (it->second) {
        // Often reached from the timer's own tick, when OnTimer calls KillTimer. Deleting the
        // QTimer there would destroy it while it is still emitting its signal, so it is stopped
        // now and freed from the event loop.
        it->second->stop();
        it->second->deleteLater();
    }
    m_timers.erase(it);
}

namespace {
// One right click asks for one context menu, when its button goes up, as the windows this layer stands in for do.
// The toolkit hands a release that a window leaves unhandled on to the parents, and raises its own context-menu event
// at the press: the click's press opens the request, the first window of this layer its release reaches takes it, and
// the default handling of that WM_RBUTTONUP (CWndBase::OnRButtonUp) turns it into WM_CONTEXTMENU.
bool g_rightClickPending = false;
// Set by TranslateEvent while one right-button release is being delivered, and used up by
// CWndBase::OnRButtonUp. A window that overrides OnRButtonUp without calling the base leaves it
// unused and so gets no WM_CONTEXTMENU for that click.
bool g_releaseAsksForMenu = false;
} // namespace

LRESULT CWndBase::DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The common gate for posted and sent messages, timer ticks and translated Qt events: a window
    // that is not created yet or already destroyed answers 0 and its handlers don't run. Code that
    // calls OnMessage directly would bypass this.
    if (!IsWindow())
        return 0;
    return OnMessage(message, wParam, lParam);
}

LRESULT CWndBase::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        // The id is in the low word and the notification code in the high word: 0x00010064 means
        // id 100 with code 1.
        const UINT id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (OnCommand(id, code))
            return 0;
        // A menu command (code 0, no control) that a child window does not handle goes on to its parent, as dialog
        // command routing does; control notifications stay with the control's owner.
        if (code == 0 && lParam == 0 && !m_self->isWindow())
            if (CWndBase* parent = GetParentWnd())
                return parent->DeliverMessage(message, wParam, lParam);
        return 0;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Stays 0 unless the OnNotify handler writes to it; what OnNotify returns is not used
        // here.
        LRESULT result = 0;
        if (hdr)
            OnNotify(static_cast<UINT>(hdr->idFrom), hdr, &result);
        return result;
    }
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
        const UINT flags = static_cast<UINT>(wParam);
        // The halves are read as signed 16-bit numbers, because a window that has captured the
        // mouse gets positions left of or above itself: 0xFFFB is x = -5, not 65531.
        const CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        switch (message) {
        case WM_MOUSEMOVE: OnMouseMove(flags, pt); break;
        case WM_LBUTTONDOWN: OnLButtonDown(flags, pt); break;
        case WM_LBUTTONUP: OnLButtonUp(flags, pt); break;
        case WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, pt); break;
        case WM_RBUTTONDOWN: OnRButtonDown(flags, pt); break;
        case WM_RBUTTONUP: OnRButtonUp(flags, pt); break;
        case WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, pt); break;
        case WM_MBUTTONDOWN: OnMButtonDown(flags, pt); break;
        default: OnMButtonUp(flags, pt); break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam),
                            CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_CONTEXTMENU:
        OnContextMenu(CWndRef(reinterpret_cast<QWidget*>(wParam)), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;
    case WM_CAPTURECHANGED: OnCaptureChanged(CWndRef(reinterpret_cast<QWidget*>(lParam))); return 0;
    case WM_SETTEXT:
        // The parameter points to a QString, not to a character array, and has to be valid just
        // for this call. That is why PostMessage refuses WM_SETTEXT.
        if (lParam)
            SetWindowText(*reinterpret_cast<const QString*>(lParam));
        return TRUE;
    case WM_INITMENUPOPUP:
        // The menu travels as a CMenu pointer; the low word of lParam is the item's position and
        // the high word tells whether it is the window menu.
        OnInitMenuPopup(reinterpret_cast<CMenu*>(wParam), LOWORD(static_cast<DWORD>(lParam)),
                        HIWORD(static_cast<DWORD>(lParam)));
        return 0;
    case WM_MEASUREITEM: OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); return TRUE;
    case WM_DRAWITEM: OnDrawItem(static_cast<int>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam)); return TRUE;
    default: return 0;
    }
}

void CWndBase::OnSize(UINT, int, int) {}
void CWndBase::OnMouseMove(UINT, CPoint) {}
void CWndBase::OnLButtonDown(UINT, CPoint) {}
void CWndBase::OnLButtonUp(UINT, CPoint) {}
void CWndBase::OnLButtonDblClk(UINT, CPoint) {}
void CWndBase::OnRButtonDown(UINT, CPoint) {}
void CWndBase::OnRButtonUp(UINT, CPoint point)
{
    // The release of a right click asks for the context menu, once (see TranslateEvent).
    if (!std::exchange(g_releaseAsksForMenu, false) || !m_self)
        return;
    // The release came in client coordinates, while WM_CONTEXTMENU carries a screen position.
    const QPoint g = m_self->mapToGlobal(QPoint(point.x, point.y));
    DeliverMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_self), vx::ui::detail::PointLParam(g.x(), g.y()));
}
void CWndBase::OnRButtonDblClk(UINT, CPoint) {}
void CWndBase::OnMButtonDown(UINT, CPoint) {}
void CWndBase::OnMButtonUp(UINT, CPoint) {}
BOOL CWndBase::OnMouseWheel(UINT, short, CPoint) { return FALSE; }
void CWndBase::OnContextMenu(CWndRef wnd, CPoint screenPoint)
{
    // A child window without a menu of its own passes the request to its parent; a top-level window ends it.
    if (!m_self || m_self->isWindow())
        return;
    // `wnd` and the point are passed on unchanged, so the parent that shows a menu still learns in
    // which window the request began, and the screen position needs no conversion between levels.
    if (CWndBase* parent = GetParentWnd())
        parent->DeliverMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd.GetSafeHwnd()),
                               vx::ui::detail::PointLParam(screenPoint.x, screenPoint.y));
}
void CWndBase::OnShowWindow(BOOL, UINT) {}
void CWndBase::OnCaptureChanged(CWndRef) {}
void CWndBase::OnInitMenuPopup(CMenu*, UINT, BOOL) {}
void CWndBase::OnMeasureItem(int, MEASUREITEMSTRUCT*) {}
void CWndBase::OnDrawItem(int, DRAWITEMSTRUCT*) {}

BOOL CWndBase::OnCommand(UINT, UINT) { return FALSE; }
// By default a notification is tried as a command with the same id and the notification code as
// its code, so a window can handle it in OnCommand alone. `pNMHDR` must not be null; OnMessage
// checks that.
BOOL CWndBase::OnNotify(UINT id, NMHDR* pNMHDR, LRESULT*) { return OnCommand(id, pNMHDR->code); }
void CWndBase::OnTimer(UINT_PTR) {}
// An override that doesn't call this keeps the window open, since CWnd::closeEvent has already
// told Qt to ignore the close.
void CWndBase::OnClose() { DestroyWindow(); }

void CWndBase::SetCreated(bool created)
{
    m_created = created;
    // Clearing the mark lets a window be created again after DestroyWindow. `exists` is then
    // brought into line, as it is the copy that handles on other threads read.
    if (created)
        m_destroyed = false;
    m_link->exists.store(IsWindow() != FALSE);
}

BOOL CWndBase::DestroyWindow()
{
    // A second call finds the window gone and returns FALSE. The C++ object is not deleted here:
    // the window is hidden and loses its timers and built controls, and its owner still has to
    // free it.
    if (!IsWindow())
        return FALSE;
    // Destroyed first, so that nothing the release sets off reaches the window.
    m_destroyed = true;
    m_link->exists.store(false);
    ReleaseChildren();
    // Hiding raises a Hide event, but TranslateEvent ignores it by now, so a destroyed window gets
    // no WM_SHOWWINDOW.
    m_self->hide();
    return TRUE;
}

void CWndBase::ReleaseChildren()
{
    for (auto& [id, timer] : m_timers)
        if (timer) {
            // As in StopTimerNow, the window may be ending from inside one of these ticks, so the
            // timers are freed later.
            timer->stop();
            timer->deleteLater();
        }
    m_timers.clear();
    DropVirtualTimer(m_link.get(), 0, true);
    {
        // Other threads add and remove ids in SetTimer and KillTimer, so the set is locked, while
        // m_timers is left to the GUI thread and needs no lock.
        std::lock_guard<std::mutex> lock(m_link->timerMutex);
        m_link->timerIds.clear();
    }
    // A control may be the one whose signal runs now (a dialog ending on its own combo box's selection): it is
    // hidden and forgotten at once and freed only when control returns to the event loop.
    for (QWidget* child : m_self->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property(vx::ui::kBuiltProperty).toBool()) {
            // Children without the built mark are left alone. Clearing the id here keeps
            // GetDlgItemWidget from finding a control that is only waiting to be deleted, for
            // instance when the window is built again before the event loop runs.
            child->hide();
            child->setProperty(vx::ui::kBuiltProperty, QVariant());
            child->setProperty(vx::ui::kCtrlIdProperty, QVariant());
            child->deleteLater();
        }
    m_controls.clear();
}

// --- Controls by id -------------------------------------------------------------------------------------------

void CWndBase::RegisterControl(int id, QWidget* control)
{
    if (!control)
        return;
    // The id is put on the widget in any case, but only positive ids enter the map, where
    // registering an id again replaces the earlier control. A negative id, which several controls
    // may share, is found through the property search.
    control->setProperty(vx::ui::kCtrlIdProperty, id);
    if (id > 0)
        m_controls[id] = control;
}

void CWndBase::SetDlgCtrlID(int id)
{
    m_ctrlId = id;
    m_self->setProperty(vx::ui::kCtrlIdProperty, id);
}

QWidget* CWndBase::GetDlgItemWidget(int id) const
{
    auto it = m_controls.find(id);
    // The map answers first. After that all descendants are searched, nested ones too, so a
    // control that was not registered here is still found by its property.
    if (it != m_controls.end() && it->second)
        return it->second;
    for (QWidget* child : m_self->findChildren<QWidget*>())
        if (child->property(vx::ui::kCtrlIdProperty).toInt() == id && id != 0)
            return child;
    return nullptr;
}

CWndRef CWndBase::GetDlgItem(int id) const { return CWndRef(GetDlgItemWidget(id)); }

void CWndBase::SetDlgItemText(int id, const QString& text) { vx::ui::SetControlText(GetDlgItemWidget(id), text); }
QString CWndBase::GetDlgItemText(int id) const { return vx::ui::ControlText(GetDlgItemWidget(id)); }

int CWndBase::GetDlgItemText(int id, QString& text) const
{
    text = GetDlgItemText(id);
    return static_cast<int>(text.size());
}

UINT CWndBase::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    // The whole text must be a number apart from blanks around it. " -5 " read as signed gives
    // 4294967291, the bit pattern of -5; read as unsigned it fails and gives 0. `translated` is
    // what tells a failure from a real 0.
    const QString t = GetDlgItemText(id).trimmed();
    bool ok = false;
    UINT v = 0;
    if (isSigned)
        v = static_cast<UINT>(t.toInt(&ok, 10));
    else
        v = t.toUInt(&ok, 10);
    if (translated)
        *translated = ok ? TRUE : FALSE;
    return ok ? v : 0;
}

void CWndBase::SetDlgItemInt(int id, UINT value, BOOL isSigned)
{
    // The same bits are shown in two ways: 4294967295 becomes "-1" when signed and "4294967295"
    // when not.
    SetDlgItemText(id, isSigned ? QString::number(static_cast<int>(value)) : QString::number(value));
}

void CWndBase::CheckDlgButton(int id, UINT check) { vx::ui::SetButtonCheck(GetDlgItemWidget(id), check); }
UINT CWndBase::IsDlgButtonChecked(int id) const { return vx::ui::ButtonCheck(GetDlgItemWidget(id)); }

void CWndBase::CheckRadioButton(int firstId, int lastId, int checkId)
{
    // Both ends belong to the group, so its ids must be consecutive: any other button with an id
    // in the range is unchecked as well.
    for (int id = firstId; id <= lastId; ++id)
        vx::ui::SetButtonCheck(GetDlgItemWidget(id), id == checkId ? BST_CHECKED : BST_UNCHECKED);
}

int CWndBase::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (int id = firstId; id <= lastId; ++id)
        if (vx::ui::ButtonCheck(GetDlgItemWidget(id)) == BST_CHECKED)
            return id;
    // 0 means that none is checked; with several checked, the lowest id in the range was returned
    // above.
    return 0;
}

// --- Window -----------------------------------------------------------------------------------------------------

void CWndBase::SetTopMost(BOOL topMost)
{
    if (!m_self->isWindow())
        return;
    // Read before the flag changes, so that a window which was hidden stays hidden.
    const bool visible = m_self->isVisible();
    m_self->setWindowFlag(Qt::WindowStaysOnTopHint, topMost != FALSE);
    if (visible)
        m_self->show();   // changing window flags hides a shown window
}

BOOL CWndBase::IsTopMost() const { return (m_self->windowFlags() & Qt::WindowStaysOnTopHint) ? TRUE : FALSE; }

void CWndBase::CenterWindow(QWidget* alternateOwner)
{
    // Without an alternate owner the top-level window around the parent is used. If that owner is
    // hidden, or there is none, the window is centred on the primary screen without the space
    // taken by task bars.
    QWidget* owner = alternateOwner ? alternateOwner : (m_self->parentWidget() ? m_self->parentWidget()->window() : nullptr);
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isEmpty())
        return;
    // An owner at (100, 100) of 800x600 has its centre at (499, 399), so a 400x300 window is
    // placed with its corner at (300, 250).
    QRect frame = m_self->frameGeometry();
    frame.moveCenter(area.center());
    if (m_self->isWindow())
        m_self->move(frame.topLeft());
    else
        m_self->move(m_self->parentWidget()->mapFromGlobal(frame.topLeft()));
}

namespace {
// Maps both corners of a rectangle with `map` (QPoint -> QPoint).
template <class Map>
void MapRect(RECT* r, Map map)
{
    const QPoint a = map(QPoint(r->left, r->top));
    const QPoint b = map(QPoint(r->right, r->bottom));
    *r = RECT{a.x(), a.y(), b.x(), b.y()};
}
} // namespace

void CWndBase::ScreenToClient(POINT* p) const
{
    const QPoint q = m_self->mapFromGlobal(QPoint(p->x, p->y));
    p->x = q.x();
    p->y = q.y();
}

void CWndBase::ScreenToClient(RECT* r) const
{
    MapRect(r, [this](const QPoint& q) { return m_self->mapFromGlobal(q); });
}

void CWndBase::ClientToScreen(POINT* p) const
{
    const QPoint q = m_self->mapToGlobal(QPoint(p->x, p->y));
    p->x = q.x();
    p->y = q.y();
}

void CWndBase::ClientToScreen(RECT* r) const
{
    MapRect(r, [this](const QPoint& q) { return m_self->mapToGlobal(q); });
}

// --- Handles of plain controls --------------------------------------------------------------------------------

namespace {

// Lives as a child of a plain control and gives it a handle; clears the handle when the control goes.
class ControlLinkHolder : public QObject {
public:
    // As a child of the control the holder is deleted along with it, which needs no help from the
    // control's own class. Handles keep the link alive beyond that and then see an empty one.
    explicit ControlLinkHolder(QWidget* control) : QObject(control), link(std::make_shared<WindowLink>())
    {
        link->control.store(control);
        link->exists.store(true);
    }
    ~ControlLinkHolder() override
    {
        link->exists.store(false);
        link->control.store(nullptr);
    }
    std::shared_ptr<WindowLink> link;
};

} // namespace

HWND vx::ui::HandleOf(QWidget* widget)
{
    if (!widget)
        return HWND();
    if (auto* wnd = dynamic_cast<CWndBase*>(widget))
        return wnd->GetSafeHwnd();
    // A plain control gets its link when a handle is first asked for; later calls find the holder
    // among the children, so all handles of one control share a link. The new holder is owned by
    // the widget and is not leaked.
    for (QObject* child : widget->children())
        if (auto* holder = dynamic_cast<ControlLinkHolder*>(child))
            return HWND(holder->link);
    return HWND((new ControlLinkHolder(widget))->link);
}

LRESULT vx::ui::detail::ControlMessage(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        if (lParam)
            SetWidgetText(control, *reinterpret_cast<const QString*>(lParam));
        return TRUE;
    case WM_ENABLE: control->setEnabled(wParam != 0); return 0;
    default: break;
    }
    // Beyond text and enabling, progress bars are the one kind of plain control that understands
    // messages here; others answer 0.
    auto* bar = qobject_cast<QProgressBar*>(control);
    if (!bar)
        return 0;
    // A fresh QProgressBar has the value minimum - 1 to show that nothing was set. Lifted to the
    // minimum, a first PBM_DELTAPOS of 10 on a range from 0 to 100 gives 10 and not 9.
    const int before = std::max(bar->value(), bar->minimum());
    switch (message) {
    // The limits are packed as two unsigned 16-bit words, so they end at 65535; PBM_SETRANGE32
    // takes full integers, negative ones included.
    case PBM_SETRANGE: bar->setRange(LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case PBM_SETRANGE32: bar->setRange(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    // Clamped because QProgressBar ignores a value outside its range: without this, a position
    // past the end would leave the bar where it was. The result is the former position.
    case PBM_SETPOS: bar->setValue(std::clamp(static_cast<int>(wParam), bar->minimum(), bar->maximum())); return before;
    case PBM_DELTAPOS:
        bar->setValue(std::clamp(before + static_cast<int>(wParam), bar->minimum(), bar->maximum()));
        return before;
    case PBM_SETSTEP: {
        // The step is kept as a property on the bar itself; until one has been set it counts as
        // 10, here and in PBM_STEPIT.
        const int old = bar->property("vxStep").isValid() ? bar->property("vxStep").toInt() : 10;
        bar->setProperty("vxStep", static_cast<int>(wParam));
        return old;
    }
    case PBM_STEPIT: {
        const int step = bar->property("vxStep").isValid() ? bar->property("vxStep").toInt() : 10;
        int next = before + step;
        if (next > bar->maximum())   // stepping past the end starts over
            next = bar->minimum() + (next - bar->maximum());
        bar->setValue(next);
        return before;
    }
    case PBM_GETPOS: return before;
    default: return 0;
    }
}

// --- Mouse, size and show as messages -------------------------------------------------------------------------

WPARAM vx::ui::detail::MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

LPARAM vx::ui::detail::PointLParam(int x, int y)
{
    // Going through short keeps the sign within 16 bits: -1 is stored as 0xFFFF and GET_X_LPARAM
    // reads it back as -1. Coordinates beyond the 16-bit range do not survive this.
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y))));
}

namespace {

// QPointers, so they turn null when the widget is deleted and GetCapture and SetCursor don't touch
// a dead one.
QPointer<QWidget> g_capture;
QPointer<QWidget> g_mouseWindow;   // the window that got the last mouse message
UINT g_doubleClickMs = 500;
HCURSOR g_cursor = nullptr;

// The platform's own double click: a second press of the same button within the double-click time and a few
// pixels of the first (Qt's separate double-click event is not used).
struct ClickMemory {
    QPointer<QWidget> widget;
    Qt::MouseButton button = Qt::NoButton;
    DWORD tick = 0;
    QPoint at;
    // Ends a pair: the press after a double click counts as a first press again, so three quick
    // clicks give down, double click, down.
    bool wasDouble = false;
    quint64 eventTime = 0;   // the toolkit's time stamp of the press
};
ClickMemory g_lastClick;

} // namespace

bool vx::ui::detail::TranslateEvent(CWndBase* wnd, QEvent* e)
{
    // Returning true keeps the event from QWidget::event. That happens just for context-menu
    // requests; the other events are delivered as messages and then also go through Qt's own
    // handling.
    if (!wnd || !wnd->IsWindow())
        return false;
    QWidget* w = wnd->Widget();
    switch (e->type()) {
    case QEvent::Resize: {
        const QSize size = static_cast<QResizeEvent*>(e)->size();
        const UINT kind = w->isMaximized() ? SIZE_MAXIMIZED : w->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
        wnd->DeliverMessage(WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
        break;
    }
    case QEvent::Show: wnd->DeliverMessage(WM_SHOWWINDOW, TRUE, 0); break;
    case QEvent::Hide: wnd->DeliverMessage(WM_SHOWWINDOW, FALSE, 0); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:   // a display's second press of a double click comes as this instead
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        // Remembered for SetCursor, which applies to the window under the mouse when none has the
        // capture.
        g_mouseWindow = w;
        const QPoint p = m->position().toPoint();
        const WPARAM flags = vx::ui::detail::MouseKeyFlags(m->buttons(), m->modifiers());
        UINT message = WM_MOUSEMOVE;
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            // A double-click event that follows its own press (same time stamp) was handled with the press.
            if (e->type() == QEvent::MouseButtonDblClick && g_lastClick.widget == w &&
                g_lastClick.button == m->button() && g_lastClick.eventTime == m->timestamp() && m->timestamp() != 0)
                return false;
            // Any press decides this anew, so pressing another button before the right one goes up
            // cancels the menu request.
            g_rightClickPending = m->button() == Qt::RightButton;
            const DWORD now = GetTickCount();
            // With the default 500 ms, presses at ticks 1000 and 1400 make a double click, and one
            // at 1600 is single again. The unsigned difference also holds when the tick count
            // wraps. If the metric is 4, the second press may be up to 4 / 2 + 1 = 3 pixels away
            // along that axis.
            const bool isDouble = !g_lastClick.wasDouble && g_lastClick.widget == w && g_lastClick.button == m->button() &&
                                  now - g_lastClick.tick <= GetDoubleClickTime() &&
                                  std::abs(p.x() - g_lastClick.at.x()) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 + 1 &&
                                  std::abs(p.y() - g_lastClick.at.y()) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 + 1;
            g_lastClick = ClickMemory{w, m->button(), now, p, isDouble, m->timestamp()};
            switch (m->button()) {
            case Qt::LeftButton: message = isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN; break;
            case Qt::RightButton: message = isDouble ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN; break;
            case Qt::MiddleButton: message = isDouble ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN; break;
            default: return false;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            switch (m->button()) {
            case Qt::LeftButton: message = WM_LBUTTONUP; break;
            case Qt::RightButton: message = WM_RBUTTONUP; break;
            case Qt::MiddleButton: message = WM_MBUTTONUP; break;
            default: return false;
            }
        }
        if (message == WM_RBUTTONUP) {
            const bool before = g_releaseAsksForMenu;
            // Taking the pending mark here means that, if Qt hands the unhandled release on to a
            // parent, the parent gets WM_RBUTTONUP but no second menu request.
            g_releaseAsksForMenu = std::exchange(g_rightClickPending, false);
            wnd->DeliverMessage(message, flags, vx::ui::detail::PointLParam(p.x(), p.y()));
            // Put back instead of cleared: the handler may run a menu's own event loop, in which
            // another release is delivered, and the outer delivery must find its flag as it was.
            g_releaseAsksForMenu = before;
            break;
        }
        wnd->DeliverMessage(message, flags, vx::ui::detail::PointLParam(p.x(), p.y()));
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(e);
        // The vertical movement comes first; a purely sideways one is reported through the same
        // message. The position below is in screen coordinates, unlike that of the button
        // messages.
        const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        const QPoint g = wheel->globalPosition().toPoint();
        const WPARAM flags = vx::ui::detail::MouseKeyFlags(wheel->buttons(), wheel->modifiers());
        const LRESULT handled = wnd->DeliverMessage(
            WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(flags), static_cast<WORD>(static_cast<short>(delta))),
            vx::ui::detail::PointLParam(g.x(), g.y()));
        if (handled)
            e->accept();
        break;
    }
    case QEvent::ContextMenu: {
        // The mouse's request comes with the right button's release (above); the toolkit's own, raised at the
        // press, is dropped. The menu key's is delivered here, once: it goes no further up as a toolkit event, a
        // window without a menu of its own passes it to its parent (CWndBase::OnContextMenu).
        auto* c = static_cast<QContextMenuEvent*>(e);
        c->accept();
        if (c->reason() == QContextMenuEvent::Mouse)
            return true;
        // A request from the keyboard has no mouse position, and (-1, -1) is how WM_CONTEXTMENU
        // says so. A handler must test for it before using the point as a place for the menu.
        const QPoint g = c->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : c->globalPos();
        wnd->DeliverMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), vx::ui::detail::PointLParam(g.x(), g.y()));
        return true;
    }
    default: break;
    }
    return false;
}

CWndRef CWndBase::SetCapture()
{
    QWidget* before = g_capture;
    if (before && before != m_self)
        before->releaseMouse();
    // The new owner is recorded before the old one hears of it, so GetCapture inside
    // OnCaptureChanged already names the new window. Capturing again in the same window sends no
    // message.
    g_capture = m_self;
    m_self->grabMouse();
    if (before && before != m_self)
        if (CWndBase* old = CWndBase::FromWidget(before); old && old->Widget() == before)
            old->DeliverMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(m_self));
    return CWndRef(before);
}

CWndRef GetCapture() { return CWndRef(g_capture.data()); }

BOOL ReleaseCapture()
{
    QWidget* had = g_capture;
    // Cleared before the notice goes out, so an OnCaptureChanged that calls ReleaseCapture itself
    // finds nothing to release and does not recurse.
    g_capture = nullptr;
    if (!had)
        return TRUE;
    had->releaseMouse();
    if (auto* old = dynamic_cast<CWndBase*>(had))
        old->DeliverMessage(WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

UINT GetDoubleClickTime() { return g_doubleClickMs; }

BOOL SetDoubleClickTime(UINT ms)
{
    g_doubleClickMs = ms ? ms : 500;
    return TRUE;
}

namespace {
std::map<UINT, QCursor>& CursorTable()
{
    // Created at first use, so it is ready whenever RegisterCursor is called. A std::map doesn't
    // move its elements as it grows, which matters because an HCURSOR points straight into it.
    static std::map<UINT, QCursor> table;
    return table;
}
} // namespace

// Registering an id again overwrites the cursor in place: handles loaded earlier stay valid and
// now show the new one.
void vx::ui::RegisterCursor(UINT id, const QCursor& cursor) { CursorTable()[id] = cursor; }

HCURSOR LoadCursor(const void*, UINT id)
{
    std::map<UINT, QCursor>& table = CursorTable();
    // The table is asked first, so a registered cursor takes precedence over a standard one with
    // the same id. An id known to neither gives null, which SetCursor would show as no cursor at
    // all.
    auto it = table.find(id);
    if (it != table.end())
        return &it->second;
    static const std::map<UINT, Qt::CursorShape> kStandard = {
        {IDC_ARROW, Qt::ArrowCursor},      {IDC_IBEAM, Qt::IBeamCursor},      {IDC_WAIT, Qt::WaitCursor},
        {IDC_CROSS, Qt::CrossCursor},      {IDC_UPARROW, Qt::UpArrowCursor}, {IDC_SIZENWSE, Qt::SizeFDiagCursor},
        {IDC_SIZENESW, Qt::SizeBDiagCursor}, {IDC_SIZEWE, Qt::SizeHorCursor}, {IDC_SIZENS, Qt::SizeVerCursor},
        {IDC_SIZEALL, Qt::SizeAllCursor},  {IDC_NO, Qt::ForbiddenCursor},    {IDC_HAND, Qt::PointingHandCursor},
        {IDC_APPSTARTING, Qt::BusyCursor},
    };
    auto standard = kStandard.find(id);
    if (standard == kStandard.end())
        return nullptr;
    // The standard cursor is stored on first request, so later calls return the same handle.
    return &table.emplace(id, QCursor(standard->second)).first->second;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    const HCURSOR before = g_cursor;
    g_cursor = cursor;
    // The window with the capture takes precedence. With no target the cursor is still remembered
    // for the next call's result, but nothing changes on screen.
    QWidget* target = g_capture ? g_capture.data() : g_mouseWindow.data();
    if (target) {
        if (cursor)
            target->setCursor(*cursor);
        else
            target->setCursor(Qt::BlankCursor);
    }
    return before;
}

// --- Z-order, flashing, menus ---------------------------------------------------------------------------------

const CWndRef CWndRef::wndTop, CWndRef::wndBottom, CWndRef::wndTopMost, CWndRef::wndNoTopMost;

BOOL vx::ui::detail::SetWidgetPos(QWidget* w, const CWndRef* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
        w->resize(std::max(cx, 0), std::max(cy, 0));
    if (!(flags & SWP_NOZORDER) && insertAfter) {
        // The four special values are all empty references, told apart by their address alone. A
        // caller must pass the constants themselves: a copy of wndTop would match none of them and
        // leave the order unchanged.
        if (insertAfter == &CWndRef::wndTop) {
            w->raise();
        } else if (insertAfter == &CWndRef::wndBottom) {
            w->lower();
        } else if (insertAfter == &CWndRef::wndTopMost || insertAfter == &CWndRef::wndNoTopMost) {
            if (w->isWindow()) {
                // Changing the flag hides a shown window, so its visibility is noted first and
                // restored afterwards.
                const bool visible = w->isVisible();
                w->setWindowFlag(Qt::WindowStaysOnTopHint, insertAfter == &CWndRef::wndTopMost);
                if (visible)
                    w->show();
            }
            w->raise();
        } else if (QWidget* after = insertAfter->GetSafeHwnd(); after && after != w && after->parentWidget() == w->parentWidget()) {
            w->stackUnder(after);   // just behind `after`
        }
    }
    if (flags & SWP_SHOWWINDOW)
        w->show();
    if (flags & SWP_HIDEWINDOW)
        w->hide();
    return TRUE;
}

BOOL vx::ui::detail::FlashWidget(QWidget* w, BOOL invert)
{
    if (!w)
        return FALSE;
    const bool active = w->window()->isActiveWindow();
    // A flash is Qt's alert, which has an effect just while the window is not active. The result
    // tells whether the window was active before the call, not whether it flashed.
    if (invert && qApp)
        QApplication::alert(w->window());
    return active ? TRUE : FALSE;
}

namespace {
// The widget children of `parent` from the bottom of the z-order to the top.
QList<QWidget*> StackOf(const QWidget* parent)
{
    QList<QWidget*> out;
    if (!parent)
        return out;
    // Qt keeps the children in stacking order, as raise() moves a widget to the end of the list.
    // Top-level children such as dialogs are left out, since they are not stacked inside the
    // parent.
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            out.append(w);
    return out;
}
} // namespace

CWndRef CWndRef::GetTopWindow() const
{
    const QList<QWidget*> stack = StackOf(m_w);
    return stack.isEmpty() ? CWndRef() : CWndRef(stack.back());
}

CWndRef CWndRef::GetNextWindow(UINT direction) const
{
    if (!m_w)
        return CWndRef();
    const QList<QWidget*> stack = StackOf(m_w->parentWidget());
    const qsizetype at = stack.indexOf(m_w.data());
    if (at < 0)
        return CWndRef();
    // With A, B, C from bottom to top, the next window after C is B, and the previous one before B
    // is C. Past either end the result is empty, as it is for a widget without a parent.
    const qsizetype next = direction == GW_HWNDPREV ? at + 1 : at - 1;   // "next" is the one below
    return next >= 0 && next < stack.size() ? CWndRef(stack[next]) : CWndRef();
}

BOOL CWndBase::SetMenu(CMenu* menu)
{
    // Only the pointer is kept, so the menu must live for as long as this window may redraw its
    // bar.
    m_menu = menu;
    QMenuBar* bar = m_self->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!menu || !menu->GetQMenu()) {
        delete bar;
        return TRUE;
    }
    if (!bar) {
        bar = new QMenuBar(m_self);
        // A layout reserves room for the bar by itself. Without one the bar is laid over the top
        // of the window by hand, at the window's present width.
        if (m_self->layout())
            m_self->layout()->setMenuBar(bar);
        else
            bar->setGeometry(0, 0, m_self->width(), bar->sizeHint().height());
        bar->show();
    }
    DrawMenuBar();
    return TRUE;
}

void CWndBase::DrawMenuBar()
{
    QMenuBar* bar = m_self->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar || !m_menu || !m_menu->GetQMenu())
        return;
    // Filled anew from the menu's actions on each call, so this has to be called again after the
    // menu's top level changes. The actions still belong to the menu, and clearing the bar does
    // not delete them.
    bar->clear();
    bar->addActions(m_menu->GetQMenu()->actions());
    vx::ui::detail::AttachMenuOwner(m_menu, m_link);
    // A command chosen from the bar's menus reaches the window as WM_COMMAND (code 0), posted as the platform does.
    if (!bar->property("vxCommandsRouted").toBool()) {
        // The bar outlives a redraw, so the connection is made once; connecting on each call would
        // post the same command several times for one choice.
        bar->setProperty("vxCommandsRouted", true);
        std::weak_ptr<vx::ui::detail::WindowLink> link = m_link;
        QObject::connect(bar, &QMenuBar::triggered, bar, [link](QAction* a) {
            const auto target = link.lock();
            // Entries that open a submenu and separators count as id 0 and send nothing, and
            // neither does an id too large for the low word. Id 1001 is posted as wParam
            // 0x000003E9; with code 0 and no control, OnMessage may pass it on to the parent.
            const UINT id = a && !a->menu() && !a->isSeparator() ? a->data().toUInt() : 0;
            if (target && id != 0 && id <= 0xFFFF)
                if (CWndBase* wnd = target->target.load())
                    wnd->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
        });
    }
    // Repeated here because new entries can change the height the bar needs.
    if (!m_self->layout())
        bar->setGeometry(0, 0, m_self->width(), bar->sizeHint().height());
}
