// The shape and place check of automatic arches: a horseshoe in bone, open behind, passes; curves that are no jaw's
// arch fail with their reason.
#include "detection/ArchPlausibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace vx::detection;

namespace {

constexpr int kSize = 300;
constexpr double kPixel = 0.5;

// The horseshoe x = 150 + 90 t, y = 40 + 150 t^2 (pixels) for t in [-0.8, 0.8]: 72 mm wide, 48 mm deep; turned
// by `degrees` about (150, 90) as a head seated turned about its vertical axis.
ArchCurvePoint Horseshoe(double t, double degrees = 0.0)
{
    const double a = degrees * 3.14159265358979 / 180.0, x = 90.0 * t, y = 150.0 * t * t - 50.0;
    return {150.0 + std::cos(a) * x - std::sin(a) * y, 90.0 + std::sin(a) * x + std::cos(a) * y};
}

std::vector<ArchCurvePoint> Curve(double from, double to, const std::function<ArchCurvePoint(double, int)>& at)
{
    std::vector<ArchCurvePoint> line;
    const int n = 160;
    for (int i = 0; i <= n; ++i)
        line.push_back(at(from + (to - from) * i / n, i));
    return line;
}

// A slice with a jaw's body along the horseshoe (t within +-reach), in soft tissue: a band 10 mm across (20 pixels),
// cortical plates 2 mm thick around a marrow core; moved `rows` rows toward the front.
std::vector<std::int16_t> BoneSlice(double degrees = 0.0, int rows = 0, double reach = 0.8)
{
    std::vector<std::int16_t> s(kSize * kSize, 40);
    for (const auto& [radius, value] : {std::pair{10, 1400}, std::pair{6, 500}})
        for (int i = 0; i <= 4000; ++i) {
            const ArchCurvePoint p = Horseshoe(-reach + 2.0 * reach * i / 4000, degrees);
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    if (dx * dx + dy * dy <= radius * radius)
                        s[std::size_t(std::lround(p.y) + dy - rows) * kSize + std::size_t(std::lround(p.x) + dx)] = value;
        }
    return s;
}

} // namespace

