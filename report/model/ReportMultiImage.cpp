/*
 * Works out where the cells of a multi-image container go, then draws a single cell. The planning
 * functions keep no state: they take numbers and return sizes, positions or index lists. For a new
 * range, ComputeRangeCellSize yields the kind of cell height PlaceRange divides a page by, and
 * PlaceRange's picturesLeft and rowsPerNewPage match what SplitRangeOverPages takes. The drawing
 * functions convert a cell through ImageViewOf first, so picture, source rectangle and rulers are
 * computed from the same view.
 */
#include "report/model/ReportMultiImage.h"

#include "resources/StringTable.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace vx::report {

int CellGap(float zoom) { return static_cast<int>(5.0f * zoom); }

GridShape GridForSections(int sections)
{
    switch (sections) {
    case 3: return {1, 3};
    case 10: return {2, 5};
    case 21: return {3, 7};
    default: break;
    }
    // Zero or negative counts become one cell, and large ones stop at the container limit. Twelve
    // sections give 7 columns and (12 + 6) / 7 = 2 rows.
    const int n = std::clamp(sections, 1, kMaxContainerCells);
    const int columns = std::min(n, 7);
    return {(n + columns - 1) / columns, columns};
}

GridShape ShrinkOneRow(GridShape grid, int cells)
{
    // A grid of several rows keeps its columns even when its last row is short, and zero cells
    // leave the grid as it is.
    if (grid.rows == 1 && cells > 0 && cells < grid.columns)
        grid.columns = cells;
    return grid;
}

CellGridLayout LayoutCellGrid(const std::vector<QSize>& sizes, int columns, int gap)
{
    CellGridLayout out;
    // With zero columns the outer loop would never advance.
    columns = std::max(1, columns);
    int y = 0;
    for (std::size_t start = 0; start < sizes.size(); start += std::size_t(columns)) {
        int x = 0, tallest = 0;
        for (std::size_t k = start; k < std::min(sizes.size(), start + std::size_t(columns)); ++k) {
            out.cells.emplace_back(x, y, sizes[k].width(), sizes[k].height());
            x += sizes[k].width() + gap;
            tallest = std::max(tallest, sizes[k].height());
        }
        // x has run one gap past the last cell: two cells 100 wide with a gap of 5 leave x at 210
        // and a row 205 wide.
        out.width = std::max(out.width, x - gap);
        y += tallest + gap;
    }
    // Without cells y is still 0, and taking off a gap would give a negative height.
    out.height = sizes.empty() ? 0 : y - gap;
    return out;
}

// Counts the cells skipped so far and moves each printed cell forward by that number. With flags
// yes, no, yes, yes, cells 0, 2 and 3 take places 0, 1 and 2, which in two columns use two rows.
PrintPlan PlanPrintedCells(const std::vector<bool>& print, int columns, int rows, int containerHeight,
                           int cell0Height, int gap)
{
    PrintPlan plan;
    columns = std::max(1, columns);
    int skipped = 0;
    for (int k = 0; k < static_cast<int>(print.size()); ++k) {
        if (!print[std::size_t(k)]) {
            ++skipped;
            continue;
        }
        plan.cells.push_back({k, k - skipped});
    }
    const int printed = static_cast<int>(plan.cells.size());
    plan.rowsUsed = (printed + columns - 1) / columns;
    // Each unused row is taken to be as tall as cell 0 plus a gap, and the result stops at 0.
    plan.blackHeight = std::max(0, containerHeight - (cell0Height + gap) * std::max(0, rows - plan.rowsUsed));
    return plan;
}

