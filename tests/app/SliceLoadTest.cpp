// Slice loading into the application's volume: generated studies of every storage form through the raw-data worker,
// the value pass, the slice-order test with its fatal end, a file that cannot be converted, a refused allocation,
// cancellation, the progress bar, and the raw-data worker's own outcomes.
#include "app/VexaLumoraApp.h"
#include "platform/Sync.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/MakerFileFixture.h"
#include "tests/app/StudyLoadFixture.h"
#include "tools/seriesgeometry/TiltedSeries.h"
#include "volume/VolumeValuePass.h"
#include "volume/WorkerThreadDicomRead.h"
#include "app/WorkerThreadGetRawData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QThread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vx::studygen;

class SliceLoadTest : public ::testing::Test {
protected:
    void SetUp() override { vx::test::ResetApplicationState(); }
    void TearDown() override { vx::test::ResetApplicationState(); }
};

QString MakerStudyFolder()
{
    return vx::test::SandboxImageRoot() + QStringLiteral("/P-1/20240115/series");
}

// A study of 0.3 mm slices at the given positions (file i at positions[i]), 8 x 8 samples.
bool WriteMakerSlices(const QString& folder, const std::vector<double>& positions,
                      E_TransferSyntax xfer = EXS_LittleEndianExplicit)
{
    vx::test::MakerFile base;
    base.rows = base.columns = 8;
    base.pixelSpacing = base.sliceThickness = 0.3;
    base.xfer = xfer;
    return vx::test::WriteMakerStudy(folder, static_cast<int>(positions.size()), base,
                                     [&](int i) { return positions[static_cast<std::size_t>(i)]; });
}

struct Scanned {
    std::unique_ptr<CWorkerThreadDicomRead> reader;
    CStudyInfo info;
};

// A reader with a suspended thread (so that it can be cancelled) after its header scan.
std::unique_ptr<Scanned> Scan(const QString& folder)
{
    auto s = std::make_unique<Scanned>();
    s->reader = std::make_unique<CWorkerThreadDicomRead>(WorkerThreadProc);
    EXPECT_TRUE(s->reader->CreateThread(CREATE_SUSPENDED));
    s->reader->m_szStudyFolder = folder;
    s->reader->LoadDICOMHeaders(&s->info, false, false);
    return s;
}

// Lets a reader's thread end (it runs its empty job) before the object goes.
void EndReaderThread(CWorkerThreadDicomRead& reader)
{
    reader.ResumeThread();
    EXPECT_EQ(WaitForSingleObject(reader.m_hThread, 5000), WAIT_OBJECT_0);
}

// Writes the study and loads it with the raw-data worker, as the main window does.
::testing::AssertionResult WriteAndLoad(const StudySpec& spec)
{
    WrittenStudy written;
    const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
    if (folder.isEmpty())
        return ::testing::AssertionFailure() << "not written: " << written.error.toStdString();
    theApp.m_szStudyFolder = folder;
    if (!vx::test::RunRawDataLoad())
        return ::testing::AssertionFailure() << "the raw-data worker did not end";
    if (theApp.GetVolumeState() != VOLUME_STATE_LOADED)
        return ::testing::AssertionFailure() << "not loaded";
    return ::testing::AssertionSuccess();
}

// The JPEG stream `stream` of the file (counted from 0; -1 the last) loses its start marker: the file still loads, that
// frame no longer decodes. False when the file has no such stream or cannot be rewritten.
bool SpoilJpegStream(const QString& path, int stream)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const QByteArray start("\xFF\xD8\xFF", 3);
    qsizetype soi = stream < 0 ? bytes.lastIndexOf(start) : -1;
    for (int i = 0; i <= stream && (i == 0 || soi > 0); ++i)
        soi = bytes.indexOf(start, soi + 1);
    if (soi <= 0)
        return false;
    bytes[soi] = 0;
    bytes[soi + 1] = 0;
    return file.seek(0) && file.write(bytes) == bytes.size();
}

