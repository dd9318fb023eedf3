// The database master's pass over study-state messages, against generated image roots: every message type, the
// transfer hand-shake of acquisition computers, paths that try to leave the root, a rebuild that fails, and the
// snapshot replaced without a moment without one.
#include "core/KORLog.h"
#include "database/store/StateMessages.h"
#include "platform/DateTime.h"
#include "tests/database/ImageRootFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

using namespace vx::test;

const QString kSweeper = QStringLiteral("SWEEP1");
const QString kOther = QStringLiteral("OTHERPC");

bool PlantFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString LogText()
{
    QFile f(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class StateMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = SandboxImageRoot();
        QDir().mkpath(ServerStatus());
        db = std::make_unique<CImageRootDatabase>(root);
        ImageRootHooks hooks;
        hooks.reloadStudyList = [this] { ++reloads; };
        hooks.localRootFallback = [this] { return fallback; };
        db->SetHooks(hooks);
        // A study announced as deleted is dropped at the first look that finds its folder gone: the look a list pass
        // later has a test of its own.
        db->SetGoneLookAgainMs(0);
        db->BeginMasterPeriod();
    }

    void TearDown() override { vx::Clock::Reset(); }

    StateMsgPassResult Pass()
    {
        StateMsgPassResult r;
        EXPECT_FALSE(db->ProcessStateMsg(&r));
        return r;
    }

    const CStudyListItem* Study(const QString& path)
    {
        const int i = db->FindStudy(path);
        return i < 0 ? nullptr : &db->Studies()[i];
    }

    // The announcement acquisition writes before the scan, with the texts the study's files will carry.
    QString Announce(const QString& id, const QString& path, const QString& computer = kOther)
    {
        const QString name = QStringLiteral("Fam") + id + QStringLiteral("^Head");
        return Post<AnnounceItem>(computer, root, STUDYSTATE_SOURCE_ACQ, 1, name, QStringLiteral("ISO_IR 100"), QStringLiteral("19700615"), id, path,
                                  QStringLiteral("O"), QString());
    }

    // Studies <prefix>1 to 3 announced in two passes: the snapshot then holds three studies, ".old" two.
    void ThreeStudiesTwoOld(const QString& prefix)
    {
        for (int i = 1; i <= 3; ++i) {
            Announce(prefix + QString::number(i), QStringLiteral("%1%2\\20240115\\%2").arg(prefix).arg(i));
            if (i >= 2)
                Pass();
        }
    }

    QString root;
    std::unique_ptr<CImageRootDatabase> db;
    int reloads = 0;
    bool fallback = false;
};

TEST_F(StateMessages, AnnounceTwiceGivesOneStudyInProgressAndOnePatient)
{
    const QString path = QStringLiteral("P1\\20240115\\1.2.3");
    Announce(QStringLiteral("P1"), path);
    Announce(QStringLiteral("P1"), path);
    const StateMsgPassResult r = Pass();
    EXPECT_EQ(r.nCollected, 2);
    EXPECT_TRUE(r.bRebuilt);
    EXPECT_TRUE(MessageFiles().isEmpty());
    EXPECT_EQ(reloads, 1);
    const SnapshotLists snap = ReadSnapshot();
    ASSERT_EQ(snap.result, CStudyListSnapshot::Ok);
    ASSERT_EQ(snap.studies.size(), 1u);
    ASSERT_EQ(snap.patients.size(), 1u);
    EXPECT_EQ(snap.studies[0].m_nState, 1);
    EXPECT_EQ(snap.studies[0].m_szFileType, QStringLiteral("CT"));
    EXPECT_EQ(snap.studies[0].m_szFolder, root + QStringLiteral("/P1/20240115/1.2.3"));
    EXPECT_EQ(snap.header.szMaster, QStringLiteral("TESTHOST"));

    // Announced again in a later pass: nothing changes, nothing is written.
    Announce(QStringLiteral("P1"), path);
    const StateMsgPassResult again = Pass();
    EXPECT_FALSE(again.bRebuilt);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(MessageFiles().isEmpty());
}

TEST_F(StateMessages, ReconRaisesTheStateOnlyOfStudiesInProgress)
{
    const TinyWritten ready = WriteTinyStudy(QStringLiteral("R1"));
    Post<AddItem>(kOther, STUDYSTATE_SOURCE_CD, ready.path, root);
    const QString path = QStringLiteral("P2\\20240115\\9.9");
    Announce(QStringLiteral("P2"), path);
    Pass();
    ASSERT_EQ(Study(path)->m_nState, 1);
    ASSERT_EQ(Study(ready.path)->m_nState, 0);

    struct Step {
        int percent;
        const QString* target;
        int expected;
    } steps[] = {{40, &path, 43}, {20, &path, 43}, {60, &ready.path, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.percent);
        Post<ReconItem>(kOther, root, *s.target, s.percent);
        Pass();
        EXPECT_EQ(Study(*s.target)->m_nState, s.expected);
        EXPECT_TRUE(MessageFiles().isEmpty());
    }
    // A percentage at the limit of the number does not wrap into a small state.
    Post<ReconItem>(kOther, root, path, 2147483647);
    Pass();
    EXPECT_EQ(Study(path)->m_nState, 2147483647);
}

