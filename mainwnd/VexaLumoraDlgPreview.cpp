// The Preview screen's panes in the main window: the window/level conversion of each pane, the fit zoom and the
// filtered zoomed copies, the composed pictures of the panes and the information panel (made by the composer in
// screens/preview/model and only copied by the paint), the recomputation of a pane's image, the filter and
// window/level reset commands and the "QC Frames" button.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "core/DataPersonName.h"
#include "platform/Sync.h"
#include "platform/ui/Geometry.h"
#include "screens/preview/model/ZcfStatusFiles.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <new>

using namespace vx::preview;

namespace {

constexpr int IDC_QC_FRAMES_BUTTON = 5019;
constexpr int kRotationDragMode = 28;
// Marks a sample outside the imaged region. The jaw-slice loop of RecalculateCurrentView leaves
// pixels with this value as they are, so the outside area survives repeated recomputation.
constexpr short kOutsideSample = -32500;
// Divided by the slice thickness in OnProjectionsReady to give a layer depth in slices: at 0.3 mm
// per slice, 15 mm becomes 50 slices.
constexpr double kPanLayerMm = 15.0;

// Index of a slot's composed picture.
int PictureIndex(int slot)
{
    // VS_PANO and VS_PREZCF share picture 3 because they are shown in the same control, one at a
    // time. PanePicture turns -1 into an empty image, while ComposePanePicture uses the index
    // directly, after GetPreviewPane has already refused other slots.
    switch (slot) {
    case VS_CC: return 0;
    case VS_AP: return 1;
    case VS_RL: return 2;
    case VS_PANO:
    case VS_PREZCF: return 3;
    default: return -1;
    }
}
// Follows the four pane pictures in m_aPanePicture. PanePicture reaches it through a negative
// slot, which is why the panel's painter is installed with -1.
constexpr int kInfoPanelPicture = 4;

int DisplayBytes()
{
    return DisplayPixelBytes(theApp.m_nDisplayBytesPerPixel);
}

// The points of a jaw's table (record 0 holds the count) as the overlay draws them.
template <typename Record>
std::vector<QPointF> OverlayPoints(const std::vector<Record>& table, int count)
{
    std::vector<QPointF> points;
    // Record 0 is not a point, so a table of 8 records yields at most 7 points even if the count
    // says 10. An empty table gives -1 and the loop does not run.
    const int n = std::min(count, static_cast<int>(table.size()) - 1);
    for (int i = 1; i <= n; ++i)
        points.emplace_back(table[std::size_t(i)].x, table[std::size_t(i)].y);
    return points;
}

// The CC pane's arch overlay from the panoramic step's arches: both sampled curves and the current jaw's control
// points. FALSE when neither jaw has a curve.
bool ArchOverlayOf(const vx::pano::PanoState& state, bool mandible, ArchCurveOverlay& out)
{
    // The output is filled even when the result is false, so a caller that ignores the result gets
    // empty curves rather than old ones.
    out.mandibleCurve = OverlayPoints(state.mandible.curve, state.mandible.SampleCount());
    out.maxillaCurve = OverlayPoints(state.maxilla.curve, state.maxilla.SampleCount());
    const vx::pano::ArchTables& jaw = mandible ? state.mandible : state.maxilla;
    out.controlPoints = OverlayPoints(jaw.points, jaw.PointCount());
    out.mandible = mandible;
    return !out.mandibleCurve.empty() || !out.maxillaCurve.empty();
}

QRect PaneRect(const CWndRef& pane)
{
    QWidget* w = pane.GetSafeHwnd();
    // A pane without a window gives a null rectangle of zero width, which ComposePanePicture takes
    // as nothing to draw.
    return w ? PaneRectFromWindow(w->geometry()) : QRect();
}

CRect ToCRect(const QRect& r)
{
    // The right and bottom edges are built from the size because QRect::right() is the last pixel
    // inside, while CRect keeps the edge just past it: left 10 with width 100 gives 110, not 109.
    return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// Copies the composed picture inside the pane's one-pixel frame whenever the pane control paints; the frame itself
// is the control's own.
class PreviewPainter : public QObject {
public:
    // The dialog becomes the QObject parent and so deletes the painter; the painter must not
    // outlive it, as each paint asks the dialog for the picture.
    PreviewPainter(CVexaLumoraDlg* dlg, int slot) : QObject(dlg), m_dlg(dlg), m_slot(slot) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            const QImage& picture = m_dlg->PanePicture(m_slot);
            // Before the first composition, and after FreePreviewDisplayBuffers, the picture is
            // null and the control paints alone.
            if (!picture.isNull()) {
                QPainter p(w);
                p.drawImage(QPoint(1, 1), picture);
            }
        }
        // Returning false lets the control go on to paint itself over the picture, which is how
        // its frame still appears. The QPainter is already closed by its block, so the two do not
        // paint at the same time.
        return false;
    }

private:
    CVexaLumoraDlg* m_dlg;
    int m_slot;
};

} // namespace

// Gathers one pane's buffers, sizes, flags and window so that the code below can treat the panes
// alike. Apart from the slot, the filter key, the size multiple and the source image, the
// references point at the dialog's members, so writing through them changes the pane even when the
// references are const. The image pointer is a snapshot: fetch the references again after the
// image may have been replaced.
bool CVexaLumoraDlg::GetPreviewPane(int viewSlot, PreviewPaneRefs& r)
{
    r = PreviewPaneRefs{};
    r.slot = viewSlot;
    CPreviewProjections& p = m_Projections;
    switch (viewSlot) {
    case VS_CC:
        r = {viewSlot, p.m_psRawMatrixCC, &p.m_nWidthCC, &p.m_nHeightCC, &m_pDisplayMatrixCC, &m_pDisplayMatrixZoomCC,
             &m_psRawMatrixZoomCC, &m_dZoomCC, &m_bZoomValidCC, &m_nZoomWidthCC, &m_nZoomHeightCC, &m_rcImageCC,
             &m_pCCFilterThread, &m_PaneCC, u"Pre4", 4};
        return true;
    case VS_AP:
        r = {viewSlot, p.m_psRawMatrixAP, &p.m_nWidthAP, &p.m_nHeightAP, &m_pDisplayMatrixAP, &m_pDisplayMatrixZoomAP,
             &m_psRawMatrixZoomAP, &m_dZoomAP, &m_bZoomValidAP, &m_nZoomWidthAP, &m_nZoomHeightAP, &m_rcImageAP,
             &m_pAPFilterThread, &m_PaneAP, u"Pre3", 4};
        return true;
    case VS_RL:
        r = {viewSlot, p.m_psRawMatrixRL, &p.m_nWidthRL, &p.m_nHeightRL, &m_pDisplayMatrixRL, &m_pDisplayMatrixZoomRL,
             &m_psRawMatrixZoomRL, &m_dZoomRL, &m_bZoomValidRL, &m_nZoomWidthRL, &m_nZoomHeightRL, &m_rcImageRL,
             &m_pRLFilterThread, &m_PaneRL, u"Pre2", 4};
        return true;
    case VS_PANO:
        // An empty panoramic buffer is handed out as null, so that callers need just one test for
        // a missing image.
        r = {viewSlot, m_psRawMatrixPan.empty() ? nullptr : m_psRawMatrixPan.data(), &m_nPanWidth, &m_nPanHeight, &m_pDisplayMatrixPan, &m_pDisplayMatrixPanZoom,
             &m_psRawMatrixPanZoom, &m_dPanZoom, &m_bPanZoomValid, &m_nPanZoomWidth, &m_nPanZoomHeight, &m_rcImagePan,
             &m_pPanoFilterThread, &m_PanePan, u"Pre1", 4};
        return true;
    case VS_PREZCF:
        // Shares the window, the image rectangle and the filter key with VS_PANO, but has its own
        // image, zoom and copies, and a size multiple of 16 instead of 4.
        r = {viewSlot, m_psRawMatrixZcf, &m_nZcfWidth, &m_nZcfHeight, &m_pDisplayMatrixZcf, &m_pDisplayMatrixZcfZoom,
             &m_psRawMatrixZcfZoom, &m_dZcfZoom, &m_bZcfZoomValid, &m_nZcfZoomWidth, &m_nZcfZoomHeight, &m_rcImagePan,
             &m_pZcfFilterThread, &m_PanePan, u"Pre1", 16};
        return true;
    default: return false;
    }
}

