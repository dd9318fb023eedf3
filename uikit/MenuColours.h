// Colour arithmetic of the menu toolkit on COLORREF values (0x00BBGGRR): darkening, lightening, mixing and blending
// of system colours, the selection colour of the flat looks and the menu-bar colours derived from the system colours
// and the active visual style. Every product-and-quotient rounds to the nearest integer (MulDiv) unless noted;
// red, green and blue are treated alike and the top byte of a result is 0.
#pragma once

#include "platform/WinTypes.h"

// channel x (255 - amount) / 255.
COLORREF DarkenColor(int amount, COLORREF colour);
// channel + (255 - channel) x amount / 255.
COLORREF LightenColor(int amount, COLORREF colour);
// 7/10 of a plus 3/10 of b per channel, at most 255.
COLORREF MixColors70(COLORREF a, COLORREF b);
// 86/100 of a plus 14/100 of b per channel, at most 255.
COLORREF MixColors86(COLORREF a, COLORREF b);
// (a x (255 - alpha) + b x alpha) / 256 per channel, truncated; 0xFFFFFFFF when b is 0xFFFFFFFF.
COLORREF BlendColors(COLORREF a, COLORREF b, int alpha);
// red x 7/10, green x 7/10, (blue + 55) x 7/10.
COLORREF DimColor70(COLORREF colour);

// The number of colours the display shows (64000 for a true-colour display); asked once.
int GetDisplayColorCount();
// The colour the display shows for `colour`: the colour itself on a true-colour display, else the nearest of the
// 20 static colours of a palette display.
COLORREF GetNearestScreenColor(COLORREF colour);
// The background of a selected item in the flat looks.
COLORREF GetXPHighlightColor();
// The menu-bar colour and its light companion of the flat looks (with or without the visual-style flag).
void GetThemeBarColors(COLORREF* bar, COLORREF* light, BOOL flag);
// The bar colour of GetThemeBarColors with the flag set.
COLORREF GetThemeBarColor();
