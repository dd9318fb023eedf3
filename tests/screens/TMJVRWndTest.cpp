// The TMJ screen's 3D pane over the head phantom's condyles: the first pictures of both halves (the right joint from
// y = 90 in the upper half, the left from y = -90 in the lower) against a thresholded maximum projection of each box,
// the half layout, drags signed by the half they began in, the wheel's band shifts restarting both jobs, a press
// before both pictures are ready, a failed job's text, and closing.
#include "screens/vr/TMJVRWnd.h"

#include "platform/ui/UiConstants.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace sg = vx::studygen;
using vx::test::RecordingHostWnd;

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

bool AllBlack(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

struct HeadPhantom {
    sg::PhantomVolume volume;
    std::vector<std::int16_t*> slices;
    HeadPhantom()
    {
        sg::PhantomSpec spec{.columns = 160, .rows = 160, .slices = 90, .voxelSizeMm = 1.0, .sliceSpacingMm = 1.0};
        spec.noise = false;
        spec.threads = 2;
        volume = sg::GeneratePhantom(spec);
        slices = volume.SlicePointers();
    }
};

const HeadPhantom& Head()
{
    static const HeadPhantom head;
    return head;
}

class TMJVRWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Host.resize(300, 300);
        m_Host.show();
    }

    // The box around the side's condylar head (0 right, 1 left).
    static VRRenderParams Box(int side)
    {
        const HeadPhantom& h = Head();
        const sg::Point3& c = h.volume.truth.Condyle(side == 0 ? sg::Side::Right : sg::Side::Left);
        VRRenderParams p;
        p.ppSlices = const_cast<const std::int16_t* const*>(h.slices.data());
        p.nColumns = h.volume.columns;
        p.nRows = h.volume.rows;
        p.nSlices = h.volume.slices;
        p.sFillValue = -1024;
        p.fVoxelSize = 1.0f;
        const int x = int(std::lround(c.x)), y = int(std::lround(c.y)), z = int(std::lround(c.z));
        p.nX0 = x - 24;
        p.nX1 = x + 23;
        p.nY0 = y - 24;
        p.nY1 = y + 23;
        p.nZ0 = std::max(z - 24, 0);
        p.nZ1 = std::min(z + 23, h.volume.slices - 1);
        return p;
    }

    std::unique_ptr<CvTMJVRWnd> Open(int w = 120, int h = 160, bool volumes = true)
    {
        auto wnd = std::make_unique<CvTMJVRWnd>(&m_Host, &m_Host);
        EXPECT_TRUE(wnd->Create(RECT{0, 0, w, h}));
        if (volumes)
            for (int side : {0, 1})
                wnd->SetVolume(side, Box(side));
        wnd->repaint();
        return wnd;
    }
    static bool Pictured(const CvTMJVRWnd& wnd)
    {
        for (int k : {0, 1})
            if (!wnd.Job(k) || !wnd.Job(k)->IsReady() || wnd.Job(k)->IsBusy() || AllBlack(wnd.Canvas(k).Image()))
                return false;
        return true;
    }
    bool WaitForPictures(CvTMJVRWnd& wnd)
    {
        return WaitFor([&] {
            wnd.repaint();
            return Pictured(wnd);
        });
    }
    static void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QTest::mousePress(w, Qt::LeftButton, keys, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(), Qt::NoButton, Qt::LeftButton, keys);
        QApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, keys, to);
    }

    RecordingHostWnd m_Host;
};

