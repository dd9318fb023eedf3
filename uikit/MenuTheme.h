// The toolkit's menu themes: twelve looks by id (0..11), created at start in the order 6, 7, 0, 1, 2, 3, 8, 9, 10,
// 11, 4, 5; the even ids draw their menu windows' borders and shadows themselves. Theme 2 is current at first; the
// main window selects theme 8. While the alternate-style flag is set (a system where menus cannot have their own
// borders), an even id 0..10 stands for the next odd one. The menus are drawn plainly for now: the registry only
// decides which look is current.
#pragma once

#include "platform/WinTypes.h"

constexpr DWORD MENU_THEME_OWN_BORDER = 0x1;

struct CMenuTheme {
    int m_nId = 0;
    DWORD m_dwFlags = 0;
    bool HasOwnBorder() const { return (m_dwFlags & MENU_THEME_OWN_BORDER) != 0; }
};

// Makes the theme with `id` current (an even id 0..10 becomes the next odd one while the alternate style is set).
// Returns the previous current id (-1 when there was none), or -1 without change when no theme has the id.
int SelectMenuTheme(int id);
int SetMenuTheme(int id);
// The current theme, or null.
const CMenuTheme* GetCurrentMenuTheme();
// The ids of the registered themes in their order of creation.
int GetMenuThemeIds(int* ids, int capacity);
void SetMenuAlternateStyle(bool alternate);
// Back to the start: the twelve themes, theme 2 current, no alternate style (tests).
void ResetMenuThemes();
