/*
 * Gives the program Win32-style menus on top of QMenu and QAction: the command id is an action's
 * data, and check, grey and separator states are the action's own. A menu's root remembers its
 * owner window through a child object, and from any sub-menu the code climbs the parents to find
 * it, to announce an opening menu or to have an item measured and drawn. A CMenu may own its
 * QMenu, merely wrap it, or be registered on it as the permanent object that lookups prefer.
 * TrackPopupMenu ties this together: it sets the owner, lets it update the items, runs the menu
 * and checks the choice before reporting it.
 */
#include "platform/ui/Menu.h"

#include "platform/UiService.h"
#include "resources/Resources.h"
#include "platform/ui/WndBase.h"

#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <vector>

namespace {

// Returned where no item is found and, by GetMenuItemID, for an item that opens a sub-menu. It
// differs from 0, which is a valid state and also stands for no command.
constexpr UINT kNoItem = 0xFFFFFFFFu;

UINT CommandOf(const QAction* a)
{
    // 0 stands for no command: a null action, a separator or a sub-menu's item. An item that
    // really has id 0 cannot be told from these.
    return a && !a->isSeparator() && !a->menu() ? a->data().toUInt() : 0;
}

using vx::ui::detail::WindowLink;

// The window a menu belongs to (SetMenu, TrackPopupMenu): kept by the menu's root as a child object.
class MenuOwner : public QObject {
public:
    using QObject::QObject;
    // The link is held and not the window itself, so OwnerOf reads the current target each time it
    // is asked.
    std::shared_ptr<WindowLink> link;
};

CWndBase* OwnerOf(const QMenu* menu)
{
    // Climbs from the menu to its root; the nearest MenuOwner decides, even if its link is empty.
    // The dynamic_cast is needed because MenuOwner has no Q_OBJECT, without which qobject_cast
    // cannot tell it apart.
    for (const QObject* m = menu; m; m = m->parent())
        for (QObject* child : m->children())
            if (auto* owner = dynamic_cast<MenuOwner*>(child))
                return owner->link ? owner->link->target.load() : nullptr;
    return nullptr;
}

void SetOwner(QMenu* menu, const std::shared_ptr<WindowLink>& link)
{
    MenuOwner* owner = nullptr;
    // An existing owner object is reused, so a menu has at most one. When the loop ends without a
    // match, the last failed cast has left `owner` null.
    for (QObject* child : menu->children())
        if ((owner = dynamic_cast<MenuOwner*>(child)))
            break;
    if (!owner)
        owner = new MenuOwner(menu);
    owner->link = link;
}

// Owner-drawn items carry this mark and their command in their text, so that the menu style knows them; their real
// text is empty.
constexpr QChar kOwnerDrawMark(0x0001);
constexpr const char* kItemDataProperty = "vxItemData";

QAction* OwnerDrawAction(const QWidget* menu, const QString& text)
{
    if (!text.startsWith(kOwnerDrawMark) || !menu)
        return nullptr;
    // A style is handed only the item's text and not its action, so the id is read back from the
    // text: the mark followed by 120 leads to the action whose data is 120. The action must carry
    // the mark as well, so an ordinary item with the same id is not taken. Of two owner-drawn
    // items with one id, the first is found.
    const UINT id = text.mid(1).toUInt();
    for (QAction* a : menu->actions())
        if (a->text().startsWith(kOwnerDrawMark) && a->data().toUInt() == id)
            return a;
    return nullptr;
}

// Measures and draws owner-drawn items through their owner window; everything else as the application's style does.
class OwnerDrawStyle : public QProxyStyle {
public:
    static OwnerDrawStyle* Instance()
    {
        // A single style serves all menus. QWidget::setStyle takes no ownership, so the
        // application object is made its parent and deletes it.
        static OwnerDrawStyle* style = [] {
            auto* s = new OwnerDrawStyle;
            if (qApp)
                s->setParent(qApp);
            return s;
        }();
        return style;
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_MenuItem)
            if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
                if (QAction* a = OwnerDrawAction(widget, item->text)) {
                    MEASUREITEMSTRUCT m;
                    m.itemID = a->data().toUInt();
                    m.itemData = a->property(kItemDataProperty).value<qulonglong>();
                    // The height is filled in beforehand, so an owner that sets only the width
                    // gets a row of the usual height. The structure lives on the stack: the
                    // message has to be delivered at once, and the owner must not keep the
                    // pointer.
                    m.itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU));
                    if (CWndBase* owner = OwnerOf(qobject_cast<const QMenu*>(widget)))
                        owner->DeliverMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));
                    return QSize(static_cast<int>(m.itemWidth), static_cast<int>(m.itemHeight));
                }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuItem)
            if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
                if (QAction* a = OwnerDrawAction(widget, item->text)) {
                    // The device context draws with the style's own painter, in the menu's
                    // coordinates, and is valid only during this message.
                    CDC dc(painter);
                    DRAWITEMSTRUCT d;
                    d.itemID = a->data().toUInt();
                    d.itemData = a->property(kItemDataProperty).value<qulonglong>();
                    d.itemState = ((option->state & State_Selected) ? ODS_SELECTED : 0) |
                                  (a->isEnabled() ? 0 : ODS_GRAYED | ODS_DISABLED) | (a->isChecked() ? ODS_CHECKED : 0);
                    d.pDC = &dc;
                    const QRect r = option->rect;
                    // A RECT's right and bottom lie just outside the area, whereas QRect::right()
                    // is the last pixel inside. An item at left 10 with width 50 therefore gets
                    // right 60.
                    d.rcItem = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
                    // Whatever pen, font or clipping the owner leaves behind is undone, so that it
                    // cannot affect the items drawn next. Without an owner the item stays blank;
                    // the base style is not used, as it would print the mark and the id.
                    painter->save();
                    if (CWndBase* owner = OwnerOf(qobject_cast<const QMenu*>(widget)))
                        owner->DeliverMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
                    painter->restore();
                    return;
                }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Sends WM_INITMENUPOPUP to the menu's owner each time `sub` (a sub-menu, not the root) is about to open.
