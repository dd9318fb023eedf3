// The Implant screen's keyboard, mouse wheel and pane menus: the arrows and the wheel move the selected control point,
// the wheel over a pane moves the centre section, the axial slice or the 3D view's thresholds, F2 and F3 reach the
// nerve-canal overlay, the cross-reference key is tracked, and the right button opens the pane and label menus or,
// while marking the nerve canal, places a mark.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/Menu.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/vPanOrthos.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "screens/vr/VRWnd.h"
#include "uikit/DialogEx.h"
#include "uikit/MenuEx.h"
#include "uikit/SliceControl.h"

#include <QWheelEvent>

#include <algorithm>

using namespace vx::implant;

namespace {

// OnMeasureOrMenuCommand turns the pane and section measuring ids into calls. The section label
// menu in vPanDialogMeasure.cpp uses 35206 to 35208 as bare numbers, so a change here has to be
// made there too.
constexpr UINT ID_DISTANCE = 35200;
constexpr UINT ID_TOGGLE_HASH_MARKS = 35201;
constexpr UINT ID_HU_STATISTICS = 35202;
constexpr UINT ID_INACTIVATE_PANE = 35203;
constexpr UINT ID_INACTIVATE_SECTION = 35206;
constexpr UINT ID_REMOVE_ALL_SECTION = 35207;
constexpr UINT ID_REMOVE_SECTION = 35208;
constexpr UINT ID_REMOVE_ALL_PANE = 35209;
constexpr UINT ID_REMOVE_PANE = 35210;
constexpr UINT ID_ESTIMATE_NERVE_CANAL = 35183;
constexpr UINT ID_CHANGE_OVERLAY_INTENSITY = 35185;
constexpr UINT ID_SHOW_SECTION_VOLUME = 35186;
constexpr UINT ID_SHOW_VOLUME = 35187;
constexpr UINT ID_REMOVE_BOTH = 35229;
constexpr UINT ID_REMOVE_LEFT = 35230;
constexpr UINT ID_REMOVE_RIGHT = 35231;
constexpr UINT ID_OVERLAY_NERVE_CANAL = 35247;
// The main window's commands the pane menu offers.
constexpr UINT kMainWindowCommands[] = {35235, 35228, 35238, 35237};

constexpr UINT IDR_PANE_MENU = 5592;
constexpr UINT IDR_3D_MENU = 5591;
constexpr UINT IDR_PANE_DISTANCE_MENU = 5578;
constexpr UINT IDR_PANE_HU_MENU = 5581;
constexpr UINT IDS_ACTIVATE_HU = 5625;
constexpr UINT IDS_ACTIVATE_DISTANCES = 5626;
constexpr int kPanoMenuFilterSlot = 29;
// SlotAtScreenPoint answers this when the point is over no visible pane or section. OnContextMenu
// then opens no menu.
constexpr int kViewSlotNone = 24;
constexpr int k3DSlot = 45;

// Pairs a filter value from the stored settings with the menu command that stands for it. The
// values are powers of two but are compared for equality, so at most one item gets a check mark.
struct FilterItem {
    int value;
    UINT command;
};
constexpr FilterItem kFilterItems[] = {{1, 35081}, {2, 35083}, {4, 35080}, {8, 35082}, {16, 35084}};

// The position of the sub-menu item named `text` in `menu`, -1 none.
int SubMenuPosition(const CMenu* menu, const QString& text)
{
    // The comparison is exact, so the caption has to match the menu resource to the letter. If it
    // does not, the answer is -1 and the caller leaves the sub-menu as it is.
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        QString item;
        menu->GetMenuString(UINT(i), item, MF_BYPOSITION);
        if (item == text)
            return i;
    }
    return -1;
}

} // namespace

// --- The wheel over a pane -----------------------------------------------------------------------------------------

