/*
 * Drives a four-pane view of a volume: three perpendicular slabs and a fourth pane for a tilted
 * view or a cut along a drawn path. The plane positions live in the dialog and are shared:
 * MovePlane stores one, PlaceIndicators copies them to the indicators, and RecomputeImage turns
 * each into a slab. A computed picture goes into its pane, then through window/level, then zoom
 * and filter. Opening needs a fixed order: panes and indicators, linking, the status file, and
 * last a posted command that computes the first pictures. Closing collects the same state and
 * writes it back before the windows go.
 */
#include "screens/mpr/vMPRDialog.h"

#include "app/SmallDialogs.h"
#include "app/VexaLumoraApp.h"
#include "database/store/WorkupFolders.h"
#include "platform/ui/DC.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringTable.h"
#include "screens/pipeline/model/Measurements.h"
#include "uikit/MenuEx.h"
#include "volume/StatusFileHeader.h"
#include "volume/VolumeRotation.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace mpr = vx::mpr;
namespace pl = vx::pipeline;

namespace {

constexpr UINT kNotEnoughMemory = 5710;
constexpr UINT kProductCaption = 5780;
constexpr UINT kErrorCaption = 5777;
// Separate texts tell which step failed: showing the explore picture, turning a finished cut into
// a display picture, or computing the cut itself.
constexpr UINT kExploreOutOfMemory = 5854;
constexpr UINT kCutDisplayOutOfMemory = 5855;
constexpr UINT kCutRawOutOfMemory = 5856;
// The profile section into which TakeStatus puts each pane's stored filter mode.
const QString kFilterSection = QStringLiteral("FilterSettings");
// Indicators: their thickness and spacing at construction, the ticks of their handle, the frame pen.
constexpr double kIndicatorThicknessMm = 1.0;
constexpr double kIndicatorSpacingMm = 0.4;
constexpr int kIndicatorTicks = 11;
// Distances of the handle's two long edges from the client border, in pixels. With the client
// ending at y = 400, the bottom handle runs from 375 to 390.
constexpr int kHandleFar = 25;
constexpr int kHandleNear = 10;
// Becomes each window's m_nMaxSlab in voxels, which is also the limit ReadStatusFile hands over
// for stored slab widths.
constexpr double kLargestSlabMm = 150.0;
constexpr double kDefaultSlabMm = 2.0;
// Start value for the search for the smallest fit in OnInitialRefresh, far above a usual fit so
// that the first one found replaces it.
constexpr double kCommonZoomLimit = 10000.0;

// Any setting other than 3 counts as 4, so the pictures set here have 3 or 4 bytes per pixel.
int DisplayBytes()
{
    return theApp.m_nDisplayBytesPerPixel == 3 ? 3 : 4;
}

} // namespace

// --- The windows ---------------------------------------------------------------------------------------------------

CvMPRWindows::CvMPRWindows(CvMPRDialog* screen, int index, CScreenPaneWnd* pane)
    : m_nIndex(index), m_pPane(pane), m_pScreen(screen)
{
}

CvMPRWindows::~CvMPRWindows() = default;

// Takes its position from the screen, while GetSagital and GetCoronal get theirs as an argument.
// The indicator tested is the one that stands for the axial plane. Without it, or with a status
// other than Ok, the pane keeps the picture it had.
void CvMPRWindows::RecalcAxial()
{
    // The axial slab waits for the indicators that carry the planes.
    const CvMPRWindows* sagittal = m_pScreen->Window(mpr::kSagittalWindow);
    if (!sagittal || !sagittal->m_apIndicators[1])
        return;
    mpr::MPRImage image;
    if (mpr::RecalcAxial(m_pScreen->Volume(), m_pScreen->m_nAxialPos, m_nSlab, m_ViewMode.nMode, image)
        == mpr::ImageStatus::Ok)
        m_pScreen->ShowPicture(m_nIndex, image);
}

// x is a volume column. The slab and the mode come from this window, so a caller that changes
// either must store it here before asking for the picture.
void CvMPRWindows::GetSagital(int x)
{
    mpr::MPRImage image;
    if (mpr::GetSagital(m_pScreen->Volume(), x, m_nSlab, m_ViewMode.nMode, image) == mpr::ImageStatus::Ok)
        m_pScreen->ShowPicture(m_nIndex, image);
}

// y is a volume row, counted as in the volume; the mirroring of the sagittal picture plays no part
// here.
void CvMPRWindows::GetCoronal(int y)
{
    mpr::MPRImage image;
    if (mpr::GetCoronal(m_pScreen->Volume(), y, m_nSlab, m_ViewMode.nMode, image) == mpr::ImageStatus::Ok)
        m_pScreen->ShowPicture(m_nIndex, image);
}

