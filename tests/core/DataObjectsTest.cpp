/*
 * Writes studies through the data objects into a sandbox, reads them back and compares samples,
 * header elements, checksums and folder contents. The common path is that MakeRecords supplies
 * patient and system, PrepareIdentifiers copies them and makes the UIDs, NewFrame fills the
 * frames, and a save is followed by a load into a fresh object. Element and ChecksumMatches go to
 * DCMTK directly, so an error shared by the program's own writer and reader still shows. The UID
 * root and the hand-off factories are process-wide, so they are put back through a reset hook.
 */
#include "core/Data.h"
#include "core/DataHandOff.h"
#include "core/DataPatient.h"
#include "core/DataRawCT.h"
#include "core/DataRawPAN.h"
#include "core/DataReconCT.h"
#include "core/DataReconPAN.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DicomUidRoot.h"
#include "core/ExceptionEx.h"
#include "core/HeaderChecksum.h"
#include "core/KORLog.h"
#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"
#include "platform/DateTime.h"
#include "platform/dicom/DicomElementList.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace tags = vx::tags;

namespace {

// The constant exists for the effect of its initializer, which registers the hook before main
// runs. The hook drops the UID root and both factories, which would otherwise carry over from one
// test to another.
const bool kHooks = [] {
    vx::test::AddResetHook([] {
        SetDicomUidRoot(QString());
        SetNESQExportFactory(nullptr);
        SetXSTDWriterFactory(nullptr);
    });
    return true;
}();

// mkpath also succeeds when the folder is there already, so a test may call this as often as it
// likes.
QString Root()
{
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);
    return root;
}

// PrepareIdentifiers takes the patient by address and the system by reference, and writes the
// current study's UID into the system, so both must outlive that call.
struct Records {
    CDataPatient patient;
    CDataSystem system;
};

// The values are picked to show mistakes: a leap day as birth date, and a serial number with
// letters and leading zeros. Another patient ID gives a test a folder of its own below the image
// root.
Records MakeRecords(const QString& patientId = QStringLiteral("P1"))
{
    Records r;
    r.patient.m_strPatientID = patientId;
    r.patient.m_PatientName.m_SingleByte.SetNames(QStringLiteral("Anna"), QString(), QStringLiteral("Jonsdottir"));
    r.patient.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 100"));
    r.patient.m_strSex = QStringLiteral("F");
    r.patient.m_dtBirthDate.SetDate(1980, 2, 29);
    r.system.m_strImageRoot = Root();
    r.system.m_strDeviceSerialNumber = QStringLiteral("SN-00123");
    r.system.m_strMachineModelName = QStringLiteral("Vexa 9");
    return r;
}

// Samples x + 3y + 37 seed - 1000: negative and positive values, different in every frame.
short* NewFrame(int width, int height, int seed)
{
    // The array comes from new[]. A frame given to m_Frames.Add is not deleted by the test, while
    // one made for comparison goes into a unique_ptr<short[]>. Sample (5, 2) with seed 1, for
    // example, is 5 + 6 + 37 - 1000 = -952.
    short* frame = new short[static_cast<size_t>(width) * height];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[y * width + x] = static_cast<short>(x + 3 * y + 37 * seed - 1000);
    return frame;
}

// One frame of size x size with the modules in the element list, to be changed before SaveDICOMFile.
template <class Data>
bool WriteOneFrameModules(Data& data, Records& r, int size)
{
    // The identifiers and the frame must be in place before the modules are written, since the
    // modules describe both. Nothing reaches the disk here: the caller changes the list and then
    // calls SaveDICOMFile and FinishWriting.
    data.PrepareIdentifiers(&r.patient, r.system);
    data.m_Frames.m_nFrameWidth = size;
    data.m_Frames.m_nFrameHeight = size;
    data.m_Frames.Add(NewFrame(size, size, 0));
    // The chain stops at the first failure, so no module is written when the element list could
    // not be made.
    return data.CreateElementList() && data.WriteCommonModules(0) && data.WritePrivateModule();
}

// A null pointer on either side counts as different, so an absent frame fails the check and
// doesn't crash the test.
bool SameFrame(const short* a, const short* b, int count)
{
    return a && b && std::equal(a, a + count, b);
}

// The two texts in angle brackets keep apart a file that can't be read and an element that isn't
// there. An element that is present but empty gives an empty array, and several values are joined
// by backslashes, as in "0.250\0.300".
QByteArray Element(const QString& path, vx::dicom::DicomTag tag)
{
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return "<unreadable>";
    OFString value;
    if (file.getDataset()->findAndGetOFStringArray(DcmTagKey(tag.group, tag.element), value).bad())
        return "<absent>";
    return QByteArray(value.c_str());
}

// The checksum as a reader recomputes it from the file it reads.
bool ChecksumMatches(const QString& path)
{
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return false;
    OFString stored;
    // An absent or empty checksum is a failure in itself; without this test an empty text would
    // convert to 0 and be compared as if it were a checksum.
    if (file.getDataset()->findAndGetOFString(DcmTagKey(0x0009, 0x0100), stored).bad() || stored.empty())
        return false;
    // The checksum also depends on the transfer syntax, so the one the file was read with is
    // passed in, not one the test assumes.
    const QByteArray syntax(DcmXfer(file.getDataset()->getOriginalXfer()).getXferID());
    return QByteArray(stored.c_str()).toLongLong() == StoredHeaderChecksum(ComputeHeaderChecksum(*file.getDataset(), syntax));
}

// A reconstructed study of `slices` frames of 16 x 12; returns the series folder.
QString SaveReconStudy(Records& r, int slices, bool compressed, CDataReconCT* keep = nullptr)
{
    // With `keep` the caller can go on to look at the object that wrote the study, for instance at
    // its UIDs; without it a local object does the work and is gone on return.
    CDataReconCT local;
    CDataReconCT& ct = keep ? *keep : local;
    ct.PrepareIdentifiers(&r.patient, r.system);
    // The acquisition date decides the day folder, here 20240305, and must be set before the save.
    ct.m_dtAcquisition = COleDateTime(2024, 3, 5, 8, 9, 10);
    // The two spacings and the thickness all differ, so a mix-up between them would show in the
    // files.
    ct.m_dPixelSpacing[0] = 0.25;
    ct.m_dPixelSpacing[1] = 0.3;
    ct.m_dSliceThickness = 0.4;
    ct.m_bCompressed = compressed;
    ct.m_Frames.m_nFrameWidth = 16;
    ct.m_Frames.m_nFrameHeight = 12;
    for (int k = 0; k < slices; ++k)
        ct.m_Frames.Add(NewFrame(16, 12, k));
    // The ASSERT macros of GoogleTest need a function that returns void, so a failure here is
    // recorded and the function still returns the folder.
    EXPECT_TRUE(ct.SaveDICOM());
    return ct.m_strFolder;
}

} // namespace

