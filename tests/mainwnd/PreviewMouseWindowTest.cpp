// The Preview's mouse work in the main window on a loaded phantom: window/level and arch drags from the press point,
// measurements drawn with the mouse and their context menu, the rotation drag and the panoramic pane's right click.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/preview/model/PreviewMouse.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "volume/AppInputs.h"
#include "volume/LumoraArrayHandler.h"
#include "volume/study/ViewKinds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using vx::ui::Interaction;
namespace ms = vx::measure;

// Opens the main window modally on a phantom volume and works its panes with mouse and key input
// while the modal call is being answered. WithMainWindow provides the window and the scripted
// user, and the Load functions fill theApp and the projections. After that, image pixels can be
// turned into client points. The tests then call the handlers directly or send events to the pane
// controls, and check the window's state, the shared view settings in theApp, the drawn pictures
// and the files in the work-up folder. As theApp is shared, the fixture resets it around each
// test.
constexpr double kVoxelMm = 1.0;
// Slices lie 2.5 times as far apart as pixels, so a mix-up of the two spacings shows at once: 20
// slices are 50 mm, 20 columns only 20 mm.
constexpr double kSliceMm = 2.5;

// Shows the main window modally, works it once through `body` (with the scripted user), then closes it.
void WithMainWindow(const std::function<void(CVexaLumoraDlg&, vx::test::ScriptedUi&)>& body,
                    std::vector<Interaction>* shown = nullptr)
{
    // Lets the body run a single time, even if the main window's modal call is reported to the
    // handler again.
    bool done = false;
    CVexaLumoraDlg dlg;
    // The handler needs the scripted user it belongs to, which is still being constructed when the
    // lambda is written. The pointer is filled in before DoModal, so it is valid when the body
    // runs.
    vx::test::ScriptedUi* self = nullptr;
    std::deque<int> answers;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        // Recorded before anything is answered, so the list has the order in which things were
        // opened, including menus and dialogs that the body itself opens.
        if (shown)
            shown->push_back(in);
        // Only the main window's own modal call runs the body. While it runs, its menus and
        // dialogs come back into this same handler and fall into the branches below.
        if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
            if (!done) {
                done = true;
                dlg.OnFirstPaint();
                body(dlg, *self);
            }
            // Given once the body has returned, this ends the main window's DoModal.
            a.code = IDCANCEL;
        } else if (in.kind == Interaction::Kind::PopupMenu) {
            // Zero means that no command was picked. A test that wants a choice queues it with
            // ui.Answer before the menu opens.
            a.code = 0;
        } else if (in.kind == Interaction::Kind::Modal) {
            // Dialogs opened over the main window are cancelled at once, so none of them can block
            // a test.
            a.code = IDCANCEL;
        }
        return a;
    });
    self = &ui;
    dlg.DoModal();
}

// A small head phantom with thicker slices than pixels as the loaded volume, and its projections shown.
void LoadPhantom(CVexaLumoraDlg& dlg)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 64;
    spec.slices = 40;
    spec.voxelSizeMm = kVoxelMm;
    spec.sliceSpacingMm = kSliceMm;
    spec.threads = 2;
    vx::studygen::PhantomVolume v = vx::studygen::GeneratePhantom(spec);
    ASSERT_TRUE(theApp.AllocVolumeSlices(v.slices, v.columns, v.rows));
    // Copies the samples row by row into theApp's own slices, so the generated volume may go away
    // when this function returns.
    for (int z = 0; z < v.slices; ++z)
        std::copy_n(v.Slice(z), v.columns * v.rows, theApp.m_ppSlices.load()[z]);
    CStudyInfo& study = theApp.m_StudyInfo;
    study.m_nColumns = v.columns;
    study.m_nRows = v.rows;
    study.m_nNumSlices = v.slices;
    study.m_dVoxelSize = kVoxelMm;
    study.m_dColumnSpacing = kVoxelMm;
    study.m_dSliceThickness = kSliceMm;
    // The value range is taken from the samples themselves, so it fits the phantom however its
    // contents are chosen.
    const auto [lo, hi] = std::minmax_element(v.samples.begin(), v.samples.end());
    theApp.m_sVolumeMin = *lo;
    theApp.m_sVolumeMax = *hi;
    // The folder must exist before a drag ends, since the tests look in it for the contour,
    // rotation and image files.
    theApp.m_szWorkupFolder = vx::test::SandboxRoot() + QStringLiteral("/Study/LoadStatus/Workup000");
    QDir().mkpath(theApp.m_szWorkupFolder);
    // Comes after the slices and the study values, so the loaded state is never set over a
    // half-filled volume.
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    theApp.ResetViewModes();

    AppInputs app;
    app.ppSlices = theApp.m_ppSlices.load();
    app.nColumns = v.columns;
    app.nRows = v.rows;
    app.nSlices = v.slices;
    app.dVoxelSize = kSliceMm;
    app.sVolumeMin = theApp.m_sVolumeMin;
    app.sVolumeMax = theApp.m_sVolumeMax;
    app.szWorkupFolder = theApp.m_szWorkupFolder;
    const int average[3] = {0, 0, 0};
    // Runs to its end here, and the window is told by a direct call right after, so no test has to
    // wait for the projections.
    ASSERT_TRUE(BuildPreviewProjections(dlg.m_Projections, dlg.m_VolumeRotation, app, -1000, average, 1));
    dlg.OnProjectionsReady(FALSE);
    dlg.m_nLoadCount = 1;
    dlg.m_bPanAvailable = 0;   // no panoramic result: the Preview is not waiting for one
    // Slices count from 0, so -1 leaves both arch slices unset. Tests that need a slice line set
    // one themselves.
    dlg.m_nArchSliceMand = dlg.m_nArchSliceMax = -1;
    // The band leaves five slices free at each end of the 40, from 5 to 34. The slice line drag is
    // expected to stop at exactly these two values.
    dlg.m_nBandFirstSlice = 5;
    dlg.m_nBandLastSlice = 34;
    for (int slot : {VS_CC, VS_AP, VS_RL})
        dlg.UpdateViewImage(slot, TRUE);
}

