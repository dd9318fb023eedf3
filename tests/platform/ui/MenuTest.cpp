// Menus from the resources: items by command and position, check/grey/rename/remove, and TrackPopupMenu answered
// by the scripted user, returning or posting the chosen command.
#include "platform/ui/DC.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Tests menus in two ways: by querying and changing their items directly, and by letting a user
// choose from them, either scripted or through real key presses and clicks. A command chosen from
// a tracked menu is returned to the caller or posted to the owner, where CommandWnd collects the
// ids for the test to read. Tests that need the real menu take the responder out, schedule their
// input with a timer because TrackPopupMenu blocks until the menu closes, and put the responder
// back afterwards. MenuBarWnd and PaintedWnd record the set-up, drawing and repainting that menus
// cause in a window.
class CommandWnd : public CWnd {
public:
    std::vector<UINT> commands;

protected:
    BOOL OnCommand(UINT id, UINT code) override
    {
        // A menu command carries code 0; another code would mean it had arrived as a control's
        // notification.
        EXPECT_EQ(code, 0u);
        commands.push_back(id);
        return TRUE;
    }
};

TEST(Menu, LoadsThePreviewImageMenuAndChangesItsItems)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(5594));
    EXPECT_FALSE(CMenu().LoadMenu(1));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(menu.GetSubMenu(0), popup) << "the same sub-menu object each time";
    EXPECT_EQ(popup->GetMenuItemCount(), 18);
    EXPECT_EQ(popup->GetMenuItemID(0), 35213u);
    EXPECT_EQ(popup->GetMenuItemID(2), 0u) << "separator";
    EXPECT_EQ(popup->GetMenuItemID(3), 0xFFFFFFFFu) << "the Set Filter sub-menu";
    ASSERT_NE(popup->GetSubMenu(3), nullptr);
    EXPECT_EQ(popup->GetSubMenu(3)->GetMenuItemID(4), 35089u);

    // By command, also inside the sub-menu.
    EXPECT_EQ(popup->CheckMenuItem(35088, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(popup->GetMenuState(35088, MF_BYCOMMAND), MF_CHECKED);
    // EnableMenuItem answers with the state before the change: greying reports MF_ENABLED, and
    // enabling again reports the MF_GRAYED just set.
    EXPECT_EQ(popup->EnableMenuItem(35212, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(popup->EnableMenuItem(35212, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    // A command that is nowhere in the menu gives 0xFFFFFFFF instead of a previous state.
    EXPECT_EQ(popup->CheckMenuItem(99999, MF_CHECKED), 0xFFFFFFFFu);
    // The new flags replace the item's state together with its text, so it is grey from here on,
    // as the description at the end of the test confirms.
    EXPECT_TRUE(popup->ModifyMenu(35213, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 35213,
                                  QStringLiteral("Activate &All Measurements")));
    QString text;
    popup->GetMenuString(35213, text, MF_BYCOMMAND);
    EXPECT_EQ(text, QStringLiteral("Activate &All Measurements"));
    EXPECT_TRUE(popup->RemoveMenu(35233, MF_BYCOMMAND));
    // The first call took the item out, so the same id is no longer found and the count drops only
    // once, from 18 to 17.
    EXPECT_FALSE(popup->RemoveMenu(35233, MF_BYCOMMAND));
    EXPECT_EQ(popup->GetMenuItemCount(), 17);
    // Position 3 is still the Set Filter sub-menu here, which is why command 35086 inside it can
    // no longer be found afterwards.
    EXPECT_TRUE(popup->DeleteMenu(3, MF_BYPOSITION));
    EXPECT_EQ(popup->GetMenuState(35086, MF_BYCOMMAND), 0xFFFFFFFFu) << "the sub-menu went with its item";

    const QStringList items = popup->DescribeItems();
    EXPECT_EQ(items.value(0), QStringLiteral("35213 Activate &All Measurements [grayed]"));
    EXPECT_EQ(items.value(2), QStringLiteral("-"));
}

TEST(Menu, TrackPopupMenuReturnsOrPostsTheChosenCommand)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(5594));
    CMenu* popup = menu.GetSubMenu(0);
    // Both states are set before the menu is shown, because the recorded item list describes the
    // menu as it was at that moment.
    popup->CheckMenuItem(35086, MF_CHECKED);
    popup->EnableMenuItem(35212, MF_GRAYED);
    CommandWnd owner;
    vx::test::ScriptedUi ui;

    // The answer has to be queued before TrackPopupMenu, which does not return until the menu has
    // been answered.
    ui.Answer(35238);
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 100, 120, &owner), 35238);
    const vx::ui::Interaction shown = ui.Last();
    EXPECT_EQ(shown.kind, vx::ui::Interaction::Kind::PopupMenu);
    EXPECT_EQ(shown.text, QStringLiteral("100,120"));
    EXPECT_TRUE(shown.items.contains(QStringLiteral("35212 Distance [grayed]")));
    EXPECT_TRUE(shown.items.contains(QStringLiteral("Set Filter >")));
    // Items of a sub-menu follow their parent's line, indented by two spaces.
    EXPECT_TRUE(shown.items.contains(QStringLiteral("  35086 Normal [checked]")));
    // A posted command would only arrive while events run, so without this pause the empty list
    // would prove nothing.
    vx::test::PumpFor(20);
    EXPECT_TRUE(owner.commands.empty()) << "TPM_RETURNCMD posts nothing";

    ui.Answer(35087);   // from the sub-menu, posted to the owner
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 0, 0, &owner));
    // Without TPM_RETURNCMD the call only tells that something was chosen; the id itself reaches
    // the owner later, through the event loop.
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !owner.commands.empty(); }));
    EXPECT_EQ(owner.commands, std::vector<UINT>{35087});

    ui.Answer(35212);   // greyed: cannot be chosen
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 0);
    ui.Answer(0);       // dismissed
    EXPECT_FALSE(popup->TrackPopupMenu(0, 0, 0, &owner));
    ui.Answer(4711);    // not in the menu
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 0);
}