TEST(DataReconCT, SlicesLandInTheSeriesFolderAndReadBack)
{
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        // Two patients keep the passes apart, so the second one's listing of the day folder can't
        // contain the first one's series.
        Records r = MakeRecords(compressed ? QStringLiteral("P1") : QStringLiteral("P2"));
        CDataReconCT ct;
        const QString folder = SaveReconStudy(r, 3, compressed, &ct);
        const QString day = Root() + u'/' + r.patient.m_strPatientID + QStringLiteral("/20240305");
        EXPECT_EQ(folder, day + u'/' + ct.m_strSeriesInstanceUID);
        // The full listing is compared, so a temporary file left behind by the save would fail the
        // test too.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files),
                  (QStringList{"0000.dcm", "0001.dcm", "0002.dcm", "QuickDir7.bin"}));
        EXPECT_EQ(QFileInfo(folder + QStringLiteral("/QuickDir7.bin")).size(), 0);
        EXPECT_EQ(QDir(day).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{ct.m_strSeriesInstanceUID});

        for (int k = 0; k < 3; ++k) {
            const QString path = folder + QStringLiteral("/000%1.dcm").arg(k);
            CDataReconCT back;
            // Reading takes two steps: LoadData brings in the header and the file's names, and
            // GetPixelData the samples. A slice file holds one frame, so slice k of the series is
            // found at index 0.
            ASSERT_TRUE(back.LoadData(path));
            EXPECT_EQ(back.m_strFolder, folder);
            EXPECT_EQ(back.m_strFileName, QStringLiteral("000%1.dcm").arg(k));
            EXPECT_EQ(back.m_bCompressed, compressed);
            ASSERT_TRUE(back.GetPixelData(false));
            ASSERT_EQ(back.m_Frames.GetSize(), 1);
            std::unique_ptr<short[]> expected(NewFrame(16, 12, k));
            EXPECT_TRUE(SameFrame(back.m_Frames.GetAt(0), expected.get(), 16 * 12));
            EXPECT_EQ(back.m_pPatient->m_strPatientID, r.patient.m_strPatientID);
            EXPECT_EQ(back.m_pPatient->m_PatientName.m_SingleByte.m_strFamilyName, QStringLiteral("Jonsdottir"));
            EXPECT_EQ(back.m_pPatient->m_strSex, QStringLiteral("F"));
            EXPECT_EQ(back.m_pPatient->m_dtBirthDate.GetDay(), 29);
            EXPECT_EQ(back.m_dtAcquisition.GetHour(), 8);
            EXPECT_EQ(back.m_dtAcquisition.GetSecond(), 10);
            EXPECT_EQ(back.m_strStudyInstanceUID, ct.m_strStudyInstanceUID);
            EXPECT_EQ(back.m_strModality, QStringLiteral("CT"));
            EXPECT_EQ(back.m_pSystem->m_strDeviceSerialNumber, QStringLiteral("SN-00123"));
            EXPECT_TRUE(ChecksumMatches(path));
        }
        // Slice n lies 0.4 mm below slice n - 1, from 100 mm down.
        EXPECT_EQ(Element(folder + QStringLiteral("/0002.dcm"), tags::ImagePositionPatient),
                  QByteArray("-8.000\\-6.000\\99.200"));
        // Slice 2 lies at 100 - 2 x 0.4 = 99.2 mm, the same number as the third part of its
        // position.
        EXPECT_EQ(Element(folder + QStringLiteral("/0002.dcm"), tags::SliceLocation), QByteArray("99.200"));
        EXPECT_EQ(Element(folder + QStringLiteral("/0001.dcm"), tags::PixelSpacing), QByteArray("0.250\\0.300"));
        // Instance numbers count from 1 and file names from 0, so 0001.dcm is instance 2.
        EXPECT_EQ(Element(folder + QStringLiteral("/0001.dcm"), tags::InstanceNumber), QByteArray("2"));
    }
}

TEST(DataRawCT, FramesAndPreviewsRoundTripAndTheFileTellsWhetherItIsCompressed)
{
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        Records r = MakeRecords(compressed ? QStringLiteral("R1") : QStringLiteral("R2"));
        CDataRawCT raw;
        raw.PrepareIdentifiers(&r.patient, r.system);
        raw.m_dtAcquisition = COleDateTime(2023, 12, 31, 23, 59, 58);
        raw.m_bCompressed = compressed;
        raw.m_Frames.m_nFrameWidth = raw.m_PreviewFrames.m_nFrameWidth = 16;
        raw.m_Frames.m_nFrameHeight = raw.m_PreviewFrames.m_nFrameHeight = 8;
        // Three different seeds, so a frame that is swapped with another or with the preview
        // doesn't match.
        raw.m_Frames.Add(NewFrame(16, 8, 1));
        raw.m_Frames.Add(NewFrame(16, 8, 2));
        raw.m_PreviewFrames.Add(NewFrame(16, 8, 3));
        raw.m_nAcq1012 = 7;
        raw.m_nAcq1020[1] = -4;
        raw.m_dAcq1021[0] = 12.345;
        raw.m_nAcq1033[2] = 99;
        raw.m_dAcq1010 = 3.25;
        raw.m_dDistanceSourceToDetector = 600.5;
        raw.m_nRegion[0] = 1;
        raw.m_nRegion[1] = 2;
        raw.m_nRegion[2] = 3;
        raw.m_nRegion[3] = 4;
        ASSERT_TRUE(raw.SaveData());
        const QString day = Root() + u'/' + r.patient.m_strPatientID + QStringLiteral("/20231231");
        // The raw study is one file that bears the study UID as its name, without an extension,
        // directly in the day folder.
        const QString path = day + u'/' + raw.m_strStudyInstanceUID;
        EXPECT_TRUE(QFileInfo(path).isFile());
        // No file with the "_WRITING" ending may remain once the save has returned. A raw file
        // also gets no QuickDir7.bin, unlike a series folder.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("_WRITING")));
        EXPECT_FALSE(QFileInfo::exists(day + QStringLiteral("/QuickDir7.bin")));
        EXPECT_TRUE(ChecksumMatches(path));
        // The four region numbers are stored in the order [2], [0], [3], [1], so 1, 2, 3, 4
        // becomes 3\1\4\2. The reader has to undo the same permutation, which the comparison of
        // m_nRegion further down checks; a change to one side alone would break existing files.
        EXPECT_EQ(Element(path, tags::Acq(0x1031)), QByteArray("3\\1\\4\\2"));

        // A new raw CT object starts out compressed; the file alone decides how its frames are read.
        CDataRawCT back;
        ASSERT_TRUE(back.LoadData(path, false));
        EXPECT_EQ(back.m_bCompressed, compressed);
        ASSERT_EQ(back.m_Frames.GetSize(), 2);
        std::unique_ptr<short[]> f1(NewFrame(16, 8, 1)), f2(NewFrame(16, 8, 2)), p1(NewFrame(16, 8, 3));
        EXPECT_TRUE(SameFrame(back.m_Frames.GetAt(0), f1.get(), 128));
        EXPECT_TRUE(SameFrame(back.m_Frames.GetAt(1), f2.get(), 128));
        // Uncompressed files give their acquisition frames only.
        ASSERT_EQ(back.m_PreviewFrames.GetSize(), compressed ? 1 : 0);
        if (compressed) {
            EXPECT_TRUE(SameFrame(back.m_PreviewFrames.GetAt(0), p1.get(), 128));
        }
        EXPECT_EQ(back.m_nAcq1012, 7);
        EXPECT_EQ(back.m_nAcq1020[1], -4);
        EXPECT_DOUBLE_EQ(back.m_dAcq1021[0], 12.345);
        EXPECT_EQ(back.m_nAcq1033[2], 99);
        EXPECT_DOUBLE_EQ(back.m_dAcq1010, 3.25);
        EXPECT_DOUBLE_EQ(back.m_dDistanceSourceToDetector, 600.5);
        EXPECT_EQ(std::vector<int>(back.m_nRegion, back.m_nRegion + 4), (std::vector<int>{1, 2, 3, 4}));

        if (compressed) {
            CDataRawCT previews;
            // With true as the second argument the previews take the place of the acquisition
            // frames in m_Frames, and m_PreviewFrames stays empty.
            ASSERT_TRUE(previews.LoadData(path, true));
            ASSERT_EQ(previews.m_Frames.GetSize(), 1);
            EXPECT_TRUE(SameFrame(previews.m_Frames.GetAt(0), p1.get(), 128));
            EXPECT_EQ(previews.m_PreviewFrames.GetSize(), 0);
        }
    }
}

TEST(DataRead, TypeCodesDecideWhoReadsAFile)
{
    Records r = MakeRecords();
    // A raw CT file written without its type code.
    CDataRawCT raw;
    ASSERT_TRUE(WriteOneFrameModules(raw, r, 8));
    // Both elements are taken out after the modules were written and before the file is, which
    // gives a file the normal save doesn't produce.
    ASSERT_TRUE(raw.m_pElementList->Remove(tags::DataTypeCode));
    ASSERT_TRUE(raw.m_pElementList->Remove(tags::Acq(0x1041)));
    ASSERT_TRUE(raw.SaveDICOMFile(0, false));
    // FinishWriting ends the write that SaveDICOMFile began, so the path is put together and read
    // after it.
    raw.FinishWriting();
    const QString path = raw.m_strFolder + raw.m_strFileName;

    CDataReconCT recon;
    // A reconstruction insists on its type code, while the raw CT reader below accepts a file
    // without one. That asymmetry keeps such a file readable by exactly one of the two.
    EXPECT_FALSE(recon.LoadData(path));
    CDataRawCT back;
    ASSERT_TRUE(back.LoadData(path, false));
    // INT_MIN marks an integer element that the file doesn't have, as distinct from a stored 0.
    EXPECT_EQ(back.m_nAcq1041, INT_MIN);

    const QString slices = SaveReconStudy(r, 1, true);
    CDataRawCT wrong;
    // Here the code is present and names a reconstruction, so the raw CT reader refuses as well,
    // and so does the panoramic one.
    EXPECT_FALSE(wrong.LoadData(slices + QStringLiteral("/0000.dcm"), false));
    CDataReconPAN pan;
    EXPECT_FALSE(pan.LoadData(slices + QStringLiteral("/0000.dcm")));
    EXPECT_FALSE(recon.LoadData(Root() + QStringLiteral("/missing.dcm")));
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/missing.dcm")));   // a read creates nothing
}

