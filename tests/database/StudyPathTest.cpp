// A study named on the command line moved under the image root, and the lock on a study's working copy between two
// processes.
#include "database/store/LookOnly.h"
#include "database/store/StudyDelete.h"
#include "database/store/StudyPathRebase.h"
#include "database/store/WorkupLock.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vx::workup::LookOnly;
using vx::workup::WorkupLock;
using vx::workup::WorkupLockFacts;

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

// The sandbox's image root made one that every user may write (1777, as shared roots often are), and each of
// `folders` (made when missing) and every folder between it and the root for every user (0777).
void ShareRootDownTo(const QStringList& folders)
{
    const QString root = vx::test::SandboxImageRoot();
    ::chmod(QFile::encodeName(vx::test::SandboxHome()).constData(), 0755);
    ::chmod(QFile::encodeName(root).constData(), 01777);
    for (const QString& folder : folders) {
        QDir().mkpath(folder);
        for (QString path = folder; path.startsWith(root + u'/'); path = QFileInfo(path).path())
            ::chmod(QFile::encodeName(path).constData(), 0777);
    }
}

// Starts a helper that holds the lock of `study` as the OS user `user` (workstation "WS-ONE") and waits until it
// holds it; null when it did not.
HANDLE HoldLockAs(const vx::test::OsUser& user, const QString& study, DWORD& pid)
{
    const QString marker = user.folder + QStringLiteral("/held");
    HANDLE helper = vx::test::StartHelper(QStringLiteral("hold_workup_lock"),
                                          {study, QStringLiteral("WS-ONE"), marker, user.Text()}, &pid);
    if (helper && !vx::test::WaitForFile(marker)) {
        vx::test::KillHelper(helper, pid);
        return nullptr;
    }
    return helper;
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
    const QString study = vx::test::SandboxImageRoot() + QStringLiteral("/P/D/S");
    ShareRootDownTo({study});
    const vx::test::OsUser a = vx::test::MakeOsUser(61031, 61031);
    const vx::test::OsUser b = vx::test::MakeOsUser(61032, 61032);
    DWORD pid = 0;
    HANDLE helper = HoldLockAs(a, study, pid);
    ASSERT_NE(helper, nullptr);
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

// Another OS user's live lock on a study whose lock file was made 0600 (left so by another tool or a restore, or put
// there by any user of the share): this user can neither read, lock nor replace it, so it is never counted as free.
// The study opens to look only, asked first with the lock file's owner and mode named; a delete counts it as held; the
// file stays as it is, also once its holder is gone (nobody can tell then), until its owner opens the study again and
// gives it the root's access back. A study whose folder this user may not write opens to look only without a
// question, and nothing of it is written, its lock file included.
TEST(WorkupLock, ALockFileThisUserCannotUseOrAFolderItCannotWriteLeavesTheStudyToLookAt)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString root = vx::test::SandboxImageRoot();
    const QString day = root + QStringLiteral("/P/D");
    const QString study = day + QStringLiteral("/S");
    const QString sealed = day + QStringLiteral("/R");        // the study folder is not the user's to write
    const QString sealedWorkups = day + QStringLiteral("/W");  // its work-ups are not, though its lock file is
    ShareRootDownTo({study, sealedWorkups});
    for (const QString& folder : {sealed, sealedWorkups + QStringLiteral("/LoadStatus")})
        ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(sealed).constData(), 0755);
    ::chmod(QFile::encodeName(sealedWorkups + QStringLiteral("/LoadStatus")).constData(), 0755);
    const QString leftLock = vx::workup::WorkupLockPath(sealedWorkups);
    {
        QFile f(leftLock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("WS-OLD\n");
    }
    ::chmod(QFile::encodeName(leftLock).constData(), 0666);
    const vx::test::OsUser a = vx::test::MakeOsUser(61033, 61033);
    const vx::test::OsUser b = vx::test::MakeOsUser(61034, 61034);
    DWORD pid = 0;
    HANDLE helper = HoldLockAs(a, study, pid);
    ASSERT_NE(helper, nullptr);
    const QString lockPath = vx::workup::WorkupLockPath(study);
    const QByteArray lock = QFile::encodeName(lockPath);
    ASSERT_EQ(::chmod(lock.constData(), 0600), 0);

    const QString lockText =
        vx::Format(vx::res::LoadString(IDS_LOCK_FILE_OWNER_MODE), lockPath, vx::UserText(a.uid), QStringLiteral("0600"));
    const QString whoMayHold =
        vx::Format(vx::res::LoadString(IDS_LOCK_HOLDER_UNNAMED), vx::UserText(a.uid), QStringLiteral("0600"));
    const QString denied = vx::SystemErrorText(EACCES);
    // Exit codes of the second user's checks: 0 as expected, else the first check that failed.
    const auto cannotUse = [&] {
        return [&] {
            WorkupLock mine;
            QString holder;
            WorkupLockFacts facts;
            if (mine.Acquire(study, QStringLiteral("WS-TWO"), &holder, &facts) != WorkupLock::Result::Unusable
                || mine.IsHeld())
                return 1;
            if (!facts.found || facts.owner != a.uid || facts.mode != 0600 || facts.error != EACCES)
                return 2;
            QString log;
            const LookOnly look = vx::workup::TakeStudyLock(mine, study, QStringLiteral("WS-TWO"), &log);
            if (look.why != LookOnly::Why::LockUnusable || !look.Asks() || mine.IsHeld())
                return 3;
            if (look.QuestionText() != vx::Format(vx::res::LoadString(IDS_WORKUP_LOCK_UNUSABLE), lockText, denied)
                || look.StatusText()
                       != vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_STATUS_UNNAMED), vx::UserText(a.uid),
                                     QStringLiteral("0600"))
                || look.CaptionText(QStringLiteral("P"))
                       != vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_CAPTION_UNNAMED), QStringLiteral("P"), whoMayHold))
                return 4;
            if (!log.contains(lockText) || !log.contains(denied))
                return 5;
            WorkupLockFacts probed;
            if (!WorkupLock::IsHeldByOther(study, &holder, &probed) || probed.error != EACCES)
                return 6;
            // A delete leaves the study as it is (this user could remove every file of it).
            const vx::store::StudyDeleteResult deleted = vx::store::DeleteStudyFolder(study, vx::test::SandboxImageRoot());
            if (deleted.status != vx::store::StudyDeleteStatus::InUse || deleted.lock.error != EACCES
                || !QFileInfo::exists(lockPath))
                return 7;
            return 0;
        };
    };
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS-TWO"), cannotUse()), 0);
    // Folders this user may not write: told so without a question, and nothing is made or changed in them.
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS-TWO"), [&] {
                  WorkupLock mine;
                  QString log;
                  const LookOnly look = vx::workup::TakeStudyLock(mine, sealed, QStringLiteral("WS-TWO"), &log);
                  if (look.why != LookOnly::Why::ReadOnly || look.Asks() || mine.IsHeld() || look.facts.path != sealed
                      || look.StatusText() != vx::res::LoadString(IDS_LOOK_ONLY_STATUS_READ_ONLY)
                      || look.CaptionText(QStringLiteral("P"))
                             != vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_CAPTION_READ_ONLY), QStringLiteral("P"), denied)
                      || !log.contains(sealed))
                      return 1;
                  const LookOnly workups = vx::workup::TakeStudyLock(mine, sealedWorkups, QStringLiteral("WS-TWO"), &log);
                  if (workups.why != LookOnly::Why::ReadOnly || mine.IsHeld()
                      || workups.facts.path != sealedWorkups + QStringLiteral("/LoadStatus"))
                      return 2;
                  return 0;
              }),
              0);
    EXPECT_FALSE(QFileInfo::exists(vx::workup::WorkupLockPath(sealed)));
    QFile left(leftLock);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_EQ(left.readAll(), QByteArray("WS-OLD\n"));

    // Its holder gone, the file is still not the second user's to judge.
    vx::test::KillHelper(helper, pid);
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS-TWO"), cannotUse()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(lock.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, a.uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile held(lockPath);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_EQ(held.readAll(), QByteArray("WS-ONE\n"));
    held.close();

    // Its owner takes it again: the file gets the root's access back, and once the owner has closed the study in
    // order, the second user takes it.
    EXPECT_EQ(vx::test::RunAsOsUser(a, QStringLiteral("WS-ONE"), [&] {
                  WorkupLock mine;
                  return mine.Acquire(study, QStringLiteral("WS-ONE")) == WorkupLock::Result::TakenOver ? 0 : 1;
              }),
              0);
    ASSERT_EQ(::stat(lock.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS-TWO"), [&] {
                  WorkupLock mine;
                  QString holder;
                  return mine.Acquire(study, QStringLiteral("WS-TWO"), &holder) == WorkupLock::Result::Taken ? 0 : 1;
              }),
              0);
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
