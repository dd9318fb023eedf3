/*
 * Checks the search for dark tubes from the single kernel up to whole volumes. The derivative
 * filter turns intensities into six second-derivative volumes, and AnalyseHessian decomposes the
 * matrix at each voxel and overwrites those volumes with a cost and a direction. Because the
 * filter negates the intensities, a dark tube becomes a bright ridge with two strongly negative
 * curvatures across it. Costs run up to 4096, which means no tube. The kernels, the eigenvalue
 * solver, the ordering and the tube measure are tested alone first, then the synthetic tubes use
 * them together.
 */
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/TubeAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using LibImage::CVolStack;

namespace {

// A cubic test volume of n^3 voxels of 0.4 mm, the working box all of it.
struct Volume {
    int n;
    std::vector<std::vector<std::int16_t>> data;
    std::vector<std::int16_t*> slices;
    NCEVolumeInfo info;

    // The info refers to this object's own slice list and buffers, so it is valid only while the
    // volume lives, and a copied volume would still refer to the first one.
    Volume(int size, std::int16_t value) : n(size), data(size, std::vector<std::int16_t>(size * size, value))
    {
        for (auto& s : data)
            slices.push_back(s.data());
        info.m_ppSlices = slices.data();
        info.m_nColumns = info.m_nRows = info.m_nSlices = n;
        info.m_fVoxelSizeX = info.m_fVoxelSizeY = info.m_fVoxelSizeZ = 0.4f;
        info.m_nX0 = info.m_nY0 = info.m_nZ0 = 0;
        info.m_nX1 = info.m_nY1 = info.m_nZ1 = static_cast<std::int16_t>(n - 1);
    }
    std::int16_t& at(int x, int y, int z) { return data[z][y * n + x]; }
};

// The tube cost and direction of a volume as the tracing computes them.
struct Tubes {
    // Second derivatives at first; after the constructor dxy holds the cost and dxx, dyy, dzz the
    // x, y and z parts of the direction.
    CVolStack<std::int16_t> dxx, dxy, dxz, dyy, dyz, dzz;

    explicit Tubes(const NCEVolumeInfo& info)
    {
        const int w = info.m_nX1 - info.m_nX0 + 1, h = info.m_nY1 - info.m_nY0 + 1, d = info.m_nZ1 - info.m_nZ0 + 1;
        CGaussDerivativeFilter filter(info);
        const struct {
            CVolStack<std::int16_t>* out;
            int ox, oy, oz;
        } passes[] = {{&dxx, 2, 0, 0}, {&dxy, 1, 1, 0}, {&dxz, 1, 0, 1}, {&dyy, 0, 2, 0}, {&dyz, 0, 1, 1}, {&dzz, 0, 0, 2}};
        for (const auto& p : passes) {
            // EXPECT is used because the ASSERT macros return from the function, which a
            // constructor does not allow.
            EXPECT_TRUE(p.out->Allocate(w, h, d));
            EXPECT_EQ(1, filter.Apply(*p.out, kHessianSigma, p.ox, p.oy, p.oz));
        }
        // The argument order differs from the member order: the three diagonal terms come first,
        // then xy, xz and yz.
        EXPECT_EQ(1, AnalyseHessian(dxx, dyy, dzz, dxy, dxz, dyz, w, h, d, info.m_pnCancel));
    }
    int Cost(int x, int y, int z) { return *dxy.At(x, y, z); }
    std::array<double, 3> Direction(int x, int y, int z)
    {
        // The direction is stored as integers with 4096 for 1.0.
        return {*dxx.At(x, y, z) / 4096.0, *dyy.At(x, y, z) / 4096.0, *dzz.At(x, y, z) / 4096.0};
    }
};

} // namespace

