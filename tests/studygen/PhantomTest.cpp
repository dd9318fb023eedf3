#include "tools/studygen/Phantom.h"

#include "tests/support/SharedPhantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace vx::studygen;

namespace {

// Largest deviation the noise can reach: four uniform parts give at most sqrt(12) standard deviations.
constexpr double kMaxNoiseFactor = 3.4642;

PhantomSpec SimpleSpec(PhantomKind kind, int columns, int rows, int slices)
{
    return {.columns = columns, .rows = rows, .slices = slices, .noise = false, .kind = kind};
}

// The whole head in a coarse grid: cheap enough to make several times in one test.
PhantomSpec CoarseHead(std::uint64_t seed)
{
    return {.columns = 64, .rows = 64, .slices = 36, .voxelSizeMm = 2.5, .sliceSpacingMm = 2.5, .seed = seed};
}

std::uint64_t Fnv1a(const std::vector<std::int16_t>& samples)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::int16_t s : samples) {
        auto u = static_cast<std::uint16_t>(s);
        for (int b = 0; b < 2; ++b) {
            h ^= (u >> (8 * b)) & 0xff;
            h *= 0x100000001b3ULL;
        }
    }
    return h;
}

// The standard deviation of the 3 x 3 samples around (x, y) in slice z, computed as the arch detection does.
int LocalDeviation(const PhantomVolume& v, int x, int y, int z)
{
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += v.At(x + dx, y + dy, z);
    int mean = sum / 9;
    double sq = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sq += std::pow(v.At(x + dx, y + dy, z) - mean, 2);
    return static_cast<int>(std::sqrt(sq / 9.0));
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

int SampleAt(const PhantomVolume& v, const Point3& p) { return v.At(Round(p.x), Round(p.y), Round(p.z)); }

// Height in mm above the lowest slice.
double HeightOf(const PhantomVolume& v, double z) { return (v.slices - 1 - z) * v.sliceSpacingMm; }

} // namespace

