/*
 * Runs one cell of a grid of cross-section pictures, from computing its pixels to painting and
 * mouse input. The cell borrows a section record: ComputeImage has a worker fill it,
 * ConvertToDisplay turns its short values into 4-byte pixels, FilterAndZoom or ZoomImage resamples
 * it, and OnPaint composes the result into m_picture, which paintEvent copies to the widget. The
 * record's flags m_bComputed, m_bZoomPending and m_bDisplayCurrent decide which of these steps
 * still have to run. Zoom, pan and axial slice live in the parent screen, so a drag here affects
 * the other cells too. The coordinate mappings depend on values left by the last OnPaint.
 */
#include "screens/implant/vPanOrthos.h"

#include "app/VexaLumoraApp.h"
#include "platform/Format.h"
#include "platform/Sync.h"
#include "platform/WorkerPool.h"
#include "platform/ui/DC.h"
#include "platform/ui/Menu.h"
#include "screens/implant/WorkerThreadCreateOrtho.h"
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/vPanDialog.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "uikit/MenuEx.h"
#include "uikit/SliceControl.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/WorkerThreadFilterZoom.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

using namespace vx::implant;

namespace {

constexpr COLORREF kFrameColour = RGB(100, 100, 255);
constexpr COLORREF kFrontColour = RGB(255, 0, 0);
constexpr COLORREF kAxialLineColour = RGB(0, 0, 255);
constexpr COLORREF kMandibleLineColour = RGB(0, 255, 0);
constexpr COLORREF kMaxillaLineColour = RGB(255, 0, 0);

// Commands of the cell's menu: the tools (handed to the screen as its own tool commands), the grid and filter
// commands (the screen's) and the main window's window/level, picture and folder commands.
constexpr UINT ID_SECTION_HU = 35205;
constexpr UINT ID_SECTION_DISTANCE = 35204;
constexpr UINT ID_SCREEN_HU = 35202;
constexpr UINT ID_SCREEN_DISTANCE = 35200;
// Forwarded to the screen with their ids unchanged, unlike the two section tools above, whose ids
// OnCommand translates first.
constexpr UINT kScreenCommands[] = {35199, 35198, 35197, 35106, 35108, 35105, 35107, 35109};
constexpr UINT kMainCommands[] = {35238, 35237, 35235, 35228};
// Ties a filter command to the stored setting value for which its menu item is ticked.
struct FilterCheck {
    UINT id;
    int value;
};
// The values are compared for equality, not as bit flags, so at most one item is ticked.
constexpr FilterCheck kFilterChecks[] = {{35106, 1}, {35108, 2}, {35105, 4}, {35107, 8}, {35109, 16}};

// Wraps the pixels without copying them, so the buffer must outlive the image and must not be
// resized meanwhile. A buffer that is too short gives a null image: 100 x 50 needs 20000 bytes.
QImage DisplayImage(const std::vector<BYTE>& display, int width, int height)
{
    if (width <= 0 || height <= 0 || display.size() < std::size_t(width) * height * 4)
        return QImage();
    return QImage(display.data(), width, height, width * 4, QImage::Format_RGB32);
}

// Truncates first and then rounds up: side 101 at zoom 1.5 gives 151.5, then 151, then 152.
int ZoomedSide(double zoom, int side)
{
    return RaiseToMultipleOf4(static_cast<int>(zoom * side));
}

} // namespace

CvPanOrthos::CvPanOrthos(QWidget* parent, int index) : CWnd(parent), m_nCell(index)
{
    // Without tracking, moves would arrive only while a button is held, and OnMouseMove could not
    // show the zone cursors.
    setMouseTracking(true);
}

CvPanDialog* CvPanOrthos::Screen() const
{
    // Gives null when the parent is not a CvPanDialog, so callers test the result or fall back to
    // defaults.
    return dynamic_cast<CvPanDialog*>(parentWidget());
}

void CvPanOrthos::SetArchSlices(int mandible, int maxilla)
{
    // A negative slice means no line is drawn for that jaw. OnPaint ignores both values while the
    // screen's data is in zcf mode, and nothing is repainted here.
    m_nArchSliceMand = mandible;
    m_nArchSliceMax = maxilla;
}

void CvPanOrthos::AssignSection(struCrossSection* section, int index, int width, int height, int mode, int jaw,
                                int slot)
{
    // A click held for the old record is dropped with it.
    if (section != m_pSection) {
        m_bClickPending = 0;
        KillTimer(TIMER_SINGLE_CLICK);
    }
    // The record is borrowed: this class never frees it, so it must stay alive while it is
    // assigned here.
    m_pSection = section;
    m_nSection = index;
    // Without a record the old size, projection and slot stay in place, which is why other methods
    // test m_pSection before using them.
    if (!section)
        return;
    m_nWidth = width;
    m_nHeight = height;
    m_nProjection = mode;
    m_nJaw = jaw;
    m_nViewSlot = slot;
}

namespace {

// Cancels a worker in flight (the stop signal), waits for its thread and frees it.
template <class Worker>
void StopWorker(Worker*& worker)
{
    // The pointer is taken by reference so that the member itself becomes null and a second call
    // does nothing.
    if (!worker)
        return;
    worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    // The thread works on the job's fields, so it must have ended before the job is deleted. A
    // null handle means no thread was created.
    if (worker->m_hThread)
        WaitForSingleObject(worker->m_hThread, INFINITE);
    delete worker;
    worker = nullptr;
}

} // namespace

CvPanOrthos::~CvPanOrthos()
{
    // The jobs point into the section record, and the section job also points back to this cell,
    // so no worker may outlive it.
    StopWorker(m_pOrthoThread);
    StopWorker(m_pFilterThread);
    StopWorker(m_pZoomThread);
}

bool CvPanOrthos::IsCentreCell() const
{
    const CvPanDialog* screen = Screen();
    return screen && m_nCell == screen->CentreCell();
}

// --- The picture pipeline -----------------------------------------------------------------------------------------

