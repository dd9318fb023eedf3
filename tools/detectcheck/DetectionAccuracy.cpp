/*
 * Measures how well the arch and canal detections do on generated heads whose true curves are
 * known. The condition functions list heads by size, spacing, pitch, yaw and anatomy. A head is
 * generated, brought to its pixel spacing as a load would do and given the truth of the new grid.
 * The run functions then hand its slices to a detection, time it and measure the found curve in
 * millimetres against that truth. The arch runs also repeat the plausibility check and go through
 * the arches that were tried, to tell how close an accepted arch came to a limit or why the best
 * refused one was turned down.
 */
#include "tools/detectcheck/DetectionAccuracy.h"
#include "tools/detectcheck/RayTable.h"

#include "detection/ArchPlausibility.h"
#include "detection/nce/NCEParams.h"
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "screens/implant/model/ArchDetection.h"
#include "volume/SliceResample.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace vx::detectcheck {

using studygen::CanalLine;
using studygen::GroundTruth;
using studygen::Jaw;
using studygen::Point2;
using studygen::Point3;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not follow changes of the system time, so a measured span cannot come out
// negative.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

PhantomSpec Head(int columns, int rows, int slices, double pixel, double spacing)
{
    // Everything not given here keeps the spec's defaults. The counts and spacings together set
    // the field: 320 pixels of 0.5 mm are 160 mm, 180 slices of 0.5 mm are 90 mm.
    PhantomSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = pixel;
    spec.sliceSpacingMm = spacing;
    return spec;
}

// Distance of p from segment a-b, and whether its foot lies strictly inside the segment.
double SegmentDistance(const Point2& p, const Point2& a, const Point2& b, double* along = nullptr)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A segment of no length is treated as its start point, which avoids a division by zero.
    double s = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    if (along)
        *along = s;
    // `along` was handed out before this clamp, so the caller can tell a foot before the start
    // (below 0) or past the end (above 1). For a = (0, 0), b = (2, 0) and p = (3, 1) it is 1.5,
    // while the distance is taken to b: about 1.41.
    s = std::clamp(s, 0.0, 1.0);
    return std::hypot(a.x + s * dx - p.x, a.y + s * dy - p.y);
}

// Points about `step` apart along a polyline.
template <typename P, typename Lerp>
std::vector<P> Densify(const std::vector<P>& line, double step, double (*length)(const P&, const P&), Lerp lerp)
{
    std::vector<P> out;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        // Each segment is split into equal parts no longer than `step`: 0.25 at a step of 0.1
        // gives 3 parts, with points at 0, 1/3 and 2/3. At least one part keeps the start of a
        // segment of no length.
        const int n = std::max(1, static_cast<int>(std::ceil(length(line[i], line[i + 1]) / step)));
        for (int k = 0; k < n; ++k)
            out.push_back(lerp(line[i], line[i + 1], double(k) / n));
    }
    // The loop leaves out the end of each segment because the next one starts there, so only the
    // very last point is still to be added.
    if (!line.empty())
        out.push_back(line.back());
    return out;
}

double Length2(const Point2& a, const Point2& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The index range of the truth arch between the jaw's last molars (the whole arch without teeth).
std::pair<std::size_t, std::size_t> MolarSpan(const std::vector<Point2>& arch, Jaw jaw, const GroundTruth& truth)
{
    // The arch must not be empty, since size() - 1 would wrap around. MeasureArch calls this only
    // with two points or more.
    std::size_t lo = 0, hi = arch.size() - 1;
    // Tooth numbers are the quadrant times ten plus the position: for the mandible 47 down to 41
    // on one side and 37 down to 31 on the other. The first one present is the last molar, or
    // whatever tooth stands furthest back.
    const int quadrants[2] = {jaw == Jaw::Mandible ? 4 : 1, jaw == Jaw::Mandible ? 3 : 2};
    // A side without teeth keeps its default, index 0 for the first side and the last index for
    // the second.
    std::size_t ends[2] = {lo, hi};
    bool any = false;
    for (int side = 0; side < 2; ++side) {
        const studygen::ToothCentre* last = nullptr;
        for (int k = 7; k >= 1 && !last; --k)
            last = truth.Tooth(quadrants[side] * 10 + k);
        if (!last)
            continue;
        any = true;
        // The molar's crown need not lie on the arch, so the nearest arch point stands for it.
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < arch.size(); ++i) {
            const double d = std::hypot(arch[i].x - last->crown.x, arch[i].y - last->crown.y);
            if (d < best) {
                best = d;
                ends[side] = i;
            }
        }
    }
    if (!any)
        return {lo, hi};
    // Put in order because the arch may run from either side, while the caller loops from the
    // lower index to the upper.
    return {std::min(ends[0], ends[1]), std::max(ends[0], ends[1])};
}

// The slices of a volume, for the plausibility check.
std::function<const std::int16_t*(int)> SliceOf(const PhantomVolume& volume)
{
    // The returned function keeps a reference, so the volume must outlive it. An index outside the
    // stack gives null.
    return [&volume](int index) { return index >= 0 && index < volume.slices ? volume.Slice(index) : nullptr; };
}