TEST(DataRawPAN, PrivatePixelDataHoldsFramesThenPreviews)
{
    Records r = MakeRecords();
    CDataRawPAN raw;
    raw.PrepareIdentifiers(&r.patient, r.system);
    raw.m_dtAcquisition = COleDateTime(2024, 1, 2, 3, 4, 5);
    // Frames have 12 x 8 = 96 samples and previews 6 x 4 = 24. With different sizes in the same
    // pixel data, a reader that took the wrong size would start the previews at the wrong place.
    raw.m_Frames.m_nFrameWidth = 12;
    raw.m_Frames.m_nFrameHeight = 8;
    raw.m_PreviewFrames.m_nFrameWidth = 6;
    raw.m_PreviewFrames.m_nFrameHeight = 4;
    for (int f = 0; f < 3; ++f)
        raw.m_Frames.Add(NewFrame(12, 8, f));
    // The previews use the seeds 10 and 11, so preview 1 is compared with seed 11 below.
    for (int f = 0; f < 2; ++f)
        raw.m_PreviewFrames.Add(NewFrame(6, 4, 10 + f));
    // These two arrays are not there until someone allocates them, so they get their 25 values
    // here before the save; the reader has to allocate its own.
    raw.m_dPan1012.reset(new double[25]);
    raw.m_dPan1028.reset(new double[25]);
    for (int i = 0; i < 25; ++i) {
        raw.m_dPan1012[i] = 0.25 * i;
        raw.m_dPan1028[i] = -i;
    }
    raw.m_nPan1027 = 5;
    raw.m_nPan1038 = 16;
    raw.m_dExposureTime = 13.6;
    raw.m_nKVP = 85;
    raw.m_dImagerPixelSpacing[0] = 0.1;
    raw.m_dImagerPixelSpacing[1] = 0.2;
    ASSERT_TRUE(raw.SaveData());
    const QString path = Root() + QStringLiteral("/P1/20240102/RAWPAN_") + raw.m_strStudyInstanceUID;
    // Raw panoramic files share the day folder with raw CT files and are told apart by the
    // "RAWPAN_" in front of the study UID.
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(ChecksumMatches(path));
    // 13.6 is stored as a whole number and rounds to 14; cutting it off would give 13.
    EXPECT_EQ(Element(path, tags::Pan(0x1023)), QByteArray("14"));   // exposure rounded

    CDataRawPAN back;
    ASSERT_TRUE(back.LoadData(path, false));
    EXPECT_EQ(back.m_pElementList, nullptr);   // the pixel bytes live in the frames now
    ASSERT_EQ(back.m_Frames.GetSize(), 3);
    ASSERT_EQ(back.m_PreviewFrames.GetSize(), 2);
    for (int f = 0; f < 3; ++f) {
        std::unique_ptr<short[]> expected(NewFrame(12, 8, f));
        EXPECT_TRUE(SameFrame(back.m_Frames.GetAt(f), expected.get(), 96));
    }
    std::unique_ptr<short[]> preview(NewFrame(6, 4, 11));
    EXPECT_TRUE(SameFrame(back.m_PreviewFrames.GetAt(1), preview.get(), 24));
    ASSERT_TRUE(back.m_dPan1012 && back.m_dPan1028);
    // The last of the 25 values is 0.25 x 24 = 6, so the arrays came back in full length.
    EXPECT_DOUBLE_EQ(back.m_dPan1012[24], 6.0);
    EXPECT_DOUBLE_EQ(back.m_dPan1028[3], -3.0);
    EXPECT_EQ(back.m_nPan1027, 5);
    EXPECT_EQ(back.m_nPan1038, 16);
    EXPECT_EQ(back.m_nKVP, 85);
    EXPECT_DOUBLE_EQ(back.m_dImagerPixelSpacing[1], 0.2);

    CDataRawPAN previews;
    ASSERT_TRUE(previews.LoadData(path, true));
    ASSERT_EQ(previews.m_Frames.GetSize(), 2);
    // The frame size changes along with the frames: m_Frames reports the previews' 6 x 4 and not
    // the 12 x 8 of the acquisition.
    EXPECT_EQ(previews.m_Frames.GetFrameSize(), std::make_pair(6, 4));
    EXPECT_TRUE(SameFrame(previews.m_Frames.GetAt(1), preview.get(), 24));

    // Without previews and without (0021,1038).
    CDataRawPAN bare;
    ASSERT_TRUE(WriteOneFrameModules(bare, r, 4));
    ASSERT_TRUE(bare.m_pElementList->Remove(tags::Pan(0x1038)));
    ASSERT_TRUE(bare.SaveDICOMFile(0, false));
    bare.FinishWriting();
    const QString barePath = bare.m_strFolder + bare.m_strFileName;
    EXPECT_EQ(Element(barePath, tags::Pan(0x1037)), QByteArray("0"));
    EXPECT_EQ(Element(barePath, tags::Pan(0x1035)), QByteArray("0"));
    CDataRawPAN bareBack;
    ASSERT_TRUE(bareBack.LoadData(barePath, false));
    // When (0021,1038) is absent the reader takes 32. The 16 read back from the first file shows
    // that a stored value has priority over this default.
    EXPECT_EQ(bareBack.m_nPan1038, 32);
    EXPECT_EQ(bareBack.m_Frames.GetSize(), 1);
    EXPECT_EQ(bareBack.m_PreviewFrames.GetSize(), 0);

    // A header that counts previews of no size is a bad file, not two thousand million empty frames.
    CDataRawPAN hostile;
    ASSERT_TRUE(WriteOneFrameModules(hostile, r, 4));
    // This replaces the preview count of 0 that the module had written. The preview size stays 0,
    // so the bytes needed are INT_MAX x 0 = 0 and a check against the length of the pixel data
    // alone would pass; the count must be refused for its own sake.
    ASSERT_TRUE(hostile.m_pElementList->AddInteger(tags::Pan(0x1037), INT_MAX));
    ASSERT_TRUE(hostile.SaveDICOMFile(0, false));
    hostile.FinishWriting();
    for (bool previewOnly : {false, true}) {
        CDataRawPAN hostileBack;
        EXPECT_FALSE(hostileBack.LoadData(hostile.m_strFolder + hostile.m_strFileName, previewOnly));
        // The one acquisition frame may have been read before the file was refused, hence at most
        // 1 and not 0.
        EXPECT_LE(hostileBack.m_Frames.GetSize() + hostileBack.m_PreviewFrames.GetSize(), 1);
    }
}

TEST(DataReconPAN, UnsignedSamplesAreStoredSignedInPanDcm)
{
    Records r = MakeRecords();
    CDataReconPAN pan;
    pan.PrepareIdentifiers(&r.patient, r.system);
    pan.m_dtAcquisition = COleDateTime(2024, 1, 2, 3, 4, 5);
    pan.m_Frames.m_nFrameWidth = 8;
    pan.m_Frames.m_nFrameHeight = 12;   // taller than wide: a reader takes the larger size as the width
    short* frame = NewFrame(8, 12, 0);
    // The three samples are the lowest, the middle and the highest unsigned value. Storing
    // subtracts 32768, so 0, 32768 and 65535 come back as -32768, 0 and 32767.
    frame[0] = 0;
    frame[1] = static_cast<short>(static_cast<unsigned short>(32768));
    frame[2] = static_cast<short>(static_cast<unsigned short>(65535));
    pan.m_Frames.Add(frame);
    pan.m_dPan1012[3] = 1.5;
    pan.m_nPan1038 = 7;
    ASSERT_TRUE(pan.SaveData());
    EXPECT_EQ(pan.m_strFolder, Root() + QStringLiteral("/P1/20240102/") + pan.m_strSeriesInstanceUID);
    const QString path = pan.m_strFolder + QStringLiteral("/PAN.dcm");
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(QFileInfo(pan.m_strFolder + QStringLiteral("/QuickDir7.bin")).isFile());
    EXPECT_EQ(Element(path, tags::Modality), QByteArray("DX"));

    CDataReconPAN back;
    ASSERT_TRUE(back.LoadData(path));
    // The frame went in as 8 wide and 12 high and comes back as 12 by 8. Its 96 samples keep their
    // order, so the first three can still be compared by index.
    EXPECT_EQ(back.m_Frames.GetFrameSize(), std::make_pair(12, 8));
    ASSERT_EQ(back.m_Frames.GetSize(), 1);
    EXPECT_EQ(back.m_Frames.GetAt(0)[0], -32768);
    EXPECT_EQ(back.m_Frames.GetAt(0)[1], 0);
    EXPECT_EQ(back.m_Frames.GetAt(0)[2], 32767);
    EXPECT_DOUBLE_EQ(back.m_dPan1012[3], 1.5);
    EXPECT_EQ(back.m_nPan1038, 7);

    // Two frames: nothing is written.
    Records other = MakeRecords(QStringLiteral("TWO"));
    // The second patient has no folder yet, so the absence of "TWO" shows that the save was
    // refused before any folder was made.
    CDataReconPAN two;
    two.PrepareIdentifiers(&other.patient, other.system);
    two.m_Frames.m_nFrameWidth = two.m_Frames.m_nFrameHeight = 4;
    two.m_Frames.Add(NewFrame(4, 4, 0));
    two.m_Frames.Add(NewFrame(4, 4, 1));
    EXPECT_FALSE(two.SaveData());
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/TWO")));
}

