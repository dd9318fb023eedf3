// The MPR screen's mouse at work on a head phantom (default 512 x 512 x 400 at 0.3 mm), through the screen's own
// windows under the offscreen platform:
//  - a scripted 100-step drag of the axial line in the coronal window at fit zoom, with slabs of 1 and 16 voxels:
//    each step's event, recompute, window/level and composing of the affected windows, median and p95 (goal: p95
//    under 33 ms);
//  - the release of a drag with four stale windows (goal: under 250 ms);
//  - one rotation-preview step of a 1000 x 1000 picture of 4 bytes, against OpenCV's nearest warpAffine when OpenCV
//    is there (goal: under 10 ms, ratio printed);
//  - composing a window with four HU rectangles of 500 x 500 pixels (goal: under 3 ms).
//
//     mpr_drag [columns rows slices]
#include "app/VexaLumoraApp.h"
#include "bench/BenchTiming.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/pipeline/model/PaneDrags.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

namespace mpr = vx::mpr;
namespace pl = vx::pipeline;
using Clock = std::chrono::steady_clock;

void Send(CvMPRDialog* s, QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), s->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(s, &e);
}

double Percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

// The axial line of the coronal window dragged 100 steps of 2 pixels down and back; each step's time.
std::vector<double> DragAxialLine(CvMPRDialog* s)
{
    CvMPRWindows* w = s->Window(mpr::kCoronalWindow);
    s->UpdatePanePicture(mpr::kCoronalWindow);
    const QPoint origin = w->m_pPane->ClientRectInScreen().topLeft();
    const double z = w->Pane().m_dZoom;
    const QPoint line = origin + w->m_rcImage.topLeft() + QPoint(w->m_rcImage.width() / 5, int(s->m_nAxialPos * z));
    Send(s, QEvent::MouseMove, line, Qt::NoButton);
    Send(s, QEvent::MouseButtonPress, line, Qt::LeftButton);
    std::vector<double> ms;
    for (int k = 1; k <= 100; ++k) {
        const QPoint at = line + QPoint(0, 2 * (k <= 50 ? k : 100 - k));
        const auto start = Clock::now();
        Send(s, QEvent::MouseMove, at, Qt::LeftButton);
        ms.push_back(vx::bench::MillisecondsSince(start));
    }
    Send(s, QEvent::MouseButtonRelease, line, Qt::NoButton);
    return ms;
}

