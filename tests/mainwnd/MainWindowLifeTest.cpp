// The main window's life: start-up set-up, the first paint with its display check, the status strip and its timer,
// the study list caption, the program's keys and the ways out (save question, observer that never stops, Setup's
// restart).
#include "app/SetupDialog.h"
#include "app/VexaLumoraApp.h"
#include "database/store/ImageRootObserver.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Places.h"
#include "platform/Thread.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <deque>
#include <functional>
#include <vector>

namespace {

using vx::ui::Interaction;

// Drives the real main dialog with a scripted user and checks what it shows, what it leaves in
// theApp and the code it ends with. RunMainWindow calls DoModal, and the ScriptedUi handler runs
// the test's body inside the first modal request for that dialog, then answers Cancel, so the body
// works on a window that has already started. Any other box is recorded in the result in order.
// Tests that need real key events create the dialog without the modal loop and install a message
// filter for theApp. They take it out again at their end, because it would otherwise outlast the
// dialog.
struct MainWindowRun {
    // Differs from the codes the tests expect (0 and 255), so a result that was never set cannot
    // pass for one of them.
    INT_PTR result = -2;
    std::vector<Interaction> boxes;   // message boxes and other dialogs than the main window, in order
};

// Runs the main window modally; `body` works the window once, then the window is asked to close (Cancel).
// Message boxes are answered from `answers` (then OK); dialogs other than the main window by `other` when given.
MainWindowRun RunMainWindow(const std::function<void(CVexaLumoraDlg&)>& body, std::deque<int> answers = {},
                            const std::function<int(const Interaction&)>& other = {})
{
    MainWindowRun run;
    // Set before the body is called, so a further modal request for the same window goes straight
    // to Cancel and the body cannot run twice.
    bool done = false;
    CVexaLumoraDlg dlg;
    // The handler holds references to run, dlg and done. They are declared before ui, so ui is
    // destroyed first and cannot be called with dead references.
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        // The window is compared as well as the kind, because Setup and the other dialogs are
        // modal requests too and must reach the recording below.
        if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
            if (!done) {
                done = true;
                body(dlg);
            }
            // The close that follows the body takes the normal way out, so it can raise the save
            // question again; that box is then recorded and answered like the others.
            a.code = IDCANCEL;
            return a;
        }
        run.boxes.push_back(in);
        // With `other` given, modal dialogs do not use up an entry of `answers`; without it they
        // take the next one just as a message box does.
        if (in.kind == Interaction::Kind::Modal && other) {
            a.code = other(in);
            return a;
        }
        // With {IDCANCEL, IDNO} the first box gets Cancel, the second No and a third would get OK.
        a.code = answers.empty() ? IDOK : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    });
    run.result = dlg.DoModal();
    return run;
}

// All tests share the one theApp, so its state is put right on both sides of each test. GoogleTest
// runs TearDown after a failed assertion too, so a broken test does not disturb the next one.
class MainWindowLifeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that the values set below are laid over the reset state and not reset in
        // their turn.
        vx::test::ResetApplicationState();
        CVexaLumoraDlg::RegisterWithApp();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));   // what start-up sets, for the profile values
        theApp.m_szCommandLinePath.clear();
        theApp.m_abWorkupModified = {};
        // This screen meets both limits of the display check (1024 x 768, 24 or 32 bits), so a
        // test meets a display error only when it sets another screen.
        vx::ui::SetScreenForTest(1280, 1024, 24);
    }
    void TearDown() override
    {
        vx::ui::ResetSystemMetricsForTest();
        // The figures source and the failure switch are static members of the dialog class. They
        // outlive the dialog that used them and have to be undone here.
        CVexaLumoraDlg::SetMemoryFiguresSource({});
        CVexaLumoraDlg::FailLookupTableForTest(false);
        theApp.m_szCommandLinePath.clear();
        theApp.m_abWorkupModified = {};
        vx::test::ResetApplicationState();
    }
};

