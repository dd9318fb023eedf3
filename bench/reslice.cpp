// Speed of the reslice and projection engine on a CT-sized volume: the turned thin slice sampler, each Preview
// projection (maximum and mean, unrotated and turned 20/10/5 degrees, step 2 and step 1) on one thread and the three
// views together, the three rotated views at step 1 as the program computes them after a rotation release (their rows
// shared by the whole worker pool), the full maximum projection on 1 thread and on every core, and an oblique
// 512 x 512 thin slice: the MPR screen's axial slab one voxel thin through the centre, turned 20/10/5 degrees, taken
// by the sampler the screen calls, as it calls it, on 1 thread and on the worker pool's threads.
// References, always at the same thread count as what they are compared with (the worker pool's threads on both
// sides): memcpy of the whole volume, and a plain streaming maximum loop over the slices for the projection along z.
// Where the benchmark is built with VTK, vtkImageReslice (linear interpolation) is timed on the same oblique slice and
// on a full maximum projection, with VTK held to the same thread count.
//
// Every output is checked, and the benchmark ends with exit code 1 when one is off by more than its stated tolerance
// (the largest error is printed): unrotated maximum and mean projections of each view voxel for voxel against a
// brute-force loop over the sampled voxels (none); rotated projections against the engine's own ray-by-ray walk
// (none); the oblique slice against VTK's (kVtkTolerance, fixed-point against floating-point weights).
//
// Usage: reslice [columns rows slices [runs [lanes]]]     defaults: 512 512 at 400 and at 500 slices, 5 timed runs after
// one warm-up (medians; the thin slices at least 31), the widest lanes the CPU has; lanes 8 or 1 times the engine as on
// a CPU without the wider ones

#include "bench/BenchTiming.h"
#include "platform/LargeBlock.h"
#include "platform/WorkerPool.h"
#include "tests/volume/ResliceFixtures.h"
#include "volume/PreviewProjections.h"
#include "volume/TurnedSlice.h"
#include "volume/VolumeRotation.h"
#include "volume/VolumeState.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef VEXA_HAVE_VTK
#include "bench/BenchVtk.h"

#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#endif

namespace {

using vx::bench::MedianMs;
using vx::bench::MedianPairMs;

constexpr double kPi = 3.14159265358979323846;

int g_runs = 5;
// The thin slices take a millisecond or two: their medians are taken over more runs, so that a run slowed by the
// machine's other work does not decide them.
int SliceRuns() { return std::max(g_runs, 31); }

// One contiguous block with a pointer per slice, held as the program holds a loaded volume (one large block, on huge
// pages where the system offers them), filled with a head-like phantom: air, an ellipsoid of soft tissue with a bone
// shell, a dense jaw-like block and some noise.
struct Volume {
    int columns, rows, slices;
    vx::LargeBlock large;
    short* block;
    std::vector<short*> pointers;
    // The volume's number, as the program gives every volume it loads: the engine keeps its brick table under it.
    std::uint64_t generation = NewVolumeGeneration();

