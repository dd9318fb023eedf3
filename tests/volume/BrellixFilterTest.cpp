/*
 * Checks CBrellixFilter against a slow, direct version of the same arithmetic on seeded random
 * volumes, and its stages one by one on small volumes worked out by hand. The stage tests fill the
 * filter's ring and threshold themselves or call a single step, so they depend on those members
 * being reachable and on the ring's layout. Apply works in place through the slice pointers, so a
 * comparison needs a copy of the voxels taken before the call. Progress fractions collect in one
 * shared vector, which a test has to clear first.
 */
#include "platform/WinApp.h"
#include "volume/AppInputs.h"
#include "volume/BrellixFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A volume of separately allocated slices, as the application keeps it.
struct Volume {
    // The pointers address the heap buffers inside data, so they hold as long as no slice is
    // resized. Moving a Volume carries the buffers along. A copy gets voxels of its own while its
    // pointers still address the source's slices, so the copies in these tests serve as snapshots
    // read through data alone.
    Volume(int c, int r, int s) : columns(c), rows(r), slices(s), data(s, std::vector<short>(c * r, 0))
    {
        for (auto& slice : data)
            pointers.push_back(slice.data());
    }
    short& at(int x, int y, int z) { return data[z][y * columns + x]; }
    short** ppSlices() { return pointers.data(); }

    int columns, rows, slices;
    std::vector<std::vector<short>> data;
    std::vector<short*> pointers;
};

// The filter written out directly: smooth every slice, then walk the six sticks of each soft voxel.
std::vector<std::vector<short>> Reference(const Volume& v, int h, int threshold)
{
    const int C = v.columns, R = v.rows, S = v.slices;
    std::vector<std::vector<int>> smooth(S, std::vector<int>(C * R));
    for (int z = 0; z < S; ++z) {
        std::vector<int> cols(C * R);
        // Rows above and below the slice count as -1000, and so do columns beyond the sides in the
        // second pass. Each pass weighs 1, 2, 1, and the shift rounds down for negative sums too:
        // -998 >> 2 is -250.
        auto src = [&](int x, int y) { return y < 0 || y >= R ? -1000 : int(v.data[z][y * C + x]); };
        for (int y = 0; y < R; ++y)
            for (int x = 0; x < C; ++x)
                cols[y * C + x] = (src(x, y - 1) + src(x, y + 1) + 2 * src(x, y) + 2) >> 2;
        auto col = [&](int x, int y) { return x < 0 || x >= C ? -1000 : cols[y * C + x]; };
        for (int y = 0; y < R; ++y)
            for (int x = 0; x < C; ++x)
                smooth[z][y * C + x] = (col(x - 1, y) + col(x + 1, y) + 2 * col(x, y) + 2) >> 2;
    }
    // Starting from the unsmoothed voxels lets those whose smoothed value reaches the threshold
    // keep their exact original value.
    std::vector<std::vector<short>> out = v.data;
    const int dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int z = 0; z < S; ++z)
        for (int y = 0; y < R; ++y)
            for (int x = 0; x < C; ++x) {
                const int c = smooth[z][y * C + x];
                if (c >= threshold)
                    continue;
                int sum = c, n = 1;
                for (const auto& d : dirs) {
                    for (int k = 1; k <= h; ++k) {
                        const int xx = x + d[0] * k, yy = y + d[1] * k, zz = z + d[2] * k;
                        if (xx < 0 || xx >= C || yy < 0 || yy >= R || zz < 0 || zz >= S)
                            break;
                        const int s = smooth[zz][yy * C + xx];
                        // Bone ends the stick instead of being skipped, so soft voxels behind it
                        // do not count. With the centre, n runs from 1 to 1 + 6h, which is 25 for
                        // h = 4.
                        if (s >= threshold)
                            break;
                        sum += s;
                        ++n;
                    }
                }
                // Integer division cuts toward zero, so half of n is added with the sum's sign and
                // halves move away from zero: 3 over 2 gives 2, -3 over 2 gives -2.
                const int rounded = sum >= 0 ? sum + n / 2 : sum - n / 2;
                out[z][y * C + x] = static_cast<short>(rounded / n);
            }
    return out;
}

// Soft tissue (0..39) with bone blocks (1500..1800) and scattered air.
Volume Phantom(int c, int r, int s, unsigned seed)
{
    Volume v(c, r, s);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> soft(0, 39), bone(1500, 1800), pick(0, 99);
    for (int z = 0; z < s; ++z)
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < c; ++x) {
                int value = soft(rng);
                // Inside the block no pick is drawn, so the number of draws differs between
                // voxels. Reordering the tests gives another phantom for the same seed.
                if ((x >= 3 && x <= 6 && y >= 2 && y <= 5) || pick(rng) < 6)
                    value = bone(rng);
                else if (pick(rng) < 4)
                    value = -1000;
                v.at(x, y, z) = static_cast<short>(value);
            }
    return v;
}

std::vector<double> g_progress;
void RecordProgress(double fraction)
{
    g_progress.push_back(fraction);
}

} // namespace

