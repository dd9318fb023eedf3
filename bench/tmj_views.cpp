// The TMJ screen's pictures on a head phantom (default 512 x 512 x 400 voxels of 0.3 mm), with the screen's default
// lines and level:
//  - the condyle view of each side (5 mm slab), the axial slab (4 mm) and the 18 cross-sections (2 mm), in MIP and in
//    mean mode, unrotated and turned 10 degrees about z and 5 about y;
//  - each unrotated MIP view timed in turn with vtkImageReslice over the same output planes, the same slab samples
//    (2S + 1 across a condyle line, t + 1 along z, 2Z + 1 along a line) and linear interpolation, when built with VTK
//    (goal: a ratio of at most 1.0); the run fails when more than 5 % of the pixels differ by more than 2;
//  - the first computation of the screen without painting (the overview's copy, both condyle views, the axial slab
//    and the 18 sections; goal: under 300 ms).
// Usage: tmj_views [--size CxRxS] [--spacing MM] [--threads N] [--runs N]
#include "bench/BenchTiming.h"
#include "bench/BenchVolume.h"
#include "screens/tmj/model/TMJGeometry.h"
#include "screens/tmj/model/TMJViews.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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

using namespace vx::tmj;
using vx::bench::MedianMs;

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    QCoreApplication app(argc, argv);
    const vx::bench::VolumeOptions o = vx::bench::ParseVolumeOptions(argc, argv);
    vx::bench::FailureNote fail("tmj_views");

    vx::studygen::PhantomSpec spec{.columns = o.columns, .rows = o.rows, .slices = o.slices, .voxelSizeMm = o.spacing,
                                   .sliceSpacingMm = o.spacing};
    vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    std::vector<std::int16_t*> slices = phantom.SlicePointers();
    const std::string sz = o.SizeText();

    TMJVolume volume;
    volume.slices = slices.data();
    volume.columns = o.columns;
    volume.rows = o.rows;
    volume.sliceCount = o.slices;
    volume.voxelSize = o.spacing;
    volume.volumeMin = -1000;
    volume.threads = o.threads;
    CondyleLines lines = DefaultCondyleLines(o.columns);
    const int viewLength = CondyleViewLength(o.spacing);
    const int slab = CondyleSlabPixels(5.0, o.spacing);
    const int axialThickness = CondyleSlabPixels(4.0, o.spacing);
    const int sectionPixels = CondyleSlabPixels(2.0, o.spacing);
    const int level = std::max(o.slices - 230, 1);
    CondyleSamples samples;
    std::vector<short> lateral(std::size_t(o.rows) * o.slices, 0);

    TMJImage right, left, axial, overview;
    std::vector<TMJImage> sections(18);
    std::vector<CrossSectionLabel> labels(18);
    auto sectionControl = [&](int side) {
        return SectionControl{samples.Count(side) / 2, sectionPixels, sectionPixels};
    };
    auto condyleViews = [&](int mode) {
        ComputeCondyleView(volume, lines, kRightSide, viewLength, slab, mode, samples, right);
        ComputeCondyleView(volume, lines, kLeftSide, viewLength, slab, mode, samples, left);
    };
    auto crossSections = [&](int mode) {
        for (int w = 4; w <= 21; ++w) {
            const int side = CrossSectionSide(w);
            ComputeCrossSection(volume, samples, w, sectionControl(side), CrossSectionMirrored(side, false, false), mode,
                                viewLength, o.columns / 2, sections[std::size_t(w - 4)], labels[std::size_t(w - 4)]);
        }
    };
    CVolumeRotation rotation;
    rotation.SetCentre(o.columns / 2, o.rows / 2, o.slices / 2);
    rotation.SetLimitEnabled(false);
    rotation.RotateAboutAxis(0, 10.0 * kPi / 180.0);
    rotation.RotateAboutAxis(1, 5.0 * kPi / 180.0);
    for (CVolumeRotation* turn : {static_cast<CVolumeRotation*>(nullptr), &rotation}) {
        volume.rotation = turn;
        const char* how = turn ? "turned 10/5 degrees" : "unrotated";
        for (int mode : {0, 1}) {
            const char* m = mode == 0 ? "MIP" : "mean";
            std::printf("condyle views (both) %s %s %s %d threads: %.1f ms\n", m, sz.c_str(), how, o.threads,
                        MedianMs(o.runs, [&] { condyleViews(mode); }));
            std::printf("axial slab 4 mm %s %s %s %d threads: %.1f ms\n", m, sz.c_str(), how, o.threads,
                        MedianMs(o.runs, [&] { ComputeAxialSlab(volume, level, axialThickness, mode, axial); }));
            condyleViews(mode);
            std::printf("18 cross-sections 2 mm %s %s %s %d threads: %.1f ms\n", m, sz.c_str(), how, o.threads,
                        MedianMs(o.runs, [&] { crossSections(mode); }));
        }
    }
    volume.rotation = nullptr;
    const double first = MedianMs(o.runs, [&] {
        ComputeOverview(lateral.data(), std::int64_t(lateral.size()), o.rows, o.slices, overview);
        condyleViews(0);
        ComputeAxialSlab(volume, level, axialThickness, 0, axial);
        crossSections(0);
    });
    std::printf("first computation (6246) without painting %s %d threads: %.1f ms (goal 300 ms)\n", sz.c_str(),
                o.threads, first);
    if (first > 300.0)
        fail("the first computation takes longer than 300 ms");