TEST_F(SliceLoadTest, GeneratedStudiesLoadIntoTheVolumeInEveryStorageForm)
{
    struct Case {
        const char* name;
        bool compressed;
        bool multiFrame;
        int intercept;
    };
    const Case cases[] = {
        {"uncompressed", false, false, -1024},
        {"JPEG lossless", true, false, 0},
        {"multi-frame uncompressed", false, true, -1024},
        {"multi-frame JPEG lossless", true, true, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::test::ResetApplicationState();
        StudySpec spec = vx::test::RampStudySpec(32, 32, 12);
        spec.compressed = c.compressed;
        spec.multiFrame = c.multiFrame;
        spec.rescaleIntercept = c.intercept;
        spec.patientId = QString::fromLatin1(c.name).replace(u' ', u'-');
        WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        ASSERT_FALSE(folder.isEmpty());

        theApp.m_szStudyFolder = folder;
        ASSERT_TRUE(vx::test::RunRawDataLoad());
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        ASSERT_EQ(theApp.m_nSlices.load(), 12);

        const std::vector<std::int16_t> expected = vx::test::ExpectedVolume(spec);
        const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
        short** slices = theApp.m_ppSlices;
        int mismatches = 0;
        for (int z = 0; z < 12; ++z)
            for (int i = 0; i < 32 * 32; ++i)
                mismatches += slices[z][i] != expected[static_cast<std::size_t>(z) * 32 * 32 + i];
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(slices[0][0], -1000);               // -1200 floored
        EXPECT_EQ(slices[11][31 * 32 + 31], -1200 + 9 * 31 + 5 * 31 + 40 * 11);

        const CStudyInfo& info = theApp.m_StudyInfo;
        EXPECT_EQ(info.m_nNumSlices, 12);
        EXPECT_EQ(info.m_nColumns, 32);
        EXPECT_EQ(info.m_nRows, 32);
        EXPECT_DOUBLE_EQ(info.m_dVoxelSize, 0.3);
        EXPECT_DOUBLE_EQ(info.m_dColumnSpacing, 0.3);
        EXPECT_DOUBLE_EQ(info.m_dSliceThickness, 0.3);
        EXPECT_EQ(info.m_bMultiFrame, c.multiFrame ? 1 : 0);
        EXPECT_EQ(info.m_sMinValue, *low);
        EXPECT_EQ(info.m_sMinValueAtLoad, *low);
        EXPECT_EQ(info.m_sMaxValue, *high);
        EXPECT_EQ(theApp.m_sVolumeMin, *low);
        EXPECT_EQ(theApp.m_sVolumeMax, *high);

        // The reader's description of the study.
        EXPECT_EQ(theApp.m_RawDataInfo.m_csPatientId, spec.patientId);
        EXPECT_EQ(theApp.m_RawDataInfo.m_csStudyDate, QStringLiteral("20240115"));
        EXPECT_EQ(theApp.m_RawDataInfo.m_szFilePath, folder);
        EXPECT_DOUBLE_EQ(theApp.m_RawDataInfo.m_dPixelSpacing, 0.3);
        EXPECT_EQ(theApp.m_szRawFrameFolder, written.studyUid);
        EXPECT_EQ(theApp.m_szQCFramesFile, written.studyUid) << "the raw-frames name the QC Frames button reads";
        // The application's slice table holds the rows: sorted by position, largest first, or the frames in order.
        if (c.multiFrame)
            EXPECT_EQ(theApp.m_pSliceOrder[11].nIndex, 11);
        else
            EXPECT_GT(theApp.m_pSliceOrder[0].dPosition, theApp.m_pSliceOrder[11].dPosition);
    }
}

// A gantry-tilted series: each slice's picture and position move along y with its height. Loaded, every slice is
// moved back, so the volume holds the untilted anatomy (a ramp, which the two shifts' interpolations keep within a
// unit) and the tilt is reported; stacked as stored, the last slice would lie 4 rows off.
// A multi-frame file gives each frame's position in its own functional group: its frames are moved alike.
TEST_F(SliceLoadTest, GantryTiltedSlicesAreMovedBackIntoPlace)
{
    struct Form {
        bool compressed;
        bool multiFrame;
        const char* patientId;
    };
    for (const Form form : {Form{false, false, "VX-TILT-U"}, Form{true, false, "VX-TILT-C"},
                            Form{true, true, "VX-TILT-M"}}) {
        SCOPED_TRACE(form.patientId);
        vx::test::ResetApplicationState();
        StudySpec spec = vx::test::RampStudySpec(32, 32, 12);
        spec.phantom.value = 200;   // clear of the loader's floor
        spec.compressed = form.compressed;
        spec.multiFrame = form.multiFrame;
        spec.gantryTiltDeg = 20.0;
        spec.patientId = QString::fromLatin1(form.patientId);
        ASSERT_TRUE(WriteAndLoad(spec));
        ASSERT_EQ(theApp.m_nSlices.load(), 12);
        EXPECT_NEAR(theApp.m_RawDataInfo.m_dGantryTiltDeg, 20.0, 0.05);

        spec.gantryTiltDeg = 0.0;
        const std::vector<std::int16_t> expected = vx::test::ExpectedVolume(spec);
        short** slices = theApp.m_ppSlices;
        int worst = 0;
        // Rows 6..25 stay inside the field through both moves (the last slice moves by 4 rows).
        for (int z = 0; z < 12; ++z)
            for (int y = 6; y < 26; ++y)
                for (int x = 0; x < 32; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x);
                    worst = std::max(worst, std::abs(slices[z][i] - expected[static_cast<std::size_t>(z) * 32 * 32 + i]));
                }
        EXPECT_LE(worst, 1);
        // The wedge the tilt left outside the field takes the volume's lowest value.
        EXPECT_EQ(slices[11][31 * 32 + 5], theApp.m_sVolumeMin);
    }
}

// A multi-frame file that names its gantry tilt but not its frames' positions cannot be moved back: its frames stay
// as stored (the last one 4 rows off), and no correction is claimed.
TEST_F(SliceLoadTest, TiltedMultiFrameWithoutFramePositionsStaysAsStored)
{
    vx::test::ResetApplicationState();
    StudySpec spec = vx::test::RampStudySpec(32, 32, 12);
    spec.phantom.value = 200;
    spec.multiFrame = true;
    spec.gantryTiltDeg = 20.0;
    spec.framePositions = false;
    spec.patientId = QStringLiteral("VX-TILT-N");
    ASSERT_TRUE(WriteAndLoad(spec));
    EXPECT_EQ(theApp.m_RawDataInfo.m_dGantryTiltDeg, 0.0);
    EXPECT_NEAR(theApp.m_RawDataInfo.m_dUnplacedTiltDeg, 20.0, 0.05);   // for the box that warns of it
    spec.gantryTiltDeg = 0.0;
    const std::vector<std::int16_t> upright = vx::test::ExpectedVolume(spec);
    short** slices = theApp.m_ppSlices;
    int worst = 0;
    for (int y = 6; y < 26; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x);
            worst = std::max(worst, std::abs(slices[11][i] - upright[static_cast<std::size_t>(11) * 32 * 32 + i]));
        }
    EXPECT_GT(worst, 1);
}

