// Start-up and exit of the application object with a scripted user: the image root's default, the command line, a
// second instance, an unreachable root, an incompatible language file, the one-time "AXOn" value, the window/level
// table saved only after it was loaded, a fatal end through the normal exit, the numeric locale, and a real run that
// saves a screenshot.
#include "app/InstallLogic.h"
#include "app/StartupScreenshot.h"
#include "app/VexaLumoraApp.h"
#include "app/WLPresets.h"
#include "core/DataHandOff.h"
#include "core/KORLog.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Places.h"
#include "core/RegistrySettings.h"
#include "platform/Registry.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/Trash.h"
#include "platform/UiService.h"
#include "resources/StringTable.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <thread>

namespace {

using vx::ui::Interaction;

const QString kDefaults = QStringLiteral("Defaults");
const QString kImageRootKey = QStringLiteral("Image Root Folder");
// Put in place of the program's executable names, so that the search for a running instance finds
// nothing.
const QString kNoSuchProgram = QStringLiteral("vexa-no-such-program");

// What one RunStartup saw. commandLinePath is copied when the main window opens and stays empty in
// a start that ends before that; boxes holds every interaction that is not a modal window.
struct StartupRun {
    std::vector<Interaction> boxes;   // message boxes, in order
    bool mainWindowShown = false;
    QString commandLinePath;          // as the main window saw it
    int exitCode = -1;
};

// One start of the program with `arguments`: message boxes are answered from `answers` (then OK), the main window is
// closed at once after `inMainWindow` ran.
// A development run ("--no-install") decides nothing about installing unless `decideInstall` is set.
StartupRun RunStartup(const QStringList& arguments, std::deque<int> answers = {},
                      const std::function<void(CVexaLumoraDlg*)>& inMainWindow = {}, bool decideInstall = false)
{
    StartupRun run;
    CVexaLumoraDlg::RegisterWithApp();
    // The script must exist before InitInstance: that call shows the boxes and runs the main
    // window itself, and returns only when both are over.
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        if (in.kind == Interaction::Kind::Modal) {
            // The window is first cast to the dialog base, then checked at run time to be the main
            // window. Another modal dialog fails the expectation and does not reach inMainWindow.
            auto* main = dynamic_cast<CVexaLumoraDlg*>(static_cast<CDialog*>(in.window));
            EXPECT_NE(main, nullptr);
            run.mainWindowShown = true;
            run.commandLinePath = theApp.m_szCommandLinePath;
            if (main && inMainWindow)
                inMainWindow(main);
            a.code = IDCANCEL;
            return a;
        }
        run.boxes.push_back(in);
        // Answers are used up in order. {IDRETRY, IDCANCEL} gives Retry to the first box, Cancel
        // to the second and OK to a third.
        a.code = answers.empty() ? IDOK : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    });
    // The profile is named after the executable when start-up sets the registry key (the product name that start-up
    // gives the application afterwards would name another profile at a second start in one process).
    theApp.m_pszAppName = theApp.m_pszExeName;
    // The switch goes in front of the test's own arguments. It counts as an option, so the study
    // and the image root keep their places after it.
    theApp.SetCommandLineArguments(decideInstall ? arguments : QStringList{QStringLiteral("--no-install")} + arguments);
    // The main window is modal and has already closed here, so InitInstance returns false and no
    // message loop follows. ExitInstance must then be called by hand; it gives the exit code and
    // does the saving at exit.
    EXPECT_FALSE(theApp.InitInstance());
    run.exitCode = theApp.ExitInstance();
    return run;
}

QString ReadLog()
{
    // The log grows over the starts of a test, so tests that expect one new line compare counts
    // before and after. A log that cannot be opened reads as empty.
    QFile f(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The names of the values of a profile section.
QStringList SectionValues(const QString& section)
{
    QStringList names;
    HKEY key = nullptr;
    // A section that does not exist gives an empty list, which the tests read as nothing having
    // been saved.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, theApp.GetProfileKeyPath() + u'\\' + section, 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return names;
    QString name;
    for (DWORD i = 0; RegEnumValue(key, i, name, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
        names << name;
    RegCloseKey(key);
    return names;
}

QString MakeFolderWithEntry(const QString& path)
{
    QDir().mkpath(path);
    QFile f(path + QStringLiteral("/entry.txt"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
}

// theApp is one global object shared by the tests of a process. SetUp gives each test a reset
// object with no language file, the profile named after this executable and no other instance to
// find; TearDown puts back the executable names and unloads whatever language file a start loaded,
// before the next test.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();   // with a fresh object's buffers, which a start frees
        theApp.m_strLanguageFilePath = vx::test::SandboxRoot() + QStringLiteral("/none.lang");
        theApp.m_pszAppName = theApp.m_pszExeName;
        theApp.SetRegistryKey(QStringLiteral("Corvane"));   // what start-up sets, for a test's profile values
        // A copy of the program running on this computer must not make these starts second instances.
        m_instanceNames = theApp.m_ExecutableFile.m_aExecutableNames;
        theApp.m_ExecutableFile.m_aExecutableNames = {kNoSuchProgram};
    }
    void TearDown() override
    {
        theApp.m_ExecutableFile.m_aExecutableNames = m_instanceNames;
        vx::res::UnloadLanguageFile();
        theApp.m_bLocalRootFallback = 0;
        vx::test::ResetApplicationState();
    }
    QStringList m_instanceNames;
};

TEST_F(StartupTest, FirstStartSetsTheImageRootDefaultAndWritesAXOnOnce)
{
    const QString root = vx::test::SandboxImageRoot();
    // Without the folder the start must create the default root itself, which the check for
    // (ServerStatus) below shows.
    QDir(root).removeRecursively();
    // The trace file of the user's own earlier run goes at start.
    const QString trace = vx::Places::MapWindowsPath(QStringLiteral("C:\\LumoraDebugTrace.txt"));
    QDir().mkpath(QFileInfo(trace).absolutePath());
    QFile(trace).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFileInfo::exists(trace));
    // Cleared first, so that a writer found after the run must come from a factory the start
    // registered.
    SetXSTDWriterFactory(nullptr);
    StartupRun run = RunStartup({});
    EXPECT_NE(CreateXSTDWriter(), nullptr) << "the reconstructed-CT save finds its XSTD writer";
    EXPECT_FALSE(QFileInfo::exists(trace));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(run.mainWindowShown);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(theApp.GetProfileString(kDefaults, kImageRootKey), root);
    EXPECT_EQ(theApp.m_szImageRoot, root);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/(ServerStatus)")).isDir());
    EXPECT_EQ(theApp.m_csLocalRoot, root) << "a local disk is a fixed drive";
    // 12345 is the value given for an absent entry. Getting 0 therefore shows that the start
    // really wrote AXOn.
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("AXOn"), 12345), 0u);
    // Beside the executable, whatever the current folder.
    EXPECT_EQ(theApp.m_szPluginFolder, vx::Places::ExecutableFolder() + QStringLiteral("/Plugins"));
    EXPECT_EQ(theApp.m_szVersionText, QStringLiteral("1.9.3.13"));
    EXPECT_EQ(theApp.m_aColours[1], 0x0000FFu);

    // "AXOn" is written only when absent.
    ASSERT_TRUE(theApp.WriteProfileInt(kDefaults, QStringLiteral("AXOn"), 5));
    RunStartup({});
    // A start that wrote the value again would have turned the 5 back into 0.
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("AXOn"), 12345), 5u);
}

