// The MPR screen under the offscreen platform over a small head phantom: the initial refresh's common fit zoom, the
// linked indicators, the modes that exclude each other, the explore playback on the test clock, the display-mode
// switch, the rotation reset reported once at close, and the state kept across closing and reopening.
#include "screens/mpr/vMPRDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/VirtualTime.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <QCoreApplication>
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

} // namespace
