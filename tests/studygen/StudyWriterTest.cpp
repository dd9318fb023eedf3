/*
 * Writes synthetic dental CT studies into a sandboxed image root and checks them by reading the
 * files back. A test usually fills a StudySpec, passes it with the root to WriteStudy, and takes
 * UIDs, file paths and error text from the WrittenStudy it fills. The headers are then read with
 * DCMTK, the pixels through the application's own data classes, and the expected samples are
 * generated again from the same spec. Command-line parsing is tested both alone and in front of a
 * real write, and two tests run outside programs and are skipped when those are not there.
 */
#include "tools/studygen/StudyWriter.h"

#include "core/DataRawCT.h"
#include "core/DataRawPAN.h"
#include "core/DataReconCT.h"
#include "core/DataReconPAN.h"
#include "core/DataTags.h"
#include "core/HeaderChecksum.h"
#include "database/store/StudyListSnapshot.h"
#include "platform/DateTime.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

using namespace vx::studygen;
using vx::test::RunTool;
using vx::test::Tool;
namespace tags = vx::tags;

namespace {

// Creates the folder on every call, which does no harm because mkpath succeeds when the path
// already exists. Tests can therefore call it wherever they need the path, with no set-up step
// first.
QString Root()
{
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);
    return root;
}

// Columns, rows and slices all differ by default, so swapped axes show up as a wrong size: a
// projection must come out 24 x 8, a slice 24 x 20. The 0.4 mm spacing is the base of the position
// sums in the tests below.
StudySpec SmallSpec(int columns = 24, int rows = 20, int slices = 8)
{
    StudySpec spec;
    spec.phantom.columns = columns;
    spec.phantom.rows = rows;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = 0.4;
    spec.phantom.sliceSpacingMm = 0.4;
    spec.phantom.threads = 2;
    return spec;
}

// One parsed DICOM file with text access to its dataset. The read flag must be checked where a
// failed load matters, because the other methods also work on an empty dataset and then just
// report absent or zero values.
struct Header {
    bool read = false;
    DcmFileFormat file;
    // Joins multiple values with backslashes. An element that is not there gives "<absent>", while
    // one that is there without a value gives an empty string; the checksum variants depend on
    // telling these two apart.
    QByteArray Text(vx::dicom::DicomTag tag)
    {
        OFString value;
        if (file.getDataset()->findAndGetOFStringArray(DcmTagKey(tag.group, tag.element), value).bad())
            return "<absent>";
        return QByteArray(value.c_str());
    }
    bool Has(vx::dicom::DicomTag tag) { return file.getDataset()->tagExists(DcmTagKey(tag.group, tag.element)); }
    // Takes the syntax the file was read in, not a later representation of the dataset. The
    // checksum is computed with this UID as an input, so the two belong together.
    QByteArray Syntax() { return QByteArray(DcmXfer(file.getDataset()->getOriginalXfer()).getXferID()); }
    // What a reader finds: the stored checksum compared with the one it computes from the header.
    bool ChecksumRight()
    {
        // The absent and empty cases are ruled out before the number is compared, since toLongLong
        // turns any text that is not a number into 0, which could otherwise pass for a stored
        // checksum.
        const QByteArray stored = Text(tags::HeaderChecksum);
        return !stored.isEmpty() && stored != "<absent>"
               && stored.toLongLong() == StoredHeaderChecksum(ComputeHeaderChecksum(*file.getDataset(), Syntax()));
    }
    // Returns the third component of the image position, so a value ending in \98.8 gives 98.8. A
    // missing component gives 0 rather than an error.
    double Position()
    {
        return Text(tags::ImagePositionPatient).split('\\').value(2).toDouble();
    }
};

Header Read(const QString& path)
{
    Header h;
    h.read = h.file.loadFile(QFile::encodeName(path).constData()).good();
    return h;
}

// Generates the slice anew from the spec instead of keeping it from the write, so comparisons need
// GenerateSlice to give the same samples for the same spec and index, whatever noise or threads
// the spec asks for.
std::vector<std::int16_t> PhantomSlice(const StudySpec& spec, int z)
{
    std::vector<std::int16_t> slice;
    GenerateSlice(spec.phantom, z, slice);
    return slice;
}

// The stored samples of a single-frame slice, read back through the reconstructed CT object.
std::vector<std::int16_t> StoredSlice(const QString& path)
{
    // Any failure, or a frame count other than one, returns an empty vector, which then fails the
    // caller's comparison. The samples are copied out while the data object still exists, so the
    // result does not depend on its frame memory.
    CDataReconCT data;
    if (!data.LoadData(path) || !data.GetPixelData(false) || data.m_Frames.GetSize() != 1)
        return {};
    const short* frame = data.m_Frames.GetAt(0);
    return std::vector<std::int16_t>(frame, frame + data.m_Frames.m_nFrameWidth * data.m_Frames.m_nFrameHeight);
}

