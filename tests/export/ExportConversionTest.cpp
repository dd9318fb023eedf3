// The conversion of an exported study's copy: every source form into every chosen form, judged by the program's reader
// and the toolkit's programs; split names and positions; a large merge; the panoramic image; saves that fail halfway.
#include "core/HeaderChecksum.h"
#include "export/formats/ExportConversion.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "volume/StudyStatusFile.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/study/StudyHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

using vx::test::ReadBytes;

using vx::test::ReadVolume;
using vx::test::Volume;

// Values of a multi-valued element come back joined by backslashes. The search also goes down into
// sequences, so an attribute that an enhanced file keeps in its functional groups is found like
// one at the top level. The returned condition is ignored, so a missing element reads as an empty
// text; a comparison with an expected value then fails by itself.
QByteArray Text(DcmItem* ds, const DcmTagKey& key)
{
    OFString value;
    ds->findAndGetOFStringArray(key, value, OFTrue);
    return QByteArray(value.c_str());
}

// The digest covers each file's path as well as its bytes, so a renamed, added or removed file
// changes it just as an edited one does. The full path is hashed, therefore two digests can only
// be compared when they were taken of the same folder. Empty subfolders leave no trace in it.
QByteArray FolderDigest(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    // The directory iterator promises no order, and the hash depends on the order in which data is
    // added. Without the sort two digests of an unchanged folder could differ.
    files.sort();
    for (const QString& f : files) {
        hash.addData(f.toUtf8());
        hash.addData(ReadBytes(f));
    }
    return hash.result();
}

// A copy of the study folder, as the export makes it before converting.
QString CopyStudy(const QString& folder, const QString& name)
{
    // The target is emptied first because QFile::copy does not overwrite an existing file, and the
    // tests use the same name again for each case of their loops. Without that a case would start
    // from the files its predecessor converted.
    const QString target = vx::test::SandboxRoot() + QStringLiteral("/medium/") + name;
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        QFile::copy(f.filePath(), target + QLatin1Char('/') + f.fileName());
    return target;
}

// An empty text is returned when the study cannot be written, which the callers check before going
// on. Slices are 16 x 16, so a case stays small even with 300 of them. Multi-frame studies get the
// rescale intercept 0 and single-frame ones -1024, so the conversions run with both.
QString MakeStudy(bool multiFrame, bool compressed, const QString& patientId, int slices = 3, double thickness = 0.5)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = slices;
    spec.phantom.threads = 1;
    spec.phantom.sliceSpacingMm = thickness;
    spec.compressed = compressed;
    spec.multiFrame = multiFrame;
    spec.patientId = patientId;
    spec.deviceSerial = QStringLiteral("SN-4711");
    spec.rescaleIntercept = multiFrame ? 0 : -1024;
    return vx::test::WriteGeneratedStudy(spec);
}

// The window is the same for each conversion built here, centre 1000 and width 4000, and the tests
// look for exactly these texts in the written headers. A changed number here has to be changed
// there too. Fields that are not set, such as the one for the DICOM export, keep their defaults.
ExportConversionInputs Inputs(const QString& folder, bool singleFile, bool compressed, bool lossy)
{
    ExportConversionInputs in;
    in.studyFolder = folder;
    in.singleFile = singleFile;
    in.compressed = compressed;
    in.useLossy = lossy;
    in.windowWidth = 4000;
    in.windowCentre = 1000;
    return in;
}

