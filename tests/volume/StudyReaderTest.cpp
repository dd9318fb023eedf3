// The study reader on studies in the maker's form: folder listing, the maker test and the header checksum, the
// consistency of later files with the first, the slice table, multi-frame files, the summary cache written by a scan
// and used instead of one, and cancellation.
#include "core/KORLog.h"
#include "platform/Places.h"
#include "platform/SharedFolders.h"
#include "platform/WorkerPool.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/MakerFileFixture.h"
#include "volume/QuickDirCache.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/study/StudyHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using vx::test::ChecksumKind;
using vx::test::MakerFile;

// Makes the named folder under the sandbox's image root and returns its path. mkpath also succeeds
// on a folder that is already there, so two calls with the same name share one folder. Tests that
// write several studies therefore pass a different name or a running number for each.
QString StudyFolder(const QString& name = QStringLiteral("study"))
{
    const QString folder = vx::test::SandboxImageRoot() + u'/' + name;
    QDir().mkpath(folder);
    return folder;
}

// Reads the whole application log from the sandbox. A log that cannot be opened gives a null
// string, on which contains() is false and indexOf() is -1, so a check for a missing message also
// holds when no log was written.
QString LogText()
{
    QFile f(vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The program's slice table that a scan fills, held by a study host of the test's own.
class TableHost : public CStudyHost {
public:
    // The host registers itself for as long as it lives and takes itself off again when destroyed,
    // so that no later test reaches a table that is gone. A test that looks at the table declares
    // its host before it scans.
    TableHost() { SetStudyHost(this); }
    ~TableHost() override { SetStudyHost(nullptr); }
    SliceOrderEntry* GetSliceOrderTable() override { return m_table.data(); }

private:
    // The table gets its full row count here and is not resized afterwards, so the pointer from
    // GetSliceOrderTable stays valid for the host's lifetime.
    std::vector<SliceOrderEntry> m_table = std::vector<SliceOrderEntry>(kSliceOrderRows);
};

// Positions that grow with the file index, so that the sorted table runs backwards through the files.
double Ascending(int i) { return -20.0 + 0.25 * i; }

// Reader and record live on the heap so that a result can be returned by value: moving it hands
// over the pointers, while the addresses used during the scan stay the same.
struct ScanResult {
    std::unique_ptr<CWorkerThreadDicomRead> reader = std::make_unique<CWorkerThreadDicomRead>();
    std::unique_ptr<CStudyInfo> info = std::make_unique<CStudyInfo>();
    QStringList FileNames() const
    {
        QStringList names;
        // After a scan this list holds the accepted files with their full paths; their order is
        // kept, so the names can be compared with an expected list.
        for (const QString& p : *reader->m_paFiles)
            names << QFileInfo(p).fileName();
        return names;
    }
};

// Runs a whole-folder scan on the calling thread and hands back both objects for inspection. By
// default the summary cache is not used, so the headers are read from the files. The last argument
// of LoadDICOMHeaders is false here; the single-file test passes true.
ScanResult Scan(const QString& folder, bool useCache = false)
{
    ScanResult r;
    // The folder has to be set before the call below, which gets no path of its own.
    r.reader->m_szStudyFolder = folder;
    r.reader->LoadDICOMHeaders(r.info.get(), useCache, false);
    return r;
}

// Covers the plain case from end to end: the order of the slice table, its copy in the study host,
// the values put into the study record and the reader's own members, and the summary file left
// behind.
TEST(StudyReaderScan, StudyOfNSlicesIsSortedLargestPositionFirst)
{
    const QString folder = StudyFolder();
    MakerFile base;
    // The byte 0xFC is u umlaut in Latin-1. The escape ends by itself before the "l", which is not
    // a hexadecimal digit. Further down the name is expected as proper Unicode text, which shows
    // that the character set was applied.
    base.patientName = "M\xfcller^Hans";   // Latin-1
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 7, base, Ascending));
    TableHost host;
    SliceOrderEntry* appTable = GetStudyHost().GetSliceOrderTable();
    ASSERT_NE(appTable, nullptr);
    // The table starts out zeroed, so it is filled with nines first. Otherwise the zero expected
    // in row 7 could not show that the scan cleared the rows beyond the study.
    std::fill(appTable, appTable + kSliceOrderRows, SliceOrderEntry{9, 9, 9.0});

    ScanResult r = Scan(folder);
    CWorkerThreadDicomRead& reader = *r.reader;

    ASSERT_EQ(reader.m_nSliceCount, 7);
    EXPECT_EQ(r.info->m_nNumSlices, 7);
    ASSERT_EQ(reader.m_paFiles->size(), 7);
    for (int row = 0; row < 7; ++row) {
        // With seven files, row 0 must name file 6 at -20.0 + 0.25 * 6 = -18.5 and row 6 must name
        // file 0 at -20.0. nIndex is a place in m_paFiles, which itself stays in file order; only
        // the table is sorted.
        const SliceOrderEntry& e = reader.m_pSliceOrder[row];
        EXPECT_EQ(e.nIndex, 6 - row);
        EXPECT_DOUBLE_EQ(e.dPosition, Ascending(6 - row));
        EXPECT_EQ(QFileInfo(reader.m_paFiles->at(e.nIndex)).fileName(), QString::asprintf("%04d.dcm", 6 - row));
        EXPECT_EQ(appTable[row].nIndex, e.nIndex);
        EXPECT_DOUBLE_EQ(appTable[row].dPosition, e.dPosition);
    }
    EXPECT_EQ(appTable[7].nIndex, 0);   // zeroed beyond the study's rows
    // A timeout of 0 merely polls, so the event must already be signalled when LoadDICOMHeaders
    // returns.
    EXPECT_EQ(WaitForSingleObject(reader.m_hDoneEvent, 0), WAIT_OBJECT_0);

    EXPECT_EQ(r.info->m_nColumns, 16);
    EXPECT_EQ(r.info->m_nRows, 16);
    EXPECT_DOUBLE_EQ(r.info->m_dVoxelSize, 0.25);
    EXPECT_DOUBLE_EQ(r.info->m_dSliceThickness, 0.25);
    EXPECT_EQ(r.info->m_bMultiFrame, 0);
    EXPECT_EQ(r.info->m_csPatientName, QStringLiteral("Müller^Hans"));
    EXPECT_EQ(r.info->m_csCharacterSet, QStringLiteral("ISO_IR 100"));
    EXPECT_EQ(r.info->m_csManufacturer, QStringLiteral("Corvane"));
    EXPECT_EQ(r.info->m_csStudyDate, QStringLiteral("20240115"));
    EXPECT_EQ(r.info->m_csStudyTime, QStringLiteral("09:30:15"));
    EXPECT_DOUBLE_EQ(r.info->m_dPrivateValue1, -9999.0);
    EXPECT_EQ(reader.m_csPatientId, QStringLiteral("P-1"));
    EXPECT_EQ(reader.m_StudyText.m_szPatientId, QStringLiteral("P-1"));
    EXPECT_EQ(reader.m_StudyText.m_szPatientName, QStringLiteral("Müller^Hans"));
    EXPECT_EQ(reader.m_csStudyUid, QStringLiteral("2.16.840.572093.1.1"));
    // Two bytes for each sample: 16 * 16 * 2 = 512 bytes a slice and 3584 for the seven slices.
    EXPECT_EQ(reader.m_nVolumeBytes, 16 * 16 * 7 * 2);
    EXPECT_EQ(reader.m_nSliceBytes, 16 * 16 * 2);
    EXPECT_EQ(reader.m_szSpacingText, QStringLiteral("0.250000\\0.250000\\0.250000"));
    EXPECT_EQ(reader.m_nCompression, 0);
    // A size above 64 bytes tells a written summary from an empty file, which a later scan does
    // not accept in place of reading the folder.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/QuickDir7.bin")).size() > 64);
}

