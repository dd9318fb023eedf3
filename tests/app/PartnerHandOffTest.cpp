// What the viewer hands to partner programs: the shared-memory volume, the converter's volume file, the DICOM path
// of a study and the check of a partner program.
#include "app/PartnerHandOff.h"
#include "platform/Places.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// Creates missing parent folders first. The mode is set with chmod after writing, so the process's
// umask has no effect on it. The result covers opening and writing, not the chmod.
bool Write(const QString& path, const QByteArray& data, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return ok;
}

TEST(PartnerHandOffTest, ConverterVolumeFileMatchesItsGolden)
{
    // 2 columns, 1 row, 2 slices; the date empty (written as one blank).
    short s0[2] = {1, -2};
    // The value 0x0102 has two different bytes, so it reveals the byte order: the file must hold
    // 02 01.
    short s1[2] = {0x0102, 3};
    const short* slices[2] = {s0, s1};
    ConverterVolume v;
    v.columns = 2;
    v.rows = 1;
    v.slices = 2;
    v.voxelSize = 0.25;
    v.columnSpacing = 0.5;
    v.sliceThickness = 0.1;   // 0.1f, and k x 0.1f per slice
    v.patientName = QStringLiteral("Ann Lee");
    v.studyText1 = QStringLiteral("U");
    v.studyText2 = QStringLiteral("M");
    v.sliceData = slices;
    const QString file = WriteConverterVolumeFile(vx::Places::TempFolder(), v);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("3DMD")));
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(vx::Places::TempFolder()).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Only the owner may read or write the file, which matters because it holds the patient's
    // name.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // All numbers are little-endian. The texts are 16-bit characters ending in a zero and follow
    // each other without padding, so their lengths move everything behind them. Each slice is its
    // position as a float and then its samples; slice k stands at k x 0.1f. The whole file is 68
    // bytes.
    const QByteArray golden = QByteArray::fromHex(
        "02000000" "01000000" "02000000"          // columns, rows, slices
        "0000803e" "0000003f" "cdcccc3d"          // 0.25f, 0.5f, 0.1f
        "41006e006e0020004c0065006500" "0000"     // "Ann Lee"
        "2000" "0000"                             // empty date: one blank
        "5500" "0000" "4d00" "0000"               // the two study texts
        "00000000" "0100" "feff"                  // slice 0 at 0.0
        "cdcccc3d" "0201" "0300");                // slice 1 at 0.1f
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toHex(), golden.toHex());
    // The written file stays in the temporary folder until someone deletes it, so the test removes
    // it itself.
    QFile::remove(file);

    // A folder that cannot take the file: no file, no path.
    EXPECT_TRUE(WriteConverterVolumeFile(vx::test::SandboxRoot() + QStringLiteral("/missing"), v).isEmpty());
}

TEST(PartnerHandOffTest, DicomPathPrefersTheDirectoryFileThenTheFirstDcmFile)
{
    const QString study = vx::test::SandboxRoot() + QStringLiteral("/study one");
    // The steps build on each other: each adds a file that should win over what is there already.
    // A study folder that does not exist yet gives an empty path, as does one without a DICOM
    // file.
    EXPECT_EQ(PartnerDicomPath(study), QString());
    ASSERT_TRUE(Write(study + QStringLiteral("/notes.txt"), "x"));
    EXPECT_EQ(PartnerDicomPath(study), QString());
    ASSERT_TRUE(Write(study + QStringLiteral("/b.dcm"), "x"));
    ASSERT_TRUE(Write(study + QStringLiteral("/A.DCM"), "x"));
    // The suffix matches in either case, and the first name in sorted order wins: A.DCM is chosen
    // although b.dcm was written earlier.
    EXPECT_EQ(PartnerDicomPath(study), study + QStringLiteral("/A.DCM"));
    ASSERT_TRUE(Write(study + QStringLiteral("/DICOMDIR"), "x"));
    EXPECT_EQ(PartnerDicomPath(study), study + QStringLiteral("/DICOMDIR"));
}

TEST(PartnerHandOffTest, PartnerProgramMustBeAnAbsolutePathToAnExecutableFile)
{
    const QString root = vx::test::SandboxRoot();
    ASSERT_TRUE(Write(root + QStringLiteral("/bin/partner"), "#!/bin/sh\n", 0755));
    ASSERT_TRUE(Write(root + QStringLiteral("/bin/plain"), "x", 0644));
    // Folders normally carry the execute bit too, so a check of that bit alone would accept this
    // path. The test needs a real file as well.
    QDir().mkpath(root + QStringLiteral("/bin/folder"));
    struct Case {
        QString path;
        bool usable;
    };
    const Case cases[] = {
        {root + QStringLiteral("/bin/partner"), true},
        {QStringLiteral("partner"), false},
        {QStringLiteral("bin/partner"), false},
        {root + QStringLiteral("/bin/plain"), false},
        {root + QStringLiteral("/bin/folder"), false},
        {root + QStringLiteral("/bin/missing"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUsablePartnerProgram(c.path), c.usable) << c.path.toStdString();
}

TEST(PartnerHandOffTest, SharedVolumeHoldsTheRecordAndEverySliceAndGoesAway)
{
    std::vector<short> samples(3 * 4 * 2);
    // The samples rise from -100 to 23 x 37 - 100 = 751 and no two are equal, so swapped or
    // shifted slices would be noticed.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(i * 37 - 100);
    // One slice is 3 x 4 = 12 samples, so the second one starts at offset 12 of the same buffer.
    const short* slices[2] = {samples.data(), samples.data() + 12};
    LumoraStudyRecord record{};
    record.slices = 2;
    record.columns = 4;
    record.rows = 3;
    CKiroShare share;
    ASSERT_EQ(share.Create(record, slices, 2, 3, 4), CKiroShare::Result::Created);
    // One object for the record plus one for each of the two slices. Number 0 is the record, and
    // slice k is in object k + 1.
    EXPECT_EQ(share.ObjectCount(), 3);
    ASSERT_NE(share.Header(), nullptr);
    EXPECT_EQ(share.Header()->slices, 2);
    const QString folder = vx::SharedMemoryFolder();
    for (int n = 0; n <= 2; ++n) {
        const QString file = folder + CKiroShare::ObjectName(share.Prefix(), n);
        ASSERT_TRUE(QFileInfo::exists(file)) << n;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        // For the record only the size is compared. Slices are compared byte by byte: 12 samples
        // of 2 bytes make 24.
        if (n == 0)
            EXPECT_EQ(data.size(), static_cast<qsizetype>(sizeof(LumoraStudyRecord)));
        else
            EXPECT_EQ(data, QByteArray(reinterpret_cast<const char*>(slices[n - 1]), 24));
    }
    // The prefix is kept before Unlink so that the object names can still be built for the check
    // that they are gone.
    const QString prefix = share.Prefix();
    share.Unlink();
    for (int n = 0; n <= 2; ++n)
        EXPECT_FALSE(QFileInfo::exists(folder + CKiroShare::ObjectName(prefix, n)));

    // Too many slices: refused before anything is made.
    std::vector<const short*> many(CKiroShare::kMaxSlices + 1, samples.data());
    EXPECT_EQ(share.Create(record, many.data(), static_cast<int>(many.size()), 1, 1), CKiroShare::Result::TooManySlices);
    // A refused Create leaves the share closed, even though the same object held a volume earlier.
    EXPECT_FALSE(share.IsOpen());
    // No slices gives a result of its own, so a caller can tell a missing volume from one that is
    // too large.
    EXPECT_EQ(share.Create(record, nullptr, 0, 3, 4), CKiroShare::Result::NoVolume);
}

} // namespace
