#include "screens/implant/model/ArchEdit.h"

#include "detection/zcf/ZCFPointList.h"
#include "screens/implant/model/PanoImage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vx::implant {

using vx::pano::ArchNormal;
using vx::pano::ArchPoint;
using vx::pano::ArchSample;

namespace {

int PointCountOf(const std::vector<ArchPoint>& points)
{
    if (points.empty())
        return 0;
    return std::clamp(points[0].x, 0, static_cast<std::int32_t>(points.size()) - 1);
}

} // namespace

// --- The layer move ----------------------------------------------------------------------------------------------

void SaveLayerBase(const std::vector<ArchPoint>& points, std::vector<ArchPoint>& base)
{
    const int count = PointCountOf(points);
    if (points.empty())
        return;
    if (base.size() < std::size_t(count) + 1)
        base.resize(std::size_t(count) + 1);
    std::copy_n(points.begin(), count + 1, base.begin());
}

bool OffsetArchLayer(const std::vector<ArchPoint>& base, const std::vector<ArchSample>& curve, int offset,
                     std::vector<ArchPoint>& points)
{
    const int count = PointCountOf(points);
    const int m = curve.empty() ? 0 : std::min(static_cast<int>(curve[0].x), static_cast<int>(curve.size()) - 1);
    if (count <= 0 || m <= 9)
        return false;
    bool moved = false;
    for (int k = 1; k <= count && std::size_t(k) < base.size(); ++k) {
        const ArchPoint b = base[std::size_t(k)];
        int nearest = -1;
        double best = std::numeric_limits<double>::max();
        for (int c = 5; c <= m - 5; ++c) {
            const double dx = static_cast<int>(curve[std::size_t(c)].x) - b.x;
            const double dy = static_cast<int>(curve[std::size_t(c)].y) - b.y;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                nearest = c;
            }
        }
        if (nearest < 0)
            continue;
        double after[2] = {0.0, 0.0}, before[2] = {0.0, 0.0};
        for (int i = 1; i <= 4; ++i) {
            after[0] += curve[std::size_t(nearest + i)].x;
            after[1] += curve[std::size_t(nearest + i)].y;
            before[0] += curve[std::size_t(nearest - i)].x;
            before[1] += curve[std::size_t(nearest - i)].y;
        }
        const double tx = (after[0] - before[0]) / 4.0, ty = (after[1] - before[1]) / 4.0;
        const double length = std::hypot(tx, ty);
        if (!(length > 0.0))
            continue;
        const double nx = -ty / length, ny = tx / length;
        points[std::size_t(k)].x = b.x - static_cast<int>(offset * nx);
        points[std::size_t(k)].y = b.y - static_cast<int>(offset * ny);
        moved = true;
    }
    return moved;
}

bool IsArchCurveReversed(const std::vector<ArchPoint>& points)
{
    const int n = PointCountOf(points);
    return n >= 1 && points[std::size_t(n)].x < points[1].x;
}

void SwapArchEndPoints(std::vector<ArchPoint>& points)
{
    const int n = PointCountOf(points);
    if (n >= 2)
        std::swap(points[1], points[std::size_t(n)]);
}

// --- The automatic curve's contours ------------------------------------------------------------------------------

float ZavrinContourOffset(double slabMm, double voxelMm, int which)
{
    if (which == 0 || !(voxelMm > 0.0))
        return 0.0f;
    const float h = (static_cast<float>(slabMm) / static_cast<float>(voxelMm) - 1.0f) / 2.0f;
    return which == 1 ? h : -h;
}

std::vector<PointD> ZavrinContourPolyline(const ZCFPoint* points, int count, float offset)
{
    std::vector<PointD> line;
    if (!points || count < 2 * kContourEndsLeftOut + 1)
        return line;
    for (int i = kContourEndsLeftOut; i <= count - kContourEndsLeftOut - 1; ++i) {
        const ZCFPoint& p = points[i];
        line.push_back({p.x + offset * p.nx, p.y + offset * p.ny});
    }
    if (line.size() < 2)
        line.clear();
    return line;
}

int FindZavrinContourMinY(const ZCFPoint* points, int count)
{
    if (!points || count <= 0)
        return 0;
    int index = 0;
    for (int i = 1; i < count; ++i)
        if (points[i].y < points[index].y)
            index = i;
    return count - index < 5 ? count / 2 : index;
}