const QImage& CVexaLumoraDlg::PanePicture(int viewSlot) const
{
    static const QImage none;
    // The static empty image gives unknown slots something to refer to, as the function returns a
    // reference.
    const int index = viewSlot < 0 ? kInfoPanelPicture : PictureIndex(viewSlot);
    return index < 0 ? none : m_aPanePicture[index];
}

void CVexaLumoraDlg::InstallPreviewPainters()
{
    // Panes whose window does not exist yet are skipped, so the controls must be created first.
    // Call this once per set of controls: another call would add a second painter to each. The
    // panoramic pane is registered as VS_PANO, which also serves VS_PREZCF because both use the
    // same composed picture.
    const std::pair<CWndRef*, int> panes[] = {
        {&m_PaneCC, VS_CC}, {&m_PaneAP, VS_AP}, {&m_PaneRL, VS_RL}, {&m_PanePan, VS_PANO}, {&m_InfoPanel, -1}};
    for (const auto& [pane, slot] : panes)
        if (QWidget* w = pane->GetSafeHwnd())
            w->installEventFilter(new PreviewPainter(this, slot));
}

// --- Window/level ---------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::UpdateViewImage(int viewSlot, BOOL applyWindowLevel)
{
    // Converts the pane's samples to display pixels with the stored window/level, composes the
    // pane's picture from them and has the control repainted. With applyWindowLevel FALSE the
    // conversion is left out and the existing bitmap is composed again.
    PreviewPaneRefs r;
    if (!GetPreviewPane(viewSlot, r))
        return;
    if (applyWindowLevel) {
        const ViewModeRecord& view = theApp.m_aViewMode[viewSlot];
        if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
            return;
        WindowLevelPair pair = theApp.m_aWindowLevel[viewSlot].Pair(view.nMode, view.nJaw);
        const bool noPreset = pair.sWindow == kNoPresetValue && pair.sLevel == kNoPresetValue;
        // A window below 2 is unusable and is reset first. OnResetWindowLevel works on the context
        // slot, hence the assignment, and calls back into this method; the nested call does not
        // reset again when it finds the "no preset" mark, so the two do not call each other
        // endlessly. The pair is read again because the reset changed the stored one.
        if (!noPreset && pair.sWindow < 2) {
            m_nContextViewSlot = viewSlot;
            OnResetWindowLevel();
            pair = theApp.m_aWindowLevel[viewSlot].Pair(view.nMode, view.nJaw);
        }
        // The images are chosen after the reset: the reset refilters the pane and may have changed its copies.
        const bool zoomed = *r.zoomValid != 0;
        const short* source = zoomed ? r.rawZoom->data() : r.image;
        const int width = zoomed ? *r.zoomWidth : *r.width;
        const int height = zoomed ? *r.zoomHeight : *r.height;
        DisplayBitmap& display = zoomed ? *r.displayZoom : *r.display;
        // The sizes and the buffers are kept apart, so a failed allocation can leave a size
        // without its samples. Converting then would read past the copy; returning here leaves the
        // last composed picture on screen.
        if (!source || (zoomed && r.rawZoom->size() < static_cast<size_t>(std::max(0, width) * std::max(0, height))) ||
            display.Empty())
            return;
        // The usable pair goes into a local value: the stored pair keeps its "no preset" mark, and
        // the next conversion derives the range again from the volume in use.
        const WindowLevelPair used = UsableWindowLevel(pair, theApp.m_sVolumeMin, theApp.m_sVolumeMax);
        if (!ConvertPaneImage(source, width, height, display, DisplayBytes(), used, m_pLookupTable))
            return;
    }
    ComposePanePicture(viewSlot);
    if (QWidget* w = r.window->GetSafeHwnd()) {
        // Composing inside PaintPreview can lead back here through PrepareProjectionPanes. An
        // immediate repaint() would then paint recursively, so the paint is queued; at other times
        // the pane is shown at once.
        if (m_bInPreviewPaint)
            w->update();
        else
            w->repaint();
    }
    // The current view serves one recalculation. RecalculateCurrentView therefore copies it before
    // calling here, and callers such as RecalculateAxialView set it anew each time.
    m_nCurrentView = kNoCurrentView;
}

