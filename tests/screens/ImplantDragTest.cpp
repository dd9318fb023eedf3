// The Implant screen driven by the mouse on a jaw phantom with its automatic panoramic: the leave corner, the
// window/level, pan and zoom drags, the slice controls' handles, control points, the layer, the rotation, and the 3D
// pane with its view commands.
#include "screens/implant/vPanDialog.h"
#include "screens/implant/vPanOrthos.h"

#include "app/VexaLumoraApp.h"
#include "detection/zcf/ZCFPointList.h"
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/vr/VRWnd.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ui/AppState.h"
#include "uikit/ProgramCursors.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

using HostWnd = vx::test::RecordingHostWnd;
using vx::test::ImplantPhantom;

const ImplantPhantom& Phantom()
{
    return vx::test::SmallImplantPhantom();
}

class ImplantDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.m_sVolumeMin = -1000;
        theApp.m_sVolumeMax = 3000;
        host = std::make_unique<HostWnd>();
        workup = vx::test::PrepareImplantHost(*host);
        pano = Phantom().pano;
        ASSERT_FALSE(pano.panImage.empty()) << "the phantom's panoramic";
        pano.mandibleShown = true;
        Open();
    }
    void TearDown() override
    {
        delete screen;
        host.reset();
    }

    void Open()
    {
        ImplantData d = Phantom().Data(pano, rotation, workup);
        d.mandible = true;
        screen = new CvPanDialog(host.get());
        ASSERT_TRUE(vx::test::OpenImplantScreen(*screen, *host, d, [this](CvPanDialog& opened) {
            opened.m_fnShowSwappedContourWarning = [this](BOOL show) { warnings.push_back(show != FALSE); };
        }));
    }

    QWidget* PaneWidget(int id) const { return screen->Pane(id); }
    CRect PaneRect(int id) const { return screen->PaneRect(id); }

    // The first pane point (pane coordinates, scanned in steps) whose cursor is `cursor`, starting the scan at the
    // bottom when asked.
    QPoint FindCursor(int id, int cursor, bool fromBottom = false)
    {
        const CRect r = PaneRect(id);
        for (int i = 2; i < r.Height() - 2; i += 6) {
            const int y = fromBottom ? r.Height() - 1 - i : i;
            for (int x = 2; x < r.Width() - 2; x += 6) {
                if (screen->GetCursorForPoint(CPoint(r.left + x, r.top + y)) == cursor && screen->m_nHoverJaw <= 0)
                    return QPoint(x, y);
            }
        }
        return QPoint(-1, -1);
    }

    void Press(int id, QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QTest::mousePress(PaneWidget(id), Qt::LeftButton, keys, p);
    }
    void Move(int id, QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), PaneWidget(id)->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, keys);
        QApplication::sendEvent(PaneWidget(id), &move);
    }
    void Release(int id, QPoint p) { QTest::mouseRelease(PaneWidget(id), Qt::LeftButton, Qt::NoModifier, p); }

    // The panoramic image the screen shows, computed anew from the shown jaw's curve.
    std::vector<short> FullRecompute()
    {
        vx::pano::PanoImageResult result = Recompute(pano.mandible);
        int height = 0;
        return vx::pano::ImplantPanoCopy(result.image, result.width, result.height, false, 0, -1000, height);
    }
    // The image and normal table of `jaw`'s curve as a full computation gives them.
    vx::pano::PanoImageResult Recompute(const vx::pano::ArchTables& jaw)
    {
        vx::pano::PanoImageInputs in;
        in.slices = Phantom().slices.data();
        in.columns = in.rows = 320;
        in.sliceCount = 90;
        in.voxelSize = 0.5;
        in.slabMm = screen->m_nLayerThicknessMand * 0.5;
        in.displayMode = theApp.m_aViewMode[29].nMode;
        in.rotation = &rotation;
        vx::pano::PanoImageResult result;
        EXPECT_EQ(vx::pano::ComputePanoImage(jaw.curve, in, -1000, result), vx::pano::PanoImageStatus::Ok);
        return result;
    }

    // The jaw's normal table is the one its curve gives, and the centre cell shows the section cut on it.
    void ExpectTablesAndSectionsFollow(const vx::pano::ArchTables& jaw)
    {
        const std::vector<vx::pano::ArchNormal> expected = Recompute(jaw).normals;
        ASSERT_EQ(jaw.normals.size(), expected.size());
        ASSERT_GT(jaw.normals.size(), 50u);
        EXPECT_EQ(std::lround(jaw.normals[0].x1), jaw.SampleCount());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const vx::pano::ArchNormal &a = jaw.normals[k], &b = expected[k];
            ASSERT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.cx == b.cx && a.cy == b.cy)
                << "normal record " << k;
        }
        EXPECT_EQ(screen->m_nCurveLength, jaw.SampleCount());
        const CvPanOrthos* cell = screen->m_pOrthoWindows[std::size_t(screen->CentreCell())];
        ASSERT_TRUE(cell && cell->m_pSection);
        ASSERT_TRUE(cell->m_pSection->m_bComputed);
        struCrossSection fresh;
        fresh.m_nPosition = cell->m_pSection->m_nPosition;
        vx::implant::SectionImageInputs in;
        in.slices = Phantom().slices.data();
        in.columns = in.rows = 320;
        in.sliceCount = 90;
        in.normals = &expected;
        in.width = cell->m_nWidth;
        in.height = cell->m_nHeight;
        in.thickness = screen->SectionThickness();
        in.displayMode = cell->m_nProjection;
        in.rotation = &rotation;
        in.rightToLeft = cell->m_nSection < screen->FindNearestCrossSection(screen->UpdateArchFrontSample());
        in.volumeMin = -1000;
        ASSERT_TRUE(vx::implant::ComputeSectionImage(in, fresh));
        EXPECT_EQ(cell->m_pSection->m_psImage, fresh.m_psImage);
        // Bone is cut: the section is not the fill.
        const auto [lo, hi] = std::minmax_element(fresh.m_psImage.begin(), fresh.m_psImage.end());
        EXPECT_GT(*hi - *lo, 500);
    }

    std::unique_ptr<HostWnd> host;
    CvPanDialog* screen = nullptr;
    vx::pano::PanoState pano;
    CVolumeRotation rotation;
    QString workup;
    std::vector<bool> warnings;
};

