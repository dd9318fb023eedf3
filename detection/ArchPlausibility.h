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
// - a curve of a lower jaw (Jaw::Mandible, or Jaw::Either: Zavrin's curve through the teeth of either jaw) that meets
//   teeth along less than kMinTeethAlone of its core runs along a residual ridge, told by the jaw's own shape, not by
//   what lies across the mouth (a lower jaw without teeth is scanned alone, under soft tissue, or with the mouth held
//   open): under most of the core the lower jaw's body stands from the ridge's crest down to its lower border,
//   kMinBodyMm to kMaxBodyMm tall, a U of cortical plates around a marrow core over kMinMarrowMm of it, no plate
//   joining it across the arch, and no bony plate spans its inside from its lower border up to kPalateReachMm above
//   the arch and kPlateOverCrestMm above its crest (a toothless upper jaw taken upside down has its palate there). A
//   curve of either jaw under a palate (met from kPalateBelowArchMm under the arch's slice up: a curve traced at the
//   palate's height has it below) runs along an upper jaw's ridge: it is told only with the lower jaw's body across
//   the mouth below it, within kAcrossReachMm, as an upper jaw alone without its teeth (a dry skull's) is not told.
//   The walls and plates of a cranium hold no marrow core, or no lower border. A field that ends below the ridge
//   stands for the lower border of a body that holds no tooth on the way down (a small field set on the ridge and
//   the canal); an upper jaw scanned alone, upside down, has its teeth there, and its field's end shows none;
// - a mandible's teeth stand on its body: under most of the core the bone goes on kMinBodyMm below its teeth within
//   the field (an upper jaw's crowns end below them, or the field does);
// - a toothless upper jaw's ridge (Jaw::Maxilla meeting teeth along less than kMinTeethAlone of its core) hangs from
//   its palate: a palate spans the inside within kRidgeToPalateMm above the arch's slice, and under most of the core
//   the ridge is a section of its own on that slice that goes down to its crest within kRidgeToPalateMm and shows its
//   cortical shell around a marrow core on the way or where the palate joins it (UpperRidgeFraction);
// - it runs along its jaw over its whole length, on its own slice (MeasureAlongJaw): the jaw's section across the
//   curve (the run of bone or tooth it crosses) has its middle within kMaxOffJawMm of the curve wherever it holds
//   over kOffJawSpanMm, and within kMaxOffJawMeanMm on average, over the core and, beyond it, as far as the curve
//   stays in its jaw's bone where the section keeps the jaw's whole width (an end that leaves the jaw just before
//   the jaw ends); a section a palate joins, or one the field's edge cuts, has the jaw's middle half the jaw's own
//   width in from its closed face; Zavrin's curve (either jaw) passes the teeth it crosses within
//   kMaxOffJawMeanMm of their middles on average; the curve never leaves its jaw's bone for more than
//   kMaxOutOfJawMm between the core's ends; and the field's edge nowhere cuts the jaw deep over kMaxCutByFieldMm
//   of it (there the curve follows the edge, not the jaw; a field that grazes the jaw's outer face leaves it whole);
// - Zavrin's curve (either jaw) lies inside its jaw's height and below a palate: on at least kMinOwnSlice of the core
//   its jaw's section is as dense on the arch's slice as kOwnSliceMm further into the jaw (kEdgeDensity of it; thick
//   slices, resampled, show a jaw faint a slice's thickness beyond where it ends), on a toothless ridge along most of
//   the core as dense as the jaw anywhere within kInsideJawMm further in (a slice within the blur that thick slices
//   spread over the crest shows the ridge where it may not be), and no palate joins the section along most of the
//   core (there the jaw's outline has no inner face for the curve to be the middle of).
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
    NoJawBody,
    CutByField,
    OffTheJaw,
    NoUpperRidge,
    NoBodyUnderTeeth,
    NotOnItsSlice,
    AtPalate,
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
    // Measured for a toothless arch of a lower jaw or of either jaw: the fractions of the core's samples under which
    // a lower jaw's body stands, and (either jaw) under which one stands across the mouth below; the median height of
    // the arch's own body below its slice; whether a plate spans the inside of that body, or joins it.
    double jawBody = 0.0;
    double jawBodyAcross = 0.0;
    double bodyBelowMm = 0.0;
    bool plateOverBody = false;
    // Along the core, on its own slice: how far it lies from the middle of its jaw's section across it (the run of
    // bone or tooth it crosses), on average and at most (held over kOffJawSpanMm of it), the longest stretch of it
    // with no bone within reach, and the longest stretch where its jaw's section is cut by the field's edge.
    double offJawMeanMm = 0.0;
    double offJawMaxMm = 0.0;
    double outOfJawMm = 0.0;
    double cutByFieldMm = 0.0;
    double outAtEndsMm = 0.0;   // the longer stretch without bone from either end of the core
    // Where the core crosses teeth: how far it lies from their middles, on average and at most (a tooth's median).
    double offTeethMeanMm = 0.0;
    double offTeethMaxMm = 0.0;
    // The share of the core whose section a plate joins across the arch (traced at a palate's height).
    double joinedShare = 0.0;
    // The fraction of the core under whose teeth the bone goes on kMinBodyMm down within the field (from the teeth
    // above the arch's slice, or from the arch's slice): a lower jaw's teeth stand on its body (an upper jaw's
    // crowns end below them, or the field does).
    double boneBelow = 0.0;
    // The fraction of the core whose section is as dense on the arch's slice as kOwnSliceMm further into its jaw
    // (kEdgeDensity of it at least): the arch lies inside its jaw's height, not at an edge that thick slices,
    // resampled, show faint a slice's thickness beyond where the jaw ends.
    double onOwnSlice = 1.0;
    // The fraction of the core whose section is as dense on the arch's slice as its jaw anywhere within
    // kInsideJawMm further in (kEdgeDensity of it at least): a toothless ridge's curve lies below the blur that thick
    // slices, resampled, spread over its crest.
    double insideJaw = 1.0;
    // Measured for a toothless upper jaw's arch: the fraction of the core under which its alveolar ridge hangs from
    // the palate over it (UpperRidgeFraction; 0 without a palate over the inside).
    double upperRidge = 0.0;
    double jawMeasured = 1.0;   // the fraction of the curve whose section was measured
};

