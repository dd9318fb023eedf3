// The report launcher over the real main window on a jaw phantom: the Implant screen's context at the 5 x 2 and
// 7 x 3 layouts (Refresh Report rebuilds it), the screen code, and Leave Screen (35180) asking the launcher first: a
// cancelled save question keeps the screen, No leaves it and ends the report.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportFrame.h"
#include "resources/StringTable.h"
#include "screens/implant/vPanDialog.h"
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/preview/model/MainMenuState.h"
#include "screens/tmj/TMJDialog.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/JawPhantom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

namespace {

using vx::ui::Interaction;

// A study file naming its institution in Latin-1, and an accession number.
bool WriteStudyFile(const QString& path)
{
    // `saveFile` creates no folders, so the path down to the file's folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    // The declared character set is what turns the single byte \xC5 of the next element into
    // U+00C5, the letter the second test expects back. The escape stands last in its literal
    // because a hex escape takes in every hex digit that follows it.
    ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    ds->putAndInsertString(DCM_InstitutionName, "Fjord Clinic \xC5");
    ds->putAndInsertString(DCM_AccessionNumber, "4711A");
    return file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good();
}

// Compares the launcher's context with the state the screen holds now, so the launcher must have
// been refreshed after the last layout change. n is the number of sections in the layout, 10 or
// 21. The ASSERT ends only this helper; the calling handler goes on.
void CheckImplantContext(const CReportDlg& launcher, CvPanDialog& screen, int n)
{
    EXPECT_EQ(launcher.ScreenContext().screenCode, 2);
    const vx::report::ImplantReportContext* c = launcher.ImplantContext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, n);
    EXPECT_EQ(c->centre, screen.m_nCentreSection);
    // The cast truncates: for n = 10, 10.5 * 0.5 = 5.25 gives 5, so the range is centre - 5 to
    // centre + 4. For n = 21, 10.75 gives 10, so it is centre - 10 to centre + 10, even on both
    // sides.
    EXPECT_EQ(c->first, screen.m_nCentreSection - int((n + 0.5) * 0.5));
    EXPECT_EQ(c->last, c->first + n - 1);
    EXPECT_EQ(c->positionCount, screen.m_nSectionCount);
    // The section the screen itself labels 0.
    EXPECT_EQ(c->archFrontIndex, screen.FindNearestCrossSection(screen.UpdateArchFrontSample()));
    EXPECT_LT(c->archFrontIndex, c->positionCount);
    // The voxel size the test put into the study summary.
    EXPECT_DOUBLE_EQ(c->voxelSize, 0.5);
}

