// An image root whose status folder another OS user has made into something this user can neither open nor replace:
// the workstation tells it as that folder, once.
#include "tests/observer/ObserverHarness.h"

#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using vx::test::ObserverHarness;
using vx::test::SimEvent;

namespace {

constexpr int kToldWaitMs = 20000;   // deadlines for what should happen within a second: only a hung run reaches them

int EventCount(const std::vector<SimEvent>& events, const QString& ev, const QString& detail = QString())
{
    int n = 0;
    for (const SimEvent& e : events)
        if (e.ev == ev && (detail.isNull() || e.detail == detail))
            ++n;
    return n;
}

// In a root that every user may write, with the sticky bit (1777), another user's link in the status folder's place
// (to "/", or to itself) can be neither followed nor replaced by this user. The workstation says why it can keep no
// study list once, naming the status folder, what it is and the system's reason, never the lock file's name; the link
// stays as it is. Once the folder is mended, the workstation becomes master and withdraws what it told.
TEST(ObserverStatusFolder, AnotherUsersLinkInItsPlaceIsToldByTheFoldersOwnName)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const struct {
        const char* target;
        const char* workstation;   // each case's own (the event logs of one test's sandbox are kept)
    } cases[] = {{"/", "USER-B"}, {"(ServerStatus)", "USER-C"}};
    for (const auto& c : cases) {
        const char* target = c.target;
        const QString name = QString::fromLatin1(c.workstation);
        SCOPED_TRACE(target);
        ObserverHarness h;
        h.ShareRootAmongUsers();
        const vx::test::OsUser a = vx::test::MakeOsUser(61007, 61007);
        const vx::test::OsUser b = vx::test::MakeOsUser(61008, 61008);
        const QByteArray link = QFile::encodeName(h.StatusFolder());
        ::unlink(link.constData());   // the previous case's
        ASSERT_EQ(::symlink(target, link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), a.uid, a.gid), 0);

        h.Start(name, false, {}, &b);
        ASSERT_TRUE(h.WaitFor([&] {
            return EventCount(h.EventsOf(name), QStringLiteral("attempt"), QStringLiteral("lost")) >= 3;
        }, kToldWaitMs));
        const std::vector<SimEvent> told = h.EventsOf(name, QStringLiteral("no_master"));
        ASSERT_EQ(told.size(), 1u) << "told once";
        const QString text = told.front().detail;
        EXPECT_TRUE(text.startsWith(QStringLiteral("The image root's status folder %1 is a link to %2")
                                        .arg(h.StatusFolder(), QString::fromLatin1(target))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(vx::SystemErrorText(EPERM))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("the study list cannot be kept up to date"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("QuickObserverLock7.txt"))) << text.toStdString();
        EXPECT_EQ(h.CurrentMaster(), QString());
        struct stat st {};
        ASSERT_EQ(::lstat(link.constData(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(st.st_uid, a.uid);
        EXPECT_TRUE(h.EventsOf(name, QStringLiteral("no_master_over")).empty());

        // Mended, as a folder every user of the root may write.
        ASSERT_EQ(::unlink(link.constData()), 0);
        ASSERT_EQ(::mkdir(link.constData(), 0777), 0);
        ASSERT_EQ(::chmod(link.constData(), 0777), 0);
        ASSERT_TRUE(h.WaitFor([&] { return !h.EventsOf(name, QStringLiteral("no_master_over")).empty(); }, kToldWaitMs));
        EXPECT_EQ(h.EventsOf(name, QStringLiteral("no_master_over")).front().detail, text);
        EXPECT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty(); }, kToldWaitMs));
        h.StopAll();
        ASSERT_TRUE(QDir(QString::fromLocal8Bit(link)).removeRecursively());
    }
}

// A file in the status folder's place, which no workstation replaces: the workstation tells once that it can keep no
// study list. Once the folder is mended, what was told is withdrawn at the next look at the study list, well before
// the next election attempt (a slave period later).
TEST(ObserverStatusFolder, WhatWasToldGoesAtTheNextLookOnceTheFolderIsUsable)
{
    ObserverHarness h;
    h.timings.slave = 60000;   // the next election attempt is a minute away
    const QString name = QStringLiteral("USER-D");
    ASSERT_TRUE(QDir(h.StatusFolder()).removeRecursively());
    {
        QFile blocker(h.StatusFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    h.Start(name);
    ASSERT_TRUE(h.WaitFor([&] {
        return !h.EventsOf(name, QStringLiteral("no_master")).empty()
               && !h.EventsOf(name, QStringLiteral("slave_start")).empty();
    }, kToldWaitMs));
    const QString text = h.EventsOf(name, QStringLiteral("no_master")).front().detail;
    EXPECT_TRUE(text.contains(QStringLiteral("is a file, not a folder"))) << text.toStdString();

    // Mended during the slave period, after its first look at the study list.
    ASSERT_TRUE(QFile::remove(h.StatusFolder()));
    ASSERT_TRUE(QDir().mkdir(h.StatusFolder()));
    const std::int64_t mended = vx::test::NowNs();
    ASSERT_TRUE(h.WaitFor([&] { return !h.EventsOf(name, QStringLiteral("no_master_over")).empty(); }, kToldWaitMs));
    const SimEvent over = h.EventsOf(name, QStringLiteral("no_master_over")).front();
    EXPECT_EQ(over.detail, text);
    EXPECT_LT(over.t - mended, std::int64_t(5) * 1000 * 1000 * 1000) << "within a look at the study list";
    EXPECT_EQ(EventCount(h.EventsOf(name), QStringLiteral("attempt")), 1) << "before any further election attempt";
    h.StopAll();
}

} // namespace
