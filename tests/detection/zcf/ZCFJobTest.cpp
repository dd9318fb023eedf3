/*
 * Pins the 160-byte stored form of a job and the rules for reading it back. Two records written
 * out by hand, one for a fresh job and one for a filled job, are compared with what ToRecord
 * produces, and then serve as input for FromRecord and LoadFromFile. Pointers are part of the
 * layout but not of the data: their slots are written as 0 and ignored on reading. A refused file
 * must leave the job as it was.
 */
#include "detection/zcf/ZCFJob.h"
#include "tests/support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// fromHex skips the blanks, so the records can be grouped by field. Numbers are little-endian:
// 901a0000 reads as 0x1a90 = 6800.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// The stored record of a job as the constructor makes it: mode 1, voxel sizes and thickness 1.0, 340.0 degrees,
// 6800 rays, a 14.0 mm slab, levels 1.
const QByteArray kDefaultRecord = Hex(
    "01000000 00000000 00000000 00000000"
    "00000000 00000000 000000000000f03f"
    "000000000000f03f 000000000000f03f"
    "00000000 00000000 00000000 00000000"
    "00000000 00000000 0000000000407540"
    "901a0000 00000000 0000000000000000"
    "00000000 00000000 00000000 00000000"
    "00000000 00000000 00000000 00000000"
    "0000000000002c40 00000000 00000000"
    "0100 0100 0100 0000 00000000 00000000");

// A filled job (below): its pointers are set, their slots still hold 0.
const QByteArray kFilledRecord = Hex(
    "00000000 00000000 40010000 2c010000"         // mode 0, slices, 320 columns, 300 rows
    "b4000000 00000000 000000000000d03f"          // 180 slices, padding, 0.25 mm
    "000000000000d83f 000000000000e03f"           // 0.375 mm, 0.5 mm
    "00fc 0000 00000000 00000000 a0000000"        // fill -1024, padding, table, mask, centre x 160
    "c0000000 00000000 0000000000407540"          // centre y 192, padding, 340 degrees
    "901a0000 00000000 0000000000000440"          // 6800 rays, padding, reserved 2.5
    "07000000 f8ffffff 00000000 00000000"         // reserved 7, -8, arch records, display matrix
    "00000000 00000000 80020000 c8000000"         // panorama, padding, 640 x 200
    "0000000000002440 00000000 4d000000"          // slab 10 mm, progress window, reference 77
    "0500 3c00 9600 0000 00000000 00000000");     // levels 5, 60, 150, padding, lists, rotation

// Supplies non-null addresses only. No real slice table, mask or sink stands behind them, so a job
// filled from here can be stored but not run.
int g_anything[4];

CZCFJob FilledJob()
{
    // The 340 degrees and the 6800 rays are not set below; they keep the constructor's values,
    // which kFilledRecord repeats.
    CZCFJob j;
    j.m_nPanoMode = 0;
    j.m_ppSlices = reinterpret_cast<std::int16_t**>(&g_anything[0]);
    j.m_nColumns = 320;
    j.m_nRows = 300;
    j.m_nSlices = 180;
    // The three sizes differ, so exchanged fields would show in the bytes, and each is exact in
    // binary.
    j.m_dVoxelSizeX = 0.25;
    j.m_dVoxelSizeY = 0.375;
    j.m_dSliceThickness = 0.5;
    j.m_sFillValue = -1024;
    j.m_ppRayRecords = reinterpret_cast<ZCFRayRecord**>(&g_anything[1]);
    j.m_pBitVolume = reinterpret_cast<CBitVolume*>(&g_anything[2]);
    j.m_nCenterX = 160;
    j.m_nCenterY = 192;
    j.m_dReserved = 2.5;
    j.m_nReserved1 = 7;
    j.m_nReserved2 = -8;
    j.m_pArchRecords = reinterpret_cast<ZCFArchRecord*>(&g_anything[3]);
    j.m_pDisplayMatrix = &g_anything[0];
    j.m_psPanorama = reinterpret_cast<std::int16_t*>(&g_anything[1]);
    j.m_nPanoWidth = 640;
    j.m_nPanoHeight = 200;
    j.m_dSlabThickness = 10.0;
    j.m_pProgressSink = reinterpret_cast<IZCFProgressSink*>(&g_anything[2]);
    j.m_nReferenceSlice = 77;
    j.m_sFirstLevel = 5;
    j.m_sJawBottom = 60;
    j.m_sJawTop = 150;
    j.m_pPointLists = reinterpret_cast<CZCFPointListArray*>(&g_anything[3]);
    j.m_pRotation = reinterpret_cast<CVolumeRotation*>(&g_anything[0]);
    return j;
}

