/*
 * Implements the designer's main window on Qt widgets while keeping a message-based interface to
 * the rest of the program. The frame creates its scrolling client in LoadFrame; document windows
 * are then parented to the client's canvas, whose size RecalcLayout derives from them and from the
 * room the scroll bars leave. Toolbar buttons and the window's close request reach the frame as
 * WM_COMMAND and WM_CLOSE, so its message handlers decide what happens. The toolbar needs CreateEx
 * first, then LoadToolBar, and only then images or combo boxes, because those work on the entries
 * already loaded.
 */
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
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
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
    // The scroll area must not size the canvas itself: RecalcLayout is what sets its size, and an
    // automatic resize would overrule it.
    m_scroll->setWidgetResizable(false);
    // A page wider than the client (a high zoom) scrolls sideways as it does downwards.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(false);
    m_scroll->setWidget(m_canvas);
    // This is the distance that one SB_LINEUP or SB_LINEDOWN moves the page in OnMessage: 20
    // pixels.
    m_scroll->verticalScrollBar()->setSingleStep(20);
    layout->addWidget(m_scroll);
}

QSize CMDIClient::ViewportSize() const { return m_scroll->viewport()->size(); }

int CMDIClient::VerticalPosition() const { return m_scroll->verticalScrollBar()->value(); }

// Goes by the bar's range, not by whether it is on screen: the maximum is above 0 exactly when the
// canvas is taller than the viewport.
BOOL CMDIClient::HasVerticalScrollBar() const { return m_scroll->verticalScrollBar()->maximum() > 0; }

// Has to run again whenever a child is moved, resized, shown or hidden, since nothing here watches
// the children. Create and resizeEvent call it themselves; other changes need a call from whoever
// makes them.
void CMDIClient::RecalcLayout()
{
    // The extent of the visible children, from the canvas origin.
    QSize extent(0, 0);
    for (QObject* o : m_canvas->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // The canvas may have child objects that are no widgets. isHidden() is used because
        // isVisible() would also be false for a shown child while the frame itself is still off
        // screen. QRect::right() is left + width - 1, hence the + 1 below.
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
    // One bar takes room from the other direction and can so force the second bar. With 800x600
    // available, bars 16 thick and a child of 790x1000, only `down` is set at first; the width
    // left is 784, and 790 > 784 sets `across` too.
    if (across && !down)
        down = extent.height() > full.height() - barHeight;
    if (down && !across)
        across = extent.width() > full.width() - barWidth;
    const QSize viewport(full.width() - (down ? barWidth : 0), full.height() - (across ? barHeight : 0));
    // The larger value counts for width and height separately. In a viewport of 784x600 a child of
    // 700x1000 gives a canvas of 784x1000: it scrolls down but not sideways.
    m_canvas->resize(extent.expandedTo(viewport));
}

int CMDIClient::HorizontalPosition() const { return m_scroll->horizontalScrollBar()->value(); }

int CMDIClient::HorizontalRange() const { return m_scroll->horizontalScrollBar()->maximum(); }

void CMDIClient::SetHorizontalPosition(int position) { m_scroll->horizontalScrollBar()->setValue(position); }

LRESULT CMDIClient::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VSCROLL) {
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // The low word holds the scroll code. triggerAction moves by the bar's single step and
        // stops at the ends of its range. Other scroll codes move nothing, yet count as handled.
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
    // The canvas depends on the viewport's size, so each resize of the client works it out anew;
    // the scroll area will not do it.
    CWnd::resizeEvent(e);
    RecalcLayout();
}

// --- CMDIFrameWnd ------------------------------------------------------------------------------------------------

