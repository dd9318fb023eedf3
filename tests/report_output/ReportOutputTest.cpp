// The report's output routines on plain pages: the printed range, the job's steps and failures on a fake printer,
// the margin check, and the page pictures with their names, sizes and file layouts (BMP bytes read back, JPEG
// decoded with libjpeg).
#include "report/model/ReportOutput.h"
#include "tests/report_output/ReportOutputTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <csetjmp>

#include <jpeglib.h>
#include <unistd.h>

namespace {

using namespace vx::report;
using vx::report::test::FakePrinter;

// Pages that record their drawing ("p<index> x<scale>") and draw a red square at (10, 10) screen pixels.
std::vector<ReportOutputPage> Pages(int count, std::vector<std::string>& log, ReportPaper paper = {})
{
    // The callbacks keep a reference to the caller's log, so the log has to outlive the pages; the
    // index is captured by value because the loop variable is gone when they run.
    std::vector<ReportOutputPage> pages;
    for (int i = 0; i < count; ++i) {
        ReportOutputPage p;
        p.paper = paper;
        // The colour has red in its lowest byte, then green, then blue, so this value is full red
        // and full green.
        p.paperColour = 0x00FFFF;   // yellow
        p.setPrinting = [&log, i](bool on) { log.push_back("printing " + std::to_string(i) + (on ? " on" : " off")); };
        p.setExporting = [&log, i](bool on) {
            log.push_back("exporting " + std::to_string(i) + (on ? " on" : " off"));
        };
        // The scale is output pixels per screen pixel. At 0.25 the square starts at 2.5 and is 5
        // wide. Returning true reports success; a test that needs a failed drawing replaces this
        // callback.
        p.draw = [&log, i](QPainter& painter, double scale) {
            char text[64];
            std::snprintf(text, sizeof text, "draw %d x%.3f", i, scale);
            log.push_back(text);
            painter.fillRect(QRectF(10 * scale, 10 * scale, 20 * scale, 20 * scale), Qt::red);
            return true;
        };
        pages.push_back(std::move(p));
    }
    return pages;
}

// Keeps only the drawing entries, in their order, so that a test of the range need not list the
// switching of the printing flag around each page.
std::vector<std::string> Draws(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& s : log)
        if (s.rfind("draw", 0) == 0)
            out.push_back(s);
    return out;
}

