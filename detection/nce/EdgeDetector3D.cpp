/*
 * Marks the voxels of a box where the grey value changes fastest: recursive Deriche filters give
 * smoothed gradients, and a voxel is kept when its gradient magnitude is a local maximum along the
 * gradient's direction. Detect handles boxes of five slices or more: it filters a slab along z
 * first, then walks it plane by plane with the in-plane gradients and three magnitude planes in a
 * small ring. Thinner boxes go to Detect2D, which treats each slice on its own. Both thin with
 * SuppressNonMaxima, and the mask is complete only when they return 1.
 */
#include "detection/nce/EdgeDetector3D.h"

#include "detection/nce/VolumeLines.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using LibImage::CVolStack;

namespace {

// One half of a filter's response at t, the distance in samples divided by the scale: (a0 cos(w0
// t) + a1 sin(w0 t)) exp(-b0 t) + (c0 cos(w1 t) + c1 sin(w1 t)) exp(-b1 t).
struct DericheSet {
    double a0, a1, b0, b1, c0, c1, w0, w1;
};
constexpr DericheSet kSmoothing{1.68, 3.735, 1.783, 1.723, -0.6803, -0.2598, 0.6318, 1.997};
// At t = 0 the response is a0 + c0 = 0.0022 here, against 0.9997 in the smoothing set; the centre
// term takes this small rest out again.
constexpr DericheSet kDerivative{-0.6472, -4.531, 1.527, 1.516, 0.6494, 0.9557, 0.6719, 2.072};

// The magnitudes of up to three planes, sampled at integer or interpolated positions.
struct Planes {
    // Under the in-plane rule only plane[1] is set; the outer two are null and must not be read.
    const float* plane[3];
    int w;
    float At(int x, int y, int z) const { return plane[z][static_cast<std::ptrdiff_t>(y) * w + x]; }
    float Bilinear(const float* p, double x, double y) const
    {
        const int fx = static_cast<int>(std::floor(x)), fy = static_cast<int>(std::floor(y));
        const double tx = x - fx, ty = y - fy;
        auto v = [&](int xx, int yy) { return double(p[static_cast<std::ptrdiff_t>(yy) * w + xx]); };
        // The right and lower neighbours are read only when their weight is above zero; a position
        // exactly on the last column or row would otherwise reach past the plane.
        const double top = v(fx, fy) * (1.0 - tx) + (tx > 0.0 ? v(fx + 1, fy) * tx : 0.0);
        const double bottom = ty > 0.0 ? v(fx, fy + 1) * (1.0 - tx) + (tx > 0.0 ? v(fx + 1, fy + 1) * tx : 0.0) : 0.0;
        return static_cast<float>(top * (1.0 - ty) + bottom * ty);
    }
};

// Non-maximum suppression of one plane of w x h. gz and the planes before and after are null in the in-plane rule.
void SuppressNonMaxima(const float* gx, const float* gy, const float* gz, const float* before, const float* mag,
                       const float* after, int w, int h, float* out)
{
    std::fill(out, out + static_cast<std::ptrdiff_t>(w) * h, 0.0f);
    const bool volume = gz != nullptr;
    const Planes planes{{before, mag, after}, w};
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y) * w + x;
            const float g = mag[i];
            // Skips flat spots before the division by g. ToMask cuts at the same 0.5, so nothing
            // dropped here could have entered the mask.
            if (g < 0.5f)
                continue;
            const double n[3] = {gx[i] / g, gy[i] / g, volume ? gz[i] / g : 0.0};
            double forward, backward;
            // Close to an axis the nearest voxel is compared without interpolation. One component
            // above 0.95 leaves the others below 0.32, so the step follows a single axis: n =
            // (0.96, 0.28, 0) at (10, 20) compares with (11, 20) and (9, 20).
            if (std::fabs(n[0]) > 0.95 || std::fabs(n[1]) > 0.95 || std::fabs(n[2]) > 0.95) {
                auto nearest = [&](double sign) {
                    const int xx = static_cast<int>(std::trunc(x + sign * n[0] + 0.5));
                    const int yy = static_cast<int>(std::trunc(y + sign * n[1] + 0.5));
                    // A zero n[2] gives 1, the current plane, which keeps the in-plane rule off
                    // the null planes.
                    const int zz = static_cast<int>(std::trunc(1.0 + sign * n[2] + 0.5));
                    return double(planes.At(xx, yy, zz));
                };
                forward = nearest(1.0);
                backward = nearest(-1.0);
            } else {
                auto interpolated = [&](double sign) {
                    const double px = x + sign * n[0], py = y + sign * n[1], pz = sign * n[2];
                    const float inPlane = planes.Bilinear(mag, px, py);
                    if (!volume || pz == 0.0)
                        return double(inPlane);
                    const float other = planes.Bilinear(pz > 0.0 ? after : before, px, py);
                    const double t = std::fabs(pz);
                    // For n = (0.6, 0, 0.8) at x = 10, both planes are sampled at column 10.6,
                    // then weighted 0.2 for this plane and 0.8 for the one after.
                    return inPlane * (1.0 - t) + other * t;
                };
                forward = interpolated(1.0);
                backward = interpolated(-1.0);
            }
            // The uneven comparison keeps one voxel of a tie. With magnitudes 5, 8, 8, 5 along the
            // gradient, the first 8 fails against its equal ahead and the second passes; two
            // strict tests would drop both and break the edge.
            if (g > forward && g >= backward)
                out[i] = g;
        }
    }
}

