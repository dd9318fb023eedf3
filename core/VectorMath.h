// Small numeric helpers shared by the screens, the panoramic workers, the arch-curve search and the reslice engine:
// scaling vectors to a length, resampling a polyline at equal arc-length steps, the contrast stretch of 16-bit
// images, and cubic Hermite and B-spline curve routines.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

// One point of a polyline or curve: a 16-byte record {x, y}.
struct DPOINT2D {
    double x;
    double y;
};
static_assert(sizeof(DPOINT2D) == 16);

// Scales the vector (v[0], v[1]) to the given length. A zero vector has no direction: the result is not finite.
void NormalizeVector2D(double* v, double length);
// Scales the vector (v[0], v[1], v[2]) to the given length and returns its former length.
double NormalizeVector3D(double* v, double length);
// The same in single precision.
float NormalizeVector3F(float* v, float length);

// Writes m points spaced evenly in cumulative chord length along the n input points: point q lies at chord position
// q x (total length / m), so the first output is the first input point and the last lies one step before the end.
// x and y are each interpolated piecewise-quadratically against the chord length. Nothing is written when n < 1
// or m < 1; with fewer than three points, or when the chord lengths do not increase strictly (two consecutive
// points coincide), the output points are left as they were.
void ResamplePolylineByArcLength(const DPOINT2D* points, int n, int m, DPOINT2D* out);

// Order of a sequence: 2 strictly increasing, 1 non-decreasing, 4 strictly decreasing, 3 non-increasing,
// 0 all values equal (or fewer than two), -1 neither.
int ClassifyMonotonic(const double* values, int n);
// Index of the knot interval holding t: the smallest k in 1..n-2 with t < knots[k] gives (k - 1, k); otherwise
// (n - 2, n - 1). Needs n >= 2.
void FindKnotInterval(const double* knots, int n, double t, int* lo, int* hi);
// The quadratic through (x0, y0), (x1, y1), (x2, y2), evaluated at t.
double QuadraticThroughThree(double x0, double x1, double x2, double y0, double y1, double y2, double t);
// Piecewise-quadratic value of (knots, values) at t, blending the quadratics of the two neighbouring knot triples.
// Only when the knots increase strictly and n > 2: returns false and leaves *result unchanged otherwise.
bool BlendedQuadraticInterpolate(const double* knots, const double* values, int n, double t, double* result);

// Contrast stretch of signed 16-bit samples in place: the values between the smallest and the largest value that
// occur more than five times are spread over -32768..32766. Samples are left unchanged when there is no such range.
void StretchContrast16(short* samples, std::size_t count);
// The smallest and the largest value that occur more than five times; 32767 and -32768 when none does.
void HistogramBounds16(std::size_t count, const short* samples, int* low, int* high);
// Plain minimum and maximum of the samples; 32767 and -32768 for no samples.
void MinMax16(const short* samples, std::size_t count, short* minimum, short* maximum);

// Cubic Hermite curves. The basis matrix holds, per basis function (start value, end value, start slope, end slope),
// the coefficients of t^3, t^2, t and 1.
std::array<double, 16> HermiteBasisMatrix();
// One row {y, slope, c2, c3} per knot: on [x_j, x_j+1] the curve is y + u(slope + u(c2 + u c3)), u = t - x_j.
// The last row's c2 and c3 are 0.
std::vector<std::array<double, 4>> HermiteSplineCoefficients(const double* y, int n, const double* x,
                                                             const double* m);
// Value and slope at t of the row whose interval holds t (the first or last interval outside the knots).
void EvaluateHermiteSpline(const std::vector<std::array<double, 4>>& table, const double* x, double t, double* value,
                           double* slope);

// Clamped B-spline curves over n + 1 control points of order k (degree k - 1).
// n + k + 1 knots: k zeros, 1, 2, ..., n - k + 1, then k copies of n - k + 2.
std::vector<double> MakeClampedKnots(int n, int k);
// Cox-de Boor recursion; a term whose denominator is zero counts as 0.
double BSplineBasis(int j, int k, double t, const std::vector<double>& knots);
// The curve point at t.
DPOINT2D BSplinePoint(const DPOINT2D* control, int n, int k, double t, const std::vector<double>& knots);
// m points from t = 0 in m - 1 equal steps to the end of the knot range; the last is the last control point.
void EvaluateBSplineCurve(const DPOINT2D* control, int n, int k, int m, const std::vector<double>& knots,
                          DPOINT2D* out);
// Nothing is written unless 1 <= k <= n + 1 and m >= 1.
void BSplineCurve(const DPOINT2D* control, int n, int k, int m, DPOINT2D* out);
