// Workstations whose shared folder holds odd or hostile entries, each a separate process: a pipe named like a message,
// a fast workstation's flag that nobody stands behind, a previous snapshot that cannot be removed, and a lock file
// replaced by a link. The master goes on applying messages (or, where none can be, every workstation says why), and
// every workstation stops in time.
#include "tests/observer/ObserverHarness.h"

#include "core/StudyStateItem.h"
#include "database/store/StudyListSnapshot.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using vx::test::ObserverHarness;
using vx::test::SimEvent;

namespace {

constexpr int kWaitMs = 30000;   // only a hung run reaches it

const QStringList kDatabase = {QStringLiteral("--database")};

void Announce(const QString& root, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        AnnounceItem item(root, STUDYSTATE_SOURCE_ACQ, 1, QStringLiteral("Fam%1^Given").arg(i),
                          QStringLiteral("ISO_IR 100"), QStringLiteral("19700615"), QStringLiteral("P%1").arg(i),
                          QStringLiteral("P%1\\20240115\\1.2.%1").arg(i), QStringLiteral("O"), QString());
        ASSERT_TRUE(item.Write());
    }
}

int SnapshotStudies(const ObserverHarness& h)
{
    CStudyListSnapshot s(h.Root());
    CPatientListArray p;
    CStudyListArray st;
    return s.Load(&p, &st) == CStudyListSnapshot::Ok ? int(st.size()) : -1;
}

int CountEvents(const ObserverHarness& h, const QString& ev, const QString& detailPart = QString())
{
    int n = 0;
    for (const SimEvent& e : h.Events())
        if (e.ev == ev && (detailPart.isEmpty() || e.detail.contains(detailPart)))
            ++n;
    return n;
}

// Every workstation ended by itself, within a few seconds of being told.
void StopAndCheck(ObserverHarness& h, int count)
{
    h.StopAll();
    for (int i = 0; i < count; ++i)
        EXPECT_FALSE(h.Running(i)) << h.Name(i).toStdString() << " did not stop";
    for (const SimEvent& e : h.Events()) {
        if (e.ev != u"stop")
            continue;
        EXPECT_TRUE(e.all.value(QStringLiteral("ended")).toBool()) << e.name.toStdString();
        EXPECT_LT(e.all.value(QStringLiteral("ms")).toInt(), 5000) << e.name.toStdString();
    }
    EXPECT_EQ(h.CheckAtMostOneMaster(), QString());
}

} // namespace

TEST(ObserverHostileEntries, APipeNamedLikeAMessageNeitherHangsNorStopsTheMaster)
{
    ObserverHarness h;
    QDir().mkpath(h.StatusFolder());
    const QString pipe = h.StatusFolder() + QStringLiteral("/ss_00_EVIL_00000001.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    for (const char* name : {"ALPHA", "BRAVO"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty(); }, kWaitMs));
    Announce(h.Root(), 0, 5);
    EXPECT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 5; }, kWaitMs)) << SnapshotStudies(h);
    EXPECT_TRUE(h.WaitFor([&] { return !QFile::exists(pipe); }, kWaitMs));
    StopAndCheck(h, 2);
}

TEST(ObserverHostileEntries, AFastFlagWithNobodyBehindItIsIgnoredAndReported)
{
    ObserverHarness h;
    QDir().mkpath(h.StatusFolder());
    // A fast slave's flag that is a link to a file of someone else: it cannot be opened, so it looks alive.
    const QString foreign = h.Root() + QStringLiteral("/foreign.txt");
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::link(foreign, h.StatusFolder() + QStringLiteral("/Cs_GHOST_fast.txt")));
    for (const char* name : {"ALPHA", "BRAVO"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    // Each master yields once, finds that nobody took over, and then keeps mastership and applies the messages.
    ASSERT_TRUE(h.WaitFor([&] { return CountEvents(h, QStringLiteral("fast_ignored"), QStringLiteral("GHOST")) > 0; },
                          kWaitMs));
    EXPECT_GT(CountEvents(h, QStringLiteral("frozen"), QStringLiteral("GHOST")), 0);
    EXPECT_GT(CountEvents(h, QStringLiteral("notify"), QStringLiteral("GHOST")), 0);
    Announce(h.Root(), 0, 5);
    EXPECT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 5; }, kWaitMs)) << SnapshotStudies(h);
    // No endless stepping down: every workstation steps down at most once for the flag.
    EXPECT_LE(CountEvents(h, QStringLiteral("step_down")), 2);
    StopAndCheck(h, 2);
}

TEST(ObserverHostileEntries, AnOldSnapshotThatCannotBeRemovedNeitherStopsNorSpinsTheRebuild)
{
    ObserverHarness h;
    // Passes come only with changes (or after 5 s): a master woken by its own writes would pass again and again.
    h.timings.master = 5000;
    QDir().mkpath(h.StatusFolder() + QStringLiteral("/QuickDB7.bin.old/held"));
    h.Start(QStringLiteral("ALPHA"), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty(); }, kWaitMs));
    Announce(h.Root(), 0, 3);
    ASSERT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 3; }, kWaitMs)) << SnapshotStudies(h);
    Announce(h.Root(), 3, 2);
    ASSERT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 5; }, kWaitMs)) << SnapshotStudies(h);
    const int passes = CountEvents(h, QStringLiteral("pass"));
    QThread::msleep(2000);
    EXPECT_LE(CountEvents(h, QStringLiteral("pass")) - passes, 1);
    StopAndCheck(h, 1);
}

TEST(ObserverHostileEntries, ALockFileReplacedByALinkLeavesNoMasterAndSaysWhy)
{
    ObserverHarness h;
    for (const char* name : {"ALPHA", "BRAVO"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty(); }, kWaitMs));
    const QString lock = h.StatusFolder() + QStringLiteral("/QuickObserverLock7.txt");
    const QString elsewhere = h.Root() + QStringLiteral("/elsewhere.txt");
    ASSERT_TRUE(QFile::rename(lock, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, lock));
    // The master loses the lock at its next heartbeat; nobody can take it again.
    ASSERT_TRUE(h.WaitFor([&] { return h.CurrentMaster().isEmpty() && CountEvents(h, QStringLiteral("no_master")) >= 2; },
                          kWaitMs));
    EXPECT_GT(CountEvents(h, QStringLiteral("notify"), QStringLiteral("link")), 0);
    // Longer than a master may stay silent: still no frozen master named "Unknown".
    QThread::msleep(h.timings.died + 600);
    EXPECT_EQ(CountEvents(h, QStringLiteral("frozen")), 0);
    EXPECT_TRUE(h.CurrentMaster().isEmpty());
    StopAndCheck(h, 2);
}
