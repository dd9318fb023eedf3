// Speed of the 16-bit frame codec in its three modes: encode and decode throughput in MB/s of uncompressed
// samples, for a reconstructed slice and a raw projection frame. Every decoded frame is checked against the input:
// lossless frames must come back exactly (point-transform frames with their five low-order bits cleared), lossy
// frames (offset into the 12-bit scale) within the stated error; a frame beyond its tolerance ends the benchmark with exit code 1.
//
// Usage: frame_codec [slice-width slice-height [frame-width frame-height [runs]]]
// Defaults: a 512 x 512 slice, a 1000 x 1000 frame, 9 timed runs after one warm-up; each figure is the median.

#include "bench/BenchImages.h"
#include "bench/BenchTiming.h"
#include "core/FrameCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using vx::bench::Argument;
using vx::bench::Median;
using vx::bench::Phantom;

// What each mode gives back for a sample: the sample itself; the sample with its five low-order bits cleared; the
// sample plus 1024, held to 0..4095 (the 12-bit scale of the lossy mode).
int Expected(int mode, short v)
{
    if (mode == JPEG16_MODE_LOSSLESS_PT5)
        return (v >> 5) * 32;
    if (mode == JPEG16_MODE_LOSSY12)
        return std::clamp(v + 1024, 0, 4095);
    return v;
}

// The largest and the root-mean-square difference from that each mode may give: none for the lossless modes; for
// lossy frames of quality 80, what JPEG's quantisation leaves on the phantom's sharp edges.
constexpr int kTolerance[3] = {0, 0, 64};
constexpr double kRmsTolerance[3] = {0.0, 0.0, 12.0};

bool Measure(const char* label, int w, int h, int mode, int runs)
{
    const std::vector<short> frame = Phantom(w, h);
    const std::size_t count = frame.size();
    std::vector<unsigned char> stream(Jpeg16OutputBytes(w, h));
    std::vector<short> decoded(count);
    const double megabytes = static_cast<double>(count) * 2.0 / 1e6;
    std::vector<double> encodeRates;
    std::vector<double> decodeRates;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms up
        std::string message;
        const auto t0 = std::chrono::steady_clock::now();
        const int n = EncodeJpeg16(frame.data(), stream.data(), w, h, mode, &message);
        const auto t1 = std::chrono::steady_clock::now();
        if (n <= 0) {
            std::fprintf(stderr, "encode %s mode %d failed (%d): %s\n", label, mode, n, message.c_str());
            return false;
        }
        int dw = 0;
        int dh = 0;
        const int result = DecodeJpeg16(stream.data(), static_cast<std::size_t>(n), decoded.data(), count, &dw, &dh,
                                        &message);
        const auto t2 = std::chrono::steady_clock::now();
        if (result != 0 || dw != w || dh != h) {
            std::fprintf(stderr, "decode %s mode %d failed (%d): %s\n", label, mode, result, message.c_str());
            return false;
        }
        int largest = 0;
        double squares = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const int d = std::abs(decoded[i] - Expected(mode, frame[i]));
            largest = std::max(largest, d);
            squares += double(d) * d;
        }
        const double rms = std::sqrt(squares / double(count));
        if (largest > kTolerance[mode] || rms > kRmsTolerance[mode]) {
            std::printf("check mode %d %s %dx%d: FAILED, largest error %d, rms %.2f (tolerance %d, rms %.2f)\n", mode,
                        label, w, h, largest, rms, kTolerance[mode], kRmsTolerance[mode]);
            return false;
        }
        if (run == runs)
            std::printf("check mode %d %s %dx%d: decoded frame within tolerance %d, largest error %d, rms %.2f\n",
                        mode, label, w, h, kTolerance[mode], largest, rms);
        if (run > 0) {
            encodeRates.push_back(megabytes / std::chrono::duration<double>(t1 - t0).count());
            decodeRates.push_back(megabytes / std::chrono::duration<double>(t2 - t1).count());
        }
    }
    std::printf("encode mode %d %s %dx%d: %.1f MB/s\n", mode, label, w, h, Median(encodeRates));
    std::printf("decode mode %d %s %dx%d: %.1f MB/s\n", mode, label, w, h, Median(decodeRates));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int sliceW = Argument(argc, argv, 1, 512);
    const int sliceH = Argument(argc, argv, 2, 512);
    const int frameW = Argument(argc, argv, 3, 1000);
    const int frameH = Argument(argc, argv, 4, 1000);
    const int runs = Argument(argc, argv, 5, 9);
    bool ok = true;
    for (int mode : {JPEG16_MODE_LOSSLESS, JPEG16_MODE_LOSSLESS_PT5, JPEG16_MODE_LOSSY12}) {
        ok = Measure("slice", sliceW, sliceH, mode, runs) && ok;
        ok = Measure("frame", frameW, frameH, mode, runs) && ok;
    }
    return ok ? 0 : 1;
}