TEST(TubeAnalysis, DerivativeKernelsAtTheTracingScale)
{
    // 0.6545 mm at 0.4 mm voxels: 1.6364 samples.
    const std::vector<float> order0{0.2450722f, 0.2033305f, 0.1161256f, 0.0456531f, 0.0123546f};
    const std::vector<float> order1{0.0f, 0.0755353f, 0.0862791f, 0.0508791f, 0.0183585f, 0.0042749f, 0.0006578f};
    const std::vector<float> order2{-0.0910420f, -0.0473274f, 0.0213006f, 0.0400412f,
                                    0.0228336f,  0.0071271f,  0.0013643f};
    const std::vector<float>* expected[] = {&order0, &order1, &order2};
    for (int order = 0; order < 3; ++order) {
        const std::vector<float> k = MakeDerivativeKernel(1.6364f, order, 100);
        ASSERT_EQ(expected[order]->size(), k.size()) << order;
        for (std::size_t t = 0; t < k.size(); ++t)
            EXPECT_NEAR((*expected[order])[t], k[t], 2e-7) << order << " " << t;
    }
    EXPECT_EQ(3u, MakeDerivativeKernel(1.6364f, 2, 3).size()); // at most the line's length
    // With no width, smoothing becomes the identity and a derivative becomes zero, each as a
    // single entry.
    EXPECT_EQ(std::vector<float>{1.0f}, MakeDerivativeKernel(0.0f, 0, 10));
    EXPECT_EQ(std::vector<float>{0.0f}, MakeDerivativeKernel(0.0f, 2, 10));
}

TEST(TubeAnalysis, MirroredConvolutionGivesTheDerivativesOfPolynomialLines)
{
    const int n = 40;
    std::vector<float> constant(n, 300.0f), linear(n), quadratic(n), out(n);
    for (int i = 0; i < n; ++i) {
        linear[i] = 3.0f * i - 50.0f;
        quadratic[i] = 0.5f * 2.5f * (i - 20.0f) * (i - 20.0f); // second derivative 2.5
    }
    const auto k0 = MakeDerivativeKernel(1.6364f, 0, n);
    const auto k1 = MakeDerivativeKernel(1.6364f, 1, n);
    const auto k2 = MakeDerivativeKernel(1.6364f, 2, n);
    ConvolveMirrored(constant.data(), out.data(), n, k0.data(), int(k0.size()));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(300.0f, out[i], 1e-3) << i; // the borders too: mirroring keeps a constant
    ConvolveMirrored(constant.data(), out.data(), n, k1.data(), int(k1.size()));
    // Exact zero is possible because the samples on both sides enter with opposite signs and
    // cancel.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(0.0f, out[i]) << i;
    ConvolveMirrored(constant.data(), out.data(), n, k2.data(), int(k2.size()));
    // The sum of -0.00036 times 300 leaves about -0.11, within the 0.3 allowed.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(0.0f, out[i], 0.3f) << i; // the truncated kernel sums to nearly 0
    ConvolveMirrored(linear.data(), out.data(), n, k1.data(), int(k1.size()));
    // The kernel reaches 6 samples to each side, so these positions never touch the mirrored part.
    // Truncation makes the slope slightly small: twice the sum of t * k[t] is 0.99897, which gives
    // 2.997 for 3.
    for (int i = 7; i < n - 7; ++i)
        EXPECT_NEAR(3.0f, out[i], 3.0f * 2e-3) << i;
    EXPECT_NEAR(0.0f, out[0], 1e-4); // the mirror makes the ends turning points
    ConvolveMirrored(quadratic.data(), out.data(), n, k2.data(), int(k2.size()));
    // The truncated order-2 kernel sums to -0.00036, not 0: away from the vertex a large value adds to the result,
    // so the second derivative is checked near it.
    for (int i = 16; i <= 24; ++i)
        EXPECT_NEAR(2.5f, out[i], 2.5f * 0.02f) << i;
}

