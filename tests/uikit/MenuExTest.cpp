// Owner-drawn menus: item data on every item, removal anywhere in the tree, items added between openings, typed
// mnemonics, system-command ids while open, accelerator texts, icon stores, and an opened popup as it is drawn, on a
// display with a compositing manager and on one without.
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "resources/Toolbars.h"
#include "uikit/MenuColours.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuExIcons.h"
#include "uikit/MenuExStyle.h"
#include "uikit/MenuTheme.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

CMenuExItemData* DataOf(QAction* a)
{
    return reinterpret_cast<CMenuExItemData*>(a->property("vxMenuExItemData").value<qulonglong>());
}

class MenuEx : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::ui::ResetSystemMetricsForTest();
        vx::ui::UseClassicSysColorsForTest();
        ResetMenuThemes();
        SetMenuTheme(8);
    }
    void TearDown() override
    {
        ResetMenuThemes();
        vx::ui::ResetSystemMetricsForTest();
    }
};

TEST_F(MenuEx, LoadedMenuIsOwnerDrawnThroughout)
{
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(5594));
    EXPECT_FALSE(menu.IsPopup());
    auto* popup = dynamic_cast<CMenuEx*>(menu.GetSubMenu(0));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, CMenuEx::FromMenu(popup->GetQMenu()));
    EXPECT_TRUE(popup->IsPopup());
    EXPECT_FALSE(popup->IsMenuBarItem(35213));
    EXPECT_EQ(popup->GetItemDataCount(), popup->GetMenuItemCount());
    for (QAction* a : popup->GetQMenu()->actions()) {
        CMenuExItemData* d = DataOf(a);
        ASSERT_NE(d, nullptr) << a->text().toStdString();
        EXPECT_TRUE(d->m_nFlags & MF_OWNERDRAW);
        if (a->isSeparator())
            EXPECT_EQ(d->m_nID, 0u);
        else if (a->menu())
            EXPECT_EQ(d->m_nID, reinterpret_cast<UINT_PTR>(a->menu()));
        else
            EXPECT_EQ(d->m_nID, a->data().toUInt());
    }
    // The texts stay what the menu shows.
    EXPECT_EQ(menu.DescribeItems().join(u'|').contains(QStringLiteral("HU Statistics")), true);
}

TEST_F(MenuEx, RemoveByCommandFindsTheItemInAnySubMenu)
{
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(5594));
    CMenu* popup = menu.GetSubMenu(0);
    const int before = popup->GetMenuItemCount();
    EXPECT_TRUE(menu.RemoveMenu(35233, MF_BYCOMMAND));
    EXPECT_EQ(popup->GetMenuItemCount(), before - 1);
    EXPECT_EQ(static_cast<CMenuEx*>(popup)->GetItemDataCount(), before - 1);
    // Two levels down.
    int pos = -1;
    CMenuEx* holder = menu.FindCommand(35086, &pos);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(pos, 0);
    EXPECT_TRUE(menu.DeleteMenu(35086, MF_BYCOMMAND));
    EXPECT_EQ(menu.FindCommand(35086, &pos), nullptr);
    EXPECT_EQ(pos, -1);
    EXPECT_FALSE(menu.RemoveMenu(99999, MF_BYCOMMAND));
    // Modified by command anywhere: the item data follows the new id and text.
    EXPECT_TRUE(menu.ModifyMenu(35238, MF_BYCOMMAND | MF_STRING, 35300, QStringLiteral("&Reset")));
    EXPECT_EQ(menu.FindCommand(35238, &pos), nullptr);
    ASSERT_NE(menu.FindItemData(35300), nullptr);
    EXPECT_EQ(menu.FindItemData(35300)->m_strText, QStringLiteral("&Reset"));
    EXPECT_TRUE(menu.FindItemData(35300)->m_nFlags & MF_OWNERDRAW);
    EXPECT_FALSE(menu.ModifyMenu(99999, MF_BYCOMMAND, 1, QString()));
    // A sub-menu taken out by position keeps its wrapper alive.
    const int filter = 3;   // "Set Filter"
    QMenu* sub = popup->GetQMenu()->actions()[filter]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(static_cast<CMenuEx*>(popup)->RemoveMenu(filter, MF_BYPOSITION));
    EXPECT_NE(CMenuEx::FromMenu(sub), nullptr);
}

