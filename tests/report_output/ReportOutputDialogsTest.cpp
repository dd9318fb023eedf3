// The print and image export dialogs, worked as a user would through the scripted responder, and the frame's
// commands that open them, end to end on fake printers, the PDF printer and page pictures.
#include "app/VexaLumoraApp.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportImageSaveDlg.h"
#include "report/designer/ReportOutputPrinter.h"
#include "report/designer/ReportPrintDlg.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/report_output/ReportOutputTestSupport.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace vx::report;
using vx::report::test::FakePrinter;
using vx::report::test::NewReportFrame;

// Hands the job to a fake printer that the test keeps after the frame has let go of its device.
class KeptPrinter : public IReportPrinter {
public:
    // The forwarder holds a reference and owns nothing, so the frame may destroy it when the job
    // is done while the FakePrinter behind it keeps its log and pages for the test to read.
    explicit KeptPrinter(FakePrinter& p) : m_p(p) {}
    QString Name() const override { return m_p.Name(); }
    int Resolution() const override { return m_p.Resolution(); }
    int PhysicalOffsetX() const override { return m_p.PhysicalOffsetX(); }
    int PhysicalOffsetY() const override { return m_p.PhysicalOffsetY(); }
    void SetCopies(int copies, bool collate) override { m_p.SetCopies(copies, collate); }
    bool Begin(const QString& name, const ReportPaper& paper) override { return m_p.Begin(name, paper); }
    bool NewPage(const ReportPaper& paper) override { return m_p.NewPage(paper); }
    bool End() override { return m_p.End(); }
    void Abort() override { m_p.Abort(); }
    QPainter* Painter() override { return m_p.Painter(); }

private:
    // Not owned: FakePrinters::made keeps the object, so the FakePrinters of a test has to outlive
    // each device handed out.
    FakePrinter& m_p;
};

// Two fake printers beside the PDF printer; the devices made are kept for the test to look at.
struct FakePrinters {
    // Held by pointer because a KeptPrinter refers to the printer itself: when the vector grows,
    // the pointers move but the printers stay where they are.
    std::vector<std::unique_ptr<FakePrinter>> made;
    // Registers two printer names and the factory that makes a device for a chosen name. The
    // factory captures this object's address, so the object must stay in place until its
    // destructor has taken the factory back.
    FakePrinters()
    {
        SetReportPrintersForTests({QStringLiteral("Fake Laser"), QStringLiteral("Fake Inkjet")},
                                  [this](const QString& name) -> std::unique_ptr<IReportPrinter> {
                                      // The device works at 20 dots per inch, which keeps the page
                                      // pictures small. The printer is stored first and only then
                                      // wrapped, since the wrapper needs a printer that stays
                                      // alive.
                                      made.push_back(std::make_unique<FakePrinter>(name, 20));
                                      return std::make_unique<KeptPrinter>(*made.back());
                                  });
    }
    // The empty list and null factory replace the lambda, which would otherwise point to a
    // destroyed object in the next test.
    ~FakePrinters() { SetReportPrintersForTests({}, nullptr); }
};

template <class D>
D* DialogOf(const vx::ui::Interaction& in)
{
    // The dynamic_cast gives null when the window belongs to another dialog class. Responders rely
    // on that to tell the dialog under test from anything else that asks for an answer.
    return dynamic_cast<D*>(static_cast<CDialog*>(in.window));
}

QWidget* Control(CDialog* d, int id) { return d->GetDlgItemWidget(id); }
// A control that does not exist counts as disabled, so the isEnabled() call is never made through
// a null pointer.
bool Enabled(CDialog* d, int id) { return Control(d, id) && Control(d, id)->isEnabled(); }
bool Checked(CDialog* d, int id) { return d->IsDlgButtonChecked(id) == BST_CHECKED; }
// QAbstractButton::click() does nothing on a disabled button, just as a user's click would.
void Click(CDialog* d, int id) { static_cast<QAbstractButton*>(Control(d, id))->click(); }
// Returns void because ASSERT_GE needs that; a missing entry ends this helper only, and the
// responder that called it goes on.
void Choose(CDialog* d, int id, const QString& text)
{
    auto* combo = static_cast<QComboBox*>(Control(d, id));
    const int at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
    // Qt emits activated() only when the user picks an entry, not for setCurrentIndex(), so it is
    // emitted by hand for handlers that are connected to it.
    emit combo->activated(at);
}
void Type(CDialog* d, int id, const QString& text) { d->SetDlgItemText(id, text); }

