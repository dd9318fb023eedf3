// The MPR screen under the offscreen platform over a small head phantom: the initial refresh's common fit zoom, the
// linked indicators, the modes that exclude each other, the explore playback on the test clock, the display-mode
// switch, the rotation reset reported once at close, the state kept across closing and reopening, and the report's
// steering of one plane.
#include "screens/mpr/vMPRDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/VirtualTime.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "screens/pipeline/model/PaneDrags.h"
#include "volume/VolumeRotation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

namespace mpr = vx::mpr;
namespace pl = vx::pipeline;
using vx::test::RecordingHostWnd;

constexpr double kPi = 3.14159265358979323846;

struct MPRPhantom {
    vx::studygen::PhantomVolume volume;
    std::vector<std::int16_t*> slices;

    MPRPhantom()
    {
        vx::studygen::PhantomSpec spec;
        spec.columns = spec.rows = 64;
        spec.slices = 48;
        spec.voxelSizeMm = spec.sliceSpacingMm = 0.4;
        spec.threads = 2;
        volume = vx::studygen::GeneratePhantom(spec);
        slices = volume.SlicePointers();
    }
};

const MPRPhantom& Phantom()
{
    static const MPRPhantom phantom;
    return phantom;
}

void Pump(const std::function<bool()>& until, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MPRScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.m_nDisplayBytesPerPixel = 4;
        for (int slot : {39, 40, 41, 42}) {
            theApp.m_aViewMode[slot] = {1, 2, slot};
            for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
                p = {3000, 600};
        }
        m_Host.resize(1200, 900);
        m_Host.show();
        m_szWorkup = vx::test::SandboxRoot() + "/mpr-workup";
        QDir().mkpath(m_szWorkup);
        m_Rotation.SetCentre(32, 32, 24);
    }
    void TearDown() override { vx::test::ResetApplicationState(); }

    std::unique_ptr<CvMPRDialog> Open()
    {
        auto screen = std::make_unique<CvMPRDialog>(&m_Host);
        MPRScreenData data;
        const MPRPhantom& p = Phantom();
        data.volume.slices = p.slices.data();
        data.volume.columns = p.volume.columns;
        data.volume.rows = p.volume.rows;
        data.volume.sliceCount = p.volume.slices;
        data.volume.voxelSize = 0.4;
        data.volume.sliceThickness = 0.4;
        data.volume.minValue = -1000;
        data.volume.rotation = &m_Rotation;
        data.workupFolder = m_szWorkup;
        data.resetRotation = [this] { m_Rotation.Reset(); ++m_nResets; };
        screen->SetData(data);
        screen->SetHostArea(CRect(0, 0, 1200, 900), 40);
        EXPECT_TRUE(screen->Create(CvMPRDialog::IDD, &m_Host));
        screen->show();
        CvMPRDialog* s = screen.get();
        Pump([s] { return s->Window(2) && s->Window(2)->Pane().m_bZoomValid; });
        return screen;
    }

    RecordingHostWnd m_Host;
    QString m_szWorkup;
    CVolumeRotation m_Rotation;
    int m_nResets = 0;
};

TEST_F(MPRScreenTest, InitialRefreshGivesTheSlabWindowsOneFitZoomAndLinksTheIndicators)
{
    auto screen = Open();
    EXPECT_FALSE(screen->m_bStatusLoaded);
    const double zoom = screen->Window(0)->Pane().m_dZoom;
    EXPECT_GT(zoom, 0.1);
    for (int n = 0; n < 3; ++n) {
        const CvMPRWindows* w = screen->Window(n);
        EXPECT_DOUBLE_EQ(w->Pane().m_dZoom, zoom) << n;
        EXPECT_TRUE(w->Pane().m_bZoomValid) << n;
        ASSERT_TRUE(w->m_apIndicators[0] && w->m_apIndicators[1]) << n;
        EXPECT_EQ(w->m_nSlab, 5);   // 2 mm of 0.4 mm slices
    }
    // The smallest of the fits: each slab window's image fits its pane at that zoom.
    for (int n = 0; n < 3; ++n) {
        const vx::pipeline::ScreenPane& p = screen->Window(n)->Pane();
        const QSize client = screen->Window(n)->m_pPane->ClientSize();
        EXPECT_LE(p.m_nWidth * zoom, client.width() + 1e-9);
        EXPECT_LE(p.m_nHeight * zoom, client.height() + 1e-9);
    }
    EXPECT_EQ(screen->Window(3)->m_apIndicators[0], nullptr);
    // Positions: the volume's middle; window 1 shows the coronal plane mirrored.
    EXPECT_EQ(screen->m_nAxialPos, 24);
    EXPECT_EQ(screen->Window(0)->m_apIndicators[0]->m_nPosition, 32);
    EXPECT_EQ(screen->Window(1)->m_apIndicators[0]->m_nPosition, 64 - 32);
    EXPECT_EQ(screen->Window(2)->m_apIndicators[1]->m_nPosition, 24);
    EXPECT_EQ(screen->Window(1)->m_apIndicators[1]->m_crLines, 0x0000FFu);   // the axial plane in red
    // The pictures are the model's slabs.
    mpr::MPRImage axial;
    ASSERT_EQ(mpr::RecalcAxial(screen->Volume(), 24, 5, 1, axial), mpr::ImageStatus::Ok);
    EXPECT_EQ(screen->Window(0)->Pane().m_psRawDisplayMatrix, axial.samples);
    // The composed picture carries the red frame of the axial window.
    screen->UpdatePanePicture(0);
    const QImage& picture = screen->Window(0)->m_pPane->Picture();
    EXPECT_EQ(picture.pixel(1, picture.height() / 3), qRgb(255, 0, 0));
}

