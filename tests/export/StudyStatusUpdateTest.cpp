// The rewrite of an exported study's status file after a merge or a split: byte goldens of the rewritten files (new
// ones are written with VEXA_UPDATE_GOLDEN=1), read back with the viewer's own reader; the titles accepted; the files
// deleted as unreadable.
#include "export/formats/StudyStatusUpdate.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "volume/StudyStatusFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vx::test::ReadBytes;

StudyStatusContents Summary(int slices)
{
    StudyStatusContents c;
    CStudySummary& s = c.summary;
    s.m_csPatientName = QStringLiteral("Müller^Anna");
    s.m_csCharacterSet = QStringLiteral("ISO_IR 192");
    s.m_nNumSlices = slices;
    s.m_dVoxelSize = 0.4;
    s.m_dColumnSpacing = 0.4;
    s.m_dSliceThickness = 0.4;
    s.m_dPrivateValue1 = 12.5;
    s.m_dPrivateValue2 = -3.0;
    s.m_sMinValue = -1000;
    s.m_sMaxValue = 3071;
    s.m_sMinValueAtLoad = -1024;
    s.m_nColumns = 16;
    s.m_nRows = 16;
    s.m_csScanner = QStringLiteral("Corvane Vexa 9");
    s.m_csStudyDate = QStringLiteral("20240115");
    s.m_csModelName = QStringLiteral("Vexa 9");
    s.m_csInstanceUid = QStringLiteral("2.16.840.572093.1.2");
    // Two bytes per sample of a 16 x 16 slice, so 400 slices give 204800.
    s.m_nVolumeBytes = 16 * 16 * 2 * slices;
    for (int k = 0; k < slices; ++k) {
        c.rowNames.append(QStringLiteral("%1.dcm").arg(k, 4, 10, QLatin1Char('0')));
        c.rowPositions.push_back(100.0 - 0.4 * k);
    }
    return c;
}

// Clears what an earlier case or run left under this name, then makes an empty LoadStatus folder.
// The loops below reuse one name for several cases, and mkfifo and QFile::link need the name to be
// free.
QString StudyFolder(const QString& name)
{
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/status/") + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/LoadStatus"));
    return folder;
}

