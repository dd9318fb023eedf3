#include "screens/implant/model/PanoImage.h"

#include "core/VectorMath.h"
#include "platform/WorkerPool.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace vx::pano {

int InterpolateArchCurve(const std::vector<ArchPoint>& points, std::vector<ArchSample>& curve)
{
    if (points.empty())
        return 0;
    const int n = std::clamp(points[0].x, 0, int(points.size()) - 1);
    std::vector<DPOINT2D> polyline(static_cast<std::size_t>(n));
    double length = 0.0;
    for (int i = 0; i < n; ++i) {
        polyline[std::size_t(i)] = {double(points[std::size_t(i) + 1].x), double(points[std::size_t(i) + 1].y)};
        if (i > 0)
            length += std::hypot(polyline[std::size_t(i)].x - polyline[std::size_t(i) - 1].x,
                                 polyline[std::size_t(i)].y - polyline[std::size_t(i) - 1].y);
    }
    // The table keeps one sample per pixel of arc and at most its records, so a curve many times longer than that
    // comes only from a damaged control-point table: refuse it before sizing the dense points by it.
    constexpr double kLongestCurve = 16.0 * kTableRecords;
    if (!(length <= kLongestCurve)) {
        curve.clear();
        return 0;
    }
    const int dense = static_cast<int>(10.0 * length);
    std::vector<DPOINT2D> points10(static_cast<std::size_t>(std::max(dense, 0)), DPOINT2D{0.0, 0.0});
    if (dense > 0)
        ResamplePolylineByArcLength(polyline.data(), n, dense, points10.data());

    // About one sample per pixel of arc length; the last one kept is dropped.
    std::vector<ArchSample> kept;
    if (!points10.empty())
        kept.push_back({points10[0].x, points10[0].y});
    double walked = 0.0;
    for (std::size_t i = 1; i < points10.size() && int(kept.size()) <= kMaxTableCount; ++i) {
        walked += std::hypot(points10[i].x - points10[i - 1].x, points10[i].y - points10[i - 1].y);
        if (walked >= 1.0) {
            kept.push_back({points10[i].x, points10[i].y});
            walked -= 1.0;
        }
    }
    const int count = std::min(int(kept.size()) - 1, kMaxTableCount);
    curve.clear();
    if (count <= 5)
        return 0;
    curve.assign(kTableRecords, ArchSample{});
    curve[0] = {double(count), 0.0};
    std::copy(kept.begin(), kept.begin() + count, curve.begin() + 1);
    return count;
}

std::vector<ArchNormal> BuildProjectionSegments(const std::vector<ArchSample>& s, int n, double length)
{
    std::vector<ArchNormal> table(static_cast<std::size_t>(n) + 1);
    table[0].x1 = n;
    const double half = length / 2.0;
    double lastDir[2] = {0.0, 1.0};
    for (int j = 12; j <= n - 11; ++j) {
        double before[2] = {0.0, 0.0}, after[2] = {0.0, 0.0};
        for (int k = j - 11; k <= j; ++k) {
            before[0] += s[std::size_t(k)].x;
            before[1] += s[std::size_t(k)].y;
        }
        for (int k = j; k <= j + 11; ++k) {
            after[0] += s[std::size_t(k)].x;
            after[1] += s[std::size_t(k)].y;
        }
        const double t[2] = {(after[0] - before[0]) / 12.0, (after[1] - before[1]) / 12.0};
        double normal[2] = {-t[1], t[0]};
        NormalizeVector2D(normal, 1.0);
        if (!std::isfinite(normal[0]) || !std::isfinite(normal[1])) {
            // A curve that turns back on itself has no tangent here: keep the neighbour's direction.
            normal[0] = -lastDir[0];
            normal[1] = -lastDir[1];
        }
        const ArchSample c = s[std::size_t(j)];
        table[std::size_t(j)] = {c.x - normal[0] * half, c.y - normal[1] * half, c.x + normal[0] * half,
                                 c.y + normal[1] * half, c.x, c.y, -normal[0], -normal[1]};
        lastDir[0] = -normal[0];
        lastDir[1] = -normal[1];
    }
    auto copyDirection = [&](int j, int from) {
        const ArchSample c = s[std::size_t(j)];
        const double dx = from >= 1 && from <= n ? table[std::size_t(from)].dx : 0.0;
        const double dy = from >= 1 && from <= n ? table[std::size_t(from)].dy : -1.0;
        table[std::size_t(j)] = {c.x + dx * half, c.y + dy * half, c.x - dx * half, c.y - dy * half, c.x, c.y, dx, dy};
    };
    for (int j = 1; j <= std::min(11, n); ++j)
        copyDirection(j, 12);
    for (int j = std::max(n - 10, 12); j <= n; ++j)
        copyDirection(j, n - 11);
    return table;
}

