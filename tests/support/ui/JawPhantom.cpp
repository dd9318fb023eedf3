/*
 * Puts a generated volume straight into the global theApp, without reading a study from disk, and
 * drives the main window over it. A test either calls StartWithJawPhantom, ReadyMainWindow,
 * OpenScreen, CloseMainWindow and EndWithJawPhantom in that order, or hands WithImplantScreen a
 * callback to run inside a modal window. The application and the screen metrics are shared by the
 * whole process, so both ways finish by resetting them.
 */
#include "tests/support/ui/JawPhantom.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/VirtualTime.h"
#include "screens/implant/vPanDialog.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SharedPhantom.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>

namespace vx::test {

void LoadJawPhantom(const JawPhantomSpec& phantomSpec)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = phantomSpec.size;
    spec.slices = phantomSpec.slices;
    spec.voxelSizeMm = phantomSpec.voxelSizeMm;
    spec.sliceSpacingMm = 1.0;
    spec.threads = phantomSpec.threads;
    // Made once per test program and only read: every load copies the samples into the application's own slices.
    const std::shared_ptr<const vx::studygen::PhantomVolume> shared = SharedPhantom(spec);
    const vx::studygen::PhantomVolume& phantom = *shared;
    // On failure this returns from LoadJawPhantom alone; the caller carries on in a test already
    // marked failed.
    ASSERT_TRUE(theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows));
    short** slices = theApp.m_ppSlices.load();
    // One slice at a time, since each has its own pointer. At the default size a slice is 320 x
    // 320 samples of 2 bytes, 204800 bytes.
    for (int z = 0; z < spec.slices; ++z)
        std::memcpy(slices[z], phantom.Slice(z), sizeof(short) * std::size_t(spec.columns) * spec.rows);
    theApp.m_StudyInfo.m_nColumns = spec.columns;
    theApp.m_StudyInfo.m_nRows = spec.rows;
    theApp.m_StudyInfo.m_nNumSlices = spec.slices;
    theApp.m_StudyInfo.m_dVoxelSize = spec.voxelSizeMm;
    theApp.m_StudyInfo.m_dSliceThickness = spec.sliceSpacingMm;
    // A fixed range, not measured from the samples.
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    theApp.m_szStudyFolder = phantomSpec.studyFolder.isEmpty() ? SandboxRoot() + "/study" : phantomSpec.studyFolder;
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + "/LoadStatus/Workup000";
    QDir().mkpath(theApp.m_szWorkupFolder);
    // Comes last, so that whoever sees the loaded state finds the samples, sizes and folders in
    // place.
    if (phantomSpec.markLoaded)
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
    // These figures repeat the defaults of JawPhantomSpec, so this function suits a phantom loaded
    // with the default sizes.
    dlg.m_StudySummary.m_dVoxelSize = 0.5;
    dlg.m_StudySummary.m_nNumSlices = 90;
    dlg.m_StudySummary.m_nColumns = dlg.m_StudySummary.m_nRows = 320;
    // Set by hand, as OnFirstPaint is not called on this path.
    dlg.m_bFirstPaintDone = 1;
    dlg.CreateStatusControls();
    if (!dlg.ComputePreviewProjections(TRUE)) {
        ADD_FAILURE() << "the Preview projections failed";
        return false;
    }
    // Also set by hand: no panoramic is calculated here, while WithImplantScreen runs one and
    // waits for its worker.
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
    // Cleared after the return to the Preview, so that marks made while leaving the screen go too.
    theApp.m_abWorkupModified = {};
    dlg.DestroyWindow();
}

void EndWithJawPhantom()
{
    vx::ui::ResetSystemMetricsForTest();
    ResetApplicationState();
}

void WithImplantScreen(const std::function<void(CVexaLumoraDlg&, CvPanDialog&)>& check)
{
    ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    LoadJawPhantom();
    // Declared before the scripted user, whose handler refers to it: the responder is then
    // uninstalled before the window is destroyed.
    CVexaLumoraDlg dlg;
    bool done = false;
    ScriptedUi ui([&](const vx::ui::Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == vx::ui::Interaction::Kind::Modal && in.window == &dlg) {
            a.code = IDCANCEL;
            if (done)
                return a;
            // Set before the work starts, because the calls below may bring the window's
            // interaction here again, and the check must run once.
            done = true;
            dlg.OnFirstPaint();
            EXPECT_TRUE(dlg.ComputePreviewProjections(TRUE));
            dlg.m_nPanMethod = 1;
            dlg.RecalculatePanoramic(TRUE, FALSE);
            // The Implant command is sent after this wait, once the panoramic worker is gone. A
            // timeout fails the test but does not stop the sequence.
            EXPECT_TRUE(PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
            EXPECT_TRUE(PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 5000));
            // A screen that never opened leaves a null pointer, which the cast passes on, so the
            // check is skipped and the test fails.
            auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
            EXPECT_NE(screen, nullptr);
            if (screen)
                check(dlg, *screen);
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
            theApp.m_abWorkupModified = {};
        }
        return a;
    });
    dlg.DoModal();
    // Without this, a DoModal that returned before reaching the handler would let the test pass
    // with nothing checked.
    EXPECT_TRUE(done);
    vx::ui::ResetSystemMetricsForTest();
    ResetApplicationState();
}

} // namespace vx::test