void CVexaLumoraDlg::OnResetWindowLevel()
{
    // The slot comes from the context view, so callers set m_nContextViewSlot first. Slots that
    // are not Preview panes are accepted too: their stored pair is reset, and the redraw further
    // down is skipped for them.
    const int slot = m_nContextViewSlot;
    if (slot < 0 || slot >= VIEW_SLOT_COUNT)
        return;
    const ViewModeRecord& mode = theApp.m_aViewMode[slot];
    if (!IsWindowLevelPairIndex(mode.nMode, mode.nJaw))
        return;
    const WindowLevelPair preset = theApp.GetDefaultWindowLevel(slot, mode.nMode, mode.nJaw);
    const bool noPreset = preset.sWindow == kNoPresetValue && preset.sLevel == kNoPresetValue;
    // A reference, so the assignment below changes the application's table. For example, without a
    // preset a stored window of 400 is kept, while a stored window of 1 is replaced by the mark.
    WindowLevelPair& stored = theApp.m_aWindowLevel[slot].Pair(mode.nMode, mode.nJaw);
    // Without a preset a usable pair stays; an unusable one becomes the "no preset" mark, which the conversion
    // replaces by the study's value range without resetting again.
    if (!noPreset || stored.sWindow < 2)
        stored = preset;
    // The two condyle views share their pairs.
    if ((slot == VS_RCONDYL || slot == VS_LCONDYL) && (!noPreset || stored.sWindow < 2)) {
        // The whole pair is copied to the opposite condyle slot, so that switching sides does not
        // change the brightness.
        const int other = slot == VS_RCONDYL ? VS_LCONDYL : VS_RCONDYL;
        theApp.m_aWindowLevel[other].Pair(mode.nMode, mode.nJaw) = stored;
    }
    // Another screen redraws its own views; while the Implant screen is open the Preview does not.
    if (m_pImplantScreen)
        return;
    // True as soon as a pipeline screen is open, whether or not that screen uses this slot; the
    // Preview panes behind it are then left alone.
    if (ResetPipelineScreenView(slot))
        return;
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r))
        return;
    *r.zoomValid = 0;
    // With the zoomed copy marked invalid, this shows the natural bitmap at the new window/level
    // straight away. The filter then refills the copy, and ShowFilteredCopy marks it valid and
    // shows it.
    UpdateViewImage(slot, TRUE);
    // An empty copy means that none has been made for this pane, or that its memory could not be
    // had; the pane then stays on its natural bitmap.
    if (r.image && !r.rawZoom->empty())
        ApplyPreviewFilter(slot, r.image, *r.width, *r.height, r.rawZoom->data(), *r.zoomWidth, *r.zoomHeight);
}

void CVexaLumoraDlg::OnResetAllWindowLevels()
{
    if (ResetAllPipelineScreenViews())
        return;
    // OnResetWindowLevel takes its slot from the context view, so the loop has to overwrite it.
    // The saved value is put back so that a later context command still reaches the pane the user
    // chose.
    const int saved = m_nContextViewSlot;
    // Both panoramic kinds share one control, so just the kind now shown is reset.
    const int pano = m_bZcfMode ? VS_PREZCF : VS_PANO;
    for (int slot : {int(VS_CC), int(VS_AP), int(VS_RL), pano}) {
        m_nContextViewSlot = slot;
        OnResetWindowLevel();
    }
    m_nContextViewSlot = saved;
}

// --- Filters and zoomed copies --------------------------------------------------------------------------------------

void CVexaLumoraDlg::ApplyPreviewFilter(int viewSlot, short* source, int width, int height, short* zoomed,
                                        int zoomedWidth, int zoomedHeight)
{
    // Runs one pane's filter from start to finish: the caller is blocked until the worker has
    // ended, and the pane is then shown from the result. The source and the zoomed buffer must
    // stay in place meanwhile, as the worker writes through plain pointers.
    PreviewPaneRefs r;
    if (!GetPreviewPane(viewSlot, r) || !PreviewFilterFits(r, source, width, height, zoomed, zoomedWidth, zoomedHeight))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    EndPreviewFilter(r, StartPreviewFilter(r, source, width, height, zoomed, zoomedWidth, zoomedHeight));
    // The wait cursor is taken back exactly once: a loader that runs shows its own.
    QGuiApplication::restoreOverrideCursor();
    ShowFilteredCopy(viewSlot, r);
}

bool CVexaLumoraDlg::PreviewFilterFits(const PreviewPaneRefs& r, const short* source, int width, int height,
                                       const short* zoomed, int zoomedWidth, int zoomedHeight) const
{
    if (!source || !zoomed || width <= 0 || height <= 0 || zoomedWidth <= 0 || zoomedHeight <= 0)
        return false;
    // The pane's own zoomed copy must hold what the filter writes into it.
    const size_t zoomedCount = static_cast<size_t>(zoomedWidth) * zoomedHeight;
    // Only the pane's own copy has a size that can be checked here. For another buffer the caller
    // must provide zoomedWidth * zoomedHeight samples.
    return !(zoomed == r.rawZoom->data() && r.rawZoom->size() < zoomedCount);
}

CWorkerThreadFilterImage* CVexaLumoraDlg::StartPreviewFilter(const PreviewPaneRefs& r, short* source, int width,
                                                             int height, short* zoomed, int zoomedWidth,
                                                             int zoomedHeight)
{
    // The mode is read at each start, under the key that OnFilterCommand writes, so a changed
    // setting takes effect with the next filter run. Mode 1 applies when nothing is stored.
    const int mode = theApp.GetProfileInt(QStringLiteral("FilterSettings"), QString::fromUtf16(r.filterKey), 1);
    // The worker borrows the image buffers and does not own them. It lives on the heap until
    // EndPreviewFilter deletes it, so each call here needs its matching EndPreviewFilter before
    // either buffer is freed or resized.
    auto* worker = new CWorkerThreadFilterImage(WorkerThreadProc);
    worker->m_psSource = source;
    worker->m_nWidth = width;
    worker->m_nHeight = height;
    worker->m_psOutput = zoomed;
    worker->m_nOutWidth = zoomedWidth;
    worker->m_nOutHeight = zoomedHeight;
    worker->m_nFilterMode = mode;
    worker->m_sVolumeMin = theApp.m_sVolumeMin;
    worker->m_sVolumeMax = theApp.m_sVolumeMax;
    *r.filterThread = worker;
    // Creating the thread does not wait for it to run: the panes' jobs start one after the other without waiting.
    if (worker->CreateThread(CREATE_SUSPENDED)) {
        // The thread was created suspended, so its priority is set before it runs its first
        // instruction.
        worker->SetThreadPriority(THREAD_PRIORITY_NORMAL);
        worker->ResumeThread();
    }
    return worker;
}

void CVexaLumoraDlg::EndPreviewFilter(const PreviewPaneRefs& r, CWorkerThreadFilterImage* worker)
{
    // A worker whose thread could not be created has no handle to wait for, but must still be
    // deleted.
    if (worker->m_hThread)
        WaitForSingleObject(worker->m_hThread, INFINITE);
    // Deleted after the wait, since the thread uses the object while it runs. The pane's pointer
    // is then cleared so that it does not refer to a deleted worker.
    DeleteWorkerThread(worker);
    *r.filterThread = nullptr;
}

