// The observer in this process: computer names, settings, and what the master's pass hook is given and when the
// rescan worker is stopped.
#include "tests/observer/ObserverHarness.h"

#include "database/store/ImageRootObserver.h"
#include "platform/DateTime.h"
#include "platform/Sync.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

TEST(ImageRootObserver, ComputerNames)
{
    struct Case {
        const char* full;
        const char* expected;   // null: cut or changed, checked by shape
    } cases[] = {
        {"alpha", "ALPHA"},
        {"  beta ", "BETA"},
        {"", "BadComputer"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},   // 15 characters fit whole
        {"ABCDEFGHIJKLMNOP", nullptr},
        {"desk_fast", nullptr},
        {"a/b\\c\x01:d", nullptr},
    };
    // A null expectation marks a name whose suffix is not spelled out here, so only its form is
    // tested.
    for (const Case& c : cases) {
        const QString name = MakeObserverComputerName(QString::fromLatin1(c.full));
        SCOPED_TRACE(c.full);
        if (c.expected) {
            EXPECT_EQ(name, QString::fromLatin1(c.expected));
            continue;
        }
        // The hyphen and four hex digits take 5 of the 15 characters, which leaves at most 10 for
        // the readable part of the name.
        EXPECT_LE(name.size(), 15);
        EXPECT_EQ(name.indexOf(QRegularExpression(QStringLiteral("[_/\\\\:\\x00-\\x1f]"))), -1) << name.toStdString();
        EXPECT_TRUE(name.contains(QRegularExpression(QStringLiteral("-[0-9A-F]{4}$")))) << name.toStdString();
    }
    // Names that would meet after the cut or after the replacement stay apart.
    const std::pair<const char*, const char*> apart[] = {
        {"WORKSTATION-NUMBER-ONE", "WORKSTATION-NUMBER-TWO"},
        {"DESK_1", "DESK-1"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},
    };
    // The third pair is a 16-character name and its own first 15 characters: a plain cut would
    // make them equal. The second would meet if the underscore simply became a hyphen.
    for (const auto& [a, b] : apart)
        EXPECT_NE(MakeObserverComputerName(QString::fromLatin1(a)), MakeObserverComputerName(QString::fromLatin1(b)))
            << a << " / " << b;
    // Letter case must not reach the suffix: both spellings name one computer, so they have to
    // give the same result even though the underscore forces a change.
    EXPECT_EQ(MakeObserverComputerName(QStringLiteral("Desk_1")), MakeObserverComputerName(QStringLiteral("DESK_1")));
}

TEST(ImageRootObserver, TimingProfileInSecondsOverDefaults)
{
    const std::map<QString, int> profile = {{QStringLiteral("MasterTestMaster"), 30},
                                            {QStringLiteral("SlaveTestDBFile"), 0}};
    // The lookup hands back the default for an entry the profile lacks, as a real settings reader
    // would. Values are in seconds and the results in milliseconds, so 30 becomes 30000.
    const ObserverTimings t = ReadObserverTimings([&](const QString& entry, int def) {
        const auto it = profile.find(entry);
        return it == profile.end() ? def : it->second;
    });
    EXPECT_EQ(t.nMasterTestMaster, 30000u);
    EXPECT_EQ(t.nSlaveTestMaster, 120000u);
    EXPECT_EQ(t.nMasterHasDied, 300000u);
    EXPECT_EQ(t.nMasterForceScan, 15000u);
    EXPECT_EQ(t.nSlaveTestDBFile, 15000u);   // zero is not a period
}

namespace {

// Stands in for the master's work and copies what it is handed, since the test looks at it from
// another thread. The mutex guards those copies while the observer is running.
struct RecordingPass : ObserverMasterPass {
    std::mutex mx;
    int passes = 0;
    std::vector<QString> stateFiles;
    std::set<QString> sweepers;
    // Starts at a value no count can have, so the 0 expected later proves that the header was
    // really read.
    std::int32_t slaves = -1;
    QString master;
    DWORD stopTimeout = 0;
    // Starts as true, the opposite of what the test expects, so the final check also fails if
    // StopRescan is never called.
    bool lockFreeAtStop = true;
    QString lockFolder;

