// The region marking and the arch on the lower-jaw phantom (320 x 320 x 180 voxels of 0.5 mm) and its variants.
#include "detection/zcf/ZCFCurveFinder.h"
#include "tests/detection/zcf/ZCFFixture.h"
#include "tests/detection/zcf/ZCFPhantomChecks.h"
#include "tests/support/SharedPhantom.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vx::studygen;

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;
using zcftest::ArchCheck;
using zcftest::CheckArch;
using zcftest::ExpectCloseArch;

PhantomSpec MandibleSpec(MandibleVariant variant, bool noise = true)
{
    PhantomSpec spec;   // 320 x 320 x 180 at 0.5 mm
    spec.anatomy = JawAnatomy::Mandible;
    spec.variant = variant;
    spec.noise = noise;
    return spec;
}

std::unique_ptr<MicroVolume> VolumeOf(const PhantomVolume& phantom)
{
    auto vol = std::make_unique<MicroVolume>(phantom.columns, phantom.rows, phantom.slices, phantom.voxelSizeMm,
                                             phantom.sliceSpacingMm, phantom.samples);
    vol->job.m_sFillValue = -1000;
    return vol;
}

} // namespace

TEST(ZCFMandible, MarkingLevelsMaskAndBlanking)
{
    const auto phantomHeld = vx::test::SharedPhantom(MandibleSpec(MandibleVariant::Teeth));
    const PhantomVolume& phantom = *phantomHeld;
    auto vol = VolumeOf(phantom);
    CZCFCurveFinder finder(&vol->job);
    ASSERT_TRUE(finder.MarkJawRegion());

    // Jaw top: the chin's lower border lies 6 mm above the lowest slice, on slice 179 - 12 = 167, level 168; the first
    // level with dense front voxels (rows up to 0.38 x 320 = 121) scanning from level 176 up is that one.
    // Bottom: the probes (column 160, rows 152 down to 80) lie in the tongue space behind the front of the arch (rows
    // about 40-60 at the midline): no hit, F = 0, so bottom = top - Dz(35) - h(Dz(12)) - Dz(10) = 168 - 70 - 12 - 20 =
    // 66. Reference: the front-most teeth level L found between levels 128 and 48 gives L + 10, and with
    // top - bottom = 102 >= Dz(48) the bottom stays; L + 10 - 66 >= Dz(12) makes it trunc(0.618 x 66 + 0.382 x 168)
    // = trunc(104.96) = 104. First level: 66 - Dz(18) = 30, then 30 - Dz(35) < 1: 1. Bottom + Dz(0.8) = 67.
    EXPECT_NEAR(finder.m_sJawTop, 168, 2);
    EXPECT_NEAR(finder.m_sJawBottom, 67, 2);
    EXPECT_NEAR(finder.m_sReferenceLevel, 104, 2);
    EXPECT_EQ(finder.m_sFirstLevel, 1);

    // The blanking changed only voxels farther than R = 320 x 0.5 x 0.5 - 3 = 77 mm from the slice centre.
    const double radius = 77.0;
    for (int z = 0; z < 180; z += 7)
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::size_t i = (static_cast<std::size_t>(z) * 320 + y) * 320 + x;
                if (vol->samples[i] != phantom.samples[i]) {
                    ASSERT_GT(std::hypot(x - 160.0, y - 160.0) * 0.5, radius) << x << ", " << y << ", " << z;
                    ASSERT_EQ(vol->samples[i], -1000);
                }
            }

    // The mask between bottom and top against the noise-free phantom: most of the dense bone and teeth (900 and
    // more) and almost nothing outside bone (below 270, half-way from soft tissue to cancellous bone). The growing
    // does not enter cancellous bone from the cortical shell (it asks for at least 0.91 of a value, or 150 less).
    const auto cleanHeld = vx::test::SharedPhantom(MandibleSpec(MandibleVariant::Teeth, false));
    const PhantomVolume& clean = *cleanHeld;
    long long dense = 0, denseMarked = 0, other = 0, otherMarked = 0;
    for (int z = finder.m_sJawBottom; z <= finder.m_sJawTop; ++z)
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x) {
                const int v = clean.At(x, y, z - 1);
                const bool marked = vol->mask.GetBit(x, y, z - 1);
                if (v >= 900) {
                    ++dense;
                    denseMarked += marked;
                } else if (v < 270) {
                    ++other;
                    otherMarked += marked;
                }
            }
    EXPECT_GE(denseMarked, dense * 85 / 100);
    EXPECT_LT(otherMarked, other / 100);
}