TEST_F(MainWindowLifeTest, StartShowsTheCaptionBarsAndTheSplashUntilItsTimer)
{
    const MainWindowRun run = RunMainWindow([](CVexaLumoraDlg& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), QStringLiteral("VexaLumora"));
        EXPECT_EQ(theApp.m_pMainDialog, &dlg);
        EXPECT_EQ(dlg.m_TitleStudyList.GetTitle(), QStringLiteral("Study List"));
        EXPECT_EQ(dlg.m_TitlePanoramic.GetTitle(), QStringLiteral("Panoramic View"));
        EXPECT_EQ(dlg.m_TitleStudyInfo.GetTitle(), QStringLiteral("Study Information"));
        EXPECT_EQ(dlg.m_TitleVOI.GetTitle(), QStringLiteral("Volume of Interest"));
        ASSERT_NE(dlg.m_pSplashDlg, nullptr);
        // The handler is called directly with the timer's id, so the test need not wait for the
        // splash time to pass.
        dlg.OnTimer(CVexaLumoraDlg::TIMER_SPLASH);
        EXPECT_EQ(dlg.m_pSplashDlg, nullptr);
        for (const QCursor* cursor : theApp.m_ahCursors)
            EXPECT_NE(cursor, nullptr);
        // First start: the filter defaults are written.
        EXPECT_EQ(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Pre1"), 9999), 4u);
        // The default passed in doubles as a marker: 9999 comes back when the key has no value.
        // Pre1 gives 4, so it was written, while MPR4 gives 9999, so the first start leaves it
        // out.
        EXPECT_EQ(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("MPR4"), 9999), 9999u);
    });
    EXPECT_EQ(run.result, 0);
    // The dialog lived on the stack of RunMainWindow and is gone by now, so a pointer still kept
    // in theApp would dangle.
    EXPECT_EQ(theApp.m_pMainDialog, nullptr);
}

TEST_F(MainWindowLifeTest, NoSplashWithACommandLineStudy)
{
    // Set before the dialog starts, since the choice between splash and no splash is made during
    // start-up. The folder itself is not created here.
    theApp.m_szCommandLinePath = vx::test::SandboxRoot() + QStringLiteral("/study");
    RunMainWindow([](CVexaLumoraDlg& dlg) { EXPECT_EQ(dlg.m_pSplashDlg, nullptr); });
}

TEST_F(MainWindowLifeTest, FirstPaintBuildsTheStatusStripAndTheLineFollowsTheVolume)
{
    const MemoryFigures figures{1000, 250, 1000, 500};
    // The figures are captured by value because the source stays installed until TearDown, after
    // this test's locals have gone.
    CVexaLumoraDlg::SetMemoryFiguresSource([figures] { return figures; });
    RunMainWindow([&](CVexaLumoraDlg& dlg) {
        // Called by hand, so the checks below do not depend on a paint event being delivered.
        dlg.OnFirstPaint();
        EXPECT_EQ(dlg.m_nCurrentView, 25);
        // The fixture's 24 bits per pixel divided by 8 give 3 bytes.
        EXPECT_EQ(theApp.m_nDisplayBytesPerPixel, 3);
        EXPECT_EQ(theApp.m_pStatusText.GetWindowText(), QStringLiteral("Image data not yet loaded"));
        EXPECT_EQ(theApp.m_pLevelText.GetWindowText(), QStringLiteral("---"));
        EXPECT_EQ(dlg.GetDlgItemText(5314), QStringLiteral("Version ") + theApp.m_szVersionText);
        // The regions are placed: the bottom bar along the bottom, the caption bars where the layout keeps them.
        CRect client;
        dlg.GetClientRect(&client);
        EXPECT_EQ(dlg.m_rcBottomBar.bottom, client.bottom);
        EXPECT_EQ(dlg.m_rcBottomBar.right, client.right);
        // Qt's right() is left + width - 1, while the right edge of a CRect lies one past the last
        // pixel. The rectangle is therefore built from the width: left 10 and width 100 give 110,
        // where right() would say 109.
        const QRect bar = dlg.m_TitleVOI.geometry();
        EXPECT_EQ(CRect(bar.left(), bar.top(), bar.left() + bar.width(), bar.top() + bar.height()),
                  dlg.m_arcCaptionBars[3]);
        EXPECT_FALSE(dlg.GetDlgItem(5019).IsWindowEnabled());

        // The first paint leaves its own text in the status line; the volume state shows there
        // only from the first tick of this timer on.
        dlg.OnTimer(CVexaLumoraDlg::TIMER_STATUS_LINE);
        EXPECT_EQ(theApp.m_pStatusText.GetWindowText(), QStringLiteral("No Image Data loaded"));
        // The expected rectangle comes from the same figures and the same bar, so this checks that
        // the window feeds the gauge correctly, not the gauge's arithmetic.
        EXPECT_EQ(dlg.m_MemoryGauge.rcFree, ComputeMemoryGauge(figures, dlg.m_rcBottomBar.bottom).rcFree);
        // Only the state is changed and no slices are allocated: the text follows the state alone.
        theApp.SetVolumeState(VOLUME_STATE_ALLOCATED);
        dlg.OnTimer(CVexaLumoraDlg::TIMER_STATUS_LINE);
        EXPECT_EQ(theApp.m_pStatusText.GetWindowText(), QStringLiteral("Loading Image Data..."));
        // Put back before the body ends, so the close does not run with a volume still marked as
        // loading.
        theApp.SetVolumeState(VOLUME_STATE_EMPTY);
    });
}

