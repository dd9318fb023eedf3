/*
 * Runs a screen of linked panes made from one volume: an overview, two condyle views, an axial
 * slab, eighteen cross-sections and a spare pane holding the 3D view. Recompute makes a pane's
 * samples, TakeImage stores them, Show sets zoom and window/level and has the picture filtered,
 * and ComposeOwnPicture draws it with its overlays. The condyle views come before the
 * cross-sections, which read the sample runs in m_Samples. Drags change the shared lines,
 * controls, zooms and pans and show unfiltered pictures; the release makes or filters what they
 * left stale.
 */
#include "screens/tmj/TMJDialog.h"

#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "database/store/WorkupFolders.h"
#include "platform/WorkerPool.h"
#include "platform/ui/DC.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"
#include "screens/tmj/model/TMJDisplay.h"
#include "screens/tmj/model/TMJOverlay.h"
#include "screens/vr/TMJVRWnd.h"
#include "volume/StatusFileHeader.h"
#include "volume/study/ViewKinds.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace pl = vx::pipeline;
namespace tmj = vx::tmj;

namespace {

const QString kFilterSection = QStringLiteral("FilterSettings");
// The status file is small: a longer one is read only as far as its fields reach.
constexpr int kRadiograph = 1;
constexpr COLORREF kControlBlue = RGB(0, 0, 255);
// The level control: 4 mm thick and spaced, its marker 15 x 45 pixels, 20 pixels in from the right edge.
constexpr double kLevelControlMm = 4.0;
constexpr int kLevelTicks = 11;
constexpr int kLevelMarkerInset = 20, kLevelMarkerWidth = 15, kLevelMarkerHeight = 45;
// The section controls: 2 mm thick and spaced, their marker a sixth of the width, 10..25 pixels above the bottom.
constexpr double kSectionControlMm = 2.0;
constexpr int kSectionTicks = 9;
constexpr int kSectionMarkerFar = 25, kSectionMarkerNear = 10;
// The axial window's image starts 120 pixels higher.
constexpr int kAxialStartPanY = 120;
// The axial level's default: this many slices below the top.
constexpr int kDefaultLevelFromTop = 230;
// The window/level drag: a pixel is this fraction of a unit.
constexpr double kWindowLevelDragStep = 0.03;
// A grip of a slice control is hit within this many pixels on either axis; its parts.
constexpr int kGripReach = 7;
constexpr int kGripMove = 0, kGripThickness = 1, kGripMenu = 3;

bool NearGrip(QPoint a, CPoint grip)
{
    // A square test, not a round one: an offset of (7, 7) hits and (8, 0) misses.
    return std::abs(a.x() - grip.x) <= kGripReach && std::abs(a.y() - grip.y) <= kGripReach;
}
// The display-mode menu of the condyle views' corner.
constexpr UINT kDisplayModeMenu = 5596;
// Volumes of this many slices or fewer have no 3D view.
constexpr int kMinSlicesFor3D = 10;
// The overlays: the label band of the condyle views, the handles' circles, and their texts.
constexpr int kLabelBand = 25;
constexpr int kHandleRadius = 5;
constexpr UINT kRightCondyleText = 6056, kLeftCondyleText = 6057, kAngleText = 6173, kRightText = 6174,
               kLeftText = 6175, kTenMillimetresText = 5607, kPatientText = 5726;

// Every setting other than 3 counts as 4, so the panes are given one of two pixel sizes.
int DisplayBytes() { return theApp.m_nDisplayBytesPerPixel == 3 ? 3 : 4; }

using WaitCursor = CScreenWaitCursor;

// While it lives, the screen's Show leaves the cross-sections' zoom and filter to its owner, which gathers them here.
struct FilterGather {
    // m_later refers to the screen's own pointer, so the destructor sets that pointer back to null
    // on every way out of the scope. The vector has to outlive this object. Two of them must not
    // be nested: the end of the inner one would also stop the gathering of the outer one.
    FilterGather(std::vector<int>*& later, std::vector<int>& windows) : m_later(later) { m_later = &windows; }
    ~FilterGather() { m_later = nullptr; }
    FilterGather(const FilterGather&) = delete;
    FilterGather& operator=(const FilterGather&) = delete;
    std::vector<int>*& m_later;
};

// The view slot of a window: 0..3 their own, the cross-sections and window 22 slot 33.
int WindowSlot(int n) { return n <= 3 ? n : VS_CONDYLPERP; }

// Windows 4 to 12 belong to the right side and 13 to 21 to the left.
bool IsSection(int n) { return n >= 4 && n <= 21; }

// The section names are built once, on the first call, and kept in a static array, so the returned
// pointers stay valid after the call. Window 4 is TMJ^ORTHO_01 and window 21 is TMJ^ORTHO_18; a
// number without a name gives an empty string, not null.
const char16_t* WindowName(int n)
{
    static const std::array<std::u16string, 18> sections = [] {
        std::array<std::u16string, 18> names;
        for (int k = 0; k < 18; ++k)
            names[std::size_t(k)] = QStringLiteral("TMJ^ORTHO_%1").arg(k + 1, 2, 10, QChar('0')).toStdU16String();
        return names;
    }();
    switch (n) {
    case 0: return u"TMJ^RL";
    case 1: return u"TMJ^RCOND";
    case 2: return u"TMJ^LCOND";
    case 3: return u"TMJ^AX";
    default: return IsSection(n) ? sections[std::size_t(n - 4)].c_str() : u"";
    }
}

QImage::Format PictureFormat() { return QImage::Format_RGB32; }

} // namespace

// --- The window ----------------------------------------------------------------------------------------------------

CvTMJWindows::CvTMJWindows(CvTMJDialog* screen, int index, CScreenPaneWnd* pane)
    : m_nIndex(index), m_pPane(pane), m_pScreen(screen)
{
}

// --- The screen ----------------------------------------------------------------------------------------------------

CvTMJDialog::CvTMJDialog(QWidget* parent) : CScreenDialog(IDD, pl::ScreenKind::TMJ, parent)
{
    // About 33 units of window or level per pixel dragged.
    m_dWindowLevelFactor = kWindowLevelDragStep;
}

CvTMJDialog::~CvTMJDialog()
{
    // The 3D view was made with a pointer to this screen, so it goes before the screen's members
    // do.
    DeleteVRWnd();
}

void CvTMJDialog::SetData(const TMJScreenData& data)
{
    m_Data = data;
    // Derived here from the voxel size and read by the condyle views and the cross-sections, so
    // the data has to be set before either is computed.
    m_nCondyleViewLength = tmj::CondyleViewLength(data.volume.voxelSize);
}

// Null for a number out of range and also before LayoutWindows has made the panes, which is why
// the callers test the result.
CvTMJWindows* CvTMJDialog::Window(int n) const
{
    return n >= 0 && n < tmj::kTMJWindowCount ? m_apWindows[std::size_t(n)].get() : nullptr;
}

// The axial level is kept in the overview's m_nSlice and not in the axial window, since the
// control that moves it is drawn on the overview. It is 0 until the panes exist.
int CvTMJDialog::AxialLevel() const
{
    const CvTMJWindows* w = Window(tmj::kOverviewWindow);
    return w ? w->m_nSlice : 0;
}

CSliceControl* CvTMJDialog::LevelControl() const
{
    const CvTMJWindows* w = Window(tmj::kOverviewWindow);
    return w ? w->m_pControl.get() : nullptr;
}

// Each side's control belongs to its condyle view: window 1 for the right and window 2 for the
// left. Other methods reach the same window as side + 1.
CSliceControl* CvTMJDialog::SectionControl(int side) const
{
    const CvTMJWindows* w = Window(side == tmj::kRightSide ? 1 : 2);
    return w ? w->m_pControl.get() : nullptr;
}

tmj::TMJVolume CvTMJDialog::Volume() const
{
    tmj::TMJVolume v = m_Data.volume;
    // A thread count of zero or less stands for as many threads as the shared pool has. It is
    // filled in on the copy, so m_Data keeps the value it was given.
    if (v.threads <= 0)
        v.threads = vx::WorkerPool::Shared().Threads();
    return v;
}

double CvTMJDialog::PointDistance(double x1, double y1, double z1, double x2, double y2, double z2)
{
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
}

BOOL CvTMJDialog::OnInitDialog()
{
    CScreenDialog::OnInitDialog();
    m_nCondyleSlab = tmj::CondyleSlabPixels(m_dCondyleSlabMm, m_Data.volume.voxelSize);
    // Lines that are already set survive; the defaults, with both turn marks cleared, are used
    // only when there are none.
    if (!m_bLinesSet) {
        m_Lines = tmj::DefaultCondyleLines(m_Data.volume.columns);
        m_bRightTurned = m_bLeftTurned = 0;
        m_bLinesSet = true;
    }
    LayoutWindows();
    if (m_Data.volume.sliceCount > kMinSlicesFor3D)
        CreateVRWnd();
    // These calls come after CreateVRWnd because UpdateRenderBox hands the volume to the 3D view
    // only if that view exists.
    UpdateRenderBox(tmj::kRightSide);
    UpdateRenderBox(tmj::kLeftSide);
    // Posted and not called, so the first computation runs from the message loop once this set-up
    // has returned.
    PostMessage(WM_COMMAND, ID_COMPUTE_ALL_VIEWS, 0);
    return TRUE;
}

void CvTMJDialog::LayoutWindows()
{
    const std::array<QRect, tmj::kTMJWindowCount> rects = tmj::LayoutWindows(width(), height());
    // A volume of 400 slices starts at level 170; one of 231 slices or fewer starts at 1.
    const int level = std::max(m_Data.volume.sliceCount - kDefaultLevelFromTop, 1);
    for (int n = 0; n < tmj::kTMJWindowCount; ++n) {
        CScreenPaneWnd* pane = AddPane(n, rects[std::size_t(n)]);
        pane->show();
        auto w = std::make_unique<CvTMJWindows>(this, n, pane);
        // This is a copy of the application's record. Recompute reads the copy and the
        // window/level lookup reads the application's record, so a change of mode has to be
        // written to both, as OnCondyleDisplayMode does.
        w->m_ViewMode = theApp.m_aViewMode[WindowSlot(n)];
        w->m_nSlice = level;
        // The pane's pan holds the window's own pan values, as the status file keeps them: the axial window's image
        // lies that far left and up, a condyle view's and the left sections' that far left, the right sections' that
        // far right. Window 3 starts 120 pixels higher.
        if (n == tmj::kAxialWindow)
            pane->m_Pane.m_ptPan = QPoint(0, kAxialStartPanY);
        m_apWindows[std::size_t(n)] = std::move(w);
    }
}

void CvTMJDialog::CreateControls()
{
    const double voxel = m_Data.volume.voxelSize;
    for (int n = 0; n < 3; ++n) {
        CvTMJWindows* w = Window(n);
        // A control that already exists is kept with its position and thickness, so
        // ComputeAllViews can run again without resetting it here.
        if (!w || w->m_pControl)
            continue;
        if (n == tmj::kOverviewWindow) {
            w->m_pControl = std::make_unique<CSliceControl>(
                this, 0, 0, 0, 0, 2, w->m_nSlice, kLevelControlMm, kLevelControlMm, kLevelTicks, BYTE(1), 0, 0, 0, 0,
                BYTE(0), BYTE(1), 1.0, BYTE(0), kControlBlue, 0, 0, BYTE(0), 0, voxel);
            // The level control is drawn on the overview but steers the axial slab, so it takes
            // the axial window's record. Recompute reads the slab's mode and thickness from this
            // control.
            const ViewModeRecord& axial = theApp.m_aViewMode[tmj::kAxialWindow];
            w->m_pControl->m_nDisplayMode = axial.nMode;
            w->m_pControl->m_nJaw = axial.nJaw;
            w->m_pControl->m_nViewSlot = axial.nSlot;
        } else {
            // On the first run the condyle views have not been computed yet, so this middle is
            // provisional. ComputeAllViews sets the position again once both sample runs exist.
            const int count = m_Samples.Count(n == 1 ? tmj::kRightSide : tmj::kLeftSide);
            w->m_pControl = std::make_unique<CSliceControl>(
                this, 0, 0, 0, 0, 1, count / 2, kSectionControlMm, kSectionControlMm, kSectionTicks, BYTE(0), 0, 0, 0,
                0, BYTE(0), BYTE(0), 1.0, BYTE(0), kControlBlue, 0, 0, BYTE(0), 0, voxel);
            w->m_pControl->m_nDisplayMode = w->m_ViewMode.nMode;
            w->m_pControl->m_nJaw = w->m_ViewMode.nJaw;
            w->m_pControl->m_nViewSlot = w->m_ViewMode.nSlot;
        }
        // LayoutControl needs the control to be in place, so it comes last; it gives the real
        // marker and image rectangles in place of the zeros passed to the constructor.
        w->m_pControl->m_nOwnerIndex = n;
        LayoutControl(n);
    }
}

