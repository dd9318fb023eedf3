// The work-up name file, the Preview's status file and the work-up folders on a generated study folder.
#include "core/KORLog.h"
#include "database/store/PrivateWorkingCopy.h"
#include "database/store/WorkupFolders.h"
#include "platform/Places.h"
#include "database/store/WorkupInfoFile.h"
#include "database/store/WorkupLock.h"
#include "platform/DateTime.h"
#include "platform/ReplaceFile.h"
#include "screens/preview/model/PreviewStatusFile.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "volume/StatusFileHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::workup;

namespace {

QByteArray Int32(std::int32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QDateTime kWhen(QDate(2011, 7, 12), QTime(14, 30));

TEST(WorkupInfoFile, GoldenBytesAndRewriteOverAnOlderHeader)
{
    // New file: the 3.0 title at byte 0, then the counted name and date.
    const QByteArray fresh = EncodeWorkupInfo({}, QStringLiteral("Plan \u00e9"), FormatWorkupDate(kWhen));
    const QByteArray expected = QByteArray("Lumora Workup Statusfile Version 3.0").leftJustified(64, ' ')
                              + Int32(7) + "Plan \xc3\xa9" + Int32(24) + "2011-07-12 (Tue) 14:30 h";
    EXPECT_EQ(fresh, expected);

    // A 2.0 title 4 bytes into the header stays byte for byte; a shorter name leaves the old tail after the date.
    const QByteArray oldHeader = QByteArray("abcd") + QByteArray("Lumora Workup Statusfile Version 2.0").leftJustified(60, '#');
    const QByteArray old = oldHeader + Int32(12) + "A longer one" + Int32(3) + "xyz" + "TAIL";
    const QByteArray rewritten = EncodeWorkupInfo(old, QStringLiteral("B"), QStringLiteral("d"));
    EXPECT_EQ(rewritten, oldHeader + Int32(1) + "B" + Int32(1) + "d" + old.mid(64 + 10));
    WorkupInfo info;
    ASSERT_TRUE(DecodeWorkupInfo(rewritten, info));
    EXPECT_EQ(info.name, QStringLiteral("B"));
    EXPECT_EQ(info.dateText, QStringLiteral("d"));
}

TEST(WorkupInfoFile, DateTextUnderAnyLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatWorkupDate(kWhen), QStringLiteral("2011-07-12 (Tue) 14:30 h"));
    EXPECT_EQ(ParseWorkupDate(QStringLiteral("2011-07-12 (Tue) 14:30 h")), kWhen);
    QLocale::setDefault(saved);
    EXPECT_FALSE(ParseWorkupDate(QStringLiteral("2011-07-12 (Tue) 14:3")).isValid());   // 21 characters
    EXPECT_FALSE(ParseWorkupDate(QStringLiteral("2011-13-12 (Tue) 14:30 h")).isValid());
}

TEST(WorkupInfoFile, LongNamesAreCutAtACharacterBoundary)
{
    const QString name = QString(1023, u'a') + QStringLiteral("\u00e9\u00e9");   // 1023 + 2 + 2 bytes
    EXPECT_EQ(FitWorkupName(name), QString(1023, u'a'));
    const QString emoji = QString(1022, u'a') + QString::fromUtf8("\xf0\x9f\x98\x80");   // 1022 + 4 bytes
    EXPECT_EQ(FitWorkupName(emoji), QString(1022, u'a'));
    WorkupInfo info;
    ASSERT_TRUE(DecodeWorkupInfo(EncodeWorkupInfo({}, name, QStringLiteral("d")), info));
    EXPECT_EQ(info.name, QString(1023, u'a'));
}

TEST(WorkupInfoFile, DamagedFilesAreRefusedWithoutOverRead)
{
    const QByteArray title = StatusFileHeader::Make("Lumora Workup Statusfile Version 3.0");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"title cut", title.left(40)},
        {"no name length", title},
        {"negative name length", title + Int32(-5) + "abc"},
        {"name length above 1024", title + Int32(1025) + QByteArray(1025, 'a') + Int32(0)},
        {"name beyond the data", title + Int32(20) + "short"},
        {"no date length", title + Int32(1) + "a"},
        {"negative date length", title + Int32(1) + "a" + Int32(-1)},
        {"date length above 128", title + Int32(1) + "a" + Int32(129) + QByteArray(129, '1')},
        {"date beyond the data", title + Int32(1) + "a" + Int32(10) + "12"},
        {"foreign title", StatusFileHeader::Make("Lumora Workup Statusfile Version 4.0") + Int32(0) + Int32(0)},
        {"huge length", title + Int32(0x7fffffff)},
    };
    for (const auto& c : cases) {
        WorkupInfo info{QStringLiteral("kept"), QStringLiteral("kept")};
        EXPECT_FALSE(DecodeWorkupInfo(c.bytes, info)) << c.what;
        EXPECT_EQ(info.name, QStringLiteral("kept")) << c.what;
    }
    WorkupInfo info;
    EXPECT_TRUE(DecodeWorkupInfo(title + Int32(1024) + QByteArray(1024, 'a') + Int32(128) + QByteArray(128, '1'), info));
}