void HookInitMenuPopup(QMenu* sub)
{
    // The sub-menus are walked again on every TrackPopupMenu; the property keeps one from being
    // connected twice and so announcing itself twice.
    if (sub->property("vxInitHooked").toBool())
        return;
    sub->setProperty("vxInitHooked", true);
    QObject::connect(sub, &QMenu::aboutToShow, sub, [sub] {
        // The owner is looked up when the menu opens and not when it is hooked, so a menu given to
        // another window reports to that one.
        CWndBase* owner = OwnerOf(sub);
        if (!owner)
            return;
        // The position of the sub-menu's item in its parent menu goes into the low word of the
        // message's lParam; it stays 0 if no item is found.
        UINT index = 0;
        if (auto* parentMenu = qobject_cast<QWidget*>(sub->parent())) {
            const auto actions = parentMenu->actions();
            for (int i = 0; i < actions.size(); ++i)
                if (actions[i]->menu() == sub)
                    index = static_cast<UINT>(i);
        }
        // The handler gets a CMenu that exists only during the message and does not own the QMenu.
        // Detach drops the wrappers made for its sub-menus; a handler must not keep the pointer.
        CMenu temporary;
        temporary.Attach(sub);
        owner->DeliverMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(&temporary), MAKELPARAM(static_cast<WORD>(index), 0));
        temporary.Detach();
    });
}

void HookSubMenus(QMenu* menu)
{
    // Covers the sub-menus present now, at all depths. One added later is hooked only by the next
    // pass.
    for (QAction* a : menu->actions())
        if (QMenu* sub = a->menu()) {
            HookInitMenuPopup(sub);
            HookSubMenus(sub);
        }
}

QAction* FindCommand(QMenu* menu, UINT id, QMenu** owner)
{
    // Searches depth first in menu order: the items of a sub-menu come before those that follow
    // it, and the first match wins. `owner` receives the menu that directly holds the item and is
    // left alone when nothing is found.
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = FindCommand(a->menu(), id, owner))
                return found;
        } else if (!a->isSeparator() && a->data().toUInt() == id) {
            if (owner)
                *owner = menu;
            return a;
        }
    }
    return nullptr;
}

