// The toolkit's menu style: Qt's menus and menu bars of CMenuEx menus ask it to measure and draw their items, and
// it hands each item, as the owner-drawn item record of its menu, to the CMenuEx that holds it (which calls the
// current theme). Menu windows the hook has taken over get the theme's border, shadow and background from it.
#pragma once

#include "platform/WinTypes.h"

class CMenuEx;
class QMenu;
class QWidget;

// Puts a menu or menu bar under the toolkit's style (once).
void AttachMenuExStyle(QWidget* menuOrBar);
// Stores the screen rectangle of the bar item that opens `popup` in the menu-bar CMenuEx `bar` (for the popup's
// border, which stays open where it touches the item); FALSE when no shown bar holds the item.
BOOL StoreMenuBarItemRect(CMenuEx* bar, QMenu* popup);
// Repaints the menu bars that show the items of `menu` (a menu-bar item changed its open look).
void RepaintMenuBarsOf(CMenuEx* menu);