TEST(Menu, BuiltByCode)
{
    CMenu menu, tools;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(tools.CreatePopupMenu());
    tools.AppendMenu(MF_STRING, 35173, QStringLiteral("Setup"));
    menu.AppendMenu(MF_STRING | MF_CHECKED, 35240, QStringLiteral("Show as MIP"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_POPUP, &tools, QStringLiteral("&Tools"));
    // Inserting at position 0 pushes the three items already there down by one, so the radiograph
    // line comes first in the description.
    menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, 35241, QStringLiteral("Show as Radiograph"));
    EXPECT_EQ(menu.DescribeItems(), (QStringList{QStringLiteral("35241 Show as Radiograph"),
                                                 QStringLiteral("35240 Show as MIP [checked]"), QStringLiteral("-"),
                                                 QStringLiteral("&Tools >"), QStringLiteral("  35173 Setup")}));
    // A lookup by command also searches the attached pop-up; 0 means the item was found and is
    // neither checked nor greyed, unlike the 0xFFFFFFFF of an unknown id.
    EXPECT_EQ(menu.GetMenuState(35173, MF_BYCOMMAND), 0u);
}

TEST(Menu, ChoosingAnItemThroughTheRealMenuLeavesItsCheckMarkToTheProgram)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 35240, QStringLiteral("Show as MIP"));
    menu.AppendMenu(MF_STRING | MF_CHECKED, 35241, QStringLiteral("Show as Radiograph"));
    CommandWnd owner;
    // Kept so that the scripted user can be put back after the real menu has been used; otherwise
    // later tests would open real menus and wait for input.
    vx::ui::Responder* scripted = vx::ui::GetResponder();
    vx::ui::SetResponder(nullptr);   // the real menu
    for (UINT id : {35240u, 35241u}) {
        SCOPED_TRACE(id);
        // The first Down key selects the first item, so 35240 needs one step and 35241 needs two.
        const int steps = id == 35240 ? 1 : 2;
        // The real menu (no scripted user): the keyboard walks to the item and chooses it.
        QTimer::singleShot(50, [steps] {
            // This runs inside the menu's own event loop, 50 ms after TrackPopupMenu was entered,
            // when the open menu is the active pop-up.
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), static_cast<BOOL>(id));
    }
    vx::ui::SetResponder(scripted);
    EXPECT_EQ(menu.GetMenuState(35240, MF_BYCOMMAND), MF_UNCHECKED) << "choosing an unchecked item does not check it";
    EXPECT_EQ(menu.GetMenuState(35241, MF_BYCOMMAND), MF_CHECKED) << "choosing a checked item does not clear it";
    // Clearing the mark must also make the action uncheckable, or the toolkit could toggle it by
    // itself when it is chosen.
    menu.CheckMenuItem(35241, MF_UNCHECKED);
    EXPECT_FALSE(menu.GetQMenu()->actions()[1]->isCheckable()) << "only a checked item shows a check";
}

