/*
 * Stores the MPR screen's four windows, cut paths and plane positions as a byte record, reads such
 * a record back under checks, and holds the small rules by which modes, indicators and
 * measurements change. Writer and reader walk the same fields in the same order with no tags
 * between them, so a change to one needs the same change in the other. Reading fills a copy of the
 * caller's state: a refused value drops the whole copy, while a record that merely ends early
 * keeps what was read up to there.
 */
#include "screens/mpr/model/MPRScreenState.h"

#include "core/BinaryFields.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "volume/study/ViewKinds.h"

#include <algorithm>
#include <cmath>

namespace vx::mpr {

namespace pl = vx::pipeline;

namespace {

// Indexed by window number, as is kColours below. WindowSlot and WindowOfSlot both use this table,
// so they stay inverses of each other as long as its entries differ.
constexpr int kSlots[kWindowCount] = {VS_MPRCC, VS_MPRRL, VS_MPRAP, VS_MPRIRREG};
constexpr COLORREF kColours[kWindowCount] = {0x0000FF, 0x00FF00, 0xFF0000, 0};
// Bytes the reader skips before the first window's block; the title written at the head of the
// record has to fill exactly this much.
constexpr int kTitleSize = 64;
constexpr int kViewSlotCount = 48;
// Stored indicator sizes in millimetres beyond this are taken for damage.
constexpr double kMaxIndicatorMm = 10000.0;

} // namespace

int WindowSlot(int window)
{
    return window >= 0 && window < kWindowCount ? kSlots[window] : -1;
}

// The explore flag matters for window 3 alone; the three plane windows keep one name each.
const char16_t* WindowViewName(int window, bool explore)
{
    switch (window) {
    case kAxialWindow: return u"MPR^AX";
    case kSagittalWindow: return u"MPR^RL";
    case kCoronalWindow: return u"MPR^AP";
    case kExploreWindow: return explore ? u"MPR^EXP" : u"MPR^IRREG";
    default: return u"";
    }
}

COLORREF WindowColour(int window)
{
    return window >= 0 && window < kWindowCount ? kColours[window] : 0;
}

int WindowOfSlot(int slot)
{
    for (int w = 0; w < kWindowCount; ++w)
        if (kSlots[w] == slot)
            return w;
    return -1;
}

bool AppendPathPoint(MPRCutPath& path, PathPoint point, int limit)
{
    // A stored count may be -1, which is treated as empty: the first point then goes to index 0
    // and the count becomes 1.
    const int n = std::max(path.count, 0);
    // The caller's limit can be tighter than the array but never wider. A full path is left
    // unchanged and false is returned.
    if (n >= std::min(limit, kMaxPathPoints))
        return false;
    path.points[std::size_t(n)] = point;
    path.count = n + 1;
    return true;
}

// --- Indicators ---------------------------------------------------------------------------------------------------

int IndicatorPlane(int window, int which)
{
    // Row is the window, column is the indicator, and the value is the window whose plane that
    // indicator stands for. Each plane occurs exactly twice, in two different rows; IndicatorTwin
    // and SwitchDisplayMode depend on this.
    static constexpr int kPlanes[3][2] = {{kSagittalWindow, kCoronalWindow},
                                          {kCoronalWindow, kAxialWindow},
                                          {kSagittalWindow, kAxialWindow}};
    if (window < 0 || window > 2 || which < 0 || which > 1)
        return -1;
    return kPlanes[window][which];
}

// Finds the other indicator of the same plane by trying all six. For window 0, indicator 0 the
// plane is sagittal, and the match is window 2, indicator 0. Invalid input has plane -1, which no
// table entry holds, so {-1, -1} comes back.
IndicatorRef IndicatorTwin(int window, int which)
{
    const int plane = IndicatorPlane(window, which);
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 2; ++k)
            if ((w != window || k != which) && IndicatorPlane(w, k) == plane)
                return {w, k};
    return {-1, -1};
}

// Gives an indicator, lying in another window, whose plane is the given window itself:
// IndicatorPlane of the result equals the argument. Of the two candidates it is the one in the
// lower-numbered window.
IndicatorRef PairIndicatorOf(int window)
{
    switch (window) {
    case kAxialWindow: return {kSagittalWindow, 1};
    case kSagittalWindow: return {kAxialWindow, 0};
    case kCoronalWindow: return {kAxialWindow, 1};
    default: return {-1, -1};
    }
}

