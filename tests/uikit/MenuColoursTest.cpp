// The colour arithmetic of the menus, the bar colours of the three visual-style schemes, the theme list, the bar
// brush, gradients and the own drop shadow.
#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"
#include "uikit/MenuColours.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuTheme.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Checks the menu colour functions, the current theme and the drawing routines against expected
// numbers worked out beforehand. The colour arithmetic is called directly, while the other tests
// go through this fixture, which puts the system colours, metrics and themes into a known state
// around each test. A test then sets display conditions on the one shared hook (colour count, high
// contrast, visual style, drop shadow), picks a theme, and reads colours, brushes or pixels
// painted into a small image. Since hook and theme are global, a setting holds for the rest of a
// test until it is set again.
class MenuLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::ui::ResetSystemMetricsForTest();
        vx::ui::UseClassicSysColorsForTest();
        ResetMenuThemes();
    }
    // The tests end without undoing what they set, high contrast or a visual style for example,
    // and leave that to the resets here and in SetUp.
    void TearDown() override
    {
        ResetMenuThemes();
        vx::ui::ResetSystemMetricsForTest();
    }
    static CMenuExHook& Hook() { return GetMenuExHook(); }
};

TEST(MenuColours, ArithmeticTable)
{
    const COLORREF white = RGB(255, 255, 255), black = 0, c = RGB(200, 100, 0);
    struct Case {
        const char* what;
        COLORREF got, want;
    };
    // Results are rounded, not cut off: darkening 200 by 50 gives 200 * 205 / 255 = 160.8, so 161,
    // and lightening it gives 200 + 55 * 50 / 255 = 210.8, so 211. The mixes round each share on
    // its own, so white with white at 70 % adds 179 + 77 = 256 and needs the cap at 255. Blending
    // ends one below the pure colour in each channel, and the value 0xFFFFFFFF stands for no
    // colour and comes back as it is.
    const Case cases[] = {
        {"darken 0", DarkenColor(0, c), c},
        {"darken 255", DarkenColor(255, c), black},
        {"darken 50", DarkenColor(50, c), RGB(161, 80, 0)},
        {"lighten 0", LightenColor(0, c), c},
        {"lighten 255", LightenColor(255, c), white},
        {"lighten 50", LightenColor(50, c), RGB(211, 130, 50)},
        {"mix70 white white (capped)", MixColors70(white, white), white},
        {"mix70", MixColors70(RGB(100, 0, 255), RGB(0, 100, 255)), RGB(70, 30, 255)},
        {"mix86 white white (capped)", MixColors86(white, white), white},
        {"mix86 white black", MixColors86(white, black), RGB(219, 219, 219)},
        {"blend alpha 0", BlendColors(RGB(255, 128, 1), RGB(10, 20, 255), 0), RGB(254, 127, 0)},
        {"blend alpha 255", BlendColors(RGB(255, 128, 1), RGB(10, 20, 255), 255), RGB(9, 19, 254)},
        {"blend with none", BlendColors(c, 0xFFFFFFFFu, 100), 0xFFFFFFFFu},
        {"dim70", DimColor70(RGB(100, 200, 200)), RGB(70, 140, 179)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.got, k.want) << k.what;
}

TEST_F(MenuLook, SelectionColourOfTheFlatLooks)
{
    EXPECT_EQ(GetXPHighlightColor(), RGB(179, 215, 244));   // 70 % window, 30 % highlight
    // With 256 colours the mix is dropped for the plain window colour; the count 0 set afterwards
    // brings the mixing back.
    Hook().SetDisplayColorCount(256);
    EXPECT_EQ(GetXPHighlightColor(), RGB(255, 255, 255));
    Hook().SetDisplayColorCount(0);
    vx::ui::SetSysColorForTest(COLOR_HIGHLIGHT, RGB(200, 200, 100));   // a light highlight: 86 % window
    EXPECT_EQ(GetXPHighlightColor(), RGB(247, 247, 233));
    // High contrast takes the highlight colour itself, unmixed, even though it is the light one
    // set above.
    Hook().SetHighContrast(true);
    EXPECT_EQ(GetXPHighlightColor(), RGB(200, 200, 100));
}

TEST_F(MenuLook, BarColoursBySchemeAndTheme)
{
    struct Case {
        const char* what;
        CMenuExHook::VisualStyle style;
        int theme;
        BOOL flag;
        COLORREF bar, light;
    };
    // The scheme is recognised by its caption colour alone. The literals are COLORREFs, blue in
    // the high byte, so 0xE55400 is RGB(0, 84, 229).
    auto scheme = [](COLORREF caption) {
        CMenuExHook::VisualStyle s;
        s.active = true;
        s.windowThemeOpens = true;
        s.captionColour = caption;
        return s;
    };
    // A style that is active but whose window theme is not marked as opening: the bar gets the
    // fixed blue-grey that theme 10 has without a style, with a slightly different light
    // companion.
    CMenuExHook::VisualStyle closed;
    closed.active = true;
    const Case cases[] = {
        {"no visual style", {}, 8, TRUE, RGB(240, 240, 240), RGB(251, 251, 251)},
        {"theme 10", {}, 10, TRUE, RGB(218, 226, 235), RGB(234, 239, 244)},
        {"blue scheme", scheme(0xE55400), 8, TRUE, RGB(163, 194, 245), LightenColor(110, RGB(163, 194, 245))},
        {"blue scheme, no flag", scheme(0xE55400), 8, FALSE, RGB(150, 179, 226), RGB(235, 242, 253)},
        {"silver scheme", scheme(0xBEA3A4), 8, TRUE, RGB(215, 215, 229), LightenColor(110, RGB(215, 215, 229))},
        {"olive scheme", scheme(0x86B8AA), 8, TRUE, RGB(218, 218, 170), LightenColor(110, RGB(218, 218, 170))},
        {"theme data missing", closed, 8, TRUE, RGB(218, 226, 235), RGB(233, 237, 243)},
    };
    for (const Case& k : cases) {
        Hook().SetVisualStyle(k.style);
        SetMenuTheme(k.theme);
        // No expected colour is 1, so an output the function leaves unwritten fails the
        // comparison.
        COLORREF bar = 1, light = 1;
        GetThemeBarColors(&bar, &light, k.flag);
        EXPECT_EQ(bar, k.bar) << k.what;
        EXPECT_EQ(light, k.light) << k.what;
    }
}

TEST_F(MenuLook, Colours2003FixedForTheSchemesElseDerived)
{
    SetMenuTheme(8);
    COLORREF o[4];
    GetCurrentMenuTheme()->Get2003Colors(&o[0], &o[1], &o[2], &o[3]);
    EXPECT_EQ(o[0], RGB(251, 251, 251));
    EXPECT_EQ(o[1], RGB(243, 243, 243));
    EXPECT_EQ(o[2], RGB(240, 240, 240));
    EXPECT_EQ(o[3], RGB(193, 193, 193));

    // Each row holds a caption colour and the four colours in the order of the output parameters.
    const std::pair<COLORREF, std::array<COLORREF, 4>> schemes[] = {
        {0xE55400, {RGB(221, 236, 254), RGB(196, 219, 249), RGB(129, 169, 226), RGB(59, 97, 156)}},
        {0xBEA3A4, {RGB(243, 244, 250), RGB(225, 226, 236), RGB(153, 151, 181), RGB(124, 124, 148)}},
        {0x86B8AA, {RGB(244, 247, 222), RGB(209, 222, 172), RGB(183, 198, 145), RGB(96, 128, 88)}},
    };
    for (const auto& [caption, want] : schemes) {
        CMenuExHook::VisualStyle s;
        s.active = s.windowThemeOpens = true;
        s.captionColour = caption;
        // The theme is not set again after the style changes, so Get2003Colors has to follow the
        // hook's present style at each call.
        Hook().SetVisualStyle(s);
        GetCurrentMenuTheme()->Get2003Colors(&o[0], &o[1], &o[2], &o[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(o[i], want[i]) << std::hex << caption << " " << i;
    }
    // This caption matches none of the three schemes, so the colours must be derived from the bar
    // colour: the first lightened by 140, the last darkened by 110.
    CMenuExHook::VisualStyle custom;
    custom.active = custom.windowThemeOpens = true;
    custom.captionColour = RGB(10, 120, 40);
    Hook().SetVisualStyle(custom);
    const COLORREF c = GetThemeBarColor();
    GetCurrentMenuTheme()->Get2003Colors(&o[0], &o[1], &o[2], &o[3]);
    EXPECT_EQ(o[0], LightenColor(140, c));
    EXPECT_EQ(o[3], DarkenColor(110, c));
}

TEST_F(MenuLook, ThemeListIdsBordersAndBarBrush)
{
    EXPECT_EQ(GetMenuThemeId(), 2);
    // An unknown id is refused with -1 and the current theme stays.
    EXPECT_EQ(SetMenuTheme(-3), -1);
    EXPECT_EQ(GetMenuThemeId(), 2);

    // Own-border themes leave room for their own shadow: 2 left and top, 5 right and 6 bottom.
    SetMenuTheme(8);
    const CMenuTheme* t = GetCurrentMenuTheme();
    EXPECT_EQ(t->m_nBorderLeft + t->m_nBorderTop + t->m_nBorderRight + t->m_nBorderBottom, 2 + 2 + 5 + 6);
    // The theme pointer was fetched before this switch, so the borders must change in the live
    // theme object: right and bottom together go from 11 to 4.
    Hook().SetSystemDropShadow(true);
    EXPECT_EQ(t->m_nBorderRight + t->m_nBorderBottom, 4);
    Hook().SetSystemDropShadow(false);

    for (int id : {0, 1, 4, 5, 6, 7}) {
        SetMenuTheme(id);
        EXPECT_EQ(GetMenuBarBrush(), nullptr) << id;
    }
    struct Case {
        int theme, colours;
        bool highContrast;
        int type;
    };
    // Type 2 is the plain brush without a pattern. Themes 8 to 11 fall back to it at 16 colours,
    // and theme 8 is also shown doing so in high contrast; 256 colours are still enough for the
    // pattern.
    const Case cases[] = {{2, 0, false, 2}, {8, 0, false, 8}, {9, 256, false, 8}, {8, 16, false, 2},
                          {8, 0, true, 2},  {10, 0, false, 10}, {11, 16, false, 2}};
    for (const Case& k : cases) {
        SetMenuTheme(k.theme);
        Hook().SetDisplayColorCount(k.colours);
        Hook().SetHighContrast(k.highContrast);
        // Fetched after all three settings, so a brush kept from the case before must not be
        // handed out when the conditions differ.
        const CNewBrush* brush = GetMenuBarBrush();
        ASSERT_NE(brush, nullptr) << k.theme;
        EXPECT_EQ(brush->m_nType, k.type) << k.theme << " " << k.colours;
        EXPECT_EQ(brush->m_pattern.isNull(), k.type == 2) << k.theme;
    }
    // The last case left the display at 16 colours, which would give a brush without the pattern
    // read below.
    Hook().SetDisplayColorCount(0);
    Hook().SetHighContrast(false);
    SetMenuTheme(8);
    const CNewBrush* brush = GetMenuBarBrush();
    EXPECT_EQ(brush, GetMenuBarBrush());   // cached
    EXPECT_EQ(brush->m_clr, RGB(240, 240, 240));
    EXPECT_EQ(brush->m_clr2, RGB(251, 251, 251));
    // The pattern runs from the bar colour to its light companion and stays light beyond.
    EXPECT_EQ(brush->m_pattern.pixel(0, 5) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(brush->m_pattern.pixel(brush->m_pattern.width() - 1, 5) & 0xFFFFFF, 0xFBFBFBu);
}

TEST_F(MenuLook, GradientBandsAndShadedFill)
{
    struct Case {
        int width;
        std::vector<COLORREF> columns;
    };
    const COLORREF start = RGB(0, 0, 0), end = RGB(255, 128, 8);
    // Bands are two pixels wide, and a band's share of the way is its first column over the width
    // less 2. At width 10 column 2 gives 2/8, so 255 becomes 64; at width 5 it gives 2/3, so 170.
    // The last band is the end colour exactly, which is why a width of 1 shows only that.
    const Case cases[] = {
        {10, {0, 0, RGB(64, 32, 2), RGB(64, 32, 2), RGB(128, 64, 4), RGB(128, 64, 4), RGB(191, 96, 6), RGB(191, 96, 6), end, end}},
        {5, {0, 0, RGB(170, 85, 5), RGB(170, 85, 5), end}},
        {1, {end}},
    };
    for (const Case& k : cases) {
        QImage image(k.width, 3, QImage::Format_RGB32);
        image.fill(Qt::white);
        CDC dc(&image);
        FillGradientBands(&dc, RECT{0, 0, k.width, 3}, start, end, TRUE, FALSE);
        for (int x = 0; x < k.width; ++x)
            EXPECT_EQ(dc.GetPixel(x, 1), k.columns[static_cast<size_t>(x)]) << k.width << " column " << x;
    }
    // Vertical bands run down the rows.
    QImage v(2, 10, QImage::Format_RGB32);
    CDC vdc(&v);
    FillGradientBands(&vdc, RECT{0, 0, 2, 10}, start, end, FALSE, FALSE);
    EXPECT_EQ(vdc.GetPixel(1, 3), RGB(64, 32, 2));

    // The shaded fill starts and ends on the exact colours and climbs steadily between them.
    QImage g(40, 4, QImage::Format_RGB32);
    CDC gdc(&g);
    FillGradient(&gdc, RECT{0, 0, 40, 4}, start, end, TRUE, FALSE);
    EXPECT_EQ(gdc.GetPixel(0, 2), start);
    EXPECT_EQ(gdc.GetPixel(39, 2), end);
    for (int x = 1; x < 40; ++x)
        EXPECT_GE(GetRValue(gdc.GetPixel(x, 2)), GetRValue(gdc.GetPixel(x - 1, 2)));
    // A palette display with the nearest flag gets bands of its static colours.
    Hook().SetDisplayColorCount(256);
    // The pixel was black after the fill before, so white here proves a new fill, with the grey
    // 250 moved to the nearest static colour.
    FillGradient(&gdc, RECT{0, 0, 40, 4}, RGB(250, 250, 250), RGB(255, 255, 255), TRUE, TRUE);
    EXPECT_EQ(gdc.GetPixel(0, 0), RGB(255, 255, 255));
}

TEST_F(MenuLook, OwnShadowFollowsTheRamp)
{
    const int w = 24, h = 20;
    // QRgb keeps red in the high colour byte and COLORREF in the low one, so the expected values
    // are built with RGB and this one serves only to fill the image.
    const QRgb under = qRgb(200, 100, 50);
    QImage captured(w, h, QImage::Format_RGB32);
    captured.fill(under);
    // The shadow darkens the captured background by n / 255 per channel: n = 135 turns (200, 100,
    // 50) into (106, 53, 26).
    auto scaled = [](int n) {
        return RGB(vx::ui::MulDiv(200, n, 255), vx::ui::MulDiv(100, n, 255), vx::ui::MulDiv(50, n, 255));
    };
    struct Case {
        int x, y, n;   // n 255: the captured pixel
    };
    // The shadow lies in the outer four columns and rows. It leaves the first four pixels at the
    // top right and bottom left unchanged, ramps over the next four and then stays constant along
    // the edge, darker towards the menu. The last entry, -1, is inside the menu, where the white
    // must remain.
    const Case cases[] = {
        {w - 1, 0, 255}, {w - 1, 3, 255}, {w - 1, 4, 249}, {w - 1, 7, 231}, {w - 1, 8, 225},  {w - 1, h - 5, 225},
        {w - 1, h - 4, 231}, {w - 1, h - 1, 249}, {w - 2, 5, 231}, {w - 3, 6, 201}, {w - 4, 4, 231}, {w - 4, 10, 135},
        {w - 4, h - 1, 231}, {0, h - 1, 255},   {3, h - 2, 255},  {4, h - 1, 249}, {7, h - 4, 159},  {8, h - 1, 225},
        {10, h - 4, 135},  {w - 5, h - 3, 165}, {10, 10, -1},
    };
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc(&image);
    SetMenuTheme(8);
    GetCurrentMenuTheme()->DrawMenuShadow(&dc, w, h, captured);
    for (const Case& k : cases) {
        const COLORREF want = k.n < 0 ? RGB(255, 255, 255) : k.n == 255 ? RGB(200, 100, 50) : scaled(k.n);
        EXPECT_EQ(dc.GetPixel(k.x, k.y), want) << k.x << "," << k.y;
        // The factor function is compared only for points in the shadow strip; the -1 point has no
        // factor to expect.
        if (k.n > 0) {
            EXPECT_EQ(MenuShadowFactor(k.x, k.y, w, h), k.n) << k.x << "," << k.y;
        }
    }

    // At 256 colours or fewer: a solid 2-pixel band of the shadow colour, the outer two lines restored.
    Hook().SetDisplayColorCount(256);
    // Painted white again so that captured pixels left by the first drawing can't pass for ones
    // restored by this one.
    image.fill(Qt::white);
    GetCurrentMenuTheme()->DrawMenuShadow(&dc, w, h, captured);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Here n is only a switch: nonzero expects the captured pixel, 0 the solid shadow colour.
    const Case palette[] = {{w - 1, 8, 255}, {w - 2, 8, 255}, {w - 3, 8, 0}, {w - 4, 8, 0},   {w - 3, 2, 255},
                            {8, h - 1, 255}, {8, h - 3, 0},   {8, h - 4, 0}, {2, h - 3, 255}, {w - 3, h - 3, 0}};
    for (const Case& k : palette)
        EXPECT_EQ(dc.GetPixel(k.x, k.y), k.n ? RGB(200, 100, 50) : shadow) << k.x << "," << k.y;
}

} // namespace
