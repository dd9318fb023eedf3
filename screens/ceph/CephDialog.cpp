/*
 * Runs a screen of six panes, five showing images computed from the study's volume and the last a
 * 3D rendering, and tags the airway from a seed point. Opening lays out the panes, restores the
 * saved status, creates the 3D view and then posts the command that computes the images. Tagging
 * writes marks into the volume that the 3D view's job also reads, so the job is stopped first and
 * restarted once the marks are out. The seed lives in theApp and the tagged flag, voxel list and
 * profile are reached through m_CephHost; closing writes the status back.
 */
#include "screens/ceph/CephDialog.h"

#include "app/VexaLumoraApp.h"
#include "database/store/WorkupFolders.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiConstants.h"
#include "platform/WorkerPool.h"
#include "resources/StringTable.h"
#include "screens/ceph/model/CephStatusFile.h"
#include "screens/vr/VRWnd.h"
#include "volume/StatusFileHeader.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace pl = vx::pipeline;
namespace ce = vx::ceph;

namespace {

constexpr UINT kProfileMemoryText = 5844;
constexpr UINT kErrorCaption = 5777;
constexpr UINT kUntagAirwaysText = 6226;
const QString kFilterSection = QStringLiteral("FilterSettings");
const QString kStatusFileName = QStringLiteral("/CephScreen.bin");
// The status file is small: a longer one is read only as far as its fields reach.
// The airway display's slab: 3 voxels wide.
constexpr double kAirwaySlabMm = 0.01;
// The 3D view's rendering presets: the volume, and the air range of the tagged airway.
constexpr int kPresetVolume = 1;
constexpr int kPresetAirway = 3;
// Pane 0's pair is the radiograph-like one, the others' the MIP-like one (the jaw index "both" throughout).
constexpr int kModeRadiograph = 1, kModeMip = 0, kJawBoth = 2;

int DisplayBytes() { return theApp.m_nDisplayBytesPerPixel == 3 ? 3 : 4; }

using WaitCursor = CScreenWaitCursor;

// Panes 0 to 4 use consecutive window/level slots, so pane 2 gives VS_CEPHRL + 2. Pane 5, the 3D
// view, has none: the -1 must be tested before it is used as an index.
int PaneSlot(int index) { return index >= 0 && index <= 4 ? VS_CEPHRL + index : -1; }

} // namespace

// --- The pane ------------------------------------------------------------------------------------------------------

CvCephWindows::CvCephWindows(CvCephDialog* screen, CScreenPaneWnd* wnd, int index)
    : m_nIndex(index), m_pScreen(screen), m_pWnd(wnd)
{
}

void CvCephWindows::TakeImage(ce::CephViewStatus status, const ce::CephImage& image)
{
    pl::ScreenPane& p = Pane();
    p.m_bZoomValid = 0;
    p.m_bWindowLevelDirty = 1;
    if (status != ce::CephViewStatus::Ok) {
        // No picture: the pane stays black.
        p.m_psRawDisplayMatrix.clear();
        // FindAirwaySeed and PointToSeed recognise a pane without a picture by its empty raw
        // matrix, so the buffers and the sizes are reset together.
        p.m_psRawDisplayMatrixZoom.clear();
        p.m_nWidth = p.m_nHeight = 0;
        p.m_pDisplayMatrix = {};
        p.m_pDisplayMatrixZoom = {};
        m_pScreen->UpdatePanePicture(m_nIndex);
        m_pWnd->repaint();
        return;
    }
    pl::SetPaneImage(p, image.samples.data(), image.width, image.height, DisplayBytes());
    m_pScreen->Refresh(m_nIndex);
}

