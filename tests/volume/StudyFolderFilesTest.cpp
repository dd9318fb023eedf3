// The study folder's small files and listing: which names are candidate DICOM files, the DICOM file test, the
// summary of a raw file, "PACSStatus.bin" and the summary cache "QuickDir7.bin" as bytes.
#include "core/DateNumberText.h"
#include "tests/support/MakerFileFixture.h"
#include "tests/support/Sandbox.h"
#include "volume/PacsStatusFile.h"
#include "volume/QuickDirCache.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

namespace {

// Makes the folder if it is absent and returns its path. Tests that take the default name all use
// "study", and mkpath also succeeds on a folder that exists, so files written earlier under that
// name stay in place.
QString Folder(const QString& name = QStringLiteral("study"))
{
    const QString folder = vx::test::SandboxImageRoot() + u'/' + name;
    QDir().mkpath(folder);
    return folder;
}

// ASSERT_TRUE returns from this helper only: after a failed open the test is marked failed but its
// body runs on. Truncate matters to callers that write one path several times, since a shorter
// content must not keep the tail of a longer one. The file is closed when f goes out of scope, so
// the bytes can be read on return.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives the four bytes in little-endian order whatever the host's own order is: 2 becomes 02 00 00
// 00. The explicit length keeps the zero bytes, at which a plain C string would end.
QByteArray Int32Bytes(std::int32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// Works in two stages on one folder: first only names that must be skipped, in mixed case as well,
// then candidates added beside them. The second count therefore also shows that the skipped files
// still do not count.
TEST(StudyFolderFiles, ListingSkipsPicturesCachesAndDirectories)
{
    const QString folder = Folder();
    for (const char* name : {"QuickDir7.bin", "PACSStatus.bin", "shot.jpg", "scan.TIF", "notes.txt", "a.bmp",
                             "b.dds", "c.~tm", "d.dir", "ClinicInfo2.npr", "DICOMDIR", "dicomdir", ".hidden"})
        WriteFile(folder + u'/' + QString::fromLatin1(name), "x");
    QDir().mkpath(folder + QStringLiteral("/LoadStatus"));
    // The old entry shows that the listing empties the caller's list even when it finds nothing.
    QStringList list{QStringLiteral("stale entry")};
    EXPECT_EQ(CWorkerThreadDicomRead::ListDICOMFiles(folder, false, list), 0);
    EXPECT_TRUE(list.isEmpty());

    // "x.bin2" is a candidate although .bin files are skipped, so an extension has to match as a
    // whole. Names without an extension or made of dotted numbers count too.
    for (const char* name : {"0000.dcm", "0001.DCM", "PAN.dcm", "RAWPAN_1.2.3", "1.2.840.5", "noextension", "x.bin2"})
        WriteFile(folder + u'/' + QString::fromLatin1(name), "x");
    EXPECT_EQ(CWorkerThreadDicomRead::ListDICOMFiles(folder, false, list), 7);
    EXPECT_TRUE(list.contains(folder + QStringLiteral("/RAWPAN_1.2.3")));
    EXPECT_TRUE(list.contains(folder + QStringLiteral("/0001.DCM")));
    // With the flag set the same folder gives 1, although seven candidates are there.
    EXPECT_EQ(CWorkerThreadDicomRead::ListDICOMFiles(folder, true, list), 1);
    EXPECT_EQ(CWorkerThreadDicomRead::ListDICOMFiles(folder + QStringLiteral("/missing"), false, list), 0);
    EXPECT_EQ(CWorkerThreadDicomRead::ListDICOMFiles(QString(), false, list), 0);   // never the root
}

// The smallest file that passes has 132 bytes: 128 of preamble, then the four letters. One byte
// less leaves "DIC", and the right length with the letters at offset 0 is refused as well.
TEST(StudyFolderFiles, DicomFileNeedsPrefixAtOffset128)
{
    const QString folder = Folder();
    QByteArray good(128, '\0');
    good += "DICM";
    WriteFile(folder + QStringLiteral("/good"), good);
    WriteFile(folder + QStringLiteral("/short"), good.left(131));
    QByteArray elsewhere(132, '\0');
    elsewhere.replace(0, 4, "DICM");
    WriteFile(folder + QStringLiteral("/elsewhere"), elsewhere);
    EXPECT_TRUE(CWorkerThreadDicomRead::IsDICOMFile(folder + QStringLiteral("/good")));
    EXPECT_FALSE(CWorkerThreadDicomRead::IsDICOMFile(folder + QStringLiteral("/short")));
    EXPECT_FALSE(CWorkerThreadDicomRead::IsDICOMFile(folder + QStringLiteral("/elsewhere")));
    EXPECT_FALSE(CWorkerThreadDicomRead::IsDICOMFile(folder + QStringLiteral("/missing")));
    EXPECT_FALSE(CWorkerThreadDicomRead::IsDICOMFile(folder));
    // Testing a path that does not exist must not create a file there, as opening it for writing
    // would.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/missing")));
}

// Writes one file with known elements and follows them into the list entry and into the reader's
// own members, which the same call fills.
TEST(StudyFolderFiles, RawFileSummary)
{
    const QString folder = Folder();
    vx::test::MakerFile f;
    f.modality = "OT";
    f.characterSet = "ISO_IR 192";
    // The literal is split before the last letter because a hex escape takes in every hex digit
    // that follows, and "a" is one.
    f.patientName = "Jos\xc3\xa9^Mar\xc3\xad" "a";   // UTF-8
    f.edit = [](DcmDataset& ds) {
        ds.putAndInsertString(DCM_ContentDate, "20230102");
        ds.putAndInsertString(DCM_ContentTime, "1234");
        ds.putAndInsertString(DCM_ImagerPixelSpacing, "0.125\\0.125");
        // The VR is given with each private tag, because the standard data dictionary has no entry
        // from which to look it up.
        ds.putAndInsertString(DcmTag(0x0021, 0x1024, EVR_DS), "90");
        ds.putAndInsertString(DcmTag(0x0021, 0x1025, EVR_DS), "8.5");
        ds.putAndInsertString(DcmTag(0x0021, 0x1023, EVR_LO), "14.2");
        ds.putAndInsertString(DcmTag(0x0019, 0x2002, EVR_LT), "<DAPValues>12.5^0.5</DAPValues>");
        ds.putAndInsertString(DCM_PatientSex, "F");
    };
    ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/1.2.3"), f));
    CWorkerThreadDicomRead reader;
    std::vector<CRawDataInfo> list;
    ASSERT_TRUE(reader.IsValidDICOMFileAndFillInfo(folder + QStringLiteral("/1.2.3"), list));
    ASSERT_EQ(list.size(), 1u);
    const CRawDataInfo& info = list[0];
    EXPECT_EQ(info.m_szFilePath, folder + QStringLiteral("/1.2.3"));
    EXPECT_EQ(info.m_csCharacterSet, QStringLiteral("ISO_IR 192"));
    EXPECT_EQ(info.m_csPatientName, QStringLiteral("José^María"));
    EXPECT_EQ(info.m_csStudyDate, QStringLiteral("20230102"));
    // Four digits hold hours and minutes only, so "1234" is completed with zero seconds.
    EXPECT_EQ(info.m_csStudyTime, QStringLiteral("12:34:00"));
    EXPECT_EQ(info.m_csSex, QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(info.m_dPixelSpacing, 0.125);
    EXPECT_DOUBLE_EQ(info.m_dKvp, 90.0);
    EXPECT_DOUBLE_EQ(info.m_dTubeCurrent, 8.5);
    EXPECT_EQ(info.m_csExposureTime, QStringLiteral("14.2"));
    // The edit above sets no field of view, and dInfinity is the value that marks a number as
    // absent.
    EXPECT_EQ(info.m_dFieldOfView, dInfinity);
    EXPECT_EQ(info.m_nDataType, 1);
    EXPECT_TRUE(reader.m_DAPValues.IsValid());
    EXPECT_EQ(reader.m_csPatientName, info.m_csPatientName);

    // Failures leave the list as it was.
    WriteFile(folder + QStringLiteral("/junk"), QByteArray(200, 'x'));
    // At 200 bytes the file reaches past offset 128, so it is refused for its content and not for
    // its length.
    EXPECT_FALSE(reader.IsValidDICOMFileAndFillInfo(folder + QStringLiteral("/junk"), list));
    EXPECT_EQ(list.size(), 1u);
}

TEST(StudyFolderFiles, TimeTexts)
{
    EXPECT_EQ(ConvertDicomTimeText(QStringLiteral("0930")), QStringLiteral("09:30:00"));
    EXPECT_EQ(ConvertDicomTimeText(QStringLiteral("093015")), QStringLiteral("09:30:15"));
    EXPECT_EQ(ConvertDicomTimeText(QStringLiteral("093015.123456")), QStringLiteral("093015."));
    EXPECT_EQ(ConvertDicomTimeText(QStringLiteral("09")), QStringLiteral("09"));
}

// The count is columns × rows × slices × 2 bytes. 1024 × 1024 × 1100 × 2 is 2306867200, above the
// 32-bit maximum of 2147483647, so it must be computed in 64 bits and is capped at that maximum
// when narrowed, not wrapped to a negative number.
TEST(StudyFolderFiles, VolumeBytesNeverOverflow)
{
    EXPECT_EQ(VolumeByteCount(1024, 1024, 1100), 2306867200LL);
    EXPECT_EQ(SaturateToInt32(VolumeByteCount(1024, 1024, 1100)), 2147483647);
    EXPECT_EQ(SaturateToInt32(VolumeByteCount(512, 512, 400)), 209715200);
    EXPECT_EQ(VolumeByteCount(65535, 65535, 5000), 65535LL * 65535 * 5000 * 2);
    EXPECT_EQ(VolumeByteCount(0, 512, 10), 0);
}

// The status is a little-endian 32-bit number at the start of the file. Values outside the
// accepted range, such as 6 and -1, read as 0, just like a missing, empty or two-byte file; bytes
// after the first four are ignored.
TEST(StudyFolderFiles, PacsStatus)
{
    const QString folder = Folder();
    const QString path = folder + QStringLiteral("/PACSStatus.bin");
    EXPECT_EQ(ReadPACSStatusFile(folder), 0);   // missing
    const std::pair<QByteArray, int> cases[] = {
        {Int32Bytes(2), 2}, {Int32Bytes(5), 5}, {Int32Bytes(6), 0}, {Int32Bytes(-1), 0}, {QByteArray(), 0},
        {QByteArray("\x03\x00", 2), 0}, {Int32Bytes(1) + "extra", 1}};
    for (const auto& [bytes, expected] : cases) {
        WriteFile(path, bytes);
        EXPECT_EQ(CWorkerThreadDicomRead::ReadPACSStatus(folder), expected) << bytes.toHex().constData();
    }
}

// The two leading texts are each 10 bytes long in UTF-8 (the name has 7 characters, three of them
// two bytes wide). The damaged-file test computes its offsets from these lengths, so changing
// either text means changing those offsets.
QuickDirRecord SampleRecord()
{
    QuickDirRecord r;
    r.characterSet = QStringLiteral("ISO_IR 192");
    r.patientName = QStringLiteral("Ærø^Zoë");
    r.multiFrame = false;
    r.voxelSize = 0.25;
    r.columnSpacing = 0.3;
    r.sliceThickness = 0.4;
    r.columns = 512;
    r.rows = 480;
    r.sliceCount = 3;
    r.slices = {{0, 0, 1.5}, {1, 0, 1.25}, {2, 0, 1.0}};
    r.modality = QStringLiteral("CT");
    r.studyDate = QStringLiteral("20240115");
    r.studyTime = QStringLiteral("09:30:15");
    r.birthDate = QStringLiteral("19700101");
    r.sex = QStringLiteral("F");
    r.patientId = QStringLiteral("P-1");
    r.ethnicGroup = QStringLiteral("x");
    r.fieldOfView = 160.0;
    r.kvp = dInfinity;
    r.tubeCurrent = 5.5;
    r.exposureTime = QStringLiteral("14.2");
    r.scanOptions = QStringLiteral("FULL");
    r.dataType = QStringLiteral("1");
    r.privateValue1 = -9999.0;
    r.privateValue2 = 3.5;
    r.brellixSeries = 1;
    r.nonIdentityOrientation = 0;
    return r;
}

TEST(QuickDirCache, RoundTripAndTitleAtOffsetFour)
{
    const QuickDirRecord r = SampleRecord();
    const QByteArray bytes = EncodeQuickDir(r);
    EXPECT_EQ(bytes.left(64), QByteArray("Lumora Quickdir Patient Data List File Version 7").leftJustified(64, ' '));
    // The same content is decoded twice, with the title at offset 0 and behind four extra bytes;
    // both must give the same record.
    for (const QByteArray& file : {bytes, QByteArray(4, '\x07') + bytes}) {
        QuickDirRecord back;
        ASSERT_TRUE(DecodeQuickDir(file, back, false));
        EXPECT_EQ(back.characterSet, r.characterSet);
        EXPECT_EQ(back.patientName, r.patientName);
        EXPECT_DOUBLE_EQ(back.columnSpacing, 0.3);
        EXPECT_EQ(back.rows, 480);
        ASSERT_EQ(back.slices.size(), 3u);
        EXPECT_DOUBLE_EQ(back.slices[1].dPosition, 1.25);
        EXPECT_EQ(back.patientId, r.patientId);
        EXPECT_DOUBLE_EQ(back.fieldOfView, 160.0);
        EXPECT_EQ(back.kvp, dInfinity);   // an absent number stays absent
        EXPECT_DOUBLE_EQ(back.privateValue2, 3.5);
        EXPECT_EQ(back.brellixSeries, 1);
    }
    // Header only: the table is skipped and the caller's rows stay.
    QuickDirRecord headerOnly;
    // Index 7 does not occur in the encoded table, so finding it afterwards proves that the row
    // was not replaced.
    headerOnly.slices = {{7, 0, 7.0}};
    ASSERT_TRUE(DecodeQuickDir(bytes, headerOnly, true));
    EXPECT_EQ(headerOnly.sliceCount, 3);
    ASSERT_EQ(headerOnly.slices.size(), 1u);
    EXPECT_EQ(headerOnly.slices[0].nIndex, 7);
    EXPECT_EQ(headerOnly.sex, QStringLiteral("F"));
}

// Limits are in bytes, not characters. Of the 2000 two-byte letters 511 remain, 1022 bytes; a
// 512th would make 1024, a length the decoder refuses for the name.
TEST(QuickDirCache, LongTextsAreCutAtACharacterBoundary)
{
    QuickDirRecord r = SampleRecord();
    r.modality = QString(254, u'a') + QStringLiteral("é");   // 256 bytes: the two-byte character does not fit
    r.patientName = QString(2000, u'ü');
    QuickDirRecord back;
    ASSERT_TRUE(DecodeQuickDir(EncodeQuickDir(r), back, false));
    EXPECT_EQ(back.modality, QString(254, u'a'));
    EXPECT_EQ(back.patientName, QString(511, u'ü'));
}

// Each case spoils one thing in a good file, and both the full and the header-only decode must
// refuse it and leave the caller's record untouched.
TEST(QuickDirCache, DamagedFilesAreNotValid)
{
    const QByteArray good = EncodeQuickDir(SampleRecord());
    const qsizetype countAt = 64 + (4 + 10) + (4 + 10) + 1 + 24 + 8;   // title, two texts, flag, spacings, sizes
    auto withCount = [&](std::int32_t count) {
        QByteArray b = good;
        b.replace(countAt, 4, Int32Bytes(count));
        return b;
    };
    // Checks the computed offset, 125, before it is used: if the layout changes, the test stops
    // here instead of patching unrelated bytes.
    ASSERT_EQ(good.mid(countAt, 4), Int32Bytes(3));
    QByteArray longName = good;
    // Only the name's length field, behind the title and the first text, is changed; the name
    // itself stays 10 bytes long.
    longName.replace(64 + 4 + 10, 4, Int32Bytes(1024));
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"title only", good.left(64)},
        {"wrong title", QByteArray("Lumora Quickdir Patient Data List File Version 6") + good.mid(48)},
        {"ends early", good.left(good.size() - 1)},
        {"count below 0", withCount(-1)},
        {"count over 5000", withCount(5001)},
        {"count beyond the data", withCount(4000)},
        {"name over its limit", longName},
    };
    for (const auto& [name, bytes] : cases) {
        QuickDirRecord r;
        r.patientId = QStringLiteral("kept");
        EXPECT_FALSE(DecodeQuickDir(bytes, r, false)) << name;
        EXPECT_FALSE(DecodeQuickDir(bytes, r, true)) << name;
        EXPECT_EQ(r.patientId, QStringLiteral("kept")) << name;
    }
    QuickDirRecord r;
    // No slices is valid. The three rows of 16 bytes are cut out along with setting the count to
    // 0, because the fields after the table must follow the count directly.
    EXPECT_TRUE(DecodeQuickDir(withCount(0).left(countAt + 4) + good.mid(countAt + 4 + 3 * 16), r, false));
    EXPECT_EQ(r.sliceCount, 0);
}

// Goes through the reader class and the disk: one object writes the cache, and fresh ones find it
// by the study folder alone.
TEST(QuickDirCache, ReaderWritesAndReadsTheFileInTheStudyFolder)
{
    const QString folder = Folder();
    CWorkerThreadDicomRead writer;
    writer.m_szStudyFolder = folder;
    writer.m_csPatientName = QStringLiteral("Doe^Jane");
    writer.m_csPatientId = QStringLiteral("P-9");
    writer.m_nColumns = 64;
    writer.m_nRows = 32;
    writer.m_nFrames = 1;
    // The trailing parentheses zero the whole table, so the rows not set below hold defined
    // values.
    writer.m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows]();
    writer.m_pSliceOrder[0] = {1, 0, -3.0};
    writer.m_pSliceOrder[1] = {0, 0, 4.0};
    writer.WriteQuickDir(2);

