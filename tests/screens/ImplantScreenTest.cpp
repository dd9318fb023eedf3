#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/UiConstants.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/vPanOrthos.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "tests/screens/ImplantScreenFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ui/AppState.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadFilterImage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace vx::implant;

namespace {

using HostWnd = vx::test::RecordingHostWnd;

const vx::test::ImplantPhantom& Phantom()
{
    return vx::test::SmallImplantPhantom();
}

class ImplantScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        host = std::make_unique<HostWnd>();
        workup = vx::test::PrepareImplantHost(*host);
    }
    void TearDown() override
    {
        if (screen)
            delete screen;
        host.reset();
    }

    ImplantData PhantomData() const { return Phantom().Data(Phantom().pano, rotation, workup); }

    CvPanDialog* Open(const ImplantData& data)
    {
        screen = new CvPanDialog(host.get());
        EXPECT_TRUE(vx::test::OpenImplantScreen(*screen, *host, data));
        return screen;
    }

    std::unique_ptr<HostWnd> host;
    CvPanDialog* screen = nullptr;
    mutable CVolumeRotation rotation;
    QString workup;
};

QRgb At(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST_F(ImplantScreenTest, CoversTheHostAboveItsBarWithPanesGridAndControls)
{
    ASSERT_FALSE(Phantom().pano.panImage.empty()) << "the phantom's panoramic";
    Open(PhantomData());
    EXPECT_EQ(g_pCurrentPanDialog, screen);
    EXPECT_EQ(screen->geometry(), QRect(0, 0, 1200, 863));
    EXPECT_EQ(screen->m_nGridColumns, 5);
    EXPECT_EQ(screen->m_nGridRows, 2);
    ASSERT_EQ(screen->m_pOrthoWindows.size(), 10u);
    for (CvPanOrthos* cell : screen->m_pOrthoWindows) {
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->width() % 4, 0);
        EXPECT_EQ(cell->height() % 4, 0);
    }
    const vx::pano::ArchTables& jaw = Phantom().pano.mandibleShown ? Phantom().pano.mandible : Phantom().pano.maxilla;
    EXPECT_EQ(screen->m_nCurveLength, jaw.SampleCount());
    EXPECT_EQ(screen->m_nCentrePosition, jaw.SampleCount() / 2);
    EXPECT_EQ(screen->m_nAxialSlice, jaw.slice);
    EXPECT_TRUE(screen->m_bGridBuilt);

    // The panoramic pane: rulers along the pane's top and left edges, the arch line, the three controls.
    const QImage pano = screen->Pane(CvPanDialog::IDC_PANO_PANE)->Picture();
    ASSERT_FALSE(pano.isNull());
    const CRect image = screen->m_rcPanoImage;
    EXPECT_EQ(At(pano, image.left + 5, 2), qRgb(255, 192, 0) & 0xFFFFFF);
    EXPECT_EQ(At(pano, 2, image.top + 40), qRgb(255, 192, 0) & 0xFFFFFF);
    ASSERT_TRUE(screen->m_pSectionControl && screen->m_pAxialControl && screen->m_pLayerControl);
    EXPECT_EQ(screen->m_pAxialControl->m_nPosition, jaw.slice);
    const CPoint bar = screen->m_pSectionControl->m_ptCentreGrip;
    EXPECT_GT(bar.y, pano.height() - 30);
    EXPECT_GT(screen->m_pAxialControl->m_ptCentreGrip.x, pano.width() - 30);
    // The slice line of the section marker, in the lines' blue, somewhere above the marker.
    const int sliceX = screen->m_pSectionControl->m_anLines[2];
    int blue = 0;
    for (int y = image.top; y < screen->m_pSectionControl->m_anLines[3]; ++y)
        blue += At(pano, sliceX, y) == 0x0000FFu ? 1 : 0;
    EXPECT_GT(blue, 5);
    // The axial pane: the slab at the arch slice, with a bright jaw in it.
    const QImage axial = screen->Pane(CvPanDialog::IDC_AXIAL_PANE)->Picture();
    int bright = 0;
    for (int y = 0; y < axial.height(); y += 2)
        for (int x = 0; x < axial.width(); x += 2)
            bright += qGray(axial.pixel(x, y)) > 150 ? 1 : 0;
    EXPECT_GT(bright, 50);

    // The whole screen as a picture to look at.
    const QString png = QDir::currentPath() + "/implant-screen.png";
    EXPECT_TRUE(screen->grab().save(png, "PNG")) << png.toStdString();
}

