/*
 * Converts two click positions on a report image into a range of section or slice numbers.
 * SelectImplantRange works along x only, while SelectMprRange first picks a direction from the
 * shape of the drag and then counts slices with the steps that FittedMprGeometry derives from the
 * element's size. Unusable geometry gives nullopt instead of a range.
 */
#include "report/model/ReportRangeSelect.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vx::report {

namespace {

bool Usable(double step) { return std::isfinite(step) && step > 0; }

// Halves away from zero, kept inside int.
int RoundHalfAway(double x)
{
    // Both signs mirror each other: 2.5 gives 3 and -2.5 gives -3, where floor(x + 0.5) alone
    // would give -2.
    const double r = x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
    // The clamp must come before the cast, since converting a double outside int's range is
    // undefined.
    return static_cast<int>(std::clamp(r, -2e9, 2e9));
}

int Truncate(double x) { return static_cast<int>(std::clamp(std::trunc(x), -2e9, 2e9)); }
int Ceil(double x) { return static_cast<int>(std::clamp(std::ceil(x), -2e9, 2e9)); }

} // namespace

std::optional<ImplantRange> SelectImplantRange(int x1, int x2, const ImplantRangeGeometry& g)
{
    if (!Usable(g.step) || !std::isfinite(g.origin))
        return std::nullopt;
    if (x1 > x2)
        std::swap(x1, x2);
    ImplantRange r;
    // With origin 100, step 20 and firstMark 5, x = 130 gives 6.5 and so section 7; a
    // firstSectionNumber of 5 turns that into 2 for the page.
    r.firstNo = RoundHalfAway((x1 - g.origin) / g.step + g.firstMark);
    r.lastNo = RoundHalfAway((x2 - g.origin) / g.step + g.firstMark);
    r.first = r.firstNo - g.firstSectionNumber;
    r.last = r.lastNo - g.firstSectionNumber;
    return r;
}

std::optional<MprRangeGeometry> FittedMprGeometry(int view, int w, int h, const double extentMm[3],
                                                  const double spacingMm[3])
{
    // The directions across and down each view, and the extent each direction's slices cover.
    int across = kMprSagittal, down = kMprCoronal;
    if (view == kMprSagittalView) {
        across = kMprCoronal;
        down = kMprAxial;
    } else if (view == kMprCoronalView) {
        across = kMprSagittal;
        down = kMprAxial;
    } else if (view != kMprAxialView) {
        return std::nullopt;
    }
    // Sagittal slices step along the width (columns), coronal along the depth (rows), axial along the height.
    const double extentOf[3] = {extentMm[2], extentMm[0], extentMm[1]};
    // A spacing or extent that cannot be used counts as 0 slices, which the test below refuses
    // before anything is divided by it. 100 mm at 0.3 mm gives 333 slices.
    auto count = [&](int d) {
        const double s = spacingMm[d];
        if (!std::isfinite(s) || s <= 0 || !std::isfinite(extentOf[d]))
            return 0;
        return static_cast<int>(std::clamp(extentOf[d] / s, 0.0, 1e9));
    };
    const int ca = count(across), cd = count(down);
    if (ca <= 0 || cd <= 0 || w <= 0 || h <= 0)
        return std::nullopt;
    MprRangeGeometry g;
    g.view = view;
    g.stepAcross = double(w) / ca;
    g.stepDown = double(h) / cd;
    g.originX = view == kMprSagittalView ? w : 0;
    g.originY = 0;
    return g;
}

std::optional<MprRange> SelectMprRange(int x1, int y1, int x2, int y2, const MprRangeGeometry& g)
{
    if (!Usable(g.stepAcross) || !Usable(g.stepDown) || g.view < kMprAxialView || g.view > kMprCoronalView)
        return std::nullopt;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    MprRange r;
    // A tie goes to the direction down the view, so a 30 x 30 drag and two clicks on one point
    // both land here.
    if (y2 - y1 >= x2 - x1) {
        r.direction = g.view == kMprAxialView ? kMprCoronal : kMprAxial;
        r.first = Truncate((y1 - g.originY) / g.stepDown);
        r.last = Truncate((y2 - g.originY) / g.stepDown);
        return r;
    }
    // Across rounds up while down truncates: at a step of 10 from origin 0, x = 41 gives 5 and y =
    // 41 gives 4.
    const int a = Ceil(std::fabs(x1 - g.originX) / g.stepAcross), b = Ceil(std::fabs(x2 - g.originX) / g.stepAcross);
    if (g.view == kMprSagittalView) {
        // Counted from the right edge: the left click is the far end.
        r.direction = kMprCoronal;
        // With the origin at 200 and a step of 10, clicks at 50 and 120 give a = 15 and b = 8, so
        // the range runs from 8 to 15.
        r.first = b;
        r.last = a;
    } else {
        r.direction = kMprSagittal;
        r.first = a;
        r.last = b;
    }
    return r;
}

} // namespace vx::report
