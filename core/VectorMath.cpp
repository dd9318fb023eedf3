/*
 * Numeric routines on plain arrays that keep no state between calls: vector scaling, polyline
 * resampling, 16-bit contrast stretching, and Hermite and B-spline curves. Resampling turns the
 * points into cumulative chord lengths, checks that these rise strictly, then interpolates x and y
 * separately against them. The contrast stretch takes its range from a histogram. The curve code
 * works in two stages, first building a coefficient table or knot vector and then evaluating it,
 * so the evaluators must be given the same knots and sizes that the table or vector was built
 * from.
 */
#include "core/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Scales the n components to the length in the vector's own precision; returns the former length.
template <class T>
T ScaleToLength(T* v, int n, T length)
{
    T sum = 0;
    for (int i = 0; i < n; ++i)
        sum += v[i] * v[i];
    const T former = std::sqrt(sum);
    // For (3, 4) and a length of 10 the former length is 5 and the factor 2, giving (6, 8).
    const T factor = length / former;
    for (int i = 0; i < n; ++i)
        v[i] *= factor;
    return former;
}

} // namespace

void NormalizeVector2D(double* v, double length)
{
    ScaleToLength(v, 2, length);
}

double NormalizeVector3D(double* v, double length)
{
    return ScaleToLength(v, 3, length);
}

float NormalizeVector3F(float* v, float length)
{
    return ScaleToLength(v, 3, length);
}

// ---------------------------------------------------------------------------------------------------------------
// Arc-length resampling

int ClassifyMonotonic(const double* values, int n)
{
    // Skips leading equal values, so i ends at the first change. If i is still 1 there were no
    // ties and the order starts as strict; 1, 1, 2 stops at i = 2 and starts as non-decreasing.
    int i = 1;
    while (i < n && values[i] == values[i - 1])
        ++i;
    if (i >= n)
        return 0;
    // Anything that is not a rise counts as a fall, so a NaN never passes as increasing.
    const bool rising = values[i] > values[i - 1];
    int order = rising ? (i == 1 ? 2 : 1) : (i == 1 ? 4 : 3);
    for (++i; i < n; ++i) {
        // A later tie only weakens strict to non-strict, so 1, 2, 2 goes from 2 to 1.
        if (values[i] == values[i - 1]) {
            if (order == 2)
                order = 1;
            else if (order == 4)
                order = 3;
        } else if ((values[i] > values[i - 1]) != rising) {
            return -1;
        }
    }
    return order;
}

void FindKnotInterval(const double* knots, int n, double t, int* lo, int* hi)
{
    // A t equal to an inner knot belongs to the interval on its right: with knots 0, 1, 3, 6 and t
    // = 1 the result is (1, 2). Values outside the knots fall to the first or last interval.
    for (int k = 1; k <= n - 2; ++k) {
        if (t < knots[k]) {
            *lo = k - 1;
            *hi = k;
            return;
        }
    }
    *lo = n - 2;
    *hi = n - 1;
}

double QuadraticThroughThree(double x0, double x1, double x2, double y0, double y1, double y2, double t)
{
    // Newton's divided differences, which need three distinct x values. For (0, 0), (1, 1), (2, 4)
    // and t = 3, b is 1, the second difference is 1, and the result is (1 + 1 * 2) * 3 = 9.
    const double b = (y1 - y0) / (x1 - x0);
    return y0 + (b + ((y2 - y0) / (x2 - x0) - b) / (x2 - x1) * (t - x1)) * (t - x0);
}

namespace {

// The quadratic through the knots j - 1, j and j + 1.
double QuadraticAt(const double* s, const double* v, int j, double t)
{
    return QuadraticThroughThree(s[j - 1], s[j], s[j + 1], v[j - 1], v[j], v[j + 1], t);
}

// The blended value for knots already known to increase strictly, n > 2.
double BlendedQuadraticAt(const double* s, const double* v, int n, double t)
{
    int lo = 0;
    int hi = 0;
    FindKnotInterval(s, n, t, &lo, &hi);
    // The end intervals have a full knot triple on one side only, so a single quadratic is used
    // there without blending.
    if (lo == 0)
        return QuadraticAt(s, v, hi, t);
    if (hi == n - 1)
        return QuadraticAt(s, v, lo, t);
    // The weights run linearly from the quadratic centred on lo to the one centred on hi. Both
    // pass through the two end knots, so value and slope stay continuous where intervals meet.
    return ((t - s[lo]) * QuadraticAt(s, v, hi, t) + (s[hi] - t) * QuadraticAt(s, v, lo, t)) / (s[hi] - s[lo]);
}

} // namespace

