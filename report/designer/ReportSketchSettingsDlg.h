// The sketch settings dialog of an image container: pen size and colour, show and make transparent, and the
// removal of the last or of every stroke. RunSketchSettings is the entry point for the container's command: it
// opens the dialog over a plain settings record and returns whether the user accepted.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "report/model/ReportSketchSettings.h"

class CReportSketchSettingsDlg : public CDialog {
public:
    explicit CReportSketchSettingsDlg(QWidget* parent = nullptr);

    int m_nPenSize = vx::report::kMinSketchPen;
    COLORREF m_crPen = 0xFF00FF;
    bool m_bShow = false;
    bool m_bMakeTransparent = false;   // the caller sets it: the dialog starts from no value of its own
    bool m_bRemoveLast = false;
    bool m_bRemoveAll = false;
    CComboBox m_SizeCombo;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    void OnSizeSelected();
    void OnChooseColor();
    void OnToggleCheck(UINT id);
};

// Opens the dialog with the pen size, colour, show and transparent of `settings` (the removals start off); on OK
// the settings take every value shown, removals included, and true comes back. Cancel leaves them unchanged.
bool RunSketchSettings(QWidget* parent, vx::report::ReportSketchSettings& settings);
