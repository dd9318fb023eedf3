#include "tools/studygen/Phantom.h"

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

enum Tissue : std::uint8_t { kAir, kSoft, kLumen, kCancellous, kCortical, kWall, kTooth, kTissueCount };

constexpr int kTissueValue[kTissueCount] = {kAirValue,           kSoftTissueValue, kCanalLumenValue,
                                            kCancellousBoneValue, kCorticalBoneValue, kCanalWallValue,
                                            kToothValue};
constexpr double kTissueNoise[kTissueCount] = {kAirNoise,        kSoftTissueNoise, kSoftTissueNoise, kHardTissueNoise,
                                               kHardTissueNoise, kHardTissueNoise, kHardTissueNoise};

constexpr int kMaxExtent = 16384;
constexpr double kMaxVoxels = 2147483648.0;
constexpr int kMaxThreads = 8;
// Half-width of the band around each arch curve inside which the foot points are kept: wider than either bone.
constexpr double kArchBand = 6.5;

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
    std::vector<std::uint8_t> head;   // air or soft tissue of every pixel
    ArchMap mandible;
    ArchMap maxilla;

    double SliceHeight(int z) const { return (spec.slices - 1 - z) * spec.sliceSpacingMm; }
    Point3 ToVoxel(double x, double y, double h) const
    {
        return {RoundTruth((x - originX) / spec.voxelSizeMm), RoundTruth((y - originY) / spec.voxelSizeMm),
                RoundTruth(spec.slices - 1 - h / spec.sliceSpacingMm)};
    }
    IndexRange Columns(double lo, double hi) const
    {
        return PixelRange(lo, hi, originX, spec.voxelSizeMm, spec.columns);
    }
    IndexRange Rows(double lo, double hi) const { return PixelRange(lo, hi, originY, spec.voxelSizeMm, spec.rows); }

    void BuildArchMap(const ArchCurve& curve, ArchMap& map) const;
    void JawSlice(int z, std::uint8_t* labels) const;
    template <typename ProfileFn>
    void PaintArch(const ArchMap& map, ProfileFn profile, double h, std::uint8_t* labels) const;
    void PaintCanal(const std::vector<Point3>& canal, double h, std::uint8_t* labels) const;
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
    return {};
}

const char* PhantomKindName(PhantomKind kind)
{
    switch (kind) {
    case PhantomKind::Jaw: return "jaw";
    case PhantomKind::Constant: return "constant";
    case PhantomKind::Ramp: return "ramp";
    case PhantomKind::Box: return "box";
    }
    return "jaw";
}

std::vector<std::int16_t*> PhantomVolume::SlicePointers()
{
    std::vector<std::int16_t*> pointers(slices);
    for (int z = 0; z < slices; ++z)
        pointers[z] = Slice(z);
    return pointers;
}

void PhantomGenerator::Model::BuildArchMap(const ArchCurve& curve, ArchMap& map) const
{
    const size_t pixels = static_cast<size_t>(spec.columns) * spec.rows;
    map.t.assign(pixels, 0.0);
    map.n.assign(pixels, std::numeric_limits<double>::infinity());
    map.rowRange.assign(spec.rows, IndexRange());
    const Point2 end = curve.At(curve.TMax());
    const Point2 vertex = curve.At(0.0);
    IndexRange rows = Rows(vertex.y - kArchBand, end.y + kArchBand);
    IndexRange cols = Columns(-end.x - kArchBand, end.x + kArchBand);
    for (int y = rows.first; y <= rows.last; ++y) {
        IndexRange& range = map.rowRange[y];
        range.first = spec.columns;
        for (int x = cols.first; x <= cols.last; ++x) {
            ArchFoot foot = curve.Foot(colX[x], rowY[y]);
            if (std::fabs(foot.distance) > kArchBand)
                continue;
            size_t i = static_cast<size_t>(y) * spec.columns + x;
            map.t[i] = foot.t;
            map.n[i] = foot.distance;
            range.first = std::min(range.first, x);
            range.last = std::max(range.last, x);
        }
    }
}