TEST(Phantom, SimpleKindsGiveExactValues)
{
    struct Case {
        const char* name;
        PhantomSpec spec;
        int (*expected)(const PhantomSpec&, int x, int y, int z);
    };
    PhantomSpec constant = SimpleSpec(PhantomKind::Constant, 16, 12, 5);
    constant.value = -321;
    PhantomSpec ramp = SimpleSpec(PhantomKind::Ramp, 17, 13, 6);
    ramp.value = 100;
    ramp.rampStepX = 3;
    ramp.rampStepY = -40;
    ramp.rampStepZ = 1000;
    PhantomSpec clamped = SimpleSpec(PhantomKind::Ramp, 20, 4, 3);
    clamped.value = 32000;
    clamped.rampStepX = 100;
    clamped.rampStepZ = -32000;
    PhantomSpec box = SimpleSpec(PhantomKind::Box, 16, 16, 8);
    box.value = 1400;
    box.background = -1000;
    box.boxMin[0] = 3, box.boxMin[1] = 4, box.boxMin[2] = 2;
    box.boxMax[0] = 9, box.boxMax[1] = 16, box.boxMax[2] = 5;

    const Case cases[] = {
        {"constant", constant, [](const PhantomSpec& s, int, int, int) { return s.value; }},
        {"ramp", ramp,
         [](const PhantomSpec& s, int x, int y, int z) {
             return s.value + s.rampStepX * x + s.rampStepY * y + s.rampStepZ * z;
         }},
        {"ramp limited to 16 bits", clamped,
         [](const PhantomSpec& s, int x, int y, int z) {
             return std::clamp(s.value + s.rampStepX * x + s.rampStepY * y + s.rampStepZ * z, -32768, 32767);
         }},
        {"box", box,
         [](const PhantomSpec& s, int x, int y, int z) {
             bool in = x >= s.boxMin[0] && x < s.boxMax[0] && y >= s.boxMin[1] && y < s.boxMax[1]
                 && z >= s.boxMin[2] && z < s.boxMax[2];
             return in ? s.value : s.background;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhantomVolume v = GeneratePhantom(c.spec);
        ASSERT_EQ(v.samples.size(), static_cast<size_t>(c.spec.columns) * c.spec.rows * c.spec.slices);
        int wrong = 0;
        for (int z = 0; z < v.slices; ++z)
            for (int y = 0; y < v.rows; ++y)
                for (int x = 0; x < v.columns; ++x)
                    wrong += v.At(x, y, z) != c.expected(c.spec, x, y, z);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(v.truth.kind, PhantomKindName(c.spec.kind));
        EXPECT_TRUE(v.truth.arches.empty());
        EXPECT_FALSE(v.truth.hasCondyles);
    }
}

TEST(Phantom, NoiseHasTheStatedSpreadAndBound)
{
    PhantomSpec spec = SimpleSpec(PhantomKind::Constant, 64, 64, 8);
    spec.value = 500;
    spec.noise = true;
    PhantomVolume v = GeneratePhantom(spec);
    double sum = 0.0, sq = 0.0;
    int worst = 0;
    for (std::int16_t s : v.samples) {
        sum += s;
        sq += static_cast<double>(s - 500) * (s - 500);
        worst = std::max(worst, std::abs(s - 500));
    }
    const double n = static_cast<double>(v.samples.size());
    EXPECT_NEAR(sum / n, 500.0, 2.0);
    EXPECT_NEAR(std::sqrt(sq / n), kHardTissueNoise, 2.0);
    EXPECT_LE(worst, kMaxNoiseFactor * kHardTissueNoise + 1.0);
    EXPECT_GT(worst, 2.5 * kHardTissueNoise);   // real tails, not a narrow band
}

TEST(Phantom, SameSeedGivesTheSameSamplesWhateverTheThreadsOrOrder)
{
    PhantomSpec one = CoarseHead(7);
    one.threads = 1;
    PhantomSpec three = CoarseHead(7);
    three.threads = 3;
    PhantomVolume a = GeneratePhantom(one);
    PhantomVolume b = GeneratePhantom(three);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.truth, b.truth);

    // Streaming single slices, in reverse order, gives the same slices.
    PhantomGenerator generator(one);
    std::vector<std::int16_t> slice(static_cast<size_t>(one.columns) * one.rows);
    for (int z = one.slices - 1; z >= 0; z -= 5) {
        generator.GenerateSlice(z, slice.data());
        EXPECT_TRUE(std::equal(slice.begin(), slice.end(), a.Slice(z))) << "slice " << z;
    }
    std::vector<std::int16_t> single;
    GenerateSlice(one, 17, single);
    EXPECT_TRUE(std::equal(single.begin(), single.end(), a.Slice(17)));

    PhantomVolume other = GeneratePhantom(CoarseHead(8));
    size_t differing = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        differing += a.samples[i] != other.samples[i];
    EXPECT_GT(differing, a.samples.size() * 8 / 10);
    EXPECT_EQ(other.truth.seed, 8u);
}

// The samples of one small phantom, fixed: a phantom must come out the same on every machine and in every build.
// A deliberate change of the anatomy, the values or the noise changes this number; update it then, and only then.
TEST(Phantom, SamplesAreFixedForAGivenSeedAndSize)
{
    PhantomVolume v = GeneratePhantom(CoarseHead(7));
    EXPECT_EQ(Fnv1a(v.samples), 0xe11a6e207811b768ULL);

    // Every path of the generator the same way: the anatomies and variants, a turned head, fillings and beads, no
    // blur, the canal block with its bridge and root, and a grid of odd size whose blur meets every border.
    auto coarse = [](std::uint64_t seed) { return CoarseHead(seed); };
    PhantomSpec gap = coarse(3);
    gap.anatomy = JawAnatomy::Mandible;
    gap.variant = MandibleVariant::Gap;
    PhantomSpec turned = coarse(4);
    turned.pitchDegrees = 12.0;
    turned.yawDegrees = -10.0;
    PhantomSpec pitched = coarse(5);
    pitched.pitchDegrees = -8.0;
    PhantomSpec metal = coarse(6);
    metal.metalFillings = true;
    metal.beadsMm = {{80.0, 60.0, 40.0}};
    PhantomSpec sharp = coarse(9);
    sharp.partialVolume = false;
    PhantomSpec skull{.columns = 48, .rows = 48, .slices = 40, .voxelSizeMm = 4.0, .sliceSpacingMm = 4.0};
    skull.anatomy = JawAnatomy::Skull;
    PhantomSpec canal{.columns = 48, .rows = 40, .slices = 32, .voxelSizeMm = 1.5, .sliceSpacingMm = 1.5,
                      .kind = PhantomKind::Canal};
    canal.canalBridge = canal.canalRoot = true;
    const PhantomSpec odd{.columns = 33, .rows = 17, .slices = 3, .voxelSizeMm = 3.0, .sliceSpacingMm = 2.0};
    const std::pair<PhantomSpec, std::uint64_t> cases[] = {
        {gap, 0xed6824d5bfbfea6dULL},
        {turned, 0x2d9b1c2ad2740f7bULL},
        {pitched, 0xc886f2324869e369ULL},
        {metal, 0xbb05b6622abf4883ULL},
        {sharp, 0xcebf1ccec9ddb491ULL},
        {skull, 0xb72a955063db211eULL},
        {canal, 0x4918f26f930eb04bULL},
        {odd, 0x6ca669f9fa4f8f17ULL},
    };
    for (const auto& [spec, digest] : cases) {
        SCOPED_TRACE(JawAnatomyName(spec.anatomy, spec.variant) + " " + PhantomKindName(spec.kind) + " seed "
                     + std::to_string(spec.seed));
        PhantomSpec threaded = spec;
        threaded.threads = 3;
        const PhantomVolume volume = GeneratePhantom(threaded);
        EXPECT_EQ(Fnv1a(volume.samples), digest) << std::hex << Fnv1a(volume.samples);
        // A slice streamed alone, at either end and inside, is the volume's.
        PhantomGenerator generator(spec);
        std::vector<std::int16_t> slice(static_cast<size_t>(spec.columns) * spec.rows);
        for (int z : {0, spec.slices / 2, spec.slices - 1}) {
            generator.GenerateSlice(z, slice.data());
            EXPECT_TRUE(std::equal(slice.begin(), slice.end(), volume.Slice(z))) << "slice " << z;
        }
    }
}

// Air keeps its noise inside the stored range: no sample below -1000, and only the few whose noise rounds to 0 on it.
TEST(Phantom, AirNoiseStaysAboveTheStoredRangesEnd)
{
    PhantomVolume v = GeneratePhantom(CoarseHead(7));
    size_t air = 0, onTheEnd = 0, below = 0;
    double sum = 0.0;
    for (std::int16_t s : v.samples) {
        if (s > kAirValue + 100)
            continue;
        ++air;
        below += s < kAirValue;
        onTheEnd += s == kAirValue;
        sum += s - kAirValue;
    }
    ASSERT_GT(air, 500u);
    EXPECT_EQ(below, 0u);
    EXPECT_LT(onTheEnd, air / 10) << "air samples piled up on -1000";
    EXPECT_GT(sum / static_cast<double>(air), kAirNoise / 2);   // a folded noise of this deviation averages 0.8 of it
}

// The test programs' shared phantoms: one volume per set of parameters, equal to a freshly generated one; any
// parameter that changes the samples gives another, the thread count does not.
TEST(Phantom, SharedPhantomsAreMadeOncePerParametersAndEqualAFreshOne)
{
    const PhantomSpec spec = CoarseHead(7);
    const auto shared = vx::test::SharedPhantom(spec);
    const PhantomVolume fresh = GeneratePhantom(spec);
    EXPECT_EQ(shared->samples, fresh.samples);
    EXPECT_EQ(shared->truth, fresh.truth);
    PhantomSpec threaded = spec;
    threaded.threads = 2;
    EXPECT_EQ(vx::test::SharedPhantom(threaded), shared);
    PhantomSpec beads = spec, bridge = spec, shifted = spec;
    beads.beadsMm = {{20.0, 30.0, 40.0}};
    bridge.canalBridge = true;
    shifted.voxelSizeMm = std::nextafter(spec.voxelSizeMm, 3.0);
    for (const PhantomSpec& other : {beads, bridge, shifted})
        EXPECT_NE(vx::test::SharedPhantom(other), shared);
    // Held by its users while newer ones push it out of the few kept.
    EXPECT_EQ(shared->samples, fresh.samples);
}

TEST(Phantom, TinyAndSmallVolumes)
{
    for (auto [columns, rows, slices] : {std::tuple{16, 16, 8}, std::tuple{1, 1, 1}, std::tuple{33, 17, 3}}) {
        PhantomVolume v = GeneratePhantom({.columns = columns, .rows = rows, .slices = slices});
        ASSERT_EQ(v.samples.size(), static_cast<size_t>(columns) * rows * slices);
        auto [lo, hi] = std::minmax_element(v.samples.begin(), v.samples.end());
        EXPECT_GE(*lo, kAirValue - 40);
        EXPECT_LE(*hi, kToothValue + 400);
        EXPECT_EQ(v.truth.columns, columns);
        EXPECT_EQ(v.truth.slices, slices);
        EXPECT_EQ(static_cast<int>(v.truth.airway.size()), slices);
    }

    // A test-sized phantom is quick to make, also in a debug build.
    auto start = std::chrono::steady_clock::now();
    PhantomVolume v = GeneratePhantom({.columns = 64, .rows = 64, .slices = 40});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(v.SlicePointers().size(), 40u);
    EXPECT_EQ(v.SlicePointers()[39], v.Slice(39));
}

TEST(Phantom, RefusesSpecsItCannotMake)
{
    struct Case {
        const char* name;
        void (*change)(PhantomSpec&);
    };
    const Case cases[] = {
        {"no columns", [](PhantomSpec& s) { s.columns = 0; }},
        {"negative rows", [](PhantomSpec& s) { s.rows = -5; }},
        {"too many slices", [](PhantomSpec& s) { s.slices = 20000; }},
        {"too many voxels", [](PhantomSpec& s) { s.columns = s.rows = s.slices = 16000; }},
        {"zero voxel size", [](PhantomSpec& s) { s.voxelSizeMm = 0.0; }},
        {"NaN spacing", [](PhantomSpec& s) { s.sliceSpacingMm = std::nan(""); }},
        {"negative threads", [](PhantomSpec& s) { s.threads = -1; }},
        {"constant beyond 16 bits",
         [](PhantomSpec& s) {
             s.kind = PhantomKind::Constant;
             s.value = 40000;
         }},
        {"box background beyond 16 bits",
         [](PhantomSpec& s) {
             s.kind = PhantomKind::Box;
             s.background = -40000;
         }},
        {"a mandible variant on the whole head", [](PhantomSpec& s) { s.variant = MandibleVariant::Ridge; }},
        {"beads in a box",
         [](PhantomSpec& s) {
             s.kind = PhantomKind::Box;
             s.beadsMm = {{1.0, 2.0, 3.0}};
         }},
        {"bead at NaN", [](PhantomSpec& s) { s.beadsMm = {{1.0, std::nan(""), 3.0}}; }},
        {"canal lumen too wide",
         [](PhantomSpec& s) {
             s.kind = PhantomKind::Canal;
             s.canalLumenDiameterMm = 5.0;
         }},
        {"canal lumen NaN", [](PhantomSpec& s) { s.canalLumenDiameterMm = std::nan(""); }},
        {"field moved beyond the head", [](PhantomSpec& s) { s.fieldCentreYMm = -70.0; }},
        {"field moved NaN", [](PhantomSpec& s) { s.fieldCentreYMm = std::nan(""); }},
        {"alveolar bone far off its teeth", [](PhantomSpec& s) { s.alveolarOffsetMm = 4.0; }},
        {"alveolar bone off its teeth on a pitched head",
         [](PhantomSpec& s) {
             s.alveolarOffsetMm = 1.0;
             s.pitchDegrees = 5.0;
         }},
        {"field moved on a turned head",
         [](PhantomSpec& s) {
             s.fieldCentreYMm = -10.0;
             s.yawDegrees = 10.0;
         }},
        {"ridges resorbed under teeth", [](PhantomSpec& s) { s.resorbedMm = 2.0; }},
        {"ridges resorbed too far",
         [](PhantomSpec& s) {
             s.teeth = false;
             s.resorbedMm = 9.0;
         }},
        {"ridges resorbed NaN",
         [](PhantomSpec& s) {
             s.teeth = false;
             s.resorbedMm = std::nan("");
         }},
        {"a lower jaw alone with its mouth open",
         [](PhantomSpec& s) {
             s.anatomy = JawAnatomy::Mandible;
             s.mouthOpenMm = 10.0;
         }},
        {"a mouth open too wide", [](PhantomSpec& s) { s.mouthOpenMm = 31.0; }},
        {"a mouth open NaN", [](PhantomSpec& s) { s.mouthOpenMm = std::nan(""); }},
        {"an upper ridge resorbed under teeth", [](PhantomSpec& s) { s.upperResorbedMm = 4.0; }},
        {"an upper ridge resorbed too far",
         [](PhantomSpec& s) {
             s.teeth = false;
             s.upperResorbedMm = 15.0;
         }},
        {"an upper ridge resorbed NaN",
         [](PhantomSpec& s) {
             s.teeth = false;
             s.upperResorbedMm = std::nan("");
         }},
        {"an upper ridge resorbed on a lower jaw alone",
         [](PhantomSpec& s) {
             s.anatomy = JawAnatomy::Mandible;
             s.teeth = false;
             s.upperResorbedMm = 10.0;
         }},
        {"an upper jaw scan of a lower jaw alone",
         [](PhantomSpec& s) {
             s.anatomy = JawAnatomy::Mandible;
             s.upperJawScanMm = 3.0;
         }},
        {"an upper jaw scan with a neck",
         [](PhantomSpec& s) {
             s.neckMm = 20.0;
             s.upperJawScanMm = 3.0;
         }},
        {"an upper jaw scan beginning too far below", [](PhantomSpec& s) { s.upperJawScanMm = 41.0; }},
        {"an upper jaw scan NaN", [](PhantomSpec& s) { s.upperJawScanMm = std::nan(""); }},
        {"a field beginning too far above the lower border", [](PhantomSpec& s) { s.aboveBorderMm = 21.0; }},
        {"a field above the lower border NaN", [](PhantomSpec& s) { s.aboveBorderMm = std::nan(""); }},
        {"a field above the lower border of a cranium",
         [](PhantomSpec& s) {
             s.anatomy = JawAnatomy::Cranium;
             s.aboveBorderMm = 4.0;
         }},
        {"a field above the lower border with a neck",
         [](PhantomSpec& s) {
             s.neckMm = 20.0;
             s.aboveBorderMm = 4.0;
         }},
        {"a field above the lower border of an upper jaw scan",
         [](PhantomSpec& s) {
             s.upperJawScanMm = 3.0;
             s.aboveBorderMm = 4.0;
         }},
        {"a body wider than a jaw's", [](PhantomSpec& s) { s.bodyWidthMm = 30.0; }},
        {"a ramus thickness NaN", [](PhantomSpec& s) { s.ramusThicknessMm = std::nan(""); }},
        {"upper incisors lying flat", [](PhantomSpec& s) { s.upperIncisorDeg = 170.0; }},
        {"rami so close that they turn inward from the body's line",
         [](PhantomSpec& s) {
             s.ramusThicknessMm = 15.0;
             s.ramusSpreadMm = 85.0;
         }},
        {"a lower jaw's proportions on a cranium",
         [](PhantomSpec& s) {
             s.anatomy = JawAnatomy::Cranium;
             s.ramusThicknessMm = 10.0;
         }},
        {"an arch form on the ridge variant",
         [](PhantomSpec& s) {
             s.anatomy = JawAnatomy::Mandible;
             s.variant = MandibleVariant::Ridge;
             s.archForm = ArchForm::Square;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhantomSpec spec;
        c.change(spec);
        EXPECT_FALSE(CheckPhantomSpec(spec).empty());
        EXPECT_THROW(PhantomGenerator{spec}, std::invalid_argument);
        EXPECT_THROW(GeneratePhantom(spec), std::invalid_argument);
    }
    EXPECT_TRUE(CheckPhantomSpec(PhantomSpec()).empty());
    PhantomGenerator generator(CoarseHead(1));
    std::int16_t sink[64 * 64];
    EXPECT_THROW(generator.GenerateSlice(36, sink), std::out_of_range);
    EXPECT_THROW(generator.GenerateSlice(-1, sink), std::out_of_range);
}

// The default head phantom (320 x 320 x 180 voxels of 0.5 mm), made once for the tests below.
class DefaultHead : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_volume = new PhantomVolume(GeneratePhantom(PhantomSpec())); }
    static void TearDownTestSuite()
    {
        delete s_volume;
        s_volume = nullptr;
    }
    static const PhantomVolume& V() { return *s_volume; }
    static const GroundTruth& T() { return s_volume->truth; }
    // The slice nearest to a height above the lowest slice.
    static int SliceAtHeight(double mm) { return V().slices - 1 - Round(mm / V().sliceSpacingMm); }

    static PhantomVolume* s_volume;
};

PhantomVolume* DefaultHead::s_volume = nullptr;

TEST_F(DefaultHead, TissueValuesAtGroundTruthPoints)
{
    const PhantomVolume& v = V();
    const double mm = v.voxelSizeMm;
    ASSERT_EQ(v.sliceSpacingMm, mm);

    for (Side side : {Side::Right, Side::Left}) {
        const std::vector<Point3>& canal = T().Canal(side);
        ASSERT_GE(canal.size(), 20u);
        for (const Point3& p : canal)
            EXPECT_LE(SampleAt(v, p), kCanalLumenValue + 100) << "canal centre " << p.x << " " << p.y << " " << p.z;
        // 2 mm from the centre line, across it in the vertical plane, above and below: bone, in the middle of
        // the canal's course through the body.
        for (size_t i = canal.size() * 3 / 10; i < canal.size() * 3 / 4; ++i) {
            const Point3& a = canal[i - 1];
            const Point3& b = canal[i + 1];
            double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
            double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            dx /= len, dy /= len, dz /= len;
            // The unit vector across the canal toward the feet: the vertical minus its part along the canal.
            double ux = -dz * dx, uy = -dz * dy, uz = 1.0 - dz * dz;
            double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
            for (double sign : {-1.0, 1.0}) {
                double off = sign * 2.0 / mm / ul;
                Point3 q{canal[i].x + off * ux, canal[i].y + off * uy, canal[i].z + off * uz};
                int s = SampleAt(v, q);
                EXPECT_GE(s, kCancellousBoneValue - 350) << "beside canal point " << i;
                EXPECT_LT(s, kToothValue - 350) << "beside canal point " << i;
            }
        }
    }

    ASSERT_EQ(T().teeth.size(), 28u);
    for (const ToothCentre& tooth : T().teeth) {
        double sum = 0.0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += SampleAt(v, {tooth.crown.x + dx, tooth.crown.y + dy, tooth.crown.z + dz});
        // Dentine; the narrow incisors' enamel reaches into the neighbourhood a little.
        EXPECT_NEAR(sum / 27.0, kToothValue, 120.0) << "tooth " << tooth.number;
    }

    ASSERT_TRUE(T().hasCondyles);
    for (Side side : {Side::Right, Side::Left})
        EXPECT_NEAR(SampleAt(v, T().Condyle(side)), kCancellousBoneValue, 350) << "condyle";

    for (const AirwayLevel& level : T().airway)
        EXPECT_LE(v.At(Round(level.centre.x), Round(level.centre.y), level.slice), kAirValue + 40);
    for (int z = 0; z < v.slices; z += 20) {
        EXPECT_LE(v.At(0, 0, z), kAirValue + 40);
        EXPECT_LE(v.At(v.columns - 1, v.rows - 1, z), kAirValue + 40);
    }

    // The tongue between the two mental foramina is soft tissue.
    const Point3& r = T().Canal(Side::Right).back();
    const Point3& l = T().Canal(Side::Left).back();
    EXPECT_NEAR(SampleAt(v, {(r.x + l.x) / 2, (r.y + l.y) / 2 + 10, (r.z + l.z) / 2}), kSoftTissueValue, 70);

    // Below the canals and above the lower border the arch is cancellous bone (the rounded back ends of the rami
    // are cortical).
    const ArchLevel* body = T().Arch(SliceAtHeight(12.0), Jaw::Mandible);
    ASSERT_NE(body, nullptr);
    ASSERT_GE(body->points.size(), 60u);
    const size_t ends = body->points.size() / 10;
    for (size_t i = ends; i < body->points.size() - ends; ++i) {
        const Point2& p = body->points[i];
        EXPECT_NEAR(v.At(Round(p.x), Round(p.y), body->slice), kCancellousBoneValue, 350) << "arch point " << i;
    }
}

// The automatic arch detection grows its jaw region only through voxels whose 3 x 3 deviation reaches 48 (30 near
// the chin): bone must carry that texture and soft tissue must not.
TEST_F(DefaultHead, BoneHasTheTextureTheArchDetectionGrowsThrough)
{
    const PhantomVolume& v = V();
    int bone = 0, textured = 0;
    for (double h : {10.0, 12.0, 14.0, 25.0, 30.0}) {
        const ArchLevel* level = T().Arch(SliceAtHeight(h), Jaw::Mandible);
        ASSERT_NE(level, nullptr);
        for (const Point2& p : level->points) {
            ++bone;
            textured += LocalDeviation(v, Round(p.x), Round(p.y), level->slice) >= 48;
        }
    }
    EXPECT_GT(textured, bone * 95 / 100);

    // The tongue's soft tissue.
    int soft = 0, softTextured = 0, deviations = 0;
    const int z = SliceAtHeight(20.0);
    for (int y = v.rows / 2 - 20; y < v.rows / 2; ++y) {
        for (int x = v.columns / 2 - 20; x < v.columns / 2 + 20; ++x, ++soft) {
            int d = LocalDeviation(v, x, y, z);
            softTextured += d >= 48;
            deviations += d;
        }
    }
    EXPECT_EQ(softTextured, 0) << "of " << soft;
    EXPECT_LT(deviations / soft, 20);
}

// Where the arch detection looks: it blanks everything outside the scanner's circle (3 mm inside the field of
// view), takes the chin from the first level with dense voxels (900 and more) in the front 35 % of the rows within
// 40 mm above the volume's lower end, and searches the mandible in the lowest 39 mm.
TEST_F(DefaultHead, AnatomyMeetsTheArchDetectionsGates)
{
    const PhantomVolume& v = V();
    const double mm = v.voxelSizeMm;
    const double radius = v.columns * mm * 0.5 - 3.0;
    for (int z = 0; z < v.slices; z += 15)
        for (int y = 0; y < v.rows; ++y)
            for (int x = 0; x < v.columns; ++x)
                if (v.At(x, y, z) > -500) {
                    double r = std::hypot(x - v.columns * 0.5, y - v.rows * 0.5) * mm;
                    ASSERT_LE(r, radius) << x << " " << y << " " << z;
                }

    auto dense = [&](int x, int y, int z) {
        return v.At(x, y, z) >= 900 && v.At(x + 1, y, z) >= 900 && v.At(x, y + 1, z) >= 900;
    };
    int chin = -1;
    const int lowest = v.slices - 1 - static_cast<int>(2.0 / v.sliceSpacingMm);
    const int highest = lowest - static_cast<int>(40.0 / v.sliceSpacingMm);
    for (int z = lowest; z > highest && chin < 0; --z)
        for (int y = 0; y < static_cast<int>(0.35 * v.rows) && chin < 0; ++y)
            for (int x = static_cast<int>(5.0 / mm); x < v.columns - 1; ++x)
                if (dense(x, y, z)) {
                    chin = z;
                    break;
                }
    ASSERT_GE(chin, 0);
    EXPECT_NEAR(HeightOf(v, chin), 6.0, 1.0);

    // The mandible's arch levels, the maxilla's above them at 30 to 65 mm from the mandible's body.
    int mandibleLevels = 0, maxillaLevels = 0;
    for (const ArchLevel& level : T().arches) {
        double h = HeightOf(v, level.slice);
        if (level.jaw == Jaw::Mandible) {
            EXPECT_LE(h, 46.0);
            mandibleLevels += h >= 10.0 && h <= 39.0;
        } else {
            EXPECT_GE(h, 46.0);
            maxillaLevels += h >= 45.0 && h <= 77.0;
        }
    }
    EXPECT_GT(mandibleLevels, static_cast<int>(25.0 / v.sliceSpacingMm));
    EXPECT_GT(maxillaLevels, static_cast<int>(20.0 / v.sliceSpacingMm));
}

// The orientation the header documents: columns from the patient's right to left, rows from front to back, slice
// 0 at the top of the head.
TEST_F(DefaultHead, OrientationIsAsDocumented)
{
    const PhantomVolume& v = V();
    const GroundTruth& t = T();
    EXPECT_LT(t.Condyle(Side::Right).x, v.columns / 2.0);
    EXPECT_GT(t.Condyle(Side::Left).x, v.columns / 2.0);
    EXPECT_LT(t.Canal(Side::Right).front().x, v.columns / 2.0);
    EXPECT_GT(t.Canal(Side::Left).front().x, v.columns / 2.0);
    // Upper right (11..17) and lower right (41..47) teeth on the right; upper teeth above the lower ones.
    for (int i = 1; i <= 7; ++i) {
        EXPECT_LT(t.Tooth(10 + i)->crown.x, t.Tooth(20 + i)->crown.x);
        EXPECT_LT(t.Tooth(40 + i)->crown.x, t.Tooth(30 + i)->crown.x);
        EXPECT_LT(t.Tooth(10 + i)->crown.z, t.Tooth(40 + i)->crown.z);
    }
    // The arch opens posteriorly: the front teeth lie in front of the molars and of the airway.
    EXPECT_LT(t.Tooth(41)->crown.y, t.Tooth(46)->crown.y);
    EXPECT_LT(t.Tooth(46)->crown.y, t.airway.front().centre.y);
    // The condyles lie at the top of the rami, behind and above the teeth; the canals run from the ramus (back,
    // higher) to the mental foramen (front, lower).
    EXPECT_LT(t.Condyle(Side::Right).z, t.Tooth(16)->crown.z);
    EXPECT_GT(t.Condyle(Side::Right).y, t.Tooth(46)->crown.y);
    for (Side side : {Side::Right, Side::Left}) {
        EXPECT_GT(t.Canal(side).front().y, t.Canal(side).back().y);
        EXPECT_LT(t.Canal(side).front().z, t.Canal(side).back().z);
    }
    // In the samples: the chin's bone at the lowest levels, nothing dense near the top of the head.
    const ArchLevel* chin = t.Arch(SliceAtHeight(8.0), Jaw::Mandible);
    ASSERT_NE(chin, nullptr);
    const Point2& front = chin->points[chin->points.size() / 2];
    EXPECT_GT(v.At(Round(front.x), Round(front.y), chin->slice), 150);
    for (int y = 0; y < v.rows; y += 4)
        for (int x = 0; x < v.columns; x += 4)
            ASSERT_LT(v.At(x, y, 0), 300);
}

// The arch detection's texture gate: in bone, the 3 x 3 deviation falls below 48 for at most about 3 % of voxels,
// blur or not (the noise is added after the partial-volume blur).
TEST_F(DefaultHead, BoneNoisePassesTheTextureGate)
{
    const PhantomVolume& v = V();
    PhantomSpec clean;
    clean.noise = false;
    PhantomGenerator generator(clean);
    std::vector<std::int16_t> slice(static_cast<size_t>(v.columns) * v.rows);
    int bone = 0, smooth = 0;
    for (double h : {12.0, 25.0, 55.0, 66.0}) {
        const int z = SliceAtHeight(h);
        generator.GenerateSlice(z, slice.data());
        for (int y = 1; y < v.rows - 1; ++y) {
            for (int x = 1; x < v.columns - 1; ++x) {
                const int s = slice[static_cast<size_t>(y) * v.columns + x];
                if (s < kCancellousBoneValue - 50 || s > kCorticalBoneValue + 50)
                    continue;
                ++bone;
                smooth += LocalDeviation(v, x, y, z) < 48;
            }
        }
    }
    ASSERT_GT(bone, 5000);
    EXPECT_LT(smooth, bone * 35 / 1000) << smooth << " of " << bone;
}

// What real jaw CTs hold besides the jaws: vertebrae behind the airway, a neck narrower than the face, teeth of
// enamel, dentine and pulp.
TEST_F(DefaultHead, SurroundingsAndTeethAreLifelike)
{
    const PhantomVolume& v = V();
    const GroundTruth& t = T();
    // Dense bone behind the airway on the mandible's levels.
    for (double h : {12.0, 30.0}) {
        const int z = SliceAtHeight(h);
        const AirwayLevel* airway = nullptr;
        for (const AirwayLevel& level : t.airway)
            if (level.slice == z)
                airway = &level;
        ASSERT_NE(airway, nullptr);
        int dense = 0;
        for (int y = Round(airway->centre.y + airway->radiusY) + 1; y < v.rows; ++y)
            dense += v.At(v.columns / 2, y, z) >= 900;
        EXPECT_GT(dense, static_cast<int>(4.0 / v.voxelSizeMm)) << h << " mm";
    }
    // The face reaches far in front of the neck.
    auto frontRow = [&](int z) {
        for (int y = 0; y < v.rows; ++y)
            if (v.At(v.columns / 2, y, z) > -500)
                return y;
        return v.rows;
    };
    EXPECT_GT(frontRow(v.slices - 1), frontRow(SliceAtHeight(20.0)) + static_cast<int>(20.0 / v.voxelSizeMm));

    // Along each lower tooth's axis: the enamel cap above the crown's dentine, the pulp below it.
    for (const ToothCentre& tooth : t.teeth) {
        if (tooth.number < 30)
            continue;
        const int x = Round(tooth.crown.x), y = Round(tooth.crown.y), z = Round(tooth.crown.z);
        const int reach = static_cast<int>(8.0 / v.sliceSpacingMm);
        int cap = 0, pulp = 32767;
        for (int d = 1; d <= reach; ++d) {
            cap = std::max<int>(cap, v.At(x, y, z - d));
            pulp = std::min<int>(pulp, v.At(x, y, z + d));
        }
        EXPECT_GE(cap, kEnamelValue - 350) << "tooth " << tooth.number;
        EXPECT_LE(pulp, 700) << "tooth " << tooth.number;
    }
}

// A field moved toward the face by whole pixels shows the same head that many rows further back, truth and all.
TEST(Phantom, FieldMovedAlongTheHeadShiftsSamplesAndTruthByItsRows)
{
    PhantomSpec centred = CoarseHead(3);
    centred.noise = false;
    PhantomSpec moved = centred;
    const int shift = 4;
    moved.fieldCentreYMm = -shift * centred.voxelSizeMm;
    const PhantomVolume a = GeneratePhantom(centred);
    const PhantomVolume b = GeneratePhantom(moved);
    // The rows' positions are computed afresh, so a sample exactly on a surface may fall to its other side; a row
    // off by one differs along every surface.
    auto differing = [&](int rowsBack) {
        int differ = 0;
        for (int z = 0; z < a.slices; ++z)
            for (int y = shift + 1; y < a.rows - 1; ++y)
                for (int x = 0; x < a.columns; ++x)
                    differ += b.At(x, y, z) != a.At(x, y - rowsBack, z) ? 1 : 0;
        return differ;
    };
    const int compared = a.slices * (a.rows - shift - 2) * a.columns;
    const int differ = differing(shift);
    EXPECT_LT(differ, compared / 200);
    EXPECT_GT(differing(shift - 1), 10 * differ);
    EXPECT_GT(differing(shift + 1), 10 * differ);
    ASSERT_EQ(a.truth.arches.size(), b.truth.arches.size());
    ASSERT_FALSE(a.truth.arches.empty());
    for (std::size_t i = 0; i < a.truth.arches.size(); ++i) {
        const std::vector<Point2>& pa = a.truth.arches[i].points;
        const std::vector<Point2>& pb = b.truth.arches[i].points;
        ASSERT_EQ(pa.size(), pb.size());
        for (std::size_t k = 0; k < pa.size(); ++k) {
            EXPECT_NEAR(pb[k].x, pa[k].x, 1e-6);
            EXPECT_NEAR(pb[k].y, pa[k].y + shift, 1e-6);
        }
    }
}

// An upper alveolar bone set buccal of its teeth moves the bone, and the maxilla's truth at the bone's levels, out
// from the curve the teeth stand on; at the crowns' levels the truth stays on the teeth.
TEST(Phantom, AlveolarBoneOffItsTeethCarriesTheMaxillasTruth)
{
    PhantomSpec centred = CoarseHead(5);
    centred.noise = false;
    PhantomSpec buccal = centred;
    buccal.alveolarOffsetMm = centred.voxelSizeMm;   // one pixel
    const PhantomVolume a = GeneratePhantom(centred);
    const PhantomVolume b = GeneratePhantom(buccal);
    int moved = 0, kept = 0;
    for (const ArchLevel& la : a.truth.arches) {
        if (la.jaw != Jaw::Maxilla)
            continue;
        const ArchLevel* lb = b.truth.Arch(la.slice, Jaw::Maxilla);
        ASSERT_NE(lb, nullptr);
        ASSERT_EQ(la.points.size(), lb->points.size());
        // The front point: the outward normal there points to the face (smaller rows).
        const std::size_t front = la.points.size() / 2;
        const double dy = lb->points[front].y - la.points[front].y;
        EXPECT_NEAR(lb->points[front].x, la.points[front].x, 1e-6);
        if (std::fabs(dy + 1.0) < 1e-6)
            ++moved;
        else if (std::fabs(dy) < 1e-6)
            ++kept;
        else
            ADD_FAILURE() << "slice " << la.slice << " moved " << dy;
    }
    EXPECT_GT(moved, 0);
    EXPECT_GT(kept, 0);
    // The bone's labial face in front moved a pixel toward the face on a slice of the bone's levels.
    int frontA = -1, frontB = -1;
    const int z = b.slices - 1 - static_cast<int>(62.0 / centred.sliceSpacingMm);
    for (int y = 0; y < a.rows && frontA < 0; ++y)
        frontA = a.At(a.columns / 2, y, z) > 300 ? y : -1;
    for (int y = 0; y < b.rows && frontB < 0; ++y)
        frontB = b.At(b.columns / 2, y, z) > 300 ? y : -1;
    ASSERT_GE(frontA, 0);
    EXPECT_EQ(frontB, frontA - 1);
}

// Toothless ridges resorbed: the mandible's crest lies that much lower and the maxilla's ridge that much higher, the
// truth with them; a mouth held open raises the upper jaw (ridge, palate) above the lower one, which stays.
TEST(Phantom, ResorbedRidgesAndAnOpenMouthMoveTheJawsWithTheirTruth)
{
    const PhantomSpec base{.columns = 160, .rows = 160, .slices = 110, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0,
                           .noise = false, .teeth = false, .partialVolume = false};
    // The heights (mm above the lowest slice) of the highest mandible level and the lowest maxilla level of the truth;
    // the truth's front points lie in bone (but on the rounded plates' outermost levels, a pixel thin).
    struct Heights {
        double crest = -1.0, ridge = 1e9;
    };
    auto measure = [](const PhantomVolume& v) {
        Heights h;
        int inBone = 0;
        for (const ArchLevel& level : v.truth.arches) {
            const double at = (v.slices - 1 - level.slice) * v.sliceSpacingMm;
            if (level.jaw == Jaw::Mandible)
                h.crest = std::max(h.crest, at);
            else
                h.ridge = std::min(h.ridge, at);
            const Point2& front = level.points[level.points.size() / 2];
            inBone += v.At(Round(front.x), Round(front.y), level.slice) >= 300 ? 1 : 0;
        }
        EXPECT_GE(inBone, int(v.truth.arches.size()) - 4);
        return h;
    };
    const Heights plain = measure(GeneratePhantom(base));
    PhantomSpec resorbed = base;
    resorbed.resorbedMm = 6.0;
    const Heights low = measure(GeneratePhantom(resorbed));
    EXPECT_NEAR(low.crest, plain.crest - 6.0, 1.0);
    EXPECT_NEAR(low.ridge, plain.ridge + 6.0, 1.0);
    PhantomSpec open = resorbed;
    open.mouthOpenMm = 12.0;
    const PhantomVolume opened = GeneratePhantom(open);
    const Heights wide = measure(opened);
    EXPECT_NEAR(wide.crest, low.crest, 1e-9);
    EXPECT_NEAR(wide.ridge, low.ridge + 12.0, 1.0);
    // The palate moved up with the maxilla: bone at the middle of the inside 12 mm above its closed height.
    const int x = 80, y = static_cast<int>(std::lround(80 - 35.0));   // 35 mm in front of the field's middle
    EXPECT_GE(opened.At(x, y, opened.slices - 1 - 66 - 12), 300);
    EXPECT_LT(opened.At(x, y, opened.slices - 1 - 66), 300);
}

// A small field set on a lower jaw's ridge: its lowest slice the given height above the lower border's front (6 mm
// above the chin's frame), every slice above it the whole jaw's.
TEST(Phantom, AFieldAboveTheLowerBorder)
{
    for (JawAnatomy anatomy : {JawAnatomy::Mandible, JawAnatomy::Head}) {
        SCOPED_TRACE(anatomy == JawAnatomy::Head ? "head" : "lower jaw");
        const PhantomSpec whole{.columns = 160, .rows = 160, .slices = 60, .voxelSizeMm = 1.0,
                                .sliceSpacingMm = 1.0, .noise = false, .anatomy = anatomy, .teeth = false,
                                .partialVolume = false};
        PhantomSpec small = whole;
        small.slices = 40;
        small.aboveBorderMm = 4.0;
        const PhantomVolume all = GeneratePhantom(whole), field = GeneratePhantom(small);
        // The field's lowest slice is the whole jaw's slice at 10 mm.
        const int shift = (whole.slices - 1 - 10) - (small.slices - 1);
        for (int z = 0; z < small.slices; ++z)
            for (int y = 0; y < small.rows; y += 7)
                for (int x = 0; x < small.columns; x += 7)
                    ASSERT_EQ(field.At(x, y, z), all.At(x, y, z + shift)) << x << ", " << y << ", " << z;
    }
}

// An upper jaw scanned alone: the field's lowest slice lies the given height below the upper teeth's occlusal plane,
// so the lower teeth's crowns reach into it and the lower jaw's body does not; the truth moves with the field. The
// upper ridge resorbed beyond the palate's floor (8 mm) takes the palate up with it: the ridge no longer hangs
// below the palate, and its truth follows the bone.
TEST(Phantom, AnUpperJawScanAndADeeplyResorbedUpperRidge)
{
    const PhantomSpec head{.columns = 160, .rows = 160, .slices = 100, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0,
                           .noise = false, .partialVolume = false};
    PhantomSpec scan = head;
    scan.slices = 40;
    scan.upperJawScanMm = 3.0;
    const PhantomVolume whole = GeneratePhantom(head), upper = GeneratePhantom(scan);
    // The scan's lowest slice is the whole head's slice at 43 mm, and every slice above it matches the head's.
    const int shift = (head.slices - 1 - 43) - (scan.slices - 1);
    for (int z = 0; z < scan.slices; ++z)
        for (int y = 0; y < scan.rows; y += 7)
            for (int x = 0; x < scan.columns; x += 7)
                ASSERT_EQ(upper.At(x, y, z), whole.At(x, y, z + shift)) << x << ", " << y << ", " << z;
    // The lower jaw: crowns in the lowest 3 mm only, its body below the field; the maxilla's truth on its slices.
    int lowerLevels = 0, upperLevels = 0;
    for (const ArchLevel& level : upper.truth.arches) {
        const double at = (upper.slices - 1 - level.slice) * upper.sliceSpacingMm + 43.0;
        if (level.jaw == Jaw::Mandible) {
            ++lowerLevels;
            EXPECT_LE(at, 46.0 + 1e-9);
        } else {
            ++upperLevels;
        }
    }
    EXPECT_GE(lowerLevels, 3);
    EXPECT_LE(lowerLevels, 4);
    EXPECT_GE(upperLevels, 20);
    EXPECT_EQ(upper.truth.bodyFirstSlice, -1);
    for (const ToothCentre& tooth : upper.truth.teeth)
        if (tooth.number / 10 <= 2)
            EXPECT_NEAR(tooth.crown.z, 1.0 * (whole.truth.Tooth(tooth.number)->crown.z - shift), 1e-6);

    // The toothless upper ridge resorbed 12 mm: its crest 68 mm above the lowest slice, the palate with it (4 mm up).
    PhantomSpec deep = head;
    deep.teeth = false;
    deep.upperResorbedMm = 12.0;
    const PhantomVolume flat = GeneratePhantom(deep);
    double ridge = 1e9;
    for (const ArchLevel& level : flat.truth.arches)
        if (level.jaw == Jaw::Maxilla)
            ridge = std::min(ridge, (flat.slices - 1 - level.slice) * flat.sliceSpacingMm);
    EXPECT_NEAR(ridge, 68.0, 1.0);
    const int x = 80, y = static_cast<int>(std::lround(80 - 35.0));   // the middle of the palate
    EXPECT_GE(flat.At(x, y, flat.slices - 1 - 70), 300);
    EXPECT_LT(flat.At(x, y, flat.slices - 1 - 66), 300);
    // The ridge's front at its crest's height stands no lower than the palate's floor.
    const int front = 80 - 57;   // the maxilla's curve at its vertex, 57.5 mm in front of the field's middle
    EXPECT_LT(flat.At(x, front, flat.slices - 1 - 66), 300);
    EXPECT_GE(flat.At(x, front, flat.slices - 1 - 70), 300);
}
