// The TMJ screen under the offscreen platform over a small head phantom: the first computation (every window's
// picture, both section controls at the middle of their lines), a turned line changing exactly the views that depend
// on it, the three routings of "Set Filter", the menu that window 22 does not open, and the state that closing writes
// to "TMJScreen.bin" and reopening gives back; and the mouse: a line's handles dragged (also from section controls
// off the middle, as the condyle views then draw them; each handle's readout in mm following it), both lines turned by a click on
// the turn handle (the section positions and 3D boxes kept), the level line dragged, pans in each kind of window, the
// controls' display-mode menus, and a press away from them changing nothing.
#include "screens/tmj/TMJDialog.h"

#include "app/VexaLumoraApp.h"
#include "screens/tmj/model/TMJDisplay.h"
#include "screens/vr/TMJVRWnd.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "volume/study/ViewKinds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

namespace tmj = vx::tmj;
using vx::test::RecordingHostWnd;

constexpr int kColumns = 64, kSlices = 48;
constexpr double kVoxel = 1.0;

struct TMJPhantom {
    vx::studygen::PhantomVolume volume;
    std::vector<std::int16_t*> slices;
    std::vector<short> lateral;

    TMJPhantom()
    {
        vx::studygen::PhantomSpec spec;
        spec.columns = spec.rows = kColumns;
        spec.slices = kSlices;
        spec.voxelSizeMm = spec.sliceSpacingMm = kVoxel;
        spec.threads = 2;
        volume = vx::studygen::GeneratePhantom(spec);
        slices = volume.SlicePointers();
        // A stand-in for the Preview's lateral projection: rows wide, slices high.
        lateral.assign(std::size_t(kColumns) * kSlices, 100);
    }
};

const TMJPhantom& Phantom()
{
    static const TMJPhantom phantom;
    return phantom;
}

void Pump(const std::function<bool()>& until, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Opens menus only as far as the screen's own choice of the context window.
class TestTMJDialog : public CvTMJDialog {
public:
    using CvTMJDialog::CvTMJDialog;
    using CvTMJDialog::OnContextMenu;
};

std::vector<short> Samples(const CvTMJDialog& screen, int n) { return screen.Window(n)->Pane().m_psRawDisplayMatrix; }

class TMJScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.m_nDisplayBytesPerPixel = 4;
        theApp.SetRegistryKey(QStringLiteral("Corvane"));   // the filter modes are profile values
        theApp.m_sVolumeMin = -1000;
        theApp.m_sVolumeMax = 3000;
        for (int slot : {0, 1, 2, 3, int(VS_CONDYLPERP)}) {
            theApp.m_aViewMode[slot] = {1, 2, slot};
            for (WindowLevelPair& p : theApp.m_aWindowLevel[slot].aPairs)
                p = {3000, 600};
        }
        m_Host.resize(1200, 900);
        m_Host.show();
        m_szWorkup = vx::test::SandboxRoot() + "/tmj-workup";
        QDir(m_szWorkup).removeRecursively();
        QDir().mkpath(m_szWorkup);
    }
    void TearDown() override { vx::test::ResetApplicationState(); }

    std::unique_ptr<TestTMJDialog> Open(int sliceCount = kSlices)
    {
        auto screen = std::make_unique<TestTMJDialog>(&m_Host);
        const TMJPhantom& p = Phantom();
        TMJScreenData data;
        data.volume.slices = p.slices.data();
        data.volume.columns = kColumns;
        data.volume.rows = kColumns;
        data.volume.sliceCount = sliceCount;
        data.volume.voxelSize = m_dVoxelSize;
        data.volume.volumeMin = -1000;
        data.volume.threads = 2;
        data.sliceThickness = kVoxel;
        data.columnSpacing = kVoxel;
        data.lateral = p.lateral.data();
        data.lateralSamples = std::int64_t(p.lateral.size());
        data.lateralWidth = kColumns;
        data.lateralHeight = kSlices;
        data.archFrontX = 30;
        data.tallVolume = m_nTallTopSlices > 0;
        data.tallTopSlices = m_nTallTopSlices;
        data.workupFolder = m_szWorkup;
        screen->SetData(data);
        screen->SetHostArea(CRect(0, 0, 1200, 900), 40);
        EXPECT_TRUE(screen->Create(CvTMJDialog::IDD, &m_Host));
        screen->show();
        CvTMJDialog* s = screen.get();
        Pump([s] { return s->Window(21) && s->Window(21)->Pane().m_bZoomValid; });
        return screen;
    }

    QPoint GlobalCentreOf(const CvTMJDialog& screen, int n) const
    {
        const CScreenPaneWnd* pane = screen.Window(n)->m_pPane;
        return pane->mapToGlobal(pane->rect().center());
    }

    RecordingHostWnd m_Host;
    QString m_szWorkup;
    int m_nTallTopSlices = 0;   // above 0: a tall volume whose first slices lie above this
    double m_dVoxelSize = kVoxel;   // the voxel size the screen is told
};

TEST_F(TMJScreenTest, FirstComputationShowsEveryWindowWithItsControls)
{
    auto screen = Open();
    ASSERT_EQ(screen->Panes().size(), std::size_t(tmj::kTMJWindowCount));
    // The default lines scaled to the column count.
    const tmj::CondyleLines defaults = tmj::DefaultCondyleLines(kColumns);
    EXPECT_EQ(std::memcmp(&screen->m_Lines.Line(0), &defaults.Line(0), 32), 0);
    for (int n = 0; n <= 21; ++n) {
        const vx::pipeline::ScreenPane& p = screen->Window(n)->Pane();
        EXPECT_GT(p.m_nWidth, 0) << n;
        EXPECT_TRUE(p.m_bZoomValid) << n;
        EXPECT_FALSE(screen->Window(n)->m_rcImage.isEmpty()) << n;
    }
    EXPECT_EQ(screen->Window(22)->Pane().m_nWidth, 0);
    // The axial level and both section controls at the middle of their lines.
    EXPECT_EQ(screen->AxialLevel(), 1);
    ASSERT_TRUE(screen->LevelControl() && screen->SectionControl(0) && screen->SectionControl(1));
    EXPECT_EQ(screen->SectionControl(0)->m_nPosition, screen->m_Samples.CountRight() / 2);
    EXPECT_EQ(screen->SectionControl(1)->m_nPosition, screen->m_Samples.CountLeft() / 2);
    EXPECT_EQ(screen->SectionControl(0)->m_nThicknessPixels, 2);
    EXPECT_EQ(screen->LevelControl()->m_nThicknessPixels, 4);
    // The condyle views are as wide as their lines' sample runs, rounded up to 4; the sections 70 mm.
    EXPECT_EQ(screen->Window(1)->Pane().m_nWidth, tmj::RoundUp4(screen->m_Samples.CountRight()));
    EXPECT_EQ(screen->Window(8)->Pane().m_nWidth, tmj::RoundUp4(70));
    // The middle sections carry their midline distance.
    EXPECT_GT(screen->Window(8)->m_Label.distance, tmj::kNoDistance);
    EXPECT_GT(screen->Window(17)->m_Label.distance, tmj::kNoDistance);
}

TEST_F(TMJScreenTest, TurningALineChangesItsViewsAndTheMirroringOfItsSections)
{
    auto screen = Open();
    std::array<std::vector<short>, tmj::kTMJWindowCount> before;
    for (int n = 0; n < tmj::kTMJWindowCount; ++n)
        before[std::size_t(n)] = Samples(*screen, n);
    const tmj::RenderBox boxBefore = screen->m_aRenderBoxes[0];
    const tmj::RenderBox leftBox = screen->m_aRenderBoxes[1];
    const double defaultsDirection[2] = {screen->m_Lines.Line(0).ux, screen->m_Lines.Line(0).uy};
    screen->TurnLine(tmj::kRightSide);
    EXPECT_EQ(screen->m_bRightTurned, 1);
    EXPECT_FALSE(tmj::CrossSectionMirrored(tmj::kRightSide, true, false));
    EXPECT_NE(Samples(*screen, 1), before[1]) << "the right condyle view follows its line";
    int changed = 0;
    for (int n = 4; n <= 12; ++n)
        changed += Samples(*screen, n) != before[std::size_t(n)] ? 1 : 0;
    EXPECT_GE(changed, 7) << "the right sections follow the turned line";
    for (int n : {0, 2, 3, 17})
        EXPECT_EQ(Samples(*screen, n), before[std::size_t(n)]) << n << " does not depend on the right line";
    // A turn keeps the 3D boxes.
    const tmj::RenderBox box = screen->m_aRenderBoxes[0];
    EXPECT_TRUE(box.x0 == boxBefore.x0 && box.y0 == boxBefore.y0 && box.x1 == boxBefore.x1 && box.y1 == boxBefore.y1);
    EXPECT_EQ(screen->m_aRenderBoxes[1].x0, leftBox.x0);
    // Every shown picture is the new one, zoomed and filtered.
    for (int n = 1; n <= 21; ++n)
        EXPECT_TRUE(screen->Window(n)->Pane().m_bZoomValid) << n;
    // A second turn gives the first direction back (up to the integer halves of an odd extent).
    screen->TurnLine(tmj::kRightSide);
    EXPECT_EQ(screen->m_bRightTurned, 0);
    EXPECT_NEAR(screen->m_Lines.Line(0).ux, defaultsDirection[0], 0.05);
    EXPECT_NEAR(screen->m_Lines.Line(0).uy, defaultsDirection[1], 0.05);
}