TEST_F(ImplantDragTest, LeaveCornerPostsTheLeaveCommand)
{
    const CRect axial = PaneRect(CvPanDialog::IDC_AXIAL_PANE);
    EXPECT_EQ(screen->GetCursorForPoint(CPoint(axial.left + 39, axial.top + 39)), CvPanDialog::kCursorLeave);
    EXPECT_NE(screen->GetCursorForPoint(CPoint(axial.left + 41, axial.top + 20)), CvPanDialog::kCursorLeave);
    Press(CvPanDialog::IDC_AXIAL_PANE, QPoint(10, 10));
    Release(CvPanDialog::IDC_AXIAL_PANE, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(host->Count(WM_COMMAND, CvPanDialog::ID_LEAVE_SCREEN), 1);
    EXPECT_EQ(screen->m_nDragMode, 0);
    // The 3D pane's place is slot 45.
    const CRect view = PaneRect(CvPanDialog::IDC_3D_PANE);
    EXPECT_EQ(screen->GetCursorForPoint(CPoint(view.left + 5, view.top + 5)), CvPanDialog::kCursorArrow);
    EXPECT_EQ(screen->m_nActiveSlot, 45);

    // Each zone the mouse passes over shows the program's own cursor of what a press there does.
    auto shown = [&](int id, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), PaneWidget(id)->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(PaneWidget(id), &move);
        return PaneWidget(id)->cursor().pixmap().toImage();
    };
    const QPoint pan = FindCursor(CvPanDialog::IDC_AXIAL_PANE, CvPanDialog::kCursorPan);
    const QPoint wl = FindCursor(CvPanDialog::IDC_AXIAL_PANE, CvPanDialog::kCursorWL);
    const QPoint zoom = FindCursor(CvPanDialog::IDC_AXIAL_PANE, CvPanDialog::kCursorZoom);
    ASSERT_GE(pan.x(), 0);
    ASSERT_GE(wl.x(), 0);
    ASSERT_GE(zoom.x(), 0);
    const struct {
        QPoint at;
        int cursor;
    } zones[] = {{QPoint(10, 10), CvPanDialog::kCursorLeave}, {pan, CvPanDialog::kCursorPan},
                 {wl, CvPanDialog::kCursorWL}, {zoom, CvPanDialog::kCursorZoom}};
    for (const auto& z : zones) {
        const QImage picture = shown(CvPanDialog::IDC_AXIAL_PANE, z.at);
        EXPECT_EQ(screen->m_nCursor, z.cursor);
        EXPECT_FALSE(picture.isNull()) << z.cursor;
        EXPECT_EQ(picture, vx::ui::ProgramCursor(z.cursor).pixmap().toImage()) << z.cursor;
        EXPECT_EQ(PaneWidget(CvPanDialog::IDC_AXIAL_PANE)->cursor().hotSpot(), vx::ui::ProgramCursor(z.cursor).hotSpot());
    }
}

