/*
 * Turns section positions and spacing into lists of lines and texts in device pixels, and paints
 * such lists. A build first installs its text measure for the thread, then returns an empty list
 * if its input cannot be drawn. The two builds that mark sections share the helper that decides
 * which sections get a tick, number or colour, and the mapping from picture pixels to the device.
 * Painting draws the lines first and the texts over them, both in list order.
 */
#include "report/model/ReportOverlays.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vx::report {

namespace {

constexpr unsigned IDS_TICK_DIST = 6170;
constexpr unsigned IDS_MM = 6147;
constexpr unsigned IDS_LETTER_A = 6198;
constexpr unsigned IDS_LETTER_L = 6199;
constexpr unsigned IDS_LETTER_R = 6200;
constexpr unsigned IDS_LETTER_P = 5726;

// Fonts and their measures are made once per height: painting measures the same few texts over and over.
const QFontMetrics& MetricsOf(int height)
{
    // One slot per thread. The returned reference is good until the next call with another height,
    // which replaces the object.
    static thread_local int lastHeight = -1;
    static thread_local std::optional<QFontMetrics> metrics;
    if (height != lastHeight || !metrics) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(std::max(1, height));
        font.setWeight(QFont::Normal);
        metrics.emplace(font);
        lastHeight = height;
    }
    return *metrics;
}

QSize FontTextSize(const QString& text, int height)
{
    const QFontMetrics& m = MetricsOf(height);
    return {m.horizontalAdvance(text), m.height()};
}

// The measure of the texts being placed (set by each build from its placement).
thread_local QSize (*g_measure)(const QString&, int) = FontTextSize;

QSize TextSize(const QString& text, int height) { return g_measure(text, height); }

// Must stand before a build's first TextSize. Its end goes back to the font's own measure, not the
// one set before, so builds must not be nested.
struct MeasureScope {
    explicit MeasureScope(const OverlayPlacement& at) { g_measure = at.measure ? at.measure : FontTextSize; }
    ~MeasureScope() { g_measure = FontTextSize; }
};

// The edge one past the last pixel, unlike QRect::right(): with left 10 and width 5 this gives 15,
// right() gives 14.
int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

bool Inside(const QRect& R, const QRect& box)
{
    return box.left() >= R.left() && box.top() >= R.top() && box.left() + box.width() <= Right(R) &&
           box.top() + box.height() <= Bottom(R);
}

bool Inside(const QRect& R, QPoint p)
{
    return p.x() >= R.left() && p.x() <= Right(R) && p.y() >= R.top() && p.y() <= Bottom(R);
}

double FactorF(const OverlayPlacement& at) { return at.printing ? 1.0 : at.zoom; }
double DotsPerMm(const OverlayPlacement& at) { return at.deviceDpi / 25.4; }

// Halves away from zero.
long long RoundHalfAway(double x) { return static_cast<long long>(x < 0 ? x - 0.5 : x + 0.5); }

// How a section is marked.
struct SectionRole {
    bool labelled = false, current = false, rangeEnd = false, skipped = true;
};

struct SectionRoles {
    TickSpacing ticks;
    bool hasCurrent = false;
    long long current = 0;
    bool hasRange = false;
    int rangeFirst = 0, rangeLast = 0;

    // The ticks must be Valid, or the remainders divide by zero. With spacing 0.5, t is 2 and L is
    // 20: section 20 is labelled, section 4 gets a plain tick and section 3 is skipped unless it
    // is current or ends the range.
    SectionRole Of(int j) const
    {
        SectionRole r;
        r.labelled = j % ticks.L == 0;
        r.current = hasCurrent && j == current;
        r.rangeEnd = hasRange && (j == rangeFirst || j == rangeLast);
        r.skipped = !r.labelled && j % ticks.t != 0 && !r.current && !r.rangeEnd;
        return r;
    }
};

