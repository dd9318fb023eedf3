// Multi-image containers over the real screens, headless, on CT-sized phantoms (512 x 512 x 400 voxels of 0.3 mm):
//  - the head phantom's Implant screen at 7 x 3: a following 3 x 7 container's fetch (21 keys rendered by the main
//    window and taken into the container's pictures, its cells rebound) against 21 direct RenderImageForKey calls
//    of the same keys (goal: within 1.15x); a 60-section range with its steering of the screen (goal: under 1 s);
//    one cell of a real section picture repainted at 150 % with its labels and ruler (goal: under 1 ms);
//  - the head phantom's MPR screen: a range of 50 axial slices (the screen steered to each slice, its slab computed
//    and rendered by key, the slice restored) against the screen computing the same 50 slabs directly (goal:
//    within 1.3x);
//  - the skull phantom's TMJ screen: a 3 x 3 following container's fetch (goal: under 200 ms).
// The same cases over a synthetic source of 512 x 400 pictures give the container's own cost alone.
//   report_fetch [runs [synthetic|head|skull]]
#include "app/VexaLumoraApp.h"
#include "bench/BenchTiming.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/UiService.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/VirtualTime.h"
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMultiImage.h"
#include "screens/implant/vPanDialog.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/preview/model/MainMenuState.h"
#include "screens/tmj/TMJDialog.h"
#include "tools/studygen/Phantom.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace vx::report;

// Makes its picture once, in the constructor, and hands it out for whatever key it is asked. A
// timed fetch over it therefore contains no rendering, but it also can't show whether a key was
// right.
class SyntheticSource final : public IReportPictureSource {
public:
    SyntheticSource()
    {
        QImage image(512, 400, QImage::Format_RGB32);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 512; ++x)
                image.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
        // The image is 32-bit, so a line is 512 x 4 = 2048 bytes with no padding, and the bits can
        // be passed on as one unbroken block of 4 bytes per pixel.
        m_picture = PictureFromRender(image.constBits(), 512, 400, 4, 1.0);
    }
    ReportPicture RenderKey(const QString&) override { return m_picture; }
    double VoxelSizeMm() const override { return 0.3; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    // Must agree with the 21 cells of the 3 x 7 container and with the 21 relative places -10 to
    // 10 given by ImplantContext.
    int ImplantSectionCount() const override { return 21; }
    ImplantReportContext ImplantContext() const override
    {
        ImplantReportContext c;
        c.n = 21;
        c.spacingMm = 1.0;
        // 200 positions, 0, 5, ... 995. The front is entry 100, which holds position 500, so the
        // 60-section range of SyntheticCases, -30 to 29 about the front, means entries 70 to 129
        // and stays well inside the curve.
        for (int k = 0; k < 200; ++k)
            c.positions.push_back(5 * k);
        c.archFrontIndex = 100;
        c.firstRelative = -10;
        c.lastRelative = 10;
        c.rangeStart = 0;
        c.rangeEnd = 199;
        return c;
    }
    // Returns the centre that was set before, so that a caller who steers the source can put it
    // back with a second call.
    int CentreImplantOn(int position) override
    {
        const int previous = m_centre;
        m_centre = position;
        return previous;
    }

private:
    ReportPicture m_picture;
    int m_centre = 0;
};

// Every question the program asks while the benchmark drives it gets Cancel (and is said, since none is expected).
class QuietUser final : public vx::ui::Responder {
public:
    vx::ui::Answer Respond(const vx::ui::Interaction& in) override
    {
        // The question is only printed; it is not entered in the failure note, so it does not by
        // itself change the exit status.
        std::fprintf(stderr, "report_fetch: unexpected question: %s %s\n", qPrintable(in.caption), qPrintable(in.text));
        return vx::ui::Answer{};
    }
};

// Runs the GUI thread's events until `done` holds or `limitMs` has passed. It needs real time to
// go by, since it is used to wait for worker threads and for screens that open by events.
bool PumpUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives up the core between looks, so that a worker being waited for is not slowed by this
        // loop.
        QThread::msleep(1);
    }
    // Asked once more after the loop, so that a condition met during the last round of events
    // counts even if the limit ran out in the same round.
    return done();
}

