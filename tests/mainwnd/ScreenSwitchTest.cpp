// Screen requests of the main window on a small loaded volume: refused with a beep in the wrong volume state or while
// another request waits, the wait dialog mirroring the load progress until the study is ready (virtual timer 4001),
// the double click on a pane, the rotation saved and the Preview computed again when a screen closes, and the jaw
// selection.
#include "app/SmallDialogs.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/Controls.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/MessageHook.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/VirtualTime.h"
#include "screens/implant/vPanDialog.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/tmj/TMJDialog.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/JawPhantom.h"
#include "uikit/SliceControl.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 64 x 64 x 32 phantom of 1 mm voxels in the image root, the volume not yet marked loaded.
void LoadSmallPhantom()
{
    vx::test::JawPhantomSpec spec;
    spec.size = 64;
    spec.slices = 32;
    spec.voxelSizeMm = 1.0;
    spec.threads = 1;
    spec.studyFolder = vx::test::SandboxImageRoot() + "/S/20240115";
    spec.markLoaded = false;
    vx::test::LoadJawPhantom(spec);
    theApp.m_StudyInfo.m_dColumnSpacing = 1.0;
    theApp.m_StudyInfo.m_sMinValue = -1000;
}

// A panoramic image of the mandible as the panoramic step leaves it.
void GivePanoramic(CVexaLumoraDlg& dlg)
{
    const int width = 96, height = 32;
    dlg.m_PanoState.panImage.assign(std::size_t(width) * height, 300);
    dlg.m_PanoState.panWidth = width;
    dlg.m_PanoState.panHeight = height;
    dlg.m_PanoState.mandible.slice = 10;
    dlg.m_PanoState.maxilla.slice = 22;
    dlg.m_PanoState.mandibleShown = true;
    dlg.m_bMandible = 1;
    dlg.m_bPanResult = 1;
    dlg.m_bPanAvailable = 1;
    dlg.m_bPanSettled = 1;
}

// The main window made and shown with the phantom loaded and its Preview projections computed.
::testing::AssertionResult ShowLoadedStudy(CVexaLumoraDlg& dlg)
{
    if (!dlg.Create(CVexaLumoraDlg::IDD))
        return ::testing::AssertionFailure() << "the main window was not made";
    dlg.m_bFirstPaintDone = 1;
    dlg.CreateStatusControls();
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    if (!dlg.ComputePreviewProjections(TRUE))
        return ::testing::AssertionFailure() << "no Preview projections";
    return ::testing::AssertionSuccess();
}

// A screen command sent to the main window, its timers run.
void SendScreenCommand(CVexaLumoraDlg& dlg, UINT command)
{
    vx::ui::VirtualTime clock;
    dlg.SendMessage(WM_COMMAND, command);
    clock.Advance(100);
}

// Opens a slice control's display-mode menu as the window system does: the pointer moved onto the arrow grip at
// `grip` in `window`, a press and a release there; the menu is answered with `answer`. Exactly one popup menu comes,
// with "Show as MIP" and "Show as Radiograph" live.
void OpenDisplayModeMenu(vx::test::ScriptedUi& ui, QWidget* window, QPoint grip, int answer)
{
    const std::size_t shown = ui.Shown().size();
    ui.Answer(answer);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip), window->mapToGlobal(QPointF(grip)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, grip);
    ASSERT_EQ(ui.Shown().size(), shown + 1);
    EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::PopupMenu);
    for (const char* id : {"35245", "35246"}) {
        const QStringList items = ui.Last().items.filter(QLatin1String(id));
        ASSERT_EQ(items.size(), 1) << id;
        EXPECT_FALSE(items.first().contains(QStringLiteral("[grayed]"))) << items.first().toStdString();
    }
    // The chosen command is posted to the menu's owner.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void DoubleClick(const CWndRef& pane)
{
    // Two presses at one tick of the virtual clock make a double click, delivered to the window under the panes.
    QWidget* w = pane.GetSafeHwnd();
    const QPoint at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

class ScreenSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        CVexaLumoraDlg::RegisterWithApp();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_nDisplayBytesPerPixel = 4;
        theApp.ResetViewModes();
        LoadSmallPhantom();
    }
    void TearDown() override
    {
        theApp.m_abWorkupModified = {};
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }
};

