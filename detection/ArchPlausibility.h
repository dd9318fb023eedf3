// The check every automatic arch passes before it is handed on: a curve that is not shaped like a dental arch, or
// that does not lie in bone inside the scanned field, is reported as not found rather than shown.
//
// The arch is a polyline in pixels of one axial slice (x = column, y = row, the rows growing toward the back of the
// head), from one end to the other in either direction. Its core is the part within kCoreArcMm along the curve of
// its front; beyond it the ends may follow the rami back. Everything is measured in millimetres:
// - the core's length, width (across its axis) and depth (along it, from the front to the farther end) lie within
//   what jaws from a child's to a large adult's span; the axis is the arch's own: a head seated turned by up to
//   kMaxAxisTurnDegrees about its vertical axis is measured in its own frame;
// - it is symmetric enough: the front (the point farthest ahead along the axis) lies near the middle of the core's
//   width, the core reaching kMinSideMm at least on either side of it;
// - it is smooth: resampled every kTurnStepMm, no turn of the core between neighbouring steps exceeds
//   kLargestTurnDegrees (the ends beyond it, which may step inward behind the last molars before they run back
//   through the rami, only must not fold back: kLargestEndTurnDegrees), the core's turns add up to little more than
//   its net turn (it does not wind back and forth), and it never crosses itself;
// - it lies inside the field (away from its edge and from samples of the fill value outside the scanned circle)
//   and in bone: most of the core's samples have a sample of bone within kBoneReachMm in the slice;
// - it is open behind, as a horseshoe is: from behind the middle of the chord between the core's ends, the slice's
//   samples that are no bone lead out to the slice's edge (or the fill outside the scanned field) around the arch's
//   ends. A curve along a closed ring of bone (the braincase's wall, the walls around the skull base) encloses a
//   space that bone closes behind it: no jaw;
// - it runs through a jaw's teeth or alveolar bone (when the study's other slices are given): along most of the
//   core, the bone at the arch stands at least kMinJawHeightMm tall (the slices' bone within kBoneReachMm of the
//   sample, above and below it together), and toward the other jaw (up from a mandible, down from a maxilla; either
//   way for an arch of either jaw) it meets a tooth or ends within kOcclusalReachMm, as an alveolar crest does. A
//   field that ends first counts for the arch. The plates and bars of a skull's base and face are too thin, the walls
//   of its braincase do not end toward a jaw;
// - a mandible is open above: no bony plate spans the inside of the arch within kPalateReachMm above it (its slice
//   included), where a maxilla's palate would roof it; a plate thinner than thick slices shows as a layer standing
//   out of what lies below and above it, and a pitched head's plate is met at a height of its own under each point;
// - a curve through the teeth of either jaw (Jaw::Either) that meets teeth along less than kMinTeethAlone of its core
//   runs along a residual ridge, and a ridge faces the other jaw across the mouth: past the end of the arch's bone,
//   bone comes again within kOcclusalReachMm along most of the core. An upper jaw's ridge (a palate over its inside,
//   met from kPalateBelowArchMm under the arch's slice up: a curve traced at the palate's height has it below) needs
//   the lower jaw below it, as an upper jaw alone is not told without its teeth; any other ridge needs the upper jaw
//   above it, or the end of the field there (a scan of the lower jaw alone). A dry skull's toothless upper jaw and
//   the walls of its braincase face no jaw.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vx::detection {

struct ArchCurvePoint {
    double x = 0.0;
    double y = 0.0;
};

struct ArchPlausibilityInputs {
    const std::int16_t* slice = nullptr;   // the slice the arch was found on (columns x rows); null: not tested
    int columns = 0;
    int rows = 0;
    double pixelMm = 0.0;                  // pixel spacing within the slice
    bool hasFillValue = false;
    std::int16_t fillValue = 0;            // the value outside the scanned field; one at or above air's -1000
                                           // cannot be told from tissue, and only the slice's bounds count
    std::int16_t boneValue = 300;          // samples at or above this are bone (or tooth)
    std::int16_t toothValue = 2200;        // samples at or above this are a tooth's (enamel, dense dentine)
    // The study's slices around the arch's (the same pixels and field; index 0 the most superior, the indices growing
    // toward the feet): the slice of that index, or null beyond the study; its samples need only stay valid until
    // the next call. Not given: the teeth and alveolar bone are not tested.
    std::function<const std::int16_t*(int index)> sliceAt = nullptr;
    int sliceIndex = 0;                    // the arch's slice
    double sliceMm = 0.0;                  // between neighbouring slices
    enum class Jaw { Either, Mandible, Maxilla } jaw = Jaw::Either;
};

