// The study-info worker and its cache "LoadStatus/StudyStatus.bin": written after a first load, read on the next one
// without the volume, older versions, a cache for another number of files, the study's work-ups (always kept), the
// slice table's rows, and a stop while the worker waits for the raw data.
#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "mainwnd/WorkerThreadGetStudyInfo.h"
#include "platform/Sync.h"
#include "tests/app/StudyLoadFixture.h"
#include "tests/support/MakerFileFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ui/AppState.h"
#include "volume/StudyStatusFile.h"
#include "volume/study/StudySummary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The main window's event between the two loaders, held open for the test.
class StudyInfoLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        // The event is manual-reset and starts signalled, so a test that does not call ResetEvent
        // gets a worker that passes the wait at once. RowsTakeOnlyFilesOfTheListFromTheSliceTable
        // depends on this: it waits for the thread without setting the event.
        m_hEvent = CreateEvent(nullptr, TRUE, TRUE, QString::fromUtf16(kRawdataLoadingStatusEventName));
        ASSERT_NE(m_hEvent, nullptr);
    }
    void TearDown() override
    {
        // Set before closing, so that a worker still waiting when a failed assertion ended the
        // test early is let go.
        SetEvent(m_hEvent);
        CloseHandle(m_hEvent);
        vx::test::ResetApplicationState();
    }

    // One study load as the main window runs it: the event reset, the study-info worker started, the raw data loaded,
    // the event set, the study-info worker waited for.
    void LoadStudy(CStudySummary& summary, QStringList* rows = nullptr)
    {
        // The reset has to come before the worker starts; with the event still signalled from
        // SetUp or from an earlier load, the worker could go on before the raw data is in.
        ResetEvent(m_hEvent);
        CWorkerThreadGetStudyInfo* info = vx::test::StartStudyInfo(&summary);
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(vx::test::RunRawDataLoad());
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        // The volume state is checked before this, so the worker is released to a loaded volume
        // and not to a failed load.
        SetEvent(m_hEvent);
        ASSERT_TRUE(vx::test::WaitForThread(info->m_hThread));
        // The names are copied out here because the rows belong to the worker object, which is
        // deleted below.
        if (rows) {
            rows->clear();
            for (int r = 0; r < info->m_nSliceRows; ++r)
                rows->append(info->m_aSliceRows[static_cast<std::size_t>(r)].szName);
        }
        DeleteWorkerThread(info);
    }

    HANDLE m_hEvent = nullptr;
};

QString StatusPath(const QString& folder)
{
    return folder + QStringLiteral("/LoadStatus/StudyStatus.bin");
}

// A file that is missing or cannot be opened gives the same empty array as an empty file. Callers
// need no check of their own, since DecodeStudyStatus refuses empty input.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the missing parent folders first, so callers can write into LoadStatus before it exists.
// An existing file is truncated, and a short write counts as failure.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Work-up folders 000 to `last`, each holding one file.
void MakeWorkups(const QString& folder, int last)
{
    for (int n = 0; n <= last; ++n) {
        const QString workup = folder + QStringLiteral("/LoadStatus/Workup") + QString::number(n).rightJustified(3, u'0');
        ASSERT_TRUE(WriteAll(workup + QStringLiteral("/PreviewScreen.bin"), QByteArray("state ") + QByteArray::number(n)));
    }
}

// Checks what MakeWorkups wrote, with `last` included in both: 3 means Workup000 to Workup003. A
// deleted file fails as well as a changed one, because ReadAll then returns an empty array, which
// differs from "state n".
bool WorkupsIntact(const QString& folder, int last)
{
    for (int n = 0; n <= last; ++n) {
        const QString file = folder + QStringLiteral("/LoadStatus/Workup") + QString::number(n).rightJustified(3, u'0')
                             + QStringLiteral("/PreviewScreen.bin");
        if (ReadAll(file) != QByteArray("state ") + QByteArray::number(n))
            return false;
    }
    return true;
}