// A gantry-tilted series holding a box of known size keeps that size along all three axes once loaded (its slices
// moved back into place and brought to the pixel spacing), and its slice spacing is the slices' distance along their
// normal. Axial slices whose positions move along y lie one table step apart along their normal; slices whose
// orientation carries the tilt while the table steps straight down z lie step x cos(tilt) apart, and stacked by the
// z of their positions they would come out 1 / cos(tilt) too tall.
TEST_F(SliceLoadTest, GantryTiltedSeriesKeepsItsTrueSizeAlongEveryAxis)
{
    using vx::seriesgeometry::TiltedSeries;
    const TiltedSeries cases[] = {
        {"untilted", 0.0, false, false},
        {"axial slices, positions moving along y", 18.5, false, false},
        {"tilted slices, table steps along z", 18.5, true, false},
        {"tilted slices the other way", -16.5, true, false},
        {"tilted frames, table steps along z", 16.5, true, true},
    };
    constexpr double kPixelMm = 0.5;
    int n = 0;
    for (const TiltedSeries& c : cases) {
        SCOPED_TRACE(c.name);
        vx::test::ResetApplicationState();
        StudySpec spec = vx::seriesgeometry::TiltedBoxStudy(c, 64, 64, 18, kPixelMm, 2.5);
        spec.patientId = QStringLiteral("VX-GEO-%1").arg(++n);
        ASSERT_TRUE(WriteAndLoad(spec));

        const double spacing = vx::seriesgeometry::TrueSliceSpacing(spec);
        // What Study Information shows as the study's slice spacing.
        EXPECT_NEAR(theApp.m_RawDataInfo.m_dStudySliceThickness, spacing, 1e-3);
        // The slices at the pixel spacing span the study's true height.
        const int slices = theApp.m_nSlices.load();
        EXPECT_NEAR((slices - 1) * kPixelMm, 17 * spacing, kPixelMm);
        ASSERT_DOUBLE_EQ(theApp.m_StudyInfo.m_dSliceThickness, kPixelMm);
        const vx::seriesgeometry::BoxSize truth = vx::seriesgeometry::TrueBoxSize(spec);
        const vx::seriesgeometry::BoxSize seen =
            vx::seriesgeometry::MeasureBox(theApp.m_ppSlices.load(), 64, 64, slices, kPixelMm, kPixelMm);
        EXPECT_NEAR(seen.x, truth.x, kPixelMm);
        EXPECT_NEAR(seen.y, truth.y, kPixelMm);
        EXPECT_NEAR(seen.z, truth.z, kPixelMm);
    }
}

// The slice-order test of a tilted stack measures along the slices' normal: slices one table step apart along z whose
// Slice Thickness is their true distance (step x cos(tilt)) load, and one missing among them still ends the program.
TEST_F(SliceLoadTest, TiltedSlicesAreCheckedForGapsAlongTheirNormal)
{
    const double tilt = 18.5 * std::numbers::pi / 180.0;
    const std::string orientation = "1\\0\\0\\0\\" + std::to_string(std::cos(tilt)) + "\\" + std::to_string(std::sin(tilt));
    struct Case {
        const char* name;
        std::vector<double> z;
        bool loads;
    } cases[] = {{"complete", {30.0, 27.5, 25.0, 22.5}, true}, {"one missing", {30.0, 27.5, 22.5}, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::test::ResetApplicationState();
        vx::test::MakerFile base;
        base.rows = base.columns = 8;
        base.pixelSpacing = 0.3;
        base.sliceThickness = 2.5 * std::cos(tilt);
        base.edit = [&](DcmDataset& ds) { ds.putAndInsertString(DCM_ImageOrientationPatient, orientation.c_str()); };
        const QString folder = MakerStudyFolder() + QString::number(++n);
        ASSERT_TRUE(vx::test::WriteMakerStudy(folder, static_cast<int>(c.z.size()), base,
                                              [&](int i) { return c.z[static_cast<std::size_t>(i)]; }));
        auto s = Scan(folder);
        ASSERT_TRUE(s->reader->m_SliceShear.sheared);
        vx::test::ScriptedUi ui;
        ui.Answer(IDOK);
        ui.Answer(IDOK);
        s->reader->LoadSlices(false);
        EXPECT_EQ(theApp.GetVolumeState() == VOLUME_STATE_LOADED, c.loads);
        EXPECT_EQ(theApp.GetFatalExitRequest(), c.loads ? -1 : 156);
        EXPECT_EQ(ui.Shown().size(), c.loads ? 0u : 2u);
        EndReaderThread(*s->reader);
    }
}

TEST_F(SliceLoadTest, ValuePassAddsTheInterceptWrapsAndFloors)
{
    struct Case {
        std::int16_t stored;
        std::int16_t intercept;
        std::int16_t result;
    };
    const Case cases[] = {
        {0, -1000, -1000},       // air stays air
        {-24, -1000, -1000},     // below air is floored
        {1500, -1000, 500},
        {-999, 0, -999},
        {-1001, 0, -1000},
        {20000, 20000, 32767},   // wraps to -25536: below -20000
        {32000, 30000, -1000},   // wraps to -3536: floored only
        {-25000, 0, 32767},
        {32767, 1, 32767},       // wraps to -32768
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " + " << c.intercept);
        std::int16_t sample = c.stored;
        int minValue = 100000, maxValue = -100000;
        ApplyInterceptAndFloor(&sample, 1, c.intercept, minValue, maxValue);
        EXPECT_EQ(sample, c.result);
        EXPECT_EQ(minValue, c.result);
        EXPECT_EQ(maxValue, c.result);
    }

    // A long run (the vector path) agrees with the rule sample by sample, and the extremes are those of the results.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<std::int16_t> samples(10007);
    for (std::int16_t& s : samples)
        s = static_cast<std::int16_t>(any(random));
    std::vector<std::int16_t> original = samples;
    int minValue = 100000, maxValue = -100000;
    ApplyInterceptAndFloor(samples.data(), samples.size(), -1024, minValue, maxValue);
    int expectedMin = 100000, expectedMax = -100000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int v = static_cast<std::int16_t>(static_cast<std::uint16_t>(original[i]) + static_cast<std::uint16_t>(-1024));
        if (v < -1000)
            v = v < -20000 ? 32767 : -1000;
        ASSERT_EQ(samples[i], v) << i;
        expectedMin = std::min(expectedMin, v);
        expectedMax = std::max(expectedMax, v);
    }
    EXPECT_EQ(minValue, expectedMin);
    EXPECT_EQ(maxValue, expectedMax);
}

