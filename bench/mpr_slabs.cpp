// Speed of the MPR screen's pictures on the head phantom: the axial, sagittal and coronal slabs at thicknesses of 1,
// 6 (the default 2 mm at 0.3 mm), 66 and 500 voxels (150 mm), as the maximum and as the mean, unrotated and under a
// volume turned 10 degrees about z and 5 about x, on 8 threads; the first computation of the screen (the three default
// slabs, without painting); one explore step; and a cut along a 500-point polyline.
// Where the benchmark is built with VTK, vtkImageReslice computes each slab in the same run (Max or Mean slab mode over
// the same 2 (t/2) + 1 samples, linear interpolation, the same output grid, the turned volume through the reslice
// axes), at the same thread count, timed in turn with ours; the ratios are ours divided by VTK's. Each slab is checked
// against VTK's where both sampled inside the volume: the share of pixels that differ by more than 2 is printed, and
// the benchmark ends with exit code 1 when it exceeds 5 %.
//
// Usage: mpr_slabs [columns rows slices [runs]]     defaults: 512 512 400, 5 timed runs after one warm-up

#include "bench/BenchTiming.h"
#include "screens/mpr/model/MPRImages.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef VEXA_HAVE_VTK
#include "bench/BenchVtk.h"

#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#endif

namespace {

using vx::bench::MedianMs;
using namespace vx::mpr;

constexpr double kPi = 3.14159265358979323846;
constexpr int kThreads = 8;
const char* const kPlaneNames[] = {"axial", "sagittal", "coronal"};

int g_runs = 5;
bool g_failed = false;

ImageStatus Slab(const MPRVolume& v, int window, int position, int thickness, int mode, MPRImage& out)
{
    switch (window) {
    case kAxialWindow: return RecalcAxial(v, position, thickness, mode, out);
    case kSagittalWindow: return GetSagital(v, position, thickness, mode, out);
    default: return GetCoronal(v, position, thickness, mode, out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int columns = 512, rows = 512, slices = 400;
    if (argc >= 4) {
        columns = std::atoi(argv[1]);
        rows = std::atoi(argv[2]);
        slices = std::atoi(argv[3]);
    }
    if (argc >= 5)
        g_runs = std::max(1, std::atoi(argv[4]));
    vx::studygen::PhantomSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.3;
    vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<std::int16_t*> pointers = volume.SlicePointers();

    CVolumeRotation rotation;
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);
    MPRVolume v;
    v.slices = pointers.data();
    v.columns = columns;
    v.rows = rows;
    v.sliceCount = slices;
    v.voxelSize = v.sliceThickness = 0.3;
    v.minValue = -1024;
    v.threads = kThreads;
    std::printf("volume: %d x %d x %d at 0.3 mm, %d threads\n", columns, rows, slices, kThreads);
    const int positions[3] = {slices / 2, columns / 2, rows / 2};

#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(volume.samples.data(), vtkIdType(volume.samples.size()), 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(columns, rows, slices);
    image->SetSpacing(1, 1, 1);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);
    vtkNew<vtkImageReslice> reslice;
    reslice->SetInputData(image);
#endif

    for (bool turned : {false, true}) {
        rotation.Reset();
        if (turned) {
            rotation.RotateAboutAxis(0, 10.0 * kPi / 180.0);
            rotation.RotateAboutAxis(2, 5.0 * kPi / 180.0);
        }
        v.rotation = turned ? &rotation : nullptr;
        for (int window = 0; window < 3; ++window)
            for (int thickness : {1, 6, 66, 500})
                for (int mode : {0, 1}) {
                    const std::string name = std::string(kPlaneNames[window]) + " t=" + std::to_string(thickness)
                                             + (mode == 0 ? " mip" : " mean") + (turned ? " turned" : "");
                    MPRImage ours;
                    const int position = positions[window];
#ifdef VEXA_HAVE_VTK
                    // The output grid of the slab: x and y along the picture, z across the plane.
                    Slab(v, window, position, thickness, mode, ours);
                    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
                    double origin[3] = {0, 0, double(position)};
                    if (window == kSagittalWindow) {
                        x[0] = 0, x[1] = -1, y[1] = 0, y[2] = 1, z[0] = 1, z[2] = 0;
                        origin[0] = position, origin[1] = ours.width, origin[2] = 0;
                    } else if (window == kCoronalWindow) {
                        y[1] = 0, y[2] = 1, z[1] = 1, z[2] = 0;
                        origin[1] = position, origin[2] = 0;
                    }
                    if (turned) {
                        rotation.RotateVector(&x[0], &x[1], &x[2]);
                        rotation.RotateVector(&y[0], &y[1], &y[2]);
                        rotation.RotateVector(&z[0], &z[1], &z[2]);
                        rotation.RotatePoint(&origin[0], &origin[1], &origin[2]);
                    }
                    reslice->SetResliceAxesDirectionCosines(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
                    reslice->SetResliceAxesOrigin(origin[0], origin[1], origin[2]);
                    reslice->SetOutputSpacing(1, 1, 1);
                    reslice->SetOutputOrigin(0, 0, 0);
                    reslice->SetOutputExtent(0, ours.width - 1, 0, ours.height - 1, 0, 0);
                    reslice->SetOutputDimensionality(2);
                    reslice->SetInterpolationModeToLinear();
                    reslice->SetBackgroundLevel(mode == 0 ? -1000 : -32500);
                    reslice->SetSlabNumberOfSlices(2 * (thickness / 2) + 1);
                    if (mode == 0)
                        reslice->SetSlabModeToMax();
                    else
                        reslice->SetSlabModeToMean();
                    vx::bench::HoldVtkThreads(reslice, kThreads);
                    const auto [oursMs, vtkMs] = vx::bench::MedianPairMs(
                        g_runs, [&] { Slab(v, window, position, thickness, mode, ours); },
                        [&] {
                            reslice->Modified();
                            reslice->Update();
                        });
                    std::printf("slab %s: %.2f ms\n", name.c_str(), oursMs);
                    std::printf("vtk slab %s: %.2f ms\n", name.c_str(), vtkMs);
                    std::printf("ratio slab %s / vtk: %.2f\n", name.c_str(), oursMs / vtkMs);
                    const short* theirs = static_cast<const short*>(reslice->GetOutput()->GetScalarPointer());
                    long long compared = 0, differing = 0;
                    // The slab's ends clamp differently at the volume's faces: those rows and columns are left out.
                    const int margin = thickness / 2 + 2;
                    for (int r = margin; r < ours.height - margin; ++r)
                        for (int c = margin; c < ours.width - margin; ++c) {
                            const short a = ours.samples[std::size_t(r) * ours.width + c];
                            const short b = theirs[std::size_t(r) * ours.width + c];
                            if (a <= -1000 || b <= -1000)
                                continue;
                            ++compared;
                            differing += std::abs(a - b) > 2 ? 1 : 0;
                        }
                    const double share = compared ? 100.0 * differing / compared : 0.0;
                    std::printf("pixels differing from vtk by more than 2, %s: %.3f %% of %lld\n", name.c_str(),
                                share, compared);
                    if (share > 5.0)
                        g_failed = true;
#else
                    const double ms = MedianMs(g_runs, [&] { Slab(v, window, position, thickness, mode, ours); });
                    std::printf("slab %s: %.2f ms\n", name.c_str(), ms);
#endif
                }
    }
#ifndef VEXA_HAVE_VTK
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif

    // The screen's first computation: the three default slabs (2 mm, radiograph), unrotated.
    v.rotation = nullptr;
    const int slab = SlabOfMm(2.0, 0.3);
    MPRImage a, s, c;
    const double first = MedianMs(g_runs, [&] {
        RecalcAxial(v, positions[0], slab, 1, a);
        GetSagital(v, positions[1], slab, 1, s);
        GetCoronal(v, positions[2], slab, 1, c);
    });
    std::printf("first computation (three default slabs): %.2f ms\n", first);

    // One explore step: the plane turned 3 degrees and its picture.
    ExplorePlane plane;
    UpdateExplorePlane(plane, 0.0, 0.0, 0.0, positions[1], positions[2], positions[0], 0.3, slices);
    MPRImage explore;
    const double step = MedianMs(g_runs, [&] {
        UpdateExplorePlane(plane, 3.0, 0.0, 0.0, positions[1], positions[2], positions[0], 0.3, slices);
        ComputeExploreImage(v, plane, explore);
    });
    std::printf("explore step: %.2f ms\n", step);

    // A cut along a 500-point polyline drawn in the axial window: rows of 40 points 6 voxels apart.
    MPRCutPath path;
    for (int k = 0; k < 500; ++k)
        AppendPathPoint(path, {columns / 4 + (k % 40) * 6, rows / 4 + (k / 40) * 6, 0});
    const CutSizes sizes{RoundUpTo4(columns), RoundUpTo4(rows), RoundUpTo4(slices)};
    MPRImage cut;
    const double cutMs = MedianMs(g_runs, [&] { ComputeCut(v, path, kAxialWindow, sizes, cut); });
    std::printf("cut of 500 points (%d x %d): %.2f ms\n", cut.width, cut.height, cutMs);

    std::printf(g_failed ? "checks: FAILED\n" : "checks: every slab agrees with vtk\n");
    return g_failed ? 1 : 0;
}