void SetAxialSlab(CvMPRDialog* s, int slab)
{
    s->Window(mpr::kAxialWindow)->m_nSlab = slab;
    for (const mpr::IndicatorRef ref : {mpr::IndicatorRef{1, 1}, mpr::IndicatorRef{2, 1}}) {
        CSliceControl* c = s->Window(ref.window)->m_apIndicators[std::size_t(ref.which)].get();
        c->m_nThicknessPixels = c->m_nSpacingPixels = slab;
        c->m_dThickness = slab * s->Data().volume.voxelSize;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int columns = 512, rows = 512, slices = 400;
    if (argc >= 4) {
        columns = std::max(16, std::atoi(argv[1]));
        rows = std::max(16, std::atoi(argv[2]));
        slices = std::max(16, std::atoi(argv[3]));
    }
    vx::bench::FailureNote fail("mpr_drag");

    vx::studygen::PhantomSpec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.slices = slices;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.3;
    vx::studygen::PhantomVolume volume = vx::studygen::GeneratePhantom(spec);
    std::vector<std::int16_t*> pointers = volume.SlicePointers();

    theApp.m_nDisplayBytesPerPixel = 4;
    for (int slot : {39, 40, 41, 42}) {
        theApp.m_aViewMode[slot] = {1, 2, slot};
        for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
            p = {3000, 600};
    }
    QWidget host;
    host.resize(1280, 1024);
    host.show();
    CVolumeRotation rotation;
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);
    MPRScreenData data;
    data.volume.slices = pointers.data();
    data.volume.columns = columns;
    data.volume.rows = rows;
    data.volume.sliceCount = slices;
    data.volume.voxelSize = data.volume.sliceThickness = 0.3;
    data.volume.minValue = -1000;
    data.volume.rotation = &rotation;
    CvMPRDialog screen(&host);
    screen.SetData(data);
    screen.SetHostArea(CRect(0, 0, 1280, 1024), 40);
    if (!screen.Create(CvMPRDialog::IDD, nullptr)) {
        fail("the screen was not made");
        return 1;
    }
    screen.show();
    for (int k = 0; k < 200 && !screen.Window(2)->Pane().m_bZoomValid; ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    for (int slab : {1, 16}) {
        SetAxialSlab(&screen, slab);
        DragAxialLine(&screen);   // warm-up
        const std::vector<double> ms = DragAxialLine(&screen);
        const double p95 = Percentile(ms, 0.95);
        std::printf("axial_line_drag_slab_%d: median %.2f ms, p95 %.2f ms (goal p95 < 33 ms)\n", slab,
                    vx::bench::Median(ms), p95);
        if (p95 >= 33.0)
            fail("an axial line drag step's p95 is 33 ms or more");
    }

    // The release with four stale windows: each is zoomed and filtered.
    screen.m_nActiveWindow = 0;
    screen.SendMessage(WM_COMMAND, mpr::ID_MPR_EXPLORE, 0);
    std::vector<double> release;
    for (int run = 0; run < 5; ++run) {
        const QPoint at = screen.Window(0)->m_pPane->ClientRectInScreen().topLeft() + QPoint(60, 60);
        Send(&screen, QEvent::MouseMove, at, Qt::NoButton);
        Send(&screen, QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (int n = 0; n < mpr::kWindowCount; ++n)
            screen.Window(n)->Pane().m_bZoomValid = 0;
        const auto start = Clock::now();
        Send(&screen, QEvent::MouseButtonRelease, at, Qt::NoButton);
        release.push_back(vx::bench::MillisecondsSince(start));
    }
    const double releaseMs = vx::bench::Median(release);
    std::printf("release_four_stale_windows: %.2f ms (goal < 250 ms)\n", releaseMs);
    if (releaseMs >= 250.0)
        fail("the release with four stale windows takes 250 ms or more");

    // One rotation-preview step of a 1000 x 1000 picture.
    const int n = 1000;
    std::vector<std::uint8_t> held(std::size_t(n) * n * 4), turned(held.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        held[i] = std::uint8_t((i * 2654435761u) >> 24);
    int step = 0;
    const auto ours = [&] {
        pl::RotateHeldPicture(held.data(), turned.data(), n, n, 4, (++step) * 0.01, n / 3, n / 2);
    };
#ifdef VEXA_BENCH_OPENCV
    const cv::Mat source(n, n, CV_8UC4, held.data());
    cv::Mat target(n, n, CV_8UC4);
    const auto reference = [&] {
        const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(float(n / 3), float(n / 2)), step * 0.57, 1.0);
        cv::warpAffine(source, target, turn, target.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    };
    const auto [rotMs, refMs] = vx::bench::MedianPairMs(9, ours, reference);
    std::printf("rotation_preview_step_1000: %.2f ms (goal < 10 ms)\n", rotMs);
    std::printf("opencv_warp_nearest_1000: %.2f ms\n", refMs);
    std::printf("ratio rotation_preview_vs_opencv_warp_nearest: %.2f\n", rotMs / refMs);
#else
    const double rotMs = vx::bench::MedianMs(9, ours);
    std::printf("rotation_preview_step_1000: %.2f ms (goal < 10 ms)\n", rotMs);
    std::printf("# OpenCV not found: no reference figure\n");
#endif
    if (rotMs >= 10.0)
        fail("a rotation-preview step takes 10 ms or more");

    // A paint of the axial window with four HU rectangles of 500 x 500 pixels.
    mpr::SlotMeasurements& m = screen.m_aMeasurements[0];
    for (int k = 0; k < 4; ++k) {
        const int place = vx::measure::AddHuBox(m, 2 + k, 2 + k);
        vx::measure::SetEnd(m.hu[std::size_t(place)], 501 + k, 501 + k);
    }
    const double paintMs = vx::bench::MedianMs(21, [&] { screen.UpdatePanePicture(0); });
    std::printf("paint_four_hu_rectangles_500: %.2f ms (goal < 3 ms)\n", paintMs);
    if (paintMs >= 3.0)
        fail("a paint with four 500 x 500 HU rectangles takes 3 ms or more");
    screen.m_Modes = {};
    screen.DestroyWindow();
    return fail.Any() ? 1 : 0;
}
