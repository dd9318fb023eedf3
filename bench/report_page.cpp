// Painting a Letter report page (paper, margins, the dotted grid at its smallest drawn step, 20 container frames)
// at 40, 100 and 500 %, against QPainter drawing the same dots and lines one by one in the same run.
//   report_page [runs]
#include "bench/BenchTiming.h"
#include "report/model/ReportPageLayout.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const int percent : {40, 100, 500}) {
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
    return 0;
}