// A folder of `count` files "NNNN.dcm" that only the listing looks at.
QString ListedFolder(int count)
{
    // The one-byte contents cannot be loaded as slices, so tests on this folder either stop at
    // PrepareStudyInfo or put the study description into theApp themselves. The function returns a
    // value, which rules out ASSERT_TRUE, hence EXPECT_TRUE below.
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/listed");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(WriteAll(folder + QString::asprintf("/%04d.dcm", i), "x"));
    return folder;
}

// Fills the summary with values that differ from field to field, so that an item read from the
// wrong place shows up in the comparisons. Row positions fall by 0.3 from 30.0: three slices give
// 30.0, 29.7 and 29.4.
StudyStatusContents SampleContents(int slices)
{
    StudyStatusContents c;
    CStudySummary& s = c.summary;
    s.m_csPatientName = QStringLiteral("Cached^Name");
    s.m_csCharacterSet = QStringLiteral("ISO_IR 100");
    s.m_nNumSlices = slices;
    s.m_dVoxelSize = 0.25;
    s.m_dColumnSpacing = 0.26;
    s.m_dSliceThickness = 0.3;
    s.m_dPrivateValue1 = 12.5;
    s.m_dPrivateValue2 = -3.0;
    s.m_sMinValue = -1000;
    s.m_sMaxValue = 3071;
    s.m_nColumns = 16;
    s.m_nRows = 8;
    s.m_csScanner = QStringLiteral("Corvane Vexa 9");
    s.m_sMinValueAtLoad = -1000;
    s.m_nVolumeBytes = 16 * 8 * slices * 2;
    s.m_csStudyDate = QStringLiteral("20240115");
    s.m_csModelName = QStringLiteral("Vexa 9");
    s.m_csInstanceUid = QStringLiteral("2.16.840.1");
    for (int i = 0; i < slices; ++i) {
        c.rowNames.append(QString::asprintf("%04d.dcm", i));
        c.rowPositions.push_back(30.0 - 0.3 * i);
    }
    return c;
}

// The bytes of a version 2.0 file: the 3.0 layout with the older title, cut after `keepAfterMinMax` bytes of the
// items that follow the volume size (0: none of them).
QByteArray Version2File(const StudyStatusContents& contents, qsizetype keepAfterVolumeBytes)
{
    QByteArray bytes = EncodeStudyStatus(contents);
    // The older title is also 33 bytes long, so the replacement moves none of the bytes behind it.
    bytes.replace(0, 33, QByteArray("Lumora Studyinfo file Version 2.0"));
    // Items 21 to 24: two doubles, the character set line and the final byte.
    const qsizetype tail = 16 + contents.summary.m_csCharacterSet.toUtf8().size() + 1 + 1;
    // For "ISO_IR 100" the tail is 16 + 10 + 1 + 1 = 28 bytes. Keeping 0 chops all 28 and the file
    // ends after the volume size; keeping 16 + 11 = 27 chops just the final byte and leaves the
    // doubles and the character set line whole.
    bytes.chop(tail - keepAfterVolumeBytes);
    return bytes;
}

