// Routines of the Implant screen's other parts that the cross-sections call, in their simplest form.
#include "screens/implant/vPanDialog.h"

#include "screens/implant/WorkerThreadCreateOrtho.h"
#include "screens/implant/model/PanoImage.h"
#include "uikit/SliceControl.h"

#include <algorithm>

// Stands in for the measurements drawn on a cross-section cell.
void CvPanDialog::DrawSectionMeasurements(CDC*, CvPanOrthos*) {}
// Stands in for a press that starts or ends a measurement on a cell (FALSE: not a measurement).
BOOL CvPanDialog::SectionMeasureButtonDown(CvPanOrthos*, UINT, CPoint) { return FALSE; }
// Stands in for the menus of a cell's measurement labels (FALSE: no label there).
BOOL CvPanDialog::SectionLabelMenu(CvPanOrthos*, CPoint) { return FALSE; }

