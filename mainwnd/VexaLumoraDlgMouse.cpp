// The Preview's mouse work in the main window: the cursor of each zone of a pane, the drags a press starts
// (window/level, arch slice lines, arch control points, volume rotation), the display-mode corner, the reference
// lines while the hold key is down, the distance and HU measurements with their commands and drawing, and the
// Preview's context menus. The maths live in screens/preview/model/PreviewMouse and the measurement records'
// operations in screens/implant/model/Measurements; this file reads and changes the window's state.
//
// Every handler takes the point in the main window's client coordinates and works from the press point: the
// pointer may not be confined or warped on every display server, so a drag clamps the mouse to its pane instead.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "platform/Format.h"
#include "platform/ui/DC.h"
#include "platform/ui/Feedback.h"
#include "resources/StringTable.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/preview/model/PreviewMouse.h"
#include "volume/LumoraArrayHandler.h"
#include "volume/VolumeState.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pv = vx::preview;
namespace ms = vx::measure;

namespace {

// Values of m_nMouseMode, the drag in progress. m_nArchEditMode uses the same values but keeps the
// last finished drag after the button is released, which is how a press can tell that a rotation
// came just before it.
constexpr int kModeNone = 0;
constexpr int kModeWindowLevel = 4;
constexpr int kModeMandiblePoint = 5;
constexpr int kModeMaxillaPoint = 6;
constexpr int kModeHuDraw = 22;
constexpr int kModeHuFollow = 23;
constexpr int kModeSliceMandible = 24;
constexpr int kModeSliceMaxilla = 25;
constexpr int kModeDistanceDraw = 26;
constexpr int kModeRotation = 28;

constexpr UINT IDS_ACTIVATE_ALL_HU = 5625;
constexpr UINT IDS_ACTIVATE_ALL_DISTANCES = 5626;
constexpr UINT IDS_AREA_SAMPLE = 5739;
// For these three seconds after a control point drag IsPreviewBusy does not wait for the
// panoramic, so the next point can be taken hold of at once.
constexpr UINT kNoWaitCursorMs = 3000;
constexpr COLORREF kMeasurementGrey = ms::kInactiveColour;

// Reference segment index of a slot: panoramic, CC, AP, RL.
int RefIndex(int slot)
{
    // The plain panoramic and the ZCF image share segment 0, since both appear in the same pane
    // and only one of them is shown at a time.
    switch (slot) {
    case VS_CC: return 1;
    case VS_AP: return 2;
    case VS_RL: return 3;
    default: return 0;
    }
}

QRect ToQRect(const CRect& r)
{
    // Built from width and height because QRect counts its right edge as inside and CRect does
    // not. A CRect from 10 to 20 becomes a QRect of width 10 whose right() is 19.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

QPoint ToQPoint(CPoint p)
{
    return QPoint(p.x, p.y);
}

const QCursor* TableCursor(int index)
{
    // An index outside the table gives null, and ShowCursor then leaves the present cursor alone.
    if (index < 0 || std::size_t(index) >= theApp.m_ahCursors.size())
        return nullptr;
    return theApp.m_ahCursors[std::size_t(index)];
}

void ShowCursor(int cursor)
{
    // Three of the cursor values stand for system cursors and must be caught first; the remaining
    // values are indices into the application's cursor table.
    switch (cursor) {
    case pv::kCursorWait: SetCursor(LoadCursor(nullptr, IDC_WAIT)); return;
    case pv::kCursorFourWay: SetCursor(LoadCursor(nullptr, IDC_SIZEALL)); return;
    case pv::kCursorArrow: SetCursor(LoadCursor(nullptr, IDC_ARROW)); return;
    default:
        if (const QCursor* c = TableCursor(cursor))
            SetCursor(const_cast<QCursor*>(c));
        return;
    }
}

} // namespace

// --- Panes and points ------------------------------------------------------------------------------------------------

QRect CVexaLumoraDlg::PaneWindowRect(int slot)
{
    // A slot without a pane or without a window gives an empty rectangle. It contains no point, so
    // the hit tests pass over it without a check of their own.
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r))
        return QRect();
    QWidget* w = r.window->GetSafeHwnd();
    return w ? w->geometry() : QRect();
}

QRect CVexaLumoraDlg::PaneImageRect(int slot)
{
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r))
        return QRect();
    // The stored image rectangle counts from the corner of the pane's picture. Shifting it by that
    // corner gives client coordinates, the ones mouse points arrive in.
    const QRect pane = vx::preview::PaneRectFromWindow(PaneWindowRect(slot));
    return ToQRect(*r.rcImage).translated(pane.topLeft());
}

double CVexaLumoraDlg::PaneZoom(int slot)
{
    PreviewPaneRefs r;
    // A zoom below the minimum includes the -1.0 that other methods store to ask for a new fit.
    // Answering 1.0 keeps the divisions by the zoom usable until the pane is fitted again.
    if (!GetPreviewPane(slot, r) || !r.zoom || *r.zoom < vx::preview::kMinZoom)
        return 1.0;
    return *r.zoom;
}

double CVexaLumoraDlg::PaneStretch(int slot) const
{
    // The frontal, lateral and both panoramic images run down the slices.
    if (slot != VS_AP && slot != VS_RL && slot != VS_PANO && slot != VS_PREZCF)
        return 1.0;
    // Slices are often spaced differently from columns, so these images need a vertical factor of
    // their own. The remaining slots, the CC view among them, are shown with equal scales.
    const ms::Spacing spacing = PaneSpacing(slot, false);
    return pv::SliceStretch(spacing.x, spacing.y);
}

double CVexaLumoraDlg::PaneZoomY(int slot)
{
    // The vertical scale is the zoom times the stretch: with a zoom of 2 and a stretch of 1.5, one
    // slice takes 3 screen pixels. Rows must be converted with this value and columns with
    // PaneZoom.
    return PaneZoom(slot) * PaneStretch(slot);
}

int CVexaLumoraDlg::PanoramicSlot() const
{
    return m_bZcfMode ? VS_PREZCF : VS_PANO;
}

// Finds the pane under a client point. The panoramic pane is tested once, and the answer names
// what it currently shows, either the plain panoramic or the ZCF image.
int CVexaLumoraDlg::PaneSlotAt(CPoint point)
{
    const QPoint p = ToQPoint(point);
    for (int slot : {VS_AP, VS_CC, VS_RL, VS_PANO}) {
        if (PaneWindowRect(slot).contains(p))
            return slot == VS_PANO ? PanoramicSlot() : slot;
    }
    return pv::kSlotNone;
}

CPoint CVexaLumoraDlg::PaneToImage(const CRect& image, CPoint point, double zoom)
{
    const QPoint p = pv::PaneToImage(ToQRect(image), ToQPoint(point), zoom);
    return CPoint(p.x(), p.y());
}

CPoint CVexaLumoraDlg::ClientToPaneImage(int slot, CPoint point)
{
    // Both scales are passed because rows may be stretched. Measurements are stored in the image
    // coordinates this gives, so they stay in place when the zoom changes.
    const QPoint p = pv::PaneToImage(PaneImageRect(slot), ToQPoint(point), PaneZoom(slot), PaneZoomY(slot));
    return CPoint(p.x(), p.y());
}

// Returns the index in the table of the point that was hit. Entry 0 is not a usable control point,
// which is why the callers accept only results above 0.
int CVexaLumoraDlg::HitTestArchPoint(const std::vector<POINT>& table, CPoint point)
{
    std::vector<pv::ScreenPoint> points;
    points.reserve(table.size());
    for (const POINT& p : table)
        points.push_back({int(p.x), int(p.y)});
    return pv::HitTestControlPoint(points, ToQPoint(point));
}

int CVexaLumoraDlg::HitTestArchPointMand(CPoint point)
{
    const int hit = HitTestArchPoint(m_pArchPointScreenMand, point);
    // During a drag of this jaw's point the selection is frozen. Without the test, a pointer
    // passing near another point would make the drag continue with that one.
    if (m_nMouseMode != kModeMandiblePoint)
        m_nSelectedPointMand = hit > 0 ? hit : -1;
    return hit;
}

int CVexaLumoraDlg::HitTestArchPointMax(CPoint point)
{
    const int hit = HitTestArchPoint(m_pArchPointScreenMax, point);
    // The same freeze as for the mandible, tied to the maxilla's own mode and selection.
    if (m_nMouseMode != kModeMaxillaPoint)
        m_nSelectedPointMax = hit > 0 ? hit : -1;
    return hit;
}

// Tells whether the Preview must refuse mouse work for now. GetPreviewCursor turns a TRUE into the
// wait cursor, and as that cursor starts no drag, a press has no effect unless a measuring tool is
// on.
BOOL CVexaLumoraDlg::IsPreviewBusy() const
{
    if (theApp.GetVolumeState() != VOLUME_STATE_LOADED)
        return TRUE;
    // In these cases there is no panoramic copy to wait for: no panoramic exists, the grace period
    // after a point drag is running, or the pane shows the ZCF image.
    if (!m_bPanAvailable || m_bNoWaitCursor || m_bZcfMode || m_bZcfZoomValid)
        return FALSE;
    // The panoramic's zoomed copy is waited for unless the pane was fitted at a zoom that gets none (a small image in
    // a large pane): that wait would never end, and the Preview would take no mouse work.
    const bool fittedWithoutCopy = m_dPanZoom > 0.0 && !pv::PanoramicCopyZoom(m_dPanZoom);
    // A zoom of -1.0, as SwitchJaw leaves it, means the pane has not been fitted yet, so it does
    // not count as fitted without a copy and the wait goes on.
    const bool copyAwaited = !m_bPanZoomValid && !fittedWithoutCopy;
    return copyAwaited || theApp.m_StudyInfo.m_nNumSlices <= 0 || m_pPanoFilterThread || m_pRawDataThread;
}

