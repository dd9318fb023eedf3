// The work-up selection dialog (template 5494) and the main window's two small modeless boxes.
//
// CSelectWorkupDialog lists the saved work-ups of a study (number, name, date from each "WUInfo.bin") and lets the
// user pick one, start a new one, or delete one (right click). In load mode a click chooses the work-up to load and
// "Create New Workup" chooses an empty working copy (0). In save mode a click asks for the work-up's name and
// chooses it as the target; "Create New Workup" takes a new number (its folder is made under its final name, so
// two workstations never share one), copies the working copy into it and names it; Cancel in the name prompt
// removes what was made, and so does a study folder found away meanwhile (kStudyFolderAway). The caller fills
// m_pFolders (entry 0 the working copy) and reads the result after IDOK.
#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class CSelectWorkupDialog : public CDialog {
public:
    static constexpr UINT IDD = 5494;
    // DoModal's result in save mode when the study's folder was found away from its path (moved, renamed or deleted
    // on disk) as the work-up was to be written: nothing was written or made anywhere, and a work-up folder the
    // dialog had made for the save was removed again. The caller tells the user that the work-up was not saved.
    static constexpr int kStudyFolderAway = IDABORT;
    explicit CSelectWorkupDialog(QWidget* parent = nullptr);

    // Writes the name and the current date into the folder's name file. A file with a foreign title is reported
    // and replaced once per dialog; a file that cannot be written is reported with its path. FALSE when not written.
    BOOL WriteWorkupInfo(const QString& folder, const QString& name);

    // The user's actions (the list's notifications and the button end here).
    void OnRowClick(int row);
    void OnRowRightClick(int row);
    void OnCreateNewWorkup();

    CListCtrl m_lcWorkups;
    QStringList* m_pFolders = nullptr;
    int m_nChosenIndex = 0;
    int m_nChosenNumber = 0;
    BOOL m_bSaveMode = FALSE;
    BOOL m_bInfoRewritten = FALSE;
    QString m_szStudyFolder;
    // Set when the study opens here to look only (another workstation keeps its work-ups, its lock cannot be had, or
    // its folder cannot be written): what a deletion is told. The dialog then only reads: a damaged name file is shown
    // as unnamed, not replaced, and a deletion is refused with this text.
    QString m_szLookOnlyRefusal;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    BOOL OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult) override;

private:
    void FillList();
    // Asks for a name over `proposed`; FALSE on Cancel.
    bool AskName(const QString& caption, QString& name);
};

class CTransferStudyWait : public CDialog {
public:
    static constexpr UINT IDD = 5499;
    explicit CTransferStudyWait(QWidget* parent = nullptr) : CDialog(IDD, parent) {}
};

class CWarnSwitchedPanDialog : public CDialog {
public:
    static constexpr UINT IDD = 6271;
    explicit CWarnSwitchedPanDialog(QWidget* parent = nullptr) : CDialog(IDD, parent) {}

    // Puts m_szMessage into the text control.
    void ShowMessageText();

    QString m_szMessage;
};