TEST_F(StudyInfoLoaderTest, CacheIsWrittenByAFirstLoadAndReadOnTheNextWithoutTheVolume)
{
    const vx::studygen::StudySpec spec = vx::test::RampStudySpec(32, 32, 12);
    const QString folder = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(folder.isEmpty());
    theApp.m_szStudyFolder = folder;
    CVexaLumoraDlg mainWindow;   // receives the patient texts

    CStudySummary first;
    QStringList rows;
    LoadStudy(first, &rows);
    EXPECT_EQ(first.m_nNumSlices, 12);
    EXPECT_EQ(first.m_nColumns, 32);
    EXPECT_EQ(first.m_nRows, 32);
    EXPECT_DOUBLE_EQ(first.m_dVoxelSize, 0.3);
    EXPECT_DOUBLE_EQ(first.m_dSliceThickness, 0.3);
    EXPECT_EQ(first.m_sMinValue, -1000);
    // The maximum is compared with the value the load put into theApp, not with a constant,
    // whereas the minimum is fixed at -1000.
    EXPECT_EQ(first.m_sMaxValue, theApp.m_StudyInfo.m_sMaxValue);
    EXPECT_EQ(first.m_nVolumeBytes, 32 * 32 * 12 * 2);
    EXPECT_EQ(first.m_csScanner, QStringLiteral("Corvane Vexa 9"));
    EXPECT_EQ(first.m_csModelName, QStringLiteral("Vexa 9"));
    EXPECT_EQ(first.m_csPatientName, QStringLiteral("Phantom^Head"));
    EXPECT_EQ(theApp.m_StudyInfo.m_csModel, QStringLiteral("Corvane Vexa 9"));
    EXPECT_EQ(theApp.m_StudyInfo.m_csModelName, QStringLiteral("Vexa 9"));
    EXPECT_EQ(mainWindow.m_StudyText.m_szPatientId, QStringLiteral("VX0001"));
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows.front(), QStringLiteral("0000.dcm"));   // the slice of the largest position first
    EXPECT_EQ(rows.back(), QStringLiteral("0011.dcm"));

    const QByteArray cache = ReadAll(StatusPath(folder));
    StudyStatusContents decoded;
    ASSERT_TRUE(DecodeStudyStatus(cache, decoded));
    EXPECT_EQ(decoded.summary.m_nNumSlices, 12);
    // The file must list the rows in the order the worker showed them, since a later load takes
    // its names from here.
    EXPECT_EQ(decoded.rowNames, rows);
    EXPECT_EQ(decoded.summary.m_csPatientName, first.m_csPatientName);
    EXPECT_EQ(decoded.nameState, StudyStatusContents::NameState::Final);

    // Reopened: no volume and no study description yet, the raw data still "loading". The worker reads the cache,
    // then waits before it writes the study description.
    vx::test::ResetApplicationState();
    theApp.m_szStudyFolder = folder;
    // Holds the worker at its wait. RunRawDataLoad is not called in this half of the test, so the
    // values checked below cannot come from a volume.
    ResetEvent(m_hEvent);
    CStudySummary second;
    CWorkerThreadGetStudyInfo* info = vx::test::StartStudyInfo(&second);
    ASSERT_NE(info, nullptr);
    // Running into the 300 ms timeout is the expected result: it shows that the worker is still
    // waiting, which makes the check of the untouched study description below meaningful.
    EXPECT_FALSE(vx::test::WaitForThread(info->m_hThread, 300));
    EXPECT_EQ(theApp.m_StudyInfo.m_nNumSlices, 0);
    SetEvent(m_hEvent);
    ASSERT_TRUE(vx::test::WaitForThread(info->m_hThread));
    EXPECT_EQ(info->m_paFiles->front(), QStringLiteral("0000.dcm"));   // the cached names
    EXPECT_EQ(info->m_nSliceRows, 12);
    // The checks that read `info` stand above this line; those below use the summary and theApp,
    // which outlive the worker.
    DeleteWorkerThread(info);
    EXPECT_EQ(second.m_nNumSlices, 12);
    EXPECT_EQ(second.m_csPatientName, first.m_csPatientName);
    EXPECT_EQ(second.m_csScanner, first.m_csScanner);
    EXPECT_EQ(second.m_sMaxValue, first.m_sMaxValue);
    EXPECT_EQ(theApp.m_StudyInfo.m_nNumSlices, 12);
    EXPECT_EQ(theApp.m_StudyInfo.m_nColumns, 32);
    EXPECT_EQ(theApp.m_StudyInfo.m_csModel, QStringLiteral("Corvane Vexa 9"));
    EXPECT_EQ(theApp.m_sVolumeMax, first.m_sMaxValue);
    EXPECT_EQ(ReadAll(StatusPath(folder)), cache);   // a valid cache is not rewritten
}

