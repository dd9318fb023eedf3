// The Implant screen's nerve canals: marking mode with its instructions window, the estimation by two workers (one per
// side), the estimated sets in the application, the canal path and its handles, the tinted overlay on the panes and
// the cross-section cells, the removal commands and the work-up's "ncData.bin".
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "database/store/WorkupFolders.h"
#include "detection/zcf/ZCFPointList.h"
#include "platform/Format.h"
#include "platform/Sync.h"
#include "platform/ui/Feedback.h"
#include "resources/StringTable.h"
#include "screens/implant/NervecanalMarkInstructions.h"
#include "screens/implant/WorkerThreadGetNerveCanal.h"
#include "screens/implant/vPanOrthos.h"
#include "uikit/SliceControl.h"
#include "volume/StatusFileHeader.h"
#include "volume/VolumeRotation.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

using namespace vx::implant;

namespace {

constexpr UINT IDS_NOT_ENOUGH_MEMORY = 5710;
constexpr UINT IDS_PRODUCT_CAPTION = 5780;
constexpr UINT IDS_REDETECT_QUESTION = 5858;
constexpr UINT IDS_QUESTION_CAPTION = 5859;
constexpr UINT IDS_NO_LEFT_CANAL = 5860;
constexpr UINT IDS_NO_RIGHT_CANAL = 5861;
constexpr UINT IDS_DETECTION_ERROR_CAPTION = 5862;
constexpr UINT IDS_INFORMATION_CAPTION = 5764;
constexpr UINT IDS_ESTIMATION_ERROR = 6171;

// These two values index m_apNerveWorkers and m_aNerveHandles, and the loops below take the right
// side first. The `side` argument of OnNerveSideButton and EstimateNerveCanal is coded
// differently: there 1 is left, 2 is right and 0 is both, so the two codings must not be mixed.
constexpr int kRightSide = 0;
constexpr int kLeftSide = 1;

// The set an application pointer holds (empty for null).
NerveCanalSet SetOf(void* block) { return NerveCanalSetOf(block); }

// Replaces an application set by a new block (null for an empty set); FALSE when the memory is missing.
bool ReplaceSet(void*& slot, const NerveCanalSet& set)
{
    void* block = nullptr;
    if (!set.Empty()) {
        // The new block is built before the old one goes, so when memory runs out the slot still
        // holds its former set.
        block = MakeNerveCanalBlock(set);
        if (!block)
            return false;
    }
    // An empty slot needs no test, since freeing null does nothing. An empty set leaves null in
    // the slot, and the rest of the screen reads null as "nothing estimated".
    std::free(slot);
    slot = block;
    return true;
}

// A mark: a cross of 21 pixels in yellow-green and a circle of the same size in red.
constexpr COLORREF kMarkCrossColour = 0x00FFD2; // RGB(210, 255, 0)
// A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red here, not blue.
constexpr COLORREF kMarkCircleColour = 0x0000FF;
constexpr int kMarkHalf = 10;

// (x, y) is the centre of the mark in the device context's own coordinates, so callers add the
// pane origin and the zoom first.
void DrawNerveMark(CDC* dc, int x, int y)
{
    CPen cross(PS_SOLID, 1, kMarkCrossColour);
    CPen* old = dc->SelectObject(&cross);
    // LineTo leaves out its end pixel, hence the + 1. With x = 100 the line runs from 90 to 111
    // and paints 90 to 110, which is 21 pixels centred on the mark.
    dc->MoveTo(x - kMarkHalf, y);
    dc->LineTo(x + kMarkHalf + 1, y);
    dc->MoveTo(x, y - kMarkHalf);
    dc->LineTo(x, y + kMarkHalf + 1);
    CPen circle(PS_SOLID, 1, kMarkCircleColour);
    dc->SelectObject(&circle);
    const int l = x - kMarkHalf, t = y - kMarkHalf, r = x + kMarkHalf + 1, b = y + kMarkHalf + 1;
    // Equal start and end points make Arc draw the whole ellipse. Its right and bottom bounds are
    // exclusive too, so the circle covers the same 21 pixels as the cross.
    dc->Arc(l, t, r, b, r, y, r, y);
    // The caller's pen goes back before `cross` and `circle` are destroyed, because a GDI pen must
    // not be deleted while it is selected.
    dc->SelectObject(old);
}

} // namespace

// --- Marking mode -------------------------------------------------------------------------------------------------

int CvPanDialog::NearestZavrinPoint(int slice, const double v[3], double& distance) const
{
    // `v` must already be in displayed (turned) coordinates, and only its x and y are compared.
    // Without a contour the result is -1 and `distance` is left untouched, so callers must test
    // the index before they use the distance.
    const CZCFPointList* list = slice >= m_Data.zcfTopSlice ? ZavrinContourOf(slice) : nullptr;
    if (!list || !list->m_pPoints)
        return -1;
    // The smaller of the two numbers bounds the loop, so a count larger than the capacity can't
    // lead past the array.
    const int count = std::min(list->m_nCount, list->m_nCapacity);
    int best = -1;
    for (int c = 0; c < count; ++c) {
        const double d = std::hypot(list->m_pPoints[c].x - v[0], list->m_pPoints[c].y - v[1]);
        // While `best` is negative the distance isn't read, so the caller need not initialise it.
        // The strict comparison keeps the first of several equally near points.
        if (best < 0 || d < distance) {
            best = c;
            distance = d;
        }
    }
    return best;
}

