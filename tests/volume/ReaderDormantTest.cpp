// The reader facilities that the program keeps without calling them: the element table, direct reading at
// remembered offsets, slab averaging and the header reader that goes through a DICOMDIR.
#include "tests/support/Sandbox.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Lookups must find rows by group and element together and give null for a pair that has no row.
TEST(ReaderDormant, ElementTable)
{
    const auto& table = CWorkerThreadDicomRead::TagTable();
    ASSERT_GT(table.size(), 2000u);
    EXPECT_EQ(table.back().nGroup, 0xFFFF);
    const auto* first = CWorkerThreadDicomRead::FindTableRow(0x0000, 0x0000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &table.front());
    const auto* rows = CWorkerThreadDicomRead::FindTableRow(0x0028, 0x0010);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(QString::fromUtf16(rows->pszKeyword), QStringLiteral("Rows"));
    const auto* checksum = CWorkerThreadDicomRead::FindTableRow(0x0009, 0x0100);
    ASSERT_NE(checksum, nullptr);
    // A row whose keyword is just a question mark is still a row, so the lookup must return it and
    // not treat it as missing.
    EXPECT_EQ(QString::fromUtf16(checksum->pszKeyword), QStringLiteral("?"));
    EXPECT_EQ(CWorkerThreadDicomRead::FindTableRow(0x0009, 0x0102), nullptr);
    // The table ends with a row of group 0xFFFF, yet this pair must not be found.
    EXPECT_EQ(CWorkerThreadDicomRead::FindTableRow(0xFFFF, 0xFFFF), nullptr);
    // Group and element are joined into one number, so (0028,0010) becomes 0x00280010. The
    // comparison is strict, which rules out duplicates as well as a wrong order.
    for (std::size_t i = 1; i < table.size(); ++i)
        ASSERT_LT((std::uint32_t(table[i - 1].nGroup) << 16 | table[i - 1].nElement),
                  (std::uint32_t(table[i].nGroup) << 16 | table[i].nElement));
}

TEST(ReaderDormant, DirectReadingStaysInsideValuesAndBuffers)
{
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/direct.bin");
    QByteArray bytes(64, '\0');
    // The file is laid out by hand: a 16-bit 512 at byte 10, a text at byte 20, and the four
    // pixels 0, 100, 200 and 300 from byte 40.
    qToLittleEndian<std::int16_t>(512, bytes.data() + 10);
    bytes.replace(20, 5, "HELLO");
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<std::int16_t>(static_cast<std::int16_t>(100 * i), bytes.data() + 40 + 2 * i);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    CWorkerThreadDicomRead reader;
    ASSERT_TRUE(reader.OpenDirectFile(path));
    std::int32_t value = 0;
    QByteArray text;
    EXPECT_FALSE(reader.ReadTagValue(0x0028, 0x0010, value));   // nothing remembered yet
    // The last two numbers are the value's offset in the file and its length in bytes. Remembering
    // the same element again, as done below, replaces the earlier entry.
    reader.RememberTagOffset(0x0028, 0x0010, 10, 2);
    reader.RememberTagOffset(0x0010, 0x0010, 20, 5);
    EXPECT_TRUE(reader.ReadTagValue(0x0028, 0x0010, value));
    EXPECT_EQ(value, 512);
    EXPECT_TRUE(reader.ReadTagText(0x0010, 0x0010, text));
    EXPECT_EQ(text, QByteArray("HELLO"));
    // The file has 64 bytes, and 60 + 10 runs past them.
    reader.RememberTagOffset(0x0010, 0x0010, 60, 10);   // beyond the end
    EXPECT_FALSE(reader.ReadTagText(0x0010, 0x0010, text));
    reader.RememberTagOffset(0x0010, 0x0010, 0, 5000);  // beyond the text buffer
    EXPECT_FALSE(reader.ReadTagText(0x0010, 0x0010, text));

    reader.m_nRows = 2;
    reader.m_nColumns = 2;
    reader.m_nDirectIntercept = -1000;
    // The range starts inverted, so that the first pixel read replaces both limits.
    reader.m_nMinValue = 100000;
    reader.m_nMaxValue = -100000;
    // Room for three slices of 2 x 2 pixels. The 7 marks samples that no read has touched.
    std::vector<short> volume(3 * 4, 7);
    EXPECT_FALSE(reader.ReadPixelsDirect(volume.data(), 3, 1));   // no pixel data offset
    reader.RememberTagOffset(0x7FE0, 0x0010, 40, 8);
    EXPECT_FALSE(reader.ReadPixelsDirect(volume.data(), 3, 3));   // slice outside the buffer
    // Slice 1 fills samples 4 to 7, so sample 3, the last of slice 0, must keep its mark. The
    // intercept is added to each pixel: 0 becomes -1000 and 300 becomes -700.
    ASSERT_TRUE(reader.ReadPixelsDirect(volume.data(), 3, 1));
    EXPECT_EQ(volume[3], 7);
    EXPECT_EQ(volume[4], -1000);
    EXPECT_EQ(volume[7], -700);
    EXPECT_EQ(reader.m_nMinValue, -1000);
    EXPECT_EQ(reader.m_nMaxValue, -700);
    reader.m_nFrames = 3;   // all frames at once need 24 bytes; the value holds 8
    EXPECT_FALSE(reader.ReadPixelsDirect(volume.data(), 3, 0));
    reader.ResetTableOffsets();
    EXPECT_FALSE(reader.ReadTagValue(0x0028, 0x0010, value));
}

