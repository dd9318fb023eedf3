/*
 * Checks the messages that programs leave for each other as UTF-16 text files in the
 * "(ServerStatus)" folder of the image root. Write fills a hidden temporary file and then
 * publishes it under a name built from type, computer, sequence number and source; OpenForRead
 * turns such a file back into an item. The sequence number starts from the tick count, so tests
 * set the clock to know the file names beforehand or to force two writers onto the same name. The
 * later tests cover what happens when writers, clearing and foreign files meet in that one folder.
 */
#include "core/StudyStateItem.h"
#include "platform/DateTime.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Also makes the message folder. Calling it again within a test is harmless, as mkpath succeeds on
// a folder that exists.
QString Root()
{
    QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root + QStringLiteral("/(ServerStatus)"));
    return root;
}

// A file that does not open gives an empty array, which then fails the comparison with the
// expected bytes.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the expected file content without using the code under test: the mark FF FE, then each
// UTF-16 unit with its low byte first, so "R" becomes 52 00.
QByteArray Utf16File(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

// Lists published messages only: the names of temporary files start with ".writing_" and do not
// match the pattern.
QStringList MessageFiles(const QString& root)
{
    return QDir(root + QStringLiteral("/(ServerStatus)")).entryList(QStringList{QStringLiteral("ss_*.txt")}, QDir::Files);
}

} // namespace

