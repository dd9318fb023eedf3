// Workstations whose master applies study-state messages: what a writer drops into the shared folder reaches the
// study list of every workstation, and a master killed in the middle of a pass loses nothing.
#include "tests/observer/ObserverHarness.h"
#include "tests/support/GeneratedStudy.h"

#include "core/StudyStateItem.h"
#include "database/store/StudyListSnapshot.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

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
