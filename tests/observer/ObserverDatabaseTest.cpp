// Workstations whose master applies study-state messages: what a writer drops into the shared folder reaches the
// study list of every workstation, and a master killed in the middle of a pass loses nothing.
#include "tests/observer/ObserverHarness.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"

#include "core/StudyStateItem.h"
#include "database/store/StudyListSnapshot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using vx::test::ObserverHarness;
using vx::test::SimEvent;

namespace {

constexpr int kWaitMs = 30000;   // only a hung run reaches it

const QStringList kDatabase = {QStringLiteral("--database")};

// ANNOUNCE messages of `count` studies, written as the acquisition computer does, numbered from `first`.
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

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The application logs of every workstation run in this test.
QString WorkstationLogs()
{
    QString text;
    QDirIterator it(vx::test::SandboxRoot(), {QStringLiteral("KORApplication.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

int MessageFiles(const ObserverHarness& h)
{
    return int(QDir(h.StatusFolder()).entryList({QStringLiteral("ss_*.txt")}, QDir::Files).size());
}

// The last reload of workstation `name`: its study count and list checksum.
std::pair<int, QString> LastReload(const ObserverHarness& h, const QString& name)
{
    const std::vector<SimEvent> reloads = h.EventsOf(name, QStringLiteral("reload"));
    if (reloads.empty())
        return {-1, QString()};
    const QJsonObject& a = reloads.back().all;
    return {a.value(QStringLiteral("studies")).toInt(), a.value(QStringLiteral("checksum")).toString()};
}

// The first moment (ns) after `after` at which workstation `name` reloaded a list of `studies` studies, or 0.
std::int64_t FirstReloadWith(const ObserverHarness& h, const QString& name, int studies, std::int64_t after)
{
    for (const SimEvent& e : h.EventsOf(name, QStringLiteral("reload")))
        if (e.t > after && e.all.value(QStringLiteral("studies")).toInt() == studies)
            return e.t;
    return 0;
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

TEST(ObserverDatabase, MessagesOfAWriterReachEveryWorkstationsList)
{
    ObserverHarness h;
    for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty() && SnapshotStudies(h) == 0; }, kWaitMs));

    Announce(h.Root(), 0, 12);
    const std::int64_t written = vx::test::NowNs();
    ASSERT_TRUE(h.WaitFor([&] {
        for (int i = 0; i < 3; ++i)
            if (LastReload(h, h.Name(i)).first != 12)
                return false;
        return true;
    }, kWaitMs));
    // Every list is the same list, and each got it within the master's scan time, a slave's check and 2 s.
    const QString checksum = LastReload(h, h.Name(0)).second;
    const std::int64_t bound = std::int64_t(h.timings.forceScan + h.timings.dbFile + 2000) * 1000000;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(h.Name(i).toStdString());
        EXPECT_EQ(LastReload(h, h.Name(i)).second, checksum);
        const std::int64_t at = FirstReloadWith(h, h.Name(i), 12, written);
        ASSERT_GT(at, 0);
        EXPECT_LE(at - written, bound);
    }
    EXPECT_EQ(MessageFiles(h), 0);
    h.StopAll();
    EXPECT_EQ(h.CheckAtMostOneMaster(), QString());
}

TEST(ObserverDatabase, AMasterKilledInThePassLosesNoMessage)
{
    ObserverHarness h;
    for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    QString master;
    ASSERT_TRUE(h.WaitFor([&] {
        master = h.CurrentMaster();
        return !master.isEmpty() && SnapshotStudies(h) == 0;
    }, kWaitMs));
    int victim = 0;
    while (h.Name(victim) != master)
        ++victim;

    const std::int64_t before = vx::test::NowNs();
    Announce(h.Root(), 0, 200);
    // Killed at the start of the first pass that sees the messages.
    ASSERT_TRUE(h.WaitFor([&] {
        for (const SimEvent& e : h.EventsOf(master, QStringLiteral("pass")))
            if (e.t > before)
                return true;
        return false;
    }, kWaitMs));
    h.Signal(victim, SIGKILL);
    h.WaitExit(victim, 5000);

    ASSERT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 200 && MessageFiles(h) == 0; }, kWaitMs))
        << SnapshotStudies(h) << " studies, " << MessageFiles(h) << " messages left";
    for (int i = 0; i < 3; ++i) {
        if (i == victim)
            continue;
        EXPECT_TRUE(h.WaitFor([&] { return LastReload(h, h.Name(i)).first == 200; }, kWaitMs))
            << h.Name(i).toStdString();
    }
    h.StopAll();
    EXPECT_EQ(h.CheckAtMostOneMaster(), QString());
}