TEST(StudyState, RescanFileIsExactlyTheSixHeaderLines)
{
    const QString root = Root();
    // 0x0012d687 is 1234567: the file name carries the number as eight hex digits, the header as
    // decimal text.
    vx::Clock::SetTickCountForTest(0x0012d687);
    RescanItem item(root);
    ASSERT_TRUE(item.Write());
    const QString path = root + QStringLiteral("/(ServerStatus)/ss_05_TESTHOST_0012d687.txt");
    EXPECT_EQ(item.GetFilePath(), path);
    // The header lines in order: type, source, computer, sequence number, the path of the file
    // itself and the image root. Each ends with a bare line feed, the last one too.
    const QString expected = QStringLiteral("RESCAN\nNONE\nTESTHOST\n1234567\n") + path + u'\n' + root + u'\n';
    EXPECT_EQ(Bytes(path), Utf16File(expected));
    EXPECT_EQ(MessageFiles(root).size(), 1);  // no temporary file left behind
    // Counts hidden files as well, since a leftover temporary file would not show in a plain
    // listing.
    EXPECT_EQ(QDir(root + QStringLiteral("/(ServerStatus)")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(StudyState, EveryTypeRoundTrips)
{
    const QString root = Root();
    // The highest bit is set, which makes the number negative when it is taken as signed.
    vx::Clock::SetTickCountForTest(0x80000000u);
    {
        AddItem add(STUDYSTATE_SOURCE_CD, QStringLiteral("Doe^John_12\\20110712"), root);
        ASSERT_TRUE(add.Write());
        EXPECT_TRUE(add.GetFilePath().endsWith(QStringLiteral("/ss_02_TESTHOST_80000000_05.txt")));
        // The header holds the number as signed text, -2147483648, while the name holds 80000000.
        // mid(2) drops the byte order mark, which stands only at the start of the file.
        EXPECT_TRUE(Bytes(add.GetFilePath()).contains(Utf16File(QStringLiteral("\n-2147483648\n")).mid(2)));
        AddItem back;
        ASSERT_TRUE(back.OpenForRead(add.GetFilePath()));
        EXPECT_EQ(back.GetType(), STUDYSTATE_ADD);
        EXPECT_EQ(back.GetSource(), STUDYSTATE_SOURCE_CD);
        // The negative text must come back as the same unsigned number, or the sequence would
        // differ from the one in the file name.
        EXPECT_EQ(back.GetSequence(), 0x80000000u);
        EXPECT_EQ(back.GetComputer(), QStringLiteral("TESTHOST"));
        EXPECT_EQ(back.GetImageRoot(), root);
        EXPECT_EQ(back.m_nItemSource, STUDYSTATE_SOURCE_CD);
        EXPECT_EQ(back.m_strStudyPath, QStringLiteral("Doe^John_12\\20110712"));
    }
    {
        // The "ü" shows that names outside ASCII survive the way through the file.
        AnnounceItem a(root, STUDYSTATE_SOURCE_ACQ, 1, QStringLiteral("Müller^Anna"), QStringLiteral("x"),
                       QStringLiteral("19700101"), QStringLiteral("ID7"), QStringLiteral("p\\d"), QStringLiteral("F"),
                       QStringLiteral("E"));
        ASSERT_TRUE(a.Write());
        AnnounceItem b;
        ASSERT_TRUE(b.OpenForRead(a.GetFilePath()));
        EXPECT_EQ(b.m_nItemSource, STUDYSTATE_SOURCE_ACQ);
        EXPECT_EQ(b.m_nDataType, 1);
        EXPECT_EQ(b.m_strPatientName, QStringLiteral("Müller^Anna"));
        EXPECT_EQ(b.m_strBirthDate, QStringLiteral("19700101"));
        EXPECT_EQ(b.m_strPatientID, QStringLiteral("ID7"));
        EXPECT_EQ(b.m_strStudyPath, QStringLiteral("p\\d"));
        EXPECT_EQ(b.m_strEthnicGroup, QStringLiteral("E"));
    }
    {
        ReconItem r(root, QStringLiteral("s"), 57);
        ASSERT_TRUE(r.Write());
        ReconItem b;
        ASSERT_TRUE(b.OpenForRead(r.GetFilePath()));
        EXPECT_EQ(b.m_nProgress, 57);
        SweeperItem w(root, QStringLiteral("t"), 1, -2, 3);
        ASSERT_TRUE(w.Write());
        SweeperItem wb;
        ASSERT_TRUE(wb.OpenForRead(w.GetFilePath()));
        // The middle value is negative to show that the sign is kept.
        EXPECT_EQ(wb.m_nValues[1], -2);
        EXPECT_EQ(wb.m_nValues[2], 3);
        PACSItem p(root, QStringLiteral("u"), PACS_COMMIT_FAILED);
        ASSERT_TRUE(p.Write());
        PACSItem pb;
        ASSERT_TRUE(pb.OpenForRead(p.GetFilePath()));
        EXPECT_EQ(pb.m_nPACSState, PACS_COMMIT_FAILED);
        // The path comes before the root here, unlike in ReconItem or PACSItem; both are strings,
        // so the compiler would not notice a swap.
        DeleteItem d(QStringLiteral("v\\w"), root);
        ASSERT_TRUE(d.Write());
        DeleteItem db;
        ASSERT_TRUE(db.OpenForRead(d.GetFilePath()));
        EXPECT_EQ(db.GetType(), STUDYSTATE_DELETE);
        EXPECT_EQ(db.m_strStudyPath, QStringLiteral("v\\w"));
    }
}

TEST(StudyState, SameTickGivesConsecutiveSequencesAndMissingLinesKeepDefaults)
{
    const QString root = Root();
    vx::Clock::SetTickCountForTest(100);
    // With the clock standing still both items start from 100, which is 0x64, and the second must
    // move on to 0x65. Source 0 adds no suffix to the name, whereas CD adds _05.
    AddItem first(0, QStringLiteral("a"), root), second(0, QStringLiteral("b"), root);
    ASSERT_TRUE(first.Write());
    ASSERT_TRUE(second.Write());
    EXPECT_TRUE(first.GetFilePath().endsWith(QStringLiteral("ss_02_TESTHOST_00000064.txt")));
    EXPECT_TRUE(second.GetFilePath().endsWith(QStringLiteral("ss_02_TESTHOST_00000065.txt")));

    // An ADD file without its body, and one with an unknown type name.
    QString cut = root + QStringLiteral("/(ServerStatus)/ss_02_X_00000001.txt");
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Stops after four header lines. The file still opens: the source comes from the header, while
    // the fields of the body keep their defaults.
    f.write(Utf16File(QStringLiteral("ADD\nCD\nX\n1\n")));
    f.close();
    AddItem back;
    ASSERT_TRUE(back.OpenForRead(cut));
    EXPECT_EQ(back.m_nItemSource, 0);
    EXPECT_TRUE(back.m_strStudyPath.isEmpty());
    EXPECT_EQ(back.GetSource(), STUDYSTATE_SOURCE_CD);

    // Names are recognised in lower case, and unknown ones give UNKNOWN or 0 instead of an error,
    // so the caller has to check for these.
    EXPECT_EQ(GetStudyStateTypeFromName(QStringLiteral("delete_type")), STUDYSTATE_DELETE);
    EXPECT_EQ(GetStudyStateTypeFromName(QStringLiteral("BOGUS")), STUDYSTATE_UNKNOWN);
    EXPECT_EQ(GetStudyStateSourceFromName(QStringLiteral("bogus")), 0);
    EXPECT_EQ(GetPACSStateFromName(QStringLiteral("bogus")), 0);
    EXPECT_EQ(GetStudyStateTypeName(9), QStringLiteral("UNKNOWN_TYPE"));
}

TEST(StudyState, StudyPathsFromMessagesStayUnderTheRoot)
{
    const QString root = QStringLiteral("/images");
    QString folder;
    // Messages separate folders with a backslash; resolving turns it into the slash of the local
    // path.
    EXPECT_TRUE(ResolveStudyStatePath(QStringLiteral("Doe^John\\20110712"), root, folder));
    EXPECT_EQ(folder, QStringLiteral("/images/Doe^John/20110712"));
    // Refuses steps upwards, absolute paths and drive letters, and also "" and ".", which would
    // mean the root itself. "a\.\b" would stay inside but is refused too: no dot parts are
    // accepted.
    for (const char* bad : {"..\\etc", "a\\..\\..\\b", "\\abs", "/abs", "C:\\x", "", ".", "a\\.\\b"})
        EXPECT_FALSE(ResolveStudyStatePath(QString::fromLatin1(bad), root, folder)) << bad;
    // The way back, from a local folder to the text of a message; a slash at the end of the root
    // makes no difference.
    EXPECT_EQ(MakeStudyStatePath(QStringLiteral("/images/Doe/1"), QStringLiteral("/images/")), QStringLiteral("Doe\\1"));
}

VEXA_TEST_HELPER(state_writer)
{
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The same tick as in the parent process, so that both keep trying for the same file names.
    vx::Clock::SetTickCountForTest(5000);
    for (int i = 0; i < 30; ++i) {
        AddItem item(STUDYSTATE_SOURCE_RESCAN, QStringLiteral("helper\\%1").arg(i), root);
        if (!item.Write())
            return 1;
    }
    return 0;
}

TEST(StudyState, TwoProcessesWritingAtOnceMakeDistinctCompleteFiles)
{
    const QString root = Root();
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("state_writer"), {root}, &pid);
    ASSERT_NE(helper, nullptr);
    // Set after the helper has started; each process has its own clock and must be given the value
    // separately.
    vx::Clock::SetTickCountForTest(5000);
    for (int i = 0; i < 30; ++i) {
        AddItem item(STUDYSTATE_SOURCE_RESCAN, QStringLiteral("main\\%1").arg(i), root);
        ASSERT_TRUE(item.Write());
    }
    // The helper must have ended before the files are counted, or its last messages could be
    // missing.
    ASSERT_EQ(vx::test::FinishHelper(helper, pid), 0);
    QStringList files = MessageFiles(root);
    // 30 from each process: a smaller number would mean that one message had replaced another.
    ASSERT_EQ(files.size(), 60);
    std::set<QString> paths;
    for (const QString& name : files) {
        AddItem back;
        ASSERT_TRUE(back.OpenForRead(root + QStringLiteral("/(ServerStatus)/") + name));
        EXPECT_EQ(back.m_nItemSource, STUDYSTATE_SOURCE_RESCAN);
        paths.insert(back.m_strStudyPath);
    }
    // The paths differ by process and number ("main\3", "helper\3"), so 60 different ones show
    // that no message was lost or written twice.
    EXPECT_EQ(paths.size(), 60u);
}

namespace {
// A message whose name another host (with the same short name) publishes while this one is being written.
class RacedItem : public AddItem {
public:
    RacedItem(const QString& root) : AddItem(STUDYSTATE_SOURCE_RESCAN, QStringLiteral("mine"), root) {}
    QString otherPath;

protected:
    // Runs while the message is being written, when its name is chosen but not yet taken.
    // otherPath limits the interference to the first call, so a further attempt can succeed.
    BOOL WriteBody() override
    {
        if (otherPath.isEmpty()) {
            otherPath = GetFilePath();
            // The file closes at the end of this block, so the foreign message is complete before
            // the writing goes on.
            QFile other(otherPath);
            if (other.open(QIODevice::WriteOnly))
                other.write("other host");
        }
        return AddItem::WriteBody();
    }
};
} // namespace

// Publishing never replaces a message of the same name written meanwhile: this one takes the next sequence number.
TEST(StudyState, NameTakenMeanwhileKeepsBothMessages)
{
    const QString root = Root();
    vx::Clock::SetTickCountForTest(0x200);
    RacedItem item(root);
    ASSERT_TRUE(item.Write());
    EXPECT_TRUE(item.otherPath.endsWith(QStringLiteral("ss_02_TESTHOST_00000200_06.txt")));
    // The message that was there first must keep its bytes unchanged.
    EXPECT_EQ(Bytes(item.otherPath), QByteArray("other host"));
    EXPECT_TRUE(item.GetFilePath().endsWith(QStringLiteral("ss_02_TESTHOST_00000201_06.txt")));
    AddItem back;
    ASSERT_TRUE(back.OpenForRead(item.GetFilePath()));
    EXPECT_EQ(back.m_strStudyPath, QStringLiteral("mine"));
    // The header contains the path, so moving on to the next number must change the text as well
    // as the file name.
    EXPECT_EQ(back.GetFilePath(), item.GetFilePath()) << "the header names the file it is in";
    EXPECT_EQ(back.GetSequence(), 0x201u);
    EXPECT_EQ(MessageFiles(root).size(), 2);
}

namespace {
// A writer that stalls between making its temporary file and publishing it (a share that hangs, a stopped process)
// for longer than an unfinished message may stand: the clearing of unfinished messages runs meanwhile.
class StalledItem : public AddItem {
public:
    StalledItem(const QString& root) : AddItem(STUDYSTATE_SOURCE_CD, QStringLiteral("P\\20240115\\1"), root) {}
    // -1 means that the clearing has not run; a 0 afterwards shows that it ran and removed
    // nothing.
    int removed = -1;

protected:
    BOOL WriteBody() override
    {
        const QString folder = QFileInfo(GetFilePath()).absolutePath();
        // Access time and modification time, both set an hour back.
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        // The listing needs QDir::Hidden, because the temporary names start with a dot.
        for (const QString& name : QDir(folder).entryList({QStringLiteral(".writing_*")}, QDir::Files | QDir::Hidden))
            ::utimensat(AT_FDCWD, QFile::encodeName(folder + u'/' + name).constData(), old, 0);
        removed = RemoveStaleStudyStateTemps(folder);
        // The body is written after the clearing, so Write can succeed only if its temporary file
        // is still usable.
        return AddItem::WriteBody();
    }
};
} // namespace

// The clearing of unfinished messages (of any computer) never takes the file of a writer that still works on it,
// however old: the writer holds it until the message has its name.
TEST(StudyState, AWriterKeepsItsUnfinishedMessageFromTheClearing)
{
    const QString root = Root();
    StalledItem item(root);
    ASSERT_TRUE(item.Write());
    EXPECT_EQ(item.removed, 0);
    AddItem back;
    ASSERT_TRUE(back.OpenForRead(item.GetFilePath()));
    EXPECT_EQ(back.m_strStudyPath, QStringLiteral("P\\20240115\\1"));
}

// Unfinished messages of this computer older than a few minutes are removed; fresh ones and other computers' stay.
TEST(StudyState, StaleTemporaryMessagesOfThisComputerAreRemoved)
{
    const QString folder = Root() + QStringLiteral("/(ServerStatus)/");
    const QString staleOwn = folder + QStringLiteral(".writing_ss_02_TESTHOST_00000001_06.txt.tmp");
    const QString freshOwn = folder + QStringLiteral(".writing_ss_02_TESTHOST_00000002_06.txt.tmp");
    // This computer's name begins with TESTHOST_ too, so a plain comparison of the beginning would
    // take its file for one of our own.
    const QString staleOther = folder + QStringLiteral(".writing_ss_02_TESTHOST_B_00000003.txt.tmp");
    for (const QString& path : {staleOwn, freshOwn, staleOther}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (path != freshOwn) {
            // One minute beyond the limit, so that the age is clearly past it; the fresh file
            // keeps the time at which it was made.
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-kStaleStudyStateTempSeconds - 60),
                                      QFileDevice::FileModificationTime));
        }
    }
    vx::Clock::SetTickCountForTest(0x300);
    // Writing any message triggers the clearing, so an unrelated one is enough.
    RescanItem item(Root());
    ASSERT_TRUE(item.Write());
    EXPECT_FALSE(QFile::exists(staleOwn));
    EXPECT_TRUE(QFile::exists(freshOwn));
    EXPECT_TRUE(QFile::exists(staleOther));
}

