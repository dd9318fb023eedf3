// A splitter (CSplitter): a child window that hosts two panes, side by side or one above the other, with a 2-pixel
// bar between them that the user drags. The panes become the splitter's children; the splitter lays them out on
// every resize and keeps each at its minimum size. During a drag a line follows the mouse over the parent window (an
// overlay, there being no inverting drawing); the panes move when the button is released, and Esc cancels.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Wnd.h"

#include <QPointer>

constexpr DWORD SPLITTER_SIDE_BY_SIDE = 1;
constexpr DWORD SPLITTER_STACKED = 2;

// The bar coordinate kept within [low + minFirst + 1, high - minSecond - 1] so that both panes (which lie one pixel
// either side of the bar) keep their minimum sizes; when the range is empty the first pane wins.
int ClampSplitterBar(int coordinate, int low, int high, int minFirst, int minSecond);

class CSplitter : public CWnd {
public:
    explicit CSplitter(QWidget* parent = nullptr);
    ~CSplitter() override;

    // Creates the splitter as child 1 of `parent` at `rect`; the panes become its children. Style bit 1: side by
    // side (first pane left); else bit 2: stacked (first pane on top). The first layout gives the first pane
    // everything; the owner then places the bar with SetSplitterPos.
    BOOL Create(DWORD style, QWidget* parent, QWidget* firstPane, QWidget* secondPane, const RECT& rect,
                int minFirst, int minSecond);
    // Side by side: the left pane spans up to `pos`; stacked: the bottom pane starts at `pos`. No minimums here.
    void SetSplitterPos(int pos);
    // The right edge of the left pane, or the top edge of the bottom pane.
    int GetSplitterPos() const;
    // 1 side by side, 2 stacked.
    int GetMode() const { return m_bSideBySide ? 1 : m_bStacked ? 2 : 0; }
    // Ends a drag without applying it: the line goes, the focus returns to where it was.
    void CancelDrag();
    BOOL IsTracking() const { return m_bTracking; }

    // Esc while tracking cancels the drag.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The mouse and size handlers (client coordinates), called by the widget's events.
    void OnLButtonDown(CPoint point);
    void OnMouseMove(CPoint point);
    void OnLButtonUp(CPoint point);
    void OnSize(int cx, int cy);

    // The drag line as shown now (parent's client coordinates), empty when none is shown.
    CRect GetDragLineRect() const;

    CRect m_rcLeft, m_rcRight, m_rcTop, m_rcBottom;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void LayoutSideBySide(int x);
    void LayoutStacked(int y);
    int Clamp(int coordinate) const;
    // Shows the line at the drag rectangle's place, or takes it away when it is shown (as drawing it twice would).
    void DrawDragLine();
    void EndTracking();

    QPointer<QWidget> m_pLeftPane, m_pRightPane, m_pTopPane, m_pBottomPane;
    int m_nMinLeft = 0, m_nMinRight = 0, m_nMinTop = 0, m_nMinBottom = 0;
    int m_nBarWidth = 2;
    int m_nLeftWidth = 0;
    int m_nBottomHeight = 0;
    CRect m_rcBar;    // the bar's hit rectangle
    CRect m_rcDrag;   // the splitter's rectangle in the parent, moved with the mouse during a drag
    BOOL m_bStacked = FALSE, m_bSideBySide = FALSE;
    BOOL m_bDragging = FALSE, m_bTracking = FALSE;
    int m_nLast = 0;
    QPointer<QWidget> m_pFocusBefore;
    QPointer<QWidget> m_pDragLine;
    bool m_bLineShown = false;
};
