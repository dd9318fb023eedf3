#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/VirtualTime.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/vPanOrthos.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/WindowClicks.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include "screens/vr/VRWnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace vx::implant;

namespace {

// A small study: soft tissue with a bright bar along the slices, and an arch curve bending toward row 20 at its middle
// (the arch front), with the panoramic image and normals the main window would hand over.
struct SmallStudy {
    static constexpr int kColumns = 96, kRows = 96, kSlices = 24;
    std::vector<short> voxels;
    std::vector<short*> slices;
    vx::pano::PanoState pano;

    SmallStudy()
    {
        voxels.assign(std::size_t(kColumns) * kRows * kSlices, 40);
        for (int z = 0; z < kSlices; ++z) {
            short* s = voxels.data() + std::size_t(z) * kColumns * kRows;
            for (int y = 30; y < 40; ++y)
                for (int x = 10; x < 86; ++x)
                    s[y * kColumns + x] = 1500;
            slices.push_back(s);
        }
        pano.mandible.slice = 18;   // below the middle slice: the sections are panned to it
        pano.mandible.points.assign(vx::pano::kTableRecords, {});
        const int points = 9;
        pano.mandible.points[0].x = points;
        for (int i = 0; i < points; ++i) {
            const int x = 8 + i * 10;
            pano.mandible.points[std::size_t(i) + 1] = {x, 20 + (x - 48) * (x - 48) / 60};
        }
        const int n = vx::pano::InterpolateArchCurve(pano.mandible.points, pano.mandible.curve);
        pano.mandible.normals = vx::pano::BuildProjectionSegments(pano.mandible.curve, n, 10.0);
        pano.panWidth = n;
        pano.panHeight = kSlices;
        pano.panImage.assign(std::size_t(n) * kSlices, 200);
        pano.mandibleShown = true;
    }
};

class CrossSectionWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.m_sVolumeMin = -1000;
        theApp.m_sVolumeMax = 3000;
        for (int slot : {29, 30, 31}) {
            theApp.m_aViewMode[slot] = {0, 0, slot};
            for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
                p = {2000, 500};
        }
        host = std::make_unique<CWnd>();
        host->resize(1200, 900);
        host->show();
        ImplantData d;
        d.slices = study.slices.data();
        d.columns = SmallStudy::kColumns;
        d.rows = SmallStudy::kRows;
        d.sliceCount = SmallStudy::kSlices;
        d.voxelSize = 0.5;
        d.sliceThickness = 0.5;
        d.volumeMin = -1000;
        d.pano = &study.pano;
        d.mandible = true;
        d.rotation = &rotation;
        d.workupFolder = vx::test::SandboxRoot() + "/workup";
        QDir().mkpath(d.workupFolder);
        screen = new CvPanDialog(host.get());
        screen->SetData(d);
        screen->SetHostArea(CRect(0, 0, 1200, 900), 40);
        ASSERT_TRUE(screen->Create(CvPanDialog::IDD, host.get()));
        screen->show();
        screen->InitScreen();
    }
    void TearDown() override
    {
        delete screen;
        host.reset();
    }

    CvPanOrthos* Cell(int i) const { return screen->m_pOrthoWindows[std::size_t(i)]; }
    static LPARAM At(int x, int y) { return MAKELPARAM(WORD(x), WORD(y)); }

    SmallStudy study;
    CVolumeRotation rotation;
    std::unique_ptr<CWnd> host;
    CvPanDialog* screen = nullptr;
};