// The phantom straight into the application's volume, as a finished load leaves it.
bool LoadPhantom(vx::studygen::JawAnatomy anatomy, const QString& root)
{
    // 512 x 512 x 400 voxels of 0.3 mm make a block of 153.6 x 153.6 x 120 mm. The 0.3 comes back
    // in CellRepaintMs and in the MPR range's spacing, which must be changed along with it.
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 512;
    spec.slices = 400;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.3;
    spec.anatomy = anatomy;
    // The skull group may follow the head group in one run, and the head's volume is still held
    // then; it goes before the new one is allocated.
    theApp.FreeVolumeSlices();
    if (!theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows))
        return false;
    vx::studygen::PhantomGenerator generator(spec);
    generator.GenerateSlices(theApp.m_ppSlices.load());
    // No file is read here, so the study information a header scan would give is filled in by
    // hand, from the same numbers the slices were generated with.
    theApp.m_StudyInfo.m_nColumns = spec.columns;
    theApp.m_StudyInfo.m_nRows = spec.rows;
    theApp.m_StudyInfo.m_nNumSlices = spec.slices;
    theApp.m_StudyInfo.m_dVoxelSize = 0.3;
    theApp.m_StudyInfo.m_dSliceThickness = 0.3;
    // The volume's range is stated, not measured from the generated voxels.
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    theApp.m_szStudyFolder = root + QStringLiteral("/study");
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + QStringLiteral("/LoadStatus/Workup000");
    // The folder is made on disk before the main window exists, so a work-up path is already there
    // for whatever the window writes.
    QDir().mkpath(theApp.m_szWorkupFolder);
    // Set last, when voxels, sizes, range and folders are all in place: code that goes by the
    // state must not find a half-prepared study.
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    return true;
}

// The main window made over the loaded phantom with its Preview projections, as after a load.
bool PrepareMainWindow(CVexaLumoraDlg& dlg)
{
    if (!dlg.Create(CVexaLumoraDlg::IDD))
        return false;
    // The window keeps its own summary of the study beside the application's. With no load to fill
    // it, it is copied here, before the projections are computed.
    dlg.m_StudySummary.m_dVoxelSize = theApp.m_StudyInfo.m_dVoxelSize;
    dlg.m_StudySummary.m_nNumSlices = theApp.m_StudyInfo.m_nNumSlices;
    dlg.m_StudySummary.m_nColumns = theApp.m_StudyInfo.m_nColumns;
    dlg.m_StudySummary.m_nRows = theApp.m_StudyInfo.m_nRows;
    // Set by hand, because no events are run between the making of the window and the projections.
    dlg.m_bFirstPaintDone = 1;
    dlg.CreateStatusControls();
    return dlg.ComputePreviewProjections(TRUE) != FALSE;
}

void OpenScreen(CVexaLumoraDlg& dlg, UINT command)
{
    // The clock is made before the command is sent and ends with this function. Waits that follow
    // in PumpUntil are measured in real time, outside its life.
    vx::ui::VirtualTime clock;
    dlg.SendMessage(WM_COMMAND, command);
    clock.Advance(100);
}

// A report with one page for a screen, its frame not shown (so that the figures are the fetch's, not the cells'
// painting, which the repaint case times alone).
std::unique_ptr<CReportFrame> ReportFor(int screenCode)
{
    auto frame = std::make_unique<CReportFrame>();
    frame->LoadFrame(IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW);
    frame->resize(1200, 900);
    // The screen code is set on both sides of OnCreateNewReport: it is there while the report is
    // made, and it holds afterwards whatever that call leaves in the field.
    frame->m_nScreenCode = screenCode;
    frame->OnCreateNewReport();
    frame->m_nScreenCode = screenCode;
    return frame;
}

// A container of `cells` cells on the report's page.
std::unique_ptr<CReportMultiImageWin> Container(CReportFrame* frame, int rows, int columns, int cells, bool following)
{
    // The container is built on a page of the frame, so the callers let go of their containers
    // before the frame.
    CReportDoc* page = frame ? frame->GetShownPageDoc() : nullptr;
    auto c = std::make_unique<CReportMultiImageWin>(page, ReportRect{10, 10, 110, 110}, 0, rows, columns, true);
    // The cell count is separate from the grid and may be smaller: 60 cells lie in a 9 x 7 grid of
    // 63 places, 50 in an 8 x 7 grid of 56. It is set before Create, as are the cell sizes.
    c->m_Props.m_nCells = cells;
    c->m_Props.m_bFollowScreen = following ? 1 : 0;
    c->m_dCellWidth = 100;
    c->m_dCellHeight = 78;
    c->Create(page);
    return c;
}

