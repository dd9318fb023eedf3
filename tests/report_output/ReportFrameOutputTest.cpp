// The report frame's output: the print command's steps on a fake printer (margin question, failures, the range, the
// PDF first), the PDF printer judged by poppler's programs, and page pictures through the frame.
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportOutputPrinter.h"
#include "report/designer/ReportTextWin.h"
#include "resources/StringTable.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/report_output/ReportOutputTestSupport.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <tuple>

namespace {

using namespace vx::report;
using vx::report::test::FakePrinter;
using vx::report::test::NewReportFrame;

// Boxes are told apart by their text, so this works for strings shown exactly as loaded; one with
// a value filled in would not be counted. ui.Clear() starts the count again.
int CountShown(const vx::test::ScriptedUi& ui, UINT textId)
{
    int n = 0;
    for (const vx::ui::Interaction& in : ui.Shown())
        if (in.kind == vx::ui::Interaction::Kind::MessageBox && in.text == vx::res::LoadString(textId))
            ++n;
    return n;
}

// A picture on the page, drawn scaled into its rectangle: a picture container as the printer sees it.
class PictureContainer : public IReportContainer {
public:
    PictureContainer(int id, ReportRect rect, QImage picture)
        : IReportContainer(kImageContainer, id, rect), m_picture(std::move(picture))
    {
    }
    // The rectangle is in screen pixels and `scale` is printer dots per screen pixel. True reports
    // success; a page whose drawing returns false makes the print job fail.
    bool Draw(QPainter& painter, double scale) override
    {
        const QRectF target(m_rect.left * scale, m_rect.top * scale, (m_rect.right - m_rect.left) * scale,
                            (m_rect.bottom - m_rect.top) * scale);
        painter.drawImage(target, m_picture);
        return true;
    }
    // Gives no copy, so this container is for drawing and must not be copied or pasted.
    std::unique_ptr<IReportContainer> MakePasteCopy(int, ReportPoint) const override { return nullptr; }

private:
    QImage m_picture;
};

// A 64 x 48 picture: green with a blue left half.
QImage SamplePicture()
{
    // The two flat colours meet at column 32, half-way across, which gives the PDF test a second
    // edge to measure inside the picture.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0, 160, 0));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 200));
    return picture;
}

TEST(ReportFrameOutput, AnOffsetBeyondTheMarginsAsksOnceMovesThemAndPrints)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    auto frame = NewReportFrame();
    FakePrinter printer(QStringLiteral("Fake Laser"), 100);
    // 30 dots at 100 dpi are 0.3 inch, more than the 0.25 inch margins at the left and top.
    printer.m_offsetX = printer.m_offsetY = 30;   // 0.3 inch
    frame->PrintRange(printer, 1, 1, false);
    // Both left and top are too small, yet the page asks a single question.
    EXPECT_EQ(CountShown(ui, 6211), 1);
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5847));
    // The mask drops the icon and default button bits and leaves the kind of buttons.
    EXPECT_EQ(ui.Last().flags & MB_TYPEMASK, MB_OKCANCEL);
    const ReportPaper& paper = frame->GetPage(0)->m_Paper;
    EXPECT_FLOAT_EQ(paper.left, 0.3f);
    EXPECT_FLOAT_EQ(paper.top, 0.3f);
    // The offset bears on left and top, so the right margin keeps its 0.25 inch.
    EXPECT_FLOAT_EQ(paper.right, 0.25f);
    EXPECT_DOUBLE_EQ(frame->m_dPhysicalOffsetX, 0.3);
    EXPECT_EQ(printer.Log(), "begin Report, page, end");

    // Cancel on the second page: nothing is printed, the first page keeps its new margins.
    frame->OnAddPage();
    // Puts the first page back to 0.25 inch margins, which the first run had raised to 0.3, so
    // that both pages have something to ask.
    frame->GetPage(0)->ApplyPageSetup(8.5f, 11.0f, 0xFFFFFF, 0.25f, 0.25f, 0.25f, 0.25f, 0, true);
    ui.Clear();
    ui.Answer(IDOK);
    ui.Answer(IDCANCEL);
    FakePrinter second(QStringLiteral("Fake Laser"), 100);
    second.m_offsetX = second.m_offsetY = 30;
    frame->PrintRange(second, 1, 2, false);
    EXPECT_EQ(CountShown(ui, 6211), 2);
    // The margin questions for the whole range come before the printer begins. Cancelling the
    // second one therefore leaves the log empty, while the margins accepted for the first page are
    // not taken back.
    EXPECT_TRUE(second.m_log.empty()) << second.Log();
    EXPECT_FLOAT_EQ(frame->GetPage(0)->m_Paper.left, 0.3f);
    EXPECT_FLOAT_EQ(frame->GetPage(1)->m_Paper.left, 0.25f);
}