TEST(WorkupInfoFile, FilesOnDiskAreReadRepairedAndWrittenWhole)
{
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/w");
    QDir().mkpath(folder);
    const QString path = WorkupInfoPath(folder);
    EXPECT_FALSE(IsValidWorkupInfo(path));
    EXPECT_EQ(ReadWorkupInfo(path, kWhen).name, QStringLiteral("No Name"));
    EXPECT_EQ(ReadWorkupInfo(path, kWhen).dateText, QStringLiteral("2011-07-12 (Tue) 14:30 h"));

    EXPECT_EQ(WriteWorkupInfo(folder, QStringLiteral("Long name here"), kWhen), InfoWrite::Written);
    EXPECT_EQ(WriteWorkupInfo(folder, QStringLiteral("Short"), kWhen.addDays(1)), InfoWrite::Written);
    EXPECT_TRUE(IsValidWorkupInfo(path));
    EXPECT_EQ(ReadWorkupInfo(path).name, QStringLiteral("Short"));
    EXPECT_EQ(ReadWorkupInfo(path).dateText, QStringLiteral("2011-07-13 (Wed) 14:30 h"));
    EXPECT_EQ(ReadAll(path).size(), 64 + 4 + 14 + 4 + 24);   // not shortened
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));

    WriteAll(path, "not a work-up file at all, not a work-up file at all, not a work-up file");
    EXPECT_EQ(WriteWorkupInfo(folder, QStringLiteral("x"), kWhen), InfoWrite::ForeignTitle);
    EXPECT_EQ(ReadAll(path).left(5), QByteArray("not a"));
}

// --- Preview status file ---------------------------------------------------------------------------------------------

vx::preview::PreviewState SampleState()
{
    vx::preview::PreviewState state;
    for (int s = 0; s < 4; ++s) {
        auto& slot = state.views[s];
        slot.mode = {1, s % 3, vx::preview::kPreviewSlots[s]};
        slot.filterMode = s;
        for (int i = 0; i < 9; ++i)
            slot.windowLevel.aPairs[i] = {static_cast<std::int16_t>(100 * s + i + 2), static_cast<std::int16_t>(-i)};
    }
    state.scanFieldRemoved = 1;
    state.mandible = 0;
    return state;
}

TEST(PreviewStatusFile, GoldenBytesAndTitleAtByteFour)
{
    const QByteArray bytes = vx::preview::EncodePreviewStatus(SampleState());
    ASSERT_EQ(bytes.size(), 226);
    EXPECT_EQ(bytes.left(64), QByteArray("Lumora Preview Window Statusfile Version 5.0").leftJustified(64, ' '));
    // Slot 29 at 64: mode 1, jaw 0, slot 29, filter 0, then pairs {2, 0}, {3, -1}...
    EXPECT_EQ(bytes.mid(64, 20), Int32(1) + Int32(0) + Int32(29) + Int32(0) + QByteArray("\x02\x00\x00\x00", 4));
    EXPECT_EQ(bytes.mid(104 + 8, 4), Int32(28));
    EXPECT_EQ(bytes.mid(184 + 36, 4), QByteArray("\x33\x01\xfb\xff", 4));   // slot 26: sixth pair {307, -5}
    EXPECT_EQ(bytes.mid(224), QByteArray("\x01\x00", 2));

    vx::preview::PreviewState read;
    ASSERT_TRUE(vx::preview::DecodePreviewStatus(bytes, read));
    EXPECT_EQ(vx::preview::EncodePreviewStatus(read).mid(0, 224).mid(64), bytes.mid(64, 160).left(160));
    EXPECT_TRUE(read.flagsRead);
    EXPECT_EQ(read.mandible, 0);

    vx::preview::PreviewState shifted;
    const QByteArray older = QByteArray("\0\0\0\0", 4) + bytes.left(60) + bytes.mid(64);
    ASSERT_TRUE(vx::preview::DecodePreviewStatus(older, shifted));
    EXPECT_EQ(shifted.views[3].mode.nSlot, 26);
}