TEST(ArchPlausibility, HorseshoeInBonePassesAndEveryOtherCurveFailsWithItsReason)
{
    const std::vector<std::int16_t> slice = BoneSlice();
    const std::vector<std::int16_t> turnedLeft = BoneSlice(15.0), turnedRight = BoneSlice(-15.0),
                                    turnedFar = BoneSlice(40.0);
    std::vector<std::int16_t> cut = slice;   // the field ends 10 mm behind the front of the arch
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < kSize; ++x)
            cut[std::size_t(y) * kSize + x] = -2000;
    // Bone closing the space behind the arch: a band from one end around the back to the other (a ring, as the
    // braincase's wall), or a plate filling it; the ring with its back beyond the field's edge is open again.
    std::vector<std::int16_t> ring = slice, plate = slice;
    for (int i = 0; i <= 4000; ++i) {
        const double a = 3.14159265358979 * i / 4000;
        const int x = static_cast<int>(std::lround(150.0 + 72.0 * std::cos(a)));
        const int y = static_cast<int>(std::lround(136.0 + 84.0 * std::sin(a)));
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                ring[std::size_t(y + dy) * kSize + std::size_t(x + dx)] = 1400;
    }
    for (int y = 136; y < kSize; ++y)
        for (int x = 60; x <= 240; ++x)
            plate[std::size_t(y) * kSize + x] = 1400;
    // The field's edge across the arch's front: cutting away all but its inner 3 mm, or grazing its outer face.
    std::vector<std::int16_t> cutDeep = slice, grazed = slice, cut2mm = slice;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < kSize; ++x)
            cutDeep[std::size_t(y) * kSize + x] = -2000;
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < kSize; ++x)
            grazed[std::size_t(y) * kSize + x] = -2000;
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < kSize; ++x)
            cut2mm[std::size_t(y) * kSize + x] = -2000;
    // The jaw's body going on 20 mm beyond the core's end (a jaw longer than the core).
    const std::vector<std::int16_t> longJaw = BoneSlice(0.0, 0, 0.95);
    std::vector<std::int16_t> ringCut = ring;
    for (int y = 200; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ringCut[std::size_t(y) * kSize + x] = -2000;
    auto horseshoe = [](double t, int) { return Horseshoe(t); };
    auto turned = [](double degrees) { return [degrees](double t, int) { return Horseshoe(t, degrees); }; };
    struct Case {
        const char* what;
        std::vector<ArchCurvePoint> curve;
        const std::vector<std::int16_t>* slice;
        ArchFault fault;
    };
    const Case cases[] = {
        {"horseshoe", Curve(-0.8, 0.8, horseshoe), &slice, ArchFault::None},
        {"reversed", Curve(0.8, -0.8, horseshoe), &slice, ArchFault::None},
        // A head seated turned keeps its arch; one turned further than any seating is no arch found right.
        {"turned 15 degrees", Curve(-0.8, 0.8, turned(15.0)), &turnedLeft, ArchFault::None},
        {"turned -15 degrees", Curve(0.8, -0.8, turned(-15.0)), &turnedRight, ArchFault::None},
        {"turned 40 degrees", Curve(-0.8, 0.8, turned(40.0)), &turnedFar, ArchFault::Asymmetric},
        // Beyond the core the ends step 6 mm inward behind the last molars, then run back through the rami.
        {"ends stepping inward", [] {
             std::vector<ArchCurvePoint> line{{Horseshoe(-0.8).x + 24.0, Horseshoe(-0.8).y + 60.0},
                                              {Horseshoe(-0.8).x + 12.0, Horseshoe(-0.8).y + 8.0}};
             for (const ArchCurvePoint& p : Curve(-0.8, 0.8, [](double t, int) { return Horseshoe(t); }))
                 line.push_back(p);
             line.push_back({Horseshoe(0.8).x - 12.0, Horseshoe(0.8).y + 8.0});
             line.push_back({Horseshoe(0.8).x - 24.0, Horseshoe(0.8).y + 60.0});
             return line;
         }(), &slice, ArchFault::None},
        {"zig-zag", Curve(-0.8, 0.8, [](double t, int i) {
             // Across the curve, alternately outward and inward.
             ArchCurvePoint p = Horseshoe(t);
             const double nx = 300.0 * t, ny = -90.0, len = std::hypot(nx, ny), off = (i / 4) % 2 ? 8.0 : -8.0;
             return ArchCurvePoint{p.x + off * nx / len, p.y + off * ny / len};
         }), &slice, ArchFault::Rough},
        {"loop", Curve(0.0, 2.2 * 3.14159265, [](double a, int) {
             return ArchCurvePoint{150.0 + 60.0 * std::cos(a), 120.0 + 60.0 * std::sin(a)};
         }), &slice, ArchFault::SelfCrossing},
        {"small", Curve(-0.8, 0.8, [](double t, int) {
             const ArchCurvePoint p = Horseshoe(t);
             return ArchCurvePoint{150.0 + 0.3 * (p.x - 150.0), 40.0 + 0.3 * (p.y - 40.0)};
         }), &slice, ArchFault::Length},
        {"one branch", Curve(0.0, 0.8, horseshoe), &slice, ArchFault::Asymmetric},
        {"in front of the bone", Curve(-0.8, 0.8, [](double t, int) {
             ArchCurvePoint p = Horseshoe(t);
             p.y += 40.0;
             return p;
         }), &slice, ArchFault::NotInBone},
        {"along the field's edge", Curve(-0.8, 0.8, horseshoe), &cut, ArchFault::OutsideField},
        {"on a ring of bone", Curve(-0.8, 0.8, horseshoe), &ring, ArchFault::ClosedBehind},
        {"before a plate of bone", Curve(-0.8, 0.8, horseshoe), &plate, ArchFault::ClosedBehind},
        {"on a ring the field cuts", Curve(-0.8, 0.8, horseshoe), &ringCut, ArchFault::None},
        // The arch runs along its jaw, in the middle of its section, over its whole length: a front pulled 4 mm to
        // the inside of the bone, or straightened along the field's edge where it cut the jaw away, is refused; a
        // field that grazes the jaw's outer face leaves it whole.
        {"front 4 mm off the middle of its bone", Curve(-0.8, 0.8, [](double t, int) {
             ArchCurvePoint p = Horseshoe(t);
             p.y += std::fabs(t) < 0.35 ? 8.0 * (1.0 - (t / 0.35) * (t / 0.35)) : 0.0;
             return p;
         }), &slice, ArchFault::OffTheJaw},
        {"along the edge of a field that cut its jaw", Curve(-0.8, 0.8, [](double t, int) {
             ArchCurvePoint p = Horseshoe(t);
             p.y = std::max(p.y, 49.0);
             return p;
         }), &cutDeep, ArchFault::CutByField},
        {"on a jaw the field grazes", Curve(-0.8, 0.8, horseshoe), &grazed, ArchFault::None},
        // Where the field cut 2 mm off the jaw's front, the jaw's middle lies half the jaw's width in from its inner
        // face: a front pulled 3 mm behind it, along the inner part of what is left, is refused.
        {"front pulled inward where the field cut 2 mm off its jaw", Curve(-0.8, 0.8, [](double t, int) {
             ArchCurvePoint p = Horseshoe(t);
             p.y = std::max(p.y, 46.0);
             return p;
         }), &cut2mm, ArchFault::OffTheJaw},
        // Beyond the core the curve still runs along its jaw as far as the jaw goes: an end that leaves it 2 to 4 mm
        // outward before the jaw ends is refused.
        {"along a long jaw to its ends", Curve(-0.95, 0.95, horseshoe), &longJaw, ArchFault::None},
        {"an end leaving its jaw before the jaw ends", Curve(-0.95, 0.95, [](double t, int) {
             ArchCurvePoint p = Horseshoe(t);
             const double out = t > 0.82 ? 8.0 * (t - 0.82) / 0.13 : 0.0;
             const double nx = 300.0 * t, ny = -90.0, len = std::hypot(nx, ny);
             return ArchCurvePoint{p.x + out * nx / len, p.y + out * ny / len};
         }), &longJaw, ArchFault::OffTheJaw},
    };
    for (const Case& c : cases) {
        ArchPlausibilityInputs in;
        in.slice = c.slice->data();
        in.columns = in.rows = kSize;
        in.pixelMm = kPixel;
        in.hasFillValue = true;
        in.fillValue = -2000;
        const ArchPlausibility result = CheckArchPlausibility(c.curve, in);
        EXPECT_EQ(result.fault, c.fault) << c.what << ": " << result.Reason() << ", length " << result.shape.lengthMm
                                         << " width " << result.shape.widthMm << " axis " << result.shape.axisTurnDeg << " turns "
                                         << result.shape.largestTurnDeg << "/" << result.shape.totalTurnDeg << "/"
                                         << result.shape.netTurnDeg << " bone " << result.shape.inBone << " edge "
                                         << result.shape.nearEdge;
        // The limits handed out agree with the decision: an arch that passes kept every one of them; one that a
        // limit refused broke the last one noted, which names its refusal.
        for (const ArchMargin& m : result.margins)
            if (result.Plausible())
                EXPECT_LT(m.Share(), 1.0 + 1e-12) << c.what << ": " << m.measure << " " << m.value << " of " << m.limit;
        if (!result.Plausible() && !result.margins.empty() && result.margins.back().Share() > 1.0)
            EXPECT_STREQ(result.margins.back().rule, result.Reason()) << c.what;
        if (c.fault == ArchFault::OffTheJaw || c.fault == ArchFault::Length || c.fault == ArchFault::NotInBone)
            EXPECT_TRUE(!result.margins.empty() && result.margins.back().Share() > 1.0) << c.what;
        if (c.fault == ArchFault::None)
            EXPECT_GE(result.margins.size(), 15u) << c.what;
    }
    EXPECT_EQ(CheckArchPlausibility({{1, 1}, {2, 2}}, ArchPlausibilityInputs{nullptr, 0, 0, 0.5}).fault,
              ArchFault::TooFewPoints);
}

