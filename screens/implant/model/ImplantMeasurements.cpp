/*
 * Turns stored measurement records into lengths and label lines, maps between panoramic columns
 * and volume points through the arch normals, and converts wheel turns into new positions. A
 * record list refers to the caller's array and count, so edits made through it change the caller's
 * data. A panoramic distance has its ends checked, gains two volume points and is rotated back
 * before its millimetres are computed. When one of these steps fails, an empty optional is
 * returned, which the label code shows as its n/a line.
 */
#include "screens/implant/model/ImplantMeasurements.h"

#include "platform/Format.h"
#include "resources/StringTable.h"
#include "volume/VolumeRotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vx::implant {
namespace {

constexpr UINT IDS_SECTION_DISTANCE = 5662;  // "%d - %3.2f mm"
constexpr UINT IDS_VALUE_MM = 5666;          // "%s%3.2f mm"
constexpr UINT IDS_NOT_AVAILABLE = 5668;     // " %s n/a"
constexpr UINT IDS_SECTION_MEAN = 5674;      // "M=%d"
constexpr UINT IDS_SECTION_MEAN_NONE = 5676; // "M=??"
constexpr UINT IDS_CURVED = 6010;            // "Curved D="
constexpr UINT IDS_TRUE_3D = 6011;           // "True 3D D="
constexpr UINT IDS_SD = 6157;
constexpr UINT IDS_AREA = 6165;
constexpr UINT IDS_FLAT = 6166;              // " Flat D="
constexpr UINT IDS_SECTION_SD_NONE = 6172;   // "SD=??"
constexpr double kShortestTrueDistance = 0.1;

QString Text(UINT id)
{
    return vx::res::LoadString(id);
}

} // namespace

RecordList PaneDistances(vx::pano::SlotMeasurements& s)
{
    // The list is a view of the slot's own array and count, so it must not outlive the slot.
    return {s.distance, &s.distanceCount};
}
RecordList PaneHuBoxes(vx::pano::SlotMeasurements& s)
{
    return {s.hu, &s.huCount};
}
RecordList SectionDistances(SectionMeasurements& s)
{
    return {s.distance, &s.distanceCount};
}
RecordList SectionHuBoxes(SectionMeasurements& s)
{
    return {s.hu, &s.huCount};
}
int Limit(const RecordList& list)
{
    // Slot 0 holds no measurement, so a table of 10 records has a limit of 9.
    return int(list.records.size()) - 1;
}

RecordListCopy CopyOf(const RecordList& l)
{
    return {std::vector<MeasurementRecord>(l.records.begin(), l.records.end()), l.count ? *l.count : 0};
}

// The copy in `before` has to be taken before the distance is started, since starting one in a
// full table already changes the older records.
bool DropEmptyDistance(const RecordList& l, const RecordListCopy& before)
{
    const int n = UsedCount(l);
    if (n < 1 || !l.count)
        return false;
    const vx::measure::Measurement m = vx::measure::Decode(l.records[std::size_t(n)]);
    if (m.x1 != m.x2 || m.y1 != m.y2)
        return false;
    // Removing the last record alone would not bring back a distance pushed out of a full table,
    // so the whole table and its count are restored. A copy of another size cannot be put back,
    // and then only the empty distance is removed.
    if (before.records.size() == l.records.size()) {
        std::copy(before.records.begin(), before.records.end(), l.records.begin());
        *l.count = before.count;
    } else {
        RemoveFrom(l, n);
    }
    return true;
}

bool PanoPointToVolume(const vx::pano::ArchTables& jaw, int column, int slice, VolumePoint& out)
{
    // Image column c was projected along normal c + 1 (record 0 holds the count).
    const int record = column + 1;
    // The stored count is capped by the records really present, so a short table is not read past
    // its end.
    const int count = std::min<int>(jaw.NormalCount(), int(jaw.normals.size()) - 1);
    if (record < 1 || record > count)
        return false;
    const vx::pano::ArchNormal& n = jaw.normals[std::size_t(record)];
    out = {(n.x1 + n.x2) / 2.0, (n.y1 + n.y2) / 2.0, double(slice)};
    return true;
}

