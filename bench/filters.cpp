// Speed of the view filters, the cubic zoom, the window/level conversion and the Brellix volume filter: milliseconds
// per image (or per volume) as medians of several runs after a warm-up, and the Brellix run's peak extra memory.
// Built with OpenCV (VEXA_BENCH_OPENCV), it also times OpenCV's cubic resize on the same images, on one thread as
// ours runs, prints ours divided by theirs and checks that both enlargements agree within the stated mean tolerance
// (kernels and sample grids differ); a larger difference ends the benchmark with exit code 1. (OpenCV's CLAHE is no
// like-for-like reference: it works on other histograms and threads, so it is not compared.)
//
// Usage: filters [runs [volume-columns volume-rows volume-slices [volume-runs]]]
// Defaults: 15 runs per 2D figure; a 512 x 512 x 400 volume filtered 3 times per voxel size.

#include "bench/BenchImages.h"
#include "bench/BenchTiming.h"
#include "volume/BrellixFilter.h"
#include "volume/ImageFilters.h"
#include "volume/WindowLevel.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/WorkerThreadFilterZoom.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using vx::bench::MedianMs;
using vx::bench::Phantom;

std::string Size(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// Heap bytes in use and their high-water mark since the last reset, counted by the allocation functions below.
std::atomic<long long> g_heapInUse{0};
std::atomic<long long> g_heapPeak{0};

void ResetHeapPeak()
{
    g_heapPeak = g_heapInUse.load();
}

void BenchFilters(int w, int h, int runs)
{
    const std::vector<short> source = Phantom(w, h, 7);
    std::vector<short> image(source.size());
    // The image's own range stands for the volume's.
    const short volumeMin = *std::min_element(source.begin(), source.end());
    const short volumeMax = *std::max_element(source.begin(), source.end());
    for (int mode : {1, 2, 4, 8, 16}) {
        CWorkerThreadFilterImage job;
        job.m_bSynchronous = true;
        job.m_psSource = image.data();
        job.m_nWidth = w;
        job.m_nHeight = h;
        job.m_nFilterMode = mode;
        job.m_sVolumeMin = volumeMin;
        job.m_sVolumeMax = volumeMax;
        const double ms = MedianMs(runs, [&] { job.Go(); }, [&] { image = source; });
        std::printf("filter mode %d %s: %.3f ms\n", mode, Size(w, h).c_str(), ms);
    }

    CImageFilters filters;
    filters.m_sVolumeMin = volumeMin;
    filters.m_sVolumeMax = volumeMax;
    const double clahe = MedianMs(runs, [&] { filters.ApplyClahe(image.data(), w, h); }, [&] { image = source; });
    std::printf("clahe %s: %.3f ms\n", Size(w, h).c_str(), clahe);
}

#ifdef VEXA_BENCH_OPENCV
// The mean difference allowed between our cubic enlargement and OpenCV's. The two differ in their cubic kernel and in
// where the enlarged grid's samples fall (OpenCV puts pixel centres half a pixel in), which shows as large
// differences at the phantom's sharp edges (the largest, printed) and a few units elsewhere: the check catches a
// grossly wrong enlargement, not a unit of rounding.
constexpr double kZoomMeanTolerance = 32.0;
#endif

bool BenchZoom(int w, int h, int ow, int oh, int runs)
{
    std::vector<short> source = Phantom(w, h, 11);
    std::vector<short> out(static_cast<std::size_t>(ow) * oh);
    CWorkerThreadFilterZoom zoom;
    zoom.m_psSource = source.data();
    zoom.m_nWidth = w;
    zoom.m_nHeight = h;
    zoom.m_psOutput = out.data();
    zoom.m_nOutWidth = ow;
    zoom.m_nOutHeight = oh;
    zoom.m_bNotify = false;
    const std::string name = Size(w, h) + "->" + Size(ow, oh);
    const double ms = MedianMs(runs, [&] { zoom.Go(); });
    std::printf("zoom %s: %.3f ms\n", name.c_str(), ms);

    // As the filter worker runs it: a zoom job on its own thread, waited for.
    CWorkerThreadFilterImage job;
    const double threaded = MedianMs(runs, [&] { job.ZoomToOutput(source.data(), w, h, out.data(), ow, oh); });
    std::printf("zoom on a worker thread %s: %.3f ms\n", name.c_str(), threaded);
#ifdef VEXA_BENCH_OPENCV
    // The same samples shifted to unsigned, as the zoom resizes them.
    const short minimum = *std::min_element(source.begin(), source.end());
    cv::Mat input(h, w, CV_16UC1);
    for (int i = 0; i < w * h; ++i)
        input.at<unsigned short>(i / w, i % w) = static_cast<unsigned short>(source[i] - minimum);
    cv::Mat resized;
    cv::setNumThreads(1);
    const double reference =
        MedianMs(runs, [&] { cv::resize(input, resized, cv::Size(ow, oh), 0, 0, cv::INTER_CUBIC); });
    std::printf("opencv resize cubic 1 thread %s: %.3f ms\n", name.c_str(), reference);
    std::printf("ratio zoom %s / opencv 1 thread: %.3f\n", name.c_str(), ms / reference);
    zoom.Go();
    int largest = 0;
    double total = 0.0;
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            const int d = std::abs(out[std::size_t(y) * ow + x] - (resized.at<unsigned short>(y, x) + minimum));
            largest = std::max(largest, d);
            total += d;
        }
    }
    const double mean = total / (double(ow) * oh);
    if (mean > kZoomMeanTolerance) {
        std::printf("check zoom %s: FAILED, mean difference from opencv %.2f (tolerance %.1f), largest %d\n",
                    name.c_str(), mean, kZoomMeanTolerance, largest);
        return false;
    }
    std::printf("check zoom %s: mean difference from opencv %.2f (tolerance %.1f), largest %d (at sharp edges)\n",
                name.c_str(), mean, kZoomMeanTolerance, largest);
