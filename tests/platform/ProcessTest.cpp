/*
 * Runs real child processes and checks what they are given, how their end or failure to start is
 * reported, and how they appear in the process list. The helper bodies are the child side: this
 * same test program is started again and told by name which helper to run. The first helper hands
 * its findings back through a file in the sandbox, so the parent has to wait for the child to exit
 * before it reads them.
 */
#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Writes its working folder, its arguments and its open descriptors (one per line) into argv[1], then exits with
// the code argv[2].
VEXA_TEST_HELPER(report_start)
{
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    QStringList lines;
    lines << QDir::currentPath();
    // The program name and the helper switch together take one slot here, so argv[1] is the report
    // path, argv[2] the exit code and the arguments under test start at argv[3].
    for (int i = 0; i < argc; ++i)
        lines << QString::fromLocal8Bit(argv[i]);
    QStringList fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            QString n = QString::fromLatin1(e->d_name);
            // Leaves out the two descriptors this helper opened itself, the directory stream and
            // the report file; otherwise they would be listed as if inherited.
            if (n != "." && n != ".." && n.toInt() != own && n.toInt() != out.handle())
                fds << n;
        }
        ::closedir(d);
    }
    // The directory gives no promised order, so the numbers are sorted to make the line
    // comparable.
    fds.sort();
    lines << QStringLiteral("fds:") + fds.join(u',');
    out.write(lines.join(u'\n').toUtf8());
    out.close();
    return std::atoi(argv[2]);
}

VEXA_TEST_HELPER(sleep_long)
{
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}

TEST(Process, StartsWithExactArgumentsInItsFolderAndNothingElseOpen)
{
    const QString report = vx::test::SandboxRoot() + QStringLiteral("/report.txt");
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/work dir");
    QDir().mkpath(folder);
    // A descriptor this process leaves open to children must not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    // A number below 3 would mean a standard stream was closed, and the child is expected to have
    // 0, 1 and 2 open.
    ASSERT_GE(leaked, 3);

    // Each of these would change if a shell or a joined command line came in between: the space,
    // the variable, the separators, the quotes, the empty argument and the non-ASCII letters.
    const QStringList tricky = {QStringLiteral("two words"), QStringLiteral("$HOME"), QStringLiteral("a;b|c"),
                                QStringLiteral("\"quoted\""), QString(), QStringLiteral("Ünï")};
    QStringList args = {QStringLiteral("--vexa-helper=report_start"), report, QStringLiteral("-100")};
    args << tricky;
    DWORD pid = 0;
    HANDLE h = vx::StartProcess(vx::test::SelfPath(), args, folder, &pid);
    ::close(leaked);
    ASSERT_NE(nullptr, h);
    EXPECT_NE(0u, pid);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 60000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(156u, code);  // -100 as an 8-bit exit status
    EXPECT_TRUE(CloseHandle(h));

    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // The folder, argv[0], the report path and exit code, the tricky arguments, then the
    // descriptor line. This puts the first tricky argument at index 4.
    ASSERT_EQ(1 + 1 + 2 + tricky.size() + 1, lines.size());
    // The child reports its folder with links resolved, so the expected path is made canonical as
    // well.
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(), lines[0]);
    EXPECT_EQ(tricky, lines.mid(4, tricky.size()));
    EXPECT_EQ(QStringLiteral("fds:0,1,2"), lines.last());
}

TEST(Process, FailuresToStartAreReported)
{
    // Clears any earlier error so that the first check cannot pass on a leftover code.
    SetLastError(0);
    EXPECT_EQ(nullptr, vx::StartProcess(vx::test::SandboxRoot() + QStringLiteral("/missing"), {}));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, vx::StartProcess(QStringLiteral("no-such-program-anywhere"), {}));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // Here the program exists and only the working folder is missing, which has to give the path
    // error and not the file error.
    EXPECT_EQ(nullptr, vx::StartProcess(vx::test::SelfPath(), {}, vx::test::SandboxRoot() + QStringLiteral("/nowhere")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST(Process, WaitTimesOutWhileItRunsAndProcessesAreListed)
{
    DWORD pid = 0;
    HANDLE h = vx::test::StartHelper(QStringLiteral("sleep_long"), {}, &pid);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 50));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(STILL_ACTIVE, code);

    auto list = vx::ListRunningProcesses();
    // Parent and child run the same executable, so one file name serves for both and the id tells
    // them apart.
    const QString self = QFileInfo(vx::test::SelfPath()).fileName();
    auto has = [&](DWORD id) {
        return std::any_of(list.begin(), list.end(),
                           [&](const vx::RunningProcess& p) { return p.id == id && p.executableName == self; });
    };
    EXPECT_TRUE(has(static_cast<DWORD>(::getpid())));
    EXPECT_TRUE(has(pid));
    // Ends the helper now; left alone it would sleep on for the rest of its 30 seconds.
    vx::test::KillHelper(h, pid);
}

TEST(Process, ComputerAndUserNameComeFromThePlacesTable)
{
    QString name;
    EXPECT_TRUE(GetComputerName(name));
    EXPECT_EQ(QStringLiteral("TESTHOST"), name);  // set by the sandbox
    name = vx::Places::UserName();
    EXPECT_FALSE(name.isEmpty());
}