void CVexaLumoraDlg::ShowFilteredCopy(int viewSlot, const PreviewPaneRefs& r)
{
    const ViewModeRecord& view = theApp.m_aViewMode[viewSlot];
    if (IsWindowLevelPairIndex(view.nMode, view.nJaw)) {
        const WindowLevelPair pair = theApp.m_aWindowLevel[viewSlot].Pair(view.nMode, view.nJaw);
        m_sCurrentWindow = pair.sWindow;
        m_sCurrentLevel = pair.sLevel;
    }
    // The display bitmap must have the copy's size before the copy is marked valid, because
    // UpdateViewImage converts into it. If the allocation fails, this method does not mark the
    // copy valid.
    if (!r.displayZoom->Allocate(*r.zoomWidth, *r.zoomHeight, DisplayBytes()))
        return;
    *r.zoomValid = 1;
    UpdateViewImage(viewSlot, TRUE);
}

void CVexaLumoraDlg::PrepareProjectionPanes()
{
    // A zoom of -1 means not fitted yet. ComposePanePicture replaces it through FitZoom once the
    // pane has a size, and the loop below tells from a value still under kMinZoom that it had
    // none.
    m_dZoomRL = m_dZoomCC = m_dZoomAP = -1.0;
    FreeProjectionPaneBitmaps();
    for (int slot : {int(VS_AP), int(VS_RL), int(VS_CC)}) {
        PreviewPaneRefs r;
        GetPreviewPane(slot, r);
        if (r.image)
            r.display->Allocate(*r.width, *r.height, DisplayBytes());
    }
    // Cleared before the panes are shown: while it is set, ComposePanePicture draws the progress
    // text and leaves before computing the zoom that the copies' sizes depend on.
    m_bVoiPending = 0;
    // Each pane is shown at its natural size first (its picture sets the fit zoom); the three filters into the
    // zoomed copies then run side by side, and each pane is shown from its copy in the same order.
    struct Filtering {
        int slot;
        PreviewPaneRefs refs;
        CWorkerThreadFilterImage* worker;
    };
    // Keeps the references and the worker of each started pane together, so that the waiting and
    // the showing below cover exactly the panes that passed the checks.
    std::vector<Filtering> started;
    for (int slot : {int(VS_AP), int(VS_RL), int(VS_CC)}) {
        PreviewPaneRefs r;
        GetPreviewPane(slot, r);
        if (!r.image || r.display->Empty())
            continue;
        // Besides showing the pane, this call sets its zoom through ComposePanePicture; the next
        // test and the size of the copy rely on it.
        UpdateViewImage(slot, TRUE);
        if (*r.zoom < kMinZoom)
            continue;                  // no pane to fit into yet: the natural bitmap is stretched
        const QSize zoomedSize = DrawnSize(*r.width, *r.height, *r.zoom, 4, PaneStretch(slot));
        if (zoomedSize.isEmpty() || !MakeZoomedCopy(r, zoomedSize.width(), zoomedSize.height()))
            continue;
        if (!PreviewFilterFits(r, r.image, *r.width, *r.height, r.rawZoom->data(), *r.zoomWidth, *r.zoomHeight))
            continue;
        // The wait cursor is pushed once, with the first job. Qt stacks override cursors, so
        // pushing one per pane would need as many restores; the early return below covers the case
        // where none was pushed.
        if (started.empty())
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        started.push_back({slot, r, StartPreviewFilter(r, r.image, *r.width, *r.height, r.rawZoom->data(),
                                                       *r.zoomWidth, *r.zoomHeight)});
    }
    if (started.empty())
        return;
    // All workers are finished before the first copy is shown, so no thread is still writing
    // samples while panes are converted and painted.
    for (const Filtering& f : started)
        EndPreviewFilter(f.refs, f.worker);
    QGuiApplication::restoreOverrideCursor();
    for (const Filtering& f : started)
        ShowFilteredCopy(f.slot, f.refs);
}

void CVexaLumoraDlg::FreePreviewDisplayBuffers()
{
    FreeProjectionPaneBitmaps();
    // Includes the information panel's picture. The painters skip a null picture, so the old study
    // is not drawn again from here.
    for (QImage& picture : m_aPanePicture)
        picture = QImage();
}

void CVexaLumoraDlg::FreeProjectionPaneBitmaps()
{
    // The flags go first, so that nothing takes the copies for usable once their buffers are gone.
    // The projections themselves are not freed here.
    m_bZoomValidRL = m_bZoomValidCC = m_bZoomValidAP = 0;
    for (int slot : {int(VS_AP), int(VS_RL), int(VS_CC)}) {
        PreviewPaneRefs r;
        GetPreviewPane(slot, r);
        r.display->Free();
        r.displayZoom->Free();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        // The size of -1 set next means no copy has been made, and ComposePanePicture looks for
        // it.
        std::vector<short>().swap(*r.rawZoom);
        *r.zoomWidth = *r.zoomHeight = -1;
    }
}

BOOL CVexaLumoraDlg::FilterIntoZoomedCopy(int viewSlot, int zoomWidth, int zoomHeight)
{
    PreviewPaneRefs r;
    if (!GetPreviewPane(viewSlot, r) || !r.image || zoomWidth <= 0 || zoomHeight <= 0)
        return FALSE;
    if (!MakeZoomedCopy(r, zoomWidth, zoomHeight))
        return FALSE;
    // TRUE reports that the copy's buffers were made and the filter was called, not that the
    // filter succeeded.
    ApplyPreviewFilter(viewSlot, r.image, *r.width, *r.height, r.rawZoom->data(), zoomWidth, zoomHeight);
    return TRUE;
}

bool CVexaLumoraDlg::MakeZoomedCopy(const PreviewPaneRefs& r, int zoomWidth, int zoomHeight)
{
    *r.zoomWidth = zoomWidth;
    *r.zoomHeight = zoomHeight;
    try {
        // One factor is widened before multiplying, so that a large copy does not overflow int.
        // The fill with zeros keeps samples of the former size out of the new copy.
        r.rawZoom->assign(static_cast<size_t>(zoomWidth) * zoomHeight, 0);
    } catch (const std::bad_alloc&) {
        std::vector<short>().swap(*r.rawZoom);
        return false;
    }
    if (!r.displayZoom->Allocate(zoomWidth, zoomHeight, DisplayBytes())) {
        // The two buffers are useful only as a pair. Emptying the raw copy also tells
        // OnResetWindowLevel that there is nothing to filter into.
        std::vector<short>().swap(*r.rawZoom);
        return false;
    }
    return true;
}

void CVexaLumoraDlg::OnFilterCommand(int filterMode)
{
    const int slot = m_nContextViewSlot;
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r))
        return;
    // The filter mode is not passed on but stored, and StartPreviewFilter reads it back. VS_PANO
    // and VS_PREZCF have the same key, so the choice carries over between them.
    theApp.WriteProfileInt(QStringLiteral("FilterSettings"), QString::fromUtf16(r.filterKey), filterMode);
    *r.zoomValid = 0;
    // The panoramic view is prepared again as a whole; the other panes just refill the zoomed copy
    // they already have, at its present size.
    if (slot == VS_PANO) {
        PreparePanoramicView(VS_PANO);
        return;
    }
    ApplyPreviewFilter(slot, r.image, *r.width, *r.height, r.rawZoom->data(), *r.zoomWidth, *r.zoomHeight);
}

