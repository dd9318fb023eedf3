#include "tools/studygen/Phantom.h"

#include "tools/studygen/SkullModel.h"

#include "tools/studygen/JawModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vx::studygen {

namespace {

enum Tissue : std::uint8_t {
    kAir,
    kSoft,
    kLumen,
    kCancellous,
    kCortical,
    kWall,
    kTooth,   // dentine
    kEnamel,
    kPulp,
    kMetal,
    kBead,
    kBridge,
    kRoot,
    kPetrous,   // the skull's ear canal walls
    kTissueCount
};

constexpr int kTissueValue[kTissueCount] = {
    kAirValue,   kSoftTissueValue, kCanalLumenValue, kCancellousBoneValue, kCorticalBoneValue,
    kCanalWallValue, kToothValue,  kEnamelValue,     kPulpValue,           kMetalValue,
    kBeadValue,  kBridgeValue,     kRootValue,      kPetrousValue};
constexpr double kTissueNoise[kTissueCount] = {
    kAirNoise,        kSoftTissueNoise, kSoftTissueNoise, kHardTissueNoise, kHardTissueNoise,
    kHardTissueNoise, kHardTissueNoise, kHardTissueNoise, kSoftTissueNoise, 0.0,
    kHardTissueNoise, kHardTissueNoise, kHardTissueNoise, kHardTissueNoise};

constexpr int kMaxExtent = 16384;
constexpr double kMaxVoxels = 2147483648.0;
constexpr int kMaxThreads = 8;
// Half-width of the band around each arch curve inside which the foot points are kept: wider than either bone.
constexpr double kArchBand = 6.5;
constexpr int kMaxBeads = 1000;
// The canal block: its extent (mm), cortical plates, and the canal's arc (radius, half of its 40 degrees, rise).
constexpr double kBlockHalfX = 32.0, kBlockHalfY = 32.0, kBlockHalfHeight = 20.0, kBlockCortical = 2.0;
constexpr double kCanalArcRadius = 60.0;
constexpr double kSinHalfArc = 0.34202014332566873;   // sin 20 degrees
constexpr double kCosHalfArc = 0.93969262078590838;   // cos 20 degrees
constexpr double kCanalRise = 8.0;
constexpr double kBridgeLength = 1.0;
constexpr double kRootGap = 3.0, kRootHalfWidth = 2.5, kRootHeight = 10.0;
// Streaks of a metal filling: lines through its centre every 30 degrees, alternately bright and dark.
constexpr int kStreakLines = 6;
constexpr double kStreakDirection[kStreakLines][2] = {{1.0, 0.0},
                                                      {0.86602540378443865, 0.5},
                                                      {0.5, 0.86602540378443865},
                                                      {0.0, 1.0},
                                                      {-0.5, 0.86602540378443865},
                                                      {-0.86602540378443865, 0.5}};
constexpr double kStreakAmplitude = 600.0;
constexpr double kStreakFalloffMm = 15.0;
// The truth's middle of a leaning mandible's body lies at most this far beyond half its largest lean from its curve;
// farther, the slice grazes the crest.
constexpr double kBodyMiddleSlackMm = 1.0;
// Dense truth lines: the spacing of their points.
constexpr double kDenseStep = 0.1;

std::uint64_t Mix64(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A deviate of mean 0 and variance 1 from one hash: the sum of its four 16-bit parts (each uniform on 0..65535,
// variance (65536^2 - 1) / 12), centred and scaled. Integer sums and one correctly rounded product: the same on
// every machine, unlike library normal distributions.
double UnitNoise(std::uint64_t h)
{
    static const double kScale = 1.0 / std::sqrt(4.0 * (65536.0 * 65536.0 - 1.0) / 12.0);
    auto sum = static_cast<std::int64_t>((h & 0xffff) + ((h >> 16) & 0xffff) + ((h >> 32) & 0xffff) + (h >> 48));
    return static_cast<double>(sum - 131070) * kScale;
}

std::int16_t ClampSample(double v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The noise of one voxel, rounded to a whole unit.
double Noise(double sd, std::uint64_t seedKey, std::uint64_t index)
{
    return sd > 0.0 ? std::floor(UnitNoise(Mix64(seedKey ^ index)) * sd + 0.5) : 0.0;
}

std::int16_t NoisySample(double base, double sd, std::uint64_t seedKey, std::uint64_t index)
{
    return ClampSample(base + Noise(sd, seedKey, index));
}

// Pixel indices whose centres lie within [lo, hi] mm, given the millimetre position of index 0 and the spacing.
// first > last when none.
struct IndexRange {
    int first = 0;
    int last = -1;
};

IndexRange PixelRange(double lo, double hi, double origin, double spacing, int count)
{
    double a = std::ceil((lo - origin) / spacing);
    double b = std::floor((hi - origin) / spacing);
    IndexRange r;
    r.first = static_cast<int>(std::clamp(a, 0.0, static_cast<double>(count)));
    r.last = static_cast<int>(std::clamp(b, -1.0, static_cast<double>(count - 1)));
    return r;
}

// A union of bones shows cancellous bone wherever any of them is cancellous, and cortical bone on the outside.
void SetBone(std::uint8_t& label, bool cancellous)
{
    if (cancellous)
        label = kCancellous;
    else if (label != kCancellous)
        label = kCortical;
}

bool IsBone(std::uint8_t label) { return label == kCancellous || label == kCortical; }

double SegmentDistance2(const Point3& a, const Point3& b, double x, double y, double h)
{
    double dx = b.x - a.x, dy = b.y - a.y, dh = b.z - a.z;
    double len2 = dx * dx + dy * dy + dh * dh;
    double s = len2 > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy + (h - a.z) * dh) / len2 : 0.0;
    s = std::clamp(s, 0.0, 1.0);
    double ex = a.x + s * dx - x, ey = a.y + s * dy - y, eh = a.z + s * dh - h;
    return ex * ex + ey * ey + eh * eh;
}

double RoundTruth(double v) { return std::round(v * 1000.0) / 1000.0; }

// Foot points of one arch curve for the pixels of a slice near it; the same in every slice.
struct ArchMap {
    std::vector<double> t;
    std::vector<double> n;   // signed horizontal distance in mm; infinity outside the band
    std::vector<IndexRange> rowRange;
};

// One slice's labels and their in-plane sums (PlaneSums), kept while the slices beside it are made.
struct SliceLayer {
    std::vector<std::uint8_t> labels;
    std::vector<std::int32_t> sums;
};

} // namespace

struct PhantomGenerator::Model {
    PhantomSpec spec;
    std::uint64_t seedKey = 0;
    // Millimetre position of each column and row (jaw phantom frame), and of column / row 0.
    std::vector<double> colX;
    std::vector<double> rowY;
    double originX = 0.0;
    double originY = 0.0;
    std::unique_ptr<JawModel> jaw;
    ArchMap mandible;
    ArchMap maxilla;
    // Canal block: the canal's arc in the vertical plane y = 0 (in x and height): its circle's centre, the unit
    // chord direction c (from the first end to the last) and the unit direction p across it toward the centre.
    double arcOx = 0.0, arcOh = 0.0, arcCx = 1.0, arcCh = 0.0, arcPx = 0.0, arcPh = 1.0;
    double blockMid = 0.0;   // height of the block's middle
    double lumenRadius = 0.0;
    // Model height of the lowest slice: minus the neck (the upright grid of a pitched head: its lowest level).
    double heightOffset = 0.0;
    // A pitched head: its rotation and the upright head's labels, level by level (level k at height
    // uprightLow + k x uprightStep, stored as the upright model's slice uprightLevels - 1 - k).
    bool pitched = false;
    double pitchCos = 1.0, pitchSin = 0.0;
    // A turned head (about the vertical axis, after the pitch); its labels come from the upright head's too.
    bool yawed = false;
    double yawCos = 1.0, yawSin = 0.0;
    std::unique_ptr<Model> upright;
    std::vector<std::uint8_t> uprightLabels;
    double uprightLow = 0.0, uprightStep = 1.0;
    int uprightLevels = 0;

    // Sets the model up for a checked spec; rayCentre (mm) replaces the one the grid gives when not null.
    void Init(const PhantomSpec& checked, const Point2* rayCentre);
    void BuildUpright(const Point2& rayCentre);
    void PitchedLabels(int z, std::uint8_t* labels) const;
    bool Turned() const { return pitched || yawed; }

    // The model's height at slice z (the anatomy's frame: 0 where the chin's frame begins; below 0 the neck).
    double SliceHeight(int z) const { return (spec.slices - 1 - z) * spec.sliceSpacingMm + heightOffset; }
    // Height of slice z above the lowest slice (the frame of bead positions).
    double OutputHeight(int z) const { return (spec.slices - 1 - z) * spec.sliceSpacingMm; }
    Point3 ToVoxel(double x, double y, double h) const
    {
        if (pitched) {
            const Point2 o = ModelToOutput(y, h);
            y = o.x;
            h = o.y;
        }
        const Point2 t = Yaw(x, y);
        x = t.x;
        y = t.y;
        return {RoundTruth((x - originX) / spec.voxelSizeMm), RoundTruth((y - originY) / spec.voxelSizeMm),
                RoundTruth(spec.slices - 1 - (h - heightOffset) / spec.sliceSpacingMm)};
    }
    // The pitch turns the upright head (y, h) about (0, kOcclusalPlane) into the study's frame, and back.
    Point2 ModelToOutput(double y, double h) const
    {
        const double dh = h - JawModel::kOcclusalPlane;
        return {pitchCos * y - pitchSin * dh, JawModel::kOcclusalPlane + pitchSin * y + pitchCos * dh};
    }
    Point2 OutputToModel(double y, double h) const
    {
        const double dh = h - JawModel::kOcclusalPlane;
        return {pitchCos * y + pitchSin * dh, JawModel::kOcclusalPlane - pitchSin * y + pitchCos * dh};
    }
    // The yaw turns a point of the pitched head (x, y in mm) about the field's vertical middle axis, and back.
    Point2 Yaw(double x, double y) const { return {yawCos * x - yawSin * y, yawSin * x + yawCos * y}; }
    Point2 Unyaw(double x, double y) const { return {yawCos * x + yawSin * y, -yawSin * x + yawCos * y}; }
    // The study's row (mm) at model height level ho of the output grid where the upright head's row y lies.
    double OutputRowFor(double y, double ho) const
    {
        return (y - pitchSin * (ho - JawModel::kOcclusalPlane)) / pitchCos;
    }
    IndexRange Columns(double lo, double hi) const
    {
        return PixelRange(lo, hi, originX, spec.voxelSizeMm, spec.columns);
    }
    IndexRange Rows(double lo, double hi) const { return PixelRange(lo, hi, originY, spec.voxelSizeMm, spec.rows); }

    Point3 FromVolumeMm(const Point3& p) const
    {
        return {originX + p.x, originY + p.y, (spec.slices - 1) * spec.sliceSpacingMm - p.z};
    }

    void BuildArchMap(const ArchCurve& curve, double band, ArchMap& map) const;
    // Whether the point of the upright model lies in the mandible's body (its plate with the labial lean).
    bool InMandibleBody(double x, double y, double h) const;
    // The middle of the mandible's body across the arch (along `outward`, the upright curve's outward normal) in the
    // study's slice at model height `h`, from point `p` of it (before the yaw; its row in millimetres); `p` itself
    // when it lies in no body.
    Point2 BodyMiddle(Point2 p, Point2 outward, double h) const;
    void Labels(int z, std::uint8_t* labels) const;
    void JawSlice(int z, std::uint8_t* labels) const;
    void CanalBlockSlice(int z, std::uint8_t* labels) const;
    void PaintOutline(double h, std::uint8_t* labels) const;
    template <typename ProfileFn>
    void PaintArch(const ArchMap& map, ProfileFn profile, double h, std::uint8_t* labels) const;
    void PaintMandibleBody(double h, std::uint8_t* labels) const;
    void PaintRamus(const RamusModel& ramus, double h, std::uint8_t* labels) const;
    void PaintVertebrae(double h, std::uint8_t* labels) const;
    void PaintSkull(double h, std::uint8_t* labels) const;
    void PaintTeeth(double h, std::uint8_t* labels) const;
    void PaintCanal(const std::vector<Point3>& canal, double h, std::uint8_t* labels) const;
    void PaintBeads(double h, std::uint8_t* labels) const;
    void AddStreaks(double h, const std::uint8_t* labels, double* values) const;
    // The labels of slice z and, for the blur, their in-plane sums.
    void LayerOf(int z, SliceLayer& layer, std::vector<std::int32_t>& rowSums) const;
    // The tissue values of one slice's labels weighted [1 4 1] along the rows and again along the columns (at the
    // borders the edge pixel again): 36 times their in-plane blur. rowSums is scratch of one slice.
    void PlaneSums(const std::uint8_t* labels, std::int32_t* rowSums, std::int32_t* out) const;
    // Slice z's samples from its labels and, with the partial-volume blur, the plane sums of slices z - 1, z and
    // z + 1 (clamped to the volume): the blur is [1 4 1] / 6 along each axis. values is scratch of one slice.
    void SliceFromLabels(int z, const std::uint8_t* labels, const std::int32_t* before, const std::int32_t* middle,
                         const std::int32_t* after, double* values, std::int16_t* out) const;
    bool Layered() const { return spec.kind == PhantomKind::Jaw || spec.kind == PhantomKind::Canal; }
    // Squared distance of (x, y, h) from the block canal's centre line; *fromMiddle: arc length from its middle
    // (only within the arc).
    double ArcDistance2(double x, double y, double h, double* fromMiddle) const;
    Point3 ArcPoint(double angle) const;
};

std::string CheckPhantomSpec(const PhantomSpec& spec)
{
    if (spec.columns < 1 || spec.rows < 1 || spec.slices < 1 || spec.columns > kMaxExtent || spec.rows > kMaxExtent
        || spec.slices > kMaxExtent)
        return "each extent must lie between 1 and " + std::to_string(kMaxExtent);
    if (static_cast<double>(spec.columns) * spec.rows * spec.slices > kMaxVoxels)
        return "the volume has too many voxels";
    if (!std::isfinite(spec.voxelSizeMm) || !std::isfinite(spec.sliceSpacingMm) || spec.voxelSizeMm <= 0.0
        || spec.sliceSpacingMm <= 0.0 || spec.voxelSizeMm > 1000.0 || spec.sliceSpacingMm > 1000.0)
        return "voxel size and slice spacing must be positive millimetres";
    if (spec.threads < 0 || spec.threads > 256)
        return "thread count out of range";
    auto inInt16 = [](int v) { return v >= -32768 && v <= 32767; };
    if ((spec.kind == PhantomKind::Constant || spec.kind == PhantomKind::Box || spec.kind == PhantomKind::Ramp)
        && !inInt16(spec.value))
        return "value outside the 16-bit range";
    if (spec.kind == PhantomKind::Box && !inInt16(spec.background))
        return "background outside the 16-bit range";
    if (spec.variant != MandibleVariant::Teeth && spec.anatomy != JawAnatomy::Mandible)
        return "the ridge, gap and short variants belong to the mandible anatomy";
    if (!spec.beadsMm.empty() && spec.kind != PhantomKind::Jaw && spec.kind != PhantomKind::Canal)
        return "beads go into the jaw and canal kinds only";
    if (spec.beadsMm.size() > static_cast<size_t>(kMaxBeads))
        return "too many beads";
    for (const Point3& b : spec.beadsMm)
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.z))
            return "bead position not a number";
    if (!(spec.canalLumenDiameterMm >= 2.0 && spec.canalLumenDiameterMm <= 3.5))
        return "canal lumen diameter must lie between 2.0 and 3.5 mm";
    if (!(spec.neckMm >= 0.0 && spec.neckMm <= 200.0))
        return "the neck must lie between 0 and 200 mm";
    if (!(spec.pitchDegrees >= -30.0 && spec.pitchDegrees <= 30.0))
        return "the pitch must lie between -30 and 30 degrees";
    if (!(spec.yawDegrees >= -30.0 && spec.yawDegrees <= 30.0))
        return "the yaw must lie between -30 and 30 degrees";
    const bool turned = spec.pitchDegrees != 0.0 || spec.yawDegrees != 0.0;
    if (!(spec.fieldCentreYMm >= -60.0 && spec.fieldCentreYMm <= 60.0))
        return "the field's middle must lie within 60 mm of the head's";
    if (!(spec.alveolarOffsetMm >= -3.0 && spec.alveolarOffsetMm <= 3.0))
        return "the alveolar bone must lie within 3 mm of the teeth";
    if (spec.alveolarOffsetMm != 0.0 && (turned || spec.kind != PhantomKind::Jaw))
        return "an alveolar bone off its teeth belongs to an upright head of the jaw kind";
    if (spec.fieldCentreYMm != 0.0 && (turned || spec.kind != PhantomKind::Jaw))
        return "a field moved along the head belongs to an upright head of the jaw kind";
    if (spec.anatomy == JawAnatomy::Cranium && spec.neckMm != 0.0)
        return "a cranium has no neck";
    if ((spec.neckMm != 0.0 || turned || !spec.teeth) && spec.kind != PhantomKind::Jaw)
        return "neck, pitch, yaw and a head without teeth belong to the jaw kind";
    if (turned && spec.metalFillings)
        return "a pitched or turned head is made without fillings";
    if (!spec.teeth && (spec.metalFillings || spec.variant != MandibleVariant::Teeth))
        return "a jaw without teeth has no fillings and no ridge, gap or short variant";
    if (!(spec.resorbedMm >= 0.0 && spec.resorbedMm <= kMaxResorbedMm))
        return "the ridges' resorption must lie between 0 and " + std::to_string(static_cast<int>(kMaxResorbedMm)) + " mm";
    if (spec.resorbedMm != 0.0 && (spec.teeth || spec.kind != PhantomKind::Jaw))
        return "resorbed ridges belong to jaws without teeth of the jaw kind";
    if (spec.upperResorbedMm >= 0.0 || std::isnan(spec.upperResorbedMm)) {
        if (!(spec.upperResorbedMm <= kMaxUpperResorbedMm))
            return "the upper ridge's resorption must lie between 0 and "
                   + std::to_string(static_cast<int>(kMaxUpperResorbedMm)) + " mm";
        if (spec.teeth || spec.kind != PhantomKind::Jaw || spec.anatomy == JawAnatomy::Mandible)
            return "a resorbed upper ridge belongs to an upper jaw without teeth of the jaw kind";
    }
    if (spec.upperJawScanMm >= 0.0 || std::isnan(spec.upperJawScanMm)) {
        if (!(spec.upperJawScanMm <= kMaxUpperJawScanMm))
            return "an upper jaw scan's field must begin between 0 and "
                   + std::to_string(static_cast<int>(kMaxUpperJawScanMm)) + " mm below the occlusal plane";
        if (spec.kind != PhantomKind::Jaw || spec.anatomy != JawAnatomy::Head || spec.neckMm != 0.0)
            return "an upper jaw scan belongs to the head anatomy of the jaw kind, without a neck";
    }
    if (spec.aboveBorderMm >= 0.0 || std::isnan(spec.aboveBorderMm)) {
        if (!(spec.aboveBorderMm <= kMaxAboveBorderMm))
            return "a field above the lower border must begin between 0 and "
                   + std::to_string(static_cast<int>(kMaxAboveBorderMm)) + " mm above it";
        if (spec.kind != PhantomKind::Jaw
            || (spec.anatomy != JawAnatomy::Head && spec.anatomy != JawAnatomy::Mandible) || spec.neckMm != 0.0
            || spec.upperJawScanMm >= 0.0)
            return "a field above the lower border belongs to a head or a lower jaw of the jaw kind, without a neck"
                   " or an upper jaw scan";
    }
    if (!(spec.mouthOpenMm >= 0.0 && spec.mouthOpenMm <= kMaxMouthOpenMm))
        return "the mouth's opening must lie between 0 and " + std::to_string(static_cast<int>(kMaxMouthOpenMm)) + " mm";
    if (spec.mouthOpenMm != 0.0 && (spec.kind != PhantomKind::Jaw || spec.anatomy != JawAnatomy::Head))
        return "an open mouth belongs to the head anatomy of the jaw kind";
    if (spec.unevenTeeth
        && (spec.kind != PhantomKind::Jaw || !spec.teeth
            || (spec.anatomy != JawAnatomy::Head && spec.anatomy != JawAnatomy::Skull)))
        return "uneven teeth belong to a head or skull of the jaw kind with teeth";
    // A real jaw's proportions: each unset (negative) or within what adult jaws span, with some room.
    struct Proportion {
        double value, low, high;
        const char* what;
        bool lowerJaw;   // the lower jaw's own
    };
    const Proportion proportions[] = {
        {spec.bodyWidthMm, 8.0, 18.0, "the body's width must lie between 8 and 18 mm", true},
        {spec.ramusThicknessMm, 4.0, 16.0, "the ramus's thickness must lie between 4 and 16 mm", true},
        {spec.ramusSpreadMm, 75.0, 115.0, "the rami's spread must lie between 75 and 115 mm", true},
        {spec.intermolarWidthMm, 36.0, 60.0, "the intermolar width must lie between 36 and 60 mm", false},
        {spec.upperIncisorDeg, 80.0, 130.0, "the upper incisors' inclination must lie between 80 and 130 degrees",
         false},
        {spec.lowerIncisorDeg, 75.0, 115.0, "the lower incisors' inclination must lie between 75 and 115 degrees",
         true},
    };
    bool proportioned = spec.archForm != ArchForm::Ovoid;
    for (const Proportion& p : proportions) {
        if (p.value < 0.0 && !std::isnan(p.value))
            continue;
        if (!(p.value >= p.low && p.value <= p.high))
            return p.what;
        proportioned = true;
        if (p.lowerJaw && spec.anatomy == JawAnatomy::Cranium)
            return "a cranium has no lower jaw to give proportions to";
    }
    if (proportioned && (spec.kind != PhantomKind::Jaw || spec.variant != MandibleVariant::Teeth))
        return "a jaw's proportions belong to the jaw kind's teeth variant";
    if (spec.ramusSpreadMm >= 0.0 && spec.ramusSpreadMm < SmallestRamusSpreadMm(spec) - 1e-9)
        return "the rami's spread is too small for this arch and ramus: each ramus would turn inward from the body's "
               "line (at least " + std::to_string(static_cast<int>(std::ceil(SmallestRamusSpreadMm(spec)))) + " mm)";
    return {};
}

