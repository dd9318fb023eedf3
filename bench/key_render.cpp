// Rendering by image key and the JPEG of Save as JPEG:
//  - a pane's render for a key (its 16-bit image zoomed and filtered beside the pane, window/level) against the
//    pane's own refresh at the same zoom (zoom and filter, window/level, composition into its client), at the main
//    panes' sizes of the screens and at scale 1 and 2 (goal: within 1.5x);
//  - the JPEG of a 1024 x 768 and a 2048 x 1536 picture (3 bytes per pixel, quality 100, chroma 2 x 2) as Save as
//    JPEG writes it, into a new name taken with an empty file, against a plain libjpeg loop that writes the same
//    buffer to a file (goal: within 1.1x).
// Usage: key_render [runs]
#include "bench/BenchImages.h"
#include "bench/BenchTiming.h"
#include "platform/LargeBlock.h"
#include "platform/imaging/JpegWriter.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

namespace pl = vx::pipeline;

// The plain loop: the buffer's rows straight into libjpeg, written with stdio.
bool PlainJpeg(const char* path, const std::uint8_t* bgr, int w, int h)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr + std::size_t(info.next_scanline) * std::size_t(w) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    vx::KeepPictureMemoryWarm();   // as the program does at its start
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    vx::bench::FailureNote fail("key_render");

    // --- A pane's render for a key against its own refresh ----------------------------------------------------------
    struct PaneCase {
        const char* name;
        int width, height;      // the natural image
        QSize client;           // the pane
        double zoom;            // the pane's zoom
    };
    const PaneCase panes[] = {
        {"preview axial", 512, 512, QSize(420, 420), 0.8},
        {"implant panoramic", 660, 400, QSize(1200, 520), 1.3},
        {"tmj overview", 400, 400, QSize(600, 600), 1.4},
        {"mpr axial", 512, 512, QSize(700, 700), 1.3},
        {"ceph lateral", 512, 400, QSize(900, 700), 1.7},
    };
    for (const PaneCase& c : panes) {
        const std::vector<short> image = vx::bench::Phantom(c.width, c.height);
        for (double scale : {1.0, 2.0}) {
            pl::ZoomFilterInputs in;
            in.filterMode = 2;
            in.volumeMin = -1000;
            in.volumeMax = 3000;
            in.client = c.client;
            in.bytesPerPixel = 4;
            pl::ScreenPane pane;
            pl::SetPaneImage(pane, image.data(), c.width, c.height, 4);
            pane.m_dZoom = scale == 1.0 ? c.zoom : scale;
            pl::ComposeResult composed;
            const auto [render, refresh] = vx::bench::MedianPairMs(
                runs,
                [&] {
                    pl::KeyZoomed key;
                    if (pl::RenderZoomedForKey(pane, -1.0, in, {2000, 400}, nullptr, false, key) != pl::PaneStatus::Ok)
                        fail("a key render failed");
                    std::vector<BYTE> bits = std::move(key.display.bits);
                },
                [&] {
                    pane.m_bZoomValid = 0;
                    pl::ZoomAndFilter(pane, in);
                    pl::ApplyWindowLevel(pane, {2000, 400}, nullptr);
                    pl::ComposePane(pane, {c.client, pl::ClientTrim::ToMultipleOf4}, composed);
                });
            const char* label = scale == 1.0 ? "own zoom" : "scale 2";
            std::printf("key render %s %dx%d %s: %.3f ms\n", c.name, c.width, c.height, label, render);
            std::printf("pane refresh %s %dx%d %s: %.3f ms\n", c.name, c.width, c.height, label, refresh);
            std::printf("ratio key render / refresh %s %s: %.3f\n", c.name, label, render / refresh);
        }
    }

    // --- JPEG against a plain libjpeg loop ------------------------------------------------------------------------
    QTemporaryDir out;
    for (const QSize size : {QSize(1024, 768), QSize(2048, 1536)}) {
        const int w = size.width(), h = size.height();
        const std::vector<short> image = vx::bench::Phantom(w, h);
        std::vector<BYTE> bgr(std::size_t(w) * h * 3);
        pl::ApplyWindowLevel(image.data(), w, h, bgr.data(), 3, {2000, 400}, nullptr);
        // Each run writes a new file on both sides, as saved pictures are.
        auto name = [&](const char* who, int run) {
            return out.path() + QStringLiteral("/%1-%2x%3^%4.jpg")
                                    .arg(QLatin1StringView(who)).arg(w).arg(h).arg(run, 3, 10, QChar(u'0'));
        };
        QString ours, plain;
        int saved = 0, written = 0;
        const auto [mine, reference] = vx::bench::MedianPairMs(
            runs,
            [&] {
                // The name is taken as the Output folder's names are, by making the file exclusively.
                ours = name("ours", saved++);
                QFile taken(ours);
                if (!taken.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    fail("the name could not be taken");
                taken.close();
                if (vx::imaging::WriteJpegBgr(ours, bgr.data(), w, h, 3) != vx::imaging::JpegResult::Written)
                    fail("the JPEG writer failed");
            },
            [&] {
                plain = name("plain", written++);
                if (!PlainJpeg(QFile::encodeName(plain).constData(), bgr.data(), w, h))
                    fail("the plain libjpeg loop failed");
            });
        std::printf("jpeg write %dx%d: %.3f ms\n", w, h, mine);
        std::printf("plain libjpeg loop %dx%d: %.3f ms\n", w, h, reference);
        std::printf("ratio jpeg write / plain libjpeg %dx%d: %.3f\n", w, h, mine / reference);
        if (QFile(ours).size() != QFile(plain).size())
            fail("the two JPEG files differ in size");
    }
    return fail.Any() ? 1 : 0;
}
