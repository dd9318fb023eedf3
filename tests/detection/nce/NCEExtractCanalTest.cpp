/*
 * Exercises the public extraction call, the parameter defaults and the writing of the path. The
 * main test starts each case from a fresh valid call, changes one thing, runs NCEExtractCanal and
 * compares the result code. The outputs are filled with known content beforehand, which tells a
 * refused call from one that wrote its path.
 */
#include "detection/nce/NCEContext.h"
#include "detection/nce/NCEParams.h"
#include "tests/detection/nce/ExtractCallFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A small valid call: an 8 x 8 x 6 volume, two marked points, every output requested and holding earlier content.
struct Call : ExtractCall {
    // The volume has to be filled before Bind, which takes the slices' data pointers. The marked
    // points are bound by the address of their vector, so a case can still resize or replace them
    // afterwards.
    Call()
    {
        volume.assign(6, std::vector<std::int16_t>(64, 100));
        marked = {1, 1, 1, 6, 6, 4};
        Bind(8, 8, 0.5f);
    }
};

} // namespace

TEST(NCEExtractCanal, RefusedArgumentsGiveThreeWithTheOutputsUntouchedAndAcceptedOnesTrace)
{
    struct Case {
        const char* what;
        std::function<void(Call&)> change;
        int result;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Most limits are tried from both sides. With 8 x 8 x 6 voxels the last valid point is (7, 7,
    // 5), so an 8 in x or y or a 6 in z is refused. The value 999 would lie outside the volume if
    // it were read as part of a point.
    const Case cases[] = {
        {"valid", [](Call&) {}, NCE_OK},
        {"5 values", [](Call& c) { c.marked.resize(5); }, NCE_BAD_ARGUMENT},
        {"7 values", [](Call& c) { c.marked.push_back(999); }, NCE_OK},
        {"8 values", [](Call& c) { c.marked.insert(c.marked.end(), {999, 999}); }, NCE_OK},
        {"3 columns", [](Call& c) { c.params.m_nColumns = 3; }, NCE_BAD_ARGUMENT},
        {"3 rows", [](Call& c) { c.params.m_nRows = 3; }, NCE_BAD_ARGUMENT},
        {"3 slices", [](Call& c) { c.params.m_nSlices = 3; }, NCE_BAD_ARGUMENT},
        {"beyond 16-bit indices", [](Call& c) { c.params.m_nColumns = 32768; }, NCE_BAD_ARGUMENT},
        {"voxel size 0", [](Call& c) { c.params.m_fVoxelSize = 0.0f; }, NCE_BAD_ARGUMENT},
        {"voxel size NaN", [nan](Call& c) { c.params.m_fVoxelSize = nan; }, NCE_BAD_ARGUMENT},
        {"voxel size infinite", [inf](Call& c) { c.params.m_fVoxelSize = inf; }, NCE_BAD_ARGUMENT},
        {"voxel size -0.4", [](Call& c) { c.params.m_fVoxelSize = -0.4f; }, NCE_BAD_ARGUMENT},
        {"voxel size 0.009", [](Call& c) { c.params.m_fVoxelSize = 0.009f; }, NCE_BAD_ARGUMENT},
        {"voxel size 0.01", [](Call& c) { c.params.m_fVoxelSize = 0.01f; }, NCE_OK},
        {"point beyond the columns", [](Call& c) { c.marked[3] = 8; }, NCE_BAD_ARGUMENT},
        {"point beyond the rows", [](Call& c) { c.marked[1] = 8; }, NCE_BAD_ARGUMENT},
        {"point beyond the slices", [](Call& c) { c.marked[5] = 6; }, NCE_BAD_ARGUMENT},
        {"point at the far corner", [](Call& c) { c.marked = {7, 7, 5, 0, 0, 0}; }, NCE_OK},
        {"no volume", [](Call& c) { c.params.m_ppSlices = nullptr; }, NCE_BAD_ARGUMENT},
        {"a missing slice", [](Call& c) { c.slices[5] = nullptr; }, NCE_BAD_ARGUMENT},
        {"no marked points", [](Call& c) { c.params.m_pMarkedPath = nullptr; }, NCE_BAD_ARGUMENT},
        {"no outputs", [](Call& c) {
             // Outputs are optional: with all three null the call still succeeds.
             c.params.m_pCanalPath = c.params.m_pCanalVoxels = nullptr;
             c.params.m_pnGrade = nullptr;
         }, NCE_OK},
    };
    // A new Call per case keeps one case's changes and results out of the next.
    for (const Case& c : cases) {
        Call call;
        c.change(call);
        EXPECT_EQ(c.result, NCEExtractCanal(&call.params)) << c.what;
        if (c.result == NCE_BAD_ARGUMENT) {
            EXPECT_TRUE(call.OutputsUntouched()) << c.what;
        } else if (call.params.m_pCanalPath) {
            // The path is compared only when it was requested; it must no longer hold the earlier
            // 8, 8, 8.
            EXPECT_NE(call.path, (std::vector<std::uint16_t>{8, 8, 8})) << c.what;
        }
        // The last sample of the volume, column 7 and row 7 of slice 5 (7 * 8 + 7 = 63), must keep
        // its value.
        EXPECT_EQ(100, call.volume[5][63]) << c.what;
    }
    EXPECT_EQ(NCE_BAD_ARGUMENT, NCEExtractCanal(nullptr));

    // 7 and 8 values are two points; the incomplete triple is not read.
    for (std::size_t n : {7u, 8u}) {
        // Setup is called directly because the result code does not tell how many points were
        // taken.
        Call call;
        call.marked.resize(n, 999);
        CNCEContext context;
        ASSERT_TRUE(context.Setup(call.params));
        EXPECT_EQ(2, context.m_info.m_nPoints) << n;
    }
}

TEST(NCEExtractCanal, DefaultsAndVersion)
{
    // A block left like this is refused by the extraction, since a null volume or null marked
    // points are each enough for that.
    const CNCEParams p;
    EXPECT_EQ(nullptr, p.m_ppSlices);
    EXPECT_EQ(1, p.m_nColumns);
    EXPECT_EQ(1, p.m_nRows);
    EXPECT_EQ(1, p.m_nSlices);
    EXPECT_EQ(1.0f, p.m_fVoxelSize);
    EXPECT_EQ(0, p.m_nIntensityOffset);
    EXPECT_EQ(nullptr, p.m_pMarkedPath);
    EXPECT_EQ(nullptr, p.m_pCanalVoxels);
    EXPECT_EQ(nullptr, p.m_pCanalPath);
    EXPECT_EQ(nullptr, p.m_pnCancel);
    EXPECT_EQ(1, p.m_nFlag);
    EXPECT_EQ(nullptr, p.m_pnGrade);
    // The views compare the characters; comparing the bare pointers would compare addresses.
    EXPECT_EQ(std::u16string_view(u"NCE 1.0.1.5"), std::u16string_view(NCEGetVersion()));
}

TEST(NCEExtractCanal, ThePathIsWrittenAsRoundedIndicesInsideTheVolume)
{
    CPointPath path;
    path.Add({12.5f, 12.49f, 0.0f});
    path.Add({-0.4f, 98.6f, 3.2f});
    path.Add({-3.0f, 140.0f, std::numeric_limits<float>::quiet_NaN()});
    // Indices are limited to 0..99, so 140 becomes 99 and -3 becomes 0. Halves round up (12.5
    // gives 13, 12.49 gives 12), and NaN, which has no integer value to convert to, gives 0.
    const int extents[3] = {100, 100, 100};
    // Earlier content of another length: the three points must replace it with nine values, not be
    // appended.
    std::vector<std::uint16_t> out{1, 2, 3, 4};
    NCEWritePath(path, extents, out);
    EXPECT_EQ((std::vector<std::uint16_t>{13, 12, 0, 0, 99, 3, 0, 99, 0}), out);
}