// Called again before a control is drawn or its grips are tested, because the placement depends on
// the image rectangle, the pan and the level, and any of them may have changed since the last
// call.
void CvTMJDialog::LayoutControl(int n)
{
    CvTMJWindows* w = Window(n);
    if (!w || !w->m_pControl)
        return;
    CSliceControl& c = *w->m_pControl;
    // The same trimming as in ComposeOwnPicture, so the control and the picture it is drawn on
    // share one coordinate system.
    const QRect client = pl::TrimClient(QRect(QPoint(0, 0), w->m_pPane->ClientSize()), pl::ClientTrim::ToMultipleOf4);
    const QRect& img = w->m_rcImage;
    const int cw = client.width(), ch = client.height();
    if (n == tmj::kOverviewWindow) {
        // On a tall volume the marker moves down by half the image's vertical offset.
        const int shift = m_Data.tallVolume ? std::max(img.top(), 0) / 2 : 0;
        // In a pane of 400 x 300 without a shift the marker spans 380 to 395 across and (300 - 45)
        // / 2 = 127 to 172 down.
        const int left = cw - kLevelMarkerInset, top = (ch - kLevelMarkerHeight) / 2 + shift;
        c.SetLayout(w->m_dBaseZoom > 0.0 ? w->m_dBaseZoom : 1.0, left, top, left + kLevelMarkerWidth,
                    top + kLevelMarkerHeight, img.left(), img.top(), img.left() + img.width(), img.top() + img.height(),
                    w->Pane().m_ptPan.x(), w->Pane().m_ptPan.y());
        // The window's level is the master here: whatever position the control held is replaced by
        // it at each layout.
        c.m_nPosition = w->m_nSlice;
        return;
    }
    const int mid = cw / 2;
    // A section control keeps its own scale until m_bScaleChanged reports a new base zoom, or
    // while it has none yet. The flag is used up here, so whoever changes the base zoom has to set
    // it again.
    const double scale = w->m_bScaleChanged || c.m_dScale <= 0.0 ? w->m_dBaseZoom : c.m_dScale;
    w->m_bScaleChanged = 0;
    const int levelOffset = tmj::TMJLevelOffset(m_Data.volume.sliceCount, AxialLevel(), w->m_dBaseZoom);
    // In a pane 600 pixels wide the marker spans 250 to 350. Pan and level offset go in negated,
    // unlike the pan of the level control above, because a condyle view's image moves left as its
    // pan value grows.
    c.SetLayout(scale > 0.0 ? scale : 1.0, mid - cw / 12, ch - kSectionMarkerFar, mid + cw / 12, ch - kSectionMarkerNear,
                img.left(), img.top(), img.left() + img.width(), img.top() + img.height(), -w->Pane().m_ptPan.x(),
                -levelOffset);
}

// --- Computations --------------------------------------------------------------------------------------------------

void CvTMJDialog::ComputeAllViews()
{
    WaitCursor wait;
    for (int n = 0; n < tmj::kTMJWindowCount; ++n)
        UpdatePanePicture(n);
    CreateControls();
    // These marks are cleared before the status file is read because reading may set them again.
    // The reading in turn has to follow CreateControls: TakeStatus fills only controls that exist.
    m_bRightTurned = m_bLeftTurned = 0;
    m_bSectionsRestored = false;
    ReadStatusFile();
    for (int n = 0; n < tmj::kTMJWindowCount; ++n) {
        if (CvTMJWindows* w = Window(n))
            w->Pane().m_bZoomValid = 0;
        Recompute(n);
        if (n == 2) {
            // Both sample runs exist: each section control starts at the middle of its line, or where the status
            // file left it on the lines it stored (a turn keeps the positions while the turned line's run may be
            // shorter: re-centring there would move every section of that side).
            for (int side : {tmj::kRightSide, tmj::kLeftSide})
                if (CSliceControl* c = SectionControl(side)) {
                    if (!m_bSectionsRestored)
                        c->m_nPosition = m_Samples.Count(side) / 2;
                    KeepSectionPosition(side);
                }
        }
    }
    // The axial window's section markers follow the sections computed after it, and the condyle views' controls the
    // positions given once both sample runs existed.
    for (int n : {tmj::kAxialWindow, 1, 2})
        UpdatePanePicture(n);
    Invalidate(FALSE);
    update();
}

// Stores a computed image in its pane, with three outcomes: out of memory keeps what was there,
// any other failure empties the pane, and success replaces the samples and goes on to Show.
void CvTMJDialog::TakeImage(int n, tmj::TMJViewStatus status, const tmj::TMJImage& image)
{
    CvTMJWindows* w = Window(n);
    if (!w)
        return;
    pl::ScreenPane& p = w->Pane();
    if (status == tmj::TMJViewStatus::OutOfMemory) {
        // The previous picture stays.
        ReportOutOfMemory();
        return;
    }
    // Samples, display pixels and the filtered picture go together and the size becomes 0. Left in
    // part, an old picture could still be drawn: Show stops at the empty sample matrix, while
    // ComposeOwnPicture looks at the display matrices.
    if (status != tmj::TMJViewStatus::Ok) {
        p.m_psRawDisplayMatrix.clear();
        p.m_psRawDisplayMatrixZoom.clear();
        p.m_nWidth = p.m_nHeight = 0;
        p.m_pDisplayMatrix = {};
        p.m_pDisplayMatrixZoom = {};
        p.m_bZoomValid = 0;
        UpdatePanePicture(n);
        w->m_pPane->update();
        return;
    }
    if (pl::SetPaneImage(p, image.samples.data(), image.width, image.height, DisplayBytes())
        == pl::PaneStatus::OutOfMemory) {
        ReportOutOfMemory();
        return;
    }
    // Counts only images that were computed and stored; failures return before this line.
    ++m_nComputations;
    Show(n);
}

void CvTMJDialog::Recompute(int n)
{
    CvTMJWindows* w = Window(n);
    if (!w)
        return;
    tmj::TMJImage image;
    switch (n) {
    case 0:
        TakeImage(n,
                  tmj::ComputeOverview(m_Data.lateral, m_Data.lateralSamples, m_Data.lateralWidth,
                                       m_Data.lateralHeight, image),
                  image);
        break;
    case 1:
    case 2: {
        const int side = n == 1 ? tmj::kRightSide : tmj::kLeftSide;
        // m_Samples is handed in along with the image: the side's sample run comes from this call,
        // so the sections of that side have to be computed after it.
        TakeImage(n,
                  tmj::ComputeCondyleView(Volume(), m_Lines, side, m_nCondyleViewLength, m_nCondyleSlab,
                                          w->m_ViewMode.nMode, m_Samples, image),
                  image);
        break;
    }
    case 3: {
        // Once it exists, the level control decides the slab's thickness and mode. Before that the
        // slab is one slice thick and takes the window's own mode.
        const CSliceControl* level = LevelControl();
        const int thickness = level ? std::max(level->m_nThicknessPixels, 1) : 1;
        const int mode = level ? level->m_nDisplayMode : w->m_ViewMode.nMode;
        TakeImage(n, tmj::ComputeAxialSlab(Volume(), AxialLevel(), thickness, mode, image), image);
        break;
    }
    default: {
        if (!IsSection(n))
            break;
        // The cross-sections show with slot 33's record, its slot field pointing at itself.
        theApp.m_aViewMode[VS_CONDYLPERP].nSlot = VS_CONDYLPERP;
        TakeImage(n, ComputeSection(n, Volume(), image), image);
        break;
    }
    }
}

// Writes nothing but the image it is given and the label of its own window. That is what lets
// RecomputeSections run it for several sections at once, provided no window appears twice in the
// batch.
tmj::TMJViewStatus CvTMJDialog::ComputeSection(int n, const tmj::TMJVolume& volume, tmj::TMJImage& image) const
{
    CvTMJWindows* w = Window(n);
    const int side = tmj::CrossSectionSide(n);
    const CSliceControl* c = SectionControl(side);
    const CSliceControl* left = SectionControl(tmj::kLeftSide);
    tmj::SectionControl control;
    if (c) {
        control.position = c->m_nPosition;
        // Spacing and thickness are held at one pixel or more, whatever the control contains.
        control.spacing = std::max(c->m_nSpacingPixels, 1);
        control.thickness = std::max(c->m_nThicknessPixels, 1);
    }
    const bool mirrored = tmj::CrossSectionMirrored(side, m_bRightTurned != 0, m_bLeftTurned != 0);
    // Both sides take the mode of the left control. OnControlDisplayMode sets the two controls
    // together, so a change that reaches only the right one would have no effect on the sections.
    const int mode = left && left->m_nDisplayMode == kRadiograph ? 1 : 0;
    return tmj::ComputeCrossSection(volume, m_Samples, n, control, mirrored, mode, m_nCondyleViewLength,
                                    m_Data.archFrontX, image, w->m_Label);
}

// Not a plain getter: it also records the zoom in m_dShownZoom, which the overlays and the drags
// use to convert between pixels and voxels, and it may mark the scale as changed for the next
// LayoutControl. A call therefore has to belong to the picture that is about to be shown.
double CvTMJDialog::DisplayZoom(int n)
{
    CvTMJWindows* w = Window(n);
    if (!w)
        return 1.0;
    const pl::ScreenPane& p = w->Pane();
    tmj::TMJZoomInputs in;
    in.window = n;
    in.client = pl::TrimClient(QRect(QPoint(0, 0), w->m_pPane->ClientSize()), pl::ClientTrim::ToMultipleOf4).size();
    in.imageWidth = p.m_nWidth;
    in.imageHeight = p.m_nHeight;
    in.fitHeight = tmj::TMJFitHeight(n, p.m_nHeight, m_Data.tallVolume, m_Data.volume.sliceCount, m_Data.tallTopSlices);
    in.axialZoom = m_dAxialZoom;
    in.crossSectionZoom = m_dCrossSectionZoom;
    if (n == tmj::kSpareWindow) {
        // The spare window is never filtered: mode 1 at zoom 1.0.
        return 1.0;
    }
    bool scaleChanged = false;
    const double z = tmj::TMJDisplayZoom(in, w->m_dBaseZoom, &scaleChanged);
    // The flag is only raised here and never cleared, so a change that is still waiting for
    // LayoutControl is not lost.
    if (scaleChanged)
        w->m_bScaleChanged = 1;
    if (IsSection(n))
        m_dCrossSectionDisplayZoom = z;
    w->m_dShownZoom = z;
    return z;
}

// Brings a pane up to date from samples it already has, without computing them again. The
// unfiltered picture is put up first and the filtered one follows, unless a drag is running or a
// FilterGather collects the window for later.
void CvTMJDialog::Show(int n)
{
    CvTMJWindows* w = Window(n);
    if (!w || n == tmj::kSpareWindow)
        return;
    pl::ScreenPane& p = w->Pane();
    if (p.m_psRawDisplayMatrix.empty())
        return;
    p.m_dZoom = DisplayZoom(n);
    p.m_bWindowLevelDirty = 1;
    ApplyWindowLevel(n);
    UpdatePanePicture(n);
    w->m_pPane->update();
    // During a drag the filter is left out, so a move does not wait for it. The picture stays
    // marked as not valid, and the end of the drag has to show it again. A section shown under a
    // FilterGather is only queued, so the whole stack can be filtered in one batch.
    if (!p.m_bZoomValid && m_nDragMode == pl::kDragNone) {
        if (m_pFilterLater && IsSection(n)) {
            m_pFilterLater->push_back(n);
            return;
        }
        FinishFilters({n});
    }
}