TEST(PreviewStatusFile, DamagedFilesKeepWhatTheyCannotReplace)
{
    const QByteArray good = vx::preview::EncodePreviewStatus(SampleState());
    QByteArray lowPairs = good;
    lowPairs.replace(64 + 16, 4, QByteArray("\x01\x00\x50\xfb", 4));   // window 1, level -1200
    QByteArray badMode = good;
    badMode.replace(64, 4, Int32(7));
    const struct {
        const char* what;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"empty", {}, false},
        {"foreign title", StatusFileHeader::Make("Lumora Preview Window Statusfile Version 4.0") + good.mid(64), false},
        {"title only", good.left(64), true},
        {"cut in the first pairs", good.left(64 + 21), true},
        {"cut before the flags", good.left(224), true},
        {"low window and level", lowPairs, true},
        {"mode outside the tables", badMode, true},
    };
    for (const auto& c : cases) {
        vx::preview::PreviewState state;
        state.views[0].mode = {0, 2, 29};
        state.views[0].windowLevel.aPairs[0] = {4000, 900};
        state.mandible = 1;
        EXPECT_EQ(vx::preview::DecodePreviewStatus(c.bytes, state), c.accepted) << c.what;
        const std::string what = c.what;
        if (!c.accepted || c.bytes.size() <= 64) {
            EXPECT_EQ(state.views[0].mode.nJaw, 2) << c.what;
            EXPECT_FALSE(state.views[0].filterRead) << c.what;
        }
        if (what == "cut in the first pairs") {
            EXPECT_EQ(state.views[0].windowLevel.aPairs[0].sWindow, 2);
            EXPECT_EQ(state.views[0].windowLevel.aPairs[1].sWindow, 0);   // never read
        }
        if (what == "low window and level") {
            EXPECT_EQ(state.views[0].windowLevel.aPairs[0].sWindow, 4000);
            EXPECT_EQ(state.views[0].windowLevel.aPairs[0].sLevel, 900);
            EXPECT_EQ(state.views[0].windowLevel.aPairs[1].sWindow, 3);
        }
        if (what == "mode outside the tables") {
            EXPECT_EQ(state.views[0].mode.nMode, 0);
            EXPECT_TRUE(state.views[0].filterRead);
        }
        EXPECT_EQ(state.flagsRead, what == "low window and level" || what == "mode outside the tables") << c.what;
    }
}

// --- Work-up folders -------------------------------------------------------------------------------------------------

class WorkupFolders : public ::testing::Test {
protected:
    QString study = vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115/series");
    QString Folder(int n) const { return WorkupFolderPath(study, n); }
    void MakeWorkups(int count)
    {
        for (int n = 1; n <= count; ++n) {
            QDir().mkpath(Folder(n));
            ASSERT_EQ(WriteWorkupInfo(Folder(n), QStringLiteral("W%1").arg(n), kWhen), InfoWrite::Written);
        }
    }
};

TEST_F(WorkupFolders, ListingCountsOnlyExistingFoldersAndReportsOtherFailures)
{
    // A work-up behind a gap (left by a renumbering that failed half-way) is listed all the same; nothing is made.
    for (int n : {1, 2, 4})
        QDir().mkpath(Folder(n));
    QDir().mkpath(study + QStringLiteral("/LoadStatus/Deleted-x"));
    QDir().mkpath(study + QStringLiteral("/LoadStatus/workup005"));   // not a name the program gives
    FolderListing listing = ListWorkupFolders(study);
    ASSERT_TRUE(listing.Ok());
    EXPECT_EQ(listing.saved, 3);
    EXPECT_EQ(listing.folders, (QStringList{Folder(0), Folder(1), Folder(2), Folder(4)}));
    EXPECT_FALSE(QFileInfo::exists(Folder(3)));

    // A work-up that cannot be examined is a failure, not the end of the list.
    WriteAll(Folder(3), "a file where a folder belongs");
    listing = ListWorkupFolders(study);
    EXPECT_FALSE(listing.Ok());
    EXPECT_TRUE(listing.folders.isEmpty());
    EXPECT_EQ(listing.failedPath, Folder(3));

    // A study whose LoadStatus cannot be made (here blocked by a file).
    const QString other = vx::test::SandboxImageRoot() + QStringLiteral("/P/other");
    WriteAll(other + QStringLiteral("/LoadStatus"), "x");
    listing = ListWorkupFolders(other);
    EXPECT_FALSE(listing.Ok());
    EXPECT_TRUE(listing.folders.isEmpty());
}

TEST_F(WorkupFolders, NewNumbersAreTakenByCreatingTheFolder)
{
    MakeWorkups(2);
    const NewWorkup made = CreateWorkupFolder(study, 2);
    EXPECT_EQ(made.number, 3);   // 2 exists already (made elsewhere): the next is taken
    EXPECT_EQ(made.folder, Folder(3));
    EXPECT_TRUE(QFileInfo(Folder(3)).isDir());
    EXPECT_FALSE(CreateWorkupFolder(study, 999).IsMade());
}

TEST_F(WorkupFolders, CopyAndClearKeepOrSkipTheNameFile)
{
    MakeWorkups(1);
    WriteAll(Folder(1) + QStringLiteral("/PreviewScreen.bin"), "preview");
    WriteAll(Folder(0) + QStringLiteral("/PreviewScreen.bin"), "old");
    ASSERT_TRUE(CopyWorkupFiles(Folder(1), Folder(0), true));
    EXPECT_EQ(ReadAll(Folder(0) + QStringLiteral("/PreviewScreen.bin")), QByteArray("preview"));
    EXPECT_FALSE(QFileInfo::exists(Folder(0) + QStringLiteral("/WUInfo.bin")));
    EXPECT_FALSE(CopyWorkupFiles(Folder(5), Folder(0), false));   // no source: failure, nothing deleted
    EXPECT_TRUE(ClearWorkupFiles(Folder(1), true));
    EXPECT_TRUE(QFileInfo::exists(Folder(1) + QStringLiteral("/WUInfo.bin")));
    EXPECT_FALSE(QFileInfo::exists(Folder(1) + QStringLiteral("/PreviewScreen.bin")));
    EXPECT_TRUE(ClearWorkupFiles(Folder(1), false));
    EXPECT_FALSE(QFileInfo::exists(Folder(1)));
}