int BuildZavrinNormalTable(const ZCFPoint* points, int count, int thickness, std::vector<ArchNormal>& table)
{
    table.assign(kZavrinNormalRecords, ArchNormal{});
    if (!points || count <= 0)
        return 0;
    const int n = std::min(count, kZavrinNormalRecords - 1);
    std::vector<ArchSample> samples(std::size_t(n) + 1);
    samples[0].x = n;
    for (int i = 0; i < n; ++i)
        samples[std::size_t(i) + 1] = {points[i].x, points[i].y};
    // Too short a contour has no inner sample to take a direction from.
    if (n < 23)
        return 0;
    const std::vector<ArchNormal> segments = vx::pano::BuildProjectionSegments(samples, n, thickness - 1.0);
    std::copy(segments.begin(), segments.end(), table.begin());
    return n;
}

// --- The 3D pane's box -------------------------------------------------------------------------------------------

VolumeBox Compute3DBox(int columns, int rows, int slices, double sliceThickness, int archSliceA, int archSliceB)
{
    VolumeBox box;
    box.x1 = columns - 1;
    box.y1 = rows - 1;
    box.z1 = slices - 1;
    while (box.x1 >= box.x0 && (box.x1 - box.x0 + 1) % 4 != 0)
        --box.x1;
    while (box.y1 >= box.y0 && (box.y1 - box.y0 + 1) % 4 != 0)
        --box.y1;
    const int a = std::min(archSliceA, archSliceB), b = std::max(archSliceA, archSliceB);
    const int margin = sliceThickness > 0.0 ? static_cast<int>(10.0 / sliceThickness + 0.5) : 0;
    if (a != -1)
        box.z0 = std::max(0, a - margin);
    if (b != -1)
        box.z1 = std::min(slices - 1, b + margin);
    return box;
}

// --- Cross-sections ----------------------------------------------------------------------------------------------

void SectionRangeBounds(const std::vector<ArchNormal>& normals, int first, int last, double halfHeight, double offset,
                        double halfWidth, BoundsD& bounds)
{
    const int n = normals.empty() ? 0 : std::min(static_cast<int>(normals[0].x1), static_cast<int>(normals.size()) - 1);
    for (int k = std::max(first, 1); k <= std::min(last, n); ++k) {
        const ArchNormal& r = normals[std::size_t(k)];
        if (r.dx == 0.0 && r.dy == 0.0)
            continue; // an empty record has no section
        double cx = r.cx, cy = r.cy;
        if (offset != 0.0) {
            cx -= r.dx * offset;
            cy -= r.dy * offset;
        }
        double tx = -r.dy, ty = r.dx;
        const double length = std::hypot(tx, ty);
        if (length > 0.0) {
            tx /= length;
            ty /= length;
        }
        for (int side : {-1, 1}) {
            const double px = cx + side * r.dx * halfHeight, py = cy + side * r.dy * halfHeight;
            for (int w : {-1, 1}) {
                const double x = px + w * tx * halfWidth, y = py + w * ty * halfWidth;
                bounds.minX = std::min(bounds.minX, x);
                bounds.minY = std::min(bounds.minY, y);
                bounds.maxX = std::max(bounds.maxX, x);
                bounds.maxY = std::max(bounds.maxY, y);
            }
        }
    }
}

// --- Drag arithmetic ---------------------------------------------------------------------------------------------

WindowLevel WindowLevelDrag(int windowAtPress, int levelAtPress, int startX, int startY, int x, int y, int volumeMin,
                            int volumeMax)
{
    WindowLevel wl;
    wl.window = windowAtPress + (startX - x + 2) * 20;
    wl.window = std::max(std::min(wl.window, volumeMax - volumeMin), 2);
    wl.level = levelAtPress + (startY - y + 2) * 20;
    wl.level = std::max(std::min(wl.level, volumeMax), volumeMin);
    return wl;
}

int SectionThicknessDrag(int delta, int atPress)
{
    const int v = delta / 4 + atPress;
    return v <= 1 ? 1 : (v > 49 ? 50 : v);
}

int AxialThicknessDrag(int delta, int atPress)
{
    return std::clamp(delta / 2 + atPress, 1, 100);
}

int LayerThicknessDrag(int delta, int atPress, double voxelSize)
{
    const int most = voxelSize > 0.0 ? std::max(static_cast<int>(40.0 / voxelSize), 1) : 1;
    return std::min(std::max(atPress - delta / 2, 1), most);
}

int LayerOffsetDrag(int delta, int atPress, int limit)
{
    return std::clamp(atPress - delta / 4, -limit, limit);
}

} // namespace vx::implant
