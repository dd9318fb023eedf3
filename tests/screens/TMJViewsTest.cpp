// The TMJ screen's pictures on a small volume with a bright block: the condyle view's columns and rows, the axial
// slab's level, the cross-sections' records, mirroring, fill and midline distance, every picture the same on one
// thread and on several, and the skull phantom's condylar heads in their views.
#include "screens/tmj/model/TMJViews.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vx::tmj;

namespace {

constexpr short kAir = -1000;
constexpr short kBone = 1000;

struct Block {
    int columns = 64, rows = 48, slices = 40;
    std::vector<short> samples;
    std::vector<short*> pointers;
    Block() : samples(std::size_t(columns) * rows * slices, kAir)
    {
        for (int z = 0; z < slices; ++z)
            pointers.push_back(samples.data() + std::size_t(z) * columns * rows);
        // The block: x 20..29, y 10..19, slices 5..14.
        for (int z = 5; z <= 14; ++z)
            for (int y = 10; y <= 19; ++y)
                for (int x = 20; x <= 29; ++x)
                    samples[(std::size_t(z) * rows + y) * columns + x] = kBone;
    }
    TMJVolume Volume(int threads = 1) const
    {
        TMJVolume v;
        v.slices = pointers.data();
        v.columns = columns;
        v.rows = rows;
        v.sliceCount = slices;
        v.voxelSize = 0.5;
        v.volumeMin = -1024;
        v.threads = threads;
        return v;
    }
};

CondyleLines AlongX()
{
    CondyleLines lines;
    lines.Line(kRightSide) = {10, 15, 40, 15};
    lines.Line(kLeftSide) = {10, 40, 40, 40};
    return lines;
}

constexpr int kViewLength = 30;

} // namespace

TEST(TMJViews, CondyleViewShowsTheBlockAlongTheLine)
{
    const Block block;
    CondyleLines lines = AlongX();
    CondyleSamples samples;
    TMJImage view;
    ASSERT_EQ(ComputeCondyleView(block.Volume(), lines, kRightSide, kViewLength, 6, 0, samples, view),
              TMJViewStatus::Ok);
    ASSERT_EQ(samples.CountRight(), 32);
    EXPECT_EQ(view.width, 32);
    EXPECT_EQ(view.height, 40);
    // Column c is step c from the line's start (x = 10 + c), row u slice u.
    EXPECT_EQ(view.At(14, 10), kBone);
    EXPECT_EQ(view.At(18, 6), kBone);
    EXPECT_LE(view.At(5, 10), kAir);
    EXPECT_LE(view.At(14, 25), kAir);
    // The left line misses the block.
    TMJImage left;
    ASSERT_EQ(ComputeCondyleView(block.Volume(), lines, kLeftSide, kViewLength, 6, 0, samples, left),
              TMJViewStatus::Ok);
    EXPECT_LE(*std::max_element(left.samples.begin(), left.samples.end()), kAir);

    // A line across the block's corner in mean mode: the mean lies between air and bone.
    TMJImage mean;
    lines.Line(kRightSide) = {10, 10, 40, 10};
    ASSERT_EQ(ComputeCondyleView(block.Volume(), lines, kRightSide, kViewLength, 6, 1, samples, mean),
              TMJViewStatus::Ok);
    EXPECT_GT(mean.At(14, 10), kAir);
    EXPECT_LT(mean.At(14, 10), kBone);
}

TEST(TMJViews, AxialSlabAtTheLevel)
{
    const Block block;
    TMJImage slab;
    ASSERT_EQ(ComputeAxialSlab(block.Volume(), 10, 4, 0, slab), TMJViewStatus::Ok);
    EXPECT_EQ(slab.width, 64);
    EXPECT_EQ(slab.height, 48);
    EXPECT_EQ(slab.At(25, 15), kBone);
    EXPECT_LE(slab.At(5, 5), kAir);
    ASSERT_EQ(ComputeAxialSlab(block.Volume(), 30, 4, 0, slab), TMJViewStatus::Ok);
    EXPECT_LE(slab.At(25, 15), kAir);
    // A level beyond the volume is kept to its last slices.
    EXPECT_EQ(ComputeAxialSlab(block.Volume(), 1000, 4, 1, slab), TMJViewStatus::Ok);
}