// What the plausibility check measured of an arch, for the notes.
std::string ShapeText(const vx::detection::ArchShape& shape)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  "(length %.0f, width %.0f, depth %.0f mm, front %.1f mm, axis %.0f deg, turns %.0f / %.0f / %.0f"
                  " / %.0f, bone %.2f, jaw bone %.2f, teeth %.2f, body %.2f, across %.2f, below %.0f mm, off the jaw"
                  " %.2f / %.2f mm, out of it %.0f / %.0f mm, cut %.0f mm, ridge %.2f%s%s%s)",
                  shape.lengthMm, shape.widthMm, shape.depthMm, shape.frontOffsetMm, shape.axisTurnDeg,
                  shape.largestTurnDeg, shape.largestEndTurnDeg, shape.totalTurnDeg, shape.netTurnDeg, shape.inBone,
                  shape.jawBone, shape.teeth, shape.jawBody, shape.jawBodyAcross, shape.bodyBelowMm,
                  shape.offJawMeanMm, shape.offJawMaxMm, shape.outOfJawMm, shape.outAtEndsMm, shape.cutByFieldMm,
                  shape.upperRidge,
                  shape.closedBehind ? ", closed behind" : "", shape.underPalate ? ", palate" : "",
                  shape.plateOverBody ? ", plate over the body" : "");
    return text;
}

// The plausibility check of Zavrin's curve on level index `slice` of its (blanked) slices.
vx::detection::ArchPlausibility CheckZavrinCurve(const std::vector<vx::detection::ArchCurvePoint>& line,
                                                 const std::vector<std::int16_t*>& slices, const PhantomVolume& volume,
                                                 int slice, short fill)
{
    // The curve is checked on the working copies of the slices, as the detection left them, and
    // not on the volume's own samples. That is why the fill value is set here without a condition.
    vx::detection::ArchPlausibilityInputs in;
    in.slice = slices[std::size_t(slice)];
    in.columns = volume.columns;
    in.rows = volume.rows;
    in.pixelMm = volume.voxelSizeMm;
    in.hasFillValue = true;
    in.fillValue = fill;
    in.sliceAt = [&slices, &volume](int index) {
        return index >= 0 && index < volume.slices ? slices[std::size_t(index)] : nullptr;
    };
    in.sliceIndex = slice;
    in.sliceMm = volume.sliceSpacingMm;
    return vx::detection::CheckArchPlausibility(line, in);
}

// How the check saw a found arch run along its jaw, for the sweep's lines.
void TakeAlongJaw(const vx::detection::ArchShape& seen, DetectionFigures& f)
{
    f.offJawMeanMm = seen.offJawMeanMm;
    f.offJawMaxMm = seen.offJawMaxMm;
    f.outOfJawMm = seen.outOfJawMm;
    f.cutByFieldMm = seen.cutByFieldMm;
    f.outAtEndsMm = seen.outAtEndsMm;
    f.upperRidge = seen.upperRidge;
    f.boneBelow = seen.boneBelow;
    f.offTeethMeanMm = seen.offTeethMeanMm;
    f.offTeethMaxMm = seen.offTeethMaxMm;
    f.joinedShare = seen.joinedShare;
}

// A limit of the plausibility check and the figure tested against it: "mean 0.98 of 1.0", "length 47.00 of at
// least 45.0", after the refusal it guards when `withRule`.
std::string MarginText(const vx::detection::ArchMargin& m, bool withRule)
{
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.2f", m.limit);
    std::string l = limit;
    // Drops trailing zeros but keeps one digit after the point: "45.00" becomes "45.0", "1.20"
    // becomes "1.2" and "0.35" stays.
    while (l.size() > 3 && l.back() == '0' && l[l.size() - 2] != '.')
        l.pop_back();
    char text[200];
    std::snprintf(text, sizeof text, "%s%s%s %.2f of %s%s", withRule ? m.rule : "", withRule ? ", " : "", m.measure,
                  m.value, m.kind == vx::detection::ArchMargin::Kind::AtLeast ? "at least " : "", l.c_str());
    return text;
}

// Zavrin's curve on `slice`: it runs through the whole dentition, and is measured against the jaw the slice cuts, or
// on a pitched head whose slice cuts both, against the nearer of the two (against the maxilla, and as far off as an
// arch can be, where the slice holds neither).
DetectionFigures MeasureEitherJaw(const std::vector<Point2>& curve, int slice, const GroundTruth& truth)
{
    DetectionFigures f;
    // Jaws without truth on this slice are skipped; of the others the one with the smaller mean
    // distance is kept, the mandible on a tie.
    for (Jaw jaw : {Jaw::Mandible, Jaw::Maxilla}) {
        if (!truth.Arch(slice, jaw))
            continue;
        const DetectionFigures against = MeasureArch(curve, slice, jaw, truth);
        if (!f.found || against.meanMm < f.meanMm)
            f = against;
    }
    // When neither jaw is on the slice, measuring against the maxilla gives a found arch with an
    // infinite distance. A curve of fewer than two points comes out as not found.
    return f.found ? f : MeasureArch(curve, slice, Jaw::Maxilla, truth);
}