TEST_F(MenuEx, ReopeningReusesItemDataAndConvertsNewItems)
{
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(5596));
    auto* popup = static_cast<CMenuEx*>(menu.GetSubMenu(0));
    CMenuExItemData* first = popup->ItemDataAt(0);
    popup->CMenu::AppendMenu(MF_STRING, 900, QStringLiteral("Added"));   // the platform's call: no item data yet
    EXPECT_EQ(popup->ItemDataAt(2), nullptr);
    popup->OnBeforePopup();
    EXPECT_EQ(popup->ItemDataAt(0), first);
    ASSERT_NE(popup->ItemDataAt(2), nullptr);
    EXPECT_EQ(popup->ItemDataAt(2)->m_nID, 900u);
    EXPECT_EQ(popup->ItemDataAt(2)->m_strText, QStringLiteral("Added"));

    // A separator appended with id -1 is an owner-drawn separator.
    CMenuEx built;
    ASSERT_TRUE(built.CreatePopupMenu());
    EXPECT_TRUE(built.AppendMenuItem(MF_SEPARATOR, static_cast<UINT_PTR>(-1), QString()));
    ASSERT_NE(built.ItemDataAt(0), nullptr);
    EXPECT_EQ(built.ItemDataAt(0)->m_nFlags, MF_SEPARATOR | MF_OWNERDRAW);
    EXPECT_EQ(built.ItemDataAt(0)->m_nID, 0u);
}

TEST_F(MenuEx, TypedCharacterFindsTheMnemonic)
{
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(5587));
    auto* file = static_cast<CMenuEx*>(menu.GetSubMenu(0));   // "&New Patient", separator, "E&xit"
    const std::pair<QChar, LRESULT> cases[] = {
        {u'x', 0x20002}, {u'X', 0x20002}, {u'n', 0x20000}, {u'q', 0}, {u'&', 0},
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(file->FindMnemonic(typed, 0, file->GetQMenu()), want) << QString(typed).toStdString();
    EXPECT_EQ(menu.FindMnemonic(u'f', 0, menu.GetQMenu()), 0x20000);   // "&File" on the bar
}

TEST_F(MenuEx, SystemCommandIdsWhileOpenAndAcceleratorTexts)
{
    CMenuEx sys;
    ASSERT_TRUE(sys.CreatePopupMenu());
    sys.AppendMenuItem(MF_STRING, SC_RESTORE, QStringLiteral("&Restore"));
    sys.AppendMenuItem(MF_STRING, SC_MINIMIZE, QStringLiteral("Mi&nimize"));
    sys.AppendMenuItem(MF_SEPARATOR, 0, QString());
    sys.AppendMenuItem(MF_STRING, SC_CLOSE, QStringLiteral("&Close\tAlt+F4"));
    sys.OnBeforePopup();
    EXPECT_EQ(sys.GetMenuItemID(0), SC_RESTORE + 1);
    EXPECT_EQ(sys.GetMenuItemID(1), SC_MINIMIZE + 1);
    EXPECT_EQ(sys.GetMenuItemID(3), SC_CLOSE + 1);
    EXPECT_EQ(sys.ItemDataAt(3)->m_nID, SC_CLOSE + 1);
    sys.OnAfterPopup();
    EXPECT_EQ(sys.GetMenuItemID(0), SC_RESTORE);
    EXPECT_EQ(sys.GetMenuItemID(3), SC_CLOSE);

    CMenuExItemData* close = sys.ItemDataAt(3);
    EXPECT_EQ(close->GetString(nullptr), QStringLiteral("&Close"));
    EXPECT_EQ(close->GetString(kDefaultAccelerators), QStringLiteral("&Close\tAlt+F4"));
    CMenuExItemData* restore = sys.ItemDataAt(0);
    EXPECT_EQ(restore->GetString(kDefaultAccelerators), QStringLiteral("&Restore"));   // a dialog has no table
    const CAcceleratorTable table = {{FVIRTKEY | FCONTROL, Qt::Key_R, SC_RESTORE}, {FALT | FSHIFT, 'r', SC_RESTORE}};
    EXPECT_EQ(restore->GetString(&table), QStringLiteral("&Restore\tCtrl+R, Alt+Shift+r"));
}