void CvCephWindows::ComputeView()
{
    const ce::LateralInputs in = m_pScreen->LateralInputs();
    ce::CephImage image;
    switch (m_nIndex) {
    case 0: TakeImage(ce::ComputeFullLateral(in, theApp.m_StudyInfo.m_sMinValue, image), image); break;
    case 1: TakeImage(ce::ComputeRightHalf(in, theApp.m_StudyInfo.m_sMinValue, image), image); break;
    case 2: TakeImage(ce::ComputeLeftHalf(in, theApp.m_StudyInfo.m_sMinValue, image), image); break;
    case 3: {
        // The frontal image comes from a callback of the host; a callback that is not set or
        // returns false is shown as a missing volume.
        const bool have = m_pScreen->m_CephHost.frontalAsMip && m_pScreen->m_CephHost.frontalAsMip(image);
        TakeImage(have ? ce::CephViewStatus::Ok : ce::CephViewStatus::NoVolume, image);
        break;
    }
    case 4:
        // A successful TagAirways has already computed the slab, so nothing is left to do. When it
        // returns 0, the tagged flag is taken back below and the ordinary slab is shown.
        if (m_pScreen->AirwaysTagged() && TagAirways())
            break;
        // A work-up stored while waiting for a seed, or with a seed outside this volume, opens untagged.
        if (m_pScreen->AirwaysTagged()) {
            m_pScreen->SetAirwaysTagged(false);
            theApp.m_anAirwaySeed = {-1, -1, -1};
        }
        ComputeMidSlab(m_pScreen->m_dMidSlabThickness);
        break;
    default: break;
    }
}

// Works for pane 4 whichever pane it is called on, because the slab picture and m_nMidColumn
// belong to that pane.
void CvCephWindows::ComputeMidSlab(double t)
{
    if (m_nIndex != 4) {
        if (CvCephWindows* four = m_pScreen->m_apViews[4])
            four->ComputeMidSlab(t);
        return;
    }
    // Kept for the seed: the slab picture has lost the column it was cut at, so the automatic
    // search and PointToSeed both take that coordinate from here.
    m_nMidColumn = ce::MidSlabColumn(theApp.m_nArchFrontX, theApp.m_StudyInfo.m_nColumns);
    ce::CephImage image;
    const ce::CephViewStatus status =
        ce::ComputeMidSlab(m_pScreen->LateralInputs(), m_nMidColumn, t, theApp.m_sVolumeMin, image);
    TakeImage(status, image);
}

// Searches the slab picture now in the pane, so the thin slab has to be computed beforehand, as
// OnTagAirways does. On failure m_anSeed keeps its old value.
bool CvCephWindows::FindAirwaySeed()
{
    const pl::ScreenPane& p = Pane();
    if (p.m_psRawDisplayMatrix.empty())
        return false;
    ce::Voxel3 seed{-1, -1, -1};
    if (!ce::FindAirwaySeed(p.m_psRawDisplayMatrix.data(), p.m_nWidth, p.m_nHeight, m_nMidColumn,
                            m_pScreen->AirwayVolume(), seed))
        return false;
    m_pScreen->m_anSeed = seed;
    return true;
}

// Grows the airway from theApp's seed, builds its profile, redraws the slab and takes the marks
// out again. Returns 1 when that was done and 0 when there is no volume or the seed lies outside
// it; on 0 the callers must clear the tagged flag and show the ordinary slab themselves.
int CvCephWindows::TagAirways()
{
    WaitCursor wait;
    const ce::AirwayVolume volume = m_pScreen->AirwayVolume();
    std::vector<ce::CAirwayVoxel>& voxels = *m_pScreen->m_CephHost.airwayVoxels;
    const std::array<std::int32_t, 3> s = theApp.m_anAirwaySeed;
    const ce::Voxel3 seed{s[0], s[1], s[2]};
    // Tested before the 3D view's job is stopped, so this early return leaves no stopped job
    // behind.
    if (!volume.slices || !ce::InsideVolume(volume, seed)) {
        voxels.clear();
        return 0;
    }
    // The marks go into the volume that the 3D view's job reads: it is stopped until they are taken out again.
    m_pScreen->StopVRJob();
    ce::GrowAirway(volume, seed, voxels);
    BuildAirwayProfile();
    Pane().m_bZoomValid = 0;
    // Has to stand between growing and finishing: the slab is computed while the marks are in the
    // volume, and FinishAirwayTagging puts the original samples back.
    ComputeMidSlab(kAirwaySlabMm);
    m_pScreen->FinishAirwayTagging();
    return 1;
}