// Each change is made to all three files of a study, so the study loads whole or not at all. No
// file is left that could serve as an accepted first one.
TEST(StudyReaderScan, OnlyTheMakersAuthenticFilesLoad)
{
    struct Case {
        const char* name;
        std::function<void(MakerFile&)> change;
        int slices;
    };
    // The last three cases mark out the name test: case does not matter and text may follow the
    // name, as in "CORVANE Dental", but "Corvan", one letter short, is refused.
    const Case cases[] = {
        {"another maker", [](MakerFile& f) { f.manufacturer = "Acme Imaging"; }, 0},
        {"no manufacturer", [](MakerFile& f) { f.manufacturer.clear(); }, 0},
        {"checksum missing", [](MakerFile& f) { f.checksum = ChecksumKind::Missing; }, 0},
        {"checksum empty", [](MakerFile& f) { f.checksum = ChecksumKind::Empty; }, 0},
        {"checksum zero", [](MakerFile& f) { f.checksum = ChecksumKind::Zero; }, 0},
        {"checksum wrong", [](MakerFile& f) { f.checksum = ChecksumKind::Wrong; }, 0},
        {"header changed after the checksum",
         [](MakerFile& f) { f.editAfterChecksum = [](DcmDataset& ds) { ds.putAndInsertString(DCM_PatientID, "P-2"); }; },
         0},
        {"no patient ID anywhere", [](MakerFile& f) { f.patientId.clear(); }, 0},
        {"maker name in capitals and longer", [](MakerFile& f) { f.manufacturer = "CORVANE Dental"; }, 3},
        {"maker name in small letters", [](MakerFile& f) { f.manufacturer = "corvane"; }, 3},
        {"a shorter name", [](MakerFile& f) { f.manufacturer = "Corvan"; }, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so that the summary read back below is the one this
        // case's scan wrote.
        const QString folder = StudyFolder(QString::number(n++));
        MakerFile base;
        c.change(base);
        ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 3, base, Ascending));
        ScanResult r = Scan(folder);
        EXPECT_EQ(r.reader->m_nSliceCount, c.slices);
        EXPECT_EQ(r.info->m_nNumSlices, c.slices);
        EXPECT_EQ(r.reader->m_paFiles->size(), c.slices);
        // Every scan leaves its summary, also one of no slices.
        CWorkerThreadDicomRead cached;
        cached.m_szStudyFolder = folder;
        // Reading a summary succeeds even when it records no slices: the return value tells
        // whether it could be read, the slice count what it holds. Callers have to look at both.
        ASSERT_TRUE(cached.ReadQuickDir(false));
        EXPECT_EQ(cached.m_nSliceCount, c.slices);
    }
    // Rejected foreign or unauthentic files are dropped without a word; only unreadable files are logged.
    EXPECT_FALSE(LogText().contains(QStringLiteral("Dicom problem")));
}