TEST_F(ScreenSwitchTest, RequestsWaitUntilReadyAndOpenTheImplantScreen)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    vx::ui::VirtualTime clock;
    vx::ui::BeepRecorder beeps;
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    dlg.CreateStatusControls();

    // Only the volume states 0, 2 and 3 take a request.
    for (const int state : {VOLUME_STATE_EMPTY, VOLUME_STATE_ROTATING, VOLUME_STATE_WRITING}) {
        theApp.SetVolumeState(state);
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
        EXPECT_EQ(dlg.m_bScreenRequestPending, 0) << state;
        EXPECT_EQ(dlg.m_pWaitReadyDlg, nullptr);
    }
    EXPECT_EQ(beeps.Beeps(), std::vector<UINT>(3, MB_ICONINFORMATION));

    // Loaded, but neither the Preview nor the panoramic is there: the wait dialog across the window.
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
    ASSERT_NE(dlg.m_pWaitReadyDlg, nullptr);
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(dlg.m_pWaitReadyDlg->width(), client.Width() - 30);
    // A second request while the first waits is refused, not queued.
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
    EXPECT_EQ(beeps.Beeps().size(), 4u);

    // The dialog mirrors the load progress while the study is not ready.
    CProgressCtrl(theApp.m_pLoadProgress.GetSafeHwnd()).SetPos(40);
    clock.Advance(100);
    ASSERT_NE(dlg.m_pWaitReadyDlg, nullptr);
    EXPECT_EQ(dlg.m_pWaitReadyDlg->m_Progress.GetPos(), 40);
    clock.Advance(1000);
    EXPECT_EQ(dlg.m_pImplantScreen, nullptr);

    // Ready: projections and panoramic; the next tick opens the screen of the panoramic pane.
    ASSERT_TRUE(dlg.ComputePreviewProjections(TRUE));
    GivePanoramic(dlg);
    clock.Advance(100);
    EXPECT_EQ(dlg.m_pWaitReadyDlg, nullptr);
    EXPECT_EQ(dlg.m_bScreenRequestPending, 0);
    ASSERT_NE(dlg.m_pImplantScreen, nullptr);
    EXPECT_EQ(theApp.m_aViewMode[VS_CC].nJaw, VIEW_JAW_MANDIBLE);

    // While the screen marks nerve-canal points every item of every menu is greyed, sub-menus included.
    auto* implant = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
    ASSERT_NE(implant, nullptr);
    implant->m_bNerveMarking = 1;
    for (int index = 0; index < 4; ++index) {
        CMenu* popup = dlg.m_MainMenu.GetSubMenu(index);
        ASSERT_NE(popup, nullptr);
        dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, 0));
        for (int pos = 0; pos < popup->GetMenuItemCount(); ++pos) {
            const UINT state = popup->GetMenuState(pos, MF_BYPOSITION);
            if (!(state & MF_SEPARATOR)) {
                EXPECT_TRUE(state & MF_GRAYED) << index << " " << pos;
            }
        }
    }
    // ... and the marking instructions start blinking.
    EXPECT_EQ(implant->m_bMarkingBlinking, 1);
    implant->BlinkMarkingInstructions(false);
    implant->m_bNerveMarking = 0;
    CMenu* screens = dlg.m_MainMenu.GetSubMenu(2);
    dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(screens), MAKELPARAM(2, 0));
    EXPECT_FALSE(screens->GetMenuState(CVexaLumoraDlg::ID_PREVIEW_SCREEN, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(screens->GetMenuState(CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN, MF_BYCOMMAND) & MF_GRAYED);

    // Back to the Preview through the screen's own close path.
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
    EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + "/ImplantScreen.bin"));

    // A double click opens the screen of the pane under it, only for a loaded study (every Preview pane now has its
    // screen: the axial pane the TMJ screen).
    theApp.SetVolumeState(VOLUME_STATE_OPENING);
    DoubleClick(dlg.m_PaneCC);
    EXPECT_EQ(dlg.m_bScreenRequestPending, 0);
    clock.Advance(1000);
    DoubleClick(dlg.m_PanePan);
    EXPECT_EQ(dlg.m_bScreenRequestPending, 0);
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    clock.Advance(1000);   // the clicks above are no longer half of a double click
    DoubleClick(dlg.m_PanePan);
    EXPECT_EQ(dlg.m_bScreenRequestPending, 1);
    clock.Advance(100);
    EXPECT_NE(dlg.m_pImplantScreen, nullptr);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
    EXPECT_EQ(dlg.m_pImplantScreen, nullptr);

    // An unload ends a waiting request with its dialog.
    dlg.m_PanoState.panImage.clear();
    dlg.m_bPanSettled = 0;
    dlg.m_psRawMatrixPanZoom.clear();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
    ASSERT_NE(dlg.m_pWaitReadyDlg, nullptr);
    dlg.UnloadDataset(FALSE);
    EXPECT_EQ(dlg.m_pWaitReadyDlg, nullptr);
    EXPECT_EQ(dlg.m_bScreenRequestPending, 0);
}