// Zooms and filters the whole batch in one call and then composes each pane again. An empty list
// returns at once, which is the normal case when the windows were shown during a drag.
void CvTMJDialog::FinishFilters(const std::vector<int>& windows)
{
    if (windows.empty())
        return;
    ZoomAndFilter(windows);
    for (int n : windows) {
        CvTMJWindows* w = Window(n);
        if (!w)
            continue;
        ++m_anFilterRuns[std::size_t(n)];
        if (w->Pane().m_bWindowLevelDirty)
            ApplyWindowLevel(n);
        UpdatePanePicture(n);
        w->m_pPane->update();
    }
}

void CvTMJDialog::RefreshCrossSections(bool reset)
{
    for (int n = 4; n <= 21; ++n) {
        // Only a reset throws the filtered pictures away. Otherwise a picture that is still valid
        // stays, and Show just applies the window/level to it.
        if (CvTMJWindows* w = Window(n); w && reset)
            w->Pane().m_bZoomValid = 0;
        theApp.m_aViewMode[VS_CONDYLPERP].nSlot = VS_CONDYLPERP;
        Show(n);
    }
}

// The order matters: both condyle views first for the new sample runs, then the control positions
// taken from them, then all the sections, and last the axial window, whose markers read the
// section labels. Only the 3D box of the given side is updated.
void CvTMJDialog::OnLinesChanged(int side)
{
    WaitCursor wait;
    for (int n : {1, 2}) {
        if (CvTMJWindows* w = Window(n))
            w->Pane().m_bZoomValid = 0;
        Recompute(n);
    }
    // Both stacks go back to the middle of their lines (the sample runs of the views just made), and each condyle
    // view is drawn again with its control and marker lines there.
    for (int s : {tmj::kRightSide, tmj::kLeftSide})
        if (CSliceControl* c = SectionControl(s)) {
            CvTMJWindows* w = Window(s + 1);
            // A run of 81 samples puts the stack at position 40. The window's m_nSlice has to
            // carry the same number as the control.
            c->m_nPosition = m_Samples.Count(s) / 2;
            w->m_nSlice = c->m_nPosition;
            UpdatePanePicture(s + 1);
            w->m_pPane->update();
        }
    RecomputeSections(4, 21);
    UpdateRenderBox(side);
    UpdatePanePicture(tmj::kAxialWindow);
    if (CvTMJWindows* w = Window(tmj::kAxialWindow))
        w->m_pPane->update();
}

void CvTMJDialog::RecomputeSections(int first, int last)
{
    // The sections are computed side by side (one thread each), taken in turn, then zoomed and filtered side by
    // side.
    std::vector<int> sections;
    // The range is cut to 4..21, so no other window can get into the batch.
    for (int n = std::max(first, 4); n <= std::min(last, 21); ++n)
        if (CvTMJWindows* w = Window(n)) {
            w->Pane().m_bZoomValid = 0;
            sections.push_back(n);
        }
    theApp.m_aViewMode[VS_CONDYLPERP].nSlot = VS_CONDYLPERP;
    std::vector<tmj::TMJImage> images(sections.size());
    // Each entry starts as a failure and is overwritten by its own job. Both vectors have their
    // full size before the jobs start, so nothing is reallocated while they write.
    std::vector<tmj::TMJViewStatus> statuses(sections.size(), tmj::TMJViewStatus::NoVolume);
    tmj::TMJVolume one = Volume();
    // The pool already spreads the sections over its threads, so each one is computed with a
    // single thread.
    one.threads = 1;
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    // Job k reads section k and writes only entry k of the two vectors, so the jobs need no lock.
    // The panes are not touched here; that happens in the loop below, one after another.
    pool.ForEach(int(sections.size()), pool.Threads(), [&](int k, int) {
        statuses[std::size_t(k)] = ComputeSection(sections[std::size_t(k)], one, images[std::size_t(k)]);
    });
    std::vector<int> filters;
    {
        // While this lives, Show queues the sections and does not filter them one by one. The
        // block closes before FinishFilters, so the screen's pointer is already null again by
        // then.
        const FilterGather gather(m_pFilterLater, filters);
        for (std::size_t k = 0; k < sections.size(); ++k)
            TakeImage(sections[k], statuses[k], images[k]);
    }
    FinishFilters(filters);
}

void CvTMJDialog::TurnLine(int side)
{
    // Any other side is ignored, since the choice below would take every value that is not the
    // right side for the left one.
    if (side != tmj::kRightSide && side != tmj::kLeftSide)
        return;
    tmj::TurnLine(m_Lines, side, side == tmj::kRightSide ? m_bRightTurned : m_bLeftTurned);
    // The record keeps the turned line's midpoint, as the status file stores it, though the 3D box stays.
    tmj::StoreMidpoint(m_Lines.Line(side));
    if (CvTMJWindows* axial = Window(tmj::kAxialWindow)) {
        UpdatePanePicture(tmj::kAxialWindow);
        axial->m_pPane->update();
    }
    // The side's condyle view and its nine sections again; the section position and the 3D box stay as they are
    // (the position only kept inside the turned line's run, whose length the integer halving may shorten).
    WaitCursor wait;
    const int condyle = side + 1;
    if (CvTMJWindows* w = Window(condyle))
        w->Pane().m_bZoomValid = 0;
    Recompute(condyle);
    KeepSectionPosition(side);
    if (side == tmj::kRightSide)
        RecomputeSections(4, 12);
    else
        RecomputeSections(13, 21);
    // The axial window is composed a second time: the first time showed the turned line, and only
    // now do the section labels exist that its markers are placed by.
    UpdatePanePicture(tmj::kAxialWindow);
    if (CvTMJWindows* axial = Window(tmj::kAxialWindow))
        axial->m_pPane->update();
}

// Holds a side's position inside its sample run and copies it to the condyle window, so that both
// agree. It has to run after the condyle view was computed, because that is where the length of
// the run comes from.
void CvTMJDialog::KeepSectionPosition(int side)
{
    CSliceControl* c = SectionControl(side);
    CvTMJWindows* w = Window(side + 1);
    if (!c || !w)
        return;
    // For a run of 40 samples a position of 50 becomes 39. For an empty run the upper bound is
    // raised to 1, since std::clamp needs a lower bound that is not above the upper one.
    c->m_nPosition = std::clamp(c->m_nPosition, 1, std::max(m_Samples.Count(side) - 1, 1));
    w->m_nSlice = c->m_nPosition;
}

void CvTMJDialog::UpdateRenderBox(int side)
{
    tmj::VolumeExtent extent{m_Data.volume.columns, m_Data.volume.rows, m_Data.volume.sliceCount,
                             m_Data.sliceThickness};
    const tmj::RenderBox box = tmj::UpdateRenderBox(m_Lines, side, extent, AxialLevel());
    // The box is kept even when there is no 3D view; only the hand-over below depends on one.
    m_aRenderBoxes[std::size_t(side)] = box;
    if (!m_pVRWnd || !m_Data.volume.slices)
        return;
    VRRenderParams p;
    p.ppSlices = const_cast<const std::int16_t* const*>(reinterpret_cast<std::int16_t* const*>(m_Data.volume.slices));
    p.nColumns = m_Data.volume.columns;
    p.nRows = m_Data.volume.rows;
    p.nSlices = m_Data.volume.sliceCount;
    p.sFillValue = m_Data.volume.volumeMin;
    p.fVoxelSize = static_cast<float>(m_Data.volume.voxelSize);
    p.nX0 = box.x0;
    p.nY0 = box.y0;
    p.nZ0 = box.z0;
    p.nX1 = box.x1;
    p.nY1 = box.y1;
    p.nZ1 = box.z1;
    p.nReserved = 1; // each half of the view stops its own job
    m_pVRWnd->SetVolume(side, p);
}

// Returns 0 when the view exists afterwards and 1 otherwise. An earlier view is removed first, so
// there is one at most, and every failure path goes through DeleteVRWnd, so a half-made view never
// stays in m_pVRWnd.
int CvTMJDialog::CreateVRWnd()
{
    DeleteVRWnd();
    CvTMJWindows* spare = Window(tmj::kSpareWindow);
    if (!spare)
        return 1;
    // No exception leaves the screen's set-up: a view that cannot be made is simply not there.
    try {
        CScreenPaneWnd* pane = spare->m_pPane;
        // While this attribute is set, Qt delivers mouse events neither to a widget nor to its
        // children, so the 3D view inside the pane would not get any.
        pane->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_pVRWnd = new CvTMJVRWnd(pane, this);
        m_pVRWnd->m_pWindowText = theApp.m_pWindowText;
        m_pVRWnd->m_pLevelText = theApp.m_pLevelText;
        const QSize size = pane->ClientSize();
        const int e = CScreenPaneWnd::kEdge;
        // The view lies inside the pane's edge and is at least 1 x 1, even if the pane has no
        // client area yet.
        if (!m_pVRWnd->Create(RECT{e, e, e + std::max(size.width(), 1), e + std::max(size.height(), 1)})) {
            DeleteVRWnd();
            return 1;
        }
        m_pVRWnd->show();
        m_pVRWnd->raise();
    } catch (...) {
        DeleteVRWnd();
        return 1;
    }
    return 0;
}

void CvTMJDialog::DeleteVRWnd()
{
    if (!m_pVRWnd)
        return;
    // Its jobs are stopped through their own flags and waited for.
    CvTMJVRWnd* view = m_pVRWnd;
    // The member is cleared before the delete, so anything the view's destruction calls back on
    // this screen finds no view and not one that is half destroyed.
    m_pVRWnd = nullptr;
    delete view;
}

// --- Composition ---------------------------------------------------------------------------------------------------

bool CvTMJDialog::ComposeOwnPicture(CScreenPaneWnd& pane)
{
    // False is returned only when the screen has no such window. An empty client area or a picture
    // that cannot be allocated still counts as handled and returns true.
    const int n = pane.m_Pane.m_nIndex;
    CvTMJWindows* w = Window(n);
    if (!w)
        return false;
    pl::ScreenPane& p = pane.m_Pane;
    const QRect client = pl::TrimClient(QRect(QPoint(0, 0), pane.ClientSize()), pl::ClientTrim::ToMultipleOf4);
    QImage& picture = pane.PictureForCompose();
    if (client.isEmpty()) {
        picture = QImage();
        return true;
    }
    // The picture is made again only if its size or format differs; otherwise its memory is reused
    // and just painted black.
    if (picture.size() != client.size() || picture.format() != PictureFormat())
        picture = QImage(client.size(), PictureFormat());
    if (picture.isNull()) {
        ReportOutOfMemory();
        return true;
    }
    picture.fill(Qt::black);
    p.m_rcClient = client;
    w->m_rcImage = QRect();
    // A valid filtered picture already has its final size and is drawn pixel for pixel. Without
    // one the plain picture is stretched to the zoom with smoothing off, which is what is seen
    // during a drag and before the filter has run. The spare window never gets an image.
    const bool zoomed = p.m_bZoomValid && !p.m_pDisplayMatrixZoom.Empty() && n != tmj::kSpareWindow;
    if (zoomed || (!p.m_pDisplayMatrix.Empty() && p.m_nWidth > 0 && p.m_nHeight > 0 && n != tmj::kSpareWindow)) {
        const double z = DisplayZoom(n);
        if (!zoomed)
            p.m_dZoom = z;
        const QSize drawn = zoomed ? QSize(p.m_nZoomWidth, p.m_nZoomHeight) : pl::ZoomedSize(p.m_nWidth, p.m_nHeight, z);
        // The offset moves the picture vertically so that the axial level's row comes to the
        // middle. This is why MoveAxialLevel only has to compose the other panes again and need
        // not compute them.
        const int offset = tmj::TMJLevelOffset(m_Data.volume.sliceCount, AxialLevel(), z);
        const QPoint at = tmj::TMJImageOrigin(n, client.size(), drawn, p.m_ptPan, offset);
        QPainter painter(&picture);
        if (zoomed) {
            painter.drawImage(at, pl::WrapBitmap(p.m_pDisplayMatrixZoom));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRect(at, drawn), pl::WrapBitmap(p.m_pDisplayMatrix));
        }
        // The placement just drawn is what hit tests, overlays and controls work from. It stays a
        // null rectangle when there was no image, and the handle tests check for that.
        w->m_rcImage = QRect(at, drawn);
        p.m_rcImage = w->m_rcImage;
    }
    // The painter above has ended by now. DrawOverlays opens its own on the same picture, and Qt
    // allows only one active painter per image.
    DrawOverlays(n, picture);
    return true;
}

