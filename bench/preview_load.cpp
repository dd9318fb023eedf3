// Cost of the main window's study load against its plain parts. The timed load is the road of a click in the study
// list: message 2025's handler (work-up, unload, status file, the raw-data and study-info workers with the "Loading..."
// window) up to the three Preview projections being ready and shown in their panes. The plain parts, timed in the same
// run one after the other: the slice loader's header scan and load (the loop of the study_load benchmark) and the three
// projection jobs alone on the loaded volume. Their ratio is what the orchestration adds; the goal is at most 1.15.
// The opened study's projections must equal the jobs' (exit status 1 otherwise). The panes' display, part of the open
// but not of the plain parts, is timed once more on its own after each open.
//
// Usage: preview_load [columns rows [slices [runs]]]
// Defaults: 512 x 512, 400 slices (the noisy head phantom, uncompressed), 3 timed runs after one warm-up; each figure
// is the median. Runs on the platform without a screen when no display is set.

#include "app/VexaLumoraApp.h"
#include "app/WorkerThreadGetRawData.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Sync.h"
#include "volume/AppInputs.h"
#include "volume/PreviewProjections.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <dcmtk/dcmjpeg/djdecode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using vx::bench::Median;
using vx::bench::MillisecondsSince;

int Argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

// Runs the GUI thread's events until `done` holds; false after `limitMs`. Between events the thread sleeps, as in the
// program's own event loop: a thread that kept looking would take a core from the loaders on a busy machine, which the
// plain parts do not pay. Every step of a load ends in an event on this thread; a slow timer only bounds the wait.
bool PumpUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// When the phases of a load through the main window ended (milliseconds from message 2025).
struct Phases {
    double volumeLoaded = -1.0;    // the raw-data worker's volume is ready
    double rawDataWorker = -1.0;   // the main window has taken the raw data (its worker is gone)
    double studyInfo = -1.0;       // the study-info worker is gone
    double handler = -1.0;         // message 2025's handler has returned (the workers started)
};

// The three projections with their sizes, to compare the orchestrated load's with the jobs run alone.
struct Projections {
    std::vector<short> cc, ap, rl;
    int sizes[6] = {};
    bool operator==(const Projections&) const = default;
};

Projections Copied(const CPreviewProjections& p)
{
    auto copy = [](const short* image, int width, int height) {
        return image ? std::vector<short>(image, image + static_cast<std::size_t>(width) * height) : std::vector<short>();
    };
    Projections out;
    out.cc = copy(p.m_psRawMatrixCC, p.m_nWidthCC, p.m_nHeightCC);
    out.ap = copy(p.m_psRawMatrixAP, p.m_nWidthAP, p.m_nHeightAP);
    out.rl = copy(p.m_psRawMatrixRL, p.m_nWidthRL, p.m_nHeightRL);
    const int sizes[6] = {p.m_nWidthCC, p.m_nHeightCC, p.m_nWidthAP, p.m_nHeightAP, p.m_nWidthRL, p.m_nHeightRL};
    std::copy(std::begin(sizes), std::end(sizes), out.sizes);
    return out;
}

// One load through the main window: from message 2025 to the projections. Milliseconds, or -1 on failure.
double OpenThroughMainWindow(CVexaLumoraDlg& dlg, const QString& folder, Phases& phases)
{
    theApp.m_abWorkupModified[0] = 0;   // no save question between the runs
    dlg.m_pStudyListDlg->m_szSelectedStudy = folder;
    const auto start = std::chrono::steady_clock::now();
    dlg.OnStudySelected();
    phases = Phases{};
    phases.handler = MillisecondsSince(start);
    auto mark = [&](double& at, bool reached) {
        if (reached && at < 0)
            at = MillisecondsSince(start);
    };
    const bool done = PumpUntil(
        [&] {
            mark(phases.volumeLoaded, theApp.GetVolumeState() == VOLUME_STATE_LOADED);
            mark(phases.rawDataWorker, !dlg.m_pRawDataThread);
            mark(phases.studyInfo, !dlg.m_pStudyInfoThread);
            return !dlg.m_pRawDataThread && !dlg.m_pStudyInfoThread && !dlg.m_bInRotationAndViews &&
                   (!dlg.m_bVoiPending || theApp.GetVolumeState() == VOLUME_STATE_EMPTY);
        },
        600000);
    const double ms = MillisecondsSince(start);
    return done && theApp.GetVolumeState() == VOLUME_STATE_LOADED && dlg.m_Projections.m_psRawMatrixCC ? ms : -1.0;
}