TEST(BrellixFilter, StickLengthsFromTheVoxelSize)
{
    struct Case {
        double voxel;
        int stick, half;
    };
    // The positive sizes fit the largest odd number of voxels within 2.5: 2.5 / 0.25 = 10 gives 9,
    // 2.5 / 0.4 = 6.25 gives 5, and 2.5 / 2.6 is less than one voxel and gives -1. The half counts
    // the voxels on each side of the centre, (9 - 1) / 2 = 4. Zero, negative and NaN sizes must
    // end at -1 as well.
    const Case cases[] = {
        {0.25, 9, 4}, {0.3, 7, 3}, {0.4, 5, 2}, {0.5, 5, 2}, {0.2, 11, 5}, {0.84, 1, 0}, {1.0, 1, 0}, {2.5, 1, 0},
        {2.6, -1, 0}, {3.0, -1, 0}, {0.0, -1, 0}, {-0.3, -1, 0}, {std::numeric_limits<double>::quiet_NaN(), -1, 0},
    };
    Volume v(4, 4, 4);
    for (const Case& c : cases) {
        CBrellixFilter filter(v.ppSlices(), 4, 4, 4, c.voxel);
        EXPECT_EQ(c.stick, filter.m_nStickVoxels) << c.voxel;
        EXPECT_EQ(c.half, filter.m_nHalfStick) << c.voxel;
    }
    CBrellixFilter filter(v.ppSlices(), 4, 4, 4, 0.25);
    EXPECT_EQ(QStringLiteral("[Brellix 9,150] "), filter.GetDescription());
    // Without slices the sizes passed in must not be kept, and Apply succeeds with nothing to do.
    CBrellixFilter empty(nullptr, 4, 4, 4, 0.25);
    EXPECT_EQ(0, empty.m_nColumns + empty.m_nRows + empty.m_nSlices + empty.m_nSliceSize);
    EXPECT_TRUE(empty.Apply());
}

TEST(BrellixFilter, MatchesTheFilterWrittenOutDirectly)
{
    // Every voxel size range: sticks of 9, 7, 5 and 1 voxels, on volumes whose first and last slices are within a
    // stick of each other, so the z sticks are cut at both ends.
    for (double voxel : {0.25, 0.3, 0.4, 1.0}) {
        Volume v = Phantom(13, 9, 7, 11);
        const Volume original = v;
        CBrellixFilter filter(v.ppSlices(), v.columns, v.rows, v.slices, voxel);
        ASSERT_TRUE(filter.Apply());
        EXPECT_EQ(40, filter.m_sBoneThreshold);
        const auto expected = Reference(original, filter.m_nHalfStick, filter.m_sBoneThreshold);
        for (int z = 0; z < v.slices; ++z)
            EXPECT_EQ(expected[z], v.data[z]) << "voxel " << voxel << " slice " << z;
        // This holds at 1.0 too, where the half stick is 0: a soft voxel then takes its own
        // smoothed value. That sets a stick of 1 apart from one of -1, which changes nothing.
        EXPECT_NE(original.data, v.data);
        // Bone inside the block keeps its value.
        EXPECT_EQ(original.data[3][4 * 13 + 4], v.data[3][4 * 13 + 4]);
        EXPECT_TRUE(filter.m_vRing.empty());
        EXPECT_TRUE(filter.m_vHistogram.empty());
    }
}

TEST(BrellixFilter, ASoftVoxelBesideBoneAveragesOnlyUpToTheBone)
{
    Volume v(9, 1, 1);
    // -7 is not in the smoothed row below, so a column that still holds it afterwards was not
    // written.
    for (short& s : v.data[0])
        s = -7;
    CBrellixFilter filter(v.ppSlices(), 9, 1, 1, 0.25);
    ASSERT_EQ(4, filter.m_nHalfStick);
    // The smoothed copy the filter reads: bone at columns 2 and 7.
    const short smoothed[9] = {10, 20, 2000, 30, 40, 50, 60, 3000, 70};
    for (int i = 0; i < 9; ++i)
        filter.m_vRing.push_back(new short[9]());
    // A half stick of 4 takes 2 * 4 + 1 = 9 ring entries, with the slice being filtered in the
    // middle, at entry 4. The volume has one slice, so the z sticks end at once and the zeroed
    // entries must not enter a mean.
    std::copy(smoothed, smoothed + 9, filter.m_vRing[4]);
    filter.m_sBoneThreshold = 500;
    filter.FilterSlice(0);
    // Columns 3 to 6 share the run between the two bones, (30 + 40 + 50 + 60) / 4 = 45, because a
    // reach of 4 covers it from each of them.
    const std::vector<short> expected = {15, 15, -7, 45, 45, 45, 45, -7, 70};
    //  0: 10 and 20 | 1: 20 and 10 | 3..6: 30 40 50 60 | 8: itself, the bone at 7 ends its -x stick
    EXPECT_EQ(expected, v.data[0]);
}