// The container's pictures fetched again as Refresh does (its cells rebound and told).
void Refetch(CReportMultiImageWin& c)
{
    // The pictures come first and the cells second, so that the cells take up the new pictures and
    // not those just replaced.
    c.RefetchPictures();
    c.UpdateCells();
}

int MissingPictures(const CReportMultiImageWin& c)
{
    int missing = 0;
    // A cell beyond the end of the picture list counts as missing, just like one whose picture is
    // empty. With 60 cells, 55 pictures and 2 of them empty the result is 5 + 2 = 7. The size test
    // must stay in front of the indexing.
    for (int k = 0; k < c.m_Props.m_nCells; ++k)
        missing += k < static_cast<int>(c.m_Pictures.size()) && !c.m_Pictures[std::size_t(k)].Empty() ? 0 : 1;
    return missing;
}

// One cell of `picture` fitted into 200 x 160 at 100 %, repainted at 150 %.
double CellRepaintMs(int runs, const ReportPicture& picture)
{
    // The target is the 200 x 160 base size at 1.5 times, 300 x 240.
    QImage target(300, 240, QImage::Format_RGB32);
    ReportCellView view;
    // The view only points at the caller's picture, which must live until the last repaint; a
    // temporary passed as the argument does.
    view.picture = &picture;
    view.baseWidth = 200;
    view.baseHeight = 160;
    view.ruler = 4;
    // The picture's real width in screen pixels at 96 dpi, each picture pixel taken as 0.3 mm. For
    // 512 pixels: 153.6 mm x 96 / 25.4, about 580.5.
    view.trueWidth = picture.width * 0.3 * 96 / 25.4;
    view.selected = true;
    // One repaint is very short, so ten times as many are taken as for the other figures: 110 with
    // the default 11 runs. Making and ending the painter is part of the time.
    return vx::bench::MedianMs(runs * 10, [&] {
        QPainter p(&target);
        DrawReportCell(p, QRect(0, 0, 300, 240), view, 1.5, 96, false);
    });
}

void SyntheticCases(int runs, vx::bench::FailureNote& fail)
{
    // Lives on the stack and is lent to the report code by pointer, hence the reset to null at the
    // end of this function, before the source goes.
    SyntheticSource source;
    SetReportPictureSource(&source);
    auto frame = ReportFor(kReportImplant);
    auto following = Container(frame.get(), 3, 7, 21, true);
    const auto [fetch, direct] = vx::bench::MedianPairMs(
        runs, [&] { Refetch(*following); },
        [&] {
            // Sections are numbered from 1 in the keys. The test for an empty picture also makes
            // use of each result.
            for (int k = 1; k <= 21; ++k)
                if (source.RenderKey(MakeReportImageKey(u'I', u'c', false, k, -1, -1, 1.0)).Empty())
                    fail("a synthetic render was empty");
        });
    std::printf("synthetic: following 3x7 fetch: %.3f ms, 21 renders alone: %.3f ms, ratio %.3f\n", fetch, direct,
                fetch / direct);
    auto range = Container(frame.get(), 9, 7, 60, false);
    // -30 to 29 in steps of 1 gives exactly the container's 60 cells.
    range->m_Props.m_fFirst = -30;
    range->m_Props.m_fLast = 29;
    range->m_Props.m_fSpacing = 1.0f;
    std::printf("synthetic: 60-section range with steering: %.3f ms\n",
                vx::bench::MedianMs(runs, [&] { Refetch(*range); }));
    // Both containers go while the source is still set; only then is the source taken away.
    range.reset();
    following.reset();
    std::printf("synthetic: cell repaint at 150%% (512x400 picture): %.3f ms\n",
                CellRepaintMs(runs, source.RenderKey(QString())));
    SetReportPictureSource(nullptr);
}