// What a detection's tries (`tried`, of the jaw `jaw`; null: Zavrin's, of either jaw) tell of its figures `f`: for a
// found arch, the limit it came nearest to; for a refused one, the refused arch nearest its jaw's truth.
void TakeTried(const std::vector<vx::detection::ArchCandidate>& tried, const Jaw* jaw, const GroundTruth& truth,
               DetectionFigures& f)
{
    if (f.found) {
        // An empty refusal text means accepted. The search runs backwards, so if several tries
        // were accepted the last one is used.
        const auto taken = std::find_if(tried.rbegin(), tried.rend(),
                                        [](const vx::detection::ArchCandidate& arch) { return !*arch.refusal; });
        if (taken == tried.rend())
            return;
        // A share of 1 means that the limit is reached, so the largest share belongs to the limit
        // that came closest to refusing this arch.
        for (const vx::detection::ArchMargin& m : taken->check.margins)
            if (m.Share() > f.closestShare) {
                f.closestShare = m.Share();
                f.closest = MarginText(m, true);
            }
        return;
    }
    for (const vx::detection::ArchCandidate& arch : tried) {
        // Accepted arches and those without a measurable curve are of no use when looking for the
        // best refused one.
        if (!*arch.refusal || arch.curve.size() < 2)
            continue;
        std::vector<Point2> curve;
        for (const vx::detection::ArchCurvePoint& p : arch.curve)
            curve.push_back({p.x, p.y});
        const DetectionFigures against =
            jaw ? MeasureArch(curve, arch.slice, *jaw, truth) : MeasureEitherJaw(curve, arch.slice, truth);
        // An infinite mean means that the jaw is not on that slice. Of the rest the smallest mean
        // wins, and on a tie the arch tried first.
        if (!std::isfinite(against.meanMm) || (f.refusedTried && against.meanMm >= f.refusedMeanMm))
            continue;
        f.refusedTried = true;
        f.refusedMeanMm = against.meanMm;
        f.refusedMaxMm = against.maxMm;
        f.refusedJaw = against.jaw;
        f.refusedWhy = arch.refusal;
        f.refusedSlice = arch.slice;
        f.refusedCurve = curve;
        // The limit that refused it: the last one tested, where it was passed (a refusal without a figure, as a
        // palate over the arch, has none).
        const std::vector<vx::detection::ArchMargin>& margins = arch.check.margins;
        // The figure is added only if the last margin was really passed and carries the rule named
        // in the refusal. Otherwise it belongs to a test that went well before a refusal without a
        // figure, and would mislead.
        if (!margins.empty() && margins.back().Share() >= 1.0 && std::string(margins.back().rule) == arch.refusal)
            f.refusedWhy += " (" + MarginText(margins.back(), false) + ")";
        f.refusedWhy += ", on slice " + std::to_string(arch.slice);
    }
}

// "pitch +4", "yaw -15", "pitch +8 yaw +10"; empty for an upright head.
std::string TurnName(double pitch, double yaw)
{
    // The minus sign comes with the number, so only the plus has to be added. The cast drops
    // fractions: the names suit whole degrees, as used by the callers here.
    auto sign = [](double v) { return (v > 0 ? "+" : "") + std::to_string(static_cast<int>(v)); };
    std::string name;
    if (pitch != 0.0)
        name = "pitch " + sign(pitch);
    if (yaw != 0.0)
        name += (name.empty() ? "yaw " : " yaw ") + sign(yaw);
    return name;
}

} // namespace

// Builds the long table when `full` is set and returns early; otherwise a shorter one of coarser
// volumes. In both, `holds` is false only for the 90 mm field and the head without teeth.
std::vector<DetectionCondition> DetectionConditions(bool full)
{
    std::vector<DetectionCondition> list;
    // The spec is taken by value, so the rows can reuse one variable and change it afterwards
    // without touching those already in the list.
    auto add = [&](std::string name, PhantomSpec spec, bool holds = true) {
        list.push_back({std::move(name), std::move(spec), holds});
    };
    if (full) {
        add("default 0.5 mm", Head(320, 320, 180, 0.5, 0.5));
        // A reused spec carries its last settings along, so each new group starts again from
        // Head() to lose the pitch or neck of the one before.
        PhantomSpec spec = Head(320, 320, 180, 0.5, 0.5);
        spec.pitchDegrees = 12.0;
        add("pitch +12", spec);
        spec.pitchDegrees = -12.0;
        add("pitch -12", spec);
        // Slices whose stack is a whole number of pixels high, so that the truth follows the loader's resample.
        add("slices 1.0 / pixels 0.4", Head(400, 400, 91, 0.4, 1.0));
        // Pitched heads on slices 2.5 times the pixel.
        spec = Head(400, 400, 91, 0.4, 1.0);
        spec.pitchDegrees = 12.0;
        add("pitch +12 / slices 1.0 / pixels 0.4", spec);
        spec.pitchDegrees = -12.0;
        add("pitch -12 / slices 1.0 / pixels 0.4", spec);
        // 120 steps of 0.75 mm are 90 mm, which is exactly 300 pixels of 0.3 mm. ResampledToPixels
        // throws for a height that does not divide like this, so slice count and spacing must be
        // changed together.
        add("slices 0.75 / pixels 0.3", Head(500, 500, 121, 0.3, 0.75));
        add("voxels 0.3", Head(480, 480, 300, 0.3, 0.3));
        add("voxels 0.2", Head(640, 640, 400, 0.2, 0.2));
        spec = Head(320, 320, 260, 0.5, 0.5);
        // The 80 slices more than in the default head are 40 mm, room for the neck. The small
        // table does the same with 40 more slices of 1 mm.
        spec.neckMm = 40.0;
        add("neck 40 mm", spec);
        add("field 90 mm", Head(180, 180, 180, 0.5, 0.5), false);
        // A narrow field set on the jaws, its front 10 mm before the upper front teeth, on slices twice the pixel.
        spec = Head(200, 200, 93, 0.4, 0.8);
        spec.fieldCentreYMm = -28.0;
        add("field 80 mm on the jaws / slices 0.8 / pixels 0.4", spec);
        // Upper alveolar bone not centred on its teeth: the maxilla follows the bone's middle line.
        for (double offset : {1.5, -1.5}) {
            spec = Head(320, 320, 180, 0.5, 0.5);
            spec.alveolarOffsetMm = offset;
            add(offset > 0 ? "upper bone 1.5 mm buccal of the teeth" : "upper bone 1.5 mm palatal of the teeth", spec);
        }
        spec = Head(320, 320, 180, 0.5, 0.5);
        spec.teeth = false;
        add("no teeth", spec, false);
        // The skull study of the demo: the whole head with its cranium on a neck.
        spec = Head(320, 320, 460, 0.5, 0.5);
        spec.anatomy = studygen::JawAnatomy::Skull;
        add("skull", spec);
        return list;
    }
    // Small: slices of 1 mm (twice, 2.5 or 3.3 times the pixel, their stack a whole number of pixels high), fields
    // that hold the jaws and little more.
    add("slices 1.0 / pixels 0.4", Head(320, 320, 75, 0.4, 1.0));
    // 75 steps of 1 mm are 250 pixels of 0.3 mm; the 74 steps of the row before are 185 pixels of
    // 0.4 mm.
    add("slices 1.0 / pixels 0.3", Head(540, 540, 76, 0.3, 1.0));
    PhantomSpec spec = Head(320, 320, 75, 0.5, 1.0);
    spec.pitchDegrees = 12.0;
    add("pitch +12", spec);
    spec.pitchDegrees = -12.0;
    add("pitch -12", spec);
    spec = Head(320, 320, 115, 0.5, 1.0);
    spec.neckMm = 40.0;
    add("neck 40 mm", spec);
    add("field 90 mm", Head(180, 180, 75, 0.5, 1.0), false);
    spec = Head(320, 320, 75, 0.5, 1.0);
    spec.teeth = false;
    add("no teeth", spec, false);
    return list;
}