const char* PhantomKindName(PhantomKind kind)
{
    switch (kind) {
    case PhantomKind::Jaw: return "jaw";
    case PhantomKind::Constant: return "constant";
    case PhantomKind::Ramp: return "ramp";
    case PhantomKind::Box: return "box";
    case PhantomKind::Canal: return "canal";
    }
    return "jaw";
}

std::string JawAnatomyName(JawAnatomy anatomy, MandibleVariant variant)
{
    if (anatomy == JawAnatomy::Head)
        return "head";
    if (anatomy == JawAnatomy::Skull)
        return "skull";
    if (anatomy == JawAnatomy::Cranium)
        return "cranium";
    switch (variant) {
    case MandibleVariant::Teeth: return "mandible";
    case MandibleVariant::Ridge: return "mandible-ridge";
    case MandibleVariant::Gap: return "mandible-gap";
    case MandibleVariant::Short: return "mandible-short";
    }
    return "mandible";
}

namespace {

// The jaw model's options of a spec (the ray centre apart, which its grid gives).
JawOptions JawOptionsOf(const PhantomSpec& spec)
{
    JawOptions options;
    options.anatomy = spec.anatomy;
    options.variant = spec.variant;
    options.labialLeanPerMm = spec.anatomy == JawAnatomy::Mandible ? spec.voxelSizeMm / 4.0 : 0.0;
    options.fillings = spec.metalFillings;
    options.teeth = spec.teeth;
    options.unevenTeeth = spec.unevenTeeth;
    options.alveolarOffsetMm = spec.alveolarOffsetMm;
    options.resorbedMm = spec.resorbedMm;
    options.upperResorbedMm = spec.upperResorbedMm;
    options.mouthOpenMm = spec.mouthOpenMm;
    options.bodyWidthMm = spec.bodyWidthMm;
    options.ramusThicknessMm = spec.ramusThicknessMm;
    options.ramusSpreadMm = spec.ramusSpreadMm;
    options.archForm = spec.archForm;
    options.intermolarWidthMm = spec.intermolarWidthMm;
    options.upperIncisorDeg = spec.upperIncisorDeg;
    options.lowerIncisorDeg = spec.lowerIncisorDeg;
    return options;
}

} // namespace