TEST(ReportPrintDlg, ThePdfChoiceFollowsThePrinterAndTheRangeKinds)
{
    FakePrinters printers;
    // The responder runs inside DoModal(), with the dialog open, so the controls can be read and
    // worked before the returned code closes it.
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        auto* d = DialogOf<CReportPrintDlg>(in);
        // ASSERT_NE cannot be used in a lambda that returns a value, hence the expectation
        // followed by a check that cancels the dialog.
        EXPECT_NE(d, nullptr);
        if (!d)
            return vx::test::Code(IDCANCEL);
        EXPECT_EQ(in.caption, QStringLiteral("Print Report"));
        auto* combo = static_cast<QComboBox*>(Control(d, CReportPrintDlg::IDC_PRINTER));
        EXPECT_EQ(combo->currentText(), kPdfPrinterName) << "no default printer: the PDF printer comes first";
        // The two fake printers and the PDF printer.
        EXPECT_EQ(combo->count(), 3);
        EXPECT_FALSE(Enabled(d, CReportPrintDlg::IDC_PRINT_TO_PDF));
        EXPECT_FALSE(Checked(d, CReportPrintDlg::IDC_PRINT_TO_PDF));
        EXPECT_FALSE(Enabled(d, CReportPrintDlg::IDC_PRINT_TO_JPEG));
        EXPECT_FALSE(Enabled(d, CReportPrintDlg::IDC_RANGE_SELECTION)) << "a page selection would print nothing";
        EXPECT_TRUE(Checked(d, CReportPrintDlg::IDC_RANGE_ALL));
        EXPECT_FALSE(Enabled(d, CReportPrintDlg::IDC_FROM));
        // The upper end of the range is filled in from m_nLastPage, which is set to 3 before
        // DoModal().
        EXPECT_EQ(d->GetDlgItemText(CReportPrintDlg::IDC_TO), QStringLiteral("3"));
        Choose(d, CReportPrintDlg::IDC_PRINTER, QStringLiteral("Fake Inkjet"));
        EXPECT_TRUE(Enabled(d, CReportPrintDlg::IDC_PRINT_TO_PDF));
        // The click changes the member at once, without waiting for OK, so the next choice of a
        // printer can be seen to take it back.
        Click(d, CReportPrintDlg::IDC_PRINT_TO_PDF);
        EXPECT_TRUE(d->m_bPrintToPdf);
        // Printing to PDF is an option for the other printers only: going back to the PDF printer
        // has to clear both the member and the tick.
        Choose(d, CReportPrintDlg::IDC_PRINTER, kPdfPrinterName);
        EXPECT_FALSE(d->m_bPrintToPdf);
        EXPECT_FALSE(Checked(d, CReportPrintDlg::IDC_PRINT_TO_PDF));
        // The button was found disabled above, so the click must leave the member false.
        Click(d, CReportPrintDlg::IDC_PRINT_TO_JPEG);
        EXPECT_FALSE(d->m_bPrintToJpeg);
        Click(d, CReportPrintDlg::IDC_RANGE_PAGES);
        EXPECT_TRUE(Enabled(d, CReportPrintDlg::IDC_FROM));
        // This is the last range kind chosen, and therefore the one expected in m_nRangeKind after
        // OK.
        Click(d, CReportPrintDlg::IDC_RANGE_CURRENT);
        EXPECT_FALSE(Enabled(d, CReportPrintDlg::IDC_FROM));
        return vx::test::Code(IDOK);
    });
    CReportPrintDlg dialog;
    dialog.m_nFirstPage = 1;
    dialog.m_nLastPage = dialog.m_nMaxPage = 3;
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nRangeKind, kPrintRangeCurrentPage);
    // The page numbers come back as 1 and 3 even though the current page was chosen; the range
    // kind alone tells the caller to disregard them.
    EXPECT_EQ(dialog.m_nFromPage, 1u);
    EXPECT_EQ(dialog.m_nToPage, 3u);
    EXPECT_EQ(dialog.m_strPrinter, kPdfPrinterName);
}

