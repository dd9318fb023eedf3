// The toolkit's menu (CMenuEx) over the platform's menu: context menus, the main window's menu bar and its plug-in
// submenu use it. Items are drawn plainly for now; the current look is chosen by the theme registry (MenuTheme.h).
#pragma once

#include "platform/ui/Menu.h"

class CWndBase;

class CMenuEx : public CMenu {
public:
    explicit CMenuEx(CWndBase* parent = nullptr) : m_pParent(parent) {}

    // Appends an item (flags as AppendMenu; `iconIndex` -1 for none: icons come with the drawn look).
    BOOL AppendMenuItem(UINT flags, UINT_PTR id, const QString& text, int iconIndex = -1);
    // Removes the item at `pos` (MF_BYPOSITION) or with the id (MF_BYCOMMAND); a submenu goes with it.
    BOOL DeleteMenu(UINT idOrPos, UINT flags);
    CWndBase* GetParentWnd() const { return m_pParent; }

private:
    CWndBase* m_pParent;
};
