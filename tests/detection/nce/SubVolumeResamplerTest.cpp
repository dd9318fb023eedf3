/*
 * Checks the resampling of a box cut from a volume to a target of another size. The lower-level
 * calls are tested directly: PrepareKernel builds a table of weights, one row per phase, and
 * ResampleLines applies it along lines. ResampleSubVolume is then run through a small fixture that
 * owns source and target, with sample functions whose resampled values are known. The last test
 * covers refusals, which must return their code and leave the target as it was.
 */
#include "detection/nce/SubVolumeResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// A source volume with a sample function and a zero-filled target.
struct Volumes {
    int columns, rows, slices, nx, ny, nz;
    std::vector<std::vector<std::int16_t>> src, dst;
    std::vector<const std::int16_t*> srcSlices;
    std::vector<std::int16_t*> dstSlices;

    // The pointer lists are filled only when all slices exist and refer to this object's own
    // buffers, so a copied fixture would still read and write the slices of the one it was copied
    // from.
    Volumes(int c, int r, int s, int tx, int ty, int tz, const std::function<int(int, int, int)>& value)
        : columns(c), rows(r), slices(s), nx(tx), ny(ty), nz(tz)
    {
        for (int z = 0; z < s; ++z) {
            src.emplace_back(static_cast<std::size_t>(c) * r);
            for (int y = 0; y < r; ++y)
                for (int x = 0; x < c; ++x)
                    src.back()[static_cast<std::size_t>(y) * c + x] = static_cast<std::int16_t>(value(x, y, z));
        }
        dst.assign(static_cast<std::size_t>(tz), std::vector<std::int16_t>(static_cast<std::size_t>(tx) * ty, 0));
        for (auto& v : src)
            srcSlices.push_back(v.data());
        for (auto& v : dst)
            dstSlices.push_back(v.data());
    }
    // The box bounds are inclusive: 2 to 21 covers 20 source columns. The target size is the one
    // given to the constructor.
    int Run(int x0, int y0, int z0, int x1, int y1, int z1, const std::int32_t* cancel = nullptr)
    {
        return ResampleSubVolume(srcSlices.data(), columns, rows, slices, dstSlices.data(), nx, ny, nz, x0, y0, z0, x1,
                                 y1, z1, cancel);
    }
    int At(int x, int y, int z) const { return dst[z][static_cast<std::size_t>(y) * nx + x]; }
    bool AllZero() const
    {
        for (const auto& s : dst)
            for (std::int16_t v : s)
                if (v != 0)
                    return false;
        return true;
    }
};

} // namespace

TEST(SubVolumeResampler, TapsAndPhasesFollowTheReductionAndTheTableRowsSumToOne)
{
    struct Case {
        int from, to, taps, phases;
    };
    // The expected tap counts agree with 4 * from / to cut to an integer, with 4 as the minimum:
    // 400 / 75 gives 5, 400 / 25 gives 16, and the enlargement to 160 stays at 4. The wider
    // kernels come with fewer phases.
    for (const Case& c : {Case{100, 75, 5, 512}, Case{100, 50, 8, 512}, Case{100, 25, 16, 256}, Case{100, 100, 4, 1024},
                          Case{100, 160, 4, 1024}}) {
        CResamplerState state;
        ASSERT_EQ(RS_OK, PrepareKernel(state, c.from, c.to)) << c.from << " to " << c.to;
        EXPECT_EQ(c.taps, state.m_nTaps) << c.from << " to " << c.to;
        EXPECT_EQ(c.phases, state.m_nPhases) << c.from << " to " << c.to;
        for (int r = 0; r < state.m_nPhases; ++r) {
            const double* row = state.m_table.data() + static_cast<std::size_t>(r) * state.m_nTaps;
            // Weights that sum to one keep a constant volume constant.
            EXPECT_NEAR(1.0, std::accumulate(row, row + state.m_nTaps, 0.0), 1e-12);
            // Row r read backwards must equal row phases - 1 - r bit for bit, so the kernel
            // favours neither direction. With 1/6, 4/6, 1/6, 0 in the first row, the last row is
            // 0, 1/6, 4/6, 1/6: the same spline moved by one whole sample.
            const double* mirror = state.m_table.data() + static_cast<std::size_t>(state.m_nPhases - 1 - r) * state.m_nTaps;
            for (int j = 0; j < state.m_nTaps; ++j)
                ASSERT_EQ(row[j], mirror[state.m_nTaps - 1 - j]);
        }
    }
    // Phase 0 of the 4-tap B-spline: 1/6, 4/6, 1/6, 0.
    CResamplerState state;
    ASSERT_EQ(RS_OK, PrepareKernel(state, 10, 10));
    EXPECT_NEAR(1.0 / 6.0, state.m_table[0], 1e-12);
    EXPECT_NEAR(4.0 / 6.0, state.m_table[1], 1e-12);
    EXPECT_NEAR(1.0 / 6.0, state.m_table[2], 1e-12);
    EXPECT_NEAR(0.0, state.m_table[3], 1e-12);
}

