// The main window's side of the MPR screen: its registration (the frontal Preview pane, the "MPR Screen" command and
// "--screen=mpr"), the screen made over the loaded volume with the main window's rotation, the rotation's angles kept
// at opening for the comparison when the screen reports its close, and the report designer's slice position.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/preview/model/MainMenuState.h"
#include "volume/VolumeState.h"

void CVexaLumoraDlg::RegisterMPRScreen()
{
    ScreenEntry mpr;
    mpr.name = QStringLiteral("mpr");
    mpr.command = vx::menu::ID_MPR_SCREEN;
    mpr.ready = [] { return theApp.GetVolumeState() == VOLUME_STATE_LOADED && theApp.m_ppSlices.load() != nullptr; };
    // The screen itself lies under its four windows: the axial window's paint is the screen's first.
    mpr.firstPaintWindow = []() -> CWndBase* {
        CVexaLumoraDlg* main = GetMainWindow();
        return main && main->m_pMPRScreen ? main->m_pMPRScreen->Pane(0) : nullptr;
    };
    mpr.viewSlot = VS_AP;
    mpr.menuTarget = vx::menu::TARGET_MPR;
    mpr.create = [](QWidget* mainWindow) -> CScreenDialog* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(mainWindow);
        if (!main || !theApp.m_ppSlices.load())
            return nullptr;
        // The rotation's angles at opening: the close compares against them.
        double radians[3];
        main->m_VolumeRotation.GetEulerAngles(&main->m_adScreenAngles[0], &main->m_adScreenAngles[1],
                                              &main->m_adScreenAngles[2], &radians[0], &radians[1], &radians[2]);
        MPRScreenData data;
        const CStudyInfo& info = theApp.m_StudyInfo;
        data.volume.slices = theApp.m_ppSlices.load();
        data.volume.columns = info.m_nColumns;
        data.volume.rows = info.m_nRows;
        data.volume.sliceCount = info.m_nNumSlices;
        data.volume.voxelSize = info.m_dVoxelSize;
        data.volume.sliceThickness = info.m_dSliceThickness;
        data.volume.minValue = info.m_sMinValue;
        data.volume.rotation = &main->m_VolumeRotation;
        data.workupFolder = theApp.m_szWorkupFolder;
        data.resetRotation = [main] { main->ResetVolumeRotation(FALSE); };
        data.isManualCurveMode = [main] { return main->IsManualCurveMode() != FALSE; };
        auto* screen = new CvMPRDialog(main);
        screen->SetData(data);
        return screen;
    };
    RegisterScreen(mpr);
}

int CVexaLumoraDlg::SetMPRSlicePosition(int which, int ignored, int position)
{
    (void)ignored;
    auto* screen = dynamic_cast<CvMPRDialog*>(m_pMPRScreen);
    CvMPRWindows* axial = screen ? screen->Window(0) : nullptr;
    return axial ? axial->SetSlicePosition(position, which) : 0;
}
