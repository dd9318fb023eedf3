// The report frame's output commands: printing on a printer or the PDF printer, and one picture per page. The
// pages draw themselves through the report model's output routines; the frame brings the dialogs, the questions and
// the messages.
#include "report/designer/ReportFrame.h"

#include "app/VexaLumoraApp.h"
#include "core/DataPersonName.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/ui/Feedback.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImageSaveDlg.h"
#include "report/designer/ReportOutputPrinter.h"
#include "report/designer/ReportPrintDlg.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

using namespace vx::report;

namespace {

// The output commands and their texts.
namespace output {
constexpr UINT ID_REPORT_PRINT = 57607;
constexpr UINT ID_REPORT_PRINT_TOOLBAR = 35134;
constexpr UINT ID_REPORT_EXPORT_PDF = 35059;
constexpr UINT ID_REPORT_EXPORT_IMAGE = 35058;

constexpr UINT IDS_REPORT_DOCUMENT = 5736;
constexpr UINT IDS_REPORTS = 5847;
constexpr UINT IDS_PRINTER_NOT_FOUND = 5874;
constexpr UINT IDS_PRINTER_START_FAILED = 5875;
constexpr UINT IDS_PAGE_START_FAILED = 5876;
constexpr UINT IDS_MARGINS_ADJUSTED = 6211;

} // namespace output
} // namespace

// The result means the id was one of the output commands, not that the output succeeded: a
// cancelled dialog or a failed print still returns true. False leaves the id to other handlers.
bool CReportFrame::OnOutputCommand(UINT id)
{
    switch (id) {
    case output::ID_REPORT_PRINT:
    case output::ID_REPORT_PRINT_TOOLBAR: OnPrint(); return true;
    case output::ID_REPORT_EXPORT_PDF: PrintToPdf(1, m_nPageCount); return true;
    case output::ID_REPORT_EXPORT_IMAGE: OnExportImage(); return true;
    default: return false;
    }
}

// Paper, colour and orientation are copied as they are now, while drawing and the two flags go
// through pointers to the live pages. Build a fresh list for each use: a kept one would hold old
// margins after a page setup, and its pointers would dangle once a page is deleted.
std::vector<ReportOutputPage> CReportFrame::OutputPages()
{
    std::vector<ReportOutputPage> pages;
    for (CReportDoc* page : m_Pages) {
        ReportOutputPage out;
        out.paper = page->m_Paper;
        out.paperColour = page->m_crPaper;
        out.portrait = page->m_bPortrait;
        // The page pointer is captured by value because the loop variable is gone when the output
        // routines call these functions.
        out.setPrinting = [page](bool on) { page->m_bPrinting = on; };
        out.setExporting = [page](bool on) { page->m_bExporting = on; };
        out.draw = [page](QPainter& painter, double scale) { return page->DrawContainers(painter, scale); };
        pages.push_back(std::move(out));
    }
    return pages;
}

QString CReportFrame::DefaultOutputFileName()
{
    QString given, middle, family;
    // The name is decoded with the study's own character set. The middle name comes out of the
    // decoding too but takes no part in the file name.
    DecodeDicomPersonName(theApp.m_StudyInfo.m_csCharacterSet, theApp.m_StudyInfo.m_csPatientName, given, middle,
                          family);
    return DefaultReportFileName(given, family, theApp.m_StudyInfo.m_csStudyDate,
                                 vx::res::LoadString(output::IDS_REPORTS));
}

BOOL CReportFrame::GetPrinterDevice(const QString& name, std::unique_ptr<IReportPrinter>& device,
                                    const QString& pdfPath)
{
    // The caller owns the printer through `device`. Whatever it held before is released, also when
    // no printer is found and it ends up empty.
    device = MakeReportPrinter(name, pdfPath);
    return device ? TRUE : FALSE;
}