void CvPanOrthos::ComputeImage(bool force)
{
    // A record that is already computed is reused unless force is set, and then just the display
    // is brought up to date. The calling thread blocks until a new computation is finished.
    CvPanDialog* screen = Screen();
    if (!m_pSection || !screen)
        return;
    if (force || !m_pSection->m_bComputed) {
        m_bComputing = 1;
        // An earlier job would write into the same record, so it has to end before a new one is
        // set up.
        StopWorker(m_pOrthoThread);
        const std::vector<vx::pano::ArchNormal>* normals = screen->SectionNormals();
        if (!normals) {
            m_bComputing = 0;
            Refresh();
            return;
        }
        // The thread is created suspended so that the inputs below are in place before it runs its
        // first instruction.
        auto* job = new (std::nothrow) CWorkerThreadCreateOrtho(WorkerThreadProc);
        if (!job || !job->CreateThread(CREATE_SUSPENDED)) {
            // Deleting is also right when the allocation itself failed, since deleting null does
            // nothing.
            delete job;
            m_bComputing = 0;
            return;
        }
        const ImplantData& data = screen->Data();
        job->m_ppSlices = data.slices;
        job->m_nColumns = data.columns;
        job->m_nRows = data.rows;
        job->m_nSlices = data.sliceCount;
        job->m_sVolumeMin = data.volumeMin;
        job->m_pNormals = normals;
        job->m_nCurveLength = screen->m_nCurveLength;
        job->m_nThickness = screen->SectionThickness();
        job->m_nWidth = m_nWidth;
        job->m_nHeight = m_nHeight;
        job->m_pSection = m_pSection;
        job->m_nDisplayMode = m_nProjection;
        job->m_nJaw = m_nJaw;
        job->m_nViewSlot = m_nViewSlot;
        job->m_pRotation = data.rotation;
        job->m_pOwner = this;
        job->m_nRowThreads = vx::WorkerPool::Shared().Threads();
        // The front section is looked up afresh for this job. Section 12 with the front at 15
        // gives -3 and counts as before it; the front section itself gives 0 and does not.
        const int front = screen->FindNearestCrossSection(screen->UpdateArchFrontSample());
        job->m_bBeforeFront = m_nSection - front < 0;
        m_pOrthoThread = job;
        job->ResumeThread();
        // Waiting here lets UpdateDisplay below work on finished pixels and allows the job to be
        // deleted at once.
        WaitForSingleObject(job->m_hThread, INFINITE);
        delete job;
        m_pOrthoThread = nullptr;
        m_bComputing = 0;
    }
    UpdateDisplay();
    m_bNeedsRepaint = 1;
}

bool CvPanOrthos::WindowLevel(short& window, short& level) const
{
    // The jaw comes from the application's view mode for the section slot, not from this cell's
    // m_nJaw. When there is no such pair the outputs are left untouched, so callers initialise
    // them.
    const int jaw = theApp.m_aViewMode[kSectionSlot].nJaw;
    if (!IsWindowLevelPairIndex(m_nProjection, jaw))
        return false;
    const WindowLevelPair pair = theApp.m_aWindowLevel[kSectionSlot].Pair(m_nProjection, jaw);
    window = pair.sWindow;
    level = pair.sLevel;
    return true;
}

void CvPanOrthos::ConvertToDisplay()
{
    if (!m_pSection || !m_pSection->m_bComputed)
        return;
    short window = 0, level = 0;
    if (!WindowLevel(window, level))
        return;
    const CvPanDialog* screen = Screen();
    const BYTE* lut = screen ? screen->Data().lookupTable : nullptr;
    const double intensity = screen ? screen->m_dOverlayIntensity : 1.4;
    struCrossSection& r = *m_pSection;
    // While a zoom is pending the zoomed buffers still have the old size, so the unzoomed picture
    // is converted instead and OnPaint stretches it.
    const bool zoomed = !r.m_bZoomPending && !r.m_psZoomed.empty() && !r.m_pZoomedDisplay.empty();
    if (zoomed) {
        ConvertZoomedToDisplay();
    } else {
        // The buffer holds four bytes per source value and is only ever enlarged here, so repeated
        // window/level changes do not reallocate it.
        if (r.m_pDisplay.size() < r.m_psImage.size() * 4)
            r.m_pDisplay.assign(r.m_psImage.size() * 4, 0);
        ApplyPaneWindowLevel(r.m_psImage.data(), m_nWidth, m_nHeight, r.m_pDisplay.data(), 4, window, level, lut,
                             nullptr, intensity);
        // The tint must follow the conversion, which writes the display pixels anew and would wipe
        // out an earlier tint.
        if (screen)
            screen->TintSectionOverlay(m_nCell, r.m_pDisplay.data(), m_nWidth, m_nHeight);
    }
    r.m_bDisplayCurrent = 1;
}

void CvPanOrthos::ConvertZoomedToDisplay()
{
    // Works on the resampled values alone and leaves m_pDisplay as it was. The display buffer must
    // already hold four bytes per zoomed value, as PrepareZoomJob arranges.
    if (!m_pSection || m_pSection->m_psZoomed.empty())
        return;
    short window = 0, level = 0;
    if (!WindowLevel(window, level))
        return;
    const CvPanDialog* screen = Screen();
    struCrossSection& r = *m_pSection;
    ApplyPaneWindowLevel(r.m_psZoomed.data(), r.m_nZoomedWidth, r.m_nZoomedHeight, r.m_pZoomedDisplay.data(), 4,
                         window, level, screen ? screen->Data().lookupTable : nullptr, nullptr,
                         screen ? screen->m_dOverlayIntensity : 1.4);
    if (screen)
        screen->TintSectionOverlay(m_nCell, r.m_pZoomedDisplay.data(), r.m_nZoomedWidth, r.m_nZoomedHeight);
    r.m_bDisplayCurrent = 1;
}