// The main window over a phantom, the report's pictures coming from it while `cases` run.
void OnPhantom(vx::studygen::JawAnatomy anatomy, const QString& root, vx::bench::FailureNote& fail,
               const std::function<void(CVexaLumoraDlg&, IReportPictureSource&)>& cases)
{
    // A phantom or window that can't be made is noted and its cases are skipped; the group that
    // follows still runs.
    if (!LoadPhantom(anatomy, root)) {
        fail("the phantom could not be loaded");
        return;
    }
    CVexaLumoraDlg dlg;
    if (!PrepareMainWindow(dlg)) {
        fail("the main window could not be made");
        return;
    }
    IReportPictureSource& source = MainWindowPictureSource();
    SetReportPictureSource(&source);
    cases(dlg, source);
    // The source draws from this window, so it is withdrawn before the window is destroyed.
    SetReportPictureSource(nullptr);
    // Clears the marks of unsaved work, so that closing the window brings no save question.
    theApp.m_abWorkupModified = {};
    dlg.DestroyWindow();
}

// The head phantom's Implant and MPR screens.
void HeadCases(CVexaLumoraDlg& dlg, IReportPictureSource& source, int runs, vx::bench::FailureNote& fail)
{
    // --- Implant ------------------------------------------------------------------------------------------------------
    dlg.m_nPanMethod = 1;
    dlg.RecalculatePanoramic(TRUE, FALSE);
    // The panoramic is computed by a worker, and a null pointer says it has gone. The settled flag
    // below is set only after this wait, as the Implant screen is opened on the result.
    PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 120000);
    dlg.m_bPanSettled = 1;
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN);
    PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }, 20000);
    // The cast gives null both when no screen was made in time and when it is of another class, so
    // one test covers both.
    auto* implant = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
    if (!implant) {
        fail("the Implant screen did not open");
    } else {
        implant->OnLayout7x3();
        QCoreApplication::processEvents();
        // The comparison holds only with 21 sections: the container has 21 cells, and the direct
        // renders ask for keys 1 to 21.
        if (source.ImplantSectionCount() != 21)
            fail("the Implant screen does not show 21 sections");
        auto frame = ReportFor(kReportImplant);
        auto following = Container(frame.get(), 3, 7, 21, true);
        const auto [fetch, direct] = vx::bench::MedianPairMs(
            runs, [&] { Refetch(*following); },
            [&] {
                for (int k = 1; k <= 21; ++k) {
                    const CVexaLumoraDlg::KeyImage image =
                        dlg.RenderImageForKey(MakeReportImageKey(u'I', u'c', false, k, -1, -1, 1.0));
                    if (!image.pBits)
                        fail("a direct Implant render was empty");
                }
            });
        if (MissingPictures(*following) > 0)
            fail("a following Implant cell has no picture");
        // front() may not be called on an empty list, so a fetch without pictures gives an empty
        // one here.
        const ReportPicture first = following->m_Pictures.empty() ? ReportPicture{} : following->m_Pictures.front();
        std::printf("implant: section picture %dx%d\n", first.width, first.height);
        std::printf("implant: following 3x7 fetch: %.3f ms\n", fetch);
        std::printf("implant: 21 direct RenderImageForKey: %.3f ms\n", direct);
        std::printf("implant: ratio fetch / direct: %.3f (goal 1.15)\n", fetch / direct);
        // A missed goal is noted and the run goes on, so the remaining figures are still printed;
        // the note sets the exit status at the end.
        if (fetch / direct > 1.15)
            fail("the following fetch takes more than 1.15 times the direct renders");

        const ImplantReportContext context = source.ImplantContext();
        // A negative front index is taken as entry 0.
        const int front = std::max(0, context.archFrontIndex);
        const int count = static_cast<int>(context.positions.size());
        auto range = Container(frame.get(), 9, 7, 60, false);
        // 60 sections about the arch front, inside the curve.
        const int firstEntry = std::clamp(front - 30, 0, std::max(0, count - 60));
        // The range is given relative to the front. With 200 positions and the front at 100 it
        // starts at entry 70 and runs from -30 to 29; with the front at 190 the start is held at
        // 140, giving -50 to 9.
        range->m_Props.m_fFirst = float(firstEntry - front);
        range->m_Props.m_fLast = range->m_Props.m_fFirst + 59;
        range->m_Props.m_fSpacing = float(context.spacingMm);
        // Kept for the check below: the range moves the screen's centre while it fetches and has
        // to put it back.
        const int centreBefore = implant->m_nCentrePosition;
        const double steered = vx::bench::MedianMs(runs, [&] { Refetch(*range); });
        // This count is only printed, whereas a missing picture in the following container above
        // is a failure.
        const int black = MissingPictures(*range);
        std::printf("implant: 60-section range with steering (%d positions, %d cells without a picture): %.3f ms "
                    "(goal 1000 ms)\n", count, black, steered);
        if (steered > 1000)
            fail("the range took more than 1 s");
        if (implant->m_nCentrePosition != centreBefore)
            fail("the range left the Implant screen's centre moved");
        const double cell = CellRepaintMs(runs, first);
        std::printf("implant: cell repaint at 150%%: %.3f ms (goal 1 ms)\n", cell);
        if (cell > 1.0)
            fail("a cell repaint took more than 1 ms");
        // Containers and frame go before the screen is left, since their pictures come from the
        // open screen.
        range.reset();
        following.reset();
        frame.reset();
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LEAVE_SCREEN);
    }

    // --- MPR ----------------------------------------------------------------------------------------------------------
    OpenScreen(dlg, vx::menu::ID_MPR_SCREEN);
    auto* mpr = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    if (!mpr) {
        fail("the MPR screen did not open");
    } else {
        // The window is tested for null first, as it may not exist yet in the early rounds.
        PumpUntil([&] { return mpr->Window(2) && mpr->Window(2)->Pane().m_bZoomValid; }, 20000);
        const int firstSlice = 150;
        auto frame = ReportFor(kReportMpr);
        auto range = Container(frame.get(), 8, 7, 50, false);
        range->m_Props.m_nMprView = 0;
        // The range counts slices from 1 and the screen's position from 0: slices 150 to 199 are
        // positions 149 to 198. That is the reason for the `firstSlice - 1 + k` further down.
        range->m_Props.m_fFirst = float(firstSlice);
        range->m_Props.m_fLast = float(firstSlice + 49);
        // One voxel, so neighbouring cells are one slice apart and 150 to 199 fills the 50 cells.
        range->m_Props.m_fSpacing = 0.3f;
        const int sliceBefore = mpr->m_nAxialPos;
        const auto [fetch, direct] = vx::bench::MedianPairMs(
            runs,
            [&] {
                Refetch(*range);
                // The screen shows the slice it was left at once the events run.
                QCoreApplication::processEvents();
            },
            [&] {
                const int kept = mpr->m_nAxialPos;
                for (int k = 0; k < 50; ++k) {
                    mpr->m_nAxialPos = firstSlice - 1 + k;
                    mpr->RecomputeImage(vx::mpr::kAxialWindow);
                }
                mpr->m_nAxialPos = kept;
                // The kept slice is computed again after the 50, so this side does 51 slabs and
                // also ends with the screen as it was.
                mpr->RecomputeImage(vx::mpr::kAxialWindow);
            });
        const int black = MissingPictures(*range);
        std::printf("mpr: range of 50 axial slices with steering and renders (%d cells without a picture): %.3f ms\n",
                    black, fetch);
        std::printf("mpr: the screen computing the 50 slabs directly: %.3f ms\n", direct);
        std::printf("mpr: ratio range / direct: %.3f (goal 1.3)\n", fetch / direct);
        if (fetch / direct > 1.3)
            fail("the MPR range takes more than 1.3 times the direct slabs");
        if (mpr->m_nAxialPos != sliceBefore)
            fail("the MPR range left the screen's slice moved");
        if (black > 0)
            fail("an MPR cell has no picture");
        if (!mpr->Window(0)->Pane().m_bZoomValid)
            fail("the MPR screen was not shown again after the range");
        // The range's pictures are the screen's own after moving its slice there, with and without overlays.
        for (bool overlays : {false, true}) {
            // Set before the fetch, and before KeyFor is asked below, so that both sides are
            // rendered with the same overlay choice.
            range->m_Props.m_bOverlays = overlays ? 1 : 0;
            Refetch(*range);
            QCoreApplication::processEvents();
            for (int k : {0, 17, 49}) {
                // Moves the axial slice and returns the former position, which is given back after
                // the render. The first, an inner and the last cell are tried: slices 150, 167 and
                // 199.
                const int kept = dlg.SetMPRSlicePosition(0, 0, firstSlice - 1 + k);
                const CVexaLumoraDlg::KeyImage image = dlg.RenderImageForKey(range->KeyFor(u'M', u'x', 0));
                // Put through the same conversion as a fetched picture, so the pixels can be
                // compared directly, and done while the screen still stands on the slice.
                const ReportPicture own =
                    PictureFromRender(image.pBits, image.nWidth, image.nHeight, image.nBytesPerPixel, image.dZoom);
                dlg.SetMPRSlicePosition(0, 0, kept);
                // Emptiness is tested first, because two empty pictures would compare as equal.
                if (own.Empty() || own.pixels != range->m_Pictures[std::size_t(k)].pixels)
                    fail("an MPR range picture differs from the screen's own");
            }
        }
        range.reset();
        frame.reset();
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    }
}