TEST_F(TMJScreenTest, SetFilterRoutesBySectionCondyleOrSingleWindow)
{
    auto screen = Open();
    struct Case {
        int context;
        UINT command;
        const char* key;
        int mode;
        std::vector<int> refiltered;
    };
    std::vector<int> sections;
    for (int n = 4; n <= 21; ++n)
        sections.push_back(n);
    const Case cases[] = {
        {7 + 3, 35163, "TMJ4", 8, sections},   // "Sharp" over cross-section 7
        {1, 35163, "TMJ3", 8, {1, 2}},         // over the right condyle: both condyle views
        {3, 35161, "TMJ2", 4, {3}},            // "Hard" over the axial window: that window alone
    };
    for (const Case& c : cases) {
        const auto runs = screen->m_anFilterRuns;
        screen->OnContextMenu(CWndRef(), CPoint(-2, -2));   // outside every window: no context window
        EXPECT_EQ(screen->m_nContextWindow, -1);
        screen->m_nContextWindow = c.context;
        screen->SendMessage(WM_COMMAND, c.command, 0);
        EXPECT_EQ(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QString::fromLatin1(c.key), 1), c.mode)
            << c.context;
        for (int n = 0; n < tmj::kTMJWindowCount; ++n) {
            const bool expected = std::find(c.refiltered.begin(), c.refiltered.end(), n) != c.refiltered.end();
            EXPECT_EQ(screen->m_anFilterRuns[std::size_t(n)] - runs[std::size_t(n)], expected ? 1 : 0)
                << "context " << c.context << ", window " << n;
        }
    }
}

TEST_F(TMJScreenTest, RightClickOnTheSpareWindowOpensNothing)
{
    auto screen = Open();
    const QPoint at = GlobalCentreOf(*screen, tmj::kSpareWindow);
    screen->m_nContextWindow = 5;
    screen->OnContextMenu(CWndRef(), CPoint(at.x(), at.y()));
    EXPECT_EQ(screen->m_nContextWindow, -1);
}

TEST_F(TMJScreenTest, ClosingWritesTheStatusFileAndReopeningGivesTheStateBack)
{
    QString path;
    tmj::CondyleLines lines;
    {
        auto screen = Open();
        screen->TurnLine(tmj::kLeftSide);
        screen->m_dAxialZoom = 3.5;
        screen->m_dCrossSectionZoom = 1.5;
        screen->Window(3)->Pane().m_ptPan = QPoint(11, -40);
        screen->Window(5)->Pane().m_ptPan = QPoint(7, 0);
        screen->SectionControl(0)->m_nPosition = 3;
        theApp.m_aWindowLevel[VS_CONDYLPERP].aPairs[5] = {2222, 333};
        lines = screen->m_Lines;
        path = screen->StatusFilePath();
        theApp.m_abWorkupModified[0] = 0;
        screen->CloseScreen();
        EXPECT_EQ(theApp.m_abWorkupModified[0], 1);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.size(), tmj::kTMJStatusSize);
    theApp.m_aWindowLevel[VS_CONDYLPERP].aPairs[5] = {3000, 600};

    auto again = Open();
    EXPECT_EQ(again->m_bLeftTurned, 1);
    EXPECT_EQ(again->m_bRightTurned, 0);
    EXPECT_EQ(tmj::EncodeCondyleLines(again->m_Lines), tmj::EncodeCondyleLines(lines));
    EXPECT_DOUBLE_EQ(again->m_dAxialZoom, 3.5);
    EXPECT_DOUBLE_EQ(again->m_dCrossSectionZoom, 1.5);
    EXPECT_EQ(again->Window(3)->Pane().m_ptPan, QPoint(11, -40));
    EXPECT_EQ(again->Window(5)->Pane().m_ptPan, QPoint(7, 0));
    // The section positions come back as they were left, not at the middle of the lines.
    EXPECT_EQ(again->SectionControl(0)->m_nPosition, 3);
    EXPECT_EQ(again->Window(1)->m_nSlice, 3);
    EXPECT_EQ(theApp.m_aWindowLevel[VS_CONDYLPERP].aPairs[5].sWindow, 2222);
    again->CloseScreen();
    // Reopened and closed without a change: the same bytes.
    QFile second(path);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), written);
}

TEST_F(TMJScreenTest, AHostileLinesRecordKeepsTheDefaultLines)
{
    {
        auto screen = Open();
        screen->TurnLine(tmj::kRightSide);
        screen->CloseScreen();
    }
    QFile file(m_szWorkup + "/TMJScreen.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The lines record follows window 3's record: 64 + 3 x 100 + 44 + 2 bytes in.
    const qsizetype lines = 64 + 3 * 100 + 44 + 2;
    const double huge = 1e300;
    std::memcpy(bytes.data() + lines, &huge, sizeof huge);
    file.seek(0);
    file.write(bytes);
    file.close();
    auto again = Open();
    const tmj::CondyleLines defaults = tmj::DefaultCondyleLines(kColumns);
    for (int side : {0, 1}) {
        const tmj::CondyleLine& l = again->m_Lines.Line(side);
        const tmj::CondyleLine& d = defaults.Line(side);
        using Ends = std::array<double, 4>;
        EXPECT_EQ((Ends{l.x0, l.y0, l.x1, l.y1}), (Ends{d.x0, d.y0, d.x1, d.y1})) << side;
    }
    EXPECT_EQ(again->m_bRightTurned, 0);
    EXPECT_EQ(again->m_bLeftTurned, 0);
    EXPECT_EQ(again->Window(1)->Pane().m_nWidth, tmj::RoundUp4(again->m_Samples.CountRight()));
}

} // namespace

TEST_F(TMJScreenTest, PressesOnTheScreenNeverReachTheMainWindow)
{
    // A press the screen does not take must not go on to the main window under it: the main window's own drag would
    // take the mouse, and the screen would never see the release.
    auto screen = Open();
    m_Host.received.clear();
    const QPoint at = screen->mapFromGlobal(GlobalCentreOf(*screen, tmj::kSpareWindow));
    QTest::mousePress(screen.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(screen.get(), at + QPoint(5, 5));
    QTest::mouseRelease(screen.get(), Qt::LeftButton, Qt::NoModifier, at + QPoint(5, 5));
    QTest::mouseDClick(screen.get(), Qt::LeftButton, Qt::NoModifier, at);
    for (const auto& m : m_Host.received)
        EXPECT_TRUE(m.first != WM_LBUTTONDOWN && m.first != WM_LBUTTONUP && m.first != WM_LBUTTONDBLCLK
                    && m.first != WM_MOUSEMOVE)
            << m.first;
}

// Mouse presses, moves and releases on the screen, in its client coordinates.
void DragOn(CvTMJDialog& screen, QPoint from, QPoint to)
{
    QTest::mousePress(&screen, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&screen, QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
    QTest::mouseMove(&screen, to);
    QTest::mouseRelease(&screen, Qt::LeftButton, Qt::NoModifier, to);
}

// Where a point of window n's image lies on the screen.
QPoint ScreenPointOf(const CvTMJDialog& screen, int n, double px, double py)
{
    const CvTMJWindows& w = *screen.Window(n);
    return w.m_pPane->ClientRectInScreen().topLeft() + w.m_rcImage.topLeft()
           + QPoint(int(w.m_dShownZoom * px), int(w.m_dShownZoom * py));
}

// A grip of a section control (window 1 right, 2 left) on the screen.
QPoint GripOnScreen(const CvTMJDialog& screen, int side, CPoint CSliceControl::*grip)
{
    const CPoint g = screen.SectionControl(side)->*grip;
    return screen.Window(side + 1)->m_pPane->ClientRectInScreen().topLeft() + QPoint(g.x, g.y);
}

// What window n shows on the screen: its client area as the window system draws it.
QImage Shown(const CvTMJDialog& screen, int n)
{
    CScreenPaneWnd* pane = screen.Window(n)->m_pPane;
    const QRect client(QPoint(CScreenPaneWnd::kEdge, CScreenPaneWnd::kEdge), pane->Picture().size());
    return pane->grab().toImage().copy(client).convertToFormat(QImage::Format_RGB32);
}

// The mouse as the window system delivers it: to the top-level window at a point of the screen, the events it brings
// with it handled before the next one comes.
void OnWindow(CvTMJDialog& screen, QEvent::Type type, QPoint at)
{
    QWindow* window = screen.window()->windowHandle();
    const QPoint inWindow = window->mapFromGlobal(screen.mapToGlobal(at));
    if (type == QEvent::MouseButtonPress)
        QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
    else if (type == QEvent::MouseButtonRelease)
        QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow);
    else
        QTest::mouseMove(window, inWindow);
    QCoreApplication::processEvents();
}

int GreenPixels(const QImage& shown)
{
    int green = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb c = shown.pixel(x, y);
            green += qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60 ? 1 : 0;
        }
    return green;
}