template <typename ProfileFn>
void PhantomGenerator::Model::PaintArch(const ArchMap& map, ProfileFn profile, double h, std::uint8_t* labels) const
{
    for (int y = 0; y < spec.rows; ++y) {
        const IndexRange range = map.rowRange[y];
        for (int x = range.first; x <= range.last; ++x) {
            size_t i = static_cast<size_t>(y) * spec.columns + x;
            double n = map.n[i];
            if (!(std::fabs(n) <= kArchBand))
                continue;
            JawProfile p = profile(map.t[i]);
            if (h < p.lower || h > p.upper)
                continue;
            // Distance from the plate's core segment: the bone is a rounded plate of half-width p.halfWidth.
            double dh = std::max({0.0, p.lower + p.halfWidth - h, h - (p.upper - p.halfWidth)});
            double d2 = n * n + dh * dh;
            if (d2 > p.halfWidth * p.halfWidth)
                continue;
            double inner = p.halfWidth - p.cortical;
            SetBone(labels[i], inner > 0.0 && d2 <= inner * inner);
        }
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
    std::copy(head.begin(), head.end(), labels);

    AirwaySection airway = m.AirwayAt(h);
    {
        IndexRange cols = Columns(airway.centre.x - airway.radiusX, airway.centre.x + airway.radiusX);
        IndexRange rows = Rows(airway.centre.y - airway.radiusY, airway.centre.y + airway.radiusY);
        for (int y = rows.first; y <= rows.last; ++y) {
            double v = (rowY[y] - airway.centre.y) / airway.radiusY;
            for (int x = cols.first; x <= cols.last; ++x) {
                double u = (colX[x] - airway.centre.x) / airway.radiusX;
                if (u * u + v * v <= 1.0)
                    labels[static_cast<size_t>(y) * spec.columns + x] = kAir;
            }
        }
    }

    if (h >= m.MaxillaBottom() && h <= m.MaxillaTop())
        PaintArch(maxilla, [&m](double t) { return m.MaxillaProfile(t); }, h, labels);

    if (h >= JawModel::kPalateBottom && h <= JawModel::kPalateTop) {
        bool cancellous = h > JawModel::kPalateBottom + JawModel::kPalateCortical
            && h < JawModel::kPalateTop - JawModel::kPalateCortical;
        Point2 end = m.Maxilla().At(m.Maxilla().TMax());
        IndexRange cols = Columns(-end.x, end.x);
        IndexRange rows = Rows(m.Maxilla().At(0.0).y, m.PalateBackY());
        for (int y = rows.first; y <= rows.last; ++y)
            for (int x = cols.first; x <= cols.last; ++x)
                if (m.InPalateOutline(colX[x], rowY[y]))
                    SetBone(labels[static_cast<size_t>(y) * spec.columns + x], cancellous);
    }

    if (h >= m.MandibleBottom() && h <= m.MandibleTop())
        PaintArch(mandible, [&m](double t) { return m.MandibleProfile(t); }, h, labels);

    for (int side = 0; side < 2; ++side) {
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
                if (c.Measure(colX[x], rowY[y], h) <= 1.0)
                    SetBone(label, c.Measure(colX[x], rowY[y], h, -JawModel::kCondyleCortical) <= 1.0);
                else if (h >= c.centre.z && c.Measure(colX[x], rowY[y], h, JawModel::kJointSpace) > 1.0
                         && c.Measure(colX[x], rowY[y], h, reach) <= 1.0)
                    SetBone(label, false);   // the fossa's dome over the upper half of the condyle
            }
        }
    }

    for (const ToothModel& tooth : m.Teeth()) {
        double r = m.ToothRadiusAt(tooth, h);
        if (r <= 0.0)
            continue;
        IndexRange cols = Columns(tooth.centre.x - r, tooth.centre.x + r);
        IndexRange rows = Rows(tooth.centre.y - r, tooth.centre.y + r);
        for (int y = rows.first; y <= rows.last; ++y) {
            double dy = rowY[y] - tooth.centre.y;
            for (int x = cols.first; x <= cols.last; ++x) {
                double dx = colX[x] - tooth.centre.x;
                if (dx * dx + dy * dy <= r * r)
                    labels[static_cast<size_t>(y) * spec.columns + x] = kTooth;
            }
        }
    }

    for (int side = 0; side < 2; ++side)
        PaintCanal(m.Canal(static_cast<Side>(side)), h, labels);
}