TEST(ZCFMandible, ArchFollowsTheBodyAndItsEndsRunBackwards)
{
    const auto phantomHeld = vx::test::SharedPhantom(MandibleSpec(MandibleVariant::Teeth));
    const PhantomVolume& phantom = *phantomHeld;
    auto vol = VolumeOf(phantom);
    RayTable table(vol->job);
    CZCFCurveFinder finder(&vol->job);
    ASSERT_TRUE(finder.ExtractBoundaries());
    ASSERT_TRUE(finder.FitArch());
    const ZCFArchRecord* arch = vol->job.m_pArchRecords;
    const ArchCheck c = CheckArch(finder, arch, phantom.truth);
    ExpectCloseArch(c, "mandible");

    // Beyond the right end of the body curve (the image's left), the arch (ramus and extension) stays within 4 mm of
    // the curve's end tangent and runs backwards (the extension starts 3 mm inside the ramus's end, off the cap
    // where the outline closes round it).
    const CurvePoint& end = phantom.truth.archCurve.front();
    const int endRay = finder.RayIndex(end.at.x, end.at.y);
    int beyond = 0;
    for (int j = 1; j <= static_cast<int>(arch[0].d[0]); ++j) {
        const double* d = arch[j].d;
        if (finder.RayIndex(d[4], d[5]) >= endRay)
            break;
        ++beyond;
        EXPECT_LE(std::fabs((d[4] - end.at.x) * end.normal.x + (d[5] - end.at.y) * end.normal.y), 8.0) << j;
        EXPECT_GT(d[5], end.at.y) << j;
        if (j > 1) {
            EXPECT_LT(d[5], arch[j - 1].d[5]) << j;
        }
    }
    EXPECT_GT(beyond, 80);   // at least the 40 mm extension of the reference level
    delete[] vol->job.m_pArchRecords;
}

TEST(ZCFMandible, GapAndShortVariants)
{
    {
        // Gap: the incisors and the alveolar bone above 22 mm are missing over 30 degrees around straight up. The
        // levels above that height (level 136 and smaller) lose their front and no level beyond them keeps one: the
        // jaw bottom rises above them and the arch comes from the body below the cut.
        const auto phantomHeld = vx::test::SharedPhantom(MandibleSpec(MandibleVariant::Gap));
        const PhantomVolume& phantom = *phantomHeld;
        auto vol = VolumeOf(phantom);
        RayTable table(vol->job);
        CZCFCurveFinder finder(&vol->job);
        ASSERT_TRUE(finder.ExtractBoundaries());
        EXPECT_GE(finder.m_sJawBottom, 135);
        ASSERT_TRUE(finder.FitArch());
        ExpectCloseArch(CheckArch(finder, vol->job.m_pArchRecords, phantom.truth), "gap");
        delete[] vol->job.m_pArchRecords;
    }
    {
        // Short: no rami, the body ends in front of the ray centre's row, so the reference level's centre line starts
        // after the ray pointing straight left and ends before the one pointing straight right: 60 mm extensions.
        const auto phantomHeld = vx::test::SharedPhantom(MandibleSpec(MandibleVariant::Short));
        const PhantomVolume& phantom = *phantomHeld;
        auto vol = VolumeOf(phantom);
        RayTable table(vol->job);
        CZCFCurveFinder finder(&vol->job);
        ASSERT_TRUE(finder.ExtractBoundaries());
        const ZCFRayRecord* ref = table.levels[std::max<int>(finder.m_sReferenceLevel, finder.m_sJawBottom + 1)].data();
        int first = 1;
        while (first <= 6800 && !ref[first].HasC())
            ++first;
        int last = 6800;
        while (last >= 1 && !ref[last].HasC())
            --last;
        EXPECT_GT(first, finder.m_nLeftRay);
        EXPECT_LT(last, finder.m_nRightRay);
        ASSERT_TRUE(finder.FitArch());
        const ArchCheck c = CheckArch(finder, vol->job.m_pArchRecords, phantom.truth);
        ExpectCloseArch(c, "short");
        // The left extension: 60 mm (120 points) from the end of the (trimmed) centre line, less its 3 mm cap and the
        // 5 mm margin.
        EXPECT_GE(c.beforeSpan, 104);
        delete[] vol->job.m_pArchRecords;
    }
}

