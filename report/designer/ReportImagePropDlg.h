// "Image Properties" (5484): which picture of the report's screen or which picture file an image element shows, how
// many (one, a range, all visible cross-sections), true size or fitted, anchor, overlays, window and level, ruler,
// location and size. The dialog shows its model's state (report/model/ReportImagePropModel.h) and hands the user's
// input to it; the caller fills the members before DoModal and reads them after IDOK.
#pragma once

#include "platform/ui/Dialog.h"
#include "report/model/ReportImagePropModel.h"

class CReportDoc;

class CReportImagePropDlg : public CDialog, public vx::report::ImagePropModel {
public:
    // `owner`: the element, container or page; `page`: the page the location is checked against.
    CReportImagePropDlg(QWidget* owner, CReportDoc* page = nullptr);

    CReportDoc* m_pPage;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnOK() override;

private:
    // The model's state onto the controls, and the controls' input into the model.
    void Show();
    void Take();
    void OnBrowse();
};