TEST(ObserverDatabase, StudiesWrittenWhileTheWorkstationsRunAppearWithoutARestart)
{
    ObserverHarness h;
    for (const char* name : {"ALPHA", "BRAVO"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty() && SnapshotStudies(h) == 0; }, kWaitMs));
    vx::test::EnsureDicomCodecs();
    auto spec = [](const QString& id) {
        vx::studygen::StudySpec s;
        s.phantom.columns = s.phantom.rows = 16;
        s.phantom.slices = 4;
        s.phantom.kind = vx::studygen::PhantomKind::Constant;
        s.phantom.threads = 1;
        s.patientId = id;
        return s;
    };
    auto everyList = [&](int studies) {
        return h.WaitFor([&] {
            return LastReload(h, h.Name(0)).first == studies && LastReload(h, h.Name(1)).first == studies;
        }, kWaitMs);
    };

    // Written with its ADD message, as acquisition does.
    vx::studygen::WrittenStudy written;
    ASSERT_FALSE(vx::studygen::WriteStudy(spec(QStringLiteral("W1")), h.Root(), &written).isEmpty())
        << written.error.toStdString();
    ASSERT_TRUE(vx::studygen::PostAddMessage(spec(QStringLiteral("W1")), written, h.Root()));
    EXPECT_TRUE(everyList(1));

    // Written without a message: found by the rescan that Setup asks for.
    ASSERT_FALSE(vx::studygen::WriteStudy(spec(QStringLiteral("W2")), h.Root(), &written).isEmpty());
    RescanItem rescan(h.Root());
    ASSERT_TRUE(rescan.Write());
    EXPECT_TRUE(everyList(2));
    EXPECT_TRUE(h.WaitFor([&] { return MessageFiles(h) == 0; }, kWaitMs));
    h.StopAll();
}

// Odd or hostile entries of the shared folder: a pipe named like a message, a fast workstation's flag that nobody
// stands behind, a previous snapshot that cannot be removed, a lock file or a snapshot replaced by a link. The master
// goes on applying messages, nothing outside the program's own files is written, and every workstation stops in time.

TEST(ObserverHostileEntries, APipeNamedLikeAMessageNeitherHangsNorStopsTheMaster)
{
    ObserverHarness h;
    QDir().mkpath(h.StatusFolder());
    const QString pipe = h.StatusFolder() + QStringLiteral("/ss_00_EVIL_00000001.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    // And one named like a fast workstation's presence flag, which every master pass looks at.
    const QString flagPipe = h.StatusFolder() + QStringLiteral("/Cs_EVIL_fast.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(flagPipe).constData(), 0666), 0);
    for (const char* name : {"ALPHA", "BRAVO"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty(); }, kWaitMs));
    Announce(h.Root(), 0, 5);
    EXPECT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 5; }, kWaitMs)) << SnapshotStudies(h);
    EXPECT_TRUE(h.WaitFor([&] { return !QFile::exists(pipe); }, kWaitMs));
    EXPECT_EQ(CountEvents(h, QStringLiteral("step_down")), 0);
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
    // A snapshot to start from, so that no rescan runs meanwhile.
    ASSERT_EQ(CStudyListSnapshot(h.Root()).Save(CPatientListArray(), CStudyListArray()), CStudyListSnapshot::Ok);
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

TEST(ObserverHostileEntries, ALockFileReplacedByALinkIsTakenBackByANewMaster)
{
    ObserverHarness h;
    for (const char* name : {"ALPHA", "BRAVO"})
        h.Start(QString::fromLatin1(name), false, kDatabase);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CurrentMaster().isEmpty(); }, kWaitMs));
    const QString lock = h.StatusFolder() + QStringLiteral("/QuickObserverLock7.txt");
    const QString elsewhere = h.Root() + QStringLiteral("/elsewhere.txt");
    const int starts = CountEvents(h, QStringLiteral("master_start"));
    ASSERT_TRUE(QFile::rename(lock, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, lock));
    // The master loses the lock at its next heartbeat; the next attempt replaces the link by a lock file of its own
    // and is master again. What the link names is written no more once its master let it go.
    ASSERT_TRUE(h.WaitFor([&] {
        return CountEvents(h, QStringLiteral("master_start")) > starts && !h.CurrentMaster().isEmpty()
               && !QFileInfo(lock).isSymLink();
    }, kWaitMs));
    EXPECT_EQ(CountEvents(h, QStringLiteral("no_master")), 0);
    EXPECT_TRUE(h.WaitFor([&] { return WorkstationLogs().contains(lock + QStringLiteral(" was a link")); }, kWaitMs));
    const QByteArray named = FileBytes(elsewhere);
    QThread::msleep(h.timings.died + 600);
    EXPECT_EQ(FileBytes(elsewhere), named);
    EXPECT_EQ(CountEvents(h, QStringLiteral("frozen")), 0);
    StopAndCheck(h, 2);
}

