// The resample of a loaded stack to slices one pixel spacing apart: when it is needed, how many slices it makes, that
// a new slice at a read slice's height is that slice exactly and one between two slices lies linearly between them,
// and that a refused or cancelled resample leaves the stack as it is.
#include "volume/SliceResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using vx::load::ResampleSlices;
using vx::load::SliceResampleInputs;
using vx::load::SliceResampleStatus;

constexpr int kColumns = 3;
constexpr int kRows = 2;
constexpr int kSamples = kColumns * kRows;

// A stack whose slice i holds i * 100 + sample index * 10 - 500 at each sample: any blend is recognisable.
struct Stack {
    std::vector<std::vector<short>> data;
    std::vector<short*> pointers;
    explicit Stack(int count)
    {
        data.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            data[static_cast<std::size_t>(i)].resize(kSamples);
            for (int s = 0; s < kSamples; ++s)
                data[static_cast<std::size_t>(i)][static_cast<std::size_t>(s)] =
                    static_cast<short>(i * 100 + s * 10 - 500);
            pointers.push_back(data[static_cast<std::size_t>(i)].data());
        }
    }
    SliceResampleInputs Inputs(double pixel, double thickness) const
    {
        SliceResampleInputs in;
        in.slices = pointers.data();
        in.count = static_cast<int>(pointers.size());
        in.columns = kColumns;
        in.rows = kRows;
        in.pixelSpacing = pixel;
        in.sliceThickness = thickness;
        return in;
    }
};

const short* ResultSlice(const vx::load::SliceResampleResult& r, int k)
{
    return static_cast<const short*>(r.block->Data()) + static_cast<std::size_t>(k) * kSamples;
}

// The expected sample of a new slice at `depth` mm below slice 0 of a stack `spacing` mm apart.
double Expected(double depth, double spacing, int sample)
{
    return depth / spacing * 100.0 + sample * 10 - 500;
}

TEST(SliceResample, PlansAndResamplesEachKindOfStack)
{
    struct Case {
        const char* name;
        int count;
        double pixel;
        double thickness;
        std::vector<double> positions;   // empty: thickness apart
        SliceResampleStatus status;
        int slices;
        double spacing;   // the stack's own, as measured
    };
    const std::vector<Case> cases = {
        {"thicker slices", 11, 0.4, 1.0, {}, SliceResampleStatus::Resampled, 26, 1.0},
        {"thinner slices", 9, 0.4, 0.2, {}, SliceResampleStatus::Resampled, 5, 0.2},
        {"equal within half a pixel over the stack", 11, 0.4, 0.401, {}, SliceResampleStatus::Unchanged, 11, 0.401},
        {"one slice", 1, 0.4, 1.0, {}, SliceResampleStatus::Unchanged, 1, 1.0},
        {"positions descending, thickness not their spacing", 6, 0.5, 0.5, {20.0, 19.0, 18.0, 17.0, 16.0, 15.0},
         SliceResampleStatus::Resampled, 11, 1.0},
        {"positions a pixel apart, thickness thicker", 6, 0.5, 1.25, {3.0, 2.5, 2.0, 1.5, 1.0, 0.5},
         SliceResampleStatus::Unchanged, 6, 0.5},
        {"positions not descending: the thickness", 3, 0.5, 1.0, {1.0, 2.0, 3.0}, SliceResampleStatus::Resampled, 5,
         1.0},
        {"no pixel spacing", 4, 0.0, 1.0, {}, SliceResampleStatus::Unchanged, 4, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stack stack(c.count);
        SliceResampleInputs in = stack.Inputs(c.pixel, c.thickness);
        in.positions = c.positions;
        const auto r = ResampleSlices(in);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.slices, c.slices);
        EXPECT_NEAR(r.plan.spacing, c.spacing, 1e-9);
        if (c.status != SliceResampleStatus::Resampled) {
            EXPECT_EQ(r.block, nullptr);
            EXPECT_NEAR(r.spacing, c.spacing, 1e-9);
            continue;
        }
        ASSERT_NE(r.block, nullptr);
        EXPECT_DOUBLE_EQ(r.spacing, c.pixel);
        // Every new slice lies k pixels below slice 0, linearly between the read slices around it (exact where it
        // meets one), and the last one is no lower than the lowest read slice.
        EXPECT_LE((r.slices - 1) * c.pixel, (c.count - 1) * c.spacing + 1e-9);
        EXPECT_GT(r.slices * c.pixel, (c.count - 1) * c.spacing);
        for (int k = 0; k < r.slices; ++k) {
            const double depth = k * c.pixel;
            const double along = depth / c.spacing;
            for (int s = 0; s < kSamples; ++s) {
                const short got = ResultSlice(r, k)[s];
                EXPECT_NEAR(got, Expected(depth, c.spacing, s), 0.5) << "slice " << k << " sample " << s;
                if (std::fabs(along - std::round(along)) < 1e-9)
                    EXPECT_EQ(got, stack.data[static_cast<std::size_t>(std::lround(along))][static_cast<std::size_t>(s)])
                        << "slice " << k << " meets a read slice";
            }
        }
    }
}

