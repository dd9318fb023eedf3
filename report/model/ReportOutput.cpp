/*
 * Carries report pages to a printer or into picture files. Printing and exporting share one cycle
 * per page: fill with the page colour, raise an output flag, call the page's draw with a scale
 * from screen to device pixels, and lower that flag before looking at the result. A print job must
 * go through Begin, then NewPage for later pages, and finish with End or, after a failure, Abort.
 * Exporting renders into memory and hands the pixels to SaveJpeg or SaveBmp. The remaining
 * functions settle page ranges, margins and file names.
 */
#include "report/model/ReportOutput.h"

#include "platform/ReplaceFile.h"
#include "platform/imaging/JpegWriter.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::report {

namespace {

// A COLORREF holds red in its lowest byte and blue in the third, so 0x0000FF is pure red.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The page's area inside its margins in device pixels at `d` dpi, each edge truncated.
QRect MarginArea(const ReportPaper& p, int d)
{
    const int left = static_cast<int>(d * p.left);
    const int top = static_cast<int>(d * p.top);
    const int right = static_cast<int>(d * p.width - d * p.right);
    const int bottom = static_cast<int>(d * p.height - d * p.bottom);
    // QRect's two corners are both inside it, hence the - 1. At 600 dpi, a width of 8.5 with side
    // margins of 0.5 covers pixels 300 to 4799.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Writes the low byte first whatever the host's byte order, as BMP headers need.
void Put16(char* at, std::uint32_t v)
{
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(char* at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

// An empty list counts as not portrait.
bool AnyPagePortrait(const std::vector<ReportOutputPage>& pages)
{
    return std::any_of(pages.begin(), pages.end(), [](const ReportOutputPage& p) { return p.portrait; });
}

PageIndexRange PrintedPageIndexes(int first, int last, int shownIndex, int pageCount)
{
    PageIndexRange r{first - 1, last - 1};
    // Tests the raw arguments, because after the subtraction -1 has become -2, while 0, 0 has
    // become -1, -1 and is refused below.
    if (first == -1 && last == -1)
        r = {shownIndex, shownIndex};
    if (r.first < 0 || r.last < 0 || r.first >= pageCount)
        return {};
    // Pages 2 to 9 of a 5-page report become indexes 1 to 4. A last page before the first passes
    // through here and is caught by Empty().
    r.last = std::min(r.last, pageCount - 1);
    return r;
}

PrintResult PrintReportPages(IReportPrinter& printer, const std::vector<ReportOutputPage>& pages,
                             const PrintRequest& request)
{
    const PageIndexRange range =
        PrintedPageIndexes(request.first, request.last, request.shownIndex, static_cast<int>(pages.size()));
    // An empty range starts no job: a started one would put out a blank sheet.
    if (range.Empty())
        return PrintResult::NothingToPrint;
    const int d = printer.Resolution();
    // Resolution is checked first, so an unusable printer never gets a document started. Begin
    // already opens the first page, on that page's paper.
    if (d <= 0 || !printer.Begin(request.documentName, pages[static_cast<std::size_t>(range.first)].paper))
        return PrintResult::StartFailed;
    // A 600 dpi printer and a 96 dpi screen give 6.25. The 1 in the list prevents a division by
    // zero.
    const double scale = static_cast<double>(d) / std::max({request.screenDpiX, request.screenDpiY, 1});
    for (int i = range.first; i <= range.last; ++i) {
        const ReportOutputPage& page = pages[static_cast<std::size_t>(i)];
        if (i > range.first && !printer.NewPage(page.paper)) {
            printer.Abort();
            return PrintResult::PageFailed;
        }
        // Fetched anew for each page; a job without a painter is aborted rather than left open.
        QPainter* painter = printer.Painter();
        if (!painter) {
            printer.Abort();
            return PrintResult::PageFailed;
        }
        if (page.setPrinting)
            page.setPrinting(true);
        // Whatever the page changes on the painter is undone before the next page.
        painter->save();
        painter->fillRect(MarginArea(page.paper, d), FromColorRef(page.paperColour));
        // A page without a draw function counts as drawn and prints just its coloured area.
        const bool drawn = !page.draw || page.draw(*painter, scale);
        painter->restore();
        // Lowered before the result is checked, so a page that failed does not stay in printing
        // mode.
        if (page.setPrinting)
            page.setPrinting(false);
        if (!drawn) {
            printer.Abort();
            return PrintResult::DrawFailed;
        }
    }
    printer.End();
    return PrintResult::Printed;
}

bool AdjustMarginsForOffsets(const std::vector<ReportOutputPage>& pages, double offsetXInch, double offsetYInch,
                             const std::function<bool()>& ask,
                             const std::function<void(int page, float left, float top)>& apply)
{
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const ReportPaper& p = pages[i].paper;
        if (offsetXInch <= p.left && offsetYInch <= p.top)
            continue;
        if (!ask())
            return false;
        // Only the margin that is too small grows: margins 0.1 and 0.5 against offsets of 0.25
        // become 0.25 and 0.5. Each page is applied before the next question, so stopping later
        // keeps the earlier changes.
        apply(static_cast<int>(i), static_cast<float>(std::max<double>(p.left, offsetXInch)),
              static_cast<float>(std::max<double>(p.top, offsetYInch)));
    }
    return true;
}

// ---- page pictures ------------------------------------------------------------------------------------------------

QString PageImagePath(const QString& folder, const QString& fileName, int pageNumber, int pageCount,
                      const QString& extension, const QString& pageWord)
{
    // The extension is appended as given, so it has to bring its own dot.
    QString name = fileName;
    if (pageCount > 1)
        name += QStringLiteral("_") + pageWord + QString::number(pageNumber);
    return QDir(folder).filePath(name + extension);
}

PageImageResult ExportPageImages(const std::vector<ReportOutputPage>& pages, const PageImageRequest& request,
                                 QString* failedPath)
{
    const int count = static_cast<int>(pages.size());
    const double scale = static_cast<double>(request.dpi) / std::max(1, request.screenDpi);
    const QString extension = request.jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp");
    for (int p = 0; p < count; ++p) {
        const ReportOutputPage& page = pages[static_cast<std::size_t>(p)];
        const QString path = PageImagePath(request.folder, request.fileName, p + 1, count, extension, request.pageWord);
        // Set before anything can fail, so each error return leaves the failing page's path here;
        // it is cleared only after the last page.
        if (failedPath)
            *failedPath = path;
        const int width = static_cast<int>(request.dpi * page.paper.width);
        const int height = static_cast<int>(request.dpi * page.paper.height);
        if (width <= 0 || height <= 0)
            return PageImageResult::OutOfMemory;
        // Four bytes per pixel leave no padding between rows, so the buffer can go to the writers
        // without a row stride.
        QImage picture(width, height, QImage::Format_RGB32);
        if (picture.isNull())
            return PageImageResult::OutOfMemory;
        picture.fill(FromColorRef(page.paperColour));
        // Makes sure the page does not draw in printing mode while it is exported.
        if (page.setPrinting)
            page.setPrinting(false);
        if (page.setExporting)
            page.setExporting(true);
        // The inner block destroys the painter, which ends painting, before the flag is lowered
        // and the pixels are read.
        bool drawn = true;
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::TextAntialiasing);
            drawn = !page.draw || page.draw(painter, scale);
        }
        if (page.setExporting)
            page.setExporting(false);
        // Returning here leaves the files of earlier pages in place.
        if (!drawn)
            return PageImageResult::DrawFailed;
        const std::uint8_t* pixels = picture.constBits();
        const bool written = request.jpeg ? SaveJpeg(path, width, height, 4, request.quality, pixels)
                                          : SaveBmp(path, width, height, 4, 3, pixels);
        if (!written)
            return PageImageResult::WriteFailed;
    }
    if (failedPath)
        failedPath->clear();
    return PageImageResult::Written;
}

bool SaveJpeg(const QString& path, int width, int height, int bytesPerPixel, int quality, const std::uint8_t* pixels)
{
    imaging::JpegOptions options;
    options.quality = std::clamp(quality, 1, 100);
    options.subsample2x2 = true;
    options.padToMultipleOf4 = true;
    return imaging::WriteJpegBgr(path, pixels, width, height, bytesPerPixel, options) == imaging::JpegResult::Written;
}

bool SaveBmp(const QString& path, int width, int height, int inBytesPerPixel, int outBytesPerPixel,
             const std::uint8_t* pixels)
{
    // More output than input bytes is refused, since the copy would read past each source pixel.
    if (!pixels || width <= 0 || height <= 0 || (inBytesPerPixel != 3 && inBytesPerPixel != 4) ||
        (outBytesPerPixel != 3 && outBytesPerPixel != 4) || outBytesPerPixel > inBytesPerPixel)
        return false;
    const std::uint64_t bitCount = std::uint64_t(outBytesPerPixel) * 8;
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 15 bytes, stored as 16.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t imageBytes = rowBytes * std::uint64_t(height);
    // The sizes go into 32-bit header fields, so larger pictures are refused before the casts
    // below could cut them.
    if (imageBytes + 54 > 0xFFFFFFFFull)
        return false;
    char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<std::uint32_t>(imageBytes + 54));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<std::uint32_t>(width));
    // A positive height declares rows stored bottom first, which the loop below must match.
    Put32(header + 22, static_cast<std::uint32_t>(height));
    Put16(header + 26, 1);
    Put16(header + 28, static_cast<std::uint32_t>(bitCount));
    Put32(header + 34, static_cast<std::uint32_t>(imageBytes));
    // Written beside the file and renamed over it once complete, so that no reader sees half a picture.
    vx::ReplacingFile file(path);
    if (!file.Open() || !file.Write(QByteArrayView(header, sizeof header)))
        return false;
    // One buffer serves all rows. Pixels never reach its tail, so the padding stays zero.
    QByteArray row(static_cast<qsizetype>(rowBytes), '\0');
    const std::size_t inRow = std::size_t(width) * std::size_t(inBytesPerPixel);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* src = pixels + std::size_t(y) * inRow;
        char* dst = row.data();
        // Going from 4 bytes to 3, the copy takes blue, green and red and steps over the fourth
        // byte.
        for (int x = 0; x < width; ++x, src += inBytesPerPixel, dst += outBytesPerPixel)
            std::memcpy(dst, src, static_cast<std::size_t>(outBytesPerPixel));
        if (!file.Write(row))
            return false;
    }
    return file.Commit();
}

