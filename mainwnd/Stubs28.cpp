// Stand-ins for main-window operations whose own code is built elsewhere.
#include "mainwnd/VexaLumoraDlg.h"

// Stands in for the Preview display's redraw of the new projections.
void CVexaLumoraDlg::OnProjectionsReady(BOOL newCurve)
{
    (void)newCurve;
    Invalidate(FALSE);
}

// Stands in for freeing the Preview display's bitmaps and zoomed copies.
void CVexaLumoraDlg::FreePreviewDisplayBuffers() {}

// Stands in for stopping the panoramic and Zavrin workers and freeing their tables and images.
void CVexaLumoraDlg::StopPanoramicWork() {}