// Gives three tilts for each pixel size: three conditions in the full table, six in the small one.
// None is expected to hold an arch, so the flag is false throughout.
std::vector<DetectionCondition> JawlessSkullConditions(bool full)
{
    std::vector<DetectionCondition> list;
    // A 200 mm field on pixels of 0.5 mm, or of 0.8 and 1.0 mm, on whose slices the detections meet other parts of
    // the skull.
    const std::vector<double> pixels = full ? std::vector<double>{0.5} : std::vector<double>{0.8, 1.0};
    for (double pixel : pixels)
        for (double tilt : {0.0, 16.5, -18.5}) {
            // 57 slices of 2.5 mm: from 6 mm below the occlusal plane to above the vault.
            const int size = static_cast<int>(std::lround(200.0 / pixel));
            // The pixel count follows from the 200 mm field, rounded because the division may fall
            // just short: 250 at 0.8 mm, 400 at 0.5 mm. 56 steps of 2.5 mm are 140 mm, a whole
            // number of pixels at each of the sizes used.
            PhantomSpec spec = Head(size, size, 57, pixel, 2.5);
            spec.anatomy = studygen::JawAnatomy::Cranium;
            spec.teeth = false;
            // The same angle is stored twice, here as the head's pitch and below as the gantry
            // tilt. StraightenedPhantom blanks rows by the second, so the two must stay equal.
            spec.pitchDegrees = tilt;
            char name[80];
            if (tilt == 0.0)
                std::snprintf(name, sizeof name, "jawless skull / slices 2.5 / pixels %.1f", pixel);
            else
                std::snprintf(name, sizeof name, "jawless skull tilt %+.1f / slices 2.5 / pixels %.1f", tilt, pixel);
            list.push_back({name, spec, false, tilt});
        }
    return list;
}

std::vector<DetectionCondition> UpperJawConditions(bool full)
{
    std::vector<DetectionCondition> list;
    struct Row {
        int size;
        int slices;
        double pixel, spacing;
    };
    // The cranium's height (138 to 140 mm, a whole number of pixels) from 6 mm below the occlusal plane, on 1 mm
    // slices over 0.4 mm pixels (a 160 mm field), on 2.5 mm slices over 0.8 mm pixels (a 200 mm field).
    const std::vector<Row> rows = full ? std::vector<Row>{{400, 139, 0.4, 1.0}, {250, 57, 0.8, 2.5}}
                                       : std::vector<Row>{{250, 57, 0.8, 2.5}};
    for (const Row& r : rows) {
        PhantomSpec spec = Head(r.size, r.size, r.slices, r.pixel, r.spacing);
        // The same anatomy as the jawless skull, but the teeth keep their default instead of being
        // switched off.
        spec.anatomy = studygen::JawAnatomy::Cranium;
        char name[96];
        std::snprintf(name, sizeof name, "upper jaw alone / slices %.1f / pixels %.1f", r.spacing, r.pixel);
        list.push_back({name, spec, true});
    }
    return list;
}

// The full table has each of its ten turns on thin and on thick slices, 20 conditions; the small
// one has two turns on thick slices only.
std::vector<DetectionCondition> TurnedHeadConditions(bool full)
{
    struct Turn {
        double pitch, yaw;
    };
    const std::vector<Turn> turns = full
        ? std::vector<Turn>{{0, -15}, {0, -10}, {0, 10}, {0, 15}, {4, 0}, {8, 0}, {-8, 0}, {4, 10}, {8, 10}, {-8, 10}}
        : std::vector<Turn>{{0, -15}, {8, 10}};
    std::vector<DetectionCondition> list;
    for (const Turn& t : turns) {
        const std::string name = TurnName(t.pitch, t.yaw);
        // The field and height of the full table's 0.4 mm rows (160 x 160 x 90 mm), or of the small table's.
        for (bool thick : {false, true}) {
            if (!full && !thick)
                continue;   // the small table: only the slices of 1 mm, brought to 0.4 mm at load
            // Both kinds of slices span the same height: in the full table 90 steps of 1.0 mm and
            // 225 steps of 0.4 mm are 90 mm each. The results thus differ by the slices and not by
            // the field.
            PhantomSpec spec = full ? (thick ? Head(400, 400, 91, 0.4, 1.0) : Head(400, 400, 226, 0.4, 0.4))
                                    : (thick ? Head(320, 320, 75, 0.4, 1.0) : Head(320, 320, 186, 0.4, 0.4));
            spec.pitchDegrees = t.pitch;
            spec.yawDegrees = t.yaw;
            list.push_back({name + (thick ? " / slices 1.0 / pixels 0.4" : " / voxels 0.4"), spec, true});
        }
    }
    return list;
}

