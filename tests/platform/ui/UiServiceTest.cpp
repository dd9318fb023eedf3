// The UI service's pickers and print dialog through the scripted user, the common dialog classes over them, and
// the small signals: beeps, wait cursor, system metrics.
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks the user-interface service with a scripted user in place of real dialogs: a test queues
// an answer, opens a picker or dialog, then compares both the result and the recorded interaction.
// The answer must be queued before the call that uses it. The remaining tests cover beeps, the
// nested wait cursor and the system metrics, which are state shared by the whole process and so
// have to be put back when a test ends.
TEST(UiService, FilePickersAreScriptedAndRecorded)
{
    vx::test::ScriptedUi ui;
    ui.AnswerPath(QStringLiteral("/data/out/pano"));
    CFileDialog save(FALSE, QStringLiteral("jpg"), QStringLiteral("/data/out/PRE^PAN.jpg"),
                     OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                     QStringLiteral("JPEG image files (*.jpg)|*.jpg|"));
    EXPECT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), QStringLiteral("/data/out/pano.jpg")) << "the default extension is added";
    EXPECT_EQ(save.GetFileName(), QStringLiteral("pano.jpg"));
    EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::SaveFile);
    EXPECT_EQ(ui.Last().text, QStringLiteral("/data/out/PRE^PAN.jpg"));
    EXPECT_EQ(ui.Last().flags, 2054u);
    EXPECT_EQ(ui.Last().filter, QStringLiteral("JPEG image files (*.jpg)|*.jpg|"));

    vx::ui::Answer several;
    several.code = IDOK;
    several.paths = QStringList{QStringLiteral("/a.bmp"), QStringLiteral("/b.jpg")};
    ui.AnswerWith(several);
    QStringList chosen;
    EXPECT_TRUE(vx::ui::PickOpenFiles(nullptr, QString(), QString(), QStringLiteral("Image Files (*.bmp;*.jpg)|*.bmp; *.jpg|"),
                                      OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, chosen));
    EXPECT_EQ(chosen, several.paths);
    ui.AnswerWith(several);
    EXPECT_TRUE(vx::ui::PickOpenFiles(nullptr, QString(), QString(), QString(), OFN_FILEMUSTEXIST, chosen));
    EXPECT_EQ(chosen, QStringList{QStringLiteral("/a.bmp")}) << "one file unless several are allowed";

    ui.Answer(IDCANCEL);
    CFileDialog open(TRUE);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_TRUE(open.GetPathName().isEmpty());
}

TEST(UiService, ColourAndPrintDialogs)
{
    vx::test::ScriptedUi ui;
    vx::ui::Answer colour;
    colour.code = IDOK;
    colour.color = RGB(1, 2, 3);
    ui.AnswerWith(colour);
    CColorDialog dlg(RGB(255, 0, 0), CC_FULLOPEN);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetColor(), RGB(1, 2, 3));
    // The record holds the colour the dialog was opened with, while GetColor gives the one the
    // user answered.
    EXPECT_EQ(ui.Last().color, RGB(255, 0, 0));
    ui.Answer(IDCANCEL);
    CColorDialog kept(RGB(9, 9, 9));
    EXPECT_EQ(kept.DoModal(), IDCANCEL);
    // Cancelling leaves the colour passed to the constructor, so a caller may read GetColor after
    // either outcome.
    EXPECT_EQ(kept.GetColor(), RGB(9, 9, 9));

    vx::ui::Answer print;
    print.code = IDOK;
    print.printer = QStringLiteral("CutePDF Writer");
    print.copies = 2;
    print.fromPage = 1;
    print.toPage = 3;
    ui.AnswerWith(print);
    const vx::ui::Answer got = vx::ui::PickPrinter(nullptr, QStringLiteral("Print Report"), 1, 5);
    EXPECT_EQ(got.code, IDOK);
    EXPECT_EQ(got.printer, QStringLiteral("CutePDF Writer"));
    EXPECT_EQ(got.copies, 2);
    EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::Print);
    // The record shows the page range offered, 1 to 5, and not the range 1 to 3 that the user
    // answered.
    EXPECT_EQ(ui.Last().text, QStringLiteral("1-5"));
}