namespace {

// The eigenvalues of a symmetric 3 x 3 matrix in double precision from the roots of its characteristic polynomial,
// in increasing order.
std::array<double, 3> ReferenceEigenvalues(const double a[3][3])
{
    // The matrix is written as p B + q I, with q the mean of the diagonal, so that the eigenvalues
    // of B are 2 cos of three angles 120 degrees apart. For {1 0 4, 0 2 0, 4 0 3}: q = 2, p =
    // 2.38, det B = 0, phi = 30 degrees, and the values are -2.123, 2 and 6.123.
    const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
    // A diagonal matrix shows its eigenvalues directly. Leaving here also keeps p above zero for
    // the division below.
    if (p1 == 0.0) {
        std::array<double, 3> v{a[0][0], a[1][1], a[2][2]};
        std::sort(v.begin(), v.end());
        return v;
    }
    const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) + (a[2][2] - q) * (a[2][2] - q) + 2.0 * p1;
    const double p = std::sqrt(p2 / 6.0);
    double b[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            b[i][j] = (a[i][j] - (i == j ? q : 0.0)) / p;
    const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    // Rounding can push det / 2 just outside -1 to 1, where acos gives NaN.
    const double phi = std::acos(std::clamp(det / 2.0, -1.0, 1.0)) / 3.0;
    const double e1 = q + 2.0 * p * std::cos(phi);
    const double e3 = q + 2.0 * p * std::cos(phi + 2.0 * std::numbers::pi / 3.0);
    // phi lies between 0 and 60 degrees, so e1 is the largest and e3 the smallest; the middle one
    // follows from the trace, which is 3 q.
    return {e3, 3.0 * q - e1 - e3, e1};
}

// Checks one decomposition: eigenvalues against the reference, A v = lambda v, orthonormal vectors.
void CheckDecomposition(const float m[3][3], const char* what)
{
    float values[3];
    float vectors[3][3];
    EXPECT_TRUE(EigenSymmetric3(m, values, vectors)) << what;
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = m[i][j];
    const auto ref = ReferenceEigenvalues(a);
    // The tolerance follows the largest eigenvalue; the floor of 1e-30 keeps it above zero for the
    // zero matrix.
    const double scale = std::max({std::fabs(ref[0]), std::fabs(ref[2]), 1e-30});
    std::array<double, 3> got{values[0], values[1], values[2]};
    // The solver promises no order, so a copy is sorted for this comparison while the vector
    // checks below use each value with its own column.
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ref[i], got[i], 1e-5 * scale) << what << " value " << i;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            const double av = a[r][0] * vectors[0][c] + a[r][1] * vectors[1][c] + a[r][2] * vectors[2][c];
            EXPECT_NEAR(values[c] * vectors[r][c], av, 1e-5 * scale) << what << " vector " << c;
        }
        for (int c2 = 0; c2 < 3; ++c2) {
            const double dot = vectors[0][c] * vectors[0][c2] + vectors[1][c] * vectors[1][c2] + vectors[2][c] * vectors[2][c2];
            EXPECT_NEAR(c == c2 ? 1.0 : 0.0, dot, 1e-5) << what << " vectors " << c << "," << c2;
        }
    }
}

} // namespace