// The first file sets the values that later files are compared with, but only once it is accepted.
// File 0 also differs in name and in size, 8 by 8; had any of that been kept from it, the three
// good files would disagree and be dropped as well.
TEST(StudyReaderScan, FirstFileWithoutPatientIdIsDroppedAndTheNextIsReadAsFirst)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 4, MakerFile(), Ascending, [](int i, MakerFile& f) {
        if (i == 0) {
            f.patientId.clear();
            f.patientName = "Other^Name";
            f.rows = f.columns = 8;
        }
    }));
    ScanResult r = Scan(folder);
    EXPECT_EQ(r.reader->m_nSliceCount, 3);
    EXPECT_EQ(r.FileNames(), (QStringList{"0001.dcm", "0002.dcm", "0003.dcm"}));
    EXPECT_EQ(r.info->m_csPatientName, QStringLiteral("Doe^Jane"));
    EXPECT_EQ(r.info->m_nColumns, 16);
    // Table rows refer to the accepted list.
    EXPECT_EQ(r.reader->m_pSliceOrder[0].nIndex, 2);
    // 0003.dcm is the third accepted file, hence index 2, yet it keeps the position it was written
    // with: -20.0 + 0.25 * 3 = -19.25. An index counted over the folder's files would have been 3
    // and would point past the end of the list.
    EXPECT_DOUBLE_EQ(r.reader->m_pSliceOrder[0].dPosition, Ascending(3));
}

// One file of four is changed, and the study must come out with three slices or four. Unlike a
// change to all files, this tests the comparison with values already taken from an accepted file.
TEST(StudyReaderScan, LaterFilesThatDisagreeWithTheFirstAreDropped)
{
    struct Case {
        const char* name;
        std::function<void(MakerFile&)> change;
        bool dropped;
    };
    // A missing value is not treated alike everywhere. Without slice thickness or pixel spacing a
    // file still counts as agreeing, whereas without patient ID or position it is dropped. The
    // acquisition time may differ between slices, the acquisition date may not. Some cases fail on
    // the value itself, such as a slope of 2 or a thickness of 0.
    const Case cases[] = {
        {"different slice thickness", [](MakerFile& f) { f.sliceThickness = 0.5; }, true},
        {"no slice thickness", [](MakerFile& f) { f.sliceThickness = NAN; }, false},
        {"different rows", [](MakerFile& f) { f.rows = 8; }, true},
        {"different modality", [](MakerFile& f) { f.modality = "MR"; }, true},
        {"different patient ID", [](MakerFile& f) { f.patientId = "P-2"; }, true},
        {"no patient ID", [](MakerFile& f) { f.patientId.clear(); }, true},
        {"different patient name", [](MakerFile& f) { f.patientName = "Doe^John"; }, true},
        {"different pixel spacing", [](MakerFile& f) { f.pixelSpacing = 0.3; }, true},
        {"different second spacing", [](MakerFile& f) { f.columnSpacing = 0.3; }, true},
        {"no pixel spacing", [](MakerFile& f) { f.pixelSpacing = NAN; }, false},
        {"different acquisition date", [](MakerFile& f) { f.acquisitionDate = "20240116"; }, true},
        {"different acquisition time", [](MakerFile& f) { f.acquisitionTime = "101010"; }, false},
        {"different study", [](MakerFile& f) { f.studyUid = "2.16.840.572093.9"; }, true},
        {"different series of the study", [](MakerFile& f) { f.seriesUid = "2.16.840.572093.1.3"; }, true},
        {"rescale slope 2", [](MakerFile& f) { f.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_RescaleSlope, "2"); }; }, true},
        {"rescale slope 1", [](MakerFile& f) { f.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_RescaleSlope, "1.0"); }; }, false},
        {"32 bits allocated", [](MakerFile& f) { f.edit = [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_BitsAllocated, 32); }; }, true},
        {"zero thickness", [](MakerFile& f) { f.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_SliceThickness, "0"); }; }, true},
        {"negative second spacing", [](MakerFile& f) { f.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_PixelSpacing, "0.25\\-0.25"); }; }, true},
        {"spacing not a number", [](MakerFile& f) { f.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_PixelSpacing, "nan\\0.25"); }; }, true},
        {"position with one separator", [](MakerFile& f) { f.imagePosition = "0\\5"; }, true},
        {"no position", [](MakerFile& f) { f.imagePosition.clear(); }, true},
        {"position as one value", [](MakerFile& f) { f.imagePosition = "-35.5"; }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = StudyFolder(QString::number(n++));
        // The third file is the one changed, so files 0 and 1 have already set the values to
        // compare with, and file 3 shows that the scan goes on after a refusal.
        ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 4, MakerFile(), Ascending, [&](int i, MakerFile& f) {
            if (i == 2)
                c.change(f);
        }));
        ScanResult r = Scan(folder);
        EXPECT_EQ(r.reader->m_nSliceCount, c.dropped ? 3 : 4);
        // The count alone could be right with the wrong file missing, so the name is checked too.
        EXPECT_EQ(r.FileNames().contains(QStringLiteral("0002.dcm")), !c.dropped);
    }
}

// Header values the volume cannot be built from refuse the file with the reader's warning, also as the first (or
// only) file; a folder holding two series keeps the first file's.
TEST(StudyReaderScan, UnusableHeaderValuesAndOtherSeriesAreLeftOut)
{
    const QString single = StudyFolder(QStringLiteral("slope"));
    MakerFile sloped;
    sloped.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_RescaleSlope, "2"); };
    ASSERT_TRUE(vx::test::WriteMakerStudy(single, 1, sloped, Ascending));
    EXPECT_EQ(Scan(single).reader->m_nSliceCount, 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Dicom problem: LoadDICOMStructures loadFile status is bad for ")));

    const QString mixed = StudyFolder(QStringLiteral("mixed"));
    // Files 1 and 3 get the other series, leaving 0, 2 and 4 of the first file's series. As the
    // two series alternate, the scan cannot simply stop at the first file that does not belong.
    ASSERT_TRUE(vx::test::WriteMakerStudy(mixed, 5, MakerFile(), Ascending, [](int i, MakerFile& f) {
        if (i % 2 == 1)
            f.seriesUid = "2.16.840.572093.1.7";
    }));
    ScanResult r = Scan(mixed);
    EXPECT_EQ(r.reader->m_nSliceCount, 3);
    EXPECT_EQ(r.FileNames(), (QStringList{"0000.dcm", "0002.dcm", "0004.dcm"}));
    EXPECT_TRUE(LogText().contains(QStringLiteral("of another series")));
}

