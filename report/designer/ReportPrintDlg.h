// "Print Report" (template 5486): the printer (the system's printers and the PDF printer), the page range, the
// copies and collation, and whether to print to the PDF printer as well. The range kinds: all pages, pages from .. to,
// a page selection (shown but never chosen: the report has no way to select pages) and the page shown.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>

enum PrintRangeKind : int {
    kPrintRangeAll = 1,
    kPrintRangePages = 2,
    kPrintRangeSelection = 3,
    kPrintRangeCurrentPage = 4,
};

class CReportPrintDlg : public CDialog {
public:
    static constexpr UINT IDD = 5486;
    static constexpr int IDC_PRINTER = 1139;
    static constexpr int IDC_PROPERTIES = 1025;
    static constexpr int IDC_PRINTER_STATUS = 1093;
    static constexpr int IDC_COPIES = 1154;
    static constexpr int IDC_COLLATE = 1041;
    static constexpr int IDC_RANGE_ALL = 5363;
    static constexpr int IDC_RANGE_PAGES = 5364;
    static constexpr int IDC_RANGE_SELECTION = 5365;
    static constexpr int IDC_RANGE_CURRENT = 5366;
    static constexpr int IDC_FROM = 5376;
    static constexpr int IDC_TO = 5367;
    static constexpr int IDC_SELECTION = 5375;
    static constexpr int IDC_PRINT_TO_JPEG = 5377;
    static constexpr int IDC_PRINT_TO_PDF = 5378;

    explicit CReportPrintDlg(QWidget* parent = nullptr);

    // Set by the caller: the pages the range may name, the range shown at first and the orientation offered.
    int m_nMinPage = 1;
    int m_nMaxPage = 1;
    int m_nFirstPage = 1;
    int m_nLastPage = 1;
    bool m_bPortrait = true;

    // The choice.
    int m_nRangeKind = kPrintRangeAll;
    bool m_bPrintToPdf = false;
    bool m_bPrintToJpeg = false;
    unsigned m_nCopies = 1;
    unsigned m_nFromPage = 0;
    unsigned m_nToPage = 0;
    bool m_bCollate = true;
    QString m_strPageSelection;
    QString m_strPrinter;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnOK() override;

private:
    void OnPrinterSelected();
    void OnRangeChoice(int kind);
    void OnToggleCheck(int id);
    void OnProperties();
    void ShowPdfChoice();
    QString ChosenPrinter() const;
};