void Describe(const QMenu* menu, const QString& indent, QStringList& out)
{
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + QStringLiteral("-");
        } else if (a->menu()) {
            out << indent + a->text() + QStringLiteral(" >");
            Describe(a->menu(), indent + QStringLiteral("  "), out);
        } else {
            const QString text = a->text().startsWith(kOwnerDrawMark) ? QStringLiteral("(owner-drawn)") : a->text();
            // A line reads like "120 Open [checked] [grayed]"; the contents of a sub-menu follow
            // its own line, indented by two more spaces.
            QString line = indent + QString::number(a->data().toUInt()) + u' ' + text;
            if (a->isChecked())
                line += QStringLiteral(" [checked]");
            if (!a->isEnabled())
                line += QStringLiteral(" [grayed]");
            out << line;
        }
    }
}

constexpr const char* kCheckedProperty = "vxChecked";

// Sets an item's check mark. Only the program sets check marks: an item is checkable only while checked (so the
// style draws the mark), and choosing it through the menu, which toggles a checkable action, is undone at once.
void SetItemCheck(QAction* a, bool checked)
{
    // The wanted state is stored apart because Qt has already toggled the action when `triggered`
    // arrives: choosing a checked item gives isChecked() false against a wanted true, and the
    // guard sets it back.
    a->setProperty(kCheckedProperty, checked);
    a->setCheckable(checked);
    a->setChecked(checked);
    // The guard is connected once per action, however often its check mark changes; it reads the
    // property each time and so follows the latest state.
    if (!a->property("vxCheckGuard").toBool()) {
        a->setProperty("vxCheckGuard", true);
        QObject::connect(a, &QAction::triggered, a, [a] {
            const bool wanted = a->property(kCheckedProperty).toBool();
            if (a->isChecked() != wanted)
                a->setChecked(wanted);
        });
    }
}

// A command item's check and enable state from MF_ flags.
void ApplyItemFlags(QAction* a, UINT flags)
{
    // Both states are set outright: flags without MF_CHECKED remove the mark, and flags without
    // MF_GRAYED and MF_DISABLED enable the item.
    SetItemCheck(a, (flags & MF_CHECKED) != 0);
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
}

vx::ui::Answer RealTrack(QWidget* parent, const vx::ui::Interaction& in)
{
    // All that is needed comes in the interaction: the menu as its window, the point as the text
    // "x,y", the alignment in the flags. A code of 0 means that nothing was chosen, which is also
    // the answer when the window is no menu or the text is not two parts.
    vx::ui::Answer answer;
    answer.code = 0;
    auto* menu = qobject_cast<QMenu*>(in.window);
    const QStringList xy = in.text.split(u',');
    if (!menu || xy.size() != 2)
        return answer;
    // The TPM_ alignment places the menu about the point.
    const QSize size = menu->sizeHint();
    QPoint at(xy[0].toInt(), xy[1].toInt());
    if (in.flags & TPM_RIGHTALIGN)
        at.rx() -= size.width();
    else if (in.flags & TPM_CENTERALIGN)
        at.rx() -= size.width() / 2;
    if (in.flags & TPM_BOTTOMALIGN)
        at.ry() -= size.height();
    else if (in.flags & TPM_VCENTERALIGN)
        at.ry() -= size.height() / 2;
    // exec blocks until the menu closes and returns null when it is dismissed without a choice.
    if (QAction* chosen = menu->exec(at))
        answer.code = static_cast<int>(CommandOf(chosen));
    // The owner's window draws what the menu covered at once, before the chosen command runs: a view that is busy
    // with the command, or a display that tells nothing of the uncovered area, would otherwise keep the menu's picture.
    if (parent) {
        QWidget* window = parent->window();
        // The menu is a top-level window, so its geometry is in screen coordinates and only its
        // corner needs mapping. repaint() draws at once, whereas update() would wait for the event
        // loop.
        window->repaint(QRect(window->mapFromGlobal(menu->geometry().topLeft()), menu->geometry().size()));
    }
    return answer;
}

} // namespace

