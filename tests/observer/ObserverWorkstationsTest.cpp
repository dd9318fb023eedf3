// Several workstations on one shared image root, each a separate process: election, step-down, crash, freeze,
// snapshot watching and stop, judged from their merged event logs and the files they leave.
#include "tests/observer/ObserverHarness.h"

#include "database/store/StudyListSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

using vx::test::ObserverHarness;
using vx::test::SimEvent;

namespace {

constexpr int kWaitMs = 20000;   // deadlines for what should happen within a second: only a hung run reaches them

bool HasFlag(const ObserverHarness& h, const QString& file) { return h.StatusFiles().contains(file); }

StudyListSnapshotHeader SnapshotHeader(const ObserverHarness& h, int* patients = nullptr)
{
    CStudyListSnapshot s(h.Root());
    CPatientListArray p;
    CStudyListArray st;
    s.Load(&p, &st);
    if (patients)
        *patients = int(p.size());
    return s.GetHeader();
}

int Count(const std::vector<SimEvent>& events, const QString& ev, const QString& detail = QString())
{
    int n = 0;
    for (const SimEvent& e : events)
        if (e.ev == ev && (detail.isNull() || e.detail == detail))
            ++n;
    return n;
}

// The first event of `name` of kind `ev` after `t`, if any.
std::optional<SimEvent> FirstAfter(const std::vector<SimEvent>& events, const QString& name, const QString& ev,
                                   std::int64_t t)
{
    for (const SimEvent& e : events)
        if (e.t > t && e.name == name && e.ev == ev)
            return e;
    return std::nullopt;
}

// Waits for a master and for the snapshot to name it with `slaves` live slaves.
QString WaitForSteadyMaster(ObserverHarness& h, int slaves)
{
    QString master;
    const bool ok = h.WaitFor([&] {
        master = h.CurrentMaster();
        if (master.isEmpty())
            return false;
        const StudyListSnapshotHeader hdr = SnapshotHeader(h);
        return hdr.szMaster == master && hdr.nSlaves == slaves;
    }, kWaitMs);
    return ok ? master : QString();
}

// The end of every run: SIGTERM to all; each ends by itself, releases the lock and leaves no flag.
void StopAllAndCheck(ObserverHarness& h, int count)
{
    h.StopAll();
    for (int i = 0; i < count; ++i) {
        if (h.Running(i))
            ADD_FAILURE() << h.Name(i).toStdString() << " did not stop";
    }
    for (const SimEvent& e : h.Events()) {
        if (e.ev == u"stop") {
            EXPECT_TRUE(e.all.value(QStringLiteral("ended")).toBool()) << e.name.toStdString();
            EXPECT_LT(e.all.value(QStringLiteral("ms")).toInt(), 30000) << e.name.toStdString();
        }
    }
    EXPECT_TRUE(h.LockIsFree());
    for (const QString& f : h.StatusFiles())
        EXPECT_FALSE(f.startsWith(u"Cm_") || f.startsWith(u"Cs_")) << f.toStdString();
    EXPECT_TRUE(HasFlag(h, QStringLiteral("QuickObserverLock7.txt")));
    EXPECT_EQ(h.CheckAtMostOneMaster(), QString());
}

} // namespace

TEST(ObserverWorkstations, ThreeSlowWorkstationsElectOneMasterAndStopCleanly)
{
    ObserverHarness h;
    h.Start(QStringLiteral("ALPHA"));
    h.Start(QStringLiteral("BRAVO"));
    h.Start(QStringLiteral("CHARLIE"));
    const QString master = WaitForSteadyMaster(h, 2);
    ASSERT_FALSE(master.isEmpty()) << h.CheckAtMostOneMaster().toStdString();
    EXPECT_EQ(h.LockContent(), master);
    EXPECT_TRUE(HasFlag(h, QStringLiteral("Cm_") + master + QStringLiteral(".txt")));
    int slaveFlags = 0;
    for (const QString& f : h.StatusFiles())
        slaveFlags += f.startsWith(u"Cs_") ? 1 : 0;
    EXPECT_LE(slaveFlags, 2);
    // A few slave periods pass: every slave keeps attempting and losing, the master stays.
    const std::int64_t t0 = vx::test::NowNs();
    EXPECT_TRUE(h.WaitFor([&] {
        const auto ev = h.Events();
        int lost = 0;
        for (const SimEvent& e : ev)
            lost += e.t > t0 && e.ev == u"attempt" && e.detail == u"lost" ? 1 : 0;
        return lost >= 4;
    }, kWaitMs));
    EXPECT_EQ(h.CurrentMaster(), master);
    EXPECT_EQ(Count(h.Events(), QStringLiteral("master_start")), 1);
    StopAllAndCheck(h, 3);
}

