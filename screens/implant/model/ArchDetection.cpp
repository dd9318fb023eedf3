#include "screens/implant/model/ArchDetection.h"

#include "core/KORLog.h"
#include "core/VectorMath.h"
#include "detection/JawBands.h"
#include "screens/implant/model/PanoImage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>
#include <tuple>

namespace vx::pano {
namespace {

constexpr double kPi = std::numbers::pi;

int PointCount(const std::vector<ArchPoint>& table)
{
    return table.empty() ? 0 : std::clamp(table[0].x, 0, int(table.size()) - 1);
}

void AppendPoint(std::vector<ArchPoint>& table, ArchPoint p)
{
    int n = PointCount(table);
    if (n >= kMaxTableCount)
        return;
    if (int(table.size()) < n + 2)
        table.resize(std::size_t(n) + 2);
    table[std::size_t(++n)] = p;
    table[0].x = n;
}

double Distance(ArchPoint a, ArchPoint b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

double ArcLengthToEnd(const std::vector<ArchPoint>& t, int index, bool towardFirst)
{
    const int n = PointCount(t);
    double length = 0.0;
    if (towardFirst) {
        for (int i = index; i > 1; --i)
            length += Distance(t[std::size_t(i)], t[std::size_t(i) - 1]);
    } else {
        for (int i = std::max(index, 1); i < n; ++i)
            length += Distance(t[std::size_t(i)], t[std::size_t(i) + 1]);
    }
    return length;
}

// The point about `mm` along the arc from `index` (negative: toward the first point); nullopt when the walk meets no
// point within 10 pixels of that distance.
std::optional<ArchPoint> PointAtArcDistance(const std::vector<ArchPoint>& t, int index, double a, double b, double mm,
                                            double voxel)
{
    const double d = mm / voxel;
    const bool towardFirst = d < 0;
    const double side = towardFirst ? a : b;
    if (side <= 0.0)
        return std::nullopt;
    const int n = PointCount(t);
    double walked = 0.0;
    for (int i = index; towardFirst ? i > 1 : i < n; i += towardFirst ? -1 : 1) {
        const int next = towardFirst ? i - 1 : i + 1;
        walked += Distance(t[std::size_t(i)], t[std::size_t(next)]);
        if (std::abs(walked - std::abs(d)) < 10.0)
            return t[std::size_t(next)];
    }
    return std::nullopt;
}

// An arch tried, as benchmarks read it: its sampled curve on its slice and its check.
vx::detection::ArchCandidate Tried(const ArchTables& jaw, int slice, const vx::detection::ArchPlausibility& check,
                                   const char* refusal)
{
    vx::detection::ArchCandidate tried;
    tried.slice = slice;
    for (int i = 1; i <= jaw.SampleCount() && i < int(jaw.curve.size()); ++i)
        tried.curve.push_back({jaw.curve[std::size_t(i)].x, jaw.curve[std::size_t(i)].y});
    tried.check = check;
    tried.refusal = refusal;
    return tried;
}

} // namespace

double MandibleStdThreshold(double voxel, bool modelVariant)
{
    if (voxel < 0.15)
        return modelVariant ? 300 : 370;
    if (voxel < 0.25)
        return 150;
    if (voxel < 0.3)
        return 350;
    if (voxel < 0.4)
        return modelVariant ? 300 : 200;
    return 170;
}

double MaxillaStdThreshold(double voxel, bool modelVariant, bool smallFov)
{
    if (modelVariant) {
        const double v = voxel + 0.001;
        return v < 0.2 ? 110 : v < 0.25 ? 150 : v < 0.3 ? 350 : v < 0.4 ? 150 : 170;
    }
    if (voxel < 0.3)
        return 350;
    if (voxel < 0.4)
        return smallFov ? 100 : 300;
    return 170;
}

int AveragedCount(int count, double factor)
{
    return factor > 1.0 ? static_cast<int>(count / factor) : count;
}

void AverageSlice(const short* samples, int columns, int rows, double factor, int fillValue, std::vector<short>& out)
{
    const int outColumns = AveragedCount(columns, factor), outRows = AveragedCount(rows, factor);
    out.resize(std::size_t(outColumns) * outRows);
    if (factor <= 1.0) {
        std::copy_n(samples, out.size(), out.begin());
        return;
    }
    // The boxes' first source column (row) and the one after their last.
    auto bounds = [factor](int count) {
        std::vector<int> edge(std::size_t(count) + 1);
        for (int t = 0; t <= count; ++t)
            edge[std::size_t(t)] = static_cast<int>(t * factor);
        return edge;
    };
    const std::vector<int> xs = bounds(outColumns), ys = bounds(outRows);
    // Each box row's samples summed down the columns first, then across each box's columns.
    std::vector<int> columnSums(static_cast<std::size_t>(columns));
    std::vector<unsigned char> columnFilled(static_cast<std::size_t>(columns));
    const bool fillIsSample = fillValue >= SHRT_MIN && fillValue <= SHRT_MAX;
    for (int ty = 0; ty < outRows; ++ty) {
        std::fill(columnSums.begin(), columnSums.end(), 0);
        std::fill(columnFilled.begin(), columnFilled.end(), static_cast<unsigned char>(0));
        for (int y = ys[std::size_t(ty)]; y < ys[std::size_t(ty) + 1]; ++y) {
            const short* row = samples + std::size_t(y) * columns;
            int* sums = columnSums.data();
            unsigned char* filled = columnFilled.data();
            const short fill = fillIsSample ? short(fillValue) : short(0);
            for (int x = 0; x < columns; ++x) {
                sums[x] += row[x];
                filled[x] |= static_cast<unsigned char>(fillIsSample & (row[x] == fill));
            }
        }
        const int rowsIn = ys[std::size_t(ty) + 1] - ys[std::size_t(ty)];
        for (int tx = 0; tx < outColumns; ++tx) {
            long sum = 0;
            bool filled = false;
            for (int x = xs[std::size_t(tx)]; x < xs[std::size_t(tx) + 1]; ++x) {
                sum += columnSums[std::size_t(x)];
                filled = filled || columnFilled[std::size_t(x)] != 0;
            }
            const long n = long(rowsIn) * (xs[std::size_t(tx) + 1] - xs[std::size_t(tx)]);
            out[std::size_t(ty) * outColumns + std::size_t(tx)] =
                filled ? short(fillValue) : short(sum >= 0 ? (sum + n / 2) / n : -((n / 2 - sum) / n));
        }
    }
}

void SampleObliquePlane(const short* const* slices, int columns, int rows, int sliceCount, double pixelMm,
                        double sliceMm, int slice, double slope, double rowMm, short fillValue, std::vector<short>& out)
{
    out.resize(std::size_t(columns) * rows);
    for (int y = 0; y < rows; ++y) {
        short* o = out.data() + std::size_t(y) * columns;
        // Where the plane crosses this row, in slices (downward).
        const double at = slice - slope * (y * pixelMm - rowMm) / sliceMm;
        const double floorAt = std::floor(at);
        const int k = static_cast<int>(floorAt);
        const int weight = static_cast<int>(std::lround((at - floorAt) * 256.0));
        if (!(at >= 0.0) || k > sliceCount - 1 || (weight > 0 && k + 1 > sliceCount - 1)) {
            std::fill_n(o, columns, fillValue);
            continue;
        }
        const short* a = slices[k] + std::size_t(y) * columns;
        if (weight == 0 || weight == 256) {
            std::copy_n(weight == 0 ? a : slices[k + 1] + std::size_t(y) * columns, columns, o);
            continue;
        }
        const short* b = slices[k + 1] + std::size_t(y) * columns;
        for (int x = 0; x < columns; ++x)
            o[x] = a[x] == fillValue || b[x] == fillValue
                       ? fillValue
                       : short((a[x] * (256 - weight) + b[x] * weight + 128) >> 8);
    }
}

std::optional<double> OcclusalSlope(const short* const* slices, int columns, int rows, int first, int last,
                                    double pixelMm, double sliceMm)
{
    first = std::max(first, 0);
    if (!slices || last < first || rows <= 0 || !(pixelMm > 0.0) || !(sliceMm > 0.0))
        return std::nullopt;
    // The solid enamel samples of each slice's rows (enamel also kSolidEnamelMm to either side and before and behind
    // them); the front row holding any. A crown's sides carry a thin wall of enamel over its whole height, solid
    // enamel lies only in the occlusal caps: fitted to all enamel, the line would tilt toward the level rows the
    // crowns' walls stand in, and the teeth one row holds alone at the arch's ends would pull it further.
    const int d = std::max(1, static_cast<int>(std::ceil(kSolidEnamelMm / pixelMm)));
    std::vector<int> counts(std::size_t(last - first + 1) * rows, 0);
    int frontRow = rows, backRow = -1;
    for (int k = first; k <= last; ++k) {
        for (int y = d; y < rows - d; ++y) {
            const short* row = slices[k] + std::size_t(y) * columns;
            const short* before = row - std::size_t(d) * columns;
            const short* behind = row + std::size_t(d) * columns;
            int count = 0;
            for (int x = d; x < columns - d; ++x)
                count += row[x] >= kEnamelFloor && row[x - d] >= kEnamelFloor && row[x + d] >= kEnamelFloor
                                 && before[x] >= kEnamelFloor && behind[x] >= kEnamelFloor
                             ? 1
                             : 0;
            counts[std::size_t(k - first) * rows + y] = count;
            if (count > 0) {
                frontRow = std::min(frontRow, y);
                backRow = std::max(backRow, y);
            }
        }
    }
    // The front teeth are left out: the upper ones stand before the lower ones, higher in the rows they hold alone.
    const int firstRow = frontRow + static_cast<int>(std::ceil(kFrontTeethMm / pixelMm));
    if ((backRow - firstRow) * pixelMm < kMinEnamelSpanMm)
        return std::nullopt;
    // Least squares: height (mm up from slice `last`) = a + slope x row (mm).
    double n = 0.0, sy = 0.0, sh = 0.0, syy = 0.0, syh = 0.0;
    for (int k = first; k <= last; ++k) {
        const double h = (last - k) * sliceMm;
        for (int y = firstRow; y <= backRow; ++y) {
            const double count = counts[std::size_t(k - first) * rows + y];
            const double ym = y * pixelMm;
            n += count;
            sy += count * ym;
            sh += count * h;
            syy += count * ym * ym;
            syh += count * ym * h;
        }
    }
    const double spread = n * syy - sy * sy;
    if (n < kMinEnamelSamples || !(spread > 0.0))
        return std::nullopt;
    const double slope = (n * syh - sy * sh) / spread;
    if (std::abs(std::atan(slope)) * 180.0 / kPi > kMaxPlanePitchDeg)
        return std::nullopt;
    return slope;
}

// The row halfway between an arch's front and its farthest point, the extended ends left out (-1 without points).
double MiddleRow(const std::vector<ArchPoint>& table)
{
    const int n = PointCount(table);
    if (n == 0)
        return -1.0;
    int frontY = INT_MAX, backY = INT_MIN;
    for (int i = n >= 4 ? 2 : 1; i <= (n >= 4 ? n - 1 : n); ++i) {
        frontY = std::min(frontY, table[std::size_t(i)].y);
        backY = std::max(backY, table[std::size_t(i)].y);
    }
    return 0.5 * (frontY + backY);
}

XSpread MeasureXSpread(const std::vector<ArchPoint>& table)
{
    const int n = PointCount(table);
    if (n == 0)
        return {100000.0, 100000.0};
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        sum += table[std::size_t(i)].x;
    const double mean = sum / n;
    double squares = 0.0;
    for (int i = 1; i <= n; ++i)
        squares += (table[std::size_t(i)].x - mean) * (table[std::size_t(i)].x - mean);
    return {mean, std::sqrt(std::abs(squares) / n)};
}

struct ArchDetector::RayScan {
    double originRow = 0.55;
    double outwardLength = 0.0;
    double outwardMinStep = 0.0;
    int minSample = 100;
    bool maxilla = false;
    bool bodyJump = true;   // the mandible's way back carried on beyond the body's end
    double jump = 0.0;
    double threshold = 0.0;
    double maxWidth = 0.0;
    double minDistance = 0.0;
    double maxDistance = 0.0;
};

ArchDetector::ArchDetector(const ArchDetectionInputs& in) : m_In(in)
{
    if (m_In.columnSpacing <= 0.0)
        m_In.columnSpacing = m_In.voxelSize;
    m_dMinBoneWidthPx = m_In.voxelSize > 0.0 ? 8.0 / m_In.voxelSize : 8.0;
    m_bSmallFov = m_In.columns * m_In.voxelSize < 100.0;
    m_bModelVariant = m_In.modelName.contains(QStringLiteral("8-14"));
}

bool ArchDetector::Cancelled()
{
    if (!m_bCancelled && m_In.cancelled && m_In.cancelled())
        m_bCancelled = true;
    return m_bCancelled;
}

int ArchDetector::ScanRays(int slice, const RayScan& scan, std::vector<ArchPoint>& out) const
{
    const short* pixels = Pixels(slice);
    const int cx = m_In.columns / 2;
    const int cy = static_cast<int>(scan.originRow * m_In.rows);
    const int rays = 360;
    const double from = 0.0, to = 180.0;
    int found = 0;
    for (int k = 0;; ++k) {
        const double angle = from + k * (to - from) / rays;
        if (angle > to)
            break;
        const double dx = -std::cos(angle * kPi / 180.0), dy = -std::sin(angle * kPi / 180.0);

        // One leg: samples at base + (t + offset) * dir for t = first .. until t reaches the length. The window of
        // six samples restarts with each leg.
        auto leg = [&](double bx, double by, double ux, double uy, int first, int offset, double length,
                       double minStep, bool afterFirstHit, ArchPoint& hit) -> int {
            // 1: hit, 0: no hit, -1: the ray ends
            if (length <= 0.0)
                return -1;
            std::array<int, 6> window{};
            int filled = 0;
            bool enteredFromOutside = false;
            for (int t = first;; ++t) {
                const int x = static_cast<int>(bx + (t + offset) * ux);
                const int y = static_cast<int>(by + (t + offset) * uy);
                const bool inside = x >= 0 && y >= 0 && x < m_In.columns && y < m_In.rows;
                if (!inside) {
                    // The way back from beyond the bone starts where the field does: a jaw near the field's edge
                    // keeps its front. Where the edge cuts the mandible's bone, the ray gives no point.
                    if (!afterFirstHit)
                        return -1;
                    enteredFromOutside = true;
                } else {
                    const int v = pixels[std::size_t(y) * m_In.columns + std::size_t(x)];
                    if (enteredFromOutside && filled == 0 && !scan.maxilla && v > scan.minSample)
                        return -1;
                    window[std::size_t(filled < 6 ? filled : 5)] = v;
                    if (filled < 6)
                        ++filled;
                    if (filled == 6) {
                        double mean = 0.0;
                        bool touchesFill = false;
                        for (int w : window) {
                            mean += w;
                            touchesFill = touchesFill || w == m_In.fillValue;
                        }
                        mean /= 6.0;
                        double squares = 0.0;
                        for (int w : window)
                            squares += (w - mean) * (w - mean);
                        const double deviation = std::sqrt(std::abs(squares) / 6.0);
                        std::rotate(window.begin(), window.begin() + 1, window.end()); // drop the oldest
                        if (t >= minStep && v > scan.minSample && deviation > scan.threshold
                            && !(scan.maxilla && touchesFill)) {
                            hit = {x, y};
                            return 1;
                        }
                    }
                }
                if (t >= length)
                    return 0;
            }
        };

        ArchPoint p1, p2;
        if (leg(cx, cy, dx, dy, 1, 0, scan.outwardLength, scan.outwardMinStep, false, p1) != 1)
            continue;
        // The way back starts beyond the bone: its first ten steps take no hit, so where the ray crosses the
        // mandible's body so obliquely that it runs on to within ten steps of the jump, the jump is carried on (by at
        // most as far again) until the body's end lies that far back; the way back then meets the body's outer face
        // rather than its marrow. (The maxilla's jump is long enough for its bone.)
        double beyond = scan.jump;
        for (double d = std::max(1.0, scan.jump - 10.0);
             !scan.maxilla && scan.bodyJump && d <= beyond && beyond < 2.0 * scan.jump;
             d += 1.0) {
            const int x = static_cast<int>(p1.x + d * dx), y = static_cast<int>(p1.y + d * dy);
            if (x >= 0 && y >= 0 && x < m_In.columns && y < m_In.rows
                && pixels[std::size_t(y) * m_In.columns + std::size_t(x)] > scan.minSample)
                beyond = std::min(d + 11.0, 2.0 * scan.jump);
        }
        const double jx = p1.x + beyond * dx, jy = p1.y + beyond * dy;
        if (leg(jx, jy, -dx, -dy, 0, 1, beyond, 10.0, true, p2) != 1)
            continue;
        const double width = Distance(p1, p2);
        if (width < m_dMinBoneWidthPx)
            continue;
        const ArchPoint mid{p1.x + (p2.x - p1.x) / 2, p1.y + (p2.y - p1.y) / 2};
        if (scan.maxilla) {
            const double fromOrigin = std::hypot(double(mid.x - cx), double(mid.y - cy));
            if (width > scan.maxWidth || fromOrigin < scan.minDistance || fromOrigin > scan.maxDistance)
                continue;
        }
        AppendPoint(out, mid);
        ++found;
    }
    return found;
}

int ArchDetector::ScanMandibleRays(int slice, std::vector<ArchPoint>& out, bool bodyJump) const
{
    RayScan scan;
    scan.bodyJump = bodyJump;
    const double voxel = m_In.voxelSize;
    scan.originRow = m_bModelVariant && m_bSmallFov ? 0.65 : 0.55;
    scan.outwardLength = std::sqrt(2.0) * (m_In.rows / 2);
    scan.outwardMinStep = 50.0 * m_In.columns / 512.0;
    scan.minSample = 100;
    scan.jump = 17.0 / voxel;
    scan.threshold = MandibleStdThreshold(voxel, m_bModelVariant);
    return ScanRays(slice, scan, out);
}

int ArchDetector::ScanMaxillaRays(int slice, std::vector<ArchPoint>& out, bool spreadPenalty) const
{
    RayScan scan;
    const double voxel = m_In.voxelSize;
    scan.maxilla = true;
    scan.originRow = m_bSmallFov ? 0.6 : (m_bModelVariant ? 0.35 : 0.55);
    const double reach = m_bSmallFov ? m_In.columns * voxel / 2.0 : 80.0;
    scan.outwardLength = reach / voxel;
    scan.outwardMinStep = (m_bSmallFov && !m_bModelVariant ? 15.0 : 10.0) / voxel;
    scan.minSample = 150;
    scan.jump = 30.0 / voxel;
    scan.threshold = MaxillaStdThreshold(voxel, m_bModelVariant, m_bSmallFov);
    scan.maxWidth = 25.0 / voxel;
    scan.minDistance = 16.0 / voxel;
    scan.maxDistance = reach / voxel;
    const int first = PointCount(out);
    int count = ScanRays(slice, scan, out);
    if (spreadPenalty) {
        std::vector<ArchPoint> mine(std::size_t(count) + 1);
        mine[0].x = count;
        std::copy_n(out.begin() + first + 1, count, mine.begin() + 1);
        if (MeasureXSpread(mine).deviation > 70.0)
            count /= 10;
    }
    return count;
}

double ArchDetector::FitArchPoints(std::vector<ArchPoint>& table, bool mandible)
{
    const int n = PointCount(table);
    const double voxel = m_In.voxelSize;
    std::vector<ArchPoint> s(table.begin(), table.begin() + n + 1);
    for (int j = 4; j <= n - 3; ++j) {
        int sx = 0, sy = 0;
        for (int k = j - 3; k <= j + 3; ++k) {
            sx += table[std::size_t(k)].x;
            sy += table[std::size_t(k)].y;
        }
        s[std::size_t(j)] = {sx / 7, sy / 7};
    }
    double length = 0.0;
    int front = n >= 1 ? 1 : 0;
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            length += Distance(s[std::size_t(i)], s[std::size_t(i) - 1]);
        if (s[std::size_t(i)].y < s[std::size_t(front)].y)
            front = i;
    }
    std::vector<ArchPoint> fitted(kTableRecords);
    if (n >= 1) {
        const double a = ArcLengthToEnd(s, front, true), b = ArcLengthToEnd(s, front, false);
        const int m = m_nFitPointCount;
        const int c = m / 2 + 1;
        std::vector<std::optional<ArchPoint>> points(std::size_t(m) + 1);
        points[std::size_t(c)] = s[std::size_t(front)];
        const double stepA = (a * voxel - 15.0) / (c - 2);
        const double stepB = (b * voxel - 15.0) / (m - c - 1);
        points[std::size_t(c) - 1] = PointAtArcDistance(s, front, a, b, -15.0, voxel);
        for (int k = 1; k <= c - 2; ++k)
            points[std::size_t(c - 1 - k)] = PointAtArcDistance(s, front, a, b, -15.0 - k * stepA, voxel);
        points[std::size_t(c) + 1] = PointAtArcDistance(s, front, a, b, 15.0, voxel);
        for (int k = 1; k <= m - c - 1; ++k)
            points[std::size_t(c + 1 + k)] = PointAtArcDistance(s, front, a, b, 15.0 + k * stepB, voxel);
        // A point the walk cannot place is left out.
        for (int i = 1; i <= m; ++i)
            if (points[std::size_t(i)])
                AppendPoint(fitted, *points[std::size_t(i)]);
    }
    table = std::move(fitted);
    m_nFitPointCount = PointCount(table);
    if (m_nFitPointCount >= 2 && m_In.axialProjection) {
        ExtendArchEnd(table, mandible, false);
        ExtendArchEnd(table, mandible, true);
    }
    return length;
}

void ArchDetectionInputs::TakeAxialProjection(const short* projection, int width, int height)
{
    if (!projection || width <= 0 || height <= 0)
        return;
    auto copy = std::make_shared<std::vector<short>>(projection, projection + std::size_t(width) * height);
    axialProjection = copy->data();
    projectionWidth = width;
    projectionHeight = height;
    projectionCopy = std::move(copy);
}

void ArchDetector::ExtendArchEnd(std::vector<ArchPoint>& table, bool mandible, bool afterLast)
{
    int n = PointCount(table);
    if (n < 1 || n >= kMaxTableCount || !m_In.axialProjection)
        return;
    const ArchPoint r = afterLast ? table[std::size_t(n)] : table[1];
    const double angle = (mandible ? 20.0 : 10.0) * kPi / 180.0;
    const double s = afterLast ? 1.0 : -1.0;
    double u[2] = {double(int(s * 1000.0 * std::sin(angle))), double(int(1000.0 * std::cos(angle)))};
    NormalizeVector2D(u, 1.0);

    const int w = m_In.projectionWidth, h = m_In.projectionHeight;
    auto sample = [&](double x, double y) -> int {
        const qint64 index = qint64(int(y)) * w + int(x);
        return index < 0 || index >= qint64(w) * h ? -30000 : m_In.axialProjection[index];
    };
    const int background = std::max(sample(10, 10), -29999);
    double x = r.x, y = r.y;
    int counted = 0;
    bool fieldEnds = false;   // the walk ended where the scanned field does, not in the air behind the jaw
    for (int steps = 0; steps < 4 * (w + h) + 100; ++steps) {
        x += u[0];
        y += u[1];
        const int v = sample(x, y);
        if (v <= background)
            ++counted;
        if (counted >= 20 || v <= -29999) {
            fieldEnds = v <= -29999 || v == m_In.fillValue;
            break;
        }
    }
    // A maxilla on a small field whose walk ran into the field's edge is cut by it: the arch bends outward toward
    // its back teeth while the walk runs straight, so the end stays at the last arch point found, short of the edge.
    if (!mandible && m_bSmallFov && fieldEnds)
        return;
    if (int(table.size()) < n + 2)
        table.resize(std::size_t(n) + 2);
    if (!afterLast)
        std::copy_backward(table.begin() + 1, table.begin() + n + 1, table.begin() + n + 2);
    ++n;
    table[0].x = n;
    m_nFitPointCount = n;
    ArchPoint p;
    if (mandible || m_bSmallFov)
        p = {int(x - u[0] * (counted + 5.0 / m_In.voxelSize)), int(y - u[1] * (counted + 5.0 / m_In.columnSpacing))};
    else
        p = {int(x - u[0] * 50.0 / m_In.voxelSize), int(y - u[1] * 50.0 / m_In.columnSpacing)};
    table[afterLast ? std::size_t(n) : 1] = p;
}

vx::detection::ArchPlausibility ArchDetector::CheckPlausibility(const ArchTables& jaw, int slice,
                                                                vx::detection::ArchPlausibilityInputs::Jaw which) const
{
    std::vector<vx::detection::ArchCurvePoint> line;
    const int n = jaw.SampleCount();
    for (int i = 1; i <= n && i < int(jaw.curve.size()); ++i)
        line.push_back({jaw.curve[std::size_t(i)].x, jaw.curve[std::size_t(i)].y});
    vx::detection::ArchPlausibilityInputs in;
    in.slice = Pixels(slice);
    in.columns = m_In.columns;
    in.rows = m_In.rows;
    in.pixelMm = m_In.voxelSize;
    in.hasFillValue = true;
    in.fillValue = m_In.fillValue;
    // The slices above and below, as the rays read them (averaged, or on the planes the rays follow).
    in.sliceAt = [this](int index) { return index >= 0 && index < m_In.sliceCount ? Pixels(index) : nullptr; };
    in.sliceIndex = slice;
    in.sliceMm = m_In.sliceThickness;
    in.jaw = which;
    return vx::detection::CheckArchPlausibility(line, in);
}

void AxialMaximumProjection(const short* const* slices, int columns, int rows, int count, std::vector<short>& out)
{
    out.clear();
    if (!slices || columns <= 0 || rows <= 0 || count <= 0)
        return;
    const std::size_t size = std::size_t(columns) * std::size_t(rows);
    out.assign(slices[0], slices[0] + size);
    short* top = out.data();
    for (int z = 1; z < count; ++z) {
        const short* slice = slices[z];
        for (std::size_t i = 0; i < size; ++i)
            top[i] = std::max(top[i], slice[i]);
    }
}

bool ArchDetector::DetectArches(ArchTables& mandible, ArchTables& maxilla)
{
    // The arches' ends follow the axial projection of the slices the rays read: one handed over of another size, or
    // none (a study opened straight to the Implant screen, a volume turned in the Preview, a projection not made
    // yet), is made here, so that every run answers alike.
    if (m_In.slices && m_In.sliceCount > 0 && m_In.columns > 0 && m_In.rows > 0
        && (!m_In.axialProjection || m_In.projectionWidth != m_In.columns || m_In.projectionHeight != m_In.rows)) {
        auto projection = std::make_shared<std::vector<short>>();
        AxialMaximumProjection(m_In.slices, m_In.columns, m_In.rows, m_In.sliceCount, *projection);
        m_In.axialProjection = projection->data();
        m_In.projectionWidth = m_In.columns;
        m_In.projectionHeight = m_In.rows;
        m_In.projectionCopy = std::move(projection);
    }
    const bool fine = !m_bModelVariant && m_In.voxelSize > 0.0 && m_In.voxelSize < kJudgedPixelMm * 0.999
                      && m_In.slices && m_In.sliceCount > 0 && m_In.columns > 0 && m_In.rows > 0;
    return fine ? DetectOnAveragedSlices(mandible, maxilla, kJudgedPixelMm / m_In.voxelSize)
                : DetectOnSlices(mandible, maxilla);
}

const short* ArchDetector::Pixels(int slice) const
{
    if (!m_pFine && m_dPlaneSlope == 0.0)
        return m_In.slices[slice];
    if (m_nAveragedSlice != slice || m_dAveragedSlope != m_dPlaneSlope) {
        const ArchDetectionInputs& study = m_pFine ? *m_pFine : m_In;
        const short* source = study.slices[slice];
        if (m_dPlaneSlope != 0.0) {
            SampleObliquePlane(study.slices, study.columns, study.rows, study.sliceCount, study.voxelSize,
                               study.sliceThickness, slice, m_dPlaneSlope, m_dPlaneRowMm, study.fillValue, m_Plane);
            source = m_Plane.data();
        }
        if (m_pFine)
            AverageSlice(source, m_pFine->columns, m_pFine->rows, m_dFactor, m_pFine->fillValue, m_Averaged);
        else
            m_Averaged.swap(m_Plane);
        m_nAveragedSlice = slice;
        m_dAveragedSlope = m_dPlaneSlope;
    }
    return m_Averaged.data();
}

bool ArchDetector::DetectOnAveragedSlices(ArchTables& mandible, ArchTables& maxilla, double factor)
{
    // The slices are averaged as the rays come to them, one at a time.
    ArchDetectionInputs coarse = m_In;
    coarse.columns = AveragedCount(m_In.columns, factor);
    coarse.rows = AveragedCount(m_In.rows, factor);
    coarse.voxelSize = m_In.voxelSize * factor;
    coarse.columnSpacing = m_In.columnSpacing * factor;
    coarse.axialProjection = nullptr;
    coarse.projectionCopy.reset();
    if (m_In.axialProjection && m_In.projectionWidth > 0 && m_In.projectionHeight > 0) {
        std::vector<short> projection;
        AverageSlice(m_In.axialProjection, m_In.projectionWidth, m_In.projectionHeight, factor, INT_MIN, projection);
        coarse.TakeAxialProjection(projection.data(), AveragedCount(m_In.projectionWidth, factor),
                                   AveragedCount(m_In.projectionHeight, factor));
    }
    ArchDetector judged(coarse);
    judged.m_pFine = &m_In;
    judged.m_dFactor = factor;
    const bool found = judged.DetectOnSlices(mandible, maxilla);
    m_bCancelled = judged.m_bCancelled;
    m_nFitPointCount = judged.m_nFitPointCount;
    m_nMandibleScore = judged.m_nMandibleScore;
    m_nMaxillaScore = judged.m_nMaxillaScore;
    m_nSlicesScanned = judged.m_nSlicesScanned;
    m_pszMandibleRejected = judged.m_pszMandibleRejected;
    m_pszMaxillaRejected = judged.m_pszMaxillaRejected;
    m_dMaxillaPitchDeg = judged.m_dMaxillaPitchDeg;
    m_MandibleTried = std::move(judged.m_MandibleTried);
    m_MaxillaTried = std::move(judged.m_MaxillaTried);
    for (auto* tried : {&m_MandibleTried, &m_MaxillaTried})
        for (vx::detection::ArchCandidate& arch : *tried)
            for (vx::detection::ArchCurvePoint& p : arch.curve)
                p = {(p.x + 0.5) * factor - 0.5, (p.y + 0.5) * factor - 0.5};
    // The control points back on this study's pixels (a box's centre), the curve sampled on them.
    for (ArchTables* jaw : {&mandible, &maxilla}) {
        if (jaw->slice < 0 || jaw->PointCount() < 1)
            continue;
        for (int i = 1; i <= jaw->PointCount(); ++i) {
            ArchPoint& p = jaw->points[std::size_t(i)];
            p = {int(std::lround((p.x + 0.5) * factor - 0.5)), int(std::lround((p.y + 0.5) * factor - 0.5))};
        }
        InterpolateArchCurve(jaw->points, jaw->curve);
    }
    return found;
}

ArchTables ArchDetector::FitMaxillaArch(int slice)
{
    ArchTables arch;
    arch.points.assign(kTableRecords, ArchPoint{});
    ScanMaxillaRays(slice, arch.points, false);
    m_nFitPointCount = 7;
    FitArchPoints(arch.points, false);
    InterpolateArchCurve(arch.points, arch.curve);
    return arch;
}

int ArchDetector::SearchMaxilla(int from, int to, int& slice, std::vector<std::pair<int, int>>* candidates)
{
    // The best score above 20; among equal scores the higher slice (it is met first).
    int best = 0;
    slice = -1;
    std::vector<ArchPoint> scratch;
    for (int k = std::min(from, m_In.sliceCount - 1); k >= to; --k) {
        if (Cancelled())
            break;
        ++m_nSlicesScanned;
        scratch.assign(kTableRecords, ArchPoint{});
        const int score = ScanMaxillaRays(k, scratch, true);
        if (score > 20 && candidates)
            candidates->push_back({score, k});
        if (score > 20 && score > best) {
            best = score;
            slice = k;
        }
    }
    // The candidates by score, the higher slice first among equal scores.
    if (candidates)
        std::stable_sort(candidates->begin(), candidates->end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
    return best;
}

bool ArchDetector::DetectMaxillaOnPlanes(int from, int to, int lowest, double minPitchDeg, double pivotRow,
                                         ArchTables& maxilla, int& slice, int& score)
{
    const ArchDetectionInputs& study = m_pFine ? *m_pFine : m_In;
    // A row of the rays' samples, in millimetres of the study's rows (a box's centre on averaged slices).
    const auto rowMm = [&](double y) {
        return m_pFine ? ((y + 0.5) * m_dFactor - 0.5) * study.voxelSize : y * study.voxelSize;
    };
    const std::optional<double> slope = OcclusalSlope(study.slices, study.columns, study.rows, to, lowest,
                                                      study.voxelSize, study.sliceThickness);
    if (!slope || std::abs(std::atan(*slope)) * 180.0 / kPi < minPitchDeg)
        return false;
    const double originRow = m_bSmallFov ? 0.6 : (m_bModelVariant ? 0.35 : 0.55);
    m_dPlaneRowMm = rowMm(pivotRow >= 0.0 ? pivotRow : static_cast<int>(originRow * m_In.rows));
    m_dPlaneSlope = *slope;
    int bestSlice = -1;
    const int bestScore = SearchMaxilla(from, to, bestSlice);
    const double bestSlope = *slope;
    m_dPlaneSlope = 0.0;
    if (bestSlice < 0 || Cancelled())
        return false;
    m_dPlaneSlope = bestSlope;
    const ArchTables found = FitMaxillaArch(bestSlice);
    std::vector<ArchPoint> table = found.points;
    const vx::detection::ArchPlausibility check =
        CheckPlausibility(found, bestSlice, vx::detection::ArchPlausibilityInputs::Jaw::Maxilla);
    m_dPlaneSlope = 0.0;
    const double pitch = std::atan(bestSlope) * 180.0 / kPi;
    // The axial slice the plane crosses at the middle of the arch (between its front and its farthest point, the
    // extended ends left out), and every point moved onto it along the head's vertical.
    const int n = PointCount(table);
    const auto planeAt = [&](double y) {
        return bestSlice - bestSlope * (rowMm(y) - m_dPlaneRowMm) / study.sliceThickness;
    };
    const int axial = std::clamp(static_cast<int>(std::lround(planeAt(MiddleRow(table)))), 0, m_In.sliceCount - 1);
    for (int i = 1; i <= n; ++i) {
        ArchPoint& p = table[std::size_t(i)];
        const double shiftMm = bestSlope * (axial - planeAt(p.y)) * study.sliceThickness;
        p.y = static_cast<int>(std::lround(p.y + shiftMm / m_In.voxelSize));
    }
    ArchTables placed;
    placed.points = table;
    InterpolateArchCurve(placed.points, placed.curve);
    if (!check.Plausible()) {
        LogInfo(u"Maxilla arch on the plane of pitch %.0f through slice %d rejected: %hs", pitch, bestSlice,
                check.Reason());
        m_pszMaxillaRejected = check.Reason();
        m_MaxillaTried.push_back(Tried(placed, axial, check, check.Reason()));
        return false;
    }
    // On its axial slice the arch must still lie in the jaw's bone: a pitch estimated wrongly puts it beside it.
    vx::detection::ArchPlausibility onSlice =
        CheckPlausibility(placed, axial, vx::detection::ArchPlausibilityInputs::Jaw::Maxilla);
    onSlice.margins.insert(onSlice.margins.begin(), check.margins.begin(), check.margins.end());
    m_MaxillaTried.push_back(Tried(placed, axial, onSlice, onSlice.Reason()));
    if (!onSlice.Plausible()) {
        LogInfo(u"Maxilla arch put on slice %d rejected: %hs", axial, onSlice.Reason());
        m_pszMaxillaRejected = onSlice.Reason();
        return false;
    }
    maxilla = std::move(placed);
    slice = axial;
    score = bestScore;
    m_dMaxillaPitchDeg = pitch;
    LogInfo(u"Maxilla found on the plane of pitch %.0f through slice %d, put on slice %d", pitch, bestSlice, axial);
    return true;
}

bool ArchDetector::DetectOnSlices(ArchTables& mandible, ArchTables& maxilla)
{
    mandible.points.clear();
    mandible.curve.clear();
    maxilla.points.clear();
    maxilla.curve.clear();
    const int slices = m_In.sliceCount;
    const double thickness = m_In.sliceThickness;
    int mandSlice = -1, maxSlice = -1;
    int maxillaFrom = -1, maxillaTo = 0;
    m_nMandibleScore = m_nMaxillaScore = 0;
    m_dMaxillaPitchDeg = 0.0;
    std::vector<ArchPoint> scratch(kTableRecords);
    const bool usable = m_In.slices && slices > 0 && thickness > 0.0 && m_In.voxelSize > 0.0;

    // The bands start from the volume's lowest slices in a dental field; a neck below the jaw moves them up by its
    // height (the chin found as the lowest bone in front).
    const ArchDetectionInputs& study = m_pFine ? *m_pFine : m_In;
    const int neck = usable ? vx::detection::NeckSlices(study.slices, study.columns, study.rows, slices,
                                                        study.voxelSize, thickness)
                            : 0;
    // Mandible: the best score above 40 on its band; among equal scores the higher slice (it is met first).
    const int mandibleFrom = slices - 11 - neck;
    const int mandibleTo = std::max(10, slices - static_cast<int>(39.0 / thickness) - neck);
    if (usable) {
        for (int k = mandibleFrom; k >= mandibleTo; --k) {
            if (Cancelled())
                break;
            ++m_nSlicesScanned;
            scratch.assign(kTableRecords, ArchPoint{});
            const int score = ScanMandibleRays(k, scratch);
            if (score > 40 && score > m_nMandibleScore) {
                m_nMandibleScore = score;
                mandSlice = k;
            }
        }
    }
    // An arch not shaped like a jaw, or not lying in bone inside the field, is not detected. The mandible is judged
    // before the maxilla is searched above the slice its search found.
    m_pszMandibleRejected = m_pszMaxillaRejected = "";
    m_MandibleTried.clear();
    m_MaxillaTried.clear();
    const int mandibleFound = mandSlice;
    // The arch the mandible search found under a palate: an upper jaw, the lowest jaw of a scan of the upper jaw alone.
    ArchTables upperJaw;
    if (mandSlice >= 0 && !Cancelled()) {
        scratch.assign(kTableRecords, ArchPoint{});
        ScanMandibleRays(mandSlice, scratch);
        m_nFitPointCount = 9;
        FitArchPoints(scratch, true);
        mandible.points = scratch;
        InterpolateArchCurve(mandible.points, mandible.curve);
        const vx::detection::ArchPlausibility check =
            CheckPlausibility(mandible, mandSlice, vx::detection::ArchPlausibilityInputs::Jaw::Mandible);
        m_MandibleTried.push_back(Tried(mandible, mandSlice, check, check.Reason()));
        if (!check.Plausible() && !m_bCancelled) {
            LogInfo(u"Mandible arch on slice %d rejected: %hs", mandSlice, check.Reason());
            m_pszMandibleRejected = check.Reason();
            if (check.shape.underPalate) {
                // An upper jaw's arch: its points read again without the way back carried on beyond a mandible's
                // body, which is no upper jaw's (they set the pivot of the planes the maxilla is searched on).
                scratch.assign(kTableRecords, ArchPoint{});
                ScanMandibleRays(mandSlice, scratch, false);
                m_nFitPointCount = 9;
                FitArchPoints(scratch, true);
                upperJaw.points = scratch;
                InterpolateArchCurve(upperJaw.points, upperJaw.curve);
                upperJaw.slice = mandSlice;
            }
            mandSlice = -1;
            m_nMandibleScore = 0;
            mandible.points.clear();
            mandible.curve.clear();
        }
    }
    if (usable && !m_bCancelled) {
        const int o = static_cast<int>((m_bModelVariant && !m_bSmallFov ? 20.0 : 30.0) / thickness);
        int s = slices - 11 - neck, e = 10;
        if (upperJaw.slice >= 0) {
            // The upper jaw stands where the mandible was searched: its maxilla is searched there.
            s = mandibleFrom;
            e = mandibleTo;
        } else if (mandibleFound >= 0) {
            // The band reaches 35 mm above its start whatever the slices' thickness: every study is viewed on
            // slices one pixel apart, so a band that shrank with thin slices would stop short of the maxilla on any
            // study with fine pixels.
            double u = 35.0;
            if (m_bModelVariant && !m_bSmallFov)
                u = (slices - mandibleFound) * thickness < 10.0 ? 17.0 : 40.0;
            s = mandibleFound - o;
            e = s - static_cast<int>(u / thickness);
        }
        s = s <= 10 ? 10 : s;
        e = e <= 10 ? 10 : e;
        maxillaFrom = s;
        maxillaTo = e;
        // The best scoring slice whose arch is a maxilla's; in the band of an upper jaw alone, whose teeth, roots and
        // palate score alike, the best of a few of them, each at least kMaxillaCandidateGapMm from those tried
        // before it.
        std::vector<std::pair<int, int>> candidates;
        SearchMaxilla(s, e, maxSlice, &candidates);
        maxSlice = -1;
        const int tries = upperJaw.slice >= 0 ? kMaxillaCandidates : 1;
        std::vector<int> tried;
        for (const auto& [score, slice] : candidates) {
            const int k = slice;   // a variable of its own: clang 14 lets no lambda capture a structured binding
            if (int(tried.size()) >= tries || Cancelled())
                break;
            if (std::any_of(tried.begin(), tried.end(),
                            [&](int t) { return std::abs(t - k) * thickness < kMaxillaCandidateGapMm; }))
                continue;
            tried.push_back(k);
            ArchTables found = FitMaxillaArch(k);
            const vx::detection::ArchPlausibility check =
                CheckPlausibility(found, k, vx::detection::ArchPlausibilityInputs::Jaw::Maxilla);
            if (m_bCancelled)
                break;
            const bool toothless = upperJaw.slice >= 0 && check.shape.teeth < kMinTeethAlone;
            m_MaxillaTried.push_back(Tried(found, k, check,
                                           !check.Plausible() ? check.Reason()
                                           : toothless        ? "no teeth along an upper jaw alone"
                                                              : ""));
            if (check.Plausible() && !toothless) {
                maxilla = std::move(found);
                maxSlice = k;
                m_nMaxillaScore = score;
                m_pszMaxillaRejected = "";
                break;
            }
            const char* reason = check.Plausible() ? "no teeth along an upper jaw alone" : check.Reason();
            LogInfo(u"Maxilla arch on slice %d rejected: %hs", k, reason);
            if (tried.size() == 1)
                m_pszMaxillaRejected = reason;   // the best slice's reason is the one told
        }
    }
    // No axial slice holds the maxilla, or the teeth's plane is pitched so far that an axial slice cuts the upper
    // teeth across their height: the upper teeth may lie in an oblique plane of a pitched head, searched from the
    // mandible found, or in the band of an upper jaw alone down to its lowest slice (an arch found there replaces
    // the axial one).
    const ArchTables* lowerJaw = mandSlice >= 0 ? &mandible : upperJaw.slice >= 0 ? &upperJaw : nullptr;
    if (lowerJaw && maxillaFrom >= maxillaTo && !Cancelled()) {
        int slice = -1, score = 0;
        const int lowest = mandSlice >= 0 ? mandSlice : mandibleFrom;
        if (DetectMaxillaOnPlanes(maxillaFrom, maxillaTo, lowest, maxSlice < 0 ? kMinPlanePitchDeg : kAxialPitchDeg,
                                  MiddleRow(lowerJaw->points), maxilla, slice, score)) {
            for (std::size_t i = 0; i + 1 < m_MaxillaTried.size(); ++i)
                if (!*m_MaxillaTried[i].refusal)
                    m_MaxillaTried[i].refusal = "replaced by the arch on an oblique plane";
            maxSlice = slice;
            m_nMaxillaScore = score;
            m_pszMaxillaRejected = "";
        }
    }
    // The maxilla's axis of symmetry must be the mandible's: the head's one turn about its vertical.
    if (mandSlice >= 0 && maxSlice >= 0 && !Cancelled()) {
        const double mandibleAxis = CheckPlausibility(mandible, mandSlice).shape.axisTurnDeg;
        const double maxillaAxis = CheckPlausibility(maxilla, maxSlice).shape.axisTurnDeg;
        const bool turnedAway = std::abs(maxillaAxis - mandibleAxis) > kMaxJawAxesDeg;
        const auto taken = std::find_if(m_MaxillaTried.rbegin(), m_MaxillaTried.rend(),
                                        [](const vx::detection::ArchCandidate& arch) { return !*arch.refusal; });
        if (taken != m_MaxillaTried.rend()) {
            taken->check.margins.push_back({"axis not the mandible's", "axes apart",
                                            std::abs(maxillaAxis - mandibleAxis), kMaxJawAxesDeg,
                                            vx::detection::ArchMargin::Kind::AtMost});
            if (turnedAway)
                taken->refusal = "axis not the mandible's";
        }
        if (turnedAway) {
            LogInfo(u"Maxilla arch on slice %d rejected: its axis turned %.0f degrees, the mandible's %.0f", maxSlice,
                    maxillaAxis, mandibleAxis);
            m_pszMaxillaRejected = "axis not the mandible's";
            maxSlice = -1;
            m_nMaxillaScore = 0;
            maxilla.points.clear();
            maxilla.curve.clear();
        }
    }
    mandible.slice = mandSlice;
    maxilla.slice = maxSlice;
    Cancelled();
    // A jaw left with fewer than 3 control points is not detected.
    auto qualifies = [](const ArchTables& jaw, int score) {
        return score > 0 && jaw.slice != -1 && jaw.PointCount() >= 3 && jaw.SampleCount() > 1;
    };
    if (!m_bCancelled && (qualifies(maxilla, m_nMaxillaScore) || qualifies(mandible, m_nMandibleScore)))
        return true;
    mandible.slice = maxilla.slice = -1;
    return false;
}

} // namespace vx::pano