std::vector<DetectionCondition> UnevenTeethConditions()
{
    struct Turn {
        double pitch, yaw;
    };
    const Turn turns[] = {{0, 0}, {4, 0}, {-4, 0}, {6, 0}, {-6, 0}, {8, 0}, {-8, 0}, {4, 10}};
    std::vector<DetectionCondition> list;
    for (const Turn& t : turns) {
        const std::string turn = TurnName(t.pitch, t.yaw);
        // The upright head has an empty turn name, so the space is added only where a turn
        // follows.
        const std::string name = "uneven teeth" + (turn.empty() ? "" : " " + turn);
        PhantomSpec spec = Head(400, 400, 91, 0.4, 1.0);
        spec.unevenTeeth = true;
        spec.pitchDegrees = t.pitch;
        spec.yawDegrees = t.yaw;
        list.push_back({name + " / slices 1.0 / pixels 0.4", spec, true});
    }
    return list;
}

namespace {

// The generated `volume` of `spec` brought to the pixel spacing as the load does, with the truth of the new grid.
PhantomVolume ResampledToPixels(PhantomVolume volume, const PhantomSpec& spec, double* resampleMs)
{
    // Set to zero at once, so a volume that needs no resampling reports no time instead of leaving
    // the caller's variable as it was.
    if (resampleMs)
        *resampleMs = 0.0;
    std::vector<short*> slices;
    // The pointers lead into `volume`, which was taken by value and stays alive until the function
    // returns.
    for (int z = 0; z < volume.slices; ++z)
        slices.push_back(volume.Slice(z));
    vx::load::SliceResampleInputs in;
    in.slices = slices.data();
    in.count = volume.slices;
    in.columns = volume.columns;
    in.rows = volume.rows;
    in.pixelSpacing = volume.voxelSizeMm;
    in.sliceThickness = volume.sliceSpacingMm;
    // Both limits are set to the largest value, so neither memory nor slice count holds the
    // resampling back.
    in.maxBytes = std::numeric_limits<std::uint64_t>::max();
    in.maxSlices = std::numeric_limits<int>::max();
    const auto start = Clock::now();
    const vx::load::SliceResampleResult r = vx::load::ResampleSlices(in);
    // Any other status hands the volume back with its own grid and truth, which still match each
    // other.
    if (r.status != vx::load::SliceResampleStatus::Resampled)
        return volume;
    if (resampleMs)
        *resampleMs = MsSince(start);
    PhantomSpec grid = spec;
    grid.slices = r.slices;
    grid.sliceSpacingMm = r.spacing;
    // The truth is made anew from the spec, so the new stack must end where the old one did. 74 mm
    // at 0.4 mm are 185 steps and pass; 75 mm would be 187.5, and the truth would no longer fit
    // the slices.
    if (std::fabs((r.slices - 1) * r.spacing - (spec.slices - 1) * spec.sliceSpacingMm) > 1e-6)
        throw std::invalid_argument("the slices' height is no whole number of pixels: the truth cannot follow");
    PhantomVolume loaded;
    // Only the grid part of the phantom is assigned through its base class; samples and truth
    // follow separately.
    static_cast<studygen::VolumeGrid&>(loaded) = grid.Grid();
    const auto* samples = static_cast<const std::int16_t*>(r.block->Data());
    // The samples are copied out of the result's block, so the returned phantom owns its data.
    loaded.samples.assign(samples, samples + std::size_t(r.slices) * volume.columns * volume.rows);
    loaded.truth = studygen::MakeGroundTruth(grid);
    return loaded;
}

} // namespace

PhantomVolume LoadedPhantom(const PhantomSpec& spec, double* resampleMs)
{
    return ResampledToPixels(studygen::GeneratePhantom(spec), spec, resampleMs);
}

short LowestSample(const PhantomVolume& volume)
{
    // min_element on an empty range gives the end, which must not be read, so an empty volume
    // answers 0.
    return volume.samples.empty() ? short(0) : *std::min_element(volume.samples.begin(), volume.samples.end());
}

// Without a gantry tilt this does the same as LoadedPhantom. With one, the rows that the tilted
// field missed are blanked first and the resampling comes after, so the blank areas are
// interpolated along with the rest as in a loaded study.
PhantomVolume StraightenedPhantom(const DetectionCondition& condition, double* resampleMs)
{
    const PhantomSpec& spec = condition.spec;
    PhantomVolume volume = studygen::GeneratePhantom(spec);
    if (condition.gantryTiltDeg != 0.0) {
        // The table carried the field along the head's own vertical: k slices below the first, the field lies
        // k x spacing x tan(tilt) further along the rows (toward the back for a positive tilt, whose head stands
        // pitched chin down). Rows outside it take the volume's lowest value.
        const short fill = LowestSample(volume);
        // For a tilt of 16.5 degrees, slices of 2.5 mm and pixels of 0.8 mm this is 0.296 x 2.5 /
        // 0.8, about 0.93 rows per slice. At the last slice, number 56, the shift is 51.8, so rows
        // 0 to 51 are blanked.
        const double rowsPerSlice =
            std::tan(condition.gantryTiltDeg * std::numbers::pi / 180.0) * spec.sliceSpacingMm / spec.voxelSizeMm;
        for (int z = 0; z < volume.slices; ++z) {
            const double moved = z * rowsPerSlice;
            // A positive shift blanks rows at the start of the slice through the first condition,
            // a negative one rows at its end through the second. The first slice has no shift and
            // stays whole.
            for (int y = 0; y < volume.rows; ++y)
                if (y < moved || y > volume.rows - 1 + moved)
                    std::fill_n(volume.Slice(z) + static_cast<std::size_t>(y) * volume.columns, volume.columns, fill);
        }
    }
    return ResampledToPixels(std::move(volume), spec, resampleMs);
}