// Client point of image pixel (x, y) of a pane.
// The phantom with the manual mandible template on slice 20, shown in the CC pane with its control points.
void LoadPhantomWithMandibleTemplate(CVexaLumoraDlg& dlg)
{
    // A failed ASSERT in LoadPhantom leaves only LoadPhantom. The check after the call, repeated
    // in each test, stops the caller too before it works on panes without a picture.
    LoadPhantom(dlg);
    if (::testing::Test::HasFatalFailure())
        return;
    vx::pano::ArchTables& mandible = dlg.m_PanoState.mandible;
    mandible.slice = 20;
    // The template is asked for in the phantom's width of 64 pixels, so its points fall inside the
    // image.
    mandible.points = CVexaLumoraDlg::ManualArchTemplate(TRUE, 64);
    // The curve is derived from the control points and has to be made again whenever they are
    // replaced.
    vx::pano::InterpolateArchCurve(mandible.points, mandible.curve);
    dlg.m_bMandible = 1;
    dlg.UpdateViewImage(VS_CC, TRUE);
    // The redraw has just filled the screen positions. The tests drag entry 2, which belongs to
    // points[2], so the list has to reach beyond it.
    ASSERT_GE(dlg.m_pArchPointScreenMand.size(), 4u);
}

// Rounds up so that the client point falls inside the wanted pixel and not in the one before. At
// zoom 1.5, pixel 3 starts at 4.5: rounded up, 5 / 1.5 is 3.3 and hits pixel 3, while 4 / 1.5 is
// 2.7 and would hit pixel 2. The vertical zoom is separate, because slices may be thicker than
// pixels.
CPoint ImagePoint(CVexaLumoraDlg& dlg, int slot, int x, int y)
{
    const QRect image = dlg.PaneImageRect(slot);
    return CPoint(image.left() + int(std::ceil(x * dlg.PaneZoom(slot))), image.top() + int(std::ceil(y * dlg.PaneZoomY(slot))));
}

// Runs the event loop until the condition holds or the time is up, for effects that arrive as
// posted events. It tests the condition first and does not report a timeout, so the caller has to
// check the result again.
void Pump(const std::function<bool()>& until, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Sets a fixed screen of 1280 x 1024, so the pane rectangles and zooms do not depend on the
// machine. The drags change view settings in theApp, which would otherwise pass from one test to
// the next.
class PreviewMouseWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        CVexaLumoraDlg::RegisterWithApp();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.SetMeasurementColours();
        theApp.m_szCommandLinePath = vx::test::SandboxRoot() + QStringLiteral("/none");
        vx::ui::SetScreenForTest(1280, 1024, 24);
    }
    void TearDown() override
    {
        vx::ui::ResetSystemMetricsForTest();
        theApp.m_szCommandLinePath.clear();
        vx::test::ResetApplicationState();
    }
};

TEST_F(PreviewMouseWindowTest, WindowLevelAndArchSliceDragsWorkFromThePress)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi& ui) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        const CPoint p = ImagePoint(dlg, VS_AP, 20, 20);
        // The hit test does more than name a cursor: it also records the pane under the point as
        // the current view, as the next line shows.
        ASSERT_EQ(dlg.GetPreviewCursor(p), vx::preview::kCursorWindowLevel);
        EXPECT_EQ(dlg.m_nCurrentView, VS_AP);
        const ViewModeRecord& mode = theApp.m_aViewMode[VS_AP];
        // A reference to the live pair for the pane's present mode and jaw, so each later check
        // sees what the drag wrote without fetching it again.
        WindowLevelPair& pair = theApp.m_aWindowLevel[VS_AP].Pair(mode.nMode, mode.nJaw);
        pair = {1000, 300};
        dlg.OnLButtonDown(MK_LBUTTON, p);
        EXPECT_EQ(dlg.m_nMouseMode, 4);
        dlg.OnMouseMove(MK_LBUTTON, CPoint(p.x - 10, p.y + 5));
        // Each pixel counts 20 units from the press point: 10 pixels to the left raise the window
        // from 1000 to 1200, and 5 pixels down lower the level from 300 to 200.
        EXPECT_EQ(pair.sWindow, 1200);
        EXPECT_EQ(pair.sLevel, 200);
        // Far to the right: the window stops at 2; the mouse beyond the pane counts as its edge.
        dlg.OnMouseMove(MK_LBUTTON, CPoint(p.x + 5000, p.y));
        EXPECT_EQ(pair.sWindow, 2);
        dlg.OnLButtonUp(0, CPoint(p.x + 5000, p.y));
        EXPECT_EQ(dlg.m_nMouseMode, 0);

        // The same drag through the pointer's events on the pane control.
        pair = {1000, 300};
        QWidget* pane = dlg.m_PaneAP.GetSafeHwnd();
        ASSERT_NE(pane, nullptr);
        // Pane controls take positions in their own coordinates, while ImagePoint gives those of
        // the main window.
        const QPoint local = pane->mapFrom(&dlg, QPoint(p.x, p.y));
        QTest::mousePress(pane, Qt::LeftButton, {}, local);
        QTest::mouseMove(pane, local + QPoint(-10, 5));
        QTest::mouseRelease(pane, Qt::LeftButton, {}, local + QPoint(-10, 5));
        EXPECT_EQ(pair.sWindow, 1200);
        EXPECT_EQ(pair.sLevel, 200);

        // The mandible's arch slice line: grabbed within 5 pixels, kept inside the centre band.
        dlg.m_nArchSliceMand = 20;
        const CPoint line = ImagePoint(dlg, VS_AP, 30, 20);
        // Four pixels below the line, just inside the grab distance of five.
        const CPoint near(line.x, line.y + 4);
        ASSERT_EQ(dlg.GetPreviewCursor(near), vx::preview::kCursorSliceAP);
        dlg.OnLButtonDown(MK_LBUTTON, near);
        EXPECT_EQ(dlg.m_nMouseMode, 24);
        dlg.OnMouseMove(MK_LBUTTON, CPoint(near.x, near.y + 2000));
        // 2000 pixels lead far past the volume, so the line must stop at the last slice of the
        // band set in LoadPhantom, and on the way back at the first.
        EXPECT_EQ(dlg.m_nArchSliceMand, 34);
        dlg.OnMouseMove(MK_LBUTTON, CPoint(near.x, near.y - 2000));
        EXPECT_EQ(dlg.m_nArchSliceMand, 5);
        dlg.OnLButtonUp(0, CPoint(near.x, near.y - 2000));
        EXPECT_EQ(dlg.m_nMouseMode, 0);
        EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + QStringLiteral("/Contours.bin")));

        // The display-mode corner: menu 5596 with the pane's mode checked; the choice changes the pane's mode.
        theApp.m_aViewMode[VS_AP].nMode = 0;
        const QRect paneRect = dlg.PaneWindowRect(VS_AP);
        const CPoint corner(paneRect.right() - 10, paneRect.top() + 10);
        ASSERT_EQ(dlg.GetPreviewCursor(corner), vx::preview::kCursorDisplayMode);
        // The answer has to be queued before the press, because the menu opens and is answered
        // inside OnLButtonDown.
        ui.Answer(int(CVexaLumoraDlg::ID_SHOW_AS_RADIOGRAPH));
        dlg.OnLButtonDown(MK_LBUTTON, corner);
        const Interaction menu = ui.Last();
        EXPECT_EQ(menu.kind, Interaction::Kind::PopupMenu);
        EXPECT_TRUE(menu.items.contains(QStringLiteral("35240 Show as MIP [checked]")))
            << menu.items.join(u'|').toStdString();
        // The choice takes effect through the event loop and not within the press. The lambda
        // reads theApp each time, and the check below reports a timeout.
        Pump([] { return theApp.m_aViewMode[VS_AP].nMode == 1; });
        EXPECT_EQ(theApp.m_aViewMode[VS_AP].nMode, 1);
    });
}