TEST_F(MPRScreenTest, ModesExploreAndPlayback)
{
    auto screen = Open();
    // "Explore" from window 3 does nothing.
    screen->m_nActiveWindow = 3;
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_EXPLORE, 0);
    EXPECT_FALSE(screen->m_Modes.explore);
    // From a slab window it turns the explore view on, discards the paths and computes the explore image.
    mpr::AppendPathPoint(screen->m_IrregularPath, {3, 3, 3});
    screen->m_nActiveWindow = 0;
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_EXPLORE, 0);
    EXPECT_TRUE(screen->m_Modes.explore);
    EXPECT_EQ(screen->m_IrregularPath.count, -1);
    EXPECT_EQ(screen->Window(3)->Pane().m_nWidth, 76);
    EXPECT_EQ(screen->Window(3)->Pane().m_nHeight, 88);

    // Ten steps of the playback on the test clock turn the plane 30 degrees.
    {
        vx::ui::VirtualTime clock;
        screen->StartExplorePlayback();
        for (int step = 0; step < 10; ++step)
            clock.Advance(DWORD(screen->m_nExploreInterval));
        screen->StopExplorePlayback();
    }
    EXPECT_DOUBLE_EQ(screen->m_Explore.angleZ, 30.0);
    EXPECT_NEAR(screen->m_Explore.U[0], -std::cos(30.0 * kPi / 180.0), 1e-9);

    // "HU Statistics" turns the explore view off; "Distance" then turns it off in turn.
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_HU_STATISTICS, 0);
    EXPECT_TRUE(screen->m_Modes.hu && screen->m_Modes.measureArmed);
    EXPECT_FALSE(screen->m_Modes.explore);
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_DISTANCE, 0);
    EXPECT_TRUE(screen->m_Modes.distance);
    EXPECT_FALSE(screen->m_Modes.hu);

    // "Line" with a line drawn in the axial window: the cut, and the measurement mode goes off.
    mpr::AppendPathPoint(screen->m_LinePath, {10, 30, 0}, mpr::kMaxLinePoints);
    mpr::AppendPathPoint(screen->m_LinePath, {50, 30, 0}, mpr::kMaxLinePoints);
    screen->m_nLineWindow = 0;
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_LINE, 0);
    EXPECT_TRUE(screen->m_Modes.line);
    EXPECT_FALSE(screen->m_Modes.distance || screen->m_Modes.measureArmed);
    EXPECT_EQ(screen->Window(3)->Pane().m_nWidth, 44);
    EXPECT_EQ(screen->Window(3)->Pane().m_nHeight, 48);

    // The speed dialog: the field shows the speed, its text sets the interval.
    QString shown;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (auto* dlg = dynamic_cast<CDialog*>(in.window)) {
            shown = dlg->GetDlgItemText(5296);
            dlg->SetDlgItemText(5296, QStringLiteral("50"));
        }
        return a;
    });
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_EXPLORE_SPEED, 0);
    EXPECT_EQ(shown, QStringLiteral("100"));
    EXPECT_EQ(screen->m_nExploreInterval, 505);
    screen->CloseScreen();
}

TEST_F(MPRScreenTest, ShowAsMipASecondTimeComputesNothing)
{
    auto screen = Open();
    // Window 0's second indicator stands for the coronal plane (window 2); its twin is window 1's first.
    screen->Window(0)->m_apIndicators[1]->m_bMenuOpen = 1;
    const int before = screen->m_nComputations;
    screen->SendMessage(WM_COMMAND, CSliceControl::ID_SHOW_AS_MIP, 0);
    EXPECT_EQ(screen->m_nComputations, before + 1);
    EXPECT_EQ(screen->Window(2)->m_ViewMode.nMode, 0);
    EXPECT_EQ(screen->Window(1)->m_apIndicators[0]->m_nDisplayMode, 0);
    EXPECT_EQ(theApp.m_aViewMode[41].nMode, 0);
    EXPECT_EQ(screen->Window(0)->m_apIndicators[1]->m_bMenuOpen, 0);
    screen->Window(1)->m_apIndicators[0]->m_bMenuOpen = 1;
    screen->SendMessage(WM_COMMAND, CSliceControl::ID_SHOW_AS_MIP, 0);
    EXPECT_EQ(screen->m_nComputations, before + 1);
}

TEST_F(MPRScreenTest, ResetVolumeRotationIsReportedOnceAtClose)
{
    ASSERT_TRUE(m_Rotation.RotateAboutAxis(0, 5.0 * kPi / 180.0));
    auto screen = Open();
    screen->SendMessage(WM_COMMAND, mpr::ID_MPR_RESET_ROTATION, 0);
    EXPECT_EQ(m_nResets, 1);
    EXPECT_FALSE(m_Rotation.IsRotated());
    EXPECT_EQ(screen->m_bRotationChanged, 1);
    double c[3];
    m_Rotation.GetCentre(&c[0], &c[1], &c[2]);
    EXPECT_EQ(c[2], 24.0);
    screen->CloseScreen();
    Pump([&] { return m_Host.Count(WM_COMMAND, mpr::ID_MPR_SCREEN_CLOSED) > 0; }, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Host.Count(WM_COMMAND, mpr::ID_MPR_SCREEN_CLOSED), 1);

    // Without a rotation change the close reports nothing.
    auto again = Open();
    again->CloseScreen();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Host.Count(WM_COMMAND, mpr::ID_MPR_SCREEN_CLOSED), 1);
}

