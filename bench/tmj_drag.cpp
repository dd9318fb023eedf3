// TMJ screen drags on the head phantom (512x512x400 at 0.3 mm unless told otherwise): one move of the overview's
// level line (the axial slab made again, then windows 0-3 and the 18 sections shown again unfiltered), goal under
// 50 ms; one move of a condyle line's end handle (that side's condyle view made again and shown, the axial window
// painted, until the window system has drawn them), goal under 30 ms; and the release of a condyle line dragged by its middle handle (both condyle views, the 18 sections with
// their zoom and filter, the side's 3D box handed to the 3D pane), goal under 300 ms. The screen runs under the
// offscreen platform at 1280x960 with its 3D pane rendering, as a user has it. It also prints how long handing a new box
// to a half of the 3D pane blocks while that half's job still prepares, goal under 50 ms.
//
//   tmj_drag [--size CxRxS] [--spacing MM] [--threads N] [--runs N]
#include "app/VexaLumoraApp.h"
#include "bench/BenchTiming.h"
#include "bench/BenchVolume.h"
#include "screens/tmj/TMJDialog.h"
#include "tools/studygen/Phantom.h"
#include "volume/study/ViewKinds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tmj = vx::tmj;

namespace {

class HostWnd : public CWnd {
protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
};

void Send(CvTMJDialog& s, QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), QPointF(s.mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&s, &e);
}