// Does more than choose a cursor: it stores the pane under the pointer in m_nCurrentView,
// refreshes the selected arch point and notes which slice line the pointer is over. The press and
// move handlers rely on these values, so they call it before reading them. The two early returns
// leave m_nCurrentView as it was.
int CVexaLumoraDlg::GetPreviewCursor(CPoint point)
{
    if (m_nLoadCount == 0)
        return pv::kCursorArrow;
    if (IsPreviewBusy())
        return pv::kCursorWait;
    const int slot = PaneSlotAt(point);
    m_nCurrentView = slot;
    if (slot == pv::kSlotNone)
        return pv::kCursorArrow;
    pv::CursorZoneInputs in;
    in.point = ToQPoint(point);
    in.slot = slot;
    in.paneRect = PaneWindowRect(slot);
    in.imageRect = PaneImageRect(slot);
    in.zoom = PaneZoom(slot);
    in.stretchY = PaneStretch(slot);
    in.distanceTool = m_bDistanceTool != 0;
    in.huTool = m_bHUTool != 0;
    in.huFollowing = m_nMouseMode == kModeHuFollow;
    in.mandible = m_bMandible != 0;
    // Arch points are looked for only over the CC view, only for the jaw being edited and only
    // while no measuring tool is on, because with a tool a press on a point has to start a
    // measurement.
    if (slot == VS_CC && !in.distanceTool && !in.huTool) {
        if (in.mandible)
            in.mandiblePointHit = HitTestArchPointMand(point);
        else
            in.maxillaPointHit = HitTestArchPointMax(point);
    }
    in.panAvailable = m_bPanAvailable != 0;
    in.zcfMode = m_bZcfMode != 0;
    in.archSliceMandible = m_nArchSliceMand;
    in.archSliceMaxilla = m_nArchSliceMax;
    const pv::CursorZone zone = pv::ChooseCursor(in);
    // A negative value means no slice line is under the pointer, and the last one is then kept.
    // StartArchSliceDrag reads the stored value to choose the jaw.
    if (zone.overHandle >= 0)
        m_bOverHandle = BYTE(zone.overHandle);
    return zone.cursor;
}

void CVexaLumoraDlg::SetPreviewCursor(int cursor)
{
    m_nShownCursor = cursor;
    ShowCursor(cursor);
}

// Starts a drag: captures the mouse and stores the rectangle that ClampedDragPoint later holds the
// points to. It stays in force until ReleasePane.
QRect CVexaLumoraDlg::CapturePane(int slot, int inset)
{
    SetCapture();
    // The ZCF image has no window of its own here; it uses the panoramic pane.
    const QRect pane = PaneWindowRect(slot == VS_PREZCF ? VS_PANO : slot);
    // The pointer itself is not confined (not every display server allows it); drags clamp to this rectangle.
    m_rcDragClamp = pane.adjusted(inset, inset, -inset, -inset);
    return m_rcDragClamp;
}

void CVexaLumoraDlg::ReleasePane()
{
    ReleaseCapture();
    m_rcDragClamp = QRect();
}

CPoint CVexaLumoraDlg::ClampedDragPoint(CPoint point) const
{
    // Drags keep receiving points from outside the pane while the mouse is captured. The nearest
    // point inside the stored rectangle is used instead.
    const QPoint p = pv::ClampToRect(ToQPoint(point), m_rcDragClamp);
    return CPoint(p.x(), p.y());
}

void CVexaLumoraDlg::ShowWindowLevelText()
{
    ShowWindowLevelTextOf(m_nCurrentView);
}

void CVexaLumoraDlg::ShowWindowLevelTextOf(int slot)
{
    if (slot != VS_CC && slot != VS_AP && slot != VS_RL && slot != VS_PANO && slot != VS_PREZCF)
        return;
    const ViewModeRecord& view = theApp.m_aViewMode[slot];
    // Not every combination of mode and jaw has a window/level pair. The check has to come before
    // Pair, which is addressed with these two values.
    if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
        return;
    const WindowLevelPair pair = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
    if (QWidget* w = theApp.m_pWindowText.GetSafeHwnd())
        CWndRef(w).SetWindowText(vx::Format(u"%d", int(pair.sWindow)));
    if (QWidget* l = theApp.m_pLevelText.GetSafeHwnd())
        CWndRef(l).SetWindowText(vx::Format(u"%d", int(pair.sLevel)));
}

// --- Left button down ---------------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // The flag is saved before this press sets it further down, so the state from before the press
    // can still be looked up.
    m_bModifiedBeforePress = theApp.m_abWorkupModified[0];
    // The panes under an open screen are out of sight: a press that reaches them changes nothing.
    if (IsScreenOpen()) {
        CDialogEx::OnLButtonDown(flags, point);
        return;
    }
    // After a rotation the presses wait for the panoramic step it started; once that step has ended without
    // giving the arch edit back, the current jaw's edit is taken up again instead of ignoring presses for good.
    if (m_nArchEditMode == kModeRotation && !m_pPanoWorker && !m_bPanInProgress)
        m_nArchEditMode = m_bMandible ? kModeMandiblePoint : kModeMaxillaPoint;
    // Presses are ignored while a volume rotation is under way or its panoramic is still being
    // made, since a new edit would work on images about to be replaced.
    if (m_nMouseMode == kModeRotation || m_nArchEditMode == kModeRotation || m_pPanoWorker) {
        CDialogEx::OnLButtonDown(flags, point);
        return;
    }
    if (theApp.GetVolumeState() == VOLUME_STATE_LOADED)
        theApp.m_abWorkupModified[0] = 1;
    // This call also sets m_nCurrentView. The context view must be taken after it, or the press
    // would act on the pane of an earlier event.
    const int cursor = GetPreviewCursor(point);
    m_nContextView = m_nCurrentView;
    m_nContextViewSlot = m_nContextView;
    const int slot = m_nContextView;
    const bool onPane = slot != pv::kSlotNone;

    // The measuring tools are tried before the cursor zones. With a tool on, a press inside a pane
    // draws a measurement even over a slice line or a control point.
    if (m_bHUTool && onPane) {
        // A finished HU box follows the pointer without a button held. This press sets it down
        // where it is and gives up the capture that was kept for it.
        if (m_nMouseMode == kModeHuFollow) {
            m_nMouseMode = kModeNone;
            ReleasePane();
            SetPreviewCursor(pv::kCursorArrow);
            return;
        }
        m_nMouseMode = kModeHuDraw;
        SetPreviewCursor(pv::kCursorArrow);
        const CPoint at = ClientToPaneImage(slot, point);
        // The new box starts at the press point. OnMouseMove then sets the opposite corner of the
        // newest record until the button is released.
        ms::AddHuBox(m_PanoState.measurements[std::size_t(slot)], at.x, at.y, theApp.m_aColours);
        UpdateViewImage(slot, FALSE);
        CapturePane(slot, 0);
        m_ptDragStart = point;
        return;
    }
    if (m_bDistanceTool && onPane) {
        m_nMouseMode = kModeDistanceDraw;
        SetPreviewCursor(pv::kCursorArrow);
        const CPoint at = ClientToPaneImage(slot, point);
        // Works like the HU box, but the line is finished on release and does not follow the
        // pointer afterwards.
        ms::AddDistance(m_PanoState.measurements[std::size_t(slot)], at.x, at.y, theApp.m_aColours);
        UpdateViewImage(slot, FALSE);
        CapturePane(slot, 0);
        m_ptDragStart = point;
        return;
    }

    // The cursor value decides the drag, so what the user sees under the pointer is what a press
    // does.
    switch (cursor) {
    case pv::kCursorRotate: StartRotationDrag(slot, point); return;
    case pv::kCursorSliceAP:
    case pv::kCursorSliceRL: StartArchSliceDrag(slot, point); return;
    case pv::kCursorWindowLevel: {
        m_nMouseMode = kModeWindowLevel;
        SetPreviewCursor(pv::kCursorWindowLevelDrag);
        const ViewModeRecord& view = theApp.m_aViewMode[slot];
        // The drag starts from the stored pair after it has been made usable for the volume's
        // value range. A view without a pair starts from the window and level used last.
        if (IsWindowLevelPairIndex(view.nMode, view.nJaw)) {
            WindowLevelPair pair = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
            pair = vx::preview::UsableWindowLevel(pair, theApp.m_sVolumeMin, theApp.m_sVolumeMax);
            m_sCurrentWindow = pair.sWindow;
            m_sCurrentLevel = pair.sLevel;
        }
        // The starting values are kept apart because each move is computed from the press, not
        // from the move before it.
        m_nDragStartWindow = m_sCurrentWindow;
        m_nDragStartLevel = m_sCurrentLevel;
        // The slot is stored so that the drag goes on changing this pane's values even when the
        // pointer passes over another one.
        m_nWindowLevelSlot = slot;
        m_ptDragStart = point;
        CapturePane(slot, 0);
        return;
    }
    case pv::kCursorDisplayMode: OpenDisplayModeMenu(point.x, point.y); return;
    case pv::kCursorMandiblePoint:
    case pv::kCursorMaxillaPoint: StartControlPointDrag(cursor == pv::kCursorMandiblePoint, point); return;
    default: CDialogEx::OnLButtonDown(flags, point); return;
    }
}

// Changes the jaw being edited and remakes the panoramic for it. With allPreviewSlots the
// projections and the axial view take the new jaw too; a control point drag changes the panoramic
// alone.
void CVexaLumoraDlg::SwitchJaw(BOOL mandible, BOOL allPreviewSlots)
{
    // Returning early avoids remaking the panoramic when the jaw is already the right one, which
    // is the usual case in a series of drags.
    if ((m_bMandible != 0) == (mandible != 0))
        return;
    const int jaw = mandible ? VIEW_JAW_MANDIBLE : VIEW_JAW_MAXILLA;
    if (allPreviewSlots) {
        for (int s : {VS_CC, VS_AP, VS_RL, VS_PANO, VS_AXIAL})
            theApp.m_aViewMode[s].nJaw = jaw;
    } else {
        theApp.m_aViewMode[VS_PANO].nJaw = jaw;
    }
    // The value -1.0 marks the panoramic as not fitted, so its zoom is determined again for the
    // new jaw's image.
    m_dPanZoom = -1.0;
    m_bMandible = mandible ? 1 : 0;
    const int current = m_nCurrentView;
    // RecalculateCurrentView takes its slot from m_nCurrentView. The panoramic is put there for
    // the call and the pane under the pointer is restored afterwards.
    m_nCurrentView = VS_PANO;
    RecalculateCurrentView(FALSE, 2);
    m_nCurrentView = current;
}