TEST_F(StudyInfoLoaderTest, OlderAndNewerCachesAreRead)
{
    const QString folder = ListedFolder(3);
    theApp.m_szStudyFolder = folder;
    // Stands for the name known from the loaded study. It differs from the cached name, so each
    // case shows which of the two was taken.
    theApp.m_StudyInfo.m_csPatientName = QStringLiteral("Loaded^Name");

    StudyStatusContents contents = SampleContents(3);
    StudyStatusContents utf8 = SampleContents(3);
    // "ISO_IR 192" has as many characters as "ISO_IR 100", so the same 16 + 11 bytes cut both
    // version 2.0 files just before their final byte.
    utf8.summary.m_csCharacterSet = QStringLiteral("ISO_IR 192");
    QByteArray notFinal = EncodeStudyStatus(contents);
    // The last byte tells whether the stored name is final. With 0 there, the reader takes the
    // name from the study description instead.
    notFinal[notFinal.size() - 1] = 0;
    QByteArray titleAtFour = EncodeStudyStatus(contents);
    // Moves the title four bytes to the right inside its 64-byte field and drops the field's last
    // four bytes. The length stays the same, so the items behind the title keep their offsets.
    titleAtFour.replace(0, 64, QByteArray(4, ' ') + titleAtFour.left(60));

    struct Case {
        const char* name;
        QByteArray bytes;
        QString patientName;
        QString characterSet;
        double privateValue1;
    };
    // The name comes from the cache when the final byte says so, when a 2.0 file ends before the
    // later items, or when a 2.0 file without a final byte declares UTF-8. With Latin-1 and no
    // final byte the loaded name wins. A file without the later items gives -9999.0 for the
    // private value and still reports ISO_IR 100.
    const Case cases[] = {
        {"3.0", EncodeStudyStatus(contents), QStringLiteral("Cached^Name"), QStringLiteral("ISO_IR 100"), 12.5},
        {"3.0, title at byte 4", titleAtFour, QStringLiteral("Cached^Name"), QStringLiteral("ISO_IR 100"), 12.5},
        {"3.0, name not final", notFinal, QStringLiteral("Loaded^Name"), QStringLiteral("ISO_IR 100"), 12.5},
        {"2.0 without the later items", Version2File(contents, 0), QStringLiteral("Cached^Name"),
         QStringLiteral("ISO_IR 100"), -9999.0},
        {"2.0, Latin-1 without final byte", Version2File(contents, 16 + 11), QStringLiteral("Loaded^Name"),
         QStringLiteral("ISO_IR 100"), 12.5},
        {"2.0, UTF-8 without final byte", Version2File(utf8, 16 + 11), QStringLiteral("Cached^Name"),
         QStringLiteral("ISO_IR 192"), 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(StatusPath(folder), c.bytes));
        CStudySummary summary;
        // A new worker and summary for each case, so nothing read from the previous file can
        // satisfy the checks.
        CWorkerThreadGetStudyInfo worker;
        worker.m_pSummary = &summary;
        // Called directly on the test's thread, so neither the event nor the raw data plays a
        // part. True means that the cache was accepted, which needs its 3 slices to match the 3
        // listed files.
        EXPECT_TRUE(worker.PrepareStudyInfo());
        EXPECT_EQ(summary.m_csPatientName, c.patientName);
        EXPECT_EQ(summary.m_csCharacterSet, c.characterSet);
        EXPECT_DOUBLE_EQ(summary.m_dPrivateValue1, c.privateValue1);
        EXPECT_EQ(summary.m_nNumSlices, 3);
        EXPECT_EQ(summary.m_nColumns, 16);
        EXPECT_EQ(summary.m_sMaxValue, 3071);
        EXPECT_EQ(worker.m_nSliceRows, 3);
        // Row 2 is the third one, at 30.0 - 0.3 * 2.
        EXPECT_DOUBLE_EQ(worker.m_aSliceRows[2].dPosition, 30.0 - 0.6);
        EXPECT_EQ(*worker.m_paFiles, (QStringList{"0000.dcm", "0001.dcm", "0002.dcm"}));
    }
}