// Lit pixels of a job's raw picture against the box's maximum projection along x thresholded at the tissue's low
// bound, the box centred in the square picture and moved by (du, dv); `flipU` mirrors the picture's columns, `flipV`
// its rows.
double AgreementAt(const CVRThread& job, const VRRenderParams& p, bool flipU, bool flipV, int du, int dv)
{
    const int side = job.PictureWidth();
    const std::uint8_t* picture = job.Picture();
    if (!picture || side <= 0)
        return 0.0;
    const int sy = p.nY1 - p.nY0 + 1, sz = p.nZ1 - p.nZ0 + 1;
    std::vector<int> mip(std::size_t(sy) * sz, -32768);
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = p.nX0; x <= p.nX1; ++x)
                mip[std::size_t(z) * sy + y] =
                    std::max<int>(mip[std::size_t(z) * sy + y], p.ppSlices[p.nZ0 + z][(p.nY0 + y) * p.nColumns + x]);
    const int left = (side - sy) / 2, top = (side - sz) / 2;
    int agree = 0;
    for (int v = 0; v < side; ++v)
        for (int u = 0; u < side; ++u) {
            const std::uint8_t* px = picture + v * job.PictureStride() + 3 * u;
            const bool lit = px[0] > 2 || px[1] > 2 || px[2] > 2;
            const int y = (flipU ? side - 1 - u : u) - left + du;
            const int z = (flipV ? side - 1 - v : v) - top + dv;
            const bool bone = y >= 0 && y < sy && z >= 0 && z < sz
                              && mip[std::size_t(z) * sy + y] >= CvTMJVRWnd::kTissueLow;
            agree += lit == bone ? 1 : 0;
        }
    return double(agree) / (double(side) * side);
}

// The best agreement of the placements up to a pixel off either way (an even box's centre lies between pixels).
double Agreement(const CVRThread& job, const VRRenderParams& p, bool flipU, bool flipV)
{
    double best = 0.0;
    for (int du = -1; du <= 1; ++du)
        for (int dv = -1; dv <= 1; ++dv)
            best = std::max(best, AgreementAt(job, p, flipU, flipV, du, dv));
    return best;
}

} // namespace

TEST_F(TMJVRWndTest, FirstPicturesShowEachJointFromOutside)
{
    ASSERT_TRUE(Head().volume.truth.hasCondyles);
    auto wnd = Open();
    // One tissue, 300..900: the range it maps is one wider on each side.
    EXPECT_EQ(wnd->TransferFunction().m_sLow, 299);
    EXPECT_EQ(wnd->TransferFunction().m_sHigh, 901);
    EXPECT_FLOAT_EQ(wnd->TransferFunction().m_fWindow, 602.0f);
    EXPECT_EQ(wnd->AngleY(), 90);
    ASSERT_TRUE(WaitForPictures(*wnd));
    // For review: both halves as the pane shows them.
    wnd->grab().save(QDir::current().filePath("tmj-vr-condyles.png"));

    // Seen along x from opposite sides, the two halves are mirror images of each other's projection: the upper
    // (y = 90) agrees with the projection one way round, the lower (y = -90) the other way round.
    double best[2][2] = {};
    for (int k : {0, 1})
        for (int flipU : {0, 1})
            best[k][flipU] = std::max(Agreement(*wnd->Job(k), wnd->Params(k), flipU != 0, false),
                                      Agreement(*wnd->Job(k), wnd->Params(k), flipU != 0, true));
    const int upperFlip = best[0][1] > best[0][0] ? 1 : 0;
    EXPECT_GE(best[0][upperFlip], 0.95);
    EXPECT_GE(best[1][1 - upperFlip], 0.95);
    EXPECT_LT(best[0][1 - upperFlip], best[0][upperFlip]);
    EXPECT_LT(best[1][upperFlip], best[1][1 - upperFlip]);
}

