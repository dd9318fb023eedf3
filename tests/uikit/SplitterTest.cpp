// The splitter: positions, minimum sizes while dragging and resizing, Esc.
#include "platform/ui/KeyFilter.h"
#include "platform/ui/UiConstants.h"
#include "uikit/Splitter.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A parent with two panes and a splitter between them. The splitter is a member, not a heap
// object, so it must stay declared after the parent: members are destroyed in reverse order, and
// it has to be gone before the parent destroys its children.
struct Panes {
    QWidget parent;
    QWidget* first = new QWidget;
    QWidget* second = new QWidget;
    CSplitter splitter;

    Panes(DWORD mode, int width, int height, int minFirst, int minSecond)
    {
        parent.resize(width + 20, height + 20);
        parent.show();
        splitter.Create(WS_CHILD | WS_VISIBLE | mode, &parent, first, second, CRect(0, 0, width, height), minFirst,
                        minSecond);
    }
};

TEST(Splitter, GetReturnsWhatSetPlacedInBothModes)
{
    Panes stacked(SPLITTER_STACKED, 200, 300, 45, 60);
    EXPECT_EQ(stacked.splitter.GetMode(), 2);
    // In stacked mode the position is the top of the second pane. The bar takes rows 178 and 179,
    // which leaves 300 - 180 = 120 rows below.
    stacked.splitter.SetSplitterPos(180);
    EXPECT_EQ(stacked.splitter.GetSplitterPos(), 180);
    EXPECT_EQ(stacked.second->geometry(), QRect(0, 180, 200, 120));
    EXPECT_EQ(stacked.first->geometry().bottom() + 1, 178);   // two pixels of bar between them

    Panes side(SPLITTER_SIDE_BY_SIDE, 300, 100, 40, 40);
    EXPECT_EQ(side.splitter.GetMode(), 1);
    // Side by side, the position is the right edge of the first pane instead, and the two-pixel
    // bar comes after it.
    side.splitter.SetSplitterPos(120);
    EXPECT_EQ(side.splitter.GetSplitterPos(), 120);
    EXPECT_EQ(side.first->geometry(), QRect(0, 0, 120, 100));
    EXPECT_EQ(side.second->geometry().left(), 122);
}

TEST(Splitter, DragNeverLeavesAPaneBelowItsMinimum)
{
    Panes p(SPLITTER_STACKED, 200, 300, 45, 60);
    p.splitter.SetSplitterPos(200);
    for (int target : {-50, 0, 30, 46, 150, 260, 299, 400}) {
        // Each drag starts where the previous one left the bar, and one pixel before the position
        // lies on it. Some targets fall outside the splitter.
        p.splitter.OnLButtonDown(CPoint(10, p.splitter.GetSplitterPos() - 1));
        ASSERT_TRUE(p.splitter.IsTracking());
        p.splitter.OnMouseMove(CPoint(10, target));
        p.splitter.OnLButtonUp(CPoint(10, target));
        EXPECT_GE(p.first->height(), 45) << target;
        EXPECT_GE(p.second->height(), 60) << target;
    }
    // A splitter lower than the two minimums together: the top pane wins.
    p.splitter.resize(200, 90);
    // The minimums add up to 105, but only 90 rows are left.
    p.splitter.OnLButtonDown(CPoint(10, p.splitter.GetSplitterPos() - 1));
    p.splitter.OnLButtonUp(CPoint(10, 80));
    EXPECT_GE(p.first->height(), 45);
}

TEST(Splitter, EscCancelsAndALaterButtonUpDoesNothing)
{
    Panes p(SPLITTER_STACKED, 200, 300, 45, 60);
    p.splitter.SetSplitterPos(200);
    const QRect before = p.second->geometry();
    // Row 199 is on the bar, which covers 198 and 199.
    p.splitter.OnLButtonDown(CPoint(10, 199));
    p.splitter.OnMouseMove(CPoint(10, 120));
    EXPECT_FALSE(p.splitter.GetDragLineRect().IsRectEmpty());
    MSG esc;
    esc.message = WM_KEYDOWN;
    esc.wParam = VK_ESCAPE;
    // The key is passed in directly, without an event loop.
    p.splitter.PreTranslateMessage(&esc);
    EXPECT_FALSE(p.splitter.IsTracking());
    EXPECT_TRUE(p.splitter.GetDragLineRect().IsRectEmpty());
    p.splitter.OnLButtonUp(CPoint(10, 120));
    EXPECT_EQ(p.second->geometry(), before);
    EXPECT_EQ(p.splitter.GetSplitterPos(), 200);
}

TEST(Splitter, ResizeKeepsTheBottomOrLeftPanesSize)
{
    Panes stacked(SPLITTER_STACKED, 200, 300, 45, 60);
    // The lower pane has 300 - 220 = 80 rows and keeps them, so the position moves to 400 - 80 =
    // 320.
    stacked.splitter.SetSplitterPos(220);
    stacked.splitter.resize(200, 400);
    EXPECT_EQ(stacked.second->height(), 80);
    EXPECT_EQ(stacked.splitter.GetSplitterPos(), 320);

    Panes side(SPLITTER_SIDE_BY_SIDE, 300, 100, 40, 40);
    side.splitter.SetSplitterPos(120);
    side.splitter.resize(500, 100);
    EXPECT_EQ(side.first->width(), 120);
}

TEST(Splitter, ClampKeepsBothMinimumsOrTheFirst)
{
    // The limits are 0 + 45 + 1 = 46 and 300 - 60 - 1 = 239. With a length of 90 the upper limit
    // would be 29, below the lower one, and 46 wins.
    EXPECT_EQ(ClampSplitterBar(10, 0, 300, 45, 60), 46);
    EXPECT_EQ(ClampSplitterBar(290, 0, 300, 45, 60), 239);
    EXPECT_EQ(ClampSplitterBar(50, 0, 90, 45, 60), 46);
}

} // namespace