TEST(TubeAnalysis, EigenDecompositionOfDiagonalRepeatedAndRandomMatrices)
{
    const float diagonal[3][3] = {{-3, 0, 0}, {0, 7, 0}, {0, 0, 0.5f}};
    CheckDecomposition(diagonal, "diagonal");
    const float zero[3][3] = {};
    CheckDecomposition(zero, "zero");
    const float threeEqual[3][3] = {{-2, 0, 0}, {0, -2, 0}, {0, 0, -2}};
    CheckDecomposition(threeEqual, "three equal");
    // Two equal eigenvalues (-5, -5, 1) in a rotated frame.
    const double r = 1.0 / std::sqrt(3.0);
    const double u[3] = {r, r, r};
    float twoEqual[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            twoEqual[i][j] = static_cast<float>(-5.0 * (i == j) + 6.0 * u[i] * u[j]);
    CheckDecomposition(twoEqual, "two equal");
    const float cornerOnly[3][3] = {{1, 0, 4}, {0, 2, 0}, {4, 0, 3}};
    CheckDecomposition(cornerOnly, "corner element only");

    std::mt19937 random(31);
    std::uniform_real_distribution<float> value(-120.0f, 120.0f);
    int failed = 0;
    for (int k = 0; k < 100000; ++k) {
        float m[3][3];
        // Fills both halves from one random value, since the solver requires a symmetric matrix.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                m[i][j] = m[j][i] = value(random);
        float values[3];
        float vectors[3][3];
        failed += !EigenSymmetric3(m, values, vectors);
        // Convergence is counted for every matrix, the costlier full check is done for one in a
        // thousand.
        if (k % 1000 == 0)
            CheckDecomposition(m, "random");
    }
    EXPECT_EQ(0, failed) << "decompositions that needed more than 32 iterations";
}

TEST(TubeAnalysis, EigenpairsAreOrderedByMagnitudeAndTheMeasureNeedsTwoNegativeCurvatures)
{
    float values[3] = {-9.0f, 0.5f, -2.0f};
    float vectors[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    SortEigenByMagnitude(values, vectors);
    EXPECT_EQ((std::vector<float>{0.5f, -2.0f, -9.0f}), std::vector<float>(values, values + 3));
    // The columns move with their values: 0.5 came from column 1, -2 from column 2 and -9 from
    // column 0, so the first row reads 2, 3, 1.
    EXPECT_EQ((std::vector<float>{2, 3, 1}), std::vector<float>(vectors[0], vectors[0] + 3));
    // All magnitudes are equal, so nothing may move; the signs must not decide.
    float ties[3] = {-1.0f, 1.0f, -1.0f};
    float tieVectors[3][3] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    SortEigenByMagnitude(ties, tieVectors);
    EXPECT_EQ((std::vector<float>{1, 2, 3}), std::vector<float>(tieVectors[0], tieVectors[0] + 3));

    // The curvatures are passed in order of magnitude. Both of the larger ones must be negative,
    // and one positive value is enough for a measure of 0.
    EXPECT_EQ(0.0f, TubeMeasure(0.1f, 5.0f, -40.0f));
    EXPECT_EQ(0.0f, TubeMeasure(0.1f, -5.0f, 40.0f));
    const float tube = TubeMeasure(0.1f, -30.0f, -32.0f);
    EXPECT_GT(tube, 0.99f);
    EXPECT_LT(TubeMeasure(-20.0f, -30.0f, -32.0f), 0.5f * tube); // a blob is no tube
    // No weakest curvature at all: the ratio factors take their limit 1.
    EXPECT_FLOAT_EQ(1.0f - std::exp(-(900.0f + 1024.0f) / 103.68f), TubeMeasure(0.0f, -30.0f, -32.0f));
    EXPECT_FLOAT_EQ(1.0f - std::exp(-(900.0f + 1024.0f) / 103.68f), TubeMeasure(1e-7f, -30.0f, -32.0f));
}

TEST(TubeAnalysis, DerivativeVolumesScaleSaturateAndApplyTheFactorOnTheLastPass)
{
    Volume v(6, 100);
    v.at(1, 1, 1) = 3000;  // -48000 would wrap to a bright value
    v.at(2, 1, 1) = -2100; // 33600 likewise
    v.info.m_nIntensityOffset = 0;
    CGaussDerivativeFilter filter(v.info);
    CVolStack<std::int16_t> out;
    ASSERT_TRUE(out.Allocate(6, 6, 6));
    ASSERT_EQ(1, filter.Apply(out, 0.0f, 0, 0, 0)); // no pass: the copy only
    // The copy multiplies by -16, so 100 becomes -1600. The two outliers leave the 16-bit range
    // and must stop at its ends.
    EXPECT_EQ(-1600, *out.At(0, 0, 0));
    EXPECT_EQ(-32768, *out.At(1, 1, 1));
    EXPECT_EQ(32767, *out.At(2, 1, 1));
    // The filter was built before this change, so it has to read the info at the time of the call;
    // the info must outlive it. The offset is added: (100 + 4096) * -16 is far below the lowest
    // 16-bit value.
    v.info.m_nIntensityOffset = 5000; // limited to 4096 before the scaling
    ASSERT_EQ(1, filter.Apply(out, 0.0f, 0, 0, 0));
    EXPECT_EQ(-32768, *out.At(0, 0, 0));
    v.info.m_nIntensityOffset = 0;

    // Smoothing a constant: the last pass that runs multiplies by 16, whatever the box's depth.
    Volume flat(8, 100);
    for (int depth : {1, 2, 5}) {
        flat.info.m_nZ0 = 3;
        flat.info.m_nZ1 = static_cast<std::int16_t>(3 + depth - 1);
        CGaussDerivativeFilter smooth(flat.info);
        CVolStack<std::int16_t> s;
        ASSERT_TRUE(s.Allocate(8, 8, depth));
        ASSERT_EQ(1, smooth.Apply(s, kHessianSigma, 0, 0, 0)) << depth;
        // 100 * -16 from the copy, times 16 on the last pass, is -25600. A unit lost before that
        // factor counts 16 in the result, hence the tolerance of 3 * 16.
        for (int z = 0; z < depth; ++z)
            EXPECT_NEAR(-25600, *s.At(4, 4, z), 3 * 16) << depth; // each pass truncates
        CVolStack<std::int16_t> wrong;
        ASSERT_TRUE(wrong.Allocate(8, 8, depth + 1));
        EXPECT_EQ(0, smooth.Apply(wrong, kHessianSigma, 0, 0, 0)) << "a volume of another size";
    }
    flat.info.m_nZ1 = 8; // beyond the volume
    // The size fits the box from slice 3 to 8, so the refusal can come only from the box leaving
    // the volume, whose last slice is 7.
    ASSERT_TRUE(out.Allocate(8, 8, 6));
    EXPECT_EQ(0, CGaussDerivativeFilter(flat.info).Apply(out, kHessianSigma, 0, 0, 0));

    std::int32_t cancel = 1;
    v.info.m_pnCancel = &cancel;
    EXPECT_EQ(0, filter.Apply(out, kHessianSigma, 2, 0, 0));
}

TEST(TubeAnalysis, FlatAndConvexVoxelsHaveNoTubeAndCancelStopsTheAnalysis)
{
    // Here the array index is the argument order: 0 to 2 are xx, yy, zz and 3 to 5 are xy, xz, yz.
    // After the call 0 to 2 hold the direction and 3 the cost.
    CVolStack<std::int16_t> v[6];
    for (auto& s : v) {
        ASSERT_TRUE(s.Allocate(3, 2, 2));
        s.Zero();
    }
    *v[0].At(1, 0, 0) = 1; // xx + yy + zz = 1
    *v[1].At(2, 1, 1) = -3000;
    *v[2].At(2, 1, 1) = -3000; // yy = zz < 0, xx = 0: a tube along x
    ASSERT_EQ(1, AnalyseHessian(v[0], v[1], v[2], v[3], v[4], v[5], 3, 2, 2, nullptr));
    EXPECT_EQ(4096, *v[3].At(1, 0, 0));
    EXPECT_EQ(0, *v[0].At(1, 0, 0));
    EXPECT_EQ(4096, *v[3].At(0, 0, 0)); // flat
    // The bitwise or is zero only if all three components are.
    EXPECT_EQ(0, *v[0].At(0, 0, 0) | *v[1].At(0, 0, 0) | *v[2].At(0, 0, 0));
    EXPECT_LT(*v[3].At(2, 1, 1), 4096 / 4);
    // A tube has no front or back, so the sign of its direction is left open.
    EXPECT_EQ(4096, std::abs(*v[0].At(2, 1, 1)));
    std::int32_t cancel = 1;
    EXPECT_EQ(0, AnalyseHessian(v[0], v[1], v[2], v[3], v[4], v[5], 3, 2, 2, &cancel));
}

// Dark tubes of 2.6 mm in cancellous bone along the axes and two oblique directions: the cost is lowest on the axis
// and the direction follows it.
TEST(TubeAnalysis, SyntheticTubesAreFoundOnTheirAxisWithTheirDirection)
{
    const double s2 = 1.0 / std::sqrt(2.0), s3 = 1.0 / std::sqrt(3.0);
    const std::array<double, 3> axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {s2, s2, 0}, {s3, -s3, s3}};
    const int n = 32;
    // The centre falls between voxels 15 and 16. A diameter of 2.6 mm is a radius of 1.3 / 0.4 =
    // 3.25 voxels.
    const double c = (n - 1) / 2.0, radius = 1.3 / 0.4;
    for (const auto& axis : axes) {
        Volume v(n, 500);
        // Distance from the tube axis by Pythagoras: the squared length minus the squared part
        // along the axis. Rounding can make this slightly negative for points on the axis, hence
        // the lower limit of 0 before the root.
        auto distance = [&](int x, int y, int z) {
            const double p[3] = {x - c, y - c, z - c};
            const double along = p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2];
            return std::sqrt(std::max(0.0, p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - along * along));
        };
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (distance(x, y, z) <= radius)
                        v.at(x, y, z) = 40;
        Tubes t(v.info);
        // Within 5 voxels of the centre, away from the borders. A lumen wider than the scale has a nearly flat floor
        // of lowest cost (within 96 of 4096): the voxels next to the axis lie on it and it is centred on the axis.
        int best = 4097;
        for (int z = 11; z <= 20; ++z)
            for (int y = 11; y <= 20; ++y)
                for (int x = 11; x <= 20; ++x)
                    best = std::min(best, t.Cost(x, y, z));
        EXPECT_LT(best, 2048) << axis[0] << "," << axis[1] << "," << axis[2];
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (int z = 11; z <= 20; ++z) {
            for (int y = 11; y <= 20; ++y) {
                for (int x = 11; x <= 20; ++x) {
                    if (t.Cost(x, y, z) <= best + 96) {
                        sum[0] += x;
                        sum[1] += y;
                        sum[2] += z;
                        ++count;
                    }
                    if (distance(x, y, z) > 1.0)
                        continue;
                    EXPECT_LE(t.Cost(x, y, z), best + 96) << x << "," << y << "," << z;
                    const auto d = t.Direction(x, y, z);
                    // The stored direction is rounded to integers and not exactly of unit length,
                    // so the cosine is divided by its length. The absolute value accepts either
                    // sense.
                    const double cosine = std::fabs(d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]) /
                                          std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    EXPECT_GT(cosine, std::cos(10.0 * std::numbers::pi / 180.0)) << x << "," << y << "," << z;
                }
            }
        }
        ASSERT_GT(count, 0);
        const double centroid[3] = {sum[0] / count - c, sum[1] / count - c, sum[2] / count - c};
        // The tube has no defined middle along its axis, so that part of the offset is removed and
        // only the sideways part is held to one voxel.
        const double along = centroid[0] * axis[0] + centroid[1] * axis[1] + centroid[2] * axis[2];
        const double off = centroid[0] * centroid[0] + centroid[1] * centroid[1] + centroid[2] * centroid[2] - along * along;
        EXPECT_LE(std::sqrt(std::max(0.0, off)), 1.0) << axis[0] << "," << axis[1] << "," << axis[2];
    }
    // A flat box has no tube anywhere.
    Volume flat(12, 500);
    Tubes t(flat.info);
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(4096, t.Cost(x, y, z)) << x << "," << y << "," << z;
}
