// The Implant screen's measurements, keys, wheel, pane menus and cross-reference markers on the jaw phantom.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/DC.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/MessageHook.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/VirtualTime.h"
#include "screens/implant/vPanOrthos.h"
#include "screens/vr/VRWnd.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/WindowClicks.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace vx::implant;

namespace {

using Study = vx::test::ImplantPhantom;

// The jaw phantom (0.5 mm voxels, 1.0 mm between slices) with its automatic panoramic, made once for the program.
const Study& TheStudy()
{
    return vx::test::SmallImplantPhantom();
}

// Records the commands that reach the screen.
class RecordingScreen : public CvPanDialog {
public:
    using CvPanDialog::CvPanDialog;
    std::vector<UINT> commands;

protected:
    BOOL OnCommand(UINT id, UINT code) override
    {
        commands.push_back(id);
        return CvPanDialog::OnCommand(id, code);
    }
};

class ImplantInteraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        host = std::make_unique<CWnd>();
        workup = vx::test::PrepareImplantHost(*host);
        pano = TheStudy().pano;
    }
    void TearDown() override
    {
        vx::ui::InstallMessageFilter(nullptr);
        delete screen;
        host.reset();
    }

    RecordingScreen* Open()
    {
        screen = new RecordingScreen(host.get());
        EXPECT_TRUE(vx::test::OpenImplantScreen(*screen, *host, TheStudy().Data(pano, rotation, workup)));
        return screen;
    }
    void Close()
    {
        screen->CloseScreen();
        delete screen;
        screen = nullptr;
    }
    QWidget* PanoPane() const { return screen->GetDlgItemWidget(CvPanDialog::IDC_PANO_PANE); }
    QWidget* AxialPane() const { return screen->GetDlgItemWidget(CvPanDialog::IDC_AXIAL_PANE); }
    double AxialZoom() const { return double(screen->m_rcAxialImage.Width()) / screen->m_nAxialWidth; }
    // A pane's client point inside image pixel (x, y) (the zooms are above 1), and where the pixel's corner is drawn.
    CPoint AxialPoint(int x, int y) const
    {
        return CPoint(screen->m_rcAxialImage.left + int(std::ceil(x * AxialZoom())),
                      screen->m_rcAxialImage.top + int(std::ceil(y * AxialZoom())));
    }
    CPoint PanoPoint(int column, int row) const
    {
        const double zoom = screen->m_dPanoZoom;
        return CPoint(screen->m_rcPanoImage.left + int(std::ceil(column * zoom)),
                      screen->m_rcPanoImage.top + int(std::ceil((screen->m_nPanoFirstRow + row) * zoom)));
    }
    CPoint DrawnAt(int slot, int x, int y) const
    {
        if (slot == kAxialSlot)
            return CPoint(screen->m_rcAxialImage.left + int(x * AxialZoom()), screen->m_rcAxialImage.top + int(y * AxialZoom()));
        const double zoom = screen->m_dPanoZoom;
        return CPoint(screen->m_rcPanoImage.left + int(x * zoom),
                      screen->m_rcPanoImage.top + int((screen->m_nPanoFirstRow + y) * zoom));
    }
    void Draw(int slot, CPoint from, CPoint to)
    {
        screen->BeginPaneMeasurement(slot, from);
        screen->TrackPaneMeasurement(slot, to);
        screen->EndPaneMeasurement(slot, to);
        if (screen->m_nDragMode == 23)
            screen->BeginPaneMeasurement(slot, to); // the click that places the rectangle
    }
    void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        e.setTimestamp(++m_wheelTime); // each turn is a new event for the program's filter
        QApplication::sendEvent(target, &e);
    }

    std::unique_ptr<CWnd> host;
    RecordingScreen* screen = nullptr;
    vx::pano::PanoState pano;
    mutable CVolumeRotation rotation;
    QString workup;
    quint64 m_wheelTime = 1000;
};

QRgb At(const QImage& image, CPoint p)
{
    return image.pixel(p.x, p.y) & 0xFFFFFF;
}

const vx::pano::ArchTables& ShownJaw(const vx::pano::PanoState& pano)
{
    return pano.mandibleShown ? pano.mandible : pano.maxilla;
}

} // namespace

