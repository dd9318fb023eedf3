// Multi-image containers over the real Implant screen of a loaded jaw phantom: a following container's cells are
// the screen's own key pictures, and a range steers the screen in groups of its windows, spills onto a new page and
// leaves the screen's centre where it was.
#include "app/VexaLumoraApp.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "screens/implant/vPanDialog.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/JawPhantom.h"

#include <gtest/gtest.h>

namespace {

using namespace vx::report;

void CheckContainers(CVexaLumoraDlg& dlg)
{
    auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->m_pOrthoWindows.size(), 10u);
    IReportPictureSource& source = MainWindowPictureSource();
    auto frame = vx::report::test::NewReportFrame();
    frame->m_nScreenCode = kReportImplant;
    CReportDoc* page = frame->GetShownPageDoc();
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);

    // A following 2 x 5 container: cell k is the picture of key 'I' 'c' k + 1.
    CReportMultiImageWin* following =
        page->AddMultiImageCurrent({100, 100}, -1, -1, false, false, 8, 1, true, -1);
    ASSERT_NE(following, nullptr);
    EXPECT_EQ(following->m_nRows, 2);
    EXPECT_EQ(following->m_nColumns, 5);
    ASSERT_EQ(following->CellCount(), 10);
    for (int k = 0; k < 10; ++k) {
        const ReportPicture direct = source.RenderKey(MakeReportImageKey(u'I', u'c', false, k + 1, -1, -1, 1.0));
        const ReportPicture* cell = following->Cells()[std::size_t(k)]->m_pPicture;
        ASSERT_TRUE(cell && !cell->Empty()) << k;
        EXPECT_EQ(cell->width, direct.width) << k;
        EXPECT_TRUE(cell->pixels == direct.pixels) << k;
    }

    // A range of 30 at 2 a row low on the page: groups of 10, a new page, the centre as it was.
    const int centreBefore = screen->m_nCentrePosition;
    const int sectionBefore = screen->m_nCentreSection;
    const ImplantReportContext context = source.ImplantContext();
    ASSERT_GT(context.positions.size(), 40u);
    // Add Image's range check takes the sections on the curve, counted from the one nearest to the arch front (it
    // refused every range while both bounds were 0).
    const int front = std::max(0, context.archFrontIndex);
    EXPECT_EQ(source.ImplantRangeFirst(), -front);
    EXPECT_EQ(source.ImplantRangeLast(), int(context.positions.size()) - 1 - front);
    EXPECT_GE(source.ImplantRangeLast(), 15);
    // The elements' overlays number the sections as the cells and ranges do (they marked a cell's section and a
    // range's ends counted from the curve's start while both were counted from the arch front).
    EXPECT_EQ(source.ImplantFirstSectionNumber(), front);
    const float first = float(context.rangeStart - std::max(0, context.archFrontIndex));
    CReportMultiImageWin* range = page->AddMultiImageRange({100, 700}, first, first + 29, 2, -1, -1, -1, false, false,
                                                           8, 1, context.spacingMm, true, -1);
    ASSERT_NE(range, nullptr);
    EXPECT_GE(frame->GetPageCount(), 2);
    EXPECT_EQ(screen->m_nCentrePosition, centreBefore);
    EXPECT_EQ(screen->m_nCentreSection, sectionBefore);
    int total = range->CellCount();
    for (int p = 1; p < frame->GetPageCount(); ++p)
        for (IReportContainer* c : frame->GetPage(p)->Containers().OfKind(kMultiImageContainer))
            total += dynamic_cast<CReportMultiImageWin*>(c)->CellCount();
    EXPECT_EQ(total, 30);
    for (int k = 0; k < range->CellCount(); ++k)
        EXPECT_FALSE(range->Cells()[std::size_t(k)]->m_pPicture->Empty()) << k;
}

TEST(ReportMultiImageImplant, FollowingCellsAreTheScreensKeysAndRangesRestoreTheCentre)
{
    vx::test::WithImplantScreen([](CVexaLumoraDlg& dlg, CvPanDialog&) { CheckContainers(dlg); });
}

} // namespace