bool BlendedQuadraticInterpolate(const double* knots, const double* values, int n, double t, double* result)
{
    if (n <= 2 || ClassifyMonotonic(knots, n) != 2)
        return false;
    *result = BlendedQuadraticAt(knots, values, n, t);
    return true;
}

void ResamplePolylineByArcLength(const DPOINT2D* points, int n, int m, DPOINT2D* out)
{
    if (n < 1 || m < 1)
        return;
    // The coordinates are copied before anything is written, so out may be the same array as
    // points.
    std::vector<double> s(static_cast<std::size_t>(n));
    std::vector<double> xs(static_cast<std::size_t>(n));
    std::vector<double> ys(static_cast<std::size_t>(n));
    s[0] = 0.0;
    for (int j = 0; j < n; ++j) {
        xs[j] = points[j].x;
        ys[j] = points[j].y;
        if (j > 0)
            s[j] = s[j - 1] + std::hypot(points[j].x - points[j - 1].x, points[j].y - points[j - 1].y);
    }
    // The knots are checked once here rather than per sample: when they do not increase strictly nothing is written.
    if (n <= 2 || ClassifyMonotonic(s.data(), n) != 2)
        return;
    // Dividing by m and not m - 1 leaves out the end point: a length of 10 with m = 5 samples 0,
    // 2, 4, 6 and 8.
    const double step = s[n - 1] / m;
    double t = 0.0;
    for (int q = 0; q < m; ++q) {
        out[q].y = BlendedQuadraticAt(s.data(), ys.data(), n, t);
        out[q].x = BlendedQuadraticAt(s.data(), xs.data(), n, t);
        t += step;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// 16-bit histogram helpers

void HistogramBounds16(std::size_t count, const short* samples, int* low, int* high)
{
    // One counter per possible value, offset by 32768 so that -32768 lands at index 0 and 32767 at
    // 65535.
    std::vector<std::size_t> histogram(65536, 0);
    for (std::size_t i = 0; i < count; ++i)
        ++histogram[static_cast<std::size_t>(samples[i] + 32768)];
    *low = 32767;
    *high = -32768;
    for (int value = -32768; value <= 32767; ++value) {
        if (histogram[static_cast<std::size_t>(value + 32768)] > 5) {
            *low = value;
            break;
        }
    }
    for (int value = 32767; value >= -32768; --value) {
        if (histogram[static_cast<std::size_t>(value + 32768)] > 5) {
            *high = value;
            break;
        }
    }
}

void StretchContrast16(short* samples, std::size_t count)
{
    int low = 0;
    int high = 0;
    HistogramBounds16(count, samples, &low, &high);
    // No value occurs more than five times (low above high) or only one does: nothing to stretch.
    if (low >= high)
        return;
    // With low 100 and high 1124 the scale is 64, so a sample of 612 becomes 512 * 64 - 32768 = 0.
    const float scale = 65536.0f / static_cast<float>(high - low);
    for (std::size_t i = 0; i < count; ++i) {
        const float scaled = static_cast<float>(samples[i] - low) * scale;
        long long v = static_cast<long long>(scaled) - 32768;  // |scaled| stays below 2^33
        // Rare samples outside low..high overshoot the range and are clamped before narrowing,
        // which would otherwise wrap them. In the example above, high itself gives 32768 and is
        // clamped to 32766.
        samples[i] = static_cast<short>(std::clamp<long long>(v, -32768, 32766));
    }
}

void MinMax16(const short* samples, std::size_t count, short* minimum, short* maximum)
{
    short lo = 32767;
    short hi = -32768;
    for (std::size_t i = 0; i < count; ++i) {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
    }
    *minimum = lo;
    *maximum = hi;
}

// ---------------------------------------------------------------------------------------------------------------
// Hermite curves

std::array<double, 16> HermiteBasisMatrix()
{
    // Each group of four is one basis function; the first, 2t^3 - 3t^2 + 1, is 1 at t = 0 and 0 at
    // t = 1.
    return {2, -3, 0, 1, -2, 3, 0, 0, 1, -2, 1, 0, 1, -1, 0, 0};
}

std::vector<std::array<double, 4>> HermiteSplineCoefficients(const double* y, int n, const double* x,
                                                             const double* m)
{
    std::vector<std::array<double, 4>> table(static_cast<std::size_t>(std::max(n, 0)));
    for (int j = 0; j < n; ++j) {
        double c2 = 0.0;
        double c3 = 0.0;
        // The last knot starts no interval, so its cubic terms stay 0. The others divide by h, so
        // neighbouring x values must differ.
        if (j < n - 1) {
            const double h = x[j + 1] - x[j];
            const double s = (y[j + 1] - y[j]) / h;
            // d measures how far the two end slopes depart from the chord slope s. For y = x^2 on
            // 0..2, with slopes 0 and 4, s is 2 and d is 0, which leaves c2 = 1 and c3 = 0.
            const double d = m[j] + m[j + 1] - 2.0 * s;
            c2 = (s - m[j] - d) / h;
            c3 = d / (h * h);
        }
        table[j] = {y[j], m[j], c2, c3};
    }
    return table;
}

void EvaluateHermiteSpline(const std::vector<std::array<double, 4>>& table, const double* x, double t, double* value,
                           double* slope)
{
    const int n = static_cast<int>(table.size());
    if (n == 0)
        return;
    int j = 0;
    // Stopping at n - 2 makes the last interval serve the last knot and beyond; the final row is
    // used only when it is the sole one.
    while (j < n - 2 && t >= x[j + 1])
        ++j;
    const std::array<double, 4>& c = table[j];
    const double u = t - x[j];
    *value = c[0] + u * (c[1] + u * (c[2] + u * c[3]));
    *slope = c[1] + u * (2.0 * c[2] + 3.0 * c[3] * u);
}

// ---------------------------------------------------------------------------------------------------------------
// B-spline curves

std::vector<double> MakeClampedKnots(int n, int k)
{
    std::vector<double> knots;
    knots.reserve(static_cast<std::size_t>(std::max(n + k + 1, 0)));
    // For n = 3 and k = 3 this gives 0, 0, 0, 1, 2, 2, 2.
    for (int i = 0; i < n + k + 1; ++i) {
        if (i < k)
            knots.push_back(0.0);
        else if (i <= n)
            knots.push_back(i - k + 1);
        else
            knots.push_back(n - k + 2);
    }
    return knots;
}

double BSplineBasis(int j, int k, double t, const std::vector<double>& knots)
{
    // The interval is half-open, so an inner knot counts in one interval only, and at the end of a
    // clamped knot range every basis function is 0.
    if (k == 1)
        return (knots[j] <= t && t < knots[j + 1]) ? 1.0 : 0.0;
    double value = 0.0;
    const double left = knots[j + k - 1] - knots[j];
    if (left != 0.0)
        value += (t - knots[j]) / left * BSplineBasis(j, k - 1, t, knots);
    const double right = knots[j + k] - knots[j + 1];
    if (right != 0.0)
        value += (knots[j + k] - t) / right * BSplineBasis(j + 1, k - 1, t, knots);
    return value;
}

// Sums over all n + 1 control points, although at most k basis functions are nonzero at a given t.
DPOINT2D BSplinePoint(const DPOINT2D* control, int n, int k, double t, const std::vector<double>& knots)
{
    DPOINT2D p{0.0, 0.0};
    for (int j = 0; j <= n; ++j) {
        const double b = BSplineBasis(j, k, t, knots);
        p.x += b * control[j].x;
        p.y += b * control[j].y;
    }
    return p;
}

void EvaluateBSplineCurve(const DPOINT2D* control, int n, int k, int m, const std::vector<double>& knots,
                          DPOINT2D* out)
{
    const double step = m > 1 ? static_cast<double>(n - k + 2) / (m - 1) : 0.0;
    for (int i = 0; i < m; ++i)
        out[i] = BSplinePoint(control, n, k, i * step, knots);
    // At the final t the basis sum is 0, so the end point is copied from the control points. With
    // m = 1 this is the one point returned.
    out[m - 1] = control[n];
}

void BSplineCurve(const DPOINT2D* control, int n, int k, int m, DPOINT2D* out)
{
    // These limits also imply n >= 0, so control[n] and out[m - 1] are valid indexes in the
    // evaluation.
    if (k < 1 || k > n + 1 || m < 1)
        return;
    EvaluateBSplineCurve(control, n, k, m, MakeClampedKnots(n, k), out);
}