void CvPanDialog::DrawNerveMarks(CDC* dc, int slot, CPoint origin, double zoom)
{
    // Written as !(zoom > 0.0), the test turns away NaN as well as zero and negative zooms.
    if (!dc || !m_bNerveMarking || !(zoom > 0.0))
        return;
    const bool rotated = m_Data.rotation && m_Data.rotation->IsRotated();
    for (const CanalPoint& p : m_vecNervePoints) {
        // Marks are stored in the coordinates of the unrotated volume. RotatePoint with false
        // turns a copy into the displayed volume, and with true it turns back; the stored mark
        // must stay as it is, or it would be turned again at each redraw.
        double v[3] = {double(p.x), double(p.y), double(p.z)};
        RotatePoint(v, false);
        if (slot == kAxialSlot) {
            // The marks of the slice shown (turned, those within a slice of it).
            const bool onSlice = rotated ? std::abs(v[2] - m_nAxialSlice) <= 0.95
                                         : int(std::lround(v[2])) == m_nAxialSlice;
            if (onSlice)
                DrawNerveMark(dc, origin.x + static_cast<int>(v[0] * zoom), origin.y + static_cast<int>(v[1] * zoom));
        } else if (slot == kPanoSlot) {
            // The column of the arch normal nearest the mark, at the mark's slice (`origin` stands at slice 0).
            int index = -1;
            // Record 0 of the arch normals is not a picture column, so record 1 stands at column
            // 0. With index 41 and a zoom of 2 the mark lies (41 - 1) * 2 = 80 pixels right of the
            // origin.
            if (!VolumeToPano(v[0], v[1], v[2], v[2], nullptr, &index) || index < 1)
                continue;
            DrawNerveMark(dc, origin.x + static_cast<int>((index - 1) * zoom), origin.y + static_cast<int>(v[2] * zoom));
        } else if (slot == kZcfSlot) {
            // The nearest point of the contour of the mark's slice.
            const int slice = int(std::lround(v[2]));
            const int row = slice - m_Data.zcfTopSlice;
            double distance = 0.0;
            const int best = NearestZavrinPoint(slice, v, distance);
            if (best >= 0)
                DrawNerveMark(dc, origin.x + static_cast<int>(best * zoom), origin.y + static_cast<int>(row * zoom));
        }
    }
}

void CvPanDialog::OnEstimateNerveCanal() { ToggleNerveCanalMarking(true); }