TEST_F(ScreenSwitchTest, ClosedScreenSavesTheRotationAndRecomputesOnlyBeyondOneDegree)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoadedStudy(dlg));
    short* cc = dlg.m_Projections.m_psRawMatrixCC;
    ASSERT_NE(cc, nullptr);
    const short marker = 12345;
    cc[0] = marker;

    const auto savedAngles = [] {
        CWorkerThreadRotateVolume files;
        files.m_App.szWorkupFolder = theApp.m_szWorkupFolder;
        double angles[3] = {9, 9, 9};
        EXPECT_TRUE(files.LoadRotationFile(angles));
        return std::array<double, 3>{angles[0], angles[1], angles[2]};
    };
    struct Step {
        double addDegrees;   // turned about axis 2 since the last step
        bool recompute;
    };
    // Half a degree only rewrites "Rot.bin"; two degrees in all recompute the Preview and the panoramic, once.
    double total = 0.0;
    for (const Step s : {Step{0.5, false}, Step{1.5, true}, Step{0.0, false}}) {
        dlg.m_VolumeRotation.RotateAboutAxis(2, s.addDegrees * kPi / 180.0);
        total += s.addDegrees;
        dlg.m_Projections.m_psRawMatrixCC[0] = marker;
        dlg.SendMessage(WM_COMMAND, CvPanDialog::ID_SCREEN_CLOSED);
        const std::array<double, 3> saved = savedAngles();
        EXPECT_NEAR(std::fabs(saved[0]) + std::fabs(saved[1]) + std::fabs(saved[2]), total * kPi / 180.0, 1e-6)
            << total;
        EXPECT_EQ(dlg.m_Projections.m_psRawMatrixCC[0] != marker, s.recompute) << total;
        EXPECT_EQ(dlg.m_pPanoWorker != nullptr, s.recompute) << total;
        dlg.StopPanoramicWorker();
    }
    QFile::remove(theApp.m_szWorkupFolder + "/Rot.bin");
}

TEST_F(ScreenSwitchTest, JawSelectionSwitchesTheAxialPaneAndTheSections)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoadedStudy(dlg));
    GivePanoramic(dlg);
    const int pixels = dlg.m_Projections.m_nWidthCC * dlg.m_Projections.m_nHeightCC;

    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SELECT_MAXILLA);
    EXPECT_EQ(theApp.m_aViewMode[VS_CC].nJaw, VIEW_JAW_MAXILLA);
    EXPECT_EQ(theApp.m_aViewMode[VS_ORTHO].nJaw, VIEW_JAW_MAXILLA);
    const std::vector<short> maxilla(dlg.m_Projections.m_psRawMatrixCC, dlg.m_Projections.m_psRawMatrixCC + pixels);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SELECT_MANDIBLE);
    EXPECT_EQ(theApp.m_aViewMode[VS_CC].nJaw, VIEW_JAW_MANDIBLE);
    EXPECT_EQ(theApp.m_aViewMode[VS_ORTHO].nJaw, VIEW_JAW_MANDIBLE);
    const std::vector<short> mandible(dlg.m_Projections.m_psRawMatrixCC, dlg.m_Projections.m_psRawMatrixCC + pixels);
    // The axial pane shows the slab at the chosen jaw's arch slice.
    EXPECT_NE(maxilla, mandible);

    // Without an axial image the pane keeps its jaw; the sections take the choice all the same.
    dlg.m_Projections.FreeAll();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SELECT_MAXILLA);
    EXPECT_EQ(theApp.m_aViewMode[VS_CC].nJaw, VIEW_JAW_MANDIBLE);
    EXPECT_EQ(theApp.m_aViewMode[VS_ORTHO].nJaw, VIEW_JAW_MAXILLA);
}

} // namespace