TEST_F(MenuEx, ToolbarIconStoreIsSharedAndCounted)
{
    auto stores = [] { return GetMenuExHook().IconStores().size(); };
    const size_t before = stores();
    auto a = std::make_unique<CMenuEx>();
    ASSERT_TRUE(a->CreatePopupMenu());
    a->AppendMenuItem(MF_STRING, 35025, QStringLiteral("&Bold"));
    a->AppendMenuItem(MF_STRING, 35135, QStringLiteral("Sketch"));
    a->AppendMenuItem(MF_STRING, 35001, QStringLiteral("No icon"));
    ASSERT_TRUE(a->LoadToolBar(5606));
    EXPECT_FALSE(a->LoadToolBar(4242));
    CMenuExIcons* store = a->ItemDataAt(0)->m_pIcons;
    ASSERT_NE(store, nullptr);
    // Separators left out: the 6th button is the 6th command; three images each.
    EXPECT_EQ(store->GetIds().size(), 18u);
    EXPECT_EQ(a->ItemDataAt(0)->m_nIconIndex, 15);
    EXPECT_EQ(a->ItemDataAt(1)->m_nIconIndex, 51);
    EXPECT_EQ(a->ItemDataAt(2)->m_pIcons, nullptr);
    EXPECT_EQ(store->ImageList().GetImageCount(), 54);
    EXPECT_EQ(store->GetIconSize(), CSize(17, 15));
    EXPECT_EQ(a->GetIconSize(), CSize(17, 15));
    EXPECT_EQ(store->FindIndex(35111), 0);
    EXPECT_EQ(store->FindIndex(1), -1);

    auto b = std::make_unique<CMenuEx>();
    ASSERT_TRUE(b->CreatePopupMenu());
    b->AppendMenuItem(MF_STRING, 35025, QStringLiteral("&Bold"));
    ASSERT_TRUE(b->LoadToolBar(5606));
    EXPECT_EQ(b->ItemDataAt(0)->m_pIcons, store);
    EXPECT_EQ(store->m_nRefCount, 3);
    a.reset();
    EXPECT_EQ(stores(), before + 1);
    EXPECT_EQ(store->m_nRefCount, 1);
    EXPECT_FALSE(store->ImageList().GetImage(15).isNull());
    b.reset();
    EXPECT_EQ(stores(), before);

    // A command listed twice resolves to its last occurrence.
    static constexpr WORD kTwice[] = {35111, 0, 35112, 35111};
    static const vx::res::ToolbarResource kToolbar{5606, 17, 15, kTwice};
    vx::res::RegisterToolbar(&kToolbar);
    CMenuExIcons twice;
    EXPECT_TRUE(twice.LoadToolBar(5606));
    vx::res::UnregisterToolbar(5606);
    EXPECT_EQ(twice.FindIndex(35111), 6);
    EXPECT_EQ(twice.FindIndex(35112), 3);
}

