// The arch detections (panoramic mandible and maxilla, Zavrin) on the kinds of studies clinics send,
// each made by the phantom generator with its truth at a small size and held as the program holds it once loaded
// (thick slices brought to the pixel spacing): every detection meets its goals, or fails
// where the study does not hold the anatomy; the panoramic maxilla of a pitched head is searched on the oblique plane
// of its teeth and put back on an axial slice, on these slices twice the pixel as on the benchmark's fine and 2.5
// times the pixel ones; the small head pitched back, whose upper arch the 1 mm slices cut into few levels, must at
// least never report a wrong arch. Pixels of 0.3 mm take the averaged path of fine pixels; the 128 mm field of
// 0.4 mm pixels puts the chin's front near the field's edge. The canals, slow under the sanitizers, are traced on
// slices 2.5 times the pixel by the canal tests, and on every condition by the detection_accuracy benchmark.
#include "tools/detectcheck/DetectionAccuracy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

using namespace vx::detectcheck;

namespace {

enum class Expect {
    Accurate,   // found and within the goals
    Fails,      // not found
    NeverWrong, // within the goals when found
};

struct Expectations {
    Expect mandible, maxilla, zavrin;
};

void Check(const DetectionFigures& f, Expect expect, const std::string& what, bool canal = false)
{
    std::printf("%-28s found %d slice %4d mean %6.2f max %6.2f coverage %5.1f %% (%.0f ms) %s\n", what.c_str(),
                f.found ? 1 : 0, f.slice, f.meanMm, f.maxMm, 100.0 * f.coverage, f.ms, f.note.c_str());
    const bool goals = canal ? f.MeetsCanalGoals() : f.MeetsArchGoals();
    switch (expect) {
    case Expect::Accurate:
        EXPECT_TRUE(goals) << what;
        break;
    case Expect::Fails:
        EXPECT_FALSE(f.found) << what;
        break;
    case Expect::NeverWrong:
        EXPECT_TRUE(!f.found || goals) << what;
        break;
    }
}

// The tables below: each condition's expectations.
const std::map<std::string, Expectations>& ConditionsTable()
{
    using E = Expect;
    static const std::map<std::string, Expectations> table = {
        {"slices 1.0 / pixels 0.4", {E::Accurate, E::Accurate, E::Accurate}},
        // Brought to 0.3 mm slices at load: the maxilla lies as far above the mandible as on thick slices.
        {"slices 1.0 / pixels 0.3", {E::Accurate, E::Accurate, E::Accurate}},
        {"pitch +12", {E::Accurate, E::Accurate, E::Accurate}},
        // The upper front teeth near the top of the field, the palate behind them far higher than at the back.
        {"pitch -12", {E::Accurate, E::Accurate, E::Accurate}},
        {"neck 40 mm", {E::Accurate, E::Accurate, E::Accurate}},
        {"field 90 mm", {E::Fails, E::Fails, E::Fails}},
        {"no teeth", {E::NeverWrong, E::NeverWrong, E::NeverWrong}},
    };
    return table;
}

// Heads seated turned about their vertical axis or tilted, alone and together: every arch is found right (a right arch
// is never refused by the plausibility check) or, where the detection cannot follow the head, refused rather than
// shown wrong; the canals follow. Whole detections on 0.4 mm pixels are slow under
// the sanitizers: the small table holds two of the turns on 1 mm slices of the small field; the detection_accuracy
// benchmark runs them all at full size, on 0.4 mm voxels and on 1 mm slices.
const std::map<std::string, Expectations>& TurnedHeadsTable()
{
    using E = Expect;
    static const std::map<std::string, Expectations> table = {
        {"yaw -15 / slices 1.0 / pixels 0.4", {E::Accurate, E::Accurate, E::Accurate}},
        // The axial slices cut the upper teeth across: the maxilla is found on the plane of its teeth.
        {"pitch +8 yaw +10 / slices 1.0 / pixels 0.4", {E::Accurate, E::Accurate, E::Accurate}},
    };
    return table;
}

// The detections of one condition meet its row of the table.
void CheckCondition(const DetectionCondition& c, const Expectations& e)
{
    const PhantomVolume volume = LoadedPhantom(c.spec);
    const ArchFigures pano = RunPanoramicDetection(volume);
    Check(pano.mandible, e.mandible, c.name + ", mandible");
    Check(pano.maxilla, e.maxilla, c.name + ", maxilla");
    Check(RunZavrinDetection(volume), e.zavrin, c.name + ", Zavrin");
    // Both canals, traced between their marked ends, wherever the study holds the jaws.
    if (c.holdsArches)
        for (const char* side : {"right", "left"})
            Check(RunCanalDetection(volume, side), Expect::Accurate, c.name + ", canal " + side, true);
}

// Every condition of the list has its row in the table, and every row its condition.
void ExpectTableCoversConditions(const std::vector<DetectionCondition>& conditions,
                                 const std::map<std::string, Expectations>& table)
{
    std::map<std::string, int> listed;
    for (const DetectionCondition& c : conditions) {
        ++listed[c.name];
        EXPECT_EQ(table.count(c.name), 1u) << c.name;
    }
    for (const auto& [name, row] : table)
        EXPECT_EQ(listed[name], 1) << name;
}

} // namespace