double SmallestRamusSpreadMm(const PhantomSpec& spec)
{
    JawOptions options = JawOptionsOf(spec);
    options.ramusSpreadMm = -1.0;
    return JawModel(options).SmallestRamusSpreadMm();
}

std::vector<std::int16_t*> PhantomVolume::SlicePointers()
{
    std::vector<std::int16_t*> pointers(slices);
    for (int z = 0; z < slices; ++z)
        pointers[z] = Slice(z);
    return pointers;
}

void PhantomGenerator::Model::BuildArchMap(const ArchCurve& curve, double band, ArchMap& map) const
{
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    map.t.assign(pixels, 0.0);
    map.n.assign(pixels, std::numeric_limits<double>::infinity());
    map.rowRange.assign(spec.rows, IndexRange());
    const Point2 end = curve.At(curve.TMax());
    const Point2 vertex = curve.At(0.0);
    IndexRange rows = Rows(vertex.y - band, end.y + band);
    IndexRange cols = Columns(-end.x - band, end.x + band);
    for (int y = rows.first; y <= rows.last; ++y) {
        IndexRange& range = map.rowRange[y];
        range.first = spec.columns;
        for (int x = cols.first; x <= cols.last; ++x) {
            ArchFoot foot = curve.Foot(colX[x], rowY[y]);
            if (std::fabs(foot.distance) > band)
                continue;
            size_t i = static_cast<size_t>(y) * spec.columns + x;
            map.t[i] = foot.t;
            map.n[i] = foot.distance;
            range.first = std::min(range.first, x);
            range.last = std::max(range.last, x);
        }
    }
}

namespace {

// A rounded plate of profile p: the points within p.halfWidth of its core segment [lower + halfWidth, upper -
// halfWidth] at horizontal distance n (from the curve; the segment lies p.offset from it) and height h are bone,
// cancellous at least p.cortical inside its surface.
void PaintPlate(const JawProfile& p, double n, double h, std::uint8_t& label)
{
    if (h < p.lower || h > p.upper)
        return;
    n -= p.offset;
    double dh = std::max({0.0, p.lower + p.halfWidth - h, h - (p.upper - p.halfWidth)});
    double d2 = n * n + dh * dh;
    if (d2 > p.halfWidth * p.halfWidth)
        return;
    double inner = p.halfWidth - p.cortical;
    SetBone(label, inner > 0.0 && d2 <= inner * inner);
}

} // namespace

template <typename ProfileFn>
void PhantomGenerator::Model::PaintArch(const ArchMap& map, ProfileFn profile, double h, std::uint8_t* labels) const
{
    for (int y = 0; y < spec.rows; ++y) {
        const IndexRange range = map.rowRange[y];
        for (int x = range.first; x <= range.last; ++x) {
            size_t i = static_cast<size_t>(y) * spec.columns + x;
            double n = map.n[i];
            if (!std::isfinite(n))
                continue;
            PaintPlate(profile(map.t[i]), n, h, labels[i]);
        }
    }
}

void PhantomGenerator::Model::PaintMandibleBody(double h, std::uint8_t* labels) const
{
    const JawModel& m = *jaw;
    const double dentitionEnd = m.DentitionEnd(Jaw::Mandible);
    for (int y = 0; y < spec.rows; ++y) {
        const IndexRange range = mandible.rowRange[y];
        for (int x = range.first; x <= range.last; ++x) {
            size_t i = static_cast<size_t>(y) * spec.columns + x;
            double n = mandible.n[i];
            if (!std::isfinite(n))
                continue;
            const double t = mandible.t[i];
            if (m.HasRidge() && std::fabs(t) <= dentitionEnd && std::fabs(n) <= JawModel::kRidgeHalfWidth) {
                const double crest = m.MandibleProfile(t).upper;
                if (h >= crest && h <= JawModel::kOcclusalPlane) {
                    bool enamel = std::fabs(n) > JawModel::kRidgeHalfWidth - JawModel::kEnamelThickness
                        || h > JawModel::kOcclusalPlane - JawModel::kEnamelThickness;
                    labels[i] = enamel ? kEnamel : kTooth;
                    continue;
                }
            }
            if (!m.BodyBoneAllowed(colX[x], rowY[y], h))
                continue;
            // The labial face's lean widens the plate outward only.
            if (n > 0.0)
                n = std::max(0.0, n - m.LabialLean(t, h));
            if (std::fabs(n) <= kArchBand)
                PaintPlate(m.MandibleProfile(t), n, h, labels[i]);
        }
    }
}

bool PhantomGenerator::Model::InMandibleBody(double x, double y, double h) const
{
    const JawModel& m = *jaw;
    const ArchFoot foot = m.Mandible().Foot(x, y);
    if (std::fabs(foot.t) >= m.Mandible().TMax() || !m.BodyBoneAllowed(x, y, h))
        return false;
    const JawProfile p = m.MandibleProfile(foot.t);
    if (h < p.lower || h > p.upper)
        return false;
    const double n = foot.distance > 0.0 ? std::max(0.0, foot.distance - m.LabialLean(foot.t, h)) : foot.distance;
    const double dh = std::max({0.0, p.lower + p.halfWidth - h, h - (p.upper - p.halfWidth)});
    return n * n + dh * dh <= p.halfWidth * p.halfWidth;
}

