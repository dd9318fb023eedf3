// Speed of GDI-shaped text drawing: 5,000 TextOut and 5,000 GetTextExtent calls through a CDC on an image, against
// the same drawText and horizontalAdvance calls made directly with QPainter and QFontMetrics.
//
// Usage: text_draw [runs]   (default 5 timed runs after one warm-up; each figure is the median)
// Prints "cdc_text_5000: <ms> ms", "qpainter_text_5000: <ms> ms" and "ratio cdc_vs_qpainter: <x>"; goal within 1.5x.

#include "bench/BenchTiming.h"
#include "platform/ui/DC.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kCalls = 5000;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QImage target(640, 480, QImage::Format_RGB32);
    target.fill(Qt::black);
    const QStringList texts = {QStringLiteral("W: 2048 L: 400"), QStringLiteral("Slice 117/240"),
                               QStringLiteral("12.5 mm"), QStringLiteral("Patient Name")};
    long sink = 0;

    CFont font;
    font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("Arial"));
    const auto [cdcMs, qtMs] = vx::bench::MedianPairMs(
        runs,
        [&] {
            CDC dc(&target);
            dc.SelectObject(&font);
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(RGB(255, 255, 0));
            for (int i = 0; i < kCalls; ++i) {
                const QString& t = texts[i % texts.size()];
                dc.TextOut(i % 600, (i * 7) % 460, t);
                sink += dc.GetTextExtent(t).cx;
            }
        },
        [&] {
            QPainter p(&target);
            p.setFont(font.GetQFont());
            p.setPen(QColor(255, 255, 0));
            const QFontMetrics fm(p.font());
            for (int i = 0; i < kCalls; ++i) {
                const QString& t = texts[i % texts.size()];
                p.drawText(i % 600, (i * 7) % 460 + fm.ascent(), t);
                sink += fm.horizontalAdvance(t);
            }
        });
    std::printf("cdc_text_%d: %.1f ms\n", kCalls, cdcMs);
    std::printf("qpainter_text_%d: %.1f ms\n", kCalls, qtMs);
    std::printf("ratio cdc_vs_qpainter: %.2f\n", qtMs > 0 ? cdcMs / qtMs : 0.0);
    return sink == 42 ? 1 : 0;
}