TEST_F(ImplantDragTest, PaneDragsStayInsideTheirPaneAndEndAtTheRelease)
{
    // Window/level: +40 each at the first move without moving; far outside, the point stays on the pane's edge.
    const QPoint wl = FindCursor(CvPanDialog::IDC_AXIAL_PANE, CvPanDialog::kCursorWL);
    ASSERT_GE(wl.x(), 0);
    Press(CvPanDialog::IDC_AXIAL_PANE, wl);
    EXPECT_EQ(screen->m_nDragMode, 4);
    Move(CvPanDialog::IDC_AXIAL_PANE, wl);
    const WindowLevelPair first = theApp.m_aWindowLevel[31].Pair(1, 0);
    EXPECT_EQ(first.sWindow, 3040);
    EXPECT_EQ(first.sLevel, 840);
    Move(CvPanDialog::IDC_AXIAL_PANE, wl + QPoint(-10, 3));
    EXPECT_EQ(theApp.m_aWindowLevel[31].Pair(1, 0).sWindow, 3000 + 12 * 20);
    EXPECT_EQ(theApp.m_aWindowLevel[31].Pair(1, 0).sLevel, 800 - 20);
    Move(CvPanDialog::IDC_AXIAL_PANE, QPoint(-5000, 5000));
    EXPECT_EQ(theApp.m_aWindowLevel[31].Pair(1, 0).sLevel, std::max(-1000, 800 + (wl.y() - (PaneRect(CvPanDialog::IDC_AXIAL_PANE).Height() - 1) + 2) * 20));
    Release(CvPanDialog::IDC_AXIAL_PANE, QPoint(-5000, 5000));
    EXPECT_EQ(screen->m_nDragMode, 0);
    EXPECT_EQ(screen->m_bDragClipped, 0);

    // Pan of the panoramic pane: moved by the clamped distance only.
    const CRect pano = PaneRect(CvPanDialog::IDC_PANO_PANE);
    const QPoint pan = FindCursor(CvPanDialog::IDC_PANO_PANE, CvPanDialog::kCursorPan);
    ASSERT_GE(pan.x(), 0);
    const CPoint panBefore = screen->m_ptPanoPan;
    Press(CvPanDialog::IDC_PANO_PANE, pan);
    EXPECT_EQ(screen->m_nDragMode, 14);
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(9000, 9000));
    EXPECT_EQ(screen->m_ptPanoPan.x, panBefore.x + pano.Width() - 1 - pan.x());
    EXPECT_EQ(screen->m_ptPanoPan.y, panBefore.y + pano.Height() - 1 - pan.y());
    Release(CvPanDialog::IDC_PANO_PANE, QPoint(9000, 9000));
    EXPECT_EQ(screen->m_nDragMode, 0);

    // Zoom: up stops at 5, down at 0.25.
    const QPoint low = FindCursor(CvPanDialog::IDC_AXIAL_PANE, CvPanDialog::kCursorZoom, true);
    ASSERT_GE(low.x(), 0);
    Press(CvPanDialog::IDC_AXIAL_PANE, low);
    EXPECT_EQ(screen->m_nDragMode, 15);
    Move(CvPanDialog::IDC_AXIAL_PANE, low - QPoint(0, 5000));
    EXPECT_DOUBLE_EQ(screen->m_dAxialZoom, 5.0);
    Release(CvPanDialog::IDC_AXIAL_PANE, low - QPoint(0, 5000));
    const QPoint high = FindCursor(CvPanDialog::IDC_AXIAL_PANE, CvPanDialog::kCursorZoom);
    ASSERT_GE(high.x(), 0);
    screen->m_dAxialZoom = 1.0;
    Press(CvPanDialog::IDC_AXIAL_PANE, high);
    Move(CvPanDialog::IDC_AXIAL_PANE, high + QPoint(0, 5000));
    EXPECT_DOUBLE_EQ(screen->m_dAxialZoom, 0.25);
    Release(CvPanDialog::IDC_AXIAL_PANE, high + QPoint(0, 5000));
    EXPECT_EQ(screen->m_nDragMode, 0);
}

TEST_F(ImplantDragTest, SliceControlHandles)
{
    const CRect pano = PaneRect(CvPanDialog::IDC_PANO_PANE);
    int part = -1;
    // The section marker dragged far left stops where every section still lies inside the curve.
    const CPoint sectionGrip = screen->m_pSectionControl->m_ptCentreGrip;
    ASSERT_EQ(screen->HitTestSliceControls(CPoint(pano.left + sectionGrip.x, pano.top + sectionGrip.y), part), 1);
    ASSERT_EQ(part, 0);
    Press(CvPanDialog::IDC_PANO_PANE, QPoint(sectionGrip.x, sectionGrip.y));
    EXPECT_EQ(screen->m_nDragMode, 8);
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(-5000, sectionGrip.y));
    const CSliceControl& section = *screen->m_pSectionControl;
    const int half = screen->m_nOrthoWindows / 2;
    // The centre is a section of the set (its positions stay), so the first cell's slab starts within a spacing and
    // a half of the curve's start.
    EXPECT_GE(section.m_nPosition - half * section.m_nSpacingPixels - section.m_nThicknessPixels / 2, 0);
    EXPECT_LT(section.m_nPosition - half * section.m_nSpacingPixels - section.m_nThicknessPixels / 2,
              section.m_nSpacingPixels * 3 / 2 + 1);
    EXPECT_EQ(section.m_nPosition, screen->m_aSectionPos[std::size_t(screen->m_nCentreSection)]);
    EXPECT_EQ(screen->m_nCentrePosition, section.m_nPosition);
    Release(CvPanDialog::IDC_PANO_PANE, QPoint(-5000, sectionGrip.y));
    EXPECT_EQ(screen->m_nDragMode, 0);
    screen->OnPaint();

    // The section marker's thickness handle dragged 400 pixels right stops at 50 pixels, spacing alike.
    const CPoint bar = screen->m_pSectionControl->m_ptBarGrip;
    ASSERT_EQ(screen->HitTestSliceControls(CPoint(pano.left + bar.x, pano.top + bar.y), part), 1);
    ASSERT_EQ(part, 1);
    Press(CvPanDialog::IDC_PANO_PANE, QPoint(bar.x, bar.y));
    EXPECT_EQ(screen->m_nDragMode, 11);
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(bar.x + 400, bar.y));
    EXPECT_EQ(screen->m_pSectionControl->m_nThicknessPixels, 50);
    EXPECT_EQ(screen->m_pSectionControl->m_nSpacingPixels, 50);
    EXPECT_DOUBLE_EQ(screen->m_pSectionControl->m_dThickness, 25.0);
    Release(CvPanDialog::IDC_PANO_PANE, QPoint(bar.x + 400, bar.y));
    EXPECT_EQ(screen->m_nDragMode, 0);

    // The axial marker's position handle moves the axial slice by the pane's zoom, kept inside the volume.
    screen->OnPaint();
    const CPoint centre = screen->m_pAxialControl->m_ptCentreGrip;
    ASSERT_EQ(screen->HitTestSliceControls(CPoint(pano.left + centre.x, pano.top + centre.y), part), 2);
    ASSERT_EQ(part, 0);
    const int before = screen->m_nAxialSlice;
    Press(CvPanDialog::IDC_PANO_PANE, QPoint(centre.x, centre.y));
    EXPECT_EQ(screen->m_nDragMode, 9);
    const int dy = static_cast<int>(std::ceil(5 * screen->m_dPanoZoom));
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(centre.x, centre.y + dy));
    EXPECT_EQ(screen->m_nAxialSlice, before + static_cast<int>(dy / screen->m_dPanoZoom));
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(centre.x, 100000));
    EXPECT_LE(screen->m_nAxialSlice, 89);
    Release(CvPanDialog::IDC_PANO_PANE, QPoint(centre.x, 100000));
    EXPECT_EQ(screen->m_pAxialControl->m_nPosition, screen->m_nAxialSlice);
}