TEST_F(ImplantInteraction, MeasurementsOnEachPaneAndSectionsSurviveReopening)
{
    ASSERT_FALSE(TheStudy().pano.panImage.empty());
    Open();
    // Distances and rectangles on the axial and the panoramic pane.
    for (int slot : {kAxialSlot, kPanoSlot}) {
        screen->m_nActiveSlot = slot;
        const bool axial = slot == kAxialSlot;
        auto at = [&](int x, int y) { return axial ? AxialPoint(x, y) : PanoPoint(x, y); };
        screen->SendMessage(WM_COMMAND, 35200, 0);
        ASSERT_TRUE(screen->m_bDistanceMode && screen->m_bMeasureArmed);
        Draw(slot, at(140, 20), at(200, 60));
        screen->SendMessage(WM_COMMAND, 35202, 0);
        ASSERT_TRUE(screen->m_bHUMode && !screen->m_bDistanceMode);
        Draw(slot, at(160, 30), at(170, 40));
        EXPECT_EQ(screen->m_nDragMode, 0);
        screen->SendMessage(WM_COMMAND, 35202, 0);
        EXPECT_FALSE(screen->m_bMeasureArmed);
        const vx::pano::SlotMeasurements& m = screen->m_aPaneMeasurements[std::size_t(slot)];
        ASSERT_EQ(m.distanceCount, 1);
        ASSERT_EQ(m.huCount, 1);
        const vx::measure::Measurement d = vx::measure::Decode(m.distance[1]);
        EXPECT_EQ(d.x1, 140);
        EXPECT_EQ(d.y2, 60);
        // The line is drawn in cyan and the labels were kept for the menus.
        screen->OnPaint();
        const QImage picture = (axial ? AxialPane() : PanoPane())->grab().toImage();
        EXPECT_EQ(At(picture, DrawnAt(slot, 140, 20)), 0x00FFFFu) << "slot " << slot;
        EXPECT_FALSE(vx::measure::Decode(m.distance[1]).label.Empty());
        EXPECT_FALSE(vx::measure::Decode(m.hu[1]).label.Empty());
    }
    // The HU area takes each axis' own spacing: 11 x 11 pixels of 0.5 x 0.5 mm on the axial pane, of 0.5 mm x 1 slice
    // on the panoramic one; a section's distance down 20 slices is 20 mm.
    double area = 0.0;
    screen->PaneHuStatistics(kAxialSlot, vx::measure::Decode(screen->m_aPaneMeasurements[kAxialSlot].hu[1]), &area);
    EXPECT_DOUBLE_EQ(area, 121 * 0.25);
    screen->PaneHuStatistics(kPanoSlot, vx::measure::Decode(screen->m_aPaneMeasurements[kPanoSlot].hu[1]), &area);
    EXPECT_DOUBLE_EQ(area, 121 * 0.5);
    vx::measure::Measurement down;
    down.x1 = down.x2 = 10, down.y1 = 5, down.y2 = 25;
    EXPECT_DOUBLE_EQ(vx::measure::FlatLength(down, screen->PaneSpacing(kSectionSlot)), 20.0);

    // The true 3-D distance between two panoramic points is that of the volume points they stand for.
    const vx::measure::Measurement panoLine = vx::measure::Decode(screen->m_aPaneMeasurements[kPanoSlot].distance[1]);
    const std::optional<double> mm = screen->PaneTrueDistanceMm(kPanoSlot, panoLine);
    ASSERT_TRUE(mm);
    const vx::pano::ArchNormal& a = ShownJaw(pano).normals[141];
    const vx::pano::ArchNormal& b = ShownJaw(pano).normals[201];
    const double dx = ((b.x1 + b.x2) - (a.x1 + a.x2)) / 2 * 0.5, dy = ((b.y1 + b.y2) - (a.y1 + a.y2)) / 2 * 0.5;
    EXPECT_NEAR(*mm, std::sqrt(dx * dx + dy * dy + 40.0 * 40.0), 1e-9);

    // Three sections with a distance and a rectangle each.
    screen->m_nSectionCount = 2;
    screen->m_aSectionMeasurements.assign(3, SectionMeasurements{});
    for (int k = 0; k < 3; ++k) {
        screen->SendMessage(WM_COMMAND, 35200, 0);
        screen->BeginSectionMeasurement(k, CPoint(5, 5 + k));
        screen->TrackSectionMeasurement(k, CPoint(20, 30), CPoint());
        screen->EndSectionMeasurement(k, CPoint(20, 30), CPoint(30, 45));
        screen->SendMessage(WM_COMMAND, 35202, 0);
        screen->BeginSectionMeasurement(k, CPoint(8, 8));
        screen->TrackSectionMeasurement(k, CPoint(12, 14), CPoint());
        screen->EndSectionMeasurement(k, CPoint(12, 14), CPoint(18, 21));
        screen->TrackSectionMeasurement(k, CPoint(), CPoint(2, 3)); // the rectangle follows the mouse
        screen->BeginSectionMeasurement(k, CPoint(0, 0));
        screen->SendMessage(WM_COMMAND, 35202, 0);
    }
    const SectionMeasurements& s2 = screen->m_aSectionMeasurements[2];
    ASSERT_EQ(s2.distanceCount, 1);
    ASSERT_EQ(s2.huCount, 1);
    EXPECT_EQ(vx::measure::Decode(s2.hu[1]).x2, 14);
    EXPECT_EQ(vx::measure::Decode(s2.hu[1]).y1, 11);
    // The cells draw them through the screen.
    QImage cell(200, 200, QImage::Format_RGB32);
    cell.fill(Qt::black);
    std::vector<short> section(64 * 64, 100);
    {
        CDC dc(&cell);
        screen->DrawSectionMeasurements(&dc, 2, section.data(), 64, 64, CPoint(10, 10), 2.0, false, 200);
    }
    EXPECT_EQ(cell.pixel(10 + 5 * 2, 10 + 7 * 2) & 0xFFFFFF, 0x00FFFFu) << "the distance's start";
    EXPECT_FALSE(vx::measure::Decode(screen->m_aSectionMeasurements[2].distance[1]).label.Empty());

    const std::array<vx::pano::SlotMeasurements, vx::pano::kViewSlots> panes = screen->m_aPaneMeasurements;
    const std::vector<SectionMeasurements> sections = screen->m_aSectionMeasurements;
    Close();

    Open();
    for (int slot : {kAxialSlot, kPanoSlot}) {
        EXPECT_EQ(screen->m_aPaneMeasurements[std::size_t(slot)].distanceCount, 1);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(screen->m_aPaneMeasurements[std::size_t(slot)].distance[std::size_t(k)],
                      panes[std::size_t(slot)].distance[std::size_t(k)]);
        EXPECT_EQ(screen->m_aPaneMeasurements[std::size_t(slot)].hu, panes[std::size_t(slot)].hu);
    }
    // The sections' records come back once the set exists again.
    screen->m_nSectionCount = 2;
    screen->m_aSectionMeasurements.assign(3, SectionMeasurements{});
    screen->ReadStatusFile(true);
    ASSERT_EQ(screen->m_aSectionMeasurements.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(screen->m_aSectionMeasurements[std::size_t(k)].distance, sections[std::size_t(k)].distance);
        EXPECT_EQ(screen->m_aSectionMeasurements[std::size_t(k)].hu, sections[std::size_t(k)].hu);
    }
}