TEST_F(ImplantScreenTest, CentreCellEnlargesOverItsPlaceAndBack)
{
    Open(PhantomData());
    CvPanOrthos* centre = screen->m_pOrthoWindows[5];
    const QRect before = centre->geometry();
    screen->ToggleEnlargedCentreSection();
    const CRect e = screen->m_rcEnlargedSection;
    EXPECT_EQ(centre->geometry(), QRect(e.left, e.top, e.Width(), e.Height()));
    EXPECT_TRUE(centre->m_bEnlarged);
    screen->ToggleEnlargedCentreSection();
    EXPECT_EQ(centre->geometry(), before);
    // The 3 x 1 grid has no place to enlarge into.
    screen->OnLayout3x1();
    CvPanOrthos* middle = screen->m_pOrthoWindows[1];
    const QRect small = middle->geometry();
    screen->ToggleEnlargedCentreSection();
    EXPECT_EQ(middle->geometry(), small);
}

TEST_F(ImplantScreenTest, JawWithoutCurveHasLengthZeroAndNoSections)
{
    vx::pano::PanoState empty;
    ImplantData data = PhantomData();
    data.pano = &empty;
    Open(data);
    EXPECT_EQ(screen->m_nCurveLength, 0);
    EXPECT_EQ(screen->m_nCentrePosition, -1);
    EXPECT_EQ(screen->m_pOrthoWindows.size(), 10u);
    EXPECT_FALSE(screen->m_bGridBuilt);
}

TEST_F(ImplantScreenTest, SectionsOfAJawWithoutPanoramicYetAreComputedOnOpening)
{
    // The jaw the Preview did not show has its curve but no panoramic and no normal table yet: the screen computes
    // them as it opens, and every cell's section with them.
    vx::pano::PanoState pano = Phantom().pano;
    vx::pano::ArchTables& jaw = pano.mandibleShown ? pano.mandible : pano.maxilla;
    ASSERT_FALSE(jaw.normals.empty());
    jaw.normals.clear();
    pano.panImage.clear();
    ImplantData data = PhantomData();
    data.pano = &pano;
    Open(data);
    ASSERT_TRUE(screen->m_bGridBuilt);
    EXPECT_FALSE(jaw.normals.empty());
    int cells = 0;
    for (CvPanOrthos* cell : screen->m_pOrthoWindows) {
        ASSERT_NE(cell, nullptr);
        if (!cell->m_pSection)
            continue;
        ++cells;
        EXPECT_TRUE(cell->m_pSection->m_bComputed) << cell->m_nCell;
    }
    EXPECT_EQ(cells, 10);
}

TEST_F(ImplantScreenTest, SavedGridComesBackAndCloseNotifiesOnlyAfterRotation)
{
    Open(PhantomData());
    screen->OnLayout7x3();
    screen->m_dAxialZoom = 0.05;
    screen->m_nSectionCount = 1;
    screen->m_aSectionMeasurements.resize(2);
    screen->m_aSectionMeasurements[1].distanceCount = 3;
    screen->CloseScreen();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->Count(WM_COMMAND, CvPanDialog::ID_SCREEN_CLOSED), 0);
    EXPECT_TRUE(QFile::exists(workup + "/ImplantScreen.bin"));
    EXPECT_EQ(theApp.m_abWorkupModified[0], 1);
    delete screen;
    screen = nullptr;

    Open(PhantomData());
    EXPECT_EQ(screen->m_nGridColumns, 7);
    EXPECT_EQ(screen->m_nGridRows, 3);
    EXPECT_EQ(screen->m_pOrthoWindows.size(), 21u);
    EXPECT_TRUE(screen->m_bStateFromFile);
    // A stored zoom of 0.05 is "fit": the axial pane shows 120 mm across.
    EXPECT_DOUBLE_EQ(screen->m_dAxialZoom, screen->Pane(CvPanDialog::IDC_AXIAL_PANE)->width() / 240.0);
    // A WM_CLOSE from outside does not close the screen.
    screen->SendMessage(WM_CLOSE);
    EXPECT_FALSE(screen->isHidden());

    screen->m_bNotifyMainOnClose = 1; // the volume was turned on the screen
    screen->CloseScreen();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->Count(WM_COMMAND, CvPanDialog::ID_SCREEN_CLOSED), 1);
}

