#include "screens/implant/model/CrossSections.h"

#include "tests/screens/ImplantScreenFixture.h"
#include "tools/studygen/Phantom.h"
#include "volume/AppInputs.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::implant;
using vx::pano::ArchNormal;

namespace {

TEST(CrossSectionSet, PositionsCountAndCentre)
{
    // 600 samples at spacing 10: n = 61 (62 records); the centre at 300 is section 31.
    const SectionSet set = PlaceSections(600, 300, 10, 1, 10);
    EXPECT_EQ(set.count, 61);
    EXPECT_EQ(set.positions.size(), 62u);
    EXPECT_EQ(set.centre, 31);
    EXPECT_EQ(set.position, 300);
    EXPECT_EQ(set.positions[31], 300);
    EXPECT_EQ(set.positions[0], -10);
    EXPECT_EQ(set.positions[61], 600);

    // A curve of 8192 samples at spacing 1 gives 8193 sections: the table holds every one of them.
    const SectionSet full = PlaceSections(8192, 4000, 1, 1, 10);
    EXPECT_EQ(full.count, 8193);
    EXPECT_EQ(full.positions.size(), 8194u);

    EXPECT_EQ(PlaceSections(0, 5, 10, 1, 10).count, 0);
}

TEST(CrossSectionSet, CentreFitsTheGridOnTheCurve)
{
    struct Case {
        int position, spacing, thickness, cells, length, expected;
    };
    const Case cases[] = {
        // 21 cells near the start: forward by whole spacings until the first slab starts at or after 0.
        {5, 10, 5, 21, 600, 105},
        {100, 10, 1, 21, 600, 100},
        // Near the end: back until the last slab ends before the curve's end.
        {595, 10, 5, 21, 600, 495},
        // 3 cells need only one spacing on either side.
        {3, 10, 1, 3, 600, 13},
    };
    for (const Case& c : cases) {
        const int p = FitCentrePosition(c.position, c.spacing, c.thickness, c.cells, c.length);
        EXPECT_EQ(p, c.expected) << c.position << " " << c.cells;
        const int first = p - c.thickness / 2 - (c.cells / 2) * c.spacing;
        EXPECT_GE(first, 0);
    }
    // A spacing or thickness of 0 (a status file may hold it) ends, after a bounded number of moves, inside the curve.
    for (int spacing : {0, -3}) {
        int steps = -1;
        const int p = FitCentrePosition(0, spacing, 0, 21, 600, &steps);
        EXPECT_GE(steps, 0);
        EXPECT_LE(steps, 2 * 601);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, 600);
        const SectionSet set = PlaceSections(600, 0, spacing, 0, 21);
        EXPECT_EQ(set.spacing, 1);
        EXPECT_EQ(set.thickness, 1);
        EXPECT_EQ(set.count, 601);
    }
    // A grid longer than the curve still ends inside it.
    int steps = 0;
    const int p = FitCentrePosition(50, 40, 5, 21, 100, &steps);
    EXPECT_LE(steps, 2 * (100 / 40 + 1));
    EXPECT_GE(p, 0);
    EXPECT_LT(p, 100);
}

TEST(CrossSectionSet, NearestSectionAndVisibleCells)
{
    const std::vector<int> positions = {10, 20, 30, 40};
    EXPECT_EQ(NearestSection(positions, 3, 24), 1);
    EXPECT_EQ(NearestSection(positions, 3, 25), 1); // a tie goes to the lower index
    EXPECT_EQ(NearestSection(positions, 3, 100), 2); // the last record (index n) is never chosen
    EXPECT_EQ(NearestSection(positions, 0, 10), -1);

    struct Layout {
        int cells, first, last;
    };
    for (const Layout& l : {Layout{21, 21, 41}, Layout{10, 26, 35}, Layout{3, 30, 32}}) {
        EXPECT_EQ(SectionOfCell(31, l.cells, 0), l.first);
        EXPECT_EQ(SectionOfCell(31, l.cells, l.cells - 1), l.last);
    }
    EXPECT_FALSE(IsShownSection(-1, 61));
    EXPECT_TRUE(IsShownSection(60, 61));
    EXPECT_FALSE(IsShownSection(61, 61));
}