// Line mode selects the line path; otherwise the irregular path is taken. Computing the cut and
// converting it for display can each fail with a message of their own, and either failure ends the
// method before window/level is touched.
void CvMPRWindows::CalcAndShowMPRCut()
{
    const bool line = m_pScreen->m_Modes.line;
    const mpr::MPRCutPath& path = line ? m_pScreen->m_LinePath : m_pScreen->m_IrregularPath;
    const int window = line ? m_pScreen->m_nLineWindow : m_pScreen->m_nIrregularWindow;
    // The cut gets the sizes of the panes' pictures, which OnInitDialog rounds up to multiples of
    // 4, so they can exceed the volume's own extents. A window that does not exist leaves its
    // sizes at their defaults.
    mpr::CutSizes sizes;
    if (const CvMPRWindows* axial = m_pScreen->Window(mpr::kAxialWindow)) {
        sizes.axialWidth = axial->Pane().m_nWidth;
        sizes.axialHeight = axial->Pane().m_nHeight;
    }
    if (const CvMPRWindows* sagittal = m_pScreen->Window(mpr::kSagittalWindow))
        sizes.sagittalHeight = sagittal->Pane().m_nHeight;
    mpr::MPRImage image;
    const mpr::ImageStatus status = mpr::ComputeCut(m_pScreen->Volume(), path, window, sizes, image);
    if (status == mpr::ImageStatus::OutOfMemory) {
        MessageBoxFromStringIds(m_pScreen, kCutRawOutOfMemory, kErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // Other statuses end without a message, because ToggleCutMode calls this as soon as a mode is
    // switched on, when a path may not have been drawn yet.
    if (status != mpr::ImageStatus::Ok)
        return;
    ++m_pScreen->m_nComputations;
    pl::ScreenPane& pane = Pane();
    // Kept so that a failed SetPaneImage leaves the pane with the zoom it had before.
    const double zoom = pane.m_dZoom;
    if (pl::SetPaneImage(pane, image.samples.data(), image.width, image.height, DisplayBytes())
        != pl::PaneStatus::Ok) {
        MessageBoxFromStringIds(m_pScreen, kCutDisplayOutOfMemory, kErrorCaption, MB_OK | MB_ICONERROR);
        pane.m_dZoom = zoom;
        return;
    }
    // A new cut is fitted anew.
    pane.m_dZoom = -1.0;
    // Both settings are needed: -1.0 lies below the 0.1 limit and makes ZoomAndFilter work out a
    // fit, and the cleared flag marks the scaled picture of the previous cut as out of date.
    pane.m_bZoomValid = 0;
    ApplyWindowLevel();
    m_pScreen->Refresh(m_nIndex);
    ZoomAndFilter();
    m_pScreen->Refresh(m_nIndex);
}

void CvMPRWindows::ApplyWindowLevel()
{
    m_pScreen->ApplyWindowLevel(m_nIndex);
}

void CvMPRWindows::ZoomAndFilter()
{
    // The MPR window fits a zoom below 0.1 first and keeps the fitted value.
    pl::ScreenPane& pane = Pane();
    // The size test prevents a division by zero: the explore window gets no size in OnInitDialog
    // and has none until its first picture. A zoom of 0.1 or more is left as the user or the
    // status file set it.
    if (pane.m_dZoom < 0.1 && pane.m_nWidth > 0 && pane.m_nHeight > 0) {
        const QSize client = m_pPane->ClientSize();
        // The smaller ratio keeps the whole picture visible. A 512 x 300 picture in a 600 x 450
        // client gives 450 / 300 = 1.5 and 600 / 512 = 1.17, so the zoom becomes 1.17.
        pane.m_dZoom = std::min(double(client.height()) / pane.m_nHeight, double(client.width()) / pane.m_nWidth);
    }
    m_pScreen->ZoomAndFilter(m_nIndex);
}

// `which` names the plane: 0 axial, 1 sagittal, 2 coronal. All three slabs are recomputed, not
// just the moved one; SteerSlice is the cheaper way that computes one. The return value is the
// position before the move.
int CvMPRWindows::SetSlicePosition(int position, int which)
{
    const int previous = m_pScreen->MovePlane(which, position);
    m_pScreen->SyncSlicePositions(true);
    return previous;
}

// --- The screen ----------------------------------------------------------------------------------------------------

CvMPRDialog::CvMPRDialog(QWidget* parent) : CScreenDialog(IDD, pl::ScreenKind::MPR, parent) {}

// Ends a playback that is still running when the dialog is deleted without passing through
// CloseScreen.
CvMPRDialog::~CvMPRDialog()
{
    KillTimer(mpr::kExploreTimer);
}

// The dialog keeps ownership; callers get a plain pointer. It is null for an index outside 0..3,
// such as the -1 of WindowOfSlot, and during OnInitDialog for windows not yet built.
CvMPRWindows* CvMPRDialog::Window(int n) const
{
    return n >= 0 && n < mpr::kWindowCount ? m_piMPRWindows[std::size_t(n)].get() : nullptr;
}

// The order of the steps matters. LinkIndicators reads every slab window, so it follows the loop;
// the status file comes after the defaults because it overwrites them; the pictures come last
// because they depend on the positions, slabs and modes settled before.
BOOL CvMPRDialog::OnInitDialog()
{
    CScreenDialog::OnInitDialog();
    for (mpr::SlotMeasurements& m : m_aMeasurements)
        mpr::ResetMeasurements(m);
    m_nDragMode = 0;

    // Two by two over the client area.
    const int w = width(), h = height();
    // The right and bottom panes take the remainder of an odd size, so no strip stays uncovered: a
    // width of 1001 gives 500 and 501.
    const int hw = w / 2, hh = h / 2;
    const QRect rects[mpr::kWindowCount] = {QRect(0, 0, hw, hh), QRect(hw, 0, w - hw, hh), QRect(0, hh, hw, h - hh),
                                            QRect(hw, hh, w - hw, h - hh)};
    const mpr::MPRVolume& v = m_Data.volume;
    // The planes start in the middle of the volume: 101 slices give position 50.
    m_nAxialPos = v.sliceCount / 2;
    m_nSagittalPos = v.columns / 2;
    m_nCoronalPos = v.rows / 2;
    const int slab = mpr::SlabOfMm(kDefaultSlabMm, v.sliceThickness);
    const int maxSlab = mpr::SlabOfMm(kLargestSlabMm, v.voxelSize);
    for (int n = 0; n < mpr::kWindowCount; ++n) {
        CScreenPaneWnd* pane = AddPane(n, rects[n]);
        auto window = std::make_unique<CvMPRWindows>(this, n, pane);
        window->m_nSlab = slab;
        window->m_nMaxSlab = maxSlab;
        const int slot = mpr::WindowSlot(n);
        // A copy of the shared table's record. Later changes must reach both, which is why
        // OnDisplayMode writes the mode to the table and to the window.
        window->m_ViewMode = theApp.m_aViewMode[slot];
        pl::ScreenPane& p = pane->m_Pane;
        // The slab panes get their picture sizes before a picture exists, so that a fit and the
        // indicators' layout can already be worked out. The explore window's size comes with its
        // first picture.
        if (n == mpr::kAxialWindow)
            p.m_nWidth = mpr::RoundUpTo4(v.columns), p.m_nHeight = mpr::RoundUpTo4(v.rows);
        else if (n == mpr::kSagittalWindow)
            p.m_nWidth = mpr::RoundUpTo4(v.rows), p.m_nHeight = mpr::RoundUpTo4(v.sliceCount);
        else if (n == mpr::kCoronalWindow)
            p.m_nWidth = mpr::RoundUpTo4(v.columns), p.m_nHeight = mpr::RoundUpTo4(v.sliceCount);
        m_piMPRWindows[std::size_t(n)] = std::move(window);
        pane->show();
        // The first paint makes the indicators of a slab window.
        UpdatePanePicture(n);
        CreateIndicators(n);
    }
    // Needs all six indicators and the three slab windows, so it cannot move into the loop above.
    LinkIndicators();
    for (int n : {mpr::kSagittalWindow, mpr::kCoronalWindow})
        Window(n)->Pane().m_dZoom = Window(mpr::kAxialWindow)->Pane().m_dZoom;

    // Runs after the windows have their default zooms, so that stored zooms replace them and not
    // the other way round.
    m_bStatusLoaded = ReadStatusFile();
    if (m_bStatusLoaded) {
        for (int n = 0; n < 3; ++n) {
            // The file stores slab and mode with the indicators, not with the windows, so each
            // window takes them back from the indicator standing for its plane. The axial window
            // reads the second indicator of window 1.
            const mpr::IndicatorRef ref = mpr::PairIndicatorOf(n);
            const CSliceControl* c = Window(ref.window)->m_apIndicators[std::size_t(ref.which)].get();
            Window(n)->m_nSlab = c->m_nThicknessPixels;
            Window(n)->m_ViewMode.nMode = c->m_nDisplayMode;
            Window(n)->m_ViewMode.nJaw = c->m_nJaw;
            Window(n)->m_ViewMode.nSlot = c->m_nViewSlot;
        }
    }
    // Posted rather than called, so that the slabs are computed after OnInitDialog has returned.
    PostMessage(WM_COMMAND, mpr::ID_MPR_INITIAL_REFRESH, 0);
    return TRUE;
}

// Can be called again without harm: the explore window and a window that already has its
// indicators are left alone. Position and slab are still empty afterwards and come from
// LinkIndicators.
void CvMPRDialog::CreateIndicators(int n)
{
    CvMPRWindows* w = Window(n);
    if (!w || n > 2 || w->m_apIndicators[0])
        return;
    for (int k = 0; k < 2; ++k) {
        // The colour is that of the plane the indicator stands for, not of the window it lies in:
        // the first indicator of the axial window has the sagittal window's colour.
        const int plane = mpr::IndicatorPlane(n, k);
        w->m_apIndicators[std::size_t(k)] = std::make_unique<CSliceControl>(
            this, 0, 0, 0, 0, k + 1, 0, kIndicatorThicknessMm, kIndicatorSpacingMm, kIndicatorTicks, BYTE(1), 0, 0, 0,
            0, BYTE(0), BYTE(1), 1.0, BYTE(0), mpr::WindowColour(plane), 0, 0, BYTE(0), 0, m_Data.volume.voxelSize);
    }
    LayoutIndicators(n, w->m_pPane->ClientSize());
}

// Copies mode, jaw, slot and slab from each plane's window to the two indicators that stand for
// it, so twins start out equal. Windows and indicators are used without a null check and must all
// exist.
void CvMPRDialog::LinkIndicators()
{
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 2; ++k) {
            CSliceControl* c = Window(n)->m_apIndicators[std::size_t(k)].get();
            const CvMPRWindows* plane = Window(mpr::IndicatorPlane(n, k));
            c->m_nDisplayMode = plane->m_ViewMode.nMode;
            c->m_nJaw = plane->m_ViewMode.nJaw;
            c->m_nViewSlot = plane->m_ViewMode.nSlot;
            // The band and the thickness in voxels both carry the plane's slab, so that a stored indicator gives it back.
            c->m_nSpacingPixels = plane->m_nSlab;
            c->m_nThicknessPixels = plane->m_nSlab;
            // The same slab in millimetres: 10 voxels of 0.2 mm give 2.0 mm.
            c->m_dThickness = plane->m_nSlab * m_Data.volume.voxelSize;
        }
    // Without recomputing: at this point the windows are only redrawn with the indicators in
    // place, and the slabs follow with the posted refresh.
    SyncSlicePositions(false);
}

// Where the picture lies in the client: centred, then shifted by the pan. A valid scaled picture
// gives its real size, otherwise the size follows from the zoom, and without either the result is
// a null rectangle. With a trimmed width of 500, a zoomed width of 400 and a pan of 20, the left
// edge is 50 + 20 = 70. The window `n` must exist.
QRect CvMPRDialog::ImageRect(int n, const QSize& client) const
{
    const CvMPRWindows* w = Window(n);
    const pl::ScreenPane& p = w->Pane();
    const QRect trimmed = pl::TrimClient(QRect(QPoint(0, 0), client), pl::ClientTrim::OnePixelAtMost);
    if (p.m_bZoomValid && !p.m_pDisplayMatrixZoom.Empty())
        return QRect((trimmed.width() - p.m_nZoomWidth) / 2 + p.m_ptPan.x(),
                     (trimmed.height() - p.m_nZoomHeight) / 2 + p.m_ptPan.y(), p.m_nZoomWidth, p.m_nZoomHeight);
    if (p.m_dZoom > 0.0 && p.m_nWidth > 0) {
        const QSize z = pl::ZoomedSize(p.m_nWidth, p.m_nHeight, p.m_dZoom);
        return QRect((trimmed.width() - z.width()) / 2 + p.m_ptPan.x(),
                     (trimmed.height() - z.height()) / 2 + p.m_ptPan.y(), z.width(), z.height());
    }
    return QRect();
}

// The first indicator gets its handle at the bottom edge, the second at the right edge, each
// centred on the picture rather than on the client. While no picture rectangle is known, the
// client's centre serves instead.
void CvMPRDialog::LayoutIndicators(int n, const QSize& client)
{
    CvMPRWindows* w = Window(n);
    if (!w || !w->m_apIndicators[0])
        return;
    const QRect trimmed = pl::TrimClient(QRect(QPoint(0, 0), client), pl::ClientTrim::OnePixelAtMost);
    const QRect image = ImageRect(n, client);
    const int cw = trimmed.width();
    const int cx = image.isNull() ? trimmed.center().x() : image.left() + image.width() / 2;
    const int cy = image.isNull() ? trimmed.center().y() : image.top() + image.height() / 2;
    // QRect::right() and bottom() name the last pixel inside, one less than left + width, hence
    // the + 1. The picture's edges below are built from left + width for the same reason.
    const int right = trimmed.right() + 1, bottom = trimmed.bottom() + 1;
    const double zoom = w->Pane().m_dZoom > 0.0 ? w->Pane().m_dZoom : 1.0;
    const QPoint pan = w->Pane().m_ptPan;
    const int l = image.left(), t = image.top(), r = image.left() + image.width(), b = image.top() + image.height();
    // A handle is an eighth of the client width long: with a width of 800 and a centre at 400 it
    // runs from 350 to 450. The second handle uses the width too, so both have the same length.
    w->m_apIndicators[0]->SetLayout(zoom, cx - cw / 16, bottom - kHandleFar, cx + cw / 16, bottom - kHandleNear, l, t,
                                    r, b, pan.x(), pan.y());
    w->m_apIndicators[1]->SetLayout(zoom, right - kHandleFar, cy - cw / 16, right - kHandleNear, cy + cw / 16, l, t,
                                    r, b, pan.x(), pan.y());
}

// --- Pairs and views -----------------------------------------------------------------------------------------------

ViewModeRecord CvMPRDialog::PairRecordOf(int n) const
{
    // The explore window has no indicator that stands for it, so its record comes straight from
    // the shared table.
    if (n == mpr::kExploreWindow)
        return theApp.m_aViewMode[mpr::WindowSlot(n)];
    const mpr::IndicatorRef ref = mpr::PairIndicatorOf(n);
    const CvMPRWindows* w = Window(ref.window);
    const CSliceControl* c = w ? w->m_apIndicators[std::size_t(ref.which)].get() : nullptr;
    // Before the indicators exist the window's own record serves, and before the window exists a
    // fixed one with the window's slot.
    if (!c)
        return Window(n) ? Window(n)->m_ViewMode : ViewModeRecord{1, 2, mpr::WindowSlot(n)};
    return ViewModeRecord{c->m_nDisplayMode, c->m_nJaw, c->m_nViewSlot};
}

namespace {

// The record's pair, kept to the table: a record naming no slot uses the window's own.
WindowLevelPair& PairOf(ViewModeRecord r, int windowSlot)
{
    // The result refers into the application's table, so assigning to it changes the pair for
    // whoever reads that slot. Two modes times three jaws make the six pairs that the status file
    // stores for a slot.
    const int slot = r.nSlot >= 0 && r.nSlot < VIEW_SLOT_COUNT ? r.nSlot : windowSlot;
    return theApp.m_aWindowLevel[slot].Pair(std::clamp(r.nMode, 0, 1), std::clamp(r.nJaw, 0, 2));
}

} // namespace

WindowLevelPair CvMPRDialog::PanePair(int index) const
{
    return PairOf(PairRecordOf(index), mpr::WindowSlot(index));
}

// Writes through PairOf's reference. Windows whose records name the same slot, mode and jaw
// therefore share the new pair.
void CvMPRDialog::SetPanePair(int index, WindowLevelPair pair)
{
    PairOf(PairRecordOf(index), mpr::WindowSlot(index)) = pair;
}

pl::PaneView CvMPRDialog::PaneViewOf(int index) const
{
    // The fourth pane counts as a radiograph whether it shows the explore view or a cut; a slab
    // window follows the mode of the indicator standing for its plane.
    const bool radiograph = index == mpr::kExploreWindow || PairRecordOf(index).nMode == 1;
    return pl::PaneView{mpr::WindowViewName(index, m_Modes.explore), radiograph ? u"^R^" : u"^X^",
                        mpr::WindowSlot(index), mpr::IDR_MPR_MENU};
}

// FALSE means that the slot belongs to none of the four windows and nothing was done.
BOOL CvMPRDialog::OnViewWindowLevelReset(int slot)
{
    const int n = mpr::WindowOfSlot(slot);
    CvMPRWindows* w = Window(n);
    if (!w)
        return FALSE;
    w->Pane().m_bWindowLevelDirty = 1;
    w->ApplyWindowLevel();
    w->ZoomAndFilter();
    Refresh(n);
    return TRUE;
}

// --- Computing and showing -----------------------------------------------------------------------------------------

void CvMPRDialog::ShowPicture(int n, const mpr::MPRImage& image)
{
    // The common way of a computed slab to the screen: RecalcAxial, GetSagital and GetCoronal end
    // here. It stores the picture in the pane and then, unless the screen is being steered,
    // applies window/level, shows it, and scales and filters it where needed.
    CvMPRWindows* w = Window(n);
    if (!w)
        return;
    ++m_nComputations;
    pl::ScreenPane& pane = w->Pane();
    if (pl::SetPaneImage(pane, image.samples.data(), image.width, image.height, DisplayBytes())
        != pl::PaneStatus::Ok) {
        // The previous picture stays.
        ReportOutOfMemory();
        return;
    }
    if (m_bSteering) {
        // The report steers the screen: the slab is its pictures' source now; it is shown once the steering ends.
        m_nSteeredWindows |= 1 << n;
        return;
    }
    // Window/level has to follow each new picture, since SetPaneImage has just replaced the one it
    // was applied to.
    w->ApplyWindowLevel();
    Refresh(n);
    // A drag in any slab window counts, because moving an indicator in one window recomputes the
    // others as well.
    bool dragging = false;
    for (int k = 0; k < 3; ++k)
        dragging = dragging || (Window(k) && Window(k)->m_nDragMode != 0);
    // During a drag the filter step is left out, so that a mouse move costs only the slab and its
    // window/level. A scaled picture that is still valid is not made again either.
    if (!pane.m_bZoomValid && !dragging && !m_bHoldFilter) {
        w->ZoomAndFilter();
        Refresh(n);
    }
}

// Computes a slab window from the stored position of its plane. The explore window falls to the
// default branch: its pictures come from RefreshExploreViews and CalcAndShowMPRCut.
void CvMPRDialog::RecomputeImage(int n)
{
    CvMPRWindows* w = Window(n);
    if (!w)
        return;
    CWaitCursor wait;
    switch (n) {
    case mpr::kAxialWindow: w->RecalcAxial(); break;
    case mpr::kSagittalWindow: w->GetSagital(m_nSagittalPos); break;
    case mpr::kCoronalWindow: w->GetCoronal(m_nCoronalPos); break;
    default: break;
    }
}

// Only stores the position; the caller places the indicators and recomputes. An unknown `which`
// changes nothing and gives 0.
int CvMPRDialog::MovePlane(int which, int position)
{
    int* target = which == 0 ? &m_nAxialPos : which == 1 ? &m_nSagittalPos : which == 2 ? &m_nCoronalPos : nullptr;
    if (!target)
        return 0;
    const int previous = *target;
    const mpr::MPRVolume v = Volume();
    // Each plane runs along another axis: slices, columns or rows. With 200 columns a request for
    // 250 becomes 199. The inner max keeps the range valid at 0..0 for an empty extent, since
    // std::clamp must not get an upper bound below the lower one.
    const int extent = which == 0 ? v.sliceCount : which == 1 ? v.columns : v.rows;
    // The position stays inside the volume.
    *target = std::clamp(position, 0, std::max(extent - 1, 0));
    return previous;
}

// Moves a plane and computes just its own slab at once, so that the caller can use the picture
// straight away. Showing it waits for FinishSteering.
int CvMPRDialog::SteerSlice(int which, int position)
{
    const int previous = MovePlane(which, position);
    if (which < 0 || which > 2)
        return previous;
    PlaceIndicators();
    // Set only around the computation, because ShowPicture reads it to leave out the display steps
    // and to note the window in m_nSteeredWindows.
    m_bSteering = 1;
    RecomputeImage(which);
    m_bSteering = 0;
    // Several steps within one turn of the event loop share one timer, so ten calls in a row lead
    // to a single FinishSteering. With `this` as its context, the timer does not fire once the
    // dialog is gone.
    if (!m_bSteerPending) {
        m_bSteerPending = true;
        QTimer::singleShot(0, this, [this] { FinishSteering(); });
    }
    return previous;
}

void CvMPRDialog::FinishSteering()
{
    m_bSteerPending = false;
    // Takes the marks and clears them in one step, so a window steered from here on is noted for
    // the next round. Bit n stands for window n: a value of 5 means windows 0 and 2.
    const int steered = std::exchange(m_nSteeredWindows, 0);
    for (int n = 0; n < 3; ++n) {
        CvMPRWindows* w = Window(n);
        if (!w || !(steered & (1 << n)))
            continue;
        // As a computed picture is shown: window/level, then the zoom and filter with the paint.
        w->ApplyWindowLevel();
        w->Pane().m_bZoomValid = 0;
        Refresh(n);
    }
    // The slabs are already computed; this redraws the windows with the indicators at their final
    // places.
    SyncSlicePositions(false);
}

// Brings the indicators, and in explore mode the tilted plane, in line with the three stored
// positions. It computes no picture and redraws nothing; that is the caller's part.
void CvMPRDialog::PlaceIndicators()
{
    for (int n = 0; n < 3; ++n) {
        CvMPRWindows* w = Window(n);
        if (!w || !w->m_apIndicators[0])
            continue;
        for (int k = 0; k < 2; ++k) {
            const int plane = mpr::IndicatorPlane(n, k);
            int position = plane == mpr::kSagittalWindow ? m_nSagittalPos
                           : plane == mpr::kCoronalWindow ? m_nCoronalPos
                                                          : m_nAxialPos;
            // The sagittal image shows y mirrored.
            if (n == mpr::kSagittalWindow && plane == mpr::kCoronalWindow)
                position = w->Pane().m_nWidth - position;
            // The position is in picture pixels of the window the indicator lies in. The sagittal
            // picture's width runs along the volume's rows, which is why the coronal position is a
            // horizontal coordinate there.
            w->m_apIndicators[std::size_t(k)]->m_nPosition = position;
        }
    }
    if (m_Modes.explore)
        mpr::UpdateExplorePlane(m_Explore, 0.0, 0.0, 0.0, m_nSagittalPos, m_nCoronalPos, m_nAxialPos,
                                m_Data.volume.voxelSize, m_Data.volume.sliceCount);
}

// With `recompute` the slabs are computed again, otherwise the windows are only redrawn with the
// moved indicators. The explore view depends on all three positions and is therefore renewed in
// both cases.
void CvMPRDialog::SyncSlicePositions(bool recompute)
{
    PlaceIndicators();
    if (m_Modes.explore)
        RefreshExploreViews();
    for (int n = 0; n < mpr::kWindowCount; ++n) {
        if (recompute)
            RecomputeImage(n);
        else
            RecomposeWindow(n);
    }
}

void CvMPRDialog::RecomposeWindow(int n)
{
    if (CvMPRWindows* w = Window(n)) {
        UpdatePanePicture(n);
        w->m_pPane->update();
    }
}

void CvMPRDialog::RefreshExploreViews()
{
    // In explore mode the first pass also computes the explore picture. With the mode off, this is
    // just a redraw of the three slab windows, which is how ToggleCutMode and OnExplore use it.
    for (int n = 0; n < 3; ++n) {
        if (m_Modes.explore && n == mpr::kAxialWindow) {
            mpr::MPRImage image;
            const mpr::ImageStatus status = mpr::ComputeExploreImage(Volume(), m_Explore, image);
            CvMPRWindows* explore = Window(mpr::kExploreWindow);
            if (status == mpr::ImageStatus::Ok && explore) {
                ++m_nComputations;
                if (pl::SetPaneImage(explore->Pane(), image.samples.data(), image.width, image.height,
                                     DisplayBytes())
                    == pl::PaneStatus::Ok)
                    RefreshWindow(mpr::kExploreWindow);
                else
                    MessageBoxFromStringIds(this, kExploreOutOfMemory, kErrorCaption, MB_OK | MB_ICONERROR);
            }
        }
        if (CvMPRWindows* w = Window(n)) {
            UpdatePanePicture(n);
            w->m_pPane->update();
        }
    }
}

void CvMPRDialog::RefreshWindow(int n)
{
    CvMPRWindows* w = Window(n);
    if (!w)
        return;
    w->Pane().m_bZoomValid = 0;
    // The explore picture reaches its pane without ShowPicture, so its window/level step has to
    // happen here. The slab windows had theirs in ShowPicture.
    if (n == mpr::kExploreWindow)
        w->ApplyWindowLevel();
    w->ZoomAndFilter();
    Refresh(n);
}

void CvMPRDialog::OnInitialRefresh()
{
    CWaitCursor wait;
    // Draws what the panes have before the slow computations start.
    for (int n = 0; n < mpr::kWindowCount; ++n)
        UpdatePanePicture(n);
    for (int n = 0; n < mpr::kWindowCount; ++n)
        RecomputeImage(n);
    // A completely read status file brought its own zooms, which the common zoom below would
    // overwrite.
    if (m_bStatusLoaded)
        return;
    // The three slab windows share one zoom: the smallest of their fits.
    double z = kCommonZoomLimit;
    // Windows without a fitted zoom are passed over. Fits of 1.2, 0.9 and 1.5 give 0.9 for all
    // three, so that a length looks the same in each window and every picture still fits.
    for (int n = 0; n < 3; ++n)
        if (Window(n)->Pane().m_dZoom > 0.0)
            z = std::min(z, Window(n)->Pane().m_dZoom);
    for (int n = 0; n < 3; ++n) {
        CvMPRWindows* w = Window(n);
        w->Pane().m_dZoom = z;
        w->Pane().m_bZoomValid = 0;
        // Set only while the new zoom is applied and shown, since the indicators laid out for the
        // old zoom no longer match.
        w->m_bRelayoutIndicators = 1;
        w->ZoomAndFilter();
        Refresh(n);
        w->m_bRelayoutIndicators = 0;
    }
}

// --- Commands ------------------------------------------------------------------------------------------------------

BOOL CvMPRDialog::OnScreenCommand(UINT id)
{
    switch (id) {
    case mpr::ID_MPR_INITIAL_REFRESH: OnInitialRefresh(); return TRUE;
    case mpr::ID_MPR_IRREGULAR: ToggleCutMode(mpr::ModeKind::Irregular); return TRUE;
    case mpr::ID_MPR_LINE: ToggleCutMode(mpr::ModeKind::Line); return TRUE;
    case mpr::ID_MPR_HU_STATISTICS: ToggleMeasureMode(mpr::ModeKind::HU); return TRUE;
    case mpr::ID_MPR_DISTANCE: ToggleMeasureMode(mpr::ModeKind::Distance); return TRUE;
    case mpr::ID_MPR_EXPLORE: OnExplore(); return TRUE;
    case mpr::ID_MPR_EXPLORE_SPEED: OnExploreSpeed(); return TRUE;
    case mpr::ID_MPR_RESET_ROTATION: OnResetVolumeRotation(); return TRUE;
    case CSliceControl::ID_SHOW_AS_MIP: OnDisplayMode(0); return TRUE;
    case CSliceControl::ID_SHOW_AS_RADIOGRAPH: OnDisplayMode(1); return TRUE;
    case mpr::ID_MPR_REMOVE_MEASUREMENT:
    case mpr::ID_MPR_REMOVE_ALL_MEASUREMENTS:
    case mpr::ID_MPR_TOGGLE_MEASUREMENTS: OnMeasurementCommand(id); return TRUE;
    default: return FALSE;
    }
}

// Switching on also makes the active window's labels of this kind active again, in every slot of
// the table and not just the counted ones. Switching off ends a drag under way and leaves the
// labels as they are.
void CvMPRDialog::ToggleMeasureMode(mpr::ModeKind kind)
{
    const bool on = mpr::ToggleMode(m_Modes, kind);
    if (!on) {
        // A rectangle following the mouse stays where it is.
        EndDrag(m_nCaptureWindow);
        return;
    }
    // ToggleMode has cleared the explore flag, but the timer runs apart from it and must be
    // stopped as well.
    StopExplorePlayback();
    if (m_nActiveWindow >= 0 && m_nActiveWindow < mpr::kWindowCount) {
        mpr::SlotMeasurements& m = m_aMeasurements[std::size_t(m_nActiveWindow)];
        vx::measure::SetAllActive(kind == mpr::ModeKind::HU ? std::span<mpr::MeasurementRecord>(m.hu)
                                                            : std::span<mpr::MeasurementRecord>(m.distance),
                                  true);
    }
    for (int n = 0; n < mpr::kWindowCount; ++n)
        RecomposeWindow(n);
}

// Switching on computes the cut at once from the path at hand. Switching off only changes the flag
// and redraws the slab windows; the path stays, so the mode can be switched on again with the same
// cut.
void CvMPRDialog::ToggleCutMode(mpr::ModeKind kind)
{
    const bool on = mpr::ToggleMode(m_Modes, kind);
    if (on) {
        StopExplorePlayback();
        CvMPRWindows* w = Window(mpr::kExploreWindow);
        // The scaled picture of the previous view goes first, so it does not remain on screen if
        // no cut can be computed.
        w->Pane().m_pDisplayMatrixZoom = {};
        w->Pane().m_bZoomValid = 0;
        w->m_pPane->update();
        w->CalcAndShowMPRCut();
    }
    RefreshExploreViews();
}

void CvMPRDialog::OnExplore()
{
    // The active window is the one where the context menu was opened, so the command works from a
    // slab window and not from the explore window itself.
    if (m_nActiveWindow < 0 || m_nActiveWindow > 2)
        return;
    const bool wasOn = m_Modes.explore;
    if (wasOn)
        StopExplorePlayback();
    if (wasOn) {
        m_Modes.explore = false;
        CvMPRWindows* w = Window(mpr::kExploreWindow);
        if (!w->Pane().m_pDisplayMatrixZoom.Empty()) {
            w->Pane().m_pDisplayMatrixZoom = {};
            w->Pane().m_bZoomValid = 0;
            w->m_pPane->update();
        }
        RefreshExploreViews();
        return;
    }
    // ToggleMode also switches off the cut and measuring modes. The plane is then set from the
    // current positions before the first explore picture is computed from it.
    mpr::ToggleMode(m_Modes, mpr::ModeKind::Explore);
    mpr::UpdateExplorePlane(m_Explore, 0.0, 0.0, 0.0, m_nSagittalPos, m_nCoronalPos, m_nAxialPos,
                            m_Data.volume.voxelSize, m_Data.volume.sliceCount);
    // Turning the explore view on discards both paths.
    m_IrregularPath.count = -1;
    // A count of -1 is what marks a path as absent; the points stay in the array unread. A status
    // file written after this holds no path.
    m_LinePath.count = -1;
    RefreshExploreViews();
}

void CvMPRDialog::StartExplorePlayback()
{
    m_bPlaying = 1;
    SetTimer(mpr::kExploreTimer, UINT(m_nExploreInterval));
}

void CvMPRDialog::StopExplorePlayback()
{
    m_bPlaying = 0;
    KillTimer(mpr::kExploreTimer);
}

void CvMPRDialog::OnTimer(UINT_PTR id)
{
    // The base class sees every timer, its own included; the rest is for the playback alone.
    CScreenDialog::OnTimer(id);
    if (id != mpr::kExploreTimer)
        return;
    // Each tick runs once and is started again after the picture is done. The interval is thus the
    // pause between pictures, and a computation longer than 10 ms is not overtaken by the next
    // tick.
    KillTimer(mpr::kExploreTimer);
    m_Explore.angleZ = mpr::NextExploreAngle(m_Explore.angleZ);
    // Passes the step as a turn of the plane. The calls elsewhere pass three zeros, which takes
    // over the positions without turning it.
    mpr::UpdateExplorePlane(m_Explore, mpr::kExploreStepDegrees, 0.0, 0.0, m_nSagittalPos, m_nCoronalPos, m_nAxialPos,
                            m_Data.volume.voxelSize, m_Data.volume.sliceCount);
    RefreshExploreViews();
    // Read again after the refresh, because the message box shown for a failed picture lets other
    // commands run, and one of them may have stopped the playback.
    if (m_bPlaying)
        SetTimer(mpr::kExploreTimer, UINT(m_nExploreInterval));
}

void CvMPRDialog::OnExploreSpeed()
{
    CExploreViewPlaybackSpeed dlg(this);
    dlg.m_szSpeed = QString::number(mpr::ExploreSpeedOfInterval(m_nExploreInterval));
    dlg.DoModal();
    // 100 per cent gives 10 ms, 50 gives 10 + 495 = 505 ms, and a text without a number counts as
    // 0 and gives 1000 ms. A running playback takes the new interval when its next tick restarts
    // the timer.
    m_nExploreInterval = mpr::ExploreIntervalOfText(dlg.m_szSpeed);
}

// The rotation goes first, since the slabs, the explore view and the cut are all computed from the
// volume as it is turned.
void CvMPRDialog::OnResetVolumeRotation()
{
    CWaitCursor wait;
    if (m_Data.resetRotation)
        m_Data.resetRotation();
    // The centre moves to the point where the three planes cross, so later turns go about the spot
    // the user is looking at.
    if (CVolumeRotation* rotation = m_Data.volume.rotation)
        rotation->SetCentre(m_nSagittalPos, m_nCoronalPos, m_nAxialPos);
    // Without this ShowPicture would take the old scaled pictures for valid and skip the filter
    // step.
    for (int n = 0; n < 3; ++n)
        Window(n)->Pane().m_bZoomValid = 0;
    Window(mpr::kAxialWindow)->RecalcAxial();
    Window(mpr::kSagittalWindow)->GetSagital(m_nSagittalPos);
    Window(mpr::kCoronalWindow)->GetCoronal(m_nCoronalPos);
    if (m_Modes.explore)
        RefreshExploreViews();
    if (m_Modes.irregular || m_Modes.line)
        Window(mpr::kExploreWindow)->CalcAndShowMPRCut();
    // Remembered until CloseScreen, which then tells the main window.
    m_bRotationChanged = 1;
    RefreshExploreViews();
}

// Copies the indicators' records and menu marks into plain tables, lets SwitchDisplayMode decide
// on them, and writes the result back. The positions [1][1], [0][0] and [0][1] used for the shared
// table are the indicators PairIndicatorOf names for windows 0, 1 and 2.
void CvMPRDialog::OnDisplayMode(int mode)
{
    mpr::IndicatorModes modes{};
    std::array<std::array<bool, 2>, 3> open{};
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 2; ++k) {
            const CSliceControl* c = Window(n)->m_apIndicators[std::size_t(k)].get();
            if (!c)
                continue;
            modes[std::size_t(n)][std::size_t(k)] = {c->m_nDisplayMode, c->m_nJaw, c->m_nViewSlot};
            open[std::size_t(n)][std::size_t(k)] = c->m_bMenuOpen != 0;
        }
    // The shared table takes the modes the indicators carry.
    theApp.m_aViewMode[mpr::WindowSlot(0)].nMode = modes[1][1].nMode;
    theApp.m_aViewMode[mpr::WindowSlot(1)].nMode = modes[0][0].nMode;
    theApp.m_aViewMode[mpr::WindowSlot(2)].nMode = modes[0][1].nMode;
    const mpr::DisplayModeSwitch s = mpr::SwitchDisplayMode(modes, open, mode);
    // The command is served: no mark stays for the next one.
    for (int n = 0; n < 3; ++n)
        for (const auto& c : Window(n)->m_apIndicators)
            if (c)
                c->m_bMenuOpen = 0;
    // The records of all six indicators are written back, though only the chosen one and its twin
    // differ.
    if (s.changed) {
        for (int n = 0; n < 3; ++n)
            for (int k = 0; k < 2; ++k)
                Window(n)->m_apIndicators[std::size_t(k)]->m_nDisplayMode = modes[std::size_t(n)][std::size_t(k)].nMode;
        theApp.m_aViewMode[mpr::WindowSlot(s.planeWindow)].nMode = mode;
        CvMPRWindows* plane = Window(s.planeWindow);
        // Has to precede RecomputeImage, which computes the slab with the window's own mode.
        plane->m_ViewMode.nMode = mode;
        plane->Pane().m_bZoomValid = 0;
        RecomputeImage(s.planeWindow);
    }
    ReleaseCapture();
}