TEST_F(ImplantScreenTest, PositionsSavedWithOneJawAreNotTakenByTheOther)
{
    vx::pano::PanoState pano = Phantom().pano; // the maxilla's opening makes its tables
    ASSERT_TRUE(pano.mandibleShown);
    ASSERT_GE(pano.maxilla.slice, 0) << "the phantom's maxilla";
    ASSERT_GT(pano.maxilla.SampleCount(), 1);
    ImplantData mandible = PhantomData();
    mandible.pano = &pano;
    Open(mandible);
    const int mandibleSlice = pano.mandible.slice + 7;
    screen->m_pAxialControl->m_nPosition = mandibleSlice;
    screen->m_pSectionControl->m_nPosition = screen->m_nCurveLength / 2 + 25;
    const int mandibleCentre = screen->m_pSectionControl->m_nPosition;
    screen->OnLayout7x3();
    screen->CloseScreen();
    QCoreApplication::processEvents();
    delete screen;
    screen = nullptr;

    // The maxilla opens on its own arch's slice and the middle of its curve, and its axial view draws its own curve
    // though the view was last the mandible's; the views and the grid are shared.
    ImplantData maxilla = mandible;
    maxilla.mandible = false;
    theApp.m_aViewMode[31].nJaw = 0;
    Open(maxilla);
    EXPECT_EQ(screen->m_pAxialControl->m_nJaw, 1);
    EXPECT_EQ(theApp.m_aViewMode[31].nJaw, 1);
    EXPECT_EQ(screen->m_nGridColumns, 7);
    EXPECT_EQ(screen->m_nAxialSlice, pano.maxilla.slice);
    EXPECT_EQ(screen->m_pAxialControl->m_nPosition, pano.maxilla.slice);
    EXPECT_EQ(screen->m_nCentrePosition, screen->m_nCurveLength / 2);
    EXPECT_EQ(screen->m_pSectionControl->m_nPosition, screen->m_nCurveLength / 2);
    screen->CloseScreen();
    QCoreApplication::processEvents();
    delete screen;
    screen = nullptr;

    // Saved now with the maxilla's positions, the file gives the mandible none of them; saved again with the
    // mandible's, they come back.
    Open(mandible);
    EXPECT_EQ(screen->m_nAxialSlice, pano.mandible.slice);
    screen->m_pAxialControl->m_nPosition = mandibleSlice;
    screen->m_pSectionControl->m_nPosition = mandibleCentre;
    screen->CloseScreen();
    QCoreApplication::processEvents();
    delete screen;
    screen = nullptr;
    Open(mandible);
    EXPECT_EQ(screen->m_nAxialSlice, mandibleSlice);
    EXPECT_EQ(screen->m_nCentrePosition, mandibleCentre);

    // Switched to the maxilla on the screen, a new grid keeps the maxilla's slice.
    screen->m_nArchSliceAtPress = pano.maxilla.slice;
    screen->SwitchJaw(1);
    screen->OnLayout5x2();
    EXPECT_EQ(screen->m_nAxialSlice, pano.maxilla.slice);
    EXPECT_EQ(screen->m_pAxialControl->m_nPosition, pano.maxilla.slice);
}

