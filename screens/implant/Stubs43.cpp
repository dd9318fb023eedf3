// Minimal stand-ins for routines of the screen's other areas that the drag machine calls.
#include "screens/implant/vPanDialog.h"

#include <algorithm>
#include <array>

// Stands in for the nerve-canal area's marking instructions window being open.
BOOL CvPanDialog::IsMarkingWindowOpen() const { return FALSE; }
// Stands in for the nerve-canal area's hit test of an estimated canal's handles.
BOOL CvPanDialog::FindNerveHandleAt(CPoint, int& side, int& index) { side = index = -1; return FALSE; }
// Stands in for the nerve-canal area's start of a handle drag.
void CvPanDialog::StartNerveHandleDrag() {}
// Stands in for the nerve-canal area's end of a handle drag.
void CvPanDialog::EndNerveHandleDrag() {}
// Stands in for the nerve-canal marking command (35183 with its question).
void CvPanDialog::OnMarkNerveCanal() {}
// Stands in for the measurement area's colour table.
std::uint32_t CvPanDialog::MeasurementColour(int k) const
{
    static constexpr std::array<std::uint32_t, 11> colours{0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                                                           0x0080FF, 0x8000FF, 0x80FF00, 0xFF8000, 0x808080};
    return colours[std::size_t(std::clamp(k, 0, 10))];
}
// Stands in for the cross-section area's assignment of sections to the windows.
void CvPanDialog::AssignCrossSectionWindows(int) {}
// Stands in for the cross-section area's build of the sections.
void CvPanDialog::BuildCrossSections(int, int, int, int) {}
// Stands in for the cross-section area's redraw of the section windows.
void CvPanDialog::RedrawCrossSections(BOOL) {}
// Stands in for the cross-section area's refresh of every section window that shows a section.
void CvPanDialog::RefreshSectionWindows() {}
// Stands in for the cross-reference area's tracking of the axial point.
BOOL CvPanDialog::TrackAxialCrossRef(CPoint) { return FALSE; }
// Stands in for the cross-reference area's window/level readout.
void CvPanDialog::ShowPaneWindowLevel(CPoint) {}
// Stands in for the cross-reference area's rotation preview.
void CvPanDialog::PreviewPaneRotation() { OnPaint(); }
// Stands in for the cross-reference area's curve sample nearest a control point.
int CvPanDialog::FindSampleNearControlPoint(int) { return 0; }
// Stands in for the nerve-canal area's marked points (x, y, slice).
std::vector<std::array<int, 3>>& CvPanDialog::NerveMarkPoints()
{
    static std::vector<std::array<int, 3>> none;
    return none;
}
// Stands in for the keyboard and menu area's right-button press on a pane.
void CvPanDialog::OnPaneRButtonDown(UINT, CPoint) {}
// Stands in for the keyboard and menu area's right-button release on a pane.
void CvPanDialog::OnPaneRButtonUp(UINT, CPoint) {}