TEST(ReportPrintDlg, PagesAndCopiesReachThePrinterAndARangeOutsideIsRefused)
{
    FakePrinters printers;
    int round = 0;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        // The message box of the refusal is answered here, before the counter, so that round
        // counts only the showings of the print dialog.
        if (in.kind == vx::ui::Interaction::Kind::MessageBox)
            return vx::test::Code(IDOK);
        auto* d = DialogOf<CReportPrintDlg>(in);
        if (!d)
            return vx::test::Code(IDCANCEL);
        // The first pass gives a range that is refused. The dialog then stays open and asks the
        // responder again, which is the second pass.
        if (round++ == 0) {
            Choose(d, CReportPrintDlg::IDC_PRINTER, QStringLiteral("Fake Laser"));
            Click(d, CReportPrintDlg::IDC_RANGE_PAGES);
            Type(d, CReportPrintDlg::IDC_FROM, QStringLiteral("2"));
            Type(d, CReportPrintDlg::IDC_TO, QStringLiteral("x"));   // reads as 0: refused
            Type(d, CReportPrintDlg::IDC_COPIES, QStringLiteral("2"));
            return vx::test::Code(IDOK);
        }
        // Only the upper end is typed again. The printer, the lower end 2 and the two copies must
        // have survived the refusal, which gives pages 2 to 3 on the laser.
        Type(d, CReportPrintDlg::IDC_TO, QStringLiteral("3"));
        return vx::test::Code(IDOK);
    });
    // A new frame has one page, so two additions make three and the range 2 to 3 lies inside the
    // report.
    auto frame = NewReportFrame();
    frame->OnAddPage();
    frame->OnAddPage();
    frame->SendMessage(WM_COMMAND, 57607, 0);
    EXPECT_EQ(round, 2) << "the refused range kept the dialog open";
    // One device for the whole command, although the dialog asked twice: the refused attempt made
    // none.
    ASSERT_EQ(printers.made.size(), 1u);
    FakePrinter* laser = printers.made.front().get();
    EXPECT_EQ(laser->m_copies, 2);
    EXPECT_EQ(laser->m_pages.size(), 2u);
    // Two pages for the range 2 to 3, not four: the copies are handed to the printer with
    // SetCopies() and the pages are not sent again for them.
    EXPECT_EQ(laser->Log(), "begin Report, page, page, end");
}

TEST(ReportPrintDlg, ThePdfPrinterChosenWritesTheRange)
{
    const QString pdfinfo = vx::test::Tool("pdfinfo");
    if (pdfinfo.isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed: the PDF is not checked";
    FakePrinters printers;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("two.pdf");
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        // The PDF printer needs a file to write to and asks for it with a save dialog, which gets
        // the path in the temporary folder.
        if (in.kind == vx::ui::Interaction::Kind::SaveFile) {
            vx::ui::Answer a;
            a.code = IDOK;
            a.path = pdf;
            return a;
        }
        auto* d = DialogOf<CReportPrintDlg>(in);
        if (!d)
            return vx::test::Code(IDOK);
        // No printer is chosen here, because the PDF printer is the one preselected when there is
        // no default printer.
        Click(d, CReportPrintDlg::IDC_RANGE_PAGES);
        Type(d, CReportPrintDlg::IDC_FROM, QStringLiteral("1"));
        Type(d, CReportPrintDlg::IDC_TO, QStringLiteral("2"));
        return vx::test::Code(IDOK);
    });
    auto frame = NewReportFrame();
    frame->OnAddPage();
    frame->OnAddPage();
    frame->SendMessage(WM_COMMAND, 35134, 0);
    QByteArray out;
    vx::test::RunTool(pdfinfo, {pdf}, &out);
    // pdfinfo pads the value with blanks, hence the " +"; the line break after the 2 keeps a count
    // such as 20 from matching.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QRegularExpression(QStringLiteral("Pages: +2\\n"))))
        << out.toStdString();
    // The factory was never called, so the job did not go through either of the fake printers.
    EXPECT_TRUE(printers.made.empty());
}

