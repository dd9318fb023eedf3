// Zooming a report page's text: 20 text containers of 1000 characters in mixed sizes taken from 100 to 150 % and
// back through their size tables, against the same size changes applied run by run directly to the same documents
// in the same run; and drawing a full container at 600 dpi against drawing its document alone.
//   report_text [runs]
// Goals: the page under 150 ms and a ratio of at most 1.5; the drawing at a ratio of at most 1.2.
#include "bench/BenchTiming.h"
#include "report/model/ReportText.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace vx::report;

constexpr int kContainers = 20;
constexpr int kChars = 1000;
constexpr int kRun = 50;
constexpr int kSizes[] = {8, 10, 12, 14};

std::unique_ptr<ReportTextBody> MakeBody()
{
    auto body = std::make_unique<ReportTextBody>();
    ReportTextFont font;
    SetFace(font, QStringLiteral("Liberation Serif"));
    QString text;
    for (int k = 0; k < kChars; ++k)
        text += k % 60 == 59 ? QChar('\n') : QChar('a' + k % 26);
    body->ApplyTextFormat(text, font);
    for (int start = 0; start < kChars; start += kRun)
        body->SetFontSize(start, start + kRun, kSizes[(start / kRun) % 4], 1.0);
    body->Document().setTextWidth(300);
    return body;
}

// The same change done by hand: each known run of equal size gets its zoomed size.
void ZoomDirect(QTextDocument& doc, double factor)
{
    QTextCursor c(&doc);
    c.beginEditBlock();
    for (int start = 0; start < kChars; start += kRun) {
        c.setPosition(start);
        c.setPosition(start + kRun, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setFontPointSize(ZoomedPointSize(kSizes[(start / kRun) % 4], factor));
        c.mergeCharFormat(f);
    }
    c.endEditBlock();
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    vx::bench::FailureNote fail("report_text");

    std::vector<std::unique_ptr<ReportTextBody>> bodies;
    for (int k = 0; k < kContainers; ++k)
        bodies.push_back(MakeBody());
    const double ours = vx::bench::MedianMs(runs, [&] {
        for (auto& b : bodies)
            b->ApplyZoom(1.5, 8);
        for (auto& b : bodies)
            b->ApplyZoom(1.0, 8);
    });
    const double direct = vx::bench::MedianMs(runs, [&] {
        for (auto& b : bodies)
            ZoomDirect(b->Document(), 1.5);
        for (auto& b : bodies)
            ZoomDirect(b->Document(), 1.0);
    });
    std::printf("text zoom 100-150-100 %% of %d containers: %.2f ms\n", kContainers, ours);
    std::printf("direct run sizes: %.2f ms\n", direct);
    std::printf("ratio text zoom: %.3f\n", ours / direct);
    if (ours > 150)
        fail("zooming the page's text takes over 150 ms");
    if (ours > 1.5 * direct)
        fail("zooming the text takes over 1.5 times the direct size changes");

    // One container drawn into a 600 dpi page image.
    ReportTextBody& body = *bodies.front();
    ReportTextProperties props;
    const double scale = 600.0 / 96.0;
    QImage image(static_cast<int>(8.5 * 600), static_cast<int>(11 * 600), QImage::Format_RGB32);
    const QRectF base(100, 100, 320, 700);
    const double drawn = vx::bench::MedianMs(runs, [&] {
        QPainter p(&image);
        body.DrawTo(p, base, scale, props, 1.0);
    });
    const double contents = vx::bench::MedianMs(runs, [&] {
        QPainter p(&image);
        p.translate((base.left() + kTextInset) * scale, (base.top() + kTextInset) * scale);
        p.scale(scale, scale);
        body.Document().drawContents(&p, QRectF(0, 0, base.width() - kTextInset, base.height() - kTextInset));
    });
    std::printf("container at 600 dpi: %.2f ms\n", drawn);
    std::printf("document alone: %.2f ms\n", contents);
    std::printf("ratio container drawing: %.3f\n", drawn / contents);
    if (drawn > 1.2 * contents)
        fail("drawing a container takes over 1.2 times its document alone");
    return fail.Any() ? 1 : 0;
}