void CvCephWindows::BuildAirwayProfile()
{
    std::vector<double>& profile = *m_pScreen->m_CephHost.airwayProfile;
    profile.clear();
    // Running out of memory costs the curve but not the tagging: the profile stays empty, which
    // DrawAirwayProfile takes as nothing to draw.
    try {
        profile = ce::BuildAirwayProfile(*m_pScreen->m_CephHost.airwayVoxels, m_pScreen->AirwayVolume());
    } catch (const std::bad_alloc&) {
        profile.clear();
        theApp.MessageBoxFromIds(m_pWnd, kProfileMemoryText, kErrorCaption, MB_OK);
    }
}

void CvCephWindows::DrawAirwayProfile(QImage& picture)
{
    const std::vector<double>& profile = *m_pScreen->m_CephHost.airwayProfile;
    const pl::ScreenPane& p = Pane();
    if (profile.empty() || p.m_dZoom <= 0.0)
        return;
    ce::ProfileFrame frame;
    // The zoomed image is centred in the picture and then shifted by the pan. With a picture 600
    // wide, an image zoomed to 400 and a pan of 10, left is 100 + 10 = 110 and right is 510.
    frame.left = (picture.width() - p.m_nZoomWidth) / 2 + p.m_ptPan.x();
    frame.top = (picture.height() - p.m_nZoomHeight) / 2 + p.m_ptPan.y();
    frame.right = frame.left + p.m_nZoomWidth;
    frame.bottom = frame.top + p.m_nZoomHeight;
    frame.zoom = p.m_dZoom;
    frame.paneWidth = p.m_nWidth;
    frame.seedY = theApp.m_anAirwaySeed[1];
    frame.sliceThickness = theApp.m_StudyInfo.m_dSliceThickness;
    const ce::ProfileDrawing d = ce::LayoutAirwayProfile(profile, frame);
    if (!d.visible)
        return;
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(0, 255, 0), 2, Qt::SolidLine));
    painter.drawLine(d.baseline.x1, d.baseline.y1, d.baseline.x2, d.baseline.y2);
    painter.setPen(QPen(QColor(0, 255, 0), 1, Qt::DotLine));
    for (const ce::ProfileLine& t : d.ticks)
        painter.drawLine(t.x1, t.y1, t.x2, t.y2);
    painter.setPen(QPen(QColor(255, 255, 0), 2, Qt::SolidLine));
    QPolygon curve;
    for (const auto& point : d.curve)
        curve << QPoint(point[0], point[1]);
    painter.drawPolyline(curve);
}

// --- The screen ----------------------------------------------------------------------------------------------------

CvCephDialog::CvCephDialog(QWidget* parent) : CScreenDialog(IDD, pl::ScreenKind::Ceph, parent)
{
    const CStudyInfo& info = theApp.m_StudyInfo;
    m_VRParams.ppSlices = const_cast<const std::int16_t* const*>(theApp.m_ppSlices.load());
    m_VRParams.nColumns = info.m_nColumns;
    m_VRParams.nRows = info.m_nRows;
    m_VRParams.nSlices = info.m_nNumSlices;
    m_VRParams.sFillValue = info.m_sMinValueAtLoad;
    m_VRParams.fVoxelSize = float(info.m_dVoxelSize);
    // The 3D view gets the address of a member of this dialog, so it must not outlive the dialog;
    // the destructor deletes the view first. DeleteVRView raises the flag while it does so.
    m_VRParams.pnCancel = &m_bCancelRender;
    m_VRParams.nReserved = 1;
}