void CvMPRDialog::OnMeasurementCommand(UINT id)
{
    if (m_nActiveWindow < 0 || m_nActiveWindow >= mpr::kWindowCount)
        return;
    mpr::SlotMeasurements& m = m_aMeasurements[std::size_t(m_nActiveWindow)];
    switch (id) {
    case mpr::ID_MPR_REMOVE_MEASUREMENT: mpr::RemoveHitMeasurement(m, m_Hit); break;
    case mpr::ID_MPR_REMOVE_ALL_MEASUREMENTS: mpr::RemoveAllHitMeasurements(m, m_Hit); break;
    // Toggling the labels also ends measuring: the modes and a drag under way are reset, so the
    // next click does not draw a new label.
    default:
        mpr::ToggleHitMeasurements(m, m_Hit);
        m_Modes.distance = m_Modes.hu = m_Modes.measureArmed = false;
        m_nDragMode = 0;
        Window(m_nActiveWindow)->m_nDragMode = 0;
        break;
    }
    RecomposeWindow(m_nActiveWindow);
}

// --- The context menu ----------------------------------------------------------------------------------------------

int CvMPRDialog::WindowAtScreenPoint(const QPoint& global) const
{
    for (int n = 0; n < mpr::kWindowCount; ++n) {
        const CvMPRWindows* w = Window(n);
        if (!w)
            continue;
        // An explore window without a picture does not count as hit, so a right click on the empty
        // quarter opens no menu.
        if (n == mpr::kExploreWindow && !m_Modes.explore && w->Pane().m_pDisplayMatrix.Empty())
            continue;
        if (QRect(w->m_pPane->mapToGlobal(QPoint(0, 0)), w->m_pPane->size()).contains(global))
            return n;
    }
    return -1;
}