RangeCellSize ComputeRangeCellSize(const RangeCellInputs& in)
{
    RangeCellSize out;
    const int e = std::max(1, in.perRow);
    const double B = in.pictureWidth, C = in.pictureHeight;
    // An empty first picture (the screen closed, a refused key) has no size to divide by.
    if (!(B > 0) || !(C > 0))
        return out;
    const double z = in.zoom > 0 ? in.zoom : 1.0;
    // The gaps between e cells, scaled by the zoom, and a fixed 20 pixels come off before the
    // width is shared. With 720 free, four per row and zoom 1, that is (720 - 35) / 4 = 171.25.
    double w = (in.freeWidth - ((e * 5.0 - 5.0) * z + 20.0)) / e;
    // Written as a negation so that NaN is refused along with widths under one pixel.
    if (!(w >= 1.0))
        return out;
    // Picture pixels to millimetres to inches to screen pixels: 254 pixels of 0.2 mm are 2 inches,
    // so 192 at 96 dpi. It is filled in even if the cell turns out too small below.
    out.trueWidth = in.dpi * B * in.voxelMm / 25.4;
    double h = 0;
    if (in.lifeSize && out.trueWidth > 0) {
        out.keyZoom = out.trueWidth / B;
        // The physical height in page pixels at the zoom now.
        h = in.dpi * C * in.voxelMm / 25.4 * z;
    } else {
        out.keyZoom = 1.0;
        // Without life size the height follows the width, keeping the picture's proportions.
        h = C * w / B;
    }
    // The 25 pixels are an allowance on top of the cell. With h = 375 and 200 free, s is 200 / 400
    // and h becomes 187.5. At life size only the height gives way; otherwise the width shrinks
    // too, so the proportions hold.
    if (in.freeHeight < h + 25.0 && h + 25.0 > 0) {
        const double s = std::max(0.0, in.freeHeight) / (h + 25.0);
        h *= s;
        if (!in.lifeSize)
            w *= s;
    }
    if (!(h >= 1.0) || !(w >= 1.0))
        return out;
    out.width = w;
    out.height = h;
    out.ok = true;
    return out;
}

RangePlacement PlaceRange(const RangePlacementInputs& in)
{
    RangePlacement out;
    const int e = std::max(1, in.perRow);
    const int n = std::max(0, in.pictures);
    const int R = (n + e - 1) / e;
    // The distance from one row's top to the next: cell plus gap.
    const double p = in.cellHeight + CellGap(in.zoom);
    out.top = in.y;
    // If the whole range does not fit below y, it starts 10 pixels under the lowest container
    // above instead.
    if ((in.bottomLimit - in.y) < p * R && in.lowestBottomAbove < in.y)
        out.top = in.lowestBottomAbove + 10;
    const int fit = p > 0 ? static_cast<int>((in.bottomLimit - out.top) / p) : 0;
    // A container holds at most 200 cells: the rows beyond continue as further containers do.
    const int N = std::clamp(fit, 0, std::max(1, kMaxContainerCells / e));
    // True when every row fits. Otherwise only full rows stay: 10 pictures at 3 per row need 4
    // rows, and with room for 3 of them 9 pictures stay and 1 is left.
    if (R - N < 1) {
        out.rowsHere = R;
        out.picturesHere = n;
    } else {
        out.rowsHere = N;
        out.picturesHere = std::min(n, e * N);
    }
    out.picturesLeft = n - out.picturesHere;
    // New pages offer the whole free height. The result is 0 when one row is taller than that, and
    // SplitRangeOverPages then returns no chunks.
    out.rowsPerNewPage = p > 0 ? std::min(static_cast<int>(in.freeHeight / p), std::max(1, kMaxContainerCells / e)) : 0;
    return out;
}

RangeChunks SplitRangeOverPages(int pictures, int perRow, int rowsPerPage, int pagesNow)
{
    RangeChunks out;
    const int e = std::max(1, perRow);
    // Rounded down to full rows, so a container never breaks off mid-row: at 7 per row the
    // 200-cell limit becomes 196.
    const int perPage = std::min(e * std::max(0, rowsPerPage), kMaxContainerCells / e * e);
    if (perPage <= 0)
        return out;
    int done = 0, pages = pagesNow;
    while (done < pictures) {
        // Checked only while pictures remain, so the flag means some were left out. Starting from
        // 48 pages, two chunks are made before it stops.
        if (pages >= kMaxRangePages) {
            out.stoppedAtLimit = true;
            break;
        }
        const int n = std::min(perPage, pictures - done);
        out.chunks.push_back({done, n, (n + e - 1) / e});
        done += n;
        ++pages;
    }
    return out;
}

void RevalidateImplantRange(float& first, float& last, float storedSpacing, double spacing, int lowest, int highest,
                            bool onLoad)
{
    const bool outside = first < lowest || last > highest;
    const bool otherSpacing = static_cast<double>(storedSpacing) != spacing;
    // A range that still fits at the same spacing returns untouched, without the truncation below.
    if (!outside && !otherSpacing)
        return;
    // The number of steps is kept and only the start is rescaled. Stored spacing 1.0 against 0.5
    // now turns 10..20 into 20..30.
    const int n = static_cast<int>(last - first);
    const double ratio = spacing > 0 && storedSpacing > 0 ? storedSpacing / spacing : 1.0;
    double f = static_cast<int>(first * ratio);
    // The two rules differ by one step at the limits. With limits 0 and 50 and unchanged spacing,
    // 40..55 becomes 34..49 on load and 35..50 otherwise.
    if (onLoad) {
        if (f < lowest)
            f = lowest + 1;
        double l = f + n;
        if (l > highest) {
            l = highest - 1;
            f = l - n;
        }
        first = static_cast<float>(f);
        last = static_cast<float>(l);
        return;
    }
    f = std::max<double>(lowest, f);
    double l = f + n;
    if (l > highest) {
        l = highest;
        f = highest - n;
    }
    first = static_cast<float>(f);
    last = static_cast<float>(l);
}

