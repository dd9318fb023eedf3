// The arch curve on the Implant screen: its drawing on the axial pane (the slab borders, the sampled curve and its
// control points, or the automatic curve's contours), the layer move along its normals, the recompute after an edit,
// the automatic curve's normal table and front point, and the geometry of the cross-section volume.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "detection/zcf/ZCFPointList.h"
#include "platform/ui/DC.h"
#include "resources/StringTable.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/vPanOrthos.h"
#include "uikit/SliceControl.h"

#include <algorithm>
#include <new>

using namespace vx::implant;
using vx::pano::ArchNormal;
using vx::pano::ArchPoint;

namespace {

constexpr COLORREF kCurveBlue = 0xFF0000;
constexpr COLORREF kCurveGreen = 0x00FF00;
constexpr COLORREF kCurveRed = 0x0000FF;

CPoint ToPane(double x, double y, double zoom, CPoint origin)
{
    return CPoint(static_cast<int>(x * zoom) + origin.x, static_cast<int>(y * zoom) + origin.y);
}

// A point drawn as a round pen of `width` pixels would draw it: a filled circle of that diameter.
void DrawDot(CDC* dc, CPoint p, int width)
{
    const int before = width / 2, after = width - before;
    dc->Ellipse(p.x - before, p.y - before, p.x + after + 1, p.y + after + 1);
}

} // namespace

void CvPanDialog::SetZavrinContours(const CZCFPointListArray* lists, double slabMm, double voxelMm)
{
    m_pZcfContours = lists;
    m_dZcfSlabMm = slabMm;
    m_dZcfVoxelMm = voxelMm > 0.0 ? voxelMm : 1.0;
}

const CZCFPointList* CvPanDialog::ZavrinContourOf(int slice) const
{
    const CZCFPointListArray* lists = m_pZcfContours;
    if (!lists || !lists->m_pLists || lists->m_nCount <= 0)
        return nullptr;
    const int index = std::max(0, slice - m_Data.zcfTopSlice);
    return index < lists->m_nCount ? &lists->m_pLists[index] : nullptr;
}

