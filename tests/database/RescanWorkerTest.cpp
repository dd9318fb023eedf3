// The patient-list rescan against generated image roots: new and vanished studies, a folder that cannot be listed,
// the raw-data summary cache and its damage, the walk's order and what it skips, and a worker whose master stepped
// down.
#include "database/store/RefusedFolders.h"
#include "database/store/RescanWorker.h"
#include "database/store/StateMessages.h"
#include "tests/database/ImageRootFixture.h"

#include "core/BinaryFields.h"
#include "platform/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vx::test;

// A file layer whose listing of one folder fails, as a share that drops out for a moment.
class FlakyRescan : public CWorkerThreadGetPatList {
public:
    // Compared as a whole string, so it must be spelled the way the walk builds its paths: the
    // root, forward slashes, no slash at the end. Just this folder's own listing fails; its parent
    // still names it.
    QString failing;
    DWORD ListFolder(const QString& folder, std::vector<vx::FindEntry>& entries) override
    {
        if (folder == failing)
            return ERROR_ACCESS_DENIED;
        return CWorkerThreadGetPatList::ListFolder(folder, entries);
    }
};

// The paths are kept as sets, so two messages for one study count once and the order of writing
// plays no part.
struct Messages {
    std::set<QString> adds;
    std::set<QString> deletes;
    int others = 0;
};

// The type number in the file name picks the class: 02 is an ADD, 06 a DELETE. The files stay in
// place, because some tests hand them to ProcessStateMsg afterwards. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
Messages ReadMessages()
{
    Messages m;
    for (const QString& name : MessageFiles()) {
        const QString path = ServerStatus() + u'/' + name;
        if (name.startsWith(QStringLiteral("ss_02_"))) {
            AddItem add;
            EXPECT_TRUE(add.ReadMessage(path));
            // ADDs posted by MakeKnown carry another source and would fail here, so a master pass
            // must have consumed them first.
            EXPECT_EQ(add.GetSource(), STUDYSTATE_SOURCE_RESCAN);
            m.adds.insert(add.m_strStudyPath);
        } else if (name.startsWith(QStringLiteral("ss_06_"))) {
            DeleteItem del;
            EXPECT_TRUE(del.ReadMessage(path));
            m.deletes.insert(del.m_strStudyPath);
        } else {
            ++m.others;
        }
    }
    return m;
}

class Rescan : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = SandboxImageRoot();
        QDir().mkpath(ServerStatus());
        db = std::make_unique<CImageRootDatabase>(root);
        db->SetGoneLookAgainMs(0);   // a study found gone is dropped at the master's first look
        // Without a begun period the number 0 used by the stepped-down test would not be known to
        // be out of date.
        db->BeginMasterPeriod();
    }

    // The master learns of the studies through ADD messages.
    void MakeKnown(std::initializer_list<const TinyWritten*> studies)
    {
        for (const TinyWritten* t : studies)
            Post<AddItem>(QStringLiteral("OTHERPC"), STUDYSTATE_SOURCE_CD, t->path, root);
        StateMsgPassResult r;
        // A failed ASSERT in this helper leaves the helper only; the calling test goes on.
        ASSERT_FALSE(db->ProcessStateMsg(&r));
        // With the folder empty again, whatever ReadMessages finds later was written by the
        // rescan.
        ASSERT_TRUE(MessageFiles().isEmpty());
        for (const TinyWritten* t : studies)
            ASSERT_GE(db->FindStudy(t->path), 0) << t->path.toStdString();
    }

    // Call this after the last master pass, since the worker is given the study lists as they
    // stand now, and before changing single settings, since it overwrites them.
    void Prepare(CWorkerThreadGetPatList& w)
    {
        w.m_csImageRoot = root;
        w.m_aPatients = db->Patients();
        w.m_aStudies = db->Studies();
        w.m_pProgress = &db->Progress();
        w.m_dwRefreshMs = 0;
        // Raw data announcements then follow each other without the pauses that
        // NewRawFilesAreAnnouncedAtAPace measures.
        w.m_bPaceAdds = false;
        // A running rescan shows this same total. Starting from it rather than from 0 means that a
        // 0 at the end was put there by the worker.
        db->Progress().nFoldersTotal = 1000000;
        // Records the total at each call, so a test can check the course of the progress and not
        // just its end.
        w.m_fnDBChanged = [this] { totals.push_back(db->Progress().nFoldersTotal); };
        w.m_fnNotify = [this](const DatabaseNotice& notice) { notes << notice.text; };
    }

    QString root;
    std::unique_ptr<CImageRootDatabase> db;
    std::vector<std::int32_t> totals;
    QStringList notes;
};

