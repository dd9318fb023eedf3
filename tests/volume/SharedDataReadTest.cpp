// Real DICOM files of other makers (many transfer syntaxes, multi-frame, truncated and malformed files, DICOMDIRs)
// through the folder scan and the header decoding: none is taken as the maker's, unreadable ones are logged, and none
// crashes the reader or reads out of bounds (the suites run under the sanitizers). The same files signed as the
// maker's then go through every step of the decoding and the frame fetch.
#include "core/HeaderChecksum.h"
#include "core/KORLog.h"
#include "platform/Places.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/MakerFileFixture.h"
#include "volume/QCFrameTarget.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

namespace {

QString LogText()
{
    QFile f(vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Mirrors the shared data's folders into the sandbox, so that the scan can leave its cache beside the files: each file
// a hard link to the shared one where the file system allows it, else a copy (the reader never follows a symbolic
// link). Returns the mirrored folders (each with at least one file).
QStringList MirrorSharedData(const QString& shared, const QString& target)
{
    QStringList folders;
    QDirIterator it(shared, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(shared).relativeFilePath(file);
        const QString link = target + u'/' + relative;
        QDir().mkpath(QFileInfo(link).absolutePath());
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) != 0)
            QFile::copy(file, link);
        if (!folders.contains(QFileInfo(link).absolutePath()))
            folders << QFileInfo(link).absolutePath();
    }
    return folders;
}

QStringList FilesIn(const QString& folder)
{
    QStringList files;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files))
        files << fi.absoluteFilePath();
    return files;
}

// The shared data is found where the environment names it.
TEST(SharedDataRead, EnvironmentNamesTheSharedDataFolder)
{
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/elsewhere");
    QDir().mkpath(folder + QStringLiteral("/pydicom-odd"));
    const QByteArray before = qgetenv("VEXA_SHARED_DATA");
    qputenv("VEXA_SHARED_DATA", QFile::encodeName(folder));
    EXPECT_EQ(vx::test::SharedDataDir(), folder);
    EXPECT_EQ(vx::test::SharedData(QStringLiteral("pydicom-odd")), folder + QStringLiteral("/pydicom-odd"));
    EXPECT_FALSE(vx::test::SharedDataMissing(folder));
    if (before.isNull())
        qunsetenv("VEXA_SHARED_DATA");
    else
        qputenv("VEXA_SHARED_DATA", before);
}

TEST(SharedDataRead, ForeignFilesAreRefusedWithoutHarm)
{
    const QString shared = vx::test::SharedDataDir();
    if (vx::test::SharedDataMissing(shared))
        GTEST_SKIP() << "shared DICOM data not found at " << shared.toStdString();
    vx::test::EnsureDicomCodecs();
    const QStringList folders = MirrorSharedData(shared, vx::test::SandboxRoot() + QStringLiteral("/shared"));
    ASSERT_GT(folders.size(), 10);

    int files = 0, dicomFiles = 0;
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.LoadDICOMHeaders(&info, false, false);
        EXPECT_EQ(reader.m_nSliceCount, 0);
        EXPECT_EQ(info.m_nNumSlices, 0);

        for (const QString& path : FilesIn(folder)) {
            ++files;
            CWorkerThreadDicomRead single;
            CStudyInfo singleInfo;
            single.m_szStudyFolder = folder;
            single.m_szCurrentFile = path;
            single.LoadDICOMHeaders(&singleInfo, false, true);
            EXPECT_TRUE(single.m_csPatientId.isEmpty()) << path.toStdString();   // never read as the first file
            std::vector<CRawDataInfo> list;
            const bool summarised = single.IsValidDICOMFileAndFillInfo(path, list);
            single.LacksQCFrames(path);
            if (CWorkerThreadDicomRead::IsDICOMFile(path)) {
                ++dicomFiles;
            } else {
                EXPECT_FALSE(summarised);
                EXPECT_TRUE(LogText().contains(
                    QStringLiteral("Dicom problem: LoadDICOMStructures failed to find DICOM magic number ") + path))
                    << path.toStdString();
            }
        }
    }
    EXPECT_GT(files, 200);
    EXPECT_GT(dicomFiles, 100);
}

