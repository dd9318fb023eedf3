// The screen display pipeline's steps at realistic sizes:
//  - window/level of a 2048 x 2048 image at 3 and 4 bytes per pixel against a memcpy of its display bytes (goal:
//    within 3x and under 8 ms);
//  - zoom and filter of a 512 x 400 image to zoom 2.5 in each filter mode, against OpenCV's cubic resize followed by
//    a 3 x 3 kernel when OpenCV is there (ratio printed);
//  - one step of a Ceph zoom drag ("Very Sharp", window/level, compose; goal under 40 ms);
//  - composing a 1000 x 800 client from a zoomed copy (goal under 3 ms).
// Usage: screen_panes [runs]
#include "bench/BenchTiming.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

namespace pl = vx::pipeline;

// A CT-like picture: rings of bone and soft tissue on air, with some noise.
std::vector<short> MakeImage(int w, int h)
{
    std::vector<short> image(std::size_t(w) * h);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / w, dy = (y - h / 2.0) / h;
            const double r = std::sqrt(dx * dx + dy * dy);
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 60) - 30;
            const int v = r > 0.45 ? -1000 : (r > 0.40 ? 1500 : (r > 0.2 ? 40 : 800));
            image[std::size_t(y) * w + x] = short(v + noise);
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    // --- Window/level against a memcpy of the display bytes --------------------------------------------------------
    {
        const int n = 2048;
        const std::vector<short> image = MakeImage(n, n);
        for (int bpp : {3, 4}) {
            std::vector<BYTE> display(std::size_t(n) * n * bpp), copy(display.size());
            const auto [ours, reference] = vx::bench::MedianPairMs(
                runs,
                [&] { pl::ApplyWindowLevel(image.data(), n, n, display.data(), bpp, {2000, 400}, nullptr); },
                [&] { std::memcpy(copy.data(), display.data(), display.size()); });
            std::printf("window/level 2048x2048 %d bytes: %.3f ms\n", bpp, ours);
            std::printf("memcpy display 2048x2048 %d bytes: %.3f ms\n", bpp, reference);
            std::printf("ratio window/level %d bytes / memcpy: %.3f\n", bpp, ours / reference);
        }
    }

    // --- Zoom and filter per mode ------------------------------------------------------------------------------------
    const int w = 512, h = 400;
    const double zoom = 2.5;
    const std::vector<short> image = MakeImage(w, h);
    for (int mode : {1, 2, 4, 8, 16}) {
        pl::ScreenPane pane;
        pl::SetPaneImage(pane, image.data(), w, h, 4);
        pane.m_dZoom = zoom;
        pl::ZoomFilterInputs in;
        in.filterMode = mode;
        in.volumeMin = -1000;
        in.volumeMax = 3000;
        const double ms = vx::bench::MedianMs(runs, [&] { pl::ZoomAndFilter(pane, in); });
        std::printf("zoom and filter 512x400 x2.5 mode %d: %.3f ms\n", mode, ms);
#if VEXA_BENCH_OPENCV
        cv::setNumThreads(1);
        const cv::Mat source(h, w, CV_16SC1, const_cast<short*>(image.data()));
        cv::Mat zoomed, filtered;
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
        const QSize size = pl::ZoomedSize(w, h, zoom);
        const double reference = vx::bench::MedianMs(runs, [&] {
            cv::resize(source, zoomed, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_CUBIC);
            cv::filter2D(zoomed, filtered, -1, kernel);
        });
        std::printf("opencv cubic resize and 3x3 kernel 512x400 x2.5: %.3f ms\n", reference);
        std::printf("ratio zoom and filter mode %d / opencv: %.3f\n", mode, ms / reference);
#endif
    }

    // --- One step of a Ceph zoom drag: "Very Sharp", window/level, compose ------------------------------------------
    {
        pl::ScreenPane pane;
        pl::SetPaneImage(pane, image.data(), w, h, 4);
        pl::ZoomFilterInputs in;
        in.filterMode = 16;
        in.volumeMin = -1000;
        in.volumeMax = 3000;
        pl::ComposeResult out;
        int step = 0;
        const double ms = vx::bench::MedianMs(runs, [&] {
            pane.m_dZoom = 1.5 + 0.025 * (step++ % 20);
            pane.m_bZoomValid = 0;
            pl::ZoomAndFilter(pane, in);
            pl::ApplyWindowLevel(pane, {2000, 400}, nullptr);
            pl::ComposePane(pane, {QSize(1000, 800), pl::ClientTrim::ToMultipleOf4}, out);
        });
        std::printf("ceph zoom drag step 512x400 very sharp: %.3f ms\n", ms);
    }

    // --- Composing a 1000 x 800 client from a zoomed copy -----------------------------------------------------------
    {
        pl::ScreenPane pane;
        pl::SetPaneImage(pane, image.data(), w, h, 4);
        pane.m_dZoom = 2.0;
        pl::ZoomFilterInputs in;
        pl::ZoomAndFilter(pane, in);
        pl::ApplyWindowLevel(pane, {2000, 400}, nullptr);
        pane.m_ptPan = QPoint(30, -20);
        pl::ComposeResult out;
        const double ms = vx::bench::MedianMs(
            runs, [&] { pl::ComposePane(pane, {QSize(1000, 800), pl::ClientTrim::ToMultipleOf4}, out); });
        std::printf("compose 1000x800 client: %.3f ms\n", ms);
    }
    return 0;
}
