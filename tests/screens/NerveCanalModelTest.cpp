/*
 * Tests the nerve canal model from the marked points to what is drawn: the split into sides, the
 * memory block and data file holding the sets, the path built from a side, and the pixels shown in
 * overlays and sections. Block and file share one order: left count, right count, a third value,
 * then the right points followed by the left ones. A file may hold a set of points and, after it,
 * a path. Reading replaces both sets or, when the data is refused, neither.
 */
#include "screens/implant/model/NerveCanal.h"

#include "core/BinaryFields.h"
#include "screens/implant/model/CrossSections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace vx::implant;

namespace {

// The ranges for a marked point: x below 64, y below 48 and z below 30.
constexpr int kCols = 64, kRows = 48, kSlices = 30;

NerveCanalSet SampleSet()
{
    // The sides have different sizes, two right and one left, so swapped counts or swapped points
    // cannot go unnoticed.
    NerveCanalSet s;
    s.third = 7;
    s.right = {{10, 11, 12}, {13, 14, 15}};
    s.left = {{50, 20, 5}};
    return s;
}

// The integers go through the program's own BinaryWriter, so comparisons with this result check
// which values are written and in what order.
QByteArray Le32(std::initializer_list<std::int32_t> values)
{
    vx::BinaryWriter w;
    for (std::int32_t v : values)
        w.WriteInt32(v);
    return w.Take();
}

} // namespace

