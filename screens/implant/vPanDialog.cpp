/*
 * Runs an implant planning screen: a panoramic pane, an axial pane, a 3D pane and a grid of
 * cross-section cells, all fed from one ImplantData. InitScreen lays out the panes, reads the
 * saved status file, then computes the images; LayoutPanes must have run first because the status
 * file can change the grid again. Each image goes from 16-bit source, through a zoom and filter
 * job, to a 32-bit display buffer made by ApplyWindowLevel, and OnPaint draws these into pictures
 * for the panes. Flags such as m_bPanoReady and m_bAxialZoomReady tell whether the zoomed copy or
 * the plain image is shown. A changed curve needs the panoramic image before the sections, since
 * the sections sample its normal table. CloseScreen saves the state before the window goes.
 */
#include "screens/implant/vPanDialog.h"

#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "database/store/WorkupFolders.h"
#include "platform/Format.h"
#include "platform/Sync.h"
#include "platform/WorkerPool.h"
#include "platform/ui/DC.h"
#include "platform/ui/Feedback.h"
#include "resources/StringTable.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/vPanOrthos.h"
#include "uikit/SliceControl.h"
#include "volume/StatusFileHeader.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/WorkerThreadFilterZoom.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

// Set by the constructor to the newest dialog. The destructor and CloseScreen clear it only while
// it still points at the dialog that is going, so an older dialog that dies late does not wipe out
// a newer one's entry.
CvPanDialog* g_pCurrentPanDialog = nullptr;
// Taken from the parent widget in OnInitDialog; OnClose posts ID_SCREEN_CLOSED to it when
// m_bNotifyMainOnClose is set.
CWndBase* g_pImplantParent = nullptr;

using namespace vx::implant;

namespace {

constexpr UINT IDS_NOT_ENOUGH_MEMORY = 5710;
constexpr UINT IDS_PRODUCT_CAPTION = 5780;
constexpr UINT IDS_AXIAL_SLICE_POSITION = 6169;
constexpr UINT IDS_AXIAL_SLICE_POSITION_WIDTH = 5628;
constexpr UINT IDS_TICK_DIST = 6170;
constexpr UINT IDS_TICK_DIST_FORMAT = 5666;
constexpr UINT IDS_TICK_DIST_WIDTH = 6222;
constexpr UINT IDS_RIGHT_LETTER = 5738;
constexpr UINT IDS_POSTERIOR_LETTER = 5726;

// A COLORREF keeps red in its lowest byte, so the hex reads blue, green, red: 0xFF0000 is blue and
// 0x00FFFF is yellow, the reverse of the usual web notation.
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kRulerColour = 0x00C0FF;     // RGB(255, 192, 0)
constexpr COLORREF kFrontTickColour = 0xC0C000; // RGB(0, 192, 192)
constexpr COLORREF kCentreTraceColour = 0xFF6464; // RGB(100, 100, 255)
constexpr COLORREF kSliceControlColour = 0xFF0000;

constexpr int kPanoInset = 25;
// Serves as both thickness and spacing of new slice controls, and as the slab thickness while no
// axial control exists. With 0.25 mm voxels it comes to 8 voxels.
constexpr double kControlMm = 2.0;
constexpr int kControlStrip = 15;
constexpr int kControlMargin = 10;
constexpr int kMarkerTicks = 5;
constexpr double kDefaultLayerMm = 15.0;
// The drag-end recompute waits longer for volumes of 200 MiB and more.
constexpr qint64 kLargeVolumeBytes = 200LL * 1024 * 1024;

// One filter choice that can be reached by two command ids: pane applies it to the active axial or
// panoramic slot, section to the cross-sections. The value is what goes into the profile and from
// there to the filter job.
struct FilterCommand {
    UINT pane;
    UINT section;
    int value;
};
// OnCommand uses this table to recognise a filter id and OnFilterCommand to carry it out, so a new
// row is enough for both. The first row's value 1 is also the default used when the profile has no
// entry.
constexpr FilterCommand kFilterCommands[] = {
    {35081, 35106, 1}, {35083, 35108, 2}, {35080, 35105, 4}, {35082, 35107, 8}, {35084, 35109, 16},
};

const QString kFilterSection = QStringLiteral("FilterSettings");
const QString kAxialFilterKey = QStringLiteral("Imp1");
// Shared by the kPanoSlot and kZcfSlot images, so a filter chosen for one of them also applies to
// the other the next time it is filtered.
const QString kPanoFilterKey = QStringLiteral("Imp2");
const QString kSectionFilterKey = QStringLiteral("Imp3");

// The display bytes as an image without a copy (valid while the bytes are).
QImage DisplayImage(const std::vector<BYTE>& display, int width, int height)
{
    // The width is widened to size_t before the product, so large images do not overflow int. A
    // 2000 x 600 picture needs 4,800,000 bytes; a shorter buffer, such as one that was cleared,
    // gives a null image and the callers draw nothing.
    if (width <= 0 || height <= 0 || display.size() < std::size_t(width) * height * 4)
        return QImage();
    // The image only refers to the bytes. A caller that keeps the picture longer than the buffer
    // has to take a deep copy, as RenderPaneForKey does.
    return QImage(display.data(), width, height, width * 4, QImage::Format_RGB32);
}

// A filter job that keeps its output buffer alive: a job that is abandoned after a timed-out cancel still writes
// into it, so the buffer goes with the job, which is freed only once its thread has ended.
class CPaneFilterJob : public CWorkerThreadFilterImage {
public:
    CPaneFilterJob() : CWorkerThreadFilterImage(WorkerThreadProc) {}
    // Holds the slot's zoomed buffer by shared ownership. When ZoomAndFilterPanoramic puts a new
    // buffer in the member, the old one lives on until the last job writing into it is deleted.
    std::shared_ptr<std::vector<short>> m_pKeepOutput;
};

void DrawLetter(CDC& dc, int x, int y, const QString& text)
{
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kWhite);
    dc.TextOut(x, y, text);
}

} // namespace

// --- Panes ---------------------------------------------------------------------------------------------------------

CImplantPane::CImplantPane(QWidget* parent, int id) : CWnd(parent)
{
    // The 16 x 16 rectangle is only a starting size; LayoutPanes sets the real geometry. The id
    // matters more, since Pane() finds the widget by it.
    Create(QString(), WS_CHILD | WS_VISIBLE, CRect(0, 0, 16, 16), parent, UINT(id));
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself: with black while there is no picture, otherwise with a picture that OnPaint
    // made at the pane's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive even with no mouse button down.
    setMouseTracking(true);
}

void CImplantPane::SetPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void CImplantPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_picture.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(0, 0, m_picture);
}

// --- Life cycle ----------------------------------------------------------------------------------------------------

CvPanDialog::CvPanDialog(QWidget* parent) : CDialog(IDD, parent)
{
    SetEmbedded(true);
    // A position of -1 marks a section number that is not in use; DrawPanoramicScale skips such
    // entries when it draws the ticks.
    m_aSectionPos.assign(kMaxSections, -1);
    g_pCurrentPanDialog = this;
}

// After CloseScreen the drag, the 3D view and the nerve canal have already been released, and they
// are released here a second time, so those three steps must bear a repeated call. The filter jobs
// are abandoned before the members they read from are destroyed.
CvPanDialog::~CvPanDialog()
{
    Destroy3DView();
    ReleaseDrag();
    CloseNerveCanal();
    AbandonFilterJob(m_pFilterJob);
    AbandonFilterJob(m_pAxialFilterJob);
    DestroyGrid();
    if (g_pCurrentPanDialog == this)
        g_pCurrentPanDialog = nullptr;
}

BOOL CvPanDialog::BuildWindow(QWidget* parent)
{
    setParent(parent, Qt::Widget);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // The panes exist from here on, but they have no useful size until LayoutPanes places them.
    for (int id : {IDC_PANO_PANE, IDC_AXIAL_PANE, IDC_3D_PANE})
        new CImplantPane(this, id);
    SetCreated(true);
    return TRUE;
}

BOOL CvPanDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The parent is remembered here because OnClose needs a target for its closing message.
    g_pImplantParent = CWndBase::FromWidget(parentWidget());
    for (vx::pano::SlotMeasurements& slot : m_aPaneMeasurements) {
        slot = vx::pano::SlotMeasurements{};
        // Every slot starts active with an empty label.
        for (auto& r : slot.distance)
            r[0] = 1;
        for (auto& r : slot.hu)
            r[0] = 1;
    }
    std::fill(m_aSectionPos.begin(), m_aSectionPos.end(), -1);
    SectionNumberingChanged();
    return TRUE;
}

void CvPanDialog::OnCancel()
{
    CDialog::OnCancel();
}

// Gives null when the id has no widget or the widget is not a CImplantPane. Callers test for that,
// and the painting methods fall back to a 1 x 1 picture.
CImplantPane* CvPanDialog::Pane(int id) const
{
    return dynamic_cast<CImplantPane*>(GetDlgItemWidget(id));
}

// m_Data has to be stored before the layer thickness is worked out, because VoxelsOf reads the
// voxel size from it. Both jaws start at 15 mm, which is 60 voxels at 0.25 mm; a status file read
// later in InitScreen can replace these values.
void CvPanDialog::SetData(const ImplantData& data)
{
    m_Data = data;
    SectionNumberingChanged();
    const int layer = VoxelsOf(kDefaultLayerMm);
    m_nLayerThicknessMand = layer;
    m_nLayerThicknessMax = layer;
}

// Cuts off the fraction and never returns less than 1: 15 mm at 0.4 mm per voxel is 37.5 and gives
// 37. An unset voxel size of 0 also gives 1, which avoids a division by zero.
int CvPanDialog::VoxelsOf(double mm) const
{
    return m_Data.voxelSize > 0.0 ? std::max(1, static_cast<int>(mm / m_Data.voxelSize)) : 1;
}

// The slice controls are made only by the first real painting of the panoramic pane, so the first
// slab of a new screen uses the default thickness.
int CvPanDialog::AxialThickness() const
{
    return m_pAxialControl ? m_pAxialControl->m_nThicknessPixels : VoxelsOf(kControlMm);
}

void CvPanDialog::ReportOutOfMemory()
{
    MessageBoxFromStringIds(this, IDS_NOT_ENOUGH_MEMORY, IDS_PRODUCT_CAPTION, MB_OK);
}

// Cancels a filter job that may still be running. The wait is limited by kPanoFilterStopTimeoutMs,
// so the job can outlive this call; that is why CPaneFilterJob keeps its own hold on the output
// buffer.
void CvPanDialog::AbandonFilterJob(CWorkerThreadFilterImage*& job)
{
    if (!job)
        return;
    // The job may be inside its zoom stage, which is a worker of its own. Its pointer is loaded
    // once into a local, so the test and the call see the same worker, and the raised priority
    // helps it come to an end sooner.
    if (CWorkerThreadFilterZoom* zoom = job->m_pZoom.load())
        zoom->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    StopWorkerThread(job, kPanoFilterStopTimeoutMs, FALSE);
    // Freed when its thread has ended, with the buffer it writes into.
    DeleteWorkerThread(job);
}

// --- Set-up and layout ---------------------------------------------------------------------------------------------

