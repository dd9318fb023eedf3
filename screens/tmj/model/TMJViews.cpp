/*
 * Builds the 16-bit pictures of the overview, the condyle views, the axial slab and the
 * cross-sections. Condyle views and cross-sections describe their image columns as segments in
 * slice 0, which ProjectSliceSegments repeats slice by slice, while the axial slab casts a ray of
 * its own for each pixel. ComputeCondyleView also rebuilds the samples that ComputeCrossSection
 * reads, so it has to run first after a line has changed. Pictures are built in a local image and
 * moved to the caller's at the end, so an early return for a failure leaves the previous one in
 * place.
 */
#include "screens/tmj/model/TMJViews.h"

#include "core/SampleValues.h"
#include "platform/WorkerPool.h"
#include "volume/AppInputs.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace vx::tmj {

namespace {

// A cross-section pixel for which the projection gives this value keeps the fill; the condyle
// views store the value as it comes.
constexpr short kNothingSampled = -32500;
// Rows per band handed to a thread.
constexpr int kBand = 8;
constexpr int kAxialViewKind = 31;
constexpr int kCondyleViewKind = 32;
constexpr int kCrossSectionViewKind = 33;

bool Usable(const TMJVolume& v)
{
    return v.slices && v.columns > 0 && v.rows > 0 && v.sliceCount > 0 && v.voxelSize > 0.0;
}

// A missing rotation and an identity one both take the unrotated path.
bool Rotated(const TMJVolume& v)
{
    return v.rotation && v.rotation->IsRotated();
}

AppInputs App(const TMJVolume& v)
{
    AppInputs app;
    app.ppSlices = v.slices;
    app.nColumns = v.columns;
    app.nRows = v.rows;
    app.nSlices = v.sliceCount;
    app.dVoxelSize = v.voxelSize;
    return app;
}

// The size is multiplied as size_t, so it does not overflow int. Width and height are set only
// once the samples are there, which keeps the three in step.
bool Allocate(TMJImage& image, int width, int height, short fill)
{
    try {
        image.samples.assign(std::size_t(width) * std::size_t(height), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = width;
    image.height = height;
    return true;
}

// Calls `work` for each row, in bands of kBand rows when there are several threads. Rows may run
// at the same time and in any order, so `work` may write only to its own row and to the scratch of
// its `thread` index. With 20 rows there are (20 + 7) / 8 = 3 bands, the last holding rows 16..19.
void ForRows(int rows, int threads, const std::function<void(int row, int thread)>& work)
{
    if (threads <= 1) {
        for (int r = 0; r < rows; ++r)
            work(r, 0);
        return;
    }
    WorkerPool::Shared().ForEach((rows + kBand - 1) / kBand, threads, [&](int band, int thread) {
        for (int r = band * kBand; r < std::min(rows, (band + 1) * kBand); ++r)
            work(r, thread);
    });
}

// Segments in slice 0, each projected in the slices 0 .. rows - 1; `store(row, values)` takes each slice's results.
// Directions have no z part; they are turned here when the volume is rotated.
TMJViewStatus ProjectSliceSegments(const TMJVolume& volume, int viewKind, int outWidth, int outHeight, int mode,
                                   const std::vector<RaySegment>& segments, std::vector<double> directions, int rows,
                                   const std::function<void(int row, const short* values)>& store)
{
    // `directions` holds three doubles for each segment, in the same order as `segments`. With no
    // segments or rows `store` is not called, and the caller's image keeps its fill.
    const int count = int(segments.size());
    if (count == 0 || rows <= 0)
        return TMJViewStatus::Ok;
    const bool rotated = Rotated(volume);
    // One engine is enough here: the threads share the segment set built on it, and only the
    // result buffers are separate.
    auto engines = MakeRayEngines(App(volume), 1, viewKind, outWidth, outHeight, 0, mode == 1, volume.rotation);
    const CWorkerThreadRotateVolume& engine = *engines[0];
    std::unique_ptr<SliceSegmentSet> flat;
    std::unique_ptr<TurnedSegmentSet> turned;
    if (rotated) {
        // Turns the vectors in place, which is why `directions` is taken by value. The segments go
        // in unturned, with the rotation beside them.
        for (int i = 0; i < count; ++i)
            volume.rotation->RotateVector(&directions[3 * i], &directions[3 * i + 1], &directions[3 * i + 2]);
        turned = std::make_unique<TurnedSegmentSet>(engine, *volume.rotation, segments.data(), directions.data(),
                                                    count);
    } else {
        flat = std::make_unique<SliceSegmentSet>(engine, segments.data(), directions.data(), count);
    }
    const int threads = std::max(1, volume.threads);
    // One buffer for each thread, so rows projected at the same time do not overwrite each other
    // before `store` has copied them.
    std::vector<std::vector<short>> scratch(std::size_t(threads), std::vector<short>(std::size_t(count), 0));
    ForRows(rows, threads, [&](int row, int thread) {
        short* values = scratch[std::size_t(thread)].data();
        if (flat)
            flat->Project(row, values);
        else
            turned->Project(row, values);
        store(row, values);
    });
    return TMJViewStatus::Ok;
}

} // namespace

TMJViewStatus ComputeOverview(const short* lateral, std::int64_t lateralSamples, int width, int height, TMJImage& out)
{
    // The product is formed in 64 bits, so a large width and height cannot wrap and pass the test;
    // memcpy below relies on the source holding that many samples.
    if (!lateral || width <= 0 || height <= 0 || lateralSamples < std::int64_t(width) * height)
        return TMJViewStatus::NoVolume;
    TMJImage image;
    if (!Allocate(image, width, height, 0))
        return TMJViewStatus::OutOfMemory;
    std::memcpy(image.samples.data(), lateral, image.samples.size() * sizeof(short));
    out = std::move(image);
    return TMJViewStatus::Ok;
}

// `samples` is replaced as soon as it is built, before the image is allocated, so it can be new
// while `out` is still the old picture. Both sides are rebuilt whichever side is drawn.
TMJViewStatus ComputeCondyleView(const TMJVolume& volume, CondyleLines& lines, int side, int viewLength,
                                 int slabPixels, int mode, CondyleSamples& samples, TMJImage& out)
{
    if (!Usable(volume) || (side != kRightSide && side != kLeftSide))
        return TMJViewStatus::NoVolume;
    CondyleSamples built;
    try {
        built = BuildCondyleSamples(lines, viewLength);
    } catch (const std::bad_alloc&) {
        return TMJViewStatus::OutOfMemory;
    }
    samples = std::move(built);
    const int count = samples.Count(side);
    const int width = RoundUp4(count);
    const int height = RoundUp4(volume.sliceCount);
    TMJImage image;
    if (!Allocate(image, width, height, volume.volumeMin))
        return TMJViewStatus::OutOfMemory;
    // The division is on integers: a slab of 5 pixels gives s = 2, and one of 1 gives 0, a segment
    // of no length at the sample's point.
    const double s = slabPixels / 2;
    std::vector<RaySegment> segments;
    std::vector<double> directions;
    std::vector<int> columns;
    // Step 0 has no segment, so a side with fewer than two samples yields a picture of volumeMin
    // only.
    for (int step = 1; step <= count - 1; ++step) {
        const int c = CondyleViewColumn(width, count, step);
        if (c < 0 || c >= width)
            continue;
        const CondyleSample& r = samples.Record(side, step);
        segments.push_back(RaySegment{{r.px - s * r.nx, r.py - s * r.ny, 0.0}, {r.px + s * r.nx, r.py + s * r.ny, 0.0}});
        directions.insert(directions.end(), {r.nx, r.ny, 0.0});
        // Steps without a column in the image are skipped, so a segment's index does not tell its
        // column; this list does.
        columns.push_back(c);
    }
    const TMJViewStatus status = ProjectSliceSegments(
        volume, kCondyleViewKind, width, height, mode, segments, directions, volume.sliceCount,
        [&](int row, const short* values) {
            // Rows from sliceCount on, present when the height was rounded up, and columns that no
            // step maps to keep volumeMin.
            short* line = image.samples.data() + std::size_t(row) * std::size_t(width);
            for (std::size_t i = 0; i < columns.size(); ++i)
                line[columns[i]] = values[i];
        });
    if (status == TMJViewStatus::Ok)
        out = std::move(image);
    return status;
}

TMJViewStatus ComputeAxialSlab(const TMJVolume& volume, int level, int thicknessPixels, int mode, TMJImage& out)
{
    if (!Usable(volume))
        return TMJViewStatus::NoVolume;
    const int width = RoundUp4(volume.columns);
    const int height = RoundUp4(volume.rows);
    TMJImage image;
    if (!Allocate(image, width, height, 0))
        return TMJViewStatus::OutOfMemory;
    // The lower bound of 0 keeps the clamp range valid for a volume of one slice, where sliceCount
    // - 2 is -1.
    const int top = std::max(volume.sliceCount - 2, 0);
    // With 400 slices top is 398: level 2 and thickness 9 give -2..6, kept to 0..6, and level 399
    // with thickness 5 gives 397..401, kept to 397..398.
    const int z0 = std::clamp(level - thicknessPixels / 2, 0, top);
    const int z1 = std::clamp(level + thicknessPixels / 2, 0, top);
    const int threads = std::max(1, volume.threads);
    const bool rotated = Rotated(volume);
    // One engine and one scratch for each thread, as the rows call TransformRay and ProjectRays on
    // them at the same time.
    auto engines = MakeRayEngines(App(volume), threads, kAxialViewKind, width, height, 0, mode == 1, volume.rotation);
    struct Scratch {
        std::vector<RaySegment> segments;
        std::vector<double> directions;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    ForRows(height, threads, [&](int y, int thread) {
        Scratch& s = scratch[std::size_t(thread)];
        CWorkerThreadRotateVolume& engine = *engines[std::size_t(thread)];
        s.segments.resize(std::size_t(width));
        s.directions.resize(std::size_t(width) * 3);
        for (int x = 0; x < width; ++x) {
            RaySegment& seg = s.segments[std::size_t(x)];
            // Segment and direction are set afresh for each pixel, since the scratch is reused
            // from row to row and TransformRay turns both in place.
            seg = RaySegment{{double(x), double(y), double(z0)}, {double(x), double(y), double(z1)}};
            double* d = &s.directions[std::size_t(x) * 3];
            d[0] = 0.0;
            d[1] = 0.0;
            d[2] = -1.0;
            if (rotated)
                engine.TransformRay(seg, d);
        }
        engine.ProjectRays(s.segments.data(), s.directions.data(), width,
                           image.samples.data() + std::size_t(y) * std::size_t(width));
    });
    out = std::move(image);
    return TMJViewStatus::Ok;
}

// Needs samples already built by ComputeCondyleView; with none it returns NoVolume and changes
// neither `out` nor `label`.
TMJViewStatus ComputeCrossSection(const TMJVolume& volume, const CondyleSamples& samples, int window,
                                  const SectionControl& control, bool mirrored, int mode, int viewLength,
                                  int archFrontX, TMJImage& out, CrossSectionLabel& label)
{
    if (!Usable(volume) || window < 4 || window > 21 || viewLength <= 0 || samples.records.empty())
        return TMJViewStatus::NoVolume;
    const int side = CrossSectionSide(window);
    const int width = RoundUp4(viewLength);
    const int height = RoundUp4(volume.sliceCount);
    TMJImage image;
    if (!Allocate(image, width, height, volume.volumeMin))
        return TMJViewStatus::OutOfMemory;
    const int record =
        CrossSectionRecord(window, control.position, control.spacing, samples.CountRight(), samples.CountLeft());
    // A window without a section still succeeds: it gets an empty picture and a cleared label, so
    // the previous section does not stay on screen.
    if (record == kNoSection) {
        label = CrossSectionLabel{};
        out = std::move(image);
        return TMJViewStatus::Ok;
    }
    const CondyleSample& r = samples.records[std::size_t(record)];
    // Sets where column 0 starts along (nx, ny) from (ax, ay): the offset j + 1 - sigma begins at
    // 2 on the right side and at 0 on the left.
    const double sigma = side == kRightSide ? -1.0 : 1.0;
    // (nx, ny) turned by a quarter, so each segment crosses the image's column direction at a
    // right angle.
    const double dx = -r.ny, dy = r.nx;
    // Integer division again: thickness 1 gives 2, 4 gives 3 and 5 gives 4, so even the thinnest
    // section reaches two steps to each side.
    const double z = (control.thickness + 1) / 2 + 1;
    std::vector<RaySegment> segments;
    std::vector<double> directions;
    segments.reserve(std::size_t(viewLength));
    for (int j = 0; j < viewLength; ++j) {
        const double px = r.ax + (j + 1 - sigma) * r.nx, py = r.ay + (j + 1 - sigma) * r.ny;
        segments.push_back(RaySegment{{px - z * dx, py - z * dy, 0.0}, {px + z * dx, py + z * dy, 0.0}});
        directions.insert(directions.end(), {dx, dy, 0.0});
    }
    // Four slices fewer than the volume has are cast, so the rows from sliceCount - 4 down stay at
    // volumeMin.
    const TMJViewStatus status = ProjectSliceSegments(
        volume, kCrossSectionViewKind, width, height, mode, segments, directions, volume.sliceCount - 4,
        [&](int row, const short* values) {
            short* line = image.samples.data() + std::size_t(row) * std::size_t(width);
            // Mirroring is within viewLength, not the rounded width, so padding columns stay at
            // the right either way. With viewLength 10, column 0 goes to 9.
            for (int j = 0; j < viewLength; ++j)
                if (values[j] != kNothingSampled)
                    line[mirrored ? viewLength - 1 - j : j] = values[j];
        });
    if (status != TMJViewStatus::Ok)
        return status;
    // The label changes only together with the picture, so the two describe the same section.
    label.sampleIndex = record;
    label.distance = MidlineDistance(r.px, archFrontX, volume.voxelSize);
    out = std::move(image);
    return TMJViewStatus::Ok;
}

} // namespace vx::tmj
