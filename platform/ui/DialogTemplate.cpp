#include "platform/ui/DialogTemplate.h"

#include "platform/ui/ControlText.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SystemMetrics.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace vx::ui {

int DialogUnits::X(int du) const { return MulDiv(du, baseX, 4); }
int DialogUnits::Y(int du) const { return MulDiv(du, baseY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    const int left = X(x), top = Y(y);
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

QFont DialogFont(const QString& face, int points)
{
    QFont font(MapFontFace(face.isEmpty() ? QStringLiteral("MS Shell Dlg") : face));
    font.setPixelSize(std::max(1, PointsToPixels(points > 0 ? points : 8)));
    return font;
}

DialogUnits DialogUnitsOf(const QFont& font)
{
    const QFontMetrics fm(font);
    DialogUnits u;
    // The average width over the 52 letters, rounded as the platform rounds it.
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    u.baseX = std::max(1, (width / 26 + 1) / 2);
    u.baseY = std::max(1, fm.height());
    return u;
}

QSize BuildControls(CWndBase* owner, QWidget* container, const res::DialogTemplate& t, const DialogUnits& units)
{
    for (const res::DialogControl& c : t.controls) {
        QWidget* w = CreateControl(owner, container, c.kind, c.id, c.text ? QString::fromUtf16(c.text) : QString(),
                                   c.style, units.ToPixels(c.x, c.y, c.cx, c.cy));
        w->setProperty(kBuiltProperty, true);
    }
    // Group boxes lie under the controls they frame.
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->inherits("QGroupBox"))
            child->lower();
    return QSize(units.X(t.cx), units.Y(t.cy));
}

} // namespace vx::ui