// Milliseconds the event took to handle.
double Timed(CvTMJDialog& s, QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
{
    const auto start = std::chrono::steady_clock::now();
    Send(s, type, p, buttons);
    return vx::bench::MillisecondsSince(start);
}

double Percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    vx::bench::KeepSettingsIn(settings.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const vx::bench::VolumeOptions o = vx::bench::ParseVolumeOptions(argc, argv);
    vx::bench::FailureNote fail("tmj_drag");

    vx::studygen::PhantomSpec spec{.columns = o.columns, .rows = o.rows, .slices = o.slices, .voxelSizeMm = o.spacing,
                                   .sliceSpacingMm = o.spacing};
    spec.threads = o.threads;
    vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    std::vector<std::int16_t*> slices = phantom.SlicePointers();
    std::vector<short> lateral(std::size_t(o.rows) * std::size_t(o.slices), 100);

    theApp.m_nDisplayBytesPerPixel = 4;
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    for (int slot : {0, 1, 2, 3, int(VS_CONDYLPERP)}) {
        theApp.m_aViewMode[slot] = {1, 2, slot};
        for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
            p = {3000, 600};
    }
    HostWnd host;
    host.resize(1280, 960);
    host.show();
    CvTMJDialog screen(&host);
    TMJScreenData data;
    data.volume.slices = slices.data();
    data.volume.columns = o.columns;
    data.volume.rows = o.rows;
    data.volume.sliceCount = o.slices;
    data.volume.voxelSize = o.spacing;
    data.volume.volumeMin = -1000;
    data.volume.threads = o.threads;
    data.sliceThickness = o.spacing;
    data.columnSpacing = o.spacing;
    data.lateral = lateral.data();
    data.lateralSamples = std::int64_t(lateral.size());
    data.lateralWidth = o.rows;
    data.lateralHeight = o.slices;
    data.archFrontX = o.columns / 2;
    screen.SetData(data);
    screen.SetHostArea(CRect(0, 0, 1280, 960), 40);
    if (!screen.Create(CvTMJDialog::IDD, &host)) {
        std::printf("tmj_drag: the screen could not be made\n");
        return 1;
    }
    screen.show();
    QElapsedTimer wait;
    wait.start();
    while (!(screen.Window(21) && screen.Window(21)->Pane().m_bZoomValid) && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!screen.Window(21)->Pane().m_bZoomValid) {
        std::printf("tmj_drag: the first computation did not end\n");
        return 1;
    }
    const std::string sz = o.SizeText();
    const int runs = std::max(o.runs, 5) * 4;

    // The level line: a press on it, then moves of three rows each way.
    {
        const CvTMJWindows& overview = *screen.Window(0);
        const CSliceControl& level = *screen.LevelControl();
        const QPoint line = overview.m_pPane->ClientRectInScreen().topLeft()
                            + QPoint(overview.m_rcImage.center().x(),
                                     int((level.m_nPosition - level.m_nFirstIndex) * level.m_dScale)
                                         + overview.m_rcImage.top());
        Send(screen, QEvent::MouseButtonPress, line, Qt::LeftButton);
        std::vector<double> moves;
        for (int k = 1; k <= runs; ++k) {
            const int dy = (k % 2 ? 3 : 0) + 1;
            moves.push_back(Timed(screen, QEvent::MouseMove, line + QPoint(0, dy), Qt::LeftButton));
        }
        const double release = Timed(screen, QEvent::MouseButtonRelease, line, Qt::NoButton);
        const double median = vx::bench::Median(moves), p95 = Percentile(moves, 0.95);
        std::printf("level drag move (axial slab, windows 0-3 and 18 sections unfiltered) %s %d threads: median %.1f ms,"
                    " p95 %.1f ms (goal 50 ms); release %.1f ms\n",
                    sz.c_str(), o.threads, median, p95, release);
        if (median > 50.0)
            fail("a level drag move takes longer than 50 ms");
    }

    // The right line by its end handle: pressed, then moved back and forth by a few voxels, each move timed until its
    // condyle view was made and every window painted; then released.
    {
        const CvTMJWindows& axial = *screen.Window(3);
        const tmj::CondyleLine& r = screen.m_Lines.Line(tmj::kRightSide);
        const double z = axial.m_dShownZoom;
        const QPoint end = axial.m_pPane->ClientRectInScreen().topLeft() + axial.m_rcImage.topLeft()
                           + QPoint(int(z * r.x1), int(z * r.y1));
        Send(screen, QEvent::MouseButtonPress, end, Qt::LeftButton);
        if (screen.m_nDragMode != tmj::kDragLineHandle) {
            std::printf("tmj_drag: the end handle was not taken\n");
            return 1;
        }
        std::vector<double> moves;
        for (int k = 1; k <= runs; ++k) {
            const QPoint at = end + QPoint(int(z * (k % 2 ? 6 : 2) + 1), int(z * (k % 3) + 1));
            const int computed = screen.m_nComputations;
            const auto start = std::chrono::steady_clock::now();
            Send(screen, QEvent::MouseMove, at, Qt::LeftButton);
            while (screen.m_nComputations == computed
                   && vx::bench::MillisecondsSince(start) < 10000.0)
                QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            moves.push_back(vx::bench::MillisecondsSince(start));
        }
        Send(screen, QEvent::MouseButtonRelease, end, Qt::NoButton);
        QCoreApplication::processEvents();
        const double median = vx::bench::Median(moves), p95 = Percentile(moves, 0.95);
        std::printf("one move of a condyle-line handle (that side's condyle view recomputed and shown) %s %d threads: "
                    "median %.1f ms, p95 %.1f ms (goal 30 ms)\n",
                    sz.c_str(), o.threads, median, p95);
        if (median > 30.0)
            fail("a condyle-line handle move takes longer than 30 ms");
    }

    // The right line by its middle handle: pressed, moved 4 voxels, released; the release is timed.
    {
        std::vector<double> releases;
        for (int k = 0; k < std::max(o.runs, 3); ++k) {
            const CvTMJWindows& axial = *screen.Window(3);
            const tmj::CondyleLine& r = screen.m_Lines.Line(tmj::kRightSide);
            const double z = axial.m_dShownZoom;
            const QPoint middle = axial.m_pPane->ClientRectInScreen().topLeft() + axial.m_rcImage.topLeft()
                                  + QPoint(int(z * (int(r.x0 + r.x1) / 2)), int(z * (int(r.y0 + r.y1) / 2)));
            const QPoint by(int(4 * z + 1) * (k % 2 ? -1 : 1), 0);
            Send(screen, QEvent::MouseButtonPress, middle, Qt::LeftButton);
            if (screen.m_nDragMode != tmj::kDragLineHandle) {
                std::printf("tmj_drag: the middle handle was not taken\n");
                return 1;
            }
            Send(screen, QEvent::MouseMove, middle + by, Qt::LeftButton);
            releases.push_back(Timed(screen, QEvent::MouseButtonRelease, middle + by, Qt::NoButton));
            QCoreApplication::processEvents();
        }
        const double median = vx::bench::Median(releases);
        std::printf("line-edit release (condyle views, 18 sections zoomed and filtered, the 3D box) %s %d threads: "
                    "median %.1f ms, worst %.1f ms (goal 300 ms)\n",
                    sz.c_str(), o.threads, median, *std::max_element(releases.begin(), releases.end()));
        if (median > 300.0)
            fail("a line-edit release takes longer than 300 ms");
        // The 3D box alone: the right half's job is stopped (while it still prepares) and started with the box.
        const double box = vx::bench::MedianMs(o.runs, [&] { screen.UpdateRenderBox(tmj::kRightSide); });
        std::printf("of which the 3D box handed to the 3D pane (its half's job stopped and restarted): median %.1f ms "
                    "(goal 50 ms)\n",
                    box);
        if (box > 50.0)
            fail("restarting a half of the 3D pane blocks longer than 50 ms");
    }
    screen.CloseScreen();
    return fail.Any() ? 1 : 0;
}