TEST(ReportFrameOutput, FailuresAreSaidAndTheRangeFollowsThePageShown)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    auto frame = NewReportFrame();
    frame->OnAddPage();
    frame->OnAddPage();
    // Page indexes count from 0 here and print ranges from 1, so this shows the second of three
    // pages.
    frame->SelectPage(1, 0);

    FakePrinter cannotStart;
    cannotStart.m_failBegin = true;
    ui.Clear();
    EXPECT_FALSE(frame->PrintPages(cannotStart, 1, 3));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(5875));
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5777));

    FakePrinter cannotTurn;
    cannotTurn.m_failPage = 2;
    ui.Clear();
    EXPECT_FALSE(frame->PrintPages(cannotTurn, 1, 3));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(5876));
    // The second page cannot be started, so the log holds one page and then an abort in place of
    // the end.
    EXPECT_EQ(cannotTurn.Log(), "begin Report, page, abort");

    FakePrinter shown;
    ui.Clear();
    // -1, -1 means the page shown, so a single page comes out of the three.
    EXPECT_TRUE(frame->PrintPages(shown, -1, -1));
    EXPECT_EQ(shown.m_pages.size(), 1u);
    FakePrinter none;
    // 0, 0 is an empty range: it counts as success, yet the printer is not even begun and no
    // message appears.
    EXPECT_TRUE(frame->PrintPages(none, 0, 0));
    EXPECT_TRUE(none.m_log.empty());
    EXPECT_EQ(ui.Count(), 0u);
    for (int i = 0; i < 3; ++i) {
        // The flags must be down again after the failed runs as well as the good ones, or a page
        // would go on behaving as if it were being output.
        EXPECT_FALSE(frame->GetPage(i)->m_bPrinting);
        EXPECT_FALSE(frame->GetPage(i)->m_bExporting);
    }
}