// Files are decoded on several threads a batch at a time: a study of several batches lands slice by slice in its
// rows, each slice in the value scale of its own file's intercept, with the progress of every row in order.
TEST_F(SliceLoadTest, FilesDecodedTogetherLandInTheirRowsWithTheirOwnIntercepts)
{
    constexpr int kFiles = 70;
    vx::test::MakerFile base;
    base.rows = base.columns = 8;
    base.pixelSpacing = base.sliceThickness = 0.3;
    auto intercept = [](int i) { return -1000 - 7 * (i % 3); };
    ASSERT_TRUE(vx::test::WriteMakerStudy(
        MakerStudyFolder(), kFiles, base, [](int i) { return 30.0 - 0.3 * i; },
        [&](int i, vx::test::MakerFile& f) {
            f.firstSample = static_cast<short>(1000 + 20 * i);
            f.edit = [i, &intercept](DcmDataset& ds) {
                ds.putAndInsertString(DCM_RescaleIntercept, std::to_string(intercept(i)).c_str());
            };
        }));
    QProgressBar bar;
    bar.setRange(0, 100);
    std::vector<int> values;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    theApp.m_pLoadProgress = CWndRef(&bar);
    auto s = Scan(MakerStudyFolder());
    ASSERT_EQ(s->reader->m_nSliceCount, kFiles);
    s->reader->m_bShowLoadPreview = false;
    EXPECT_TRUE(s->reader->LoadSlices(true));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    int low = 100000, high = -100000, mismatches = 0;
    for (int z = 0; z < kFiles; ++z) {
        vx::test::MakerFile f = base;
        f.firstSample = static_cast<short>(1000 + 20 * z);
        for (int i = 0; i < 64; ++i) {
            const int expected = std::max(-1000, vx::test::FixtureSample(f, 0, i) + intercept(z));
            mismatches += theApp.m_ppSlices[z][i] != expected;
            low = std::min(low, expected);
            high = std::max(high, expected);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(theApp.m_sVolumeMin, low);
    EXPECT_EQ(theApp.m_sVolumeMax, high);
    EXPECT_EQ(s->reader->m_sRescaleIntercept, intercept(kFiles - 1));   // the last row's file
    vx::test::PumpUntil([&] { return !values.empty() && values.back() == 0 && values.size() > 1; });
    std::vector<int> expected;
    for (int row = 0; row < kFiles; ++row) {
        const int percent = (row + 1) * 100 / kFiles;
        if (expected.empty() || expected.back() != percent)
            expected.push_back(percent);   // the bar reports changes only
    }
    expected.push_back(0);
    EXPECT_EQ(values, expected);
    theApp.m_pLoadProgress = CWndRef();
    EndReaderThread(*s->reader);
}

// The frames of a multi-frame file are shared among the decoding threads, each reading the file for itself: the
// volume and its extremes are those of one thread; a frame that does not decode shows its message and stops the load.
TEST_F(SliceLoadTest, MultiFrameFramesDecodedOnSeveralThreadsLandAsOnOne)
{
    vx::test::EnsureDicomCodecs();
    StudySpec spec = vx::test::RampStudySpec(64, 64, 40);
    spec.multiFrame = true;
    spec.rescaleIntercept = -1024;
    const QString folder = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(folder.isEmpty());
    const std::vector<std::int16_t> expected = vx::test::ExpectedVolume(spec);
    const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        vx::test::ResetApplicationState();
        auto s = Scan(folder);
        ASSERT_EQ(s->reader->m_nSliceCount, 40);
        s->reader->m_bShowLoadPreview = false;
        s->reader->m_nDecodeThreads = threads;
        EXPECT_TRUE(s->reader->LoadSlices(false));
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        int mismatches = 0;
        for (int z = 0; z < 40; ++z)
            for (int i = 0; i < 64 * 64; ++i)
                mismatches += theApp.m_ppSlices[z][i] != expected[static_cast<std::size_t>(z) * 64 * 64 + i];
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(theApp.m_sVolumeMin, *low);
        EXPECT_EQ(theApp.m_sVolumeMax, *high);
        EndReaderThread(*s->reader);
    }

    // Frame 30's stream loses its start marker.
    vx::test::ResetApplicationState();
    auto s = Scan(folder);
    ASSERT_EQ(s->reader->m_nSliceCount, 40);
    ASSERT_TRUE(SpoilJpegStream(s->reader->m_paFiles->at(0), 30));
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    s->reader->m_bShowLoadPreview = false;
    s->reader->LoadSlices(false);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("DICOM Dataset Load Error. Cannot decompress requested frame."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("DICOM Load Error"));
    EXPECT_NE(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EndReaderThread(*s->reader);
}

// The loader reads the samples of plain files straight from the end of the file, and leaves every other layout to
// the toolkit: in each storage form every slice equals the toolkit's frame of its file after the value pass.
TEST_F(SliceLoadTest, SamplesReadFromTheFileEndEqualTheToolkitsFrame)
{
    struct Case {
        const char* name;
        E_TransferSyntax xfer;
        bool trailingPadding;   // the data set ends with a padding element after its Pixel Data
        bool decoy;             // the file ends with an element out of tag order that ends as Pixel Data would
        int columns, rows;      // 64 x 40 samples lie beyond the 4096-byte read limit
    };
    const Case cases[] = {
        {"explicit little endian", EXS_LittleEndianExplicit, false, false, 16, 12},
        {"explicit little endian beyond the read limit", EXS_LittleEndianExplicit, false, false, 64, 40},
        {"explicit big endian", EXS_BigEndianExplicit, false, false, 16, 12},
        {"padding after the pixel data", EXS_LittleEndianExplicit, true, false, 16, 12},
        {"a decoy after the pixel data", EXS_LittleEndianExplicit, false, true, 16, 12},
        {"a decoy after the pixel data beyond the read limit", EXS_LittleEndianExplicit, false, true, 64, 40},
    };
    constexpr int kFiles = 4;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::test::ResetApplicationState();
        const QString folder = MakerStudyFolder() + QString::number(n++);
        vx::test::MakerFile base;
        base.rows = c.rows;
        base.columns = c.columns;
        base.pixelSpacing = base.sliceThickness = 0.3;
        base.xfer = c.xfer;
        ASSERT_TRUE(vx::test::WriteMakerStudy(
            folder, kFiles, base, [](int i) { return 30.0 - 0.3 * i; },
            [](int i, vx::test::MakerFile& f) {
                f.firstSample = static_cast<short>(-1500 + 977 * i);
                f.edit = [i](DcmDataset& ds) {
                    ds.putAndInsertString(DCM_RescaleIntercept, std::to_string(-1024 + 5 * i).c_str());
                };
            }));
        if (c.trailingPadding) {
            for (int i = 0; i < kFiles; ++i) {
                const QByteArray path = QFile::encodeName(folder + QStringLiteral("/%1.dcm").arg(i, 4, 10, QChar(u'0')));
                DcmFileFormat file;
                ASSERT_TRUE(file.loadFile(OFFilename(path.constData())).good());
                ASSERT_TRUE(file.saveFile(OFFilename(path.constData()), c.xfer, EET_UndefinedLength, EGL_recalcGL,
                                          EPD_withPadding, 1000, 0, EWM_fileformat)
                                .good());
                DcmFileFormat check;
                ASSERT_TRUE(check.loadFile(OFFilename(path.constData())).good());
                DcmDataset* ds = check.getDataset();
                ASSERT_EQ(ds->getElement(ds->card() - 1)->getGTag(), 0xFFFC);
            }
        }
        if (c.decoy) {
            // A private element (0011,1010) OB holding a Pixel Data header and samples of its own: the toolkit sorts
            // it before the Pixel Data, whose samples stay the file's.
            const auto bytes = static_cast<std::uint32_t>(c.columns * c.rows * 2);
            auto le32 = [](QByteArray& out, std::uint32_t v) {
                for (int b = 0; b < 4; ++b)
                    out.append(static_cast<char>((v >> (8 * b)) & 0xFF));
            };
            QByteArray decoy("\x11\x00\x10\x10OB\x00\x00", 8);
            le32(decoy, bytes + 12);
            decoy.append("\xE0\x7F\x10\x00OW\x00\x00", 8);
            le32(decoy, bytes);
            decoy.append(QByteArray(static_cast<qsizetype>(bytes), '\x11'));
            for (int i = 0; i < kFiles; ++i) {
                QFile file(folder + QStringLiteral("/%1.dcm").arg(i, 4, 10, QChar(u'0')));
                ASSERT_TRUE(file.open(QIODevice::Append));
                ASSERT_EQ(file.write(decoy), decoy.size());
            }
        }
        auto s = Scan(folder);
        ASSERT_EQ(s->reader->m_nSliceCount, kFiles);
        s->reader->m_bShowLoadPreview = false;
        EXPECT_TRUE(s->reader->LoadSlices(false));
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        for (int row = 0; row < kFiles; ++row) {
            DcmFileFormat file;
            const QString path = s->reader->m_paFiles->at(s->reader->m_pSliceOrder[row].nIndex);
            ASSERT_TRUE(file.loadFile(OFFilename(QFile::encodeName(path).constData())).good());
            std::vector<short> frame(static_cast<std::size_t>(c.columns * c.rows));
            ASSERT_EQ(s->reader->FetchFrame(file.getDataset(), 0, c.rows, c.columns, frame.data()), 0u);
            double intercept = 0;
            file.getDataset()->findAndGetFloat64(DCM_RescaleIntercept, intercept);
            int low = 0, high = 0;
            ApplyInterceptAndFloor(frame.data(), frame.size(), static_cast<std::int16_t>(intercept), low, high);
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), theApp.m_ppSlices[row])) << "row " << row;
        }
        EndReaderThread(*s->reader);
    }
}

