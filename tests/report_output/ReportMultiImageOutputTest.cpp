// A multi-image container printed to PDF: the cells are drawn through the page's drawing, the numbers are text of
// the PDF, and a cell left out of printing gives its place to the next one.
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace vx::report;

// Pictures of 200 x 100: cross-section k is red k x 20; ten windows around the arch front.
class SectionSource final : public IReportPictureSource {
public:
    ReportPicture RenderKey(const QString& key) override
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(qRgb(std::min(255, key.mid(3, 3).toInt() * 20), 0, 0));
        return PictureFromRender(image.constBits(), 200, 100, 4, 1.0);
    }
    double VoxelSizeMm() const override { return 0.25; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return 10; }
    ImplantReportContext ImplantContext() const override
    {
        ImplantReportContext c;
        c.n = 10;
        c.spacingMm = 1.5;
        c.firstRelative = -5;
        c.lastRelative = 4;
        return c;
    }
};

TEST(ReportMultiImageOutput, PrintedCellsAndTheirNumbersReachThePdf)
{
    const QString pdftotext = vx::test::Tool("pdftotext"), pdftoppm = vx::test::Tool("pdftoppm");
    if (pdftotext.isEmpty() || pdftoppm.isEmpty())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdftoppm) are not installed: no PDF is judged";
    SectionSource source;
    SetReportPictureSource(&source);
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    QTemporaryDir dir;
    auto frame = vx::report::test::NewReportFrame();
    frame->m_nScreenCode = kReportImplant;
    CReportDoc* page = frame->GetShownPageDoc();
    CReportMultiImageWin* multi = page->AddMultiImageCurrent({96, 96}, -1, -1, false, false, 8, 5, true, -1);
    ASSERT_NE(multi, nullptr);
    multi->SetSelectedCell(0);
    multi->OnSelectToPrint();
    const ReportRect place = multi->Cells()[0]->m_rcCell;
    const ReportRect at = multi->Rect();

    const QString pdf = dir.filePath("report.pdf");
    ui.AnswerPath(pdf);
    frame->SendMessage(WM_COMMAND, 35059, 0);
    SetReportPictureSource(nullptr);
    ASSERT_TRUE(QFile::exists(pdf));
    QByteArray words;
    vx::test::RunTool(pdftotext, {"-f", "1", "-l", "1", pdf, "-"}, &words);
    EXPECT_FALSE(words.contains("-7.50")) << words.toStdString();   // cell 0 is left out
    EXPECT_TRUE(words.contains("-6.00")) << words.toStdString();
    EXPECT_TRUE(words.contains("6.00")) << words.toStdString();

    ASSERT_EQ(vx::test::RunTool(pdftoppm, {"-r", "96", "-f", "1", "-l", "1", "-png", pdf, dir.filePath("p")}), 0);
    const QStringList pngs = QDir(dir.path()).entryList({"p*.png"});
    ASSERT_EQ(pngs.size(), 1);
    const QImage printed(dir.filePath(pngs.front()));
    // Cell 1's picture (red 40) in cell 0's place.
    const QColor c = printed.pixelColor(at.left + (place.left + place.right) / 2, at.top + place.top + 10);
    EXPECT_NEAR(c.red(), 40, 6);
    EXPECT_LT(c.green(), 10);
}

} // namespace
