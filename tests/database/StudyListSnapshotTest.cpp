// The shared snapshot file: byte-exact files, reading on another root, and files damaged in every way a workstation
// on the shared folder could leave them.
#include "database/store/StudyListSnapshot.h"
#include "platform/WorkerPool.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file spelled out field by field, independently of the writer.
struct Bytes {
    QByteArray b;
    // Least significant byte first, so 7 becomes 07 00 00 00. The shift works on the unsigned
    // copy, which gives a negative value its two's complement bytes: -1 becomes ff ff ff ff.
    Bytes& i32(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k)
            b.append(char((u >> (8 * k)) & 0xff));
        return *this;
    }
    // The stored length counts the closing NUL: "CT" becomes 03 00 00 00, the two letters and 00.
    // An empty text therefore still has length 1, and a blank one has length 2.
    Bytes& str(const QByteArray& text)
    {
        i32(static_cast<std::int32_t>(text.size() + 1));
        b.append(text);
        b.append('\0');
        return *this;
    }
    // Title, version, five numbers, master name and the two record counts. The 1, 2 and 3 repeat
    // what Fixture::Save puts in its header, so both must change together. The counts are only
    // written down here; the caller has to append that many records, patients before studies.
    Bytes& head(const QByteArray& master, std::int32_t patients, std::int32_t studies, std::int32_t total = 0,
                std::int32_t done = 0)
    {
        b.append("KOR Study List Snapshot", 23);
        b.append('\0');
        i32(7).i32(total).i32(done).i32(1).i32(2).i32(3);
        return str(master).i32(patients).i32(studies);
    }
};

// A file that cannot be opened reads as empty, the same as one of zero bytes, so a comparison with
// a golden file fails rather than passing by accident.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folder first, so a snapshot can be placed under a root that does not exist yet.
// The ASSERT leaves this helper only; the calling test goes on. The data reaches the file when f
// is destroyed, before the caller loads it.
void WriteAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

struct Fixture {
    QString root = vx::test::SandboxImageRoot();
    CPatientListArray patients;
    CStudyListArray studies;

    // One patient and two studies that between them cover the writer's cases: filled and empty
    // texts, finite and non-finite numbers, a study at rest and one with a state. The
    // (ServerStatus) folder is made here because a Save under a root that lacks it returns 2.
    Fixture()
    {
        QDir().mkpath(root + "/(ServerStatus)");
        // Birth date, ethnic group and m_szKey stay unset: the first two must come out as blanks
        // in the file, and the key is not among the six stored patient texts.
        CPatientListItem p;
        p.m_szCharacterSet = "ISO_IR 100";
        p.m_szPatientName = "Smith^John";
        p.m_szPatientID = "P1";
        p.m_szSex = "M";
        patients.push_back(p);

        CStudyListItem ready;
        ready.m_szPatientKey = MakePatientKey("P1", "", "Smith^John");
        ready.m_szFileType = "CT";
        ready.m_szStudyTime = "10:20:30";
        ready.m_szStudyDate = "20240131";
        ready.m_szOrientation = "HFS";
        // Infinity here and NaN in the second study are both stored as a text of length 1, just
        // the NUL, so the file does not tell them apart.
        ready.m_dFOV = std::numeric_limits<double>::infinity();
        ready.m_dVoxelSize = 0.4;
        ready.m_dKV = 90;
        ready.m_dMA = 8.5;
        ready.m_szExposureTime = "14.7";
        ready.m_szFolder = root + "/A/B";
        ready.m_nDataType = 1;
        ready.m_nPACSStatus = 2;
        ready.m_bRotated = 1;
        studies.push_back(ready);

        CStudyListItem busy;
        busy.m_szPatientKey = ready.m_szPatientKey;
        busy.m_szFileType = "RAW_CT";
        busy.m_dFOV = std::nan("");
        busy.m_szFolder = root + "/A/C";
        busy.m_nState = 43;
        studies.push_back(busy);
    }

    // What the writer must produce for the fixture with `master`.
    QByteArray Golden(const QByteArray& master) const
    {
        Bytes g;
        // The counts match the two arrays the fixture fills.
        g.head(master, 1, 2);
        // The six patient texts in file order. The fourth and sixth are the unset birth date and
        // ethnic group: an empty text is written as one blank, not as an empty string.
        g.str("ISO_IR 100").str("Smith^John").str("P1").str(" ").str("M").str(" ");
        g.str("p1\t\tsmith^john").str("CT").str("10:20:30").str("20240131").str("HFS");
        // A number that is not finite is the one case written as a truly empty text; finite ones
        // have six decimals, so 0.4 becomes "0.400000". The folder loses the root and gets
        // backslashes: root/A/B becomes \A\B.
        g.str("").str("0.400000").str("90.000000").str("8.500000").str("14.7").str("\\A\\B");
        // Five plain numbers close a study. For this one they include data type 1 first, PACS
        // status 2 third and the rotated flag last; the second is the state, which is 43 in the
        // other study.
        g.i32(1).i32(0).i32(2).i32(0).i32(1);
        g.str("p1\t\tsmith^john").str("RAW_CT").str(" ").str(" ").str(" ");
        g.str("").str("0.000000").str("0.000000").str("0.000000").str(" ").str("\\A\\C");
        g.i32(0).i32(43).i32(0).i32(0).i32(0);
        return g.b;
    }

    // Returns the writer's own code: 0 when stored, 1 when another holder's lock is met, 2 when
    // the file cannot be written. The total and done counts are left at their defaults, which
    // Golden expects to be 0.
    int Save(const QString& master = "WS1")
    {
        CStudyListSnapshot s(root);
        StudyListSnapshotHeader h;
        h.nFoldersFailed = 1;
        h.nSecondsLeft = 2;
        h.nSlaves = 3;
        h.szMaster = master;
        s.SetHeader(h);
        return s.Save(patients, studies);
    }
    QString Path() const { return CStudyListSnapshot(root).GetPath(); }
};