// The expected positions are -35.5 (third of three values), -12.25 (the single value) and 3 (third
// of four). Sorted from the largest down, they reverse the order of the files. Two values, as in
// "0\5" in the test of disagreeing files, are refused.
TEST(StudyReaderScan, PositionIsTheThirdValueOrTheOnlyOne)
{
    const QString folder = StudyFolder();
    const char* positions[] = {"10\\20\\-35.5", "-12.25", "1\\2\\3\\4"};
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 3, MakerFile(), Ascending,
                                          [&](int i, MakerFile& f) { f.imagePosition = positions[i]; }));
    ScanResult r = Scan(folder);
    ASSERT_EQ(r.reader->m_nSliceCount, 3);
    EXPECT_DOUBLE_EQ(r.reader->m_pSliceOrder[0].dPosition, 3.0);
    EXPECT_DOUBLE_EQ(r.reader->m_pSliceOrder[1].dPosition, -12.25);
    EXPECT_DOUBLE_EQ(r.reader->m_pSliceOrder[2].dPosition, -35.5);
    // A slice without three coordinates leaves the stack's shear unmeasured: no slice is moved by a guess.
    EXPECT_FALSE(r.reader->m_SliceShear.sheared);
    EXPECT_TRUE(r.reader->OrderedSlicePositions().empty());
}