PanoImageStatus ComputePanoImage(const std::vector<ArchSample>& curve, const PanoImageInputs& in, std::int16_t fill,
                                 PanoImageResult& out)
{
    if (!in.slices || in.columns <= 0 || in.rows <= 0 || in.sliceCount <= 0 || in.voxelSize <= 0.0)
        return PanoImageStatus::NoVolume;
    const int n = curve.empty() ? 0 : std::min(static_cast<int>(curve[0].x), int(curve.size()) - 1);
    if (n < kMinPanoSamples)
        return PanoImageStatus::TooFewSamples;
    const int rows = in.sliceCount;

    // Samples that did not move since the drag began keep their old column (old columns 1..1999 that the old image
    // has).
    std::vector<int> oldColumn(static_cast<std::size_t>(n) + 1, 0);
    const int trackCount = in.trackCurve && !in.trackCurve->empty()
                               ? std::min(static_cast<int>((*in.trackCurve)[0].x), int(in.trackCurve->size()) - 1)
                               : 0;
    const bool reuse = in.tracking && trackCount > kMinPanoSamples && in.trackImage && in.trackWidth > 0
                       && qsizetype(in.trackImage->size()) >= qsizetype(in.trackWidth) * rows;
    if (reuse) {
        const int oldColumns = std::min(trackCount, in.trackWidth);
        for (int k = 1; k <= oldColumns; ++k) {
            const ArchSample old = (*in.trackCurve)[std::size_t(k)];
            for (int j = 1; j <= n; ++j) {
                if (oldColumn[std::size_t(j)] == 0 && std::abs(curve[std::size_t(j)].x - old.x) < 1.0
                    && std::abs(curve[std::size_t(j)].y - old.y) < 1.0) {
                    oldColumn[std::size_t(j)] = k;
                    break;
                }
            }
        }
    }

    out.image.assign(static_cast<std::size_t>(n) * rows, fill);
    out.width = n;
    out.height = rows;
    out.projectedColumns = 0;
    if (in.cancelled && in.cancelled())
        return PanoImageStatus::Cancelled;
    out.normals = BuildProjectionSegments(curve, n, in.slabMm / in.voxelSize - 1.0);
    if (in.cancelled && in.cancelled())
        return PanoImageStatus::Cancelled;

    AppInputs app;
    app.ppSlices = in.slices;
    app.nColumns = in.columns;
    app.nRows = in.rows;
    app.nSlices = in.sliceCount;
    app.dVoxelSize = in.voxelSize;
    const int threads = std::max(1, in.threads);
    // One engine: the segment sets below project from it on every thread.
    const auto engines = MakeRayEngines(app, 1, VS_PANO, n, rows, 0, in.displayMode == 1, in.rotation);
    const bool rotated = in.rotation && in.rotation->IsRotated();

    // The columns projected (the others are copied from the drag's image), each with its segment in slice 0 and its
    // direction, turned with the volume as the engine turns a ray (the same for every row).
    std::vector<int> projectedColumns;
    std::vector<RaySegment> segments;
    std::vector<double> directions;
    for (int c = 0; c < n; ++c) {
        const int k = oldColumn[std::size_t(c) + 1];
        if (k > 0 && k < 2000)
            continue;
        const ArchNormal& seg = out.normals[std::size_t(c) + 1];
        double direction[3] = {seg.dx, seg.dy, 0.0};
        if (rotated)
            in.rotation->RotateVector(&direction[0], &direction[1], &direction[2]);
        projectedColumns.push_back(c);
        segments.push_back(RaySegment{{seg.x1, seg.y1, 0.0}, {seg.x2, seg.y2, 0.0}});
        directions.insert(directions.end(), direction, direction + 3);
    }
    const int projected = int(projectedColumns.size());
    const CQuaternion turn = rotated ? in.rotation->Quaternion() : CQuaternion();
    // Turned, the next row's segments lie one turned slice step from this row's: they read the voxels that far from
    // the ones read now, in the slice above (the row's samples read two slices each). Those are fetched meanwhile.
    std::int32_t ahead = 0;
    if (rotated) {
        double from[3] = {0.0, 0.0, 0.0}, to[3] = {0.0, 0.0, 1.0};
        in.rotation->RotatePoint(turn, &from[0], &from[1], &from[2]);
        in.rotation->RotatePoint(turn, &to[0], &to[1], &to[2]);
        const double step[3] = {std::round(to[0] - from[0]), std::round(to[1] - from[1]), std::round(to[2] - from[2])};
        const double offset = step[0] + step[1] * in.columns + (step[2] + 1.0) * in.columns * double(in.rows);
        ahead = std::int32_t(std::clamp(offset, -2147483647.0, 2147483647.0));
    }
    // Unrotated, every row projects the same segments in its own slice: they are planned once for all the rows.
    // Turned, each segment's ends are turned once and moved from row to row by the turned slice step.
    std::unique_ptr<SliceSegmentSet> flat;
    std::unique_ptr<TurnedSegmentSet> turned;
    if (!rotated)
        flat = std::make_unique<SliceSegmentSet>(*engines[0], segments.data(), directions.data(), projected);
    else
        turned = std::make_unique<TurnedSegmentSet>(*engines[0], *in.rotation, segments.data(), directions.data(),
                                                    projected);
    // Each thread's values of one row.
    std::vector<std::vector<short>> scratch(static_cast<std::size_t>(threads));
    std::atomic<bool> stopped{false};
    auto projectRow = [&](int r, int thread) {
        if (stopped.load() || (in.cancelled && in.cancelled())) {
            stopped = true;
            return;
        }
        std::int16_t* row = out.image.data() + std::size_t(r) * n;
        for (int c = 0; c < n; ++c) {
            const int k = oldColumn[std::size_t(c) + 1];
            if (k > 0 && k < 2000)
                row[c] = (*in.trackImage)[std::size_t(r) * in.trackWidth + std::size_t(k - 1)];
        }
        std::vector<short>& values = scratch[std::size_t(thread)];
        values.resize(std::size_t(projected));
        if (flat)
            flat->Project(r, values.data());
        else
            turned->Project(r, values.data(), ahead);
        for (int i = 0; i < projected; ++i)
            row[projectedColumns[std::size_t(i)]] = values[std::size_t(i)];
    };
    if (threads == 1) {
        for (int r = 0; r < rows && !stopped; ++r)
            projectRow(r, 0);
    } else {
        // Bands of neighbouring rows per thread: a rotated row reads the slices its neighbours read.
        constexpr int kBand = 8;
        WorkerPool::Shared().ForEach((rows + kBand - 1) / kBand, threads, [&](int band, int thread) {
            for (int r = band * kBand; r < std::min(rows, (band + 1) * kBand); ++r)
                projectRow(r, thread);
        });
    }
    if (stopped)
        return PanoImageStatus::Cancelled;
    out.projectedColumns = projected;
    return PanoImageStatus::Ok;
}

