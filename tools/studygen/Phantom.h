// Synthetic CT volumes for tests, benchmarks and the demo: a head phantom built for the jaw screens and the
// automatic detections, a bone block with one nerve canal for the canal extraction, and simple shapes (constant,
// ramp, box) whose samples tests can predict exactly.
//
// Orientation of every generated volume: voxel (x, y, z) is column x, row y of slice z. x runs from the patient's
// right to the left, y from anterior to posterior, and slice 0 is the most superior (cranial) slice: the slice index
// grows toward the feet. (The study reader sorts slices by position, largest first, so whoever writes the slices as
// DICOM gives slice 0 the largest position.) This is the order the study reader hands to the detections: the arch
// detection's levels (level z = data slice z - 1) therefore grow toward the feet too, and its "top" levels are the
// inferior ones. Samples are Hounsfield-like values with the rescale intercept already applied.
//
// The head phantom (kind Jaw, anatomy Head), drawn in millimetres and sampled into any grid (see JawModel.h): a
// face-and-neck soft-tissue outline in air; a parabolic horseshoe mandible body about 10 mm thick (cortical shell,
// cancellous inside) opening posteriorly, and behind each end of it a ramus plate with a gonial angle, a coronoid
// process in front and the condylar neck at the back, up to the two condyles, each in its fossa; the mandibular
// teeth standing on the body toward superior (enamel over dentine, a pulp inside); the maxilla with its palate and
// teeth above them; both mandibular canals (lumen 2.6 mm across, wall 0.5 mm) from the mandibular foramen on the
// ramus to the mental foramen; a vertical airway behind the arch and the cervical vertebrae behind the airway. The
// anatomy stands on the lowest slice (chin 6 mm above it) and is centred in x and y; the default field of view
// (320 x 320 x 180 voxels of 0.5 mm) holds all of it. Smaller grids hold a part of it.
//
// Anatomy Skull: the head with a cranial vault, orbits, nasal bones, the sella turcica, ear canals and the skull base,
// standing on a 46 mm neck (SkullModel.h); its default grid is 320 x 320 x 460 at 0.5 mm; its truth lists the
// cephalometric landmarks.
//
// Anatomy Cranium: a dry skull's cranium: the skull's bones without the mandible (its body, rami, condyles and
// canals; the fossae stay) and without soft tissue, airway and vertebrae: bone, and teeth where asked for (upper ones
// only), in air. Its lowest slice lies skull::kCraniumLowestMm above the head's own lowest slice (6 mm below the
// occlusal plane, 16 mm below the alveolar crest of a toothless maxilla); the default grid is 320 x 320 x 280 at
// 0.5 mm, up to above the vault; it takes no neck. With teeth false it holds no jaw an arch detection should report.
//
// Anatomy Mandible: the same lower jaw without maxilla, upper teeth, condyles, airway and vertebrae, its rami ending
// below the top of the teeth (no bone or tooth above the occlusal plane), and its labial face leaning forward by one
// voxel per 4 mm of height so that one band of levels is the front-most. Its variants (MandibleVariant): Teeth (the
// discrete teeth), Ridge (one continuous crown ridge 7 mm wide along the dentition instead of teeth), Gap (incisors
// and the alveolar bone above kGapCutHeightMm removed over 30 degrees seen from the arch detection's ray centre:
// column columns / 2, row trunc((columns / 2) x 1.2)), Short (no rami; the body ends at least 3 mm in front of the
// ray centre's row: its end cap included).
//
// The canal block (kind Canal): a bone block 64 x 64 x 40 mm (x, y, height) centred in the volume in soft tissue,
// cancellous with 2 mm cortical plates on its buccal and lingual faces (the faces across y), holding one canal
// whose centre line is an arc of radius 60 mm over 40 degrees in the vertical plane y = 0, sagging toward the feet
// and rising 8 mm from its first end (small x) to its last. Options: lumen diameter (canalLumenDiameterMm: 2.0, 2.6
// or 3.5), a 1 mm bony bridge of kBridgeValue across the lumen halfway (canalBridge), and a root block of kRootValue
// (5 x 5 x 10 mm) 3 mm above the bridge (canalRoot). Sizes used by the canal tests: 160 x 160 x 100 at 0.4 mm (the
// block fills the volume), 416 columns at 0.25 mm and 400 columns at 0.3 mm (the block inside a larger field).
//
// Field options of the Jaw kind (each followed by the truth): a neck below the jaw (neckMm: the anatomy stands that
// far above the lowest slice, the neck's soft tissue, airway and further vertebrae below it), a head pitched about
// the left-right axis (pitchDegrees: tissue labels of the upright head looked up at the nearest point of a grid of
// the pixel size, then blurred and made noisy in the study's own grid; the airway is not listed in the truth of a
// pitched head), a head turned about the vertical axis (yawDegrees, after the pitch: looked up the same way; no
// airway in its truth either), a head without teeth (teeth false) whose ridges may be resorbed (resorbedMm, the upper
// one apart: upperResorbedMm), the head's mouth held open (mouthOpenMm), and an upper jaw scanned alone
// (upperJawScanMm: the field from a little below the occlusal plane up), a field whose lowest slice lies above the
// lower jaw's lower border (aboveBorderMm). A field narrower than the head (fewer columns or rows)
// cuts the arch: the truth still lists the whole arch, outside the field included.
//
// Options of the Jaw and Canal kinds: partial-volume blur (on by default: every edge is smoothed by a Gaussian of
// about 0.6 voxel, the kernel [1 4 1] / 6 along each axis), metal fillings (the first molars of the present jaws get
// an occlusal filling at kMetalValue, the stored maximum, with streaks across its slices; the blur lets the metal
// bloom one voxel into its surroundings), and beads (spheres 2 mm
// across of kBeadValue centred at the given millimetre positions: x = column x voxel size, y = row x voxel size,
// z = slice x slice spacing). The ground truth follows every option (GroundTruth.h).
//
// Noise is white and Gaussian-like (a sum of four uniform numbers), taken from a hash of the seed and the voxel's
// index, so a sample depends only on the seed, the grid and its position: never on the thread count or on which
// slices are generated. Together with geometry that uses only exactly rounded arithmetic this makes a phantom
// identical, sample for sample, on every machine.
//
// Example, the lower jaw with a gap in front, as the arch detection's tests use it:
//     PhantomSpec spec;                                     // 320 x 320 x 180 at 0.5 mm
//     spec.anatomy = JawAnatomy::Mandible;
//     spec.variant = MandibleVariant::Gap;
//     PhantomVolume v = GeneratePhantom(spec);              // v.truth.archCurve, v.truth.bodyFirstSlice, ...
// and the same from the command line: make-study --anatomy mandible --variant gap --truth truth.txt <image-root>.
#pragma once

