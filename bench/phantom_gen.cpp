// Time to generate the synthetic head phantom (samples and ground truth) at the default study size and at a large
// benchmark size. Usage: phantom_gen [columns rows slices voxel-mm [threads]]; without arguments it measures
// 320 x 320 x 180 at 0.5 mm and 512 x 512 x 400 at 0.3 mm, on all cores and (for the smaller one) on one thread,
// then the lower jaw with a gap at the default size and the canal block at 416 x 416 x 160 of 0.25 mm.
#include "bench/BenchTiming.h"
#include "tools/studygen/Phantom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void Measure(const vx::studygen::PhantomSpec& spec, const char* what, int runs)
{
    vx::studygen::PhantomVolume volume;
    const double ms = vx::bench::MedianMs(
        runs, [&] { volume = vx::studygen::GeneratePhantom(spec); }, [&] { volume = vx::studygen::PhantomVolume(); });
    if (volume.samples.empty())
        std::abort();
    std::printf("phantom %s %dx%dx%d: %.1f ms\n", what, spec.columns, spec.rows, spec.slices, ms);
}

void Measure(int columns, int rows, int slices, double voxelMm, int threads, int runs)
{
    const vx::studygen::PhantomSpec spec{.columns = columns, .rows = rows, .slices = slices, .voxelSizeMm = voxelMm,
                                         .sliceSpacingMm = voxelMm, .threads = threads};
    // The previous run's volume is freed before the clock starts.
    vx::studygen::PhantomVolume volume;
    const double ms = vx::bench::MedianMs(
        runs, [&] { volume = vx::studygen::GeneratePhantom(spec); }, [&] { volume = vx::studygen::PhantomVolume(); });
    if (volume.samples.empty())
        std::abort();
    const char* who = threads == 1 ? " one thread" : "";
    std::printf("phantom %dx%dx%d%s: %.1f ms\n", columns, rows, slices, who, ms);
    std::printf("phantom %dx%dx%d%s rate: %.1f Mvoxel/s\n", columns, rows, slices, who,
                static_cast<double>(columns) * rows * slices / ms / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5) {
        int threads = argc >= 6 ? std::atoi(argv[5]) : 0;
        Measure(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), threads, 5);
        return 0;
    }
    std::printf("phantom threads: %u threads\n", std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    Measure(320, 320, 180, 0.5, 0, 7);
    Measure(320, 320, 180, 0.5, 1, 3);
    Measure(512, 512, 400, 0.3, 0, 5);

    vx::studygen::PhantomSpec gap;
    gap.anatomy = vx::studygen::JawAnatomy::Mandible;
    gap.variant = vx::studygen::MandibleVariant::Gap;
    Measure(gap, "mandible-gap", 5);
    vx::studygen::PhantomSpec block{.columns = 416, .rows = 416, .slices = 160, .voxelSizeMm = 0.25,
                                    .sliceSpacingMm = 0.25, .kind = vx::studygen::PhantomKind::Canal};
    block.canalBridge = block.canalRoot = true;
    Measure(block, "canal block", 5);
    return 0;
}