TEST_F(StartupTest, CommandLineGivesTheStudyAndTheImageRoot)
{
    const QString study = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/studies/S1"));
    const QString root = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/roots/R1"));
    // Five arguments: the two options drop out, S1 becomes the study and R1 the image root. A
    // third plain argument has no effect.
    StartupRun run = RunStartup({QStringLiteral("-x"), QStringLiteral("/y"), study, root, QStringLiteral("third")});
    EXPECT_EQ(run.commandLinePath, study) << "options skipped, an absolute path is no option";
    EXPECT_EQ(theApp.GetProfileString(kDefaults, kImageRootKey), root);
    EXPECT_EQ(theApp.m_szImageRoot, root);
    EXPECT_TRUE(run.boxes.empty());

    // A folder that is not there is no image root: the profile keeps the one it has.
    run = RunStartup({study, vx::test::SandboxRoot() + QStringLiteral("/roots/missing")});
    EXPECT_EQ(theApp.GetProfileString(kDefaults, kImageRootKey), root);
    // Without arguments there is no study to open.
    run = RunStartup({});
    EXPECT_TRUE(run.commandLinePath.isEmpty());
}

// A start on a new, empty image root named as the study and as the root (as "./run.sh <root> <root>" starts it): the
// root becomes the profile's, nothing is opened, no box is shown, and the shown window holds that root's study list.
TEST_F(StartupTest, StartOnAnEmptyImageRootShowsItsStudyListWithoutABox)
{
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/roots/New");
    ASSERT_TRUE(QDir().mkpath(root));
    vx::ui::SetScreenForTest(1280, 1024, 24);
    // These start values are not what the checks expect, so the checks fail if the callback never
    // ran.
    bool listShown = false;
    int patients = -1;
    QString studyFolder = QStringLiteral("?");
    StartupRun run = RunStartup({root, root}, {}, [&](CVexaLumoraDlg* main) {
        // Shown as the program shows it: the first paint lays the window out and opens the command line's study.
        main->resize(1280, 1000);
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
        vx::test::PumpUntil([&] { return main->m_pStudyListDlg && main->m_pStudyListDlg->isVisible(); }, 10000);
        // After the list appears, half a second more lets a late message box come up and be
        // recorded in run.boxes.
        vx::test::PumpFor(500);
        listShown = main->m_pStudyListDlg && main->m_pStudyListDlg->isVisible();
        if (main->m_pStudyListDlg)
            patients = main->m_pStudyListDlg->m_lcPatients.GetItemCount();
        studyFolder = theApp.m_szStudyFolder;
    });
    for (const Interaction& box : run.boxes)
        ADD_FAILURE() << "a box: " << box.caption.toStdString() << ": " << box.text.toStdString();
    EXPECT_TRUE(run.mainWindowShown);
    EXPECT_EQ(run.commandLinePath, root);
    EXPECT_EQ(theApp.GetProfileString(kDefaults, kImageRootKey), root);
    EXPECT_EQ(theApp.m_szImageRoot, root);
    EXPECT_TRUE(listShown);
    EXPECT_EQ(patients, 0);
    EXPECT_TRUE(studyFolder.isEmpty()) << studyFolder.toStdString();
    EXPECT_TRUE(ReadLog().contains(QStringLiteral("Started on the image root ") + root + QStringLiteral(" without a study")));
    vx::ui::ResetSystemMetricsForTest();
}