TEST_F(PreviewMouseWindowTest, HeldKeyShowsTheReferenceLinesOfThePointOnTheOtherPanes)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        // Kept for comparison: a changed picture later shows that the line was really drawn and
        // not only noted in the flags.
        const QImage apBefore = dlg.PanePicture(VS_AP);
        // The hold key down, then a move without a button over the CC pane.
        MSG down{};
        // The message is handed to PreTranslateMessage directly, so the test does not depend on
        // which control has the keyboard focus.
        down.message = WM_KEYDOWN;
        down.wParam = 'C';
        dlg.PreTranslateMessage(&down);
        ASSERT_EQ(dlg.m_nHeldKey, WORD('C'));
        QWidget* cc = dlg.m_PaneCC.GetSafeHwnd();
        const CPoint p = ImagePoint(dlg, VS_CC, 20, 30);
        // The move as the pane control gets it (QTest's moves without a button go through the pointer, which the
        // offscreen platform does not move).
        const QPoint local = cc->mapFrom(&dlg, QPoint(p.x, p.y));
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(cc->mapToGlobal(local)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(cc, &move);
        // Index 1 is the CC pane, 2 is AP and 3 is RL. The hovered pane gets no line, as the
        // pointer itself marks the point there.
        EXPECT_EQ(dlg.m_abShowRefLine[1], 0) << "not on the hovered pane";
        EXPECT_EQ(dlg.m_abShowRefLine[2], 1);
        EXPECT_EQ(dlg.m_abShowRefLine[3], 1);
        // The AP segment runs down every slice at the point's column.
        EXPECT_EQ(dlg.m_adRefLine[2][0], 20);
        EXPECT_EQ(dlg.m_adRefLine[2][2], 0);
        // The six numbers are the two ends as column, row and slice. Entry 2 is the first end's
        // slice, 0, and entry 5 the second end's slice, 40 - 1 = 39.
        EXPECT_EQ(dlg.m_adRefLine[2][5], theApp.m_StudyInfo.m_nNumSlices - 1);
        EXPECT_NE(dlg.PanePicture(VS_AP), apBefore);
        // The key's release takes them away.
        MSG up{};
        up.message = WM_KEYUP;
        up.wParam = 'C';
        dlg.PreTranslateMessage(&up);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dlg.m_abShowRefLine[i], 0) << i;
    });
}

