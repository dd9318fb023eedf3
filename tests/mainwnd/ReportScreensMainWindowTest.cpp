// Reports from the real TMJ, MPR and Ceph screens of the main window on the small jaw phantom (the demo study's
// 512 x 512 x 400 volume is too large for these screens under the sanitizers): the containers' cells are the screens'
// own key pictures, an MPR range steers the screen and gives its slice back, the elements carry their screen's
// overlays and the Ceph views carry none.
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMprOverlays.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/preview/model/MainMenuState.h"
#include "screens/tmj/TMJDialog.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/JawPhantom.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace vx::report;

// A report frame over the main window's screen now shown, with its launcher's context.
struct ScreenReport {
    std::unique_ptr<CReportDlg> launcher;
    std::unique_ptr<CReportFrame> frame;
    CReportDoc* page = nullptr;
    ScreenReport(CVexaLumoraDlg& dlg, int screenCode)
    {
        launcher = std::make_unique<CReportDlg>(&dlg, [&dlg] { return dlg.ReportSnapshot(); });
        launcher->CollectScreenContext();
        frame = test::NewReportFrame();
        frame->SetLauncher(launcher.get());
        frame->m_nScreenCode = screenCode;
        page = frame->GetShownPageDoc();
    }
    ~ScreenReport()
    {
        frame->SetLauncher(nullptr);
        frame.reset();
    }
    // A fitted element of a kind with its screen's picture.
    CReportImageWin* Add(int kind, ReportRect rect)
    {
        vx::test::ScriptedUi ui;
        ui.SetDefault(IDOK);
        CReportImageWin* image = page->OnAddImage({rect.left, rect.top});
        if (!image)
            return nullptr;
        image->m_props.m_nImageKind = kind;
        image->m_props.m_bTrueSize = false;
        image->m_props.m_nRulerPos = 0;
        image->GetScreenImage(frame->m_nScreenCode, kind);
        image->ApplyRect(rect);
        return image;
    }
};

ScreenOverlayList ScreenOverlaysOf(const CReportImageWin* image)
{
    ReportRulerInputs in;
    in.rect = QRect(0, 0, image->width(), image->height());
    in.deviceDpi = 96;
    return image->ScreenOverlays(in);
}

bool SamePicture(const ReportPicture* a, const ReportPicture& b)
{
    return a && !a->Empty() && a->width == b.width && a->height == b.height && a->pixels == b.pixels;
}