// The MPR screen: "MPR Screen" offered with a loaded study, a double click on the frontal pane opening it, the report
// designer's slice position, the Reset Window/Level of an MPR view, and leaving the screen with its status file.
TEST_F(ScreenSwitchTest, MPRScreenFromTheFrontalPaneAndTheMenu)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    dlg.CreateStatusControls();
    EXPECT_TRUE(dlg.PaneScreenExists(VS_AP));

    // "MPR Screen" is offered once a study is loaded.
    CMenu* screens = dlg.m_MainMenu.GetSubMenu(2);
    ASSERT_NE(screens, nullptr);
    theApp.SetVolumeState(VOLUME_STATE_EMPTY);
    dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(screens), MAKELPARAM(2, 0));
    EXPECT_TRUE(screens->GetMenuState(vx::menu::ID_MPR_SCREEN, MF_BYCOMMAND) & MF_GRAYED);
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(screens), MAKELPARAM(2, 0));
    EXPECT_FALSE(screens->GetMenuState(vx::menu::ID_MPR_SCREEN, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(dlg.SetMPRSlicePosition(0, 0, 5), 0);   // no screen yet

    ASSERT_TRUE(dlg.ComputePreviewProjections(TRUE));
    dlg.m_bPanSettled = 1;
    {
        vx::ui::VirtualTime clock;
        // A double click on the frontal pane: the screen once the study is ready.
        QWidget* ap = dlg.m_PaneAP.GetSafeHwnd();
        ASSERT_NE(ap, nullptr);
        QTest::mouseClick(ap, Qt::LeftButton, {}, ap->rect().center());
        QTest::mouseClick(ap, Qt::LeftButton, {}, ap->rect().center());
        EXPECT_EQ(dlg.m_bScreenRequestPending, 1);
        clock.Advance(100);
    }
    auto* screen = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    ASSERT_NE(screen, nullptr);
    for (int i = 0; i < 500 && !(screen->Window(2) && screen->Window(2)->Pane().m_bZoomValid); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(screen->m_nAxialPos, 16);
    EXPECT_EQ(screen->Data().volume.rotation, &dlg.m_VolumeRotation);
    dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(screens), MAKELPARAM(2, 0));
    EXPECT_TRUE(screens->GetMenuState(vx::menu::ID_MPR_SCREEN, MF_BYCOMMAND) & MF_GRAYED);

    // The report designer's slice position: the previous one comes back and the windows are computed again.
    const int before = screen->m_nComputations;
    EXPECT_EQ(dlg.SetMPRSlicePosition(0, 0, 10), 16);
    EXPECT_EQ(screen->m_nAxialPos, 10);
    EXPECT_GE(screen->m_nComputations, before + 3);
    EXPECT_EQ(dlg.SetMPRSlicePosition(1, 0, 20), 32);
    EXPECT_EQ(screen->Window(0)->m_apIndicators[0]->m_nPosition, 20);

    // Reset Window/Level of the axial MPR view: its preset, and the window shows it again.
    const ViewModeRecord mode = theApp.m_aViewMode[VS_MPRCC];
    theApp.m_aWindowLevel[VS_MPRCC].Pair(mode.nMode, mode.nJaw) = {7, 7};
    dlg.m_nContextViewSlot = VS_MPRCC;
    dlg.OnResetWindowLevel();
    EXPECT_EQ(theApp.m_aWindowLevel[VS_MPRCC].Pair(mode.nMode, mode.nJaw).sWindow,
              theApp.GetDefaultWindowLevel(VS_MPRCC, mode.nMode, mode.nJaw).sWindow);
    EXPECT_TRUE(screen->Window(0)->Pane().m_bZoomValid);

    // Leaving: the status file is written and the screen is gone.
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pMPRScreen, nullptr);
    EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + "/MPRScreen.bin"));

    // The menu command opens it again, with the positions it was left with.
    SendScreenCommand(dlg, vx::menu::ID_MPR_SCREEN);
    screen = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_nAxialPos, 10);
    EXPECT_EQ(screen->m_nSagittalPos, 20);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pMPRScreen, nullptr);
    dlg.DestroyWindow();
}