// The report's steering of a range: each step computes the steered plane's slab alone and its key pictures (with
// and without the annotations) are those of the ordinary slice move; out-of-volume places are kept inside; once the
// events run, the screen shows the slice it was left at as the ordinary move shows it.
TEST_F(MPRScreenTest, SteeringForTheReportComputesOneSlabAndShowsTheScreenOnce)
{
    auto screen = Open();
    auto key = [&](int window, bool overlays) {
        CScreenDialog::KeyPicture picture;
        EXPECT_TRUE(screen->RenderPaneForKey(window, 1.0, -1, -1, overlays, 4, picture));
        return picture.bits;
    };
    auto position = [&](int which) {
        return which == 0 ? screen->m_nAxialPos : which == 1 ? screen->m_nSagittalPos : screen->m_nCoronalPos;
    };
    screen->Window(0)->SetSlicePosition(10, 0);
    screen->Window(0)->SetSlicePosition(30, 1);
    const int start[3] = {10, 30, screen->m_nCoronalPos};
    std::vector<BYTE> shown[3], annotatedAtStart[3];
    for (int n = 0; n < 3; ++n) {
        shown[n] = screen->Window(n)->Pane().m_pDisplayMatrixZoom.bits;
        annotatedAtStart[n] = key(n, true);
    }
    struct Step {
        int which, position, kept;
    };
    for (const Step& step : {Step{0, 30, 30}, Step{2, 20, 20}, Step{0, 500, 47}, Step{1, -4, 0}}) {
        const int was = position(step.which);
        const int previous = screen->Window(0)->SetSlicePosition(step.position, step.which);
        const std::vector<BYTE> plain = key(step.which, false), annotated = key(step.which, true);
        screen->Window(0)->SetSlicePosition(previous, step.which);
        const int before = screen->m_nComputations;
        EXPECT_EQ(screen->SteerSlice(step.which, step.position), was) << step.position;
        EXPECT_EQ(screen->m_nComputations, before + 1) << step.position;
        EXPECT_EQ(position(step.which), step.kept);
        EXPECT_TRUE(key(step.which, false) == plain) << step.position;
        EXPECT_TRUE(key(step.which, true) == annotated) << step.position;
    }
    // Back where the range started: shown once the events run, as the ordinary moves showed it.
    for (int which = 0; which < 3; ++which)
        screen->SteerSlice(which, start[which]);
    Pump([&] { return screen->Window(0)->Pane().m_bZoomValid && screen->Window(1)->Pane().m_bZoomValid &&
                      screen->Window(2)->Pane().m_bZoomValid; });
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(screen->Window(n)->Pane().m_pDisplayMatrixZoom.bits == shown[n]) << n;
        EXPECT_TRUE(key(n, true) == annotatedAtStart[n]) << n;
    }
    screen->CloseScreen();
}

TEST_F(MPRScreenTest, ClosingAndReopeningRestoresTheState)
{
    {
        auto screen = Open();
        EXPECT_EQ(screen->Window(0)->SetSlicePosition(30, 0), 24);
        screen->Window(0)->SetSlicePosition(20, 1);
        screen->Window(0)->SetSlicePosition(40, 2);
        // A thicker sagittal slab, carried by its indicators.
        screen->Window(1)->m_nSlab = 9;
        for (CSliceControl* c : {screen->Window(0)->m_apIndicators[0].get(), screen->Window(2)->m_apIndicators[0].get()})
            c->m_nThicknessPixels = c->m_nSpacingPixels = 9;
        screen->Window(0)->m_apIndicators[1]->m_bMenuOpen = 1;
        screen->SendMessage(WM_COMMAND, CSliceControl::ID_SHOW_AS_MIP, 0);
        for (int k = 0; k < 3; ++k)
            mpr::AppendPathPoint(screen->m_IrregularPath, {10 + 15 * k, 20 + 5 * k, 24});
        screen->m_nIrregularWindow = 0;
        screen->SendMessage(WM_COMMAND, mpr::ID_MPR_IRREGULAR, 0);
        ASSERT_TRUE(screen->m_Modes.irregular);
        vx::measure::AddDistance(screen->m_aMeasurements[1], 5, 6);
        screen->CloseScreen();
    }
    auto screen = Open();
    EXPECT_TRUE(screen->m_bStatusLoaded);
    EXPECT_EQ(screen->m_nAxialPos, 30);
    EXPECT_EQ(screen->m_nSagittalPos, 20);
    EXPECT_EQ(screen->m_nCoronalPos, 40);
    EXPECT_EQ(screen->Window(1)->m_nSlab, 9);
    EXPECT_EQ(screen->Window(0)->m_nSlab, 5);
    EXPECT_EQ(screen->Window(2)->m_ViewMode.nMode, 0);
    EXPECT_EQ(screen->Window(1)->m_apIndicators[0]->m_nDisplayMode, 0);
    EXPECT_EQ(screen->Window(1)->m_apIndicators[0]->m_nPosition, 64 - 40);
    EXPECT_TRUE(screen->m_Modes.irregular);
    EXPECT_EQ(screen->m_IrregularPath.count, 3);
    EXPECT_EQ(screen->m_aMeasurements[1].distanceCount, 1);
    // The cut was computed from the restored polyline.
    EXPECT_GT(screen->Window(3)->Pane().m_nWidth, 0);
    screen->CloseScreen();

    // A hostile file is refused whole: the defaults stay.
    QFile file(m_szWorkup + "/MPRScreen.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const std::int32_t tooMany = 10;
    std::memcpy(bytes.data() + 64 + 44 + 80, &tooMany, 4);
    file.seek(0);
    file.write(bytes);
    file.close();
    auto refused = Open();
    EXPECT_FALSE(refused->m_bStatusLoaded);
    EXPECT_EQ(refused->m_nAxialPos, 24);
    EXPECT_FALSE(refused->m_Modes.irregular);
    refused->CloseScreen();
}


// --- Painting and the mouse ---------------------------------------------------------------------------------------

// The mouse on the screen widget (its panes pass the mouse through), in the screen's client coordinates.
class MPRMouseTest : public MPRScreenTest {
protected:
    static QPoint At(CvMPRDialog* s, int n, QPoint client)
    {
        return s->Window(n)->m_pPane->ClientRectInScreen().topLeft() + client;
    }
    static void Move(CvMPRDialog* s, QPoint p, Qt::MouseButtons buttons = Qt::NoButton,
                     Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), s->mapToGlobal(QPointF(p)), Qt::NoButton, buttons, keys);
        QApplication::sendEvent(s, &move);
    }
    static void Press(CvMPRDialog* s, QPoint p)
    {
        Move(s, p);
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, p);
    }
    static void Release(CvMPRDialog* s, QPoint p) { QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, p); }
    void Wheel(CvMPRDialog* s, QPoint p, int delta, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Move(s, p);
        QWheelEvent e(QPointF(p), s->mapToGlobal(QPointF(p)), QPoint(), QPoint(0, delta), Qt::NoButton, keys,
                      Qt::NoScrollPhase, false);
        e.setTimestamp(++m_wheelTime);
        QApplication::sendEvent(s, &e);
    }
    // All three slab windows at one zoom, filtered.
    static void SetZoom(CvMPRDialog* s, double zoom)
    {
        for (int n = 0; n < 3; ++n) {
            s->Window(n)->Pane().m_dZoom = zoom;
            s->Window(n)->Pane().m_ptPan = QPoint();
            s->Window(n)->Pane().m_bZoomValid = 0;
            s->Window(n)->ZoomAndFilter();
            s->Refresh(n);
            s->UpdatePanePicture(n);
        }
    }
    ulong m_wheelTime = 0;
};

