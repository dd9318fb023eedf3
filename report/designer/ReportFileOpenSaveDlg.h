// The template dialog "File Open\Save": lists the templates of one screen in a folder (name, pages, save date,
// comment) to load one or to save under a name and comment; its right-click menu deletes, backs up and restores
// templates.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "report/model/ReportTemplateList.h"

#include <vector>

class CReportFileOpenSaveDlg : public CDialog {
public:
    static constexpr UINT IDD = 5479;
    static constexpr int kSaveMode = 0;
    static constexpr int kLoadMode = 1;
    // Commands of the list's popup.
    static constexpr UINT kDeleteCommand = 35123;
    static constexpr UINT kBackupCommand = 35122;
    static constexpr UINT kBackupAllCommand = 35121;
    static constexpr UINT kRestoreCommand = 35132;

    CReportFileOpenSaveDlg(QWidget* parent, int mode, int screenCode);

    // folder + "/" + the file name (ending in ".tpl").
    QString GetPathName() const { return m_strFolder + QLatin1Char('/') + m_strFileName; }
    QString GetComment() const { return m_strComment; }

    QString m_strFolder;
    QString m_strFileName;
    QString m_strComment;
    QString m_strBaseName;
    int m_nSelectedRow = -1;
    bool m_bNewTemplate = false;

    void FillTemplateList(const QString& folder);
    void OnDelete();
    void OnBackup(bool all);
    void OnRestore();
    void OnBrowse();
    void OnNew();
    // The popup's items for a right click on `row` (-1: off any row).
    std::vector<UINT> FileMenuItems(int row) const;
    CListCtrl& List() { return m_lcFiles; }
    const std::vector<vx::report::TemplateListRow>& Rows() const { return m_Rows; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT id, UINT code) override;
    BOOL OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult) override;
    void OnOK() override;

private:
    void SelectRow(int row);
    void ShowFileMenu(int row, CPoint at);

    int m_nMode;
    int m_nScreenCode;
    std::vector<vx::report::TemplateListRow> m_Rows;
    CListCtrl m_lcFiles;
    CEdit m_edFolder;
    CEdit m_edName;
    CEdit m_edComment;
};