// Covers the nine pointer members, one for each slot that the reading test overwrites.
void ExpectNoPointers(const CZCFJob& j)
{
    EXPECT_EQ(j.m_ppSlices, nullptr);
    EXPECT_EQ(j.m_ppRayRecords, nullptr);
    EXPECT_EQ(j.m_pBitVolume, nullptr);
    EXPECT_EQ(j.m_pArchRecords, nullptr);
    EXPECT_EQ(j.m_pDisplayMatrix, nullptr);
    EXPECT_EQ(j.m_psPanorama, nullptr);
    EXPECT_EQ(j.m_pProgressSink, nullptr);
    EXPECT_EQ(j.m_pPointLists, nullptr);
    EXPECT_EQ(j.m_pRotation, nullptr);
}

} // namespace

TEST(ZCFJob, StoredRecordIsByteExact)
{
    // The lengths are checked first, so that a slip in the hand-written text is not taken for a
    // wrong layout.
    ASSERT_EQ(kDefaultRecord.size(), kZCFJobRecordSize);
    ASSERT_EQ(kFilledRecord.size(), kZCFJobRecordSize);
    EXPECT_EQ(CZCFJob().ToRecord().toHex(), kDefaultRecord.toHex());
    EXPECT_EQ(FilledJob().ToRecord().toHex(), kFilledRecord.toHex());
}

TEST(ZCFJob, ReadingTakesTheValuesButNeverThePointers)
{
    // Non-zero bytes in every pointer and handle slot.
    QByteArray record = kFilledRecord;
    // Start offsets of the nine 4-byte slots, for example 4 for the slices after the mode, and 152
    // and 156 for the lists and the rotation at the end.
    for (int offset : {4, 52, 56, 104, 108, 112, 136, 152, 156})
        record.replace(offset, 4, QByteArray(4, '\xab'));

    CZCFJob j;
    ASSERT_TRUE(j.FromRecord(record));
    ExpectNoPointers(j);
    // Writing the job again gives zeros in the slots, so the 0xab bytes were not carried along.
    EXPECT_EQ(j.ToRecord().toHex(), kFilledRecord.toHex());
    EXPECT_EQ(j.m_sFillValue, -1024);
    EXPECT_EQ(j.m_dVoxelSizeY, 0.375);
    EXPECT_EQ(j.m_nReserved2, -8);
    EXPECT_EQ(j.m_sJawTop, 150);
}

TEST(ZCFJob, ShortLongOrDamagedFilesAreRefusedAndTheJobKeepsItsValues)
{
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/") + QString::fromLatin1(kZCFJobFileName);
    // The intact file has to load first; otherwise the refusals below could come from the path and
    // not from the contents.
    ASSERT_TRUE(FilledJob().SaveToFile(path));
    CZCFJob loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.ToRecord(), kFilledRecord);
    ExpectNoPointers(loaded);

    QByteArray nan = kFilledRecord;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // Offset 24 holds the x voxel size, a double of 8 bytes.
    nan.replace(24, 8, QByteArray(reinterpret_cast<const char*>(&notANumber), 8));
    QByteArray negativeColumns = kFilledRecord;
    // Offset 8 holds the column count; four ff bytes make it -1.
    negativeColumns.replace(8, 4, Hex("ffffffff"));
    // Lengths of 159, 161 and 0 bytes, then two records of the right length with an unusable
    // value: the size test alone does not accept a file.
    for (const QByteArray& bad : {kFilledRecord.left(159), kFilledRecord + '\0', QByteArray(), nan, negativeColumns}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        // Closing writes out the buffered bytes before LoadFromFile opens the same path.
        file.close();
        CZCFJob j;
        EXPECT_FALSE(j.LoadFromFile(path)) << bad.size();
        // Nothing may be taken over from a refused record, not even the fields before the bad one:
        // the mode, stored first, would be 0 instead of the default 1.
        EXPECT_EQ(j.ToRecord(), kDefaultRecord);
    }
    CZCFJob j;
    EXPECT_FALSE(j.LoadFromFile(path + QStringLiteral(".missing")));
}