TEST(DataModules, WritersFollowTheirRules)
{
    Records r = MakeRecords();
    // The lower-case letter is deliberate: the comparison is exact, so "m" isn't taken for "M".
    r.patient.m_strSex = QStringLiteral("m");
    // An unknown birth date leaves the element in place without a value, as DICOM asks for
    // elements that must be present but may be empty. An unknown diameter, by contrast, is left
    // out altogether.
    r.patient.m_dtBirthDate = NullDateTime();
    CDataReconCT ct;
    ct.PrepareIdentifiers(&r.patient, r.system);
    ct.m_Frames.m_nFrameWidth = ct.m_Frames.m_nFrameHeight = 4;
    ct.m_dDataCollectionDiameter = 0;
    ct.m_nScanOptions = 1;
    ASSERT_TRUE(ct.CreateElementList());
    ASSERT_TRUE(ct.WriteCommonModules(0));
    QByteArray value;
    ASSERT_TRUE(ct.m_pElementList->GetString(tags::PatientSex, -1, value));
    EXPECT_EQ(value, QByteArray("O"));   // only "M" and "F" are kept
    EXPECT_TRUE(ct.m_pElementList->Has(tags::PatientBirthDate));
    EXPECT_EQ(ct.m_pElementList->GetValueCount(tags::PatientBirthDate), 0u);
    EXPECT_FALSE(ct.m_pElementList->Has(tags::DataCollectionDiameter));
    ASSERT_TRUE(ct.m_pElementList->GetString(tags::ScanOptions, -1, value));
    EXPECT_EQ(value, QByteArray("LANDSCAPE"));
    EXPECT_EQ(ct.m_FileMeta.implementationClassUid, QByteArray("1.3.6.1.4.1.11157.1.2.3"));
    EXPECT_EQ(ct.m_FileMeta.implementationVersionName, QByteArray("Vexa"));
    EXPECT_EQ(ct.m_FileMeta.transferSyntaxUid, QByteArray(vx::dicom::kJpegLosslessProcess14SV1Uid));
    // DICOM requires the instance UID in the file's meta header to be that of the data set, so
    // both must come from the same place.
    EXPECT_EQ(ct.m_FileMeta.mediaStorageSopInstanceUid, ct.m_pSystem->m_strInstanceUID.toLatin1());
    // The second JPEG mode's streams are lossless-process streams with another predictor: they are labelled so.
    ct.m_pSystem->m_nReconCTJpegMode = 1;
    // The mode is changed in the object's own copy of the system, because r.system is no longer
    // consulted after PrepareIdentifiers. Writing the module again replaces the transfer syntax.
    ASSERT_TRUE(ct.WriteImageAcquisitionModule());
    EXPECT_EQ(ct.m_FileMeta.transferSyntaxUid, QByteArray(vx::dicom::kJpegLosslessProcess14Uid));
    ct.m_nType = 9;
    // There is no pixel description for type 9, so the writer fails and doesn't fall back to
    // another type's.
    EXPECT_FALSE(ct.WriteImagePixelModule(0));
}

TEST(DataUid, UidsAreBuiltFromTheRootTheSerialDigitsAndTheTime)
{
    // The clock stands five seconds into the year, so the time part of a study UID is 5, filled up
    // in front to ten digits as 9999999995. Nines serve as filler because a UID component must not
    // begin with a zero.
    vx::Clock::SetNowForTest(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 5), Qt::LocalTime));
    const QString root = QString::fromUtf16(csDicomUidRoot);
    struct Case {
        const char* serial;
        const char* base;
    } cases[] = {
        {"ABC-00123", "123"},     // after the first "-", leading zeros removed
        {"4711", "4711"},
        {"0", "0"},
        {"000", "0"},
        {"??????????", "0"},      // no digits at all
        {"SN-12X3-4", "1234"},    // only digits are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        CDataReconCT data;
        CDataSystem system;
        system.m_strDeviceSerialNumber = QString::fromLatin1(c.serial);
        data.SetSystem(system);
        EXPECT_EQ(data.GenerateUID(UID_STUDY), root + QString::fromLatin1(c.base) + QStringLiteral(".9999999995"));
    }
    CDataReconCT data;
    CDataSystem system;
    system.m_strDeviceSerialNumber = QStringLiteral("7");
    data.SetSystem(system);
    // One year (1999) plus 5 seconds, and two years (1998, 1999) plus 5 seconds, padded with nines.
    EXPECT_EQ(data.GenerateUID(UID_SERIES), root + QStringLiteral("7.9999999995.9931536005"));
    EXPECT_EQ(data.GenerateUID(UID_INSTANCE), root + QStringLiteral("7.9999999995.9963072005"));
    // The clock hasn't moved, so the number is counted up by one instead of being repeated.
    EXPECT_EQ(data.GenerateUID(UID_INSTANCE), root + QStringLiteral("7.9999999995.9963072006"));
    // Made in the same second, the next series and another object's instances are named anew all the same.
    EXPECT_EQ(data.GenerateUID(UID_SERIES), root + QStringLiteral("7.9999999995.9931536006"));
    CDataReconCT other;
    other.SetSystem(system);
    // The second object continues at 7 after the first one's 5 and 6: the last number used is
    // shared between objects and not kept in each of them.
    EXPECT_EQ(other.GenerateUID(UID_INSTANCE), root + QStringLiteral("7.9999999995.9963072007"));

    // At most 64 characters of digits and dots, whatever the serial number and the root.
    const QRegularExpression valid(QStringLiteral("^[1-9][0-9]*(\\.(0|[1-9][0-9]*))*$"));
    vx::Clock::SetNowForTest(QDateTime(QDate(2031, 7, 4), QTime(12, 0, 0), Qt::LocalTime));
    // Two extremes: 40 digits that can't fit into a UID, and a long row of zeros in the middle of
    // the number. In both the serial part has to be shortened without producing a component that
    // begins with zero.
    for (const QString& serial : {QStringLiteral("SN-") + QString(40, u'8'), QStringLiteral("12-00000000000000000000000000000000000000005")}) {
        // The second root has 50 characters, more than the 41 that are allowed, so it can't be
        // used as it is.
        for (const QString& custom : {QString(), QStringLiteral("1.2.826.0.1.3680043.2.1125.99999999.88888888.77777")}) {
            SetDicomUidRoot(custom);
            system.m_strDeviceSerialNumber = serial;
            CDataReconCT longer;
            longer.SetSystem(system);
            for (int kind : {UID_STUDY, UID_SERIES, UID_INSTANCE}) {
                const QString uid = longer.GenerateUID(kind);
                EXPECT_LE(uid.size(), 64) << uid.toStdString();
                EXPECT_TRUE(valid.match(uid).hasMatch()) << uid.toStdString();
            }
        }
    }
    // Root and clock are process-wide. The checks above use EXPECT, which doesn't leave the test,
    // so both are put back even after a failed check.
    SetDicomUidRoot(QString());
    vx::Clock::Reset();
}