void vx::ui::detail::AttachMenuOwner(CMenu* menu, const std::shared_ptr<WindowLink>& link)
{
    if (!menu || !menu->GetQMenu())
        return;
    // Setting the owner again replaces the link. The hooks cover the sub-menus the menu has at
    // this moment.
    SetOwner(menu->GetQMenu(), link);
    HookSubMenus(menu->GetQMenu());
}

CMenu::CMenu() = default;

BOOL CMenu::Attach(QMenu* menu)
{
    // The menu held so far is let go first, and deleted if owned. The new one stays the property
    // of its creator. Attaching null leaves the object empty and returns FALSE.
    DestroyMenu();
    m_menu = menu;
    m_owned = false;
    return menu ? TRUE : FALSE;
}

QMenu* CMenu::Detach()
{
    // The registration must be cleared while m_menu is still set; otherwise the QMenu would go on
    // naming an object that no longer holds it. The wrappers from GetSubMenu end here too, and the
    // caller becomes responsible for the returned menu.
    SetPermanent(false);
    QMenu* m = m_menu;
    m_subMenus.clear();
    m_menu = nullptr;
    m_owned = false;
    return m;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const void* itemData)
{
    // The pointer has two meanings: without MF_OWNERDRAW it is zero-terminated UTF-16 text, with
    // it an opaque value that goes back to the owner in the measure and draw messages and is never
    // read here.
    if (!(flags & MF_OWNERDRAW))
        return AppendMenu(flags, id, itemData ? QString::fromUtf16(static_cast<const char16_t*>(itemData)) : QString());
    if (!m_menu)
        return FALSE;
    QAction* a = MakeItem(flags & ~MF_OWNERDRAW, id, QString(kOwnerDrawMark) + QString::number(static_cast<UINT>(id)));
    a->setProperty(kItemDataProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(itemData)));
    // A style set on a widget does not pass to its children, so each menu with owner-drawn items
    // needs it set, and its sub-menus are unaffected.
    m_menu->setStyle(OwnerDrawStyle::Instance());
    m_menu->addAction(a);
    return TRUE;
}

BOOL CMenu::GetMenuItemRect(CWndBase* owner, UINT pos, RECT* rect) const
{
    if (!m_menu || !rect || pos >= static_cast<UINT>(m_menu->actions().size()))
        return FALSE;
    QAction* a = m_menu->actions()[static_cast<int>(pos)];
    QRect r;
    QWidget* on = nullptr;
    // The window's own menu is shown through its menu bar, which lays out the same actions, so the
    // bar is asked for the geometry. Any other menu has item positions only while it is open.
    if (owner && owner->GetMenu() == this) {
        if (auto* bar = owner->Widget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && bar->isVisible()) {
            r = bar->actionGeometry(a);
            on = bar;
        }
    } else if (m_menu->isVisible()) {
        r = m_menu->actionGeometry(a);
        on = m_menu;
    }
    // Fails when the menu is not on screen or the item takes no room. The result is in screen
    // coordinates, with right and bottom outside the item.
    if (!on || r.isEmpty())
        return FALSE;
    const QPoint g = on->mapToGlobal(r.topLeft());
    *rect = RECT{g.x(), g.y(), g.x() + r.width(), g.y() + r.height()};
    return TRUE;
}

int CMenu::MenuItemFromPoint(CWndBase* owner, POINT screenPoint) const
{
    // Without a menu the count is -1, the loop does not run and the answer is -1. Left and top
    // belong to an item, right and bottom do not, so a point on the border of two neighbours
    // matches only one.
    const int n = GetMenuItemCount();
    for (int i = 0; i < n; ++i) {
        RECT r;
        if (GetMenuItemRect(owner, static_cast<UINT>(i), &r) && screenPoint.x >= r.left && screenPoint.x < r.right &&
            screenPoint.y >= r.top && screenPoint.y < r.bottom)
            return i;
    }
    return -1;
}

CMenu::~CMenu() { DestroyMenu(); }

QMenu* CMenu::GetQMenu() const { return m_menu.data(); }

BOOL CMenu::CreatePopupMenu()
{
    DestroyMenu();
    // The new menu has no parent, so this object must delete it until it is appended to another
    // menu as a sub-menu.
    m_menu = new QMenu;
    m_owned = true;
    return TRUE;
}

BOOL CMenu::CreateMenu() { return CreatePopupMenu(); }