TEST_F(StudyInfoLoaderTest, CacheFormatRejectsWhatItCannotHold)
{
    StudyStatusContents contents = SampleContents(2);
    const QByteArray good = EncodeStudyStatus(contents);
    QByteArray foreign = good;
    foreign.replace(0, 6, QByteArray("Pyxa  "));
    QByteArray tooMany = good;
    // The slice count is a little-endian 32-bit value at byte 72: 0x1389 is 5001. The next array,
    // four bytes of 0xff, reads as -1.
    tooMany.replace(72, 4, QByteArray("\x89\x13\x00\x00", 4));   // 5001 slices
    QByteArray negative = good;
    negative.replace(72, 4, QByteArray("\xff\xff\xff\xff", 4));
    // Counted back from the end: 16 + 11 + 1 bytes of later items, 4 bytes of volume size and 6
    // bytes from the start of the value range. Adding 3 therefore cuts inside the range, and
    // adding 10 cuts right behind the volume size.
    const qsizetype minMaxAt = good.size() - (16 + 11 + 1) - 4 - 6;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
    };
    // A file may end after the volume size, even under the 3.0 title, because the items behind it
    // are optional to the reader. An end before that point makes the whole file invalid.
    const Case cases[] = {
        {"whole", good, true},
        {"foreign title", foreign, false},
        {"5001 slices", tooMany, false},
        {"negative slice count", negative, false},
        {"ends inside the value range", good.left(minMaxAt + 3), false},
        {"ends after the volume size", good.left(minMaxAt + 10), true},
        {"title only", good.left(64), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        StudyStatusContents decoded;
        EXPECT_EQ(DecodeStudyStatus(c.bytes, decoded), c.ok) << c.name;
    }

    // A multi-frame study keeps one row whatever its slice count; lines too long for the format's buffer are cut
    // between characters.
    StudyStatusContents multi = SampleContents(1);
    multi.summary.m_nNumSlices = 400;
    multi.summary.m_bMultiFrame = 1;
    multi.summary.m_csPatientName = QString(600, QChar(0x00FC));   // 1200 UTF-8 bytes
    StudyStatusContents decoded;
    ASSERT_TRUE(DecodeStudyStatus(EncodeStudyStatus(multi), decoded));
    EXPECT_EQ(decoded.summary.m_nNumSlices, 400);
    EXPECT_EQ(decoded.rowNames, QStringList{"0000.dcm"});
    // Each character takes two bytes in UTF-8, so 511 of them fill 1022 bytes. The cut falls on a
    // whole character and leaves no half of one at the end.
    EXPECT_EQ(decoded.summary.m_csPatientName, QString(511, QChar(0x00FC)));
    // The scanner line is still read correctly, so the shortened name did not shift the items
    // stored after it.
    EXPECT_EQ(decoded.summary.m_csScanner, QStringLiteral("Corvane Vexa 9"));
}