void CImplantPane::wheelEvent(QWheelEvent* e)
{
    // With the program's message filter the wheel has been offered to the screen already.
    auto* screen = dynamic_cast<CvPanDialog*>(parentWidget());
    // Both cases go to the base class: a pane whose parent is not this screen, and a program
    // filter that is already installed. Without this test one turn of the wheel could be served
    // twice.
    if (!screen || vx::ui::GetMessageFilter()) {
        CWnd::wheelEvent(e);
        return;
    }
    MSG msg;
    msg.hwnd = this;
    msg.message = WM_MOUSEWHEEL;
    WORD keys = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        keys |= MK_CONTROL;
    // The key flags go into the low word and the wheel delta into the high word as a signed 16-bit
    // value. A turn of -120 is stored as 0xFF88 and GET_WHEEL_DELTA_WPARAM reads it back as -120,
    // so the direction survives.
    msg.wParam = MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(e->angleDelta().y())));
    const QPoint global = e->globalPosition().toPoint();
    // Global coordinates can be negative on a monitor to the left of or above the primary one, so
    // they pass through short for the same reason as the delta.
    msg.lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(global.x())), static_cast<WORD>(static_cast<short>(global.y())));
    if (screen->PreTranslateMessage(&msg))
        e->accept();
    else
        CWnd::wheelEvent(e);
}

// The point is in this dialog's own coordinates, not the desktop's, because geometry() is relative
// to the parent. OnContextMenu therefore maps the mouse position before it calls. Hidden panes are
// skipped, and the three fixed panes are tried before the cross-sections.
int CvPanDialog::SlotAtScreenPoint(CPoint client) const
{
    const QPoint p(client.x, client.y);
    for (int id : {IDC_PANO_PANE, IDC_AXIAL_PANE, IDC_3D_PANE}) {
        const QWidget* pane = GetDlgItemWidget(id);
        if (!pane || !pane->isVisible() || !pane->geometry().contains(p))
            continue;
        // One widget shows either of two pictures, and zcfMode decides which slot, and so which
        // set of measurements, the point belongs to.
        if (id == IDC_PANO_PANE)
            return m_Data.zcfMode ? kZcfSlot : kPanoSlot;
        return id == IDC_AXIAL_PANE ? kAxialSlot : k3DSlot;
    }
    // All cross-sections share one slot. The answer does not tell which section was hit.
    for (const CvPanOrthos* cell : m_pOrthoWindows)
        if (cell && cell->isVisible() && cell->geometry().contains(p))
            return kSectionSlot;
    return kViewSlotNone;
}

// --- Keys ----------------------------------------------------------------------------------------------------------

