// Speed of the reslice and projection engine on a CT-sized volume: the trilinear sampler, each Preview projection
// (maximum and mean, unrotated and turned 20/10/5 degrees, step 2 and step 1) on one thread and the three views
// together, an oblique 512 x 512 thin slice, and one memcpy of the whole volume as the physical reference. Where the
// benchmark is built with VTK, vtkImageReslice (linear interpolation) is timed on the same oblique slice and on a
// full maximum projection.
//
// Usage: reslice [columns rows slices [runs]]     defaults: 512 512 400, 5 timed runs after one warm-up (medians)

#include "bench/BenchTiming.h"
#include "volume/PreviewProjections.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef VEXA_HAVE_VTK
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

// One contiguous block with a pointer per slice, filled with a head-like phantom: air, an ellipsoid of soft tissue
// with a bone shell, a dense jaw-like block and some noise.
struct Volume {
    int columns, rows, slices;
    std::unique_ptr<short[]> block;
    std::vector<short*> pointers;

    Volume(int c, int r, int s) : columns(c), rows(r), slices(s), block(new short[std::size_t(c) * r * s])
    {
        for (int z = 0; z < s; ++z) {
            short* slice = block.get() + std::size_t(z) * c * r;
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

// The oblique slice through the centre in the plane of the turned x and y axes, as a screen builds it: each row
// starts at a fixed-point position and steps by the fixed-point column axis (the engine's row sampler).
void ObliqueSlice(CWorkerThreadRotateVolume& e, const double centre[3], int size, short* out, int firstRow = 0,
                  int rowStride = 1)
{
    constexpr double kFixed = 1024.0 * 1024.0;
    const double* u = e.m_vBasisX;
    const double* w = e.m_vBasisY;
    const double half = size / 2.0;
    const std::int64_t step[3] = {std::llround(kFixed * u[0]), std::llround(kFixed * u[1]), std::llround(kFixed * u[2])};
    for (int r = firstRow; r < size; r += rowStride) {
        std::int64_t start[3];
        for (int i = 0; i < 3; ++i)
            start[i] = std::llround(kFixed * (centre[i] + (r - half) * w[i] - half * u[i]));
        e.SampleRow(start, step, size, out + std::size_t(r) * size);
    }
}

// The same slice with its rows shared among `threads` threads (identical samples).
void ObliqueSliceThreaded(CWorkerThreadRotateVolume& e, const double centre[3], int size, short* out, int threads)
{
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back([&, t] { ObliqueSlice(e, centre, size, out, t, threads); });
    ObliqueSlice(e, centre, size, out, 0, threads);
    for (auto& h : helpers)
        h.join();
}

} // namespace

int main(int argc, char** argv)
{
    const int columns = argc > 3 ? std::atoi(argv[1]) : 512;
    const int rows = argc > 3 ? std::atoi(argv[2]) : 512;
    const int slices = argc > 3 ? std::atoi(argv[3]) : 400;
    if (argc > 4)
        g_runs = std::max(1, std::atoi(argv[4]));
    if (columns < 8 || rows < 8 || slices < 8) {
        std::fprintf(stderr, "usage: reslice [columns rows slices [runs]]\n");
        return 2;
    }
    const Volume volume(columns, rows, slices);
    const std::size_t bytes = std::size_t(columns) * rows * slices * sizeof(short);
    std::printf("volume: %dx%dx%d voxels, %.0f MB\n", columns, rows, slices, bytes / 1e6);

    // Physical reference: one memcpy of the whole volume into memory already touched.
    std::unique_ptr<short[]> copy(new short[bytes / 2]);
    std::memset(copy.get(), 0, bytes);
    const double memcpyMs = MedianMs(g_runs, [&] { std::memcpy(copy.get(), volume.block.get(), bytes); });
    std::printf("memcpy whole volume: %.2f ms\n", memcpyMs);
    std::printf("memcpy bandwidth: %.2f GB/s\n", bytes / memcpyMs / 1e6);
    copy.reset();

    CVolumeRotation rotation;
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);

    // The sampler on its own: positions along turned rows through the volume.
    {
        Turn(rotation, true);
        CWorkerThreadRotateVolume e;
        SetUpView(e, volume, rotation, 26, 0, 1, nullptr);
        const int size = std::min(columns, rows);
        std::vector<short> out(std::size_t(size) * size);
        const double centre[3] = {columns / 2.0, rows / 2.0, slices / 2.0};
        const double ms = MedianMs(g_runs, [&] { ObliqueSlice(e, centre, size, out.data()); });
        std::printf("trilinear sampler: %.1f Msamples/s\n", double(size) * size / ms / 1e3);
    }

    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    double fullMaxMs = 0.0;
    std::vector<short> outputs[3];
    for (int i = 0; i < 3; ++i)
        outputs[i].resize(std::size_t(std::max(columns, rows)) * std::max(rows, slices));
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
                    std::printf("preview %s %s %s step %d single-thread: %.2f ms\n", KindName(kind), mode, turn, step, ms);
                    if (kind == 26 && step == 1 && !rotated && !average)
                        fullMaxMs = ms;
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
                std::printf("preview three together %s %s step %d: %.2f ms\n", mode, turn, step, together);
            }
        }
    }
    // The Preview jobs as the main window runs them (step 2, cache files written), rows shared by all cores.
    {
        QTemporaryDir workup;
        Turn(rotation, true);
        CPreviewProjections owner;
        const int average[3] = {0, 0, 0};
        for (unsigned perJob : {1u, std::max(1u, hardware / 3), hardware}) {
            const double ms = MedianMs(g_runs, [&] {
                BuildPreviewProjections(owner, rotation, volume.App(workup.path()), AIR_SAMPLE, average, int(perJob));
            });
            std::printf("preview jobs max rotated 20/10/5 step 2 with cache files, %u threads per job: %.2f ms\n",
                        perJob, ms);
        }
    }
    std::printf("full maximum projection (CC step 1 unrotated) single-thread: %.2f ms\n", fullMaxMs);
    std::printf("ratio full maximum projection / memcpy: %.2f\n", fullMaxMs / memcpyMs);
    for (bool rotated : {false, true}) {
        Turn(rotation, rotated);
        CWorkerThreadRotateVolume e;
        SetUpView(e, volume, rotation, 26, 0, 1, outputs[0].data());
        e.m_nRowThreads = int(hardware);
        const double ms = MedianMs(g_runs, [&] { e.RenderRotatedView(); });
        const char* turn = rotated ? "rotated 20/10/5" : "unrotated";
        std::printf("full maximum projection %s, %u threads: %.2f ms\n", turn, hardware, ms);
        std::printf("ratio full maximum projection %s %u threads / memcpy: %.2f\n", turn, hardware, ms / memcpyMs);
    }

    // The oblique thin slice of a screen: 512 x 512 samples in the turned plane through the centre.
    Turn(rotation, true);
    CWorkerThreadRotateVolume oblique;
    SetUpView(oblique, volume, rotation, 26, 0, 1, nullptr);
    const int sliceSize = 512;
    std::vector<short> slice(std::size_t(sliceSize) * sliceSize);
    const double centre[3] = {columns / 2.0, rows / 2.0, slices / 2.0};
    const double obliqueMs = MedianMs(g_runs, [&] { ObliqueSlice(oblique, centre, sliceSize, slice.data()); });
    std::printf("oblique thin slice 512x512 single-thread: %.3f ms\n", obliqueMs);
    const int sliceThreads = int(std::min(hardware, 4u));
    const double obliqueThreadedMs =
        MedianMs(g_runs, [&] { ObliqueSliceThreaded(oblique, centre, sliceSize, slice.data(), sliceThreads); });
    std::printf("oblique thin slice 512x512 rows on %d threads: %.3f ms\n", sliceThreads, obliqueThreadedMs);