void CVexaLumoraDlg::StartRotationDrag(int slot, CPoint point)
{
    // CC and RL are turned by their own pictures; every other slot uses the AP picture.
    const int source = slot == VS_CC ? VS_CC : slot == VS_RL ? VS_RL : VS_AP;
    PreviewPaneRefs r;
    if (!GetPreviewPane(source, r))
        return;
    // The zoomed picture is used when it is valid and not empty, otherwise the plain one.
    // RotatePreviewPicture has to choose in the same way, because it writes into the picture that
    // was copied here.
    const vx::preview::DisplayBitmap& shown = *r.zoomValid && !r.displayZoom->Empty() ? *r.displayZoom : *r.display;
    if (shown.Empty())
        return;
    // The copy is made before any state changes. If no buffer can be had, no drag starts and the
    // mouse mode stays as it was.
    if (!HoldRotationPicture(source, shown.bits))
        return;
    // Size and pixel depth are kept with the copy so that a later move can tell whether the shown
    // picture still matches it.
    m_nHoldRotWidth = shown.width;
    m_nHoldRotHeight = shown.height;
    m_nHoldRotBytes = shown.bytesPerPixel;
    m_nRotationSource = source;
    // The axis is numbered by the picture being dragged: 0 for AP, 1 for RL and 2 for CC.
    m_nRotationAxis = source == VS_CC ? 2 : source == VS_RL ? 1 : 0;
    SetPreviewCursor(pv::kCursorRotating);
    CapturePane(slot, 0);
    m_nMouseMode = kModeRotation;
    m_ptRotationStart = m_ptRotationLast = point;
    UpdateViewImage(source, FALSE);
}

// Keeps an untouched copy of the shown picture for the length of a rotation drag. Any earlier copy
// is released first, so there is never more than one.
BOOL CVexaLumoraDlg::HoldRotationPicture(int source, const std::vector<BYTE>& bits)
{
    FreeRotationPicture();
    const char16_t* pane = source == VS_CC ? u"CC" : source == VS_RL ? u"RL" : u"AP";
    const QString name = QStringLiteral("CVexaLumoraDlg::m_pHoldRotMatrix-OnLButtonDown-") + QString::fromUtf16(pane);
    // Named buffers count 16-bit elements: the bitmap's bytes as pairs.
    const int elements = int((bits.size() + 1) / 2);
    short* buffer = theApp.m_pArrayHandler ? theApp.m_pArrayHandler->GetArray(nullptr, elements, 1, 2, 0, name) : nullptr;
    if (!buffer)
        return FALSE;
    std::memcpy(buffer, bits.data(), bits.size());
    // The memory belongs to the array handler and has to go back through its FreeArray, cast to
    // the type it was handed out as. FreeRotationPicture does that.
    m_pHoldRotMatrix = reinterpret_cast<BYTE*>(buffer);
    return TRUE;
}

void CVexaLumoraDlg::FreeRotationPicture()
{
    // Works with no picture held too. The pointer is cleared in every case, so a second call finds
    // nothing to free.
    if (m_pHoldRotMatrix && theApp.m_pArrayHandler)
        theApp.m_pArrayHandler->FreeArray(reinterpret_cast<short*>(m_pHoldRotMatrix));
    m_pHoldRotMatrix = nullptr;
}

void CVexaLumoraDlg::StartArchSliceDrag(int slot, CPoint point)
{
    (void)slot;
    // GetPreviewCursor noted the line under the pointer during this same press: 0 is the
    // mandible's, any other value the maxilla's.
    const bool mandible = m_bOverHandle == 0;
    m_nDragStartSlice = mandible ? m_nArchSliceMand : m_nArchSliceMax;
    m_ptDragStart = point;
    // Here all Preview views change to the jaw of the line, unlike a control point drag. If that
    // jaw is already current, nothing is recalculated.
    SwitchJaw(mandible ? TRUE : FALSE, TRUE);
    m_nMouseMode = mandible ? kModeSliceMandible : kModeSliceMaxilla;
    // The pane is remembered because MoveArchSlice needs its vertical zoom to turn pixels into
    // slices.
    m_nSliceDragSlot = slot;
    CapturePane(slot, 0);
}

void CVexaLumoraDlg::StartControlPointDrag(BOOL mandible, CPoint point)
{
    SwitchJaw(mandible, FALSE);
    // The timer of an earlier point drag may still be running. It is stopped here, so the period
    // begins anew when this drag ends.
    KillTimer(TIMER_NO_WAIT_CURSOR);
    m_bNoWaitCursor = 0;
    m_nMouseMode = mandible ? kModeMandiblePoint : kModeMaxillaPoint;
    m_ptDragStart = point;
    const vx::pano::ArchTables& arch = mandible ? m_PanoState.mandible : m_PanoState.maxilla;
    const int selected = mandible ? m_nSelectedPointMand : m_nSelectedPointMax;
    // Point indices run from 1 to PointCount. The position at the press is kept because each move
    // is worked out from it and from the press point.
    if (selected >= 1 && selected <= arch.PointCount() && std::size_t(selected) < arch.points.size())
        m_ptArchPointStart = CPoint(arch.points[std::size_t(selected)].x, arch.points[std::size_t(selected)].y);
    // The curve has to be saved before the first move changes it. The release compares against
    // this copy to find panoramic columns it can use again.
    SaveArchCurveBackup(mandible);
    m_bTrackingPan = 1;
    // Ten pixels are kept free at each edge of the CC pane, so the point cannot be pulled right up
    // to the border.
    CapturePane(VS_CC, 10);
}

void CVexaLumoraDlg::SaveArchCurveBackup(BOOL mandible)
{
    const vx::pano::ArchTables& arch = mandible ? m_PanoState.mandible : m_PanoState.maxilla;
    // The backup always has the full table length. Records beyond the present curve hold default
    // samples, not leftovers of an earlier, longer curve.
    m_pTrackCurve.assign(vx::pano::kTableRecords, vx::pano::ArchSample{});
    const std::size_t n = std::min(arch.curve.size(), m_pTrackCurve.size());
    std::copy_n(arch.curve.begin(), n, m_pTrackCurve.begin());
    // The panoramic shown lends its columns to the drag's images only when it is there: while it is being made
    // again (the jaw was just switched) an image from an earlier drag would lend columns of another curve.
    if (!m_psRawMatrixPan.empty() && m_nPanWidth > 0 && m_nPanHeight > 0) {
        // The image is copied together with its size. The two belong together: an empty image with
        // size 0 later means there are no columns to reuse.
        m_psTrackPanImage = m_psRawMatrixPan;
        m_nTrackPanWidth = m_nPanWidth;
        m_nTrackPanHeight = m_nPanHeight;
    } else {
        m_psTrackPanImage.clear();
        m_nTrackPanWidth = m_nTrackPanHeight = 0;
    }
}

// --- Mouse move -----------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnMouseMove(UINT flags, CPoint point)
{
    if (IsScreenOpen()) {
        CDialogEx::OnMouseMove(flags, point);
        return;
    }
    int cursor = pv::kCursorArrow;
    // The held key is compared as a capital letter, so Shift and Caps Lock make no difference.
    // While it is down the moves show reference lines, and the zones are not evaluated.
    if (m_nHeldKey && QChar(m_nHeldKey).toUpper() == QChar(theApp.m_wHotKeyMain)) {
        FindReferenceSegment(point);
        SpreadReferenceLines();
    } else {
        // Reached on the first move without the key. The lines are cleared once, and later moves
        // find all four flags already at 0.
        if (m_abShowRefLine[0] || m_abShowRefLine[1] || m_abShowRefLine[2] || m_abShowRefLine[3])
            ClearReferenceLines();
        // Called during drags as well, for the values it stores. The cursor it returns is used
        // only at the end, when no drag is active.
        cursor = GetPreviewCursor(point);
        // During a drag the pane of the drag keeps the context; the cursor of the drag stays.
        if (m_nMouseMode == kModeNone || m_nMouseMode == kModeHuFollow)
            m_nContextView = m_nCurrentView;
    }
    ShowWindowLevelText();

    const int slot = m_nContextView;
    switch (m_nMouseMode) {
    case kModeDistanceDraw:
    case kModeHuDraw: {
        if (slot == pv::kSlotNone)
            break;
        // The point is clamped first, so a measurement cannot end outside the pane in which it
        // began.
        const CPoint at = ClientToPaneImage(slot, ClampedDragPoint(point));
        vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
        if (m_nMouseMode == kModeDistanceDraw) {
            // Records are numbered from 1, so the count is also the index of the newest one, the
            // one being drawn. With no usable record there is nothing to move.
            const int n = ms::UsableCount(ms::Distances(m), m.distanceCount);
            if (n > 0)
                ms::SetEnd(m.distance[std::size_t(n)], at.x, at.y);
        } else {
            const int n = ms::UsableCount(ms::HuBoxes(m), m.huCount);
            if (n > 0)
                ms::SetEnd(m.hu[std::size_t(n)], at.x, at.y);
        }
        UpdateViewImage(slot, m_nMouseMode == kModeHuDraw);
        SetPreviewCursor(pv::kCursorArrow);
        return;
    }
    case kModeHuFollow: {
        if (slot == pv::kSlotNone)
            break;
        const double zoom = PaneZoom(slot), zoomY = PaneZoomY(slot);
        vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
        const int n = ms::UsableCount(ms::HuBoxes(m), m.huCount);
        if (n > 0) {
            // The shift is taken from the whole way since the release and applied to the box as it
            // was then. Adding up single moves would lose a fraction to rounding each time. At a
            // zoom of 2, 30 pixels move the box by 15 columns.
            const int dx = int((point.x - m_ptDragStart.x) / zoom), dy = int((point.y - m_ptDragStart.y) / zoomY);
            ms::SetStart(m.hu[std::size_t(n)], m_rcHUBoxStart.left + dx, m_rcHUBoxStart.top + dy);
            ms::SetEnd(m.hu[std::size_t(n)], m_rcHUBoxStart.right + dx, m_rcHUBoxStart.bottom + dy);
        }
        UpdateViewImage(slot, TRUE);
        SetPreviewCursor(pv::kCursorFourWay);
        return;
    }
    case kModeRotation: {
        const CPoint p = ClampedDragPoint(point);
        // The angle is the step from the last point to this one, so the last point may only be
        // replaced after the call.
        const double a = pv::RotationDragAngle(ToQPoint(m_ptRotationStart), ToQPoint(p), ToQPoint(m_ptRotationLast));
        m_ptRotationLast = p;
        // Translates the picture's axis number into the one RotateAboutAxis takes: 0 becomes 1, 1
        // becomes 2 and 2 becomes 0. Dragging the AP picture thus turns about axis 1 and dragging
        // CC about axis 0.
        const int axis = m_nRotationAxis == 0 ? 1 : m_nRotationAxis == 1 ? 2 : 0;
        // The picture is redrawn only when the rotation reports a change.
        if (m_VolumeRotation.RotateAboutAxis(axis, a))
            RotatePreviewPicture();
        return;
    }
    case kModeWindowLevel: {
        // Computed from the window, level and point of the press. The volume's lowest and highest
        // values go along as the range to work in.
        const pv::WindowLevel wl =
            pv::WindowLevelDrag({m_nDragStartWindow, m_nDragStartLevel}, ToQPoint(m_ptDragStart),
                                ToQPoint(ClampedDragPoint(point)), m_dWLDragStep, theApp.m_sVolumeMin,
                                theApp.m_sVolumeMax);
        m_sCurrentWindow = short(wl.window);
        m_sCurrentLevel = short(wl.level);
        const int wlSlot = m_nWindowLevelSlot;
        const ViewModeRecord& view = theApp.m_aViewMode[wlSlot];
        if (IsWindowLevelPairIndex(view.nMode, view.nJaw)) {
            // The reference writes straight into the slot's stored pair, so the new values outlast
            // the drag.
            WindowLevelPair& pair = theApp.m_aWindowLevel[wlSlot].Pair(view.nMode, view.nJaw);
            pair.sWindow = m_sCurrentWindow;
            pair.sLevel = m_sCurrentLevel;
        }
        // The ZCF picture has to be converted with the new pair before the pane is redrawn, or it
        // would show the old brightness.
        if (wlSlot == VS_PREZCF)
            ConvertZcfToDisplay();
        UpdateViewImage(wlSlot, TRUE);
        // The readout was written before this move changed the pair: it shows the new one at once.
        ShowWindowLevelTextOf(wlSlot);
        return;
    }
    case kModeMandiblePoint:
    case kModeMaxillaPoint: MoveControlPoint(ClampedDragPoint(point)); return;
    case kModeSliceMandible:
    case kModeSliceMaxilla: MoveArchSlice(ClampedDragPoint(point)); return;
    default: break;
    }
    // Only an idle mouse takes the cursor of its zone. A drag that broke off above for lack of a
    // pane keeps the cursor it had.
    if (m_nMouseMode == kModeNone)
        SetPreviewCursor(cursor);
    CDialogEx::OnMouseMove(flags, point);
}