// Puts a patient and a study date into the application's global study for one scope. The name has
// the DICOM order, family name before the caret, and the proposed file name turns "F^G" into "G
// F".
struct StudyOfGF {
    StudyOfGF(const QString& date)
    {
        theApp.m_StudyInfo.m_csPatientName = QStringLiteral("F^G");
        theApp.m_StudyInfo.m_csCharacterSet.clear();
        theApp.m_StudyInfo.m_csStudyDate = date;
    }
    // theApp is shared by all the tests in the process, so the name and date are emptied again for
    // those that follow.
    ~StudyOfGF()
    {
        theApp.m_StudyInfo.m_csPatientName.clear();
        theApp.m_StudyInfo.m_csStudyDate.clear();
    }
};

TEST(ReportImageSaveDlg, TypesSetResolutionAndCompressionAndTheNameComesFromThePatient)
{
    // The date 20240305 ends up in the name as 03_05_2024; with no date the name stops after
    // "Reports", without a trailing underscore.
    for (const auto& [date, name] : {std::pair{QStringLiteral("20240305"), QStringLiteral("G F_Reports_03_05_2024")},
                                     std::pair{QString(), QStringLiteral("G F_Reports")}}) {
        const StudyOfGF study(date);
        int rounds = 0;
        vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
            auto* d = DialogOf<CReportImageSaveDlg>(in);
            if (!d)
                return vx::test::Code(IDCANCEL);
            ++rounds;
            // The first pass looks at the defaults, changes them and ends in a refused save. The
            // second only types a name, so the values checked after DoModal() are those left by
            // the first.
            if (rounds == 1) {
                EXPECT_EQ(in.caption, QStringLiteral("Export Image"));
                EXPECT_EQ(d->GetDlgItemText(CReportImageSaveDlg::IDC_FILE_NAME), name);
                auto* types = static_cast<QComboBox*>(Control(d, CReportImageSaveDlg::IDC_EXPORT_TYPE));
                auto* dpi = static_cast<QComboBox*>(Control(d, CReportImageSaveDlg::IDC_RESOLUTION));
                auto* slider = static_cast<QSlider*>(Control(d, CReportImageSaveDlg::IDC_COMPRESSION));
                EXPECT_EQ(types->currentText(), QStringLiteral("JPG"));
                EXPECT_EQ(dpi->currentText(), QStringLiteral("600 DPI"));
                // The slider works in steps of ten: the compression 20 given to the dialog is
                // shown as 2, and the 5 set further down comes back as 50.
                EXPECT_EQ(slider->value(), 2);
                // A change of type sets the resolution too: BMP brings 300 DPI and a disabled
                // slider at 0, and JPG then brings 120 DPI, not the 600 of the start, with the
                // slider back at 2.
                Choose(d, CReportImageSaveDlg::IDC_EXPORT_TYPE, QStringLiteral("BMP"));
                EXPECT_EQ(dpi->currentText(), QStringLiteral("300 DPI"));
                EXPECT_EQ(slider->value(), 0);
                EXPECT_FALSE(slider->isEnabled());
                Choose(d, CReportImageSaveDlg::IDC_EXPORT_TYPE, QStringLiteral("JPG"));
                EXPECT_EQ(dpi->currentText(), QStringLiteral("120 DPI"));
                EXPECT_EQ(slider->value(), 2);
                EXPECT_TRUE(slider->isEnabled());
                slider->setValue(5);
                // setValue() does not emit sliderReleased(), so the end of a drag is signalled by
                // hand.
                emit slider->sliderReleased();
                // Has to come after the last change of type, which would set the resolution back
                // to 120 DPI.
                Choose(d, CReportImageSaveDlg::IDC_RESOLUTION, QStringLiteral("300 DPI"));
                // Save without a name keeps the dialog.
                Type(d, CReportImageSaveDlg::IDC_FILE_NAME, QString());
                return vx::test::Code(IDOK);
            }
            Type(d, CReportImageSaveDlg::IDC_FILE_NAME, QStringLiteral("typed"));
            return vx::test::Code(IDOK);
        });
        CReportImageSaveDlg dialog;
        dialog.m_strFolder = QStringLiteral("/tmp");
        dialog.m_nCompression = 20;
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(rounds, 2);
        // The type is kept as a file pattern, not as the "JPG" shown in the list.
        EXPECT_EQ(dialog.m_strFileType, QStringLiteral("*.jpg"));
        EXPECT_EQ(dialog.m_nResolution, 300);
        EXPECT_EQ(dialog.m_nCompression, 50);
        EXPECT_EQ(dialog.m_strFileName, QStringLiteral("typed"));
    }
}