#endif
    return true;
}

void BenchWindowLevel(int w, int h, int runs)
{
    const std::vector<short> source = Phantom(w, h, 13);
    BYTE ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<BYTE>(i);
    for (int bytes : {4, 3}) {
        std::vector<BYTE> display(source.size() * bytes);
        const double ms = MedianMs(runs, [&] {
            ApplyWindowLevel(source.data(), w, h, display.data(), bytes, 4000, 1000, ramp);
        });
        std::printf("window/level %s %d-byte: %.3f ms\n", Size(w, h).c_str(), bytes, ms);
    }
}

void BenchBrellix(int columns, int rows, int slices, int runs)
{
    std::vector<std::vector<short>> original;
    for (int z = 0; z < slices; ++z)
        original.push_back(Phantom(columns, rows, 100 + z));
    std::vector<std::vector<short>> volume = original;
    std::vector<short*> pointers;
    for (auto& slice : volume)
        pointers.push_back(slice.data());
    const std::string name = Size(columns, rows) + "x" + std::to_string(slices);
    for (double voxel : {0.25, 0.3, 0.4}) {
        long long peakBytes = 0;
        const double ms = MedianMs(
            runs,
            [&] {
                const long long before = g_heapInUse;
                ResetHeapPeak();
                CBrellixFilter filter(pointers.data(), columns, rows, slices, voxel);
                if (!filter.Apply())
                    std::fprintf(stderr, "brellix %s %.2fmm failed\n", name.c_str(), voxel);
                peakBytes = std::max(peakBytes, g_heapPeak - before);
            },
            [&] {
                for (int z = 0; z < slices; ++z)
                    std::copy(original[z].begin(), original[z].end(), volume[z].begin());
            });
        std::printf("brellix %s %.2fmm: %.1f ms\n", name.c_str(), voxel, ms);
        std::printf("brellix %s %.2fmm peak extra memory: %.2f MB\n", name.c_str(), voxel, peakBytes / 1048576.0);
    }
}

// The filter's log lines are not figures.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// Every allocation of the program goes through these, so that the Brellix run's peak extra memory can be measured:
// each block carries its size in front.
namespace {
constexpr std::size_t kHeader = 16;
void* CountedAlloc(std::size_t n) noexcept
{
    auto* block = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &n, sizeof n);
    const long long now = g_heapInUse += static_cast<long long>(n);
    long long peak = g_heapPeak;
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}
void CountedFree(void* p) noexcept
{
    if (!p)
        return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t n = 0;
    std::memcpy(&n, block, sizeof n);
    g_heapInUse -= static_cast<long long>(n);
    std::free(block);
}
} // namespace

void* operator new(std::size_t n)
{
    if (void* p = CountedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return CountedAlloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return CountedAlloc(n);
}
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    CountedFree(p);
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(Quiet);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int columns = argc > 4 ? std::atoi(argv[2]) : 512;
    const int rows = argc > 4 ? std::atoi(argv[3]) : 512;
    const int slices = argc > 4 ? std::atoi(argv[4]) : 400;
    const int volumeRuns = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    if (columns <= 0 || rows <= 0 || slices <= 0) {
        std::fprintf(stderr, "usage: filters [runs [volume-columns volume-rows volume-slices [volume-runs]]]\n");
        return 2;
    }

    for (auto [w, h] : {std::pair{256, 200}, std::pair{512, 512}, std::pair{1200, 600}})
        BenchFilters(w, h, runs);
    bool ok = BenchZoom(256, 200, 512, 400, runs);
    ok = BenchZoom(1200, 600, 1600, 800, runs) && ok;
    BenchWindowLevel(512, 512, runs);
    BenchWindowLevel(1600, 800, runs);
    BenchBrellix(columns, rows, slices, volumeRuns);
    return ok ? 0 : 1;
}
