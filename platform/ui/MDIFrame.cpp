#include "platform/ui/MDIFrame.h"

#include "platform/ui/Controls.h"
#include "platform/ui/KeyFilter.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

// --- CMDIClient --------------------------------------------------------------------------------------------------

CMDIClient::CMDIClient(QWidget* parent) : CWnd(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(false);
    // A page wider than the client (a high zoom) scrolls sideways as it does downwards.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(false);
    m_scroll->setWidget(m_canvas);
    m_scroll->verticalScrollBar()->setSingleStep(20);
    layout->addWidget(m_scroll);
}

QSize CMDIClient::ViewportSize() const { return m_scroll->viewport()->size(); }

int CMDIClient::VerticalPosition() const { return m_scroll->verticalScrollBar()->value(); }

BOOL CMDIClient::HasVerticalScrollBar() const { return m_scroll->verticalScrollBar()->maximum() > 0; }

void CMDIClient::RecalcLayout()
{
    // The extent of the visible children, from the canvas origin.
    QSize extent(0, 0);
    for (QObject* o : m_canvas->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isHidden())
            extent = extent.expandedTo(QSize(w->geometry().right() + 1, w->geometry().bottom() + 1));
    }
    // The viewport the scroll bars that extent needs leave: the canvas fills it, and grows past it only where a
    // child reaches further (so a bar appears only for a child that does not fit).
    const QSize full = m_scroll->maximumViewportSize();
    const int barWidth = m_scroll->verticalScrollBar()->sizeHint().width();
    const int barHeight = m_scroll->horizontalScrollBar()->sizeHint().height();
    bool across = extent.width() > full.width();
    bool down = extent.height() > full.height();
    if (across && !down)
        down = extent.height() > full.height() - barHeight;
    if (down && !across)
        across = extent.width() > full.width() - barWidth;
    const QSize viewport(full.width() - (down ? barWidth : 0), full.height() - (across ? barHeight : 0));
    m_canvas->resize(extent.expandedTo(viewport));
}

int CMDIClient::HorizontalPosition() const { return m_scroll->horizontalScrollBar()->value(); }

int CMDIClient::HorizontalRange() const { return m_scroll->horizontalScrollBar()->maximum(); }

void CMDIClient::SetHorizontalPosition(int position) { m_scroll->horizontalScrollBar()->setValue(position); }

LRESULT CMDIClient::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VSCROLL) {
        QScrollBar* bar = m_scroll->verticalScrollBar();
        if (LOWORD(wParam) == SB_LINEUP)
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (LOWORD(wParam) == SB_LINEDOWN)
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return 0;
    }
    return CWnd::OnMessage(message, wParam, lParam);
}

void CMDIClient::resizeEvent(QResizeEvent* e)
{
    CWnd::resizeEvent(e);
    RecalcLayout();
}

// --- CMDIFrameWnd ------------------------------------------------------------------------------------------------

CMDIFrameWnd::CMDIFrameWnd(QWidget* parent) : QMainWindow(parent), CWndBase(this)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CMDIFrameWnd::~CMDIFrameWnd() = default;

BOOL CMDIFrameWnd::LoadFrame(UINT /*resourceId*/, DWORD style)
{
    m_pClient = new CMDIClient(this);
    setCentralWidget(m_pClient);
    SetCreated(true);
    if (OnCreate() == -1) {
        SetCreated(false);
        return FALSE;
    }
    if (style & WS_MAXIMIZE) {
        // Without a window manager a maximised window keeps its own size: it takes the screen's work area first.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        showMaximized();
    }
    else
        show();
    return TRUE;
}

QSize CMDIFrameWnd::GetMDIClientSize() const { return m_pClient ? m_pClient->ViewportSize() : QSize(); }

BOOL CMDIFrameWnd::DestroyWindow()
{
    hide();
    return CWndBase::DestroyWindow();
}

bool CMDIFrameWnd::event(QEvent* e)
{
    if (vx::ui::detail::TranslateEvent(this, e))
        return true;
    return QMainWindow::event(e);
}

void CMDIFrameWnd::closeEvent(QCloseEvent* e)
{
    e->ignore();   // WM_CLOSE decides
    if (IsWindow())
        DeliverMessage(WM_CLOSE, 0, 0);
    else
        e->accept();
}

void CMDIFrameWnd::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    const QSize client = GetMDIClientSize();
    OnSize(0, client.width(), client.height());
}

// --- CMDIChildWnd ------------------------------------------------------------------------------------------------

CMDIChildWnd::CMDIChildWnd() : CWnd(nullptr)
{
    SetCreated(false);
    setFocusPolicy(Qt::ClickFocus);
}

