// The study description records: CStudyInfo's fixed 248-byte image and the raw-data record's copies.
#include "core/BinaryFields.h"
#include "volume/study/StudyInfo.h"

#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Reads a little-endian number whatever the byte order of the machine and the alignment of the
// offset. Nothing checks the range: offset + sizeof(T) must not exceed the size of bytes.
template <class T>
T At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// Fetches the 8 bytes as an integer in the right byte order first and then copies the bits, as
// reading them as a double through a cast pointer would break the aliasing rules.
double DoubleAt(const QByteArray& bytes, int offset)
{
    const auto bits = At<std::uint64_t>(bytes, offset);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST(StudyInfo, FreshRecordIsAllZeros)
{
    // The image has its full length of 248 bytes even for an empty record; a stored number that
    // did not start at zero would show up here.
    CStudyInfo info;
    const QByteArray bytes = info.ToFixedLayout();
    ASSERT_EQ(bytes.size(), 248);
    EXPECT_EQ(bytes, QByteArray(248, '\0'));
}

TEST(StudyInfo, NumbersSitAtTheirOffsetsAndInProcessSlotsHoldZero)
{
    namespace L = StudyInfoLayout;
    CStudyInfo info;
    info.m_nNumSlices = 400;
    info.m_bMultiFrame = 1;
    info.m_dVoxelSize = 0.25;
    info.m_dColumnSpacing = 0.3;
    info.m_dSliceThickness = 0.4;
    info.m_sMinValue = -1000;
    info.m_sMaxValue = 3071;
    info.m_sMinValueAtLoad = -999;
    info.m_nColumns = 512;
    info.m_nRows = 480;
    info.m_nPanoWidth = 11;
    info.m_nImplantHeight = 20;
    info.m_dPrivateValue1 = -9999.0;
    info.m_dPrivateValue2 = 1.5;
    info.m_bBrellixStudy = 1;
    // Pointers, windows and texts mean nothing outside this process.
    short* slices[1] = {nullptr};
    // These pointers are not null on purpose: the zeros checked below then show that their slots
    // are cleared and not filled with addresses.
    info.m_ppSliceData = slices;
    info.m_pPanoPicture = &info;
    info.m_csPatientName = QStringLiteral("Doe^Jane");
    info.m_csStudyFolder = QStringLiteral("/images/P1/20240115/1.2.3");

    const QByteArray bytes = info.ToFixedLayout();
    ASSERT_EQ(bytes.size(), L::kSize);
    EXPECT_EQ(At<std::int32_t>(bytes, L::kNumSlices), 400);
    EXPECT_EQ(bytes[L::kMultiFrame], 1);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, L::kVoxelSize), 0.25);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, L::kColumnSpacing), 0.3);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, L::kSliceThickness), 0.4);
    EXPECT_EQ(At<std::int16_t>(bytes, L::kMinValue), -1000);
    EXPECT_EQ(At<std::int16_t>(bytes, L::kMaxValue), 3071);
    EXPECT_EQ(At<std::int16_t>(bytes, L::kMinValueAtLoad), -999);
    EXPECT_EQ(At<std::int32_t>(bytes, L::kColumns), 512);
    EXPECT_EQ(At<std::int32_t>(bytes, L::kRows), 480);
    EXPECT_EQ(At<std::int32_t>(bytes, L::kPanoWidth), 11);
    EXPECT_EQ(At<std::int32_t>(bytes, L::kImplantHeight), 20);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, L::kPrivateValue1), -9999.0);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, L::kPrivateValue2), 1.5);
    EXPECT_EQ(At<std::int32_t>(bytes, L::kBrellixStudy), 1);
    // Covers the bytes from kSliceData up to, but not including, kColumns; the next check does the
    // same from kPatientName up to kPanoWidth.
    EXPECT_EQ(bytes.mid(L::kSliceData, L::kColumns - L::kSliceData), QByteArray(L::kColumns - L::kSliceData, '\0'));
    EXPECT_EQ(bytes.mid(L::kPatientName, L::kPanoWidth - L::kPatientName),
              QByteArray(L::kPanoWidth - L::kPatientName, '\0'));

    CStudyInfo back;
    // Set before reading to show that a text already in the record survives, as the image carries
    // no texts.
    back.m_csPatientName = QStringLiteral("kept");
    vx::BinaryReader in(bytes);
    ASSERT_TRUE(back.ReadFixedLayout(in));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back.m_nNumSlices, 400);
    EXPECT_EQ(back.m_nRows, 480);
    EXPECT_DOUBLE_EQ(back.m_dSliceThickness, 0.4);
    EXPECT_EQ(back.m_sMinValueAtLoad, -999);
    EXPECT_EQ(back.m_nImplantHeight, 20);
    EXPECT_EQ(back.m_bBrellixStudy, 1);
    EXPECT_EQ(back.m_csPatientName, QStringLiteral("kept"));
    EXPECT_EQ(back.m_ppSliceData, nullptr);

    // One byte less than the 248 must already make the read fail.
    const QByteArray shortBytes = bytes.left(247);
    vx::BinaryReader shortInput(shortBytes);
    EXPECT_FALSE(back.ReadFixedLayout(shortInput));
}

TEST(StudyInfo, RawDataRecordCopiesEveryField)
{
    CRawDataInfo a;
    a.m_csPatientName = QStringLiteral("Doe^Jane");
    a.m_csEthnicGroup = QStringLiteral("x");
    a.m_dKvp = 90.0;
    a.m_dPixelSpacing = 0.125;
    a.m_nDataType = 2;
    a.m_szFilePath = QStringLiteral("/images/P1/20240115/RAWPAN_1.2");
    // The target exists before the copy, so the next line uses the assignment operator and not the
    // copy constructor.
    CRawDataInfo b;
    b = a;
    EXPECT_EQ(b.m_csPatientName, a.m_csPatientName);
    EXPECT_EQ(b.m_csEthnicGroup, a.m_csEthnicGroup);
    EXPECT_DOUBLE_EQ(b.m_dKvp, 90.0);
    EXPECT_DOUBLE_EQ(b.m_dPixelSpacing, 0.125);
    EXPECT_EQ(b.m_nDataType, 2);
    EXPECT_EQ(b.m_szFilePath, a.m_szFilePath);
}

TEST(StudyInfo, TextBlockKeepsAtMost1023Characters)
{
    CStudyTextBlock block;
    CStudyTextBlock::SetText(block.m_szPatientName, QString(2000, u'a'));
    EXPECT_EQ(block.m_szPatientName.size(), 1023);
    // A character outside the basic plane is not cut in half.
    CStudyTextBlock::SetText(block.m_szPatientId, QString(1022, u'a') + QStringLiteral("😀"));
    // The emoji takes two UTF-16 units, so the text given has 1024. Cutting it at 1023 would leave
    // half of a surrogate pair, so the whole character goes and 1022 units remain.
    EXPECT_EQ(block.m_szPatientId, QString(1022, u'a'));
    CStudyTextBlock copy = block;
    EXPECT_EQ(copy.m_szPatientName, block.m_szPatientName);
}

} // namespace
