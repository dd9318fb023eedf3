// Small services that tie the Implant screen's panes together: the cross-reference marker shown while its key is held
// over the axial pane, the panoramic position of a volume point, the marker of the selected control point's column,
// the window/level readout of the pane under the mouse and the in-plane preview of a pane while the volume turns.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/Format.h"
#include "platform/ui/DC.h"
#include "screens/implant/vPanOrthos.h"
#include "screens/preview/model/PreviewMouse.h"
#include "uikit/SliceControl.h"

#include <algorithm>
#include <cmath>

using namespace vx::implant;

namespace {
constexpr COLORREF kYellow = 0x00FFFF;
constexpr int kCrossRefDot = 6;
// Stands in for both slice numbers when there is no axial slice control to read a position from.
constexpr double kNoSlice = -9999.0;
} // namespace

// Takes a point in the screen's client coordinates and, when it falls on the visible axial
// picture, stores the two ends of a line through the slab there: same column and row, different
// slices. UpdateCrossRefMarker and DrawPaneMarkers read those ends. The width checks come first
// because both widths go into the zoom that the point is divided by.
BOOL CvPanDialog::TrackAxialCrossRef(int x, int y)
{
    const QWidget* pane = GetDlgItemWidget(IDC_AXIAL_PANE);
    if (!pane || m_nAxialWidth <= 0 || m_rcAxialImage.Width() <= 0)
        return FALSE;
    // The axial picture in the screen's client coordinates.
    const QPoint at = pane->geometry().topLeft();
    CRect picture = m_rcAxialImage;
    picture.OffsetRect(at.x(), at.y());
    // A magnified or shifted picture can reach past the pane, so what counts is the part inside
    // it. The source is passed as a copy because the result overwrites the same rectangle.
    picture.IntersectRect(CRect(picture), CRect(at.x(), at.y(), at.x() + pane->width(), at.y() + pane->height()));
    if (!picture.PtInRect(CPoint(x, y)))
        return FALSE;
    // Screen pixels per picture pixel: a 512-pixel picture drawn 1024 wide gives 2, so a point 101
    // pixels from its left edge is column 50.
    const double zoom = double(m_rcAxialImage.Width()) / m_nAxialWidth;
    const int ix = static_cast<int>((x - (m_rcAxialImage.left + at.x())) / zoom);
    const int iy = static_cast<int>((y - (m_rcAxialImage.top + at.y())) / zoom) - 1;
    double top = kNoSlice, bottom = kNoSlice;
    if (m_pAxialControl && ix >= 0) {
        // Whole-number half: at position 40 a thickness of 5 gives slices 42 and 38, and a
        // thickness of 1 puts both ends on slice 40.
        const int half = AxialThickness() / 2;
        top = m_pAxialControl->m_nPosition + half;
        bottom = m_pAxialControl->m_nPosition - half;
    }
    if (ix < 0) {
        m_bCrossRefInside = 0;
        return FALSE;
    }
    m_adCrossRefAxial[0][0] = m_adCrossRefAxial[1][0] = ix;
    m_adCrossRefAxial[0][1] = m_adCrossRefAxial[1][1] = iy;
    m_adCrossRefAxial[0][2] = top;
    m_adCrossRefAxial[1][2] = bottom;
    m_bCrossRefInside = 1;
    return TRUE;
}

// Needs the axial ends that TrackAxialCrossRef stored. Each end is a single point, so its slice is
// passed as both z1 and z2; the sample index is not kept.
void CvPanDialog::UpdateCrossRefMarker()
{
    for (int k = 0; k < 2; ++k) {
        int index = -1;
        VolumeToPano(m_adCrossRefAxial[k][0], m_adCrossRefAxial[k][1], m_adCrossRefAxial[k][2],
                     m_adCrossRefAxial[k][2], m_adCrossRefPano[k], &index);
    }
    OnPaint();
    for (CvPanOrthos* cell : m_pOrthoWindows)
        if (cell)
            cell->update();
}

// Searches the arch tables of the jaw on show. Both outputs may be null; pOut needs room for three
// values in the order column, offset, row. Without panoramic data it writes a default position and
// index -1 and returns FALSE.
BOOL CvPanDialog::VolumeToPano(double x, double y, double z1, double z2, double* pOut, int* pIndex)
{
    PanoPosition position;
    int index = -1;
    if (m_Data.pano) {
        const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
        index = vx::implant::VolumeToPano(jaw, x, y, z1, z2, m_dPanoZoom > 0.0 ? m_dPanoZoom : 1.0, position);
    }
    if (pOut) {
        pOut[0] = position.column;
        pOut[1] = position.offset;
        pOut[2] = position.row;
    }
    if (pIndex)
        *pIndex = index;
    return index >= 0 ? TRUE : FALSE;
}

int CvPanDialog::FindSampleNearControlPoint()
{
    if ((m_nLastDragMode != 5 && m_nLastDragMode != 6) || m_nSelectedPoint < 1 || !m_Data.pano)
        return -1;
    // Only a point of the jaw the screen shows.
    const bool mandible = m_nLastHoverJaw != 2;
    if (mandible != m_Data.mandible)
        return -1;
    const vx::pano::ArchTables& jaw = mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
    // Points are numbered from 1, so the vector needs one more entry than the highest number used:
    // with 8 points and 9 entries, point 8 is the last one accepted.
    if (m_nSelectedPoint > jaw.PointCount() || m_nSelectedPoint >= int(jaw.points.size()))
        return -1;
    const vx::pano::ArchPoint& p = jaw.points[std::size_t(m_nSelectedPoint)];
    return FindSampleNear(jaw.curve, p.x, p.y);
}