// The slice indicators' display-mode menus open with the main window as their owner: their items must be live there,
// and the command chosen must reach the plane of the indicator whose menu produced it, after another menu was
// dismissed. Delivered as the window system does: a press and a release on the arrow grip, the menu answered.
TEST_F(ScreenSwitchTest, AnIndicatorsDisplayModeMenuInTheMainWindowIsLiveAndReachesItsPlane)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoadedStudy(dlg));
    dlg.m_bPanSettled = 1;
    SendScreenCommand(dlg, vx::menu::ID_MPR_SCREEN);
    auto* screen = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    ASSERT_NE(screen, nullptr);
    for (int i = 0; i < 500 && !(screen->Window(2) && screen->Window(2)->Pane().m_bZoomValid); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto modes = [&] {
        return std::array<int, 3>{screen->Window(0)->m_ViewMode.nMode, screen->Window(1)->m_ViewMode.nMode,
                                  screen->Window(2)->m_ViewMode.nMode};
    };
    ASSERT_EQ(modes(), (std::array<int, 3>{1, 1, 1}));
    // Opens the menu of window n's first indicator by a press and a release on its arrow grip, answered as given.
    const auto openMenu = [&](int n, int answer) {
        SCOPED_TRACE(n);
        const CSliceControl* c = screen->Window(n)->m_apIndicators[0].get();
        const QPoint grip =
            screen->Window(n)->m_pPane->ClientRectInScreen().topLeft() + QPoint(c->m_ptArrowGrip.x, c->m_ptArrowGrip.y);
        OpenDisplayModeMenu(ui, screen, grip, answer);
    };
    // Window 0's indicator (the sagittal plane) dismissed; "Show as MIP" from window 1's (the coronal plane, window 2).
    openMenu(0, 0);
    openMenu(1, CSliceControl::ID_SHOW_AS_MIP);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 0}));
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pMPRScreen, nullptr);
    dlg.DestroyWindow();
}