// Arrays holding one marker item each, to tell "untouched" from "emptied".
struct Marked {
    CPatientListArray patients{1};
    CStudyListArray studies{1};
    // Only the sizes are compared, so a load that yields exactly one patient and one study would
    // also look untouched. Use this with files that must fail or that hold other counts.
    bool Untouched() const { return patients.size() == 1 && studies.size() == 1; }
    bool Emptied() const { return patients.empty() && studies.empty(); }
};

} // namespace

TEST(StudyListSnapshot, EmptySnapshotIsSixtyTwoBytes)
{
    Fixture f;
    CStudyListSnapshot s(f.root);
    EXPECT_EQ(s.GetPath(), f.root + "/(ServerStatus)/QuickDB7.bin");
    // No header is set, so this also pins the defaults: version 7, five zeros and a blank master
    // name. The size adds up as 24 for the title, 24 for the six numbers, 6 for the name and 8 for
    // the counts.
    ASSERT_EQ(s.Save({}, {}), 0);
    const QByteArray expected = QByteArray::fromHex("4b4f52205374756479204c69737420536e617073686f7400"   // title
                                                    "07000000" "00000000" "00000000" "00000000" "00000000" "00000000"
                                                    "02000000" "2000"   // master name: a blank
                                                    "00000000" "00000000");
    EXPECT_EQ(expected.size(), 62);
    EXPECT_EQ(ReadAll(s.GetPath()), expected);

    Marked m;
    // A valid file without records is a success that must still clear what the arrays held, unlike
    // a file refused at its title.
    EXPECT_EQ(CStudyListSnapshot(f.root).Load(&m.patients, &m.studies), 0);
    EXPECT_TRUE(m.Emptied());
}

TEST(StudyListSnapshot, OnePatientTwoStudiesGoldenAndBack)
{
    Fixture f;
    ASSERT_EQ(f.Save(), 0);
    EXPECT_EQ(ReadAll(f.Path()), f.Golden("WS1"));
    EXPECT_TRUE(QDir(f.root + "/(ServerStatus)").entryList(QDir::Files) == QStringList{"QuickDB7.bin"})
        << "no temporary file stays behind";

    CPatientListArray p;
    CStudyListArray s;
    // A separate reader object, so the header checked below can only have come from the file.
    CStudyListSnapshot reader(f.root);
    ASSERT_EQ(reader.Load(&p, &s), 0);
    EXPECT_EQ(reader.GetHeader().szMaster, "WS1");
    EXPECT_EQ(reader.GetHeader().nSlaves, 3);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].m_szBirthDate, "");         // the stored blank trimmed
    EXPECT_EQ(p[0].m_szEthnicGroup, " ");      // kept
    // The key is rebuilt on loading from ID, birth date and name. It matches the study's key only
    // because the blank birth date is trimmed first; otherwise a blank would stand between the two
    // tabs and the studies would lose their patient.
    EXPECT_EQ(p[0].m_szKey, f.studies[0].m_szPatientKey);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FALSE(std::isfinite(s[0].m_dFOV));
    EXPECT_FALSE(std::isfinite(s[1].m_dFOV));
    EXPECT_DOUBLE_EQ(s[0].m_dVoxelSize, 0.4);
    EXPECT_EQ(s[0].m_szFolder, f.root + "/A/B");
    EXPECT_EQ(s[1].m_nState, 43);
    EXPECT_EQ(s[1].m_szStudyDate, " ");        // study texts are kept as stored
}

// A German locale uses a decimal comma, so number formatting that followed it would write
// "0,400000", and parsing that followed it would stop 0.4 at the point and give 0.
TEST(StudyListSnapshot, NumbersIgnoreTheUserLocale)
{
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    bool german = false;
    // Systems name the same locale differently. A failed setlocale returns null and changes
    // nothing, so trying the names in turn does no harm.
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n)) {
            german = true;
            break;
        }
    if (!german)
        GTEST_SKIP() << "no German locale installed";
    Fixture f;
    // The results are kept rather than asserted at once: the locale holds for the whole process,
    // and an ASSERT that returned before it is set back to "C" would carry German numbers into the
    // tests that follow.
    const int saved = f.Save();
    CPatientListArray p;
    CStudyListArray s;
    const int loaded = CStudyListSnapshot(f.root).Load(&p, &s);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(ReadAll(f.Path()), f.Golden("WS1"));   // "0.400000", n = 9
    ASSERT_EQ(loaded, 0);
    EXPECT_DOUBLE_EQ(s.at(0).m_dVoxelSize, 0.4);
    EXPECT_DOUBLE_EQ(s.at(0).m_dMA, 8.5);
}

TEST(StudyListSnapshot, ReadOnAnotherRootListsTheSameStudiesThere)
{
    Fixture f;
    const QString rootA = vx::test::SandboxRoot() + "/a/Images";
    const QString rootB = vx::test::SandboxRoot() + "/b/Root";
    QDir().mkpath(rootA + "/(ServerStatus)");
    // The studies must lie under rootA before saving, since the writer leaves out folders outside
    // its own root and the lists would come back empty.
    for (CStudyListItem& s : f.studies)
        s.m_szFolder.replace(f.root, rootA);
    ASSERT_EQ(CStudyListSnapshot(rootA).Save(f.patients, f.studies), 0);
    // The bytes are copied unchanged. The stored \A\B names no root, so the same file gives
    // rootB/A/B when read there.
    WriteAll(CStudyListSnapshot(rootB).GetPath(), ReadAll(CStudyListSnapshot(rootA).GetPath()));

    CPatientListArray p;
    CStudyListArray s;
    ASSERT_EQ(CStudyListSnapshot(rootB).Load(&p, &s), 0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].m_szFolder, rootB + "/A/B");
    EXPECT_EQ(s[1].m_szFolder, rootB + "/A/C");
}

