// Image elements of a report made from the Implant screen on a jaw phantom: the panoramic element's section ticks
// lie on the sections' curve samples as the screen places them, two clicks on two ticks select those sections, the
// axial element draws lines across the arch and a cross-section element shows its window's position value.
#include "app/VexaLumoraApp.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Format.h"
#include "platform/ui/SystemMetrics.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportImageWin.h"
#include "screens/implant/vPanDialog.h"
#include "screens/implant/vPanOrthos.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/JawPhantom.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vx::ui::Interaction;
using namespace vx::report;

void Click(QWidget* w, QPoint p)
{
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

CReportImageWin* Open(CReportDoc* page, int kind, ReportRect rect)
{
    ReportImageProps record;
    record.m_nSource = 1;
    record.m_nImageKind = kind;
    record.m_bTrueSize = 0;
    record.m_bOverlays = 1;
    record.m_nRulerPos = 1;
    record.m_rcSaved = rect;
    return page->OpenImageContainer(record, 1.0f);
}

void CheckReport(CvPanDialog& screen)
{
    ReportZoomFactor = 1.0f;
    auto frame = test::NewReportFrame();
    frame->m_nScreenCode = kReportImplant;
    CReportDoc* page = frame->GetShownPageDoc();
    CReportImageWin* pano = Open(page, 1, {40, 40, 700, 300});
    CReportImageWin* axial = Open(page, 0, {40, 320, 400, 680});
    CReportImageWin* section = Open(page, 2 + 5, {420, 320, 620, 520});
    ASSERT_TRUE(pano && axial && section);
    ASSERT_GT(screen.m_nPanoWidth, 0);

    // One picture column per curve sample, stretched into the element as the screen stretches its pane.
    const std::vector<int> positions = MainImplantSectionPositions();
    ASSERT_EQ(int(positions.size()), screen.m_nSectionCount);
    const double zoom = double(pano->width()) / screen.m_nPanoWidth;
    const QRect client(0, 0, pano->width(), pano->height());
    std::vector<int> ticks;
    for (const auto& l : pano->Overlays(client, 1.0, 96, false).lines)
        if (l.colour == QColor(Qt::white))
            ticks.push_back(l.line.x1());
    ASSERT_GE(ticks.size(), 4u);
    for (const int x : ticks) {
        int best = 1 << 20;
        for (const int p : positions)
            best = std::min(best, std::abs(x - static_cast<int>(p * zoom)));
        EXPECT_LE(best, 1) << x;
    }
    // Clicks on the ticks of two sections select them.
    int a = -1, b = -1;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const int x = static_cast<int>(std::lround(positions[k] * zoom));
        if (positions[k] >= 0 && x > 5 && a < 0)
            a = int(k);
        else if (a >= 0 && int(k) == a + 3 && x < pano->width() - 5)
            b = int(k);
    }
    ASSERT_GE(b, 0);
    pano->OnSelectRange();
    Click(pano, {static_cast<int>(std::lround(positions[std::size_t(b)] * zoom)), 20});
    Click(pano, {static_cast<int>(std::lround(positions[std::size_t(a)] * zoom)), 20});
    // The page's range counts sections from the one nearest to the arch front, as range containers take it.
    const int front = std::max(0, MainWindowPictureSource().ImplantContext().archFrontIndex);
    EXPECT_EQ(page->m_nRangeFirst, a - front);
    EXPECT_EQ(page->m_nRangeLast, b - front);

    // Lines across the arch on the axial element.
    int yellow = 0;
    for (const auto& l : axial->Overlays(QRect(0, 0, axial->width(), axial->height()), 1.0, 96, false).lines)
        yellow += l.colour == kOverlayYellow;
    EXPECT_GT(yellow, 0);
    // The cross-section's position as its window shows it.
    const auto label = section->Overlays(QRect(0, 0, section->width(), section->height()), 1.0, 96, false);
    ASSERT_EQ(label.texts.size(), 1u);
    EXPECT_EQ(label.texts[0].text, vx::Format(u"%2.1f", double(screen.m_pOrthoWindows[5]->m_fDistance)));
    // The pictures show under their overlays (their unused byte opaque): the element is not all page white.
    const QImage element = axial->grab().toImage();
    int white = 0, probed = 0;
    for (int y = 2; y < element.height() - 2; y += 4)
        for (int x = 2; x < element.width() - 2; x += 4) {
            ++probed;
            white += element.pixel(x, y) == qRgb(255, 255, 255);
        }
    EXPECT_GT(probed, 0);
    EXPECT_LT(white, probed) << white << " of " << probed;
}

} // namespace

TEST(ReportImplantOverlays, PanoramicAxialAndSectionElementsOverTheImplantScreen)
{
    vx::test::ResetApplicationState();
    CVexaLumoraDlg::RegisterWithApp();
    vx::ui::SetScreenForTest(1280, 1024, 24);
    vx::test::LoadJawPhantom();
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
            EXPECT_TRUE(dlg.ComputePreviewProjections(TRUE));
            dlg.m_nPanMethod = 1;
            dlg.RecalculatePanoramic(TRUE, FALSE);
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 5000));
            auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
            EXPECT_NE(screen, nullptr);
            if (screen) {
                vx::test::PumpUntil([&] { return screen->m_bPanoReady != 0; }, 10000);
                CheckReport(*screen);
            }
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
        }
        return a;
    });
    dlg.DoModal();
    EXPECT_TRUE(done);
}