// Values below -1000 are raised to -1000 by the save (the image data are clamped).
std::vector<std::int16_t> Clamped(std::vector<std::int16_t> values)
{
    // The template argument is spelled out because -1000 is an int and std::max needs both sides
    // of one type. For example, -1024 becomes -1000 and -500 stays as it is.
    for (std::int16_t& v : values)
        v = std::max<std::int16_t>(v, -1000);
    return values;
}

} // namespace

TEST(StudyWriter, WritesThePhantomInTheMakersLayout)
{
    // The study's and the series' UIDs carry the second they are made in: a fixed clock keeps them in one second, as
    // a write that does not cross a second's boundary makes them (the sandbox puts the clock back after the test).
    vx::Clock::SetNowForTest(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    // The remaining fields keep their StudySpec defaults, which supply the patient ID VX0001 and
    // the day folder 20240115. That day comes from the spec and not from the clock, which has just
    // been set to 2026.
    StudySpec spec = SmallSpec();
    spec.groundTruthPath = vx::test::SandboxRoot() + QStringLiteral("/truth.txt");
    WrittenStudy written;
    const QString folder = WriteStudy(spec, Root(), &written);
    ASSERT_FALSE(folder.isEmpty()) << written.error.toStdString();
    EXPECT_EQ(folder, Root() + QStringLiteral("/VX0001/20240115/") + written.seriesUid);
    // The series UID is the study UID plus a dot and a suffix, so a series folder cannot have the
    // same name as a file named by the bare study UID in the same day folder.
    EXPECT_TRUE(written.seriesUid.startsWith(written.studyUid + u'.'));
    QStringList expected;
    // Pads the index to four digits: 0000.dcm to 0007.dcm. entryList sorts by name, so the
    // expected list must be in that order too, with QuickDir7.bin after the digits.
    for (int k = 0; k < 8; ++k)
        expected << QStringLiteral("%1.dcm").arg(k, 4, 10, QChar(u'0'));
    expected << QStringLiteral("QuickDir7.bin");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), expected);
    // The whole day folder is listed, hidden files aside, so a stray file or temporary folder left
    // beside the series would fail here.
    EXPECT_EQ(QDir(Root() + QStringLiteral("/VX0001/20240115")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{written.seriesUid});

    GroundTruth truth;
    std::string error;
    ASSERT_TRUE(ReadGroundTruth(spec.groundTruthPath.toStdString(), &truth, &error)) << error;
    EXPECT_EQ(truth.columns, 24);
    EXPECT_EQ(truth.slices, 8);

    // Starts above any real position so that slice 0 passes the falling-order check. With 0.4 mm
    // slices the positions run 100.0, 99.6, 99.2 and so on to 97.2 for slice 7.
    double previous = 1e9;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        Header h = Read(written.sliceFiles[k]);
        ASSERT_TRUE(h.read);
        EXPECT_TRUE(h.ChecksumRight());
        EXPECT_EQ(h.Text(tags::Manufacturer), QByteArray("Corvane"));
        EXPECT_EQ(h.Text(tags::PatientID), QByteArray("VX0001"));
        EXPECT_EQ(h.Syntax(), QByteArray(vx::dicom::kJpegLosslessProcess14SV1Uid));
        EXPECT_EQ(h.Text(tags::SliceThickness), QByteArray("0.400"));
        // Slice 0 is the most superior slice: the largest position, then one thickness less per slice.
        EXPECT_NEAR(h.Position(), 100.0 - 0.4 * k, 1e-6);
        EXPECT_LT(h.Position(), previous);
        previous = h.Position();
        EXPECT_EQ(StoredSlice(written.sliceFiles[k]), Clamped(PhantomSlice(spec, k)));
    }

    // The ground truth never goes into the image root.
    StudySpec inside = SmallSpec();
    // The same kind of spec was written successfully above, so the place of the truth file is what
    // makes this one fail. A refusal shows as an empty folder name with an error text, and the
    // truth file must not be left behind.
    inside.groundTruthPath = Root() + QStringLiteral("/truth.txt");
    WrittenStudy refused;
    EXPECT_TRUE(WriteStudy(inside, Root(), &refused).isEmpty());
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inside.groundTruthPath));
}

