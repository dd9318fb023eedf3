// The Ceph screen's pictures and its airway tagging on a skull phantom (default 512 x 512 x 400 voxels of 0.3 mm):
//  - the panes' computation of the screen's first paint without painting (full lateral, both halves, the 20 mm mid
//    slab), unrotated and turned 10 degrees about z and 5 about y (goals: under 300 ms and 600 ms at 8 threads);
//  - panes 1, 2 and 4 each timed in turn with vtkImageReslice in its Max slab mode over the same columns with linear
//    interpolation and the same thread count (goal: ratio at most 1.0), when built with VTK;
//  - tagging and untagging the airway (seed search, growth, profile, finish; untag), against
//    vtkImageThresholdConnectivity seeded at the same voxel below -600 over the same slices (goal: under 200 ms).
// Usage: ceph_views [--size CxRxS] [--spacing MM] [--threads N] [--runs N]
#include "bench/BenchTiming.h"
#include "bench/BenchVolume.h"
#include "screens/ceph/model/AirwayTagging.h"
#include "screens/ceph/model/CephViews.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef VEXA_HAVE_VTK
#include "bench/BenchVtk.h"

#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkImageThresholdConnectivity.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkShortArray.h>
#endif

using namespace vx::ceph;
using vx::bench::MedianMs;
using vx::bench::MedianPairMs;

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    QCoreApplication app(argc, argv);
    const vx::bench::VolumeOptions o = vx::bench::ParseVolumeOptions(argc, argv);

    vx::studygen::PhantomSpec spec{.columns = o.columns, .rows = o.rows, .slices = o.slices, .voxelSizeMm = o.spacing,
                                   .sliceSpacingMm = o.spacing};
    spec.anatomy = vx::studygen::JawAnatomy::Skull;
    vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<std::int16_t*> slices = volume.SlicePointers();
    const std::string sz = std::to_string(o.columns) + "x" + std::to_string(o.rows) + "x" + std::to_string(o.slices);

    LateralInputs in;
    in.slices = slices.data();
    in.columns = o.columns;
    in.rows = o.rows;
    in.sliceCount = o.slices;
    in.voxelSize = o.spacing;
    in.width = o.rows;
    in.height = o.slices;
    in.threads = o.threads;
    const int mid = MidSlabColumn(0, o.columns);
    CephImage full, right, left, slab;
    auto panes = [&] {
        ComputeFullLateral(in, -1000, full);
        ComputeRightHalf(in, -1000, right);
        ComputeLeftHalf(in, -1000, left);
        ComputeMidSlab(in, mid, 20.0, -1000, slab);
    };
    std::printf("ceph views %s unrotated %d threads: %.1f ms\n", sz.c_str(), o.threads, MedianMs(o.runs, panes));
    CVolumeRotation rotation;
    rotation.SetCentre(o.columns / 2, o.rows / 2, o.slices / 2);
    rotation.SetLimitEnabled(false);
    rotation.RotateAboutAxis(0, 10.0 * kPi / 180.0);
    rotation.RotateAboutAxis(1, 5.0 * kPi / 180.0);
    in.rotation = &rotation;
    std::printf("ceph views %s turned 10/5 degrees %d threads: %.1f ms\n", sz.c_str(), o.threads,
                MedianMs(o.runs, panes));
    in.rotation = nullptr;

    // The airway: search on the thin slab, growth, profile and finish; then a growth and its untagging.
    AirwayVolume airway{slices.data(), o.columns, o.rows, o.slices, o.spacing, o.spacing, o.spacing};
    CephImage thin;
    ComputeMidSlab(in, mid, 0.01, -1000, thin);
    Voxel3 seed{-1, -1, -1};
    if (!FindAirwaySeed(thin.samples.data(), thin.width, thin.height, mid, airway, seed)) {
        std::printf("airway: no seed found\n");
        return 1;
    }
    std::vector<CAirwayVoxel> voxels;
    std::size_t records = 0;
    auto tagAndUntag = [&] {
        Voxel3 found;
        FindAirwaySeed(thin.samples.data(), thin.width, thin.height, mid, airway, found);
        GrowAirway(airway, found, voxels);
        records = voxels.size();
        const std::vector<double> profile = BuildAirwayProfile(voxels, airway);
        FinishAirwayTagging(airway, voxels);
        UntagAirways(airway, voxels);
    };

