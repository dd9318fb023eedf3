/*
 * Draws a slice marker, a box with tick lines and grips, together with the lines that show its
 * slices on an image pane, and opens the display-mode menu for it. Draw picks one of three forms
 * by the control's kind: an upright line with the marker moving sideways, a level line with the
 * marker moving up and down, or a marker turned by 45 degrees without lines. The forms place a
 * local copy of the stored marker rectangle from the position, scale and view rectangle, so these
 * must be current before Draw. While painting they also store the grip points, and the first two
 * the line ends, so those members describe the last drawing.
 */
#include "uikit/SliceControl.h"

#include "platform/Format.h"
#include "platform/ui/DC.h"
#include "platform/ui/WndBase.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr UINT IDS_THICKNESS_LABEL = 6177;
constexpr UINT IDS_SPACING_LABEL = 6178;
constexpr UINT IDS_LABEL_MM_FORMAT = 5667;
// Grips wider than this are drawn at 0.7 of the marker's smaller side.
constexpr int kMaxTickGrip = 8;
constexpr int kCircleRadius = 4;

// Cuts towards zero: 2.7 gives 2 and -2.7 gives -2. Adding 0.5 before the call therefore rounds to
// the nearest pixel only for values that are not negative.
int Trunc(double v)
{
    return static_cast<int>(v);
}

// A circle of the grips: an arc through a full turn in the square around the centre.
void Circle(CDC* dc, CPoint c)
{
    dc->Arc(c.x - kCircleRadius, c.y - kCircleRadius, c.x + kCircleRadius, c.y + kCircleRadius, c.x + kCircleRadius,
            c.y, c.x + kCircleRadius, c.y);
}

void Line(CDC* dc, int x0, int y0, int x1, int y1)
{
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

// Selects a pen for its lifetime and restores the previous one.
class ScopedPen {
public:
    ScopedPen(CDC* dc, int style, int width, COLORREF colour) : m_dc(dc), m_pen(style, width, colour)
    {
        // The destructor body runs before m_pen is destroyed, so the device context has its former
        // pen back by the time this one goes. Pens must be released in reverse order of selection,
        // which the block scopes in the drawing methods ensure.
        m_old = dc->SelectObject(&m_pen);
    }
    ~ScopedPen() { m_dc->SelectObject(m_old); }

private:
    CDC* m_dc;
    CPen m_pen;
    CPen* m_old;
};

} // namespace

// With y growing downwards a positive angle turns clockwise on the screen. The offset from the
// centre is truncated, not the final coordinate: the point 10 pixels right of the centre turned by
// -45 degrees lands 7 right and 7 up.
CPoint RotatePointDegrees(int x, int y, CPoint centre, double degrees)
{
    const double a = degrees / 180.0 * std::numbers::pi;
    const double dx = x - centre.x, dy = y - centre.y;
    return CPoint(centre.x + Trunc(std::cos(a) * dx - std::sin(a) * dy),
                  centre.y + Trunc(std::cos(a) * dy + std::sin(a) * dx));
}

CSliceControl::CSliceControl(CWndBase* owner, int markerLeft, int markerTop, int markerRight, int markerBottom,
                             int kind, int position, double thicknessMm, double spacingMm, int ticks, BYTE hideBand,
                             int viewLeft, int viewTop, int viewRight, int viewBottom, BYTE onPanoramicPane,
                             BYTE slabEdges, double scale, BYTE secondCircle, COLORREF lineColour, int offsetX,
                             int offsetY, BYTE noLine, int firstIndex, double voxelSize)
    : m_nKind(kind), m_crLines(lineColour), m_bHideBand(hideBand), m_pOwner(owner), m_nPosition(position),
      m_nTicks(ticks), m_dThickness(thicknessMm), m_dSpacing(spacingMm), m_dScale(scale),
      m_rcView(viewLeft, viewTop, viewRight, viewBottom), m_rcMarker(markerLeft, markerTop, markerRight, markerBottom),
      m_bOnPanoramicPane(onPanoramicPane), m_bSlabEdges(slabEdges), m_bSecondCircle(secondCircle),
      m_bNoLine(noLine), m_nFirstIndex(firstIndex), m_nOffsetX(offsetX), m_nOffsetY(offsetY),
      m_dVoxelSize(voxelSize)
{
    // Converts millimetres to whole voxels, before any display scale: 1.0 mm at a voxel size of
    // 0.3 gives 3. The check avoids a division by zero. SetGeometry and SetLayout do not recompute
    // these counts, since a zoom leaves them unchanged.
    if (voxelSize > 0.0) {
        m_nSpacingPixels = Trunc(spacingMm / voxelSize);
        m_nThicknessPixels = Trunc(thicknessMm / voxelSize);
    }
}