// --- Recomputing a pane's image -------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnProjectionsReady(BOOL newCurve)
{
    // The arch slices belonged to the former projections and are unset until they are determined
    // again. This comes before the panes are prepared, since composing AP and RL hands these
    // values to the overlay.
    m_nArchSliceMand = -1;
    m_nArchSliceMax = -1;
    PrepareProjectionPanes();
    if (theApp.m_StudyInfo.m_dSliceThickness > 0)
        theApp.m_dPanLayerSlices = kPanLayerMm / theApp.m_StudyInfo.m_dSliceThickness;
    // A work-up's Zavrin state names the study's size, which the read at the load's start may not have known yet
    // (the first study of a start): it is read again now, so that its panoramic and measurements are shown.
    if (m_bZcfStatusPending) {
        // Cleared before the file is looked for, so the deferred read is tried once per request
        // even if no file exists.
        m_bZcfStatusPending = 0;
        if (!m_bZcfMode
            && QFileInfo::exists(theApp.m_szWorkupFolder + u'/' + QLatin1String(vx::preview::kZcfPreviewFileName)))
            ReadZcfPreviewStatusFile();
    }
    if (m_bZcfMode) {
        if (!m_psRawMatrixZcf)
            return;
        if (!m_pDisplayMatrixZcf.Allocate(m_nZcfWidth, m_nZcfHeight, DisplayBytes()))
            return;
        PrepareZcfPanoramicView();
        return;
    }
    // A loaded work-up has its panoramic recalculated directly, with the first argument TRUE when
    // no preview status was read. Otherwise the step is posted, so that it starts from the message
    // loop after this method has returned.
    if (m_bLoadedSavedWorkup)
        RecalculatePanoramic(m_bPreviewStatusLoaded ? FALSE : TRUE, newCurve);
    else
        PostMessage(WM_START_PANORAMIC_STEP, 1, 0);
}

void CVexaLumoraDlg::RecalculateAxialView()
{
    // Set right before the call because UpdateViewImage clears the current view after each redraw.
    // The two arguments have no effect for this slot.
    m_nCurrentView = VS_CC;
    RecalculateCurrentView(FALSE, 2);
}

BOOL CVexaLumoraDlg::RecalculateCurrentView(BOOL extra, int mode)
{
    // Taken as a copy, since the redraw further down resets m_nCurrentView. Returns FALSE when the
    // image could not be renewed or the slot is not a Preview pane.
    const int slot = m_nCurrentView;
    if (slot == VS_CC || slot == VS_AP || slot == VS_RL) {
        const ViewModeRecord& view = theApp.m_aViewMode[slot];
        const int jaw = view.nJaw;
        // With a jaw chosen, the axial pane shows that jaw's arch slice, sampled here from the
        // volume. In the other cases the projection is loaded from its file for the view's mode.
        if (slot == VS_CC && (jaw == VIEW_JAW_MANDIBLE || jaw == VIEW_JAW_MAXILLA)) {
            short* image = m_Projections.m_psRawMatrixCC;
            if (!image)
                return FALSE;
            const int s = jaw == VIEW_JAW_MANDIBLE ? m_nArchSliceMand : m_nArchSliceMax;
            // Used here as a calculator on the stack: no thread is started, and the rays are
            // computed one by one in this method. The fields are filled before SetupFromRotation
            // is called.
            CWorkerThreadRotateVolume engine;
            engine.m_pRotation = &m_VolumeRotation;
            engine.m_nViewKind = 31;
            engine.m_nOutWidth = theApp.m_StudyInfo.m_nColumns;
            engine.m_nOutHeight = theApp.m_StudyInfo.m_nRows;
            engine.m_nBoxX = theApp.m_StudyInfo.m_nColumns;
            engine.m_nBoxY = theApp.m_StudyInfo.m_nRows;
            engine.m_nBoxZ = theApp.m_StudyInfo.m_nNumSlices;
            engine.SetupFromRotation();
            // Limited to the smaller of projection and volume, so that neither is exceeded when
            // their sizes differ.
            const int width = std::min(m_Projections.m_nWidthCC, engine.m_nOutWidth);
            const int height = std::min(m_Projections.m_nHeightCC, engine.m_nOutHeight);
            const bool turned = m_VolumeRotation.IsRotated() != 0;
            for (int y = height - 1; y >= 0; --y) {
                for (int x = width - 1; x >= 0; --x) {
                    // The row stride is the projection's full width, not the limited one: with a
                    // projection 500 wide and a volume 480 wide, row 2 starts at sample 1000, not
                    // 960.
                    short& pixel = image[static_cast<size_t>(y) * m_Projections.m_nWidthCC + x];
                    if (pixel == kOutsideSample)
                        continue;
                    // Start and end are the same point, so the ray has no length and stands for
                    // slice s alone instead of a projection through the volume. In a turned volume
                    // the point and the direction are transformed first.
                    RaySegment segment{{double(x), double(y), double(s)}, {double(x), double(y), double(s)}};
                    double direction[3] = {0.0, 0.0, -1.0};
                    if (turned)
                        engine.TransformRay(segment, direction);
                    pixel = engine.ProjectRay(segment, direction);
                }
            }
        } else {
            CWorkerThreadRotateVolume loader;
            loader.m_pOwner = &m_Projections;
            int size[2] = {0, 0};
            if (!loader.LoadVOIFile(slot, view.nMode, false, size))
                return FALSE;
        }
        const WindowLevelPair pair = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
        m_sCurrentWindow = pair.sWindow;
        m_sCurrentLevel = pair.sLevel;
        UpdateViewImage(slot, TRUE);
        return TRUE;
    }
    if (slot == VS_PANO) {
        // A running panoramic worker still produces the image, so a recalculation is refused
        // rather than run beside it.
        if (m_pPanoWorker)
            return FALSE;
        // Marked invalid before the image changes, so that the redraw below uses the new natural
        // image and not a copy of the old one. PreparePanoramicView follows for the final view.
        m_bPanZoomValid = 0;
        if (!RecalculatePanoramicImage(extra, mode))
            return FALSE;
        const ViewModeRecord& view = theApp.m_aViewMode[VS_PANO];
        if (IsWindowLevelPairIndex(view.nMode, view.nJaw)) {
            const WindowLevelPair pair = theApp.m_aWindowLevel[VS_PANO].Pair(view.nMode, view.nJaw);
            m_sCurrentWindow = pair.sWindow;
            m_sCurrentLevel = pair.sLevel;
        }
        UpdateViewImage(VS_PANO, TRUE);
        PreparePanoramicView(VS_PANO);
        return TRUE;
    }
    if (slot == VS_PREZCF) {
        if (!ReadZcfImageFile(mode))
            return FALSE;
        m_bZcfZoomValid = 0;
        PrepareZcfPanoramicView();
        return TRUE;
    }
    return FALSE;
}