TEST(BrellixFilter, RingSlicesAreSmoothedWithMinus1000BeyondTheEdges)
{
    Volume v(3, 3, 1);
    v.at(1, 1, 0) = 1600;
    CBrellixFilter filter(v.ppSlices(), 3, 3, 1, 1.0);
    // The half stick is 0 at this voxel size, so the ring is a single entry and slice 0 loads into
    // it.
    filter.m_vRing.push_back(new short[9]);
    filter.LoadRingSlice(0);
    // For the corner, the column pass gives (-1000 + 0 + 0 + 2) >> 2 = -250 and its right
    // neighbour gets 150; the row pass then gives (-1000 + 150 - 500 + 2) >> 2 = -337. The centre
    // goes from 1600 to 800 to 400.
    const std::vector<short> expected = {-337, -50, -337, -50, 400, -50, -337, -50, -337};
    EXPECT_EQ(expected, std::vector<short>(filter.m_vRing[0], filter.m_vRing[0] + 9));
    EXPECT_EQ(1600, v.at(1, 1, 0));
}

TEST(BrellixFilter, BoneThresholdFromTheHistogram)
{
    // Soft values 0..39, bone at 1000: the first empty value above the peak.
    Volume v(40, 4, 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 40; ++x)
                v.at(x, y, z) = static_cast<short>(y == 3 && x < 4 ? 1000 : x);
    CBrellixFilter filter(v.ppSlices(), 40, 4, 3, 0.4);
    filter.ComputeBoneThreshold();
    // Values 4 to 39 occur 12 times each, and so does 1000, while 0 to 3 occur 9 times. The first
    // of equal counts has to win.
    EXPECT_EQ(4, filter.m_sHistogramPeak);  // 0..3 are fewer where the bone is
    EXPECT_EQ(4, filter.m_sSearchLow);
    EXPECT_EQ(40, filter.m_sBoneThreshold);

    // Values spread evenly from -500 to 1599: the counts never fall to a tenth of the peak before 1500.
    Volume even(100, 21, 1);
    for (int i = 0; i < 2100; ++i)
        even.data[0][i] = static_cast<short>(-500 + i);
    CBrellixFilter flat(even.ppSlices(), 100, 21, 1, 0.4);
    flat.ComputeBoneThreshold();
    // Each value occurs once, so the tie again goes to the lowest, and 150 is the threshold used
    // when the search finds no drop.
    EXPECT_EQ(-500, flat.m_sHistogramPeak);
    EXPECT_EQ(150, flat.m_sBoneThreshold);

    // Nothing between -500 and 4000: the search starts at its own lower end.
    Volume air(4, 4, 2);
    for (auto& slice : air.data)
        std::fill(slice.begin(), slice.end(), short(-1000));
    CBrellixFilter none(air.ppSlices(), 4, 4, 2, 0.4);
    EXPECT_TRUE(none.Apply());
    EXPECT_EQ(-500, none.m_sBoneThreshold);
}

TEST(BrellixFilter, VoxelsLargerThanTheStickLeaveTheVolumeAlone)
{
    for (double voxel : {2.6, 3.0, 10.0, 0.0}) {
        Volume v = Phantom(6, 5, 4, 2);
        const Volume original = v;
        CBrellixFilter filter(v.ppSlices(), 6, 5, 4, voxel);
        g_progress.clear();
        filter.m_pfnProgress = RecordProgress;
        EXPECT_TRUE(filter.Apply()) << voxel;
        EXPECT_EQ(original.data, v.data) << voxel;
        // A single 1.0 reports the end even though no slice is worked on.
        EXPECT_EQ(std::vector<double>{1.0}, g_progress);
    }
}

TEST(BrellixFilter, ProgressRunsFromZeroToOne)
{
    Volume v = Phantom(6, 5, 4, 3);
    CBrellixFilter filter(v.ppSlices(), 6, 5, 4, 0.4);
    g_progress.clear();
    filter.m_pfnProgress = RecordProgress;
    ASSERT_TRUE(filter.Apply());
    // Four slices give five reports, k / 4. Quarters are exact in binary, so the doubles can be
    // compared for equality.
    EXPECT_EQ((std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}), g_progress);
}

TEST(BrellixFilter, RunsOnlyWhenTheProfileSwitchesItOn)
{
    CWinApp app;
    app.SetRegistryKey(QStringLiteral("Corvane"));
    Volume v = Phantom(8, 8, 5, 4);
    const Volume original = v;
    AppInputs volume;
    volume.ppSlices = v.ppSlices();
    volume.nColumns = 8;
    volume.nRows = 8;
    volume.nSlices = 5;
    volume.dVoxelSize = 0.4;
    // Both calls return true, so only the voxels tell whether the filter ran. The setting must
    // still be off here, hence the write comes afterwards.
    EXPECT_TRUE(ApplyBrellixFilterIfEnabled(app, volume));
    EXPECT_EQ(original.data, v.data);
    ASSERT_TRUE(app.WriteProfileInt(QStringLiteral("Defaults"), QStringLiteral("DralicEbl"), 1));
    EXPECT_TRUE(ApplyBrellixFilterIfEnabled(app, volume));
    EXPECT_NE(original.data, v.data);
}