BOOL CReportFrame::PrintPages(IReportPrinter& printer, int first, int last)
{
    PrintRequest request;
    request.first = first;
    request.last = last;
    // The page the page combo shows.
    const QComboBox* combo = PageCombo();
    // The combo's selection wins; m_nShownPage stands in when there is no combo or nothing is
    // selected in it (index -1).
    request.shownIndex = combo && combo->currentIndex() >= 0 ? combo->currentIndex() : m_nShownPage;
    request.screenDpiX = m_nLogPixelsX;
    request.screenDpiY = m_nLogPixelsY;
    request.documentName = vx::res::LoadString(output::IDS_REPORT_DOCUMENT);
    PrintResult result;
    {
        // The inner block ends the wait cursor before a message box can open below.
        const CWaitCursor wait;
        result = PrintReportPages(printer, OutputPages(), request);
    }
    switch (result) {
    case PrintResult::StartFailed:
        theApp.MessageBoxFromIds(this, output::IDS_PRINTER_START_FAILED, IDS_REPORT_ERROR_CAPTION, MB_OK);
        return FALSE;
    case PrintResult::PageFailed:
        theApp.MessageBoxFromIds(this, output::IDS_PAGE_START_FAILED, IDS_REPORT_ERROR_CAPTION, MB_OK);
        return FALSE;
    case PrintResult::DrawFailed: return FALSE;   // the page said why
    // Nothing to print counts as success, so an empty range such as 0, 0 ends without a message
    // and returns TRUE.
    case PrintResult::NothingToPrint:
    case PrintResult::Printed: break;
    }
    return TRUE;
}

namespace {

// The PDF file's name, as the PDF printer asks for it: the report folder and the proposed name with ".pdf".
bool AskPdfPath(CReportFrame* owner, QString& path)
{
    const QString proposed =
        QDir(owner->ReportFolder()).filePath(CReportFrame::DefaultOutputFileName() + QStringLiteral(".pdf"));
    // Both a cancelled dialog and an empty path give false, and the callers then stop without a
    // message.
    if (!vx::ui::PickSaveFile(owner, QString(), proposed, QStringLiteral("PDF files (*.pdf)|*.pdf|"),
                              OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, path) ||
        path.isEmpty())
        return false;
    // The extension is added only when the name has none: "report" becomes "report.pdf", while
    // "report.v2" already has the suffix "v2" and stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    return true;
}

} // namespace

void CReportFrame::PrintToPdf(int first, int last)
{
    QString path;
    // A cancelled choice of the file prints nothing and says nothing.
    if (!AskPdfPath(this, path))
        return;
    // The file is chosen first because the PDF printer is made with its path. PrintPages shows its
    // own failures, so its result is not needed here.
    std::unique_ptr<IReportPrinter> pdf;
    if (!GetPrinterDevice(kPdfPrinterName, pdf, path)) {
        theApp.MessageBoxFromIds(this, output::IDS_PRINTER_NOT_FOUND, IDS_REPORT_ERROR_CAPTION, MB_OK);
        return;
    }
    PrintPages(*pdf, first, last);
}

void CReportFrame::PrintRange(IReportPrinter& printer, int first, int last, bool toPdf)
{
    // This PDF is an extra output with its own file question; cancelling that question does not
    // stop the print on `printer` below. It runs before the margin check, so it shows the pages
    // with the margins they had.
    if (toPdf)
        PrintToPdf(first, last);
    const int d = printer.Resolution();
    // Offsets arrive in printer dots and are kept in inches: 150 dots at 600 dots per inch give
    // 0.25. The cast comes before the division to keep the fraction, and a resolution of 0 gives
    // an offset of 0 instead of a division by zero.
    m_dPhysicalOffsetX = d > 0 ? static_cast<double>(printer.PhysicalOffsetX()) / d : 0.0;
    m_dPhysicalOffsetY = d > 0 ? static_cast<double>(printer.PhysicalOffsetY()) / d : 0.0;
    // The first function asks the user and the second stores the new margins of one page. They go
    // into the report's own page, not into a copy for this job, so they remain after printing.
    const bool go = AdjustMarginsForOffsets(
        OutputPages(), m_dPhysicalOffsetX, m_dPhysicalOffsetY,
        [this] {
            return theApp.MessageBoxFromIds(this, output::IDS_MARGINS_ADJUSTED, output::IDS_REPORTS, MB_OKCANCEL) ==
                   IDOK;
        },
        [this](int index, float left, float top) {
            CReportDoc* page = GetPage(index);
            if (!page)
                return;
            const ReportPaper& p = page->m_Paper;
            // Only the left and top margins are new; all other values are the page's own, handed
            // back unchanged because ApplyPageSetup takes the whole setup at once.
            page->ApplyPageSetup(p.width, p.height, page->m_crPaper, left, top, p.right, p.bottom, page->m_crMargin,
                                 page->m_bMarginsVisible);
        });
    if (!go)
        return;
    // PrintPages collects the pages again and so prints with the margins just adjusted.
    PrintPages(printer, first, last);
}

