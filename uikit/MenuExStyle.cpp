/*
 * Measures and draws the items of Qt menus and menu bars by handing each one to the CMenuEx that
 * holds it. One proxy style object is shared by the attached widgets: it finds the QAction behind
 * an item, reads the item data pointer from a property of that action and calls MeasureItem or
 * DrawItem. An item without an action, holder or item data falls back to the base style. For
 * popups with a themed record and an own border it also paints the whole window through the
 * current theme and, as their event filter, places the window and captures its background on show.
 */
#include "uikit/MenuExStyle.h"

#include "platform/ui/DC.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuTheme.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

// The CMenuEx holding a menu-bar (or menu) action: the menu that lists it.
CMenuEx* HolderOf(const QAction* a)
{
    if (!a)
        return nullptr;
    for (QObject* o : a->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o))
            if (CMenuEx* ex = CMenuEx::FromMenu(m))
                return ex;
    return nullptr;
}

// The item data travels as an integer in a dynamic property of the action. An action without the
// property yields 0 and so a null pointer, which the callers take as "not an owner-drawn item".
CMenuExItemData* ItemDataOf(const QAction* a)
{
    return a ? reinterpret_cast<CMenuExItemData*>(a->property("vxMenuExItemData").value<qulonglong>()) : nullptr;
}

// The action of a measured item: Qt measures by the item's text and kind.
QAction* MeasuredAction(const QWidget* w, const QStyleOptionMenuItem* opt)
{
    if (!w)
        return nullptr;
    // The style option carries no action, so the first action of equal text wins; a separator
    // matches the first separator, whatever its text.
    for (QAction* a : w->actions()) {
        if (opt->menuItemType == QStyleOptionMenuItem::Separator) {
            if (a->isSeparator())
                return a;
        } else if (!a->isSeparator() && a->text() == opt->text) {
            return a;
        }
    }
    return nullptr;
}

// True when the theme, not Qt, supplies the window's edge: the hook must have a record of the
// window marked as themed, and the current theme must draw its own border. Metrics, painting and
// the show handling all ask this one function, so that they agree about a window.
bool OwnFrame(const QWidget* w)
{
    auto* menu = qobject_cast<const QMenu*>(w);
    if (!menu)
        return false;
    const CMenuHookData* record = GetMenuExHook().LookupMenuHookData(menu);
    const CMenuTheme* theme = GetCurrentMenuTheme();
    return record && record->bThemed && theme && theme->HasOwnBorder();
}

UINT ItemState(const QStyleOption* opt, const QAction* a, const QWidget* w)
{
    UINT state = 0;
    if (opt->state & QStyle::State_Selected)
        state |= ODS_SELECTED;
    if (a) {
        if (!a->isEnabled())
            state |= ODS_GRAYED | ODS_DISABLED;
        if (a->isChecked())
            state |= ODS_CHECKED;
        // Only a QMenu has a default action; for a menu bar the cast gives null and the flag stays
        // clear.
        if (auto* menu = qobject_cast<const QMenu*>(w); menu && menu->defaultAction() == a)
            state |= ODS_DEFAULT;
    }
    return state;
}

// Owner-drawn popup items get the width of a check mark added to what they ask for, as menus do.
int SystemItemExtra() { return GetSystemMetrics(SM_CXMENUCHECK); }

