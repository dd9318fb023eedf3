// The lower-jaw anatomy and its variants, the canal block, and the options of the jaw phantom (beads, fillings,
// partial volume), each checked in the samples against the ground truth that the detections' tests rely on.
#include "tools/studygen/JawModel.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace vx::studygen;

namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

int SampleAt(const PhantomVolume& v, const Point3& p) { return v.At(Round(p.x), Round(p.y), Round(p.z)); }

// Height in mm above the lowest slice, and the slice nearest to a height.
double HeightOf(const PhantomVolume& v, int z) { return (v.slices - 1 - z) * v.sliceSpacingMm; }
int SliceAt(const PhantomVolume& v, double mm) { return v.slices - 1 - Round(mm / v.sliceSpacingMm); }

// The arch detection's ray centre.
int CentreColumn(const PhantomVolume& v) { return v.columns / 2; }
int CentreRow(const PhantomVolume& v) { return static_cast<int>(v.columns / 2 * 1.2); }

// A head-sized field of 1 mm voxels: an eighth of the default phantom's voxels.
PhantomSpec MandibleSpec(MandibleVariant variant)
{
    PhantomSpec spec{.columns = 160, .rows = 160, .slices = 90, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0};
    spec.anatomy = JawAnatomy::Mandible;
    spec.variant = variant;
    return spec;
}

// The first row (from the front) with a sample of 900 or more between the quarter columns, or -1.
int FrontDenseRow(const PhantomVolume& v, int z)
{
    for (int y = 0; y < v.rows; ++y)
        for (int x = v.columns / 4; x < 3 * v.columns / 4; ++x)
            if (v.At(x, y, z) >= 900)
                return y;
    return -1;
}