// A study open to look only works on a copy of its own, outside the image root: filled from the saved work-up (or
// empty), it is the only folder the removal takes; the shared work-ups are never touched by it.
TEST_F(WorkupFolders, PrivateWorkingCopyLivesOutsideTheRootAndOnlyItIsRemoved)
{
    MakeWorkups(1);
    WriteAll(Folder(1) + QStringLiteral("/Contours.bin"), "saved arch");
    WriteAll(Folder(0) + QStringLiteral("/Contours.bin"), "the other workstation's arch");
    const QString copy = MakePrivateWorkingCopy(Folder(1));
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(copy.startsWith(vx::test::SandboxImageRoot())) << copy.toStdString();
    EXPECT_TRUE(IsPrivateWorkingCopy(copy));
    EXPECT_EQ(ReadAll(copy + QStringLiteral("/Contours.bin")), QByteArray("saved arch"));
    EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/WUInfo.bin")));
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QString empty = MakePrivateWorkingCopy(QString());
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_NE(empty, copy);
    EXPECT_TRUE(QDir(empty).isEmpty());

    for (const QString& shared : {Folder(0), Folder(1), study, QString()}) {
        EXPECT_FALSE(IsPrivateWorkingCopy(shared)) << shared.toStdString();
        RemovePrivateWorkingCopy(shared);
    }
    EXPECT_EQ(ReadAll(Folder(0) + QStringLiteral("/Contours.bin")), QByteArray("the other workstation's arch"));
    EXPECT_EQ(ReadAll(Folder(1) + QStringLiteral("/Contours.bin")), QByteArray("saved arch"));
    // A link put into the copy is removed as a link.
    ASSERT_TRUE(QFile::link(Folder(1), copy + QStringLiteral("/linked")));
    RemovePrivateWorkingCopy(copy);
    RemovePrivateWorkingCopy(empty);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_EQ(ReadAll(Folder(1) + QStringLiteral("/Contours.bin")), QByteArray("saved arch"));

    // A saved work-up that cannot be read gives no copy, and nothing is left behind.
    const QStringList before = QDir(vx::Places::TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(MakePrivateWorkingCopy(Folder(7)).isEmpty());
    EXPECT_EQ(QDir(vx::Places::TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// Work-up files are outside input: only regular files are copied, never through a link and never beyond the size of
// their kind; what is refused is left out and the rest of the work-up is copied.
TEST_F(WorkupFolders, CopyTakesOnlyRegularFilesWithinTheirSize)
{
    MakeWorkups(1);
    WriteAll(Folder(1) + QStringLiteral("/PreviewScreen.bin"), "preview");
    WriteAll(Folder(1) + QStringLiteral("/Rot.bin"), "rotation");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Folder(1) + QStringLiteral("/Contours.bin")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Folder(1) + QStringLiteral("/Params.bin")));
    ASSERT_TRUE(QFile::link(Folder(1) + QStringLiteral("/Rot.bin"), Folder(1) + QStringLiteral("/VOI_CC_MIP.bin")));
    {
        QFile sparse(Folder(1) + QStringLiteral("/ZCFMeas.bin"));   // far beyond any measurement file
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(MaxWorkupFileBytes(QStringLiteral("ZCFMeas.bin")) + 1));
    }
    ASSERT_TRUE(CopyWorkupFiles(Folder(1), Folder(0), true));
    EXPECT_EQ(QDir(Folder(0)).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("PreviewScreen.bin"), QStringLiteral("Rot.bin")}));
    EXPECT_EQ(ReadAll(Folder(0) + QStringLiteral("/Rot.bin")), QByteArray("rotation"));

    EXPECT_LT(MaxWorkupFileBytes(QStringLiteral("PreviewScreen.bin")), MaxWorkupFileBytes(QStringLiteral("MdRad.bin")));
    EXPECT_EQ(MaxWorkupFileBytes(QStringLiteral("VOI_RL_RAD.bin")), MaxWorkupFileBytes(QStringLiteral("MxMip.bin")));
    EXPECT_EQ(MaxWorkupFileBytes(QStringLiteral("Other.bin")), kMaxOtherWorkupFileBytes);
}