enum class ArchFault {
    None,
    TooFewPoints,
    Length,
    Width,
    Depth,
    Asymmetric,
    Rough,
    SelfCrossing,
    OutsideField,
    NotInBone,
    ClosedBehind,
    NoJawBone,
    UnderPalate,
    UpperJawAlone,
    NoJawAcross,
};

// What was measured, for logs and benchmarks.
struct ArchShape {
    double lengthMm = 0.0;         // the core's
    double widthMm = 0.0;
    double depthMm = 0.0;
    double frontOffsetMm = 0.0;    // distance of the front from the middle of the width
    double axisTurnDeg = 0.0;      // the arch's axis of symmetry turned from the slice's front (the head's yaw)
    double largestTurnDeg = 0.0;     // the core's
    double largestEndTurnDeg = 0.0;  // the whole curve's, its ends included
    double totalTurnDeg = 0.0;     // the core's
    double netTurnDeg = 0.0;       // the core's
    double nearEdge = 0.0;         // fraction of the samples near the field's edge or its fill
    double inBone = 1.0;           // fraction of the samples with bone within reach
    bool closedBehind = false;     // bone closes the space behind the arch
    double jawBone = 1.0;          // fraction of the core's samples in teeth or alveolar bone (the better jaw's)
    double teeth = 0.0;            // of them, the fraction whose bone meets a tooth toward the other jaw (the same
                                   // jaw's; 0 when the study's other slices are not given)
    bool underPalate = false;      // a mandible's inside is roofed by a bony plate (an arch of either jaw: from
                                   // kPalateBelowArchMm under its slice up)
    // Of the core's samples in teeth or alveolar bone, the fractions whose bone, past its end up (down), meets bone
    // again within kOcclusalReachMm: the other jaw across the mouth; and those where the field ends first upward.
    // Measured for an arch of either jaw.
    double jawAcrossUp = 0.0;
    double jawAcrossDown = 0.0;
    double fieldEndsUp = 0.0;
};

struct ArchPlausibility {
    ArchFault fault = ArchFault::None;
    ArchShape shape;
    bool Plausible() const { return fault == ArchFault::None; }
    // English text of the fault for the log ("" when plausible).
    const char* Reason() const;
};

inline constexpr double kMinArchLengthMm = 45.0;
inline constexpr double kMinArchWidthMm = 30.0;
inline constexpr double kMaxArchWidthMm = 130.0;
inline constexpr double kMinArchDepthMm = 12.0;
inline constexpr double kMaxArchDepthMm = 95.0;
inline constexpr double kMaxFrontOffset = 0.08;     // of the width
inline constexpr double kMaxAxisTurnDegrees = 25.0; // a head seated turned further is no arch found right
inline constexpr double kTurnStepMm = 5.0;
inline constexpr double kLargestTurnDegrees = 60.0;
inline constexpr double kLargestEndTurnDegrees = 120.0;   // beyond the core: folding back
inline constexpr double kExtraTurnDegrees = 80.0;   // the core's turning beyond its net turn
inline constexpr double kMinNetTurnDegrees = 60.0;
inline constexpr double kEdgeReachMm = 2.0;
inline constexpr int kAirFloor = -1000;
inline constexpr double kMaxNearEdge = 0.1;
inline constexpr double kBoneReachMm = 2.5;
inline constexpr double kMinInBone = 0.75;
inline constexpr double kCoreArcMm = 60.0;
inline constexpr double kMinSideMm = 20.0;         // of the core on either side of the front
inline constexpr double kMinJawHeightMm = 8.0;
inline constexpr double kOcclusalReachMm = 40.0;
inline constexpr double kMinJawBone = 0.5;
inline constexpr double kPalateReachMm = 10.0;
// A plate thinner than the slices it was resampled from stands out of air or soft tissue this much (its samples
// averaged with theirs), falling again within kPlateFallMm beyond the palate's reach.
inline constexpr int kPlateContrast = 500;
inline constexpr double kPlateFallMm = 5.0;
// An arch of either jaw has its palate looked for from this far under its slice up: a curve traced through an upper
// jaw at its palate's height has the plate at or below it, thick slices smearing a thin one over their spacing.
inline constexpr double kPalateBelowArchMm = 5.0;
// Of an arch's core, the fraction that meets teeth toward the other jaw at least, below which the arch is toothless.
inline constexpr double kMinTeethAlone = 0.5;

ArchPlausibility CheckArchPlausibility(const std::vector<ArchCurvePoint>& arch, const ArchPlausibilityInputs& in);

} // namespace vx::detection