TEST_F(MainWindowLifeTest, MenuBarPopupsGreyUnhandledItemsAndTheStudyListSitsInItsPane)
{
    theApp.m_szStudyFolder = vx::test::SandboxRoot() + QStringLiteral("/study");
    ASSERT_TRUE(QDir().mkpath(theApp.m_szStudyFolder));
    const MainWindowRun run = RunMainWindow(
        [](CVexaLumoraDlg& dlg) {
            // The main menu is the menu bar; opening its Tools pop-up runs the update rule.
            ASSERT_EQ(dlg.GetMenu(), &dlg.m_MainMenu);
            CMenu* tools = dlg.m_MainMenu.GetSubMenu(1);
            ASSERT_NE(tools, nullptr);
            // Not grey yet, because the update rule runs when the pop-up opens and not when the
            // menu is built.
            EXPECT_EQ(tools->GetMenuState(35172, MF_BYCOMMAND), 0u);
            // Emitting Qt's signal takes the same way in as a user's click, without having to show
            // a menu that would wait for input.
            emit tools->GetQMenu()->aboutToShow();
            EXPECT_EQ(tools->GetMenuState(35172, MF_BYCOMMAND), MF_GRAYED) << "Create Report has no handler yet";
            EXPECT_EQ(tools->GetMenuState(35173, MF_BYCOMMAND), 0u) << "Setup is handled";
            EXPECT_EQ(tools->GetMenuState(35069, MF_BYCOMMAND), 0u) << "a submenu's handled item";

            // The pane is placed, visible, at the study-list rectangle by the first layout,
            // which starts below the menu bar.
            ASSERT_NE(dlg.m_pStudyListDlg, nullptr);
            // The layout runs in the first paint, so the pane's place can be compared only after
            // this call.
            dlg.OnFirstPaint();
            CStudyListDlg& pane = *dlg.m_pStudyListDlg;
            EXPECT_EQ(pane.parentWidget(), &dlg);
            // isVisible() would also need the main window itself to be on screen. isVisibleTo()
            // asks only whether the pane would show once its parent does.
            EXPECT_TRUE(pane.isVisibleTo(&dlg)) << "shown within the window";
            const QRect at = pane.geometry();
            EXPECT_EQ(CRect(at.left(), at.top(), at.left() + at.width(), at.top() + at.height()),
                      dlg.m_rcStudyListArea);
            EXPECT_FALSE(dlg.m_rcStudyListArea.IsRectEmpty());
            const QWidget* bar = dlg.findChild<QMenuBar*>();
            ASSERT_NE(bar, nullptr);
            // Qt's bottom() is the last row inside the bar, so 1 is added to get the first free
            // row: a bar 20 high at row 0 has bottom 19, and the caption starts at 20.
            EXPECT_EQ(dlg.m_arcCaptionBars[0].top, bar->geometry().bottom() + 1);

            // Save This Workup goes to the work-up choice.
            dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);
        },
        {}, [](const Interaction&) { return IDCANCEL; });
    // ASSERT, because the next line reads the first element, which an empty list would not have.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, QStringLiteral("5494"));
}