// The UID root setting is checked where it is set: a root that is no valid root, or too long for the UIDs that
// extend it, gives way to the built-in one; every UID keeps its full tail.
TEST(DataUid, BadRootsGiveTheBuiltInRoot)
{
    const QString builtIn = QString::fromUtf16(csDicomUidRoot);
    const QString longest = QStringLiteral("1.2.826.0.1.3680043.2.1125.9999999999999.");   // 41 characters
    // The limit follows from the longest UID: two time parts of ten digits with a dot before each
    // take 22 characters and the serial number at least one, so 64 - 22 - 1 = 41 remain for the
    // root with its final dot.
    ASSERT_EQ(longest.size(), kMaxDicomUidRootLength);
    // An accepted root comes back with exactly one dot at its end, because the serial digits are
    // appended to it directly. Empty components, leading zeros, letters and slashes are grounds
    // for refusal; a single 0 as a component is not.
    const struct {
        QString set;
        QString expected;
    } cases[] = {
        {QStringLiteral("1.2.3"), QStringLiteral("1.2.3.")},
        {QStringLiteral("1.2.3."), QStringLiteral("1.2.3.")},
        {QStringLiteral("0.4"), QStringLiteral("0.4.")},
        {longest, longest},
        {longest + QStringLiteral("1"), builtIn},
        {QStringLiteral("1.2.abc.3"), builtIn},
        {QStringLiteral("1..2"), builtIn},
        {QStringLiteral("1.02.3"), builtIn},
        {QStringLiteral(".1.2"), builtIn},
        {QStringLiteral("1.2/../x"), builtIn},
        {QString(), builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.toStdString());
        SetDicomUidRoot(c.set);
        EXPECT_EQ(GetDicomUidRoot(), c.expected);
    }
    SetDicomUidRoot(longest);
    CDataReconCT data;
    CDataSystem system;
    system.m_strDeviceSerialNumber = QStringLiteral("123456789");
    data.SetSystem(system);
    // The root leaves room for one digit of the nine-digit serial number, but both time parts must
    // still have their ten digits. If the end were cut off instead, UIDs made at different moments
    // could become equal.
    const QRegularExpression full(QRegularExpression::escape(longest) + QStringLiteral("[0-9]+\\.[0-9]{10}\\.[0-9]{10}$"));
    for (int kind : {UID_SERIES, UID_INSTANCE}) {
        const QString uid = data.GenerateUID(kind);
        EXPECT_LE(uid.size(), 64);
        EXPECT_TRUE(full.match(uid).hasMatch()) << uid.toStdString();
    }
}

TEST(DataUid, PrepareIdentifiersJoinsTheReconstructionToItsStudy)
{
    Records r = MakeRecords();
    CDataRawCT raw;
    // The order matters: the raw object makes the study UID and leaves it in r.system, where the
    // reconstruction picks it up.
    raw.PrepareIdentifiers(&r.patient, r.system);
    EXPECT_FALSE(raw.m_strStudyInstanceUID.isEmpty());
    EXPECT_EQ(r.system.m_strCurrentStudyUID, raw.m_strStudyInstanceUID);
    CDataReconCT recon;
    recon.PrepareIdentifiers(&r.patient, r.system);
    EXPECT_EQ(recon.m_strStudyInstanceUID, raw.m_strStudyInstanceUID);
    // Because of the copies, a later change to r doesn't reach an object that is already prepared.
    EXPECT_NE(recon.m_pPatient, &r.patient);   // copies
    EXPECT_EQ(recon.m_strImageRoot, Root());
    CDataSystem empty;
    CDataReconCT alone;
    // A null patient is accepted. With no current study in the system, a reconstruction gets no
    // study UID, since it belongs to an existing study and doesn't start one.
    alone.PrepareIdentifiers(nullptr, empty);
    EXPECT_TRUE(alone.m_strStudyInstanceUID.isEmpty());
}

TEST(DataFolders, HeaderValuesCannotLeaveTheImageRoot)
{
    // Separators and control characters become underscores, and a name made up wholly of "." or
    // ".." has its dots replaced. In "../../x" the dots may stay: with the slashes gone it is one
    // ordinary folder name.
    struct Case {
        const char16_t* text;
        const char16_t* safe;
    } cases[] = {
        {u"../../x", u".._.._x"}, {u"..", u"__"}, {u".", u"_"}, {u"a\\b", u"a_b"}, {u"a\tb\nc", u"a_b_c"},
        {u"normal ID 7", u"normal ID 7"}, {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSafeFolderComponent(QString::fromUtf16(c.text)), QString::fromUtf16(c.safe));

    const QString root = Root();
    const QString sandbox = vx::test::SandboxRoot();
    for (const QString& hostile : {QStringLiteral("../../x"), QStringLiteral(".."), QStringLiteral("../victim")}) {
        SCOPED_TRACE(hostile.toStdString());
        // The patient ID is used as a folder name below the image root, which is how a header
        // value gets into a path.
        Records r = MakeRecords(hostile);
        const QString folder = SaveReconStudy(r, 1, true);
        EXPECT_TRUE(IsPathBelowRoot(folder, root)) << folder.toStdString();
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/0000.dcm")).isFile());
    }
    // These are places that the IDs could lead to if they were joined to the image root unchanged.
    EXPECT_FALSE(QFileInfo::exists(sandbox + QStringLiteral("/x")));
    EXPECT_FALSE(QFileInfo::exists(sandbox + QStringLiteral("/victim")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(sandbox).absolutePath() + QStringLiteral("/x")));

    // The last three folders are kept, so "/a/b/c/d/e" gives "c/d/e". Something must come before
    // them: a path of just three parts is refused and left unchanged.
    struct PathCase {
        const char16_t* path;
        const char16_t* relative;   // null: refused
    } paths[] = {
        {u"/root/P1/20240305/1.2.3", u"P1/20240305/1.2.3"},
        {u"/a/b/c/d/e", u"c/d/e"},
        {u"P1/20240305/1.2.3", nullptr},
        {u"20240305/1.2.3", nullptr},
    };
    for (const PathCase& p : paths) {
        // The function shortens the path in place, so it works on a copy that can be compared in
        // both outcomes.
        QString path = QString::fromUtf16(p.path);
        EXPECT_EQ(GetRelativeStudyPath(path), p.relative ? TRUE : FALSE) << path.toStdString();
        EXPECT_EQ(path, QString::fromUtf16(p.relative ? p.relative : p.path));
    }

    // Deleting: a folder outside the root is refused.
    const QString victim = sandbox + QStringLiteral("/victim");
    QDir().mkpath(victim);
    QFile(victim + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly);
    CDataReconCT data;
    data.m_strImageRoot = root;
    // As text this path begins with the image root, yet it leads to the folder beside it. A
    // comparison of prefixes wouldn't notice, so the path has to be resolved before the folder may
    // be deleted.
    data.m_strFolder = root + QStringLiteral("/../victim");
    EXPECT_FALSE(data.DeleteOutputFolder());
    EXPECT_TRUE(QFileInfo(victim + QStringLiteral("/keep.txt")).isFile());

    // A link inside the root that points outside it is not followed.
    QDir().mkpath(root + QStringLiteral("/LINKED"));
    ASSERT_TRUE(QFile::link(victim, root + QStringLiteral("/LINKED/20240305")));
    // The folder "series" doesn't exist, so the check must resolve the part of the path that does,
    // and there it meets the link.
    EXPECT_FALSE(IsPathBelowRoot(root + QStringLiteral("/LINKED/20240305/series"), root));
    Records linked = MakeRecords(QStringLiteral("LINKED"));
    CDataReconCT ct;
    ct.PrepareIdentifiers(&linked.patient, linked.system);
    // The date is chosen to make the day folder 20240305, which is the link, so the save itself
    // would write through it.
    ct.m_dtAcquisition = COleDateTime(2024, 3, 5, 8, 9, 10);
    ct.m_Frames.m_nFrameWidth = ct.m_Frames.m_nFrameHeight = 4;
    ct.m_Frames.Add(NewFrame(4, 4, 0));
    EXPECT_FALSE(ct.SaveDICOM());
    EXPECT_EQ(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});

    // No image root: nothing is created anywhere.
    CDataReconCT rootless;
    Records none = MakeRecords(QStringLiteral("NOROOT"));
    // Cleared before PrepareIdentifiers, which copies the system. With an empty root the study's
    // path would begin with "/NOROOT", at the top of the file system.
    none.system.m_strImageRoot.clear();
    rootless.PrepareIdentifiers(&none.patient, none.system);
    rootless.m_Frames.m_nFrameWidth = rootless.m_Frames.m_nFrameHeight = 4;
    rootless.m_Frames.Add(NewFrame(4, 4, 0));
    EXPECT_FALSE(rootless.SaveDICOM());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/NOROOT")));
}

