/*
 * Works out page geometry in pixels from paper sizes in inches, and paints the page and its grid.
 * Zoom entries and fitting deal in percent, while the grid cell takes the zoom as a plain factor.
 * The page is laid down as background, paper, margin lines, grid and frame, later ones covering
 * earlier ones. Painting and snapping work out the grid's origin and cell size in the same way, so
 * that points snap to the drawn corners; a change to one must be made to the other.
 */
#include "report/model/ReportPageLayout.h"

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace vx::report {

const int kZoomPercents[kZoomPercentEntries] = {40, 60, 80, 100, 120, 150, 200, 250, 500};

QString ZoomEntryText(int index)
{
    if (index < 0 || index >= kZoomPercentEntries)
        return {};
    return QString::number(kZoomPercents[index]) + QLatin1Char('%');
}

float ClampZoomPercent(float percent)
{
    // std::clamp would pass NaN on. Infinities also become 100 here, not the nearest limit.
    if (!std::isfinite(percent))
        return 100.0f;
    return std::clamp(percent, kMinZoomPercent, kMaxZoomPercent);
}

float ZoomPercentForEntry(int index, const ZoomInputs& in, float current)
{
    if (index >= 0 && index < kZoomPercentEntries)
        return static_cast<float>(kZoomPercents[index]);
    const int dpi = in.dpi > 0 ? in.dpi : 96;
    // The percent at which the paper's height fills what the toolbar leaves: 1000 pixels less 40,
    // at 96 dpi and 10 inches, gives 960 x 100 / 960 = 100.
    if (index == kZoomFullPageIndex && in.defaultPaperHeight > 0)
        return ClampZoomPercent(static_cast<float>(in.clientHeight - in.toolbarHeight) * 100.0f /
                                (static_cast<float>(dpi) * in.defaultPaperHeight));
    if (index == kZoomFullWidthIndex && in.defaultPaperWidth > 0)
        return ClampZoomPercent(static_cast<float>(in.clientWidth) * 100.0f /
                                (static_cast<float>(dpi) * in.defaultPaperWidth));
    // An unknown entry, or a fit to a paper without size, keeps the zoom as it is.
    return current;
}

float PageWidthPixels(const ReportPaper& paper, int dpi, float zoom) { return InchToPixels(paper.width, dpi, zoom); }
float PageHeightPixels(const ReportPaper& paper, int dpi, float zoom) { return InchToPixels(paper.height, dpi, zoom); }

int CentredPageX(int clientWidth, float pageWidthPixels)
{
    // A page wider than the client starts at the client's left edge: the client scrolls to its right part, while a
    // negative place would put its left part where no scrolling reaches.
    return std::max(0, static_cast<int>((static_cast<float>(clientWidth) - pageWidthPixels) / 2.0f));
}

ReportRect MarginRectPixels(const ReportPaper& paper, int dpi, float zoom)
{
    ReportRect r;
    r.left = static_cast<int>(InchToPixels(paper.left, dpi, zoom));
    r.top = static_cast<int>(InchToPixels(paper.top, dpi, zoom));
    r.right = static_cast<int>(PageWidthPixels(paper, dpi, zoom) - InchToPixels(paper.right, dpi, zoom));
    r.bottom = static_cast<int>(PageHeightPixels(paper, dpi, zoom) - InchToPixels(paper.bottom, dpi, zoom));
    return r;
}

int GridCellPixels(int dpi, double spacing, float zoom)
{
    // Rounded down, so 96 dpi, 0.25 inch and zoom 1.5 give 36. The result 0 means no usable grid,
    // which callers must test before dividing or stepping by it; the cap keeps the value within
    // int.
    const double cell = std::floor(static_cast<double>(dpi) * spacing * static_cast<double>(zoom));
    if (!std::isfinite(cell) || cell <= 0)
        return 0;
    return cell > 1e6 ? 1000000 : static_cast<int>(cell);
}

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// One dot of the dotted grid: the outline of a 4 x 4 circle in the grid colour with the pen's width, filled white
// as a plain device context fills it. Drawn once, stamped everywhere.
QImage MakeGridDot(const QPen& pen, int& reach)
{
    const int w = std::max(1, pen.width());
    // Half the image's side and the place of the circle's centre: two pixels of radius plus room
    // for the outline.
    reach = 2 + w;
    QImage dot(2 * reach, 2 * reach, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setPen(QPen(pen.color(), pen.width(), Qt::SolidLine));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(reach - 2, reach - 2, 3, 3));
    return dot;
}

}  // namespace