// The plain parts: the slice loader's scan and load, then the three projection jobs. Milliseconds of each, and the
// projections.
bool PlainParts(const QString& folder, const QString& scratch, double& loadMs, double& projectMs, Projections& images)
{
    theApp.FreeVolumeSlices();
    auto start = std::chrono::steady_clock::now();
    CWorkerThreadDicomRead reader;
    reader.m_szStudyFolder = folder;
    reader.m_bShowLoadPreview = false;
    reader.LoadDICOMHeaders(&theApp.m_StudyInfo, false, false);
    if (reader.m_nSliceCount < 1 || !reader.LoadSlices(false) || theApp.GetVolumeState() != VOLUME_STATE_LOADED)
        return false;
    loadMs = MillisecondsSince(start);
    AppInputs app = ReadAppInputs();
    app.szWorkupFolder = scratch;
    CPreviewProjections owner;
    CVolumeRotation rotation;
    const int average[3] = {0, 0, 0};
    start = std::chrono::steady_clock::now();
    if (!BuildPreviewProjections(owner, rotation, app, theApp.m_StudyInfo.m_sMinValue, average))
        return false;
    projectMs = MillisecondsSince(start);
    images = Copied(owner);
    return true;
}

// The raw-data worker alone (with its loading preview, as the main window runs it): milliseconds, or -1.
double RawDataWorkerAlone()
{
    theApp.FreeVolumeSlices();
    const auto start = std::chrono::steady_clock::now();
    auto* worker = new CWorkerThreadGetRawData(WorkerThreadProc);
    if (!worker->CreateThread()) {
        delete worker;
        return -1.0;
    }
    while (WaitForSingleObject(worker->m_hThread, 5) == WAIT_TIMEOUT)
        QCoreApplication::processEvents();
    const double ms = MillisecondsSince(start);
    DeleteWorkerThread(worker);
    return theApp.GetVolumeState() == VOLUME_STATE_LOADED ? ms : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    QApplication app(argc, argv);
    DJDecoderRegistration::registerCodecs();
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int slices = Argument(argc, argv, 3, 400);
    const int runs = std::max(1, Argument(argc, argv, 4, 3));

    CVexaLumoraDlg::RegisterWithApp();
    theApp.SetRegistryKey(QStringLiteral("Corvane"));
    theApp.m_szImageRoot = root.path() + QStringLiteral("/ImageRoot");
    theApp.ResetViewModes();
    vx::studygen::StudySpec spec = vx::bench::HeadStudySpec(columns, rows, slices, QStringLiteral("BENCH"));
    spec.compressed = false;
    const QString folder = vx::bench::WriteBenchStudy(theApp.m_szImageRoot, spec);
    if (folder.isEmpty())
        return 1;
    const QString scratch = root.path() + QStringLiteral("/scratch");
    QDir().mkpath(scratch);

    double ratio = 0.0;
    {
        CVexaLumoraDlg dlg;
        theApp.m_szCommandLinePath = QStringLiteral("-");   // no splash
        if (!dlg.Create(CVexaLumoraDlg::IDD) || !dlg.m_pStudyListDlg) {
            std::fprintf(stderr, "the main window could not be made\n");
            return 1;
        }
        theApp.m_szCommandLinePath.clear();
        std::vector<double> orchestrated, loads, projections, plain, volumeAt, rawAt, infoAt, handlerAt, display;
        for (int run = 0; run <= runs; ++run) {   // run 0 warms up
            Phases phases;
            const double ms = OpenThroughMainWindow(dlg, folder, phases);
            const Projections opened = Copied(dlg.m_Projections);
            // The three Preview panes' display, which the open includes and the plain parts do not, once more alone.
            const auto shown = std::chrono::steady_clock::now();
            if (ms >= 0)
                dlg.PrepareProjectionPanes();
            const double displayMs = MillisecondsSince(shown);
            dlg.UnloadDataset(FALSE);
            double loadMs = 0.0, projectMs = 0.0;
            Projections alone;
            if (ms < 0 || !PlainParts(folder, scratch, loadMs, projectMs, alone)) {
                std::fprintf(stderr, "run %d: a load failed\n", run);
                return 1;
            }
            if (!(opened == alone)) {
                std::fprintf(stderr, "run %d: the opened study's projections differ from the jobs run alone\n", run);
                return 1;
            }
            theApp.FreeVolumeSlices();
            if (run == 0)
                continue;
            orchestrated.push_back(ms);
            display.push_back(displayMs);
            volumeAt.push_back(phases.volumeLoaded);
            handlerAt.push_back(phases.handler);
            rawAt.push_back(phases.rawDataWorker);
            infoAt.push_back(phases.studyInfo);
            loads.push_back(loadMs);
            projections.push_back(projectMs);
            plain.push_back(loadMs + projectMs);
        }
        std::printf("study: %dx%dx%d uncompressed, %d runs (medians)\n", columns, rows, slices, runs);
        std::printf("open handler (work-up, unload, workers started): %.1f ms\n", Median(handlerAt));
        std::printf("open to volume loaded: %.1f ms\n", Median(volumeAt));
        std::printf("open to raw data taken: %.1f ms\n", Median(rawAt));
        std::printf("open to study information: %.1f ms\n", Median(infoAt));
        std::printf("open to projections ready: %.1f ms\n", Median(orchestrated));
        std::printf("plain slice load: %.1f ms\n", Median(loads));
        std::printf("plain projection jobs: %.1f ms\n", Median(projections));
        std::printf("plain parts together: %.1f ms\n", Median(plain));
        ratio = Median(orchestrated) / Median(plain);
        std::printf("ratio orchestration/plain: %.3f\n", ratio);
        std::printf("Preview panes shown again after the open: %.1f ms\n", Median(display));
        std::printf("ratio orchestration less the panes' display/plain: %.3f\n",
                    (Median(orchestrated) - Median(display)) / Median(plain));

        // The same opens with the "Loading..." window offered no slice after the first: the share of the reader's
        // short waits for a busy preview.
        const int interval = theApp.m_nLoadPreviewInterval;
        theApp.m_nLoadPreviewInterval = 1 << 30;
        std::vector<double> quiet;
        for (int run = 0; run <= runs; ++run) {
            Phases phases;
            const double ms = OpenThroughMainWindow(dlg, folder, phases);
            dlg.UnloadDataset(FALSE);
            if (ms < 0) {
                std::fprintf(stderr, "run %d: a load failed\n", run);
                return 1;
            }
            if (run > 0)
                quiet.push_back(ms);
        }
        theApp.m_nLoadPreviewInterval = interval;
        std::vector<double> workerAlone;
        theApp.m_szStudyFolder = folder;
        for (int run = 0; run <= runs; ++run) {
            const double ms = RawDataWorkerAlone();
            if (ms < 0) {
                std::fprintf(stderr, "run %d: the raw-data worker failed\n", run);
                return 1;
            }
            if (run > 0)
                workerAlone.push_back(ms);
        }
        theApp.FreeVolumeSlices();
        std::printf("open to projections ready, preview given no slices: %.1f ms\n", Median(quiet));
        std::printf("ratio orchestration without preview slices/plain: %.3f\n", Median(quiet) / Median(plain));
        std::printf("raw-data worker alone (with the loading preview): %.1f ms\n", Median(workerAlone));
    }
    return 0;
}