QSize CvPanOrthos::SectionKeySize(double zoom) const
{
    // Writing the test as !(zoom > 0.0) rejects NaN as well as zero and negative zooms. The size
    // test ensures that the source holds a full picture before a worker reads it.
    if (!m_pSection || !m_pSection->m_bComputed || m_nWidth <= 0 || m_nHeight <= 0 || !(zoom > 0.0)
        || m_pSection->m_psImage.size() < std::size_t(m_nWidth) * std::size_t(m_nHeight))
        return {};
    // Uses the same rounding as the on-screen zoom: 200 x 301 at zoom 1.5 gives 300 x 452.
    const int zw = ZoomedSide(zoom, m_nWidth), zh = ZoomedSide(zoom, m_nHeight);
    return zw > 0 && zh > 0 ? QSize(zw, zh) : QSize();
}

QImage CvPanOrthos::RenderSectionForKey(double zoom, short window, short level) const
{
    // Renders into local buffers, so the record's own pictures, sizes and flags stay as they are
    // and the cell's display is not disturbed.
    const QSize size = SectionKeySize(zoom);
    if (size.isEmpty())
        return {};
    const CvPanDialog* screen = Screen();
    const short fill = screen ? screen->Data().volumeMin : short(0);
    const int zw = size.width(), zh = size.height();
    std::vector<short> zoomed;
    std::vector<BYTE> display;
    // A large zoom can ask for more memory than there is; the caller then gets a null image rather
    // than an exception.
    try {
        zoomed.assign(std::size_t(zw) * std::size_t(zh), fill);
        display.assign(zoomed.size() * 4, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    auto* job = new (std::nothrow) CWorkerThreadFilterImage(WorkerThreadProc);
    if (!job)
        return {};
    // The job's source pointer is not const, while this method is, hence the cast.
    job->m_psSource = const_cast<short*>(m_pSection->m_psImage.data());
    job->m_nWidth = m_nWidth;
    job->m_nHeight = m_nHeight;
    job->m_psOutput = zoomed.data();
    job->m_nOutWidth = zw;
    job->m_nOutHeight = zh;
    // The same stored filter setting as in FilterAndZoom, with the same default of 1, so both use
    // the same filter mode.
    job->m_nFilterMode = int(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Imp3"), 1));
    job->m_sVolumeMin = screen ? screen->Data().volumeMin : theApp.m_sVolumeMin;
    job->m_sVolumeMax = theApp.m_sVolumeMax;
    job->m_bZoomHere = true;
    job->Go();
    DeleteWorkerThread(job);
    ApplyPaneWindowLevel(zoomed.data(), zw, zh, display.data(), 4, window, level,
                         screen ? screen->Data().lookupTable : nullptr, nullptr,
                         screen ? screen->m_dOverlayIntensity : 1.4);
    if (screen)
        screen->TintSectionOverlay(m_nCell, display.data(), zw, zh);
    // DisplayImage merely borrows the local buffer, which is freed on return, so the result has to
    // be a deep copy.
    return DisplayImage(display, zw, zh).copy();
}

bool CvPanOrthos::ApplyWindowLevel()
{
    // Refreshes the unzoomed picture even when a zoomed one exists, and neither repaints nor
    // changes m_bDisplayCurrent. The result tells the caller whether the pixels were converted.
    if (!m_pSection || !m_pSection->m_bComputed)
        return false;
    short window = 0, level = 0;
    if (!WindowLevel(window, level))
        return false;
    const CvPanDialog* screen = Screen();
    struCrossSection& r = *m_pSection;
    if (r.m_pDisplay.size() < r.m_psImage.size() * 4)
        r.m_pDisplay.assign(r.m_psImage.size() * 4, 0);
    if (!ApplyPaneWindowLevel(r.m_psImage.data(), m_nWidth, m_nHeight, r.m_pDisplay.data(), 4, window, level,
                              screen ? screen->Data().lookupTable : nullptr, nullptr,
                              screen ? screen->m_dOverlayIntensity : 1.4))
        return false;
    if (screen)
        screen->TintSectionOverlay(m_nCell, r.m_pDisplay.data(), m_nWidth, m_nHeight);
    return true;
}

template <class Job>
bool CvPanOrthos::PrepareZoomJob(Job& job, int zw, int zh, short fill)
{
    // Shared by both zoom workers, which have the same field names. The caller must have checked
    // m_pSection and must call this before resuming the thread.
    struCrossSection& r = *m_pSection;
    try {
        r.m_psZoomed.assign(std::size_t(zw) * zh, fill);
        r.m_pZoomedDisplay.assign(std::size_t(zw) * zh * 4, 0);
    } catch (const std::bad_alloc&) {
        // Both buffers are emptied together, because OnPaint takes an empty zoomed display as the
        // sign to stretch the unzoomed picture.
        r.m_psZoomed.clear();
        r.m_pZoomedDisplay.clear();
        return false;
    }
    // The size is stored three times, in the record, the cell and the screen. Painting uses the
    // record's copy, which belongs to the buffers just allocated.
    r.m_nZoomedWidth = m_nZoomedWidth = zw;
    r.m_nZoomedHeight = m_nZoomedHeight = zh;
    if (CvPanDialog* screen = Screen()) {
        screen->m_nZoomedWidth = zw;
        screen->m_nZoomedHeight = zh;
    }
    // The job gets raw pointers into the record's vectors, so neither may be resized until the
    // thread has ended.
    job.m_psSource = r.m_psImage.data();
    job.m_nWidth = m_nWidth;
    job.m_nHeight = m_nHeight;
    job.m_psOutput = r.m_psZoomed.data();
    job.m_nOutWidth = zw;
    job.m_nOutHeight = zh;
    return true;
}

void CvPanOrthos::FilterAndZoom()
{
    CvPanDialog* screen = Screen();
    if (!m_pSection || !m_pSection->m_bComputed || m_nWidth <= 0 || m_nHeight <= 0)
        return;
    struCrossSection& r = *m_pSection;
    // The filter mode is read again on each call, so a changed setting takes effect the next time
    // a section is filtered.
    const int mode = int(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Imp3"), 1));
    const double zoom = GetZoom();
    const int zw = ZoomedSide(zoom, m_nWidth), zh = ZoomedSide(zoom, m_nHeight);
    if (zw <= 0 || zh <= 0)
        return;
    // A running filter job writes into m_psZoomed, which PrepareZoomJob is about to reallocate.
    StopWorker(m_pFilterThread);
    auto* job = new (std::nothrow) CWorkerThreadFilterImage(WorkerThreadProc);
    if (!job || !job->CreateThread(CREATE_SUSPENDED)) {
        delete job;
        return;
    }
    if (!PrepareZoomJob(*job, zw, zh, screen ? screen->Data().volumeMin : short(0))) {
        delete job;
        return;
    }
    job->m_nFilterMode = mode;
    job->m_sVolumeMin = screen ? screen->Data().volumeMin : theApp.m_sVolumeMin;
    job->m_sVolumeMax = theApp.m_sVolumeMax;
    job->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    m_pFilterThread = job;
    job->ResumeThread();
    WaitForSingleObject(job->m_hThread, INFINITE);
    delete job;
    m_pFilterThread = nullptr;

    r.m_bComputed = 1;
    r.m_bZoomPending = 0;
    // Cleared first because ConvertZoomedToDisplay sets it again on success. If no window/level
    // pair exists it stays 0 and a later refresh tries again.
    r.m_bDisplayCurrent = 0;
    ConvertZoomedToDisplay();
    m_bComputing = 0;
    OnPaint();
}

void CvPanOrthos::ZoomImage()
{
    // Starts the resampling and returns without waiting. A non-null m_pZoomThread tells Refresh
    // that a thread was started and must be waited for and deleted.
    if (!m_pSection || m_nWidth <= 0 || m_nHeight <= 0)
        return;
    const int zw = ZoomedSide(GetZoom(), m_nWidth), zh = ZoomedSide(GetZoom(), m_nHeight);
    if (zw <= 0 || zh <= 0)
        return;
    auto* job = new (std::nothrow) CWorkerThreadFilterZoom(WorkerThreadProc);
    if (!job || !job->CreateThread(CREATE_SUSPENDED)) {
        delete job;
        return;
    }
    if (!PrepareZoomJob(*job, zw, zh, 0)) {
        delete job;
        return;
    }
    job->m_bNotify = false;
    job->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    m_pZoomThread = job;
    job->ResumeThread();
}

void CvPanOrthos::Refresh()
{
    // Brings the record up to date with the plain zoom worker, whereas UpdateDisplay goes through
    // the filtering one. In both, a pending zoom is dealt with only for a computed record.
    if (m_pSection && m_pSection->m_bComputed) {
        struCrossSection& r = *m_pSection;
        if (r.m_bZoomPending) {
            // Ends an older job and nulls the pointer, so that a non-null value after ZoomImage
            // can only mean the new job.
            StopWorker(m_pZoomThread);
            ZoomImage();
            if (m_pZoomThread) {
                WaitForSingleObject(m_pZoomThread->m_hThread, INFINITE);
                delete m_pZoomThread;
                m_pZoomThread = nullptr;
                // If no worker could be started the flag stays set, and painting goes on with the
                // stretched unzoomed picture.
                r.m_bZoomPending = 0;
                r.m_bDisplayCurrent = 0;
            }
        }
        if (!r.m_bDisplayCurrent)
            ConvertToDisplay();
    }
    OnPaint();
}

void CvPanOrthos::UpdateDisplay()
{
    if (!m_pSection || !m_pSection->m_bComputed) {
        OnPaint();
        return;
    }
    if (!m_pSection->m_bDisplayCurrent)
        ConvertToDisplay();
    // FilterAndZoom paints when it has finished, so OnPaint is called here only when no zoom is
    // pending.
    if (m_pSection->m_bZoomPending)
        FilterAndZoom();
    else
        OnPaint();
}

// --- Geometry -----------------------------------------------------------------------------------------------------

double CvPanOrthos::GetZoom() const
{
    const CvPanDialog* screen = Screen();
    const double shared = screen ? screen->m_dSectionZoom : 1.5;
    // An empty saved rectangle would mean dividing by zero below, so the shared zoom is used
    // instead.
    if (!m_bEnlarged || !screen || m_rcBeforeEnlarging.Width() <= 0 || m_rcBeforeEnlarging.Height() <= 0)
        return shared;
    const CRect& e = screen->m_rcEnlargedSection;
    // The smaller ratio keeps the whole picture inside the enlarged area. A 200 x 300 cell
    // enlarged to 800 x 900 has ratios 4 and 3, so a shared zoom of 1.5 becomes 4.5.
    const double ratio = std::min(double(e.Height()) / m_rcBeforeEnlarging.Height(),
                                  double(e.Width()) / m_rcBeforeEnlarging.Width());
    return shared * ratio;
}

int CvPanOrthos::GetVerticalOffset() const
{
    const CvPanDialog* screen = Screen();
    if (!screen)
        return 0;
    if (!m_bEnlarged)
        return screen->SectionPanY();
    // The enlarged cell is centred on the current axial slice instead of using the shared pan.
    // With 200 slices, slice 110 and zoom 4.5 the offset is 45, and OnPaint moves the picture up
    // by that much.
    return static_cast<int>(GetZoom() * (screen->m_nAxialSlice - screen->Data().sliceCount / 2));
}

CPoint CvPanOrthos::WindowToImage(CPoint client) const
{
    // Uses the picture's position from the last OnPaint, so a point is mapped against what is on
    // display, not against a pan that has not been painted yet.
    const SectionPoint p = SectionWindowToImage({m_rcImage.left, m_rcImage.top, GetZoom()}, {client.x, client.y});
    return CPoint(p.x, p.y);
}

CPoint CvPanOrthos::ImageToWindow(int x, int y) const
{
    const SectionPoint p = SectionImageToWindow({m_rcImage.left, m_rcImage.top, GetZoom()}, x, y);
    return CPoint(p.x, p.y);
}

bool CvPanOrthos::ImageToVolume(CPoint client, double out[3]) const
{
    // The first coordinate is -1 on each failure path, so a caller can tell from the array alone
    // that there is no point.
    out[0] = -1.0;
    const CvPanDialog* screen = Screen();
    const std::vector<vx::pano::ArchNormal>* normals = screen ? screen->SectionNormals() : nullptr;
    if (!m_pSection || !normals)
        return false;
    const CPoint p = WindowToImage(client);
    // The side of the front section is passed along, because sections on its two sides are shown
    // mirrored. OnPaint keeps m_bRightOfFront up to date.
    if (!SectionImageToVolume(*normals, m_pSection->m_nPosition, m_nWidth, !m_bRightOfFront, p.x, p.y,
                              screen->Data().rotation, out)) {
        out[0] = -1.0;
        return false;
    }
    return true;
}

bool CvPanOrthos::VolumeToImage(const double point[3], double& x, double& y) const
{
    const CvPanDialog* screen = Screen();
    const std::vector<vx::pano::ArchNormal>* normals = screen ? screen->SectionNormals() : nullptr;
    // On this early return x and y are not written, so the result must be tested before they are
    // used.
    if (!m_pSection || !normals)
        return false;
    return SectionVolumeToImage(*normals, m_pSection->m_nPosition, m_nWidth, !m_bRightOfFront, point,
                                screen->Data().rotation, x, y);
}

int CvPanOrthos::ZoneAt(CPoint client) const
{
    // The minimum of 1 avoids dividing by zero in a very narrow cell. With width 302 a third is
    // 100 and x = 301 gives 3, which the clamp brings back to zone 2; it also catches points
    // outside the cell.
    const int third = std::max(width() / 3, 1);
    return std::clamp(client.x / third, 0, 2);
}

// --- Painting -----------------------------------------------------------------------------------------------------

QImage CvPanOrthos::OnPaint()
{
    // Composes into an image rather than onto the widget, so it can be called directly at any
    // time. The minimum size of 1 keeps the image valid before the cell has been laid out.
    const int cw = std::max(width(), 1), ch = std::max(height(), 1);
    QImage picture(cw, ch, QImage::Format_RGB32);
    picture.fill(Qt::black);
    CvPanDialog* screen = Screen();
    if (!m_bPaintAllowed || !screen) {
        m_picture = picture;
        update();
        return picture;
    }
    if (m_pSection) {
        const int front = screen->FindNearestCrossSection(screen->UpdateArchFrontSample());
        // The distance is signed: section 18 with the front at 15 and a spacing of 2.0 mm gives
        // 6.00, section 12 gives -6.00. The front section itself counts as right of the front.
        m_fDistance = static_cast<float>((m_nSection - front) * screen->SectionSpacingMm());
        m_bRightOfFront = m_nSection - front >= 0 ? 1 : 0;
    }
    const int sign = m_bRightOfFront ? -1 : 1;
    CDC dc(&picture);
    const bool computed = m_pSection && m_pSection->m_bComputed;
    const double zoom = GetZoom();
    if (computed) {
        const struCrossSection& r = *m_pSection;
        QImage source;
        int pw = 0, ph = 0;
        // During a zoom drag the unzoomed pixels are stretched to the current zoom, which is quick
        // but coarse; otherwise the resampled picture is drawn at its own size.
        if (r.m_bZoomPending || r.m_pZoomedDisplay.empty()) {
            source = DisplayImage(r.m_pDisplay, m_nWidth, m_nHeight);
            pw = RaiseToMultipleOf4(static_cast<int>(zoom * m_nWidth));
            ph = LowerToMultipleOf4(static_cast<int>(zoom * m_nHeight));
        } else {
            source = DisplayImage(r.m_pZoomedDisplay, r.m_nZoomedWidth, r.m_nZoomedHeight);
            pw = r.m_nZoomedWidth;
            ph = r.m_nZoomedHeight;
        }
        // The sign makes the shared pan act in opposite directions on the two sides of the front.
        // With cw 400, pw 300 and pan 20, left is 30 before the front and 70 after it.
        const int left = (cw - pw) / 2 - sign * screen->m_nSectionPanX;
        const int top = (ch - ph) / 2 - GetVerticalOffset();
        if (!source.isNull()) {
            dc.SetStretchBltMode(COLORONCOLOR);
            dc.StretchBlt(left, top, pw, ph, source, 0, 0, source.width(), source.height(), SRCCOPY);
        }
        // Kept for WindowToImage and ImageToWindow, and for the measurements and lines drawn
        // below.
        m_rcImage = CRect(left, top, left + pw, top + ph);
    }
    if (IsCentreCell()) {
        CPen pen(PS_SOLID, 2, kFrameColour);
        CBrush hollow;
        hollow.CreateStockObject(NULL_BRUSH);
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&hollow);
        dc.Rectangle(2, 2, cw - 2, ch - 2);
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    }
    if (computed) {
        // Marks the front section with a bar at the left edge; the tolerance absorbs rounding in
        // the float distance.
        if (std::fabs(m_fDistance) < 0.1f) {
            CPen red(PS_SOLID, 4, kFrontColour);
            CPen* old = dc.SelectObject(&red);
            dc.MoveTo(2, 0);
            dc.LineTo(2, ch);
            dc.SelectObject(old);
        }
        // The buccal side's letter, in the drawing surface's own font and colours.
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(RGB(255, 255, 255));
        dc.SetTextColor(RGB(0, 0, 0));
        dc.TextOut(m_bRightOfFront ? cw - 10 : 1, ch / 2, QStringLiteral("b"));
        CFont font;
        font.CreatePointFont(90, QStringLiteral("Tahoma Bold"));
        CFont* oldFont = dc.SelectObject(&font);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.SetBkColor(RGB(0, 0, 0));
        dc.TextOut(5, ch - 17, vx::Format(u"%3.2f", double(m_fDistance)));
        dc.SelectObject(oldFont);
        // Drawn after the picture so that it lies on top. It gets the section's own values, not
        // display pixels, so window/level does not alter what it is given.
        screen->DrawSectionMeasurements(&dc, m_nSection, m_pSection->m_psImage.data(), m_nWidth, m_nHeight,
                                        CPoint(m_rcImage.left, m_rcImage.top), zoom, false, cw);
        // The axial slice and the two jaws' arch slices across the picture.
        const bool zcf = screen->Data().zcfMode;
        // The colours are stored as int to share a table with the slice numbers and are cast back
        // when the pen is made.
        const int lines[3][2] = {{screen->m_nAxialSlice, int(kAxialLineColour)},
                                 {zcf ? screen->m_nZcfSliceMand : m_nArchSliceMand, int(kMandibleLineColour)},
                                 {zcf ? screen->m_nZcfSliceMax : m_nArchSliceMax, int(kMaxillaLineColour)}};
        for (const auto& line : lines) {
            // A negative slice number means there is no line to draw.
            if (line[0] < 0)
                continue;
            CPen pen(PS_SOLID, 1, COLORREF(line[1]));
            CPen* old = dc.SelectObject(&pen);
            // An image row corresponds to a slice number: with the top at 40 and zoom 1.5, slice
            // 100 is drawn at y = 190.
            const int y = m_rcImage.top + static_cast<int>(zoom * line[0]);
            dc.MoveTo(m_rcImage.left, y);
            dc.LineTo(m_rcImage.right, y);
            dc.SelectObject(old);
        }
    }
    m_picture = picture;
    m_bNeedsRepaint = 0;
    // Just schedules the repaint; the pixels reach the widget when paintEvent runs.
    update();
    return picture;
}

void CvPanOrthos::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // After a resize the stored picture can be smaller than the widget, so the background is
    // filled first to cover the uncovered area.
    if (m_picture.isNull() || m_picture.size() != size())
        painter.fillRect(rect(), Qt::black);
    if (!m_picture.isNull())
        painter.drawImage(0, 0, m_picture);
}

// --- Mouse --------------------------------------------------------------------------------------------------------

double CvPanOrthos::WindowScale() const
{
    // Gives pixels per grey value for horizontal drags: 600 pixels over a range of 4000 is 0.15,
    // so 30 pixels change the window by 200. The lower limits keep the scale above zero, since
    // callers divide by it.
    const int range = std::max(int(theApp.m_sVolumeMax) - int(theApp.m_sVolumeMin), 2);
    return std::max(double(std::max(width(), 1)) / range, 0.0001);
}

double CvPanOrthos::LevelScale() const
{
    // The counterpart for vertical drags, based on the cell's height.
    const int range = std::max(int(theApp.m_sVolumeMax) - int(theApp.m_sVolumeMin), 2);
    return std::max(double(std::max(height(), 1)) / range, 0.0001);
}

void CvPanOrthos::ShowWindowLevel() const
{
    short window = 0, level = 0;
    // The two text fields belong to the main application, so a cell assigned to another slot must
    // not overwrite them.
    if (m_nViewSlot != kSectionSlot || !WindowLevel(window, level))
        return;
    theApp.m_pWindowText.SetWindowText(vx::Format(u"%d", int(window)));
    theApp.m_pLevelText.SetWindowText(vx::Format(u"%d", int(level)));
}

void CvPanOrthos::OnLButtonDown(UINT flags, CPoint point)
{
    // No drag begins here: the press is stored with its flags and record, and OnTimer replays it
    // through Press, OnMouseMove and OnLButtonUp.
    if (!m_pSection)
        return;
    // The press waits for the double-click time: a second press makes it a double click instead.
    m_bClickPending = 1;
    m_bClickReleased = 0;
    m_ptClick = point;
    m_ptClickLast = point;
    m_nClickFlags = flags;
    m_pClickSection = m_pSection;
    SetTimer(TIMER_SINGLE_CLICK, GetDoubleClickTime());
}

void CvPanOrthos::OnTimer(UINT_PTR id)
{
    if (id != TIMER_SINGLE_CLICK) {
        CWnd::OnTimer(id);
        return;
    }
    // A timer keeps firing until it is killed, so this makes it a one-time event.
    KillTimer(TIMER_SINGLE_CLICK);
    if (!m_bClickPending)
        return;
    // Must be cleared before the replay: while it is set, OnLButtonUp just notes the point and
    // would leave the drag unfinished.
    m_bClickPending = 0;
    // The held click acts only on the record it was made on.
    if (!IsWindow() || !m_pSection || m_pSection != m_pClickSection)
        return;
    // The drag starts where the button went down; the pointer's way while the press was held is not lost: the drag
    // follows it to where it is now, or to where the button came up.
    m_bReplaying = 1;
    Press(m_nClickFlags, m_ptClick);
    if (m_ptClickLast != m_ptClick)
        OnMouseMove(m_nClickFlags | MK_LBUTTON, m_ptClickLast);
    m_bReplaying = 0;
    if (m_bClickReleased) {
        m_bClickReleased = 0;
        OnLButtonUp(m_nClickFlags, m_ptClickLast);
    }
}

void CvPanOrthos::Press(UINT /*flags*/, CPoint point)
{
    CvPanDialog* screen = Screen();
    if (!screen || !m_pSection)
        return;
    if (screen->m_bMeasureArmed) {
        // A measuring mode is on: the press starts a distance or a rectangle (or places the rectangle that followed
        // the mouse); the record follows the mouse while the button is held.
        screen->m_nActiveSlot = kSectionSlot;
        screen->BeginSectionMeasurement(m_nSection, WindowToImage(point));
        // The cell joins in only if the screen really began a measurement on this section;
        // otherwise no drag mode is set and the mouse is not captured.
        if (screen->m_nMeasureSlot == kSectionSlot && screen->m_nMeasureSection == m_nSection
            && (screen->m_nDragMode == 22 || screen->m_nDragMode == 26)) {
            m_nDragMode = DRAG_MEASURE;
            SetCapture();
        }
        return;
    }
    // The zone under the press selects the drag: left third pan, middle third window/level, right
    // third zoom. Starting values are saved so that each move is computed from the start and
    // rounding does not build up.
    m_ptDragStart = point;
    switch (ZoneAt(point)) {
    case 0:
        m_nDragMode = DRAG_PAN;
        m_nDragPanX = screen->m_nSectionPanX;
        m_nDragPanY = screen->SectionPanY();
        break;
    case 1: {
        m_nDragMode = DRAG_WINDOW_LEVEL;
        // The zeros stand if WindowLevel finds no pair for this projection and jaw.
        short window = 0, level = 0;
        WindowLevel(window, level);
        m_sDragWindow = window;
        m_sDragLevel = level;
        break;
    }
    default:
        m_nDragMode = DRAG_ZOOM;
        m_dDragZoom = screen->m_dSectionZoom;
        break;
    }
    // With the mouse captured, moves and the release still arrive here when the pointer leaves the
    // cell.
    SetCapture();
}

void CvPanOrthos::OnMouseMove(UINT flags, CPoint point)
{
    CvPanDialog* screen = Screen();
    if (!screen)
        return;
    // While the press is held back the pointer's position is just remembered, for OnTimer to
    // replay.
    if (m_bClickPending && !m_bClickReleased && (flags & MK_LBUTTON))
        m_ptClickLast = point;
    if (m_pSection && screen->m_nMeasureSlot == kSectionSlot && screen->m_nMeasureSection == m_nSection
        && (m_nDragMode == DRAG_MEASURE || (m_nDragMode == DRAG_NONE && screen->m_nDragMode == 23))) {
        // The measurement being drawn, or the rectangle that follows the mouse since its release.
        const double zoom = std::max(GetZoom(), 0.0001);
        // The screen-pixel movement since the release is converted to image pixels: 30 pixels at
        // zoom 1.5 is a shift of 20. The lower limit on zoom prevents a division by zero.
        const CPoint shift(static_cast<int>((point.x - screen->m_ptMeasureRelease.x) / zoom),
                           static_cast<int>((point.y - screen->m_ptMeasureRelease.y) / zoom));
        screen->TrackSectionMeasurement(m_nSection, WindowToImage(point), shift);
        return;
    }
    if (m_nDragMode == DRAG_NONE) {
        if (!m_pSection) {
            setCursor(Qt::ArrowCursor);
            return;
        }
        // The order matches the zones 0 to 2 returned by ZoneAt.
        static const Qt::CursorShape kZoneCursors[] = {Qt::OpenHandCursor, Qt::SizeAllCursor, Qt::SizeVerCursor};
        setCursor(kZoneCursors[ZoneAt(point)]);
        screen->m_nActiveSlot = kSectionSlot;
        ShowWindowLevel();
        return;
    }
    if (!m_pSection)
        return;
    // Measured from the current point back to the start, so moving left or up gives positive
    // values.
    const int dx = m_ptDragStart.x - point.x, dy = m_ptDragStart.y - point.y;
    switch (m_nDragMode) {
    case DRAG_WINDOW_LEVEL: {
        // Keeps at least two grey values between the limits, so the clamps below have a valid
        // range even when the volume is flat.
        const int lo = theApp.m_sVolumeMin, hi = std::max(int(theApp.m_sVolumeMax), lo + 2);
        // Moving 30 pixels left at a scale of 0.15 raises a window of 2000 to 2200.
        int window = static_cast<int>(m_sDragWindow + dx / WindowScale());
        int level = static_cast<int>(m_sDragLevel + dy / LevelScale());
        window = std::clamp(window, 2, std::max(hi - lo, 2));
        level = std::clamp(level, lo, hi);
        const int jaw = theApp.m_aViewMode[kSectionSlot].nJaw;
        // The pair is shared through the application, but just this cell is converted again during
        // the drag; the others follow on release.
        if (IsWindowLevelPairIndex(m_nProjection, jaw))
            theApp.m_aWindowLevel[kSectionSlot].Pair(m_nProjection, jaw) = {short(window), short(level)};
        m_pSection->m_bDisplayCurrent = 0;
        ConvertToDisplay();
        OnPaint();
        ShowWindowLevel();
        break;
    }
    case DRAG_PAN: {
        // Mirrors the sign used in OnPaint, so the picture follows the pointer on both sides.
        // Moving 10 pixels right gives dx = -10: the pan changes by +10 after the front and -10
        // before it, and the picture moves right in both cases.
        screen->m_nSectionPanX = m_nDragPanX + (m_bRightOfFront ? -dx : dx);
        screen->m_nSectionPanY = m_nDragPanY + dy;
        const double zoom = std::max(screen->m_dSectionZoom, 0.0001);
        const int slices = screen->Data().sliceCount;
        // A vertical pan also selects the axial slice: pan 45 at zoom 1.5 is 30 slices from the
        // middle, so slice 130 of 200.
        const int slice = std::clamp(static_cast<int>(screen->m_nSectionPanY / zoom) + slices / 2, 0,
                                     std::max(slices - 1, 0));
        // Several pixels of pan can fall on the same slice, so the slab is recomputed only when
        // the slice really changes.
        if (slice != screen->m_nAxialSlice) {
            screen->m_nAxialSlice = slice;
            if (screen->m_pAxialControl)
                screen->m_pAxialControl->m_nPosition = slice;
            screen->ComputeAxialSlab();
        }
        OnPaint();
        break;
    }
    case DRAG_ZOOM: {
        // Dragging up by a fifth of the cell's height adds 1 to the zoom: in a cell 500 high, 50
        // pixels add 0.5. The step is at least 1, so a tiny cell does not cause a division by
        // zero.
        const double step = std::max(height() / 5.0, 1.0);
        screen->m_dSectionZoom = std::clamp(m_dDragZoom + dy / step, kMinZoom, kMaxZoom);
        // Marks the resampled picture as outdated, so OnPaint stretches the unzoomed one; the
        // resampling is left until after the release.
        m_pSection->m_bZoomPending = 1;
        m_pSection->m_bDisplayCurrent = 0;
        ConvertToDisplay();
        OnPaint();
        break;
    }
    default: break;
    }
}

void CvPanOrthos::OnLButtonUp(UINT flags, CPoint point)
{
    (void)flags;
    // The press has not been acted on yet, so the release is stored for OnTimer to replay after
    // it.
    if (m_bClickPending) {
        m_bClickReleased = 1;
        m_ptClickLast = point;
        return;
    }
    CvPanDialog* screen = Screen();
    // The mode is copied because the field is cleared before the screen's methods are called
    // below.
    const int mode = m_nDragMode;
    if (mode == DRAG_NONE || !screen)
        return;
    m_nDragMode = DRAG_NONE;
    ReleaseCapture();
    switch (mode) {
    case DRAG_ZOOM:
        // The zoom is shared by the whole grid, so the resampled picture in each record is now
        // outdated.
        for (struCrossSection& r : screen->m_pSections)
            r.m_bZoomPending = 1;
        screen->RedrawCrossSections(false);
        break;
    case DRAG_PAN:
        screen->m_nDragMode = 0;
        screen->RefreshAxialPane();
        screen->OnPaint();
        screen->AssignCrossSectionWindows(false);
        break;
    case DRAG_WINDOW_LEVEL: screen->InvalidateCrossSectionDisplays(true); break;
    case DRAG_MEASURE: screen->EndSectionMeasurement(m_nSection, WindowToImage(point), point); break;
    default: break;
    }
}

void CvPanOrthos::OnLButtonDblClk(UINT flags, CPoint point)
{
    (void)flags;
    (void)point;
    // Drops the press still being held from the first click, so the double click does not also
    // start a drag.
    KillTimer(TIMER_SINGLE_CLICK);
    m_bClickPending = 0;
    CvPanDialog* screen = Screen();
    if (!m_pSection || !screen || screen->m_bLayout3x1)
        return;
    // The toggle below takes no section argument, so this cell's section is made the centre first
    // and the section control is moved to match.
    if (!IsCentreCell()) {
        screen->m_nCentreSection = m_nSection;
        screen->m_nCentrePosition = m_pSection->m_nPosition;
        if (screen->m_pSectionControl)
            screen->m_pSectionControl->m_nPosition = m_pSection->m_nPosition;
    }
    // The sections are built twice: once for the centre chosen above, and again after the toggle
    // has changed the enlarged state.
    screen->BuildCrossSections(false, false, false, true);
    screen->ToggleEnlargedCentreSection();
    screen->BuildCrossSections(false, false, false, true);
    screen->RefreshAxialPane();
    screen->OnPaint();
}

// --- Menu ---------------------------------------------------------------------------------------------------------

void CvPanOrthos::OnContextMenu(CWndRef, CPoint screenPoint)
{
    CvPanDialog* screen = Screen();
    if (!m_pSection || !screen)
        return;
    QPoint at(screenPoint.x, screenPoint.y);
    // A menu opened from the keyboard comes with the position (-1, -1), so it is placed near the
    // cell's top left corner instead.
    if (screenPoint.x == -1 && screenPoint.y == -1)
        at = mapToGlobal(QPoint(5, 5));
    const QPoint local = mapFromGlobal(at);
    if (screen->m_bNerveMarking) {
        // While the nerve canal is marked the right button places a mark.
        screen->MarkNervePointInSection(this, CPoint(local.x(), local.y()));
        return;
    }
    // The main window learns which picture its menu items (Save as JPEG, Open Output Folder) act on.
    if (screen->m_fnSetViewContext)
        screen->m_fnSetViewContext(QString::asprintf("IMP^ORTH_%02d", m_nCell + 1) +
                                       (m_nProjection == 1 ? QStringLiteral("^R^") : QStringLiteral("^X^")),
                                   m_nViewSlot, m_nCell + 1);
    // A true result means the screen has dealt with the click itself, so the cell's menu is not
    // opened.
    if (screen->OnSectionContextMenu(m_nSection, CPoint(local.x(), local.y()), this))
        return;
    CMenuEx menu(this);
    if (!menu.LoadMenu(IDR_SECTION_MENU))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    auto check = [popup](UINT id, bool on) {
        if (on)
            popup->CheckMenuItem(id, MF_CHECKED | MF_BYCOMMAND);
    };
    check(35199, screen->m_bLayout7x3);
    check(35198, screen->m_bLayout5x2);
    check(35197, screen->m_bLayout3x1);
    // Uses the same setting and default as FilterAndZoom, so the ticked item is the filter in use.
    // A stored value missing from the table leaves the filter items unticked.
    const int filter = int(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Imp3"), 1));
    for (const FilterCheck& f : kFilterChecks)
        check(f.id, filter == f.value);
    GreyUnhandledMainCommands(popup,
                              {vx::pipeline::kSaveAsJpegCommand, vx::pipeline::kOpenOutputFolderCommand});
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x(), at.y(), this);
}

BOOL CvPanOrthos::OnCommand(UINT id, UINT code)
{
    CvPanDialog* screen = Screen();
    // Menu commands arrive with code 0; notifications from controls carry other codes and go to
    // the base class.
    if (code == 0 && screen) {
        if (id == ID_SECTION_HU || id == ID_SECTION_DISTANCE) {
            screen->SendMessage(WM_COMMAND, id == ID_SECTION_HU ? ID_SCREEN_HU : ID_SCREEN_DISTANCE);
            return TRUE;
        }
        for (UINT c : kScreenCommands)
            if (id == c) {
                screen->SendMessage(WM_COMMAND, id);
                return TRUE;
            }
        for (UINT c : kMainCommands)
            if (id == c) {
                if (g_pImplantParent)
                    g_pImplantParent->SendMessage(WM_COMMAND, id);
                // The command counts as handled even when there is no main window to receive it,
                // so it does not go on to the base class.
                return TRUE;
            }
    }
    return CWnd::OnCommand(id, code);
}