// The pages' sizes in points as pdfinfo gives them, "612 x 792" each.
QStringList PdfPageSizes(const QString& pdfinfo, const QString& pdf, int pages)
{
    QByteArray out;
    // The -f and -l options make pdfinfo print a numbered size line for each page. Without them it
    // prints a single "Page size" line, which the pattern does not match.
    vx::test::RunTool(pdfinfo, {"-f", "1", "-l", QString::number(pages), pdf}, &out);
    QStringList sizes;
    const QRegularExpression size(QStringLiteral("Page +\\d+ size: +([\\d.]+ x [\\d.]+) pts"));
    for (auto it = size.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        sizes << it.next().captured(1);
    return sizes;
}

int PdfPageCount(const QString& pdfinfo, const QString& pdf)
{
    QByteArray out;
    vx::test::RunTool(pdfinfo, {pdf}, &out);
    const auto m = QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(QString::fromUtf8(out));
    // -1 when no count was found, so a tool that failed cannot pass for a PDF with the expected
    // number of pages.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(ReportFrameOutput, PrintToPdfGoesFirstThenThePrinter)
{
    const QString pdfinfo = vx::test::Tool("pdfinfo");
    if (pdfinfo.isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed: the PDF is not checked";
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    QTemporaryDir dir;
    auto frame = NewReportFrame();
    frame->OnAddPage();
    frame->OnAddPage();
    const QString pdf = dir.filePath("range.pdf");
    // The path is queued before printing, because PrintRange asks for the file before it turns to
    // the printer.
    ui.AnswerPath(pdf);
    FakePrinter printer;
    bool pdfBeforePrinter = false;
    // Checked at the moment the printer begins; looking after PrintRange would not show which of
    // the two came first.
    printer.m_onBegin = [&] { pdfBeforePrinter = QFile::exists(pdf); };
    frame->PrintRange(printer, 2, 3, true);
    EXPECT_TRUE(pdfBeforePrinter);
    EXPECT_EQ(printer.m_pages.size(), 2u);
    EXPECT_EQ(PdfPageCount(pdfinfo, pdf), 2);
    const std::vector<vx::ui::Interaction> shown = ui.Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().kind, vx::ui::Interaction::Kind::SaveFile);
    EXPECT_TRUE(shown.front().text.endsWith(QStringLiteral(".pdf"))) << shown.front().text.toStdString();

    // A cancelled choice of the file prints nothing and says nothing.
    ui.Clear();
    ui.AnswerPath(QString(), IDCANCEL);
    FakePrinter again;
    frame->PrintRange(again, 1, 1, true);
    EXPECT_EQ(ui.Count(), 1u);
    // Cancelling drops just the PDF: the file choice is the one interaction, and the printer still
    // gets its page.
    EXPECT_EQ(again.m_pages.size(), 1u);
}

// The column of the first pixel in row y that passes `test`, or -1: an edge is where a colour passes half-way.
template <class Test>
int FirstColumn(const QImage& image, int y, Test test)
{
    for (int x = 0; x < image.width(); ++x)
        if (test(image.pixelColor(x, y)))
            return x;
    return -1;
}

TEST(ReportFrameOutput, ThePdfPrinterWritesEveryPageOnItsPaperWithTextAndPicturesOnce)
{
    const QString pdfinfo = vx::test::Tool("pdfinfo"), pdftotext = vx::test::Tool("pdftotext"),
                  pdftoppm = vx::test::Tool("pdftoppm"), pdfimages = vx::test::Tool("pdfimages");
    if (pdfinfo.isEmpty() || pdftotext.isEmpty() || pdftoppm.isEmpty() || pdfimages.isEmpty())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm, pdfimages) are not installed: no PDF is judged";
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    QTemporaryDir dir;
    auto frame = NewReportFrame();
    const int dpi = frame->GetLogPixelsX();
    CReportDoc* first = frame->GetPage(0);
    // A picture of 2 x 1.5 inch at (1, 1) inch and a text with a pale background below it.
    first->Containers().Add(std::make_unique<PictureContainer>(
        0, ReportRect{dpi, dpi, 3 * dpi, dpi + dpi * 3 / 2}, SamplePicture()));
    CReportTextWin* text = vx::report::test::AddTextAt(*frame, {dpi, 3 * dpi});
    ASSERT_NE(text, nullptr);
    // A COLORREF keeps blue in the high byte and red in the low one: blue is 0xC0, green and red
    // are 0xFF.
    text->m_Props.m_crBackground = 0xC0FFFF;   // pale yellow
    text->ApplyTextFormat(QStringLiteral("Patient Name: Demo Patient"));
    frame->OnAddPage();
    frame->OnAddPage();
    // A different paper for the last page shows that each page keeps its own size: 11.69 x 8.27
    // inches at 72 points an inch round to 842 x 595.
    frame->GetPage(2)->ApplyPageSetup(11.69f, 8.27f, 0xFFFFFF, 0.25f, 0.25f, 0.25f, 0.25f, 0, true);

    const QString pdf = dir.filePath("report.pdf");
    ui.AnswerPath(pdf);
    frame->SendMessage(WM_COMMAND, 35059, 0);
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(PdfPageCount(pdfinfo, pdf), 3);
    EXPECT_EQ(PdfPageSizes(pdfinfo, pdf, 3), (QStringList{"612 x 792", "612 x 792", "842 x 595"}));

    QByteArray words;
    vx::test::RunTool(pdftotext, {"-f", "1", "-l", "1", pdf, "-"}, &words);
    EXPECT_TRUE(words.contains("Patient Name: Demo Patient")) << words.toStdString();

    // Each picture once, at its own pixel size: nothing is rasterised at the printer's resolution.
    QByteArray list;
    vx::test::RunTool(pdfimages, {"-list", pdf}, &list);
    // The first two rows of the list are its heading and a ruler, so what remains is one row for
    // each picture.
    const QStringList rows = QString::fromUtf8(list).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 1) << list.toStdString();
    const QStringList fields = rows.front().simplified().split(u' ');
    // Fields 3 and 4 are the width and height, after page, number and type. value() gives an empty
    // string for a missing field, so a short row fails the check without a crash.
    EXPECT_EQ(fields.value(3), "64");
    EXPECT_EQ(fields.value(4), "48");

    // Page 1 at 96 dpi against the designer's own picture of it at 96 dpi.
    ASSERT_EQ(vx::test::RunTool(pdftoppm, {"-r", "96", "-f", "1", "-l", "1", "-png", pdf, dir.filePath("p")}), 0);
    // pdftoppm adds the page number to the name itself, so the file is found by pattern.
    QStringList pngs = QDir(dir.path()).entryList({"p*.png"});
    ASSERT_EQ(pngs.size(), 1);
    const QImage printed(dir.filePath(pngs.front()));
    // 8.5 x 11 inches at 96 dpi.
    ASSERT_EQ(printed.size(), QSize(816, 1056));
    QImage own(816, 1056, QImage::Format_RGB32);
    own.fill(Qt::white);
    {
        FakePrinter at96(QStringLiteral("Screen"), 96);
        std::vector<ReportOutputPage> pages = frame->OutputPages();
        // Asks for page 1 alone and passes the screen's dpi, in which the containers' rectangles
        // are measured; the printer brings its own 96.
        PrintRequest request{1, 1, 0, dpi, dpi, QStringLiteral("Report")};
        ASSERT_EQ(PrintReportPages(at96, pages, request), PrintResult::Printed);
        own = at96.m_pages.front();
    }
    // Probe colours inside each element, and the edges within 2 pixels: the picture's left edge (white to blue), its
    // middle (blue to green) and the left edge of the text's pale background on a row below the picture.
    const QColor inBlue = printed.pixelColor(130, 140), inGreen = printed.pixelColor(260, 140);
    EXPECT_TRUE(inBlue.blue() > 150 && inBlue.red() < 60 && inBlue.green() < 60) << "the picture's blue half";
    EXPECT_TRUE(inGreen.green() > 120 && inGreen.red() < 60 && inGreen.blue() < 60) << "the picture's green half";
    const auto pictureStarts = [](const QColor& c) { return c.red() < 128; };
    // Both white and the blue half have a blue value of 200 or more, so the limit of 100 keeps the
    // search from stopping before the green half.
    const auto greenStarts = [](const QColor& c) { return c.green() >= 80 && c.blue() < 100; };
    // The pale background has blue at 192 and red at 255. The limit of 224 lies half-way to white,
    // and the test on red passes over the black of border and text.
    const auto paleStarts = [](const QColor& c) { return c.blue() < 224 && c.red() > 200; };
    // Row 348: 60 pixels below the text container's top at 288, and past the picture, which ends
    // at 240.
    const int textRow = 3 * 96 + 60;
    const std::tuple<const char*, int, std::function<bool(const QColor&)>> edges[] = {
        {"picture", 140, pictureStarts}, {"green half", 140, greenStarts}, {"text background", textRow, paleStarts}};
    for (const auto& [what, y, test] : edges) {
        const int a = FirstColumn(printed, y, test), b = FirstColumn(own, y, test);
        // Checked apart from the distance, since an edge missing from both pictures would give -1
        // twice and count as equal.
        EXPECT_GE(a, 0) << what;
        EXPECT_NEAR(a, b, 2) << what;
    }
    EXPECT_EQ(printed.pixelColor(40, 40), QColor(Qt::white)) << "the paper inside the margins";
}