TEST(ReaderDormant, SlabAverage)
{
    CWorkerThreadDicomRead reader;
    reader.m_sDirectThreshold = 3000;
    // Over rows 0 to 2, the first column averages (0 + 2 + 4) / 3 = 2 and the second (10 + 20 +
    // 30) / 3 = 20. The third contains the threshold value 3000, so it takes the sample of the
    // fallback row instead.
    const short source[] = {0, 10, 20,   // row 0
                            2, 20, 3000,  // row 1
                            4, 30, 40};  // row 2
    short out[3] = {};
    ASSERT_TRUE(reader.AverageSlab(out, source, 3, 3, 0, 2, 0));
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 20);   // a sample at the threshold: the fallback row's
    ASSERT_TRUE(reader.AverageSlab(out, source, 3, 3, 2, 1, 2));   // empty range: the fallback row
    EXPECT_EQ(out[1], 30);
    // Row 3 lies outside the three rows, so the call is refused.
    EXPECT_FALSE(reader.AverageSlab(out, source, 3, 3, 0, 3, 0));
}

TEST(ReaderDormant, HeadersThroughADicomDir)
{
    const QString shared = vx::test::SharedData(QStringLiteral("pydicom-odd"));
    if (vx::test::SharedDataMissing(shared))
        GTEST_SKIP() << "shared DICOM data pydicom-odd not found";
    CWorkerThreadDicomRead reader;
    reader.m_szStudyFolder = shared + QStringLiteral("/test_files/dicomdirtests");
    ASSERT_TRUE(reader.LoadDICOMDIRStructures());
    EXPECT_FALSE(reader.m_csPatientName.isEmpty());
    EXPECT_FALSE(reader.m_csModality.isEmpty());

    // A folder without one gets one made.
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/dir");
    QDir().mkpath(folder);
    // The copy gets a name without an extension because file names listed in a DICOMDIR are
    // limited to eight characters from a small set of capitals, digits and the underscore.
    ASSERT_TRUE(QFile::copy(shared + QStringLiteral("/test_files/MR_small.dcm"), folder + QStringLiteral("/MRSMALL")));
    CWorkerThreadDicomRead maker;
    maker.m_szStudyFolder = folder;
    EXPECT_TRUE(maker.LoadDICOMDIRStructures());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/DICOMDIR")));
    // The modality must be filled in from the copied slice, which shows that the new DICOMDIR was
    // not only written but also led to a header.
    EXPECT_EQ(maker.m_csModality, QStringLiteral("MR"));
}

} // namespace