TEST_F(PreviewMouseWindowTest, ThickSlicesAreShownAtTrueProportionsAndTheMouseLandsOnTheirVoxels)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantom(dlg);   // 64 x 64 pixels of 1 mm, 40 slices of 2.5 mm
        if (HasFatalFailure())
            return;
        // 100 mm of height over 64 mm of width gives 1.5625. If slices were drawn as thick as
        // pixels, the ratio would be 40 / 64 = 0.625.
        const double trueRatio = (40 * kSliceMm) / (64 * kVoxelMm);
        for (int slot : {VS_AP, VS_RL}) {
            SCOPED_TRACE(slot);
            const QRect image = dlg.PaneImageRect(slot);
            // The image must be enlarged, so that rounding to whole screen pixels stays small
            // against the tolerance of the ratio below.
            ASSERT_GT(image.width(), 64);
            EXPECT_NEAR(double(image.height()) / image.width(), trueRatio, 0.03) << "not a squashed band";
            EXPECT_DOUBLE_EQ(dlg.PaneZoomY(slot), dlg.PaneZoom(slot) * kSliceMm / kVoxelMm);
        }
        EXPECT_DOUBLE_EQ(dlg.PaneZoomY(VS_CC), dlg.PaneZoom(VS_CC));

        // The same number of screen pixels down and across the frontal pane measures the same millimetres: the
        // true length of what the user drew.
        const QRect image = dlg.PaneImageRect(VS_AP);
        // Starting at 20 percent of the image and moving 60 percent of its shorter side, both
        // strokes end at 80 percent at most and stay inside the picture.
        const int travel = std::min(image.width(), image.height()) * 6 / 10;
        const double mmPerPixel = kVoxelMm / dlg.PaneZoom(VS_AP);
        const CPoint start(image.left() + image.width() / 5, image.top() + image.height() / 5);
        // Draws one distance by press, move and release, and returns the length of the newest one.
        // Measurements are numbered from 1, so the count is also the index of the last.
        const auto measure = [&](CPoint end) {
            dlg.m_nContextView = VS_AP;
            dlg.OnLButtonDown(MK_LBUTTON, start);
            dlg.OnMouseMove(MK_LBUTTON, end);
            dlg.OnLButtonUp(0, end);
            const vx::pano::SlotMeasurements& m = dlg.m_PanoState.measurements[VS_AP];
            return ms::FlatLength(ms::Decode(m.distance[std::size_t(m.distanceCount)]), dlg.PaneSpacing(VS_AP, false));
        };
        dlg.m_bDistanceTool = 1;
        const double down = measure(CPoint(start.x, start.y + travel));
        const double across = measure(CPoint(start.x + travel, start.y));
        // The ends of a stroke snap to voxels, so the length may be off by one slice spacing
        // downwards, 2.5 mm, and by one pixel across, 1 mm.
        EXPECT_NEAR(down, travel * mmPerPixel, kSliceMm);
        EXPECT_NEAR(across, travel * mmPerPixel, kVoxelMm);
        // The tool is switched off and its distances dropped, so the presses that follow reach the
        // slice line and not a measurement.
        dlg.m_bDistanceTool = 0;
        dlg.m_PanoState.measurements[VS_AP].distanceCount = 0;

        // The mandible's slice line is drawn at its slice, grabbed there, and follows the mouse slice by slice.
        dlg.m_nArchSliceMand = 20;
        // The redraw brings the picture and m_rcImageAP up to date with the new slice before
        // either is read.
        dlg.UpdateViewImage(VS_AP, FALSE);
        const double zy = dlg.PaneZoomY(VS_AP);
        const CRect drawn = dlg.m_rcImageAP;
        // Three pixels in from the left edge, at the height of slice 20. The mask removes the
        // alpha byte, so only the green of the line is compared.
        EXPECT_EQ(dlg.PanePicture(VS_AP).pixel(drawn.left + 3, drawn.top + int(20 * zy)) & 0xFFFFFF, 0x00FF00u);
        const CPoint line = ImagePoint(dlg, VS_AP, 30, 20);
        ASSERT_EQ(dlg.GetPreviewCursor(CPoint(line.x, line.y + 4)), vx::preview::kCursorSliceAP);
        dlg.OnLButtonDown(MK_LBUTTON, line);
        // Each move is given from the press point and not from the move before, so the line must
        // go to 23, then 27, then 18. If the steps added up, it would end at 28.
        for (int slices : {3, 7, -2}) {
            dlg.OnMouseMove(MK_LBUTTON, CPoint(line.x, line.y + int(std::lround(slices * zy))));
            EXPECT_EQ(dlg.m_nArchSliceMand, 20 + slices);
        }
        dlg.OnLButtonUp(0, CPoint(line.x, line.y));

        // The reference line of a point on the frontal pane names its slice, and the lateral pane draws it there.
        const CPoint hover = ImagePoint(dlg, VS_AP, 30, 31);   // the hover takes the row above the pointer
        dlg.FindReferenceSegment(hover);
        // Called directly, without a held key: the first call finds the segment at the point, the
        // second hands it to the other panes.
        dlg.SpreadReferenceLines();
        EXPECT_EQ(dlg.m_adRefLine[2][2], 30);
        EXPECT_EQ(dlg.m_adRefLine[3][2], 30);
        const CRect rl = dlg.m_rcImageRL;
        // Checked in the middle of the lateral image, at the height of slice 30, again without the
        // alpha byte.
        EXPECT_EQ(dlg.PanePicture(VS_RL).pixel(rl.left + rl.Width() / 2, rl.top + int(30 * dlg.PaneZoomY(VS_RL)))
                      & 0xFFFFFF,
                  0xFFFF00u);
        // No key was pressed in this test, so the release handler is called by itself to take the
        // lines away.
        dlg.OnHeldKeyReleased();
    });
}

