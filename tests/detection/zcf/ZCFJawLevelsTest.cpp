// The probes along the middle of the image choose the jaw's bottom, first and reference levels. Each case puts one
// voxel of 600 (above both probe thresholds, below the tooth value of the reference scan) on the probe line of the
// probes it names and derives the three levels by hand below.
#include "detection/zcf/ZCFCurveFinder.h"
#include "tests/detection/zcf/ZCFFixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct ProbeCase {
    const char* name;
    int top;
    std::vector<std::pair<int, int>> hits;   // (probe k, level z)
    int bottom;
    int first;
    int reference;
};

// 1 mm slices, so Dz(a) = trunc(a): A10 = 10, A12 = 12, h(A12) = 6, h(A10) = 5; Dz(0.8) = 0. Probes scan from
// top - 20 down to level 41. Afterwards: without teeth the reference is trunc(0.618 bottom + 0.382 top) when
// top - bottom >= 44, else max(bottom, top - 28); an unset first level becomes max(1, bottom - 18); then
// first = max(1, first - 35).
const ProbeCase kCases[] = {
    // d = 23 <= 25: next probe; no decision, F = 0: bottom = 120 - 35 - 6 - 10 = 69; ref trunc(42.642 + 45.84) = 88;
    // first 69 - 18 - 35 = 16.
    {"near the top only", 120, {{1, 97}}, 69, 16, 88},
    // d = 76 >= 75 with d > 30: F = Dz(30) = 30; fallback with 32 mm: 120 - 32 - 16 = 72; ref trunc(44.496 + 45.84)
    // = 90; first 72 - 53 = 19.
    {"far below: F set", 120, {{1, 44}}, 72, 19, 90},
    // k1 d = 50 > 48, F = 0: F = 48. k2 d = 64, e = 8 in [6, 11]: d >= 55: 56 + 12 = 68; ref trunc(87.864) = 87.
    {"rules 4 and 5", 120, {{1, 70}, {2, 56}}, 68, 15, 87},
    // k1-k5 no hit: at k5 H = 350, c = 3. k6 d = 60: c = 4, F = 48. k7 d = 70, e = 2 < 6: z > F so F = Dz(6) = 6;
    // c = 5 >= 4, k >= 6, d > 55: 6 + trunc(48 / 5) = 15; ref trunc(9.27 + 45.84) = 55; first max(1, -3) = 1.
    {"rule 6", 120, {{6, 60}, {7, 50}}, 15, 1, 55},
    // k5 lowers H to 350. k6 d = 50: F = 48. k7 d = 50, e = 22 > 11, H = 350, d <= 51, k >= 7: 70 - 6 - 5 = 59;
    // ref trunc(36.462 + 45.84) = 82; first 59 - 53 = 6.
    {"rule 7", 120, {{6, 70}, {7, 70}}, 59, 6, 82},
    // k1: F = 48. k2 d = 55, e = 17 > 11, H = 550: d >= 55: 65 + 9 = 74; ref trunc(45.732 + 45.84) = 91.
    {"rule 8", 120, {{1, 70}, {2, 65}}, 74, 21, 91},
    // F = 90, d = 30 < 36: 90 - 6 - 5 - 3 = 76; ref trunc(46.968 + 45.84) = 92; first 76 - 53 = 23.
    {"rule 10", 120, {{1, 90}}, 76, 23, 92},
    // d = 37: 83 - 11 = 72.
    {"rule 11", 120, {{1, 83}}, 72, 19, 90},
    // k1 d = 23 sets early. k5 d = 45 >= 43, early and k >= 5: 75 - 4 - 3 = 68.
    {"rule 12, early", 120, {{1, 97}, {5, 75}}, 68, 15, 87},
    // k1 d = 45, H = 550 and k < 5: 75 + 6 = 81; top - bottom = 39 < 44: ref max(81, 92) = 92; first 81 - 53 = 28.
    {"rule 12, otherwise", 120, {{1, 75}}, 81, 28, 92},
    // k1 early. k5 d = 40, early and k >= 5: 80 - 11 = 69; ref trunc(88.482) = 88.
    {"rule 13, early", 120, {{1, 97}, {5, 80}}, 69, 16, 88},
    // k5 no hit: H = 350, not early. k6 d = 41: 79 - 11 = 68.
    {"rule 13, low threshold", 120, {{6, 79}}, 68, 15, 87},
    // k1 d = 40, early but k < 5, H = 550: bottom 80 + 6 = 86, first 86 - 20 = 66; ref max(86, 92) = 92; first 31.
    {"rule 13, otherwise", 120, {{1, 80}}, 86, 31, 92},
    // top 100. k1 d = 55: F = 48. k2 d = 45, e = 7 <= 11, k <= 4: trunc((12 + 48 + 55) / 2) = 57, first 40;
    // top - bottom = 43 < 44: ref max(57, 72) = 72; first 40 - 35 = 5.
    {"rule 14, otherwise", 100, {{1, 45}, {2, 55}}, 57, 5, 72},
    // top 100. k1: F = 48. k5 d = 48, e = 4 <= 6, k > 4, d > 36: 52 + 6 = 58; ref 72; first 58 - 53 = 5.
    {"rule 14, near", 100, {{1, 45}, {5, 52}}, 58, 5, 72},
    // F = 48. d = 45, e = 27: e >= 22 and d <= 46: (48 + 75) / 2 = 61; ref trunc(37.698 + 45.84) = 83; first 8.
    {"rule 15, middle", 120, {{1, 70}, {2, 75}}, 61, 8, 83},
    // d = 43, e = 29 >= 28, top - F = 72 < 75: 77 - 11 = 66; ref trunc(86.628) = 86; first 13.
    {"rule 15, far", 120, {{1, 70}, {2, 77}}, 66, 13, 86},
    // d = 48, e = 24, d > 46: 72 + 6 = 78; ref max(78, 92) = 92; first 25.
    {"rule 15, otherwise", 120, {{1, 70}, {2, 72}}, 78, 25, 92},
    // d = 40, e = 32, top - F = 72 > 62, e >= 20: 80 - 1 - 6 - 10 = 63; ref trunc(84.774) = 84; first 10.
    {"rule 16", 120, {{1, 70}, {2, 80}}, 63, 10, 84},
    // top 100. F = 48. d = 40, e = 12, top - F = 52 <= 62: 48 + 6 = 54; ref trunc(33.372 + 38.2) = 71; first 1.
    {"rule 16, high F", 100, {{1, 45}, {2, 60}}, 54, 1, 71},
    // d = 28: 92 + 2 - 10 - 12 = 72.
    {"rule 17", 120, {{1, 70}, {2, 92}}, 72, 19, 90},
    // d = 26: 94 - 10 - 12 = 72 (rule 17 would give 74).
    {"rule 18", 120, {{1, 70}, {2, 94}}, 72, 19, 90},
    // d = 35, e = 37 >= 20: 85 - 2 - 6 - 10 = 67; ref trunc(41.406 + 45.84) = 87; first 14.
    {"rule 19", 120, {{1, 70}, {2, 85}}, 67, 14, 87},
};

