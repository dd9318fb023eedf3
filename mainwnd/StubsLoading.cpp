// Minimal stand-ins for main-window operations of the study loading and the screen switching that the panoramic step
// calls.
#include "mainwnd/VexaLumoraDlg.h"

// Stands in for the loading's stop of the Preview's computing workers.
void CVexaLumoraDlg::StopPreviewWorkers() {}

// Stands in for the loading's recompute of the Preview projections.
void CVexaLumoraDlg::RecomputePreviewProjections() {}

// Stands in for the screen switching's rotation save and redraw.
void CVexaLumoraDlg::SaveRotationAndRedraw(BOOL recompute)
{
    (void)recompute;
    Invalidate(FALSE);
}
