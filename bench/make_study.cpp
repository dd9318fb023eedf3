// Time to write a synthetic phantom study through the study data objects (generation, JPEG lossless frames, files).
// Usage: make_study [columns rows slices [voxel-mm]]; without arguments it measures 64 x 64 x 40 at 0.5 mm and
// 512 x 512 x 400 at 0.3 mm, compressed and (for the small one) uncompressed. The studies go to a temporary folder
// that is removed afterwards; the program's logs go there too.
#include "tools/studygen/StudyWriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double WriteMs(const vx::studygen::StudySpec& spec, const QString& base)
{
    const QString root = base + QStringLiteral("/ImageRoot");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    const auto start = std::chrono::steady_clock::now();
    vx::studygen::WrittenStudy written;
    const QString folder = vx::studygen::WriteStudy(spec, root, &written);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (folder.isEmpty()) {
        std::fprintf(stderr, "make_study: %s\n", written.error.toUtf8().constData());
        std::exit(1);
    }
    return ms;
}

void Measure(const QString& base, int columns, int rows, int slices, double voxelMm, bool compressed, int runs)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = columns;
    spec.phantom.rows = rows;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = voxelMm;
    spec.phantom.sliceSpacingMm = voxelMm;
    spec.compressed = compressed;
    WriteMs(spec, base);   // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(WriteMs(spec, base));
    const double ms = Median(times);
    const char* kind = compressed ? "" : " uncompressed";
    std::printf("make-study %dx%dx%d%s: %.1f ms\n", columns, rows, slices, kind, ms);
    std::printf("make-study %dx%dx%d%s rate: %.1f slices/s\n", columns, rows, slices, kind, slices * 1000.0 / ms);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir base;
    if (!base.isValid())
        return 1;
    // Keep the application and toolkit logs out of the user's folders.
    qputenv("HOME", base.path().toUtf8());
    qputenv("XDG_DATA_HOME", (base.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (base.path() + QStringLiteral("/config")).toUtf8());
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