// What a crash left set aside is removed at a later start, once it is a day old, and only what this workstation set
// aside (recorded in its own record).
TEST_F(WorkupFolders, LeftoverSetAsideWorkupsAreRemovedAfterADay)
{
    const QString loadStatus = study + QStringLiteral("/LoadStatus");
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    WriteAll(Folder(0) + QStringLiteral("/Rot.bin"), "old");
    const QString aside = SetWorkupFilesAside(Folder(0)).path;
    ASSERT_FALSE(aside.isEmpty());
    const QString foreign = loadStatus + QStringLiteral("/Deleted-of-another-workstation");
    WriteAll(foreign + QStringLiteral("/Rot.bin"), "theirs");

    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 0);   // just set aside: its own clean-up may still be at work
    EXPECT_TRUE(QFileInfo::exists(aside));
    vx::Clock::AdvanceForTest(qint64(25) * 3600 * 1000);
    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 1);
    EXPECT_FALSE(QFileInfo::exists(aside));
    EXPECT_TRUE(QFileInfo::exists(foreign + QStringLiteral("/Rot.bin")));
    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 0);

    // One removed in order leaves nothing in the record.
    WriteAll(Folder(0) + QStringLiteral("/Rot.bin"), "old");
    const SetAsideWorkup second = SetWorkupFilesAside(Folder(0));
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_TRUE(RemoveSetAsideWorkup(second));
    QDir().mkpath(second.path);   // the same name again, not set aside by this workstation
    vx::Clock::AdvanceForTest(qint64(25) * 3600 * 1000);
    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 0);
    EXPECT_TRUE(QFileInfo::exists(second.path));
    vx::Clock::Reset();
}