// Five studies cover the cases: RA is known and present, RD known but removed, RE known but
// unlistable, RB and RC new. RB and RC must give ADDs and RD the one DELETE. RE gives neither,
// because a failed listing does not prove that a study is gone.
TEST_F(Rescan, AnnouncesNewStudiesAndReportsOnlyConfirmedGoneOnes)
{
    const TinyWritten known = WriteTinyStudy(QStringLiteral("RA"));
    const TinyWritten stale = WriteTinyStudy(QStringLiteral("RD"));
    const TinyWritten hidden = WriteTinyStudy(QStringLiteral("RE"));
    MakeKnown({&known, &stale, &hidden});
    // Removed after MakeKnown, so the master still lists the study while its folder is missing.
    ASSERT_TRUE(QDir(stale.folder).removeRecursively());
    const TinyWritten newer = WriteTinyStudy(QStringLiteral("RB"), QDate(2024, 2, 1));
    const TinyWritten other = WriteTinyStudy(QStringLiteral("RC"), QDate(2023, 5, 2));

    FlakyRescan w;
    Prepare(w);
    w.failing = root + QStringLiteral("/RE");
    w.Go();
    const Messages m = ReadMessages();
    EXPECT_EQ(m.adds, (std::set<QString>{newer.path, other.path}));
    EXPECT_EQ(m.deletes, (std::set<QString>{stale.path}));
    EXPECT_EQ(m.others, 0);
    EXPECT_EQ(w.m_aUnlistable, QStringList{w.failing});
    EXPECT_EQ(notes.size(), 1);
    ASSERT_GE(totals.size(), 2u);
    // The total must have been positive at some report and 0 at the last one, which is how the end
    // of a rescan is told.
    EXPECT_GT(*std::max_element(totals.begin(), totals.end()), 0);
    EXPECT_EQ(totals.back(), 0);
    EXPECT_EQ(db->Progress().nFoldersDone, 0);

    // The master applies them; a second walk then finds nothing to say.
    StateMsgPassResult r;
    ASSERT_FALSE(db->ProcessStateMsg(&r));
    EXPECT_TRUE(MessageFiles().isEmpty());
    EXPECT_EQ(db->FindStudy(stale.path), -1);
    ASSERT_GE(db->FindStudy(newer.path), 0);
    EXPECT_EQ(db->Studies()[db->FindStudy(newer.path)].m_nState, 0);
    // A plain worker this time, so RE can be listed again.
    CWorkerThreadGetPatList again;
    Prepare(again);
    again.Go();
    EXPECT_TRUE(MessageFiles().isEmpty());
    // RA, RB, RC and RE; RD is gone from the disk.
    EXPECT_EQ(again.m_nImageFolders, 4);
}

// RF has a foreign maker, RG lacks the checksum, and RH is an acceptable study that must not be
// reported.
TEST_F(Rescan, FoldersOfOtherMakersAreToldOnceWithTheReason)
{
    vx::studygen::StudySpec foreign = TinyStudy(QStringLiteral("RF"));
    foreign.manufacturer = QStringLiteral("Othermaker Imaging");
    const QString foreignFolder = WriteGeneratedStudy(foreign);
    vx::studygen::StudySpec unsigned_ = TinyStudy(QStringLiteral("RG"));
    unsigned_.checksum = vx::studygen::ChecksumKind::Missing;
    const QString unsignedFolder = WriteGeneratedStudy(unsigned_);
    WriteTinyStudy(QStringLiteral("RH"));

    std::map<QString, QStringList> told;
    // The record of folders already told outlives a single worker, so it is emptied first;
    // otherwise an earlier walk could silence this one.
    vx::store::ForgetRefusedFolders();
    vx::store::SetRefusedFolderHook([&](const QString& folder, const QString& reason) { told[folder] << reason; });
    // Each walk has a new worker, which shows that the "told once" rule does not depend on the
    // worker's own state.
    for (int walk = 0; walk < 2; ++walk) {
        CWorkerThreadGetPatList w;
        Prepare(w);
        w.Go();
    }
    // The hook holds a reference to the local map and must be taken out before the map goes away.
    vx::store::SetRefusedFolderHook({});
    // Checked before the lookups below, because operator[] on a map adds an entry for a missing
    // folder. Two entries also mean that RH was not reported.
    ASSERT_EQ(told.size(), 2u);
    ASSERT_EQ(told[foreignFolder].size(), 1) << "told once, not at every walk";
    EXPECT_EQ(told[foreignFolder][0], QStringLiteral("its images come from another maker (Othermaker Imaging)"));
    ASSERT_EQ(told[unsignedFolder].size(), 1);
    EXPECT_EQ(told[unsignedFolder][0], QStringLiteral("its images carry no Corvane header checksum"));
}