// --- The handle and level drags ------------------------------------------------------------------------------------


QPoint CvTMJDialog::PicturePoint(int n, QPoint client) const
{
    // Mouse points arrive in the screen's coordinates, while image rectangles and grips are kept
    // relative to the pane. For a pane whose client starts at (300, 200), the point (310, 220)
    // becomes (10, 20).
    const CvTMJWindows* w = Window(n);
    return w ? client - w->m_pPane->ClientRectInScreen().topLeft() : client;
}

// True means that the press was used up, not that a drag began: the turn handle and the menu grip
// act at once and leave m_nDragMode alone. The handles on the axial window are tried before the
// level control on the overview.
bool CvTMJDialog::BeginLineOrLevelDrag(QPoint client)
{
    CvTMJWindows* axial = Window(tmj::kAxialWindow);
    if (axial && !m_Samples.records.empty() && !axial->m_rcImage.isNull()
        && axial->m_pPane->ClientRectInScreen().contains(client)) {
        const int handle = tmj::HitTestHandles(AxialOverlayNow(*axial), PicturePoint(tmj::kAxialWindow, client),
                                               kHandleRadius + 2);
        if (handle == tmj::kTurnHandle) {
            // Both lines turn together; each side's stack follows its line.
            TurnLine(tmj::kRightSide);
            TurnLine(tmj::kLeftSide);
            return true;
        }
        if (handle > 0) {
            const tmj::CondyleLine& l = m_Lines.Line(tmj::SideOfHandle(handle));
            // The ends are kept as they were at the press. Each move is applied to them with the
            // whole distance dragged so far, so rounding to voxels does not add up from one move
            // to the next.
            m_anGrabLine = {int(l.x0), int(l.y0), int(l.x1), int(l.y1)};
            m_nDragHandle = handle;
            m_ptGrab = client;
            m_nDragMode = tmj::kDragLineHandle;
            SetCapture();
            return true;
        }
    }
    CvTMJWindows* overview = Window(tmj::kOverviewWindow);
    CSliceControl* level = LevelControl();
    if (!overview || !level || !overview->m_pPane->ClientRectInScreen().contains(client))
        return false;
    // The grips are laid out again first, so the test uses the places that belong to the present
    // pane size and level.
    LayoutControl(tmj::kOverviewWindow);
    // The level control's grips in their order: move, thickness, menu.
    const QPoint at = PicturePoint(tmj::kOverviewWindow, client);
    // Where grips overlap the centre one wins: the thickness and menu grips are tested only if it
    // was missed.
    if (!NearGrip(at, level->m_ptCentreGrip)) {
        if (NearGrip(at, level->m_ptBarGrip)) {
            // The axial slab's thickness; the drag is not captured (the press's own grab ends it).
            m_nGrabThickness = level->m_nThicknessPixels;
            m_ptGrab = client;
            m_nDragMode = tmj::kDragLevelThickness;
            level->m_bHighlight = 1;
            if (CvTMJWindows* axial = Window(tmj::kAxialWindow))
                axial->Pane().m_bZoomValid = 0;
            UpdatePanePicture(tmj::kOverviewWindow);
            overview->m_pPane->update();
            return true;
        }
        if (NearGrip(at, level->m_ptArrowGrip)) {
            OpenControlMenu(*level, client);
            return true;
        }
    }
    const tmj::LevelControlPlacement place{QRect(level->m_rcMarker.left, level->m_rcMarker.top,
                                                 level->m_rcMarker.Width(), level->m_rcMarker.Height()),
                                           QRect(level->m_rcView.left, level->m_rcView.top, level->m_rcView.Width(),
                                                 level->m_rcView.Height()),
                                           level->m_dScale, level->m_nPosition, level->m_nFirstIndex};
    // A press that misses all the grips can still take the control by its body; if
    // HitTestLevelControl refuses too, the press is left to the next handler.
    if (!NearGrip(at, level->m_ptCentreGrip) && !tmj::HitTestLevelControl(place, at, 3))
        return false;
    m_nGrabLevel = AxialLevel();
    m_ptGrab = client;
    m_nDragMode = tmj::kDragLevel;
    SetCapture();
    return true;
}

void CvTMJDialog::DragLineOrLevel(QPoint client)
{
    if (m_nDragMode == tmj::kDragLineHandle) {
        // The dragged handle is the one under the mouse: the cross, and its readout drawn where the move leaves it.
        m_nHoverHandle = m_nDragHandle;
        if (m_nHoverCursor != tmj::kCursorHandle)
            SetHoverCursor(tmj::kCursorHandle);
        const CvTMJWindows* axial = Window(tmj::kAxialWindow);
        const double zoom = axial && axial->m_dShownZoom > 0.0 ? axial->m_dShownZoom : 1.0;
        const QPoint at = pl::ClampToPane(client, axial->m_pPane->ClientRectInScreen());
        const int side = tmj::SideOfHandle(m_nDragHandle);
        const tmj::CondyleLine was = m_Lines.Line(side);
        tmj::MoveHandle(m_Lines, m_nDragHandle, m_anGrabLine, tmj::DragVoxels(at.x() - m_ptGrab.x(), zoom),
                        tmj::DragVoxels(at.y() - m_ptGrab.y(), zoom));
        const tmj::CondyleLine& now = m_Lines.Line(side);
        // A move that ends on the same voxels leaves the line unchanged, so no new view is asked
        // for.
        if (now.x0 == was.x0 && now.y0 == was.y0 && now.x1 == was.x1 && now.y1 == was.y1)
            return;
        // The side's condyle view follows the line while it is dragged. It is made once the moves that have arrived
        // are taken: from the line where the newest of them left it, the ones before it never computed.
        if (!m_bLineViewPending) {
            // The flag allows one queued call at a time: moves that arrive before it runs only
            // change the line, and ShowDraggedLine clears the flag so the next move can queue
            // again.
            m_bLineViewPending = true;
            QMetaObject::invokeMethod(this, [this] { ShowDraggedLine(); }, Qt::QueuedConnection);
        }
        return;
    }
    CvTMJWindows* overview = Window(tmj::kOverviewWindow);
    CSliceControl* level = LevelControl();
    if (!overview || !level)
        return;
    if (m_nDragMode == tmj::kDragLevelThickness) {
        const int t = tmj::DragThickness(m_nGrabThickness, m_ptGrab.y(), client.y());
        // The slab is computed again for a new number of pixels only, and not for each mouse move.
        if (t == level->m_nThicknessPixels)
            return;
        level->m_nThicknessPixels = t;
        // Pixels and millimetres are kept in step: 5 pixels of 0.4 mm voxels make 2 mm.
        level->m_dThickness = t * m_Data.volume.voxelSize;
        Recompute(tmj::kAxialWindow);
        UpdatePanePicture(tmj::kOverviewWindow);
        overview->m_pPane->update();
        return;
    }
    // The new level is worked out from the level and the mouse position at the press, not from the
    // level of the previous move.
    MoveAxialLevel(tmj::DragLevel(m_nGrabLevel, m_ptGrab.y(), client.y(),
                                  level->m_dScale > 0.0 ? level->m_dScale : 1.0, LowestAxialLevel(),
                                  m_Data.volume.sliceCount - 1));
}

void CvTMJDialog::ShowDraggedLine()
{
    // The exchange clears the flag in every case. A call still queued when the button is released
    // finds it cleared or the drag mode gone and does nothing, since the release computes the
    // views itself.
    if (!std::exchange(m_bLineViewPending, false) || m_nDragMode != tmj::kDragLineHandle)
        return;
    // The dragged side's condyle view from the line as it lies now (shown unzoomed and unfiltered while the drag
    // runs), then the axial window with the line and its handles.
    const int side = tmj::SideOfHandle(m_nDragHandle);
    Recompute(side + 1);
    if (CvTMJWindows* axial = Window(tmj::kAxialWindow)) {
        UpdatePanePicture(tmj::kAxialWindow);
        axial->m_pPane->update();
    }
}

// The lowest level is 1, or tallTopSlices on a tall volume. The level drag and MoveAxialLevel both
// ask here, so they agree on the range.
int CvTMJDialog::LowestAxialLevel() const { return m_Data.tallVolume ? std::max(m_Data.tallTopSlices, 1) : 1; }

// Returns true only if the level really changed, in which case windows 0 to 21 have been brought
// up to date. DragPanTo relies on this: on false it has to compose the panned windows itself. The
// 3D boxes are not moved here; that is left to the end of the drag.
bool CvTMJDialog::MoveAxialLevel(int level)
{
    // The upper bound is raised to the lowest level when a volume has too few slices, so that
    // std::clamp gets bounds in the right order.
    level = std::clamp(level, LowestAxialLevel(), std::max(m_Data.volume.sliceCount - 1, LowestAxialLevel()));
    CvTMJWindows* overview = Window(tmj::kOverviewWindow);
    if (!overview || level == AxialLevel())
        return false;
    // The window and its control have to get the new level before the slab is computed, because
    // AxialLevel reads the window.
    overview->m_nSlice = level;
    if (CSliceControl* c = LevelControl())
        c->m_nPosition = level;
    // The axial slab at the new level; the other windows move their level row to the middle, unfiltered.
    Recompute(tmj::kAxialWindow);
    for (int n = 0; n <= 21; ++n)
        if (n != tmj::kAxialWindow)
            if (CvTMJWindows* w = Window(n)) {
                UpdatePanePicture(n);
                w->m_pPane->update();
            }
    return true;
}

void CvTMJDialog::EndLineOrLevelDrag()
{
    const int mode = m_nDragMode;
    // The mode is put back before anything is shown, because Show leaves the filter out as long as
    // a drag mode is set.
    m_nDragMode = pl::kDragNone;
    ReleaseCapture();
    if (mode == tmj::kDragLineHandle) {
        // The side is taken from the handle before the handle is cleared.
        const int side = tmj::SideOfHandle(m_nDragHandle);
        m_nDragHandle = 0;
        // The release makes every view from the line where the last move left it.
        m_bLineViewPending = false;
        OnLinesChanged(side);
        return;
    }
    if (CSliceControl* level = LevelControl())
        level->m_bHighlight = 0;
    if (mode == tmj::kDragLevelThickness) {
        // The axial slab was marked as not valid when the drag began, so this filters it at its
        // final thickness.
        ShowStaleWindows();
        if (CvTMJWindows* overview = Window(tmj::kOverviewWindow)) {
            UpdatePanePicture(tmj::kOverviewWindow);
            overview->m_pPane->update();
        }
        return;
    }
    // The 3D boxes depend on the axial level, so both follow once the drag is over and not at each
    // step of it.
    UpdateRenderBox(tmj::kRightSide);
    UpdateRenderBox(tmj::kLeftSide);
    // The axial slab was shown unfiltered while the level moved.
    if (CvTMJWindows* w = Window(tmj::kAxialWindow))
        w->Pane().m_bZoomValid = 0;
    Show(tmj::kAxialWindow);
}

// --- The section controls' drags, the cursors and the hover readout ------------------------------------------------

bool CvTMJDialog::HitSectionGrip(QPoint client, int& side, int& part) const
{
    // Looks only at the condyle view under the mouse. Where grips overlap, the order of the list
    // decides: move, then menu, then thickness. The two outputs are written only on a hit, so a
    // caller must not use them after false.
    for (int s : {tmj::kLeftSide, tmj::kRightSide}) {
        const CSliceControl* c = SectionControl(s);
        const CvTMJWindows* w = Window(s + 1);
        if (!c || !w || !w->m_pPane->ClientRectInScreen().contains(client))
            continue;
        const QPoint at = PicturePoint(s + 1, client);
        const struct {
            CPoint grip;
            int part;
        } grips[] = {{c->m_ptCentreGrip, kGripMove}, {c->m_ptArrowGrip, kGripMenu}, {c->m_ptBarGrip, kGripThickness}};
        for (const auto& g : grips)
            if (NearGrip(at, g.grip)) {
                side = s;
                part = g.part;
                return true;
            }
    }
    return false;
}

