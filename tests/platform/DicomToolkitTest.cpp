/*
 * Exercises a DICOM element list, the functions that write it to a file and read it back, and the
 * toolkit log, using files in the test sandbox. Values go into the list by tag and kind, pass
 * through WriteDicomFile, and return from ReadDicomFile as meta information, a new list and the
 * byte offset of the pixel data. Failures are told apart by result code, and a refused operation
 * must leave the earlier state untouched. Private tags work only once they are in the dictionary,
 * so the tests that store them register the entries first.
 */
#include "platform/dicom/DicomDictionary.h"
#include "platform/dicom/DicomElementList.h"
#include "platform/dicom/DicomFile.h"
#include "platform/dicom/DicomToolkitLog.h"
#include "platform/Places.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace vx::dicom;

namespace {

// The tags differ in value representation, which decides how the list stores a number: kRows is
// binary, kSeriesNumber and kSliceThickness are text, and kStationName takes no number at all.
// Swapping one for a tag of another representation changes what the tests check.
constexpr DicomTag kPatientId{0x0010, 0x0020};
constexpr DicomTag kRows{0x0028, 0x0010};
constexpr DicomTag kSliceThickness{0x0018, 0x0050};
constexpr DicomTag kStudyDate{0x0008, 0x0020};
constexpr DicomTag kStudyTime{0x0008, 0x0030};
constexpr DicomTag kSopClass{0x0008, 0x0016};
constexpr DicomTag kSeriesNumber{0x0020, 0x0011};
constexpr DicomTag kSingleCollimationWidth{0x0018, 0x9306};
constexpr DicomTag kStationName{0x0008, 0x1010};
// An odd group number marks a private element. The standard dictionary cannot supply its
// representation, so these three depend on RegisterTestEntries.
constexpr DicomTag kPrivateLabel{0x0009, 0x7000};
constexpr DicomTag kPrivateArray{0x0009, 0x7012};
constexpr DicomTag kPrivateBytes{0x0009, 0x7027};

// More than one test calls this, so registering the same table again in one process must also
// return true. ASSERT_TRUE leaves only this helper when it fails; the calling test carries on.
void RegisterTestEntries()
{
    // Static storage keeps the table alive until the process ends, long after this function
    // returns.
    static const PrivateDictionaryEntry entries[] = {
        {kPrivateLabel, "LO", 1, 1, "TestLabel"},
        {kPrivateArray, "DS", 1, 25, "TestArray"},
        {kPrivateBytes, "OB", 1, 1, "TestBytes"},
    };
    ASSERT_TRUE(RegisterPrivateDictionaryEntries(entries, std::size(entries)));
}

// Returns UTF-8 bytes for the functions that take a C string; the tests turn them back with
// fromUtf8 for Qt's file classes. When constData() is taken straight from the result, the pointer
// lasts only until the end of that full expression.
QByteArray Path(const QString& name)
{
    return (vx::test::SandboxRoot() + u'/' + name).toUtf8();
}

} // namespace