TEST(ReportFrameOutput, APdfCutOffByAFailedDrawingIsNotLeftBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.pdf");
    auto pdf = CReportQtPrinter::PdfPrinter(path);
    EXPECT_EQ(pdf->Name(), kPdfPrinterName);
    EXPECT_EQ(pdf->PhysicalOffsetX(), 0);
    EXPECT_GE(pdf->Resolution(), 600) << "the PDF printer draws at high resolution";
    std::vector<ReportOutputPage> pages(2);
    // The second page fails after the first has been drawn, so there is a begun file that has to
    // be removed.
    pages[1].draw = [](QPainter&, double) { return false; };
    EXPECT_EQ(PrintReportPages(*pdf, pages, {1, 2, 0, 96, 96, QStringLiteral("Report")}), PrintResult::DrawFailed);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ReportFrameOutput, AFolderThatCannotBeWrittenIsNamedInAMessage)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    QTemporaryDir dir;
    auto frame = NewReportFrame();
    frame->OnAddPage();
    // An ordinary file stands in for the folder: no file can be made beneath it, whatever rights
    // the user running the test has.
    QFile file(dir.filePath("not-a-folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ui.Clear();
    EXPECT_FALSE(frame->ExportPageImages(file.fileName(), QStringLiteral("rep"), true, 20, 20));
    // Two pages would fail, but the export stops at the first and shows a single message.
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_TRUE(ui.Last().text.contains(QDir(file.fileName()).filePath("rep_Page1.jpg")))
        << ui.Last().text.toStdString();
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5777));
    EXPECT_TRUE(frame->ExportPageImages(dir.path(), QStringLiteral("rep"), false, 20, 0));
    // The same frame then exports both pages to a real folder, so the failure has left nothing
    // behind that blocks the next try. entryList sorts by name, which makes the order certain.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.bmp"}), (QStringList{"rep_Page1.bmp", "rep_Page2.bmp"}));
}

}  // namespace