TEST_F(ImplantScreenTest, RadiographTwiceDoesNothingAndKeyRenderMatchesThePane)
{
    Open(PhantomData());
    screen->m_pAxialControl->m_nDisplayMode = 0;
    screen->m_pAxialControl->m_bMenuOpen = 1;
    screen->SendMessage(WM_COMMAND, CvPanDialog::ID_SHOW_AS_RADIOGRAPH);
    EXPECT_EQ(screen->m_pAxialControl->m_nDisplayMode, 1);
    EXPECT_EQ(theApp.m_aViewMode[31].nMode, 1);
    EXPECT_EQ(screen->m_pAxialControl->m_bMenuOpen, 0);
    // The second time the slab is not computed again: a marked sample stays.
    screen->m_psAxialSlab[0] = 12345;
    screen->m_pAxialControl->m_bMenuOpen = 1;
    screen->SendMessage(WM_COMMAND, CvPanDialog::ID_SHOW_AS_RADIOGRAPH);
    EXPECT_EQ(screen->m_psAxialSlab[0], 12345);
    EXPECT_EQ(screen->m_pAxialControl->m_bMenuOpen, 0);

    // At zoom 1 the axial pane shows the natural picture: the key render without overlays is the same pixels.
    screen->m_dAxialZoom = 1.0;
    screen->m_ptAxialPan = CPoint(0, 0);
    screen->m_nDragMode = 1; // natural size only
    screen->ComputeAxialSlab();
    screen->m_bArchCurveHidden = 1; // the curve is drawn over the picture, as the other overlays
    screen->m_bHashMarks = 0;       // and the sections' lines
    const QImage pane = screen->PaintAxialPane();
    const ViewModeRecord& axialView = theApp.m_aViewMode[31];
    const WindowLevelPair pair = theApp.m_aWindowLevel[31].Pair(axialView.nMode, axialView.nJaw);
    const QImage key = screen->RenderPaneForKey(31, 1.0, QSize(screen->m_nAxialWidth, screen->m_nAxialHeight),
                                                pair.sWindow, pair.sLevel, false);
    ASSERT_EQ(key.width(), 320);
    const CRect r = screen->m_rcAxialImage;
    int compared = 0, same = 0;
    for (int y = 40; y < key.height() - 40; y += 7)
        for (int x = 40; x < key.width() - 40; x += 7) {
            const int px = r.left + x, py = r.top + y;
            if (px < 0 || py < 0 || px >= pane.width() || py >= pane.height())
                continue;
            ++compared;
            same += At(pane, px, py) == At(key, x, y) ? 1 : 0;
        }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(same, compared);

    // An active HU rectangle is drawn in its colour over the image; an inactive one is not.
    vx::pano::SlotMeasurements& m = screen->m_aPaneMeasurements[31];
    m.huCount = 2;
    const std::int32_t box[6] = {0x0000FF, 30, 40, 10, 20, 0}; // colour, start (30, 40), end (10, 20)
    for (int k : {1, 2}) {
        m.hu[std::size_t(k)].fill(0);
        m.hu[std::size_t(k)][0] = k == 1 ? 1 : 0;
        std::memcpy(m.hu[std::size_t(k)].data() + 8, box, 20);
    }
    std::int32_t far[2] = {200, 200};
    std::memcpy(m.hu[2].data() + 20, far, 8);
    const QImage boxes = screen->PaintAxialPane();
    EXPECT_EQ(At(boxes, r.left + 10, r.top + 30), 0xFF0000u);
    EXPECT_NE(At(boxes, r.left + 200, r.top + 100), 0xFF0000u);
}

