// The toolkit's menu (CMenuEx) over the platform's menu: context menus, the main window's menu bar and its plug-in
// sub-menu use it. Every item of a CMenuEx menu carries a CMenuExItemData (its text, flags, command and icon) on its
// QAction and is measured and drawn by the current menu theme (MenuTheme.h) through the toolkit's menu style; one
// CMenuEx wrapper per sub-menu is the sub-menu's permanent object, so GetSubMenu gives it back.
//
//     CMenuEx menu;
//     menu.LoadMenu(5594);
//     CMenu* popup = menu.GetSubMenu(0);          // the CMenuEx of the pop-up
//     menu.RemoveMenu(35233, MF_BYCOMMAND);       // found in whichever sub-menu holds it
//     popup->TrackPopupMenu(TPM_RIGHTBUTTON, pt.x, pt.y, this);
#pragma once

#include "platform/ui/DC.h"
#include "platform/ui/Menu.h"

#include <QString>

#include <memory>
#include <vector>

class CMenuExIcons;
class CWndBase;
class QAction;
struct DRAWITEMSTRUCT;
struct MEASUREITEMSTRUCT;

// One entry of an accelerator table: FALT, FCONTROL, FSHIFT, FVIRTKEY in `fVirt`; the key is a Qt key code for
// FVIRTKEY entries, else a character.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
struct ACCEL {
    BYTE fVirt = 0;
    int key = 0;
    UINT cmd = 0;
};
using CAcceleratorTable = std::vector<ACCEL>;
// The accelerator source "the main window's default table" (which a dialog main window does not have).
inline const CAcceleratorTable* const kDefaultAccelerators = reinterpret_cast<const CAcceleratorTable*>(-1);

// The toolkit's own item states: a pressed menu-bar command, and an item of a vertical menu bar.
constexpr UINT ODS_BARCOMMAND = 0x0800;
constexpr UINT ODS_VERTICALBAR = 0x8000;
// Style flags of title items: a title, vertical, gradient background, sunken frame, etched lines, rounded
// background, centred text.
constexpr int MENU_TITLE = 0x1;
constexpr int MENU_TITLE_VERTICAL = 0x2;
constexpr int MENU_TITLE_GRADIENT = 0x4;
constexpr int MENU_TITLE_SUNKEN = 0x8;
constexpr int MENU_TITLE_ETCHED = 0x10;
constexpr int MENU_TITLE_ROUNDED = 0x20;
constexpr int MENU_TITLE_CENTRED = 0x40;

class CMenuExItemData {
public:
    CMenuExItemData() = default;
    virtual ~CMenuExItemData();
    CMenuExItemData(const CMenuExItemData&) = delete;
    CMenuExItemData& operator=(const CMenuExItemData&) = delete;

    // The text to show: without a table cut at the first tab; with a table (or the default one) and no tab, the
    // command's accelerator text after a tab. A pop-up item never gets accelerator text.
    virtual QString GetString(const CAcceleratorTable* table) const;
    virtual void SetString(const QString& text);
    // Takes a counted reference on `icons` and lets go of the old store.
    void SetIconStore(CMenuExIcons* icons);

    QString m_strText;
    int m_nStyle = 0;
    UINT m_nFlags = 0;
    UINT_PTR m_nID = 0;   // a pop-up item: its sub-menu
    int m_bInUse = 0;
    CMenuExIcons* m_pIcons = nullptr;
    int m_nIconIndex = -1;
    int m_nReserved = 0;
};

// A menu title (an owner-drawn separator at position 0); no menu of this program has one.
class CMenuExItemDataTitle : public CMenuExItemData {
public:
    COLORREF m_clrText = 0xFF000000;
    COLORREF m_clrGradient = 0xFF000000;
    COLORREF m_clrBack = 0xFF000000;
    CFont m_font;
};

// The accelerator text of a command ("Ctrl+Shift+S", several joined by ", "); empty when the table has none.
QString AcceleratorText(const CAcceleratorTable& table, UINT command);

class CMenuEx : public CMenu {
public:
    explicit CMenuEx(CWndBase* parentWnd = nullptr);
    explicit CMenuEx(QMenu* parentMenu);
    ~CMenuEx() override;

