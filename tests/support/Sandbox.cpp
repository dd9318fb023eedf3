/*
 * A gtest listener makes a temporary folder as a test starts, points HOME, the XDG folders and the
 * VEXA_ variables at paths under it, and drops it as the test ends. The folder is held in one
 * global that the path functions read, so they belong inside a test. Hooks kept in a second global
 * run at both ends of a test. Apart from that, a table of named functions lets the same binary run
 * one of them in place of the tests.
 */
#include "tests/support/Sandbox.h"

#include "core/KORLog.h"
#include "platform/DateTime.h"
#include "platform/Places.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vx::test {
namespace {

// QTemporaryDir deletes its folder with all contents when destroyed, so resetting this pointer is
// the cleanup.
std::unique_ptr<QTemporaryDir> g_sandbox;
std::vector<std::function<void()>> g_hooks;
std::mutex g_hooksMutex;

std::map<std::string, HelperFn>& Helpers()
{
    // Made on first use, because RegisterHelper is called from static initializers of other source
    // files, whose order against this file's globals is not fixed.
    static std::map<std::string, HelperFn> helpers;
    return helpers;
}

void SetEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

} // namespace

QString SandboxRoot() { return g_sandbox ? g_sandbox->path() : QString(); }
QString SandboxHome() { return SandboxRoot() + QStringLiteral("/home"); }
QString SandboxImageRoot() { return SandboxHome() + QStringLiteral("/ImageRoot"); }

namespace {
const QByteArray kOutsideText("the user's own notes");
}

QString WriteOutsideFile()
{
    const QString path = SandboxHome() + QStringLiteral("/Documents/notes.txt");
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A short write counts as a failure too. The test is marked failed, but the path is still
    // returned and the caller goes on.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(kOutsideText) != kOutsideText.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

bool OutsideFileIntact(const QString& path)
{
    QFile f(path);
    // The link test is needed because opening a link reads its target: a link to a file with the
    // same text would otherwise pass. A missing file fails at the open.
    return !QFileInfo(path).isSymLink() && f.open(QIODevice::ReadOnly) && f.readAll() == kOutsideText;
}

std::map<QString, QByteArray> FolderContents(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const QFileInfo& e :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links to folders are not entered, which keeps the walk inside the folder and lets it end
        // even when a link points back up.
        if (e.isDir() && !e.isSymLink()) {
            // The folder gets an entry of its own, so an empty one is noticed as well. A folder
            // "a" holding "b.txt" gives "a/" with no bytes and "a/b.txt" with the file's bytes.
            out[e.fileName() + u'/'] = {};
            for (const auto& [name, bytes] : FolderContents(e.absoluteFilePath()))
                out[e.fileName() + u'/' + name] = bytes;
        } else {
            QFile f(e.absoluteFilePath());
            out[e.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return out;
}

QString SourceDir() { return QStringLiteral(VEXA_SOURCE_DIR); }
QString SharedDataDir()
{
    const QString fromEnvironment = qEnvironmentVariable("VEXA_SHARED_DATA");
    return QDir::cleanPath(fromEnvironment.isEmpty() ? QStringLiteral(VEXA_SHARED_DATA_DIR) : fromEnvironment);
}

QString SharedData(const QString& sub)
{
    QString p = SharedDataDir() + u'/' + sub;
    return QFileInfo(p).isDir() ? p : QString();
}

namespace {
std::atomic<int> g_sharedDataSkips{0};
}

bool SharedDataMissing(const QString& folder)
{
    // An empty text counts as missing, so the result of SharedData can be passed straight in.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return false;
    ++g_sharedDataSkips;
    return true;
}

void AddResetHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    // Hooks stay for the rest of the program and are not compared: one added twice runs twice in
    // each round.
    g_hooks.push_back(std::move(hook));
}

bool RegisterHelper(const char* name, HelperFn fn)
{
    // A second registration under the same name replaces the first. The result exists so that
    // VEXA_TEST_HELPER can call this from the initializer of a static.
    Helpers()[name] = fn;
    return true;
}

QString SelfPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

// Builds the sandbox before each test and removes it after.
class SandboxListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QString base = QDir::tempPath();
        g_sandbox = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vexa-test-XXXXXX"));
        QString root = g_sandbox->path();
        QString home = root + QStringLiteral("/home");
        const char* folders[] = {"/home", "/home/.local/share", "/home/.config", "/home/.cache", "/home/Desktop",
                                 "/home/ImageRoot", "/runtime", "/tmp", "/machine", "/opt"};
        for (const char* f : folders)
            QDir().mkpath(root + QString::fromLatin1(f));
        ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
        SetEnv("HOME", home);
        SetEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
        SetEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        SetEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
        SetEnv("XDG_DESKTOP_DIR", home + QStringLiteral("/Desktop"));
        SetEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
        SetEnv("TMPDIR", root + QStringLiteral("/tmp"));
        SetEnv("VEXA_MACHINE_REGISTRY", root + QStringLiteral("/machine/registry.ini"));
        SetEnv("VEXA_PROGRAM_FILES", root + QStringLiteral("/opt"));
        SetEnv("VEXA_IMAGE_ROOT", home + QStringLiteral("/ImageRoot"));
        SetEnv("VEXA_COMPUTER_NAME", QStringLiteral("TESTHOST"));
        // Follows the variables, so that places resolved from here on are worked out from the new
        // values.
        vx::Places::ResetCaches();
        // The sandbox's image root is shared as the program's is: nothing below it is followed through a link.
        vx::ClearSharedRoots();
        vx::AddSharedRoot(home + QStringLiteral("/ImageRoot"));
        CKORLog::DestroyInstance();  // the log resolves its folder again, inside this sandbox
        // Run at the start as well, so that state touched before the first test or between two
        // tests is cleared too.
        RunHooks();
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        if (const int skipped = g_sharedDataSkips.load())
            std::printf("[ SHARED DATA ] %d test(s) skipped: the shared DICOM data was not found at %s "
                        "(VEXA_SHARED_DATA names its folder)\n",
                        skipped, QFile::encodeName(SharedDataDir()).constData());
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Hooks go first, while the log, the clock, the shared roots and the folder are still the
        // test's own. The folder goes last, after everything that may still refer to it.
        RunHooks();
        CKORLog::DestroyInstance();
        vx::Clock::Reset();
        vx::Places::ResetCaches();
        vx::ClearSharedRoots();
        g_sandbox.reset();
    }

private:
    static void RunHooks()
    {
        // The hooks run from a copy, outside the lock, so one of them may call AddResetHook
        // without blocking on the mutex or upsetting the loop. A hook added that way first runs in
        // the next round.
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard<std::mutex> lock(g_hooksMutex);
            hooks = g_hooks;
        }
        for (auto& h : hooks)
            h();
    }
};

::testing::TestEventListener* MakeSandboxListener() { return new SandboxListener; }

int RunHelperIfAsked(int argc, char** argv, bool* ran)
{
    *ran = false;
    if (argc < 2)
        return 0;
    std::string a = argv[1];
    const std::string prefix = "--vexa-helper=";
    if (a.rfind(prefix, 0) != 0)
        return 0;
    *ran = true;
    // The name is what follows the prefix: "--vexa-helper=abc" looks up "abc". An unknown name
    // gives 99 with ran already true, so main exits with 99 instead of running the tests.
    auto it = Helpers().find(a.substr(prefix.size()));
    if (it == Helpers().end())
        return 99;
    // The helper sees the option itself as argv[0] and its own arguments from argv[1], as a main
    // function would.
    return it->second(argc - 1, argv + 1);
}

} // namespace vx::test
