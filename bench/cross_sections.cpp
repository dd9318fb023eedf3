// Speed of the Implant screen's cross-sections: a set of 61 sections (200 columns across the arch curve, one row per
// slice) spread along the mandible's curve of the jaw phantom, with slabs of 1 and 5 samples along the curve, as the
// maximum and as the mean, unrotated and under a turned volume, on the worker pool's threads.
// Where the benchmark is built with VTK, vtkImageReslice computes the same 61 planes in the same run (linear
// interpolation; slab mode over 5 slices for the thicker slab; the turned volume through the reslice axes), at the
// same thread count, timed in turn with ours; the ratios are ours divided by VTK's.
//
// Each set is checked against VTK's planes where both sampled inside the volume: the share of pixels that differ by
// more than 2 is printed (fixed-point positions and weights against floating-point ones, and a truncated mean against
// a rounded one, on noisy bone), and the benchmark ends with exit code 1 when it exceeds 5 %.
//
// Usage: cross_sections [columns rows slices [runs]]     defaults: 512 512 400, 5 timed runs after one warm-up

#include "bench/BenchTiming.h"
#include "platform/WorkerPool.h"
#include "screens/implant/model/CrossSections.h"
#include "screens/implant/model/PanoImage.h"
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
using vx::bench::MedianPairMs;
using namespace vx::implant;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSections = 61;

int g_runs = 5;
bool g_failed = false;

// The mandible's control points every 4 mm of the phantom's dense centre curve, resampled as the screen samples it.
vx::pano::ArchTables CurveOf(const vx::studygen::PhantomVolume& volume)
{
    vx::pano::ArchTables jaw;
    const auto& dense = volume.truth.archCurve;
    const int every = std::max(1, static_cast<int>(4.0 / 0.1));
    std::vector<vx::pano::ArchPoint> points(1);
    for (std::size_t i = 0; i < dense.size(); i += std::size_t(every))
        points.push_back({static_cast<std::int32_t>(std::lround(dense[i].at.x)),
                          static_cast<std::int32_t>(std::lround(dense[i].at.y))});
    points[0].x = static_cast<std::int32_t>(points.size() - 1);
    points.resize(vx::pano::kTableRecords);
    jaw.points = points;
    const int n = vx::pano::InterpolateArchCurve(jaw.points, jaw.curve);
    jaw.normals = vx::pano::BuildProjectionSegments(jaw.curve, n, 10.0);
    return jaw;
}

struct SetCase {
    int thickness;
    int mode;
    bool rotated;
    std::string Name() const
    {
        return std::string("thickness ") + std::to_string(thickness) + (mode == 0 ? " max" : " mean")
               + (rotated ? " rotated" : " unrotated");
    }
};

} // namespace

int main(int argc, char** argv)
{
    int columns = 512, rows = 512, slices = 400;
    if (argc > 3) {
        columns = std::atoi(argv[1]);
        rows = std::atoi(argv[2]);
        slices = std::atoi(argv[3]);
    }
    if (argc > 4)
        g_runs = std::max(1, std::atoi(argv[4]));
    if (columns < 64 || rows < 64 || slices < 16) {
        std::fprintf(stderr, "usage: cross_sections [columns rows slices [runs]]\n");
        return 2;
    }

    vx::studygen::PhantomSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = 0.3;
    spec.sliceSpacingMm = 0.3;
    spec.anatomy = vx::studygen::JawAnatomy::Mandible;
    vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<short*> pointers;
    for (int z = 0; z < slices; ++z)
        pointers.push_back(volume.Slice(z));
    const vx::pano::ArchTables jaw = CurveOf(volume);
    const int length = jaw.SampleCount();
    if (length < 2 * kSections) {
        std::fprintf(stderr, "cross_sections: the phantom's curve is too short (%d samples)\n", length);
        return 1;
    }
    const int threads = vx::WorkerPool::Shared().Threads();
    std::printf("volume: %d x %d x %d, curve %d samples, %d sections of %d x %d, %d threads\n", columns, rows, slices,
                length, kSections, kSectionWidth, SectionHeight(slices), threads);

    // 61 sections spread evenly along the curve, the front one in the middle.
    const int spacing = length / (kSections + 1);
    std::vector<int> positions;
    for (int k = 1; k <= kSections; ++k)
        positions.push_back(k * spacing);
    const int front = ArchFrontSample(jaw.curve, length / 2);

    CVolumeRotation rotation;
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);
    rotation.RotateAboutAxis(0, 12 * kPi / 180);
    rotation.RotateAboutAxis(2, 6 * kPi / 180);
    CVolumeRotation identity;
    identity.SetCentre(columns / 2, rows / 2, slices / 2);

    std::vector<struCrossSection> set(kSections);
    auto computeSet = [&](const SetCase& c) {
        SectionImageInputs in;
        in.slices = pointers.data();
        in.columns = columns;
        in.rows = rows;
        in.sliceCount = slices;
        in.normals = &jaw.normals;
        in.height = SectionHeight(slices);
        in.thickness = c.thickness;
        in.displayMode = c.mode;
        in.rotation = c.rotated ? &rotation : &identity;
        in.volumeMin = -1000;
        in.threads = threads;
        for (int k = 0; k < kSections; ++k) {
            struCrossSection& s = set[std::size_t(k)];
            s.m_bComputed = 0;
            s.m_nIndex = k;
            s.m_nPosition = positions[std::size_t(k)];
            in.rightToLeft = s.m_nPosition < front;
            ComputeSectionImage(in, s);
        }
    };

    const SetCase cases[] = {{1, 0, false}, {1, 1, false}, {5, 0, false}, {5, 1, false},
                             {1, 0, true},  {1, 1, true},  {5, 0, true},  {5, 1, true}};
    double worstSet = 0.0;

