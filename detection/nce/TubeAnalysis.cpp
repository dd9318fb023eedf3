/*
 * Turns six second-derivative volumes into a tube cost and a direction, in place. AnalyseHessian
 * spreads the slices over threads and builds a 3 x 3 matrix per voxel; EigenSymmetric3,
 * SortEigenByMagnitude and TubeMeasure then run in that order, since the measure needs eigenvalues
 * of growing magnitude. Four volumes are overwritten with results while dxz and dyz are only read,
 * so a second run on the same volumes would not see derivatives.
 */
#include "detection/nce/TubeAnalysis.h"

#include "detection/nce/NCEContext.h"
#include "detection/nce/SliceThreads.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kTiny = 1.1920928955078125e-7; // 2^-23

} // namespace

bool EigenSymmetric3(const float matrix[3][3], float values[3], float vectors[3][3])
{
    double z[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double d[3];
    double e[3]; // e[i] couples d[i] and d[i + 1]
    const double h00 = matrix[0][0], h10 = matrix[1][0], h20 = matrix[2][0];
    const double h11 = matrix[1][1], h21 = matrix[2][1], h22 = matrix[2][2];
    d[0] = h00;
    if (std::fabs(h20) < kTiny) {
        d[1] = h11;
        d[2] = h22;
        e[0] = h10;
        e[1] = h21;
    } else {
        // The reflection in the plane of the second and third coordinates that zeroes the corner element.
        const double f = std::sqrt(h10 * h10 + h20 * h20);
        // f cannot be 0, as |h20| is at least kTiny here. With h10 = 3 and h20 = 4, c is 0.6 and s
        // is 0.8; the first coupling becomes 5 and the corner 0.8 x 3 - 0.6 x 4 = 0.
        const double c = h10 / f, s = h20 / f;
        z[1][1] = c;
        z[1][2] = s;
        z[2][1] = s;
        z[2][2] = -c;
        d[1] = c * c * h11 + 2.0 * c * s * h21 + s * s * h22;
        d[2] = s * s * h11 - 2.0 * c * s * h21 + c * c * h22;
        e[0] = f;
        e[1] = c * s * (h11 - h22) + (s * s - c * c) * h21;
    }
    e[2] = 0.0;

    bool converged = true;
    for (int l = 0; l < 3; ++l) {
        int iterations = 0;
        int m;
        do {
            // m ends the coupled block that starts at l; m = l means d[l] stands alone and is an
            // eigenvalue.
            for (m = l; m < 2; ++m) {
                if (std::fabs(e[m]) < kTiny)
                    break;
            }
            if (m == l)
                break;
            if (iterations++ == 32) {
                converged = false;
                break;
            }
            // e[l] is not 0 here, and copysign keeps the next divisor away from 0. The shift is
            // the eigenvalue of the leading 2 x 2 block nearer d[l]: for d = 2, 2 and e = 1 it is
            // 1, and one step yields 1 and 3.
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = std::sqrt(g * g + 1.0);
            g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
            double s = 1.0, c = 1.0, p = 0.0;
            int i;
            for (i = m - 1; i >= l; --i) {
                double f = s * e[i];
                const double b = c * e[i];
                r = std::sqrt(f * f + g * g); // the values are far from overflow
                e[i + 1] = r;
                if (r == 0.0) { // underflow: deflate and start this eigenvalue again
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                // The columns of z take the same rotation, so that column i stays paired with
                // d[i].
                for (int k = 0; k < 3; ++k) {
                    f = z[k][i + 1];
                    z[k][i + 1] = s * z[k][i] + c * f;
                    z[k][i] = c * z[k][i] - s * f;
                }
            }
            // r is reused inside the loop, so r = 0 means underflow only if the loop broke off
            // early, which i >= l tells.
            if (r == 0.0 && i >= l)
                continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        } while (m != l);
    }
    for (int i = 0; i < 3; ++i) {
        values[i] = static_cast<float>(d[i]);
        for (int k = 0; k < 3; ++k)
            vectors[k][i] = static_cast<float>(z[k][i]);
    }
    return converged;
}

void SortEigenByMagnitude(float values[3], float vectors[3][3])
{
    int smallest = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::fabs(values[i]) < std::fabs(values[smallest]))
            smallest = i;
    }
    int largest = 2;
    for (int i = 0; i < 2; ++i) {
        if (std::fabs(values[i]) > std::fabs(values[largest]))
            largest = i;
    }
    // The indices sum to 3. The two searches start at opposite ends and never pick the same index,
    // even for three equal values; -5, 0.5, 3 becomes 0.5, 3, -5.
    const int middle = 3 - smallest - largest;
    const int order[3] = {smallest, middle, largest};
    float v[3];
    float e[3][3];
    for (int i = 0; i < 3; ++i) {
        v[i] = values[order[i]];
        for (int k = 0; k < 3; ++k)
            e[k][i] = vectors[k][order[i]];
    }
    std::copy(v, v + 3, values);
    for (int k = 0; k < 3; ++k)
        std::copy(e[k], e[k] + 3, vectors[k]);
}