TEST(StudyListSnapshot, TruncatedAtEveryByteIsRefused)
{
    Fixture f;
    const QByteArray golden = f.Golden("WS1");
    // Runs from an empty file to one byte short of the whole. A cut inside the title empties the
    // lists too, whereas a title of full length with wrong letters leaves them alone: a short file
    // and a foreign file are different cases.
    for (qsizetype len = 0; len < golden.size(); ++len) {
        WriteAll(f.Path(), golden.left(len));
        Marked m;
        EXPECT_EQ(CStudyListSnapshot(f.root).Load(&m.patients, &m.studies), 2) << len;
        EXPECT_TRUE(m.Emptied()) << "a short file empties both lists, length " << len;
    }
}

TEST(StudyListSnapshot, DamagedFieldsAreRefused)
{
    Fixture f;
    const QByteArray golden = f.Golden("WS1");
    // Overwrites four bytes in place, so the file keeps its size and only the one field is wrong.
    // The offsets hold only for the master name "WS1"; a longer name would move every field after
    // it.
    auto at = [&](qsizetype offset, std::int32_t v) {
        QByteArray d = golden;
        Bytes b;
        b.i32(v);
        d.replace(offset, 4, b.b);
        return d;
    };
    // Byte 3 is the blank after "KOR", so the title keeps its length and differs in one character.
    auto withTitle = [&](char c) { QByteArray d = golden; d[3] = c; return d; };
    // The master name's length lies at 48; P at 56, S at 60, the first patient string at 64.
    struct Case {
        const char* what;
        QByteArray data;
        // True where the file is turned down by its title or version, before the lists are
        // cleared. From the master name on, the old items are gone by the time the damage is
        // found.
        bool untouched;
    } cases[] = {
        {"wrong title", withTitle('X'), true},
        {"title without its NUL", [&] { QByteArray d = golden; d[23] = 'x'; return d; }(), true},
        {"version 6", at(24, 6), true},
        {"version -1", at(24, -1), true},
        {"master length 0", at(48, 0), false},
        {"master length 521", at(48, 521), false},
        {"master length beyond the file", at(48, 0x7fffffff), false},
        {"master length negative", at(48, -4), false},
        {"patients -1", at(56, -1), false},
        {"patients huge", at(56, 0x7fffffff), false},
        {"studies -1", at(60, -1), false},
        {"studies huge", at(60, 0x40000000), false},
        {"studies one more than held", at(60, 3), false},
        {"patient text length 0", at(64, 0), false},
        {"patient text length 521", at(64, 521), false},
    };
    for (const Case& c : cases) {
        WriteAll(f.Path(), c.data);
        Marked m;
        EXPECT_EQ(CStudyListSnapshot(f.root).Load(&m.patients, &m.studies), 2) << c.what;
        EXPECT_TRUE(c.untouched ? m.Untouched() : m.Emptied()) << c.what;
    }
}

// One bad folder costs only its own study: the load still returns 0 and the neighbour is listed.
TEST(StudyListSnapshot, FoldersThatLeaveTheRootAreDropped)
{
    Fixture f;
    // The forms cover climbing out with "..", a "." part, a drive colon, a server path, an empty
    // part in the middle and a lone separator, which would name the root itself.
    const QByteArray bad[] = {"\\..\\x", "\\A\\..\\..\\etc", "\\.\\A", "..", "C:\\Windows", "\\\\server\\share",
                              "\\A\\\\B", "\\"};
    for (const QByteArray& folder : bad) {
        Bytes b;
        b.head("WS1", 0, 2);
        // The good record comes first and the bad one second, so the reader must walk over the
        // whole bad record and still end where the file does. The key "k" belongs to no patient,
        // which does not keep a study from loading.
        for (const QByteArray& rel : {QByteArray("\\Good\\One"), folder}) {
            b.str("k").str("CT").str(" ").str(" ").str(" ").str("1").str("1").str("1").str("1").str(" ").str(rel);
            b.i32(1).i32(0).i32(0).i32(0).i32(0);
        }
        WriteAll(f.Path(), b.b);
        CPatientListArray p;
        CStudyListArray s;
        EXPECT_EQ(CStudyListSnapshot(f.root).Load(&p, &s), 0) << folder.constData();
        ASSERT_EQ(s.size(), 1u) << folder.constData();
        EXPECT_EQ(s[0].m_szFolder, f.root + "/Good/One");
    }
}