TEST_F(ImplantDragTest, ControlPointDragSwapsReversedEndsAndRecomputesAfterTheTimer)
{
    const std::vector<vx::pano::ArchPoint>& copy = screen->m_pPanePointsMand;
    ASSERT_GE(copy.size(), 3u);
    const int n = copy[0].x;
    ASSERT_EQ(n, pano.mandible.PointCount());
    const CRect axial = PaneRect(CvPanDialog::IDC_AXIAL_PANE);
    const QPoint last(copy[std::size_t(n)].x, copy[std::size_t(n)].y);
    ASSERT_EQ(screen->GetCursorForPoint(CPoint(axial.left + last.x(), axial.top + last.y())), CvPanDialog::kCursorCross);
    ASSERT_EQ(screen->m_nHoverJaw, 1);
    ASSERT_EQ(screen->m_nHoverPoint, n);
    const vx::pano::ArchPoint firstBefore = pano.mandible.points[1];
    // For review: the axial pane with the curve, its control points and slab, beside the test program.
    const QImage picture = screen->Pane(CvPanDialog::IDC_AXIAL_PANE)->Picture();
    picture.save(QDir::current().filePath("implant-arch-curve.png"));
    // Control points are blue dots where the pane copy says.
    for (int k = 1; k <= n; ++k)
        EXPECT_EQ(picture.pixel(copy[std::size_t(k)].x, copy[std::size_t(k)].y) & 0xFFFFFF, 0x0000FFu) << k;

    // The last point dragged far left of the first: the curve follows at once and the warning shows.
    Press(CvPanDialog::IDC_AXIAL_PANE, last);
    EXPECT_EQ(screen->m_nDragMode, 5);
    Move(CvPanDialog::IDC_AXIAL_PANE, QPoint(-3000, last.y()));
    const vx::pano::ArchPoint moved = pano.mandible.points[std::size_t(n)];
    EXPECT_LT(moved.x, firstBefore.x);
    // Kept 10 pixels inside the pane.
    EXPECT_EQ(moved.x, screen->m_ptPointAtPress.x - static_cast<int>((last.x() - 10) / screen->m_dAxialZoom));
    ASSERT_FALSE(warnings.empty());
    EXPECT_TRUE(warnings.back());
    Release(CvPanDialog::IDC_AXIAL_PANE, QPoint(-3000, last.y()));

    // The release swaps the two ends, hides the warning and starts timer 2200 for a small volume at 100 ms.
    EXPECT_EQ(pano.mandible.points[1].x, moved.x);
    EXPECT_EQ(pano.mandible.points[std::size_t(n)].x, firstBefore.x);
    EXPECT_FALSE(warnings.back());
    EXPECT_EQ(screen->m_nDragMode, 0);
    EXPECT_EQ(screen->m_nHoverJaw, -1);
    EXPECT_EQ(screen->m_nLastDragMode, 5);
    EXPECT_EQ(screen->m_nDragEndTimerMs, 100u);

    // The timer's recompute gives the panoramic image of the moved curve.
    screen->SendMessage(WM_TIMER, CvPanDialog::TIMER_DRAG_ENDED, 0);
    EXPECT_EQ(screen->m_psPanoImage, FullRecompute());

    // A volume of 200 MiB or more waits 3000 ms.
    CvPanDialog big(nullptr);
    ImplantData data;
    data.columns = data.rows = 512;
    data.sliceCount = 400;
    big.SetData(data);
    EXPECT_EQ(big.DragEndedDelay(), 3000u);
}