// The condyle view of a side computed on its own from the lines as they are.
std::vector<short> CondyleViewOf(const CvTMJDialog& screen, int side)
{
    tmj::CondyleLines lines = screen.m_Lines;
    tmj::CondyleSamples samples;
    tmj::TMJImage image;
    EXPECT_EQ(tmj::ComputeCondyleView(screen.Data().volume, lines, side, screen.m_nCondyleViewLength,
                                      screen.m_nCondyleSlab, screen.Window(side + 1)->m_ViewMode.nMode, samples,
                                      image),
              tmj::TMJViewStatus::Ok);
    return image.samples;
}

// While a handle is dragged, its side's condyle view follows each move: made from the line where the move left it
// and shown at once; the other side's stays.
TEST_F(TMJScreenTest, ACondyleViewFollowsItsLineWhileAHandleIsDragged)
{
    auto screen = Open();
    const double zoom = screen->Window(tmj::kAxialWindow)->m_dShownZoom;
    const int step = int(std::ceil(3 * zoom));
    // The right line's start (it turns about its middle) and the left line's middle (the whole line moves).
    const struct {
        int handle;
        QPoint by;
    } drags[] = {{1, QPoint(0, step)}, {5, QPoint(-step, step)}};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.handle);
        const int side = d.handle <= 3 ? tmj::kRightSide : tmj::kLeftSide;
        const int view = side + 1, other = 3 - view;
        const tmj::CondyleLine& l = screen->m_Lines.Line(side);
        const QPoint grab = d.handle % 3 == 1 ? ScreenPointOf(*screen, tmj::kAxialWindow, l.x0, l.y0)
                                              : ScreenPointOf(*screen, tmj::kAxialWindow, int(l.x0 + l.x1) / 2,
                                                              int(l.y0 + l.y1) / 2);
        const std::vector<short> otherBefore = Samples(*screen, other);
        std::vector<short> samples = Samples(*screen, view);
        QImage shown = Shown(*screen, view);
        OnWindow(*screen, QEvent::MouseButtonPress, grab);
        ASSERT_EQ(screen->m_nDragMode, tmj::kDragLineHandle);
        for (int move = 1; move <= 2; ++move) {
            SCOPED_TRACE(move);
            OnWindow(*screen, QEvent::MouseMove, grab + move * d.by);
            EXPECT_NE(Samples(*screen, view), samples);
            EXPECT_EQ(Samples(*screen, view), CondyleViewOf(*screen, side));
            const QImage now = Shown(*screen, view);
            EXPECT_NE(now, shown) << "the window shows the new view";
            samples = Samples(*screen, view);
            shown = now;
        }
        EXPECT_EQ(Samples(*screen, other), otherBefore);
        // The axial window leaves out the section markers (green strokes) until the sections follow the line.
        EXPECT_EQ(GreenPixels(Shown(*screen, tmj::kAxialWindow)), 0);
        OnWindow(*screen, QEvent::MouseButtonRelease, grab + 2 * d.by);
        EXPECT_GT(GreenPixels(Shown(*screen, tmj::kAxialWindow)), 0);
        EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
        EXPECT_TRUE(screen->Window(view)->Pane().m_bZoomValid);
    }
}

bool Orange(QRgb c) { return qRed(c) > 200 && qGreen(c) > 150 && qGreen(c) < 230 && qBlue(c) < 60; }

// The orange pixels of the axial window's picture along row y from x0 to x1, or along column x from y0 to y1.
int OrangeInRow(const QImage& shown, int y, int x0, int x1)
{
    int n = 0;
    for (int x = std::max(x0, 0); x <= std::min(x1, shown.width() - 1); ++x)
        n += Orange(shown.pixel(x, y)) ? 1 : 0;
    return n;
}
int OrangeInColumn(const QImage& shown, int x, int y0, int y1)
{
    int n = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, shown.height() - 1); ++y)
        n += Orange(shown.pixel(x, y)) ? 1 : 0;
    return n;
}

// Handle k (1..6) as the axial window draws it now, in its picture: a line's ends, and its middle halfway between
// the drawn ends.
QPoint DrawnHandle(const CvTMJDialog& screen, int k)
{
    const CvTMJWindows& w = *screen.Window(tmj::kAxialWindow);
    const tmj::CondyleLine& l = screen.m_Lines.Line(k <= 3 ? tmj::kRightSide : tmj::kLeftSide);
    const auto at = [&](double px, double py) {
        return w.m_rcImage.topLeft() + QPoint(int(w.m_dShownZoom * px), int(w.m_dShownZoom * py));
    };
    const QPoint a = at(l.x0, l.y0), b = at(l.x1, l.y1);
    return k % 3 == 1 ? a : k % 3 == 0 ? b : QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
}

// While a line's handle is dragged the axial window keeps its readout: the dotted orange lines from the left edge to
// the handle and up to the top, and the handle's place in mm (from the midline, column 30, and from the image's top),
// both following the handle at every move; the release leaves them at the handle where it was dropped.
TEST_F(TMJScreenTest, TheDraggedHandlesReadoutFollowsItWhileTheDragRuns)
{
    auto screen = Open();
    const CvTMJWindows& axial = *screen->Window(tmj::kAxialWindow);
    const double zoom = axial.m_dShownZoom;
    const QPoint picture = axial.m_pPane->ClientRectInScreen().topLeft();
    const auto readoutOf = [&](QPoint h) {
        const QPoint in = h - axial.m_rcImage.topLeft();
        return QString::asprintf("%3.2f, %3.2f", (in.x() / zoom - 30) * kVoxel, in.y() / zoom * kVoxel);
    };
    // Every handle; the right line's towards the image's middle and down, the left line's the mirror of it.
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const QPoint by(int(std::ceil((k <= 3 ? 3 : -3) * zoom)), int(std::ceil(2 * zoom)));
        const QPoint grab = picture + DrawnHandle(*screen, k);
        OnWindow(*screen, QEvent::MouseMove, grab);
        ASSERT_EQ(screen->m_nHoverHandle, k);
        OnWindow(*screen, QEvent::MouseButtonPress, grab);
        ASSERT_EQ(screen->m_nDragMode, tmj::kDragLineHandle);
        QString before = screen->m_szHoverReadout;
        EXPECT_EQ(before, readoutOf(DrawnHandle(*screen, k))) << "the press keeps the readout";
        QImage lastText;
        for (int move = 1; move <= 2; ++move) {
            SCOPED_TRACE(move);
            OnWindow(*screen, QEvent::MouseMove, grab + move * by);
            ASSERT_EQ(screen->m_nDragMode, tmj::kDragLineHandle);
            EXPECT_EQ(screen->m_nHoverCursor, tmj::kCursorHandle);
            const QPoint h = DrawnHandle(*screen, k);
            EXPECT_LE((picture + h - (grab + move * by)).manhattanLength(), 2 + int(2 * zoom))
                << "the handle follows the pointer";
            EXPECT_EQ(screen->m_szHoverReadout, readoutOf(h));
            EXPECT_NE(screen->m_szHoverReadout, before) << "the values follow the handle";
            before = screen->m_szHoverReadout;
            // Drawn: the dotted lines meet at the handle (left of it along its row, above it up its column, clear of
            // the ruler and the circle), and the text at (25, 20) changes with the values.
            const QImage shown = Shown(*screen, tmj::kAxialWindow);
            EXPECT_GE(OrangeInRow(shown, h.y(), 25, h.x() - 8), (h.x() - 33) / 4);
            EXPECT_GE(OrangeInColumn(shown, h.x(), 40, h.y() - 8), (h.y() - 48) / 4);
            EXPECT_EQ(OrangeInRow(shown, h.y() + 3, 25, h.x() - 8), 0) << "not below the handle's row";
            const QImage text = shown.copy(25, 20, 120, 14);
            int lit = 0;
            for (int y = 0; y < text.height(); ++y)
                lit += OrangeInRow(text, y, 0, text.width() - 1);
            EXPECT_GT(lit, 20) << "the text is drawn";
            EXPECT_NE(text, lastText);
            lastText = text;
        }
        OnWindow(*screen, QEvent::MouseButtonRelease, grab + 2 * by);
        ASSERT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
        Shown(*screen, tmj::kAxialWindow);
        EXPECT_EQ(screen->m_szHoverReadout, readoutOf(DrawnHandle(*screen, k))) << "dropped";
        // Moving away removes the readout before the next handle is taken.
        OnWindow(*screen, QEvent::MouseMove, picture + axial.m_pPane->rect().center() + QPoint(0, 40));
        Shown(*screen, tmj::kAxialWindow);
        ASSERT_EQ(screen->m_nHoverHandle, 0);
        EXPECT_TRUE(screen->m_szHoverReadout.isEmpty());
    }
}