void CvPanDialog::InitScreen()
{
    // The screen opens on one jaw: its axial view shows that jaw's curve, whichever jaw the view was last given (a
    // work-up restored with the maxilla leaves it at the mandible's).
    theApp.m_aViewMode[kAxialSlot].nJaw = m_Data.mandible ? 0 : 1;
    // Laid out with the current grid flags first. Reading the status file next can switch the grid
    // through its layout command, which needs the panes and the curve length to be known.
    LayoutPanes(false);
    if (m_Data.zcfMode)
        ReadZcfStatusFile(false);
    else
        ReadStatusFile(false);

    m_nAxialWidth = m_Data.columns;
    m_nAxialHeight = m_Data.rows;
    try {
        // Filled with the volume's minimum so that a buffer of the right size exists before
        // ComputeAxialSlab supplies real data. Without memory for it the set-up stops here and
        // m_bInitDone stays unset.
        m_psAxialSlab.assign(std::size_t(std::max(m_nAxialWidth, 0)) * std::max(m_nAxialHeight, 0), m_Data.volumeMin);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    if (m_Data.zcfMode && m_Data.zcfImage) {
        m_nAxialSlice = m_Data.mandible ? m_nZcfSliceMand : m_nZcfSliceMax;
        m_nAxialSlice = std::clamp(m_nAxialSlice, 0, std::max(m_Data.sliceCount - 1, 0));
        // A curve in at least one jaw is needed for a panoramic image. The picture
        // PaintPanoramicPane returns is dropped; what counts is that it settles the fit zoom and
        // runs the pending zoom filter for the kPanoSlot image, although the pane itself shows the
        // ZCF image.
        if (m_Data.pano && (m_Data.pano->mandible.slice >= 0 || m_Data.pano->maxilla.slice >= 0)) {
            RecomputePanoramic();
            PaintPanoramicPane();
        }
        ShowZcfPanoramic();
    } else {
        RecomputePanoramic();
        RefreshPanoramicPane();
        // The sections sample along the jaw's normal table, which the panoramic computation makes when the jaw had
        // none yet (the jaw the Preview did not show): the cells laid out before it are computed now.
        if (m_bGridBuilt)
            RefreshCrossSectionWindows(false);
    }
    OnPaint();
    ComputeAxialSlab();
    ReadNerveCanalFile();
    for (CvPanOrthos* cell : m_pOrthoWindows)
        if (cell)
            cell->update();
    // Until m_bInitDone is set the paint methods return black pictures, however often OnPaint is
    // called. The OnPaint that follows is the first to show images, and it also creates the slice
    // controls through DrawSliceControls.
    if (!m_bInitDone) {
        m_bInitDone = 1;
        OnPaint();
    }
    // A re-run of InitScreen keeps an existing 3D view, and volumes of ten slices or fewer get
    // none.
    if (m_Data.sliceCount > 10 && !m_p3DView)
        Create3DView();
}

void CvPanDialog::DestroyGrid()
{
    // Entries can be null where a cell could not be allocated; deleting null does nothing.
    for (CvPanOrthos*& cell : m_pOrthoWindows) {
        delete cell;
        cell = nullptr;
    }
    m_pOrthoWindows.clear();
}

// Places the panes, rebuilds the grid cells and settles the centre section and axial slice. With
// keepSectionMarker the centre comes from the live marker and, outside ZCF mode, the axial slice
// stays; without it the slice controls are made anew and the slice comes from the jaw's curve.
// Positions from a status file saved with the same jaw win over both.
void CvPanDialog::LayoutPanes(bool keepSectionMarker)
{
    // The screen over the main window's client area down to its bottom bar.
    LayoutRect host{0, 0, 0, 0};
    int barHeight = 0;
    // A host area handed over from outside is preferred, because it comes with the height of the
    // bottom bar; otherwise the parent's full size is used with no bar.
    if (m_HostArea.Width() > 0 && m_HostArea.Height() > 0) {
        host = {m_HostArea.left, m_HostArea.top, m_HostArea.right, m_HostArea.bottom};
        barHeight = m_nHostBarHeight;
    } else if (parentWidget()) {
        host = {0, 0, parentWidget()->width(), parentWidget()->height()};
    }
    const LayoutRect screen = ImplantScreenRect(host, barHeight);
    MoveWindow(screen.left, screen.top, screen.Width(), screen.Height());
    GetClientRect(&m_rcScreenClient);

    const GridSize grid = GridOfLayout(m_bLayout7x3, m_bLayout5x2, m_bLayout3x1);
    m_nGridColumns = grid.columns;
    m_nGridRows = grid.rows;
    m_nOrthoWindows = grid.Count();
    const PaneLayout layout = LayoutImplantPanes(
        {m_rcScreenClient.left, m_rcScreenClient.top, m_rcScreenClient.right, m_rcScreenClient.bottom}, grid);
    auto place = [this](int id, const LayoutRect& r) {
        if (QWidget* w = GetDlgItemWidget(id)) {
            w->setGeometry(r.left, r.top, r.Width(), r.Height());
            w->show();
        }
    };
    place(IDC_PANO_PANE, layout.pano);
    place(IDC_AXIAL_PANE, layout.axial);
    place(IDC_3D_PANE, layout.view3d);

    // EnsureSliceControls looks only at the section control, so dropping this one makes the next
    // painting create all three controls again.
    if (m_bGridBuilt && !keepSectionMarker)
        m_pSectionControl.reset();
    DestroyGrid();
    const int archMand = m_Data.pano ? m_Data.pano->mandible.slice : -1;
    const int archMax = m_Data.pano ? m_Data.pano->maxilla.slice : -1;
    for (int i = 0; i < int(layout.cells.size()); ++i) {
        const LayoutRect& r = layout.cells[std::size_t(i)];
        CvPanOrthos* cell = nullptr;
        try {
            cell = new CvPanOrthos(this, i);
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            // A null entry keeps the index of every later cell right: cell i of the layout stays
            // at position i, and the centre cell is found by index. Loops over the grid therefore
            // test each entry.
            m_pOrthoWindows.push_back(nullptr);
            continue;
        }
        cell->Create(QString(), WS_CHILD | WS_VISIBLE, CRect(r.left, r.top, r.right, r.bottom), this, 0);
        cell->SetArchSlices(archMand, archMax);
        m_pOrthoWindows.push_back(cell);
    }
    m_rcEnlargedSection = CRect(layout.enlarged.left, layout.enlarged.top, layout.enlarged.right, layout.enlarged.bottom);

    // The curve's length in samples: the panoramic image's width.
    if (m_Data.zcfMode) {
        // With no ZCF curve length the value 10 stands in, which keeps the method from taking the
        // early return for lengths of 1 or less.
        m_nCurveLength = m_Data.zcfCurveLength > 0 ? m_Data.zcfCurveLength : 10;
    } else if (m_Data.pano) {
        const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
        m_nCurveLength = jaw.SampleCount();
    } else {
        m_nCurveLength = 0;
    }
    // Without a curve there are no sections to place. The cells exist, but m_bGridBuilt is left as
    // it was, so on a first layout InitScreen does not try to fill them.
    if (m_nCurveLength <= 1)
        return;

    // The first and last samples do not count as a valid centre and fall back to the middle. For a
    // curve of 400 samples, 1 to 398 are kept, while 0, -1 and 399 all become 200.
    auto centreInCurve = [this](int position) {
        return position < 1 || position >= m_nCurveLength - 1 ? m_nCurveLength / 2 : position;
    };
    if (keepSectionMarker && m_pSectionControl)
        m_nCentrePosition = centreInCurve(m_pSectionControl->m_nPosition);
    else
        m_nCentrePosition = centreInCurve(m_nCentrePosition);
    // One status file serves both jaws: its slice and section positions are taken only by the jaw they were saved with.
    if (m_bStateFromFile && m_nJawFromFile == (m_Data.mandible ? 0 : 1)) {
        // The stored positions are kept inside the volume and the curve.
        m_nAxialSlice = m_StoredAxial.position;
        m_nCentrePosition = centreInCurve(m_nCentrePositionFromFile);
    } else if (m_Data.zcfMode) {
        // The lower jaw opens halfway between the two slices and the upper jaw on the upper slice:
        // with upper 100 and lower 180 the mandible gets 140 and the maxilla 100.
        const int upper = m_Data.zcfUpperSlice, lower = m_Data.zcfLowerSlice;
        m_nZcfSliceMand = upper + (lower - upper) / 2;
        m_nZcfSliceMax = upper;
        m_nAxialSlice = m_Data.mandible ? m_nZcfSliceMand : m_nZcfSliceMax;
    } else if (!keepSectionMarker && m_Data.pano) {
        m_nAxialSlice = m_Data.mandible ? m_Data.pano->mandible.slice : m_Data.pano->maxilla.slice;
    }
    // Covers all the sources above, including a curve slice of -1 for a jaw without a curve and a
    // stored position from the file. With no slices at all the result is 0.
    m_nAxialSlice = std::clamp(m_nAxialSlice, 0, std::max(m_Data.sliceCount - 1, 0));

    // Painting can create the slice controls again after the reset above, so it comes before the
    // lines that hand them position, thickness and jaw. On the first layout there are none yet,
    // hence the null tests.
    OnPaint();
    if (m_pAxialControl)
        m_pAxialControl->m_nPosition = m_nAxialSlice;
    if (m_pSectionControl)
        m_pSectionControl->m_nPosition = m_nCentrePosition;
    const int jaw = m_Data.mandible ? 0 : 1;
    if (m_pLayerControl) {
        const int voxels = m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax;
        // The layer thickness is kept per jaw in voxels; the control takes the current jaw's value
        // and the same length in millimetres, for example 60 voxels and 15 mm at 0.25 mm.
        m_pLayerControl->m_nThicknessPixels = voxels;
        m_pLayerControl->m_dThickness = voxels * m_Data.voxelSize;
    }
    if (m_pSectionControl)
        m_pSectionControl->m_nJaw = jaw;
    theApp.m_aViewMode[kSectionSlot].nJaw = jaw;
    // Only a layout that finds no built grid computes the sections here. Later ones leave that to
    // their callers, as InitScreen does with RefreshCrossSectionWindows.
    if (!m_bGridBuilt)
        BuildCrossSections(true, true, true, true);
    m_nGridBuiltCount = m_nOrthoWindows;
    m_bGridBuilt = 1;
}

void CvPanDialog::ToggleEnlargedCentreSection()
{
    if (m_bLayout3x1 || m_pOrthoWindows.empty())
        return;
    // With ten cells this is index 5. The lookup relies on the list holding one entry, possibly
    // null, for each of the m_nOrthoWindows cells.
    CvPanOrthos* centre = m_pOrthoWindows[std::size_t(m_nOrthoWindows / 2)];
    if (!centre)
        return;
    if (centre->m_bEnlarged) {
        centre->setGeometry(centre->m_rcBeforeEnlarging.left, centre->m_rcBeforeEnlarging.top,
                            centre->m_rcBeforeEnlarging.Width(), centre->m_rcBeforeEnlarging.Height());
        centre->m_bEnlarged = 0;
    } else {
        const QRect g = centre->geometry();
        // CRect has exclusive right and bottom edges, while QRect::right() is one less than left
        // plus width. Building the edges from width and height keeps the size exact: a cell at 10
        // with width 100 is stored as 10 to 110 and comes back 100 wide.
        centre->m_rcBeforeEnlarging = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
        centre->setGeometry(m_rcEnlargedSection.left, m_rcEnlargedSection.top, m_rcEnlargedSection.Width(),
                            m_rcEnlargedSection.Height());
        // The enlarged rectangle overlaps other cells, so the centre has to be brought to the
        // front.
        centre->raise();
        centre->show();
        centre->m_bEnlarged = 1;
    }
    for (CvPanOrthos* cell : m_pOrthoWindows)
        if (cell)
            cell->update();
}

// --- Status files --------------------------------------------------------------------------------------------------

QString CvPanDialog::StatusFilePath(bool zcf) const
{
    return m_Data.workupFolder + u'/'
           + QString::fromLatin1(zcf ? kZcfImplantStatusFileName : kImplantStatusFileName);
}

// Takes a snapshot of the screen for three uses: the bytes of a status file, the comparison for
// hand-made changes, and the starting values that ReadStatus lets a file overwrite. It changes
// nothing, so it may be called at any time.
ImplantStatus CvPanDialog::CollectStatus() const
{
    ImplantStatus s;
    s.panes = m_aPaneMeasurements;
    s.sectionCount = m_nSectionCount;
    s.sections = m_aSectionMeasurements;
    const bool zcf = m_Data.zcfMode;
    // The panoramic block of the status describes whichever image the mode shows, so slot, pan and
    // zoom have to be chosen together; TakeStatus makes the same choice when it puts them back.
    const int panoSlot = zcf ? kZcfSlot : kPanoSlot;
    const CPoint pan = zcf ? m_ptZcfPan : m_ptPanoPan;
    s.panoPanX = pan.x;
    s.panoPanY = pan.y;
    s.panoZoom = zcf ? m_dZcfZoom : m_dPanoZoom;
    auto profile = [](const QString& key) { return int(theApp.GetProfileInt(kFilterSection, key, 1)); };
    auto pairs = [](int slot) {
        StoredWindowLevels p;
        std::copy_n(theApp.m_aWindowLevel[slot].aPairs, p.size(), p.begin());
        return p;
    };
    s.panoFilter = profile(kPanoFilterKey);
    s.panoWindowLevels = pairs(panoSlot);
    // A live control supplies its own values, otherwise the last stored state is passed on, so
    // saving before the controls exist does not lose what was read. The initialiser is positional
    // and must follow the field order of SliceControlState.
    auto control = [](const CSliceControl* c, SliceControlState stored) {
        if (!c)
            return stored;
        return SliceControlState{c->m_nDisplayMode, c->m_nJaw,          c->m_nViewSlot,  c->m_nPosition,
                                 c->m_dThickness,   c->m_nThicknessPixels, c->m_dSpacing, c->m_nSpacingPixels,
                                 c->m_dScale,       c->m_nOffsetX,      c->m_nOffsetY};
    };
    s.sectionControl = control(m_pSectionControl.get(), m_StoredSection);
    s.axialControl = control(m_pAxialControl.get(), m_StoredAxial);
    s.layerControl = m_StoredLayer;
    // The layer state has two more fields than the other controls, the thickness for each jaw,
    // right after the control's own thickness in pixels. The order is again that of the struct.
    if (const CSliceControl* c = m_pLayerControl.get())
        s.layerControl = {c->m_nDisplayMode, c->m_nJaw,      c->m_nViewSlot,       c->m_nPosition,
                          c->m_dThickness,   c->m_nThicknessPixels, m_nLayerThicknessMand, m_nLayerThicknessMax,
                          c->m_dSpacing,     c->m_nSpacingPixels,   c->m_dScale,          c->m_nOffsetX,
                          c->m_nOffsetY};
    s.axialPanX = m_ptAxialPan.x;
    s.axialPanY = m_ptAxialPan.y;
    s.axialZoom = m_dAxialZoom;
    s.axialFilter = profile(kAxialFilterKey);
    s.axialWindowLevels = pairs(kAxialSlot);
    s.sectionPanX = m_nSectionPanX;
    s.sectionPanY = m_nSectionPanY;
    s.sectionZoom = m_dSectionZoom;
    s.sectionFilter = profile(kSectionFilterKey);
    s.layout3x1 = m_bLayout3x1;
    s.layout5x2 = m_bLayout5x2;
    s.layout7x3 = m_bLayout7x3;
    s.sectionWindowLevels = pairs(kSectionSlot);
    s.zcfSliceMand = m_nZcfSliceMand;
    s.zcfSliceMax = m_nZcfSliceMax;
    s.mandible = m_Data.mandible ? 1 : 0;
    return s;
}

// Measurements are taken over in every case. In ZCF mode the jaw and its two slices follow as
// well, and the jaw is set before SectionNumberingChanged is called. Pan, zoom, filters, window
// levels, controls and grid are taken only with views set, when the file held those blocks.
void CvPanDialog::TakeStatus(const ImplantStatus& s, bool views)
{
    m_aPaneMeasurements = s.panes;
    m_aSectionMeasurements = s.sections;
    if (m_Data.zcfMode) {
        m_nZcfSliceMand = s.zcfSliceMand;
        m_nZcfSliceMax = s.zcfSliceMax;
        m_Data.mandible = s.mandible != 0;
        if (m_fnJawChanged)
            m_fnJawChanged(m_Data.mandible);
        SectionNumberingChanged();
    }
    if (!views)
        return;
    const bool zcf = m_Data.zcfMode;
    (zcf ? m_ptZcfPan : m_ptPanoPan) = CPoint(s.panoPanX, s.panoPanY);
    (zcf ? m_dZcfZoom : m_dPanoZoom) = s.panoZoom;
    // The filter choices go into the profile rather than into members, because FilterPaneImage and
    // RenderPaneForKey read them from there each time.
    theApp.WriteProfileInt(kFilterSection, kPanoFilterKey, s.panoFilter);
    theApp.WriteProfileInt(kFilterSection, kAxialFilterKey, s.axialFilter);
    theApp.WriteProfileInt(kFilterSection, kSectionFilterKey, s.sectionFilter);
    auto pairs = [](int slot, const StoredWindowLevels& p) { std::copy(p.begin(), p.end(), theApp.m_aWindowLevel[slot].aPairs); };
    pairs(zcf ? kZcfSlot : kPanoSlot, s.panoWindowLevels);
    pairs(kAxialSlot, s.axialWindowLevels);
    pairs(kSectionSlot, s.sectionWindowLevels);
    // The complete control states are kept even where a control exists: CollectStatus falls back
    // on them, and EnsureSliceControls uses them when it creates controls after a status file was
    // read.
    m_StoredSection = s.sectionControl;
    m_StoredAxial = s.axialControl;
    m_StoredLayer = s.layerControl;
    // Position, thickness, spacing, scale and offset go to the live control. Display mode, jaw and
    // view slot are left alone, so a control keeps serving the image it was made for.
    auto apply = [](CSliceControl* c, const SliceControlState& st) {
        if (!c)
            return;
        c->m_nPosition = st.position;
        c->m_dThickness = st.thicknessMm;
        c->m_nThicknessPixels = st.thicknessPixels;
        c->m_dSpacing = st.spacingMm;
        c->m_nSpacingPixels = st.spacingPixels;
        c->m_dScale = st.zoom;
        c->m_nOffsetX = st.offsetX;
        c->m_nOffsetY = st.offsetY;
    };
    apply(m_pSectionControl.get(), s.sectionControl);
    apply(m_pAxialControl.get(), s.axialControl);
    m_nLayerThicknessMand = s.layerControl.layerThicknessMand;
    m_nLayerThicknessMax = s.layerControl.layerThicknessMax;
    if (CSliceControl* c = m_pLayerControl.get()) {
        c->m_nPosition = s.layerControl.position;
        c->m_dThickness = s.layerControl.thicknessMm;
        c->m_nThicknessPixels = s.layerControl.thicknessPixels;
        c->m_dSpacing = s.layerControl.spacingMm;
        c->m_nSpacingPixels = s.layerControl.spacingPixels;
    }
    m_ptAxialPan = CPoint(s.axialPanX, s.axialPanY);
    m_dAxialZoom = s.axialZoom;
    m_nSectionPanX = s.sectionPanX;
    m_nSectionPanY = s.sectionPanY;
    m_dSectionZoom = s.sectionZoom;
    m_bLayout3x1 = s.layout3x1;
    m_bLayout5x2 = s.layout5x2;
    m_bLayout7x3 = s.layout7x3;
}

// Fails without touching the disk when there is no work-up folder. The work-up is marked as
// modified only after the file was saved.
bool CvPanDialog::WriteStatus(bool zcf)
{
    vx::ui::SetWaitCursor(true);
    const bool ok = !m_Data.workupFolder.isEmpty() && SaveStatusFile(StatusFilePath(zcf), WriteImplantStatus(CollectStatus(), zcf));
    vx::ui::SetWaitCursor(false);
    if (ok)
        MarkWorkupWritten();
    return ok;
}

// The state is compared as file bytes: the status block followed by the nerve canal data. Whatever
// is written to these files thus counts as a change, and a value that is not saved does not.
QByteArray CvPanDialog::HandState() const
{
    return WriteImplantStatus(CollectStatus(), m_Data.zcfMode) + NerveCanalFileBytes();
}

void CvPanDialog::WatchHandChanges()
{
    // The callback captures this dialog and is called later, so m_HandChanges must not use it
    // after the dialog is gone; as a member it ends together with it.
    m_HandChanges.Watch([this] { return HandState(); });
}

void CvPanDialog::MarkWorkupWritten()
{
    if (m_HandChanges.IsChange())
        theApp.m_abWorkupModified[0] = 1;
}

BOOL CvPanDialog::WriteStatusFile() { return WriteStatus(false) ? TRUE : FALSE; }
BOOL CvPanDialog::WriteZcfStatusFile() { return WriteStatus(true) ? TRUE : FALSE; }

// Reads the status file in two passes. The full pass restores views and grid, then the method
// calls itself once with measurementsOnly, which takes the measurements again after the layout
// command has run; that second pass returns before it could recurse. A missing folder or file
// leaves the current state as it is.
void CvPanDialog::ReadStatus(bool zcf, bool measurementsOnly)
{
    if (m_Data.workupFolder.isEmpty())
        return;
    QByteArray bytes;
    if (!vx::workup::ReadWorkupFileBytes(StatusFilePath(zcf), bytes))
        return;
    vx::ui::SetWaitCursor(true);
    // Reading starts from the present state, so blocks the file lacks or the reader skips keep
    // their current values.
    ImplantStatus status = CollectStatus();
    // Kept aside because the reader overwrites them; they are put back when the file was saved
    // with the other jaw.
    const int sectionBefore = status.sectionControl.position, axialBefore = status.axialControl.position,
              layerBefore = status.layerControl.position;
    const ImplantStatusRead read = ReadImplantStatus(bytes, zcf, measurementsOnly, m_Data.sliceCount, status);
    vx::ui::SetWaitCursor(false);
    if (!read.accepted)
        return;
    // The positions saved with the other jaw name its slices, sections and panoramic layer: this jaw keeps its own.
    if (read.viewBlocksRead && read.sectionJaw != (status.mandible ? 0 : 1)) {
        status.sectionControl.position = sectionBefore;
        status.axialControl.position = axialBefore;
        status.layerControl.position = layerBefore;
    }
    TakeStatus(status, read.viewBlocksRead);
    if (measurementsOnly)
        return;
    if (read.viewBlocksRead) {
        // LayoutPanes gives these stored positions priority over its own, so they and the flag
        // have to be set before the layout command runs.
        m_nCentrePositionFromFile = status.sectionControl.position;
        m_nJawFromFile = read.sectionJaw;
        m_bStateFromFile = 1;
        // The saved grid comes back through its own command.
        if (status.layout3x1)
            OnLayout3x1();
        else if (status.layout7x3)
            OnLayout7x3();
        else
            OnLayout5x2();
    }
    ReadStatus(zcf, true);
}

void CvPanDialog::ReadStatusFile(bool measurementsOnly) { ReadStatus(false, measurementsOnly); }
void CvPanDialog::ReadZcfStatusFile(bool measurementsOnly) { ReadStatus(true, measurementsOnly); }

// --- Closing -------------------------------------------------------------------------------------------------------

void CvPanDialog::OnClose()
{
    // Only the screen's own close path closes it.
    if (!m_bClosing)
        return;
    // The order matters: saving the status compares the hand state, which includes the nerve canal
    // bytes, and the canal file itself is written next, so CloseNerveCanal may only follow after
    // both.
    if (m_Data.zcfMode)
        WriteZcfStatusFile();
    else
        WriteStatusFile();
    WriteNerveCanalFile();
    CloseNerveCanal();
    hide();
    // The message is posted rather than sent, so the main window handles it from its queue after
    // this call chain has returned.
    if (m_bNotifyMainOnClose && g_pImplantParent)
        g_pImplantParent->PostMessage(WM_COMMAND, ID_SCREEN_CLOSED, 0);
}

void CvPanDialog::CloseScreen()
{
    // The overlay is off at the next opening, and marking is left before the status files take the axial slab.
    if (theApp.m_bNerveCanalOverlay)
        OnOverlayNerveCanal();
    if (m_bNerveMarking)
        ToggleNerveCanalMarking(true);
    // OnClose does nothing until this flag is set, so it has to precede the call below. The drag
    // and the 3D view are ended before the state is saved and the window destroyed.
    m_bClosing = 1;
    ReleaseDrag();
    Destroy3DView();
    OnClose();
    DestroyWindow();
    if (g_pCurrentPanDialog == this)
        g_pCurrentPanDialog = nullptr;
}

void CvPanDialog::OnReinitScreen()
{
    for (CvPanOrthos* cell : m_pOrthoWindows)
        if (cell)
            cell->update();
    m_nGridBuiltCount = m_nOrthoWindows;
    InitScreen();
}

// --- Commands, messages, timers ------------------------------------------------------------------------------------

BOOL CvPanDialog::OnCommand(UINT id, UINT code)
{
    // Measuring and menu commands get the first chance and win over the ids below. A code other
    // than 0 is a notification from a control and goes straight to the base class.
    if (code == 0 && OnMeasureOrMenuCommand(id))
        return TRUE;
    if (code == 0) {
        switch (id) {
        case WM_REINIT_SCREEN: OnReinitScreen(); return TRUE;
        case ID_SHOW_AS_MIP:
        case ID_SHOW_AS_RADIOGRAPH: OnShowAsMipOrRadiograph(id); return TRUE;
        case ID_LAYOUT_3X1: OnLayout3x1(); return TRUE;
        case ID_LAYOUT_5X2: OnLayout5x2(); return TRUE;
        case ID_LAYOUT_7X3: OnLayout7x3(); return TRUE;
        case ID_SHOW_VOLUME: OnShowVolume(); return TRUE;
        case ID_SHOW_SECTION_VOLUME: OnShowCrossSectionVolume(); return TRUE;
        case ID_TOGGLE_HASH_MARKS: OnToggleHashMarks(); return TRUE;
        case ID_ESTIMATE_NERVE_CANAL: OnEstimateNerveCanal(); return TRUE;
        case ID_OVERLAY_NERVE_CANAL: OnOverlayNerveCanal(); return TRUE;
        case ID_CHANGE_OVERLAY_INTENSITY: OnChangeOverlayIntensity(); return TRUE;
        case ID_REMOVE_NERVE_BOTH: OnRemoveBoth(); return TRUE;
        case ID_REMOVE_NERVE_LEFT: OnRemoveLeft(); return TRUE;
        case ID_REMOVE_NERVE_RIGHT: OnRemoveRight(); return TRUE;
        case ID_EDIT_NERVE_POINTS: OnEditNervePoints(); return TRUE;
        default: break;
        }
        if (Is3DViewCommand(id)) {
            On3DViewCommand(id);
            return TRUE;
        }
        // Only recognises the id; which image it applies to is decided in OnFilterCommand from the
        // active slot.
        for (const FilterCommand& f : kFilterCommands) {
            if (id == f.pane || id == f.section) {
                OnFilterCommand(id);
                return TRUE;
            }
        }
    }
    return CDialog::OnCommand(id, code);
}

void CvPanDialog::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_FLASH_MARKING:
        // The marking instructions window flashes while it exists (nerve-canal marking).
        OnMarkingBlinkTimer();
        break;
    case TIMER_POINT_MOVED:
    case TIMER_DRAG_ENDED:
        if (id == TIMER_DRAG_ENDED)
            vx::ui::SetWaitCursor(true);
        // A timer repeats until it is killed, so both are stopped before the long recompute; each
        // start thus leads to one computation.
        KillTimer(id);
        if (id == TIMER_POINT_MOVED)
            ClearArrowKeys();
        if (id == TIMER_POINT_MOVED && m_pLayerControl)
            m_pLayerControl->m_ptCentreGrip = CPoint(0, 0);
        // Without this RecomputePanoramic would take the cached image and ignore the moved point.
        // The panoramic step also renews the normal table, so it has to come before
        // BuildCrossSections samples the volume along it.
        m_bPanoFromCache = false;
        RecomputePanoramic();
        RefreshPanoramicPane();
        ComputeAxialSlab();
        BuildCrossSections(true, true, true, false);
        if (id == TIMER_DRAG_ENDED)
            vx::ui::SetWaitCursor(false);
        break;
    default: break;
    }
    CDialog::OnTimer(id);
}