BOOL CMDIChildWnd::Create(const QString& title, DWORD style, const RECT& rect, CMDIFrameWnd* frame)
{
    if (!frame || !frame->GetMDIClient())
        return FALSE;
    m_pFrame = frame;
    setParent(frame->GetMDIClient()->Canvas());
    SetCreated(true);
    SetWindowText(title);
    MoveWindow(rect);
    setVisible((style & WS_VISIBLE) != 0);
    frame->GetMDIClient()->RecalcLayout();
    return TRUE;
}

CMDIClient* CMDIChildWnd::GetMDIClient() const { return m_pFrame ? m_pFrame->GetMDIClient() : nullptr; }

void CMDIChildWnd::OnKeyDown(UINT /*vk*/, UINT /*repeat*/, UINT /*flags*/) {}

void CMDIChildWnd::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CMDIChildWnd::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void CMDIChildWnd::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void CMDIChildWnd::keyPressEvent(QKeyEvent* e)
{
    const UINT vk = vx::ui::VirtualKeyFromQt(e->key());
    if (vk == 0) {
        CWnd::keyPressEvent(e);
        return;
    }
    OnKeyDown(vk, 1, e->isAutoRepeat() ? 0x4000u : 0u);
}

// --- CToolBar ----------------------------------------------------------------------------------------------------

namespace {

// Tooltips are asked of the toolbar's source when they are about to show.
class ToolTipAsker : public QObject {
public:
    ToolTipAsker(CToolBar* bar, QObject* parent) : QObject(parent), m_bar(bar) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip)
            return false;
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button || !button->defaultAction())
            return false;
        const QString text = m_bar->ToolTipFor(button->defaultAction()->data().toUInt());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text, button);
        return true;
    }

private:
    CToolBar* m_bar;
};

} // namespace

BOOL CToolBar::CreateEx(CMDIFrameWnd* frame)
{
    if (!frame)
        return FALSE;
    m_frame = frame;
    m_bar = new QToolBar(frame);
    m_bar->setMovable(true);
    m_bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    m_bar->setIconSize(QSize(17, 15));
    frame->addToolBar(Qt::TopToolBarArea, m_bar);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(const std::vector<UINT>& entries, const std::function<QString(UINT)>& buttonText)
{
    if (!m_bar)
        return FALSE;
    auto* asker = new ToolTipAsker(this, m_bar);
    for (UINT id : entries) {
        Entry entry;
        entry.id = id;
        if (id == 0) {
            entry.action = m_bar->addSeparator();
        } else {
            entry.action = m_bar->addAction(buttonText ? buttonText(id) : QString::number(id));
            entry.action->setData(id);
            CMDIFrameWnd* frame = m_frame;
            QObject::connect(entry.action, &QAction::triggered, m_bar, [frame, id] {
                frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            });
            if (QWidget* button = m_bar->widgetForAction(entry.action))
                button->installEventFilter(asker);
        }
        m_entries.push_back(entry);
    }
    return TRUE;
}

QAction* CToolBar::ActionFor(UINT id) const
{
    for (const Entry& e : m_entries)
        if (e.id == id)
            return e.action;
    return nullptr;
}

QComboBox* CToolBar::ReplaceWithCombo(UINT id, int width)
{
    for (Entry& e : m_entries) {
        if (e.id != id || !e.action)
            continue;
        if (e.combo)
            return e.combo;
        QWidget* w = vx::ui::CreateControl(m_frame, m_bar, vx::res::ControlKind::ComboBox, static_cast<int>(id), {},
                                           CBS_DROPDOWNLIST | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP,
                                           QRect(0, 0, width, 22));
        e.combo = qobject_cast<QComboBox*>(w);
        if (!e.combo)
            return nullptr;
        e.combo->setFixedWidth(width);
        QAction* place = m_bar->insertWidget(e.action, e.combo);
        m_bar->removeAction(e.action);
        delete e.action;
        e.action = place;
        return e.combo;
    }
    return nullptr;
}

void CToolBar::RemoveCombo(UINT id)
{
    for (Entry& e : m_entries) {
        if (e.id != id || !e.combo)
            continue;
        QAction* place = new QAction(m_bar);
        place->setVisible(false);
        m_bar->insertAction(e.action, place);
        m_bar->removeAction(e.action);
        e.combo->hide();
        e.combo->deleteLater();
        e.combo = nullptr;
        e.action = place;
    }
}

QComboBox* CToolBar::GetCombo(UINT id) const
{
    for (const Entry& e : m_entries)
        if (e.id == id)
            return e.combo;
    return nullptr;
}

int CToolBar::GetHeight() const { return m_bar && m_bar->isVisible() ? m_bar->height() : 0; }

// --- CStatusBar --------------------------------------------------------------------------------------------------

BOOL CStatusBar::Create(CMDIFrameWnd* frame)
{
    if (!frame)
        return FALSE;
    m_bar = new QStatusBar(frame);
    frame->setStatusBar(m_bar);
    return TRUE;
}

void CStatusBar::SetText(const QString& text)
{
    if (m_bar)
        m_bar->showMessage(text);
}