// A file that goes bad between the scan and the load stops the load there, as a file that cannot be loaded: no
// volume, no message, the done event set. The samples beyond the read limit (48 x 48) are read from the file's end,
// which must not be taken for pixel data once the file has been cut.
TEST_F(SliceLoadTest, FileSpoiledAfterTheScanStopsTheLoadWithoutAVolume)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> spoil;
    };
    const Case cases[] = {
        {"pixel data one byte short", [](const QString& p) { return QFile::resize(p, QFileInfo(p).size() - 1); }},
        {"cut inside the pixel data", [](const QString& p) { return QFile::resize(p, QFileInfo(p).size() - 100); }},
        {"emptied", [](const QString& p) { return QFile::resize(p, 0); }},
        {"removed", [](const QString& p) { return QFile::remove(p); }},
    };
    int n = 0;
    for (int size : {8, 48}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size << " x " << size);
            vx::test::ResetApplicationState();
            const QString folder = MakerStudyFolder() + QStringLiteral("spoiled") + QString::number(n++);
            vx::test::MakerFile base;
            base.rows = base.columns = size;
            base.pixelSpacing = base.sliceThickness = 0.3;
            ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 4, base, [](int i) { return 30.0 - 0.3 * i; }));
            auto s = Scan(folder);
            ASSERT_EQ(s->reader->m_nSliceCount, 4);
            s->reader->m_bShowLoadPreview = false;
            ASSERT_TRUE(c.spoil(s->reader->m_paFiles->at(s->reader->m_pSliceOrder[2].nIndex)));
            vx::test::ScriptedUi ui;
            s->reader->LoadSlices(false);
            EXPECT_EQ(ui.Count(), 0u);
            EXPECT_FALSE(theApp.IsFatalExitRequested());
            EXPECT_NE(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
            EXPECT_EQ(WaitForSingleObject(s->reader->m_hDoneEvent, 0), WAIT_OBJECT_0);
            EndReaderThread(*s->reader);
        }
    }
}