QString SafeFileNamePart(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // One character replaces one, so the length stays the same: "A/B:C" becomes "A_B_C".
        const bool bad = u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u':' || u == u'*' || u == u'?' ||
                         u == u'"' || u == u'<' || u == u'>' || u == u'|';
        out += bad ? QChar(u'_') : c;
    }
    // ".." would climb out of the folder; a name of dots alone is no file name at all.
    out.replace(QStringLiteral(".."), QStringLiteral("__"));
    // Pairs of dots are already gone, so a single dot, perhaps among spaces, is the case left.
    if (out.trimmed() == QStringLiteral("."))
        out = QStringLiteral("_");
    return out;
}

QString DefaultReportFileName(const QString& givenName, const QString& familyName, const QString& studyDate,
                              const QString& reportsWord)
{
    QString name = givenName + QStringLiteral(" ") + familyName + QStringLiteral("_") + reportsWord;
    if (!studyDate.isEmpty()) {
        // Read as "%4d%2d%2d": the digits that are there, the rest 0.
        const QString digits = studyDate.trimmed();
        // mid() past the end gives an empty text, which toInt() reads as 0; with only six digits
        // the day becomes 00.
        const int year = digits.mid(0, 4).toInt();
        const int month = digits.mid(4, 2).toInt();
        const int day = digits.mid(6, 2).toInt();
        name += QStringLiteral("_%1_%2_%3")
                    .arg(month, 2, 10, QChar(u'0'))
                    .arg(day, 2, 10, QChar(u'0'))
                    .arg(year, 4, 10, QChar(u'0'));
    }
    // Cleaning the joined name also covers dots that meet where two parts touch.
    return SafeFileNamePart(name);
}

}  // namespace vx::report