double Distance(const Point3& a, const Point3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

TEST(PhantomMandible, VariantsKeepToTheirShapes)
{
    const struct {
        MandibleVariant variant;
        const char* name;
    } cases[] = {
        {MandibleVariant::Teeth, "mandible"},
        {MandibleVariant::Ridge, "mandible-ridge"},
        {MandibleVariant::Gap, "mandible-gap"},
        {MandibleVariant::Short, "mandible-short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhantomVolume v = GeneratePhantom(MandibleSpec(c.variant));
        const GroundTruth& t = v.truth;
        EXPECT_EQ(t.anatomy, c.name);
        EXPECT_FALSE(t.hasCondyles);
        EXPECT_TRUE(t.airway.empty());
        for (const ArchLevel& level : t.arches)
            EXPECT_EQ(level.jaw, Jaw::Mandible);
        for (const ToothCentre& tooth : t.teeth)
            EXPECT_GE(tooth.number, 31);
        ASSERT_NE(t.Line("right"), nullptr);
        ASSERT_NE(t.Line("left"), nullptr);

        // Nothing dense above the teeth: no maxilla, condyles or vertebrae, and rami that end below the crowns.
        int worst = -32768;
        for (int z = 0; z < v.slices && HeightOf(v, z) > 46.0; ++z)
            for (int i = 0; i < v.rows * v.columns; ++i)
                worst = std::max<int>(worst, v.Slice(z)[i]);
        EXPECT_LT(worst, 900);

        // The dense curve: 0.1 mm steps from the right end to the left, unit normals pointing outward.
        const std::vector<CurvePoint>& curve = t.archCurve;
        ASSERT_GT(curve.size(), 500u);
        for (size_t i = 0; i + 1 < curve.size(); ++i) {
            double step = std::hypot(curve[i + 1].at.x - curve[i].at.x, curve[i + 1].at.y - curve[i].at.y);
            // Points are rounded to a thousandth of a voxel.
            ASSERT_LE(step, 0.1 / v.voxelSizeMm + 3e-3) << i;
            if (i + 2 < curve.size()) {
                ASSERT_NEAR(step, 0.1 / v.voxelSizeMm, 3e-3) << i;
            }
            ASSERT_NEAR(std::hypot(curve[i].normal.x, curve[i].normal.y), 1.0, 1e-5);
        }
        EXPECT_LT(curve.front().at.x, v.columns / 2.0);
        EXPECT_GT(curve.back().at.x, v.columns / 2.0);
        EXPECT_LT(curve[curve.size() / 2].normal.y, -0.99);
        EXPECT_LT(curve.front().normal.x, 0.0);
        EXPECT_GT(curve.back().normal.x, 0.0);

        // On every slice of the body range the whole curve lies in the body: bone, or the canal inside it.
        ASSERT_GE(t.bodyFirstSlice, 0);
        ASSERT_GT(t.bodyLastSlice, t.bodyFirstSlice + 5);
        const double nearCanal = (t.canalLumenRadiusMm + t.canalWallMm + 1.0) / v.voxelSizeMm;
        auto inCanal = [&](const Point3& p) {
            for (const CanalLine& line : t.canalLines)
                for (const Point3& c : line.points)
                    if (Distance(p, c) < nearCanal)
                        return true;
            return false;
        };
        for (int z = t.bodyFirstSlice; z <= t.bodyLastSlice; ++z) {
            for (size_t i = 0; i < curve.size(); i += 10) {
                const Point3 p{curve[i].at.x, curve[i].at.y, static_cast<double>(z)};
                if (SampleAt(v, p) < 150) {
                    ASSERT_TRUE(inCanal(p)) << "slice " << z << " curve point " << i;
                }
            }
        }

        const int crown = SliceAt(v, 41.0);
        const Point2 front = curve[curve.size() / 2].at;
        switch (c.variant) {
        case MandibleVariant::Teeth: {
            EXPECT_EQ(t.teeth.size(), 14u);
            // The labial face leans forward by a quarter voxel per mm: 18 mm higher, 4 rows or more further front.
            int low = FrontDenseRow(v, SliceAt(v, 12.0));
            int high = FrontDenseRow(v, SliceAt(v, 30.0));
            EXPECT_LE(high, low - 4);
            break;
        }
        case MandibleVariant::Ridge: {
            EXPECT_TRUE(t.teeth.empty());
            // One continuous crown along the front of the arch.
            int dense = 0, points = 0;
            for (size_t i = curve.size() * 3 / 10; i < curve.size() * 7 / 10; ++i, ++points)
                dense += SampleAt(v, {curve[i].at.x, curve[i].at.y, static_cast<double>(crown)}) >= 1500;
            EXPECT_EQ(dense, points);
            break;
        }
        case MandibleVariant::Gap: {
            EXPECT_EQ(t.Tooth(31), nullptr);
            EXPECT_EQ(t.Tooth(41), nullptr);
            EXPECT_NE(t.Tooth(37), nullptr);
            // Nothing dense within 14 degrees of straight ahead of the ray centre, on the crowns' and the
            // alveolar levels; below the cut the body goes on.
            const double tan14 = std::tan(14.0 * M_PI / 180.0);
            for (double h : {41.0, 28.0}) {
                const int z = SliceAt(v, h);
                for (int y = 0; y < CentreRow(v); ++y) {
                    for (int x = 0; x < v.columns; ++x) {
                        if (std::abs(x - CentreColumn(v)) < tan14 * (CentreRow(v) - y)) {
                            ASSERT_LT(v.At(x, y, z), 900) << x << " " << y << " at " << h << " mm";
                        }
                    }
                }
            }
            EXPECT_GE(SampleAt(v, {front.x, front.y, static_cast<double>(SliceAt(v, 14.0))}), 150);
            EXPECT_LE(HeightOf(v, t.bodyFirstSlice), kGapCutHeightMm);
            break;
        }
        case MandibleVariant::Short: {
            // The body and everything dense end in front of the ray centre's row.
            EXPECT_LT(curve.front().at.y, CentreRow(v) - 3.0 / v.voxelSizeMm);
            for (int z = 0; z < v.slices; ++z)
                for (int y = CentreRow(v); y < v.rows; ++y)
                    for (int x = 0; x < v.columns; ++x)
                        ASSERT_LT(v.At(x, y, z), 900) << x << " " << y << " " << z;
            // A field deeper than wide puts the ray centre's row 17 mm in front of the middle: the body ends
            // earlier, and the molars beyond its end go with it.
            PhantomSpec deep = MandibleSpec(MandibleVariant::Short);
            deep.columns = 120;
            deep.rows = 180;
            const PhantomVolume d = GeneratePhantom(deep);
            EXPECT_LT(d.truth.archCurve.size(), curve.size() * 9 / 10);
            EXPECT_LT(d.truth.teeth.size(), 14u);
            for (int z = 0; z < d.slices; ++z)
                for (int y = CentreRow(d); y < d.rows; ++y)
                    for (int x = 0; x < d.columns; ++x)
                        ASSERT_LT(d.At(x, y, z), 900) << x << " " << y << " " << z;
            break;
        }
        }
    }
}

// At the default grid (0.5 mm) too, nothing above the crowns reaches the arch detection's dense threshold: the
// blur carries a sixth of the crowns' top into the slice above them, the noise adds the rest.
TEST(PhantomMandible, NothingDenseAboveTheTeethAtTheDefaultGrid)
{
    for (MandibleVariant variant : {MandibleVariant::Teeth, MandibleVariant::Ridge}) {
        PhantomSpec spec;
        spec.anatomy = JawAnatomy::Mandible;
        spec.variant = variant;
        PhantomGenerator generator(spec);
        std::vector<std::int16_t> slice(static_cast<size_t>(spec.columns) * spec.rows);
        const int lastAbove = spec.slices - 1 - static_cast<int>(46.0 / spec.sliceSpacingMm) - 1;
        int worst = -32768;
        // Every slice just above the crowns, every fourth one higher up.
        for (int z = lastAbove; z >= 0; z -= z > lastAbove - 8 ? 1 : 4) {
            generator.GenerateSlice(z, slice.data());
            worst = std::max<int>(worst, *std::max_element(slice.begin(), slice.end()));
        }
        EXPECT_LT(worst, 900) << JawAnatomyName(spec.anatomy, variant);
    }
}

// Every kind and variant comes out the same for the same seed whatever the number of threads.
TEST(PhantomMandible, SameSamplesWhateverTheThreads)
{
    std::vector<PhantomSpec> specs;
    for (MandibleVariant variant :
         {MandibleVariant::Teeth, MandibleVariant::Ridge, MandibleVariant::Gap, MandibleVariant::Short}) {
        PhantomSpec spec{.columns = 64, .rows = 64, .slices = 36, .voxelSizeMm = 2.5, .sliceSpacingMm = 2.5, .seed = 5};
        spec.anatomy = JawAnatomy::Mandible;
        spec.variant = variant;
        specs.push_back(spec);
    }
    PhantomSpec head{.columns = 64, .rows = 64, .slices = 36, .voxelSizeMm = 2.5, .sliceSpacingMm = 2.5, .seed = 5};
    head.metalFillings = true;
    head.beadsMm = {{20.0, 30.0, 40.0}};
    specs.push_back(head);
    PhantomSpec block{.columns = 48, .rows = 48, .slices = 30, .voxelSizeMm = 1.4, .sliceSpacingMm = 1.4, .seed = 5,
                      .kind = PhantomKind::Canal};
    block.canalBridge = block.canalRoot = true;
    specs.push_back(block);
    for (PhantomSpec spec : specs) {
        SCOPED_TRACE(JawAnatomyName(spec.anatomy, spec.variant) + " " + PhantomKindName(spec.kind));
        spec.threads = 1;
        PhantomVolume one = GeneratePhantom(spec);
        spec.threads = 4;
        PhantomVolume four = GeneratePhantom(spec);
        EXPECT_EQ(one.samples, four.samples);
        EXPECT_EQ(one.truth, four.truth);
    }
}

TEST(PhantomCanalBlock, CanalBridgeAndRootWhereTheTruthSays)
{
    for (double diameter : {2.0, 2.6, 3.5}) {
        SCOPED_TRACE(diameter);
        PhantomSpec spec{.columns = 160, .rows = 160, .slices = 100, .voxelSizeMm = 0.4, .sliceSpacingMm = 0.4,
                         .kind = PhantomKind::Canal};
        spec.canalLumenDiameterMm = diameter;
        spec.canalBridge = true;
        spec.canalRoot = true;
        const PhantomVolume v = GeneratePhantom(spec);
        const GroundTruth& t = v.truth;
        EXPECT_EQ(t.kind, "canal");
        EXPECT_TRUE(t.arches.empty() && t.teeth.empty() && t.anatomy.empty());
        ASSERT_EQ(t.canalLines.size(), 1u);
        const CanalLine& line = t.canalLines[0];
        EXPECT_EQ(line.name, "block");
        EXPECT_DOUBLE_EQ(line.lumenRadiusMm, diameter / 2);
        EXPECT_DOUBLE_EQ(t.canalLumenRadiusMm, diameter / 2);
        ASSERT_GT(line.points.size(), 400u);   // 41.9 mm of arc
        for (size_t i = 0; i + 2 < line.points.size(); ++i)
            ASSERT_NEAR(Distance(line.points[i], line.points[i + 1]), 0.1 / 0.4, 2e-3) << i;
        for (int e = 0; e < 2; ++e) {
            const Point3& end = e == 0 ? line.points.front() : line.points.back();
            EXPECT_EQ(line.marked[e], (Point3{std::round(end.x), std::round(end.y), std::round(end.z)}));
        }
        // It rises 8 mm from its first end (small x) to its last.
        EXPECT_LT(line.marked[0].x, line.marked[1].x);
        EXPECT_NEAR((line.points.front().z - line.points.back().z) * 0.4, 8.0, 0.01);

        const double lumen = diameter / 2 / 0.4;   // in voxels
        const size_t middle = line.points.size() / 2;
        for (size_t i = 0; i < line.points.size(); i += 8) {
            const Point3& p = line.points[i];
            const double fromMiddle = Distance(p, line.points[middle]) * 0.4;
            if (fromMiddle > 1.2) {
                EXPECT_LE(SampleAt(v, p), 200) << "lumen at point " << i;
            } else if (fromMiddle < 0.2) {
                EXPECT_GE(SampleAt(v, p), 800) << "bridge at point " << i;
            }
            // Cancellous bone 1.5 mm beyond the wall, on both sides.
            for (double side : {-1.0, 1.0})
                EXPECT_GE(SampleAt(v, {p.x, p.y + side * (lumen + (0.5 + 1.5) / 0.4), p.z}), 150) << i;
        }
        // The root block 3 mm above the bridge: 5 mm further up lies in its middle.
        const Point3& m = line.points[middle];
        EXPECT_GE(SampleAt(v, {m.x, m.y, m.z - lumen - (3.0 + 5.0) / 0.4}), 2000);
        EXPECT_LT(SampleAt(v, {m.x, m.y, m.z - lumen - 1.5 / 0.4}), 1000);
        // The cortical plates on the buccal and lingual faces.
        EXPECT_NEAR(v.At(80, 2, 50), kCorticalBoneValue, 400);
        EXPECT_NEAR(v.At(80, 157, 50), kCorticalBoneValue, 400);
    }
}

// The canal, its wall and 2 mm around lie inside the working box that the canal extraction derives from the two
// marked points (6 mm around them, 9.6 mm beyond the highest slice index), at each size the canal tests use.
TEST(PhantomCanalBlock, CanalLiesInsideTheWorkingBoxOfItsMarkedPoints)
{
    const struct {
        int columns;
        int slices;
        double voxel;
    } sizes[] = {{160, 100, 0.4}, {416, 200, 0.25}, {400, 160, 0.3}};
    for (const auto& size : sizes) {
        for (double diameter : {2.0, 3.5}) {
            SCOPED_TRACE(std::to_string(size.columns) + " columns, lumen " + std::to_string(diameter));
            PhantomSpec spec{.columns = size.columns, .rows = size.columns, .slices = size.slices,
                             .voxelSizeMm = size.voxel, .sliceSpacingMm = size.voxel, .kind = PhantomKind::Canal};
            spec.canalLumenDiameterMm = diameter;
            const GroundTruth t = MakeGroundTruth(spec);
            ASSERT_EQ(t.canalLines.size(), 1u);
            const CanalLine& line = t.canalLines[0];
            // The extraction holds the voxel size as a float.
            const float voxel = static_cast<float>(size.voxel);
            double lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                float p0 = static_cast<float>(a == 0 ? line.marked[0].x : a == 1 ? line.marked[0].y : line.marked[0].z);
                float p1 = static_cast<float>(a == 0 ? line.marked[1].x : a == 1 ? line.marked[1].y : line.marked[1].z);
                lo[a] = std::max(0.0f, std::trunc(std::min(p0, p1) - 6.0f / voxel));
                hi[a] = std::trunc(std::max(p0, p1) + (a == 2 ? 9.6f : 6.0f) / voxel);
            }
            hi[0] = std::min(hi[0], size.columns - 1.0);
            hi[1] = std::min(hi[1], size.columns - 1.0);
            hi[2] = std::min(hi[2], size.slices - 1.0);
            const double reach = (diameter / 2 + 0.5 + 2.0) / size.voxel;
            double slack = 1e9;
            for (const Point3& p : line.points) {
                const double c[3] = {p.x, p.y, p.z};
                for (int a = 0; a < 3; ++a) {
                    ASSERT_GE(c[a] - reach, lo[a]) << "axis " << a;
                    ASSERT_LE(c[a] + reach, hi[a]) << "axis " << a;
                    slack = std::min({slack, c[a] - reach - lo[a], hi[a] - c[a] - reach});
                }
            }
            // At least a voxel to spare: the box's rounding cannot take the canal's edge out of it.
            EXPECT_GE(slack, 1.0);
        }
    }
}

TEST(PhantomOptions, BeadsFillingsAndPartialVolume)
{
    // Beads, here in the canal block at 0.4 mm.
    PhantomSpec beads{.columns = 64, .rows = 64, .slices = 40, .voxelSizeMm = 0.4, .sliceSpacingMm = 0.4,
                      .kind = PhantomKind::Canal};
    beads.beadsMm = {{4.0, 6.0, 2.0}, {20.0, 12.0, 8.0}};
    const PhantomVolume b = GeneratePhantom(beads);
    ASSERT_EQ(b.truth.beads.size(), 2u);
    EXPECT_EQ(b.truth.beads[1], (Point3{50.0, 30.0, 20.0}));
    for (const Point3& bead : b.truth.beads) {
        EXPECT_GE(SampleAt(b, bead), 2500);
        EXPECT_LT(SampleAt(b, {bead.x + 4, bead.y, bead.z}), 1800);
    }

    PhantomSpec spec{.columns = 160, .rows = 160, .slices = 90, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0};
    spec.metalFillings = true;
    const PhantomVolume v = GeneratePhantom(spec);

    std::set<int> filled;
    for (const FillingCentre& f : v.truth.fillings) {
        filled.insert(f.tooth);
        EXPECT_EQ(SampleAt(v, f.centre), kMetalValue) << f.tooth;
    }
    EXPECT_EQ(filled, (std::set<int>{16, 26, 36, 46}));
    // Streaks cross the slice of the lower fillings: the tongue between them is far brighter than soft tissue,
    // and a few slices below the fillings it is not.
    const FillingCentre* right = nullptr;
    const FillingCentre* left = nullptr;
    for (const FillingCentre& f : v.truth.fillings) {
        if (f.tooth == 46)
            right = &f;
        if (f.tooth == 36)
            left = &f;
    }
    ASSERT_TRUE(right && left);
    const Point3 between{(right->centre.x + left->centre.x) / 2, right->centre.y, right->centre.z};
    EXPECT_GT(SampleAt(v, between), kSoftTissueValue + 250);
    EXPECT_NEAR(SampleAt(v, {between.x, between.y, between.z + 8}), kSoftTissueValue, 100);

    // Without noise, the blurred phantom has values between the tissues' at its edges; unblurred it has none.
    std::set<int> tissues = {kAirValue,   kSoftTissueValue, kCancellousBoneValue, kCorticalBoneValue,
                             kCanalWallValue, kToothValue,  kEnamelValue,         kPulpValue};
    for (bool blur : {true, false}) {
        PhantomSpec clean{.columns = 96, .rows = 96, .slices = 54, .voxelSizeMm = 1.67, .sliceSpacingMm = 1.67,
                          .noise = false};
        clean.partialVolume = blur;
        const PhantomVolume c = GeneratePhantom(clean);
        size_t between = 0;
        for (std::int16_t s : c.samples)
            between += tissues.count(s) == 0;
        if (blur) {
            EXPECT_GT(between, c.samples.size() / 50);
        } else {
            EXPECT_EQ(between, 0u);
        }
    }
}

TEST(PhantomOptions, NeckPitchYawAndNoTeethMoveTheAnatomyWithItsTruth)
{
    const PhantomSpec base{.columns = 160, .rows = 160, .slices = 90, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0};
    const PhantomVolume upright = GeneratePhantom(base);

    // A neck of 30 mm: the same slices counted from the top, the same truth; soft tissue and vertebrae below.
    PhantomSpec neckSpec = base;
    neckSpec.slices = 120;
    neckSpec.neckMm = 30.0;
    const PhantomVolume neck = GeneratePhantom(neckSpec);
    const std::size_t plane = std::size_t(base.columns) * base.rows;
    EXPECT_TRUE(std::equal(upright.samples.begin(), upright.samples.begin() + 89 * plane, neck.samples.begin()));
    EXPECT_EQ(neck.truth.canalLines, upright.truth.canalLines);
    EXPECT_EQ(neck.truth.teeth, upright.truth.teeth);
    EXPECT_EQ(neck.truth.arches, upright.truth.arches);
    EXPECT_EQ(neck.truth.bodyFirstSlice, upright.truth.bodyFirstSlice);
    const int belowChin = 119 - 20;   // 10 mm below the anatomy's lowest height
    EXPECT_NEAR(neck.At(80, 60, belowChin), kSoftTissueValue, 80);
    EXPECT_GE(neck.At(80, 80 + 47, belowChin), 900);   // a vertebral body's end plate

    // No teeth: none in the truth, and soft tissue where the default head has its crowns.
    PhantomSpec bare = base;
    bare.teeth = false;
    const PhantomVolume edentulous = GeneratePhantom(bare);
    EXPECT_TRUE(edentulous.truth.teeth.empty());
    for (const ToothCentre& t : upright.truth.teeth) {
        EXPECT_GE(SampleAt(upright, t.crown), 1500) << t.number;
        EXPECT_LT(SampleAt(edentulous, t.crown), 700) << t.number;
    }

    // Pitched 12 degrees either way, turned about the vertical axis, and both: the truth's crowns, canals and
    // arches lie where the samples show them.
    for (auto [pitch, yaw] : {std::pair{12.0, 0.0}, {-12.0, 0.0}, {0.0, 15.0}, {8.0, -10.0}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << pitch << " yaw " << yaw);
        PhantomSpec spec = base;
        spec.pitchDegrees = pitch;
        spec.yawDegrees = yaw;
        const PhantomVolume v = GeneratePhantom(spec);
        ASSERT_EQ(v.truth.teeth.size(), upright.truth.teeth.size());
        for (const ToothCentre& t : v.truth.teeth)
            EXPECT_GE(SampleAt(v, t.crown), 1500) << t.number;
        // The front teeth move up or down with the chin, and sideways (toward the left's larger columns for a
        // positive yaw) with the turn; the truth with them.
        const ToothCentre* incisor = v.truth.Tooth(41);
        ASSERT_NE(incisor, nullptr);
        if (pitch != 0.0) {
            EXPECT_GT(std::abs(incisor->crown.z - upright.truth.Tooth(41)->crown.z), 5.0);
        }
        if (yaw != 0.0) {
            EXPECT_GT((incisor->crown.x - upright.truth.Tooth(41)->crown.x) * yaw, 5.0 * std::abs(yaw));
        }
        for (const CanalLine& line : v.truth.canalLines) {
            int dark = 0;
            for (const Point3& p : line.points)
                dark += SampleAt(v, p) < 700 ? 1 : 0;
            EXPECT_GT(dark, 0.9 * line.points.size()) << line.name;
        }
        int arches = 0, onBone = 0, points = 0;
        for (const ArchLevel& level : v.truth.arches) {
            ++arches;
            for (const Point2& p : level.points) {
                if (p.x < 0 || p.y < 0 || p.x > v.columns - 1 || p.y > v.rows - 1)
                    continue;
                ++points;
                onBone += v.At(Round(p.x), Round(p.y), level.slice) >= 300 ? 1 : 0;
            }
        }
        EXPECT_GT(arches, 40);
        // A turned head's pixels are looked up in the upright head's at their nearest pixel and the truth's points
        // rounded to theirs: on these 1 mm pixels a point may land 1.4 mm off the centre line, outside the thin
        // bone at the arch's lowest and highest levels.
        EXPECT_GT(onBone, (yaw != 0.0 ? 0.9 : 0.95) * points);
    }
}

// The lower-jaw anatomy leans its labial face forward: at the body's levels the truth follows the middle of the bone
// where the slice cuts it across the arch, upright and on a pitched or turned head.
TEST(PhantomMandible, TruthFollowsTheMiddleOfTheLeaningBody)
{
    for (auto [pitch, yaw] : {std::pair{0.0, 0.0}, {8.0, 0.0}, {0.0, 10.0}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << pitch << " yaw " << yaw);
        PhantomSpec spec = MandibleSpec(MandibleVariant::Teeth);
        spec.teeth = false;
        spec.noise = false;
        spec.partialVolume = false;
        spec.voxelSizeMm = spec.sliceSpacingMm = 0.5;
        spec.columns = spec.rows = 320;
        spec.slices = 100;
        spec.pitchDegrees = pitch;
        spec.yawDegrees = yaw;
        const PhantomVolume v = GeneratePhantom(spec);
        // Up to a few millimetres below the crest, where the lean is large (and a pitched slice does not yet graze the
        // rounded crest, which the samples take from the upright head's nearest level): each point's offset from the
        // middle of the bone along the level's normal (from its neighbours), in pixels. The old truth, the curve
        // itself, lay up to 2.5 pixels off it there.
        double worst = 0.0;
        int measured = 0;
        for (const ArchLevel& level : v.truth.arches) {
            if (HeightOf(v, level.slice) < 18.0 || HeightOf(v, level.slice) > 26.0 || level.points.size() < 20)
                continue;
            for (std::size_t i = 8; i + 8 < level.points.size(); i += 4) {
                const Point2 a = level.points[i - 1], b = level.points[i + 1], p = level.points[i];
                const double len = std::hypot(b.x - a.x, b.y - a.y), nx = (b.y - a.y) / len, ny = (a.x - b.x) / len;
                // The last bone before 6 pixels without any (the canal's lumen lies inside the body).
                auto face = [&](double sign) {
                    double last = 0.0;
                    for (double s = 0.1; s < 30.0 && s - last < 6.0; s += 0.1)
                        if (v.At(Round(p.x + sign * s * nx), Round(p.y + sign * s * ny), level.slice) >= 300)
                            last = s;
                    return last;
                };
                if (v.At(Round(p.x), Round(p.y), level.slice) < 300)
                    continue;
                worst = std::max(worst, std::fabs(0.5 * (face(1.0) - face(-1.0))));
                ++measured;
            }
        }
        EXPECT_GT(measured, 100);
        EXPECT_LT(worst, 1.2);   // pixels: the bone's faces found to the nearest pixel on either side
    }
}

namespace {

// The run of bone or tooth (300 and above, gaps of a canal's lumen or a pulp bridged) across the line through `p`
// (millimetres of the field, its middle at 0, 0) along the unit direction `n` in slice z, sampled every 0.1 mm up to
// 15 mm either way: its ends in mm along n from p; found only where bone lies within 1.5 mm of p.
struct Section {
    bool found = false;
    double from = 0.0, to = 0.0;
    double Middle() const { return 0.5 * (from + to); }
    double Width() const { return to - from; }
};

Section BoneRun(const PhantomVolume& v, int z, Point2 p, Point2 n)
{
    const double mm = v.voxelSizeMm;
    auto bone = [&](double s) {
        const int x = Round((p.x + s * n.x) / mm + 0.5 * (v.columns - 1));
        const int y = Round((p.y + s * n.y) / mm + 0.5 * (v.rows - 1));
        return x >= 0 && y >= 0 && x < v.columns && y < v.rows && v.At(x, y, z) >= 300;
    };
    Section run;
    for (double s = 0.0; s <= 1.5 && !run.found; s += 0.1)
        for (double at : {s, -s})
            if (!run.found && bone(at)) {
                run = {true, at, at};
            }
    if (!run.found)
        return run;
    constexpr double kGap = 3.0;
    for (int way : {-1, 1}) {
        double& end = way < 0 ? run.from : run.to;
        for (double s = end; std::fabs(s - end) <= kGap && std::fabs(s) <= 15.0; s += 0.1 * way)
            if (bone(s))
                end = s;
    }
    return run;
}

// A truth point of a slice (voxels) in millimetres of the field, and the unit normal of the truth's polyline there.
Point2 ToMm(const PhantomVolume& v, Point2 p)
{
    return {(p.x - 0.5 * (v.columns - 1)) * v.voxelSizeMm, (p.y - 0.5 * (v.rows - 1)) * v.voxelSizeMm};
}

Point2 NormalAt(const std::vector<Point2>& line, std::size_t i)
{
    const Point2 a = line[i > 0 ? i - 1 : i], b = line[std::min(line.size() - 1, i + 1)];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    return {(a.y - b.y) / len, (b.x - a.x) / len};
}

// The middle of the dense samples (tooth, 1500 and above) within 2.5 mm of a crown's point, in voxels: of a whole
// crown of the narrower teeth, the middle part of a wider one, clear of its neighbours.
Point2 CrownMiddle(const PhantomVolume& v, const Point3& crown)
{
    const int z = Round(crown.z), r = Round(2.5 / v.voxelSizeMm);
    double sx = 0.0, sy = 0.0;
    int count = 0;
    for (int y = Round(crown.y) - r; y <= Round(crown.y) + r; ++y)
        for (int x = Round(crown.x) - r; x <= Round(crown.x) + r; ++x)
            if (std::hypot(x - crown.x, y - crown.y) <= r && v.At(x, y, z) >= 1500) {
                sx += x;
                sy += y;
                ++count;
            }
    return count ? Point2{sx / count, sy / count} : Point2{-1e9, -1e9};
}

} // namespace

// Arches of each form and width: the first molars' middles lie the width apart, the forms differ where they should
// (a tapered arch's canines closer together than an ovoid's, a square's further apart), the painted teeth stand on
// the truth's crowns, and the truth's arch runs along the middle of the body's section at every point.
TEST(PhantomProportions, ArchFormsAndWidthsCarryTheirTruth)
{
    struct Case {
        ArchForm form;
        double width;
    };
    for (const Case& c : {Case{ArchForm::Tapered, 42.0}, Case{ArchForm::Ovoid, 47.0}, Case{ArchForm::Square, 52.0}}) {
        SCOPED_TRACE(testing::Message() << "form " << int(c.form) << ", width " << c.width);
        PhantomSpec spec{.columns = 180, .rows = 180, .slices = 48, .voxelSizeMm = 0.5, .sliceSpacingMm = 1.0,
                         .noise = false, .partialVolume = false};
        spec.fieldCentreYMm = -25.0;
        spec.archForm = c.form;
        spec.intermolarWidthMm = c.width;
        const PhantomVolume v = GeneratePhantom(spec);
        const ToothCentre *right = v.truth.Tooth(46), *left = v.truth.Tooth(36);
        ASSERT_TRUE(right && left);
        EXPECT_NEAR((left->crown.x - right->crown.x) * v.voxelSizeMm, c.width, 0.01);
        for (const ToothCentre& tooth : v.truth.teeth) {
            if (tooth.crown.z < 0.0)
                continue;   // the upper crowns lie above the field
            const Point2 middle = CrownMiddle(v, tooth.crown);
            EXPECT_LT(std::hypot(middle.x - tooth.crown.x, middle.y - tooth.crown.y) * v.voxelSizeMm, 0.5)
                << tooth.number;
        }
        // The body's section at 24 mm (below the crest, above the rounded lower border).
        const int z = SliceAt(v, 24.0);
        const ArchLevel* level = v.truth.Arch(z, Jaw::Mandible);
        ASSERT_NE(level, nullptr);
        double largest = 0.0;
        for (std::size_t i = 1; i + 1 < level->points.size(); ++i) {
            const Section run = BoneRun(v, z, ToMm(v, level->points[i]), NormalAt(level->points, i));
            ASSERT_TRUE(run.found) << i;
            EXPECT_NEAR(run.Width(), 10.0, 1.0) << i;
            largest = std::max(largest, std::fabs(run.Middle()));
        }
        EXPECT_LT(largest, 0.6);
    }
    // At one intermolar width, the canines' width apart grows from the tapered arch to the square one.
    double canines[3] = {};
    for (ArchForm form : {ArchForm::Tapered, ArchForm::Ovoid, ArchForm::Square}) {
        PhantomSpec spec;
        spec.archForm = form;
        spec.intermolarWidthMm = 47.0;
        const GroundTruth truth = MakeGroundTruth(spec);
        canines[int(form)] = (truth.Tooth(33)->crown.x - truth.Tooth(43)->crown.x) * spec.voxelSizeMm;
    }
    EXPECT_LT(canines[int(ArchForm::Tapered)] + 1.0, canines[int(ArchForm::Ovoid)]);
    EXPECT_LT(canines[int(ArchForm::Ovoid)] + 1.0, canines[int(ArchForm::Square)]);
}

// A lower jaw's body width, its ramus's thickness and the rami's spread as given: the body as wide along its truth,
// the ramus as thick at the arch's level, the gonial angles' outer faces the spread apart; the canals run inside the
// bone.
TEST(PhantomProportions, BodyRamusAndSpreadAsGiven)
{
    PhantomSpec spec{.columns = 240, .rows = 200, .slices = 46, .voxelSizeMm = 0.5, .sliceSpacingMm = 1.0,
                     .noise = false, .anatomy = JawAnatomy::Mandible, .teeth = false, .partialVolume = false};
    spec.fieldCentreYMm = -20.0;
    spec.bodyWidthMm = 14.0;
    spec.ramusThicknessMm = 11.0;
    spec.ramusSpreadMm = 100.0;
    const PhantomVolume v = GeneratePhantom(spec);
    const Point2 field{0.0, spec.fieldCentreYMm};   // the field's middle in the jaw's frame
    auto run = [&](double h, Point2 p, Point2 n) {
        return BoneRun(v, SliceAt(v, h), {p.x - field.x, p.y - field.y}, n);
    };
    // The body along the truth's arch, in front of the labial lean's reach.
    const int z = SliceAt(v, 22.0);
    const ArchLevel* level = v.truth.Arch(z, Jaw::Mandible);
    ASSERT_NE(level, nullptr);
    for (std::size_t i = 1; i + 1 < level->points.size(); i += 3) {
        const Section body = BoneRun(v, z, ToMm(v, level->points[i]), NormalAt(level->points, i));
        ASSERT_TRUE(body.found) << i;
        EXPECT_GE(body.Width(), 13.0) << i;
        EXPECT_LE(body.Width(), 14.5 + 22.0 * v.voxelSizeMm / 4.0) << i;
    }
    JawOptions options;
    options.anatomy = JawAnatomy::Mandible;
    options.teeth = false;
    options.bodyWidthMm = spec.bodyWidthMm;
    options.ramusThicknessMm = spec.ramusThicknessMm;
    options.ramusSpreadMm = spec.ramusSpreadMm;
    const JawModel jaw(options);
    for (Side side : {Side::Right, Side::Left}) {
        SCOPED_TRACE(side == Side::Right ? "right" : "left");
        const RamusModel& r = jaw.Ramus(side);
        ASSERT_TRUE(r.bent);
        const Section ramus = run(30.0, r.At(0.45), r.OutwardAt(0.45));
        ASSERT_TRUE(ramus.found);
        EXPECT_NEAR(ramus.Width(), 11.0, 0.6);
        EXPECT_NEAR(ramus.Middle(), 0.0, 0.6);
            // The gonial angle's outer face, half the spread from the midline: the outermost bone of the rows around it
        // (behind it the posterior border rises, rounding the corner off by a pixel or so).
        const int knee = Round((r.knee.y - field.y) / v.voxelSizeMm + 0.5 * (v.rows - 1));
        const int zAngle = SliceAt(v, 20.0);
        double outer = 0.0;
        for (int y = knee - 8; y <= knee + 8; ++y)
            for (int x = 0; x < v.columns; ++x) {
                const int at = side == Side::Right ? x : v.columns - 1 - x;
                if (v.At(at, y, zAngle) >= 300) {
                    outer = std::max(outer, std::fabs((at - 0.5 * (v.columns - 1)) * v.voxelSizeMm));
                    break;
                }
            }
        EXPECT_NEAR(outer, 50.0, 1.0);
        // Turned outward from the body's line.
        EXPECT_GT(std::fabs(r.knee.x), std::fabs(r.front.x) + 5.0);
    }
    EXPECT_LT(SmallestRamusSpreadMm(spec), 100.0);
    for (const CanalLine& line : v.truth.canalLines) {
        int dark = 0;
        for (const Point3& p : line.points)
            dark += SampleAt(v, p) < 300 ? 1 : 0;
        EXPECT_GT(dark, 0.95 * line.points.size()) << line.name;
    }
}

// Incisors leaning outward as given: the crowns' middles move outward with their height by the lean, and the truth's
// crowns and arch follow them.
TEST(PhantomProportions, LeaningIncisorsCarryTheirTruth)
{
    PhantomSpec spec{.columns = 160, .rows = 120, .slices = 61, .voxelSizeMm = 0.5, .sliceSpacingMm = 1.0,
                     .noise = false, .partialVolume = false};
    spec.fieldCentreYMm = -35.0;
    spec.upperIncisorDeg = 115.0;
    spec.lowerIncisorDeg = 100.0;
    const PhantomVolume v = GeneratePhantom(spec);
    PhantomSpec upright = spec;
    upright.upperIncisorDeg = upright.lowerIncisorDeg = -1.0;
    const GroundTruth plain = MakeGroundTruth(upright);
    for (int number : {11, 21, 31, 41}) {
        SCOPED_TRACE(number);
        const ToothCentre* tooth = v.truth.Tooth(number);
        ASSERT_NE(tooth, nullptr);
        const Point2 middle = CrownMiddle(v, tooth->crown);
        EXPECT_LT(std::hypot(middle.x - tooth->crown.x, middle.y - tooth->crown.y) * v.voxelSizeMm, 0.4);
        // Outward: forward (toward row 0) for the central incisors.
        EXPECT_LT(tooth->crown.y, plain.Tooth(number)->crown.y - 1.0);
    }
    // The upper central incisor's crown 4 mm nearer its edge lies 4 x tan(25 degrees) further forward, less the
    // arch's turn there.
    const ToothCentre* incisor = v.truth.Tooth(11);
    const Point2 a = CrownMiddle(v, incisor->crown);
    const Point2 b = CrownMiddle(v, {incisor->crown.x, incisor->crown.y - 4.0 * 0.4663 / v.voxelSizeMm,
                                     incisor->crown.z + 4.0 / v.sliceSpacingMm});
    EXPECT_NEAR((a.y - b.y) * v.voxelSizeMm, 4.0 * 0.4663, 0.5);
    // The truth's arch at the crowns' levels runs through the middles of the leaning central incisors' crowns.
    int levels = 0;
    for (const ArchLevel& level : v.truth.arches) {
        const double h = HeightOf(v, level.slice);
        const bool upper = level.jaw == Jaw::Maxilla;
        if (upper ? (h < 47.0 || h > 55.0) : (h < 37.0 || h > 45.0))
            continue;
        const Point3& crown = v.truth.Tooth(upper ? 11 : 41)->crown;
        std::size_t nearest = 0;
        for (std::size_t i = 0; i < level.points.size(); ++i)
            if (std::hypot(level.points[i].x - crown.x, level.points[i].y - crown.y)
                < std::hypot(level.points[nearest].x - crown.x, level.points[nearest].y - crown.y))
                nearest = i;
        const Point2& p = level.points[nearest];
        const Point2 middle = CrownMiddle(v, {p.x, p.y, double(level.slice)});
        const Point2 n = NormalAt(level.points, nearest);
        EXPECT_LT(std::fabs((middle.x - p.x) * n.x + (middle.y - p.y) * n.y) * v.voxelSizeMm, 0.4) << h;
        ++levels;
    }
    EXPECT_GT(levels, 12);
}
