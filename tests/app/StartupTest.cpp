// Start-up and exit of the application object with a scripted user: the image root's default, the command line, a
// second instance, an unreachable root, an incompatible language file, the one-time "AXOn" value, the window/level
// table saved only after it was loaded, a fatal end through the normal exit, the numeric locale, and a real run that
// saves a screenshot.
#include "app/StartupScreenshot.h"
#include "app/VexaLumoraApp.h"
#include "app/WLPresets.h"
#include "core/KORLog.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Places.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "volume/LumoraArrayHandler.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

namespace {

using vx::ui::Interaction;

const QString kDefaults = QStringLiteral("Defaults");
const QString kImageRootKey = QStringLiteral("Image Root Folder");
const QString kNoSuchProgram = QStringLiteral("vexa-no-such-program");

struct StartupRun {
    std::vector<Interaction> boxes;   // message boxes, in order
    bool mainWindowShown = false;
    QString commandLinePath;          // as the main window saw it
    int exitCode = -1;
};

// One start of the program with `arguments`: message boxes are answered from `answers` (then OK), the main window is
// closed at once after `inMainWindow` ran.
StartupRun RunStartup(const QStringList& arguments, std::deque<int> answers = {},
                      const std::function<void(CVexaLumoraDlg*)>& inMainWindow = {})
{
    StartupRun run;
    CVexaLumoraDlg::RegisterWithApp();
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        if (in.kind == Interaction::Kind::Modal) {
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
        a.code = answers.empty() ? IDOK : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    });
    // The profile is named after the executable when start-up sets the registry key (the product name that start-up
    // gives the application afterwards would name another profile at a second start in one process).
    theApp.m_pszAppName = theApp.m_pszExeName;
    theApp.SetCommandLineArguments(arguments);
    EXPECT_FALSE(theApp.InitInstance());
    run.exitCode = theApp.ExitInstance();
    return run;
}

QString ReadLog()
{
    QFile f(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The names of the values of a profile section.
QStringList SectionValues(const QString& section)
{
    QStringList names;
    HKEY key = nullptr;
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

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        // A start frees what the object's construction made; each test starts from a fresh object's buffers.
        if (!theApp.m_pSliceOrder)
            theApp.m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows];
        if (!theApp.m_pArrayHandler)
            theApp.m_pArrayHandler = new CLumoraArrayHandler(&theApp.m_StudyInfo.m_sMinValue);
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
    QDir(root).removeRecursively();
    // The trace file of the user's own earlier run goes at start.
    const QString trace = vx::Places::MapWindowsPath(QStringLiteral("C:\\LumoraDebugTrace.txt"));
    QDir().mkpath(QFileInfo(trace).absolutePath());
    QFile(trace).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFileInfo::exists(trace));
    StartupRun run = RunStartup({});
    EXPECT_FALSE(QFileInfo::exists(trace));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(run.mainWindowShown);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(theApp.GetProfileString(kDefaults, kImageRootKey), root);
    EXPECT_EQ(theApp.m_szImageRoot, root);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/(ServerStatus)")).isDir());
    EXPECT_EQ(theApp.m_csLocalRoot, root) << "a local disk is a fixed drive";
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("AXOn"), 12345), 0u);
    EXPECT_EQ(theApp.m_szPluginFolder, QDir::currentPath() + QStringLiteral("/Plugins"));
    EXPECT_EQ(theApp.m_szVersionText, QStringLiteral("1.9.3.13"));
    EXPECT_EQ(theApp.m_aColours[1], 0x0000FFu);

    // "AXOn" is written only when absent.
    ASSERT_TRUE(theApp.WriteProfileInt(kDefaults, QStringLiteral("AXOn"), 5));
    RunStartup({});
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("AXOn"), 12345), 5u);
}

TEST_F(StartupTest, CommandLineGivesTheStudyAndTheImageRoot)
{
    const QString study = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/studies/S1"));
    const QString root = MakeFolderWithEntry(vx::test::SandboxRoot() + QStringLiteral("/roots/R1"));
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

VEXA_TEST_HELPER(startup_idle)
{
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}

TEST_F(StartupTest, SecondInstanceEndsAtOnceWithoutTouchingTheWindowLevels)
{
    theApp.m_ExecutableFile.m_aExecutableNames = {QFileInfo(vx::test::SelfPath()).fileName()};
    DWORD pid = 0;
    HANDLE other = vx::test::StartHelper(QStringLiteral("startup_idle"), {}, &pid);
    ASSERT_NE(other, nullptr);
    for (ViewWindowLevel& slot : theApp.m_aWindowLevel)
        slot.Pair(0, 0) = {1234, 567};
    StartupRun run = RunStartup({});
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
        theApp.m_aWindowLevel[preset.nSlot].Pair(preset.nMode, preset.nJaw) = {1234, 567};
        theApp.RequestFatalExit(-100);
        EXPECT_TRUE(main->EndModalLoopOnFatalExit());
    });
    EXPECT_EQ(run.exitCode, 156);
    EXPECT_FALSE(SectionValues(WL_SETTINGS_SECTION).isEmpty()) << "the changed pair was written at exit";
}

TEST_F(StartupTest, UnreachableImageRootFallsBackToTheLocalRoot)
{
    // A root on a share that is not mounted: its parent folder is missing.
    const QString offline = vx::test::SandboxRoot() + QStringLiteral("/offline/share/ImageRoot");
    ASSERT_TRUE(theApp.WriteProfileString(kDefaults, kImageRootKey, offline));
    const QString local = vx::test::SandboxHome() + QStringLiteral("/LocalRoot");
    QDir().mkpath(local + QStringLiteral("/(ServerStatus)"));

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
        const int before = static_cast<int>(ReadLog().count(english));

        StartupRun run = RunStartup({});
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(run.boxes[0].text.startsWith(c.expectedStart)) << run.boxes[0].text.toStdString();
        EXPECT_TRUE(run.boxes[0].text.contains(QStringLiteral("1,9,2,13")));
        EXPECT_TRUE(run.mainWindowShown) << "start-up goes on";
        EXPECT_EQ(ReadLog().count(english), before + 1);
        EXPECT_TRUE(ReadLog().contains(QStringLiteral("ERROR")));
        EXPECT_FALSE(vx::res::IsLanguageFileLoaded());
        EXPECT_EQ(vx::res::LoadString(5783), QStringLiteral("Only one instance of this application can run at a time."));
    }
}

TEST_F(StartupTest, NumbersKeepTheirPointUnderTheUsersLocale)
{
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/deps.sh makes it)";
    std::setlocale(LC_ALL, "C");
    const QByteArray previous = qgetenv("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    RunStartup({});
    char text[16];
    std::snprintf(text, sizeof text, "%g", 0.5);
    const QByteArray time = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_ALL, "C");
    if (previous.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", previous);
    EXPECT_STREQ(text, "0.5");
    EXPECT_EQ(time, "de_DE.UTF-8") << "the user's locale applies to everything but numbers";
}

// The program's own run without a scripted user: the main window is really shown, painted, pictured and closed.
VEXA_TEST_HELPER(startup_screenshot)
{
    QApplication application(argc, argv);
    CStartupScreenshot screenshot(QString::fromLocal8Bit(argv[1]));
    theApp.m_ExecutableFile.m_aExecutableNames = {kNoSuchProgram};
    theApp.SetCommandLineArguments({});
    CVexaLumoraDlg::RegisterWithApp();
    theApp.InitInstance();
    const int code = theApp.ExitInstance();
    return screenshot.IsSaved() ? code : 100;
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

} // namespace