Point2 PhantomGenerator::Model::BodyMiddle(Point2 p, Point2 outward, double h) const
{
    // Across the arch in the slice: the slice's rows stretch the upright head's by 1 / cos(pitch).
    double dx = outward.x / pitchCos, dy = outward.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    dx /= len;
    dy /= len;
    auto inBody = [&](double s) {
        const Point2 upright = OutputToModel(p.y + s * dy, h);
        return InMandibleBody(p.x + s * dx, upright.x, upright.y);
    };
    if (!inBody(0.0))
        return p;
    // Each face: stepped to, then halved down to a micrometre.
    constexpr double kStep = 0.1, kReach = 20.0;
    auto face = [&](double sign) {
        double inside = 0.0;
        while (inside < kReach && inBody(sign * (inside + kStep)))
            inside += kStep;
        double outside = inside + kStep;
        while (outside - inside > 1e-3) {
            const double mid = 0.5 * (inside + outside);
            (inBody(sign * mid) ? inside : outside) = mid;
        }
        return inside;
    };
    const double middle = 0.5 * (face(1.0) - face(-1.0));
    // A slice that grazes the rounded crest of a pitched body cuts it along a long sliver: there the curve's own
    // point stays.
    const JawModel& m = *jaw;
    const double largest = 0.5 * m.Options().labialLeanPerMm * (JawModel::kOcclusalPlane - m.MandibleBottom());
    if (std::fabs(middle) > largest + kBodyMiddleSlackMm)
        return p;
    return {p.x + middle * dx, p.y + middle * dy};
}

void PhantomGenerator::Model::PaintRamus(const RamusModel& ramus, double h, std::uint8_t* labels) const
{
    const JawModel& m = *jaw;
    const double reach = m.RamusReach();
    const Point2 middle = ramus.bent ? ramus.knee : ramus.front;
    IndexRange cols = Columns(std::min({ramus.front.x, middle.x, ramus.back.x}) - reach,
                              std::max({ramus.front.x, middle.x, ramus.back.x}) + reach);
    IndexRange rows = Rows(std::min({ramus.front.y, middle.y, ramus.back.y}) - reach,
                           std::max({ramus.front.y, middle.y, ramus.back.y}) + reach);
    for (int y = rows.first; y <= rows.last; ++y) {
        for (int x = cols.first; x <= cols.last; ++x) {
            double u = 0.0, n2 = 0.0;
            ramus.Foot(colX[x], rowY[y], &u, &n2);
            if (n2 > reach * reach)
                continue;
            PaintPlate(m.RamusProfile(u), std::sqrt(n2), h, labels[static_cast<size_t>(y) * spec.columns + x]);
        }
    }
}

void PhantomGenerator::Model::PaintVertebrae(double h, std::uint8_t* labels) const
{
    const double w = JawModel::VertebraHalfWidth();
    IndexRange cols = Columns(-w, w);
    IndexRange rows = Rows(JawModel::VertebraFrontY(), JawModel::VertebraBackY());
    for (int y = rows.first; y <= rows.last; ++y) {
        for (int x = cols.first; x <= cols.last; ++x) {
            bool cancellous = false;
            if (jaw->InVertebra(colX[x], rowY[y], h, &cancellous))
                SetBone(labels[static_cast<size_t>(y) * spec.columns + x], cancellous);
        }
    }
}

void PhantomGenerator::Model::PaintTeeth(double h, std::uint8_t* labels) const
{
    for (const ToothModel& tooth : jaw->Teeth()) {
        const ToothSection section = jaw->ToothSectionAt(tooth, h);
        const double r = section.radius;
        if (r <= 0.0)
            continue;
        const Point2 centre = jaw->ToothCentreAt(tooth, h);
        IndexRange cols = Columns(centre.x - r, centre.x + r);
        IndexRange rows = Rows(centre.y - r, centre.y + r);
        for (int y = rows.first; y <= rows.last; ++y) {
            double dy = rowY[y] - centre.y;
            for (int x = cols.first; x <= cols.last; ++x) {
                double dx = colX[x] - centre.x;
                double d2 = dx * dx + dy * dy;
                if (d2 > r * r)
                    continue;
                std::uint8_t& label = labels[static_cast<size_t>(y) * spec.columns + x];
                if (d2 < section.pulpRadius * section.pulpRadius)
                    label = kPulp;
                else if (d2 <= section.dentineRadius * section.dentineRadius)
                    label = kTooth;
                else
                    label = kEnamel;
            }
        }
    }
    for (const FillingModel& filling : jaw->Fillings()) {
        if (h < filling.bottom || h > filling.top)
            continue;
        const double r = filling.radius;
        IndexRange cols = Columns(filling.centre.x - r, filling.centre.x + r);
        IndexRange rows = Rows(filling.centre.y - r, filling.centre.y + r);
        for (int y = rows.first; y <= rows.last; ++y)
            for (int x = cols.first; x <= cols.last; ++x)
                if ((colX[x] - filling.centre.x) * (colX[x] - filling.centre.x)
                        + (rowY[y] - filling.centre.y) * (rowY[y] - filling.centre.y)
                    <= r * r)
                    labels[static_cast<size_t>(y) * spec.columns + x] = kMetal;
    }
}

void PhantomGenerator::Model::AddStreaks(double h, const std::uint8_t* labels, double* values) const
{
    if (!jaw)
        return;
    const double halfWidth = 0.75 * spec.voxelSizeMm;
    for (const FillingModel& filling : jaw->Fillings()) {
        if (h < filling.bottom || h > filling.top)
            continue;
        for (int y = 0; y < spec.rows; ++y) {
            const double dy = rowY[y] - filling.centre.y;
            for (int x = 0; x < spec.columns; ++x) {
                const size_t i = static_cast<size_t>(y) * spec.columns + x;
                if (labels[i] == kMetal)
                    continue;
                const double dx = colX[x] - filling.centre.x;
                const double falloff = kStreakAmplitude * kStreakFalloffMm / (kStreakFalloffMm + std::sqrt(dx * dx + dy * dy));
                for (int k = 0; k < kStreakLines; ++k) {
                    double across = dx * kStreakDirection[k][1] - dy * kStreakDirection[k][0];
                    if (std::fabs(across) < halfWidth)
                        values[i] += (k % 2 == 0 ? falloff : -falloff);
                }
            }
        }
    }
}

void PhantomGenerator::Model::PaintBeads(double h, std::uint8_t* labels) const
{
    const double r = 0.5 * kBeadDiameterMm;
    for (const Point3& bead : spec.beadsMm) {
        const Point3 c = FromVolumeMm(bead);
        const double dh = h - c.z;
        if (std::fabs(dh) > r)
            continue;
        const double r2 = r * r - dh * dh;
        IndexRange cols = Columns(c.x - r, c.x + r);
        IndexRange rows = Rows(c.y - r, c.y + r);
        for (int y = rows.first; y <= rows.last; ++y)
            for (int x = cols.first; x <= cols.last; ++x)
                if ((colX[x] - c.x) * (colX[x] - c.x) + (rowY[y] - c.y) * (rowY[y] - c.y) <= r2)
                    labels[static_cast<size_t>(y) * spec.columns + x] = kBead;
    }
}

void PhantomGenerator::Model::PaintOutline(double h, std::uint8_t* labels) const
{
    const HeadOutline o = jaw->OutlineAt(h);
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    std::fill(labels, labels + pixels, static_cast<std::uint8_t>(kAir));
    if (!(o.radiusX > 0.0 && o.radiusY > 0.0) || jaw->IsDry())
        return;   // above the skull's dome, or a dry skull
    IndexRange rows = Rows(o.centreY - o.radiusY, o.centreY + o.radiusY);
    for (int y = rows.first; y <= rows.last; ++y) {
        double v = (rowY[y] - o.centreY) / o.radiusY;
        double w = 1.0 - v * v;
        if (w < 0.0)
            continue;
        double half = o.radiusX * std::sqrt(w);
        IndexRange cols = Columns(-half, half);
        if (cols.first > cols.last)
            continue;
        std::fill(labels + static_cast<size_t>(y) * spec.columns + cols.first,
                  labels + static_cast<size_t>(y) * spec.columns + cols.last + 1, static_cast<std::uint8_t>(kSoft));
    }
}

void PhantomGenerator::Model::PaintCanal(const std::vector<Point3>& canal, double h, std::uint8_t* labels) const
{
    const double lumen = JawModel::kCanalLumenRadius;
    const double outer = lumen + JawModel::kCanalWall;
    // The segments that reach this slice and the rectangle they cover.
    double xLo = 1e300, xHi = -1e300, yLo = 1e300, yHi = -1e300;
    std::vector<size_t> segments;
    for (size_t i = 0; i + 1 < canal.size(); ++i) {
        const Point3& a = canal[i];
        const Point3& b = canal[i + 1];
        if (h < std::min(a.z, b.z) - outer || h > std::max(a.z, b.z) + outer)
            continue;
        segments.push_back(i);
        xLo = std::min({xLo, a.x, b.x});
        xHi = std::max({xHi, a.x, b.x});
        yLo = std::min({yLo, a.y, b.y});
        yHi = std::max({yHi, a.y, b.y});
    }
    if (segments.empty())
        return;
    IndexRange cols = Columns(xLo - outer, xHi + outer);
    IndexRange rows = Rows(yLo - outer, yHi + outer);
    for (int y = rows.first; y <= rows.last; ++y) {
        for (int x = cols.first; x <= cols.last; ++x) {
            std::uint8_t& label = labels[static_cast<size_t>(y) * spec.columns + x];
            if (!IsBone(label))
                continue;
            double d2 = std::numeric_limits<double>::infinity();
            for (size_t i : segments)
                d2 = std::min(d2, SegmentDistance2(canal[i], canal[i + 1], colX[x], rowY[y], h));
            if (d2 < lumen * lumen)
                label = kLumen;
            else if (d2 < outer * outer)
                label = kWall;
        }
    }
}

