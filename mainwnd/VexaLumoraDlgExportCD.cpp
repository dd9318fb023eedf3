// The main window's Create Export CD command: the export medium's dialog and the study list's check mode.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "database/ui/StudyListDlg.h"
#include "export/ui/SelectPatForCD.h"

void CVexaLumoraDlg::OnCreateExportCD()
{
    // The dialog stays while its burn runs: the burn still reports to it.
    if (m_pExportCDDlg && theApp.m_bExportCDRunning)
        return;
    if (m_pExportCDDlg) {
        CloseExportCD();
    } else {
        auto* dlg = new CSelectPatForCD(this);
        if (!dlg->Create(CSelectPatForCD::IDD, this)) {
            delete dlg;
            return;
        }
        dlg->m_pMainDlg = this;
        m_pExportCDDlg = dlg;
        theApp.m_aCDStudyPaths.clear();
        m_dCDMegabytes = 0.0;
        dlg->CenterWindow();
        dlg->ShowWindow(SW_SHOW);
    }
    if (m_pStudyListDlg)
        m_pStudyListDlg->SetCheckMode(m_pExportCDDlg ? TRUE : FALSE);
}

void CVexaLumoraDlg::UpdateExportCDGauge()
{
    if (auto* dlg = dynamic_cast<CSelectPatForCD*>(m_pExportCDDlg))
        dlg->UpdateCapacityGauge(m_dCDMegabytes);
}

void CVexaLumoraDlg::CloseExportCD()
{
    auto* dlg = dynamic_cast<CSelectPatForCD*>(m_pExportCDDlg);
    m_pExportCDDlg = nullptr;
    theApp.m_aCDStudyPaths.clear();
    m_dCDMegabytes = 0.0;
    if (!dlg)
        return;
    dlg->DestroyWindow();
    delete dlg;
}