namespace {

// Sets the working copy of the study argv[1] aside, writes argv[2] once it has, and waits to be killed before it
// removes it (at most a minute).
VEXA_TEST_HELPER(set_aside_and_wait)
{
    const QString study = QString::fromLocal8Bit(argv[1]);
    if (SetWorkupFilesAside(WorkupFolderPath(study, 0)).IsEmpty())
        return 1;
    QFile marker(QString::fromLocal8Bit(argv[2]));
    if (!marker.open(QIODevice::WriteOnly))
        return 2;
    marker.close();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 3;
}

QStringList SetAsideFolders(const QString& loadStatus)
{
    return QDir(loadStatus).entryList({QStringLiteral("Deleted-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// A working copy set aside is removed in the folder it was set aside in, also when the study's folder has been renamed
// meanwhile and another put in its place (the other is left as it is); what a process left set aside when it was
// killed before removing it goes at the next start, without waiting a day.
TEST_F(WorkupFolders, ASetAsideWorkupGoesWhereverItsStudyWentAndAKilledProcesssAtTheNextStart)
{
    const QString away = study + QStringLiteral("-away");
    WriteAll(Folder(0) + QStringLiteral("/Rot.bin"), "old");
    const SetAsideWorkup aside = SetWorkupFilesAside(Folder(0));
    ASSERT_FALSE(aside.IsEmpty());
    ASSERT_TRUE(QDir().rename(study, away));
    WriteAll(Folder(0) + QStringLiteral("/Rot.bin"), "the other study's");
    QDir().mkpath(study + QStringLiteral("/LoadStatus/") + QFileInfo(aside.path).fileName());
    EXPECT_TRUE(RemoveSetAsideWorkup(aside));
    EXPECT_EQ(SetAsideFolders(away + QStringLiteral("/LoadStatus")), QStringList());
    EXPECT_EQ(SetAsideFolders(study + QStringLiteral("/LoadStatus")), QStringList{QFileInfo(aside.path).fileName()})
        << "the other study's folder of that name stays";
    EXPECT_EQ(ReadAll(Folder(0) + QStringLiteral("/Rot.bin")), QByteArray("the other study's"));
    ASSERT_TRUE(QDir(study).removeRecursively());
    ASSERT_TRUE(QDir().rename(away, study));

    WriteAll(Folder(0) + QStringLiteral("/Rot.bin"), "old");
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/set-aside");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("set_aside_and_wait"), {study, marker}, &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));
    ASSERT_EQ(SetAsideFolders(study + QStringLiteral("/LoadStatus")).size(), 1);
    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 0) << "its process runs: left to its own clean-up";
    vx::test::KillHelper(helper, pid);
    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 1);
    EXPECT_EQ(SetAsideFolders(study + QStringLiteral("/LoadStatus")), QStringList());
    EXPECT_EQ(RemoveLeftoverSetAsides(24 * 3600), 0);
}

// The working copy is emptied at once by moving it aside; the moved files are deleted later by ClearWorkupFiles. A
// folder with sub-folders is cleared in place, keeping them, as ClearWorkupFiles does.
TEST_F(WorkupFolders, SettingTheWorkingCopyAsideEmptiesItAtOnce)
{
    const QString loadStatus = study + QStringLiteral("/LoadStatus");
    auto asideFolders = [&] {
        return QDir(loadStatus).entryList({QStringLiteral("Deleted-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    struct Case {
        const char* what;
        QStringList files;
        QString subFolder;   // empty: none
        bool movedAside;
    } cases[] = {
        {"files", {QStringLiteral("PreviewScreen.bin"), QStringLiteral("Rot.bin"), QStringLiteral(".hidden")}, {}, true},
        {"empty folder", {}, {}, false},
        {"with a sub-folder", {QStringLiteral("Rot.bin")}, QStringLiteral("Keep"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(Folder(0));
        for (const QString& name : c.files)
            WriteAll(Folder(0) + u'/' + name, "old");
        if (!c.subFolder.isEmpty())
            WriteAll(Folder(0) + u'/' + c.subFolder + QStringLiteral("/inside.bin"), "kept");

        const QString aside = SetWorkupFilesAside(Folder(0)).path;
        EXPECT_EQ(!aside.isEmpty(), c.movedAside);
        for (const QString& name : c.files)
            EXPECT_FALSE(QFileInfo::exists(Folder(0) + u'/' + name)) << name.toStdString();
        if (c.movedAside) {
            EXPECT_FALSE(QFileInfo::exists(Folder(0)));
            EXPECT_EQ(QFileInfo(aside).absolutePath(), loadStatus);
            EXPECT_EQ(QDir(aside).entryList(QDir::Files | QDir::Hidden).size(), c.files.size());
            // The listing makes the working copy again, empty, and lists nothing of the moved folder.
            const FolderListing listing = ListWorkupFolders(study);
            EXPECT_EQ(listing.folders, QStringList{Folder(0)});
            EXPECT_TRUE(QDir(Folder(0)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            EXPECT_TRUE(ClearWorkupFiles(aside, false));
        } else if (c.subFolder.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(Folder(0)));
        } else {
            EXPECT_TRUE(QFileInfo::exists(Folder(0) + u'/' + c.subFolder + QStringLiteral("/inside.bin")));
            QDir(Folder(0)).removeRecursively();
        }
        EXPECT_TRUE(asideFolders().isEmpty());
    }
    // A working copy that is a link is neither emptied through it nor set aside: the link goes, what it names keeps
    // its files, and nothing is left beside the work-ups.
    const QString elsewhere = vx::test::SandboxImageRoot() + QStringLiteral("/Elsewhere");
    WriteAll(elsewhere + QStringLiteral("/Rot.bin"), "old");
    ASSERT_TRUE(QFile::link(elsewhere, Folder(0)));
    EXPECT_TRUE(SetWorkupFilesAside(Folder(0)).IsEmpty());
    EXPECT_FALSE(QFileInfo(Folder(0)).isSymLink());
    EXPECT_EQ(ReadAll(elsewhere + QStringLiteral("/Rot.bin")), QByteArray("old"));
    EXPECT_TRUE(asideFolders().isEmpty());
    EXPECT_TRUE(SetWorkupFilesAside(Folder(7)).IsEmpty());   // missing: nothing to do
    EXPECT_TRUE(SetWorkupFilesAside(QString()).IsEmpty());
}

TEST_F(WorkupFolders, DeletingRenumbersTheLaterWorkupsAndStopsAtAFailure)
{
    MakeWorkups(4);
    QStringList folders = ListWorkupFolders(study).folders;
    QString failed;
    ASSERT_TRUE(DeleteWorkup(folders, 2, failed));
    EXPECT_EQ(folders, (QStringList{Folder(0), Folder(1), Folder(2), Folder(3)}));
    EXPECT_EQ(ListWorkupFolders(study).saved, 3);
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(1))).name, QStringLiteral("W1"));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(2))).name, QStringLiteral("W3"));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(3))).name, QStringLiteral("W4"));
    EXPECT_FALSE(QFileInfo::exists(Folder(4)));
    EXPECT_EQ(QDir(study + QStringLiteral("/LoadStatus")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);

    // The rename of a later work-up fails: the ones before it moved, it and those after it stay whole where they
    // were, behind the gap, and are still listed and chosen.
    MakeWorkups(6);
    folders = ListWorkupFolders(study).folders;
    const RenameFolder failOnFive = [&](const QString& from, const QString& to) {
        return from != Folder(5) && RenameFolderOnDisk(from, to);
    };
    EXPECT_FALSE(DeleteWorkup(folders, 1, failed, failOnFive));
    EXPECT_EQ(failed, Folder(5));
    const QStringList left{Folder(0), Folder(1), Folder(2), Folder(3), Folder(5), Folder(6)};
    EXPECT_EQ(folders, left);
    EXPECT_EQ(ListWorkupFolders(study).folders, left);
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(1))).name, QStringLiteral("W2"));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(3))).name, QStringLiteral("W4"));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(5))).name, QStringLiteral("W5"));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(6))).name, QStringLiteral("W6"));
    EXPECT_FALSE(QFileInfo::exists(Folder(4)));
    // A later deletion through the listing closes the gap again.
    ASSERT_TRUE(DeleteWorkup(folders, 3, failed));
    EXPECT_EQ(folders, (QStringList{Folder(0), Folder(1), Folder(2), Folder(3), Folder(4)}));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(3))).name, QStringLiteral("W5"));
}