SectionRoles RolesOf(const OverlayPlacement& at, const ImplantOverlayInputs& in)
{
    SectionRoles roles;
    roles.ticks = GetTickSpacing(in.spacingMm);
    if (!roles.ticks.Valid())
        return roles;
    // The marked section shows on screen only; the marker's "none" and values out of reach mark nothing.
    const double c = double(in.sectionPos);
    roles.hasCurrent = !at.printing && in.sectionPos != float(kNoImageMarker) && std::isfinite(c) && std::fabs(c) < 1e9;
    roles.current = roles.hasCurrent ? RoundHalfAway(c) : 0;
    // Equal ends mean no range. The ends may come in either order, as they are just compared for
    // equality.
    roles.hasRange = in.multiImage && in.rangeFirst != in.rangeLast;
    roles.rangeFirst = in.rangeFirst;
    roles.rangeLast = in.rangeLast;
    return roles;
}

ReportOverlayText Text(const QString& s, QPoint topLeft, int height)
{
    ReportOverlayText t;
    t.text = s;
    t.fontHeight = height;
    t.box = QRect(topLeft, TextSize(s, height));
    return t;
}

// "Tick Dist: v mm" at the bottom or top of the element by the ruler's place, black with a white copy over it.
void AddTickLabel(ReportOverlayList& list, const OverlayPlacement& at, int fontHeight, double value, int unit,
                  bool shift)
{
    const QString s = vx::res::LoadString(IDS_TICK_DIST) + vx::Format(u"%2.1f", value) + QLatin1Char(' ') +
                      vx::res::LoadString(IDS_MM);
    const QSize size = TextSize(s, fontHeight);
    const QRect& R = at.rect;
    // Without shift the box stays one text height clear of the longest ticks, leaving room for
    // their numbers. With Bottom(R) 500, h 15 and D 10, the default place is y = 500 - 30 - 20 =
    // 450, so the box ends at 465 above ticks reaching up to 480.
    const int h = size.height(), p = at.rulerPos, D = unit;
    int y = 0;
    if (p == 4)
        y = Bottom(R) - 2 * h - (shift ? 0 : 4 * D);
    else if (p == 2 || p == 3 || p == 9)
        y = R.top() + 2 * D + h;
    else
        y = Bottom(R) - h * (shift ? 1 : 2) - (shift ? 0 : 2 * D);
    // Past the black left of a true-size picture narrower than its frame.
    const int pictureLeft = OverlayPoint(at, 0, 0).x();
    int x = R.left() + D + std::max(0, pictureLeft - R.left());
    if (p == 0 || p == 3 || p == 4 || p == 6)
        x += D;
    ReportOverlayText t = Text(s, QPoint(x, y), fontHeight);
    t.colour = Qt::white;
    t.shadow = true;
    list.texts.push_back(t);
}

// "R" and "L" vertically centred at the left and right edges; with A and P also "A" and "P" centred at top and bottom.
void AddOrientation(ReportOverlayList& list, const OverlayPlacement& at, int fontHeight, bool withAP)
{
    const QRect& R = at.rect;
    auto add = [&](unsigned id, int where) {
        const QString s = vx::res::LoadString(id);
        const QSize size = TextSize(s, fontHeight);
        QPoint p;
        switch (where) {
        case 0: p = {R.left(), R.top() + (R.height() - size.height()) / 2}; break;
        case 1: p = {Right(R) - size.width(), R.top() + (R.height() - size.height()) / 2}; break;
        case 2: p = {R.left() + (R.width() - size.width()) / 2, R.top()}; break;
        default: p = {R.left() + (R.width() - size.width()) / 2, Bottom(R) - size.height()}; break;
        }
        ReportOverlayText t = Text(s, p, fontHeight);
        t.opaque = true;
        list.texts.push_back(t);
    };
    add(IDS_LETTER_R, 0);
    add(IDS_LETTER_L, 1);
    if (withAP) {
        add(IDS_LETTER_A, 2);
        add(IDS_LETTER_P, 3);
    }
}

// A section's number where its box lies inside R: white on black, or black with a white copy over it.
void AddNumber(ReportOverlayList& list, const QRect& R, const QString& s, const QRect& box, int height, bool opaque)
{
    // A number that does not fit whole is left out rather than cut; the tick or line it belongs to
    // has already been added and stays.
    if (!Inside(R, box))
        return;
    ReportOverlayText t;
    t.text = s;
    t.box = box;
    t.fontHeight = height;
    t.opaque = opaque;
    t.shadow = !opaque;
    list.texts.push_back(t);
}

