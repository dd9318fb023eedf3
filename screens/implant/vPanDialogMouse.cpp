// The Implant screen's mouse: the cursor for every point of the screen (which also says what a press will do) and
// the drags of the left button: window/level, pan and zoom of a pane, the panoramic pane's three slice controls, the
// arch curve's control points, the two arch-slice lines, the volume's rotation, and the start of measurements and
// nerve-canal handle drags. Points are in the screen's client coordinates. A drag keeps its points inside the pane
// it began in (the pointer itself is not moved) and always ends at the button's release.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/UiConstants.h"
#include "screens/implant/NervecanalMarkInstructions.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "uikit/ProgramCursors.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <QCursor>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

using namespace vx::implant;
using vx::pano::ArchPoint;

namespace {

// Side in pixels of the square at the axial pane's top left where a press leaves the screen; pixel
// 39 is still in it, pixel 40 is not.
constexpr int kLeaveCorner = 40;
// Side of the square at a pane's bottom right that starts a rotation. It overlaps the zoom third,
// so the cursor code has to test it first.
constexpr int kRotateCorner = 75;
constexpr int kPointHitX = 7;  // a control point is hit within 7 pixels in x
constexpr int kPointHitY = 8;  // and less than 8 in y
constexpr int kGripHit = 7;
constexpr int kLineHit = 5;
constexpr int kHandleHit = 10;
// A dragged control point is held this many pixels inside the axial pane's edges.
constexpr int kPointDragInset = 10;
// Value of m_nActiveSlot when the pointer is over no pane. It and k3DSlot are marks, not table
// indices, so they must be ruled out before theApp.m_aViewMode or m_aWindowLevel is indexed with
// the slot.
constexpr int kNoSlot = 24;
constexpr int k3DSlot = 45;
// Flag bit that tells a move reported by the volume view from an ordinary one.
// CImplantPane::OnMouseMove forwards just the moves that carry it, and CvPanDialog::OnMouseMove
// stops at them early.
constexpr WPARAM kFromVolumeView = 0x40;

// The hit area is a square with its edges included: within 7 covers 15 by 15 pixels around b.
bool Near(CPoint a, CPoint b, int within)
{
    return std::abs(a.x - b.x) <= within && std::abs(a.y - b.y) <= within;
}

} // namespace

// --- The panes' mouse events ---------------------------------------------------------------------------------------

namespace {

// Gives null when the pane has no parent or a parent of another class, so callers test the result
// before using it.
CvPanDialog* ScreenOf(QWidget* pane)
{
    return dynamic_cast<CvPanDialog*>(pane->parentWidget());
}

CPoint PanePoint(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    return CPoint(p.x(), p.y());
}

// Adding the pane's position gives screen coordinates because the pane is a direct child of the
// screen. A press at (10, 10) in a pane placed at (200, 50) becomes (210, 60).
CPoint ScreenPoint(QWidget* pane, QMouseEvent* e)
{
    const QPoint p = e->position().toPoint() + pane->pos();
    return CPoint(p.x(), p.y());
}

} // namespace

// Left presses go on in screen coordinates, since a drag is followed across the whole screen;
// right presses go on with the pane's id and a point in the pane's own coordinates. Accepting the
// event keeps Qt from offering it to the parent widget as well.
void CImplantPane::mousePressEvent(QMouseEvent* e)
{
    CvPanDialog* screen = ScreenOf(this);
    if (!screen)
        return;
    const UINT flags = UINT(vx::ui::detail::MouseKeyFlags(e->buttons(), e->modifiers()));
    if (e->button() == Qt::LeftButton)
        screen->OnLButtonDown(flags, ScreenPoint(this, e));
    else if (e->button() == Qt::RightButton)
        screen->OnPaneRButtonDown(GetDlgCtrlID(), PanePoint(e));
    e->accept();
}

// Qt sends moves without a held button only to widgets with mouse tracking on, and the hover
// cursors depend on those moves.
void CImplantPane::mouseMoveEvent(QMouseEvent* e)
{
    if (CvPanDialog* screen = ScreenOf(this))
        screen->OnMouseMove(UINT(vx::ui::detail::MouseKeyFlags(e->buttons(), e->modifiers())), ScreenPoint(this, e));
    e->accept();
}

// Qt keeps sending the mouse to the widget that took the press, so the release arrives here even
// when the pointer has left the pane. That is what lets a drag end wherever the button comes up.
void CImplantPane::mouseReleaseEvent(QMouseEvent* e)
{
    CvPanDialog* screen = ScreenOf(this);
    if (!screen)
        return;
    const UINT flags = UINT(vx::ui::detail::MouseKeyFlags(e->buttons(), e->modifiers()));
    if (e->button() == Qt::LeftButton)
        screen->OnLButtonUp(flags, ScreenPoint(this, e));
    else if (e->button() == Qt::RightButton)
        screen->OnPaneRButtonUp(GetDlgCtrlID(), PanePoint(e));
    e->accept();
}

// Ordinary moves are dropped here because mouseMoveEvent has already passed them on; handling them
// twice would apply each rotation step again.
void CImplantPane::OnMouseMove(UINT flags, CPoint point)
{
    if (!(flags & kFromVolumeView))
        return;
    if (CvPanDialog* screen = ScreenOf(this))
        screen->OnMouseMove(flags, CPoint(point.x + x(), point.y + y()));
}

void CImplantPane::OnContextMenu(CWndRef, CPoint screenPoint)
{
    if (CvPanDialog* screen = ScreenOf(this))
        screen->OnContextMenu(screenPoint);
}

void CImplantPane::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click starts nothing; its release ends as any release does.
    e->accept();
}

// --- Geometry ------------------------------------------------------------------------------------------------------

