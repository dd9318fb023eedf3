// The toolkit's menu style: Qt's menus and menu bars of CMenuEx menus ask it to measure and draw their items, and
// it hands each item, as the owner-drawn item record of its menu, to the CMenuEx that holds it (which calls the
// current theme). Menu windows the hook has taken over get the theme's border, shadow and background from it.
#pragma once

class CMenuEx;
class QWidget;

// Puts a menu or menu bar under the toolkit's style (once).
void AttachMenuExStyle(QWidget* menuOrBar);
// Repaints the menu bars that show the items of `menu` (a menu-bar item changed its open look).
void RepaintMenuBarsOf(CMenuEx* menu);
