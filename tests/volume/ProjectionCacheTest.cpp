/*
 * Checks the files that keep the rotation angles and the projections of a work-up between runs.
 * Both begin with a 64-byte header holding a title, followed by binary values: three doubles for
 * the angles, or width, height and 16-bit samples for a projection. The tests let an engine save
 * and load such files through its work-up folder, and also write altered bytes themselves to see
 * what the loaders refuse. A refused file must leave the caller's variables and the owner's image
 * as they were, so the tests fill these with marker values first.
 */
#include "ResliceFixtures.h"

#include "core/BinaryFields.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "volume/PreviewProjections.h"
#include "volume/StatusFileHeader.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

QString Workup()
{
    const QString folder = vx::test::SandboxRoot() + "/Study/LoadStatus/000";
    QDir().mkpath(folder);
    return folder;
}

// Prepares the engine passed in and returns that same object. The owner is held as a plain pointer
// and so must outlive its use by the engine. Left null, it still allows the rotation file and
// size-only loads, but no full load of a projection.
CWorkerThreadRotateVolume& Engine(CWorkerThreadRotateVolume& e, CPreviewProjections* owner = nullptr)
{
    e.m_App.szWorkupFolder = Workup();
    e.m_pOwner = owner;
    return e;
}

// A failed assertion here ends only this helper, not the calling test, though the test is still
// marked as failed. The file is closed on return, so its bytes are written out before a loader
// opens it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A missing file and an empty one both give an empty array, so callers check the size before they
// look at the contents.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A projection file with the given header bytes, sizes and sample bytes.
QByteArray VOIBytes(const QByteArray& header, int width, int height, qsizetype sampleBytes)
{
    vx::BinaryWriter w;
    w.WriteBytes(header);
    w.WriteInt32(width);
    w.WriteInt32(height);
    QByteArray bytes = w.Take();
    // The sample length is given separately from the sizes, so a file can be made too short or too
    // long on purpose. Byte i holds 7 * i, cut to eight bits, which lets a test tell which bytes a
    // sample came from.
    for (qsizetype i = 0; i < sampleBytes; ++i)
        bytes.append(static_cast<char>(i * 7));
    return bytes;
}

// Covers both halves of the header's rule: Make pads or cuts a title to 64 bytes, and Matches
// finds it at byte 0 or byte 4 of a header that has its full length.
TEST(StatusFileHeader, PaddedTitleAcceptedAtByteZeroOrFour)
{
    const QByteArray header = StatusFileHeader::Make("Lumora VOI Statusfile Version 3.0");
    ASSERT_EQ(header.size(), 64);
    EXPECT_TRUE(header.startsWith("Lumora VOI Statusfile Version 3.0 "));
    // The title has 33 characters, so 31 blanks fill the rest of the 64 bytes.
    EXPECT_EQ(header.mid(33), QByteArray(31, ' '));
    EXPECT_EQ(StatusFileHeader::Make(QByteArray(80, 'x')), QByteArray(64, 'x'));

    // Four foreign bytes in front push the title to byte 4. Four blanks are dropped at the end, so
    // the length stays 64 and only the position differs.
    const QByteArray shifted = QByteArray("\x10\0\0\0", 4) + header.left(60);
    const QByteArray titleOnly = "Lumora VOI Statusfile Version 3.0";
    EXPECT_TRUE(StatusFileHeader::Matches(header, titleOnly, 33));
    EXPECT_TRUE(StatusFileHeader::Matches(shifted, titleOnly, 33));
    // A title at byte 2 is at neither of the two allowed places.
    EXPECT_FALSE(StatusFileHeader::Matches(QByteArray(2, ' ') + header.left(62), titleOnly, 33));
    // The title is complete here, but one byte of the header is missing, and that alone is enough
    // for a refusal.
    EXPECT_FALSE(StatusFileHeader::Matches(header.left(63), titleOnly, 33));
    // Only the compared characters count.
    EXPECT_TRUE(StatusFileHeader::Matches(StatusFileHeader::Make("Lumora VOI Statusfile Version 3.0b"), titleOnly, 33));
    EXPECT_FALSE(StatusFileHeader::Matches(StatusFileHeader::Make("Lumora VOI Statusfile Version 2.0"), titleOnly, 33));
}

