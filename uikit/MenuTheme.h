// The toolkit's menu themes: twelve looks by id (0..11), created at start in the order 6, 7, 0, 1, 2, 3, 8, 9, 10,
// 11, 4, 5 by the program-wide menu hook object (MenuExHook.h). The even ids draw their menu windows' borders and
// shadows themselves. Theme 2 is current at first; the main window selects theme 8 (9 under a compatibility layer,
// where menu windows cannot have their own borders: an even id 0..10 stands for the next odd one).
//
// A theme holds the three item operations of its look (measure, draw, draw title; run on the item's own CMenuEx)
// and the operations the menu window calls to size itself and to paint its border, its own drop shadow and its
// background. Besides: the menu and menu-bar background colours, the flat themes' menu-bar brush and FillGradient.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QImage>

#include <memory>

class CDC;
class CMenuEx;
class QMenu;
struct CMenuHookData;
struct DRAWITEMSTRUCT;
struct MEASUREITEMSTRUCT;

constexpr DWORD MENU_THEME_OWN_BORDER = 0x1;
// Timer of a layered menu window that restores its transparency.
constexpr UINT kMenuLayerTimer = 4660;

// The item operations of a look, run on the item's own CMenuEx.
using MenuMeasureOp = void (*)(CMenuEx& menu, MEASUREITEMSTRUCT* measure, BOOL menuBar);
using MenuDrawOp = void (*)(CMenuEx& menu, DRAWITEMSTRUCT* draw, BOOL menuBar);

// Styles of a docked control bar for the gripper and corners.
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD CBRS_FLOATING = 0x00000001;
constexpr DWORD CBRS_ALIGN_TOP_OR_BOTTOM = 0x0000A000;

class CMenuTheme {
public:
    CMenuTheme(int id, MenuMeasureOp measure, MenuDrawOp draw, MenuDrawOp title, DWORD flags);
    virtual ~CMenuTheme();
    CMenuTheme(const CMenuTheme&) = delete;
    CMenuTheme& operator=(const CMenuTheme&) = delete;

    // A menu window is taken over (the record tells whether it is themed) or let go.
    virtual BOOL AttachMenuWindow(QMenu* window);
    virtual void DetachMenuWindow(QMenu* window);
    virtual BOOL HasOwnBorder() const { return (m_dwFlags & MENU_THEME_OWN_BORDER) != 0; }
    virtual void UpdateSysColors();
    virtual void UpdateBorderSizes();
    // Border and own shadow of a menu window w x h (window coordinates) on `dc`.
    virtual BOOL DrawMenuBorder(CMenuHookData* record, CDC* dc, int w, int h, BOOL afterDefault);
    // Fills the client rectangle (window coordinates) with the menu background.
    virtual BOOL EraseMenuBackground(CMenuHookData* record, CDC* dc, const RECT& client);
    // The client rectangle inside a window rectangle; always FALSE (the default handling goes on).
    virtual BOOL AdjustClientRect(QMenu* window, RECT* rect);
    // The window's place before it is shown: y one pixel up, so that a popup overlaps its menu-bar item.
    virtual BOOL AdjustWindowPos(QMenu* window, RECT* rect);
    virtual BOOL GetDefaultPaintRect(QMenu* window, RECT* rect);
    virtual void DrawGripper(CDC* dc, const RECT& bar, DWORD style, int l, int t, int r, int b);
    virtual void DrawBarCorners(CDC* dc, const RECT& bar, DWORD style);
    virtual void Get2003Colors(COLORREF* light, COLORREF* light2, COLORREF* dark, COLORREF* darker);

    // The four strips between two rectangles.
    void FillRing(CDC* dc, const RECT& outer, const RECT& inner, COLORREF colour);
    // At each corner the corner pixel and its two neighbours along the edges.
    void DrawCornerPixels(CDC* dc, const RECT& r, COLORREF colour);
    // The own drop shadow along the right and bottom 4 pixels of a w x h window: each pixel of `captured` (what
    // lay under the window) darkened by the ramp; without a capture, black of the matching opacity is drawn
    // instead, to lie over whatever is under the window's translucent margin.
    void DrawMenuShadow(CDC* dc, int w, int h, const QImage& captured);
    // Just before a taken-over menu window shows: what the screen shows under it and its shadow ((w + 10) x (h + 10)
    // from its top-left corner) goes into its record, once, for the shadow to darken. Only where the window's margin
    // cannot be see-through (no compositing manager, or a window made opaque), and only for a theme that draws the
    // shadow itself.
    void CaptureMenuBackground(CMenuHookData* record);