void CReportFrame::OnPrint()
{
    if (m_nPageCount <= 0)
        return;
    CReportPrintDlg dialog(this);
    dialog.m_nMinPage = 1;
    dialog.m_nMaxPage = m_nPageCount;
    dialog.m_nFirstPage = 1;
    dialog.m_nLastPage = m_nPageCount;
    dialog.m_bPortrait = AnyPagePortrait(OutputPages());
    if (dialog.DoModal() != IDOK)
        return;
    // Every page is the starting choice, and it stays for a range kind the switch does not name.
    // The current page travels as -1, -1 and the selection as 0, 0, the special pairs PrintPages
    // understands.
    int first = 1;
    int last = m_nPageCount;
    switch (dialog.m_nRangeKind) {
    case kPrintRangePages:
        first = static_cast<int>(dialog.m_nFromPage);
        last = static_cast<int>(dialog.m_nToPage);
        break;
    case kPrintRangeCurrentPage: first = last = -1; break;
    case kPrintRangeSelection: first = last = 0; break;
    default: break;
    }
    // The path is asked for only when the PDF printer itself was chosen, and cancelling ends the
    // whole command. For other printers it stays empty.
    QString pdfPath;
    if (dialog.m_strPrinter == kPdfPrinterName && !AskPdfPath(this, pdfPath))
        return;
    std::unique_ptr<IReportPrinter> printer;
    if (!GetPrinterDevice(dialog.m_strPrinter, printer, pdfPath)) {
        theApp.MessageBoxFromIds(this, output::IDS_PRINTER_NOT_FOUND, IDS_REPORT_ERROR_CAPTION, MB_OK);
        return;
    }
    printer->SetCopies(static_cast<int>(dialog.m_nCopies), dialog.m_bCollate);
    // The job's orientation is set only on a Qt printer that is not the PDF one; any other kind of
    // printer goes on without it.
    if (auto* qt = dynamic_cast<CReportQtPrinter*>(printer.get()); qt && !qt->IsPdf())
        qt->SetJobPortrait(dialog.m_bPortrait);
    PrintRange(*printer, first, last, dialog.m_bPrintToPdf);
}

void CReportFrame::OnExportImage()
{
    if (m_nPageCount <= 0)
        return;
    CReportImageSaveDlg dialog(this);
    dialog.m_strFileType = m_strImageType;
    dialog.m_strFolder = ReportFolder();
    dialog.m_nResolution = m_nImageResolution;
    dialog.m_nCompression = m_nImageCompression;
    if (dialog.DoModal() != IDOK)
        return;
    // The choices are stored before the export runs, so they are offered again even when writing
    // fails; a cancelled dialog leaves the earlier ones. The folder and file name are not stored
    // here.
    m_strImageType = dialog.m_strFileType;
    m_nImageCompression = dialog.m_nCompression;
    m_nImageResolution = dialog.m_nResolution;
    // Only the exact type "*.jpg" selects JPEG; any other type text passes false.
    ExportPageImages(dialog.m_strFolder, dialog.m_strFileName, m_strImageType == QStringLiteral("*.jpg"),
                     m_nImageResolution, m_nImageCompression);
}

bool CReportFrame::ExportPageImages(const QString& folder, const QString& fileName, bool jpeg, int dpi,
                                    int compression)
{
    PageImageRequest request;
    request.folder = folder;
    request.fileName = fileName;
    request.jpeg = jpeg;
    request.dpi = dpi;
    // The dialog speaks of compression, the writer of quality, and they run in opposite
    // directions: compression 20 becomes quality 80.
    request.quality = 100 - compression;
    request.screenDpi = m_nLogPixelsX;
    request.pageWord = vx::res::LoadString(IDS_PAGE);
    QString failed;
    PageImageResult result;
    {
        const CWaitCursor wait;
        // The namespace must be written out: inside the class the plain name would find this
        // method, not the model's function.
        result = vx::report::ExportPageImages(OutputPages(), request, &failed);
    }
    switch (result) {
    case PageImageResult::Written: return true;
    case PageImageResult::DrawFailed: return false;   // the page said why
    case PageImageResult::OutOfMemory:
        theApp.MessageBoxFromIds(this, IDS_NO_CONTIGUOUS_MEMORY, IDS_REPORT_ERROR_CAPTION, MB_OK);
        return false;
    case PageImageResult::WriteFailed:
        vx::ui::ShowMessageBox(this,
                               vx::Format(vx::res::LoadString(IDS_REPORT_IMAGE_NOT_WRITTEN),
                                          QDir::toNativeSeparators(failed)),
                               vx::res::LoadString(IDS_REPORT_ERROR_CAPTION), MB_OK | MB_ICONERROR);
        return false;
    }
    // Reached only for a result outside the cases above, which then counts as a failure.
    return false;
}
