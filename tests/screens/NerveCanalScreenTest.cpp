// Nerve-canal marking and estimation on the Implant screen over a jaw phantom: marking mode, the side buttons, the
// workers with a stand-in extraction, the sets, path and handles, the removal commands, the overlay and "ncData.bin".
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "detection/nce/NCEParams.h"
#include "detection/zcf/ZCFPointList.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/UiConstants.h"
#include "screens/implant/NervecanalMarkInstructions.h"
#include "screens/implant/WorkerThreadGetNerveCanal.h"
#include "screens/implant/vPanOrthos.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QFocusEvent>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace vx::implant;

namespace {

using NervePhantom = vx::test::ImplantPhantom;

const NervePhantom& SmallPhantom()
{
    return vx::test::SmallImplantPhantom();
}

// The stand-in extraction: a straight centre line from the side's first marked point to its last, one point per
// column, plus one point the extraction could not place (65535). Behaviour per side through these settings.
struct StandIn {
    std::atomic<int> rightCode{NCE_OK};
    std::atomic<int> leftCode{NCE_OK};
    std::atomic<bool> rightEmpty{false};
    std::atomic<bool> leftEmpty{false};
    std::atomic<bool> slow{false};
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
};
StandIn g_standIn;

int StandInExtract(CNCEParams* p)
{
    ++g_standIn.calls;
    const std::vector<std::uint16_t>& m = *p->m_pMarkedPath;
    const bool left = m[0] > p->m_nColumns / 2;
    if (g_standIn.slow) {
        // Polls the cancel flag as the library does, for at most 20 s.
        for (int i = 0; i < 2000; ++i) {
            if (std::atomic_ref<std::int32_t>(*p->m_pnCancel).load()) {
                g_standIn.sawCancel = true;
                return NCE_CANCELLED;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const int code = left ? g_standIn.leftCode.load() : g_standIn.rightCode.load();
    if (code != NCE_OK)
        return code;
    if (left ? g_standIn.leftEmpty.load() : g_standIn.rightEmpty.load())
        return NCE_OK;
    const int x0 = m[0], y0 = m[1], z0 = m[2];
    const int x1 = m[m.size() - 3], y1 = m[m.size() - 2], z1 = m[m.size() - 1];
    const int steps = std::max(1, std::abs(x1 - x0));
    std::vector<std::uint16_t>& out = *p->m_pCanalPath;
    out.clear();
    for (int i = 0; i <= steps; ++i) {
        out.push_back(std::uint16_t(x0 + (x1 - x0) * i / steps));
        out.push_back(std::uint16_t(y0 + (y1 - y0) * i / steps));
        out.push_back(std::uint16_t(z0 + (z1 - z0) * i / steps));
    }
    out.insert(out.end(), {65535, std::uint16_t(y0), std::uint16_t(z0)});
    return NCE_OK;
}

class NerveCanalScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        FreeSets();
        theApp.m_bNerveCanalOverlay = 0;
        g_standIn.rightCode = g_standIn.leftCode = NCE_OK;
        g_standIn.rightEmpty = g_standIn.leftEmpty = g_standIn.slow = g_standIn.sawCancel = false;
        g_standIn.calls = 0;
        host = std::make_unique<CWnd>();
        workup = vx::test::PrepareImplantHost(*host);
    }
    void TearDown() override
    {
        delete screen;
        screen = nullptr;
        host.reset();
        FreeSets();
    }
    static void FreeSets()
    {
        std::free(std::exchange(theApp.m_pNerveCanalPoints, nullptr));
        std::free(std::exchange(theApp.m_pNerveCanalPath, nullptr));
    }

    // The screen over the phantom, or over a copy of its slices.
    CvPanDialog* Open(const NervePhantom& s, short* const* slices = nullptr, const vx::pano::PanoState* pano = nullptr)
    {
        screen = new CvPanDialog(host.get());
        ImplantData d = s.Data(pano ? *pano : s.pano, rotation, workup);
        if (slices)
            d.slices = slices;
        EXPECT_TRUE(vx::test::OpenImplantScreen(*screen, *host, d));
        screen->m_pfnNerveExtract = &StandInExtract;
        return screen;
    }

    void Mark(std::initializer_list<CanalPoint> points)
    {
        for (const CanalPoint& p : points) {
            const double v[3] = {double(p.x), double(p.y), double(p.z)};
            EXPECT_TRUE(screen->AddNervePoint(v, false)) << p.x;
        }
    }
    bool Shown(int id) const
    {
        QWidget* w = screen->m_pMarkInstructions ? screen->m_pMarkInstructions->GetDlgItemWidget(id) : nullptr;
        return w && !w->isHidden();
    }
    void Command(UINT id) { screen->SendMessage(WM_COMMAND, id, 0); }

    std::unique_ptr<CWnd> host;
    CvPanDialog* screen = nullptr;
    CVolumeRotation rotation;
    QString workup;
};

// Points of a phantom 320 columns wide: left is x > 160.
constexpr CanalPoint kLeft1{200, 100, 40}, kLeft2{230, 110, 42}, kLeft3{250, 120, 44}, kLeft4{260, 125, 45};
constexpr CanalPoint kRight1{60, 120, 44}, kRight2{90, 110, 42}, kRight3{120, 100, 40}, kRight4{50, 125, 45};

} // namespace

TEST_F(NerveCanalScreenTest, MarkingModeSavesAndRestoresTheAxialSlabAndShowsTheButtonsItsPointsAllow)
{
    vx::test::ScriptedUi ui;
    vx::ui::BeepRecorder beeps;
    Open(SmallPhantom());
    ASSERT_TRUE(screen->m_pAxialControl);
    screen->m_pAxialControl->m_nThicknessPixels = 7;
    screen->m_pAxialControl->m_dThickness = 3.5;
    screen->m_bHashMarks = 1;

    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    EXPECT_EQ(0u, ui.Count());   // nothing estimated yet: no question
    ASSERT_TRUE(screen->m_bNerveMarking);
    ASSERT_NE(nullptr, screen->m_pMarkInstructions);
    EXPECT_FALSE(screen->m_pMarkInstructions->isHidden());
    // The instructions' title names the program, not the extraction library.
    EXPECT_EQ("[VexaLumora]  Please mark the 4 foramina of both nerve canals.",
              screen->m_pMarkInstructions->GetWindowText().toStdString());
    EXPECT_EQ(1, screen->m_pAxialControl->m_nThicknessPixels);
    EXPECT_DOUBLE_EQ(1.0, screen->m_pAxialControl->m_dThickness);
    EXPECT_EQ(0, screen->m_bHashMarks);
    EXPECT_EQ(1, screen->m_bArchCurveHidden);

    Mark({kLeft1, kLeft2, kLeft3});
    EXPECT_TRUE(Shown(CNervecanalMarkInstructions::IDC_LEFT_CANAL));
    EXPECT_FALSE(Shown(CNervecanalMarkInstructions::IDC_RIGHT_CANAL));
    EXPECT_FALSE(Shown(CNervecanalMarkInstructions::IDC_BOTH_CANALS));
    // The middle column is the right side's for the buttons as for the worker: one right point is not enough.
    Mark({{160, 100, 40}});
    EXPECT_FALSE(Shown(CNervecanalMarkInstructions::IDC_RIGHT_CANAL));
    Mark({kRight1});
    EXPECT_TRUE(Shown(CNervecanalMarkInstructions::IDC_RIGHT_CANAL));
    EXPECT_TRUE(Shown(CNervecanalMarkInstructions::IDC_BOTH_CANALS));
    screen->RemoveLastNervePoint();
    EXPECT_FALSE(Shown(CNervecanalMarkInstructions::IDC_BOTH_CANALS));
    EXPECT_EQ(4u, screen->m_vecNervePoints.size());

    // A point outside the volume only beeps.
    const double outside[3] = {320.0, 10.0, 10.0};
    EXPECT_FALSE(screen->AddNervePoint(outside, true));
    EXPECT_FALSE(screen->MarkNervePointOnPane(CvPanDialog::IDC_AXIAL_PANE, CPoint(-500, -500)));
    EXPECT_EQ(4u, screen->m_vecNervePoints.size());
    ASSERT_EQ(2u, beeps.Beeps().size());
    EXPECT_EQ(UINT(MB_ICONWARNING), beeps.Beeps()[0]);

    // The panoramic pane takes marks only while its slab is thin: 1.2 mm at this voxel size.
    const CRect& image = screen->m_rcPanoImage;
    const CPoint inside(image.left + int(100.5 * screen->m_dPanoZoom), image.top + int(50.5 * screen->m_dPanoZoom));
    screen->m_nLayerThicknessMand = screen->m_nLayerThicknessMax = 3;   // 1.5 mm
    EXPECT_FALSE(screen->MarkNervePointOnPane(CvPanDialog::IDC_PANO_PANE, inside));
    EXPECT_EQ(3u, beeps.Beeps().size());
    screen->m_nLayerThicknessMand = screen->m_nLayerThicknessMax = 2;   // 1.0 mm
    EXPECT_TRUE(screen->MarkNervePointOnPane(CvPanDialog::IDC_PANO_PANE, inside));
    EXPECT_EQ(1, screen->m_bPanoMarkingAllowed);
    EXPECT_EQ(5u, screen->m_vecNervePoints.size());
    EXPECT_EQ(50 + screen->m_nPanoFirstRow, screen->m_vecNervePoints.back().z);
    screen->RemoveLastNervePoint();

    // The blinking stops once the user reaches the window.
    screen->BlinkMarkingInstructions(true);
    EXPECT_EQ(1, screen->m_bMarkingBlinking);
    EXPECT_EQ(UINT(MB_ICONINFORMATION), beeps.Beeps().back());
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(screen->m_pMarkInstructions, &focus);
    EXPECT_EQ(0, screen->m_bMarkingBlinking);

    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    EXPECT_FALSE(screen->m_bNerveMarking);
    EXPECT_EQ(nullptr, screen->m_pMarkInstructions);
    EXPECT_EQ(7, screen->m_pAxialControl->m_nThicknessPixels);
    EXPECT_DOUBLE_EQ(3.5, screen->m_pAxialControl->m_dThickness);
    EXPECT_EQ(1, screen->m_bHashMarks);
    EXPECT_EQ(0, screen->m_bArchCurveHidden);
}

// Right clicks as the window system delivers them mark the canal: one mark per click on the axial pane, and on the
// Zavrin panoramic (its slab thin enough, the cross cursor shown) the point of the contour under the click, at the
// contour's slice; with a thick slab the Zavrin pane offers no cross and a click only beeps, until the user thins the
// slab with the layer control.
TEST_F(NerveCanalScreenTest, RightClicksMarkOncePerClickOnTheAxialAndTheZavrinPanes)
{
    vx::test::ScriptedUi ui;
    vx::ui::BeepRecorder beeps;
    const NervePhantom& s = SmallPhantom();
    // Contour lists from slice 10 to 80: arcs of 100 points.
    const int top = 10, lower = 80, count = 100;
    CZCFPointListArray lists;
    ASSERT_TRUE(lists.Allocate(count, lower - top + 1));
    for (int l = 0; l < lists.m_nCount; ++l)
        for (int i = 0; i < count; ++i)
            lists.m_pLists[l].Append({60.0f + 2.0f * i, 220.0f - 0.01f * float((i - 50) * (i - 50)), float(top + l),
                                      0.0f, 1.0f});
    std::vector<short> zcf;
    ImplantData d = s.Data(s.pano, rotation, workup);
    vx::test::SetZavrinData(d, zcf, top, lower, count);
    screen = new CvPanDialog(host.get());
    ASSERT_TRUE(vx::test::OpenImplantScreen(*screen, *host, d,
                                            [&](CvPanDialog& opened) { opened.SetZavrinContours(&lists, 1.0, 0.5); }));
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    ASSERT_TRUE(screen->m_bNerveMarking);
    QWidget* axialPane = screen->GetDlgItemWidget(CvPanDialog::IDC_AXIAL_PANE);
    QWidget* panoPane = screen->GetDlgItemWidget(CvPanDialog::IDC_PANO_PANE);
    ASSERT_TRUE(axialPane && panoPane);
    auto rightClick = [&](QWidget* pane, QPoint at) {
        QTest::mouseClick(pane, Qt::RightButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    };

    // The axial pane: one mark per click, at the clicked voxel of the shown slice.
    const double axialZoom = double(screen->m_rcAxialImage.Width()) / screen->m_nAxialWidth;
    const CPoint a0 = screen->m_rcAxialImage.TopLeft();
    const struct { int x, y; } axialClicks[] = {{100, 120}, {210, 130}};
    for (std::size_t i = 0; i < std::size(axialClicks); ++i) {
        rightClick(axialPane, QPoint(a0.x + int((axialClicks[i].x + 0.25) * axialZoom),
                                     a0.y + int((axialClicks[i].y + 0.25) * axialZoom)));
        ASSERT_EQ(screen->m_vecNervePoints.size(), i + 1) << "one mark per right click";
        EXPECT_NEAR(screen->m_vecNervePoints[i].x, axialClicks[i].x, 1);
        EXPECT_NEAR(screen->m_vecNervePoints[i].y, axialClicks[i].y, 1);
        EXPECT_EQ(screen->m_vecNervePoints[i].z, screen->m_nAxialSlice);
    }
    EXPECT_EQ(0u, ui.Count()) << "no menu opens while marking";

    // The Zavrin pane: the cross over the picture, and the contour point under the click.
    const double zoom = screen->m_dZcfZoom;
    ASSERT_GT(zoom, 0.0);
    const CPoint z0 = screen->m_rcZcfImage.TopLeft();
    const int column = 30, row = 25;
    const QPoint at(z0.x + int((column + 0.5) * zoom), z0.y + int((row + 0.5) * zoom));
    QTest::mouseMove(panoPane, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->m_nCursor, CvPanDialog::kCursorCross);
    rightClick(panoPane, at);
    ASSERT_EQ(screen->m_vecNervePoints.size(), 3u) << "one mark per right click";
    const ZCFPoint& under = lists.m_pLists[row].m_pPoints[column];
    EXPECT_EQ(screen->m_vecNervePoints[2].x, int(under.x));
    EXPECT_EQ(screen->m_vecNervePoints[2].y, int(under.y));
    EXPECT_EQ(screen->m_vecNervePoints[2].z, top + row);
    const std::size_t beepsBefore = beeps.Beeps().size();

    // A thick Zavrin slab: no cross, and a click only beeps.
    screen->m_dZcfSlabMm = 5.0;
    QTest::mouseMove(panoPane, at + QPoint(1, 0));
    QCoreApplication::processEvents();
    EXPECT_NE(screen->m_nCursor, CvPanDialog::kCursorCross);
    rightClick(panoPane, at);
    EXPECT_EQ(screen->m_vecNervePoints.size(), 3u);
    EXPECT_EQ(beeps.Beeps().size(), beepsBefore + 1);

    // The user thins it with the layer control: its thickness grip pressed, dragged down and released. The main
    // window is asked for the Zavrin image with the thin slab, and the pane takes marks again.
    std::vector<double> slabs;
    screen->m_fnRecomputeZavrin = [&](int, double slabMm, CvPanDialog::ZavrinImage&) {
        slabs.push_back(slabMm);
        return false;
    };
    ASSERT_TRUE(screen->m_pLayerControl);
    const CPoint grip = screen->m_pLayerControl->m_ptBarGrip;
    const int thick = screen->m_pLayerControl->m_nThicknessPixels;
    ASSERT_GT(thick * d.voxelSize, 1.2);
    const QPoint pressAt(grip.x, grip.y), releaseAt(grip.x, grip.y + 2 * thick);
    QTest::mousePress(panoPane, Qt::LeftButton, Qt::NoModifier, pressAt);
    QMouseEvent drag(QEvent::MouseMove, QPointF(releaseAt), panoPane->mapToGlobal(QPointF(releaseAt)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panoPane, &drag);
    QTest::mouseRelease(panoPane, Qt::LeftButton, Qt::NoModifier, releaseAt);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->m_pLayerControl->m_nThicknessPixels, 1);
    ASSERT_EQ(slabs.size(), 1u);
    EXPECT_DOUBLE_EQ(slabs[0], d.voxelSize);
    EXPECT_EQ(screen->m_vecNervePoints.size(), 3u) << "the drag marks nothing";
    QTest::mouseMove(panoPane, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->m_nCursor, CvPanDialog::kCursorCross);
    rightClick(panoPane, at);
    EXPECT_EQ(screen->m_vecNervePoints.size(), 4u);
    EXPECT_EQ(beeps.Beeps().size(), beepsBefore + 1);
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
}

namespace {

// A pixel of `colour` (0xRRGGBB) within one pixel of (x, y).
bool ColourNear(const QImage& picture, int x, int y, QRgb colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (picture.valid(x + dx, y + dy) && (picture.pixel(x + dx, y + dy) & 0xFFFFFF) == colour)
                return true;
    return false;
}

constexpr QRgb kMarkCross = 0xD2FF00, kMarkCircle = 0xFF0000;

} // namespace

TEST_F(NerveCanalScreenTest, MarksSectionLinesAndTheFrontTickArePainted)
{
    vx::test::ScriptedUi ui;
    Open(SmallPhantom());
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    ASSERT_TRUE(screen->m_bNerveMarking);
    // Two marks on the arch (where curve samples lie): one on the axial slice shown, one ten slices above it.
    const vx::pano::ArchTables& jaw = screen->Data().pano->mandible;
    ASSERT_GT(jaw.SampleCount(), 100);
    const int slice = screen->m_nAxialSlice;
    const vx::pano::ArchSample& a = jaw.curve[40];
    const vx::pano::ArchSample& b = jaw.curve[90];
    const CanalPoint onSlice{std::int32_t(a.x), std::int32_t(a.y), slice};
    const CanalPoint above{std::int32_t(b.x), std::int32_t(b.y), slice - 10};
    Mark({onSlice, above});

    // For review: the screen while marking, beside the test program.
    screen->OnPaint();
    screen->grab().save(QDir::current().filePath("implant-canal-marks.png"));
    // The axial pane: the mark of its slice as a cross in a circle, not the other one.
    const QImage axial = screen->PaintAxialPane();
    const double zoom = double(screen->m_rcAxialImage.Width()) / screen->m_nAxialWidth;
    const CPoint o = screen->m_rcAxialImage.TopLeft();
    auto at = [&](const CanalPoint& p) { return QPoint(o.x + int(p.x * zoom), o.y + int(p.y * zoom)); };
    EXPECT_TRUE(ColourNear(axial, at(onSlice).x() + 6, at(onSlice).y(), kMarkCross));
    EXPECT_TRUE(ColourNear(axial, at(onSlice).x(), at(onSlice).y() - 6, kMarkCross));
    EXPECT_TRUE(ColourNear(axial, at(onSlice).x() + 10, at(onSlice).y(), kMarkCircle));
    EXPECT_FALSE(ColourNear(axial, at(above).x() + 6, at(above).y(), kMarkCross));
    // The panoramic pane: both marks at their curve column and slice.
    const QImage pano = screen->PaintPanoramicPane();
    const double panoZoom = screen->m_dPanoZoom;
    for (const CanalPoint& p : {onSlice, above}) {
        int index = -1;
        ASSERT_TRUE(screen->VolumeToPano(p.x, p.y, p.z, p.z, nullptr, &index));
        const int x = screen->m_rcPanoImage.left + int((index - 1) * panoZoom);
        const int y = screen->m_rcPanoImage.top + int(p.z * panoZoom);
        EXPECT_TRUE(ColourNear(pano, x + 6, y, kMarkCross)) << p.z;
        EXPECT_TRUE(ColourNear(pano, x, y + 10, kMarkCircle)) << p.z;
    }

    // Leaving marking: no marks; the hash marks come back with the sections' lines on the axial pane (the centre
    // cell's in its own colour) and the arch front's tick with the sections' spacing on the panoramic pane.
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    ASSERT_FALSE(screen->m_bNerveMarking);
    ASSERT_TRUE(screen->m_bHashMarks);
    const QImage plain = screen->PaintAxialPane();
    EXPECT_FALSE(ColourNear(plain, at(onSlice).x() + 6, at(onSlice).y(), kMarkCross));
    const std::vector<vx::pano::ArchNormal>& normals = jaw.normals;
    int traced = 0;
    for (int cell = 0; cell < int(screen->m_pOrthoWindows.size()); ++cell) {
        const CvPanOrthos* c = screen->m_pOrthoWindows[std::size_t(cell)];
        if (!c || !c->m_pSection)
            continue;
        const vx::implant::AxialTraceLine line = vx::implant::SectionAxialTrace(
            normals[std::size_t(c->m_pSection->m_nPosition)], c->m_nWidth, screen->m_dSectionZoom,
            screen->m_nSectionPanX, screen->m_pOrthoWindows.front()->width(), false);
        // Towards the line's first end, beyond the slab's borders.
        const double mx = (line.x1 + line.x2) / 2, my = (line.y1 + line.y2) / 2;
        const double px = mx + 0.85 * (line.x1 - mx), py = my + 0.85 * (line.y1 - my);
        const QRgb colour = cell == screen->CentreCell() ? 0x6464FF : 0xFFC000;
        const bool found = ColourNear(plain, o.x + int(px * zoom + 0.5), o.y + int(py * zoom + 0.5), colour);
        EXPECT_TRUE(found) << cell;
        traced += found ? 1 : 0;
    }
    EXPECT_EQ(traced, int(screen->m_pOrthoWindows.size()));
    screen->OnPaint();
    screen->grab().save(QDir::current().filePath("implant-section-lines.png"));
    const QImage ruler = screen->PaintPanoramicPane();
    const int front = screen->FindNearestCrossSection(screen->UpdateArchFrontSample());
    ASSERT_GE(front, 1);
    auto tickX = [&](int k) { return screen->m_rcPanoImage.left + int(screen->m_aSectionPos[std::size_t(k)] * screen->m_dPanoZoom); };
    EXPECT_TRUE(ColourNear(ruler, tickX(front), 2 + 16, 0x00C0C0));
    EXPECT_TRUE(ColourNear(ruler, tickX(front - 1), 2 + 6, 0xFFC000));
    EXPECT_FALSE(ColourNear(ruler, tickX(front - 1), 2 + 16, 0xFFC000));
    // The spacing's label beside the front tick, below the ruler's ticks.
    int label = 0;
    for (int y = 14; y < 40; ++y)
        for (int x = tickX(front) + 20; x < tickX(front) + 300 && x < ruler.width(); ++x)
            label += (ruler.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
    EXPECT_GT(label, 30);
}

TEST_F(NerveCanalScreenTest, EstimationBuildsTheSetsRightSideFirstAndReportsEachSide)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    Open(SmallPhantom());
    const int columns = SmallPhantom().spec.columns, rows = columns, slices = SmallPhantom().spec.slices;

    // Both sides: the right points first; the point the extraction could not place is dropped.
    screen->m_vecNervePoints = {kLeft1, kLeft3, kRight1, kRight3};
    ASSERT_EQ(1, screen->EstimateNerveCanal(0));
    EXPECT_EQ(2, g_standIn.calls.load());
    NerveCanalSet set = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    ASSERT_EQ(51u, set.left.size());
    ASSERT_EQ(61u, set.right.size());
    EXPECT_EQ(kRight1, set.right.front());
    EXPECT_EQ(kLeft1, set.left.front());
    for (const CanalPoint& p : set.All())
        EXPECT_TRUE(InsideVolume(p, columns, rows, slices));
    EXPECT_EQ(51, static_cast<const std::int32_t*>(theApp.m_pNerveCanalPoints)[0]);
    EXPECT_TRUE(theApp.m_bNerveCanalOverlay);
    EXPECT_EQ(0u, ui.Count());

    // Only the left side: its points directly after the header, in both sets.
    screen->m_vecNervePoints = {kLeft1, kLeft2, kLeft3, kLeft4};
    ASSERT_EQ(1, screen->EstimateNerveCanal(1));
    set = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    EXPECT_TRUE(set.right.empty());
    const auto* block = static_cast<const std::int32_t*>(theApp.m_pNerveCanalPoints);
    EXPECT_EQ(kLeft1.x, block[3]);
    ASSERT_NE(nullptr, theApp.m_pNerveCanalPath);
    const auto* path = static_cast<const std::int32_t*>(theApp.m_pNerveCanalPath);
    EXPECT_GT(path[0], 0);
    EXPECT_EQ(0, path[1]);
    EXPECT_EQ(NerveCanalSetOf(theApp.m_pNerveCanalPath).left.front().x, path[3]);

    // An error on the right: shown with its code, the left result still used.
    g_standIn.rightCode = NCE_BAD_ARGUMENT;
    screen->m_vecNervePoints = {kLeft1, kLeft3, kRight1, kRight3};
    ASSERT_EQ(1, screen->EstimateNerveCanal(0));
    ASSERT_EQ(1u, ui.Count());
    EXPECT_EQ("There was an error estimating the nerve canal location[-13]", ui.Last().text);
    EXPECT_EQ("Nerve Canal Detection Error", ui.Last().caption);
    set = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    EXPECT_TRUE(set.right.empty());
    EXPECT_FALSE(set.left.empty());

    // Too few points on a side: -2.
    ui.Clear();
    g_standIn.rightCode = NCE_OK;
    screen->m_vecNervePoints = {kLeft1, kLeft3, kRight1};
    ASSERT_EQ(1, screen->EstimateNerveCanal(0));
    ASSERT_EQ(1u, ui.Count());
    EXPECT_EQ("There was an error estimating the nerve canal location[-2]", ui.Last().text);

    // No canal on either side: both messages, no set, the overlay stays off.
    ui.Clear();
    g_standIn.rightEmpty = g_standIn.leftEmpty = true;
    screen->m_vecNervePoints = {kLeft1, kLeft3, kRight1, kRight3};
    EXPECT_EQ(0, screen->EstimateNerveCanal(0));
    ASSERT_EQ(2u, ui.Count());
    EXPECT_EQ("No Nerve canal found on patient's right side!", ui.Shown()[0].text);
    EXPECT_EQ("No Nerve canal found on patient's left side!", ui.Shown()[1].text);
    EXPECT_EQ("VexaLumora Information", ui.Shown()[1].caption);
    EXPECT_EQ(nullptr, theApp.m_pNerveCanalPoints);
    EXPECT_EQ(nullptr, theApp.m_pNerveCanalPath);
    EXPECT_FALSE(theApp.m_bNerveCanalOverlay);
}

TEST(NerveCanalWorker, StopEndsARunningExtractionAtItsNextCheck)
{
    g_standIn.slow = true;
    g_standIn.sawCancel = false;
    std::vector<short> volume(16 * 16 * 8, 0);
    std::vector<short*> slices;
    for (int z = 0; z < 8; ++z)
        slices.push_back(volume.data() + z * 256);
    auto* worker = new CWorkerThreadGetNerveCanal();
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->m_ppSlices = slices.data();
    worker->m_nColumns = worker->m_nRows = 16;
    worker->m_nSlices = 8;
    worker->m_dVoxelSize = 0.5;
    worker->m_vecMarkedPoints = {{2, 3, 1}, {4, 5, 6}};
    worker->m_pfnExtract = &StandInExtract;
    worker->ResumeThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WAIT_OBJECT_0, StopNerveCanalWorker(worker, 8000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(g_standIn.sawCancel);
    EXPECT_EQ(-NCE_CANCELLED - 10, worker->m_nResult.load());
    DeleteWorkerThread(worker);
    EXPECT_EQ(nullptr, worker);
    g_standIn.slow = false;

    // Without the screen, or with fewer than two points on its side, the worker does not call the extraction.
    CWorkerThreadGetNerveCanal plain;
    plain.m_pfnExtract = &StandInExtract;
    plain.m_nColumns = plain.m_nRows = 16;
    plain.m_nSlices = 8;
    plain.m_vecMarkedPoints = {{2, 3, 1}, {4, 5, 6}, {12, 3, 3}};
    const int calls = g_standIn.calls;
    plain.m_bScreenOpen = 0;
    plain.Go();
    EXPECT_EQ(CWorkerThreadGetNerveCanal::RESULT_NO_SCREEN, plain.m_nResult.load());
    plain.m_bScreenOpen = 1;
    plain.m_bLeft = 1;
    plain.Go();
    EXPECT_EQ(CWorkerThreadGetNerveCanal::RESULT_TOO_FEW_POINTS, plain.m_nResult.load());
    EXPECT_EQ(calls, g_standIn.calls.load());
}

TEST_F(NerveCanalScreenTest, HandlesIntensityRemovalAndEditingPoints)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    Open(SmallPhantom());
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    Mark({kLeft1, kLeft3, kRight1, kRight3});
    screen->OnNerveSideButton(0);
    ASSERT_NE(nullptr, theApp.m_pNerveCanalPoints);
    EXPECT_TRUE(screen->m_bNerveEstimated);
    EXPECT_FALSE(screen->m_bNerveMarking);
    ASSERT_NE(nullptr, screen->m_pMarkInstructions);
    EXPECT_EQ(1, screen->m_pMarkInstructions->m_bConfirmationPhase);
    EXPECT_EQ("Edit Points", screen->m_pMarkInstructions->GetDlgItemText(CNervecanalMarkInstructions::IDC_REMOVE_LAST));
    EXPECT_EQ("Confirm", screen->m_pMarkInstructions->GetDlgItemText(CNervecanalMarkInstructions::IDC_LEFT_CANAL));

    // Four handles per side, in path order along the canal.
    for (int side : {0, 1}) {
        int shown = 0;
        for (int h = 1; h <= 4; ++h)
            shown += screen->m_aNerveHandles[std::size_t(side)][std::size_t(h)].shown;
        EXPECT_EQ(4, shown) << side;
    }
    const NerveCanalSet path = NerveCanalSetOf(theApp.m_pNerveCanalPath);
    EXPECT_GT(path.left.size(), 20u);
    EXPECT_GT(path.right.size(), 20u);

    // The overlay tints the panoramic and axial lists.
    EXPECT_FALSE(screen->m_apNerveOverlayPane[1].empty());

    // F3 cycles the intensity.
    std::vector<double> seen;
    for (int i = 0; i < 3; ++i) {
        Command(CvPanDialog::ID_CHANGE_OVERLAY_INTENSITY);
        seen.push_back(screen->m_dOverlayIntensity);
    }
    EXPECT_EQ((std::vector<double>{2.1, 0.7, 1.4}), seen);

    // "Edit Points" (2224) brings marking back with the points of the last estimation.
    Command(CvPanDialog::ID_EDIT_NERVE_POINTS);
    EXPECT_TRUE(screen->m_bNerveMarking);
    EXPECT_EQ((std::vector<CanalPoint>{kLeft1, kLeft3, kRight1, kRight3}), screen->m_vecNervePoints);
    ASSERT_NE(nullptr, screen->m_pMarkInstructions);
    EXPECT_EQ(0, screen->m_pMarkInstructions->m_bConfirmationPhase);
    // The buttons themselves: "Both Canals", then "Confirm" (the window goes after its own handler).
    auto click = [this](int id) {
        auto* button = qobject_cast<QAbstractButton*>(screen->m_pMarkInstructions->GetDlgItemWidget(id));
        ASSERT_NE(nullptr, button);
        button->click();
    };
    click(CNervecanalMarkInstructions::IDC_BOTH_CANALS);
    ASSERT_NE(nullptr, screen->m_pMarkInstructions);
    EXPECT_EQ(1, screen->m_pMarkInstructions->m_bConfirmationPhase);
    click(CNervecanalMarkInstructions::IDC_LEFT_CANAL);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(nullptr, screen->m_pMarkInstructions);
    EXPECT_TRUE(theApp.m_bNerveCanalOverlay);

    // "Remove Right": the left points move to the front of both sets.
    const NerveCanalSet before = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    Command(CvPanDialog::ID_REMOVE_NERVE_RIGHT);
    const auto* points = static_cast<const std::int32_t*>(theApp.m_pNerveCanalPoints);
    ASSERT_NE(nullptr, points);
    EXPECT_EQ(int(before.left.size()), points[0]);
    EXPECT_EQ(0, points[1]);
    EXPECT_EQ(before.left.front().x, points[3]);
    const auto* pathBlock = static_cast<const std::int32_t*>(theApp.m_pNerveCanalPath);
    ASSERT_NE(nullptr, pathBlock);
    EXPECT_EQ(0, pathBlock[1]);
    EXPECT_EQ(NerveCanalSetOf(theApp.m_pNerveCanalPath).left.front().x, pathBlock[3]);
    EXPECT_EQ(CvPanDialog::kNerveHandleReset, screen->m_aNerveHandles[0][1].x);
    EXPECT_TRUE(theApp.m_bNerveCanalOverlay);

    // "Remove Both" asks; No keeps everything.
    ui.Clear();
    ui.Answer(IDNO);
    Command(CvPanDialog::ID_REMOVE_NERVE_BOTH);
    ASSERT_EQ(1u, ui.Count());
    EXPECT_EQ("Are you sure you would like to permanently remove the nerve canal estimation?", ui.Last().text);
    EXPECT_NE(nullptr, theApp.m_pNerveCanalPoints);
    ui.Answer(IDYES);
    Command(CvPanDialog::ID_REMOVE_NERVE_BOTH);
    EXPECT_EQ(nullptr, theApp.m_pNerveCanalPoints);
    EXPECT_EQ(nullptr, theApp.m_pNerveCanalPath);
    EXPECT_FALSE(theApp.m_bNerveCanalOverlay);
    EXPECT_TRUE(screen->m_apNerveOverlayPane[1].empty());
}

TEST_F(NerveCanalScreenTest, TheCanalFileIsWrittenOnCloseAndReadOnOpen)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    Open(SmallPhantom());
    screen->m_vecNervePoints = {kLeft1, kLeft3, kRight1, kRight3};
    ASSERT_EQ(1, screen->EstimateNerveCanal(0));
    const NerveCanalSet points = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    const NerveCanalSet path = NerveCanalSetOf(theApp.m_pNerveCanalPath);
    screen->CloseScreen();
    delete screen;
    screen = nullptr;
    QFile file(workup + "/ncData.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(WriteNerveCanalData(&points, &path), file.readAll());
    file.close();

    FreeSets();
    Open(SmallPhantom());
    EXPECT_EQ(points, NerveCanalSetOf(theApp.m_pNerveCanalPoints));
    EXPECT_EQ(path, NerveCanalSetOf(theApp.m_pNerveCanalPath));

    // A damaged file leaves the sets alone.
    delete screen;
    screen = nullptr;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(WriteNerveCanalData(&points, &path).left(100));
    file.close();
    Open(SmallPhantom());
    EXPECT_EQ(points, NerveCanalSetOf(theApp.m_pNerveCanalPoints));

    // Closing while marking takes the instructions window with it, and the status file keeps the axial slab the
    // user had before marking, not the marking's single slice.
    ui.Clear();
    ui.Answer(IDYES);
    const int thickness = screen->m_pAxialControl->m_nThicknessPixels;
    ASSERT_GT(thickness, 1);
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    EXPECT_EQ("A Nerve Canal has already been detected. Would you like to re-detect?", ui.Last().text);
    ASSERT_NE(nullptr, screen->m_pMarkInstructions);
    ASSERT_EQ(1, screen->m_pAxialControl->m_nThicknessPixels);
    screen->BlinkMarkingInstructions(true);
    screen->CloseScreen();
    EXPECT_EQ(nullptr, screen->m_pMarkInstructions);
    EXPECT_EQ(0, screen->m_bMarkingBlinking);
    QFile status(workup + "/ImplantScreen.bin");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    vx::implant::ImplantStatus stored;
    ASSERT_TRUE(vx::implant::ReadImplantStatus(status.readAll(), false, false, screen->Data().sliceCount, stored).accepted);
    EXPECT_EQ(thickness, stored.axialControl.thicknessPixels);

    // Closing turns the overlay off: the next opening starts without it.
    delete screen;
    screen = nullptr;
    Open(SmallPhantom());
    if (!theApp.m_bNerveCanalOverlay)
        Command(CvPanDialog::ID_OVERLAY_NERVE_CANAL);
    ASSERT_TRUE(theApp.m_bNerveCanalOverlay);
    screen->CloseScreen();
    EXPECT_FALSE(theApp.m_bNerveCanalOverlay);
}

namespace {

const NervePhantom& JawPhantom()
{
    static const NervePhantom study(180, 0.5);
    return study;
}

// Distance (voxels) from a point to the nearest point of a truth centre line.
double ToLine(double x, double y, double z, const vx::studygen::CanalLine& line)
{
    double best = 1e30;
    for (const vx::studygen::Point3& t : line.points)
        best = std::min(best, std::hypot(x - t.x, y - t.y, z - t.z));
    return best;
}

} // namespace

TEST_F(NerveCanalScreenTest, RealEstimationOfBothCanalsLiesOnTheTruthAndItsOverlayOverIt)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    const NervePhantom& s = JawPhantom();
    ASSERT_EQ(2u, s.volume.truth.canalLines.size());
    Open(s);
    screen->m_pfnNerveExtract = nullptr;   // the library
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    for (const vx::studygen::CanalLine& line : s.volume.truth.canalLines) {
        const vx::studygen::Point3& mid = line.points[line.points.size() / 2];
        for (const vx::studygen::Point3& p : {line.marked[0], mid, line.marked[1]}) {
            const double v[3] = {std::round(p.x), std::round(p.y), std::round(p.z)};
            ASSERT_TRUE(screen->AddNervePoint(v, false));
        }
    }
    ASSERT_TRUE(Shown(CNervecanalMarkInstructions::IDC_BOTH_CANALS));
    screen->OnNerveSideButton(0);
    EXPECT_EQ(0u, ui.Count()) << (ui.Count() ? ui.Last().text.toStdString() : std::string());
    ASSERT_NE(nullptr, theApp.m_pNerveCanalPoints);
    const NerveCanalSet set = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    const double voxel = s.spec.voxelSizeMm;
    for (const vx::studygen::CanalLine& line : s.volume.truth.canalLines) {
        const bool left = line.name == "left";
        const std::vector<CanalPoint>& side = left ? set.left : set.right;
        ASSERT_GE(side.size(), 4u) << line.name;
        // The estimated canal is the band of the canal's voxels, 1.5 mm around its centre line...
        std::vector<vx::studygen::Point3> path;
        for (const CanalPoint& p : side)
            path.push_back({double(p.x), double(p.y), double(p.z)});
        // ...lying on the truth...
        double sum = 0.0, largest = 0.0;
        for (const vx::studygen::Point3& q : path) {
            const double d = ToLine(q.x, q.y, q.z, line) * voxel;
            sum += d;
            largest = std::max(largest, d);
        }
        std::printf("%s: %zu points, mean %.2f mm, largest %.2f mm\n", line.name.c_str(), side.size(),
                    sum / double(path.size()), largest);
        EXPECT_LT(sum / double(path.size()), 1.5) << line.name;
        EXPECT_LT(largest, 2.5) << line.name;
        // ...and covers it: the truth, which runs from one marked end to the other, lies on the path (a path that
        // stops half way lies on the truth but does not cover it).
        int covered = 0, truthPoints = 0;
        for (std::size_t k = 0; k < line.points.size(); k += 5, ++truthPoints) {
            const vx::studygen::Point3& t = line.points[k];
            double best = 1e30;
            for (const vx::studygen::Point3& q : path)
                best = std::min(best, std::hypot(q.x - t.x, q.y - t.y, q.z - t.z));
            covered += best * voxel <= 2.0 ? 1 : 0;
        }
        ASSERT_GT(truthPoints, 20) << line.name;
        const double coverage = double(covered) / truthPoints;
        std::printf("%s: truth covered %.0f%%\n", line.name.c_str(), 100.0 * coverage);
        EXPECT_GE(coverage, 0.9) << line.name;
    }

    // The panoramic overlay: every tinted pixel near the canal's panoramic trace.
    ASSERT_TRUE(theApp.m_bNerveCanalOverlay);
    const auto& pano = screen->m_apNerveOverlayPane[1];
    ASSERT_FALSE(pano.empty());
    const auto [zw, zh] = screen->m_aNerveOverlaySize[1];
    const double sx = double(screen->m_nPanoWidth) / zw, sy = double(screen->m_nPanoHeight) / zh;
    std::vector<std::pair<int, int>> trace;
    for (const vx::studygen::CanalLine& line : s.volume.truth.canalLines)
        for (std::size_t i = 0; i < line.points.size(); i += 5) {
            const vx::studygen::Point3& t = line.points[i];
            double record[3];
            int index = -1;
            if (screen->VolumeToPano(t.x, t.y, t.z, t.z, record, &index) && index > 0)
                trace.emplace_back(index - 1, int(std::lround(t.z)) - screen->m_nPanoFirstRow);
        }
    int far = 0;
    for (const OverlayPixel& p : pano) {
        double best = 1e30;
        for (const auto& [c, r] : trace)
            best = std::min(best, std::hypot(p.x * sx - c, p.y * sy - r));
        far += best > 4.0 ? 1 : 0;
    }
    EXPECT_LT(far, int(pano.size() / 50)) << far << " of " << pano.size();

    // The axial overlay at a slice the left canal crosses: its pixels on that canal.
    const vx::studygen::CanalLine& leftLine = *s.volume.truth.Line("left");
    const vx::studygen::Point3& at = leftLine.points[leftLine.points.size() / 3];
    screen->m_nAxialSlice = int(std::lround(at.z));
    screen->m_pAxialControl->m_nThicknessPixels = 3;
    screen->DrawNerveCanalOverlay(CvPanDialog::kNerveViewAxial);
    const auto& axial = screen->m_apNerveOverlayPane[3];
    ASSERT_FALSE(axial.empty());
    const auto [aw, ah] = screen->m_aNerveOverlaySize[3];
    for (const OverlayPixel& p : axial) {
        if (p.weight < 128)
            continue;
        const double x = p.x * double(screen->m_nAxialWidth) / aw, y = p.y * double(screen->m_nAxialHeight) / ah;
        double best = 1e30;
        for (const vx::studygen::Point3& t : leftLine.points)
            if (std::abs(t.z - at.z) <= 3.0)
                best = std::min(best, std::hypot(x - t.x, y - t.y));
        for (const vx::studygen::Point3& t : s.volume.truth.Line("right")->points)
            if (std::abs(t.z - at.z) <= 3.0)
                best = std::min(best, std::hypot(x - t.x, y - t.y));
        EXPECT_LT(best, 4.0) << p.x << "," << p.y;
    }

    // A cross-section through the left canal: the centre cell's overlay pixels where the canal crosses its section.
    double record[3];
    int index = -1;
    ASSERT_TRUE(screen->VolumeToPano(at.x, at.y, at.z, at.z, record, &index));
    ASSERT_FALSE(screen->m_pOrthoWindows.empty());
    screen->MoveCentreSection(index);
    const int c = screen->CentreCell();
    CvPanOrthos* centre = screen->m_pOrthoWindows[std::size_t(c)];
    ASSERT_TRUE(centre && centre->m_pSection);
    SectionGeometry g;
    ASSERT_TRUE(screen->SectionCanalGeometry(centre, g));
    const std::vector<OverlayPixel> cell = screen->SectionOverlayPixels(c, g.width, g.height);
    ASSERT_FALSE(cell.empty());
    std::vector<CanalPoint> truthPoints;
    for (const vx::studygen::Point3& t : leftLine.points)
        truthPoints.push_back({int(std::lround(t.x)), int(std::lround(t.y)), int(std::lround(t.z))});
    const std::vector<PixelPoint> truthPixels = SectionCanalPixels(truthPoints, g, screen->SectionThickness() / 2.0 + 1.0);
    ASSERT_FALSE(truthPixels.empty());
    for (const OverlayPixel& p : cell) {
        double best = 1e30;
        for (const PixelPoint& t : truthPixels)
            best = std::min(best, std::hypot(double(p.x - t.x), double(p.y - t.y)));
        EXPECT_LT(best, 5.0) << p.x << "," << p.y;
    }
    // And the cell's display gets the tint there, also at its zoomed size.
    std::vector<BYTE> display(std::size_t(g.width) * g.height * 4, 100);
    screen->TintSectionOverlay(c, display.data(), g.width, g.height);
    const OverlayPixel& first = cell.front();
    EXPECT_NE(100, display[(std::size_t(first.y) * g.width + first.x) * 4]);
    EXPECT_FALSE(screen->SectionOverlayPixels(c, g.width * 2, g.height * 2).empty());

    // Every cell whose section the canal crosses tints the canal there, at the thinnest section: its heavy pixels lie
    // on the canal's crossing and cover the crossing's middle.
    screen->m_pSectionControl->m_nThicknessPixels = 1;
    std::vector<CanalPoint> bothTruth;
    for (const vx::studygen::CanalLine& line : s.volume.truth.canalLines)
        for (const vx::studygen::Point3& t : line.points)
            bothTruth.push_back({int(std::lround(t.x)), int(std::lround(t.y)), int(std::lround(t.z))});
    int crossed = 0;
    for (std::size_t k = 0; k < screen->m_pOrthoWindows.size(); ++k) {
        SectionGeometry sg;
        if (!screen->SectionCanalGeometry(screen->m_pOrthoWindows[k], sg))
            continue;
        const std::vector<PixelPoint> crossing = SectionCanalPixels(bothTruth, sg, 0.5);
        if (crossing.empty())
            continue;
        ++crossed;
        const std::vector<OverlayPixel> tint = screen->SectionOverlayPixels(int(k), sg.width, sg.height);
        int heavy = 0;
        for (const OverlayPixel& p : tint) {
            if (p.weight < 128)
                continue;
            ++heavy;
            double best = 1e30;
            for (const PixelPoint& t : crossing)
                best = std::min(best, std::hypot(double(p.x - t.x), double(p.y - t.y)));
            EXPECT_LT(best, 2.5 / voxel) << "cell " << k << ": " << p.x << "," << p.y;
        }
        EXPECT_GT(heavy, 0) << "cell " << k;
        double cx = 0.0, cy = 0.0;
        for (const PixelPoint& t : crossing) {
            cx += t.x;
            cy += t.y;
        }
        cx /= double(crossing.size());
        cy /= double(crossing.size());
        double nearest = 1e30;
        for (const OverlayPixel& p : tint)
            if (p.weight >= 128)
                nearest = std::min(nearest, std::hypot(p.x - cx, p.y - cy));
        EXPECT_LT(nearest, 1.0 / voxel) << "cell " << k << " crossing at " << cx << "," << cy;
    }
    EXPECT_GE(crossed, 5);
    // The axial pane one slice thick at the canal's level, at its own zoom: heavy pixels on the canal.
    screen->m_pAxialControl->m_nThicknessPixels = 1;
    screen->m_aNerveOverlaySize[3] = {0, 0};
    screen->DrawNerveCanalOverlay(CvPanDialog::kNerveViewAxial);
    int heavyAxial = 0;
    {
        const auto [w3, h3] = screen->m_aNerveOverlaySize[3];
        for (const OverlayPixel& p : screen->m_apNerveOverlayPane[3]) {
            if (p.weight < 128)
                continue;
            ++heavyAxial;
            const double x = p.x * double(screen->m_nAxialWidth) / w3, y = p.y * double(screen->m_nAxialHeight) / h3;
            double best = 1e30;
            for (const CanalPoint& t : bothTruth)
                if (std::abs(t.z - at.z) <= 3.0)
                    best = std::min(best, std::hypot(x - t.x, y - t.y));
            EXPECT_LT(best, 2.5 / voxel + 1.0) << p.x << "," << p.y;
        }
    }
    EXPECT_GT(heavyAxial, 20);

    // The whole screen with both canals, as the user sees it after "Both Canals" (kept beside the test for a look).
    screen->DrawNerveCanalOverlay(CvPanDialog::kNerveViewPano);
    screen->RefreshPanoramicPane();
    screen->m_bAxialWlStale = 1;
    screen->RefreshAxialPane();
    screen->RedrawCrossSections(TRUE);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    screen->OnPaint();
    const QString png = QDir::currentPath() + "/implant-nerve-canal.png";
    EXPECT_TRUE(screen->grab().save(png, "PNG")) << png.toStdString();
}

// With the volume turned 10 degrees about x, a bright bead in the stored volume: the point each pane's pixel of it
// stands for is the bead, and a canal through the bead is drawn over those pixels.
TEST_F(NerveCanalScreenTest, WithTheVolumeTurnedMarksMeasuresAndOverlaysMeetWhatThePanesShow)
{
    vx::test::ScriptedUi ui;
    const NervePhantom& s = SmallPhantom();
    const int columns = s.spec.columns, rows = s.spec.rows, slices = s.spec.slices;
    // A copy of the volume to place a bright bead in; maximum projections everywhere so the bead is the brightest.
    std::vector<std::vector<short>> copy;
    std::vector<short*> pointers;
    for (int z = 0; z < slices; ++z) {
        copy.emplace_back(s.slices[std::size_t(z)], s.slices[std::size_t(z)] + std::size_t(columns) * rows);
        pointers.push_back(copy.back().data());
    }
    for (int slot : {29, 30, 31})
        theApp.m_aViewMode[slot].nMode = 0;
    rotation.SetCentre(columns / 2, rows / 2, slices / 2);
    ASSERT_TRUE(rotation.RotateAboutAxis(2, 10.0 * std::acos(-1.0) / 180.0));
    // The panoramic is made here from the turned volume, not taken from the study's cache.
    vx::pano::PanoState uncached = s.pano;
    uncached.panImage.clear();
    Open(s, pointers.data(), &uncached);
    screen->m_nLayerThicknessMand = screen->m_nLayerThicknessMax = 2;
    ASSERT_TRUE(screen->m_pAxialControl);
    screen->m_pAxialControl->m_nDisplayMode = 0;
    screen->m_pAxialControl->m_nThicknessPixels = 3;
    const vx::pano::ArchTables& jaw = screen->Data().mandible ? s.pano.mandible : s.pano.maxilla;

    // The bead: at slice 50 of the centre section's plane as displayed, that is where the sections sample it from.
    screen->MoveCentreSection(101);
    const int c = screen->CentreCell();
    CvPanOrthos* cell = screen->m_pOrthoWindows[std::size_t(c)];
    ASSERT_TRUE(cell && cell->m_pSection);
    const int column = cell->m_pSection->m_nPosition - 1;   // the panoramic column of the section's normal
    VolumePoint shown;
    ASSERT_TRUE(PanoPointToVolume(jaw, column, 50, shown));
    double stored[3] = {shown.x, shown.y, shown.z};
    rotation.RotatePoint(&stored[0], &stored[1], &stored[2]);
    const CanalPoint bead{int(std::lround(stored[0])), int(std::lround(stored[1])), int(std::lround(stored[2]))};
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                copy[std::size_t(bead.z + dz)][std::size_t(bead.y + dy) * columns + bead.x + dx] = 6000;
    auto nearBead = [&](const double p[3]) {
        return std::hypot(p[0] - bead.x, p[1] - bead.y, p[2] - bead.z);
    };
    // Where an image is brightest: (x, y).
    auto brightest = [](const std::vector<short>& image, int width) {
        const auto at = std::size_t(std::max_element(image.begin(), image.end()) - image.begin());
        return CPoint(int(at % std::size_t(width)), int(at / std::size_t(width)));
    };

    // The centre section: its brightest pixel is the bead, and its point is the bead's.
    cell->m_pSection->m_bComputed = 0;   // made again with the bead
    cell->ComputeImage(true);
    const CPoint inSection = brightest(cell->m_pSection->m_psImage, cell->m_nWidth);
    double fromSection[3];
    ASSERT_TRUE(cell->ImageToVolume(cell->ImageToWindow(inSection.x, inSection.y), fromSection));
    EXPECT_LT(nearBead(fromSection), 1.5) << fromSection[0] << "," << fromSection[1] << "," << fromSection[2];

    // The panoramic: the bead shows in the section's column, and a mark placed on it lands on the bead.
    uncached.panImage.clear();   // made again with the bead
    screen->RecomputePanoramic();
    const CPoint inPano = brightest(screen->m_psPanoImage, screen->m_nPanoWidth);
    EXPECT_LE(std::abs(inPano.x - column), 1);
    EXPECT_LE(std::abs(inPano.y + screen->m_nPanoFirstRow - 50), 1);
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    ASSERT_TRUE(screen->m_bNerveMarking);
    const CRect& pano = screen->m_rcPanoImage;
    auto panoClient = [&](int x, int y) {
        return CPoint(pano.left + int((x + 0.5) * screen->m_dPanoZoom),
                      pano.top + int((y + screen->m_nPanoFirstRow + 0.5) * screen->m_dPanoZoom));
    };
    ASSERT_TRUE(screen->MarkNervePointOnPane(CvPanDialog::IDC_PANO_PANE, panoClient(inPano.x, inPano.y)));
    const CanalPoint marked = screen->m_vecNervePoints.back();
    const double fromPano[3] = {double(marked.x), double(marked.y), double(marked.z)};
    EXPECT_LT(nearBead(fromPano), 2.0) << marked.x << "," << marked.y << "," << marked.z;

    // The axial slab through the bead as displayed: its brightest pixel, turned back, is the bead.
    screen->m_nAxialSlice = screen->m_pAxialControl->m_nPosition = 50;
    screen->ComputeAxialSlab();
    const CPoint inAxial = brightest(screen->m_psAxialSlab, screen->m_nAxialWidth);
    const double axialZoom = double(screen->m_rcAxialImage.Width()) / screen->m_nAxialWidth;
    VolumePoint fromAxial;
    ASSERT_TRUE(screen->AxialPointToVolume(CPoint(screen->m_rcAxialImage.left + int(std::lround(inAxial.x * axialZoom)),
                                                  screen->m_rcAxialImage.top + int(std::lround(inAxial.y * axialZoom))),
                                           fromAxial));
    const double axialPoint[3] = {fromAxial.x, fromAxial.y, fromAxial.z};
    EXPECT_LT(nearBead(axialPoint), 2.0) << fromAxial.x << "," << fromAxial.y << "," << fromAxial.z;

    // A canal through the bead (the set's last point is not drawn) is drawn over the bead on every pane.
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    NerveCanalSet set;
    set.right = {bead, bead};
    theApp.m_pNerveCanalPoints = MakeNerveCanalBlock(set);
    ASSERT_NE(nullptr, theApp.m_pNerveCanalPoints);
    theApp.m_bNerveCanalOverlay = 1;
    auto closest = [](const std::vector<PixelPoint>& points, CPoint at) {
        double best = 1e30;
        for (const PixelPoint& p : points)
            best = std::min(best, std::hypot(double(p.x - at.x), double(p.y - at.y)));
        return best;
    };
    screen->DrawNerveCanalOverlay(CvPanDialog::kNerveViewPano);
    EXPECT_LE(closest(screen->m_aNerveProjected[1], inPano), 1.5);
    screen->DrawNerveCanalOverlay(CvPanDialog::kNerveViewAxial);
    EXPECT_LE(closest(screen->m_aNerveProjected[3], inAxial), 1.5);
    std::vector<PixelPoint> sectionPixels;
    for (const OverlayPixel& p : screen->SectionOverlayPixels(c, cell->m_nWidth, cell->m_nHeight))
        sectionPixels.push_back({p.x, p.y});
    EXPECT_LE(closest(sectionPixels, inSection), 1.5);

    // The true length of a panoramic line is the length between the stored points its ends show.
    vx::measure::Measurement line;
    line.x1 = line.x2 = inPano.x;
    line.y1 = inPano.y;
    line.y2 = inPano.y + 20;
    const std::optional<double> mm = screen->PaneTrueDistanceMm(29, line);
    ASSERT_TRUE(mm.has_value());
    VolumePoint top, bottom;
    ASSERT_TRUE(PanoPointToVolume(jaw, inPano.x, inPano.y + screen->m_nPanoFirstRow, top));
    ASSERT_TRUE(PanoPointToVolume(jaw, inPano.x, inPano.y + 20 + screen->m_nPanoFirstRow, bottom));
    double a[3] = {top.x, top.y, top.z}, b[3] = {bottom.x, bottom.y, bottom.z};
    rotation.RotatePoint(&a[0], &a[1], &a[2]);
    rotation.RotatePoint(&b[0], &b[1], &b[2]);
    const double expected = std::hypot((b[0] - a[0]) * s.spec.voxelSizeMm, (b[1] - a[1]) * s.spec.voxelSizeMm,
                                       (b[2] - a[2]) * s.spec.sliceSpacingMm);
    EXPECT_NEAR(expected, *mm, 0.01);
}

namespace {

// What the overlay changed between a pane's picture with the canal shown and without it.
struct TintFound {
    int changed = 0;    // pixels that differ
    int magenta = 0;    // of them, blue and red raised: the canal's middle
    int otherwise = 0;  // of them, changed in any other way than the tint (green touched, or red and blue apart)
    QRect box;
};

TintFound CompareTint(const QImage& on, const QImage& off)
{
    TintFound f;
    if (on.size() != off.size())
        return f;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) {
            const QRgb a = on.pixel(x, y), b = off.pixel(x, y);
            if ((a & 0xFFFFFF) == (b & 0xFFFFFF))
                continue;
            ++f.changed;
            f.box |= QRect(x, y, 1, 1);
            if (qGreen(a) != qGreen(b) || qRed(a) != qBlue(a))
                ++f.otherwise;
            else if (qBlue(a) > qBlue(b))
                ++f.magenta;
        }
    return f;
}

} // namespace