std::optional<double> TrueDistanceMm(const vx::pano::ArchTables& jaw, const vx::measure::Measurement& m, int width,
                                     int height, int firstRow, double voxelSize, double sliceSpacing,
                                     const CVolumeRotation* rotation)
{
    if (!vx::measure::PanoramicEndUsable(m.x1, m.y1, width, height)
        || !vx::measure::PanoramicEndUsable(m.x2, m.y2, width, height))
        return std::nullopt;
    VolumePoint a, b;
    // Record rows are relative to the image's first row: with firstRow 40, row 5 lies on slice 45.
    if (!PanoPointToVolume(jaw, m.x1, m.y1 + firstRow, a) || !PanoPointToVolume(jaw, m.x2, m.y2 + firstRow, b))
        return std::nullopt;
    return TrueDistanceMm(a, b, voxelSize, sliceSpacing, rotation);
}

std::optional<double> TrueDistanceMm(const VolumePoint& first, const VolumePoint& second, double voxelSize,
                                     double sliceSpacing, const CVolumeRotation* rotation)
{
    VolumePoint a = first, b = second;
    // RotatePoint changes its arguments in place, hence the work on copies. The rotation must come
    // before the scaling below, because voxel size and slice spacing apply to the stored axes.
    if (rotation && rotation->IsRotated()) {
        rotation->RotatePoint(&a.x, &a.y, &a.z);
        rotation->RotatePoint(&b.x, &b.y, &b.z);
    }
    const double dx = (b.x - a.x) * voxelSize, dy = (b.y - a.y) * voxelSize, dz = (b.z - a.z) * sliceSpacing;
    const double mm = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(mm > kShortestTrueDistance))
        return std::nullopt;
    return mm;
}

QString SectionDistanceText(int position, int count, double mm)
{
    const QString text = vx::Format(Text(IDS_SECTION_DISTANCE), position, mm);
    if (count > 1)
        return text;
    // One distance: the text without its number ("%d - ").
    return vx::Format(u"%3.2f mm", mm);
}

QStringList SectionHuLines(const vx::measure::HuStatistics& s)
{
    if (!s.counted)
        return {Text(IDS_SECTION_MEAN_NONE), Text(IDS_SECTION_SD_NONE)};
    // The cast cuts the mean towards zero, so -12.7 is shown as -12.
    return {vx::Format(Text(IDS_SECTION_MEAN), int(s.mean)), vx::Format(u"%s%3.1f", Text(IDS_SD), s.sd)};
}

QStringList PaneDistanceLines(PaneKind kind, int position, int count, double flatMm, std::optional<double> trueMm)
{
    const QString prefix = count > 1 ? vx::Format(u"%d - ", position) : QString();
    auto value = [&](const QString& name, double mm) { return prefix + vx::Format(Text(IDS_VALUE_MM), name, mm); };
    if (kind == PaneKind::Axial)
        return {value(Text(IDS_FLAT), flatMm)};
    // A missing true length still yields a line, so a panoramic label has two lines either way.
    const QString trueLine = trueMm ? value(u' ' + Text(IDS_TRUE_3D), *trueMm)
                                    : prefix + vx::Format(Text(IDS_NOT_AVAILABLE), Text(IDS_TRUE_3D));
    if (kind == PaneKind::Zavrin)
        return {trueLine};
    return {value(u' ' + Text(IDS_CURVED), flatMm), trueLine};
}

QStringList PaneHuLines(const vx::measure::HuStatistics& s, double areaMm2, bool zavrin)
{
    QStringList lines = vx::measure::HuStatisticLines(s, false, 0.0);
    if (!zavrin)
        lines << vx::Format(u"%s%4.2f mm2 ", Text(IDS_AREA), s.counted ? areaMm2 : 0.0);
    return lines;
}