PanoImageStatus ComputePanoImage(PanoState& state, bool mandible, const PanoImageInputs& in, PanoStatusFiles* files,
                                 int* projectedColumns)
{
    if (!in.slices)
        return PanoImageStatus::NoVolume;
    if (!state.mandible.points.empty())
        InterpolateArchCurve(state.mandible.points, state.mandible.curve);
    if (!state.maxilla.points.empty())
        InterpolateArchCurve(state.maxilla.points, state.maxilla.curve);
    if (state.maxilla.curve.empty())
        state.maxilla.slice = -1;
    ArchTables& jaw = mandible ? state.mandible : state.maxilla;
    PanoImageResult result;
    const PanoImageStatus status = ComputePanoImage(jaw.curve, in, state.volumeMin, result);
    if (status == PanoImageStatus::NoVolume || status == PanoImageStatus::TooFewSamples)
        return status;
    // From here the old image is replaced, even by a cancelled run's partial one.
    state.panImage = std::move(result.image);
    state.panWidth = result.width;
    state.panHeight = result.height;
    state.displayPan.assign(std::size_t(result.width) * result.height * std::max(state.displayBytesPerPixel, 1), 0);
    if (projectedColumns)
        *projectedColumns = result.projectedColumns;
    if (status != PanoImageStatus::Ok)
        return status;
    jaw.normals = std::move(result.normals);
    // During a drag the cache is written when the drag ends.
    if (files && !in.tracking)
        files->WritePanoImageFile(mandible, in.displayMode);
    return PanoImageStatus::Ok;
}

std::vector<std::int16_t> ImplantPanoCopy(const std::vector<std::int16_t>& image, int width, int rows, bool tall,
                                          int topSlices, std::int16_t fill, int& height)
{
    const int first = tall ? std::clamp(topSlices, 0, rows) : 0;
    height = tall ? (rows - first + 1 + 3) / 4 * 4 : rows;
    std::vector<std::int16_t> copy(std::size_t(width) * std::max(height, 0), fill);
    for (int r = first; r < rows && r - first < height; ++r)
        std::copy_n(image.begin() + std::ptrdiff_t(r) * width, width, copy.begin() + std::ptrdiff_t(r - first) * width);
    return copy;
}

} // namespace vx::pano