bool PaintReportGrid(QPainter& painter, const ReportPageLook& look)
{
    const ReportGridSettings& g = look.grid;
    const int step = GridCellPixels(look.dpi, g.spacing, look.zoom);
    if (step < kMinDrawnGridStep)
        return false;
    const ReportPaper& p = look.paper;
    const int x0 = static_cast<int>(InchToPixels(p.left, look.dpi, look.zoom)) + 1;
    const int y0 = static_cast<int>(InchToPixels(p.top, look.dpi, look.zoom)) + 1;
    const int x1 = static_cast<int>(InchToPixels(static_cast<double>(p.width) - p.right, look.dpi, look.zoom)) - 1;
    const int y1 = static_cast<int>(InchToPixels(static_cast<double>(p.height) - p.bottom, look.dpi, look.zoom)) - 1;

    QPen pen(ToQColor(g.colour));
    // A zoom below 1 gives width 0, which Qt draws one pixel wide.
    pen.setWidth(static_cast<int>(look.zoom));
    pen.setCapStyle(Qt::FlatCap);
    pen.setStyle(g.style == 2 ? Qt::DashLine : g.style == 3 ? Qt::DotLine : Qt::SolidLine);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (g.style == 3) {
        // Thousands of small circles: one stamped row, drawn once per grid row.
        int reach = 0;
        const QImage dot = MakeGridDot(pen, reach);
        int columns = 0;
        // The first column counts even when the margins leave no room, so the row image cannot
        // come out with a negative width.
        for (int x = x0; x == x0 || x < x1; x += step)
            ++columns;
        QImage row((columns - 1) * step + 2 * reach, 2 * reach, QImage::Format_ARGB32_Premultiplied);
        row.fill(Qt::transparent);
        {
            QPainter rp(&row);
            for (int i = 0; i < columns; ++i)
                rp.drawImage(i * step, 0, dot);
        }
        // Moving back by reach puts the circles' centres on the grid corners.
        for (int y = y0; y == y0 || y < y1; y += step)
            painter.drawImage(x0 - reach, y - reach, row);
    } else {
        painter.setPen(pen);
        QVector<QLine> lines;
        for (int x = x0; x == x0 || x < x1; x += step)
            lines.append(QLine(x, y0, x, y1));
        for (int y = y0; y == y0 || y < y1; y += step)
            lines.append(QLine(x0, y, x1, y));
        painter.drawLines(lines);
    }
    painter.restore();
    return true;
}

bool PaintReportPage(QPainter& painter, const ReportPageLook& look, int width, int height)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, width, height), ToQColor(look.background));
    const ReportPaper& p = look.paper;
    const int left = static_cast<int>(InchToPixels(p.left, look.dpi, look.zoom));
    const int top = static_cast<int>(InchToPixels(p.top, look.dpi, look.zoom));
    const int right = width - static_cast<int>(InchToPixels(p.right, look.dpi, look.zoom));
    const int bottom = height - static_cast<int>(InchToPixels(p.bottom, look.dpi, look.zoom));
    // Margins that meet or cross leave no paper area to fill. The second point of a QRect is its
    // last pixel, hence the - 1.
    if (right > left && bottom > top)
        painter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ToQColor(look.paperColour));

    if (look.marginsVisible) {
        QPen pen(ToQColor(look.marginColour), 2, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        const QLine segments[4] = {QLine(left, top, right, top), QLine(right, top, right, bottom),
                                   QLine(right, bottom, left, bottom), QLine(left, bottom, left, top)};
        painter.drawLines(segments, 4);
    }

    bool grid = false;
    if (look.grid.visible)
        grid = PaintReportGrid(painter, look);

    // A pen of width 0 is one pixel wide whatever the painter's scale, and the outline adds one
    // pixel to the rectangle: a width of 799 covers columns 0 to 799 of a page 800 wide.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, width - 1, height - 1));
    painter.restore();
    return grid;
}

// Halfway points go to the right and lower lines: in a cell of 10 from 20, x = 25 gives 30 and x =
// 24 gives 20.
ReportPoint NearestGridCorner(int x, int y, int cx, int cy, int s)
{
    ReportPoint p;
    p.x = (x - cx < cx + s - x) ? cx : cx + s;
    p.y = (y - cy >= cy + s - y) ? cy + s : cy;
    return p;
}

ReportPoint SnapPointToGrid(ReportPoint point, const ReportPaper& paper, double spacing, int dpi, float zoom)
{
    const int s = GridCellPixels(dpi, spacing, zoom);
    if (s < 1)
        return point;
    const int x0 = static_cast<int>(InchToPixels(paper.left, dpi, zoom)) + 1;
    const int y0 = static_cast<int>(InchToPixels(paper.top, dpi, zoom)) + 1;
    // Division in C++ cuts towards zero, which left of or above the origin would pick the wrong
    // cell. Rounding down mends this: with s 10 and origin 20, v = 13 gives d = -7, q = -1 and a
    // cell from 10.
    auto cellStart = [s](int v, int origin) {
        const int d = v - origin;
        const int q = d >= 0 ? d / s : -((-d + s - 1) / s);
        return origin + q * s;
    };
    return NearestGridCorner(point.x, point.y, cellStart(point.x, x0), cellStart(point.y, y0), s);
}

}  // namespace vx::report