// The skull phantom's TMJ screen.
void SkullCases(CVexaLumoraDlg& dlg, int runs, vx::bench::FailureNote& fail)
{
    // Set without a panoramic being computed, unlike in HeadCases.
    dlg.m_bPanSettled = 1;
    OpenScreen(dlg, vx::menu::ID_TMJ_SCREEN);
    auto* tmj = dynamic_cast<CvTMJDialog*>(dlg.m_pTMJScreen);
    if (!tmj) {
        fail("the TMJ screen did not open");
    } else {
        PumpUntil([&] { return tmj->LevelControl() != nullptr; }, 20000);
        auto frame = ReportFor(kReportTmj);
        auto following = Container(frame.get(), 3, 3, 9, true);
        following->m_Props.m_bSide = 1;
        const auto [fetch, direct] = vx::bench::MedianPairMs(
            runs, [&] { Refetch(*following); },
            [&] {
                for (int k = 1; k <= 9; ++k)
                    if (!dlg.RenderImageForKey(MakeReportImageKey(u'T', u'O', false, k, -1, -1, 1.0)).pBits)
                        fail("a direct TMJ render was empty");
            });
        const int black = MissingPictures(*following);
        std::printf("tmj: following 3x3 fetch (%d cells without a picture): %.3f ms (goal 200 ms)\n", black, fetch);
        std::printf("tmj: 9 direct RenderImageForKey: %.3f ms, ratio %.3f\n", direct, fetch / direct);
        // Only the absolute time is judged here; the ratio to the direct renders is printed for
        // information.
        if (fetch > 200)
            fail("the TMJ following fetch took more than 200 ms");
        if (black > 0)
            fail("a TMJ cell has no picture");
        following.reset();
        frame.reset();
        dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_PREVIEW_SCREEN);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    vx::bench::KeepSettingsIn(root.path());
    // Qt picks its platform when the application object is made, so this has to come before it. It
    // is set whether or not a display exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one run: 0, a negative number or a word that is no number all give 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    vx::bench::FailureNote fail("report_fetch");
    QuietUser user;
    vx::ui::SetResponder(&user);
    CVexaLumoraDlg::RegisterWithApp();
    // A fixed screen, so that layouts and picture sizes, and with them the figures, do not depend
    // on the machine.
    vx::ui::SetScreenForTest(1280, 1024, 24);
    theApp.m_nDisplayBytesPerPixel = 4;
    theApp.ResetViewModes();

    // A second argument runs one group alone: synthetic, head (Implant and MPR) or skull (TMJ).
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == QStringLiteral("synthetic"))
        SyntheticCases(runs, fail);
    if (only.isEmpty() || only == QStringLiteral("head"))
        OnPhantom(vx::studygen::JawAnatomy::Head, root.path(), fail,
                  [&](CVexaLumoraDlg& dlg, IReportPictureSource& source) { HeadCases(dlg, source, runs, fail); });
    if (only.isEmpty() || only == QStringLiteral("skull"))
        OnPhantom(vx::studygen::JawAnatomy::Skull, root.path(), fail,
                  [&](CVexaLumoraDlg& dlg, IReportPictureSource&) { SkullCases(dlg, runs, fail); });

    theApp.FreeVolumeSlices();
    // The responder is a local object lent by pointer, so it is withdrawn before main returns.
    vx::ui::SetResponder(nullptr);
    return fail.Any() ? 1 : 0;
}