    // The CMenuEx that is the permanent object of a menu, null for a plain menu.
    static CMenuEx* FromMenu(const QMenu* menu);

    // Loads a menu resource and turns it owner-drawn, with one CMenuEx per sub-menu (this one is a menu bar).
    BOOL LoadMenu(UINT id);
    BOOL LoadMenuHandle(QMenu* menu);
    BOOL DestroyMenu();
    BOOL CreatePopupMenu();

    // Puts a title (an owner-drawn separator with title data) at position 0, or changes the one there; `style`
    // takes the MENU_TITLE_ flags.
    BOOL SetMenuTitle(const QString& title, int style);
    BOOL AppendMenuItem(UINT flags, UINT_PTR id, const QString& text, int iconIndex = -1);
    BOOL AppendMenuItem(const QString& text, UINT flags, UINT_PTR id, int iconIndex = -1);
    BOOL AppendOwnerDrawnItem(const QString& text, UINT flags, UINT_PTR id, CMenuExIcons* icons, int iconIndex);
    BOOL RemoveMenu(UINT idOrPos, UINT flags);
    BOOL DeleteMenu(UINT idOrPos, UINT flags);
    BOOL ModifyMenu(UINT idOrPos, UINT flags, UINT_PTR newId, const QString& text) override;
    BOOL ModifyItemIcon(const QString* text, UINT id, CMenuExIcons* icons, int index);
    // The icons of a toolbar resource for the commands it lists.
    BOOL LoadToolBar(UINT toolbarId);
    CMenuExIcons* FindToolBarIcons(UINT toolbarId);
    BOOL ApplyIconStore(CMenuExIcons* icons);

    // The menu (this one or a sub-menu, depth first) holding the command and its position; null and -1 if none.
    CMenuEx* FindCommand(UINT_PTR id, int* position);
    CMenuExItemData* FindItemData(UINT_PTR id);
    // The item data of the item at `pos` of this menu, null when none.
    CMenuExItemData* ItemDataAt(int pos) const;
    int GetItemDataCount() const { return static_cast<int>(m_items.size()); }

    // Brings the item data in step with the menu's items (also after items were added with the platform's calls).
    void ConvertToOwnerDrawn();
    BOOL SetItemId(UINT_PTR oldId, UINT_PTR newId);

    virtual void MeasureItem(MEASUREITEMSTRUCT* measure);
    virtual void DrawItem(DRAWITEMSTRUCT* draw);
    virtual void DrawTitle(DRAWITEMSTRUCT* draw, BOOL menuBar);
    BOOL IsMenuBarItem(UINT_PTR id);
    virtual BOOL OnBeforePopup();
    virtual BOOL OnAfterPopup();
    // MAKELRESULT(position, MNC_EXECUTE) for the first item whose text holds "&" and the character, else 0.
    LRESULT FindMnemonic(QChar typed, UINT flags, QMenu* menu);

    // The theme operations (MenuExDraw.cpp): the classic looks (0, 1 and 4, 5) measure as classic, the gradient look
    // (6, 7) as gradient, the flat ones (XP 2, 3 and 2003 8-11) as flat.
    void MeasureItemClassic(MEASUREITEMSTRUCT* measure, BOOL menuBar);
    void MeasureItemGradient(MEASUREITEMSTRUCT* measure, BOOL menuBar);
    void MeasureItemFlat(MEASUREITEMSTRUCT* measure, BOOL menuBar);
    void DrawItemClassic(DRAWITEMSTRUCT* draw, BOOL menuBar);
    void DrawItemFlatBar(DRAWITEMSTRUCT* draw, BOOL menuBar);
    void DrawItemGradient(DRAWITEMSTRUCT* draw, BOOL menuBar);
    void DrawItemXP(DRAWITEMSTRUCT* draw, BOOL menuBar);
    void DrawItem2003(DRAWITEMSTRUCT* draw, BOOL menuBar);
    void DrawTitleItem(DRAWITEMSTRUCT* draw, BOOL menuBar);
    void StoreItemScreenRect(CDC* dc, const RECT& r);
    static void DrawMarlettGlyph(CDC* dc, const RECT& r, int character, BOOL bold, COLORREF colour);
    void DrawCheckGlyph(CDC* dc, const RECT& r, int character, UINT state);
    void DrawSysCommandGlyph(CDC* dc, const RECT& r, UINT_PTR id, UINT state);
    void DrawSysCommandGlyphClassic(CDC* dc, const RECT& r, UINT_PTR id, UINT state);

