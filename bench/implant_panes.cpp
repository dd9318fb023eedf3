// Speed of the Implant screen's pane pictures on a CT-sized jaw phantom: the axial slab (1, 10 and 40 slices thick,
// unrotated and with the volume turned 20/10/5 degrees) at the screen's thread count, and window/level with the
// nerve-canal tint of a panoramic image as wide as a curve across the volume and as tall as the volume. The slab is
// recomputed on every drag move of the axial marker (goal: the 10-slice slab at 512 x 512 under 30 ms); window/level
// runs on every window/level drag move (goal: under 2 ms). Reference: memcpy of the 10-slice slab's samples.
// After a control point of the arch is released the screen recomputes the panoramic image of the moved curve and the
// axial slab (goal: under 100 ms on 8 threads).
//
// Usage: implant_panes [columns rows slices [runs]]     defaults: 512 512 400, 7 timed runs after one warm-up

#include "bench/BenchTiming.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/model/ImplantPanes.h"
#include "platform/WorkerPool.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

using namespace vx::implant;

int main(int argc, char** argv)
{
    int columns = 512, rows = 512, slices = 400, runs = 7;
    if (argc >= 4) {
        columns = std::atoi(argv[1]);
        rows = std::atoi(argv[2]);
        slices = std::atoi(argv[3]);
    }
    if (argc >= 5)
        runs = std::atoi(argv[4]);
    if (columns < 16 || rows < 16 || slices < 50 || runs < 1) {
        std::fprintf(stderr, "usage: implant_panes [columns rows slices [runs]]\n");
        return 2;
    }

    vx::studygen::PhantomSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = 0.3;
    spec.sliceSpacingMm = 0.3;
    vx::studygen::PhantomGenerator generator(spec);
    std::vector<short> block(std::size_t(columns) * rows * slices);
    std::vector<short*> pointers;
    for (int z = 0; z < slices; ++z)
        pointers.push_back(block.data() + std::size_t(z) * columns * rows);
    generator.GenerateSlices(pointers.data());

    AxialSlabInputs in;
    in.slices = pointers.data();
    in.columns = columns;
    in.rows = rows;
    in.sliceCount = slices;
    in.voxelSize = 0.3;
    in.fill = -1000;
    in.threads = vx::WorkerPool::Shared().Threads(); // as the screen computes it
    CVolumeRotation turned;
    turned.SetCentre(columns / 2, rows / 2, slices / 2);
    turned.RotateAboutAxis(0, 20 * std::numbers::pi / 180);
    turned.RotateAboutAxis(1, 10 * std::numbers::pi / 180);
    turned.RotateAboutAxis(2, 5 * std::numbers::pi / 180);

    std::vector<short> slab(std::size_t(columns) * rows);
    const int centre = slices / 2;
    double slab10 = 0.0;
    for (CVolumeRotation* rotation : {static_cast<CVolumeRotation*>(nullptr), &turned}) {
        in.rotation = rotation;
        for (int thickness : {1, 10, 40}) {
            const SliceRange range = AxialSlabRange(centre, thickness, slices);
            const double ms = vx::bench::MedianMs(runs, [&] { ComputeAxialSlab(in, range, columns, rows, slab); });
            std::printf("axial slab %d%s %dx%d: %.2f ms\n", thickness, rotation ? " rotated" : "", columns, rows, ms);
            if (!rotation && thickness == 10)
                slab10 = ms;
        }
    }
    // The slab's own samples copied, the least any slab can cost.
    const SliceRange ten = AxialSlabRange(centre, 10, slices);
    std::vector<short> copy(std::size_t(columns) * rows * (ten.last - ten.first + 1));
    const double copyMs = vx::bench::MedianMs(runs, [&] {
        std::memcpy(copy.data(), pointers[std::size_t(ten.first)], copy.size() * sizeof(short));
    });
    std::printf("memcpy of the 10-slice slab: %.3f ms\n", copyMs);
    std::printf("ratio axial slab 10 / memcpy: %.2f\n", slab10 / copyMs);
    std::printf("goal axial slab 10 at 512x512: 30 ms (%s)\n", slab10 < 30.0 ? "met" : "missed");

    // A panoramic image: a curve across the volume, every slice a row; an overlay of a canal along it.
    const int panoWidth = int(columns * 1.3), panoHeight = slices;
    std::vector<short> pano(std::size_t(panoWidth) * panoHeight);
    for (int y = 0; y < panoHeight; ++y)
        for (int x = 0; x < panoWidth; ++x)
            pano[std::size_t(y) * panoWidth + x] = short(block[(std::size_t(y) * columns * rows) + std::size_t(rows / 2) * columns + std::size_t(x % columns)]);
    std::vector<OverlayPixel> overlay;
    for (int x = 0; x < panoWidth; ++x)
        for (int d = -3; d <= 3; ++d)
            overlay.push_back({x, panoHeight * 2 / 3 + d + int(10 * std::sin(x / 50.0)), 255 - 30 * std::abs(d)});
    std::vector<BYTE> display(std::size_t(panoWidth) * panoHeight * 4);
    std::vector<BYTE> lookup(256);
    for (int i = 0; i < 256; ++i)
        lookup[std::size_t(i)] = BYTE(i);
    const double wlMs = vx::bench::MedianMs(runs, [&] {
        ApplyPaneWindowLevel(pano.data(), panoWidth, panoHeight, display.data(), 4, 3000, 800, lookup.data(), &overlay,
                             1.4);
    });
    std::printf("window/level with tint %dx%d (%zu overlay pixels): %.3f ms\n", panoWidth, panoHeight, overlay.size(),
                wlMs);
    std::printf("goal window/level with tint: 2 ms (%s)\n", wlMs < 2.0 ? "met" : "missed");

    // A control point of the mandible's arch moved by 5 pixels and released: the curve sampled again, the panoramic
    // image of a 15 mm layer projected along it, the screen's copy and display of it, and the 10-slice axial slab.
    std::vector<vx::pano::ArchPoint> points = CVexaLumoraDlg::ManualArchTemplate(TRUE, columns);
    std::vector<vx::pano::ArchSample> curve;
    vx::pano::PanoImageInputs pi;
    pi.slices = pointers.data();
    pi.columns = columns;
    pi.rows = rows;
    pi.sliceCount = slices;
    pi.voxelSize = 0.3;
    pi.slabMm = 15.0;
    pi.threads = in.threads;
    in.rotation = nullptr;
    int step = 0;
    int panoColumns = 0;
    const double releaseMs = vx::bench::MedianMs(runs, [&] {
        points[2].x += (step++ % 2 == 0) ? 5 : -5;
        vx::pano::InterpolateArchCurve(points, curve);
        vx::pano::PanoImageResult result;
        vx::pano::ComputePanoImage(curve, pi, -1000, result);
        int height = 0;
        const std::vector<std::int16_t> copy =
            vx::pano::ImplantPanoCopy(result.image, result.width, result.height, false, 0, -1000, height);
        std::vector<BYTE> shown(std::size_t(result.width) * std::max(height, 1) * 4);
        ApplyPaneWindowLevel(copy.data(), result.width, height, shown.data(), 4, 3000, 800, lookup.data(), nullptr,
                             1.4);
        ComputeAxialSlab(in, ten, columns, rows, slab);
        panoColumns = result.width;
    });
    const double curveMs = vx::bench::MedianMs(runs, [&] { vx::pano::InterpolateArchCurve(points, curve); });
    const double imageMs = vx::bench::MedianMs(runs, [&] {
        vx::pano::PanoImageResult result;
        vx::pano::ComputePanoImage(curve, pi, -1000, result);
    });
    const double releaseSlabMs = vx::bench::MedianMs(runs, [&] { ComputeAxialSlab(in, ten, columns, rows, slab); });
    std::printf("release: curve sampling: %.2f ms\n", curveMs);
    std::printf("release: panoramic image: %.2f ms\n", imageMs);
    std::printf("release: axial slab 10: %.2f ms\n", releaseSlabMs);
    std::printf("recompute after control-point release %dx%dx%d (%d columns, %d threads): %.2f ms\n", columns, rows,
                slices, panoColumns, in.threads, releaseMs);
    std::printf("goal recompute after control-point release: 100 ms (%s)\n", releaseMs < 100.0 ? "met" : "missed");
    return 0;
}
