// A study named on the command line moved under the image root, and the lock on a study's working copy between two
// processes.
#include "database/store/StudyPathRebase.h"
#include "database/store/WorkupLock.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vx::workup::WorkupLock;

namespace {

TEST(StudyPath, RebasedUnderTheImageRoot)
{
    const QString root = QStringLiteral("/data/ImageRoot");
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        // Another root: the last three components (patient, day, series) move under the current root.
        {"/mnt/old/Root/P1/20240115/series", "/data/ImageRoot/P1/20240115/series"},
        {"/mnt/old/Root/P1/20240115/series/", "/data/ImageRoot/P1/20240115/series"},
        // A file keeps one component more.
        {"/mnt/old/Root/P1/20240115/series/0001.DCM", "/data/ImageRoot/P1/20240115/series/0001.DCM"},
        // Already under the root: unchanged.
        {"/data/ImageRoot/P1/20240115/series", "/data/ImageRoot/P1/20240115/series"},
        // Relative: taken below the root.
        {"P1/20240115/series", "/data/ImageRoot/P1/20240115/series"},
        // Too few components: unchanged.
        {"/P1/series", "/P1/series"},
        {"series", "series"},
        // A ".." never leads out of the root.
        {"../../etc/passwd/x", "../../etc/passwd/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::store::RebaseStudyPathOnImageRoot(QString::fromUtf8(c.path), root), QString::fromUtf8(c.expected))
            << c.path;
    }
}

// Holds the lock of study folder argv[1] as computer argv[2], then writes the file argv[3] and waits to be killed; as
// the OS user argv[4] when given.
VEXA_TEST_HELPER(hold_workup_lock)
{
    if (argc > 4 && !vx::test::BecomeOsUser(vx::test::OsUser::FromText(QString::fromLocal8Bit(argv[4])),
                                            QString::fromLocal8Bit(argv[2])))
        return 3;
    WorkupLock lock;
    if (lock.Acquire(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) != WorkupLock::Result::Taken)
        return 1;
    QFile marker(QString::fromLocal8Bit(argv[3]));
    if (!marker.open(QIODevice::WriteOnly))
        return 2;
    marker.close();
    vx::test::WaitForFile(QString::fromLocal8Bit(argv[3]) + QStringLiteral(".end"), 60000);
    return 0;
}

TEST(WorkupLock, HeldByAnotherProcessUntilItDies)
{
    const QString study = vx::test::SandboxRoot() + QStringLiteral("/P/D/S");
    QDir().mkpath(study);
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/held");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("hold_workup_lock"), {study, QStringLiteral("WS-ONE"), marker},
                                          &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));

    QString holder;
    WorkupLock mine;
    EXPECT_EQ(mine.Acquire(study, QStringLiteral("WS-TWO"), &holder), WorkupLock::Result::HeldByOther);
    EXPECT_EQ(holder, QStringLiteral("WS-ONE"));
    EXPECT_FALSE(mine.IsHeld());

    vx::test::KillHelper(helper, pid);
    // The crashed holder's name is still in the file, but no one holds the lock: taken over.
    EXPECT_EQ(mine.Acquire(study, QStringLiteral("WS-TWO"), &holder), WorkupLock::Result::TakenOver);
    EXPECT_EQ(holder, QStringLiteral("WS-ONE"));
    EXPECT_TRUE(mine.IsHeld());
}