CvCephDialog::~CvCephDialog()
{
    // The 3D view's job is stopped first; the marks come out of the volume without anything being computed again.
    DeleteVRView();
    // UntagAirways dereferences the voxel list, which the host may not have supplied. With false
    // it touches neither the seed nor the pane views, which are deleted next.
    if (m_CephHost.airwayVoxels)
        UntagAirways(false);
    for (CvCephWindows*& view : m_apViews) {
        delete view;
        view = nullptr;
    }
}

// The flag belongs to the host. Without one the call does nothing, which is why OnTagAirways
// checks the pointer before it toggles.
void CvCephDialog::SetAirwaysTagged(bool tagged)
{
    if (m_CephHost.airwaysTagged)
        *m_CephHost.airwaysTagged = tagged ? 1 : 0;
}

ce::AirwayVolume CvCephDialog::AirwayVolume() const
{
    const CStudyInfo& info = theApp.m_StudyInfo;
    return {theApp.m_ppSlices.load(), info.m_nColumns, info.m_nRows, info.m_nNumSlices, info.m_dVoxelSize,
            info.m_dColumnSpacing, info.m_dSliceThickness};
}

ce::LateralInputs CvCephDialog::LateralInputs() const
{
    const CStudyInfo& info = theApp.m_StudyInfo;
    ce::LateralInputs in;
    in.slices = theApp.m_ppSlices.load();
    in.columns = info.m_nColumns;
    in.rows = info.m_nRows;
    in.sliceCount = info.m_nNumSlices;
    in.voxelSize = info.m_dVoxelSize;
    in.rotation = m_pRotation;
    // The lateral images are as wide as the study has rows and as high as it has slices.
    in.width = info.m_nRows;
    in.height = info.m_nNumSlices;
    // A thread count of 0 or less means the size of the shared worker pool.
    in.threads = m_nThreads > 0 ? m_nThreads : vx::WorkerPool::Shared().Threads();
    return in;
}

BOOL CvCephDialog::OnInitDialog()
{
    CScreenDialog::OnInitDialog();
    // The order matters: the status file is applied to panes that must exist by then, and the 3D
    // view needs pane 5 and reads the tagged flag that the status file may have set.
    LayoutViews();
    LoadStatusFile();
    CreateVRView();
    // Posted, not called, so the long computation starts from the message loop after this function
    // has returned.
    PostMessage(WM_COMMAND, ID_COMPUTE_VIEWS, 0);
    return TRUE;
}

void CvCephDialog::LayoutViews()
{
    // A grid of three columns and two rows: a screen of 1200 x 800 gives cells of 400 x 400, with
    // pane 4 at (400, 400). The lower limits keep each cell at least 2 x 2 on a tiny screen;
    // pixels left by the division stay free at the right and bottom.
    const int w = std::max(width(), 6) / 3;
    const int h = std::max(height(), 4) / 2;
    for (int n = 0; n < 6; ++n) {
        CScreenPaneWnd* wnd = AddPane(n, QRect((n % 3) * w, (n / 3) * h, w, h));
        wnd->show();
        m_apViews[std::size_t(n)] = new CvCephWindows(this, wnd, n);
    }
}

void CvCephDialog::OnComputeViews()
{
    WaitCursor wait;
    for (int n = 0; n < 6; ++n)
        UpdatePanePicture(n);
    // Pane 4 may tag the airway here from a restored seed. Its marks are out of the volume again
    // before panes 3 to 0 are computed from it.
    for (int n = 5; n >= 0; --n)
        if (CvCephWindows* view = m_apViews[std::size_t(n)])
            view->ComputeView();
    // Asked after the loop, because pane 4 clears the flag when the restored seed could not be
    // used.
    if (AirwaysTagged() && m_pVRWnd)
        m_pVRWnd->PostMessage(WM_VR_JOB, 4, 0);
}

// --- The 3D view ---------------------------------------------------------------------------------------------------