void Magnitude(const float* gx, const float* gy, const float* gz, float* mag, std::ptrdiff_t count)
{
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const float z = gz ? gz[i] : 0.0f;
        mag[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i] + z * z);
    }
}

void ToMask(const float* values, std::uint8_t* mask, std::ptrdiff_t count)
{
    for (std::ptrdiff_t i = 0; i < count; ++i)
        mask[i] = values[i] >= 0.5f ? 1 : 0;
}

} // namespace

// Turns a scale in samples into recursion coefficients for order 0 (smoothing) or 1 (first
// derivative). A scale below 0.1 or NaN, or another order, returns before valid is set.
DericheFilter DericheCoefficients(float scale, int order)
{
    DericheFilter f;
    if (!(scale >= 0.1f) || (order != 0 && order != 1))
        return f;
    const DericheSet& k = order == 0 ? kSmoothing : kDerivative;
    const double s = scale;
    const double e0 = std::exp(-k.b0 / s), e1 = std::exp(-k.b1 / s);
    const double cw0 = std::cos(k.w0 / s), sw0 = std::sin(k.w0 / s);
    const double cw1 = std::cos(k.w1 / s), sw1 = std::sin(k.w1 / s);
    // Both damped waves are put over one common denominator, which gives a fourth-order recursion:
    // n0 to n3 weigh the current and three earlier inputs, d1 to d4 feed back the four earlier
    // outputs.
    double n0 = k.a0 + k.c0;
    double n1 = e1 * (k.c1 * sw1 - (k.c0 + 2.0 * k.a0) * cw1) + e0 * (k.a1 * sw0 - (2.0 * k.c0 + k.a0) * cw0);
    double n2 = 2.0 * e0 * e1 * ((k.a0 + k.c0) * cw1 * cw0 - k.a1 * cw1 * sw0 - k.c1 * cw0 * sw1) + k.c0 * e0 * e0 +
                k.a0 * e1 * e1;
    double n3 = e1 * e0 * e0 * (k.c1 * sw1 - k.c0 * cw1) + e0 * e1 * e1 * (k.a1 * sw0 - k.a0 * cw0);
    const double d1 = -2.0 * e1 * cw1 - 2.0 * e0 * cw0;
    const double d2 = 4.0 * cw1 * cw0 * e0 * e1 + e1 * e1 + e0 * e0;
    const double d3 = -2.0 * cw0 * e0 * e1 * e1 - 2.0 * cw1 * e1 * e0 * e0;
    const double d4 = e0 * e0 * e1 * e1;
    const double sign = order == 0 ? 1.0 : -1.0;
    // The anticausal half mirrors the causal one without its centre sample, which would otherwise
    // count twice; taking d x n0 from each term removes it. The derivative's response is odd,
    // hence the minus sign.
    double m1 = sign * (n1 - d1 * n0), m2 = sign * (n2 - d2 * n0), m3 = sign * (n3 - d3 * n0), m4 = sign * (-d4 * n0);

    // The response sums of the causal and anticausal parts follow from their gains at zero frequency.
    const double denominator = 1.0 + d1 + d2 + d3 + d4;
    const double causal = (n0 + n1 + n2 + n3) / denominator;
    const double anticausal = (m1 + m2 + m3 + m4) / denominator;
    // Order 0: the whole response sums to 1. Order 1: the causal response after the centre sums to -1 (and the
    // anticausal one to +1), so the derivative of a unit step is 1.
    const double norm = order == 0 ? causal + anticausal : -(causal - n0);
    n0 /= norm;
    n1 /= norm;
    n2 /= norm;
    n3 /= norm;
    m1 /= norm;
    m2 /= norm;
    m3 /= norm;
    m4 /= norm;
    f.valid = true;
    f.D1 = float(d1), f.D2 = float(d2), f.D3 = float(d3), f.D4 = float(d4);
    f.N0 = float(n0), f.N1 = float(n1), f.N2 = float(n2), f.N3 = float(n3);
    f.M1 = float(m1), f.M2 = float(m2), f.M3 = float(m3), f.M4 = float(m4);
    f.centre = order == 1 ? float(n0) : 0.0f;
    return f;
}