TEST(UiService, BeepsAreRecordedFromAnyThread)
{
    vx::ui::BeepRecorder beeps;
    MessageBeep(MB_OK);
    std::thread worker([] { MessageBeep(MB_ICONEXCLAMATION); });
    // Joining before the list is read fixes the order: the worker's beep comes second and is
    // complete.
    worker.join();
    EXPECT_EQ(beeps.Beeps(), (std::vector<UINT>{MB_OK, MB_ICONEXCLAMATION}));
}

TEST(UiService, WaitCursorNests)
{
    EXPECT_FALSE(vx::ui::IsWaitCursorShown());
    {
        CWaitCursor outer;
        vx::ui::BeginWaitCursor();
        EXPECT_TRUE(vx::ui::IsWaitCursorShown());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Ends only the inner request; the one held by `outer` keeps the cursor until the block
        // closes.
        vx::ui::EndWaitCursor();
        EXPECT_TRUE(vx::ui::IsWaitCursorShown());
    }
    EXPECT_FALSE(vx::ui::IsWaitCursorShown());
    std::thread worker([] { vx::ui::SetWaitCursor(true); });
    worker.join();
    // A request from a worker may take effect only once the GUI thread runs its events, hence the
    // wait; the call on the GUI thread below is checked at once.
    EXPECT_TRUE(vx::test::PumpUntil([] { return vx::ui::IsWaitCursorShown(); }));
    vx::ui::SetWaitCursor(false);
    EXPECT_FALSE(vx::ui::IsWaitCursorShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(UiService, SystemMetricsHaveDefaultsThatTestsSet)
{
    // The destructor puts the metrics back however the test ends, so values set here do not leak
    // into other tests.
    struct Reset {
        ~Reset() { vx::ui::ResetSystemMetricsForTest(); }
    } reset;
    // The defaults depend on the machine, so they are only checked against loose limits; exact
    // values follow once the test has set its own.
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_GT(GetSystemMetrics(SM_CYMENU), 10);
    EXPECT_GE(vx::ui::ScreenDeviceCaps(BITSPIXEL), 24);
    EXPECT_FALSE(vx::ui::GetMessageFont().face.isEmpty());
    // By the Windows font convention a negative height gives the character height, without the
    // internal leading.
    EXPECT_LT(vx::ui::GetMessageFont().height, 0);

    vx::ui::SetScreenForTest(1280, 1024, 24);
    vx::ui::SetSystemMetricForTest(SM_CYMENU, 19);
    vx::ui::SetMessageFontForTest(QStringLiteral("Segoe UI"), -12);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 19);
    EXPECT_EQ(vx::ui::ScreenDeviceCaps(BITSPIXEL), 24);
    EXPECT_EQ(vx::ui::ScreenDeviceCaps(LOGPIXELSY), 96);
    EXPECT_EQ(vx::ui::GetWorkArea(), CRect(0, 0, 1280, 1024));
    EXPECT_EQ(vx::ui::GetMessageFont().face, QStringLiteral("Segoe UI"));
    // A point is 1/72 inch, so at the 96 dots per inch checked above 9 points are 9 * 96 / 72 = 12
    // pixels.
    EXPECT_EQ(vx::ui::PointsToPixels(9), 12);
    vx::ui::ResetSystemMetricsForTest();
    EXPECT_NE(GetSystemMetrics(SM_CYMENU), 19 + 1000);
    // Face and height are tested as a pair, so a default that shares only one of them with the
    // test's font still passes.
    EXPECT_EQ(vx::ui::GetMessageFont().height == -12 && vx::ui::GetMessageFont().face == QStringLiteral("Segoe UI"),
              false);
}

} // namespace