TEST_F(ImplantDragTest, CurveEditsAndJawSwitchGiveTheSectionsTheirNewNormalsAndStoreTheCurve)
{
    // The front control point dragged 24 pixels towards the lips.
    const std::vector<vx::pano::ArchPoint>& copy = screen->m_pPanePointsMand;
    const int n = copy[0].x;
    const int front = (n + 1) / 2;
    const QPoint at(copy[std::size_t(front)].x, copy[std::size_t(front)].y);
    ASSERT_EQ(screen->GetCursorForPoint(CPoint(PaneRect(CvPanDialog::IDC_AXIAL_PANE).left + at.x(),
                                               PaneRect(CvPanDialog::IDC_AXIAL_PANE).top + at.y())),
              CvPanDialog::kCursorCross);
    const std::size_t samplesBefore = pano.mandible.normals.size();
    int replaced = 0;
    int replacing = 0;
    screen->m_fnPanoramicReplaced = [&](bool done) { ++(done ? replaced : replacing); };
    Press(CvPanDialog::IDC_AXIAL_PANE, at);
    ASSERT_EQ(screen->m_nDragMode, 5);
    Move(CvPanDialog::IDC_AXIAL_PANE, at - QPoint(0, 24));
    Release(CvPanDialog::IDC_AXIAL_PANE, at - QPoint(0, 24));
    const vx::pano::ArchPoint moved = pano.mandible.points[std::size_t(front)];
    screen->SendMessage(WM_TIMER, CvPanDialog::TIMER_DRAG_ENDED, 0);
    EXPECT_NE(pano.mandible.normals.size(), samplesBefore);
    ExpectTablesAndSectionsFollow(pano.mandible);
    EXPECT_EQ(replacing, 1);
    EXPECT_EQ(replaced, 1);
    // For review: the screen after the drag, beside the test program.
    screen->grab().save(QDir::current().filePath("implant-after-point-drag.png"));
    // The caches hold the moved curve: a later opening reads it back.
    vx::pano::PanoState stored;
    vx::pano::PanoStatusFiles files(stored);
    files.m_szWorkupFolder = workup;
    files.m_nSlices = 90;
    ASSERT_TRUE(files.ReadContoursFile(true));
    ASSERT_GT(stored.mandible.points.size(), std::size_t(front));
    EXPECT_EQ(stored.mandible.points[std::size_t(front)].x, moved.x);
    EXPECT_EQ(stored.mandible.points[std::size_t(front)].y, moved.y);
    EXPECT_TRUE(QFile::exists(workup + "/Params.bin"));
    EXPECT_TRUE(files.FindCachedPanoImage(theApp.m_aViewMode[29].nMode));

    // The maxilla's line grabbed on the panoramic pane switches the jaw: its sections are cut on its own table.
    ASSERT_GE(pano.maxilla.slice, 0);
    ASSERT_GT(pano.maxilla.SampleCount(), 50);
    pano.maxilla.normals.clear();
    const CRect image = screen->m_rcPanoImage;
    const QPoint line(image.CenterPoint().x, image.top + static_cast<int>(pano.maxilla.slice * screen->m_dPanoZoom));
    const CRect panoPane = PaneRect(CvPanDialog::IDC_PANO_PANE);
    ASSERT_EQ(screen->GetCursorForPoint(CPoint(panoPane.left + line.x(), panoPane.top + line.y())),
              CvPanDialog::kCursorSizeNS);
    Press(CvPanDialog::IDC_PANO_PANE, line);
    ASSERT_EQ(screen->m_nDragMode, 25);
    Release(CvPanDialog::IDC_PANO_PANE, line);
    EXPECT_FALSE(pano.mandibleShown);
    EXPECT_FALSE(screen->Data().mandible);
    ExpectTablesAndSectionsFollow(pano.maxilla);
    EXPECT_EQ(replacing, 2);
    EXPECT_EQ(replaced, 2);
    screen->OnPaint();
    screen->grab().save(QDir::current().filePath("implant-after-jaw-switch.png"));
}

