// The main window's Implant screen commands on a loaded jaw phantom: 35145 opens the screen over the client area
// above the bottom bar once the Preview and the main window's panoramic step are ready, 35180 closes it with its
// status file. The screen shows the main window's own arches, panoramic image, rotation and Zavrin image.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/implant/vPanDialog.h"
#include "platform/ui/UiConstants.h"
#include "detection/zcf/ZCFPointList.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/JawPhantom.h"

#include <QFile>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using vx::ui::Interaction;

TEST(ImplantScreenCommands, OpenOverTheClientAreaAboveTheBarAndCloseWithTheStatusFile)
{
    vx::test::ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    vx::test::LoadJawPhantom();
    CVexaLumoraDlg dlg;
    bool done = false;
    int otherModals = 0;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
            a.code = IDCANCEL;
            if (done)
                return a;
            done = true;
            dlg.OnFirstPaint();
            // Before the Preview and the panoramic step the study is not ready: the request waits, no screen.
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
            EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
            EXPECT_NE(dlg.m_pWaitReadyDlg, nullptr);
            // The projections and the panoramic step with automatic detection, as the Preview runs them; the waiting
            // request then opens the screen.
            EXPECT_TRUE(dlg.ComputePreviewProjections(TRUE));
            dlg.m_nPanMethod = 1;
            dlg.RecalculatePanoramic(TRUE, FALSE);
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
            EXPECT_EQ(dlg.m_bPanResult, 1);
            EXPECT_FALSE(dlg.m_psRawMatrixPan.empty());
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 5000));
            EXPECT_EQ(dlg.m_pWaitReadyDlg, nullptr);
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
            EXPECT_EQ(screen->m_nCurveLength, dlg.m_PanoState.mandible.SampleCount());
            EXPECT_EQ(screen->Data().pano, &dlg.m_PanoState);
            EXPECT_EQ(screen->Data().rotation, &dlg.m_VolumeRotation);
            EXPECT_EQ(screen->m_pOrthoWindows.size(), 10u);
            // A second request leaves the open screen first (its status file written) and opens it anew.
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
            EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
            EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + "/ImplantScreen.bin"));
            QFile::remove(theApp.m_szWorkupFolder + "/ImplantScreen.bin");
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 5000));

            // The automatic run had the Preview's axial projection: the mandible's ends reach towards the back.
            EXPECT_EQ(dlg.m_PanoState.mandible.PointCount(), 11);

            // While the nerve canal is marked, closing the window and Alt+S make the instructions blink; the screen
            // stays and Setup does not open.
            screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
            EXPECT_NE(screen, nullptr);
            if (!screen)
                return a;
            screen->ToggleNerveCanalMarking(false);
            EXPECT_TRUE(screen->m_bNerveMarking);
            const int shownBefore = otherModals;
            dlg.SendMessage(WM_CLOSE);
            EXPECT_EQ(dlg.m_pImplantScreen, screen);
            EXPECT_TRUE(screen->m_bMarkingBlinking);
            screen->BlinkMarkingInstructions(false);
            MSG alt{};
            alt.message = WM_SYSKEYDOWN;
            alt.wParam = theApp.m_wHotKeyAlt;
            dlg.PreTranslateMessage(&alt);
            EXPECT_EQ(otherModals, shownBefore);
            EXPECT_TRUE(screen->m_bMarkingBlinking);
            EXPECT_EQ(dlg.m_pImplantScreen, screen);

            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
            EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
            EXPECT_EQ(g_pCurrentPanDialog, nullptr);
            EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + "/ImplantScreen.bin"));
            theApp.m_abWorkupModified = {};
        } else if (in.kind == Interaction::Kind::Modal) {
            ++otherModals;
        }
        return a;
    });
    dlg.DoModal();
    EXPECT_TRUE(done);
    vx::ui::ResetSystemMetricsForTest();
    vx::test::ResetApplicationState();
}

// The screen's panoramic is the main window's image of the shown jaw (a pattern no computation would make), and
// in Zavrin mode the screen gets the main window's Zavrin image with the job's slices and contour row.
TEST(ImplantScreenCommands, ScreenTakesTheMainWindowsPanoramicAndZavrinImages)
{
    vx::test::ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    vx::test::LoadJawPhantom();
    {
        CVexaLumoraDlg dlg;
        ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
        dlg.m_bFirstPaintDone = 1;
        const int width = 150, height = 90;
        std::vector<std::int16_t> image(std::size_t(width) * height);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = std::int16_t(int(i * 37 % 2001) - 500);
        dlg.m_PanoState.panImage = image;
        dlg.m_PanoState.panWidth = width;
        dlg.m_PanoState.panHeight = height;
        dlg.m_PanoState.mandible.slice = 40;
        dlg.m_PanoState.mandibleShown = true;
        dlg.m_bMandible = 1;
        dlg.m_bPanResult = 1;

        // Zavrin mode without a Zavrin image: nothing to show.
        ImplantData data;
        dlg.m_bZcfMode = 1;
        EXPECT_FALSE(dlg.GetImplantPanoramic(data));

        // A Zavrin image as the run leaves it: the job's image, lists from its top slice, the reference slice's row.
        auto* zcf = new std::int16_t[200 * 60]();
        dlg.m_ZCFJob.m_psPanorama = zcf;
        dlg.m_psRawMatrixZcf = zcf;
        dlg.m_nZcfWidth = 200;
        dlg.m_nZcfHeight = 60;
        dlg.m_ZCFJob.m_sFirstLevel = 10;
        dlg.m_ZCFJob.m_sJawBottom = 25;
        dlg.m_ZCFJob.m_sJawTop = 69;
        CZCFPointListArray lists;
        ASSERT_TRUE(lists.Allocate(199, 60));
        for (int k = 0; k < 60; ++k)
            lists.m_pLists[k].m_nCount = 100 + k;
        dlg.m_ZCFJob.m_pPointLists = &lists;
        struct Case {
            int referenceSlice;
            int curveLength;
        };
        for (const Case c : {Case{40, 130}, Case{5, 100}, Case{500, 159}}) {
            dlg.m_ZCFJob.m_nReferenceSlice = c.referenceSlice;
            ASSERT_TRUE(dlg.GetImplantPanoramic(data));
            EXPECT_TRUE(data.zcfMode);
            EXPECT_EQ(data.zcfImage, zcf);
            EXPECT_EQ(data.zcfWidth, 200);
            EXPECT_EQ(data.zcfHeight, 60);
            EXPECT_EQ(data.zcfTopSlice, 10);
            EXPECT_EQ(data.zcfUpperSlice, 25);
            EXPECT_EQ(data.zcfLowerSlice, 69);
            EXPECT_EQ(data.zcfCurveLength, c.curveLength) << c.referenceSlice;
        }
        dlg.m_ZCFJob.m_pPointLists = nullptr;
        ASSERT_TRUE(dlg.GetImplantPanoramic(data));
        EXPECT_EQ(data.zcfCurveLength, 0);
        dlg.m_bZcfMode = 0;

        dlg.OnOpenImplantScreen();
        auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(screen->Data().zcfMode);
        EXPECT_EQ(screen->m_nPanoWidth, width);
        EXPECT_EQ(screen->m_nPanoHeight, height);
        EXPECT_TRUE(std::equal(screen->m_psPanoImage.begin(), screen->m_psPanoImage.end(), image.begin(),
                               image.end()));
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
        EXPECT_EQ(dlg.m_pImplantScreen, nullptr);
        theApp.m_abWorkupModified = {};
    }
    vx::ui::ResetSystemMetricsForTest();
    vx::test::ResetApplicationState();
}

} // namespace