CRect CvPanDialog::PaneRect(int id) const
{
    // An absent pane gives an empty rectangle, which contains no point, so hit tests on it simply
    // fail.
    const QWidget* w = GetDlgItemWidget(id);
    if (!w)
        return CRect(0, 0, 0, 0);
    const QRect g = w->geometry();
    // Right and bottom are exclusive here, while QRect::right() is the last pixel inside. That is
    // why the width and height are added instead.
    return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

// Returns the point unchanged unless a drag has set a clip. The empty-rectangle test also keeps
// std::clamp's lower bound from passing its upper one. With a clip from 100 to 600, x = 900
// becomes 599, the last pixel inside.
CPoint CvPanDialog::ClampToDrag(CPoint p) const
{
    if (!m_bDragClipped || m_rcDragClip.Width() <= 0 || m_rcDragClip.Height() <= 0)
        return p;
    return CPoint(std::clamp(p.x, m_rcDragClip.left, m_rcDragClip.right - 1),
                  std::clamp(p.y, m_rcDragClip.top, m_rcDragClip.bottom - 1));
}

// The clip is taken from the pane's geometry at the press and is not updated during the drag.
// Slots other than these two leave the clip as it is.
void CvPanDialog::ConfineCursorToPane(int slot)
{
    if (slot == kAxialSlot)
        m_rcDragClip = PaneRect(IDC_AXIAL_PANE);
    else if (slot == kPanoSlot)
        m_rcDragClip = PaneRect(IDC_PANO_PANE);
    else
        return;
    m_bDragClipped = 1;
}

// Drops the clip, the rotation preview and the summed angle, but not m_nDragMode, which callers
// set themselves. A press calls it before setting a new clip, so the order there matters.
void CvPanDialog::ReleaseDrag()
{
    m_bDragClipped = 0;
    m_rcDragClip = CRect(0, 0, 0, 0);
    EndPaneRotationPreview();
    m_dRotationDegrees = 0.0;
}

// Takes a point relative to the pane, not to the screen. Each picture has its own rectangle and
// zoom, and a slot that is neither axial nor kZcfSlot is treated as the panoramic one. Before the
// axial picture has a width, m_dAxialZoom stands in for the drawn scale.
CPoint CvPanDialog::PanePointToImage(int slot, CPoint p) const
{
    if (slot == kAxialSlot) {
        // The axial picture's scale is the one it is drawn at (its zoomed size over the slab's), as its overlays use.
        const double zoom = m_nAxialWidth > 0 && m_rcAxialImage.Width() > 0
                                ? double(m_rcAxialImage.Width()) / m_nAxialWidth
                                : m_dAxialZoom;
        return CPoint(PaneToImage(p.x, m_rcAxialImage.left, zoom), PaneToImage(p.y, m_rcAxialImage.top, zoom));
    }
    if (slot == kZcfSlot)
        return CPoint(PaneToImage(p.x, m_rcZcfImage.left, m_dZcfZoom), PaneToImage(p.y, m_rcZcfImage.top, m_dZcfZoom));
    // The panoramic image's rectangle stands where slice 0 would be: the rows of a cropped image start lower.
    return CPoint(PaneToImage(p.x, m_rcPanoImage.left, m_dPanoZoom),
                  PaneToImage(p.y, m_rcPanoImage.top, m_dPanoZoom) - m_nPanoFirstRow);
}

// Two shapes come from Qt, then the application's own table is tried, and an empty or out-of-range
// entry falls back to ProgramCursor. A negative number that is not one of the two Qt codes gives
// the arrow.
void CvPanDialog::SetScreenCursor(int cursor)
{
    m_nCursor = cursor;
    QCursor shape(Qt::ArrowCursor);
    if (cursor == kCursorWait)
        shape = QCursor(Qt::WaitCursor);
    else if (cursor == kCursorSizeAll)
        shape = QCursor(Qt::SizeAllCursor);
    else if (cursor >= 0 && std::size_t(cursor) < theApp.m_ahCursors.size() && theApp.m_ahCursors[std::size_t(cursor)])
        shape = *theApp.m_ahCursors[std::size_t(cursor)];
    else if (cursor >= 0)
        shape = vx::ui::ProgramCursor(cursor);
    for (int id : {IDC_AXIAL_PANE, IDC_PANO_PANE})
        if (QWidget* w = GetDlgItemWidget(id))
            w->setCursor(shape);
}

// --- The cursor ----------------------------------------------------------------------------------------------------

int CvPanDialog::HitTestSliceControls(CPoint point, int& part) const
{
    // Returns 3 for the layer control, 1 for the section control, 2 for the axial control and 0
    // for no hit. The part is 0 for the centre grip, 1 for the bar, 3 for the arrow, 4 for the
    // second circle and -1 for none. Nothing is hit until all three controls exist.
    part = -1;
    CSliceControl* const controls[3] = {m_pLayerControl.get(), m_pSectionControl.get(), m_pAxialControl.get()};
    if (!controls[0] || !controls[1] || !controls[2])
        return 0;
    const CRect pane = PaneRect(IDC_PANO_PANE);
    if (!pane.PtInRect(point))
        return 0;
    const CPoint p(point.x - pane.left, point.y - pane.top);
    const int codes[3] = {3, 1, 2};
    // The search goes by kind of grip first and by control second, so where grips overlap, an
    // arrow of one control wins over a bar or centre of another.
    const struct {
        CPoint CSliceControl::*grip;
        int part;
    } order[] = {{&CSliceControl::m_ptArrowGrip, 3}, {&CSliceControl::m_ptBarGrip, 1}, {&CSliceControl::m_ptCentreGrip, 0}};
    for (const auto& o : order) {
        for (int i = 0; i < 3; ++i) {
            if (Near(p, controls[i]->*o.grip, kGripHit)) {
                part = o.part;
                return codes[i];
            }
        }
    }
    // Tried last, so the other grips win over it; just the layer control's circle is tested, and
    // only while it is shown.
    if (controls[0]->m_bSecondCircle && Near(p, controls[0]->m_ptSecondCircle, kGripHit)) {
        part = 4;
        return 3;
    }
    return 0;
}

// Besides choosing the cursor, this records what lies under the point: m_nActiveSlot, the hovered
// curve point, the nerve handle and the arch line. OnLButtonDown and OnMouseMove act on those
// members, so it must run before they are read. The tests stand in order of priority and the first
// match returns.
int CvPanDialog::GetCursorForPoint(CPoint point)
{
    int part = -1;
    // A grip answers before m_nActiveSlot is touched, so the slot from the previous call stays.
    // Presses on grips do not use the slot.
    if (HitTestSliceControls(point, part) != 0)
        return kCursorArrow;
    // While the panoramic picture, the slices or the filter job is not finished, the wait cursor
    // covers everything but the grips. m_bNoWaitCursor suppresses it after a control-point drag,
    // until the next press on a control point.
    if (!m_bNoWaitCursor && (m_pPanoDisplay.empty() || !m_Data.slices || m_pFilterJob) && !m_Data.zcfMode
        && m_pZcfDisplay.empty())
        return kCursorWait;
    m_nActiveSlot = kNoSlot;
    const bool armed = m_bMeasureArmed != 0;
    const int toolCursor = m_bDistanceMode ? kCursorDistance : (m_nDragMode == 23 ? kCursorSizeAll : kCursorHU);
    const bool dragging = m_nDragMode != 0;
    const bool manual = !m_Data.zcfMode;

    const CRect axial = PaneRect(IDC_AXIAL_PANE);
    if (axial.PtInRect(point)) {
        m_nActiveSlot = kAxialSlot;
        const CPoint p(point.x - axial.left, point.y - axial.top);
        // The leave corner is off during a drag, so dragging through it does not change the
        // cursor, and also while the marking instructions are open.
        if (p.x < kLeaveCorner && p.y < kLeaveCorner && !m_pMarkInstructions && !dragging)
            return kCursorLeave;
        if (armed)
            return toolCursor;
        if (m_bNerveMarking && !dragging)
            return kCursorCross;
        if (m_bNerveEstimated && !dragging)
            return kCursorArrow;
        // Returning before the point search keeps m_nHoverPoint on the point being dragged, even
        // when it passes close to another point.
        if (m_nDragMode == 5 || m_nDragMode == 6)
            return kCursorCross;
        if (m_nDragMode == 28)
            return kCursorRotateDrag;
        if (!dragging && m_nHoverJaw > 0)
            m_nHoverJaw = 0;
        const bool maxilla = m_pAxialControl && m_pAxialControl->m_nJaw == 1;
        const std::vector<ArchPoint>& copy = maxilla ? m_pPanePointsMax : m_pPanePointsMand;
        // Element 0 holds the number of points in its x, and the points themselves start at index
        // 1. The count is capped by the vector's size: with 8 elements and a stored count of 12,
        // points 1 to 7 are tested.
        const int count = copy.empty() ? 0 : std::min<int>(copy[0].x, int(copy.size()) - 1);
        for (int k = 1; k <= count; ++k) {
            const ArchPoint c = copy[std::size_t(k)];
            if (std::abs(c.x - p.x) <= kPointHitX && std::abs(c.y - p.y) < kPointHitY) {
                m_nHoverJaw = maxilla ? 2 : 1;
                m_nHoverPoint = k;
                return kCursorCross;
            }
        }
        // In zcfMode the corner shows kCursorNoRotate, for which OnLButtonDown has no drag, so
        // rotation is available just outside that mode.
        if (p.x >= axial.Width() - kRotateCorner && p.y >= axial.Height() - kRotateCorner)
            return manual ? kCursorRotate : kCursorNoRotate;
        // The rest of the pane is split by x. At a width of 500, a third is 166: 0 to 165 pans,
        // 166 to 333 sets window/level and 334 onwards zooms. The middle takes the remainder of
        // the division.
        const int third = axial.Width() / 3;
        if (p.x < third)
            return kCursorPan;
        if (p.x >= axial.Width() - third)
            return kCursorZoom;
        return kCursorWL;
    }

    const CRect pano = PaneRect(IDC_PANO_PANE);
    if (pano.PtInRect(point)) {
        m_nActiveSlot = m_Data.zcfMode ? kZcfSlot : kPanoSlot;
        const CPoint p(point.x - pano.left, point.y - pano.top);
        if (armed)
            return toolCursor;
        if (m_bNerveEstimated) {
            int side = -1, index = -1;
            if (FindNerveHandleAt(p, side, index)) {
                m_nHoverHandleSide = side;
                m_nHoverHandleIndex = index;
                return kCursorCross;
            }
        }
        // Whether marking is allowed here is worked out again on each move; where it is not, the
        // point falls through to the pane's ordinary zones.
        if (m_bNerveMarking && !dragging) {
            UpdatePanoMarkingAllowed();
            if (m_bPanoMarkingAllowed)
                return kCursorCross;
        }
        if (m_bNerveEstimated && !dragging)
            return kCursorArrow;
        if (m_nDragMode == 28)
            return kCursorRotateDrag;
        if (p.x >= pano.Width() - kRotateCorner && p.y >= pano.Height() - kRotateCorner)
            return manual ? kCursorRotate : kCursorNoRotate;
        // The arch lines can be caught when nothing is dragged, or while one of them is the thing
        // dragged. m_bPressOffControls turns them off for a press that began elsewhere, so a pan
        // passing over a line keeps its own cursor.
        if ((m_nDragMode == 0 || m_nDragMode == 24 || m_nDragMode == 25) && !m_bPressOffControls) {
            const bool zcf = m_Data.zcfMode;
            const CRect image = zcf ? m_rcZcfImage : m_rcPanoImage;
            const double zoom = zcf ? m_dZcfZoom : m_dPanoZoom;
            for (int jaw = 0; jaw < 2; ++jaw) {
                int slice = -1;
                // In zcfMode slices are counted from the volume's top, while the picture starts at
                // zcfTopSlice, so that offset is taken off.
                if (zcf)
                    slice = (jaw == 0 ? m_nZcfSliceMand : m_nZcfSliceMax) - m_Data.zcfTopSlice;
                else if (m_Data.pano)
                    slice = jaw == 0 ? m_Data.pano->mandible.slice : m_Data.pano->maxilla.slice;
                if (slice < 0 && !zcf)
                    continue;
                // With the image top at 20, zoom 1.5 and slice 100, the line lies at y = 170 and
                // is caught from 165 to 175. If both lines are within reach, jaw 0 wins because it
                // is tried first.
                const int lineY = image.top + static_cast<int>(slice * zoom);
                if (p.x >= image.left && p.x <= image.right && std::abs(p.y - lineY) <= kLineHit) {
                    // 0 means the mandible's line and 1 the maxilla's; OnLButtonDown reads it to
                    // choose mode 24 or 25.
                    m_bOverHandle = BYTE(jaw);
                    return kCursorSizeNS;
                }
            }
        }
        const int third = pano.Width() / 3;
        if (p.x < third)
            return kCursorPan;
        if (p.x >= pano.Width() - third)
            return kCursorZoom;
        return kCursorWL;
    }
    if (PaneRect(IDC_3D_PANE).PtInRect(point))
        m_nActiveSlot = k3DSlot;
    return kCursorArrow;
}

// --- Press ---------------------------------------------------------------------------------------------------------

void CvPanDialog::OnLButtonDown(UINT, CPoint p)
{
    // The branches below run in priority order and each returns: leaving, an armed measurement, a
    // nerve handle, rotation, an arch line, a slice control, a curve point; last come the pane's
    // own window/level, pan and zoom. Most drags store their starting values here, so that each
    // move is worked out from the press and rounding does not build up.
    KillTimer(TIMER_FLASH_MARKING);
    // Cleared first because GetCursorForPoint sets these only on a hit and does not reset them. A
    // handle hovered earlier would otherwise still count as pressed.
    m_nHoverHandleSide = m_nHoverHandleIndex = -1;
    GetCursorForPoint(p);
    const int cursor = GetCursorForPoint(p);
    SetScreenCursor(cursor);
    m_bJawSwitched = 0;
    m_bPressOffControls = 0;
    ReleaseDrag();

    if (cursor == kCursorLeave) {
        // The command is posted, not sent, so this handler returns before the parent acts on it.
        if (g_pImplantParent)
            g_pImplantParent->PostMessage(WM_COMMAND, ID_LEAVE_SCREEN, 0);
        return;
    }
    const int slot = m_nActiveSlot;
    const bool measuredPane = slot == kAxialSlot || slot == kPanoSlot || slot == kZcfSlot;
    // The kZcfSlot picture is shown in the panoramic pane, so everything but the axial slot uses
    // that rectangle.
    const CRect paneRect = PaneRect(slot == kAxialSlot ? IDC_AXIAL_PANE : IDC_PANO_PANE);

    if (m_bMeasureArmed && (m_bHUMode || m_bDistanceMode)) {
        SetScreenCursor(kCursorArrow);
        // BeginPaneMeasurement takes pane coordinates. A press outside the measured panes instead
        // drops an HU rectangle that is still following the mouse in mode 23.
        if (measuredPane)
            BeginPaneMeasurement(slot, CPoint(p.x - paneRect.left, p.y - paneRect.top));
        else if (m_nDragMode == 23)
            m_nDragMode = 0;
        if (m_nDragMode == 22 || m_nDragMode == 26)
            ConfineCursorToPane(slot);
        return;
    }
    if (m_bNerveEstimated && m_nHoverHandleSide >= 0 && cursor == kCursorCross) {
        SetScreenCursor(kCursorArrow);
        m_nDragMode = 7;
        m_ptDragStart = p;
        // The handle is hidden while the button is held; moves do not move it.
        ShowNerveHandle(false);
        ConfineCursorToPane(kPanoSlot);
        return;
    }
    if (cursor == kCursorRotate) {
        SetScreenCursor(kCursorRotateDrag);
        // The code 2 marks the axial pane; OnMouseMove turns it into axis 0 for RotateAboutAxis,
        // and any other code into axis 1.
        m_nRotationAxisCode = slot == kAxialSlot ? 2 : 0;
        // The pane's display as it is now: the preview turns this picture.
        try {
            PreviewPaneRotation(slot, 0.0);
        } catch (const std::bad_alloc&) {
            EndPaneRotationPreview();
            ReportOutOfMemory();
            return;
        }
        // The mode is set only once the preview has its picture. If memory ran out above, no
        // rotation has begun and moves turn nothing.
        m_nDragMode = 28;
        m_ptRotateStart = m_ptRotateLast = p;
        OnPaint();
        ConfineCursorToPane(slot);
        return;
    }

    if (cursor == kCursorSizeNS) {
        const bool mandibleLine = m_bOverHandle == 0;
        m_ptDragStart = p;
        // The slice must be stored before SwitchJaw below, which moves the axial slice to
        // m_nArchSliceAtPress.
        if (m_Data.zcfMode)
            m_nArchSliceAtPress = mandibleLine ? m_nZcfSliceMand : m_nZcfSliceMax;
        else if (m_Data.pano)
            m_nArchSliceAtPress = mandibleLine ? m_Data.pano->mandible.slice : m_Data.pano->maxilla.slice;
        const bool currentMaxilla = !m_Data.mandible;
        // Grabbing the line of the jaw not shown makes that jaw the current one first, so the drag
        // that follows edits what is on display.
        if (mandibleLine && currentMaxilla)
            SwitchJaw(0);
        else if (!mandibleLine && !currentMaxilla)
            SwitchJaw(1);
        m_nDragMode = mandibleLine ? 24 : 25;
        ConfineCursorToPane(kPanoSlot);
        return;
    }

    int part = -1;
    const int control = HitTestSliceControls(p, part);
    if (control != 0) {
        CSliceControl* c = control == 1 ? m_pSectionControl.get()
                           : control == 2 ? m_pAxialControl.get()
                                          : m_pLayerControl.get();
        m_ptControlPress = p;
        // All three values are kept whichever grip was pressed: the moves add to them, and the
        // release compares against them to see whether a rebuild is needed.
        m_nControlValueAtPress = c->m_nPosition;
        m_nThicknessAtPress = c->m_nThicknessPixels;
        m_nSpacingAtPress = c->m_nSpacingPixels;
        // The arrow opens the control's menu and starts no drag. The second circle likewise starts
        // the nerve-canal estimate and returns.
        if (part == 3) {
            c->m_ptClick = CPoint(p.x, p.y);
            c->m_bMenuOpen = 1;
            c->OnContextMenu();
            m_nDragMode = 0;
            return;
        }
        if (part == 4) {
            OnEstimateNerveCanal();
            return;
        }
        // The highlight lasts as long as the press; OnLButtonUp clears it on all three controls
        // without asking which was held.
        c->m_bHighlight = 1;
        // The centre grip moves a control (modes 8, 9 and 10 for section, axial and layer) and the
        // bar changes its thickness (11, 12 and 13 in the same order).
        if (control == 1)
            m_nDragMode = part == 0 ? 8 : 11;
        else if (control == 2)
            m_nDragMode = part == 0 ? 9 : 12;
        else {
            m_nDragMode = part == 0 ? 10 : 13;
            // The flag is up for this one call, and only when the drag starts from offset 0. The
            // moves that follow call OffsetArchLayer with it down.
            if (part == 0 && c->m_nPosition == 0) {
                m_bSaveLayerBase = 1;
                OffsetArchLayer();
                m_bSaveLayerBase = 0;
            }
        }
        ConfineCursorToPane(kPanoSlot);
        return;
    }

    m_bPressOffControls = 1;
    if (m_nHoverJaw == 1 || m_nHoverJaw == 2) {
        m_nDragMode = m_nHoverJaw == 1 ? 5 : 6;
        // A timer left from an earlier point drag must not fire in the middle of this one.
        KillTimer(TIMER_DRAG_ENDED);
        // The overlay is switched off while the curve changes; the old setting is kept so that
        // OnLButtonUp can restore it.
        m_bOverlayWasOn = theApp.m_bNerveCanalOverlay;
        theApp.m_bNerveCanalOverlay = 0;
        m_bNoWaitCursor = 0;
        m_bPointHighlight = 1;
        SetScreenCursor(kCursorCross);
        m_ptDragStart = p;
        const vx::pano::PanoState* pano = m_Data.pano;
        const vx::pano::ArchTables* jaw = pano ? (m_nHoverJaw == 1 ? &pano->mandible : &pano->maxilla) : nullptr;
        // The start position is in the curve's own coordinates, not pane pixels. The check keeps
        // out index 0 and anything past the end of the points.
        if (jaw && m_nHoverPoint >= 1 && m_nHoverPoint < int(jaw->points.size()))
            m_ptPointAtPress = CPoint(jaw->points[std::size_t(m_nHoverPoint)].x, jaw->points[std::size_t(m_nHoverPoint)].y);
        m_rcDragClip = PaneRect(IDC_AXIAL_PANE);
        m_rcDragClip.DeflateRect(kPointDragInset, kPointDragInset);
        m_bDragClipped = 1;
        return;
    }
    if (slot != kNoSlot && measuredPane) {
        // The drag measures from the press: the pointer stays where it is.
        m_ptDragStart = p;
        if (cursor == kCursorWL) {
            m_nDragMode = 4;
            SetScreenCursor(kCursorWLDrag);
            // Read from the pair of the pane's current mode and jaw; mode 4 measures each move
            // from these two values.
            const ViewModeRecord& view = theApp.m_aViewMode[slot];
            const WindowLevelPair pair = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
            m_nWindowAtPress = pair.sWindow;
            m_nLevelAtPress = pair.sLevel;
        } else if (cursor == kCursorPan) {
            m_nDragMode = 14;
            SetScreenCursor(kCursorPanDrag);
            m_ptPanAtPress = slot == kAxialSlot ? m_ptAxialPan : slot == kZcfSlot ? m_ptZcfPan : m_ptPanoPan;
        } else if (cursor == kCursorZoom) {
            m_nDragMode = 15;
            SetScreenCursor(kCursorZoomDrag);
            m_dZoomAtPress = slot == kAxialSlot ? m_dAxialZoom : slot == kZcfSlot ? m_dZcfZoom : m_dPanoZoom;
        }
        if (m_nDragMode != 0) {
            m_rcDragClip = paneRect;
            m_bDragClipped = 1;
        }
    }
    OnPaint();
}

// --- Moves ---------------------------------------------------------------------------------------------------------

void CvPanDialog::OnMouseMove(UINT flags, CPoint point)
{
    // A move over the volume view just marks that slot as active; cursor and drags are left alone.
    if ((flags & kFromVolumeView) && m_p3DView) {
        m_nActiveSlot = k3DSlot;
        return;
    }
    // While a drag runs the point stays inside the pane the drag began in.
    const CPoint p = ClampToDrag(point);
    // The cross-reference marker follows the mouse over the axial picture while its key is held.
    if (m_wCrossRefKey && TrackAxialCrossRef(point.x, point.y))
        UpdateCrossRefMarker();
    // The clamped point is used, so m_nActiveSlot stays on the pane where a clipped drag began.
    // The pan and zoom cases rely on this to choose what they change.
    SetScreenCursor(GetCursorForPoint(p));
    ShowPaneWindowLevel(m_nActiveSlot);
    const double zoomOfPano = m_Data.zcfMode ? m_dZcfZoom : m_dPanoZoom;
    // Turns screen pixels into image pixels, cut towards zero: 7 pixels at zoom 2 give 3, and -7
    // give -3. A zoom that is zero or negative leaves the distance unscaled instead of dividing by
    // it.
    auto quotient = [](int delta, double zoom) { return zoom > 0.0 ? static_cast<int>(delta / zoom) : delta; };

    // Modes: 4 window/level, 5 and 6 a curve point of the mandible or maxilla, 7 a nerve handle, 8
    // to 13 the slice controls, 14 pan, 15 zoom, 22, 23 and 26 measurements, 24 and 25 the arch
    // lines, 28 rotation. Mode 7 has no case, since its moves change nothing.
    switch (m_nDragMode) {
    case 28: {
        // Unlike the other drags, rotation adds up small steps: the angle runs from the last point
        // to this one, so m_ptRotateLast must be updated on each move.
        const double angle = RotationDragAngle(m_ptRotateLast.x, m_ptRotateLast.y, p.x, p.y);
        m_ptRotateLast = p;
        if (m_Data.rotation && m_Data.rotation->RotateAboutAxis(m_nRotationAxisCode == 2 ? 0 : 1, angle)) {
            // Summed only when the volume accepted the turn, so the preview shows the same angle
            // as the data. The step is in radians and the sum in degrees: 0.1 adds about 5.73.
            m_dRotationDegrees += angle * 180.0 / std::numbers::pi;
            PreviewPaneRotation(m_nRotationHoldSlot, m_dRotationDegrees);
        }
        return;
    }
    case 4: {
        // The two slots that are not table entries fall back to the axial pane before the slot is
        // used as an index.
        const int slot = m_nActiveSlot == kNoSlot || m_nActiveSlot == k3DSlot ? kAxialSlot : m_nActiveSlot;
        const WindowLevel wl = WindowLevelDrag(m_nWindowAtPress, m_nLevelAtPress, m_ptDragStart.x, m_ptDragStart.y,
                                               p.x, p.y, theApp.m_sVolumeMin, theApp.m_sVolumeMax);
        m_sDragWindow = static_cast<short>(wl.window);
        m_sDragLevel = static_cast<short>(wl.level);
        ViewModeRecord& view = theApp.m_aViewMode[slot];
        // The axial control decides which pair is edited, so its mode and jaw are copied to the
        // view before the index is computed.
        if (slot == kAxialSlot && m_pAxialControl) {
            view.nMode = m_pAxialControl->m_nDisplayMode;
            view.nJaw = m_pAxialControl->m_nJaw;
        }
        // Pairs lie three to a mode, one for each jaw value: mode 1 with jaw 2 is entry 5. The
        // range check comes first because this writes into the array.
        if (IsWindowLevelPairIndex(view.nMode, view.nJaw))
            theApp.m_aWindowLevel[slot].aPairs[view.nMode * 3 + view.nJaw] = {m_sDragWindow, m_sDragLevel};
        if (slot == kPanoSlot) {
            RefreshPanoramicPane();
        } else if (slot == kZcfSlot) {
            if (ApplyWindowLevel(kZcfSlot))
                OnPaint();
        } else {
            m_bAxialWlStale = 1;
            RefreshAxialPane();
        }
        return;
    }
    case 14: {
        // With the pan at 10 and a drag from x = 100 to x = 150, the new pan is 60, however many
        // moves came between.
        const CPoint pan(m_ptPanAtPress.x + p.x - m_ptDragStart.x, m_ptPanAtPress.y + p.y - m_ptDragStart.y);
        (m_nActiveSlot == kAxialSlot ? m_ptAxialPan : m_nActiveSlot == kZcfSlot ? m_ptZcfPan : m_ptPanoPan) = pan;
        OnPaint();
        return;
    }
    case 15: {
        const double zoom = ZoomDrag(m_ptDragStart.y, p.y, m_dZoomAtPress, m_Data.voxelSize);
        if (m_nActiveSlot == kAxialSlot) {
            m_dAxialZoom = zoom;
            // The slab is worked out again at the new zoom before the pane is refreshed, and its
            // window/level is marked stale so that it is applied to the new picture.
            ComputeAxialSlab();
            m_bAxialWlStale = 1;
            RefreshAxialPane();
        } else if (m_nActiveSlot == kZcfSlot) {
            m_dZcfZoom = zoom;
            m_bZcfReady = 0;
            OnPaint();
        } else {
            m_dPanoZoom = zoom;
            m_bPanoReady = 0;
            OnPaint();
        }
        return;
    }
    case 5:
    case 6: {
        // Without an editable state the drag does nothing.
        vx::pano::PanoState* pano = EditablePano();
        if (!pano)
            return;
        m_bPointHighlight = 1;
        vx::pano::ArchTables& jaw = m_nDragMode == 5 ? pano->mandible : pano->maxilla;
        if (m_nHoverPoint < 1 || m_nHoverPoint > jaw.PointCount() || m_nHoverPoint >= int(jaw.points.size()))
            return;
        const double zoom = m_dAxialZoom > 0.0 ? m_dAxialZoom : 1.0;
        ArchPoint& point_ = jaw.points[std::size_t(m_nHoverPoint)];
        // Pane distances are divided by the zoom and cut towards zero. A point at x = 200 dragged
        // 15 pixels right at zoom 2 lands on 207.
        point_.x = m_ptPointAtPress.x - static_cast<int>((m_ptDragStart.x - p.x) / zoom);
        point_.y = m_ptPointAtPress.y - static_cast<int>((m_ptDragStart.y - p.y) / zoom);
        // The curve has to follow its points before the section numbering and the redraw, which
        // come after it.
        vx::pano::InterpolateArchCurve(jaw.points, jaw.curve);
        SectionNumberingChanged();
        // During the drag a reversed curve just raises the warning; the end points are swapped at
        // the release, so the dragged point keeps its index.
        const bool reversed = IsArchCurveReversed(jaw.points);
        if (m_fnShowSwappedContourWarning)
            m_fnShowSwappedContourWarning(reversed ? TRUE : FALSE);
        m_bSwappedWarningShown = reversed ? 1 : 0;
        OnPaint();
        m_bPanoReady = 0;
        RefreshPanoramicPane();
        return;
    }
    case 8: {
        if (!m_pSectionControl)
            return;
        const int shift = quotient(p.x - m_ptControlPress.x, zoomOfPano);
        if (shift == 0)
            return;
        int position = m_nControlValueAtPress + shift;
        // The position is brought into 0 to m_nCurveLength - 1 before the sections' own limit is
        // applied: starting at 3 and moving by -8 gives 0.
        if (position < 1)
            position = 0;
        position = std::min(position, m_nCurveLength - 1);
        KeepSectionsInsideCurve(position);
        m_pSectionControl->m_dThickness = m_pSectionControl->m_nThicknessPixels * m_Data.voxelSize;
        m_pSectionControl->m_dSpacing = m_pSectionControl->m_nSpacingPixels * m_Data.voxelSize;
        // The nearest section becomes the centre; the set and its images stay.
        MoveCentreSection(position);
        OnPaint();
        return;
    }
    case 9: {
        if (!m_pAxialControl)
            return;
        // The last slice comes from zcfLowerSlice or from the slice count, depending on the mode.
        // The std::max below keeps the clamp's bounds in order when there are no slices.
        const int last = m_Data.zcfMode ? m_Data.zcfLowerSlice : m_Data.sliceCount - 1;
        const int slice = std::clamp(quotient(p.y - m_ptControlPress.y, zoomOfPano) + m_nControlValueAtPress, 0,
                                     std::max(last, 0));
        m_pAxialControl->m_nPosition = slice;
        m_nAxialSlice = slice;
        ComputeAxialSlab();
        RefreshAxialPane();
        RedrawCrossSections(true);
        return;
    }
    // Here and in the thickness cases the helper gets the distance in pane pixels, not divided by
    // the zoom as in cases 8 and 9.
    case 10:
        if (!m_pLayerControl)
            return;
        m_pLayerControl->m_nPosition = LayerOffsetDrag(p.y - m_ptControlPress.y, m_nControlValueAtPress,
                                                       m_nLayerOffsetLimit);
        OffsetArchLayer();
        return;
    case 11: {
        if (!m_pSectionControl)
            return;
        const int thickness = SectionThicknessDrag(p.x - m_ptControlPress.x, m_nThicknessAtPress);
        // With Shift held, sideways movement sets the thickness and vertical movement the spacing;
        // without it the spacing equals the thickness. The sections themselves are rebuilt at the
        // release.
        const int spacing = (flags & MK_SHIFT) ? SectionThicknessDrag(p.y - m_ptControlPress.y, m_nSpacingAtPress)
                                               : thickness;
        m_pSectionControl->m_nThicknessPixels = thickness;
        m_pSectionControl->m_nSpacingPixels = spacing;
        m_pSectionControl->m_dThickness = thickness * m_Data.voxelSize;
        m_pSectionControl->m_dSpacing = spacing * m_Data.voxelSize;
        OnPaint();
        return;
    }
    case 12: {
        if (!m_pAxialControl)
            return;
        const int thickness = AxialThicknessDrag(p.y - m_ptControlPress.y, m_nThicknessAtPress);
        m_pAxialControl->m_nThicknessPixels = thickness;
        // Axial thickness runs across slices, so its length uses sliceThickness where the other
        // two controls use voxelSize.
        m_pAxialControl->m_dThickness = thickness * m_Data.sliceThickness;
        ComputeAxialSlab();
        RefreshAxialPane();
        return;
    }
    case 13: {
        if (!m_pLayerControl)
            return;
        const int thickness = LayerThicknessDrag(p.y - m_ptControlPress.y, m_nThicknessAtPress, m_Data.voxelSize);
        // Also stored per jaw in the line below, so that SwitchJaw can bring each jaw's own
        // thickness back.
        m_pLayerControl->m_nThicknessPixels = thickness;
        m_pLayerControl->m_dThickness = thickness * m_Data.voxelSize;
        (m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax) = thickness;
        OnPaint();
        return;
    }
    case 22:
    case 23:
    case 26: {
        // The slot of the measurement is used, not the one under the mouse, because the figure
        // belongs to the pane it was started in.
        const int slot = m_nMeasureSlot;
        if (slot != kAxialSlot && slot != kPanoSlot && slot != kZcfSlot)
            return;
        const CRect pane = PaneRect(slot == kAxialSlot ? IDC_AXIAL_PANE : IDC_PANO_PANE);
        TrackPaneMeasurement(slot, CPoint(p.x - pane.left, p.y - pane.top));
        SetScreenCursor(m_nDragMode == 23 ? kCursorSizeAll : kCursorArrow);
        return;
    }
    case 24:
    case 25: {
        const bool mandible = m_nDragMode == 24;
        int slice = quotient(p.y - m_ptDragStart.y, zoomOfPano) + m_nArchSliceAtPress;
        ViewModeRecord& axialView = theApp.m_aViewMode[kAxialSlot];
        if (m_Data.zcfMode) {
            slice = std::clamp(slice, 0, std::max(m_Data.zcfLowerSlice, 0));
            (mandible ? m_nZcfSliceMand : m_nZcfSliceMax) = slice;
        } else {
            vx::pano::PanoState* pano = EditablePano();
            if (!pano)
                return;
            slice = std::clamp(slice, 0, std::max(m_Data.sliceCount - 1, 0));
            (mandible ? pano->mandible.slice : pano->maxilla.slice) = slice;
            // With a workup folder set, each move writes the contours file, so the file follows
            // the line during the drag and not just at its end.
            vx::pano::PanoStatusFiles files(*pano);
            files.m_szWorkupFolder = m_Data.workupFolder;
            files.m_nSlices = m_Data.sliceCount;
            if (!m_Data.workupFolder.isEmpty())
                files.WriteContoursFile();
        }
        axialView.nMode = 0;
        axialView.nJaw = mandible ? 0 : 1;
        if (m_pAxialControl)
            m_pAxialControl->m_nPosition = slice;
        m_nAxialSlice = slice;
        const int mode = m_pAxialControl ? m_pAxialControl->m_nDisplayMode : 0;
        // The slab is computed with display mode 0 while the line moves; the control's own mode is
        // put back straight after, so the user's choice is kept.
        if (m_pAxialControl)
            m_pAxialControl->m_nDisplayMode = 0;
        ComputeAxialSlab();
        if (m_pAxialControl)
            m_pAxialControl->m_nDisplayMode = mode;
        RedrawCrossSections(true);
        OnPaint();
        return;
    }
    default: break;
    }
    // Drags whose case ended in break stop here; the hover highlight below is for a free pointer
    // or a held nerve handle.
    if (m_nDragMode != 0 && m_nDragMode != 7)
        return;
    if (m_nHoverJaw > 0) {
        m_bPointHighlight = 1;
        OnPaint();
    } else if (m_bPointHighlight) {
        // Repaints once when the pointer leaves a point, and clearing the flag stops further
        // repaints.
        m_bPointHighlight = 0;
        OnPaint();
    }
}

// --- Release -------------------------------------------------------------------------------------------------------

void CvPanDialog::OnLButtonUp(UINT, CPoint point)
{
    // Copied because the cases below clear m_nDragMode before they rebuild, while the later tests
    // still need to know which drag ended.
    const int mode = m_nDragMode;
    m_nLastDragMode = mode;
    m_nLastHoverJaw = m_nHoverJaw;
    m_nSelectedPoint = m_nHoverPoint;
    // The press is no longer held: the arch-slice lines can be caught again.
    m_bPressOffControls = 0;
    // Mode 22 keeps its clip for now, because its case below clamps the last point with it.
    if (mode != 0 && mode != 22)
        ReleaseDrag();
    bool repaint = true;
    for (CSliceControl* c : {m_pSectionControl.get(), m_pAxialControl.get(), m_pLayerControl.get()})
        if (c)
            c->m_bHighlight = 0;

    switch (mode) {
    case 8:
        m_nDragMode = 0;
        // The moves just chose another centre among the existing sections; the set is built around
        // the new position here.
        BuildCrossSections(false, false, false, true);
        if (theApp.m_bNerveCanalOverlay)
            RedrawCrossSections(true);
        break;
    case 9:
        m_nDragMode = 0;
        ComputeAxialSlab();
        break;
    case 10:
        if (m_pLayerControl)
            m_pLayerControl->m_ptCentreGrip = CPoint(0, 0);
        m_bPanoReady = 0;
        m_nDragMode = 0;
        RecomputeAfterCurveEdit();
        break;
    case 11:
        // A press and release that changed neither value skips the rebuild.
        if (m_pSectionControl && (m_pSectionControl->m_nThicknessPixels != m_nThicknessAtPress
                                  || m_pSectionControl->m_nSpacingPixels != m_nSpacingAtPress)) {
            m_nDragMode = 0;
            BuildCrossSections(true, false, false, false);
        }
        break;
    case 12:
        m_nDragMode = 0;
        ComputeAxialSlab();
        break;
    case 13:
        if (m_pLayerControl && m_pLayerControl->m_nThicknessPixels != m_nThicknessAtPress) {
            CWaitCursor wait;
            m_nDragMode = 0;
            if (m_Data.zcfMode) {
                // The slab is kept as a length: 20 pixels at a voxel size of 0.4 give 8.0.
                m_dZcfSlabMm = m_pLayerControl->m_nThicknessPixels * m_Data.voxelSize;
                RecomputeZavrinPanoramic();
            } else {
                m_bPanoFromCache = false;
                RecomputePanoramic();
                DrawNerveCanalOverlay(kPanoSlot);
                RefreshPanoramicPane();
                ZoomAndFilterPanoramic(kPanoSlot);
            }
        }
        break;
    case 28: {
        CWaitCursor wait;
        m_nDragMode = 0;
        if (m_Data.rotation) {
            double a[3], r[3];
            // Six values come back, but just the first three, the ones in a, are kept for the
            // application.
            m_Data.rotation->GetEulerAngles(&a[0], &a[1], &a[2], &r[0], &r[1], &r[2]);
            std::copy_n(a, 3, theApp.m_adRotationAngles);
        }
        ComputeAxialSlab();
        BuildCrossSections(true, true, true, false);
        // The cached panoramic images belong to the old orientation, so they are deleted before
        // the picture is computed again.
        if (m_Data.pano && !m_Data.workupFolder.isEmpty()) {
            vx::pano::PanoStatusFiles files(*EditablePano());
            files.m_szWorkupFolder = m_Data.workupFolder;
            files.DeleteCachedPanoImages();
        }
        if (m_Data.zcfMode) {
            RecomputeZavrinPanoramic();
        } else {
            m_bPanoFromCache = false;
            RecomputePanoramic();
            // A zoom that is not above zero counts as unset: NerveHandlePanePoint places no handle
            // with it, and the move code leaves distances unscaled.
            m_dPanoZoom = -0.1;
            m_bPanoReady = 0;
            m_bPanoNeedsFilter = 1;
            RefreshPanoramicPane();
        }
        m_bNotifyMainOnClose = 1;
        break;
    }
    case 5:
    case 6: {
        SetScreenCursor(kCursorArrow);
        if (m_bSwappedWarningShown && m_fnShowSwappedContourWarning)
            m_fnShowSwappedContourWarning(FALSE);
        m_bSwappedWarningShown = 0;
        if (vx::pano::PanoState* pano = EditablePano()) {
            vx::pano::ArchTables& jaw = mode == 5 ? pano->mandible : pano->maxilla;
            // A curve still reversed at the release gets its end points swapped, then a new
            // interpolation and numbering, so the points and the curve agree again.
            if (IsArchCurveReversed(jaw.points)) {
                SwapArchEndPoints(jaw.points);
                vx::pano::InterpolateArchCurve(jaw.points, jaw.curve);
                SectionNumberingChanged();
            }
        }
        theApp.m_bNerveCanalOverlay = m_bOverlayWasOn;
        m_nHoverJaw = m_nHoverPoint = -1;
        if (m_pLayerControl)
            m_pLayerControl->m_ptCentreGrip = CPoint(0, 0);
        m_nDragEndTimerMs = DragEndedDelay();
        // The drag's end is put off by a timer, and another press on a point kills that timer, so
        // several quick corrections in a row run together.
        SetTimer(TIMER_DRAG_ENDED, m_nDragEndTimerMs);
        m_bNoWaitCursor = 1;
        break;
    }
    case 15:
        // The moves repainted with the new zoom; the full zoom and filter pass for the panoramic
        // pane is run once, here.
        m_nDragMode = 0;
        if (m_nActiveSlot == kPanoSlot || m_nActiveSlot == kZcfSlot)
            ZoomAndFilterPanoramic(m_nActiveSlot);
        else
            ComputeAxialSlab();
        break;
    case 24:
    case 25:
        SetScreenCursor(kCursorArrow);
        if (m_pLayerControl)
            m_pLayerControl->m_ptCentreGrip = CPoint(0, 0);
        m_nDragMode = 0;
        ComputeAxialSlab();
        // Outside zcfMode the full rebuild is needed only if the press switched jaws through
        // SwitchJaw; otherwise the moves have already redrawn the sections.
        if (m_Data.zcfMode) {
            BuildCrossSections(false, false, true, false);
        } else if (m_bJawSwitched) {
            m_bJawSwitched = 0;
            BuildCrossSections(true, false, false, true);
            ReadStatusFile(true);
        }
        repaint = false;
        break;
    case 22:
    case 26: {
        // A drawn HU rectangle then follows the mouse until the next click; a distance is done.
        const int slot = m_nMeasureSlot;
        const CRect pane = PaneRect(slot == kAxialSlot ? IDC_AXIAL_PANE : IDC_PANO_PANE);
        const CPoint q = ClampToDrag(point);
        EndPaneMeasurement(slot, CPoint(q.x - pane.left, q.y - pane.top));
        // Returning here skips the shared ending: mode 23 goes on with no button held, and the
        // clip of the drawing drag stays in force while the rectangle follows the mouse.
        if (m_nDragMode == 23) {
            SetScreenCursor(kCursorSizeAll);
            return;
        }
        m_nDragMode = 0;
        SetScreenCursor(GetCursorForPoint(point));
        break;
    }
    case 7:
        // The handle is shown again before the cursor is chosen, because a hidden handle cannot be
        // hit.
        ShowNerveHandle(true);
        SetScreenCursor(GetCursorForPoint(point));
        break;
    default: break;
    }
    // The shared ending covers cases that left the mode set, such as an unchanged thickness, so no
    // drag outlives its button.
    ReleaseDrag();
    m_nDragMode = 0;
    if (repaint)
        OnPaint();
}

// --- Sections, jaws, marks -----------------------------------------------------------------------------------------

void CvPanDialog::KeepSectionsInsideCurve(int& position) const
{
    // The position is corrected in place from the spacing, thickness, number of section windows
    // and curve length; without a section control it stays as given.
    if (!m_pSectionControl)
        return;
    position = FitCentrePosition(position, m_pSectionControl->m_nSpacingPixels, m_pSectionControl->m_nThicknessPixels,
                                 m_nOrthoWindows, m_nCurveLength);
}

// Makes jaw 0 (mandible) or 1 (maxilla) current across the data, views and controls, then rebuilds
// what depends on it. It expects m_nArchSliceAtPress to hold the new jaw's slice, as the arch-line
// press sets it.
void CvPanDialog::SwitchJaw(int jaw)
{
    // The sections go back to a thickness and spacing of 2.0, in whole pixels: a voxel size of 0.3
    // gives 6, and a size above 2.0 is raised to 1 pixel.
    const int pixels = m_Data.voxelSize > 0.0 ? std::max(1, static_cast<int>(2.0 / m_Data.voxelSize)) : 1;
    if (m_pSectionControl) {
        m_pSectionControl->m_dThickness = m_pSectionControl->m_dSpacing = 2.0;
        m_pSectionControl->m_nThicknessPixels = m_pSectionControl->m_nSpacingPixels = pixels;
    }
    // Set before the callback and the numbering, so that both find the new jaw.
    m_Data.mandible = jaw == 0;
    if (m_fnJawChanged)
        m_fnJawChanged(m_Data.mandible);
    SectionNumberingChanged();
    if (vx::pano::PanoState* pano = EditablePano(); pano && !m_Data.zcfMode)
        pano->mandibleShown = jaw == 0;
    for (int slot : {kPanoSlot, kSectionSlot, kAxialSlot})
        theApp.m_aViewMode[slot].nJaw = jaw;
    for (CSliceControl* c : {m_pSectionControl.get(), m_pAxialControl.get(), m_pLayerControl.get()})
        if (c)
            c->m_nJaw = jaw;
    if (!m_Data.zcfMode) {
        const int layer = jaw == 1 ? m_nLayerThicknessMax : m_nLayerThicknessMand;
        if (m_pLayerControl) {
            m_pLayerControl->m_nThicknessPixels = layer;
            m_pLayerControl->m_dThickness = layer * m_Data.voxelSize;
        }
        // Tells OnLButtonUp that the sections must be rebuilt for the new jaw when the line is let
        // go.
        m_bJawSwitched = 1;
    }
    if (m_pAxialControl)
        m_pAxialControl->m_nPosition = m_nArchSliceAtPress;
    m_nAxialSlice = std::clamp(m_nArchSliceAtPress, 0, std::max(m_Data.sliceCount - 1, 0));
    ComputeAxialSlab();
    // In zcfMode the panoramic picture is not computed again; just the centre position returns to
    // the middle of the curve.
    if (m_Data.zcfMode) {
        m_nCentrePosition = m_nCurveLength / 2;
        if (m_pSectionControl)
            m_pSectionControl->m_nPosition = m_nCentrePosition;
        return;
    }
    // The new jaw's panoramic image.
    m_bPanoFromCache = false;
    RecomputePanoramic();
    if (m_Data.pano) {
        const vx::pano::ArchTables& arch = jaw == 0 ? m_Data.pano->mandible : m_Data.pano->maxilla;
        // An arch with fewer than two samples keeps the previous curve length.
        if (arch.SampleCount() > 1)
            m_nCurveLength = arch.SampleCount();
    }
    m_nCentrePosition = m_nPanoWidth / 2;
    if (m_pSectionControl)
        m_pSectionControl->m_nPosition = m_nCentrePosition;
    m_dPanoZoom = -0.1;
    m_bPanoReady = 0;
    m_bPanoNeedsFilter = 1;
    RefreshPanoramicPane();
}

// --- Nerve-canal handles -------------------------------------------------------------------------------------------

BOOL CvPanDialog::NerveHandlePanePoint(int side, int index, CPoint& at)
{
    // Handles are numbered 1 to 4 on sides 0 and 1. The zoom test is written as a negation so that
    // a NaN fails it too.
    if (m_Data.zcfMode || !(m_dPanoZoom > 0.0) || side < 0 || side > 1 || index < 1 || index > 4)
        return FALSE;
    const NerveHandle& h = m_aNerveHandles[std::size_t(side)][std::size_t(index)];
    if (!h.shown)
        return FALSE;
    double v[3] = {double(h.x), double(h.y), double(h.z)};
    RotatePoint(v, false);
    double record[3] = {0.0, 0.0, 0.0};
    int sample = -1;
    // Samples count from 1, so anything lower has no column. With the image's left at 30 and zoom
    // 2, sample 101 is placed at x = 230.
    if (!VolumeToPano(v[0], v[1], v[2], v[2], record, &sample) || sample < 1)
        return FALSE;
    // Panoramic column c shows normal record c + 1; the image rectangle stands where slice 0 would be.
    at = CPoint(m_rcPanoImage.left + static_cast<int>((sample - 1) * m_dPanoZoom),
                m_rcPanoImage.top + static_cast<int>(v[2] * m_dPanoZoom));
    return TRUE;
}

// The first shown handle within 10 pixels wins, side 0 before side 1, even if a later one is
// nearer. On a miss both outputs are -1.
BOOL CvPanDialog::FindNerveHandleAt(CPoint panePoint, int& side, int& index)
{
    side = index = -1;
    for (int s = 0; s < 2; ++s) {
        for (int k = 1; k <= 4; ++k) {
            CPoint at;
            if (NerveHandlePanePoint(s, k, at) && Near(panePoint, at, kHandleHit)) {
                side = s;
                index = k;
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Acts on the handle last hovered, so those two members must not change between the press and the
// release. The instructions' left-canal widget is disabled for as long as the handle is hidden.
void CvPanDialog::ShowNerveHandle(bool show)
{
    if (m_nHoverHandleSide < 0 || m_nHoverHandleSide > 1 || m_nHoverHandleIndex < 1 || m_nHoverHandleIndex > 4)
        return;
    m_aNerveHandles[std::size_t(m_nHoverHandleSide)][std::size_t(m_nHoverHandleIndex)].shown = show ? 1 : 0;
    if (m_pMarkInstructions)
        if (QWidget* left = m_pMarkInstructions->GetDlgItemWidget(CNervecanalMarkInstructions::IDC_LEFT_CANAL))
            left->setEnabled(show);
    RefreshPanoramicPane();
}