// A run of this user that was killed left its private temporary folder (its owner's lock file, which nobody holds
// now): the next start removes it, and says so in the log.
TEST_F(StartupTest, AStartRemovesTheTemporaryFolderAKilledRunLeftBehind)
{
    const QString root = vx::test::SandboxImageRoot();
    ASSERT_TRUE(QDir().mkpath(root));
    // A sibling of this process's own temporary folder, with the same user in its name and another
    // ending, so the start takes it for a folder of an earlier run.
    const QString left = QFileInfo(vx::Places::TempFolder()).absolutePath() + QStringLiteral("/vexa-")
                         + vx::Places::UserName() + QStringLiteral("-KILLED");
    ASSERT_TRUE(QDir().mkpath(left));
    ASSERT_EQ(::chmod(QFile::encodeName(left).constData(), 0700), 0);
    // The lock file exists but no process holds it, which marks its owner as gone. The file one
    // folder deeper makes the removal go through sub-folders.
    for (const char* name : {vx::Places::kTempFolderOwnerLock, "workup-abcdef/PreviewScreen.bin"}) {
        QDir().mkpath(QFileInfo(left + u'/' + QLatin1String(name)).absolutePath());
        QFile f(left + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const StartupRun run = RunStartup({root, root});
    EXPECT_TRUE(run.mainWindowShown);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(ReadLog().contains(QStringLiteral("The temporary folder ") + left));
    EXPECT_TRUE(QFileInfo(vx::Places::TempFolder()).isDir());
}

VEXA_TEST_HELPER(startup_idle)
{
    // Long enough to outlast the start under test, and an upper bound should nobody kill the
    // helper.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}

TEST_F(StartupTest, SecondInstanceEndsAtOnceWithoutTouchingTheWindowLevels)
{
    // The helper runs from this same test executable, so its file name makes the helper look like
    // a running instance of the program.
    theApp.m_ExecutableFile.m_aExecutableNames = {QFileInfo(vx::test::SelfPath()).fileName()};
    DWORD pid = 0;
    HANDLE other = vx::test::StartHelper(QStringLiteral("startup_idle"), {}, &pid);
    ASSERT_NE(other, nullptr);
    // Every slot gets a changed pair. If the early end saved the table, the section would hold
    // values and the last check would fail.
    for (ViewWindowLevel& slot : theApp.m_aWindowLevel)
        slot.Pair(0, 0) = {1234, 567};
    StartupRun run = RunStartup({});
    // Before the assertions, since a failing ASSERT would leave the test with the helper still
    // running.
    vx::test::KillHelper(other, pid);

    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, vx::res::LoadString(5783));
    EXPECT_EQ(run.boxes[0].caption, vx::res::LoadString(5782));
    EXPECT_FALSE(run.mainWindowShown);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(SectionValues(WL_SETTINGS_SECTION).isEmpty());
}

TEST_F(StartupTest, FatalEndLeavesThroughTheMainWindowAndSavesTheWindowLevels)
{
    StartupRun run = RunStartup({}, {}, [](CVexaLumoraDlg* main) {
        const WLPreset& preset = g_WLPresets[0];
        // The pair belongs to the first preset, and the start has loaded the table by the time the
        // main window opens, so the value counts as a change and is written at exit.
        theApp.m_aWindowLevel[preset.nSlot].Pair(preset.nMode, preset.nJaw) = {1234, 567};
        theApp.RequestFatalExit(-100);
        EXPECT_TRUE(main->EndModalLoopOnFatalExit());
    });
    // An exit status keeps eight bits: -100 becomes 256 - 100 = 156.
    EXPECT_EQ(run.exitCode, 156);
    EXPECT_FALSE(SectionValues(WL_SETTINGS_SECTION).isEmpty()) << "the changed pair was written at exit";
}

TEST_F(StartupTest, UnreachableImageRootFallsBackToTheLocalRoot)
{
    // A root on a share that is not mounted: its parent folder is missing.
    const QString offline = vx::test::SandboxRoot() + QStringLiteral("/offline/share/ImageRoot");
    ASSERT_TRUE(theApp.WriteProfileString(kDefaults, kImageRootKey, offline));
    // The local root is prepared with its (ServerStatus) folder, where the start is expected to
    // leave fallback.txt.
    const QString local = vx::test::SandboxHome() + QStringLiteral("/LocalRoot");
    QDir().mkpath(local + QStringLiteral("/(ServerStatus)"));

    // Retry makes the start test the root again, which brings the second box; Cancel there gives
    // up the root and switches to the local one.
    StartupRun run = RunStartup({}, {IDRETRY, IDCANCEL});
    ASSERT_EQ(run.boxes.size(), 2u);
    for (const Interaction& box : run.boxes) {
        EXPECT_EQ(box.caption, vx::res::LoadString(5705));
        EXPECT_TRUE(box.text.contains(offline)) << box.text.toStdString();
        EXPECT_EQ(box.flags, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    }
    EXPECT_TRUE(run.mainWindowShown);
    EXPECT_EQ(theApp.m_szImageRoot, local);
    EXPECT_TRUE(theApp.m_bLocalRootFallback);
    EXPECT_TRUE(QFileInfo::exists(local + QStringLiteral("/(ServerStatus)/fallback.txt")));
    EXPECT_FALSE(QFileInfo::exists(offline)) << "nothing is made below a missing share";
    // The profile keeps the unreachable root, so the switch holds for this run and does not
    // replace the user's setting.
    EXPECT_EQ(theApp.GetProfileString(kDefaults, kImageRootKey), offline);
    const QString log = ReadLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Testing access to Image Root ") + offline));
    EXPECT_TRUE(log.contains(QStringLiteral("User retries access to Image Root ") + offline));
    EXPECT_TRUE(log.contains(QStringLiteral("User reverts to Local Root ") + local));

}

TEST_F(StartupTest, IncompatibleLanguageFileGivesOneMessageALogLineAndEnglishTexts)
{
    const QString english = QStringLiteral("The language DLL specified below is not compatible");
    struct Case {
        bool translatedMessage;
        QString expectedStart;
    };
    // The first file carries text 6273 in its own language, the second does not. The box must take
    // the text from the refused file if it has one and from the English table otherwise.
    for (const Case& c : {Case{true, QStringLiteral("Die Sprachdatei Lumora.lang")}, Case{false, english}}) {
        SCOPED_TRACE(c.translatedMessage);
        const QString path = vx::test::SandboxRoot() + QStringLiteral("/Lumora.lang");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text = "[Version]\nProductVersion=1,9,2,13\nProductName=VexaLumora\nCompanyName=Corvane\n[Strings]\n"
                          "5783=Nur eine Instanz.\n";
        if (c.translatedMessage)
            text += "6273=Die Sprachdatei %s (%s) passt nicht zu %s.\n";
        f.write(text);
        f.close();
        theApp.m_strLanguageFilePath = path;
        // Taken per case, as the log already holds the line of the first case when the second
        // runs.
        const int before = static_cast<int>(ReadLog().count(english));

        StartupRun run = RunStartup({});
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(run.boxes[0].text.startsWith(c.expectedStart)) << run.boxes[0].text.toStdString();
        EXPECT_TRUE(run.boxes[0].text.contains(QStringLiteral("1,9,2,13")));
        EXPECT_TRUE(run.mainWindowShown) << "start-up goes on";
        EXPECT_EQ(ReadLog().count(english), before + 1);
        EXPECT_TRUE(ReadLog().contains(QStringLiteral("ERROR")));
        EXPECT_FALSE(vx::res::IsLanguageFileLoaded());
        // The file has its own text for 5783, so the English text shows that nothing of the
        // refused file stays in use.
        EXPECT_EQ(vx::res::LoadString(5783), QStringLiteral("Only one instance of this application can run at a time."));
    }
}

TEST_F(StartupTest, NumbersKeepTheirPointUnderTheUsersLocale)
{
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/deps.sh makes it)";
    // Back to C after the probe, so that the start, and not this test, is what switches the
    // locale.
    std::setlocale(LC_ALL, "C");
    // A null array means the variable was unset and an empty one that it was set to nothing; the
    // restore below keeps the two apart.
    const QByteArray previous = qgetenv("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    RunStartup({});
    char text[16];
    // Formatted while the locale set by the start is still in force. Under German number rules the
    // text would be 0,5.
    std::snprintf(text, sizeof text, "%g", 0.5);
    // With a null name setlocale only asks. The answer is copied, because the next call may
    // overwrite the string it points to.
    const QByteArray time = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_ALL, "C");
    if (previous.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", previous);
    EXPECT_STREQ(text, "0.5");
    EXPECT_EQ(time, "de_DE.UTF-8") << "the user's locale applies to everything but numbers";
}

// Opens a modal dialog over the main window right after the window's first paint, as a step of a study's load does,
// and closes it after `ms`; remembers whether the picture was already taken at that moment.
class ModalOverMainWindow : public QObject {
public:
    // Installed on the application, because the main window does not exist yet; the filter
    // therefore sees the events of all widgets and has to pick out the main window's paint.
    ModalOverMainWindow(QString shot, int ms) : m_shot(std::move(shot)), m_ms(ms) { qApp->installEventFilter(this); }
    ~ModalOverMainWindow() override { qApp->removeEventFilter(this); }
    bool shown = false;
    bool shotBeforeClose = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* main = theApp.GetMainWindowDialog();
        if (!shown && event->type() == QEvent::Paint && main && watched == main && main->isVisible()) {
            shown = true;
            // Posted to the event loop: exec here would run a nested loop inside the paint event
            // itself.
            QTimer::singleShot(0, this, [this] {
                QDialog box;
                // The dialog is the timer's context and lives until exec returns, so the
                // references the callback holds stay valid. shotBeforeClose is read just before
                // the dialog closes.
                QTimer::singleShot(m_ms, &box, [&] {
                    shotBeforeClose = QFile::exists(m_shot);
                    box.accept();
                });
                box.exec();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_shot;
    int m_ms;
};

// Asks a question and opens one of the program's dialogs over the main window right after its first paint, as a
// study's load may; remembers the answers.
class QuestionsOverMainWindow : public QObject {
public:
    QuestionsOverMainWindow() { qApp->installEventFilter(this); }
    ~QuestionsOverMainWindow() override { qApp->removeEventFilter(this); }
    // 0: nothing asked yet, -1: the question is posted or open, afterwards the answer it got.
    int box = 0;
    INT_PTR dialog = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* main = theApp.GetMainWindowDialog();
        if (box == 0 && event->type() == QEvent::Paint && main && watched == main && main->isVisible()) {
            // Set before the question is posted, as the main window can paint again while the box
            // is open and would otherwise post a second one.
            box = -1;
            QTimer::singleShot(0, this, [this, main] {
                box = vx::ui::ShowMessageBox(main, QStringLiteral("Keep it?"), QStringLiteral("Question"),
                                             MB_YESNO | MB_DEFBUTTON2);
                CDialog picker(5494, main);
                dialog = picker.DoModal();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// The program's own run without a scripted user: the main window is really shown, painted, pictured and closed.
// A second argument "questions" asks a question and opens a dialog after the main window's first paint; "instance"
// starts as a second instance of a running program; any other one keeps a modal dialog over the main window for a
// while after its first paint.
VEXA_TEST_HELPER(startup_screenshot)
{
    QApplication application(argc, argv);
    vx::ui::SetScreenForTest(1280, 1024, 24);   // the offscreen platform's screen is below the program's minimum
    CStartupScreenshot screenshot(QString::fromLocal8Bit(argv[1]));
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    std::unique_ptr<ModalOverMainWindow> modal;
    std::unique_ptr<QuestionsOverMainWindow> questions;
    theApp.m_ExecutableFile.m_aExecutableNames = {kNoSuchProgram};
    if (mode == QStringLiteral("questions"))
        questions = std::make_unique<QuestionsOverMainWindow>();
    else if (mode == QStringLiteral("instance"))
        theApp.m_ExecutableFile.m_aExecutableNames = {QFileInfo(vx::test::SelfPath()).fileName()};
    else if (!mode.isEmpty())
        modal = std::make_unique<ModalOverMainWindow>(QString::fromLocal8Bit(argv[1]), 3000);
    theApp.SetCommandLineArguments({QStringLiteral("--no-install")});
    CVexaLumoraDlg::RegisterWithApp();
    theApp.InitInstance();
    const int code = theApp.ExitInstance();
    // The dialog must have opened, and the picture must not exist yet at its close. The failure
    // codes differ, 100 for no picture, 101 for the dialog, 102 for wrong answers, so the parent
    // can tell the causes apart.
    if (modal && (!modal->shown || modal->shotBeforeClose))
        return 101;
    if (questions && (questions->box != IDNO || questions->dialog != IDCANCEL))
        return 102;
    // A second instance ends before the main window opens, so it has no picture to save and
    // returns the program's own code, 255 in the test below.
    return screenshot.IsSaved() || mode == QStringLiteral("instance") ? code : 100;
}

struct ScreenshotRun {
    int exitCode = -1;
    qint64 ms = 0;
    QString err;
};

// The screenshot helper as its own process, with its standard error.
ScreenshotRun RunScreenshotHelper(const QStringList& args)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    // The test executable starts itself; the first argument selects the helper to run in place of
    // the tests.
    p.start(vx::test::SelfPath(), QStringList{QStringLiteral("--vexa-helper=startup_screenshot")} + args);
    ScreenshotRun run;
    // After two minutes the process is killed and waited for, so it does not outlive this
    // function; the run then keeps exit code -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.ms = clock.elapsed();
    // A crash also gives -1, since exitCode means nothing after an abnormal end.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

TEST_F(StartupTest, ScreenshotRunShowsTheMainWindowAndEndsNormally)
{
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/shots/first.png");
    EXPECT_EQ(CStartupScreenshot::PathFromArguments({QStringLiteral("a"), QStringLiteral("--screenshot=") + path}), path);
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("startup_screenshot"), {path}), 0);
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 400);
    EXPECT_GT(shot.height(), 300);
}

TEST_F(StartupTest, ScreenshotRunAnswersQuestionsAtOnceAndSaysSo)
{
    // Nobody is at the screen: the question takes its default button, the dialog is cancelled, both on stderr.
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/shots/questions.png");
    const ScreenshotRun run = RunScreenshotHelper({path, QStringLiteral("questions")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(run.err.contains(QStringLiteral("message box \"Question: Keep it?\" answered with No")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("dialog \"Select a Workup\" answered with Cancel")))
        << run.err.toStdString();
}

TEST_F(StartupTest, SecondStartOfAScreenshotRunEndsAtOnceSayingWhy)
{
    DWORD pid = 0;
    HANDLE other = vx::test::StartHelper(QStringLiteral("startup_idle"), {}, &pid);
    ASSERT_NE(other, nullptr);
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/shots/second.png");
    const ScreenshotRun run = RunScreenshotHelper({path, QStringLiteral("instance")});
    vx::test::KillHelper(other, pid);
    EXPECT_EQ(run.exitCode, 255) << run.err.toStdString();
    // The other instance sleeps for 60 seconds. Ending in under 30 shows that the start waited
    // neither for it nor for somebody to answer the box.
    EXPECT_LT(run.ms, 30000);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(run.err.contains(vx::res::LoadString(5783))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(vx::Places::UserRegistryFile())) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("answered with OK at once"))) << run.err.toStdString();
    // The helper is a process of its own; its line is found here because both processes use the
    // same log folder.
    EXPECT_TRUE(ReadLog().contains(QStringLiteral("Another one runs for this user in this login")));
}

TEST_F(StartupTest, ScreenshotWaitsForADialogOverTheMainWindowToClose)
{
    // The close that follows the picture cannot end a main window while another modal dialog runs over it.
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/shots/after-dialog.png");
    // 0 also says that the picture was taken after the dialog had closed; otherwise the helper
    // returns 101 or 100.
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("startup_screenshot"), {path, QStringLiteral("modal")}), 0);
    EXPECT_TRUE(QFile::exists(path));
}


// --- Install, update and one-time use ---------------------------------------------------------------------------

const QString kMachineKey = QStringLiteral("Software\\Corvane\\Lumora");

QString ReadUserValue(const QString& key, const QString& name)
{
    QString text;
    // A value that is absent gives a marker text and so differs from one that is stored empty.
    return ReadRegistryString(key, name, HKEY_CURRENT_USER, text) == 0 ? text : QStringLiteral("<absent>");
}

void WriteBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray Sign(const QByteArray& message, const unsigned char* secretKey)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The detached form writes the signature alone, as it stands in the .sig file. Its length is
    // fixed at crypto_sign_BYTES, so the length output is not asked for.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()), secretKey);
    return signature;
}

TEST(InstallLogic, VersionTable)
{
    struct Case {
        const char* stored;
        int exe[4];
        int expected;   // CompareVersions(exe, stored)
    };
    const Case cases[] = {
        {"2, 0, 1", {2, 0, 1, 0}, 0},
        {"2, 0, 1, 0", {2, 0, 1, 0}, 0},
        {"2, 0, 1, 5", {2, 0, 1, 0}, -1},
        {"1, 9, 9, 9", {2, 0, 0, 0}, 1},
        {"2, 1, 0, 0", {2, 0, 9, 9}, -1},
        {"2", {2, 0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        int stored[4];
        vx::install::ParseStoredVersion(QString::fromLatin1(c.stored), stored);
        EXPECT_EQ(vx::install::CompareVersions(c.exe, stored), c.expected);
    }
}

TEST(InstallLogic, DesktopEntryQuotesTheProgramAndRefusesLineBreaks)
{
    const QString text = vx::install::DesktopEntryText(QStringLiteral("VexaLumora"), QStringLiteral("Shortcut to Lumora"),
                                                       QStringLiteral("/opt/my \"x\" $y 100%/Lumora"));
    // In the file each quote of the path becomes two backslashes and a quote, the dollar sign two
    // backslashes and a dollar, and % becomes %%. Exec is unescaped twice, once as a string and
    // once as a quoted argument, and a single % would start a field code.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my \\\\\"x\\\\\" \\\\$y 100%%/Lumora\"\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nPath=/opt/my \"x\" $y 100%\n")));
    // A line break would end the key's line and begin another, so no text is made at all.
    EXPECT_TRUE(vx::install::DesktopEntryText(QStringLiteral("V"), QString(), QStringLiteral("/a\n/b")).isEmpty());
}

TEST(InstallLogic, MediumListsEachPatientOnceWithItsStudyFolders)
{
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/disc");
    for (const char* folder : {"PATIENT^A/S1", "PATIENT^A/S2", "PATIENT^B/S1/deep", "Single", ".hidden/x",
                               "LoadStatus/y"})
        QDir().mkpath(medium + u'/' + QString::fromLatin1(folder));
    // A link back to the medium's root is not entered.
    ASSERT_EQ(::symlink(QFile::encodeName(medium).constData(),
                        QFile::encodeName(medium + QStringLiteral("/PATIENT^A/S1/loop")).constData()), 0);
    QStringList folders = vx::install::FindMediumStudies(medium + QStringLiteral("/Lumora"));
    ASSERT_FALSE(folders.isEmpty());
    // The argument is the program's path on the medium. The first folder found is the medium
    // itself; the patients' folders follow it.
    EXPECT_EQ(folders.first(), medium + u'/');
    QStringList names;
    vx::install::MakeMediumStudyNames(folders, names);
    // PATIENT^A has two studies but gives one name. Single, which has no sub-folder, and the
    // hidden and LoadStatus folders give none.
    EXPECT_EQ(names, (QStringList{QStringLiteral("PATIENT^A"), QStringLiteral("PATIENT^B")}));
    QStringList relative;
    for (const QString& f : folders.mid(1))
        relative << f.mid(medium.size() + 1);
    // A study folder below another is listed as well: S1 and S1/deep. The absence of
    // PATIENT^A/S1/loop shows that the link was not followed.
    EXPECT_EQ(relative, (QStringList{QStringLiteral("PATIENT^A/S1/"), QStringLiteral("PATIENT^A/S2/"),
                                     QStringLiteral("PATIENT^B/S1/"), QStringLiteral("PATIENT^B/S1/deep/")}));
}

// Extends the start fixture for starts that decide about installing. Each test gets a new signing
// key pair, so a program file counts as signed only when the test itself signed it and stored the
// matching public key.
class InstallTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        // The sandbox counts as a fixed disk wherever it really lies, so the outcome does not
        // depend on the computer's mounts.
        theApp.m_fnFixedDiskTest = [](const QString&) { return true; };
        // sodium_init gives 1 when the library is already initialised, as for the second test in a
        // process, so only negative values are failures.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_publicKey, m_secretKey);
    }
    void TearDown() override
    {
        theApp.m_fnFixedDiskTest = nullptr;
        StartupTest::TearDown();
    }
    QString PublicKeyText() const
    {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(m_publicKey), sizeof m_publicKey).toBase64());
    }
    // This program counts as installed and up to date, so that only the hand-over is decided.
    void MarkInstalled()
    {
        int own[4] = {0, 0, 0, 0};
        // The version stored as installed is this executable's own, so the comparison with the
        // installed one finds nothing to update.
        ASSERT_TRUE(CVexaLumoraApp::GetFileVersion(vx::test::SelfPath(), own));
        theApp.WriteInstalledVersion(own);
        theApp.WriteProfileString(kDefaults, QStringLiteral("InstallDir"), vx::test::SelfPath());
    }
    unsigned char m_publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secretKey[crypto_sign_SECRETKEYBYTES];
};

TEST_F(InstallTest, NewerProgramInTheImageRootTakesOverOnlyWhenSigned)
{
    const QString root = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/shared root"));
    const QString study = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/studies/S 1"));
    // The script writes to a .part file and renames it at the end, so the record appears under
    // this name only when complete.
    const QString record = vx::test::SandboxRoot() + QStringLiteral("/handover-arguments.txt");
    const QString program = root + QStringLiteral("/Lumora");
    // A program with a higher version block that writes down the arguments it was given, one per line.
    const QByteArray script = "#!/bin/sh\n# " + QByteArray("@@VEXA-VERSION") + "-BLOCK@@CompanyName=Corvane;ProductName="
                              "VexaLumora;ProductVersion=99.0.0.0;FileVersion=99.0.0.0;" + QByteArray("@@END-VERSION") +
                              "-BLOCK@@\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                              QFile::encodeName(record) + ".part\" && mv \"" + QFile::encodeName(record) + ".part\" \"" +
                              QFile::encodeName(record) + "\"\n";
    // A second key pair, for a signature that is well formed but does not match the stored public
    // key.
    QByteArray otherSecret(crypto_sign_SECRETKEYBYTES, '\0');
    unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(otherPublic, reinterpret_cast<unsigned char*>(otherSecret.data()));

    struct Case {
        const char* name;
        QByteArray signature;
        bool key;
        int autoUpdate;   // -1: not set
        int mode;
        bool started;
    };
    // Only the first row starts the newer program. Each of the others changes one thing against
    // it: the signing key, the signature file, the stored public key, the update switch, or the
    // group's write bit (0775 for 0755). So each condition is seen to stop the hand-over by
    // itself.
    const Case cases[] = {
        {"signed", Sign(script, m_secretKey), true, -1, 0755, true},
        {"wrong signature", Sign(script, reinterpret_cast<const unsigned char*>(otherSecret.constData())), true, -1, 0755, false},
        {"no signature", QByteArray(), true, -1, 0755, false},
        {"no key", Sign(script, m_secretKey), false, -1, 0755, false},
        {"automatic updates off", Sign(script, m_secretKey), true, 0, 0755, false},
        {"group-writable", Sign(script, m_secretKey), true, -1, 0775, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkInstalled();
        // The first case leaves this at 1, and the others check that it is still 0.
        theApp.WriteProfileInt(kDefaults, QStringLiteral("UpgradeInProgress"), 0);
        QFile::remove(record);
        WriteBytes(program, script);
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), static_cast<mode_t>(c.mode)), 0);
        QFile::remove(root + QStringLiteral("/Lumora.sig"));
        if (!c.signature.isEmpty())
            WriteBytes(root + QStringLiteral("/Lumora.sig"), c.signature);
        WriteRegistryString(c.key ? PublicKeyText() : QString(), HKEY_LOCAL_MACHINE, kMachineKey,
                            QStringLiteral("UpdatePublicKey"));
        // -1 is stored as 1, so rows with -1 run with the switch on.
        WriteRegistryInt(HKEY_LOCAL_MACHINE, kMachineKey, QStringLiteral("AutoUpdate"), c.autoUpdate < 0 ? 1 : c.autoUpdate);
        const qsizetype logLinesBefore = ReadLog().count(QStringLiteral("Newer program"));

        StartupRun run = RunStartup({study, root}, {}, {}, true);
        if (c.started) {
            // The new program runs as its own process and may not have written its record when
            // ExitInstance returns.
            ASSERT_TRUE(vx::test::WaitForFile(record));
            QFile f(record);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QStringList given = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
            // The study and root are passed on unchanged, and the old program adds its process id,
            // which the new one uses to wait for its end.
            EXPECT_EQ(given, (QStringList{study, root, QStringLiteral("--handover-from=%1").arg(::getpid())}));
            EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("UpgradeInProgress"), 0), 1u);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(run.mainWindowShown);
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_EQ(run.boxes[0].text, vx::res::LoadString(5763));
        } else {
            EXPECT_TRUE(run.mainWindowShown) << "start-up goes on";
            EXPECT_TRUE(run.boxes.empty());
            EXPECT_EQ(ReadLog().count(QStringLiteral("Newer program")), logLinesBefore + 1);
            // Gives a program started by mistake 300 ms to write its record; the wait must run
            // out.
            EXPECT_FALSE(vx::test::WaitForFile(record, 300));
            EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("UpgradeInProgress"), 0), 0u);
        }
    }
}