TEST(StudyListSnapshot, LockedFilesAndReadOnlyFiles)
{
    Fixture f;
    ASSERT_EQ(f.Save(), 0);
    const QByteArray before = ReadAll(f.Path());
    {
        // Another workstation writing: the reader meets its lock and leaves the lists alone.
        const int fd = ::open(QFile::encodeName(f.Path()).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // flock locks belong to the open file description, so a second open conflicts even within
        // one process. That lets this descriptor stand in for another workstation; closing it
        // releases the lock.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        Marked m;
        EXPECT_EQ(CStudyListSnapshot(f.root).Load(&m.patients, &m.studies), 1);
        EXPECT_TRUE(m.Untouched());
        ::close(fd);
    }
    {
        // Another workstation reading: the writer meets its lock.
        const int fd = ::open(QFile::encodeName(f.Path()).constData(), O_RDONLY);
        // A shared lock is enough to stop the writer, which must return 1 and leave the bytes as
        // they were.
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        EXPECT_EQ(f.Save("WS2"), 1);
        ::close(fd);
        EXPECT_EQ(ReadAll(f.Path()), before);
    }
    // A read-only snapshot is read but never replaced.
    ASSERT_TRUE(QFile::setPermissions(f.Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    CPatientListArray p;
    CStudyListArray s;
    EXPECT_EQ(CStudyListSnapshot(f.root).Load(&p, &s), 0);
    EXPECT_EQ(s.size(), 2u);
    // Replacing a file by rename needs write permission on the folder only, so a read-only file is
    // kept only if its own permissions are respected.
    EXPECT_EQ(f.Save("WS2"), 2);
    EXPECT_EQ(ReadAll(f.Path()), before);
    // A missing file leaves the lists alone; a folder that cannot hold the file fails the save.
    Marked m;
    // Code 2 covers both a missing and a damaged file; whether the lists were emptied is what
    // tells the two apart.
    EXPECT_EQ(CStudyListSnapshot(f.root + "/none").Load(&m.patients, &m.studies), 2);
    EXPECT_TRUE(m.Untouched());
    EXPECT_EQ(CStudyListSnapshot(f.root + "/none").Save(f.patients, f.studies), 2);
}

// Something other than a file in the snapshot's place (a pipe that nothing writes) is refused at once by the reader,
// the lists left as they were, and replaced by the writer.
TEST(StudyListSnapshot, APipeInTheFilesPlaceHoldsNothingUp)
{
    Fixture f;
    // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a reader that opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.Path()).constData(), 0644), 0);
    Marked m;
    EXPECT_EQ(CStudyListSnapshot(f.root).Load(&m.patients, &m.studies), 2);
    EXPECT_TRUE(m.Untouched());
    ASSERT_EQ(f.Save(), 0);
    EXPECT_EQ(ReadAll(f.Path()), f.Golden("WS1"));
}

// A leftover is removed when it has a six-character suffix, is old enough and is not locked. Each
// kept file breaks just one of these: .Fresh1 is new, .Locked is held, and .old and .new have
// short suffixes.
TEST(StudyListSnapshot, UnfinishedFilesOfAWriterThatDiedGoAtTheNextSave)
{
    Fixture f;
    const QString outside = vx::test::WriteOutsideFile();
    const auto at = [&](const char* suffix) { return f.Path() + QLatin1String(suffix); };
    for (const char* suffix : {".Stale1", ".Fresh1", ".Locked", ".old", ".new"})
        WriteAll(at(suffix), "part");
    ASSERT_TRUE(QFile::link(outside, at(".Link01")));
    // Access and modification time, both an hour back. The files just written by WriteAll are
    // otherwise seconds old and would all count as fresh.
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // AT_SYMLINK_NOFOLLOW ages the link itself; without it the times of the outside file would
    // change and the link would stay fresh.
    for (const char* suffix : {".Stale1", ".Locked", ".old", ".new", ".Link01"})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(suffix)).constData(), old, AT_SYMLINK_NOFOLLOW), 0);
    // A writer still at work holds its file locked.
    const int held = ::open(QFile::encodeName(at(".Locked")).constData(), O_RDONLY | O_CLOEXEC);
    // The lock must be held until Save has returned, which is why the descriptor is closed only
    // afterwards.
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_EQ(f.Save(), 0);
    ::close(held);
    EXPECT_FALSE(QFile::exists(at(".Stale1")));
    // QFile::exists follows a link and would answer for its target, so the link itself is asked
    // for. The target must survive: removing the link may not reach through it.
    EXPECT_FALSE(QFileInfo(at(".Link01")).isSymLink());
    for (const char* suffix : {".Fresh1", ".Locked", ".old", ".new"})
        EXPECT_TRUE(QFile::exists(at(suffix))) << suffix;
    EXPECT_TRUE(vx::test::OutsideFileIntact(outside));
    EXPECT_EQ(ReadAll(f.Path()), f.Golden("WS1"));
}

// A record that does not fit is skipped, not cut short, and the save still returns 0.
TEST(StudyListSnapshot, RecordsThatCannotBeStoredWholeAreLeftOut)
{
    Fixture f;
    CStudyListItem longFolder = f.studies[0];
    // 600 letters exceed the text length the reader accepts, so storing this one would make the
    // whole file unreadable.
    longFolder.m_szFolder = f.root + "/" + QString(600, u'x');
    CStudyListItem outside = f.studies[0];
    outside.m_szFolder = "/elsewhere/A";
    CStudyListItem sibling = f.studies[0];
    // A bare prefix comparison would take this for a folder below the root; the character after
    // the root must be a separator.
    sibling.m_szFolder = f.root + "Other/A";   // shares the root's text but not its folder
    f.studies.insert(f.studies.begin(), {longFolder, outside, sibling});
    CPatientListItem longName = f.patients[0];
    // Only 300 characters, but each takes two bytes in UTF-8. The limit has to be measured on the
    // encoded bytes.
    longName.m_szPatientName = QString(300, u'é');   // 600 bytes of UTF-8
    f.patients.insert(f.patients.begin(), longName);
    // The skipped records stand in front of the good ones, so the counts in the file must be those
    // of the records written, 1 and 2, not the array sizes 2 and 5.
    ASSERT_EQ(f.Save(), 0);
    EXPECT_EQ(ReadAll(f.Path()), f.Golden("WS1"));
}

