// The printers a report prints on: the system's printers (CUPS, through Qt Print Support) and the PDF printer that
// is always listed and writes the pages into a PDF file at high resolution, each page on its own paper size.
#pragma once

#include "report/model/ReportOutput.h"

#include <QPainter>
#include <QPrinter>
#include <QStringList>

#include <functional>
#include <memory>

class CReportQtPrinter : public vx::report::IReportPrinter {
public:
    // A system printer by name, or the PDF printer writing into `pdfPath`.
    explicit CReportQtPrinter(const QString& printerName);
    static std::unique_ptr<CReportQtPrinter> PdfPrinter(const QString& pdfPath);

    QPrinter& Printer() { return m_printer; }
    bool IsPdf() const { return m_bPdf; }
    // A printer prints the whole job in one orientation: portrait when any page of the report is portrait.
    void SetJobPortrait(bool portrait) { m_nJobPortrait = portrait ? 1 : 0; }

    QString Name() const override;
    int Resolution() const override;
    int PhysicalOffsetX() const override;
    int PhysicalOffsetY() const override;
    void SetCopies(int copies, bool collate) override;
    bool Begin(const QString& documentName, const vx::report::ReportPaper& paper) override;
    bool NewPage(const vx::report::ReportPaper& paper) override;
    bool End() override;
    void Abort() override;
    QPainter* Painter() override { return m_painter.isActive() ? &m_painter : nullptr; }

private:
    CReportQtPrinter() : m_printer(QPrinter::HighResolution) {}
    void SetPaper(const vx::report::ReportPaper& paper);

    QPrinter m_printer;
    QPainter m_painter;
    bool m_bPdf = false;
    QString m_strPdfPath;
    int m_nJobPortrait = -1;   // -1: the first page's orientation
};

// The printers the print dialog lists: the PDF printer first when the system has no default printer, else after
// the default; and the one that is chosen at first.
QStringList ReportPrinterNames();
QString DefaultReportPrinterName();

// The printer of a name: the PDF printer (writing into `pdfPath`) or a system printer; null when there is none of
// that name.
std::unique_ptr<vx::report::IReportPrinter> MakeReportPrinter(const QString& name, const QString& pdfPath = QString());

// Tests replace the system's printers by their own: the names listed after the PDF printer and the device of a
// name (null for a name it does not know). An empty list and no maker go back to the system's printers.
using ReportPrinterMaker = std::function<std::unique_ptr<vx::report::IReportPrinter>(const QString& name)>;
void SetReportPrintersForTests(const QStringList& names, ReportPrinterMaker maker);