void PhantomGenerator::Model::JawSlice(int z, std::uint8_t* labels) const
{
    const JawModel& m = *jaw;
    const double h = SliceHeight(z);
    PaintOutline(h, labels);

    if (m.HasAirway() && h <= m.AirwayTop()) {
        AirwaySection airway = m.AirwayAt(h);
        IndexRange cols = Columns(airway.centre.x - airway.radiusX, airway.centre.x + airway.radiusX);
        IndexRange rows = Rows(airway.centre.y - airway.radiusY, airway.centre.y + airway.radiusY);
        for (int y = rows.first; y <= rows.last; ++y) {
            double v = (rowY[y] - airway.centre.y) / airway.radiusY;
            for (int x = cols.first; x <= cols.last; ++x) {
                double u = (colX[x] - airway.centre.x) / airway.radiusX;
                if (u * u + v * v <= 1.0 && !(m.IsSkull() && skull::InFlap(rowY[y], h, airway.centre.y)))
                    labels[static_cast<size_t>(y) * spec.columns + x] = kAir;
            }
        }
    }
    if (m.HasVertebrae())
        PaintVertebrae(h, labels);
    if (m.IsSkull())
        PaintSkull(h, labels);

    if (m.HasMaxilla() && h >= m.MaxillaBottom() && h <= m.MaxillaTop())
        PaintArch(maxilla, [&m](double t) { return m.MaxillaProfile(t); }, h, labels);

    if (m.HasMaxilla() && h >= m.PalateBottom() && h <= m.PalateTop()) {
        bool cancellous = h > m.PalateBottom() + JawModel::kPalateCortical && h < m.PalateTop() - JawModel::kPalateCortical;
        Point2 end = m.Maxilla().At(m.Maxilla().TMax());
        IndexRange cols = Columns(-end.x, end.x);
        IndexRange rows = Rows(m.Maxilla().At(0.0).y, m.PalateBackY());
        for (int y = rows.first; y <= rows.last; ++y)
            for (int x = cols.first; x <= cols.last; ++x)
                if (m.InPalateOutline(colX[x], rowY[y]))
                    SetBone(labels[static_cast<size_t>(y) * spec.columns + x], cancellous);
    }

    if (m.HasMandible() && h >= m.MandibleBottom() && h <= JawModel::kOcclusalPlane)
        PaintMandibleBody(h, labels);
    if (m.HasMandible() && m.HasRami() && h >= m.MandibleBottom() && h <= m.MandibleTop())
        for (int side = 0; side < 2; ++side)
            PaintRamus(m.Ramus(static_cast<Side>(side)), h, labels);

    for (int side = 0; side < 2 && m.HasFossae(); ++side) {
        const Ellipsoid& c = m.Condyle(static_cast<Side>(side));
        const double reach = JawModel::kJointSpace + JawModel::kFossaThickness;
        if (h < c.centre.z - c.c || h > c.centre.z + c.c + reach)
            continue;
        double r = std::max(c.a, c.b) + reach;
        IndexRange cols = Columns(c.centre.x - r, c.centre.x + r);
        IndexRange rows = Rows(c.centre.y - r, c.centre.y + r);
        for (int y = rows.first; y <= rows.last; ++y) {
            for (int x = cols.first; x <= cols.last; ++x) {
                std::uint8_t& label = labels[static_cast<size_t>(y) * spec.columns + x];
                if (c.Measure(colX[x], rowY[y], h) <= 1.0) {
                    if (m.HasCondyles())
                        SetBone(label, c.Measure(colX[x], rowY[y], h, -JawModel::kCondyleCortical) <= 1.0);
                }
                else if (h >= c.centre.z && c.Measure(colX[x], rowY[y], h, JawModel::kJointSpace) > 1.0
                         && c.Measure(colX[x], rowY[y], h, reach) <= 1.0)
                    SetBone(label, false);   // the fossa's dome over the upper half of the condyle
            }
        }
    }

    PaintTeeth(h, labels);

    for (int side = 0; side < 2; ++side)
        PaintCanal(m.Canal(static_cast<Side>(side)), h, labels);
}

void PhantomGenerator::Model::PaintSkull(double h, std::uint8_t* labels) const
{
    const bool dry = jaw->IsDry();
    for (int y = 0; y < spec.rows; ++y) {
        std::uint8_t* row = labels + static_cast<size_t>(y) * spec.columns;
        for (int x = 0; x < spec.columns; ++x) {
            switch (skull::PartAt(colX[x], rowY[y], h)) {
            case skull::Part::None:
                if (row[x] == kAir && !dry && skull::InNose(colX[x], rowY[y], h))
                    row[x] = kSoft;
                break;
            case skull::Part::Soft: row[x] = dry ? kAir : kSoft; break;
            case skull::Part::Air: row[x] = kAir; break;
            case skull::Part::Bone: SetBone(row[x], false); break;
            case skull::Part::Petrous: row[x] = kPetrous; break;
            }
        }
    }
}

double PhantomGenerator::Model::ArcDistance2(double x, double y, double h, double* fromMiddle) const
{
    const double qx = x - arcOx, qh = h - arcOh;
    const double a = qx * arcCx + qh * arcCh;   // along the chord
    const double b = qx * arcPx + qh * arcPh;   // toward the circle's centre side; the arc lies at b < 0
    const double len = std::sqrt(a * a + b * b);
    *fromMiddle = std::numeric_limits<double>::infinity();
    if (len > 0.0 && -b >= kCosHalfArc * len) {
        const double dr = len - kCanalArcRadius;
        *fromMiddle = kCanalArcRadius * a / len;
        return dr * dr + y * y;
    }
    // Beyond an end: the distance from the nearer end point.
    double best = std::numeric_limits<double>::infinity();
    for (double sign : {-1.0, 1.0}) {
        double ex = arcOx + kCanalArcRadius * (sign * kSinHalfArc * arcCx - kCosHalfArc * arcPx);
        double eh = arcOh + kCanalArcRadius * (sign * kSinHalfArc * arcCh - kCosHalfArc * arcPh);
        best = std::min(best, (x - ex) * (x - ex) + y * y + (h - eh) * (h - eh));
    }
    return best;
}

Point3 PhantomGenerator::Model::ArcPoint(double angle) const
{
    const double sn = std::sin(angle), cs = std::cos(angle);
    return {arcOx + kCanalArcRadius * (sn * arcCx - cs * arcPx), 0.0,
            arcOh + kCanalArcRadius * (sn * arcCh - cs * arcPh)};
}

void PhantomGenerator::Model::CanalBlockSlice(int z, std::uint8_t* labels) const
{
    const double h = SliceHeight(z);
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    std::fill(labels, labels + pixels, static_cast<std::uint8_t>(kSoft));
    if (std::fabs(h - blockMid) > kBlockHalfHeight)
        return;
    IndexRange cols = Columns(-kBlockHalfX, kBlockHalfX);
    IndexRange rows = Rows(-kBlockHalfY, kBlockHalfY);
    for (int y = rows.first; y <= rows.last; ++y) {
        const std::uint8_t bone = std::fabs(rowY[y]) > kBlockHalfY - kBlockCortical ? kCortical : kCancellous;
        for (int x = cols.first; x <= cols.last; ++x)
            labels[static_cast<size_t>(y) * spec.columns + x] = bone;
    }
    const double outer = lumenRadius + JawModel::kCanalWall;
    IndexRange canalRows = Rows(-outer, outer);
    for (int y = canalRows.first; y <= canalRows.last; ++y) {
        for (int x = cols.first; x <= cols.last; ++x) {
            double fromMiddle = 0.0;
            double d2 = ArcDistance2(colX[x], rowY[y], h, &fromMiddle);
            std::uint8_t& label = labels[static_cast<size_t>(y) * spec.columns + x];
            if (d2 < lumenRadius * lumenRadius)
                label = spec.canalBridge && std::fabs(fromMiddle) <= 0.5 * kBridgeLength ? kBridge : kLumen;
            else if (d2 < outer * outer)
                label = kWall;
        }
    }
    if (spec.canalRoot) {
        const Point3 middle = ArcPoint(0.0);
        const double bottom = middle.z + lumenRadius + kRootGap;
        if (h >= bottom && h <= bottom + kRootHeight) {
            IndexRange rootCols = Columns(middle.x - kRootHalfWidth, middle.x + kRootHalfWidth);
            IndexRange rootRows = Rows(-kRootHalfWidth, kRootHalfWidth);
            for (int y = rootRows.first; y <= rootRows.last; ++y)
                for (int x = rootCols.first; x <= rootCols.last; ++x)
                    labels[static_cast<size_t>(y) * spec.columns + x] = kRoot;
        }
    }
}

void PhantomGenerator::Model::Labels(int z, std::uint8_t* labels) const
{
    if (Turned())
        PitchedLabels(z, labels);
    else if (spec.kind == PhantomKind::Jaw)
        JawSlice(z, labels);
    else
        CanalBlockSlice(z, labels);
    if (!spec.beadsMm.empty())
        PaintBeads(OutputHeight(z), labels);
}

void PhantomGenerator::Model::PitchedLabels(int z, std::uint8_t* labels) const
{
    const size_t columns = static_cast<size_t>(spec.columns);
    const int uprightRows = upright->spec.rows;
    const int uprightColumns = upright->spec.columns;
    const size_t uprightPlane = static_cast<size_t>(uprightColumns) * uprightRows;
    const double ho = SliceHeight(z);
    for (int y = 0; y < spec.rows; ++y) {
        std::uint8_t* row = labels + static_cast<size_t>(y) * columns;
        if (!yawed) {
            const Point2 m = OutputToModel(rowY[y], ho);
            const double j = std::floor((m.x - upright->originY) / spec.voxelSizeMm + 0.5);
            const double k = std::floor((m.y - uprightLow) / uprightStep + 0.5);
            if (j < 0.0 || j >= uprightRows || k < 0.0 || k >= uprightLevels) {
                std::fill(row, row + columns, static_cast<std::uint8_t>(kAir));
                continue;
            }
            const size_t level = static_cast<size_t>(uprightLevels - 1 - static_cast<int>(k));
            const std::uint8_t* from = uprightLabels.data() + (level * uprightRows + static_cast<size_t>(j)) * columns;
            std::copy(from, from + columns, row);
            continue;
        }
        // Turned: every pixel has its own point of the upright head.
        for (int x = 0; x < spec.columns; ++x) {
            const Point2 p = Unyaw(colX[x], rowY[y]);
            const Point2 m = pitched ? OutputToModel(p.y, ho) : Point2{p.y, ho};
            const double i = std::floor((p.x - upright->originX) / spec.voxelSizeMm + 0.5);
            const double j = std::floor((m.x - upright->originY) / spec.voxelSizeMm + 0.5);
            const double k = std::floor((m.y - uprightLow) / uprightStep + 0.5);
            if (i < 0.0 || i >= uprightColumns || j < 0.0 || j >= uprightRows || k < 0.0 || k >= uprightLevels) {
                row[x] = kAir;
                continue;
            }
            const size_t level = static_cast<size_t>(uprightLevels - 1 - static_cast<int>(k));
            row[x] = uprightLabels[level * uprightPlane + static_cast<size_t>(j) * uprightColumns
                                   + static_cast<size_t>(i)];
        }
    }
}

