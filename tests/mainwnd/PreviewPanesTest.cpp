// The Preview panes of the main window on a loaded head phantom: the composed pictures are what the panes paint,
// overlays land on the recorded control points, window/level resets and the filter commands act on the context pane.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/GuiThread.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "volume/AppInputs.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/study/ViewKinds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using vx::ui::Interaction;

// Shows the main window modally, works it once through `body`, then closes it.
void WithMainWindow(const std::function<void(CVexaLumoraDlg&)>& body)
{
    bool done = false;
    CVexaLumoraDlg dlg;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
            if (!done) {
                done = true;
                dlg.OnFirstPaint();
                body(dlg);
            }
            a.code = IDCANCEL;
        }
        return a;
    });
    dlg.DoModal();
}

// A small head phantom as the loaded volume, and its three projections in the window.
void LoadPhantom(CVexaLumoraDlg& dlg)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 64;
    spec.slices = 48;
    spec.voxelSizeMm = spec.sliceSpacingMm = 4.0;
    spec.threads = 2;
    vx::studygen::PhantomVolume v = vx::studygen::GeneratePhantom(spec);
    ASSERT_TRUE(theApp.AllocVolumeSlices(v.slices, v.columns, v.rows));
    for (int z = 0; z < v.slices; ++z)
        std::copy_n(v.Slice(z), v.columns * v.rows, theApp.m_ppSlices.load()[z]);
    theApp.m_StudyInfo.m_nColumns = v.columns;
    theApp.m_StudyInfo.m_nRows = v.rows;
    theApp.m_StudyInfo.m_nNumSlices = v.slices;
    theApp.m_StudyInfo.m_dSliceThickness = 4.0;
    theApp.m_StudyInfo.m_dVoxelSize = theApp.m_StudyInfo.m_dColumnSpacing = 4.0;   // cubic voxels
    const auto [lo, hi] = std::minmax_element(v.samples.begin(), v.samples.end());
    theApp.m_sVolumeMin = *lo;
    theApp.m_sVolumeMax = *hi;
    theApp.m_szWorkupFolder = vx::test::SandboxRoot() + QStringLiteral("/Study/LoadStatus/Workup000");
    QDir().mkpath(theApp.m_szWorkupFolder);
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    theApp.ResetViewModes();

    AppInputs app;
    app.ppSlices = theApp.m_ppSlices.load();
    app.nColumns = v.columns;
    app.nRows = v.rows;
    app.nSlices = v.slices;
    app.dVoxelSize = 4.0;
    app.sVolumeMin = theApp.m_sVolumeMin;
    app.sVolumeMax = theApp.m_sVolumeMax;
    app.szWorkupFolder = theApp.m_szWorkupFolder;
    const int average[3] = {0, 0, 0};   // maximum projections, as the views' MIP mode shows them
    ASSERT_TRUE(BuildPreviewProjections(dlg.m_Projections, dlg.m_VolumeRotation, app, -1000, average, 1));
}

QWidget* PaneWidget(CVexaLumoraDlg& dlg, int slot)
{
    CVexaLumoraDlg::PreviewPaneRefs r;
    return dlg.GetPreviewPane(slot, r) ? r.window->GetSafeHwnd() : dlg.m_InfoPanel.GetSafeHwnd();
}

// What the pane control shows inside its one-pixel frame.
QImage Grabbed(QWidget* w)
{
    const QImage shown = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shown.copy(1, 1, shown.width() - 2, shown.height() - 2);
}

class PreviewPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        CVexaLumoraDlg::RegisterWithApp();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szCommandLinePath = vx::test::SandboxRoot() + QStringLiteral("/none");   // no splash
        vx::ui::SetScreenForTest(1280, 1024, 24);
    }
    void TearDown() override
    {
        vx::ui::ResetSystemMetricsForTest();
        theApp.m_szCommandLinePath.clear();
        vx::test::ResetApplicationState();
    }
};