// Whatever else has a message's name in the shared folder is refused at once: a pipe (whose blocking open would wait
// for a writer for ever), a device and a link to a message written elsewhere. A message that is a regular file reads.
TEST(StudyState, OnlyRegularFilesAreReadAsMessages)
{
    const QString root = Root();
    const QString folder = root + QStringLiteral("/(ServerStatus)/");
    RescanItem written(root);
    ASSERT_TRUE(written.Write());
    const QString pipe = folder + QStringLiteral("ss_05_PIPE_00000001.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    const QString device = folder + QStringLiteral("ss_05_DEV_00000001.txt");
    // Reading this device would deliver zeros without end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString elsewhere = root + QStringLiteral("/elsewhere.txt");
    ASSERT_TRUE(QFile::copy(written.GetFilePath(), elsewhere));
    const QString link = folder + QStringLiteral("ss_05_LINK_00000001.txt");
    // The target is a valid message, so a refusal can only be due to the link and not to the
    // content.
    ASSERT_TRUE(QFile::link(elsewhere, link));

    const DWORD start = GetTickCount();
    for (const QString& path : {pipe, device, link}) {
        SCOPED_TRACE(path.toStdString());
        // A new item for each path, so that nothing carries over from the one before.
        RescanItem item(root);
        EXPECT_FALSE(item.ReadMessage(path));
    }
    EXPECT_LT(GetTickCount() - start, 5000u);
    RescanItem item(root);
    EXPECT_TRUE(item.ReadMessage(written.GetFilePath()));
    // The same file that was refused through the link reads under its own path, although its
    // header names the original.
    EXPECT_TRUE(item.ReadMessage(elsewhere));
}