TEST(ReportOutput, TheRangeThatIsPrinted)
{
    struct Case {
        // The first and last page count from 1, while the page shown and the numbers in the log
        // count from 0: the range 2 to 3 draws pages 1 and 2.
        int first, last, shown;
        std::vector<std::string> drawn;
    };
    // The scale in each entry is the printer's 24 dpi divided by the larger screen dpi of the
    // request, 96, which gives 0.250.
    const Case cases[] = {
        {1, 3, 0, {"draw 0 x0.250", "draw 1 x0.250", "draw 2 x0.250"}},
        {2, 3, 0, {"draw 1 x0.250", "draw 2 x0.250"}},
        {-1, -1, 1, {"draw 1 x0.250"}},    // the page shown
        {0, 0, 1, {}},                     // a page selection: none
        {2, 9, 0, {"draw 1 x0.250", "draw 2 x0.250"}},   // ends at the last page
        {4, 4, 0, {}},
        {3, 2, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        FakePrinter printer(QStringLiteral("Fake Laser"), 24);
        PrintRequest request{c.first, c.last, c.shown, 96, 72, QStringLiteral("Report")};
        const PrintResult result = PrintReportPages(printer, Pages(3, log), request);
        EXPECT_EQ(Draws(log), c.drawn) << c.first << ".." << c.last;
        // An empty range must be noticed before Begin(), or the printer would be given a job
        // without pages.
        if (c.drawn.empty()) {
            EXPECT_EQ(result, PrintResult::NothingToPrint);
            EXPECT_TRUE(printer.m_log.empty()) << "no job is started for an empty range: " << printer.Log();
        } else {
            EXPECT_EQ(result, PrintResult::Printed);
            EXPECT_EQ(printer.m_pages.size(), c.drawn.size());
            EXPECT_EQ(printer.m_log.back(), "end");
        }
    }
}

TEST(ReportOutput, APrintedPageIsItsColourInsideTheMarginsAndDrawsAtPrinterDpiOverScreenDpi)
{
    std::vector<std::string> log;
    FakePrinter printer(QStringLiteral("Fake Laser"), 40);
    // Width, height, then the left, top, right and bottom margins, in inches. At 40 dpi the page
    // is 160 by 200 pixels with margins of 20, 10, 40 and 30.
    ReportPaper paper{4.0f, 5.0f, 0.5f, 0.25f, 1.0f, 0.75f};
    // 40 / 120 gives the 0.333 expected below; the smaller screen value, 80, would give 0.5.
    PrintRequest request{1, 1, 0, 80, 120, QStringLiteral("Report")};   // the larger screen dpi counts
    ASSERT_EQ(PrintReportPages(printer, Pages(1, log, paper), request), PrintResult::Printed);
    EXPECT_EQ(printer.Log(), "begin Report, page, end");
    // The printing flag is set around the drawing of the page and cleared directly after it.
    EXPECT_EQ(log, (std::vector<std::string>{"printing 0 on", "draw 0 x0.333", "printing 0 off"}));
    ASSERT_EQ(printer.m_pages.size(), 1u);
    const QImage& page = printer.m_pages[0];
    ASSERT_EQ(page.size(), QSize(160, 200));
    // Margins 20, 10, 160 - 40, 200 - 30 pixels: yellow inside, the paper's white outside.
    EXPECT_EQ(page.pixel(20, 10), qRgb(255, 255, 0));
    // The last pixel inside on both axes: 160 - 40 = 120 and 200 - 30 = 170 are already outside.
    // The four checks that follow take the first pixel beyond each edge.
    EXPECT_EQ(page.pixel(119, 169), qRgb(255, 255, 0));
    EXPECT_EQ(page.pixel(19, 60), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(60, 9), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(120, 60), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(60, 170), qRgb(255, 255, 255));
    // The page's square: 10 screen pixels at 1/3.
    EXPECT_EQ(page.pixel(4, 4), qRgb(255, 0, 0));
}

TEST(ReportOutput, FailuresStopTheJob)
{
    {
        std::vector<std::string> log;
        FakePrinter printer;
        // When the job cannot be started, no page may be drawn.
        printer.m_failBegin = true;
        EXPECT_EQ(PrintReportPages(printer, Pages(2, log), {1, 2, 0, 96, 96, QStringLiteral("Report")}),
                  PrintResult::StartFailed);
        EXPECT_TRUE(Draws(log).empty());
    }
    {
        std::vector<std::string> log;
        FakePrinter printer;
        // The second page cannot be started. The printer's log then shows one page and an abort in
        // place of the end, and only the first page was drawn.
        printer.m_failPage = 2;
        EXPECT_EQ(PrintReportPages(printer, Pages(3, log), {1, 3, 0, 96, 96, QStringLiteral("Report")}),
                  PrintResult::PageFailed);
        EXPECT_EQ(printer.Log(), "begin Report, page, abort");
        EXPECT_EQ(Draws(log).size(), 1u);
    }
    {
        std::vector<std::string> log;
        FakePrinter printer;
        auto pages = Pages(3, log);
        // The second page is started but its drawing fails, so two pages are in the printer's log
        // before the abort and the third is never reached.
        pages[1].draw = [](QPainter&, double) { return false; };
        EXPECT_EQ(PrintReportPages(printer, pages, {1, 3, 0, 96, 96, QStringLiteral("Report")}),
                  PrintResult::DrawFailed);
        EXPECT_EQ(printer.Log(), "begin Report, page, page, abort");
        EXPECT_EQ(log.back(), "printing 1 off") << "the flag is cleared after a failed drawing";
    }
}

TEST(ReportOutput, MarginCheckAsksPerPageAndStopsAtCancel)
{
    std::vector<std::string> log;
    auto pages = Pages(3, log);
    // Only the middle page gets margins wider than the offsets used below; the others keep the
    // default of 0.25 inch.
    pages[1].paper.left = 0.5f;
    pages[1].paper.top = 0.5f;
    std::vector<std::string> applied;
    int asked = 0;
    // Stands in for the caller that stores the new margins, and records the page's index, counted
    // from 0, with both values.
    const auto apply = [&](int page, float left, float top) {
        char text[64];
        std::snprintf(text, sizeof text, "%d %.2f %.2f", page, left, top);
        applied.push_back(text);
    };
    // This answer is always yes, as the counter is at least 1 when compared. The left margin rises
    // from 0.25 to the offset 0.30, while the top one stays at 0.25 because 0.10 already fits.
    EXPECT_TRUE(AdjustMarginsForOffsets(pages, 0.3, 0.1, [&] { return ++asked > 0; }, apply));
    EXPECT_EQ(asked, 2) << "the page with wide margins is not asked about";
    EXPECT_EQ(applied, (std::vector<std::string>{"0 0.30 0.25", "2 0.30 0.25"}));

    asked = 0;
    applied.clear();
    // Yes to the first question and no to the second. Page 1 is not asked about, so the second
    // question concerns page 2, and its refusal makes the call return false.
    EXPECT_FALSE(AdjustMarginsForOffsets(pages, 0.3, 0.3, [&] { return ++asked < 2; }, apply));
    EXPECT_EQ(applied, (std::vector<std::string>{"0 0.30 0.30"})) << "the earlier page stays adjusted";

    asked = 0;
    // Without offsets each margin is wide enough, so the check succeeds and asks nothing.
    EXPECT_TRUE(AdjustMarginsForOffsets(pages, 0.0, 0.0, [&] { return ++asked > 0; }, apply));
    EXPECT_EQ(asked, 0);
}

TEST(ReportOutput, NamesOfPagePicturesAndProposedNames)
{
    // The page number goes into the name only when the report has more than one page.
    EXPECT_EQ(PageImagePath("/r", "rep", 1, 1, ".jpg", "Page"), "/r/rep.jpg");
    EXPECT_EQ(PageImagePath("/r", "rep", 2, 3, ".bmp", "Page"), "/r/rep_Page2.bmp");
    EXPECT_EQ(DefaultReportFileName("G", "F", "20240305", "Reports"), "G F_Reports_03_05_2024");
    EXPECT_EQ(DefaultReportFileName("G", "F", "", "Reports"), "G F_Reports");
    // A patient's name is outside input: it never leads out of the chosen folder.
    EXPECT_EQ(DefaultReportFileName("A/../B", "C\\D\x01", "", "Reports"), "A____B C_D__Reports");
    // Dots are replaced one by one, so a name of two dots cannot stand for the parent folder. In
    // the same way the four characters between A and B above become four underscores.
    EXPECT_EQ(SafeFileNamePart(".."), "__");
    EXPECT_EQ(SafeFileNamePart("x:y*z?\"<>|"), "x_y_z_____");
    // Letters outside ASCII and blanks are kept; only characters with a meaning in paths, and
    // control characters, are replaced.
    EXPECT_EQ(SafeFileNamePart(QString::fromUtf8("Müller ñ")), QString::fromUtf8("Müller ñ"));
}

// A file that cannot be opened reads as empty, which the size checks of the callers then report
// before any byte is indexed.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads four bytes with the lowest first, as BMP stores them: 36 00 00 00 in hex gives 54. The
// cast to unsigned char keeps a byte above 127 from being sign-extended over the others. The
// caller makes sure that at + 3 is inside the data.
std::uint32_t U32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | static_cast<unsigned char>(b[at + k]);
    return v;
}