// --- Writing ------------------------------------------------------------------------------------------------------

namespace {

// A path with no points takes just the three leading numbers. Otherwise those three are repeated
// and the full point array follows, used or not, so the block's size does not depend on the count.
// Reader::Path expects exactly this shape.
void WritePath(BinaryWriter& w, const MPRCutPath& path)
{
    w.WriteInt32(path.count);
    w.WriteInt32(path.spare[0]);
    w.WriteInt32(path.spare[1]);
    if (path.count <= 0)
        return;
    w.WriteInt32(path.count);
    w.WriteInt32(path.spare[0]);
    w.WriteInt32(path.spare[1]);
    for (const PathPoint& p : path.points) {
        w.WriteInt32(p.x);
        w.WriteInt32(p.y);
        w.WriteInt32(p.z);
    }
}

// Written field by field, so struct padding never reaches the record. Reader::Indicator takes the
// eight values in this order.
void WriteIndicator(BinaryWriter& w, const IndicatorState& s)
{
    w.WriteInt32(s.mode.nMode);
    w.WriteInt32(s.mode.nJaw);
    w.WriteInt32(s.mode.nSlot);
    w.WriteInt32(s.position);
    w.WriteDouble(s.thicknessMm);
    w.WriteInt32(s.thickness);
    w.WriteDouble(s.spacingMm);
    w.WriteInt32(s.bandWidth);
}

} // namespace

QByteArray WriteMPRStatus(const MPRStatus& state)
{
    BinaryWriter w;
    w.WriteBytes(pl::StatusFileTitle(kMPRStatusTitle));
    for (const MPRWindowState& win : state.windows) {
        w.WriteInt32(win.pan.x());
        w.WriteInt32(win.pan.y());
        w.WriteDouble(win.zoom);
        w.WriteInt32(win.filterMode);
        // The reader takes the first pair together with pan, zoom and filter mode as one pane
        // record, and the remaining pairs one by one. The pairs must therefore follow the filter
        // mode directly.
        for (const WindowLevelPair& pair : win.pairs) {
            w.WriteInt16(pair.sWindow);
            w.WriteInt16(pair.sLevel);
        }
        // The flag itself is not stored. The state handed to ReadMPRStatus must have it set for
        // the same windows, or everything after this point is read from the wrong place.
        if (win.hasIndicators)
            for (const IndicatorState& s : win.indicators)
                WriteIndicator(w, s);
        // Has to produce what Reader::Table takes: the distance count with its table, then the HU
        // count with its table, each table present only when its count is above 0.
        vx::pano::WriteMeasurementSlot(w, win.measurements);
    }
    WritePath(w, state.irregularPath);
    WritePath(w, state.linePath);
    w.WriteInt32(state.irregularWindow);
    w.WriteInt32(state.lineWindow);
    w.WriteByte(state.irregularCut);
    w.WriteByte(state.lineCut);
    w.WriteInt32(state.axialPos);
    w.WriteInt32(state.sagittalPos);
    w.WriteInt32(state.coronalPos);
    return w.Take();
}

// --- Reading ------------------------------------------------------------------------------------------------------

namespace {

// How a part of the file was read: wholly, cut short (what was read stays applied, reading stops) or refused.
enum class Part { Read, Short, Refused };

// A cursor over the record with one method per part. Each method reports through Part how it
// ended, and the callers stop at the first result other than Read. It holds views and a reference
// only, so the bytes and the limits must outlive it.
struct Reader {
    BinaryReader in;
    const MPRStatusLimits& limits;

    // Works in 64 bits so that callers can pass bounds such as twice the column count without
    // overflow.
    static bool Within(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }
    // The next multiple of 4: 509 becomes 512, and 512 stays.
    static int RoundUp4(int v) { return (v + 3) / 4 * 4; }

    // The extent of a plane window's position: sagittal x, coronal y, axial z.
    int PlaneExtent(int plane) const
    {
        return plane == kSagittalWindow ? limits.columns : plane == kCoronalWindow ? limits.rows : limits.slices;
    }