TEST(DicomElementList, AddReplacesAndReadsBackByIndexAndKind)
{
    RegisterTestEntries();
    CDicomElementList list;
    EXPECT_TRUE(list.AddString(kPatientId, "A1"));
    EXPECT_TRUE(list.AddString(kPatientId, "B22"));   // replaces
    QByteArray text;
    // Index -1 asks for the whole value, with all its parts, while 0 and up pick a single one.
    ASSERT_TRUE(list.GetString(kPatientId, -1, text));
    EXPECT_EQ(text, QByteArray("B22"));
    // The last argument caps the length of the text, so "B22" comes back as "B2".
    EXPECT_TRUE(list.GetString(kPatientId, 0, text, 2));
    EXPECT_EQ(text, QByteArray("B2"));

    EXPECT_TRUE(list.AddInteger(kRows, 512));            // US: binary
    EXPECT_TRUE(list.AddInteger(kSeriesNumber, -7));     // IS: text
    long number = 0;
    EXPECT_TRUE(list.GetInteger(kRows, 0, number));
    EXPECT_EQ(number, 512);
    EXPECT_TRUE(list.GetInteger(kSeriesNumber, 0, number));
    EXPECT_EQ(number, -7);
    // US is an unsigned 16-bit number with a maximum of 65535. The 512 stored earlier must survive
    // the refusal, so the range has to be checked before the old element is replaced.
    EXPECT_FALSE(list.AddInteger(kRows, 70000));         // out of the representation's range: nothing added
    EXPECT_TRUE(list.GetInteger(kRows, 0, number));
    EXPECT_EQ(number, 512);

    EXPECT_TRUE(list.AddReal(kSliceThickness, 0.25));
    double real = 0;
    EXPECT_TRUE(list.GetReal(kSliceThickness, 0, real));
    EXPECT_DOUBLE_EQ(real, 0.25);

    // A multi-valued private element: the first value as text, the others set by index.
    EXPECT_TRUE(list.AddString(kPrivateArray, "1.500000"));
    // Index 1 is the next free position after the single value at index 0, and index 2 follows it,
    // so the value grows without gaps.
    EXPECT_TRUE(list.SetRealAt(kPrivateArray, 2.25, 1));
    EXPECT_TRUE(list.SetRealAt(kPrivateArray, -3, 2));
    EXPECT_EQ(list.GetValueCount(kPrivateArray), 3u);
    EXPECT_TRUE(list.GetReal(kPrivateArray, 2, real));
    EXPECT_DOUBLE_EQ(real, -3.0);
    EXPECT_TRUE(list.GetString(kPrivateArray, -1, text));
    // The parts are joined by one backslash, DICOM's value separator. Setting later values leaves
    // the first text as it was given, trailing zeros included, while the numbers are written
    // without padding.
    EXPECT_EQ(text, QByteArray("1.500000\\2.25\\-3"));
    // A value the element's representation refuses adds nothing.
    EXPECT_FALSE(list.SetRealAt(kSingleCollimationWidth, std::nan(""), 0));   // FD
    // The element was not in the list before, so the refused call must not leave an empty one
    // behind.
    EXPECT_FALSE(list.Has(kSingleCollimationWidth));
    EXPECT_FALSE(list.SetRealAt(kStationName, 1.5, 0));                         // SH: no number
    EXPECT_FALSE(list.Has(kStationName));

    EXPECT_TRUE(list.AddDate(kStudyDate, 2024, 2, 29));
    EXPECT_TRUE(list.AddTime(kStudyTime, 7, 5, 3));
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(list.GetDate(kStudyDate, 0, a, b, c));
    // Packing the three parts into one number checks them together: 2024 * 10000 + 2 * 100 + 29 =
    // 20240229. The time below gives 7 * 10000 + 5 * 100 + 3 = 70503.
    EXPECT_EQ(a * 10000 + b * 100 + c, 20240229);
    EXPECT_TRUE(list.GetTime(kStudyTime, 0, a, b, c));
    EXPECT_EQ(a * 10000 + b * 100 + c, 70503);
    EXPECT_TRUE(list.AddDate(kStudyDate, -1, -1, -1));   // a date that could not be converted: empty
    // The empty date replaces the earlier one, and the element stays present with no values. This
    // differs from an absent element, for which Has is false.
    EXPECT_TRUE(list.Has(kStudyDate));
    EXPECT_EQ(list.GetValueCount(kStudyDate), 0u);
    EXPECT_FALSE(list.GetDate(kStudyDate, 0, a, b, c));

    EXPECT_FALSE(list.AddString(DicomTag{0x0009, 0x7777}, "x"));   // a private element the dictionary lacks
    EXPECT_FALSE(list.Has(DicomTag{0x0009, 0x7777}));
    EXPECT_TRUE(list.Remove(kPatientId));
    EXPECT_FALSE(list.Has(kPatientId));
}