TEST_F(StateMessages, AddFromASweeperComputerWaitsForItsSweeper)
{
    const TinyWritten later = WriteTinyStudy(QStringLiteral("S1"));
    const TinyWritten same = WriteTinyStudy(QStringLiteral("S2"));
    const TinyWritten early = WriteTinyStudy(QStringLiteral("S3"));
    for (const TinyWritten* t : {&later, &same, &early})
        Announce(t->path.section(u'\\', 0, 0), t->path, kSweeper);
    db->m_setSweeperComputers.insert(kSweeper);   // seen writing SWEEPER messages before
    Pass();

    // The SWEEPER in a later pass.
    const QString add = Post<AddItem>(kSweeper, STUDYSTATE_SOURCE_ACQ, later.path, root);
    Pass();
    EXPECT_EQ(Study(later.path)->m_nState, 2);
    EXPECT_TRUE(MessageFiles().contains(add));
    Post<SweeperItem>(kSweeper, root, later.path, 0, 0, 0);
    Pass();
    EXPECT_EQ(Study(later.path)->m_nState, 0);
    EXPECT_EQ(Study(later.path)->m_szStudyDate, QStringLiteral("20240115"));
    EXPECT_TRUE(MessageFiles().isEmpty());

    // ADD and SWEEPER in one pass: the ADD sorts first.
    Post<SweeperItem>(kSweeper, root, same.path, 0, 0, 0);
    Post<AddItem>(kSweeper, STUDYSTATE_SOURCE_RCN, same.path, root);
    Pass();
    EXPECT_EQ(Study(same.path)->m_nState, 0);
    EXPECT_TRUE(MessageFiles().isEmpty());

    // A SWEEPER that comes before its ADD waits for it.
    const QString sweeper = Post<SweeperItem>(kSweeper, root, early.path, 0, 0, 0);
    Pass();
    EXPECT_TRUE(MessageFiles().contains(sweeper));
    EXPECT_EQ(Study(early.path)->m_nState, 1);
    Post<AddItem>(kSweeper, STUDYSTATE_SOURCE_ACQ, early.path, root);
    Pass();
    EXPECT_EQ(Study(early.path)->m_nState, 0);
    EXPECT_TRUE(MessageFiles().isEmpty());

    // ... but not for ever.
    const QString orphan = Post<SweeperItem>(kSweeper, root, QStringLiteral("S9\\20240115\\none"), 0, 0, 0);
    for (int pass = 1; pass < CImageRootDatabase::kSweeperWaitPasses; ++pass)
        Pass();
    EXPECT_TRUE(MessageFiles().contains(orphan));
    Pass();
    EXPECT_TRUE(MessageFiles().isEmpty());
}

TEST_F(StateMessages, AddFromOtherComputersOrOnTheFallbackRootIsReadAtOnce)
{
    const TinyWritten unknown = WriteTinyStudy(QStringLiteral("U1"));
    Post<AddItem>(QStringLiteral("NEWPC"), STUDYSTATE_SOURCE_ACQ, unknown.path, root);
    Pass();
    ASSERT_NE(Study(unknown.path), nullptr);
    EXPECT_EQ(Study(unknown.path)->m_nState, 0);
    EXPECT_EQ(db->FindPatient(Study(unknown.path)->m_szPatientKey) >= 0, true);
    EXPECT_TRUE(MessageFiles().isEmpty());

    // On the fallback root even a sweeper computer's ADD is read at once, and no file is ever deleted.
    fallback = true;
    const TinyWritten local = WriteTinyStudy(QStringLiteral("U2"));
    Post<SweeperItem>(kSweeper, root, QString(), 1, 0, 0);
    const QString add = Post<AddItem>(kSweeper, STUDYSTATE_SOURCE_ACQ, local.path, root);
    Pass();
    EXPECT_EQ(Study(local.path)->m_nState, 0);
    EXPECT_EQ(MessageFiles().size(), 2);
    Pass();
    EXPECT_TRUE(MessageFiles().contains(add));
}