TEST(ReportOutput, BmpHeadersAndBottomUpPaddedRows)
{
    QTemporaryDir dir;
    // 3 x 2 pixels, 4 bytes each (blue, green, red, unused): rows of 9 bytes padded to 12.
    const std::uint8_t pixels[] = {1,  2,  3,  99, 4,  5,  6,  99, 7,  8,  9,  99,
                                   11, 12, 13, 99, 14, 15, 16, 99, 17, 18, 19, 99};
    const QString path = dir.filePath("p.bmp");
    ASSERT_TRUE(SaveBmp(path, 3, 2, 4, 3, pixels));
    const QByteArray b = ReadAll(path);
    // 54 bytes of headers and two rows of 12.
    ASSERT_EQ(b.size(), 54 + 24);
    EXPECT_EQ(b.left(2), "BM");
    const std::uint32_t header[] = {U32(b, 2), U32(b, 10), U32(b, 14), U32(b, 18), U32(b, 22), U32(b, 30), U32(b, 34),
                                    U32(b, 38), U32(b, 42), U32(b, 46), U32(b, 50)};
    // 78 is the whole file, 54 + 24, and 54 the place where the pixels start. The height is
    // positive, which in a BMP means that the bottom row comes first.
    const std::uint32_t expected[] = {78, 54, 40, 3, 2, 0, 24, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), std::begin(expected)));
    EXPECT_EQ(static_cast<int>(b[26]), 1);    // planes
    EXPECT_EQ(static_cast<int>(b[28]), 24);   // bits
    const QByteArray rows = b.mid(54);
    // The second row of the source, 11 to 19, comes first. The fourth byte of each pixel, 99, is
    // dropped, and three zero bytes fill each row up to 12.
    EXPECT_EQ(rows, QByteArray::fromHex("0b0c0d0e0f10111213000000" "010203040506070809000000"));
    // The folder "none" does not exist, so the file cannot be created and the function has to say
    // so.
    EXPECT_FALSE(SaveBmp(dir.filePath("none/p.bmp"), 3, 2, 4, 3, pixels));
}

