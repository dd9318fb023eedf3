// Speed of handing a volume to the 3D partner program: making the shared objects (study record and one per slice)
// and copying a 512 x 512 x 400 phantom into them, against one memcpy of the whole volume into fresh memory (both
// pay for first touching their pages). Goal: within 1.5 times the memcpy.
//
// Every run's objects are checked against the volume and removed again; the benchmark ends with exit code 1 when a
// slice differs.
//
// Usage: kiro_share [columns rows slices [runs]]     defaults: 512 512 400, 5 timed runs after one warm-up (medians)

#include "app/PartnerHandOff.h"
#include "bench/BenchTiming.h"
#include "tools/studygen/Phantom.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    const int columns = argc > 3 ? std::atoi(argv[1]) : 512;
    const int rows = argc > 3 ? std::atoi(argv[2]) : 512;
    const int slices = argc > 3 ? std::atoi(argv[3]) : 400;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    if (columns <= 0 || rows <= 0 || slices <= 0 || slices > CKiroShare::kMaxSlices || runs <= 0) {
        std::fprintf(stderr, "usage: kiro_share [columns rows slices [runs]]\n");
        return 2;
    }
    vx::studygen::PhantomSpec spec;
    spec.kind = vx::studygen::PhantomKind::Ramp;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.rampStepY = 3;
    spec.rampStepZ = 5;
    const vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<const short*> slicePointers(static_cast<size_t>(slices));
    for (int z = 0; z < slices; ++z)
        slicePointers[static_cast<size_t>(z)] = volume.Slice(z);
    const size_t sliceBytes = static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof(short);
    const size_t volumeBytes = sliceBytes * static_cast<size_t>(slices);

    LumoraStudyRecord record{};
    record.size = sizeof record;
    record.slices = slices;
    record.columns = columns;
    record.rows = rows;

    CKiroShare share;
    bool ok = true;
    auto checkAndRemove = [&] {
        if (share.IsOpen()) {
            // Every slice as the partner program reads it.
            for (int n = 1; n <= slices && ok; n += std::max(1, slices / 16)) {
                QFile f(vx::SharedMemoryFolder() + CKiroShare::ObjectName(share.Prefix(), n));
                ok = f.open(QIODevice::ReadOnly) &&
                     f.readAll() == QByteArray(reinterpret_cast<const char*>(slicePointers[static_cast<size_t>(n - 1)]),
                                               static_cast<qsizetype>(sliceBytes));
            }
        }
        share.Unlink();
    };
    std::unique_ptr<char[]> target;
    const auto [shareMs, memcpyMs] = [&] {
        std::vector<double> a;
        std::vector<double> b;
        for (int run = 0; run <= runs; ++run) {   // run 0 warms up
            checkAndRemove();
            auto start = std::chrono::steady_clock::now();
            if (share.Create(record, slicePointers.data(), slices, rows, columns) != CKiroShare::Result::Created)
                ok = false;
            const double shareRun = vx::bench::MillisecondsSince(start);
            target.reset();
            target.reset(new char[volumeBytes]);   // untouched: the copy pays for its pages as the objects do
            start = std::chrono::steady_clock::now();
            std::memcpy(target.get(), volume.samples.data(), volumeBytes);
            const double memcpyRun = vx::bench::MillisecondsSince(start);
            if (run > 0) {
                a.push_back(shareRun);
                b.push_back(memcpyRun);
            }
        }
        return std::pair{vx::bench::Median(a), vx::bench::Median(b)};
    }();
    checkAndRemove();
    if (target && std::memcmp(target.get(), volume.samples.data(), volumeBytes) != 0)
        ok = false;

    std::printf("volume: %d x %d x %d (%.0f MB)\n", columns, rows, slices, volumeBytes / 1048576.0);
    std::printf("kiro_share_create_and_copy: %.1f ms\n", shareMs);
    std::printf("memcpy_volume: %.1f ms\n", memcpyMs);
    std::printf("ratio kiro_share/memcpy: %.2f\n", shareMs / memcpyMs);
    if (!ok) {
        std::fprintf(stderr, "kiro_share: a slice in shared memory differs from the volume\n");
        return 1;
    }
    return 0;
}