    int m_nId;
    DWORD m_dwFlags;
    MenuMeasureOp m_pfnMeasureItem;
    MenuDrawOp m_pfnDrawItem;
    MenuDrawOp m_pfnDrawTitle;
    int m_nBorderLeft = 2;
    int m_nBorderTop = 2;
    int m_nBorderRight = 2;
    int m_nBorderBottom = 2;
    COLORREF m_clrBtnFace = 0;
    COLORREF m_clrBtnShadow = 0;
    COLORREF m_clrBtnHighlight = 0;
    COLORREF m_clrBtnText = 0;
    COLORREF m_clrWindowFrame = 0;
};

class CMenuThemeXP : public CMenuTheme {
public:
    using CMenuTheme::CMenuTheme;
    BOOL DrawMenuBorder(CMenuHookData* record, CDC* dc, int w, int h, BOOL afterDefault) override;
    BOOL EraseMenuBackground(CMenuHookData* record, CDC* dc, const RECT& client) override;
    // Opens the popup's border where it touches the pressed menu-bar item.
    void DrawBarJoin(CMenuHookData* record, CDC* dc, int w, int h);
};

class CMenuTheme2003 : public CMenuThemeXP {
public:
    using CMenuThemeXP::CMenuThemeXP;
};

// The ramp of the own drop shadow: the factor (of 255) for the pixel (x, y) of a w x h window, 255 outside the
// 4-pixel strips and in their first 4 rows or columns.
int MenuShadowFactor(int x, int y, int w, int h);
// The same ramp along one edge without its far end: `edge` 0 for the outermost line of the strip, `pos` counted
// from the start of the edge (255 for the first 4).
int MenuShadowRamp(int edge, int pos);

// --- The theme list (kept by the hook object) ------------------------------------------------------------------
// Makes the theme with `id` current; returns the previous current id (-1 when there was none), or -1 without
// change when no theme has the id.
int SetMenuTheme(int id);
int SelectMenuTheme(int id);
CMenuTheme* GetCurrentMenuTheme();
int GetMenuThemeId();
// The ids of the registered themes in their order of creation.
int GetMenuThemeIds(int* ids, int capacity);
// The compatibility-layer flag (an even id stands for the next odd one).
void SetMenuAlternateStyle(bool alternate);
// Back to the start: the twelve themes, theme 2 current, the start environment (tests).
void ResetMenuThemes();

// --- Colours of menus and menu bars -----------------------------------------------------------------------------
// The background brush colour of the menu when it has one, else COLOR_MENUBAR (flat menus) or COLOR_MENU.
COLORREF GetMenuBackColor(QMenu* menu);
// The menu-bar colour of the looks.
COLORREF GetMenuBarColor(QMenu* menu);
COLORREF GetMenuBarFaceColor();

// The cached menu-bar brush of the current theme: type 2 (solid face colour), 8 and 10 (a gradient pattern
// from the bar colour to its light companion over the first 700 pixels).
class CNewBrush {
public:
    CNewBrush(int type, COLORREF colour, COLORREF colour2);
    int m_nType;
    COLORREF m_clr;
    COLORREF m_clr2;
    // The pattern (20 rows high) of a gradient brush; null for a solid one.
    QImage m_pattern;
    // Fills `r` of `dc`; the pattern starts at `origin` (the frame's window corner) so that it runs on across items.
    void Fill(CDC* dc, const RECT& r, POINT origin = POINT{0, 0}) const;
};
// Null for the themes without a bar brush (0, 1, 4-7).
const CNewBrush* GetMenuBarBrush();
// Sets the menu-bar brush as the background of the menu bar that shows `menu` (nothing without a brush).
void SetMenuBarBackground(CMenuEx* menu);

// A gradient from the start colour (left or top edge) to the end colour, per channel. With `nearest` on a
// palette display, or where the shaded fill is not available, the rectangle is filled with the end colour and
// painted in bands 2 pixels wide.
void FillGradient(CDC* dc, const RECT& r, COLORREF start, COLORREF end, BOOL horizontal, BOOL nearest);
// The band form of FillGradient (also what a palette display gets).
void FillGradientBands(CDC* dc, const RECT& r, COLORREF start, COLORREF end, BOOL horizontal, BOOL nearest);

// --- Toolkit settings (the program keeps the defaults) ---------------------------------------------------------
struct MenuExSettings {
    BOOL bSelectDisabledItems = TRUE;
    BOOL bDarkenedIcons = TRUE;
    int nDarkenAmount = 50;
    BOOL bThemeAllMenus = TRUE;
    BOOL bShowAccelerators = TRUE;
    int nMenuAlpha = 255;
};
MenuExSettings& GetMenuExSettings();

// Depth first over the items, the menu or sub-menu that holds an item with this id; null when none.
QMenu* FindMenuWithItem(QMenu* menu, UINT id);
