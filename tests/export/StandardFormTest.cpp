// The DICOM form for other systems: each change of the maker's stored form, the conformance checker's verdict on
// single-frame, merged, panoramic and raw panoramic files in that form, and the maker test still passing on them.
#include "core/DataReconPAN.h"
#include "export/formats/MultiFrameFile.h"
#include "export/formats/StandardForm.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using vx::studygen::StudySpec;
using vx::studygen::WrittenStudy;

// Holds the paths of files that WriteStudies has put on disk. The tests load these files and save
// converted copies under other paths, so one study can feed several checks.
struct Studies {
    WrittenStudy single;   // native slices, the raw panoramic file and PAN.dcm
    WrittenStudy multi;    // the maker's native multi-frame file
};

// Writes both studies from one spec that is changed between the two calls, so whatever is not set
// again (16 x 16 pixels, 3 slices, uncompressed, intercept -1024) holds for both. A failed write
// is only reported here, since a function that returns a value cannot use ASSERT; callers check
// the file counts or the first load.
Studies WriteStudies()
{
    Studies s;
    StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.phantom.threads = 1;
    spec.compressed = false;
    // The multi-frame row later looks for this value as the text "-1024" in the shared functional
    // groups, so the two must change together.
    spec.rescaleIntercept = -1024;
    spec.rawPanoramic = spec.reconPanoramic = true;
    EXPECT_FALSE(vx::test::WriteGeneratedStudy(spec, &s.single).isEmpty());
    spec.multiFrame = true;
    spec.rawPanoramic = spec.reconPanoramic = false;
    // The second study gets its own patient ID, and it carries no panoramic files, so those come
    // from the first study alone.
    spec.patientId = QStringLiteral("VX0002");
    EXPECT_FALSE(vx::test::WriteGeneratedStudy(spec, &s.multi).isEmpty());
    return s;
}

// The result is never null, even when loading fails: the failure is recorded and an unfilled file
// object comes back. The data set belongs to the returned object, so a caller must keep that
// object alive while it uses the data set pointer.
std::unique_ptr<DcmFileFormat> Load(const QString& path)
{
    auto file = std::make_unique<DcmFileFormat>();
    EXPECT_TRUE(file->loadFile(QFile::encodeName(path).constData()).good()) << path.toStdString();
    return file;
}

// Gives all values of an element joined by backslashes, so an orientation reads "1\0\0\0\1\0". A
// null item or a failed lookup gives "(absent)", which shows up plainly in a failed comparison.
QByteArray Text(DcmItem* item, const DcmTagKey& key)
{
    OFString value;
    if (!item || item->findAndGetOFStringArray(key, value).bad())
        return "(absent)";
    return QByteArray(value.c_str());
}

// The element of the first item of a functional group's macro.
QByteArray GroupText(DcmItem* ds, const DcmTagKey& groups, unsigned long frame, const DcmTagKey& macro,
                     const DcmTagKey& key)
{
    // The frame index counts from 0, and lookups in the shared groups pass 0 for their first item.
    // The macro is searched only if the group was found, because the || stops at the first failure
    // and group would otherwise still be null.
    DcmItem* group = nullptr;
    DcmItem* item = nullptr;
    if (ds->findAndGetSequenceItem(groups, group, static_cast<long>(frame)).bad()
        || group->findAndGetSequenceItem(macro, item, 0).bad())
        return "(absent)";
    return Text(item, key);
}

// The file in the standard form, saved in its data set's transfer syntax.
bool SaveStandard(const QString& path, const QString& outPath, const StandardFormInputs& inputs = {})
{
    // The stored file is changed in memory only and written to outPath. Saving in the current
    // transfer syntax means that the pixel data is not coded again, so a file recoded as JPEG
    // beforehand stays JPEG. ApplyStandardForm reports success as 0, hence the comparison before
    // saving.
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    if (ApplyStandardForm(*ds, inputs) != 0)
        return false;
    return file.saveFile(QFile::encodeName(outPath).constData(), ds->getCurrentXfer(), EET_ExplicitLength).good();
}