PhantomGenerator::PhantomGenerator(const PhantomSpec& spec)
    : m_model(std::make_unique<Model>())
{
    std::string fault = CheckPhantomSpec(spec);
    if (!fault.empty())
        throw std::invalid_argument("phantom: " + fault);
    Model& m = *m_model;
    m.spec = spec;
    m.seedKey = Mix64(spec.seed);
    if (spec.kind != PhantomKind::Jaw)
        return;

    m.originX = -(spec.columns - 1) * 0.5 * spec.voxelSizeMm;
    m.originY = -(spec.rows - 1) * 0.5 * spec.voxelSizeMm;
    m.colX.resize(spec.columns);
    m.rowY.resize(spec.rows);
    for (int x = 0; x < spec.columns; ++x)
        m.colX[x] = (x - (spec.columns - 1) * 0.5) * spec.voxelSizeMm;
    for (int y = 0; y < spec.rows; ++y)
        m.rowY[y] = (y - (spec.rows - 1) * 0.5) * spec.voxelSizeMm;
    m.jaw = std::make_unique<JawModel>();
    m.head.resize(static_cast<size_t>(spec.columns) * spec.rows);
    for (int y = 0; y < spec.rows; ++y)
        for (int x = 0; x < spec.columns; ++x)
            m.head[static_cast<size_t>(y) * spec.columns + x] = m.jaw->InHead(m.colX[x], m.rowY[y]) ? kSoft : kAir;
    m.BuildArchMap(m.jaw->Mandible(), m.mandible);
    m.BuildArchMap(m.jaw->Maxilla(), m.maxilla);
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
    case PhantomKind::Jaw: {
        std::vector<std::uint8_t> labels(pixels);
        m.JawSlice(z, labels.data());
        for (size_t i = 0; i < pixels; ++i) {
            const double sd = spec.noise ? kTissueNoise[labels[i]] : 0.0;
            if (labels[i] == kAir) {
                // The stored range ends at -1000 (values below are clamped there when saved): air keeps its noise
                // above that end, folded back, instead of piling up on it.
                out[i] = ClampSample(kAirValue + std::fabs(Noise(sd, m.seedKey, first + i)));
            } else {
                out[i] = NoisySample(kTissueValue[labels[i]], sd, m.seedKey, first + i);
            }
        }
        return;
    }
    }
}

GroundTruth PhantomGenerator::MakeGroundTruth() const
{
    const Model& m = *m_model;
    const PhantomSpec& spec = m.spec;
    GroundTruth truth;
    static_cast<VolumeGrid&>(truth) = spec.Grid();
    truth.seed = spec.seed;
    truth.kind = PhantomKindName(spec.kind);
    if (spec.kind != PhantomKind::Jaw)
        return truth;

    const JawModel& jaw = *m.jaw;
    truth.canalLumenRadiusMm = JawModel::kCanalLumenRadius;
    truth.canalWallMm = JawModel::kCanalWall;
    constexpr double kArchStep = 2.0;

    for (int z = 0; z < spec.slices; ++z) {
        const double h = m.SliceHeight(z);
        for (Jaw which : {Jaw::Mandible, Jaw::Maxilla}) {
            if (h < jaw.ArchLevelsBottom(which) || h > jaw.ArchLevelsTop(which))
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
                if (!jaw.ArchPresent(which, t, h))
                    continue;
                Point2 p = curve.At(t);
                Point3 v = m.ToVoxel(p.x, p.y, h);
                level.points.push_back({v.x, v.y});
            }
            if (!level.points.empty())
                truth.arches.push_back(std::move(level));
        }
        AirwaySection airway = jaw.AirwayAt(h);
        Point3 centre = m.ToVoxel(airway.centre.x, airway.centre.y, h);
        truth.airway.push_back({z, {centre.x, centre.y}, RoundTruth(airway.radiusX / spec.voxelSizeMm),
                                RoundTruth(airway.radiusY / spec.voxelSizeMm)});
    }
    for (int side = 0; side < 2; ++side) {
        for (const Point3& p : jaw.Canal(static_cast<Side>(side)))
            truth.canals[side].push_back(m.ToVoxel(p.x, p.y, p.z));
        const Point3& c = jaw.Condyle(static_cast<Side>(side)).centre;
        truth.condyles[side] = m.ToVoxel(c.x, c.y, c.z);
    }
    truth.hasCondyles = true;
    for (const ToothModel& tooth : jaw.Teeth()) {
        double crownMiddle = 0.5 * (tooth.crownEnd + JawModel::kOcclusalPlane);
        truth.teeth.push_back({tooth.number, m.ToVoxel(tooth.centre.x, tooth.centre.y, crownMiddle)});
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
    auto work = [&] {
        try {
            for (int z = next++; z < spec.slices; z = next++)
                GenerateSlice(z, slices[z]);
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