// The factor can shrink texts but not enlarge them: zero, negative, NaN and values above 1 all
// count as 1.
double FontFactorOf(const OverlayPlacement& at) { return at.fontFactor > 0 && at.fontFactor <= 1 ? at.fontFactor : 1.0; }

} // namespace

TickSpacing GetTickSpacing(double spacing)
{
    TickSpacing s;
    if (!std::isfinite(spacing) || spacing <= 0)
        return s;
    if (spacing >= 10) {
        s.t = s.L = 1;
    } else if (spacing >= 2) {
        s.t = 1;
        s.L = 5;
    } else {
        // A spacing so small that a whole millimetre holds more than a million sections marks nothing.
        if (1.0 / spacing > 1e6)
            return s;
        // For 0.3 mm, 1 / 0.3 rounds up to t = 4, as three sections cover 0.9 mm. The loops then
        // mend a quotient that floating-point error pushed across a whole number.
        s.t = std::max(1, static_cast<int>(std::ceil(1.0 / spacing)));
        while (s.t > 1 && (s.t - 1) * spacing >= 1)
            --s.t;
        while (s.t * spacing < 1)
            ++s.t;
        // For 0.3 mm and t = 4, 10 / 1.2 + 0.5 = 8.83 gives 8, so L = 32 and the numbers stand 9.6
        // mm apart. Here spacing x t stays below 2, so the factor is at least 5 and L is not 0.
        s.L = s.t * static_cast<int>(std::floor(10.0 / (spacing * s.t) + 0.5));
    }
    return s;
}

QString SectionMarkText(int number, double spacing, int L)
{
    // The builds pass multiples of L, so when one step is whole their numbers are whole too: with
    // spacing 0.5 and L 20 the step is 10 and section 40 reads 20. The tolerance absorbs rounding
    // in the product.
    const double step = L * spacing;
    const bool whole = std::fabs(step - std::round(step)) < 1e-9;
    return vx::Format(whole ? u"%2.0f" : u"%2.1f", number * spacing);
}

QPoint OverlayPoint(const OverlayPlacement& at, double px, double py)
{
    const QRect& R = at.rect;
    // With R.left() 100, width 400 and a source 200 wide from 50, sx is 2 and picture column 75
    // lands at 150. A source without width puts all points on R's left edge.
    const double sx = at.source.width() > 0 ? R.width() / at.source.width() : 0.0;
    const double sy = at.source.height() > 0 ? R.height() / at.source.height() : 0.0;
    const double x = R.left() + (px - at.source.left()) * sx, y = R.top() + (py - at.source.top()) * sy;
    auto toInt = [](double v) {
        // Converting a double beyond int's range is undefined, so far-off points are clamped
        // first. Halves then round upwards, below zero as well: -0.5 becomes 0.
        v = std::clamp(v, -1e9, 1e9);
        return static_cast<int>(std::floor(v + 0.5));
    };
    return {toInt(x), toInt(y)};
}

void DrawReportOverlays(QPainter& painter, const ReportOverlayList& list)
{
    if (list.Empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ReportOverlayLine& l : list.lines) {
        QPen pen(l.colour, std::max(1, l.width));
        if (l.dotted) {
            pen.setStyle(Qt::CustomDashLine);
            // Qt counts dashes in pen widths: a pen of 3 draws 3 pixels and leaves 3.
            pen.setDashPattern({1.0, 1.0});
        }
        // The default square cap would lengthen the dashes by half a pen width at both ends and
        // close the gaps.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(l.line);
    }
    int height = -1;
    for (const ReportOverlayText& t : list.texts) {
        if (t.fontHeight != height) {
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(std::max(1, t.fontHeight));
            font.setWeight(QFont::Normal);
            painter.setFont(font);
            height = t.fontHeight;
        }
        // drawText takes the baseline, while the box holds the top left corner. The ascent comes
        // from Qt's font even when the box was measured by at.measure.
        const int ascent = MetricsOf(t.fontHeight).ascent();
        if (t.opaque)
            painter.fillRect(t.box, t.background);
        // The black copy must come first, so that the coloured one covers it but for the edge to
        // the right and below.
        if (t.shadow) {
            painter.setPen(Qt::black);
            painter.drawText(QPoint(t.box.left(), t.box.top() + ascent), t.text);
            painter.setPen(t.colour);
            painter.drawText(QPoint(t.box.left() - 1, t.box.top() - 1 + ascent), t.text);
        } else {
            painter.setPen(t.colour);
            painter.drawText(QPoint(t.box.left(), t.box.top() + ascent), t.text);
        }
    }
    painter.restore();
}