TEST(TMJViews, CrossSectionsRecordsMirroringAndFill)
{
    const Block block;
    CondyleLines lines = AlongX();
    CondyleSamples samples;
    TMJImage view;
    ASSERT_EQ(ComputeCondyleView(block.Volume(), lines, kRightSide, kViewLength, 6, 0, samples, view),
              TMJViewStatus::Ok);
    // The centre section (window 8) at position 14 is record 15: x = 24, across y from 15 - 15 + 2.
    const SectionControl control{14, 3, 2};
    TMJImage mirrored, plain;
    CrossSectionLabel label;
    ASSERT_EQ(ComputeCrossSection(block.Volume(), samples, 8, control, true, 0, kViewLength, 20, mirrored, label),
              TMJViewStatus::Ok);
    EXPECT_EQ(label.sampleIndex, 15);
    EXPECT_DOUBLE_EQ(label.distance, (24 - 20) * 0.5);
    EXPECT_EQ(mirrored.width, 32);
    EXPECT_EQ(mirrored.height, 40);
    ASSERT_EQ(ComputeCrossSection(block.Volume(), samples, 8, control, false, 0, kViewLength, 20, plain, label),
              TMJViewStatus::Ok);
    // Unmirrored, column j lies at y = j + 2: the block's rows 10..19 are columns 8..17.
    EXPECT_EQ(plain.At(12, 10), kBone);
    EXPECT_LE(plain.At(3, 10), kAir);
    EXPECT_LE(plain.At(25, 10), kAir);
    for (int u = 0; u < 36; ++u)
        for (int j = 0; j < kViewLength; ++j)
            ASSERT_EQ(mirrored.At(kViewLength - 1 - j, u), plain.At(j, u)) << j << " " << u;
    // The last four slices and the rounding columns keep the fill.
    for (int u = 36; u < 40; ++u)
        EXPECT_EQ(plain.At(12, u), -1024);
    EXPECT_EQ(plain.At(31, 10), -1024);

    // Sections before the line's start show nothing.
    TMJImage empty;
    ASSERT_EQ(ComputeCrossSection(block.Volume(), samples, 4, {2, 3, 2}, true, 0, kViewLength, 20, empty, label),
              TMJViewStatus::Ok);
    EXPECT_EQ(label.sampleIndex, kNoSection);
    EXPECT_DOUBLE_EQ(label.distance, kNoDistance);
    EXPECT_TRUE(std::all_of(empty.samples.begin(), empty.samples.end(), [](short v) { return v == -1024; }));
    // The left side's records follow the right line's.
    ASSERT_EQ(ComputeCrossSection(block.Volume(), samples, 17, control, false, 0, kViewLength, 20, empty, label),
              TMJViewStatus::Ok);
    EXPECT_EQ(label.sampleIndex, 15 + 32);
}

TEST(TMJViews, PicturesDoNotDependOnTheThreadCount)
{
    const Block block;
    for (int mode : {0, 1}) {
        std::vector<std::vector<short>> pictures[2];
        for (int t = 0; t < 2; ++t) {
            const TMJVolume volume = block.Volume(t == 0 ? 1 : 3);
            CondyleLines lines;
            lines.Line(kRightSide) = {8, 7, 37, 21};
            lines.Line(kLeftSide) = {50, 40, 22, 12};
            CondyleSamples samples;
            TMJImage image;
            for (int side : {kRightSide, kLeftSide}) {
                ASSERT_EQ(ComputeCondyleView(volume, lines, side, kViewLength, 6, mode, samples, image),
                          TMJViewStatus::Ok);
                pictures[t].push_back(image.samples);
            }
            ASSERT_EQ(ComputeAxialSlab(volume, 9, 6, mode, image), TMJViewStatus::Ok);
            pictures[t].push_back(image.samples);
            for (int window = 4; window <= 21; ++window) {
                CrossSectionLabel label;
                ASSERT_EQ(ComputeCrossSection(volume, samples, window, {15, 2, 3}, window > 12, mode, kViewLength,
                                              32, image, label),
                          TMJViewStatus::Ok);
                pictures[t].push_back(image.samples);
            }
        }
        EXPECT_EQ(pictures[0], pictures[1]) << "mode " << mode;
    }
}

TEST(TMJViews, OverviewCopiesTheLateralProjection)
{
    std::vector<short> lateral(6 * 5);
    for (std::size_t i = 0; i < lateral.size(); ++i)
        lateral[i] = short(i);
    TMJImage overview;
    ASSERT_EQ(ComputeOverview(lateral.data(), std::int64_t(lateral.size()), 6, 5, overview), TMJViewStatus::Ok);
    EXPECT_EQ(overview.width, 6);
    EXPECT_EQ(overview.samples, lateral);
    // A projection smaller than its size keeps the picture there was.
    EXPECT_EQ(ComputeOverview(lateral.data(), 20, 6, 5, overview), TMJViewStatus::NoVolume);
    EXPECT_EQ(overview.samples, lateral);
}