BOOL CMenu::DestroyMenu()
{
    // The order matters: the registration is cleared while the menu can still be reached, and the
    // sub-menu wrappers go before the QMenu that holds their menus. A menu that is only wrapped
    // stays alive.
    SetPermanent(false);
    m_subMenus.clear();
    if (m_owned && m_menu)
        delete m_menu.data();
    m_menu = nullptr;
    m_owned = false;
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT id)
{
    // The template is looked up first, so an unknown id leaves the current menu as it was.
    const vx::res::MenuTemplate* t = vx::res::FindMenuTemplate(id);
    if (!t)
        return FALSE;
    CreatePopupMenu();
    // levels[d] is the menu that takes items of depth d. For depths 0 (a popup), 1, 1, 0 the popup
    // adds a second level, the next two items go into it, and the last one cuts the list back to
    // the root.
    std::vector<QMenu*> levels{m_menu};
    for (const vx::res::MenuItem& item : t->items) {
        if (item.depth < 0 || item.depth >= static_cast<int>(levels.size()))
            continue;   // an item deeper than any open sub-menu has no place
        levels.resize(static_cast<size_t>(item.depth) + 1);
        QMenu* into = levels.back();
        const QString text = item.text ? QString::fromUtf16(item.text) : QString();
        if (item.flags & MF_POPUP) {
            // The sub-menu is a child of the menu it opens from: it is deleted with it, and
            // OwnerOf can climb from it to the root.
            auto* sub = new QMenu(text, into);
            QAction* a = into->addMenu(sub);
            a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            levels.push_back(sub);
        } else if (item.flags & MF_SEPARATOR) {
            into->addSeparator();
        } else {
            QAction* a = into->addAction(text);
            a->setData(item.id);
            ApplyItemFlags(a, item.flags);
        }
    }
    return TRUE;
}

namespace {
constexpr const char* kPermanentProperty = "vxPermanentMenu";
}

CMenu* CMenu::FromHandlePermanent(const QMenu* menu)
{
    // The property stores the object's address as a number. A menu without it yields 0 and so
    // null. The address is valid only as long as the registered object clears it before going
    // away, which Detach and DestroyMenu do.
    return menu ? reinterpret_cast<CMenu*>(menu->property(kPermanentProperty).value<qulonglong>()) : nullptr;
}

void CMenu::SetPermanent(bool permanent)
{
    if (!m_menu)
        return;
    if (permanent)
        m_menu->setProperty(kPermanentProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(this)));
    else if (FromHandlePermanent(m_menu) == this)
        m_menu->setProperty(kPermanentProperty, QVariant());
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    if (!m_menu || pos < 0 || pos >= m_menu->actions().size())
        return nullptr;
    QMenu* sub = m_menu->actions()[pos]->menu();
    if (!sub)
        return nullptr;
    // The registered object is preferred, so that callers meet the same CMenu the program keeps
    // for that menu.
    if (CMenu* permanent = FromHandlePermanent(sub))
        return permanent;
    // One wrapper is kept per sub-menu, and repeated calls return the same pointer. It belongs to
    // this object: callers must not delete it, nor use it after Detach, DestroyMenu or the
    // deletion of that sub-menu.
    std::unique_ptr<CMenu>& wrapper = m_subMenus[sub];
    if (!wrapper) {
        wrapper = std::make_unique<CMenu>();
        wrapper->m_menu = sub;
    }
    return wrapper.get();
}

int CMenu::GetMenuItemCount() const { return m_menu ? static_cast<int>(m_menu->actions().size()) : -1; }

UINT CMenu::GetMenuItemID(int pos) const
{
    if (!m_menu || pos < 0 || pos >= m_menu->actions().size())
        return 0;
    QAction* a = m_menu->actions()[pos];
    // A sub-menu's item gives kNoItem, while a separator or a position out of range gives 0.
    return a->menu() ? kNoItem : CommandOf(a);
}