TEST_F(MainWindowLifeTest, DatabaseChangedSetsTheStudyListCaption)
{
    RunMainWindow([](CVexaLumoraDlg& dlg) {
        // The first parameter says that an update is running and the second is its percentage: 1
        // and 40 give "40% Updating", while 0 and 0 further down give the plain caption.
        dlg.SendMessage(CVexaLumoraDlg::WM_DATABASE_CHANGED, 1, 40);
        EXPECT_EQ(dlg.m_TitleStudyList.GetTitle(), QStringLiteral("Study List (40% Updating)"));
        EXPECT_EQ(dlg.m_TitleStudyList.m_bHighlight, 0);

        CWinThread observer;   // stands for the image-root observer, which reports a blocking computer
        // The thread object is never started; the window only needs a non-null observer here.
        dlg.m_pObserverThread = &observer;
        dlg.m_fnObserverBlockingComputer = [] { return QStringLiteral("WS-7"); };
        // The message is the same as the first one, but now a blocking computer is named. That
        // name takes the place of the percentage and turns the highlight on.
        dlg.SendMessage(CVexaLumoraDlg::WM_DATABASE_CHANGED, 1, 40);
        EXPECT_EQ(dlg.m_TitleStudyList.GetTitle(),
                  QStringLiteral("Study List updates blocked by the computer named  WS-7"));
        EXPECT_EQ(dlg.m_TitleStudyList.m_bHighlight, 1);
        dlg.m_fnObserverBlockingComputer = [] { return QString(); };
        dlg.SendMessage(CVexaLumoraDlg::WM_DATABASE_CHANGED, 0, 0);
        EXPECT_EQ(dlg.m_TitleStudyList.GetTitle(), QStringLiteral("Study List"));
        EXPECT_EQ(dlg.m_TitleStudyList.m_bHighlight, 0);
        // The thread object is a local that dies with this body, and the exit that follows would
        // try to stop whatever observer is still set.
        dlg.m_pObserverThread = nullptr;
    });
}

TEST_F(MainWindowLifeTest, UnusableDisplayEndsWith255ThroughTheModalLoop)
{
    struct Case {
        int width, height, bits;
        QString text;
    };
    // Each case breaks just one of the two limits, so the text shows which check refused: the
    // first has enough pixels but 16 bits, the second 24 bits but only 800 x 600.
    const Case cases[] = {
        {1280, 1024, 16, QStringLiteral("The display depth must be set to 24 or 32 bits per pixel.")},
        {800, 600, 24, QStringLiteral("Expecting a display resolution of at least 1024 x 768 pixels.")},
    };
    for (const Case& c : cases) {
        // The request stays in theApp after a run. Without this the second case would start with
        // the 255 of the first.
        theApp.ClearFatalExitRequest();
        vx::ui::SetScreenForTest(c.width, c.height, c.bits);
        // Starts as true, so the check below also fails if the body never ran.
        bool checked = true;
        const MainWindowRun run = RunMainWindow([&](CVexaLumoraDlg& dlg) { checked = dlg.CheckDisplay(); });
        EXPECT_FALSE(checked);
        // The handler answered Cancel, yet the loop ends with 255: a fatal exit request outweighs
        // the dialog's own answer.
        EXPECT_EQ(run.result, 255);
        EXPECT_EQ(theApp.GetFatalExitRequest(), 255);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, c.text);
        EXPECT_EQ(run.boxes[0].caption, QStringLiteral("Error"));
    }
}

TEST_F(MainWindowLifeTest, LookupTableFailureEndsWith255)
{
    // Has to be set before DoModal, because the table is made during start-up. The error comes
    // before a body would have work to do, so the dialog is run directly.
    CVexaLumoraDlg::FailLookupTableForTest(true);
    CVexaLumoraDlg dlg;
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    EXPECT_EQ(dlg.DoModal(), 255);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Could not create the Lookup table. Is memory low?"));
    EXPECT_EQ(theApp.GetFatalExitRequest(), 255);
}

TEST_F(MainWindowLifeTest, CancelInTheSaveQuestionKeepsTheProgramOpen)
{
    // A modified work-up is what makes the exit ask whether to save.
    theApp.m_abWorkupModified[0] = 1;
    const MainWindowRun run = RunMainWindow(
        [](CVexaLumoraDlg& dlg) {
            // Cancel refuses the exit and must leave the mark alone, otherwise the next close
            // would end the program and drop the changes without asking.
            EXPECT_FALSE(dlg.RequestExit());
            EXPECT_EQ(theApp.m_abWorkupModified[0], 1);
        },
        {IDCANCEL, IDNO});
    // The second question (at the close that ends the test) was answered No: the program ended.
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].text,
              QStringLiteral("You have made changes to the last case study. Would you like to save the changes?"));
    EXPECT_EQ(run.result, 0);
}