TEST_F(CrossSectionWindowsTest, CellsShowTheSectionsAroundTheCentre)
{
    ASSERT_GT(screen->m_nCurveLength, 50);
    ASSERT_TRUE(screen->m_pSectionControl);
    const int n = screen->m_nSectionCount;
    EXPECT_EQ(int(screen->m_pSections.size()), n + 1);
    EXPECT_EQ(int(screen->m_aSectionPos.size()), n + 1);
    EXPECT_EQ(int(screen->m_aSectionMeasurements.size()), n + 1);
    // The marker's 2 mm at 0.5 mm voxels: 4 samples.
    EXPECT_EQ(screen->SectionSpacing(), 4);
    const int c = screen->m_nCentreSection;
    for (int m = 0; m < 10; ++m) {
        EXPECT_EQ(Cell(m)->m_nSection, c - 5 + m);
        ASSERT_TRUE(Cell(m)->m_pSection);
        EXPECT_TRUE(Cell(m)->m_pSection->m_bComputed);
        EXPECT_EQ(Cell(m)->m_nHeight % 4, 0);
    }
    // Near the start of the curve the cells before section 0 stay empty and black.
    screen->SelectCrossSectionAt(0);
    EXPECT_EQ(screen->m_nCentreSection, 0);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(Cell(m)->m_pSection, nullptr);
        const QImage p = Cell(m)->OnPaint();
        int lit = 0;
        for (int y = 0; y < p.height(); y += 3)
            for (int x = 0; x < p.width(); x += 3)
                lit += (p.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
        EXPECT_EQ(lit, 0) << m;
    }
    EXPECT_NE(Cell(5)->m_pSection, nullptr);
    // Moving the centre keeps the set and its images.
    const struCrossSection* records = screen->m_pSections.data();
    screen->MoveCentreSection(screen->m_aSectionPos[std::size_t(n / 2)]);
    EXPECT_EQ(screen->m_pSections.data(), records);
    EXPECT_EQ(screen->m_nCentreSection, n / 2);
    EXPECT_EQ(screen->m_pSectionControl->m_nPosition, screen->m_aSectionPos[std::size_t(n / 2)]);
}