void PhantomGenerator::Model::BuildUpright(const Point2& rayCentre)
{
    // The upright head's extent that the study's field reaches: the turned corners of its rows and heights.
    const double y0 = rowY.front(), y1 = rowY.back();
    const double h0 = SliceHeight(spec.slices - 1), h1 = SliceHeight(0);
    double xMax = 0.0, yMax = 0.0, hLow = 1e300, hHigh = -1e300;
    for (double x : {colX.front(), colX.back()})
        for (double y : {y0, y1})
            for (double h : {h0, h1}) {
                const Point2 p = Unyaw(x, y);
                const Point2 m = OutputToModel(p.y, h);
                xMax = std::max(xMax, std::fabs(p.x));
                yMax = std::max(yMax, std::fabs(m.x));
                hLow = std::min(hLow, m.y);
                hHigh = std::max(hHigh, m.y);
            }
    PhantomSpec grid = spec;
    grid.pitchDegrees = 0.0;
    grid.yawDegrees = 0.0;
    grid.neckMm = 0.0;
    grid.beadsMm.clear();
    // A head turned but not pitched keeps the study's own heights; a pitched one needs the finer of the two steps.
    uprightStep = pitched ? std::min(spec.voxelSizeMm, spec.sliceSpacingMm) : spec.sliceSpacingMm;
    grid.sliceSpacingMm = uprightStep;
    grid.rows = 2 * static_cast<int>(std::ceil(yMax / spec.voxelSizeMm)) + 3;
    // The turned head's columns and rows reach further: as many more on either side, so that a pixel of the study
    // that the turn leaves in place meets the same pixel of the upright head.
    if (yawed) {
        auto wider = [&](int count, double reach, double last) {
            return count + 2 * (static_cast<int>(std::ceil(std::max(0.0, reach - last) / spec.voxelSizeMm)) + 1);
        };
        grid.columns = wider(spec.columns, xMax, colX.back());
        grid.rows = wider(spec.rows, yMax, rowY.back());
    }
    uprightLow = hLow - uprightStep;
    uprightLevels = static_cast<int>(std::ceil((hHigh - hLow) / uprightStep)) + 3;
    grid.slices = uprightLevels;
    upright = std::make_unique<Model>();
    upright->Init(grid, &rayCentre);
    upright->heightOffset = uprightLow;
    const size_t plane = static_cast<size_t>(grid.columns) * grid.rows;
    uprightLabels.assign(plane * uprightLevels, 0);
    const int threads = std::clamp(spec.threads > 0 ? spec.threads : static_cast<int>(std::thread::hardware_concurrency()),
                                   1, kMaxThreads);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int z = next++; z < uprightLevels; z = next++)
            upright->JawSlice(z, uprightLabels.data() + plane * static_cast<size_t>(z));
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

void PhantomGenerator::Model::PlaneSums(const std::uint8_t* labels, std::int32_t* rowSums, std::int32_t* out) const
{
    const int w = spec.columns, rows = spec.rows;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = labels + static_cast<size_t>(y) * w;
        std::int32_t* a = rowSums + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int left = kTissueValue[row[x > 0 ? x - 1 : x]];
            const int right = kTissueValue[row[x + 1 < w ? x + 1 : x]];
            a[x] = left + 4 * kTissueValue[row[x]] + right;
        }
    }
    for (int y = 0; y < rows; ++y) {
        const std::int32_t* up = rowSums + static_cast<size_t>(y > 0 ? y - 1 : y) * w;
        const std::int32_t* mid = rowSums + static_cast<size_t>(y) * w;
        const std::int32_t* down = rowSums + static_cast<size_t>(y + 1 < rows ? y + 1 : y) * w;
        std::int32_t* s = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            s[x] = up[x] + 4 * mid[x] + down[x];
    }
}

void PhantomGenerator::Model::LayerOf(int z, SliceLayer& layer, std::vector<std::int32_t>& rowSums) const
{
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    layer.labels.resize(pixels);
    Labels(z, layer.labels.data());
    if (!spec.partialVolume)
        return;
    layer.sums.resize(pixels);
    rowSums.resize(pixels);
    PlaneSums(layer.labels.data(), rowSums.data(), layer.sums.data());
}

void PhantomGenerator::Model::SliceFromLabels(int z, const std::uint8_t* labels, const std::int32_t* before,
                                              const std::int32_t* middle, const std::int32_t* after, double* values,
                                              std::int16_t* out) const
{
    // Tissue values, blurred over the neighbouring slices for partial volume; metal stays at the stored maximum,
    // its streaks are added; then the noise of each voxel's tissue. The weights sum to 6 x 6 x 6 = 216; at most
    // 216 x 32767 fits 32 bits.
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    const std::uint64_t first = static_cast<std::uint64_t>(z) * pixels;
    if (spec.partialVolume)
        for (size_t i = 0; i < pixels; ++i)
            values[i] = std::floor(static_cast<double>(before[i] + 4 * middle[i] + after[i]) / 216.0 + 0.5);
    else
        for (size_t i = 0; i < pixels; ++i)
            values[i] = kTissueValue[labels[i]];
    AddStreaks(SliceHeight(z), labels, values);
    for (size_t i = 0; i < pixels; ++i) {
        const double sd = spec.noise ? kTissueNoise[labels[i]] : 0.0;
        if (labels[i] == kMetal) {
            out[i] = kMetalValue;
        } else if (labels[i] == kAir) {
            // The stored range ends at -1000 (values below are clamped there when saved): air keeps its noise
            // above that end, folded back, instead of piling up on it (also where a dark streak crosses it).
            out[i] = ClampSample(std::max(values[i], static_cast<double>(kAirValue))
                                 + std::fabs(Noise(sd, seedKey, first + i)));
        } else {
            out[i] = NoisySample(values[i], sd, seedKey, first + i);
        }
    }
}

PhantomGenerator::PhantomGenerator(const PhantomSpec& spec)
    : m_model(std::make_unique<Model>())
{
    std::string fault = CheckPhantomSpec(spec);
    if (!fault.empty())
        throw std::invalid_argument("phantom: " + fault);
    m_model->Init(spec, nullptr);
}

void PhantomGenerator::Model::Init(const PhantomSpec& checked, const Point2* givenRayCentre)
{
    Model& m = *this;
    const PhantomSpec& spec = checked;
    m.spec = spec;
    m.seedKey = Mix64(spec.seed);
    if (spec.kind != PhantomKind::Jaw && spec.kind != PhantomKind::Canal)
        return;
    m.originX = -(spec.columns - 1) * 0.5 * spec.voxelSizeMm;
    m.originY = -(spec.rows - 1) * 0.5 * spec.voxelSizeMm + spec.fieldCentreYMm;
    m.colX.resize(spec.columns);
    m.rowY.resize(spec.rows);
    for (int x = 0; x < spec.columns; ++x)
        m.colX[x] = (x - (spec.columns - 1) * 0.5) * spec.voxelSizeMm;
    for (int y = 0; y < spec.rows; ++y)
        m.rowY[y] = (y - (spec.rows - 1) * 0.5) * spec.voxelSizeMm + spec.fieldCentreYMm;

    if (spec.kind == PhantomKind::Canal) {
        // The arc's chord, tilted to rise kCanalRise from its first end to its last, through the block's middle;
        // the circle's centre lies above the chord so that the canal sags toward the feet.
        m.blockMid = (spec.slices - 1) * 0.5 * spec.sliceSpacingMm;
        m.lumenRadius = 0.5 * spec.canalLumenDiameterMm;
        const double chord = 2.0 * kCanalArcRadius * kSinHalfArc;
        m.arcCh = kCanalRise / chord;
        m.arcCx = std::sqrt(1.0 - m.arcCh * m.arcCh);
        m.arcPx = -m.arcCh;
        m.arcPh = m.arcCx;
        m.arcOx = kCanalArcRadius * kCosHalfArc * m.arcPx;
        m.arcOh = m.blockMid + kCanalArcRadius * kCosHalfArc * m.arcPh;
        return;
    }

    // The arch detection's ray centre: column columns / 2, row trunc((columns / 2) x 1.2).
    const int centreColumn = spec.columns / 2;
    const int centreRow = static_cast<int>(centreColumn * 1.2);
    JawOptions options = JawOptionsOf(spec);
    options.rayCentre = givenRayCentre ? *givenRayCentre
                                       : Point2{m.originX + centreColumn * spec.voxelSizeMm,
                                                m.originY + centreRow * spec.voxelSizeMm};
    m.jaw = std::make_unique<JawModel>(options);
    // The lean widens the labial face by up to its rise over the body's height; a wider body widens the band.
    const double lean = options.labialLeanPerMm * (JawModel::kOcclusalPlane - m.jaw->MandibleBottom());
    const double wider = std::max(0.0, m.jaw->MandibleProfile(0.0).halfWidth - JawModel::kBodyHalfWidth);
    m.BuildArchMap(m.jaw->Mandible(), kArchBand + wider + lean, m.mandible);
    if (m.jaw->HasMaxilla())
        m.BuildArchMap(m.jaw->Maxilla(), kArchBand + std::fabs(spec.alveolarOffsetMm), m.maxilla);
    m.heightOffset = spec.anatomy == JawAnatomy::Cranium ? skull::kCraniumLowestMm
                     : spec.upperJawScanMm >= 0.0     ? m.jaw->UpperOcclusalPlane() - spec.upperJawScanMm
                     : spec.aboveBorderMm >= 0.0      ? m.jaw->MandibleBottom() + spec.aboveBorderMm
                     : -spec.neckMm - (spec.anatomy == JawAnatomy::Skull ? skull::kNeckMm : 0.0);
    if (spec.pitchDegrees != 0.0) {
        const double angle = spec.pitchDegrees * 3.14159265358979323846 / 180.0;
        m.pitched = true;
        m.pitchCos = std::cos(angle);
        m.pitchSin = std::sin(angle);
    }
    if (spec.yawDegrees != 0.0) {
        const double angle = spec.yawDegrees * 3.14159265358979323846 / 180.0;
        m.yawed = true;
        m.yawCos = std::cos(angle);
        m.yawSin = std::sin(angle);
    }
    // The study's labels of a pitched or turned head are looked up in the upright head's.
    if (m.Turned())
        m.BuildUpright(options.rayCentre);
}