// --- Composition and paint ------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::ComposePanePicture(int viewSlot)
{
    // FALSE means that the slot is no Preview pane, or that the panes had to be rebuilt and this
    // call composed nothing itself. A pane without a size, or a composition that fails, still
    // returns TRUE, so PaintPreview carries on with the next pane.
    PreviewPaneRefs r;
    if (!GetPreviewPane(viewSlot, r))
        return FALSE;
    const bool pano = viewSlot == VS_PANO || viewSlot == VS_PREZCF;
    const QRect paneRect = PaneRect(*r.window);
    if (paneRect.width() <= 0 || paneRect.height() <= 0)
        return TRUE;
    PaneComposeInputs in;
    in.paneSize = paneRect.size();
    ArchSliceOverlay slices;
    ArchCurveOverlay curves;

    if (!pano) {
        if (r.display->Empty() || m_bVoiPending) {
            in.showProgress = true;
            in.progressText = m_csVoiProgress;
        } else {
            // A valid flag with a size of -1 contradicts itself, so the projection panes are built
            // anew. The flag set here makes the panoramic branch rebuild its view the next time it
            // is composed.
            if (*r.zoomValid && (*r.zoomWidth < 0 || *r.zoomHeight < 0)) {
                m_bRebuildPanes = 1;
                PrepareProjectionPanes();
                return FALSE;
            }
            in.stretchY = PaneStretch(viewSlot);
            *r.zoom = FitZoom(*r.zoom, in.paneSize.width(), in.paneSize.height(), *r.width, *r.height, in.stretchY);
            in.zoom = *r.zoom;
            in.naturalWidth = *r.width;
            in.naturalHeight = *r.height;
            in.zoomedCopy = *r.zoomValid && !r.displayZoom->Empty();
            // Until a filtered copy is ready, the natural bitmap is stretched to the same zoom, so
            // the pane shows a picture of the right size meanwhile.
            in.bitmap = in.zoomedCopy ? r.displayZoom : r.display;
            // The grid appears just on the pane being dragged, not on the other projections.
            in.rotationGrid = m_nMouseMode == kRotationDragMode && m_nContextViewSlot == viewSlot;
            if (viewSlot != VS_CC && !m_bZcfMode) {
                slices.mandibleSlice = m_nArchSliceMand;
                slices.maxillaSlice = m_nArchSliceMax;
                slices.mandible = m_bMandible != 0;
                in.archSlices = &slices;
            }
            if (viewSlot == VS_CC && !m_bZcfMode && ArchOverlayOf(m_PanoState, m_bMandible != 0, curves))
                in.archCurves = &curves;
        }
    } else {
        // The Zavrin mode passes even without a bitmap; the empty case is handled further down,
        // where just the zoom is handed over.
        const bool drawable = (!m_pDisplayMatrixPan.Empty() && !m_bPanInProgress) || m_bZcfMode;
        if (!drawable) {
            in.showProgress = true;
            in.progressText = m_csPanoProgress;
        } else {
            if (m_bRebuildPanes || (m_bZcfMode && (m_nZcfZoomWidth < 0 || m_nZcfZoomHeight < 0)) ||
                (!m_bZcfMode && (m_nPanZoomWidth < 0 || m_nPanZoomHeight < 0))) {
                // Cleared before the calls below, so that a composition started from within them
                // does not begin another rebuild because of this flag.
                m_bRebuildPanes = 0;
                if (m_bZcfMode) {
                    if (m_dZcfZoom < kMinZoom) {
                        m_dZcfZoom = FitZoom(m_dZcfZoom, in.paneSize.width(), in.paneSize.height(), m_nZcfWidth,
                                             m_nZcfHeight, PaneStretch(VS_PREZCF));
                        m_bZcfZoomValid = 0;
                        // Zero instead of -1: the size is still unknown, but the test above looks
                        // for negative values, so the next composition does not rebuild again on
                        // its account.
                        m_nZcfZoomWidth = m_nZcfZoomHeight = 0;
                    }
                    PrepareZcfPanoramicView();
                } else {
                    if (m_dPanZoom < kMinZoom) {
                        m_dPanZoom = FitZoom(m_dPanZoom, in.paneSize.width(), in.paneSize.height(), m_nPanWidth,
                                             m_nPanHeight, PaneStretch(VS_PANO));
                        m_bPanZoomValid = 0;
                        m_nPanZoomWidth = m_nPanZoomHeight = 0;
                    }
                    OnPanoramicDone();
                }
                m_bPanSettled = 1;
                return FALSE;
            }
            const bool zcf = m_bZcfMode != 0;
            PreviewPaneRefs src;
            // Here the mode decides, not the slot passed in: a request for VS_PANO in Zavrin mode
            // takes its bitmap, zoom and sizes from VS_PREZCF.
            GetPreviewPane(zcf ? VS_PREZCF : VS_PANO, src);
            in.stretchY = PaneStretch(zcf ? VS_PREZCF : VS_PANO);
            if (!src.display->Empty()) {
                *src.zoom = FitZoom(*src.zoom, in.paneSize.width(), in.paneSize.height(), *src.width, *src.height,
                                    in.stretchY);
                in.zoom = *src.zoom;
                in.naturalWidth = *src.width;
                in.naturalHeight = *src.height;
                in.sizeMultiple = src.sizeMultiple;
                in.zoomedCopy = *src.zoomValid && !src.displayZoom->Empty();
                in.bitmap = in.zoomedCopy ? src.displayZoom : src.display;
                if (zcf) {
                    // Loaded on first need and kept by the application, so that the pointer handed
                    // over stays good while the picture is composed.
                    if (theApp.m_bmpZavrinLogo.Image().isNull())
                        LoadZavrinLogo(theApp.m_bmpZavrinLogo);
                    in.zavrinMark = &theApp.m_bmpZavrinLogo.Image();
                }
            } else {
                in.zoom = *src.zoom;
            }
        }
    }
    // The reference line, projected by the pane: AP (x, z), CC (x, y), RL (width - y, z), panoramic (x, z).
    const int refIndex = pano ? 0 : viewSlot == VS_CC ? 1 : viewSlot == VS_AP ? 2 : 3;
    if (!in.showProgress && m_abShowRefLine[refIndex]) {
        // Each line is six numbers, the start point's x, y, z and then the end point's, hence seg
        // + 3 for the end. The RL view is mirrored: with a width of 400, a point at y 100 and z 50
        // is drawn at (300, 50).
        const double* seg = m_adRefLine[refIndex];
        const auto project = [&](const double* p) {
            switch (viewSlot) {
            case VS_CC: return QPointF(p[0], p[1]);
            case VS_RL: return QPointF(m_Projections.m_nWidthRL - p[1], p[2]);
            default: return QPointF(p[0], p[2]);
            }
        };
        in.referenceLine.show = true;
        in.referenceLine.start = project(seg);
        in.referenceLine.end = project(seg + 3);
    }

    PaneComposeResult out;
    QImage& stored = m_aPanePicture[PictureIndex(viewSlot)];
    // The stored picture is lent to the composer, which can then reuse its memory, and is taken
    // back before the result is tested. Returning earlier would lose the pane's picture.
    out.picture = std::move(stored);
    const bool composed = ComposePane(in, out);
    stored = std::move(out.picture);
    if (!composed)
        return TRUE;
    // Drawn into the stored picture after the composition, so the measurements lie on top of the
    // image and the overlays, and the control's paint needs just the one picture.
    if (!in.showProgress)
        DrawPaneMeasurements(pano ? PanoramicSlot() : viewSlot, stored);
    if (!out.drawnSize.isEmpty()) {
        *r.rcImage = ToCRect(out.imageRect);
        // The drawn size is remembered as the copy's size, which also ends the "size below zero"
        // state that would start a rebuild at the next composition.
        if (pano) {
            PreviewPaneRefs src;
            GetPreviewPane(m_bZcfMode ? VS_PREZCF : VS_PANO, src);
            *src.zoomWidth = out.drawnSize.width();
            *src.zoomHeight = out.drawnSize.height();
        }
    }
    if (m_bRenderForKey && (m_nKeyView == viewSlot || (pano && (m_nKeyView == VS_PANO || m_nKeyView == VS_PREZCF))) &&
        in.bitmap && !out.drawnSize.isEmpty()) {
        // The two panoramic slots count as the same key view, and the mode picks the one whose
        // sizes and zoom belong to the bitmap just drawn.
        const int keySlot = pano ? (m_bZcfMode ? VS_PREZCF : VS_PANO) : viewSlot;
        CopyPaneForKey(*in.bitmap, in.bitmap->width, in.bitmap->height, m_bKeyOverlays, keySlot);
    }
    if (in.archCurves) {
        // Keeps the arch's control points in window coordinates, with the count in record 0 as in
        // the jaw tables. Three points make four records; with the pane at (300, 40), a point
        // drawn at (12, 25) is stored as (312, 65).
        std::vector<POINT>& screen = m_bMandible ? m_pArchPointScreenMand : m_pArchPointScreenMax;
        screen.assign(out.controlPoints.size() + 1, POINT{});
        screen[0].x = static_cast<LONG>(out.controlPoints.size());
        const QPoint offset = paneRect.topLeft();
        for (size_t i = 0; i < out.controlPoints.size(); ++i)
            screen[i + 1] = POINT{out.controlPoints[i].x() + offset.x(), out.controlPoints[i].y() + offset.y()};
    }
    return TRUE;
}