void CvMPRDialog::OnContextMenu(CWndRef wnd, CPoint screenPoint)
{
    QPoint at(screenPoint.x, screenPoint.y);
    // The pair -1, -1 is what Windows sends when the menu is opened by keyboard. It is replaced by
    // a point just inside the top left corner, which lies in the axial window.
    if (screenPoint.x == -1 && screenPoint.y == -1)
        at = mapToGlobal(QPoint(5, 5));
    // Cleared before the hit test, so a click outside the windows leaves no active window and
    // commands that need one do nothing.
    m_nActiveWindow = -1;
    const int n = WindowAtScreenPoint(at);
    if (n < 0)
        return;
    m_nActiveWindow = n;
    // A label of the window: its kind's menu.
    const mpr::SlotMeasurements& m = m_aMeasurements[std::size_t(n)];
    // Label positions count from inside the pane's border, so the border width is taken off both
    // coordinates.
    const QPoint local = Window(n)->m_pPane->mapFromGlobal(at) - QPoint(CScreenPaneWnd::kEdge, CScreenPaneWnd::kEdge);
    m_Hit.hu = -1;
    m_Hit.distance = vx::measure::HitTestLabel(m.distance, m.distanceCount, local.x(), local.y());
    // HU labels are tried only when no distance label was hit, so at most one of the two fields is
    // set and a distance wins where labels overlap.
    if (m_Hit.distance < 0)
        m_Hit.hu = vx::measure::HitTestLabel(m.hu, m.huCount, local.x(), local.y());
    if (m_Hit.distance > 0 || m_Hit.hu > 0) {
        const pl::PaneView view = PaneViewOf(n);
        if (m_Host.setViewContext)
            m_Host.setViewContext(pl::ContextViewName(view), view.slot, 0, true);
        const bool distance = m_Hit.distance > 0;
        CMenuEx menu(this);
        if (!menu.LoadMenu(distance ? mpr::IDR_MPR_DISTANCE_MENU : mpr::IDR_MPR_HU_MENU))
            return;
        CMenu* popup = menu.GetSubMenu(0);
        if (!popup)
            return;
        // With no active label of the kind, the toggle entry offers to activate them and both
        // remove entries are greyed, so inactive labels must be activated before they can be
        // removed.
        if (!vx::measure::FirstActive(distance ? std::span<const mpr::MeasurementRecord>(m.distance)
                                               : std::span<const mpr::MeasurementRecord>(m.hu))) {
            popup->ModifyMenu(mpr::ID_MPR_TOGGLE_MEASUREMENTS, MF_BYCOMMAND | MF_STRING,
                              mpr::ID_MPR_TOGGLE_MEASUREMENTS,
                              vx::res::LoadString(distance ? mpr::kActivateDistancesText : mpr::kActivateHuText));
            popup->EnableMenuItem(mpr::ID_MPR_REMOVE_MEASUREMENT, MF_BYCOMMAND | MF_GRAYED);
            popup->EnableMenuItem(mpr::ID_MPR_REMOVE_ALL_MEASUREMENTS, MF_BYCOMMAND | MF_GRAYED);
        }
        popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x(), at.y(), this);
        return;
    }
    CScreenDialog::OnContextMenu(wnd, CPoint(at.x(), at.y()));
}