TEST(ReportImageSaveDlg, TheExportCommandWritesEveryPageAndRemembersTheChoice)
{
    QTemporaryDir dir;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        if (in.kind == vx::ui::Interaction::Kind::PickFolder) {
            vx::ui::Answer a;
            a.code = IDOK;
            a.path = dir.path();
            return a;
        }
        auto* d = DialogOf<CReportImageSaveDlg>(in);
        if (!d)
            return vx::test::Code(IDOK);
        // The click opens the folder picker while this call of the responder is still running. The
        // same lambda is entered a second time, answers with the temporary folder and returns, so
        // the next line can already read the folder.
        Click(d, CReportImageSaveDlg::IDC_BROWSE);
        EXPECT_EQ(d->GetDlgItemText(CReportImageSaveDlg::IDC_FOLDER), QDir::toNativeSeparators(dir.path()));
        Choose(d, CReportImageSaveDlg::IDC_RESOLUTION, QStringLiteral("300 DPI"));
        Type(d, CReportImageSaveDlg::IDC_FILE_NAME, QStringLiteral("rep"));
        return vx::test::Code(IDOK);
    });
    auto frame = NewReportFrame();
    frame->OnAddPage();
    // The frame's own starting values, which the dialog is opened with and which the export then
    // replaces.
    EXPECT_EQ(frame->m_strImageType, QStringLiteral("*.jpg"));
    EXPECT_EQ(frame->m_nImageCompression, 20);
    EXPECT_EQ(frame->m_nImageResolution, 600);
    frame->SendMessage(WM_COMMAND, 35058, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"rep_Page1.jpg", "rep_Page2.jpg"}));
    // Letter paper at 300 DPI is 2550 by 3300 pixels; the JPEG is two columns wider, 2552.
    for (const QString& name : {QStringLiteral("rep_Page1.jpg"), QStringLiteral("rep_Page2.jpg")})
        EXPECT_EQ(QImageReader(dir.filePath(name)).size(), QSize(2552, 3300)) << name.toStdString();
    // The frame started at 600, so 300 can only have come from the dialog.
    EXPECT_EQ(frame->m_nImageResolution, 300);
}

TEST(ReportImageSaveDlg, AfterABmpExportTheRememberedCompressionIsTheOneShown)
{
    QTemporaryDir dir;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        auto* d = DialogOf<CReportImageSaveDlg>(in);
        if (!d)
            return vx::test::Code(IDOK);
        // The type comes before the resolution, because choosing BMP sets 300 DPI and would undo
        // the 120.
        Choose(d, CReportImageSaveDlg::IDC_EXPORT_TYPE, QStringLiteral("BMP"));
        Choose(d, CReportImageSaveDlg::IDC_RESOLUTION, QStringLiteral("120 DPI"));
        Type(d, CReportImageSaveDlg::IDC_FILE_NAME, QStringLiteral("rep"));
        // Sets the folder directly in the dialog's member, which spares the test the folder
        // picker.
        d->m_strFolder = dir.path();
        return vx::test::Code(IDOK);
    });
    auto frame = NewReportFrame();
    frame->OnExportImage();
    EXPECT_EQ(frame->m_strImageType, QStringLiteral("*.bmp"));
    // BMP moves the slider to 0, and the frame takes that over in place of its earlier 20.
    EXPECT_EQ(frame->m_nImageCompression, 0);
    // A report of one page gets the bare name, without "_Page1".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"rep.bmp"});
}