// Looks both ways. Mean and maximum go from the curve to the truth and tell how far off it runs;
// coverage goes from the truth to the curve and tells how much of the arch was found. A short but
// exact curve therefore has a small mean and a low coverage.
DetectionFigures MeasureArch(const std::vector<Point2>& curve, int slice, Jaw jaw, const GroundTruth& truth)
{
    DetectionFigures f;
    f.slice = slice;
    f.jaw = jaw;
    const studygen::ArchLevel* level = truth.Arch(slice, jaw);
    // Too few points for a curve: `found` stays false, but slice and jaw are already filled in.
    if (curve.size() < 2)
        return f;
    f.found = true;
    if (!level || level->points.size() < 2) {
        // An arch where the jaw is not: as wrong as an arch can be.
        f.meanMm = f.maxMm = std::numeric_limits<double>::infinity();
        f.note = "no truth of the jaw on slice " + std::to_string(slice);
        return f;
    }
    const std::vector<Point2>& arch = level->points;
    const double mm = truth.voxelSizeMm;
    const auto lerp = [](const Point2& a, const Point2& b, double t) {
        return Point2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    // The step is 0.1 mm turned into pixels, 0.25 pixel at 0.4 mm. Even spacing makes the mean
    // follow the curve's length, so a crowd of points in one place does not weigh more.
    const std::vector<Point2> dense = Densify(curve, 0.1 / mm, &Length2, lerp);
    double sum = 0.0;
    int counted = 0;
    for (const Point2& p : dense) {
        double best = std::numeric_limits<double>::infinity();
        bool beyond = false;
        for (std::size_t i = 0; i + 1 < arch.size(); ++i) {
            double along = 0.0;
            const double d = SegmentDistance(p, arch[i], arch[i + 1], &along);
            if (d < best) {
                best = d;
                // A point is beyond the arch only if its nearest segment is the first and its foot
                // lies before it, or the last and its foot lies after it. A foot outside any inner
                // segment is an ordinary corner.
                beyond = (i == 0 && along < 0.0) || (i + 2 == arch.size() && along > 1.0);
            }
        }
        // The truth ends here, so there is nothing to measure against: a curve that runs on past
        // the last point of the arch is not charged for it.
        if (beyond)
            continue;
        sum += best * mm;
        f.maxMm = std::max(f.maxMm, best * mm);
        ++counted;
    }
    // If the whole curve lies beyond the ends nothing was counted; the infinite mean keeps that
    // from looking like a perfect match.
    f.meanMm = counted ? sum / counted : std::numeric_limits<double>::infinity();
    const auto [lo, hi] = MolarSpan(arch, jaw, truth);
    int covered = 0;
    for (std::size_t i = lo; i <= hi; ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j + 1 < curve.size(); ++j)
            best = std::min(best, SegmentDistance(arch[i], curve[j], curve[j + 1]));
        // The truth point is measured to the curve's segments, so the original curve is enough
        // here and its point spacing does not matter.
        covered += best * mm <= kCoveredMm ? 1 : 0;
    }
    // The span is inclusive and `lo` is never above `hi`, so the divisor is at least 1. With 73 of
    // the 81 points from 10 to 90 covered the result is about 0.90.
    f.coverage = double(covered) / double(hi - lo + 1);
    return f;
}

DetectionFigures MeasureCanal(const std::vector<Point3>& path, const CanalLine& line, const studygen::VolumeGrid& grid)
{
    DetectionFigures f;
    if (path.size() < 2 || line.points.size() < 2)
        return f;
    f.found = true;
    // Slice spacing and pixel size may differ, so both lines are turned into millimetres before a
    // distance is taken across slices.
    auto toMm = [&](const Point3& p) {
        return Point3{p.x * grid.voxelSizeMm, p.y * grid.voxelSizeMm, p.z * grid.sliceSpacingMm};
    };
    std::vector<Point3> truth, traced;
    for (const Point3& p : line.points)
        truth.push_back(toMm(p));
    for (const Point3& p : path)
        traced.push_back(toMm(p));
    const auto length = [](const Point3& a, const Point3& b) { return std::hypot(b.x - a.x, b.y - a.y, b.z - a.z); };
    const auto lerp = [](const Point3& a, const Point3& b, double t) {
        return Point3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    };
    // Distances below go from point to point, not to segments. The traced path is therefore filled
    // up to 0.1 mm first, or wide steps in it would make covered truth points look missed. The
    // plus turns the lambda into the plain function pointer that Densify takes.
    traced = Densify<Point3>(traced, 0.1, +length, lerp);
    auto nearest = [&](const Point3& p, const std::vector<Point3>& to) {
        double best = std::numeric_limits<double>::infinity();
        for (const Point3& q : to)
            best = std::min(best, length(p, q));
        return best;
    };
    double sum = 0.0;
    for (const Point3& p : traced) {
        const double d = nearest(p, truth);
        sum += d;
        f.maxMm = std::max(f.maxMm, d);
    }
    f.meanMm = sum / traced.size();
    int within = 0;
    // Coverage is the share of the truth's points that have some traced point within 1 mm.
    for (const Point3& p : truth)
        within += nearest(p, traced) <= 1.0 ? 1 : 0;
    f.coverage = double(within) / truth.size();
    return f;
}