void CvCephDialog::FitVRBox()
{
    // Changes just m_VRParams; the callers hand it to SetVolume afterwards. The box holds the
    // three lower bounds first and then the three upper ones, each in the order x, y, z.
    const ce::AirwayBox box = ce::FitVRBox(AirwaysTagged(), m_anAirwayBox, m_VRParams.nColumns, m_VRParams.nRows,
                                           m_VRParams.nSlices);
    m_VRParams.nX0 = box[0];
    m_VRParams.nY0 = box[1];
    m_VRParams.nZ0 = box[2];
    m_VRParams.nX1 = box[3];
    m_VRParams.nY1 = box[4];
    m_VRParams.nZ1 = box[5];
}

void CvCephDialog::CreateVRView()
{
    DeleteVRView();
    // The screen can do without its 3D view: any failure in here ends with m_pVRWnd null, and the
    // other methods test for that.
    try {
        CScreenPaneWnd* cell = Pane(5);
        if (!cell)
            return;
        // The view lies over pane 5's client area and takes the mouse there; its menu requests go through the pane.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_pVRWnd = new CVRWnd(cell);
        m_pVRWnd->m_pWindowText = theApp.m_pWindowText;
        m_pVRWnd->m_pLevelText = theApp.m_pLevelText;
        FitVRBox();
        m_pVRWnd->SetVolume(m_VRParams);
        m_pVRWnd->m_bSpinOnRightClick = FALSE;
        // The air preset needs a usable box as well as the flag. When the box becomes known only
        // later, FinishAirwayTagging switches the preset.
        m_pVRWnd->m_nPreset = AirwaysTagged() && ce::AirwayBoxUsable(m_anAirwayBox) ? kPresetAirway : kPresetVolume;
        const QSize size = cell->ClientSize();
        const int e = CScreenPaneWnd::kEdge;
        if (!m_pVRWnd->Create(RECT{e, e, e + std::max(size.width(), 1), e + std::max(size.height(), 1)})) {
            DeleteVRView();
            return;
        }
        m_pVRWnd->show();
        m_pVRWnd->raise();
    } catch (const std::exception&) {
        DeleteVRView();
    } catch (...) {
        DeleteVRView();
    }
}

void CvCephDialog::DeleteVRView()
{
    if (!m_pVRWnd)
        return;
    // Raised before the deletion so that a running render can end early, and lowered afterwards so
    // that it does not cancel the next view's work.
    m_bCancelRender = 1;
    CVRWnd* view = m_pVRWnd;
    // Cleared before the deletion, so that code reached while the view is being destroyed finds no
    // view instead of a dying one.
    m_pVRWnd = nullptr;
    delete view;
    m_bCancelRender = 0;
}

void CvCephDialog::StopVRJob()
{
    // m_bVRJobStopped makes repeated stops count once, so a single RestartVRJob is enough after
    // them.
    if (m_pVRWnd && !m_bVRJobStopped) {
        m_pVRWnd->StopJob();
        m_bVRJobStopped = true;
    }
}

void CvCephDialog::RestartVRJob()
{
    if (m_pVRWnd && m_bVRJobStopped)
        m_pVRWnd->RestartJob();
    m_bVRJobStopped = false;
}

// --- Airway tagging ------------------------------------------------------------------------------------------------

void CvCephDialog::OnTagAirways()
{
    CvCephWindows* four = m_apViews[4];
    if (!four || !m_CephHost.airwaysTagged)
        return;
    // The flag is switched first and has to be right on each way out: it stays set after a
    // successful tagging and while waiting for a click, and is cleared when the tagging fails or
    // the prompt is cancelled.
    SetAirwaysTagged(!AirwaysTagged());
    if (!AirwaysTagged()) {
        WaitCursor wait;
        // Choosing the command again while the screen waits for a click also ends up here, so the
        // wait has to end too.
        m_bAwaitSeed = 0;
        UntagAirways(true);
        return;
    }
    four->Pane().m_bZoomValid = 0;
    // The seed is looked for in this thin slab, and if none is found the slab stays on view for
    // the user to click in.
    four->ComputeMidSlab(kAirwaySlabMm);
    if (four->FindAirwaySeed()) {
        theApp.m_anAirwaySeed = {m_anSeed[0], m_anSeed[1], m_anSeed[2]};
        if (!four->TagAirways()) {
            SetAirwaysTagged(false);
            four->ComputeMidSlab(m_dMidSlabThickness);
        }
        return;
    }
    if (theApp.MessageBoxFromIds(this, kSeedPromptText, kInformationCaption, MB_OKCANCEL) == IDOK) {
        m_bAwaitSeed = 1;
        return;
    }
    four->Pane().m_bZoomValid = 0;
    four->ComputeMidSlab(m_dMidSlabThickness);
    SetAirwaysTagged(false);
}