QAction* CMenu::FindItem(UINT idOrPos, UINT flags, QMenu** owner) const
{
    if (!m_menu)
        return nullptr;
    // By position only this menu's own items count; by command the search goes down into
    // sub-menus. `owner` is written only when an item is found, so a caller can preset a default,
    // as InsertMenu does.
    if (flags & MF_BYPOSITION) {
        const auto actions = m_menu->actions();
        if (idOrPos >= static_cast<UINT>(actions.size()))
            return nullptr;
        if (owner)
            *owner = m_menu;
        return actions[static_cast<int>(idOrPos)];
    }
    return FindCommand(m_menu, idOrPos, owner);
}

UINT CMenu::CheckMenuItem(UINT idOrPos, UINT flags)
{
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return kNoItem;
    // The return value is the state before the change, so that a caller can restore it; kNoItem
    // says that there was no such item.
    const UINT before = a->isChecked() ? MF_CHECKED : MF_UNCHECKED;
    SetItemCheck(a, (flags & MF_CHECKED) != 0);
    return before;
}

UINT CMenu::EnableMenuItem(UINT idOrPos, UINT flags)
{
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return kNoItem;
    // Grey and disabled are one state here: either flag disables the action, and the former state
    // is reported as MF_GRAYED.
    const UINT before = a->isEnabled() ? MF_ENABLED : MF_GRAYED;
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    return before;
}

UINT CMenu::GetMenuState(UINT idOrPos, UINT flags) const
{
    QAction* a = FindItem(idOrPos, flags);
    return a ? GetMenuItemState(a) : kNoItem;
}

UINT GetMenuItemState(const QAction* a)
{
    // The action must not be null. A result of 0 describes a plain item that is enabled and
    // unchecked.
    UINT state = 0;
    if (a->isSeparator())
        state |= MF_SEPARATOR;
    if (a->menu())
        state |= MF_POPUP;
    if (a->isChecked())
        state |= MF_CHECKED;
    if (!a->isEnabled())
        state |= MF_GRAYED;
    return state;
}

int CMenu::GetMenuString(UINT idOrPos, QString& text, UINT flags) const
{
    QAction* a = FindItem(idOrPos, flags);
    // The text is replaced in any case, so a missing item gives an empty string and length 0, just
    // as an item without text does.
    text = a ? a->text() : QString();
    return static_cast<int>(text.size());
}

BOOL CMenu::ModifyMenu(UINT idOrPos, UINT flags, UINT_PTR newId, const QString& text)
{
    // A temporary object over a menu that has a permanent one (WM_INITMENUPOPUP's) renames through that one.
    if (CMenu* permanent = FromHandlePermanent(m_menu); permanent && permanent != this)
        return permanent->ModifyMenu(idOrPos, flags, newId, text);
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return FALSE;
    if (flags & MF_SEPARATOR) {
        a->setSeparator(true);
        return TRUE;
    }
    a->setText(text);
    // A sub-menu's item keeps its data, as it opens a menu and sends no command, so newId has no
    // effect on it. The flags then replace the check and enable states as a whole; a caller that
    // wants to keep a check mark must pass MF_CHECKED again.
    if (!a->menu())
        a->setData(static_cast<UINT>(newId));
    ApplyItemFlags(a, flags);
    return TRUE;
}

// The two differ only for a sub-menu: RemoveMenu takes its item away and leaves the QMenu alive
// under its parent, DeleteMenu destroys it as well.
BOOL CMenu::RemoveMenu(UINT idOrPos, UINT flags) { return TakeItem(idOrPos, flags, false); }
BOOL CMenu::DeleteMenu(UINT idOrPos, UINT flags) { return TakeItem(idOrPos, flags, true); }

BOOL CMenu::TakeItem(UINT idOrPos, UINT flags, bool destroySubMenu)
{
    QMenu* owner = nullptr;
    QAction* a = FindItem(idOrPos, flags, &owner);
    if (!a || !owner)
        return FALSE;
    owner->removeAction(a);
    if (QMenu* sub = a->menu()) {   // a sub-menu's item belongs to the sub-menu itself
        if (destroySubMenu) {
            // The wrapper goes before the menu it points to; a pointer obtained from GetSubMenu
            // for it is invalid from here on.
            m_subMenus.erase(sub);
            delete sub;
        }
    } else if (a->parent() == owner) {
        delete a;
    }
    return TRUE;
}