// A link or a second name of a file outside the root at the lock file's name, planted before any workstation runs:
// the first workstation replaces it by a file of its own and is master; the outside file keeps every byte.
TEST(ObserverHostileEntries, ALinkOrASecondNameAtTheLockFileNeverStopsTheElectionNorIsWritten)
{
    const struct {
        const char* what;
        int (*plant)(const char* target, const char* name);
    } cases[] = {
        {"link", [](const char* t, const char* n) { return ::symlink(t, n); }},
        {"second name", [](const char* t, const char* n) { return ::link(t, n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObserverHarness h;
        const QString outside = vx::test::SandboxRoot() + QStringLiteral("/0101-%1.dcm").arg(QLatin1String(c.what));
        const QByteArray slice(1200, 's');
        {
            QFile f(outside);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(slice), slice.size());
        }
        const QString lock = h.StatusFolder() + QStringLiteral("/QuickObserverLock7.txt");
        QFile::remove(lock);
        ASSERT_EQ(c.plant(QFile::encodeName(outside).constData(), QFile::encodeName(lock).constData()), 0);
        h.Start(QStringLiteral("ALPHA"), false, kDatabase);
        ASSERT_TRUE(h.WaitFor([&] { return h.CurrentMaster() == QStringLiteral("ALPHA"); }, kWaitMs));
        Announce(h.Root(), 0, 2);
        EXPECT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 2; }, kWaitMs)) << SnapshotStudies(h);
        EXPECT_EQ(FileBytes(outside), slice);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(h.LockContent(), QStringLiteral("ALPHA"));
        EXPECT_TRUE(WorkstationLogs().contains(lock + QStringLiteral(" was "))) << WorkstationLogs().toStdString();
        EXPECT_EQ(CountEvents(h, QStringLiteral("no_master")), 0);
        StopAndCheck(h, 1);
        QDir(h.Root()).removeRecursively();
        for (int i = 0; i < 1; ++i)
            QDir(vx::test::SandboxRoot() + QStringLiteral("/ws%1").arg(i)).removeRecursively();
    }
}

// A snapshot that cannot be read (a link to a file outside, its ".old" linked too, or a damaged file) is written again
// by a master that runs alone, without waiting for any change; what the links named stays as it was.
TEST(ObserverHostileEntries, ASnapshotThatCannotBeReadIsWrittenAgainByASoleMaster)
{
    const QString garbage = vx::test::SandboxRoot() + QStringLiteral("/garbage.bin");
    const QByteArray junk = QByteArray("not a snapshot at all ").repeated(40);
    const struct {
        const char* what;
        bool links;
    } cases[] = {{"links", true}, {"damaged file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObserverHarness h;
        {
            QFile f(garbage);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(junk), junk.size());
        }
        const QString snapshot = h.StatusFolder() + QStringLiteral("/QuickDB7.bin");
        if (c.links) {
            ASSERT_TRUE(QFile::link(garbage, snapshot));
            ASSERT_TRUE(QFile::link(garbage, snapshot + QStringLiteral(".old")));
        } else {
            ASSERT_TRUE(QFile::copy(garbage, snapshot));
        }
        EXPECT_EQ(SnapshotStudies(h), -1);
        h.Start(QStringLiteral("ALPHA"), false, kDatabase);
        ASSERT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 0; }, kWaitMs));
        EXPECT_FALSE(QFileInfo(snapshot).isSymLink());
        EXPECT_EQ(FileBytes(garbage), junk);
        Announce(h.Root(), 0, 2);
        EXPECT_TRUE(h.WaitFor([&] { return SnapshotStudies(h) == 2; }, kWaitMs)) << SnapshotStudies(h);
        if (c.links) {
            EXPECT_TRUE(WorkstationLogs().contains(snapshot + QStringLiteral(" was a link"))) << WorkstationLogs().toStdString();
        }
        StopAndCheck(h, 1);
        QDir(h.Root()).removeRecursively();
        QDir(vx::test::SandboxRoot() + QStringLiteral("/ws0")).removeRecursively();
    }
}