// A JPEG file's size and one decoded row, through libjpeg.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> row;   // RGB of row `y`
};

struct JpegErrors {
    // Must stay the first member: libjpeg passes on only a pointer to this part, and the error
    // handler casts it back to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

bool DecodeJpegRow(const QString& path, int y, Decoded& out)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    // Zeroed so that jpeg_destroy_decompress() is harmless if an error jumps out before the
    // structure has been set up.
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    // libjpeg's own handler ends the process, and a replacement must not return to the library.
    // This one jumps back to the setjmp below, so a damaged file fails one test and not the whole
    // run.
    errors.base.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<JpegErrors*>(i->err)->jump, 1); };
    // Has to be set before the first libjpeg call that can fail. An error in a later call arrives
    // here with a nonzero value, and the decoder and the file are released.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(f);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    // Set between the header, whose reading chooses a default colour space, and the start of
    // decompression, which fixes the output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.row.assign(std::size_t(out.width) * 3, 0);
    // Rows can only be read from the top down, so each one overwrites the last until row y is in
    // the buffer. If y lies beyond the picture, the bottom row is left there.
    while (static_cast<int>(info.output_scanline) <= y && info.output_scanline < info.output_height) {
        JSAMPROW row = out.row.data();
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing normally would be an error while rows remain unread, so the decompression is
    // aborted.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return true;
}

