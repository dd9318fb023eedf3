/*
 * Asks for a printer, a page range and copies, and leaves the answers in public members for the
 * caller. OnInitDialog fills the controls from the caller's values but starts with all pages and
 * no PDF copy. During the dialog ShowPdfChoice keeps the PDF box in step with the printer, and
 * OnRangeChoice keeps the page boxes in step with the range. OnOK reads the numbers and the
 * printer and goes on to close only when a chosen page range fits the report.
 */
#include "report/designer/ReportPrintDlg.h"

#include "platform/Format.h"
#include "platform/UiService.h"
#include "report/designer/ReportOutputPrinter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QPageSetupDialog>
#include <QPrinter>

using vx::report::kPdfPrinterName;

CReportPrintDlg::CReportPrintDlg(QWidget* parent) : CDialog(IDD, parent) {}

// Reads the combo, not m_strPrinter, which is filled only in OnOK. Nothing selected gives an empty
// name.
QString CReportPrintDlg::ChosenPrinter() const
{
    const CComboBox printers(GetDlgItemWidget(IDC_PRINTER));
    const int at = printers.GetCurSel();
    return at >= 0 ? printers.GetLBText(at) : QString();
}

BOOL CReportPrintDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CComboBox printers(GetDlgItemWidget(IDC_PRINTER));
    printers.ResetContent();
    for (const QString& name : ReportPrinterNames())
        printers.AddString(name);
    printers.SetCurSel(0);

    SetDlgItemInt(IDC_COPIES, m_nCopies, FALSE);
    CheckDlgButton(IDC_COLLATE, m_bCollate ? BST_CHECKED : BST_UNCHECKED);
    m_nRangeKind = kPrintRangeAll;
    CheckRadioButton(IDC_RANGE_ALL, IDC_RANGE_CURRENT, IDC_RANGE_ALL);
    SetDlgItemInt(IDC_FROM, static_cast<UINT>(m_nFirstPage), TRUE);
    SetDlgItemInt(IDC_TO, static_cast<UINT>(m_nLastPage), TRUE);
    for (int id : {IDC_FROM, IDC_TO, IDC_SELECTION, IDC_PRINT_TO_JPEG})
        GetDlgItem(id).EnableWindow(FALSE);
    // The report has no way to select pages, so a page selection would print nothing: the choice is not offered.
    GetDlgItem(IDC_RANGE_SELECTION).EnableWindow(FALSE);
    m_bPrintToPdf = false;
    m_bPrintToJpeg = false;
    CheckDlgButton(IDC_PRINT_TO_PDF, BST_UNCHECKED);
    CheckDlgButton(IDC_PRINT_TO_JPEG, BST_UNCHECKED);
    // Must follow SetCurSel, since it goes by the printer selected in the combo.
    ShowPdfChoice();
    return TRUE;
}

// Printing to the PDF printer as well makes no sense while it is the printer chosen.
void CReportPrintDlg::ShowPdfChoice()
{
    const bool pdfChosen = ChosenPrinter() == kPdfPrinterName;
    // Choosing the PDF printer drops a tick set before; going back to another printer enables the
    // box but does not tick it again.
    if (pdfChosen) {
        m_bPrintToPdf = false;
        CheckDlgButton(IDC_PRINT_TO_PDF, BST_UNCHECKED);
    }
    GetDlgItem(IDC_PRINT_TO_PDF).EnableWindow(pdfChosen ? FALSE : TRUE);
    GetDlgItem(IDC_PROPERTIES).EnableWindow(pdfChosen ? FALSE : TRUE);
}

void CReportPrintDlg::OnPrinterSelected() { ShowPdfChoice(); }

// The kind must be 1 to 4, since kind - 1 indexes kRadios. The page boxes open only for a page
// range.
void CReportPrintDlg::OnRangeChoice(int kind)
{
    static constexpr int kRadios[] = {IDC_RANGE_ALL, IDC_RANGE_PAGES, IDC_RANGE_SELECTION, IDC_RANGE_CURRENT};
    CheckRadioButton(IDC_RANGE_ALL, IDC_RANGE_CURRENT, kRadios[kind - 1]);
    m_nRangeKind = kind;
    GetDlgItem(IDC_FROM).EnableWindow(kind == kPrintRangePages ? TRUE : FALSE);
    GetDlgItem(IDC_TO).EnableWindow(kind == kPrintRangePages ? TRUE : FALSE);
    GetDlgItem(IDC_SELECTION).EnableWindow(kind == kPrintRangeSelection ? TRUE : FALSE);
}