// Another workstation takes the freed number (by making its folder) while the later work-ups move down: the move
// stops there instead of putting a work-up in place of that folder, into which the other would then save.
TEST_F(WorkupFolders, DeletingStopsAtANumberTakenMeanwhile)
{
    MakeWorkups(3);
    QStringList folders = ListWorkupFolders(study).folders;
    const RenameFolder takenMeanwhile = [&](const QString& from, const QString& to) {
        if (to == Folder(2))
            QDir().mkdir(to);
        return RenameFolderOnDisk(from, to);
    };
    QString failed;
    EXPECT_FALSE(DeleteWorkup(folders, 2, failed, takenMeanwhile));
    EXPECT_EQ(failed, Folder(3));
    EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(3))).name, QStringLiteral("W3"));
    EXPECT_TRUE(QDir(Folder(2)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A saved work-up that is a link to a folder elsewhere is deleted as a link: the folder it points to keeps its files.
TEST_F(WorkupFolders, DeletingAWorkupThatIsALinkKeepsWhatItPointsTo)
{
    const QString elsewhere = vx::test::SandboxImageRoot() + QStringLiteral("/Elsewhere");
    WriteAll(elsewhere + QStringLiteral("/Inside/kept.bin"), "kept");
    ASSERT_EQ(WriteWorkupInfo(elsewhere, QStringLiteral("Linked"), kWhen), InfoWrite::Written);
    for (int linked : {3, 2}) {   // the last work-up, and one whose successor moves down into its number
        SCOPED_TRACE(linked);
        MakeWorkups(3);
        ASSERT_TRUE(QDir(Folder(linked)).removeRecursively());
        ASSERT_TRUE(QFile::link(elsewhere, Folder(linked)));
        QStringList folders = ListWorkupFolders(study).folders;
        ASSERT_EQ(folders.size(), 4);
        QString failed;
        ASSERT_TRUE(DeleteWorkup(folders, linked, failed));
        EXPECT_EQ(ReadAll(elsewhere + QStringLiteral("/Inside/kept.bin")), QByteArray("kept"));
        EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(elsewhere)).name, QStringLiteral("Linked"));
        // Nothing is left beside the work-ups, and the numbers stay without a gap.
        EXPECT_EQ(QDir(study + QStringLiteral("/LoadStatus"))
                      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("Workup000"), QStringLiteral("Workup001"), QStringLiteral("Workup002")}));
        EXPECT_EQ(ReadWorkupInfo(WorkupInfoPath(Folder(2))).name, linked == 2 ? QStringLiteral("W3") : QStringLiteral("W2"));
        ASSERT_TRUE(QDir(Folder(2)).removeRecursively());
    }
}