UINT CvPanDialog::DragEndedDelay() const
{
    // Widening the first factor makes the whole product 64-bit. Each voxel takes two bytes: 512 x
    // 512 x 400 slices is exactly 200 MiB, which already counts as large and gets the longer
    // delay.
    const qint64 bytes = qint64(m_Data.columns) * m_Data.rows * m_Data.sliceCount * 2;
    return bytes >= kLargeVolumeBytes ? TIMER_DRAG_ENDED_LARGE_MS : TIMER_DRAG_ENDED_MS;
}

// The chosen value is written to the profile first, because the filter job picks it up there. A
// section command rebuilds the cross-sections; a pane command filters the active slot's image
// again into its existing zoomed buffer, since the size does not change. With another slot active
// nothing happens.
void CvPanDialog::OnFilterCommand(UINT id)
{
    for (const FilterCommand& f : kFilterCommands) {
        if (id == f.section) {
            theApp.WriteProfileInt(kFilterSection, kSectionFilterKey, f.value);
            BuildCrossSections(true, true, true, true);
            return;
        }
        if (id != f.pane)
            continue;
        if (m_nActiveSlot == kAxialSlot) {
            theApp.WriteProfileInt(kFilterSection, kAxialFilterKey, f.value);
            // Cleared so that a painting before the job has finished, or after it failed to start,
            // shows the plain slab and not the result of the old filter.
            m_bAxialZoomReady = 0;
            if (m_psAxialZoomed && m_nAxialZoomWidth > 0)
                FilterPaneImage(kAxialSlot, m_psAxialSlab.data(), m_nAxialWidth, m_nAxialHeight,
                                m_psAxialZoomed->data(), m_nAxialZoomWidth, m_nAxialZoomHeight);
        } else if (m_nActiveSlot == kZcfSlot) {
            theApp.WriteProfileInt(kFilterSection, kPanoFilterKey, f.value);
            m_bZcfReady = 0;
            if (m_psZcfZoomed && m_nZcfZoomWidth > 0 && m_psZcfImage)
                FilterPaneImage(kZcfSlot, m_psZcfImage, m_nZcfImageWidth, m_nZcfImageHeight, m_psZcfZoomed->data(),
                                m_nZcfZoomWidth, m_nZcfZoomHeight);
        } else if (m_nActiveSlot == kPanoSlot) {
            theApp.WriteProfileInt(kFilterSection, kPanoFilterKey, f.value);
            m_bPanoReady = 0;
            if (m_psPanoZoomed && m_nPanoZoomWidth > 0)
                FilterPaneImage(kPanoSlot, m_psPanoImage.data(), m_nPanoWidth, m_nPanoHeight, m_psPanoZoomed->data(),
                                m_nPanoZoomWidth, m_nPanoZoomHeight);
        }
        return;
    }
}