// Filters one line in place with a forward and a backward recursion whose sum is the result. work
// must hold 2 x n floats, one half for each pass.
void DericheLine(float* line, int n, const DericheFilter& f, float* work)
{
    if (n < 1)
        return;
    float* causal = work;
    float* anti = work + n;
    const float denominator = 1.0f + f.D1 + f.D2 + f.D3 + f.D4;
    const float first = line[0], last = line[n - 1];
    // Both passes start as if the end samples went on for ever, so a border makes no false edge.
    // On a constant line of 100 the derivative's causal part settles at 100 x (N0 - 1) and the
    // anticausal at 100; less 100 x centre, the result is 0.
    const float causalSteady = first * (f.N0 + f.N1 + f.N2 + f.N3) / denominator;
    const float antiSteady = last * (f.M1 + f.M2 + f.M3 + f.M4) / denominator;
    auto x = [&](int k) { return k < 0 ? first : k >= n ? last : line[k]; };
    auto yc = [&](int k) { return k >= 0 ? causal[k] : causalSteady; };
    auto ya = [&](int k) { return k < n ? anti[k] : antiSteady; };
    // The first and last four samples reach beyond the line; the others run without the checks.
    const int edge = std::min(4, n);
    for (int k = 0; k < edge; ++k) {
        causal[k] = f.N0 * x(k) + f.N1 * x(k - 1) + f.N2 * x(k - 2) + f.N3 * x(k - 3) - f.D1 * yc(k - 1) -
                    f.D2 * yc(k - 2) - f.D3 * yc(k - 3) - f.D4 * yc(k - 4);
    }
    for (int k = edge; k < n; ++k) {
        causal[k] = f.N0 * line[k] + f.N1 * line[k - 1] + f.N2 * line[k - 2] + f.N3 * line[k - 3] -
                    f.D1 * causal[k - 1] - f.D2 * causal[k - 2] - f.D3 * causal[k - 3] - f.D4 * causal[k - 4];
    }
    for (int k = n - 1; k >= n - edge; --k) {
        anti[k] = f.M1 * x(k + 1) + f.M2 * x(k + 2) + f.M3 * x(k + 3) + f.M4 * x(k + 4) - f.D1 * ya(k + 1) -
                  f.D2 * ya(k + 2) - f.D3 * ya(k + 3) - f.D4 * ya(k + 4);
    }
    for (int k = n - edge - 1; k >= 0; --k) {
        anti[k] = f.M1 * line[k + 1] + f.M2 * line[k + 2] + f.M3 * line[k + 3] + f.M4 * line[k + 4] -
                  f.D1 * anti[k + 1] - f.D2 * anti[k + 2] - f.D3 * anti[k + 3] - f.D4 * anti[k + 4];
    }
    // Both passes needed the unfiltered line, so it is overwritten only now. The centre term is
    // zero for smoothing.
    for (int k = 0; k < n; ++k)
        line[k] = causal[k] + anti[k] - f.centre * line[k];
}