TEST_F(MenuEx, DarkenedAndDisabledImagesFollowTheColoursAtMostEvery2s)
{
    CMenuEx menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenuItem(MF_STRING, 35140, QStringLiteral("Font Color"));
    ASSERT_TRUE(menu.LoadToolBar(5606));
    CMenuExIcons* store = menu.ItemDataAt(0)->m_pIcons;
    const int index = menu.ItemDataAt(0)->m_nIconIndex;   // the A over a red bar
    const QImage normal = store->ImageList().GetImage(index);
    const QImage darkened = store->ImageList().GetImage(index + 1);
    const QPoint red(8, 13);
    ASSERT_EQ(qAlpha(normal.pixel(red)), 255);
    EXPECT_EQ(qRed(darkened.pixel(red)), vx::ui::MulDiv(qRed(normal.pixel(red)), 205, 255));
    const QRgb disabled = store->ImageList().GetImage(index + 2).pixel(red);
    const COLORREF tint = LightenColor(115, GetThemeBarColor());
    const int grey = (qRed(normal.pixel(red)) + qGreen(normal.pixel(red)) + qBlue(normal.pixel(red))) / 3;
    EXPECT_EQ(qGreen(disabled), (110 * grey + 145 * GetGValue(tint)) / 256);
    EXPECT_EQ(qAlpha(store->ImageList().GetImage(index).pixel(0, 0)), 0);   // the toolbar grey is transparent

    const DWORD t0 = 4000000;
    OnMenuExSysColorChange(t0);
    vx::ui::SetSysColorForTest(COLOR_BTNFACE, RGB(0, 0, 160));   // the bar colour, so the tint, changes
    OnMenuExSysColorChange(t0 + 1000);
    EXPECT_EQ(store->ImageList().GetImage(index + 2).pixel(red), disabled);
    OnMenuExSysColorChange(t0 + 2500);
    EXPECT_NE(store->ImageList().GetImage(index + 2).pixel(red), disabled);
}

TEST_F(MenuEx, OnlyPreparedToolkitPopupsAreTakenOver)
{
    CMenuExHook& hook = GetMenuExHook();
    CMenu plain;
    ASSERT_TRUE(plain.CreatePopupMenu());
    plain.AppendMenu(MF_STRING, 1, QStringLiteral("Plain"));
    CMenuEx ex;
    ASSERT_TRUE(ex.CreatePopupMenu());
    ex.AppendMenuItem(MF_STRING, 2, QStringLiteral("Toolkit"));
    // Nothing pending (a context menu of a plain dialog): neither is taken over.
    EXPECT_FALSE(hook.SubclassMenuWindow(plain.GetQMenu(), false));
    EXPECT_FALSE(hook.SubclassMenuWindow(ex.GetQMenu(), false));
    OnMenuExInitPopup(nullptr, &plain, 0, FALSE);
    EXPECT_EQ(hook.LookupMenuHookData(plain.GetQMenu()), nullptr);
    // Prepared by a toolkit frame: taken over, with the theme's margins for its border and shadow.
    OnMenuExInitPopup(nullptr, &ex, 0, FALSE);
    CMenuHookData* record = hook.LookupMenuHookData(ex.GetQMenu());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->pMenu, &ex);
    EXPECT_EQ(ex.GetQMenu()->contentsMargins(), QMargins(2, 2, 5, 6));
    // Let go when it hides: the margins go back.
    hook.UnsubclassMenuWindow(ex.GetQMenu());
    EXPECT_EQ(hook.LookupMenuHookData(ex.GetQMenu()), nullptr);
    EXPECT_EQ(ex.GetQMenu()->contentsMargins(), QMargins(0, 0, 0, 0));
    // A theme without its own border leaves the window as it is.
    SetMenuTheme(9);
    OnMenuExInitPopup(nullptr, &ex, 0, FALSE);
    EXPECT_NE(hook.LookupMenuHookData(ex.GetQMenu()), nullptr);
    EXPECT_EQ(ex.GetQMenu()->contentsMargins(), QMargins(0, 0, 0, 0));
    ex.DestroyMenu();   // a window destroyed while taken over drops its record
}