TEST_F(PreviewMouseWindowTest, MeasurementsWithTheMouseAndTheirMenu)
{
    // Collects what the window opens, so that the last step can tell a menu from a dialog.
    std::vector<Interaction> shown;
    WithMainWindow(
        [&](CVexaLumoraDlg& dlg, vx::test::ScriptedUi& ui) {
            LoadPhantom(dlg);
            if (HasFatalFailure())
                return;
            // A distance down the slices of the frontal pane: its length is the slices' true spacing.
            dlg.m_nContextView = VS_AP;
            // The measuring command works on the pane named by m_nContextView, so that has to be
            // set first.
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_MEASURE_DISTANCE, 0);
            EXPECT_EQ(dlg.m_bDistanceTool, 1);
            EXPECT_EQ(dlg.GetPreviewCursor(ImagePoint(dlg, VS_AP, 10, 10)), vx::preview::kCursorDistance);
            dlg.OnLButtonDown(MK_LBUTTON, ImagePoint(dlg, VS_AP, 32, 8));
            EXPECT_EQ(dlg.m_nMouseMode, 26);
            dlg.OnMouseMove(MK_LBUTTON, ImagePoint(dlg, VS_AP, 32, 28));
            dlg.OnLButtonUp(0, ImagePoint(dlg, VS_AP, 32, 28));
            const vx::pano::SlotMeasurements& m = dlg.m_PanoState.measurements[VS_AP];
            ASSERT_EQ(m.distanceCount, 1);
            // Entry 1 is the first measurement; the count of 1 was asserted above, so the entry is
            // filled.
            const ms::Measurement d = ms::Decode(m.distance[1]);
            // From slice 8 to slice 28 there are 20 slices of 2.5 mm, so the line is 50 mm long.
            const double truth = 20 * kSliceMm;
            EXPECT_NEAR(ms::FlatLength(d, dlg.PaneSpacing(VS_AP, false)), truth, kSliceMm);
            EXPECT_NEAR(ms::FlatLength(d, dlg.PaneSpacing(VS_CC, false)), 20 * kVoxelMm, kVoxelMm)
                << "the axial pane keeps the in-plane size";

            // An HU box: press, drag, release, then it follows the mouse until the next press.
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_MEASURE_HU, 0);
            EXPECT_EQ(dlg.m_bHUTool, 1);
            // Choosing one tool switches the other off, so a press can only mean one kind of
            // measurement.
            EXPECT_EQ(dlg.m_bDistanceTool, 0);
            dlg.OnLButtonDown(MK_LBUTTON, ImagePoint(dlg, VS_AP, 40, 10));
            EXPECT_EQ(dlg.m_nMouseMode, 22);
            dlg.OnMouseMove(MK_LBUTTON, ImagePoint(dlg, VS_AP, 44, 14));
            dlg.OnLButtonUp(0, ImagePoint(dlg, VS_AP, 44, 14));
            // The release does not finish the box. Mode 22 is drawing it and mode 23 carrying it,
            // and only the next press returns to 0.
            EXPECT_EQ(dlg.m_nMouseMode, 23);
            // Moved without a button, from 44 to 46, so the box should follow by two pixels.
            dlg.OnMouseMove(0, ImagePoint(dlg, VS_AP, 46, 14));
            const ms::Measurement box = ms::Decode(m.hu[1]);
            // The start at 40 shifts by 1 or 2, depending on how the screen points round to image
            // pixels. The width of 44 - 40 = 4 must not change at all.
            EXPECT_GE(box.x1 - 40, 1);
            EXPECT_LE(box.x1 - 40, 2);
            EXPECT_EQ(box.x2 - box.x1, 4);
            dlg.OnLButtonDown(MK_LBUTTON, ImagePoint(dlg, VS_AP, 46, 14));
            EXPECT_EQ(dlg.m_nMouseMode, 0);
            EXPECT_EQ(m.huCount, 1);
            // The same command again works as a switch and turns the active tool off.
            dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_MEASURE_HU, 0);
            EXPECT_EQ(dlg.m_bMeasureTool, 0);

            // The labels were recorded as drawn; a right click on the distance's label opens its menu, and "Remove
            // All" removes only the distances.
            dlg.UpdateViewImage(VS_AP, TRUE);
            const ms::Measurement drawn = ms::Decode(m.distance[1]);
            ASSERT_FALSE(drawn.label.Empty());
            QWidget* pane = dlg.m_PaneAP.GetSafeHwnd();
            // The label's rectangle is in the pane's coordinates, while OnContextMenu takes a
            // screen point. Two pixels inward make sure that the label itself is hit.
            const QPoint g = pane->mapToGlobal(QPoint(drawn.label.left + 2, drawn.label.top + 2));
            ui.Answer(int(CVexaLumoraDlg::ID_REMOVE_ALL_MEASUREMENTS));
            dlg.m_nContextView = VS_AP;
            dlg.OnContextMenu(CWndRef(), CPoint(g.x(), g.y()));
            EXPECT_EQ(dlg.m_nSelectedDistance, 1);
            EXPECT_EQ(dlg.m_szViewName, QStringLiteral("PRE^AP^X^"));
            // The chosen command is carried out in the event loop, so the distances are gone only
            // after pumping. The HU box must outlast it.
            Pump([&] { return m.distanceCount == 0; });
            EXPECT_EQ(m.distanceCount, 0);
            EXPECT_EQ(m.huCount, 1);

            // Inactive measurements: the menu offers "Activate" and greys the removals.
            ms::SetAllActive(ms::HuBoxes(dlg.m_PanoState.measurements[VS_AP]), false);
            // Drawn again before the label is read, since its place is recorded during drawing.
            dlg.UpdateViewImage(VS_AP, TRUE);
            const ms::Measurement hu = ms::Decode(m.hu[1]);
            ASSERT_FALSE(hu.label.Empty());
            const QPoint h = pane->mapToGlobal(QPoint(hu.label.left + 2, hu.label.top + 2));
            ui.Answer(0);
            dlg.OnContextMenu(CWndRef(), CPoint(h.x(), h.y()));
            EXPECT_EQ(dlg.m_nSelectedHUBox, 1);
            const Interaction menu = ui.Last();
            EXPECT_TRUE(menu.items.contains(QStringLiteral("35214 Activate &All Measurements")))
                << menu.items.join(u'|').toStdString();
            EXPECT_TRUE(menu.items.contains(QStringLiteral("35216 Remove &All Measurements [grayed]")))
                << menu.items.join(u'|').toStdString();

            // Nothing hit on the panoramic pane before any panoramic result: the method dialog, not a menu.
            const std::size_t before = shown.size();
            dlg.m_nContextView = VS_PANO;
            dlg.OnContextMenu(CWndRef(), CPoint(-1, -1));
            bool menuShown = false, dialogShown = false;
            // Looks only at what was added since "before", because the list already holds the two
            // context menus opened above.
            for (std::size_t i = before; i < shown.size(); ++i) {
                menuShown = menuShown || shown[i].kind == Interaction::Kind::PopupMenu;
                dialogShown = dialogShown || shown[i].kind == Interaction::Kind::Modal;
            }
            EXPECT_FALSE(menuShown);
            EXPECT_TRUE(dialogShown);
        },
        &shown);
}