float TubeMeasure(float a, float b, float c)
{
    constexpr float tiny = 1.1920929e-7f;
    if (b > tiny || c > tiny)
        return 0.0f;
    const float aa = std::fabs(a), ab = std::fabs(b);
    float ratios = 1.0f; // the limit of the first two factors as |a| goes to 0
    // The order |a| <= |b| keeps the divisors above 0. Equal a and b give ratios of about 0.117, a
    // much smaller |a| nearly 1.
    if (aa >= 1e-6f) {
        const float r1 = ab / aa;
        const float r2 = aa / std::sqrt(aa * ab);
        ratios = (1.0f - std::exp(-2.0f * r1 * r1)) * std::exp(-2.0f * r2 * r2);
    }
    // Weak curvature lowers the measure: a = 0 and b = c = -10 give s2 = 200 and about 0.855,
    // which AnalyseHessian stores as cost 595.
    const float s2 = a * a + b * b + c * c;
    return ratios * (1.0f - std::exp(-s2 / (2.0f * 51.84f)));
}

int AnalyseHessian(LibImage::CVolStack<std::int16_t>& dxx, LibImage::CVolStack<std::int16_t>& dyy,
                   LibImage::CVolStack<std::int16_t>& dzz, LibImage::CVolStack<std::int16_t>& dxy,
                   LibImage::CVolStack<std::int16_t>& dxz, LibImage::CVolStack<std::int16_t>& dyz, int w, int h, int d,
                   const std::int32_t* cancel, int threads)
{
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const bool done = ForEachIndex(d, threads, [&](int r) {
        std::int16_t* xx = dxx.m_ppData[r];
        std::int16_t* yy = dyy.m_ppData[r];
        std::int16_t* zz = dzz.m_ppData[r];
        std::int16_t* xy = dxy.m_ppData[r];
        const std::int16_t* xz = dxz.m_ppData[r];
        const std::int16_t* yz = dyz.m_ppData[r];
        for (std::size_t i = 0; i < plane; ++i) {
            std::int16_t cost = 4096;
            std::int16_t dir[3] = {0, 0, 0};
            // A positive trace cannot be a tube: with b and c not positive and |a| <= |b|, the sum
            // is at most 0. Testing it first saves the decomposition.
            if (xx[i] + yy[i] + zz[i] <= 0) {
                const float hm[3][3] = {{xx[i] / 256.0f, xy[i] / 256.0f, xz[i] / 256.0f},
                                        {xy[i] / 256.0f, yy[i] / 256.0f, yz[i] / 256.0f},
                                        {xz[i] / 256.0f, yz[i] / 256.0f, zz[i] / 256.0f}};
                float values[3];
                float vectors[3][3];
                EigenSymmetric3(hm, values, vectors);
                SortEigenByMagnitude(values, vectors);
                if (std::fabs(values[2]) >= 1e-6f) {
                    float v = TubeMeasure(values[0], values[1], values[2]);
                    if (!std::isfinite(v))
                        v = 0.0f;
                    cost = static_cast<std::int16_t>(std::clamp((1.0f - v) * 4096.0f, 0.0f, 4096.0f));
                    // Column 0 belongs to the smallest |value|. An eigenvector's sign is
                    // arbitrary, so this is an axis, not a heading.
                    for (int k = 0; k < 3; ++k)
                        dir[k] = static_cast<std::int16_t>(4096.0f * std::clamp(vectors[k][0], -1.0f, 1.0f));
                }
            }
            xy[i] = cost;
            xx[i] = dir[0];
            yy[i] = dir[1];
            zz[i] = dir[2];
        }
        // After a cancel, finished slices hold results and unstarted ones still hold derivatives.
        return !NCECancelRequested(cancel);
    });
    return done ? 1 : 0;
}