// A snapshot that cannot be read (a pipe, a link to a device, a second name of a damaged file) found by a master that
// runs with the protocol's own periods: the previous snapshot, when it reads, is the list at once and stays the
// previous snapshot; the rescan the master asks for runs in the same pass, so that without a previous snapshot the
// list is whole again within seconds, not after the master's quiet minute.
TEST(ObserverHostileEntries, ASnapshotThatCannotBeReadIsRebuiltWithinSecondsAtTheProtocolsPeriods)
{
    vx::test::EnsureDicomCodecs();
    const QString garbage = vx::test::SandboxRoot() + QStringLiteral("/garbage.bin");
    const QByteArray junk = QByteArray("KOR Study List Snapshot\0\7\0\0\0", 28) + QByteArray(10, '\xff');
    enum class Planted { Pipe, DeviceLink, SecondName };
    const struct {
        const char* what;
        Planted planted;
        bool soundOld;
    } cases[] = {{"a pipe, no previous snapshot", Planted::Pipe, false},
                 {"a link to /dev/zero", Planted::DeviceLink, true},
                 {"a second name of a damaged file", Planted::SecondName, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObserverHarness h;
        h.timings = {60000, 120000, 300000, 15000, 15000, 2000, 1000};
        CPatientListArray patients;
        CStudyListArray studies;
        for (const QString& id : {QStringLiteral("R1"), QStringLiteral("R2")}) {
            vx::studygen::WrittenStudy written;
            ASSERT_FALSE(vx::studygen::WriteStudy(vx::test::SmallStudySpec(id), h.Root(), &written).isEmpty())
                << written.error.toStdString();
            CPatientListItem p;
            p.m_szPatientID = id;
            p.m_szKey = MakePatientKey(id, QString(), QString());
            patients.push_back(p);
            CStudyListItem s;
            s.m_szPatientKey = p.m_szKey;
            s.m_szFileType = QStringLiteral("CT");
            s.m_szFolder = written.studyFolder;
            s.m_nDataType = 1;
            studies.push_back(s);
        }
        const QString snapshot = h.StatusFolder() + QStringLiteral("/QuickDB7.bin");
        const QString old = snapshot + QStringLiteral(".old");
        if (c.soundOld) {
            ASSERT_EQ(CStudyListSnapshot(h.Root()).Save(patients, studies, old), CStudyListSnapshot::Ok);
        }
        switch (c.planted) {
        case Planted::Pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(snapshot).constData(), 0666), 0);
            break;
        case Planted::DeviceLink:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), snapshot));
            break;
        case Planted::SecondName: {
            QFile f(garbage);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(junk), junk.size());
            f.close();
            ASSERT_EQ(::link(QFile::encodeName(garbage).constData(), QFile::encodeName(snapshot).constData()), 0);
            break;
        }
        }
        const std::int64_t start = vx::test::NowNs();
        h.Start(QStringLiteral("ALPHA"), false, kDatabase);
        // A deadline of the function (the quiet minute is far beyond it), not a measure of speed.
        ASSERT_TRUE(h.WaitFor([&] { return LastReload(h, QStringLiteral("ALPHA")).first == 2; }, 30000));
        const std::int64_t at = FirstReloadWith(h, QStringLiteral("ALPHA"), 2, start);
        EXPECT_LT(at - start, std::int64_t(10000) * 1000000) << (at - start) / 1000000 << " ms";
        EXPECT_TRUE(h.WaitFor([&] { return MessageFiles(h) == 0; }, kWaitMs)) << "the rescan ended";
        EXPECT_EQ(SnapshotStudies(h), 2);
        if (c.soundOld) {
            // The list was never emptied meanwhile.
            for (const SimEvent& e : h.EventsOf(QStringLiteral("ALPHA"), QStringLiteral("reload"))) {
                if (e.all.value(QStringLiteral("result")).toInt() == CStudyListSnapshot::Ok) {
                    EXPECT_EQ(e.all.value(QStringLiteral("studies")).toInt(), 2);
                }
            }
        }
        if (c.planted == Planted::SecondName) {
            EXPECT_EQ(FileBytes(garbage), junk) << "the other name's file is never written";
        }
        StopAndCheck(h, 1);
        QDir(h.Root()).removeRecursively();
        QDir(vx::test::SandboxRoot() + QStringLiteral("/ws0")).removeRecursively();
    }
}