TEST_F(PreviewPanesTest, ComposedPicturesAreWhatThePanesPaint)
{
    WithMainWindow([](CVexaLumoraDlg& dlg) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        dlg.m_csPanoProgress = QStringLiteral("Computing the panoramic view...");
        dlg.m_bStudyInfoReady = 1;
        dlg.m_StudySummary.m_csPatientName = QStringLiteral("Example^Ann");
        dlg.m_StudySummary.m_nNumSlices = 48;
        dlg.OnProjectionsReady(FALSE);
        EXPECT_EQ(dlg.m_bVoiPending, 0);
        EXPECT_DOUBLE_EQ(theApp.m_dPanLayerSlices, 15.0 / 4.0);

        for (int slot : {int(VS_CC), int(VS_AP), int(VS_RL)}) {
            SCOPED_TRACE(slot);
            CVexaLumoraDlg::PreviewPaneRefs r;
            ASSERT_TRUE(dlg.GetPreviewPane(slot, r));
            // Fitted, filtered and zoomed once: the copy is what is shown 1:1.
            EXPECT_GE(*r.zoom, 0.1);
            EXPECT_EQ(*r.zoomValid, 1);
            EXPECT_EQ(*r.zoomWidth % 4, 0);
            EXPECT_EQ(*r.zoomHeight % 4, 0);
            EXPECT_EQ(r.rcImage->Width(), *r.zoomWidth);
            // The window/level was reset from the empty table to the view's preset.
            const ViewModeRecord& mode = theApp.m_aViewMode[slot];
            const WindowLevelPair preset = theApp.GetDefaultWindowLevel(slot, mode.nMode, mode.nJaw);
            EXPECT_EQ(theApp.m_aWindowLevel[slot].Pair(mode.nMode, mode.nJaw).sWindow, preset.sWindow);

            const QImage& picture = dlg.PanePicture(slot);
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(Grabbed(PaneWidget(dlg, slot)), picture);
            // Bone and teeth show bright, air black.
            int bright = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    bright += qGray(picture.pixel(x, y)) > 150;
            EXPECT_GT(bright, 100);
        }

        // Arch curves on the CC pane: the control points are drawn where the window records them.
        dlg.m_bMandible = 1;
        // The arches are the panoramic step's tables: record 0 holds the count.
        dlg.m_PanoState.mandible.curve = {{5, 0}, {10, 40}, {20, 30}, {32, 26}, {44, 30}, {54, 40}};
        dlg.m_PanoState.mandible.points = {{3, 0}, {10, 40}, {32, 26}, {54, 40}};
        const std::vector<QPointF> controlPoints = {{10, 40}, {32, 26}, {54, 40}};
        dlg.UpdateViewImage(VS_CC, FALSE);
        ASSERT_EQ(dlg.m_pArchPointScreenMand.size(), 4u);
        EXPECT_EQ(dlg.m_pArchPointScreenMand[0].x, 3);
        QWidget* cc = PaneWidget(dlg, VS_CC);
        const QImage shown = Grabbed(cc);
        EXPECT_EQ(shown, dlg.PanePicture(VS_CC));
        const QPoint paneOrigin = cc->geometry().topLeft() + QPoint(1, 1);
        for (size_t i = 0; i < controlPoints.size(); ++i) {
            const QPointF c = controlPoints[i];
            const POINT at = dlg.m_pArchPointScreenMand[i + 1];
            EXPECT_EQ(at.x, paneOrigin.x() + int(c.x() * dlg.m_dZoomCC + dlg.m_rcImageCC.left));
            EXPECT_EQ(at.y, paneOrigin.y() + int(c.y() * dlg.m_dZoomCC + dlg.m_rcImageCC.top));
            EXPECT_EQ(shown.pixel(at.x - paneOrigin.x(), at.y - paneOrigin.y()) & 0xFFFFFF, 0x0000FFu);
        }

        // Rendering by image key: the drawn bitmap, with the pane's own overlay drawn from the origin when asked.
        dlg.m_nArchSliceMand = 20;
        dlg.m_bRenderForKey = 1;
        dlg.m_nKeyView = VS_AP;
        for (BYTE overlays : {0, 1}) {
            dlg.m_bKeyOverlays = overlays;
            dlg.UpdateViewImage(VS_AP, FALSE);
            EXPECT_EQ(dlg.m_nKeyImageWidth, dlg.m_nZoomWidthAP);
            EXPECT_EQ(dlg.m_nKeyImageHeight, dlg.m_nZoomHeightAP);
            ASSERT_EQ(dlg.m_pKeyImage.size(), size_t(dlg.m_nZoomWidthAP) * dlg.m_nZoomHeightAP * 3);   // 24-bit display
            const size_t at = (size_t(int(20 * dlg.m_dZoomAP)) * dlg.m_nZoomWidthAP + 1) * 3;
            const BYTE* shown = dlg.m_pDisplayMatrixZoomAP.bits.data() + (at / 3) * 3;
            if (overlays) {
                EXPECT_EQ(dlg.m_pKeyImage[at], 0);          // green: blue, green, red bytes
                EXPECT_EQ(dlg.m_pKeyImage[at + 1], 255);
                EXPECT_EQ(dlg.m_pKeyImage[at + 2], 0);
            } else {
                EXPECT_EQ(dlg.m_pKeyImage[at + 1], shown[1]);
            }
        }
        dlg.m_bRenderForKey = 0;

        // Without a panoramic image the panoramic pane shows its progress text; the panel shows the study rows.
        dlg.PaintPreview();   // what the window's paint does
        EXPECT_EQ(Grabbed(PaneWidget(dlg, VS_PANO)), dlg.PanePicture(VS_PANO));
        EXPECT_EQ(dlg.m_rcImagePan, CRect());
        const QImage& panel = dlg.PanePicture(-1);
        ASSERT_FALSE(panel.isNull());
        EXPECT_EQ(Grabbed(dlg.m_InfoPanel.GetSafeHwnd()), panel);

        // The "QC Frames" button is judged once a raw-frames file is named: a file that cannot be read has none.
        QWidget* qc = dlg.GetDlgItemWidget(5019);
        ASSERT_NE(qc, nullptr);
        qc->setEnabled(true);
        dlg.m_bCheckQCFrames = 1;
        theApp.m_szQCFramesFile.clear();
        dlg.UpdateQCFramesButton();
        EXPECT_EQ(dlg.m_bCheckQCFrames, 1);
        EXPECT_TRUE(qc->isEnabled());
        theApp.m_szStudyFolder = vx::test::SandboxRoot() + QStringLiteral("/Study");
        theApp.m_szQCFramesFile = QStringLiteral("missing-frames.dcm");
        dlg.UpdateQCFramesButton();
        EXPECT_EQ(dlg.m_bCheckQCFrames, 0);
        EXPECT_FALSE(qc->isEnabled());
    });
}

