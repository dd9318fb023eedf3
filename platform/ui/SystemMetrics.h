// Screen and system values the program's windows ask for (GetSystemMetrics, the screen's size, depth and pixels per
// inch, the work area, the message font) and the mapping of the Windows font faces named by dialogs and drawing code
// to installed faces. Values come from the screen Qt reports; tests set their own (a 1280 x 1024 screen of 24 bits,
// say) and reset them afterwards.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QString>

class QImage;
class QRect;

// SM_CXSCREEN, SM_CYSCREEN, SM_CYMENU, SM_CXVSCROLL, SM_CXEDGE, SM_CXMENUCHECK... (0 for an unknown index).
int GetSystemMetrics(int index);

// System colours.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;
// The colour of a system element from the application's palette (the platform's classic colours without one).
COLORREF GetSysColor(int index);

// The sizes of window frames, captions, menus and scroll bars and the fonts of menus and messages.
struct NONCLIENTMETRICS {
    int iBorderWidth = 0;
    int iScrollWidth = 0;
    int iScrollHeight = 0;
    int iCaptionWidth = 0;
    int iCaptionHeight = 0;
    int iMenuWidth = 0;
    int iMenuHeight = 0;
    QString menuFontFace;      // face and height as a font record holds them (negative: pixels)
    int menuFontHeight = 0;
    QString messageFontFace;
    int messageFontHeight = 0;
};
NONCLIENTMETRICS GetNonClientMetrics();

namespace vx::ui {

// HORZRES, VERTRES, BITSPIXEL, PLANES, LOGPIXELSX, LOGPIXELSY of the screen.
int ScreenDeviceCaps(int index);
// The part of the screen not taken by task bars and panels, in screen coordinates.
CRect GetWorkArea();

// The system's message font: face name and height as a font record holds it (negative: character height in pixels).
struct MessageFont {
    QString face;
    int height = 0;
};
MessageFont GetMessageFont();

// Whether the display shows windows see-through where they leave pixels transparent: a compositing manager runs on
// the X display (always so under Wayland; never on the platform without a screen).
bool IsCompositingActive();
// What the screens show in a rectangle of the desktop now, one RGB32 pixel each; black where no screen lies or
// nothing can be read.
QImage GrabScreenArea(const QRect& area);

// a x b / c rounded to the nearest whole number, halves away from zero, as the platform's multiply-divide rounds
// (dialog units, points to pixels); -1 for a divisor of 0.
int MulDiv(int a, int b, int c);
// Pixels for a font size in points on the screen (rounded as MulDiv rounds).
int PointsToPixels(int points);
// An installed face for a Windows face name ("MS Shell Dlg", "Arial", "Times New Roman"...).
QString MapFontFace(const QString& face);

// Test settings, kept until ResetSystemMetricsForTest.
void SetSystemMetricForTest(int index, int value);
void SetScreenForTest(int width, int height, int bitsPerPixel, int dpi = 96);
void SetMessageFontForTest(const QString& face, int height);
void SetCompositingForTest(bool active);
// System colours from the platform's classic table whatever the application's palette says, and single colours
// set by a test.
void UseClassicSysColorsForTest();
void SetSysColorForTest(int index, COLORREF colour);
void ResetSystemMetricsForTest();

} // namespace vx::ui