TEST_F(MPRMouseTest, ComposedPicturesCarryTheOverlays)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    SetZoom(s, 2.5);
    CvMPRWindows* w0 = s->Window(0);
    const QImage& picture = w0->m_pPane->Picture();
    // The red frame at the corners.
    for (QPoint c : {QPoint(1, 1), QPoint(picture.width() - 2, 1), QPoint(1, picture.height() - 2),
                     QPoint(picture.width() - 2, picture.height() - 2)})
        EXPECT_EQ(picture.pixel(c), qRgb(255, 0, 0)) << c.x() << "," << c.y();
    // The sagittal plane's line (window 0's first indicator) in green at ox + (int)(position x zoom).
    const int x = w0->m_rcImage.left() + int(s->m_nSagittalPos * 2.5);
    int green = 0;
    for (int y = w0->m_rcImage.top(); y < w0->m_rcImage.top() + 60; ++y)
        green += picture.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_GT(green, 5);
    // The ruler: ceil(width / s) ticks along the bottom in its blue.
    const double step = vx::mpr::RulerStep(2.5, 0.4);
    const int y0 = std::min(w0->m_rcClient.bottom() + 1, w0->m_rcImage.bottom() + 1) - 2;
    int ticks = 0;
    for (int k = 0; k * step < w0->m_rcImage.width(); ++k)
        ticks += picture.pixel(w0->m_rcImage.left() + int(k * step), y0) == qRgb(128, 128, 255);
    EXPECT_EQ(ticks, int(std::ceil(w0->m_rcImage.width() / step)));

    // Window 3 with the explore view: yellow on the left (P0's side), red on the right.
    s->m_nActiveWindow = 0;
    s->SendMessage(WM_COMMAND, mpr::ID_MPR_EXPLORE, 0);
    s->UpdatePanePicture(3);
    const QImage& explore = s->Window(3)->m_pPane->Picture();
    EXPECT_EQ(explore.pixel(3, explore.height() / 2), qRgb(255, 255, 0));
    EXPECT_EQ(explore.pixel(explore.width() - 3, explore.height() / 2), qRgb(255, 0, 0));
    // A line cut drawn in window 2: yellow at the top, red at the bottom.
    s->SendMessage(WM_COMMAND, mpr::ID_MPR_LINE, 0);
    mpr::AppendPathPoint(s->m_LinePath, {10, 30, 5}, mpr::kMaxLinePoints);
    mpr::AppendPathPoint(s->m_LinePath, {50, 30, 40}, mpr::kMaxLinePoints);
    s->m_nLineWindow = 2;
    s->Window(3)->CalcAndShowMPRCut();
    s->UpdatePanePicture(3);
    const QImage& cut = s->Window(3)->m_pPane->Picture();
    EXPECT_EQ(cut.pixel(cut.width() / 2, 1), qRgb(255, 255, 0));
    EXPECT_EQ(cut.pixel(cut.width() / 2, cut.height() - 3), qRgb(255, 0, 0));
}