TEST(ReportOutput, PagePicturesOfLetterAt300Dpi)
{
    QTemporaryDir dir;
    std::vector<std::string> log;
    PageImageRequest request;
    request.folder = dir.path();
    request.fileName = QStringLiteral("rep");
    request.dpi = 300;
    request.screenDpi = 96;
    request.quality = 80;
    request.pageWord = QStringLiteral("Page");

    request.jpeg = false;
    ASSERT_EQ(ExportPageImages(Pages(1, log), request), PageImageResult::Written);
    // 300 / 96 = 3.125. Printing is switched off before exporting is switched on, and exporting is
    // switched off again after the drawing.
    EXPECT_EQ(log, (std::vector<std::string>{"printing 0 off", "exporting 0 on", "draw 0 x3.125", "exporting 0 off"}));
    const QByteArray bmp = ReadAll(dir.filePath("rep.bmp"));
    ASSERT_EQ(bmp.size(), 54 + 7652 * 3300) << "2550 pixels of 3 bytes are 7650 bytes, padded to 7652";
    EXPECT_EQ(U32(bmp, 18), 2550u);
    EXPECT_EQ(U32(bmp, 22), 3300u);
    // The last row in the file is the top row: yellow paper with the red square from x 31.
    const char* top = bmp.constData() + 54 + std::size_t(3299) * 7652;
    // A BMP pixel is stored blue, green, red, so 00ffff is yellow.
    EXPECT_EQ(QByteArray(top, 3).toHex(), "00ffff");
    // Column 40 lies within the width of the square, but the square begins only at row 31, so the
    // top row is still paper.
    EXPECT_EQ(QByteArray(top + 40 * 3, 3).toHex(), "00ffff");
    // Row 40 from the top is row 3299 - 40 of the file. The square covers about 31 to 94 on both
    // axes, so the point is well inside it.
    const char* inSquare = bmp.constData() + 54 + std::size_t(3299 - 40) * 7652 + 40 * 3;
    EXPECT_EQ(QByteArray(inSquare, 3).toHex(), "0000ff");

    request.jpeg = true;
    ASSERT_EQ(ExportPageImages(Pages(1, log), request), PageImageResult::Written);
    Decoded d;
    // Row 1650 is half way down the page, far below the square, so only paper and the added
    // columns are in it.
    ASSERT_TRUE(DecodeJpegRow(dir.filePath("rep.jpg"), 1650, d));
    EXPECT_EQ(d.width, 2552);
    EXPECT_EQ(d.height, 3300);
    // The JPEG is 2552 wide for a page of 2550, which leaves two columns that the paper does not
    // cover. The limit of 30 for the three colours together allows for compression loss.
    for (int x : {2550, 2551})
        EXPECT_LT(d.row[std::size_t(x) * 3] + d.row[std::size_t(x) * 3 + 1] + d.row[std::size_t(x) * 3 + 2], 30)
            << "column " << x << " is black";
    // JPEG compresses in blocks of eight pixels, and the block with the black columns starts at
    // 2544; column 2540 is in the one before and keeps its full yellow.
    EXPECT_GT(d.row[std::size_t(2540) * 3], 200) << "the paper's yellow reaches the picture's edge";
}

TEST(ReportOutput, PagePictureNamesAndAFolderThatCannotBeWritten)
{
    QTemporaryDir dir;
    std::vector<std::string> log;
    PageImageRequest request;
    request.folder = dir.path();
    request.fileName = QStringLiteral("rep");
    // A very low resolution, since only the file names matter here.
    request.dpi = 12;
    request.pageWord = QStringLiteral("Page");
    ASSERT_EQ(ExportPageImages(Pages(3, log), request), PageImageResult::Written);
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"rep_Page1.jpg", "rep_Page2.jpg", "rep_Page3.jpg"}));

    // A folder that cannot be written: the first file is named and nothing further is drawn.
    QDir(dir.path()).mkdir("locked");
    QString locked = dir.filePath("locked");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::access(QFile::encodeName(locked).constData(), W_OK) == 0)   // the superuser writes anywhere
        locked = dir.filePath("rep_Page1.jpg");                        // a file is no folder to anybody
    request.folder = locked;
    log.clear();
    QString failed;
    // The failure is reported together with the path of the file that could not be written.
    EXPECT_EQ(ExportPageImages(Pages(3, log), request, &failed), PageImageResult::WriteFailed);
    EXPECT_EQ(failed, QDir(locked).filePath("rep_Page1.jpg"));
    // A page is drawn before its file is opened, so one drawing is expected; the failed write then
    // keeps the other two pages from being drawn.
    EXPECT_EQ(Draws(log).size(), 1u);
    // The BMP writer is a separate path and must report the same failure under its own extension.
    request.jpeg = false;
    EXPECT_EQ(ExportPageImages(Pages(3, log), request, &failed), PageImageResult::WriteFailed);
    EXPECT_EQ(failed, QDir(locked).filePath("rep_Page1.bmp"));
    // The path is built again because the variable may by now name the picture instead of the
    // folder. The owner's write permission is given back before the temporary directory is
    // removed.
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