// Filters each axis in turn, each pass working on the result of the one before. A negative order
// or a scale of zero leaves that axis as it is.
void CEdgeDetector3D::FilterInPlace(CVolStack<float>& v, int ox, int oy, int oz) const
{
    const int orders[3] = {ox, oy, oz};
    const int extents[3] = {v.m_sx, v.m_sy, v.m_sz};
    for (int axis = 0; axis < 3; ++axis) {
        if (orders[axis] < 0 || !(m_fScale[axis] > 0.0f) || extents[axis] <= 4)
            continue;
        const DericheFilter f = DericheCoefficients(m_fScale[axis], orders[axis]);
        if (!f.valid)
            continue;
        ForEachLine(
            v, axis, m_nThreads, [&f](float* line, int n, float* scratch) { DericheLine(line, n, f, scratch); },
            [](float x) { return x; }, [] { return false; });
    }
}

// The size of dst sets the region copied from src at (x0, y0, z0). The filters see only this copy:
// beyond its borders they repeat its end samples, not src's neighbours.
void CEdgeDetector3D::FilterShortRegion(const CVolStack<std::int16_t>& src, int x0, int y0, int z0,
                                        CVolStack<float>& dst, int ox, int oy, int oz) const
{
    for (int z = 0; z < dst.m_sz; ++z)
        for (int y = 0; y < dst.m_sy; ++y) {
            const std::int16_t* from = src.At(x0, y0 + y, z0 + z);
            float* to = dst.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * dst.m_sx;
            std::copy(from, from + dst.m_sx, to);
        }
    FilterInPlace(dst, ox, oy, oz);
}

void CEdgeDetector3D::FilterFloatRegion(const CVolStack<float>& src, int x0, int y0, int z0, CVolStack<float>& dst,
                                        int ox, int oy, int oz) const
{
    for (int z = 0; z < dst.m_sz; ++z)
        for (int y = 0; y < dst.m_sy; ++y) {
            const float* from = src.At(x0, y0 + y, z0 + z);
            std::copy(from, from + dst.m_sx, dst.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * dst.m_sx);
        }
    FilterInPlace(dst, ox, oy, oz);
}