int VolumeToPano(const vx::pano::ArchTables& jaw, double x, double y, double z1, double z2, double panoZoom,
                 PanoPosition& out)
{
    // Resetting first leaves column at -999 for a caller when the table is too short.
    out = PanoPosition{};
    const int count = std::min<int>(jaw.NormalCount(), int(jaw.normals.size()) - 1);
    if (count < 5)
        return -1;
    auto midX = [&](int k) { return (jaw.normals[std::size_t(k)].x1 + jaw.normals[std::size_t(k)].x2) / 2.0; };
    auto midY = [&](int k) { return (jaw.normals[std::size_t(k)].y1 + jaw.normals[std::size_t(k)].y2) / 2.0; };
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= count - 4; ++k) {
        const double dx = midX(k) - x, dy = midY(k) - y, dz = z2 - z1;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The strict comparison keeps the lower index when two midpoints are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    // Normal k was projected into image column k - 1.
    out.column = best - 1;
    out.offset = (midY(best) - midY(1)) * panoZoom;
    out.row = z2;
    return best;
}

int FindSampleNear(const std::vector<vx::pano::ArchSample>& curve, double x, double y)
{
    if (curve.empty())
        return -1;
    // Element 0 carries the sample count in its x, so the samples themselves start at 1.
    const int count = std::min<int>(static_cast<int>(curve[0].x), int(curve.size()) - 1);
    int best = -1;
    double bestDistance = 999999999.0;
    for (int k = 1; k <= count; ++k) {
        const double d = std::hypot(curve[std::size_t(k)].x - x, curve[std::size_t(k)].y - y);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

int FindNearestNormal(const std::vector<vx::pano::ArchNormal>& normals, int records, int x, int y)
{
    records = std::min<int>(records, static_cast<int>(normals.size()));
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int k = 0; k < records; ++k) {
        const vx::pano::ArchNormal& n = normals[std::size_t(k)];
        // Each conversion truncates before the sum: x1 = 3 and x2 = 10.9 give 7 / 2 + 3 = 6, not
        // 6.95.
        const int mx = static_cast<int>(n.x2 - n.x1) / 2 + static_cast<int>(n.x1);
        const int my = static_cast<int>(n.y2 - n.y1) / 2 + static_cast<int>(n.y1);
        const double d = std::hypot(double(mx - x), double(my - y));
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

namespace {
int Boosted(int step, bool ctrl, bool shift)
{
    // Ctrl wins when both keys are held.
    return ctrl ? step * 30 : shift ? step * 10 : step;
}
} // namespace

int SectionWheelPosition(int position, double spacingMm, double voxelSize, int delta, bool ctrl, bool shift,
                         int curveLength)
{
    // Whole samples only: 2 mm at 0.3 mm per voxel gives 6, so one notch moves 6 samples, or 60
    // with Shift. A spacing below one voxel, or a voxel size of 0, gives 0 and the wheel moves
    // nothing.
    const int spacing = voxelSize > 0.0 ? static_cast<int>(spacingMm / voxelSize) : 0;
    const long long moved = position + static_cast<long long>(WheelNotches(delta)) * Boosted(spacing, ctrl, shift);
    if (moved <= 0)
        return 0;
    // An empty curve makes the upper bound 0 rather than -1, so the result is never negative.
    return static_cast<int>(std::min<long long>(moved, std::max(curveLength - 1, 0)));
}

int AxialWheelSlice(int slice, int delta, bool ctrl, bool shift, int slices)
{
    // Subtracting makes a positive delta lead towards slice 0: from slice 50, delta 240 with Shift
    // is 2 x 10 slices and ends at 30.
    const long long moved = slice - static_cast<long long>(Boosted(WheelNotches(delta), ctrl, shift));
    return static_cast<int>(std::clamp<long long>(moved, 0, std::max(slices - 1, 0)));
}

int ThresholdWheelShift(int delta, bool ctrl, bool shift)
{
    const int step = ctrl ? 100 : shift ? 2 : 20;
    // The size of delta is ignored, so a fast turn reported as 240 shifts by the same single step
    // as 120.
    return delta > 0 ? step : -step;
}

PointShift WheelPointShift(int delta, double dx, double dy)
{
    // Doubling before the division lets half a notch count: delta 60 gives 1 step and 120 gives 2.
    // With 2 steps, a direction part of 0.7 moves 1 pixel and one of 0.4 moves none.
    const int steps = (2 * delta) / 120;
    return {static_cast<int>(steps * dx), static_cast<int>(steps * dy)};
}

} // namespace vx::implant
