// The report launcher "Reports": a small modal dialog with four actions (Run Report, Create New Report, Modify
// Existing Report, Exit) that takes a snapshot of the study and the screen the user came from, and creates and owns
// the one report frame. The frame is a top-level window of its own that stays usable while the launcher runs.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "report/model/ReportVariableValues.h"

#include <QPointer>

#include <functional>
#include <memory>

class CReportFrame;

// What the main window tells the launcher about the loaded study and the screen shown.
struct ReportLaunchSnapshot {
    vx::report::ReportStudyInputs study;   // its info texts are read by the launcher
    int screenCode = 1;
    vx::report::ReportViewSizes sizes;
    bool hasImplant = false;
    vx::report::ImplantScreenInputs implant;
    bool hasTmj = false;
    vx::report::TmjScreenInputs tmj;
    bool hasMpr = false;
    vx::report::MprScreenInputs mpr;
    QString imageRoot;
    QString studyFolder;
    QString referringPhysician;   // DICOM person name, for the Fields dialog
    QString patientComments;
};

class CReportDlg : public CDialog {
public:
    static constexpr UINT IDD = 5481;
    enum Row { kRowRun = 0, kRowCreate = 1, kRowModify = 2, kRowExit = 3 };

    explicit CReportDlg(QWidget* owner = nullptr, std::function<ReportLaunchSnapshot()> snapshot = {});
    ~CReportDlg() override;

    void RunReport() { RunAction(kRowRun); }
    void CreateNewReport() { RunAction(kRowCreate); }
    void ModifyExistingReport() { RunAction(kRowModify); }
    // Row 3 and WM_CLOSE: 0 when the user cancelled a save question, else 1 (the frame is destroyed, the launcher
    // ends).
    int ExitReportingTool();
    void RunAction(int row);

    void CollectScreenContext();
    void CollectStudyVariables();
    void RefreshScreenContext();
    // `count` clinic and patient texts into slots 12.. and 69.. (and into the frame's variables).
    void SetInfoVariables(const QStringList& texts, int count);

    CReportFrame* GetFrame() const;
    const QStringList& Values() const { return m_ReportVariableValues; }
    const vx::report::ReportScreenContext& ScreenContext() const { return m_ScreenContext; }
    const vx::report::ImplantReportContext* ImplantContext() const { return m_pImplantContext.get(); }
    const ReportLaunchSnapshot& Snapshot() const { return m_Snapshot; }
    double VoxelSize() const { return m_dVoxelSize; }
    int LogPixelsX() const { return m_nLogPixelsX; }
    CListCtrl& List() { return m_lcOptions; }
    // Tests replace the frame's creation (null: creation failed).
    std::function<CReportFrame*()> m_fnMakeFrame;
    // The unattended start-up: Create New Report runs once the launcher shows, and the Fields dialog is confirmed
    // with its defaults.
    bool m_bCreateOnStart = false;
    bool m_bConfirmFieldsUnattended = false;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;

private:
    std::function<ReportLaunchSnapshot()> m_fnSnapshot;
    ReportLaunchSnapshot m_Snapshot;
    QStringList m_ReportVariableValues;
    vx::report::ReportScreenContext m_ScreenContext;
    std::unique_ptr<vx::report::ImplantReportContext> m_pImplantContext;
    double m_dVoxelSize = 0.0;
    int m_nLogPixelsX = 96;
    CListCtrl m_lcOptions;
    QPointer<CReportFrame> m_pFrame;
    bool m_bEnterTaken = false;
};