void CvPanDialog::OnShowAsMipOrRadiograph(UINT id)
{
    const int mode = id == ID_SHOW_AS_RADIOGRAPH ? 1 : 0;
    CSliceControl* served = nullptr;
    // The menu id does not say which control it belongs to, so the first control whose menu is
    // marked open is the one served. With none open the command is ignored.
    for (CSliceControl* c : {m_pSectionControl.get(), m_pAxialControl.get(), m_pLayerControl.get()}) {
        if (c && c->m_bMenuOpen) {
            served = c;
            break;
        }
    }
    if (!served)
        return;
    served->m_bMenuOpen = 0;
    if (served->m_nDisplayMode == mode)
        return;
    vx::ui::SetWaitCursor(true);
    served->m_nDisplayMode = mode;
    if (served == m_pSectionControl.get()) {
        // The mode is stored in the control and in the slot's view record. The slab and ZCF steps
        // prefer the control, the panoramic step and the choice of window levels read the record,
        // so both must agree before anything is recomputed.
        theApp.m_aViewMode[kSectionSlot].nMode = mode;
        BuildCrossSections(false, false, true, true);
    } else if (served == m_pAxialControl.get()) {
        theApp.m_aViewMode[kAxialSlot].nMode = mode;
        ComputeAxialSlab();
        RefreshAxialPane();
        OnPaint();
    } else if (m_Data.zcfMode) {
        theApp.m_aViewMode[kZcfSlot].nMode = mode;
        RecomputeZavrinPanoramic();
    } else {
        theApp.m_aViewMode[kPanoSlot].nMode = mode;
        // The cached image was made in the previous mode and must not be used again.
        m_bPanoFromCache = false;
        RecomputePanoramic();
        RefreshPanoramicPane();
        ZoomAndFilterPanoramic(kPanoSlot);
    }
    vx::ui::SetWaitCursor(false);
}

// --- Images --------------------------------------------------------------------------------------------------------

