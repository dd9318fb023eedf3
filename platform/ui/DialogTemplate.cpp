#include "platform/ui/DialogTemplate.h"

#include "platform/ui/ControlText.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SystemMetrics.h"

#include <QAbstractButton>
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

namespace {

// A check box or radio button whose text is wider than its template rectangle (the dialog font here is wider than the
// one the templates were laid out for) grows on its text's side, into free room only: up to the next control on its
// row and within the client area, so the box keeps its place beside its partner.
void FitButtonText(QWidget* container, int clientWidth)
{
    const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || !(button->inherits("QCheckBox") || button->inherits("QRadioButton")))
            continue;
        const QRect r = button->geometry();
        const int need = button->sizeHint().width() - r.width();
        if (need <= 0)
            continue;
        const bool textLeft = button->layoutDirection() == Qt::RightToLeft;
        int room = textLeft ? r.left() : clientWidth - 1 - r.right();
        for (QWidget* other : children) {
            if (other == w || other->inherits("QGroupBox") || !other->property(kCtrlIdProperty).isValid())
                continue;
            const QRect o = other->geometry();
            if (o.bottom() < r.top() || o.top() > r.bottom())
                continue;
            if (textLeft && o.right() < r.left())
                room = std::min(room, r.left() - o.right() - 1);
            else if (!textLeft && o.left() > r.right())
                room = std::min(room, o.left() - r.right() - 1);
        }
        const int grow = std::clamp(need, 0, std::max(room, 0));
        button->setGeometry(textLeft ? r.adjusted(-grow, 0, 0, 0) : r.adjusted(0, 0, grow, 0));
    }
}

} // namespace

QSize BuildControls(CWndBase* owner, QWidget* container, const res::DialogTemplate& t, const DialogUnits& units)
{
    for (const res::DialogControl& c : t.controls) {
        QWidget* w = CreateControl(owner, container, c.kind, c.id, c.text ? QString::fromUtf16(c.text) : QString(),
                                   c.style, units.ToPixels(c.x, c.y, c.cx, c.cy));
        w->setProperty(kBuiltProperty, true);
    }
    FitButtonText(container, units.X(t.cx));
    // Group boxes lie under the controls they frame.
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->inherits("QGroupBox"))
            child->lower();
    return QSize(units.X(t.cx), units.Y(t.cy));
}

} // namespace vx::ui
