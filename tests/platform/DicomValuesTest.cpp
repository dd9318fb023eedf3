// Values of DICOM elements as the readers take them: padding, value positions, numbers, integers, 16-bit values,
// raw private elements and decoded texts.
#include "platform/dicom/DicomValues.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcvrobow.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::dicom;

// One data set holds a sound, a padded or an unreadable value for each reader, and is then read
// without being changed. The readers' return value tells whether the element or value position was
// there, so absent elements and a null data set give false instead of a crash.
TEST(DicomValues, ValuesNumbersIntegersAndTexts)
{
    DcmDataset ds;
    ASSERT_TRUE(ds.putAndInsertString(DCM_ImagePositionPatient, " 10\\20 \\-35.5").good());
    ASSERT_TRUE(ds.putAndInsertString(DCM_PatientName, "Smith^Ann ").good());
    ASSERT_TRUE(ds.putAndInsertString(DCM_KVP, "abc").good());
    ASSERT_TRUE(ds.putAndInsertString(DCM_InstanceNumber, "-42").good());
    ASSERT_TRUE(ds.putAndInsertUint16(DCM_Rows, 512).good());
    // A private element stored without a value representation: read from its raw bytes, split at '\'.
    auto* raw = new DcmOtherByteOtherWord(DcmTag(0x0019, 0x1011, EVR_UN));
    // The last byte is padding that makes the length even. Position 0 is "355" and position 1 is
    // "7 ", which the reader must trim to "7".
    const Uint8 bytes[] = {'3', '5', '5', '\\', '7', ' '};
    ASSERT_TRUE(raw->putUint8Array(bytes, sizeof bytes).good());
    ASSERT_TRUE(ds.insert(raw).good());

    QByteArray value;
    EXPECT_TRUE(GetValue(&ds, DCM_ImagePositionPatient, value, 1));
    EXPECT_EQ(value, QByteArray("20"));
    // Positions count from 0, so three values end at position 2.
    EXPECT_FALSE(GetValue(&ds, DCM_ImagePositionPatient, value, 3));
    EXPECT_TRUE(GetWholeValue(&ds, DCM_ImagePositionPatient, value));
    // Padding goes from each value, not just from the ends of the whole: the blank after 20 sits
    // in the middle of the stored text.
    EXPECT_EQ(value, QByteArray("10\\20\\-35.5"));
    EXPECT_TRUE(GetValue(&ds, DcmTagKey(0x0019, 0x1011), value, 1));
    EXPECT_EQ(value, QByteArray("7"));
    EXPECT_FALSE(GetValue(&ds, DCM_StudyDate, value));
    EXPECT_FALSE(GetValue(nullptr, DCM_StudyDate, value));

    double number = 0;
    EXPECT_TRUE(GetNumber(&ds, DCM_ImagePositionPatient, number, 2));
    EXPECT_DOUBLE_EQ(number, -35.5);
    EXPECT_TRUE(GetNumber(&ds, DCM_KVP, number));
    // Text that is no number still counts as present and gives infinity, whereas GetInteger below
    // refuses the same element.
    EXPECT_TRUE(std::isinf(number));
    EXPECT_TRUE(std::isinf(NumberOrInfinity(&ds, DCM_ExposureTime)));

    std::int64_t integer = 0;
    EXPECT_TRUE(GetInteger(&ds, DCM_InstanceNumber, integer));
    EXPECT_EQ(integer, -42);
    EXPECT_FALSE(GetInteger(&ds, DCM_KVP, integer));
    int rows = 0;
    EXPECT_TRUE(GetUint16(&ds, DCM_Rows, rows));
    EXPECT_EQ(rows, 512);
    EXPECT_FALSE(GetUint16(&ds, DCM_Columns, rows));

    bool present = false;
    const auto latin1 = [](const QByteArray& b) { return QString::fromLatin1(b); };
    EXPECT_EQ(GetText(&ds, DCM_PatientName, latin1, &present), QStringLiteral("Smith^Ann"));
    EXPECT_TRUE(present);
    // The flag is still true from the call before, so the reader itself has to clear it.
    EXPECT_EQ(GetText(&ds, DCM_PatientID, latin1, &present), QString());
    EXPECT_FALSE(present);
}