// A window with the Preview image menu as its menu bar: Distance is greyed each time its pop-up opens, an
// owner-drawn item is measured and drawn by the window.
class MenuBarWnd : public CWnd {
public:
    // The index given with each opening, in order; a test waits for the first entry to know that
    // the menu has opened.
    std::vector<UINT> opened;
    int measured = 0, drawn = 0;
    UINT drawnState = 0;
    DWORD_PTR drawnData = 0;

protected:
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL) override
    {
        opened.push_back(index);
        // Done before the pop-up is used, so the user already finds the item grey in the menu that
        // is opening.
        popup->EnableMenuItem(35212, MF_BYCOMMAND | MF_GRAYED);
    }
    void OnMeasureItem(int, MEASUREITEMSTRUCT* m) override
    {
        ++measured;
        // The menu lays the item out with this size; the height of 30 is compared later with the
        // real item's geometry.
        m->itemWidth = 120;
        m->itemHeight = 30;
    }
    void OnDrawItem(int, DRAWITEMSTRUCT* d) override
    {
        ++drawn;
        drawnState = d->itemState;
        drawnData = d->itemData;
        // A plain colour over the whole item lets a test recognise this drawing from a single
        // pixel.
        d->pDC->FillSolidRect(&d->rcItem, RGB(0, 128, 0));
    }
    BOOL OnCommand(UINT, UINT) override { return TRUE; }
};

TEST(Menu, MenuBarPopupIsSetUpInWmInitMenuPopup)
{
    MenuBarWnd wnd;
    wnd.resize(400, 300);
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(5594));
    ASSERT_TRUE(wnd.SetMenu(&menu));
    EXPECT_EQ(wnd.GetMenu(), &menu);
    wnd.show();
    auto* bar = wnd.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // Not grey yet, so the grey state found after the click can only come from OnInitMenuPopup.
    EXPECT_EQ(menu.GetSubMenu(0)->GetMenuState(35212, MF_BYCOMMAND), 0u);
    CRect item;
    // The rectangle is in screen coordinates: its centre goes straight to MenuItemFromPoint, but
    // must be mapped to the bar before it can be clicked.
    ASSERT_TRUE(menu.GetMenuItemRect(&wnd, 0, &item));
    EXPECT_EQ(menu.MenuItemFromPoint(&wnd, item.CenterPoint()), 0);
    EXPECT_EQ(menu.MenuItemFromPoint(&wnd, POINT{item.right + 500, item.bottom + 500}), -1);
    // The user opens the pop-up from the bar.
    const QPoint onBar = bar->mapFromGlobal(QPoint(item.CenterPoint().x, item.CenterPoint().y));
    QTest::mouseClick(bar, Qt::LeftButton, {}, onBar);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !wnd.opened.empty(); }, 2000));
    EXPECT_EQ(wnd.opened[0], 0u);
    EXPECT_EQ(menu.GetSubMenu(0)->GetMenuState(35212, MF_BYCOMMAND), MF_GRAYED) << "greyed as it opened";
    // A pop-up left open would still be the active one when the next test looks for its own.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

TEST(Menu, CommandChosenFromTheMenuBarReachesTheWindow)
{
    CommandWnd wnd;
    wnd.resize(400, 300);
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(5594));
    ASSERT_TRUE(wnd.SetMenu(&menu));
    // An item added by code after the bar was set up is routed as well.
    ASSERT_TRUE(menu.GetSubMenu(0)->AppendMenu(MF_STRING, 40001, QStringLiteral("Added")));
    wnd.DrawMenuBar();
    wnd.show();
    auto* bar = wnd.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    CRect item;
    ASSERT_TRUE(menu.GetMenuItemRect(&wnd, 0, &item));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->mapFromGlobal(QPoint(item.CenterPoint().x, item.CenterPoint().y)));
    QMenu* popup = nullptr;
    // The condition also stores the pop-up it finds, so the pointer is set as soon as the wait
    // succeeds; it stays null while no QMenu is active.
    ASSERT_TRUE(vx::test::PumpUntil([&] { return (popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 2000));
    QAction* added = nullptr;
    // The action is found by the command id stored in its data, which does not depend on its text
    // or position.
    for (QAction* a : popup->actions())
        if (a->data().toUInt() == 40001)
            added = a;
    ASSERT_NE(added, nullptr);
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(added).center());
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !wnd.commands.empty(); }, 2000));
    EXPECT_EQ(wnd.commands, std::vector<UINT>{40001});
}