// Written by the test's thread and read by the worker, hence atomic.
std::atomic<bool> g_releaseObserver{false};

// Ignores every wish to stop except this file's own flag, which lets the exit run into its timeout
// and still allows the thread to end after the test.
UINT NeverStops(LPVOID)
{
    while (!g_releaseObserver.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

// A log that cannot be opened gives an empty string, so the search for the message fails as an
// ordinary check.
QString LogText()
{
    QFile f(vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST_F(MainWindowLifeTest, AnObserverThatNeverStopsIsAbandonedAndTheProgramEnds)
{
    // Cleared here because the flag is global and stays true after a run; a repeated test would
    // otherwise get a thread that ends at once.
    g_releaseObserver = false;
    auto* observer = new CWinThread(&NeverStops, nullptr);
    // A CWinThread normally deletes itself when it ends, but the test still uses the pointer after
    // the window has closed.
    observer->m_bAutoDelete = FALSE;
    ASSERT_TRUE(observer->CreateThread());
    const MainWindowRun run = RunMainWindow([&](CVexaLumoraDlg& dlg) {
        dlg.m_pObserverThread = observer;
        // Replaces the normal waiting time with 100 ms, so the timeout is reached quickly.
        dlg.m_dwObserverStopTimeout = 100;
        EXPECT_TRUE(dlg.RequestExit());
        EXPECT_EQ(dlg.m_pObserverThread, nullptr);
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(vx::IsThreadRunning(observer));   // abandoned, not freed
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("CVexaLumoraDlg::ContinueExit timeout on waiting for WTObserveImageroot to finish")));
    // Released only after the checks above, which need the thread to be still running. The window
    // has let go of the object, so the test has it freed once the thread ends.
    g_releaseObserver = true;
    vx::DeleteWhenEnded(observer);
}

TEST_F(MainWindowLifeTest, AltSOpensSetupAndItsRestartEndsWith255)
{
    bool setupShown = false;
    // The restart is told on standard error too, with the image root of the next start.
    testing::internal::CaptureStderr();
    const MainWindowRun run = RunMainWindow(
        [](CVexaLumoraDlg&) {
            MSG msg;
            // Windows reports a letter pressed with Alt as WM_SYSKEYDOWN. Setup opens inside this
            // call, so `other` below runs before PreTranslateMessage returns true for a used key.
            msg.message = WM_SYSKEYDOWN;
            msg.wParam = 'S';
            EXPECT_TRUE(theApp.PreTranslateMessage(&msg));
        },
        {}, [&](const Interaction& in) {
            setupShown = in.text == QStringLiteral("5495");
            // The dialog's result is set through EndDialog; the 255 checked below shows that this
            // counts, not the IDOK returned after it.
            static_cast<CDialog*>(in.window)->EndDialog(static_cast<int>(IDSETUP_RESTART));
            return IDOK;
        });
    const QString told = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(setupShown);
    EXPECT_EQ(theApp.GetFatalExitRequest(), 255);
    // Matched as one string, so the order of the two messages and their line ends are checked too.
    EXPECT_TRUE(told.contains(QStringLiteral("Lumora: ends to be restarted: ") + vx::res::LoadString(IDS_RESTART)
                              + QStringLiteral("\nLumora: image root: ")
                              + QDir::toNativeSeparators(theApp.m_szImageRoot) + u'\n'))
        << told.toStdString();
}

TEST_F(MainWindowLifeTest, HeldKeyViewLastsUntilTheRelease)
{
    RunMainWindow([](CVexaLumoraDlg& dlg) {
        MSG down;
        down.message = WM_KEYDOWN;
        down.wParam = 'C';
        // The second, identical press must change nothing: one release is enough to end the held
        // view however often the key repeated.
        dlg.PreTranslateMessage(&down);
        dlg.PreTranslateMessage(&down);   // held: the key repeats
        EXPECT_EQ(dlg.m_nHeldKey, 'C');
        MSG up;
        up.message = WM_KEYUP;
        up.wParam = 'C';
        dlg.PreTranslateMessage(&up);
        EXPECT_EQ(dlg.m_nHeldKey, 0);
        EXPECT_EQ(dlg.m_nCurrentView, 25);
    });
}

TEST_F(MainWindowLifeTest, HeldKeySurvivesTheKeysOwnRepeatsThroughTheFilter)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    // Marks the first paint as done without running its set-up, so showing the window leaves the
    // test with a plain dialog.
    dlg.m_bFirstPaintDone = 1;
    dlg.show();
    vx::ui::InstallMessageFilter(&theApp);
    // The events are built by hand because the repeat mark matters here and QTest::keyClick offers
    // no way to set it.
    auto key = [&dlg](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"), repeat);
        QApplication::sendEvent(&dlg, &e);
    };
    key(QEvent::KeyPress, false);
    EXPECT_EQ(dlg.m_nHeldKey, 'C');
    key(QEvent::KeyRelease, true);   // the key repeats while held: a release and a press, both marked as repeats
    key(QEvent::KeyPress, true);
    // Had the repeated release been taken for a real one, the held view would have flickered off
    // and on with each repeat.
    EXPECT_EQ(dlg.m_nHeldKey, 'C');
    key(QEvent::KeyRelease, false);
    EXPECT_EQ(dlg.m_nHeldKey, 0);
    vx::ui::InstallMessageFilter(nullptr);
}

TEST_F(MainWindowLifeTest, KeysReachTheControlTheyAreAimedAtAndPaneKeysEditTheArch)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    dlg.show();
    vx::ui::InstallMessageFilter(&theApp);
    // A list and a button of the window, as the study list and its controls are.
    auto* list = new QListWidget(&dlg);
    list->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    list->setCurrentRow(0);
    // A child added to a window that is already shown stays hidden until it is shown itself.
    list->show();
    auto* button = new QPushButton(QStringLiteral("Go"), &dlg);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Copies the flags into a vector so that they can be compared as a whole; Left is the first
    // entry and Down the last.
    auto arrows = [&dlg] { return std::vector<int>(dlg.m_anArrowKeyDown.begin(), dlg.m_anArrowKeyDown.end()); };
    const std::vector<int> none(4, 0);

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(arrows(), none) << "arrows in the list move its selection, not the arch";
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);

    // A button has no use for an arrow: the arch takes it, as it takes the pane's.
    QTest::keyClick(button, Qt::Key_Left);
    EXPECT_EQ(arrows(), std::vector<int>({1, 0, 0, 0}));
    // The flag is still set after the click, so it is cleared by hand to let the next check see
    // Down alone.
    dlg.m_anArrowKeyDown.fill(0);
    QWidget* pane = dlg.m_PaneCC.GetSafeHwnd();
    ASSERT_NE(pane, nullptr);
    // The pane takes the focus by a click but is left out when the user moves through the controls
    // with Tab.
    EXPECT_EQ(pane->focusPolicy(), Qt::ClickFocus);
    QTest::keyClick(pane, Qt::Key_Down);
    EXPECT_EQ(arrows(), std::vector<int>({0, 0, 0, 1}));
    vx::ui::InstallMessageFilter(nullptr);
}

} // namespace