    Volume(int c, int r, int s)
        : columns(c), rows(r), slices(s),
          block(static_cast<short*>(large.Obtain(std::size_t(c) * r * s * sizeof(short))))
    {
        if (!block) {
            std::fprintf(stderr, "reslice: no memory for a %d x %d x %d volume\n", c, r, s);
            std::exit(2);
        }
        for (int z = 0; z < s; ++z) {
            short* slice = block + std::size_t(z) * c * r;
            pointers.push_back(slice);
            const double dz = (z - s / 2.0) / (0.45 * s);
            for (int y = 0; y < r; ++y) {
                const double dy = (y - r / 2.0) / (0.4 * r);
                for (int x = 0; x < c; ++x) {
                    const double dx = (x - c / 2.0) / (0.42 * c);
                    const double q = dx * dx + dy * dy + dz * dz;
                    int v = q < 0.72 ? 40 + ((x * 7 + y * 13 + z * 3) & 63) : (q < 1.0 ? 1100 + ((x + y) & 255) : -1000);
                    if (y > r * 0.55 && y < r * 0.7 && std::abs(x - c / 2) < c / 5 && z > s / 4 && z < s / 2)
                        v = 2200 + (z & 127);
                    slice[std::size_t(y) * c + x] = static_cast<short>(v);
                }
            }
        }
    }
    AppInputs App(const QString& workup = QString()) const
    {
        AppInputs app;
        app.ppSlices = pointers.data();
        app.nColumns = columns;
        app.nRows = rows;
        app.nSlices = slices;
        app.dVoxelSize = 0.3;
        app.nVolumeGeneration = generation;
        app.szWorkupFolder = workup;
        return app;
    }
};

void Turn(CVolumeRotation& rotation, bool rotated)
{
    rotation.Reset();
    if (rotated) {
        rotation.RotateAboutAxis(0, 20 * kPi / 180);
        rotation.RotateAboutAxis(1, 10 * kPi / 180);
        rotation.RotateAboutAxis(2, 5 * kPi / 180);
    }
}

// A Preview job's settings for one view, computed at `step` and enlarged to the Preview size.
void SetUpView(CWorkerThreadRotateVolume& e, const Volume& v, CVolumeRotation& rotation, int kind, int average,
               int step, short* output)
{
    e.m_App = v.App();
    e.m_pRotation = &rotation;
    e.m_nViewKind = kind;
    e.m_nBoxX = v.columns, e.m_nBoxY = v.rows, e.m_nBoxZ = v.slices;
    e.m_nStep = step;
    e.m_nOutSizeX = v.columns / step, e.m_nOutSizeY = v.rows / step, e.m_nOutSizeZ = v.slices / step;
    e.m_psOutput = output;
    e.m_nOutWidth = kind == 28 ? v.rows : v.columns;
    e.m_nOutHeight = kind == 26 ? v.rows : v.slices;
    e.m_sFill = AIR_SAMPLE;
    e.m_bAverage = average;
    e.m_bPollCancel = false;
    e.SetupFromRotation();
}

const char* KindName(int kind) { return kind == 26 ? "CC" : (kind == 27 ? "AP" : "RL"); }

// The MPR screen's turned axial slab one voxel thin at the centre slice, size x size pixels centred on the rotation's
// centre (the centre of the volume): pixel (c, r) at (columns / 2 - size / 2 + c, rows / 2 - size / 2 + r, slices / 2)
// turned with the volume.
TurnedPlane CentrePlane(const Volume& v, int size)
{
    TurnedPlane plane;
    plane.origin[0] = v.columns / 2 - size / 2;
    plane.origin[1] = v.rows / 2 - size / 2;
    plane.origin[2] = v.slices / 2;
    plane.width = plane.height = size;
    return plane;
}

// The slice's mean samples (the sample itself, -32500 outside), its rows shared among `threads` threads of the
// worker pool, as the screen takes them.
void ObliqueSlice(const Volume& v, const CVolumeRotation& rotation, const TurnedPlane& plane, short* out, int threads)
{
    SampleTurnedPlane(v.App(), rotation, plane, true, threads, out);
}

// memcpy of the whole volume, in `threads` equal parts on the worker pool.
void CopyVolume(const Volume& v, short* to, int threads)
{
    const std::size_t total = std::size_t(v.columns) * v.rows * v.slices;
    vx::WorkerPool::Shared().Run(threads, [&](int t) {
        const std::size_t a = total * t / threads;
        const std::size_t b = total * (t + 1) / threads;
        std::memcpy(to + a, v.block + a, (b - a) * sizeof(short));
    });
}

// The plain streaming maximum along z: every pixel the maximum of its column over slices 0 .. slices - 2 (the
// slices the engine samples), the image rows shared in equal parts among `threads` threads of the worker pool.
void StreamingMax(const Volume& v, short* out, int threads)
{
    const int c = v.columns;
    vx::WorkerPool::Shared().Run(threads, [&](int t) {
        const std::size_t a = std::size_t(c) * (v.rows * t / threads);
        const std::size_t b = std::size_t(c) * (v.rows * (t + 1) / threads);
        std::fill(out + a, out + b, short(-32768));
        for (int z = 0; z + 1 < v.slices; ++z) {
            const short* s = v.pointers[z];
            for (std::size_t i = a; i < b; ++i)
                out[i] = std::max(out[i], s[i]);
        }
    });
}

// The largest difference of two images; pixels where `expected` is -32500 are not compared when `skipMissing`.
int LargestError(const short* got, const short* expected, std::size_t count, bool skipMissing = false)
{
    int largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (skipMissing && (expected[i] == OUTSIDE_SAMPLE || got[i] == OUTSIDE_SAMPLE))
            continue;
        largest = std::max(largest, std::abs(got[i] - expected[i]));
    }
    return largest;
}

