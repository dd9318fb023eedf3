// The study reader on complete studies from the study generator (the maker's data objects): the slice table of a
// study, the files the maker test refuses, the first file without Patient ID, a multi-frame raw file, and the summary
// cache the writer leaves empty.
#include "tests/support/GeneratedStudy.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <memory>

namespace {

using namespace vx::studygen;

StudySpec SmallSpec(int slices = 10)
{
    StudySpec spec;
    spec.phantom.columns = 20;
    spec.phantom.rows = 16;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = 0.4;
    spec.phantom.sliceSpacingMm = 0.4;
    spec.phantom.threads = 2;
    return spec;
}

struct Scanned {
    std::unique_ptr<CWorkerThreadDicomRead> reader = std::make_unique<CWorkerThreadDicomRead>();
    std::unique_ptr<CStudyInfo> info = std::make_unique<CStudyInfo>();
};

Scanned Scan(const QString& folder, bool useCache = false)
{
    Scanned s;
    s.reader->m_szStudyFolder = folder;
    s.reader->LoadDICOMHeaders(s.info.get(), useCache, false);
    return s;
}

TEST(GeneratedStudyRead, StudyOfNSlicesSortedLargestPositionFirst)
{
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "JPEG lossless" : "uncompressed");
        StudySpec spec = SmallSpec(12);
        spec.compressed = compressed;
        spec.patientId = compressed ? QStringLiteral("VX-C") : QStringLiteral("VX-U");
        WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        Scanned s = Scan(folder);
        CWorkerThreadDicomRead& reader = *s.reader;
        ASSERT_EQ(reader.m_nSliceCount, 12);
        EXPECT_EQ(s.info->m_nNumSlices, 12);
        EXPECT_EQ(s.info->m_nColumns, 20);
        EXPECT_EQ(s.info->m_nRows, 16);
        EXPECT_DOUBLE_EQ(s.info->m_dVoxelSize, 0.4);
        EXPECT_DOUBLE_EQ(s.info->m_dSliceThickness, 0.4);
        EXPECT_EQ(reader.m_nCompression, compressed ? 1 : 0);
        EXPECT_EQ(reader.m_nVolumeBytes, 20 * 16 * 12 * 2);
        for (int row = 0; row < 12; ++row) {
            if (row > 0) {
                EXPECT_GT(reader.m_pSliceOrder[row - 1].dPosition, reader.m_pSliceOrder[row].dPosition);
            }
            // Slice 0 of the generator lies highest.
            EXPECT_EQ(reader.m_paFiles->at(reader.m_pSliceOrder[row].nIndex), written.sliceFiles[row]);
        }
        EXPECT_EQ(reader.m_csPatientId, spec.patientId);
        EXPECT_EQ(reader.m_StudyText.m_szPatientId, spec.patientId);
        EXPECT_EQ(s.info->m_csPatientName, QStringLiteral("Phantom^Head"));
        EXPECT_EQ(s.info->m_csManufacturer, QStringLiteral("Corvane"));
        EXPECT_EQ(s.info->m_csModel, QStringLiteral("Vexa 9"));
        EXPECT_EQ(s.info->m_csStudyDate, QStringLiteral("20240115"));
        EXPECT_EQ(s.info->m_csStudyTime, QStringLiteral("10:30:00"));
        EXPECT_EQ(reader.m_csStudyUid, written.studyUid);
    }
}