// In each row the first three numbers are written to the file and the next three are expected from
// the reader.
TEST(StudyReaderScan, SpacingsStandInForEachOther)
{
    struct Case {
        const char* name;
        double spacing, second, thickness;
        double voxel, column, slice;
        const char* date;
    };
    // A missing thickness takes the pixel spacing, 0.25, not the second spacing of 0.3. A missing
    // pixel spacing takes the thickness, 0.4, for both directions. NAN leaves the value out of the
    // file.
    const Case cases[] = {
        {"all given", 0.25, 0.3, 0.4, 0.25, 0.3, 0.4, "20240115"},
        {"no thickness", 0.25, 0.3, NAN, 0.25, 0.3, 0.25, "20240115"},
        {"no spacing", NAN, NAN, 0.4, 0.4, 0.4, 0.4, "20240115"},
        // Accepted with its spacings at 0, and its date and time are not read.
        {"neither", NAN, NAN, NAN, 0.0, 0.0, 0.0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = StudyFolder(QString::number(n++));
        MakerFile f;
        f.pixelSpacing = c.spacing;
        f.columnSpacing = c.second;
        f.sliceThickness = c.thickness;
        // The file is written directly and not through WriteMakerStudy, which takes its positions
        // from Ascending, so a position is given here to leave the spacings as the one thing that
        // varies.
        f.imagePosition = vx::test::PositionText(2.0);
        ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/0000.dcm"), f));
        ScanResult r = Scan(folder);
        ASSERT_EQ(r.reader->m_nSliceCount, 1);
        EXPECT_DOUBLE_EQ(r.reader->m_dVoxelSize, c.voxel);
        EXPECT_DOUBLE_EQ(r.reader->m_dColumnSpacing, c.column);
        EXPECT_DOUBLE_EQ(r.reader->m_dSliceThickness, c.slice);
        EXPECT_DOUBLE_EQ(r.info->m_dSliceThickness, c.slice);
        EXPECT_EQ(r.info->m_csStudyDate, QString::fromLatin1(c.date));
    }
}

// For the modality DX a missing position does not refuse the file, as it does for the slices of
// the fixture's default modality; the position becomes 0. The voxel size of 0.1 comes from the
// imager pixel spacing set below.
TEST(StudyReaderScan, RadiographWithoutPositionTakesRowZero)
{
    const QString folder = StudyFolder();
    MakerFile f;
    f.modality = "DX";
    f.edit = [](DcmDataset& ds) { ds.putAndInsertString(DCM_ImagerPixelSpacing, "0.1\\0.1"); };
    ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/PAN.dcm"), f));
    ScanResult r = Scan(folder);
    ASSERT_EQ(r.reader->m_nSliceCount, 1);
    EXPECT_DOUBLE_EQ(r.reader->m_pSliceOrder[0].dPosition, 0.0);
    EXPECT_DOUBLE_EQ(r.reader->m_dVoxelSize, 0.1);
}

// One file holds the whole stack here, so the table is built from the frame count and the
// thickness and not from a position per file. It runs once uncompressed and once with lossless
// JPEG, each in its own folder named by the number of the transfer syntax.
TEST(StudyReaderScan, MultiFrameFileGivesOneRowPerFrame)
{
    for (E_TransferSyntax xfer : {EXS_LittleEndianExplicit, EXS_JPEGProcess14SV1}) {
        SCOPED_TRACE(DcmXfer(xfer).getXferName());
        const QString folder = StudyFolder(QString::number(int(xfer)));
        MakerFile f;
        f.rows = f.columns = 4;
        f.frames = 400;
        f.sliceThickness = 0.2;
        f.xfer = xfer;
        f.sopUid = "2.16.840.572093.7.7";
        ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/RAW"), f));
        ScanResult r = Scan(folder);
        CWorkerThreadDicomRead& reader = *r.reader;
        ASSERT_EQ(reader.m_nSliceCount, 400);
        EXPECT_EQ(r.info->m_nNumSlices, 400);
        EXPECT_EQ(r.info->m_bMultiFrame, 1);
        EXPECT_TRUE(reader.m_bMultiFrame);
        EXPECT_EQ(reader.m_nFrames, 400);
        EXPECT_EQ(r.info->m_csInstanceUid, QStringLiteral("2.16.840.572093.7.7"));
        // The volume size counts decoded samples, 4 * 4 * 400 * 2 = 12800 bytes, and is the same
        // for the JPEG file.
        EXPECT_EQ(reader.m_nVolumeBytes, 4 * 4 * 400 * 2);
        EXPECT_EQ(reader.m_nCompression, xfer == EXS_JPEGProcess14SV1 ? 1 : 0);
        // Frame order, not sorted.
        EXPECT_EQ(reader.m_pSliceOrder[0].nIndex, 0);
        EXPECT_DOUBLE_EQ(reader.m_pSliceOrder[0].dPosition, 0.0);
        EXPECT_EQ(reader.m_pSliceOrder[399].nIndex, 399);
        // Frame n lies at n times the thickness: 399 * 0.2 = 79.8. The comparison allows a small
        // tolerance because 0.2 has no exact binary form.
        EXPECT_NEAR(reader.m_pSliceOrder[399].dPosition, 79.8, 1e-9);

        // A second reader that sees just the summary must arrive at the same frame table. The
        // multi-frame flag has to be stored with it, since the table runs upwards here instead of
        // from the largest position down.
        CWorkerThreadDicomRead cached;
        cached.m_szStudyFolder = folder;
        ASSERT_TRUE(cached.ReadQuickDir(false));
        EXPECT_EQ(cached.m_nSliceCount, 400);
        EXPECT_TRUE(cached.m_bMultiFrame);
        EXPECT_NEAR(cached.m_pSliceOrder[399].dPosition, 79.8, 1e-9);
    }
}

// The file is refused for its missing patient ID although it announces ten frames. Neither that
// count nor the multi-frame flag may remain in the record or in the summary, or slices would be
// reported that no accepted file provides.
TEST(StudyReaderScan, DroppedMultiFrameFirstFileLeavesNoFrames)
{
    const QString folder = StudyFolder();
    MakerFile f;
    f.rows = f.columns = 4;
    f.frames = 10;
    f.patientId.clear();
    ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/RAW"), f));
    ScanResult r = Scan(folder);
    EXPECT_EQ(r.reader->m_nSliceCount, 0);
    EXPECT_EQ(r.info->m_nNumSlices, 0);
    EXPECT_EQ(r.info->m_bMultiFrame, 0);
    CWorkerThreadDicomRead cached;
    cached.m_szStudyFolder = folder;
    ASSERT_TRUE(cached.ReadQuickDir(true));
    EXPECT_EQ(cached.m_nSliceCount, 0);
}

TEST(StudyReaderScan, NeverMoreRowsThanTheSliceTableHolds)
{
    // A multi-frame file with more frames than the table has rows is refused.
    {
        const QString folder = StudyFolder(QStringLiteral("frames"));
        MakerFile f;
        // One pixel a frame keeps the file small; just the number of frames matters.
        f.rows = f.columns = 1;
        f.frames = kSliceOrderRows + 1;
        ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/RAW"), f));
        EXPECT_EQ(Scan(folder).reader->m_nSliceCount, 0);
    }
    // A 5001st file is left out.
    const QString folder = StudyFolder(QStringLiteral("files"));
    MakerFile f;
    f.rows = f.columns = 1;
    // The files are numbered 0 to 5000, and number 5000 has the largest position, 1230.0. Row 0
    // must nevertheless name file 4999 at 1229.75, so the limit applies in list order while files
    // are accepted, before the table is sorted. It does not pick the 5000 largest positions.
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, kSliceOrderRows + 1, f, Ascending));
    ScanResult r = Scan(folder);
    EXPECT_EQ(r.reader->m_nSliceCount, kSliceOrderRows);
    EXPECT_EQ(r.reader->m_paFiles->size(), kSliceOrderRows);
    EXPECT_EQ(r.reader->m_pSliceOrder[0].nIndex, kSliceOrderRows - 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("more than 5000 slices")));
    CWorkerThreadDicomRead cached;
    cached.m_szStudyFolder = folder;
    // The summary of a study that fills the table completely must still be readable, with its full
    // count.
    ASSERT_TRUE(cached.ReadQuickDir(false));
    EXPECT_EQ(cached.m_nSliceCount, kSliceOrderRows);
}

TEST(StudyReaderScan, LastFileMustHoldTheSamplesItsHeaderAnnounces)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 3, MakerFile(), Ascending, [](int i, MakerFile& f) {
        if (i == 2)
            f.editAfterChecksum = [](DcmDataset& ds) {
                // These are 128 samples where the header's 16 rows and 16 columns call for 256.
                // The toolkit copies the array into the element, so the vector may end with the
                // lambda.
                std::vector<Uint16> half(8 * 16);
                ds.putAndInsertUint16Array(DCM_PixelData, half.data(), half.size());
            };
    }));
    ScanResult r = Scan(folder);
    EXPECT_EQ(r.reader->m_nSliceCount, 2);
    EXPECT_FALSE(r.FileNames().contains(QStringLiteral("0002.dcm")));
}

// Compression changes how the files are read, not the size of the volume: 16 * 16 * 3 * 2 = 1536
// bytes, as for uncompressed slices.
TEST(StudyReaderScan, CompressedStudyLoads)
{
    const QString folder = StudyFolder();
    MakerFile base;
    base.xfer = EXS_JPEGProcess14SV1;
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 3, base, Ascending));
    ScanResult r = Scan(folder);
    EXPECT_EQ(r.reader->m_nSliceCount, 3);
    EXPECT_EQ(r.reader->m_nCompression, 1);
    EXPECT_EQ(r.reader->m_nVolumeBytes, 16 * 16 * 3 * 2);
}

