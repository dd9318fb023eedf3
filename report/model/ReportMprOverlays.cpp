/*
 * Turns an element's rectangle, zoom and slice data into lines and texts in device pixels,
 * appended to one list. BuildMprOverlay looks up which directions run along the two sides, works
 * out a Scale for the width and then the height, and hands each to AddScale, which adds the range
 * lines, the highlighted slice, the ticks and the numbers. A direction without a usable slice
 * count loses only its own scale. The letters come last and do not depend on the scales.
 */
#include "report/model/ReportMprOverlays.h"

#include "resources/StringTable.h"

#include <cmath>

namespace vx::report {

namespace {

constexpr unsigned kLetterP = 5726;
constexpr unsigned kLetterA = 6198;
constexpr unsigned kLetterL = 6199;
constexpr unsigned kLetterR = 6200;
const QColor kMagenta(255, 0, 255);

QColor DirectionColour(int direction)
{
    switch (direction) {
    case kMprAxial: return QColor(255, 0, 0);
    case kMprSagittal: return QColor(0, 255, 0);
    default: return QColor(0, 0, 255);
    }
}

struct MprView {
    int across;        // the direction along the width
    int down;          // the direction along the height
    bool fromRight;    // the width scale counts from the right edge
    unsigned left, right, top, bottom;   // letters (0 none)
};

// The two directions given are those the view cuts across, never its own: the axial view (0) has
// sagittal slices along its width and coronal ones along its height. For other kinds `v` is left
// untouched.
bool ViewOf(int kind, MprView& v)
{
    switch (kind) {
    case 0: v = {kMprSagittal, kMprCoronal, false, kLetterR, kLetterL, kLetterA, kLetterP}; return true;
    case 1: v = {kMprCoronal, kMprAxial, true, kLetterP, kLetterA, 0, 0}; return true;
    case 2: v = {kMprSagittal, kMprAxial, false, kLetterR, kLetterL, 0, 0}; return true;
    default: return false;
    }
}

// One scale: slices 1..count at origin + (j - 1) x step along x (horizontal) or y, backwards when `reverse`.
struct Scale {
    int direction = 0;
    int count = 0;
    double step = 0.0;
    int origin = 0;
    bool reverse = false;
    int At(int j) const
    {
        // The offset is cut to whole pixels before the direction is applied, so a reversed scale
        // mirrors a forward one exactly: with step 2.5 and origin 100, slice 4 has offset 7 and
        // lies at 107 or at 93.
        const int offset = int((j - 1) * step);
        return reverse ? origin - offset : origin + offset;
    }
};

void AddScale(ScreenOverlayList& out, const ScreenOverlayElement& e, const MprOverlayInputs& in, const Scale& s,
              bool horizontal)
{
    const QRect& r = e.rect;
    // QRect::right() and bottom() are one less than these sums; the limits here include the pixel
    // just past the rectangle.
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    const int low = horizontal ? r.left() : r.top(), high = horizontal ? right : bottom;
    const int pen = OverlayPenWidth(e);
    const QColor colour = DirectionColour(s.direction);
    auto across = [&](int at, const QColor& c) {
        out.lines.push_back({horizontal ? QLine(at, r.top(), at, bottom) : QLine(r.left(), at, right, at), c, true, pen});
    };
    // The page's range: one line when both ends are the same slice.
    const auto d = std::size_t(s.direction);
    const int ends[2] = {in.first[d], in.last[d]};
    for (int k = 0; k < (ends[0] == ends[1] ? 1 : 2); ++k) {
        const int at = s.At(ends[k]);
        // Slices count from 1, so an end of 0 draws nothing, and neither does one whose position
        // falls outside the rectangle.
        if (ends[k] >= 1 && at >= low && at <= high)
            across(at, colour);
    }
    // Shown on screen only, not in print. The position is cut to a whole slice, so 12.7 marks
    // slice 12.
    if (!e.printing && in.highlight == s.direction && in.sectionPos >= 1.0) {
        const int at = s.At(int(in.sectionPos));
        if (at >= low && at <= high)
            across(at, kMagenta);
    }
    // Ticks and numbers by the ruler's position.
    const int p = e.rulerPos;
    // `base` is the edge the ticks start from and `sign` points from it into the picture. Position
    // 2, for example, puts them at the top and the left. A position outside 0 to 5 leaves `sign`
    // at 0, which drops ticks and numbers but keeps the lines already added.
    int base = 0, sign = 0;
    if (horizontal) {
        if (p == 0 || p == 1 || p == 4 || p == 5)
            base = bottom, sign = -1;
        else if (p == 2 || p == 3)
            base = r.top(), sign = 1;
    } else {
        if (p == 0 || p == 3 || p == 4 || p == 5)
            base = right, sign = -1;
        else if (p == 1 || p == 2)
            base = r.left(), sign = 1;
    }
    if (sign == 0)
        return;
    // A tick is a tenth of an inch long and each fifth one twice that: 9 and 18 pixels at 96 dpi.
    const int t = int(e.deviceDpi / 10.0);
    const int numbers = OverlayNumberHeight(e);
    for (int j = 1; j <= s.count; ++j) {
        const int at = s.At(j);
        // Skips instead of ending the loop, since a true-size scale can start outside the
        // rectangle and enter it at a later slice.
        if (at < low || at > high)
            continue;
        const bool fifth = j % 5 == 0;
        const int far = base + sign * (fifth ? 2 * t : t);
        out.lines.push_back({horizontal ? QLine(at, base, at, far) : QLine(base, at, far, at), colour, false, pen});
        if (!fifth)
            continue;
        // The number's box starts at the previous slice's position, beyond the tick's far end.
        const int previous = s.At(j - 1);
        Qt::Alignment align;
        QPoint anchor;
        if (horizontal) {
            anchor = QPoint(previous, far);
            // On a reversed scale the previous slice lies to the right of the tick, hence the
            // right alignment. Vertically the number continues in the tick's direction, away from
            // the edge.
            align = (s.reverse ? Qt::AlignRight : Qt::AlignLeft) | (sign < 0 ? Qt::AlignBottom : Qt::AlignTop);
        } else {
            anchor = QPoint(far, previous);
            align = (sign < 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        }
        out.texts.push_back({QString::number(j), anchor, align, Qt::white, false, numbers});
    }
}

constexpr int kMprScreenCode = 4;

} // namespace

void AddMprViewLetters(ScreenOverlayList& out, const QRect& r, int view, int screenCode, int fontHeight)
{
    MprView v{};
    if (!ViewOf(view, v))
        return;
    const int midY = r.top() + r.height() / 2, midX = r.left() + r.width() / 2;
    auto letter = [&](unsigned id, QPoint at, Qt::Alignment align) {
        if (id != 0)
            out.texts.push_back({vx::res::LoadString(id), at, align, Qt::white, true, fontHeight});
    };
    if (screenCode == kMprScreenCode) {
        letter(v.left, QPoint(r.left(), midY), Qt::AlignLeft | Qt::AlignVCenter);
        letter(v.right, QPoint(r.left() + r.width(), midY), Qt::AlignRight | Qt::AlignVCenter);
    }
    letter(v.top, QPoint(midX, r.top()), Qt::AlignHCenter | Qt::AlignTop);
    letter(v.bottom, QPoint(midX, r.top() + r.height()), Qt::AlignHCenter | Qt::AlignBottom);
}

int MprSliceCount(double extentMm, double spacingMm)
{
    // NaN would pass both `<=` tests, so finiteness is checked as well.
    if (!std::isfinite(extentMm) || !std::isfinite(spacingMm) || extentMm <= 0.0 || spacingMm <= 0.0)
        return 0;
    const double count = std::trunc(extentMm / spacingMm);
    // The range is tested while the value is still a double, because converting one too large for
    // int is undefined. Above a million the result is 0, not a capped count; an extent of 100 with
    // spacing 1.5 gives 66.
    return count >= 1.0 && count <= 1e6 ? int(count) : 0;
}

ScreenOverlayList BuildMprOverlay(const ScreenOverlayElement& e, const MprOverlayInputs& in)
{
    ScreenOverlayList out;
    MprView v{};
    // Written as `!(x > 0.0)` so that NaN is refused along with zero and negative values.
    if (!ViewOf(e.kind, v) || e.rect.isEmpty() || !(e.zoom > 0.0) || !(e.deviceDpi > 0.0))
        return out;
    const QRect& r = e.rect;
    const double f = OverlaySizeFactor(e);
    const double m = OverlayDotsPerMm(e);
    for (bool horizontal : {true, false}) {
        Scale s;
        s.direction = horizontal ? v.across : v.down;
        const auto d = std::size_t(s.direction);
        s.count = MprSliceCount(in.extentMm[d], in.spacingMm[d]);
        if (s.count <= 0)
            continue;
        if (e.trueSize) {
            // At true size the step follows the physical spacing, and the origin is the picture's
            // edge, not the rectangle's. A scale counted from the right starts one zoomed picture
            // width further on.
            s.step = f * m * in.spacingMm[d];
            s.origin = horizontal ? OverlayPictureLeft(e) : OverlayPictureTop(e);
            if (horizontal && v.fromRight) {
                s.origin += int(e.zoom * e.pictureWidth);
                s.reverse = true;
            }
        } else {
            // Otherwise the slices share the whole side evenly: 60 slices over 300 pixels give a
            // step of 5, with slice 1 on the starting edge and slice 60 at 295 from it.
            s.step = double(horizontal ? r.width() : r.height()) / s.count;
            s.origin = horizontal ? (v.fromRight ? r.left() + r.width() : r.left()) : r.top();
            s.reverse = horizontal && v.fromRight;
        }
        if (s.step > 0.0 && std::isfinite(s.step))
            AddScale(out, e, in, s, horizontal);
    }
    AddMprViewLetters(out, r, e.kind, kMprScreenCode, OverlayLetterHeight(e));
    return out;
}

} // namespace vx::report