// Whatever stands in the shared root under the program's name is not opened before the switch and the key are known
// and it is found to be a regular file: a pipe there (which nothing ever writes) or a link to a device held up every
// start. The hand-over's private copies of earlier starts are removed, never through a link.
TEST_F(InstallTest, OddEntriesUnderTheProgramsNameAreNotReadAndOldCopiesGo)
{
    const QString root = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/odd root"));
    const QString study = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/studies/S 2"));
    const QString program = root + QStringLiteral("/Lumora");
    const QString signature = root + QStringLiteral("/Lumora.sig");
    // With the key stored and, in two of the cases, the switch on, the start gets as far as
    // looking at the file itself.
    WriteRegistryString(PublicKeyText(), HKEY_LOCAL_MACHINE, kMachineKey, QStringLiteral("UpdatePublicKey"));

    // A copy left by a start that ended before it was installed, in the temporary folder of that start.
    const QString tempBase = QFileInfo(vx::Places::TempFolder()).absolutePath();
    const QString earlier = tempBase + QStringLiteral("/vexa-") + vx::Places::UserName() + QStringLiteral("-earlier");
    ASSERT_TRUE(QDir().mkpath(earlier + QStringLiteral("/update-abcdef")));
    WriteBytes(earlier + QStringLiteral("/update-abcdef/Lumora"), "old copy");
    const QString other = tempBase + QStringLiteral("/vexa-") + vx::Places::UserName() + QStringLiteral("-other");
    const QString kept = vx::test::SandboxRoot() + QStringLiteral("/not a copy");
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QDir().mkpath(other));
    WriteBytes(kept + QStringLiteral("/Lumora"), "kept");
    // Named like a copy from an earlier start but linked to a folder elsewhere: the link may go,
    // the file behind it must stay.
    ASSERT_TRUE(QFile::link(kept, other + QStringLiteral("/update-linked")));

    const struct {
        const char* name;
        int autoUpdate;
        bool fifo;   // else a link to /dev/zero
    } cases[] = {{"pipe", 1, true}, {"pipe, updates off", 0, true}, {"link to a device", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkInstalled();
        // An entry of the round before has to go first, since mkfifo and link fail when the name
        // exists.
        QFile::remove(program);
        QFile::remove(signature);
        if (c.fifo) {
            // Opening a pipe for reading blocks until somebody opens it for writing. Nobody does,
            // so a start that opened it would hang here and never reach the checks.
            ASSERT_EQ(::mkfifo(QFile::encodeName(program).constData(), 0644), 0);
            ASSERT_EQ(::mkfifo(QFile::encodeName(signature).constData(), 0644), 0);
        } else {
            // /dev/zero has no end: reading it whole would never finish.
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), program));
        }
        WriteRegistryInt(HKEY_LOCAL_MACHINE, kMachineKey, QStringLiteral("AutoUpdate"), c.autoUpdate);
        const qsizetype logLinesBefore = ReadLog().count(QStringLiteral("Newer program"));

        StartupRun run = RunStartup({study, root}, {}, {}, true);
        EXPECT_TRUE(run.mainWindowShown);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(ReadLog().count(QStringLiteral("Newer program")), logLinesBefore + 1);
    }
    EXPECT_FALSE(QFileInfo::exists(earlier + QStringLiteral("/update-abcdef")));
    EXPECT_FALSE(QFileInfo::exists(earlier)) << "the emptied temporary folder of that start goes too";
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/Lumora")));
    QFile::remove(program);
    QFile::remove(signature);
}