// Moves that arrive together, before the screen takes them, make the view once, from the newest.
TEST_F(TMJScreenTest, MovesArrivingTogetherMakeTheCondyleViewOnceFromTheNewest)
{
    auto screen = Open();
    const double zoom = screen->Window(tmj::kAxialWindow)->m_dShownZoom;
    const tmj::CondyleLine r = screen->m_Lines.Line(tmj::kRightSide);
    const QPoint end = ScreenPointOf(*screen, tmj::kAxialWindow, r.x1, r.y1);
    OnWindow(*screen, QEvent::MouseButtonPress, end);
    ASSERT_EQ(screen->m_nDragMode, tmj::kDragLineHandle);
    const int computed = screen->m_nComputations;
    for (int k = 1; k <= 3; ++k) {
        const QPoint at = end + QPoint(int(std::ceil(2 * k * zoom)), int(std::ceil(k * zoom)));
        QCoreApplication::postEvent(screen.get(), new QMouseEvent(QEvent::MouseMove, QPointF(at),
                                                                  QPointF(screen->mapToGlobal(at)), Qt::NoButton,
                                                                  Qt::LeftButton, Qt::NoModifier));
    }
    Pump([&] { return screen->m_nComputations > computed; }, 2000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->m_nComputations, computed + 1);
    EXPECT_EQ(Samples(*screen, 1), CondyleViewOf(*screen, tmj::kRightSide));
    const tmj::CondyleLine moved = screen->m_Lines.Line(tmj::kRightSide);
    EXPECT_DOUBLE_EQ(moved.x1, int(r.x1) + 6);
    EXPECT_DOUBLE_EQ(moved.y1, int(r.y1) + 3);
    OnWindow(*screen, QEvent::MouseButtonRelease, end);
}

TEST_F(TMJScreenTest, DraggingALineHandleMovesTheLineAndItsViewsOnRelease)
{
    auto screen = Open();
    std::array<std::vector<short>, tmj::kTMJWindowCount> before;
    for (int n = 0; n < tmj::kTMJWindowCount; ++n)
        before[std::size_t(n)] = Samples(*screen, n);
    const tmj::CondyleLines lines = screen->m_Lines;
    const tmj::RenderBox box = screen->m_aRenderBoxes[0];
    const double zoom = screen->Window(tmj::kAxialWindow)->m_dShownZoom;
    ASSERT_GT(zoom, 1.0);

    // A press away from every handle (the image's far corner) and its release change nothing.
    const QPoint corner = ScreenPointOf(*screen, tmj::kAxialWindow, kColumns - 2, kColumns - 2);
    QTest::mousePress(screen.get(), Qt::LeftButton, Qt::NoModifier, corner);
    QTest::mouseRelease(screen.get(), Qt::LeftButton, Qt::NoModifier, corner);
    EXPECT_EQ(std::memcmp(&screen->m_Lines, &lines, sizeof lines), 0);
    for (int n : {1, 2, 3, 4, 8, 12})
        EXPECT_EQ(Samples(*screen, n), before[std::size_t(n)]) << n;

    // The right line's middle handle dragged 10 voxels right and 4 down moves the whole line so far.
    const tmj::CondyleLine& r = lines.Line(tmj::kRightSide);
    const QPoint middle = ScreenPointOf(*screen, tmj::kAxialWindow, int(r.x0 + r.x1) / 2, int(r.y0 + r.y1) / 2);
    const QPoint by(int(std::ceil(10 * zoom)), int(std::ceil(4 * zoom)));
    DragOn(*screen, middle, middle + by);
    EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
    const tmj::CondyleLine& moved = screen->m_Lines.Line(tmj::kRightSide);
    EXPECT_DOUBLE_EQ(moved.x0, r.x0 + 10);
    EXPECT_DOUBLE_EQ(moved.x1, r.x1 + 10);
    EXPECT_DOUBLE_EQ(moved.y0, r.y0 + 4);
    EXPECT_DOUBLE_EQ(moved.y1, r.y1 + 4);
    EXPECT_EQ(std::memcmp(&screen->m_Lines.Line(1), &lines.Line(1), 32), 0) << "the left line stays";
    EXPECT_NE(Samples(*screen, 1), before[1]) << "the right condyle view follows its line";
    int changed = 0;
    for (int n = 4; n <= 12; ++n)
        changed += Samples(*screen, n) != before[std::size_t(n)] ? 1 : 0;
    EXPECT_GE(changed, 7) << "the right sections follow the moved line";
    EXPECT_EQ(Samples(*screen, 17), before[17]);
    EXPECT_NE(screen->m_aRenderBoxes[0].x0, box.x0) << "the right 3D box follows";
    // The 3D view's right half renders the new box; the left half keeps its own.
    ASSERT_NE(screen->m_pVRWnd, nullptr);
    for (int side : {0, 1}) {
        const VRRenderParams& p = screen->m_pVRWnd->Params(side);
        const tmj::RenderBox& b = screen->m_aRenderBoxes[std::size_t(side)];
        EXPECT_EQ((std::array<int, 6>{p.nX0, p.nY0, p.nZ0, p.nX1, p.nY1, p.nZ1}),
                  (std::array<int, 6>{b.x0, b.y0, b.z0, b.x1, b.y1, b.z1}))
            << side;
    }
    EXPECT_EQ(screen->SectionControl(0)->m_nPosition, screen->m_Samples.CountRight() / 2);
    for (int n = 1; n <= 21; ++n)
        EXPECT_TRUE(screen->Window(n)->Pane().m_bZoomValid) << n;

    // The end handle moves its end; the other end goes to the mirror image about the middle.
    const tmj::CondyleLine& now = screen->m_Lines.Line(tmj::kRightSide);
    const double length = now.Length();
    const QPoint end = ScreenPointOf(*screen, tmj::kAxialWindow, now.x1, now.y1);
    DragOn(*screen, end, end + QPoint(int(std::ceil(6 * zoom)), 0));
    EXPECT_GT(screen->m_Lines.Line(tmj::kRightSide).Length(), length + 6);
}


bool PureBlue(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) > 200; }
bool PureYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 60; }

