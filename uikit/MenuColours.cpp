/*
 * Works out the colours the menu looks paint with, starting from the system colours. The small
 * functions do integer arithmetic on red, green and blue separately through two templates in the
 * unnamed namespace. The theme functions chain them: a window colour is darkened, mixed with the
 * caption colour, brought to a colour the display can show and finally matched against a few fixed
 * bar colours. Which chain runs depends on the theme id, the system class and the visual style
 * that the menu hook reports. Nothing is stored here, so a changed system colour shows at the next
 * call.
 */
#include "uikit/MenuColours.h"

#include "platform/ui/SystemMetrics.h"
#include "uikit/MenuExHook.h"

#include <algorithm>
#include <array>
#include <climits>

namespace {

using vx::ui::MulDiv;

// The callback must return 0 to 255 for each channel, since RGB packs bytes; the callers clamp or
// cap their results for that reason.
template <class F>
COLORREF PerChannel(COLORREF c, F f)
{
    return RGB(f(static_cast<int>(GetRValue(c))), f(static_cast<int>(GetGValue(c))), f(static_cast<int>(GetBValue(c))));
}

template <class F>
COLORREF PerChannel2(COLORREF a, COLORREF b, F f)
{
    return RGB(f(static_cast<int>(GetRValue(a)), static_cast<int>(GetRValue(b))),
               f(static_cast<int>(GetGValue(a)), static_cast<int>(GetGValue(b))),
               f(static_cast<int>(GetBValue(a)), static_cast<int>(GetBValue(b))));
}

int Byte(int v) { return std::clamp(v, 0, 255); }

// The three colour schemes of the visual style give fixed bar colours for their caption colours.
COLORREF RemapSchemeBar(COLORREF bar)
{
    // Only an exact match is replaced. The values are in COLORREF order, so 0xF0C5AC is red 0xAC,
    // green 0xC5, blue 0xF0.
    switch (bar) {
    case 0xF0C5AC: return 0xF5C2A3;
    case 0xE6E6E6: return 0xE5D7D7;
    case 0xCCDCD6: return 0xAADADA;
    default: return bar;
    }
}

} // namespace

COLORREF DarkenColor(int amount, COLORREF colour)
{
    return PerChannel(colour, [amount](int ch) { return Byte(MulDiv(ch, 255 - amount, 255)); });
}

COLORREF LightenColor(int amount, COLORREF colour)
{
    return PerChannel(colour, [amount](int ch) { return Byte(ch + MulDiv(255 - ch, amount, 255)); });
}

COLORREF MixColors70(COLORREF a, COLORREF b)
{
    // The cap is needed because both products round separately: 255 with 255 gives 179 + 77 = 256
    // when halves round up, which would wrap to 0 in a byte.
    return PerChannel2(a, b, [](int x, int y) { return std::min(255, MulDiv(x, 7, 10) + MulDiv(y, 3, 10)); });
}

COLORREF MixColors86(COLORREF a, COLORREF b)
{
    return PerChannel2(a, b, [](int x, int y) { return std::min(255, MulDiv(x, 86, 100) + MulDiv(y, 14, 100)); });
}

COLORREF BlendColors(COLORREF a, COLORREF b, int alpha)
{
    if (b == 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    // Dividing by 256 while the weights add up to 255 makes the result slightly darker: white on
    // white gives 65025 / 256 = 254.
    return PerChannel2(a, b, [alpha](int x, int y) { return Byte((x * (255 - alpha) + y * alpha) / 256); });
}

COLORREF DimColor70(COLORREF colour)
{
    return RGB(Byte(MulDiv(GetRValue(colour), 7, 10)), Byte(MulDiv(GetGValue(colour), 7, 10)),
               Byte(MulDiv(GetBValue(colour) + 55, 7, 10)));
}

int GetDisplayColorCount() { return GetMenuExHook().GetDisplayColorCount(); }

COLORREF GetNearestScreenColor(COLORREF colour)
{
    // Above 256 colours nothing is searched; the mask only clears the top byte.
    if (GetDisplayColorCount() > 256)
        return colour & 0xFFFFFF;
    // The static colours every palette display keeps.
    static constexpr std::array<COLORREF, 20> kStatic = {
        RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
        RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
        RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
        RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
    COLORREF best = 0;
    int bestDistance = INT_MAX;
    for (COLORREF c : kStatic) {
        const int dr = int(GetRValue(c)) - GetRValue(colour), dg = int(GetGValue(c)) - GetGValue(colour),
                  db = int(GetBValue(c)) - GetBValue(colour);
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison lets the earlier table entry win when two are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

COLORREF GetXPHighlightColor()
{
    const CMenuExHook& hook = GetMenuExHook();
    if (hook.IsHighContrast())
        return GetSysColor(COLOR_HIGHLIGHT);
    if (GetDisplayColorCount() < 257)
        return GetSysColor(COLOR_WINDOW);
    const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
    // A bright highlight, with a channel sum above 384 (an average over 128), gets the weaker 14
    // percent share so that the selection stays close to the window colour.
    if (!hook.IsVisualStyleActive() && GetRValue(h) + GetGValue(h) + GetBValue(h) > 384)
        return MixColors86(GetSysColor(COLOR_WINDOW), h);
    return MixColors70(GetSysColor(COLOR_WINDOW), h);
}

void GetThemeBarColors(COLORREF* bar, COLORREF* light, BOOL flag)
{
    const CMenuExHook& hook = GetMenuExHook();
    COLORREF b = 0, l = 0;
    const int theme = hook.GetCurrentThemeId();
    if (hook.GetOsClass() == 2 || hook.GetOsClass() == 5) {
        b = l = GetSysColor(COLOR_MENU);
    } else if (theme == 10 || theme == 11) {
        b = RemapSchemeBar(GetNearestScreenColor(
            MixColors70(DarkenColor(10, GetSysColor(COLOR_WINDOW)), GetSysColor(COLOR_ACTIVECAPTION))));
        l = LightenColor(110, b);
    } else if (!hook.IsVisualStyleActive()) {
        b = GetSysColor(COLOR_BTNFACE);
        l = BlendColors(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOW), 220);
    } else {
        COLORREF w = DarkenColor(10, GetSysColor(COLOR_WINDOW));
        COLORREF c = GetSysColor(COLOR_ACTIVECAPTION);
        const CMenuExHook::VisualStyle& style = hook.GetVisualStyle();
        if (style.windowThemeOpens) {
            // A style colour of 1 counts as not given, and the system colour read above stays in
            // use.
            if (style.captionColour && *style.captionColour != 1)
                c = *style.captionColour;
            if (style.fillColour && *style.fillColour != 1)
                w = *style.fillColour;
            if (c == 0x86B8AA)
                b = 0xAADADA;
            else if (c == 0xBEA3A4)
                b = 0xE5D7D7;
            else if (c == 0xE55400)
                b = 0xF5C2A3;
            else
                b = GetNearestScreenColor(MixColors70(w, c));
            l = LightenColor(flag ? 110 : 200, b);
        } else {
            b = RemapSchemeBar(GetNearestScreenColor(MixColors70(w, c)));
            l = LightenColor(flag ? 100 : 200, b);
        }
        // This must follow the light colour, which is derived from the undarkened bar: a channel
        // of 218 gives light 247 and then bar 201.
        if (!flag)
            b = DarkenColor(20, b);
    }
    if (bar)
        *bar = b;
    if (light)
        *light = l;
}

COLORREF GetThemeBarColor()
{
    COLORREF bar = 0;
    GetThemeBarColors(&bar, nullptr, TRUE);
    return bar;
}
