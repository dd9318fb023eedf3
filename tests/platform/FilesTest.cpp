/*
 * Checks the file and folder layer that gives Windows behaviour on a POSIX system: wildcard
 * matching, folder searches, error codes and the places where the program keeps its data.
 * Everything is created below the sandbox root, so the tests share that folder and use different
 * names in it. What happens to a temporary folder when its process ends can't be seen from inside
 * that process, so helper processes make such folders and report their paths through files. The
 * tests then end or kill the helpers and look at what is left on disk.
 */
#include "platform/Files.h"
#include "platform/Places.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Creates an empty file, or empties an existing one; the destructor closes it. A failed assertion
// leaves only this function, so the calling test goes on.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}
} // namespace

TEST(Wildcard, WindowsMeaning)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*.*", u"noext", true},
        {u"*.*", u"a.b.c", true},
        {u"*.DCM", u"x.dcm", true},
        {u"*.dcm", u"x.dcm.bak", false},
        {u"lumora???.dll", u"lumora123.dll", true},
        {u"lumora???.dll", u"LUMORA12.DLL", true},
        {u"lumora???.dll", u"lumora1234.dll", false},
        {u"KORApplication_*.log", u"KORApplication_01022011-101010.log", true},
        {u"KORApplication_*.log", u"KORApplication.log", false},
        {u"ss_*.txt", u"ss_01_HOST_0000abcd.txt", true},
        {u"a?", u"a", true},
        {u"a?", u"abc", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"RAWPAN_*", u"rawpan_1.dcm", true},
        {u"name.*", u"name", true},
        {u"*.", u"noext", true},
        {u"*.", u"has.ext", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::WildcardMatch(QStringView(c.pattern), QStringView(c.name)), c.match)
            << QString::fromUtf16(c.pattern).toStdString() << " vs " << QString::fromUtf16(c.name).toStdString();
}