TEST(DicomFile, WritesMetaValuesAndReadsThemBackWithThePixelOffset)
{
    RegisterTestEntries();
    CDicomElementList list;
    ASSERT_TRUE(list.AddString(kSopClass, kCTImageStorageUid));
    ASSERT_TRUE(list.AddString(DicomTag{0x0008, 0x0018}, "1.2.3.4"));
    ASSERT_TRUE(list.AddString(kPrivateLabel, "KOR_TEST"));
    ASSERT_TRUE(list.AddInteger(kRows, 2));
    ASSERT_TRUE(list.AddInteger(DicomTag{0x0028, 0x0011}, 3));
    // Two rows of three columns need six samples. The values include a negative number and the
    // largest 16-bit one, so a lost sign or a narrowed range would show up in the byte comparison.
    const std::int16_t samples[6] = {-1000, 0, 1, 2, 3, 32767};
    ASSERT_TRUE(list.AddPixelData(samples, 6));

    // The SOP class UID is left out of the meta information here. The writer has to take it from
    // the data set, which the check on mediaStorageSopClassUid after reading confirms.
    CDicomFileMeta meta;
    meta.implementationClassUid = "1.3.6.1.4.1.11157.1.2.3";
    meta.implementationVersionName = "VexaVersionNameTooLong";
    meta.mediaStorageSopInstanceUid = "1.2.3.4";
    meta.transferSyntaxUid = kExplicitVRLittleEndianUid;
    const QByteArray path = Path(QStringLiteral("plain.dcm"));
    // A link planted at the name is replaced by the file, never written through.
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/elsewhere/outside.txt");
    // The link's target lives in a subfolder, so the later listing of the files beside plain.dcm
    // does not include it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
    {
        // The inner scope destroys the QFile, which flushes and closes it before the writer runs.
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    ASSERT_TRUE(QFile::link(outside, QString::fromUtf8(path)));
    ASSERT_EQ(WriteDicomFile(path.constData(), meta, list), DICOM_FILE_OK);
    EXPECT_FALSE(QFileInfo(QString::fromUtf8(path)).isSymLink());
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("outside"));
    }

    CDicomFileMeta read;
    std::unique_ptr<CDicomElementList> back;
    int offset = 0;
    ASSERT_EQ(ReadDicomFile(path.constData(), &read, &back, &offset), DICOM_FILE_OK);
    EXPECT_EQ(read.implementationClassUid, meta.implementationClassUid);
    EXPECT_EQ(read.implementationVersionName, QByteArray("VexaVersionNameT"));   // cut to 16 characters
    EXPECT_EQ(read.mediaStorageSopInstanceUid, QByteArray("1.2.3.4"));
    EXPECT_EQ(read.mediaStorageSopClassUid, QByteArray(kCTImageStorageUid));
    EXPECT_EQ(read.transferSyntaxUid, QByteArray(kExplicitVRLittleEndianUid));
    QByteArray text;
    EXPECT_TRUE(back->GetString(kPrivateLabel, -1, text));
    EXPECT_EQ(text, QByteArray("KOR_TEST"));

    QFile file(QString::fromUtf8(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(offset, 0);
    // The pixel data is the last element, and six samples of two bytes make 12, so its value must
    // end exactly where the file does. The offset therefore points at the value and not at the
    // element's header.
    ASSERT_EQ(offset + 12, bytes.size());
    // Comparing with the samples in memory works because the file is little endian, as is the host
    // this expects.
    EXPECT_EQ(std::memcmp(bytes.constData() + offset, samples, sizeof samples), 0);
    // The file was written under a temporary name and took its own: nothing else is left in the folder.
    EXPECT_EQ(QFileInfo(QString::fromUtf8(path)).dir().entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("plain.dcm")});

    // A refused write leaves the earlier file whole (an unwritable transfer syntax here).
    meta.transferSyntaxUid = "1.2.840.10008.1.2.4.50";
    EXPECT_EQ(WriteDicomFile(path.constData(), meta, list), DICOM_FILE_WRITE_ERROR);
    QFile again(QString::fromUtf8(path));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
}