void CVexaLumoraDlg::CopyPaneForKey(const DisplayBitmap& bits, int width, int height, BOOL overlays, int viewSlot)
{
    // Composes the pane once more at the bitmap's own size, independent of the pane's area, and
    // packs the result into m_pKeyImage. On an early return the former key image stays as it was.
    PreviewPaneRefs r;
    if (!GetPreviewPane(viewSlot, r) || bits.Empty() || width != bits.width || height != bits.height)
        return;
    PaneComposeInputs in;
    in.bitmap = &bits;
    in.naturalWidth = *r.width;
    in.naturalHeight = *r.height;
    in.stretchY = PaneStretch(viewSlot);
    // The address tells the natural bitmap from the zoomed copy. A zoomed copy was already made
    // with its rows stretched, so stretching it here would distort it.
    if (&bits == r.display && in.stretchY != 1.0) {
        // The natural bitmap of a pane that stretches its rows: drawn at zoom 1 with its rows stretched, so that the
        // picture keeps the proportions the pane shows.
        in.zoom = 1.0;
        in.sizeMultiple = 1;
        in.paneSize = DrawnSize(width, height, 1.0, 1, in.stretchY);
    } else {
        in.paneSize = QSize(width, height);
        in.zoomedCopy = true;           // the drawn bitmap as it is, its overlays from the origin
        // The bitmap is not scaled again; the zoom is passed so that overlay positions, given in
        // natural pixels, fall on the right place in the copy.
        in.zoom = *r.zoom;
    }
    if (m_bZcfMode && viewSlot == VS_PREZCF) {
        if (theApp.m_bmpZavrinLogo.Image().isNull())
            LoadZavrinLogo(theApp.m_bmpZavrinLogo);
        in.zavrinMark = &theApp.m_bmpZavrinLogo.Image();
    }
    ArchSliceOverlay slices{m_nArchSliceMand, m_nArchSliceMax, m_bMandible != 0};
    ArchCurveOverlay curves;
    if (overlays && (viewSlot == VS_AP || viewSlot == VS_RL) && !m_bZcfMode)
        in.archSlices = &slices;
    if (overlays && viewSlot == VS_CC && !m_bZcfMode) {
        // The result is not needed: without curves the overlay is simply empty.
        ArchOverlayOf(m_PanoState, m_bMandible != 0, curves);
        in.archCurves = &curves;
    }
    PaneComposeResult out;
    if (!ComposePane(in, out))
        return;
    const int outWidth = out.picture.width();
    const int outHeight = out.picture.height();
    const int bpp = DisplayBytes();
    // The rows are packed without padding, so 600 x 400 pixels at 3 bytes take 720000 bytes. The
    // size is computed in size_t to avoid an int overflow.
    m_pKeyImage.resize(static_cast<size_t>(outWidth) * outHeight * bpp);
    for (int y = 0; y < outHeight; ++y) {
        const uchar* row = out.picture.constScanLine(y);
        BYTE* dst = m_pKeyImage.data() + static_cast<size_t>(y) * outWidth * bpp;
        if (bpp == 4) {
            std::memcpy(dst, row, static_cast<size_t>(outWidth) * 4);
        } else {
            // The composed picture has four bytes per pixel. For a three-byte display the fourth
            // is dropped: pixel 2 is read from byte 8 and written to byte 6.
            for (int x = 0; x < outWidth; ++x)
                std::memcpy(dst + 3 * x, row + 4 * x, 3);
        }
    }
    m_nKeyImageWidth = outWidth;
    m_nKeyImageHeight = outHeight;
}

