// Stand-ins for main-window operations whose own code is built elsewhere.
#include "mainwnd/VexaLumoraDlg.h"

// Stands in for stopping the panoramic and Zavrin workers and freeing their tables and images.
void CVexaLumoraDlg::StopPanoramicWork() {}