VEXA_TEST_HELPER(handover_parent)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return 0;
}

TEST_F(InstallTest, HandedOverProgramWaitsForItsParentBeforeTheSingleInstanceTest)
{
    // The parent under a name of its own: test programs of other runs on this computer must not count.
    const QString parentProgram = vx::test::SandboxRoot() + QStringLiteral("/vexa-handover-parent");
    ASSERT_TRUE(QFile::copy(vx::test::SelfPath(), parentProgram));
    theApp.m_ExecutableFile.m_aExecutableNames = {QFileInfo(parentProgram).fileName()};
    DWORD pid = 0;
    HANDLE parent = vx::test::StartHelperAs(parentProgram, QStringLiteral("handover_parent"), {}, &pid);
    ASSERT_NE(parent, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // The parent's name is the one the instance search looks for, so a start that did not wait
    // would find it and show the box.
    StartupRun run = RunStartup({QStringLiteral("--handover-from=%1").arg(pid)});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(vx::test::FinishHelper(parent, pid), 0);
    EXPECT_TRUE(run.boxes.empty()) << "no single-instance message";
    EXPECT_TRUE(run.mainWindowShown);
    // The parent sleeps 1500 ms, but part of that may be over when the clock starts; asking for
    // only 1000 ms leaves room for it.
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
}

// A start of a copy of this program named "Lumora" in its own folder, with its language file beside it: the install
// question is answered with `argv[1]` ("yes" or "no"), the folder picker with `argv[2]` ("-" cancels). With "no" the
// program runs from a removable medium. What the running program saw is written to `argv[3]`.
VEXA_TEST_HELPER(install_run)
{
    QApplication application(argc, argv);
    const bool yes = QByteArray(argv[1]) == "yes";
    const QString pick = QString::fromLocal8Bit(argv[2]);
    const QString report = QString::fromLocal8Bit(argv[3]);
    const QString medium = vx::Places::ExecutableFolder();
    // With "yes" every path is a fixed disk. With "no" paths below the executable's folder are
    // not, and the others are, so the program seems to run from a medium on a computer with
    // ordinary disks.
    theApp.m_fnFixedDiskTest = [yes, medium](const QString& path) { return yes || !path.startsWith(medium); };
    theApp.m_ExecutableFile.m_aExecutableNames = {kNoSuchProgram};
    theApp.SetCommandLineArguments({});
    CVexaLumoraDlg::RegisterWithApp();
    QStringList seen;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        if (in.kind == Interaction::Kind::Modal) {
            // Recorded while the main window is open, because a one-time run removes the copy, the
            // profile values and the shortcuts again at exit.
            seen << QStringLiteral("exe=") + theApp.m_szExePath
                 << QStringLiteral("InstallDir=") + theApp.GetProfileString(kDefaults, QStringLiteral("InstallDir"))
                 << QStringLiteral("desktop=") + QString::number(QFileInfo::exists(
                        vx::Places::DesktopFolder() + QStringLiteral("/VexaLumora.desktop")));
        } else if (in.kind == Interaction::Kind::PickFolder) {
            seen << QStringLiteral("picker=") + in.caption + u'|' + in.text;
            // For "-" the answer keeps its initial value, which counts as cancelling the picker.
            if (pick != u"-") {
                a.code = IDOK;
                a.path = pick;
            }
        } else {
            // Value looks things up by line, so a text of several lines must become one.
            seen << QStringLiteral("box=") + QString(in.text).replace(u'\n', u'|');   // one line each
            a.code = yes ? IDYES : IDNO;
        }
        return a;
    });
    theApp.InitInstance();
    const int code = theApp.ExitInstance();
    QFile f(report);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 101;
    f.write(seen.join(u'\n').toUtf8());
    return code;
}