TEST_F(MainWindowLifeTest, FirstPaintStartsTheObserverAndTheExitStopsIt)
{
    // Has to be set before the first paint, which starts the observer on this root.
    theApp.m_szImageRoot = vx::test::SandboxImageRoot();
    const QString folder = theApp.m_szImageRoot + QStringLiteral("/(ServerStatus)");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The name is built with the observer's own function, so the test looks for the file this
    // computer writes.
    const QString flag = folder + QStringLiteral("/Cm_") + MakeObserverComputerName(vx::Places::FullComputerName())
                         + QStringLiteral(".txt");
    const MainWindowRun run = RunMainWindow([&](CVexaLumoraDlg& dlg) {
        dlg.OnFirstPaint();
        ASSERT_NE(dlg.m_pObserverThread, nullptr);
        // The only workstation on the root becomes its master.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The observer writes the flag from its own thread, so the test polls for it. The limit of
        // 20 seconds turns a missing flag into a failure instead of a hang.
        while (!QFile::exists(flag) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(QFile::exists(flag));
        EXPECT_EQ(dlg.m_fnObserverBlockingComputer(), QString());
        EXPECT_TRUE(dlg.RequestExit());
        EXPECT_EQ(dlg.m_pObserverThread, nullptr);
        // Checked without waiting: the observer must have removed its flag by the time RequestExit
        // returns.
        EXPECT_FALSE(QFile::exists(flag));
    });
    EXPECT_EQ(run.result, 0);
    // Unlike the flag, the lock file stays in the folder after the exit.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/QuickObserverLock7.txt")));
}