TEST_F(PreviewMouseWindowTest, RotationDragTurnsTheHeldPictureAndReslicesOnceAtRelease)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        const QRect pane = dlg.PaneWindowRect(VS_AP);
        const CPoint corner(pane.right() - 10, pane.bottom() - 10);
        ASSERT_EQ(dlg.GetPreviewCursor(corner), vx::preview::kCursorRotate);
        // The corner lies 10 pixels inside the lower right of the pane, where the hit test has
        // just reported the rotation zone. The press keeps a copy of the picture to turn.
        dlg.OnLButtonDown(MK_LBUTTON, corner);
        ASSERT_EQ(dlg.m_nMouseMode, 28);
        ASSERT_NE(dlg.m_pHoldRotMatrix, nullptr);
        // The held copy is also entered in the array handler, which finds it by its address. The
        // name ends with the pane, so each pane's copy can be told apart.
        const NamedArrayRecord* record = theApp.m_pArrayHandler->Find(reinterpret_cast<short*>(dlg.m_pHoldRotMatrix));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name, QStringLiteral("CVexaLumoraDlg::m_pHoldRotMatrix-OnLButtonDown-AP"));
        CVexaLumoraDlg::PreviewPaneRefs held0;
        ASSERT_TRUE(dlg.GetPreviewPane(VS_AP, held0));
        // Copied and not referenced, since the drag draws into the same bitmap. The zoomed bitmap
        // counts if it is valid, otherwise the plain one.
        const std::vector<BYTE> held = *held0.zoomValid ? held0.displayZoom->bits : held0.display->bits;
        dlg.OnMouseMove(MK_LBUTTON, CPoint(corner.x - 30, corner.y + 20));
        CVexaLumoraDlg::PreviewPaneRefs r;
        // The references are fetched again, because the move may have changed which of the two
        // bitmaps is on show.
        ASSERT_TRUE(dlg.GetPreviewPane(VS_AP, r));
        const vx::preview::DisplayBitmap& shownBitmap = *r.zoomValid ? *r.displayZoom : *r.display;
        EXPECT_NE(shownBitmap.bits, held) << "the held picture is turned while dragging";
        // Slicing the volume again is too much work for each mouse move, so the count must stay 0
        // until the release and then become 1.
        EXPECT_EQ(dlg.m_nRotationRecomputes, 0);
        dlg.OnLButtonUp(0, CPoint(corner.x - 30, corner.y + 20));
        EXPECT_EQ(dlg.m_nRotationRecomputes, 1);
        EXPECT_EQ(dlg.m_nArchEditMode, 28);
        EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + QStringLiteral("/Rot.bin")));
        // After the release the held picture is no longer needed and must be given up.
        EXPECT_EQ(dlg.m_pHoldRotMatrix, nullptr);
        EXPECT_NE(theApp.m_adRotationAngles[0] + theApp.m_adRotationAngles[1] + theApp.m_adRotationAngles[2], 0.0);
        // Presses wait for the panoramic step the release started.
        dlg.OnLButtonDown(MK_LBUTTON, ImagePoint(dlg, VS_AP, 20, 20));
        EXPECT_EQ(dlg.m_nMouseMode, 0);
        // The release left a panoramic step pending. It is stopped here, before the window goes
        // out of scope in WithMainWindow.
        dlg.StopPanoramicWorker();
    });
}

TEST_F(PreviewMouseWindowTest, ControlPointDragMovesOnePointAndComputesThePanoramicOnceAtRelease)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantomWithMandibleTemplate(dlg);
        if (HasFatalFailure())
            return;
        vx::pano::ArchTables& mandible = dlg.m_PanoState.mandible;
        const POINT at = dlg.m_pArchPointScreenMand[2];
        // Pressed a little beside the point, by 3 and -2. The drag has to keep this offset, or the
        // point would jump to the pointer on the first move.
        const CPoint press(at.x + 3, at.y - 2);
        ASSERT_EQ(dlg.GetPreviewCursor(press), vx::preview::kCursorMandiblePoint);
        EXPECT_EQ(dlg.m_nSelectedPointMand, 2);
        // A copy, since the drag changes the live points that "mandible" refers to.
        const std::vector<vx::pano::ArchPoint> before = mandible.points;
        dlg.OnLButtonDown(MK_LBUTTON, press);
        ASSERT_EQ(dlg.m_nMouseMode, 5);
        const double zoom = dlg.PaneZoom(VS_CC);
        dlg.OnMouseMove(MK_LBUTTON, CPoint(press.x + int(6 * zoom), press.y + int(4 * zoom)));
        // The same position a second time: the shift is counted from the press, so the point must
        // stay at +6 and +4 and not go on to +12 and +8.
        dlg.OnMouseMove(MK_LBUTTON, CPoint(press.x + int(6 * zoom), press.y + int(4 * zoom)));
        // Entry 0 holds the number of points in its x, and the points themselves are entries 1 to
        // that number. All but the dragged one must be unchanged.
        for (int k = 1; k <= before[0].x; ++k) {
            if (k == 2)
                continue;
            EXPECT_EQ(mandible.points[std::size_t(k)].x, before[std::size_t(k)].x) << k;
            EXPECT_EQ(mandible.points[std::size_t(k)].y, before[std::size_t(k)].y) << k;
        }
        // One pixel of tolerance, because the move is cut to whole screen pixels and then divided
        // by the zoom again.
        EXPECT_NEAR(mandible.points[2].x, before[2].x + 6, 1);
        EXPECT_NEAR(mandible.points[2].y, before[2].y + 4, 1);
        EXPECT_EQ(dlg.m_nDragPanoComputations, 0);
        dlg.OnLButtonUp(0, CPoint(press.x + int(6 * zoom), press.y + int(4 * zoom)));
        EXPECT_EQ(dlg.m_nDragPanoComputations, 1);
        // The panoramic has one column for each sample of the curve, so its width follows from the
        // moved arch.
        EXPECT_EQ(dlg.m_nPanWidth, mandible.SampleCount());
        EXPECT_EQ(dlg.m_bNoWaitCursor, 1);
        // Timer 5001 lets the wait cursor show again.
        dlg.OnTimer(CVexaLumoraDlg::TIMER_NO_WAIT_CURSOR);
        EXPECT_EQ(dlg.m_bNoWaitCursor, 0);
    });
}

