// The toolkit's program-wide menu object: the facts about the system that the looks depend on (operating-system
// class, remote session, compatibility layer, high contrast, visual style, display colours, system drop shadow,
// flat menus), the twelve menu themes with the current one, the list of icon stores, and the records of the menu
// windows it has taken over.
//
// A menu window is the popup's QMenu. It is taken over (SubclassMenuWindow) when a toolkit frame prepares a popup
// (OnMenuExInitPopup), before Qt sizes it: the current theme then gives it its border and shadow margin (see-through
// where the display composites windows, else a darkened copy of the screen taken as it shows); it is let go when the
// popup hides (aboutToHide), which ends in CMenuEx::OnAfterPopup. Popups tracked for other windows keep the style's
// plain frame; their items are drawn by the theme all the same.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QImage>
#include <QPoint>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class CMenuEx;
class CMenuExIcons;
class CMenuTheme;
class QMenu;

// The operating-system class the toolkit's decisions depend on; here always 7 (the newest class).
int GetOsVersionClass();

// Menu window record states.
constexpr DWORD MHD_SIZEWINDOW = 0x1;
constexpr DWORD MHD_STYLES_CHANGED = 0x2;
constexpr DWORD MHD_TIMER = 0x4;
constexpr DWORD MHD_PRINT = 0x8;

struct CMenuHookData {
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    POINT ptLast{0, 0};
    DWORD dwState = 0;
    int bNcPainted = 0;
    QPointer<QMenu> window;   // the menu window, which is also the menu
    CMenuEx* pMenu = nullptr;  // its CMenuEx, null for a plain menu
    QImage background;         // what lay under the window as it showed (none where its margin is see-through)
    int bThemed = 0;
    // The contents margins the theme gave the window, restored when it is let go.
    RECT savedMargins{0, 0, 0, 0};
    bool translucent = false;  // its margin is see-through: the display composites it over what lies beneath
};

class CMenuExHook {
public:
    // The visual style in force: inactive on this system unless a setting emulates a scheme.
    struct VisualStyle {
        bool active = false;
        bool windowThemeOpens = false;             // the "Window" class theme data opens
        std::optional<COLORREF> captionColour;     // its property 3821
        std::optional<COLORREF> fillColour;        // its property 3805
    };

    CMenuExHook();
    ~CMenuExHook();
    CMenuExHook(const CMenuExHook&) = delete;
    CMenuExHook& operator=(const CMenuExHook&) = delete;

    int GetOsClass() const { return m_nOsClass; }
    bool IsRemoteSession() const { return m_bRemoteSession; }
    // Under a compatibility layer menu windows keep the system's borders (the odd themes).
    bool IsCompatibilityLayer() const { return m_bCompatibilityLayer; }
    bool IsHighContrast() const { return m_bHighContrast; }
    bool IsVisualStyleActive() const { return m_style.active; }
    const VisualStyle& GetVisualStyle() const { return m_style; }
    // 64000 for a true-colour display.
    int GetDisplayColorCount() const;
    bool HasSystemDropShadow() const { return m_bDropShadow; }
    bool HasFlatMenus() const { return m_bFlatMenus; }

    // Settings of tests (the program keeps what the constructor found).
    void SetCompatibilityLayer(bool on) { m_bCompatibilityLayer = on; }
    void SetHighContrast(bool on) { m_bHighContrast = on; }
    void SetVisualStyle(const VisualStyle& style) { m_style = style; }
    void SetDisplayColorCount(int count) { m_nColorCount = count; }
    void SetSystemDropShadow(bool on);
    // Back to what the constructor found, with a fresh theme list and theme 2 current.
    void Reset();

    BOOL AddMenuTheme(std::unique_ptr<CMenuTheme> theme);
    int SetMenuTheme(int id);
    CMenuTheme* GetCurrentTheme() const { return m_pCurrentTheme; }
    int GetCurrentThemeId() const;
    const std::vector<std::unique_ptr<CMenuTheme>>& Themes() const { return m_themes; }

    // The icon stores, each listed from its creation until its last reference goes.
    std::vector<CMenuExIcons*>& IconStores() { return m_iconStores; }

    // The menu about to open (set by OnMenuExInitPopup, taken when its window is subclassed).
    QPointer<QMenu> m_hMenuAboutToOpen;
    // Where the cursor was at the last key press in a menu window.
    QPoint m_ptLastKey{-1, -1};

    BOOL SubclassMenuWindow(QMenu* window, bool sizeWindow);
    void UnsubclassMenuWindow(QMenu* window);
    CMenuHookData* LookupMenuHookData(const QMenu* window) const;
    // A CMenuEx going away: no record keeps pointing at it.
    void ForgetMenu(const CMenuEx* menu);

    // The twelve themes in their order of creation, theme 2 current.
    void CreateThemes();

private:

    int m_nOsClass;
    bool m_bRemoteSession = false;
    bool m_bCompatibilityLayer = false;
    bool m_bHighContrast = false;
    bool m_bDropShadow = false;
    bool m_bFlatMenus = false;
    VisualStyle m_style;
    int m_nColorCount = 0;   // 0: ask the screen
    std::vector<std::unique_ptr<CMenuTheme>> m_themes;
    CMenuTheme* m_pCurrentTheme = nullptr;
    std::vector<CMenuExIcons*> m_iconStores;
    std::map<const QMenu*, std::unique_ptr<CMenuHookData>> m_windows;
};

CMenuExHook& GetMenuExHook();