struct InstallRun {
    int exitCode = -1;
    QStringList seen;
    // Gives what follows the first "name=", or an empty string if no line has it: for the line
    // "box=a|b" and the name "box" it is "a|b". If several boxes were shown, only the first is
    // found.
    QString Value(const QString& name) const
    {
        for (const QString& line : seen)
            if (line.startsWith(name + u'='))
                return line.mid(name.size() + 1);
        return QString();
    }
};

// The program copy lives in `folder` as "Lumora" with "Lumora.lang" and "Lumora-de.lang" beside it.
InstallRun RunInstallHelper(const QString& folder, const QString& answer, const QString& pick)
{
    InstallRun run;
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/Lumora");
    // Copied on the first call for a folder only, so a second call starts the same download again.
    if (!QFileInfo::exists(program)) {
        EXPECT_TRUE(QFile::copy(vx::test::SelfPath(), program));
        WriteBytes(folder + QStringLiteral("/Lumora-de.lang"), "[Version]\nProductVersion=0,0,0,1\n");
    }
    const QString report = vx::test::SandboxRoot() + QStringLiteral("/install-report.txt");
    DWORD pid = 0;
    HANDLE h = vx::test::StartHelperAs(program, QStringLiteral("install_run"), {answer, pick, report}, &pid);
    run.exitCode = vx::test::FinishHelper(h, pid);
    QFile f(report);
    if (f.open(QIODevice::ReadOnly))
        run.seen = QString::fromUtf8(f.readAll()).split(u'\n');
    return run;
}