TEST(ReportLaunchMainWindow, ImplantContextAtBothLayoutsAndLeaveScreenAsksTheLauncher)
{
    vx::test::ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    vx::test::LoadJawPhantom();
    CVexaLumoraDlg dlg;
    // The study summary a load fills in.
    dlg.m_StudySummary.m_dVoxelSize = 0.5;
    dlg.m_StudySummary.m_nNumSlices = 90;
    dlg.m_StudySummary.m_nColumns = dlg.m_StudySummary.m_nRows = 320;
    bool done = false;
    int saveAnswer = IDCANCEL;
    int saveQuestions = 0;
    // Loaded from the string table so that the handler can recognise the question by its exact
    // text.
    const QString saveQuestion = vx::res::LoadString(5868);
    // The whole test body runs inside this handler, which is entered again for each message box
    // the body raises. The captures are by reference, so a change to saveAnswer in the body counts
    // for the next question.
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::MessageBox && in.text == saveQuestion) {
            ++saveQuestions;
            a.code = saveAnswer;
            return a;
        }
        // Other message boxes and windows get IDOK; only the main window's own modal loop goes on
        // to the body.
        if (in.kind != Interaction::Kind::Modal || in.window != &dlg)
            return a;
        a.code = IDCANCEL;
        if (done)
            return a;
        // Set before the work starts, so that a further modal interaction of the main window
        // cannot run the body twice.
        done = true;
        dlg.OnFirstPaint();
        EXPECT_EQ(dlg.GetScreenCode(), 1);
        EXPECT_TRUE(dlg.ComputePreviewProjections(TRUE));
        dlg.m_nPanMethod = 1;
        dlg.RecalculatePanoramic(TRUE, FALSE);
        // The panoramic is computed by a worker; the pointer returning to null marks its end, and
        // only then is the Implant screen opened.
        EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
        EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 10000));
        auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
        EXPECT_NE(screen, nullptr);
        // The handler returns an Answer, and gtest's ASSERT macros need a void function, so a
        // failed pointer check is an EXPECT followed by a return.
        if (!screen)
            return a;
        EXPECT_EQ(dlg.GetScreenCode(), 2);

        // The launcher the main window's Create Report makes, at 5 x 2 and after 7 x 3 with Refresh Report.
        auto* launcher = new CReportDlg(&dlg, [&dlg] { return dlg.ReportSnapshot(); });
        launcher->CollectScreenContext();
        screen->OnLayout5x2();
        // The layout is changed first and the context rebuilt after it; the check then compares
        // with 5 * 2 = 10 sections, and below with 7 * 3 = 21.
        launcher->RefreshScreenContext();
        CheckImplantContext(*launcher, *screen, 10);
        screen->OnLayout7x3();
        launcher->RefreshScreenContext();
        CheckImplantContext(*launcher, *screen, 21);

        // A modified report: Leave Screen asks to save it; Cancel keeps the screen and the report.
        launcher->CreateNewReport();
        CReportFrame* frame = launcher->GetFrame();
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return a;
        frame->m_bModified = true;
        // The main window gets the launcher only now, after the layout checks have used it
        // directly, so that Leave Screen finds a report to ask about.
        dlg.m_pReportDlg = launcher;
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
        EXPECT_EQ(saveQuestions, 1);
        EXPECT_EQ(dlg.m_pImplantScreen, screen);
        EXPECT_EQ(launcher->GetFrame(), frame);
        // No: the report ends without saving and the screen closes.
        saveAnswer = IDNO;
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
        // The count runs over both attempts: one question for Cancel and one for No. From here the
        // checks read the main window's pointers and no longer the launcher or the frame.
        EXPECT_EQ(saveQuestions, 2);
        EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
        EXPECT_EQ(dlg.m_pReportDlg, nullptr);
        EXPECT_EQ(dlg.GetScreenCode(), 1);
        // Clears all the modified flags before the IDCANCEL answer ends the main window's modal
        // loop.
        theApp.m_abWorkupModified = {};
        return a;
    });
    dlg.DoModal();
    // Without this check the test would pass with nothing verified if the handler never saw the
    // main window's modal loop.
    EXPECT_TRUE(done);
    vx::ui::ResetSystemMetricsForTest();
    vx::test::ResetApplicationState();
}