// The largest difference between two volumes over the values the lossy form keeps (-1000 .. 3095).
int MaxDifference(const Volume& a, const Volume& b)
{
    int worst = 0;
    // The loop ends with the shorter volume, so slices missing from one of them would pass
    // unnoticed. A caller has to compare the slice counts beforehand, as the conversion test does.
    for (std::size_t k = 0; k < a.slices.size() && k < b.slices.size(); ++k) {
        for (std::size_t i = 0; i < a.slices[k].size(); ++i) {
            // The range is judged by the first volume alone, which must therefore be the source.
            // It follows from 12 unsigned bits with the intercept -1000: sample 0 stands for -1000
            // and sample 4095 for 3095. A source value of 3200 cannot be held in that form, so its
            // difference is not counted.
            const int v = a.slices[k][i];
            if (v >= -1000 && v <= 3095)
                worst = std::max(worst, std::abs(v - b.slices[k][i]));
        }
    }
    return worst;
}

// Coding at quality 25 of small noisy phantoms: the error stays within this many units.
constexpr int kLossyTolerance = 160;

// `sliceOffset` is the index in `converted` of this file's first frame, and `frames` the number of
// frames in it: a merged file is checked with 0 and 3, the second of three separate files with 1
// and 1. An ASSERT that fails in here leaves only this function; the calling test goes on with its
// next file.
void ExpectToolsAccept(const QString& path, bool lossy, const Volume& converted, int sliceOffset, int frames)
{
    const QString dcmftest = vx::test::Tool("dcmftest"), dcmdjpeg = vx::test::Tool("dcmdjpeg");
    if (dcmftest.isEmpty() || dcmdjpeg.isEmpty()) {
        std::printf("dcmftest or dcmdjpeg is not installed: the toolkit's checks are skipped\n");
    } else {
        QByteArray output;
        // The exit code is not looked at: the verdict is taken from the output, which has to begin
        // with "yes:".
        vx::test::RunTool(dcmftest, {path}, &output);
        EXPECT_TRUE(output.startsWith("yes:")) << output.constData();
        // dcmdjpeg's samples with the file's rescale give what the program's reader gave.
        const QString plain = vx::test::SandboxRoot() + QStringLiteral("/plain.dcm");
        // All calls share this one output name. Were the old file left in place, samples of an
        // earlier conversion could be mistaken for those of the file under test.
        QFile::remove(plain);
        ASSERT_EQ(vx::test::RunTool(dcmdjpeg, {path, plain}, &output), 0) << output.constData();
        DcmFileFormat decoded;
        ASSERT_TRUE(decoded.loadFile(QFile::encodeName(plain).constData()).good());
        // The value may hold several parts separated by backslashes, so only the first is turned
        // into a number. The slope has to be 1, because the comparison below adds the intercept
        // and multiplies by nothing.
        const double intercept = std::atof(Text(decoded.getDataset(), DCM_RescaleIntercept).split('\\').first());
        const double slope = std::atof(Text(decoded.getDataset(), DCM_RescaleSlope).split('\\').first());
        EXPECT_EQ(slope, 1.0);
        for (int f = 0; f < frames; ++f) {
            const std::vector<std::uint16_t> samples = vx::test::DecodedFrame(plain, f);
            const std::vector<std::int16_t>& expected = converted.slices[static_cast<std::size_t>(sliceOffset + f)];
            ASSERT_EQ(samples.size(), expected.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // Without lossy coding the 16 bits are a signed number: sample 0xFFFF is -1, and
                // with the intercept -1024 the expected value is -1025. Lossy samples are
                // unsigned, so they are widened without the sign: 4095 with the intercept -1000
                // gives 3095. The volume holds values after the rescale, which is why the
                // intercept is added before comparing.
                const int value = static_cast<std::int16_t>(samples[i]) + static_cast<int>(intercept);
                const int stored = lossy ? static_cast<int>(samples[i]) + static_cast<int>(intercept) : value;
                ASSERT_EQ(stored, expected[i]) << "frame " << f << " sample " << i;
            }
        }
    }
    // This check stands apart from the two tools above: it runs even where they are not installed.
    // The expected result is an empty list of errors.
    if (vx::test::Tool("dciodvfy").isEmpty())
        std::printf("dciodvfy is not installed: the conformance check is skipped\n");
    else
        EXPECT_EQ(vx::test::DciodvfyErrors(path), QByteArray()) << path.toStdString();
}