// The fast workstation's flag is seen by inotify, or by the folder listing used on network file systems.
class ObserverFastJoins : public ::testing::TestWithParam<bool> {};

TEST_P(ObserverFastJoins, SlowMasterStepsDownAndTheFastOneWinsItsNextAttempt)
{
    ObserverHarness h;
    const QStringList extra = GetParam() ? QStringList{QStringLiteral("--listing")} : QStringList{};
    const int slow = h.Start(QStringLiteral("SLOWBOX"), false, extra);
    ASSERT_EQ(WaitForSteadyMaster(h, 0), QStringLiteral("SLOWBOX"));
    const int fast = h.Start(QStringLiteral("QUICKBOX"), true, extra);
    ASSERT_TRUE(h.WaitFor([&] { return !h.EventsOf(QStringLiteral("QUICKBOX"), QStringLiteral("master_start")).empty(); },
                          kWaitMs));
    const auto ev = h.Events();
    const auto steps = h.EventsOf(QStringLiteral("SLOWBOX"), QStringLiteral("step_down"));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().detail, QStringLiteral("Cs_QUICKBOX_fast.txt"));
    // Within one pass: the first pass that began after the fast flag appeared (one may have been under way).
    const auto flagUp = h.EventsOf(QStringLiteral("QUICKBOX"), QStringLiteral("slave_start"));
    ASSERT_FALSE(flagUp.empty());
    int passes = 0;
    for (const SimEvent& e : ev)
        passes += e.name == u"SLOWBOX" && e.ev == u"pass" && e.t > flagUp.front().t && e.t <= steps.front().t ? 1 : 0;
    EXPECT_LE(passes, 2);
    // The fast workstation's first attempt after the step-down wins; the slow one made no attempt in between.
    const auto next = FirstAfter(ev, QStringLiteral("QUICKBOX"), QStringLiteral("attempt"), steps.front().t);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->detail, QStringLiteral("won"));
    EXPECT_FALSE(FirstAfter(ev, QStringLiteral("SLOWBOX"), QStringLiteral("master_start"), steps.front().t));
    EXPECT_TRUE(h.WaitFor([&] { return SnapshotHeader(h).szMaster == u"QUICKBOX"; }, kWaitMs));
    // The fast master never steps down for anyone.
    EXPECT_TRUE(h.EventsOf(QStringLiteral("QUICKBOX"), QStringLiteral("step_down")).empty());
    (void)slow;
    (void)fast;
    StopAllAndCheck(h, 2);
}