// Where a condyle view draws its section control: the middle of the marker's blue and yellow in the band 10..25
// pixels above the bottom, inside the frame bars (the picture is grey everywhere else there); (-1, -1) for none.
QPoint DrawnControl(const QImage& shown)
{
    const int h = shown.height();
    int left = shown.width(), right = -1;
    for (int y = h - 26; y <= h - 9; ++y)
        for (int x = 4; x < shown.width() - 4; ++x)
            if (PureBlue(shown.pixel(x, y)) || PureYellow(shown.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < 0 ? QPoint(-1, -1) : QPoint((left + right) / 2, h - 18);
}

// The columns where a condyle view draws its dotted marker lines: blue in many rows between the label band and the
// control, the level line's row left out.
std::vector<int> DrawnMarkerLines(const QImage& shown)
{
    const int h = shown.height();
    std::vector<int> columns;
    for (int x = 4; x < shown.width() - 4; ++x) {
        int blue = 0;
        for (int y = 30; y < h - 40; ++y)
            blue += y != h / 2 && PureBlue(shown.pixel(x, y)) ? 1 : 0;
        if (blue >= (h - 70) / 5)
            columns.push_back(x);
    }
    return columns;
}

// From controls moved off the middle, a line's end handle dragged a few pixels: both stacks go back to the middle of
// their lines, and the condyle views draw their controls and marker lines there; the control then follows the
// pointer from where it is drawn, and at rest it is drawn as such.
TEST_F(TMJScreenTest, ALineHandleDragRecentresTheControlsTheCondyleViewsDraw)
{
    auto screen = Open();
    // Each control 4 sections off the middle (a section is `zoom` pixels of a condyle view).
    const double zoom = screen->Window(1)->m_dShownZoom;
    ASSERT_DOUBLE_EQ(screen->Window(2)->m_dShownZoom, zoom);
    for (int side : {tmj::kRightSide, tmj::kLeftSide}) {
        const QPoint grip = GripOnScreen(*screen, side, &CSliceControl::m_ptCentreGrip);
        const int by = int(std::ceil(4 * zoom));
        DragOn(*screen, grip, grip + QPoint(side == tmj::kRightSide ? by : -by, 0));
        ASSERT_NE(screen->SectionControl(side)->m_nPosition, screen->m_Samples.Count(side) / 2) << side;
    }
    const tmj::CondyleLine& r = screen->m_Lines.Line(tmj::kRightSide);
    const QPoint end = ScreenPointOf(*screen, tmj::kAxialWindow, r.x1, r.y1);
    DragOn(*screen, end, end + QPoint(4, 3));
    for (int n : {1, 2}) {
        const int side = n == 1 ? tmj::kRightSide : tmj::kLeftSide;
        const CvTMJWindows& w = *screen->Window(n);
        const CSliceControl& c = *w.m_pControl;
        ASSERT_EQ(c.m_nPosition, screen->m_Samples.Count(side) / 2) << n;
        const int middle = w.m_rcImage.left() + int(c.m_nPosition * c.m_dScale);
        const QImage shown = Shown(*screen, n);
        EXPECT_NEAR(DrawnControl(shown).x(), middle, 2) << n << ": the control";
        const std::vector<int> lines = DrawnMarkerLines(shown);
        ASSERT_EQ(lines.size(), 3u) << n;
        EXPECT_NEAR(lines[1], middle, 1) << n << ": the marker lines";
    }

    // The right control's drawn grip taken and moved two sections right: it follows the pointer from there.
    const QPoint drawn = DrawnControl(Shown(*screen, 1));
    const QPoint at = screen->Window(1)->m_pPane->ClientRectInScreen().topLeft() + drawn;
    const QPoint by(int(std::ceil(2 * zoom)), 0);
    QTest::mousePress(screen.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(screen.get(), at + by);
    EXPECT_NEAR(DrawnControl(Shown(*screen, 1)).x(), drawn.x() + 2 * zoom, 2);
    QTest::mouseRelease(screen.get(), Qt::LeftButton, Qt::NoModifier, at + by);
    // Released, the control is no longer drawn as the one being dragged: the window shows what painting it now shows.
    const QImage released = Shown(*screen, 1);
    screen->UpdatePanePicture(1);
    EXPECT_EQ(released, Shown(*screen, 1));
}

TEST_F(TMJScreenTest, DraggingTheLevelLineMovesTheAxialLevel)
{
    auto screen = Open();
    const std::vector<short> axial = Samples(*screen, tmj::kAxialWindow);
    const tmj::RenderBox box = screen->m_aRenderBoxes[0];
    const CvTMJWindows& overview = *screen->Window(tmj::kOverviewWindow);
    const double scale = screen->LevelControl()->m_dScale;
    ASSERT_EQ(screen->AxialLevel(), 1);
    const QPoint line = overview.m_pPane->ClientRectInScreen().topLeft()
                        + QPoint(overview.m_rcImage.center().x(), int(1 * scale) + overview.m_rcImage.top());
    DragOn(*screen, line, line + QPoint(0, int(std::ceil(10 * scale))));
    EXPECT_EQ(screen->AxialLevel(), 11);
    EXPECT_EQ(screen->LevelControl()->m_nPosition, 11);
    EXPECT_NE(Samples(*screen, tmj::kAxialWindow), axial) << "the axial slab at the new level";
    EXPECT_TRUE(screen->Window(tmj::kAxialWindow)->Pane().m_bZoomValid);
    EXPECT_NE(screen->m_aRenderBoxes[0].z0, box.z0) << "the 3D boxes follow the level";
    ASSERT_NE(screen->m_pVRWnd, nullptr);
    for (int side : {0, 1})
        EXPECT_EQ(screen->m_pVRWnd->Params(side).nZ0, screen->m_aRenderBoxes[std::size_t(side)].z0) << side;
    // Dragged far up, the level stops at the first slice.
    const QPoint at = line + QPoint(0, int(std::ceil(10 * scale)));
    DragOn(*screen, at, at - QPoint(0, 2000));
    EXPECT_EQ(screen->AxialLevel(), 1);
}

TEST_F(TMJScreenTest, AClickOnTheTurnHandleTurnsBothLines)
{
    auto screen = Open();
    const std::vector<short> right = Samples(*screen, 1), left = Samples(*screen, 2);
    const tmj::CondyleLines lines = screen->m_Lines;
    // Handle 7 lies halfway between both lines' middle handles.
    const auto middleOf = [&](int side) {
        const tmj::CondyleLine& l = lines.Line(side);
        return ScreenPointOf(*screen, tmj::kAxialWindow, int(l.x0 + l.x1) / 2, int(l.y0 + l.y1) / 2);
    };
    const QPoint turn = (middleOf(tmj::kRightSide) + middleOf(tmj::kLeftSide)) / 2;
    // The right sections moved off the middle first, by their control.
    const QPoint grip = GripOnScreen(*screen, tmj::kRightSide, &CSliceControl::m_ptCentreGrip);
    DragOn(*screen, grip, grip - QPoint(int(std::ceil(4 * screen->Window(1)->m_dShownZoom)), 0));
    const int rightPosition = screen->SectionControl(tmj::kRightSide)->m_nPosition;
    const int leftPosition = screen->SectionControl(tmj::kLeftSide)->m_nPosition;
    ASSERT_EQ(rightPosition, screen->m_Samples.CountRight() / 2 - 4);
    const std::array<tmj::RenderBox, 2> boxes = screen->m_aRenderBoxes;
    ASSERT_NE(screen->m_pVRWnd, nullptr);
    const int jobs[2] = {screen->m_pVRWnd->JobsStarted(0), screen->m_pVRWnd->JobsStarted(1)};

    QTest::mouseClick(screen.get(), Qt::LeftButton, Qt::NoModifier, turn);
    EXPECT_EQ(screen->m_bRightTurned, 1);
    EXPECT_EQ(screen->m_bLeftTurned, 1);
    EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
    EXPECT_NE(Samples(*screen, 1), right);
    EXPECT_NE(Samples(*screen, 2), left);
    // A turn keeps the section positions and the 3D boxes: neither half of the 3D view starts again.
    EXPECT_EQ(screen->SectionControl(tmj::kRightSide)->m_nPosition, rightPosition);
    EXPECT_EQ(screen->SectionControl(tmj::kLeftSide)->m_nPosition, leftPosition);
    EXPECT_EQ(screen->Window(1)->m_nSlice, rightPosition);
    for (int side : {0, 1}) {
        const tmj::RenderBox& b = screen->m_aRenderBoxes[std::size_t(side)];
        const tmj::RenderBox& a = boxes[std::size_t(side)];
        EXPECT_EQ((std::array<int, 6>{b.x0, b.y0, b.z0, b.x1, b.y1, b.z1}),
                  (std::array<int, 6>{a.x0, a.y0, a.z0, a.x1, a.y1, a.z1}))
            << side;
        EXPECT_EQ(screen->m_pVRWnd->JobsStarted(side), jobs[side]) << side;
    }
    for (int n = 1; n <= 21; ++n)
        EXPECT_TRUE(screen->Window(n)->Pane().m_bZoomValid) << n;
}

TEST_F(TMJScreenTest, TheThreeDViewLiesOverTheSpareWindowAndClosingItClosesTheScreen)
{
    {
        // 10 slices or fewer: no 3D view, window 22 stays black.
        auto flat = Open(10);
        EXPECT_EQ(flat->m_pVRWnd, nullptr);
        flat->CloseScreen();
    }
    auto screen = Open();
    CvTMJVRWnd* view = screen->m_pVRWnd;
    ASSERT_NE(view, nullptr);
    const CScreenPaneWnd* spare = screen->Window(tmj::kSpareWindow)->m_pPane;
    EXPECT_EQ(view->parentWidget(), spare);
    EXPECT_EQ(view->size(), spare->ClientSize());
    EXPECT_TRUE(view->isVisible());
    // Both halves were handed their side's box.
    for (int side : {0, 1}) {
        EXPECT_EQ(view->Params(side).nX0, screen->m_aRenderBoxes[std::size_t(side)].x0) << side;
        EXPECT_EQ(view->Params(side).nZ1, screen->m_aRenderBoxes[std::size_t(side)].z1) << side;
        EXPECT_NE(view->Job(side), nullptr) << side;
    }
    // The 3D view's close reaches the screen, which closes: the status file is written.
    view->close();
    Pump([&] { return screen->m_bStatusWritten; }, 5000);
    EXPECT_TRUE(screen->m_bStatusWritten);
    EXPECT_EQ(screen->m_pVRWnd, nullptr);
}

namespace {

TEST_F(TMJScreenTest, APipeOrALinkAsTheStatusFileNeitherHoldsTheScreenNorLeadsOutside)
{
    const QString path = m_szWorkup + "/TMJScreen.bin";
    const QString outside = vx::test::WriteOutsideFile();
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "pipe");
        auto screen = Open();
        screen->CloseScreen();
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(QFileInfo(path).size(), tmj::kTMJStatusSize);
        if (!link) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::link(outside, path));
        }
    }
    EXPECT_TRUE(vx::test::OutsideFileIntact(outside));
}

} // namespace

TEST_F(TMJScreenTest, CursorsAndTheHandleReadoutFollowTheMouse)
{
    auto screen = Open();
    const auto client = [&](int n) { return screen->Window(n)->m_pPane->ClientRectInScreen(); };
    // Where each kind of cursor shows.
    const struct {
        QPoint at;
        int cursor;
        int window;
    } cases[] = {
        {client(0).topLeft() + QPoint(5, 5), 14, 0},                              // the overview's leave corner
        {client(2).topRight() + QPoint(-5, 5), 2, 2},                             // the condyle view's menu corner
        {client(1).topRight() + QPoint(-5, 5), 2, 1},
        {client(8).center(), 7, 8},                                               // a section's middle: window/level
        {client(8).topLeft() + QPoint(3, client(8).height() / 2), 10, 8},         // its left third: pan
        {client(8).topRight() + QPoint(-3, client(8).height() / 2), 12, 8},       // its right third: zoom
        {GripOnScreen(*screen, tmj::kRightSide, &CSliceControl::m_ptBarGrip), -1, -1},   // a control's grip
    };
    for (const auto& c : cases) {
        QTest::mouseMove(screen.get(), c.at);
        EXPECT_EQ(screen->m_nHoverCursor, c.cursor) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(screen->HoverAt(c.at).window, c.window) << c.at.x() << "," << c.at.y();
    }
    // Over the right line's start the cross, and the handle's place in mm: from the midline (column 30) and from
    // the image's top.
    const tmj::CondyleLine& r = screen->m_Lines.Line(tmj::kRightSide);
    const QPoint start = ScreenPointOf(*screen, tmj::kAxialWindow, r.x0, r.y0);
    QTest::mouseMove(screen.get(), start);
    EXPECT_EQ(screen->m_nHoverCursor, tmj::kCursorHandle);
    EXPECT_EQ(screen->m_nHoverHandle, 1);
    screen->Window(tmj::kAxialWindow)->m_pPane->repaint();
    const double zoom = screen->Window(tmj::kAxialWindow)->m_dShownZoom;
    const double mmX = (int(zoom * r.x0) / zoom - 30) * kVoxel, mmY = int(zoom * r.y0) / zoom * kVoxel;
    EXPECT_EQ(screen->m_szHoverReadout, QString::asprintf("%3.2f, %3.2f", mmX, mmY));
    // Moving away removes it.
    QTest::mouseMove(screen.get(), client(8).center());
    screen->Window(tmj::kAxialWindow)->m_pPane->repaint();
    EXPECT_EQ(screen->m_nHoverHandle, 0);
    EXPECT_TRUE(screen->m_szHoverReadout.isEmpty());
}

