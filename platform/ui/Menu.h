// Menus from the resources (LoadMenu) or built by code, over QMenu: items by command id (searched through the
// sub-menus) or by position (MF_BYPOSITION), with check, enable, rename and remove, and TrackPopupMenu, which
// returns the chosen command (TPM_RETURNCMD) or posts it to the owner as WM_COMMAND (code 0).
//
//     CMenu menu;
//     menu.LoadMenu(5594);
//     CMenu* popup = menu.GetSubMenu(0);
//     popup->CheckMenuItem(35086, MF_CHECKED);
//     popup->RemoveMenu(35233, MF_BYCOMMAND);
//     popup->TrackPopupMenu(TPM_RIGHTBUTTON, pt.x, pt.y, this);
//
// TrackPopupMenu goes through the UI service: a test answers with the command to choose (0 for none); the
// interaction lists the menu's items with their states (see vx::ui::Interaction::items).
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/UiConstants.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class CMenu;
class CWndBase;
class QAction;
class QMenu;
namespace vx::ui::detail {
struct WindowLink;
// Makes the window of `link` the owner of `menu` and its sub-menus: it gets WM_INITMENUPOPUP before a sub-menu
// opens and WM_MEASUREITEM / WM_DRAWITEM for owner-drawn items.
void AttachMenuOwner(CMenu* menu, const std::shared_ptr<WindowLink>& link);
} // namespace vx::ui::detail

// The MF_ state flags of one item (separator, popup, checked, grayed), as GetMenuState answers them.
UINT GetMenuItemState(const QAction* item);

class CMenu {
public:
    CMenu();
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT id);
    // Wraps a menu that someone else owns (a temporary handle, as WM_INITMENUPOPUP gives one); Detach lets go.
    BOOL Attach(QMenu* menu);
    QMenu* Detach();
    BOOL CreatePopupMenu();
    BOOL CreateMenu();
    BOOL DestroyMenu();
    QMenu* GetQMenu() const;

    // The sub-menu at `pos` (owned by this menu), null when that item has none.
    CMenu* GetSubMenu(int pos) const;
    int GetMenuItemCount() const;
    // The command at `pos`; 0xFFFFFFFF for a sub-menu, 0 for a separator or a position beyond the end.
    UINT GetMenuItemID(int pos) const;

    // MF_CHECKED / MF_UNCHECKED with MF_BYCOMMAND or MF_BYPOSITION; returns the previous state, 0xFFFFFFFF when
    // there is no such item.
    UINT CheckMenuItem(UINT idOrPos, UINT flags);
    // MF_ENABLED / MF_GRAYED / MF_DISABLED; returns the previous state (MF_ENABLED or MF_GRAYED) or 0xFFFFFFFF.
    UINT EnableMenuItem(UINT idOrPos, UINT flags);
    // MF_CHECKED, MF_GRAYED, MF_SEPARATOR, MF_POPUP of an item; 0xFFFFFFFF when there is none.
    UINT GetMenuState(UINT idOrPos, UINT flags) const;
    int GetMenuString(UINT idOrPos, QString& text, UINT flags) const;
    // Gives an item a new command id and text (MF_SEPARATOR turns it into a separator). A menu that draws its own
    // items renames what it draws as well, whichever of its objects is called.
    virtual BOOL ModifyMenu(UINT idOrPos, UINT flags, UINT_PTR newId, const QString& text);
    // Takes an item out (a sub-menu stays alive for whoever holds it); DeleteMenu also destroys a sub-menu.
    BOOL RemoveMenu(UINT idOrPos, UINT flags);
    BOOL DeleteMenu(UINT idOrPos, UINT flags);
    // MF_STRING (with MF_CHECKED, MF_GRAYED) or MF_SEPARATOR.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const QString& text = QString());
    // MF_POPUP: `popup` becomes a sub-menu of this menu (this menu owns it from now on).
    BOOL AppendMenu(UINT flags, CMenu* popup, const QString& text);
    // MF_OWNERDRAW: an item the owner window measures (WM_MEASUREITEM) and draws (WM_DRAWITEM); `itemData` comes
    // back in both records.
    BOOL AppendMenu(UINT flags, UINT_PTR id, const void* itemData);
    BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id, const QString& text);

    // Shows the menu at the screen point, placed by the TPM_ alignment flags (left/centre/right of x, top/centre/
    // bottom at y); the owner gets WM_INITMENUPOPUP first. See the file comment. Returns the command with
    // TPM_RETURNCMD (0: none), otherwise TRUE when a command was chosen and posted.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWndBase* owner, const RECT* rect = nullptr);

    // The object that stands for `menu` for good (a toolkit menu registers itself), null when none.
    static CMenu* FromHandlePermanent(const QMenu* menu);

    // The menu's items as the UI service lists them.
    QStringList DescribeItems() const;

    // Where the menu's item `pos` is on the screen while the menu is up (for the menu bar of `owner`: the bar's
    // item); FALSE when it is not shown.
    BOOL GetMenuItemRect(CWndBase* owner, UINT pos, RECT* rect) const;
    // The position of the item at a screen point, -1 when none.
    int MenuItemFromPoint(CWndBase* owner, POINT screenPoint) const;

protected:
    // Makes this object the permanent one of its menu (or lets go of that role).
    void SetPermanent(bool permanent);

private:
    QAction* FindItem(UINT idOrPos, UINT flags, QMenu** owner = nullptr) const;
    QAction* MakeItem(UINT flags, UINT_PTR id, const QString& text);
    BOOL TakeItem(UINT idOrPos, UINT flags, bool destroySubMenu);

    QPointer<QMenu> m_menu;
    bool m_owned = false;
    mutable std::map<QMenu*, std::unique_ptr<CMenu>> m_subMenus;
};
