#include "platform/ui/WndBase.h"

#include "platform/Files.h"
#include "platform/ui/ControlText.h"
#include "platform/GuiThread.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace vx::ui::detail {

BOOL EnableWidget(QWidget* w, BOOL enable)
{
    if (!w)
        return FALSE;
    const BOOL wasDisabled = w->testAttribute(Qt::WA_Disabled) ? TRUE : FALSE;
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL ShowWidget(QWidget* w, int cmdShow)
{
    if (!w)
        return FALSE;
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
    w->move(x, y);
    w->resize(std::max(cx, 0), std::max(cy, 0));
}

CRect WidgetScreenRect(const QWidget* w)
{
    if (!w)
        return CRect();
    if (w->isWindow()) {
        const QRect g = w->frameGeometry();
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

BOOL PostMessage(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WindowLink> link = hWnd.Link();
    if (!link || !link->target.load())
        return FALSE;
    return vx::ui::PostToGuiThread([link, message, wParam, lParam] {
               if (CWndBase* w = link->target.load())
                   w->DeliverMessage(message, wParam, lParam);
           })
               ? TRUE
               : FALSE;
}

LRESULT SendMessage(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WindowLink> link = hWnd.Link();
    if (!link)
        return 0;
    LRESULT result = 0;
    // Without a time limit the call either runs before this returns or is dropped, so it may write into `result`.
    vx::ui::CallOnGuiThread([&] {
        if (CWndBase* w = link->target.load())
            result = w->DeliverMessage(message, wParam, lParam);
    });
    return result;
}

LRESULT SendMessageTimeout(const HWND& hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result)
{
    (void)flags;
    std::shared_ptr<WindowLink> link = hWnd.Link();
    if (result)
        *result = 0;
    if (!link || !link->target.load()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The call may run after the time limit: it writes into shared state, never into this stack frame.
    auto answer = std::make_shared<std::atomic<LRESULT>>(0);
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    const vx::ui::CallStatus status = vx::ui::CallOnGuiThread(
        [link, message, wParam, lParam, answer, delivered] {
            if (CWndBase* w = link->target.load()) {
                answer->store(w->DeliverMessage(message, wParam, lParam));
                delivered->store(true);
            }
        },
        timeoutMs);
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
    if (!link || !link->target.load())
        return 0;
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
    const bool queued = vx::ui::RunOrPostToGuiThread([link, id] {
        if (CWndBase* w = link->target.load())
            w->StopTimerNow(id);
    });
    return queued ? TRUE : FALSE;
}

BOOL IsWindow(const HWND& hWnd)
{
    return hWnd.Link() && hWnd.Link()->exists.load() ? TRUE : FALSE;
}

// --- The mixin ----------------------------------------------------------------------------------------------------

CWndBase::CWndBase(QWidget* self) : m_self(self), m_link(std::make_shared<WindowLink>())
{
    m_link->target.store(this);
}

CWndBase::~CWndBase()
{
    m_link->exists.store(false);
    m_link->target.store(nullptr);
    for (auto& [id, timer] : m_timers)
        delete timer;
    m_timers.clear();
}

CWndBase* CWndBase::FromWidget(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* base = dynamic_cast<CWndBase*>(w))
            return base;
    return nullptr;
}

BOOL CWndBase::PreTranslateMessage(MSG*) { return FALSE; }

CWndBase* CWndBase::GetParentWnd() const { return FromWidget(m_self->parentWidget()); }

BOOL CWndBase::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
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

void CWndBase::StartTimerNow(UINT_PTR id, UINT elapseMs)
{
    if (!IsWindow())
        return;
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(m_self);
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
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

LRESULT CWndBase::DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow())
        return 0;
    return OnMessage(message, wParam, lParam);
}

LRESULT CWndBase::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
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
        LRESULT result = 0;
        if (hdr)
            OnNotify(static_cast<UINT>(hdr->idFrom), hdr, &result);
        return result;
    }
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return 0;
    case WM_CLOSE: OnClose(); return 0;
    default: return 0;
    }
}

BOOL CWndBase::OnCommand(UINT, UINT) { return FALSE; }
BOOL CWndBase::OnNotify(UINT id, NMHDR* pNMHDR, LRESULT*) { return OnCommand(id, pNMHDR->code); }
void CWndBase::OnTimer(UINT_PTR) {}
void CWndBase::OnClose() { DestroyWindow(); }

void CWndBase::SetCreated(bool created)
{
    m_created = created;
    if (created)
        m_destroyed = false;
    m_link->exists.store(IsWindow() != FALSE);
}

BOOL CWndBase::DestroyWindow()
{
    if (!IsWindow())
        return FALSE;
    ReleaseChildren();
    m_destroyed = true;
    m_link->exists.store(false);
    m_self->hide();
    return TRUE;
}

void CWndBase::ReleaseChildren()
{
    for (auto& [id, timer] : m_timers) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
    for (QWidget* child : m_self->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property(vx::ui::kBuiltProperty).toBool())
            delete child;
    m_controls.clear();
}

// --- Controls by id -------------------------------------------------------------------------------------------

void CWndBase::RegisterControl(int id, QWidget* control)
{
    if (!control)
        return;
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
    SetDlgItemText(id, isSigned ? QString::number(static_cast<int>(value)) : QString::number(value));
}

void CWndBase::CheckDlgButton(int id, UINT check) { vx::ui::SetButtonCheck(GetDlgItemWidget(id), check); }
UINT CWndBase::IsDlgButtonChecked(int id) const { return vx::ui::ButtonCheck(GetDlgItemWidget(id)); }

void CWndBase::CheckRadioButton(int firstId, int lastId, int checkId)
{
    for (int id = firstId; id <= lastId; ++id)
        vx::ui::SetButtonCheck(GetDlgItemWidget(id), id == checkId ? BST_CHECKED : BST_UNCHECKED);
}

int CWndBase::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (int id = firstId; id <= lastId; ++id)
        if (vx::ui::ButtonCheck(GetDlgItemWidget(id)) == BST_CHECKED)
            return id;
    return 0;
}

// --- Window -----------------------------------------------------------------------------------------------------

void CWndBase::SetTopMost(BOOL topMost)
{
    if (!m_self->isWindow())
        return;
    const bool visible = m_self->isVisible();
    m_self->setWindowFlag(Qt::WindowStaysOnTopHint, topMost != FALSE);
    if (visible)
        m_self->show();   // changing window flags hides a shown window
}

BOOL CWndBase::IsTopMost() const { return (m_self->windowFlags() & Qt::WindowStaysOnTopHint) ? TRUE : FALSE; }

void CWndBase::CenterWindow(QWidget* alternateOwner)
{
    QWidget* owner = alternateOwner ? alternateOwner : (m_self->parentWidget() ? m_self->parentWidget()->window() : nullptr);
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isEmpty())
        return;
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