// A toothless lower jaw under a toothless upper jaw, the mouth closed: the reference level that the front-most bone
// gives lies between the two ridges, where the arch built is no jaw's and is refused; the arch is looked for again on
// the nearest levels whose centre line lies in bone, and found along the lower jaw's body.
TEST(ZCFMandible, AToothlessLowerJawUnderAToothlessUpperJawIsFoundAlongItsBody)
{
    PhantomSpec spec;   // the head, 320 x 320 x 180 at 0.5 mm
    spec.teeth = false;
    const auto phantomHeld = vx::test::SharedPhantom(spec);
    const PhantomVolume& phantom = *phantomHeld;
    auto vol = VolumeOf(phantom);
    RayTable table(vol->job);
    CZCFCurveFinder finder(&vol->job);
    ASSERT_TRUE(finder.ExtractBoundaries());
    const int reference = std::max<int>(finder.m_sReferenceLevel, finder.m_sJawBottom + 1);
    EXPECT_FALSE(phantom.truth.Arch(reference - 1, Jaw::Mandible));
    ASSERT_FALSE(finder.AlternateReferenceLevels().empty());
    ASSERT_TRUE(finder.FitPlausibleArch());
    EXPECT_NE(finder.m_sReferenceLevel, reference);
    EXPECT_TRUE(phantom.truth.Arch(finder.m_sReferenceLevel - 1, Jaw::Mandible));
    ExpectCloseArch(CheckArch(finder, vol->job.m_pArchRecords, phantom.truth), "toothless lower jaw");
    delete[] vol->job.m_pArchRecords;
}

// The same jaws in a field whose edge cuts the lower jaw's side on the levels toward its lower border, as a gantry
// tilt's field end does: from 1.5 mm above the level the arch is first looked for again on, down to the lower
// border, a straight edge takes 4 mm of the body's buccal side on its left, beyond the front. There the arch is
// refused as cut; it is looked for once more 3 mm back toward the reference level, where the field holds the jaw
// whole, and found along its body.
TEST(ZCFMandible, AToothlessLowerJawWhoseSideTheFieldCutsBelowIsFoundWhereTheFieldHoldsIt)
{
    PhantomSpec spec;   // the head, 320 x 320 x 180 at 0.5 mm
    spec.teeth = false;
    const auto phantomHeld = vx::test::SharedPhantom(spec);
    const PhantomVolume& phantom = *phantomHeld;
    constexpr std::int16_t kFill = -3024;
    int alternate = 0;
    std::size_t at = 2;   // the truth's arch point where the edge cuts it
    const ArchLevel* level = nullptr;
    {
        auto whole = VolumeOf(phantom);
        whole->job.m_sFillValue = kFill;
        RayTable table(whole->job);
        CZCFCurveFinder finder(&whole->job);
        ASSERT_TRUE(finder.ExtractBoundaries());
        const std::vector<int> alternates = finder.AlternateReferenceLevels();
        ASSERT_FALSE(alternates.empty());
        alternate = alternates.front();
        level = phantom.truth.Arch(alternate - 1, Jaw::Mandible);
        ASSERT_TRUE(level && level->points.size() > 8);
        // Two thirds of the way from the front to the ray pointing straight left: the side, not the front.
        const int ray = finder.m_nLeftRay + (finder.m_nRightRay - finder.m_nLeftRay) / 6;
        for (std::size_t i = 3; i + 2 < level->points.size(); ++i)
            if (std::abs(finder.RayIndex(level->points[i].x, level->points[i].y) - ray)
                < std::abs(finder.RayIndex(level->points[at].x, level->points[at].y) - ray))
                at = i;
    }
    // The edge: a line along the arch there, 4 mm inside the body's buccal face, over 10 mm of the arch.
    const std::vector<Point2>& arch = level->points;
    const Point2 p = arch[at], a = arch[at - 2], b = arch[at + 2];
    double nx = a.y - b.y, ny = b.x - a.x;
    const double len = std::hypot(nx, ny);
    nx /= len;
    ny /= len;
    const Point2 mid = arch[arch.size() / 2];
    if ((mid.x - p.x) * nx + (mid.y - p.y) * ny > 0.0) {   // outward: away from the arch's front
        nx = -nx;
        ny = -ny;
    }
    const std::size_t plane = std::size_t(phantom.columns) * phantom.rows;
    const std::int16_t* slice = phantom.samples.data() + std::size_t(alternate - 1) * plane;
    double face = 0.0;   // pixels from the arch point out to the last bone sample
    for (double t = 0.0; t < 30.0; t += 0.5) {
        const long x = std::lround(p.x + t * nx), y = std::lround(p.y + t * ny);
        if (slice[std::size_t(y) * phantom.columns + std::size_t(x)] >= 300)
            face = t;
    }
    const double edge = face - 4.0 / phantom.voxelSizeMm;
    ASSERT_GT(edge, 0.0);
    const double reach = 5.0 / phantom.voxelSizeMm;   // along the arch either way
    auto vol = VolumeOf(phantom);
    vol->job.m_sFillValue = kFill;
    for (int z = alternate - 1 - 3; z < phantom.slices; ++z)
        for (int y = 0; y < phantom.rows; ++y)
            for (int x = 0; x < phantom.columns; ++x)
                if ((x - p.x) * nx + (y - p.y) * ny > edge && std::fabs((x - p.x) * ny - (y - p.y) * nx) < reach)
                    vol->samples[std::size_t(z) * plane + std::size_t(y) * phantom.columns + std::size_t(x)] = kFill;
    RayTable table(vol->job);
    CZCFCurveFinder finder(&vol->job);
    ASSERT_TRUE(finder.ExtractBoundaries());
    ASSERT_TRUE(finder.FitPlausibleArch());
    EXPECT_LT(finder.m_sReferenceLevel, alternate - 3);
    EXPECT_TRUE(phantom.truth.Arch(finder.m_sReferenceLevel - 1, Jaw::Mandible));
    ExpectCloseArch(CheckArch(finder, vol->job.m_pArchRecords, phantom.truth),
                    "toothless lower jaw, its side cut below");
    delete[] vol->job.m_pArchRecords;
}