// Resident memory of the process, in bytes.
std::int64_t ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Headers that claim a far larger image than their files hold: the load fails on the first slice, before the memory
// of the claimed volume (128 MiB here) is filled.
TEST_F(SliceLoadTest, ImageLargerThanItsFilesFailsBeforeTheVolumeIsFilled)
{
    for (const int frames : {4, 1}) {
        SCOPED_TRACE(frames == 1 ? "single-frame files" : "a multi-frame file");
        vx::test::ResetApplicationState();
        const QString folder = MakerStudyFolder() + QStringLiteral("claim") + QString::number(frames);
        vx::test::MakerFile base;
        base.rows = base.columns = 8;
        base.frames = frames;
        base.pixelSpacing = base.sliceThickness = 0.3;
        base.edit = [](DcmDataset& ds) {
            ds.putAndInsertUint16(DCM_Rows, 4096);
            ds.putAndInsertUint16(DCM_Columns, 4096);
        };
        ASSERT_TRUE(vx::test::WriteMakerStudy(folder, frames == 1 ? 4 : 1, base, [](int i) { return 30.0 - 0.3 * i; }));
        auto s = Scan(folder);
        ASSERT_EQ(s->reader->m_nColumns, 4096);
        ASSERT_GE(std::max(s->reader->m_nSliceCount, s->info.m_nNumSlices), 3) << frames;
        s->reader->m_bShowLoadPreview = false;
        vx::test::ScriptedUi ui;
        ui.Answer(IDOK);
        const std::int64_t before = ResidentBytes();
        s->reader->LoadSlices(false);
        EXPECT_LT(ResidentBytes() - before, std::int64_t{48} << 20);
        EXPECT_NE(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        EXPECT_EQ(WaitForSingleObject(s->reader->m_hDoneEvent, 0), WAIT_OBJECT_0);
        EndReaderThread(*s->reader);
    }
}

TEST_F(SliceLoadTest, SlicesMayCoincideButNoneMayBeMissing)
{
    const std::vector<double> complete = {30.0, 29.7, 29.4, 29.1};
    const std::vector<double> duplicate = {30.0, 29.7, 29.7, 29.4};
    for (const auto* positions : {&complete, &duplicate}) {
        vx::test::ResetApplicationState();
        const QString folder = MakerStudyFolder() + QString::number(positions == &complete);
        ASSERT_TRUE(WriteMakerSlices(folder, *positions));
        auto s = Scan(folder);
        EXPECT_TRUE(s->reader->LoadSlices(false));
        EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        EXPECT_FALSE(theApp.IsFatalExitRequested());
        EndReaderThread(*s->reader);
    }
}

TEST_F(SliceLoadTest, MissingSliceShowsBothMessagesAndAsksForTheProgramsEnd)
{
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), {30.0, 29.7, 29.1}));
    auto s = Scan(MakerStudyFolder());
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    ui.Answer(IDOK);
    EXPECT_FALSE(s->reader->LoadSlices(false));
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("A problem has been found in the selected image data.")));
    EXPECT_EQ(shown[0].caption, QStringLiteral("VexaLumora Error"));
    EXPECT_EQ(shown[1].text, QStringLiteral("VexaLumora will now exit and needs to be restarted."));
    EXPECT_EQ(shown[1].caption, QStringLiteral("VexaLumora Information"));
    EXPECT_EQ(theApp.GetFatalExitRequest(), 156);
    EXPECT_NE(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_EQ(WaitForSingleObject(s->reader->m_hDoneEvent, 0), WAIT_OBJECT_0);
    EndReaderThread(*s->reader);
}