int MprViewAxis(int view, int slices, int columns, int rows)
{
    switch (view) {
    case 0: return slices - 1;
    case 1: return columns;
    case 2: return rows;
    default: return 0;
    }
}

int MprSliceStep(double spacing, double voxelMm)
{
    if (!(voxelMm > 0) || !std::isfinite(spacing))
        return 1;
    const double s = spacing / voxelMm;
    // The upper bound keeps the cast within int; ratios outside the limits give a step of 1.
    // Spacing 1.0 over voxel 0.4 is 2.5, so 2.
    return s >= 1.0 && s < 1e6 ? static_cast<int>(s) : 1;
}

void RevalidateMprRange(float& first, float& last, int storedAxis, int currentAxis, double voxelMm, double spacing)
{
    // Length in whole slices, kept through the rescaling: with the axis going from 200 to 400,
    // 50..80 becomes 100..130.
    const int n = static_cast<int>(last) - static_cast<int>(first);
    double f = static_cast<int>(first);
    // A stored axis of 0 (a one-slice study, or a file that says so) cannot scale the range: kept as stored.
    if (storedAxis > 0 && currentAxis > 0)
        f = std::floor(static_cast<int>(first * static_cast<double>(currentAxis) / storedAxis));
    double l = f + n;
    if (f < 1) {
        f = 1;
        l = n + 1;
    }
    // The last slice number the axis allows at this spacing: 400 voxels of 0.25 mm at 1 mm give
    // 100. The range 100..130 then moves back to 70..100; one longer than the axis starts at 1 and
    // loses length.
    const int m = spacing > 0 && voxelMm > 0 ? static_cast<int>(currentAxis * voxelMm / spacing) : currentAxis;
    if (l > m && m >= 0) {
        l = m;
        f = std::max(1.0, static_cast<double>(m - n));
    }
    first = static_cast<float>(f);
    last = static_cast<float>(l);
}

std::vector<ImplantFetchGroup> PlanImplantFetch(int cellCount, int windows, int first, int archFront,
                                                int positionCount)
{
    std::vector<ImplantFetchGroup> groups;
    const int k = std::max(1, windows);
    for (int g = 0; g * k < cellCount; ++g) {
        ImplantFetchGroup group;
        // The group's middle window lies k / 2 past its first. Ten cells in groups of 3, with
        // first 4 and archFront 2, get entries 7, 10, 13 and 16, the last group holding one cell.
        const int entry = first + std::max(0, archFront) + k / 2 + g * k;
        group.entry = entry >= 0 && entry < positionCount ? entry : -1;
        group.firstCell = g * k;
        group.cells = std::min(k, cellCount - g * k);
        groups.push_back(group);
    }
    return groups;
}

// ---- one cell's drawing ---------------------------------------------------------------------------------------------

int CellNumberCorner(int ruler)
{
    switch (ruler) {
    case 1: return 3;          // bottom left
    case 2:
    case 8:
    case 9: return 0;          // top left
    case 3: return 1;          // top right
    default: return 2;         // bottom right
    }
}

QString CellNumberText(float number, int screenCode)
{
    // 7.9 shows as 7 on the TMJ screen and as 7.90 elsewhere. The cut to nine characters turns
    // 1234567.50 into 1234567.5.
    const QString text = screenCode == kReportTmj
                             ? QString::number(static_cast<int>(number))
                             : QString::asprintf("%3.2f", static_cast<double>(std::isfinite(number) ? number : 0.0f));
    return text.left(9);
}

namespace {

ReportImageView ImageViewOf(const ReportCellView& cell)
{
    ReportImageView view;
    view.picture = cell.picture;
    view.trueSize = cell.lifeSize;
    view.anchor = cell.anchor;
    view.clip = cell.clip;
    view.width100 = cell.baseWidth;
    view.height100 = cell.baseHeight;
    view.rulerPos = cell.ruler;
    // The range test comes before the cast because converting NaN or a huge double to int is
    // undefined; such widths become 0.
    view.trueWidth = cell.trueWidth > 0 && cell.trueWidth < 1e7 ? static_cast<int>(cell.trueWidth) : 0;
    view.frameDpi = cell.frameDpi;
    return view;
}

// The question mark keeps a label visible when the string is empty, where front() would not be
// allowed.
QChar FirstLetter(unsigned id)
{
    const QString s = vx::res::LoadString(id);
    return s.isEmpty() ? QChar(u'?') : s.front();
}

} // namespace