TEST_F(TMJScreenTest, ThePressOnTheOverviewsCornerLeavesTheScreen)
{
    auto screen = Open();
    m_Host.received.clear();
    const QPoint corner = screen->Window(0)->m_pPane->ClientRectInScreen().topLeft() + QPoint(10, 10);
    QTest::mouseClick(screen.get(), Qt::LeftButton, Qt::NoModifier, corner);
    Pump([&] { return m_Host.Count(WM_COMMAND, 35180) > 0; }, 3000);
    EXPECT_EQ(m_Host.Count(WM_COMMAND, 35180), 1);
    EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
}

TEST_F(TMJScreenTest, WindowLevelDragsChangeThePairEveryWindowSharingItShows)
{
    auto screen = Open();
    const int mode = theApp.m_aViewMode[VS_CONDYLPERP].nMode;
    theApp.m_aWindowLevel[VS_CONDYLPERP].Pair(mode, 2) = {2000, 600};
    screen->RefreshCrossSections(true);
    const QImage otherBefore = screen->Window(15)->m_pPane->Picture();
    // 30 pixels to the left on a section: the window rises by 30 / 0.03.
    const QPoint at = screen->Window(8)->m_pPane->ClientRectInScreen().center();
    DragOn(*screen, at, at - QPoint(30, 0));
    EXPECT_EQ(theApp.m_aWindowLevel[VS_CONDYLPERP].Pair(mode, 2).sWindow, 3000);
    EXPECT_EQ(theApp.m_aWindowLevel[VS_CONDYLPERP].Pair(mode, 2).sLevel, 600);
    screen->Window(15)->m_pPane->repaint();
    EXPECT_NE(screen->Window(15)->m_pPane->Picture(), otherBefore) << "the other sections show the new pair";
    // On a condyle view both views' slots take the pair.
    const ViewModeRecord r = theApp.m_aViewMode[1];
    const QPoint condyle = screen->Window(1)->m_pPane->ClientRectInScreen().center();
    DragOn(*screen, condyle, condyle + QPoint(0, -15));
    EXPECT_EQ(theApp.m_aWindowLevel[1].Pair(r.nMode, r.nJaw).sLevel, 1100);
    EXPECT_EQ(theApp.m_aWindowLevel[2].Pair(r.nMode, r.nJaw).sLevel, 1100);
    EXPECT_EQ(theApp.m_aWindowLevel[2].Pair(r.nMode, r.nJaw).sWindow,
              theApp.m_aWindowLevel[1].Pair(r.nMode, r.nJaw).sWindow);
}