TEST_F(CrossSectionWindowsTest, FrameFrontEdgeLetterAndDistance)
{
    const int front = screen->FindNearestCrossSection(screen->UpdateArchFrontSample());
    ASSERT_GE(front, 0);
    screen->SelectCrossSectionAt(screen->m_aSectionPos[std::size_t(front)]);
    // 5 x 2: the front section is the centre, in cell 5; cell 4 lies one section before it.
    CvPanOrthos* centre = Cell(5);
    ASSERT_EQ(centre->m_nSection, front);
    const QImage p = centre->OnPaint();
    const int w = p.width(), h = p.height();
    EXPECT_NEAR(centre->m_fDistance, 0.0, 0.1);
    EXPECT_TRUE(centre->m_bRightOfFront);
    // The red edge at x = 2 and the blue frame inset by 2 along the top.
    EXPECT_EQ(p.pixel(2, h / 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(p.pixel(w / 2, 2) & 0xFFFFFF, qRgb(100, 100, 255) & 0xFFFFFF);
    auto whiteIn = [](const QImage& img, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, img.height()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFFu ? 1 : 0;
        return n;
    };
    // "b" on white at the right for sections at or after the front; the distance text at the bottom left.
    EXPECT_GT(whiteIn(p, w - 10, w, h / 2, h / 2 + 14), 10);
    EXPECT_GT(whiteIn(p, 5, 45, h - 17, h - 2), 5);

    CvPanOrthos* before = Cell(4);
    const QImage q = before->OnPaint();
    EXPECT_FALSE(before->m_bRightOfFront);
    EXPECT_NEAR(before->m_fDistance, -screen->SectionSpacingMm(), 1e-4);
    EXPECT_NE(q.pixel(2, q.height() / 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_GT(whiteIn(q, 1, 11, q.height() / 2, q.height() / 2 + 14), 10);
    // Not the centre cell: no frame.
    EXPECT_NE(q.pixel(q.width() / 2, 2) & 0xFFFFFF, qRgb(100, 100, 255) & 0xFFFFFF);

    // The maps: a client point comes back from the image pixel under it, and the volume point under it lies on the
    // section's normal line through its curve sample.
    for (CvPanOrthos* cell : {centre, before}) {
        for (int x : {0, 50, 150, 199}) {
            const CPoint wpt = cell->ImageToWindow(x, 10);
            EXPECT_EQ(cell->WindowToImage(wpt), CPoint(x, 10));
            double v[3];
            ASSERT_TRUE(cell->ImageToVolume(wpt, v));
            double ix = 0, iy = 0;
            ASSERT_TRUE(cell->VolumeToImage(v, ix, iy));
            EXPECT_NEAR(ix, x, 1e-9);
            EXPECT_NEAR(iy, 10, 1e-9);
            EXPECT_DOUBLE_EQ(v[2], 10.0);
        }
    }
}

TEST_F(CrossSectionWindowsTest, ClicksWaitForTheDoubleClickTimeAndDragsAreBounded)
{
    CvPanOrthos* cell = Cell(3);
    const int w = cell->width(), h = cell->height();
    // A press in the zoom third does nothing until the double-click time has passed.
    cell->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(w - 5, h / 2));
    EXPECT_EQ(cell->m_nDragMode, 0);
    EXPECT_TRUE(cell->m_bClickPending);
    cell->SendMessage(WM_TIMER, CvPanOrthos::TIMER_SINGLE_CLICK);
    EXPECT_EQ(cell->m_nDragMode, CvPanOrthos::DRAG_ZOOM);
    cell->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(w - 5, -5000));
    EXPECT_DOUBLE_EQ(screen->m_dSectionZoom, 3.5);
    cell->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(w - 5, 30000));
    EXPECT_DOUBLE_EQ(screen->m_dSectionZoom, 0.25);
    cell->SendMessage(WM_LBUTTONUP, 0, At(w - 5, 30000));
    EXPECT_EQ(cell->m_nDragMode, 0);
    // Every cell follows at the release with its picture at the new zoom.
    for (CvPanOrthos* other : screen->m_pOrthoWindows) {
        ASSERT_TRUE(other->m_pSection);
        EXPECT_FALSE(other->m_pSection->m_bZoomPending);
        EXPECT_EQ(other->m_pSection->m_nZoomedWidth, RaiseToMultipleOf4(int(0.25 * 200)));
    }

    // Window/level from the middle third: the window never goes below 2; the main window's readout follows.
    QLineEdit windowText, levelText;
    theApp.m_pWindowText.Attach(&windowText);
    theApp.m_pLevelText.Attach(&levelText);
    cell->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(w / 2, h / 2));
    cell->SendMessage(WM_LBUTTONUP, 0, At(w / 2, h / 2));
    EXPECT_EQ(cell->m_nDragMode, 0);
    // The release came before the time: the replay presses and releases.
    cell->SendMessage(WM_TIMER, CvPanOrthos::TIMER_SINGLE_CLICK);
    EXPECT_EQ(cell->m_nDragMode, 0);
    cell->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(w / 2, h / 2));
    cell->SendMessage(WM_TIMER, CvPanOrthos::TIMER_SINGLE_CLICK);
    ASSERT_EQ(cell->m_nDragMode, CvPanOrthos::DRAG_WINDOW_LEVEL);
    cell->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(30000, h / 2));
    EXPECT_EQ(theApp.m_aWindowLevel[30].Pair(0, 0).sWindow, 2);
    EXPECT_EQ(windowText.text(), QStringLiteral("2"));
    cell->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(-30000, -30000));
    EXPECT_EQ(theApp.m_aWindowLevel[30].Pair(0, 0).sWindow, 4000);
    EXPECT_EQ(theApp.m_aWindowLevel[30].Pair(0, 0).sLevel, 3000);
    cell->SendMessage(WM_LBUTTONUP, 0, At(0, 0));
    EXPECT_EQ(levelText.text(), QStringLiteral("3000"));
    theApp.m_pWindowText.Detach();
    theApp.m_pLevelText.Detach();

    // A held click whose cell shows another record by then is dropped.
    cell->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(w - 5, h / 2));
    screen->SelectCrossSectionAt(screen->m_aSectionPos[std::size_t(screen->m_nCentreSection + 1)]);
    cell->SendMessage(WM_TIMER, CvPanOrthos::TIMER_SINGLE_CLICK);
    EXPECT_EQ(cell->m_nDragMode, 0);
}