// Stored numbers are read as the C library reads the texts (the writer's "%f" texts and anything else a workstation
// may have left), bit for bit; a text without a number is not finite.
TEST(StudyListSnapshot, StoredNumbersReadAsTheCLibraryReadsThem)
{
    Fixture f;
    // Beside the writer's own form there are texts that stop early ("1.2.3" reads as 1.2),
    // hexadecimal ("0x10" is 16), exponents, leading blanks and signs, and digits beyond what a
    // double holds. A shortcut for the common form must hand these over or agree with strtod
    // exactly.
    const QByteArray texts[] = {"80.000000", "0.400000", "-12.500000", "-0.000000", "0.100000", "12.", "7",
                                "999999999999999", "1234567890123456.5", "0.1000000000000000055511151231257827",
                                "1e3", " 7", "+5", "3.14abc", ".5", "0x10", "1.2.3", "-", "abc", "",
                                "123456789.123456", "-1234567890.123456", "1a.000000", "1.0000000", "00.000001",
                                "-.000000", "1.23456e"};
    Bytes b;
    b.head("WS1", 0, static_cast<std::int32_t>(std::size(texts)));
    for (const QByteArray& text : texts) {
        b.str("k").str("CT").str(" ").str(" ").str(" ").str(text).str("1").str("1").str("1").str(" ").str("\\A");
        b.i32(1).i32(0).i32(0).i32(0).i32(0);
    }
    WriteAll(f.Path(), b.b);
    CPatientListArray p;
    CStudyListArray s;
    ASSERT_EQ(CStudyListSnapshot(f.root).Load(&p, &s), 0);
    ASSERT_EQ(s.size(), std::size(texts));
    for (std::size_t i = 0; i < s.size(); ++i) {
        char* end = nullptr;
        const double expected = std::strtod(texts[i].constData(), &end);
        // strtod returns 0 both for "0" and for a text without a number; only an end pointer that
        // has not moved tells them apart. The reader gives positive infinity in that case.
        if (end == texts[i].constData()) {
            EXPECT_TRUE(std::isinf(s[i].m_dFOV) && s[i].m_dFOV > 0) << texts[i].constData();
        } else {
            EXPECT_EQ(s[i].m_dFOV, expected) << texts[i].constData();
            // -0.0 compares equal to 0.0, so the sign of "-0.000000" needs a check of its own.
            EXPECT_EQ(std::signbit(s[i].m_dFOV), std::signbit(expected)) << texts[i].constData();
        }
    }
}