TEST_F(TMJScreenTest, SectionControlDragsMoveAndThickenTheStacks)
{
    auto screen = Open();
    // The right marker dragged far either way stops at 1 and at countR - 1; the right sections follow at release.
    const int countR = screen->m_Samples.CountRight();
    const std::vector<short> rightSection = Samples(*screen, 8), leftSection = Samples(*screen, 17);
    QPoint grip = GripOnScreen(*screen, tmj::kRightSide, &CSliceControl::m_ptCentreGrip);
    DragOn(*screen, grip, grip - QPoint(3000, 0));
    EXPECT_EQ(screen->SectionControl(tmj::kRightSide)->m_nPosition, 1);
    EXPECT_EQ(screen->Window(1)->m_nSlice, 1);
    EXPECT_NE(Samples(*screen, 8), rightSection);
    EXPECT_EQ(Samples(*screen, 17), leftSection) << "the left stack stays";
    screen->Show(1);
    grip = GripOnScreen(*screen, tmj::kRightSide, &CSliceControl::m_ptCentreGrip);
    DragOn(*screen, grip, grip + QPoint(3000, 0));
    EXPECT_EQ(screen->SectionControl(tmj::kRightSide)->m_nPosition, countR - 1);

    // The left control's thickness grip dragged 20 pixels right from 6 ends at 16; after the release both controls
    // have thickness and spacing 16, and both stacks are made again.
    CSliceControl* left = screen->SectionControl(tmj::kLeftSide);
    left->m_nThicknessPixels = left->m_nSpacingPixels = 6;
    screen->Show(2);
    grip = GripOnScreen(*screen, tmj::kLeftSide, &CSliceControl::m_ptBarGrip);
    const std::vector<short> right = Samples(*screen, 8), leftStack = Samples(*screen, 17);
    QTest::mousePress(screen.get(), Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(screen.get(), grip + QPoint(20, 0));
    EXPECT_EQ(left->m_nThicknessPixels, 16);
    EXPECT_EQ(screen->SectionControl(tmj::kRightSide)->m_nThicknessPixels, 2) << "the other follows at release";
    QTest::mouseRelease(screen.get(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(20, 0));
    for (int side : {tmj::kRightSide, tmj::kLeftSide}) {
        const CSliceControl* c = screen->SectionControl(side);
        EXPECT_EQ(c->m_nThicknessPixels, 16) << side;
        EXPECT_EQ(c->m_nSpacingPixels, 16) << side;
        EXPECT_DOUBLE_EQ(c->m_dThickness, 16 * kVoxel) << side;
    }
    EXPECT_NE(Samples(*screen, 8), right);
    EXPECT_NE(Samples(*screen, 17), leftStack);
    EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
}

TEST_F(TMJScreenTest, DisplayModeCommandsAndWindowLevelResets)
{
    auto screen = Open();
    // The views start as radiographs (mode 1). 35240 / 35241: both condyle views as MIPs and back, their slots
    // with them.
    const std::vector<short> condyle = Samples(*screen, 1);
    screen->SendMessage(WM_COMMAND, CvTMJDialog::ID_CONDYLE_AS_MIP, 0);
    for (int n : {1, 2}) {
        EXPECT_EQ(screen->Window(n)->m_ViewMode.nMode, 0) << n;
        EXPECT_EQ(theApp.m_aViewMode[n].nMode, 0) << n;
    }
    EXPECT_NE(Samples(*screen, 1), condyle);
    screen->SendMessage(WM_COMMAND, CvTMJDialog::ID_CONDYLE_AS_RADIOGRAPH, 0);
    EXPECT_EQ(Samples(*screen, 1), condyle);

    // 35245 from the level control's menu: the axial slab alone made again as a MIP; from a section control's menu:
    // the eighteen sections and both condyle views.
    int computations = screen->m_nComputations;
    screen->LevelControl()->m_bMenuOpen = 1;
    screen->SendMessage(WM_COMMAND, CSliceControl::ID_SHOW_AS_MIP, 0);
    EXPECT_EQ(screen->LevelControl()->m_nDisplayMode, 0);
    EXPECT_EQ(theApp.m_aViewMode[3].nMode, 0);
    EXPECT_EQ(screen->m_nComputations - computations, 1);
    const std::vector<short> section = Samples(*screen, 8);
    computations = screen->m_nComputations;
    screen->SectionControl(tmj::kRightSide)->m_bMenuOpen = 1;
    screen->SendMessage(WM_COMMAND, CSliceControl::ID_SHOW_AS_MIP, 0);
    EXPECT_EQ(theApp.m_aViewMode[VS_CONDYLPERP].nMode, 0);
    EXPECT_EQ(screen->SectionControl(tmj::kLeftSide)->m_nDisplayMode, 0);
    EXPECT_EQ(screen->m_nComputations - computations, 20);
    EXPECT_NE(Samples(*screen, 8), section);
    // Without an open menu the command changes nothing.
    computations = screen->m_nComputations;
    screen->SendMessage(WM_COMMAND, CSliceControl::ID_SHOW_AS_RADIOGRAPH, 0);
    EXPECT_EQ(screen->m_nComputations, computations);
    EXPECT_EQ(theApp.m_aViewMode[VS_CONDYLPERP].nMode, 0);

    // Reset Window/Level: slot 33 refilters the eighteen sections, slot 1 or 2 both condyle views, slot 3 the axial
    // window alone; another slot is not the screen's.
    const struct {
        int slot;
        std::vector<int> windows;
    } resets[] = {{VS_CONDYLPERP, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
                  {2, {1, 2}}, {3, {3}}, {0, {0}}};
    for (const auto& c : resets) {
        const auto runs = screen->m_anFilterRuns;
        EXPECT_TRUE(screen->OnViewWindowLevelReset(c.slot));
        for (int n = 0; n < tmj::kTMJWindowCount; ++n) {
            const bool expected = std::find(c.windows.begin(), c.windows.end(), n) != c.windows.end();
            EXPECT_EQ(screen->m_anFilterRuns[std::size_t(n)] - runs[std::size_t(n)], expected ? 1 : 0)
                << "slot " << c.slot << ", window " << n;
        }
    }
    EXPECT_FALSE(screen->OnViewWindowLevelReset(29));
    EXPECT_EQ(screen->ResetViewSlots(), (std::vector<int>{0, 1, 2, 3, VS_CONDYLPERP}));
}

TEST_F(TMJScreenTest, KeyPicturesCarryEachWindowsAnnotationsAndLeaveTheWindowsAsTheyWere)
{
    auto screen = Open();
    for (int n : {0, 1, 3, 8, 17}) {
        CvTMJWindows& w = *screen->Window(n);
        w.m_pPane->repaint();
        const QImage shown = w.m_pPane->Picture();
        const QRect image = w.m_rcImage;
        const double zoom = w.m_dShownZoom;
        const vx::pipeline::ScreenPane& p = w.Pane();
        const QSize client = w.m_pPane->ClientSize();
        CScreenDialog::KeyPicture plain, annotated, twice;
        ASSERT_TRUE(screen->RenderPaneForKey(n, -1.0, 0, -1, false, 4, plain)) << n;
        ASSERT_TRUE(screen->RenderPaneForKey(n, -1.0, 0, -1, true, 4, annotated)) << n;
        // At the window's own zoom: the overview and the condyle views the size of their zoomed copy, the axial
        // window and the sections the window's size; the annotations drawn over the same image.
        const QSize own = n <= 2 ? QSize(p.m_nZoomWidth, p.m_nZoomHeight) : QSize(client.width() / 4 * 4, client.height() / 4 * 4);
        EXPECT_EQ(QSize(plain.width, plain.height), own) << n;
        EXPECT_DOUBLE_EQ(plain.zoom, p.m_dZoom) << n;
        EXPECT_EQ(QSize(annotated.width, annotated.height), own) << n;
        EXPECT_NE(annotated.bits, plain.bits) << n;
        if (n >= 3) {
            // The whole window as it shows, pixel for pixel.
            ASSERT_EQ(shown.size(), own) << n;
            bool same = true;
            for (int y = 0; y < own.height() && same; ++y)
                same = std::memcmp(shown.constScanLine(y), annotated.bits.data() + std::size_t(y) * own.width() * 4,
                                   std::size_t(own.width()) * 4) == 0;
            EXPECT_TRUE(same) << n;
        }
        ASSERT_TRUE(screen->RenderPaneForKey(n, 2.0, 0, -1, true, 4, twice)) << n;
        const QSize expected = n <= 2   ? vx::pipeline::ZoomedSize(p.m_nWidth, p.m_nHeight, 2.0)
                               : n == 3 ? own
                                        : QSize(int(client.width() * 2.0 / zoom) / 4 * 4,
                                                int(client.height() * 2.0 / zoom) / 4 * 4);
        EXPECT_EQ(QSize(twice.width, twice.height), expected) << n;
        EXPECT_DOUBLE_EQ(twice.zoom, 2.0) << n;
        // The window shows what it showed.
        EXPECT_EQ(w.m_rcImage, image) << n;
        EXPECT_DOUBLE_EQ(w.m_dShownZoom, zoom) << n;
        w.m_pPane->repaint();
        EXPECT_EQ(w.m_pPane->Picture(), shown) << n;
    }
}

TEST_F(TMJScreenTest, OnATallVolumeTheLevelStaysAtOrAboveItsFirstSlice)
{
    m_nTallTopSlices = 12;
    auto screen = Open();
    const CvTMJWindows& overview = *screen->Window(tmj::kOverviewWindow);
    const CSliceControl& level = *screen->LevelControl();
    screen->LevelControl()->m_nPosition = screen->Window(0)->m_nSlice = 20;
    screen->Show(0);
    const QPoint line = overview.m_pPane->ClientRectInScreen().topLeft()
                        + QPoint(overview.m_rcImage.center().x(),
                                 int((20 - level.m_nFirstIndex) * level.m_dScale) + overview.m_rcImage.top());
    DragOn(*screen, line, line - QPoint(0, 2000));
    EXPECT_EQ(screen->AxialLevel(), 12);
    EXPECT_EQ(screen->LevelControl()->m_nPosition, 12);
}

TEST_F(TMJScreenTest, ZoomDragsStopAtTheVolumesLimit)
{
    // 100 pixels up on a window's right third adds 5.0 to the zoom at the press, up to 5.0, or 2.5 on volumes of
    // 0.125 mm voxels or finer; the axial window and the sections change the screen's enlargement, a condyle view its
    // own zoom.
    const struct {
        double voxel;
        int window;
        double expected;
    } cases[] = {{0.3, tmj::kAxialWindow, 5.0}, {0.125, tmj::kAxialWindow, 2.5}, {0.3, 8, 5.0}, {0.125, 15, 2.5},
                 {0.3, 1, 5.0}};
    for (const auto& c : cases) {
        m_dVoxelSize = c.voxel;
        auto screen = Open();
        const QRect r = screen->Window(c.window)->m_pPane->ClientRectInScreen();
        ASSERT_GT(r.height(), 110);
        const QPoint at(r.right() - 4, r.bottom() - 4);
        ASSERT_EQ(screen->HoverAt(at).cursor, vx::pipeline::kCursorZoom) << c.window;
        if (c.window == 1)
            screen->Window(1)->m_dBaseZoom = 2.5;
        DragOn(*screen, at, at - QPoint(0, 100));
        const double zoom = c.window == tmj::kAxialWindow ? screen->m_dAxialZoom
                            : c.window == 1               ? screen->Window(1)->m_dBaseZoom
                                                          : screen->m_dCrossSectionZoom;
        EXPECT_DOUBLE_EQ(zoom, c.expected) << c.voxel << " " << c.window;
        EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
        // At the release the windows are zoomed and filtered at their new size.
        for (int n = 0; n <= 21; ++n)
            EXPECT_TRUE(screen->Window(n)->Pane().m_bZoomValid) << n;
        const vx::pipeline::ScreenPane& p = screen->Window(c.window)->Pane();
        EXPECT_EQ(QSize(p.m_nZoomWidth, p.m_nZoomHeight), vx::pipeline::ZoomedSize(p.m_nWidth, p.m_nHeight, p.m_dZoom));
        screen->CloseScreen();
    }
}

TEST_F(TMJScreenTest, TheLevelControlsThicknessGripThickensTheAxialSlab)
{
    auto screen = Open();
    CSliceControl* level = screen->LevelControl();
    ASSERT_EQ(level->m_nThicknessPixels, 4);
    const std::vector<short> axial = Samples(*screen, tmj::kAxialWindow);
    const int levelBefore = screen->AxialLevel();
    const QPoint grip = screen->Window(0)->m_pPane->ClientRectInScreen().topLeft()
                        + QPoint(level->m_ptBarGrip.x, level->m_ptBarGrip.y);
    QTest::mousePress(screen.get(), Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(screen.get(), grip + QPoint(0, 20));
    // Half the pixels dragged: 4 + 10; the slab is made again at once, shown unfiltered until the release.
    EXPECT_EQ(level->m_nThicknessPixels, 14);
    EXPECT_DOUBLE_EQ(level->m_dThickness, 14 * kVoxel);
    EXPECT_NE(Samples(*screen, tmj::kAxialWindow), axial);
    EXPECT_FALSE(screen->Window(tmj::kAxialWindow)->Pane().m_bZoomValid);
    QTest::mouseMove(screen.get(), grip + QPoint(0, 1000));
    EXPECT_EQ(level->m_nThicknessPixels, 100) << "at most 100";
    QTest::mouseRelease(screen.get(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 1000));
    EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
    EXPECT_TRUE(screen->Window(tmj::kAxialWindow)->Pane().m_bZoomValid);
    EXPECT_EQ(level->m_bHighlight, 0);
    EXPECT_EQ(screen->AxialLevel(), levelBefore) << "the level stays";
}

TEST_F(TMJScreenTest, TheControlsMenuGripsOpenTheirDisplayModeMenu)
{
    auto screen = Open();
    vx::test::ScriptedUi ui;
    ui.Answer(0);   // dismissed
    ui.Answer(0);
    CSliceControl* level = screen->LevelControl();
    CSliceControl* right = screen->SectionControl(tmj::kRightSide);
    const std::vector<short> axial = Samples(*screen, tmj::kAxialWindow);
    const struct {
        CSliceControl* control;
        int window;
    } cases[] = {{level, 0}, {right, 1}};
    for (const auto& c : cases) {
        const QPoint grip = screen->Window(c.window)->m_pPane->ClientRectInScreen().topLeft()
                            + QPoint(c.control->m_ptArrowGrip.x, c.control->m_ptArrowGrip.y);
        const std::size_t shown = ui.Shown().size();
        QTest::mouseClick(screen.get(), Qt::LeftButton, Qt::NoModifier, grip);
        ASSERT_EQ(ui.Shown().size(), shown + 1) << c.window;
        EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::PopupMenu) << c.window;
        EXPECT_TRUE(ui.Last().items.join(' ').contains(QStringLiteral("35245"))) << c.window;
        EXPECT_EQ(c.control->m_bMenuOpen, 0) << c.window << ": a dismissed menu leaves no mark";
        EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
    }
    EXPECT_EQ(Samples(*screen, tmj::kAxialWindow), axial) << "a menu grip moves nothing";
}

TEST_F(TMJScreenTest, TheOverviewTakesWindowLevelAnywhereOnItsImage)
{
    auto screen = Open();
    const CvTMJWindows& overview = *screen->Window(tmj::kOverviewWindow);
    const QPoint corner = overview.m_pPane->ClientRectInScreen().topLeft();
    const QRect image = overview.m_rcImage.translated(corner);
    // The image's left edge, where the other windows pan: window/level here.
    const QPoint at(image.left() + 12, image.center().y() + image.height() / 4);
    const QRect client = overview.m_pPane->ClientRectInScreen();
    ASSERT_LT(at.x(), client.left() + client.width() / 3);
    EXPECT_EQ(screen->HoverAt(at).cursor, vx::pipeline::kCursorWindowLevel);
    const ViewModeRecord r = theApp.m_aViewMode[0];
    DragOn(*screen, at, at + QPoint(-9, -15));
    const WindowLevelPair pair = theApp.m_aWindowLevel[0].Pair(r.nMode, r.nJaw);
    EXPECT_EQ(pair.sWindow, 3300);
    EXPECT_EQ(pair.sLevel, 1100);
    EXPECT_EQ(overview.Pane().m_ptPan, QPoint()) << "no pan";
    // Beside the image the overview starts no drag.
    if (image.right() + 4 < client.right() - 30) {
        const QPoint beside(image.right() + 3, client.bottom() - 3);
        DragOn(*screen, beside, beside + QPoint(-30, -30));
        EXPECT_EQ(theApp.m_aWindowLevel[0].Pair(r.nMode, r.nJaw).sWindow, 3300);
        EXPECT_EQ(overview.Pane().m_ptPan, QPoint());
    }
}

TEST_F(TMJScreenTest, PanDragsMoveTheImageWithThePointerAndTheLevelWithTheVerticalPart)
{
    auto screen = Open();
    const auto origins = [&] {
        std::array<QPoint, tmj::kTMJWindowCount> at{};
        for (int n = 0; n <= 21; ++n)
            at[std::size_t(n)] = screen->Window(n)->m_rcImage.topLeft();
        return at;
    };
    // Each drag starts in the window's left third (the pan zone) and ends inside the window.
    const struct {
        int window;
        QPoint by;
    } drags[] = {{tmj::kAxialWindow, {30, 20}}, {1, {24, -20}}, {2, {-16, 8}}, {5, {30, -6}}, {15, {20, 0}}};
    for (const auto& d : drags) {
        const QRect r = screen->Window(d.window)->m_pPane->ClientRectInScreen();
        const QPoint from(r.left() + r.width() / 6, r.top() + r.height() / 3);
        ASSERT_EQ(screen->HoverAt(from).cursor, vx::pipeline::kCursorPan) << d.window;
        const auto before = origins();
        const int level = screen->AxialLevel();
        const tmj::RenderBox box = screen->m_aRenderBoxes[0];
        DragOn(*screen, from, from + d.by);
        EXPECT_EQ(screen->m_nDragMode, vx::pipeline::kDragNone);
        const auto after = origins();
        const auto moved = [&](int n) { return after[std::size_t(n)] - before[std::size_t(n)]; };
        if (d.window == tmj::kAxialWindow) {
            // The axial image follows the pointer both ways; the level stays, and no other window moves.
            EXPECT_EQ(moved(3), d.by);
            EXPECT_EQ(screen->AxialLevel(), level);
            for (int n : {0, 1, 2, 4, 13})
                EXPECT_EQ(moved(n), QPoint()) << n;
            continue;
        }
        // Elsewhere the vertical part moves the axial level the other way (an upward drag raises it), and with it the
        // axial slab, the views' level row and the 3D boxes.
        EXPECT_EQ(screen->AxialLevel(), level - d.by.y()) << d.window;
        EXPECT_EQ(screen->LevelControl()->m_nPosition, screen->AxialLevel());
        if (d.by.y() != 0) {
            EXPECT_NE(screen->m_aRenderBoxes[0].z0, box.z0) << d.window;
            EXPECT_EQ(screen->m_pVRWnd->Params(0).nZ0, screen->m_aRenderBoxes[0].z0);
            const double z = screen->Window(d.window)->m_dShownZoom;
            EXPECT_NEAR(moved(d.window).y(), d.by.y() * z, 1.0 + z) << d.window;
        }
        if (d.window == 1 || d.window == 2) {
            // A condyle view pans sideways alone.
            EXPECT_EQ(moved(d.window).x(), d.by.x()) << d.window;
            EXPECT_EQ(moved(3 - d.window).x(), 0) << d.window;
            EXPECT_EQ(moved(8).x(), 0);
            continue;
        }
        // All eighteen sections share the pan: the dragged side follows the pointer, the other side mirrors it.
        const bool right = d.window <= 12;
        for (int n = 4; n <= 21; ++n)
            EXPECT_EQ(moved(n).x(), (n <= 12) == right ? d.by.x() : -d.by.x()) << d.window << " " << n;
        EXPECT_EQ(moved(1).x(), 0);
    }
    // Every window is shown zoomed and filtered again after the release.
    for (int n = 0; n <= 21; ++n)
        EXPECT_TRUE(screen->Window(n)->Pane().m_bZoomValid) << n;
    // A drag far down stops the level at its lowest slice.
    const QRect r = screen->Window(1)->m_pPane->ClientRectInScreen();
    const QPoint from(r.left() + r.width() / 6, r.top() + 10);
    DragOn(*screen, from, from + QPoint(0, 2000));
    EXPECT_EQ(screen->AxialLevel(), 1);
}

TEST_F(TMJScreenTest, AControlsMenuCommandActsOnThatControlAfterAnotherMenuWasDismissed)
{
    auto screen = Open();
    vx::test::ScriptedUi ui;
    const auto openMenu = [&](int window, int answer) {
        CSliceControl* c = window == 0 ? screen->LevelControl() : screen->SectionControl(window - 1);
        const QPoint grip = screen->Window(window)->m_pPane->ClientRectInScreen().topLeft()
                            + QPoint(c->m_ptArrowGrip.x, c->m_ptArrowGrip.y);
        const std::size_t shown = ui.Shown().size();
        ui.Answer(answer);
        QTest::mouseClick(screen.get(), Qt::LeftButton, Qt::NoModifier, grip);
        ASSERT_EQ(ui.Shown().size(), shown + 1) << window;
        EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::PopupMenu);
        vx::test::RouteMenuCommand(m_Host, *screen, answer);
    };
    const auto modes = [&] {
        return std::array<int, 3>{screen->LevelControl()->m_nDisplayMode, theApp.m_aViewMode[3].nMode,
                                  theApp.m_aViewMode[VS_CONDYLPERP].nMode};
    };
    ASSERT_EQ(modes(), (std::array<int, 3>{1, 1, 1}));
    m_Host.received.clear();
    // The level control's menu dismissed, then "Show as MIP" from the right section control's: the sections change,
    // the axial slab does not.
    openMenu(0, 0);
    EXPECT_EQ(screen->LevelControl()->m_bMenuOpen, 0) << "a dismissed menu leaves no mark";
    openMenu(1, CSliceControl::ID_SHOW_AS_MIP);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 0}));
    // Again, with "Show as Radiograph", the level control's own mode: the command is not lost.
    openMenu(0, 0);
    openMenu(2, CSliceControl::ID_SHOW_AS_RADIOGRAPH);
    EXPECT_EQ(modes(), (std::array<int, 3>{1, 1, 1}));
    // The right section control's menu dismissed, then "Show as MIP" from the level control's: the axial slab alone.
    openMenu(1, 0);
    openMenu(0, CSliceControl::ID_SHOW_AS_MIP);
    EXPECT_EQ(modes(), (std::array<int, 3>{0, 0, 1}));
    for (CSliceControl* c : {screen->LevelControl(), screen->SectionControl(0), screen->SectionControl(1)})
        EXPECT_EQ(c->m_bMenuOpen, 0);
}

