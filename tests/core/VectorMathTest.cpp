#include "core/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

TEST(NormalizeVector, ScalesToTheLengthAndReturnsTheFormerOne)
{
    double v3[3] = {3, 4, 0};
    EXPECT_DOUBLE_EQ(NormalizeVector3D(v3, 10.0), 5.0);
    EXPECT_DOUBLE_EQ(v3[0], 6.0);
    EXPECT_DOUBLE_EQ(v3[1], 8.0);
    EXPECT_DOUBLE_EQ(v3[2], 0.0);

    float f3[3] = {0, -2, 0};
    EXPECT_FLOAT_EQ(NormalizeVector3F(f3, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(f3[1], -1.0f);

    double v2[2] = {-5, 12};
    NormalizeVector2D(v2, 1.0);
    EXPECT_DOUBLE_EQ(v2[0], -5.0 / 13.0);
    EXPECT_DOUBLE_EQ(v2[1], 12.0 / 13.0);

    double zero[3] = {0, 0, 0};
    EXPECT_EQ(NormalizeVector3D(zero, 1.0), 0.0);
    EXPECT_FALSE(std::isfinite(zero[0]));  // no direction
}

TEST(ResamplePolyline, StraightLineGivesEqualSteps)
{
    const DPOINT2D line[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    DPOINT2D out[3] = {};
    ResamplePolylineByArcLength(line, 4, 3, out);
    for (int q = 0; q < 3; ++q) {
        EXPECT_NEAR(out[q].x, q, 1e-12);
        EXPECT_NEAR(out[q].y, 0.0, 1e-12);
    }

    // Unevenly spaced points along a diagonal: the samples are still evenly spaced in arc length.
    const DPOINT2D diagonal[] = {{0, 0}, {0.5, 0.5}, {3, 3}, {3.2, 3.2}, {6, 6}};
    DPOINT2D even[12] = {};
    ResamplePolylineByArcLength(diagonal, 5, 12, even);
    for (int q = 0; q < 12; ++q) {
        EXPECT_NEAR(even[q].x, q * 0.5, 1e-9);
        EXPECT_NEAR(even[q].y, q * 0.5, 1e-9);
    }
}

TEST(ResamplePolyline, CurveSamplesAreEquallySpacedAlongTheArc)
{
    // A quarter circle of radius 100 drawn with 20 chords; 50 samples from its start to one step before its end.
    std::vector<DPOINT2D> arc;
    for (int i = 0; i <= 20; ++i) {
        const double a = std::numbers::pi / 2 * i / 20;
        arc.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    double chordLength = 0;
    for (std::size_t i = 1; i < arc.size(); ++i)
        chordLength += std::hypot(arc[i].x - arc[i - 1].x, arc[i].y - arc[i - 1].y);

    const int m = 50;
    std::vector<DPOINT2D> out(m, DPOINT2D{-1, -1});
    ResamplePolylineByArcLength(arc.data(), static_cast<int>(arc.size()), m, out.data());
    EXPECT_NEAR(out[0].x, 100.0, 1e-9);
    EXPECT_NEAR(out[0].y, 0.0, 1e-9);
    const double step = chordLength / m;
    for (int q = 0; q < m; ++q) {
        SCOPED_TRACE(q);
        EXPECT_NEAR(std::hypot(out[q].x, out[q].y), 100.0, 0.05);  // on the circle
        if (q > 0) {
            EXPECT_NEAR(std::hypot(out[q].x - out[q - 1].x, out[q].y - out[q - 1].y), step, 0.01 * step);
        }
    }
    // The last sample lies one step before the end of the polyline.
    EXPECT_NEAR(std::hypot(out[m - 1].x - arc.back().x, out[m - 1].y - arc.back().y), step, 0.01 * step);
}

TEST(ResamplePolyline, DegenerateInputsLeaveTheOutputAsItWas)
{
    const DPOINT2D marker{-7, -7};
    struct Case {
        const char* name;
        std::vector<DPOINT2D> points;
    };
    const Case cases[] = {
        {"no point", {}},
        {"one point", {{5, 5}}},
        {"two points", {{0, 0}, {4, 0}}},
        {"zero length", {{2, 2}, {2, 2}, {2, 2}, {2, 2}}},
        {"repeated point", {{0, 0}, {1, 0}, {1, 0}, {3, 0}}},
        {"repeated end point", {{0, 0}, {1, 0}, {2, 0}, {2, 0}}},
        {"not a number", {{0, 0}, {NAN, 0}, {2, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DPOINT2D> out(4, marker);
        ResamplePolylineByArcLength(c.points.empty() ? nullptr : c.points.data(), static_cast<int>(c.points.size()), 4,
                                    out.data());
        for (const DPOINT2D& p : out) {
            EXPECT_EQ(p.x, marker.x);
            EXPECT_EQ(p.y, marker.y);
        }
    }
    // No output points asked for: nothing is written.
    const DPOINT2D line[] = {{0, 0}, {1, 0}, {2, 0}};
    DPOINT2D untouched = marker;
    ResamplePolylineByArcLength(line, 3, 0, &untouched);
    EXPECT_EQ(untouched.x, marker.x);
}

TEST(ResamplePolyline, MonotonicClassesAndKnotIntervals)
{
    struct Case {
        std::vector<double> values;
        int order;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2},   {{1, 1, 2, 3}, 1}, {{1, 2, 2, 3}, 1}, {{3, 2, 1}, 4}, {{3, 3, 2}, 3},
        {{3, 2, 2, 1}, 3}, {{1, 2, 1}, -1},  {{2, 1, 2}, -1},  {{4, 4, 4}, 0}, {{4}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyMonotonic(c.values.data(), static_cast<int>(c.values.size())), c.order);

    const double knots[] = {0, 1, 2, 3};
    int lo = -1;
    int hi = -1;
    FindKnotInterval(knots, 4, 0.5, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    FindKnotInterval(knots, 4, 2.0, &lo, &hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 3);
    FindKnotInterval(knots, 4, 9.0, &lo, &hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 3);

    // A parabola is reproduced exactly by the blended quadratics.
    const double s[] = {0, 1, 2.5, 4, 6};
    double v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = s[i] * s[i] - 3 * s[i];
    for (double t : {0.0, 0.3, 1.7, 3.1, 5.9}) {
        double r = 0;
        ASSERT_TRUE(BlendedQuadraticInterpolate(s, v, 5, t, &r));
        EXPECT_NEAR(r, t * t - 3 * t, 1e-12);
    }
    double untouched = 42;
    const double flat[] = {0, 1, 1, 2};
    EXPECT_FALSE(BlendedQuadraticInterpolate(flat, v, 4, 0.5, &untouched));
    EXPECT_EQ(untouched, 42);
}

TEST(Histogram16, BoundsAndStretch)
{
    // Two values, each more than five times: the lower one goes to -32768, the higher one to 32766.
    std::vector<short> two(12);
    for (std::size_t i = 0; i < two.size(); ++i)
        two[i] = i % 2 ? 300 : -200;
    int low = 0;
    int high = 0;
    HistogramBounds16(two.size(), two.data(), &low, &high);
    EXPECT_EQ(low, -200);
    EXPECT_EQ(high, 300);
    StretchContrast16(two.data(), two.size());
    for (std::size_t i = 0; i < two.size(); ++i)
        EXPECT_EQ(two[i], i % 2 ? 32766 : -32768);

    // Values seen five times or less do not set the bounds; outside them samples are limited.
    std::vector<short> mixed(6, 0);
    mixed.insert(mixed.end(), 6, 100);
    mixed.insert(mixed.end(), 5, 200);    // only five: above the range
    mixed.insert(mixed.end(), 5, -50);    // below the range
    mixed.push_back(50);
    HistogramBounds16(mixed.size(), mixed.data(), &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    StretchContrast16(mixed.data(), mixed.size());
    EXPECT_EQ(mixed[0], -32768);
    EXPECT_EQ(mixed[6], 32766);
    EXPECT_EQ(mixed[12], 32766);            // 200 limited
    EXPECT_EQ(mixed[17], -32768);           // -50 limited
    EXPECT_EQ(mixed.back(), 0);             // 50 -> 32768 - 32768

    // No value more than five times: bounds keep their starting values and the samples stay as they are.
    std::vector<short> sparse = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, -32768, 32767};
    const std::vector<short> before = sparse;
    HistogramBounds16(sparse.size(), sparse.data(), &low, &high);
    EXPECT_EQ(low, 32767);
    EXPECT_EQ(high, -32768);
    StretchContrast16(sparse.data(), sparse.size());
    EXPECT_EQ(sparse, before);

    // One value only: nothing to stretch.
    std::vector<short> single(10, 1234);
    StretchContrast16(single.data(), single.size());
    EXPECT_EQ(single, std::vector<short>(10, 1234));

    short mn = 0;
    short mx = 0;
    MinMax16(before.data(), before.size(), &mn, &mx);
    EXPECT_EQ(mn, -32768);
    EXPECT_EQ(mx, 32767);
}

TEST(Splines, HermiteReproducesACubicAndBSplineIsClamped)
{
    const std::array<double, 16> basis = HermiteBasisMatrix();
    EXPECT_EQ(basis[0], 2);
    EXPECT_EQ(basis[1], -3);
    EXPECT_EQ(basis[15], 0);

    // p(t) = t^3 - 2t^2 + t + 1 with exact slopes at the knots is reproduced everywhere.
    auto p = [](double t) { return t * t * t - 2 * t * t + t + 1; };
    auto dp = [](double t) { return 3 * t * t - 4 * t + 1; };
    const double x[] = {0, 0.5, 2, 3};
    double y[4];
    double m[4];
    for (int i = 0; i < 4; ++i) {
        y[i] = p(x[i]);
        m[i] = dp(x[i]);
    }
    const auto table = HermiteSplineCoefficients(y, 4, x, m);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3][2], 0);
    EXPECT_EQ(table[3][3], 0);
    for (double t : {0.0, 0.25, 0.5, 1.3, 2.9}) {
        double value = 0;
        double slope = 0;
        EvaluateHermiteSpline(table, x, t, &value, &slope);
        EXPECT_NEAR(value, p(t), 1e-12) << t;
        EXPECT_NEAR(slope, dp(t), 1e-12) << t;
    }

    const std::vector<double> knots = MakeClampedKnots(4, 3);
    EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));

    // Order 2 over five control points is the polyline itself; any order starts and ends at the end points.
    const DPOINT2D control[] = {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}};
    DPOINT2D linear[9];
    BSplineCurve(control, 4, 2, 9, linear);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(linear[i].x, i * 0.5, 1e-12);
        EXPECT_NEAR(linear[i].y, (i % 4 == 0) ? 0 : (i % 2 ? 1 : 2), 1e-12);
    }
    DPOINT2D cubic[7];
    BSplineCurve(control, 4, 4, 7, cubic);
    EXPECT_NEAR(cubic[0].x, 0, 1e-12);
    EXPECT_NEAR(cubic[0].y, 0, 1e-12);
    EXPECT_EQ(cubic[6].x, 4);
    EXPECT_EQ(cubic[6].y, 0);
    EXPECT_NEAR(cubic[3].x, 2, 1e-12);  // symmetric control points: the middle sample is the middle

    DPOINT2D untouched{9, 9};
    BSplineCurve(control, 4, 6, 1, &untouched);  // order above the number of control points
    EXPECT_EQ(untouched.x, 9);
}
