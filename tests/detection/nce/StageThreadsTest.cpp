/*
 * Checks that the thread count changes only the speed of the detection stages, not their results.
 * A noisy volume with a dark tube goes through the derivative filter, the Hessian analysis and the
 * edge detector, once on one thread and once on eight, and the outputs are compared voxel by
 * voxel. The second test takes the loop helper ForEachIndex by itself and checks how it stops, how
 * it passes on an exception and that it visits each index once.
 */
#include "detection/nce/EdgeDetector3D.h"
#include "detection/nce/GaussDerivativeFilter.h"
#include "detection/nce/SliceThreads.h"
#include "detection/nce/TubeAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

using LibImage::CVolStack;

namespace {

// The bounds come from the first volume alone, so both must have been allocated with the same
// size.
bool Same(const CVolStack<std::int16_t>& a, const CVolStack<std::int16_t>& b)
{
    for (int z = 0; z < a.m_sz; ++z)
        for (int i = 0; i < a.m_nPlaneSize; ++i)
            if (a.m_ppData[z][i] != b.m_ppData[z][i])
                return false;
    return true;
}

} // namespace

TEST(StageThreads, DerivativesTubesAndEdgesAreTheSameOnOneAndOnEightThreads)
{
    // The three sizes differ so that swapped axes can't go unnoticed. The seed is fixed, which
    // keeps the noise the same on every run.
    const int w = 26, h = 21, d = 15;
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 80.0f);
    std::vector<std::vector<std::int16_t>> volume(d, std::vector<std::int16_t>(w * h));
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Squared distance from an axis parallel to y through x = 12.5, z = 7: the tube
                // has a radius of 3 voxels.
                const double r2 = (x - 12.5) * (x - 12.5) + (z - 7.0) * (z - 7.0);
                volume[z][y * w + x] = static_cast<std::int16_t>((r2 < 9.0 ? 40.0f : 600.0f) + noise(random));
            }
    std::vector<std::int16_t*> slices;
    for (auto& s : volume)
        slices.push_back(s.data());
    NCEVolumeInfo info;
    info.m_ppSlices = slices.data();
    info.m_nColumns = w;
    info.m_nRows = h;
    info.m_nSlices = d;
    info.m_fVoxelSizeX = info.m_fVoxelSizeY = info.m_fVoxelSizeZ = 0.4f;
    // The box bounds are inclusive and the margins differ per side. In x it runs from 1 to 24,
    // which makes bw = 24 = w - 2.
    info.m_nX0 = 1, info.m_nY0 = 2, info.m_nZ0 = 1;
    info.m_nX1 = std::int16_t(w - 2), info.m_nY1 = std::int16_t(h - 1), info.m_nZ1 = std::int16_t(d - 2);
    const int bw = w - 2, bh = h - 2, bd = d - 2;

    CVolStack<std::int16_t> one[6], eight[6];
    // Derivative orders in x, y and z, stored as xx, xy, xz, yy, yz, zz.
    const int orders[6][3] = {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
    for (int k = 0; k < 6; ++k) {
        for (auto* v : {&one[k], &eight[k]}) {
            ASSERT_TRUE(v->Allocate(bw, bh, bd));
            CGaussDerivativeFilter filter(info);
            filter.m_nThreads = v == &one[k] ? 1 : 8;
            ASSERT_EQ(1, filter.Apply(*v, kHessianSigma, orders[k][0], orders[k][1], orders[k][2]));
        }
        EXPECT_TRUE(Same(one[k], eight[k])) << "derivative " << k;
    }
    // The analysis takes xx, yy, zz before xy, xz, yz, hence the indices 0, 3, 5, 1, 2, 4. It
    // overwrites its inputs, so the derivatives had to be compared before this call.
    ASSERT_EQ(1, AnalyseHessian(one[0], one[3], one[5], one[1], one[2], one[4], bw, bh, bd, nullptr, 1));
    ASSERT_EQ(1, AnalyseHessian(eight[0], eight[3], eight[5], eight[1], eight[2], eight[4], bw, bh, bd, nullptr, 8));
    // Volumes 0, 3 and 5 now hold the direction and volume 1 the cost; the other two carry no
    // result to compare.
    for (int k : {0, 1, 3, 5})
        EXPECT_TRUE(Same(one[k], eight[k])) << "tube volume " << k;

    CVolStack<std::int16_t> view(slices.data(), w, h, d);
    CVolStack<std::uint8_t> masks[2];
    for (int t = 0; t < 2; ++t) {
        ASSERT_TRUE(masks[t].Allocate(bw, bh, bd));
        CEdgeDetector3D detector(info);
        detector.m_nThreads = t == 0 ? 1 : 8;
        ASSERT_EQ(1, detector.Detect(view, masks[t]));
    }
    int edges = 0, differ = 0;
    for (int z = 0; z < bd; ++z)
        for (int i = 0; i < bw * bh; ++i) {
            edges += masks[0].m_ppData[z][i];
            differ += masks[0].m_ppData[z][i] != masks[1].m_ppData[z][i];
        }
    // Without any edge found, two empty masks would agree and prove nothing.
    EXPECT_GT(edges, 0);
    EXPECT_EQ(0, differ);
}

TEST(StageThreads, AStopOrAnExceptionEndsEveryThread)
{
    std::atomic<int> started{0};
    // Items already running on other threads may still finish after the first false, so only an
    // upper limit on the count can be checked.
    EXPECT_FALSE(ForEachIndex(1000, 4, [&](int i) {
        ++started;
        return i < 10;
    }));
    EXPECT_LT(started.load(), 1000);
    EXPECT_THROW(ForEachIndex(50, 4,
                              [](int i) {
                                  if (i == 7)
                                      throw std::runtime_error("item 7");
                                  return true;
                              }),
                 std::runtime_error);
    // The threads write to different elements, so no lock is needed. A skipped index would leave 0
    // and a repeated one would normally show as 2.
    std::vector<int> seen(100, 0);
    EXPECT_TRUE(ForEachIndex(100, 3, [&](int i) {
        ++seen[i];
        return true;
    }));
    EXPECT_EQ(std::vector<int>(100, 1), seen);
}
