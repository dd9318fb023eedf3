#include "volume/SliceShear.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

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

// The orientation's unit row, column and normal directions; false for directions that are zero or parallel.
bool SliceAxes(const std::array<double, 6>& orientation, SlicePoint& row, SlicePoint& column, SlicePoint& normal)
{
    row = {orientation[0], orientation[1], orientation[2]};
    column = {orientation[3], orientation[4], orientation[5]};
    if (!Normalise(row) || !Normalise(column))
        return false;
    normal = {row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
              row[0] * column[1] - row[1] * column[0]};
    return Normalise(normal);
}

} // namespace

SliceShear MeasureSliceShear(const std::vector<SlicePoint>& positions, const std::array<double, 6>& orientation)
{
    SliceShear shear;
    if (positions.size() < 2)
        return shear;
    SlicePoint row, column, normal;
    if (!SliceAxes(orientation, row, column, normal))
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

std::vector<std::array<double, 2>> InPlaneOffsets(const std::vector<SlicePoint>& positions,
                                                  const std::array<double, 6>& orientation)
{
    std::vector<std::array<double, 2>> offsets;
    SlicePoint row, column, normal;
    if (positions.empty() || !SliceAxes(orientation, row, column, normal))
        return offsets;
    offsets.reserve(positions.size());
    const SlicePoint& first = positions.front();
    for (const SlicePoint& p : positions) {
        const SlicePoint d{p[0] - first[0], p[1] - first[1], p[2] - first[2]};
        offsets.push_back({Dot(d, row), Dot(d, column)});
    }
    return offsets;
}

std::vector<double> HeightsAlongNormal(const std::vector<SlicePoint>& positions,
                                       const std::array<double, 6>& orientation)
{
    std::vector<double> heights;
    SlicePoint row, column, normal;
    if (positions.empty() || !SliceAxes(orientation, row, column, normal))
        return heights;
    heights.reserve(positions.size());
    for (const SlicePoint& p : positions) {
        heights.push_back(Dot(p, normal));
        if (!std::isfinite(heights.back()))
            return {};
    }
    // The normal of the orientation may point up or down the stack.
    if (heights.front() < heights.back())
        for (double& h : heights)
            h = -h;
    return heights;
}

void ShiftSliceSamples(short* slice, int columns, int rows, double dx, double dy, short fill)
{
    if (!slice || columns <= 0 || rows <= 0 || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    if (dx == 0.0 && dy == 0.0)
        return;
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    const std::vector<short> source(slice, slice + count);
    // Whole steps and the fraction between neighbours are the same for every sample of the slice.
    const double fx = std::floor(dx), fy = std::floor(dy);
    const double wx = dx - fx, wy = dy - fy;
    // Offsets beyond the slice move everything out: clamp them before they reach integer arithmetic.
    const long long sx = static_cast<long long>(std::clamp(fx, -2.0 * columns - 2, 2.0 * columns + 2));
    const long long sy = static_cast<long long>(std::clamp(fy, -2.0 * rows - 2, 2.0 * rows + 2));
    auto at = [&](long long x, long long y) -> double {
        if (x < 0 || y < 0 || x >= columns || y >= rows)
            return fill;
        return source[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x)];
    };
    for (int y = 0; y < rows; ++y) {
        const long long y0 = y + sy;
        short* out = slice + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns);
        for (int x = 0; x < columns; ++x) {
            const long long x0 = x + sx;
            // A place whose four neighbours are not all inside the slice is outside it.
            const bool inside = x0 >= 0 && y0 >= 0 && x0 + (wx > 0.0 ? 1 : 0) < columns && y0 + (wy > 0.0 ? 1 : 0) < rows;
            if (!inside) {
                out[x] = fill;
                continue;
            }
            const double top = at(x0, y0) * (1.0 - wx) + at(x0 + 1, y0) * wx;
            const double bottom = at(x0, y0 + 1) * (1.0 - wx) + at(x0 + 1, y0 + 1) * wx;
            const double v = top * (1.0 - wy) + bottom * wy;
            out[x] = static_cast<short>(std::clamp(std::lround(v), -32768L, 32767L));
        }
    }
}

} // namespace vx::load