// One reader and one study record read study after study, as the program does: the model name and the sex of a
// study without a birth date are its own (or empty), never those of the study read before.
TEST(GeneratedStudyRead, TextsOfAStudyWithoutBirthDateAreItsOwn)
{
    struct Case {
        const char* name;
        bool birthDate;
        const char* model;
        const char* sex;
    };
    const Case cases[] = {
        {"with birth date", true, "Vexa 9", "F"},
        {"no birth date, own model", false, "Vexa 5", "M"},
        {"with birth date again", true, "Vexa 9", "F"},
        {"no birth date, no model", false, "", "O"},
    };
    CWorkerThreadDicomRead reader;
    CStudyInfo info;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudySpec spec = SmallSpec(3);
        spec.patientId = QStringLiteral("TEXTS%1").arg(n++);
        if (!c.birthDate)
            spec.birthDate = QDate();
        spec.modelName = QString::fromLatin1(c.model);
        spec.sex = QString::fromLatin1(c.sex);
        reader.m_szStudyFolder = vx::test::WriteGeneratedStudy(spec);
        reader.LoadDICOMHeaders(&info, false, false);
        ASSERT_EQ(reader.m_nSliceCount, 3);
        EXPECT_EQ(reader.m_csBirthDate.isEmpty(), !c.birthDate);
        EXPECT_EQ(info.m_csModel, spec.modelName);
        EXPECT_EQ(reader.m_csModel, spec.modelName);
        EXPECT_EQ(reader.m_csSex, spec.sex);
        EXPECT_EQ(reader.m_StudyText.m_szSex, spec.sex);
    }
}