// Four source forms meet eight targets, which makes 32 conversions, each on a fresh copy of its
// source study. The targets are all combinations of the three switches, so the two rows with the
// lossy box but no compression also prove that this box alone has no effect.
TEST(ExportConversion, EverySourceFormIntoEveryChosenForm)
{
    vx::test::EnsureDicomCodecs();
    struct Source {
        const char* name;
        bool multiFrame;
        bool compressed;
    };
    const Source sources[] = {{"single native", false, false},
                              {"single lossless", false, true},
                              {"multi native", true, false},
                              {"multi lossless", true, true}};
    struct Target {
        const char* name;
        bool singleFile, compressed, lossy;
        E_TransferSyntax xfer;
        const char* derivation;
    };
    const Target targets[] = {
        {"files, uncompressed", false, false, false, EXS_LittleEndianExplicit, "LittleEndianExplicit"},
        {"files, lossless", false, true, false, EXS_JPEGProcess14SV1,
         "Lossless JPEG compression. selection value 1. point transform 0."},
        {"files, lossy", false, true, true, EXS_JPEGProcess2_4, "Lossy JPEG compression (Quality=25%)"},
        {"files, lossy box without compression", false, false, true, EXS_LittleEndianExplicit,
         "LittleEndianExplicit"},
        {"one file, uncompressed", true, false, false, EXS_LittleEndianExplicit, "LittleEndianExplicit"},
        {"one file, lossless", true, true, false, EXS_JPEGProcess14SV1,
         "Lossless JPEG compression. selection value 1. point transform 0."},
        // Lossy is only lossy when compressed: the box's check alone changes nothing.
        {"one file, lossy box without compression", true, false, true, EXS_LittleEndianExplicit,
         "LittleEndianExplicit"},
        {"one file, lossy", true, true, true, EXS_JPEGProcess2_4, "Lossy JPEG compression (Quality=25%)"},
    };
    int n = 0;
    for (const Source& s : sources) {
        const QString study = MakeStudy(s.multiFrame, s.compressed, QStringLiteral("VX-C%1").arg(n++));
        ASSERT_FALSE(study.isEmpty());
        const Volume source = ReadVolume(study);
        // The digest is taken once the source study is written and compared again after each
        // target. The conversion is given the copy only, so the image root must not change by a
        // single byte or file name.
        const QByteArray rootBefore = FolderDigest(vx::test::SandboxImageRoot());
        ASSERT_EQ(source.slices.size(), 3u);
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(s.name) + " -> " + t.name);
            const QString copy = CopyStudy(study, QStringLiteral("copy"));
            const ExportConversionResult result = ConvertExportedStudy(Inputs(copy, t.singleFile, t.compressed, t.lossy));
            EXPECT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
            const bool lossy = t.compressed && t.lossy;
            // Both sides are numbered like `converted.compression`: 0 for native, 1 for lossless,
            // 2 for lossy. A lossless source sent to "files, lossy" compares 1 with 2 and counts
            // as recoded; sent to "files, lossless" it compares 1 with 1 and does not. Splitting
            // or merging plays no part: a native multi-frame study split into native files is not
            // recoded.
            const bool recoded = (s.compressed ? 1 : 0) != (t.compressed ? (lossy ? 2 : 1) : 0);
            ASSERT_EQ(result.files.size(), t.singleFile ? 1 : 3);
            // A study already in the chosen form is only stamped.
            if (!recoded) {
                EXPECT_EQ(result.recodedFiles, 0);
            }
            // The reader's cache listed the files as they were.
            if (s.multiFrame != t.singleFile) {
                // The condition holds exactly when the frames are regrouped, that is when a
                // multi-frame source becomes separate files or separate files become one.
                // Otherwise nothing is asserted about the cache.
                EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/QuickDir7.bin")));
            }

            const Volume converted = ReadVolume(copy);
            ASSERT_EQ(converted.slices.size(), 3u);
            EXPECT_EQ(converted.multiFrame, t.singleFile);
            EXPECT_EQ(converted.compression, t.compressed ? (lossy ? 2 : 1) : 0);
            if (lossy)
                EXPECT_LE(MaxDifference(source, converted), kLossyTolerance);
            else
                EXPECT_EQ(converted.slices, source.slices);

            // The offset grows by the frames of each file, so it relies on `result.files` being in
            // slice order. Three separate files are compared with slices 0, 1 and 2; a file listed
            // out of order would be held against the wrong slice.
            int offset = 0;
            for (const QString& path : result.files) {
                SCOPED_TRACE(path.toStdString());
                DcmFileFormat file;
                ASSERT_TRUE(file.loadFile(QFile::encodeName(path).constData()).good());
                DcmDataset* ds = file.getDataset();
                EXPECT_EQ(ds->getOriginalXfer(), t.xfer);
                if (recoded) {
                    EXPECT_EQ(Text(ds, DCM_DerivationDescription), QByteArray(t.derivation));
                }
                // The window is expected in each written file, also in those whose pixel data
                // already had the chosen form.
                EXPECT_EQ(Text(ds, DCM_WindowCenter), "1000");
                EXPECT_EQ(Text(ds, DCM_WindowWidth), "4000");
                // The transfer syntax lies in the file's meta header and not in the dataset, so it
                // is passed to the checksum separately. Recomputing from the file as read back
                // shows that the number in the private element belongs to the header as it finally
                // stands.
                const QByteArray metaXfer = Text(file.getMetaInfo(), DCM_TransferSyntaxUID);
                EXPECT_EQ(std::atoll(Text(ds, DcmTagKey(0x0009, 0x0100)).constData()),
                          StoredHeaderChecksum(ComputeHeaderChecksum(*ds, metaXfer)));
                if (lossy) {
                    EXPECT_EQ(Text(ds, DCM_BitsStored), "12");
                    EXPECT_EQ(Text(ds, DCM_PixelRepresentation), "0");
                    EXPECT_EQ(Text(ds, DCM_RescaleIntercept).split('\\').first(), "-1000");
                } else {
                    // Lossy only when compressed: the samples keep their 16 bits.
                    EXPECT_EQ(Text(ds, DCM_BitsStored), "16");
                }
                const int frames = t.singleFile ? 3 : 1;
                ExpectToolsAccept(path, lossy, converted, offset, frames);
                offset += frames;
            }
            EXPECT_EQ(FolderDigest(vx::test::SandboxImageRoot()), rootBefore);
        }
    }
}