// The main menu on a bar of a window, its File menu opened as the main window opens it on a display that composites
// windows: taken over by the theme, with its border, translucent shadow margin and owner-drawn items.
TEST_F(MenuEx, OpenedFileMenuHasTheThemesLook)
{
    vx::ui::SetCompositingForTest(true);   // a compositing manager runs: the shadow margin can be see-through
    QWidget host;
    host.resize(400, 300);
    auto* bar = new QMenuBar(&host);
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(5587));
    bar->addActions(menu.GetQMenu()->actions());
    SetMenuBarBackground(&menu);
    EXPECT_EQ(bar->style(), menu.GetQMenu()->style());
    host.show();
    auto* file = static_cast<CMenuEx*>(menu.GetSubMenu(0));
    QObject::connect(file->GetQMenu(), &QMenu::aboutToShow, [&] { OnMenuExInitPopup(nullptr, file, 0, FALSE); });
    bar->setActiveAction(bar->actions()[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->GetQMenu()->isVisible(); }, 2000));
    EXPECT_EQ(menu.GetOpenPopupCount(), 1);
    ASSERT_NE(GetMenuExHook().LookupMenuHookData(file->GetQMenu()), nullptr);
    const QImage shot = file->GetQMenu()->grab().toImage();
    if (const QByteArray dir = qgetenv("VEXA_MENU_GRAB_DIR"); !dir.isEmpty()) {
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/file-menu.png"));
        bar->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/menu-bar.png"));
    }
    const int w = shot.width(), h = shot.height();
    ASSERT_GT(w, 40);
    // Border frame in the darkened menu colour, shadow margin translucent, the shadow itself half dark.
    EXPECT_EQ(shot.pixel(0, h / 2) & 0xFFFFFF, 0x787878u);
    // The window overlaps its bar item by a row, where its border stays open (but for the corners).
    const RECT& item = menu.GetItemScreenRect();
    EXPECT_EQ(file->GetQMenu()->pos().y(), item.bottom - 1);
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0x787878u);
    EXPECT_NE(shot.pixel(5, 0) & 0xFFFFFF, 0x787878u);
    EXPECT_EQ(shot.pixel(item.right - item.left + 5, 0) & 0xFFFFFF, 0x787878u);
    EXPECT_EQ(qAlpha(shot.pixel(w - 1, 1)), 0);
    EXPECT_EQ(qAlpha(shot.pixel(w - 4, h / 2)), 255 - 135);
    // The item area: the icon column's gradient ends in the bar colour; text area in the popup background.
    const QRect first = file->GetQMenu()->actionGeometry(file->GetQMenu()->actions()[0]);
    EXPECT_EQ(first.left(), 2);
    EXPECT_EQ(shot.pixel(first.left() + 16 + 7, first.center().y()) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(shot.pixel(first.right() - 2, first.center().y()) & 0xFFFFFF, 0xF5F5F5u);
    file->GetQMenu()->hide();
    EXPECT_EQ(menu.GetOpenPopupCount(), 0);
    EXPECT_EQ(GetMenuExHook().LookupMenuHookData(file->GetQMenu()), nullptr);

    // The Tools menu: items that open sub-menus carry the arrow the menu window adds.
    auto* tools = static_cast<CMenuEx*>(menu.GetSubMenu(1));
    QObject::connect(tools->GetQMenu(), &QMenu::aboutToShow, [&] { OnMenuExInitPopup(nullptr, tools, 1, FALSE); });
    bar->setActiveAction(bar->actions()[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools->GetQMenu()->isVisible(); }, 2000));
    const QImage toolsShot = tools->GetQMenu()->grab().toImage();
    if (const QByteArray dir = qgetenv("VEXA_MENU_GRAB_DIR"); !dir.isEmpty())
        toolsShot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/tools-menu.png"));
    const QRect plugins = tools->GetQMenu()->actionGeometry(tools->GetQMenu()->actions()[0]);
    EXPECT_EQ(toolsShot.pixel(plugins.right() - 12, plugins.top() + plugins.height() / 2) & 0xFFFFFF, 0u);
    const QRect report = tools->GetQMenu()->actionGeometry(tools->GetQMenu()->actions()[2]);   // a command
    EXPECT_NE(toolsShot.pixel(report.right() - 12, report.top() + report.height() / 2) & 0xFFFFFF, 0u);
    tools->GetQMenu()->hide();
}

// A window that paints each pixel in a colour of its own: (3x, 5y, 90), each part modulo 256.
class PatternWidget : public QWidget {
public:
    static QRgb At(QPoint p) { return qRgb((3 * p.x()) & 255, (5 * p.y()) & 255, 90); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, At({x, y}));
        QPainter(this).drawImage(0, 0, image);
    }
};

