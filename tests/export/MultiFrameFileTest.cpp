// The merge of single-frame files into one multi-frame file: the bytes after the data set, a whole-file golden, round
// trips through the toolkit's programs and the study reader, and the merges that are refused.
#include "export/formats/MultiFrameFile.h"
#include "export/formats/StandardForm.h"
#include "platform/DateTime.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using vx::test::ReadBytes;

// Lowest byte first whatever the host's byte order: 512 becomes 00 02 00 00.
void AppendLittle32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The reverse of AppendLittle32. The caller must make sure that four bytes exist at `at`; the cast
// to unsigned char keeps bytes above 0x7F from being sign-extended into the result.
std::uint32_t Little32(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The fragment items of a single-frame JPEG file as they stand in it, without its offset table item and the
// sequence's end.
QByteArray FragmentItems(const QByteArray& file)
{
    // Pixel Data's tag in little endian, VR OB, two reserved bytes and the undefined length that
    // marks encapsulated data. The explicit count of 12 is needed because the literal contains
    // zero bytes.
    const QByteArray start("\xE0\x7F\x10\x00OB\x00\x00\xFF\xFF\xFF\xFF", 12);
    // The last match is taken, so the same header nested earlier, such as in an icon image, is
    // passed over.
    qsizetype at = file.lastIndexOf(start);
    if (at < 0)
        return {};
    at += start.size();
    // An item is a 4-byte tag, a 4-byte length and its value. An empty table therefore moves the
    // position by 8, a table with one offset by 12.
    at += 8 + Little32(file, at + 4);   // the file's own offset table
    const qsizetype end = file.indexOf(QByteArray("\xFE\xFF\xDD\xE0", 4), at);
    return end < 0 ? QByteArray() : file.mid(at, end - at);
}

// The native samples of a file as its Pixel Data value holds them.
QByteArray NativeValue(const QString& path)
{
    DcmFileFormat file;
    const Uint8* bytes = nullptr;
    unsigned long count = 0;
    if (file.loadFile(QFile::encodeName(path).constData()).bad()
        || file.getDataset()->findAndGetUint8Array(DCM_PixelData, bytes, &count).bad())
        return {};
    // The bytes are copied here because `bytes` points into the data set, which goes away with
    // `file` on return.
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
}

// What must follow the data set of a merge of `files`.
QByteArray ExpectedTail(const QStringList& files, bool compressed)
{
    QByteArray tail("\xE0\x7F\x10\x00", 4);
    if (!compressed) {
        QByteArray frames;
        for (const QString& f : files)
            frames += NativeValue(f);
        tail += QByteArray("OW\x00\x00", 4);
        AppendLittle32(tail, static_cast<std::uint32_t>(frames.size()));
        return tail + frames;
    }
    tail += QByteArray("OB\x00\x00\xFF\xFF\xFF\xFF\xFE\xFF\x00\xE0", 12);
    // One 4-byte offset for each frame, so three files give a table length of 12.
    AppendLittle32(tail, static_cast<std::uint32_t>(files.size() * 4));
    QByteArray items;
    for (const QString& f : files) {
        // Each offset is the size of the items gathered so far, counted from the first byte after
        // the table. It must be taken before this file's items are added, which makes the first
        // one 0. With items of 300 and 280 bytes, the third offset would be 580.
        AppendLittle32(tail, static_cast<std::uint32_t>(items.size()));
        items += FragmentItems(ReadBytes(f));
    }
    return tail + items + QByteArray("\xFE\xFF\xDD\xE0\x00\x00\x00\x00", 8);
}

QString OutputPath(const QString& name)
{
    QDir().mkpath(vx::test::SandboxRoot() + QStringLiteral("/out"));
    return vx::test::SandboxRoot() + QStringLiteral("/out/") + name;
}

// The bytes after the data set, and the whole file of that small merge against its golden copy (written anew with
// VEXA_UPDATE_GOLDEN=1): the test clock and a fixed device serial number fix every UID and date in it.
TEST(MultiFrameFile, BytesAfterTheDataSetAreTheFramesInSliceOrder)
{
    // The clock must be fixed before the studies are generated, since their dates and UIDs go into
    // the golden bytes.
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)));
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "JPEG lossless" : "native");
        const QStringList files = vx::test::SmallStudyInSliceOrder(compressed, compressed ? "VX-J" : "VX-N");
        ASSERT_EQ(files.size(), 3);
        const QString out = OutputPath(compressed ? "jpeg.dcm" : "native.dcm");
        ASSERT_EQ(WriteMultiFrameFile(files, out, compressed), 0);

        const QByteArray written = ReadBytes(out);
        const QByteArray tail = ExpectedTail(files, compressed);
        // Guards against a hollow comparison. If no fragments were found, the JPEG tail would be
        // exactly 40 bytes: tag 4, header and item tag 12, table length 4, three offsets 12,
        // delimiter 8. A native tail without samples would be only 12.
        ASSERT_GT(tail.size(), 40);
        EXPECT_TRUE(written.endsWith(tail));
        // The offsets start at byte 20 of the tail, after 16 bytes of tag, header and item tag and
        // the 4-byte table length. Three of them end at byte 32, where the first fragment item
        // begins.
        if (compressed) {
            // Offsets 0 and then increasing; no frame's empty offset table item is among the fragments.
            const std::uint32_t offsets[3] = {Little32(tail, 20), Little32(tail, 24), Little32(tail, 28)};
            EXPECT_EQ(offsets[0], 0u);
            EXPECT_GT(offsets[1], offsets[0]);
            EXPECT_GT(offsets[2], offsets[1]);
            EXPECT_FALSE(tail.mid(32).contains(QByteArray("\xFE\xFF\x00\xE0\x00\x00\x00\x00", 8)));
        }

        // The data set before the pixel data is the first file's with the frame count.
        DcmFileFormat merged;
        ASSERT_TRUE(merged.loadFile(QFile::encodeName(out).constData()).good());
        OFString frames, sop;
        EXPECT_TRUE(merged.getDataset()->findAndGetOFString(DCM_NumberOfFrames, frames).good());
        EXPECT_EQ(frames, "3");
        DcmFileFormat first;
        ASSERT_TRUE(first.loadFile(QFile::encodeName(files.first()).constData()).good());
        OFString firstSop;
        first.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, firstSop);
        merged.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sop);
        // The merged file keeps the SOP Instance UID of the first file in slice order, not of the
        // first by name.
        EXPECT_EQ(sop, firstSop);

        const QString golden = vx::test::SourceDir()
                               + (compressed ? QStringLiteral("/tests/export/golden/merged-jpeg-lossless.dcm")
                                             : QStringLiteral("/tests/export/golden/merged-native.dcm"));
        // The old golden is removed first because QFile::copy does not overwrite. After an update
        // the comparison below holds by construction, so only a run without the variable tests
        // anything against the golden.
        if (qEnvironmentVariableIsSet("VEXA_UPDATE_GOLDEN")) {
            QFile::remove(golden);
            QDir().mkpath(QFileInfo(golden).path());
            ASSERT_TRUE(QFile::copy(out, golden));
        }
        EXPECT_EQ(written, ReadBytes(golden)) << "differs from " << golden.toStdString();
    }
    vx::Clock::Reset();
}