// Moves the selected arch point with the mouse and draws the curve again at each step. The
// panoramic is only marked as out of date here; it is computed once, in FinishControlPointDrag.
void CVexaLumoraDlg::MoveControlPoint(CPoint point)
{
    const bool mandible = m_nMouseMode == kModeMandiblePoint;
    vx::pano::ArchTables& arch = mandible ? m_PanoState.mandible : m_PanoState.maxilla;
    const int selected = mandible ? m_nSelectedPointMand : m_nSelectedPointMax;
    // No selection is stored as -1 and record 0 is not a control point. The last test also
    // protects against a count larger than the table.
    if (selected < 1 || selected > arch.PointCount() || std::size_t(selected) >= arch.points.size())
        return;
    const QRect image = PaneImageRect(VS_CC);
    // The projection's size and the size at which it is shown are both passed, so that a distance
    // on the screen can be turned into one in the projection.
    const QPoint moved = pv::ControlPointDrag(ToQPoint(m_ptArchPointStart), ToQPoint(m_ptDragStart), ToQPoint(point),
                                              m_Projections.m_nWidthCC, m_Projections.m_nHeightCC, image.width(),
                                              image.height());
    arch.points[std::size_t(selected)] = {moved.x(), moved.y()};
    // The curve is derived from the points and has to be rebuilt after each change. The warning
    // below is then set or cleared by the order of the points.
    vx::pano::InterpolateArchCurve(arch.points, arch.curve);
    ShowSwappedContourWarning(IsArchCurveReversed(arch.points));
    UpdateViewImage(VS_CC, FALSE);
    theApp.m_aViewMode[VS_PANO].nJaw = mandible ? VIEW_JAW_MANDIBLE : VIEW_JAW_MAXILLA;
    m_dPanZoom = -1.0;
    m_bPanZoomValid = 0;
}

void CVexaLumoraDlg::MoveArchSlice(CPoint point)
{
    const bool mandible = m_nMouseMode == kModeSliceMandible;
    // Slice lines are dragged up and down, so the vertical zoom counts. Any pane other than RL is
    // treated as AP.
    const double zoom = PaneZoomY(m_nSliceDragSlot == VS_RL ? VS_RL : VS_AP);
    // The new slice comes from the slice at the press and the vertical distance since then, with
    // the first and last slice of the band as limits.
    const int s = pv::ArchSliceDrag(m_nDragStartSlice, m_ptDragStart.y, point.y, zoom, m_nBandFirstSlice,
                                    m_nBandLastSlice);
    int& slice = mandible ? m_nArchSliceMand : m_nArchSliceMax;
    // Many moves stay within one slice. Leaving here spares the axial image a needless
    // recalculation.
    if (s == slice)
        return;
    slice = s;
    // The CC pane turns to the slice of the jaw being dragged, so the user sees the level while
    // choosing it.
    theApp.m_aViewMode[VS_CC].nMode = 0;
    theApp.m_aViewMode[VS_CC].nJaw = mandible ? VIEW_JAW_MANDIBLE : VIEW_JAW_MAXILLA;
    RecalculateAxialView();
    // The enlarged copy still shows the previous slice. It has to be marked invalid before the CC
    // pane is drawn again.
    m_bZoomValidCC = 0;
    UpdateViewImage(VS_CC, TRUE);
    UpdateViewImage(VS_AP, FALSE);
    UpdateViewImage(VS_RL, FALSE);
    // OnLButtonUp looks at this flag, so that a click on the line without a move neither redraws
    // nor writes the contour file.
    m_bArchSliceChanged = 1;
}

// Gives a quick impression of the rotation by turning the flat picture. The real projections are
// computed only when the button is released.
void CVexaLumoraDlg::RotatePreviewPicture()
{
    PreviewPaneRefs r;
    if (!GetPreviewPane(m_nRotationSource, r) || !m_pHoldRotMatrix)
        return;
    vx::preview::DisplayBitmap& shown = *r.zoomValid && !r.displayZoom->Empty() ? *r.displayZoom : *r.display;
    // The rotation writes as many pixels as the copy has into the shown picture. If that picture
    // has been replaced by one of another size or depth, the step is skipped.
    if (shown.width != m_nHoldRotWidth || shown.height != m_nHoldRotHeight || shown.bytesPerPixel != m_nHoldRotBytes)
        return;
    double current[3];
    double radians[3];
    m_VolumeRotation.GetEulerAngles(&current[0], &current[1], &current[2], &radians[0], &radians[1], &radians[2]);
    // The angle is measured against the angles stored when the last rotation ended, the ones the
    // held copy was made with. Each step turns the untouched copy by the full angle, so blur does
    // not build up from move to move.
    const double degrees = pv::RotationPictureAngle(m_nRotationAxis, current, theApp.m_adRotationAngles);
    // The angle is converted from degrees to radians: 90 becomes about 1.571.
    pv::RotateHeldPicture(m_pHoldRotMatrix, shown.bits.data(), shown.width, shown.height, shown.bytesPerPixel,
                          degrees / 180.0 * std::numbers::pi);
    UpdateViewImage(m_nRotationSource, FALSE);
}

// --- Left button up -------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnLButtonUp(UINT flags, CPoint point)
{
    // A drag begun before a screen opened still ends here; one begun on the screen never reached the Preview.
    if (IsScreenOpen() && m_nMouseMode == kModeNone) {
        CDialogEx::OnLButtonUp(flags, point);
        return;
    }
    // The mode is copied because the branches below reset m_nMouseMode while the rest of the
    // function still needs the old value.
    const int mode = m_nMouseMode;
    // An HU box goes on following the pointer after the release, so the capture stays in place
    // until the next press sets the box down.
    if (mode != kModeHuDraw)
        ReleasePane();
    // Remembers the kind of the last drag. A release without a drag leaves the earlier value
    // standing.
    m_nArchEditMode = mode == kModeNone ? m_nArchEditMode : mode;
    m_bTrackingPan = 0;
    switch (mode) {
    case kModeMandiblePoint:
    case kModeMaxillaPoint: FinishControlPointDrag(mode == kModeMandiblePoint); break;
    case kModeSliceMandible:
    case kModeSliceMaxilla:
        m_nMouseMode = kModeNone;
        // Only a line that really changed its slice leads to a new fit of the CC pane and to
        // writing the contour file.
        if (m_bArchSliceChanged) {
            m_bArchSliceChanged = 0;
            m_bZoomValidCC = 0;
            m_nCurrentView = VS_CC;
            m_dZoomCC = -1.0;
            UpdateViewImage(VS_CC, TRUE);
            vx::pano::PanoStatusFiles files(m_PanoState);
            files.m_szWorkupFolder = theApp.m_szWorkupFolder;
            files.WriteContoursFile();
        }
        break;
    case kModeHuDraw: {
        m_ptDragStart = point;
        const int slot = m_nContextView;
        if (slot != pv::kSlotNone) {
            const vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
            const int n = ms::UsableCount(ms::HuBoxes(m), m.huCount);
            if (n > 0) {
                // The box is kept as drawn, together with the release point, as the fixed start
                // from which the following moves shift it.
                const ms::Measurement box = ms::Decode(m.hu[std::size_t(n)]);
                m_rcHUBoxStart = CRect(box.x1, box.y1, box.x2, box.y2);
            }
        }
        m_nMouseMode = kModeHuFollow;
        SetPreviewCursor(pv::kCursorFourWay);
        CDialogEx::OnLButtonUp(flags, point);
        return;
    }
    case kModeDistanceDraw:
        m_ptDragStart = point;
        m_nMouseMode = kModeNone;
        break;
    case kModeRotation: FinishRotationDrag(); break;
    default: m_nMouseMode = kModeNone; break;
    }
    // The cursor is chosen again after the mode has been reset, for whatever zone now lies under
    // the pointer.
    SetPreviewCursor(GetPreviewCursor(point));
    CDialogEx::OnLButtonUp(flags, point);
}