#include "tools/studygen/GroundTruth.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::studygen {

// Tissue values.
inline constexpr int kAirValue = -1000;
inline constexpr int kSoftTissueValue = 40;
inline constexpr int kCanalLumenValue = 40;
inline constexpr int kCancellousBoneValue = 500;
inline constexpr int kCorticalBoneValue = 1400;
inline constexpr int kCanalWallValue = 1100;
inline constexpr int kToothValue = 2000;       // dentine, the bulk of every tooth
inline constexpr int kEnamelValue = 2800;      // the crown's outer 1.2 mm
inline constexpr int kPulpValue = 40;
inline constexpr int kMetalValue = 32767;      // fillings: the stored maximum
inline constexpr int kBeadValue = 3000;
inline constexpr int kBridgeValue = 1200;      // the canal block's bony bridge
inline constexpr int kRootValue = 3000;        // the canal block's root block
inline constexpr int kPetrousValue = 2600;     // the skull's ear canal walls, the densest bone
inline constexpr double kBeadDiameterMm = 2.0;
inline constexpr double kGapCutHeightMm = 22.0;   // Gap variant: alveolar bone above this height is removed
inline constexpr double kMaxResorbedMm = 8.0;
inline constexpr double kMaxUpperResorbedMm = 14.0;
inline constexpr double kMaxUpperJawScanMm = 40.0;
inline constexpr double kMaxAboveBorderMm = 20.0;
inline constexpr double kMaxMouthOpenMm = 30.0;

// Standard deviations of the noise: bone, teeth and the canal wall (and every simple shape) carry enough texture
// for region growing that asks for a local 3 x 3 deviation of 48; soft tissue, the lumen and air stay well below it.
inline constexpr double kHardTissueNoise = 100.0;
inline constexpr double kSoftTissueNoise = 15.0;
inline constexpr double kAirNoise = 10.0;

enum class PhantomKind {
    Jaw,        // the head phantom
    Constant,   // every sample `value`
    Ramp,       // value + rampStepX * x + rampStepY * y + rampStepZ * z, limited to the int16 range
    Box,        // `value` inside [boxMin, boxMax) (voxel indices, per axis x, y, z), `background` elsewhere
    Canal,      // the canal block
};

enum class JawAnatomy {
    Head,       // the whole head phantom
    Mandible,   // the lower jaw alone
    Skull,      // the head with its cranium, standing on a neck (SkullModel.h)
    Cranium,    // a dry skull without its lower jaw (SkullModel.h)
};

// Variants of the Mandible anatomy; Head takes only Teeth.
enum class MandibleVariant { Teeth, Ridge, Gap, Short };

// The dental arch's form (JawModel.h's ArchCurve), both jaws alike.
enum class ArchForm { Ovoid, Tapered, Square };