// On a display without a compositing manager the menu window is opaque: its shadow margin shows what lay under it as
// it opened, darkened by the ramp, and the corners the ramp leaves out show exactly that; nowhere black.
TEST_F(MenuEx, WithoutACompositorTheShadowDarkensWhatLayUnderTheMenu)
{
    PatternWidget host;
    host.resize(760, 560);
    auto* bar = new QMenuBar(&host);
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(5587));
    bar->addActions(menu.GetQMenu()->actions());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* file = static_cast<CMenuEx*>(menu.GetSubMenu(0));
    QMenu* window = file->GetQMenu();
    QObject::connect(window, &QMenu::aboutToShow, [&] { OnMenuExInitPopup(nullptr, file, 0, FALSE); });
    bar->setActiveAction(bar->actions()[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 2000));
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    const QImage shot = window->grab().toImage();
    const int w = shot.width(), h = shot.height();
    const QPoint origin = window->pos() - host.mapToGlobal(QPoint(0, 0));   // the window's corner on the host
    ASSERT_TRUE(host.rect().contains(QRect(origin, QSize(w + 10, h + 10))));
    const int barBottom = bar->geometry().bottom();
    int checked = 0, wrong = 0;
    QString first;
    const auto check = [&](int x, int y) {
        const QPoint under = origin + QPoint(x, y);
        if (under.y() <= barBottom)
            return;   // over the bar, which shows the opened item by now
        const QRgb c = PatternWidget::At(under);
        const int n = MenuShadowFactor(x, y, w, h);
        const QRgb want = qRgb(vx::ui::MulDiv(qRed(c), n, 255), vx::ui::MulDiv(qGreen(c), n, 255),
                               vx::ui::MulDiv(qBlue(c), n, 255));
        ++checked;
        if ((shot.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF) && wrong++ == 0)
            first = QStringLiteral("(%1, %2): %3 for %4").arg(x).arg(y).arg(shot.pixel(x, y) & 0xFFFFFF, 0, 16)
                        .arg(want & 0xFFFFFF, 0, 16);
    };
    for (int y = 0; y < h; ++y)
        for (int x = w - 4; x < w; ++x)
            check(x, y);
    for (int y = h - 4; y < h; ++y)
        for (int x = 0; x < w - 4; ++x)
            check(x, y);
    EXPECT_GT(checked, 4 * (w + h) - 40);
    EXPECT_EQ(wrong, 0) << first.toStdString();
    window->hide();
}

// A renamed item draws its new text, whether the pop-up's own object is called (as the screens rename items before
// tracking a menu) or a temporary one over it (as an owner does on WM_INITMENUPOPUP): the opened menu looks exactly as
// one made with that text.
TEST_F(MenuEx, RenamedItemsDrawTheirNewText)
{
    auto opened = [](CMenuEx& menu) {
        QMenu* m = menu.GetQMenu();
        const auto hook = QObject::connect(m, &QMenu::aboutToShow, [&] { OnMenuExInitPopup(nullptr, &menu, 0, FALSE); });
        m->popup(QPoint(20, 20));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m->isVisible(); }, 2000));
        const QImage shot = m->grab().toImage();
        m->hide();
        QObject::disconnect(hook);
        return shot;
    };
    auto make = [](CMenuEx& menu, const QString& text) {
        ASSERT_TRUE(menu.CreatePopupMenu());
        ASSERT_TRUE(menu.AppendMenuItem(MF_STRING, 35183, QStringLiteral("Estimate Nerve Canal")));
        ASSERT_TRUE(menu.AppendMenuItem(MF_STRING, 35184, text));
    };
    CMenuEx reference;
    make(reference, QStringLiteral("Untag Airways"));
    const QImage wanted = opened(reference);
    for (const bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "through a temporary object" : "through the pop-up's object");
        CMenuEx menu;
        make(menu, QStringLiteral("Tag Airways"));
        EXPECT_NE(opened(menu), wanted);
        if (temporary) {
            CMenu over;
            over.Attach(menu.GetQMenu());
            EXPECT_TRUE(over.ModifyMenu(35184, MF_BYCOMMAND | MF_STRING, 35184, QStringLiteral("Untag Airways")));
            over.Detach();
        } else {
            CMenu* popup = &menu;
            EXPECT_TRUE(popup->ModifyMenu(35184, MF_BYCOMMAND | MF_STRING, 35184, QStringLiteral("Untag Airways")));
        }
        EXPECT_EQ(opened(menu), wanted);
    }
}

} // namespace