TEST_F(PreviewPanesTest, WindowLevelResetsAndFilterCommandsActOnTheContextPane)
{
    WithMainWindow([](CVexaLumoraDlg& dlg) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        dlg.OnProjectionsReady(FALSE);
        const ViewModeRecord& mode = theApp.m_aViewMode[VS_AP];
        WindowLevelPair& pair = theApp.m_aWindowLevel[VS_AP].Pair(mode.nMode, mode.nJaw);
        const WindowLevelPair preset = theApp.GetDefaultWindowLevel(VS_AP, mode.nMode, mode.nJaw);

        // A window of 1 is put back to the preset before converting, and the pane becomes the context view.
        pair = {1, 300};
        dlg.m_nContextViewSlot = VS_RL;
        dlg.m_nCurrentView = VS_AP;
        dlg.UpdateViewImage(VS_AP, TRUE);
        EXPECT_EQ(pair.sWindow, preset.sWindow);
        EXPECT_EQ(pair.sLevel, preset.sLevel);
        EXPECT_EQ(dlg.m_nContextViewSlot, VS_AP);
        EXPECT_EQ(dlg.m_nCurrentView, 25);
        EXPECT_EQ(dlg.m_bZoomValidAP, 1);

        // The no-preset mark converts with the study's range and is kept as stored, without another reset.
        pair = {-9999, -9999};
        dlg.m_nContextViewSlot = VS_RL;
        dlg.UpdateViewImage(VS_AP, TRUE);
        EXPECT_EQ(pair.sWindow, -9999);
        EXPECT_EQ(dlg.m_nContextViewSlot, VS_RL);
        const QImage& ap = dlg.PanePicture(VS_AP);
        int lit = 0;
        for (int y = 0; y < ap.height(); ++y)
            for (int x = 0; x < ap.width(); ++x)
                lit += qGray(ap.pixel(x, y)) > 40;
        EXPECT_GT(lit, 100);   // neither black nor inverted into black
        pair = preset;

        // A filter command stores the pane's mode and filters its zoomed copy again.
        const QString section = QStringLiteral("FilterSettings");
        dlg.m_nContextViewSlot = VS_AP;
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_FILTER_NORMAL, 0);
        EXPECT_EQ(theApp.GetProfileInt(section, QStringLiteral("Pre3"), 0), 1u);
        const std::vector<short> normal = dlg.m_psRawMatrixZoomAP;
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_FILTER_VERY_SHARP, 0);
        EXPECT_EQ(theApp.GetProfileInt(section, QStringLiteral("Pre3"), 0), 16u);
        EXPECT_EQ(dlg.m_bZoomValidAP, 1);
        EXPECT_NE(dlg.m_psRawMatrixZoomAP, normal);

        // "Hard" on the panoramic pane: the panoramic step makes its zoomed copy again at the pane's zoomed size.
        dlg.m_nContextViewSlot = VS_PANO;
        dlg.m_psRawMatrixPan.assign(16 * 8, 300);
        dlg.m_nPanWidth = 16;
        dlg.m_nPanHeight = 8;
        dlg.m_dPanZoom = 1.0;
        dlg.m_nPanZoomWidth = 16;
        dlg.m_nPanZoomHeight = 8;
        dlg.m_bPanZoomValid = 1;
        dlg.m_psRawMatrixPanZoom.assign(16, 5);
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_FILTER_HARD, 0);
        EXPECT_EQ(theApp.GetProfileInt(section, QStringLiteral("Pre1"), 0), 4u);
        EXPECT_EQ(dlg.m_bPanZoomValid, 1);
        EXPECT_EQ(dlg.m_psRawMatrixPanZoom, std::vector<short>(16 * 8, 300));
        EXPECT_EQ(dlg.m_pDisplayMatrixPanZoom.width, 16);
        EXPECT_EQ(dlg.m_pDisplayMatrixPanZoom.height, 8);
        // Other slots are ignored.
        dlg.m_nContextViewSlot = VS_AXIAL;
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_FILTER_SHARP, 0);
        EXPECT_EQ(theApp.GetProfileInt(section, QStringLiteral("Pre1"), 0), 4u);
    });
}