TEST_F(StateMessages, PacsStateOfAReadyStudyGoesIntoItsFolder)
{
    const TinyWritten ct = WriteTinyStudy(QStringLiteral("C1"));
    Post<AddItem>(kOther, STUDYSTATE_SOURCE_CD, ct.path, root);
    const QString pending = QStringLiteral("C2\\20240115\\7.7");
    Announce(QStringLiteral("C2"), pending);
    Pass();

    Post<PACSItem>(kOther, root, ct.path, PACS_SENT_FAILED);
    const QString waiting = Post<PACSItem>(kOther, root, pending, PACS_SENT_OK);
    const StateMsgPassResult r = Pass();
    EXPECT_TRUE(r.bRebuilt);
    EXPECT_EQ(Study(ct.path)->m_nPACSStatus, PACS_SENT_FAILED);
    const QByteArray bytes = FileBytes(ct.folder + QStringLiteral("/PACSStatus.bin"));
    EXPECT_EQ(bytes, QByteArray("\x03\x00\x00\x00", 4));
    EXPECT_EQ(MessageFiles(), QStringList{waiting});
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/C2/20240115/7.7/PACSStatus.bin")));
    const SnapshotLists snap = ReadSnapshot();
    ASSERT_NE(snap.Study(ct.folder), nullptr);
    EXPECT_EQ(snap.Study(ct.folder)->m_nPACSStatus, PACS_SENT_FAILED);
}

TEST_F(StateMessages, DeleteOfTheLastStudyRemovesThePatient)
{
    const QString a = QStringLiteral("D1\\20240115\\1"), b = QStringLiteral("D1\\20240116\\2");
    Announce(QStringLiteral("D1"), a);
    Announce(QStringLiteral("D1"), b);
    Pass();
    ASSERT_EQ(db->Patients().size(), 1u);
    Post<DeleteItem>(kOther, a, root);
    Pass();
    EXPECT_EQ(db->Studies().size(), 1u);
    EXPECT_EQ(db->Patients().size(), 1u);
    Post<DeleteItem>(kOther, b, root);
    Post<DeleteItem>(kOther, QStringLiteral("D1\\20240117\\never"), root);
    Pass();
    EXPECT_TRUE(db->Studies().empty());
    EXPECT_TRUE(db->Patients().empty());
    EXPECT_TRUE(ReadSnapshot().patients.empty());
    EXPECT_TRUE(MessageFiles().isEmpty());
}

// A study announced as deleted (by a workstation that found its folder gone, or by the delete itself) is dropped only
// when its folder is still gone a list pass after the master first found it gone. A folder renamed away and back
// meanwhile, one that was there all along, and one whose date folder is now a link (even one to nothing) stay listed.
TEST_F(StateMessages, AStudyIsDroppedOnlyWhenItsFolderIsStillGoneAListPassLater)
{
    constexpr DWORD kLookAgainMs = 15000;
    db->SetGoneLookAgainMs(kLookAgainMs);
    enum class Away { Deleted, RenamedAndBack, ThereAllAlong, DateFolderLinkedToNothing };
    const struct {
        const char* what;
        const char* id;
        Away away;
    } cases[] = {{"deleted for good", "G1", Away::Deleted},
                 {"renamed away and back", "G2", Away::RenamedAndBack},
                 {"there all along", "G3", Away::ThereAllAlong},
                 {"date folder replaced by a link to nothing", "G4", Away::DateFolderLinkedToNothing}};
    DWORD tick = 1000000;
    vx::Clock::SetTickCountForTest(tick);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TinyWritten study = WriteTinyStudy(QString::fromLatin1(c.id));
        Post<AddItem>(kOther, STUDYSTATE_SOURCE_CD, study.path, root);
        Pass();
        ASSERT_NE(Study(study.path), nullptr);
        const QString away = study.folder + QStringLiteral("-away");
        const QString dateFolder = QFileInfo(study.folder).absolutePath();
        switch (c.away) {
        case Away::Deleted: ASSERT_TRUE(QDir(study.folder).removeRecursively()); break;
        case Away::RenamedAndBack: ASSERT_TRUE(QDir().rename(study.folder, away)); break;
        case Away::ThereAllAlong: break;
        case Away::DateFolderLinkedToNothing:
            ASSERT_TRUE(QDir(dateFolder).removeRecursively());
            ASSERT_TRUE(QFile::link(SandboxRoot() + QStringLiteral("/nowhere"), dateFolder));
            break;
        }
        const QString del = Post<DeleteItem>(kOther, study.path, root);
        Pass();
        ASSERT_NE(Study(study.path), nullptr) << "listed after the first look";
        const bool looksAgain = c.away == Away::Deleted || c.away == Away::RenamedAndBack;
        EXPECT_EQ(MessageFiles().contains(del), looksAgain);
        if (looksAgain) {
            EXPECT_EQ(db->NextLookDueInMs(), kLookAgainMs);
            if (c.away == Away::RenamedAndBack) {
                ASSERT_TRUE(QDir().rename(away, study.folder));
            }
            tick += kLookAgainMs - 1;
            vx::Clock::SetTickCountForTest(tick);
            EXPECT_EQ(db->NextLookDueInMs(), 1u);
            Pass();
            EXPECT_NE(Study(study.path), nullptr) << "not yet looked at again";
            EXPECT_EQ(MessageFiles().contains(del), c.away == Away::Deleted);
            tick += 1;
            vx::Clock::SetTickCountForTest(tick);
            Pass();
        }
        const bool dropped = c.away == Away::Deleted;
        EXPECT_EQ(Study(study.path) == nullptr, dropped);
        EXPECT_EQ(ReadSnapshot().Study(study.folder) == nullptr, dropped);
        EXPECT_FALSE(MessageFiles().contains(del));
        EXPECT_EQ(db->NextLookDueInMs(), INFINITE);
    }
}