TEST(SubVolumeResampler, ConstantsStayAndRampsStayLinearOnEveryAxis)
{
    // The box of 20 x 18 x 10 voxels shrinks by a different factor on each axis. Equality is exact
    // here: truncation after a pass must not turn -700 into -699.
    Volumes constant(24, 20, 12, 18, 10, 5, [](int, int, int) { return -700; });
    ASSERT_EQ(RS_OK, constant.Run(2, 1, 1, 21, 18, 10));
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 18; ++x)
                ASSERT_EQ(-700, constant.At(x, y, z)) << x << "," << y << "," << z;

    // Reductions by 0.75 (5 taps), 0.5 (8 taps) and 0.4 (10 taps) and an enlargement: target i is centred on source
    // position (i + 0.5) c / n - 0.5. One pass truncates once (within 1 of the line); through the whole resampler
    // each of the three passes may lose up to 1.
    struct Axis {
        int from, to;
    };
    for (const Axis& a : {Axis{40, 30}, Axis{40, 20}, Axis{40, 16}, Axis{20, 30}}) {
        const double e = static_cast<double>(a.from) / a.to;
        // The ramp 3 + 10 s at source position s. For 40 to 20, e is 2 and target 5 sits at 5.5 *
        // 2 - 0.5 = 10.5, so 108 is expected.
        auto expected = [&](int i) { return 3.0 + 10.0 * ((i + 0.5) * e - 0.5); };
        // Near the borders the kernel reaches past the line and the ramp bends. The margin is
        // counted in target samples: 3 for 40 to 20, but 6 for 20 to 30, where the targets lie
        // closer together.
        const int margin = static_cast<int>(std::ceil(3.0 / e)) + 1; // away from the borders

        std::vector<std::int16_t> line(static_cast<std::size_t>(a.from)), out(static_cast<std::size_t>(a.to));
        for (int i = 0; i < a.from; ++i)
            line[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(3 + 10 * i);
        CResamplerState state;
        ASSERT_EQ(RS_OK, PrepareKernel(state, a.from, a.to));
        ASSERT_EQ(RS_OK, ResampleLines(state, line.data(), a.from, 1, a.from, out.data(), a.to, 1, a.to, 1, nullptr));
        for (int i = margin; i < a.to - margin; ++i)
            EXPECT_NEAR(expected(i), out[static_cast<std::size_t>(i)], 1.0) << a.from << " to " << a.to << " " << i;

        // The box starts inside the source, and the ramp is shifted to match: column 3 has the
        // value 3, so the same expected line serves all axes. A box offset ignored by the
        // resampler would show as an error of 10 per voxel.
        Volumes along_x(a.from + 6, 6, 4, a.to, 4, 2, [](int x, int, int) { return 10 * (x - 3) + 3; });
        ASSERT_EQ(RS_OK, along_x.Run(3, 1, 1, 3 + a.from - 1, 4, 2));
        Volumes along_y(5, a.from + 4, 4, 4, a.to, 2, [](int, int y, int) { return 10 * (y - 2) + 3; });
        ASSERT_EQ(RS_OK, along_y.Run(0, 2, 0, 3, 2 + a.from - 1, 3));
        Volumes along_z(5, 5, a.from + 2, 3, 3, a.to, [](int, int, int z) { return 10 * (z - 1) + 3; });
        ASSERT_EQ(RS_OK, along_z.Run(1, 1, 1, 3, 3, a.from));
        for (int i = margin; i < a.to - margin; ++i) {
            EXPECT_NEAR(expected(i), along_x.At(i, 1, 1), 3.0) << a.from << " to " << a.to << " x " << i;
            EXPECT_NEAR(expected(i), along_y.At(1, i, 1), 3.0) << a.from << " to " << a.to << " y " << i;
            EXPECT_NEAR(expected(i), along_z.At(1, 1, i), 3.0) << a.from << " to " << a.to << " z " << i;
        }
    }
}