TEST_F(ImplantDragTest, LayerDragMovesEveryPointAlongItsNormal)
{
    const CRect pano_ = PaneRect(CvPanDialog::IDC_PANO_PANE);
    ASSERT_EQ(screen->m_pLayerControl->m_nPosition, 0);
    // The layer's label counts voxels across the curve in the slice (0.5 mm), not slices (1 mm apart).
    EXPECT_DOUBLE_EQ(screen->m_pLayerControl->m_dThickness, screen->m_pLayerControl->m_nThicknessPixels * 0.5);
    const CPoint grip = screen->m_pLayerControl->m_ptCentreGrip;
    int part = -1;
    ASSERT_EQ(screen->HitTestSliceControls(CPoint(pano_.left + grip.x, pano_.top + grip.y), part), 3);
    ASSERT_EQ(part, 0);
    const std::vector<vx::pano::ArchPoint> before = pano.mandible.points;
    Press(CvPanDialog::IDC_PANO_PANE, QPoint(grip.x, grip.y));
    EXPECT_EQ(screen->m_nDragMode, 10);
    ASSERT_GE(screen->m_pLayerBaseMand.size(), std::size_t(before[0].x) + 1);
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(grip.x, grip.y - 40));
    EXPECT_EQ(screen->m_pLayerControl->m_nPosition, 10);
    const int n = before[0].x;
    for (int k = 1; k <= n; ++k) {
        const double d = std::hypot(pano.mandible.points[std::size_t(k)].x - before[std::size_t(k)].x,
                                    pano.mandible.points[std::size_t(k)].y - before[std::size_t(k)].y);
        EXPECT_GE(d, 8.9) << k;
        EXPECT_LE(d, 10.01) << k;
    }
    Release(CvPanDialog::IDC_PANO_PANE, QPoint(grip.x, grip.y - 40));
    EXPECT_EQ(screen->m_nDragMode, 0);
    EXPECT_EQ(screen->m_nCurveLength, pano.mandible.SampleCount());
    EXPECT_EQ(screen->m_psPanoImage, FullRecompute());
}

TEST_F(ImplantDragTest, RotationDragRecomputesAtItsReleaseAndFreesItsPicture)
{
    const CRect axial = PaneRect(CvPanDialog::IDC_AXIAL_PANE);
    const QPoint corner(axial.Width() - 20, axial.Height() - 20);
    EXPECT_EQ(screen->GetCursorForPoint(CPoint(axial.left + corner.x(), axial.top + corner.y())),
              CvPanDialog::kCursorRotate);
    const std::vector<short> before = screen->m_psPanoImage;
    Press(CvPanDialog::IDC_AXIAL_PANE, corner);
    EXPECT_EQ(screen->m_nDragMode, 28);
    EXPECT_FALSE(screen->m_pRotationHold.empty());
    Move(CvPanDialog::IDC_AXIAL_PANE, corner - QPoint(60, 0));
    EXPECT_TRUE(rotation.IsRotated());
    Release(CvPanDialog::IDC_AXIAL_PANE, corner - QPoint(60, 0));
    EXPECT_EQ(screen->m_nDragMode, 0);
    EXPECT_TRUE(screen->m_pRotationHold.empty());
    EXPECT_NE(theApp.m_adRotationAngles[0] * theApp.m_adRotationAngles[0]
                  + theApp.m_adRotationAngles[1] * theApp.m_adRotationAngles[1]
                  + theApp.m_adRotationAngles[2] * theApp.m_adRotationAngles[2],
              0.0);
    EXPECT_EQ(screen->m_bNotifyMainOnClose, 1);
    EXPECT_NE(screen->m_psPanoImage, before);
    EXPECT_EQ(screen->m_psPanoImage, FullRecompute());

    // The screen closing during a rotation drag frees the saved picture.
    Press(CvPanDialog::IDC_AXIAL_PANE, corner);
    ASSERT_FALSE(screen->m_pRotationHold.empty());
    screen->CloseScreen();
    EXPECT_TRUE(screen->m_pRotationHold.empty());
    EXPECT_EQ(screen->m_p3DView, nullptr);
}