// The three panes' filters run side by side when the projections arrive: each pane ends as it would with its filter
// run on its own, one pane after the other, each with its own filter mode.
TEST_F(PreviewPanesTest, PanesFilteredTogetherEqualThePanesFilteredOneByOne)
{
    WithMainWindow([](CVexaLumoraDlg& dlg) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        const QString section = QStringLiteral("FilterSettings");
        theApp.WriteProfileInt(section, QStringLiteral("Pre2"), FILTER_SHARP);
        theApp.WriteProfileInt(section, QStringLiteral("Pre3"), FILTER_HARD);
        theApp.WriteProfileInt(section, QStringLiteral("Pre4"), FILTER_VERY_SHARP);
        struct Shown {
            std::vector<short> zoomed;
            std::vector<BYTE> bits;
            QImage picture;
            double zoom;
            BYTE zoomValid;
        };
        const int paneSlots[] = {VS_AP, VS_RL, VS_CC};
        auto capture = [&] {
            std::vector<Shown> shown;
            for (int slot : paneSlots) {
                CVexaLumoraDlg::PreviewPaneRefs r;
                dlg.GetPreviewPane(slot, r);
                shown.push_back({*r.rawZoom, r.displayZoom->bits, dlg.PanePicture(slot), *r.zoom, *r.zoomValid});
            }
            return shown;
        };

        dlg.OnProjectionsReady(FALSE);
        const std::vector<Shown> together = capture();
        const std::pair<short, short> current{dlg.m_sCurrentWindow, dlg.m_sCurrentLevel};

        dlg.m_dZoomRL = dlg.m_dZoomCC = dlg.m_dZoomAP = -1.0;
        dlg.FreeProjectionPaneBitmaps();
        for (int slot : paneSlots) {
            CVexaLumoraDlg::PreviewPaneRefs r;
            dlg.GetPreviewPane(slot, r);
            ASSERT_TRUE(r.display->Allocate(*r.width, *r.height, r.display->bytesPerPixel));
        }
        for (int slot : paneSlots) {
            CVexaLumoraDlg::PreviewPaneRefs r;
            dlg.GetPreviewPane(slot, r);
            dlg.UpdateViewImage(slot, TRUE);
            const QSize size = vx::preview::DrawnSize(*r.width, *r.height, *r.zoom, 4, dlg.PaneStretch(slot));
            ASSERT_TRUE(dlg.FilterIntoZoomedCopy(slot, size.width(), size.height()));
        }
        const std::vector<Shown> alone = capture();
        for (std::size_t i = 0; i < std::size(paneSlots); ++i) {
            SCOPED_TRACE(paneSlots[i]);
            EXPECT_EQ(together[i].zoomValid, 1);
            EXPECT_FALSE(together[i].zoomed.empty());
            EXPECT_EQ(together[i].zoomed, alone[i].zoomed);
            EXPECT_EQ(together[i].bits, alone[i].bits);
            EXPECT_EQ(together[i].picture, alone[i].picture);
            EXPECT_EQ(together[i].zoom, alone[i].zoom);
        }
        EXPECT_EQ(current, std::make_pair(dlg.m_sCurrentWindow, dlg.m_sCurrentLevel));
    });
}