// The estimated canal as the user sees it: each pane's picture with the overlay shown (F2 toggles it) differs from the
// one without only along the canal, drawn at the pane's zoom: blue and red tinted, green kept, magenta along the
// canal's middle, as long as the canal is at that zoom and wider when the pane is zoomed in. The axial pane, the
// panoramic pane, a cross-section through the canal and the picture rendered for a report key all show it.
TEST_F(NerveCanalScreenTest, TheCanalOverlayIsDrawnOnEveryPaneAtThePanesZoom)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    Open(SmallPhantom());
    host->resize(1280, 1000);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    const int z = screen->m_nAxialSlice;
    // Two straight canals in the axial slice shown (the stand-in extraction draws a line from the first mark to the last).
    const CanalPoint left0{200, 100, z}, left1{250, 120, z}, right0{60, 120, z}, right1{110, 100, z};
    Command(CvPanDialog::ID_ESTIMATE_NERVE_CANAL);
    Mark({left0, left1, right0, right1});
    auto press = [this](int id) {
        auto* button = qobject_cast<QAbstractButton*>(screen->m_pMarkInstructions->GetDlgItemWidget(id));
        ASSERT_NE(nullptr, button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    press(CNervecanalMarkInstructions::IDC_BOTH_CANALS);
    ASSERT_NE(nullptr, theApp.m_pNerveCanalPoints);
    ASSERT_NE(nullptr, screen->m_pMarkInstructions);
    press(CNervecanalMarkInstructions::IDC_LEFT_CANAL);   // "Confirm"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(theApp.m_bNerveCanalOverlay);

    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // F2 over a pane, through the program's key filter as the keyboard delivers it.
    vx::ui::InstallMessageFilter(&theApp);
    auto toggle = [&] {
        QTest::keyClick(screen->Pane(CvPanDialog::IDC_AXIAL_PANE), Qt::Key_F2);
        settle();
    };
    struct Pictures {
        QImage axial, pano, cell, key;
    };
    ASSERT_FALSE(screen->m_pOrthoWindows.empty());
    // The centre cross-section moved onto the left canal's middle.
    double record[3];
    int index = -1;
    ASSERT_TRUE(screen->VolumeToPano(225, 110, z, z, record, &index));
    screen->MoveCentreSection(index);
    screen->RedrawCrossSections(TRUE);
    settle();
    CvPanOrthos* centre = screen->m_pOrthoWindows[std::size_t(screen->CentreCell())];
    ASSERT_NE(nullptr, centre);
    const WindowLevelPair pair = theApp.m_aWindowLevel[vx::implant::kAxialSlot].Pair(
        theApp.m_aViewMode[vx::implant::kAxialSlot].nMode, theApp.m_aViewMode[vx::implant::kAxialSlot].nJaw);
    auto take = [&] {
        screen->OnPaint();
        settle();
        return Pictures{screen->Pane(CvPanDialog::IDC_AXIAL_PANE)->Picture(),
                        screen->Pane(CvPanDialog::IDC_PANO_PANE)->Picture(), centre->grab().toImage(),
                        screen->RenderPaneForKey(vx::implant::kAxialSlot, 2.0,
                                                 QSize(screen->m_nAxialWidth * 2, screen->m_nAxialHeight * 2),
                                                 pair.sWindow, pair.sLevel, false)};
    };
    const Pictures shown = take();
    toggle();
    ASSERT_FALSE(theApp.m_bNerveCanalOverlay);
    const Pictures hidden = take();
    toggle();
    vx::ui::InstallMessageFilter(nullptr);
    ASSERT_TRUE(theApp.m_bNerveCanalOverlay);

    const double axialZoom = double(screen->m_rcAxialImage.Width()) / screen->m_nAxialWidth;
    const double panoZoom = double(screen->m_rcPanoImage.Width()) / screen->m_nPanoWidth;
    const struct {
        const char* pane;
        QImage on, off;
        double length;   // the shortest the canals' magenta middle may be at the pane's zoom, in pixels
    } panes[] = {
        {"axial", shown.axial, hidden.axial, 0.8 * (50 + 50) * axialZoom},
        {"panoramic", shown.pano, hidden.pano, 0.8 * double(screen->m_aNerveProjected[1].size()) * panoZoom},
        {"cross-section", shown.cell, hidden.cell, 2.0},
        {"axial report key at zoom 2", shown.key, hidden.key, 0.8 * (50 + 50) * 2.0},
    };
    std::vector<TintFound> found;
    for (const auto& p : panes) {
        found.push_back(CompareTint(p.on, p.off));
        const TintFound& f = found.back();
        EXPECT_GT(f.changed, 0) << p.pane;
        EXPECT_EQ(f.otherwise, 0) << p.pane;
        EXPECT_GE(f.magenta, p.length) << p.pane << ": " << f.magenta << " pixels";
    }
    // The band grows with the zoom: the axial picture at zoom 2 holds the pane's magenta at its own zoom scaled up.
    ASSERT_LT(axialZoom, 1.8);
    EXPECT_GT(found[3].magenta, found[0].magenta * 2.0 / axialZoom) << found[3].magenta << " " << found[0].magenta;
}
