// Screen and system values the program's windows ask for (GetSystemMetrics, the screen's size, depth and pixels per
// inch, the work area, the message font) and the mapping of the Windows font faces named by dialogs and drawing code
// to installed faces. Values come from the screen Qt reports; tests set their own (a 1280 x 1024 screen of 24 bits,
// say) and reset them afterwards.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QString>

// SM_CXSCREEN, SM_CYSCREEN, SM_CYMENU, SM_CXVSCROLL... (0 for an unknown index).
int GetSystemMetrics(int index);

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
void ResetSystemMetricsForTest();

} // namespace vx::ui
