#include "uikit/MenuExHook.h"

#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuExIcons.h"
#include "uikit/MenuTheme.h"

#include <QCursor>
#include <QMenu>

int GetOsVersionClass()
{
    // The toolkit's newest class: every decision made for the latest systems applies.
    return 7;
}

CMenuExHook::CMenuExHook() : m_nOsClass(GetOsVersionClass())
{
    // No remote session, no compatibility layer, no high contrast, no visual style, no system drop shadow and no
    // flat menus on this platform: the toolkit draws its own shadows. The themes are made once the object
    // exists (GetMenuExHook), since they read it.
}

CMenuExHook::~CMenuExHook()
{
    m_windows.clear();
    m_pCurrentTheme = nullptr;
    m_themes.clear();
}

void CMenuExHook::CreateThemes()
{
    m_themes.clear();
    m_pCurrentTheme = nullptr;
    struct Entry {
        int id;
        int kind;   // 0 classic, 1 XP, 2 2003
    };
    static constexpr Entry kOrder[] = {{6, 0}, {7, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1},
                                       {8, 2}, {9, 2}, {10, 1}, {11, 1}, {4, 0}, {5, 0}};
    for (const Entry& e : kOrder) {
        const DWORD flags = e.id % 2 == 0 ? MENU_THEME_OWN_BORDER : 0;
        // The measure and draw operations of the theme's look (each pair of ids shares one).
        MenuMeasureOp measure = [](CMenuEx& m, MEASUREITEMSTRUCT* mi, BOOL bar) { m.MeasureItemFlat(mi, bar); };
        MenuDrawOp draw = [](CMenuEx& m, DRAWITEMSTRUCT* d, BOOL bar) { m.DrawItem2003(d, bar); };
        switch (e.id / 2) {
        case 0:   // classic
            measure = [](CMenuEx& m, MEASUREITEMSTRUCT* mi, BOOL bar) { m.MeasureItemClassic(mi, bar); };
            draw = [](CMenuEx& m, DRAWITEMSTRUCT* d, BOOL bar) { m.DrawItemClassic(d, bar); };
            break;
        case 1:   // XP
            draw = [](CMenuEx& m, DRAWITEMSTRUCT* d, BOOL bar) { m.DrawItemXP(d, bar); };
            break;
        case 2:   // classic popups under a flat highlighted menu bar
            measure = [](CMenuEx& m, MEASUREITEMSTRUCT* mi, BOOL bar) { m.MeasureItemClassic(mi, bar); };
            draw = [](CMenuEx& m, DRAWITEMSTRUCT* d, BOOL bar) { m.DrawItemFlatBar(d, bar); };
            break;
        case 3:   // gradient
            measure = [](CMenuEx& m, MEASUREITEMSTRUCT* mi, BOOL bar) { m.MeasureItemGradient(mi, bar); };
            draw = [](CMenuEx& m, DRAWITEMSTRUCT* d, BOOL bar) { m.DrawItemGradient(d, bar); };
            break;
        default:   // 2003 (8, 9) and 2003 with the orange selection always (10, 11)
            break;
        }
        const MenuDrawOp title = [](CMenuEx& m, DRAWITEMSTRUCT* d, BOOL bar) { m.DrawTitleItem(d, bar); };
        std::unique_ptr<CMenuTheme> theme;
        if (e.kind == 2)
            theme = std::make_unique<CMenuTheme2003>(e.id, measure, draw, title, flags);
        else if (e.kind == 1)
            theme = std::make_unique<CMenuThemeXP>(e.id, measure, draw, title, flags);
        else
            theme = std::make_unique<CMenuTheme>(e.id, measure, draw, title, flags);
        AddMenuTheme(std::move(theme));
    }
    SetMenuTheme(2);
}

void CMenuExHook::Reset()
{
    m_bCompatibilityLayer = false;
    m_bHighContrast = false;
    m_bDropShadow = false;
    m_bFlatMenus = false;
    m_style = VisualStyle{};
    m_nColorCount = 0;
    m_hMenuAboutToOpen = nullptr;
    m_ptLastKey = QPoint(-1, -1);
    CreateThemes();
}