// Ends a control point drag: puts the end points in order, computes the panoramic for the new
// curve, stores it and shows it. Every way out sets the mouse mode back to none.
void CVexaLumoraDlg::FinishControlPointDrag(BOOL mandible)
{
    ShowSwappedContourWarning(FALSE);
    vx::pano::ArchTables& arch = mandible ? m_PanoState.mandible : m_PanoState.maxilla;
    const int count = arch.PointCount();
    // The first point has to lie left of the last. If point 1 was pulled to x 300 while the last
    // stands at 120, the two are exchanged and the curve is built again.
    if (count >= 2 && std::size_t(count) < arch.points.size() && arch.points[std::size_t(count)].x < arch.points[1].x) {
        std::swap(arch.points[1], arch.points[std::size_t(count)]);
        vx::pano::InterpolateArchCurve(arch.points, arch.curve);
    }
    // Without slices in memory no panoramic can be computed. The changed curve is kept and only
    // the drag ends.
    if (!theApp.m_ppSlices.load()) {
        m_nMouseMode = kModeNone;
        return;
    }
    theApp.m_aViewMode[VS_PANO].nJaw = mandible ? VIEW_JAW_MANDIBLE : VIEW_JAW_MAXILLA;
    {
        CWaitCursor wait;
        vx::pano::PanoImageInputs in = CWorkerThreadGetPano::InputsFromStudy(&m_VolumeRotation).image;
        vx::pano::PanoState& s = m_PanoState;
        // The computation reads the study's values from m_PanoState, so they are brought up to
        // date before it is called.
        s.sliceCount = theApp.m_StudyInfo.m_nNumSlices;
        s.volumeMin = theApp.m_sVolumeMin;
        s.volumeMax = theApp.m_sVolumeMax;
        std::copy(std::begin(theApp.m_aViewMode), std::begin(theApp.m_aViewMode) + vx::pano::kViewSlots,
                  s.viewModes.begin());
        s.mandibleShown = mandible != 0;
        s.displayBytesPerPixel = std::max(theApp.m_nDisplayBytesPerPixel, 1);
        in.displayMode = s.viewModes[VS_PANO].nMode;
        // With an image saved at the press, the computation can take over columns whose part of
        // the curve did not move. Without one, all columns are computed.
        in.tracking = !m_psTrackPanImage.empty();
        in.trackCurve = &m_pTrackCurve;
        in.trackImage = &m_psTrackPanImage;
        in.trackWidth = m_nTrackPanWidth;
        vx::pano::PanoStatusFiles files(m_PanoState);
        files.m_szWorkupFolder = theApp.m_szWorkupFolder;
        files.m_nSlices = in.sliceCount;
        files.m_sVolumeMin = theApp.m_sVolumeMin;
        files.m_sVolumeMax = theApp.m_sVolumeMax;
        ++m_nDragPanoComputations;
        // On failure the function ends before the display is touched.
        if (vx::pano::ComputePanoImage(m_PanoState, mandible != 0, in, &files) != vx::pano::PanoImageStatus::Ok) {
            m_nMouseMode = kModeNone;
            return;
        }
        // The computation reused the columns the drag left in place and, doing so, wrote nothing: the release's
        // image is the final one, so the image cache and the arch file ("Contours.bin") are written now.
        if (in.tracking)
            files.WritePanoImageFile(mandible != 0, in.displayMode);
    }
    // The fit and the enlarged copy belong to the previous image. Both are dropped before the new
    // one is converted, drawn and prepared.
    m_dPanZoom = -1.0;
    m_bPanZoomValid = 0;
    m_nMouseMode = kModeNone;
    ConvertPanoramicToDisplay();
    UpdateViewImage(VS_PANO, TRUE);
    PreparePanoramicView(VS_PANO);
    SetPreviewCursor(pv::kCursorArrow);
    // The enlarged copy may still be in the making. This flag lets mouse work go on without
    // waiting for it until the timer clears it.
    m_bNoWaitCursor = 1;
    SetTimer(TIMER_NO_WAIT_CURSOR, kNoWaitCursorMs);
}

// Turns the preview of the rotation into the real thing: stores the angles, computes the
// projections again, deletes the images made for the old position and starts a new panoramic.
void CVexaLumoraDlg::FinishRotationDrag()
{
    double angles[3];
    double radians[3];
    m_VolumeRotation.GetEulerAngles(&angles[0], &angles[1], &angles[2], &radians[0], &radians[1], &radians[2]);
    // These angles become the reference for the next drag: RotatePreviewPicture measures against
    // them.
    std::copy(angles, angles + 3, theApp.m_adRotationAngles);
    CWorkerThreadRotateVolume writer;
    writer.m_App.szWorkupFolder = theApp.m_szWorkupFolder;
    // The rotation is kept in the workup folder. With no folder set, it applies to this session
    // only.
    if (!theApp.m_szWorkupFolder.isEmpty())
        writer.SaveRotationFile(angles);
    FreeRotationPicture();
    Invalidate(FALSE);
    ++m_nRotationRecomputes;
    RecomputePreviewProjections();
    // Stored ZCF and panoramic images show the volume in its old position. They are removed before
    // the panoramic is computed again, so that none of them is taken for a current one.
    DeleteZcfImageFiles();
    {
        vx::pano::PanoStatusFiles files(m_PanoState);
        files.m_szWorkupFolder = theApp.m_szWorkupFolder;
        files.DeleteCachedPanoImages();
    }
    RecalculatePanoramic(0, 1);
    // Makes OnLButtonDown ignore presses until the panoramic started above is done. The mouse mode
    // itself is free again at once.
    m_nArchEditMode = kModeRotation;
    m_nMouseMode = kModeNone;
}

void CVexaLumoraDlg::OnNoWaitCursorTimer()
{
    // A window timer repeats until it is stopped, so it is stopped at its first call.
    KillTimer(TIMER_NO_WAIT_CURSOR);
    m_bNoWaitCursor = 0;
}

// --- Reference lines ------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::ClearReferenceLines()
{
    std::fill(std::begin(m_abShowRefLine), std::end(m_abShowRefLine), BYTE(0));
}

// Translates a position in the panoramic pane into a voxel. Returns FALSE for a position outside
// the image; the x of -10000 set at the start then marks the point as unusable.
BOOL CVexaLumoraDlg::GetPanoramicVoxel(int slot, int column, int row, BOOL firstEnd, double point[3])
{
    point[0] = -10000.0;
    point[1] = point[2] = 0.0;
    if (slot == VS_PANO) {
        const bool mandible = theApp.m_aViewMode[VS_PANO].nJaw != VIEW_JAW_MAXILLA;
        const vx::pano::ArchTables& arch = mandible ? m_PanoState.mandible : m_PanoState.maxilla;
        // Columns of the panoramic are counted from 1, so column 0 is refused.
        if (column < 1 || column >= arch.NormalCount() || std::size_t(column) >= arch.normals.size())
            return FALSE;
        const vx::pano::ArchNormal& n = arch.normals[std::size_t(column)];
        // Each column stands for a line across the arch. The first end gives its start and
        // otherwise its middle: with x1 = 10 and x2 = 30 the answer is 10 or 20.
        point[0] = firstEnd ? n.x1 : (n.x1 + n.x2) / 2.0;
        point[1] = firstEnd ? n.y1 : (n.y1 + n.y2) / 2.0;
        point[2] = row;
        return TRUE;
    }
    if (slot == VS_PREZCF && m_pZcfPointLists && m_pZcfPointLists->m_pLists) {
        // The ZCF image has one list of points per row and both indices count from 0. Each pixel
        // stores its own voxel, so firstEnd makes no difference here.
        if (row < 0 || row >= m_pZcfPointLists->m_nCount)
            return FALSE;
        const CZCFPointList& list = m_pZcfPointLists->m_pLists[row];
        if (column < 0 || column >= list.m_nCount || !list.m_pPoints)
            return FALSE;
        const ZCFPoint& p = list.m_pPoints[column];
        point[0] = p.x;
        point[1] = p.y;
        point[2] = p.z;
        return TRUE;
    }
    return FALSE;
}

void CVexaLumoraDlg::FindReferenceSegment(CPoint point)
{
    ClearReferenceLines();
    m_nRefHoverSlot = pv::kSlotNone;
    // The panoramic pane stands for whichever of its two images is shown. The search ends at the
    // first image that contains the point.
    for (int slot : {VS_AP, VS_CC, VS_RL, VS_PANO}) {
        const int s = slot == VS_PANO ? PanoramicSlot() : slot;
        const QRect image = PaneImageRect(s);
        if (!image.contains(ToQPoint(point)))
            continue;
        const int c = int((point.x - image.left()) / PaneZoom(s));
        const int r = int((point.y - image.top()) / PaneZoomY(s)) - 1;
        double* seg = m_adRefLine[RefIndex(s)];
        if (s == VS_PANO || s == VS_PREZCF) {
            // For the panoramic the segment runs from the start of the column's line to its
            // middle. A point without a voxel leaves all flags cleared and no hovered pane, and
            // SpreadReferenceLines then does nothing.
            if (!GetPanoramicVoxel(s, c, r, TRUE, seg) || !GetPanoramicVoxel(s, c, r, FALSE, seg + 3) || seg[0] < 0)
                return;
        } else if (!pv::ProjectionReferenceSegment(s, c, r, theApp.m_StudyInfo.m_nColumns,
                                                   theApp.m_StudyInfo.m_nRows, seg)) {
            return;
        }
        // Only the hovered pane is flagged for now. SpreadReferenceLines turns this round: the
        // other panes show the line and the hovered one does not.
        m_abShowRefLine[RefIndex(s)] = 1;
        m_nRefHoverSlot = s;
        return;
    }
}

