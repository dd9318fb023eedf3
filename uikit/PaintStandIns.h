// The few system colours and frame drawings the toolkit's windows need (3D face, highlight and shadow colours, a
// one-pixel frame, a 3D frame), from the application's palette. Small local forms until the platform offers them.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/DC.h"
#include "platform/ui/Geometry.h"

#include <QApplication>
#include <QPalette>

namespace vx::uikit {

inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
inline COLORREF FaceColour() { return FromQColor(QApplication::palette().color(QPalette::Button)); }
inline COLORREF HighlightColour() { return FromQColor(QApplication::palette().color(QPalette::Light)); }
inline COLORREF ShadowColour() { return FromQColor(QApplication::palette().color(QPalette::Dark)); }

// A one-pixel frame inside `r`.
inline void FrameRectColour(CDC& dc, const CRect& r, COLORREF colour)
{
    if (r.IsRectEmpty())
        return;
    dc.FillSolidRect(r.left, r.top, r.Width(), 1, colour);
    dc.FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, colour);
    dc.FillSolidRect(r.left, r.top, 1, r.Height(), colour);
    dc.FillSolidRect(r.right - 1, r.top, 1, r.Height(), colour);
}

// A 3D frame inside `r`: top and left in `topLeft`, bottom and right in `bottomRight`.
inline void Draw3dRectColours(CDC& dc, const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (r.IsRectEmpty())
        return;
    dc.FillSolidRect(r.left, r.top, r.Width() - 1, 1, topLeft);
    dc.FillSolidRect(r.left, r.top, 1, r.Height() - 1, topLeft);
    dc.FillSolidRect(r.right - 1, r.top, 1, r.Height(), bottomRight);
    dc.FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, bottomRight);
}

} // namespace vx::uikit