TEST_F(PreviewMouseWindowTest, ControlPointDragWithoutAPanoramicShownTakesNoColumnOfAnEarlierDrag)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantomWithMandibleTemplate(dlg);
        if (HasFatalFailure())
            return;
        vx::pano::ArchTables& mandible = dlg.m_PanoState.mandible;
        // An earlier drag's picture (of the same size, made from this very curve) is still held, while the
        // panoramic is being made again and nothing is shown.
        constexpr std::int16_t kStale = 31111;
        const int width = mandible.SampleCount();
        // Curve, width and height all match the present arch, so the held picture cannot be ruled
        // out by its shape. Only the lack of a shown panoramic tells that its columns must not be
        // used.
        dlg.m_pTrackCurve = mandible.curve;
        dlg.m_psTrackPanImage.assign(std::size_t(width) * std::size_t(theApp.m_StudyInfo.m_nNumSlices), kStale);
        dlg.m_nTrackPanWidth = width;
        dlg.m_nTrackPanHeight = theApp.m_StudyInfo.m_nNumSlices;
        // An empty raw matrix stands for "nothing shown".
        dlg.m_psRawMatrixPan.clear();
        const POINT at = dlg.m_pArchPointScreenMand[2];
        const CPoint press(at.x + 3, at.y - 2);
        dlg.OnLButtonDown(MK_LBUTTON, press);
        ASSERT_EQ(dlg.m_nMouseMode, 5);
        const double zoom = dlg.PaneZoom(VS_CC);
        const CPoint to(press.x + int(6 * zoom), press.y + int(4 * zoom));
        dlg.OnMouseMove(MK_LBUTTON, to);
        dlg.OnLButtonUp(0, to);
        ASSERT_EQ(dlg.m_nDragPanoComputations, 1);
        ASSERT_FALSE(dlg.m_psRawMatrixPan.empty());
        // Every sample of the old picture has the marker value, so a single one in the new picture
        // would show that a column was taken over.
        EXPECT_EQ(std::count(dlg.m_psRawMatrixPan.begin(), dlg.m_psRawMatrixPan.end(), kStale), 0);
    });
}

// A left-button drag through the pointer's events on a pane control, from and to main-window client points.
void DragOnPane(CVexaLumoraDlg& dlg, const CWndRef& paneRef, CPoint from, const std::vector<CPoint>& path,
                const std::function<void()>& afterMove = {})
{
    QWidget* pane = paneRef.GetSafeHwnd();
    ASSERT_NE(pane, nullptr);
    const QPoint start = pane->mapFrom(&dlg, QPoint(from.x, from.y));
    QTest::mousePress(pane, Qt::LeftButton, {}, start);
    // Keeps the last position, so the button is released where the path ended, or at the press
    // point if the path is empty.
    QPoint at = start;
    for (const CPoint& p : path) {
        at = pane->mapFrom(&dlg, QPoint(p.x, p.y));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(pane->mapToGlobal(at)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so afterMove already sees the result
        // of this move.
        QApplication::sendEvent(pane, &move);
        if (afterMove)
            afterMove();
    }
    QTest::mouseRelease(pane, Qt::LeftButton, {}, at);
}

TEST_F(PreviewMouseWindowTest, ControlPointDragWhileAPanoramicIsShownStoresTheArchAndTheImage)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantomWithMandibleTemplate(dlg);
        if (HasFatalFailure())
            return;
        const double zoom = dlg.PaneZoom(VS_CC);
        const QString contours = theApp.m_szWorkupFolder + QStringLiteral("/Contours.bin");
        // Two drags of the same point: the second one starts with the first one's panoramic shown, so its
        // computation reuses that picture's columns.
        for (int drag = 1; drag <= 2; ++drag) {
            // Removed before each drag, so the file found afterwards was written by this drag and
            // not by the one before.
            QFile::remove(contours);
            // Read again on each round, because the first drag has moved the point and its place
            // on the screen.
            const POINT at = dlg.m_pArchPointScreenMand[2];
            const CPoint press(at.x + 1, at.y - 1);
            ASSERT_EQ(dlg.GetPreviewCursor(press), vx::preview::kCursorMandiblePoint) << drag;
            DragOnPane(dlg, dlg.m_PaneCC, press, {CPoint(press.x + int(5 * zoom), press.y + int(3 * zoom))});
            ASSERT_EQ(dlg.m_nDragPanoComputations, drag);
            ASSERT_EQ(dlg.m_nMouseMode, 0);
            // The track picture is expected to be empty after the first drag, which had no
            // panoramic to start from, and filled after the second.
            EXPECT_EQ(dlg.m_psTrackPanImage.empty(), drag == 1);
            // What a later start reads back is the curve as moved, and the panoramic of it is cached.
            ASSERT_TRUE(QFile::exists(contours)) << drag;
            // Reads into a state of its own, so the comparison is between the file and the window
            // and not between the window and itself.
            vx::pano::PanoState stored;
            vx::pano::PanoStatusFiles files(stored);
            files.m_szWorkupFolder = theApp.m_szWorkupFolder;
            ASSERT_TRUE(files.ReadContoursFile(true)) << drag;
            ASSERT_EQ(stored.mandible.PointCount(), dlg.m_PanoState.mandible.PointCount());
            EXPECT_EQ(stored.mandible.points[2].x, dlg.m_PanoState.mandible.points[2].x) << drag;
            EXPECT_EQ(stored.mandible.points[2].y, dlg.m_PanoState.mandible.points[2].y) << drag;
            // The cached image's name depends on the panoramic pane's mode, so the file is looked
            // for under the mode in use.
            const int mode = theApp.m_aViewMode[VS_PANO].nMode;
            EXPECT_TRUE(QFile::exists(theApp.m_szWorkupFolder + u'/'
                                      + QString::fromLatin1(vx::pano::PanoStatusFiles::CachedImageName(true, mode))))
                << drag;
        }
    });
}