// Turns the segment found under the pointer into the matching line for each of the other panes. It
// must follow FindReferenceSegment, which supplies the segment and the hovered pane.
void CVexaLumoraDlg::SpreadReferenceLines()
{
    const int hovered = m_nRefHoverSlot;
    if (hovered == pv::kSlotNone)
        return;
    const double* seg = m_adRefLine[RefIndex(hovered)];
    double copy[6];
    // The segment is copied because the table it comes from is overwritten below.
    std::copy(seg, seg + 6, copy);
    std::fill(std::begin(m_abShowRefLine), std::end(m_abShowRefLine), BYTE(1));
    m_abShowRefLine[RefIndex(hovered)] = 0;
    const bool zcf = m_bZcfMode != 0;
    const int panWidth = zcf ? m_nZcfWidth : m_nPanWidth;
    const int panHeight = zcf ? m_nZcfHeight : m_nPanHeight;
    auto put = [&](int slot, const double* s) { std::copy(s, s + 6, m_adRefLine[RefIndex(slot)]); };
    if (hovered == VS_PANO || hovered == VS_PREZCF) {
        for (int s : {VS_CC, VS_AP, VS_RL})
            put(s, copy);
    } else if (hovered == VS_AP || hovered == VS_RL) {
        for (int s : {VS_CC, hovered == VS_AP ? VS_RL : VS_AP})
            put(s, copy);
        // A slice in the AP or RL view is a horizontal line across the whole panoramic: with a
        // width of 500 it runs from column 0 to 499.
        double pan[6] = {0, copy[1], copy[2], double(std::max(panWidth - 1, 0)), copy[4], copy[5]};
        if (zcf) {
            // Row 0 of the ZCF image is its first level, not slice 0. With a first level of 40,
            // slice 120 lies in row 80.
            pan[2] -= m_ZCFJob.m_sFirstLevel;
            pan[5] -= m_ZCFJob.m_sFirstLevel;
        }
        put(VS_PANO, pan);
    } else {
        // A point in the CC view passes through all slices, so AP and RL get a line from slice 0
        // to the last: with 400 slices, from 0 to 399.
        const double ap[6] = {copy[0], copy[1], 0, copy[3], copy[4], double(std::max(theApp.m_StudyInfo.m_nNumSlices - 1, 0))};
        put(VS_AP, ap);
        put(VS_RL, ap);
        // The panoramic column whose curve sample lies nearest the CC point.
        double pan[6] = {-9999, 0, 0, -9999, 0, double(std::max(panHeight - 1, 0))};
        // The reach applies to x and y separately, and the search stops at the first sample within
        // it. A voxel size of 0.2 gives a reach of 2.
        const double reach = 10.0 * theApp.m_StudyInfo.m_dVoxelSize;
        const vx::pano::ArchTables& arch = m_bMandible ? m_PanoState.mandible : m_PanoState.maxilla;
        const int count = std::min(arch.SampleCount(), int(arch.curve.size()) - 1);
        for (int i = 1; i < count; ++i) {
            const vx::pano::ArchSample& p = arch.curve[std::size_t(i)];
            if (std::abs(p.x - copy[0]) < reach && std::abs(p.y - copy[1]) < reach) {
                pan[0] = pan[3] = i;
                break;
            }
        }
        put(VS_PANO, pan);
        // No part of the arch lies near the point, so the panoramic shows no line.
        if (pan[0] < 0)
            m_abShowRefLine[0] = 0;
    }
    // All panes are drawn again, the hovered one too, so that a line left there by an earlier move
    // disappears.
    UpdateViewImage(PanoramicSlot(), FALSE);
    for (int s : {VS_CC, VS_AP, VS_RL})
        UpdateViewImage(s, FALSE);
}

void CVexaLumoraDlg::OnHeldKeyReleased()
{
    ClearReferenceLines();
    for (int s : {VS_CC, VS_AP, VS_RL})
        UpdateViewImage(s, FALSE);
    // The panoramic pane is redrawn as whichever of its two images is shown, so the line vanishes
    // in ZCF mode as well.
    UpdateViewImage(PanoramicSlot(), FALSE);
}

// --- Measurements ---------------------------------------------------------------------------------------------------

ms::Spacing CVexaLumoraDlg::PaneSpacing(int slot, bool forArea) const
{
    const CStudyInfo& study = theApp.m_StudyInfo;
    // Missing spacings are replaced step by step: columns and slices fall back to the voxel size,
    // and that to 1.0. The results are always above 0, so lengths and areas can be computed even
    // for a study without these values.
    const double v = study.m_dVoxelSize > 0.0 ? study.m_dVoxelSize : 1.0;
    const double column = study.m_dColumnSpacing > 0.0 ? study.m_dColumnSpacing : v;
    const double thickness = study.m_dSliceThickness > 0.0 ? study.m_dSliceThickness : v;
    if (slot == VS_CC)
        return forArea ? ms::Spacing{v, column} : ms::Spacing{v, v};
    // Frontal, lateral and panoramic images run across the columns and down the slices.
    return ms::Spacing{column, thickness};
}

// Empties the tables of all slots. The records themselves are reset as well, not only the counts,
// so a record used again later starts active and without the label area of its predecessor.
void CVexaLumoraDlg::ResetPreviewMeasurements()
{
    for (vx::pano::SlotMeasurements& slot : m_PanoState.measurements) {
        slot.distanceCount = 0;
        slot.huCount = 0;
        for (std::span<vx::pano::MeasurementRecord> table : {ms::Distances(slot), ms::HuBoxes(slot)})
            for (vx::pano::MeasurementRecord& r : table) {
                ms::SetActive(r, true);
                ms::SetLabel(r, {});
            }
    }
}

// Switches the distance tool on or off. It excludes the HU tool, and m_bMeasureTool stays set as
// long as either is on. Switching it on also makes the pane's hidden distances active again.
void CVexaLumoraDlg::OnMeasureDistance()
{
    const int slot = m_nContextView;
    m_bDistanceTool = m_bDistanceTool ? 0 : 1;
    if (m_bDistanceTool) {
        m_bMeasureTool = 1;
        m_bHUTool = 0;
        // The context view can be no pane at all, so it is checked before it is used as an index.
        if (slot >= 0 && slot < vx::pano::kViewSlots) {
            ms::SetAllActive(ms::Distances(m_PanoState.measurements[std::size_t(slot)]), true);
            UpdateViewImage(slot, FALSE);
        }
    } else {
        // Switching the tool off also ends a measurement still being drawn, otherwise the next
        // move would go on changing it.
        m_nMouseMode = kModeNone;
        m_bMeasureTool = 0;
    }
}

// The counterpart for the HU tool, with the same exclusion the other way round.
void CVexaLumoraDlg::OnMeasureHUStatistics()
{
    const int slot = m_nContextView;
    m_bHUTool = m_bHUTool ? 0 : 1;
    if (m_bHUTool) {
        m_bMeasureTool = 1;
        m_bDistanceTool = 0;
        if (slot >= 0 && slot < vx::pano::kViewSlots) {
            ms::SetAllActive(ms::HuBoxes(m_PanoState.measurements[std::size_t(slot)]), true);
            UpdateViewImage(slot, FALSE);
        }
    } else {
        m_nMouseMode = kModeNone;
        m_bMeasureTool = 0;
    }
}

void CVexaLumoraDlg::OnRemoveMeasurement()
{
    const int slot = m_nContextView;
    if (slot < 0 || slot >= vx::pano::kViewSlots)
        return;
    vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    // OnContextMenu has set one of the two selections from the label under the pointer. The
    // selection is cleared after the removal, because the number may now belong to another
    // measurement.
    if (m_nSelectedDistance >= 1) {
        ms::RemoveMeasurement(ms::Distances(m), m.distanceCount, m_nSelectedDistance, theApp.m_aColours);
        m_nSelectedDistance = -1;
    } else if (m_nSelectedHUBox >= 1) {
        ms::RemoveMeasurement(ms::HuBoxes(m), m.huCount, m_nSelectedHUBox, theApp.m_aColours);
        m_nSelectedHUBox = -1;
    }
    UpdateViewImage(slot, FALSE);
}

void CVexaLumoraDlg::OnRemoveAllMeasurements()
{
    const int slot = m_nContextView;
    if (slot < 0 || slot >= vx::pano::kViewSlots)
        return;
    vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    // Removes only the kind whose label was clicked; the other kind stays. Setting the count to 0
    // is enough, as drawing and hit tests go by the count.
    if (m_nSelectedDistance >= 1)
        m.distanceCount = 0;
    else if (m_nSelectedHUBox >= 1)
        m.huCount = 0;
    UpdateViewImage(slot, FALSE);
}

void CVexaLumoraDlg::OnToggleMeasurementsActive()
{
    const int slot = m_nContextView;
    if (slot < 0 || slot >= vx::pano::kViewSlots)
        return;
    vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    if (m_nSelectedDistance >= 1)
        ms::ToggleAllActive(ms::Distances(m));
    else if (m_nSelectedHUBox >= 1)
        ms::ToggleAllActive(ms::HuBoxes(m));
    // Hiding or showing measurements ends measuring: both tools go off, and no half-drawn
    // measurement stays attached to the mouse.
    m_bDistanceTool = m_bHUTool = m_bMeasureTool = 0;
    m_nMouseMode = kModeNone;
    UpdateViewImage(slot, FALSE);
}

// Finds the measurement whose text lies under a screen point. The text areas are recorded by
// DrawDistances and DrawHUStatistics, so only a measurement that has been drawn can be found.
int CVexaLumoraDlg::HitTestMeasurementLabel(int slot, CPoint screenPoint, BOOL distances)
{
    if (slot < 0 || slot >= vx::pano::kViewSlots)
        return -1;
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r) || !r.window->GetSafeHwnd())
        return -1;
    // Labels are kept in the coordinates of the pane's picture, inside its one-pixel frame.
    const QPoint p = r.window->GetSafeHwnd()->mapFromGlobal(QPoint(screenPoint.x, screenPoint.y)) - QPoint(1, 1);
    const vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    return distances ? ms::HitTestLabel(ms::Distances(m), m.distanceCount, p.x(), p.y())
                     : ms::HitTestLabel(ms::HuBoxes(m), m.huCount, p.x(), p.y());
}

const std::int16_t* CVexaLumoraDlg::PaneSamples(int slot, int& width, int& height)
{
    PreviewPaneRefs r;
    // The size is set to 0 first, so that a caller never computes with old values when no samples
    // are returned.
    width = height = 0;
    if (!GetPreviewPane(slot, r) || !r.image || !r.width || !r.height)
        return nullptr;
    width = *r.width;
    height = *r.height;
    return r.image;
}

void CVexaLumoraDlg::DrawPaneMeasurements(int slot, QImage& picture)
{
    if (slot < 0 || slot >= vx::pano::kViewSlots || picture.isNull())
        return;
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r))
        return;
    const vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    // Most redraws have nothing to measure; leaving here avoids setting up a drawing context on
    // the picture.
    if (m.distanceCount <= 0 && m.huCount <= 0)
        return;
    CDC dc(&picture);
    const CRect image = *r.rcImage;
    const CRect pane(0, 0, picture.width(), picture.height());
    DrawHUStatistics(&dc, image, pane, slot);
    DrawDistances(&dc, image, slot);
}