void CMenuExHook::SetSystemDropShadow(bool on)
{
    m_bDropShadow = on;
    for (const auto& theme : m_themes)
        theme->UpdateBorderSizes();
}

int CMenuExHook::GetDisplayColorCount() const
{
    if (m_nColorCount)
        return m_nColorCount;
    const int bits = vx::ui::ScreenDeviceCaps(BITSPIXEL);
    return bits > 8 ? 64000 : 1 << bits;
}

BOOL CMenuExHook::AddMenuTheme(std::unique_ptr<CMenuTheme> theme)
{
    if (!theme)
        return FALSE;
    for (const auto& t : m_themes)
        if (t.get() == theme.get())
            return FALSE;
    m_themes.push_back(std::move(theme));
    return TRUE;
}

int CMenuExHook::SetMenuTheme(int id)
{
    if (m_bCompatibilityLayer && id >= 0 && id <= 10 && id % 2 == 0)
        ++id;
    for (const auto& t : m_themes)
        if (t->m_nId == id) {
            const int previous = m_pCurrentTheme ? m_pCurrentTheme->m_nId : -1;
            m_pCurrentTheme = t.get();
            return previous;
        }
    return -1;
}

int CMenuExHook::GetCurrentThemeId() const { return m_pCurrentTheme ? m_pCurrentTheme->m_nId : -1; }

CMenuHookData* CMenuExHook::LookupMenuHookData(const QMenu* window) const
{
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.get();
}

BOOL CMenuExHook::SubclassMenuWindow(QMenu* window, bool sizeWindow)
{
    if (!window)
        return FALSE;
    BOOL result = FALSE;
    CMenuHookData* record = LookupMenuHookData(window);
    if (!record) {
        if (!CMenuEx::FromMenu(m_hMenuAboutToOpen))
            return FALSE;
        auto made = std::make_unique<CMenuHookData>();
        made->window = window;
        made->dwState = sizeWindow ? MHD_SIZEWINDOW : 0;
        made->pMenu = CMenuEx::FromMenu(m_hMenuAboutToOpen);
        made->bThemed = GetMenuExSettings().bThemeAllMenus || made->pMenu ? 1 : 0;
        m_hMenuAboutToOpen = nullptr;
        record = made.get();
        m_windows[window] = std::move(made);
        // The window is let go when it hides.
        if (!window->property("vxMenuHideHooked").toBool()) {
            window->setProperty("vxMenuHideHooked", true);
            QObject::connect(window, &QMenu::aboutToHide, window, [this, window] { UnsubclassMenuWindow(window); });
            // A window destroyed while taken over (a popup that never showed) only drops its record.
            QObject::connect(window, &QObject::destroyed, [this, window] { m_windows.erase(window); });
        }
        if (m_pCurrentTheme)
            m_pCurrentTheme->AttachMenuWindow(window);
        return TRUE;
    }
    if (m_hMenuAboutToOpen) {
        // A menu window used again for the next popup: its record takes that menu.
        record->pMenu = CMenuEx::FromMenu(m_hMenuAboutToOpen);
        record->bThemed = GetMenuExSettings().bThemeAllMenus || record->pMenu ? 1 : 0;
        m_hMenuAboutToOpen = nullptr;
        if (m_pCurrentTheme)
            m_pCurrentTheme->AttachMenuWindow(window);
    }
    return result;
}

void CMenuExHook::ForgetMenu(const CMenuEx* menu)
{
    for (auto& [window, record] : m_windows)
        if (record->pMenu == menu)
            record->pMenu = nullptr;
}

void CMenuExHook::UnsubclassMenuWindow(QMenu* window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    if (m_pCurrentTheme)
        m_pCurrentTheme->DetachMenuWindow(window);
    m_windows.erase(window);
}

CMenuExHook& GetMenuExHook()
{
    static CMenuExHook hook;
    static bool themesMade = false;
    if (!themesMade) {
        themesMade = true;
        hook.CreateThemes();
    }
    return hook;
}