void ExpectValidDesktopEntry(const QString& path)
{
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return;   // the check needs desktop-file-utils
    QProcess p;
    p.start(validator, {path});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

TEST_F(InstallTest, InstallCopiesTheProgramWritesTheProfileAndTheShortcutsAndMigratesTheOldProfile)
{
    const QString profile = QStringLiteral("Software\\Corvane\\Lumora");
    // A value under the older profile key. The first run must move it to the new one; both halves
    // are checked below, the value in the new key and the old key gone.
    WriteRegistryString(QStringLiteral("kept"), HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\VexaLumora\\Defaults"),
                        QStringLiteral("Legacy"));
    const QString source = vx::test::SandboxRoot() + QStringLiteral("/download");

    // No installation yet, the picker cancelled: the default folder.
    InstallRun first = RunInstallHelper(source, QStringLiteral("yes"), QStringLiteral("-"));
    EXPECT_EQ(first.exitCode, 0);
    const QString defaultFolder = vx::Places::ProgramFilesFolder() + QStringLiteral("/KORP/VexaLumora");
    // The report writes line breaks as |, so the expected text gets the same change.
    EXPECT_EQ(first.Value(QStringLiteral("box")), vx::res::LoadString(5765).replace(u'\n', u'|'));
    EXPECT_EQ(first.Value(QStringLiteral("picker")), vx::res::LoadString(5748) + u'|' + defaultFolder);
    EXPECT_TRUE(QFileInfo(defaultFolder + QStringLiteral("/Lumora")).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(defaultFolder + QStringLiteral("/Lumora-de.lang")));
    EXPECT_EQ(ReadUserValue(profile + QStringLiteral("\\Defaults"), QStringLiteral("InstallDir")),
              defaultFolder + QStringLiteral("/Lumora"));
    // An absent value reads as <absent>, so a text not starting with < means that a version was
    // stored, whatever it is.
    EXPECT_FALSE(ReadUserValue(profile + QStringLiteral("\\Defaults"), QStringLiteral("Version")).startsWith(u'<'));
    EXPECT_EQ(ReadUserValue(profile + QStringLiteral("\\Defaults"), QStringLiteral("Legacy")), QStringLiteral("kept"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\VexaLumora")));
    const QString desktop = vx::Places::DesktopFolder() + QStringLiteral("/VexaLumora.desktop");
    const QString menu = vx::Places::AppDataFolder() + QStringLiteral("/applications/VexaLumora.desktop");
    ExpectValidDesktopEntry(desktop);
    ExpectValidDesktopEntry(menu);
    QFile entry(desktop);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + defaultFolder + QStringLiteral("/Lumora\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Path=") + defaultFolder + u'\n'));

    // A newer program (the stored version forgotten) moves the installation into the folder picked; the old copy goes.
    WriteRegistryString(QString(), HKEY_CURRENT_USER, profile + QStringLiteral("\\Defaults"), QStringLiteral("Version"));
    const QString picked = vx::test::SandboxRoot() + QStringLiteral("/apps/picked");
    QDir().mkpath(picked);
    InstallRun second = RunInstallHelper(source, QStringLiteral("yes"), picked);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.Value(QStringLiteral("picker")), vx::res::LoadString(5748) + u'|' + defaultFolder);
    EXPECT_TRUE(QFileInfo::exists(picked + QStringLiteral("/Lumora")));
    EXPECT_EQ(ReadUserValue(profile + QStringLiteral("\\Defaults"), QStringLiteral("InstallDir")),
              picked + QStringLiteral("/Lumora"));
    EXPECT_FALSE(QFileInfo::exists(defaultFolder + QStringLiteral("/Lumora")));
}