bool g_failed = false;

#ifdef VEXA_HAVE_VTK
// VTK interpolates with floating-point weights, the engine with 10-bit fixed-point ones truncated at each of its
// seven steps: a few units on the phantom's edges of 2000 and more.
constexpr int kVtkTolerance = 16;
#endif

// Prints the check's outcome; a largest error beyond the tolerance fails the benchmark.
void Check(const std::string& what, int largest, int tolerance)
{
    const bool ok = largest <= tolerance;
    std::printf("check %s: %s, largest error %d (tolerance %d)\n", what.c_str(), ok ? "ok" : "FAILED", largest,
                tolerance);
    g_failed = g_failed || !ok;
}

// An unrotated view at step 1 voxel for voxel: pixel (k, r) is the maximum or the mean of the voxels its ray samples
// (x and y one voxel off the edges, z up to slices - 2), or the fill where it samples none.
std::vector<short> BruteForceView(const Volume& v, int kind, bool average, short fill)
{
    const int c = v.columns, r = v.rows, s = v.slices;
    const int width = kind == 28 ? r : c;
    const int height = kind == 26 ? r : s;
    std::vector<short> image(std::size_t(width) * height, fill);
    const int axis = kind == 26 ? 2 : (kind == 27 ? 1 : 0);
    const int lo[3] = {1, 1, 0};
    const int hi[3] = {c - 2, r - 2, s - 2};
    // Box faces: the half box around the centre (sizes halved as integers) on every axis.
    const int centre[3] = {c / 2, r / 2, s / 2};
    const int size[3] = {c, r, s};
    for (int row = 0; row < height; ++row) {
        for (int k = 0; k < width; ++k) {
            double start[3] = {0, 0, 0};
            if (kind == 26)
                start[0] = centre[0] - c / 2 + k, start[1] = centre[1] - 0.5 * r + row;
            else if (kind == 27)
                start[0] = centre[0] - c / 2 + k, start[2] = centre[2] - 0.5 * s + row;
            else
                start[1] = centre[1] + r / 2 - k, start[2] = centre[2] - 0.5 * s + row;
            int p[3] = {0, 0, 0};
            bool inside = true, sampled = true;
            for (int a = 0; a < 3; ++a) {
                if (a == axis)
                    continue;
                p[a] = int(start[a]);
                inside = inside && start[a] >= 0 && start[a] < size[a];
                sampled = sampled && p[a] >= lo[a] && p[a] <= hi[a];
            }
            if (!inside || !sampled)
                continue;
            const int first = std::max(lo[axis], centre[axis] - size[axis] / 2);
            const int last = std::min(hi[axis], centre[axis] + size[axis] / 2 - 1);
            int best = fill;
            long long sum = 0, kept = 0;
            for (p[axis] = first; p[axis] <= last; ++p[axis]) {
                const short value = v.pointers[p[2]][std::size_t(p[1]) * c + p[0]];
                if (value == OUTSIDE_SAMPLE)
                    continue;
                best = std::max<int>(best, value);
                sum += value;
                ++kept;
            }
            short& pixel = image[std::size_t(row) * width + k];
            if (!average)
                pixel = short(best);
            else if (kept)
                pixel = short(double(sum) / double(kept));
        }
    }
    return image;
}