constexpr int kColumns = 24;
constexpr int kRows = 40;   // probe k looks at row trunc((0.5 - k / 40) x 40) = 20 - k, column 12
constexpr int kSlices = 128;

} // namespace

TEST(ZCFJawLevels, ProbeRules)
{
    for (const ProbeCase& c : kCases) {
        zcftest::MicroVolume vol(kColumns, kRows, kSlices, 1.0, 1.0);
        for (auto [k, z] : c.hits)
            vol.At(kColumns / 2, 20 - k, z) = 600;
        CZCFCurveFinder finder(&vol.job);
        finder.m_sJawTop = static_cast<std::int16_t>(c.top);
        EXPECT_TRUE(finder.FindJawLevels()) << c.name;
        EXPECT_EQ(finder.m_sJawBottom, c.bottom) << c.name;
        EXPECT_EQ(finder.m_sFirstLevel, c.first) << c.name;
        EXPECT_EQ(finder.m_sReferenceLevel, c.reference) << c.name;
    }
}

TEST(ZCFJawLevels, FrontMostTeethChooseTheReferenceLevel)
{
    // As "near the top only" (bottom 69), with a tooth (2 x 2 of 1000) at rows 8-9 on levels 66-100 except level 70,
    // where it stands at rows 5-6. The scan runs from level 100 down to 60 and ends at 65 (no tooth); level 70 has the
    // smallest row: L = 70, reference 75; top - bottom = 51 >= 48: b = 70 - 5 = 65, and 65 < 69 < 75 lowers the bottom
    // to 65; 75 - 65 = 10 < 12 keeps the reference. First: 65 - 18 - 35 = 12.
    zcftest::MicroVolume vol(kColumns, kRows, kSlices, 1.0, 1.0);
    vol.At(kColumns / 2, 19, 97) = 600;
    for (int z = 66; z <= 100; ++z) {
        const int row = z == 70 ? 5 : 8;
        vol.Fill(12, 13, row, row + 1, z, z, 1000);
    }
    CZCFCurveFinder finder(&vol.job);
    finder.m_sJawTop = 120;
    EXPECT_TRUE(finder.FindJawLevels());
    EXPECT_EQ(finder.m_sJawBottom, 65);
    EXPECT_EQ(finder.m_sFirstLevel, 12);
    EXPECT_EQ(finder.m_sReferenceLevel, 75);
}

TEST(ZCFJawLevels, NoBottomAboveLevelOneFails)
{
    // Top 40: no probe scans (it would start at level 20, below 41). Bottom 40 - 51 = -11 < Dz(2) becomes 2, which is
    // <= Dz(10) and becomes 40 - 35 = 5. With top 30 the same steps give 30 - 35 = -5: not above level 1.
    zcftest::MicroVolume vol(kColumns, kRows, 64, 1.0, 1.0);
    CZCFCurveFinder finder(&vol.job);
    finder.m_sJawTop = 40;
    EXPECT_TRUE(finder.FindJawLevels());
    EXPECT_EQ(finder.m_sJawBottom, 5);
    finder.m_sJawTop = 30;
    EXPECT_FALSE(finder.FindJawLevels());
}
