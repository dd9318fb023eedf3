// Building windows from dialog templates: the dialog font, dialog units and the controls. A dialog unit is a quarter
// of the dialog font's average character width horizontally and an eighth of its height vertically.
#pragma once

#include "platform/ui/ResourceTypes.h"

#include <QFont>
#include <QRect>
#include <QSize>

class CWndBase;
class QWidget;

namespace vx::ui {

struct DialogUnits {
    int baseX = 6;    // average character width of the dialog font, in pixels
    int baseY = 13;   // its height
    int X(int du) const;
    int Y(int du) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;
};

// The font a template names (face mapped to an installed one, size in points on the screen).
QFont DialogFont(const QString& face, int points);
DialogUnits DialogUnitsOf(const QFont& font);

// Creates the template's controls in `container`, owned by `owner` (ids, notifications); returns the client size in
// pixels.
QSize BuildControls(CWndBase* owner, QWidget* container, const res::DialogTemplate& t, const DialogUnits& units);

} // namespace vx::ui
