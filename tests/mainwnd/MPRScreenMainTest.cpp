// The main window's side of the MPR screen on a small loaded volume: "MPR Screen" offered with a loaded study, the
// double click on the frontal pane opening the screen, the report designer's slice position, the Reset Window/Level of
// an MPR view, and leaving the screen with its status file.
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/VirtualTime.h"
#include "screens/mpr/vMPRDialog.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

void LoadSmallPhantom()
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 64;
    spec.slices = 32;
    spec.voxelSizeMm = spec.sliceSpacingMm = 1.0;
    spec.threads = 1;
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    ASSERT_TRUE(theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows));
    short** slices = theApp.m_ppSlices.load();
    for (int z = 0; z < spec.slices; ++z)
        std::memcpy(slices[z], phantom.Slice(z), sizeof(short) * std::size_t(spec.columns) * spec.rows);
    CStudyInfo& s = theApp.m_StudyInfo;
    s.m_nColumns = spec.columns;
    s.m_nRows = spec.rows;
    s.m_nNumSlices = spec.slices;
    s.m_dVoxelSize = s.m_dColumnSpacing = s.m_dSliceThickness = 1.0;
    s.m_sMinValue = -1000;
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    theApp.m_szStudyFolder = vx::test::SandboxImageRoot() + "/M/20240115";
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + "/LoadStatus/Workup000";
    QDir().mkpath(theApp.m_szWorkupFolder);
}

void Pump(const std::function<bool()>& until, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MPRScreenMainTest : public ::testing::Test {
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

TEST_F(MPRScreenMainTest, OpenedFromTheFrontalPaneAndTheMenu)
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
    Pump([&] { return screen->Window(2) && screen->Window(2)->Pane().m_bZoomValid; });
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
    {
        vx::ui::VirtualTime clock;
        dlg.SendMessage(WM_COMMAND, vx::menu::ID_MPR_SCREEN);
        clock.Advance(100);
    }
    screen = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_nAxialPos, 10);
    EXPECT_EQ(screen->m_nSagittalPos, 20);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    EXPECT_EQ(dlg.m_pMPRScreen, nullptr);
    dlg.DestroyWindow();
}

} // namespace