TEST_F(MPRMouseTest, MeasurementsDrawnByMouseShowAndSurviveReopening)
{
    {
        auto screen = Open();
        CvMPRDialog* s = screen.get();
        SetZoom(s, 2.5);
        const QPoint o = s->Window(0)->m_rcImage.topLeft();
        // HU: press (22), release (23, the rectangle follows the mouse with the button up), the next press places it.
        s->m_nActiveWindow = 0;
        s->SendMessage(WM_COMMAND, mpr::ID_MPR_HU_STATISTICS, 0);
        Press(s, At(s, 0, o + QPoint(50, 50)));
        EXPECT_EQ(s->m_nDragMode, mpr::kDragNewHu);
        Move(s, At(s, 0, o + QPoint(75, 100)), Qt::LeftButton);
        Release(s, At(s, 0, o + QPoint(75, 100)));
        EXPECT_EQ(s->m_nDragMode, mpr::kDragMoveHu);
        EXPECT_EQ(s->m_nCursor, mpr::kCursorSizeAll);
        Move(s, At(s, 0, o + QPoint(100, 100)));   // button up: +25 px = +10 pixels of the image
        Press(s, At(s, 0, o + QPoint(100, 100)));
        EXPECT_EQ(s->m_nDragMode, mpr::kDragNone);
        const vx::measure::Measurement box = vx::measure::Decode(s->m_aMeasurements[0].hu[1]);
        EXPECT_EQ(s->m_aMeasurements[0].huCount, 1);
        EXPECT_EQ(box.x1, 30);
        EXPECT_EQ(box.y1, 20);
        EXPECT_EQ(box.x2, 40);
        EXPECT_EQ(box.y2, 40);
        Release(s, At(s, 0, o + QPoint(100, 100)));
        // Its outline in the slot's colour and its statistics' label where the context menu hit-tests.
        s->UpdatePanePicture(0);
        const QImage& picture = s->Window(0)->m_pPane->Picture();
        const COLORREF colour = vx::measure::StandardColours()[1];
        const QRgb rgb = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        EXPECT_EQ(picture.pixel(o + QPoint(75 + 12, 50)), rgb);
        const vx::measure::Measurement drawn = vx::measure::Decode(s->m_aMeasurements[0].hu[1]);
        EXPECT_FALSE(drawn.label.Empty());
        EXPECT_EQ(drawn.label.top, 7);

        // A distance in window 2, then a second: both numbered.
        s->SendMessage(WM_COMMAND, mpr::ID_MPR_DISTANCE, 0);
        const QPoint o2 = s->Window(2)->m_rcImage.topLeft();
        for (int k = 0; k < 2; ++k) {
            Press(s, At(s, 2, o2 + QPoint(20, 20 + 30 * k)));
            Move(s, At(s, 2, o2 + QPoint(120, 20 + 30 * k)), Qt::LeftButton);
            Release(s, At(s, 2, o2 + QPoint(120, 20 + 30 * k)));
        }
        EXPECT_EQ(s->m_aMeasurements[2].distanceCount, 2);
        const vx::measure::Measurement d = vx::measure::Decode(s->m_aMeasurements[2].distance[2]);
        EXPECT_EQ(d.x2 - d.x1, 40);
        // The key image has the outline but neither frame nor ruler, and leaves the indicators' geometry as it was.
        const CRect view = s->Window(0)->m_apIndicators[0]->m_rcView;
        const QImage key = s->RenderKeyImage(0, true);
        ASSERT_FALSE(key.isNull());
        EXPECT_EQ(key.pixel(75 + 12, 50), rgb);
        int ruler = 0, frame = 0;
        for (int y = 0; y < key.height(); ++y)
            for (int x = 0; x < key.width(); ++x) {
                ruler += key.pixel(x, y) == qRgb(128, 128, 255);
                frame += (x < 3 || y < 3) && key.pixel(x, y) == qRgb(255, 0, 0);
            }
        EXPECT_EQ(ruler, 0);
        EXPECT_EQ(frame, 0);
        EXPECT_EQ(s->Window(0)->m_apIndicators[0]->m_rcView, view);
        EXPECT_EQ(vx::measure::Decode(s->m_aMeasurements[0].hu[1]).label.top, 7);
        // The screen kept its presses and releases: the main window under it saw none (its own drag would take the
        // mouse and the release).
        for (const auto& m : m_Host.received)
            EXPECT_TRUE(m.first != WM_LBUTTONDOWN && m.first != WM_LBUTTONUP && m.first != WM_LBUTTONDBLCLK) << m.first;
        s->CloseScreen();
    }
    auto screen = Open();
    EXPECT_EQ(screen->m_aMeasurements[0].huCount, 1);
    EXPECT_EQ(vx::measure::Decode(screen->m_aMeasurements[0].hu[1]).x2, 40);
    EXPECT_EQ(screen->m_aMeasurements[2].distanceCount, 2);
    screen->CloseScreen();
}