CSliceControl::~CSliceControl() = default;

// Takes over a new zoom or pane size without touching the marker rectangle or the position.
// Nothing is repainted here; the grip points and line ends stay as they were until the next Draw.
void CSliceControl::SetGeometry(double scale, int viewLeft, int viewTop, int viewRight, int viewBottom, int offsetX,
                                int offsetY)
{
    m_dScale = scale;
    m_rcView = CRect(viewLeft, viewTop, viewRight, viewBottom);
    m_nOffsetX = offsetX;
    m_nOffsetY = offsetY;
}

void CSliceControl::SetLayout(double scale, int markerLeft, int markerTop, int markerRight, int markerBottom,
                              int viewLeft, int viewTop, int viewRight, int viewBottom, int offsetX, int offsetY)
{
    m_rcMarker = CRect(markerLeft, markerTop, markerRight, markerBottom);
    SetGeometry(scale, viewLeft, viewTop, viewRight, viewBottom, offsetX, offsetY);
}

// Distance between neighbouring ticks, kept fractional. The first and last tick lie on the
// marker's edges, so n ticks make n - 1 gaps: 5 ticks on a width of 100 give 25. Below two ticks a
// whole side is returned, which avoids dividing by zero.
double CSliceControl::TickStep(const CRect& m) const
{
    const bool vertical = m_nKind == 2;
    if (m_nTicks >= 2)
        return double(vertical ? m.bottom - m.top : m.right - m.left) / (m_nTicks - 1);
    return m_nKind == 1 ? m.right - m.left : m.bottom - m.top;
}

// Normally the grip is as wide as one tick gap. A gap of 25 on a marker of 100 x 24 exceeds the
// limit of 8, so the grip becomes 0.7 * 24, cut to 16; a gap of 6 stays 6.
int CSliceControl::GripSize(const CRect& m, double step) const
{
    int g = Trunc(step);
    if (g > kMaxTickGrip && (m_nKind == 1 || m_nKind == 2))
        g = Trunc(0.7 * std::min(m.right - m.left, m.bottom - m.top));
    return g;
}

QString CSliceControl::ThicknessText() const
{
    return vx::Format(vx::res::LoadString(IDS_LABEL_MM_FORMAT), vx::res::LoadString(IDS_THICKNESS_LABEL), m_dThickness);
}

QString CSliceControl::SpacingText() const
{
    return vx::Format(vx::res::LoadString(IDS_LABEL_MM_FORMAT), vx::res::LoadString(IDS_SPACING_LABEL), m_dSpacing);
}

// An unknown kind or a null device context draws nothing and leaves the stored grip points and
// line ends untouched.
void CSliceControl::Draw(CDC* dc)
{
    if (!dc)
        return;
    switch (m_nKind) {
    case 1: DrawVertical(dc); break;
    case 2: DrawHorizontal(dc); break;
    case 3: DrawTurned(dc); break;
    default: break;
    }
}