// A shared file made the maker's: manufacturer and header checksum set, everything else as it was.
bool SignAsMakers(const QString& source, const QString& target)
{
    DcmFileFormat file;
    if (file.loadFile(OFFilename(QFile::encodeName(source).constData())).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    E_TransferSyntax xfer = ds->getOriginalXfer();
    if (xfer == EXS_Unknown)
        return false;
    ds->putAndInsertString(DCM_Manufacturer, "Corvane");
    const std::int64_t sum = ComputeHeaderChecksum(*ds, QByteArray(DcmXfer(xfer).getXferID()));
    ds->putAndInsertString(DcmTag(0x0009, 0x0100, EVR_LO), FormatHeaderChecksum(sum).constData());
    return file.saveFile(OFFilename(QFile::encodeName(target).constData()), xfer).good();
}

TEST(SharedDataRead, ForeignFilesSignedAsTheMakersGoThroughEveryStep)
{
    const QString shared = vx::test::SharedDataDir();
    if (vx::test::SharedDataMissing(shared))
        GTEST_SKIP() << "shared DICOM data not found at " << shared.toStdString();
    vx::test::EnsureDicomCodecs();
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);

    // One folder per source folder, holding its DICOM files signed.
    std::map<QString, QStringList> signedFolders;
    int n = 0;
    QDirIterator it(shared, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        if (!CWorkerThreadDicomRead::IsDICOMFile(source))
            continue;
        const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/signed/")
                               + QDir(shared).relativeFilePath(QFileInfo(source).absolutePath());
        QDir().mkpath(folder);
        const QString target = folder + u'/' + QFileInfo(source).fileName();
        if (SignAsMakers(source, target)) {
            signedFolders[folder] << target;
            ++n;
        }
    }
    ASSERT_GT(n, 200);

    int accepted = 0, fetched = 0;
    for (const auto& [folder, paths] : signedFolders) {
        SCOPED_TRACE(folder.toStdString());
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.LoadDICOMHeaders(&info, false, false);
        EXPECT_GE(reader.m_nSliceCount, 0);
        EXPECT_LE(reader.m_nSliceCount, kSliceOrderRows);
        EXPECT_LE(reader.m_paFiles->size(), paths.size());

        for (const QString& path : paths) {
            CWorkerThreadDicomRead single;
            CStudyInfo singleInfo;
            single.m_szStudyFolder = folder;
            single.m_szCurrentFile = path;
            single.LoadDICOMHeaders(&singleInfo, false, true);
            if (!single.m_csPatientId.isEmpty())
                ++accepted;
            // One frame of every readable file, at the file's own size, and at a size larger than its frames.
            DcmFileFormat file;
            if (file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).bad())
                continue;
            Uint16 rows = 0, columns = 0;
            file.getDataset()->findAndGetUint16(DCM_Rows, rows);
            file.getDataset()->findAndGetUint16(DCM_Columns, columns);
            if (rows == 0 || columns == 0)
                continue;
            std::vector<short> frame(std::size_t(rows) * columns + 1, 0);
            if (single.FetchFrame(file.getDataset(), 0, rows, columns, frame.data()) == 0)
                ++fetched;
            std::vector<short> big(std::size_t(rows) * columns * 4 + 1, 0);
            single.FetchFrame(file.getDataset(), 0, rows * 2, columns * 2, big.data());
            single.FetchFrame(file.getDataset(), 1000000, rows, columns, frame.data());
        }
    }
    EXPECT_GT(accepted, 150);
    EXPECT_GT(fetched, 80);
}

// The enhanced CT file keeps its spacing and rescale in functional groups: as it stands it is refused by the maker
// test like every foreign file; signed as the maker's it is read as the maker's multi-frame files are.
TEST(SharedDataRead, EnhancedMultiFrameFileIsReadFromItsFunctionalGroups)
{
    const QString shared = vx::test::SharedData(QStringLiteral("ct-multiframe-encapsulated"));
    if (vx::test::SharedDataMissing(shared))
        GTEST_SKIP() << "shared DICOM data (ct-multiframe-encapsulated) not found at "
                     << vx::test::SharedDataDir().toStdString();
    const QString source = shared + QStringLiteral("/encapsulated/multi-frame/CT0012.explicit_little_endian.dcm");
    for (bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "as it stands");
        const QString folder =
            vx::test::SandboxImageRoot() + (sign ? QStringLiteral("/signed") : QStringLiteral("/foreign"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/CT0012.dcm");
        ASSERT_TRUE(sign ? SignAsMakers(source, target) : QFile::copy(source, target));
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.LoadDICOMHeaders(&info, false, false);
        if (!sign) {
            EXPECT_EQ(reader.m_nSliceCount, 0);
            continue;
        }
        ASSERT_EQ(reader.m_nSliceCount, 2);
        EXPECT_TRUE(reader.m_bMultiFrame);
        EXPECT_DOUBLE_EQ(info.m_dVoxelSize, 0.388672);
        EXPECT_DOUBLE_EQ(info.m_dSliceThickness, 10.0);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(OFFilename(QFile::encodeName(target).constData())).good());
        std::vector<short> frame(512 * 512);
        EXPECT_EQ(reader.FetchFrame(file.getDataset(), 1, 512, 512, frame.data()), 0u);
    }
}

} // namespace