// The new study RO would give an ADD under a current master, so the empty message folder shows
// that the period check held it back.
TEST_F(Rescan, AWorkerWhoseMasterSteppedDownWritesNothing)
{
    WriteTinyStudy(QStringLiteral("RO"));
    const std::uint64_t period = 0;   // before the period the fixture began
    CWorkerThreadGetPatList w;
    Prepare(w);
    w.m_fnStillCurrentMaster = [this, period] { return db->IsCurrentMasterPeriod(period); };
    w.Go();
    EXPECT_TRUE(MessageFiles().isEmpty());
    // Even a worker that writes no messages takes the total of 1000000 set by Prepare back to 0.
    EXPECT_EQ(db->Progress().nFoldersTotal, 0);
}

// Names of the files in `folder` opened while `run` ran, as the kernel reports them.
QStringList FilesOpenedDuring(const QString& folder, const std::function<void()>& run)
{
    // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for further events.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The watch must stand before the run starts. It covers the folder and its direct entries, not
    // what lies deeper.
    EXPECT_GE(::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    run();
    QStringList names;
    // Aligned because the bytes are read through inotify_event pointers.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // Opening the watched folder itself, as a listing does, gives an event without a name;
            // it is left out.
            if (e->len > 0)
                names << QString::fromLocal8Bit(e->name);
            // Events vary in size: the header is followed by len bytes of padded name. With a
            // 16-byte header and len 32 the next event starts 48 bytes on.
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return names;
}

// The record count is a 32-bit number at offset 64, right behind the 64-byte title.
std::int32_t CacheCount(const QString& folder)
{
    const QByteArray bytes = FileBytes(folder + u'/' + kQuickRawDirFileName);
    vx::BinaryReader in(bytes);
    std::int32_t count = -1;
    in.Seek(64);
    in.ReadInt32(count);
    return count;
}

// Three walks over one date folder: the first builds the summary, the second must manage with it
// alone, and the third meets a second raw file and must rebuild it.
TEST_F(Rescan, RawFoldersAreReadOnceThroughTheirSummary)
{
    const TinyWritten raw = WriteTinyStudy(QStringLiteral("RW"), QDate(2024, 1, 15), true);
    // The summary lies in the date folder, one level above the study's own folder, and covers the
    // raw files of that day.
    const QString day = QFileInfo(raw.folder).path();
    {
        CWorkerThreadGetPatList w;
        Prepare(w);
        w.Go();
        EXPECT_EQ(ReadMessages().adds, std::set<QString>{raw.path});
        EXPECT_EQ(CacheCount(day), 1);
    }
    StateMsgPassResult r;
    ASSERT_FALSE(db->ProcessStateMsg(&r));
    ASSERT_GE(db->FindStudy(raw.path), 0);
    EXPECT_EQ(db->Studies()[db->FindStudy(raw.path)].m_szFileType, QStringLiteral("RAW_CT"));

    // Every file known: not one file of the folder is opened.
    const QStringList opened = FilesOpenedDuring(day, [&] {
        CWorkerThreadGetPatList w;
        Prepare(w);
        w.Go();
        // Shows that the walk did reach the raw file; without this, an empty list of opened files
        // could also mean that the folder was skipped.
        EXPECT_EQ(w.m_nRawFiles, 1);
    });
    EXPECT_TRUE(opened.isEmpty()) << opened.join(u' ').toStdString();
    EXPECT_TRUE(MessageFiles().isEmpty());

    // A second raw file: the summary no longer matches the folder and is rebuilt for both.
    const TinyWritten second = WriteTinyStudy(QStringLiteral("RW"), QDate(2024, 1, 15), true);
    // Both files must share a date folder, or there would be two summaries of one record each.
    ASSERT_EQ(QFileInfo(second.folder).path(), day);
    CWorkerThreadGetPatList w;
    Prepare(w);
    w.Go();
    // The first file is in the rebuilt summary but already known to the master, so it is not
    // announced again.
    EXPECT_EQ(ReadMessages().adds, std::set<QString>{second.path});
    EXPECT_EQ(CacheCount(day), 2);
}

TEST_F(Rescan, APipeOrALinkInPlaceOfTheRawSummaryNeitherStallsNorLeadsOutside)
{
    const TinyWritten raw = WriteTinyStudy(QStringLiteral("RW"), QDate(2024, 1, 15), true);
    const QString day = QFileInfo(raw.folder).path();
    const QByteArray cache = QFile::encodeName(day + u'/' + kQuickRawDirFileName);
    // Opening a pipe for reading blocks until a writer comes, so a worker that simply opened the
    // summary would hang here.
    ASSERT_EQ(::mkfifo(cache.constData(), 0600), 0);
    {
        CWorkerThreadGetPatList w;
        Prepare(w);
        // Runs on a thread of its own so that the test can notice a hang.
        auto done = std::async(std::launch::async, [&] { w.Go(); });
        if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            // A reader stuck on the pipe is let go, so that the test ends.
            const int fd = ::open(cache.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            ADD_FAILURE() << "the rescan waits on the pipe";
        }
        // The worker must have finished before it is destroyed and before its messages are read.
        done.wait();
    }
    EXPECT_EQ(ReadMessages().adds, std::set<QString>{raw.path});
    // The pipe has been replaced by a regular file.
    EXPECT_TRUE(QFileInfo(QFile::decodeName(cache)).isFile());
    EXPECT_EQ(CacheCount(day), 1);
    StateMsgPassResult r;
    // Makes the first study known and clears its ADD, so that the next ReadMessages shows the
    // later study alone.
    ASSERT_FALSE(db->ProcessStateMsg(&r));

    // A link to a file outside the root beside a new study: the summary is read from the files and replaces the
    // link, not its target.
    const TinyWritten later = WriteTinyStudy(QStringLiteral("RW"), QDate(2024, 2, 1), true);
    const QString laterDay = QFileInfo(later.folder).path();
    const QString outside = WriteOutsideFile();
    ASSERT_TRUE(QFile::link(outside, laterDay + u'/' + kQuickRawDirFileName));
    CWorkerThreadGetPatList w;
    Prepare(w);
    w.Go();
    EXPECT_EQ(ReadMessages().adds, std::set<QString>{later.path});
    EXPECT_FALSE(QFileInfo(laterDay + u'/' + kQuickRawDirFileName).isSymLink());
    EXPECT_EQ(CacheCount(laterDay), 1);
    EXPECT_TRUE(OutsideFileIntact(outside));
}

// Newer dates are walked first, so the 0.25 mm file of February is announced before the 0.3 mm
// file of January, and the 4 s pause falls between the two messages.
TEST_F(Rescan, NewRawFilesAreAnnouncedAtAPace)
{
    // Fine raw data (voxel below 0.29 mm) holds the next announcement back 4 s, coarser data 0.5 s.
    struct Raw {
        QDate day;
        double voxel;
    } raws[] = {{QDate(2024, 2, 1), 0.25}, {QDate(2024, 1, 1), 0.3}};
    for (const Raw& raw : raws) {
        vx::studygen::StudySpec spec = TinyStudy(QStringLiteral("PC"), raw.day, true);
        spec.phantom.voxelSizeMm = raw.voxel;
        WriteGeneratedStudy(spec);
    }
    CWorkerThreadGetPatList w;
    Prepare(w);
    // Set after Prepare, which turns the pacing off.
    w.m_bPaceAdds = true;
    const DWORD start = GetTickCount();
    w.Go();
    const DWORD elapsed = GetTickCount() - start;
    // The sequence in a message's name is the tick count when it was written.
    QStringList adds = MessageFiles();
    ASSERT_EQ(adds.size(), 2);
    std::vector<DWORD> ticks;
    // Field 4 is the hexadecimal sequence: "0000abcd" gives 43981.
    for (const QString& name : adds)
        ticks.push_back(GetFileNameField(name, 4).toUInt(nullptr, 16));
    std::sort(ticks.begin(), ticks.end());
    EXPECT_GE(ticks[1] - ticks[0], 3900u);
    // The pause also follows the last announcement: 4 s + 0.5 s = 4.5 s, less 100 ms of tolerance.
    EXPECT_GE(elapsed, 4400u);
    EXPECT_LT(elapsed, 20000u);
}

// The key sets the order, lowest first. A study folder gets its date negated, so newer ones lead,
// and 0 without a valid date. Each date folder also gets a "RAW_" entry with 100000000 added,
// which puts raw data behind all the study folders: 20240301 gives 79759699, and 20240115 gives
// 79759885.
TEST(RescanWalk, OrderAndWhatTheWalkSkips)
{
    const QString root = SandboxImageRoot();
    for (const char* folder : {"P1/20240115/s1", "P1/20240115/s2", "P1/20240115/Output", "P1/20240115/s3_WRITING",
                               "P1/20240115/s4", "P1/20240301/s5", "P2/x/s6", "(ServerStatus)/20240101/s7",
                               "P1/(ServerStatus)/s8"})
        QDir().mkpath(root + u'/' + QString::fromLatin1(folder));
    // A study being written is marked either in its own folder name, like s3, or by a file of that
    // name beside it, like this one for s4. Both are skipped.
    QFile marker(root + QStringLiteral("/P1/20240115/s4_WRITING"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    CWorkerThreadGetPatList w;
    w.m_csImageRoot = root;
    CWorkerThreadGetPatList::FolderList folders;
    w.BuildPatListItems(root, 0, folders);
    // Compared as a sequence, so the order of equal keys counts too: s1 before s2.
    std::vector<std::pair<std::int64_t, QString>> got(folders.begin(), folders.end());
    const std::vector<std::pair<std::int64_t, QString>> expected = {
        {-20240301, root + "/P1/20240301/s5"},
        {-20240115, root + "/P1/20240115/s1"},
        {-20240115, root + "/P1/20240115/s2"},
        {0, root + "/P2/x/s6"},
        {100000000 - 20240301, "RAW_" + root + "/P1/20240301"},
        {100000000 - 20240115, "RAW_" + root + "/P1/20240115"},
        {100000000, "RAW_" + root + "/P2/x"},
    };
    EXPECT_EQ(got, expected);
}

TEST(RescanProgress, SecondsLeftIn64Bits)
{
    // 50 of 200 folders took 100000 ms, or 2000 ms each; the 150 left need 300 s.
    EXPECT_EQ(RescanSecondsLeft(100000, 200, 50), 300);
    // With no folder done there is no rate to divide by, and the answer is 0.
    EXPECT_EQ(RescanSecondsLeft(100000, 200, 0), 0);
    // About 1.2e13 s would be left, which is capped at the largest 32-bit number.
    EXPECT_EQ(RescanSecondsLeft(4000000000LL, 3000000, 1), 2147483647);
    // The intermediate product, 3e9 ms times 1e9 folders, is 3e18: far beyond 32 bits but within
    // 64.
    EXPECT_EQ(RescanSecondsLeft(3000000000LL, 2000000000, 1000000000), 3000000);
}

// --- The summary file itself ---------------------------------------------------------------------------------

std::vector<CRawDataInfo> TwoRecords(const QString& folder)
{
    std::vector<CRawDataInfo> records(2);
    for (int i = 0; i < 2; ++i) {
        CRawDataInfo& r = records[i];
        r.m_csPatientName = QStringLiteral("Name^%1").arg(i);
        r.m_csPatientId = QStringLiteral("ID%1").arg(i);
        r.m_csModality = QStringLiteral("CT");
        r.m_dFieldOfView = 80.5;
        r.m_dKvp = 90;
        // Differs between the records (0.25 and 1.25), so that swapped or repeated records show
        // up.
        r.m_dPixelSpacing = 0.25 + i;
        r.m_nDataType = 0;
        r.m_szFilePath = folder + QStringLiteral("/file%1").arg(i);
    }
    return records;
}

TEST(QuickRawDir, RoundTripAndTitleFourBytesIn)
{
    const QString root = QStringLiteral("/r");
    const QString folder = root + QStringLiteral("/P/20240115");
    const QByteArray bytes = EncodeQuickRawDir(TwoRecords(folder), 2, root);
    std::vector<CRawDataInfo> read;
    ASSERT_EQ(DecodeQuickRawDir(bytes, 2, root, folder, read), QuickRawDirResult::Ok);
    ASSERT_EQ(read.size(), 2u);
    // The file stores paths relative to the root with backslashes; decoding gives back the full
    // path with forward slashes.
    EXPECT_EQ(read[1].m_szFilePath, folder + QStringLiteral("/file1"));
    EXPECT_EQ(read[1].m_csPatientName, QStringLiteral("Name^1"));
    EXPECT_DOUBLE_EQ(read[0].m_dFieldOfView, 80.5);
    EXPECT_DOUBLE_EQ(read[1].m_dPixelSpacing, 1.25);

    QByteArray shifted = bytes;
    // Four spaces and the first 60 title bytes fill the same 64 bytes, so the count and the
    // records stay where they were.
    shifted.replace(0, 64, QByteArray(4, ' ') + bytes.left(60));
    read.clear();
    EXPECT_EQ(DecodeQuickRawDir(shifted, 2, root, folder, read), QuickRawDirResult::Ok);

    read.clear();
    // The second argument is the number of raw files expected. The file holds 2, so 3 marks it as
    // out of date rather than damaged.
    EXPECT_EQ(DecodeQuickRawDir(bytes, 3, root, folder, read), QuickRawDirResult::CountDiffers);
    // Two records for three files are not written out: just the 64-byte title and the 4-byte count
    // remain.
    EXPECT_EQ(EncodeQuickRawDir(TwoRecords(folder), 3, root).size(), 68);
}

TEST(QuickRawDir, DamagedFilesAreRefusedWithoutReadingPastTheirEnd)
{
    const QString root = QStringLiteral("/r");
    const QString folder = root + QStringLiteral("/P/20240115");
    const QByteArray bytes = EncodeQuickRawDir(TwoRecords(folder), 2, root);
    // Every shorter file, each in a buffer of its own size so that the sanitizer sees an over-read.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        std::vector<char> exact(bytes.constData(), bytes.constData() + n);
        std::vector<CRawDataInfo> read;
        const QuickRawDirResult result = DecodeQuickRawDir(QByteArrayView(exact.data(), n), 2, root, folder, read);
        EXPECT_NE(result, QuickRawDirResult::Ok) << n;
        // A file cut in the second record must not hand out the first one either.
        EXPECT_TRUE(read.empty());
    }
    struct Case {
        const char* what;
        QString path;
    } paths[] = {{"leaves the root", QStringLiteral("\\..\\..\\etc\\passwd")},
                 {"another folder", QStringLiteral("\\P\\20240116\\file0")},
                 {"not relative", QStringLiteral("P\\20240115\\file0")},
                 {"a drive", QStringLiteral("\\C:\\x")}};
    for (const Case& c : paths) {
        std::vector<CRawDataInfo> records = TwoRecords(folder);
        QByteArray damaged = EncodeQuickRawDir(records, 2, root);
        const QByteArray good = QByteArray("\\P\\20240115\\file1");
        const QByteArray bad = c.path.toUtf8();
        // The last match is the path of the second record, so the first record stays valid and the
        // refusal must come from this one.
        const qsizetype at = damaged.lastIndexOf(good);
        // A text that is not found gives -1, and the replacement below would then start before the
        // buffer.
        ASSERT_GT(at, 4);
        // A text is stored as a 4-byte length and its bytes, so both are replaced together.
        damaged.replace(at - 4, 4 + good.size(), QByteArray(4, '\0') + bad);
        const std::uint32_t n = static_cast<std::uint32_t>(bad.size());
        // Writes the new length with the lowest byte first: the 5 bytes of the drive path give 05
        // 00 00 00. With a correct length the file is well formed, and the path alone is the
        // reason to refuse it.
        for (int k = 0; k < 4; ++k)
            damaged[at - 4 + k] = static_cast<char>((n >> (8 * k)) & 0xFF);
        std::vector<CRawDataInfo> read;
        EXPECT_EQ(DecodeQuickRawDir(damaged, 2, root, folder, read), QuickRawDirResult::Damaged) << c.what;
    }
    // A text length beyond the file.
    QByteArray huge = bytes;
    // Offset 68 follows the title and the count, so this is the length of the first record's first
    // text. It becomes 0x7F7F7F7F, or 2139062143, which is still positive as a signed number and
    // has to be refused by comparing it with the bytes left.
    for (int k = 0; k < 4; ++k)
        huge[68 + k] = static_cast<char>(0x7F);
    std::vector<CRawDataInfo> read;
    EXPECT_EQ(DecodeQuickRawDir(huge, 2, root, folder, read), QuickRawDirResult::Damaged);
}

} // namespace