struct PhantomSpec {
    int columns = 320;
    int rows = 320;
    int slices = 180;
    double voxelSizeMm = 0.5;      // pixel spacing within a slice, the same along rows and columns
    double sliceSpacingMm = 0.5;   // distance between neighbouring slices
    std::uint64_t seed = 1;
    bool noise = true;
    PhantomKind kind = PhantomKind::Jaw;

    int value = 0;
    int background = kAirValue;
    int rampStepX = 1;
    int rampStepY = 0;
    int rampStepZ = 0;
    int boxMin[3] = {0, 0, 0};
    int boxMax[3] = {0, 0, 0};

    int threads = 0;   // for whole volumes: 0 uses the machine's cores (at most 8); the samples never depend on it

    // Jaw kind.
    JawAnatomy anatomy = JawAnatomy::Head;
    MandibleVariant variant = MandibleVariant::Teeth;
    bool metalFillings = false;
    bool teeth = true;             // false: a head or lower jaw without any tooth
    // Teeth as real dentitions have them: upper and lower crowns meeting below the occlusal plane along a curve of
    // Spee (deepest half-way back, 2.0 mm on the patient's right, 1.2 mm on the left), so that the crowns are of
    // unequal height, and the right dentition ending a molar earlier than the left (no second molars 17 and 47), so
    // that the last molars stand at different depths on the two sides. Head and skull anatomy with teeth.
    bool unevenTeeth = false;
    // The anatomy raised this far above the lowest slice, a neck (soft tissue, airway and vertebrae) below the chin.
    double neckMm = 0.0;
    // The head turned about the left-right axis through the middle of the field at the occlusal plane; positive
    // tips the chin down (toward the feet), within +-30 degrees.
    double pitchDegrees = 0.0;
    // The head (after its pitch) turned about the vertical axis through the middle of the field; positive moves the
    // chin toward the patient's left (larger columns), within +-30 degrees.
    double yawDegrees = 0.0;
    // The field's middle this far from the head's own middle front to back (negative: toward the face), for a narrow
    // field set on the jaws; an upright head only, within +-60 mm.
    double fieldCentreYMm = 0.0;
    // The maxilla's alveolar bone centred this far buccal of its teeth (negative: palatal), within +-3 mm: the
    // bone's middle line is then no longer the teeth's, and the truth of the maxilla at the bone's levels follows
    // the bone.
    double alveolarOffsetMm = 0.0;
    // A jaw without teeth (teeth false): its residual ridges resorbed this far, within 0..kMaxResorbedMm: the
    // mandible's alveolar crest lower and the maxilla's alveolar ridge higher by as much (its deepest reaches the
    // palate's floor). The truth follows the bone.
    double resorbedMm = 0.0;
    // A toothless upper jaw's ridge resorbed this far instead, within 0..kMaxUpperResorbedMm (negative: resorbedMm).
    // Beyond kMaxResorbedMm its crest has reached the palate's floor: the palate and the maxilla's top rise with it
    // (a flat palate, the ridge no longer standing below it).
    double upperResorbedMm = -1.0;
    // The head anatomy's mouth held open this far, within 0..kMaxMouthOpenMm: the upper jaw (maxilla, palate and
    // upper teeth) stands that much higher above the lower jaw, as on a bite block; soft tissue, airway and
    // vertebrae stay. The truth follows the upper jaw.
    double mouthOpenMm = 0.0;
    // An upper jaw scanned alone (the head anatomy): the field's lowest slice this far below the upper teeth's
    // occlusal plane, within 0..kMaxUpperJawScanMm, so that the field holds the maxilla and, of the lower jaw, only
    // what reaches that high (the lower teeth's crowns), not its body; negative: the head's own field. Takes no neck.
    double upperJawScanMm = -1.0;
    // A small field set on a lower jaw's ridge and canal (the head or the lower jaw alone): the field's lowest slice
    // this far above the lower jaw's lower border at its front, within 0..kMaxAboveBorderMm, so that the border lies
    // below the field; negative: the anatomy's own field. Takes no neck and no upper jaw scan.
    double aboveBorderMm = -1.0;
    // The proportions of a real jaw (the jaw kind, the teeth variant), each within the range adult jaws span; a
    // negative value (and the ovoid form) keeps the phantom's own, as drawn before they could be given. The truth
    // follows each. The lower jaw: its body's width, buccal to lingual, at the molars (9 to 16 mm in adults; the
    // phantom's own 10 mm, all along the body); the ramus's thickness at the arch's level (5 to 15 mm; the
    // phantom's own 7 mm) — given either, the ramus is as thick as the body's end at its front (the retromolar
    // region) and blends into its own thickness within JawModel::kRetromolarMm behind it; the rami's spread, the
    // distance between the outer faces of their gonial angles (85 to 105 mm): each ramus turns outward from the
    // body's line to its gonial angle, which lies far back below the condyle (the posterior border nearly upright,
    // the ramus at the arch's level as long as a real one), then runs on back to its condyle, which moves out with it
    // (the phantom's own rami run straight from the body's end to the condyles, their gonial angles about 84 mm
    // apart, a third of the way back). No less than SmallestRamusSpreadMm: no ramus turns inward.
    double bodyWidthMm = -1.0;
    double ramusThicknessMm = -1.0;
    double ramusSpreadMm = -1.0;
    // Both jaws: the arch's form, and the lower first molars' middles this far apart (about 40 to 55 mm in adults;
    // the phantom's own about 54 mm), the upper arch as much wider as the phantom's own (its first molars about
    // 4 mm further apart). Given either, both arches are drawn rounded (JawModel.h's ArchCurve): a circular front,
    // its radius the form's share of the molars' width, between straight sides that diverge as far as the width
    // asks, each arch as long as the phantom's own along its curve (the teeth are the same). The phantom's own arch
    // is a parabola, about ovoid.
    ArchForm archForm = ArchForm::Ovoid;
    double intermolarWidthMm = -1.0;
    // The incisors' inclination (degrees, their crowns leaning outward from the alveolar crest, the canines half
    // as much): the upper ones' long axis against the palatal plane (100 to 120 in adults), the lower ones' against
    // the mandibular plane, menton to gonion (85 to 105). Negative: upright, as the phantom's own (90 degrees to the
    // palate, about 85 to the mandibular plane, which rises toward the gonial angles).
    double upperIncisorDeg = -1.0;
    double lowerIncisorDeg = -1.0;
    // Jaw and Canal kinds.
    bool partialVolume = true;
    std::vector<Point3> beadsMm = {};
    // Canal kind.
    double canalLumenDiameterMm = 2.6;   // 2.0 to 3.5 mm
    bool canalBridge = false;
    bool canalRoot = false;