void CSliceControl::DrawVertical(CDC* dc)
{
    const double s = m_dScale;
    const int n = m_nTicks;
    // The frame and ticks use colourA, the grips colourB; highlighting swaps the two.
    const COLORREF colourA = m_bHighlight ? m_crActive : m_crNormal;
    const COLORREF colourB = m_bHighlight ? m_crNormal : m_crActive;
    // The offsets below go to this copy. Moving m_rcMarker itself would let the marker drift
    // further with every repaint.
    CRect m = m_rcMarker;
    const double c = TickStep(m);
    const int g = GripSize(m, c);

    // Position 200 at scale 0.5 in a view starting at 10 gives 110. With the half-spacing shift
    // and a spacing of 10 voxels, p moves left by 3 to 107, and the slice line, drawn at p + 2,
    // comes back to 109, within a pixel of the position.
    int p = Trunc(m_nPosition * s) + m_rcView.left;
    if (m_bHalfSpacingShift)
        p -= Trunc(m_nSpacingPixels * 0.5 * s + 0.5);
    int centreX = (m.left + m.right) / 2;
    const int halfSpacing = m_bHalfSpacingShift ? Trunc(m_nSpacingPixels * s * 0.5) : 0;
    CBrush* oldBrush = nullptr;
    if (m_bShowMarker) {
        // This first move decides the place only when m_bNoCentre is set; otherwise the next one
        // puts the marker's centre on p, whatever was added here.
        m.OffsetRect(Trunc(m_nPosition * s - (m_rcView.right - m_rcView.left) / 2) + m_nOffsetX, 0);
        if (!m_bNoCentre) {
            m.OffsetRect(p - (m.left + m.right) / 2, 0);
            // Half a tick gap is taken off here and added again in centreX, so the circle lands on
            // the slice line while the marker's middle falls half a gap beside it.
            if (m_bHalfSpacingShift)
                m.OffsetRect(Trunc(m_nSpacingPixels * s * 0.5 - c * 0.5), 0);
        }
        const int centreY = (m.bottom - m.top) / 2 + m.top;
        {
            ScopedPen pen(dc, PS_SOLID, 2, colourA);
            // Rectangle fills its inside with the selected brush; the hollow one leaves the image
            // under the marker visible. The old brush is selected again before this one is
            // destroyed.
            CBrush hollow;
            hollow.CreateStockObject(NULL_BRUSH);
            oldBrush = dc->SelectObject(&hollow);
            dc->Rectangle(m.left, m.top, m.right, m.bottom);
            dc->SelectObject(oldBrush);
        }
        {
            ScopedPen pen(dc, PS_SOLID, 1, colourA);
            // Multiplying the fractional step, instead of adding up a truncated one, keeps the cut
            // below one pixel at every tick: a step of 33.3 gives 0, 33 and 66.
            for (int i = 0; i < n; ++i)
                Line(dc, m.left + Trunc(i * c), m.top, m.left + Trunc(i * c), m.bottom);
        }
        {
            ScopedPen pen(dc, PS_SOLID, 2, colourB);
            const POINT arrow[5] = {{m.left, m.bottom - 2},
                                    {m.left, m.top + 3},
                                    {m.left + Trunc(g / 2.0), centreY},
                                    {m.left + g, m.top + 2},
                                    {m.left + g, m.bottom - 2}};
            dc->Polyline(arrow, 5);
            m_ptArrowGrip = CPoint(m.left + Trunc(g / 2.0), centreY);
        }
        centreX = (m.left + m.right) / 2 + (m_bHalfSpacingShift ? Trunc(c * 0.5) : 0);
        {
            ScopedPen pen(dc, PS_SOLID, 3, colourB);
            m_ptCentreGrip = CPoint(centreX, (m.top + m.bottom) / 2);
            Circle(dc, m_ptCentreGrip);
        }
        {
            // The bar is a single line as thick as the grip. The lower bound of 1 matters when the
            // tick gap truncates to 0.
            ScopedPen pen(dc, PS_SOLID, std::max(g, 1), colourB);
            Line(dc, m.right - g, m.top + 6, m.right - g, m.bottom - 6);
            m_ptBarGrip = CPoint(m.right - g, centreY);
        }
    }
    // The lines stop 10 pixels above the marker, leaving room for the slanted connections drawn
    // below. The stored rectangle serves as well as the moved copy, because this method shifts the
    // marker only sideways.
    int e = m_rcView.bottom;
    if (m_bShowMarker)
        e = std::min(e, m_rcMarker.top - 10);
    // Half the width of the band of n slices, in voxels. For 5 slices 1.0 mm apart at 0.25 mm per
    // voxel it is 8; at scale 2 the outer lines fall at p - 15 and p + 16. Without a voxel size
    // both fall on p.
    const double half = (n - 1) * 0.5 * (m_dVoxelSize > 0.0 ? m_dSpacing / m_dVoxelSize : 0.0);
    const int b0 = p - Trunc(half * s - 0.5);
    const int b1 = Trunc(s * half + 0.5) + p;
    const int sliceX = p + halfSpacing;
    // Keeps the gaps of the dotted pens and the background of the captions from being painted over
    // the image. The former mode is restored at the end.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    {
        ScopedPen pen(dc, PS_DOT, 1, m_crLines);
        if (!m_bHideBand) {
            Line(dc, b0, m_rcView.top, b0, e);
            Line(dc, b1, m_rcView.top, b1, e);
        }
        Line(dc, sliceX, m_rcView.top, sliceX, e);
        if (m_bSlabEdges) {
            // Half the slab thickness in screen pixels: 3 mm at 0.25 mm per voxel and scale 2
            // gives 12 on either side. Unlike the band lines, these run the full height of the
            // view, past the marker.
            const int z = Trunc(m_dVoxelSize > 0.0 ? m_dThickness * 0.5 / m_dVoxelSize * s : 0.0);
            Line(dc, p - z, m_rcView.top, p - z, m_rcView.bottom);
            Line(dc, p + z, m_rcView.top, p + z, m_rcView.bottom);
        }
    }
    // Three x, y pairs: the lower ends of the left band line, the slice line and the right band
    // line. They are stored even when the band is hidden.
    m_anLines[0] = b0, m_anLines[1] = e, m_anLines[2] = sliceX, m_anLines[3] = e, m_anLines[4] = b1, m_anLines[5] = e;
    if (m_bShowMarker) {
        ScopedPen pen(dc, PS_SOLID, 1, m_crLines);
        if (!m_bHideBand)
            Line(dc, b0, e, m.left, m.top);
        Line(dc, sliceX, e, centreX, m.top);
        if (!m_bHideBand)
            Line(dc, b1, e, m.right, m.top);
    }
    // Captions are stacked above the marker in steps of its height. For a marker from 480 to 504
    // the spacing stands at 456 and the thickness at 432; with m_bThicknessOnly the thickness
    // takes the lower place and the spacing is left out.
    if (m_bThicknessOnly) {
        dc->TextOut(m.left, 2 * m.top - m.bottom, ThicknessText());
    } else if (m_bShowLabels) {
        dc->TextOut(m.left, m.top + 2 * (m.top - m.bottom), ThicknessText());
        dc->TextOut(m.left, 2 * m.top - m.bottom, SpacingText());
    }
    dc->SetBkMode(oldMode);
}

