// Minimal stand-ins for the operations of the screen's other areas (drag machine, sections, nerve canal, curve) that
// the measurements, keys, menus and markers call.
#include "screens/implant/vPanDialog.h"

#include "screens/implant/vPanOrthos.h"

#include <algorithm>
#include <cstdlib>

using namespace vx::implant;

// Stands in for the nerve canal's marking toggle.
void CvPanDialog::ToggleNerveCanalMarking(BOOL) {}
// Stands in for the nerve canal's marking state.
BOOL CvPanDialog::IsNerveMarking() const { return FALSE; }
// Stands in for the nerve canal's permission to mark on the panoramic pane.
BOOL CvPanDialog::IsPanoMarkingAllowed() const { return FALSE; }
// Stands in for the nerve canal's "an estimation exists".
BOOL CvPanDialog::HasNerveCanal() const { return FALSE; }
// Stands in for the nerve canal's instructions window state.
BOOL CvPanDialog::IsMarkInstructionsOpen() const { return FALSE; }
// Stands in for the nerve canal's point count of one side (0 left, 1 right).
int CvPanDialog::NerveSideCount(int) const { return 0; }
// Stands in for the nerve canal's list of marks.
void CvPanDialog::AppendNerveMark(int, int, int) {}
// Stands in for the nerve canal's marks as volume points.
std::vector<VolumePoint> CvPanDialog::NerveMarks() const { return {}; }
// Stands in for the marking instructions window's buttons.
void CvPanDialog::SetMarkingButtons(const MarkingButtons&) {}
// Stands in for the nerve canal's return to marking with the last estimation's points.
void CvPanDialog::RestoreNervePointsForEditing() {}
// Stands in for the curve area's access to the main window's arch tables of a jaw.
vx::pano::ArchTables* CvPanDialog::EditableJaw(bool mandible)
{
    if (!m_Data.pano)
        return nullptr;
    auto* state = const_cast<vx::pano::PanoState*>(m_Data.pano);
    return mandible ? &state->mandible : &state->maxilla;
}
// Stands in for the sections' turn of a point into (inverse) or out of the unrotated volume.
void CvPanDialog::RotatePoint(VolumePoint&, BOOL) {}
// Stands in for the main window's record of the pane a context menu serves.
void CvPanDialog::SetMainWindowContext(const QString&, int, int) {}
