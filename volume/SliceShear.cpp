#include "volume/SliceShear.h"

#include <cmath>
#include <numbers>

namespace vx::load {

namespace {

double Dot(const SlicePoint& a, const SlicePoint& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Normalise(SlicePoint& v)
{
    const double length = std::sqrt(Dot(v, v));
    if (!(length > 1e-9) || !std::isfinite(length))
        return false;
    for (double& c : v)
        c /= length;
    return true;
}

} // namespace

SliceShear MeasureSliceShear(const std::vector<SlicePoint>& positions, const std::array<double, 6>& orientation)
{
    SliceShear shear;
    if (positions.size() < 2)
        return shear;
    SlicePoint row{orientation[0], orientation[1], orientation[2]};
    SlicePoint column{orientation[3], orientation[4], orientation[5]};
    if (!Normalise(row) || !Normalise(column))
        return shear;
    SlicePoint normal{row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
                      row[0] * column[1] - row[1] * column[0]};
    if (!Normalise(normal))
        return shear;
    // The least-squares slope of the in-plane offsets against the height along the normal, over every slice: one
    // misplaced slice does not make the stack look tilted as much as a first-to-last difference would.
    const double n = static_cast<double>(positions.size());
    double sumH = 0.0, sumR = 0.0, sumC = 0.0;
    for (const SlicePoint& p : positions) {
        sumH += Dot(p, normal);
        sumR += Dot(p, row);
        sumC += Dot(p, column);
    }
    const double meanH = sumH / n, meanR = sumR / n, meanC = sumC / n;
    double hh = 0.0, hr = 0.0, hc = 0.0;
    for (const SlicePoint& p : positions) {
        const double h = Dot(p, normal) - meanH;
        hh += h * h;
        hr += h * (Dot(p, row) - meanR);
        hc += h * (Dot(p, column) - meanC);
    }
    if (!(hh > 1e-12) || !std::isfinite(hh + hr + hc))
        return shear;
    shear.rowShift = hr / hh;
    shear.columnShift = hc / hh;
    const double slope = std::hypot(shear.rowShift, shear.columnShift);
    shear.angleDeg = std::atan(slope) * 180.0 / std::numbers::pi;
    shear.sheared = slope > kShearLimit;
    return shear;
}

} // namespace vx::load
