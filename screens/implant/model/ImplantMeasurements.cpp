#include "screens/implant/model/ImplantMeasurements.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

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
constexpr UINT IDS_SD_UNDEFINED = 6158;
constexpr UINT IDS_HU_MIN = 6159;
constexpr UINT IDS_HU_MIN_NONE = 6160;
constexpr UINT IDS_HU_MAX = 6161;
constexpr UINT IDS_HU_MAX_NONE = 6162;
constexpr UINT IDS_MEAN = 6163;
constexpr UINT IDS_MEAN_UNDEFINED = 6164;
constexpr UINT IDS_AREA = 6165;
constexpr UINT IDS_FLAT = 6166;              // " Flat D="
constexpr UINT IDS_SECTION_SD_NONE = 6172;   // "SD=??"

constexpr std::array<std::uint32_t, 10> kSlotColours = {
    0x000000, 0x0000FF, 0xFFFF00, 0x00FF00, 0x00FFFF, 0xFFBBFF, 0xB0CAFF, 0x8000FF, 0x4080FF, 0xAFFAAB,
};

// The end points of a panoramic length lie this far inside the image.
constexpr int kPanoSideMargin = 20;
constexpr int kPanoBottomMargin = 8;
constexpr double kShortestTrueDistance = 0.1;

std::int32_t Int32At(const MeasurementRecord& r, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, r.data() + offset, sizeof(v));
    return v;
}

void PutInt32(MeasurementRecord& r, int offset, std::int32_t v)
{
    std::memcpy(r.data() + offset, &v, sizeof(v));
}

void Recolour(MeasurementRecord& r, int slot)
{
    PutInt32(r, 8, static_cast<std::int32_t>(SlotColour(slot)));
}

int Count(const RecordList& list)
{
    return list.count ? std::clamp(*list.count, 0, list.limit) : 0;
}

QString Text(UINT id)
{
    return vx::res::LoadString(id);
}

} // namespace

Measurement Unpack(const MeasurementRecord& r)
{
    Measurement m;
    m.active = r[0] != 0;
    m.number = Int32At(r, 4);
    m.colour = static_cast<std::uint32_t>(Int32At(r, 8));
    m.x1 = Int32At(r, 12);
    m.y1 = Int32At(r, 16);
    m.x2 = Int32At(r, 20);
    m.y2 = Int32At(r, 24);
    m.label = {Int32At(r, 28), Int32At(r, 32), Int32At(r, 36), Int32At(r, 40)};
    return m;
}

void Pack(const Measurement& m, MeasurementRecord& r)
{
    r[0] = m.active ? 1 : 0;
    PutInt32(r, 4, m.number);
    PutInt32(r, 8, static_cast<std::int32_t>(m.colour));
    PutInt32(r, 12, m.x1);
    PutInt32(r, 16, m.y1);
    PutInt32(r, 20, m.x2);
    PutInt32(r, 24, m.y2);
    PutInt32(r, 28, m.label.left);
    PutInt32(r, 32, m.label.top);
    PutInt32(r, 36, m.label.right);
    PutInt32(r, 40, m.label.bottom);
}

std::uint32_t SlotColour(int slot)
{
    return slot >= 0 && slot < int(kSlotColours.size()) ? kSlotColours[std::size_t(slot)] : 0;
}

RecordList PaneDistances(vx::pano::SlotMeasurements& s)
{
    return {s.distance.data(), &s.distanceCount, kPaneDistanceLimit};
}
RecordList PaneHuBoxes(vx::pano::SlotMeasurements& s)
{
    return {s.hu.data(), &s.huCount, kPaneHuLimit};
}
RecordList SectionDistances(SectionMeasurements& s)
{
    return {s.distance.data(), &s.distanceCount, kSectionDistanceLimit};
}
RecordList SectionHuBoxes(SectionMeasurements& s)
{
    return {s.hu.data(), &s.huCount, kSectionHuLimit};
}

int StartMeasurement(const RecordList& list, int x, int y)
{
    if (!list.records || !list.count || list.limit < 1)
        return -1;
    int n = Count(list) + 1;
    if (n > list.limit) {
        // The oldest goes: every record moves down one slot and takes that slot's colour.
        for (int k = 0; k < list.limit; ++k) {
            list.records[k] = list.records[k + 1];
            Recolour(list.records[k], k);
        }
        n = list.limit;
    }
    Measurement m = Unpack(list.records[n]);
    m.active = true;
    m.number = n;
    m.colour = SlotColour(n);
    m.x1 = m.x2 = x;
    m.y1 = m.y2 = y;
    m.label = {};
    Pack(m, list.records[n]);
    *list.count = n;
    return n;
}

bool RemoveMeasurement(const RecordList& list, int s)
{
    const int count = Count(list);
    if (s < 1 || s > count)
        return false;
    for (int k = s; k < count; ++k) {
        list.records[k] = list.records[k + 1];
        Recolour(list.records[k], k);
    }
    *list.count = count - 1;
    return true;
}

