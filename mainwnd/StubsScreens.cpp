// The rotation save of the screen switching, which the panoramic step calls; the screen switching comes later.
#include "mainwnd/VexaLumoraDlg.h"

// Stands in for the screen switching's rotation save and redraw.
void CVexaLumoraDlg::SaveRotationAndRedraw(BOOL recompute)
{
    (void)recompute;
    Invalidate(FALSE);
}