// The Implant screen's slice controls open their display-mode menus with the main window as owner too: the items are
// live and the command chosen reaches the control whose menu produced it, after another control's menu was
// dismissed. Delivered as the window system does: a press and a release on the arrow grip in the panoramic pane.
TEST_F(ScreenSwitchTest, AnImplantSliceControlsDisplayModeMenuInTheMainWindowIsLiveAndReachesItsControl)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoadedStudy(dlg));
    GivePanoramic(dlg);
    SendScreenCommand(dlg, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
    auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
    ASSERT_NE(screen, nullptr);
    QWidget* pano = screen->GetDlgItemWidget(CvPanDialog::IDC_PANO_PANE);
    ASSERT_NE(pano, nullptr);
    const auto controlsPlaced = [&] {
        for (const CSliceControl* c : {screen->m_pLayerControl.get(), screen->m_pAxialControl.get()})
            if (!c || (c->m_ptArrowGrip.x == 0 && c->m_ptArrowGrip.y == 0))
                return false;
        return true;
    };
    for (int i = 0; i < 500 && !controlsPlaced(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(controlsPlaced());
    // The panoramic layer's control and the axial level's lie in the pane (the small panoramic leaves the section
    // control's grips to its left).
    CSliceControl& layer = *screen->m_pLayerControl;
    CSliceControl& axial = *screen->m_pAxialControl;
    const int layerMode = layer.m_nDisplayMode, axialMode = axial.m_nDisplayMode;
    // Opens a control's menu by a press and a release on its arrow grip, answered as given.
    const auto openMenu = [&](const CSliceControl& c, int answer) {
        OpenDisplayModeMenu(ui, pano, QPoint(c.m_ptArrowGrip.x, c.m_ptArrowGrip.y), answer);
    };
    // The axial control's menu dismissed (the screen serves the first marked control, the axial one before the
    // layer's); the other display mode from the layer control's.
    openMenu(axial, 0);
    const UINT other = layerMode == 1 ? CSliceControl::ID_SHOW_AS_MIP : CSliceControl::ID_SHOW_AS_RADIOGRAPH;
    openMenu(layer, int(other));
    EXPECT_EQ(layer.m_nDisplayMode, 1 - layerMode);
    EXPECT_EQ(theApp.m_aViewMode[VS_PANO].nMode, 1 - layerMode);
    EXPECT_EQ(axial.m_nDisplayMode, axialMode);
    EXPECT_EQ(layer.m_bMenuOpen, 0);
    EXPECT_EQ(axial.m_bMenuOpen, 0);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
    dlg.DestroyWindow();
}

// Both condyle lines turned by a click on the turn handle, the screen left for the Preview and opened again through
// the main window: every section shows the same record with the same label and picture as before leaving.
TEST_F(ScreenSwitchTest, TMJSectionsAfterATurnAreTheSameWhenTheScreenIsLeftAndOpenedAgain)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoadedStudy(dlg));
    dlg.m_bPanSettled = 1;
    const auto open = [&]() -> CvTMJDialog* {
        SendScreenCommand(dlg, vx::menu::ID_TMJ_SCREEN);
        auto* screen = dynamic_cast<CvTMJDialog*>(dlg.m_pTMJScreen);
        for (int i = 0; screen && i < 1000 && !(screen->Window(21) && screen->Window(21)->Pane().m_bZoomValid); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return screen;
    };
    struct Sections {
        std::array<int, 2> positions{};
        std::array<int, 18> records{};
        std::array<double, 18> distances{};
        std::array<std::vector<short>, 18> pictures;
        QByteArray lines;
        std::array<int, 2> turned{};
    };
    const auto sections = [](const CvTMJDialog& s) {
        Sections out;
        for (int side : {0, 1})
            out.positions[std::size_t(side)] = s.SectionControl(side)->m_nPosition;
        for (int n = 4; n <= 21; ++n) {
            out.records[std::size_t(n - 4)] = s.Window(n)->m_Label.sampleIndex;
            out.distances[std::size_t(n - 4)] = s.Window(n)->m_Label.distance;
            out.pictures[std::size_t(n - 4)] = s.Window(n)->Pane().m_psRawDisplayMatrix;
        }
        out.lines = vx::tmj::EncodeCondyleLines(s.m_Lines);
        out.turned = {s.m_bRightTurned, s.m_bLeftTurned};
        return out;
    };
    CvTMJDialog* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->Window(21)->Pane().m_bZoomValid);
    const Sections first = sections(*screen);

    // Handle 7 lies halfway between both lines' middle handles on the axial window.
    const CvTMJWindows& axial = *screen->Window(vx::tmj::kAxialWindow);
    const auto middleOf = [&](int side) {
        const vx::tmj::CondyleLine& l = screen->m_Lines.Line(side);
        return axial.m_pPane->ClientRectInScreen().topLeft() + axial.m_rcImage.topLeft()
               + QPoint(int(axial.m_dShownZoom * (int(l.x0 + l.x1) / 2)),
                        int(axial.m_dShownZoom * (int(l.y0 + l.y1) / 2)));
    };
    const QPoint turn = (middleOf(vx::tmj::kRightSide) + middleOf(vx::tmj::kLeftSide)) / 2;
    QTest::mouseMove(screen, turn);
    QTest::mouseClick(screen, Qt::LeftButton, Qt::NoModifier, turn);
    const Sections turned = sections(*screen);
    ASSERT_EQ(turned.turned, (std::array<int, 2>{1, 1}));
    EXPECT_EQ(turned.positions, first.positions);
    EXPECT_NE(turned.lines, first.lines);

    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    ASSERT_EQ(dlg.m_pTMJScreen, nullptr);
    screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->Window(21)->Pane().m_bZoomValid);
    const Sections again = sections(*screen);
    EXPECT_EQ(again.turned, turned.turned);
    EXPECT_EQ(again.lines, turned.lines);
    EXPECT_EQ(again.positions, turned.positions);
    EXPECT_EQ(again.records, turned.records);
    EXPECT_EQ(again.distances, turned.distances);
    for (std::size_t k = 0; k < again.pictures.size(); ++k)
        EXPECT_EQ(again.pictures[k], turned.pictures[k]) << "window " << k + 4;
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pTMJScreen, nullptr);
    dlg.DestroyWindow();
}

