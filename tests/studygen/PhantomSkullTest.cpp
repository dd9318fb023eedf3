// The skull anatomy: its default grid puts the condyles where the TMJ screen looks, its truth lists the landmarks,
// and the samples at the landmarks are the tissues they name. The cranium: the same skull dry, without its mandible.
#include "tools/studygen/GroundTruth.h"
#include "tools/studygen/Phantom.h"
#include "tools/studygen/StudyWriter.h"

#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::studygen;

namespace {

// The whole skull in a coarse grid (160 x 160 x 230 mm).
PhantomSpec SmallSkull()
{
    PhantomSpec spec{.columns = 100, .rows = 100, .slices = 144, .voxelSizeMm = 1.6, .sliceSpacingMm = 1.6};
    spec.anatomy = JawAnatomy::Skull;
    return spec;
}

int At(const PhantomVolume& v, const Point3& p, double dy = 0.0, double dz = 0.0)
{
    return v.At(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y + dy)),
                static_cast<int>(std::lround(p.z + dz)));
}

// The truth written to a file of the sandbox reads back the same.
void ExpectTruthReadsBack(const GroundTruth& truth, const QString& name)
{
    const std::string path = (vx::test::SandboxRoot() + u'/' + name).toStdString();
    ASSERT_TRUE(WriteGroundTruth(truth, path, nullptr));
    GroundTruth read;
    std::string readError;
    ASSERT_TRUE(ReadGroundTruth(path, &read, &readError)) << readError;
    EXPECT_EQ(read, truth);
}

} // namespace

TEST(PhantomSkull, DefaultGridTruthAndCommandLine)
{
    // The skull's and the cranium's default grids.
    const struct {
        const char* word;
        JawAnatomy anatomy;
        VolumeGrid grid;
    } defaults[] = {
        {"skull", JawAnatomy::Skull, {320, 320, 460, 0.5, 0.5}},
        {"cranium", JawAnatomy::Cranium, {320, 320, 280, 0.5, 0.5}},
    };
    StudySpec study;
    QString root, error;
    for (const auto& d : defaults) {
        ASSERT_TRUE(ParseMakeStudyArguments({QStringLiteral("--anatomy"), QString::fromLatin1(d.word), QStringLiteral("r")},
                                            &study, &root, &error))
            << error.toStdString();
        EXPECT_EQ(study.phantom.anatomy, d.anatomy) << d.word;
        EXPECT_EQ(study.phantom.Grid(), d.grid) << d.word;
    }
    ASSERT_TRUE(ParseMakeStudyArguments({QStringLiteral("--anatomy"), QStringLiteral("skull"), QStringLiteral("r")},
                                        &study, &root, &error));
    const GroundTruth truth = MakeGroundTruth(study.phantom);
    StudySpec sized;
    ASSERT_TRUE(ParseMakeStudyArguments({QStringLiteral("--anatomy"), QStringLiteral("skull"), QStringLiteral("--size"),
                                         QStringLiteral("64x64x90"), QStringLiteral("r")},
                                        &sized, &root, &error));
    EXPECT_EQ(sized.phantom.slices, 90);

    EXPECT_EQ(truth.anatomy, "skull");
    // The condylar heads 230 slices above the lowest slice.
    ASSERT_TRUE(truth.hasCondyles);
    EXPECT_DOUBLE_EQ(truth.Condyle(Side::Right).z, 459.0 - 230.0);
    EXPECT_DOUBLE_EQ(truth.Condyle(Side::Left).z, 459.0 - 230.0);
    for (const char* name : {"sella", "nasion", "porion-right", "porion-left", "orbitale-right", "orbitale-left", "ans",
                             "pns", "menton", "pogonion", "gonion-right", "gonion-left", "basion"}) {
        const Landmark* l = truth.FindLandmark(name);
        ASSERT_NE(l, nullptr) << name;
        EXPECT_TRUE(l->at.x >= 0 && l->at.x < 320 && l->at.y >= 0 && l->at.y < 320 && l->at.z >= 0 && l->at.z < 460)
            << name;
    }
    EXPECT_EQ(truth.landmarks.size(), 13u);
    // Right landmarks at small columns; the airway runs from the lowest slice up to below the skull base.
    EXPECT_LT(truth.FindLandmark("porion-right")->at.x, 160);
    EXPECT_GT(truth.FindLandmark("porion-left")->at.x, 160);
    ASSERT_FALSE(truth.airway.empty());
    EXPECT_EQ(truth.airway.back().slice, 459);
    EXPECT_GT(truth.airway.front().slice, truth.FindLandmark("basion")->at.z);

    // Version 3 keeps the landmarks; the head keeps no landmark and the file reads back the same.
    ExpectTruthReadsBack(truth, QStringLiteral("skull-truth.txt"));
    EXPECT_TRUE(MakeGroundTruth(PhantomSpec{}).landmarks.empty());
}

