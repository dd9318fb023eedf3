/*
 * Both layout functions derive the hit rectangle and the two pane rectangles from a single bar
 * coordinate, and creation, positioning, resizing and dragging all go through them. A press on the
 * bar starts tracking, mouse moves shift only m_rcDrag and the overlay line, and the release lays
 * out the panes at the clamped coordinate. Between layouts the left pane's width or the bottom
 * pane's height is remembered, so a resize gives the difference to the other pane. Until Create
 * sets a mode, presses and resizes change nothing.
 */
#include "uikit/Splitter.h"

#include "platform/ui/KeyFilter.h"
#include "platform/ui/UiConstants.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

// With a length of 400 and minimums of 100 and 150 the result stays within 101 to 249. The lower
// bound is applied last, so with a length of 200 the upper bound of 49 loses and the result is
// 101.
int ClampSplitterBar(int coordinate, int low, int high, int minFirst, int minSecond)
{
    return std::max(std::min(coordinate, high - minSecond - 1), low + minFirst + 1);
}

CSplitter::CSplitter(QWidget* parent) : CWnd(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Without this, move events arrive only while a button is down, and the resize cursor would
    // not appear on hovering.
    setMouseTracking(true);
}

CSplitter::~CSplitter()
{
    // The line is a child of the parent widget, so it would outlive the splitter. If the parent
    // has already destroyed it, the QPointer is null and the delete does nothing.
    delete m_pDragLine.data();
}

BOOL CSplitter::Create(DWORD style, QWidget* parent, QWidget* firstPane, QWidget* secondPane, const RECT& rect,
                       int minFirst, int minSecond)
{
    CWnd::Create(QString(), style, rect, parent, 1);
    for (QWidget* pane : {firstPane, secondPane}) {
        if (pane) {
            pane->setParent(this);
            pane->show();
        }
    }
    m_nMinLeft = m_nMinTop = minFirst;
    m_nMinRight = m_nMinBottom = minSecond;
    const CRect client(0, 0, width(), height());
    if (style & SPLITTER_SIDE_BY_SIDE) {
        m_bSideBySide = TRUE;
        m_pLeftPane = firstPane;
        m_pRightPane = secondPane;
        m_nLeftWidth = client.Width();
        LayoutSideBySide(client.right);
    } else if (style & SPLITTER_STACKED) {
        m_bStacked = TRUE;
        m_pTopPane = firstPane;
        m_pBottomPane = secondPane;
        m_nBottomHeight = client.Height();
        LayoutStacked(client.bottom);
    }
    return TRUE;
}

// For x = 200 and a bar width of 2, the left pane ends at 199, the right pane starts at 201 and
// the hit rectangle spans 198 to 202, wider than the gap.
void CSplitter::LayoutSideBySide(int x)
{
    const int w = m_nBarWidth;
    const CRect client(0, 0, width(), height());
    m_rcBar = CRect(x - w, client.top, x + w, client.bottom);
    m_rcLeft = CRect(client.left, client.top, x - w / 2, client.bottom);
    if (m_pLeftPane)
        m_pLeftPane->setGeometry(m_rcLeft.left, m_rcLeft.top, m_rcLeft.Width(), m_rcLeft.Height());
    m_rcRight = CRect(m_rcLeft.right + w, client.top, client.right, client.bottom);
    if (m_pRightPane)
        m_pRightPane->setGeometry(m_rcRight.left, m_rcRight.top, m_rcRight.Width(), m_rcRight.Height());
}

void CSplitter::LayoutStacked(int y)
{
    const int w = m_nBarWidth;
    const CRect client(0, 0, width(), height());
    m_rcBar = CRect(0, y - w, client.right, y + w);
    m_rcBottom = CRect(client.left, y + w / 2, client.right, client.bottom);
    // Measured back from the bottom pane, so m_rcBottom must be set first: for y = 200 the bottom
    // starts at 201 and the top ends at 199.
    m_rcTop = CRect(client.left, client.top, client.right, m_rcBottom.top - w);
    if (m_pBottomPane)
        m_pBottomPane->setGeometry(m_rcBottom.left, m_rcBottom.top, m_rcBottom.Width(), m_rcBottom.Height());
    if (m_pTopPane)
        m_pTopPane->setGeometry(m_rcTop.left, m_rcTop.top, m_rcTop.Width(), m_rcTop.Height());
}

// The one-pixel shifts cancel the half bar width applied by the layouts, so GetSplitterPos returns
// the same pos: for 150, LayoutSideBySide(151) ends the left pane at 150 and LayoutStacked(149)
// starts the bottom pane there.
void CSplitter::SetSplitterPos(int pos)
{
    if (m_bSideBySide) {
        m_nLeftWidth = pos;
        LayoutSideBySide(pos + 1);
    } else if (m_bStacked) {
        m_nBottomHeight = height() - pos;
        LayoutStacked(pos - 1);
    }
}

int CSplitter::GetSplitterPos() const
{
    return m_bSideBySide ? m_rcLeft.right : m_bStacked ? m_rcBottom.top : 0;
}

int CSplitter::Clamp(int coordinate) const
{
    if (m_bSideBySide)
        return ClampSplitterBar(coordinate, 0, width(), m_nMinLeft, m_nMinRight);
    return ClampSplitterBar(coordinate, 0, height(), m_nMinTop, m_nMinBottom);
}