bool CvTMJDialog::OverControlGrip(QPoint client) const
{
    int side = 0, part = 0;
    if (HitSectionGrip(client, side, part))
        return true;
    const CSliceControl* level = LevelControl();
    const CvTMJWindows* overview = Window(tmj::kOverviewWindow);
    if (!level || !overview || !overview->m_pPane->ClientRectInScreen().contains(client))
        return false;
    const QPoint at = PicturePoint(tmj::kOverviewWindow, client);
    for (const CPoint& g : {level->m_ptCentreGrip, level->m_ptBarGrip, level->m_ptArrowGrip})
        if (NearGrip(at, g))
            return true;
    return false;
}

// Gathers the panes' rectangles, their images, the grips and the handle under the mouse, and
// leaves the choice to ChooseCursor. The press uses the same answer as the hover, so the cursor
// that is shown and the action that starts agree.
tmj::TMJHover CvTMJDialog::HoverAt(QPoint client) const
{
    tmj::TMJHoverInputs in;
    for (int n = 0; n < tmj::kTMJWindowCount; ++n)
        if (const CvTMJWindows* w = Window(n)) {
            const QRect r = w->m_pPane->ClientRectInScreen();
            in.windows[std::size_t(n)] = r;
            // m_rcImage is relative to its pane, so it is moved to the screen's coordinates, in
            // which the mouse point is given.
            in.images[std::size_t(n)] = w->m_rcImage.translated(r.topLeft());
        }
    in.point = client;
    in.overControl = OverControlGrip(client);
    in.lineDrag = m_nDragMode == tmj::kDragLineHandle;
    const CvTMJWindows* axial = Window(tmj::kAxialWindow);
    if (axial && !m_Samples.records.empty() && !axial->m_rcImage.isNull()
        && axial->m_pPane->ClientRectInScreen().contains(client))
        in.handle = tmj::HitTestHandles(AxialOverlayNow(*axial), PicturePoint(tmj::kAxialWindow, client), kGripReach);
    return tmj::ChooseCursor(in);
}

void CvTMJDialog::SetHoverCursor(int cursor)
{
    // Remembered so that a running handle drag can tell that the cross is already set and does not
    // set it again on every move.
    m_nHoverCursor = cursor;
    if (cursor == tmj::kCursorHandle) {
        setCursor(Qt::CrossCursor);
        return;
    }
    SetPaneCursor(cursor);
}

bool CvTMJDialog::BeginSectionDrag(QPoint client)
{
    int side = 0, part = 0;
    if (!HitSectionGrip(client, side, part))
        return false;
    // HitSectionGrip found the grip through this same control, so it exists here.
    CSliceControl* c = SectionControl(side);
    if (part == kGripMenu) {
        OpenControlMenu(*c, client);
        return true;
    }
    const bool thickness = part == kGripThickness;
    const bool right = side == tmj::kRightSide;
    m_nDragMode = thickness ? (right ? tmj::kDragRightThickness : tmj::kDragLeftThickness)
                            : (right ? tmj::kDragRightSections : tmj::kDragLeftSections);
    m_ptGrab = client;
    // Position and thickness are both noted, whichever is dragged; DragSection measures each move
    // from these values and the press point.
    m_nGrabPosition = c->m_nPosition;
    m_nGrabThickness = c->m_nThicknessPixels;
    c->m_bHighlight = 1;
    SetHoverCursor(pl::kCursorArrow);
    // The thickness drags are not captured: the press's own grab ends them.
    if (!thickness)
        SetCapture();
    return true;
}

// Moves only the control on its condyle view. The cross-sections are left as they are until
// EndSectionDrag, so a move costs one pane to compose and no computation.
void CvTMJDialog::DragSection(QPoint client)
{
    const bool right = m_nDragMode == tmj::kDragRightSections || m_nDragMode == tmj::kDragRightThickness;
    const int side = right ? tmj::kRightSide : tmj::kLeftSide;
    CSliceControl* c = SectionControl(side);
    CvTMJWindows* w = Window(side + 1);
    if (!c || !w)
        return;
    if (m_nDragMode == tmj::kDragRightSections || m_nDragMode == tmj::kDragLeftSections) {
        const double zoom = w->m_dShownZoom > 0.0 ? w->m_dShownZoom : 1.0;
        const int position = tmj::DragSectionPosition(m_nGrabPosition, m_ptGrab.x(), client.x(), zoom,
                                                      m_Samples.Count(side));
        if (position == c->m_nPosition)
            return;
        c->m_nPosition = position;
        w->m_nSlice = position;
    } else {
        const int t = tmj::DragThickness(m_nGrabThickness, m_ptGrab.x(), client.x());
        if (t == c->m_nThicknessPixels && t == c->m_nSpacingPixels)
            return;
        // Spacing follows thickness, so neighbouring slabs touch without gap or overlap: 4 pixels
        // of 0.25 mm voxels give 1 mm for both.
        c->m_nThicknessPixels = c->m_nSpacingPixels = t;
        c->m_dThickness = c->m_dSpacing = t * m_Data.volume.voxelSize;
    }
    w->m_bScaleChanged = 1;
    UpdatePanePicture(side + 1);
    w->m_pPane->update();
}

void CvTMJDialog::EndSectionDrag()
{
    const int mode = m_nDragMode;
    m_nDragMode = pl::kDragNone;
    ReleaseCapture();
    const bool right = mode == tmj::kDragRightSections || mode == tmj::kDragRightThickness;
    CSliceControl* c = SectionControl(right ? tmj::kRightSide : tmj::kLeftSide);
    CSliceControl* other = SectionControl(right ? tmj::kLeftSide : tmj::kRightSide);
    if (c) {
        // The control no longer drawn as the one being dragged.
        c->m_bHighlight = 0;
        if (CvTMJWindows* w = Window(right ? 1 : 2)) {
            UpdatePanePicture(w->m_nIndex);
            w->m_pPane->update();
        }
    }
    WaitCursor wait;
    // Moving a stack concerns the nine sections of its own side. A change of thickness is shared,
    // so the range is widened below to all eighteen.
    int first = right ? 4 : 13, last = right ? 12 : 21;
    if (mode == tmj::kDragRightThickness || mode == tmj::kDragLeftThickness) {
        // Both stacks keep one thickness, and their spacing equals it.
        if (c && other) {
            // Copied before the sections are computed, since the other side's sections read their
            // spacing and thickness from this control.
            other->m_nThicknessPixels = other->m_nSpacingPixels = c->m_nThicknessPixels;
            other->m_dThickness = other->m_dSpacing = c->m_dThickness;
        }
        first = 4;
        last = 21;
        for (int n : {1, 2})
            if (CvTMJWindows* w = Window(n)) {
                w->m_bScaleChanged = 1;
                UpdatePanePicture(n);
                w->m_pPane->update();
            }
    }
    for (int n = first; n <= last; ++n) {
        if (CvTMJWindows* w = Window(n))
            w->Pane().m_bZoomValid = 0;
        Recompute(n);
    }
    // The axial window shows the sections' places as markers, so it is composed after their labels
    // are new.
    UpdatePanePicture(tmj::kAxialWindow);
    if (CvTMJWindows* w = Window(tmj::kAxialWindow))
        w->m_pPane->update();
}

// The level control and the section controls send the same command numbers, so
// OnControlDisplayMode can tell only from m_bMenuOpen which of them a command is meant for.
void CvTMJDialog::OpenControlMenu(CSliceControl& control, QPoint client)
{
    // Only the control whose menu opens is marked: a command from it never reaches another control whose menu was
    // dismissed before. The control clears its own mark when its menu closes without a command.
    for (CSliceControl* c : {LevelControl(), SectionControl(tmj::kRightSide), SectionControl(tmj::kLeftSide)})
        if (c)
            c->m_bMenuOpen = 0;
    control.m_ptClick = CPoint(client.x(), client.y());
    control.OnContextMenu();
}

void CvTMJDialog::OpenDisplayModeMenu(int window, QPoint client)
{
    CMenuEx menu(this);
    if (!menu.LoadMenu(kDisplayModeMenu))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    const CvTMJWindows* w = Window(window);
    // A missing window gives -1, which checks neither entry.
    const int mode = w ? w->m_ViewMode.nMode : -1;
    if (mode == 0)
        popup->CheckMenuItem(ID_CONDYLE_AS_MIP, MF_BYCOMMAND | MF_CHECKED);
    else if (mode == 1)
        popup->CheckMenuItem(ID_CONDYLE_AS_RADIOGRAPH, MF_BYCOMMAND | MF_CHECKED);
    const QPoint g = mapToGlobal(client);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, g.x(), g.y(), this);
}

// A window/level drag on one pane changes a pair that others show too: all eighteen sections share
// one, and so do the two condyle views. The dragged pane itself is skipped, as the base class's
// move has already dealt with it.
void CvTMJDialog::ShowPairSharers(int n)
{
    if (IsSection(n)) {
        for (int k = 4; k <= 21; ++k)
            if (k != n)
                Show(k);
    } else if (n == 1 || n == 2) {
        Show(n == 1 ? 2 : 1);
    }
}

void CvTMJDialog::OnLButtonDown(UINT flags, CPoint point)
{
    const QPoint p(point.x, point.y);
    if (m_nDragMode == pl::kDragNone) {
        // A press on a line's handle keeps that handle's readout for the drag; any other press removes it.
        const int hover = m_nHoverHandle;
        m_nHoverHandle = 0;
        // The second test runs only if the first did not take the press, so line handles and the
        // level control go before the section grips.
        const bool taken = BeginLineOrLevelDrag(p) || BeginSectionDrag(p);
        if (m_nDragMode == tmj::kDragLineHandle)
            m_nHoverHandle = m_nDragHandle;
        // The axial window is composed again only if the readout appears, changes or goes away.
        if (m_nHoverHandle != hover)
            if (CvTMJWindows* axial = Window(tmj::kAxialWindow)) {
                UpdatePanePicture(tmj::kAxialWindow);
                axial->m_pPane->update();
            }
        if (taken)
            return;
        const tmj::TMJHover h = HoverAt(p);
        m_nPressWindow = h.window;
        if (h.cursor == tmj::kCursorMenu) {
            OpenDisplayModeMenu(h.window, p);
            return;
        }
        // Window 22 and the controls' other grips start nothing.
        if (h.cursor == tmj::kCursorSpare || (h.window >= 0 && h.cursor == pl::kCursorArrow))
            return;
        // Zoom and pan drags of this screen cover windows 1 to 21. The overview has neither, and a
        // press that none of these branches takes goes on to the base class.
        if (h.cursor == pl::kCursorZoom && h.window >= 1 && h.window <= 21) {
            BeginZoomDrag(h.window, p);
            return;
        }
        if (h.cursor == pl::kCursorPan && h.window >= 1 && h.window <= 21) {
            BeginPanDrag(h.window, p);
            return;
        }
    }
    CScreenDialog::OnLButtonDown(flags, point);
}

void CvTMJDialog::OnMouseMove(UINT flags, CPoint point)
{
    const QPoint p(point.x, point.y);
    if (m_nDragMode == tmj::kDragLineHandle || m_nDragMode == tmj::kDragLevel
        || m_nDragMode == tmj::kDragLevelThickness) {
        DragLineOrLevel(p);
        return;
    }
    if (m_nDragMode == pl::kDragZoom) {
        DragZoomTo(p);
        return;
    }
    if (m_nDragMode == pl::kDragPan) {
        DragPanTo(p);
        return;
    }
    // The range test needs the four section drag modes to be consecutive, with kDragLeftSections
    // the lowest and kDragRightThickness the highest.
    if (m_nDragMode >= tmj::kDragLeftSections && m_nDragMode <= tmj::kDragRightThickness) {
        DragSection(p);
        return;
    }
    // The mode is noted before the base class handles the move, and the branches below go by that
    // value.
    const int mode = m_nDragMode;
    CScreenDialog::OnMouseMove(flags, point);
    if (mode == pl::kDragWindowLevel) {
        ShowPairSharers(m_nPressWindow);
        return;
    }
    if (mode != pl::kDragNone)
        return;
    const tmj::TMJHover h = HoverAt(p);
    SetHoverCursor(h.cursor);
    // A handle under the mouse shows where it lies in mm; moving away removes the readout.
    int handle = 0;
    if (h.cursor == tmj::kCursorHandle)
        if (const CvTMJWindows* axial = Window(tmj::kAxialWindow))
            handle = tmj::HitTestHandles(AxialOverlayNow(*axial), PicturePoint(tmj::kAxialWindow, p), kGripReach);
    // The axial window is composed again only when the handle under the mouse changes, not on
    // every move.
    if (handle != m_nHoverHandle) {
        m_nHoverHandle = handle;
        UpdatePanePicture(tmj::kAxialWindow);
        if (CvTMJWindows* axial = Window(tmj::kAxialWindow))
            axial->m_pPane->update();
    }
}