BOOL CvCephDialog::PointToSeed(QPoint client)
{
    CvCephWindows* four = m_apViews[4];
    if (!four)
        return FALSE;
    const pl::ScreenPane& p = four->Pane();
    if (p.m_psRawDisplayMatrix.empty() || !(p.m_dZoom > 0.0))
        return FALSE;
    // The click arrives relative to the screen; taking off the pane's client origin makes it
    // relative to pane 4.
    const QPoint at = client - four->Wnd()->ClientRectInScreen().topLeft();
    const int cw = p.m_rcClient.width(), ch = p.m_rcClient.height();
    QSize zoomed(p.m_nZoomWidth, p.m_nZoomHeight);
    // The stored zoomed size counts only while m_bZoomValid is set; otherwise it is worked out
    // anew from the zoom, as the centring below depends on it.
    if (!p.m_bZoomValid || zoomed.isEmpty())
        zoomed = pl::ZoomedSize(p.m_nWidth, p.m_nHeight, p.m_dZoom);
    // Undoes centring, pan and zoom, in that order. In a client area 600 wide, an image 200 wide
    // at zoom 2 takes 400 and starts at 100; without pan, a click at x = 140 gives (140 - 100) / 2
    // = 20.
    const double cx = (at.x() - (cw - zoomed.width()) / 2 - p.m_ptPan.x()) / p.m_dZoom;
    const double cy = (at.y() - (ch - zoomed.height()) / 2 - p.m_ptPan.y()) / p.m_dZoom;
    // A click beside the image gives no seed: the screen keeps waiting for one.
    if (!(cx >= 0.0 && cx < p.m_nWidth && cy >= 0.0 && cy < p.m_nHeight))
        return FALSE;
    const int c = int(std::trunc(cx)), r = int(std::trunc(cy));
    // The slab's columns run against the volume's second axis: column 20 of an image 200 wide
    // gives 180. The picture's row is the slice, and the first coordinate is the column the slab
    // was cut at.
    const ce::Voxel3 seed{four->m_nMidColumn, p.m_nWidth - c, r};
    if (!ce::InsideVolume(AirwayVolume(), seed))
        return FALSE;
    m_anSeed = seed;
    theApp.m_anAirwaySeed = {seed[0], seed[1], seed[2]};
    // The wait ends as soon as a seed is accepted. TRUE tells of that acceptance, even when the
    // tagging then fails and the screen goes back to untagged.
    m_bAwaitSeed = 0;
    if (!four->TagAirways()) {
        SetAirwaysTagged(false);
        four->ComputeMidSlab(m_dMidSlabThickness);
    }
    return TRUE;
}

void CvCephDialog::FinishAirwayTagging()
{
    m_anAirwayBox = ce::FinishAirwayTagging(AirwayVolume(), *m_CephHost.airwayVoxels);
    // The samples are back: the 3D view may read the volume again, now the airway's box with the air preset.
    if (m_pVRWnd && ce::AirwayBoxUsable(m_anAirwayBox)) {
        FitVRBox();
        m_pVRWnd->m_nPreset = kPresetAirway;
        const bool stopped = m_bVRJobStopped;
        // The job is restarted last, so it meets the airway's box and preset. Without a usable box
        // the view keeps its former settings and is just restarted.
        m_pVRWnd->SetVolume(m_VRParams);
        if (stopped)
            RestartVRJob();
    } else {
        RestartVRJob();
    }
}