// Any id other than the PDF box switches the JPEG flag, so only these two ids may be passed.
void CReportPrintDlg::OnToggleCheck(int id)
{
    bool& flag = id == IDC_PRINT_TO_PDF ? m_bPrintToPdf : m_bPrintToJpeg;
    flag = !flag;
    CheckDlgButton(id, flag ? BST_CHECKED : BST_UNCHECKED);
}

// The chosen printer's own page settings, in Qt's page setup dialog.
void CReportPrintDlg::OnProperties()
{
    const QString name = ChosenPrinter();
    if (name.isEmpty() || name == kPdfPrinterName || vx::ui::GetResponder() || vx::ui::IsUnattended())
        return;
    // Only the orientation outlives this local printer: after an accepted dialog it goes to
    // m_bPortrait, and the other settings are dropped.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    printer.setPageOrientation(m_bPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    QPageSetupDialog setup(&printer, this);
    if (setup.exec() == QDialog::Accepted)
        m_bPortrait = printer.pageLayout().orientation() == QPageLayout::Portrait;
}

BOOL CReportPrintDlg::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_PRINTER:
        if (code == CBN_SELENDOK)
            OnPrinterSelected();
        return TRUE;
    case IDC_RANGE_ALL:
    case IDC_RANGE_PAGES:
    case IDC_RANGE_SELECTION:
    case IDC_RANGE_CURRENT:
        // The four radio ids are consecutive, so 5366 - 5363 + 1 makes the current page kind 4, as
        // in PrintRangeKind.
        if (code == BN_CLICKED)
            OnRangeChoice(static_cast<int>(id) - IDC_RANGE_ALL + 1);
        return TRUE;
    case IDC_PRINT_TO_PDF:
    case IDC_PRINT_TO_JPEG:
        if (code == BN_CLICKED)
            OnToggleCheck(static_cast<int>(id));
        return TRUE;
    case IDC_PROPERTIES:
        if (code == BN_CLICKED)
            OnProperties();
        return TRUE;
    default: return CDialog::OnCommand(id, code);
    }
}

// The members are written before the checks, so after a refusal they hold the refused values while
// the dialog stays open; the next OK reads them again.
void CReportPrintDlg::OnOK()
{
    m_nCopies = GetDlgItemInt(IDC_COPIES, nullptr, FALSE);
    m_nFromPage = GetDlgItemInt(IDC_FROM, nullptr, FALSE);
    m_nToPage = GetDlgItemInt(IDC_TO, nullptr, FALSE);
    m_bCollate = IsDlgButtonChecked(IDC_COLLATE) == BST_CHECKED;
    m_strPageSelection.clear();
    m_strPrinter = ChosenPrinter();
    // The checks of a print dialog: at least one copy, and a page range inside the report (a value that does not
    // read as a number counts as 0 and fails them).
    const auto refuse = [this](int focus) {
        vx::ui::ShowMessageBox(this, vx::Format(vx::res::LoadString(IDS_REPORT_PAGE_RANGE), m_nMinPage, m_nMaxPage),
                               windowTitle(), MB_OK | MB_ICONWARNING);
        if (QWidget* edit = GetDlgItemWidget(focus))
            edit->setFocus();
    };
    // Too few copies are corrected in the member and the box without a message, and OK goes on.
    if (m_nCopies < 1) {
        m_nCopies = 1;
        SetDlgItemInt(IDC_COPIES, 1, FALSE);
    }
    if (m_nRangeKind == kPrintRangePages) {
        const auto inside = [this](unsigned page) {
            return static_cast<int>(page) >= m_nMinPage && static_cast<int>(page) <= m_nMaxPage;
        };
        if (!inside(m_nFromPage)) {
            refuse(IDC_FROM);
            return;
        }
        // With pages 1 to 10, a range from 5 to 3 lies inside the limits but is refused here, with
        // the focus on the end page.
        if (!inside(m_nToPage) || m_nToPage < m_nFromPage) {
            refuse(IDC_TO);
            return;
        }
    }
    CDialog::OnOK();
}