QAction* CMenu::MakeItem(UINT flags, UINT_PTR id, const QString& text)
{
    // Callers check m_menu first, as it becomes the action's parent. A separator gets neither id
    // nor states.
    auto* a = new QAction(text, m_menu);
    if (flags & MF_SEPARATOR) {
        a->setSeparator(true);
        return a;
    }
    a->setData(static_cast<UINT>(id));
    ApplyItemFlags(a, flags);
    return a;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const QString& text)
{
    if (!m_menu)
        return FALSE;
    m_menu->addAction(MakeItem(flags, id, text));
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, CMenu* popup, const QString& text)
{
    if (!m_menu || !popup || !popup->m_menu || !(flags & MF_POPUP))
        return FALSE;
    QMenu* sub = popup->m_menu;
    // The window flags are passed along because setParent with the parent alone would clear them
    // and turn the popup into an embedded child widget. The new parent also lets OwnerOf reach the
    // root's owner.
    sub->setParent(m_menu, sub->windowFlags());
    sub->setTitle(text);
    m_menu->addMenu(sub);
    // The CMenu still refers to the sub-menu and can go on changing it, but its destructor no
    // longer deletes it.
    popup->m_owned = false;   // this menu owns it now
    return TRUE;
}

BOOL CMenu::InsertMenu(UINT pos, UINT flags, UINT_PTR id, const QString& text)
{
    if (!m_menu)
        return FALSE;
    // By command the item may lie in a sub-menu; `owner` then becomes that menu, and the new item
    // goes there, before the one found. By position it stays this menu.
    QMenu* owner = m_menu;
    QAction* before = FindItem(pos, flags, &owner);
    if (!before && (flags & MF_BYPOSITION) == 0)
        return FALSE;
    QAction* a = MakeItem(flags, id, text);
    // MakeItem made this menu the parent. The menu that shows the item has to own it, or TakeItem
    // would not delete it.
    a->setParent(owner);
    // With three items and position 7, `before` is null and insertAction appends the new item as
    // the fourth.
    owner->insertAction(before, a);   // no item at that position: at the end
    return TRUE;
}

QStringList CMenu::DescribeItems() const
{
    QStringList out;
    if (m_menu)
        Describe(m_menu, QString(), out);
    return out;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWndBase* owner, const RECT*)
{
    if (!m_menu)
        return FALSE;
    // The owner sets the items' states now, then the menu's sub-menus tell it before they open.
    if (owner) {
        // The link is in place before the hooks and the message, since the sub-menus look up their
        // owner through it when they open.
        SetOwner(m_menu, owner->GetSafeHwnd().Link());
        HookSubMenus(m_menu);
        owner->DeliverMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), 0);
    }
    vx::ui::Interaction in;
    in.kind = vx::ui::Interaction::Kind::PopupMenu;
    in.text = QStringLiteral("%1,%2").arg(x).arg(y);
    in.flags = flags;
    in.window = m_menu;
    // The items are described after the owner has handled WM_INITMENUPOPUP, so the list shows the
    // states it has just set.
    in.items = DescribeItems();
    const vx::ui::Answer answer = vx::ui::Run(in, &RealTrack, owner ? owner->Widget() : nullptr);
    // Only an enabled command of this menu can be chosen.
    UINT chosen = answer.code > 0 ? static_cast<UINT>(answer.code) : 0;
    if (chosen) {
        // The returned code is looked up in the menu again and not taken as it comes. The climb
        // starts at the item and passes each menu above it, so a command in an open-looking item
        // under a greyed sub-menu is refused too. This menu itself is exempt, as its own menu
        // action is not an item of it.
        QAction* a = FindItem(chosen, MF_BYCOMMAND);
        for (QObject* p = a; a && p; p = p->parent())
            if (auto* m = qobject_cast<QMenu*>(p); m && !m->menuAction()->isEnabled() && m != m_menu)
                a = nullptr;   // inside a greyed sub-menu
        if (!a || !a->isEnabled())
            chosen = 0;
    }
    // With TPM_RETURNCMD the result is the command id itself, or 0 for no choice, and the owner
    // gets no WM_COMMAND.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (!chosen)
        return FALSE;
    if (owner)
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}
