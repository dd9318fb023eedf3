/*
 * Drives a volume rendering pane with a small synthetic volume and checks its picture, its mouse
 * handling and the messages it sends to its host. The fixture builds the volume and its
 * parameters, Open() sets the volume and creates the pane, and WaitForPicture() then processes
 * events until the background job has delivered a picture. Angles, thresholds and canvas are read
 * on the test's own thread between these waits. The pane is a local of the test body, so it is
 * destroyed before the host, the slices and the cancel flag of the fixture.
 */
#include "screens/vr/VRWnd.h"

#include "platform/ui/UiConstants.h"
#include "tests/support/ScriptedUi.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Stands in for the pane's owner and records what it is sent, with the LPARAM, so that tests can
// check both arrival and coordinates.
class HostWnd : public CWnd {
public:
    std::vector<std::pair<UINT, LPARAM>> received;
    bool Got(UINT message) const
    {
        for (const auto& m : received)
            if (m.first == message)
                return true;
        return false;
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM, LPARAM lParam) override
    {
        received.emplace_back(message, lParam);
        return 0;
    }
};

// Polls the condition while processing Qt events, because timers and posted messages reach the
// widgets on this thread; a plain sleep would hold them back. The condition is tested before the
// time, so one that already holds succeeds at once.
template <class Pred>
bool WaitFor(Pred pred, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The mask drops the alpha byte, which is set even for opaque black. An image without pixels
// counts as black, so WaitForPicture() goes on waiting for it.
bool AllBlack(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

class VRWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::studygen::PhantomSpec spec;
        spec.columns = 64;
        spec.rows = 64;
        spec.slices = 40;
        spec.voxelSizeMm = 2.5;
        spec.sliceSpacingMm = 2.5;
        phantom = vx::studygen::GeneratePhantom(spec);
        for (int z = 0; z < spec.slices; ++z)
            slices.push_back(phantom.Slice(z));
        // Taken after the last push_back, since a growing vector may move its array and leave this
        // pointer dangling.
        params.ppSlices = slices.data();
        params.nColumns = 64;
        params.nRows = 64;
        params.nSlices = 40;
        params.fVoxelSize = 2.5f;
        params.nX0 = params.nY0 = params.nZ0 = 0;
        // The upper bounds of the box are inclusive: 64 columns end at 63 and 40 slices at 39.
        params.nX1 = 63;
        params.nY1 = 63;
        params.nZ1 = 39;
        params.pnCancel = &cancel;
        host.resize(200, 200);
        host.show();
    }

    std::unique_ptr<CVRWnd> Open(const VRRenderParams& p, int w = 96, int h = 80)
    {
        auto wnd = std::make_unique<CVRWnd>(&host);
        wnd->SetVolume(p);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(wnd->Create(RECT{0, 0, w, h}));
        wnd->repaint();
        return wnd;
    }
    bool WaitForPicture(CVRWnd& wnd)
    {
        // The null check has to stay first, as the other conditions use the job.
        return WaitFor([&] { return wnd.Job() && wnd.Job()->IsReady() && !wnd.Job()->IsBusy()
                                    && wnd.Canvas().IsCreated() && !AllBlack(wnd.Canvas().Image()); });
    }

    vx::studygen::PhantomVolume phantom;
    std::vector<const std::int16_t*> slices;
    std::atomic<int> cancel{0};
    VRRenderParams params;
    HostWnd host;
};

} // namespace

TEST_F(VRWndTest, EmptyBoxGivesABlackPane)
{
    VRRenderParams p = params;
    // With inclusive bounds, an end one below the start is a box without columns.
    p.nX1 = p.nX0 - 1;
    auto wnd = Open(p);
    ASSERT_TRUE(WaitFor([&] { return wnd->Job() && wnd->Job()->m_hThread && !wnd->IsRenderStarted(); }));
    EXPECT_TRUE(AllBlack(wnd->Canvas().Image()));
    EXPECT_FALSE(wnd->Job()->HasContext());
}