// Texts that many records repeat and texts that are all different read back alike, whatever their number: a large
// root (more different study times than the reader keeps shared) and blanks that are trimmed for some fields only.
TEST(StudyListSnapshot, RepeatedAndDifferentTextsReadBackOnALargeRoot)
{
    Fixture f;
    f.patients.clear();
    f.studies.clear();
    const char* const sets[] = {"ISO_IR 100", "", "ISO_IR 192"};
    for (int i = 0; i < 500; ++i) {
        CPatientListItem p;
        p.m_szCharacterSet = sets[i % 3];
        p.m_szPatientName = QString("Name%1^Given").arg(i);
        p.m_szPatientID = QString("ID%1").arg(i);
        // Odd records get a date, for example i = 1 gives "19700201"; even ones a null string,
        // which is stored as a blank and trimmed again on loading.
        p.m_szBirthDate = i % 2 ? QString("1970%1").arg(i % 12 + 1, 2, 10, QChar('0')) + "01" : QString();
        p.m_szSex = i % 2 ? "F" : "";
        // Save does not store this key. It is set here only so that it can be compared with the
        // one the reader rebuilds.
        p.m_szKey = MakePatientKey(p.m_szPatientID, p.m_szBirthDate, p.m_szPatientName);
        f.patients.push_back(p);
    }
    for (int i = 0; i < 1500; ++i) {
        CStudyListItem s;
        // Three studies for each patient: studies 0 to 2 belong to patient 0, and study 1499 to
        // patient 499.
        s.m_szPatientKey = f.patients[static_cast<std::size_t>(i / 3)].m_szKey;
        s.m_szFileType = i % 4 ? "CT" : "RAW_CT";
        // One second further for each study, so all 1500 times differ, from "0:00:00" to
        // "0:24:59", while the file type has only two values.
        s.m_szStudyTime = QString("%1:%2:%3").arg(i / 3600).arg(i / 60 % 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        s.m_szStudyDate = QString("2024%1").arg(i % 300 + 101, 4, 10, QChar('0'));
        s.m_szOrientation = i % 2 ? "HFS" : "";
        // Whole numbers here and multiples of 0.125 below survive the six stored decimals exactly,
        // which is why the comparisons can ask for equality.
        s.m_dFOV = 80 + i % 7;
        s.m_dVoxelSize = 0.125 * (i % 5);
        s.m_szExposureTime = i % 3 ? "14.7" : "";
        s.m_szFolder = QString("%1/P%2/S%3").arg(f.root).arg(i / 3).arg(i);
        s.m_nState = i % 9;
        f.studies.push_back(s);
    }
    ASSERT_EQ(f.Save(), 0);
    CPatientListArray p;
    CStudyListArray s;
    ASSERT_EQ(CStudyListSnapshot(f.root).Load(&p, &s), 0);
    ASSERT_EQ(p.size(), f.patients.size());
    ASSERT_EQ(s.size(), f.studies.size());
    // An empty text is stored as a blank: the character set, name and birth date come back empty, the others blank.
    auto stored = [](const QString& t) { return t.isEmpty() ? QString(" ") : t; };
    for (std::size_t i = 0; i < p.size(); ++i) {
        const CPatientListItem& w = f.patients[i];
        EXPECT_EQ(p[i].m_szCharacterSet, w.m_szCharacterSet) << i;
        EXPECT_EQ(p[i].m_szPatientName, w.m_szPatientName) << i;
        EXPECT_EQ(p[i].m_szBirthDate, w.m_szBirthDate) << i;
        EXPECT_EQ(p[i].m_szSex, stored(w.m_szSex)) << i;
        EXPECT_EQ(p[i].m_szKey, w.m_szKey) << i;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const CStudyListItem& w = f.studies[i];
        EXPECT_EQ(s[i].m_szPatientKey, w.m_szPatientKey) << i;
        EXPECT_EQ(s[i].m_szFileType, w.m_szFileType) << i;
        EXPECT_EQ(s[i].m_szStudyTime, w.m_szStudyTime) << i;
        EXPECT_EQ(s[i].m_szStudyDate, w.m_szStudyDate) << i;
        EXPECT_EQ(s[i].m_szOrientation, stored(w.m_szOrientation)) << i;
        EXPECT_EQ(s[i].m_szExposureTime, stored(w.m_szExposureTime)) << i;
        EXPECT_EQ(s[i].m_dFOV, w.m_dFOV) << i;
        EXPECT_EQ(s[i].m_dVoxelSize, w.m_dVoxelSize) << i;
        EXPECT_EQ(s[i].m_szFolder, w.m_szFolder) << i;
        EXPECT_EQ(s[i].m_nState, w.m_nState) << i;
    }
    // A shared text changed in one record stays as it was in the others.
    s[1].m_szFileType += "X";
    EXPECT_EQ(s[2].m_szFileType, "CT");
}

// Folders with characters beyond ASCII follow the same rules as ASCII ones, and a root given with a trailing
// separator joins the same way.
TEST(StudyListSnapshot, FoldersBeyondAsciiAndRootsWithATrailingSeparator)
{
    Fixture f;
    struct Case {
        // Both separators are accepted and the leading one is optional. In the first case the
        // literal is split before the "1" because a hexadecimal escape would take that digit as
        // part of itself.
        QByteArray stored;
        const char16_t* joined;   // under the root; null: dropped
    } cases[] = {
        {"\\M\xc3\xbcller\\\xc3\x9c" "1", u"/Müller/Ü1"},
        {"M\xc3\xbcller/x", u"/Müller/x"},
        {"\\A/B\\C", u"/A/B/C"},
        {"\\M\xc3\xbcller\\..\\x", nullptr},
        {"\\M\xc3\xbc:ller", nullptr},
        {"\\M\xc3\xbcller\\\\x", nullptr},
        {"\\M\xc3\xbcller\\.", nullptr},
        {"\\A\\.", nullptr},
        {"\\A\\B\\", nullptr},
    };
    // The joined folder is expected under f.root without its trailing separators, so all three
    // spellings must give the same path and no doubled separator.
    for (const QString& root : {f.root, f.root + "/", f.root + "//"}) {
        for (const Case& c : cases) {
            Bytes b;
            b.head("WS1", 0, 1);
            b.str("k").str("CT").str(" ").str(" ").str(" ").str("1").str("1").str("1").str("1").str(" ").str(c.stored);
            b.i32(1).i32(0).i32(0).i32(0).i32(0);
            WriteAll(f.Path(), b.b);
            CPatientListArray p;
            CStudyListArray s;
            ASSERT_EQ(CStudyListSnapshot(root).Load(&p, &s), 0) << c.stored.constData();
            if (!c.joined) {
                EXPECT_TRUE(s.empty()) << c.stored.constData();
                continue;
            }
            ASSERT_EQ(s.size(), 1u) << c.stored.constData();
            EXPECT_EQ(s[0].m_szFolder, f.root + QString::fromUtf16(c.joined)) << c.stored.constData();
        }
    }
    QString folder;
    // Taking the trailing separator off "/" leaves nothing, so this root is the edge case: the
    // result must be /A/B, not //A/B or a relative path.
    ASSERT_TRUE(ResolveSnapshotFolder("/", "\\A\\B", folder));
    EXPECT_EQ(folder, "/A/B");
}

TEST(StudyListSnapshot, PatientKeysLowerEveryLetter)
{
    struct Case {
        // The second case holds the neighbours of the letter ranges, @ and [ around A to Z and `
        // and { around a to z, which must not change. The third needs Unicode lowering. Empty
        // parts keep both tabs, so the three positions stay distinct.
        const char16_t *id, *birth, *name, *key;
    } cases[] = {
        {u"P1", u"", u"Smith^John", u"p1\t\tsmith^john"},
        {u"ID-Z9", u"19800101", u"AZaz@[`{", u"id-z9\t19800101\tazaz@[`{"},
        {u"ÄB", u"19800101", u"Öz^É", u"äb\t19800101\töz^é"},
        {u"", u"", u"", u"\t\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakePatientKey(QString::fromUtf16(c.id), QString::fromUtf16(c.birth), QString::fromUtf16(c.name)),
                  QString::fromUtf16(c.key));
}

namespace {

// A root of 1,000 patients and 3,000 studies (a snapshot of some 550 KB) with every kind of text: blanks, trailing
// blanks, letters beyond ASCII, numbers that are not finite, long folders, and folders that leave the root.
void FillLargeRoot(Fixture& f)
{
    f.patients.clear();
    f.studies.clear();
    for (int i = 0; i < 1000; ++i) {
        CPatientListItem p;
        p.m_szCharacterSet = i % 3 ? "ISO_IR 100" : "";
        // The trailing blanks are there to be trimmed on loading, which is why the studies' keys
        // below are made from the trimmed name.
        p.m_szPatientName = i % 7 ? QString("Name%1^Given  ").arg(i) : QString::fromUtf16(u"M\u00fcller^\u00c9va ");
        p.m_szPatientID = QString("ID%1").arg(i);
        p.m_szBirthDate = i % 2 ? QString("1970%1").arg(i % 12 + 1, 2, 10, QChar('0')) + "01" : QString();
        p.m_szSex = i % 2 ? "F" : "";
        p.m_szEthnicGroup = i % 11 ? "" : "\t";
        f.patients.push_back(p);
    }
    // Folders the quick path joins, and those it hands to the full rules: dots, colons, empty parts, other letters.
    const char16_t* const odd[] = {u"S.1", u"..", u".", u"a:b", u"", u"\u00dc", u"x.."};
    for (int i = 0; i < 3000; ++i) {
        const CPatientListItem& p = f.patients[static_cast<std::size_t>(i / 3)];
        CStudyListItem s;
        s.m_szPatientKey = MakePatientKey(p.m_szPatientID, p.m_szBirthDate, p.m_szPatientName.trimmed());
        s.m_szFileType = i % 5 ? "CT" : "RAW_CT";
        s.m_szStudyTime = QString("%1:%2:00").arg(i % 24, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        s.m_szStudyDate = QString("2024%1").arg(i % 300 + 101, 4, 10, QChar('0'));
        s.m_szOrientation = i % 2 ? "HFS" : "";
        s.m_dFOV = i % 13 ? 80 + i % 7 : std::nan("");
        s.m_dVoxelSize = 0.125 * (i % 5);
        s.m_dKV = -90.5;
        s.m_szExposureTime = i % 3 ? "14.7" : "";
        // Every tenth study takes one of the odd names in turn: i = 0 gives /P0/S.1 and i = 10
        // gives /P3/.., which the writer stores and the reader drops.
        s.m_szFolder = QString("%1/P%2/%3").arg(f.root).arg(i / 3).arg(i % 10 ? QString("S%1").arg(i)
                                                                              : QString::fromUtf16(odd[i / 10 % 7]));
        // Studies 1, 401 and so on get a further part of 300 characters: long, but still storable.
        if (i % 400 == 1)
            s.m_szFolder += "/" + QString(300, 'x');
        s.m_nState = i % 9;
        f.studies.push_back(s);
    }
}

// Every field of two loads, texts with their null state and numbers bit for bit.
void ExpectSameItems(const CPatientListArray& p, const CStudyListArray& s, const CPatientListArray& wp,
                     const CStudyListArray& ws, const char* what)
{
    // A null and an empty QString compare equal, so the null state is compared separately.
    const auto same = [](const QString& a, const QString& b) { return a == b && a.isNull() == b.isNull(); };
    // Comparing bytes tells 0.0 from -0.0 and lets a NaN equal itself, neither of which == does.
    const auto bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // The sizes must agree before the loops index both arrays. A failure here returns from this
    // helper only, not from the calling test.
    ASSERT_EQ(p.size(), wp.size()) << what;
    ASSERT_EQ(s.size(), ws.size()) << what;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const CPatientListItem &a = p[i], &b = wp[i];
        EXPECT_TRUE(same(a.m_szDisplayName, b.m_szDisplayName) && same(a.m_szCharacterSet, b.m_szCharacterSet) &&
                    same(a.m_szPatientName, b.m_szPatientName) && same(a.m_szPatientID, b.m_szPatientID) &&
                    same(a.m_szBirthDate, b.m_szBirthDate) && same(a.m_szSex, b.m_szSex) &&
                    same(a.m_szEthnicGroup, b.m_szEthnicGroup) && same(a.m_szKey, b.m_szKey) &&
                    a.m_nMasterIndex == b.m_nMasterIndex)
            << what << " patient " << i;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const CStudyListItem &a = s[i], &b = ws[i];
        EXPECT_TRUE(same(a.m_szPatientKey, b.m_szPatientKey) && same(a.m_szFileType, b.m_szFileType) &&
                    same(a.m_szStudyTime, b.m_szStudyTime) && same(a.m_szStudyDate, b.m_szStudyDate) &&
                    same(a.m_szOrientation, b.m_szOrientation) && same(a.m_szExposureTime, b.m_szExposureTime) &&
                    same(a.m_szFolder, b.m_szFolder) && bits(a.m_dFOV, b.m_dFOV) &&
                    bits(a.m_dVoxelSize, b.m_dVoxelSize) && bits(a.m_dKV, b.m_dKV) && bits(a.m_dMA, b.m_dMA) &&
                    a.m_nDataType == b.m_nDataType && a.m_nState == b.m_nState && a.m_nPACSStatus == b.m_nPACSStatus &&
                    a.m_bBRX == b.m_bBRX && a.m_bRotated == b.m_bRotated)
            << what << " study " << i;
    }
}

} // namespace

// The records are read in runs on the pool's threads: whatever the pool and the run length, and whatever the arrays
// held before, the items are those of one run read on one thread, and every folder is what ResolveSnapshotFolder makes
// of the stored one.
TEST(StudyListSnapshot, RunsOnSeveralThreadsGiveTheItemsOfOneRun)
{
    Fixture f;
    FillLargeRoot(f);
    ASSERT_EQ(f.Save(), 0);

    CPatientListArray one;
    CStudyListArray oneStudies;
    {
        // No helper threads and a run length no list can reach: this load is the reference for all
        // the others.
        vx::WorkerPool alone(0);
        CStudyListSnapshot reader(f.root);
        reader.SetReadThreads(&alone, INT_MAX);
        ASSERT_EQ(reader.Load(&one, &oneStudies), 0);
    }
    // The folders against the full rules, applied to what was stored.
    CStudyListArray expected;
    for (const CStudyListItem& s : f.studies) {
        QString relative, folder;
        // Every folder can be made relative, even one that ends in "..", so the refusals are all
        // left to ResolveSnapshotFolder.
        ASSERT_TRUE(MakeSnapshotRelativeFolder(f.root, s.m_szFolder, relative));
        if (ResolveSnapshotFolder(f.root, relative, folder)) {
            expected.push_back(s);
            expected.back().m_szFolder = folder;
        }
    }
    ASSERT_EQ(oneStudies.size(), expected.size());
    // Makes sure some studies really were dropped. Without that the runs would never have to close
    // gaps, and the comparison would prove less.
    EXPECT_LT(expected.size(), f.studies.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(oneStudies[i].m_szFolder, expected[i].m_szFolder) << i;

    for (int helpers : {0, 3}) {
        vx::WorkerPool pool(helpers);
        // Runs of one record, runs with a short last one (1000 patients in sevens leave 6) and
        // long runs. Dropped studies fall at different places in each, yet the order must stay
        // that of the file.
        for (int perRun : {1, 7, 256}) {
            CStudyListSnapshot reader(f.root);
            reader.SetReadThreads(&pool, perRun);
            // Arrays that are empty, that hold a load of the same file, and that hold other strings and more items.
            CPatientListArray p;
            CStudyListArray s;
            ASSERT_EQ(reader.Load(&p, &s), 0);
            ExpectSameItems(p, s, one, oneStudies, "empty arrays");
            // These copies may share storage with the arrays. A reader that reuses the arrays'
            // strings and writes into them in place would change the copies as well, which is
            // checked after the later loads.
            const QString keptFolder = s[5].m_szFolder;
            const CStudyListItem keptStudy = s[6];
            ASSERT_EQ(reader.Load(&p, &s), 0);
            ExpectSameItems(p, s, one, oneStudies, "arrays of an earlier load");
            // The display name is not in the file, so an item that is reused has to have it reset,
            // or the old text would show through.
            for (CPatientListItem& item : p)
                item.m_szDisplayName = QStringLiteral("shown");
            const CStudyListItem extra = s[0];
            // More items than the file holds: the surplus 50 must go, not linger behind the loaded
            // ones.
            s.resize(s.size() + 50, extra);
            s[1].m_szFolder = QString("elsewhere");
            ASSERT_EQ(reader.Load(&p, &s), 0);
            ExpectSameItems(p, s, one, oneStudies, "arrays of other strings");
            // Texts kept from an earlier load are unchanged.
            EXPECT_EQ(keptFolder, oneStudies[5].m_szFolder);
            ExpectSameItems({}, {keptStudy}, {}, {oneStudies[6]}, "a kept study");
        }
    }
}

// A loaded text is a string of its own: changing a copy or letting the lists go leaves the others as they were.
TEST(StudyListSnapshot, LoadedTextsOutliveTheirListsAndChangeAlone)
{
    Fixture f;
    ASSERT_EQ(f.Save(), 0);
    CPatientListArray p;
    CStudyListArray s;
    ASSERT_EQ(CStudyListSnapshot(f.root).Load(&p, &s), 0);
    QString folder = s[0].m_szFolder;
    QString name = p[0].m_szPatientName;
    const QString key = s[1].m_szPatientKey;
    // The reader was a temporary and is already gone; now the lists go too. Texts that only
    // pointed into storage of either would be left dangling from here on.
    p.clear();
    s.clear();
    EXPECT_EQ(name, "Smith^John");
    // The terminator must follow directly after the ten characters, not the next text of a shared
    // block.
    EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(name.utf16())), 10u);   // its NUL
    folder += "/More";
    name.append('!');
    EXPECT_EQ(folder, f.root + "/A/B/More");
    EXPECT_EQ(name, "Smith^John!");
    EXPECT_EQ(key, "p1\t\tsmith^john");
    QString copy = key;
    copy[0] = 'q';
    EXPECT_EQ(key, "p1\t\tsmith^john");
    EXPECT_EQ(copy, "q1\t\tsmith^john");
}

// A large snapshot is read in chunks while it is walked: cut anywhere, at or beside a chunk's end, it is refused and
// both lists are emptied.
TEST(StudyListSnapshot, LargeSnapshotCutAnywhereIsRefused)
{
    Fixture f;
    FillLargeRoot(f);
    ASSERT_EQ(f.Save(), 0);
    const QByteArray whole = ReadAll(f.Path());
    // Keeps the cuts below meaningful: left() with a length beyond the end returns the whole file,
    // which would load.
    ASSERT_GT(whole.size(), 64 * 1024 + 256 * 1024);   // the first chunk, a whole chunk and part of another
    vx::WorkerPool pool(3);
    // 70 lies just behind the first patient's first text, so the counts are intact but almost
    // nothing follows. The others lie at and around 64 KB, at 64 + 256 KB, in the middle and one
    // byte before the end.
    for (qsizetype cut : {qsizetype(70), qsizetype(64 * 1024 - 1), qsizetype(64 * 1024), qsizetype(64 * 1024 + 1),
                          qsizetype(320 * 1024), whole.size() / 2, whole.size() - 1}) {
        WriteAll(f.Path(), whole.left(cut));
        Marked m;
        CStudyListSnapshot reader(f.root);
        // Short runs on three helpers, so many records may already be read when the missing end is
        // noticed; they must not remain in the lists.
        reader.SetReadThreads(&pool, 16);
        EXPECT_EQ(reader.Load(&m.patients, &m.studies), 2) << cut;
        EXPECT_TRUE(m.Emptied()) << cut;
    }
    // The same bytes uncut load, so the refusals above come from the cut and not from the
    // contents.
    WriteAll(f.Path(), whole);
    CPatientListArray p;
    CStudyListArray s;
    EXPECT_EQ(CStudyListSnapshot(f.root).Load(&p, &s), 0);
    EXPECT_EQ(p.size(), 1000u);
}