TEST_F(ImplantScreenTest, KeyRendersAtAnotherZoomAndPairAreWhatThePaneWouldShow)
{
    Open(PhantomData());
    // A few canal pixels in the natural images of the panoramic (list 1) and axial (list 3) panes, tinted over them.
    theApp.m_bNerveCanalOverlay = 1;
    screen->m_aNerveProjected[1] = {{60, 20}, {61, 21}, {62, 22}, {100, 30}};
    screen->m_aNerveProjected[3] = {{150, 160}, {151, 161}, {200, 120}};
    screen->m_nDragMode = 0;
    // The picture the pane itself shows (its zoomed display) after it is zoomed to `zoom` with `pair`.
    const auto shown = [&](int slot, double zoom, WindowLevelPair pair) {
        const ViewModeRecord& view = theApp.m_aViewMode[slot];
        theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw) = pair;
        if (slot == 31) {
            screen->m_dAxialZoom = zoom;
            screen->ComputeAxialSlab();
            EXPECT_TRUE(screen->m_bAxialZoomReady);
            return QImage(screen->m_pAxialZoomDisplay.data(), screen->m_nAxialZoomWidth, screen->m_nAxialZoomHeight,
                          screen->m_nAxialZoomWidth * 4, QImage::Format_RGB32)
                .copy();
        }
        screen->m_dPanoZoom = zoom;
        screen->ZoomAndFilterPanoramic(29);
        EXPECT_TRUE(screen->m_bPanoReady);
        return QImage(screen->m_pPanoZoomDisplay.data(), screen->m_nPanoZoomWidth, screen->m_nPanoZoomHeight,
                      screen->m_nPanoZoomWidth * 4, QImage::Format_RGB32)
            .copy();
    };
    const WindowLevelPair own{3000, 800}, other{700, 300};
    for (int slot : {29, 31}) {
        for (const double zoom : {1.5, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "slot " << slot << " zoom " << zoom);
            // Rendered while the pane shows its own pair at zoom 1, which it keeps showing.
            const QImage expected = shown(slot, zoom, other);
            const QImage before = shown(slot, 1.0, own);
            const QImage key =
                screen->RenderPaneForKey(slot, zoom, expected.size(), other.sWindow, other.sLevel, false);
            const std::vector<BYTE>& display = slot == 31 ? screen->m_pAxialZoomDisplay : screen->m_pPanoZoomDisplay;
            EXPECT_EQ(QImage(display.data(), before.width(), before.height(), before.width() * 4, QImage::Format_RGB32),
                      before);
            ASSERT_EQ(key.size(), expected.size());
            EXPECT_EQ(key, expected);
            EXPECT_NE(key, screen->RenderPaneForKey(slot, zoom, expected.size(), own.sWindow, own.sLevel, false));
            // The canal is tinted at the key's zoom: some pixels are coloured, not grey.
            int tinted = 0;
            for (int y = 0; y < key.height(); ++y)
                for (int x = 0; x < key.width(); ++x) {
                    const QRgb p = key.pixel(x, y);
                    tinted += qRed(p) != qGreen(p) || qGreen(p) != qBlue(p) ? 1 : 0;
                }
            EXPECT_GT(tinted, 0);
        }
    }

    // A cross-section cell: at its own zoom and pair the key is the cell's zoomed display, with another pair what
    // the cell converts with that pair, at scale 2 twice the section's size.
    CvPanOrthos* cell = nullptr;
    for (CvPanOrthos* c : screen->m_pOrthoWindows)
        if (!cell && c && c->m_pSection && c->m_pSection->m_bComputed)
            cell = c;
    ASSERT_NE(cell, nullptr);
    cell->FilterAndZoom();
    const auto& r = *cell->m_pSection;
    const auto zoomedDisplay = [&] {
        return QImage(r.m_pZoomedDisplay.data(), r.m_nZoomedWidth, r.m_nZoomedHeight, r.m_nZoomedWidth * 4,
                      QImage::Format_RGB32)
            .copy();
    };
    short window = 0, level = 0;
    ASSERT_TRUE(cell->WindowLevel(window, level));
    const QImage cellOwn = zoomedDisplay();
    EXPECT_EQ(cell->RenderSectionForKey(cell->GetZoom(), window, level), cellOwn);
    const QImage cellOther = cell->RenderSectionForKey(cell->GetZoom(), other.sWindow, other.sLevel);
    EXPECT_NE(cellOther, cellOwn);
    WindowLevelPair& sectionPair = theApp.m_aWindowLevel[30].Pair(cell->m_nProjection, theApp.m_aViewMode[30].nJaw);
    const WindowLevelPair kept = sectionPair;
    sectionPair = other;
    cell->ConvertZoomedToDisplay();
    EXPECT_EQ(zoomedDisplay(), cellOther);
    sectionPair = kept;
    const QImage twice = cell->RenderSectionForKey(2.0, window, level);
    EXPECT_EQ(twice.size(), vx::pipeline::ZoomedSize(cell->m_nWidth, cell->m_nHeight, 2.0));
}