TEST_F(ImplantInteraction, LabelMenusAndThePaneMenu)
{
    Open();
    vx::test::ScriptedUi ui;
    screen->m_nActiveSlot = kAxialSlot;
    screen->SendMessage(WM_COMMAND, 35200, 0);
    Draw(kAxialSlot, AxialPoint(40, 20), AxialPoint(100, 60));
    Draw(kAxialSlot, AxialPoint(50, 20), AxialPoint(90, 80));
    screen->SendMessage(WM_COMMAND, 35200, 0);
    screen->OnPaint();
    const vx::measure::LabelRect label = vx::measure::Decode(screen->m_aPaneMeasurements[kAxialSlot].distance[2]).label;
    ASSERT_FALSE(label.Empty());
    const CPoint onLabel(label.left + 2, label.top + 2);

    // Over a label: its menu; "Inactivate" turns all off; then the menu offers "Activate" and greys the removals.
    ui.Answer(35203);
    QTest::mouseClick(AxialPane(), Qt::RightButton, Qt::NoModifier, QPoint(onLabel.x, onLabel.y));
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().items, (QStringList{"35210 &Remove Measurement", "35209 Remove &All Measurements", "-",
                                            "35203 Inactivate All &Measurements"}));
    EXPECT_EQ(screen->m_nSelDistance, 2);
    EXPECT_FALSE(vx::measure::Decode(screen->m_aPaneMeasurements[kAxialSlot].distance[1]).active);
    screen->OnPaint();
    ui.Answer(35203);
    QTest::mouseClick(AxialPane(), Qt::RightButton, Qt::NoModifier, QPoint(onLabel.x, onLabel.y));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.Last().items, (QStringList{"35210 &Remove Measurement [grayed]",
                                            "35209 Remove &All Measurements [grayed]", "-",
                                            "35203 Activate All &Measurements"}));
    for (int k = 1; k <= 9; ++k)
        EXPECT_TRUE(vx::measure::Decode(screen->m_aPaneMeasurements[kAxialSlot].distance[std::size_t(k)]).active);
    // Remove the second: one is left.
    screen->OnPaint();
    ui.Answer(35210);
    QTest::mouseClick(AxialPane(), Qt::RightButton, Qt::NoModifier, QPoint(onLabel.x, onLabel.y));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->m_aPaneMeasurements[kAxialSlot].distanceCount, 1);

    // The panoramic pane without a canal estimation: F2, F3 and the removal sub-menu greyed; the hash marks are
    // offered by their state.
    bool removalGreyed = false;
    vx::test::ScriptedUi menuUi([&](const vx::ui::Interaction& in) {
        if (auto* menu = qobject_cast<QMenu*>(in.window))
            for (QAction* a : menu->actions())
                if (a->menu() && a->text() == "Remove Nerve Canal Estimation")
                    removalGreyed = !a->isEnabled();
        return vx::test::Code(0);
    });
    QTest::mouseClick(PanoPane(), Qt::RightButton, Qt::NoModifier, QPoint(PanoPane()->width() / 2, PanoPane()->height() / 2));
    ASSERT_EQ(menuUi.Count(), 1u);
    const QStringList items = menuUi.Last().items;
    EXPECT_TRUE(items.contains("35247 Overlay Nerve Canal (F2) [grayed]")) << items.join('\n').toStdString();
    EXPECT_TRUE(items.contains("35185 Change Nerve Canal Overlay Intensity (F3) [grayed]"));
    EXPECT_TRUE(items.contains("35201 Turn Hash Marks Off"));
    EXPECT_TRUE(items.contains("35183 Estimate Nerve Canal"));
    EXPECT_TRUE(removalGreyed);
    // The main window's picture items are greyed while it has no handler for them.
    EXPECT_TRUE(items.contains("35235 Save as JPEG [grayed]"));
    EXPECT_TRUE(items.contains("35228 Open Output Folder [grayed]"));
    screen->m_bHashMarks = 0;
    screen->m_bDistanceMode = 1;
    QTest::mouseClick(PanoPane(), Qt::RightButton, Qt::NoModifier, QPoint(PanoPane()->width() / 2, PanoPane()->height() / 2));
    EXPECT_TRUE(menuUi.Last().items.contains("35201 Turn Hash Marks On"));
    EXPECT_TRUE(menuUi.Last().items.contains("35200 Distance [checked]"));
    EXPECT_EQ(screen->m_nActiveSlot, kPanoSlot);

    // A right click for a mark outside the volume is refused.
    vx::implant::VolumePoint p;
    EXPECT_FALSE(screen->AxialPointToVolume(CPoint(screen->m_rcAxialImage.left - 30, 5), p));
    EXPECT_TRUE(screen->AxialPointToVolume(CPoint(screen->m_rcAxialImage.left + int(std::lround(30 * AxialZoom())),
                                                  screen->m_rcAxialImage.top + int(std::lround(40 * AxialZoom()))),
                                           p));
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
}

