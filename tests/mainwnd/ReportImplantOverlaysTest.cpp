// Image elements of a report made from the Implant screen on a jaw phantom: the panoramic element's section ticks
// lie on the sections' curve samples as the screen places them, two clicks on two ticks select those sections, the
// axial element draws lines across the arch and a cross-section element shows its window's position value.
#include "app/VexaLumoraApp.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Format.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportImageWin.h"
#include "screens/implant/vPanDialog.h"
#include "screens/implant/vPanOrthos.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ui/JawPhantom.h"
#include "uikit/SliceControl.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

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

// A report frame made from the Implant screen, at zoom 1.
auto NewImplantFrame()
{
    ReportZoomFactor = 1.0f;
    auto frame = test::NewReportFrame();
    frame->m_nScreenCode = kReportImplant;
    return frame;
}

void CheckReport(CvPanDialog& screen)
{
    auto frame = NewImplantFrame();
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

// The numbers the report's elements give the screen's sections, as a report snapshot taken now gives them.
void ExpectNumberingAsNow(const char* step)
{
    IReportPictureSource& source = MainWindowPictureSource();
    const int first = source.ImplantFirstSectionNumber();
    const int rangeFirst = source.ImplantRangeFirst();
    const int rangeLast = source.ImplantRangeLast();
    const ImplantReportContext now = source.ImplantContext();
    ASSERT_GT(now.positionCount, 0) << step;
    const int front = std::max(0, now.archFrontIndex);
    EXPECT_EQ(first, front) << step;
    EXPECT_EQ(rangeFirst, -front) << step;
    EXPECT_EQ(rangeLast, now.positionCount - 1 - front) << step;
}

void CheckNumberingFollows(CvPanDialog& screen)
{
    auto frame = NewImplantFrame();
    CReportImageWin* pano = Open(frame->GetShownPageDoc(), 1, {40, 40, 700, 300});
    ASSERT_TRUE(pano);
    IReportPictureSource& source = MainWindowPictureSource();
    const auto paint = [&] { (void)pano->Overlays(QRect(0, 0, pano->width(), pano->height()), 1.0, 96, false); };
    paint();
    ExpectNumberingAsNow("opened");
    const int frontBefore = source.ImplantFirstSectionNumber();
    ASSERT_GT(frontBefore, 2);

    // The mandible curve's first point moved with the arrow keys to in front of the whole curve: the arch front goes
    // to the curve's start.
    ASSERT_TRUE(screen.Data().pano && screen.Data().mandible);
    const vx::pano::ArchTables& jaw = screen.Data().pano->mandible;
    ASSERT_GE(jaw.PointCount(), 3);
    double frontRow = jaw.curve[1].y;
    for (int k = 2; k <= jaw.SampleCount() && k < int(jaw.curve.size()); ++k)
        frontRow = std::min(frontRow, jaw.curve[std::size_t(k)].y);
    screen.m_nLastDragMode = 5;
    screen.m_nLastHoverJaw = 1;
    screen.m_nSelectedPoint = 1;
    screen.MoveSelectedCurvePoint(0, 0, static_cast<int>(jaw.points[1].y - frontRow) + 10, 0, 0);
    paint();
    ExpectNumberingAsNow("curve edited");
    EXPECT_LT(source.ImplantFirstSectionNumber(), frontBefore);

    // Twice the spacing: fewer sections on the curve.
    const int sectionsBefore = source.ImplantRangeLast() - source.ImplantRangeFirst() + 1;
    ASSERT_TRUE(screen.m_pSectionControl);
    screen.m_pSectionControl->m_nSpacingPixels *= 2;
    screen.BuildCrossSections(true, false, false, false);
    paint();
    ExpectNumberingAsNow("spacing doubled");
    EXPECT_LT(source.ImplantRangeLast() - source.ImplantRangeFirst() + 1, sectionsBefore);
}

} // namespace

// The elements' section numbers follow the screen after a first paint: a curve edit that moves the arch front, then
// a new spacing.
TEST(ReportImplantOverlays, SectionNumbersFollowCurveEditsAndSpacing)
{
    vx::test::WithImplantScreen([](CVexaLumoraDlg&, CvPanDialog& screen) {
        vx::test::PumpUntil([&] { return screen.m_bPanoReady != 0; }, 10000);
        CheckNumberingFollows(screen);
    });
}

TEST(ReportImplantOverlays, PanoramicAxialAndSectionElementsOverTheImplantScreen)
{
    vx::test::WithImplantScreen([](CVexaLumoraDlg&, CvPanDialog& screen) {
        vx::test::PumpUntil([&] { return screen.m_bPanoReady != 0; }, 10000);
        CheckReport(screen);
    });
}