void CVexaLumoraDlg::ComposeInfoPanelPicture()
{
    QWidget* panel = m_InfoPanel.GetSafeHwnd();
    if (!panel)
        return;
    const QRect panelRect = PaneRectFromWindow(panel->geometry());
    if (panelRect.isEmpty())
        return;
    InfoPanelInputs in;
    in.panelSize = panelRect.size();
    // The button's rectangle is in window coordinates and the picture starts at the panel's
    // corner: with the panel at x 800, a button at 820 lies at 20 in the picture.
    in.qcButton = QRect(m_rcQCButton.left, m_rcQCButton.top, m_rcQCButton.Width(), m_rcQCButton.Height())
                      .translated(-panelRect.topLeft());
    in.studyInfoReady = m_bStudyInfoReady != 0;
    in.loading = m_nLoadCount != 0;
    const CStudySummary& s = m_StudySummary;
    QString given, middle, family;
    DecodeDicomPersonName(s.m_csCharacterSet, s.m_csPatientName, given, middle, family);
    in.patientName = given + u' ' + family;
    in.patientId = m_StudyText.m_szPatientId;
    in.birthDate = m_StudyText.m_szBirthDate;
    in.examinationDate = s.m_csStudyDate;
    in.slices = s.m_nNumSlices;
    in.columns = s.m_nColumns;
    in.rows = s.m_nRows;
    in.voxelX = s.m_dVoxelSize;
    in.voxelY = s.m_dColumnSpacing;
    in.voxelZ = s.m_dSliceThickness;
    // The study's own slices and thickness, also when its volume was resampled to the pixel spacing for the screens.
    const CRawDataInfo& raw = theApp.m_RawDataInfo;
    // The raw data record may still describe another volume, so it is used only when its path is
    // the current study's folder. The thickness is taken separately, as it can be absent when the
    // slice count is known.
    if (raw.m_nStudySlices > 0 && raw.m_szFilePath == theApp.m_szStudyFolder) {
        in.slices = raw.m_nStudySlices;
        if (raw.m_dStudySliceThickness > 0.0)
            in.voxelZ = raw.m_dStudySliceThickness;
    }
    in.acquisitionSystem = s.m_csScanner;
    in.optionalValue1 = s.m_dPrivateValue1;
    in.optionalValue2 = s.m_dPrivateValue2;
    QImage& picture = m_aPanePicture[kInfoPanelPicture];
    // Reallocated just when the panel's size changed. The black fill is needed either way, or the
    // former text would show through the new one.
    if (picture.size() != in.panelSize)
        picture = QImage(in.panelSize, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ComposeInfoPanel(in, picture);
    if (m_bStudyInfoReady)
        UpdateQCFramesButton();
}

void CVexaLumoraDlg::UpdateQCFramesButton()
{
    // The panel is composed at every Preview paint, so a flag limits the file check to once per
    // request. Without a QC file name the flag stays set for a later paint.
    if (theApp.m_szQCFramesFile.isEmpty() || !m_bCheckQCFrames)
        return;
    // The QC file is looked for beside the study folder, not in it: "/data/study1" becomes
    // "/data/". A path without a slash gives an empty folder, and the file name is then used
    // alone.
    QString folder = theApp.m_szStudyFolder;
    const int cut = folder.lastIndexOf(u'/');
    folder = cut >= 0 ? folder.left(cut + 1) : QString();
    CWorkerThreadDicomRead reader;
    const bool lacks = reader.LacksQCFrames(folder + theApp.m_szQCFramesFile);
    if (QWidget* button = GetDlgItemWidget(IDC_QC_FRAMES_BUTTON)) {
        // Usable only once the program has its QC frame view.
        button->setEnabled(!lacks && (m_nMenuTargets & vx::menu::TARGET_QC_FRAMES) != 0);
        button->update();
    }
    // Cleared after the check, so that later paints do not open the file again.
    m_bCheckQCFrames = 0;
    OpenRequestedScreen();   // "--screen=qc" once the button is known
}

void CVexaLumoraDlg::PaintPreview()
{
    // While this is set, UpdateViewImage queues pane paints instead of running them. The Done
    // object clears it on each way out, including the early return in the pane loop.
    m_bInPreviewPaint = 1;
    struct Done {
        BYTE& flag;
        ~Done() { flag = 0; }
    } done{m_bInPreviewPaint};
    if (theApp.m_bStudyListHidden && !m_rcStudyListArea.IsRectEmpty()) {
        const QRect area(m_rcStudyListArea.left, m_rcStudyListArea.top, m_rcStudyListArea.Width(),
                         m_rcStudyListArea.Height());
        QImage notice(area.size(), QImage::Format_RGB32);
        notice.fill(Qt::black);
        ComposeHiddenListNotice(notice, QRect(QPoint(0, 0), area.size()));
        m_imgHiddenListNotice = notice;
        QPainter p(this);
        // The outermost pixel is left out on all sides so that the area's frame stays: an area of
        // 200 x 100 receives a piece of 198 x 98, moved by (1, 1).
        p.drawImage(area.topLeft() + QPoint(1, 1), notice.copy(1, 1, area.width() - 2, area.height() - 2));
    }
    // A pane is redrawn only when its picture changed: the panes do not paint their whole area, so each of their
    // paints repaints this window beneath them, and an unconditional update here would never let the window rest.
    const auto updateWhenChanged = [](const QImage& before, const QImage& after, CWndRef& pane) {
        // QImage compares the pixels, so a picture composed again with the same content causes no
        // repaint.
        if (QWidget* w = pane.GetSafeHwnd(); w && after != before)
            w->update();
    };
    {
        // Costs no pixel copy at first: QImage shares its data, and drawing into the new picture
        // detaches it, so this one keeps the old pixels for the comparison.
        const QImage before = m_aPanePicture[kInfoPanelPicture];
        ComposeInfoPanelPicture();
        updateWhenChanged(before, m_aPanePicture[kInfoPanelPicture], m_InfoPanel);
    }
    for (int slot : {int(VS_AP), int(VS_CC), int(VS_RL), int(m_bZcfMode ? VS_PREZCF : VS_PANO)}) {
        const QImage before = m_aPanePicture[PictureIndex(slot)];
        const BOOL composed = ComposePanePicture(slot);
        PreviewPaneRefs r;
        GetPreviewPane(slot, r);
        updateWhenChanged(before, m_aPanePicture[PictureIndex(slot)], *r.window);
        // A projection pane that returned FALSE has rebuilt all three projections and shown them
        // itself, so going on with this paint would compose them a second time. The panoramic pane
        // is last, so its result does not matter here.
        if (!composed && slot != VS_PANO && slot != VS_PREZCF)
            return;
    }
}