TEST(DataReconCT, RotatedSaveWritesANewSeriesIntoTheExportFolder)
{
    Records r = MakeRecords();
    const QString root = Root();
    // The study-state messages are looked for in this folder, which is made before the first save.
    QDir().mkpath(root + QStringLiteral("/(ServerStatus)"));
    CDataReconCT original;
    const QString source = SaveReconStudy(r, 3, true, &original);
    // Two direction vectors, (1, 0, 0) and (0, 0.8, -0.6), both of length 1: 0.64 + 0.36 = 1.
    const QString orientation = QStringLiteral("1\\0\\0\\0\\0.8\\-0.6");

    // Each into an export folder of its own that holds a file of the user's (the save replaces nothing there; an
    // earlier export of the study is the export's to replace, export/formats/RotatedVolumeExport.h).
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept in the image root" : "export only");
        const QString exportFolder = vx::test::SandboxRoot() + (keep ? QStringLiteral("/ExportKept") : QStringLiteral("/Export"));
        QDir().mkpath(exportFolder);
        QFile(exportFolder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
        CDataReconCT rotated;
        // The first slice of the original serves as template: its header supplies patient and
        // study, and its frames are freed so that the rotated samples alone are saved.
        ASSERT_TRUE(rotated.LoadData(source + QStringLiteral("/0000.dcm")));
        rotated.FreeFrames(true);
        const QStringList before = QDir(root + QStringLiteral("/P1/20240305")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (int n = 0; n < 3; ++n) {
            // One slice is held at a time: it is added, saved under its number n and freed again,
            // so the whole rotated volume needn't be in memory. The second argument is true for
            // the last slice, and that call completes the export.
            rotated.m_Frames.Add(NewFrame(16, 12, 20 + n));
            ASSERT_TRUE(rotated.SaveRotatedVolume(n, n == 2, keep, exportFolder, root, 0.3, 0.35, 0.3, orientation,
                                                  QStringLiteral("0")));
            rotated.FreeFrames(true);
        }
        // The user's notes.txt is still there, and the export folder gets no QuickDir7.bin.
        EXPECT_EQ(QDir(exportFolder).entryList(QDir::Files),
                  (QStringList{"0000.dcm", "0001.dcm", "0002.dcm", "notes.txt"}));
        QSet<QByteArray> instances;
        for (int n = 0; n < 3; ++n) {
            const QString path = exportFolder + QStringLiteral("/000%1.dcm").arg(n);
            EXPECT_EQ(Element(path, tags::SeriesInstanceUID), rotated.m_strSeriesInstanceUID.toLatin1());
            EXPECT_EQ(Element(path, tags::ImageOrientationPatient), orientation.toLatin1());
            EXPECT_EQ(Element(path, tags::PixelSpacing), QByteArray("0.300\\0.350"));
            instances.insert(Element(path, tags::SOPInstanceUID));
            EXPECT_TRUE(ChecksumMatches(path));
            CDataReconCT back;
            ASSERT_TRUE(back.LoadData(path) && back.GetPixelData(false));
            std::unique_ptr<short[]> expected(NewFrame(16, 12, 20 + n));
            EXPECT_TRUE(SameFrame(back.m_Frames.GetAt(0), expected.get(), 16 * 12));
        }
        // A set of three means three different instance UIDs, while the series UID is the same in
        // all three files.
        EXPECT_EQ(instances.size(), 3);
        EXPECT_NE(rotated.m_strSeriesInstanceUID, original.m_strSeriesInstanceUID);
        const QStringList after = QDir(root + QStringLiteral("/P1/20240305")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (keep) {
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_TRUE(QFileInfo(rotated.m_strFolder + QStringLiteral("/QuickDir7.bin")).isFile());
            const QStringList messages = QDir(root + QStringLiteral("/(ServerStatus)")).entryList(QDir::Files);
            // The pass that exports only ran first, so the single message also shows that it left
            // none behind.
            ASSERT_EQ(messages.size(), 1);
            AddItem item;
            ASSERT_TRUE(item.OpenForRead(root + QStringLiteral("/(ServerStatus)/") + messages[0]));
            EXPECT_EQ(item.m_nItemSource, STUDYSTATE_SOURCE_ROTATED);
            // The message names patient, day and series, separated by backslashes and not by the
            // slashes of the local path.
            EXPECT_EQ(item.m_strStudyPath, QStringLiteral("P1\\20240305\\") + rotated.m_strSeriesInstanceUID);
        } else {
            EXPECT_EQ(after, before);   // nothing left in the image root
        }
        // Three slices and QuickDir7.bin make four files.
        EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), 4);   // the template's study is untouched
    }

    // A failure before the new series has a folder deletes nothing, least of all the template's study.
    const QString exportFolder = vx::test::SandboxRoot() + QStringLiteral("/Export");
    CDataReconCT failing;
    ASSERT_TRUE(failing.LoadData(source + QStringLiteral("/0000.dcm")));
    failing.m_Frames.Add(NewFrame(16, 12, 0));
    // The empty image root makes the save fail. After LoadData the object's m_strFolder still
    // names the source study, so a clean-up that deleted m_strFolder would remove the template; it
    // may delete no folder before the new series has its own.
    EXPECT_FALSE(failing.SaveRotatedVolume(0, true, false, exportFolder, QString(), 0.3, 0.3, 0.3, orientation,
                                           QStringLiteral("0")));
    EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), 4);
    CDataReconCT empty;
    // An object that was neither loaded nor given a frame has nothing to save and is refused.
    EXPECT_FALSE(empty.SaveRotatedVolume(0, true, false, exportFolder, root, 0.3, 0.3, 0.3, orientation,
                                         QStringLiteral("0")));
}

// A rotated save never empties or overwrites a folder it did not write: one in the image root is refused, and a name
// that another file holds in the export folder stops it before anything is written there, without a question (the
// export asks before it samples a slice). Under a name prefix the series lands beside those files.
TEST(DataReconCT, RotatedExportLeavesOtherStudiesFilesAlone)
{
    Records r = MakeRecords();
    const QString root = Root();
    CDataReconCT original;
    const QString source = SaveReconStudy(r, 2, true, &original);
    const QString orientation = QStringLiteral("1\\0\\0\\0\\1\\0");
    auto fileBytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Runs a whole export of two slices with a fresh object and stops at the first slice that is
    // refused, as a caller has to. The seeds 30 and 31 keep these samples apart from those of the
    // original.
    auto exportTo = [&](const QString& folder, const QString& prefix) {
        CDataReconCT rotated;
        if (!rotated.LoadData(source + QStringLiteral("/0000.dcm")))
            return false;
        rotated.FreeFrames(true);
        rotated.m_strRotatedExportPrefix = prefix;
        for (int n = 0; n < 2; ++n) {
            rotated.m_Frames.Add(NewFrame(16, 12, 30 + n));
            const bool ok = rotated.SaveRotatedVolume(n, n == 1, false, folder, root, 0.3, 0.3, 0.3, orientation,
                                                      QStringLiteral("0"));
            rotated.FreeFrames(true);
            if (!ok)
                return false;
        }
        return true;
    };
    const QStringList studyFiles = QDir(source).entryList(QDir::Files);
    const QStringList seriesBefore = QDir(root + QStringLiteral("/P1/20240305")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    // The loaded study's own folder, or any folder in the image root, is refused before anything is written.
    EXPECT_FALSE(exportTo(source, QString()));
    EXPECT_FALSE(exportTo(root, QString()));
    EXPECT_EQ(QDir(source).entryList(QDir::Files), studyFiles);
    // The rotated slice would also be called 0000.dcm, so the original series UID in that file
    // shows that it was not overwritten.
    EXPECT_EQ(Element(source + QStringLiteral("/0000.dcm"), tags::SeriesInstanceUID),
              original.m_strSeriesInstanceUID.toLatin1());

    // A folder holding another study's "0000.dcm": no question, nothing written, and that file stays as it was.
    const QString other = vx::test::SandboxRoot() + QStringLiteral("/OtherExport");
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/0000.dcm"), other + QStringLiteral("/0000.dcm")));
    // A DICOM file under a name that doesn't clash, to show that files beside the series are left
    // in place whatever they are called.
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/0001.dcm"), other + QStringLiteral("/IM7")));
    const QByteArray before = fileBytes(other + QStringLiteral("/0000.dcm"));
    // Hidden and system entries are listed too, so a temporary file left by a refused export would
    // be noticed.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    {
        vx::test::ScriptedUi ui;
        EXPECT_FALSE(exportTo(other, QString()));
        // No answer was queued and no box may be shown: the refusal comes back as the return value
        // alone.
        EXPECT_EQ(ui.Count(), 0u);
    }
    EXPECT_EQ(QDir(other).entryList(all), (QStringList{"0000.dcm", "IM7"}));
    EXPECT_EQ(fileBytes(other + QStringLiteral("/0000.dcm")), before);

    // Under a prefix the series lands beside them; the same names again are refused, whoever wrote them.
    ASSERT_TRUE(exportTo(other, QStringLiteral("Rotated_")));
    EXPECT_EQ(QDir(other).entryList(all), (QStringList{"0000.dcm", "IM7", "Rotated_0000.dcm", "Rotated_0001.dcm"}));
    EXPECT_EQ(fileBytes(other + QStringLiteral("/0000.dcm")), before);
    const QByteArray written = fileBytes(other + QStringLiteral("/Rotated_0000.dcm"));
    // A second export would carry new UIDs, so the unchanged bytes below show that the first
    // export's file was not replaced.
    EXPECT_FALSE(exportTo(other, QStringLiteral("Rotated_")));
    EXPECT_EQ(fileBytes(other + QStringLiteral("/Rotated_0000.dcm")), written);
    EXPECT_EQ(QDir(other).entryList(all).size(), 4);
    // No export leaves a series in the image root.
    EXPECT_EQ(QDir(root + QStringLiteral("/P1/20240305")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), seriesBefore);
}