TEST(MultiFrameFile, FramesRoundTripThroughTheToolkitAndTheStudyReader)
{
    const QString dcmftest = vx::test::Tool("dcmftest"), dcmdjpeg = vx::test::Tool("dcmdjpeg");
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "JPEG lossless" : "native");
        const QStringList files = vx::test::SmallStudyInSliceOrder(compressed, compressed ? "VX-J" : "VX-N");
        ASSERT_EQ(files.size(), 3);
        // Each form gets its own folder, so the scan finds a single file and takes it for a whole
        // study.
        const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/merged-") + (compressed ? "j" : "n");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString out = folder + QStringLiteral("/0000.dcm");
        const StandardFormInputs form;
        ASSERT_EQ(WriteMultiFrameFile(files, out, compressed, &form), 0);

        // The study reader reads the merged study as the maker's multi-frame study: three frames at the files'
        // spacing, in slice order.
        CStudyInfo info;
        const auto scanned = vx::test::ScanStudy(folder, info);
        const CWorkerThreadDicomRead& reader = *scanned;
        ASSERT_EQ(reader.m_nSliceCount, 3);
        EXPECT_TRUE(reader.m_bMultiFrame);
        EXPECT_EQ(reader.m_nCompression, compressed ? 1 : 0);
        EXPECT_DOUBLE_EQ(info.m_dVoxelSize, 0.5);
        EXPECT_DOUBLE_EQ(info.m_dSliceThickness, 0.5);
        DcmFileFormat merged;
        ASSERT_TRUE(merged.loadFile(QFile::encodeName(out).constData()).good());
        for (int k = 0; k < 3; ++k) {
            // The reference is decoded from the single-frame source by the toolkit, not by the
            // reader under test. 256 is 16 x 16 samples.
            const std::vector<std::uint16_t> source = vx::test::DecodedFrame(files[k], 0);
            ASSERT_EQ(source.size(), 256u);
            std::vector<std::uint16_t> frame(256);
            // FetchFrame fills signed samples, but the buffer is viewed as unsigned so that the
            // bit patterns compare directly with DecodedFrame's. A result of 0 means success.
            EXPECT_EQ(scanned->FetchFrame(merged.getDataset(), k, 16, 16, reinterpret_cast<short*>(frame.data())), 0u);
            EXPECT_EQ(frame, source) << "frame " << k;
        }

        // Only the checks by outside programs depend on the tools; the reader's checks above have
        // already run for this form.
        if (dcmftest.isEmpty() || dcmdjpeg.isEmpty()) {
            std::printf("dcmftest or dcmdjpeg is not installed: the toolkit's checks of the merged file are skipped\n");
            continue;
        }
        QByteArray output;
        EXPECT_EQ(vx::test::RunTool(dcmftest, {out}, &output), 0) << output.constData();
        EXPECT_TRUE(output.startsWith("yes:")) << output.constData();
        // The toolkit's own program writes an uncompressed copy, so its frames can be compared
        // exactly: the JPEG form is lossless.
        const QString plain = OutputPath(compressed ? "decoded-j.dcm" : "decoded-n.dcm");
        ASSERT_EQ(vx::test::RunTool(dcmdjpeg, {out, plain}, &output), 0) << output.constData();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(vx::test::DecodedFrame(plain, k), vx::test::DecodedFrame(files[k], 0)) << "frame " << k;
    }
}