TEST(SliceResample, UnevenPositionsBlendTheSlicesAroundEachHeight)
{
    // Slices at 10, 9, 9 (twice at one height), 7: new slices 0.5 apart follow the positions; the twice-read height
    // takes the first of its slices, the heights below it blend from the last.
    const Stack stack(4);
    SliceResampleInputs in = stack.Inputs(0.5, 1.0);
    in.positions = {10.0, 9.0, 9.0, 7.0};
    const auto r = ResampleSlices(in);
    ASSERT_EQ(r.status, SliceResampleStatus::Resampled);
    ASSERT_EQ(r.slices, 7);
    const double expected[7] = {0, 50, 100, 225, 250, 275, 300};   // slice 0's first sample + 500
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(ResultSlice(r, k)[0] + 500, expected[k], 0.5) << "slice " << k;
    EXPECT_EQ(ResultSlice(r, 2)[0], stack.data[1][0]);
    EXPECT_EQ(ResultSlice(r, 6)[0], stack.data[3][0]);
}

TEST(SliceResample, OutsideScanMarksAreNotBlended)
{
    Stack stack(2);
    constexpr short kMark = std::numeric_limits<short>::max();
    stack.data[0][0] = kMark;
    stack.data[1][1] = kMark;
    SliceResampleInputs in = stack.Inputs(0.25, 1.0);
    const auto r = ResampleSlices(in);
    ASSERT_EQ(r.status, SliceResampleStatus::Resampled);
    ASSERT_EQ(r.slices, 5);
    // Depths 0.25 and 0.75: the nearer slice's sample where either one is the mark.
    EXPECT_EQ(ResultSlice(r, 1)[0], kMark);
    EXPECT_EQ(ResultSlice(r, 3)[0], stack.data[1][0]);
    EXPECT_EQ(ResultSlice(r, 1)[1], stack.data[0][1]);
    EXPECT_EQ(ResultSlice(r, 3)[1], kMark);
    EXPECT_EQ(ResultSlice(r, 2)[2], (stack.data[0][2] + stack.data[1][2]) / 2);
}

TEST(SliceResample, RefusalAndCancelLeaveTheStackAsItIs)
{
    const Stack stack(11);
    struct Case {
        const char* name;
        std::uint64_t maxBytes;
        int maxSlices;
        bool cancelAt;   // the progress callback stops the resample
        SliceResampleStatus status;
    };
    const Case cases[] = {
        {"larger than the byte limit", 25 * kSamples * sizeof(short), 5000, false, SliceResampleStatus::Refused},
        {"more slices than allowed", std::uint64_t{1} << 30, 25, false, SliceResampleStatus::Refused},
        {"cancelled", std::uint64_t{1} << 30, 5000, true, SliceResampleStatus::Cancelled},
        {"at the limits", 26 * kSamples * sizeof(short), 26, false, SliceResampleStatus::Resampled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceResampleInputs in = stack.Inputs(0.4, 1.0);
        in.maxBytes = c.maxBytes;
        in.maxSlices = c.maxSlices;
        int calls = 0;
        in.progress = [&](int done, int total) {
            EXPECT_LE(done, total);
            ++calls;
            return !c.cancelAt;
        };
        const auto r = ResampleSlices(in);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.plan.slices, 26);
        if (c.status == SliceResampleStatus::Resampled) {
            EXPECT_GE(calls, 2);
            continue;
        }
        EXPECT_EQ(r.block, nullptr);
        EXPECT_EQ(r.slices, 11);
        EXPECT_DOUBLE_EQ(r.spacing, 1.0);
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(stack.data[static_cast<std::size_t>(i)][0], i * 100 - 500);
    }
}

} // namespace
