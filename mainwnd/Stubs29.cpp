// Stand-ins for main-window operations of the panoramic step, used by the Preview panes until their own code comes.
#include "mainwnd/VexaLumoraDlg.h"

// Stands in for the panoramic step's recomputation of the panoramic image after a study is loaded.
void CVexaLumoraDlg::RecalculatePanoramic(BOOL, BOOL) {}
// Stands in for the panoramic step's zoomed and filtered panoramic copy.
void CVexaLumoraDlg::PreparePanoramicView(int) {}
// Stands in for the panoramic step's zoomed and filtered Zavrin copy.
void CVexaLumoraDlg::PrepareZcfPanoramicView() {}
// Stands in for the panoramic step's "panoramic image ready" handling.
void CVexaLumoraDlg::OnPanoramicReady() {}
// Stands in for reading the Zavrin panoramic image of a display mode.
BOOL CVexaLumoraDlg::ReadZcfImageFile(int) { return FALSE; }
// Stands in for finding or computing the current jaw's panoramic image and loading its status files.
BOOL CVexaLumoraDlg::RecalculatePanoramicImage(BOOL, int) { return FALSE; }