// The rotated save's folder helpers: a move or copy leaves the files whole under their own names (or the prefixed ones)
// with the source's permissions and no passing file behind; a move from another file system copies and removes the
// source's files; a name another study holds in the destination stops either before anything is written.
TEST(DataReconCT, FolderFilesAreMovedOrCopiedWhole)
{
    const QString sandbox = vx::test::SandboxRoot();
    QString otherSystem;   // a folder on another file system, where the machine has one
    // /dev/shm is held in memory on Linux and is normally a file system of its own, so files can't
    // simply be renamed from there into the sandbox. The process number in the name keeps parallel
    // runs apart.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        otherSystem = QStringLiteral("/dev/shm/vexa-move-") + QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(otherSystem);
    }
    // Starts the folder afresh with three files of 70000, 70001 and 70002 bytes, filled with a, b
    // and c. Both length and content tell them apart, so a file that is cut short or swapped is
    // found.
    auto fill = [](const QString& folder) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (int n = 0; n < 3; ++n) {
            QFile f(folder + QStringLiteral("/000%1.dcm").arg(n));
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(70000 + n, char('a' + n))) != 70000 + n)
                return false;
            f.close();
            // The permissions are set outright and not left to the process's defaults, because the
            // copies are checked for the right of others to read.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                             | QFileDevice::ReadOther);
        }
        return true;
    };
    struct Case {
        const char* name;
        bool move;
        bool acrossFileSystems;
    } cases[] = {{"copy", false, false}, {"move", true, false}, {"move across file systems", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.acrossFileSystems && otherSystem.isEmpty()) {
            std::printf("no /dev/shm: the move across file systems is not tried\n");
            continue;
        }
        const QString source = (c.acrossFileSystems ? otherSystem : sandbox) + QStringLiteral("/Source");
        const QString destination = sandbox + QStringLiteral("/Destination");
        ASSERT_TRUE(fill(source));
        QDir(destination).removeRecursively();
        // Copying is tried with a prefix and moving without one, which is why the expected names
        // are built from the same variable.
        const QString prefix = c.move ? QString() : QStringLiteral("R_");
        ASSERT_TRUE(c.move ? MoveFolderFiles(source, destination) : CopyFolderFiles(source, destination, prefix));
        EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{prefix + "0000.dcm", prefix + "0001.dcm", prefix + "0002.dcm"}));
        // A move must leave no files in the source, also where it had to copy them first; a copy
        // leaves all three.
        EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), c.move ? 0 : 3);
        for (int n = 0; n < 3; ++n) {
            QFile f(destination + u'/' + prefix + QStringLiteral("000%1.dcm").arg(n));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray(70000 + n, char('a' + n)));
            EXPECT_TRUE(f.permissions() & QFileDevice::ReadOther);
        }

        // Another study's "0001.dcm" in the destination: nothing is moved or copied, and it stays as it was.
        ASSERT_TRUE(fill(source));
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        // The clash is with the second file on purpose. A loop that looked at one name at a time
        // would already have moved 0000.dcm when it came to this one, so the names must be checked
        // before the first file is touched.
        QFile foreign(destination + QStringLiteral("/0001.dcm"));
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly) && foreign.write("other study") == 11);
        foreign.close();
        EXPECT_FALSE(c.move ? MoveFolderFiles(source, destination) : CopyFolderFiles(source, destination));
        EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden), QStringList{"0001.dcm"});
        ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
        EXPECT_EQ(foreign.readAll(), QByteArray("other study"));
        EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), 3);
    }
    if (!otherSystem.isEmpty())
        QDir(otherSystem).removeRecursively();
}

namespace {

// Files may grow to `bytes` only while it lives: a write beyond fails as on a full disk, with the system's reason
// "File too large".
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // The soft limit alone is lowered. A lowered hard limit could not be raised again by an
        // ordinary process, and the destructor would fail to restore it.
        rlimit small = before;
        small.rlim_cur = bytes;
        // By default SIGXFSZ ends the process. With the signal ignored, the write fails with EFBIG
        // instead, and the code under test can handle it. It is ignored before the limit takes
        // effect.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        // The limit is lifted first and the old handler comes back after it, so there is no moment
        // at which a write could raise the signal with its default action in force.
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit before{};
    void (*oldHandler)(int) = nullptr;
};

// A frame of noise (it codes to about two bytes a sample) or of one value (it codes to almost nothing).
short* CodedFrame(int size, bool noise)
{
    short* frame = new short[static_cast<size_t>(size) * size];
    std::uint32_t state = 12345;
    for (int i = 0; i < size * size; ++i) {
        // The unsigned product wraps at 32 bits, which is intended. The start value is fixed, so
        // the frame and the size of its file are the same in every run.
        state = state * 1664525u + 1013904223u;
        // The upper sixteen bits are used because the low bits of such a generator repeat after a
        // short cycle. The noise lies between -1000 and 2999.
        frame[i] = noise ? static_cast<short>((state >> 16) % 4000 - 1000) : short(40);
    }
    return frame;
}