void CvMPRDialog::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    CScreenDialog::OnInitMenuPopup(popup, index, sysMenu);
    if (!popup || sysMenu)
        return;
    // The check marks are set from m_Modes each time a popup opens, so the methods that change a
    // mode need not touch the menu.
    const std::pair<UINT, bool> checks[] = {{mpr::ID_MPR_DISTANCE, m_Modes.distance},
                                            {mpr::ID_MPR_HU_STATISTICS, m_Modes.hu},
                                            {mpr::ID_MPR_IRREGULAR, m_Modes.irregular},
                                            {mpr::ID_MPR_LINE, m_Modes.line},
                                            {mpr::ID_MPR_EXPLORE, m_Modes.explore}};
    for (const auto& [id, on] : checks)
        popup->CheckMenuItem(id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// --- Closing and the status file -----------------------------------------------------------------------------------

void CvMPRDialog::CloseScreen()
{
    // Playback stops before the state is collected. The file is written while the windows still
    // exist, because CollectStatus reads panes and indicators, and DestroyWindow comes last.
    StopExplorePlayback();
    {
        CWaitCursor wait;
        WriteStatusFile();
    }
    if (m_bRotationChanged)
        if (CWndBase* main = GetParentWnd())
            main->PostMessage(WM_COMMAND, mpr::ID_MPR_SCREEN_CLOSED, 0);
    DestroyWindow();
}

QString CvMPRDialog::StatusFilePath() const
{
    return m_Data.workupFolder + u'/' + QString::fromLatin1(mpr::kMPRStatusFileName);
}

// Takes a full picture of the state for the file. The explore mode is not part of it, so the
// screen reopens without the explore view.
mpr::MPRStatus CvMPRDialog::CollectStatus() const
{
    mpr::MPRStatus s;
    for (int n = 0; n < mpr::kWindowCount; ++n) {
        const CvMPRWindows* w = Window(n);
        mpr::MPRWindowState& win = s.windows[std::size_t(n)];
        if (w) {
            win.pan = w->Pane().m_ptPan;
            win.zoom = w->Pane().m_dZoom;
            // Both indicators are stored or neither, matching the single flag the window's state
            // has for the pair.
            win.hasIndicators = w->m_apIndicators[0] && w->m_apIndicators[1];
            for (int k = 0; k < 2 && win.hasIndicators; ++k) {
                const CSliceControl* c = w->m_apIndicators[std::size_t(k)].get();
                win.indicators[std::size_t(k)] = {{c->m_nDisplayMode, c->m_nJaw, c->m_nViewSlot},
                                                  c->m_nPosition,
                                                  c->m_dThickness,
                                                  c->m_nThicknessPixels,
                                                  c->m_dSpacing,
                                                  c->m_nSpacingPixels};
            }
        }
        win.filterMode = PaneFilterMode(n);
        // Copies the slot's first six pairs from the shared table, not just the pair in use.
        std::copy_n(theApp.m_aWindowLevel[mpr::WindowSlot(n)].aPairs, mpr::kStoredWindowLevelPairs, win.pairs.begin());
        win.measurements = m_aMeasurements[std::size_t(n)];
    }
    s.irregularPath = m_IrregularPath;
    s.linePath = m_LinePath;
    s.irregularWindow = m_nIrregularWindow;
    s.lineWindow = m_nLineWindow;
    s.irregularCut = m_Modes.irregular ? 1 : 0;
    s.lineCut = m_Modes.line ? 1 : 0;
    s.axialPos = m_nAxialPos;
    s.sagittalPos = m_nSagittalPos;
    s.coronalPos = m_nCoronalPos;
    return s;
}

// The reverse of CollectStatus, for a state that has passed the reader's checks. It only stores
// values; the pictures follow with the posted refresh. The cut modes are left to ReadStatusFile,
// and the indicators must exist by now.
void CvMPRDialog::TakeStatus(const mpr::MPRStatus& s)
{
    for (int n = 0; n < mpr::kWindowCount; ++n) {
        CvMPRWindows* w = Window(n);
        const mpr::MPRWindowState& win = s.windows[std::size_t(n)];
        w->Pane().m_ptPan = win.pan;
        w->Pane().m_dZoom = win.zoom;
        // The filter mode belongs to the application's profile, not to the pane, so it is stored
        // under the key for this screen and window.
        theApp.WriteProfileInt(kFilterSection, pl::FilterKeyOf(pl::ScreenKind::MPR, n).key, win.filterMode);
        std::copy_n(win.pairs.begin(), mpr::kStoredWindowLevelPairs, theApp.m_aWindowLevel[mpr::WindowSlot(n)].aPairs);
        for (int k = 0; k < 2 && win.hasIndicators; ++k) {
            CSliceControl* c = w->m_apIndicators[std::size_t(k)].get();
            const mpr::IndicatorState& i = win.indicators[std::size_t(k)];
            c->m_nDisplayMode = i.mode.nMode;
            c->m_nJaw = i.mode.nJaw;
            c->m_nViewSlot = i.mode.nSlot;
            c->m_nPosition = i.position;
            c->m_dThickness = i.thicknessMm;
            c->m_nThicknessPixels = i.thickness;
            c->m_dSpacing = i.spacingMm;
            c->m_nSpacingPixels = i.bandWidth;
        }
        m_aMeasurements[std::size_t(n)] = win.measurements;
    }
    m_IrregularPath = s.irregularPath;
    m_LinePath = s.linePath;
    m_nIrregularWindow = s.irregularWindow;
    m_nLineWindow = s.lineWindow;
    m_nAxialPos = s.axialPos;
    m_nSagittalPos = s.sagittalPos;
    m_nCoronalPos = s.coronalPos;
}

BOOL CvMPRDialog::ReadStatusFile()
{
    CWaitCursor wait;
    const QString path = StatusFilePath();
    QByteArray bytes;
    // Without a folder or a readable file the defaults from OnInitDialog stay in force.
    if (m_Data.workupFolder.isEmpty() || !vx::workup::ReadWorkupFileBytes(path, bytes))
        return FALSE;
    const mpr::MPRVolume& v = m_Data.volume;
    const mpr::MPRStatusLimits limits{v.columns, v.rows, v.sliceCount, Window(0) ? Window(0)->m_nMaxSlab : 1};
    // Filled with the current state first, so that whatever a file that ends early does not hold
    // keeps its present value.
    auto status = std::make_unique<mpr::MPRStatus>(CollectStatus());
    const mpr::MPRStatusRead read = mpr::ReadMPRStatus(bytes, limits, *status);
    if (!read.accepted)
        return FALSE;
    TakeStatus(*status);
    // The stored modes are switched on through their commands, which compute the cut.
    m_Modes.irregular = m_Modes.line = false;
    // ToggleCutMode reverses a flag, so both flags are cleared above; a flag already set would be
    // switched off here. TakeStatus must have run, since the cut needs the stored path and its
    // window.
    if (status->irregularCut)
        ToggleCutMode(mpr::ModeKind::Irregular);
    // If the file has both flags set, the line cut wins, because switching it on switches the
    // irregular one off.
    if (status->lineCut)
        ToggleCutMode(mpr::ModeKind::Line);
    // An incomplete file has been applied as far as it goes but does not count as loaded.
    // OnInitDialog then leaves the windows' slabs and modes alone, and OnInitialRefresh sets the
    // common zoom.
    return read.complete ? TRUE : FALSE;
}

QByteArray CvMPRDialog::StatusBytes() const
{
    const auto status = std::make_unique<mpr::MPRStatus>(CollectStatus());
    return mpr::WriteMPRStatus(*status);
}

void CvMPRDialog::WriteStatusFile()
{
    if (m_Data.workupFolder.isEmpty())
        return;
    // The workup is marked only after the file was really saved; a failed save leaves the mark as
    // it was.
    if (SaveStatusFile(StatusFilePath(), StatusBytes()))
        MarkWorkupWritten();
}