TEST(SubVolumeResampler, ASameSizePlaneIsCopiedAndASingleSliceFillsEveryTargetSlice)
{
    // The wrap at 900 is what makes this pattern useful: without it the values would be linear,
    // and spline weights reproduce a line even when they blur. In slice 1 at y = 8 the value drops
    // from 589 at x = 2 to -274 at x = 3, and only a plain copy keeps such a step.
    auto pattern = [](int x, int y, int z) { return (x * 37 + y * 101 + z * 7) % 900 - 300; };
    Volumes same(12, 10, 3, 8, 6, 1, pattern);
    ASSERT_EQ(RS_OK, same.Run(2, 3, 1, 9, 8, 1));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pattern(x + 2, y + 3, 1), same.At(x, y, 0)) << x << "," << y;

    // With one source slice there is nothing to interpolate between in z, so slice 2 must appear
    // unchanged in all four target slices.
    Volumes single(12, 10, 3, 8, 6, 4, pattern);
    ASSERT_EQ(RS_OK, single.Run(2, 3, 2, 9, 8, 2));
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(pattern(x + 2, y + 3, 2), single.At(x, y, z)) << x << "," << y << "," << z;
}

TEST(SubVolumeResampler, ErrorCodesLeaveTheTargetUntouched)
{
    // The smallest value is 5, so anything written to the target would show up as non-zero.
    auto ramp = [](int x, int y, int z) { return x + y + z + 5; };
    // Moves the failing allocation to later stages of the run. Each of these limits is still too
    // low for it to finish.
    for (int allowed : {0, 1, 3, 6, 12}) {
        Volumes v(20, 20, 8, 15, 15, 6, ramp);
        ResamplerFailAllocationsAfter(allowed);
        const int result = v.Run(0, 0, 0, 19, 19, 7);
        // The limit is set by a free function and outlives the call, so it is lifted before the
        // checks and before any other resampling.
        ResamplerFailAllocationsAfter(-1);
        EXPECT_EQ(RS_ERR_MEMORY, result) << allowed;
        EXPECT_TRUE(v.AllZero()) << allowed;
    }

    std::int32_t cancel = 1;
    Volumes cancelled(20, 20, 8, 15, 15, 6, ramp);
    EXPECT_EQ(RS_CANCELLED, cancelled.Run(0, 0, 0, 19, 19, 7, &cancel));
    EXPECT_TRUE(cancelled.AllZero());
    std::vector<std::int16_t> plane(20 * 20, 1), out(15 * 15, 0);
    EXPECT_EQ(RS_CANCELLED, ResamplePlane(plane.data(), 20, 20, out.data(), 15, 15, &cancel));

    Volumes bad(20, 20, 8, 15, 15, 6, ramp);
    // The last valid column is 19 and the last valid slice 7; one beyond either is refused.
    EXPECT_EQ(RS_ERR_ARGUMENT, bad.Run(0, 0, 0, 20, 19, 7));
    EXPECT_EQ(RS_ERR_ARGUMENT, bad.Run(0, 0, 3, 19, 19, 8));

    CResamplerState state;
    // No table has been set on this state yet, so there are no weights to apply.
    EXPECT_EQ(RS_ERR_TABLE, ResampleLines(state, plane.data(), 20, 1, 20, out.data(), 15, 1, 15, 1, nullptr));
    EXPECT_EQ(RS_ERR_PHASES, state.SetKernelTable(std::vector<double>(12, 0.25), 0, 4));
    // Twelve entries do fit 4 x 3, and in the next case four entries fit 4 x 1, so the counts
    // themselves are refused here. Twelve entries for 4 x 4, which needs 16, are a table error
    // instead.
    EXPECT_EQ(RS_ERR_PHASES, state.SetKernelTable(std::vector<double>(12, 0.25), 4, 3));
    EXPECT_EQ(RS_ERR_PHASES, state.SetKernelTable(std::vector<double>(4, 0.25), 4, 1));
    EXPECT_EQ(RS_ERR_TABLE, state.SetKernelTable(std::vector<double>(12, 0.25), 4, 4));
    EXPECT_EQ(RS_ERR_TABLE, state.SetKernelTable({}, 4, 4));
    EXPECT_EQ(RS_OK, state.SetKernelTable(std::vector<double>(16, 0.25), 4, 4));
    // The first error stays: a cancellation that follows a failure must not hide its cause.
    state.SetError(RS_ERR_TABLE);
    state.SetError(RS_CANCELLED);
    EXPECT_EQ(RS_ERR_TABLE, state.m_nError);
}
