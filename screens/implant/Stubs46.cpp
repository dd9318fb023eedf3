// Minimal forms of functions that other parts of the Implant screen provide, for the nerve-canal code to call.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "screens/implant/vPanOrthos.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <cmath>

using namespace vx::implant;


// Stands in for the screen's rotation of a volume point about the rotation centre.
void CvPanDialog::RotatePoint(double point[3], bool forward)
{
    if (!m_Data.rotation || !m_Data.rotation->IsRotated())
        return;
    if (forward)
        m_Data.rotation->RotatePoint(&point[0], &point[1], &point[2]);
    else
        m_Data.rotation->RotatePointInverse(&point[0], &point[1], &point[2]);
}


// Stands in for the axial pane's mapping of a pane point to the unrotated volume.
BOOL CvPanDialog::AxialPointToVolume(CPoint point, double volume[3])
{
    const double zoom = m_nAxialWidth > 0 ? double(m_rcAxialImage.Width()) / m_nAxialWidth : 0.0;
    if (zoom <= 0.0)
        return FALSE;
    volume[0] = int((point.x - m_rcAxialImage.left) / zoom + 0.5);
    volume[1] = int((point.y - m_rcAxialImage.top) / zoom + 0.5);
    volume[2] = m_nAxialSlice;
    RotatePoint(volume, false);
    return volume[0] >= 0 && volume[1] >= 0 && volume[2] >= 0 && volume[0] <= m_Data.columns - 1
           && volume[1] <= m_Data.rows - 1 && volume[2] <= m_Data.sliceCount - 1;
}

// Stands in for the panoramic image point's volume point: the midpoint of that column's normal, z = the row.
BOOL CvPanDialog::PanoPointToVolume(CPoint image, double volume[3])
{
    if (!m_Data.pano)
        return FALSE;
    const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
    const std::size_t k = std::size_t(image.x) + 1;
    if (image.x < 0 || k >= jaw.normals.size() || int(k) > jaw.NormalCount())
        return FALSE;
    const vx::pano::ArchNormal& n = jaw.normals[k];
    volume[0] = (n.x1 + n.x2) / 2.0;
    volume[1] = (n.y1 + n.y2) / 2.0;
    volume[2] = image.y + m_nPanoFirstRow;
    RotatePoint(volume, false);
    return TRUE;
}

// Stands in for the main window's removal of the estimated sets (asked through string 5732 when `ask`).
BOOL CvPanDialog::ClearNerveCanalPoints(BOOL ask)
{
    if (auto* main = dynamic_cast<CVexaLumoraDlg*>(g_pImplantParent))
        return main->ClearNerveCanalPoints(ask);
    if (ask && MessageBoxFromStringIds(this, 5732, 5859, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;
    if (!ask)
        theApp.m_bNerveCanalOverlay = 0;
    std::free(theApp.m_pNerveCanalPoints);
    theApp.m_pNerveCanalPoints = nullptr;
    std::free(theApp.m_pNerveCanalPath);
    theApp.m_pNerveCanalPath = nullptr;
    return TRUE;
}
