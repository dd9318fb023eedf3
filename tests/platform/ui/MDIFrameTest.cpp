// The multiple-document frame: children in the scrolling client, line scrolling asked by a child, keys reaching a
// child, toolbar buttons and combos reaching the frame as commands, tooltips asked of a source.
#include "platform/ui/MDIFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTest>

#include <vector>

namespace {

// Exercises a multiple-document frame by acting on it and reading back what arrived: one test
// scrolls the client over a tall child and sends the child a key, the other fires a toolbar button
// and a combo choice. Frame and Child override the virtual handlers with recorders, so each check
// reads a vector after the action. LoadFrame comes first in both tests, since the child and the
// toolbar are then created on that frame.
struct Frame : CMDIFrameWnd {
    std::vector<std::pair<UINT, UINT>> commands;
    BOOL OnCommand(UINT id, UINT code) override
    {
        commands.emplace_back(id, code);
        return TRUE;
    }
};

struct Child : CMDIChildWnd {
    std::vector<UINT> keys;
    void OnKeyDown(UINT vk, UINT, UINT) override { keys.push_back(vk); }
};

TEST(MDIFrame, ChildrenScrollAndKeys)
{
    Frame frame;
    ASSERT_TRUE(frame.LoadFrame(1, WS_OVERLAPPEDWINDOW));
    frame.resize(400, 300);
    QApplication::processEvents();
    Child child;
    ASSERT_TRUE(child.Create("Page 1", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 1000), &frame));
    // The child is 1000 high in a frame of 300, so the recalculated layout must need a vertical
    // bar.
    frame.GetMDIClient()->RecalcLayout();
    QApplication::processEvents();
    EXPECT_TRUE(frame.GetMDIClient()->HasVerticalScrollBar());
    EXPECT_EQ(frame.GetMDIClient()->VerticalPosition(), 0);
    frame.GetMDIClient()->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    const int down = frame.GetMDIClient()->VerticalPosition();
    EXPECT_GT(down, 0);
    frame.GetMDIClient()->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(frame.GetMDIClient()->VerticalPosition(), 0);
    EXPECT_EQ(child.GetMDIFrame(), &frame);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // sendEvent delivers before it returns, so the key can be checked without running the event
    // loop.
    QApplication::sendEvent(&child, &key);
    EXPECT_EQ(child.keys, (std::vector<UINT>{VK_LEFT}));
}

TEST(MDIFrame, ToolbarCommandsCombosAndTooltips)
{
    Frame frame;
    ASSERT_TRUE(frame.LoadFrame(1, WS_OVERLAPPEDWINDOW));
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(&frame));
    ASSERT_TRUE(bar.LoadToolBar({101, 0, 102, 103}));
    bar.SetToolTipSource([](UINT id) { return id == 102 ? QString("Next") : QString(); });
    EXPECT_EQ(bar.ToolTipFor(102), "Next");
    EXPECT_TRUE(bar.ToolTipFor(103).isEmpty());

    bar.ActionFor(102)->trigger();
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_EQ(frame.commands[0].first, 102u);

    QComboBox* combo = bar.ReplaceWithCombo(101, 100);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(bar.GetCombo(101), combo);
    combo->addItem("a");
    combo->addItem("b");
    combo->activated(1);   // the user's choice
    bool selEndOk = false;
    // The whole list is searched because it already holds the button's command 102, and the combo
    // may report other codes besides CBN_SELENDOK.
    for (auto [id, code] : frame.commands)
        selEndOk |= id == 101 && code == CBN_SELENDOK;
    EXPECT_TRUE(selEndOk);
    bar.RemoveCombo(101);
    EXPECT_EQ(bar.GetCombo(101), nullptr);
    frame.DestroyWindow();
}

} // namespace