TEST_F(CrossSectionWindowsTest, DoubleClicksEnlargeOrRecentre)
{
    // On the centre cell of 5 x 2: enlarged, and back.
    CvPanOrthos* centre = Cell(5);
    centre->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    centre->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(10, 10));
    EXPECT_FALSE(centre->m_bClickPending);
    EXPECT_TRUE(centre->m_bEnlarged);
    EXPECT_GT(centre->GetZoom(), screen->m_dSectionZoom);
    centre->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(10, 10));
    EXPECT_FALSE(centre->m_bEnlarged);

    // On another cell: its section becomes the centre first.
    const int section = Cell(7)->m_nSection;
    Cell(7)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(10, 10));
    EXPECT_EQ(screen->m_nCentreSection, section);
    EXPECT_EQ(Cell(5)->m_nSection, section);
    EXPECT_TRUE(Cell(5)->m_bEnlarged);
    Cell(5)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(10, 10));

    // In 3 x 1 nothing happens.
    screen->OnLayout3x1();
    ASSERT_EQ(screen->m_pOrthoWindows.size(), 3u);
    const int centreSection = screen->m_nCentreSection;
    Cell(0)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(10, 10));
    Cell(1)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(10, 10));
    EXPECT_EQ(screen->m_nCentreSection, centreSection);
    EXPECT_FALSE(Cell(1)->m_bEnlarged);
}

TEST_F(CrossSectionWindowsTest, MenusAndMeasurementsAcrossLayoutAndSpacing)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(0);
    screen->SelectCrossSectionAt(0);
    ASSERT_EQ(Cell(0)->m_pSection, nullptr);
    Cell(0)->SendMessage(WM_CONTEXTMENU, 0, At(5, 5));
    EXPECT_EQ(ui.Count(), 0u);
    struct Context {
        QString name;
        int view = -1, index = -1;
    } context;
    screen->m_fnSetViewContext = [&](const QString& name, int view, int index) { context = {name, view, index}; };
    Cell(6)->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(WORD(-1), WORD(-1)));
    ASSERT_EQ(ui.Count(), 1u);
    // The menu's picture items act on this window: the main window was told its name, slot and number.
    EXPECT_EQ(context.name.left(12), QStringLiteral("IMP^ORTH_07^"));
    EXPECT_EQ(context.view, 30);
    EXPECT_EQ(context.index, 7);
    EXPECT_TRUE(ui.Last().items.join('\n').contains("35198 5 x 2 [checked]"));
    // The main window's picture items are greyed while it has no handler for them.
    EXPECT_TRUE(ui.Last().items.contains("35235 Save as JPEG [grayed]"));
    EXPECT_TRUE(ui.Last().items.contains("35228 Open Output Folder [grayed]"));

    // A mark on two sections: a layout change keeps both, a spacing change drops them.
    screen->MoveCentreSection(screen->m_aSectionPos[std::size_t(screen->m_nSectionCount / 2)]);
    const int a = screen->m_nCentreSection, b = a + 1;
    screen->m_aSectionMeasurements[std::size_t(a)].distanceCount = 1;
    screen->m_aSectionMeasurements[std::size_t(b)].huCount = 2;
    Cell(5)->SendMessage(WM_COMMAND, 35199); // "7 x 3" from the cell's menu
    EXPECT_TRUE(screen->m_bLayout7x3);
    ASSERT_EQ(screen->m_pOrthoWindows.size(), 21u);
    EXPECT_EQ(screen->m_aSectionMeasurements[std::size_t(a)].distanceCount, 1);
    EXPECT_EQ(screen->m_aSectionMeasurements[std::size_t(b)].huCount, 2);
    screen->m_pSectionControl->m_nSpacingPixels = 6;
    screen->BuildCrossSections(true, false, false, false);
    for (const SectionMeasurements& m : screen->m_aSectionMeasurements) {
        EXPECT_EQ(m.distanceCount, 0);
        EXPECT_EQ(m.huCount, 0);
    }
    // A spacing of 0 (as a status file may hold) is taken as 1 and the set is still built.
    screen->m_pSectionControl->m_nSpacingPixels = 0;
    screen->BuildCrossSections(false, true, false, false);
    EXPECT_EQ(screen->m_pSectionControl->m_nSpacingPixels, 1);
    EXPECT_EQ(screen->m_nSectionCount, screen->m_nCurveLength + 1);
}

