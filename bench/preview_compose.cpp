// Speed of the Preview's pictures after a window/level change: for a main window of the given size (its panes placed
// by the main window's layout) with projections of the given size, the conversion of every pane's zoomed copy through
// the window/level rule plus the composition of the four pane pictures; as reference in the same run, one
// QPainter::drawImage of a picture with as many pixels as all panes together. The information panel, which a
// window/level change leaves as it is, and the conversions alone are timed on their own.
//
// Usage: preview_compose [runs] [png]   (default 20 timed runs after a warm-up; window 1280 x 1024; projections
//        512 x 512 (CC) and 512 x 288 (AP, RL), enlarged from the head phantom's; the panoramic pane shows the AP
//        projection as a stand-in picture). With `png` the composed main-window area (three projections, panoramic
//        stand-in, information panel) is also written to that file.
// Prints "preview_convert_compose: <ms> ms", "reference_draw_image: <ms> ms", "ratio preview_convert_compose: <x>"
// (goal: below 16 ms and within 3x the reference), and the parts "preview_compose_only", "preview_convert_only" and
// "preview_info_panel_only" in ms.

#include "bench/BenchTiming.h"
#include "mainwnd/MainWindowLayout.h"
#include "screens/preview/model/PreviewCompose.h"
#include "tools/studygen/Phantom.h"
#include "volume/AppInputs.h"
#include "volume/PreviewProjections.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vx::preview;

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 1024;
constexpr int kProjectionSize = 512;

struct Pane {
    QRect rect;                      // pane rectangle in the client area
    std::vector<short> natural;      // the projection at its natural size
    int width = 0, height = 0;
    std::vector<short> zoomed;       // the zoomed copy (made once, as the filter job does)
    QSize zoomedSize;
    DisplayBitmap display;
    DisplayBitmap naturalDisplay;
    double zoom = -1.0;
    PaneComposeResult result;
};

