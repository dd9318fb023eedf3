// The work of one mouse move of the Preview's drags on a pane of N x N pixels (default 512):
//  - window/level: the new pair from the press point, then the pane's 16-bit image converted to its display bitmap;
//  - rotation: the held display bitmap turned in plane (nearest pixel), against OpenCV's warpAffine with nearest
//    interpolation of the same picture when OpenCV is there.
// Goal: below 16 ms per move, and the rotation within 2x the reference.
//
//     preview_drag [size] [moves]
#include "bench/BenchTiming.h"
#include "screens/preview/model/PreviewCompose.h"
#include "screens/preview/model/PreviewMouse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(16, std::atoi(argv[1])) : 512;
    const int moves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int runs = 7;

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-1000, 3000);
    std::vector<short> image(std::size_t(n) * n);
    for (short& v : image)
        v = short(value(rng));
    BYTE lookup[256];
    vx::preview::FillLookupTable(lookup);
    vx::preview::DisplayBitmap display;
    display.Allocate(n, n, 4);

    // Window/level: each move takes a new point and converts the pane again.
    const QPoint press(n / 2, n / 2);
    const double wlMs = vx::bench::MedianMs(runs, [&] {
        for (int m = 0; m < moves; ++m) {
            const QPoint at(press.x() - m, press.y() + m / 2);
            const vx::preview::WindowLevel wl =
                vx::preview::WindowLevelDrag({2000, 500}, press, at, 0.05, -1000, 3000);
            vx::preview::ConvertPaneImage(image.data(), n, n, display, 4,
                                          {short(wl.window), short(wl.level)}, lookup);
        }
    }) / moves;

    // Rotation: the held picture turned by a new angle at each move.
    const std::vector<BYTE> held = display.bits;
    std::vector<BYTE> turned(held.size());
    const double step = 0.5 / 180.0 * std::numbers::pi;
    const auto ours = [&] {
        for (int m = 0; m < moves; ++m)
            vx::preview::RotateHeldPicture(held.data(), turned.data(), n, n, 4, (m + 1) * step);
    };
#ifdef VEXA_BENCH_OPENCV
    const cv::Mat source(n, n, CV_8UC4, const_cast<BYTE*>(held.data()));
    cv::Mat target(n, n, CV_8UC4);
    const auto reference = [&] {
        for (int m = 0; m < moves; ++m) {
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(float(n / 2), float(n / 2)),
                                                         (m + 1) * 0.5, 1.0);
            cv::warpAffine(source, target, turn, target.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
        }
    };
    const auto [rotMs, refMs] = vx::bench::MedianPairMs(runs, ours, reference);
    std::printf("window_level_move_%d: %.3f ms\n", n, wlMs);
    std::printf("rotation_move_%d: %.3f ms\n", n, rotMs / moves);
    std::printf("opencv_warp_nearest_%d: %.3f ms\n", n, refMs / moves);
    std::printf("ratio rotation_move_vs_opencv_warp_nearest: %.2f\n", rotMs / refMs);
#else
    const double rotMs = vx::bench::MedianMs(runs, ours);
    std::printf("window_level_move_%d: %.3f ms\n", n, wlMs);
    std::printf("rotation_move_%d: %.3f ms\n", n, rotMs / moves);
    std::printf("# OpenCV not found: no reference figure\n");
#endif
    return 0;
}