// A volume's slices as the reslice engine takes them.
AppInputs EngineInputs(short* const* slices, int columns, int rows, int count)
{
    AppInputs app;
    app.ppSlices = slices;
    app.nColumns = columns;
    app.nRows = rows;
    app.nSlices = count;
    return app;
}

// Sections of `width` steps through every slice of a volume, on the normals of `table` (none: null).
SectionImageInputs SectionInputs(short* const* slices, int columns, int rows, int count,
                                 const std::vector<ArchNormal>* table, int width)
{
    SectionImageInputs in;
    in.slices = slices;
    in.columns = columns;
    in.rows = rows;
    in.sliceCount = count;
    in.normals = table;
    in.width = width;
    in.height = SectionHeight(count);
    return in;
}

// A ramp volume v = x + 2y + 3z and a normal table with one record per entry.
struct Ramp {
    int columns = 64, rows = 64, slices = 10;
    std::vector<short> voxels;
    std::vector<short*> slicePointers;
    Ramp()
    {
        voxels.resize(std::size_t(columns) * rows * slices);
        for (int z = 0; z < slices; ++z)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    voxels[(std::size_t(z) * rows + y) * columns + x] = short(x + 2 * y + 3 * z);
        for (int z = 0; z < slices; ++z)
            slicePointers.push_back(voxels.data() + std::size_t(z) * rows * columns);
    }
    SectionImageInputs Inputs(const std::vector<ArchNormal>* normals, int width) const
    {
        SectionImageInputs in = SectionInputs(slicePointers.data(), columns, rows, slices, normals, width);
        in.volumeMin = -2000;
        return in;
    }
};

std::vector<ArchNormal> Table(std::initializer_list<ArchNormal> records)
{
    std::vector<ArchNormal> t(1);
    t[0].x1 = double(records.size());
    t.insert(t.end(), records);
    return t;
}

ArchNormal Record(double cx, double cy, double dx, double dy)
{
    ArchNormal r;
    r.cx = cx;
    r.cy = cy;
    r.dx = dx;
    r.dy = dy;
    return r;
}

short At(const struCrossSection& s, int width, int x, int y)
{
    return s.m_psImage[std::size_t(y) * width + x];
}