// Every figure and check of one volume size; `threads` is the worker pool's thread count.
void RunSize(int columns, int rows, int slices, int threads)
{
    const Volume volume(columns, rows, slices);
    const std::size_t voxels = std::size_t(columns) * rows * slices;
    const std::size_t bytes = voxels * sizeof(short);
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows) + "x" + std::to_string(slices);
    const char* sz = size.c_str();
    std::printf("volume: %s voxels, %.0f MB, %d threads\n", sz, bytes / 1e6, threads);

    // Physical references: memcpy of the whole volume into memory already touched, on 1 and on all threads.
    std::unique_ptr<short[]> copy(new short[voxels]);
    std::memset(copy.get(), 0, bytes);
    double memcpyMs[2];
    const int counts[2] = {1, threads};
    for (int c = 0; c < 2; ++c) {
        memcpyMs[c] = MedianMs(g_runs, [&] { CopyVolume(volume, copy.get(), counts[c]); });
        std::printf("memcpy whole volume %s %d threads: %.2f ms\n", sz, counts[c], memcpyMs[c]);
    }
    Check("memcpy " + size, std::memcmp(copy.get(), volume.block, bytes) == 0 ? 0 : 1, 0);
    copy.reset();

    CVolumeRotation rotation;
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);

    // The sampler on its own: the turned slice through the centre, one thread.
    {
        Turn(rotation, true);
        const int side = std::min(columns, rows);
        const TurnedPlane plane = CentrePlane(volume, side);
        std::vector<short> out(std::size_t(side) * side);
        const double ms = MedianMs(SliceRuns(), [&] { ObliqueSlice(volume, rotation, plane, out.data(), 1); });
        std::printf("trilinear sampler %s: %.1f Msamples/s\n", sz, double(side) * side / ms / 1e3);
    }

    std::vector<short> outputs[3];
    for (auto& o : outputs)
        o.resize(std::size_t(std::max(columns, rows)) * std::max(rows, slices));
    for (int step : {2, 1}) {
        for (bool rotated : {false, true}) {
            Turn(rotation, rotated);
            const char* turn = rotated ? "rotated 20/10/5" : "unrotated";
            for (int average : {0, 1}) {
                const char* mode = average ? "mean" : "max";
                for (int kind : {26, 27, 28}) {
                    CWorkerThreadRotateVolume e;
                    SetUpView(e, volume, rotation, kind, average, step, outputs[kind - 26].data());
                    const double ms = MedianMs(g_runs, [&] { e.RenderRotatedView(); });
                    std::printf("preview %s %s %s step %d %s 1 thread: %.2f ms\n", KindName(kind), mode, turn, step,
                                sz, ms);
                    if (step != 1)
                        continue;
                    // The view at step 1 against its reference.
                    const std::size_t n = std::size_t(e.m_nWorkWidth) * e.m_nWorkHeight;
                    const std::vector<short> expected =
                        rotated ? vx::test::ReferenceView(e) : BruteForceView(volume, kind, average, e.m_sFill);
                    const std::string what = std::string(KindName(kind)) + " " + mode + " " + turn + " " + size +
                                             (rotated ? " against the ray-by-ray walk" : " against the voxel loop");
                    Check(what, LargestError(outputs[kind - 26].data(), expected.data(), n), 0);
                }
                // The three views side by side, each on its own thread.
                CWorkerThreadRotateVolume jobs[3];
                for (int kind : {26, 27, 28})
                    SetUpView(jobs[kind - 26], volume, rotation, kind, average, step, outputs[kind - 26].data());
                const double together = MedianMs(g_runs, [&] {
                    std::thread a([&] { jobs[0].RenderRotatedView(); });
                    std::thread b([&] { jobs[1].RenderRotatedView(); });
                    jobs[2].RenderRotatedView();
                    a.join();
                    b.join();
                });
                std::printf("preview three together %s %s step %d %s: %.2f ms\n", mode, turn, step, sz, together);
            }
        }
    }
    // The Preview jobs as the main window runs them (step 2, cache files written), rows shared by the pool.
    {
        QTemporaryDir workup;
        Turn(rotation, true);
        CPreviewProjections owner;
        const int average[3] = {0, 0, 0};
        for (int perJob : {1, std::max(1, threads / 3), threads}) {
            const double ms = MedianMs(g_runs, [&] {
                BuildPreviewProjections(owner, rotation, volume.App(workup.path()), AIR_SAMPLE, average, perJob);
            });
            std::printf("preview jobs max rotated 20/10/5 step 2 with cache files %s, %d threads per job: %.2f ms\n",
                        sz, perJob, ms);
        }
        // The three rotated views at step 1 as the program computes them after a rotation release: three jobs whose
        // rows share the whole pool.
        for (int mode : {0, 1}) {
            const int modes[3] = {mode, mode, mode};
            const double ms = MedianMs(g_runs, [&] {
                BuildPreviewProjections(owner, rotation, volume.App(workup.path()), AIR_SAMPLE, modes, 0, 1);
            });
            std::printf("preview three rotated views after a rotation release %s rotated 20/10/5 step 1 %s, %d "
                        "threads: %.2f ms (goal %d ms)\n",
                        mode ? "mean" : "max", sz, threads, ms, mode ? 400 : 250);
        }
    }

    // The full maximum projection along z at step 1 against the plain streaming loop and memcpy, thread for thread.
    std::vector<short> plain(std::size_t(columns) * rows);
    double plainMs[2];
    for (int c = 0; c < 2; ++c) {
        plainMs[c] = MedianMs(g_runs, [&] { StreamingMax(volume, plain.data(), counts[c]); });
        std::printf("plain streaming maximum loop %s %d threads: %.2f ms\n", sz, counts[c], plainMs[c]);
    }
    for (bool rotated : {false, true}) {
        Turn(rotation, rotated);
        const char* turn = rotated ? "rotated 20/10/5" : "unrotated";
        for (int c = 0; c < 2; ++c) {
            CWorkerThreadRotateVolume e;
            SetUpView(e, volume, rotation, 26, 0, 1, outputs[0].data());
            e.m_nRowThreads = counts[c];
            const double ms = MedianMs(g_runs, [&] { e.RenderRotatedView(); });
            std::printf("full maximum projection %s %s %d threads: %.2f ms\n", turn, sz, counts[c], ms);
            std::printf("ratio full maximum projection %s %s %d threads / memcpy %d threads: %.2f\n", turn, sz,
                        counts[c], counts[c], ms / memcpyMs[c]);
            if (!rotated)
                std::printf("ratio full maximum projection %s %s %d threads / plain streaming maximum loop %d "
                            "threads: %.2f\n",
                            turn, sz, counts[c], counts[c], ms / plainMs[c]);
            if (!rotated && c == 1) {
                // The plain loop's pixels inside the sampled columns are the projection's.
                int largest = 0;
                for (int y = 1; y + 1 < rows; ++y)
                    for (int x = 1; x + 1 < columns; ++x)
                        largest = std::max(largest, std::abs(outputs[0][std::size_t(y) * columns + x] -
                                                             std::max<int>(-1000, plain[std::size_t(y) * columns + x])));
                Check(std::string("full maximum projection ") + sz + " against the plain streaming loop", largest, 0);
            }
            if (rotated && c == 1) {
                const std::vector<short> expected = vx::test::ReferenceView(e);
                Check(std::string("full maximum projection ") + turn + " " + sz + " against the ray-by-ray walk",
                      LargestError(outputs[0].data(), expected.data(), std::size_t(e.m_nWorkWidth) * e.m_nWorkHeight),
                      0);
            }
        }
    }

    // The oblique thin slice of a screen: 512 x 512 samples in the turned plane through the centre.
    Turn(rotation, true);
    const int sliceSize = 512;
    const TurnedPlane plane = CentrePlane(volume, sliceSize);
    std::vector<short> slice(std::size_t(sliceSize) * sliceSize);
    double obliqueMs[2];
    for (int c = 0; c < 2; ++c) {
        obliqueMs[c] = MedianMs(SliceRuns(), [&] { ObliqueSlice(volume, rotation, plane, slice.data(), counts[c]); });
        std::printf("oblique thin slice 512x512 %s %d threads: %.3f ms\n", sz, counts[c], obliqueMs[c]);
    }