TEST_F(CrossSectionWindowsTest, CellDragsMeasureAndRightClicksWhileMarkingPlaceCanalPoints)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(0);
    CvPanOrthos* cell = Cell(5);
    ASSERT_TRUE(cell->m_pSection);
    // The picture as the screen's opening drew it: no later drawing moves it.
    const CRect shown = cell->m_rcImage;
    cell->OnPaint();
    EXPECT_EQ(cell->m_rcImage, shown);
    // Distance mode: a drag in the cell draws a distance in its section, in the section's pixels, drawn in cyan.
    screen->SendMessage(WM_COMMAND, 35200, 0);
    ASSERT_TRUE(screen->m_bDistanceMode);
    const CRect image = cell->m_rcImage;
    const CPoint a(cell->width() / 2 - 20, cell->height() / 2 - 30), b(cell->width() / 2 + 20, cell->height() / 2 + 30);
    cell->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(a.x, a.y));
    cell->SendMessage(WM_TIMER, CvPanOrthos::TIMER_SINGLE_CLICK);
    cell->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(b.x, b.y));
    // The section's picture stays where it was while the first distance is drawn.
    EXPECT_EQ(cell->m_rcImage, shown);
    cell->SendMessage(WM_LBUTTONUP, 0, At(b.x, b.y));
    EXPECT_EQ(cell->m_rcImage, shown);
    EXPECT_EQ(screen->m_nDragMode, 0);
    const SectionMeasurements& m = screen->m_aSectionMeasurements[std::size_t(cell->m_nSection)];
    ASSERT_EQ(m.distanceCount, 1);
    const vx::measure::Measurement d = vx::measure::Decode(m.distance[1]);
    const CPoint ia = cell->WindowToImage(a), ib = cell->WindowToImage(b);
    EXPECT_EQ(CPoint(d.x1, d.y1), ia);
    EXPECT_EQ(CPoint(d.x2, d.y2), ib);
    const QImage picture = cell->OnPaint();
    const double zoom = cell->GetZoom();
    const QPoint drawn(image.left + int(((ia.x + ib.x) / 2) * zoom), image.top + int(((ia.y + ib.y) / 2) * zoom));
    int cyan = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            cyan += (picture.pixel(drawn.x() + dx, drawn.y() + dy) & 0xFFFFFF) == 0x00FFFFu ? 1 : 0;
    EXPECT_GT(cyan, 0);
    EXPECT_FALSE(vx::measure::Decode(m.distance[1]).label.Empty());
    screen->SendMessage(WM_COMMAND, 35200, 0);
    ASSERT_FALSE(screen->m_bMeasureArmed);

    // Marking the nerve canal: a right click in a cell or on the axial picture places a point, no menu opens; a
    // right click beside the axial picture places none.
    screen->ToggleNerveCanalMarking(false);
    ASSERT_TRUE(screen->m_bNerveMarking);
    const std::size_t menus = ui.Count();
    const QPoint inCell = cell->mapToGlobal(QPoint(image.left + image.Width() / 2, image.top + image.Height() / 2));
    cell->SendMessage(WM_CONTEXTMENU, 0, At(inCell.x(), inCell.y()));
    ASSERT_EQ(screen->m_vecNervePoints.size(), 1u);
    const CRect axial = screen->m_rcAxialImage;
    QWidget* axialPane = screen->GetDlgItemWidget(CvPanDialog::IDC_AXIAL_PANE);
    QTest::mouseClick(axialPane, Qt::RightButton, Qt::NoModifier, QPoint(axial.left + axial.Width() / 2, axial.top + 3));
    ASSERT_EQ(screen->m_vecNervePoints.size(), 2u);
    EXPECT_EQ(screen->m_vecNervePoints[1].z, screen->m_nAxialSlice);
    QTest::mouseClick(axialPane, Qt::RightButton, Qt::NoModifier, QPoint(axial.left - 5, axial.top + 3));
    EXPECT_EQ(screen->m_vecNervePoints.size(), 2u);
    EXPECT_EQ(ui.Count(), menus);
    screen->ToggleNerveCanalMarking(false);
}