// A failed assertion here returns from this helper only; the calling test goes on. The file is
// closed on return, so the bytes are on disk before the update reads them.
void WriteStatus(const QString& folder, const QByteArray& bytes)
{
    QFile file(folder + QStringLiteral("/LoadStatus/StudyStatus.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray StatusOf(const QString& folder)
{
    return ReadBytes(folder + QStringLiteral("/LoadStatus/StudyStatus.bin"));
}

// The title text at byte `at` of the 64-byte header.
QByteArray WithTitle(QByteArray bytes, const char* title, int at)
{
    // Zero bytes up to the title, then the title padded with spaces, so at 4 the header is 4 + 60
    // = 64 bytes and the body keeps its offsets. leftJustified does not cut, so a title longer
    // than 64 - at would shift the body.
    QByteArray header(at, '\0');
    header += QByteArray(title).leftJustified(64 - at, ' ');
    return header + bytes.mid(64);
}

std::vector<StudyFileEntry> Frames(const QString& folder, int n, double thickness)
{
    // Frame names count from 1 while positions start at k = 0: VOLUME_0001.dcm lies at 100.0,
    // VOLUME_0002.dcm at 100.0 - thickness.
    std::vector<StudyFileEntry> entries;
    for (int k = 0; k < n; ++k)
        entries.push_back({folder + QStringLiteral("/VOLUME_%1.dcm").arg(k + 1, 4, 10, QLatin1Char('0')),
                           100.0 - k * thickness});
    return entries;
}

void ExpectGolden(const QByteArray& written, const char* name)
{
    const QString golden = vx::test::SourceDir() + QStringLiteral("/tests/export/golden/") + QLatin1String(name);
    // When updating, the golden is replaced first and then compared with itself, so such a run
    // proves nothing about the bytes. The file object must go out of scope before ReadBytes, as
    // that is what flushes it.
    if (qEnvironmentVariableIsSet("VEXA_UPDATE_GOLDEN")) {
        QFile file(golden);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(written);
    }
    EXPECT_EQ(written, ReadBytes(golden)) << "differs from " << golden.toStdString();
}

// A path with a null frame list asks for the merged form: a single row holding the file name at
// position 0.0, the multi-frame flag set, and the slice count still that of the whole volume.
TEST(StudyStatusUpdate, MergeWritesOneRowUnderEveryTitleAccepted)
{
    const QByteArray viewers = EncodeStudyStatus(Summary(400));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // A version 2.0 file may end after the volume size: before the two optional values, the character set and the
    // final mark.
    const qsizetype tail = 16 + qsizetype(sizeof("ISO_IR 192\n") - 1) + 1;
    // The tail cut off in the last case is 16 + 11 + 1 = 28 bytes. The 11 is the character set
    // with its newline, so it must change together with the one in Summary.
    const Case cases[] = {
        {"3.0 at 0", viewers},
        {"3.0 at 4", WithTitle(viewers, "Lumora Studyinfo file Version 3.0", 4)},
        {"2.0 at 0", WithTitle(viewers, "Lumora Studyinfo file Version 2.0", 0)},
        {"2.0 at 4, ending after the volume size",
         WithTitle(viewers.left(viewers.size() - tail), "Lumora Studyinfo file Version 2.0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = StudyFolder(QStringLiteral("merge"));
        WriteStatus(folder, c.bytes);
        EXPECT_EQ(UpdateStudyStatusFile(folder + QStringLiteral("/0000.dcm"), nullptr), StudyStatusUpdate::Rewritten);
        const QByteArray written = StatusOf(folder);
        EXPECT_TRUE(written.startsWith("Lumora Studyinfo file Version 3.0  "));
        StudyStatusContents read;
        ASSERT_TRUE(DecodeStudyStatus(written, read));
        EXPECT_EQ(read.summary.m_nNumSlices, 400);
        EXPECT_EQ(read.summary.m_bMultiFrame, 1);
        EXPECT_EQ(read.rowNames, QStringList{QStringLiteral("0000.dcm")});
        EXPECT_EQ(read.rowPositions, std::vector<double>{0.0});
        // Must hold for the shortened file too, whose character set was cut off.
        EXPECT_EQ(read.summary.m_csPatientName, QStringLiteral("Müller^Anna"));
        EXPECT_EQ(read.summary.m_nVolumeBytes, 16 * 16 * 2 * 400);
        // The first three inputs differ only in their header and must give the same golden bytes.
        // The shortened one is left out, since it lacks the optional values and the character set.
        if (c.bytes.size() == viewers.size())
            ExpectGolden(written, "status-merge-400.bin");
    }
}

TEST(StudyStatusUpdate, SplitWritesTheFramesAndAMergedStudyCanBeSplitLater)
{
    const QString folder = StudyFolder(QStringLiteral("split"));
    WriteStatus(folder, EncodeStudyStatus(Summary(3)));
    // Leaves a merged file on disk, which is the input of the split that follows.
    ASSERT_EQ(UpdateStudyStatusFile(folder + QStringLiteral("/VOLUME"), nullptr), StudyStatusUpdate::Rewritten);
    const std::vector<StudyFileEntry> frames = Frames(folder, 3, 0.4);
    // The path is empty, so the study folder can only come from the paths of the frames.
    ASSERT_EQ(UpdateStudyStatusFile(QString(), &frames), StudyStatusUpdate::Rewritten);
    const QByteArray written = StatusOf(folder);
    StudyStatusContents read;
    ASSERT_TRUE(DecodeStudyStatus(written, read));
    EXPECT_EQ(read.summary.m_nNumSlices, 3);
    EXPECT_EQ(read.summary.m_bMultiFrame, 0);
    EXPECT_EQ(read.rowNames, (QStringList{QStringLiteral("VOLUME_0001.dcm"), QStringLiteral("VOLUME_0002.dcm"),
                                          QStringLiteral("VOLUME_0003.dcm")}));
    ASSERT_EQ(read.rowPositions.size(), 3u);
    EXPECT_DOUBLE_EQ(read.rowPositions[0], 100.0);
    EXPECT_DOUBLE_EQ(read.rowPositions[1], 99.6);
    EXPECT_DOUBLE_EQ(read.rowPositions[2], 99.2);
    // The character set and the private values must survive both rewrites.
    EXPECT_EQ(read.summary.m_csCharacterSet, QStringLiteral("ISO_IR 192"));
    EXPECT_EQ(read.summary.m_dPrivateValue1, 12.5);
    ExpectGolden(written, "status-split-3.bin");
}

TEST(StudyStatusUpdate, UnreadableFilesAreDeletedForeignOnesLeft)
{
    const QByteArray viewers = EncodeStudyStatus(Summary(3));
    QByteArray tooMany = viewers;
    // 5001 is 0x1389, stored low byte first as 0x89, 0x13. Two bytes are enough, because a count
    // of 3 leaves anything above them zero.
    tooMany[72] = static_cast<char>(5001 & 0xFF);   // the slice count after the title and the reserved bytes
    tooMany[73] = static_cast<char>(5001 >> 8);
    const qsizetype names = viewers.indexOf("0001.dcm");
    // Without a match indexOf gives -1, and the case below would cut the file to 2 bytes instead
    // of ending it after "000" of the second name.
    ASSERT_GT(names, 0);
    struct Case {
        const char* name;
        QByteArray bytes;
        StudyStatusUpdate expected;
    };
    // The foreign file has an intact body, so the title alone decides between leaving and deleting
    // it.
    const Case cases[] = {
        {"a count of 5001", tooMany, StudyStatusUpdate::Deleted},
        {"cut inside the names", viewers.left(names + 3), StudyStatusUpdate::Deleted},
        {"a foreign title", WithTitle(viewers, "Lumora Screeninfo file Version 3.0", 0),
         StudyStatusUpdate::ForeignTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = StudyFolder(QStringLiteral("bad"));
        WriteStatus(folder, c.bytes);
        EXPECT_EQ(UpdateStudyStatusFile(folder + QStringLiteral("/0000.dcm"), nullptr), c.expected);
        if (c.expected == StudyStatusUpdate::Deleted)
            EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/LoadStatus/StudyStatus.bin")));
        else
            EXPECT_EQ(StatusOf(folder), c.bytes);
    }
    const QString none = StudyFolder(QStringLiteral("none"));
    EXPECT_EQ(UpdateStudyStatusFile(none + QStringLiteral("/0000.dcm"), nullptr), StudyStatusUpdate::NoFile);
    EXPECT_FALSE(QFileInfo::exists(none + QStringLiteral("/LoadStatus/StudyStatus.bin")));

    // A pipe or a link at the name is no status file of the study: left as it is, never waited on nor followed.
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/notes.bin");
    {
        // The link's target holds a valid status file, so an update that followed the link would
        // succeed and show up as changed bytes here.
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(viewers), viewers.size());
    }
    const QString piped = StudyFolder(QStringLiteral("piped"));
    const QString linked = StudyFolder(QStringLiteral("linked"));
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/LoadStatus/StudyStatus.bin")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(outside, linked + QStringLiteral("/LoadStatus/StudyStatus.bin")));
    for (const QString& folder : {piped, linked})
        EXPECT_EQ(UpdateStudyStatusFile(folder + QStringLiteral("/0000.dcm"), nullptr), StudyStatusUpdate::ForeignTitle);
    struct stat st {};
    // lstat looks at the name itself; a rewrite that put a regular file in the pipe's place would
    // fail the check below.
    ASSERT_EQ(::lstat(QFile::encodeName(piped + QStringLiteral("/LoadStatus/StudyStatus.bin")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Needed beside the byte comparison: replacing the link with a new file would leave its target
    // unchanged.
    EXPECT_TRUE(QFileInfo(linked + QStringLiteral("/LoadStatus/StudyStatus.bin")).isSymLink());
    EXPECT_EQ(ReadBytes(outside), viewers);
}

} // namespace
