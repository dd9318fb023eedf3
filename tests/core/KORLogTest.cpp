/*
 * Logs messages, then reads the log file back from disk and checks what landed there, including
 * rotation, a failed rename and several writers at once. A test may first plant files with
 * WriteBytes and fix the clock; after logging, ReadLines cuts the file into lines and TextOf takes
 * a line apart. The line counts rest on a data folder with no earlier log, where the first message
 * also produces a header line.
 */
#include "core/KORLog.h"
#include "platform/DateTime.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QString LogPath() { return vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log"); }

// Cuts at CR LF only, so a lone line feed inside a text stays there and TextOf calls that line
// malformed. The empty piece after the final terminator is dropped; a file that cannot be opened
// gives an empty list.
QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString all = QString::fromUtf8(f.readAll());
    QStringList lines = all.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The text column of a log line.
QString TextOf(const QString& line)
{
    // The text group is greedy and runs to the last " |", so a text that itself holds bars or
    // outer blanks comes back whole.
    static const QRegularExpression re(
        QStringLiteral("^\\| +\\d+ \\| \\d\\d/\\d\\d/\\d{4} \\| \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\| [A-Z]+ \\| (.*) \\|$"));
    QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed: %1>").arg(line);
}

// Makes the parent folder because tests plant files before anything is logged. The content has no
// line ending, so the next line logged to such a file continues its last line.
void WriteBytes(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

} // namespace

TEST(KORLog, FirstMessageCreatesFolderAndFirstLine)
{
    vx::Clock::SetNowForTest(QDateTime(QDate(2011, 7, 12), QTime(14, 3, 59, 42)));
    // The percent sign sits in an argument, not in the format, and must come through unchanged.
    LogInfo(u"Opened %s with %d slices of %.2f mm", QStringLiteral("50%_study"), 40, 0.25);
    LogError(u"second");
    QStringList lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(TextOf(lines[0]), QStringLiteral("Start of application log"));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("| 07/12/2011 | 14:03:59.042 | INFO |"))) << lines[0].toStdString();
    EXPECT_EQ(TextOf(lines[1]), QStringLiteral("Opened 50%_study with 40 slices of 0.25 mm"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("| ERROR | second |")));
}

TEST(KORLog, LineSplittingAndTrimming)
{
    LogInfo(u"%s", QStringLiteral("first\r\nsecond  "));
    LogInfo(u"%s", QStringLiteral("a\n\nb"));
    LogInfo(u"%s", QStringLiteral("abc\n"));
    LogInfo(u"%s", QStringLiteral("  kept blanks  "));
    LogInfo(u"%s", QString(3000, u'y'));
    QStringList lines = ReadLines(LogPath());
    QStringList texts;
    for (const QString& l : lines)
        texts << TextOf(l);
    // The header and the five messages give 1 + 2 + 3 + 2 + 1 + 1 = 10 lines; the empty line after
    // a final line feed counts too. Trailing blanks go from "second", which follows a line break,
    // but stay in the message without one. The 3000 characters are cut, not wrapped.
    QStringList expected{QStringLiteral("Start of application log"), QStringLiteral("first"), QStringLiteral("second"),
                         QStringLiteral("a"), QString(), QStringLiteral("b"), QStringLiteral("abc"), QString(),
                         QStringLiteral("  kept blanks  "), QString(CKORLog::kMaxMessageChars, u'y')};
    EXPECT_EQ(texts, expected);
}