TEST(NerveCanalModel, SidesAndButtonsFollowOneSplitRule)
{
    struct Case {
        const char* name;
        std::vector<CanalPoint> marked;
        bool left, right, both;
        std::size_t leftCount, rightCount;
    };
    const int mid = kCols / 2;
    // A side's button needs two points on that side, and the one for both needs two on each: with
    // three left and one right only the left is offered. Columns above 32 are the left side's, and
    // 32 itself belongs to the right.
    const Case cases[] = {
        {"three left", {{40, 5, 5}, {45, 5, 6}, {50, 5, 7}}, true, false, false, 3, 0},
        {"two and two", {{40, 5, 5}, {45, 5, 6}, {10, 5, 7}, {12, 5, 8}}, true, true, true, 2, 2},
        {"three and one", {{40, 5, 5}, {45, 5, 6}, {50, 5, 6}, {12, 5, 8}}, true, false, false, 3, 1},
        {"two and two are not more than three", {{40, 5, 5}, {45, 5, 6}, {10, 5, 7}}, true, false, false, 2, 1},
        // The middle column is the right side's, for the buttons as for the worker.
        {"middle column", {{mid, 5, 5}, {mid, 6, 6}, {mid + 1, 5, 5}}, false, true, false, 1, 2},
        {"outside and origin dropped",
         {{0, 0, 0}, {-1, 5, 5}, {kCols, 5, 5}, {40, kRows, 5}, {40, 5, kSlices}, {40, 5, 5}, {41, 5, 5}},
         true, false, false, 2, 0},
        {"one point", {{40, 5, 5}}, false, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        const MarkingButtons b = MarkingButtonsFor(c.marked, kCols, kRows, kSlices);
        const CanalSides s = SplitCanalPoints(c.marked, kCols, kRows, kSlices);
        EXPECT_EQ(c.left, b.left) << c.name;
        EXPECT_EQ(c.right, b.right) << c.name;
        EXPECT_EQ(c.both, b.both) << c.name;
        EXPECT_EQ(c.leftCount, s.left.size()) << c.name;
        EXPECT_EQ(c.rightCount, s.right.size()) << c.name;
    }
}

TEST(NerveCanalModel, BlockHoldsHeaderRightThenLeftWithSpareRoom)
{
    const NerveCanalSet set = SampleSet();
    void* block = MakeNerveCanalBlock(set);
    ASSERT_NE(nullptr, block);
    const auto* b = static_cast<const std::int32_t*>(block);
    EXPECT_EQ(1, b[0]);
    EXPECT_EQ(2, b[1]);
    // The left count comes first although the left points come last.
    EXPECT_EQ(7, b[2]);
    EXPECT_EQ(10, b[3]);
    // The three header values and two right points of three values each put the first left point
    // at index 3 + 6 = 9.
    EXPECT_EQ(50, b[9]);
    EXPECT_EQ(set, NerveCanalSetOf(block));
    // The caller owns the block and releases it with std::free, so it has to come from the malloc
    // family and not from new.
    std::free(block);
    EXPECT_TRUE(NerveCanalSetOf(nullptr).Empty());
}

TEST(NerveCanalModel, DataFileIsByteExactAndRoundTrips)
{
    const NerveCanalSet points = SampleSet();
    NerveCanalSet path;
    path.third = -1;
    path.left = {{51, 21, 6}, {52, 22, 7}};
    const QByteArray bytes = WriteNerveCanalData(&points, &path);
    QByteArray golden = QByteArray(kNerveCanalFileTitle).leftJustified(64, ' ');
    // The points come first, with 1 left, 2 right and the third value 7. The path follows at once,
    // with no marker in between.
    golden += Le32({1, 2, 7, 10, 11, 12, 13, 14, 15, 50, 20, 5});
    golden += Le32({2, 0, -1, 51, 21, 6, 52, 22, 7});
    EXPECT_EQ(golden, bytes);

    std::optional<NerveCanalSet> p, q;
    ASSERT_TRUE(ReadNerveCanalData(bytes, p, q));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(points, *p);
    EXPECT_EQ(path, *q);

    // The title 4 bytes in, as older writers put it.
    QByteArray shifted = bytes;
    shifted.replace(0, 64, (QByteArray(4, ' ') + kNerveCanalFileTitle).leftJustified(64, ' '));
    // Emptied first, so that the sets left from the previous read cannot make the checks below
    // pass.
    p.reset();
    q.reset();
    ASSERT_TRUE(ReadNerveCanalData(shifted, p, q));
    EXPECT_EQ(points, *p);

    // Only the title: no sets (and the old ones are replaced).
    ASSERT_TRUE(ReadNerveCanalData(WriteNerveCanalData(nullptr, nullptr), p, q));
    EXPECT_FALSE(p);
    EXPECT_FALSE(q);
    // A path is never written without points.
    EXPECT_EQ(64, WriteNerveCanalData(nullptr, &path).size());
}

TEST(NerveCanalModel, DamagedDataFilesAreRefusedAndLeaveTheSetsAlone)
{
    const NerveCanalSet points = SampleSet();
    const QByteArray good = WriteNerveCanalData(&points, &points);
    const QByteArray title = good.left(64);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // 76 is the title plus the three header integers, so the altered headers are followed by the
    // original points. 0x40000000 points of 12 bytes are 3 * 2^32 bytes, which a 32-bit size would
    // turn into 0; the check against the file's length must not wrap.
    std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"wrong title", QByteArray("Lumora Nerve Canal Data Statusfile Version 2.0").leftJustified(64, ' ') + good.mid(64)},
        {"negative left", title + Le32({-1, 2, 0}) + good.mid(76)},
        {"negative right", title + Le32({1, -2, 0}) + good.mid(76)},
        {"huge counts", title + Le32({0x7fffffff, 0x7fffffff, 0})},
        {"count beyond the file", title + Le32({0, 3, 0}) + Le32({1, 2, 3, 4, 5, 6})},
        {"huge path count", good.left(64 + 12 * 4) + Le32({0x40000000, 0, 0})},
    };
    // Cut inside every field of both sets (a cut at a set's end is a shorter, valid file).
    for (int cut = 65; cut < good.size(); ++cut) {
        // 64 + 48 bytes end exactly behind the first set, which is a valid file with points and no
        // path.
        if (cut == 64 + 12 * 4)
            continue;
        cases.push_back({"cut", good.left(cut)});
    }
    for (const Case& c : cases) {
        // Both sets start filled, so a reader that stored the first one before finding the damage
        // in the second, or cleared them early, would be caught when its values differ from these.
        std::optional<NerveCanalSet> p = points, q = points;
        EXPECT_FALSE(ReadNerveCanalData(c.bytes, p, q)) << c.name << " " << c.bytes.size();
        EXPECT_TRUE(p && *p == points) << c.name;
        EXPECT_TRUE(q && *q == points) << c.name;
    }
}

