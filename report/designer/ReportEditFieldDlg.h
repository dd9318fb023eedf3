// "Edit Fields": the clinic's name, address, phone and e-mail (stored once per image root) and the study's referring
// doctor, findings, remarks and notes (stored in the study folder). Whichever way it ends, the report variables get
// the eight texts: OK those shown (and stores them), Cancel those the files hold.
#pragma once

#include "platform/ui/Dialog.h"
#include "report/model/ReportVariableValues.h"

class CReportFrame;

class CReportEditFieldDlg : public CDialog {
public:
    static constexpr UINT IDD = 5482;
    // The edits in the order of the eight texts.
    static constexpr int kEdits[vx::report::kInfoTexts] = {5156, 5154, 5157, 5155, 5318, 5182, 5312, 5311};

    explicit CReportEditFieldDlg(CReportFrame* frame);

    // The unattended start-up: the texts the dialog would show are taken as if OK were pressed.
    void ConfirmDefaults();
    // The paths OK could not write (each named in a message).
    const QStringList& FailedWrites() const { return m_FailedWrites; }

    CReportFrame* m_pFrame = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    vx::report::ReportInfoEight ShownDefaults() const;
    void Store(const vx::report::ReportInfoEight& texts);
    void HandToVariables(const vx::report::ReportInfoEight& texts);

    QStringList m_FailedWrites;
};