#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(volume.samples.data(), vtkIdType(volume.samples.size()), 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(columns, rows, slices);
    image->SetSpacing(1, 1, 1);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);
    const int height = SectionHeight(slices);
    // VTK's planes of a set: output x along the normal (column step), y along the slices, z (the slab) along the
    // curve; the turned volume turns the three axes and the origin as the engine turns its rays.
    std::vector<vtkNew<vtkImageReslice>> reslices(kSections);
    auto setUpVtk = [&](const SetCase& c) {
        for (int k = 0; k < kSections; ++k) {
            const vx::pano::ArchNormal& r = jaw.normals[std::size_t(positions[std::size_t(k)])];
            const double len = std::hypot(r.dx, r.dy);
            double n[3] = {r.dx / len, r.dy / len, 0.0};
            double z[3] = {0.0, 0.0, 1.0};
            double t[3] = {-n[1], n[0], 0.0};
            double origin[3] = {r.cx - n[0] * (kSectionWidth / 2), r.cy - n[1] * (kSectionWidth / 2), 0.0};
            if (c.rotated) {
                rotation.RotateVector(&n[0], &n[1], &n[2]);
                rotation.RotateVector(&z[0], &z[1], &z[2]);
                rotation.RotateVector(&t[0], &t[1], &t[2]);
                rotation.RotatePoint(&origin[0], &origin[1], &origin[2]);
            }
            vtkImageReslice* reslice = reslices[std::size_t(k)];
            reslice->SetInputData(image);
            reslice->SetResliceAxesDirectionCosines(n[0], n[1], n[2], z[0], z[1], z[2], t[0], t[1], t[2]);
            reslice->SetResliceAxesOrigin(origin[0], origin[1], origin[2]);
            reslice->SetOutputSpacing(1, 1, 1);
            reslice->SetOutputOrigin(0, 0, 0);
            reslice->SetOutputExtent(0, kSectionWidth - 1, 0, height - 1, 0, 0);
            reslice->SetOutputDimensionality(2);
            reslice->SetInterpolationModeToLinear();
            reslice->SetBackgroundLevel(c.mode == 0 ? -1000 : -32500);
            reslice->SetSlabNumberOfSlices(c.thickness);
            if (c.mode == 0)
                reslice->SetSlabModeToMax();
            else
                reslice->SetSlabModeToMean();
            vx::bench::HoldVtkThreads(reslice, threads);
        }
    };
    auto runVtk = [&] {
        for (auto& reslice : reslices) {
            reslice->Modified();
            reslice->Update();
        }
    };
    for (const SetCase& c : cases) {
        setUpVtk(c);
        const auto [oursMs, vtkMs] = MedianPairMs(g_runs, [&] { computeSet(c); }, runVtk);
        worstSet = std::max(worstSet, oursMs);
        std::printf("cross-section set %s %d threads: %.2f ms\n", c.Name().c_str(), threads, oursMs);
        std::printf("vtk cross-section set %s %d threads: %.2f ms\n", c.Name().c_str(), threads, vtkMs);
        std::printf("ratio cross-section set %s / vtk: %.2f\n", c.Name().c_str(), oursMs / vtkMs);
        // Where both sampled inside the volume (away from its outermost voxels and the slab's ends), they agree.
        long long compared = 0, differing = 0;
        for (int k = 0; k < kSections; ++k) {
            const struCrossSection& s = set[std::size_t(k)];
            const short* theirs =
                static_cast<const short*>(reslices[std::size_t(k)]->GetOutput()->GetScalarPointer());
            const bool mirrored = s.m_nPosition < front;
            for (int y = 2; y < slices - 3; ++y)
                for (int x = 0; x < kSectionWidth; ++x) {
                    const short ours = s.m_psImage[std::size_t(y) * kSectionWidth + (mirrored ? kSectionWidth - 1 - x : x)];
                    const short vtk = theirs[std::size_t(y) * kSectionWidth + x];
                    if (ours <= -1000 || vtk <= -1000)
                        continue;
                    ++compared;
                    differing += std::abs(ours - vtk) > 2 ? 1 : 0;
                }
        }
        const double share = compared ? 100.0 * differing / compared : 0.0;
        std::printf("pixels differing from vtk by more than 2, %s: %.3f %% of %lld\n", c.Name().c_str(), share,
                    compared);
        if (share > 5.0)
            g_failed = true;
    }
#else
    for (const SetCase& c : cases) {
        const double ms = MedianMs(g_runs, [&] { computeSet(c); });
        worstSet = std::max(worstSet, ms);
        std::printf("cross-section set %s %d threads: %.2f ms\n", c.Name().c_str(), threads, ms);
    }
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif
    std::printf("slowest cross-section set %d threads: %.2f ms\n", threads, worstSet);
    std::printf(g_failed ? "checks: FAILED\n" : "checks: every set agrees with vtk\n");
    return g_failed ? 1 : 0;
}