TEST(StudyWriter, FixtureVariants)
{
    // One variant of the default study: set changes the spec before the write, and check looks at
    // the result with that same spec at hand. The checks return void, so a failed ASSERT inside
    // one leaves only that check and the loop goes on with the next case.
    struct Case {
        const char* name;
        std::function<void(StudySpec&)> set;
        std::function<void(const StudySpec&, WrittenStudy&)> check;
    };
    const std::vector<Case> cases = {
        {"wrong checksum", [](StudySpec& s) { s.checksum = ChecksumKind::Wrong; },
         [](const StudySpec&, WrittenStudy& w) {
             for (const QString& f : w.sliceFiles) {
                 Header h = Read(f);
                 EXPECT_FALSE(h.ChecksumRight());
                 // The wrong value is an exact one: the true sum plus 1, passed through the same
                 // conversion as a right checksum. A random or garbled number would not satisfy
                 // this.
                 EXPECT_EQ(h.Text(tags::HeaderChecksum).toLongLong(),
                           StoredHeaderChecksum(ComputeHeaderChecksum(*h.file.getDataset(), h.Syntax()) + 1));
             }
         }},
        {"empty checksum on slice 1", [](StudySpec& s) { s.checksum = ChecksumKind::Empty; s.checksumSlices = {1}; },
         [](const StudySpec&, WrittenStudy& w) {
             // checksumSlices limits the variant to the slices it names, so slice 0 must still
             // carry a right checksum while slice 1 has the element with no value.
             EXPECT_TRUE(Read(w.sliceFiles[0]).ChecksumRight());
             Header h = Read(w.sliceFiles[1]);
             EXPECT_TRUE(h.Has(tags::HeaderChecksum));
             EXPECT_EQ(h.Text(tags::HeaderChecksum), QByteArray());
         }},
        {"missing checksum", [](StudySpec& s) { s.checksum = ChecksumKind::Missing; },
         [](const StudySpec&, WrittenStudy& w) { EXPECT_FALSE(Read(w.sliceFiles[2]).Has(tags::HeaderChecksum)); }},
        {"another maker", [](StudySpec& s) { s.manufacturer = QStringLiteral("Other Imaging"); },
         [](const StudySpec&, WrittenStudy& w) {
             Header h = Read(w.sliceFiles[0]);
             EXPECT_EQ(h.Text(tags::Manufacturer), QByteArray("Other Imaging"));
             // The checksum is made after the manufacturer is changed, so a variant header still
             // agrees with its own sum. The patient ID, position and intercept cases check the
             // same thing.
             EXPECT_TRUE(h.ChecksumRight());
         }},
        {"missing patient id", [](StudySpec& s) { s.missingPatientIdSlices = {0}; },
         [](const StudySpec&, WrittenStudy& w) {
             Header first = Read(w.sliceFiles[0]);
             EXPECT_FALSE(first.Has(tags::PatientID));
             EXPECT_TRUE(first.ChecksumRight());
             EXPECT_TRUE(Read(w.sliceFiles[1]).Has(tags::PatientID));
         }},
        {"position gap", [](StudySpec& s) { s.gapAtSlice = 3; },
         [](const StudySpec&, WrittenStudy& w) {
             // The skipped slice keeps its place in the list as an empty string, so an index still
             // equals the slice number. Slice 2 lies at 99.2 and slice 4 at 98.4, which gives the
             // 0.8 mm step.
             EXPECT_TRUE(w.sliceFiles[3].isEmpty());
             EXPECT_EQ(QDir(w.studyFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 7);
             EXPECT_NEAR(Read(w.sliceFiles[2]).Position() - Read(w.sliceFiles[4]).Position(), 0.8, 1e-6);
         }},
        {"duplicate position", [](StudySpec& s) { s.duplicatePositionSlices = {4}; },
         [](const StudySpec&, WrittenStudy& w) {
             // Slice 4 would lie at 98.4 but takes the position of slice 3: 100 - 3 x 0.4 = 98.8.
             // The slice location follows the repeated position, not the slice's own index.
             Header h = Read(w.sliceFiles[4]);
             EXPECT_EQ(h.Text(tags::ImagePositionPatient), Read(w.sliceFiles[3]).Text(tags::ImagePositionPatient));
             EXPECT_EQ(h.Text(tags::SliceLocation), QByteArray("98.800"));
             EXPECT_TRUE(h.ChecksumRight());
         }},
        {"rescale intercept", [](StudySpec& s) { s.rescaleIntercept = -1024; },
         [](const StudySpec& s, WrittenStudy& w) {
             Header h = Read(w.sliceFiles[5]);
             EXPECT_EQ(h.Text(tags::RescaleIntercept), QByteArray("-1024"));
             EXPECT_TRUE(h.ChecksumRight());
             // Stored samples are the phantom's value minus the intercept, and the clamp comes
             // before that shift: a phantom value of -1024 is raised to -1000 and stored as 24.
             // Clamping after the shift would leave it at 0.
             std::vector<std::int16_t> expected = Clamped(PhantomSlice(s, 5));
             for (std::int16_t& v : expected)
                 v = static_cast<std::int16_t>(v + 1024);
             EXPECT_EQ(StoredSlice(w.sliceFiles[5]), expected);
         }},
        {"uncompressed with dose values", [](StudySpec& s) { s.compressed = false; s.dapPrimary = 12.5; s.dapPreviews = {0.5}; },
         [](const StudySpec& s, WrittenStudy& w) {
             Header h = Read(w.sliceFiles[0]);
             EXPECT_EQ(h.Syntax(), QByteArray(vx::dicom::kExplicitVRLittleEndianUid));
             // The dose values are written divided by 100 with six decimals, the primary one first
             // and the previews after a caret: 12.5 gives 0.125000 and 0.5 gives 0.005000.
             EXPECT_EQ(h.Text(tags::DAPText), QByteArray("<DAPValues>0.125000^0.005000</DAPValues>"));
             EXPECT_EQ(StoredSlice(w.sliceFiles[0]), Clamped(PhantomSlice(s, 0)));
         }},
        {"multi-frame", [](StudySpec& s) { s.multiFrame = true; },
         [](const StudySpec& s, WrittenStudy& w) {
             ASSERT_EQ(w.sliceFiles.size(), 1);
             // A multi-frame study has no series folder. Its single file lies directly in the day
             // folder and is named by the study UID without an extension.
             EXPECT_EQ(w.studyFolder, Root() + QStringLiteral("/VX0001/20240115"));
             EXPECT_EQ(w.sliceFiles[0], w.studyFolder + u'/' + w.studyUid);
             Header h = Read(w.sliceFiles[0]);
             EXPECT_EQ(h.Text(tags::NumberOfFrames), QByteArray("8"));
             EXPECT_TRUE(h.ChecksumRight());
             CDataRawCT raw;
             ASSERT_TRUE(raw.LoadData(w.sliceFiles[0], false));
             ASSERT_EQ(raw.m_Frames.GetSize(), 8);
             // The frame is compared with the phantom's samples without Clamped, unlike the
             // single-frame slices. The frame count is asserted first because GetAt(6) needs at
             // least seven frames.
             const std::vector<std::int16_t> slice = PhantomSlice(s, 6);
             EXPECT_TRUE(std::equal(slice.begin(), slice.end(), raw.m_Frames.GetAt(6)));
         }},
        {"uncompressed multi-frame", [](StudySpec& s) { s.multiFrame = true; s.compressed = false; },
         [](const StudySpec& s, WrittenStudy& w) {
             Header h = Read(w.sliceFiles[0]);
             EXPECT_EQ(h.Syntax(), QByteArray(vx::dicom::kExplicitVRLittleEndianUid));
             CDataRawCT raw;
             ASSERT_TRUE(raw.LoadData(w.sliceFiles[0], false));
             ASSERT_EQ(raw.m_Frames.GetSize(), 8);
             // Takes the last frame, so a file with too little pixel data or a wrong offset for
             // later frames would be noticed.
             const std::vector<std::int16_t> slice = PhantomSlice(s, 7);
             EXPECT_TRUE(std::equal(slice.begin(), slice.end(), raw.m_Frames.GetAt(7)));
         }},
        {"panoramic files", [](StudySpec& s) { s.rawPanoramic = true; s.reconPanoramic = true; },
         [](const StudySpec&, WrittenStudy& w) {
             // The raw panoramic file goes into the day folder, while the reconstructed one gets a
             // folder other than the slices' own. Both still carry the study UID, which ties them
             // to the CT series.
             const QString day = Root() + QStringLiteral("/VX0001/20240115");
             EXPECT_EQ(w.rawPanoramicFile, day + QStringLiteral("/RAWPAN_") + w.studyUid);
             EXPECT_TRUE(w.panoramicFile.endsWith(QStringLiteral("/PAN.dcm")));
             EXPECT_NE(QFileInfo(w.panoramicFile).absolutePath(), w.studyFolder);
             CDataRawPAN raw;
             ASSERT_TRUE(raw.LoadData(w.rawPanoramicFile, false));
             EXPECT_EQ(raw.m_Frames.GetSize(), 3);
             EXPECT_EQ(raw.m_PreviewFrames.GetSize(), 2);
             EXPECT_EQ(raw.m_strStudyInstanceUID, w.studyUid);
             CDataReconPAN pan;
             ASSERT_TRUE(pan.LoadData(w.panoramicFile));
             // The panoramic image is as wide as the phantom has columns and as high as it has
             // slices, here 24 x 8; the 20 rows do not appear in it.
             EXPECT_EQ(pan.m_Frames.GetFrameSize(), std::make_pair(24, 8));
             EXPECT_EQ(pan.m_strStudyInstanceUID, w.studyUid);
             EXPECT_TRUE(Read(w.panoramicFile).ChecksumRight());
         }},
        {"raw CT frames", [](StudySpec& s) { s.rawFrames = 4; },
         [](const StudySpec& spec, WrittenStudy& w) {
             // Named after the study UID in the day folder, as the acquisition names raw CT files.
             EXPECT_EQ(w.rawFramesFile, Root() + QStringLiteral("/VX0001/20240115/") + w.studyUid);
             // With false the four frames land in m_Frames and the two previews in
             // m_PreviewFrames. With true, as in the second load below, m_Frames holds just the
             // two previews.
             CDataRawCT raw;
             ASSERT_TRUE(raw.LoadData(w.rawFramesFile, false));
             EXPECT_EQ(raw.m_Frames.GetSize(), 4);
             EXPECT_EQ(raw.m_PreviewFrames.GetSize(), 2);
             EXPECT_EQ(raw.m_Frames.GetFrameSize(), std::make_pair(spec.phantom.columns, spec.phantom.slices));
             EXPECT_DOUBLE_EQ(raw.m_dAcq1011, 355.0);   // the QC marker
             // The frames look through the phantom from different sides.
             const std::size_t n = std::size_t(spec.phantom.columns) * spec.phantom.slices;
             EXPECT_FALSE(std::equal(raw.m_Frames.GetFrame(0), raw.m_Frames.GetFrame(0) + n, raw.m_Frames.GetFrame(1)));
             CDataRawCT previews;
             ASSERT_TRUE(previews.LoadData(w.rawFramesFile, true));
             EXPECT_EQ(previews.m_Frames.GetSize(), 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh spec, so no setting carries over to the next. All cases
        // write to the same patient and day, though, so their files pile up in one day folder.
        StudySpec spec = SmallSpec();
        c.set(spec);
        WrittenStudy written;
        ASSERT_FALSE(WriteStudy(spec, Root(), &written).isEmpty()) << written.error.toStdString();
        c.check(spec, written);
    }
    // Studies written one after the other never share a folder.
    QStringList series = QDir(Root() + QStringLiteral("/VX0001/20240115")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Only directories are counted. The two multi-frame cases put their file straight into the day
    // folder, so the number comes from the studies written as single slices and from the panoramic
    // image's folder.
    EXPECT_GE(series.size(), 10);
}

TEST(StudyWriter, FilesPassTheDicomToolkitsChecks)
{
    const QString dcmftest = Tool("dcmftest"), dcmdump = Tool("dcmdump"), dcmdjpeg = Tool("dcmdjpeg");
    if (dcmftest.isEmpty() || dcmdump.isEmpty() || dcmdjpeg.isEmpty())
        GTEST_SKIP() << "the DICOM toolkit's programs (dcmftest, dcmdump, dcmdjpeg) are not installed";
    StudySpec spec = SmallSpec(20, 16, 4);
    spec.rawPanoramic = spec.reconPanoramic = true;
    WrittenStudy single;
    ASSERT_FALSE(WriteStudy(spec, Root(), &single).isEmpty()) << single.error.toStdString();
    // The same spec is used again for the second study, but its phantom part is left alone, so it
    // can still produce the expected samples of the first study further down. The new patient ID
    // keeps the two studies in separate patient folders.
    spec.multiFrame = true;
    spec.rawPanoramic = spec.reconPanoramic = false;
    spec.patientId = QStringLiteral("VX0002");
    WrittenStudy multi;
    ASSERT_FALSE(WriteStudy(spec, Root(), &multi).isEmpty()) << multi.error.toStdString();

    // Covers each kind of file written above: the first and last slice, both panoramic files and
    // the multi-frame file.
    const QStringList files = QStringList{single.sliceFiles[0], single.sliceFiles[3], single.rawPanoramicFile,
                                          single.panoramicFile, multi.sliceFiles[0]};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QByteArray output;
        // The exit code and the text are both checked. dcmftest reports a DICOM file with "yes:",
        // and dcmdump with -E stops on a damaged file, while mere warnings appear as lines with
        // "W:" and do not change the exit code.
        EXPECT_EQ(RunTool(dcmftest, {file}, &output), 0) << output.constData();
        EXPECT_TRUE(output.startsWith("yes:")) << output.constData();
        EXPECT_EQ(RunTool(dcmdump, {QStringLiteral("-E"), file}, &output), 0) << output.constData();
        EXPECT_FALSE(output.contains("W:")) << output.constData();
    }

    // A JPEG lossless slice decodes to the phantom's samples.
    const QString decoded = vx::test::SandboxRoot() + QStringLiteral("/decoded.dcm");
    QByteArray output;
    ASSERT_EQ(RunTool(dcmdjpeg, {single.sliceFiles[2], decoded}, &output), 0) << output.constData();
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(decoded).constData()).good());
    // The pointer refers to memory owned by the dataset, so file must outlive its use.
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(file.getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    const std::vector<std::int16_t> expected = Clamped(PhantomSlice(spec, 2));
    // The count must match before the comparison, which reads as many words as expected has: 20 x
    // 16 = 320. The words are unsigned only by type; a sample of -1000 is held as 64536 and reads
    // as -1000 again through the signed pointer.
    ASSERT_EQ(count, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::int16_t*>(words)));
}

TEST(StudyWriter, CommandLine)
{
    // Parsing alone is tested here and no study is written, so the paths in the arguments need not
    // exist. The one argument that belongs to no option is the image root.
    StudySpec spec;
    QString root, error;
    ASSERT_TRUE(ParseMakeStudyArguments(
        {"--size", "64x48x40", "--spacing", "0.3", "--thickness", "0.25", "--intercept", "-1000", "--uncompressed",
         "--multiframe", "--maker", "Acme", "--checksum", "wrong", "--patient-id", "ID 9", "--name", "Doe^Jane",
         "--date", "20230102", "--acq-time", "131415", "--missing-patient-id", "2", "--gap", "5", "--duplicate",
         "7", "--dap", "3,0.5,0.25", "--raw-pan", "--pan", "--raw-frames", "12", "--truth", "/tmp/t.txt", "--kind", "ramp", "--timing",
         "--gantry-tilt", "18.5", "--tilted-orientation", "/data/root"},
        &spec, &root, &error))
        << error.toStdString();
    EXPECT_EQ(root, QStringLiteral("/data/root"));
    EXPECT_EQ(spec.phantom.columns, 64);
    EXPECT_EQ(spec.phantom.rows, 48);
    EXPECT_EQ(spec.phantom.slices, 40);
    EXPECT_DOUBLE_EQ(spec.phantom.voxelSizeMm, 0.3);
    // The --thickness option sets the distance between slices, separately from the voxel size that
    // --spacing sets.
    EXPECT_DOUBLE_EQ(spec.phantom.sliceSpacingMm, 0.25);
    EXPECT_EQ(spec.phantom.kind, PhantomKind::Ramp);
    EXPECT_EQ(spec.rescaleIntercept, -1000);
    EXPECT_FALSE(spec.compressed);
    EXPECT_TRUE(spec.multiFrame);
    EXPECT_EQ(spec.manufacturer, QStringLiteral("Acme"));
    EXPECT_EQ(spec.checksum, ChecksumKind::Wrong);
    EXPECT_EQ(spec.patientId, QStringLiteral("ID 9"));
    // The name is split at the caret into family and given name, and the date and time options are
    // joined into one acquisition time.
    EXPECT_EQ(spec.familyName, QStringLiteral("Doe"));
    EXPECT_EQ(spec.givenName, QStringLiteral("Jane"));
    EXPECT_EQ(spec.acquisition, QDateTime(QDate(2023, 1, 2), QTime(13, 14, 15)));
    EXPECT_EQ(spec.missingPatientIdSlices, std::vector<int>{2});
    EXPECT_EQ(spec.gapAtSlice, 5);
    EXPECT_EQ(spec.duplicatePositionSlices, std::vector<int>{7});
    // The first number of --dap is the primary dose and the rest are the previews, in the order
    // given.
    EXPECT_DOUBLE_EQ(spec.dapPrimary, 3.0);
    EXPECT_EQ(spec.dapPreviews, (std::vector<double>{0.5, 0.25}));
    EXPECT_TRUE(spec.rawPanoramic && spec.reconPanoramic);
    EXPECT_EQ(spec.rawFrames, 12);
    EXPECT_DOUBLE_EQ(spec.gantryTiltDeg, 18.5);
    EXPECT_TRUE(spec.tiltedOrientation);
    EXPECT_EQ(spec.groundTruthPath, QStringLiteral("/tmp/t.txt"));
    StudySpec toothless;
    ASSERT_TRUE(ParseMakeStudyArguments({"--no-teeth", "--resorbed", "6", "--mouth-open", "12.5", "r"}, &toothless,
                                        &root, &error));
    EXPECT_DOUBLE_EQ(toothless.phantom.resorbedMm, 6.0);
    EXPECT_DOUBLE_EQ(toothless.phantom.mouthOpenMm, 12.5);
    // A negative value marks an upper-jaw setting that was not given. The general --resorbed value
    // is not copied into it, and the parser refuses negative values typed for these options, as
    // the list of wrong arguments shows.
    EXPECT_LT(toothless.phantom.upperResorbedMm, 0.0);
    EXPECT_LT(toothless.phantom.upperJawScanMm, 0.0);
    StudySpec upper;
    ASSERT_TRUE(ParseMakeStudyArguments({"--no-teeth", "--resorbed-upper", "12", "--upper-jaw-scan", "3", "r"}, &upper,
                                        &root, &error));
    EXPECT_DOUBLE_EQ(upper.phantom.upperResorbedMm, 12.0);
    EXPECT_DOUBLE_EQ(upper.phantom.upperJawScanMm, 3.0);
    EXPECT_LT(upper.phantom.aboveBorderMm, 0.0);
    StudySpec lower;
    ASSERT_TRUE(ParseMakeStudyArguments({"--anatomy", "mandible", "--no-teeth", "--above-border", "6", "r"}, &lower,
                                        &root, &error));
    EXPECT_DOUBLE_EQ(lower.phantom.aboveBorderMm, 6.0);
    StudySpec real;
    ASSERT_TRUE(ParseMakeStudyArguments({"--body-width", "13", "--ramus-thickness", "14", "--ramus-spread", "98.5",
                                         "--arch-form", "tapered", "--intermolar-width", "46", "--upper-incisors",
                                         "112", "--lower-incisors", "96", "r"},
                                        &real, &root, &error));
    const PhantomSpec& p = real.phantom;
    // Comparing the six values as one vector prints all of them on a failure. Both lists must keep
    // the same order.
    EXPECT_EQ(std::vector<double>({p.bodyWidthMm, p.ramusThicknessMm, p.ramusSpreadMm, p.intermolarWidthMm,
                                   p.upperIncisorDeg, p.lowerIncisorDeg}),
              std::vector<double>({13.0, 14.0, 98.5, 46.0, 112.0, 96.0}));
    EXPECT_EQ(p.archForm, ArchForm::Tapered);
    // CheckPhantomSpec returns an empty text for a usable spec, so this also shows that the values
    // work together and not just that each one parses.
    EXPECT_TRUE(CheckPhantomSpec(p).empty()) << CheckPhantomSpec(p);

    // Each list should fail for one reason: no root, two roots, an unknown option, a malformed or
    // out-of-range value, or an option without its value. In the last kind "r" follows the option
    // directly, so it cannot serve as both value and root.
    for (const QStringList& wrong : {QStringList{}, QStringList{"--size", "64x48", "r"}, QStringList{"--bogus", "r"},
                                     QStringList{"--checksum", "odd", "r"}, QStringList{"a", "b"},
                                     QStringList{"--date", "2023", "r"}, QStringList{"--seed", "x1", "r"},
                                     QStringList{"--dap", "3,abc", "r"}, QStringList{"--raw-frames", "0", "r"},
                                     QStringList{"--resorbed", "x", "r"}, QStringList{"--mouth-open", "r"},
                                     QStringList{"--resorbed-upper", "-2", "r"},
                                     QStringList{"--upper-jaw-scan", "-1", "r"},
                                     QStringList{"--upper-jaw-scan", "r"},
                                     QStringList{"--above-border", "-4", "r"},
                                     QStringList{"--arch-form", "round", "r"},
                                     QStringList{"--ramus-spread", "-90", "r"}}) {
        StudySpec ignored;
        EXPECT_FALSE(ParseMakeStudyArguments(wrong, &ignored, &root, &error)) << wrong.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// Each phantom variant from its command line, written with its ground truth.
TEST(StudyWriter, WritesEachPhantomVariant)
{
    // The expected anatomy joins the variant to the name, as in mandible-ridge. Settings such as
    // --no-blur or --fillings do not show in it, head is what comes out when no anatomy is asked
    // for, and a canal phantom has none.
    const struct {
        QStringList options;
        const char* kind;
        const char* anatomy;
    } cases[] = {
        {{"--anatomy", "mandible"}, "jaw", "mandible"},
        {{"--anatomy", "mandible", "--variant", "ridge"}, "jaw", "mandible-ridge"},
        {{"--anatomy", "mandible", "--variant", "gap"}, "jaw", "mandible-gap"},
        {{"--anatomy", "mandible", "--variant", "short", "--no-blur"}, "jaw", "mandible-short"},
        {{"--fillings", "--bead", "3,4.5,6"}, "jaw", "head"},
        {{"--anatomy", "skull"}, "jaw", "skull"},
        {{"--kind", "canal", "--lumen", "3.5", "--bridge", "--root", "--spacing", "1", "--thickness", "1"}, "canal", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        // n is used here before it is raised in the argument list below, so the first case writes
        // variant-0.txt for patient 1. Each case thus has its own truth file and its own patient
        // folder.
        const QString truthPath = vx::test::SandboxRoot() + QStringLiteral("/variant-%1.txt").arg(n);
        StudySpec spec;
        QString root, error;
        // The common options come first, then those of the case, and the image root last. The
        // parser hands the root back, and the write below uses that parsed value.
        ASSERT_TRUE(ParseMakeStudyArguments(QStringList{"--size", "48x48x30", "--patient-id", QString::number(++n),
                                                        "--truth", truthPath}
                                                + c.options + QStringList{Root()},
                                            &spec, &root, &error))
            << error.toStdString();
        WrittenStudy written;
        ASSERT_FALSE(WriteStudy(spec, root, &written).isEmpty()) << written.error.toStdString();
        EXPECT_EQ(written.sliceFiles.size(), 30);
        GroundTruth truth;
        std::string readError;
        ASSERT_TRUE(ReadGroundTruth(truthPath.toStdString(), &truth, &readError)) << readError;
        EXPECT_EQ(truth.kind, c.kind);
        EXPECT_EQ(truth.anatomy, c.anatomy);
        EXPECT_FALSE(truth.canalLines.empty());
    }
    const QStringList wrong[] = {{"--anatomy", "torso", "r"},        {"--variant", "long", "r"}, {"--bead", "1,2", "r"},
                                 {"--lumen", "wide", "r"},         {"--kind", "tube", "r"}};
    for (const QStringList& arguments : wrong) {
        StudySpec ignored;
        QString root, error;
        EXPECT_FALSE(ParseMakeStudyArguments(arguments, &ignored, &root, &error)) << arguments.join(u' ').toStdString();
    }
    // Options that do not fit together are refused when writing.
    StudySpec mismatch;
    // Sets a mandible variant while the anatomy stays at its default. The parser does not see this
    // spec, so the refusal has to come from WriteStudy itself.
    mismatch.phantom.variant = MandibleVariant::Gap;
    mismatch.phantom.columns = mismatch.phantom.rows = mismatch.phantom.slices = 16;
    WrittenStudy refused;
    EXPECT_TRUE(WriteStudy(mismatch, Root(), &refused).isEmpty());
    EXPECT_FALSE(refused.error.isEmpty());
}

TEST(StudyWriter, SmallPhantomStudyIsQuick)
{
    StudySpec spec;
    spec.phantom.columns = 64;
    spec.phantom.rows = 64;
    spec.phantom.slices = 40;
    // The steady clock is not moved by changes to the system time. The measured span covers
    // generating the phantom as well as encoding and writing the files.
    const auto start = std::chrono::steady_clock::now();
    WrittenStudy written;
    ASSERT_FALSE(WriteStudy(spec, Root(), &written).isEmpty()) << written.error.toStdString();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("make-study 64x64x40 (debug build): %.1f ms\n", ms);
    EXPECT_LT(ms, 10000.0);   // a generous bound for instrumented builds; an optimised build takes a small fraction
    EXPECT_EQ(written.sliceFiles.size(), 40);
}

// make-study --list lists the study's 2D images beside it, each by its file with the data type the study list opens
// it by (3 the panoramic image, 0 the raw CT frames, 2 the raw panoramic frames).
TEST(StudyWriter, ListsTheTwoDImagesOfAStudy)
{
    // The path is relative to the test program's own folder, so the test works from any working
    // directory as long as the build keeps the two folders side by side.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/make-study");
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "make-study is not built beside the tests: " << tool.toStdString();
    QByteArray out;
    ASSERT_EQ(RunTool(tool, {"--size", "32x32x12", "--no-noise", "--threads", "1", "--pan", "--raw-pan", "--raw-frames",
                             "3", "--list", Root()},
                      &out),
              0)
        << out.toStdString();
    // Reads the study list from the same root after the tool has ended, so it sees just what the
    // separate process left on disk.
    CStudyListSnapshot snapshot(Root());
    CPatientListArray patients;
    CStudyListArray studies;
    snapshot.Load(&patients, &studies);
    // Four entries are expected: the CT series and one for each of the three 2D images.
    ASSERT_EQ(studies.size(), 4u);
    // Keyed by data type, so two entries of one type would fall together. Four studies with three
    // keys therefore mean one entry of type 1 and three others of different types.
    std::map<int, QString> twoD;
    for (const CStudyListItem& s : studies)
        if (s.m_nDataType != 1)
            twoD[s.m_nDataType] = s.m_szFolder;
    ASSERT_EQ(twoD.size(), 3u);
    // Looking up a type that is not there inserts an empty path, which then fails the check on it,
    // so a wrong set of three types is caught here too.
    EXPECT_TRUE(twoD[3].endsWith(QStringLiteral("/PAN.dcm")));
    EXPECT_TRUE(QFileInfo(twoD[0]).isFile());
    EXPECT_TRUE(QFileInfo(twoD[2]).fileName().startsWith(QStringLiteral("RAWPAN_")));
    // All four entries must carry the same patient key, so that the list shows the 2D images under
    // the same patient as the CT series.
    for (const CStudyListItem& s : studies)
        EXPECT_EQ(s.m_szPatientKey, studies.front().m_szPatientKey);
}