BOOL CvPanDialog::PreTranslateMessage(MSG* pMsg)
{
    if (!pMsg)
        return FALSE;
    // Tracking lasts from the key-down of the hot key to the next key release. The inside flag is
    // cleared before the screen and the sections are redrawn, so that they are drawn with the flag
    // already off.
    if (pMsg->message == WM_KEYUP && m_wCrossRefKey) {
        m_bCrossRefInside = 0;
        OnPaint();
        for (CvPanOrthos* cell : m_pOrthoWindows)
            if (cell)
                cell->update();
        m_wCrossRefKey = 0;
        return TRUE;
    }
    if (pMsg->message == WM_KEYDOWN) {
        // The hot key is tested before the arrows, so an arrow key chosen as the hot key starts
        // the tracking and does not move the point.
        if (pMsg->wParam == WPARAM(theApp.m_wHotKeyMain)) {
            m_wCrossRefKey = static_cast<WORD>(pMsg->wParam);
            return TRUE;
        }
        // The flags add up until ClearArrowKeys resets them. With Left still set, pressing Up
        // leaves both at 1 and the point moves one step left and one step up.
        switch (pMsg->wParam) {
        case VK_LEFT: m_bKeyLeft = 1; break;
        case VK_UP: m_bKeyUp = 1; break;
        case VK_RIGHT: m_bKeyRight = 1; break;
        case VK_DOWN: m_bKeyDown = 1; break;
        // F2 and F3 send the same commands as the pane menu's items, and SendMessage runs them
        // before the key handling goes on.
        case VK_F2: SendMessage(WM_COMMAND, ID_OVERLAY_NERVE_CANAL, 0); break;
        case VK_F3: SendMessage(WM_COMMAND, ID_CHANGE_OVERLAY_INTENSITY, 0); break;
        default: break;
        }
        // Every key within the repeat time after an arrow moves the point again.
        if (m_bKeyLeft || m_bKeyUp || m_bKeyRight || m_bKeyDown)
            MoveSelectedCurvePoint(m_bKeyLeft, m_bKeyRight, m_bKeyUp, m_bKeyDown, 0);
        // Every key-down ends here, used or not, so none of them reaches CDialog's own keyboard
        // handling.
        return TRUE;
    }
    if (pMsg->message == WM_MOUSEWHEEL) {
        // The wheel serves the pane it turns over.
        QWidget* w = pMsg->hwnd;
        // The message names the innermost widget, so the loop climbs to the direct child of this
        // dialog. It ends with null when the wheel turns over the dialog itself or outside it, and
        // then the slot that was active before keeps the wheel.
        while (w && w->parentWidget() != this)
            w = w->parentWidget();
        if (w) {
            if (w == GetDlgItemWidget(IDC_PANO_PANE))
                m_nActiveSlot = m_Data.zcfMode ? kZcfSlot : kPanoSlot;
            else if (w == GetDlgItemWidget(IDC_AXIAL_PANE))
                m_nActiveSlot = kAxialSlot;
            else if (w == GetDlgItemWidget(IDC_3D_PANE) || (m_p3DView && w == static_cast<QWidget*>(m_p3DView)))
                m_nActiveSlot = k3DSlot;
            else if (dynamic_cast<CvPanOrthos*>(w))
                m_nActiveSlot = kSectionSlot;
        }
        const int slot = m_nActiveSlot;
        const bool pane = slot == kPanoSlot || slot == kSectionSlot || slot == kAxialSlot || slot == k3DSlot
                          || slot == kZcfSlot;
        // The wheel reaches the selected point only when no pane is active and the nerve-canal
        // overlay is off. The non-zero delta makes MoveSelectedCurvePoint follow the arch normal,
        // and the message still goes on to CDialog.
        if (!theApp.m_bNerveCanalOverlay && !pane) {
            MoveSelectedCurvePoint(0, 0, 0, 0, GET_WHEEL_DELTA_WPARAM(pMsg->wParam));
            return CDialog::PreTranslateMessage(pMsg);
        }
        OnMouseWheelOverPane(pMsg->wParam, pMsg->lParam);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CvPanDialog::ClearArrowKeys()
{
    m_bKeyLeft = m_bKeyUp = m_bKeyRight = m_bKeyDown = 0;
}

// A delta of 0 means arrow keys: the point moves by one unit for each flag set. Any other delta
// means the wheel, and the flags are ignored. Only a point selected by drag mode 5 or 6 on a
// loaded panorama can move.
void CvPanDialog::MoveSelectedCurvePoint(int left, int right, int up, int down, int delta)
{
    bool moved = false;
    if ((m_nLastDragMode == 5 || m_nLastDragMode == 6) && m_Data.pano) {
        vx::pano::PanoState* pano = EditablePano();
        // Hover jaw 2 is the upper jaw; any other value means the lower one.
        vx::pano::ArchTables* jaw = m_nLastHoverJaw != 2 ? &pano->mandible : &pano->maxilla;
        const int k = m_nSelectedPoint;
        // Points are numbered from 1, so index 0 is refused. The index is checked against the
        // point count and the vector's size, because it is used to reach into the vector directly.
        if (jaw && k >= 1 && k <= jaw->PointCount() && k < int(jaw->points.size())) {
            vx::pano::ArchPoint& p = jaw->points[std::size_t(k)];
            if (delta == 0) {
                // Opposite flags cancel out. Right and up together give x + 1 and y - 1, as y
                // grows downwards. Left and right together move nothing, leave moved false, and so
                // clear the flags at the end.
                p.x += right - left;
                p.y += down - up;
                moved = right != left || down != up;
            } else {
                // Along the arch normal nearest the point; without the jaw's normals the point stays.
                const int n = FindNearestNormal(jaw->normals, jaw->NormalCount() + 1, p.x, p.y);
                if (n >= 1) {
                    const vx::pano::ArchNormal& normal = jaw->normals[std::size_t(n)];
                    const PointShift shift = WheelPointShift(delta, normal.dx, normal.dy);
                    p.x += shift.dx;
                    p.y += shift.dy;
                    moved = shift.dx != 0 || shift.dy != 0;
                }
            }
            if (moved) {
                // The curve is derived from the points, so it has to be rebuilt before anything
                // that uses it. Only then are the sections renumbered and the screen painted.
                vx::pano::InterpolateArchCurve(jaw->points, jaw->curve);
                SectionNumberingChanged();
                OnPaint();
                // Setting a timer again under the same id restarts it, so during a run of moves
                // TIMER_POINT_MOVED waits until TIMER_POINT_MOVED_MS have passed since the last
                // one.
                SetTimer(TIMER_POINT_MOVED, TIMER_POINT_MOVED_MS);
            }
        }
    }
    // Without a point to move the arrows have nothing to repeat.
    if (!moved && delta == 0)
        ClearArrowKeys();
}

// --- The wheel -----------------------------------------------------------------------------------------------------

void CvPanDialog::OnMouseWheelOverPane(WPARAM wParam, LPARAM)
{
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    const bool ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
    const bool shift = (LOWORD(wParam) & MK_SHIFT) != 0;
    const int slot = m_nActiveSlot;
    if (slot == kPanoSlot || slot == kZcfSlot) {
        if (!m_pSectionControl)
            return;
        // The step depends on the section spacing, the voxel size and the modifier keys, and the
        // curve length is passed along with them.
        int position = SectionWheelPosition(m_pSectionControl->m_nPosition, m_pSectionControl->m_dSpacing,
                                            m_Data.voxelSize, delta, ctrl, shift, m_nCurveLength);
        // The control's own position is compared before and after the move, not the requested one.
        // A move that leaves the centre section in place therefore costs no redraw.
        const int before = m_pSectionControl->m_nPosition;
        MoveCentreSection(position);
        if (m_pSectionControl->m_nPosition == before)
            return;
        m_nDragMode = 0;
        if (theApp.m_bNerveCanalOverlay)
            RedrawCrossSections(true);
        OnPaint();
        return;
    }
    if (slot == kSectionSlot || slot == kAxialSlot) {
        if (!m_pAxialControl)
            return;
        const int slice = AxialWheelSlice(m_pAxialControl->m_nPosition, delta, ctrl, shift, m_Data.sliceCount);
        if (slice == m_pAxialControl->m_nPosition)
            return;
        // The control and m_nAxialSlice have to stay equal, since AxialPointToVolume reads the
        // first and falls back on the second. Both are set before ComputeAxialSlab, which takes no
        // slice argument.
        m_pAxialControl->m_nPosition = slice;
        m_nAxialSlice = slice;
        ComputeAxialSlab();
        DrawNerveCanalOverlay(3);
        RedrawCrossSections(true);
        ComputeAxialSlab();
        return;
    }
    // Any slot not served above ends here, and without a 3D view the wheel does nothing.
    if (m_p3DView)
        m_p3DView->ShiftThresholds(ThresholdWheelShift(delta, ctrl, shift));
}

// --- Marks by the right button -------------------------------------------------------------------------------------

BOOL CvPanDialog::AxialPointToVolume(CPoint client, VolumePoint& out)
{
    // Both widths are tested so that the zoom below is neither a division by zero nor zero itself.
    // On this early return the output is left untouched.
    if (m_nAxialWidth <= 0 || m_rcAxialImage.Width() <= 0)
        return FALSE;
    // One zoom serves both axes. With a 512-pixel image drawn 768 wide it is 1.5, and a click 31
    // pixels right of the image's edge gives 31 / 1.5 + 0.5 = 21.17, which is column 21.
    const double zoom = double(m_rcAxialImage.Width()) / m_nAxialWidth;
    VolumePoint p;
    p.x = static_cast<int>((client.x - m_rcAxialImage.left) / zoom + 0.5);
    p.y = static_cast<int>((client.y - m_rcAxialImage.top) / zoom + 0.5);
    p.z = m_pAxialControl ? m_pAxialControl->m_nPosition : m_nAxialSlice;
    double v[3] = {p.x, p.y, p.z};
    // The limits are tested after the rotation, so a point inside the picture as shown can still
    // fall outside the volume. The output is filled in that case too, so callers have to look at
    // the result.
    RotatePoint(v, true);
    p = {v[0], v[1], v[2]};
    out = p;
    return p.x >= 0 && p.x <= m_Data.columns - 1 && p.y >= 0 && p.y <= m_Data.rows - 1 && p.z >= 0
                   && p.z <= m_Data.sliceCount - 1
               ? TRUE
               : FALSE;
}

// Side 0 is the left canal and any other value the right one. OnContextMenu asks only after it has
// found that the nerve-canal points exist.
BOOL CvPanDialog::HasSidePoints(int side)
{
    const NerveCanalSet set = NerveCanalSetOf(theApp.m_pNerveCanalPoints);
    return (side == 0 ? set.left : set.right).empty() ? FALSE : TRUE;
}

// --- Pane menus ----------------------------------------------------------------------------------------------------

void CvPanDialog::OnPaneRButtonDown(int, CPoint) {}

// The pane's menu (or the nerve mark) comes once, with the context-menu message of the same release.
void CvPanDialog::OnPaneRButtonUp(int, CPoint) {}

// The position is in screen coordinates, with (-1, -1) standing for a menu called from the
// keyboard. The slot under it decides everything that follows: a nerve mark while marking, a
// label's menu when a measurement label was hit, and otherwise the menu of the pane or the 3D
// view.
void CvPanDialog::OnContextMenu(CPoint q)
{
    if (q.x == -1 && q.y == -1) {
        // From the keyboard: just inside the screen's top-left corner.
        const QPoint corner = mapToGlobal(QPoint(5, 5));
        q = CPoint(corner.x(), corner.y());
    }
    KillTimer(TIMER_FLASH_MARKING);
    const QPoint local = mapFromGlobal(QPoint(q.x, q.y));
    const int slot = SlotAtScreenPoint(CPoint(local.x(), local.y()));
    m_nActiveSlot = slot;
    // Slots without a pane of their own fall back on the panoramic pane. The point mapped to it
    // has no effect for them, because HitTestMeasurementLabel answers -1 for such a slot.
    const int paneId = slot == kAxialSlot ? IDC_AXIAL_PANE : slot == k3DSlot ? IDC_3D_PANE : IDC_PANO_PANE;
    const QWidget* paneWidget = GetDlgItemWidget(paneId);
    const QPoint paneLocal = paneWidget ? paneWidget->mapFromGlobal(QPoint(q.x, q.y)) : QPoint();
    const CPoint panePoint(paneLocal.x(), paneLocal.y());

    if (m_bNerveMarking) {
        // The mark goes where the pane shows it; a point outside the volume (or a pane without marks) only beeps.
        if (slot == kPanoSlot || slot == kZcfSlot || slot == kAxialSlot)
            MarkNervePointOnPane(paneId, panePoint);
        else
            MessageBeep(MB_ICONWARNING);
        return;
    }

    if (slot == kPanoSlot || slot == kZcfSlot || slot == kAxialSlot) {
        const CSliceControl* marker = slot == kAxialSlot ? m_pAxialControl.get() : m_pLayerControl.get();
        const QString name = slot == kPanoSlot ? QStringLiteral("IMP^PAN") : slot == kZcfSlot ? QStringLiteral("IMP^ZCF")
                                                                                           : QStringLiteral("IMP^AX");
        // Display mode 1 gives the ending ^R^ and everything else ^X^, also when the control is
        // missing. An axial pane in mode 1 reports IMP^AX^R^.
        const bool radiograph = marker && marker->m_nDisplayMode == 1;
        if (m_fnSetViewContext)
            m_fnSetViewContext(name + (radiograph ? QStringLiteral("^R^") : QStringLiteral("^X^")), slot, 0);
    }

    CMenuEx menu(this);
    CMenu* popup = nullptr;
    // Distances are tested first, and a hit there sets the HU number to -1, so at most one of the
    // two is above 0. Both are kept as members because the menu's command handlers read them to
    // find the record.
    m_nSelDistance = HitTestMeasurementLabel(slot, panePoint, true);
    m_nSelHUStat = m_nSelDistance > 0 ? -1 : HitTestMeasurementLabel(slot, panePoint, false);
    if (m_nSelDistance > 0 || m_nSelHUStat > 0) {
        const bool distance = m_nSelDistance > 0;
        if (!menu.LoadMenu(distance ? IDR_PANE_DISTANCE_MENU : IDR_PANE_HU_MENU) || !(popup = menu.GetSubMenu(0)))
            return;
        const vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
        // Records are numbered from 1 and their first byte is 0 when inactive. The first record
        // speaks for the whole list: if it is inactive, the item offers activation and the two
        // removals are greyed. The item keeps its id, so OnInactivateAllMeasurements serves both
        // captions.
        if ((distance ? records.distance[1][0] : records.hu[1][0]) == 0) {
            popup->ModifyMenu(ID_INACTIVATE_PANE, MF_BYCOMMAND | MF_STRING, ID_INACTIVATE_PANE,
                              vx::res::LoadString(distance ? IDS_ACTIVATE_DISTANCES : IDS_ACTIVATE_HU));
            popup->EnableMenuItem(ID_REMOVE_ALL_PANE, MF_BYCOMMAND | MF_GRAYED);
            popup->EnableMenuItem(ID_REMOVE_PANE, MF_BYCOMMAND | MF_GRAYED);
        }
    } else if (slot == kPanoSlot || slot == kZcfSlot || slot == kAxialSlot) {
        if (!menu.LoadMenu(IDR_PANE_MENU) || !(popup = menu.GetSubMenu(0)))
            return;
        const bool hasPicture = slot == kAxialSlot ? !m_psAxialSlab.empty()
                                                   : (slot == kZcfSlot ? m_psZcfImage != nullptr : !m_psPanoImage.empty());
        if (hasPicture) {
            // The axial pane has its own stored filter and the two panoramic pictures share
            // another. If nothing is stored the value is 1, which checks command 35081.
            const int filter = int(theApp.GetProfileInt(QStringLiteral("FilterSettings"),
                                                        slot == kAxialSlot ? QStringLiteral("Imp1") : QStringLiteral("Imp2"), 1));
            for (const FilterItem& f : kFilterItems)
                if (f.value == filter)
                    popup->CheckMenuItem(f.command, MF_BYCOMMAND | MF_CHECKED);
        }
        if (m_bDistanceMode)
            popup->CheckMenuItem(ID_DISTANCE, MF_BYCOMMAND | MF_CHECKED);
        if (m_bHUMode)
            popup->CheckMenuItem(ID_HU_STATISTICS, MF_BYCOMMAND | MF_CHECKED);
        if (m_bHashMarks)
            popup->ModifyMenu(ID_TOGGLE_HASH_MARKS, MF_BYCOMMAND | MF_STRING, ID_TOGGLE_HASH_MARKS,
                              vx::res::LoadString(IDS_HASH_MARKS_OFF));
        // Without nerve-canal points, the overlay, its intensity and the whole removal sub-menu
        // are greyed. With points, the intensity item needs the overlay on, and each removal needs
        // the points it would remove.
        if (theApp.m_pNerveCanalPoints) {
            if (theApp.m_bNerveCanalOverlay)
                popup->CheckMenuItem(ID_OVERLAY_NERVE_CANAL, MF_BYCOMMAND | MF_CHECKED);
            else
                popup->EnableMenuItem(ID_CHANGE_OVERLAY_INTENSITY, MF_BYCOMMAND | MF_GRAYED);
            if (m_bNerveMarking) {
                for (UINT id : {ID_REMOVE_BOTH, ID_REMOVE_LEFT, ID_REMOVE_RIGHT})
                    popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
            } else {
                // Removing both needs points on both sides. With marks only on the left, the left
                // item stays usable while the right and the combined ones are greyed.
                const bool left = HasSidePoints(0), right = HasSidePoints(1);
                if (!left)
                    popup->EnableMenuItem(ID_REMOVE_LEFT, MF_BYCOMMAND | MF_GRAYED);
                if (!right)
                    popup->EnableMenuItem(ID_REMOVE_RIGHT, MF_BYCOMMAND | MF_GRAYED);
                if (!left || !right)
                    popup->EnableMenuItem(ID_REMOVE_BOTH, MF_BYCOMMAND | MF_GRAYED);
            }
        } else {
            popup->EnableMenuItem(ID_OVERLAY_NERVE_CANAL, MF_BYCOMMAND | MF_GRAYED);
            popup->EnableMenuItem(ID_CHANGE_OVERLAY_INTENSITY, MF_BYCOMMAND | MF_GRAYED);
            // A sub-menu has no command id of its own, so it can only be greyed by position, and
            // its caption is used to find that.
            const int removal = SubMenuPosition(popup, QStringLiteral("Remove Nerve Canal Estimation"));
            if (removal >= 0)
                popup->EnableMenuItem(UINT(removal), MF_BYPOSITION | MF_GRAYED);
        }
        // While the marking instructions exist, the estimation cannot be started a second time
        // from the menu.
        if (m_pMarkInstructions)
            popup->EnableMenuItem(ID_ESTIMATE_NERVE_CANAL, MF_BYCOMMAND | MF_GRAYED);
        GreyUnhandledMainCommands(popup,
                                  {vx::pipeline::kSaveAsJpegCommand, vx::pipeline::kOpenOutputFolderCommand});
    } else if (slot == k3DSlot && m_p3DView) {
        if (!menu.LoadMenu(IDR_3D_MENU) || !(popup = menu.GetSubMenu(0)))
            return;
        // The flag picks one of two items, so exactly one of them carries the check mark.
        popup->CheckMenuItem(m_bShowSectionVolume ? ID_SHOW_SECTION_VOLUME : ID_SHOW_VOLUME, MF_BYCOMMAND | MF_CHECKED);
    }
    // No menu was chosen, as over a cross-section, over empty space, or over the 3D pane without a
    // view.
    if (!popup)
        return;
    // The screen owns its menus: their commands come back to it (the main window's are passed on).
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, q.x, q.y, this);
}

void GreyUnhandledMainCommands(CMenu* popup, std::initializer_list<UINT> ids)
{
    // If the parent is missing or is not a CDialogEx, the cast gives null and all the listed items
    // are greyed, because nothing can confirm that they are handled.
    const auto* main = dynamic_cast<const CDialogEx*>(g_pImplantParent);
    for (UINT id : ids)
        if (!main || !main->IsCommandHandled(id))
            popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
}

// TRUE tells the caller that the id is used up; FALSE leaves it to others. The overlay, marking
// and 3D commands are not dealt with here and give FALSE.
BOOL CvPanDialog::OnMeasureOrMenuCommand(UINT id)
{
    switch (id) {
    case ID_DISTANCE: OnDistance(); return TRUE;
    case ID_HU_STATISTICS: OnHUStatistics(); return TRUE;
    case ID_REMOVE_PANE: OnRemoveMeasurement(); return TRUE;
    case ID_REMOVE_ALL_PANE: OnRemoveAllMeasurements(); return TRUE;
    case ID_INACTIVATE_PANE: OnInactivateAllMeasurements(); return TRUE;
    case ID_REMOVE_SECTION: OnRemoveSectionMeasurement(); return TRUE;
    case ID_REMOVE_ALL_SECTION: OnRemoveAllSectionMeasurements(); return TRUE;
    case ID_INACTIVATE_SECTION: OnInactivateAllSectionMeasurements(); return TRUE;
    default: break;
    }
    for (UINT main : kMainWindowCommands) {
        if (id == main) {
            // The command is posted, not sent, so it runs after this handler has returned. The id
            // counts as handled even when there is no parent to receive it.
            if (g_pImplantParent)
                g_pImplantParent->PostMessage(WM_COMMAND, id, 0);
            return TRUE;
        }
    }
    return FALSE;
}