    Part Pane(MPRWindowState& win)
    {
        // Pan, zoom, filter mode and the first pair are the pipeline's pane record.
        const qsizetype at = in.Position();
        // The record is read from the whole byte array at its absolute position, not through the
        // cursor, so the cursor has to be moved past it by hand. If it runs beyond the end, the
        // Ok() test further down reports it.
        pl::PaneRecordRead read;
        pl::ReadPaneRecord(dataAll, offset + at, read);
        in.Skip(pl::kPaneRecordSize);
        // Checked before anything is applied and before the length test, so a bad value in a
        // cut-off record still refuses the file. Widening before abs matters because the lowest
        // 32-bit value has no positive counterpart. An infinite or NaN zoom is refused as well.
        if ((read.hasPanX && std::abs(std::int64_t(read.values.pan.x())) > pl::kStatusPanLimit)
            || (read.hasPanY && std::abs(std::int64_t(read.values.pan.y())) > pl::kStatusPanLimit)
            || (read.hasZoom && !(std::isfinite(read.values.zoom) && read.values.zoom <= pl::kStatusZoomLimit)))
            return Part::Refused;
        // The window's present values go in as the base, so a field the record did not hold has
        // something to fall back on.
        pl::PaneRecord current{win.pan, win.zoom, win.filterMode, win.pairs[0]};
        pl::ApplyPaneRecord(read, current);
        win.pan = current.pan;
        win.zoom = current.zoom;
        win.filterMode = current.filterMode;
        win.pairs[0] = current.pair;
        if (!in.Ok())
            return Part::Short;
        for (int k = 1; k < kStoredWindowLevelPairs; ++k) {
            pl::PaneRecordRead pair;
            pair.hasWindow = in.ReadInt16(pair.values.pair.sWindow);
            // The level is tried only after the window value was read. A record ending between the
            // two leaves hasWindow set alone, and the part then ends as Short after the pair has
            // been applied.
            pair.hasLevel = pair.hasWindow && in.ReadInt16(pair.values.pair.sLevel);
            pl::PaneRecord kept;
            // A scratch pane record carries just this pair; its pan, zoom and filter mode are
            // never copied back to the window.
            kept.pair = win.pairs[std::size_t(k)];
            pl::ApplyPaneRecord(pair, kept);
            win.pairs[std::size_t(k)] = kept.pair;
            if (!pair.hasLevel)
                return Part::Short;
        }
        return Part::Read;
    }

    Part Indicator(IndicatorState& s, int window, int which)
    {
        const int plane = IndicatorPlane(window, which);
        // The shown position of a mirrored plane runs up to the image's rounded width.
        const int extent = RoundUp4(PlaneExtent(plane));
        // Values land here first and reach the state only once their range is checked. Fields
        // before a cut therefore hold checked values, and the rest keep the caller's.
        std::int32_t v = 0;
        double d = 0.0;
        // The display record indexes the window/level table: mode 0..1, jaw 0..2, a view slot.
        if (!in.ReadInt32(v))
            return Part::Short;
        if (!Within(v, 0, 1))
            return Part::Refused;
        s.mode.nMode = v;
        if (!in.ReadInt32(v))
            return Part::Short;
        if (!Within(v, 0, 2))
            return Part::Refused;
        s.mode.nJaw = v;
        if (!in.ReadInt32(v))
            return Part::Short;
        if (!Within(v, 0, kViewSlotCount - 1))
            return Part::Refused;
        s.mode.nSlot = v;
        if (!in.ReadInt32(v))
            return Part::Short;
        // The upper end is included: an image of 510 rows accepts coronal positions 0 to 512.
        if (!Within(v, 0, extent))
            return Part::Refused;
        s.position = v;
        if (!in.ReadDouble(d))
            return Part::Short;
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(d >= 0.0 && d <= kMaxIndicatorMm))
            return Part::Refused;
        s.thicknessMm = d;
        if (!in.ReadInt32(v))
            return Part::Short;
        // A slab is at least one voxel thick; zero is refused here and for the band width below.
        if (!Within(v, 1, limits.maxSlab))
            return Part::Refused;
        s.thickness = v;
        if (!in.ReadDouble(d))
            return Part::Short;
        if (!(d >= 0.0 && d <= kMaxIndicatorMm))
            return Part::Refused;
        s.spacingMm = d;
        if (!in.ReadInt32(v))
            return Part::Short;
        if (!Within(v, 1, limits.maxSlab))
            return Part::Refused;
        s.bandWidth = v;
        return Part::Read;
    }