TEST(MultiFrameFile, TrailingElementsOfTheFirstFileAreLeftOut)
{
    const QStringList files = vx::test::SmallStudyInSliceOrder(false, "VX-P");
    ASSERT_EQ(files.size(), 3);
    {
        DcmFileFormat first;
        ASSERT_TRUE(first.loadFile(QFile::encodeName(files.first()).constData()).good());
        // The padding element's tag (FFFC,FFFC) sorts after Pixel Data (7FE0,0010), so it is
        // written behind the samples, where a merge that copied the rest of the file would pick it
        // up.
        ASSERT_TRUE(first.getDataset()->putAndInsertUint8Array(DCM_DataSetTrailingPadding,
                                                               reinterpret_cast<const Uint8*>("\0\0\0\0"), 4).good());
        // EPD_noChange makes DCMTK keep the padding element just inserted instead of handling
        // padding itself.
        ASSERT_TRUE(first.saveFile(QFile::encodeName(files.first()).constData(), EXS_LittleEndianExplicit,
                                   EET_ExplicitLength, EGL_recalcGL, EPD_noChange).good());
        // Proves the setup before the merge is tested: the file must really end in the padding
        // element, made of tag, VR, two reserved bytes, length 4 and four zeros.
        ASSERT_TRUE(ReadBytes(files.first()).endsWith(QByteArray("\xFC\xFF\xFC\xFF", 4) + "OB"
                                                       + QByteArray("\0\0\4\0\0\0\0\0\0\0", 10)));
    }
    const QString out = OutputPath("padded.dcm");
    ASSERT_EQ(WriteMultiFrameFile(files, out, false), 0);
    // ExpectedTail takes only the Pixel Data value of each file, so any byte of padding after the
    // last frame would break the match.
    EXPECT_TRUE(ReadBytes(out).endsWith(ExpectedTail(files, false)));
    DcmFileFormat merged;
    ASSERT_TRUE(merged.loadFile(QFile::encodeName(out).constData()).good());
    EXPECT_FALSE(merged.getDataset()->tagExists(DCM_DataSetTrailingPadding));
}