// Works as a switch: called during marking it leaves the mode, otherwise it enters it. `ask`
// counts only on entry, where true puts the question about an existing estimate and hides the
// overlay; the internal callers pass false to skip both.
void CvPanDialog::ToggleNerveCanalMarking(bool ask)
{
    if (m_bNerveMarking) {
        // Leaving gives back the slab thickness and hash marks that entry saved. The slab is
        // recomputed only after the thickness is back, otherwise the axial pane would keep the
        // thin marking slab.
        m_bArchCurveHidden = 0;
        if (m_pAxialControl) {
            m_pAxialControl->m_nThicknessPixels = m_nSavedAxialThickness;
            m_pAxialControl->m_dThickness = m_dSavedAxialThicknessMm;
        }
        m_bHashMarks = m_bSavedHashMarks;
        m_bNerveMarking = 0;
        ComputeAxialSlab();
        RedrawNervePanes();
        // After a successful estimate the window has to survive the end of marking, because
        // OnNerveSideButton then turns it to its confirmation phase. It is closed here only when
        // nothing was estimated.
        if (!m_bNerveEstimated && m_pMarkInstructions) {
            DestroyMarkInstructions();
            BlinkMarkingInstructions(false);
        }
        return;
    }
    if (theApp.m_pNerveCanalPoints && ask) {
        const int answer = MessageBoxFromStringIds(this, IDS_REDETECT_QUESTION, IDS_QUESTION_CAPTION,
                                                   MB_ICONQUESTION | MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return;
        // No keeps the existing canal and just makes sure it is visible, while Cancel changes
        // nothing. Yes goes on into marking, but the old sets stay in the application until
        // EstimateNerveCanal frees them.
        if (answer == IDNO) {
            if (!theApp.m_bNerveCanalOverlay)
                OnOverlayNerveCanal();
            return;
        }
    }
    // OnOverlayNerveCanal flips the flag, so it must be called only while the overlay is on;
    // without the test a hidden overlay would appear instead.
    if (ask && theApp.m_bNerveCanalOverlay)
        OnOverlayNerveCanal();
    m_bArchCurveHidden = 1;
    if (m_pAxialControl) {
        // The user's thickness is saved before it is overwritten. The slab then shrinks to one
        // slice, so that what the axial pane shows is the slice on which a mark is placed.
        m_nSavedAxialThickness = m_pAxialControl->m_nThicknessPixels;
        m_dSavedAxialThicknessMm = m_pAxialControl->m_dThickness;
        m_pAxialControl->m_nThicknessPixels = 1;
        m_pAxialControl->m_dThickness = m_Data.sliceThickness;
    }
    m_bSavedHashMarks = m_bHashMarks;
    m_bHashMarks = 0;
    ComputeAxialSlab();
    RefreshAxialPane();
    if (!m_pMarkInstructions) {
        m_pMarkInstructions = new (std::nothrow) CNervecanalMarkInstructions(this);
        if (m_pMarkInstructions && m_pMarkInstructions->Create(CNervecanalMarkInstructions::IDD, this)) {
            m_pMarkInstructions->SetWindowPos(&CWndRef::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            m_pMarkInstructions->ShowWindow(SW_SHOW);
        }
    }
    m_bNerveMarking = 1;
    // Each entry starts without marks. A caller that wants earlier marks back, such as
    // OnEditNervePoints, has to restore them after this call, not before it.
    m_vecNervePoints.clear();
    UpdatePanoMarkingAllowed();
    UpdateMarkingButtons();
    OnPaint();
}

void CvPanDialog::DestroyMarkInstructions()
{
    if (!m_pMarkInstructions)
        return;
    // The window may be the one whose button handler runs now (Confirm, Cancel): it goes once that has returned.
    m_pMarkInstructions->DestroyWindow();
    m_pMarkInstructions->deleteLater();
    // The null pointer makes a second call harmless, which matters because several paths close the
    // window both through ToggleNerveCanalMarking and directly.
    m_pMarkInstructions = nullptr;
}

void CvPanDialog::UpdatePanoMarkingAllowed()
{
    // The slab of the panoramic shown: the Zavrin panoramic's own in Zavrin mode.
    const int layer = m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax;
    const double slabMm = m_Data.zcfMode ? m_dZcfSlabMm : layer * m_Data.voxelSize;
    // A click on a panoramic is a usable mark only if the slab it sums is thin. With 0.3 mm voxels
    // and 4 layers the slab is 1.2 mm and passes, 5 layers give 1.5 mm and fail; with 0.2 mm
    // voxels the limit is 1.0 mm, so 5 layers pass and 6 fail. The 0.001 absorbs rounding at
    // exactly the limit.
    const double limit = m_Data.voxelSize >= 0.299 ? 1.2 : 1.0;
    m_bPanoMarkingAllowed = slabMm - 0.001 <= limit ? 1 : 0;
}

void CvPanDialog::UpdateMarkingButtons()
{
    // In the confirmation phase the side buttons are left alone, so changes to the marks can't
    // bring them back over the confirmation controls.
    if (!m_pMarkInstructions || m_pMarkInstructions->m_bConfirmationPhase)
        return;
    const MarkingButtons b = MarkingButtonsFor(m_vecNervePoints, m_Data.columns, m_Data.rows, m_Data.sliceCount);
    m_pMarkInstructions->ShowSideButtons(b.left, b.right, b.both);
}

BOOL CvPanDialog::AddNervePoint(const double volume[3], bool moveAxialSlice)
{
    const CanalPoint p{std::int32_t(std::trunc(volume[0])), std::int32_t(std::trunc(volume[1])),
                       std::int32_t(std::trunc(volume[2]))};
    // The sign is tested on the raw values because truncation turns -0.4 into 0, which would pass
    // as inside the volume. The -1 values that MarkNervePointInSection hands over for a click off
    // the picture are refused here as well.
    if (volume[0] < 0.0 || volume[1] < 0.0 || volume[2] < 0.0
        || !InsideVolume(p, m_Data.columns, m_Data.rows, m_Data.sliceCount)) {
        MessageBeep(MB_ICONWARNING);
        return FALSE;
    }
    m_vecNervePoints.push_back(p);
    if (moveAxialSlice) {
        // The axial slice follows the point as it is displayed.
        double shown[3] = {double(p.x), double(p.y), double(p.z)};
        RotatePoint(shown, false);
        // The inner max keeps the upper bound at 0 when there are no slices; std::clamp is
        // undefined if its upper bound lies below the lower one.
        m_nAxialSlice = std::clamp(int(shown[2]), 0, std::max(m_Data.sliceCount - 1, 0));
        if (m_pAxialControl)
            m_pAxialControl->m_nPosition = m_nAxialSlice;
        // The slab is computed from the new slice before the panes are refreshed further down, so
        // the axial pane doesn't show the previous slice.
        ComputeAxialSlab();
        for (CvPanOrthos* cell : m_pOrthoWindows)
            if (cell)
                cell->update();
    }
    RefreshPanoramicPane();
    RefreshAxialPane();
    UpdateMarkingButtons();
    OnPaint();
    return TRUE;
}

BOOL CvPanDialog::MarkNervePointOnPane(int paneId, CPoint point)
{
    // `p` has meaning only once `found` is true. Any pane or position that gives no volume point
    // ends in the warning beep, and a mark made here leaves the axial slice where it is, unlike
    // one made in a section.
    VolumePoint p;
    bool found = false;
    if (paneId == IDC_AXIAL_PANE) {
        found = AxialPointToVolume(point, p);
    } else if (paneId == IDC_PANO_PANE && m_Data.zcfMode) {
        // Marks on the Zavrin panoramic: row r shows the contour of slice top + r and column c that contour's point c,
        // so the mark is that point at that slice, turned back into the unrotated volume.
        UpdatePanoMarkingAllowed();
        // The permission was recomputed just above, so a slab thickness or mode changed since the
        // last click is taken into account.
        if (m_bPanoMarkingAllowed) {
            const CPoint image = PanePointToImage(kZcfSlot, point);
            // With a top slice of 40, a click on row 12 and column 7 stands for slice 52 and point
            // 7 of that slice's contour. Rows above the picture are refused before the contour is
            // looked up.
            const int slice = m_Data.zcfTopSlice + image.y;
            const CZCFPointList* list = image.y >= 0 ? ZavrinContourOf(slice) : nullptr;
            if (list && list->m_pPoints && image.x >= 0 && image.x < std::min(list->m_nCount, list->m_nCapacity)) {
                double v[3] = {list->m_pPoints[image.x].x, list->m_pPoints[image.x].y, double(slice)};
                RotatePoint(v, true);
                p = {v[0], v[1], v[2]};
                found = true;
            }
        }
    } else if (paneId == IDC_PANO_PANE && m_Data.pano) {
        // Marks on the panoramic pane: the midpoint of the column's arch normal at the row's slice, turned back into
        // the unrotated volume.
        UpdatePanoMarkingAllowed();
        if (m_bPanoMarkingAllowed) {
            const CPoint image = PanePointToImage(kNerveViewPano, point);
            const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
            // The picture's first row shows slice m_nPanoFirstRow, so its offset is added: with a
            // first row of 30, picture row 12 is slice 42. DrawNerveCanalOverlay subtracts the
            // same offset on the way back.
            found = vx::implant::PanoPointToVolume(jaw, image.x, image.y + m_nPanoFirstRow, p);
            if (found) {
                double v[3] = {p.x, p.y, p.z};
                RotatePoint(v, true);
                p = {v[0], v[1], v[2]};
            }
        }
    }
    const double volume[3] = {p.x, p.y, p.z};
    if (!found) {
        MessageBeep(MB_ICONWARNING);
        return FALSE;
    }
    return AddNervePoint(volume, false);
}

BOOL CvPanDialog::MarkNervePointInSection(CvPanOrthos* cell, CPoint client)
{
    // The preset stays in place when there is no cell or the click misses the picture;
    // AddNervePoint then beeps and refuses the point, so no separate error path is needed.
    double volume[3] = {-1.0, -1.0, -1.0};
    // Only a point on the section's picture stands for a point of its plane.
    const CPoint image = cell ? cell->WindowToImage(client) : CPoint(-1, -1);
    if (cell && image.x >= 0 && image.y >= 0 && image.x < cell->m_nWidth && image.y < cell->m_nHeight)
        cell->ImageToVolume(client, volume);
    return AddNervePoint(volume, true);
}

BOOL CvPanDialog::ClearNerveCanalPoints(BOOL ask)
{
    // When set, this function takes over the whole task, the question included, and its result is
    // passed on. A caller must treat FALSE as "nothing was removed".
    if (m_fnClearNerveCanalPoints)
        return m_fnClearNerveCanalPoints(ask);
    // A screen hosted without the main window: the application's sets go here.
    if (ask && MessageBoxFromStringIds(this, 5732, 5859, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;
    // The overlay flag is cleared here only for the silent call. After a confirmed question it is
    // left to the caller, as RemoveNerveCanalBoth does.
    if (!ask)
        theApp.m_bNerveCanalOverlay = 0;
    std::free(theApp.m_pNerveCanalPoints);
    theApp.m_pNerveCanalPoints = nullptr;
    std::free(theApp.m_pNerveCanalPath);
    theApp.m_pNerveCanalPath = nullptr;
    return TRUE;
}

void CvPanDialog::RemoveLastNervePoint()
{
    // pop_back on an empty vector is undefined, so with no marks left the call only refreshes the
    // screen.
    if (!m_vecNervePoints.empty())
        m_vecNervePoints.pop_back();
    RefreshPanoramicPane();
    RefreshAxialPane();
    UpdateMarkingButtons();
    OnPaint();
}

void CvPanDialog::OnNerveSideButton(int side)
{
    const MarkingButtons b = MarkingButtonsFor(m_vecNervePoints, m_Data.columns, m_Data.rows, m_Data.sliceCount);
    const bool allowed = side == 1 ? b.left : side == 2 ? b.right : b.both;
    // Any result but 1 leaves marking mode and the marks as they are, so the user can add or
    // remove points and try again.
    if (!allowed || EstimateNerveCanal(side) != 1)
        return;
    // The flag has to be set before the switch below, since ToggleNerveCanalMarking closes the
    // instructions window when no estimate is recorded, and the confirmation phase needs that
    // window.
    m_bNerveEstimated = 1;
    ToggleNerveCanalMarking(false);
    OnPaint();
    if (m_pMarkInstructions)
        m_pMarkInstructions->ShowConfirmationPhase();
}

void CvPanDialog::ConfirmNerveCanal()
{
    // Confirming drops the marks and the handles but keeps the application's sets, which are the
    // accepted result. The overlay is switched on if it was hidden, so the accepted canal is
    // visible.
    m_vecNervePoints.clear();
    m_bNerveEstimated = 0;
    for (auto& side : m_aNerveHandles)
        side.fill(NerveHandle{});
    if (!theApp.m_bNerveCanalOverlay)
        OnOverlayNerveCanal();
    if (m_bNerveMarking)
        ToggleNerveCanalMarking(false);
    DestroyMarkInstructions();
    BlinkMarkingInstructions(false);
}

void CvPanDialog::CancelNerveMarking()
{
    // The message box in EstimateNerveCanal keeps dispatching input, so Cancel can arrive while
    // that function is still collecting its results. It is ignored then, because removing the sets
    // in the middle would disturb the estimate.
    if (m_bNerveErrorShown)
        return;
    // The question is put only when there is an estimate to lose. If the user declines, the method
    // returns before anything has changed and marking goes on.
    if (!RemoveNerveCanalBoth(theApp.m_pNerveCanalPoints != nullptr))
        return;
    m_bNerveEstimated = 0;
    if (m_bNerveMarking)
        ToggleNerveCanalMarking(false);
    DestroyMarkInstructions();
    BlinkMarkingInstructions(false);
    for (auto& side : m_aNerveHandles)
        side.fill(NerveHandle{});
}

void CvPanDialog::OnEditNervePoints()
{
    DestroyMarkInstructions();
    for (auto& side : m_aNerveHandles)
        side.fill(NerveHandle{});
    // With the flag off, the switch below enters marking mode instead of leaving it. It is called
    // with `ask` false, so the overlay turned on here stays visible while the marks are edited.
    m_bNerveMarking = 0;
    if (!theApp.m_bNerveCanalOverlay)
        OnOverlayNerveCanal();
    m_bNerveEstimated = 0;
    ToggleNerveCanalMarking(false);
    // Entering the mode has just emptied the marks, so those used for the last estimate come back
    // only now, and the buttons are worked out again from them.
    m_vecNervePoints = m_vecNervePointsUsed;
    UpdateMarkingButtons();
    RedrawNervePanes();
}

// --- Blinking -----------------------------------------------------------------------------------------------------

BOOL CvPanDialog::KeepForNerveMarking()
{
    // TRUE tells the caller that marking is under way; the instructions window then starts to
    // blink to draw the user back to it.
    if (!m_bNerveMarking)
        return FALSE;
    BlinkMarkingInstructions(true);
    return TRUE;
}

void CvPanDialog::BlinkMarkingInstructions(bool on)
{
    if (on) {
        MessageBeep(MB_ICONINFORMATION);
        m_bMarkingBlinking = 1;
        SetTimer(TIMER_FLASH_MARKING, TIMER_FLASH_MARKING_MS);
    } else {
        m_bMarkingBlinking = 0;
        KillTimer(TIMER_FLASH_MARKING);
    }
}

void CvPanDialog::OnMarkingBlinkTimer()
{
    // The timer is stopped at each tick and started again only while blinking is wanted and the
    // window exists, so it ends by itself once either is gone. Each FlashWindow(TRUE) flips the
    // caption, which gives the blinking.
    KillTimer(TIMER_FLASH_MARKING);
    if (!m_bMarkingBlinking || !m_pMarkInstructions)
        return;
    m_pMarkInstructions->FlashWindow(TRUE);
    SetTimer(TIMER_FLASH_MARKING, TIMER_FLASH_MARKING_MS);
}

// --- Estimation ---------------------------------------------------------------------------------------------------

void CvPanDialog::StopNerveCanalWorkers()
{
    for (CWorkerThreadGetNerveCanal*& worker : m_apNerveWorkers) {
        if (!worker)
            continue;
        // The extraction sees its cancel flag at its next check; the worker (and the vectors the extraction writes
        // into) goes only once its thread has ended.
        StopNerveCanalWorker(worker, INFINITE);
        DeleteWorkerThread(worker);
    }
}

void CvPanDialog::CloseNerveCanal()
{
    // The workers come first because they hold the slice pointer taken from m_Data; once this
    // returns, no extraction of this screen still reads the volume.
    StopNerveCanalWorkers();
    KillTimer(TIMER_FLASH_MARKING);
    m_bMarkingBlinking = 0;
    DestroyMarkInstructions();
}

// Returns 1 when at least one side gave points and the new set is in the application, otherwise 0.
// The sides run in parallel, but this thread waits for them, so the method ends only after both
// are done.
int CvPanDialog::EstimateNerveCanal(int side)
{
    CWaitCursor wait;
    // This copy outlives the clearing of the marks when marking mode is next entered, and
    // OnEditNervePoints restores them from it.
    m_vecNervePointsUsed = m_vecNervePoints;
    m_bLeftEstimated = side == 0 || side == 1 ? 1 : 0;
    m_bRightEstimated = side == 0 || side == 2 ? 1 : 0;
    if (!m_bNerveEstimated) {
        theApp.m_bNerveCanalOverlay = 0;
        for (auto& s : m_aNerveHandles)
            s.fill(NerveHandle{});
    }
    // The former sets go before the workers start, so a run that fails or finds nothing leaves no
    // canal at all rather than an old one that doesn't match the marks.
    std::free(theApp.m_pNerveCanalPoints);
    theApp.m_pNerveCanalPoints = nullptr;
    std::free(theApp.m_pNerveCanalPath);
    theApp.m_pNerveCanalPath = nullptr;

    // The order follows kRightSide and kLeftSide, so run[0] belongs to the right canal.
    const bool run[2] = {m_bRightEstimated != 0, m_bLeftEstimated != 0};
    for (int s : {kRightSide, kLeftSide}) {
        if (!run[s] || !m_apNerveWorkers[std::size_t(s)])
            continue;
        // A worker left over on a side about to run is given up to 8000 ms to end, then its object
        // is deleted and the slot can take the new one.
        StopNerveCanalWorker(m_apNerveWorkers[std::size_t(s)], 8000);
        DeleteWorkerThread(m_apNerveWorkers[std::size_t(s)]);
    }
    for (int s : {kRightSide, kLeftSide}) {
        if (!run[s])
            continue;
        auto* worker = new (std::nothrow) CWorkerThreadGetNerveCanal();
        // The thread is created suspended, so every field below is filled in before its code can
        // read one; ResumeThread must stay last. If creation fails on one side, the other side
        // still runs.
        if (!worker || !worker->CreateThread(CREATE_SUSPENDED)) {
            delete worker;
            ReportOutOfMemory();
            continue;
        }
        worker->m_ppSlices = m_Data.slices;
        worker->m_nColumns = m_Data.columns;
        worker->m_nRows = m_Data.rows;
        worker->m_nSlices = m_Data.sliceCount;
        worker->m_nSliceSize = m_Data.columns * m_Data.rows;
        worker->m_sMinValue = m_Data.volumeMin;
        worker->m_dVoxelSize = m_Data.voxelSize;
        worker->m_dSliceSpacing = m_Data.sliceThickness;
        worker->m_bScreenOpen = g_pCurrentPanDialog == this ? 1 : 0;
        worker->m_vecMarkedPoints = m_vecNervePoints;
        worker->m_bRun = 1;
        worker->m_bLeft = s == kLeftSide ? 1 : 0;
        // An extraction function set on the dialog replaces the worker's own default.
        if (m_pfnNerveExtract)
            worker->m_pfnExtract = m_pfnNerveExtract;
        m_apNerveWorkers[std::size_t(s)] = worker;
        worker->ResumeThread();
    }

    NerveCanalSet result;
    // Both threads are already running here, so waiting for right and then left takes about as
    // long as the slower one. An error on one side is reported and skipped without losing the
    // other side's points.
    for (int s : {kRightSide, kLeftSide}) {
        CWorkerThreadGetNerveCanal*& worker = m_apNerveWorkers[std::size_t(s)];
        if (!worker)
            continue;
        // The wait serves the calls the workers hand this thread.
        WaitForSingleObject(*worker, INFINITE);
        const int code = worker->m_nResult.load();
        if (code != 0) {
            m_bNerveErrorShown = 1;
            wait.Restore();
            theApp.MessageBoxWithCaptionId(
                this, vx::Format(u"%s[%ld]", vx::res::LoadString(IDS_ESTIMATION_ERROR), std::int32_t(code)),
                IDS_DETECTION_ERROR_CAPTION, MB_OK);
            m_bNerveErrorShown = 0;
            DeleteWorkerThread(worker);
            continue;
        }
        std::vector<CanalPoint> points = worker->ResultPoints();
        // No points with code 0 is not an error: the user is told that this side has no canal, and
        // an empty side goes into the result.
        if (points.empty()) {
            MessageBoxFromStringIds(this, s == kLeftSide ? IDS_NO_LEFT_CANAL : IDS_NO_RIGHT_CANAL,
                                    IDS_INFORMATION_CAPTION, MB_OK);
        }
        (s == kLeftSide ? result.left : result.right) = std::move(points);
    }
    for (CWorkerThreadGetNerveCanal*& worker : m_apNerveWorkers)
        if (worker)
            DeleteWorkerThread(worker);
    if (result.Empty())
        return 0;
    if (!ReplaceSet(theApp.m_pNerveCanalPoints, result)) {
        ReportOutOfMemory();
        return 0;
    }
    // The path is derived from the set just stored, so it has to come after ReplaceSet.
    BuildNerveCanalPath(true);
    // The flag must be on before the overlays are drawn, because DrawNerveCanalOverlay leaves a
    // pane's list empty while it is off.
    theApp.m_bNerveCanalOverlay = 1;
    DrawNerveCanalOverlay(m_Data.zcfMode ? kNerveViewZcf : kNerveViewPano);
    DrawNerveCanalOverlay(kNerveViewAxial);
    DrawNerveCanalOverlay(kNerveViewSections);
    RedrawNervePanes();
    return 1;
}

// --- Path and handles ---------------------------------------------------------------------------------------------

void CvPanDialog::ResetNerveHandles(int side)
{
    // Every entry is reset, including index 0, and the last field of 0 marks it as not placed;
    // BuildNerveCanalPath writes 1 there.
    for (NerveHandle& h : m_aNerveHandles[std::size_t(side)])
        h = {kNerveHandleReset, kNerveHandleReset, kNerveHandleReset, 0};
}

void CvPanDialog::BuildNerveCanalPath(bool placeHandles)
{
    // The old path goes first, so with fewer than 4 points, or when memory is short, the
    // application holds no path rather than one that belongs to other points.
    std::free(theApp.m_pNerveCanalPath);
    theApp.m_pNerveCanalPath = nullptr;
    const NerveCanalSet points = SetOf(theApp.m_pNerveCanalPoints);
    if (points.Count() < 4)
        return;
    // The path follows the panoramic's columns where the points are displayed.
    const CanalToPano toPano = [this](const CanalPoint& p, int& column, int& row) {
        double v[3] = {double(p.x), double(p.y), double(p.z)};
        RotatePoint(v, false);
        double record[3] = {0.0, 0.0, 0.0};
        int index = -1;
        // A point that falls on no panoramic column is reported as false. Otherwise the column is
        // the index of the arch normal and the row is the displayed slice, without the first-row
        // offset that the overlay applies.
        if (!VolumeToPano(v[0], v[1], v[2], v[2], record, &index) || index < 0)
            return false;
        column = index;
        row = int(std::lround(v[2]));
        return true;
    };
    NerveCanalSet path;
    for (int s : {kRightSide, kLeftSide}) {
        const CanalSidePath side = BuildCanalSidePath(s == kLeftSide ? points.left : points.right, toPano, placeHandles);
        (s == kLeftSide ? path.left : path.right) = side.path;
        for (int h = 0; h < side.handleCount; ++h) {
            const CanalPoint& p = side.handles[std::size_t(h)];
            // Handles are stored from index 1 on: three handles fill entries 1 to 3, while entry 0
            // and those past the count keep what they held.
            m_aNerveHandles[std::size_t(s)][std::size_t(h) + 1] = {p.x, p.y, p.z, 1};
        }
    }
    void* block = MakeNerveCanalBlock(path);
    if (!block) {
        ReportOutOfMemory();
        return;
    }
    theApp.m_pNerveCanalPath = block;
}

// --- Overlay ------------------------------------------------------------------------------------------------------

void CvPanDialog::DrawNerveCanalOverlay(int view)
{
    if (!theApp.m_pNerveCanalPoints) {
        // Nothing estimated: no pane or cell keeps an overlay.
        for (std::size_t list = 1; list < m_apNerveOverlayPane.size(); ++list) {
            m_aNerveProjected[list].clear();
            m_apNerveOverlayPane[list].clear();
            m_aNerveOverlaySize[list] = {0, 0};
        }
        if (view == kNerveViewSections)
            RedrawCrossSections(true);
        return;
    }
    const std::vector<CanalPoint> all = SetOf(theApp.m_pNerveCanalPoints).All();
    // Every point but the set's last is drawn.
    const std::vector<CanalPoint> points(all.begin(), all.size() > 1 ? all.end() - 1 : all.begin());
    if (view == kNerveViewSections) {
        // The cells tint their displays as they convert them: each cell's pixels follow the section it shows.
        RedrawCrossSections(true);
        return;
    }
    const int list = view == kNerveViewPano ? 1 : view == kNerveViewZcf ? 2 : view == kNerveViewAxial ? 3 : 0;
    if (list == 0)
        return;
    std::vector<PixelPoint>& projected = m_aNerveProjected[std::size_t(list)];
    // The lists are emptied before the flag is looked at, so hiding the overlay also removes it.
    // The zero size is needed too: FitNerveOverlay skips its work when the size is unchanged and
    // would otherwise keep the old pixels.
    projected.clear();
    m_aNerveOverlaySize[std::size_t(list)] = {0, 0};
    m_apNerveOverlayPane[std::size_t(list)].clear();
    if (!theApp.m_bNerveCanalOverlay || all.size() <= 1)
        return;
    const vx::pano::ArchTables* jaw =
        m_Data.pano ? (m_Data.mandible ? &m_Data.pano->mandible : &m_Data.pano->maxilla) : nullptr;
    const int layer = m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax;
    for (const CanalPoint& p : points) {
        double v[3] = {double(p.x), double(p.y), double(p.z)};
        RotatePoint(v, false);
        if (view == kNerveViewAxial) {
            const int z = int(std::lround(v[2]));
            if (InAxialSlab(z, m_nAxialSlice, AxialThickness()))
                projected.push_back({int(std::lround(v[0])), int(std::lround(v[1]))});
        } else if (view == kNerveViewPano && jaw) {
            double record[3] = {0.0, 0.0, 0.0};
            int index = -1;
            if (!VolumeToPano(v[0], v[1], v[2], v[2], record, &index) || index < 1
                || std::size_t(index) >= jaw->normals.size())
                continue;
            const vx::pano::ArchNormal& n = jaw->normals[std::size_t(index)];
            // A point counts as lying on the normal when its distances to both ends add up to at
            // most the normal's length plus the layer. For a normal of 60 and a layer of 5, a
            // point 12 beside the middle gives about 64.6 and is kept, one 13 beside it gives
            // about 65.4 and is skipped.
            const double toStart = std::hypot(v[0] - n.x1, v[1] - n.y1);
            const double toEnd = std::hypot(v[0] - n.x2, v[1] - n.y2);
            if (toStart + toEnd > std::hypot(n.x2 - n.x1, n.y2 - n.y1) + layer)
                continue;
            // Panoramic column c shows normal record c + 1.
            projected.push_back({index - 1, int(std::lround(v[2])) - m_nPanoFirstRow});
        } else if (view == kNerveViewZcf) {
            // Zavrin row r shows the contour list of slice top + r, column c its point c: the nearest point of the
            // point's own slice, when the point lies within the slab that column sums.
            const int slice = int(std::lround(v[2]));
            const int row = slice - m_Data.zcfTopSlice;
            double bestDistance = 0.0;
            const int best = NearestZavrinPoint(slice, v, bestDistance);
            // Half the slab in voxels: 3 mm at 0.3 mm per voxel is 10 voxels, so 5 on each side,
            // and with the extra voxel below points up to 6 away are drawn. A voxel size of zero
            // gives 0 instead of a division by zero.
            const double halfSlab = m_dZcfVoxelMm > 0.0 ? m_dZcfSlabMm / m_dZcfVoxelMm / 2.0 : 0.0;
            if (best >= 0 && bestDistance <= halfSlab + 1.0)
                projected.push_back({best, row});
        }
    }
    FitNerveOverlay(list);
}

void CvPanDialog::FitNerveOverlay(int list)
{
    if (list < 1 || list > 3)
        return;
    int width = 0, height = 0, zoomedWidth = 0, zoomedHeight = 0;
    if (list == 1) {
        width = m_nPanoWidth;
        height = m_nPanoHeight;
        // The zoomed size counts only when a zoomed picture is ready; until then the overlay is
        // built at the size of the plain picture. The other two panes follow the same rule.
        const bool zoomed = m_bPanoReady && m_psPanoZoomed;
        zoomedWidth = zoomed ? m_nPanoZoomWidth : width;
        zoomedHeight = zoomed ? m_nPanoZoomHeight : height;
    } else if (list == 2) {
        width = m_nZcfImageWidth;
        height = m_nZcfImageHeight;
        const bool zoomed = m_bZcfReady && m_psZcfZoomed;
        zoomedWidth = zoomed ? m_nZcfZoomWidth : width;
        zoomedHeight = zoomed ? m_nZcfZoomHeight : height;
    } else {
        width = m_nAxialWidth;
        height = m_nAxialHeight;
        const bool zoomed = m_bAxialZoomReady && m_psAxialZoomed;
        zoomedWidth = zoomed ? m_nAxialZoomWidth : width;
        zoomedHeight = zoomed ? m_nAxialZoomHeight : height;
    }
    // Pixels are rebuilt only when the target size differs from the one they were built for, so a
    // zoom change costs a rescale but no new projection.
    if (m_aNerveOverlaySize[std::size_t(list)] == std::pair{zoomedWidth, zoomedHeight})
        return;
    m_aNerveOverlaySize[std::size_t(list)] = {zoomedWidth, zoomedHeight};
    m_apNerveOverlayPane[std::size_t(list)] =
        BuildOverlayPixels(m_aNerveProjected[std::size_t(list)], width, height, zoomedWidth, zoomedHeight);
}

bool CvPanDialog::SectionCanalGeometry(const CvPanOrthos* cell, SectionGeometry& g) const
{
    const std::vector<vx::pano::ArchNormal>* normals = SectionNormals();
    if (!cell || !cell->m_pSection || !normals || normals->empty() || cell->m_nWidth <= 0 || cell->m_nHeight <= 0)
        return false;
    // Record 0 is a header whose x1 holds the number of records. It is capped by the vector's own
    // size, so valid section positions run from 1 to `count`.
    const int count = std::min(static_cast<int>((*normals)[0].x1), static_cast<int>(normals->size()) - 1);
    const int p = cell->m_pSection->m_nPosition;
    if (p < 1 || p > count)
        return false;
    // The section's columns run along the unit normal of its record, one sample each, centred on the record's
    // midpoint; sections before the arch front are stored right to left.
    const vx::pano::ArchNormal& r = (*normals)[std::size_t(p)];
    // A record without direction has no unit normal, and the division below would fail, so its
    // section shows no canal.
    const double length = std::hypot(r.dx, r.dy);
    if (!(length > 0.0))
        return false;
    // The section's line extends by half the width to each side of the record's midpoint: a width
    // of 120 reaches 60 samples either way along the unit normal.
    const double nx = r.dx / length, ny = r.dy / length, half = cell->m_nWidth / 2;
    g.x1 = r.cx - nx * half;
    g.y1 = r.cy - ny * half;
    g.x2 = r.cx + nx * half;
    g.y2 = r.cy + ny * half;
    g.width = cell->m_nWidth;
    g.height = cell->m_nHeight;
    g.mirrored = cell->m_nSection < FindNearestCrossSection(theApp.m_nArchFrontSample);
    return true;
}

// Gives the tint weights for one cell in its display size. The points are turned as displayed,
// SectionCanalPixels picks those for the section using half its thickness, and the result is
// scaled from the section's size to width by height. With the overlay off, no set, or a cell
// without a valid section, the list is empty.
std::vector<OverlayPixel> CvPanDialog::SectionOverlayPixels(int cell, int width, int height) const
{
    if (!theApp.m_bNerveCanalOverlay || !theApp.m_pNerveCanalPoints || cell < 0
        || std::size_t(cell) >= m_pOrthoWindows.size())
        return {};
    SectionGeometry g;
    if (!SectionCanalGeometry(m_pOrthoWindows[std::size_t(cell)], g))
        return {};
    const std::vector<CanalPoint> all = SetOf(theApp.m_pNerveCanalPoints).All();
    std::vector<CanalPoint> shown;
    // Every point but the set's last is drawn, where the screen shows it.
    for (std::size_t k = 0; k + 1 < all.size(); ++k) {
        double v[3] = {double(all[k].x), double(all[k].y), double(all[k].z)};
        RotatePoint(v, false);
        shown.push_back({std::int32_t(std::lround(v[0])), std::int32_t(std::lround(v[1])), std::int32_t(std::lround(v[2]))});
    }
    return BuildOverlayPixels(SectionCanalPixels(shown, g, SectionThickness() / 2.0), g.width, g.height, width,
                              height);
}

void CvPanDialog::TintSectionOverlay(int cell, BYTE* display, int width, int height) const
{
    if (!display)
        return;
    for (const OverlayPixel& p : SectionOverlayPixels(cell, width, height)) {
        // Pixels beyond the display are skipped, so nothing is written outside the caller's
        // buffer.
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
            continue;
        // The buffer has 4 bytes per pixel and rows without padding. At a width of 200, pixel (5,
        // 3) starts at byte (3 * 200 + 5) * 4 = 2420.
        BYTE* px = display + (std::size_t(p.y) * width + p.x) * 4;
        // The display is taken as grey, so one channel is enough to compute the new value. It goes
        // into the first and third bytes while the middle one, green, stays, and that difference
        // makes the tint.
        const int v = TintValue(px[0], p.weight, m_dOverlayIntensity);
        px[0] = BYTE(v);
        px[2] = BYTE(v);
    }
}

void CvPanDialog::RedrawNervePanes()
{
    // The overlay lists are rebuilt before the panes are converted and painted, so what appears
    // matches the current points, slice and flag.
    DrawNerveCanalOverlay(kNerveViewAxial);
    DrawNerveCanalOverlay(m_Data.zcfMode ? kNerveViewZcf : kNerveViewPano);
    DrawNerveCanalOverlay(kNerveViewSections);
    ApplyWindowLevel(kAxialSlot);
    ApplyWindowLevel(m_Data.zcfMode ? kZcfSlot : kPanoSlot);
    OnPaint();
    for (CvPanOrthos* cell : m_pOrthoWindows)
        if (cell)
            cell->update();
}

void CvPanDialog::OnOverlayNerveCanal()
{
    CWaitCursor wait;
    theApp.m_bNerveCanalOverlay = theApp.m_bNerveCanalOverlay ? 0 : 1;
    // Without a set the flag is forced off, so the overlay can't count as on with nothing to draw.
    // Callers that want a definite state test the flag first, since this method flips it.
    if (!theApp.m_pNerveCanalPoints)
        theApp.m_bNerveCanalOverlay = 0;
    RedrawNervePanes();
}

void CvPanDialog::OnChangeOverlayIntensity()
{
    // With the overlay hidden the intensity stays as it is, so it doesn't step on unseen.
    if (!theApp.m_bNerveCanalOverlay)
        return;
    m_dOverlayIntensity = NextOverlayIntensity(m_dOverlayIntensity);
    RedrawNervePanes();
}

// --- Removal ------------------------------------------------------------------------------------------------------

BOOL CvPanDialog::RemoveNerveCanalBoth(bool ask)
{
    // FALSE means the removal was declined, and nothing else has been touched by then. The
    // handles, the flag and the marks go only after the sets are gone.
    if (!ClearNerveCanalPoints(ask ? TRUE : FALSE))
        return FALSE;
    ResetNerveHandles(kRightSide);
    ResetNerveHandles(kLeftSide);
    theApp.m_bNerveCanalOverlay = 0;
    m_vecNervePoints.clear();
    RedrawNervePanes();
    return TRUE;
}

void CvPanDialog::OnRemoveBoth() { RemoveNerveCanalBoth(true); }

namespace {

// Takes one side out of a set, keeping the other side at the front.
NerveCanalSet WithoutSide(NerveCanalSet set, bool left)
{
    (left ? set.left : set.right).clear();
    return set;
}

} // namespace

void CvPanDialog::OnRemoveLeft() { RemoveNerveCanalSide(true); }

void CvPanDialog::OnRemoveRight() { RemoveNerveCanalSide(false); }

void CvPanDialog::RemoveNerveCanalSide(bool left)
{
    NerveCanalSet points = SetOf(theApp.m_pNerveCanalPoints);
    if ((left ? points.left : points.right).empty())
        return;
    // Both reduced sets are worked out from copies before either application block is replaced.
    const NerveCanalSet path = WithoutSide(SetOf(theApp.m_pNerveCanalPath), left);
    points = WithoutSide(points, left);
    ResetNerveHandles(left ? kLeftSide : kRightSide);
    (left ? m_bLeftEstimated : m_bRightEstimated) = 0;
    // When the removed side was the last one, the whole set and path are cleared without a
    // question. If the instructions window is open, cancelling closes it and leaves marking mode;
    // its own question comes only while a set still exists.
    if (points.Empty()) {
        ClearNerveCanalPoints(FALSE);
        m_vecNervePoints.clear();
        if (m_pMarkInstructions)
            CancelNerveMarking();
        RedrawNervePanes();
        return;
    }
    if (!ReplaceSet(theApp.m_pNerveCanalPoints, points) || !ReplaceSet(theApp.m_pNerveCanalPath, path))
        ReportOutOfMemory();
    // The remaining side is shown even if the overlay was hidden before.
    theApp.m_bNerveCanalOverlay = 1;
    RedrawNervePanes();
}

// --- "ncData.bin" -------------------------------------------------------------------------------------------------

void CvPanDialog::WriteNerveCanalFile()
{
    if (m_Data.workupFolder.isEmpty())
        return;
    CWaitCursor wait;
    // The work-up is marked as written only when the file was saved.
    if (SaveStatusFile(m_Data.workupFolder + u'/' + QString::fromLatin1(kNerveCanalFileName), NerveCanalFileBytes()))
        MarkWorkupWritten();
}

QByteArray CvPanDialog::NerveCanalFileBytes() const
{
    const NerveCanalSet points = SetOf(theApp.m_pNerveCanalPoints);
    const NerveCanalSet path = SetOf(theApp.m_pNerveCanalPath);
    // The pointers are tested rather than the sets, because SetOf gives an empty set for null as
    // well; passing null keeps "no set" distinct from an empty one.
    return WriteNerveCanalData(theApp.m_pNerveCanalPoints ? &points : nullptr,
                               theApp.m_pNerveCanalPath ? &path : nullptr);
}

void CvPanDialog::ReadNerveCanalFile()
{
    if (m_Data.workupFolder.isEmpty())
        return;
    QByteArray bytes;
    if (!vx::workup::ReadWorkupFileBytes(m_Data.workupFolder + u'/' + QString::fromLatin1(kNerveCanalFileName), bytes))
        return;
    std::optional<NerveCanalSet> points, path;
    if (!ReadNerveCanalData(bytes, points, path))
        return;
    // Both blocks are made before the current ones are freed. If either can't be allocated, the
    // one that was made is released and the application keeps the sets it had.
    void* newPoints = points ? MakeNerveCanalBlock(*points) : nullptr;
    void* newPath = path ? MakeNerveCanalBlock(*path) : nullptr;
    if ((points && !newPoints) || (path && !newPath)) {
        std::free(newPoints);
        std::free(newPath);
        ReportOutOfMemory();
        return;
    }
    std::free(theApp.m_pNerveCanalPoints);
    std::free(theApp.m_pNerveCanalPath);
    // Both pointers are replaced even when the file holds only one of the sets, so a path from
    // before the read can't remain beside new points. The overlay flag isn't changed, so the canal
    // shows on the panes only if it was already on.
    theApp.m_pNerveCanalPoints = newPoints;
    theApp.m_pNerveCanalPath = newPath;
    DrawNerveCanalOverlay(kNerveViewAxial);
    DrawNerveCanalOverlay(m_Data.zcfMode ? kNerveViewZcf : kNerveViewPano);
}