// While the panes' filter jobs run, each pane's filter-thread member holds a worker on a thread of its own: a call
// that a worker hands the window during the wait (served there) can stop the job and wait for its end, as the code
// that stops a pane's filter before freeing its copies does.
TEST_F(PreviewPanesTest, RunningPaneFiltersCanBeStoppedAndAwaitedThroughTheirPanes)
{
    WithMainWindow([](CVexaLumoraDlg& dlg) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        struct Seen {
            bool held = false;
            DWORD ended = WAIT_FAILED;
        };
        Seen seen[3];
        CWinThread** members[3] = {&dlg.m_pAPFilterThread, &dlg.m_pRLFilterThread, &dlg.m_pCCFilterThread};
        const int before = vx::ui::PendingCallCount();
        std::thread worker([&] {
            vx::ui::CallOnGuiThread([&] {
                for (int i = 0; i < 3; ++i) {
                    CWinThread* job = *members[i];
                    seen[i].held = job != nullptr;
                    if (job)
                        seen[i].ended = StopWorkerThread(job, 8000, FALSE);
                }
            });
        });
        while (vx::ui::PendingCallCount() == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dlg.PrepareProjectionPanes();
        vx::ui::ServePendingCalls();   // not left waiting should no job have run
        worker.join();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(seen[i].held);
            EXPECT_EQ(seen[i].ended, DWORD(WAIT_OBJECT_0));
            EXPECT_EQ(*members[i], nullptr);
        }
        EXPECT_EQ(dlg.m_bZoomValidAP, 1);
        EXPECT_EQ(dlg.m_bZoomValidRL, 1);
        EXPECT_EQ(dlg.m_bZoomValidCC, 1);
    });
}

TEST_F(PreviewPanesTest, RecomputedViewsComeFromTheArchSliceAndTheProjectionCache)
{
    WithMainWindow([](CVexaLumoraDlg& dlg) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        dlg.OnProjectionsReady(FALSE);
        // The CC pane of one jaw shows the axial slice at its arch slice (no rotation: the volume's own samples).
        ASSERT_EQ(theApp.m_aViewMode[VS_CC].nJaw, VIEW_JAW_MANDIBLE);
        dlg.m_nArchSliceMand = 30;
        dlg.RecalculateAxialView();
        EXPECT_EQ(dlg.m_nCurrentView, 25);
        const short* cc = dlg.m_Projections.m_psRawMatrixCC;
        const short* slice = theApp.m_ppSlices.load()[30];
        for (const QPoint p : {QPoint(32, 20), QPoint(20, 40), QPoint(45, 33)})
            EXPECT_EQ(cc[p.y() * 64 + p.x()], slice[p.y() * 64 + p.x()]) << p.x() << "," << p.y();

        // AP and RL read their projection of the view's mode back from the work-up's cache.
        const std::vector<short> ap(dlg.m_Projections.m_psRawMatrixAP,
                                    dlg.m_Projections.m_psRawMatrixAP + 64 * 48);
        std::fill_n(dlg.m_Projections.m_psRawMatrixAP, 64 * 48, short(0));
        dlg.m_nCurrentView = VS_AP;
        EXPECT_TRUE(dlg.RecalculateCurrentView(FALSE, 2));
        EXPECT_EQ(std::vector<short>(dlg.m_Projections.m_psRawMatrixAP, dlg.m_Projections.m_psRawMatrixAP + 64 * 48),
                  ap);
        dlg.m_nCurrentView = VS_AXIAL;
        EXPECT_FALSE(dlg.RecalculateCurrentView(FALSE, 2));
    });
}

// Counts the paints of the watched windows.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
                paints += event->type() == QEvent::Paint;
        return false;
    }
};