TEST_F(StateMessages, TwoRescansStartOneWhichEndsInALaterPass)
{
    const QString first = Post<RescanItem>(kOther, root);
    Post<RescanItem>(kSweeper, root);
    StateMsgPassResult r = Pass();
    EXPECT_TRUE(r.bRescanStarted);
    EXPECT_EQ(MessageFiles(), QStringList{first});
    EXPECT_EQ(ReadSnapshot().header.nFoldersTotal, 1000000);
    ASSERT_NE(db->m_pRescanThread, nullptr);
    for (int i = 0; i < 500 && db->IsRescanRunning(); ++i)
        Sleep(20);
    ASSERT_FALSE(db->IsRescanRunning());
    r = Pass();
    EXPECT_FALSE(r.bRescanStarted);
    EXPECT_TRUE(MessageFiles().isEmpty());
    EXPECT_EQ(db->m_pRescanThread, nullptr);
    EXPECT_EQ(ReadSnapshot().header.nFoldersTotal, 0);
}

TEST_F(StateMessages, AMasterPeriodEndingBeforeItsRescanStartedStopsItAtOnce)
{
    WriteTinyStudy(QStringLiteral("ST"));
    db->StartRescan();
    ASSERT_NE(db->m_pRescanThread, nullptr);
    const DWORD start = GetTickCount();
    EXPECT_TRUE(db->EndMasterPeriod());
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_EQ(db->m_pRescanThread, nullptr);
    EXPECT_TRUE(MessageFiles().isEmpty());
}

TEST_F(StateMessages, AFreshRootIsFilledByItsRescan)
{
    // A root with a study and no snapshot: the new master's rescan finds it, the next pass lists it ready.
    const TinyWritten study = WriteTinyStudy(QStringLiteral("FR"));
    Post<RescanItem>(QStringLiteral("TESTHOST"), root);
    Pass();
    for (int i = 0; i < 500 && db->IsRescanRunning(); ++i)
        Sleep(20);
    ASSERT_FALSE(db->IsRescanRunning());
    Pass();
    const SnapshotLists snap = ReadSnapshot();
    ASSERT_NE(snap.Study(study.folder), nullptr);
    EXPECT_EQ(snap.Study(study.folder)->m_nState, 0);
    EXPECT_EQ(snap.header.nFoldersTotal, 0);
    EXPECT_TRUE(MessageFiles().isEmpty());
}

TEST_F(StateMessages, UnknownTypesAndPathsOutsideTheRootAreDroppedWithoutEffect)
{
    const QString outside = SandboxRoot() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QFile::link(outside, root + QStringLiteral("/link"));
    QFile unknown(ServerStatus() + QStringLiteral("/ss_07_OTHERPC_00000001.txt"));
    ASSERT_TRUE(unknown.open(QIODevice::WriteOnly));
    unknown.write("UNKNOWN_TYPE\n");
    unknown.close();
    const QString paths[] = {QStringLiteral("..\\outside"), QStringLiteral("P1\\..\\..\\outside"),
                             QStringLiteral("link"), QStringLiteral("link\\new"), outside,
                             QStringLiteral("P1\\a\x01" "b")};
    for (const QString& p : paths) {
        Post<PACSItem>(kOther, root, p, PACS_SENT_OK);
        Post<AddItem>(kOther, STUDYSTATE_SOURCE_CD, p, root);
        Announce(QStringLiteral("X"), p);
        Post<ReconItem>(kOther, root, p, 10);
        Post<DeleteItem>(kOther, p, root);
    }
    const StateMsgPassResult r = Pass();
    EXPECT_EQ(r.nRejected, 5 * static_cast<int>(std::size(paths)));
    EXPECT_FALSE(r.bChanged);
    EXPECT_TRUE(MessageFiles().isEmpty());
    EXPECT_TRUE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(db->Studies().empty());
}

