#pragma once
// A report leaving the designer: its pages printed on a printer (the PDF printer among them) or written as one
// picture per page. Both draw each page through the page's own container drawing onto a QPainter at a scale from
// screen pixels to device pixels; nothing here knows a window. A printer is reached through a small seam, so that
// the real printers, the PDF printer and the tests' fake printers are driven alike.

#include "platform/WinTypes.h"
#include "report/model/ReportPageLayout.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace vx::report {

// The printer that is always listed and writes the pages into a PDF file.
inline const QString kPdfPrinterName = QStringLiteral("CutePDF Writer");

// One print job on one printer: begin a document, a new page for every page after the first, end it or abort it.
class IReportPrinter {
public:
    virtual ~IReportPrinter() = default;
    virtual QString Name() const = 0;
    // Device pixels per inch (the painter's units).
    virtual int Resolution() const = 0;
    // Where the printable area starts on the paper, in device pixels (the painter's origin); 0, 0 for a PDF.
    virtual int PhysicalOffsetX() const = 0;
    virtual int PhysicalOffsetY() const = 0;
    // Copies and collation, as chosen in the print dialog.
    virtual void SetCopies(int copies, bool collate) = 0;
    // Starts the document with the first page on `paper`; false when the printer cannot start.
    virtual bool Begin(const QString& documentName, const ReportPaper& paper) = 0;
    // Ends the page drawn and starts the next on `paper`; false when the printer cannot.
    virtual bool NewPage(const ReportPaper& paper) = 0;
    virtual bool End() = 0;
    virtual void Abort() = 0;
    // The painter of the running document (null outside one).
    virtual QPainter* Painter() = 0;
};

// One page as output sees it: its paper and colour, its two output flags and its container drawing.
struct ReportOutputPage {
    ReportPaper paper;
    COLORREF paperColour = 0xFFFFFF;
    bool portrait = true;
    std::function<void(bool)> setPrinting;
    std::function<void(bool)> setExporting;
    // Draws every container at the scale; false when a container could not draw (the page has said why).
    std::function<bool(QPainter&, double)> draw;
};

// Portrait when any page is portrait.
bool AnyPagePortrait(const std::vector<ReportOutputPage>& pages);

// The zero-based pages a range prints: 1-based first and last; -1, -1 for the page shown; an empty result when
// either index falls outside (0, 0 prints none). A last page beyond the report ends at its last page.
struct PageIndexRange {
    int first = -1;
    int last = -1;
    bool Empty() const { return first < 0 || last < first; }
};
PageIndexRange PrintedPageIndexes(int first, int last, int shownIndex, int pageCount);

enum class PrintResult {
    Printed,
    NothingToPrint,   // an empty range: no document was started
    StartFailed,      // the document did not start
    PageFailed,       // a page did not start: the job was aborted
    DrawFailed,       // a container could not draw: the job was aborted
};

struct PrintRequest {
    int first = 1;
    int last = 1;
    int shownIndex = 0;
    int screenDpiX = 96;
    int screenDpiY = 96;
    QString documentName;
};

// Prints the pages of the range: each page's area inside its margins is filled with its colour and the page draws
// itself at printer dpi / the larger screen dpi, with its printing flag set while it draws.
PrintResult PrintReportPages(IReportPrinter& printer, const std::vector<ReportOutputPage>& pages,
                             const PrintRequest& request);

// The margin check before printing: the printer's physical offsets (inch) against every page's left and top
// margins. `ask` is asked once per page whose margins lie inside the offsets (false: stop, nothing more is changed);
// `apply` gets the page index and its new left and top margins. False when the user stopped.
bool AdjustMarginsForOffsets(const std::vector<ReportOutputPage>& pages, double offsetXInch, double offsetYInch,
                             const std::function<bool()>& ask,
                             const std::function<void(int page, float left, float top)>& apply);

// ---- page pictures ------------------------------------------------------------------------------------------------

// "name.ext" for a one-page report, else "name_<page word><n>.ext" (n from 1).
QString PageImagePath(const QString& folder, const QString& fileName, int pageNumber, int pageCount,
                      const QString& extension, const QString& pageWord);

struct PageImageRequest {
    QString folder;
    QString fileName;
    bool jpeg = true;       // else BMP
    int dpi = 600;
    int quality = 80;       // JPEG quality (100 - compression)
    int screenDpi = 96;     // the screen's horizontal dpi
    QString pageWord;       // the word between the name and the page number
};

enum class PageImageResult {
    Written,
    DrawFailed,     // a container could not draw (the page has said why)
    OutOfMemory,    // the page picture could not be made
    WriteFailed,    // the file could not be written
};

// Draws every page into a picture of dpi x paper pixels filled with the page colour, at dpi / screen dpi with the
// page's exporting flag set, and writes it; stops at the first page that fails. `failedPath` names its file.
PageImageResult ExportPageImages(const std::vector<ReportOutputPage>& pages, const PageImageRequest& request,
                                 QString* failedPath = nullptr);

// One page picture (rows from the top, blue, green, red and with 4 bytes per pixel an unused fourth byte) as a
// baseline JPEG: the size rounded up to multiples of 4 with black, 2 x 2 chroma, the quality given.
bool SaveJpeg(const QString& path, int width, int height, int bytesPerPixel, int quality, const std::uint8_t* pixels);
// The same as a BMP of `outBytesPerPixel` (3: 24 bits) per pixel: 54 bytes of headers, rows from the bottom, each
// padded with zeros to a multiple of 4 bytes. `inBytesPerPixel` is the picture's (3 or 4).
bool SaveBmp(const QString& path, int width, int height, int inBytesPerPixel, int outBytesPerPixel,
             const std::uint8_t* pixels);

// A file name made from outside text (a patient's name): separators, "..", control characters and the characters
// that file systems refuse become "_", so that the name stays one file inside the chosen folder.
QString SafeFileNamePart(const QString& text);

// The proposed name of a report's page pictures and PDF: "<given> <family>_<reports word>", then
// "_MM_DD_YYYY" when the study date text (YYYYMMDD) is not empty; made safe as a file name.
QString DefaultReportFileName(const QString& givenName, const QString& familyName, const QString& studyDate,
                              const QString& reportsWord);

}  // namespace vx::report