// One case per condition, so that the conditions' whole detections spread over the processes that run the cases.
struct ConditionCase {
    bool turned;   // from the turned heads' list, else from the conditions'
    std::size_t index;
};

static std::vector<ConditionCase> AllConditionCases()
{
    std::vector<ConditionCase> cases;
    for (std::size_t i = 0; i < DetectionConditions(false).size(); ++i)
        cases.push_back({false, i});
    for (std::size_t i = 0; i < TurnedHeadConditions(false).size(); ++i)
        cases.push_back({true, i});
    return cases;
}

static void PrintTo(const ConditionCase& c, std::ostream* out)
{
    *out << (c.turned ? "turned head " : "condition ") << c.index;
}

class DetectionConditionCase : public testing::TestWithParam<ConditionCase> {};

TEST(DetectionConditionTables, EveryConditionHasItsRowOfExpectations)
{
    ExpectTableCoversConditions(DetectionConditions(false), ConditionsTable());
    ExpectTableCoversConditions(TurnedHeadConditions(false), TurnedHeadsTable());
}

// Each detection meets its goals, or fails where the study lacks the anatomy; turned and tilted heads keep their
// arches.
TEST_P(DetectionConditionCase, EachDetectionMeetsItsGoalsOrFailsWhereTheStudyLacksTheAnatomy)
{
    const ConditionCase p = GetParam();
    const std::vector<DetectionCondition> list = p.turned ? TurnedHeadConditions(false) : DetectionConditions(false);
    const std::map<std::string, Expectations>& table = p.turned ? TurnedHeadsTable() : ConditionsTable();
    ASSERT_LT(p.index, list.size());
    const DetectionCondition& c = list[p.index];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(table.count(c.name), 1u) << c.name;
    CheckCondition(c, table.at(c.name));
}

INSTANTIATE_TEST_SUITE_P(Small, DetectionConditionCase, testing::ValuesIn(AllConditionCases()),
                         [](const testing::TestParamInfo<ConditionCase>& info) {
                             const std::vector<DetectionCondition> list = info.param.turned
                                 ? TurnedHeadConditions(false)
                                 : DetectionConditions(false);
                             std::string name;
                             for (char ch : list[info.param.index].name)
                                 if (std::isalnum(static_cast<unsigned char>(ch)))
                                     name += ch;
                                 else if (ch == '+' || ch == '-')
                                     name += ch == '+' ? "Plus" : "Minus";
                                 else if (!name.empty() && name.back() != '_')
                                     name += '_';
                             while (!name.empty() && name.back() == '_')
                                 name.pop_back();
                             return name;
                         });