class MenuExStyle : public QProxyStyle {
public:
    static MenuExStyle* Instance()
    {
        static MenuExStyle* style = [] {
            auto* s = new MenuExStyle;
            // With the application as parent, the style is deleted together with it.
            if (qApp)
                s->setParent(qApp);
            return s;
        }();
        return style;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_MenuPanelWidth:
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            // The theme's border lies in the contents margins that AttachMenuWindow sets; a panel
            // width or margin from the base style would be added to them and push the items away
            // from the border.
            if (OwnFrame(widget))
                return 0;
            break;
        case PM_MenuBarPanelWidth:
        case PM_MenuBarHMargin:
        case PM_MenuBarVMargin:
        case PM_MenuBarItemSpacing:
            if (qobject_cast<const QMenuBar*>(widget))
                return 0;
            break;
        default: break;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // Asks the holder for the item's size through a measure record. An item that opens a sub-menu
    // is sent with ID 0 and is known by its item data alone. If a check mark is 13 wide, an item
    // asking for 100 becomes 113 wide, on a menu bar too, while a separator stays at 100.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_MenuItem || type == CT_MenuBarItem)
            if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QAction* a = MeasuredAction(widget, item);
                CMenuEx* holder = type == CT_MenuItem ? CMenuEx::FromMenu(qobject_cast<const QMenu*>(widget)) : HolderOf(a);
                if (a && holder && ItemDataOf(a)) {
                    MEASUREITEMSTRUCT m;
                    m.itemID = a->menu() ? 0 : a->data().toUInt();
                    m.itemData = reinterpret_cast<DWORD_PTR>(ItemDataOf(a));
                    holder->MeasureItem(&m);
                    const bool separator = a->isSeparator();
                    return QSize(static_cast<int>(m.itemWidth) + (separator ? 0 : SystemItemExtra()),
                                 static_cast<int>(m.itemHeight));
                }
            }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Qt asks for the panel and the frame separately. The panel request paints the complete
        // window, border included, so the frame request is dropped for themed windows; a menu
        // without the theme's border still gets the base style's frame.
        if (element == PE_PanelMenu || element == PE_FrameMenu)
            if (auto* menu = qobject_cast<const QMenu*>(widget); menu && CMenuEx::FromMenu(menu)) {
                if (element == PE_FrameMenu && OwnFrame(widget))
                    return;   // drawn with the panel
                if (element == PE_PanelMenu) {
                    DrawMenuWindow(const_cast<QMenu*>(menu), painter);
                    return;
                }
            }
        if (element == PE_PanelMenuBar && qobject_cast<const QMenuBar*>(widget)) {
            FillBar(option->rect, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuEmptyArea && CMenuEx::FromMenu(qobject_cast<const QMenu*>(widget)))
            return;   // the panel drew the whole window
        if (element == CE_MenuBarEmptyArea && qobject_cast<const QMenuBar*>(widget)) {
            FillBar(option->rect, painter);
            return;
        }
        if (element == CE_MenuItem || element == CE_MenuBarItem) {
            // While drawing, the action is found by position, not by text as in measuring: the one
            // under the centre of the item's rectangle.
            const QPoint centre = option->rect.center();
            QAction* a = nullptr;
            CMenuEx* holder = nullptr;
            if (auto* menu = qobject_cast<const QMenu*>(widget)) {
                a = menu->actionAt(centre);
                holder = CMenuEx::FromMenu(menu);
            } else if (auto* bar = qobject_cast<const QMenuBar*>(widget)) {
                a = bar->actionAt(centre);
                holder = HolderOf(a);
            }
            if (a && holder && ItemDataOf(a)) {
                CDC dc(painter);
                DRAWITEMSTRUCT d;
                d.itemID = a->menu() ? 0 : a->data().toUInt();
                d.itemData = reinterpret_cast<DWORD_PTR>(ItemDataOf(a));
                d.itemState = ItemState(option, a, widget);
                // A menu-bar item whose popup is open is reported as sunken; the owner-draw record
                // has it as selected.
                if (element == CE_MenuBarItem && (option->state & State_Sunken))
                    d.itemState |= ODS_SELECTED;
                d.pDC = &dc;
                d.hwndItem = holder->GetQMenu();
                const QRect r = option->rect;
                // RECT excludes its right and bottom edge, whereas QRect::right() is left + width
                // - 1, so the edges are computed from the width and height.
                d.rcItem = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
                // The holder draws with this same painter; saving and restoring keeps its pen,
                // clip or mode changes away from the arrow and the next item.
                painter->save();
                holder->DrawItem(&d);
                painter->restore();
                if (element == CE_MenuItem && a->menu())
                    DrawSubMenuArrow(painter, r, a->isEnabled());
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Notes the cursor position at a key press and marks the record when the key is Escape;
        // DetachMenuWindow clears the mark. The key itself goes on to the menu.
        if (event->type() == QEvent::KeyPress)
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                GetMenuExHook().m_ptLastKey = QCursor::pos();
                if (CMenuHookData* record = GetMenuExHook().LookupMenuHookData(menu);
                    record && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                    record->dwState |= MHD_TIMER;
            }
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && OwnFrame(menu)) {
                // A taken-over window moves to meet the menu-bar item it opened from.
                const QRect g = menu->geometry();
                RECT r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
                // Only the position is taken from the adjusted rectangle, the size stays. The
                // theme pointer needs no test here because OwnFrame was true.
                if (GetCurrentMenuTheme()->AdjustWindowPos(menu, &r))
                    menu->move(r.left, r.top);
                // In its place and not yet on the screen: what lies under it, for its own shadow.
                GetCurrentMenuTheme()->CaptureMenuBackground(GetMenuExHook().LookupMenuHookData(menu));
            }
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    // The arrow of an item that opens a sub-menu, which the menu window adds after the owner has drawn the item
    // (in the room the measure leaves at the right): a small solid triangle pointing right.
    static void DrawSubMenuArrow(QPainter* painter, const QRect& r, bool enabled)
    {
        const COLORREF c = GetSysColor(enabled ? COLOR_MENUTEXT : COLOR_GRAYTEXT);
        const QColor colour(GetRValue(c), GetGValue(c), GetBValue(c));
        // Four columns, each one pixel wide and two pixels shorter than the one before. For an
        // item at 0, 0 of 100 x 20, x is 87 and y is 10: the first column covers rows 7 to 13, the
        // last one, at x = 90, row 10 only.
        const int x = r.right() - 12, y = r.top() + r.height() / 2;
        for (int i = 0; i < 4; ++i)
            painter->fillRect(QRect(x + i, y - 3 + i, 1, 7 - 2 * i), colour);
    }

    static void FillBar(const QRect& r, QPainter* painter)
    {
        CDC dc(painter);
        const RECT rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        // Themes without a bar brush return null and get the plain bar colour.
        if (const CNewBrush* brush = GetMenuBarBrush())
            brush->Fill(&dc, rect);
        else
            dc.FillSolidRect(&rect, GetMenuBarColor(nullptr));
    }

    static void DrawMenuWindow(QMenu* menu, QPainter* painter)
    {
        CDC dc(painter);
        CMenuTheme* theme = GetCurrentMenuTheme();
        CMenuHookData* record = GetMenuExHook().LookupMenuHookData(menu);
        const int w = menu->width(), h = menu->height();
        painter->save();
        // Source mode overwrites the pixels with transparency, where normal blending of a
        // transparent colour would change nothing. The shadow margin thus starts empty at each
        // paint.
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(QRect(0, 0, w, h), Qt::transparent);
        painter->restore();
        const QRect c = menu->contentsRect();
        const RECT client{c.left(), c.top(), c.left() + c.width(), c.top() + c.height()};
        if (theme && record && OwnFrame(menu)) {
            // The background reaches into the border's columns, so the border has to be drawn
            // after it.
            theme->EraseMenuBackground(record, &dc, client);
            theme->DrawMenuBorder(record, &dc, w, h, FALSE);
        } else {
            const RECT all{0, 0, w, h};
            dc.FillSolidRect(&all, GetMenuBackColor(menu));
        }
    }
};

} // namespace

void AttachMenuExStyle(QWidget* w)
{
    // A widget that already has the style is left alone, so repeated calls are cheap and
    // RepaintMenuBarsOf can attach without checking.
    if (!w || w->style() == MenuExStyle::Instance())
        return;
    w->setStyle(MenuExStyle::Instance());
    // Only popups need the filter and the margin. The translucency attribute has to be set before
    // the native window is created, hence the test for the created state.
    if (qobject_cast<QMenu*>(w)) {
        // The own shadow lies in the window's margin over what is beneath it: a see-through margin where the display
        // composites windows; elsewhere the window is opaque and its shadow darkens a copy of the screen under it
        // (a see-through pixel would show black there).
        if (!w->testAttribute(Qt::WA_WState_Created) && vx::ui::IsCompositingActive())
            w->setAttribute(Qt::WA_TranslucentBackground);
        w->installEventFilter(MenuExStyle::Instance());
    }
}

BOOL StoreMenuBarItemRect(CMenuEx* bar, QMenu* popup)
{
    if (!bar || !popup || !bar->GetQMenu())
        return FALSE;
    // The popup's action may be listed by several objects; the first visible bar that has laid the
    // item out wins, and an empty rectangle means it has not.
    for (QObject* o : popup->menuAction()->associatedObjects())
        if (auto* menuBar = qobject_cast<QMenuBar*>(o); menuBar && menuBar->isVisible()) {
            const QRect r = menuBar->actionGeometry(popup->menuAction());
            if (r.isEmpty())
                continue;
            // The border code compares the rectangle with the popup's window position, so it is
            // kept in screen coordinates. An item at 40, 0 of 50 x 20 in a bar at 100, 200 gives
            // 140, 200, 190, 220.
            const QPoint g = menuBar->mapToGlobal(r.topLeft());
            bar->SetItemScreenRect(RECT{g.x(), g.y(), g.x() + r.width(), g.y() + r.height()});
            return TRUE;
        }
    return FALSE;
}

void RepaintMenuBarsOf(CMenuEx* menu)
{
    if (!menu || !menu->GetQMenu())
        return;
    // A bar is reached once for each of its items, but update() only schedules a repaint and Qt
    // merges the requests.
    for (QAction* a : menu->GetQMenu()->actions())
        for (QObject* o : a->associatedObjects())
            if (auto* bar = qobject_cast<QMenuBar*>(o)) {
                AttachMenuExStyle(bar);
                bar->update();
            }
}