// The MPR, TMJ and Ceph screens give their codes, and the launcher their context in mm.
TEST(ReportLaunchMainWindow, ScreenCodesAndTheMprAndTmjContext)
{
    vx::test::StartWithJawPhantom();
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    {
        CVexaLumoraDlg dlg;
        ASSERT_TRUE(vx::test::ReadyMainWindow(dlg));
        auto open = [&dlg](UINT command) { vx::test::OpenScreen(dlg, command); };

        open(vx::menu::ID_MPR_SCREEN);
        auto* mpr = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
        ASSERT_NE(mpr, nullptr);
        // Waits until the third window exists and its zoomed picture is valid, for at most 500
        // rounds of up to 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && !(mpr->Window(2) && mpr->Window(2)->Pane().m_bZoomValid); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        dlg.SetMPRSlicePosition(0, 0, 30);
        ASSERT_EQ(mpr->m_nAxialPos, 30);
        EXPECT_EQ(dlg.GetScreenCode(), 4);
        {
            // The institution and accession number come from the study's file, in its character set.
            ASSERT_TRUE(WriteStudyFile(theApp.m_szStudyFolder + QStringLiteral("/slice001.dcm")));
            // The file has to be on disk before the launcher collects its context. The values are
            // read before the file is removed again.
            CReportDlg launcher(&dlg, [&dlg] { return dlg.ReportSnapshot(); });
            launcher.CollectScreenContext();
            EXPECT_EQ(launcher.Values().value(10), QStringLiteral("Fjord Clinic \u00c5"));
            EXPECT_EQ(launcher.Values().value(27), QStringLiteral("4711A"));
            QFile::remove(theApp.m_szStudyFolder + QStringLiteral("/slice001.dcm"));
            const vx::report::ReportScreenContext& c = launcher.ScreenContext();
            EXPECT_EQ(c.screenCode, 4);
            // Each window's two controls at the other planes' positions (the sagittal window's coronal one mirrored).
            for (int n = 0; n < 3; ++n)
                for (int k = 0; k < 2; ++k) {
                    const CSliceControl* control = mpr->Window(n)->m_apIndicators[std::size_t(k)].get();
                    ASSERT_NE(control, nullptr);
                    EXPECT_DOUBLE_EQ(c.mprControlMm[std::size_t(n)][std::size_t(k)], control->m_nPosition * 0.5);
                    // The check above follows whatever position the control has. Where the control
                    // stands for the axial plane the result is also known independently: slice 30
                    // * 0.5 mm = 15.0 mm.
                    if (vx::mpr::IndicatorPlane(n, k) == vx::mpr::kAxialWindow) {
                        EXPECT_DOUBLE_EQ(c.mprControlMm[std::size_t(n)][std::size_t(k)], 15.0) << n << " " << k;
                    }
                }
        }
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
        EXPECT_EQ(dlg.GetScreenCode(), 1);

        open(vx::menu::ID_TMJ_SCREEN);
        auto* tmj = dynamic_cast<CvTMJDialog*>(dlg.m_pTMJScreen);
        ASSERT_NE(tmj, nullptr);
        for (int i = 0; i < 500 && !tmj->LevelControl(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(dlg.GetScreenCode(), 3);
        {
            // The launcher lives only in this block, so it is gone before the TMJ screen is left.
            CReportDlg launcher(&dlg, [&dlg] { return dlg.ReportSnapshot(); });
            launcher.CollectScreenContext();
            const vx::report::ReportScreenContext& c = launcher.ScreenContext();
            EXPECT_EQ(c.screenCode, 3);
            EXPECT_EQ(c.tmjLevel, tmj->AxialLevel());
            EXPECT_DOUBLE_EQ(c.tmjLevelMm, tmj->AxialLevel() * 0.5);
            EXPECT_DOUBLE_EQ(c.tmjLevelMmCopy, c.tmjLevelMm);
            // The section control may be absent; its position and spacing are then not compared.
            if (const CSliceControl* right = tmj->SectionControl(0)) {
                EXPECT_DOUBLE_EQ(c.tmjSectionPositionMm[0], right->m_nPosition * 0.5);
                EXPECT_DOUBLE_EQ(c.tmjSectionSpacingMm[0], right->m_nSpacingPixels * 0.5);
            }
            // Entry 1 of the extents belongs to window 2: its pane width in pixels times 0.5 mm.
            EXPECT_DOUBLE_EQ(c.tmjViewExtentMm[1], tmj->Window(2)->Pane().m_nWidth * 0.5);
        }
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);

        open(CVexaLumoraDlg::ID_CEPH_SCREEN);
        ASSERT_NE(dlg.m_pCephScreen, nullptr);
        EXPECT_EQ(dlg.GetScreenCode(), 5);
        vx::test::CloseMainWindow(dlg);
    }
    // Runs after the block above has destroyed the main window.
    vx::test::EndWithJawPhantom();
}

} // namespace