    // A count and, when above 0, its table; applied together.
    template <std::size_t N>
    Part Table(std::int32_t& count, std::array<MeasurementRecord, N>& table)
    {
        std::int32_t n = 0;
        if (!in.ReadInt32(n))
            return Part::Short;
        // Records are used from index 1, so a table of N entries holds at most N - 1 of them.
        if (!Within(n, 0, std::int64_t(N) - 1))
            return Part::Refused;
        // The whole table is stored, not just the used records, and is read into a copy. A cut or
        // a bad point then leaves both the count and the table untouched.
        std::array<MeasurementRecord, N> records = table;
        if (n > 0 && !in.ReadBytes(records.data(), qsizetype(sizeof(records))))
            return Part::Short;
        // The used records' points are drawn zoomed: they stay within the range a pan may take.
        for (int k = 1; k <= n; ++k) {
            const vx::measure::Measurement m = vx::measure::Decode(records[std::size_t(k)]);
            for (std::int32_t c : {m.x1, m.y1, m.x2, m.y2})
                if (!Within(c, -pl::kStatusPanLimit, pl::kStatusPanLimit))
                    return Part::Refused;
        }
        // With a count of 0 no table follows in the record, and the old entries stay in memory
        // unused.
        count = n;
        if (n > 0)
            table = records;
        return Part::Read;
    }

    Part Block(MPRWindowState& win, int window)
    {
        // Order within one window: pane, the two indicators where the window has them, distances,
        // then HU rectangles. Later parts have no position of their own, so none may be skipped or
        // swapped.
        if (const Part p = Pane(win); p != Part::Read)
            return p;
        if (win.hasIndicators)
            for (int k = 0; k < 2; ++k)
                if (const Part p = Indicator(win.indicators[std::size_t(k)], window, k); p != Part::Read)
                    return p;
        if (const Part p = Table(win.measurements.distanceCount, win.measurements.distance); p != Part::Read)
            return p;
        return Table(win.measurements.huCount, win.measurements.hu);
    }

    Part Path(MPRCutPath& path, int limit)
    {
        std::int32_t count = 0, spare0 = 0, spare1 = 0;
        if (!in.ReadInt32(count) || !in.ReadInt32(spare0) || !in.ReadInt32(spare1))
            return Part::Short;
        // The writer stores the count as it stands, so -1 is accepted along with 0.
        if (!Within(count, -1, limit))
            return Part::Refused;
        // No second header or point table follows such a count, and the path keeps what the
        // caller's state had.
        if (count <= 0)
            return Part::Read;
        // Points are gathered here and assigned at the very end, so unlike an indicator a path is
        // never applied in part.
        MPRCutPath next;
        if (!in.ReadInt32(next.count) || !in.ReadInt32(next.spare[0]) || !in.ReadInt32(next.spare[1]))
            return Part::Short;
        for (PathPoint& p : next.points)
            if (!in.ReadInt32(p.x) || !in.ReadInt32(p.y) || !in.ReadInt32(p.z))
                return Part::Short;
        // The repeated count must agree with the checked one. That also keeps the count that gets
        // stored within the limit.
        if (next.count != count)
            return Part::Refused;
        // The points are sampled and drawn: they keep within one volume's size around the volume.
        for (int k = 0; k < count; ++k) {
            const PathPoint& p = next.points[std::size_t(k)];
            // With 512 columns, x may run from -512 to 1024.
            if (!Within(p.x, -limits.columns, 2 * std::int64_t(limits.columns))
                || !Within(p.y, -limits.rows, 2 * std::int64_t(limits.rows))
                || !Within(p.z, -limits.slices, 2 * std::int64_t(limits.slices)))
                return Part::Refused;
        }
        path = next;
        return Part::Read;
    }

    Part PathWindow(std::int32_t& window)
    {
        std::int32_t v = 0;
        if (!in.ReadInt32(v))
            return Part::Short;
        // Only the three plane windows can be named, or -1; window 3 is refused.
        if (!Within(v, -1, 2))
            return Part::Refused;
        window = v;
        return Part::Read;
    }

    Part Position(std::int32_t& position, int extent)
    {
        std::int32_t v = 0;
        if (!in.ReadInt32(v))
            return Part::Short;
        // The last valid position is one below the extent: 200 slices allow 0 to 199. This is
        // stricter than an indicator's position, which may equal its rounded extent.
        if (!Within(v, 0, extent - 1))
            return Part::Refused;
        position = v;
        return Part::Read;
    }

    // The whole record including its title, kept for Pane. The offset is where the cursor's own
    // view begins, so offset plus cursor position is an index into this view.
    QByteArrayView dataAll;
    qsizetype offset = 0;
};

} // namespace