ArchFigures RunPanoramicDetection(const PhantomVolume& volume, short fillValue, bool withProjection)
{
    std::vector<short*> slices;
    // The detector's input takes writable pointers, so the const is cast away; the volume itself
    // is passed on without a copy.
    for (int z = 0; z < volume.slices; ++z)
        slices.push_back(const_cast<short*>(volume.Slice(z)));
    vx::pano::ArchDetectionInputs in;
    in.slices = slices.data();
    in.columns = volume.columns;
    in.rows = volume.rows;
    in.sliceCount = volume.slices;
    in.voxelSize = volume.voxelSizeMm;
    in.sliceThickness = volume.sliceSpacingMm;
    in.fillValue = fillValue;
    // The axial projection the Preview makes (the largest sample of each column through the slices, air at least),
    // for the arches' ends.
    std::vector<short> projection;
    // The projection vector is declared outside this block because the inputs keep a pointer to it
    // until the detection is over. Without the projection the input's fields stay at their
    // defaults.
    if (withProjection) {
        vx::pano::AxialMaximumProjection(slices.data(), volume.columns, volume.rows, volume.slices, projection);
        for (short& v : projection)
            v = std::max<short>(v, -1000);
        in.axialProjection = projection.data();
        in.projectionWidth = volume.columns;
        in.projectionHeight = volume.rows;
    }
    vx::pano::ArchDetector detector(in);
    vx::pano::ArchTables mandible, maxilla;
    // Both jaws are found in one call, so the same time is reported for each of them.
    const auto start = Clock::now();
    detector.DetectArches(mandible, maxilla);
    const double ms = MsSince(start);
    ArchFigures figures;
    figures.maxillaPitchDeg = detector.m_dMaxillaPitchDeg;
    for (auto [tables, jaw, out] : {std::tuple{&mandible, Jaw::Mandible, &figures.mandible},
                                    std::tuple{&maxilla, Jaw::Maxilla, &figures.maxilla}}) {
        out->ms = ms;
        // A negative slice means that no arch was taken. The note tells a rejected arch, which has
        // a reason text, from a jaw for which no slice was found.
        if (tables->slice < 0) {
            const char* rejected = jaw == Jaw::Mandible ? detector.m_pszMandibleRejected : detector.m_pszMaxillaRejected;
            out->note = *rejected ? std::string("rejected, ") + rejected : std::string("no slice");
            continue;
        }
        std::vector<Point2> curve;
        // The table's samples count from 1, so the loop includes SampleCount() and leaves out
        // entry 0.
        for (int i = 1; i <= tables->SampleCount(); ++i)
            curve.push_back({tables->curve[std::size_t(i)].x, tables->curve[std::size_t(i)].y});
        *out = MeasureArch(curve, tables->slice, jaw, volume.truth);
        // Set again because the assignment from MeasureArch has just replaced the whole record,
        // time included.
        out->ms = ms;
        std::vector<vx::detection::ArchCurvePoint> line;
        for (const Point2& p : curve)
            line.push_back({p.x, p.y});
        // The check is repeated on the accepted curve only for its figures. Whether it would pass
        // again is not looked at, and the result of the detection stays as it is.
        vx::detection::ArchPlausibilityInputs check;
        check.slice = volume.Slice(tables->slice);
        check.columns = volume.columns;
        check.rows = volume.rows;
        check.pixelMm = volume.voxelSizeMm;
        // kNoFillValue stands for a volume without blanked areas, so the check must not take that
        // number for a sample to skip.
        check.hasFillValue = fillValue != kNoFillValue;
        check.fillValue = fillValue;
        check.sliceAt = SliceOf(volume);
        check.sliceIndex = tables->slice;
        check.sliceMm = volume.sliceSpacingMm;
        check.jaw = jaw == Jaw::Mandible ? vx::detection::ArchPlausibilityInputs::Jaw::Mandible
                                         : vx::detection::ArchPlausibilityInputs::Jaw::Maxilla;
        const vx::detection::ArchShape seen = vx::detection::CheckArchPlausibility(line, check).shape;
        out->curve = curve;
        TakeAlongJaw(seen, *out);
        if (!out->MeetsArchGoals()) {
            // A wrong arch let through: what the plausibility check saw of it.
            out->note += out->note.empty() ? "passed " : ", passed ";
            out->note += ShapeText(seen);
            if (jaw == Jaw::Maxilla && detector.m_dMaxillaPitchDeg != 0.0)
                out->note += ", on the plane of pitch " + std::to_string(std::lround(detector.m_dMaxillaPitchDeg));
        }
    }
    const Jaw lower = Jaw::Mandible, upper = Jaw::Maxilla;
    // Comes after the figures are complete, since TakeTried reads `found` to choose between the
    // closest limit and the best refused arch.
    TakeTried(detector.m_MandibleTried, &lower, volume.truth, figures.mandible);
    TakeTried(detector.m_MaxillaTried, &upper, volume.truth, figures.maxilla);
    return figures;
}