void ToggleMeasurementsActive(const RecordList& list)
{
    if (!list.records || list.limit < 1)
        return;
    const std::uint8_t flag = list.records[1][0] != 0 ? 0 : 1;
    for (int k = 1; k <= list.limit; ++k)
        list.records[k][0] = flag;
}

void ActivateAllSlots(const RecordList& list)
{
    if (!list.records)
        return;
    for (int k = 1; k <= list.limit; ++k)
        list.records[k][0] = 1;
}

int HitTestLabel(const RecordList& list, int x, int y)
{
    const int count = Count(list);
    for (int k = 1; k <= count; ++k)
        if (Unpack(list.records[k]).label.Contains(x, y))
            return k;
    return -1;
}

double DistanceMm(const Measurement& m, double columnSpacing, double rowSpacing)
{
    const double dx = double(m.x2 - m.x1) * columnSpacing;
    const double dy = double(m.y2 - m.y1) * rowSpacing;
    return std::sqrt(dx * dx + dy * dy);
}

bool PanoEndUsable(int x, int y, int width, int height)
{
    return x >= kPanoSideMargin && x < width - kPanoSideMargin && y >= 0 && y < height - kPanoBottomMargin;
}

bool PanoPointToVolume(const vx::pano::ArchTables& jaw, int column, int slice, VolumePoint& out)
{
    // Image column c was projected along normal c + 1 (record 0 holds the count).
    const int record = column + 1;
    const int count = std::min<int>(jaw.NormalCount(), int(jaw.normals.size()) - 1);
    if (record < 1 || record > count)
        return false;
    const vx::pano::ArchNormal& n = jaw.normals[std::size_t(record)];
    out = {(n.x1 + n.x2) / 2.0, (n.y1 + n.y2) / 2.0, double(slice)};
    return true;
}

std::optional<double> TrueDistanceMm(const vx::pano::ArchTables& jaw, const Measurement& m, int width, int height,
                                     int firstRow, double voxelSize, double sliceSpacing)
{
    if (!PanoEndUsable(m.x1, m.y1, width, height) || !PanoEndUsable(m.x2, m.y2, width, height))
        return std::nullopt;
    VolumePoint a, b;
    if (!PanoPointToVolume(jaw, m.x1, m.y1 + firstRow, a) || !PanoPointToVolume(jaw, m.x2, m.y2 + firstRow, b))
        return std::nullopt;
    const double dx = (b.x - a.x) * voxelSize, dy = (b.y - a.y) * voxelSize, dz = (b.z - a.z) * sliceSpacing;
    const double mm = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(mm > kShortestTrueDistance))
        return std::nullopt;
    return mm;
}

HuStatistics RectangleStatistics(const short* image, int width, int height, const Measurement& m,
                                 double columnSpacing, double rowSpacing)
{
    HuStatistics s;
    if (!image || width <= 0 || height <= 0)
        return s;
    int left = std::min(m.x1, m.x2), right = std::max(m.x1, m.x2);
    int top = std::min(m.y1, m.y2), bottom = std::max(m.y1, m.y2);
    if (right < 0 || left >= width || bottom < 0 || top >= height)
        return s;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width - 1);
    bottom = std::min(bottom, height - 1);
    std::int64_t sum = 0;
    __int128 squares = 0;
    for (int y = top; y <= bottom; ++y) {
        const short* row = image + std::size_t(y) * std::size_t(width);
        for (int x = left; x <= right; ++x) {
            const int v = row[x];
            sum += v;
            squares += __int128(v) * v;
            s.minimum = std::min(s.minimum, v);
            s.maximum = std::max(s.maximum, v);
        }
    }
    const std::int64_t n = std::int64_t(right - left + 1) * (bottom - top + 1);
    s.defined = true;
    s.count = n;
    s.mean = static_cast<std::int16_t>(sum / n);
    if (n > 1) {
        // The squared deviations from the exact mean, from exact integer sums: n·Σv² − (Σv)² over n(n − 1).
        const __int128 spread = __int128(n) * squares - __int128(sum) * sum;
        s.sd = std::sqrt(static_cast<long double>(spread) / (static_cast<long double>(n) * (n - 1)));
    }
    s.areaMm2 = double(n) * columnSpacing * rowSpacing;
    return s;
}

QString SectionDistanceText(int position, int count, double mm)
{
    const QString text = vx::Format(Text(IDS_SECTION_DISTANCE), position, mm);
    if (count > 1)
        return text;
    // One distance: the text without its number ("%d - ").
    return vx::Format(u"%3.2f mm", mm);
}