TEST_F(StateMessages, AFailedRebuildKeepsTheSnapshotAndTheMessages)
{
    Announce(QStringLiteral("F1"), QStringLiteral("F1\\20240115\\1"));
    Pass();
    const QString current = db->GetQuickDBPath();
    const QByteArray before = FileBytes(current);
    ASSERT_FALSE(before.isEmpty());

    // The new snapshot cannot be written: its name is taken by a folder that cannot be removed.
    QDir().mkpath(current + QStringLiteral(".new/held"));
    const QString del = Post<DeleteItem>(kOther, QStringLiteral("F1\\20240115\\1"), root);
    const QString ann = Announce(QStringLiteral("F2"), QStringLiteral("F2\\20240115\\2"));
    StateMsgPassResult r = Pass();
    EXPECT_TRUE(r.bRebuildFailed);
    EXPECT_EQ(FileBytes(current), before);
    EXPECT_EQ(MessageFiles(), (QStringList{ann, del}));
    EXPECT_TRUE(db->IsRebuildWanted());

    // Once writing works again the same messages are applied again and the snapshot carries them.
    QDir(current + QStringLiteral(".new")).removeRecursively();
    r = Pass();
    EXPECT_TRUE(r.bRebuilt);
    EXPECT_TRUE(MessageFiles().isEmpty());
    const SnapshotLists snap = ReadSnapshot();
    ASSERT_EQ(snap.studies.size(), 1u);
    EXPECT_EQ(snap.studies[0].m_szFolder, root + QStringLiteral("/F2/20240115/2"));
    EXPECT_EQ(FileBytes(current + QStringLiteral(".old")), before);
}

TEST_F(StateMessages, ANewMasterStartsFromTheSnapshotAndReplacesItInOneStep)
{
    // The previous master's last snapshot: two studies.
    Announce(QStringLiteral("N1"), QStringLiteral("N1\\20240115\\1"));
    Announce(QStringLiteral("N2"), QStringLiteral("N2\\20240115\\2"));
    Pass();
    const QByteArray previous = FileBytes(db->GetQuickDBPath());

    // Another workstation becomes master with lists of its own that are older.
    CImageRootDatabase next(root, QStringLiteral("NEXTPC"));
    next.SetGoneLookAgainMs(0);
    next.AddPatient(CPatientListItem());
    next.BeginMasterPeriod();
    Post<DeleteItem>(kOther, QStringLiteral("N1\\20240115\\1"), root);
    StateMsgPassResult r;
    ASSERT_FALSE(next.ProcessStateMsg(&r));
    EXPECT_TRUE(r.bRebuilt);
    const SnapshotLists snap = ReadSnapshot();
    ASSERT_EQ(snap.studies.size(), 1u);
    EXPECT_EQ(snap.studies[0].m_szFolder, root + QStringLiteral("/N2/20240115/2"));
    EXPECT_EQ(snap.patients.size(), 1u);
    EXPECT_EQ(snap.header.szMaster, QStringLiteral("NEXTPC"));
    EXPECT_EQ(FileBytes(db->GetQuickDBPath() + QStringLiteral(".old")), previous);
    EXPECT_FALSE(QFileInfo::exists(db->GetQuickDBPath() + QStringLiteral(".new")));

    // The first master takes over again: it starts from the other's snapshot, not from its own old lists.
    next.EndMasterPeriod();
    db->EndMasterPeriod();
    db->BeginMasterPeriod();
    Announce(QStringLiteral("N3"), QStringLiteral("N3\\20240115\\3"));
    Pass();
    const SnapshotLists after = ReadSnapshot();
    EXPECT_EQ(after.studies.size(), 2u);
    EXPECT_EQ(after.Study(root + QStringLiteral("/N1/20240115/1")), nullptr);
}

TEST_F(StateMessages, ADamagedSnapshotStartsEmptyAndAsksForARescan)
{
    QFile f(db->GetQuickDBPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("KOR Study List Snapshot\0\x07\0\0\0garbage", 35));
    f.close();
    ASSERT_TRUE(db->LoadFromSnapshot());
    EXPECT_TRUE(db->Studies().empty());
    const QStringList files = MessageFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("ss_05_")));
}