TEST_F(ImplantDragTest, ThreeDPaneShowsTheJawsAndTurnsWithTheViewCommands)
{
    ASSERT_NE(screen->m_p3DView, nullptr);
    const vx::implant::VolumeBox expected =
        vx::implant::Compute3DBox(320, 320, 90, 1.0, pano.mandible.slice, pano.maxilla.slice);
    EXPECT_EQ(screen->m_3DBox.z0, expected.z0);
    EXPECT_EQ(screen->m_3DBox.z1, expected.z1);
    EXPECT_EQ(screen->m_3DBox.x1, 319);
    EXPECT_EQ(screen->m_p3DView->parentWidget(), screen->Pane(CvPanDialog::IDC_3D_PANE));

    struct Case {
        UINT id;
        int x, y, z;
    } cases[] = {{35191, 0, 180, 0}, {35190, 0, -90, 0}, {35192, 0, 90, 0},
                 {35193, 90, 0, 0},  {35189, -90, 0, 0}, {35188, 0, 0, 0}};
    for (const Case& c : cases) {
        screen->SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_EQ(screen->m_p3DView->AngleX(), c.x) << c.id;
        EXPECT_EQ(screen->m_p3DView->AngleY(), c.y) << c.id;
        EXPECT_EQ(screen->m_p3DView->AngleZ(), c.z) << c.id;
    }

    // The front view's picture: lit where the box holds bone, as a thresholded projection along y shows it.
    CVRWnd* view = screen->m_p3DView;
    QElapsedTimer clock;
    clock.start();
    auto lit = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) > 20 ? 1 : 0;
        return n;
    };
    bool ready = false;
    while (!ready && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ready = view->Job() && view->Job()->IsReady() && !view->Job()->IsBusy() && view->Canvas().IsCreated()
                && lit(view->Canvas().Image()) > 0;
    }
    ASSERT_TRUE(ready) << "no picture of the jaws";
    const QImage picture = view->Canvas().Image();
    // Every lit column of the picture lies within the columns where the box holds bone.
    const vx::implant::VolumeBox& box = screen->m_3DBox;
    int boneFirst = 1 << 30, boneLast = -1;
    for (int z = box.z0; z <= box.z1; ++z)
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x)
                if (Phantom().slices[std::size_t(z)][y * 320 + x] > 1000) {
                    boneFirst = std::min(boneFirst, x);
                    boneLast = std::max(boneLast, x);
                }
    ASSERT_GE(boneLast, boneFirst);
    int litFirst = 1 << 30, litLast = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) > 20) {
                litFirst = std::min(litFirst, x);
                litLast = std::max(litLast, x);
            }
    // The bone's extent across the box, as a share of its width, is the lit extent's share of the picture.
    const double boneShare = double(boneLast - boneFirst + 1) / (box.x1 - box.x0 + 1);
    const double litShare = double(litLast - litFirst + 1) / picture.width();
    EXPECT_NEAR(litShare, boneShare, 0.25);

    // Mouse moves over the 3D view make it the active pane (for the wheel and the menu).
    screen->m_nActiveSlot = 24;
    QMouseEvent over(QEvent::MouseMove, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &over);
    EXPECT_EQ(screen->m_nActiveSlot, 45);

    // "Show Volume" hands the same box again; without the pane every command does nothing.
    screen->m_bShowSectionVolume = 1;
    screen->SendMessage(WM_COMMAND, CvPanDialog::ID_SHOW_VOLUME, 0);
    EXPECT_EQ(screen->m_bShowSectionVolume, 0);
    screen->Destroy3DView();
    EXPECT_EQ(screen->m_p3DView, nullptr);
    screen->SendMessage(WM_COMMAND, 35191, 0);
    screen->SendMessage(WM_COMMAND, CvPanDialog::ID_SHOW_VOLUME, 0);
    EXPECT_EQ(screen->m_n3DAngleY, 0);
}

} // namespace

namespace {

TEST_F(ImplantDragTest, ZavrinContoursDrawnWithTheirNormalsAndFront)
{
    delete screen;
    screen = nullptr;
    // Contour lists from slice 10: each an arc of 100 points whose lowest y lies at index 60.
    const int top = 10, lower = 80, count = 100;
    CZCFPointListArray lists;
    ASSERT_TRUE(lists.Allocate(count, lower - top + 1));
    for (int l = 0; l < lists.m_nCount; ++l) {
        for (int i = 0; i < count; ++i) {
            const float y = 220.0f - 0.02f * float(count - 1 - std::abs(i - 60)) * float(count - 1 - std::abs(i - 60));
            lists.m_pLists[l].Append({60.0f + 2.0f * i, y, float(top + l), 0.0f, 1.0f});
        }
    }
    std::vector<short> zcf;
    ImplantData d = Phantom().Data(pano, rotation, workup);
    vx::test::SetZavrinData(d, zcf, top, lower, count);
    screen = new CvPanDialog(host.get());
    ASSERT_TRUE(vx::test::OpenImplantScreen(*screen, *host, d,
                                            [&](CvPanDialog& opened) { opened.SetZavrinContours(&lists, 10.0, 0.5); }));

    EXPECT_EQ(screen->m_nZcfSliceMand, 45);
    EXPECT_EQ(screen->FindZavrinContourMinY(), 60);
    const QImage firstPaint = screen->Pane(CvPanDialog::IDC_AXIAL_PANE)->Picture();
    // The sections are built before the first paint makes the slice controls: their normal table is there already.
    ASSERT_EQ(screen->m_ZcfNormals.size(), std::size_t(vx::implant::kZavrinNormalRecords));
    EXPECT_EQ(screen->m_ZcfNormals[0].x1, count);
    screen->BuildZavrinNormals();
    ASSERT_EQ(screen->m_ZcfNormals.size(), std::size_t(vx::implant::kZavrinNormalRecords));
    EXPECT_EQ(screen->m_ZcfNormals[0].x1, count);
    EXPECT_DOUBLE_EQ(screen->m_ZcfNormals[60].cx, 60.0f + 2.0f * 59);

    // The contour of the jaw's slice is drawn in green from point 20 on; the first 20 points are left out.
    const QImage axial = screen->PaintAxialPane();
    const double zoom = screen->m_dAxialZoom;
    const CPoint origin = screen->m_rcAxialImage.TopLeft();
    auto greenNear = [&](int i) {
        const ZCFPoint& p = lists.m_pLists[45 - top].m_pPoints[i];
        const int x = origin.x + static_cast<int>(p.x * zoom), y = origin.y + static_cast<int>(p.y * zoom);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < axial.width() && y + dy < axial.height()
                    && (axial.pixel(x + dx, y + dy) & 0xFFFFFF) == 0x00FF00u)
                    return true;
        return false;
    };
    EXPECT_TRUE(greenNear(50));
    EXPECT_FALSE(greenNear(5));
    // The first paint already has the slab's two borders in blue, 9.5 voxels either side along the normal (0, 1).
    auto blueNear = [&](const QImage& picture, double x, double y) {
        const int px = origin.x + static_cast<int>(x * zoom), py = origin.y + static_cast<int>(y * zoom);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (picture.valid(px + dx, py + dy) && (picture.pixel(px + dx, py + dy) & 0xFFFFFF) == 0x0000FFu)
                    return true;
        return false;
    };
    const ZCFPoint& middle = lists.m_pLists[45 - top].m_pPoints[50];
    for (const QImage& picture : {firstPaint, axial}) {
        EXPECT_TRUE(blueNear(picture, middle.x, middle.y + 9.5));
        EXPECT_TRUE(blueNear(picture, middle.x, middle.y - 9.5));
    }
    // The 3D pane's box follows the Zavrin slices.
    EXPECT_EQ(screen->m_3DBox.z1, 55); // 10 mm above the mandible's slice 45
    EXPECT_EQ(screen->m_3DBox.z0, 0);