TEST(CrossSectionImage, RampColumnsSlabsAndOutside)
{
    const Ramp ramp;
    // Record 1: midpoint (32, 30), normal along +x (given at length 2: it is made unit). Column step s lies at
    // x = 12 + s, y = 30; the slab runs along y.
    const std::vector<ArchNormal> table = Table({Record(32, 30, 2, 0), Record(500, 500, 1, 0)});
    const int width = 40;
    struct Case {
        int thickness, mode;
        int yValue; // the y whose ramp value a pixel takes
    };
    for (const Case& c : {Case{1, 0, 30}, Case{1, 1, 30}, Case{5, 0, 32}, Case{5, 1, 30}}) {
        SectionImageInputs in = ramp.Inputs(&table, width);
        in.thickness = c.thickness;
        in.displayMode = c.mode;
        struCrossSection s;
        s.m_nPosition = 1;
        ASSERT_TRUE(ComputeSectionImage(in, s));
        EXPECT_TRUE(s.m_bComputed);
        EXPECT_TRUE(s.m_bZoomPending);
        EXPECT_FALSE(s.m_bDisplayCurrent);
        int wrong = 0;
        for (int z = 0; z < ramp.slices - 1; ++z)
            for (int step = 0; step < width; ++step)
                wrong += At(s, width, step, z) != 12 + step + 2 * c.yValue + 3 * z ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "thickness " << c.thickness << " mode " << c.mode;
        // Rows beyond the slices keep the volume minimum; the trace is the first and last step's midpoint.
        EXPECT_EQ(At(s, width, 5, in.height - 1), -2000);
        EXPECT_DOUBLE_EQ(s.m_dFirstX, 12.0);
        EXPECT_DOUBLE_EQ(s.m_dLastX, 51.0);
        EXPECT_DOUBLE_EQ(s.m_dFirstY, 30.0);
        // A computed record is not computed again.
        EXPECT_FALSE(ComputeSectionImage(in, s));

        // Before the front the columns run right to left.
        in.rightToLeft = true;
        struCrossSection mirrored;
        mirrored.m_nPosition = 1;
        ASSERT_TRUE(ComputeSectionImage(in, mirrored));
        EXPECT_EQ(At(mirrored, width, width - 1 - 7, 4), At(s, width, 7, 4));
    }
    // Wholly outside the volume: -1000 as the maximum, -32500 as the mean.
    for (int mode : {0, 1}) {
        SectionImageInputs in = ramp.Inputs(&table, width);
        in.displayMode = mode;
        in.thickness = 3;
        struCrossSection s;
        s.m_nPosition = 2;
        ASSERT_TRUE(ComputeSectionImage(in, s));
        EXPECT_EQ(At(s, width, 10, 3), mode == 0 ? -1000 : -32500);
    }
    // Positions outside 1..count and a missing table give no image.
    for (int p : {0, 3, -5}) {
        struCrossSection s;
        s.m_nPosition = p;
        EXPECT_FALSE(ComputeSectionImage(ramp.Inputs(&table, width), s)) << p;
        EXPECT_FALSE(s.m_bComputed);
    }
    struCrossSection none;
    none.m_nPosition = 1;
    EXPECT_FALSE(ComputeSectionImage(ramp.Inputs(nullptr, width), none));
}

TEST(CrossSectionImage, DiagonalNormalFollowsTheRamp)
{
    const Ramp ramp;
    const double r = std::sqrt(0.5);
    const std::vector<ArchNormal> table = Table({Record(30, 30, r, r)});
    const int width = 30;
    SectionImageInputs in = ramp.Inputs(&table, width);
    struCrossSection s;
    s.m_nPosition = 1;
    ASSERT_TRUE(ComputeSectionImage(in, s));
    double worst = 0.0;
    for (int step = 0; step < width; ++step) {
        const double x = 30 - r * 15 + step * r, y = 30 - r * 15 + step * r;
        worst = std::max(worst, std::abs(At(s, width, step, 5) - (x + 2 * y + 15)));
    }
    // Fixed-point positions and weights: within 2 of the exact value.
    EXPECT_LE(worst, 2.0);
}