TEST(DicomFile, ReadResultsTellTheFailuresApart)
{
    CDicomFileMeta meta;
    std::unique_ptr<CDicomElementList> list;
    int offset = 0;
    EXPECT_EQ(ReadDicomFile(nullptr, &meta, &list, &offset), DICOM_FILE_NULL_ARGUMENT);
    // The file "x" does not matter here: a null argument is reported before a missing file would
    // be.
    EXPECT_EQ(ReadDicomFile("x", nullptr, &list, &offset), DICOM_FILE_NULL_ARGUMENT);
    EXPECT_EQ(ReadDicomFile(Path(QStringLiteral("missing.dcm")).constData(), &meta, &list, &offset),
              DICOM_FILE_OPEN_ERROR);
    EXPECT_EQ(ReadDicomFile(vx::test::SandboxRoot().toUtf8().constData(), &meta, &list, &offset),
              DICOM_FILE_OPEN_ERROR);   // a folder
    const QByteArray junk = Path(QStringLiteral("junk.dcm"));
    QFile f(QString::fromUtf8(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The preamble and "DICM" get the file past the opening stage, but only eight bytes follow, so
    // it fails while being read. The explicit length of 8 is needed because the literal contains
    // zero bytes, which would otherwise cut it short.
    f.write(QByteArray(128, '\0') + "DICM" + QByteArray("\x02\x00\x10\x00UI\xff\x7f", 8));
    f.close();
    EXPECT_EQ(ReadDicomFile(junk.constData(), &meta, &list, &offset), DICOM_FILE_READ_ERROR);
    // A failed read leaves the caller's pointer empty, with no partly filled list.
    EXPECT_FALSE(list);
}

// A deflated data set is refused before the toolkit reads it, whether the meta information lies within the first bytes
// looked at or is too long for them and is left to the toolkit's own reading.
TEST(DicomFile, DeflatedDataSetsAreRefusedWhereverTheMetaInformationEnds)
{
    struct Case {
        const char* name;
        E_TransferSyntax xfer;
        bool longMeta;
        int expected;
    };
    const Case cases[] = {
        {"explicit little endian", EXS_LittleEndianExplicit, false, DICOM_FILE_OK},
        {"explicit little endian, long meta information", EXS_LittleEndianExplicit, true, DICOM_FILE_OK},
        {"deflated", EXS_DeflatedLittleEndianExplicit, false, DICOM_FILE_DEFLATED},
        {"deflated, long meta information", EXS_DeflatedLittleEndianExplicit, true, DICOM_FILE_DEFLATED},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = Path(QStringLiteral("deflate%1.dcm").arg(n++));
        // The toolkit builds these files directly, so the outcome does not depend on
        // WriteDicomFile.
        DcmFileFormat file;
        ASSERT_TRUE(file.getDataset()->putAndInsertString(DCM_PatientID, "P-1").good());
        if (c.longMeta) {
            const std::vector<Uint8> information(5000, 0x41);
            DcmMetaInfo* meta = file.getMetaInfo();
            ASSERT_TRUE(meta->putAndInsertString(DCM_PrivateInformationCreatorUID, "1.2.3.4").good());
            ASSERT_TRUE(meta->putAndInsertUint8Array(DCM_PrivateInformation, information.data(), 5000).good());
        }
        ASSERT_TRUE(file.saveFile(OFFilename(path.constData()), c.xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange,
                                  0, 0, EWM_fileformat)
                        .good());
        // Guards the cases themselves: the data set is tiny, so the file size shows whether the
        // meta information outgrows the probe. Should kMetaProbeBytes be raised past the 5000
        // added bytes, this fails instead of letting the long cases quietly repeat the short ones.
        EXPECT_EQ(QFileInfo(QString::fromUtf8(path)).size() > qint64(kMetaProbeBytes), c.longMeta);
        CDicomFileMeta meta;
        std::unique_ptr<CDicomElementList> list;
        int offset = 0;
        EXPECT_EQ(ReadDicomFile(path.constData(), &meta, &list, &offset), c.expected);
        EXPECT_EQ(HasDeflatedDataSet(path.constData()), c.expected == DICOM_FILE_DEFLATED);
    }
}

TEST(DicomFile, EncapsulatedPixelDataKeepsItsItems)
{
    CDicomElementList list;
    ASSERT_TRUE(list.AddString(kSopClass, kCTImageStorageUid));
    const std::vector<QByteArray> fragments = {QByteArray("abc"), QByteArray("defghi")};
    ASSERT_TRUE(list.AddEncapsulatedPixelData(kJpegLosslessProcess14SV1Uid, fragments));
    CDicomFileMeta meta;
    meta.transferSyntaxUid = kJpegLosslessProcess14SV1Uid;
    const QByteArray path = Path(QStringLiteral("encapsulated.dcm"));
    ASSERT_EQ(WriteDicomFile(path.constData(), meta, list), DICOM_FILE_OK);

    CDicomFileMeta read;
    std::unique_ptr<CDicomElementList> back;
    int offset = 0;
    ASSERT_EQ(ReadDicomFile(path.constData(), &read, &back, &offset), DICOM_FILE_OK);
    EXPECT_EQ(read.transferSyntaxUid, QByteArray(kJpegLosslessProcess14SV1Uid));
    unsigned long count = 0;
    ASSERT_TRUE(back->GetPixelItemCount(count));
    // The offset table counts as item 0, so two fragments give three items and the first fragment
    // is item 1.
    ASSERT_EQ(count, 3u);
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(back->GetPixelItemData(0, data, length));
    ASSERT_EQ(length, 8u);   // two offsets: 0 and 4 + 8 (the first fragment padded to even)
    // Each offset takes four bytes, low byte first. Both values are below 256, so checking bytes 0
    // and 4 is enough. The 8 in the second offset is the first fragment's item header.
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[4], 12);
    ASSERT_TRUE(back->GetPixelItemData(1, data, length));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data), length), QByteArray("abc\0", 4));

    // The pixel data value starts with the offset table item, right after the element's 12-byte header.
    QFile file(QString::fromUtf8(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(offset, 12);
    // Compares the first eight bytes of the header; the four left out are its length field.
    EXPECT_EQ(bytes.mid(offset - 12, 8), QByteArray("\xE0\x7F\x10\x00OB\0\0", 8));
    EXPECT_EQ(bytes.mid(offset, 8), QByteArray("\xFE\xFF\x00\xE0\x08\x00\x00\x00", 8));
}

TEST(DicomToolkitLog, WritesToTheMappedFileAndTakesTheLibrarysMessages)
{
    // This has to come first, since both the direct message and the library's complaint go to the
    // file chosen here.
    DirectToolkitLog(QStringLiteral("C:\\msicom3.log"));
    const QString file = ToolkitLogFile();
    EXPECT_EQ(file, vx::Places::MapWindowsPath(QStringLiteral("C:\\msicom3.log")));
    WriteToolkitLog(3, "User Start", QStringLiteral("Started logging\n"));
    // Reading a file that is no DICOM file makes the library complain; the complaint lands in the same file.
    const QByteArray junk = Path(QStringLiteral("junk2.dcm"));
    QFile f(QString::fromUtf8(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(128, '\0') + "DICM" + QByteArray("\x02\x00\x10\x00UI\xff\x7f", 8));
    f.close();
    CDicomFileMeta meta;
    std::unique_ptr<CDicomElementList> list;
    int offset = 0;
    EXPECT_EQ(ReadDicomFile(junk.constData(), &meta, &list, &offset), DICOM_FILE_READ_ERROR);
    QFile log(file);
    // Nothing closes the log before it is read, so both messages must already have reached the
    // file by now.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains(" 3 User Start: Started logging\n")) << text.constData();
    EXPECT_TRUE(text.contains("Cannot read ")) << text.constData();
}