TEST(PhantomSkull, LandmarksLieOnTheTissuesTheyName)
{
    const PhantomVolume v = GeneratePhantom(SmallSkull());
    const GroundTruth& t = v.truth;
    const double mm = 1.0 / v.voxelSizeMm;
    // The sella's pit: soft tissue in bone (bone below the pit's floor).
    const Point3 sella = t.FindLandmark("sella")->at;
    EXPECT_LT(At(v, sella), 300);
    EXPECT_GT(At(v, sella, 0.0, 7.0 * mm), 800);
    // The nasion in bone, air in front of the face.
    const Point3 nasion = t.FindLandmark("nasion")->at;
    EXPECT_GT(At(v, nasion), 800);
    EXPECT_LT(At(v, nasion, -6.0 * mm), -500);
    // The porion: air below it (the ear canal), dense petrous bone above it.
    for (const char* side : {"porion-right", "porion-left"}) {
        const Point3 porion = t.FindLandmark(side)->at;
        EXPECT_LT(At(v, porion, 0.0, 2.0 * mm), -500) << side;
        EXPECT_GT(At(v, porion, 0.0, -2.0 * mm), 1800) << side;
    }
    // The menton: bone above, air below the chin.
    const Point3 menton = t.FindLandmark("menton")->at;
    EXPECT_GT(At(v, menton, 0.0, -2.0 * mm), 800);
    EXPECT_LT(At(v, menton, 0.0, 3.0 * mm), -500);
    // The airway reaches the lowest slice; the mouth is closed: no air in front of the airway between the jaws.
    const AirwayLevel& lowest = t.airway.back();
    EXPECT_LT(v.At(static_cast<int>(lowest.centre.x), static_cast<int>(lowest.centre.y), v.slices - 1), -900);
    const Point3 ans = t.FindLandmark("ans")->at;
    const Point3 menton2 = t.FindLandmark("menton")->at;
    for (double z = ans.z + 2.0; z < menton2.z - 2.0; z += 1.0)
        EXPECT_GT(v.At(v.columns / 2, static_cast<int>(std::lround(ans.y + 12.0 * mm)), static_cast<int>(z)), -500)
            << z;
}

// The cranium is the skull's bone without the mandible, dry: no condyle (its fossa stays), nothing but air where the
// skull has soft tissue, and no lower jaw in the truth (no mandible arch, canal, condyle or landmark on it); its upper
// teeth only when asked for. Both grids end at the same height, 2 mm slices: slice z lies at one height in both.
TEST(PhantomSkull, CraniumIsTheSkullsBoneWithoutItsMandible)
{
    PhantomSpec skullSpec{.columns = 100, .rows = 100, .slices = 116, .voxelSizeMm = 1.6, .sliceSpacingMm = 2.0};
    skullSpec.anatomy = JawAnatomy::Skull;
    PhantomSpec craniumSpec = skullSpec;
    craniumSpec.anatomy = JawAnatomy::Cranium;
    craniumSpec.teeth = false;
    PhantomSpec withNeck = craniumSpec;
    withNeck.neckMm = 10.0;
    EXPECT_FALSE(CheckPhantomSpec(withNeck).empty());
    craniumSpec.slices = 73;   // its lowest slice 86 mm (43 slices) above the skull's, both up to the same top
    const PhantomVolume skull = GeneratePhantom(skullSpec);
    const PhantomVolume cranium = GeneratePhantom(craniumSpec);
    for (int z = 0; z < cranium.slices; ++z)
        for (int y = 0; y < cranium.rows; ++y)
            for (int x = 0; x < cranium.columns; ++x)
                if (cranium.At(x, y, z) >= 600) {
                    ASSERT_GE(skull.At(x, y, z), 300) << x << " " << y << " " << z;
                }
    // The lowest slice, 6 mm below the occlusal plane: the skull's soft tissue and teeth, the cranium's air.
    int soft = 0;
    for (int y = 0; y < cranium.rows; ++y)
        for (int x = 0; x < cranium.columns; ++x) {
            EXPECT_LT(cranium.At(x, y, cranium.slices - 1), -900) << x << " " << y;
            soft += skull.At(x, y, cranium.slices - 1) > -500 ? 1 : 0;
        }
    EXPECT_GT(soft, 1000);
    // The condyles' places hold air, the fossae above them bone.
    ASSERT_TRUE(skull.truth.hasCondyles);
    for (Side side : {Side::Right, Side::Left}) {
        const Point3 c = skull.truth.Condyle(side);
        EXPECT_GT(At(skull, c), 150);
        EXPECT_LT(At(cranium, c), -500);
        const double roof = skull.truth.fossae[static_cast<int>(side)].roofZ - 1.0;   // a slice above the roof's inside
        EXPECT_GT(At(skull, c, 0.0, roof - c.z), 300);
        EXPECT_GT(At(cranium, c, 0.0, roof - c.z), 300);
    }

    const GroundTruth& truth = cranium.truth;
    EXPECT_EQ(truth.anatomy, "cranium");
    EXPECT_FALSE(truth.hasCondyles);
    EXPECT_TRUE(truth.canalLines.empty());
    EXPECT_TRUE(truth.archCurve.empty());
    EXPECT_TRUE(truth.teeth.empty());
    for (const ArchLevel& level : truth.arches)
        EXPECT_EQ(level.jaw, Jaw::Maxilla) << level.slice;
    EXPECT_FALSE(truth.arches.empty());
    for (const char* name : {"menton", "pogonion", "gonion-right", "gonion-left"})
        EXPECT_EQ(truth.FindLandmark(name), nullptr) << name;
    EXPECT_EQ(truth.landmarks.size(), 9u);
    PhantomSpec withTeeth = craniumSpec;
    withTeeth.teeth = true;
    const GroundTruth toothed = MakeGroundTruth(withTeeth);
    EXPECT_EQ(toothed.teeth.size(), 14u);
    for (const ToothCentre& tooth : toothed.teeth)
        EXPECT_LT(tooth.number, 30) << tooth.number;

    ExpectTruthReadsBack(truth, QStringLiteral("cranium-truth.txt"));
}
