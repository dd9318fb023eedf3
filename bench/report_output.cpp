// Putting out a report: a 10-page Letter report, every page with a fitted panoramic and axial picture (each with a
// ruler and overlay lines) and two true-size cross-section pictures, and one text. The pictures are made once.
//   (a) the PDF printer's run (the page drawing through the output routine into a PDF at the PDF printer's
//       resolution) against QPainter drawing the same pictures, rectangles, lines and texts directly onto a
//       QPdfWriter of the same resolution, in the same run; with both files' sizes;
//   (b) one page into a 300-dpi JPEG through the page picture routine against QPainter into a QImage and the same
//       JPEG writer;
//   (c) the PDF run's peak memory above the pictures' own (no picture may be rasterised at printer resolution).
//   report_output [runs] [pages]
// Goals: (a) ratio at most 1.25, the PDF under 1 s, its size at most 1.25 x the reference's; (b) ratio at most 1.25,
// under 400 ms; (c) within 64 MB.
#include "bench/BenchTiming.h"
#include "platform/imaging/JpegWriter.h"
#include "report/designer/ReportOutputPrinter.h"
#include "report/model/ReportOutput.h"
#include "report/model/ReportText.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace vx::report;

// A grey picture with structure, as a rendered view would be.
QImage MakePicture(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = static_cast<int>(128 + 100 * std::sin((x + seed) * 0.05) * std::cos((y - seed) * 0.03));
            row[x] = qRgb(v, v, v);
        }
    }
    return image;
}

struct Element {
    const QImage* picture;
    QRectF place;   // inch
};

struct Page {
    std::vector<Element> pictures;
    QRectF textPlace;
    ReportTextBody* text = nullptr;
};

// One picture element: the picture fitted into its place, a ruler with ticks and labels, two overlay lines.
void DrawElement(QPainter& p, const Element& e, double scale, int screenDpi)
{
    const double k = scale * screenDpi;
    const QRectF r(e.place.left() * k, e.place.top() * k, e.place.width() * k, e.place.height() * k);
    p.drawImage(r, *e.picture);
    p.setPen(QPen(Qt::yellow, std::max(1.0, scale)));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    p.setPen(QPen(Qt::white, std::max(1.0, scale)));
    p.drawLine(QPointF(r.left(), r.bottom() - 8 * scale), QPointF(r.right(), r.bottom() - 8 * scale));
    for (int t = 0; t <= 10; ++t) {
        const double x = r.left() + r.width() * t / 10;
        p.drawLine(QPointF(x, r.bottom() - 8 * scale), QPointF(x, r.bottom() - 14 * scale));
    }
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(10 * scale)));
    p.setFont(font);
    p.drawText(QPointF(r.left() + 2 * scale, r.bottom() - 16 * scale), QStringLiteral("10 mm"));
}

void DrawPage(QPainter& p, const Page& page, double scale, int screenDpi)
{
    for (const Element& e : page.pictures)
        DrawElement(p, e, scale, screenDpi);
    ReportTextProperties props;
    const double k = screenDpi;
    page.text->DrawTo(p, QRectF(page.textPlace.left() * k, page.textPlace.top() * k, page.textPlace.width() * k,
                                page.textPlace.height() * k),
                      scale, props, 1.0);
}