void CvTMJDialog::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_nDragMode == tmj::kDragLineHandle || m_nDragMode == tmj::kDragLevel
        || m_nDragMode == tmj::kDragLevelThickness) {
        EndLineOrLevelDrag();
        return;
    }
    if (m_nDragMode == pl::kDragZoom) {
        EndZoomDrag();
        return;
    }
    if (m_nDragMode == pl::kDragPan) {
        EndPanDrag();
        return;
    }
    if (m_nDragMode >= tmj::kDragLeftSections && m_nDragMode <= tmj::kDragRightThickness) {
        EndSectionDrag();
        return;
    }
    CScreenDialog::OnLButtonUp(flags, point);
}

void CvTMJDialog::AdjustZone(int index, const QPoint& client, pl::Zone& zone) const
{
    // Only the overview's zones are changed, and a zone marked with leave is kept as it is.
    if (index != tmj::kOverviewWindow || zone.leave)
        return;
    const CvTMJWindows* w = Window(index);
    const bool onImage = w && w->m_rcImage.translated(w->m_pPane->ClientRectInScreen().topLeft()).contains(client);
    // The whole image of the overview serves for window/level; beside the image the default zone
    // applies.
    zone = onImage ? pl::Zone{pl::kCursorWindowLevel, pl::kCursorWindowLevelDrag, pl::kDragWindowLevel, false}
                   : pl::Zone{};
}

void CvTMJDialog::BeginZoomDrag(int window, QPoint client)
{
    CvTMJWindows* w = Window(window);
    if (!w)
        return;
    m_nPressWindow = window;
    m_ptGrab = client;
    // Three kinds of zoom exist: one for the axial window, one shared by all the sections, and a
    // base zoom for each condyle view. The drag starts from the one that the pressed window uses.
    m_dGrabZoom = window == tmj::kAxialWindow ? m_dAxialZoom
                  : IsSection(window)         ? m_dCrossSectionZoom
                                              : w->m_dBaseZoom;
    m_nDragMode = pl::kDragZoom;
    // Marked as not valid so that the unfiltered picture is drawn during the drag and
    // ShowStaleWindows finds the window afterwards.
    w->Pane().m_bZoomValid = 0;
    SetPaneCursor(pl::kCursorZoomDrag);
    SetCapture();
}

void CvTMJDialog::DragZoomTo(QPoint client)
{
    const int n = m_nPressWindow;
    CvTMJWindows* w = Window(n);
    if (!w)
        return;
    // The drag measures from the press point, kept inside the window.
    const QPoint at = pl::ClampToPane(client, w->m_pPane->ClientRectInScreen());
    const double f = tmj::DragZoom(m_dGrabZoom, m_ptGrab.y(), at.y(), m_Data.volume.voxelSize);
    if (n == tmj::kAxialWindow) {
        m_dAxialZoom = f;
        Show(n);
    } else if (IsSection(n)) {
        // The zoom is shared, so all eighteen sections are shown again, not just the dragged one.
        m_dCrossSectionZoom = f;
        for (int k = 4; k <= 21; ++k)
            if (CvTMJWindows* section = Window(k)) {
                section->Pane().m_bZoomValid = 0;
                Show(k);
            }
    } else {
        w->m_dBaseZoom = f;
        // Tells LayoutControl to give the section control the new zoom; without it the control
        // would go on using its old scale.
        w->m_bScaleChanged = 1;
        w->Pane().m_bZoomValid = 0;
        Show(n);
    }
}

void CvTMJDialog::EndZoomDrag()
{
    // The mode has to be cleared before ShowStaleWindows, or Show would take the drag as still
    // running and filter nothing.
    m_nDragMode = pl::kDragNone;
    ReleaseCapture();
    WaitCursor wait;
    ShowStaleWindows();
}

void CvTMJDialog::BeginPanDrag(int window, QPoint client)
{
    CvTMJWindows* w = Window(window);
    if (!w)
        return;
    m_nPressWindow = window;
    m_ptGrab = client;
    m_ptGrabPan = w->Pane().m_ptPan;
    // Outside the axial window the vertical part moves the axial level: the axial slab is made again as it goes.
    m_nGrabLevel = AxialLevel();
    if (window != tmj::kAxialWindow)
        if (CvTMJWindows* axial = Window(tmj::kAxialWindow))
            axial->Pane().m_bZoomValid = 0;
    m_nDragMode = pl::kDragPan;
    SetPaneCursor(pl::kCursorPanDrag);
    SetCapture();
}

void CvTMJDialog::DragPanTo(QPoint client)
{
    const int n = m_nPressWindow;
    CvTMJWindows* w = Window(n);
    if (!w)
        return;
    SetPaneCursor(pl::kCursorPanDrag);
    // The drag measures from the press point, kept inside the window; the pan values grow against the pointer.
    const QPoint at = pl::ClampToPane(client, w->m_pPane->ClientRectInScreen());
    // For a press at x 200 and the mouse at 230, dx is -30, and the axial pan becomes 30 less than
    // at the press.
    const int dx = m_ptGrab.x() - at.x(), dy = m_ptGrab.y() - at.y();
    if (n == tmj::kAxialWindow) {
        w->Pane().m_ptPan = QPoint(m_ptGrabPan.x() + dx, m_ptGrabPan.y() + dy);
        UpdatePanePicture(n);
        w->m_pPane->update();
        return;
    }
    if (IsSection(n)) {
        // One pan for all eighteen: the right sections are placed the mirrored way, so the dragged side follows.
        const int e = n <= 12 ? dx : -dx;
        // With dx = -30 on a right section, e is -30 and the pan grows by 30; on a left section e
        // is 30 and the pan shrinks by 30. All eighteen get the same value.
        for (int k = 4; k <= 21; ++k)
            if (CvTMJWindows* section = Window(k))
                section->Pane().m_ptPan.setX(m_ptGrabPan.x() - e);
    } else {
        w->Pane().m_ptPan.setX(m_ptGrabPan.x() + dx);
    }
    // Dragging up by 10 pixels gives dy = 10 and a level 10 higher. If the level changed,
    // MoveAxialLevel has composed the panned windows as well, so nothing is left to do.
    if (MoveAxialLevel(m_nGrabLevel + dy))
        return;
    // The level stayed: only the panned windows are placed again.
    for (int k = 1; k <= 21; ++k)
        if (CvTMJWindows* v = Window(k); v && k != tmj::kAxialWindow && (IsSection(n) ? IsSection(k) : k == n)) {
            UpdatePanePicture(k);
            v->m_pPane->update();
        }
}

void CvTMJDialog::EndPanDrag()
{
    const int n = m_nPressWindow;
    m_nDragMode = pl::kDragNone;
    ReleaseCapture();
    // The 3D boxes lie about the axial level: they follow it when the drag moved it.
    if (n != tmj::kAxialWindow && AxialLevel() != m_nGrabLevel) {
        UpdateRenderBox(tmj::kRightSide);
        UpdateRenderBox(tmj::kLeftSide);
    }
    WaitCursor wait;
    ShowStaleWindows();
}

// Shows the windows that have samples but no valid filtered picture, which is the state drags
// leave behind. The other windows are filtered within Show, while the sections are gathered and
// filtered as one batch at the end. It has no filtering effect while a drag mode is set.
void CvTMJDialog::ShowStaleWindows()
{
    std::vector<int> filters;
    {
        const FilterGather gather(m_pFilterLater, filters);
        for (int n = 0; n <= 21; ++n)
            if (CvTMJWindows* w = Window(n); w && !w->Pane().m_bZoomValid && !w->Pane().m_psRawDisplayMatrix.empty())
                Show(n);
    }
    FinishFilters(filters);
}