QStringList SectionHuLines(const HuStatistics& s)
{
    if (!s.defined)
        return {Text(IDS_SECTION_MEAN_NONE), Text(IDS_SECTION_SD_NONE)};
    return {vx::Format(Text(IDS_SECTION_MEAN), int(s.mean)), vx::Format(u"%s%3.1f", Text(IDS_SD), s.sd)};
}

QStringList PaneDistanceLines(PaneKind kind, int position, int count, double flatMm, std::optional<double> trueMm)
{
    const QString prefix = count > 1 ? vx::Format(u"%d - ", position) : QString();
    auto value = [&](const QString& name, double mm) { return prefix + vx::Format(Text(IDS_VALUE_MM), name, mm); };
    if (kind == PaneKind::Axial)
        return {value(Text(IDS_FLAT), flatMm)};
    const QString trueLine = trueMm ? value(u' ' + Text(IDS_TRUE_3D), *trueMm)
                                    : prefix + vx::Format(Text(IDS_NOT_AVAILABLE), Text(IDS_TRUE_3D));
    if (kind == PaneKind::Zavrin)
        return {trueLine};
    return {value(u' ' + Text(IDS_CURVED), flatMm), trueLine};
}

QStringList PaneHuLines(const HuStatistics& s, bool zavrin)
{
    QStringList lines;
    if (s.defined) {
        lines << vx::Format(u"%s%d ", Text(IDS_MEAN), int(s.mean)) << vx::Format(u"%s%3.1f ", Text(IDS_SD), s.sd)
              << vx::Format(u"%s%d ", Text(IDS_HU_MIN), s.minimum) << vx::Format(u"%s%d ", Text(IDS_HU_MAX), s.maximum);
    } else {
        lines << Text(IDS_MEAN_UNDEFINED) << Text(IDS_SD_UNDEFINED) << Text(IDS_HU_MIN_NONE) << Text(IDS_HU_MAX_NONE);
    }
    if (!zavrin)
        lines << vx::Format(u"%s%4.2f mm2 ", Text(IDS_AREA), s.defined ? s.areaMm2 : 0.0);
    return lines;
}

int VolumeToPano(const vx::pano::ArchTables& jaw, double x, double y, double z1, double z2, double panoZoom,
                 PanoPosition& out)
{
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
    return ctrl ? step * 30 : shift ? step * 10 : step;
}
} // namespace

int SectionWheelPosition(int position, double spacingMm, double voxelSize, int delta, bool ctrl, bool shift,
                         int curveLength)
{
    const int spacing = voxelSize > 0.0 ? static_cast<int>(spacingMm / voxelSize) : 0;
    const long long moved = position + static_cast<long long>(WheelNotches(delta)) * Boosted(spacing, ctrl, shift);
    if (moved <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(moved, std::max(curveLength - 1, 0)));
}

int AxialWheelSlice(int slice, int delta, bool ctrl, bool shift, int slices)
{
    const long long moved = slice - static_cast<long long>(Boosted(WheelNotches(delta), ctrl, shift));
    return static_cast<int>(std::clamp<long long>(moved, 0, std::max(slices - 1, 0)));
}

int ThresholdWheelShift(int delta, bool ctrl, bool shift)
{
    const int step = ctrl ? 100 : shift ? 2 : 20;
    return delta > 0 ? step : -step;
}

PointShift WheelPointShift(int delta, double dx, double dy)
{
    const int steps = (2 * delta) / 120;
    return {static_cast<int>(steps * dx), static_cast<int>(steps * dy)};
}

MarkingButtons MarkingButtonsFor(const std::vector<VolumePoint>& marks, int columns)
{
    MarkingButtons b;
    if (marks.size() < 2)
        return b;
    int left = 0, right = 0;
    for (const VolumePoint& p : marks) {
        if (!(p.x > 0 && p.x < columns))
            continue;
        if (p.x >= columns / 2)
            ++left;
        else
            ++right;
    }
    b.left = left >= 2;
    b.right = right >= 2;
    b.both = marks.size() > 3 && b.left && b.right;
    return b;
}

void RotatePicture(const std::uint8_t* source, std::uint8_t* target, int width, int height, int bytesPerPixel,
                   double degrees)
{
    if (!source || !target || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    const std::size_t pixel = std::size_t(bytesPerPixel);
    std::memset(target, 0, std::size_t(width) * height * pixel);
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    const double s = std::sin(radians), c = std::cos(radians);
    for (int v = -height / 2, row = 0; row < height; ++v, ++row) {
        for (int u = -width / 2, column = 0; column < width; ++u, ++column) {
            const int sx = width / 2 + static_cast<int>(s * v + c * u);
            const int sy = height / 2 + static_cast<int>(c * v - s * u);
            if (sx < 0 || sx >= width || sy < 0 || sy >= height)
                continue;
            std::memcpy(target + (std::size_t(row) * width + column) * pixel,
                        source + (std::size_t(sy) * width + sx) * pixel, pixel);
        }
    }
}

} // namespace vx::implant
