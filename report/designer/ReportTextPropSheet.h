// The property sheet of a text container: "Text" (variables or plain text, titles, background, transparency,
// alignment), "Font" and "Border && Location". The pages change nothing in the container; renaming a variable's
// title reaches the frame at once.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"
#include "report/model/ReportRecords.h"

#include <QPointer>

class CReportTextWin;
#include <QLineEdit>

class CReportTextPropPageFirst : public CPropertyPage {
public:
    explicit CReportTextPropPageFirst(CReportTextWin* container);

    int m_nVariableMode = 0;
    int m_nVariableCount = 1;
    int m_nVariables[vx::report::kMaxTextVariables] = {};
    QString m_strText;
    COLORREF m_crBackground = 0xFFFFFF;
    int m_nAlignment = 1;
    bool m_bTransparent = false;
    bool m_bShowTitle = true;
    bool m_bTitleChanged = false;

    // The in-place rename of a variable's title: opened over a list row, ended by Enter (taken) or Escape.
    void OpenRename(int index);
    void CommitRename();
    void CancelRename();
    QLineEdit* RenameEditor() const { return m_pRename; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    void OnVariableSelChange();
    void ShowAttachedNames();
    QStringList Names() const;

    CReportTextWin* m_pContainer;
    CListBox m_List;
    CEdit m_Edit;
    QPointer<QLineEdit> m_pRename;
    int m_nRenameIndex = -1;
};

class CReportTextPropPageSecond : public CPropertyPage {
public:
    CReportTextPropPageSecond();

    COLORREF m_crText = 0;
    int m_nBold = 0;        // 1, 0, or -1 for a mixed selection left alone
    int m_nItalic = 0;
    int m_nUnderline = 0;
    QString m_strFace = QStringLiteral("Times New Roman");
    int m_nSize = 8;
    bool m_bShown = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    CComboBox m_Face;
    CComboBox m_Size;
};

class CReportTextPropPageThird : public CPropertyPage {
public:
    explicit CReportTextPropPageThird(CReportTextWin* container);

    int m_nBorderWidth = 0;
    int m_nBorderStyle = 1;
    COLORREF m_crBorder = 0;
    bool m_bShown = false;
    double m_dWidthIn = 0, m_dHeightIn = 0, m_dLeftIn = 0, m_dTopIn = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    BOOL OnApply() override;

private:
    CReportTextWin* m_pContainer;
    CComboBox m_Width;
    CComboBox m_Style;
};

class CReportTextPropSheet : public CPropertySheet {
public:
    CReportTextPropSheet(const QString& caption, CReportTextWin* container, UINT startPage = 0);

    CReportTextPropPageFirst m_First;
    CReportTextPropPageSecond m_Second;
    CReportTextPropPageThird m_Third;
};