TEST(NerveCanalModel, PathTakesOnePointPerColumnAndHandlesAtFifths)
{
    // A canal along x with two points in every column (rows 10 and 12 apart), mapped straight: column x, row z.
    std::vector<CanalPoint> side;
    for (int x = 0; x <= 20; ++x) {
        side.push_back({x, 100, 10});
        side.push_back({x, 101, 12});
    }
    int calls = 0;
    // Counts its calls because each point is to be mapped exactly once. It fills in the column
    // even when it returns false, so the result and not the column decides whether a point counts.
    const CanalToPano toPano = [&calls](const CanalPoint& p, int& column, int& row) {
        ++calls;
        column = p.x;
        row = p.z;
        return p.x != 5;   // column 5 has no curve sample
    };
    // A column is finished when a point of another column arrives, so the input has to be ordered
    // along the canal.
    const CanalSidePath r = BuildCanalSidePath(side, toPano, true);
    EXPECT_EQ(int(side.size()), calls);
    // Columns 0..19 less 5 (the last column's group is never completed).
    ASSERT_EQ(19u, r.path.size());
    // The representative row is 11: both points are 1 away, the first wins.
    EXPECT_EQ((CanalPoint{0, 100, 10}), r.path.front());
    EXPECT_EQ(19, r.path.back().x);
    // The gap at column 5 is bridged by one step of 2, so the way from 0 to 19 is still 19 long.
    EXPECT_DOUBLE_EQ(19.0, r.length);
    ASSERT_EQ(4, r.handleCount);
    // Fifths of 19 columns: after 3.8, 7.6, 11.4, 15.2 columns walked.
    EXPECT_EQ(4, r.handles[0].x);
    EXPECT_EQ(8, r.handles[1].x);
    EXPECT_EQ(12, r.handles[2].x);
    EXPECT_EQ(16, r.handles[3].x);

    // Three points are too few for a path even though each lies in a column of its own.
    EXPECT_TRUE(BuildCanalSidePath({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, toPano, true).path.empty());
    EXPECT_EQ(0, BuildCanalSidePath(side, toPano, false).handleCount);
}

TEST(NerveCanalModel, OverlayPixelsFollowTheZoomAndDropOutsidePixels)
{
    // Only (3, 4) lies in the 10 by 8 image: x = 10 and y = 8 are one past the last column and
    // row.
    const std::vector<PixelPoint> pixels = {{3, 4}, {-1, 2}, {10, 2}, {2, 8}};
    const auto same = BuildOverlayPixels(pixels, 10, 8, 10, 8);
    ASSERT_EQ(1u, same.size());
    EXPECT_EQ(3, same[0].x);
    EXPECT_EQ(4, same[0].y);
    EXPECT_EQ(255, same[0].weight);

    // At twice the size the pixel is centred on (6, 8) with full weight there. It may spread by up
    // to 3 pixels, and pixels of weight 0 are not to be listed.
    const auto twice = BuildOverlayPixels(pixels, 10, 8, 20, 16);
    bool atGrid = false;
    for (const OverlayPixel& p : twice) {
        EXPECT_LE(std::abs(p.x - 6), 3) << p.x;
        EXPECT_LE(std::abs(p.y - 8), 3) << p.y;
        EXPECT_GT(p.weight, 0);
        atGrid = atGrid || (p.x == 6 && p.y == 8 && p.weight == 255);
    }
    EXPECT_TRUE(atGrid);
    EXPECT_TRUE(BuildOverlayPixels(pixels, 10, 8, 0, 16).empty());
    EXPECT_TRUE(BuildOverlayPixels({}, 10, 8, 20, 16).empty());
}

TEST(NerveCanalModel, SectionAndAxialSelection)
{
    // A section across y at x = 30: segment from (30, 10) to (30, 50), image 41 columns.
    SectionGeometry s{30, 10, 30, 50, 41, 20, false};
    const std::vector<CanalPoint> points = {{30, 30, 5}, {31, 35, 6}, {33, 30, 7}, {30, 60, 19}};
    const auto pixels = SectionCanalPixels(points, s, 1.5);
    // The first two points lie within 1.5 of the plane; the third is 3 away; the fourth is off the image.
    EXPECT_EQ(18u, pixels.size());
    EXPECT_EQ(19, pixels.front().x);   // centre (20, 5)
    EXPECT_EQ(4, pixels.front().y);
    s.mirrored = true;
    // The block is listed row by row, which makes index 4 its centre. Without the mirroring the
    // column would be 35 - 10 = 25.
    EXPECT_EQ(15, SectionCanalPixels({{30, 35, 6}}, s, 1.5)[4].x);   // the block's centre, 20 - 5
    // An even width, as the sections have: the column is the one the section's own map gives, either way round.
    std::vector<vx::pano::ArchNormal> normals(2);
    normals[0].x1 = 1;
    normals[1].cx = 30;
    normals[1].cy = 30;
    normals[1].dy = 1;
    // With 40 columns no column lies in the middle, so two maps that round differently would
    // disagree by one. The expected column therefore comes from SectionVolumeToImage and not from
    // a fixed number.
    s = {30, 10, 30, 50, 40, 20, false};
    for (bool mirrored : {false, true}) {
        s.mirrored = mirrored;
        const double point[3] = {30, 35, 6};
        double x = 0, y = 0;
        ASSERT_TRUE(vx::implant::SectionVolumeToImage(normals, 1, 40, mirrored, point, nullptr, x, y));
        EXPECT_EQ(int(std::lround(x)), SectionCanalPixels({{30, 35, 6}}, s, 1.5)[4].x) << mirrored;
    }

    // Axial slab of thickness 4 at slice 10: 8..12; of thickness 1: 10..11.
    for (auto [z, t, in] : {std::tuple{8, 4, true}, {12, 4, true}, {7, 4, false}, {13, 4, false}, {10, 1, true},
                            {11, 1, true}, {9, 1, false}})
        EXPECT_EQ(in, InAxialSlab(z, 10, t)) << z << " " << t;
}

TEST(NerveCanalModel, IntensityCyclesThroughThreeValues)
{
    double k = 1.4;
    std::vector<double> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(k = NextOverlayIntensity(k));
    // The comparison is exact, so the three values have to be set and not summed up: 1.4 + 0.7 in
    // doubles is slightly less than 2.1.
    EXPECT_EQ((std::vector<double>{2.1, 0.7, 1.4, 2.1, 0.7, 1.4}), seen);
}

TEST(NerveCanalModel, CentreLineNodesAreJoinedVoxelByVoxel)
{
    const std::vector<CanalPoint> nodes = {{10, 10, 10}, {14, 12, 10}, {14, 12, 10}, {14, 12, 7}};
    const std::vector<CanalPoint> dense = DensifyCanalPath(nodes);
    // The first leg takes 4 steps, its longest axis, the repeated node adds nothing and the last
    // leg takes 3; with the starting point that makes 8.
    ASSERT_EQ(8u, dense.size());
    EXPECT_EQ(nodes.front(), dense.front());
    EXPECT_EQ(nodes.back(), dense.back());
    EXPECT_EQ((CanalPoint{14, 12, 10}), dense[4]);
    for (std::size_t i = 1; i < dense.size(); ++i) {
        EXPECT_LE(std::abs(dense[i].x - dense[i - 1].x), 1) << i;
        EXPECT_LE(std::abs(dense[i].y - dense[i - 1].y), 1) << i;
        EXPECT_LE(std::abs(dense[i].z - dense[i - 1].z), 1) << i;
    }
    EXPECT_TRUE(DensifyCanalPath({}).empty());
}