int CEdgeDetector3D::Detect(const CVolStack<std::int16_t>& source, CVolStack<std::uint8_t>& mask)
{
    const int x0 = m_info.m_nX0, y0 = m_info.m_nY0, z0 = m_info.m_nZ0;
    const int w = m_info.m_nX1 - x0 + 1, h = m_info.m_nY1 - y0 + 1, d = m_info.m_nZ1 - z0 + 1;
    if (w < 1 || h < 1 || d < 1 || mask.m_sx != w || mask.m_sy != h || mask.m_sz != d || x0 < 0 || y0 < 0 || z0 < 0 ||
        m_info.m_nX1 >= source.m_sx || m_info.m_nY1 >= source.m_sy || m_info.m_nZ1 >= source.m_sz)
        return 0;
    // Too few slices for a gradient along z: only the in-plane gradient counts.
    if (d < 5)
        return Detect2D(source, mask);
    if (m_fScale[0] < 0.0f || m_fScale[1] < 0.0f || m_fScale[2] < 0.0f)
        return 0;

    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(w) * h;
    // Up to four real slices on either side of the box let the z filter run past its ends. A box
    // of slices 2 to 20 in a volume of 40 gets m1 = 2 and m2 = 4, a slab of 25.
    const int m1 = std::min(z0, 4);
    const int m2 = std::min(source.m_sz - m_info.m_nZ1 - 1, 4);
    const int slab = d + m1 + m2;
    CVolStack<float> gz, smoothZ;
    CVolStack<float> gx[2], gy[2], mag[3]; // the ring: gradients of this plane and the next, magnitudes around
    for (auto* v : {&gx[0], &gx[1], &gy[0], &gy[1], &mag[0], &mag[1], &mag[2]})
        if (!v->Allocate(w, h, 1))
            return 0;
    if (!gz.Allocate(w, h, slab) || !smoothZ.Allocate(w, h, slab))
        return 0;
    try {
        // The z passes need the whole slab and run once here. gz is also smoothed in-plane and
        // therefore finished; smoothZ is left unfiltered in-plane, as gradients() does that plane
        // by plane.
        FilterShortRegion(source, x0, y0, z0 - m1, gz, 0, 0, 1);
        FilterShortRegion(source, x0, y0, z0 - m1, smoothZ, -1, -1, 0);
        // The in-plane gradients and the magnitude of slab plane k into ring slot s.
        auto gradients = [&](int k, int s, int magSlot) {
            FilterFloatRegion(smoothZ, 0, 0, k, gx[s], 1, 0, -1);
            FilterFloatRegion(smoothZ, 0, 0, k, gy[s], 0, 1, -1);
            Magnitude(gx[s].m_ppData[0], gy[s].m_ppData[0], gz.m_ppData[k], mag[magSlot].m_ppData[0], plane);
        };
        std::vector<float> result(static_cast<std::size_t>(plane));
        // Fills the current slots for plane 0; from then on each round computes only the plane
        // ahead.
        gradients(0, 0, 1);
        for (int k = 0; k < slab; ++k) {
            if (k + 1 < slab)
                gradients(k + 1, 1, 2);
            const float* gxk = gx[0].m_ppData[0];
            const float* gyk = gy[0].m_ppData[0];
            // The slab's end planes lack a neighbour on one side and use the in-plane rule. Their
            // result reaches the mask only where the box touches the volume's end, as extra slices
            // are cut off below.
            if (k == 0 || k == slab - 1)
                SuppressNonMaxima(gxk, gyk, nullptr, nullptr, mag[1].m_ppData[0], nullptr, w, h, result.data());
            else
                SuppressNonMaxima(gxk, gyk, gz.m_ppData[k], mag[0].m_ppData[0], mag[1].m_ppData[0],
                                  mag[2].m_ppData[0], w, h, result.data());
            // gz doubles as the store of the results. Plane k may be overwritten now: its gradient
            // was last read in the suppression just done, and later rounds read only planes after
            // k.
            std::copy(result.begin(), result.end(), gz.m_ppData[k]);
            if (m_info.CancelRequested())
                return 0;
            // Move the ring on: this plane's magnitude becomes the one before, the next plane's the current.
            std::swap(mag[0].m_ppData, mag[1].m_ppData);
            // After this swap slot 2 holds the oldest magnitude, which the next round overwrites.
            std::swap(mag[1].m_ppData, mag[2].m_ppData);
            std::swap(gx[0].m_ppData, gx[1].m_ppData);
            std::swap(gy[0].m_ppData, gy[1].m_ppData);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The mask is written only after the whole slab is done, so a cancel or a failed allocation
    // above leaves it untouched. Slab plane m1 is the box's first slice.
    for (int z = 0; z < d; ++z)
        ToMask(gz.m_ppData[m1 + z], mask.m_ppData[z], plane);
    return 1;
}

// Repeats Detect's checks, so it can also be called directly. Each slice is filtered, thinned and
// written before the next, without any smoothing across slices.
int CEdgeDetector3D::Detect2D(const CVolStack<std::int16_t>& source, CVolStack<std::uint8_t>& mask)
{
    const int x0 = m_info.m_nX0, y0 = m_info.m_nY0, z0 = m_info.m_nZ0;
    const int w = m_info.m_nX1 - x0 + 1, h = m_info.m_nY1 - y0 + 1, d = m_info.m_nZ1 - z0 + 1;
    if (w < 1 || h < 1 || d < 1 || mask.m_sx != w || mask.m_sy != h || mask.m_sz != d || x0 < 0 || y0 < 0 || z0 < 0 ||
        m_info.m_nX1 >= source.m_sx || m_info.m_nY1 >= source.m_sy || m_info.m_nZ1 >= source.m_sz)
        return 0;
    if (m_fScale[0] < 0.0f || m_fScale[1] < 0.0f || m_fScale[2] < 0.0f)
        return 0;
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(w) * h;
    CVolStack<float> gx, gy, mag;
    if (!gx.Allocate(w, h, 1) || !gy.Allocate(w, h, 1) || !mag.Allocate(w, h, 1))
        return 0;
    try {
        std::vector<float> result(static_cast<std::size_t>(plane));
        for (int z = 0; z < d; ++z) {
            FilterShortRegion(source, x0, y0, z0 + z, gx, 1, 0, -1);
            FilterShortRegion(source, x0, y0, z0 + z, gy, 0, 1, -1);
            Magnitude(gx.m_ppData[0], gy.m_ppData[0], nullptr, mag.m_ppData[0], plane);
            SuppressNonMaxima(gx.m_ppData[0], gy.m_ppData[0], nullptr, nullptr, mag.m_ppData[0], nullptr, w, h,
                              result.data());
            ToMask(result.data(), mask.m_ppData[z], plane);
            // A cancel here leaves the slices done so far in the mask, so a return of 0 means its
            // content is incomplete.
            if (m_info.CancelRequested())
                return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}