// A press in a cell is held for the double-click time, but a measurement still starts where the button went down and
// follows the pointer's way meanwhile: a quick drag (press, moves and release all within that time) measures from the
// press to the release. A click that never moved measures nothing and leaves the section's distances as they were.
TEST_F(CrossSectionWindowsTest, QuickDragsMeasureFromThePressAndClicksAddNoDistance)
{
    vx::ui::VirtualTime time;
    const DWORD wait = GetDoubleClickTime() + 50;   // the held press is replayed; the next press is no double click
    CvPanOrthos* cell = Cell(5);
    ASSERT_TRUE(cell->m_pSection);
    const SectionMeasurements& m = screen->m_aSectionMeasurements[std::size_t(cell->m_nSection)];
    const QPoint c(cell->width() / 2, cell->height() / 2);
    auto press = [&](QPoint p) { QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, p); };
    auto move = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), cell->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(cell, &e);
    };
    auto release = [&](QPoint p) { QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, p); };
    auto image = [&](QPoint p) { return cell->WindowToImage(CPoint(p.x(), p.y())); };
    // The measuring modes come from the cell's own menu, chosen as a user chooses them.
    auto choose = [&](int command) {
        vx::test::ScriptedUi menu;
        menu.Answer(command);
        vx::test::ClickThroughWindow(cell, Qt::RightButton, QPoint(cell->width() / 2, cell->height() - 40));
        ASSERT_EQ(menu.Count(), 1u);
    };
    cell->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cell->window()));
    choose(35204);   // "Distance"
    ASSERT_TRUE(screen->m_bDistanceMode);

    const QPoint a = c + QPoint(-20, -30), mid = c + QPoint(-5, 0), b = c + QPoint(20, 30);
    struct Step {
        char what;     // p press, m move, r release, w the double-click time passes
        QPoint at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool kept;     // a new distance from a to b
    };
    const Case cases[] = {
        {"quick drag", {{'p', a}, {'m', mid}, {'m', b}, {'r', b}, {'w', {}}}, true},
        {"quick drag released without a move event", {{'p', a}, {'r', b}, {'w', {}}}, true},
        {"drag held past the wait", {{'p', a}, {'m', mid}, {'w', {}}, {'m', b}, {'r', b}}, true},
        {"click", {{'p', a}, {'r', a}, {'w', {}}}, false},
        {"quick drag back to the press point", {{'p', a}, {'m', b}, {'m', a}, {'r', a}, {'w', {}}}, false},
        {"slow click", {{'p', b}, {'w', {}}, {'r', b}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SectionMeasurements before = m;
        for (const Step& s : k.steps) {
            switch (s.what) {
            case 'p': press(s.at); break;
            case 'm': move(s.at); break;
            case 'r': release(s.at); break;
            default: time.Advance(wait); break;
            }
        }
        EXPECT_EQ(screen->m_nDragMode, 0);
        EXPECT_FALSE(cell->m_bClickPending);
        if (!k.kept) {
            EXPECT_EQ(m.distanceCount, before.distanceCount);
            EXPECT_EQ(std::memcmp(m.distance.data(), before.distance.data(), sizeof m.distance), 0);
            continue;
        }
        const int n = std::min(before.distanceCount + 1, 4);
        ASSERT_EQ(m.distanceCount, n);
        const vx::measure::Measurement d = vx::measure::Decode(m.distance[std::size_t(n)]);
        EXPECT_EQ(CPoint(d.x1, d.y1), image(a));
        EXPECT_EQ(CPoint(d.x2, d.y2), image(b));
    }
    // With the section full (four distances), a click keeps all four: the oldest is not pushed out for nothing.
    for (int i = 0; i < 2; ++i) {
        press(a + QPoint(0, i));
        move(b);
        release(b);
        time.Advance(wait);
    }
    ASSERT_EQ(m.distanceCount, 4);
    const SectionMeasurements full = m;
    press(c);
    release(c);
    time.Advance(wait);
    EXPECT_EQ(m.distanceCount, 4);
    EXPECT_EQ(std::memcmp(m.distance.data(), full.distance.data(), sizeof m.distance), 0);

    // An HU rectangle drawn as quickly spans the press to the release and then follows the pointer.
    choose(35205);   // "HU Statistics"
    ASSERT_TRUE(screen->m_bHUMode);
    press(a);
    move(b);
    release(b);
    time.Advance(wait);
    ASSERT_EQ(m.huCount, 1);
    const vx::measure::Measurement box = vx::measure::Decode(m.hu[1]);
    EXPECT_EQ(CPoint(box.x1, box.y1), image(a));
    EXPECT_EQ(CPoint(box.x2, box.y2), image(b));
    EXPECT_EQ(screen->m_nDragMode, 23);
}

TEST_F(CrossSectionWindowsTest, SectionVolumeBlockStaysInsideTheVolume)
{
    screen->OnShowCrossSectionVolume();
    EXPECT_TRUE(screen->m_bShowSectionVolume);
    const SectionBlock b = screen->m_SectionVolumeBox;
    ASSERT_FALSE(b.Empty());
    for (int size : {b.sx, b.sy, b.sz}) {
        EXPECT_EQ(size % 4, 0);
        EXPECT_GE(size, 4);
    }
    EXPECT_GE(b.x0, 0);
    EXPECT_GE(b.y0, 0);
    EXPECT_GE(b.z0, 0);
    EXPECT_LE(b.x0 + b.sx, SmallStudy::kColumns);
    EXPECT_LE(b.y0 + b.sy, SmallStudy::kRows);
    EXPECT_LE(b.z0 + b.sz, SmallStudy::kSlices);
    ASSERT_EQ(screen->m_ppSectionVolume.size(), std::size_t(b.sz));
    EXPECT_EQ(screen->m_ppSectionVolume[0].size(), std::size_t(b.sx) * b.sy);
    // The 3D pane shows the block: it reads the screen's slices.
    ASSERT_NE(screen->m_p3DView, nullptr);
    ASSERT_EQ(screen->m_apSectionVolumeSlices.size(), std::size_t(b.sz));
    EXPECT_EQ(screen->m_apSectionVolumeSlices[0], screen->m_ppSectionVolume[0].data());
    EXPECT_FALSE(screen->m_p3DView->isHidden());
    // While shown, a rebuild of the set builds the block again (the pane lets go of the old one first).
    screen->FreeSectionVolume();
    EXPECT_TRUE(screen->m_apSectionVolumeSlices.empty());
    screen->BuildCrossSections(true, false, false, true);
    EXPECT_EQ(screen->m_ppSectionVolume.size(), std::size_t(b.sz));
    EXPECT_EQ(screen->m_apSectionVolumeSlices[0], screen->m_ppSectionVolume[0].data());
    // Without computed sections there is no block and the 3D pane shows black.
    for (CvPanOrthos* cell : screen->m_pOrthoWindows)
        cell->AssignSection(nullptr, -1);
    screen->OnShowCrossSectionVolume();
    EXPECT_TRUE(screen->m_ppSectionVolume.empty());
    EXPECT_TRUE(screen->m_SectionVolumeBox.Empty());
    EXPECT_TRUE(screen->m_apSectionVolumeSlices.empty());
    EXPECT_TRUE(screen->m_p3DView->isHidden());
    // "Show Volume" brings the whole volume back.
    screen->SendMessage(WM_COMMAND, CvPanDialog::ID_SHOW_VOLUME, 0);
    EXPECT_FALSE(screen->m_bShowSectionVolume);
    EXPECT_FALSE(screen->m_p3DView->isHidden());

    // A right click on the 3D view asks its pane for the menu with a point on the screen: the 3D menu opens.
    vx::test::ScriptedUi ui;
    ui.SetDefault(0);
    const QPoint inView = screen->m_p3DView->mapToGlobal(QPoint(10, 10));
    screen->Pane(CvPanDialog::IDC_3D_PANE)->SendMessage(WM_CONTEXTMENU, 0,
                                                        MAKELPARAM(WORD(inView.x()), WORD(inView.y())));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_TRUE(ui.Last().items.join('\n').contains(QString::number(CvPanDialog::ID_SHOW_VOLUME)));
}

} // namespace