#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(volume.block.get(), vtkIdType(bytes / 2), 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(columns, rows, slices);
    image->SetSpacing(1, 1, 1);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);

    const double* u = oblique.m_vBasisX;
    const double* w = oblique.m_vBasisY;
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    // The same plane: output pixel (i, j) at centre + (i - 256) u + (j - 256) w.
    auto makeOblique = [&](vtkImageReslice* reslice, int threads) {
        reslice->SetInputData(image);
        reslice->SetResliceAxesDirectionCosines(u[0], u[1], u[2], w[0], w[1], w[2], n[0], n[1], n[2]);
        reslice->SetResliceAxesOrigin(centre[0], centre[1], centre[2]);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(-sliceSize / 2.0, -sliceSize / 2.0, 0);
        reslice->SetOutputExtent(0, sliceSize - 1, 0, sliceSize - 1, 0, 0);
        reslice->SetInterpolationModeToLinear();
        reslice->SetBackgroundLevel(OUTSIDE_SAMPLE);
        reslice->SetNumberOfThreads(threads);
    };
    vtkNew<vtkImageReslice> single;
    makeOblique(single, 1);
    vtkNew<vtkImageReslice> threaded;
    makeOblique(threaded, int(hardware));
    auto update = [](vtkImageReslice* reslice) {
        reslice->Modified();
        reslice->Update();
    };
    // Ours and VTK's timed in turn, so that both see the same load on the machine.
    const auto [oursMs, vtkObliqueMs] = MedianPairMs(
        g_runs, [&] { ObliqueSlice(oblique, centre, sliceSize, slice.data()); }, [&] { update(single); });
    const double vtkThreadedMs = MedianMs(g_runs, [&] { update(threaded); });
    {
        // The two slices agree (apart from the outermost voxels, which this engine never samples).
        const short* theirs = static_cast<const short*>(single->GetOutput()->GetScalarPointer());
        long differing = 0;
        for (std::size_t i = 0; i < slice.size(); ++i)
            differing += slice[i] != kOutsideSample && theirs[i] != kOutsideSample && std::abs(slice[i] - theirs[i]) > 2;
        std::printf("oblique slice pixels differing from vtk by more than 2: %ld of %zu\n", differing, slice.size());
    }
    std::printf("oblique thin slice 512x512 single-thread, timed with vtk: %.3f ms\n", oursMs);
    std::printf("vtk oblique slice 512x512 single-thread: %.3f ms\n", vtkObliqueMs);
    std::printf("vtk oblique slice 512x512 %u threads: %.3f ms\n", hardware, vtkThreadedMs);
    std::printf("ratio oblique thin slice / vtk single-thread: %.2f\n", oursMs / vtkObliqueMs);
    std::printf("ratio oblique thin slice rows on %d threads / vtk best: %.2f\n", sliceThreads,
                obliqueThreadedMs / std::min(vtkObliqueMs, vtkThreadedMs));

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
    mip->SetNumberOfThreads(1);
    CWorkerThreadRotateVolume fullMip;
    Turn(rotation, false);
    SetUpView(fullMip, volume, rotation, 26, 0, 1, outputs[0].data());
    const auto [oursMipMs, vtkMipMs] =
        MedianPairMs(g_runs, [&] { fullMip.RenderRotatedView(); }, [&] { update(mip); });
    std::printf("full maximum projection single-thread, timed with vtk: %.2f ms\n", oursMipMs);
    std::printf("vtk full maximum projection single-thread: %.2f ms\n", vtkMipMs);
    std::printf("ratio full maximum projection / vtk single-thread: %.2f\n", oursMipMs / vtkMipMs);
#else
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif
    return 0;
}