// Each condyle view's control marks its stack's middle section from the first picture on (the positions are given once
// both sample runs exist, after the views were first drawn), and a pan there and back leaves it where it was.
TEST_F(TMJScreenTest, TheCondyleViewsControlsMarkTheMiddleSectionFromTheStart)
{
    auto screen = Open();
    for (int n : {1, 2}) {
        const CvTMJWindows& w = *screen->Window(n);
        const CSliceControl& c = *w.m_pControl;
        const int side = n == 1 ? tmj::kRightSide : tmj::kLeftSide;
        ASSERT_EQ(c.m_nPosition, screen->m_Samples.Count(side) / 2) << n;
        ASSERT_GT(c.m_nPosition, 0) << n;
        const int marked = w.m_rcImage.left() + int(c.m_nPosition * c.m_dScale);
        EXPECT_NEAR(c.m_ptCentreGrip.x, marked, 1) << n << ": the first picture's control";
        const long first = c.m_ptCentreGrip.x;
        const QRect r = w.m_pPane->ClientRectInScreen();
        const QPoint from(r.left() + r.width() / 6, r.top() + r.height() / 3);
        DragOn(*screen, from, from + QPoint(20, 0));
        DragOn(*screen, from + QPoint(20, 0), from);
        EXPECT_EQ(c.m_ptCentreGrip.x, first) << n << ": a pan there and back";
    }
}