TEST(ProjectionCache, RotationFileRoundTrip)
{
    CWorkerThreadRotateVolume e;
    Engine(e);
    // The marker values show that a load without a file fails and leaves the array alone.
    double angles[3] = {9, 9, 9};
    EXPECT_FALSE(e.LoadRotationFile(angles));
    EXPECT_EQ(angles[0], 9.0);
    const double saved[3] = {0.1, -0.25, 0.3333};
    e.SaveRotationFile(saved);
    const QByteArray bytes = ReadFile(e.RotationFilePath());
    // 64 bytes of header and three doubles of 8 bytes each.
    ASSERT_EQ(bytes.size(), 88);
    EXPECT_TRUE(bytes.startsWith("Lumora Rotate Statusfile Version 2.0 "));
    ASSERT_TRUE(e.LoadRotationFile(angles));
    // The angles are stored as binary doubles, so even values like 0.1 must come back exactly and
    // no tolerance is needed.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(angles[i], saved[i]);
}

TEST(ProjectionCache, RotationFileTitlesAndShortFiles)
{
    CWorkerThreadRotateVolume e;
    Engine(e);
    vx::BinaryWriter tail;
    // These three values have an exact binary form and differ from the marker 7 used below.
    tail.WriteDouble(0.5);
    tail.WriteDouble(0.25);
    tail.WriteDouble(-0.125);
    const QByteArray angles = tail.Take();
    const QByteArray header = StatusFileHeader::Make("Lumora Rotate Statusfile Version 2.0");
    // The accepted rows vary the place of the title or the text after it. Each refused row has one
    // defect: another title, no angles at all, 23 of the 24 angle bytes, or a header cut to 40
    // bytes.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"title at byte 4", QByteArray(4, '\x01') + header.left(60) + angles, true},
        {"later text differs", StatusFileHeader::Make("Lumora Rotate Statusfile Version 2.0 (x)") + angles, true},
        {"other title", StatusFileHeader::Make("Lumora Rotate Statusfile Version 1.0") + angles, false},
        {"title only", header, false},
        {"short angles", header + angles.left(23), false},
        {"short title", header.left(40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening for writing empties the file first, so a short case does not keep the tail of a
        // longer one before it.
        WriteFile(e.RotationFilePath(), c.bytes);
        double out[3] = {7, 7, 7};
        EXPECT_EQ(e.LoadRotationFile(out), c.ok);
        EXPECT_EQ(out[0], c.ok ? 0.5 : 7.0);
    }
}

// A failed save must tell the user once, name the file and leave nothing behind.
TEST(ProjectionCache, UnwritableRotationFileIsReported)
{
    vx::test::ScriptedUi ui;
    // The answer is set before the save, because the message box is raised within that call.
    ui.Answer(IDOK);
    CWorkerThreadRotateVolume e;
    // This folder is never made, and opening a file for writing does not create the folders above
    // it.
    e.m_App.szWorkupFolder = vx::test::SandboxRoot() + "/missing/folder";
    const double angles[3] = {0, 0, 0};
    e.SaveRotationFile(angles);
    ASSERT_EQ(ui.Count(), 1u);
    // The reason is in the text, with the file; the caption only titles the box.
    EXPECT_EQ(ui.Last().text, vx::Format(vx::res::LoadString(IDS_STUDY_FILE_NOT_WRITABLE), e.RotationFilePath()));
    EXPECT_EQ(ui.Last().caption, "Cannot write to the file. Is disk full or Write-Protected?");
    EXPECT_FALSE(QFile::exists(e.RotationFilePath()));
}

TEST(ProjectionCache, ProjectionFilesRoundTripUnderTheirNames)
{
    CPreviewProjections owner;
    CWorkerThreadRotateVolume e;
    Engine(e, &owner);
    const std::vector<short> samples = {-32768, -1, 0, 1, 32767, -1000, 250, 12};
    // The kind picks the view in the file's name: 26, 31 and 24 give CC, 27 gives AP and 28 gives
    // RL. The second number picks the ending: 0 gives MIP, while 1 and 5 both give RAD. The last
    // row thus writes over the file of the first.
    struct Case {
        int kind, radiograph;
        const char* file;
    } cases[] = {{26, 0, "VOI_CC_MIP.bin"}, {27, 1, "VOI_AP_RAD.bin"}, {28, 0, "VOI_RL_MIP.bin"},
                 {31, 5, "VOI_CC_RAD.bin"}, {24, 0, "VOI_CC_MIP.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        e.SaveVOIFile(c.kind, c.radiograph, samples.data(), 4, 2);
        const QString path = Workup() + "/" + c.file;
        EXPECT_EQ(e.VOIFilePath(c.kind, c.radiograph), path);
        const QByteArray bytes = ReadFile(path);
        // 64 bytes of header, two sizes of 4 bytes and eight samples of 2 bytes.
        ASSERT_EQ(bytes.size(), 64 + 8 + 16);
        EXPECT_TRUE(bytes.startsWith("Lumora VOI Statusfile Version 3.0 "));
        EXPECT_EQ(bytes.mid(64, 8), QByteArray("\x04\0\0\0\x02\0\0\0", 8));
        // The first two samples in little-endian order: -32768 is 0x8000 and becomes 00 80, and -1
        // becomes ff ff.
        EXPECT_EQ(bytes.mid(72, 4), QByteArray("\0\x80\xff\xff", 4));
        int size[2] = {0, 0};
        ASSERT_TRUE(e.LoadVOIFile(c.kind, c.radiograph, true, size));
        EXPECT_EQ(size[0], 4);
        EXPECT_EQ(size[1], 2);
    }
    for (int kind : {26, 27, 28}) {
        // Must repeat the choice made in the table above, since only those files were written: AP
        // as RAD, the other two as MIP.
        const int radiograph = kind == 27 ? 1 : 0;
        int size[2];
        ASSERT_TRUE(e.LoadVOIFile(kind, radiograph, false, size));
        ASSERT_NE(*owner.Buffer(kind), nullptr);
        EXPECT_EQ(*owner.Width(kind), 4);
        EXPECT_EQ(*owner.Height(kind), 2);
        EXPECT_EQ(std::vector<short>(*owner.Buffer(kind), *owner.Buffer(kind) + 8), samples);
    }
    // Only the three Preview kinds have an image to load into.
    int size[2];
    // The file for kind 31 exists and its size has been read above, so this refusal comes from the
    // kind and not from the file.
    EXPECT_FALSE(e.LoadVOIFile(31, 5, false, size));

    e.DeleteVOIFiles();
    e.DeleteVOIFiles();  // missing files are no error
    EXPECT_TRUE(QDir(Workup()).entryList(QDir::Files).isEmpty());
}

TEST(ProjectionCache, AcceptsTitlesAtByteFour)
{
    CPreviewProjections owner;
    CWorkerThreadRotateVolume e;
    Engine(e, &owner);
    const QByteArray header = StatusFileHeader::Make("Lumora VOI Statusfile Version 3.0");
    WriteFile(e.VOIFilePath(27, 0), VOIBytes(QByteArray(4, '\0') + header.left(60), 3, 2, 12));
    int size[2];
    ASSERT_TRUE(e.LoadVOIFile(27, 0, false, size));
    EXPECT_EQ(owner.m_nWidthAP, 3);
    EXPECT_EQ(owner.m_nHeightAP, 2);
    // Sample 1 is made of bytes 2 and 3, which hold 14 and 21, so it reads 14 + 21 * 256 = 5390.
    // Any other value would mean that the samples were taken from a wrong offset.
    EXPECT_EQ(owner.m_psRawMatrixAP[1], static_cast<short>(7 * 2 + ((7 * 3) << 8)));
}

// Hostile or damaged projection files are refused and leave the owner's image as it was.
TEST(ProjectionCache, RefusesBadSizesAndKeepsTheOwnersImage)
{
    CPreviewProjections owner;
    ASSERT_TRUE(owner.Allocate(26, 2, 2));
    // The address is kept as well as the contents, so that a load which frees and replaces the
    // buffer before it refuses the file would be noticed.
    short* const kept = owner.m_psRawMatrixCC;
    for (int i = 0; i < 4; ++i)
        kept[i] = static_cast<short>(100 + i);
    CWorkerThreadRotateVolume e;
    Engine(e, &owner);
    const QByteArray header = StatusFileHeader::Make("Lumora VOI Statusfile Version 3.0");
    // Most rows break one rule each. The row above 4096 has exactly the bytes its sizes ask for,
    // so only the limit can refuse it. 65536 * 65536 is 2^32, which becomes 0 in 32 bits and must
    // not pass as a small image. A 10 x 10 image needs 200 sample bytes, so 199 and 201 are both
    // wrong.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"huge", VOIBytes(header, 100000, 100000, 64)},
        {"above 4096", VOIBytes(header, 4097, 1, 4097 * 2)},
        {"product overflows", VOIBytes(header, 65536, 65536, 8)},
        {"negative", VOIBytes(header, -4, 4, 32)},
        {"zero", VOIBytes(header, 0, 4, 0)},
        {"short samples", VOIBytes(header, 10, 10, 199)},
        {"extra bytes", VOIBytes(header, 10, 10, 201)},
        {"no sizes", header + QByteArray("\x0a\0\0\0", 4)},
        {"title only", header},
        {"wrong title", VOIBytes(StatusFileHeader::Make("Lumora VOI Statusfile Version 2.0"), 2, 2, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(e.VOIFilePath(26, 0), c.bytes);
        int size[2] = {-7, -7};
        // The size-only load must refuse the same files as the full one. Otherwise a caller could
        // be told a size for an image that cannot be loaded.
        EXPECT_FALSE(e.LoadVOIFile(26, 0, true, size));
        EXPECT_EQ(size[0], -7);
        EXPECT_FALSE(e.LoadVOIFile(26, 0, false, size));
        EXPECT_EQ(owner.m_psRawMatrixCC, kept);
        EXPECT_EQ(owner.m_nWidthCC, 2);
        EXPECT_EQ(owner.m_nHeightCC, 2);
        EXPECT_EQ(kept[3], 103);
    }
    // The largest allowed projection loads.
    WriteFile(e.VOIFilePath(26, 0), VOIBytes(header, 4096, 3, 4096 * 3 * 2));
    int size[2];
    // 4096 itself is still allowed, one less than the width refused in the table above. The load
    // also replaces the 2 x 2 image kept until now.
    EXPECT_TRUE(e.LoadVOIFile(26, 0, false, size));
    EXPECT_EQ(owner.m_nWidthCC, 4096);
    // A missing file fails too.
    EXPECT_FALSE(e.LoadVOIFile(28, 1, true, size));
}

// Asking for the size must not allocate or fill an image, even when an owner is there to take it.
TEST(ProjectionCache, SizeOnlyLeavesTheOwnerAlone)
{
    CPreviewProjections owner;
    CWorkerThreadRotateVolume e;
    Engine(e, &owner);
    const std::vector<short> samples(6, 5);
    e.SaveVOIFile(28, 1, samples.data(), 3, 2);
    int size[2] = {0, 0};
    ASSERT_TRUE(e.LoadVOIFile(28, 1, true, size));
    EXPECT_EQ(size[0], 3);
    EXPECT_EQ(size[1], 2);
    EXPECT_EQ(owner.m_psRawMatrixRL, nullptr);
    EXPECT_EQ(owner.m_nWidthRL, 0);
    // And without an owner a full load fails.
    CWorkerThreadRotateVolume lonely;
    // The file saved above is still in the folder and has just been accepted, so the full load
    // fails for want of an owner alone.
    Engine(lonely);
    EXPECT_FALSE(lonely.LoadVOIFile(28, 1, false, size));
}

} // namespace