TEST(Menu, OwnerDrawnItemsAndAlignedPopups)
{
    MenuBarWnd owner;
    owner.resize(200, 100);
    owner.show();
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // Static so that the address stays good for as long as the menu holds it; the test compares
    // the address, not the number 7.
    static const int kData = 7;
    ASSERT_TRUE(menu.AppendMenu(MF_OWNERDRAW | MF_CHECKED, 35290, &kData));
    menu.AppendMenu(MF_STRING, 35291, QStringLiteral("Plain"));
    EXPECT_EQ(menu.GetMenuState(35290, MF_BYCOMMAND), MF_CHECKED);
    vx::ui::Responder* scripted = vx::ui::GetResponder();
    vx::ui::SetResponder(nullptr);   // the real menu
    QRect shown;
    QTimer::singleShot(50, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        // The geometry has to be read while the menu is open, since the alignment is checked only
        // after it has closed.
        shown = popup->geometry();
        const QImage look = popup->grab().toImage();
        auto* qmenu = qobject_cast<QMenu*>(popup);
        const QRect item = qmenu->actionGeometry(qmenu->actions()[0]);
        EXPECT_EQ(item.height(), 30) << "the owner's measure";
        EXPECT_EQ(QColor(look.pixel(item.center())), QColor(0, 128, 0)) << "the owner's drawing";
        // Escape dismisses the menu, so TrackPopupMenu returns 0 and no command is chosen.
        QTest::keyClick(popup, Qt::Key_Escape);
    });
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 300, 250, &owner), 0);
    vx::ui::SetResponder(scripted);
    EXPECT_EQ(owner.opened, std::vector<UINT>{0}) << "the tracked menu itself is announced";
    EXPECT_GE(owner.measured, 1);
    EXPECT_GE(owner.drawn, 1);
    EXPECT_TRUE(owner.drawnState & ODS_CHECKED);
    EXPECT_EQ(owner.drawnData, reinterpret_cast<DWORD_PTR>(&kData));
    // QRect::right() is the last column inside the rectangle, so a menu ending at 300 reports 299
    // and one is added; the bottom edge works the same way.
    EXPECT_EQ(shown.right() + 1, 300) << "right-aligned on the point";
    EXPECT_EQ(shown.bottom() + 1, 250) << "bottom-aligned on the point";
}

// A view under a tracked menu draws what the menu covered as soon as the menu goes, before the chosen command runs.
class PaintedWnd : public CWnd {
public:
    using CWnd::CWnd;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Regions are added up, because the repaint may come in several paint events.
        painted += e->region();
        QPainter(this).fillRect(e->rect(), Qt::darkGray);
    }
};

TEST(Menu, TheWindowUnderAChosenMenuIsDrawnAgainAtOnce)
{
    CommandWnd owner;
    owner.resize(300, 200);
    auto* view = new PaintedWnd(&owner);
    view->setGeometry(0, 0, 300, 200);
    owner.show();
    // The first drawing of the window should be over before the menu opens, so that it is not
    // mistaken for the repaint under test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 35184, QStringLiteral("Tag Airways"));
    vx::ui::Responder* scripted = vx::ui::GetResponder();
    vx::ui::SetResponder(nullptr);   // the real menu
    QRect covered;
    QTimer::singleShot(50, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        // Turned into the view's coordinates, the ones in which its paint regions are recorded.
        covered = QRect(view->mapFromGlobal(popup->geometry().topLeft()), popup->geometry().size());
        // Emptied while the menu is still open, so that only drawing from now on counts.
        view->painted = QRegion();
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    const QPoint at = view->mapToGlobal(QPoint(20, 20));
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_RIGHTBUTTON, at.x(), at.y(), &owner));
    vx::ui::SetResponder(scripted);
    ASSERT_FALSE(covered.isEmpty());
    // The menu may reach beyond the view, so only the part inside it must have been painted;
    // nothing may remain after the painted region is subtracted.
    EXPECT_TRUE((QRegion(covered.intersected(view->rect())) - view->painted).isEmpty())
        << "drawn before the command is handled";
    // No events have run since TrackPopupMenu returned, so the posted command is still waiting
    // while the view is already drawn.
    EXPECT_TRUE(owner.commands.empty());
}

} // namespace