#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(volume.samples.data(), vtkIdType(volume.samples.size()), 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(o.columns, o.rows, o.slices);
    image->SetSpacing(1, 1, 1);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);
    // A Max slab along x over columns x0 ... x1: the output's axes are the volume's y and z.
    auto slabAlongX = [&](vtkImageReslice* reslice, double x0, double x1) {
        reslice->SetInputData(image);
        reslice->SetResliceAxesDirectionCosines(0, 1, 0, 0, 0, 1, 1, 0, 0);
        reslice->SetResliceAxesOrigin(0.5 * (x0 + x1), 0, 0);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        reslice->SetOutputExtent(0, o.rows - 1, 0, o.slices - 1, 0, 0);
        reslice->SetOutputDimensionality(2);
        reslice->SetSlabNumberOfSlices(int(x1 - x0) + 1);
        reslice->SetSlabModeToMax();
        reslice->SetInterpolationModeToLinear();
        vx::bench::HoldVtkThreads(reslice, o.threads);
    };
    auto update = [](vtkImageReslice* reslice) {
        reslice->Modified();
        reslice->Update();
    };
    const int a = MidSlabHalfWidth(20.0, o.spacing);
    const struct {
        const char* name;
        double x0, x1;
        std::function<void()> ours;
    } views[] = {
        {"right half (pane 1)", 0.0, double(o.columns / 2), [&] { ComputeRightHalf(in, -1000, right); }},
        {"left half (pane 2)", double(o.columns / 2), double(o.columns - 1), [&] { ComputeLeftHalf(in, -1000, left); }},
        {"mid slab 20 mm (pane 4)", double(mid - a), double(mid + a), [&] { ComputeMidSlab(in, mid, 20.0, -1000, slab); }},
    };
    for (const auto& v : views) {
        vtkNew<vtkImageReslice> reslice;
        slabAlongX(reslice, v.x0, v.x1);
        const auto [oursMs, vtkMs] = MedianPairMs(o.runs, v.ours, [&] { update(reslice); });
        std::printf("%s %s %d threads, timed with vtk: %.1f ms\n", v.name, sz.c_str(), o.threads, oursMs);
        std::printf("vtk max slab %s %s %d threads: %.1f ms\n", v.name, sz.c_str(), o.threads, vtkMs);
        std::printf("ratio %s / vtk max slab: %.2f\n", v.name, oursMs / vtkMs);
    }
    const int zLimit = AirwayLimitSlice(airway);
    vtkNew<vtkImageThresholdConnectivity> connect;
    connect->SetInputData(image);
    vtkNew<vtkPoints> seeds;
    seeds->InsertNextPoint(seed[0], seed[1], seed[2]);
    connect->SetSeedPoints(seeds);
    connect->ThresholdByLower(-601);
    connect->SetSliceRangeZ(std::max(zLimit - 2, 0), seed[2]);
    connect->SetInValue(1);
    connect->SetOutValue(0);
    const auto [tagMs, vtkTagMs] = MedianPairMs(o.runs, tagAndUntag, [&] {
        connect->Modified();
        connect->Update();
    });
    std::printf("airway tag and untag %s (%zu records): %.1f ms\n", sz.c_str(), records, tagMs);
    std::printf("vtk threshold connectivity %s: %.1f ms\n", sz.c_str(), vtkTagMs);
    std::printf("ratio airway tag and untag / vtk threshold connectivity: %.2f\n", tagMs / vtkTagMs);
#else
    std::printf("airway tag and untag %s: %.1f ms\n", sz.c_str(), MedianMs(o.runs, tagAndUntag));
    (void)records;
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif
    return 0;
}
