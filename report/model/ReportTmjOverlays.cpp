/*
 * Turns one screen element and the measurements of its view into a list of lines and texts to be
 * drawn. BuildTmjOverlay gives an empty list for an empty rectangle or an unusable zoom or
 * resolution, then picks by kind between the level scale, the condyle lines and the section label.
 * TmjOverlayInputsFrom fills the measurements from the report's screen context. In true size,
 * distances follow from the device resolution and the millimetres; otherwise the levels or
 * sections are spread over the rectangle.
 */
#include "report/model/ReportTmjOverlays.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>

namespace vx::report {

namespace {

constexpr unsigned kLetterP = 5726;
constexpr unsigned kLetterA = 6198;
constexpr unsigned kLetterL = 6199;
constexpr unsigned kLetterR = 6200;
constexpr unsigned kRightName = 5737;
constexpr unsigned kLeftName = 5680;
const QColor kRed(255, 0, 0);
const QColor kCyan(0, 255, 255);
const QColor kMagenta(255, 0, 255);

bool Positive(double v) { return std::isfinite(v) && v > 0.0; }

void AddText(ScreenOverlayList& out, const QString& text, QPoint at, Qt::Alignment align, bool opaque, int height)
{
    out.texts.push_back({text, at, align, Qt::white, opaque, height});
}

// Letters at R's left and right edges, vertically centred.
void AddSideLetters(ScreenOverlayList& out, const QRect& r, const QString& left, const QString& right, int height)
{
    const int y = r.top() + r.height() / 2;
    AddText(out, left, QPoint(r.left(), y), Qt::AlignLeft | Qt::AlignVCenter, true, height);
    AddText(out, right, QPoint(r.left() + r.width(), y), Qt::AlignRight | Qt::AlignVCenter, true, height);
}

void AddVoiRlScale(ScreenOverlayList& out, const ScreenOverlayElement& e, const TmjOverlayInputs& in)
{
    if (!Positive(in.heightMm) || !Positive(in.levelSpacingMm) || in.levelMultiplier <= 0 || in.levelDivisor <= 0)
        return;
    // Only whole levels count: 80 mm at 0.5 mm with a multiplier of 1 give 160. The check that
    // follows keeps the cast to int in range.
    const double levels = std::trunc(in.heightMm / in.levelSpacingMm) * in.levelMultiplier;
    if (!(levels >= 1.0) || levels > 1e6)
        return;
    const int n = int(levels);
    const QRect& r = e.rect;
    const double f = OverlaySizeFactor(e);
    const double step = e.trueSize ? OverlayDotsPerMm(e) * in.levelSpacingMm * f : double(r.height()) / n;
    if (!Positive(step))
        return;
    const int current = in.currentLevelNumerator / in.levelDivisor;
    const int d = int((e.deviceDpi / 10.0) * f);
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    const int p = e.rulerPos;
    // Ticks run right from the left edge for these positions and left from the right edge for the
    // others. Position 4 starts two tick lengths inside: with d 9 and right 200, a tick runs from
    // 182 to 173, or to 164 for a fifth level.
    const bool rightwards = p == 1 || p == 2 || p == 8;
    const int x0 = rightwards ? r.left() : p == 4 ? right - d : right;
    const int y0 = e.trueSize ? OverlayPictureTop(e) : r.top();
    const int pen = OverlayPenWidth(e);
    const int letters = OverlayLetterHeight(e);
    AddSideLetters(out, r, vx::res::LoadString(kLetterP), vx::res::LoadString(kLetterA), letters);
    // Every fifth level is numbered; where levels lie closer than a number is high (a slice's spacing on a fitted
    // element), only every tenth, fifteenth... is, so the numbers never run into each other.
    const int numberHeight = OverlayNumberHeight(e);
    // With 2 pixels a level and numbers 9 high, five levels take 10 and every fifth is numbered;
    // with 1 pixel a level it becomes every tenth.
    int numbered = 5;
    while (numbered * step < numberHeight && numbered < n)
        numbered += 5;
    for (int j = 1; j <= n; ++j) {
        const int y = y0 + int((j - 1) * step);
        // In true size a cropped picture can start above the rectangle, so levels outside it are
        // skipped while the counting goes on.
        if (y < r.top() || y > bottom)
            continue;
        const bool fifth = j % 5 == 0;
        const int length = fifth ? 2 * d : d;
        const int start = p == 4 ? x0 - d : x0;
        const int end = rightwards ? start + length : start - length;
        out.lines.push_back({QLine(start, y, end, y), kRed, false, pen});
        if (j == current)
            out.lines.push_back({QLine(r.left(), y, right, y), kMagenta, true, pen});
        if (j % numbered == 0)
            out.texts.push_back({QString::number(j), QPoint(end, y),
                                 (rightwards ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, Qt::white, false,
                                 OverlayNumberHeight(e)});
    }
}

void AddCondyleLines(ScreenOverlayList& out, const ScreenOverlayElement& e, const TmjOverlayInputs& in, int side)
{
    const auto s = std::size_t(side);
    const int first = in.rangeFirst[s], last = in.rangeLast[s];
    // An empty range draws nothing, not even the side's name.
    if (first == last)
        return;
    const double spacing = in.sectionSpacingMm[s], extent = in.sectionExtentMm[s];
    if (!Positive(spacing) || !Positive(extent) || !Positive(in.voxelSize))
        return;
    const double across = std::trunc(extent / spacing);
    if (!(across >= 1.0))
        return;
    const QRect& r = e.rect;
    const double step = e.trueSize ? OverlayDotsPerMm(e) * spacing * OverlaySizeFactor(e) : r.width() / across;
    if (!Positive(step))
        return;
    const int u = e.trueSize ? OverlayPictureLeft(e) : r.left();
    // The middle section lies at the section control: its position counted in sections along the view.
    const double offset = across * in.sectionCount[s] / (extent / in.voxelSize);
    // Takes a section number to a pixel. With extent 60, spacing 2, voxel size 0.5 and a
    // sectionCount of 40, across is 30 and offset is 30 * 40 / 120 = 10, so on a fitted element
    // 300 wide the middle section falls at left + 100.
    auto xOf = [&](double section) { return u + int(std::floor((section - kCondyleMiddleSection + offset) * step)); };
    const int pen = OverlayPenWidth(e);
    const int bottom = r.top() + r.height();
    for (int end : {first, last})
        out.lines.push_back({QLine(xOf(end), r.top(), xOf(end), bottom), kCyan, true, pen});
    if (!e.printing && in.hasMultiImage && in.sectionPos >= 1.0) {
        const int x = xOf(in.sectionPos);
        out.lines.push_back({QLine(x, r.top(), x, bottom), kMagenta, true, pen});
    }
    AddText(out, vx::res::LoadString(side == 0 ? kRightName : kLeftName), QPoint(r.left() + r.width(), bottom),
            Qt::AlignRight | Qt::AlignBottom, true, OverlayLetterHeight(e));
}

// The side letter stands centred at the right edge; the section number goes to a corner, bottom
// right unless rulerPos selects another.
void AddSectionLabel(ScreenOverlayList& out, const ScreenOverlayElement& e, const TmjOverlayInputs& in)
{
    const QRect& r = e.rect;
    const int height = OverlayLetterHeight(e);
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    AddText(out, TmjSectionSideLetter(e.kind), QPoint(right, r.top() + r.height() / 2),
            Qt::AlignRight | Qt::AlignVCenter, true, height);
    // The number goes to the corner away from the ruler's label.
    QPoint at(right, bottom);
    Qt::Alignment align = Qt::AlignRight | Qt::AlignBottom;
    switch (e.rulerPos) {
    case 1:
        at = QPoint(r.left(), bottom);
        align = Qt::AlignLeft | Qt::AlignBottom;
        break;
    case 2:
    case 8:
    case 9:
        at = r.topLeft();
        align = Qt::AlignLeft | Qt::AlignTop;
        break;
    case 3:
        at = QPoint(right, r.top());
        align = Qt::AlignRight | Qt::AlignTop;
        break;
    default: break;
    }
    AddText(out, vx::Format(u"%d", in.sectionIndex), at, align, true, height);
}

} // namespace

double OverlayDotsPerMm(const ScreenOverlayElement& e) { return e.deviceDpi / 25.4; }

// In print the resolution alone sets the size, so the zoom is left out.
double OverlaySizeFactor(const ScreenOverlayElement& e) { return e.printing ? 1.0 : e.zoom; }

int OverlayPenWidth(const ScreenOverlayElement& e) { return std::max(1, int(e.zoom)); }

// 4 mm high, rounded: 96 dots per inch at zoom 1 give 15.1 and so 15 pixels.
int OverlayLetterHeight(const ScreenOverlayElement& e)
{
    return std::max(1, int(OverlayDotsPerMm(e) * 4.0 * OverlaySizeFactor(e) + 0.5));
}

int OverlayNumberHeight(const ScreenOverlayElement& e)
{
    return std::max(1, int(OverlayDotsPerMm(e) * 2.5 * OverlaySizeFactor(e) + 0.5));
}

// The crop origin counts in unzoomed pixels: a left of 100, zoom 2 and a crop x of 30 put the
// picture's edge at 40, outside the rectangle.
int OverlayPictureLeft(const ScreenOverlayElement& e) { return e.rect.left() - int(e.zoom * e.cropOrigin.x()); }

int OverlayPictureTop(const ScreenOverlayElement& e) { return e.rect.top() - int(e.zoom * e.cropOrigin.y()); }

QString TmjSectionSideLetter(int kind)
{
    if (kind < kTmjFirstSectionKind || kind > kTmjLastSectionKind)
        return {};
    // Relies on the right section kinds being numbered before the left ones.
    return vx::res::LoadString(kind <= kTmjLastRightSectionKind ? kLetterR : kLetterL);
}

TmjOverlayInputs TmjOverlayInputsFrom(const ReportScreenContext& c, double voxelSize)
{
    // The section ranges, index and position and hasMultiImage keep their defaults here; a caller
    // that needs condyle lines or section numbers has to set them.
    TmjOverlayInputs in;
    in.heightMm = c.extentSlicesMm;
    in.levelSpacingMm = voxelSize;
    in.levelMultiplier = 1;
    in.levelDivisor = 1;
    in.currentLevelNumerator = c.tmjLevel + 1;
    in.voxelSize = voxelSize;
    for (std::size_t s = 0; s < 2; ++s) {
        in.sectionSpacingMm[s] = c.tmjSectionSpacingMm[s];
        // The position counted in voxels; an unusable voxel size gives 0 instead of a division by
        // zero.
        in.sectionCount[s] = Positive(voxelSize) ? c.tmjSectionPositionMm[s] / voxelSize : 0.0;
        in.sectionExtentMm[s] = c.tmjViewExtentMm[s];
    }
    return in;
}

ScreenOverlayList BuildTmjOverlay(const ScreenOverlayElement& e, const TmjOverlayInputs& in)
{
    ScreenOverlayList out;
    if (e.rect.isEmpty() || !Positive(e.zoom) || !Positive(e.deviceDpi))
        return out;
    // For the condyles the difference of the kinds becomes the side, an index of 0 or 1 into the
    // per-side arrays, so the left kind has to be the right one plus 1.
    if (e.kind == kTmjVoiRlKind)
        AddVoiRlScale(out, e, in);
    else if (e.kind == kTmjRightCondyleKind || e.kind == kTmjLeftCondyleKind)
        AddCondyleLines(out, e, in, e.kind - kTmjRightCondyleKind);
    else if (e.kind >= kTmjFirstSectionKind && e.kind <= kTmjLastSectionKind)
        AddSectionLabel(out, e, in);
    return out;
}

} // namespace vx::report