TEST_F(SliceLoadTest, FileThatCannotBeConvertedAsksForTheProgramsEnd)
{
    vx::test::EnsureDicomCodecs();
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), {30.0, 29.7, 29.4}, EXS_JPEGProcess14SV1));
    auto s = Scan(MakerStudyFolder());
    ASSERT_EQ(s->reader->m_nSliceCount, 3);
    // After the scan the second row's JPEG stream loses its start marker: the file still loads, its frame no longer
    // decodes.
    ASSERT_TRUE(SpoilJpegStream(s->reader->m_paFiles->at(s->reader->m_pSliceOrder[1].nIndex), -1));

    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    EXPECT_FALSE(s->reader->LoadSlices(false));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text,
              QStringLiteral("A DICOM Header Error ocurred.\n\n\tVexaLumora will now close. Please try again"));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Severe VexaLumora Error"));
    EXPECT_EQ(theApp.GetFatalExitRequest(), 255);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_ALLOCATED);
    EndReaderThread(*s->reader);
}

// Allocation failures need an allocator that says no: a helper process loads after announcing a volume that no
// address space holds.
VEXA_TEST_HELPER(load_alloc_refused)
{
    const QString folder = QString::fromLocal8Bit(argv[1]);
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    CStudyInfo info;
    CWorkerThreadDicomRead reader;
    reader.m_szStudyFolder = folder;
    reader.LoadDICOMHeaders(&info, false, false);
    if (reader.m_nSliceCount != 2)
        return 10;
    // A volume larger than any address space: 30000 slices of 8 GiB.
    info.m_nNumSlices = 30000;
    reader.m_nColumns = reader.m_nRows = 65535;
    if (reader.LoadSlices(false))
        return 11;
    if (ui.Count() != 1 || ui.Last().text != QStringLiteral("Cannot allocate memory for dataset.")
        || ui.Last().caption != QStringLiteral("VexaLumora Error"))
        return 12;
    if (theApp.GetVolumeState() != VOLUME_STATE_EMPTY || theApp.m_ppSlices.load() != nullptr)
        return 13;
    return WaitForSingleObject(reader.m_hDoneEvent, 0) == WAIT_OBJECT_0 ? 0 : 14;
}

TEST_F(SliceLoadTest, RefusedAllocationShowsItsMessageAndLeavesNoVolume)
{
#if defined(__SANITIZE_ADDRESS__) || defined(VEXA_TESTS_UNDER_ASAN)
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), {30.0, 29.7}));
    const QByteArray previous = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", previous + QByteArray(":allocator_may_return_null=1:max_allocation_size_mb=64"));
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("load_alloc_refused"), {MakerStudyFolder()}), 0);
    qputenv("ASAN_OPTIONS", previous);
#else
    GTEST_SKIP() << "needs AddressSanitizer's allocator limits to refuse an allocation";
#endif
}

TEST_F(SliceLoadTest, CancelAtTheFirstSliceReadsNothingMore)
{
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), {30.0, 29.7, 29.4, 29.1, 28.8, 28.5}));
    // The stop arrives when the loader has opened the volume for the study's files (state 2); a watcher that comes
    // too late (state 3: a slice read) is tried again.
    bool atFirstSlice = false;
    for (int attempt = 0; attempt < 10 && !atFirstSlice; ++attempt) {
        vx::test::ResetApplicationState();
        auto s = Scan(MakerStudyFolder());
        CWorkerThreadDicomRead& reader = *s->reader;
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        std::thread watcher([&] {
            started = true;
            while (!finished.load() && theApp.GetVolumeState() != VOLUME_STATE_OPENING) {
            }
            if (!finished.load())
                reader.SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        });
        while (!started.load()) {
        }
        const bool result = reader.LoadSlices(false);
        finished = true;
        watcher.join();
        if (!reader.m_bCancelled) {
            // The load ran past the watcher.
            EndReaderThread(reader);
            continue;
        }
        // The cancel state: TRUE, done signalled, the reader's thread let go, the volume not complete.
        EXPECT_TRUE(result);
        EXPECT_EQ(WaitForSingleObject(reader.m_hDoneEvent, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(reader.m_hThread, 5000), WAIT_OBJECT_0);
        EXPECT_NE(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        atFirstSlice = theApp.GetVolumeState() == VOLUME_STATE_OPENING;
    }
    EXPECT_TRUE(atFirstSlice);
}

// A load that throws (here before it takes row 2; a decode that runs out of memory throws the same way) ends as a
// failed load before the exception goes on to the worker's handler: the preview closed, the done event set (the
// raw-data worker waits for it before it frees the reader), no volume.
TEST_F(SliceLoadTest, LoadThatThrowsStillEndsItsPreviewAndSignalsDone)
{
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), {30.0, 29.7, 29.4, 29.1, 28.8, 28.5}));
    auto s = Scan(MakerStudyFolder());
    ASSERT_EQ(s->reader->m_nSliceCount, 6);
    struct Throw {
        Throw()
        {
            CWorkerThreadDicomRead::s_pfnBeforeTake = [](int row) {
                if (row == 2)
                    throw std::runtime_error("thrown before row 2");
            };
        }
        ~Throw() { CWorkerThreadDicomRead::s_pfnBeforeTake = nullptr; }
    } hook;
    EXPECT_THROW(s->reader->LoadSlices(true), std::runtime_error);
    EXPECT_EQ(s->reader->m_pLoadPreviewThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(s->reader->m_hDoneEvent, 0), WAIT_OBJECT_0);
    EXPECT_NE(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EndReaderThread(*s->reader);
}