void CvPanDialog::ShowPaneWindowLevel(int slot)
{
    QString window = QStringLiteral("-"), level = QStringLiteral("-");
    // The slot is checked before it indexes the application's tables; any other slot leaves both
    // readouts as dashes.
    if (slot == kPanoSlot || slot == kSectionSlot || slot == kAxialSlot || slot == kZcfSlot) {
        const ViewModeRecord& view = theApp.m_aViewMode[slot];
        if (IsWindowLevelPairIndex(view.nMode, view.nJaw)) {
            const WindowLevelPair pair = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
            window = vx::Format(u"%d", int(pair.sWindow));
            level = vx::Format(u"%d", int(pair.sLevel));
        }
    }
    m_pWindowText.SetWindowText(window);
    m_pLevelText.SetWindowText(level);
}

// Turns the pane's display buffer in place, choosing the zoomed buffer when it is ready and
// filled. The angle is the total since the turn began, not a step: calls with 10 and then 15
// degrees show 15, not 25.
void CvPanDialog::PreviewPaneRotation(int slot, double degrees)
{
    std::vector<BYTE>* display = nullptr;
    int width = 0, height = 0;
    if (slot == kAxialSlot) {
        const bool zoomed = m_bAxialZoomReady && !m_pAxialZoomDisplay.empty();
        display = zoomed ? &m_pAxialZoomDisplay : &m_pAxialDisplay;
        width = zoomed ? m_nAxialZoomWidth : m_nAxialWidth;
        height = zoomed ? m_nAxialZoomHeight : m_nAxialHeight;
    } else if (slot == kPanoSlot) {
        const bool zoomed = m_bPanoReady && !m_pPanoZoomDisplay.empty();
        display = zoomed ? &m_pPanoZoomDisplay : &m_pPanoDisplay;
        width = zoomed ? m_nPanoZoomWidth : m_nPanoWidth;
        height = zoomed ? m_nPanoZoomHeight : m_nPanoHeight;
    } else if (slot == kZcfSlot) {
        const bool zoomed = m_bZcfReady && !m_pZcfZoomDisplay.empty();
        display = zoomed ? &m_pZcfZoomDisplay : &m_pZcfDisplay;
        width = zoomed ? m_nZcfZoomWidth : m_nZcfImageWidth;
        height = zoomed ? m_nZcfZoomHeight : m_nZcfImageHeight;
    }
    // The buffer must hold four bytes per pixel, so 512 x 512 needs 1,048,576 bytes. The cast
    // makes the product a size_t before it can overflow an int.
    if (!display || width <= 0 || height <= 0 || display->size() < std::size_t(width) * height * 4)
        return;
    // The turn is always made from the picture as it was when it began.
    if (m_nRotationHoldSlot != slot || m_pRotationHold.size() != display->size()) {
        // A new copy is taken when the pane or the buffer size changes. A picture replaced by one
        // of equal size is not noticed, so EndPaneRotationPreview has to come between two turns.
        m_pRotationHold = *display;
        m_nRotationHoldSlot = slot;
    }
    vx::preview::RotateHeldPicture(m_pRotationHold.data(), display->data(), width, height, 4,
                                   degrees * 3.14159265358979323846 / 180.0);
    OnPaint();
}

// Drops the held copy so that the next preview starts from the current display buffer. The turned
// pixels stay in that buffer until something else redraws it.
void CvPanDialog::EndPaneRotationPreview()
{
    m_pRotationHold.clear();
    m_nRotationHoldSlot = -1;
}

void CvPanDialog::DrawPaneMarkers(CDC* dc, int slot, CPoint origin, double zoom, int)
{
    if (!dc || !(zoom > 0.0))
        return;
    if (slot == kAxialSlot && m_bCrossRefInside) {
        const int cx = origin.x + static_cast<int>(m_adCrossRefAxial[0][0] * zoom);
        const int cy = origin.y + static_cast<int>(m_adCrossRefAxial[0][1] * zoom);
        dc->FillSolidRect(cx - kCrossRefDot / 2, cy - kCrossRefDot / 2, kCrossRefDot, kCrossRefDot, kYellow);
        return;
    }
    if (slot != kPanoSlot)
        return;
    // `origin` stands where the volume's first slice would be: a slice's row is origin.y + slice x zoom.
    if (m_bCrossRefInside && m_adCrossRefPano[0][0] > -999.0 && m_adCrossRefPano[1][0] > -999.0) {
        CPen pen(PS_SOLID, kCrossRefDot, kYellow);
        CPen* old = dc->SelectObject(&pen);
        dc->MoveTo(origin.x + static_cast<int>(m_adCrossRefPano[0][0] * zoom),
                   origin.y + static_cast<int>(m_adCrossRefPano[0][2] * zoom));
        dc->LineTo(origin.x + static_cast<int>(m_adCrossRefPano[1][0] * zoom),
                   origin.y + static_cast<int>(m_adCrossRefPano[1][2] * zoom));
        // The old pen goes back before the local one is destroyed, since a GDI object must not be
        // deleted while it is selected.
        dc->SelectObject(old);
    }
    const int sample = FindSampleNearControlPoint();
    if (sample >= 1) {
        const QWidget* pane = GetDlgItemWidget(IDC_PANO_PANE);
        // Samples count from 1, so sample 1 falls on the picture's left edge and sample 41 at zoom
        // 1.5 lies 60 pixels to its right.
        const int x = origin.x + static_cast<int>((sample - 1) * zoom);
        CPen pen(PS_DOT, 1, kYellow);
        CPen* old = dc->SelectObject(&pen);
        dc->MoveTo(x, 0);
        dc->LineTo(x, pane ? pane->height() : origin.y + static_cast<int>(m_nPanoHeight * zoom));
        dc->SelectObject(old);
    }
}
