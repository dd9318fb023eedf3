// The main window's side of the TMJ screen: its command and registration (the axial Preview pane, the menu's target
// bit, "--screen=tmj"), and the screen made over the loaded volume with the main window's rotation and the Preview's
// lateral projection for its overview.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "screens/preview/model/MainMenuState.h"
#include "screens/tmj/TMJDialog.h"

BOOL CVexaLumoraDlg::HandleTMJCommand(UINT id)
{
    if (id != vx::menu::ID_TMJ_SCREEN)
        return FALSE;
    OnScreenCommand(VS_CC);
    return TRUE;
}

void CVexaLumoraDlg::RegisterTMJScreen()
{
    ScreenEntry tmj;
    tmj.name = QStringLiteral("tmj");
    tmj.command = vx::menu::ID_TMJ_SCREEN;
    tmj.ready = [] {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        return main && !main->m_pTMJScreen && main->IsReadyForScreen(true);
    };
    // The axial window is the screen's centre piece: its first paint is the screen's.
    tmj.firstPaintWindow = []() -> CWndBase* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        return main && main->m_pTMJScreen ? main->m_pTMJScreen->Pane(3) : nullptr;
    };
    tmj.viewSlot = VS_CC;
    tmj.menuTarget = vx::menu::TARGET_TMJ;
    tmj.create = [](QWidget* mainWindow) -> CScreenDialog* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(mainWindow);
        if (!main || !theApp.m_ppSlices.load())
            return nullptr;
        const CStudyInfo& info = theApp.m_StudyInfo;
        const CPreviewProjections& p = main->m_Projections;
        TMJScreenData data;
        data.volume.slices = theApp.m_ppSlices.load();
        data.volume.columns = info.m_nColumns;
        data.volume.rows = info.m_nRows;
        data.volume.sliceCount = info.m_nNumSlices;
        data.volume.voxelSize = info.m_dVoxelSize;
        data.volume.volumeMin = info.m_sMinValue;
        data.volume.rotation = &main->m_VolumeRotation;
        data.volume.threads = 0;
        data.sliceThickness = info.m_dSliceThickness;
        data.columnSpacing = info.m_dColumnSpacing;
        data.lateral = p.m_psRawMatrixRL;
        data.lateralSamples = std::int64_t(p.m_nWidthRL) * p.m_nHeightRL;
        data.lateralWidth = p.m_nWidthRL;
        data.lateralHeight = p.m_nHeightRL;
        // Without a detected arch the midline is the middle column (as on the Ceph screen).
        data.archFrontX = theApp.m_nArchFrontX != 0 ? theApp.m_nArchFrontX : info.m_nColumns / 2;
        data.tallVolume = theApp.m_bTallVolume != 0;
        data.tallTopSlices = theApp.m_nTallVolumeTopSlices;
        data.workupFolder = theApp.m_szWorkupFolder;
        auto* screen = new CvTMJDialog(main);
        screen->SetData(data);
        return screen;
    };
    RegisterScreen(tmj);
}
