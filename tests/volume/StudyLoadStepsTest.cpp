// The volume steps of a study load: the central band of the side projections, the blanking outside a large scan
// field, the tall-volume figures and the size of a study's files.
#include "tests/support/Sandbox.h"
#include "volume/StudyLoadSteps.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vx::load;

namespace {

// A study is the list row's when its patient ID and its date are; the blanks the list keeps around a value do not
// count, a letter's case does.
TEST(StudyLoadSteps, SameStudyByPatientIdAndDate)
{
    struct Case {
        StudyIdentity a, b;
        bool same;
    } cases[] = {
        {{"VX0001", "20240115"}, {"VX0001", "20240115"}, true},
        {{" ", "20240115"}, {"", "20240115"}, true},              // an empty ID as the list keeps it
        {{"VX0001 ", " 20240115"}, {"VX0001", "20240115"}, true},
        {{"VX0001", "20240115"}, {"VX0002", "20240115"}, false},  // another patient
        {{"VX0001", "20240115"}, {"VX0001", "20240116"}, false},  // another study of the patient
        {{"vx0001", "20240115"}, {"VX0001", "20240115"}, false},
        {{"", "20240115"}, {"VX0001", "20240115"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a.patientId + u'|' + c.a.studyDate + u'/' + c.b.patientId + u'|' + c.b.studyDate)
                         .toStdString());
        EXPECT_EQ(IsSameStudy(c.a, c.b), c.same);
        EXPECT_EQ(IsSameStudy(c.b, c.a), c.same);
    }
}

TEST(StudyLoadSteps, CentreBandOnlyForWideHighStudies)
{
    struct Case {
        int columns;
        int slices;
        double voxel;
        int first, last;
        bool cut;
    } cases[] = {
        {575, 600, 0.4, 112, 488, true},   // 23 cm wide, 24 cm high: the central 150 mm (375 slices)
        {250, 600, 0.4, 0, 599, false},    // 10 cm wide: every slice
        {500, 300, 0.4, 0, 299, false},    // 20 cm wide is not above 200 mm
        {575, 370, 0.4, 0, 369, false},    // wide, but lower than 150 mm
        {575, 375, 0.4, 0, 374, true},     // exactly 150 mm: the band is all, the last slice capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.slices << " @ " << c.voxel);
        const CentreBand band = ComputeCentreBand(c.columns, c.slices, c.voxel);
        EXPECT_EQ(band.first, c.first);
        EXPECT_EQ(band.last, c.last);
        EXPECT_EQ(band.cut, c.cut);
    }
    EXPECT_TRUE(IsWideField(575, 0.4));
    EXPECT_FALSE(IsWideField(500, 0.4));
}

TEST(StudyLoadSteps, RowsOutsideTheBandTakeTheFillValue)
{
    constexpr int kWidth = 3, kHeight = 6;
    std::vector<short> image(kWidth * kHeight, 7);
    CentreBand band;
    band.first = 2;
    band.last = 3;
    FillOutsideBand(image.data(), kWidth, kHeight, band, -1000);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(image[row * kWidth + x], (row == 2 || row == 3) ? 7 : -1000) << row;
}

TEST(StudyLoadSteps, ScanFieldKeepsTheDiscAndBlanksTheCorners)
{
    EXPECT_DOUBLE_EQ(ScanFieldRadius(600, 0.4, QStringLiteral("X-Series")), 300 - 5 - 5 / 0.4);   // wide field
    EXPECT_DOUBLE_EQ(ScanFieldRadius(400, 0.4, QStringLiteral("X-Series")), 200 - 5 - 1 / 0.4);
    EXPECT_DOUBLE_EQ(ScanFieldRadius(600, 0.4, QStringLiteral("Model VEXA")), 78 / 0.4);        // the family's field
    EXPECT_DOUBLE_EQ(ScanFieldRadius(600, 0.4, QStringLiteral("Vexa 9")), 300 - 5 - 5 / 0.4);

    constexpr int kColumns = 20, kRows = 16, kSlices = 2;
    std::vector<std::vector<short>> slices(kSlices, std::vector<short>(kColumns * kRows, 100));
    short* pointers[kSlices] = {slices[0].data(), slices[1].data()};
    const double radius = 7.0;
    BlankOutsideScanField(pointers, kColumns, kRows, kSlices, radius, -1000);
    for (int z = 0; z < kSlices; ++z) {
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                const short v = slices[z][y * kColumns + x];
                // The samples well inside the disc stay; the four corners are blanked.
                const double d = std::hypot(kColumns / 2 - x, kRows / 2 - y);
                if (d < radius - 2) {
                    EXPECT_EQ(v, 100) << x << "," << y;
                }
            }
        }
        for (auto [x, y] : {std::pair{0, 0}, {kColumns - 1, 0}, {0, kRows - 1}, {kColumns - 1, kRows - 1}})
            EXPECT_EQ(slices[z][y * kColumns + x], -1000) << x << "," << y;
    }
    // Mirrored: the blanked set is the same in each quadrant.
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            EXPECT_EQ(slices[0][y * kColumns + x], slices[0][(kRows - 1 - y) * kColumns + (kColumns - 1 - x)]);
}

TEST(StudyLoadSteps, TallVolumeAbove140Millimetres)
{
    struct Case {
        int slices;
        double thickness;
        bool tall;
        int top;
    } cases[] = {{350, 0.4, false, 0}, {351, 0.4, true, 26}, {500, 0.3, true, 66}, {10, 0.0, false, 0}};
    for (const Case& c : cases) {
        const TallVolume t = ComputeTallVolume(c.slices, c.thickness);
        EXPECT_EQ(t.tall, c.tall) << c.slices;
        EXPECT_EQ(t.topSlices, c.top) << c.slices;
    }
}

TEST(StudyLoadSteps, FolderSizeIsSummedIn64Bits)
{
    const QString study = vx::test::SandboxRoot() + QStringLiteral("/Study");
    QDir().mkpath(study + QStringLiteral("/LoadStatus/Workup000"));
    QDir().mkpath(study + QStringLiteral("/.hidden"));
    auto write = [](const QString& path, qint64 size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));   // sparse: no disk space is used
    };
    constexpr qint64 kBig = (qint64(1) << 32) + 1000;   // above 4 GiB: its low 32 bits are 1000
    write(study + QStringLiteral("/volume.raw"), kBig);
    write(study + QStringLiteral("/0001.dcm"), 300);
    write(study + QStringLiteral("/LoadStatus/Workup000/Rot.bin"), 88);
    write(study + QStringLiteral("/.hidden/skipped.bin"), 5000);
    EXPECT_EQ(SumFolderFiles(study), static_cast<std::uint64_t>(kBig + 300 + 88));
    EXPECT_EQ(SumFolderFiles(study + QStringLiteral("/missing")), 0u);
}

} // namespace
