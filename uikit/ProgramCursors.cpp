#include "uikit/ProgramCursors.h"

#include <QFont>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace vx::ui {

namespace {

constexpr int kSize = 32;
constexpr QPoint kCentre(16, 16);

// Every stroke is drawn white and wide first, then black and thin over it: the cursor stays visible on any grey.
void Outlined(QPainter& p, const QPainterPath& path, const QColor& colour = Qt::black, bool filled = false)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (filled)
        p.setBrush(colour);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
}

// An arrow head at `tip` pointing along (dx, dy).
void AddArrowHead(QPainterPath& path, QPointF tip, double dx, double dy, double size = 4.0)
{
    const double length = std::hypot(dx, dy);
    if (length <= 0.0)
        return;
    dx /= length;
    dy /= length;
    const QPointF back(tip.x() - dx * size, tip.y() - dy * size);
    path.moveTo(back + QPointF(-dy * size * 0.7, dx * size * 0.7));
    path.lineTo(tip);
    path.lineTo(back + QPointF(dy * size * 0.7, -dx * size * 0.7));
}

// Arrows out from the centre in the four directions, from `from` to `to` pixels away.
QPainterPath FourArrows(int from, int to, double head)
{
    QPainterPath arrows;
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const QPointF tip(16 + dx * to, 16 + dy * to);
        arrows.moveTo(16 + dx * from, 16 + dy * from);
        arrows.lineTo(tip);
        AddArrowHead(arrows, tip, dx, dy, head);
    }
    return arrows;
}

// Separate straight strokes.
void AddLines(QPainterPath& path, std::initializer_list<QLineF> lines)
{
    for (const QLineF& line : lines) {
        path.moveTo(line.p1());
        path.lineTo(line.p2());
    }
}

QCursor Drawn(QPoint hotSpot, const std::function<void(QPainter&)>& draw)
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        draw(p);
    }
    return QCursor(picture, hotSpot.x(), hotSpot.y());
}

// A cross-hair with a ring: a control point is caught at its centre.
QCursor ControlPoint(bool square)
{
    return Drawn(kCentre, [square](QPainter& p) {
        QPainterPath path;
        AddLines(path, {{16, 2, 16, 11}, {16, 21, 16, 30}, {2, 16, 11, 16}, {21, 16, 30, 16}});
        if (square)
            path.addRect(12, 12, 8, 8);
        else
            path.addEllipse(QPointF(16, 16), 5, 5);
        Outlined(p, path, QColor(200, 0, 0));
    });
}

// A box opened from the hot spot at its corner, with the tool's letters at `textAt`.
QCursor BoxWithLetters(const QRect& box, const QString& letters, QPoint textAt, int pixels)
{
    return Drawn(box.topLeft(), [=](QPainter& p) {
        QPainterPath frame;
        frame.addRect(box);
        Outlined(p, frame);
        QFont font;
        font.setPixelSize(pixels);
        font.setBold(true);
        QPainterPath text;
        text.addText(textAt, font, letters);
        Outlined(p, text, QColor(0, 0, 160), true);
    });
}

// The display-mode corner: the two modes, maximum and mean, side by side.
QCursor DisplayMode() { return BoxWithLetters(QRect(4, 4, 24, 14), QStringLiteral("MR"), QPoint(7, 15), 10); }

// The distance tool: a ruler line between two ticks, starting at the hot spot.
QCursor Distance()
{
    return Drawn(QPoint(3, 28), [](QPainter& p) {
        QPainterPath path;
        AddLines(path, {{3, 28, 26, 5}, {0, 25, 6, 31}, {23, 2, 29, 8}});
        for (int k = 1; k < 5; ++k) {
            const double x = 3 + 23.0 * k / 5, y = 28 - 23.0 * k / 5;
            path.moveTo(x - 2, y - 2);
            path.lineTo(x, y);
        }
        Outlined(p, path, QColor(0, 0, 160));
    });
}

// The HU statistics tool: a rectangle opened from the hot spot, with its letters.
QCursor HuStatistics() { return BoxWithLetters(QRect(2, 2, 16, 12), QStringLiteral("HU"), QPoint(13, 28), 11); }

// Window and level: a contrast disc, half black, half white; dragging adds the four directions.
QCursor WindowLevel(bool dragging)
{
    return Drawn(kCentre, [dragging](QPainter& p) {
        QPainterPath ring;
        ring.addEllipse(QPointF(16, 16), 8, 8);
        Outlined(p, ring);
        QPainterPath half;
        half.moveTo(16, 8);
        half.arcTo(QRectF(8, 8, 16, 16), 90, 180);
        half.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(half);
        QPainterPath right;
        right.moveTo(16, 8);
        right.arcTo(QRectF(8, 8, 16, 16), 90, -180);
        right.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(right);
        if (dragging) {
            Outlined(p, FourArrows(10, 15, 3.0));
        }
    });
}

// Pan: arrows out in the four directions; dragging fills the centre.
QCursor Pan(bool dragging)
{
    return Drawn(kCentre, [dragging](QPainter& p) {
        Outlined(p, FourArrows(4, 14, 5.0), QColor(0, 110, 0));
        QPainterPath centre;
        centre.addRect(13, 13, 6, 6);
        Outlined(p, centre, QColor(0, 110, 0), dragging);
    });
}