MPRStatusRead ReadMPRStatus(const QByteArray& bytes, const MPRStatusLimits& limits, MPRStatus& state)
{
    MPRStatusRead result;
    // The length is tested first because the title is cut off with sliced(), which needs that many
    // bytes to be there.
    if (bytes.size() < kTitleSize || !pl::StatusTitleMatches(bytes, kMPRStatusTitle))
        return result;
    // A volume without extent leaves no valid plane position, so nothing is read for it.
    if (limits.columns < 1 || limits.rows < 1 || limits.slices < 1)
        return result;
    // All reading goes into this copy. It also carries over the hasIndicators flags, which decide
    // the layout of each block.
    MPRStatus next = state;
    Reader r{BinaryReader(QByteArrayView(bytes).sliced(kTitleSize)), limits, QByteArrayView(bytes), kTitleSize};

    // Each part in order; the first one cut short ends the reading with what was read so far.
    const auto run = [&]() -> Part {
        for (int n = 0; n < kWindowCount; ++n)
            if (const Part p = r.Block(next.windows[std::size_t(n)], n); p != Part::Read)
                return p;
        if (const Part p = r.Path(next.irregularPath, kMaxPathPoints); p != Part::Read)
            return p;
        if (const Part p = r.Path(next.linePath, kMaxLinePoints); p != Part::Read)
            return p;
        if (const Part p = r.PathWindow(next.irregularWindow); p != Part::Read)
            return p;
        if (const Part p = r.PathWindow(next.lineWindow); p != Part::Read)
            return p;
        // If only the first of the two bytes is there, it stays applied and the result is Short.
        if (!r.in.ReadByte(next.irregularCut) || !r.in.ReadByte(next.lineCut))
            return Part::Short;
        if (const Part p = r.Position(next.axialPos, limits.slices); p != Part::Read)
            return p;
        if (const Part p = r.Position(next.sagittalPos, limits.columns); p != Part::Read)
            return p;
        return r.Position(next.coronalPos, limits.rows);
    };
    const Part outcome = run();
    // The copy is dropped, so the caller's state is exactly as before and accepted keeps its
    // initial value.
    if (outcome == Part::Refused)
        return result;
    state = next;
    result.accepted = true;
    // False when the record ended early. If it stops right after window 1's block, windows 0 and 1
    // come from the record and everything later keeps the caller's values.
    result.complete = outcome == Part::Read;
    return result;
}

// --- Modes ---------------------------------------------------------------------------------------------------------

bool ToggleMode(MPRModes& modes, ModeKind kind)
{
    bool* flag = nullptr;
    switch (kind) {
    case ModeKind::Explore: flag = &modes.explore; break;
    case ModeKind::Irregular: flag = &modes.irregular; break;
    case ModeKind::Line: flag = &modes.line; break;
    case ModeKind::HU: flag = &modes.hu; break;
    case ModeKind::Distance: flag = &modes.distance; break;
    }
    // Worked out before the reset below, which would otherwise wipe the flag being toggled.
    const bool on = !*flag;
    if (on) {
        // Resets every mode to its default, so switching one on ends whichever was on before. The
        // pointer stays valid because the object is assigned in place.
        modes = MPRModes{};
        modes.measureArmed = kind == ModeKind::HU || kind == ModeKind::Distance;
    } else if (kind == ModeKind::HU || kind == ModeKind::Distance) {
        // Only the two measuring modes disarm when switched off; ending one of the others leaves
        // measureArmed as it is.
        modes.measureArmed = false;
    }
    *flag = on;
    return on;
}

// --- Explore playback ----------------------------------------------------------------------------------------------

int ExploreSpeedOfInterval(int intervalMs)
{
    // Maps 10 ms to speed 100 and 1000 ms to speed 0, so a shorter interval means a higher speed.
    return 100 - static_cast<int>((intervalMs - 10) / 9.9);
}

int ExploreIntervalOfText(const QString& text)
{
    // The leading decimal number, as a C library conversion takes it (blanks and a sign first).
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // One sign at most is taken. Text such as "+-5" or "abc" has no digit where one is expected
    // and counts as 0, giving the slowest interval.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    long long v = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
    // nonsense, hence the ASCII test.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        // Capping at every step keeps long digit strings from overflowing, and 1000 is still above
        // the clamp to 100 that follows.
        v = std::min<long long>(v * 10 + (t[i].unicode() - u'0'), 1000);
        ++i;
    }
    if (negative)
        v = -v;
    const int speed = static_cast<int>(std::clamp<long long>(v, 0, 100));
    // Speed 75 gives 9.9 x 25 = 247.5, cut to 247, so 257 ms. The result lies between 10 and 1000.
    return 10 + static_cast<int>(9.9 * (100 - speed));
}