TEST_F(PreviewMouseWindowTest, WindowLevelReadoutFollowsEveryMoveOfTheDrag)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantom(dlg);
        if (HasFatalFailure())
            return;
        const ViewModeRecord& mode = theApp.m_aViewMode[VS_RL];
        WindowLevelPair& pair = theApp.m_aWindowLevel[VS_RL].Pair(mode.nMode, mode.nJaw);
        pair = {1000, 300};
        const CPoint p = ImagePoint(dlg, VS_RL, 20, 20);
        ASSERT_EQ(dlg.GetPreviewCursor(p), vx::preview::kCursorWindowLevel);
        int moves = 0;
        // Three points, each given from the press. The lambda runs after each of them, so a
        // readout updated only at the release would fail on the first move.
        DragOnPane(dlg, dlg.m_PaneRL, p, {CPoint(p.x - 3, p.y), CPoint(p.x - 6, p.y + 2), CPoint(p.x - 9, p.y + 4)},
                   [&] {
                       ++moves;
                       EXPECT_EQ(CWndRef(theApp.m_pWindowText.GetSafeHwnd()).GetWindowText(),
                                 QString::number(pair.sWindow))
                           << moves;
                       EXPECT_EQ(CWndRef(theApp.m_pLevelText.GetSafeHwnd()).GetWindowText(),
                                 QString::number(pair.sLevel))
                           << moves;
                   });
        // Makes sure that the lambda really ran; otherwise its checks would be passed over without
        // a word.
        EXPECT_EQ(moves, 3);
        // Only the last distance from the press counts: 9 pixels x 20 = 180, so the window is
        // 1180. Adding up 3, 6 and 9 would give 1360.
        EXPECT_EQ(pair.sWindow, 1000 + 9 * 20);
    });
}

TEST_F(PreviewMouseWindowTest, PanesUnderAnOpenScreenTakeNoMouseWork)
{
    WithMainWindow([](CVexaLumoraDlg& dlg, vx::test::ScriptedUi&) {
        LoadPhantomWithMandibleTemplate(dlg);
        if (HasFatalFailure())
            return;
        const ViewModeRecord& mode = theApp.m_aViewMode[VS_RL];
        WindowLevelPair& pair = theApp.m_aWindowLevel[VS_RL].Pair(mode.nMode, mode.nJaw);
        // Away from the arch slice lines: the window/level zone.
        const CPoint p = ImagePoint(dlg, VS_RL, 20, 8);
        ASSERT_EQ(dlg.GetPreviewCursor(p), vx::preview::kCursorWindowLevel);
        // On the Preview the drag changes the lateral pane's window and marks the work-up.
        pair = {1000, 300};
        // Cleared by hand, so that the value 1 afterwards can only come from this drag.
        theApp.m_abWorkupModified[0] = 0;
        DragOnPane(dlg, dlg.m_PaneRL, p, {CPoint(p.x - 20, p.y + 30)});
        // 20 pixels to the left at 20 units each raise the window from 1000 to 1400. This shows
        // that the drag works here, so its lack of effect below is due to the open screen.
        EXPECT_EQ(pair.sWindow, 1000 + 20 * 20);
        EXPECT_EQ(theApp.m_abWorkupModified[0], 1);

        // A panoramic from a control-point drag, then the Implant screen over the Preview.
        const POINT at = dlg.m_pArchPointScreenMand[2];
        DragOnPane(dlg, dlg.m_PaneCC, CPoint(at.x, at.y), {CPoint(at.x + 4, at.y + 2)});
        // Makes sure a panoramic image is there before the Implant screen is opened over the
        // Preview.
        ASSERT_FALSE(dlg.m_PanoState.panImage.empty());
        dlg.OnOpenImplantScreen();
        ASSERT_NE(dlg.m_pImplantScreen, nullptr);
        pair = {1000, 300};
        theApp.m_abWorkupModified[0] = 0;
        // Exactly the drag from above, sent to the same pane control. With the screen open it must
        // change neither the pair, the work-up mark nor the mouse mode.
        DragOnPane(dlg, dlg.m_PaneRL, p, {CPoint(p.x - 20, p.y + 30)});
        EXPECT_EQ(pair.sWindow, 1000);
        EXPECT_EQ(pair.sLevel, 300);
        EXPECT_EQ(theApp.m_abWorkupModified[0], 0);
        EXPECT_EQ(dlg.m_nMouseMode, 0);
        EXPECT_NE(dlg.m_pImplantScreen, nullptr);
        // Closed while the main window still exists, before the body returns and the window's
        // modal call ends.
        dlg.CloseImplantScreen();
    });
}

} // namespace