QRectF CellSourceRect(const ReportCellView& view) { return ImageSourceRect(ImageViewOf(view)); }

std::vector<CellLabel> CellLabels(const ReportCellView& view)
{
    std::vector<CellLabel> labels;
    const QString R = FirstLetter(6200), L = FirstLetter(6199), P = FirstLetter(5726), A = FirstLetter(6198);
    if (view.screenCode == kReportMpr) {
        if (view.view == 0 || view.view == 2) {
            labels.push_back({R, -1, 1});
            labels.push_back({L, -1, 2});
        } else if (view.view == 1) {
            labels.push_back({P, -1, 1});
            labels.push_back({A, -1, 2});
        }
    }
    // Goes by the view alone, outside the screen test above; the default view of -1 gets neither
    // letter.
    if (view.view == 0) {
        labels.push_back({A, -1, 3});
        labels.push_back({P, -1, 4});
    }
    labels.push_back({CellNumberText(view.number, view.screenCode), CellNumberCorner(view.ruler), 0});
    return labels;
}

ReportRulerList CellRulers(const QRect& target, const ReportCellView& view, double scale, double deviceDpi,
                           bool printing)
{
    ReportRulerInputs in;
    in.rect = target;
    in.zoom = scale;
    in.deviceDpi = deviceDpi;
    in.printing = printing;
    in.cell = true;
    return BuildReportRulers(ImageViewOf(view), in);
}

void DrawReportCell(QPainter& painter, const QRect& target, const ReportCellView& view, double scale,
                    double deviceDpi, bool printing)
{
    if (target.isEmpty())
        return;
    painter.save();
    painter.fillRect(target, Qt::black);
    const ReportImageView image = ImageViewOf(view);
    // An empty picture leaves the cell black; a crop outside the picture is black there.
    DrawReportImagePicture(painter, QRectF(target), image);
    if (view.selected && !printing) {
        painter.setPen(QPen(QColor(255, 0, 255), std::max(1, static_cast<int>(2 * 1.0))));
        painter.setBrush(Qt::NoBrush);
        // QRect::right() is the last pixel inside, hence the + 1. A target from 10 with width 100
        // gets a frame from 12 to 108.
        const int l = target.left() + 2, t = target.top() + 2, r = target.right() + 1 - 2, b = target.bottom() + 1 - 2;
        const QPoint corners[] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        painter.drawPolyline(corners, 5);
    }
    // Labels: white on black boxes, 4 mm high (on paper while printing, scaled with the zoom on screen).
    const double dpmm = deviceDpi / 25.4;
    const double f = printing ? 1.0 : scale;
    QFont font(QStringLiteral("Arial"));
    // At 96 dpi and scale 1 this is 15 pixels. Qt rejects pixel sizes below 1, so tiny zooms stop
    // there.
    font.setPixelSize(std::max(1, static_cast<int>(dpmm * 4.0 * f)));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (const CellLabel& label : CellLabels(view)) {
        const int w = metrics.horizontalAdvance(label.text), h = metrics.height();
        const int cx = target.width() / 2 - w / 2 + target.left(), cy = target.height() / 2 + target.top() - h / 2;
        QPoint at;
        // A corner of 0 or more places the number; letters carry -1 and go by their edge, centred
        // along it.
        if (label.corner >= 0) {
            const bool left = label.corner == 0 || label.corner == 3, top = label.corner == 0 || label.corner == 1;
            at = QPoint(left ? target.left() : target.right() + 1 - w, top ? target.top() : target.bottom() + 1 - h);
        } else {
            switch (label.edge) {
            case 1: at = QPoint(target.left(), cy); break;
            case 2: at = QPoint(target.right() + 1 - w, cy); break;
            case 3: at = QPoint(cx, target.top()); break;
            default: at = QPoint(cx, target.bottom() + 1 - h); break;
            }
        }
        const QRect box(at, QSize(w, h));
        painter.fillRect(box, Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, label.text);
    }
    painter.restore();
    // Drawn last, so rulers lie over the labels, and after restore() so that the label font and
    // pen do not carry over.
    if (view.ruler != kRulerNone)
        DrawReportRulers(painter, CellRulers(target, view, scale, deviceDpi, printing));
}

} // namespace vx::report