DetectionFigures RunZavrinDetection(const PhantomVolume& volume, short fillValue)
{
    // The job gets a copy of the samples because it works on writable slices and blanks parts of
    // them, while the caller's volume is const and may be used for other runs.
    std::vector<std::int16_t> samples = volume.samples;
    std::vector<std::int16_t*> slices;
    for (int z = 0; z < volume.slices; ++z)
        slices.push_back(samples.data() + static_cast<std::size_t>(z) * volume.columns * volume.rows);
    CZCFJob job;
    job.m_ppSlices = slices.data();
    job.m_nColumns = volume.columns;
    job.m_nRows = volume.rows;
    job.m_nSlices = volume.slices;
    job.m_dVoxelSizeX = job.m_dVoxelSizeY = volume.voxelSizeMm;
    job.m_dSliceThickness = volume.sliceSpacingMm;
    job.m_sFillValue = fillValue;
    job.m_nCenterX = volume.columns / 2;
    // The centre lies a fifth further down than half the width: 320 columns give row 192. It is
    // derived from the columns, which equal the rows in all heads listed here.
    job.m_nCenterY = static_cast<int>((volume.columns / 2) * 1.2);
    // Built from the job, so the job's sizes have to be set first. It stays in scope until the
    // function returns, which is after the last use of the job.
    const RayTable table(job);
    CBitVolume mask;
    if (!mask.Allocate(volume.columns, volume.rows, volume.slices))
        return {};
    job.m_pBitVolume = &mask;
    DetectionFigures f;
    const auto start = Clock::now();
    BOOL ok = FALSE;
    // Names the step that was last begun; if the detection fails, it becomes the note unless a
    // rejection gives a better reason.
    std::string stage = "boundaries";
    std::int16_t reference = 0;
    std::vector<vx::detection::ArchCandidate> tried;
    {
        // The finder lives only in this block, so the reference level and the tried arches are
        // taken out of it before it goes.
        CZCFCurveFinder finder(&job);
        ok = finder.ExtractBoundaries();
        if (ok) {
            stage = "fitting";
            ok = finder.FitPlausibleArch();
        }
        reference = finder.m_sReferenceLevel;
        tried = std::move(finder.m_ArchesTried);
    }
    const double ms = MsSince(start);
    // Records and a reference level exist although the run failed, so a curve was built and can be
    // checked again for the reason. The level counts from 1, hence the minus one for the slice
    // index.
    if (!ok && job.m_pArchRecords && reference >= 1) {
        // The arch was built and then rejected: say why.
        std::vector<vx::detection::ArchCurvePoint> line;
        // Record 0 holds the number of points in its first value; the points follow in records 1
        // to that number, with x in value 4 and y in value 5.
        for (int j = 1; j <= static_cast<int>(job.m_pArchRecords[0].d[0]); ++j)
            line.push_back({job.m_pArchRecords[j].d[4], job.m_pArchRecords[j].d[5]});
        const vx::detection::ArchPlausibility check =
            CheckZavrinCurve(line, slices, volume, reference - 1, job.m_sFillValue);
        stage = std::string("rejected, ") + check.Reason() + " " + ShapeText(check.shape);
    }
    if (ok && job.m_pArchRecords) {
        std::vector<Point2> curve;
        const int m = static_cast<int>(job.m_pArchRecords[0].d[0]);
        for (int j = 1; j <= m; ++j)
            curve.push_back({job.m_pArchRecords[j].d[4], job.m_pArchRecords[j].d[5]});
        const int slice = job.m_nReferenceSlice - 1;
        // Replaces the whole record, so the curve, the figures along the jaw and the time have to
        // be filled in after it.
        f = MeasureEitherJaw(curve, slice, volume.truth);
        std::vector<vx::detection::ArchCurvePoint> line;
        for (const Point2& p : curve)
            line.push_back({p.x, p.y});
        f.curve = curve;
        TakeAlongJaw(CheckZavrinCurve(line, slices, volume, slice, job.m_sFillValue).shape, f);
    }
    // The records are freed here, after their last reader. If none were made the pointer is null
    // and delete[] does nothing.
    delete[] job.m_pArchRecords;
    f.ms = ms;
    if (!ok)
        f.note = stage;
    // No jaw is passed, because this curve may follow either one; each refused arch is then
    // measured against the nearer jaw on its own slice.
    TakeTried(tried, nullptr, volume.truth, f);
    return f;
}

DetectionFigures RunCanalDetection(const PhantomVolume& volume, const std::string& side)
{
    const CanalLine* line = volume.truth.Line(side);
    // A head without this canal gives an empty result, with `found` false and no time.
    if (!line)
        return {};
    std::vector<std::int16_t*> slices;
    for (int z = 0; z < volume.slices; ++z)
        slices.push_back(const_cast<std::int16_t*>(volume.Slice(z)));
    const Point3& middle = line->points[line->points.size() / 2];
    std::vector<std::uint16_t> marked;
    // Three points are marked: the two ends the truth gives and the middle of its line, rounded to
    // whole voxels so that 120.6 becomes 121. They are passed as nine numbers in the order x, y,
    // z, start first.
    for (const Point3& p : {line->marked[0], Point3{std::floor(middle.x + 0.5), std::floor(middle.y + 0.5),
                                                    std::floor(middle.z + 0.5)},
                            line->marked[1]}) {
        // The cast to 16 bits drops fractions and needs coordinates from 0 to 65535.
        marked.push_back(static_cast<std::uint16_t>(p.x));
        marked.push_back(static_cast<std::uint16_t>(p.y));
        marked.push_back(static_cast<std::uint16_t>(p.z));
    }
    std::vector<std::uint16_t> path;
    CNCEParams params;
    params.m_ppSlices = slices.data();
    params.m_nColumns = volume.columns;
    params.m_nRows = volume.rows;
    params.m_nSlices = volume.slices;
    params.m_fVoxelSize = static_cast<float>(volume.voxelSizeMm);
    params.m_fSliceSpacing = static_cast<float>(volume.sliceSpacingMm);
    // Only addresses are handed over: the marked points are read and the path is filled during the
    // call below, so both vectors must live until it returns.
    params.m_pMarkedPath = &marked;
    params.m_pCanalPath = &path;
    const auto start = Clock::now();
    const int result = NCEExtractCanal(&params);
    const double ms = MsSince(start);
    DetectionFigures f;
    if (result == NCE_OK) {
        std::vector<Point3> points;
        // The path is a flat list of x, y, z. The bound i + 2 keeps the loop inside it, and an
        // incomplete group at the end would be left out.
        for (std::size_t i = 0; i + 2 < path.size(); i += 3)
            points.push_back({double(path[i]), double(path[i + 1]), double(path[i + 2])});
        f = MeasureCanal(points, *line, volume);
    }
    // Set last, because MeasureCanal replaces the record. A failed extraction keeps `found` false
    // but still reports its time.
    f.ms = ms;
    return f;
}

} // namespace vx::detectcheck