// The source is one multi-frame file with slices 0.4 mm apart. It is split three times under
// different file names, and the resulting files are then checked both singly and as a set.
TEST(ExportConversion, SplitNamesPositionsAndInstances)
{
    const QString study = MakeStudy(true, true, QStringLiteral("VX-SPLIT"), 3, 0.4);
    ASSERT_FALSE(study.isEmpty());
    struct Case {
        const char* name;
        const char* renamed;
        const char* first;
    };
    // The names of the pieces come from the source's name. An ending .dcm is taken off whatever
    // its case, so "0001.Dcm" gives "0001_0001.dcm", while "VOLUME" has no ending and is kept
    // whole.
    const Case cases[] = {{"0001.dcm", "0001.dcm", "0001_0001.dcm"},
                          {"VOLUME", "VOLUME", "VOLUME_0001.dcm"},
                          {"0001.Dcm", "0001.Dcm", "0001_0001.dcm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = CopyStudy(study, QStringLiteral("split"));
        const QStringList listed = QDir(copy).entryList({QStringLiteral("2.*")}, QDir::Files);
        ASSERT_EQ(listed.size(), 1);
        ASSERT_TRUE(QFile::rename(copy + QLatin1Char('/') + listed.first(), copy + QLatin1Char('/') + c.renamed));
        const ExportConversionResult result = ConvertExportedStudy(Inputs(copy, false, false, false));
        ASSERT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(result.files.size(), 3);
        EXPECT_EQ(QFileInfo(result.files[0]).fileName(), QString::fromLatin1(c.first));
        EXPECT_FALSE(QFileInfo::exists(copy + QLatin1Char('/') + c.renamed));
        // The slices run downwards from z = 100 by 0.4 mm: 100 - 1 x 0.4 = 99.6 and 100 - 2 x 0.4
        // = 99.2. The comparison is made on the text, so the six decimals belong to what is
        // expected.
        const char* positions[] = {"0.0\\0.0\\100.000000", "0.0\\0.0\\99.600000", "0.0\\0.0\\99.200000"};
        QByteArray study0;
        std::set<QByteArray> instances;
        for (int k = 0; k < 3; ++k) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(QFile::encodeName(result.files[k]).constData()).good());
            DcmDataset* ds = file.getDataset();
            EXPECT_EQ(Text(ds, DCM_ImagePositionPatient), positions[k]);
            EXPECT_EQ(Text(ds, DCM_InstanceNumber), QByteArray::number(k + 1));
            EXPECT_EQ(Text(ds, DCM_NumberOfFrames), "1");
            EXPECT_EQ(Text(ds, DCM_ImageOrientationPatient),
                      "1.000000\\0.000000\\0.000000\\0.000000\\1.000000\\0.000000");
            if (k == 0)
                study0 = Text(ds, DCM_StudyInstanceUID);
            EXPECT_EQ(Text(ds, DCM_StudyInstanceUID), study0);
            // A set keeps equal texts once, so its size reaches 3 only if no two pieces share an
            // instance UID. The study UID is the opposite case: each piece has to carry the one
            // found in the first.
            instances.insert(Text(ds, DCM_SOPInstanceUID));
        }
        EXPECT_EQ(instances.size(), 3u);
        const QString dcentvfy = vx::test::Tool("dcentvfy");
        if (dcentvfy.isEmpty()) {
            std::printf("dcentvfy is not installed: the study's entity check is skipped\n");
        } else {
            QByteArray output;
            // It says "Error - Duplicate SOPInstanceUID" for frames that share an instance.
            EXPECT_EQ(vx::test::RunTool(dcentvfy, result.files, &output), 0) << output.constData();
            EXPECT_FALSE(output.contains("Error")) << output.constData();
        }
    }
}