// Turns the remembered size back into a bar coordinate: a left width of 199 gives 200. The clamped
// result is not stored, so a pane squeezed by a small window regains its size when the window
// grows.
void CSplitter::OnSize(int cx, int cy)
{
    const int w = m_nBarWidth;
    if (m_bSideBySide)
        LayoutSideBySide(ClampSplitterBar(m_nLeftWidth + w / 2, 0, cx, m_nMinLeft, m_nMinRight));
    else if (m_bStacked)
        LayoutStacked(ClampSplitterBar(cy - w / 2 - m_nBottomHeight, 0, cy, m_nMinTop, m_nMinBottom));
}

void CSplitter::OnLButtonDown(CPoint point)
{
    if (!m_bStacked && !m_bSideBySide)
        return;
    if (!m_rcBar.PtInRect(point))
        return;
    m_rcDrag = CRect(x(), y(), x() + width(), y() + height());
    m_nLast = m_bSideBySide ? point.x : point.y;
    m_bTracking = m_bDragging = TRUE;
    DrawDragLine();
    // Must be read before setFocus, which moves the focus to the splitter.
    m_pFocusBefore = QApplication::focusWidget();
    setFocus(Qt::MouseFocusReason);
    setCursor(m_bSideBySide ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void CSplitter::OnMouseMove(CPoint point)
{
    if (m_rcBar.PtInRect(point))
        setCursor(m_bSideBySide ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    else if (!m_bTracking)
        unsetCursor();
    if (!m_bTracking)
        return;
    // This call hides the line and the one below shows it again, so m_rcDrag has to move between
    // the two.
    DrawDragLine();
    const int c = Clamp(m_bSideBySide ? point.x : point.y);
    if (m_bSideBySide)
        m_rcDrag.OffsetRect(c - m_nLast, 0);
    else
        m_rcDrag.OffsetRect(0, c - m_nLast);
    DrawDragLine();
    m_nLast = c;
}

void CSplitter::OnLButtonUp(CPoint point)
{
    if (!m_bTracking)
        return;
    const int c = Clamp(m_bSideBySide ? point.x : point.y);
    EndTracking();
    if (m_bSideBySide) {
        LayoutSideBySide(c);
        // Taken from the finished layout, one less than c, which is the half bar width OnSize adds
        // back.
        m_nLeftWidth = m_rcLeft.Width();
    } else {
        LayoutStacked(c);
        m_nBottomHeight = m_rcBottom.Height();
    }
    m_bDragging = FALSE;
}

// The panes need no restoring, because a drag changes only m_rcDrag and the line until the
// release.
void CSplitter::CancelDrag()
{
    if (!m_bTracking)
        return;
    EndTracking();
    m_bDragging = FALSE;
    if (m_pFocusBefore)
        m_pFocusBefore->setFocus(Qt::OtherFocusReason);
}

void CSplitter::EndTracking()
{
    // DrawDragLine toggles, so calling it with no line shown would leave one on the screen.
    if (m_bLineShown)
        DrawDragLine();
    m_bTracking = FALSE;
    unsetCursor();
}

BOOL CSplitter::PreTranslateMessage(MSG* pMsg)
{
    // The message still goes on to the base class. If keyPressEvent sees the same key later,
    // m_bTracking is already clear and the drag is not cancelled twice.
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE && m_bTracking)
        CancelDrag();
    return CWnd::PreTranslateMessage(pMsg);
}

void CSplitter::DrawDragLine()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    if (!m_pDragLine) {
        m_pDragLine = new QWidget(parent);
        m_pDragLine->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_pDragLine->setAutoFillBackground(true);
        QPalette palette = m_pDragLine->palette();
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Dark));
        m_pDragLine->setPalette(palette);
    }
    if (m_bLineShown) {
        m_pDragLine->hide();
        m_bLineShown = false;
        return;
    }
    const int w = m_nBarWidth;
    const CRect& r = m_rcDrag;
    // m_rcBar is in splitter coordinates and m_rcDrag in the parent's, so their sum places the
    // line in the parent.
    if (m_bSideBySide)
        m_pDragLine->setGeometry(r.left + m_rcBar.left + w, r.top, w, r.Height());
    else
        m_pDragLine->setGeometry(r.left, r.top + m_rcBar.top + w / 2, r.Width(), w);
    m_pDragLine->raise();
    m_pDragLine->show();
    m_bLineShown = true;
}

CRect CSplitter::GetDragLineRect() const
{
    if (!m_pDragLine || !m_bLineShown)
        return CRect();
    const QRect g = m_pDragLine->geometry();
    // QRect::right() is left + width - 1, so the exclusive right and bottom edges are computed
    // from the size.
    return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

void CSplitter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(CPoint(e->position().toPoint().x(), e->position().toPoint().y()));
    CWnd::mousePressEvent(e);
}

void CSplitter::mouseMoveEvent(QMouseEvent* e)
{
    OnMouseMove(CPoint(e->position().toPoint().x(), e->position().toPoint().y()));
    CWnd::mouseMoveEvent(e);
}

void CSplitter::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(CPoint(e->position().toPoint().x(), e->position().toPoint().y()));
    CWnd::mouseReleaseEvent(e);
}

void CSplitter::resizeEvent(QResizeEvent* e)
{
    CWnd::resizeEvent(e);
    OnSize(e->size().width(), e->size().height());
}

void CSplitter::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && m_bTracking) {
        CancelDrag();
        return;
    }
    CWnd::keyPressEvent(e);
}