QString ApplicationLog()
{
    QFile f(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A folder of the way to the work-ups (patient, date, study, LoadStatus, the working copy, a saved work-up) is a link
// to a folder of the user's outside the root. A whole round of the work-up operations (list, set the working copy
// aside, load a saved work-up into it, write a status file, save as a new work-up and into an old one, delete one,
// lock the study) never writes, empties or removes anything there. A link at a folder of the program's own
// (LoadStatus and what it holds) is replaced by a folder of our own, and the log names it; a link where a folder of
// the images stands (patient, date, study) is their only way: every operation is refused, the link stays, and the
// log tells it as a link.
TEST_F(WorkupFolders, NoWorkupOperationGoesThroughALinkedFolder)
{
    const QString outside = vx::test::SandboxHome() + QStringLiteral("/Documents");
    WriteAll(outside + QStringLiteral("/notes.txt"), "the user's own notes");
    WriteAll(outside + QStringLiteral("/PreviewScreen.bin"), "the user's file of that name");
    WriteAll(outside + QStringLiteral("/WUInfo.bin"), "another");
    WriteAll(outside + QStringLiteral("/Sub/kept.txt"), "kept");
    const auto before = vx::test::FolderContents(outside);
    const QString loadStatus = study + QStringLiteral("/LoadStatus");
    const struct {
        const char* kind;
        QString folder;
        bool images;   // a folder of the images, not of the program's own
    } kinds[] = {
        {"patient", vx::test::SandboxImageRoot() + QStringLiteral("/P"), true},
        {"date", vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115"), true},
        {"study", study, true},
        {"LoadStatus", loadStatus, false},
        {"working copy", Folder(0), false},
        {"saved work-up", Folder(1), false},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        QDir(vx::test::SandboxImageRoot() + QStringLiteral("/P")).removeRecursively();
        MakeWorkups(2);
        WriteAll(Folder(0) + QStringLiteral("/Rot.bin"), "working");
        ASSERT_TRUE(QDir(k.folder).removeRecursively());
        QDir().mkpath(QFileInfo(k.folder).absolutePath());
        ASSERT_TRUE(QFile::link(outside, k.folder));

        if (k.images) {
            EXPECT_FALSE(ListWorkupFolders(study).Ok());
            EXPECT_TRUE(SetWorkupFilesAside(Folder(0)).IsEmpty());
            EXPECT_FALSE(vx::ReplaceFileContents(Folder(0) + QStringLiteral("/PreviewScreen.bin"), "the program's"));
            EXPECT_FALSE(CreateWorkupFolder(study, 1).IsMade());
            EXPECT_FALSE(CopyWorkupFiles(Folder(0), Folder(1), true));
            EXPECT_FALSE(ClearWorkupFiles(Folder(1), true));
            {
                WorkupLock lock;
                WorkupLockFacts facts;
                EXPECT_EQ(lock.Acquire(study, QStringLiteral("WS1"), nullptr, &facts), WorkupLock::Result::Failed);
                EXPECT_EQ(facts.error, ELOOP);
                EXPECT_EQ(facts.path, k.folder);
            }
            EXPECT_EQ(vx::test::FolderContents(outside), before);
            EXPECT_TRUE(QFileInfo(k.folder).isSymLink());
            EXPECT_TRUE(ApplicationLog().contains(vx::LinkNotFollowedText(k.folder))) << ApplicationLog().toStdString();
            QFile::remove(k.folder);
            continue;
        }

        FolderListing listing = ListWorkupFolders(study);
        ASSERT_TRUE(listing.Ok()) << listing.failedPath.toStdString();
        const SetAsideWorkup aside = SetWorkupFilesAside(Folder(0));
        if (!aside.IsEmpty()) {
            EXPECT_TRUE(RemoveSetAsideWorkup(aside));
        }
        listing = ListWorkupFolders(study);
        ASSERT_TRUE(listing.Ok());
        if (listing.saved > 0)
            CopyWorkupFiles(listing.folders[1], Folder(0), false);
        EXPECT_TRUE(vx::ReplaceFileContents(Folder(0) + QStringLiteral("/PreviewScreen.bin"), "the program's"));
        const NewWorkup created = CreateWorkupFolder(study, 1);
        ASSERT_TRUE(created.IsMade());
        EXPECT_TRUE(CopyWorkupFiles(Folder(0), created.folder, true));
        EXPECT_TRUE(ClearWorkupFiles(Folder(1), true));
        EXPECT_TRUE(CopyWorkupFiles(Folder(0), Folder(1), true));
        QStringList folders = ListWorkupFolders(study).folders;
        QString failed;
        EXPECT_TRUE(DeleteWorkup(folders, 1, failed)) << failed.toStdString();
        {
            WorkupLock lock;
            EXPECT_EQ(lock.Acquire(study, QStringLiteral("WS1")), WorkupLock::Result::Taken);
        }
        EXPECT_TRUE(ClearWorkupFiles(Folder(0), false));

        EXPECT_EQ(vx::test::FolderContents(outside), before);
        for (QString path = loadStatus + QStringLiteral("/Workup001"); path.size() > vx::test::SandboxImageRoot().size();
             path = QFileInfo(path).absolutePath())
            EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
        EXPECT_TRUE(ApplicationLog().contains(k.folder + QStringLiteral(" was a link"))) << ApplicationLog().toStdString();
    }
}

// "Workup.lock" is written in place: a second name of another file, a link or a pipe under its name is replaced by
// a file of our own (what it named stays as it was), unless a live holder locks it; the lock works as before.
TEST_F(WorkupFolders, TheLockFileIsNeverAnothersFile)
{
    QDir().mkpath(study);
    const QString lockPath = WorkupLockPath(study);
    const QString other = vx::test::SandboxImageRoot() + QStringLiteral("/Q/20240101/series/0100.dcm");
    const QByteArray slice(1200, 'd');
    const struct {
        const char* what;
        int (*plant)(const char* target, const char* name);
    } cases[] = {
        {"a second name of another study's slice", [](const char* t, const char* n) { return ::link(t, n); }},
        {"a link to it", [](const char* t, const char* n) { return ::symlink(t, n); }},
        {"a pipe", [](const char*, const char* n) { return ::mkfifo(n, 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(other, slice);
        QFile::remove(lockPath);
        ASSERT_EQ(c.plant(QFile::encodeName(other).constData(), QFile::encodeName(lockPath).constData()), 0);
        {
            WorkupLock lock;
            QString holder;
            EXPECT_EQ(lock.Acquire(study, QStringLiteral("WS1"), &holder), WorkupLock::Result::Taken);
            EXPECT_TRUE(holder.isEmpty());
            QString live;
            EXPECT_TRUE(WorkupLock::IsHeldByOther(study, &live));
            EXPECT_EQ(live, QStringLiteral("WS1"));
        }
        EXPECT_EQ(ReadAll(other), slice);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lockPath).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_size, 0);   // emptied by the release, as a study closed in order
    }
    // A live holder's lock keeps its file even when it has a second name: the study stays held, nothing is written.
    QFile::remove(lockPath);
    WorkupLock holderLock;
    ASSERT_EQ(holderLock.Acquire(study, QStringLiteral("HOLDER")), WorkupLock::Result::Taken);
    const QString second = vx::test::SandboxHome() + QStringLiteral("/second-name");
    ASSERT_EQ(::link(QFile::encodeName(lockPath).constData(), QFile::encodeName(second).constData()), 0);
    WorkupLock lock;
    QString holder;
    EXPECT_EQ(lock.Acquire(study, QStringLiteral("WS1"), &holder), WorkupLock::Result::HeldByOther);
    EXPECT_EQ(holder, QStringLiteral("HOLDER"));
    EXPECT_EQ(ReadAll(second), QByteArray("HOLDER\n"));
}

} // namespace