// Zoom: a magnifying glass whose lens centre is the hot spot; dragging shows up and down inside the lens.
QCursor Zoom(bool dragging)
{
    return Drawn(QPoint(12, 12), [dragging](QPainter& p) {
        QPainterPath path;
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.moveTo(19, 19);
        path.lineTo(29, 29);
        if (dragging) {
            path.moveTo(12, 6);
            path.lineTo(12, 18);
            AddArrowHead(path, QPointF(12, 6), 0, -1, 3.0);
            AddArrowHead(path, QPointF(12, 18), 0, 1, 3.0);
        } else {
            path.moveTo(8, 12);
            path.lineTo(16, 12);
            path.moveTo(12, 8);
            path.lineTo(12, 16);
        }
        Outlined(p, path);
    });
}

// Leave the screen: a large red X.
QCursor Leave()
{
    return Drawn(kCentre, [](QPainter& p) {
        QPainterPath path;
        AddLines(path, {{4, 4, 28, 28}, {28, 4, 4, 28}});
        p.setPen(QPen(Qt::white, 6.0, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
        p.setPen(QPen(QColor(220, 0, 0), 3.0, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    });
}

// Rotation: a circular arrow round the hot spot; refused, crossed out; dragging, with both heads.
QCursor Rotate(int form)
{
    return Drawn(kCentre, [form](QPainter& p) {
        QPainterPath path;
        const QRectF box(6, 6, 20, 20);
        path.arcMoveTo(box, 120);
        path.arcTo(box, 120, 270);
        // The head at the arc's end (30 degrees), pointing along the turn (clockwise on the screen).
        const double end = 30.0 * std::numbers::pi / 180.0;
        const QPointF tip(16 + 10 * std::cos(end), 16 - 10 * std::sin(end));
        AddArrowHead(path, tip, -std::sin(end), -std::cos(end), 5.0);
        if (form == 2) {
            const double start = 120.0 * std::numbers::pi / 180.0;
            const QPointF tail(16 + 10 * std::cos(start), 16 - 10 * std::sin(start));
            AddArrowHead(path, tail, std::sin(start), std::cos(start), 5.0);
        }
        // The centre the pane turns about.
        path.addEllipse(QPointF(16, 16), form == 2 ? 2.5 : 1.0, form == 2 ? 2.5 : 1.0);
        Outlined(p, path, QColor(0, 0, 160), false);
        if (form == 1) {
            QPainterPath slash;
            slash.moveTo(4, 28);
            slash.lineTo(28, 4);
            p.setPen(QPen(Qt::white, 5.0, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(slash);
            p.setPen(QPen(QColor(220, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(slash);
        }
    });
}

// A slice line moved up and down: a bar with arrows above and below.
QCursor SliceMove()
{
    return Drawn(kCentre, [](QPainter& p) {
        QPainterPath path;
        AddLines(path, {{6, 16, 26, 16}, {16, 3, 16, 29}});
        AddArrowHead(path, QPointF(16, 3), 0, -1, 5.0);
        AddArrowHead(path, QPointF(16, 29), 0, 1, 5.0);
        Outlined(p, path);
    });
}

std::array<QCursor, kProgramCursorCount> MakeTable()
{
    return {
        QCursor(Qt::CrossCursor),   // 0 a control point of the mandible, a point drag
        ControlPoint(false),        // 1 a control point of the maxilla
        DisplayMode(),              // 2 the display-mode corner
        Distance(),                 // 3 the distance tool
        HuStatistics(),             // 4 the HU statistics tool
        QCursor(Qt::SizeVerCursor), // 5 an arch slice line
        QCursor(Qt::SizeVerCursor), // 6
        WindowLevel(false),         // 7 window/level
        QCursor(Qt::SizeBDiagCursor), // 8
        WindowLevel(true),          // 9 window/level while dragging
        Pan(false),                 // 10 pan
        Pan(true),                  // 11 pan while dragging
        Zoom(false),                // 12 zoom
        Zoom(true),                 // 13 zoom while dragging
        Leave(),                    // 14 leave the screen
        ControlPoint(true),         // 15
        Rotate(0),                  // 16 rotate
        Rotate(1),                  // 17 rotation not offered
        Rotate(2),                  // 18 rotate while dragging
        SliceMove(),                // 19
        Pan(true),                  // 20
        QCursor(Qt::SizeVerCursor), // 21
        QCursor(Qt::SizeHorCursor), // 22
    };
}

} // namespace

const std::array<QCursor, kProgramCursorCount>& ProgramCursorTable()
{
    // Kept until the program ends: the pictures must not outlive the application object they belong to.
    static const auto* table = new std::array<QCursor, kProgramCursorCount>(MakeTable());
    return *table;
}

QCursor ProgramCursor(int index)
{
    if (index < 0 || index >= kProgramCursorCount)
        return QCursor(Qt::ArrowCursor);
    return ProgramCursorTable()[std::size_t(index)];
}

} // namespace vx::ui