ReportOverlayList BuildPanoramicOverlay(const OverlayPlacement& at, const ImplantOverlayInputs& in)
{
    const MeasureScope measure(at);
    ReportOverlayList list;
    const SectionRoles roles = RolesOf(at, in);
    const QRect& R = at.rect;
    if (!roles.ticks.Valid() || R.isEmpty() || !(at.deviceDpi > 0) || !(in.pictureZoom > 0))
        return list;
    const double f = FactorF(at), m = DotsPerMm(at), w = FontFactorOf(at), z = at.zoom;
    // The tick unit is a tenth of an inch: at 96 dpi with zoom and font factor 1, 9.6 + 0.5 gives
    // 10 pixels.
    const int D = static_cast<int>(f * at.deviceDpi * w / 10 + 0.5);
    const int p = at.rulerPos;
    const bool down = p == 2 || p == 3 || p == 9;
    // Ticks start from the top for ruler places 2, 3 and 9, otherwise from the bottom. Place 4
    // keeps a gap of 2 x D below them, one D here and one in the loop.
    const int y0 = down ? R.top() : p == 4 ? Bottom(R) - D : Bottom(R);
    const int penWidth = std::max(1, static_cast<int>(z + 0.5));
    const int numberHeight = static_cast<int>(m * 3.5 * f * w + 0.5);

    // Label and letters go in before the numbers, so a number that overlaps them is painted on
    // top.
    AddTickLabel(list, at, static_cast<int>(m * 4 * f * w + 0.5), roles.ticks.L * in.spacingMm, D, false);
    AddOrientation(list, at, static_cast<int>(m * 4 * f * w + 0.5), false);

    for (std::size_t k = 0; k < in.positions.size(); ++k) {
        if (in.positions[k] < 0)
            continue;
        // The panoramic image has one column per curve sample: the section's tick is where the screen draws it.
        const int x = OverlayPoint(at, in.positions[k] * in.pictureZoom, 0).x();
        if (x < R.left() || x > Right(R))
            continue;
        // Index k becomes the section's number: the section at index firstSectionNumber gets 0 and
        // those before it negative numbers, which can be labelled too.
        const int j = static_cast<int>(k) - in.firstSectionNumber;
        const SectionRole role = roles.Of(j);
        if (role.skipped)
            continue;
        // A section can be both current and a range end: the cyan line comes later and is painted
        // over the magenta one, whereas the axial build lets magenta win.
        if (role.current)
            list.lines.push_back({QLine(x, R.top(), x, Bottom(R)), kOverlayMagenta, penWidth, true});
        if (role.rangeEnd)
            list.lines.push_back({QLine(x, R.top(), x, Bottom(R)), kOverlayCyan, penWidth, true});
        const int length = role.labelled ? 2 * D : D;
        int from = y0, to = y0 - length;
        if (p == 4) {
            from = y0 - D - length;
            to = y0 - D;
        } else if (down) {
            to = y0 + length;
        }
        // The black line one pixel to the right is added first, so the white tick covers the
        // overlap and keeps a dark edge against a bright picture.
        list.lines.push_back({QLine(x + 1, from, x + 1, to), Qt::black, penWidth, false});
        list.lines.push_back({QLine(x, from, x, to), Qt::white, penWidth, false});
        if (!role.labelled)
            continue;
        const QString s = SectionMarkText(j, in.spacingMm, roles.ticks.L);
        const QSize size = TextSize(s, numberHeight);
        const int far = p == 4 ? from : to;
        AddNumber(list, R, s, QRect(x - size.width() / 2, down ? far : far - size.height(), size.width(), size.height()),
                  numberHeight, false);
    }
    return list;
}