TEST_F(ImplantScreenTest, TallVolumeShowsRowsFromItsTopSlices)
{
    // 150 mm of 0.3 mm slices: the panoramic keeps the rows from slice 66 on.
    const int slices = 500, width = 60;
    vx::pano::PanoState pano;
    pano.mandible.slice = 250;
    pano.mandible.curve.assign(vx::pano::kTableRecords, {});
    pano.mandible.curve[0].x = width;
    pano.panWidth = width;
    pano.panHeight = slices;
    pano.panImage.resize(std::size_t(width) * slices);
    for (int r = 0; r < slices; ++r)
        std::fill_n(pano.panImage.begin() + std::ptrdiff_t(r) * width, width, std::int16_t(r));
    ImplantData data;
    data.sliceCount = slices;
    data.voxelSize = 0.3;
    data.sliceThickness = 0.3;
    data.pano = &pano;
    data.workupFolder = workup;
    Open(data);
    EXPECT_EQ(screen->m_nPanoFirstRow, 66);
    ASSERT_GE(screen->m_psPanoImage.size(), std::size_t(width));
    EXPECT_EQ(screen->m_psPanoImage[0], 66);
    EXPECT_EQ(screen->m_nPanoHeight % 4, 0);
}

TEST(ImplantWorkers, StoppingAWorkerThatNeverStartedDoesNothing)
{
    CWorkerThreadFilterImage job(WorkerThreadProc);
    EXPECT_EQ(StopWorkerThread(&job), DWORD(WAIT_FAILED));
    EXPECT_NE(job.GetThreadPriority(), THREAD_PRIORITY_ABOVE_NORMAL);
}

} // namespace

namespace {

TEST_F(ImplantScreenTest, ZavrinPanoramicWithItsSlicesAndStatusFile)
{
    // A Zavrin image of 200 columns over slices 20..79, brighter every 10th row.
    const int width = 200, upper = 20, lower = 80;
    std::vector<short> zcf(std::size_t(width) * (lower - upper));
    for (int r = 0; r < lower - upper; ++r)
        std::fill_n(zcf.begin() + std::ptrdiff_t(r) * width, width, short(r % 10 == 0 ? 3000 : 200));
    theApp.m_aViewMode[46] = {1, 2, 46};
    for (WindowLevelPair& p : theApp.m_aWindowLevel[46].aPairs)
        p = {3000, 1500};
    ImplantData data = PhantomData();
    data.zcfMode = true;
    data.zcfImage = zcf.data();
    data.zcfWidth = width;
    data.zcfHeight = lower - upper;
    data.zcfTopSlice = upper;
    data.zcfUpperSlice = upper;
    data.zcfLowerSlice = lower;
    data.zcfCurveLength = 180;
    Open(data);
    EXPECT_EQ(screen->m_nCurveLength, 180);
    EXPECT_EQ(screen->m_nZcfSliceMand, 50);
    EXPECT_EQ(screen->m_nZcfSliceMax, 20);
    EXPECT_EQ(screen->m_nAxialSlice, data.mandible ? 50 : 20);
    // The Zavrin image fills its rectangle, lowered to multiples of 4.
    const QImage pane = screen->Pane(CvPanDialog::IDC_PANO_PANE)->Picture();
    const CRect r = screen->m_rcZcfImage;
    EXPECT_EQ(r.Width() % 4, 0);
    EXPECT_EQ(r.Height() % 4, 0);
    EXPECT_GT(qGray(pane.pixel(r.left + r.Width() / 2, r.top + r.Height() / 2 + 3)), 0);
    screen->CloseScreen();
    EXPECT_TRUE(QFile::exists(workup + "/ZCFImplantScreen.bin"));
    EXPECT_FALSE(QFile::exists(workup + "/ImplantScreen.bin"));
}

TEST_F(ImplantScreenTest, PipesOrLinksAsItsStatusFilesNeitherHoldTheScreenNorLeadOutside)
{
    const QString outside = vx::test::WriteOutsideFile();
    const QStringList names{"ImplantScreen.bin", "ZCFImplantScreen.bin", "ncData.bin"};
    for (const bool links : {false, true}) {
        SCOPED_TRACE(links ? "links" : "pipes");
        for (const QString& name : names) {
            const QString path = workup + u'/' + name;
            QFile::remove(path);
            if (links)
                ASSERT_TRUE(QFile::link(outside, path));
            else
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        Open(PhantomData());
        screen->CloseScreen();
        delete screen;
        screen = nullptr;
        EXPECT_TRUE(QFileInfo(workup + "/ImplantScreen.bin").isFile());
        EXPECT_FALSE(QFileInfo(workup + "/ImplantScreen.bin").isSymLink());
    }
    EXPECT_TRUE(vx::test::OutsideFileIntact(outside));
}

} // namespace