// Draws the HU boxes of a pane and a block of text for each at the right edge. The position of
// each block is stored in its record for the later hit test.
void CVexaLumoraDlg::DrawHUStatistics(CDC* dc, const CRect& image, const CRect& pane, int slot)
{
    vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    const int count = ms::UsableCount(ms::HuBoxes(m), m.huCount);
    if (count <= 0)
        return;
    const double z = PaneZoom(slot), zy = PaneZoomY(slot);
    int w = 0, h = 0;
    const std::int16_t* samples = PaneSamples(slot, w, h);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    CRect sample(0, 0, 0, 0);
    // Measures a sample text without drawing it. Its width is used for all blocks, so they line up
    // on the left whatever their numbers.
    dc->DrawText(vx::res::LoadString(IDS_AREA_SAMPLE), &sample, DT_CALCRECT | DT_SINGLELINE);
    const int blockWidth = sample.Width();
    const int lines = m_bZcfMode ? 4 : 5;
    for (int k = 1; k <= count; ++k) {
        ms::Measurement box = ms::Decode(m.hu[std::size_t(k)]);
        // A box may have been drawn in any direction, so its corners are put in order first.
        const int x1 = image.left + int(z * std::min(box.x1, box.x2)), x2 = image.left + int(z * std::max(box.x1, box.x2));
        const int y1 = image.top + int(zy * std::min(box.y1, box.y2)), y2 = image.top + int(zy * std::max(box.y1, box.y2));
        const COLORREF colour = box.active ? box.colour : kMeasurementGrey;
        // An inactive box loses its outline but keeps its text in grey. It can therefore still be
        // right-clicked and activated again.
        if (box.active) {
            CPen pen(PS_SOLID, 1, box.colour);
            CPen* old = dc->SelectObject(&pen);
            dc->MoveTo(x1, y1);
            dc->LineTo(x2, y1);
            dc->LineTo(x2, y2);
            dc->LineTo(x1, y2);
            dc->LineTo(x1, y1);
            dc->SelectObject(old);
        }
        if (!samples)
            continue;
        const ms::HuStatistics stats = ms::ComputeHuStatistics(samples, w, h, box.x1, box.y1, box.x2, box.y2);
        const QStringList texts =
            ms::HuStatisticLines(stats, !m_bZcfMode, ms::HuArea(stats.count, PaneSpacing(slot, true)));
        dc->SetTextColor(colour);
        const CSize line = dc->GetTextExtent(texts.value(0));
        const int e = std::max<int>(line.cy, 1);
        int top = (k - 1) * (e * lines + 5);
        ms::LabelRect label{pane.right - blockWidth, top, pane.right - blockWidth, top};
        for (const QString& text : texts) {
            CRect rc(pane.right - blockWidth, top, pane.right, top + e);
            dc->DrawText(text, &rc, DT_SINGLELINE | DT_NOCLIP);
            label.right = std::max<std::int32_t>(label.right, rc.right);
            top += e;
        }
        label.bottom = top;
        // The area covers all lines of the block, so a right click on any of them finds this box.
        ms::SetLabel(m.hu[std::size_t(k)], label);
    }
    dc->SetBkMode(oldMode);
}

// Draws the distance lines and their texts. The rows of text are worked out from the measurement's
// number, and the areas they cover are stored for HitTestMeasurementLabel.
void CVexaLumoraDlg::DrawDistances(CDC* dc, const CRect& image, int slot)
{
    vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
    const int count = ms::UsableCount(ms::Distances(m), m.distanceCount);
    if (count <= 0)
        return;
    const double z = PaneZoom(slot), zy = PaneZoomY(slot);
    const bool panoramic = slot == VS_PANO || slot == VS_PREZCF;
    int w = 0, h = 0;
    PaneSamples(slot, w, h);
    const ms::Spacing spacing = PaneSpacing(slot, false);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->SelectStockObject(ANSI_VAR_FONT);
    const int e = std::max<int>(dc->GetTextExtent(QStringLiteral("Ag")).cy, 1);
    for (int k = 1; k <= count; ++k) {
        const ms::Measurement d = ms::Decode(m.distance[std::size_t(k)]);
        const int x1 = image.left + int(z * d.x1), y1 = image.top + int(zy * d.y1);
        const int x2 = image.left + int(z * d.x2), y2 = image.top + int(zy * d.y2);
        const COLORREF colour = d.active ? ms::kDistanceColour : kMeasurementGrey;
        if (d.active) {
            CPen pen(PS_SOLID, 1, ms::kDistanceColour);
            CPen* old = dc->SelectObject(&pen);
            dc->MoveTo(x1, y1);
            dc->LineTo(x2, y2);
            dc->SelectObject(old);
        }
        dc->SetTextColor(colour);
        const int n = k - 1;
        const bool numbered = count > 1;
        const double flat = ms::FlatLength(d, spacing);
        QStringList texts;
        std::vector<int> rows;
        int left = 0;
        if (panoramic) {
            left = 5;
            double p1[3], p2[3];
            double trueLength = -1.0;
            // A true length needs a voxel at both ends, each taken in the middle of the arch. If
            // one is missing the length stays at -1, and the label is told that it has no value to
            // show.
            if (ms::PanoramicEndUsable(d.x1, d.y1, w, h) && ms::PanoramicEndUsable(d.x2, d.y2, w, h)
                && GetPanoramicVoxel(slot, d.x1, d.y1, FALSE, p1) && GetPanoramicVoxel(slot, d.x2, d.y2, FALSE, p2)) {
                const CStudyInfo& study = theApp.m_StudyInfo;
                const double v = study.m_dVoxelSize > 0.0 ? study.m_dVoxelSize : 1.0;
                const double t = study.m_dSliceThickness > 0.0 ? study.m_dSliceThickness : v;
                // Differences in voxels become lengths, with the slice thickness for the vertical
                // part. At a voxel size of 0.4 and a thickness of 0.6, 10 voxels across and 5
                // slices give 4 and 3, so a length of 5.
                const double dx = (p2[0] - p1[0]) * v, dy = (p2[1] - p1[1]) * v, dz = (p2[2] - p1[2]) * t;
                trueLength = std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            if (!m_bZcfMode) {
                texts << ms::DistanceLabel(k, numbered, ms::kCurvedDistanceName, flat);
                // Two rows belong to each distance here: the second distance, with n = 1, uses
                // rows 2 and 3. In ZCF mode only the true length is shown, one row each, beginning
                // at row 1.
                rows.push_back(2 * n);
            }
            texts << ms::DistanceLabel(k, numbered, ms::kTrueDistanceName, trueLength, trueLength > 0.1);
            rows.push_back(m_bZcfMode ? n + 1 : 2 * n + 1);
        } else {
            texts << ms::DistanceLabel(k, numbered, ms::kFlatDistanceName, flat);
            rows.push_back(n);
        }
        ms::LabelRect label{};
        for (int i = 0; i < texts.size(); ++i) {
            const CSize size = dc->GetTextExtent(texts[i]);
            CRect rc(left, rows[std::size_t(i)] * e, left + size.cx, rows[std::size_t(i)] * e + e);
            dc->DrawText(texts[i], &rc, DT_SINGLELINE | DT_NOCLIP);
            // The first text sets the area and the next ones widen it. Starting from the zero
            // rectangle instead would stretch the area to the picture's corner.
            if (i == 0)
                label = {rc.left, rc.top, rc.right, rc.bottom};
            label.left = std::min<std::int32_t>(label.left, rc.left);
            label.top = std::min<std::int32_t>(label.top, rc.top);
            label.right = std::max<std::int32_t>(label.right, rc.right);
            label.bottom = std::max<std::int32_t>(label.bottom, rc.bottom);
        }
        ms::SetLabel(m.distance[std::size_t(k)], label);
        // A number at the line's second end ties it to its text. A single distance needs none.
        if (numbered) {
            CRect rc(x2, y2 - 15, x2 + 10, y2 - 5);
            dc->DrawText(vx::Format(u"%d", k), &rc, DT_NOCLIP);
        }
    }
    dc->SetBkMode(oldMode);
}

// --- Context menus --------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::OnContextMenu(CWndRef wnd, CPoint screenPoint)
{
    (void)wnd;
    if (theApp.GetVolumeState() == VOLUME_STATE_LOADED)
        theApp.m_abWorkupModified[0] = 1;
    CPoint at = screenPoint;
    // A menu asked for by the keyboard arrives with (-1, -1). It is opened near the window's top
    // left corner instead.
    if (at.x == -1 && at.y == -1) {
        const QPoint g = mapToGlobal(QPoint(5, 5));
        at = CPoint(g.x(), g.y());
    }
    const int slot = m_nContextView;
    // The pane is noted before the menu opens, because the commands chosen in it work on this pane
    // and not on the one under the pointer later.
    m_nContextViewSlot = slot;
    m_nContextIndex = 0;
    m_szViewName.clear();
    // The name joins the pane and its display mode: the AP pane in mode 1 gives "PRE^AP^R^" and in
    // any other mode "PRE^AP^X^".
    static const std::pair<int, const char16_t*> kNames[] = {
        {VS_CC, u"PRE^CC"}, {VS_AP, u"PRE^AP"}, {VS_RL, u"PRE^RL"}, {VS_PANO, u"PRE^PAN"}, {VS_PREZCF, u"PRE^ZCF"}};
    for (const auto& [s, name] : kNames)
        if (s == slot)
            m_szViewName = QString::fromUtf16(name) + QString::fromUtf16(theApp.m_aViewMode[slot].nMode == 1 ? u"^R^" : u"^X^");

    m_nSelectedHUBox = -1;
    // Distances are tested first and HU boxes only if none was hit, so at most one of the two
    // selections is set when a command runs.
    m_nSelectedDistance = HitTestMeasurementLabel(slot, at, TRUE);
    if (m_nSelectedDistance < 1)
        m_nSelectedHUBox = HitTestMeasurementLabel(slot, at, FALSE);

    CMenuEx menu(this);
    if (m_nSelectedDistance >= 1 || m_nSelectedHUBox >= 1) {
        const bool distance = m_nSelectedDistance >= 1;
        if (!menu.LoadMenu(distance ? IDR_DISTANCE_MENU : IDR_HU_MENU))
            return;
        CMenu* popup = menu.GetSubMenu(0);
        if (!popup)
            return;
        const vx::pano::SlotMeasurements& m = m_PanoState.measurements[std::size_t(slot)];
        // When all measurements of this kind are inactive, the toggle item offers to activate them
        // and the two removal items are greyed.
        if (!ms::FirstActive(distance ? ms::Distances(m) : ms::HuBoxes(m))) {
            popup->ModifyMenu(ID_TOGGLE_MEASUREMENTS_ACTIVE, MF_BYCOMMAND | MF_STRING, ID_TOGGLE_MEASUREMENTS_ACTIVE,
                              vx::res::LoadString(distance ? IDS_ACTIVATE_ALL_DISTANCES : IDS_ACTIVATE_ALL_HU));
            popup->EnableMenuItem(ID_REMOVE_ALL_MEASUREMENTS, MF_BYCOMMAND | MF_GRAYED);
            popup->EnableMenuItem(ID_REMOVE_MEASUREMENT, MF_BYCOMMAND | MF_GRAYED);
            // Opening the pop-up updates its items again. Through this flag IsMouseCommand reports
            // the removals as not available, so they stay grey; it is cleared as soon as the menu
            // closes.
            m_bRemovalsGreyed = 1;
        }
        popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
        m_bRemovalsGreyed = 0;
        return;
    }
    const bool panoramic = slot == VS_PANO || slot == VS_PREZCF;
    // With no panoramic yet, a right click on its pane asks for the method to make one instead of
    // opening a menu.
    if (panoramic && !m_bPanAvailable && !m_bZcfMode) {
        SelectPanoramicMethod(FALSE);
        return;
    }
    if (slot == pv::kSlotNone) {
        // Outside the panes the Tools menu of the menu bar is opened. It is found by its text, so
        // a change of that text has to be made here too.
        for (int i = 0; i < m_MainMenu.GetMenuItemCount(); ++i) {
            QString text;
            m_MainMenu.GetMenuString(UINT(i), text, MF_BYPOSITION);
            if (text == QStringLiteral("&Tools")) {
                if (CMenu* tools = m_MainMenu.GetSubMenu(i))
                    tools->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
                return;
            }
        }
        return;
    }
    if (!menu.LoadMenu(IDR_PREVIEW_MENU))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    PreviewPaneRefs r;
    const bool hasImage = GetPreviewPane(slot, r) && r.image;
    if (hasImage) {
        // The filter is stored per pane under its own key, and 1 is used when none has been saved.
        // The matching item gets the check mark.
        const int mode = theApp.GetProfileInt(QStringLiteral("FilterSettings"), QString::fromUtf16(r.filterKey), 1);
        const std::pair<int, UINT> filters[] = {{FILTER_NORMAL, ID_FILTER_NORMAL},
                                                {FILTER_SHARPEN_MILD, ID_FILTER_SHARPEN_MILD},
                                                {FILTER_HARD, ID_FILTER_HARD},
                                                {FILTER_SHARP, ID_FILTER_SHARP},
                                                {FILTER_VERY_SHARP, ID_FILTER_VERY_SHARP}};
        for (const auto& [f, id] : filters)
            if (f == mode)
                popup->CheckMenuItem(id, MF_BYCOMMAND | MF_CHECKED);
        const double* a = theApp.m_adRotationAngles;
        // With all three angles at 0 there is nothing to reset, so the item is taken out.
        if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0)
            popup->RemoveMenu(ID_RESET_VOLUME_ROTATION, MF_BYCOMMAND);
    } else {
        popup->EnableMenuItem(ID_MEASURE_DISTANCE, MF_BYCOMMAND | MF_GRAYED);
        popup->EnableMenuItem(ID_MEASURE_HU, MF_BYCOMMAND | MF_GRAYED);
    }
    // Serves the same purpose as the flag for the removals: it keeps the measuring items grey
    // through the update that runs when the pop-up opens.
    m_bMeasureToolsGreyed = hasImage ? 0 : 1;
    if (m_bDistanceTool)
        popup->CheckMenuItem(ID_MEASURE_DISTANCE, MF_BYCOMMAND | MF_CHECKED);
    if (m_bHUTool)
        popup->CheckMenuItem(ID_MEASURE_HU, MF_BYCOMMAND | MF_CHECKED);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
    m_bMeasureToolsGreyed = 0;
}