// Another OS user's lock file as an earlier version made it (mode 0644, for its maker only), on a root that both users
// may write: while its holder lives the study is held, and the holder is named; once it is gone the file is replaced by
// one of this user's and the study taken over from the workstation it named.
TEST(WorkupLock, AnotherUsersLockFileNamesItsLiveHolderAndIsTakenOverOnceItIsGone)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString root = vx::test::SandboxImageRoot();
    const QString study = root + QStringLiteral("/P/D/S");
    ASSERT_TRUE(QDir().mkpath(study));
    ::chmod(QFile::encodeName(vx::test::SandboxHome()).constData(), 0755);
    ::chmod(QFile::encodeName(root).constData(), 01777);
    for (const QString& folder : {root + QStringLiteral("/P"), root + QStringLiteral("/P/D"), study})
        ::chmod(QFile::encodeName(folder).constData(), 0777);
    const vx::test::OsUser a = vx::test::MakeOsUser(61031, 61031);
    const vx::test::OsUser b = vx::test::MakeOsUser(61032, 61032);
    const QString marker = a.folder + QStringLiteral("/held");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("hold_workup_lock"),
                                          {study, QStringLiteral("WS-ONE"), marker, a.Text()}, &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));
    const QByteArray lock = QFile::encodeName(vx::workup::WorkupLockPath(study));
    ASSERT_EQ(::chmod(lock.constData(), 0644), 0);

    // Exit codes: 0 as expected, else the check that failed.
    const auto acquire = [&](WorkupLock::Result expected) {
        return [&, expected] {
            WorkupLock mine;
            QString holder;
            if (mine.Acquire(study, QStringLiteral("WS-TWO"), &holder) != expected)
                return 1;
            if (holder != QStringLiteral("WS-ONE"))
                return 2;
            return mine.IsHeld() == (expected != WorkupLock::Result::HeldByOther) ? 0 : 3;
        };
    };
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS-TWO"), acquire(WorkupLock::Result::HeldByOther)), 0);
    struct stat st {};
    ASSERT_EQ(::stat(lock.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, a.uid);

    vx::test::KillHelper(helper, pid);
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS-TWO"), acquire(WorkupLock::Result::TakenOver)), 0);
    ASSERT_EQ(::stat(lock.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, b.uid);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// The lock covers one byte far past the holder's name, so that where byte-range locks are enforced the others can
// still read it; a probe tells a live holder from a name left by a crash.
TEST(WorkupLock, TheHoldersNameStaysOutsideTheLockedRange)
{
    const QString study = vx::test::SandboxRoot() + QStringLiteral("/P/D/L");
    QDir().mkpath(study);
    QString holder;
    EXPECT_FALSE(WorkupLock::IsHeldByOther(study, &holder));   // no lock file yet
    WorkupLock lock;
    ASSERT_EQ(lock.Acquire(study, QStringLiteral("WS-NAMED")), WorkupLock::Result::Taken);

    const int fd = ::open(QFile::encodeName(vx::workup::WorkupLockPath(study)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock content {};
    content.l_type = F_WRLCK;
    content.l_whence = SEEK_SET;
    content.l_start = 0;
    content.l_len = 4096;
    ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &content), 0);
    EXPECT_EQ(content.l_type, F_UNLCK) << "the name and what follows it are not locked";
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &whole), 0);
    EXPECT_NE(whole.l_type, F_UNLCK) << "the file is locked all the same";
    ::close(fd);

    EXPECT_TRUE(WorkupLock::IsHeldByOther(study, &holder));
    EXPECT_EQ(holder, QStringLiteral("WS-NAMED"));
    lock.Release();
    EXPECT_FALSE(WorkupLock::IsHeldByOther(study, &holder));
}

TEST(WorkupLock, OneHolderAtATimeAndAnOrderlyRelease)
{
    const QString a = vx::test::SandboxRoot() + QStringLiteral("/P/D/A");
    const QString b = vx::test::SandboxRoot() + QStringLiteral("/P/D/B");
    QDir().mkpath(a);
    QDir().mkpath(b);
    WorkupLock first, second;
    QString holder;
    EXPECT_EQ(first.Acquire(a, QStringLiteral("HERE")), WorkupLock::Result::Taken);
    EXPECT_EQ(first.Acquire(a, QStringLiteral("HERE")), WorkupLock::Result::Taken);   // the same study again
    EXPECT_EQ(second.Acquire(a, QStringLiteral("THERE"), &holder), WorkupLock::Result::HeldByOther);
    EXPECT_EQ(holder, QStringLiteral("HERE"));
    // Moving to another study gives the first one free, in order (no stale name left).
    EXPECT_EQ(first.Acquire(b, QStringLiteral("HERE")), WorkupLock::Result::Taken);
    EXPECT_EQ(second.Acquire(a, QStringLiteral("THERE"), &holder), WorkupLock::Result::Taken);
    second.Release();
    EXPECT_EQ(QFile(vx::workup::WorkupLockPath(a)).size(), 0);
    // A folder where nothing can be made.
    WorkupLock third;
    EXPECT_EQ(third.Acquire(vx::test::SandboxRoot() + QStringLiteral("/missing/folder"), QStringLiteral("X")),
              WorkupLock::Result::Failed);
}

} // namespace