PhantomGenerator::~PhantomGenerator() = default;

const PhantomSpec& PhantomGenerator::Spec() const { return m_model->spec; }

void PhantomGenerator::GenerateSlice(int z, std::int16_t* out) const
{
    const Model& m = *m_model;
    const PhantomSpec& spec = m.spec;
    if (z < 0 || z >= spec.slices)
        throw std::out_of_range("phantom: slice index out of range");
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    const std::uint64_t first = static_cast<std::uint64_t>(z) * pixels;
    const double simpleNoise = spec.noise ? kHardTissueNoise : 0.0;

    switch (spec.kind) {
    case PhantomKind::Constant:
        for (size_t i = 0; i < pixels; ++i)
            out[i] = NoisySample(spec.value, simpleNoise, m.seedKey, first + i);
        return;
    case PhantomKind::Ramp:
        for (int y = 0; y < spec.rows; ++y) {
            for (int x = 0; x < spec.columns; ++x) {
                size_t i = static_cast<size_t>(y) * spec.columns + x;
                double v = static_cast<double>(spec.value) + static_cast<double>(spec.rampStepX) * x
                    + static_cast<double>(spec.rampStepY) * y + static_cast<double>(spec.rampStepZ) * z;
                out[i] = NoisySample(v, simpleNoise, m.seedKey, first + i);
            }
        }
        return;
    case PhantomKind::Box: {
        bool zIn = z >= spec.boxMin[2] && z < spec.boxMax[2];
        for (int y = 0; y < spec.rows; ++y) {
            bool yIn = zIn && y >= spec.boxMin[1] && y < spec.boxMax[1];
            for (int x = 0; x < spec.columns; ++x) {
                size_t i = static_cast<size_t>(y) * spec.columns + x;
                bool in = yIn && x >= spec.boxMin[0] && x < spec.boxMax[0];
                out[i] = NoisySample(in ? spec.value : spec.background, simpleNoise, m.seedKey, first + i);
            }
        }
        return;
    }
    case PhantomKind::Jaw:
    case PhantomKind::Canal: {
        SliceLayer layers[3];
        std::vector<std::int32_t> rowSums;
        std::vector<double> values(pixels);
        m.LayerOf(z, layers[1], rowSums);
        if (!spec.partialVolume) {
            m.SliceFromLabels(z, layers[1].labels.data(), nullptr, nullptr, nullptr, values.data(), out);
            return;
        }
        const int zBefore = std::max(z - 1, 0), zAfter = std::min(z + 1, spec.slices - 1);
        const SliceLayer& before = zBefore == z ? layers[1] : (m.LayerOf(zBefore, layers[0], rowSums), layers[0]);
        const SliceLayer& after = zAfter == z ? layers[1] : (m.LayerOf(zAfter, layers[2], rowSums), layers[2]);
        m.SliceFromLabels(z, layers[1].labels.data(), before.sums.data(), layers[1].sums.data(), after.sums.data(),
                          values.data(), out);
        return;
    }
    }
}

namespace {

// Points 0.1 mm apart along a polyline (the last point is its end), in the polyline's own units.
std::vector<Point3> Resample(const std::vector<Point3>& line, double step)
{
    std::vector<Point3> out;
    if (line.empty())
        return out;
    out.push_back(line.front());
    double carried = 0.0;   // distance walked since the last output point
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Point3& a = line[i];
        const Point3& b = line[i + 1];
        double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        double at = step - carried;
        while (at <= len) {
            double f = at / len;
            out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f});
            at += step;
        }
        carried = len - (at - step);
    }
    if (carried > 1e-9)
        out.push_back(line.back());
    return out;
}

Point3 RoundedVoxel(const Point3& p) { return {std::floor(p.x + 0.5), std::floor(p.y + 0.5), std::floor(p.z + 0.5)}; }

} // namespace

namespace {

// The condylar head's shape and its fossa in the truth: the long axis turned into voxel columns and rows, the
// semi-axes in mm, and the slice of the fossa roof's inner surface (the joint space above the head's top).
template <class ModelT>
void AddCondyleShapeTruth(const ModelT& m, const Ellipsoid& head, int side, GroundTruth& truth)
{
    constexpr double kAxisReachMm = 10.0;
    const Point3 centre = m.ToVoxel(head.centre.x, head.centre.y, head.centre.z);
    const Point3 along = m.ToVoxel(head.centre.x + kAxisReachMm * head.ux, head.centre.y + kAxisReachMm * head.uy,
                                   head.centre.z);
    const double dx = along.x - centre.x, dy = along.y - centre.y;
    const double length = std::hypot(dx, dy);
    CondyleShape& shape = truth.condyleShapes[side];
    shape.ux = length > 0.0 ? RoundTruth(dx / length) : 1.0;
    shape.uy = length > 0.0 ? RoundTruth(dy / length) : 0.0;
    shape.a = head.a;
    shape.b = head.b;
    shape.c = head.c;
    Fossa& fossa = truth.fossae[side];
    fossa.jointSpaceMm = JawModel::kJointSpace;
    fossa.roofZ = m.ToVoxel(head.centre.x, head.centre.y, head.centre.z + head.c + JawModel::kJointSpace).z;
}

} // namespace