TEST(GeneratedStudyRead, RefusedStudiesGiveNoSlices)
{
    struct Case {
        const char* name;
        std::function<void(StudySpec&)> change;
    };
    const Case cases[] = {
        {"another maker", [](StudySpec& s) { s.manufacturer = QStringLiteral("Acme Imaging"); }},
        {"checksum missing", [](StudySpec& s) { s.checksum = ChecksumKind::Missing; }},
        {"checksum empty", [](StudySpec& s) { s.checksum = ChecksumKind::Empty; }},
        {"checksum wrong", [](StudySpec& s) { s.checksum = ChecksumKind::Wrong; }},
        {"no file with a Patient ID", [](StudySpec& s) { s.missingPatientIdSlices = {0, 1, 2, 3, 4}; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudySpec spec = SmallSpec(5);
        spec.patientId = QStringLiteral("REFUSED%1").arg(n++);
        c.change(spec);
        const QString folder = vx::test::WriteGeneratedStudy(spec);
        Scanned s = Scan(folder);
        EXPECT_EQ(s.reader->m_nSliceCount, 0);
        EXPECT_EQ(s.info->m_nNumSlices, 0);
        EXPECT_TRUE(s.reader->m_paFiles->isEmpty());
    }
}

TEST(GeneratedStudyRead, FilesOutsideTheStudyAreDropped)
{
    struct Case {
        const char* name;
        std::function<void(StudySpec&)> change;
        int slices;
        int droppedFile;   // -1: none
    };
    const Case cases[] = {
        // The first file without Patient ID is dropped and the next is read as the first.
        {"first file without Patient ID", [](StudySpec& s) { s.missingPatientIdSlices = {0}; }, 7, 0},
        {"a later file without Patient ID", [](StudySpec& s) { s.missingPatientIdSlices = {4}; }, 7, 4},
        {"one file with a wrong checksum",
         [](StudySpec& s) {
             s.checksum = ChecksumKind::Wrong;
             s.checksumSlices = {3};
         },
         7, 3},
        // The scan takes what it finds; the loader judges the spacing of the positions.
        {"position gap", [](StudySpec& s) { s.gapAtSlice = 5; }, 7, -1},
        {"duplicate positions", [](StudySpec& s) { s.duplicatePositionSlices = {2}; }, 8, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudySpec spec = SmallSpec(8);
        spec.patientId = QStringLiteral("DROP%1").arg(n++);
        c.change(spec);
        WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        Scanned s = Scan(folder);
        EXPECT_EQ(s.reader->m_nSliceCount, c.slices);
        if (c.droppedFile >= 0) {
            EXPECT_FALSE(s.reader->m_paFiles->contains(written.sliceFiles[c.droppedFile]));
        }
        EXPECT_EQ(s.info->m_csPatientName, QStringLiteral("Phantom^Head"));
        for (int row = 1; row < s.reader->m_nSliceCount; ++row)
            EXPECT_GE(s.reader->m_pSliceOrder[row - 1].dPosition, s.reader->m_pSliceOrder[row].dPosition);
    }
}

TEST(GeneratedStudyRead, MultiFrameFileIsReadFrameByFrame)
{
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "JPEG lossless" : "uncompressed");
        StudySpec spec = SmallSpec(30);
        spec.multiFrame = true;
        spec.compressed = compressed;
        spec.patientId = compressed ? QStringLiteral("MF-C") : QStringLiteral("MF-U");
        WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        Scanned s = Scan(folder);
        CWorkerThreadDicomRead& reader = *s.reader;
        ASSERT_EQ(reader.m_nSliceCount, 30);
        EXPECT_TRUE(reader.m_bMultiFrame);
        EXPECT_EQ(s.info->m_bMultiFrame, 1);
        EXPECT_EQ(s.info->m_nNumSlices, 30);
        EXPECT_EQ(reader.m_nVolumeBytes, 20 * 16 * 30 * 2);
        ASSERT_EQ(reader.m_paFiles->size(), 1);
        EXPECT_EQ(reader.m_paFiles->at(0), written.sliceFiles.value(0));
        for (int f = 0; f < 30; ++f) {
            EXPECT_EQ(reader.m_pSliceOrder[f].nIndex, f);
            EXPECT_NEAR(reader.m_pSliceOrder[f].dPosition, f * 0.4, 1e-9);
        }
        EXPECT_FALSE(s.info->m_csInstanceUid.isEmpty());
    }
}

TEST(GeneratedStudyRead, EmptyCacheLeftByTheWriterMeansRescan)
{
    const QString folder = vx::test::WriteGeneratedStudy(SmallSpec(6));
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/QuickDir7.bin")));
    ASSERT_EQ(QFileInfo(folder + QStringLiteral("/QuickDir7.bin")).size(), 0);
    Scanned first = Scan(folder, true);
    EXPECT_EQ(first.reader->m_nSliceCount, 6);
    EXPECT_GT(QFileInfo(folder + QStringLiteral("/QuickDir7.bin")).size(), 64);
    // Now the cache answers; a header-only read gives the texts without the table.
    Scanned cached = Scan(folder, true);
    EXPECT_EQ(cached.reader->m_nSliceCount, 6);
    EXPECT_EQ(cached.reader->m_csPatientId, QStringLiteral("VX0001"));
    EXPECT_GT(cached.reader->m_pSliceOrder[0].dPosition, cached.reader->m_pSliceOrder[5].dPosition);
    CWorkerThreadDicomRead headerOnly;
    headerOnly.m_szStudyFolder = folder;
    ASSERT_TRUE(headerOnly.ReadQuickDir(true));
    EXPECT_EQ(headerOnly.m_nSliceCount, 6);
    EXPECT_EQ(headerOnly.m_StudyText.m_szPatientName, QStringLiteral("Phantom^Head"));
}

// A gantry-tilted series is found sheared by the tilt's tangent, whether its axial slices' positions move along y
// with their height or its slices' orientation carries the tilt while their positions step straight down z; an
// untilted one is not. The slice table of a sheared stack holds each slice's height along the slice normal, which
// the slices of a tilted orientation have cos(tilt) x their table steps apart.
TEST(GeneratedStudyRead, GantryTiltedSeriesIsFoundSheared)
{
    const struct {
        double tilt;
        bool tiltedOrientation;
    } cases[] = {{0.0, false}, {15.0, false}, {-20.0, false}, {18.5, true}, {-16.5, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tilt << (c.tiltedOrientation ? " in the orientation" : " axial"));
        StudySpec spec = SmallSpec(8);
        spec.gantryTiltDeg = c.tilt;
        spec.tiltedOrientation = c.tiltedOrientation;
        spec.patientId = QStringLiteral("VX-T%1").arg(++n);
        WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        ASSERT_FALSE(folder.isEmpty()) << written.error.toStdString();
        Scanned s = Scan(folder);
        ASSERT_EQ(s.reader->m_nSliceCount, 8);
        const double radians = c.tilt * std::numbers::pi / 180.0;
        const vx::load::SliceShear& shear = s.reader->m_SliceShear;
        EXPECT_EQ(shear.sheared, c.tilt != 0.0);
        EXPECT_NEAR(shear.columnShift, std::tan(radians), 1e-3);
        EXPECT_NEAR(shear.rowShift, 0.0, 1e-6);
        EXPECT_NEAR(shear.angleDeg, std::abs(c.tilt), 0.05);
        const double spacing = c.tiltedOrientation ? 0.4 * std::cos(radians) : 0.4;
        for (int row = 1; row < 8; ++row)
            EXPECT_NEAR(s.reader->m_pSliceOrder[row - 1].dPosition - s.reader->m_pSliceOrder[row].dPosition, spacing,
                        1e-4) << row;
        EXPECT_NEAR(s.reader->StudySliceThickness(), spacing, 1e-4);
    }
}

// A stack's heights along the slice normal: the third coordinate of axial slices, position . normal otherwise, the
// first slice the highest whichever way the orientation's normal points; nothing for a degenerate orientation or a
// position that is no number.
TEST(GeneratedStudyRead, SliceHeightsRunDownTheSliceNormal)
{
    const double c = std::cos(0.3), s = std::sin(0.3);
    const std::vector<vx::load::SlicePoint> table = {{0, 5, 10}, {0, 5, 8}, {0, 5, 6}};   // table steps along z
    const std::vector<vx::load::SlicePoint> rising = {{0, 5, 6}, {0, 5, 8}, {0, 5, 10}};
    const struct {
        const char* name;
        std::vector<vx::load::SlicePoint> positions;
        std::array<double, 6> orientation;
        std::vector<double> heights;
    } cases[] = {
        {"axial", table, {1, 0, 0, 0, 1, 0}, {10, 8, 6}},
        {"axial, normal pointing down", table, {-1, 0, 0, 0, 1, 0}, {10, 8, 6}},
        {"tilted", table, {1, 0, 0, 0, c, s}, {-5 * s + 10 * c, -5 * s + 8 * c, -5 * s + 6 * c}},
        {"frames rising", rising, {1, 0, 0, 0, 1, 0}, {-6, -8, -10}},
        {"degenerate", table, {1, 0, 0, 2, 0, 0}, {}},
        {"no number", {{0, 0, 1}, {0, 0, std::numeric_limits<double>::infinity()}}, {1, 0, 0, 0, 1, 0}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<double> heights = vx::load::HeightsAlongNormal(k.positions, k.orientation);
        ASSERT_EQ(heights.size(), k.heights.size());
        for (std::size_t i = 0; i < heights.size(); ++i)
            EXPECT_NEAR(heights[i], k.heights[i], 1e-9) << i;
    }
}

// Slices of an oblique orientation whose positions follow their own normal are not sheared, however far they move
// in the patient's axes; too few slices or a degenerate orientation measure nothing.
TEST(GeneratedStudyRead, ShearFollowsTheSliceNormalNotThePatientAxes)
{
    const double c = std::cos(0.5), s = std::sin(0.5);
    const std::array<double, 6> oblique = {1, 0, 0, 0, c, s};   // normal (0, -s, c)
    std::vector<vx::load::SlicePoint> along, tilted;
    for (int k = 0; k < 6; ++k) {
        along.push_back({3.0, 10.0 - k * s, 20.0 + k * c});
        tilted.push_back({3.0 + 0.2 * k, 10.0 - k * s, 20.0 + k * c});
    }
    EXPECT_FALSE(vx::load::MeasureSliceShear(along, oblique).sheared);
    const vx::load::SliceShear shear = vx::load::MeasureSliceShear(tilted, oblique);
    EXPECT_TRUE(shear.sheared);
    EXPECT_NEAR(shear.rowShift, 0.2, 1e-9);
    EXPECT_FALSE(vx::load::MeasureSliceShear({tilted[0]}, oblique).sheared);
    EXPECT_FALSE(vx::load::MeasureSliceShear(tilted, {1, 0, 0, 1, 0, 0}).sheared);
    EXPECT_FALSE(vx::load::MeasureSliceShear({tilted[0], tilted[0]}, oblique).sheared);
}

} // namespace