QString ApplicationLog()
{
    // A log that can't be opened gives an empty text, and the search for the message then fails
    // with a readable report.
    QFile f(CKORLog::GetInstance()->GetApplicationLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

qint64 LargestFileIn(const QString& folder)
{
    qint64 largest = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        largest = std::max(largest, f.size());
    return largest;
}

} // namespace

// A rotated export that fails part way (a full disk) logs the file being written and the system's reason, whether
// a slice cannot be saved in the image root or the series cannot be copied into the export folder; the export folder
// is left as it was.
TEST(DataReconCT, FailedRotatedExportLogsTheFileAndTheSystemsReason)
{
    Records r = MakeRecords();
    const QString root = Root();
    const QString source = SaveReconStudy(r, 1, true);
    const QString orientation = QStringLiteral("1\\0\\0\\0\\1\\0");
    // 128 x 128 samples are 16384, so noise codes to about 32 KB and a constant frame to far less.
    // The limit of 16 << 10 = 16384 bytes lies between the two.
    constexpr int kSize = 128;
    constexpr rlim_t kLimit = 16 << 10;
    struct Case {
        const char* name;
        bool keepInImageRoot;   // the series is copied into the export folder (else moved, by renames alone)
        bool noiseFirst;        // the first two slices code large, the last small; else the other way round
        const char* logged;     // the log line's start
        const char* file;       // the file named, below the export folder or the series folder
    } cases[] = {
        {"the copy into the export folder", true, true, "Unable to export rotated volume. Cannot write ", "0000.dcm"},
        {"a slice's save in the image root", false, false, "Unable to save rotated volume. Cannot write ", "0002.dcm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString exportFolder = vx::test::SandboxRoot() + QStringLiteral("/Export-") + QString::number(c.noiseFirst);
        QDir().mkpath(exportFolder);
        CDataReconCT rotated;
        ASSERT_TRUE(rotated.LoadData(source + QStringLiteral("/0000.dcm")));
        rotated.FreeFrames(true);
        // The template's slice was 16 x 12. The new size is set while no frames are held, so it
        // can't disagree with a frame already in the list.
        rotated.m_Frames.m_nFrameWidth = rotated.m_Frames.m_nFrameHeight = kSize;
        for (int n = 0; n < 2; ++n) {
            rotated.m_Frames.Add(CodedFrame(kSize, c.noiseFirst));
            ASSERT_TRUE(rotated.SaveRotatedVolume(n, false, c.keepInImageRoot, exportFolder, root, 0.3, 0.3, 0.3,
                                                  orientation, QStringLiteral("0")));
            rotated.FreeFrames(true);
        }
        const QString series = rotated.m_strFolder;
        // The limit lies between the small and the large slice files.
        ASSERT_EQ(LargestFileIn(series) > qint64(kLimit), c.noiseFirst) << LargestFileIn(series);
        // The limit applies to the log file as well. It must be well below 16384 bytes now, or the
        // error message itself could not be written.
        ASSERT_LT(QFileInfo(CKORLog::GetInstance()->GetApplicationLogPath()).size(), qint64(kLimit) / 2);
        rotated.m_Frames.Add(CodedFrame(kSize, !c.noiseFirst));
        BOOL saved = TRUE;
        {
            // The inner block ends the limit right after the save, so reading the log and
            // reporting results run without it.
            const FileSizeLimit limit(kLimit);
            saved = rotated.SaveRotatedVolume(2, true, c.keepInImageRoot, exportFolder, root, 0.3, 0.3, 0.3,
                                              orientation, QStringLiteral("0"));
        }
        rotated.FreeFrames(true);
        EXPECT_FALSE(saved);
        // A failed copy names the file in the export folder, a failed slice the file in the series
        // folder.
        const QString file = (c.noiseFirst ? exportFolder : series) + u'/' + QLatin1String(c.file);
        const QString expected = QStringLiteral("ERROR:CDataReconCT::SaveRotatedVolume:") + QLatin1String(c.logged)
                                 + file + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG));
        const QString log = ApplicationLog();
        EXPECT_TRUE(log.contains(expected)) << expected.toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(QDir(exportFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // The series goes even in the case that asked to keep it in the image root, so no
        // half-exported study stays behind.
        EXPECT_FALSE(QFileInfo::exists(series)) << "the series is removed from the image root";
    }
}

namespace {

// Plays the export with a preset answer. The list of exported paths belongs to the test and is
// reached by pointer, because the object itself is handed over to the code under test.
struct FakeNESQ : INESQExport {
    bool sent = true;
    int result = 0;
    QStringList* exported = nullptr;
    bool IsPreviousSessionSent() override { return sent; }
    int ExportStudy(const QString& path) override
    {
        *exported << path;
        return result;
    }
};

} // namespace

TEST(DataHandOff, AutoSendGoesThroughTheRegisteredNESQHandOff)
{
    vx::test::ScriptedUi ui;
    CDataReconCT data;
    // The folder need not exist: it is passed on as a text, and nothing here opens it.
    data.m_strFolder = QStringLiteral("/studies/one");
    // Nothing registered: not available.
    ui.Answer(IDOK);
    EXPECT_FALSE(data.AutoSend());
    EXPECT_EQ(ui.Last().text, QStringLiteral("Unable to export a session. Please select the Watch Folder in NESQ."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Error"));

    QStringList exported;
    // If the previous session was not sent, the user is asked first. Answering no keeps that
    // session and counts as success without an export; answering yes exports. The results 2, 3 and
    // 4 lead to a message and FALSE, and 4 has the same text as when nothing is registered.
    struct Setup {
        bool sent;
        int result;
        int answer;   // 0: no question expected
        BOOL expected;
        int exports;
        const char16_t* box;
    } cases[] = {
        {true, 0, 0, TRUE, 1, nullptr},
        {false, 0, IDNO, TRUE, 0, nullptr},
        {false, 2, IDYES, FALSE, 1, u"Unable to delete existing session. Please try again."},
        {true, 3, 0, FALSE, 1, u"Unable to create new session. Please try again."},
        {true, 4, 0, FALSE, 1, u"Unable to export a session. Please select the Watch Folder in NESQ."},
    };
    for (const Setup& c : cases) {
        exported.clear();
        ui.Clear();
        SetNESQExportFactory([&]() {
            auto fake = std::make_unique<FakeNESQ>();
            fake->sent = c.sent;
            fake->result = c.result;
            fake->exported = &exported;
            return fake;
        });
        // The answers are queued in the order in which the boxes appear: the question first, then
        // the error message.
        if (c.answer)
            ui.Answer(c.answer);
        if (c.box)
            ui.Answer(IDOK);
        EXPECT_EQ(data.AutoSend(), c.expected);
        EXPECT_EQ(exported.size(), c.exports);
        if (c.exports) {
            EXPECT_EQ(exported[0], QStringLiteral("/studies/one"));
        }
        if (c.box) {
            EXPECT_EQ(ui.Last().text, QString::fromUtf16(c.box));
        }
        // The count is compared exactly, so an additional box fails the test even if its text is
        // not looked at.
        EXPECT_EQ(ui.Count(), (c.answer ? 1u : 0u) + (c.box ? 1u : 0u));
    }
    // The factory holds references to local variables of this test, so it must not stay registered
    // after they are gone.
    SetNESQExportFactory(nullptr);
}

TEST(DataHandOff, XstdSaveWithoutAWriterIsAnError)
{
    Records r = MakeRecords();
    // Set before PrepareIdentifiers, which copies the system into the data object. The value 1
    // asks for the XSTD file beside the DICOM files.
    r.system.m_nOutputFormat = 1;
    CDataReconCT ct;
    ct.PrepareIdentifiers(&r.patient, r.system);
    ct.m_Frames.m_nFrameWidth = ct.m_Frames.m_nFrameHeight = 4;
    ct.m_Frames.Add(NewFrame(4, 4, 0));
    try {
        ct.SaveDICOMAndXSTD();
        ADD_FAILURE() << "no exception";
    } catch (CExceptionEx* e) {
        EXPECT_EQ(e->GetMessage(), QStringLiteral("Error saving XSTD file (ID=0)"));
        delete e;
    }
}

TEST(DataFrames, MirrorAndAccessorsThrowTheStringTableTexts)
{
    CDataReconCT data;
    data.m_Frames.m_nFrameWidth = 3;
    data.m_Frames.m_nFrameHeight = 1;
    // The pointer is kept after Add, so the test can see that mirroring and clamping change the
    // samples in place.
    short* frame = new short[3]{1, 2, 3};
    data.m_Frames.Add(frame);
    data.MirrorFrames();
    EXPECT_EQ(std::vector<short>(frame, frame + 3), (std::vector<short>{3, 2, 1}));
    data.m_Frames.Add(nullptr);
    // Returns the text of the exception, or an empty one if nothing was thrown, so a call that
    // fails to throw shows up as a mismatch.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (CExceptionEx* e) {
            const QString text = e->GetMessage();
            delete e;
            return text;
        }
        return QString();
    };
    EXPECT_EQ(message([&] { data.MirrorFrames(); }), QStringLiteral("Reconstruction error: Acquisition frame 1 does not exist"));
    // The frame count sets the valid indexes to 0 and 1. Index 5 is therefore out of range, while
    // index 1 is in range but holds a null frame, and the two get different texts.
    data.m_nFrameCount = 2;
    EXPECT_EQ(message([&] { data.SetFrame(5, frame); }), QStringLiteral("Cannot set frame with index: 5"));
    EXPECT_EQ(message([&] { data.SetFrame(1, nullptr); }), QStringLiteral("Attempt to set null frame at index: 1"));
    EXPECT_EQ(message([&] { data.AddPreviewFrame(nullptr); }), QStringLiteral("Attempt to set null preview frame"));
    EXPECT_EQ(message([&] { data.GetFrame(-1); }), QStringLiteral("Cannot get frame with index: -1"));
    EXPECT_EQ(message([&] { data.GetFrame(1); }), QStringLiteral("Null frame at index: 1"));
    // The null frame is taken out again before the frames are clamped.
    data.m_Frames.RemoveAt(1);

    // Clamping raises samples below -1000 after the intercept.
    data.m_nRescaleIntercept = -1024;
    frame[0] = 0;
    frame[1] = 23;
    frame[2] = 25;
    // The floor in stored samples is -1000 + 1024 = 24, so 0 and 23 are raised to 24 and 25 stays.
    data.ClampImageData();
    EXPECT_EQ(std::vector<short>(frame, frame + 3), (std::vector<short>{24, 24, 25}));
}
