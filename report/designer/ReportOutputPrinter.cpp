#include "report/designer/ReportOutputPrinter.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>

#include <algorithm>

using namespace vx::report;

namespace {

QStringList g_testPrinters;
ReportPrinterMaker g_testMaker;

bool UsingTestPrinters() { return static_cast<bool>(g_testMaker); }

// The paper as Qt's page layout: the standard size it matches (so a printer picks its own tray) in the orientation
// of the report's width and height, without margins: the report places everything itself.
QPageLayout LayoutFor(const ReportPaper& paper)
{
    const double w = std::min(paper.width, paper.height);
    const double h = std::max(paper.width, paper.height);
    const QPageSize size(QSizeF(w, h), QPageSize::Inch, QString(), QPageSize::FuzzyMatch);
    const auto orientation = paper.width > paper.height ? QPageLayout::Landscape : QPageLayout::Portrait;
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0));
}

}  // namespace

CReportQtPrinter::CReportQtPrinter(const QString& printerName) : m_printer(QPrinter::HighResolution)
{
    m_printer.setPrinterName(printerName);
    m_printer.setFullPage(false);
}

std::unique_ptr<CReportQtPrinter> CReportQtPrinter::PdfPrinter(const QString& pdfPath)
{
    std::unique_ptr<CReportQtPrinter> p(new CReportQtPrinter());
    p->m_bPdf = true;
    p->m_strPdfPath = pdfPath;
    p->m_printer.setOutputFormat(QPrinter::PdfFormat);
    p->m_printer.setOutputFileName(pdfPath);
    p->m_printer.setFullPage(true);
    return p;
}

QString CReportQtPrinter::Name() const { return m_bPdf ? kPdfPrinterName : m_printer.printerName(); }

int CReportQtPrinter::Resolution() const { return m_printer.resolution(); }

// The painter's origin lies at the printable area's corner; a PDF page is printable to its edges.
int CReportQtPrinter::PhysicalOffsetX() const
{
    if (m_bPdf)
        return 0;
    return m_printer.pageRect(QPrinter::DevicePixel).left() - m_printer.paperRect(QPrinter::DevicePixel).left();
}

int CReportQtPrinter::PhysicalOffsetY() const
{
    if (m_bPdf)
        return 0;
    return m_printer.pageRect(QPrinter::DevicePixel).top() - m_printer.paperRect(QPrinter::DevicePixel).top();
}

void CReportQtPrinter::SetCopies(int copies, bool collate)
{
    m_printer.setCopyCount(std::max(1, copies));
    m_printer.setCollateCopies(collate);
}

void CReportQtPrinter::SetPaper(const ReportPaper& paper)
{
    if (m_bPdf) {
        m_printer.setPageLayout(LayoutFor(paper));
        return;
    }
    // A printer keeps its margins (its printable area); only size and orientation follow the report.
    const QPageLayout wanted = LayoutFor(paper);
    m_printer.setPageSize(wanted.pageSize());
    if (m_nJobPortrait >= 0)
        m_printer.setPageOrientation(m_nJobPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    else
        m_printer.setPageOrientation(wanted.orientation());
}

bool CReportQtPrinter::Begin(const QString& documentName, const ReportPaper& paper)
{
    m_printer.setDocName(documentName);
    SetPaper(paper);
    return m_painter.begin(&m_printer);
}

bool CReportQtPrinter::NewPage(const ReportPaper& paper)
{
    // Only a PDF takes a paper of its own for every page; a printer prints the whole job on one paper.
    if (m_bPdf)
        SetPaper(paper);
    return m_printer.newPage();
}

bool CReportQtPrinter::End() { return m_painter.end(); }

void CReportQtPrinter::Abort()
{
    m_printer.abort();
    if (m_painter.isActive())
        m_painter.end();
    // A PDF cut off in the middle is no document: it is not left behind.
    if (m_bPdf && !m_strPdfPath.isEmpty())
        QFile::remove(m_strPdfPath);
}

QStringList ReportPrinterNames()
{
    QStringList others = UsingTestPrinters() ? g_testPrinters : QPrinterInfo::availablePrinterNames();
    others.removeAll(kPdfPrinterName);
    const QString def = UsingTestPrinters() ? QString() : QPrinterInfo::defaultPrinterName();
    if (def.isEmpty() || !others.contains(def))
        return QStringList{kPdfPrinterName} + others;
    others.removeAll(def);
    return QStringList{def, kPdfPrinterName} + others;
}

QString DefaultReportPrinterName() { return ReportPrinterNames().front(); }

std::unique_ptr<IReportPrinter> MakeReportPrinter(const QString& name, const QString& pdfPath)
{
    if (name == kPdfPrinterName)
        return CReportQtPrinter::PdfPrinter(pdfPath);
    if (name.isEmpty())
        return nullptr;
    if (UsingTestPrinters())
        return g_testMaker(name);
    if (QPrinterInfo::printerInfo(name).isNull())
        return nullptr;
    return std::make_unique<CReportQtPrinter>(name);
}

void SetReportPrintersForTests(const QStringList& names, ReportPrinterMaker maker)
{
    g_testPrinters = names;
    g_testMaker = std::move(maker);
}
