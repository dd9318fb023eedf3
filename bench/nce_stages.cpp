// Speed of the nerve-canal extraction's volume stages on one working box: the six Gaussian derivative volumes, the
// tube analysis, the edge mask and the resampling of a finer box to 0.4 mm. Milliseconds per box, medians of several
// runs after a warm-up.
//
// Usage: nce_stages [runs [box-columns box-rows box-slices]]
// Defaults: 5 runs; a box of 140 x 100 x 60 voxels of 0.4 mm (a canal's marked points 40 mm apart with their margins);
// the resampling starts from the same box at 0.3 mm (187 x 133 x 80).

#include "bench/BenchTiming.h"
#include "detection/nce/EdgeDetector3D.h"
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/SubVolumeResampler.h"
#include "detection/nce/TubeAnalysis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using LibImage::CVolStack;
using vx::bench::MedianMs;

namespace {

// Cancellous bone with noise and a dark canal running along y through the middle.
std::vector<std::vector<std::int16_t>> Block(int w, int h, int d)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 60.0f);
    std::vector<std::vector<std::int16_t>> slices(static_cast<std::size_t>(d), std::vector<std::int16_t>(std::size_t(w) * h));
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - w / 2.0 - 6.0 * std::sin(y * 0.03), dz = z - d / 2.0;
                const float base = dx * dx + dz * dz < 10.0 ? 40.0f : 500.0f;
                slices[z][std::size_t(y) * w + x] = static_cast<std::int16_t>(base + noise(random));
            }
    return slices;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int w = argc > 4 ? std::atoi(argv[2]) : 140;
    const int h = argc > 4 ? std::atoi(argv[3]) : 100;
    const int d = argc > 4 ? std::atoi(argv[4]) : 60;
    if (runs < 1 || w < 5 || h < 5 || d < 5) {
        std::fprintf(stderr, "usage: nce_stages [runs [box-columns box-rows box-slices]]\n");
        return 2;
    }

    auto volume = Block(w, h, d);
    std::vector<std::int16_t*> slices;
    for (auto& s : volume)
        slices.push_back(s.data());
    NCEVolumeInfo info;
    info.m_ppSlices = slices.data();
    info.m_nColumns = w;
    info.m_nRows = h;
    info.m_nSlices = d;
    info.m_fVoxelSizeX = info.m_fVoxelSizeY = info.m_fVoxelSizeZ = 0.4f;
    info.m_nX0 = info.m_nY0 = info.m_nZ0 = 0;
    info.m_nX1 = static_cast<std::int16_t>(w - 1);
    info.m_nY1 = static_cast<std::int16_t>(h - 1);
    info.m_nZ1 = static_cast<std::int16_t>(d - 1);

    CVolStack<std::int16_t> dxx, dxy, dxz, dyy, dyz, dzz;
    for (auto* v : {&dxx, &dxy, &dxz, &dyy, &dyz, &dzz})
        if (!v->Allocate(w, h, d))
            return 1;
    CGaussDerivativeFilter filter(info);
    auto derivatives = [&] {
        filter.Apply(dxx, kHessianSigma, 2, 0, 0);
        filter.Apply(dxy, kHessianSigma, 1, 1, 0);
        filter.Apply(dxz, kHessianSigma, 1, 0, 1);
        filter.Apply(dyy, kHessianSigma, 0, 2, 0);
        filter.Apply(dyz, kHessianSigma, 0, 1, 1);
        filter.Apply(dzz, kHessianSigma, 0, 0, 2);
    };
    std::printf("derivative volumes %dx%dx%d: %.1f ms\n", w, h, d, MedianMs(runs, derivatives));
    std::printf("tube analysis %dx%dx%d: %.1f ms\n", w, h, d,
                MedianMs(runs, [&] { AnalyseHessian(dxx, dyy, dzz, dxy, dxz, dyz, w, h, d, nullptr); }, derivatives));

    CVolStack<std::int16_t> view(slices.data(), w, h, d);
    CVolStack<std::uint8_t> mask;
    if (!mask.Allocate(w, h, d))
        return 1;
    CEdgeDetector3D edges(info);
    std::printf("edge mask %dx%dx%d: %.1f ms\n", w, h, d, MedianMs(runs, [&] { edges.Detect(view, mask); }));

    const int fw = static_cast<int>(w / 0.75), fh = static_cast<int>(h / 0.75), fd = static_cast<int>(d / 0.75);
    auto fine = Block(fw, fh, fd);
    std::vector<const std::int16_t*> fineSlices;
    for (auto& s : fine)
        fineSlices.push_back(s.data());
    std::vector<std::vector<std::int16_t>> target(static_cast<std::size_t>(d), std::vector<std::int16_t>(std::size_t(w) * h));
    std::vector<std::int16_t*> targetSlices;
    for (auto& s : target)
        targetSlices.push_back(s.data());
    std::printf("resample %dx%dx%d to %dx%dx%d: %.1f ms\n", fw, fh, fd, w, h, d, MedianMs(runs, [&] {
                    ResampleSubVolume(fineSlices.data(), fw, fh, fd, targetSlices.data(), w, h, d, 0, 0, 0, fw - 1,
                                      fh - 1, fd - 1, nullptr);
                }));
    return 0;
}
