// Painting a Letter report page (paper, margins, the dotted grid at its smallest drawn step, 20 container frames)
// at 40, 100 and 500 %, against QPainter drawing the same dots and lines one by one in the same run; and painting an
// image element of a 1000 x 700 picture (true size with its ruler at 100 %, fitted at 150 %) against QPainter
// drawing the same source rectangle and ruler lines directly.
//   report_page [runs] [images]      (images: the image element's cases only)
#include "bench/BenchTiming.h"
#include "report/model/ReportImage.h"
#include "report/model/ReportPageLayout.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace vx::report;

void DrawFrames(QPainter& p, int w, int h)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 20; ++i)
        p.drawRect(QRect(w * (i % 5) / 5 + 10, h * (i / 5) / 4 + 10, w / 6, h / 6));
}

// The same page drawn the plain way: every dot an ellipse call.
void PaintDirect(QPainter& p, const ReportPageLook& look, int w, int h)
{
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    const ReportRect m = MarginRectPixels(look.paper, look.dpi, look.zoom);
    p.fillRect(QRect(QPoint(m.left, m.top), QPoint(m.right - 1, m.bottom - 1)), Qt::white);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRect(QPoint(m.left, m.top), QPoint(m.right, m.bottom)));
    const int step = GridCellPixels(look.dpi, look.grid.spacing, look.zoom);
    p.setPen(QPen(QColor(192, 192, 192), static_cast<int>(look.zoom)));
    p.setBrush(Qt::white);
    for (int y = m.top + 1; y == m.top + 1 || y < m.bottom - 1; y += step)
        for (int x = m.left + 1; x == m.left + 1 || x < m.right - 1; x += step)
            p.drawEllipse(QRect(x - 2, y - 2, 3, 3));
    p.setPen(QPen(Qt::black, 0));
    p.drawRect(QRect(0, 0, w - 1, h - 1));
}

// An image element's paint against the plain drawing of the same source rectangle and ruler lines.
void ImageElementRuns(int runs)
{
    ReportPicture picture;
    picture.width = 1000;
    picture.height = 700;
    picture.pixels.resize(1000u * 700u * 4u);
    for (std::size_t k = 0; k < picture.pixels.size(); ++k)
        picture.pixels[k] = static_cast<std::uint8_t>(k * 7);
    const QImage source(picture.pixels.data(), 1000, 700, 4000, QImage::Format_RGB32);
    struct Case {
        const char* name;
        bool trueSize;
        double zoom;
        double w100, h100;
    };
    for (const Case& c : {Case{"true size 100%", true, 1.0, 600, 420}, Case{"fitted 150%", false, 1.5, 600, 420}}) {
        ReportImageView view;
        view.picture = &picture;
        view.trueSize = c.trueSize;
        view.anchor = kAnchorCenter;
        view.width100 = c.w100;
        view.height100 = c.h100;
        view.rulerPos = 1;   // Right-Top, in both cases
        view.trueWidth = 378;   // 100 mm at 96 dpi
        const QRect frame(0, 0, static_cast<int>(c.w100 * c.zoom), static_cast<int>(c.h100 * c.zoom));
        ReportRulerInputs in;
        in.rect = frame;
        in.zoom = c.zoom;
        QImage target(frame.size(), QImage::Format_RGB32);
        const ReportRulerList rulers = BuildReportRulers(view, in);
        const QRectF from = ImageSourceRect(view);
        // A paint takes a fraction of a millisecond: the two are timed in turn, many times, so that a busy machine
        // or a cold cache does not fall on one of them only.
        const auto [ours, direct] = vx::bench::MedianPairMs(
            std::max(runs, 400),
            [&] {
                QPainter p(&target);
                DrawReportImage(p, QRectF(frame), view, in);
            },
            [&] {
                QPainter p(&target);
                p.drawImage(QRectF(frame), source, from);
                p.setPen(QPen(Qt::yellow, 1));
                p.drawLines(rulers.lines.data(), static_cast<int>(rulers.lines.size()));
            });
        std::printf("image element %s: %.2f ms\n", c.name, ours);
        std::printf("direct image %s: %.2f ms\n", c.name, direct);
        std::printf("ratio image element %s: %.3f\n", c.name, ours / direct);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool imagesOnly = argc > 2 && std::strcmp(argv[2], "images") == 0;
    for (const int percent : {40, 100, 500}) {
        if (imagesOnly)
            break;
        ReportPageLook look;
        look.zoom = percent / 100.0f;
        look.grid.style = 3;
        look.grid.visible = true;
        // The smallest step that is drawn: floor(dpi x spacing x zoom) = 2.
        look.grid.spacing = (kMinDrawnGridStep + 0.5) / (look.dpi * look.zoom);
        const int w = static_cast<int>(PageWidthPixels(look.paper, look.dpi, look.zoom));
        const int h = static_cast<int>(PageHeightPixels(look.paper, look.dpi, look.zoom));
        QImage image(w, h, QImage::Format_RGB32);
        const double ours = vx::bench::MedianMs(runs, [&] {
            QPainter p(&image);
            PaintReportPage(p, look, w, h);
            DrawFrames(p, w, h);
        });
        const double direct = vx::bench::MedianMs(runs, [&] {
            QPainter p(&image);
            PaintDirect(p, look, w, h);
            DrawFrames(p, w, h);
        });
        std::printf("report page %d%%: %.2f ms\n", percent, ours);
        std::printf("direct dots %d%%: %.2f ms\n", percent, direct);
        std::printf("ratio report page %d%%: %.3f\n", percent, ours / direct);
    }
    ImageElementRuns(runs);
    return 0;
}