    VolumeGrid Grid() const { return {columns, rows, slices, voxelSizeMm, sliceSpacingMm}; }
};

// Empty when the spec can be generated, else what is wrong with it.
std::string CheckPhantomSpec(const PhantomSpec& spec);
const char* PhantomKindName(PhantomKind kind);
// "head", "skull", "cranium", "mandible", "mandible-ridge", "mandible-gap" or "mandible-short".
std::string JawAnatomyName(JawAnatomy anatomy, MandibleVariant variant);

struct PhantomVolume : VolumeGrid {
    // Slice z, row y, column x at index (z * rows + y) * columns + x.
    std::vector<std::int16_t> samples;
    GroundTruth truth;

    std::int16_t* Slice(int z) { return samples.data() + static_cast<size_t>(z) * rows * columns; }
    const std::int16_t* Slice(int z) const { return samples.data() + static_cast<size_t>(z) * rows * columns; }
    std::int16_t At(int x, int y, int z) const { return Slice(z)[static_cast<size_t>(y) * columns + x]; }
    // One pointer per slice, the form the volume's consumers take.
    std::vector<std::int16_t*> SlicePointers();
};

// Generates slices of one spec; for streaming large volumes slice by slice. The constructor throws
// std::invalid_argument when CheckPhantomSpec finds a fault. GenerateSlice may run on several threads at once.
class PhantomGenerator {
public:
    explicit PhantomGenerator(const PhantomSpec& spec);
    ~PhantomGenerator();
    PhantomGenerator(const PhantomGenerator&) = delete;
    PhantomGenerator& operator=(const PhantomGenerator&) = delete;

    const PhantomSpec& Spec() const;
    // Writes the columns x rows samples of slice z (0 <= z < slices) to out.
    void GenerateSlice(int z, std::int16_t* out) const;
    // Writes every slice z to slices[z], on spec.threads threads (0: the machine's cores, at most 8). An exception in
    // one of them (out of memory) stops the others and is thrown here.
    void GenerateSlices(std::int16_t* const* slices) const;
    GroundTruth MakeGroundTruth() const;

private:
    struct Model;
    std::unique_ptr<Model> m_model;
};

// The whole volume with its ground truth, generated on spec.threads threads.
PhantomVolume GeneratePhantom(const PhantomSpec& spec);
// One slice (out is resized to columns x rows). Builds the generator for the call: keep a PhantomGenerator to
// stream many slices.
void GenerateSlice(const PhantomSpec& spec, int z, std::vector<std::int16_t>& out);
GroundTruth MakeGroundTruth(const PhantomSpec& spec);
// The smallest spread of the rami (PhantomSpec::ramusSpreadMm) the spec's arch and ramus allow: less would turn a
// ramus inward from the body's line.
double SmallestRamusSpreadMm(const PhantomSpec& spec);

} // namespace vx::studygen