TEST_F(MPRMouseTest, LineThicknessAndCrossingDrags)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    SetZoom(s, 2.5);
    CvMPRWindows* w0 = s->Window(0);
    const QPoint o = w0->m_rcImage.topLeft();
    // The vertical line of window 0 (the sagittal plane): +25 px moves it +10 voxels; 2 mm slabs follow live.
    const int sagittal = s->m_nSagittalPos;
    const QPoint line = o + QPoint(int(sagittal * 2.5), 20);
    Move(s, At(s, 0, line));
    EXPECT_EQ(s->m_nCursor, mpr::kCursorVerticalLine);
    Press(s, At(s, 0, line));
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragFirstLine);
    const int live = s->m_nLiveRecomputes;
    for (int dx = 5; dx <= 25; dx += 5)
        Move(s, At(s, 0, line + QPoint(dx, 0)), Qt::LeftButton);
    EXPECT_EQ(s->m_nSagittalPos, sagittal + 10);
    EXPECT_EQ(s->m_nLiveRecomputes - live, 5);
    Move(s, At(s, 0, line + QPoint(2000, 0)), Qt::LeftButton);   // kept inside the window, then the volume
    EXPECT_LE(s->m_nSagittalPos, 63);
    Release(s, At(s, 0, line + QPoint(2000, 0)));
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragNone);
    EXPECT_TRUE(s->Window(1)->Pane().m_bZoomValid);
    // The coronal window shows the moved sagittal line in its picture, without a recompute of its own.
    {
        CvMPRWindows* w2 = s->Window(2);
        const QImage& coronal = w2->m_pPane->Picture();
        const int x2 = w2->m_rcImage.left() + int(s->m_nSagittalPos * 2.5);
        int green = 0;
        for (int y = w2->m_rcImage.top(); y < w2->m_rcImage.top() + 60; ++y)
            green += coronal.pixel(x2, y) == qRgb(0, 255, 0);
        EXPECT_GT(green, 5);
    }
    // Window 1's coronal line runs mirrored.
    CvMPRWindows* w1 = s->Window(1);
    const int coronal = s->m_nCoronalPos;
    const QPoint line1 = w1->m_rcImage.topLeft() + QPoint(int((w1->Pane().m_nWidth - coronal) * 2.5), 15);
    Press(s, At(s, 1, line1));
    Move(s, At(s, 1, line1 + QPoint(25, 0)), Qt::LeftButton);
    Release(s, At(s, 1, line1 + QPoint(25, 0)));
    EXPECT_EQ(s->m_nCoronalPos, coronal - 10);

    // A slab of 16 voxels (6.4 mm) follows only at the release.
    s->m_nSagittalPos = 30;
    s->Window(1)->m_nSlab = 16;
    for (CSliceControl* c : {w0->m_apIndicators[0].get(), s->Window(2)->m_apIndicators[0].get()}) {
        c->m_nThicknessPixels = c->m_nSpacingPixels = 16;
        c->m_dThickness = 16 * 0.4;
    }
    s->SyncSlicePositions(true);
    s->UpdatePanePicture(0);
    const QPoint thick = o + QPoint(int(30 * 2.5), 20);
    Press(s, At(s, 0, thick));
    const int before = s->m_nLiveRecomputes;
    Move(s, At(s, 0, thick + QPoint(10, 0)), Qt::LeftButton);
    EXPECT_EQ(s->m_nLiveRecomputes, before);
    const int computed = s->m_nComputations;
    Release(s, At(s, 0, thick + QPoint(10, 0)));
    EXPECT_EQ(s->m_nSagittalPos, 34);
    EXPECT_GE(s->m_nComputations, computed + 1);

    // A band edge: 2 / zoom voxels per pixel; the twin indicator and the plane's window take the thickness.
    const int edge = o.x() + int((34 + 8) * 2.5);
    Move(s, At(s, 0, QPoint(edge, o.y() + 20)));
    EXPECT_EQ(s->m_nCursor, mpr::kCursorVerticalLine);
    EXPECT_EQ(s->m_bOverSlabEdge, 1);
    Press(s, At(s, 0, QPoint(edge, o.y() + 20)));
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragFirstSlab);
    Move(s, At(s, 0, QPoint(edge + 10, o.y() + 20)), Qt::LeftButton);
    EXPECT_EQ(s->Window(1)->m_nSlab, 16 + 8);
    EXPECT_EQ(s->Window(2)->m_apIndicators[0]->m_nThicknessPixels, 24);
    Move(s, At(s, 0, QPoint(edge - 100, o.y() + 20)), Qt::LeftButton);
    EXPECT_EQ(s->Window(1)->m_nSlab, 1);
    Release(s, At(s, 0, QPoint(edge - 100, o.y() + 20)));

    // The crossing: both planes move; the two other windows are computed at the release.
    s->SyncSlicePositions(true);
    s->UpdatePanePicture(0);
    const QPoint cross = o + QPoint(int(s->m_nSagittalPos * 2.5), int(s->m_nCoronalPos * 2.5));
    Move(s, At(s, 0, cross));
    EXPECT_EQ(s->m_nCursor, mpr::kCursorCrossing);
    const int sag = s->m_nSagittalPos, cor = s->m_nCoronalPos;
    Press(s, At(s, 0, cross));
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragCrossingAxial);
    const int atPress = s->m_nComputations;
    Move(s, At(s, 0, cross + QPoint(10, -10)), Qt::LeftButton);
    EXPECT_EQ(s->m_nComputations, atPress);
    Release(s, At(s, 0, cross + QPoint(10, -10)));
    EXPECT_EQ(s->m_nSagittalPos, sag + 4);
    EXPECT_EQ(s->m_nCoronalPos, cor - 4);
    EXPECT_EQ(s->m_nComputations, atPress + 2);
    EXPECT_TRUE(s->Window(1)->Pane().m_bZoomValid && s->Window(2)->Pane().m_bZoomValid);
}

TEST_F(MPRMouseTest, WheelStepsTheHoveredWindow)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    const QPoint centre0 = At(s, 0, QPoint(300, 200)), centre1 = At(s, 1, QPoint(300, 200));
    const int axial = s->m_nAxialPos;
    Wheel(s, centre0, -120, Qt::ShiftModifier);
    EXPECT_EQ(s->m_nAxialPos, axial + 10);
    EXPECT_FALSE(s->Window(0)->Pane().m_bZoomValid);   // unfiltered until the next release
    Wheel(s, centre0, 120, Qt::ControlModifier);
    EXPECT_EQ(s->m_nAxialPos, axial - 20);
    // A touchpad's small deltas add up to a step.
    for (int k = 0; k < 3; ++k)
        Wheel(s, centre0, 40);
    EXPECT_EQ(s->m_nAxialPos, axial - 21);
    Press(s, At(s, 0, QPoint(60, 60)));
    Release(s, At(s, 0, QPoint(60, 60)));
    EXPECT_TRUE(s->Window(0)->Pane().m_bZoomValid);
    // Window 1 is filtered at once; kept inside the volume.
    const int sagittal = s->m_nSagittalPos;
    Wheel(s, centre1, -120);
    EXPECT_EQ(s->m_nSagittalPos, sagittal + 1);
    EXPECT_TRUE(s->Window(1)->Pane().m_bZoomValid);
    Wheel(s, centre1, -1200, Qt::ControlModifier);
    EXPECT_EQ(s->m_nSagittalPos, 63);
}