TEST(MultiFrameFile, RefusedMergesLeaveNoFile)
{
    const QStringList native = vx::test::SmallStudyInSliceOrder(false, "VX-R");
    const QStringList jpeg = vx::test::SmallStudyInSliceOrder(true, "VX-S");
    ASSERT_EQ(native.size(), 3);
    ASSERT_EQ(jpeg.size(), 3);
    // A file of another size.
    vx::studygen::StudySpec spec;
    // Only the columns differ from the 16 x 16 studies, which is enough to make the frame unfit
    // for the merge.
    spec.phantom.columns = 20;
    spec.phantom.rows = 16;
    spec.phantom.slices = 1;
    spec.compressed = false;
    spec.patientId = QStringLiteral("VX-T");
    vx::studygen::WrittenStudy other;
    ASSERT_FALSE(vx::test::WriteGeneratedStudy(spec, &other).isEmpty());

    struct Case {
        const char* name;
        QStringList files;
        // Replaces a size during the merge so that the limits can be reached without huge files;
        // null leaves the real sizes in use.
        std::uint64_t (*size)(std::uint64_t);
    };
    // With 2 GiB reported for a size, two native frames already make 4 GiB, more than a 32-bit
    // length holds. With 5 GiB, the offset of the second JPEG frame would pass 32 bits. The misfit
    // files stand second in their lists, so a check of the first file alone would not refuse them.
    const Case cases[] = {
        {"a file of another size", {native[0], other.sliceFiles[0], native[2]}, nullptr},
        {"a file of another transfer syntax", {native[0], jpeg[1]}, nullptr},
        {"a missing file", {native[0], native[1] + QStringLiteral("x")}, nullptr},
        {"native frames passing 4 GiB", native, [](std::uint64_t) -> std::uint64_t { return 1ull << 31; }},
        {"fragments passing 32-bit offsets", jpeg, [](std::uint64_t) -> std::uint64_t { return 5ull << 30; }},
        {"no file at all", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = OutputPath("refused.dcm");
        g_pfnMultiFrameSizeForTest = c.size;
        EXPECT_EQ(WriteMultiFrameFile(c.files, out, true), -1);
        // The hook is global and must be cleared before the next case. EXPECT_EQ does not leave
        // the test on failure, so this line is reached either way.
        g_pfnMultiFrameSizeForTest = nullptr;
        // All cases share one output name, and an existing output is itself refused, so a file
        // left by one case would make the following ones pass for the wrong reason.
        EXPECT_FALSE(QFileInfo::exists(out));
    }

    // A file of the output's name is never written over.
    const QString out = OutputPath("taken.dcm");
    {
        // The inner scope closes the file, so its four bytes are on disk before the merge is
        // tried.
        QFile taken(out);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("mine");
    }
    EXPECT_EQ(WriteMultiFrameFile(native, out, false), -1);
    EXPECT_EQ(ReadBytes(out), QByteArray("mine"));
}

// The third argument deliberately contradicts the files here: true for native ones, false for
// JPEG. The tail must still match the form the files really have.
TEST(MultiFrameFile, SequenceDelimiterFollowsTheFilesSyntax)
{
    const QStringList native = vx::test::SmallStudyInSliceOrder(false, "VX-E");
    const QStringList jpeg = vx::test::SmallStudyInSliceOrder(true, "VX-F");
    ASSERT_EQ(native.size(), 3);
    ASSERT_EQ(jpeg.size(), 3);
    const QString nativeOut = OutputPath("native.dcm");
    ASSERT_EQ(WriteMultiFrameFile(native, nativeOut, true), 0);
    EXPECT_TRUE(ReadBytes(nativeOut).endsWith(ExpectedTail(native, false)));

    const QString jpegOut = OutputPath("jpeg.dcm");
    ASSERT_EQ(WriteMultiFrameFile(jpeg, jpegOut, false), 0);
    EXPECT_TRUE(ReadBytes(jpegOut).endsWith(ExpectedTail(jpeg, true)));
}

// The length must be even and fit in 32 bits, where 0xFFFFFFFF is reserved for undefined length;
// anything else gives -1.
TEST(MultiFrameFile, PixelLengthLimit)
{
    EXPECT_EQ(MultiFramePixelLength(512, 400), 512 * 400);
    EXPECT_EQ(MultiFramePixelLength(0x7FFFFFFF, 2), 0xFFFFFFFEll);   // 4 GiB - 2, the largest even length
    // 0x80000000 times 2 is 2^32, one more than 32 bits can hold.
    EXPECT_EQ(MultiFramePixelLength(0x80000000, 2), -1);
    EXPECT_EQ(MultiFramePixelLength(0x7FFFFFFF, 1), -1);             // odd
    // 2^40 times 2^30 is 2^70, which would wrap to 0 in 64-bit arithmetic and look like a valid
    // even length.
    EXPECT_EQ(MultiFramePixelLength(1ull << 40, 1ull << 30), -1); // no wrap in 64 bits either
}

} // namespace