// The slider moved by the keys, with no drag to release: the compression taken is the one it shows.
TEST(ReportImageSaveDlg, TheCompressionTakenIsTheOneTheSliderShows)
{
    QTemporaryDir dir;
    // Starts at a value the slider does not show, so the test fails if the dialog never opened.
    int shown = -1;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        auto* d = DialogOf<CReportImageSaveDlg>(in);
        if (!d)
            return vx::test::Code(IDOK);
        auto* slider = static_cast<QSlider*>(Control(d, CReportImageSaveDlg::IDC_COMPRESSION));
        // Home goes to the lowest value and Right one step up, from 0 to 1. Neither emits
        // sliderReleased(), so a dialog that listened to that signal alone would keep the old
        // compression.
        QTest::keyClick(slider, Qt::Key_Home);
        QTest::keyClick(slider, Qt::Key_Right);
        shown = slider->value();
        Type(d, CReportImageSaveDlg::IDC_FILE_NAME, QStringLiteral("rep"));
        d->m_strFolder = dir.path();
        return vx::test::Code(IDOK);
    });
    auto frame = NewReportFrame();
    ASSERT_TRUE(vx::report::test::ChooseMenuCommand(*frame, 35058));   // File > Export > Image
    EXPECT_EQ(shown, 1);
    // One step is 10, which differs from the 20 a new frame starts with, so a slider value that
    // was ignored would show up here.
    EXPECT_EQ(frame->m_nImageCompression, 10);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"rep.jpg"});
}

// A cut text container is neither in the page image nor back on the page after the export, while the clipboard still
// holds it as cut; the container not cut is in both.
TEST(ReportImageSaveDlg, ACutTextContainerStaysOffThePageAndItsImage)
{
    QTemporaryDir dir;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        if (auto* d = DialogOf<CReportImageSaveDlg>(in)) {
            Choose(d, CReportImageSaveDlg::IDC_RESOLUTION, QStringLiteral("120 DPI"));
            Type(d, CReportImageSaveDlg::IDC_FILE_NAME, QStringLiteral("rep"));
            d->m_strFolder = dir.path();
        }
        return vx::test::Code(IDOK);   // and the property sheets of the new text containers
    });
    auto frame = NewReportFrame();
    // The two containers stand 300 pixels apart in height, so that the dark pixels of one are not
    // counted for the other.
    CReportTextWin* kept = vx::report::test::AddTextAt(*frame, {100, 100});
    ASSERT_NE(kept, nullptr);
    QTest::keyClicks(kept->Editor(), QStringLiteral("Kept findings"));
    CReportTextWin* cut = vx::report::test::AddTextAt(*frame, {100, 400});
    ASSERT_NE(cut, nullptr);
    QTest::keyClicks(cut->Editor(), QStringLiteral("Cut findings"));
    ASSERT_TRUE(vx::report::test::ChooseMenuCommand(*frame, ID_REPORT_CUT));   // Edit > Cut, the new one selected
    ASSERT_FALSE(cut->isVisible());
    ASSERT_TRUE(vx::report::test::ChooseMenuCommand(*frame, ID_REPORT_EXPORT_IMAGE));   // File > Export > Image
    const QImage page(dir.filePath(QStringLiteral("rep.jpg")));
    ASSERT_FALSE(page.isNull());
    // Container rectangles are in screen pixels and the picture has 120 dots per inch. On a screen
    // of 96 the factor is 1.25, and a container at x 100 starts at column 125.
    const double scale = 120.0 / frame->GetLogPixelsX();
    // Counts the pixels darker than middle grey inside a container's rectangle. The threshold
    // leaves out the faint noise that JPEG compression adds around edges.
    const auto darkIn = [&](const CReportTextWin* text) {
        const ReportRect r = text->Rect();
        int dark = 0;
        for (int y = int(r.top * scale); y < int(r.bottom * scale); ++y)
            for (int x = int(r.left * scale); x < int(r.right * scale); ++x)
                dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(darkIn(kept), 50) << "the container not cut: its border and text";
    EXPECT_EQ(darkIn(cut), 0) << "the cut one";
    EXPECT_TRUE(kept->isVisible());
    EXPECT_FALSE(cut->isVisible()) << "still cut, it stays off the page";
    // The export must not finish or drop the cut: the clipboard still holds the container for a
    // later paste.
    EXPECT_TRUE(frame->Clipboard().CutPending());
}

}  // namespace