TEST(ExportConversion, MergeOfManyShuffledFilesFollowsTheSliceOrder)
{
    const QString study = MakeStudy(false, false, QStringLiteral("VX-300"), 300);
    ASSERT_FALSE(study.isEmpty());
    const QString copy = CopyStudy(study, QStringLiteral("many"));
    // Names no longer follow the slice order.
    QStringList files = QDir(copy).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 300);
    // Files k and 299 - k change names for k = 0, 7, 14 up to 147, which makes 22 swaps. Since k
    // stays below 150 and its partner at 150 or above, no file is swapped twice and none returns
    // to its old name. The detour through ".x" is needed because QFile::rename refuses a name that
    // exists.
    for (int k = 0; k < 150; k += 7) {
        const QString a = copy + QLatin1Char('/') + files[k], b = copy + QLatin1Char('/') + files[299 - k];
        ASSERT_TRUE(QFile::rename(a, a + QStringLiteral(".x")) && QFile::rename(b, a)
                    && QFile::rename(a + QStringLiteral(".x"), b));
    }
    // The reference is read after the renaming, from the very files that get merged. If the merge
    // took the files by name, its frames would come out in another order than these slices.
    const Volume source = ReadVolume(copy);
    ASSERT_EQ(source.slices.size(), 300u);
    const ExportConversionResult result = ConvertExportedStudy(Inputs(copy, true, false, false));
    ASSERT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_TRUE(result.merged);
    EXPECT_EQ(QDir(copy).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 1);
    const Volume merged = ReadVolume(copy);
    EXPECT_TRUE(merged.multiFrame);
    EXPECT_EQ(merged.slices, source.slices);
}