// With an estimated canal, "Show Cross-section Volume" chosen from the 3D pane's menu (a real right click) stamps the
// canal points inside the block with a value the canal tissue shows, and the 3D pane renders with its canal preset;
// points outside the block change nothing. "Show Volume" goes back to the default tissues.
TEST_F(CrossSectionWindowsTest, SectionVolumeShowsTheEstimatedCanal)
{
    screen->OnShowCrossSectionVolume();
    const SectionBlock b = screen->m_SectionVolumeBox;
    ASSERT_FALSE(b.Empty());
    EXPECT_EQ(screen->m_p3DView->m_nPreset, kDefaultTissuePreset) << "no canal: nothing stamped";
    // A canal across the block's middle row and slice, and one point beyond the block.
    NerveCanalSet set;
    const int y = b.y0 + b.sy / 2, z = b.z0 + b.sz / 2;
    for (int x = b.x0; x < b.x0 + b.sx; ++x)
        set.right.push_back({x, y, z});
    set.right.push_back({b.x0 + b.sx / 2, y, b.z0 + b.sz + 1});
    theApp.m_pNerveCanalPoints = MakeNerveCanalBlock(set);
    ASSERT_NE(theApp.m_pNerveCanalPoints, nullptr);
    const short stamp = NerveStampValue(theApp.m_sVolumeMax);
    EXPECT_GE(stamp, kCanalTissueLow);
    EXPECT_LE(stamp, kCanalTissueHigh);

    auto choose = [&](UINT command, const std::function<bool()>& done) {
        vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
            return vx::test::Code(in.kind == vx::ui::Interaction::Kind::PopupMenu ? int(command) : IDCANCEL);
        });
        QWidget* view = screen->m_p3DView;
        QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(view->width() / 2, view->height() / 2));
        // The chosen command reaches the screen as a posted message.
        EXPECT_TRUE(QTest::qWaitFor(done, 10000));
        EXPECT_GE(ui.Count(), 1u);
    };
    choose(35186, [&] { return screen->m_p3DView->m_nPreset == kCanalTissuePreset; });   // "Show Cross-section Volume"
    ASSERT_EQ(screen->m_SectionVolumeBox.x0, b.x0);
    ASSERT_EQ(screen->m_ppSectionVolume.size(), std::size_t(b.sz));
    int stamped = 0;
    for (const std::vector<short>& slice : screen->m_ppSectionVolume)
        stamped += int(std::count(slice.begin(), slice.end(), stamp));
    const std::vector<short>& middle = screen->m_ppSectionVolume[std::size_t(z - b.z0)];
    EXPECT_EQ(middle[std::size_t(y - b.y0) * b.sx + b.sx / 2], stamp) << "the canal's middle lies between the end planes";
    EXPECT_GT(stamped, 1);
    EXPECT_LE(stamped, b.sx) << "only the canal's points inside the block";
    EXPECT_EQ(screen->m_p3DView->m_nPreset, kCanalTissuePreset);
    EXPECT_EQ(screen->m_apSectionVolumeSlices[0], screen->m_ppSectionVolume[0].data());

    choose(CvPanDialog::ID_SHOW_VOLUME, [&] { return !screen->m_bShowSectionVolume; });
    EXPECT_FALSE(screen->m_bShowSectionVolume);
    EXPECT_EQ(screen->m_p3DView->m_nPreset, kDefaultTissuePreset);
    std::free(std::exchange(theApp.m_pNerveCanalPoints, nullptr));
}