TEST(TMJViews, SkullCondylesShowInTheirViews)
{
    namespace sg = vx::studygen;
    sg::PhantomSpec spec{.columns = 100, .rows = 100, .slices = 144, .voxelSizeMm = 1.6, .sliceSpacingMm = 1.6};
    spec.anatomy = sg::JawAnatomy::Skull;
    sg::PhantomVolume v = sg::GeneratePhantom(spec);
    ASSERT_TRUE(v.truth.hasCondyles);
    std::vector<std::int16_t*> pointers = v.SlicePointers();
    TMJVolume volume;
    volume.slices = pointers.data();
    volume.columns = v.columns;
    volume.rows = v.rows;
    volume.sliceCount = v.slices;
    volume.voxelSize = v.voxelSizeMm;
    volume.volumeMin = -1024;
    volume.threads = 2;
    const int viewLength = CondyleViewLength(v.voxelSizeMm);
    const int slab = CondyleSlabPixels(5.0, v.voxelSizeMm);
    // Lines of 20 voxels along x, centred on each head.
    CondyleLines lines;
    for (int side : {kRightSide, kLeftSide}) {
        const sg::Point3& c = v.truth.Condyle(side == kRightSide ? sg::Side::Right : sg::Side::Left);
        lines.Line(side) = {std::round(c.x) - 10, std::round(c.y), std::round(c.x) + 10, std::round(c.y)};
    }
    CondyleSamples samples;
    for (int side : {kRightSide, kLeftSide}) {
        const sg::Point3& c = v.truth.Condyle(side == kRightSide ? sg::Side::Right : sg::Side::Left);
        TMJImage view;
        ASSERT_EQ(ComputeCondyleView(volume, lines, side, viewLength, slab, 0, samples, view), TMJViewStatus::Ok);
        // Step 10 is the head's centre.
        const int column = CondyleViewColumn(view.width, samples.Count(side), 11);
        EXPECT_GT(view.At(column, int(std::lround(c.z))), 300) << side;
        // The centre section (position 10: record 11) crosses the head at its middle column.
        TMJImage section;
        CrossSectionLabel label;
        ASSERT_EQ(ComputeCrossSection(volume, samples, side == kRightSide ? 8 : 17, {10, 3, 2},
                                      CrossSectionMirrored(side, false, false), 0, viewLength, 50, section, label),
                  TMJViewStatus::Ok);
        EXPECT_EQ(label.sampleIndex, side == kRightSide ? 11 : 11 + samples.CountRight());
        EXPECT_DOUBLE_EQ(label.distance, (std::round(c.x) - 50) * v.voxelSizeMm);
        // The head's centre: step h - 2 of a right section (mirrored here), h of a left one.
        const int h = viewLength / 2;
        const int middle = side == kRightSide ? viewLength - 1 - (h - 2) : h;
        EXPECT_GT(section.At(middle, int(std::lround(c.z))), 300) << side;
    }
}