// The bone above and below the arch: a jaw's teeth or alveolar bone stands at least 8 mm tall and, toward the
// other jaw (up from a mandible, down from a maxilla), meets a tooth or ends within 40 mm; a thin plate, or a wall
// that goes on both ways, is no jaw; and a mandible has no palate over it within 10 mm: one of bone, one thinner than
// thick slices (resampled, its samples no denser than soft tissue but standing out of the air around it), or one
// pitched with the head (met at a height of its own across the inside). A lower jaw's ridge without teeth is told by
// the jaw's own shape whatever lies across the mouth: its body under the ridge, 12 to 45 mm tall, cortical plates
// around a marrow core, no plate across its inside; an upper jaw's ridge only with the lower jaw's body below it.
// Stacks of 1 mm slices built from these slices: the jaw's body in soft tissue, the same of tooth values, the body
// with a plate of bone across its inside (a palate), soft tissue; and in air as a dry skull lies: the body, the body
// of tooth values, the body with a faint plate or a plate of bone across its inside, the body with the front, middle
// or back third of a plate, a solid band of bone without marrow, the body leaning forward slice by slice, a plate
// alone, and air.
TEST(ArchPlausibility, ArchRunsThroughTeethOrAlveolarBone)
{
    const std::vector<std::int16_t> bone = BoneSlice(), soft(kSize * kSize, 40), air(kSize * kSize, -1000);
    std::vector<std::int16_t> teeth = bone, palate = bone, dry = bone, solid = bone;
    for (std::int16_t& v : teeth)
        v = v >= 300 ? 2800 : v;
    for (std::int16_t& v : dry)
        v = v >= 300 ? v : -1000;
    for (std::int16_t& v : solid)
        v = v >= 300 ? 1400 : -1000;
    std::vector<std::int16_t> dryTeeth = dry, dryFaint = dry;
    for (std::int16_t& v : dryTeeth)
        v = v >= 300 ? 2800 : v;
    for (std::int16_t& v : dryFaint)
        v = v >= 300 ? std::int16_t(v * 7 / 10) : v;
    // The inside of the arch from row `from` to row `to`, filled with `value` over `base`.
    auto plate = [](std::vector<std::int16_t> base, int from, int to, std::int16_t value) {
        for (int x = 78; x <= 222; ++x)
            for (int y = std::max(from, static_cast<int>(Horseshoe((x - 150) / 90.0).y) + 8); y <= to; ++y)
                base[std::size_t(y) * kSize + x] = value;
        return base;
    };
    palate = plate(palate, 0, 136, 1400);
    const std::vector<std::int16_t> faint = plate(dry, 0, 136, 0), dryPalate = plate(dry, 0, 136, 1400),
                                    plateAlone = plate(air, 0, 136, 1400);
    // The inside's probes lie at rows 67, 86 and 104: a plate pitched with the head meets them at three heights.
    const std::vector<std::int16_t> front = plate(dry, 0, 74, 1400), middle = plate(dry, 75, 89, 1400),
                                    back = plate(dry, 90, 136, 1400);
    // A body leaning forward by 0.7 pixel a slice (a head pitched 20 degrees), slice i of it moved round(0.7 i) rows.
    std::vector<std::vector<std::int16_t>> leaning;
    for (int i = 0; i < 25; ++i) {
        leaning.push_back(BoneSlice(0.0, static_cast<int>(std::lround(0.7 * i))));
        for (std::int16_t& v : leaning.back())
            v = v >= 300 ? v : -1000;
    }
    using Jaw = ArchPlausibilityInputs::Jaw;
    // Each stack from its top slice down, as runs of (slices, kind: 'b' the body, 't' teeth, 'p' palate, 's' soft; in
    // air: 'd' the body, 'e' of tooth values, 'f' with the faint plate, 'g' with a plate of bone, '1' '2' '3' with the
    // plate's back, middle or front third, 'w' the solid band, 'l' the leaning body, 'q' the plate alone, 'a' air);
    // the arch on slice `at`.
    struct Case {
        const char* what;
        std::vector<std::pair<int, char>> stack;
        int at;
        Jaw jaw;
        ArchFault fault;
    };
    const Case cases[] = {
        {"toothless mandible", {{20, 's'}, {25, 'b'}, {20, 's'}}, 35, Jaw::Mandible, ArchFault::None},
        {"mandible with teeth in occlusion", {{60, 'b'}, {10, 't'}, {25, 'b'}, {10, 's'}}, 85, Jaw::Mandible,
         ArchFault::None},
        {"maxilla with teeth in occlusion", {{70, 'b'}, {10, 't'}, {25, 'b'}}, 40, Jaw::Maxilla, ArchFault::None},
        {"mandible whose teeth lie below it", {{70, 'b'}, {10, 't'}, {25, 'b'}}, 40, Jaw::Mandible,
         ArchFault::NoJawBone},
        {"a thin plate", {{20, 's'}, {6, 'b'}, {20, 's'}}, 23, Jaw::Either, ArchFault::NoJawBone},
        {"a wall both ways", {{10, 's'}, {100, 'b'}, {10, 's'}}, 60, Jaw::Either, ArchFault::NoJawBone},
        {"a mandible the field ends above", {{40, 'b'}, {20, 's'}}, 10, Jaw::Mandible, ArchFault::None},
        // The toothless upper jaw: its palate 5 mm above the arch.
        {"maxilla under its palate", {{20, 's'}, {4, 'p'}, {20, 'b'}, {20, 's'}}, 29, Jaw::Maxilla, ArchFault::None},
        {"mandible under a palate", {{20, 's'}, {4, 'p'}, {20, 'b'}, {20, 's'}}, 29, Jaw::Mandible,
         ArchFault::UnderPalate},
        {"mandible whose crest lies 20 mm under a palate", {{20, 's'}, {4, 'p'}, {18, 's'}, {25, 'b'}, {20, 's'}}, 47,
         Jaw::Mandible, ArchFault::None},
        // A dry skull's toothless upper jaw taken for a mandible: its palate thinned by thick slices, or pitched; or
        // the arch traced over its palate, which then spans the body under the arch.
        {"mandible under a faint palate", {{20, 'a'}, {1, 'f'}, {24, 'd'}, {20, 'a'}}, 26, Jaw::Mandible,
         ArchFault::UnderPalate},
        {"mandible under a pitched palate",
         {{20, 'a'}, {5, 'd'}, {1, '1'}, {2, 'd'}, {1, '2'}, {2, 'd'}, {1, '3'}, {24, 'd'}}, 34, Jaw::Mandible,
         ArchFault::UnderPalate},
        {"maxilla under its faint palate", {{20, 'a'}, {1, 'f'}, {24, 'd'}, {20, 'a'}}, 26, Jaw::Maxilla,
         ArchFault::None},
        {"upper jaw upside down, its palate inside its body", {{30, 'a'}, {2, 'd'}, {3, 'g'}, {10, 'd'}, {30, 'a'}},
         30, Jaw::Mandible, ArchFault::UnderPalate},
        {"upper jaw upside down, of either jaw", {{30, 'a'}, {2, 'd'}, {3, 'g'}, {10, 'd'}, {30, 'a'}}, 30,
         Jaw::Either, ArchFault::UpperJawAlone},
        // Thick slices that miss its palate show an upper jaw's alveolar process alone, the skull's base 12 mm above.
        {"upper jaw upside down under the skull's base", {{20, 'a'}, {2, 'q'}, {10, 'a'}, {14, 'd'}, {30, 'a'}}, 33,
         Jaw::Mandible, ArchFault::UnderPalate},
        // Nothing stands out of what lies below it: soft tissue under air (a tongue under the mouth's air).
        {"mandible under soft tissue and air", {{20, 'a'}, {25, 'b'}, {20, 's'}}, 26, Jaw::Mandible, ArchFault::None},
        // A lower jaw's toothless ridge stands on the jaw's body, whatever lies across the mouth: nothing (the jaw
        // scanned alone), the upper jaw's ridge 20 mm or, the mouth held open, 50 mm above, or the end of the field;
        // also where the body leans with the head. An upper jaw's ridge (its faint palate 2 mm above the arch's
        // slice, as thick slices show a palate the arch was traced at the height of) needs the lower jaw's body
        // below it.
        {"either jaw with its teeth, alone", {{50, 'a'}, {5, 'e'}, {14, 'd'}, {50, 'a'}}, 60, Jaw::Either,
         ArchFault::None},
        {"toothless lower jaw alone", {{50, 'a'}, {14, 'd'}, {50, 'a'}}, 52, Jaw::Either, ArchFault::None},
        {"toothless lower jaw under an upper jaw", {{20, 'a'}, {1, 'f'}, {12, 'd'}, {20, 'a'}, {14, 'd'}, {30, 'a'}},
         58, Jaw::Either, ArchFault::None},
        {"toothless lower jaw, the mouth open", {{20, 'a'}, {1, 'f'}, {12, 'd'}, {50, 'a'}, {25, 'd'}, {20, 'a'}}, 85,
         Jaw::Either, ArchFault::None},
        {"toothless lower jaw, the field ending above it", {{3, 'a'}, {14, 'd'}, {30, 'a'}}, 8, Jaw::Either,
         ArchFault::None},
        // A small field set on the ridge and the canal ends above the lower border: its end stands for the border
        // of a body that holds no tooth; an upper jaw scanned alone, taken upside down, hangs its teeth toward the
        // field's end, which shows no lower border there.
        {"toothless lower jaw, the field ending below its ridge", {{20, 'a'}, {16, 'd'}}, 24, Jaw::Either,
         ArchFault::None},
        {"toothless mandible, the field ending below its ridge", {{20, 'a'}, {16, 'd'}}, 24, Jaw::Mandible,
         ArchFault::None},
        {"upper jaw upside down over its crowns, the field ending below them", {{30, 'a'}, {20, 'd'}, {4, 'e'}}, 38,
         Jaw::Mandible, ArchFault::NoJawBody},
        {"toothless lower jaw leaning", {{40, 'a'}, {25, 'l'}, {20, 'a'}}, 40, Jaw::Mandible, ArchFault::None},
        {"toothless lower jaw leaning, of either jaw", {{40, 'a'}, {25, 'l'}, {20, 'a'}}, 40, Jaw::Either,
         ArchFault::None},
        {"toothless upper jaw alone", {{30, 'a'}, {3, 'd'}, {1, 'f'}, {10, 'd'}, {30, 'a'}}, 31, Jaw::Either,
         ArchFault::UpperJawAlone},
        {"toothless upper jaw over a lower jaw", {{30, 'a'}, {3, 'd'}, {1, 'f'}, {10, 'd'}, {15, 'a'}, {14, 'd'},
         {30, 'a'}}, 31, Jaw::Either, ArchFault::None},
        {"toothless upper jaw, the mouth open", {{20, 'a'}, {1, 'f'}, {12, 'd'}, {50, 'a'}, {25, 'd'}, {20, 'a'}}, 23,
         Jaw::Either, ArchFault::None},
        // No lower jaw's body: a cranium's band of solid bone, a body too short or without a lower border.
        {"a band without marrow", {{40, 'a'}, {20, 'w'}, {40, 'a'}}, 42, Jaw::Mandible, ArchFault::NoJawBody},
        {"a band without marrow, of either jaw", {{40, 'a'}, {20, 'w'}, {40, 'a'}}, 42, Jaw::Either,
         ArchFault::NoJawBody},
        {"a body 10 mm tall", {{40, 'a'}, {10, 'd'}, {40, 'a'}}, 42, Jaw::Mandible, ArchFault::NoJawBody},
        {"a body without a lower border", {{40, 'a'}, {60, 'd'}, {20, 'a'}}, 42, Jaw::Mandible, ArchFault::NoJawBody},
        // A lower jaw's teeth stand on its body: an upper jaw's crowns end below the arch, and a field that ends
        // there holds no body either.
        {"mandible on upper crowns", {{30, 'a'}, {20, 'd'}, {5, 'e'}, {30, 'a'}}, 52, Jaw::Mandible,
         ArchFault::NoBodyUnderTeeth},
        {"mandible on crowns the field ends below", {{30, 'a'}, {20, 'd'}, {5, 'e'}}, 52, Jaw::Mandible,
         ArchFault::NoBodyUnderTeeth},
        // A toothless upper jaw's ridge hangs from its palate: none over a ridge alone; the arch may lie where the
        // palate joins the ridge that hangs below it.
        {"toothless maxilla without a palate", {{30, 'a'}, {14, 'd'}, {30, 'a'}}, 32, Jaw::Maxilla,
         ArchFault::NoUpperRidge},
        {"toothless maxilla traced where its palate joins the ridge", {{20, 'a'}, {3, 'g'}, {14, 'd'}, {20, 'a'}}, 21,
         Jaw::Maxilla, ArchFault::None},
        // Zavrin's curve lies inside its jaw's height, where the jaw is as dense as further in (not at an edge that
        // thick slices show faint beyond the jaw), and not where a palate joins the jaw's section.
        {"of either jaw at its jaw's faint edge", {{50, 'a'}, {2, 'h'}, {14, 'd'}, {50, 'a'}}, 50, Jaw::Either,
         ArchFault::NotOnItsSlice},
        // A toothless ridge's curve lies below the blur that thick slices spread over the crest: within it the ridge
        // is fainter than the jaw below, however far the blur goes on.
        {"toothless ridge of either jaw in the blur over its crest", {{50, 'a'}, {5, 'h'}, {14, 'd'}, {50, 'a'}}, 50,
         Jaw::Either, ArchFault::NotOnItsSlice},
        {"teeth of either jaw traced at the palate", {{20, 'a'}, {3, 'g'}, {3, 'd'}, {5, 'e'}, {20, 'a'}}, 21,
         Jaw::Either, ArchFault::AtPalate},
    };
    for (const Case& c : cases) {
        std::vector<const std::int16_t*> slices;
        int lean = 0;
        for (const auto& [count, kind] : c.stack)
            for (int i = 0; i < count; ++i)
                slices.push_back(kind == 'b'   ? bone.data()
                                 : kind == 't' ? teeth.data()
                                 : kind == 'p' ? palate.data()
                                 : kind == 'd' ? dry.data()
                                 : kind == 'e' ? dryTeeth.data()
                                 : kind == 'h' ? dryFaint.data()
                                 : kind == 'f' ? faint.data()
                                 : kind == 'g' ? dryPalate.data()
                                 : kind == '1' ? back.data()
                                 : kind == '2' ? middle.data()
                                 : kind == '3' ? front.data()
                                 : kind == 'w' ? solid.data()
                                 : kind == 'q' ? plateAlone.data()
                                 : kind == 'l' ? leaning[std::size_t(lean++)].data()
                                 : kind == 'a' ? air.data()
                                               : soft.data());
        // Each slice handed in a buffer of its own, or every slice in the caller's one buffer (as the panoramic
        // detection hands its averaged or oblique slices): the check reads the arch's slice again where others have
        // taken its place.
        for (bool oneBuffer : {false, true}) {
            std::vector<std::int16_t> buffer(slices[std::size_t(c.at)], slices[std::size_t(c.at)] + kSize * kSize);
            ArchPlausibilityInputs in;
            in.slice = oneBuffer ? buffer.data() : slices[std::size_t(c.at)];
            in.columns = in.rows = kSize;
            in.pixelMm = kPixel;
            in.sliceAt = [&slices, &buffer, oneBuffer](int index) -> const std::int16_t* {
                if (index < 0 || index >= int(slices.size()))
                    return nullptr;
                if (!oneBuffer)
                    return slices[std::size_t(index)];
                std::copy_n(slices[std::size_t(index)], buffer.size(), buffer.begin());
                return buffer.data();
            };
            in.sliceIndex = c.at;
            in.sliceMm = 1.0;
            in.jaw = c.jaw;
            const ArchPlausibility result =
                CheckArchPlausibility(Curve(-0.8, 0.8, [](double t, int) { return Horseshoe(t); }), in);
            EXPECT_EQ(result.fault, c.fault) << c.what << (oneBuffer ? " (one buffer)" : "") << ": " << result.Reason()
                                             << ", jaw bone " << result.shape.jawBone << ", teeth "
                                             << result.shape.teeth << ", body " << result.shape.jawBody
                                             << ", across " << result.shape.jawBodyAcross << ", plate over the body "
                                             << result.shape.plateOverBody;
        }
    }
}