#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(volume.block, vtkIdType(voxels), 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(columns, rows, slices);
    image->SetSpacing(1, 1, 1);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);

    // The same plane: output pixel (i, j) at the turned corner + i u + j w, u and w the turned x and y axes.
    const CQuaternion turn = rotation.Quaternion();
    double u[3] = {1.0, 0.0, 0.0}, w[3] = {0.0, 1.0, 0.0};
    turn.Rotate(&u[0], &u[1], &u[2]);
    turn.Rotate(&w[0], &w[1], &w[2]);
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    double corner[3] = {plane.origin[0], plane.origin[1], plane.origin[2]};
    rotation.RotatePoint(turn, &corner[0], &corner[1], &corner[2]);
    auto makeOblique = [&](vtkImageReslice* reslice, int count) {
        reslice->SetInputData(image);
        reslice->SetResliceAxesDirectionCosines(u[0], u[1], u[2], w[0], w[1], w[2], n[0], n[1], n[2]);
        reslice->SetResliceAxesOrigin(corner[0], corner[1], corner[2]);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        reslice->SetOutputExtent(0, sliceSize - 1, 0, sliceSize - 1, 0, 0);
        reslice->SetInterpolationModeToLinear();
        reslice->SetBackgroundLevel(OUTSIDE_SAMPLE);
        vx::bench::HoldVtkThreads(reslice, count);
    };
    auto update = [](vtkImageReslice* reslice) {
        reslice->Modified();
        reslice->Update();
    };
    for (int c = 0; c < 2; ++c) {
        vtkNew<vtkImageReslice> reslice;
        makeOblique(reslice, counts[c]);
        vx::bench::PrintVtkThreads("oblique slice", reslice);
        // Ours and VTK's timed in turn, so that both see the same load on the machine.
        const auto [oursMs, vtkMs] = MedianPairMs(
            SliceRuns(), [&] { ObliqueSlice(volume, rotation, plane, slice.data(), counts[c]); },
            [&] { update(reslice); });
        std::printf("oblique thin slice 512x512 %s %d threads, timed with vtk: %.3f ms\n", sz, counts[c], oursMs);
        std::printf("vtk oblique slice 512x512 %s %d threads: %.3f ms\n", sz, counts[c], vtkMs);
        std::printf("ratio oblique thin slice %s %d threads / vtk %d threads: %.2f\n", sz, counts[c], counts[c],
                    oursMs / vtkMs);
        // The two slices agree (apart from the outermost voxels, which this engine never samples).
        const short* theirs = static_cast<const short*>(reslice->GetOutput()->GetScalarPointer());
        Check(std::string("oblique slice ") + sz + " against vtk", LargestError(slice.data(), theirs, slice.size(), true),
              kVtkTolerance);
    }

    CWorkerThreadRotateVolume fullMip;
    Turn(rotation, false);
    SetUpView(fullMip, volume, rotation, 26, 0, 1, outputs[0].data());
    for (int c = 0; c < 2; ++c) {
        vtkNew<vtkImageReslice> mip;
        mip->SetInputData(image);
        mip->SetResliceAxesOrigin(0, 0, (slices - 1) / 2.0);
        mip->SetOutputSpacing(1, 1, 1);
        mip->SetOutputOrigin(0, 0, 0);
        mip->SetOutputExtent(0, columns - 1, 0, rows - 1, 0, 0);
        mip->SetOutputDimensionality(2);
        mip->SetSlabNumberOfSlices(slices);
        mip->SetSlabModeToMax();
        mip->SetInterpolationModeToLinear();
        vx::bench::HoldVtkThreads(mip, counts[c]);
        vx::bench::PrintVtkThreads("full maximum projection", mip);
        fullMip.m_nRowThreads = counts[c];
        const auto [oursMs, vtkMs] =
            MedianPairMs(g_runs, [&] { fullMip.RenderRotatedView(); }, [&] { update(mip); });
        std::printf("full maximum projection unrotated %s %d threads, timed with vtk: %.2f ms\n", sz, counts[c], oursMs);
        std::printf("vtk full maximum projection %s %d threads: %.2f ms\n", sz, counts[c], vtkMs);
        std::printf("ratio full maximum projection unrotated %s %d threads / vtk %d threads: %.2f\n", sz, counts[c],
                    counts[c], oursMs / vtkMs);
    }
#else
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> depths = {400, 500};
    int columns = 512, rows = 512;
    if (argc > 3) {
        columns = std::atoi(argv[1]);
        rows = std::atoi(argv[2]);
        depths = {std::atoi(argv[3])};
    }
    if (argc > 4)
        g_runs = std::max(1, std::atoi(argv[4]));
    if (argc > 5) {
        LimitProjectionLanes(std::atoi(argv[5]));
        std::printf("lanes: at most %d\n", std::atoi(argv[5]));
    }
    if (columns < 8 || rows < 8 || depths[0] < 8) {
        std::fprintf(stderr, "usage: reslice [columns rows slices [runs [lanes]]]\n");
        return 2;
    }
    // The heap kept as the program keeps it for its pictures: a slice's picture made again and again reuses its pages.
    vx::KeepPictureMemoryWarm();
    const int threads = vx::WorkerPool::Shared().Threads();
    for (int slices : depths)
        RunSize(columns, rows, slices, threads);
    if (g_failed)
        std::printf("checks: FAILED\n");
    else
        std::printf("checks: every output within its tolerance\n");
    return g_failed ? 1 : 0;
}