    // A Zavrin distance's true 3-D length is that of the contour points its ends stand for (point 20 of row 5 and
    // point 50 of row 25: slices 15 and 35).
    vx::measure::Measurement m;
    m.x1 = 20, m.y1 = 5, m.x2 = 50, m.y2 = 25;
    const ZCFPoint& a = lists.m_pLists[5].m_pPoints[20];
    const ZCFPoint& b = lists.m_pLists[25].m_pPoints[50];
    const std::optional<double> mm = screen->PaneTrueDistanceMm(46, m);
    ASSERT_TRUE(mm.has_value());
    EXPECT_NEAR(*mm, std::hypot((b.x - a.x) * 0.5, (b.y - a.y) * 0.5, (b.z - a.z) * 1.0), 1e-4);
    // The canal overlay of the Zavrin pane: a canal point on that contour point lands in row 25, column 50.
    vx::implant::NerveCanalSet set;
    set.right = {{std::int32_t(b.x), std::int32_t(b.y), std::int32_t(b.z)}, {10, 10, 10}};
    theApp.m_pNerveCanalPoints = vx::implant::MakeNerveCanalBlock(set);
    theApp.m_bNerveCanalOverlay = 1;
    screen->DrawNerveCanalOverlay(CvPanDialog::kNerveViewZcf);
    const std::vector<vx::implant::PixelPoint>& projected = screen->m_aNerveProjected[2];
    ASSERT_EQ(projected.size(), 1u);
    EXPECT_EQ(projected[0].x, 50);
    EXPECT_EQ(projected[0].y, 25);
    theApp.m_bNerveCanalOverlay = 0;
    std::free(std::exchange(theApp.m_pNerveCanalPoints, nullptr));

    // The layer control's MIP command and its slab drag have the main window make the Zavrin image again, in the
    // new mode and with the new slab; the screen shows what it made.
    std::vector<short> remade(std::size_t(count) * (lower - top), 900);
    std::vector<std::pair<int, double>> asked;
    screen->m_fnRecomputeZavrin = [&](int mode, double slabMm, CvPanDialog::ZavrinImage& out) {
        asked.emplace_back(mode, slabMm);
        out = {remade.data(), count, lower - top};
        return true;
    };
    screen->m_pLayerControl->m_bMenuOpen = 1;
    screen->OnShowAsMipOrRadiograph(CvPanDialog::ID_SHOW_AS_MIP);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, 0);
    EXPECT_DOUBLE_EQ(asked[0].second, 10.0);
    EXPECT_EQ(screen->m_psZcfImage, remade.data());
    const CPoint grip = screen->m_pLayerControl->m_ptBarGrip;
    const CRect panoPane = PaneRect(CvPanDialog::IDC_PANO_PANE);
    int part = -1;
    ASSERT_EQ(screen->HitTestSliceControls(CPoint(panoPane.left + grip.x, panoPane.top + grip.y), part), 3);
    Press(CvPanDialog::IDC_PANO_PANE, QPoint(grip.x, grip.y));
    ASSERT_EQ(screen->m_nDragMode, 13);
    Move(CvPanDialog::IDC_PANO_PANE, QPoint(grip.x, grip.y - 8));
    Release(CvPanDialog::IDC_PANO_PANE, QPoint(grip.x, grip.y - 8));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, 0);
    EXPECT_DOUBLE_EQ(asked[1].second, screen->m_pLayerControl->m_nThicknessPixels * 0.5);
    EXPECT_NE(asked[1].second, 10.0);

    // Grabbing the maxilla's slice line switches the jaw, and the main window is told.
    std::vector<bool> jaws;
    screen->m_fnJawChanged = [&](bool mandible) { jaws.push_back(mandible); };
    ASSERT_EQ(screen->m_nZcfSliceMax, top);
    const QPoint line(screen->m_rcZcfImage.left + int(40 * screen->m_dZcfZoom), screen->m_rcZcfImage.top);
    QTest::mouseMove(PaneWidget(CvPanDialog::IDC_PANO_PANE), line);
    Press(CvPanDialog::IDC_PANO_PANE, line);
    Release(CvPanDialog::IDC_PANO_PANE, line);
    EXPECT_EQ(jaws, std::vector<bool>{false});
}

} // namespace