    bool ProcessMessages(CWorkerthreadObserveImageroot& o) override
    {
        std::lock_guard<std::mutex> lock(mx);
        ++passes;
        stateFiles = o.m_aStateFiles;
        sweepers = o.m_setSweeperComputers;
        slaves = o.m_pHeader->nSlaves;
        master = o.m_pHeader->szMaster;
        return false;
    }
    // Reports a rescan at all times, so there is one to stop when the observer ends.
    bool IsRescanRunning() const override { return true; }
    bool StopRescan(DWORD timeoutMs) override
    {
        std::lock_guard<std::mutex> lock(mx);
        stopTimeout = timeoutMs;
        // Probes the lock at the very moment of the stop, the only point where the order of
        // stopping and releasing can be seen.
        lockFreeAtStop = lockFolder.isEmpty() ? true : vx::test::ObserverHarness::LockIsFreeIn(lockFolder);
        return true;
    }
};

} // namespace

TEST(ImageRootObserver, MasterPassGetsTheScanAndTheRescanStopsBeforeTheLockGoes)
{
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/root");
    const QString folder = root + QStringLiteral("/(ServerStatus)");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Created out of order, 02 before 00, while the pass is expected to get them sorted.
    // QuickDB7.bin must not turn up among the state files.
    for (const char* name : {"QuickDB7.bin", "ss_02_WS_00000002.txt", "ss_00_WS_00000001.txt", "ss_03_SWEEP_00000001.txt"}) {
        QFile f(folder + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        // An earlier master's longer name is cut off by the first heartbeat.
        QFile f(folder + QStringLiteral("/QuickObserverLock7.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The new name takes 30 bytes, so without the cut 10 of these 40 would remain behind it.
        f.write(QByteArray(40, 'x'));
    }
    // Shared with the observer, so the recorded values can still be read after the observer is
    // deleted.
    auto pass = std::make_shared<RecordingPass>();
    pass->lockFolder = folder;
    ObserveImagerootInputs in;
    in.szImageRoot = root;
    in.szComputerName = QStringLiteral("abcdefghijklmno");   // 15 characters: kept whole
    // Short periods let the first pass come quickly. They are matched by position, so a change in
    // the order of the ObserverTimings fields changes their meaning here.
    in.timings = {200, 400, 1200, 300, 150, 40, 20};
    in.pMasterPass = pass;
    auto* o = new CWorkerthreadObserveImageroot(WorkerThreadProc, in);
    ASSERT_TRUE(o->CreateThread(CREATE_SUSPENDED));
    o->ResumeThread();
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    while (GetTickCount() - start < 20000) {
        std::lock_guard<std::mutex> lock(pass->mx);
        if (pass->passes > 0)
            break;
        Sleep(10);
    }
    {
        std::lock_guard<std::mutex> lock(pass->mx);
        ASSERT_GT(pass->passes, 0);
        EXPECT_EQ(pass->stateFiles, (std::vector<QString>{QStringLiteral("ss_00_WS_00000001.txt"),
                                                          QStringLiteral("ss_02_WS_00000002.txt"),
                                                          QStringLiteral("ss_03_SWEEP_00000001.txt")}));
        // Of the three state files only the one with 03 in its name counts as a sweeper's, and the
        // set holds just the computer part of that name.
        EXPECT_EQ(pass->sweepers, (std::set<QString>{QStringLiteral("SWEEP")}));
        EXPECT_EQ(pass->slaves, 0);
        EXPECT_EQ(pass->master, QStringLiteral("ABCDEFGHIJKLMNO"));
    }
    QFile lock(folder + QStringLiteral("/QuickObserverLock7.txt"));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    QByteArray expected;
    // Each letter is followed by a zero byte, that is UTF-16 little-endian, with no byte order
    // mark and no terminator: 15 letters give exactly 30 bytes.
    for (char c : QByteArray("ABCDEFGHIJKLMNO"))
        expected.append(c).append('\0');
    EXPECT_EQ(lock.readAll(), expected);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Cm_ABCDEFGHIJKLMNO.txt")));

    // Nothing else here asks the observer to end, so the wait below depends on the raised priority
    // being taken as the request to stop.
    o->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    ASSERT_EQ(WaitForSingleObject(o->m_hThread, 30000), WAIT_OBJECT_0);
    delete o;
    // Read without the mutex, which is fine once the thread has ended.
    EXPECT_EQ(pass->stopTimeout, 29000u);
    EXPECT_FALSE(pass->lockFreeAtStop);   // the worker is stopped while this workstation is still master
    EXPECT_TRUE(vx::test::ObserverHarness::LockIsFreeIn(folder));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Cm_ABCDEFGHIJKLMNO.txt")));
    // Giving up the master role frees the lock and removes the Cm_ file, but the lock file itself
    // stays.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/QuickObserverLock7.txt")));
}