// The folder holds three files and one subfolder. The search for "*.dcm" must find both spellings
// of the ending.
TEST(FindFiles, ListsCaseInsensitivelyAndReportsMissingThings)
{
    QString root = vx::test::SandboxRoot() + QStringLiteral("/find");
    QDir().mkpath(root + QStringLiteral("/sub"));
    Touch(root + QStringLiteral("/0001.DCM"));
    Touch(root + QStringLiteral("/0002.dcm"));
    Touch(root + QStringLiteral("/notes.txt"));

    std::vector<vx::FindEntry> out;
    EXPECT_EQ(vx::FindFiles(root + QStringLiteral("/*.dcm"), out), 0u);
    // Stops the test here on a wrong count, since the next line reads the first entry.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, QStringLiteral("0001.DCM"));

    // Emptied so that the check below speaks of the failed search alone.
    out.clear();
    EXPECT_EQ(vx::FindFiles(root + QStringLiteral("/*.bmp"), out), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(out.empty());
    // A missing folder has its own code, different from a folder in which nothing matches.
    EXPECT_EQ(vx::FindFiles(root + QStringLiteral("/missing/*.*"), out), ERROR_PATH_NOT_FOUND);

    CFileFind finder;
    int files = 0, dirs = 0;
    BOOL more = finder.FindFile(root + QStringLiteral("/*.*"));
    while (more) {
        // FindNextFile has to come before the entry is looked at, and its result tells whether a
        // further entry follows. The body therefore still handles the current entry when the
        // result is false; testing it first would lose the last one.
        more = finder.FindNextFile();
        // The entries "." and ".." are folders too and would spoil the count of one.
        if (finder.IsDots())
            continue;
        finder.IsDirectory() ? ++dirs : ++files;
    }
    EXPECT_EQ(files, 3);
    EXPECT_EQ(dirs, 1);
}

TEST(Win32Errors, FromErrnoWithTexts)
{
    QString missingFolder = vx::test::SandboxRoot() + QStringLiteral("/nope/file.txt");
    QString missingFile = vx::test::SandboxRoot() + QStringLiteral("/file.txt");
    // ENOENT alone can't tell the two Windows codes apart, so the path decides: here the parent
    // folder "nope" is missing, while in the next case the parent exists and only the file is
    // missing.
    EXPECT_EQ(vx::Win32ErrorFromErrno(ENOENT, missingFolder), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(vx::Win32ErrorFromErrno(ENOENT, missingFile), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(vx::Win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(vx::Win32ErrorFromErrno(EEXIST), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(vx::SystemErrorText(ERROR_FILE_NOT_FOUND), QStringLiteral("The system cannot find the file specified.\r\n"));
    // A number without a known message still gives text with the usual line end.
    EXPECT_TRUE(vx::SystemErrorText(99999).endsWith(QStringLiteral("\r\n")));
}

// Windows paths written into the program are mapped below the home folder. The sandbox has to be
// in force, or the prefixes checked here would be those of the real user.
TEST(Places, SandboxedAndMapped)
{
    QString home = vx::test::SandboxHome();
    EXPECT_EQ(vx::Places::HomeFolder(), home);
    EXPECT_EQ(vx::Places::MapWindowsPath(QStringLiteral("C:\\ImageRoot")), home + QStringLiteral("/ImageRoot"));
    EXPECT_EQ(vx::Places::MapWindowsPath(QStringLiteral("C:\\DICOM Exports")), home + QStringLiteral("/DICOM Exports"));
    // This one file is an exception to the drive mapping: it goes to the application data folder
    // instead of directly below home.
    EXPECT_EQ(vx::Places::MapWindowsPath(QStringLiteral("C:\\LumoraDebugTrace.txt")),
              vx::Places::AppDataFolder() + QStringLiteral("/Corvane/LumoraDebugTrace.txt"));
    EXPECT_TRUE(vx::Places::AppDataFolder().startsWith(home));
    EXPECT_TRUE(vx::Places::UserRegistryFile().startsWith(home));
    EXPECT_TRUE(vx::Places::MachineRegistryFile().startsWith(vx::test::SandboxRoot()));
    EXPECT_TRUE(vx::Places::RuntimeFolder().startsWith(vx::test::SandboxRoot()));

    QString tmp = vx::Places::TempFolder();
    EXPECT_TRUE(tmp.startsWith(vx::test::SandboxRoot() + QStringLiteral("/tmp/")));
    // The masked bits must all be off: no reading by group or others and no writing by others.
    EXPECT_EQ(QFileInfo(tmp).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // A second call gives the same folder, so callers may ask again instead of keeping the path.
    EXPECT_EQ(vx::Places::TempFolder(), tmp);

    EXPECT_EQ(vx::Places::ComputerName(), QStringLiteral("TESTHOST"));
    // The name is read anew at each of these calls. It is cut at the first dot and put in
    // capitals, so "my.host-name.example" gives "MY". The variable stays changed for the rest of
    // the process.
    qputenv("VEXA_COMPUTER_NAME", "my.host-name.example");
    EXPECT_EQ(vx::Places::ComputerName(), QStringLiteral("MY"));
    qputenv("VEXA_COMPUTER_NAME", "a very long name with spaces");
    // Blanks become underscores and the name ends after 15 characters.
    EXPECT_EQ(vx::Places::ComputerName(), QStringLiteral("A_VERY_LONG_NAM"));
}

namespace {

// Makes the process's temporary folder, puts a start file and a link to a folder outside into it, writes the
// folder's path to argv[1] and ends normally.
VEXA_TEST_HELPER(temp_folder_user)
{
    // Each step that fails has its own exit code, so the parent's comparison with 0 also shows
    // where the helper stopped.
    const QString folder = vx::Places::TempFolder();
    QFile start(folder + QStringLiteral("/autorun.sh"));
    if (!start.open(QIODevice::WriteOnly) || start.write("#!/bin/sh\n") < 0)
        return 1;
    start.close();
    // The target is passed on as the raw bytes of the argument. The link tests that the clean-up
    // removes the link itself and does not walk through it.
    if (::symlink(argv[2], QFile::encodeName(folder + QStringLiteral("/outside")).constData()) != 0)
        return 2;
    QFile report(QString::fromLocal8Bit(argv[1]));
    if (!report.open(QIODevice::WriteOnly) || report.write(QFile::encodeName(folder)) < 0)
        return 3;
    return 0;
}

} // namespace

namespace {

// Makes the process's temporary folder, writes its path to argv[1] (once complete), and ends normally once argv[2]
// exists (at most a minute later).
VEXA_TEST_HELPER(temp_folder_holder)
{
    const QString folder = vx::Places::TempFolder();
    const QString report = QString::fromLocal8Bit(argv[1]);
    // The path is written under another name and renamed when complete, because the parent starts
    // reading as soon as the report exists. Writing the report directly could hand it half a path.
    QFile part(report + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly) || part.write(QFile::encodeName(folder)) < 0)
        return 1;
    // Closing flushes the bytes, which must be on file before the rename.
    part.close();
    if (!QFile::rename(report + QStringLiteral(".part"), report))
        return 2;
    return vx::test::WaitForFile(QString::fromLocal8Bit(argv[2]), 60000) ? 0 : 3;
}

// Reverses the helpers' encodeName. An unreadable report gives an empty string, which the test
// below takes as a failed start.
QString ReadReport(const QString& report)
{
    QFile f(report);
    return f.open(QIODevice::ReadOnly) ? QFile::decodeName(f.readAll()) : QString();
}

} // namespace

// A start removes the private temporary folders that killed runs of this user left behind, and only those: a
// running process's folder, a folder made by something else (no owner's lock file), a link of such a name and this
// process's own folder stay.
TEST(Places, AKilledProcesssTemporaryFolderIsRemovedAtTheNextStart)
{
    const QString sandbox = vx::test::SandboxRoot();
    // Asking for the folder also makes sure that this process has one, which the sweep must later
    // spare.
    const QString base = QFileInfo(vx::Places::TempFolder()).absolutePath();
    // The decoys below need this prefix: with any other name the sweep would pass them over
    // without testing the finer rules.
    const QString prefix = base + QStringLiteral("/vexa-") + vx::Places::UserName() + u'-';

    // A holder that runs until the file `end` exists; its handle and id, and its folder once it has made it.
    struct Holder {
        HANDLE process = nullptr;
        DWORD pid = 0;
        QString folder;
    };
    // The folder stays empty when the helper doesn't start or doesn't report in time, so callers
    // check that one field.
    const auto startHolder = [&](const QString& name, const QString& end) {
        Holder h;
        const QString report = sandbox + u'/' + name;
        h.process = vx::test::StartHelper(QStringLiteral("temp_folder_holder"), {report, sandbox + u'/' + end}, &h.pid);
        if (h.process && vx::test::WaitForFile(report))
            h.folder = ReadReport(report);
        return h;
    };
    // No file called "never" is made, so this holder is still waiting when it is killed.
    const Holder killed = startHolder(QStringLiteral("killed.txt"), QStringLiteral("never"));
    ASSERT_FALSE(killed.folder.isEmpty());
    const QString killedFolder = killed.folder;
    // A kill skips the normal end of the process, and with it the removal of its folder.
    vx::test::KillHelper(killed.process, killed.pid);
    ASSERT_TRUE(QFileInfo(killedFolder).isDir()) << "left behind by the kill";

    const Holder live = startHolder(QStringLiteral("live.txt"), QStringLiteral("end"));
    ASSERT_FALSE(live.folder.isEmpty());
    const QString liveFolder = live.folder;

    const QString foreign = prefix + QStringLiteral("OLDRUN");
    ASSERT_TRUE(QDir().mkpath(foreign));
    // Set explicitly because mkpath follows the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);
    const QString linked = prefix + QStringLiteral("LINKED");
    // The link points to the very folder that is to be removed, so following it would name that
    // folder twice.
    ASSERT_TRUE(QFile::link(killedFolder, linked));

    // The list must hold exactly this path, so one removal too many fails as well.
    EXPECT_EQ(vx::Places::RemoveTempFoldersOfEndedProcesses(), QStringList{killedFolder});
    EXPECT_FALSE(QFileInfo::exists(killedFolder));
    EXPECT_TRUE(QFileInfo(liveFolder).isDir());
    EXPECT_TRUE(QFileInfo(foreign).isDir());
    // The link dangles by now. exists() would follow it and say false, while isSymLink() looks at
    // the link itself.
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo(vx::Places::TempFolder()).isDir());

    // The running one ends normally and takes its own folder with it.
    QFile end(sandbox + QStringLiteral("/end"));
    // Creating this file is the signal the live holder waits for; it then returns 0.
    ASSERT_TRUE(end.open(QIODevice::WriteOnly));
    end.close();
    EXPECT_EQ(vx::test::FinishHelper(live.process, live.pid), 0);
    EXPECT_FALSE(QFileInfo::exists(liveFolder));
}

// A process's private temporary folder goes with the process: removed with its files when it ends, what its links
// point to left alone.
TEST(Places, TempFolderIsRemovedWhenTheProcessEnds)
{
    const QString report = vx::test::SandboxRoot() + QStringLiteral("/temp-folder.txt");
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/kept");
    QDir().mkpath(outside);
    QFile kept(outside + QStringLiteral("/file"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    // The two paths arrive as argv[1] and argv[2]. RunHelper's result is the helper's exit code,
    // so 0 means the folder, its file and the link had all been made.
    ASSERT_EQ(vx::test::RunHelper(QStringLiteral("temp_folder_user"), {report, outside}), 0);
    QFile made(report);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QString folder = QFile::decodeName(made.readAll());
    EXPECT_TRUE(folder.startsWith(vx::test::SandboxRoot())) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    // The file behind the link must outlive the folder that held the link.
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/file")).isFile());
    // This process's own folder stays while it runs.
    EXPECT_TRUE(QFileInfo(vx::Places::TempFolder()).isDir());
}