    CWorkerThreadDicomRead reader;
    reader.m_szStudyFolder = folder;
    ASSERT_TRUE(reader.ReadQuickDir(false));
    EXPECT_EQ(reader.m_nSliceCount, 2);
    EXPECT_EQ(reader.m_nColumns, 64);
    // The writer took the ID and name from its own members, while reading puts them into
    // m_StudyText.
    EXPECT_EQ(reader.m_StudyText.m_szPatientId, QStringLiteral("P-9"));
    EXPECT_EQ(reader.m_StudyText.m_szPatientName, QStringLiteral("Doe^Jane"));
    // Rows come back in the order written; they are not sorted by index or position.
    EXPECT_DOUBLE_EQ(reader.m_pSliceOrder[1].dPosition, 4.0);
    EXPECT_EQ(reader.m_dKvp, dInfinity);

    // The older name is read when the current one is missing; an empty current file hides it (rescan).
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/QuickDir7.bin"), folder + QStringLiteral("/QuickDir.bin")));
    CWorkerThreadDicomRead old;
    old.m_szStudyFolder = folder;
    EXPECT_TRUE(old.ReadQuickDir(true));
    EXPECT_EQ(old.m_nSliceCount, 2);
    WriteFile(folder + QStringLiteral("/QuickDir7.bin"), QByteArray());
    EXPECT_FALSE(old.ReadQuickDir(true));
}

} // namespace
