#include "tests/support/ui/JawPhantom.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/VirtualTime.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>

namespace vx::test {

void LoadJawPhantom()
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
    theApp.m_szStudyFolder = SandboxRoot() + "/study";
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + "/LoadStatus/Workup000";
    QDir().mkpath(theApp.m_szWorkupFolder);
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
}

void StartWithJawPhantom()
{
    ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    theApp.m_nDisplayBytesPerPixel = 4;
    theApp.ResetViewModes();
    LoadJawPhantom();
}

bool ReadyMainWindow(CVexaLumoraDlg& dlg)
{
    if (!dlg.Create(CVexaLumoraDlg::IDD)) {
        ADD_FAILURE() << "the main window was not created";
        return false;
    }
    dlg.m_StudySummary.m_dVoxelSize = 0.5;
    dlg.m_StudySummary.m_nNumSlices = 90;
    dlg.m_StudySummary.m_nColumns = dlg.m_StudySummary.m_nRows = 320;
    dlg.m_bFirstPaintDone = 1;
    dlg.CreateStatusControls();
    if (!dlg.ComputePreviewProjections(TRUE)) {
        ADD_FAILURE() << "the Preview projections failed";
        return false;
    }
    dlg.m_bPanSettled = 1;
    return true;
}

void OpenScreen(CVexaLumoraDlg& dlg, unsigned command)
{
    vx::ui::VirtualTime clock;
    dlg.SendMessage(WM_COMMAND, command);
    clock.Advance(100);
}

void CloseMainWindow(CVexaLumoraDlg& dlg)
{
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    theApp.m_abWorkupModified = {};
    dlg.DestroyWindow();
}

void EndWithJawPhantom()
{
    vx::ui::ResetSystemMetricsForTest();
    ResetApplicationState();
}

} // namespace vx::test