// A study open to look only (nothing of it can be saved), whose screens the user only visits: each opened from the
// menu and left again, the Implant screen by a click in its leave corner, and the Implant screen once more by a double
// click on the panoramic pane. Nothing was changed by hand, so the study is not marked changed and its close tells
// nothing. A wheel turn that moves the Implant screen's axial slice is a
// change by hand: the close then says that the changes made here are discarded.
TEST_F(ScreenSwitchTest, ALookOnlyStudysScreensOnlyVisitedAreNoChangeToTellAtItsClose)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoadedStudy(dlg));
    GivePanoramic(dlg);
    vx::ui::InstallMessageFilter(&theApp);
    vx::ui::InstallMouseAndCloseHook();
    dlg.m_LookOnly.why = vx::workup::LookOnly::Why::Link;
    dlg.m_LookOnly.facts.path = vx::test::SandboxImageRoot() + QStringLiteral("/S");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const auto settle = [] {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    struct Visit {
        const char* what;
        UINT open;
        CWndBase* CVexaLumoraDlg::*screen;
    };
    for (const Visit& v : {Visit{"Implant", CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN, &CVexaLumoraDlg::m_pImplantScreen},
                           Visit{"MPR", vx::menu::ID_MPR_SCREEN, nullptr},
                           Visit{"TMJ", vx::menu::ID_TMJ_SCREEN, nullptr},
                           Visit{"Ceph", CVexaLumoraDlg::ID_CEPH_SCREEN, nullptr}}) {
        SCOPED_TRACE(v.what);
        SendScreenCommand(dlg, v.open);
        settle();
        if (v.screen) {
            CWndBase* implant = dlg.*v.screen;
            ASSERT_NE(implant, nullptr);
            auto* window = dynamic_cast<QWidget*>(implant);
            ASSERT_NE(window, nullptr);
            QTest::mouseMove(window, QPoint(10, 10));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));   // its leave corner
            settle();
            EXPECT_EQ(dlg.m_pImplantScreen, nullptr) << "left";
        } else {
            ASSERT_NE(dlg.OpenPipelineScreen(), nullptr);
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);   // as the menu item sends it
            settle();
            EXPECT_EQ(dlg.OpenPipelineScreen(), nullptr);
        }
        EXPECT_EQ(theApp.m_abWorkupModified[0], 0) << "only visited";
    }
    {
        vx::ui::VirtualTime clock;
        clock.Advance(1000);
        DoubleClick(dlg.m_PanePan);
        clock.Advance(100);
        auto* implant = dynamic_cast<QWidget*>(dlg.m_pImplantScreen);
        ASSERT_NE(implant, nullptr) << "opened by the double click";
        settle();
        QTest::mouseMove(implant, QPoint(10, 10));
        QTest::mouseClick(implant, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        settle();
        EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
        EXPECT_EQ(theApp.m_abWorkupModified[0], 0) << "a double click that opens a screen is a visit";
    }
    EXPECT_TRUE(ui.Shown().empty());

    // A change by hand: the axial slice moved by a wheel turn over its pane.
    SendScreenCommand(dlg, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
    settle();
    auto* implant = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
    ASSERT_NE(implant, nullptr);
    QWidget* axial = implant->GetDlgItemWidget(CvPanDialog::IDC_AXIAL_PANE);
    ASSERT_NE(axial, nullptr);
    ASSERT_NE(implant->m_pAxialControl, nullptr);
    const int slice = implant->m_pAxialControl->m_nPosition;
    const QPointF at(axial->width() / 2.0, axial->height() / 2.0);
    QTest::mouseMove(axial, at.toPoint());
    QWheelEvent wheel(at, axial->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(axial, &wheel);
    settle();
    ASSERT_NE(implant->m_pAxialControl->m_nPosition, slice) << "the wheel moved the slice";
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(theApp.m_abWorkupModified[0], 1);
    EXPECT_EQ(dlg.AskSaveWorkup(), 1);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Last().text, dlg.m_LookOnly.RefusalText());
}