void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A shown Preview nobody touches comes to rest: the window and its panes stop painting. An edit that only asks the
// window to paint again still reaches the pane it changed.
TEST_F(PreviewPanesTest, AnIdlePreviewStopsPaintingAndAnEditStillReachesItsPane)
{
    WithMainWindow([](CVexaLumoraDlg& dlg) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        dlg.m_bStudyInfoReady = 1;
        dlg.m_StudySummary.m_csPatientName = QStringLiteral("Example^Ann");
        dlg.OnProjectionsReady(FALSE);
        dlg.show();

        PaintCounter counter;
        const int panes[] = {VS_CC, VS_AP, VS_RL, VS_PANO, -1};
        dlg.installEventFilter(&counter);
        for (int slot : panes)
            PaneWidget(dlg, slot)->installEventFilter(&counter);
        // The first paints after the window is shown, for as long as a busy machine takes (a window that never rests
        // paints hundreds of times a second).
        const auto settle = [&] {
            for (int i = 0; i < 20; ++i) {
                counter.paints = 0;
                PumpFor(500);
                if (counter.paints <= 1)
                    return;
            }
        };
        settle();
        // Only the memory gauge's own small paint, twice a second, may come.
        counter.paints = 0;
        PumpFor(1000);
        EXPECT_LE(counter.paints, 3) << "the Preview keeps painting while idle";

        // The arch slice moves: the window is asked to paint, and the AP and RL panes show the new slice line.
        const QImage apBefore = dlg.PanePicture(VS_AP);
        dlg.m_bMandible = 1;
        dlg.m_nArchSliceMand = dlg.m_nArchSliceMand == 20 ? 30 : 20;
        dlg.Invalidate(FALSE);
        PumpFor(300);
        EXPECT_NE(dlg.PanePicture(VS_AP), apBefore);
        for (int slot : panes) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(Grabbed(PaneWidget(dlg, slot)), dlg.PanePicture(slot));
        }
        // A window/level change of one pane shows at once.
        const ViewModeRecord& mode = theApp.m_aViewMode[VS_RL];
        WindowLevelPair& pair = theApp.m_aWindowLevel[VS_RL].Pair(mode.nMode, mode.nJaw);
        pair.sWindow = static_cast<short>(pair.sWindow / 2 + 2);
        const QImage rlBefore = dlg.PanePicture(VS_RL);
        dlg.UpdateViewImage(VS_RL, TRUE);
        EXPECT_NE(dlg.PanePicture(VS_RL), rlBefore);
        EXPECT_EQ(Grabbed(PaneWidget(dlg, VS_RL)), dlg.PanePicture(VS_RL));

        // And the window rests again.
        settle();
        counter.paints = 0;
        PumpFor(1000);
        EXPECT_LE(counter.paints, 3) << "the Preview keeps painting after an edit";
        dlg.removeEventFilter(&counter);
        for (int slot : panes)
            PaneWidget(dlg, slot)->removeEventFilter(&counter);
    });
}

TEST_F(PreviewPanesTest, OnlyTheTwoCondyleViewsShareTheirReset)
{
    CVexaLumoraDlg dlg;
    theApp.ResetViewModes();
    struct Case {
        int reset, coupled;
    } cases[] = {{VS_RCONDYL, VS_LCONDYL}, {VS_LCONDYL, VS_RCONDYL}, {VS_TMJRL, -1}, {VS_TMJAX, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reset);
        for (int slot : {int(VS_TMJRL), int(VS_RCONDYL), int(VS_LCONDYL), int(VS_TMJAX)})
            for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
                p = {3, 3};
        const ViewModeRecord& mode = theApp.m_aViewMode[c.reset];
        dlg.m_nContextViewSlot = c.reset;
        dlg.OnResetWindowLevel();
        const WindowLevelPair preset = theApp.GetDefaultWindowLevel(c.reset, mode.nMode, mode.nJaw);
        ASSERT_NE(preset.sWindow, -9999);
        EXPECT_EQ(theApp.m_aWindowLevel[c.reset].Pair(mode.nMode, mode.nJaw).sWindow, preset.sWindow);
        for (int slot : {int(VS_TMJRL), int(VS_RCONDYL), int(VS_LCONDYL), int(VS_TMJAX)}) {
            if (slot == c.reset)
                continue;
            const WindowLevelPair p = theApp.m_aWindowLevel[slot].Pair(mode.nMode, mode.nJaw);
            EXPECT_EQ(p.sWindow, slot == c.coupled ? preset.sWindow : 3) << slot;
            EXPECT_EQ(p.sLevel, slot == c.coupled ? preset.sLevel : 3) << slot;
        }
    }
}

} // namespace