// A passing error of the share at a change of master: the new master's lists stay unknown (the pass waits and
// applies nothing) rather than starting empty; a snapshot read whole that fails its checks is damage, and the lists
// then start from the previous snapshot.
TEST_F(StateMessages, AnUnreadableSnapshotIsWaitedForWhileADamagedOneFallsBackOnTheOld)
{
    ThreeStudiesTwoOld(QStringLiteral("U"));
    ASSERT_EQ(ReadSnapshot().studies.size(), 3u);
    const QString snapshot = db->GetQuickDBPath();

    struct Case {
        const char* what;
        SnapshotLoadStep step;
        int error;
    };
    for (const Case& c : {Case{"open EIO", SnapshotLoadStep::Open, EIO},
                          Case{"open EACCES", SnapshotLoadStep::Open, EACCES},
                          Case{"lock ENOLCK", SnapshotLoadStep::Lock, ENOLCK},
                          Case{"lock EIO", SnapshotLoadStep::Lock, EIO},
                          Case{"read EIO", SnapshotLoadStep::Read, EIO}}) {
        SCOPED_TRACE(c.what);
        // A new master: its first pass loads the snapshot, which fails once on the share.
        CImageRootDatabase next(root, QStringLiteral("NEXTPC"));
        next.SetGoneLookAgainMs(0);
        next.BeginMasterPeriod();
        int faults = 0;
        SetSnapshotLoadFault([&](SnapshotLoadStep step, const QString& path) {
            if (step != c.step || !path.endsWith(QStringLiteral(".bin")) || faults > 0)
                return 0;
            ++faults;
            return c.error;
        });
        const QString del = Post<DeleteItem>(kOther, QStringLiteral("U1\\20240115\\1"), root);
        StateMsgPassResult r;
        EXPECT_FALSE(next.ProcessStateMsg(&r));
        EXPECT_EQ(faults, 1);
        EXPECT_FALSE(next.ListsLoaded());
        EXPECT_TRUE(next.m_bPending);
        EXPECT_FALSE(r.bRebuilt);
        EXPECT_TRUE(MessageFiles().contains(del));
        EXPECT_EQ(ReadSnapshot().studies.size(), 3u);
        // The error has passed: the next pass loads the lists and applies the message.
        EXPECT_FALSE(next.ProcessStateMsg(&r));
        SetSnapshotLoadFault(nullptr);
        EXPECT_TRUE(r.bRebuilt);
        EXPECT_EQ(ReadSnapshot().studies.size(), 2u);
        // The study comes back for the next case.
        next.EndMasterPeriod();
        Announce(QStringLiteral("U1"), QStringLiteral("U1\\20240115\\1"), QStringLiteral("NEXTPC"));
        EXPECT_FALSE(next.ProcessStateMsg(&r));
        next.EndMasterPeriod();
        ASSERT_EQ(ReadSnapshot().studies.size(), 3u);
    }

    // Damaged (cut short, read to its end): the lists start from ".old", which the next pass writes as the snapshot,
    // and a rescan is asked for.
    const QByteArray whole = FileBytes(snapshot);
    {
        QFile f(snapshot);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(whole.size() - 3));
    }
    CImageRootDatabase next(root, QStringLiteral("NEXTPC"));
    next.BeginMasterPeriod();
    ASSERT_TRUE(next.LoadFromSnapshot());
    EXPECT_EQ(next.Studies().size(), 2u);
    EXPECT_TRUE(next.IsRebuildWanted());
    const QStringList files = MessageFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("ss_05_")));
}

// A new master whose snapshot cannot be read (damaged, or a pipe in its place) rescans in its first pass, not a quiet
// period later, and writes the lists of the sound ".old" over it; the damaged snapshot never becomes ".old".
TEST_F(StateMessages, TheFirstPassOverADamagedSnapshotRescansAtOnceAndKeepsTheSoundOld)
{
    ThreeStudiesTwoOld(QStringLiteral("D"));
    db->EndMasterPeriod();
    const QString snapshot = db->GetQuickDBPath();
    const QByteArray whole = FileBytes(snapshot);
    const QByteArray previous = FileBytes(snapshot + QStringLiteral(".old"));
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a damaged file");
        ASSERT_TRUE(QFile::remove(snapshot));
        if (pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(snapshot).constData(), 0666), 0);
        } else {
            QFile f(snapshot);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(whole.left(whole.size() - 3));
        }
        CImageRootDatabase next(root, QStringLiteral("NEXTPC"));
        next.BeginMasterPeriod();
        StateMsgPassResult r;
        EXPECT_FALSE(next.ProcessStateMsg(&r));
        EXPECT_TRUE(r.bRescanStarted);
        EXPECT_EQ(r.nCollected, 1) << "its own rescan request counts among the pass's files";
        EXPECT_TRUE(r.bRebuilt);
        EXPECT_EQ(ReadSnapshot().studies.size(), 2u);
        EXPECT_EQ(ReadSnapshot().header.nFoldersTotal, 1000000);
        EXPECT_EQ(FileBytes(snapshot + QStringLiteral(".old")), previous);
        for (int i = 0; i < 500 && next.IsRescanRunning(); ++i)
            Sleep(20);
        EXPECT_FALSE(next.ProcessStateMsg(&r));
        EXPECT_TRUE(MessageFiles().isEmpty());
        next.EndMasterPeriod();
        // The next case starts from the same ".old".
        ASSERT_TRUE(QFile::remove(snapshot + QStringLiteral(".old")));
        QFile o(snapshot + QStringLiteral(".old"));
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(previous);
    }
}