TEST_F(SliceLoadTest, ProgressBarFollowsTheLoadOnlyWhenAsked)
{
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), {30.0, 29.7, 29.4, 29.1}));
    QProgressBar bar;
    bar.setRange(0, 100);
    std::vector<int> values;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    theApp.m_pLoadProgress = CWndRef(&bar);
    for (bool show : {false, true}) {
        SCOPED_TRACE(show);
        bar.setValue(42);
        values.clear();
        auto s = Scan(MakerStudyFolder());
        s->reader->m_bShowLoadPreview = false;
        EXPECT_TRUE(s->reader->LoadSlices(show));
        EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        if (show)
            vx::test::PumpUntil([&] { return values.size() >= 5; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (show) {
            EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100, 0}));
            EXPECT_EQ(bar.value(), 0);
        } else {
            EXPECT_TRUE(values.empty());
            EXPECT_EQ(bar.value(), 42);
        }
        EndReaderThread(*s->reader);
    }
    theApp.m_pLoadProgress = CWndRef();
}

TEST_F(SliceLoadTest, RawDataWorkerOnAFolderWithoutDicomFilesLeavesEverythingAsItWas)
{
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/empty");
    QDir().mkpath(folder);
    QFile(folder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    theApp.m_RawDataInfo.m_csPatientName = QStringLiteral("Previous^Study");
    ASSERT_TRUE(theApp.AllocVolumeSlices(2, 2, 2));
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    theApp.m_szStudyFolder = folder;
    ASSERT_TRUE(vx::test::RunRawDataLoad());
    EXPECT_EQ(theApp.m_RawDataInfo.m_csPatientName, QStringLiteral("Previous^Study"));
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_EQ(theApp.m_nSlices.load(), 2);
}

// The raw-data worker a test stops while its load is held before row 5.
CWinThread* g_pStoppedWorker = nullptr;

TEST_F(SliceLoadTest, StoppingTheRawDataWorkerStopsItsReaderAndFreesTheVolume)
{
    // 60 slices: the stop arrives while pixel data is read (the load is held before it takes row 5 until the stop
    // is signalled) and reaches the child reader at its next check point.
    std::vector<double> positions;
    for (int i = 0; i < 60; ++i)
        positions.push_back(30.0 - 0.3 * i);
    ASSERT_TRUE(WriteMakerSlices(MakerStudyFolder(), positions));
    theApp.m_szStudyFolder = MakerStudyFolder();
    theApp.m_StudyInfo.m_sMinValueAtLoad = 4321;   // written only by a completed load

    auto* worker = new CWorkerThreadGetRawData(WorkerThreadProc);
    g_pStoppedWorker = worker;
    struct Hold {
        Hold()
        {
            CWorkerThreadDicomRead::s_pfnBeforeTake = [](int row) {
                QElapsedTimer held;
                held.start();
                while (row == 5 && g_pStoppedWorker->GetThreadPriority() != THREAD_PRIORITY_ABOVE_NORMAL
                       && held.elapsed() < 20000)
                    QThread::msleep(1);
            };
        }
        ~Hold() { CWorkerThreadDicomRead::s_pfnBeforeTake = nullptr; }
    } hold;
    ASSERT_TRUE(worker->CreateThread());
    QElapsedTimer waited;
    waited.start();
    bool loading = false;
    while (!(loading = theApp.GetVolumeState() == VOLUME_STATE_ALLOCATED) && waited.elapsed() < 20000) {
    }
    EXPECT_TRUE(loading);
    EXPECT_EQ(StopWorkerThread(worker, 8000), WAIT_OBJECT_0);
    EXPECT_EQ(worker->m_pDicomRead, nullptr);
    EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    EXPECT_EQ(theApp.m_StudyInfo.m_sMinValueAtLoad, 4321);
    DeleteWorkerThread(worker);
}

TEST_F(SliceLoadTest, RawDataWorkerStoppedBeforeItsReaderScannedEndsAtOnce)
{
    auto* worker = new CWorkerThreadGetRawData(WorkerThreadProc);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    worker->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(worker->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(worker->m_pDicomRead, nullptr);
    DeleteWorkerThread(worker);
}

} // namespace