TEST(KORLog, RotatesAboveTheLimitAndDeletesOldArchives)
{
    const QString folder = vx::Places::AppDataFolder() + QStringLiteral("/Corvane");
    WriteBytes(LogPath(), 500000);
    // Both archives are written moments apart here, so their age has to come from the date in the
    // name, month before day: 01022011 is 2 January.
    const QString oldArchive = folder + QStringLiteral("/KORApplication_01022011-101010.log");
    const QString youngArchive = folder + QStringLiteral("/KORApplication_01032011-101010.log");
    WriteBytes(oldArchive, 10);
    WriteBytes(youngArchive, 10);

    // 2 Jan 2011 + 181 days is 2 Jul 2011; 3 Jan 2011 is then exactly 180 days old.
    vx::Clock::SetNowForTest(QDateTime(QDate(2011, 7, 2), QTime(9, 8, 7)));
    LogInfo(u"at the limit");
    EXPECT_EQ(ReadLines(LogPath()).size(), 1);  // 500000 bytes: no rotation, the x's and the line share one line
    EXPECT_TRUE(QFile::exists(oldArchive));

    // The previous message pushed the file past 500000 bytes. This call rotates before it writes,
    // so its text lands in the new file, and it removes the old archive that the call at the limit
    // left alone.
    LogInfo(u"over the limit");
    const QString rotated = folder + QStringLiteral("/KORApplication_07022011-090807.log");
    ASSERT_TRUE(QFile::exists(rotated));
    EXPECT_FALSE(QFile::exists(oldArchive));
    EXPECT_TRUE(QFile::exists(youngArchive));
    QStringList lines = ReadLines(LogPath());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(TextOf(lines[0]), QStringLiteral("Continuation of KORApplication.log file"));
    EXPECT_EQ(TextOf(lines[1]), QStringLiteral("over the limit"));
}

TEST(KORLog, FailedRenameWarnsOnceAndKeepsTheFile)
{
    const QString folder = vx::Places::AppDataFolder() + QStringLiteral("/Corvane");
    WriteBytes(LogPath(), 500001);
    vx::Clock::SetNowForTest(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7)));
    // An archive of that second already exists: the rename must not replace it.
    const QString taken = folder + QStringLiteral("/KORApplication_03042012-050607.log");
    WriteBytes(taken, 7);

    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    // The file is too large for all three messages, yet one warning box is expected, so the
    // failure must be remembered between calls.
    LogInfo(u"first");
    LogInfo(u"second");
    LogInfo(u"third");
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("Renaming of current ") + LogPath() + QStringLiteral(" failed\n")))
        << ui.Last().text.toStdString();
    EXPECT_EQ(ui.Last().flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(QFileInfo(taken).size(), 7);
    // The planted bytes run into whatever is logged first, so that piece is skipped below. "first"
    // must still turn up after it, which means another line is written ahead of it.
    QStringList lines = ReadLines(LogPath());
    QStringList texts;
    for (const QString& l : lines.mid(1))
        texts << TextOf(l);
    EXPECT_TRUE(texts.contains(QStringLiteral("first")));
    EXPECT_TRUE(texts.contains(QStringLiteral("third")));
    EXPECT_GT(QFileInfo(LogPath()).size(), 500001);
}

// Runs in the second process. It logs 100 lines unless an argument gives the number, and its
// return value is what FinishHelper is compared with.
VEXA_TEST_HELPER(log_writer)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    for (int i = 0; i < count; ++i)
        LogInfo(u"helper line %d %s", i, QString(40, u'h'));
    return 0;
}

TEST(KORLog, ThreadsAndProcessesWriteWholeLines)
{
    LogInfo(u"begin");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("log_writer"), {QStringLiteral("200")}, &pid);
    // Checked before the threads exist: a fatal assertion returns from the test, and destroying a
    // joinable std::thread would end the process.
    ASSERT_NE(helper, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogWarning(u"thread %d line %d %s", t, i, QString(60, u't'));
        });
    for (auto& th : threads)
        th.join();
    // Threads and helper must both be done before the file is read, or the counts could fall
    // short.
    EXPECT_EQ(vx::test::FinishHelper(helper, pid), 0);

    QStringList lines = ReadLines(LogPath());
    int helperLines = 0, threadLines = 0;
    for (const QString& l : lines) {
        QString text = TextOf(l);
        // Writers mixing inside a line would break its columns and show up here. The counts below
        // then prove that no line was lost: 3 threads of 200 lines make 600.
        ASSERT_FALSE(text.startsWith(QStringLiteral("<malformed"))) << text.toStdString();
        if (text.startsWith(QStringLiteral("helper line")))
            ++helperLines;
        if (text.startsWith(QStringLiteral("thread")))
            ++threadLines;
    }
    EXPECT_EQ(helperLines, 200);
    EXPECT_EQ(threadLines, 600);
}