// Lossy compression and the window 4000 are requested here, yet a panoramic image must keep its
// transfer syntax and must not get that window. What the conversion still has to deliver is
// unsigned pixels and, where the checker is installed, a file it has no errors for.
TEST(ExportConversion, PanoramicImageOnlyTakesTheStandardForm)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.phantom.threads = 1;
    spec.reconPanoramic = true;
    spec.patientId = QStringLiteral("VX-PAN");
    vx::studygen::WrittenStudy written;
    ASSERT_FALSE(vx::test::WriteGeneratedStudy(spec, &written).isEmpty());
    ASSERT_FALSE(written.panoramicFile.isEmpty());
    const QString copy = CopyStudy(QFileInfo(written.panoramicFile).path(), QStringLiteral("pan"));
    DcmFileFormat before;
    ASSERT_TRUE(before.loadFile(QFile::encodeName(copy + QStringLiteral("/PAN.dcm")).constData()).good());
    const ExportConversionResult result = ConvertExportedStudy(Inputs(copy, false, true, true));
    EXPECT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(result.panoramic);
    DcmFileFormat after;
    ASSERT_TRUE(after.loadFile(QFile::encodeName(copy + QStringLiteral("/PAN.dcm")).constData()).good());
    EXPECT_EQ(after.getDataset()->getOriginalXfer(), before.getDataset()->getOriginalXfer());
    EXPECT_NE(Text(after.getDataset(), DCM_WindowWidth), "4000");
    EXPECT_EQ(Text(after.getDataset(), DCM_PixelRepresentation), "0");
    if (!vx::test::Tool("dciodvfy").isEmpty()) {
        EXPECT_EQ(vx::test::DciodvfyErrors(copy + QStringLiteral("/PAN.dcm")), QByteArray());
    }
}