void CvPanDialog::RecomputePanoramic()
{
    const vx::pano::PanoState* pano = m_Data.pano;
    if (!pano)
        return;
    int width = 0, rows = 0;
    // The cached image is used only if nothing asked for a new one, it shows the current jaw and
    // it is not empty. A switch of jaw therefore computes a new image even with m_bPanoFromCache
    // set.
    const bool cached = m_bPanoFromCache && pano->mandibleShown == m_Data.mandible && !pano->panImage.empty();
    if (cached) {
        width = pano->panWidth;
        rows = pano->panHeight;
    } else {
        vx::pano::PanoImageInputs in;
        in.slices = m_Data.slices;
        in.columns = m_Data.columns;
        in.rows = m_Data.rows;
        in.sliceCount = m_Data.sliceCount;
        in.voxelSize = m_Data.voxelSize;
        // The thickness is stored in voxels and passed in millimetres: 60 voxels of 0.25 mm give a
        // 15 mm slab.
        in.slabMm = (m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax) * m_Data.voxelSize;
        in.displayMode = theApp.m_aViewMode[kPanoSlot].nMode;
        in.rotation = m_Data.rotation;
        in.threads = vx::WorkerPool::Shared().Threads();
        // The jaw's curve, normal table and image are replaced together, and the caches written, so that the
        // sections, the marks and a later opening all follow the edited curve.
        vx::pano::PanoState* state = EditablePano();
        // The result is read back further down through pano, so EditablePano has to hand out the
        // same state that m_Data.pano points at.
        state->mandibleShown = m_Data.mandible;
        state->sliceCount = m_Data.sliceCount;
        state->volumeMin = m_Data.volumeMin;
        state->viewModes[std::size_t(kPanoSlot)] = theApp.m_aViewMode[kPanoSlot];
        vx::pano::PanoStatusFiles files(*state);
        files.m_szWorkupFolder = m_Data.workupFolder;
        files.m_nSlices = m_Data.sliceCount;
        files.m_sVolumeMin = theApp.m_sVolumeMin;
        files.m_sVolumeMax = theApp.m_sVolumeMax;
        // The callback runs with false before the image and curve are replaced, and with true at
        // the end once the new ones are in place. The second call follows only a successful new
        // computation outside drag modes 5 and 6.
        if (m_fnPanoramicReplaced)
            m_fnPanoramicReplaced(false);
        const vx::pano::PanoImageStatus status =
            vx::pano::ComputePanoImage(*state, m_Data.mandible, in, m_Data.workupFolder.isEmpty() ? nullptr : &files);
        SectionNumberingChanged();
        if (status != vx::pano::PanoImageStatus::Ok)
            return;
        width = pano->panWidth;
        rows = pano->panHeight;
    }
    m_bPanoFromCache = true;
    const TallVolume tall = TallVolumeOf(m_Data.sliceCount, m_Data.sliceThickness);
    try {
        int height = 0;
        // Copy and display are built in locals and moved into the members only when both exist, so
        // running out of memory leaves the old image with its matching size.
        std::vector<short> copy = vx::pano::ImplantPanoCopy(pano->panImage, width, rows, tall.tall,
                                                            tall.topSlices, m_Data.volumeMin, height);
        std::vector<BYTE> display(std::size_t(width) * std::max(height, 0) * 4, 0);
        m_psPanoImage = std::move(copy);
        m_pPanoDisplay = std::move(display);
        m_nPanoWidth = width;
        m_nPanoHeight = height;
        // For a tall volume the copy leaves out the top rows. Their number is kept so that slice
        // numbers can be turned into rows of the shown image and back.
        m_nPanoFirstRow = tall.tall ? std::clamp(tall.topSlices, 0, rows) : 0;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    // The old zoomed copy no longer fits the new image. The second flag makes the next
    // PaintPanoramicPane run the zoom and filter step once.
    m_bPanoReady = 0;
    m_bPanoNeedsFilter = 1;
    // The main window shows the new image too (not while a control point is dragged).
    if (!cached && m_nDragMode != 5 && m_nDragMode != 6 && m_fnPanoramicReplaced)
        m_fnPanoramicReplaced(true);
}

void CvPanDialog::RecomputeZavrinPanoramic()
{
    // The main window's Zavrin step makes the image again (its cached image files go first).
    ZavrinImage image;
    const int mode = m_pLayerControl ? m_pLayerControl->m_nDisplayMode : theApp.m_aViewMode[kZcfSlot].nMode;
    // The image is replaced only when the callback succeeded and delivered a buffer, otherwise the
    // previous one stays on show. Only the pointer is stored, so the buffer must remain valid for
    // as long as the pane displays it.
    if (m_fnRecomputeZavrin && m_fnRecomputeZavrin(mode, m_dZcfSlabMm, image) && image.image) {
        m_Data.zcfImage = image.image;
        m_Data.zcfWidth = image.width;
        m_Data.zcfHeight = image.height;
    }
    m_bZcfReady = 0;
    DrawNerveCanalOverlay(kZcfSlot);
    ShowZcfPanoramic();
}

void CvPanDialog::RefreshPanoramicPane()
{
    // There is no repaint when the conversion failed, so the pane keeps its last picture.
    if (ApplyWindowLevel(kPanoSlot))
        OnPaint();
}

// Turns the 16-bit image of a slot into its 32-bit display buffer with the window level pair of
// the current mode and jaw, tinting the nerve canal if that is switched on. It works on the zoomed
// copy when the slot's ready flag is set and on the plain image otherwise. False means nothing was
// converted.
bool CvPanDialog::ApplyWindowLevel(int slot)
{
    const ViewModeRecord& view = theApp.m_aViewMode[slot];
    if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
        return false;
    const WindowLevelPair pair = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
    const std::vector<OverlayPixel>* overlay = nullptr;
    // The nerve lists are numbered apart from the slots: 1 for the panoramic, 2 for the ZCF and 3
    // for the axial image. RenderPaneForKey uses the same numbers.
    const int list = slot == kPanoSlot ? 1 : slot == kZcfSlot ? 2 : 3;
    // The overlay has to match the buffer that is about to be converted, zoomed or plain, so it is
    // fitted before its pointer is taken.
    FitNerveOverlay(list);
    if (theApp.m_bNerveCanalOverlay && !m_apNerveOverlayPane[std::size_t(list)].empty())
        overlay = &m_apNerveOverlayPane[std::size_t(list)];
    if (slot == kAxialSlot) {
        // The flag and the buffers belong together: the zoomed display must already have been
        // sized for the zoomed copy before the flag is set.
        const bool zoomed = m_bAxialZoomReady && m_psAxialZoomed;
        return zoomed ? ApplyPaneWindowLevel(m_psAxialZoomed->data(), m_nAxialZoomWidth, m_nAxialZoomHeight,
                                             m_pAxialZoomDisplay.data(), 4, pair.sWindow, pair.sLevel,
                                             m_Data.lookupTable, overlay, m_dOverlayIntensity)
                      : ApplyPaneWindowLevel(m_psAxialSlab.data(), m_nAxialWidth, m_nAxialHeight,
                                             m_pAxialDisplay.data(), 4, pair.sWindow, pair.sLevel,
                                             m_Data.lookupTable, overlay, m_dOverlayIntensity);
    }
    if (slot == kZcfSlot) {
        if (m_bZcfReady && m_psZcfZoomed)
            return ApplyPaneWindowLevel(m_psZcfZoomed->data(), m_nZcfZoomWidth, m_nZcfZoomHeight,
                                        m_pZcfZoomDisplay.data(), 4, pair.sWindow, pair.sLevel, m_Data.lookupTable,
                                        overlay, m_dOverlayIntensity);
        if (!m_psZcfImage || m_pZcfDisplay.empty())
            return false;
        return ApplyPaneWindowLevel(m_psZcfImage, m_nZcfImageWidth, m_nZcfImageHeight, m_pZcfDisplay.data(), 4,
                                    pair.sWindow, pair.sLevel, m_Data.lookupTable, overlay, m_dOverlayIntensity);
    }
    if (slot != kPanoSlot)
        return false;
    const bool zoomed = m_bPanoReady && m_psPanoZoomed;
    if (zoomed)
        return ApplyPaneWindowLevel(m_psPanoZoomed->data(), m_nPanoZoomWidth, m_nPanoZoomHeight,
                                    m_pPanoZoomDisplay.data(), 4, pair.sWindow, pair.sLevel, m_Data.lookupTable,
                                    overlay, m_dOverlayIntensity);
    if (m_psPanoImage.empty() || m_pPanoDisplay.empty())
        return false;
    return ApplyPaneWindowLevel(m_psPanoImage.data(), m_nPanoWidth, m_nPanoHeight, m_pPanoDisplay.data(), 4,
                                pair.sWindow, pair.sLevel, m_Data.lookupTable, overlay, m_dOverlayIntensity);
}

// Zooms and filters an image into the destination on a worker thread and waits for the end, then
// converts and shows the result. The destination must be the slot's current zoomed buffer with
// zoomedWidth x zoomedHeight values, because the ready flag set here makes ApplyWindowLevel read
// that member.
void CvPanDialog::FilterPaneImage(int slot, const short* source, int width, int height, short* destination,
                                  int zoomedWidth, int zoomedHeight)
{
    if (!source || !destination || width <= 0 || height <= 0 || zoomedWidth <= 0 || zoomedHeight <= 0)
        return;
    auto* job = new (std::nothrow) CPaneFilterJob();
    if (!job)
        return;
    // Created suspended so that all inputs below are in place before the thread reads them;
    // ResumeThread lets it go.
    if (!job->CreateThread(CREATE_SUSPENDED)) {
        delete job;
        return;
    }
    job->m_psSource = const_cast<short*>(source);
    job->m_psOutput = destination;
    job->m_nWidth = width;
    job->m_nHeight = height;
    job->m_nOutWidth = zoomedWidth;
    job->m_nOutHeight = zoomedHeight;
    job->m_sVolumeMin = m_Data.volumeMin;
    job->m_pKeepOutput = slot == kAxialSlot ? m_psAxialZoomed : slot == kZcfSlot ? m_psZcfZoomed : m_psPanoZoomed;
    job->m_nFilterMode = int(theApp.GetProfileInt(kFilterSection, slot == kAxialSlot ? kAxialFilterKey : kPanoFilterKey, 1));
    CWorkerThreadFilterImage*& registered = slot == kAxialSlot ? m_pAxialFilterJob : m_pFilterJob;
    // Registered while it runs, so that AbandonFilterJob has a pointer to cancel it by, and
    // cleared after the job is deleted.
    registered = job;
    job->ResumeThread();
    // Source and image sizes are handed over as plain pointers and numbers. Waiting without a
    // limit means the source cannot be replaced by this thread while the job still reads it.
    WaitForSingleObject(job->m_hThread, INFINITE);
    delete job;
    registered = nullptr;

    if (slot == kAxialSlot) {
        // The axial display buffer is expected to be sized already, as ComputeAxialSlab does; the
        // two panoramic slots get theirs in the branches below. Marking the levels stale makes
        // RefreshAxialPane convert the new copy.
        m_bAxialZoomReady = 1;
        m_bAxialWlStale = 1;
        RefreshAxialPane();
    } else if (slot == kZcfSlot) {
        try {
            m_pZcfZoomDisplay.assign(std::size_t(zoomedWidth) * zoomedHeight * 4, 0);
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            return;
        }
        // Set only after the display buffer has been allocated. After a failed allocation the flag
        // stays clear and the plain image is shown.
        m_bZcfReady = 1;
        if (ApplyWindowLevel(kZcfSlot))
            OnPaint();
    } else {
        try {
            m_pPanoZoomDisplay.assign(std::size_t(zoomedWidth) * zoomedHeight * 4, 0);
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            return;
        }
        m_bPanoReady = 1;
        RefreshPanoramicPane();
    }
}

// Makes a new zoomed buffer for the panoramic or ZCF image at the current zoom and has it
// filtered. A fit zoom is replaced by its real value, and since zoom is a reference to the member,
// later paintings use that number too.
void CvPanDialog::ZoomAndFilterPanoramic(int slot)
{
    if (slot != kPanoSlot && slot != kZcfSlot)
        return;
    const bool zcf = slot == kZcfSlot;
    // A job left over from an earlier zoom is cancelled first.
    AbandonFilterJob(m_pFilterJob);
    const short* image = zcf ? m_psZcfImage : m_psPanoImage.data();
    const int width = zcf ? m_nZcfImageWidth : m_nPanoWidth;
    const int height = zcf ? m_nZcfImageHeight : m_nPanoHeight;
    double& zoom = zcf ? m_dZcfZoom : m_dPanoZoom;
    if (!image || width <= 0 || height <= 0)
        return;
    if (IsFitZoom(zoom)) {
        const CImplantPane* pane = Pane(IDC_PANO_PANE);
        if (!pane)
            return;
        zoom = PanoFitZoom(pane->width(), pane->height(), width, height);
    }
    // The size is cut to whole multiples of 4: a width of 1000 at zoom 0.75 gives 750 and becomes
    // 748. A zoom so small that nothing is left ends the step.
    const int zw = LowerToMultipleOf4(static_cast<int>(width * zoom));
    const int zh = LowerToMultipleOf4(static_cast<int>(height * zoom));
    if (zw <= 0 || zh <= 0)
        return;
    // A fresh buffer is made for each zoom instead of resizing the old one, because an abandoned
    // job may still write into that one.
    std::shared_ptr<std::vector<short>> zoomed;
    try {
        zoomed = std::make_shared<std::vector<short>>(std::size_t(zw) * zh, m_Data.volumeMin);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    (zcf ? m_psZcfZoomed : m_psPanoZoomed) = zoomed;
    (zcf ? m_nZcfZoomWidth : m_nPanoZoomWidth) = zw;
    (zcf ? m_nZcfZoomHeight : m_nPanoZoomHeight) = zh;
    FilterPaneImage(slot, image, width, height, zoomed->data(), zw, zh);
}

// Replaces the fit marker by a real factor once and keeps it, so later calls return the same zoom.
// If the fit calculation again yields a fit value, 1.0 is used, so callers can multiply by the
// result.
double CvPanDialog::ResolveAxialZoom()
{
    if (IsFitZoom(m_dAxialZoom)) {
        const CImplantPane* pane = Pane(IDC_AXIAL_PANE);
        m_dAxialZoom = AxialFitZoom(pane ? pane->width() : m_nAxialWidth, m_Data.voxelSize);
        if (IsFitZoom(m_dAxialZoom))
            m_dAxialZoom = 1.0;
    }
    return m_dAxialZoom;
}

// Builds the axial image from the slices around m_nAxialSlice, then its zoomed and filtered copy.
// It has to run after any change of slice, thickness or display mode, since painting only shows
// the last result.
void CvPanDialog::ComputeAxialSlab()
{
    if (!m_Data.slices || m_nAxialWidth <= 0 || m_nAxialHeight <= 0)
        return;
    AxialSlabInputs in;
    in.slices = m_Data.slices;
    in.columns = m_Data.columns;
    in.rows = m_Data.rows;
    in.sliceCount = m_Data.sliceCount;
    in.voxelSize = m_Data.voxelSize;
    in.fill = m_Data.volumeMin;
    in.displayMode = m_pAxialControl ? m_pAxialControl->m_nDisplayMode : theApp.m_aViewMode[kAxialSlot].nMode;
    in.rotation = m_Data.rotation;
    in.threads = vx::WorkerPool::Shared().Threads();
    // The step works on new buffers and takes them only when all could be had.
    std::vector<short> slab;
    std::vector<BYTE> display;
    try {
        slab.resize(std::size_t(m_nAxialWidth) * m_nAxialHeight);
        display.assign(slab.size() * 4, 0);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    // The qualified name is needed because this method has the same name and would otherwise hide
    // the function. On failure the previous slab stays in place.
    if (!vx::implant::ComputeAxialSlab(in, AxialSlabRange(m_nAxialSlice, AxialThickness(), m_Data.sliceCount),
                                       m_nAxialWidth, m_nAxialHeight, slab))
        return;
    m_psAxialSlab = std::move(slab);
    m_pAxialDisplay = std::move(display);
    // The old zoomed copy shows another slab, so its display bytes and its flag go together;
    // PaintAxialPane then stretches the plain slab.
    m_pAxialZoomDisplay.clear();
    m_bAxialWlStale = 1;
    m_bAxialZoomReady = 0;
    // While something is being dragged the zoom and filter step is skipped, which keeps the pane
    // quick to follow. The full version is made by the next call with no drag in progress.
    if (m_nDragMode != 0) {
        RefreshAxialPane();
        return;
    }
    const double zoom = ResolveAxialZoom();
    // The axial size is raised, not cut, to a multiple of 4: 500 columns at zoom 0.75 give 375 and
    // become 376. PaintAxialPane allows for the difference.
    const int zw = RaiseToMultipleOf4(static_cast<int>(m_nAxialWidth * zoom));
    const int zh = RaiseToMultipleOf4(static_cast<int>(m_nAxialHeight * zoom));
    std::shared_ptr<std::vector<short>> zoomed;
    try {
        zoomed = std::make_shared<std::vector<short>>(std::size_t(zw) * zh, m_Data.volumeMin);
        m_pAxialZoomDisplay.assign(std::size_t(zw) * zh * 4, 0);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        RefreshAxialPane();
        return;
    }
    m_psAxialZoomed = std::move(zoomed);
    m_nAxialZoomWidth = zw;
    m_nAxialZoomHeight = zh;
    FilterPaneImage(kAxialSlot, m_psAxialSlab.data(), m_nAxialWidth, m_nAxialHeight, m_psAxialZoomed->data(), zw, zh);
    // When the filter job could not be started the flag is still clear, and the plain slab is
    // shown instead.
    if (!m_bAxialZoomReady)
        RefreshAxialPane();
}

// Converts the levels again only when they are marked stale, then repaints. The mark is removed
// only once the zoomed copy was converted; as long as the plain slab is shown, each refresh
// converts it again.
void CvPanDialog::RefreshAxialPane()
{
    if (m_bAxialWlStale) {
        if (!ApplyWindowLevel(kAxialSlot))
            return;
        if (m_bAxialZoomReady)
            m_bAxialWlStale = 0;
    }
    OnPaint();
}

// --- Painting ------------------------------------------------------------------------------------------------------

void CvPanDialog::OnPaint()
{
    // All panes are drawn into images of their own size, and the widgets merely copy these when Qt
    // asks. Painting the panoramic or ZCF pane can start a filter job, which ends in another call
    // of this method.
    if (CImplantPane* pane = Pane(IDC_3D_PANE)) {
        QImage black(std::max(pane->width(), 1), std::max(pane->height(), 1), QImage::Format_RGB32);
        black.fill(Qt::black);
        pane->SetPicture(black);
    }
    if (CImplantPane* pane = Pane(IDC_AXIAL_PANE))
        pane->SetPicture(PaintAxialPane());
    if (CImplantPane* pane = Pane(IDC_PANO_PANE))
        pane->SetPicture(m_Data.zcfMode ? PaintZcfPane() : PaintPanoramicPane());
}

void CvPanDialog::DrawSectionTraces(CDC* dc, CPoint origin, double zoom, int paneWidth)
{
    const std::vector<vx::pano::ArchNormal>* normals = SectionNormals();
    // The negated comparison rejects a zoom of zero, a negative one and also a NaN.
    if (!m_bHashMarks || !normals || m_pOrthoWindows.empty() || !m_pOrthoWindows.front() || !(zoom > 0.0))
        return;
    const int cellWidth = m_pOrthoWindows.front()->width();
    const int centre = CentreCell();
    // Entry 0 of the table is not a normal: its x1 holds the number of records, and the normals
    // follow from index 1. The count is also limited by the table's real size, so with 401 entries
    // the highest usable position is 400.
    const int records = std::min(static_cast<int>((*normals)[0].x1), static_cast<int>(normals->size()) - 1);
    int first = -1, last = -1;
    for (int i = 0; i < int(m_pOrthoWindows.size()); ++i) {
        const CvPanOrthos* cell = m_pOrthoWindows[std::size_t(i)];
        if (!cell || !cell->m_pSection)
            continue;
        const int p = cell->m_pSection->m_nPosition;
        if (p < 1 || p > records)
            continue;
        // Remembers the first and last cell that really lie on the curve; they supply the outer
        // two labels.
        first = first < 0 ? i : first;
        last = i;
        const AxialTraceLine line = SectionAxialTrace((*normals)[std::size_t(p)], cell->m_nWidth, m_dSectionZoom,
                                                      m_nSectionPanX, cellWidth, m_Data.zcfMode);
        CPen pen(PS_SOLID, i == centre ? 2 : 1, i == centre ? kCentreTraceColour : kRulerColour);
        CPen* old = dc->SelectObject(&pen);
        // Adding 0.5 before the cast rounds to the nearest pixel, so 10.6 becomes 11.
        dc->MoveTo(origin.x + static_cast<int>(line.x1 * zoom + 0.5), origin.y + static_cast<int>(line.y1 * zoom + 0.5));
        dc->LineTo(origin.x + static_cast<int>(line.x2 * zoom + 0.5), origin.y + static_cast<int>(line.y2 * zoom + 0.5));
        // The pen is a local of this loop pass, so the old one has to be selected again before it
        // is destroyed.
        dc->SelectObject(old);
    }
    if (first < 0)
        return;
    // The distances of the first, centre and last cells side by side over the pane's middle.
    const CSize box = dc->GetTextExtent(QStringLiteral("00000.0"));
    const int labels[3] = {first, centre, last};
    for (int k = 0; k < 3; ++k) {
        const CvPanOrthos* cell = m_pOrthoWindows[std::size_t(labels[k])];
        if (!cell || !cell->m_pSection)
            continue;
        // Three boxes of equal width are centred as a group: in a 600 pixel pane with 50 pixel
        // boxes they start at 225, 275 and 325. The box width comes from a fixed sample text, so
        // the labels do not shift as the numbers change.
        const int left = paneWidth / 2 - box.cx * 3 / 2 + k * box.cx;
        DrawOutlinedText(dc, vx::Format(u"%3.2f", double(cell->m_fDistance)), CRect(left, 20, left + box.cx, 20 + box.cy),
                         0x000000, k == 1 ? kCentreTraceColour : kRulerColour, DT_CENTER | DT_SINGLELINE);
    }
}

void CvPanDialog::DrawAxialOverlays(CDC* dc, int paneWidth)
{
    // Shows the depth in millimetres and the slice number: slice 120 at 0.25 mm thickness reads
    // 30.00 (120). The box is measured from a separate text resource, so its place does not depend
    // on the digits.
    const QString text = vx::Format(u"%s %3.2f (%d)", vx::res::LoadString(IDS_AXIAL_SLICE_POSITION),
                                     m_nAxialSlice * m_Data.sliceThickness, m_nAxialSlice);
    const CSize box = dc->GetTextExtent(vx::res::LoadString(IDS_AXIAL_SLICE_POSITION_WIDTH));
    const CRect rect((paneWidth - box.cx) / 2, 2, (paneWidth + box.cx) / 2, 2 + box.cy);
    DrawOutlinedText(dc, text, rect, kBlue, kYellow, DT_CENTER | DT_SINGLELINE);
}

QImage CvPanDialog::PaintAxialPane()
{
    const CImplantPane* pane = Pane(IDC_AXIAL_PANE);
    const int pw = pane ? std::max(pane->width(), 1) : 1, ph = pane ? std::max(pane->height(), 1) : 1;
    QImage picture(pw, ph, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!m_bInitDone)
        return picture;
    CDC dc(&picture);
    // The buffer size is checked as well as the flag, since a new slab empties the zoomed display
    // bytes.
    const bool zoomed = m_bAxialZoomReady && m_nAxialZoomWidth > 0 && m_nAxialZoomHeight > 0
                        && m_pAxialZoomDisplay.size() >= std::size_t(m_nAxialZoomWidth) * m_nAxialZoomHeight * 4;
    const double zoom = ResolveAxialZoom();
    const QImage source = zoomed ? DisplayImage(m_pAxialZoomDisplay, m_nAxialZoomWidth, m_nAxialZoomHeight)
                                 : DisplayImage(m_pAxialDisplay, m_nAxialWidth, m_nAxialHeight);
    DrawnImage d = PlaceImage(pw, ph, m_nAxialWidth, m_nAxialHeight, zoom, m_ptAxialPan.x, m_ptAxialPan.y, 0, false);
    // The zoomed copy is drawn at its own size, which was raised to a multiple of 4, so it is not
    // resampled a second time. A copy 376 wide in a 600 pixel pane starts at 112 plus the pan. The
    // pan is limited to about a million pixels so that the sums stay within int.
    if (zoomed) {
        d.width = m_nAxialZoomWidth;
        d.height = m_nAxialZoomHeight;
        d.x = std::clamp(m_ptAxialPan.x, -(1 << 20), 1 << 20) + (pw - d.width) / 2;
        d.y = std::clamp(m_ptAxialPan.y, -(1 << 20), 1 << 20) + (ph - d.height) / 2;
    }
    if (!source.isNull()) {
        dc.SetStretchBltMode(COLORONCOLOR);
        dc.StretchBlt(d.x, d.y, d.width, d.height, source, 0, 0, source.width(), source.height(), SRCCOPY);
    }
    m_rcAxialImage = CRect(d.x, d.y, d.x + d.width, d.y + d.height);
    // Taken from the drawn width and not from the nominal zoom, so that marks lie exactly on the
    // image: 376 pixels for 500 columns is 0.752 where the zoom says 0.75.
    const double shownZoom = double(d.width) / std::max(m_nAxialWidth, 1);
    DrawAxialOverlays(&dc, pw);
    DrawSectionTraces(&dc, m_rcAxialImage.TopLeft(), shownZoom, pw);
    DrawNerveMarks(&dc, kAxialSlot, m_rcAxialImage.TopLeft(), shownZoom);
    DrawArchCurve(&dc, m_rcAxialImage.TopLeft());
    DrawPaneHUStatistics(&dc, kAxialSlot, m_rcAxialImage.TopLeft(), double(d.width) / std::max(m_nAxialWidth, 1), 0);
    DrawPaneDistances(&dc, kAxialSlot, m_rcAxialImage.TopLeft(), double(d.width) / std::max(m_nAxialWidth, 1), 0);
    DrawPaneMarkers(&dc, kAxialSlot, m_rcAxialImage.TopLeft(), double(d.width) / std::max(m_nAxialWidth, 1), 0);
    DrawLetter(dc, 1, ph / 2, vx::res::LoadString(IDS_RIGHT_LETTER));
    DrawLetter(dc, pw / 2 - 20, ph - 20, u' ' + vx::res::LoadString(IDS_POSTERIOR_LETTER) + u' ');
    return picture;
}

// Creates the three slice controls together, once the place of the image in the pane is known.
// Later calls return at once, so a new set needs m_pSectionControl to be reset first, as
// LayoutPanes does.
void CvPanDialog::EnsureSliceControls(int pw, int ph, const DrawnImage& image)
{
    if (m_pSectionControl)
        return;
    const int mid = image.x + image.width / 2;
    const int midY = image.y + image.height / 2;
    // The controls scale with the pane: 960 pixels give a span of 60, so the section marker
    // reaches 60 pixels to either side of the image's middle.
    const int span = pw / 16;
    const int first = m_nPanoFirstRow;
    auto make = [&](int l, int t, int r, int b, int kind, int position, int firstIndex) {
        // Zoom and pan of the plain panoramic image are passed in ZCF mode as well;
        // DrawSliceControls calls SetGeometry right after with the values of the pane being drawn.
        return std::make_unique<CSliceControl>(this, l, t, r, b, kind, position, kControlMm, kControlMm, kMarkerTicks,
                                               BYTE(0), image.x, image.y, image.x + image.width,
                                               image.y + image.height, BYTE(1), BYTE(0), m_dPanoZoom, BYTE(0),
                                               kSliceControlColour, m_ptPanoPan.x, m_ptPanoPan.y, BYTE(0), firstIndex,
                                               m_Data.voxelSize);
    };
    m_pSectionControl = make(mid - span, ph - kControlMargin - kControlStrip, mid + span, ph - kControlMargin, 1,
                             m_nCentrePosition, 0);
    // The last argument is the first volume row the image shows, so the control can relate its
    // position, a slice number of the whole volume, to a shortened image.
    m_pAxialControl = make(pw - kControlMargin - kControlStrip, midY - span, pw - kControlMargin, midY + span, 2,
                           m_nAxialSlice, first);
    const int w = 2 * span;
    m_pLayerControl = make(pw - w * 3 / 2, ph - w - kControlStrip, pw - w / 2, ph - w, 3, 0, 0);
    const int layer = m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax;
    m_pLayerControl->m_nThicknessPixels = layer;
    m_pLayerControl->m_dThickness = layer * m_Data.voxelSize;
    auto state = [](CSliceControl* c, int slot, const SliceControlState* stored) {
        c->m_nDisplayMode = theApp.m_aViewMode[slot].nMode;
        c->m_nJaw = theApp.m_aViewMode[slot].nJaw;
        c->m_nViewSlot = slot;
        // A stored thickness of 0 pixels counts as nothing stored, and the control keeps its
        // default thickness and spacing. The spacing is held at 1 or more.
        if (stored && stored->thicknessPixels > 0) {
            c->m_dThickness = stored->thicknessMm;
            c->m_nThicknessPixels = stored->thicknessPixels;
            c->m_dSpacing = stored->spacingMm;
            c->m_nSpacingPixels = std::max(stored->spacingPixels, 1);
        }
    };
    state(m_pSectionControl.get(), kSectionSlot, m_bStateFromFile ? &m_StoredSection : nullptr);
    state(m_pAxialControl.get(), kAxialSlot, m_bStateFromFile ? &m_StoredAxial : nullptr);
    state(m_pLayerControl.get(), m_Data.zcfMode ? kZcfSlot : kPanoSlot, nullptr);
    // The layer position can be negative, as an offset to either side of the curve, and is kept
    // within the same limit both ways.
    if (m_bStateFromFile)
        m_pLayerControl->m_nPosition = std::clamp(m_StoredLayer.position, -m_nLayerOffsetLimit, m_nLayerOffsetLimit);
}

void CvPanDialog::DrawArchSliceLines(CDC* dc, const CRect& image, double zoom, int sliceMand, int sliceMax,
                                     int firstRow)
{
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    for (bool mandible : {true, false}) {
        const int slice = mandible ? sliceMand : sliceMax;
        // A slice outside the volume, such as the -1 of a jaw without a curve, gets no line.
        if (slice < 0 || slice >= m_Data.sliceCount)
            continue;
        // The jaw being worked on has a solid line and the other a dotted one; the colour tells
        // which jaw it is.
        const bool current = mandible == m_Data.mandible;
        CPen pen(current ? PS_SOLID : PS_DOT, 1, mandible ? kGreen : kRed);
        CPen* old = dc->SelectObject(&pen);
        // Slice numbers count from the top of the volume, rows from the top of the image: slice
        // 140 with first row 20 at zoom 1.5 lies 180 pixels below the image's top edge.
        const int y = image.top + static_cast<int>((slice - firstRow) * zoom);
        dc->MoveTo(image.left, y);
        dc->LineTo(image.right, y);
        dc->SelectObject(old);
    }
    dc->SetBkMode(oldMode);
}

void CvPanDialog::DrawPanoramicScale(CDC* dc, const CRect& image, int paneHeight, double zoom, int rows,
                                     bool inclusive)
{
    if (!m_bHashMarks)
        return;
    CPen pen(PS_SOLID, 1, kRulerColour);
    CPen* old = dc->SelectObject(&pen);
    const int y0 = 2;
    dc->MoveTo(image.left, y0);
    dc->LineTo(image.right, y0);
    // Ticks of the cross-sections along the top (once the sections exist); the arch front's section has a long,
    // thick tick with the sections' spacing beside it.
    const int front = m_nSectionCount > 0 ? FindNearestCrossSection(UpdateArchFrontSample()) : -1;
    int frontX = -1;
    for (int k = 0; k < m_nSectionCount && k < int(m_aSectionPos.size()); ++k) {
        if (m_aSectionPos[std::size_t(k)] < 0)
            continue;
        const int x = image.left + static_cast<int>(m_aSectionPos[std::size_t(k)] * zoom);
        if (k == front) {
            CPen thick(PS_SOLID, 3, kFrontTickColour);
            dc->SelectObject(&thick);
            dc->MoveTo(x, y0);
            dc->LineTo(x, y0 + 20);
            // The thick pen ends with this block, so the thin one must be selected before it goes;
            // the remaining ticks use it too.
            dc->SelectObject(&pen);
            frontX = x;
            continue;
        }
        dc->MoveTo(x, y0);
        dc->LineTo(x, y0 + 10);
    }
    // The side ruler: every 10 rows, long ticks every 50, the last two long ticks labelled in mm from the top row.
    const int x0 = 2;
    dc->MoveTo(x0, image.top);
    dc->LineTo(x0, image.top + static_cast<int>(rows * zoom));
    const std::vector<RulerTick> ticks = SideRulerTicks(rows, inclusive);
    std::vector<int> labelled;
    for (const RulerTick& t : ticks) {
        const int y = image.top + static_cast<int>(t.row * zoom);
        dc->MoveTo(x0, y);
        dc->LineTo(x0 + (t.major ? 20 : 10), y);
        if (t.major)
            labelled.push_back(t.row);
    }
    dc->SelectObject(old);
    const int textHeight = dc->GetTextExtent(QStringLiteral("0")).cy;
    // Starts at the second to last long tick, or at the first if there are fewer than three: with
    // ticks at 0, 50, 100 and 150 the rows 100 and 150 are labelled, as 25.00 and 37.50 at 0.25 mm
    // per slice.
    for (std::size_t i = labelled.size() > 2 ? labelled.size() - 2 : 0; i < labelled.size(); ++i) {
        const int y = image.top + static_cast<int>(labelled[i] * zoom);
        const CRect box(x0 + 25, y - 8, x0 + 75, y - 8 + textHeight + 1);
        DrawOutlinedText(dc, vx::Format(u"%3.2f", labelled[i] * m_Data.sliceThickness), box, kBlue, kYellow,
                         DT_LEFT | DT_SINGLELINE);
    }
    const int w = dc->GetTextExtent(vx::res::LoadString(IDS_TICK_DIST_WIDTH)).cx;
    // The spacing label belongs to the long front tick and is left out when that tick was not
    // drawn.
    if (frontX >= 0) {
        const QString spacing = vx::Format(vx::res::LoadString(IDS_TICK_DIST_FORMAT),
                                           vx::res::LoadString(IDS_TICK_DIST), SectionSpacingMm());
        DrawOutlinedText(dc, spacing, CRect(frontX + w, y0 + 10, frontX + 2 * w, y0 + 11 + textHeight), kBlue, kYellow,
                         DT_LEFT | DT_SINGLELINE);
    }
    // States the distance between two neighbouring side ticks, which are ten rows apart: 2.50 mm
    // at a slice thickness of 0.25 mm.
    const QString tick = vx::Format(vx::res::LoadString(IDS_TICK_DIST_FORMAT), vx::res::LoadString(IDS_TICK_DIST),
                                    10 * m_Data.sliceThickness);
    const CRect box(x0 + 25, paneHeight - textHeight - 5, x0 + w + 36, paneHeight);
    DrawOutlinedText(dc, tick, box, kBlue, kYellow, DT_LEFT | DT_SINGLELINE);
}

QImage CvPanDialog::PaintPanoramicPane()
{
    const CImplantPane* pane = Pane(IDC_PANO_PANE);
    const int pw = pane ? std::max(pane->width(), 1) : 1, ph = pane ? std::max(pane->height(), 1) : 1;
    QImage picture(pw, ph, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (m_nPanoWidth <= 0 || m_nPanoHeight <= 0)
        return picture;
    if (IsFitZoom(m_dPanoZoom))
        m_dPanoZoom = PanoFitZoom(pw, ph, m_nPanoWidth, m_nPanoHeight);
    // The zoomed copy is made on demand by the first painting after a new image, so code that
    // replaces the image only has to set the flags.
    if (!m_bPanoReady && m_bPanoNeedsFilter) {
        // Must be cleared before the call: the filter step ends in OnPaint, which enters this
        // method again, and with the flag still set it would start the filter once more.
        m_bPanoNeedsFilter = 0;
        ZoomAndFilterPanoramic(kPanoSlot);
    }
    if (!m_bInitDone)
        return picture;
    CDC dc(&picture);
    const double zoom = m_dPanoZoom;
    const bool zoomed = m_bPanoReady && m_nPanoZoomWidth > 0 && !m_pPanoZoomDisplay.empty();
    const QImage source = zoomed ? DisplayImage(m_pPanoZoomDisplay, m_nPanoZoomWidth, m_nPanoZoomHeight)
                                 : DisplayImage(m_pPanoDisplay, m_nPanoWidth, m_nPanoHeight);
    const DrawnImage d = PlaceImage(pw, ph, m_nPanoWidth, m_nPanoHeight, zoom, m_ptPanoPan.x, m_ptPanoPan.y,
                                    kPanoInset, false);
    if (!source.isNull()) {
        dc.SetStretchBltMode(COLORONCOLOR);
        dc.StretchBlt(d.x, d.y, d.width, d.height, source, 0, 0, source.width(), source.height(), SRCCOPY);
    }
    const CRect drawn(d.x, d.y, d.x + d.width, d.y + d.height);
    // The image rectangle stands where the volume's first slice would be.
    m_rcPanoImage = drawn;
    // With 20 rows left out at zoom 1.5 the rectangle's top moves up 30 pixels. Marks placed by
    // volume slice then fall on the right row without knowing about the missing part.
    m_rcPanoImage.top -= static_cast<int>(m_nPanoFirstRow * zoom);
    DrawPanoramicScale(&dc, drawn, ph, zoom, m_Data.sliceCount - m_nPanoFirstRow, false);
    if (m_Data.pano)
        DrawArchSliceLines(&dc, drawn, zoom, m_Data.pano->mandible.slice, m_Data.pano->maxilla.slice, m_nPanoFirstRow);
    DrawPaneHUStatistics(&dc, kPanoSlot, m_rcPanoImage.TopLeft(), zoom, m_nPanoFirstRow);
    DrawPaneDistances(&dc, kPanoSlot, m_rcPanoImage.TopLeft(), zoom, m_nPanoFirstRow);
    DrawPaneMarkers(&dc, kPanoSlot, m_rcPanoImage.TopLeft(), zoom, m_nPanoFirstRow);
    DrawNerveMarks(&dc, kPanoSlot, m_rcPanoImage.TopLeft(), zoom);
    DrawSliceControls(&dc, pw, ph, d, zoom, m_ptPanoPan);
    DrawLetter(dc, 1, ph / 2, vx::res::LoadString(IDS_RIGHT_LETTER));
    return picture;
}

void CvPanDialog::DrawSliceControls(CDC* dc, int pw, int ph, const DrawnImage& d, double zoom, CPoint pan)
{
    // Comes first because the lines below use the three controls without testing for null.
    EnsureSliceControls(pw, ph, d);
    // The section marker's band covers the sections the grid shows.
    m_pSectionControl->m_nTicks = std::max(m_nOrthoWindows, 1);
    // The controls are kept from one painting to the next, while zoom, pan and image place may
    // have changed, so the geometry is set before each drawing.
    for (CSliceControl* c : {m_pSectionControl.get(), m_pAxialControl.get(), m_pLayerControl.get()})
        c->SetGeometry(zoom, d.x, d.y, d.x + d.width, d.y + d.height, pan.x, pan.y);
    m_pSectionControl->Draw(dc);
    m_pAxialControl->Draw(dc);
    m_pLayerControl->Draw(dc);
    // Updated here so that the cross-sections' vertical shift follows the axial marker.
    m_nSectionPanY = SectionPanY();
}

// Unless the user has panned by hand, the sections are shifted to follow the axial slice: slice
// 140 of 200 at zoom 1.5 is 40 slices past the middle and gives 60 pixels.
int CvPanDialog::SectionPanY() const
{
    if (m_bSectionPanManual)
        return m_nSectionPanY;
    const int axial = m_pAxialControl ? m_pAxialControl->m_nPosition : m_nAxialSlice;
    return static_cast<int>((axial - m_Data.sliceCount / 2) * m_dSectionZoom);
}

// Follows the same steps as PaintPanoramicPane for the ZCF image. The ruler covers only the rows
// between the upper and lower slice, and the jaw lines are counted from zcfTopSlice, because this
// image does not start at the volume's first slice.
QImage CvPanDialog::PaintZcfPane()
{
    const CImplantPane* pane = Pane(IDC_PANO_PANE);
    const int pw = pane ? std::max(pane->width(), 1) : 1, ph = pane ? std::max(pane->height(), 1) : 1;
    QImage picture(pw, ph, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!m_psZcfImage || m_nZcfImageWidth <= 0 || m_nZcfImageHeight <= 0)
        return picture;
    if (IsFitZoom(m_dZcfZoom))
        m_dZcfZoom = PanoFitZoom(pw, ph, m_nZcfImageWidth, m_nZcfImageHeight);
    if (!m_bZcfReady && m_bZcfNeedsFilter) {
        // Cleared before the call for the same reason as in PaintPanoramicPane: the filter step
        // paints again and would otherwise start itself anew.
        m_bZcfNeedsFilter = 0;
        ZoomAndFilterPanoramic(kZcfSlot);
    }
    if (!m_bInitDone)
        return picture;
    CDC dc(&picture);
    const double zoom = m_dZcfZoom;
    const bool zoomed = m_bZcfReady && m_nZcfZoomWidth > 0 && !m_pZcfZoomDisplay.empty();
    const QImage source = zoomed ? DisplayImage(m_pZcfZoomDisplay, m_nZcfZoomWidth, m_nZcfZoomHeight)
                                 : DisplayImage(m_pZcfDisplay, m_nZcfImageWidth, m_nZcfImageHeight);
    const DrawnImage d = PlaceImage(pw, ph, m_nZcfImageWidth, m_nZcfImageHeight, zoom, m_ptZcfPan.x, m_ptZcfPan.y,
                                    kPanoInset, true);
    if (!source.isNull()) {
        dc.SetStretchBltMode(COLORONCOLOR);
        dc.StretchBlt(d.x, d.y, d.width, d.height, source, 0, 0, source.width(), source.height(), SRCCOPY);
    }
    const CRect drawn(d.x, d.y, d.x + d.width, d.y + d.height);
    m_rcZcfImage = drawn;
    DrawPanoramicScale(&dc, drawn, ph, zoom, m_Data.zcfLowerSlice - m_Data.zcfUpperSlice, true);
    DrawArchSliceLines(&dc, drawn, zoom, m_nZcfSliceMand, m_nZcfSliceMax, m_Data.zcfTopSlice);
    DrawPaneHUStatistics(&dc, kZcfSlot, m_rcZcfImage.TopLeft(), zoom, 0);
    DrawPaneDistances(&dc, kZcfSlot, m_rcZcfImage.TopLeft(), zoom, 0);
    DrawNerveMarks(&dc, kZcfSlot, m_rcZcfImage.TopLeft(), zoom);
    DrawSliceControls(&dc, pw, ph, d, zoom, m_ptZcfPan);
    DrawLetter(dc, 1, ph / 2, vx::res::LoadString(IDS_RIGHT_LETTER));
    if (!theApp.m_bmpZavrinLogo.Image().isNull())
        DrawZavrinLogo(&dc, 180, 13, theApp.m_bmpZavrinLogo);
    return picture;
}

// Takes over the image in m_Data for display. Pointer and size are set together, and a missing
// image gives size 0 with an empty buffer, which ApplyWindowLevel and PaintZcfPane both treat as
// nothing to show.
void CvPanDialog::ShowZcfPanoramic()
{
    if (!m_Data.zcfMode && !m_Data.zcfImage)
        return;
    m_psZcfImage = m_Data.zcfImage;
    m_nZcfImageWidth = m_Data.zcfImage ? m_Data.zcfWidth : 0;
    m_nZcfImageHeight = m_Data.zcfImage ? m_Data.zcfHeight : 0;
    try {
        m_pZcfDisplay.assign(std::size_t(std::max(m_nZcfImageWidth, 0)) * std::max(m_nZcfImageHeight, 0) * 4, 0);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    // Makes the OnPaint below run the zoom and filter step; the conversion before it prepares the
    // plain image in case that step fails.
    m_bZcfNeedsFilter = 1;
    m_bZcfReady = 0;
    ApplyWindowLevel(kZcfSlot);
    OnPaint();
}

// Renders a slot's image at a given size and window level into a picture of its own, leaving the
// pane's zoomed buffers and flags alone. An unknown slot, missing image, bad size or failed
// allocation gives a null picture.
QImage CvPanDialog::RenderPaneForKey(int slot, double zoom, QSize size, short window, short level, bool overlays)
{
    const bool axial = slot == kAxialSlot, zcf = slot == kZcfSlot;
    if (!axial && !zcf && slot != kPanoSlot)
        return {};
    const short* image = axial ? m_psAxialSlab.data() : zcf ? m_psZcfImage : m_psPanoImage.data();
    const int width = axial ? m_nAxialWidth : zcf ? m_nZcfImageWidth : m_nPanoWidth;
    const int height = axial ? m_nAxialHeight : zcf ? m_nZcfImageHeight : m_nPanoHeight;
    const int zw = size.width(), zh = size.height();
    if (!image || width <= 0 || height <= 0 || zw <= 0 || zh <= 0 || !(zoom > 0.0))
        return {};
    // Zoomed and filtered as the pane's own zoomed copy is, then converted with the key's pair, the nerve canal
    // tinted where it is shown, fitted to this size.
    std::vector<short> zoomed;
    std::vector<BYTE> display;
    try {
        zoomed.assign(std::size_t(zw) * std::size_t(zh), m_Data.volumeMin);
        display.resize(zoomed.size() * 4);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // This job gets no thread: Go runs on the calling thread and m_bZoomHere is set for the zoom
    // stage. The output is a local vector, so the work has to be complete before the method goes
    // on.
    auto* job = new (std::nothrow) CWorkerThreadFilterImage(WorkerThreadProc);
    if (!job)
        return {};
    job->m_psSource = const_cast<short*>(image);
    job->m_psOutput = zoomed.data();
    job->m_nWidth = width;
    job->m_nHeight = height;
    job->m_nOutWidth = zw;
    job->m_nOutHeight = zh;
    job->m_sVolumeMin = m_Data.volumeMin;
    job->m_nFilterMode = int(theApp.GetProfileInt(kFilterSection, axial ? kAxialFilterKey : kPanoFilterKey, 1));
    job->m_bZoomHere = true;
    job->Go();
    DeleteWorkerThread(job);
    const int list = slot == kPanoSlot ? 1 : zcf ? 2 : 3;
    std::vector<OverlayPixel> tint;
    // The tint is built anew from the projected canal for the key's size; the overlay kept for the
    // pane fits only the pane's own buffers.
    if (theApp.m_bNerveCanalOverlay && !m_aNerveProjected[std::size_t(list)].empty())
        tint = BuildOverlayPixels(m_aNerveProjected[std::size_t(list)], width, height, zw, zh);
    if (!ApplyPaneWindowLevel(zoomed.data(), zw, zh, display.data(), 4, window, level, m_Data.lookupTable,
                              tint.empty() ? nullptr : &tint, m_dOverlayIntensity))
        return {};
    // The deep copy is needed because the display bytes are a local that ends with this method.
    QImage key = DisplayImage(display, zw, zh).copy();
    if (key.isNull() || !overlays)
        return key;
    // The annotations at the key's zoom, the picture's top left standing for the image's.
    CDC dc(&key);
    const CRect drawn(0, 0, zw, zh);
    if (axial) {
        DrawPaneHUStatistics(&dc, kAxialSlot, CPoint(0, 0), zoom, 0);
        DrawPaneDistances(&dc, kAxialSlot, CPoint(0, 0), zoom, 0);
        DrawAxialOverlays(&dc, zw);
        DrawSectionTraces(&dc, CPoint(0, 0), zoom, zw);
        DrawNerveMarks(&dc, kAxialSlot, CPoint(0, 0), zoom);
        DrawLetter(dc, zw / 2 - 10, zh - 20, u' ' + vx::res::LoadString(IDS_POSTERIOR_LETTER) + u' ');
        DrawLetter(dc, 10, zh / 2, vx::res::LoadString(IDS_RIGHT_LETTER));
    } else if (zcf) {
        DrawArchSliceLines(&dc, drawn, zoom, m_nZcfSliceMand, m_nZcfSliceMax, m_Data.zcfTopSlice);
        DrawPaneHUStatistics(&dc, kZcfSlot, CPoint(0, 0), zoom, 0);
        DrawPaneDistances(&dc, kZcfSlot, CPoint(0, 0), zoom, 0);
        DrawPanoramicScale(&dc, drawn, zh, zoom, m_Data.zcfLowerSlice - m_Data.zcfUpperSlice, true);
        if (!theApp.m_bmpZavrinLogo.Image().isNull())
            DrawZavrinLogo(&dc, 180, 13, theApp.m_bmpZavrinLogo);
        DrawLetter(dc, 10, zh / 2, vx::res::LoadString(IDS_RIGHT_LETTER));
    } else {
        if (m_Data.pano)
            DrawArchSliceLines(&dc, drawn, zoom, m_Data.pano->mandible.slice, m_Data.pano->maxilla.slice,
                               m_nPanoFirstRow);
        DrawPanoramicScale(&dc, drawn, zh, zoom, m_Data.sliceCount - m_nPanoFirstRow, false);
        DrawPaneHUStatistics(&dc, kPanoSlot, CPoint(0, 0), zoom, 0);
        DrawPaneDistances(&dc, kPanoSlot, CPoint(0, 0), zoom, 0);
        for (CSliceControl* c : {m_pSectionControl.get(), m_pAxialControl.get(), m_pLayerControl.get()}) {
            if (!c)
                continue;
            // The live controls are borrowed for the drawing. Scale and view rectangle are saved
            // first, the controls are drawn with the key's geometry, and the old values are set
            // again, so the pane's own controls stay where they were.
            const double scale = c->m_dScale;
            const CRect view = c->m_rcView;
            c->SetGeometry(zoom, 0, 0, zw, zh, 0, 0);
            c->Draw(&dc);
            c->SetGeometry(scale, view.left, view.top, view.right, view.bottom, m_ptPanoPan.x, m_ptPanoPan.y);
        }
        DrawLetter(dc, 10, zh / 2, vx::res::LoadString(IDS_RIGHT_LETTER));
    }
    return key;
}