void CSliceControl::DrawHorizontal(CDC* dc)
{
    const double s = m_dScale;
    const int n = m_nTicks;
    const COLORREF colourA = m_bHighlight ? m_crActive : m_crNormal;
    const COLORREF colourB = m_bHighlight ? m_crNormal : m_crActive;
    CRect m = m_rcMarker;
    const double c = TickStep(m);
    const int g = GripSize(m, c);

    // Here the position counts from m_nFirstIndex: position 120 with first index 100 at scale 2 in
    // a view starting at 10 gives 50.
    const int p = Trunc((m_nPosition - m_nFirstIndex) * s) + m_rcView.top;
    if (m_bShowMarker) {
        // As in DrawVertical, this offset matters only with m_bNoCentre; otherwise the next move
        // centres the marker on p.
        m.OffsetRect(0, Trunc(s * m_nPosition) + m_nOffsetY - (m_rcView.bottom - m_rcView.top) / 2);
        if (!m_bNoCentre)
            m.OffsetRect(0, p - (m.bottom + m.top) / 2);
        const int middleX = (m.right - m.left) / 2 + m.left;
        {
            ScopedPen pen(dc, PS_SOLID, 2, colourA);
            CBrush hollow;
            hollow.CreateStockObject(NULL_BRUSH);
            CBrush* oldBrush = dc->SelectObject(&hollow);
            dc->Rectangle(m.left, m.top, m.right, m.bottom);
            dc->SelectObject(oldBrush);
        }
        {
            ScopedPen pen(dc, PS_SOLID, 1, colourA);
            for (int i = 0; i < n; ++i)
                Line(dc, m.left, m.top + Trunc(i * c), m.right, m.top + Trunc(i * c));
        }
        {
            ScopedPen pen(dc, PS_SOLID, 2, colourB);
            const POINT arrow[5] = {{m.left + 1, m.top + g},
                                    {m.left + 1, m.top},
                                    {middleX, m.top + Trunc(0.75 * g)},
                                    {m.right - 1, m.top},
                                    {m.right - 1, m.top + g}};
            dc->Polyline(arrow, 5);
            m_ptArrowGrip = CPoint(middleX, m.top + Trunc(0.5 * g));
        }
        {
            ScopedPen pen(dc, PS_SOLID, 3, colourB);
            m_ptCentreGrip = CPoint((m.left + m.right) / 2, (m.top + m.bottom) / 2);
            Circle(dc, m_ptCentreGrip);
        }
        {
            ScopedPen pen(dc, PS_SOLID, std::max(g, 1), colourB);
            Line(dc, m.left + 6, m.bottom - g, m.right - 6, m.bottom - g);
            m_ptBarGrip = CPoint(middleX, m.bottom - g);
        }
    }
    // The marker has moved only up or down, so the difference of the two right edges is zero and
    // the lines end 10 pixels left of it.
    int e = m_rcView.right;
    if (m_bShowMarker)
        e = std::min(e, m.left + (m_rcMarker.right - m.right) - 10);
    // The band shows the slab thickness here, not the slice spacing as in DrawVertical: 11 voxels
    // give 5 on either side, or 10 pixels at scale 2.
    const int h = Trunc(((m_nThicknessPixels - 1) / 2) * s);
    const int b0 = p - h, b1 = p + h;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (!m_bNoLine) {
        ScopedPen pen(dc, PS_DOT, 1, m_crLines);
        if (!m_bHideBand) {
            Line(dc, m_rcView.left, b0, e, b0);
            Line(dc, m_rcView.left, b1, e, b1);
        }
        Line(dc, m_rcView.left, p, e, p);
        if (m_bSlabEdges) {
            const int z = Trunc(m_dVoxelSize > 0.0 ? m_dThickness * 0.5 / m_dVoxelSize * s : 0.0);
            Line(dc, m_rcView.left, p - z, m_rcView.right, p - z);
            Line(dc, m_rcView.left, p + z, m_rcView.right, p + z);
        }
    }
    // The right-hand ends as x, y pairs, upper band line first. They are stored even when
    // m_bNoLine suppresses the lines themselves.
    m_anLines[0] = e, m_anLines[1] = b0, m_anLines[2] = e, m_anLines[3] = p, m_anLines[4] = e, m_anLines[5] = b1;
    if (m_bShowMarker && !m_bNoLine) {
        ScopedPen pen(dc, PS_SOLID, 1, m_crLines);
        if (!m_bHideBand)
            Line(dc, e, b0, m.left, m.top);
        Line(dc, e, p, m.left, (m.top + m.bottom) / 2);
        if (!m_bHideBand)
            Line(dc, e, b1, m.left, m.bottom);
    }
    if (m_bThicknessOnly || m_bShowLabels)
        dc->TextOut(m.left - 150, m.bottom - Trunc(c), ThicknessText());
    dc->SetBkMode(oldMode);
}