// Unfinished messages of workstations that were killed while writing are the master's to remove: at the first pass
// of its period and then every minute, once they are old, of any computer, a link of such a name as the link itself.
// A fresh one, one a writer still holds, and other names stay.
TEST_F(StateMessages, TheMasterRemovesUnfinishedMessagesOfWritersThatAreGone)
{
    const QString outside = WriteOutsideFile();
    const auto at = [&](const char* name) { return ServerStatus() + u'/' + QLatin1String(name); };
    const char* const stale[] = {".writing_ss_02_GONEPC_00000001_05.txt.tmp", ".writing_ss_06_OTHER_PC_0000abcd.txt.tmp",
                                 ".writing_ss_00_LINKED_00000002.txt.tmp"};
    const char* const kept[] = {".writing_ss_02_FRESHPC_00000003_05.txt.tmp", ".writing_ss_02_BUSYPC_00000004_05.txt.tmp",
                                ".writing_notes.tmp", "QuickDB7.bin.tmp"};
    const auto plant = [&](const char* name, qint64 age) {
        if (QLatin1String(name).contains(QLatin1String("LINKED")))
            ASSERT_TRUE(QFile::link(outside, at(name)));
        else
            ASSERT_TRUE(PlantFile(at(name), "ss"));
        const timespec t[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(name)).constData(), t, AT_SYMLINK_NOFOLLOW), 0);
    };
    const qint64 old = kStaleStudyStateTempSeconds + 60;
    for (const char* name : stale)
        plant(name, old);
    for (const char* name : kept)
        plant(name, QLatin1String(name).contains(QLatin1String("FRESHPC")) ? 60 : old);
    // A writer still at work holds its file locked, however long it has stood.
    const int held = ::open(QFile::encodeName(at(kept[1])).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    vx::Clock::SetTickCountForTest(1000);
    Pass();
    for (const char* name : stale)
        EXPECT_FALSE(QFileInfo(at(name)).exists() || QFileInfo(at(name)).isSymLink()) << name;
    for (const char* name : kept)
        EXPECT_TRUE(QFileInfo::exists(at(name))) << name;
    EXPECT_TRUE(OutsideFileIntact(outside));
    EXPECT_TRUE(LogText().contains(QStringLiteral("removed the unfinished message ") + at(stale[0])));

    // One left meanwhile goes at a pass a minute later, not before.
    ::close(held);
    plant(stale[0], old);
    Pass();
    EXPECT_TRUE(QFileInfo::exists(at(stale[0])));
    vx::Clock::SetTickCountForTest(1000 + CImageRootDatabase::kTempSweepIntervalMs);
    Pass();
    vx::Clock::Reset();
    EXPECT_FALSE(QFileInfo::exists(at(stale[0])));
    EXPECT_FALSE(QFileInfo::exists(at(kept[1]))) << "no longer held";
}

// Entries of the shared folder that are not message files: a pipe (whose blocking open would hang the master with
// the lock held) and a link to a device are dropped without being opened; the real messages around them are applied.
TEST_F(StateMessages, PipesAndLinksNamedLikeMessagesAreDroppedUnread)
{
    const QString pipe = ServerStatus() + QStringLiteral("/ss_00_EVIL_00000001.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    const QString link = ServerStatus() + QStringLiteral("/ss_00_EVIL_00000002.txt");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    Announce(QStringLiteral("H1"), QStringLiteral("H1\\20240115\\1"));
    const StateMsgPassResult r = Pass();
    EXPECT_EQ(r.nRejected, 2);
    EXPECT_FALSE(db->m_bPending);
    EXPECT_NE(Study(QStringLiteral("H1\\20240115\\1")), nullptr);
    EXPECT_TRUE(MessageFiles().isEmpty());
    EXPECT_FALSE(QFileInfo(pipe).exists() || QFileInfo(link).isSymLink());
}

// The snapshot removed or written over by someone while the master runs: the next pass writes it again from the
// master's lists, without waiting for a message.
TEST_F(StateMessages, ASnapshotRemovedOrOverwrittenIsWrittenAgainByTheNextPass)
{
    Announce(QStringLiteral("R1"), QStringLiteral("R1\\20240115\\1"));
    Announce(QStringLiteral("R2"), QStringLiteral("R2\\20240115\\2"));
    Pass();
    ASSERT_EQ(ReadSnapshot().studies.size(), 2u);
    const QString snapshot = db->GetQuickDBPath();
    EXPECT_FALSE(Pass().bRebuilt);   // nothing to do

    ASSERT_TRUE(QFile::remove(snapshot));
    EXPECT_TRUE(Pass().bRebuilt);
    EXPECT_EQ(ReadSnapshot().studies.size(), 2u);

    {
        QFile f(snapshot);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a snapshot");
    }
    EXPECT_TRUE(Pass().bRebuilt);
    EXPECT_EQ(ReadSnapshot().studies.size(), 2u);
    EXPECT_FALSE(Pass().bRebuilt);
}

// The rotation of the snapshot when the previous one is in the way or links are refused: the rebuild still puts the
// new snapshot in place, and where links are refused the current file itself becomes ".old" (renamed, never copied).
TEST_F(StateMessages, TheRotationCopesWithABlockedOldAndRefusedLinks)
{
    Announce(QStringLiteral("O1"), QStringLiteral("O1\\20240115\\1"));
    Pass();
    const QString snapshot = db->GetQuickDBPath();
    const QString old = snapshot + QStringLiteral(".old");
    QFile::remove(old);

    // ".old" a folder with a file in it, then a dangling link.
    ASSERT_TRUE(QDir().mkpath(old + QStringLiteral("/inside")));
    Announce(QStringLiteral("O2"), QStringLiteral("O2\\20240115\\2"));
    StateMsgPassResult r = Pass();
    EXPECT_TRUE(r.bRebuilt);
    EXPECT_EQ(ReadSnapshot().studies.size(), 2u);
    QDir(ServerStatus()).removeRecursively();
    QDir().mkpath(ServerStatus());
    db->EndMasterPeriod();
    db->BeginMasterPeriod();
    ASSERT_TRUE(QFile::link(ServerStatus() + QStringLiteral("/nowhere"), old));
    Announce(QStringLiteral("O3"), QStringLiteral("O3\\20240115\\3"));
    r = Pass();
    EXPECT_TRUE(r.bRebuilt);
    EXPECT_FALSE(QFileInfo(old).isSymLink());

    // Links refused: the file that was current is ".old" now, the same file.
    ImageRootHooks hooks;
    int refused = 0;
    hooks.hardLink = [&](const QString&, const QString&) {
        ++refused;
        return EPERM;
    };
    db->SetHooks(hooks);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(snapshot).constData(), &before), 0);
    Announce(QStringLiteral("O4"), QStringLiteral("O4\\20240115\\4"));
    r = Pass();
    EXPECT_TRUE(r.bRebuilt);
    EXPECT_EQ(refused, 1);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(old).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadSnapshot().studies.size(), db->Studies().size());
}