// A dry skull's cranium, no lower jaw and no teeth, untilted and straightened after gantry tilts both ways (its head
// pitched by the tilt, the lower slices' fields moved by the table): palate, skull base, orbits and vault hold no arch,
// and no detection may report one (on 1.0 mm pixels the vault's ring looks like a maxilla, on 0.8 mm the toothless
// upper jaw like a mandible).
class JawlessSkullCase : public testing::TestWithParam<std::size_t> {};

TEST_P(JawlessSkullCase, NoDetectionReportsAnArch)
{
    const std::vector<DetectionCondition> list = JawlessSkullConditions(false);
    ASSERT_LT(GetParam(), list.size());
    const DetectionCondition& c = list[GetParam()];
    SCOPED_TRACE(c.name);
    const PhantomVolume volume = StraightenedPhantom(c);
    const ArchFigures pano = RunPanoramicDetection(volume, LowestSample(volume));
    Check(pano.mandible, Expect::Fails, c.name + ", mandible");
    Check(pano.maxilla, Expect::Fails, c.name + ", maxilla");
    Check(RunZavrinDetection(volume), Expect::Fails, c.name + ", Zavrin");
}

INSTANTIATE_TEST_SUITE_P(Small, JawlessSkullCase, testing::Range<std::size_t>(0, JawlessSkullConditions(false).size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             const DetectionCondition c = JawlessSkullConditions(false)[info.param];
                             const double tilt = c.gantryTiltDeg;
                             return (tilt == 0.0 ? std::string("Untilted")
                                                 : std::string(tilt > 0 ? "TiltPlus" : "TiltMinus")
                                                       + std::to_string(std::lround(std::fabs(tilt) * 10)))
                                    + "_Pixels" + std::to_string(std::lround(c.spec.voxelSizeMm * 10));
                         });

// The upper jaw alone (a dry skull's cranium with its upper teeth, on 2.5 mm slices): the maxilla is found right,
// the mandible search's find (the upper jaw, under its palate) is not reported, and Zavrin never reports a wrong arch.
class UpperJawCase : public testing::TestWithParam<std::size_t> {};

TEST_P(UpperJawCase, TheMaxillaIsFoundAndNoMandible)
{
    const std::vector<DetectionCondition> list = UpperJawConditions(false);
    ASSERT_LT(GetParam(), list.size());
    const DetectionCondition& c = list[GetParam()];
    SCOPED_TRACE(c.name);
    const PhantomVolume volume = LoadedPhantom(c.spec);
    const ArchFigures pano = RunPanoramicDetection(volume, LowestSample(volume));
    Check(pano.mandible, Expect::Fails, c.name + ", mandible");
    Check(pano.maxilla, Expect::Accurate, c.name + ", maxilla");
    Check(RunZavrinDetection(volume), Expect::NeverWrong, c.name + ", Zavrin");
}

INSTANTIATE_TEST_SUITE_P(Small, UpperJawCase, testing::Range<std::size_t>(0, UpperJawConditions(false).size()));

// A head pitched 4 degrees: its upper teeth lie in a plane the axial slices cut across, so the maxilla is searched on
// that plane (at full size the axial slice leaves the upper molars behind), and Zavrin's curve, on a slice that cuts
// the lower front teeth and the upper molars, is right for the jaw it follows.
TEST(DetectionConditions, SlightlyPitchedHeadHasItsMaxillaOnTheTeethsPlane)
{
    PhantomSpec spec{.columns = 320, .rows = 320, .slices = 75, .voxelSizeMm = 0.4, .sliceSpacingMm = 1.0};
    spec.pitchDegrees = 4.0;
    const PhantomVolume volume = LoadedPhantom(spec);
    const ArchFigures pano = RunPanoramicDetection(volume);
    Check(pano.mandible, Expect::Accurate, "pitch +4, mandible");
    Check(pano.maxilla, Expect::Accurate, "pitch +4, maxilla");
    EXPECT_NEAR(pano.maxillaPitchDeg, 4.0, 2.0);
    Check(RunZavrinDetection(volume), Expect::Accurate, "pitch +4, Zavrin");
}
