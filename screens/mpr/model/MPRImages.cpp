#include "screens/mpr/model/MPRImages.h"

#include "core/SampleValues.h"
#include "core/VectorMath.h"
#include "platform/WorkerPool.h"
#include "volume/TurnedSlice.h"
#include "volume/VolumeRotation.h"
#include "volume/WalkPlanning.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>

namespace vx::mpr {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A cut's path points closer than this to the last point taken are skipped.
constexpr double kCutMinStep = 5.0;
// Columns (sagittal and coronal cuts) and rows (axial cut) of the cut left at the fill value.
constexpr int kCutBorder = 4;

bool HasVolume(const MPRVolume& v)
{
    return v.slices && v.columns > 0 && v.rows > 0 && v.sliceCount > 0;
}

bool IsRotated(const MPRVolume& v)
{
    return v.rotation && v.rotation->IsRotated();
}

// Projects a picture of width x height pixels: segmentOf(c, r, segment, direction) gives a pixel's segment. The rows
// are shared among the threads, each with its own engine (turning a ray keeps the centre in the engine).
template <class SegmentOf>
void ProjectPicture(const MPRVolume& v, int viewKind, bool average, int width, int height, SegmentOf segmentOf,
                    short* out)
{
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = std::clamp(v.threads > 0 ? v.threads : pool.Threads(), 1, std::max(1, height));
    const auto engines = MakeRayEngines(AppOf(v), threads, viewKind, width, height, 0, average, v.rotation);
    const bool rotated = IsRotated(v);
    const std::size_t columns = static_cast<std::size_t>(width);
    std::vector<std::vector<RaySegment>> segments(static_cast<std::size_t>(threads), std::vector<RaySegment>(columns));
    std::vector<std::vector<double>> directions(static_cast<std::size_t>(threads), std::vector<double>(columns * 3));
    pool.ForEach(height, threads, [&](int r, int t) {
        CWorkerThreadRotateVolume& engine = *engines[std::size_t(t)];
        RaySegment* s = segments[std::size_t(t)].data();
        double* d = directions[std::size_t(t)].data();
        for (int c = 0; c < width; ++c) {
            segmentOf(c, r, s[c], d + 3 * c);
            if (rotated)
                engine.TransformRay(s[c], d + 3 * c);
        }
        engine.ProjectRays(s, d, width, out + std::ptrdiff_t(r) * width);
    });
}

// Runs a computation that allocates; out of memory leaves `out` as it was.
template <class Compute>
ImageStatus Guarded(MPRImage& out, Compute compute)
{
    try {
        MPRImage image;
        const ImageStatus status = compute(image);
        if (status == ImageStatus::Ok)
            out = std::move(image);
        return status;
    } catch (const std::bad_alloc&) {
        return ImageStatus::OutOfMemory;
    } catch (const std::length_error&) {
        return ImageStatus::OutOfMemory;
    }
}

void Allocate(MPRImage& image, int width, int height, short fill)
{
    image.width = width;
    image.height = height;
    image.samples.assign(std::size_t(width) * std::size_t(height), fill);
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void Normalise(Vec3& v)
{
    NormalizeVector3D(v.data(), 1.0);
}

Vec3 Add(const Vec3& a, const Vec3& b, double f = 1.0)
{
    return {a[0] + f * b[0], a[1] + f * b[1], a[2] + f * b[2]};
}

double Length(const Vec3& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

AppInputs AppOf(const MPRVolume& v)
{
    AppInputs app;
    app.ppSlices = v.slices;
    app.nColumns = v.columns;
    app.nRows = v.rows;
    app.nSlices = v.sliceCount;
    app.dVoxelSize = v.sliceThickness;
    return app;
}

int RoundUpTo4(int value)
{
    return value <= 0 ? 0 : (value + 3) / 4 * 4;
}

int SlabOfMm(double mm, double spacing)
{
    if (!(spacing > 0.0) || !std::isfinite(mm / spacing))
        return 1;
    return std::max(1, static_cast<int>(std::min(mm / spacing, 1.0e6)));
}

// --- Slabs --------------------------------------------------------------------------------------------------------

// The slabs give for every pixel what the engine's ProjectRay gives for its segment: unturned, every sample is a voxel
// and the slices are read directly; turned, the axial slab's walks are parallel (one step, one length) and the
// sagittal and coronal slabs' segments lie in one slice and are planned once for every row.

namespace {

int ThreadsFor(const MPRVolume& v, int height)
{
    return std::clamp(v.threads > 0 ? v.threads : vx::WorkerPool::Shared().Threads(), 1, std::max(1, height));
}

// A turned slab whose segments lie in slice 0, one per column, moved to the slice of each row and turned with the
// volume.
void ProjectTurnedSegments(const MPRVolume& v, int viewKind, bool average, MPRImage& image,
                           const std::function<void(int c, RaySegment& s, double* d)>& segmentOf)
{
    const int width = image.width;
    const auto engines = MakeRayEngines(AppOf(v), 1, viewKind, width, image.height, 0, average, v.rotation);
    std::vector<RaySegment> segments(static_cast<std::size_t>(width));
    std::vector<double> directions(static_cast<std::size_t>(width) * 3);
    for (int c = 0; c < width; ++c) {
        double* d = directions.data() + 3 * c;
        segmentOf(c, segments[std::size_t(c)], d);
        v.rotation->RotateVector(&d[0], &d[1], &d[2]);
    }
    const TurnedSegmentSet set(*engines[0], *v.rotation, segments.data(), directions.data(), width);
    vx::WorkerPool::Shared().ForEach(image.height, ThreadsFor(v, image.height), [&](int r, int) {
        set.Project(r, image.samples.data() + std::ptrdiff_t(r) * width);
    });
}

// Unturned, every sample of a slab is a voxel: the pictures are read slice by slice with the engine's rules (samples
// only within columns and rows 1 .. size - 2 and slices 0 .. slices - 2; the maximum starts at -1000; the mean leaves
// out -32500, truncates toward zero and is -32500 without samples).
class VoxelAccumulator {
public:
    VoxelAccumulator(int width, bool average) : m_bAverage(average), m_Sum(average ? width : 0), m_Kept(average ? width : 0)
    {
    }
    short Empty() const { return m_bAverage ? OUTSIDE_SAMPLE : AIR_SAMPLE; }
    void Start(short* out, int width)
    {
        std::fill(out, out + width, Empty());
        if (m_bAverage) {
            std::fill(m_Sum.begin(), m_Sum.end(), 0);
            std::fill(m_Kept.begin(), m_Kept.end(), 0);
        }
    }
    // Takes voxels src[first .. last] into out[first .. last].
    void Add(const short* src, short* out, int first, int last)
    {
        if (!m_bAverage) {
            for (int c = first; c <= last; ++c)
                out[c] = std::max(out[c], src[c]);
            return;
        }
        std::int32_t* sum = m_Sum.data();
        std::int32_t* kept = m_Kept.data();
        for (int c = first; c <= last; ++c) {
            const std::int32_t keep = src[c] != OUTSIDE_SAMPLE;
            sum[c] += keep * src[c];
            kept[c] += keep;
        }
    }
    void Finish(short* out, int first, int last)
    {
        if (!m_bAverage)
            return;
        for (int c = first; c <= last; ++c) {
            const int kept = m_Kept[std::size_t(c)];
            out[c] = kept ? static_cast<short>(m_Sum[std::size_t(c)] / kept) : OUTSIDE_SAMPLE;
        }
    }
    // The mean or maximum of one run of voxels.
    short Of(const short* src, int first, int last) const
    {
        if (first == last)
            return m_bAverage ? src[first] : std::max(AIR_SAMPLE, src[first]);
        if (!m_bAverage) {
            short best = AIR_SAMPLE;
            for (int k = first; k <= last; ++k)
                best = std::max(best, src[k]);
            return best;
        }
        // A slab's few thousand voxels of 16 bits: their sum fits 32 bits (a division of 32 bits is the cheaper).
        std::int32_t sum = 0;
        int kept = 0;
        for (int k = first; k <= last; ++k) {
            const bool keep = src[k] != OUTSIDE_SAMPLE;
            sum += keep ? src[k] : 0;
            kept += keep ? 1 : 0;
        }
        return kept ? static_cast<short>(sum / kept) : OUTSIDE_SAMPLE;
    }

private:
    bool m_bAverage;
    // A slab holds at most a few thousand voxels of 16 bits: their sum fits 32 bits.
    std::vector<std::int32_t> m_Sum;
    std::vector<std::int32_t> m_Kept;
};

// Unturned slabs whose pixel rows take whole voxel rows: row r of the picture (columns 1 .. columns - 2) gathers the
// voxel rows rowOf(r, k) for k = first .. last; a row for which rowOf gives null for `first` stays empty.
void VoxelRows(const MPRVolume& v, int first, int last, bool average, MPRImage& image,
               const std::function<const short*(int r, int k)>& rowOf)
{
    const int width = image.width;
    const int threads = ThreadsFor(v, image.height);
    std::vector<VoxelAccumulator> acc(static_cast<std::size_t>(threads), VoxelAccumulator(width, average));
    vx::WorkerPool::Shared().ForEach(image.height, threads, [&](int r, int t) {
        VoxelAccumulator& a = acc[std::size_t(t)];
        short* out = image.samples.data() + std::ptrdiff_t(r) * width;
        a.Start(out, width);
        if (first > last || v.columns < 3 || !rowOf(r, first))
            return;
        if (first == last) {
            // One voxel per pixel: the mean is the voxel (-32500 stays), the maximum the voxel over -1000.
            const short* src = rowOf(r, first);
            for (int c = 1; c <= v.columns - 2; ++c)
                out[c] = average ? src[c] : std::max(out[c], src[c]);
            return;
        }
        for (int k = first; k <= last; ++k)
            a.Add(rowOf(r, k), out, 1, v.columns - 2);
        a.Finish(out, 1, v.columns - 2);
    });
}

// Unturned axial slab: slices z0 .. z1 of row r at every pixel (c, r).
void VoxelAxial(const MPRVolume& v, int z0, int z1, bool average, MPRImage& image)
{
    VoxelRows(v, z0, std::min(z1, v.sliceCount - 2), average, image, [&](int r, int z) -> const short* {
        return r >= 1 && r <= v.rows - 2 ? v.slices[z] + std::ptrdiff_t(r) * v.columns : nullptr;
    });
}

// Unturned coronal slab: rows y0 .. y1 of slice r at every pixel (c, r).
void VoxelCoronal(const MPRVolume& v, int y0, int y1, bool average, MPRImage& image)
{
    VoxelRows(v, std::max(y0, 1), std::min(y1, v.rows - 2), average, image, [&](int r, int y) -> const short* {
        return r <= v.sliceCount - 2 ? v.slices[r] + std::ptrdiff_t(y) * v.columns : nullptr;
    });
}

// Unturned sagittal slab: columns x0 .. x1 of row y = width - c of slice r at every pixel (c, r).
void VoxelSagittal(const MPRVolume& v, int x0, int x1, bool average, MPRImage& image)
{
    const int width = image.width;
    const int first = std::max(x0, 1);
    const int last = std::min(x1, v.columns - 2);
    const VoxelAccumulator a(0, average);
    vx::WorkerPool::Shared().ForEach(image.height, ThreadsFor(v, image.height), [&](int r, int) {
        short* out = image.samples.data() + std::ptrdiff_t(r) * width;
        for (int c = 0; c < width; ++c) {
            const int y = width - c;
            out[c] = r > v.sliceCount - 2 || first > last || y < 1 || y > v.rows - 2
                         ? a.Empty()
                         : a.Of(v.slices[r] + std::ptrdiff_t(y) * v.columns, first, last);
        }
    });
}


// --- Slabs of one sample ------------------------------------------------------------------------------------------
//
// A slab one voxel thin gives every pixel one sample: the voxel itself unturned, one trilinear sample turned. These
// pictures cost little more than reading their samples, so they are written straight into the caller's picture when
// it has the size already (no allocation, no fill), in blocks of rows, on as many threads as the work is worth.

// Rows handed to a thread at a time: few enough blocks for the threads to share them evenly, large enough that
// taking the next one costs nothing beside it.
constexpr int kRowsPerBlock = 8;

// Samples (voxels read, or trilinear samples at a quarter of that) worth waking one more thread for: below this a
// thread finishes its part before another one would have started.
constexpr std::int64_t kSamplesPerThread = 48 * 1024;

int ThreadsForSamples(const MPRVolume& v, std::int64_t samples, int height)
{
    const int most = std::clamp(v.threads > 0 ? v.threads : vx::WorkerPool::Shared().Threads(), 1, std::max(1, height));
    return static_cast<int>(std::clamp<std::int64_t>(samples / kSamplesPerThread, 1, most));
}

// Runs rows(first, end) for the blocks of rows of a picture `height` rows high on `threads` threads.
template <class Rows>
void ForEachRowBlock(int height, int threads, Rows rows)
{
    const int blocks = (height + kRowsPerBlock - 1) / kRowsPerBlock;
    if (threads <= 1 || blocks <= 1) {
        rows(0, height);
        return;
    }
    vx::WorkerPool::Shared().ForEach(blocks, threads, [&](int b, int) {
        rows(b * kRowsPerBlock, std::min(height, (b + 1) * kRowsPerBlock));
    });
}

// A picture of width x height written by write(samples): into `out`'s own samples when they have that size, else
// into new ones then moved into `out`. `write` sets every pixel and allocates nothing once it has begun writing, so
// that out of memory leaves `out` as it was.
template <class Write>
ImageStatus WriteWhole(MPRImage& out, int width, int height, Write write)
{
    try {
        const std::size_t size = std::size_t(width) * std::size_t(height);
        if (out.width == width && out.height == height && out.samples.size() == size) {
            write(out.samples.data());
            return ImageStatus::Ok;
        }
        MPRImage image;
        image.width = width;
        image.height = height;
        image.samples.resize(size);
        write(image.samples.data());
        out = std::move(image);
        return ImageStatus::Ok;
    } catch (const std::bad_alloc&) {
        return ImageStatus::OutOfMemory;
    } catch (const std::length_error&) {
        return ImageStatus::OutOfMemory;
    }
}

short EmptyOf(bool average)
{
    return average ? OUTSIDE_SAMPLE : AIR_SAMPLE;
}

// Unturned one-voxel slabs whose picture rows are voxel rows (axial: row r of the slice; coronal: the row of slice r):
// pixel c of row r is voxel c of rowOf(r) for c = 1 .. columns - 2, the voxel itself for the mean and the voxel over
// -1000 for the maximum; the other pixels, and the rows rowOf gives null for, are empty.
template <class RowOf>
void OneVoxelRows(const MPRVolume& v, bool average, int width, int height, short* samples, RowOf rowOf)
{
    const short empty = EmptyOf(average);
    const int last = std::min(v.columns - 2, width - 1);
    const std::int64_t voxels = std::int64_t(height) * std::max(last, 0);
    // Copied rows stream at memory speed: a voxel copied costs a fraction of one gathered, and waking the pool
    // costs more than a slice's copy, so a thread takes four times the voxels here.
    ForEachRowBlock(height, ThreadsForSamples(v, voxels / 4, height), [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            short* out = samples + std::ptrdiff_t(r) * width;
            const short* src = last >= 1 ? rowOf(r) : nullptr;
            if (!src) {
                std::fill(out, out + width, empty);
                continue;
            }
            out[0] = empty;
            if (average) {
                std::copy(src + 1, src + last + 1, out + 1);
            } else {
                for (int c = 1; c <= last; ++c)
                    out[c] = std::max(src[c], AIR_SAMPLE);
            }
            std::fill(out + last + 1, out + width, empty);
        }
    });
}

// The unturned one-voxel sagittal slab at column x: pixel (c, r) is voxel x of row width - c of slice r. The voxels
// of a slice lie a row apart: each picture row is gathered in order with the rows ahead asked for early.
void OneVoxelSagittal(const MPRVolume& v, int x, bool average, int width, int height, short* samples)
{
    const short empty = EmptyOf(average);
    const bool column = x >= 1 && x <= v.columns - 2;
    // Pixels c with 1 <= width - c <= rows - 2.
    const int cFirst = std::max(0, width - (v.rows - 2));
    const int cLast = width - 1;
    const std::int64_t voxels = std::int64_t(height) * std::max(0, cLast - cFirst + 1);
    // Every voxel is a cache line of its own: the gather waits on memory, so it is worth more threads than a copy.
    ForEachRowBlock(height, ThreadsForSamples(v, voxels * 4, height), [&](int first, int end) {
        constexpr int kAhead = 16;
        const std::ptrdiff_t columns = v.columns;
        for (int r = first; r < end; ++r) {
            short* out = samples + std::ptrdiff_t(r) * width;
            if (!column || r > v.sliceCount - 2 || cFirst > cLast) {
                std::fill(out, out + width, empty);
                continue;
            }
            std::fill(out, out + cFirst, empty);
            std::fill(out + cLast + 1, out + width, empty);
            // Row y = width - c of the slice, column x.
            const short* at = v.slices[r] + (width - cFirst) * columns + x;
            const int ahead = std::min(kAhead, cLast - cFirst + 1);
            for (int k = 0; k < ahead; ++k)
                __builtin_prefetch(at - k * columns);
            for (int c = cFirst; c <= cLast; ++c, at -= columns) {
                if (c + kAhead <= cLast)
                    __builtin_prefetch(at - kAhead * columns);
                out[c] = average ? *at : std::max(*at, AIR_SAMPLE);
            }
        }
    });
}

// Turned slabs of one sample: pixel (c, r) is the engine's one sample at the point origin + c along + r down (whole
// voxels) turned with the volume.
void OneSampleTurned(const MPRVolume& v, const double origin[3], const double along[3], const double down[3],
                     bool average, int width, int height, short* samples)
{
    TurnedPlane plane;
    for (int i = 0; i < 3; ++i) {
        plane.origin[i] = origin[i];
        plane.along[i] = along[i];
        plane.down[i] = down[i];
    }
    plane.width = width;
    plane.height = height;
    // 8 times the samples: a trilinear sample costs about as much as eight voxels copied.
    SampleTurnedPlane(AppOf(v), *v.rotation, plane, average,
                      ThreadsForSamples(v, std::int64_t(width) * height * 8, height), samples);
}

} // namespace

ImageStatus RecalcAxial(const MPRVolume& v, int axialPos, int slab, int mode, MPRImage& out)
{
    if (!HasVolume(v))
        return ImageStatus::NoImage;
    const int half = std::max(slab, 1) / 2;
    int z0 = axialPos - half;
    if (z0 <= 0)
        z0 = 0;
    int z1 = axialPos + half;
    if (z1 >= v.sliceCount - 1)
        z1 = v.sliceCount - 1;
    const bool average = mode != 0;
    const int width = RoundUpTo4(v.columns);
    const int height = RoundUpTo4(v.rows);
    if (!IsRotated(v) && std::min(z1, v.sliceCount - 2) <= z0) {
        // At most one slice inside the sampled ones: one voxel per pixel, or none.
        const bool inside = z0 <= std::min(z1, v.sliceCount - 2);
        return WriteWhole(out, width, height, [&](short* samples) {
            OneVoxelRows(v, average, width, height, samples, [&](int r) -> const short* {
                return inside && r >= 1 && r <= v.rows - 2 ? v.slices[z0] + std::ptrdiff_t(r) * v.columns : nullptr;
            });
        });
    }
    if (IsRotated(v) && z1 <= z0) {
        // One sample per pixel, at (c, r, z0) turned.
        const double origin[3] = {0.0, 0.0, double(z0)}, along[3] = {1.0, 0.0, 0.0}, down[3] = {0.0, 1.0, 0.0};
        return WriteWhole(out, width, height, [&](short* samples) {
            OneSampleTurned(v, origin, along, down, average, width, height, samples);
        });
    }
    return Guarded(out, [&](MPRImage& image) {
        Allocate(image, width, height, 0);
        if (!IsRotated(v)) {
            VoxelAxial(v, z0, z1, average, image);
            return ImageStatus::Ok;
        }
        const auto engines = MakeRayEngines(AppOf(v), 1, VS_AXIAL, width, image.height, 0, mode != 0, v.rotation);
        const CWorkerThreadRotateVolume& engine = *engines[0];
        // Every pixel walks z1 - z0 + 1 samples from (c, r, z0) toward the far slice, one step (turned) apart.
        const int samples = std::max(z1 - z0, 0) + 1;
        const bool rotated = IsRotated(v);
        double d[3] = {0.0, 0.0, 1.0};
        if (rotated)
            v.rotation->RotateVector(&d[0], &d[1], &d[2]);
        const std::int64_t step[3] = {vx::reslice::StepAlong(d[0], 1), vx::reslice::StepAlong(d[1], 1),
                                      vx::reslice::StepAlong(d[2], 1)};
        const CQuaternion turn = rotated ? v.rotation->Quaternion() : CQuaternion();
        const int threads = ThreadsFor(v, image.height);
        std::vector<std::vector<std::int64_t>> starts(static_cast<std::size_t>(threads),
                                                      std::vector<std::int64_t>(std::size_t(width) * 3));
        vx::WorkerPool::Shared().ForEach(image.height, threads, [&](int r, int t) {
            std::int64_t* s = starts[std::size_t(t)].data();
            for (int c = 0; c < width; ++c) {
                double p[3] = {double(c), double(r), double(z0)};
                if (rotated)
                    v.rotation->RotatePoint(turn, &p[0], &p[1], &p[2]);
                for (int a = 0; a < 3; ++a)
                    s[3 * c + a] = vx::reslice::FinePosition(p[a]);
            }
            engine.ProjectParallelWalks(s, step, samples, width, image.samples.data() + std::ptrdiff_t(r) * width);
        });
        return ImageStatus::Ok;
    });
}

ImageStatus GetSagital(const MPRVolume& v, int x, int slab, int mode, MPRImage& out)
{
    if (!HasVolume(v))
        return ImageStatus::NoImage;
    const int half = std::max(slab, 1) / 2;
    const int width = RoundUpTo4(v.rows);
    const int height = RoundUpTo4(v.sliceCount);
    if (half == 0) {
        // One sample per pixel, at (x, width - c, r).
        if (!IsRotated(v))
            return WriteWhole(out, width, height,
                              [&](short* samples) { OneVoxelSagittal(v, x, mode != 0, width, height, samples); });
        const double origin[3] = {double(x), double(width), 0.0}, along[3] = {0.0, -1.0, 0.0},
                     down[3] = {0.0, 0.0, 1.0};
        return WriteWhole(out, width, height, [&](short* samples) {
            OneSampleTurned(v, origin, along, down, mode != 0, width, height, samples);
        });
    }
    return Guarded(out, [&](MPRImage& image) {
        Allocate(image, width, height, 0);
        if (!IsRotated(v)) {
            VoxelSagittal(v, x - half, x + half, mode != 0, image);
            return ImageStatus::Ok;
        }
        ProjectTurnedSegments(v, VS_RL, mode != 0, image, [&](int c, RaySegment& s, double* d) {
            const double y = width - c;
            s = {{double(x - half), y, 0.0}, {double(x + half), y, 0.0}};
            d[0] = 1.0, d[1] = 0.0, d[2] = 0.0;
        });
        return ImageStatus::Ok;
    });
}

ImageStatus GetCoronal(const MPRVolume& v, int y, int slab, int mode, MPRImage& out)
{
    if (!HasVolume(v))
        return ImageStatus::NoImage;
    const int half = std::max(slab, 1) / 2;
    const int width = RoundUpTo4(v.columns);
    const int height = RoundUpTo4(v.sliceCount);
    if (half == 0) {
        // One sample per pixel, at (c, y, r).
        const bool average = mode != 0;
        if (!IsRotated(v))
            return WriteWhole(out, width, height, [&](short* samples) {
                const bool row = y >= 1 && y <= v.rows - 2;
                OneVoxelRows(v, average, width, height, samples, [&](int r) -> const short* {
                    return row && r <= v.sliceCount - 2 ? v.slices[r] + std::ptrdiff_t(y) * v.columns : nullptr;
                });
            });
        const double origin[3] = {0.0, double(y), 0.0}, along[3] = {1.0, 0.0, 0.0}, down[3] = {0.0, 0.0, 1.0};
        return WriteWhole(out, width, height, [&](short* samples) {
            OneSampleTurned(v, origin, along, down, average, width, height, samples);
        });
    }
    return Guarded(out, [&](MPRImage& image) {
        Allocate(image, width, height, 0);
        if (!IsRotated(v)) {
            VoxelCoronal(v, y - half, y + half, mode != 0, image);
            return ImageStatus::Ok;
        }
        ProjectTurnedSegments(v, VS_AP, mode != 0, image, [&](int c, RaySegment& s, double* d) {
            s = {{double(c), double(y - half), 0.0}, {double(c), double(y + half), 0.0}};
            d[0] = 0.0, d[1] = -1.0, d[2] = 0.0;
        });
        return ImageStatus::Ok;
    });
}

// --- The explore plane --------------------------------------------------------------------------------------------

void UpdateExplorePlane(ExplorePlane& p, double turnZ, double turnX, double turnY, int sagittal, int coronal, int axial,
                        double voxelSize, int sliceCount)
{
    Vec3& U = p.U;
    Vec3& V = p.V;
    Vec3& W = p.W;
    const auto turn = [](double degrees, double& c, double& s) {
        c = std::cos(degrees * kPi / 180.0);
        s = std::sin(degrees * kPi / 180.0);
    };
    double c = 1.0, s = 0.0;
    if (turnZ != 0.0) {
        turn(turnZ, c, s);
        U = {c * U[0] - s * U[1], c * U[1] + s * U[0], U[2]};
        V = {c * V[0] - s * V[1], c * V[1] + s * V[0], V[2]};
        Normalise(U), Normalise(V), Normalise(W);
        W = Cross(U, V);
    } else if (turnX != 0.0) {
        turn(turnX, c, s);
        V = {V[0], c * V[1] - s * V[2], c * V[2] + s * V[1]};
        W = {W[0], c * W[1] - s * W[2], c * W[2] + s * W[1]};
        Normalise(U), Normalise(V), Normalise(W);
        U = Cross(V, W);
    } else if (turnY != 0.0) {
        turn(turnY, c, s);
        U = {c * U[0] + s * U[2], U[1], c * U[2] - s * U[0]};
        W = {c * W[0] + s * W[2], W[1], c * W[2] - s * W[0]};
        Normalise(U), Normalise(V), Normalise(W);
        V = Cross(W, U);
    }
    const double vs = voxelSize > 0.0 ? voxelSize : 1.0;
    const int h = static_cast<int>(p.halfWidthMm / vs);
    const int l = static_cast<int>(p.heightMm / vs);
    const int z = std::clamp(axial - l / 2, 0, std::max(sliceCount - 1, 0));
    p.base = {double(sagittal), double(coronal), double(z)};
    p.corners[0] = Add(p.base, U, h);
    p.corners[1] = Add(p.base, U, -h);
    p.corners[2] = Add(p.corners[0], W, l);
    p.corners[3] = Add(p.corners[2], U, -2.0 * h);
}

Vec3 ExploreSlabDirection(const ExplorePlane& plane)
{
    Vec3 n = Cross(plane.U, plane.W);
    Normalise(n);
    return n;
}

ImageStatus ComputeExploreImage(const MPRVolume& v, const ExplorePlane& plane, MPRImage& out)
{
    if (!HasVolume(v) || !(v.voxelSize > 0.0))
        return ImageStatus::NoImage;
    return Guarded(out, [&](MPRImage& image) {
        Allocate(image, RoundUpTo4(static_cast<int>(2.0 * plane.halfWidthMm / v.voxelSize)),
                 RoundUpTo4(static_cast<int>(plane.heightMm / v.voxelSize)), v.minValue);
        const Vec3& p0 = plane.corners[0];
        Vec3 eu = Add(plane.corners[1], p0, -1.0);
        Vec3 ew = Add(plane.corners[2], p0, -1.0);
        const int nu = std::min(static_cast<int>(Length(eu) + 0.5), image.width);
        const int nw = std::min(static_cast<int>(Length(ew) + 0.5), image.height);
        if (nu <= 0 || nw <= 0)
            return ImageStatus::Ok;
        Normalise(eu);
        Normalise(ew);
        const Vec3 n = ExploreSlabDirection(plane);
        const double half = plane.thicknessMm / (2.0 * v.voxelSize);
        // The points are accumulated by repeated addition, along ew from row to row and along eu within a row.
        std::vector<Vec3> points(std::size_t(nu) * std::size_t(nw));
        Vec3 rowStart = p0;
        for (int r = 0; r < nw; ++r) {
            Vec3 q = rowStart;
            for (int c = 0; c < nu; ++c) {
                points[std::size_t(r) * std::size_t(nu) + std::size_t(c)] = q;
                q = Add(q, eu);
            }
            rowStart = Add(rowStart, ew);
        }
        std::vector<short> picture(std::size_t(nu) * std::size_t(nw));
        ProjectPicture(v, VS_AP, true, nu, nw,
                       [&](int c, int r, RaySegment& s, double* d) {
                           const Vec3& at = points[std::size_t(r) * std::size_t(nu) + std::size_t(c)];
                           s = {{at[0] - half * n[0], at[1] - half * n[1], at[2] - half * n[2]},
                                {at[0] + half * n[0], at[1] + half * n[1], at[2] + half * n[2]}};
                           d[0] = n[0], d[1] = n[1], d[2] = n[2];
                       },
                       picture.data());
        for (int r = 0; r < nw; ++r)
            std::copy_n(picture.begin() + std::ptrdiff_t(r) * nu, nu,
                        image.samples.begin() + std::ptrdiff_t(r) * image.width);
        return ImageStatus::Ok;
    });
}

// --- The cut ------------------------------------------------------------------------------------------------------

std::vector<Vec3> ResamplePath(const MPRCutPath& path)
{
    std::vector<Vec3> list;
    const int count = std::min(path.count, kMaxPathPoints);
    if (count < 1)
        return list;
    const auto pointOf = [&](int k) {
        const PathPoint& p = path.points[std::size_t(k)];
        return Vec3{double(p.x), double(p.y), double(p.z)};
    };
    Vec3 cur = pointOf(0);
    list.push_back(cur);
    double acc = 0.0;
    for (int k = 1; k < count; ++k) {
        Vec3 d = Add(pointOf(k), cur, -1.0);
        const double length = Length(d);
        if (length < kCutMinStep)
            continue;
        Normalise(d);
        acc += length;
        while (acc >= 1.0) {
            cur = Add(cur, d);
            list.push_back(cur);
            acc -= 1.0;
        }
    }
    return list;
}

short SampleVolume(const MPRVolume& v, double x, double y, double z)
{
    if (!(std::fabs(x) < 1.0e9 && std::fabs(y) < 1.0e9 && std::fabs(z) < 1.0e9))
        return OUTSIDE_SAMPLE;
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const int iz = static_cast<int>(z);
    if (!(ix > 0 && ix < v.columns - 1 && iy > 0 && iy < v.rows - 1 && iz >= 0 && iz < v.sliceCount - 1))
        return OUTSIDE_SAMPLE;
    const int fx = static_cast<int>((x - ix) * 1024);
    const int fy = static_cast<int>((y - iy) * 1024);
    const int fz = static_cast<int>((z - iz) * 1024);
    const auto s = [&](int dx, int dy, int dz) -> int {
        return v.slices[iz + dz][std::ptrdiff_t(iy + dy) * v.columns + ix + dx];
    };
    const int a = s(0, 0, 0) + ((fx * (s(1, 0, 0) - s(0, 0, 0))) >> 10);
    const int b = s(0, 1, 0) + ((fx * (s(1, 1, 0) - s(0, 1, 0))) >> 10);
    const int m = a + ((fy * (b - a)) >> 10);
    const int c = s(0, 0, 1) + ((fx * (s(1, 0, 1) - s(0, 0, 1))) >> 10);
    const int d = s(0, 1, 1) + ((fx * (s(1, 1, 1) - s(0, 1, 1))) >> 10);
    const int e = c + ((fy * (d - c)) >> 10);
    return static_cast<short>(m + ((fz * (e - m)) >> 10));
}

ImageStatus ComputeCut(const MPRVolume& v, const MPRCutPath& path, int window, const CutSizes& sizes, MPRImage& out)
{
    if (!HasVolume(v) || path.count < 1 || window < 0 || window > 2)
        return ImageStatus::NoImage;
    return Guarded(out, [&](MPRImage& image) {
        const std::vector<Vec3> list = ResamplePath(path);
        const int n = static_cast<int>(list.size());
        int width = n;
        int height = sizes.sagittalHeight;
        if (window == kSagittalWindow) {
            height = n;
            width = sizes.axialWidth;
        } else if (window == kCoronalWindow) {
            height = n;
            width = sizes.axialHeight;
        }
        width = RoundUpTo4(width);
        height = RoundUpTo4(height);
        if (width <= 0 || height <= 0)
            return ImageStatus::NoImage;
        Allocate(image, width, height, v.minValue);
        const bool rotated = IsRotated(v);
        const CQuaternion turn = rotated ? v.rotation->Quaternion() : CQuaternion();
        const auto put = [&](int c, int r, double x, double y, double z) {
            if (rotated)
                v.rotation->RotatePoint(turn, &x, &y, &z);
            const short value = SampleVolume(v, x, y, z);
            if (value != OUTSIDE_SAMPLE)
                image.samples[std::size_t(r) * std::size_t(width) + std::size_t(c)] = value;
        };
        // The rows are shared among the worker pool's threads; every pixel is sampled on its own.
        if (window == kAxialWindow && !rotated) {
            // Unturned, every row samples its own slice at the same points: their voxels and fractions are found
            // once, and each pixel is SampleVolume's at a whole slice (no fraction between slices).
            struct Point {
                std::ptrdiff_t offset;   // -1: outside the sampled columns and rows
                int fx, fy;
            };
            std::vector<Point> points(std::size_t(n), Point{-1, 0, 0});
            for (int j = 0; j < n; ++j) {
                const double x = list[std::size_t(j)][0];
                const double y = list[std::size_t(j)][1];
                if (!(std::fabs(x) < 1.0e9 && std::fabs(y) < 1.0e9))
                    continue;
                const int ix = static_cast<int>(x);
                const int iy = static_cast<int>(y);
                if (ix > 0 && ix < v.columns - 1 && iy > 0 && iy < v.rows - 1)
                    points[std::size_t(j)] = {std::ptrdiff_t(iy) * v.columns + ix, static_cast<int>((x - ix) * 1024),
                                              static_cast<int>((y - iy) * 1024)};
            }
            const int rows = std::max(0, std::min(height - kCutBorder, v.sliceCount - 1));
            const std::ptrdiff_t below = v.columns;
            vx::WorkerPool::Shared().ForEach(rows, ThreadsFor(v, rows), [&](int r, int) {
                const short* slice = v.slices[r];
                short* out = image.samples.data() + std::size_t(r) * std::size_t(width);
                for (int j = 0; j < n; ++j) {
                    const Point& p = points[std::size_t(j)];
                    if (p.offset < 0)
                        continue;
                    const short* q = slice + p.offset;
                    const int a = q[0] + ((p.fx * (q[1] - q[0])) >> 10);
                    const int b = q[below] + ((p.fx * (q[below + 1] - q[below])) >> 10);
                    const short value = static_cast<short>(a + ((p.fy * (b - a)) >> 10));
                    if (value != OUTSIDE_SAMPLE)
                        out[j] = value;
                }
            });
        } else if (window == kAxialWindow) {
            const int rows = height - kCutBorder;
            vx::WorkerPool::Shared().ForEach(rows, ThreadsFor(v, rows), [&](int r, int) {
                for (int j = 0; j < n; ++j)
                    put(j, r, list[std::size_t(j)][0], list[std::size_t(j)][1], double(r));
            });
        } else {
            vx::WorkerPool::Shared().ForEach(n, ThreadsFor(v, n), [&](int j, int) {
                const Vec3& p = list[std::size_t(j)];
                for (int c = width - 1; c >= kCutBorder; --c) {
                    if (window == kSagittalWindow)
                        put(c, j, double(c - kCutBorder), p[1], p[2]);
                    else
                        put(c, j, p[0], double(c - kCutBorder), p[2]);
                }
            });
        }
        return ImageStatus::Ok;
    });
}

} // namespace vx::mpr