// A toothless lower jaw on slices of 7.5 mm, brought to the pixel spacing as the load does (each new slice a straight
// blend of the two written around it): the blend spreads the ridge's crest over 7.5 mm, fainter than the jaw below.
// The arch looked for a little way into the jaw still lies within that blur and is refused; it is looked for once
// more further in, and found along the ridge.
TEST(ZCFMandible, AToothlessRidgeOnThickSlicesIsFoundBelowTheBlurOverItsCrest)
{
    PhantomSpec spec = MandibleSpec(MandibleVariant::Teeth);
    spec.teeth = false;
    spec.resorbedMm = 2.0;
    spec.slices = 9;
    spec.sliceSpacingMm = 7.5;
    const auto thickHeld = vx::test::SharedPhantom(spec);
    const PhantomVolume& thick = *thickHeld;
    const int per = 15, slices = (thick.slices - 1) * per + 1;
    const std::size_t size = std::size_t(thick.columns) * thick.rows;
    std::vector<std::int16_t> samples(size * slices);
    for (int z = 0; z < slices; ++z) {
        const int k = std::min(z / per, thick.slices - 2);
        const double w = double(z - k * per) / per;
        for (std::size_t i = 0; i < size; ++i)
            samples[z * size + i] = static_cast<std::int16_t>(
                std::lround((1.0 - w) * thick.samples[k * size + i] + w * thick.samples[(k + 1) * size + i]));
    }
    auto vol = std::make_unique<MicroVolume>(thick.columns, thick.rows, slices, thick.voxelSizeMm, 0.5, samples);
    vol->job.m_sFillValue = -1000;
    RayTable table(vol->job);
    CZCFCurveFinder finder(&vol->job);
    ASSERT_TRUE(finder.ExtractBoundaries());
    const std::vector<int> alternates = finder.AlternateReferenceLevels();
    ASSERT_FALSE(alternates.empty());
    ASSERT_TRUE(finder.FitPlausibleArch());
    EXPECT_GT(finder.m_sReferenceLevel, alternates.front());
    ExpectCloseArch(CheckArch(finder, vol->job.m_pArchRecords, thick.truth), "toothless ridge on thick slices");
    delete[] vol->job.m_pArchRecords;
}