void CvPanDialog::DrawArchCurve(CDC* dc, CPoint origin)
{
    if (m_bArchCurveHidden)
        return;
    const double zoom = m_dAxialZoom > 0.0 ? m_dAxialZoom : 1.0;
    if (m_Data.zcfMode) {
        if (!m_pZcfContours)
            return;
        const int lower = m_Data.zcfLowerSlice;
        // The slab borders at the axial marker's slice; before the panoramic pane made the marker (the first
        // paint draws the axial pane first) at the axial slice it will take.
        const int s = m_pAxialControl ? m_pAxialControl->m_nPosition : m_nAxialSlice;
        if (s >= 0 && s < lower) {
            const CZCFPointList* contour = ZavrinContourOf(s);
            CPen pen(PS_SOLID, 1, kCurveBlue);
            CPen* old = dc->SelectObject(&pen);
            DrawZavrinContour(dc, contour, origin, 1);
            DrawZavrinContour(dc, contour, origin, 2);
            dc->SelectObject(old);
        }
        const int slice = std::min(m_Data.mandible ? m_nZcfSliceMand : m_nZcfSliceMax, lower);
        CPen pen(PS_SOLID, 1, m_Data.mandible ? kCurveGreen : kCurveRed);
        CPen* old = dc->SelectObject(&pen);
        DrawZavrinContour(dc, ZavrinContourOf(slice), origin, 0);
        dc->SelectObject(old);
        return;
    }
    const vx::pano::PanoState* pano = m_Data.pano;
    if (!pano)
        return;
    // The slab borders of the shown jaw: the segments' starts and ends joined.
    {
        const vx::pano::ArchTables& shown = m_Data.mandible ? pano->mandible : pano->maxilla;
        const int count = std::min(shown.NormalCount(), static_cast<int>(shown.normals.size()) - 1);
        CPen pen(PS_SOLID, 1, m_Data.mandible ? kCurveGreen : kCurveRed);
        CPen* old = dc->SelectObject(&pen);
        for (int k = 2; k <= count; ++k) {
            const ArchNormal& a = shown.normals[std::size_t(k - 1)];
            const ArchNormal& b = shown.normals[std::size_t(k)];
            const CPoint a1 = ToPane(a.x1, a.y1, zoom, origin), b1 = ToPane(b.x1, b.y1, zoom, origin);
            const CPoint a2 = ToPane(a.x2, a.y2, zoom, origin), b2 = ToPane(b.x2, b.y2, zoom, origin);
            dc->MoveTo(a1.x, a1.y);
            dc->LineTo(b1.x, b1.y);
            dc->MoveTo(a2.x, a2.y);
            dc->LineTo(b2.x, b2.y);
        }
        dc->SelectObject(old);
    }
    // The axial marker's jaw; before the marker is made (the first paint draws the axial pane before the
    // panoramic pane makes its controls) the axial view's jaw it will take.
    const int axialJaw = m_pAxialControl ? m_pAxialControl->m_nJaw : theApp.m_aViewMode[kAxialSlot].nJaw;
    const bool maxilla = axialJaw == 1;
    const vx::pano::ArchTables& jaw = maxilla ? pano->maxilla : pano->mandible;
    std::vector<ArchPoint>& copy = maxilla ? m_pPanePointsMax : m_pPanePointsMand;
    const int points = std::min(jaw.PointCount(), static_cast<int>(jaw.points.size()) - 1);
    if (int(copy.size()) != std::max(points, 0) + 1) {
        try {
            copy.assign(std::size_t(std::max(points, 0)) + 1, ArchPoint{});
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            return;
        }
    }
    copy[0].x = std::max(points, 0);
    const COLORREF colour = maxilla ? kCurveRed : kCurveGreen;
    const int samples = std::min(jaw.SampleCount(), static_cast<int>(jaw.curve.size()) - 1);
    // Samples and control points are dots: 2 pixels in the jaw's colour, 6 pixels blue.
    CPen none(PS_NULL, 0, 0);
    CPen* oldPen = dc->SelectObject(&none);
    if (samples > 0 && points > 0) {
        CBrush brush(colour);
        CBrush* oldBrush = dc->SelectObject(&brush);
        for (int k = 1; k <= samples; ++k)
            DrawDot(dc, ToPane(jaw.curve[std::size_t(k)].x, jaw.curve[std::size_t(k)].y, zoom, origin), 2);
        dc->SelectObject(oldBrush);
    }
    CBrush blue(kCurveBlue);
    CBrush* oldBrush = dc->SelectObject(&blue);
    for (int k = 1; k <= points; ++k) {
        const CPoint p = ToPane(jaw.points[std::size_t(k)].x, jaw.points[std::size_t(k)].y, zoom, origin);
        DrawDot(dc, p, 6);
        copy[std::size_t(k)] = {p.x, p.y};
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void CvPanDialog::DrawZavrinContour(CDC* dc, const CZCFPointList* contour, CPoint origin, int which)
{
    if (!contour || !contour->m_pPoints)
        return;
    const double zoom = m_dAxialZoom > 0.0 ? m_dAxialZoom : 1.0;
    const std::vector<PointD> line = ZavrinContourPolyline(
        contour->m_pPoints, std::min(contour->m_nCount, contour->m_nCapacity),
        ZavrinContourOffset(m_dZcfSlabMm, m_dZcfVoxelMm, which));
    if (line.size() < 2)
        return;
    std::vector<POINT> points;
    points.reserve(line.size());
    for (const PointD& p : line) {
        const CPoint q = ToPane(p.x, p.y, zoom, origin);
        points.push_back({q.x, q.y});
    }
    dc->Polyline(points.data(), static_cast<int>(points.size()));
}

void CvPanDialog::OffsetArchLayer()
{
    vx::pano::PanoState* pano = EditablePano();
    if (!pano || !m_pLayerControl)
        return;
    const int jaw = m_pLayerControl->m_nJaw;
    if (jaw != 0 && jaw != 1)
        return;
    vx::pano::ArchTables& arch = jaw == 0 ? pano->mandible : pano->maxilla;
    std::vector<ArchPoint>& base = jaw == 0 ? m_pLayerBaseMand : m_pLayerBaseMax;
    if (m_bSaveLayerBase) {
        SaveLayerBase(arch.points, base);
        return;
    }
    if (!vx::implant::OffsetArchLayer(base, arch.curve, m_pLayerControl->m_nPosition, arch.points))
        return;
    vx::pano::InterpolateArchCurve(arch.points, arch.curve);
    SectionNumberingChanged();
    OnPaint();
}

void CvPanDialog::RecomputeAfterCurveEdit()
{
    // The same recompute as at the end of a control-point drag.
    OnTimer(TIMER_DRAG_ENDED);
    if (!m_Data.zcfMode && m_Data.pano) {
        const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
        if (jaw.SampleCount() > 1)
            m_nCurveLength = jaw.SampleCount();
    }
}

void CvPanDialog::BuildZavrinNormals()
{
    SectionNumberingChanged();
    m_ZcfNormals.assign(kZavrinNormalRecords, ArchNormal{});
    if (!m_Data.zcfMode || !m_pZcfContours)
        return;
    int slice = 0;
    if (m_Data.mandible) {
        if (m_nZcfSliceMand < 0)
            m_nZcfSliceMand = m_Data.zcfUpperSlice + (m_Data.zcfLowerSlice - m_Data.zcfUpperSlice) / 2;
        slice = m_nZcfSliceMand;
    } else {
        if (m_nZcfSliceMax < 0)
            m_nZcfSliceMax = m_Data.zcfUpperSlice;
        slice = m_nZcfSliceMax;
    }
    const CZCFPointList* contour = ZavrinContourOf(slice);
    if (!contour || !contour->m_pPoints)
        return;
    // The sections are built before the first paint makes the slice controls: the jaw's stored layer serves then.
    const int layer = m_pLayerControl ? m_pLayerControl->m_nThicknessPixels
                                      : (m_Data.mandible ? m_nLayerThicknessMand : m_nLayerThicknessMax);
    BuildZavrinNormalTable(contour->m_pPoints, std::min(contour->m_nCount, contour->m_nCapacity), layer,
                           m_ZcfNormals);
}

int CvPanDialog::FindZavrinContourMinY()
{
    if (!m_pZcfContours)
        return 0;
    const int slice = std::min(m_Data.mandible ? m_nZcfSliceMand : m_nZcfSliceMax, m_Data.zcfLowerSlice);
    const CZCFPointList* contour = ZavrinContourOf(slice);
    if (!contour || !contour->m_pPoints)
        return 0;
    return vx::implant::FindZavrinContourMinY(contour->m_pPoints, std::min(contour->m_nCount, contour->m_nCapacity));
}

// --- The cross-section volume ------------------------------------------------------------------------------------

void CvPanDialog::SectionRangeBounds(const std::vector<ArchNormal>& normals, int first, int last, double halfWidth,
                                     double offset, BoundsD& bounds) const
{
    // A section's horizontal axis runs along the normal: its ends lie half the section's width (at its zoom) from
    // the curve.
    const double zoom = m_dSectionZoom > 0.0 ? m_dSectionZoom : 1.0;
    vx::implant::SectionRangeBounds(normals, first, last, (m_nSectionWidth / 2) / zoom, offset, halfWidth, bounds);
}

void CvPanDialog::FreeSectionVolume()
{
    // A 3D pane that renders the block is first given the study's volume again (its job is stopped and waited for).
    if (m_p3DView && !m_apSectionVolumeSlices.empty())
        Hand3DViewStudyVolume();
    for (std::vector<short>& slice : m_ppSectionVolume)
        std::vector<short>().swap(slice);
    std::vector<std::vector<short>>().swap(m_ppSectionVolume);
}