long PeakKilobytes()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int pageCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    vx::bench::FailureNote fail("report_output");
    constexpr int kScreenDpi = 96;
    QTemporaryDir dir;

    // The pictures of a 512 x 512 x 400 study's Implant screen, rendered once: panoramic, axial, two sections.
    const long before = PeakKilobytes();
    const QImage panoramic = MakePicture(1024, 400, 1), axial = MakePicture(512, 512, 2);
    const QImage sectionA = MakePicture(160, 400, 3), sectionB = MakePicture(160, 400, 4);
    const double pictureMb = (panoramic.sizeInBytes() + axial.sizeInBytes() + 2 * sectionA.sizeInBytes()) / 1048576.0;

    ReportTextBody body;
    ReportTextFont font;
    SetFace(font, QStringLiteral("Liberation Serif"));
    body.ApplyTextFormat(
        QStringLiteral("Patient Name: DEMO PHANTOM\nStudy Date: 03/05/2024\nReferred by Dr. Roe"), font);
    body.Document().setTextWidth(7.0 * kScreenDpi);
    std::vector<Page> pages(static_cast<std::size_t>(pageCount));
    for (Page& page : pages) {
        page.pictures = {{&panoramic, QRectF(0.5, 0.5, 7.5, 2.9)},
                         {&axial, QRectF(0.5, 3.6, 3.6, 3.6)},
                         {&sectionA, QRectF(4.4, 3.6, 160.0 / 96, 400.0 / 96)},
                         {&sectionB, QRectF(6.2, 3.6, 160.0 / 96, 400.0 / 96)}};
        page.textPlace = QRectF(0.5, 8.2, 7.5, 1.5);
        page.text = &body;
    }
    std::vector<ReportOutputPage> outputPages;
    for (const Page& page : pages) {
        ReportOutputPage out;
        out.draw = [&page](QPainter& p, double scale) {
            DrawPage(p, page, scale, kScreenDpi);
            return true;
        };
        outputPages.push_back(std::move(out));
    }

    // (a) PDF.
    const QString ours = dir.filePath("ours.pdf"), reference = dir.filePath("reference.pdf");
    int pdfDpi = 0;
    const double pdfMs = vx::bench::MedianMs(runs, [&] {
        auto printer = CReportQtPrinter::PdfPrinter(ours);
        pdfDpi = printer->Resolution();
        PrintRequest request{1, pageCount, 0, kScreenDpi, kScreenDpi, QStringLiteral("Report")};
        if (PrintReportPages(*printer, outputPages, request) != PrintResult::Printed)
            fail("the PDF printer did not print");
    });
    const long peak = PeakKilobytes();
    const double directMs = vx::bench::MedianMs(runs, [&] {
        QPdfWriter writer(reference);
        writer.setResolution(pdfDpi);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        const double scale = static_cast<double>(pdfDpi) / kScreenDpi;
        for (int i = 0; i < pageCount; ++i) {
            if (i > 0)
                writer.newPage();
            p.fillRect(QRectF(0.25 * pdfDpi, 0.25 * pdfDpi, 8.0 * pdfDpi, 10.5 * pdfDpi), Qt::white);
            DrawPage(p, pages[static_cast<std::size_t>(i)], scale, kScreenDpi);
        }
    });
    const double oursKb = QFileInfo(ours).size() / 1024.0, referenceKb = QFileInfo(reference).size() / 1024.0;
    std::printf("pdf %d pages: %.1f ms\n", pageCount, pdfMs);
    std::printf("direct pdf writer: %.1f ms\n", directMs);
    std::printf("ratio pdf: %.3f\n", pdfMs / directMs);
    std::printf("pdf size: %.1f KB\n", oursKb);
    std::printf("direct pdf size: %.1f KB\n", referenceKb);
    std::printf("ratio pdf size: %.3f\n", referenceKb > 0 ? oursKb / referenceKb : 0.0);
    std::printf("pdf peak memory above the pictures: %.1f MB\n", (peak - before) / 1024.0 - pictureMb);

    // (b) One page into a 300-dpi JPEG.
    PageImageRequest request;
    request.folder = dir.path();
    request.fileName = QStringLiteral("page");
    request.dpi = 300;
    request.quality = 80;
    request.screenDpi = kScreenDpi;
    request.pageWord = QStringLiteral("Page");
    const std::vector<ReportOutputPage> onePage(outputPages.begin(), outputPages.begin() + 1);
    const double jpegMs = vx::bench::MedianMs(runs, [&] {
        if (ExportPageImages(onePage, request) != PageImageResult::Written)
            fail("the page picture was not written");
    });
    const double directJpegMs = vx::bench::MedianMs(runs, [&] {
        QImage image(2550, 3300, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            DrawPage(p, pages.front(), 300.0 / kScreenDpi, kScreenDpi);
        }
        vx::imaging::JpegOptions options;
        options.quality = 80;
        if (vx::imaging::WriteJpegBgr(dir.filePath("direct.jpg"), image.constBits(), 2550, 3300, 4, options) !=
            vx::imaging::JpegResult::Written)
            fail("the direct JPEG was not written");
    });
    std::printf("page jpeg 300 dpi: %.1f ms\n", jpegMs);
    std::printf("direct jpeg 300 dpi: %.1f ms\n", directJpegMs);
    std::printf("ratio page jpeg: %.3f\n", jpegMs / directJpegMs);
    return fail.Any() ? 1 : 0;
}