TEST_F(TMJVRWndTest, HalvesDragsWheelFailureAndClose)
{
    // An odd height: two equal halves, the last row below both.
    auto wnd = Open(120, 161, false);
    ASSERT_TRUE(WaitFor([&] {
        wnd->repaint();
        return wnd->Canvas(1).IsCreated();
    }, 5000));
    EXPECT_EQ(wnd->HalfHeight(), 80);
    EXPECT_EQ(wnd->ViewRect(0), QRect(0, 0, 120, 80));
    EXPECT_EQ(wnd->ViewRect(1), QRect(0, 80, 120, 80));
    EXPECT_FALSE(wnd->ViewRect(0).contains(0, 160) || wnd->ViewRect(1).contains(0, 160));
    EXPECT_EQ(wnd->Canvas(1).Image().height(), 80);

    // Without pictures a press starts no drag.
    QTest::mousePress(wnd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(wnd->IsDragging());
    QTest::mouseRelease(wnd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    for (int side : {0, 1})
        wnd->SetVolume(side, Box(side));
    wnd->repaint();
    ASSERT_TRUE(WaitForPictures(*wnd));

    // A quarter of the width to the right turns y by 90: up in the upper half, down in the lower one; Ctrl turns z.
    struct Case {
        QPoint from;
        int dx, dy;
        Qt::KeyboardModifiers keys;
        int ax, ay, az;
    } cases[] = {{QPoint(10, 20), 30, 0, Qt::NoModifier, 0, 180, 0},
                 {QPoint(10, 100), 30, 0, Qt::NoModifier, 0, 90, 0},
                 {QPoint(10, 100), 0, 40, Qt::NoModifier, -89, 90, 0},
                 {QPoint(10, 100), 60, 0, Qt::ControlModifier, -89, 90, -180}};
    for (const Case& c : cases) {
        Drag(wnd.get(), c.from, c.from + QPoint(c.dx, c.dy), c.keys);
        EXPECT_EQ(wnd->AngleX(), c.ax);
        EXPECT_EQ(wnd->AngleY(), c.ay);
        EXPECT_EQ(wnd->AngleZ(), c.az);
        EXPECT_FALSE(wnd->IsDragging());
    }

    // The wheel: Ctrl (also with Shift) 100, Shift 2, else 20; away from the user raises the band.
    EXPECT_EQ(CvTMJVRWnd::WheelStep(Qt::ControlModifier | Qt::ShiftModifier), 100);
    EXPECT_EQ(CvTMJVRWnd::WheelStep(Qt::ShiftModifier), 2);
    EXPECT_EQ(CvTMJVRWnd::WheelStep(Qt::NoModifier), 20);
    const int before[2] = {wnd->JobsStarted(0), wnd->JobsStarted(1)};
    QWheelEvent away(QPointF(20, 20), QPointF(wnd->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, 120),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(wnd.get(), &away);
    EXPECT_EQ(wnd->TransferFunction().m_sLow, 399);
    EXPECT_EQ(wnd->TransferFunction().m_sHigh, 1001);
    for (int k : {0, 1}) {
        ASSERT_NE(wnd->Job(k), nullptr);
        EXPECT_GT(wnd->JobsStarted(k), before[k]) << "both jobs start again";
        EXPECT_EQ(wnd->Job(k)->TransferFunction().m_sLow, 399);
    }
    ASSERT_TRUE(WaitForPictures(*wnd));

    // A failed job of either half: its text on the upper half, both jobs ended, no drag possible.
    ::PostMessage(wnd->GetSafeHwnd(), CvTMJVRWnd::kLowerJobMessage, 2, 1);
    ASSERT_TRUE(WaitFor([&] { return !wnd->Job(0) && !wnd->Job(1); }, 5000));
    bool yellow = false;
    const QImage& upper = wnd->Canvas(0).Image();
    for (int y = 0; y < upper.height() && !yellow; ++y)
        for (int x = 0; x < upper.width() && !yellow; ++x)
            yellow = qRed(upper.pixel(x, y)) > 200 && qGreen(upper.pixel(x, y)) > 200 && qBlue(upper.pixel(x, y)) < 100;
    EXPECT_TRUE(yellow) << "Not enough memory";
    QTest::mousePress(wnd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(wnd->IsDragging());
    QTest::mouseRelease(wnd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    // Closing the pane closes the screen.
    wnd->close();
    ASSERT_TRUE(WaitFor([&] { return m_Host.Count(WM_CLOSE, 0) == 1; }, 5000));
}

TEST_F(TMJVRWndTest, AResizeWhileTheJobsPrepareShowsTheNextPicturesAtTheNewSize)
{
    auto wnd = Open(64, 64);
    wnd->resize(100, 141);
    wnd->repaint();
    ASSERT_TRUE(WaitForPictures(*wnd));
    EXPECT_EQ(wnd->HalfHeight(), 70);
    for (int k : {0, 1}) {
        EXPECT_EQ(wnd->ViewRect(k), QRect(0, 70 * k, 100, 70)) << k;
        EXPECT_EQ(wnd->Canvas(k).Image().size(), QSize(100, 70)) << k;
    }
    // The pane shows both pictures where the halves now lie, the last row below both black.
    const QImage shown = wnd->grab().toImage();
    for (int k : {0, 1}) {
        bool lit = false;
        for (int y = 70 * k; y < 70 * (k + 1) && !lit; ++y)
            for (int x = 0; x < 100 && !lit; ++x)
                lit = (shown.pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_TRUE(lit) << k;
    }
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(shown.pixel(x, 140) & 0xFFFFFF, 0u) << x;
}