// One limit the check tested and the figure it measured against it, for benchmarks that look for the arches passed
// by a hair: `rule` names the refusal it guards (the fault's text); `value` refuses the arch above `limit` (AtMost,
// where a fraction the arch must reach is given as the share it falls short of the whole against the share it may),
// or below it (AtLeast).
struct ArchMargin {
    enum class Kind { AtMost, AtLeast };
    const char* rule = "";
    const char* measure = "";
    double value = 0.0;
    double limit = 0.0;
    Kind kind = Kind::AtMost;
    // How much of the limit the figure uses: 1 at the limit, above 1 beyond it.
    double Share() const;
};

struct ArchPlausibility {
    ArchFault fault = ArchFault::None;
    ArchShape shape;
    // Every limit tested, in the order of the tests, up to the one that refused the arch (for an arch that passed,
    // all of them).
    std::vector<ArchMargin> margins;
    bool Plausible() const { return fault == ArchFault::None; }
    // English text of the fault for the log ("" when plausible).
    const char* Reason() const;
};

// An arch a detection tried, for benchmarks: its curve in pixels of its axial slice, the check it was given, and why
// the detection refused it ("" when it was taken).
struct ArchCandidate {
    int slice = -1;
    std::vector<ArchCurvePoint> curve;
    ArchPlausibility check;
    const char* refusal = "";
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
// A lower jaw's body under its toothless ridge: its height from the crest to the lower border; its section across the
// arch followed within kBodyTrackMm either way, leaning with the head by up to kBodyLeanPerMm of each slice's
// spacing; its width, and how far its marrow core lies below the densest samples of its cortical plates (a share of
// them, as thick slices smear the plates near the crest and the lower border); how far below the end of an upper
// jaw's ridge the lower jaw's body is looked for.
inline constexpr double kMinBodyMm = 12.0;
inline constexpr double kMaxBodyMm = 45.0;
inline constexpr double kBodyTrackMm = 12.0;
inline constexpr double kBodyLeanPerMm = 0.6;
inline constexpr double kMinBodyWidthMm = 4.0;
inline constexpr double kMaxBodyWidthMm = 22.0;
inline constexpr double kMarrowShare = 0.35;
inline constexpr int kMarrowContrast = 200;
// The marrow core shows over kMinMarrowMm of the body's height at least (a cranium's plates of solid bone show none).
inline constexpr double kMinMarrowMm = 4.0;
// A lower jaw's body is joined by no plate across the arch (its section goes on beyond kBodyTrackMm) over this much of
// its height: an upper jaw's alveolar process is, by its palate.
inline constexpr double kMaxJoinedMm = 2.0;
// No plate spans a lower jaw's inside this far above its crest: the upper jaw's palate stands farther above a closed
// mouth, while over an upper jaw taken upside down lies its palate, or the skull's base where thick slices miss the
// palate.
inline constexpr double kPlateOverCrestMm = 14.0;
inline constexpr double kAcrossReachMm = 70.0;
// An arch runs along its jaw: the stretch of it over which an offset from the middle of the jaw's section counts.
inline constexpr double kOffJawSpanMm = 3.0;
// The middle of an upper jaw's alveolar process joined by its palate lies at most this far inside its buccal face.
inline constexpr double kMaxJawHalfMm = 7.0;
// A jaw's section across the arch: runs of bone this close together are one (marrow below the bone value, a tooth's
// pulp); the field's fill (held over kFillRunMm where air may take its value) this close beyond it cuts it.
inline constexpr double kSectionGapMm = 1.5;
inline constexpr double kCutGapMm = 1.5;
inline constexpr double kFillRunMm = 1.5;
inline constexpr double kCutDepthMm = 3.0;
inline constexpr double kOwnSliceMm = 2.5;
inline constexpr double kEdgeDensity = 0.8;
inline constexpr double kPeakReachMm = 6.0;   // the section's densest sample: within this of the point
inline constexpr double kMinOwnSlice = 0.2;   // of the core: the arch lies at its jaw's edge below it
inline constexpr double kInsideJawMm = 8.0;
// A tooth across the arch: samples this dense (dentine and enamel, above the cortical plates), kMinToothMm across at
// least, joined across a pulp of kToothGapMm.
inline constexpr int kToothDenseValue = 1800;
inline constexpr double kMinToothMm = 1.0;
inline constexpr double kToothGapMm = 4.0;
inline constexpr double kSameToothMm = 2.0;   // neighbouring samples' tooth middles this close: one tooth
inline constexpr int kMinToothSamples = 10;   // of the core's samples on teeth, for their mean offset to count
inline constexpr double kNarrowSection = 0.6;   // of the jaw's median section: too narrow to tell its middle
inline constexpr double kFullSection = 0.8;     // of it: beyond the core, a section still the jaw's whole width
// An arch runs along its jaw over its whole core: nowhere held further than kMaxOffJawMm off the middle of its
// jaw's section, on average no further than kMaxOffJawMeanMm, never leaving its jaw's bone over kMaxOutOfJawMm, and
// its jaw nowhere cut by the field's edge over kMaxCutByFieldMm (there the curve follows the edge, not the jaw).
inline constexpr double kMaxOffJawMm = 2.5;
inline constexpr double kMaxOffJawMeanMm = 1.0;
inline constexpr double kMaxOutOfJawMm = 8.0;
inline constexpr double kMaxCutByFieldMm = 4.0;
// A toothless upper jaw's alveolar ridge: its crest at most this far below the palate that joins it, and the dense
// plate of its cortical shell this thick at most (the marrow core inside it).
inline constexpr double kRidgeToPalateMm = 20.0;
inline constexpr double kCortexMm = 2.0;

ArchPlausibility CheckArchPlausibility(const std::vector<ArchCurvePoint>& arch, const ArchPlausibilityInputs& in);

} // namespace vx::detection
