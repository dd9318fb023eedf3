// The page setup dialog of the report designer: paper, orientation, margins, grid and colours of a page. The frame
// fills the members from the page shown (or its page defaults) before DoModal and applies them after IDOK.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "report/model/ReportPageSetup.h"

class CReportFrame;

class CReportPageSetupDlg : public CDialog {
public:
    explicit CReportPageSetupDlg(CReportFrame* frame);

    CReportFrame* m_pFrame;
    QString m_strWidth;
    QString m_strHeight;
    QString m_strLeft;
    QString m_strRight;
    QString m_strTop;
    QString m_strBottom;
    bool m_bApplyToAll = false;
    COLORREF m_crPaper = 0xFFFFFF;
    bool m_bCustomPaper = false;
    COLORREF m_crMargin = 0;
    bool m_bMarginsVisible = true;
    QString m_strGridSpacing;
    COLORREF m_crGrid = 0xC0C0C0;
    int m_nGridStyle = 1;
    bool m_bGridVisible = false;
    bool m_bSnapToGrid = false;
    bool m_bPortrait = true;
    CComboBox m_PaperCombo;
    CEdit m_GridSpacingEdit;

    // The page's paper choice (A4, A5, Letter or User Defined Type) and the user's acts on the controls.
    void OnPaperSelected();
    void OnPortrait();
    void OnLandscape();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    void SetSizeEditable(bool editable);
    void SetOrientation(bool portrait);
    void ChooseColour(COLORREF& colour);
    void OnToggleCheck(UINT id);
    void OnGridStyle(UINT id);
    vx::report::PageSetupTexts Texts() const;
};