TEST_F(StudyInfoLoaderTest, CacheForAnotherNumberOfFilesIsRebuiltAndTheWorkupsStay)
{
    // 300 slices of 8 x 8 samples load and leave their cache; a 301st slice arrives; the next load rebuilds the cache.
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/P-1/20240115/series");
    vx::test::MakerFile base;
    base.rows = base.columns = 8;
    base.pixelSpacing = base.sliceThickness = 0.3;
    ASSERT_TRUE(vx::test::WriteMakerStudy(folder, 300, base, [](int i) { return 100.0 - 0.3 * i; }));
    theApp.m_szStudyFolder = folder;
    CStudySummary summary;
    LoadStudy(summary);
    StudyStatusContents cached;
    ASSERT_TRUE(DecodeStudyStatus(ReadAll(StatusPath(folder)), cached));
    EXPECT_EQ(cached.rowNames.size(), 300);
    // Made after the first load, so the rebuild below is the load that could disturb them.
    MakeWorkups(folder, 3);

    vx::test::MakerFile extra = base;
    extra.instance = 300;
    // Continues the series evenly: slice 299 lies at 10.3 and this one at 10.0. As the smallest
    // position it becomes the last row, which the check of rowNames.back() relies on.
    extra.imagePosition = vx::test::PositionText(100.0 - 0.3 * 300);
    ASSERT_TRUE(vx::test::WriteMakerFile(folder + QStringLiteral("/0300.dcm"), extra));
    vx::test::ResetApplicationState();
    theApp.m_szStudyFolder = folder;
    CStudySummary rebuilt;
    LoadStudy(rebuilt);
    EXPECT_EQ(rebuilt.m_nNumSlices, 301);
    ASSERT_TRUE(DecodeStudyStatus(ReadAll(StatusPath(folder)), cached));
    EXPECT_EQ(cached.rowNames.size(), 301);
    EXPECT_EQ(cached.rowNames.back(), QStringLiteral("0300.dcm"));
    EXPECT_TRUE(WorkupsIntact(folder, 3));
}