TEST(StudyReaderScan, UnreadableFilesAreLoggedAndSkipped)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 2, MakerFile(), Ascending));
    QFile junk(folder + QStringLiteral("/notes"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 300 bytes are enough to reach past the 128-byte preamble and the four magic bytes after it,
    // so the file is refused for its wrong magic and not for being short.
    junk.write(QByteArray(300, 'x'));
    junk.close();
    QFile cut(folder + QStringLiteral("/0003.dcm"));
    QFile whole(folder + QStringLiteral("/0000.dcm"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(200));   // the preamble, "DICM" and part of the meta information
    cut.close();

    ScanResult r = Scan(folder);
    // Both good slices load in spite of the two bad files. The messages below differ because the
    // cut file has a proper magic number and fails later, when the toolkit loads it.
    EXPECT_EQ(r.reader->m_nSliceCount, 2);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Dicom problem: LoadDICOMStructures failed to find DICOM magic number ")
                             + folder + QStringLiteral("/notes")));
    EXPECT_TRUE(log.contains(QStringLiteral("Dicom problem: LoadDICOMStructures loadFile status is bad for ") + folder
                             + QStringLiteral("/0003.dcm")));
}

// The headers are read a batch of files ahead on the worker pool: files refused on either side of a batch's edge
// leave the others in list order, each refusal logged as the scan reaches it.
TEST(StudyReaderScan, FilesReadAheadAreScannedInListOrder)
{
    // Four files for each thread of the pool is taken as one batch. The file numbers below are
    // placed around that edge, so this line has to follow the reader if its batch size changes;
    // otherwise the test no longer looks at the edges.
    const int batch = 4 * vx::WorkerPool::Shared().Threads();
    const int count = 2 * batch + 3;
    const QString folder = StudyFolder();
    // With eight threads, for example, a batch is 32 files and the study has 67. Files 1, 31 and
    // 64 get a wrong checksum and files 32 and 66 become junk, so refusals fall on both sides of
    // each edge and at the very end, and 62 files remain.
    const std::set<int> unauthentic = {1, batch - 1, 2 * batch};
    const std::set<int> junk = {batch, count - 1};
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, count, MakerFile(), Ascending, [&](int i, MakerFile& f) {
        if (unauthentic.count(i))
            f.checksum = ChecksumKind::Wrong;
    }));
    // The junk replaces files already written, so these keep their names and their places in the
    // list. Each QFile closes at the end of its turn, which puts the bytes on disk before the scan
    // starts.
    for (int i : junk) {
        QFile file(folder + QString::asprintf("/%04d.dcm", i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(300, 'x'));
    }

    ScanResult r = Scan(folder);
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        if (!unauthentic.count(i) && !junk.count(i))
            expected << QString::asprintf("%04d.dcm", i);
    }
    EXPECT_EQ(r.FileNames(), expected);
    EXPECT_EQ(r.reader->m_nSliceCount, expected.size());
    // The slice table names each accepted file by its place in the list; the positions grow with the file index.
    for (int k = 0; k < r.reader->m_nSliceCount; ++k)
        EXPECT_EQ(r.reader->m_pSliceOrder[k].nIndex, r.reader->m_nSliceCount - 1 - k) << k;
    const QString log = LogText();
    const QString notDicom = QStringLiteral("Dicom problem: LoadDICOMStructures failed to find DICOM magic number ");
    const qsizetype first = log.indexOf(notDicom + folder + QString::asprintf("/%04d.dcm", batch));
    const qsizetype last = log.indexOf(notDicom + folder + QString::asprintf("/%04d.dcm", count - 1));
    // indexOf gives -1 for a missing message. These two checks together therefore prove that both
    // messages are there and that the one for the earlier file comes first.
    EXPECT_GE(first, 0);
    EXPECT_GT(last, first);
}