CMDIFrameWnd::CMDIFrameWnd(QWidget* parent) : QMainWindow(parent), CWndBase(this)
{
    // Closing must not delete the object, since code that holds the frame goes on using it after
    // the window is gone.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CMDIFrameWnd::~CMDIFrameWnd() = default;

BOOL CMDIFrameWnd::LoadFrame(UINT /*resourceId*/, DWORD style)
{
    // The client is there and the frame is marked created before OnCreate runs, so an override can
    // already place toolbars and document windows. A result of -1 takes the mark back and the
    // frame is not shown.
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

// Before LoadFrame there is no client, and the default QSize stands for that: its width and height
// are -1, not 0.
QSize CMDIFrameWnd::GetMDIClientSize() const { return m_pClient ? m_pClient->ViewportSize() : QSize(); }

BOOL CMDIFrameWnd::DestroyWindow()
{
    // The window leaves the screen first, so that nothing of it is seen while the base class takes
    // it down.
    hide();
    return CWndBase::DestroyWindow();
}

bool CMDIFrameWnd::event(QEvent* e)
{
    // The message translation sees each event before Qt does; when it reports the event as
    // handled, QMainWindow never gets it.
    if (vx::ui::detail::TranslateEvent(this, e))
        return true;
    return QMainWindow::event(e);
}

void CMDIFrameWnd::closeEvent(QCloseEvent* e)
{
    e->ignore();   // WM_CLOSE decides
    // The ignored event keeps the window open, and only the WM_CLOSE handler can take it down.
    // When IsWindow() says no, there is no handler to ask and Qt may close the window.
    if (IsWindow())
        DeliverMessage(WM_CLOSE, 0, 0);
    else
        e->accept();
}

void CMDIFrameWnd::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // OnSize is told the size of the client's viewport, the part left beside toolbars, status bar
    // and scroll bars, and not the frame's own size.
    const QSize client = GetMDIClientSize();
    OnSize(0, client.width(), client.height());
}

// --- CMDIChildWnd ------------------------------------------------------------------------------------------------

CMDIChildWnd::CMDIChildWnd() : CWnd(nullptr)
{
    // The object starts as no window at all: Create gives it a parent and marks it created. Click
    // focus is what lets a mouse click direct the keyboard to keyPressEvent.
    SetCreated(false);
    setFocusPolicy(Qt::ClickFocus);
}

BOOL CMDIChildWnd::Create(const QString& title, DWORD style, const RECT& rect, CMDIFrameWnd* frame)
{
    // The frame must have gone through LoadFrame, which makes the client.
    if (!frame || !frame->GetMDIClient())
        return FALSE;
    m_pFrame = frame;
    // The canvas becomes the Qt parent and deletes the child if it is still there when the canvas
    // goes. Changing the parent also hides a widget, so visibility is set after this, and
    // RecalcLayout comes last because it counts only shown children at their final place.
    setParent(frame->GetMDIClient()->Canvas());
    SetCreated(true);
    SetWindowText(title);
    MoveWindow(rect);
    setVisible((style & WS_VISIBLE) != 0);
    frame->GetMDIClient()->RecalcLayout();
    return TRUE;
}

CMDIClient* CMDIChildWnd::GetMDIClient() const { return m_pFrame ? m_pFrame->GetMDIClient() : nullptr; }

// The default drops the key. keyPressEvent does not pass it on either, so a key that has a virtual
// key code ends here unless a derived window overrides this.
void CMDIChildWnd::OnKeyDown(UINT /*vk*/, UINT /*repeat*/, UINT /*flags*/) {}

void CMDIChildWnd::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CMDIChildWnd::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void CMDIChildWnd::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void CMDIChildWnd::keyPressEvent(QKeyEvent* e)
{
    // A result of 0 means that the key has no virtual key code; such keys take the ordinary CWnd
    // way.
    const UINT vk = vx::ui::VirtualKeyFromQt(e->key());
    if (vk == 0) {
        CWnd::keyPressEvent(e);
        return;
    }
    // A held key arrives as a series of calls, each with a repeat count of 1; a handler recognises
    // the repeats by the 0x4000 flag and not by the count.
    OnKeyDown(vk, 1, e->isAutoRepeat() ? 0x4000u : 0u);
}

// --- CToolBar ----------------------------------------------------------------------------------------------------

namespace {

// Tooltips are asked of the toolbar's source when they are about to show.
class ToolTipAsker : public QObject {
public:
    // The filter is a child of the Qt toolbar and goes with it. It keeps a plain pointer to the
    // CToolBar, which must therefore stay alive as long as its buttons do.
    ToolTipAsker(CToolBar* bar, QObject* parent) : QObject(parent), m_bar(bar) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip)
            return false;
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button || !button->defaultAction())
            return false;
        // The button's action carries the command id as its data. Returning true further down
        // keeps Qt from showing the action's own tooltip, which would repeat the label.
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

namespace {

QToolBar* NewRow(CMDIFrameWnd* frame)
{
    auto* row = new QToolBar(frame);
    row->setMovable(true);
    row->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    row->setIconSize(QSize(17, 15));
    frame->addToolBar(Qt::TopToolBarArea, row);
    return row;
}

} // namespace

BOOL CToolBar::CreateEx(CMDIFrameWnd* frame)
{
    if (!frame)
        return FALSE;
    m_frame = frame;
    m_bar = NewRow(frame);
    // The frame is the Qt parent of the rows and deletes them; m_bar and m_rows only point to
    // them.
    m_rows = {m_bar};
    return TRUE;
}

BOOL CToolBar::LoadToolBar(const std::vector<UINT>& entries, const std::function<QString(UINT)>& buttonText)
{
    if (!m_bar)
        return FALSE;
    // One filter serves the buttons of all rows, although it belongs to the first row.
    auto* asker = new ToolTipAsker(this, m_bar);
    QToolBar* row = m_rows.back();
    for (UINT id : entries) {
        // A break id of 0 means no break, and 0 is also the id of separators, so 0 never starts a
        // row. Nor does the very first entry, which would leave the first row empty. With entries
        // 101, 0, 102, 103 and a break before 102, the first row holds 101 and the separator, the
        // second 102 and 103.
        if (id != 0 && id == m_breakBefore && !m_entries.empty()) {
            m_frame->addToolBarBreak(Qt::TopToolBarArea);
            row = NewRow(m_frame);
            m_rows.push_back(row);
        }
        Entry entry;
        entry.id = id;
        entry.bar = row;
        if (id == 0) {
            entry.action = row->addSeparator();
        } else {
            entry.action = row->addAction(buttonText ? buttonText(id) : QString::number(id));
            entry.action->setData(id);
            CMDIFrameWnd* frame = m_frame;
            // The lambda copies the frame and the id and does not touch the CToolBar. The row is
            // the connection's context, so the connection ends with it. The id travels in the low
            // word and must fit in 16 bits.
            QObject::connect(entry.action, &QAction::triggered, row, [frame, id] {
                frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            });
            if (QWidget* button = row->widgetForAction(entry.action))
                button->installEventFilter(asker);
        }
        m_entries.push_back(entry);
    }
    return TRUE;
}

BOOL CToolBar::SetButtonImages(const QImage& strip, int width, int height)
{
    if (strip.isNull() || width <= 0 || height <= 0 || strip.height() < height)
        return FALSE;
    const QRgb transparent = strip.pixel(0, 0);
    int index = 0;
    for (Entry& e : m_entries) {
        if (e.id == 0)
            continue;
        // The index advances for combos too, before they are skipped, so that later buttons keep
        // their own picture. With pictures 17 wide in a strip of 51, entries 0 to 2 start at 0, 17
        // and 34; the next would end at 68, so the loop stops and the remaining buttons keep what
        // they had.
        const int x = index++ * width;
        if (x + width > strip.width())
            break;
        if (e.combo || !e.action)
            continue;
        // The conversion ensures four bytes per pixel, which the cast of the scan line to QRgb
        // relies on.
        QImage picture = strip.copy(x, 0, width, height).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            // Colours are compared without their alpha byte; a match becomes 0, which is fully
            // transparent.
            for (int px = 0; px < picture.width(); ++px)
                if ((line[px] & 0xFFFFFFu) == (transparent & 0xFFFFFFu))
                    line[px] = 0;
        }
        e.action->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
    for (QToolBar* row : m_rows) {
        row->setIconSize(QSize(width, height));
        row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return TRUE;
}

const CToolBar::Entry* CToolBar::Find(UINT id) const
{
    // The first match wins, so looking up 0 yields the first separator. The pointer points into
    // m_entries and holds only until LoadToolBar adds entries.
    for (const Entry& e : m_entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

QWidget* CToolBar::WidgetFor(UINT id) const
{
    const Entry* e = Find(id);
    if (!e || !e->action || !e->bar)
        return nullptr;
    return e->combo ? static_cast<QWidget*>(e->combo) : e->bar->widgetForAction(e->action);
}

QAction* CToolBar::ActionFor(UINT id) const
{
    const Entry* e = Find(id);
    // The action is exchanged by ReplaceWithCombo and RemoveCombo, so callers should ask again and
    // not keep it.
    return e ? e->action : nullptr;
}

QComboBox* CToolBar::ReplaceWithCombo(UINT id, int width)
{
    for (Entry& e : m_entries) {
        if (e.id != id || !e.action)
            continue;
        // A second call returns the combo that is already there and ignores the new width.
        if (e.combo)
            return e.combo;
        QWidget* w = vx::ui::CreateControl(m_frame, e.bar, vx::res::ControlKind::ComboBox, static_cast<int>(id), {},
                                           CBS_DROPDOWNLIST | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP,
                                           QRect(0, 0, width, 22));
        e.combo = qobject_cast<QComboBox*>(w);
        if (!e.combo)
            return nullptr;
        e.combo->setFixedWidth(width);
        // The combo goes in before the old action while that action is still in the row, since it
        // marks the position; only then is it removed and deleted, and the entry points to the
        // combo's action.
        QAction* place = e.bar->insertWidget(e.action, e.combo);
        e.bar->removeAction(e.action);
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
        // An invisible action holds the place, so that a later ReplaceWithCombo can put a combo at
        // the same position.
        QAction* place = new QAction(e.bar);
        place->setVisible(false);
        e.bar->insertAction(e.action, place);
        e.bar->removeAction(e.action);
        e.combo->hide();
        // Deletion waits for the event loop, so a handler running on one of the combo's own
        // signals does not return into a deleted object.
        e.combo->deleteLater();
        e.combo = nullptr;
        e.action = place;
    }
}

QComboBox* CToolBar::GetCombo(UINT id) const
{
    const Entry* e = Find(id);
    return e ? e->combo : nullptr;
}

int CToolBar::GetHeight() const
{
    int height = 0;
    // Rows are taken as stacked and their heights added. A hidden row counts nothing, so the sum
    // is 0 until the frame is shown.
    for (QToolBar* row : m_rows)
        if (row->isVisible())
            height += row->height();
    return height;
}

// --- CStatusBar --------------------------------------------------------------------------------------------------

BOOL CStatusBar::Create(CMDIFrameWnd* frame)
{
    if (!frame)
        return FALSE;
    m_bar = new QStatusBar(frame);
    // The frame takes ownership of the bar; m_bar only points to it.
    frame->setStatusBar(m_bar);
    return TRUE;
}

void CStatusBar::SetText(const QString& text)
{
    if (m_bar)
        m_bar->showMessage(text);
}