TEST_F(MPRMouseTest, PolylineStopsAtItsLimitAndMovesByItsEnd)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    SetZoom(s, 2.5);
    s->SendMessage(WM_COMMAND, mpr::ID_MPR_IRREGULAR, 0);
    const QPoint o = s->Window(0)->m_rcImage.topLeft();
    Press(s, At(s, 0, o + QPoint(25, 25)));
    EXPECT_EQ(s->m_nDragMode, mpr::kDragDrawPolyline);
    EXPECT_EQ(s->m_nIrregularWindow, 0);
    EXPECT_EQ(s->m_IrregularPath.count, 1);
    Move(s, At(s, 0, o + QPoint(50, 25)), Qt::LeftButton);
    Move(s, At(s, 0, o + QPoint(100, 50)), Qt::LeftButton);
    EXPECT_EQ(s->m_IrregularPath.count, 3);
    EXPECT_GT(s->Window(3)->Pane().m_nWidth, 0);
    // Near its limit: further moves add nothing past 8192 points.
    s->m_IrregularPath.count = mpr::kMaxPathPoints - 2;
    s->m_IrregularPath.points[std::size_t(mpr::kMaxPathPoints - 3)] = {40, 20, s->m_nAxialPos};
    for (int k = 0; k < 5; ++k)
        Move(s, At(s, 0, o + QPoint(100, 60 + k)), Qt::LeftButton);
    EXPECT_EQ(s->m_IrregularPath.count, mpr::kMaxPathPoints);
    Release(s, At(s, 0, o + QPoint(100, 64)));
    EXPECT_EQ(s->m_nDragMode, mpr::kDragNone);
    // Grabbing the first point moves the whole path across the plane, from its whole backup.
    const QPoint first = o + QPoint(int(10 * 2.5), int(10 * 2.5));
    Move(s, At(s, 0, first));
    EXPECT_EQ(s->m_nCursor, mpr::kCursorCutEnd);
    {
        // The path began at this very point: a quick test would make this press the second half of a double click.
        vx::ui::VirtualTime clock;
        clock.Advance(GetDoubleClickTime() + 1);
        Press(s, At(s, 0, first));
    }
    EXPECT_EQ(s->m_nDragMode, mpr::kDragMovePolyline);
    Move(s, At(s, 0, first - QPoint(25, 0)), Qt::LeftButton);
    EXPECT_EQ(s->m_IrregularPath.points[0].x, 0);
    EXPECT_EQ(s->m_IrregularPath.points[std::size_t(mpr::kMaxPathPoints - 1)].x,
              s->m_IrregularPathBackup.points[std::size_t(mpr::kMaxPathPoints - 1)].x - 10);
    Release(s, At(s, 0, first - QPoint(25, 0)));
}

TEST_F(MPRMouseTest, RotationPreviewCommitAndExploreHandle)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    CvMPRWindows* w0 = s->Window(0);
    const QRect r = w0->m_pPane->ClientRectInScreen();
    const QPoint box = r.bottomRight() - QPoint(30, 30);
    Move(s, box);
    EXPECT_EQ(s->m_nCursor, mpr::kCursorRotate);
    const std::vector<BYTE> before = w0->Pane().m_pDisplayMatrixZoom.bits;
    Press(s, box);
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragRotation);
    EXPECT_EQ(s->m_nDragMode, mpr::kDragNone);   // the screen's mode stays 0 in a rotation drag
    // A small turn about the window's corner: the volume turns eight times as much about z; the picture follows.
    Move(s, box + QPoint(-20, 20), Qt::LeftButton);
    EXPECT_TRUE(m_Rotation.IsRotated());
    EXPECT_NE(w0->Pane().m_pDisplayMatrixZoom.bits, before);
    // The preview is the held picture turned by the drag's angle about the planes' crossing.
    std::array<double, 3> now{};
    double rad[3];
    m_Rotation.GetEulerAngles(&now[0], &now[1], &now[2], &rad[0], &rad[1], &rad[2]);
    const pl::DisplayBitmap& shown = w0->Pane().m_pDisplayMatrixZoom;
    std::vector<std::uint8_t> expected(before.size());
    pl::RotateHeldPicture(before.data(), expected.data(), shown.width, shown.height, shown.bytesPerPixel,
                          (0.0 - now[2]) * kPi / 180.0, w0->m_ptDragOrigin.x(), w0->m_ptDragOrigin.y());
    EXPECT_EQ(shown.bits, expected);
    // Far past the limit: the step is refused and the picture kept.
    const std::vector<BYTE> kept = shown.bits;
    double a[3];
    m_Rotation.GetEulerAngles(&a[0], &a[1], &a[2], &rad[0], &rad[1], &rad[2]);
    Move(s, QPoint(r.left() + 1, r.bottom() - 1), Qt::LeftButton);
    double b[3];
    m_Rotation.GetEulerAngles(&b[0], &b[1], &b[2], &rad[0], &rad[1], &rad[2]);
    if (b[2] == a[2]) {
        EXPECT_EQ(shown.bits, kept);
    }
    const int computed = s->m_nComputations;
    Release(s, QPoint(r.left() + 1, r.bottom() - 1));
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragNone);
    EXPECT_EQ(s->m_nComputations, computed + 3);
    EXPECT_DOUBLE_EQ(s->m_adRotationAngles[2], b[2]);
    double c[3];
    m_Rotation.GetCentre(&c[0], &c[1], &c[2]);
    EXPECT_EQ(c[0], s->m_nSagittalPos);
    EXPECT_EQ(s->m_bRotationChanged, 1);

    // The explore handle: the angle of the mouse about the turning centre plus 180 degrees.
    s->m_nActiveWindow = 0;
    s->SendMessage(WM_COMMAND, mpr::ID_MPR_EXPLORE, 0);
    s->UpdatePanePicture(0);
    const QPoint handle = w0->m_ptExploreHandle0, centre = w0->m_ptExploreCentre;
    Move(s, At(s, 0, handle));
    EXPECT_EQ(s->m_nCursor, mpr::kCursorExploreTurn);
    Press(s, At(s, 0, handle));
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragExploreHandle);
    const QPoint to = centre + QPoint(0, 40);
    Move(s, At(s, 0, to), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(s->m_Explore.angleZ, 270.0);
    Release(s, At(s, 0, to));
    s->CloseScreen();
    Pump([&] { return m_Host.Count(WM_COMMAND, mpr::ID_MPR_SCREEN_CLOSED) > 0; }, 1000);
    EXPECT_EQ(m_Host.Count(WM_COMMAND, mpr::ID_MPR_SCREEN_CLOSED), 1);
}