// Takes the marks out of the volume. With reset it also forgets the seed and the box and brings
// pane 4 and the 3D view back to their untagged state; without it the seed stays as it is.
void CvCephDialog::UntagAirways(bool reset)
{
    if (m_CephHost.airwayProfile)
        m_CephHost.airwayProfile->clear();
    // The call below changes samples that the 3D view's job reads, so the job must stand still
    // until it is done.
    StopVRJob();
    ce::UntagAirways(AirwayVolume(), *m_CephHost.airwayVoxels);
    if (!reset) {
        RestartVRJob();
        return;
    }
    theApp.m_anAirwaySeed = {-1, -1, -1};
    m_anAirwayBox = {-1, -1, -1, -1, -1, -1};
    if (CvCephWindows* four = m_apViews[4]) {
        four->Pane().m_bZoomValid = 0;
        four->ComputeMidSlab(m_dMidSlabThickness);
    }
    if (m_pVRWnd) {
        // FitVRBox asks for the tagged flag, so a caller passing true must have cleared it
        // already, as OnTagAirways does.
        FitVRBox();
        m_pVRWnd->m_nPreset = kPresetVolume;
        m_pVRWnd->SetVolume(m_VRParams);
    }
    RestartVRJob();
}

// --- The pipeline's questions --------------------------------------------------------------------------------------

pl::PaneView CvCephDialog::PaneViewOf(int index) const { return pl::CephPaneView(index); }

WindowLevelPair CvCephDialog::PanePair(int index) const
{
    const int slot = PaneSlot(index);
    if (slot < 0)
        return {};
    return theApp.m_aWindowLevel[slot].Pair(index == 0 ? kModeRadiograph : kModeMip, kJawBoth);
}

void CvCephDialog::SetPanePair(int index, WindowLevelPair pair)
{
    if (const int slot = PaneSlot(index); slot >= 0)
        theApp.m_aWindowLevel[slot].Pair(index == 0 ? kModeRadiograph : kModeMip, kJawBoth) = pair;
}

void CvCephDialog::DrawPaneOverlays(int index, QImage& picture)
{
    if (index == 4 && AirwaysTagged() && m_apViews[4])
        m_apViews[4]->DrawAirwayProfile(picture);
}

BOOL CvCephDialog::OnScreenCommand(UINT id)
{
    switch (id) {
    case ID_COMPUTE_VIEWS: OnComputeViews(); return TRUE;
    case ID_TAG_AIRWAYS: OnTagAirways(); return TRUE;
    default: return FALSE;
    }
}

void CvCephDialog::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    CScreenDialog::OnInitMenuPopup(popup, index, sysMenu);
    // The command id stays the same and only its text changes. The text also appears while the
    // screen waits for a seed, since the flag is set by then.
    if (popup && !sysMenu && AirwaysTagged())
        popup->ModifyMenu(ID_TAG_AIRWAYS, MF_BYCOMMAND | MF_STRING, ID_TAG_AIRWAYS, vx::res::LoadString(kUntagAirwaysText));
}

void CvCephDialog::OnMouseMove(UINT flags, CPoint point)
{
    // The base class goes first, so that a cursor it may choose does not replace the arrow set
    // below.
    CScreenDialog::OnMouseMove(flags, point);
    // While the screen waits for a seed, pane 4 shows the arrow.
    if (m_bAwaitSeed && AirwaysTagged() && m_nDragMode == pl::kDragNone && m_apViews[4]
        && m_apViews[4]->Wnd()->geometry().contains(point.x, point.y))
        setCursor(Qt::ArrowCursor);
}

void CvCephDialog::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_bAwaitSeed && AirwaysTagged() && m_apViews[4]
        && m_apViews[4]->Wnd()->geometry().contains(point.x, point.y)) {
        // The click starts no drag; one beside the image leaves the screen waiting.
        PointToSeed(QPoint(point.x, point.y));
        return;
    }
    CScreenDialog::OnLButtonDown(flags, point);
}