// Files are looked at before the toolkit reads them: a deflated data set is refused, whether its meta information is
// read from the file's first bytes or is too long for them and left to the toolkit.
TEST(StudyReaderScan, DeflatedDataSetsAreRefusedWhereverTheMetaInformationEnds)
{
    struct Case {
        const char* name;
        E_TransferSyntax xfer;
        bool longMeta;   // meta information beyond the first 4 KiB of the file
        int slices;
    };
    const Case cases[] = {
        {"explicit little endian", EXS_LittleEndianExplicit, false, 3},
        {"explicit little endian, long meta information", EXS_LittleEndianExplicit, true, 3},
        {"deflated", EXS_DeflatedLittleEndianExplicit, false, 2},
        {"deflated, long meta information", EXS_DeflatedLittleEndianExplicit, true, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = StudyFolder(QStringLiteral("meta") + QString::number(n++));
        // Just the middle file takes the case's transfer syntax. The other two load in every case,
        // so a refused file gives 2 slices and not 0.
        ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 3, MakerFile(), Ascending,
                                              [&](int i, MakerFile& f) { f.xfer = i == 1 ? c.xfer : f.xfer; }));
        const QString second = folder + QStringLiteral("/0001.dcm");
        // The meta information is made long by loading the finished file and saving it again with
        // 5000 bytes of private information. That element needs its creator UID beside it. The
        // data set keeps its transfer syntax.
        if (c.longMeta) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(OFFilename(QFile::encodeName(second).constData())).good());
            DcmMetaInfo* meta = file.getMetaInfo();
            const std::vector<Uint8> information(5000, 0x41);
            ASSERT_TRUE(meta->putAndInsertString(DCM_PrivateInformationCreatorUID, "1.2.3.4").good());
            ASSERT_TRUE(meta->putAndInsertUint8Array(DCM_PrivateInformation, information.data(), 5000).good());
            ASSERT_TRUE(file.saveFile(OFFilename(QFile::encodeName(second).constData()), c.xfer, EET_UndefinedLength,
                                      EGL_recalcGL, EPD_noChange, 0, 0, EWM_fileformat)
                            .good());
            QFile written(second);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            // The preamble takes 128 bytes and the magic number four. The group length element
            // follows at 132 with tag, type and length in eight bytes, so its four-byte value
            // fills bytes 140 to 143, and 144 bytes are just enough to hold it.
            const QByteArray head = written.read(144);
            ASSERT_EQ(head.size(), 144);
            // The value is stored with the lowest byte first, and the lower two bytes suffice for
            // lengths up to 65535. The bytes 0x50 and 0x14, for example, give 80 + 20 * 256 =
            // 5200.
            const auto groupLength = static_cast<std::uint32_t>(static_cast<unsigned char>(head[140]))
                                     | static_cast<std::uint32_t>(static_cast<unsigned char>(head[141])) << 8;
            // Makes sure that the meta information really runs past the first 4 KiB. Without this
            // check a shorter one would quietly repeat the case before it.
            ASSERT_GT(groupLength, 4096u);
        }
        ScanResult r = Scan(folder);
        EXPECT_EQ(r.reader->m_nSliceCount, c.slices);
        // Compares two truth values, so the message must appear when the file is refused and must
        // be absent when it loads.
        EXPECT_EQ(LogText().contains(QStringLiteral("Dicom problem: ") + second
                                     + QStringLiteral(" holds a deflated data set, which is not read")),
                  c.slices == 2);
    }
}

TEST(StudyReaderScan, SingleFileModeReadsOneFileAndFillsOnlyItsPartOfTheRecord)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 2, MakerFile(), Ascending, [](int, MakerFile& f) {
        f.edit = [](DcmDataset& ds) {
            ds.putAndInsertString(DCM_DeviceSerialNumber, "SN-42");
            ds.putAndInsertString(DCM_ReferringPhysicianName, "Dr^Who");
            ds.putAndInsertString(DcmTag(0x0019, 0x1050, EVR_DS), "12.5");
        };
    }));
    // Reader and record are set up by hand because Scan() runs the whole-folder mode and does not
    // set a current file.
    CWorkerThreadDicomRead reader;
    CStudyInfo info;
    reader.m_szStudyFolder = folder;
    reader.m_szCurrentFile = folder + QStringLiteral("/0001.dcm");
    // With the last argument true, the file in m_szCurrentFile is read instead of the whole
    // folder, so it must be set beforehand. The slice count is 1 although the folder holds two
    // files.
    reader.LoadDICOMHeaders(&info, false, true);
    EXPECT_EQ(reader.m_nSliceCount, 1);
    EXPECT_EQ(reader.m_csPatientName, QStringLiteral("Doe^Jane"));
    EXPECT_EQ(info.m_csDeviceSerial, QStringLiteral("SN-42"));
    EXPECT_EQ(info.m_csReferringPhysician, QStringLiteral("Dr^Who"));
    EXPECT_DOUBLE_EQ(info.m_dPrivateValue1, 12.5);
    EXPECT_EQ(info.m_csManufacturer, QStringLiteral("Corvane"));
    // In this mode the patient's name goes to the reader's own member and not to the record. Name,
    // slice count and columns of the record keep their initial values, so a caller must not take
    // them from it.
    EXPECT_TRUE(info.m_csPatientName.isEmpty());
    EXPECT_EQ(info.m_nNumSlices, 0);
    EXPECT_EQ(info.m_nColumns, 0);
    // A summary written now would describe one file of two, and a later scan using the cache would
    // take it for the whole study.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/QuickDir7.bin")));
}