void CVexaLumoraDlg::OpenDisplayModeMenu(int x, int y)
{
    QPoint client(x, y);
    // Both coordinates negative mean that no position was given; the menu then opens near the top
    // left corner.
    if (x < 0 && y < 0)
        client = QPoint(5, 5);
    const QPoint g = mapToGlobal(client);
    CMenuEx menu(this);
    if (!menu.LoadMenu(IDR_DISPLAY_MODE_MENU))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // The pane under the pointer decides. If there is none, the pane last used for a menu or a
    // press is taken.
    const int slot = m_nCurrentView == pv::kSlotNone ? m_nContextView : m_nCurrentView;
    if (slot >= 0 && slot < VIEW_SLOT_COUNT) {
        const int mode = theApp.m_aViewMode[slot].nMode;
        popup->CheckMenuItem(mode == 1 ? ID_SHOW_AS_RADIOGRAPH : ID_SHOW_AS_MIP, MF_BYCOMMAND | MF_CHECKED);
    }
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, g.x(), g.y(), this);
}

void CVexaLumoraDlg::OnShowAsMip()
{
    SetViewDisplayMode(0);
}

void CVexaLumoraDlg::OnShowAsRadiograph()
{
    SetViewDisplayMode(1);
}

// Changes a pane between MIP (0) and radiograph (1) and makes its image again. The two panoramic
// slots are kept in the same mode.
void CVexaLumoraDlg::SetViewDisplayMode(int mode)
{
    if (m_nCurrentView == pv::kSlotNone)
        m_nCurrentView = m_nContextView;
    const int slot = m_nCurrentView;
    if (slot != VS_CC && slot != VS_AP && slot != VS_RL && slot != VS_PANO && slot != VS_PREZCF)
        return;
    // This comes before the test for an unchanged mode, so choosing the present mode again still
    // takes the CC view back from a single jaw to both.
    if (slot == VS_CC)
        theApp.m_aViewMode[VS_CC].nJaw = VIEW_JAW_BOTH;
    if (theApp.m_aViewMode[slot].nMode == mode)
        return;
    if (slot == VS_PANO) {
        m_bPanZoomValid = 0;
        m_nMouseMode = kModeNone;
    }
    // The pane's image of the new mode is made from the stored mode.
    theApp.m_aViewMode[slot].nMode = mode;
    const BOOL ok = RecalculateCurrentView(FALSE, mode);
    // The status file is written only when the mode differs from the one noted in the ZCF job. The
    // comparison has to come before the job takes over the new mode below.
    if (m_bZcfMode && ok && mode != m_ZCFJob.m_nPanoMode)
        WriteZcfPreviewStatusFile();
    if (slot == VS_PANO || slot == VS_PREZCF) {
        // Both slots get the mode, so switching between the plain panoramic and the ZCF image does
        // not change the kind of display.
        theApp.m_aViewMode[VS_PANO].nMode = mode;
        theApp.m_aViewMode[VS_PREZCF].nMode = mode;
        if (m_psRawMatrixZcf)
            m_ZCFJob.m_nPanoMode = mode;
        // If the image of the new mode could not be made from what is there, the panoramic is
        // computed again.
        if (!ok)
            RecalculatePanoramic(0, 1);
    } else {
        RecomputePreviewProjections();
    }
}

// --- Dispatch -------------------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::OnMouseCommand(UINT id)
{
    // Returns FALSE for an id that is not a mouse command, so the caller can offer it elsewhere.
    switch (id) {
    case ID_MEASURE_DISTANCE: OnMeasureDistance(); return TRUE;
    case ID_MEASURE_HU: OnMeasureHUStatistics(); return TRUE;
    case ID_TOGGLE_MEASUREMENTS_ACTIVE: OnToggleMeasurementsActive(); return TRUE;
    case ID_REMOVE_ALL_MEASUREMENTS: OnRemoveAllMeasurements(); return TRUE;
    case ID_REMOVE_MEASUREMENT: OnRemoveMeasurement(); return TRUE;
    case ID_SHOW_AS_MIP: OnShowAsMip(); return TRUE;
    case ID_SHOW_AS_RADIOGRAPH: OnShowAsRadiograph(); return TRUE;
    default: return FALSE;
    }
}

// Tells whether a command can be used at the moment. The ids have to match those in
// OnMouseCommand, or an item would be shown as available and do nothing.
BOOL CVexaLumoraDlg::IsMouseCommand(UINT id) const
{
    // The items a menu greyed for its state stay grey when the pop-up's items are updated.
    switch (id) {
    case ID_MEASURE_DISTANCE:
    case ID_MEASURE_HU: return m_bMeasureToolsGreyed ? FALSE : TRUE;
    case ID_REMOVE_ALL_MEASUREMENTS:
    case ID_REMOVE_MEASUREMENT: return m_bRemovalsGreyed ? FALSE : TRUE;
    case ID_TOGGLE_MEASUREMENTS_ACTIVE:
    case ID_SHOW_AS_MIP:
    case ID_SHOW_AS_RADIOGRAPH: return TRUE;
    default: return FALSE;
    }
}

void CVexaLumoraDlg::InitPreviewMouse()
{
    // Moves without a button held reach the window, so the cursor follows the zones: the pane controls and what
    // holds them pass such moves on only while they track the mouse themselves.
    setMouseTracking(true);
    for (CWndRef* pane : {&m_PaneCC, &m_PaneAP, &m_PaneRL, &m_PanePan}) {
        // Each parent between a pane and this window needs tracking too, since one without it
        // would hold the moves back. The loop stops at this window, which was set above.
        for (QWidget* w = pane->GetSafeHwnd(); w && w != this; w = w->parentWidget())
            w->setMouseTracking(true);
        // A click on a pane takes the keyboard from the study list: the arrows then edit the arch.
        if (QWidget* w = pane->GetSafeHwnd())
            w->setFocusPolicy(Qt::ClickFocus);
    }
    // The measurement tables start out empty, with all records active and without label areas.
    ResetPreviewMeasurements();
}