TEST_F(MPRMouseTest, RotationWithoutAZoomedPictureStartsNothing)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    CvMPRWindows* w0 = s->Window(0);
    w0->Pane().m_pDisplayMatrixZoom = {};
    w0->Pane().m_bZoomValid = 0;
    const QPoint box = w0->m_pPane->ClientRectInScreen().bottomRight() - QPoint(30, 30);
    Press(s, box);
    EXPECT_EQ(w0->m_nDragMode, mpr::kDragNone);
    EXPECT_EQ(s->m_nCaptureWindow, -1);
    Move(s, box + QPoint(-20, 20), Qt::LeftButton);
    EXPECT_FALSE(m_Rotation.IsRotated());
}

} // namespace

TEST_F(MPRMouseTest, AnIndicatorsMenuCommandActsOnItsPlaneAfterAnotherMenuWasDismissed)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    vx::test::ScriptedUi ui;
    // Opens the menu of window n's indicator k by a press on its arrow grip, answered as given.
    const auto openMenu = [&](int n, int k, int answer) {
        const CSliceControl* c = s->Window(n)->m_apIndicators[std::size_t(k)].get();
        const QPoint grip = At(s, n, QPoint(c->m_ptArrowGrip.x, c->m_ptArrowGrip.y));
        const std::size_t shown = ui.Shown().size();
        ui.Answer(answer);
        Press(s, grip);
        Release(s, grip);
        ASSERT_EQ(ui.Shown().size(), shown + 1) << n << k;
        EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::PopupMenu);
        vx::test::RouteMenuCommand(m_Host, *s, answer);
    };
    const auto modes = [&] {
        return std::array<int, 3>{s->Window(0)->m_ViewMode.nMode, s->Window(1)->m_ViewMode.nMode,
                                  s->Window(2)->m_ViewMode.nMode};
    };
    ASSERT_EQ(modes(), (std::array<int, 3>{1, 1, 1}));
    m_Host.received.clear();
    // Window 0's first indicator (the sagittal plane, window 1) dismissed; then "Show as MIP" from window 1's first
    // (the coronal plane, window 2): window 2 alone changes.
    openMenu(0, 0, 0);
    EXPECT_EQ(s->Window(0)->m_apIndicators[0]->m_bMenuOpen, 0) << "a dismissed menu leaves no mark";
    openMenu(1, 0, CSliceControl::ID_SHOW_AS_MIP);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 0}));
    // Again with "Show as Radiograph", the dismissed indicator's own mode: the command is not lost.
    openMenu(0, 0, 0);
    openMenu(1, 0, CSliceControl::ID_SHOW_AS_RADIOGRAPH);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 1}));
    // Window 2's second indicator (the axial plane, window 0) dismissed; "Show as MIP" from window 0's second (the
    // coronal plane): window 2 alone.
    openMenu(2, 1, 0);
    openMenu(0, 1, CSliceControl::ID_SHOW_AS_MIP);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 0}));
    openMenu(1, 1, CSliceControl::ID_SHOW_AS_RADIOGRAPH);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 0})) << "the axial window already shows a radiograph";
    for (int n = 0; n < 3; ++n)
        for (const auto& c : s->Window(n)->m_apIndicators)
            EXPECT_EQ(c->m_bMenuOpen, 0) << n;
    screen->CloseScreen();
}

// The pointer brought onto an indicator's menu grip across a slice line keeps the line's cursor there; the press on
// the grip still opens the menu, where the press was, and drags nothing.
TEST_F(MPRMouseTest, AMenuGripOpensItsMenuAfterTheMoveThereCrossedALine)
{
    auto screen = Open();
    CvMPRDialog* s = screen.get();
    vx::test::ScriptedUi ui;
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 2; ++k) {
            const CSliceControl* c = s->Window(n)->m_apIndicators[std::size_t(k)].get();
            const QPoint grip = At(s, n, QPoint(c->m_ptArrowGrip.x, c->m_ptArrowGrip.y));
            const QPoint centre = At(s, n, QPoint(c->m_ptCentreGrip.x, c->m_ptCentreGrip.y));
            // Along the indicator's own line, away from its grips: the line's cursor.
            const QPoint onLine = k == 0 ? QPoint(centre.x(), centre.y() - 60) : QPoint(centre.x() - 60, centre.y());
            Move(s, onLine);
            ASSERT_EQ(s->m_nCursor, k == 0 ? mpr::kCursorVerticalLine : mpr::kCursorHorizontalLine) << n << k;
            const int position = c->m_nPosition;
            const std::size_t shown = ui.Shown().size();
            ui.Answer(0);
            Press(s, grip);
            Release(s, grip);
            ASSERT_EQ(ui.Shown().size(), shown + 1) << n << k;
            EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::PopupMenu);
            const QPoint shownAt = s->mapToGlobal(grip);
            EXPECT_EQ(ui.Last().text, QStringLiteral("%1,%2").arg(shownAt.x()).arg(shownAt.y())) << n << k
                                                                                                   << ": where the press was";
            EXPECT_EQ(c->m_nPosition, position) << n << k;
            EXPECT_EQ(s->m_nCaptureWindow, -1);
        }
    screen->CloseScreen();
}