// Follows the summary through its life: written by a scan, used in place of the next one even
// though the folder has changed, then emptied and written anew.
TEST(StudyReaderScan, CacheReplacesTheScanUntilTheWriterEmptiesIt)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 5, MakerFile(), Ascending));
    ASSERT_EQ(Scan(folder).reader->m_nSliceCount, 5);

    // A new file is not seen while the cache stands.
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder + QStringLiteral("/more"), 1, MakerFile(), Ascending));
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/more/0000.dcm"), folder + QStringLiteral("/0005.dcm")));
    ScanResult cached = Scan(folder, true);
    // Five slices and not six show that the summary was used and the folder was not read.
    EXPECT_EQ(cached.reader->m_nSliceCount, 5);
    EXPECT_DOUBLE_EQ(cached.reader->m_pSliceOrder[0].dPosition, Ascending(4));   // sorted again after reading
    EXPECT_EQ(cached.reader->m_csPatientId, QStringLiteral("P-1"));

    // The writer leaves an empty cache: the next scan reads the folder and writes it anew.
    QFile empty(folder + QStringLiteral("/QuickDir7.bin"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    empty.close();
    ScanResult rescanned = Scan(folder, true);
    // Six slices now include 0005.dcm, which shows that an empty summary is not taken for a study
    // without slices.
    EXPECT_EQ(rescanned.reader->m_nSliceCount, 6);
    EXPECT_GT(QFileInfo(folder + QStringLiteral("/QuickDir7.bin")).size(), 64);
    EXPECT_EQ(Scan(folder, true).reader->m_nSliceCount, 6);
}

// The scan runs on the test's own thread. The worker thread exists but stays suspended, so it
// cannot touch the reader meanwhile.
TEST(StudyReaderScan, CancelledScanStopsAtOnceAndWritesNoCache)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 3, MakerFile(), Ascending));
    CWorkerThreadDicomRead reader(WorkerThreadProc);
    ASSERT_TRUE(reader.CreateThread(CREATE_SUSPENDED));
    // No cancel method is called: the suspended worker thread with its raised priority is the
    // whole setup that makes the scan below end as cancelled. It has to be in place before the
    // scan starts.
    reader.SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    CStudyInfo info;
    reader.m_szStudyFolder = folder;
    reader.LoadDICOMHeaders(&info, false, false);
    EXPECT_TRUE(reader.m_bCancelled);
    // After a cancelled scan the count is that of the files listed, none of which need have been
    // checked, so m_bCancelled has to be looked at before the count is used.
    EXPECT_EQ(reader.m_nSliceCount, 3);   // the files still listed
    // The event is signalled after a cancelled scan too, so that a thread waiting for the end of
    // the scan does not wait for ever.
    EXPECT_EQ(WaitForSingleObject(reader.m_hDoneEvent, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/QuickDir7.bin")));
    // The thread must run to its end before the reader and the record, both local, are destroyed.
    // The wait is limited to five seconds, so a thread that hangs fails the test instead of
    // blocking it.
    reader.ResumeThread();
    EXPECT_EQ(WaitForSingleObject(reader.m_hThread, 5000), WAIT_OBJECT_0);
}

// The study folder this workstation holds (its work-up lock's) renamed, and another study put under its name, before
// the scan: nothing of the other study is read in its stead, and nothing is written into it.
TEST(StudyReaderScan, AHeldStudyFolderReplacedByAnotherIsNotReadInItsStead)
{
    const QString held = StudyFolder(QStringLiteral("held"));
    const QString other = StudyFolder(QStringLiteral("other"));
    ASSERT_TRUE(vx::test::WriteMakerStudy(held, 3, MakerFile(), Ascending));
    ASSERT_TRUE(vx::test::WriteMakerStudy(other, 5, MakerFile(), Ascending));
    // A descriptor belongs to the folder itself and not to its name, so it still refers to the
    // same folder after the renames below. O_DIRECTORY makes the call fail on anything but a
    // folder.
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The hold is a named object and so lasts through both scans. The test closes its own
    // descriptor straight afterwards, so the hold cannot depend on that one staying open.
    const vx::HeldFolder hold(held, fd);
    ::close(fd);
    // The held folder has to move away first, since the other one can take the name only when it
    // is free.
    ASSERT_TRUE(QDir().rename(held, held + QStringLiteral("-away")));
    ASSERT_TRUE(QDir().rename(other, held));

    ScanResult r = Scan(held);
    EXPECT_TRUE(r.reader->m_bStudyFolderSwapped);
    // The different sizes tell the outcomes apart: 5 would mean the other study was read, 3 the
    // original one, and 0 is neither.
    EXPECT_EQ(r.reader->m_nSliceCount, 0);
    EXPECT_TRUE(r.reader->m_paFiles->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(held + QStringLiteral("/QuickDir7.bin")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("nothing of it is read")));

    // Where nothing is held, the folder at the path is read, once opened, as one.
    ScanResult free = Scan(held + QStringLiteral("-away"));
    EXPECT_FALSE(free.reader->m_bStudyFolderSwapped);
    EXPECT_EQ(free.reader->m_nSliceCount, 3);
}

TEST(StudyReaderScan, CacheThatCannotBeWrittenIsReported)
{
    const QString folder = StudyFolder();
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 1, MakerFile(), Ascending));
    // A folder under the summary's name cannot be opened for writing whatever the user's rights
    // are, so the failure also comes about when the tests run as root.
    QDir().mkpath(folder + QStringLiteral("/QuickDir7.bin"));   // a folder in the way
    vx::test::ScriptedUi ui;
    // The answer is queued before the scan, which asks its question while it runs.
    ui.Answer(IDOK);
    // Failing to write the summary does not spoil the scan: the slice is loaded all the same.
    EXPECT_EQ(Scan(folder).reader->m_nSliceCount, 1);
    // Exactly one message is expected. The check has to stop the test on failure, as the lines
    // below read the last message.
    ASSERT_EQ(ui.Count(), 1u);
    // The text itself names the file and says what it means: a caption may not be shown.
    EXPECT_TRUE(ui.Last().text.contains(folder + QStringLiteral("/QuickDir7.bin"))) << ui.Last().text.toStdString();
    EXPECT_TRUE(ui.Last().text.contains(QStringLiteral("work-ups of this study cannot be saved")));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Cannot write to the file. Is disk full or Write-Protected?"));
}

} // namespace

TEST(StudyReaderFolder, ListSkipsTheViewersOwnFilesAndKnownNonImageFiles)
{
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/listed");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two of the seven names may remain. The others stand for the viewer's own files, a text file
    // with its ending in capitals, the DICOMDIR index and a hidden file. The files are created
    // empty, so the listing has to judge them by name and cannot go by their content.
    for (const char* name : {"0001.dcm", "0002", "Workup.lock", "notes.TXT", "DICOMDIR", ".hidden", "QuickDir.bin"}) {
        QFile f(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList files;
    EXPECT_EQ(2, CWorkerThreadDicomRead::ListDICOMFiles(folder, false, files));
    // Sorted first, so that the comparison does not depend on the order in which the folder was
    // listed.
    files.sort();
    EXPECT_EQ(QStringList({folder + QStringLiteral("/0001.dcm"), folder + QStringLiteral("/0002")}), files);
}
