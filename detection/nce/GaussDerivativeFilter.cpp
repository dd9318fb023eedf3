/*
 * Fills a 16-bit volume with a scaled Gaussian derivative of the negated intensities of the
 * working box. Apply first writes the intensities into the output volume, then filters that volume
 * in place along x, y and z. For each axis it builds a half kernel with MakeDerivativeKernel and
 * runs ConvolveMirrored on the lines. The output volume is all that passes from one axis to the
 * next, so each pass truncates and saturates its results.
 */
#include "detection/nce/GaussDerivativeFilter.h"

#include "detection/nce/VolumeLines.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

// The limit comes before the cast because converting a double outside the 16-bit range is
// undefined. 40000.7 gives 32767 and -2.9 gives -2.
std::int16_t Saturate16(double v)
{
    return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

} // namespace

std::vector<float> MakeDerivativeKernel(float scale, int order, int maxLength)
{
    if (scale == 0.0f)
        return {order == 0 ? 1.0f : 0.0f};
    const double s = scale;
    const int k = order == 0 ? 3 : order <= 3 ? 4 : 5;
    // The kernel ends at 3, 4 or 5 scales depending on the order: a scale of 2 at order 1 gives 4
    // * 2 + 1 = 9 values. The cap at maxLength keeps it no longer than the line, as
    // ConvolveMirrored requires.
    const int m = std::max(1, std::min(static_cast<int>(k * s) + 1, maxLength));
    const double n = std::sqrt(2.0 * std::numbers::pi);
    const double s2 = s * s;
    std::vector<double> h(static_cast<std::size_t>(m));
    for (int t = 0; t < m; ++t) {
        const double g = std::exp(-double(t) * t / (2.0 * s2));
        const double q = double(t) * t / s2; // t^2 / s^2
        double v = 0.0;
        // The odd orders hold the negated derivative of the Gaussian, positive at small t for
        // order 1, because ConvolveMirrored takes line[p + t] minus line[p - t].
        switch (order) {
        case 0: v = g; break;
        case 1: v = t * g / (n * s2 * s); break;
        case 2: v = (q - 1.0) * g / (n * s2 * s); break;
        case 3: v = t * (q - 3.0) * g / (n * s2 * s2 * s); break;
        case 4: v = (3.0 - 6.0 * q + q * q) * g / (n * s2 * s2 * s); break;
        case 5: v = t * (15.0 - 10.0 * q + q * q) * g / (n * s2 * s2 * s2 * s); break;
        default: v = 0.0; break;
        }
        h[static_cast<std::size_t>(t)] = v;
    }
    // Only the smoothing kernel is normalised. The other values count twice because they serve
    // both sides, so a constant line keeps its value.
    if (order == 0) {
        double sum = h[0];
        for (int t = 1; t < m; ++t)
            sum += 2.0 * h[static_cast<std::size_t>(t)];
        for (double& v : h)
            v /= sum;
    }
    return std::vector<float>(h.begin(), h.end());
}

void ConvolveMirrored(const float* line, float* out, int n, const float* kernel, int m)
{
    const float sign = kernel[0] != 0.0f ? 1.0f : -1.0f;
    auto at = [line, n](int i) { // mirrored about the first and the last sample
        if (i < 0)
            i = -i;
        if (i > n - 1)
            i = 2 * (n - 1) - i;
        return line[i];
    };
    for (int p = 0; p < n; ++p) {
        float acc = kernel[0] * line[p];
        // Away from the ends no index needs mirroring. Near them one reflection is enough because
        // m <= n: with n = 5, index -2 reads 2 and index 6 reads 8 - 6 = 2.
        if (p >= m - 1 && p + m - 1 <= n - 1) {
            for (int t = 1; t < m; ++t)
                acc += kernel[t] * (line[p + t] + sign * line[p - t]);
        } else {
            for (int t = 1; t < m; ++t)
                acc += kernel[t] * (at(p + t) + sign * at(p - t));
        }
        out[p] = acc;
    }
}

int CGaussDerivativeFilter::Apply(LibImage::CVolStack<std::int16_t>& out, float scale, int orderX, int orderY,
                                  int orderZ) const
{
    const NCEVolumeInfo& in = m_info;
    const int x0 = in.m_nX0, y0 = in.m_nY0, z0 = in.m_nZ0;
    const int w = in.m_nX1 - x0 + 1, h = in.m_nY1 - y0 + 1, d = in.m_nZ1 - z0 + 1;
    if (w < 1 || h < 1 || d < 1 || out.m_sx != w || out.m_sy != h || out.m_sz != d || !in.m_ppSlices)
        return 0;
    if (x0 < 0 || y0 < 0 || z0 < 0 || in.m_nX1 >= in.m_nColumns || in.m_nY1 >= in.m_nRows || in.m_nZ1 >= in.m_nSlices)
        return 0;

    // -16 x the intensity, the intensity limited to 4096 above.
    for (int r = 0; r < d; ++r) {
        const std::int16_t* src = in.m_ppSlices[z0 + r];
        std::int16_t* dst = out.m_ppData[r];
        for (int q = 0; q < h; ++q) {
            const std::int16_t* row = src + static_cast<std::ptrdiff_t>(y0 + q) * in.m_nColumns + x0;
            std::int16_t* o = dst + static_cast<std::ptrdiff_t>(q) * w;
            // An intensity of 1000 becomes -16000; from 2048 upwards the result saturates at
            // -32768.
            for (int p = 0; p < w; ++p)
                o[p] = Saturate16(-16.0 * std::min(row[p] + in.m_nIntensityOffset, 4096));
        }
        if (in.CancelRequested())
            return 0;
    }
    if (scale == 0.0f)
        return 1;

    try {
        auto stop = [&in] { return in.CancelRequested(); };
        // One pass along an axis of n samples; exactly the last pass that runs applies the factor 16.
        auto pass = [&](int axis, int n, float voxel, int order, float factor) {
            // The scale is in millimetres, so each axis with its own voxel size gets its own
            // kernel.
            const std::vector<float> kernel = MakeDerivativeKernel(scale / voxel, order, n);
            const int m = static_cast<int>(kernel.size());
            return ForEachLine(
                out, axis, m_nThreads,
                [&](float* line, int count, float* scratch) {
                    ConvolveMirrored(line, scratch, count, kernel.data(), m);
                    std::copy(scratch, scratch + count, line);
                },
                [factor](float v) { return Saturate16(double(v) * factor); }, stop);
        };
        // An axis of one sample is skipped whatever its order. In a 50 x 40 x 1 box the y pass is
        // the last and takes the factor 16.
        if (w > 1 && !pass(0, w, in.m_fVoxelSizeX, orderX, (h <= 1 && d <= 1) ? 16.0f : 1.0f))
            return 0;
        if (h > 1 && !pass(1, h, in.m_fVoxelSizeY, orderY, d <= 1 ? 16.0f : 1.0f))
            return 0;
        if (d > 1 && !pass(2, d, in.m_fVoxelSizeZ, orderZ, 16.0f))
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}