    QMenu* GetParentMenu() const { return m_hParentMenu; }
    CWndBase* GetParentWnd() const { return m_pParentWnd; }
    BOOL IsPopup() const { return m_bPopup; }
    BOOL SetPopup(BOOL popup);
    CSize GetIconSize() const { return CSize(m_nIconWidth, m_nIconHeight); }
    void SetIconSize(int cx, int cy);
    const CAcceleratorTable* SetAccelerators(const CAcceleratorTable* table);
    const CAcceleratorTable* GetAccelerators() const { return m_hAccel; }
    COLORREF SetMaskColor(COLORREF colour);
    COLORREF GetMaskColor() const;
    const RECT& GetItemScreenRect() const { return m_rcMenuBarItem; }
    void SetItemScreenRect(const RECT& r) { m_rcMenuBarItem = r; }
    int GetOpenPopupCount() const { return m_nOpenPopups; }
    QWidget* GetOwnerWindow() const { return m_hOwner; }
    void SetOwnerWindow(QWidget* owner) { m_hOwner = owner; }
    void SetParentMenu(QMenu* parent) { m_hParentMenu = parent; }
    // The sub-menus this menu wrapped (and owns).
    int GetSubMenuCount() const { return static_cast<int>(m_subMenus.size()); }

    int m_nOpenPopups = 0;

private:
    friend void OnMenuExInitPopup(CWndBase*, CMenu*, UINT, BOOL);
    CMenuExItemData* FindUnusedItemData(UINT_PTR id);
    CMenuExItemData* CreateItemData(QAction* action, UINT flags, UINT_PTR id, const QString& text);
    void Register();
    void TakeItemDataOf(QAction* action, bool deleteSubMenu);
    BOOL RemoveByPosition(int pos, bool deleteSubMenu);
    // The looks' shared bodies (MenuExDraw.cpp): `look` is one of the MenuLook values there.
    void MeasureItemLook(MEASUREITEMSTRUCT* measure, BOOL menuBar, int look);
    void DrawItemFlatLook(DRAWITEMSTRUCT* draw, BOOL menuBar, bool xp);
    void DrawItemClassicLook(DRAWITEMSTRUCT* draw, BOOL menuBar, int look);
    // The normalised menu-bar state of an item (hot under the mouse, pressed while its popup is open).
    UINT MenuBarItemState(UINT state, bool opensSubMenu) const;

    std::vector<std::unique_ptr<CMenuExItemData>> m_items;
    std::vector<std::unique_ptr<CMenuEx>> m_subMenus;
    // Wrappers of sub-menus taken out with RemoveMenu: they live on with this menu.
    std::vector<std::unique_ptr<CMenuEx>> m_detached;
    int m_nIconWidth = 16;
    int m_nIconHeight = 15;
    QWidget* m_hOwner = nullptr;
    COLORREF m_clrTransparent = 0xFF000000;
    int m_bIconsAreIcons = 0;
    QMenu* m_hParentMenu = nullptr;
    CWndBase* m_pParentWnd = nullptr;
    BOOL m_bPopup = TRUE;
    RECT m_rcMenuBarItem{0, 0, 0, 0};
    int m_nSpare = 0;
    const CAcceleratorTable* m_hAccel = kDefaultAccelerators;
};

// A toolkit frame's WM_INITMENUPOPUP: prepares a CMenuEx popup (owner, conversion, open-popup count) and lets the
// hook take its window over.
void OnMenuExInitPopup(CWndBase* owner, CMenu* menu, UINT index, BOOL sysMenu);
// The menu-bar text of every look: "&&" gives "&", "&x" an underlined x unless DT_HIDEPREFIX is set.
constexpr UINT DT_HIDEPREFIX = 0x00100000;
constexpr UINT DT_RTLREADING = 0x00020000;
void DrawMenuText(CDC* dc, const QString& text, int length, const RECT& r, UINT format);
// The system colours of a system command id (masked with 0xFFF0) in 0xF000..0xF150.
bool IsSysCommandId(UINT_PTR id);