GroundTruth PhantomGenerator::MakeGroundTruth() const
{
    const Model& m = *m_model;
    const PhantomSpec& spec = m.spec;
    GroundTruth truth;
    static_cast<VolumeGrid&>(truth) = spec.Grid();
    truth.seed = spec.seed;
    truth.kind = PhantomKindName(spec.kind);
    for (const Point3& bead : spec.beadsMm)
        truth.beads.push_back({RoundTruth(bead.x / spec.voxelSizeMm), RoundTruth(bead.y / spec.voxelSizeMm),
                               RoundTruth(bead.z / spec.sliceSpacingMm)});
    // A canal line from its centre line in mm: dense points, ends marked at whole voxels.
    auto addCanalLine = [&](const char* name, double lumenRadius, const std::vector<Point3>& mm) {
        CanalLine line;
        line.name = name;
        line.lumenRadiusMm = lumenRadius;
        for (const Point3& p : Resample(mm, kDenseStep))
            line.points.push_back(m.ToVoxel(p.x, p.y, p.z));
        line.marked[0] = RoundedVoxel(line.points.front());
        line.marked[1] = RoundedVoxel(line.points.back());
        truth.canalLines.push_back(std::move(line));
    };

    if (spec.kind == PhantomKind::Canal) {
        truth.canalLumenRadiusMm = m.lumenRadius;
        truth.canalWallMm = JawModel::kCanalWall;
        // The arc sampled finely enough that its chords stay within 1e-6 mm of it, then 0.1 mm apart.
        constexpr int kArcSamples = 4000;
        const double half = std::asin(kSinHalfArc);
        std::vector<Point3> arc;
        for (int i = 0; i <= kArcSamples; ++i)
            arc.push_back(m.ArcPoint(-half + 2.0 * half * i / kArcSamples));
        addCanalLine("block", m.lumenRadius, arc);
        return truth;
    }
    if (spec.kind != PhantomKind::Jaw)
        return truth;

    const JawModel& jaw = *m.jaw;
    truth.anatomy = JawAnatomyName(spec.anatomy, spec.variant);
    truth.canalLumenRadiusMm = JawModel::kCanalLumenRadius;
    truth.canalWallMm = JawModel::kCanalWall;
    constexpr double kArchStep = 2.0;

    for (int z = 0; z < spec.slices; ++z) {
        const double h = m.SliceHeight(z);
        for (Jaw which : {Jaw::Mandible, Jaw::Maxilla}) {
            if (!m.pitched && (h < jaw.ArchLevelsBottom(which) || h > jaw.ArchLevelsTop(which)))
                continue;
            const ArchCurve& curve = which == Jaw::Mandible ? jaw.Mandible() : jaw.Maxilla();
            const double half = curve.ArcFromVertex(curve.TMax());
            const int steps = static_cast<int>(half / kArchStep);
            ArchLevel level;
            level.slice = z;
            level.jaw = which;
            for (int i = -steps - 1; i <= steps + 1; ++i) {
                double arc = std::clamp(i * kArchStep, -half, half);
                double t = curve.ParamAtArc(arc);
                Point2 p = curve.At(t);
                if (which == Jaw::Maxilla && spec.alveolarOffsetMm != 0.0 && !m.pitched) {
                    // At the bone's levels the maxilla's middle line is the bone's, not the teeth's.
                    const JawProfile bone = jaw.MaxillaProfile(t);
                    if (h >= bone.lower && h <= bone.upper) {
                        const Point2 out = curve.OutwardNormal(t);
                        p = {p.x + bone.offset * out.x, p.y + bone.offset * out.y};
                    }
                }
                if (m.pitched) {
                    // Where this slice cuts the turned curve: the study's row whose upright point lies on it.
                    double row = m.OutputRowFor(p.y, h);
                    Point2 upright = m.OutputToModel(row, h);
                    if (!jaw.ArchPresent(which, t, upright.y))
                        continue;
                    if (jaw.LeaningIncisors()) {
                        // A leaning crown's middle moves with the height it is cut at, and that height with the row.
                        Point2 lean;
                        for (int pass = 0; pass < 4; ++pass) {
                            lean = jaw.CrownLean(which, t, upright.y);
                            row = m.OutputRowFor(p.y + lean.y, h);
                            upright = m.OutputToModel(row, h);
                        }
                        p.x += lean.x;
                    }
                    p.y = row;
                } else if (!jaw.ArchPresent(which, t, h)) {
                    continue;
                } else if (jaw.LeaningIncisors()) {
                    const Point2 lean = jaw.CrownLean(which, t, h);
                    p = {p.x + lean.x, p.y + lean.y};
                }
                // A mandible whose labial face leans forward: at its body's levels the middle line is the middle of
                // the bone where the slice cuts it, across the arch.
                if (which == Jaw::Mandible && spec.anatomy == JawAnatomy::Mandible)
                    p = m.BodyMiddle(p, curve.OutwardNormal(t), h);
                const Point2 o = m.Yaw(p.x, p.y);
                level.points.push_back({RoundTruth((o.x - m.originX) / spec.voxelSizeMm),
                                        RoundTruth((o.y - m.originY) / spec.voxelSizeMm)});
            }
            if (!level.points.empty())
                truth.arches.push_back(std::move(level));
        }
        if (jaw.HasAirway() && !m.Turned() && h <= jaw.AirwayTop()) {
            AirwaySection airway = jaw.AirwayAt(h);
            Point3 centre = m.ToVoxel(airway.centre.x, airway.centre.y, h);
            truth.airway.push_back({z, {centre.x, centre.y}, RoundTruth(airway.radiusX / spec.voxelSizeMm),
                                    RoundTruth(airway.radiusY / spec.voxelSizeMm)});
        }
    }

    // The body's dense centre curve with its outward normals, and the slices on which all of it is bone.
    if (jaw.HasMandible()) {
        const ArchCurve& curve = jaw.Mandible();
        const double half = curve.ArcFromVertex(curve.TMax());
        std::vector<double> arcs;
        for (int i = 0; -half + i * kDenseStep < half - 1e-9; ++i)
            arcs.push_back(-half + i * kDenseStep);
        arcs.push_back(half);
        const double last = spec.slices - 1;
        double first = std::ceil(last - (jaw.BodyLevelsTop() - m.heightOffset) / spec.sliceSpacingMm);
        double lastBody = std::floor(last - (jaw.BodyLevelsBottom() - m.heightOffset) / spec.sliceSpacingMm);
        if (m.pitched) {
            // The slices on which every point of the turned curve lies within the body's heights.
            first = 0.0;
            lastBody = -1.0;
            for (int z = 0; z < spec.slices; ++z) {
                const double h = m.SliceHeight(z);
                bool whole = true;
                for (size_t i = 0; i < arcs.size() && whole; i += 10) {
                    const double y = m.OutputToModel(m.OutputRowFor(curve.At(curve.ParamAtArc(arcs[i])).y, h), h).y;
                    whole = y >= jaw.BodyLevelsBottom() && y <= jaw.BodyLevelsTop();
                }
                if (whole && lastBody < first) {
                    first = z;
                    lastBody = z;
                } else if (whole) {
                    lastBody = z;
                }
            }
        }
        // The curve itself on the middle of those slices (a pitched head's curve moves from slice to slice).
        const double curveHeight = m.pitched && first <= lastBody ? m.SliceHeight(static_cast<int>(0.5 * (first + lastBody)))
                                                                  : 0.0;
        for (double arc : arcs) {
            double t = curve.ParamAtArc(arc);
            Point2 p = curve.At(t);
            Point2 n = curve.OutwardNormal(t);
            Point3 v = m.ToVoxel(p.x, p.y, 0.0);
            if (m.pitched) {
                const Point2 o = m.Yaw(p.x, m.OutputRowFor(p.y, curveHeight));
                v.x = RoundTruth((o.x - m.originX) / spec.voxelSizeMm);
                v.y = RoundTruth((o.y - m.originY) / spec.voxelSizeMm);
            }
            n = m.Yaw(n.x, n.y);
            truth.archCurve.push_back({{v.x, v.y}, {RoundTruth(n.x * 1e3) / 1e3, RoundTruth(n.y * 1e3) / 1e3}});
        }
        first = std::max(first, 0.0);
        lastBody = std::min(lastBody, last);
        if (first <= lastBody) {
            truth.bodyFirstSlice = static_cast<int>(first);
            truth.bodyLastSlice = static_cast<int>(lastBody);
        }
    }

    for (int side = 0; side < 2; ++side) {
        for (const Point3& p : jaw.Canal(static_cast<Side>(side)))
            truth.canals[side].push_back(m.ToVoxel(p.x, p.y, p.z));
        if (jaw.HasMandible())
            addCanalLine(side == 0 ? "right" : "left", JawModel::kCanalLumenRadius, jaw.Canal(static_cast<Side>(side)));
        if (jaw.HasCondyles()) {
            const Point3& c = jaw.Condyle(static_cast<Side>(side)).centre;
            truth.condyles[side] = m.ToVoxel(c.x, c.y, c.z);
            AddCondyleShapeTruth(m, jaw.Condyle(static_cast<Side>(side)), side, truth);
        }
    }
    truth.hasCondyles = jaw.HasCondyles();
    for (const ToothModel& tooth : jaw.Teeth()) {
        double crownMiddle = 0.5 * (tooth.crownEnd + tooth.occlusal);
        const Point2 centre = jaw.ToothCentreAt(tooth, crownMiddle);
        truth.teeth.push_back({tooth.number, m.ToVoxel(centre.x, centre.y, crownMiddle)});
    }
    for (const FillingModel& f : jaw.Fillings())
        truth.fillings.push_back({f.tooth, m.ToVoxel(f.centre.x, f.centre.y, 0.5 * (f.bottom + f.top))});
    if (jaw.IsSkull()) {
        // The gonion at each ramus's gonial angle, the menton at the chin's lowest point, the pogonion on its front.
        Point3 gonion[2];
        for (int side = 0; side < 2; ++side) {
            const Point2 angle = jaw.Ramus(static_cast<Side>(side)).At(jaw.GonionU());
            gonion[side] = {angle.x, angle.y, jaw.RamusProfile(jaw.GonionU()).lower};
        }
        const Point2 chin = jaw.Mandible().At(0.0);
        const JawProfile symphysis = jaw.MandibleProfile(0.0);
        for (const skull::LandmarkMm& l : skull::Landmarks(gonion[0], gonion[1], jaw.PalateBackY(), chin.y,
                                                           symphysis.lower, chin.y - symphysis.halfWidth))
            if (jaw.HasMandible() || !skull::OnMandible(l.name))
                truth.landmarks.push_back({l.name, m.ToVoxel(l.at.x, l.at.y, l.at.z)});
    }
    return truth;
}

void PhantomGenerator::GenerateSlices(std::int16_t* const* slices) const
{
    const PhantomSpec& spec = m_model->spec;
    int threads = spec.threads > 0 ? spec.threads
                                   : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
    threads = std::min(threads, spec.slices);
    std::atomic<int> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const Model& m = *m_model;
    // Layered kinds go in runs of neighbouring slices, so that each slice's labels and in-plane sums are made once
    // per run rather than three times, into buffers each thread keeps from slice to slice; the samples are the same
    // as GenerateSlice's.
    const bool runs = m.Layered();
    const int runLength = runs ? 8 : 1;
    auto work = [&] {
        try {
            const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
            SliceLayer window[3];
            std::vector<std::int32_t> rowSums;
            std::vector<double> values;
            for (int start = next.fetch_add(runLength); start < spec.slices; start = next.fetch_add(runLength)) {
                const int end = std::min(start + runLength, spec.slices);
                if (!runs) {
                    for (int z = start; z < end; ++z)
                        GenerateSlice(z, slices[z]);
                    continue;
                }
                values.resize(pixels);
                if (!spec.partialVolume) {
                    for (int z = start; z < end; ++z) {
                        m.LayerOf(z, window[1], rowSums);
                        m.SliceFromLabels(z, window[1].labels.data(), nullptr, nullptr, nullptr, values.data(),
                                          slices[z]);
                    }
                    continue;
                }
                // window: slices z - 1, z, z + 1, each clamped to the volume.
                m.LayerOf(std::max(start - 1, 0), window[0], rowSums);
                m.LayerOf(start, window[1], rowSums);
                for (int z = start; z < end; ++z) {
                    m.LayerOf(std::min(z + 1, spec.slices - 1), window[2], rowSums);
                    m.SliceFromLabels(z, window[1].labels.data(), window[0].sums.data(), window[1].sums.data(),
                                      window[2].sums.data(), values.data(), slices[z]);
                    std::swap(window[0], window[1]);
                    std::swap(window[1], window[2]);
                }
            }
        } catch (...) {
            // Out of memory in a worker: stop the others and hand the exception to the caller.
            next = spec.slices;
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

PhantomVolume GeneratePhantom(const PhantomSpec& spec)
{
    PhantomGenerator generator(spec);
    PhantomVolume volume;
    static_cast<VolumeGrid&>(volume) = spec.Grid();
    volume.samples.resize(static_cast<size_t>(spec.columns) * spec.rows * spec.slices);
    volume.truth = generator.MakeGroundTruth();
    generator.GenerateSlices(volume.SlicePointers().data());
    return volume;
}

void GenerateSlice(const PhantomSpec& spec, int z, std::vector<std::int16_t>& out)
{
    PhantomGenerator generator(spec);
    out.resize(static_cast<size_t>(spec.columns) * spec.rows);
    generator.GenerateSlice(z, out.data());
}

GroundTruth MakeGroundTruth(const PhantomSpec& spec) { return PhantomGenerator(spec).MakeGroundTruth(); }

} // namespace vx::studygen