// Each line laid along its head's long axis through the head's centre: the condyle view's bright run at the head's
// slice spans the long axis, the centre section the short one, and above the head the dark joint space reaches up to
// the fossa's roof, all where the phantom's truth puts them.
TEST(TMJViews, HeadPhantomCondylesMatchTheirTruth)
{
    namespace sg = vx::studygen;
    sg::PhantomSpec spec{.columns = 160, .rows = 160, .slices = 90, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0};
    spec.noise = false;
    spec.threads = 2;
    sg::PhantomVolume v = sg::GeneratePhantom(spec);
    ASSERT_TRUE(v.truth.hasCondyles);
    std::vector<std::int16_t*> pointers = v.SlicePointers();
    TMJVolume volume;
    volume.slices = pointers.data();
    volume.columns = v.columns;
    volume.rows = v.rows;
    volume.sliceCount = v.slices;
    volume.voxelSize = v.voxelSizeMm;
    volume.volumeMin = -1024;
    volume.threads = 2;
    const int viewLength = CondyleViewLength(v.voxelSizeMm);
    const int slab = CondyleSlabPixels(5.0, v.voxelSizeMm);
    constexpr int kHalf = 20;   // the line reaches this far to each side of the head's centre
    constexpr short kBright = 250;
    const auto bright = [](short value) { return value > kBright; };
    // The length of the bright run through `at` along a row or a column of the image.
    const auto run = [&](const TMJImage& image, int x, int y, int dx, int dy) {
        int n = 0;
        for (int s : {-1, 1})
            for (int k = s < 0 ? 0 : 1;; ++k) {
                const int cx = x + s * k * dx, cy = y + s * k * dy;
                if (cx < 0 || cy < 0 || cx >= image.width || cy >= image.height || !bright(image.At(cx, cy)))
                    break;
                ++n;
            }
        return n;
    };
    CondyleLines lines;
    for (int side : {kRightSide, kLeftSide}) {
        const sg::Side s = side == kRightSide ? sg::Side::Right : sg::Side::Left;
        const sg::Point3& c = v.truth.Condyle(s);
        const sg::CondyleShape& shape = v.truth.condyleShapes[side];
        lines.Line(side) = {c.x - kHalf * shape.ux, c.y - kHalf * shape.uy, c.x + kHalf * shape.ux,
                            c.y + kHalf * shape.uy};
    }
    for (int side : {kRightSide, kLeftSide}) {
        SCOPED_TRACE(side == kRightSide ? "right" : "left");
        const sg::Side s = side == kRightSide ? sg::Side::Right : sg::Side::Left;
        const sg::Point3& c = v.truth.Condyle(s);
        const sg::CondyleShape& shape = v.truth.condyleShapes[side];
        const sg::Fossa& fossa = v.truth.fossae[side];
        CondyleSamples samples;
        TMJImage view;
        ASSERT_EQ(ComputeCondyleView(volume, lines, side, viewLength, slab, 0, samples, view), TMJViewStatus::Ok);
        const int row = int(std::lround(c.z));
        const int centre = CondyleViewColumn(view.width, samples.Count(side), kHalf + 1);
        EXPECT_NEAR(run(view, centre, row, 1, 0), 2.0 * shape.a / v.voxelSizeMm, 1.0);

        // The centre section (window 8 or 17) at record kHalf + 1: its middle column crosses the head's centre.
        TMJImage section;
        CrossSectionLabel label;
        const bool mirrored = CrossSectionMirrored(side, false, false);
        ASSERT_EQ(ComputeCrossSection(volume, samples, side == kRightSide ? 8 : 17, {kHalf, 3, 2}, mirrored, 0,
                                      viewLength, 80, section, label),
                  TMJViewStatus::Ok);
        const int h = viewLength / 2;
        const int middle = side == kRightSide ? viewLength - 1 - (h - 2) : h;
        const auto at = [&](int z) { return int(section.At(middle, z)); };
        // Across: the outermost pixels brighter than halfway between soft tissue and the cortex, within the head.
        constexpr int kEdge = 720;
        const int reach = int(shape.b / v.voxelSizeMm) + 2;
        int first = middle, last = middle;
        for (int x = middle - reach; x <= middle + reach; ++x)
            if (section.At(x, row) > kEdge) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        EXPECT_NEAR(last - first + 1, 2.0 * shape.b / v.voxelSizeMm, 1.0) << "the head's width";
        // Upwards (smaller slices): the darkest row between the head's top and the roof lies in the joint space.
        const double headTop = c.z - shape.c / v.voxelSizeMm;
        const double gap = 0.5 * (headTop + fossa.roofZ);
        int dip = int(std::floor(fossa.roofZ));
        for (int z = dip; z <= int(std::ceil(headTop)); ++z)
            if (at(z) < at(dip))
                dip = z;
        EXPECT_NEAR(dip, gap, 1.0) << "the joint space";
        int roofPeak = at(dip);
        for (int z = dip; z >= std::max(dip - 6, 0); --z)
            roofPeak = std::max(roofPeak, at(z));
        EXPECT_GT(roofPeak - at(dip), 300) << "a dark joint space under a bright roof";
        EXPECT_GT(at(int(std::lround(headTop)) + 1) - at(dip), 300) << "a dark joint space over a bright head";
        int roof = dip;
        while (roof > 0 && at(roof) < (at(dip) + roofPeak) / 2)
            --roof;
        EXPECT_NEAR(roof, fossa.roofZ, 1.0) << "the fossa's roof";
        EXPECT_NEAR(label.distance, (samples.Record(side, kHalf + 1).px - 80) * v.voxelSizeMm, 1e-9);
    }
}