// The panes' own mouse events reach the menus and the measurement drags through the drag machine.
TEST_F(ImplantInteraction, PaneMouseEventsReachTheMenusAndTheMeasurements)
{
    Open();
    vx::test::ScriptedUi menuUi([](const vx::ui::Interaction&) { return vx::test::Code(0); });
    QTest::mouseClick(PanoPane(), Qt::RightButton, Qt::NoModifier, QPoint(PanoPane()->width() / 2, PanoPane()->height() / 2));
    QCoreApplication::processEvents();
    ASSERT_EQ(menuUi.Count(), 1u);
    EXPECT_TRUE(menuUi.Last().items.contains("35183 Estimate Nerve Canal")) << menuUi.Last().items.join('\n').toStdString();
    EXPECT_EQ(screen->m_nActiveSlot, kPanoSlot);

    // A drag in distance mode on the axial pane leaves one distance from the press to the release.
    screen->SendMessage(WM_COMMAND, 35200, 0);
    ASSERT_TRUE(screen->m_bDistanceMode && screen->m_bMeasureArmed);
    const CPoint from = AxialPoint(140, 60), to = AxialPoint(200, 90);
    QTest::mousePress(AxialPane(), Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
    EXPECT_EQ(screen->m_nDragMode, 26);
    QTest::mouseMove(AxialPane(), QPoint(to.x, to.y));
    QTest::mouseRelease(AxialPane(), Qt::LeftButton, Qt::NoModifier, QPoint(to.x, to.y));
    EXPECT_EQ(screen->m_nDragMode, 0);
    const vx::pano::SlotMeasurements& m = screen->m_aPaneMeasurements[kAxialSlot];
    ASSERT_EQ(m.distanceCount, 1);
    const vx::measure::Measurement d = vx::measure::Decode(m.distance[1]);
    EXPECT_EQ(CPoint(d.x1, d.y1), CPoint(140, 60));
    EXPECT_EQ(CPoint(d.x2, d.y2), CPoint(200, 90));
    EXPECT_TRUE(d.active);
    // A click that never moved measures nothing: no distance of zero length is kept.
    const CPoint at = AxialPoint(170, 120);
    QTest::mouseClick(AxialPane(), Qt::LeftButton, Qt::NoModifier, QPoint(at.x, at.y));
    EXPECT_EQ(screen->m_nDragMode, 0);
    EXPECT_EQ(m.distanceCount, 1);
    EXPECT_EQ(CPoint(vx::measure::Decode(m.distance[1]).x1, vx::measure::Decode(m.distance[1]).y1), CPoint(140, 60));
}

// One right click, delivered as a display delivers it, is one menu on every pane, and one mark while the nerve canal
// is marked: the toolkit's own request at the press is not a second one.
TEST_F(ImplantInteraction, OneRightClickIsOneMenuOrOneMark)
{
    Open();
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    vx::test::ScriptedUi menuUi([](const vx::ui::Interaction&) { return vx::test::Code(0); });
    ASSERT_FALSE(screen->m_pOrthoWindows.empty());
    QWidget* threeD = screen->m_p3DView ? static_cast<QWidget*>(screen->m_p3DView)
                                        : screen->GetDlgItemWidget(CvPanDialog::IDC_3D_PANE);
    const std::pair<const char*, QWidget*> panes[] = {
        {"panoramic", PanoPane()}, {"axial", AxialPane()}, {"3D", threeD}, {"cross-section", screen->m_pOrthoWindows[0]}};
    for (const auto& [name, pane] : panes) {
        SCOPED_TRACE(name);
        ASSERT_NE(pane, nullptr);
        menuUi.Clear();
        vx::test::ClickThroughWindow(pane, Qt::RightButton, pane->rect().center());
        EXPECT_EQ(menuUi.Count(), 1u);
    }

    screen->SendMessage(WM_COMMAND, CvPanDialog::ID_ESTIMATE_NERVE_CANAL, 0);
    ASSERT_TRUE(screen->m_bNerveMarking);
    const std::size_t before = screen->m_vecNervePoints.size();
    // A point of the axial picture that the marking instructions do not cover.
    QPoint at(-1, -1);
    const CRect picture = screen->m_rcAxialImage;
    for (int y = picture.top + 10; y < picture.bottom - 10 && at.x() < 0; y += 10)
        for (int x = picture.left + 10; x < picture.right - 10 && at.x() < 0; x += 10)
            if (host->childAt(host->mapFromGlobal(AxialPane()->mapToGlobal(QPoint(x, y)))) == AxialPane())
                at = QPoint(x, y);
    ASSERT_GE(at.x(), 0);
    menuUi.Clear();
    vx::test::ClickThroughWindow(AxialPane(), Qt::RightButton, at);
    EXPECT_EQ(screen->m_vecNervePoints.size(), before + 1);
    EXPECT_EQ(menuUi.Count(), 0u) << "a mark, no menu";
}

TEST_F(ImplantInteraction, KeysThroughTheProgramsFilter)
{
    Open();
    vx::ui::VirtualTime time;
    vx::ui::InstallMessageFilter(&theApp);
    // A control point of the shown jaw, selected by a drag that ended.
    screen->m_nLastDragMode = pano.mandibleShown ? 5 : 6;
    screen->m_nLastHoverJaw = pano.mandibleShown ? 1 : 2;
    screen->m_nSelectedPoint = 2;
    vx::pano::ArchTables& jaw = pano.mandibleShown ? pano.mandible : pano.maxilla;
    ASSERT_GE(jaw.PointCount(), 2);
    const vx::pano::ArchPoint start = jaw.points[2];

    QTest::keyClick(AxialPane(), Qt::Key_Right);
    EXPECT_EQ(jaw.points[2].x, start.x + 1);
    // A letter within the repeat time moves the point again; after it, nothing.
    time.Advance(700);
    QTest::keyClick(AxialPane(), Qt::Key_A);
    EXPECT_EQ(jaw.points[2].x, start.x + 2);
    time.Advance(800);
    QTest::keyClick(AxialPane(), Qt::Key_A);
    EXPECT_EQ(jaw.points[2].x, start.x + 2);
    QTest::keyClick(AxialPane(), Qt::Key_Up);
    EXPECT_EQ(jaw.points[2].y, start.y - 1);
    time.Advance(800);

    // F2 and F3 reach the overlay commands.
    screen->commands.clear();
    QTest::keyClick(PanoPane(), Qt::Key_F2);
    QTest::keyClick(PanoPane(), Qt::Key_F3);
    EXPECT_EQ(screen->commands, (std::vector<UINT>{35247, 35185}));

    // The cross-reference key: held, it shows the marker where the mouse is over the axial picture; a point outside
    // leaves it; its release removes both markers at once.
    QTest::keyPress(AxialPane(), Qt::Key_C);
    EXPECT_EQ(screen->m_wCrossRefKey, 'C');
    const QPoint axialAt = AxialPane()->geometry().topLeft();
    const CPoint inside = AxialPoint(160, 150);
    ASSERT_TRUE(screen->TrackAxialCrossRef(axialAt.x() + inside.x, axialAt.y() + inside.y));
    screen->UpdateCrossRefMarker();
    EXPECT_EQ(screen->m_adCrossRefAxial[0][0], 160);
    EXPECT_GE(screen->m_adCrossRefPano[0][0], 0.0) << "the point maps onto the panoramic image";
    const CPoint dot = DrawnAt(kAxialSlot, 160, 149);
    EXPECT_EQ(At(AxialPane()->grab().toImage(), dot), 0xFFFF00u) << "yellow dot";
    EXPECT_FALSE(screen->TrackAxialCrossRef(axialAt.x() - 5, axialAt.y() + inside.y));
    EXPECT_TRUE(screen->m_bCrossRefInside);
    EXPECT_EQ(screen->m_adCrossRefAxial[0][0], 160);
    QTest::keyRelease(AxialPane(), Qt::Key_C);
    EXPECT_EQ(screen->m_wCrossRefKey, 0);
    EXPECT_FALSE(screen->m_bCrossRefInside);
    EXPECT_NE(At(AxialPane()->grab().toImage(), dot), 0xFFFF00u);
}

TEST_F(ImplantInteraction, WheelOverThePanes)
{
    Open();
    vx::ui::InstallMessageFilter(&theApp);
    vx::ui::InstallMouseAndCloseHook();
    ASSERT_TRUE(screen->m_pSectionControl && screen->m_pAxialControl);

    // Ctrl and one notch over the panoramic pane, 2.0 mm spacing at 0.5 mm voxels: 120 samples on, then the nearest
    // section's position.
    const int from = 60;
    screen->m_pSectionControl->m_nPosition = from;
    screen->m_pSectionControl->m_dSpacing = 2.0;
    screen->m_nSectionCount = 4;
    screen->m_aSectionPos[0] = from - 20;
    screen->m_aSectionPos[1] = from + 100;
    screen->m_aSectionPos[2] = from + 118;
    screen->m_aSectionPos[3] = from + 140;
    Wheel(PanoPane(), 120, Qt::ControlModifier);
    EXPECT_EQ(screen->m_nActiveSlot, kPanoSlot);
    EXPECT_EQ(screen->m_pSectionControl->m_nPosition, from + 118);
    EXPECT_EQ(screen->m_nCentreSection, 2);

    // Over the axial pane the slice goes down by a notch, ten with Shift.
    const int slice = screen->m_pAxialControl->m_nPosition = 40;
    Wheel(AxialPane(), 120, Qt::NoModifier);
    EXPECT_EQ(screen->m_nActiveSlot, kAxialSlot);
    EXPECT_EQ(screen->m_pAxialControl->m_nPosition, slice - 1);
    EXPECT_EQ(screen->m_nAxialSlice, slice - 1);
    Wheel(AxialPane(), -120, Qt::ShiftModifier);
    EXPECT_EQ(screen->m_nAxialSlice, slice + 9);

    // Outside the panes the wheel moves the selected control point along its normal; without normals it stays.
    screen->m_nLastDragMode = pano.mandibleShown ? 5 : 6;
    screen->m_nLastHoverJaw = pano.mandibleShown ? 1 : 2;
    screen->m_nSelectedPoint = 2;
    vx::pano::ArchTables& jaw = pano.mandibleShown ? pano.mandible : pano.maxilla;
    const vx::pano::ArchPoint start = jaw.points[2];
    screen->m_nActiveSlot = 24;
    Wheel(screen, 360, Qt::NoModifier);
    const int moved = std::abs(jaw.points[2].x - start.x) + std::abs(jaw.points[2].y - start.y);
    EXPECT_GE(moved, 5) << "six steps along the normal";
    const vx::pano::ArchPoint before = jaw.points[2];
    jaw.normals.clear();
    screen->m_nActiveSlot = 24;
    Wheel(screen, 360, Qt::NoModifier);
    EXPECT_EQ(jaw.points[2].x, before.x);
    EXPECT_EQ(jaw.points[2].y, before.y);
}

TEST_F(ImplantInteraction, ThreeDThresholdsReadoutAndRotationPreview)
{
    Open();
    vx::ui::InstallMessageFilter(&theApp);
    vx::ui::InstallMouseAndCloseHook();

    // Shift and a turn down over the 3D pane lower the thresholds by 2.
    const Study& s = TheStudy();
    std::vector<const std::int16_t*> slices(s.slices.begin(), s.slices.end());
    std::atomic<int> cancel{0};
    VRRenderParams params;
    params.ppSlices = slices.data();
    params.nColumns = params.nRows = s.spec.columns;
    params.nSlices = s.spec.slices;
    params.fVoxelSize = 4.0f;
    params.nX0 = params.nY0 = params.nZ0 = 0;
    params.nX1 = params.nY1 = 31;
    params.nZ1 = 15;
    params.pnCancel = &cancel;
    auto view = std::make_unique<CVRWnd>(host.get());
    view->SetVolume(params);
    ASSERT_TRUE(view->Create(RECT{0, 0, 64, 64}));
    ASSERT_NE(view->Job(), nullptr);
    screen->m_p3DView = view.get();
    const int low = view->Job()->TransferFunction().m_sLow;
    Wheel(screen->GetDlgItemWidget(CvPanDialog::IDC_3D_PANE), -120, Qt::ShiftModifier);
    EXPECT_EQ(screen->m_nActiveSlot, 45);
    EXPECT_EQ(view->TransferFunction().m_sLow, low - 2);
    screen->m_p3DView = nullptr;
    view.reset();

    // The window/level of the pane under the mouse, "-" for the others.
    QLabel window, level;
    screen->m_pWindowText = CWndRef(&window);
    screen->m_pLevelText = CWndRef(&level);
    screen->ShowPaneWindowLevel(kAxialSlot);
    EXPECT_EQ(window.text(), "3000");
    EXPECT_EQ(level.text(), "800");
    screen->ShowPaneWindowLevel(45);
    EXPECT_EQ(window.text(), "-");

    // The in-plane preview always turns the picture held when the turn began.
    const std::vector<BYTE> before = screen->m_bAxialZoomReady ? screen->m_pAxialZoomDisplay : screen->m_pAxialDisplay;
    screen->PreviewPaneRotation(kAxialSlot, 30.0);
    const std::vector<BYTE>& shown = screen->m_bAxialZoomReady ? screen->m_pAxialZoomDisplay : screen->m_pAxialDisplay;
    EXPECT_NE(shown, before);
    screen->PreviewPaneRotation(kAxialSlot, 0.0);
    EXPECT_EQ(shown, before);
    screen->EndPaneRotationPreview();
}

TEST_F(ImplantInteraction, SectionLabelMenus)
{
    Open();
    vx::test::ScriptedUi ui;
    screen->m_nSectionCount = 1;
    screen->m_aSectionMeasurements.assign(2, SectionMeasurements{});
    screen->SendMessage(WM_COMMAND, 35200, 0);
    for (int k = 0; k < 5; ++k) {
        // Drawn upwards, away from the labels: nothing but the number lies above an end.
        screen->BeginSectionMeasurement(1, CPoint(5 + k, 60));
        screen->TrackSectionMeasurement(1, CPoint(2 + k, 40), CPoint());
        screen->EndSectionMeasurement(1, CPoint(2 + k, 40), CPoint());
    }
    SectionMeasurements& s = screen->m_aSectionMeasurements[1];
    ASSERT_EQ(s.distanceCount, 4) << "a fifth distance drops the oldest";
    EXPECT_EQ(vx::measure::Decode(s.distance[1]).x1, 6);
    QImage cell(200, 200, QImage::Format_RGB32);
    cell.fill(Qt::black);
    std::vector<short> section(64 * 64, 100);
    {
        CDC dc(&cell);
        screen->DrawSectionMeasurements(&dc, 1, section.data(), 64, 64, CPoint(0, 0), 2.0, true, 200);
    }
    const vx::measure::LabelRect label = vx::measure::Decode(s.distance[3]).label;
    ASSERT_FALSE(label.Empty());
    // With more than one distance each line end carries its number in the box 5 px above it (the cell shows this
    // section mirrored: image column x at (63 - x) x 2).
    auto numberInk = [&](const vx::measure::Measurement& m) {
        const int ex = (63 - m.x2) * 2, ey = m.y2 * 2;
        int ink = 0;
        for (int y = ey - 15; y < ey - 5; ++y)
            for (int x = ex; x < ex + 10; ++x)
                ink += (cell.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
        return ink;
    };
    EXPECT_GT(numberInk(vx::measure::Decode(s.distance[4])), 3);
    EXPECT_FALSE(screen->OnSectionContextMenu(1, CPoint(150, 190), nullptr)) << "no label there";
    EXPECT_EQ(ui.Count(), 0u);

    ui.Answer(35206);
    ASSERT_TRUE(screen->OnSectionContextMenu(1, CPoint(label.left + 1, label.top + 1), nullptr));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.Last().items, (QStringList{"35208 &Remove Measurement", "35207 Remove &All Measurements", "-",
                                            "35206 Inactivate All &Measurements"}));
    EXPECT_FALSE(vx::measure::Decode(s.distance[1]).active);
    EXPECT_FALSE(screen->m_bMeasureArmed);
    ui.Answer(35206);
    screen->OnSectionContextMenu(1, CPoint(label.left + 1, label.top + 1), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.Last().items.last(), "35206 Activate All &Measurements");
    EXPECT_TRUE(vx::measure::Decode(s.distance[1]).active);
    ui.Answer(35208);
    screen->OnSectionContextMenu(1, CPoint(label.left + 1, label.top + 1), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.distanceCount, 3);
    EXPECT_EQ(vx::measure::Decode(s.distance[3]).x1, 9) << "the later one moved down";
    {
        CDC dc(&cell); // the cell draws again: the labels move up
        screen->DrawSectionMeasurements(&dc, 1, section.data(), 64, 64, CPoint(0, 0), 2.0, true, 200);
    }
    ui.Answer(35207);
    screen->OnSectionContextMenu(1, CPoint(label.left + 1, label.top + 1), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.distanceCount, 0);
    // A single distance has no number.
    screen->SendMessage(WM_COMMAND, 35200, 0);
    screen->BeginSectionMeasurement(1, CPoint(5, 60));
    screen->TrackSectionMeasurement(1, CPoint(2, 40), CPoint());
    screen->EndSectionMeasurement(1, CPoint(2, 40), CPoint());
    ASSERT_EQ(s.distanceCount, 1);
    cell.fill(Qt::black);
    {
        CDC dc(&cell);
        screen->DrawSectionMeasurements(&dc, 1, section.data(), 64, 64, CPoint(0, 0), 2.0, true, 200);
    }
    EXPECT_EQ(numberInk(vx::measure::Decode(s.distance[1])), 0);
}
