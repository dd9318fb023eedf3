// The main window's Implant screen commands on a loaded jaw phantom: 35145 opens the screen over the client area
// above the bottom bar (the panoramic made by the automatic arch detection), 35180 closes it with its status file.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/implant/vPanDialog.h"
#include "platform/ui/UiConstants.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vx::ui::Interaction;

void LoadPhantom()
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 320;
    spec.slices = 90;
    spec.voxelSizeMm = 0.5;
    spec.sliceSpacingMm = 1.0;
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    ASSERT_TRUE(theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows));
    short** slices = theApp.m_ppSlices.load();
    for (int z = 0; z < spec.slices; ++z)
        std::memcpy(slices[z], phantom.Slice(z), sizeof(short) * std::size_t(spec.columns) * spec.rows);
    theApp.m_StudyInfo.m_nColumns = spec.columns;
    theApp.m_StudyInfo.m_nRows = spec.rows;
    theApp.m_StudyInfo.m_nNumSlices = spec.slices;
    theApp.m_StudyInfo.m_dVoxelSize = 0.5;
    theApp.m_StudyInfo.m_dSliceThickness = 1.0;
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    theApp.m_szStudyFolder = vx::test::SandboxRoot() + "/study";
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + "/LoadStatus/Workup000";
    QDir().mkpath(theApp.m_szWorkupFolder);
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
}

TEST(ImplantScreenCommands, OpenOverTheClientAreaAboveTheBarAndCloseWithTheStatusFile)
{
    vx::test::ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    LoadPhantom();
    CVexaLumoraDlg dlg;
    bool done = false;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
            a.code = IDCANCEL;
            if (done)
                return a;
            done = true;
            dlg.OnFirstPaint();
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
            auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
            EXPECT_NE(screen, nullptr);
            if (!screen)
                return a;
            CRect client;
            dlg.GetClientRect(&client);
            if (auto* bar = dlg.findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && !bar->isHidden())
                client.top = bar->geometry().bottom() + 1;
            const QRect g = screen->geometry();
            EXPECT_EQ(g.left(), client.left);
            EXPECT_EQ(g.top(), client.top);
            EXPECT_EQ(g.width(), client.Width());
            EXPECT_EQ(g.top() + g.height(), client.bottom - dlg.m_rcBottomBar.Height() + 3);
            EXPECT_GT(screen->m_nCurveLength, 50);
            EXPECT_EQ(screen->m_pOrthoWindows.size(), 10u);
            // A second open command keeps the one screen.
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
            EXPECT_EQ(dlg.m_pImplantScreen, screen);

            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
            EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
            EXPECT_EQ(g_pCurrentPanDialog, nullptr);
            EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + "/ImplantScreen.bin"));
            theApp.m_abWorkupModified = {};
        }
        return a;
    });
    dlg.DoModal();
    EXPECT_TRUE(done);
    vx::ui::ResetSystemMetricsForTest();
    vx::test::ResetApplicationState();
}

} // namespace