#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(phantom.samples.data(), vtkIdType(phantom.samples.size()), 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(o.columns, o.rows, o.slices);
    image->SetSpacing(1, 1, 1);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);
    // A plane with its columns along `u` from `origin`, its rows along z from slice 0, and a Max slab of `count`
    // samples one pixel apart along `n` centred on it.
    auto plane = [&](vtkImageReslice* reslice, const double origin[3], const double u[3], const double n[3], int width,
                     int height, int count) {
        vtkNew<vtkMatrix4x4> axes;
        for (int r = 0; r < 3; ++r) {
            axes->SetElement(r, 0, u[r]);
            axes->SetElement(r, 1, r == 2 ? 1.0 : 0.0);
            axes->SetElement(r, 2, n[r]);
            axes->SetElement(r, 3, origin[r]);
        }
        reslice->SetInputData(image);
        reslice->SetResliceAxes(axes);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        reslice->SetOutputExtent(0, width - 1, 0, height - 1, 0, 0);
        reslice->SetOutputDimensionality(2);
        reslice->SetSlabNumberOfSlices(count);
        reslice->SetSlabModeToMax();
        reslice->SetInterpolationModeToLinear();
        reslice->SetBackgroundLevel(-1000);
        vx::bench::HoldVtkThreads(reslice, o.threads);
    };
    auto run = [](vtkImageReslice* reslice) {
        reslice->Modified();
        reslice->Update();
    };
    // Pixels of ours at (x0 + c, row) against the reslice's (c, row): the share that differs by more than 2.
    auto differing = [](vtkImageReslice* reslice, const TMJImage& ours, int x0, int width, bool mirrored) {
        const short* theirs = static_cast<const short*>(reslice->GetOutput()->GetScalarPointer());
        long long n = 0, off = 0;
        for (int y = 0; y < ours.height; ++y)
            for (int c = 0; c < width; ++c) {
                const int x = mirrored ? x0 + width - 1 - c : x0 + c;
                if (x < 0 || x >= ours.width)
                    continue;
                ++n;
                off += std::abs(int(ours.At(x, y)) - int(theirs[std::size_t(y) * width + c])) > 2 ? 1 : 0;
            }
        return n > 0 ? double(off) / double(n) : 0.0;
    };
    condyleViews(0);
    crossSections(0);
    ComputeAxialSlab(volume, level, axialThickness, 0, axial);
    double ours = 0.0, theirs = 0.0, worst = 0.0;
    // The condyle views: step L (1 .. count - 1) at the line's start plus (L - 1) pixels.
    for (int side : {kRightSide, kLeftSide}) {
        const CondyleLine& l = lines.Line(side);
        const CondyleSample& first = samples.Record(side, 1);
        const double origin[3] = {first.px, first.py, 0.0}, u[3] = {l.ux, l.uy, 0.0}, n[3] = {first.nx, first.ny, 0.0};
        const int count = samples.Count(side);
        vtkNew<vtkImageReslice> reslice;
        plane(reslice, origin, u, n, count - 1, o.slices, 2 * (slab / 2) + 1);
        TMJImage& view = side == kRightSide ? right : left;
        const auto [a, b] = vx::bench::MedianPairMs(
            o.runs, [&] { ComputeCondyleView(volume, lines, side, viewLength, slab, 0, samples, view); },
            [&] { run(reslice); });
        ours += a;
        theirs += b;
        worst = std::max(worst, differing(reslice, view, CondyleViewColumn(view.width, count, 1), count - 1, false));
    }
    {
        // The axial slab: t + 1 samples along z about the level.
        const double origin[3] = {0.0, 0.0, double(level)}, u[3] = {1.0, 0.0, 0.0};
        vtkNew<vtkImageReslice> reslice;
        reslice->SetInputData(image);
        reslice->SetResliceAxesDirectionCosines(1, 0, 0, 0, 1, 0, 0, 0, 1);
        reslice->SetResliceAxesOrigin(origin[0], origin[1], origin[2]);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        reslice->SetOutputExtent(0, o.columns - 1, 0, o.rows - 1, 0, 0);
        reslice->SetOutputDimensionality(2);
        reslice->SetSlabNumberOfSlices(2 * (axialThickness / 2) + 1);
        reslice->SetSlabModeToMax();
        reslice->SetInterpolationModeToLinear();
        vx::bench::HoldVtkThreads(reslice, o.threads);
        (void)u;
        const auto [a, b] = vx::bench::MedianPairMs(
            o.runs, [&] { ComputeAxialSlab(volume, level, axialThickness, 0, axial); }, [&] { run(reslice); });
        ours += a;
        theirs += b;
        worst = std::max(worst, differing(reslice, axial, 0, o.columns, false));
    }
    {
        // The sections: columns along the record's perpendicular segment, 2Z + 1 samples along the line.
        std::vector<vtkNew<vtkImageReslice>> reslices(18);
        for (int w = 4; w <= 21; ++w) {
            const int side = CrossSectionSide(w);
            const CrossSectionLabel& label = labels[std::size_t(w - 4)];
            if (label.sampleIndex == kNoSection)
                continue;
            const CondyleSample& r = samples.records[std::size_t(label.sampleIndex)];
            const double sigma = side == kRightSide ? -1.0 : 1.0;
            const double origin[3] = {r.ax + (1 - sigma) * r.nx, r.ay + (1 - sigma) * r.ny, 0.0};
            const double u[3] = {r.nx, r.ny, 0.0}, n[3] = {-r.ny, r.nx, 0.0};
            const int z = (sectionPixels + 1) / 2 + 1;
            plane(reslices[std::size_t(w - 4)], origin, u, n, viewLength, o.slices - 4, 2 * z + 1);
        }
        const auto [a, b] = vx::bench::MedianPairMs(o.runs, [&] { crossSections(0); }, [&] {
            for (auto& reslice : reslices)
                if (reslice->GetInput())
                    run(reslice);
        });
        ours += a;
        theirs += b;
        for (int w = 4; w <= 21; ++w) {
            if (!reslices[std::size_t(w - 4)]->GetInput())
                continue;
            const int side = CrossSectionSide(w);
            TMJImage cut = sections[std::size_t(w - 4)];
            cut.height = o.slices - 4;
            worst = std::max(worst, differing(reslices[std::size_t(w - 4)], cut, 0, viewLength,
                                              CrossSectionMirrored(side, false, false)));
        }
    }
    std::printf("tmj views MIP %s %d threads, timed with vtk: %.1f ms\n", sz.c_str(), o.threads, ours);
    std::printf("vtk image reslice, same planes and slabs %s %d threads: %.1f ms\n", sz.c_str(), o.threads, theirs);
    std::printf("ratio tmj views / vtk image reslice: %.2f (goal at most 1.0)\n", ours / theirs);
    std::printf("largest share of pixels differing by more than 2: %.2f %%\n", 100.0 * worst);
    if (worst > 0.05)
        fail("more than 5 % of the pixels of a view differ from vtkImageReslice by more than 2");
#else
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif
    return fail.Any() ? 1 : 0;
}