void CvTMJDialog::DrawOverlays(int n, QImage& picture)
{
    CvTMJWindows* w = Window(n);
    if (!w || n == tmj::kSpareWindow)
        return;
    QPainter painter(&picture);
    CDC dc(&painter);
    const int width = picture.width(), height = picture.height();
    if (n >= 1 && n <= 21 && n != tmj::kAxialWindow) {
        // The axial level's row lies at the middle: dotted across it.
        painter.setPen(QColor(0, 0, 255));
        const int left = w->m_rcImage.isNull() ? 0 : w->m_rcImage.left();
        // The dots are 5 pixels apart: a picture 101 pixels wide with its image at the left edge
        // gets 21 of them, at 0 to 100.
        for (int k = 0; k < (width - 1) / 5 + 1; ++k)
            painter.drawPoint(left + 5 * k, height / 2);
        unsigned lc = 0, rc = 0;
        if (tmj::FrameBarColours(n, lc, rc)) {
            painter.fillRect(QRect(1, 0, 2, height), QColor::fromRgb(lc));
            painter.fillRect(QRect(width - 2, 0, 2, height), QColor::fromRgb(rc));
        }
        // A label without a distance holds kNoDistance or less, and then no number is drawn.
        if (IsSection(n) && w->m_Label.distance > tmj::kNoDistance) {
            painter.setPen(QColor(255, 255, 0));
            painter.drawText(QPoint(1, height - 20 + painter.fontMetrics().ascent()),
                             QString::asprintf("%3.2f", w->m_Label.distance));
        }
        if (n == 1 || n == 2) {
            const RECT band{0, 0, width, kLabelBand};
            DrawOutlinedText(&dc, vx::res::LoadString(n == 1 ? kRightCondyleText : kLeftCondyleText), band,
                             RGB(0, 0, 255), RGB(255, 255, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    if (n == tmj::kAxialWindow && !m_Samples.records.empty() && !w->m_rcImage.isNull())
        DrawAxialOverlays(*w, painter, dc, width, height);
    if (n <= 2 && w->m_pControl) {
        // The control is laid out just before it is drawn, from the image rectangle that was set
        // for this picture.
        LayoutControl(n);
        w->m_pControl->Draw(&dc);
    }
}

void CvTMJDialog::DrawPaneOverlays(int index, QImage& picture)
{
    CvTMJWindows* w = Window(index);
    if (!w || index == tmj::kSpareWindow)
        return;
    // The pane holds the key's copy (its zoom, no pan) while this runs: the image lies at the origin at that zoom.
    const QRect image = w->m_rcImage;
    const double zoom = w->m_dShownZoom;
    const int hover = m_nHoverHandle;
    // DrawOverlays takes the placement from the window's members, so they are replaced for the
    // time of the call and put back below. Leaving them changed would misplace the hit tests on
    // the screen.
    w->m_rcImage = QRect(QPoint(0, 0), picture.size());
    w->m_dShownZoom = w->Pane().m_dZoom > 0.0 ? w->Pane().m_dZoom : 1.0;
    // Handle 0 means none, which keeps the hover lines and their readout out of the picture.
    m_nHoverHandle = 0;
    DrawOverlays(index, picture);
    if (index == tmj::kOverviewWindow) {
        QPainter painter(&picture);
        painter.setPen(QColor(255, 255, 0));
        painter.drawText(QPoint(10, picture.height() / 2),
                         QLatin1Char(' ') + vx::res::LoadString(kPatientText) + QLatin1Char(' '));
    }
    w->m_rcImage = image;
    w->m_dShownZoom = zoom;
    m_nHoverHandle = hover;
    // The controls were laid out for the key's picture: again for the window.
    if (index <= 2)
        LayoutControl(index);
}

// False means that this window is not composed here: only the axial window and the sections are.
// True with an empty result means that the picture has no size or could not be allocated.
bool CvTMJDialog::ComposeKeyPicture(int index, const pl::KeyZoomed& zoomed, bool overlays, int bytesPerPixel,
                                    KeyPicture& out)
{
    CvTMJWindows* w = Window(index);
    if (!w || (index != tmj::kAxialWindow && !IsSection(index)))
        return false;
    out = KeyPicture{};
    const double z = zoomed.zoom;
    const QSize client = w->m_pPane->ClientSize();
    const QSize drawn(zoomed.width, zoomed.height);
    const double shown = w->m_dShownZoom > 0.0 ? w->m_dShownZoom : z;
    const QSize size = tmj::TMJKeyPictureSize(index, client, drawn, z, shown);
    if (size.isEmpty())
        return true;
    QImage picture(size, PictureFormat());
    if (picture.isNull())
        return true;
    picture.fill(Qt::black);
    // Placed as on screen: the pan (scaled like the picture for the sections) and the level row at the middle.
    const double f = IsSection(index) ? z / shown : 1.0;
    // A section shown at zoom 2 and composed at zoom 1 has f = 0.5, so a pan of 40 becomes 20. The
    // axial pan is used unscaled.
    const QPoint stored = w->Pane().m_ptPan;
    const QPoint pan(int(stored.x() * f), int(stored.y() * f));
    const int offset = tmj::TMJLevelOffset(m_Data.volume.sliceCount, AxialLevel(), z);
    const QPoint at = tmj::TMJImageOrigin(index, size, drawn, pan, offset);
    {
        QPainter painter(&picture);
        painter.drawImage(at, pl::WrapBitmap(zoomed.display));
    }
    if (overlays) {
        // The window's annotations drawn for the key's image, then the window's own placement back.
        const QRect image = w->m_rcImage;
        const double shownBefore = w->m_dShownZoom;
        const int hover = m_nHoverHandle;
        const QString readout = m_szHoverReadout;
        w->m_rcImage = QRect(at, drawn);
        w->m_dShownZoom = z;
        m_nHoverHandle = 0;
        DrawOverlays(index, picture);
        w->m_rcImage = image;
        w->m_dShownZoom = shownBefore;
        m_nHoverHandle = hover;
        // DrawAxialOverlays empties the readout when no handle is hovered, so the text belonging
        // to the screen is put back too.
        m_szHoverReadout = readout;
    }
    TakeKeyPicture(picture, bytesPerPixel, out);
    out.zoom = z;
    return true;
}

// Lays the overlay out from the window's present placement. Drawing, the press and the hover all
// come through here, so a handle is hit where it is drawn.
tmj::AxialOverlay CvTMJDialog::AxialOverlayNow(const CvTMJWindows& w) const
{
    const tmj::AxialPlacement place{w.m_rcImage.topLeft(), w.m_dShownZoom > 0.0 ? w.m_dShownZoom : 1.0};
    const auto labelOf = [this](int n) { return Window(n) ? Window(n)->m_Label.sampleIndex : tmj::kNoSection; };
    // The first and last section of each side: 4 and 12 for the right, 13 and 21 for the left. A
    // missing window counts as having no section.
    const tmj::SectionEnds ends{labelOf(4), labelOf(12), labelOf(13), labelOf(21)};
    const CvTMJWindows* four = Window(4);
    const int sectionWidth = four ? four->Pane().m_nWidth : 0;
    return tmj::LayoutAxialOverlay(m_Lines, m_Samples, ends, place, sectionWidth, m_bRightTurned != 0,
                                   m_bLeftTurned != 0, m_nDragMode == tmj::kDragLineHandle);
}

void CvTMJDialog::DrawAxialOverlays(CvTMJWindows& w, QPainter& painter, CDC& dc, int width, int height)
{
    const tmj::AxialPlacement place{w.m_rcImage.topLeft(), w.m_dShownZoom > 0.0 ? w.m_dShownZoom : 1.0};
    const tmj::AxialOverlay o = AxialOverlayNow(w);
    // The angles of the overlay just drawn are kept for use outside this method.
    m_adAngles = o.angles;
    const QColor blue(0, 0, 255), yellow(255, 255, 0), red(255, 0, 0), green(0, 255, 0), orange(255, 192, 0);
    painter.setPen(QPen(blue, 1));
    // Handles 0 to 2 belong to one line and 3 to 5 to the other; each line is drawn between its
    // outer two.
    painter.drawLine(o.handles[0], o.handles[2]);
    painter.drawLine(o.handles[3], o.handles[5]);
    const struct {
        QColor colour;
        int pen;
    } circles[7] = {{blue, 2}, {blue, 1}, {yellow, 2}, {yellow, 2}, {blue, 1}, {blue, 2}, {red, 2}};
    painter.setBrush(Qt::NoBrush);
    for (std::size_t k = 0; k < 7; ++k) {
        painter.setPen(QPen(circles[k].colour, circles[k].pen));
        painter.drawEllipse(o.handles[k], kHandleRadius, kHandleRadius);
    }
    for (const auto& side : o.markers)
        for (const tmj::SectionMarker& m : side) {
            painter.setPen(QPen(o.swapColours ? green : red, 1));
            painter.drawLine(m.at, m.first);
            painter.setPen(QPen(o.swapColours ? red : green, 1));
            painter.drawLine(m.at, m.second);
        }
    // The ruler: 10 mm ticks from the midline along the top, from the top down the left side.
    const pl::ScreenPane& p = w.Pane();
    const int midline = m_Data.archFrontX;
    painter.setPen(QPen(QColor(0, 192, 192), 3));
    painter.drawLine(place.Map(midline, 0).x(), 3, place.Map(midline, 0).x(), 23);
    painter.setPen(QPen(orange, 1));
    painter.drawLine(0, 2, width - 1, 2);
    painter.drawLine(2, 0, 2, height - 1);
    for (const tmj::RulerTick& t : tmj::RulerTicksFrom(midline, p.m_nWidth, m_Data.volume.voxelSize, true)) {
        // Ticks that fall outside the drawn image are left out. The tick's voxel column is mapped
        // with the image's origin and zoom, so the ruler follows pan and zoom.
        const int x = place.Map(t.at, 0).x();
        if (x >= w.m_rcImage.left() && x <= w.m_rcImage.right())
            painter.drawLine(x, 2, x, t.longTick ? 22 : 12);
    }
    for (const tmj::RulerTick& t : tmj::RulerTicksFrom(0, p.m_nHeight, m_Data.volume.voxelSize, false))
        painter.drawLine(2, place.Map(0, t.at).y(), t.longTick ? 22 : 12, place.Map(0, t.at).y());
    painter.drawText(QPoint(place.Map(midline + 2, 0).x(), 12 + painter.fontMetrics().ascent()),
                     vx::res::LoadString(kTenMillimetresText).left(5));
    const QString angle = vx::res::LoadString(kAngleText);
    DrawOutlinedText(&dc, angle + QString::asprintf("%3.1f \u00B0", o.angles[0]), RECT{10, height - 20, width, height},
                     RGB(0, 0, 255), RGB(255, 255, 0), DT_LEFT | DT_SINGLELINE);
    DrawOutlinedText(&dc, angle + QString::asprintf("%3.1f \u00B0", -o.angles[1]),
                     RECT{width - 110, height - 20, width, height}, RGB(0, 0, 255), RGB(255, 255, 0),
                     DT_LEFT | DT_SINGLELINE);
    const int middle = height / 2;
    DrawOutlinedText(&dc, vx::res::LoadString(kRightText), RECT{5, middle - 18, 160, middle}, RGB(0, 0, 255),
                     RGB(255, 255, 0), DT_LEFT | DT_SINGLELINE);
    DrawOutlinedText(&dc, vx::res::LoadString(kLeftText), RECT{width - 155, middle - 18, width - 5, middle},
                     RGB(0, 0, 255), RGB(255, 255, 0), DT_RIGHT | DT_SINGLELINE);
    // The handle under the mouse, or the one being dragged: a dotted line from the left edge to it and up to the
    // top, and its place in mm.
    m_szHoverReadout.clear();
    // m_nHoverHandle counts from 1, with 0 for none, while o.handles counts from 0. The readout is
    // drawn only when nothing is dragged or when a handle is.
    if (m_nHoverHandle >= 1 && m_nHoverHandle <= 6
        && (m_nDragMode == pl::kDragNone || m_nDragMode == tmj::kDragLineHandle)) {
        const QPoint h = o.handles[std::size_t(m_nHoverHandle - 1)];
        painter.setPen(QPen(orange, 1, Qt::DotLine));
        painter.drawLine(0, h.y(), h.x(), h.y());
        painter.drawLine(h.x(), h.y(), h.x(), 0);
        const QPointF mm = tmj::HandleReadoutMm(h, place, midline, m_Data.volume.voxelSize, m_Data.columnSpacing);
        m_szHoverReadout = QString::asprintf("%3.2f, %3.2f", mm.x(), mm.y());
        painter.drawText(QPoint(25, 20 + painter.fontMetrics().ascent()), m_szHoverReadout);
    }
}

// --- Window/level --------------------------------------------------------------------------------------------------

ViewModeRecord CvTMJDialog::PairRecordOf(int n) const
{
    // The sections and the spare window share one record, so they also share what is looked up
    // through it.
    return theApp.m_aViewMode[WindowSlot(n)];
}

WindowLevelPair CvTMJDialog::PanePair(int index) const
{
    const ViewModeRecord r = PairRecordOf(index);
    // The record's own slot field says which row of pairs is used, and it may name another slot
    // than the window's. If it is out of range, the window's own slot is taken, so the index below
    // stays inside the table.
    const int slot = r.nSlot >= 0 && r.nSlot < int(std::size(theApp.m_aWindowLevel)) ? r.nSlot : WindowSlot(index);
    if (!IsWindowLevelPairIndex(r.nMode, r.nJaw))
        return {};
    return theApp.m_aWindowLevel[std::size_t(slot)].Pair(r.nMode, r.nJaw);
}

void CvTMJDialog::SetPanePair(int index, WindowLevelPair pair)
{
    const ViewModeRecord r = PairRecordOf(index);
    const int slot = r.nSlot >= 0 && r.nSlot < int(std::size(theApp.m_aWindowLevel)) ? r.nSlot : WindowSlot(index);
    // A mode and jaw that do not name a pair are ignored here, while PanePair gives back a default
    // pair for them. Both methods pick the row the same way and have to keep doing so, or a pair
    // would be read from another place than it was written to.
    if (!IsWindowLevelPairIndex(r.nMode, r.nJaw))
        return;
    theApp.m_aWindowLevel[std::size_t(slot)].Pair(r.nMode, r.nJaw) = pair;
    // Both condyle views keep one pair: the same entry of both their slots.
    if (index == 1 || index == 2)
        theApp.m_aWindowLevel[std::size_t(index == 1 ? 2 : 1)].Pair(r.nMode, r.nJaw) = pair;
}

pl::PaneView CvTMJDialog::PaneViewOf(int index) const
{
    // A window outside 0 to 21, the spare one included, has empty names and slot -1.
    if (index < 0 || index > 21)
        return {u"", u"", -1, 0};
    bool radiograph = false;
    if (IsSection(index)) {
        // A section takes its mode from the control of its own side; the other windows take it
        // from their own record.
        const CSliceControl* c = SectionControl(index <= 12 ? tmj::kRightSide : tmj::kLeftSide);
        radiograph = c && c->m_nDisplayMode == kRadiograph;
    } else if (const CvTMJWindows* w = Window(index)) {
        radiograph = w->m_ViewMode.nMode == kRadiograph;
    }
    return {WindowName(index), radiograph ? u"^R^" : u"^X^", WindowSlot(index), IDR_TMJ_MENU};
}

BOOL CvTMJDialog::OnViewWindowLevelReset(int slot)
{
    if (slot == VS_CONDYLPERP) {
        RefreshCrossSections(true);
        return TRUE;
    }
    // The sections were handled above, so what remains are slots 0 to 3, which equal the window
    // numbers. FALSE tells the caller that the slot is not one of this screen's.
    if (slot < 0 || slot > 3)
        return FALSE;
    // The condyle views share their pairs: both are shown again.
    const std::vector<int> windows = slot == 1 || slot == 2 ? std::vector<int>{1, 2} : std::vector<int>{slot};
    for (int n : windows) {
        CvTMJWindows* w = Window(n);
        if (!w)
            continue;
        w->Pane().m_bZoomValid = 0;
        Show(n);
    }
    return TRUE;
}

std::vector<int> CvTMJDialog::ResetViewSlots() const { return {0, 1, 2, 3, VS_CONDYLPERP}; }

// --- Commands and menus --------------------------------------------------------------------------------------------

BOOL CvTMJDialog::OnCommand(UINT id, UINT code)
{
    // The filter commands are tried before the base class sees the command; a mode of 0 means that
    // the number is not one of them.
    if (code == 0)
        if (const int mode = pl::FilterModeOfCommand(pl::ScreenKind::TMJ, id); mode != 0) {
            SetFilter(mode);
            return TRUE;
        }
    return CScreenDialog::OnCommand(id, code);
}

BOOL CvTMJDialog::OnScreenCommand(UINT id)
{
    switch (id) {
    case ID_COMPUTE_ALL_VIEWS: ComputeAllViews(); return TRUE;
    case ID_CONDYLE_AS_MIP: OnCondyleDisplayMode(0); return TRUE;
    case ID_CONDYLE_AS_RADIOGRAPH: OnCondyleDisplayMode(1); return TRUE;
    case CSliceControl::ID_SHOW_AS_MIP: OnControlDisplayMode(0); return TRUE;
    case CSliceControl::ID_SHOW_AS_RADIOGRAPH: OnControlDisplayMode(1); return TRUE;
    default: return FALSE;
    }
}

void CvTMJDialog::OnContextMenu(CWndRef wnd, CPoint screenPoint)
{
    // Cleared first, so that after a click outside the panes no earlier window remains and
    // SetFilter ignores a command.
    m_nContextWindow = -1;
    QPoint at(screenPoint.x, screenPoint.y);
    int index = -1;
    for (int n = 0; n < tmj::kTMJWindowCount && index < 0; ++n)
        if (const CvTMJWindows* w = Window(n))
            if (QRect(w->m_pPane->mapToGlobal(QPoint(0, 0)), w->m_pPane->size()).contains(at))
                index = n;
    // The spare window under the 3D view and the space between the windows have no menu.
    if (index < 0 || index == tmj::kSpareWindow)
        return;
    // Stored before the base class is called, because a filter command carries no window and
    // SetFilter reads it from here.
    m_nContextWindow = index;
    CScreenDialog::OnContextMenu(wnd, screenPoint);
}

void CvTMJDialog::SetFilter(int mode)
{
    const int context = m_nContextWindow;
    if (context < 0 || context > 21)
        return;
    const pl::FilterKey key = pl::FilterKeyOf(pl::ScreenKind::TMJ, context);
    if (!key.key.isEmpty())
        theApp.WriteProfileInt(kFilterSection, key.key, mode);
    // The windows that have to be shown again: all eighteen for a section, both for a condyle
    // view, otherwise just the one.
    std::vector<int> windows;
    if (IsSection(context))
        for (int n = 4; n <= 21; ++n)
            windows.push_back(n);
    else if (context == 1 || context == 2)
        windows = {1, 2};
    else
        windows = {context};
    for (int n : windows) {
        CvTMJWindows* w = Window(n);
        if (!w)
            continue;
        // Without this Show would keep the picture made with the previous filter.
        w->Pane().m_bZoomValid = 0;
        if (IsSection(n))
            theApp.m_aViewMode[VS_CONDYLPERP].nSlot = VS_CONDYLPERP;
        Show(n);
    }
}

// The mode is written to both windows and both application records before either view is computed:
// Recompute reads the window's copy and the window/level lookup the application's record.
void CvTMJDialog::OnCondyleDisplayMode(int mode)
{
    for (int n : {1, 2}) {
        if (CvTMJWindows* w = Window(n))
            w->m_ViewMode.nMode = mode;
        theApp.m_aViewMode[n].nMode = mode;
    }
    for (int n : {1, 2}) {
        if (CvTMJWindows* w = Window(n))
            w->Pane().m_bZoomValid = 0;
        Recompute(n);
    }
}

void CvTMJDialog::OnControlDisplayMode(int mode)
{
    CSliceControl* level = LevelControl();
    if (level && level->m_bMenuOpen) {
        // The command is served: the mark goes, whether or not the mode changes.
        level->m_bMenuOpen = 0;
        // Choosing the mode that is already set computes nothing.
        if (level->m_nDisplayMode == mode)
            return;
        level->m_nDisplayMode = mode;
        for (int n : {0, 3})
            if (CvTMJWindows* w = Window(n))
                w->m_ViewMode.nMode = mode;
        theApp.m_aViewMode[tmj::kAxialWindow].nMode = mode;
        if (CvTMJWindows* w = Window(tmj::kAxialWindow))
            w->Pane().m_bZoomValid = 0;
        Recompute(tmj::kAxialWindow);
        return;
    }
    CSliceControl* right = SectionControl(tmj::kRightSide);
    CSliceControl* left = SectionControl(tmj::kLeftSide);
    // It is enough that one side's menu was open: the sections of both sides change mode together.
    // The marks are cleared before the test below, so they go even if nothing changes.
    const bool sectionMenu = (right && right->m_bMenuOpen) || (left && left->m_bMenuOpen);
    for (CSliceControl* c : {right, left})
        if (c)
            c->m_bMenuOpen = 0;
    if (!sectionMenu || theApp.m_aViewMode[VS_CONDYLPERP].nMode == mode)
        return;
    WaitCursor wait;
    for (CSliceControl* c : {right, left})
        if (c)
            c->m_nDisplayMode = mode;
    for (int n : {1, 2})
        if (CvTMJWindows* w = Window(n))
            w->m_ViewMode.nMode = mode;
    // The records of the sections and of both condyle views change along with the controls, so
    // their window/level pairs are looked up under the new mode.
    for (int slot : {int(VS_CONDYLPERP), 1, 2})
        theApp.m_aViewMode[slot].nMode = mode;
    for (int n : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 2, 1}) {
        if (CvTMJWindows* w = Window(n))
            w->Pane().m_bZoomValid = 0;
        Recompute(n);
    }
}

// --- Status file and closing ---------------------------------------------------------------------------------------

QString CvTMJDialog::StatusFilePath() const
{
    return m_Data.workupFolder + QLatin1Char('/') + QLatin1String(tmj::kTMJStatusFileName);
}

// The counterpart of TakeStatus: what is gathered here is put back there, so a value added to one
// has to be added to the other. It changes nothing on the screen, and ReadStatusFile also uses it
// as a starting point.
tmj::TMJStatus CvTMJDialog::CollectStatus() const
{
    tmj::TMJStatus s;
    for (int n = 0; n < tmj::kTMJWindowCount; ++n) {
        const CvTMJWindows* w = Window(n);
        if (!w)
            continue;
        tmj::TMJWindowStatus& ws = s.windows[std::size_t(n)];
        ws.pan = w->Pane().m_ptPan;
        // Only windows 0 to 2 have a base zoom of their own to store. Window 3 stores the axial
        // zoom and all later windows store the shared section zoom.
        ws.zoom = n <= 2 ? w->m_dBaseZoom : n == 3 ? m_dAxialZoom : m_dCrossSectionZoom;
        ws.filterMode = PaneFilterMode(n);
        const ViewWindowLevel& row = theApp.m_aWindowLevel[std::size_t(WindowSlot(n))];
        for (std::size_t k = 0; k < ws.pairs.size(); ++k)
            ws.pairs[k] = row.aPairs[k];
        if (n <= 2 && w->m_pControl) {
            const CSliceControl& c = *w->m_pControl;
            tmj::SliceControlBlock& b = s.controls[std::size_t(n)];
            b.mode = {c.m_nDisplayMode, c.m_nJaw, c.m_nViewSlot};
            b.position = c.m_nPosition;
            b.thicknessMm = c.m_dThickness;
            b.thickness = c.m_nThicknessPixels;
            b.spacingMm = c.m_dSpacing;
            b.spacing = c.m_nSpacingPixels;
            b.scale = c.m_dScale;
            b.offsetX = c.m_nOffsetX;
            b.offsetY = c.m_nOffsetY;
        }
    }
    s.axialZoom = m_dAxialZoom;
    s.crossSectionZoom = m_dCrossSectionZoom;
    s.rightTurned = m_bRightTurned;
    s.leftTurned = m_bLeftTurned;
    s.lines = m_Lines;
    return s;
}

void CvTMJDialog::TakeStatus(const tmj::TMJStatus& s)
{
    for (int n = 0; n < tmj::kTMJWindowCount; ++n) {
        CvTMJWindows* w = Window(n);
        if (!w)
            continue;
        const tmj::TMJWindowStatus& ws = s.windows[std::size_t(n)];
        w->Pane().m_ptPan = ws.pan;
        if (n <= 2) {
            w->m_dBaseZoom = ws.zoom;
            // Makes LayoutControl take the restored base zoom as the section control's scale at
            // its next layout.
            w->m_bScaleChanged = 1;
        }
        const pl::FilterKey key = pl::FilterKeyOf(pl::ScreenKind::TMJ, n);
        if (!key.key.isEmpty())
            theApp.WriteProfileInt(kFilterSection, key.key, ws.filterMode);
        ViewWindowLevel& row = theApp.m_aWindowLevel[std::size_t(WindowSlot(n))];
        // Windows 4 and up share one row, so the last of them decides what it holds.
        for (std::size_t k = 0; k < ws.pairs.size(); ++k)
            row.aPairs[k] = ws.pairs[k];
        if (n <= 2 && w->m_pControl) {
            CSliceControl& c = *w->m_pControl;
            const tmj::SliceControlBlock& b = s.controls[std::size_t(n)];
            c.m_nDisplayMode = b.mode.nMode;
            c.m_nJaw = b.mode.nJaw;
            c.m_nViewSlot = b.mode.nSlot;
            c.m_nPosition = b.position;
            c.m_dThickness = b.thicknessMm;
            c.m_nThicknessPixels = b.thickness;
            c.m_dSpacing = b.spacingMm;
            c.m_nSpacingPixels = b.spacing;
            c.m_dScale = b.scale;
            c.m_nOffsetX = b.offsetX;
            c.m_nOffsetY = b.offsetY;
            // The overview is left out: its m_nSlice is the axial level, which keeps its present
            // value, and LayoutControl sets the level control's position from it.
            if (n > 0)
                w->m_nSlice = b.position;
        }
    }
    m_dAxialZoom = s.axialZoom;
    m_dCrossSectionZoom = s.crossSectionZoom;
    m_bRightTurned = s.rightTurned;
    m_bLeftTurned = s.leftTurned;
    m_Lines = s.lines;
}

BOOL CvTMJDialog::ReadStatusFile()
{
    if (m_Data.workupFolder.isEmpty())
        return FALSE;
    WaitCursor wait;
    QByteArray bytes;
    if (!vx::workup::ReadWorkupFileBytes(StatusFilePath(), bytes))
        return FALSE;
    // The parser fills a copy of the present state. If the file is rejected, the copy is dropped
    // and the screen stays as it was.
    tmj::TMJStatus status = CollectStatus();
    const tmj::TMJStatusLimits limits{m_Data.volume.columns, m_Data.volume.rows, m_Data.volume.sliceCount};
    const tmj::TMJStatusRead read = tmj::ReadTMJStatus(bytes, limits, status);
    if (!read.accepted)
        return FALSE;
    // Stored section positions make sense only on the lines they were stored with, so they count
    // as restored only if the file was complete and its lines were taken. Otherwise
    // ComputeAllViews centres the sections.
    m_bSectionsRestored = read.complete && read.linesTaken;
    TakeStatus(status);
    // The 3D boxes are derived from the lines, which TakeStatus has just replaced.
    UpdateRenderBox(tmj::kRightSide);
    UpdateRenderBox(tmj::kLeftSide);
    return TRUE;
}

void CvTMJDialog::WriteStatusFile()
{
    if (m_bStatusWritten || m_Data.workupFolder.isEmpty())
        return;
    // Set before the attempt, so the file is written at most once for each screen and a failed
    // attempt is not repeated.
    m_bStatusWritten = true;
    WaitCursor wait;
    // Written in full or not at all: an earlier file is replaced only by a complete one.
    if (!SaveStatusFile(StatusFilePath(), StatusBytes()))
        return;
    // Reached only after the file was saved, so a failed save does not mark the workup as written.
    MarkWorkupWritten();
}

QByteArray CvTMJDialog::StatusBytes() const
{
    return tmj::WriteTMJStatus(CollectStatus());
}

void CvTMJDialog::OnClose()
{
    // The 3D view goes first, which ends its jobs. The status is collected next, while the panes
    // and controls it reads still exist, and the base class closes the screen last.
    DeleteVRWnd();
    WriteStatusFile();
    CScreenDialog::OnClose();
}
