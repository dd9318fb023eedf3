// Time to write a synthetic phantom study through the study data objects (generation, JPEG lossless frames, files).
// Usage: make_study [columns rows slices [voxel-mm]]; without arguments it measures 64 x 64 x 40 at 0.5 mm and
// 512 x 512 x 400 at 0.3 mm, compressed and (for the small one) uncompressed. The studies go to a temporary folder
// that is removed afterwards; the program's logs go there too.
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

void Measure(const QString& base, int columns, int rows, int slices, double voxelMm, bool compressed, int runs)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = columns;
    spec.phantom.rows = rows;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = voxelMm;
    spec.phantom.sliceSpacingMm = voxelMm;
    spec.compressed = compressed;
    const QString root = base + QStringLiteral("/ImageRoot");
    const double ms = vx::bench::MedianMs(
        runs,
        [&] {
            if (vx::bench::WriteBenchStudy(root, spec).isEmpty())
                std::exit(1);
        },
        [&] {
            QDir(root).removeRecursively();
            QDir().mkpath(root);
        });
    const char* kind = compressed ? "" : " uncompressed";
    std::printf("make-study %dx%dx%d%s: %.1f ms\n", columns, rows, slices, kind, ms);
    std::printf("make-study %dx%dx%d%s rate: %.1f slices/s\n", columns, rows, slices, kind, slices * 1000.0 / ms);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir base;
    if (!vx::bench::UseTemporaryRoot(base))
        return 1;
    if (argc >= 4) {
        const double voxel = argc >= 5 ? std::atof(argv[4]) : 0.5;
        Measure(base.path(), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), voxel, true, 3);
        return 0;
    }
    Measure(base.path(), 64, 64, 40, 0.5, true, 7);
    Measure(base.path(), 64, 64, 40, 0.5, false, 7);
    Measure(base.path(), 512, 512, 400, 0.3, true, 3);
    return 0;
}