TEST_F(InstallTest, OneTimeUseFromAMediumIsUndoneAtExit)
{
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/media/DISC");
    InstallRun run = RunInstallHelper(medium, QStringLiteral("no"), QStringLiteral("-"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Value(QStringLiteral("box")), vx::res::LoadString(5766).replace(u'\n', u'|'));
    // Taken from the report, as the copy is gone by the time this process looks.
    const QString copy = run.Value(QStringLiteral("exe"));
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/TempVexaLumoraEXE/Lumora"))) << copy.toStdString();
    EXPECT_EQ(run.Value(QStringLiteral("InstallDir")), copy) << "the copy is the installation during the run";
    EXPECT_EQ(run.Value(QStringLiteral("desktop")), QStringLiteral("1"));

    const QString profile = QStringLiteral("Software\\Corvane\\Lumora");
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, profile + QStringLiteral("\\Defaults")))
        << "there was no installation before";
    EXPECT_FALSE(QFileInfo::exists(vx::Places::DesktopFolder() + QStringLiteral("/VexaLumora.desktop")));
    EXPECT_FALSE(QFileInfo::exists(vx::Places::AppDataFolder() + QStringLiteral("/applications/VexaLumora.desktop")));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The copy is moved to the trash, not deleted: the file stands under files, with its
    // .trashinfo record of the same name under info.
    EXPECT_TRUE(QFileInfo::exists(vx::TrashFolder() + QStringLiteral("/files/Lumora")));
    EXPECT_TRUE(QFileInfo::exists(vx::TrashFolder() + QStringLiteral("/info/Lumora.trashinfo")));
}

TEST_F(InstallTest, PlantedTemporaryFolderIsRefusedAndNeverFollowed)
{
    const QString place = vx::Places::TempFolder() + QStringLiteral("/TempVexaLumoraEXE");
    const QString elsewhere = vx::test::SandboxRoot() + QStringLiteral("/elsewhere");
    MakeFolderWithEntry(elsewhere);
    // A link stands where the work folder would be. The call must refuse it and leave the folder
    // it points to as it was.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(place).constData()), 0);
    EXPECT_TRUE(theApp.GetTempWorkFolder(TRUE).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/entry.txt")));
    QFile::remove(place);

    QDir().mkdir(place);
    MakeFolderWithEntry(place);
    ::chmod(QFile::encodeName(place).constData(), 0755);
    EXPECT_TRUE(theApp.GetTempWorkFolder(TRUE).isEmpty()) << "a folder others may enter";
    EXPECT_TRUE(QFileInfo::exists(place + QStringLiteral("/entry.txt")));
    ::chmod(QFile::encodeName(place).constData(), 0700);
    // Only root can give a folder to another user, so an ordinary user skips this step.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(place).constData(), 65534, 65534), 0);
        EXPECT_TRUE(theApp.GetTempWorkFolder(TRUE).isEmpty()) << "a folder of another user";
        // Back to this process's user, as the last check needs a folder that is accepted.
        ASSERT_EQ(::chown(QFile::encodeName(place).constData(), 0, 0), 0);
    }
    // Now a real folder, owned by this user, mode 0700: accepted, and what it held is cleared out
    // before it is returned.
    EXPECT_EQ(theApp.GetTempWorkFolder(TRUE), place);
    EXPECT_FALSE(QFileInfo::exists(place + QStringLiteral("/entry.txt"))) << "emptied into the trash";
}

} // namespace