INSTANTIATE_TEST_SUITE_P(ChangeNotice, ObserverFastJoins, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FolderListing" : "Inotify"; });

TEST(ObserverWorkstations, TwoFastWorkstationsNeverStepDownForEachOther)
{
    ObserverHarness h;
    h.Start(QStringLiteral("FASTONE"), true);
    ASSERT_EQ(WaitForSteadyMaster(h, 0), QStringLiteral("FASTONE"));
    h.Start(QStringLiteral("FASTTWO"), true);
    ASSERT_TRUE(h.WaitFor([&] { return SnapshotHeader(h).nSlaves == 1; }, kWaitMs));
    // Several of the second one's attempts fail; the first stays master.
    EXPECT_TRUE(h.WaitFor([&] {
        return Count(h.EventsOf(QStringLiteral("FASTTWO")), QStringLiteral("attempt"), QStringLiteral("lost")) >= 4;
    }, kWaitMs));
    EXPECT_EQ(h.CurrentMaster(), QStringLiteral("FASTONE"));
    EXPECT_EQ(Count(h.Events(), QStringLiteral("step_down")), 0);
    StopAllAndCheck(h, 2);
}

TEST(ObserverWorkstations, KilledMasterIsReplacedWithinASlavePeriodAndItsFlagRemoved)
{
    ObserverHarness h;
    h.Start(QStringLiteral("ALPHA"));
    h.Start(QStringLiteral("BRAVO"));
    h.Start(QStringLiteral("CHARLIE"));
    const QString master = WaitForSteadyMaster(h, 2);
    ASSERT_FALSE(master.isEmpty());
    int victim = 0;
    while (h.Name(victim) != master)
        ++victim;
    const std::int64_t killedAt = h.Signal(victim, SIGKILL);
    h.WaitExit(victim, 5000);
    QString next;
    ASSERT_TRUE(h.WaitFor([&] { next = h.CurrentMaster(); return !next.isEmpty(); }, kWaitMs));
    EXPECT_NE(next, master);
    const auto starts = h.EventsOf(next, QStringLiteral("master_start"));
    ASSERT_FALSE(starts.empty());
    // One slave period plus a wide allowance for a loaded machine.
    EXPECT_LT((starts.back().t - killedAt) / 1000000, h.timings.slave + 2000);
    // The dead master's flag is found stale by the new master and removed.
    const QString deadFlag = QStringLiteral("Cm_") + master + QStringLiteral(".txt");
    EXPECT_TRUE(h.WaitFor([&] { return !HasFlag(h, deadFlag); }, kWaitMs));
    // The master tells of the removal after it: on a loaded machine the line may come a little later.
    EXPECT_TRUE(h.WaitFor(
        [&] { return Count(h.EventsOf(next), QStringLiteral("stale_flag_removed"), deadFlag) >= 1; }, kWaitMs))
        << "the new master " << next.toStdString() << " did not tell of removing " << deadFlag.toStdString();
    EXPECT_TRUE(h.WaitFor([&] { return h.LockContent() == next && SnapshotHeader(h).nSlaves == 1; }, kWaitMs));
    StopAllAndCheck(h, 3);
}

TEST(ObserverWorkstations, FrozenMasterIsReportedByEverySlaveAndNeverReplaced)
{
    ObserverHarness h;
    h.Start(QStringLiteral("ALPHA"));
    h.Start(QStringLiteral("BRAVO"));
    h.Start(QStringLiteral("CHARLIE"));
    const QString master = WaitForSteadyMaster(h, 2);
    ASSERT_FALSE(master.isEmpty());
    int frozen = 0;
    while (h.Name(frozen) != master)
        ++frozen;
    QStringList slaves;
    for (int i = 0; i < 3; ++i)
        if (i != frozen)
            slaves << h.Name(i);
    const QString snapshotPath = h.StatusFolder() + QStringLiteral("/QuickDB7.bin");
    h.Signal(frozen, SIGSTOP);
    h.WaitFor([] { return false; }, 100);   // the stop has landed
    const QByteArray before = [&] { QFile f(snapshotPath); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const auto stampBefore = QFileInfo(snapshotPath).lastModified();

    ASSERT_TRUE(h.WaitFor([&] {
        for (const QString& s : slaves)
            if (h.EventsOf(s, QStringLiteral("frozen")).empty())
                return false;
        return true;
    }, kWaitMs));
    for (const QString& s : slaves) {
        const auto events = h.EventsOf(s);
        EXPECT_EQ(Count(events, QStringLiteral("frozen"), master), 1) << s.toStdString();
        // The main window is told, and its caption then names the frozen master.
        bool told = false;
        for (const SimEvent& e : events)
            told = told || (e.ev == u"db_changed" && e.all.value(QStringLiteral("frozen")).toString() == master);
        EXPECT_TRUE(told) << s.toStdString();
    }
    EXPECT_EQ(h.CurrentMaster(), master);
    EXPECT_EQ(Count(h.Events(), QStringLiteral("master_start")), 1);
    EXPECT_FALSE(h.LockIsFree());
    QFile f(snapshotPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QFileInfo(snapshotPath).lastModified(), stampBefore);

    const std::int64_t resumed = h.Signal(frozen, SIGCONT);
    ASSERT_TRUE(h.WaitFor([&] {
        for (const QString& s : slaves)
            if (!FirstAfter(h.Events(), s, QStringLiteral("master_ok"), resumed).has_value())
                return false;
        return true;
    }, kWaitMs));
    // Two more slave periods: "now OK" was said once.
    h.WaitFor([] { return false; }, int(2 * h.timings.slave));
    for (const QString& s : slaves) {
        EXPECT_EQ(Count(h.EventsOf(s), QStringLiteral("master_ok")), 1) << s.toStdString();
        EXPECT_EQ(Count(h.EventsOf(s), QStringLiteral("frozen")), 1) << s.toStdString();
    }
    EXPECT_EQ(h.CurrentMaster(), master);
    StopAllAndCheck(h, 3);
}

TEST(ObserverWorkstations, ReplacedOrDeletedSnapshotMakesEverySlaveReload)
{
    ObserverHarness h;
    h.Start(QStringLiteral("ALPHA"));
    h.Start(QStringLiteral("BRAVO"));
    h.Start(QStringLiteral("CHARLIE"));
    const QString master = WaitForSteadyMaster(h, 2);
    ASSERT_FALSE(master.isEmpty());
    QStringList slaves;
    for (int i = 0; i < 3; ++i)
        if (h.Name(i) != master)
            slaves << h.Name(i);
    // Let the slaves back off to their slowest check.
    h.WaitFor([] { return false; }, int(h.timings.dbFile * 3));
    const qint64 bound = (h.timings.dbFile + h.timings.quietStep + 1000) * 1000000ll;

    // Replaced by another writer: one patient with one study.
    CPatientListArray patients(1);
    patients[0].m_szPatientName = QStringLiteral("DOE^JANE");
    patients[0].m_szPatientID = QStringLiteral("P1");
    patients[0].m_szKey = MakePatientKey(QStringLiteral("P1"), QString(), QStringLiteral("DOE^JANE"));
    CStudyListArray studies(1);
    studies[0].m_szPatientKey = patients[0].m_szKey;
    studies[0].m_szFolder = h.Root() + QStringLiteral("/Study1");
    CStudyListSnapshot writer(h.Root());
    StudyListSnapshotHeader hdr;
    hdr.szMaster = master;
    hdr.nSlaves = 2;
    writer.SetHeader(hdr);
    const std::int64_t replaced = vx::test::NowNs();
    ASSERT_EQ(writer.Save(patients, studies), CStudyListSnapshot::Ok);
    for (const QString& s : slaves) {
        SCOPED_TRACE(s.toStdString());
        // A request made just before the write may be served after it, so the list can show the new patient before
        // the slave's own check of the file has asked again: wait for both.
        ASSERT_TRUE(h.WaitFor([&] {
            const auto events = h.Events();
            const auto e = FirstAfter(events, s, QStringLiteral("reload"), replaced);
            return e && e->all.value(QStringLiteral("patients")).toInt() == 1
                   && FirstAfter(events, s, QStringLiteral("reload_request"), replaced).has_value();
        }, kWaitMs));
        const auto req = FirstAfter(h.Events(), s, QStringLiteral("reload_request"), replaced);
        ASSERT_TRUE(req.has_value());
        EXPECT_LT(req->t - replaced, bound);
    }

    const std::int64_t deleted = vx::test::NowNs();
    ASSERT_TRUE(QFile::remove(h.StatusFolder() + QStringLiteral("/QuickDB7.bin")));
    for (const QString& s : slaves) {
        SCOPED_TRACE(s.toStdString());
        ASSERT_TRUE(h.WaitFor([&] { return FirstAfter(h.Events(), s, QStringLiteral("reload_request"), deleted).has_value(); },
                              kWaitMs));
        EXPECT_LT(FirstAfter(h.Events(), s, QStringLiteral("reload_request"), deleted)->t - deleted, bound);
    }
    StopAllAndCheck(h, 3);
}

TEST(ObserverWorkstations, MissingSnapshotIsRestoredFromOldAndARescanAskedForWhileStaleFlagsGo)
{
    ObserverHarness h;
    CPatientListArray patients(1);
    patients[0].m_szPatientID = QStringLiteral("P9");
    patients[0].m_szKey = MakePatientKey(QStringLiteral("P9"), QString(), QString());
    CStudyListArray studies;
    CStudyListSnapshot writer(h.Root());
    ASSERT_EQ(writer.Save(patients, studies, h.StatusFolder() + QStringLiteral("/QuickDB7.bin.old")), 0);
    // Flags of workstations that died: a fast slave's and a master's, neither locked by anyone.
    for (const char* stale : {"Cs_GHOST_fast.txt", "Cm_OLDMASTER.txt"}) {
        QFile f(h.StatusFolder() + u'/' + QString::fromLatin1(stale));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    h.Start(QStringLiteral("ALPHA"));
    ASSERT_EQ(WaitForSteadyMaster(h, 0), QStringLiteral("ALPHA"));
    const auto ev = h.EventsOf(QStringLiteral("ALPHA"));
    EXPECT_EQ(Count(ev, QStringLiteral("snapshot_restored")), 1);
    EXPECT_EQ(Count(ev, QStringLiteral("rescan_requested")), 1);
    const QStringList files = h.StatusFiles();
    EXPECT_FALSE(files.contains(QStringLiteral("QuickDB7.bin.old")));
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^ss_05_ALPHA_[0-9a-f]{8}\\.txt$"))).size(), 1);
    // The restored lists reach the workstation's own study list.
    EXPECT_TRUE(h.WaitFor([&] {
        for (const SimEvent& e : h.EventsOf(QStringLiteral("ALPHA"), QStringLiteral("reload")))
            if (e.all.value(QStringLiteral("patients")).toInt() == 1)
                return true;
        return false;
    }, kWaitMs));
    // Stale flags are neither counted nor taken for a faster slave, and they are removed.
    EXPECT_TRUE(h.WaitFor([&] { return !HasFlag(h, QStringLiteral("Cs_GHOST_fast.txt"))
                                       && !HasFlag(h, QStringLiteral("Cm_OLDMASTER.txt")); }, kWaitMs));
    EXPECT_TRUE(h.EventsOf(QStringLiteral("ALPHA"), QStringLiteral("step_down")).empty());
    EXPECT_EQ(SnapshotHeader(h).nSlaves, 0);
    StopAllAndCheck(h, 1);
}

TEST(ObserverWorkstations, NamesEqualAfterTheCutOrWithUnderscoresStayDistinct)
{
    ObserverHarness h;
    h.Start(QStringLiteral("workstation-number-one"));
    h.Start(QStringLiteral("WORKSTATION-NUMBER-TWO"));
    h.Start(QStringLiteral("desk_fast"));   // would pass for a fast slave's flag if "_" stayed
    ASSERT_FALSE(WaitForSteadyMaster(h, 2).isEmpty());
    QStringList names = {h.Name(0), h.Name(1), h.Name(2)};
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 3);
    for (const QString& n : names) {
        EXPECT_LE(n.size(), 15);
        EXPECT_FALSE(n.contains(u'_')) << n.toStdString();
    }
    QStringList flags;
    for (const QString& f : h.StatusFiles())
        if (f.startsWith(u"Cm_") || f.startsWith(u"Cs_"))
            flags << f;
    EXPECT_GE(flags.size(), 2);
    EXPECT_FALSE(flags.filter(QStringLiteral("_fast")).size() > 0) << flags.join(u' ').toStdString();
    EXPECT_TRUE(h.Events().size() > 0);
    EXPECT_EQ(Count(h.Events(), QStringLiteral("step_down")), 0);
    StopAllAndCheck(h, 3);
}

// --- Workstations of several OS users ----------------------------------------------------------------------------------

namespace {

struct OsUsersCase {
    const char* what;
    mode_t lockMode;     // the lock file's mode once the first user's workstation made it (0: as made)
    mode_t folderMode;   // the server-status folder's likewise
    bool secondWins;
};

std::ostream& operator<<(std::ostream& out, const OsUsersCase& c) { return out << c.what; }

struct Owned {
    unsigned uid = 0;
    mode_t mode = 0;
    bool operator==(const Owned&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Owned& o)
{
    return out << "uid " << o.uid << " mode " << std::oct << o.mode << std::dec;
}
Owned OwnerOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_mode & 07777};
}

} // namespace

// Two OS users (umask 022) on a root that both may write (1777, as shared roots often are). What a workstation makes
// in the server-status folder is for both, so each becomes master once the other is gone. A lock file that an earlier
// version left to its own user only is replaced by the other user's workstation once nobody holds it (and told); while
// its maker holds it, it stays. Where even the folder is that user's only, the other workstation says why it can never
// be master.
class ObserverOsUsers : public ::testing::TestWithParam<OsUsersCase> {};

TEST_P(ObserverOsUsers, EachUserBecomesMasterOnceTheOtherIsGone)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const OsUsersCase& c = GetParam();
    ObserverHarness h;
    h.ShareRootAmongUsers();
    const vx::test::OsUser a = vx::test::MakeOsUser(61001, 61001);
    const vx::test::OsUser b = vx::test::MakeOsUser(61002, 61002);
    const QString lock = h.StatusFolder() + QStringLiteral("/QuickObserverLock7.txt");

    const int first = h.Start(QStringLiteral("USER-A"), false, {}, &a);
    ASSERT_TRUE(h.WaitFor([&] { return h.CurrentMaster() == u"USER-A"; }, kWaitMs));
    EXPECT_EQ(OwnerOf(h.StatusFolder()), (Owned{a.uid, 0777})) << "the sticky bit stays with the root";
    EXPECT_EQ(OwnerOf(lock), (Owned{a.uid, 0666}));
    EXPECT_EQ(OwnerOf(h.StatusFolder() + QStringLiteral("/Cm_USER-A.txt")), (Owned{a.uid, 0666}));
    const QString snapshot = h.StatusFolder() + QStringLiteral("/QuickDB7.bin");
    EXPECT_TRUE(h.WaitFor([&] { return OwnerOf(snapshot) == Owned{a.uid, 0666}; }, kWaitMs))
        << OwnerOf(snapshot) << " (the next master keeps it as its \".old\")";
    if (c.lockMode)
        ::chmod(QFile::encodeName(lock).constData(), c.lockMode);
    if (c.folderMode)
        ::chmod(QFile::encodeName(h.StatusFolder()).constData(), c.folderMode);

    // While the first user's workstation is master the second's is a slave, and no lock file stops it from being one.
    const int second = h.Start(QStringLiteral("USER-B"), false, {}, &b);
    ASSERT_TRUE(h.WaitFor([&] { return Count(h.EventsOf(QStringLiteral("USER-B")), QStringLiteral("attempt"), QStringLiteral("lost")) >= 2; }, kWaitMs));
    EXPECT_EQ(h.CurrentMaster(), QStringLiteral("USER-A"));
    EXPECT_EQ(Count(h.EventsOf(QStringLiteral("USER-B")), QStringLiteral("no_master")), 0);
    EXPECT_EQ(Count(h.EventsOf(QStringLiteral("USER-B")), QStringLiteral("file_notice")), 0);
    if (!c.folderMode) {
        EXPECT_EQ(OwnerOf(h.StatusFolder() + QStringLiteral("/Cs_USER-B.txt")), (Owned{b.uid, 0666}));
    }

    const std::int64_t stoppedAt = h.Signal(first, SIGTERM);
    ASSERT_NE(h.WaitExit(first, kWaitMs), -1);
    if (c.secondWins) {
        ASSERT_TRUE(h.WaitFor([&] { return h.CurrentMaster() == u"USER-B"; }, kWaitMs));
        const auto start = FirstAfter(h.Events(), QStringLiteral("USER-B"), QStringLiteral("master_start"), stoppedAt);
        ASSERT_TRUE(start);
        EXPECT_LT((start->t - stoppedAt) / 1000000, h.timings.slave + 2000);
        EXPECT_TRUE(h.WaitFor([&] { return h.LockContent() == u"USER-B"; }, kWaitMs));
        const auto notices = h.EventsOf(QStringLiteral("USER-B"), QStringLiteral("file_notice"));
        if (c.lockMode) {
            // Replaced by a file of the second user's, and told.
            EXPECT_EQ(OwnerOf(lock), (Owned{b.uid, 0666}));
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_TRUE(notices.front().detail.contains(QStringLiteral("QuickObserverLock7.txt was a file of another user")))
                << notices.front().detail.toStdString();
        } else {
            EXPECT_EQ(OwnerOf(lock), (Owned{a.uid, 0666})) << "a lock file both may write is kept";
            EXPECT_TRUE(notices.empty());
        }
        StopAllAndCheck(h, 2);
        return;
    }
    // Told once, with the reason; nobody is master, and nothing of the first user's was touched.
    ASSERT_TRUE(h.WaitFor([&] { return Count(h.EventsOf(QStringLiteral("USER-B")), QStringLiteral("no_master")) >= 1; }, kWaitMs));
    const auto told = h.EventsOf(QStringLiteral("USER-B"), QStringLiteral("no_master"));
    EXPECT_TRUE(told.front().detail.startsWith(QStringLiteral("QuickObserverLock7.txt can be neither written nor replaced by this user")))
        << told.front().detail.toStdString();
    EXPECT_EQ(h.CurrentMaster(), QString());
    EXPECT_EQ(OwnerOf(lock), (Owned{a.uid, c.lockMode}));
    h.StopAll();
    EXPECT_FALSE(h.Running(second));
    EXPECT_EQ(Count(h.EventsOf(QStringLiteral("USER-B")), QStringLiteral("no_master")), 1) << "told once";
    EXPECT_EQ(h.CheckAtMostOneMaster(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    LockFiles, ObserverOsUsers,
    ::testing::Values(OsUsersCase{"the program's own files", 0, 0, true},
                      OsUsersCase{"a lock file an earlier version made for its user only", 0644, 0, true},
                      OsUsersCase{"its folder too", 0644, 0755, false}),
    [](const ::testing::TestParamInfo<OsUsersCase>& info) {
        return std::string(info.index == 0 ? "OwnFiles" : info.index == 1 ? "EarlierLockFile" : "EarlierFolderToo");
    });