// Works out each point on an upright marker and then turns it by -45 degrees, counter-clockwise on
// the screen. It draws no slice lines and leaves m_anLines alone.
void CSliceControl::DrawTurned(CDC* dc)
{
    if (!m_bShowMarker)
        return;
    const int n = m_nTicks;
    const COLORREF colourA = m_bHighlight ? m_crActive : m_crNormal;
    const COLORREF colourB = m_bHighlight ? m_crNormal : m_crActive;
    CRect m = m_rcMarker;
    // The pivot is taken before the marker is shifted. The shift is therefore turned as well, and
    // the marker slides along a diagonal: a position of 100 moves it about 70 pixels right and 70
    // up. The position counts as pixels here, without the scale.
    const CPoint k((m.left + m.right) / 2, (m.top + m.bottom) / 2);
    m.OffsetRect(m_nPosition, 0);
    const double c = TickStep(m);
    const int centreY = (m.bottom - m.top) / 2 + m.top;
    const int centreX = (m.left + m.right) / 2;
    auto turn = [&](int x, int y) { return RotatePointDegrees(x, y, k, -45.0); };
    {
        ScopedPen pen(dc, PS_SOLID, 2, colourA);
        const CPoint a = turn(m.left, m.top), b = turn(m.right, m.top), cc = turn(m.right, m.bottom),
                     d = turn(m.left, m.bottom);
        // Rectangle can only draw upright boxes, so the turned frame is a polyline closed by
        // repeating its first corner.
        const POINT outline[5] = {a, b, cc, d, a};
        dc->Polyline(outline, 5);
    }
    {
        ScopedPen pen(dc, PS_SOLID, 1, colourA);
        for (int i = 0; i < n; ++i) {
            const int x = m.left + Trunc(i * c);
            const CPoint a = turn(x, m.top), b = turn(x, m.bottom);
            Line(dc, a.x, a.y, b.x, b.y);
        }
    }
    {
        ScopedPen pen(dc, PS_SOLID, 2, colourB);
        const POINT arrow[5] = {turn(m.left, m.bottom - 2), turn(m.left, m.top + 3),
                                turn(m.left + Trunc(c / 2), centreY), turn(m.left + Trunc(c), m.top + 2),
                                turn(m.left + Trunc(c), m.bottom - 2)};
        dc->Polyline(arrow, 5);
        m_ptArrowGrip = arrow[2];
    }
    {
        ScopedPen pen(dc, PS_SOLID, 3, colourB);
        m_ptCentreGrip = turn(centreX, (m.top + m.bottom) / 2);
        Circle(dc, m_ptCentreGrip);
    }
    {
        // The middle of the last tick gap: with 5 ticks 25 apart, 75 + 12 = 87. The pen is one gap
        // wide, so the bar fills that gap.
        const int x = Trunc((n - 2) * c) + Trunc(c / 2);
        ScopedPen pen(dc, PS_SOLID, std::max(Trunc(c), 1), colourB);
        const CPoint a = turn(m.left + x, m.top + 6), b = turn(m.left + x, m.bottom - 6);
        Line(dc, a.x, a.y, b.x, b.y);
        m_ptBarGrip = turn(m.left + x, centreY);
    }
    if (m_bSecondCircle) {
        ScopedPen pen(dc, PS_SOLID, 3, colourB);
        // One marker height below the centre before turning, hence to the lower right on the
        // screen.
        m_ptSecondCircle = turn(centreX, centreY + (m.bottom - m.top));
        Circle(dc, m_ptSecondCircle);
    }
    if (m_bThicknessOnly || m_bShowLabels) {
        const CPoint q = turn(m.right, m.bottom);
        dc->TextOut(q.x - 150, m.top + q.y - m.bottom, ThicknessText());
    }
}