ReportOverlayList BuildAxialOverlay(const OverlayPlacement& at, const ImplantOverlayInputs& in)
{
    const MeasureScope measure(at);
    ReportOverlayList list;
    const SectionRoles roles = RolesOf(at, in);
    const QRect& R = at.rect;
    if (!roles.ticks.Valid() || in.normals.size() < 2 || R.isEmpty() || !(at.deviceDpi > 0) ||
        !(in.voxelSize > 0) || !(in.pictureZoom > 0))
        return list;
    const double f = FactorF(at), m = DotsPerMm(at), w = FontFactorOf(at);
    const int penWidth = std::max(1, static_cast<int>(at.zoom));
    const int fontHeight = static_cast<int>(m * 4 * f * w + 0.5);
    const double pz = in.pictureZoom;
    for (std::size_t k = 0; k < in.positions.size(); ++k) {
        // The section's own normal record; records before the first or past the table's end are skipped.
        const int record = in.positions[k];
        if (record < 1 || static_cast<std::size_t>(record) >= in.normals.size())
            continue;
        const int j = static_cast<int>(k) - in.firstSectionNumber;
        const SectionRole role = roles.Of(j);
        if (role.skipped)
            continue;
        const bool strong = role.labelled || role.current || role.rangeEnd;
        // Millimetres into voxels: at 0.25 mm a marked or numbered section reaches 32 voxels along
        // the normal and 16 against it, a plain one 5.6 both ways.
        const double outer = (strong ? 8.0 : 1.4) / in.voxelSize, inner = (strong ? 4.0 : 1.4) / in.voxelSize;
        const ReportArchNormal& a = in.normals[static_cast<std::size_t>(record)];
        const QPoint from = OverlayPoint(at, (a.cx - inner * a.nx) * pz, (a.cy - inner * a.ny) * pz);
        const QPoint to = OverlayPoint(at, (a.cx + outer * a.nx) * pz, (a.cy + outer * a.ny) * pz);
        if (!Inside(R, from) || !Inside(R, to))
            continue;
        const QColor colour = role.current ? kOverlayMagenta : role.rangeEnd ? kOverlayCyan : kOverlayYellow;
        list.lines.push_back({QLine(from, to), colour, penWidth, false});
        if (!role.labelled)
            continue;
        const QString s = SectionMarkText(j, in.spacingMm, roles.ticks.L);
        const QSize size = TextSize(s, fontHeight);
        // The number sits above the line's outer end, to its left by default, centred on a
        // vertical line, and to its right when the line rises rightwards: from (290, 230) to (300,
        // 200) with width 20, the box spans 300 to 320.
        int left = to.x() - size.width();
        if (to.x() == from.x())
            left = to.x() - size.width() / 2;
        else if (to.x() > from.x() && to.y() < from.y())
            left = to.x();
        AddNumber(list, R, s, QRect(left, to.y() - size.height(), size.width(), size.height()), fontHeight, true);
    }
    AddTickLabel(list, at, fontHeight, roles.ticks.L * in.spacingMm, static_cast<int>(f * 12 * w), true);
    AddOrientation(list, at, fontHeight, true);
    return list;
}

ReportOverlayList BuildCrossSectionOverlay(const OverlayPlacement& at, float sectionValue)
{
    const MeasureScope measure(at);
    ReportOverlayList list;
    const QRect& R = at.rect;
    if (R.isEmpty() || !(at.deviceDpi > 0) || !std::isfinite(sectionValue))
        return list;
    const double f = FactorF(at), m = DotsPerMm(at);
    const int height = static_cast<int>(m * 4 * f + 0.5);
    const QString s = vx::Format(u"%2.1f", double(sectionValue));
    const QSize size = TextSize(s, height);
    // The corner away from the ruler's "mm": 0 bottom right, 1 bottom left, 2 top left, 3 top right.
    static constexpr int kCorner[10] = {0, 1, 2, 3, 0, 0, 0, 0, 2, 2};
    const int corner = at.rulerPos >= 0 && at.rulerPos < 10 ? kCorner[at.rulerPos] : 0;
    // The 2 mm margin follows the device dpi but not the zoom, unlike the text height: at 96 dpi
    // it is 7 pixels.
    const int n = static_cast<int>(2 * m);
    const int x = corner == 0 || corner == 3 ? Right(R) - n - size.width() : R.left() + n;
    const int y = corner == 0 || corner == 1 ? Bottom(R) - n - size.height() : R.top() + n;
    ReportOverlayText t = Text(s, QPoint(x, y), height);
    t.opaque = true;
    list.texts.push_back(t);
    return list;
}

} // namespace vx::report
