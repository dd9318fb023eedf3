// The main window's side of the Ceph screen: its command and registration (the lateral Preview pane, the menu's
// target bit, "--screen=ceph"), the lateral slot's display mode saved at opening and put back at closing, the frontal
// projection that pane 3 shows (as a MIP), and the airway tagging's state that outlives the screen.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "screens/ceph/CephDialog.h"

BOOL CVexaLumoraDlg::HandleCephCommand(UINT id)
{
    if (id != ID_CEPH_SCREEN)
        return FALSE;
    OnScreenCommand(VS_RL);
    return TRUE;
}

void CVexaLumoraDlg::RegisterCephScreen()
{
    ScreenEntry ceph;
    ceph.name = QStringLiteral("ceph");
    ceph.command = ID_CEPH_SCREEN;
    ceph.ready = [] {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        return main && !main->m_pCephScreen && main->IsReadyForScreen(true);
    };
    ceph.firstPaintWindow = []() -> CWndBase* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        return main ? main->m_pCephScreen : nullptr;
    };
    ceph.viewSlot = VS_RL;
    ceph.menuTarget = vx::menu::TARGET_CEPH;
    ceph.create = [](QWidget* mainWindow) -> CScreenDialog* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(mainWindow);
        if (!main)
            return nullptr;
        main->m_nSavedRLMode = theApp.m_aViewMode[VS_RL].nMode;
        auto* screen = new CvCephDialog(main);
        screen->m_pRotation = &main->m_VolumeRotation;
        CephHost& host = screen->m_CephHost;
        host.airwaysTagged = &main->m_bAirwaysTagged;
        host.airwayVoxels = &main->m_vecAirwayVoxels;
        host.airwayProfile = &main->m_pAirwayProfile;
        host.frontalAsMip = [main](vx::ceph::CephImage& out) {
            main->m_nCurrentView = VS_AP;
            main->OnShowAsMip();
            const CPreviewProjections& p = main->m_Projections;
            return vx::ceph::CopyFrontal(p.m_psRawMatrixAP, std::int64_t(p.m_nWidthAP) * p.m_nHeightAP,
                                         theApp.m_StudyInfo.m_nColumns, theApp.m_StudyInfo.m_nNumSlices, out)
                == vx::ceph::CephViewStatus::Ok;
        };
        host.restoreLateralMode = [main] {
            // The Preview's lateral projection itself is not computed again here.
            if (theApp.m_aViewMode[VS_RL].nMode != main->m_nSavedRLMode) {
                main->m_nCurrentView = VS_RL;
                theApp.m_aViewMode[VS_RL].nMode = main->m_nSavedRLMode;
            }
        };
        return screen;
    };
    RegisterScreen(ceph);
}