// Returns the whole log, or nothing if there is none yet. The log keeps growing across loads, so
// callers compare the number of matches before and after instead of expecting a fixed count.
QByteArray ApplicationLog()
{
    QFile f(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A cache that names another patient than the study's files (brought along with files whose headers were edited
// since): the files win, the cache is rebuilt from them and the log says so; the work-ups stay.
TEST_F(StudyInfoLoaderTest, CacheNamingAnotherPatientIsRebuiltFromTheFiles)
{
    const QString folder = vx::test::WriteGeneratedStudy(vx::test::RampStudySpec(16, 16, 5));
    ASSERT_FALSE(folder.isEmpty());
    theApp.m_szStudyFolder = folder;
    CVexaLumoraDlg mainWindow;
    CStudySummary first;
    QStringList rows;
    LoadStudy(first, &rows);
    ASSERT_EQ(first.m_csPatientName, QStringLiteral("Phantom^Head"));
    StudyStatusContents cached;
    ASSERT_TRUE(DecodeStudyStatus(ReadAll(StatusPath(folder)), cached));
    MakeWorkups(folder, 1);

    // An empty cached name counts as another patient too. Only the name is altered, while the
    // slice count and rows still fit the files, so the rebuild cannot be put down to a wrong
    // number of files.
    for (const QString& other : {QStringLiteral("Earlier^Patient"), QString()}) {
        SCOPED_TRACE(other.toStdString());
        cached.summary.m_csPatientName = other;
        ASSERT_TRUE(WriteAll(StatusPath(folder), EncodeStudyStatus(cached)));
        const qsizetype logged = ApplicationLog().count("names another patient than the study's files");
        vx::test::ResetApplicationState();
        theApp.m_szStudyFolder = folder;
        CStudySummary again;
        QStringList rowsAgain;
        LoadStudy(again, &rowsAgain);
        EXPECT_EQ(again.m_csPatientName, QStringLiteral("Phantom^Head"));
        EXPECT_EQ(theApp.m_StudyInfo.m_csPatientName, QStringLiteral("Phantom^Head"));
        EXPECT_EQ(again.m_nNumSlices, 5);
        EXPECT_EQ(rowsAgain, rows);
        StudyStatusContents rebuilt;
        ASSERT_TRUE(DecodeStudyStatus(ReadAll(StatusPath(folder)), rebuilt));
        EXPECT_EQ(rebuilt.summary.m_csPatientName, QStringLiteral("Phantom^Head"));
        EXPECT_EQ(rebuilt.rowNames, rows);
        // Exactly one new entry for each load: the mismatch is reported, and not repeated within
        // the same load.
        EXPECT_EQ(ApplicationLog().count("names another patient than the study's files"), logged + 1);
        EXPECT_TRUE(WorkupsIntact(folder, 1));
    }
}

// The patient texts of the information panel are read by the folder's path once the slices are in: where the path
// leads to another study's folder by then (its summary file in the study's place), the panel's texts are those of the
// slices, never another patient's ID and birth date beside this patient's name.
TEST_F(StudyInfoLoaderTest, PatientTextsReadAfterTheSlicesAreTheSlicesStudys)
{
    vx::studygen::StudySpec own = vx::test::RampStudySpec(16, 16, 5);
    own.patientId = QStringLiteral("OWN01");
    // Copied from `own`, so both studies carry the same patient name. Only the ID and the birth
    // date can reveal that the panel took its texts from the wrong folder.
    vx::studygen::StudySpec other = own;
    other.patientId = QStringLiteral("OTHER02");
    other.birthDate = QDate(1988, 3, 4);
    const QString folder = vx::test::WriteGeneratedStudy(own);
    const QString otherFolder = vx::test::WriteGeneratedStudy(other);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_FALSE(otherFolder.isEmpty());
    CVexaLumoraDlg mainWindow;
    CStudySummary summary;
    theApp.m_szStudyFolder = otherFolder;
    LoadStudy(summary);   // the other study's folder scanned: its summary file written
    const QByteArray otherQuickDir = ReadAll(otherFolder + QStringLiteral("/QuickDir7.bin"));
    ASSERT_FALSE(otherQuickDir.isEmpty());
    ASSERT_EQ(mainWindow.m_StudyText.m_szPatientId, QStringLiteral("OTHER02"));

    // The unswapped round has to run first, because the swapped one overwrites the summary file in
    // `folder`.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "the other study's summary file read" : "the study's own");
        vx::test::ResetApplicationState();
        theApp.m_szStudyFolder = folder;
        ResetEvent(m_hEvent);
        CWorkerThreadGetStudyInfo* info = vx::test::StartStudyInfo(&summary);
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(vx::test::RunRawDataLoad());
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        // Replaced in the gap between the raw data load and SetEvent: the slices are already those
        // of the study itself, and the worker, held by the event, has yet to read the patient
        // texts.
        if (swapped)
            ASSERT_TRUE(WriteAll(folder + QStringLiteral("/QuickDir7.bin"), otherQuickDir));
        SetEvent(m_hEvent);
        ASSERT_TRUE(vx::test::WaitForThread(info->m_hThread));
        DeleteWorkerThread(info);
        EXPECT_EQ(mainWindow.m_StudyText.m_szPatientId, QStringLiteral("OWN01"));
        EXPECT_EQ(mainWindow.m_StudyText.m_szBirthDate, QStringLiteral("19700615"));
        EXPECT_EQ(summary.m_csPatientName, QStringLiteral("Phantom^Head"));
    }
}

TEST_F(StudyInfoLoaderTest, MissingOrUnreadableCacheKeepsTheWorkups)
{
    const QString folder = ListedFolder(3);
    theApp.m_szStudyFolder = folder;
    MakeWorkups(folder, 3);
    // The empty array stands for a missing file and is not written at all; the 200 bytes of 'x'
    // are a file that exists but does not decode.
    for (const QByteArray& cache : {QByteArray(), QByteArray(200, 'x')}) {
        SCOPED_TRACE(cache.size());
        QFile::remove(StatusPath(folder));
        if (!cache.isEmpty()) {
            ASSERT_TRUE(WriteAll(StatusPath(folder), cache));
        }
        CWorkerThreadGetStudyInfo worker;
        EXPECT_FALSE(worker.PrepareStudyInfo());   // no message: the test's UI refuses any
        EXPECT_TRUE(WorkupsIntact(folder, 3));
        // Without a usable cache the list still holds the folder's three files.
        EXPECT_EQ(worker.m_paFiles->size(), 3);
    }

    // A study opened for the first time gets its working copy's folder.
    const QString fresh = vx::test::SandboxImageRoot() + QStringLiteral("/fresh");
    ASSERT_TRUE(WriteAll(fresh + QStringLiteral("/0000.dcm"), "x"));
    theApp.m_szStudyFolder = fresh;
    CWorkerThreadGetStudyInfo worker;
    EXPECT_FALSE(worker.PrepareStudyInfo());
    // Here LoadStatus did not exist beforehand, so the folder can only come from PrepareStudyInfo.
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/LoadStatus/Workup000")).isDir());
}

TEST_F(StudyInfoLoaderTest, RowsTakeOnlyFilesOfTheListFromTheSliceTable)
{
    const QString folder = ListedFolder(3);
    theApp.m_szStudyFolder = folder;
    // These values and the slice table below take the place of a loaded volume, so the worker
    // builds its rows from them without a raw data load.
    theApp.m_StudyInfo.m_nNumSlices = 3;
    theApp.m_StudyInfo.m_nColumns = theApp.m_StudyInfo.m_nRows = 4;
    // The first member is an index into the worker's file list and the last one the slice
    // position. Row 0 thus names file 2, and row 2 names file 0.
    theApp.m_pSliceOrder[0] = {2, 0, 10.0};
    theApp.m_pSliceOrder[1] = {57, 0, 9.5};   // beyond the list
    theApp.m_pSliceOrder[2] = {0, 0, 9.0};
    CStudySummary summary;
    CWorkerThreadGetStudyInfo* info = vx::test::StartStudyInfo(&summary);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(vx::test::WaitForThread(info->m_hThread));
    ASSERT_EQ(info->m_nSliceRows, 3);
    // fileName() drops any folder part of the list entry, since the rows hold bare names.
    EXPECT_EQ(info->m_aSliceRows[0].szName, QFileInfo(info->m_paFiles->at(2)).fileName());
    // Index 57 does not exist in a list of three files. The row is kept with its position and an
    // empty name, so the row count still equals the slice count and the cache written from it can
    // be decoded.
    EXPECT_TRUE(info->m_aSliceRows[1].szName.isEmpty());
    EXPECT_DOUBLE_EQ(info->m_aSliceRows[1].dPosition, 9.5);
    EXPECT_EQ(info->m_aSliceRows[2].szName, QFileInfo(info->m_paFiles->at(0)).fileName());
    DeleteWorkerThread(info);
    StudyStatusContents cached;
    ASSERT_TRUE(DecodeStudyStatus(ReadAll(StatusPath(folder)), cached));
    EXPECT_EQ(cached.rowNames.size(), 3);
    EXPECT_EQ(cached.summary.m_nVolumeBytes, 4 * 4 * 3 * 2);
}

TEST_F(StudyInfoLoaderTest, StopWhileWaitingForTheRawDataEndsTheJobAtOnce)
{
    const QString folder = ListedFolder(2);
    theApp.m_szStudyFolder = folder;
    ResetEvent(m_hEvent);
    CStudySummary summary;
    CWorkerThreadGetStudyInfo* info = vx::test::StartStudyInfo(&summary);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(vx::test::WaitForThread(info->m_hThread, 100));
    // The event stays reset, so the thread can end only through the stop request. WAIT_OBJECT_0
    // means that it ended within the 2000 ms instead of running into the timeout.
    EXPECT_EQ(StopWorkerThread(info, 2000), WAIT_OBJECT_0);
    DeleteWorkerThread(info);
    // A stopped job must leave no cache behind, or the next load would find one for a study that
    // was not loaded.
    EXPECT_FALSE(QFileInfo::exists(StatusPath(folder)));
}

} // namespace