void CSliceControl::OnContextMenu()
{
    // Cleared first, so that the early returns below cannot leave a mark from an earlier menu.
    m_bMenuOpen = 0;
    if (!m_pOwner || !m_pOwner->Widget())
        return;
    QWidget* owner = m_pOwner->Widget();
    // The first ancestor that is not a child window owns the menu and gets its command. The click point is the
    // owner's (for the Implant screen's panoramic pane and owners inside another window, the pane's client point):
    // the menu opens there on the screen.
    QWidget* top = owner;
    // The climb also stops below a parent that has no CWndBase, because the menu needs such a
    // window as its owner.
    while (top->parentWidget() && !top->isWindow() && CWndBase::FromWidget(top->parentWidget()))
        top = top->parentWidget();
    const QPoint screenPoint = owner->mapToGlobal(QPoint(m_ptClick.x, m_ptClick.y));
    CMenuEx menu(CWndBase::FromWidget(top));
    if (!menu.LoadMenu(IDR_DISPLAY_MODE_MENU))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // The check mark shows the current mode; a value other than 0 or 1 leaves both items as
    // loaded.
    if (m_nDisplayMode == 1)
        popup->CheckMenuItem(ID_SHOW_AS_RADIOGRAPH, MF_CHECKED | MF_BYCOMMAND);
    else if (m_nDisplayMode == 0)
        popup->CheckMenuItem(ID_SHOW_AS_MIP, MF_CHECKED | MF_BYCOMMAND);
    m_bMenuOpen = 1;
    // The mark says that this control's menu sent the command the owner is about to get: a menu closed without a
    // command leaves no mark, or the next command from another control's menu would be taken as this one's.
    if (!popup->TrackPopupMenu(TPM_LEFTBUTTON, screenPoint.x(), screenPoint.y(), CWndBase::FromWidget(top)))
        m_bMenuOpen = 0;
}