TEST_F(StateMessages, AStudyWrittenWithItsAddMessageIsListedReady)
{
    for (bool multiFrame : {false, true}) {
        SCOPED_TRACE(multiFrame ? "raw data file" : "volume folder");
        const vx::studygen::StudySpec spec = TinyStudy(multiFrame ? QStringLiteral("M2") : QStringLiteral("M1"),
                                                       QDate(2024, 3, 1), multiFrame);
        vx::studygen::WrittenStudy written;
        WriteGeneratedStudy(spec, &written);
        ASSERT_TRUE(vx::studygen::PostAddMessage(spec, written, root));
        Pass();
        const QString study = multiFrame ? written.sliceFiles.value(0) : written.studyFolder;
        const SnapshotLists snap = ReadSnapshot();
        const CStudyListItem* listed = snap.Study(study);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->m_nState, 0);
        EXPECT_EQ(listed->m_szFileType, multiFrame ? QStringLiteral("RAW_CT") : QStringLiteral("CT"));
        EXPECT_EQ(listed->m_szStudyDate, QStringLiteral("20240301"));
    }
    EXPECT_TRUE(MessageFiles().isEmpty());
}

TEST(StateMessageNames, FieldsOfFileNames)
{
    struct Case {
        const char* name;
        int field;
        const char* expected;
    } cases[] = {{"ss_02_PC1_0000abcd_01.txt", 2, "02"}, {"ss_02_PC1_0000abcd_01.txt", 3, "PC1"},
                 {"ss_02_PC1_0000abcd.txt", 4, "0000abcd"}, {"Cs_PC2_fast.txt", 3, "fast"},
                 {"Cs_PC2.txt", 2, "PC2"}, {"Cs_PC2.txt", 3, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(GetFileNameField(QString::fromLatin1(c.name), c.field), QString::fromLatin1(c.expected)) << c.name;
}

TEST(StateMessageNames, CollectSortsByTypeComputerAndSequenceAndCountsSlaves)
{
    const QString folder = ServerStatus();
    QDir().mkpath(folder);
    for (const char* name : {"ss_03_PCB_00000002.txt", "ss_02_PCB_00000001.txt", "ss_02_pca_00000009.txt",
                             "ss_00_pcz_00000001.txt", "Cs_PC2.txt", "Cs_PC3_fast.txt", "Cm_PC1.txt",
                             "QuickObserverLock7.txt", "notes.TXT"}) {
        QFile f(folder + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    CImageRootDatabase db(SandboxImageRoot());
    ASSERT_FALSE(db.CollectStatFile());
    // By UTF-16 code units: upper case before lower case.
    EXPECT_EQ(db.m_aStateFiles, (QStringList{"ss_00_pcz_00000001.txt", "ss_02_PCB_00000001.txt",
                                             "ss_02_pca_00000009.txt", "ss_03_PCB_00000002.txt"}));
    EXPECT_EQ(db.m_setSweeperComputers, (std::set<QString>{"PCB"}));
    EXPECT_EQ(db.GetHeader().nSlaves, 2);
    EXPECT_EQ(db.m_csFasterSlaveFlag, folder + QStringLiteral("/Cs_PC3_fast.txt"));
}

} // namespace