// Runs a table of rows, each pairing a file and its inputs with a check of the stored form and a
// check of the converted one. Checking the stored value first shows that the conversion made the
// difference, and not the study writer.
TEST(StandardForm, EachChangeOfTheMakersForm)
{
    const Studies s = WriteStudies();
    // Three slices give three files here but a single file in the multi-frame study. The rows
    // index sliceFiles[1] and sliceFiles[0], so these counts must hold before the table is built.
    ASSERT_EQ(s.single.sliceFiles.size(), 3);
    ASSERT_EQ(s.multi.sliceFiles.size(), 1);

    struct Row {
        const char* name;
        QString path;
        StandardFormInputs inputs;
        // May be null, as in the changed pixel data row, and is then skipped. The after function
        // is called without such a test, so every row must supply one.
        std::function<void(DcmDataset*)> before;   // the maker's value
        std::function<void(DcmDataset*, DcmDataset*)> after;   // (before, after)
    };
    const QString slice = s.single.sliceFiles[1];
    StandardFormInputs version;
    version.versionText = QStringLiteral("1.9.3.13");
    StandardFormInputs lossy;
    // The same word appears in the name from which the last row expects the new SOP Instance UID
    // to be derived.
    lossy.pixelChange = QStringLiteral("lossy");
    const QString lossyFile = vx::test::SandboxRoot() + QStringLiteral("/lossy.dcm");
    // The pixel data is made lossy here, before the conversion; the row's inputs then tell
    // ApplyStandardForm about that change.
    ASSERT_TRUE(vx::test::Recode(slice, EXS_JPEGProcess2_4, lossyFile));

    const Row rows[] = {
        {"Instance Creator UID", slice, {},
         [](DcmDataset* ds) { EXPECT_EQ(Text(ds, DCM_InstanceCreatorUID), "99999"); },
         [](DcmDataset*, DcmDataset* ds) { EXPECT_FALSE(ds->tagExists(DCM_InstanceCreatorUID)); }},
        {"Frame of Reference UID", slice, {},
         [](DcmDataset* ds) { EXPECT_EQ(Text(ds, DCM_FrameOfReferenceUID), Text(ds, DCM_SeriesInstanceUID)); },
         [](DcmDataset* before, DcmDataset* ds) {
             // The expected UID is worked out from the untouched copy's Series Instance UID, so
             // files of one series end up with the same frame of reference. 64 characters is the
             // longest UID that DICOM allows.
             const QByteArray uid = Text(ds, DCM_FrameOfReferenceUID);
             EXPECT_TRUE(uid.startsWith("2.25."));
             EXPECT_LE(uid.size(), 64);
             EXPECT_EQ(uid, NameBasedUid(Text(before, DCM_SeriesInstanceUID)));
             EXPECT_NE(uid, NameBasedUid("2.16.840.572093.1.2"));
         }},
        {"native multi-frame OB to OW", s.multi.sliceFiles[0], {},
         [](DcmDataset* ds) {
             // A failed ASSERT inside a lambda leaves only that lambda, so the row's remaining
             // steps still run. It is needed here because e stays null when the element is not
             // found.
             DcmElement* e = nullptr;
             ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, e).good());
             EXPECT_EQ(e->getTag().getEVR(), EVR_OB);
         },
         [](DcmDataset*, DcmDataset* ds) {
             DcmElement* e = nullptr;
             ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, e).good());
             EXPECT_EQ(e->getTag().getEVR(), EVR_OW);
         }},
        {"multi-frame CT to Legacy Converted Enhanced CT", s.multi.sliceFiles[0], {},
         [](DcmDataset* ds) {
             EXPECT_EQ(Text(ds, DCM_SOPClassUID), UID_CTImageStorage);
             EXPECT_EQ(Text(ds, DCM_NumberOfFrames), "3");
         },
         [](DcmDataset* before, DcmDataset* ds) {
             EXPECT_EQ(Text(ds, DCM_SOPClassUID), UID_LegacyConvertedEnhancedCTImageStorage);
             // Values common to the frames are looked up in the shared groups, while position and
             // stack number are looked up in the item of each frame.
             const DcmTagKey shared = DCM_SharedFunctionalGroupsSequence, perFrame = DCM_PerFrameFunctionalGroupsSequence;
             EXPECT_EQ(GroupText(ds, shared, 0, DCM_PixelMeasuresSequence, DCM_PixelSpacing),
                       Text(before, DCM_PixelSpacing));
             EXPECT_EQ(GroupText(ds, shared, 0, DCM_PixelMeasuresSequence, DCM_SliceThickness),
                       Text(before, DCM_SliceThickness));
             EXPECT_EQ(GroupText(ds, shared, 0, DCM_PlaneOrientationSequence, DCM_ImageOrientationPatient),
                       "1\\0\\0\\0\\1\\0");
             EXPECT_EQ(GroupText(ds, shared, 0, DCM_PixelValueTransformationSequence, DCM_RescaleIntercept), "-1024");
             EXPECT_EQ(GroupText(ds, shared, 0, DCM_FrameVOILUTSequence, DCM_WindowCenter),
                       Text(before, DCM_WindowCenter));
             EXPECT_EQ(ds->card() > 0 && ds->tagExists(DCM_PixelAspectRatio), false);
             // By default tagExists looks only at the top level, so the intercept found above in
             // the shared groups does not count: the value must have moved, not been copied.
             EXPECT_FALSE(ds->tagExists(DCM_RescaleIntercept));
             // Frames are indexed from 0 but stack positions count from 1, so frame 2 must carry
             // "3".
             for (unsigned long f = 0; f < 3; ++f) {
                 EXPECT_EQ(GroupText(ds, perFrame, f, DCM_FrameContentSequence, DCM_InStackPositionNumber),
                           QByteArray::number(f + 1));
             }
             // The maker's frames lie one thickness apart, upwards from the first.
             EXPECT_EQ(GroupText(ds, perFrame, 2, DCM_PlanePositionSequence, DCM_ImagePositionPatient), "0\\0\\1");
         }},
        {"Body Part Examined", slice, {},
         [](DcmDataset* ds) { EXPECT_FALSE(ds->tagExistsWithValue(DCM_BodyPartExamined)); },
         [](DcmDataset*, DcmDataset* ds) { EXPECT_EQ(Text(ds, DCM_BodyPartExamined), "HEAD"); }},
        {"signed panoramic samples", s.single.panoramicFile, {},
         [](DcmDataset* ds) {
             EXPECT_EQ(Text(ds, DCM_SOPClassUID), UID_DigitalXRayImageStorageForPresentation);
             EXPECT_EQ(Text(ds, DCM_PixelRepresentation), "1");
         },
         [](DcmDataset* before, DcmDataset* ds) {
             EXPECT_EQ(Text(ds, DCM_PixelRepresentation), "0");
             // The window centre must move by the same 32768 as the samples, or the image would
             // display at the wrong brightness.
             EXPECT_EQ(Text(ds, DCM_WindowCenter).toDouble(), Text(before, DCM_WindowCenter).toDouble() + 32768);
             const Uint16 *a = nullptr, *b = nullptr;
             unsigned long n = 0, m = 0;
             ASSERT_TRUE(before->findAndGetUint16Array(DCM_PixelData, a, &n).good());
             ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, b, &m).good());
             ASSERT_EQ(n, m);
             int wrong = 0;
             // The signed samples are read through a 16-bit unsigned pointer, so the cast brings
             // back their sign. A stored -1000 reads as 64536, becomes -1000 again and must be
             // 31768 after conversion. The range -32768 to 32767 maps onto 0 to 65535, so nothing
             // overflows. Counting mismatches gives one failure instead of one for each sample.
             for (unsigned long i = 0; i < n; ++i)
                 wrong += static_cast<int>(b[i]) != static_cast<Sint16>(a[i]) + 32768;
             EXPECT_EQ(wrong, 0);
         }},
        {"raw panoramic Creator-Version UID", s.single.rawPanoramicFile, version,
         [](DcmDataset* ds) {
             // The two checks together say that the element is present but empty, so the UID seen
             // after conversion comes from the version text in the inputs.
             EXPECT_TRUE(ds->tagExists(DCM_CreatorVersionUID));
             EXPECT_FALSE(ds->tagExistsWithValue(DCM_CreatorVersionUID));
         },
         [](DcmDataset*, DcmDataset* ds) { EXPECT_EQ(Text(ds, DCM_CreatorVersionUID), NameBasedUid("1.9.3.13")); }},
        {"changed pixel data", lossyFile, lossy, nullptr,
         [](DcmDataset* before, DcmDataset* ds) {
             // Changed pixels make a new instance, so its UID is derived from the old one plus
             // "/lossy" and differs from that of the source.
             EXPECT_EQ(Text(ds, DCM_SOPInstanceUID), NameBasedUid(Text(before, DCM_SOPInstanceUID) + "/lossy"));
             EXPECT_EQ(Text(ds, DCM_LossyImageCompression), "01");
             EXPECT_EQ(Text(ds, DCM_LossyImageCompressionMethod), "ISO_10918_1");
             EXPECT_GT(Text(ds, DCM_LossyImageCompressionRatio).toDouble(), 1.0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is loaded twice so that one copy keeps the stored values for comparison while
        // the other is converted. Fresh copies for each row also keep one row's changes out of the
        // next.
        auto before = Load(row.path);
        auto after = Load(row.path);
        if (row.before)
            row.before(before->getDataset());
        ASSERT_EQ(ApplyStandardForm(*after->getDataset(), row.inputs), 0);
        row.after(before->getDataset(), after->getDataset());
    }
}

// Reads the same panoramic image in its stored signed form and in the converted unsigned form
// through CDataReconPAN, and expects equal samples and window values from both.
TEST(StandardForm, PanoramicReaderShiftsTheUnsignedFormBack)
{
    const Studies s = WriteStudies();
    const QString converted = vx::test::SandboxRoot() + QStringLiteral("/PAN.dcm");
    ASSERT_TRUE(SaveStandard(s.single.panoramicFile, converted));
    // Without this check the comparison below could pass simply because the file had never been
    // converted to unsigned samples.
    ASSERT_EQ(Text(Load(converted)->getDataset(), DCM_PixelRepresentation), "0");

    CDataReconPAN maker, standard;
    ASSERT_TRUE(maker.LoadData(s.single.panoramicFile));
    ASSERT_TRUE(standard.LoadData(converted));
    ASSERT_EQ(maker.m_Frames.GetSize(), 1);
    ASSERT_EQ(standard.m_Frames.GetSize(), 1);
    // The loop below walks both frames with the stored file's width and height, so differing sizes
    // would make it read past the end of the smaller one.
    ASSERT_EQ(standard.m_Frames.GetFrameSize(), maker.m_Frames.GetFrameSize());
    const auto [width, height] = maker.m_Frames.GetFrameSize();
    const short* a = maker.m_Frames.GetAt(0);
    const short* b = standard.m_Frames.GetAt(0);
    int wrong = 0, negative = 0;
    for (int i = 0; i < width * height; ++i) {
        wrong += a[i] != b[i];
        negative += a[i] < 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(negative, 0);   // the sign bit is exercised
    // The converted file stores this centre 32768 higher, so equality here means that the reader
    // shifts it back as well. The width is a difference between two values and is not affected by
    // the shift.
    EXPECT_EQ(standard.m_nWindowCenter, maker.m_nWindowCenter);
    EXPECT_EQ(standard.m_nWindowWidth, maker.m_nWindowWidth);
}

TEST(StandardForm, ConvertedStudyStillPassesTheMakerTest)
{
    const QStringList files = vx::test::SmallStudyInSliceOrder(true, QStringLiteral("VX-M"));
    ASSERT_EQ(files.size(), 3);
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/converted");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each slice is converted on its own and named by its index, giving 0.dcm to 2.dcm in a folder
    // that holds nothing else from this test.
    for (int i = 0; i < files.size(); ++i)
        ASSERT_TRUE(SaveStandard(files[i], folder + QStringLiteral("/%1.dcm").arg(i)));
    CStudyInfo info;
    // This call also fills info, so the manufacturer check has to come after it. A count of 3
    // means that no converted slice was turned away.
    EXPECT_EQ(vx::test::ScanStudy(folder, info)->m_nSliceCount, 3);
    EXPECT_EQ(info.m_csManufacturer, QStringLiteral("Corvane"));
}

// Builds nine files: a single slice and a merged file in each of three codings, then the
// panoramic, raw panoramic and multi-frame files. The checker runs over them at the end.
TEST(StandardForm, ConformanceCheckerFindsNoErrors)
{
    // A missing tool makes the test show as skipped, so a run without the checker cannot be
    // mistaken for a pass.
    if (vx::test::Tool("dciodvfy").isEmpty())
        GTEST_SKIP() << "dciodvfy (dicom3tools) is not installed: the standard form is not checked";
    const Studies s = WriteStudies();
    const QStringList native = vx::test::SmallStudyInSliceOrder(false, QStringLiteral("VX-D"));
    ASSERT_EQ(native.size(), 3);
    const QString out = vx::test::SandboxRoot() + QStringLiteral("/checked/");
    ASSERT_TRUE(QDir().mkpath(out));

    struct Form {
        const char* name;
        E_TransferSyntax xfer;
    };
    const Form forms[] = {{"native", EXS_LittleEndianExplicit},
                          {"lossless", EXS_JPEGProcess14SV1},
                          {"lossy", EXS_JPEGProcess2_4}};
    QStringList checked;
    for (const Form& form : forms) {
        // Started anew for each form, so that a merged file is built only from slices in one
        // transfer syntax.
        QStringList coded;
        for (int i = 0; i < native.size(); ++i) {
            const QString path = out + QStringLiteral("%1-%2.dcm").arg(form.name).arg(i);
            ASSERT_TRUE(vx::test::Recode(native[i], form.xfer, path)) << form.name;
            coded << path;
        }
        StandardFormInputs inputs;
        // Only the lossy form has altered samples; for the native and lossless forms the field
        // stays empty.
        if (form.xfer == EXS_JPEGProcess2_4)
            inputs.pixelChange = QStringLiteral("lossy");
        const QString single = out + QStringLiteral("single-%1.dcm").arg(form.name);
        ASSERT_TRUE(SaveStandard(coded[0], single, inputs)) << form.name;
        const QString merged = out + QStringLiteral("merged-%1.dcm").arg(form.name);
        // The merged file does not go through SaveStandard. The form inputs are handed to
        // WriteMultiFrameFile instead, which also gets a compression flag that is false only for
        // the native form.
        const StandardFormInputs mergedForm;
        ASSERT_EQ(WriteMultiFrameFile(coded, merged, form.xfer != EXS_LittleEndianExplicit, &mergedForm), 0)
            << form.name;
        checked << single << merged;
    }
    StandardFormInputs version;
    version.versionText = QStringLiteral("1.9.3.13");
    ASSERT_TRUE(SaveStandard(s.single.panoramicFile, out + QStringLiteral("PAN.dcm")));
    ASSERT_TRUE(SaveStandard(s.single.rawPanoramicFile, out + QStringLiteral("RAWPAN_.dcm"), version));
    ASSERT_TRUE(SaveStandard(s.multi.sliceFiles[0], out + QStringLiteral("multiframe.dcm")));
    checked << out + QStringLiteral("PAN.dcm") << out + QStringLiteral("RAWPAN_.dcm")
            << out + QStringLiteral("multiframe.dcm");
    // EXPECT lets the loop go on after a bad file, so one run reports the checker's errors for all
    // nine.
    for (const QString& path : checked)
        EXPECT_EQ(vx::test::DciodvfyErrors(path).toStdString(), "") << path.toStdString();
}

} // namespace