// A save that fails halfway: every file of the copy is old or new and complete, the file is named, nothing
// temporary stays; a split or merge that cannot complete leaves the study's files as they were.
TEST(ExportConversion, FailedSaveLeavesCompleteFiles)
{
    struct Case {
        const char* name;
        bool multiFrame;
        bool singleFile;
        bool compressed;
    };
    const Case cases[] = {{"re-coding", false, false, true},
                          {"split", true, false, false},
                          {"merge", false, true, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString study = MakeStudy(c.multiFrame, false, QStringLiteral("VX-F%1").arg(n++), 6);
        ASSERT_FALSE(study.isEmpty());
        const QString copy = CopyStudy(study, QStringLiteral("failing"));
        std::map<QString, QByteArray> old;
        for (const QString& f : QDir(copy).entryList({QStringLiteral("*")}, QDir::Files))
            old[f] = ReadBytes(copy + QLatin1Char('/') + f);
        int saves = 0;
        QString failed;
        // Returning false makes the save fail. Only the third call does so; saves before and after
        // it go through, so the failure meets a copy that is partly done. The path is kept,
        // because the result has to name that file.
        g_pfnExportSaveForTest = [&](const QString& path) {
            if (++saves == 3) {
                failed = path;
                return false;
            }
            return true;
        };
        const ExportConversionResult result = ConvertExportedStudy(Inputs(copy, c.singleFile, c.compressed, false));
        // The hook refers to local variables of this loop, so it is taken out before any ASSERT
        // can leave the test. The check on `failed` then proves that a third save was reached at
        // all.
        g_pfnExportSaveForTest = nullptr;
        ASSERT_FALSE(result.Succeeded());
        ASSERT_FALSE(failed.isEmpty());
        EXPECT_TRUE(result.failures.join(QLatin1Char('\n')).contains(QFileInfo(failed).fileName()));
        EXPECT_FALSE(ExportConversionMessages(result, copy).empty());
        for (const QString& f : QDir(copy).entryList({QStringLiteral("*")}, QDir::Files)) {
            SCOPED_TRACE(f.toStdString());
            EXPECT_FALSE(f.endsWith(QStringLiteral(".part")) || f.endsWith(QStringLiteral("Hold")));
            if (f.endsWith(QStringLiteral(".bin")))
                continue;
            const auto it = old.find(f);
            // A file with its old name and old bytes needs no further look. Any other file counts
            // as newly written and has to load completely.
            if (it != old.end() && it->second == ReadBytes(copy + QLatin1Char('/') + f))
                continue;
            DcmFileFormat file;
            EXPECT_TRUE(file.loadFile(QFile::encodeName(copy + QLatin1Char('/') + f).constData()).good());
            // The toolkit may leave long values such as pixel data on disk when it loads a file.
            // Reading everything into memory is what shows a file cut off in its pixel data.
            EXPECT_TRUE(file.loadAllDataIntoMemory().good());
        }
        // The study still reads whole.
        EXPECT_EQ(ReadVolume(copy).slices.size(), 6u);
    }
}

// A study loaded in the viewer keeps its slice table while another study is converted.
TEST(ExportConversion, LeavesTheLoadedStudysSliceTableAlone)
{
    class Host : public CStudyHost {
    public:
        SliceOrderEntry* GetSliceOrderTable() override { return table.data(); }
        std::vector<SliceOrderEntry> table = std::vector<SliceOrderEntry>(kSliceOrderRows);
    } host;
    // Each row gets its own values, for instance {3, 0, 41.0} for row 1. A cleared, reordered or
    // partly rewritten table therefore differs from the copy taken before.
    for (int i = 0; i < kSliceOrderRows; ++i)
        host.table[static_cast<std::size_t>(i)] = {i * 3, 0, 42.0 - i};
    const std::vector<SliceOrderEntry> before = host.table;
    SetStudyHost(&host);
    const QString study = MakeStudy(false, true, QStringLiteral("VX-L"));
    const ExportConversionResult result = ConvertExportedStudy(Inputs(CopyStudy(study, QStringLiteral("l")), true,
                                                                      false, false));
    // The host is a local object, so it is unregistered before the checks and before it goes out
    // of scope.
    SetStudyHost(nullptr);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(std::memcmp(before.data(), host.table.data(), before.size() * sizeof(SliceOrderEntry)), 0);
}

// The steps fix which message wins. The failed file stays in the result throughout, yet exactly
// one message comes out each time: a compression error hides the list of failures, a failed merge
// hides it too and brings its own reason, and only without either does the file's failure appear.
TEST(ExportConversion, MessagesOfAResult)
{
    ExportConversionResult result;
    EXPECT_TRUE(ExportConversionMessages(result, QStringLiteral("/s")).empty());
    result.failures = {QStringLiteral("/s/0001.dcm: cannot be coded")};
    result.compressionError = true;
    auto messages = ExportConversionMessages(result, QStringLiteral("/s"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Error changing the compression format"));
    result.compressionError = false;
    result.mergeFailed = true;
    result.mergeFailure = QStringLiteral("the multi-frame file cannot be written");
    messages = ExportConversionMessages(result, QStringLiteral("/s"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Development Diagnostic Message: Single file merge")));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("the multi-frame file cannot be written")));
    result.mergeFailed = false;
    messages = ExportConversionMessages(result, QStringLiteral("/s"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("0001.dcm: cannot be coded")));
}

} // namespace

namespace {

// The export medium's copy gets its status file rewritten after a merge; the DICOM export's destination keeps what
// it has and loses the reader's cache even when nothing is merged or split.
TEST(ExportConversion, EachRoadKeepsItsCaches)
{
    const QString study = MakeStudy(false, true, QStringLiteral("VX-ROAD"));
    ASSERT_FALSE(study.isEmpty());
    StudyStatusContents status;
    // The three rows describe the generated study as it is before the conversion: names 0000.dcm
    // to 0002.dcm, and positions 0.5 mm apart from 100 downwards. After a merge they would be out
    // of date.
    status.summary.m_nNumSlices = 3;
    status.rowNames = {QStringLiteral("0000.dcm"), QStringLiteral("0001.dcm"), QStringLiteral("0002.dcm")};
    status.rowPositions = {100.0, 99.5, 99.0};
    const QByteArray statusBytes = EncodeStudyStatus(status);
    struct Case {
        const char* name;
        bool fromDicomExport;
        bool singleFile;
    };
    const Case cases[] = {{"medium, merged", false, true}, {"DICOM export, merged", true, true},
                          {"DICOM export, unchanged form", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = CopyStudy(study, QStringLiteral("road"));
        // CopyStudy takes only the files directly in the study folder, so the subfolder with the
        // status file has to be made for each case.
        QDir().mkpath(copy + QStringLiteral("/LoadStatus"));
        QFile file(copy + QStringLiteral("/LoadStatus/StudyStatus.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(statusBytes);
        file.close();
        // The study is already lossless, so asking for compression changes no pixel coding. The
        // third case thereby neither recodes nor regroups, and still the reader's cache has to go
        // because the copy belongs to the DICOM export.
        ExportConversionInputs in = Inputs(copy, c.singleFile, true, false);
        in.fromDicomExport = c.fromDicomExport;
        const ExportConversionResult result = ConvertExportedStudy(in);
        ASSERT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
        const QByteArray after = ReadBytes(copy + QStringLiteral("/LoadStatus/StudyStatus.bin"));
        if (c.fromDicomExport) {
            EXPECT_EQ(after, statusBytes);
        } else {
            StudyStatusContents read;
            ASSERT_TRUE(DecodeStudyStatus(after, read));
            EXPECT_EQ(read.summary.m_bMultiFrame, 1);
            EXPECT_EQ(read.rowNames, QStringList{QFileInfo(result.files.first()).fileName()});
        }
        if (c.fromDicomExport || c.singleFile) {
            EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/QuickDir7.bin")));
        }
    }
}

// Every written file is the same, byte for byte, whatever the number of threads that shared the study's files.
TEST(ExportConversion, SameBytesWhateverTheThreads)
{
    const QString study = MakeStudy(false, true, QStringLiteral("VX-THREADS"), 6);
    ASSERT_FALSE(study.isEmpty());
    // The files are keyed by bare name because the two runs use different folders. FolderDigest
    // would not do here, as it hashes the full path.
    const auto files = [](const QString& folder) {
        std::map<QString, QByteArray> bytes;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            bytes[f.fileName()] = ReadBytes(f.filePath());
        return bytes;
    };
    struct Case {
        const char* name;
        bool singleFile, compressed, lossy;
    };
    const Case cases[] = {{"files, stamped", false, true, false},
                          {"files, uncompressed", false, false, false},
                          {"files, lossy", false, true, true},
                          {"one file", true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QByteArray> first;
        // One thread comes first, since its files are the reference for the run with four.
        for (int threads : {1, 4}) {
            g_nExportThreadsForTest = threads;
            const QString copy = CopyStudy(study, QStringLiteral("threads%1").arg(threads));
            const ExportConversionResult result = ConvertExportedStudy(Inputs(copy, c.singleFile, c.compressed, c.lossy));
            // The override is a global, so it is put back before the ASSERT that could leave the
            // test and carry it into others.
            g_nExportThreadsForTest = 0;
            ASSERT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
            if (threads == 1)
                first = files(copy);
            else
                EXPECT_TRUE(files(copy) == first);
        }
    }
}

} // namespace
