// The main window's side of the report's multi-image containers: the Implant screen's context as the report sees it
// now, the Implant screen's centre and the MPR screen's slice steered for a range (each move returns the previous
// place, which the container restores), and the study's axes.
#include "mainwnd/ReportPictureSourceMain.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "report/designer/ReportDlg.h"
#include "screens/mpr/vMPRDialog.h"

namespace {

CVexaLumoraDlg* MainDialog() { return dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog()); }

} // namespace

vx::report::ImplantReportContext MainImplantContext()
{
    CVexaLumoraDlg* main = MainDialog();
    if (!main)
        return {};
    const ReportLaunchSnapshot snapshot = main->ReportSnapshot();
    if (!snapshot.hasImplant)
        return {};
    return vx::report::BuildImplantReportContext(snapshot.implant, theApp.m_StudyInfo.m_dVoxelSize);
}

int MainCentreImplantOn(int position)
{
    CVexaLumoraDlg* main = MainDialog();
    return main ? main->SelectImplantCrossSection(position) : position;
}

int MainMoveMprSlice(int view, int slice)
{
    CVexaLumoraDlg* main = MainDialog();
    if (!main)
        return slice;
    // Only the steered plane's slab is computed for each slice; the screen shows the slice it is left at once the
    // range is done.
    auto* screen = dynamic_cast<CvMPRDialog*>(main->m_pMPRScreen);
    return screen && screen->Window(0) ? screen->SteerSlice(view, slice) : 0;
}

int MainStudyAxisCount(int which)
{
    switch (which) {
    case 0: return theApp.m_StudyInfo.m_nNumSlices;
    case 1: return theApp.m_StudyInfo.m_nColumns;
    case 2: return theApp.m_StudyInfo.m_nRows;
    default: return 0;
    }
}