double NextExploreAngle(double angleDegrees)
{
    double a = angleDegrees + kExploreStepDegrees;
    // One subtraction is enough as long as the incoming angle is already in [0, 360), the range
    // ExploreHandleAngle returns, and the step is no more than a full turn.
    if (a >= 360.0)
        a -= 360.0;
    return a;
}

// --- Measurements ------------------------------------------------------------------------------------------------

void ResetMeasurements(SlotMeasurements& slot)
{
    // Goes over every record, beyond the used ones too, so a slot filled later starts active and
    // without an old label. The stored points are not cleared; the zero counts put them out of
    // use.
    const auto reset = [](std::span<MeasurementRecord> table) {
        for (MeasurementRecord& r : table) {
            vx::measure::SetActive(r, true);
            vx::measure::SetLabel(r, {});
        }
    };
    reset(slot.distance);
    reset(slot.hu);
    slot.distanceCount = 0;
    slot.huCount = 0;
}

void RemoveHitMeasurement(SlotMeasurements& slot, MeasurementHit& hit)
{
    // Only one measurement goes per call, and a distance wins over an HU rectangle. The index is
    // then set to -1 so that a repeated call does not remove whichever record holds that number by
    // then.
    if (hit.distance > 0) {
        vx::measure::RemoveMeasurement(slot.distance, slot.distanceCount, hit.distance);
        hit.distance = -1;
    } else if (hit.hu > 0) {
        vx::measure::RemoveMeasurement(slot.hu, slot.huCount, hit.hu);
        hit.hu = -1;
    }
}

void RemoveAllHitMeasurements(SlotMeasurements& slot, const MeasurementHit& hit)
{
    // The two kinds are handled independently, so a hit on both empties both. Only the counts
    // change, and the hit itself is left for the caller to reset.
    if (hit.distance > 0)
        slot.distanceCount = 0;
    if (hit.hu > 0)
        slot.huCount = 0;
}

void ToggleHitMeasurements(SlotMeasurements& slot, const MeasurementHit& hit)
{
    // The index only selects the kind: the entire table is handed over, not the one record that
    // was hit.
    if (hit.distance > 0)
        vx::measure::ToggleAllActive(slot.distance);
    else if (hit.hu > 0)
        vx::measure::ToggleAllActive(slot.hu);
}

// --- Display mode --------------------------------------------------------------------------------------------------

DisplayModeSwitch SwitchDisplayMode(IndicatorModes& modes, std::array<std::array<bool, 2>, 3>& menuOpen, int mode)
{
    DisplayModeSwitch out;
    // Takes the first open menu in window order and stops there; any other open flag stays set.
    for (int w = 0; w < 3 && !out.found; ++w)
        for (int k = 0; k < 2 && !out.found; ++k)
            if (menuOpen[std::size_t(w)][std::size_t(k)]) {
                // The menu counts as closed even when the chosen mode turns out to be the current
                // one.
                menuOpen[std::size_t(w)][std::size_t(k)] = false;
                out.found = true;
                out.indicator = {w, k};
            }
    if (!out.found)
        return out;
    ViewModeRecord& own = modes[std::size_t(out.indicator.window)][std::size_t(out.indicator.which)];
    // Returns with found set but changed not set, so the caller can tell a closed menu from a real
    // switch.
    if (own.nMode == mode)
        return out;
    // The indices come from the loops above and are in range, so a twin exists and neither index
    // is -1.
    const IndicatorRef twin = IndicatorTwin(out.indicator.window, out.indicator.which);
    own.nMode = mode;
    // Both indicators of a plane must carry the same mode. Choosing a mode for window 0, indicator
    // 1 also sets window 1, indicator 0, and planeWindow becomes the coronal window.
    modes[std::size_t(twin.window)][std::size_t(twin.which)].nMode = mode;
    out.changed = true;
    out.planeWindow = IndicatorPlane(out.indicator.window, out.indicator.which);
    return out;
}

} // namespace vx::mpr