void Pump(const std::function<bool()>& ready)
{
    for (int i = 0; i < 500 && !ready(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void CheckMpr(CVexaLumoraDlg& dlg)
{
    auto* mpr = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    ASSERT_NE(mpr, nullptr);
    Pump([mpr] { return mpr->Window(2) && mpr->Window(2)->Pane().m_bZoomValid; });
    dlg.SetMPRSlicePosition(0, 0, 30);
    ScreenReport report(dlg, kReportMpr);
    IReportPictureSource& source = MainWindowPictureSource();

    // 50 axial slices 1 mm apart (two voxels each; slice j from voxel 2 (j - 1), as the elements' scales count):
    // the cells are the screen's pictures at those slices, and the screen's slice comes back.
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    CReportMultiImageWin* range =
        report.page->AddMultiImageRange({50, 400}, 10, 59, 10, kMprAxial, -1, -1, false, false, 8, 1, 1.0, false, -1);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(mpr->m_nAxialPos, 30);
    int cells = 0;
    for (int p = 0; p < report.frame->GetPageCount(); ++p)
        for (IReportContainer* c : report.frame->GetPage(p)->Containers().OfKind(kMultiImageContainer))
            cells += dynamic_cast<CReportMultiImageWin*>(c)->CellCount();
    EXPECT_EQ(cells, 50);
    for (int k : {0, 7}) {
        dlg.SetMPRSlicePosition(0, 0, 18 + 2 * k);
        const ReportPicture direct = source.RenderKey(MakeReportImageKey(u'M', u'x', false, 0, -1, -1, 1.0));
        EXPECT_TRUE(SamePicture(range->Cells()[std::size_t(k)]->m_pPicture, direct)) << k;
    }
    dlg.SetMPRSlicePosition(0, 0, 30);

    // The axial, sagittal and coronal elements carry their scales and letters; the panoramic one nothing.
    for (int kind = 0; kind < 4; ++kind) {
        CReportImageWin* image = report.Add(kind, {50 + 160 * kind, 50, 200 + 160 * kind, 200});
        ASSERT_NE(image, nullptr) << kind;
        ASSERT_TRUE(image->m_pPicture && !image->m_pPicture->Empty()) << kind;
        EXPECT_EQ(ScreenOverlaysOf(image).Empty(), kind == 3) << kind;
    }
}

void CheckTmj(CVexaLumoraDlg& dlg)
{
    auto* tmj = dynamic_cast<CvTMJDialog*>(dlg.m_pTMJScreen);
    ASSERT_NE(tmj, nullptr);
    Pump([tmj] { return tmj->LevelControl() != nullptr; });
    ScreenReport report(dlg, kReportTmj);
    IReportPictureSource& source = MainWindowPictureSource();

    // The second side's following container: sections 10 to 18 of the screen.
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    CReportMultiImageWin* following =
        report.page->AddMultiImageCurrent({50, 400}, -1, -1, false, false, 8, 1, false, -1);
    ASSERT_NE(following, nullptr);
    ASSERT_EQ(following->CellCount(), 9);
    for (int k = 0; k < 9; ++k) {
        const ReportPicture direct = source.RenderKey(MakeReportImageKey(u'T', u'O', false, 10 + k, -1, -1, 1.0));
        EXPECT_TRUE(SamePicture(following->Cells()[std::size_t(k)]->m_pPicture, direct)) << k;
    }
    // The VOI RL view carries its level scale, the left condyle the second side's range, a section its number.
    int x = 50;
    for (int kind : {kTmjVoiRlKind, kTmjLeftCondyleKind, 13}) {
        CReportImageWin* image = report.Add(kind, {x, 50, x + 200, 250});
        x += 220;
        ASSERT_NE(image, nullptr) << kind;
        ASSERT_TRUE(image->m_pPicture && !image->m_pPicture->Empty()) << kind;
        EXPECT_FALSE(ScreenOverlaysOf(image).Empty()) << kind;
    }
}

void CheckCeph(CVexaLumoraDlg& dlg)
{
    ASSERT_NE(dlg.m_pCephScreen, nullptr);
    ScreenReport report(dlg, kReportCeph);
    // The five Ceph views render by key and carry no overlays.
    for (int kind = 0; kind < 5; ++kind) {
        CReportImageWin* image = report.Add(kind, {50 + 150 * kind, 50, 190 + 150 * kind, 190});
        ASSERT_NE(image, nullptr) << kind;
        ASSERT_TRUE(image->m_pPicture && !image->m_pPicture->Empty()) << kind;
        const QRect client(0, 0, image->width(), image->height());
        EXPECT_TRUE(image->Overlays(client, 1.0, 96, false).Empty()) << kind;
        EXPECT_TRUE(ScreenOverlaysOf(image).Empty()) << kind;
    }
}

TEST(ReportScreensMainWindow, TmjMprAndCephReportsTakeTheirScreensPicturesAndOverlays)
{
    vx::test::StartWithJawPhantom();
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDCANCEL);
    {
        CVexaLumoraDlg dlg;
        ASSERT_TRUE(vx::test::ReadyMainWindow(dlg));
        vx::test::OpenScreen(dlg, vx::menu::ID_MPR_SCREEN);
        CheckMpr(dlg);
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
        vx::test::OpenScreen(dlg, vx::menu::ID_TMJ_SCREEN);
        CheckTmj(dlg);
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
        vx::test::OpenScreen(dlg, CVexaLumoraDlg::ID_CEPH_SCREEN);
        CheckCeph(dlg);
        vx::test::CloseMainWindow(dlg);
    }
    vx::test::EndWithJawPhantom();
}

} // namespace