QRect ToQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString png = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    // The head phantom and its three maximum projections, enlarged to the benchmark's projection size.
    vx::studygen::PhantomSpec spec;   // 320 x 320 x 180 at 0.5 mm
    vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<short*> slices(static_cast<size_t>(volume.slices));
    for (int z = 0; z < volume.slices; ++z)
        slices[static_cast<size_t>(z)] = volume.Slice(z);
    QTemporaryDir workup;
    AppInputs in;
    in.ppSlices = slices.data();
    in.nColumns = volume.columns;
    in.nRows = volume.rows;
    in.nSlices = volume.slices;
    in.dVoxelSize = spec.sliceSpacingMm;
    in.sVolumeMin = -1000;
    in.sVolumeMax = 3000;
    in.szWorkupFolder = workup.path();
    CPreviewProjections projections;
    CVolumeRotation rotation;
    const int average[3] = {0, 0, 0};
    if (!BuildPreviewProjections(projections, rotation, in, -1000, average)) {
        std::fprintf(stderr, "preview_compose: the projections could not be built\n");
        return 1;
    }

    MainLayoutMetrics metrics;
    metrics.nMenuHeight = 20;
    metrics.nEdgeHeight = 2;
    metrics.nBorderHeight = 1;
    const MainLayout layout = ComputeMainLayout(CRect(0, 20, kWindowWidth, kWindowHeight), metrics);

    const int slotKinds[3] = {26, 27, 28};
    const QRect paneRects[4] = {PaneRectFromWindow(ToQRect(layout.rcPaneCC)), PaneRectFromWindow(ToQRect(layout.rcPaneAP)),
                                PaneRectFromWindow(ToQRect(layout.rcPaneRL)), PaneRectFromWindow(ToQRect(layout.rcPanePan))};
    const double heightScale = double(kProjectionSize) / volume.columns;
    std::vector<Pane> panes(4);
    for (int i = 0; i < 4; ++i) {
        const int kind = slotKinds[i < 3 ? i : 1];   // the panoramic stand-in shows the AP projection
        Pane& p = panes[static_cast<size_t>(i)];
        p.rect = paneRects[i];
        const int w0 = *projections.Width(kind), h0 = *projections.Height(kind);
        p.width = kProjectionSize;
        p.height = kind == 26 ? kProjectionSize : static_cast<int>(h0 * heightScale);
        p.natural.resize(static_cast<size_t>(p.width) * p.height);
        ZoomPreviewImage(*projections.Buffer(kind), w0, h0, p.natural.data(), p.width, p.height);
        p.zoom = FitZoom(-1.0, p.rect.width(), p.rect.height(), p.width, p.height);
        p.zoomedSize = DrawnSize(p.width, p.height, p.zoom, 4);
        p.zoomed.resize(static_cast<size_t>(p.zoomedSize.width()) * p.zoomedSize.height());
        ZoomPreviewImage(p.natural.data(), p.width, p.height, p.zoomed.data(), p.zoomedSize.width(),
                         p.zoomedSize.height());
        ConvertPaneImage(p.natural.data(), p.width, p.height, p.naturalDisplay, 4, {4400, 1200}, nullptr);
    }

    BYTE table[256];
    FillLookupTable(table);
    InfoPanelInputs info;
    const QRect panelRect = PaneRectFromWindow(ToQRect(layout.rcInfoPanel));
    info.panelSize = panelRect.size();
    info.qcButton = QRect(info.panelSize.width() - 80, info.panelSize.height() - 26, 75, 23);
    info.studyInfoReady = true;
    info.patientName = QStringLiteral("Head Phantom");
    info.patientId = QStringLiteral("PH-0001");
    info.birthDate = QStringLiteral("19800101");
    info.examinationDate = QStringLiteral("20261214");
    info.slices = volume.slices;
    info.columns = volume.columns;
    info.rows = volume.rows;
    info.voxelX = info.voxelY = spec.voxelSizeMm;
    info.voxelZ = spec.sliceSpacingMm;
    info.acquisitionSystem = QStringLiteral("Generated phantom");
    QImage panel(info.panelSize, QImage::Format_RGB32);

    // Alternating window/level pairs, as a drag changes them.
    const WindowLevelPair pairs[2] = {{4400, 1200}, {4000, 1000}};
    int turn = 0;
    const auto convertPanes = [&] {
        const WindowLevelPair pair = pairs[turn++ % 2];
        for (Pane& p : panes)
            ConvertPaneImage(p.zoomed.data(), p.zoomedSize.width(), p.zoomedSize.height(), p.display, 4, pair, table);
    };
    const auto composePanes = [&] {
        for (Pane& p : panes) {
            PaneComposeInputs c;
            c.paneSize = p.rect.size();
            c.bitmap = &p.display;
            c.zoomedCopy = true;
            c.zoom = p.zoom;
            c.naturalWidth = p.width;
            c.naturalHeight = p.height;
            ComposePane(c, p.result);
        }
    };
    const auto composeAll = [&] {
        convertPanes();
        composePanes();
    };

    long long totalPixels = 0;
    for (const Pane& p : panes)
        totalPixels += static_cast<long long>(p.rect.width()) * p.rect.height();
    const int refWidth = kWindowWidth;
    const int refHeight = static_cast<int>((totalPixels + refWidth - 1) / refWidth);
    QImage source(refWidth, refHeight, QImage::Format_RGB32);
    source.fill(QColor(90, 90, 90));
    QImage target(refWidth, refHeight, QImage::Format_RGB32);
    const auto reference = [&] {
        QPainter p(&target);
        p.drawImage(QPoint(0, 0), source);
    };

    const auto [composeMs, referenceMs] = vx::bench::MedianPairMs(runs, composeAll, reference);
    // The parts: the conversions alone, the pane pictures alone, the information panel alone.
    const double convertMs = vx::bench::MedianMs(runs, convertPanes);
    const double composeOnlyMs = vx::bench::MedianMs(runs, composePanes);
    const double panelMs = vx::bench::MedianMs(runs, [&] {
        panel.fill(Qt::black);
        ComposeInfoPanel(info, panel);
    });
    std::printf("preview_compose_only: %.3f ms\n", composeOnlyMs);
    std::printf("preview_convert_only: %.3f ms\n", convertMs);
    std::printf("preview_info_panel_only: %.3f ms\n", panelMs);
    std::printf("preview_convert_compose %dx%d window %dx%d projections: %.3f ms\n", kWindowWidth, kWindowHeight,
                kProjectionSize, kProjectionSize, composeMs);
    std::printf("reference_draw_image %lld pixels: %.3f ms\n", totalPixels, referenceMs);
    std::printf("ratio preview_convert_compose: %.2f\n", composeMs / referenceMs);

    if (!png.isEmpty()) {
        QImage window(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
        window.fill(QColor(212, 208, 200));
        QPainter p(&window);
        for (const Pane& pane : panes)
            p.drawImage(pane.rect.topLeft(), pane.result.picture);
        panel.fill(Qt::black);
        ComposeInfoPanel(info, panel);
        p.drawImage(panelRect.topLeft(), panel);
        p.end();
        if (!window.save(png)) {
            std::fprintf(stderr, "preview_compose: %s could not be written\n", qPrintable(png));
            return 1;
        }
        std::printf("picture: %s\n", qPrintable(png));
    }
    return 0;
}
