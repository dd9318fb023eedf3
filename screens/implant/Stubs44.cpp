// Routines of the Implant screen's other parts that the cross-sections call, in their simplest form.
#include "screens/implant/vPanDialog.h"

#include "screens/implant/WorkerThreadCreateOrtho.h"
#include "screens/implant/model/PanoImage.h"
#include "uikit/SliceControl.h"

#include <algorithm>

// Stands in for the measurements drawn on a cross-section cell.
void CvPanDialog::DrawSectionMeasurements(CDC*, CvPanOrthos*) {}
// Stands in for the nerve-canal overlay of a view.
void CvPanDialog::DrawNerveCanalOverlay(int) {}
// Stands in for a press that starts or ends a measurement on a cell (FALSE: not a measurement).
BOOL CvPanDialog::SectionMeasureButtonDown(CvPanOrthos*, UINT, CPoint) { return FALSE; }
// Stands in for the menus of a cell's measurement labels (FALSE: no label there).
BOOL CvPanDialog::SectionLabelMenu(CvPanOrthos*, CPoint) { return FALSE; }
// Stands in for the Zavrin normal table's computation: the normals of the Zavrin contour at the jaw's Zavrin slice.
void CvPanDialog::BuildZavrinNormals()
{
    std::fill(m_aArchNormalsZcf.begin(), m_aArchNormalsZcf.end(), vx::pano::ArchNormal{});
    if (!m_Data.zcfMode || !m_Data.zcfJob)
        return;
    const int upper = m_Data.zcfUpperSlice, lower = m_Data.zcfLowerSlice;
    const int slice = m_Data.mandible ? (m_nZcfSliceMand >= 0 ? m_nZcfSliceMand : upper + (lower - upper) / 2)
                                      : (m_nZcfSliceMax >= 0 ? m_nZcfSliceMax : upper);
    CWorkerThreadCreateOrtho contour;
    contour.m_pZcfJob = m_Data.zcfJob;
    contour.m_nContourIndex = std::max(0, slice - m_Data.zcfTopSlice);
    std::vector<double> points(2 * vx::pano::kTableRecords + 1, 0.0);
    contour.GetZcfContourPoints(points.data(), int(points.size()));
    const int count = std::min(static_cast<int>(points[0]), vx::pano::kMaxTableCount);
    if (count < 24)
        return;
    std::vector<vx::pano::ArchSample> curve(std::size_t(count) + 1);
    curve[0].x = count;
    for (int k = 0; k < count; ++k)
        curve[std::size_t(k) + 1] = {points[std::size_t(1 + 2 * k)], points[std::size_t(2 + 2 * k)]};
    const int layer = m_pLayerControl ? m_pLayerControl->m_nThicknessPixels : m_nLayerThicknessMand;
    m_aArchNormalsZcf = vx::pano::BuildProjectionSegments(curve, count, layer - 1.0);
}

// Stands in for handing the cross-section volume to the 3D pane.
void CvPanDialog::SetSectionVolumeIn3DView(short* const*, int, int, int, double, short) {}
// Stands in for the 3D pane shown black.
void CvPanDialog::ShowBlack3DView() {}