TEST_F(VRWndTest, PictureDragSpinAndHostMessages)
{
    auto wnd = Open(params);
    ASSERT_TRUE(WaitForPicture(*wnd));
    // For review: the phantom as the pane shows it, beside the test program.
    wnd->Canvas().Image().save(QDir::current().filePath("vr-jaw-phantom.png"));

    // Drags: down by a quarter of the height turns x by -90, right by half the width turns y by 180; Ctrl turns z.
    struct Case {
        Qt::KeyboardModifiers keys;
        int dx, dy, ax, ay, az;
    } cases[] = {{Qt::NoModifier, 48, 20, -20 - 90, 180, 0}, {Qt::ControlModifier, 24, 0, -110, 180, -90}};
    for (const Case& c : cases) {
        const QPoint start(10, 10);
        QTest::mousePress(wnd.get(), Qt::LeftButton, c.keys, start);
        // Built by hand because QTest::mouseMove() has no parameters for the held button and the
        // modifier key.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(c.dx, c.dy)), QPointF(), Qt::NoButton,
                         Qt::LeftButton, c.keys);
        QApplication::sendEvent(wnd.get(), &move);
        QTest::mouseRelease(wnd.get(), Qt::LeftButton, c.keys, start + QPoint(c.dx, c.dy));
        EXPECT_EQ(wnd->AngleX(), c.ax);
        EXPECT_EQ(wnd->AngleY(), c.ay);
        EXPECT_EQ(wnd->AngleZ(), c.az);
    }
    EXPECT_TRUE(host.Got(WM_MOUSEMOVE));

    // The spin: a right click starts it, each tick adds 5 degrees about y, a left press stops it.
    QTest::mouseClick(wnd.get(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(wnd->IsSpinning());
    const int y0 = wnd->AngleY();
    // Waiting may let more than two ticks pass, so the next check asks for a multiple of 5 and not
    // for an exact angle.
    ASSERT_TRUE(WaitFor([&] { return wnd->AngleY() >= y0 + 10; }, 5000));
    EXPECT_EQ((wnd->AngleY() - y0) % 5, 0);
    QTest::mousePress(wnd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(wnd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(wnd->IsSpinning());

    // A right click without the spin goes to the host; closing the pane closes the host.
    wnd->m_bSpinOnRightClick = FALSE;
    // Moves the pane away from the screen origin; otherwise pane and screen coordinates could
    // coincide and the LPARAM check below would prove nothing.
    wnd->move(wnd->pos() + QPoint(60, 40));
    ASSERT_NE(wnd->mapToGlobal(QPoint(7, 9)), QPoint(7, 9));
    QTest::mouseClick(wnd.get(), Qt::RightButton, Qt::NoModifier, QPoint(7, 9));
    wnd->close();
    ASSERT_TRUE(WaitFor([&] { return host.Got(WM_CONTEXTMENU) && host.Got(WM_CLOSE); }, 5000));
    for (const auto& m : host.received) {
        if (m.first == WM_CONTEXTMENU) {
            // In screen coordinates, as the host's menu reads them.
            const QPoint g = wnd->mapToGlobal(QPoint(7, 9));
            EXPECT_EQ(m.second, MAKELPARAM(static_cast<WORD>(g.x()), static_cast<WORD>(g.y())));
        }
    }
}

// The preset's lower threshold is 299, so a shift by 20 gives 319, which must reach the job as
// well as the pane. Setting the volume again discards the shift.
TEST_F(VRWndTest, ShiftRestartsAndSetVolumeRestoresThePreset)
{
    auto wnd = Open(params);
    ASSERT_TRUE(WaitForPicture(*wnd));
    wnd->ShiftThresholds(20);
    EXPECT_EQ(wnd->TransferFunction().m_sLow, 319);
    ASSERT_NE(wnd->Job(), nullptr);
    EXPECT_EQ(wnd->Job()->TransferFunction().m_sLow, 319);
    ASSERT_TRUE(WaitForPicture(*wnd));
    wnd->SetVolume(params);
    EXPECT_EQ(wnd->Job()->TransferFunction().m_sLow, 299);
    ASSERT_TRUE(WaitForPicture(*wnd));
}

TEST_F(VRWndTest, ResizeDuringPreparationShowsTheNextPictureAtTheNewSize)
{
    auto wnd = Open(params, 64, 64);
    // Resizes without waiting for the first picture, so the size can change while the job is still
    // at work on the old one.
    wnd->resize(120, 70);
    wnd->repaint();
    ASSERT_TRUE(WaitForPicture(*wnd));
    EXPECT_EQ(wnd->Canvas().Image().size(), QSize(120, 70));
    // The picture fills the new canvas: bone shows in its middle column.
    bool lit = false;
    for (int y = 0; y < 70; ++y)
        lit = lit || (wnd->Canvas().Image().pixel(60, y) & 0xFFFFFF) != 0;
    EXPECT_TRUE(lit);
}
