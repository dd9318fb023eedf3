#include "uikit/MenuTheme.h"

#include <array>
#include <mutex>

namespace {

constexpr int kThemeCount = 12;
constexpr std::array<int, kThemeCount> kCreationOrder = {6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 4, 5};
constexpr int kStartTheme = 2;

struct Registry {
    std::array<CMenuTheme, kThemeCount> themes{};
    int current = -1;   // index into themes
    bool alternate = false;

    Registry() { Reset(); }
    void Reset()
    {
        for (int i = 0; i < kThemeCount; ++i)
            themes[i] = CMenuTheme{kCreationOrder[i], kCreationOrder[i] % 2 == 0 ? MENU_THEME_OWN_BORDER : 0};
        current = -1;
        alternate = false;
        Select(kStartTheme);
    }
    int Find(int id) const
    {
        for (int i = 0; i < kThemeCount; ++i)
            if (themes[i].m_nId == id)
                return i;
        return -1;
    }
    int Select(int id)
    {
        if (alternate && id >= 0 && id <= 10 && id % 2 == 0)
            ++id;
        const int index = Find(id);
        if (index < 0)
            return -1;
        const int previous = current < 0 ? -1 : themes[current].m_nId;
        current = index;
        return previous;
    }
};

std::mutex g_mutex;
Registry& Themes()
{
    static Registry registry;
    return registry;
}

} // namespace

int SelectMenuTheme(int id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Themes().Select(id);
}

int SetMenuTheme(int id) { return SelectMenuTheme(id); }

const CMenuTheme* GetCurrentMenuTheme()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const Registry& r = Themes();
    return r.current < 0 ? nullptr : &r.themes[r.current];
}

int GetMenuThemeIds(int* ids, int capacity)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const CMenuTheme& theme : Themes().themes)
        if (n < capacity)
            ids[n++] = theme.m_nId;
    return n;
}

void SetMenuAlternateStyle(bool alternate)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Themes().alternate = alternate;
}

void ResetMenuThemes()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Themes().Reset();
}