// --- Status file and closing ---------------------------------------------------------------------------------------

void CvCephDialog::LoadStatusFile()
{
    if (theApp.m_szWorkupFolder.isEmpty())
        return;
    QByteArray bytes;
    if (!vx::workup::ReadWorkupFileBytes(theApp.m_szWorkupFolder + kStatusFileName, bytes))
        return;
    ce::CephStatusRead read;
    if (!ce::DecodeCephStatus(bytes, read))
        return;
    for (int k = 0; k < ce::kCephPanes; ++k) {
        CScreenPaneWnd* wnd = Pane(k);
        if (!wnd)
            continue;
        // Starts from the pane's present state, so whatever ApplyPaneRecord leaves alone is
        // written back unchanged.
        pl::PaneRecord current{wnd->m_Pane.m_ptPan, wnd->m_Pane.m_dZoom, PaneFilterMode(k), PanePair(k)};
        pl::ApplyPaneRecord(read.panes[std::size_t(k)], current);
        wnd->m_Pane.m_ptPan = current.pan;
        wnd->m_Pane.m_dZoom = current.zoom;
        if (read.panes[std::size_t(k)].hasFilter)
            theApp.WriteProfileInt(kFilterSection, pl::FilterKeyOf(pl::ScreenKind::Ceph, k).key, current.filterMode);
        SetPanePair(k, current.pair);
    }
    // Only the flag and the seed are restored here. The airway itself is grown again when the
    // posted command reaches pane 4's ComputeView.
    if (read.hasAirwayByte)
        SetAirwaysTagged(read.airwaysTagged != 0);
    if (read.hasSeed)
        theApp.m_anAirwaySeed = {read.seed[0], read.seed[1], read.seed[2]};
    theApp.m_abWorkupModified[1] = 0;
}

QByteArray CvCephDialog::StatusBytes() const
{
    ce::CephStatusRecord record;
    for (int k = 0; k < ce::kCephPanes; ++k) {
        const CScreenPaneWnd* wnd = Pane(k);
        if (!wnd)
            continue;
        record.panes[std::size_t(k)] = {wnd->m_Pane.m_ptPan, wnd->m_Pane.m_dZoom, PaneFilterMode(k), PanePair(k)};
    }
    record.airwaysTagged = AirwaysTagged() ? 1 : 0;
    record.seed = {theApp.m_anAirwaySeed[0], theApp.m_anAirwaySeed[1], theApp.m_anAirwaySeed[2]};
    return ce::EncodeCephStatus(record);
}

void CvCephDialog::WriteStatusFile()
{
    if (m_bStatusWritten || theApp.m_szWorkupFolder.isEmpty())
        return;
    // Set before saving, so each screen makes one attempt, whether it succeeds or not. The
    // modified mark is cleared only after a successful save.
    m_bStatusWritten = true;
    // Written in full or not at all: an earlier file is replaced only by a complete one.
    if (!SaveStatusFile(theApp.m_szWorkupFolder + kStatusFileName, StatusBytes()))
        return;
    MarkWorkupWritten();
    theApp.m_abWorkupModified[1] = 0;
}

void CvCephDialog::OnClose()
{
    if (m_pVRWnd)
        m_pVRWnd->ShowWindow(SW_HIDE);
    // Written before the base class closes the screen, as StatusBytes reads pan, zoom, filter and
    // window/level from the panes.
    WriteStatusFile();
    CScreenDialog::OnClose();
}

void CvCephDialog::CloseScreen()
{
    if (m_pVRWnd)
        m_pVRWnd->ShowWindow(SW_HIDE);
    // The host's callback is optional. This way of closing writes no status file itself; OnClose
    // does that.
    if (m_CephHost.restoreLateralMode)
        m_CephHost.restoreLateralMode();
    CScreenDialog::CloseScreen();
}