TEST(CrossSectionImage, RotatedVolumeMatchesRayByRayAndMapsBack)
{
    const Ramp ramp;
    const std::vector<ArchNormal> table = Table({Record(32, 30, 0.6, 0.8)});
    CVolumeRotation rotation;
    rotation.SetCentre(32, 32, 6);
    ASSERT_TRUE(rotation.RotateAboutAxis(0, 0.15));
    ASSERT_TRUE(rotation.RotateAboutAxis(2, 0.05));
    const int width = 40;
    CVolumeRotation identity;
    struct Case {
        bool before;
        int thickness, mode;
        bool turned;
    };
    for (const Case& c : {Case{false, 3, 0, true}, Case{true, 3, 0, true}, Case{false, 4, 1, true},
                          Case{true, 1, 1, true}, Case{false, 5, 0, false}, Case{true, 2, 1, false}}) {
        const bool before = c.before;
        CVolumeRotation* turn = c.turned ? &rotation : &identity;
        SectionImageInputs in = ramp.Inputs(&table, width);
        in.rotation = turn;
        in.thickness = c.thickness;
        in.displayMode = c.mode;
        in.threads = 3;
        in.rightToLeft = before;
        struCrossSection s;
        s.m_nPosition = 1;
        ASSERT_TRUE(ComputeSectionImage(in, s));

        const AppInputs app = EngineInputs(ramp.slicePointers.data(), ramp.columns, ramp.rows, ramp.slices);
        auto engines = MakeRayEngines(app, 1, 30, width, in.height, 0, c.mode != 0, turn);
        int wrong = 0;
        for (int z = 0; z < ramp.slices; ++z)
            for (int step = 0; step < width; ++step) {
                SectionRay ray = SectionRayOf(table[1], width, c.thickness, step, z);
                RaySegment seg{{ray.start[0], ray.start[1], ray.start[2]}, {ray.end[0], ray.end[1], ray.end[2]}};
                if (c.turned)
                    engines[0]->TransformRay(seg, ray.direction);
                const int column = before ? width - 1 - step : step;
                wrong += engines[0]->ProjectRay(seg, ray.direction) != At(s, width, column, z) ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << c.thickness << " " << c.mode;

        // The volume point of an image pixel is the slab midpoint the pixel sampled, and it maps back to the pixel.
        for (int x : {0, 7, 39}) {
            double v[3];
            ASSERT_TRUE(SectionImageToVolume(table, 1, width, before, x, 4, turn, v));
            const int step = before ? width - 1 - x : x;
            SectionRay ray = SectionRayOf(table[1], width, 1, step, 4);
            RaySegment seg{{ray.start[0], ray.start[1], ray.start[2]}, {ray.end[0], ray.end[1], ray.end[2]}};
            if (c.turned)
                engines[0]->TransformRay(seg, ray.direction);
            EXPECT_NEAR(v[0], seg.start[0], 1e-9);
            EXPECT_NEAR(v[1], seg.start[1], 1e-9);
            EXPECT_NEAR(v[2], seg.start[2], 1e-9);
            double ix = 0.0, iy = 0.0;
            ASSERT_TRUE(SectionVolumeToImage(table, 1, width, before, v, turn, ix, iy));
            EXPECT_NEAR(ix, x, 1e-9);
            EXPECT_NEAR(iy, 4, 1e-9);
        }
    }
    // The record the image was computed from, and only records 1..count.
    double v[3];
    EXPECT_FALSE(SectionImageToVolume(table, 2, width, false, 0, 0, nullptr, v));
    EXPECT_FALSE(SectionImageToVolume(table, 0, width, false, 0, 0, nullptr, v));
    ASSERT_TRUE(SectionImageToVolume(table, 1, width, false, width / 2, 0, nullptr, v));
    EXPECT_DOUBLE_EQ(v[0], 32.0);
    EXPECT_DOUBLE_EQ(v[1], 30.0);
}

TEST(CrossSectionMaps, WindowAndImageRoundTrip)
{
    for (double zoom : {1.0, 1.3, 1.5, 2.0, 3.5}) {
        const SectionPicture picture{-17, 9, zoom};
        for (int x : {0, 1, 5, 99, 199})
            for (int y : {0, 3, 150}) {
                const SectionPoint w = SectionImageToWindow(picture, x, y);
                EXPECT_EQ(SectionWindowToImage(picture, w), (SectionPoint{x, y})) << zoom << " " << x << " " << y;
            }
    }
    // A point left of the picture lies before column 0.
    EXPECT_EQ(SectionWindowToImage({10, 0, 1.5}, {9, 0}).x, -1);
}

TEST(CrossSectionBlock, ClampedToTheVolumeInMultiplesOf4)
{
    struct Case {
        double x0, y0;
        int z0;
        double x1, y1;
        int z1;
        SectionBlock expected;
    };
    const Case cases[] = {
        {10, 20, 5, 30, 29, 14, {10, 20, 5, 20, 8, 8}},
        {-50, -3, -10, 70, 70, 90, {0, 0, 0, 64, 64, 40}},   // larger than the volume
        {30, 20, 5, 10, 40, 7, {10, 20, 5, 20, 20, 4}},       // reversed corners, a thin slab raised to 4
        {62.5, 63, 38, 70, 90, 45, {60, 60, 36, 4, 4, 4}},    // at the far corner, moved back inside
    };
    for (const Case& c : cases) {
        const SectionBlock b = ClampSectionBlock(c.x0, c.y0, c.z0, c.x1, c.y1, c.z1, 64, 64, 40);
        EXPECT_EQ(b.x0, c.expected.x0);
        EXPECT_EQ(b.y0, c.expected.y0);
        EXPECT_EQ(b.z0, c.expected.z0);
        EXPECT_EQ(b.sx, c.expected.sx);
        EXPECT_EQ(b.sy, c.expected.sy);
        EXPECT_EQ(b.sz, c.expected.sz);
    }
    EXPECT_TRUE(ClampSectionBlock(100, 100, 0, 120, 120, 10, 64, 64, 40).Empty());
    EXPECT_TRUE(ClampSectionBlock(0, 0, 0, 2, 2, 2, 3, 64, 40).Empty());
    EXPECT_TRUE(ClampSectionBlock(NAN, 0, 0, 2, 2, 2, 64, 64, 40).Empty());
}

TEST(CrossSectionImage, JawPhantomShowsTheCanalLumen)
{
    const vx::test::ImplantPhantom& phantom = vx::test::SmallImplantPhantom();
    const vx::studygen::PhantomSpec& spec = phantom.spec;
    const vx::studygen::PhantomVolume& volume = phantom.volume;
    const std::vector<short*>& slices = phantom.slices;
    const vx::pano::PanoState& pano = phantom.pano;
    const vx::pano::ArchTables& jaw = pano.mandible;
    ASSERT_GT(jaw.SampleCount(), 50);
    ASSERT_GE(jaw.NormalCount(), jaw.SampleCount());

    const std::vector<vx::studygen::Point3>& canal = volume.truth.canals[0];
    ASSERT_FALSE(canal.empty()) << "the phantom's right canal";
    int checked = 0;
    for (std::size_t i = canal.size() / 3; i < canal.size() * 2 / 3; i += std::max<std::size_t>(canal.size() / 8, 1)) {
        const vx::studygen::Point3 t = canal[i];
        if (t.z < 1 || t.z > spec.slices - 2)
            continue;
        // The section through the curve sample nearest to the canal point.
        int p = 1;
        double best = 1e30;
        for (int k = 1; k <= jaw.SampleCount(); ++k) {
            const double d = std::hypot(jaw.curve[std::size_t(k)].x - t.x, jaw.curve[std::size_t(k)].y - t.y);
            if (d < best) {
                best = d;
                p = k;
            }
        }
        SectionImageInputs in;
        in.slices = slices.data();
        in.columns = in.rows = spec.columns;
        in.sliceCount = spec.slices;
        in.normals = &jaw.normals;
        in.height = SectionHeight(spec.slices);
        in.displayMode = 1;
        in.volumeMin = -1000;
        struCrossSection s;
        s.m_nPosition = p;
        ASSERT_TRUE(ComputeSectionImage(in, s));
        const double point[3] = {t.x, t.y, t.z};
        double ix = 0.0, iy = 0.0;
        ASSERT_TRUE(SectionVolumeToImage(jaw.normals, p, kSectionWidth, false, point, nullptr, ix, iy));
        // The darkest pixel of the 5 x 3 pixels (2.5 mm x 3 mm) around the truth: the lumen, within 1 mm of it.
        int darkest = 32767, dx = 0, dy = 0;
        for (int y = int(iy) - 1; y <= int(iy) + 1; ++y)
            for (int x = int(ix) - 2; x <= int(ix) + 2; ++x) {
                const short v = At(s, kSectionWidth, x, y);
                if (v < darkest) {
                    darkest = v;
                    dx = x;
                    dy = y;
                }
            }
        EXPECT_LT(darkest, 200) << "canal point " << i;
        EXPECT_LE(std::hypot((dx - ix) * 0.5, (dy - iy) * 1.0), 1.5) << "canal point " << i;
        // Bone around it.
        int bright = 0;
        for (int x = int(ix) - 12; x <= int(ix) + 12; ++x)
            bright += At(s, kSectionWidth, x, int(iy)) > 350 ? 1 : 0;
        EXPECT_GT(bright, 3) << "canal point " << i;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace

// Every pixel walked on its own: the slab's start turned with the volume and taken to 1/1048576 voxel, the turned
// direction rounded to a step in that unit, each sample at its position in 1/1024 voxel, `thickness` samples (those outside the engine's bounds left out); the largest over
// -1000, or the mean (-32500 when none was inside).
short PixelByPixel(const CWorkerThreadRotateVolume& engine, const ArchNormal& record, int width, int thickness,
                   int step, int slice, const CVolumeRotation* turn, bool mean)
{
    SectionRay ray = SectionRayOf(record, width, thickness, step, slice);
    if (turn) {
        turn->RotatePoint(&ray.start[0], &ray.start[1], &ray.start[2]);
        turn->RotateVector(&ray.direction[0], &ray.direction[1], &ray.direction[2]);
    }
    auto fixed = [](double v, bool round) {
        return static_cast<long long>(round ? (v < 0 ? v - 0.5 : v + 0.5) : v);
    };
    constexpr double kFine = 1048576.0;
    long long x = fixed(kFine * ray.start[0], false), y = fixed(kFine * ray.start[1], false),
              z = fixed(kFine * ray.start[2], false);
    const long long dx = fixed(kFine * ray.direction[0], true), dy = fixed(kFine * ray.direction[1], true),
                    dz = fixed(kFine * ray.direction[2], true);
    int best = -1000;
    long long sum = 0, kept = 0;
    for (int k = 0; k < thickness; ++k, x += dx, y += dy, z += dz) {
        const short v = engine.SampleTrilinear(int(x >> 10), int(y >> 10), int(z >> 10));
        if (v == -32500)
            continue;
        best = std::max(best, int(v));
        sum += v;
        ++kept;
    }
    if (!mean)
        return short(best);
    return kept == 0 ? short(-32500) : short(static_cast<long long>(double(sum) / double(kept)));
}

TEST(CrossSectionImage, RowsProjectedTogetherEqualPixelByPixel)
{
    // An uneven volume (a hashed texture with steep edges), sections reaching past its sides, slabs of odd and even
    // thickness, straight and turned volumes, either column order, one and several threads; the slices one after the
    // other in memory, and in the reverse order (not one block).
    const int columns = 48, rows = 40, slices = 12;
    std::vector<short> voxels(std::size_t(columns) * rows * slices);
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = short(int((i * 2654435761u) >> 13 & 4095) - 1500);
    for (bool block : {true, false}) {
        std::vector<short*> pointers;
        for (int z = 0; z < slices; ++z)
            pointers.push_back(voxels.data() + std::size_t(block ? z : slices - 1 - z) * rows * columns);
        const std::vector<ArchNormal> table =
            Table({Record(24, 20, 0.6, 0.8), Record(5, 30, -1, 0.2), Record(40.3, 7.7, 0.1, -1)});
        CVolumeRotation rotation;
        rotation.SetCentre(24, 20, 6);
        ASSERT_TRUE(rotation.RotateAboutAxis(0, 0.2));
        ASSERT_TRUE(rotation.RotateAboutAxis(1, -0.1));
        ASSERT_TRUE(rotation.RotateAboutAxis(2, 0.07));
        const int width = 44;
        const AppInputs app = EngineInputs(pointers.data(), columns, rows, slices);
        for (bool turned : {false, true})
            for (int mode : {0, 1})
                for (int thickness : {1, 4, 5}) {
                    const auto engines = MakeRayEngines(app, 1, 30, width, 12, 0, mode != 0, nullptr);
                    for (int p = 1; p <= 3; ++p) {
                        SectionImageInputs in = SectionInputs(pointers.data(), columns, rows, slices, &table, width);
                        in.thickness = thickness;
                        in.displayMode = mode;
                        in.rotation = turned ? &rotation : nullptr;
                        in.volumeMin = -2000;
                        in.rightToLeft = p == 2;
                        in.threads = p == 3 ? 1 : 3;
                        struCrossSection s;
                        s.m_nPosition = p;
                        ASSERT_TRUE(ComputeSectionImage(in, s));
                        int wrong = 0;
                        for (int z = 0; z < slices; ++z)
                            for (int step = 0; step < width; ++step) {
                                const int column = in.rightToLeft ? width - 1 - step : step;
                                wrong += At(s, width, column, z)
                                                 != PixelByPixel(*engines[0], table[std::size_t(p)], width, thickness,
                                                                 step, z, in.rotation, mode != 0)
                                             ? 1
                                             : 0;
                            }
                        EXPECT_EQ(wrong, 0) << "turned " << turned << " mode " << mode << " thickness " << thickness
                                            << " record " << p << " one block " << block;
                    }
                }
    }
}

TEST(CrossSectionImage, ThinUnturnedSectionsEqualPixelByPixelOnEveryThreadCount)
{
    // One sample per pixel in an unturned volume of more slices than one thread's run of rows, whose count is not a
    // multiple of it, with extreme voxel values (the largest, the smallest and the "outside" value itself); sections
    // across the volume, reaching past its sides and lying outside it, either column order, on 1 to 5 threads.
    const int columns = 37, rows = 33, slices = 27;
    std::vector<short> voxels(std::size_t(columns) * rows * slices);
    const short extremes[] = {32767, -32768, -32500, -32499, -1000, -1001};
    for (std::size_t i = 0; i < voxels.size(); ++i) {
        const unsigned h = unsigned(i * 2654435761u) >> 7;
        voxels[i] = h % 11 == 0 ? extremes[h / 11 % 6] : short(int(h & 8191) - 4000);
    }
    std::vector<short*> pointers;
    for (int z = 0; z < slices; ++z)
        pointers.push_back(voxels.data() + std::size_t(z) * rows * columns);
    const std::vector<ArchNormal> table = Table({Record(18.3, 16.7, 0.28, 0.96), Record(3.5, 30.2, -0.9, 0.43),
                                                 Record(10.01, 12.99, 1, 0), Record(200, 200, 0, 1)});
    const AppInputs app = EngineInputs(pointers.data(), columns, rows, slices);
    const int width = 30;
    for (int mode : {0, 1}) {
        const auto engines = MakeRayEngines(app, 1, 30, width, 28, 0, mode != 0, nullptr);
        for (int p = 1; p <= 4; ++p)
            for (bool before : {false, true})
                for (int threads : {1, 2, 5}) {
                    SectionImageInputs in = SectionInputs(pointers.data(), columns, rows, slices, &table, width);
                    in.displayMode = mode;
                    in.volumeMin = -3000;
                    in.rightToLeft = before;
                    in.threads = threads;
                    struCrossSection s;
                    s.m_nPosition = p;
                    ASSERT_TRUE(ComputeSectionImage(in, s));
                    int wrong = 0;
                    for (int z = 0; z < in.height; ++z)
                        for (int step = 0; step < width; ++step) {
                            const int column = before ? width - 1 - step : step;
                            // Rows past the last slice keep the volume minimum.
                            const short expected = z < slices ? PixelByPixel(*engines[0], table[std::size_t(p)], width,
                                                                             1, step, z, nullptr, mode != 0)
                                                              : short(-3000);
                            wrong += At(s, width, column, z) != expected ? 1 : 0;
                        }
                    EXPECT_EQ(wrong, 0) << "mode " << mode << " record " << p << " before " << before << " threads "
                                        << threads;
                }
    }
}
