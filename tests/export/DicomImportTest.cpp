// The DICOM import: the scan and grouping, the target paths, the copy through staging folders, the import record
// that lets the study reader open another maker's series, refusals with their reasons, and what an interrupted import
// leaves behind (nothing under a study's name).
#include "core/StudyStateItem.h"
#include "export/formats/DicomImport.h"
#include "platform/Places.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "volume/ImportRecord.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::studygen::StudySpec;
using vx::studygen::WrittenStudy;

// One small CT slice of another maker.
struct SliceSpec {
    QString patientId = QStringLiteral("P1");
    QString studyDate = QStringLiteral("20240115");
    QString studyUid = QStringLiteral("1.2.3.4");
    QString seriesUid = QStringLiteral("1.2.3.4.1");
    QString characterSet;           // empty: none
    int rows = 8, columns = 8;
    double z = 0.0;
    double x = 0.0;                 // a sideways shift of the slice (a tilted gantry)
    QString imageType = QStringLiteral("ORIGINAL\\PRIMARY\\AXIAL");
    bool pixels = true;
    bool noPatientId = false;
    bool noStudyDate = false;
    bool noSeriesUid = false;
    int missingSamples = 0;         // the pixel data this many samples short of rows x columns
    int cutBytes = 0;               // the file cut short by this many bytes after it was written
    int claimRows = 0;              // a header claiming this size over pixel data of rows x columns
    int claimColumns = 0;
    double spacing = 0.0;           // Spacing Between Slices when above 0 (Slice Thickness is 1)
};

void Put(DcmDataset* ds, const DcmTagKey& key, const QString& value)
{
    ds->putAndInsertString(key, value.toLatin1().constData());
}

void WriteSlice(const QString& path, const SliceSpec& s)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    Put(ds, DCM_SOPClassUID, QString::fromLatin1(UID_CTImageStorage));
    Put(ds, DCM_SOPInstanceUID, s.seriesUid + QStringLiteral(".%1").arg(qRound(s.z * 10 + 1000)));
    Put(ds, DCM_Modality, QStringLiteral("CT"));
    Put(ds, DCM_Manufacturer, QStringLiteral("Acme"));
    if (!s.characterSet.isEmpty())
        Put(ds, DCM_SpecificCharacterSet, s.characterSet);
    if (!s.noPatientId)
        ds->putAndInsertString(DCM_PatientID, s.patientId.toLatin1().constData());
    Put(ds, DCM_PatientName, QStringLiteral("Other^Maker"));
    if (!s.noStudyDate)
        Put(ds, DCM_StudyDate, s.studyDate);
    Put(ds, DCM_StudyInstanceUID, s.studyUid);
    if (!s.noSeriesUid)
        Put(ds, DCM_SeriesInstanceUID, s.seriesUid);
    Put(ds, DCM_ImageType, s.imageType);
    Put(ds, DCM_ImagePositionPatient, QStringLiteral("%1\\0\\%2").arg(s.x).arg(s.z));
    Put(ds, DCM_ImageOrientationPatient, QStringLiteral("1\\0\\0\\0\\1\\0"));
    Put(ds, DCM_PixelSpacing, QStringLiteral("0.5\\0.5"));
    Put(ds, DCM_SliceThickness, QStringLiteral("1"));
    if (s.spacing > 0)
        Put(ds, DCM_SpacingBetweenSlices, QString::number(s.spacing));
    if (s.pixels) {
        ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(s.rows));
        ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(s.columns));
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        Put(ds, DCM_PhotometricInterpretation, QStringLiteral("MONOCHROME2"));
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, 16);
        ds->putAndInsertUint16(DCM_HighBit, 15);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
        Put(ds, DCM_RescaleIntercept, QStringLiteral("0"));
        Put(ds, DCM_RescaleSlope, QStringLiteral("1"));
        std::vector<Uint16> samples(static_cast<std::size_t>(s.rows * s.columns - s.missingSamples), 100);
        ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
        if (s.claimRows > 0) {
            ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(s.claimRows));
            ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(s.claimColumns));
        }
    }
    ASSERT_TRUE(file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good()) << path.toStdString();
    if (s.cutBytes > 0) {
        ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - s.cutBytes));
    }
}

// A foreign series of `count` slices 1 mm apart, files named I0, I1, ... (no extension).
QStringList WriteSeries(const QString& folder, SliceSpec s, int count)
{
    QStringList files;
    for (int i = 0; i < count; ++i) {
        s.z = i;
        files << folder + QStringLiteral("/I%1").arg(i);
        WriteSlice(files.last(), s);
    }
    return files;
}

struct RecordingSink : IDicomImportSink {
    std::vector<std::pair<int, long>> statuses;
    QStringList failed;   // "file: reason"
    void PostStatus(int code, long value) override { statuses.emplace_back(code, value); }
    QStringList present;  // "file: target"
    QStringList noted;    // "file: note"
    void EntryFailed(const QString& file, const QString& reason) override { failed << file + QStringLiteral(": ") + reason; }
    void EntryPresent(const QString& file, const QString& target) override { present << file + QStringLiteral(": ") + target; }
    void EntryNoted(const QString& file, const QString& note) override { noted << file + QStringLiteral(": ") + note; }
    int FinalCode() const { return statuses.empty() ? -1 : statuses.back().first; }
    long FinalValue() const { return statuses.empty() ? -1 : statuses.back().second; }
};

int Import(const QString& source, RecordingSink& sink, const std::atomic<int>* cancel = nullptr,
           const QString& root = vx::test::SandboxImageRoot())
{
    QDir().mkpath(root);
    DicomImportInputs in;
    in.sourceFolder = source;
    in.targetRoot = root;
    in.cancel = cancel;
    in.entryPauseMs = 0;
    in.endPauseMs = 0;
    return RunDicomImport(in, sink);
}

QString Medium() { return vx::test::SandboxRoot() + QStringLiteral("/medium"); }

// Every file below `root` (outside the import's own folders) with its bytes.
QMap<QString, QByteArray> Tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (!relative.startsWith(QStringLiteral("(ServerStatus)")) && !relative.startsWith(kImportStagingFolder))
            tree.insert(relative, vx::test::ReadBytes(path));
    }
    return tree;
}

QStringList AddMessages(const QString& root)
{
    QStringList paths;
    for (const QFileInfo& info : QDir(root + QStringLiteral("/(ServerStatus)")).entryInfoList(QDir::Files)) {
        AddItem item;
        if (item.OpenForRead(info.absoluteFilePath()) && item.GetType() == STUDYSTATE_ADD)
            paths << item.m_strStudyPath;
    }
    paths.sort();
    return paths;
}

int OpenedSlices(const QString& folder)
{
    CStudyInfo info;
    auto reader = vx::test::ScanStudy(folder, info);
    return reader ? reader->m_nSliceCount : 0;
}

QStringList StagingFolders(const QString& root)
{
    return QDir(root + u'/' + kImportStagingFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Changes a written file through the toolkit, keeping its transfer syntax.
void ChangeFile(const QString& path, const std::function<void(DcmDataset*)>& change)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(path).constData()).good()) << path.toStdString();
    change(file.getDataset());
    const E_TransferSyntax xfer = file.getDataset()->getOriginalXfer();
    ASSERT_TRUE(file.saveFile(QFile::encodeName(path).constData(), xfer).good()) << path.toStdString();
}

// A small study of the program's own form (uncompressed 16 x 16 slices) on the medium.
WrittenStudy WriteOwnStudy(const QString& medium, const QString& patientId, int slices,
                           const std::function<void(StudySpec&)>& change = {})
{
    StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = slices;
    spec.phantom.threads = 1;
    spec.compressed = false;
    spec.patientId = patientId;
    if (change)
        change(spec);
    WrittenStudy written;
    QDir().mkpath(medium);
    EXPECT_FALSE(vx::studygen::WriteStudy(spec, medium, &written).isEmpty()) << written.error.toStdString();
    return written;
}

// ---- the import record ---------------------------------------------------------------------------------------

TEST(ImportRecordTest, RoundTripAndRefusedTexts)
{
    const ImportRecord record{QStringLiteral("A\\B\nC é"), QStringLiteral("1.2.3"), QStringLiteral("1.2.3.4"),
                              QStringLiteral("/media/cd/DICOM")};
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/series");
    ASSERT_TRUE(WriteImportRecord(folder, record));
    ImportRecord back;
    ASSERT_TRUE(ReadImportRecord(folder, back));
    EXPECT_EQ(back, record);
    EXPECT_TRUE(ImportRecordNames(back, record.patientId, record.studyUid, record.seriesUid));
    EXPECT_FALSE(ImportRecordNames(back, record.patientId, record.studyUid, QStringLiteral("1.2.3.5")));

    const QByteArray good = ImportRecordText(record);
    const QByteArray bad[] = {
        QByteArray("Patient ID=P\nStudy Instance UID=1\n"),                                  // no series
        good + "Patient ID=Q\n",                                                               // a key twice
        QByteArray("Patient ID=P\\x\nStudy Instance UID=1\nSeries Instance UID=2\n"),         // a bad escape
        QByteArray("Patient ID=") + QByteArray(65, 'P') + "\nStudy Instance UID=1\nSeries Instance UID=2\n",
        QByteArray("garbage\n"),
        good + QByteArray(kImportRecordMaxBytes, '\n'),                                        // beyond the bound
    };
    for (const QByteArray& text : bad) {
        ImportRecord parsed;
        EXPECT_FALSE(ParseImportRecord(text, parsed)) << text.left(80).toStdString();
    }
    EXPECT_TRUE(ImportRecordText(ImportRecord{QString(), QStringLiteral("1"), QStringLiteral("2"), {}}).isEmpty());
    // A link in the record's place is not read.
    const QString linked = vx::test::SandboxRoot() + QStringLiteral("/linked");
    QDir().mkpath(linked + QStringLiteral("/LoadStatus"));
    ASSERT_TRUE(QFile::link(ImportRecordPath(folder), ImportRecordPath(linked)));
    EXPECT_FALSE(ReadImportRecord(linked, back));
}

// ---- scan and target paths -----------------------------------------------------------------------------------

TEST(DicomImportScanTest, EntriesOfAMedium)
{
    const QString m = Medium();
    SliceSpec s;
    WriteSlice(m + QStringLiteral("/own/b.DCM"), s);            // ".dcm" in any case: the folder is one entry
    WriteSlice(m + QStringLiteral("/own/c.dcm"), s);            // of both files
    WriteSlice(m + QStringLiteral("/own/I9"), s);               // a file of the program's own series, not a candidate
    WriteSlice(m + QStringLiteral("/own/a_sub/x.dcm"), s);      // every sub-folder is an entry of its own,
    WriteSlice(m + QStringLiteral("/own/c_sub/y.dcm"), s);      // before or after the folder's own files
    WriteSlice(m + QStringLiteral("/own/c_sub/deeper/IM"), s);
    WriteSlice(m + QStringLiteral("/own/LoadStatus/z.dcm"), s); // the series' own state: copied with it, never scanned
    WriteSlice(m + QStringLiteral("/DICOMDIR"), s);
    WriteSlice(m + QStringLiteral("/(ServerStatus)/z.dcm"), s);
    WriteSlice(m + QStringLiteral("/(Import)/z.dcm"), s);
    QString deep = m;
    for (int level = 1; level <= 9; ++level) {
        deep += QStringLiteral("/d%1").arg(level);
        s.seriesUid = QStringLiteral("9.%1").arg(level);
        WriteSlice(deep + QStringLiteral("/IM"), s);
    }
    QFile(m + QStringLiteral("/notes")).open(QIODevice::WriteOnly);   // no DICOM
    ASSERT_TRUE(QFile::link(m + QStringLiteral("/own"), m + QStringLiteral("/linked")));
    s.seriesUid = QStringLiteral("7.1");
    WriteSlice(m + QStringLiteral("/day/RAWPAN_77"), s);
    WriteSlice(m + QStringLiteral("/day/77"), s);               // its companion
    WriteSlice(m + QStringLiteral("/day/78"), s);               // another series' file

    ImportList list;
    ASSERT_TRUE(ScanImportFolder(list, 0, m, nullptr));
    ASSERT_TRUE(GroupImportEntries(list, nullptr));
    QStringList seen;
    for (const ImportEntry& e : list)
        seen << QStringLiteral("%1 %2 %3").arg(e.kind).arg(e.path.mid(m.size() + 1)).arg(e.files.size());
    const QStringList expected = {
        QStringLiteral("0 own/b.DCM 3"), QStringLiteral("0 own/a_sub/x.dcm 1"), QStringLiteral("0 own/c_sub/y.dcm 1"),
        QStringLiteral("2 d1/IM 1"), QStringLiteral("2 d1/d2/IM 1"), QStringLiteral("2 d1/d2/d3/IM 1"),
        QStringLiteral("2 d1/d2/d3/d4/IM 1"), QStringLiteral("2 d1/d2/d3/d4/d5/IM 1"),
        QStringLiteral("2 d1/d2/d3/d4/d5/d6/IM 1"), QStringLiteral("2 d1/d2/d3/d4/d5/d6/d7/IM 1"),
        QStringLiteral("2 d1/d2/d3/d4/d5/d6/d7/d8/IM 1"),   // eight levels down; the ninth is not scanned
        QStringLiteral("2 day/78 1"), QStringLiteral("2 own/c_sub/deeper/IM 1"), QStringLiteral("1 day/RAWPAN_77 0"),
    };
    EXPECT_EQ(seen, expected);

    std::atomic<int> cancel{1};
    ImportList none;
    EXPECT_FALSE(ScanImportFolder(none, 0, m, &cancel));
}

TEST(DicomImportScanTest, TargetPaths)
{
    const QString root = vx::test::SandboxImageRoot();
    struct Case {
        const char* name;
        std::function<void(ImportHeader&)> change;
        int kind;
        QString expected;   // empty: the entry fails
    };
    const Case cases[] = {
        {"plain series", [](ImportHeader&) {}, IMPORT_ENTRY_SERIES, QStringLiteral("P1/20240115/1.2.3.4.1")},
        {"file entry", [](ImportHeader&) {}, IMPORT_ENTRY_FILE, QStringLiteral("P1/20240115")},
        {"separator", [](ImportHeader& h) { h.patientId = "A/B"; }, IMPORT_ENTRY_SERIES,
         QStringLiteral("A_B/20240115/1.2.3.4.1")},
        {"backslash and Windows characters", [](ImportHeader& h) { h.patientId = "a\\b:c*d?\"e|<>."; },
         IMPORT_ENTRY_FILE, QStringLiteral("a_b_c_d__e____")},
        {"control character", [](ImportHeader& h) { h.patientId = "a\x01" "b"; }, IMPORT_ENTRY_FILE,
         QStringLiteral("a_b/20240115")},
        {"no series UID", [](ImportHeader& h) { h.seriesUid.clear(); }, IMPORT_ENTRY_SERIES,
         QStringLiteral("P1/20240115/NoSeriesInstUID")},
        {"Latin-1 name", [](ImportHeader& h) { h.patientId = "J\xE9r\xF4me"; }, IMPORT_ENTRY_FILE,
         QStringLiteral("Jérôme/20240115")},
        // Names the program keeps in the root, and device names a Windows workstation reserves, get a folder of
        // their own.
        {"the master's folder", [](ImportHeader& h) { h.patientId = "(ServerStatus)"; }, IMPORT_ENTRY_FILE,
         QStringLiteral("_ServerStatus_")},
        {"the staging folder", [](ImportHeader& h) { h.patientId = "(import)"; }, IMPORT_ENTRY_FILE,
         QStringLiteral("_import_")},
        {"console", [](ImportHeader& h) { h.patientId = "CON"; }, IMPORT_ENTRY_FILE, QStringLiteral("CON_")},
        {"port with extension", [](ImportHeader& h) { h.patientId = "com1.x"; }, IMPORT_ENTRY_FILE,
         QStringLiteral("com1_.x")},
        {"printer in a UID", [](ImportHeader& h) { h.seriesUid = QStringLiteral("lpt9"); }, IMPORT_ENTRY_SERIES,
         QStringLiteral("P1/20240115/lpt9_")},
        {"not a device", [](ImportHeader& h) { h.patientId = "CONSOLE"; }, IMPORT_ENTRY_FILE, QStringLiteral("CONSOLE")},
        {"dot dot", [](ImportHeader& h) { h.patientId = ".."; }, IMPORT_ENTRY_FILE, QString()},
        {"dot", [](ImportHeader& h) { h.patientId = "."; }, IMPORT_ENTRY_FILE, QString()},
        {"empty Patient ID", [](ImportHeader& h) { h.patientId = ""; }, IMPORT_ENTRY_FILE, QString()},
        {"blank Patient ID", [](ImportHeader& h) { h.patientId = "  "; }, IMPORT_ENTRY_FILE, QString()},
        {"missing Patient ID", [](ImportHeader& h) { h.hasPatientId = false; }, IMPORT_ENTRY_FILE, QString()},
        {"missing Study Date", [](ImportHeader& h) { h.studyDate.clear(); }, IMPORT_ENTRY_FILE, QString()},
        {"bad Study Date", [](ImportHeader& h) { h.studyDate = QStringLiteral("20241345"); }, IMPORT_ENTRY_FILE, QString()},
        {"UID dot dot", [](ImportHeader& h) { h.seriesUid = QStringLiteral(".."); }, IMPORT_ENTRY_SERIES, QString()},
        {"unknown character set", [](ImportHeader& h) { h.characterSet = "ISO_IR 144"; }, IMPORT_ENTRY_FILE, QString()},
        {"unreadable", [](ImportHeader& h) { h.loaded = false; }, IMPORT_ENTRY_FILE, QString()},
    };
    for (const Case& c : cases) {
        ImportHeader h;
        h.loaded = true;
        h.hasPatientId = true;
        h.patientId = "P1";
        h.studyDate = QStringLiteral("20240115");
        h.studyUid = QStringLiteral("1.2.3.4");
        h.seriesUid = QStringLiteral("1.2.3.4.1");
        c.change(h);
        QString out, reason;
        const BOOL ok = BuildImportTargetPath(root, h, c.kind, out, reason);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(ok) << c.name << " gave " << out.toStdString();
            EXPECT_FALSE(reason.isEmpty()) << c.name;
        } else if (c.kind == IMPORT_ENTRY_FILE && !c.expected.contains(u'/')) {
            EXPECT_TRUE(ok) << c.name << ": " << reason.toStdString();
            EXPECT_EQ(QFileInfo(out).absolutePath(), root + u'/' + c.expected) << c.name;
        } else {
            EXPECT_TRUE(ok) << c.name << ": " << reason.toStdString();
            EXPECT_EQ(out, root + u'/' + c.expected) << c.name;
        }
    }
}

TEST(DicomImportScanTest, SeriesChecks)
{
    struct Case {
        const char* name;
        std::function<void(int slice, SliceSpec&)> change;
        const char* reason;   // a part of the reason; empty: accepted
    };
    const Case cases[] = {
        {"plain", [](int, SliceSpec&) {}, ""},
        {"mixed sizes", [](int i, SliceSpec& s) { s.rows = i == 2 ? 16 : 8; }, "mixed sizes"},
        {"scout", [](int, SliceSpec& s) { s.imageType = QStringLiteral("ORIGINAL\\PRIMARY\\LOCALIZER"); }, "scout"},
        {"no pixels", [](int, SliceSpec& s) { s.pixels = false; }, "not an image"},
        // A tilted gantry is taken: the load moves the slices back into place.
        {"tilt", [](int i, SliceSpec& s) { s.x = 0.3 * i; }, ""},
        // Every slice's pixel data is checked, each from its header and the file's length, the file named.
        {"one short slice", [](int i, SliceSpec& s) { s.missingSamples = i == 2 ? 4 : 0; },
         "I2: pixel data of 120 bytes, shorter than the image's 128 bytes"},
        {"a slice cut short", [](int i, SliceSpec& s) { s.rows = s.columns = 64; s.cutBytes = i == 1 ? 100 : 0; }, "I1: "},
        {"a header claiming 65535 x 24576", [](int i, SliceSpec& s) {
             if (i == 3) { s.claimRows = 24576; s.claimColumns = 65535; } },
         "I3: an image of 65535 x 24576 pixels, larger than"},
        // A step out of line is told with the two slices it lies between, by file and position, against the step
        // most slices keep (also when the odd step comes first).
        {"unequal spacing", [](int i, SliceSpec& s) { s.z = i == 3 ? 3.5 : i; },
         "unequal slice spacing (1.000 mm and 1.500 mm) between I2 at 2.000 mm and I3 at 3.500 mm"},
        {"a slice missing after the second", [](int i, SliceSpec& s) { s.spacing = 5; s.z = i < 2 ? 5 * i : 5 * i + 5; },
         "unequal slice spacing (5.000 mm and 10.000 mm): a slice is missing between I1 at 5.000 mm and I2 at 15.000 mm"},
        {"two slices missing after the first", [](int i, SliceSpec& s) { s.z = i == 0 ? -2 : i; },
         "unequal slice spacing (1.000 mm and 3.000 mm): 2 slices are missing between I0 at -2.000 mm and I1 at 1.000 mm"},
        // Equal steps, each twice the series' own spacing: every other slice is missing.
        {"every other slice missing", [](int i, SliceSpec& s) { s.z = 2 * i; },
         "a gap of 2.000 mm between the slices I0 at 0.000 mm and I1 at 2.000 mm, where the series' slice spacing is "
         "1.000 mm: a slice is missing"},
        {"steps as the series names them", [](int i, SliceSpec& s) { s.z = 2 * i; s.spacing = 2; }, ""},
        {"one position twice", [](int i, SliceSpec& s) { s.z = i == 1 ? 0 : i; },
         "two slices at one position (I0 at 0.000 mm and I1 at 0.000 mm)"},
    };
    for (const Case& c : cases) {
        const QString folder = vx::test::SandboxRoot() + QStringLiteral("/checks/") + QString::fromLatin1(c.name);
        ImportEntry entry;
        entry.kind = IMPORT_ENTRY_SERIES;
        for (int i = 0; i < 4; ++i) {
            SliceSpec s;
            s.z = i;
            c.change(i, s);
            const QString path = folder + QStringLiteral("/I%1").arg(i);
            WriteSlice(path, s);
            ImportHeader h;
            ReadImportHeader(path, h);
            entry.files << path;
            entry.headers.push_back(h);
        }
        entry.path = entry.files.first();
        const QString reason = CheckImportSeries(entry);
        if (*c.reason == 0)
            EXPECT_TRUE(reason.isEmpty()) << c.name << ": " << reason.toStdString();
        else
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reason))) << c.name << ": " << reason.toStdString();
    }
}

// ---- whole imports ----------------------------------------------------------------------------------------------

TEST(DicomImportTest, OwnMediumWithRawPanoramicAndReadOnlyFiles)
{
    // The program's own export: a series of ".dcm" files and a raw panoramic file in the day folder.
    StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.phantom.threads = 1;
    spec.rawPanoramic = true;
    spec.patientId = QStringLiteral("OWN/1");
    WrittenStudy written;
    const QString medium = Medium();
    QDir().mkpath(medium);
    ASSERT_FALSE(vx::studygen::WriteStudy(spec, medium, &written).isEmpty()) << written.error.toStdString();
    QDirIterator it(medium, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::chmod(QFile::encodeName(it.next()).constData(), 0444);

    RecordingSink sink;
    EXPECT_EQ(Import(medium, sink), 0);
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_DONE) << sink.failed.join(u'\n').toStdString();
    ASSERT_GE(sink.statuses.size(), 4u);
    EXPECT_EQ(sink.statuses.front(), std::make_pair(int(IMPORT_STATUS_START), 2L));
    EXPECT_EQ(sink.statuses[sink.statuses.size() - 2], std::make_pair(int(IMPORT_STATUS_PROGRESS), 2L));

    const QString root = vx::test::SandboxImageRoot();
    const QString day = root + QStringLiteral("/OWN_1/20240115");
    const QString series = day + u'/' + written.seriesUid;
    for (const QString& file : written.sliceFiles) {
        const QString copy = series + u'/' + QFileInfo(file).fileName();
        EXPECT_EQ(vx::test::ReadBytes(copy), vx::test::ReadBytes(file));
        EXPECT_TRUE(QFileInfo(copy).permissions() & QFileDevice::WriteOwner) << copy.toStdString();
    }
    const QString raw = day + u'/' + QFileInfo(written.rawPanoramicFile).fileName();
    EXPECT_EQ(vx::test::ReadBytes(raw), vx::test::ReadBytes(written.rawPanoramicFile));
    EXPECT_EQ(OpenedSlices(series), OpenedSlices(written.studyFolder));
    EXPECT_GT(OpenedSlices(series), 0);
    EXPECT_EQ(AddMessages(root), QStringList({QStringLiteral("OWN_1\\20240115\\") + written.seriesUid,
                                              QStringLiteral("OWN_1\\20240115\\") + QFileInfo(raw).fileName()}));
    EXPECT_TRUE(StagingFolders(root).isEmpty());

    EXPECT_FALSE(QFileInfo::exists(root + u'/' + kImportStagingFolder));

    // Again: everything is there already and identical, so nothing fails, nothing changes, and the import says so.
    const auto before = Tree(root);
    RecordingSink again;
    EXPECT_EQ(Import(medium, again), 0);
    EXPECT_EQ(again.FinalCode(), IMPORT_STATUS_PRESENT) << again.failed.join(u'\n').toStdString();
    EXPECT_EQ(again.FinalValue(), 2);
    EXPECT_TRUE(again.failed.isEmpty()) << again.failed.join(u'\n').toStdString();
    ASSERT_EQ(again.present.size(), 2);
    EXPECT_TRUE(again.present.join(u'\n').contains(series)) << again.present.join(u'\n').toStdString();
    EXPECT_EQ(Tree(root), before);
}

TEST(DicomImportTest, FilesThatFailTheirChecksNeverReachTheRoot)
{
    const QString medium = Medium();
    const QString root = vx::test::SandboxImageRoot();
    // One slice short in the middle of an otherwise sound series (its checksum made right again): the study reader
    // would look at the last slice only.
    const WrittenStudy shortSlice = WriteOwnStudy(medium, QStringLiteral("SHORT"), 4);
    ChangeFile(shortSlice.sliceFiles[1], [](DcmDataset* ds) {
        std::vector<Uint16> samples(16 * 16 - 8, 7);
        ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    });
    ASSERT_TRUE(vx::studygen::RewriteHeaderChecksum(shortSlice.sliceFiles[1]));
    // Edited elsewhere after it was made: the maker's checksum no longer matches (it goes in as another maker's series,
    // below).
    const WrittenStudy edited = WriteOwnStudy(medium, QStringLiteral("EDITED"), 3, [](StudySpec& spec) {
        spec.checksum = vx::studygen::ChecksumKind::Wrong;
        spec.checksumSlices = {2};
    });
    // A 132-byte file among a sound study's slices, and a sound study in a folder below it.
    const WrittenStudy junk = WriteOwnStudy(medium, QStringLiteral("JUNK"), 3);
    QFile stub(junk.studyFolder + QStringLiteral("/stub.dcm"));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(QByteArray(128, '\0') + "DICM");
    stub.close();
    const WrittenStudy nested = WriteOwnStudy(junk.studyFolder + QStringLiteral("/more"), QStringLiteral("NESTED"), 3);
    // Another maker's file whose header claims 65535 x 24576 pixels.
    SliceSpec huge;
    huge.patientId = QStringLiteral("HUGE");
    huge.claimRows = 24576;
    huge.claimColumns = 65535;
    WriteSlice(medium + QStringLiteral("/huge/IM1"), huge);

    QDir().mkpath(root);
    RecordingSink sink;
    EXPECT_EQ(Import(medium, sink), 0);
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_FAILURES);
    EXPECT_EQ(sink.FinalValue(), 3);
    EXPECT_EQ(sink.failed.size(), 3);
    const QString failed = sink.failed.join(u'\n');
    for (const QString& expected :
         {QFileInfo(shortSlice.sliceFiles[1]).fileName() + QStringLiteral(": pixel data of 496 bytes, shorter than the image's 512 bytes"),
          QStringLiteral("stub.dcm: "),
          QStringLiteral("IM1: an image of 65535 x 24576 pixels, larger than the 8192 x 8192 the program can show")})
        EXPECT_TRUE(failed.contains(expected)) << expected.toStdString() << " in\n" << failed.toStdString();

    // The edited study went in as another maker's series, said in one line.
    ASSERT_EQ(sink.noted.size(), 1);
    EXPECT_TRUE(sink.noted[0].contains(QStringLiteral("imported as a series of another maker: 1 of 3 files")))
        << sink.noted[0].toStdString();
    EXPECT_EQ(OpenedSlices(root + QStringLiteral("/EDITED/20240115/") + edited.seriesUid), 3);

    // Only the nested and the edited study went in, whole, and they open; nothing else is in the root, not even an
    // empty staging folder.
    const QString nestedCopy = root + QStringLiteral("/NESTED/20240115/") + nested.seriesUid;
    QStringList copied = Tree(root).keys();
    for (const QString& name : copied)
        EXPECT_TRUE(name.startsWith(QStringLiteral("NESTED/")) || name.startsWith(QStringLiteral("EDITED/")))
            << name.toStdString();
    for (const QString& file : nested.sliceFiles)
        EXPECT_EQ(vx::test::ReadBytes(nestedCopy + u'/' + QFileInfo(file).fileName()), vx::test::ReadBytes(file));
    EXPECT_EQ(OpenedSlices(nestedCopy), 3);
    EXPECT_EQ(AddMessages(root), QStringList({QStringLiteral("EDITED\\20240115\\") + edited.seriesUid,
                                              QStringLiteral("NESTED\\20240115\\") + nested.seriesUid}));
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("(ServerStatus)"), QStringLiteral("EDITED"), QStringLiteral("NESTED")}));
}

// Writes `bytes` over a file from `offset` on.
void Patch(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(offset >= 0 && file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The place of the value length of a file's Pixel Data element (explicit VR, "OW"); -1 when there is none.
qint64 PixelDataLengthAt(const QString& path)
{
    const QByteArray bytes = vx::test::ReadBytes(path);
    const qsizetype at = bytes.lastIndexOf(QByteArray("\xE0\x7F\x10\x00OW\0\0", 8));
    return at < 0 ? -1 : at + 8;
}

TEST(DicomImportTest, ASeriesWithASliceMissingIsRefusedWithTheFileOrTheGapNamed)
{
    struct Case {
        const char* name;
        std::function<void(const QStringList& files)> spoil;
        const char* expected;   // a part of the one failure line
    };
    const Case cases[] = {
        // A file the toolkit cannot read names no series: the rest of its folder must not pass for the whole series.
        {"the middle file cut at 400 bytes", [](const QStringList& f) { ASSERT_TRUE(QFile::resize(f[1], 400)); },
         "/I1: truncated at 400 bytes: element "},
        {"the middle file's pixel data declared 0xFFFFFFF0 bytes long",
         [](const QStringList& f) { Patch(f[1], PixelDataLengthAt(f[1]), QByteArray("\xF0\xFF\xFF\xFF", 4)); },
         "/I1: truncated at 1184 bytes: element (7FE0,0010) (4294967280 bytes) would end at byte 4294967952"},
        {"the last file cut at 400 bytes", [](const QStringList& f) { ASSERT_TRUE(QFile::resize(f[2], 400)); },
         "/I2: truncated at 400 bytes: element "},
        // Two slices at twice the series' own spacing.
        {"the middle file left out", [](const QStringList& f) { ASSERT_TRUE(QFile::remove(f[1])); },
         "a gap of 2.000 mm between the slices I0 at 0.000 mm and I2 at 2.000 mm, where the series' slice spacing is "
         "1.000 mm: a slice is missing"},
    };
    const QString root = vx::test::SandboxImageRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString medium = Medium() + u'/' + QString::fromLatin1(c.name);
        SliceSpec s;
        s.rows = s.columns = 16;
        const QStringList files = WriteSeries(medium, s, 3);
        c.spoil(files);
        RecordingSink sink;
        EXPECT_EQ(Import(medium, sink), 0);
        EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_FAILURES);
        EXPECT_EQ(sink.FinalValue(), 1);
        ASSERT_EQ(sink.failed.size(), 1) << sink.failed.join(u'\n').toStdString();
        EXPECT_TRUE(sink.failed[0].contains(QString::fromLatin1(c.expected))) << sink.failed[0].toStdString();
        EXPECT_TRUE(Tree(root).isEmpty()) << QStringList(Tree(root).keys()).join(u' ').toStdString();
    }
}

// What a study folder of the program keeps beside its files: its study information (naming the patient), a saved
// work-up and the record of an earlier import.
void WriteLoadStatus(const QString& studyFolder, const QString& patientId)
{
    const QString state = studyFolder + QStringLiteral("/LoadStatus");
    vx::test::WriteTestFile(state + QStringLiteral("/StudyStatus.bin"), "status of " + patientId.toUtf8());
    vx::test::WriteTestFile(state + QStringLiteral("/Workup001/PreviewScreen.bin"), "work-up");
    ASSERT_TRUE(WriteImportRecord(studyFolder, ImportRecord{patientId, QStringLiteral("1.2.3"), QStringLiteral("1.2.3.4"),
                                                            QStringLiteral("/media/elsewhere")}));
}

TEST(DicomImportTest, AnonymisedMakerStudyGoesInAsAnotherMakersSeriesAndOpens)
{
    const QString medium = Medium();
    const WrittenStudy study = WriteOwnStudy(medium, QStringLiteral("ORIG"), 4);
    WriteLoadStatus(study.studyFolder, QStringLiteral("ORIG"));
    // An own study as it was made, with its state: that goes in whole.
    const WrittenStudy kept = WriteOwnStudy(medium + QStringLiteral("/kept"), QStringLiteral("KEPT"), 3);
    WriteLoadStatus(kept.studyFolder, QStringLiteral("KEPT"));
    // Edited elsewhere: the name and the UIDs replaced in every file; the maker's checksums no longer match.
    for (const QString& file : study.sliceFiles) {
        ChangeFile(file, [](DcmDataset* ds) {
            ds->putAndInsertString(DCM_PatientName, "Anonymous");
            ds->putAndInsertString(DCM_PatientID, "ANON1");
            ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.99.1");
            ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.99.1.1");
        });
    }
    EXPECT_EQ(OpenedSlices(study.studyFolder), 0);   // where it is, the reader refuses it

    RecordingSink sink;
    EXPECT_EQ(Import(medium, sink), 0);
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_DONE) << sink.failed.join(u'\n').toStdString();
    EXPECT_TRUE(sink.failed.isEmpty());
    ASSERT_EQ(sink.noted.size(), 1);
    EXPECT_TRUE(sink.noted[0].contains(QStringLiteral(
        "imported as a series of another maker: 4 of 4 files no longer pass the maker's own test (a header checksum "
        "that does not match; edited elsewhere); the medium's LoadStatus (study information, work-ups) was left out")))
        << sink.noted[0].toStdString();
    const QString copy = vx::test::SandboxImageRoot() + QStringLiteral("/ANON1/20240115/1.2.826.0.1.99.1.1");
    for (const QString& file : study.sliceFiles)
        EXPECT_EQ(vx::test::ReadBytes(copy + u'/' + QFileInfo(file).fileName()), vx::test::ReadBytes(file));
    EXPECT_EQ(OpenedSlices(copy), 4);
    // The medium's state named the patient before the edit: none of it came along, only the import's own record.
    EXPECT_EQ(QDir(copy + QStringLiteral("/LoadStatus")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ImportRecord.txt")});
    ImportRecord record;
    ASSERT_TRUE(ReadImportRecord(copy, record));
    EXPECT_EQ(record, (ImportRecord{QStringLiteral("ANON1"), QStringLiteral("1.2.826.0.1.99.1"),
                                    QStringLiteral("1.2.826.0.1.99.1.1"), study.studyFolder}));

    // The unedited study kept its state, the import's record in place of the medium's.
    const QString keptCopy = vx::test::SandboxImageRoot() + QStringLiteral("/KEPT/20240115/") + kept.seriesUid;
    EXPECT_EQ(vx::test::ReadBytes(keptCopy + QStringLiteral("/LoadStatus/StudyStatus.bin")), QByteArray("status of KEPT"));
    EXPECT_EQ(vx::test::ReadBytes(keptCopy + QStringLiteral("/LoadStatus/Workup001/PreviewScreen.bin")),
              QByteArray("work-up"));
    ASSERT_TRUE(ReadImportRecord(keptCopy, record));
    EXPECT_EQ(record.patientId, QStringLiteral("KEPT"));
    EXPECT_EQ(record.seriesUid, kept.seriesUid);
    EXPECT_EQ(OpenedSlices(keptCopy), 3);
}

TEST(DicomImportTest, ASeriesThereInAnotherFormIsSaidToBeThere)
{
    const QString root = vx::test::SandboxImageRoot();
    const QString medium = Medium();
    WriteSeries(medium, SliceSpec(), 3);
    RecordingSink first;
    EXPECT_EQ(Import(medium, first), 0);
    ASSERT_EQ(first.FinalCode(), IMPORT_STATUS_DONE) << first.failed.join(u'\n').toStdString();
    // The copy in the root changed its form since: its files written again in another transfer syntax.
    const QString copy = root + QStringLiteral("/P1/20240115/1.2.3.4.1");
    for (const QString& name : {QStringLiteral("I0"), QStringLiteral("I1"), QStringLiteral("I2")}) {
        DcmFileFormat file;
        const QByteArray path = QFile::encodeName(copy + u'/' + name);
        ASSERT_TRUE(file.loadFile(path.constData()).good() && file.loadAllDataIntoMemory().good());
        ASSERT_TRUE(file.saveFile(path.constData(), EXS_LittleEndianImplicit).good());
    }
    const auto before = Tree(root);
    RecordingSink again;
    EXPECT_EQ(Import(medium, again), 0);
    EXPECT_EQ(again.FinalCode(), IMPORT_STATUS_PRESENT) << again.failed.join(u'\n').toStdString();
    EXPECT_TRUE(again.failed.isEmpty()) << again.failed.join(u'\n').toStdString();
    ASSERT_EQ(again.present.size(), 1);
    EXPECT_TRUE(again.present[0].endsWith(copy)) << again.present[0].toStdString();
    EXPECT_EQ(Tree(root), before);
}

TEST(DicomImportTest, GantryTiltedForeignSeriesIsTakenByteForByteAndOpens)
{
    // A tilted series of another maker without the maker's private marks, under names without ".dcm".
    const QString made = vx::test::SandboxRoot() + QStringLiteral("/made");
    const WrittenStudy tilted = WriteOwnStudy(made, QStringLiteral("TILT"), 6, [](StudySpec& spec) {
        spec.manufacturer = QStringLiteral("Acme");
        spec.checksum = vx::studygen::ChecksumKind::Missing;
        spec.gantryTiltDeg = 15.0;
    });
    const QString medium = Medium() + QStringLiteral("/tilted");
    QDir().mkpath(medium);
    QStringList names;
    for (const QString& file : tilted.sliceFiles) {
        ChangeFile(file, [](DcmDataset* ds) {
            for (unsigned long i = ds->card(); i-- > 0;) {
                if (ds->getElement(i)->getTag().isPrivate())
                    delete ds->remove(i);
            }
        });
        names << QStringLiteral("IM%1").arg(names.size());
        ASSERT_TRUE(QFile::copy(file, medium + u'/' + names.last()));
    }
    RecordingSink sink;
    EXPECT_EQ(Import(medium, sink), 0);
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_DONE) << sink.failed.join(u'\n').toStdString();
    const QString copy = vx::test::SandboxImageRoot() + QStringLiteral("/TILT/20240115/") + tilted.seriesUid;
    for (const QString& name : names)
        EXPECT_EQ(vx::test::ReadBytes(copy + u'/' + name), vx::test::ReadBytes(medium + u'/' + name)) << name.toStdString();
    CStudyInfo info;
    auto reader = vx::test::ScanStudy(copy, info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->m_nSliceCount, 6);
    EXPECT_TRUE(reader->m_SliceShear.sheared);   // the load moves the slices back into place and tells
}

TEST(DicomImportTest, ForeignSeriesBecomeSiblingFoldersThatOpen)
{
    const QString medium = Medium();
    SliceSpec a;
    SliceSpec b;
    b.seriesUid = QStringLiteral("1.2.3.4.2");
    // Both series share one folder and file names: grouping, not the names, decides.
    WriteSeries(medium + QStringLiteral("/S1"), a, 4);
    WriteSeries(medium + QStringLiteral("/S1/sub"), b, 4);
    WriteSeries(medium + QStringLiteral("/S2"), b, 0);
    SliceSpec noPatient = a;
    noPatient.noPatientId = true;
    noPatient.seriesUid = QStringLiteral("1.2.3.4.3");
    WriteSlice(medium + QStringLiteral("/S3/I0"), noPatient);

    RecordingSink sink;
    EXPECT_EQ(Import(medium, sink), 0);
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_FAILURES);
    EXPECT_EQ(sink.FinalValue(), 1);
    ASSERT_EQ(sink.failed.size(), 1);
    EXPECT_TRUE(sink.failed[0].contains(QStringLiteral("S3/I0: no Patient ID"))) << sink.failed[0].toStdString();

    const QString day = vx::test::SandboxImageRoot() + QStringLiteral("/P1/20240115");
    EXPECT_EQ(QDir(day).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("1.2.3.4.1"), QStringLiteral("1.2.3.4.2")}));
    EXPECT_EQ(OpenedSlices(day + QStringLiteral("/1.2.3.4.1")), 4);
    EXPECT_EQ(OpenedSlices(day + QStringLiteral("/1.2.3.4.2")), 4);
    EXPECT_EQ(vx::test::ReadBytes(day + QStringLiteral("/1.2.3.4.2/I3")),
              vx::test::ReadBytes(medium + QStringLiteral("/S1/sub/I3")));
    // Opened where they are, without the import, the files stay refused.
    EXPECT_EQ(OpenedSlices(medium + QStringLiteral("/S1")), 0);
    // A record that names another series does not open it.
    ImportRecord record;
    ASSERT_TRUE(ReadImportRecord(day + QStringLiteral("/1.2.3.4.1"), record));
    EXPECT_EQ(record.patientId, QStringLiteral("P1"));
    record.seriesUid = QStringLiteral("1.2.3.4.9");
    ASSERT_TRUE(WriteImportRecord(day + QStringLiteral("/1.2.3.4.1"), record));
    EXPECT_EQ(OpenedSlices(day + QStringLiteral("/1.2.3.4.1")), 0);
}

TEST(DicomImportTest, EmptySourceCancelAndConflicts)
{
    RecordingSink empty;
    EXPECT_EQ(Import(vx::test::SandboxRoot() + QStringLiteral("/nothing"), empty), 0);
    const std::vector<std::pair<int, long>> expected = {{IMPORT_STATUS_START, 0}, {IMPORT_STATUS_PROGRESS, 0},
                                                        {IMPORT_STATUS_DONE, 0}};
    EXPECT_EQ(empty.statuses, expected);

    const QString medium = Medium();
    WriteSeries(medium, SliceSpec(), 3);
    std::atomic<int> cancel{1};
    RecordingSink cancelled;
    EXPECT_EQ(Import(medium, cancelled, &cancel), -1);
    EXPECT_EQ(cancelled.FinalCode(), IMPORT_STATUS_CLOSE);

    // A different series folder at the target is never merged into.
    const QString target = vx::test::SandboxImageRoot() + QStringLiteral("/P1/20240115/1.2.3.4.1");
    QDir().mkpath(target);
    QFile other(target + QStringLiteral("/I0"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();
    const auto before = Tree(vx::test::SandboxImageRoot());
    RecordingSink conflict;
    EXPECT_EQ(Import(medium, conflict), 0);
    EXPECT_EQ(conflict.FinalCode(), IMPORT_STATUS_FAILURES);
    ASSERT_EQ(conflict.failed.size(), 1);
    EXPECT_TRUE(conflict.failed[0].contains(QStringLiteral("already holds other files"))) << conflict.failed[0].toStdString();
    EXPECT_EQ(Tree(vx::test::SandboxImageRoot()), before);
    EXPECT_TRUE(StagingFolders(vx::test::SandboxImageRoot()).isEmpty());
}

TEST(DicomImportTest, CopyFailureAndStaleStagingLeaveTheRootAsItWas)
{
    const QString root = vx::test::SandboxImageRoot();
    const QString medium = Medium();
    WriteSeries(medium, SliceSpec(), 4);
    QDir().mkpath(root + QStringLiteral("/KEEP/20200101/1.9"));
    QFile keep(root + QStringLiteral("/KEEP/20200101/1.9/I0"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("kept");
    keep.close();
    // Staging folders: an ended import of this computer, a running one, another computer's.
    const QString staging = root + u'/' + kImportStagingFolder + u'/';
    const QString computer = vx::Places::ComputerName();
    for (const QString& name : {computer + QStringLiteral("-999999999-0"), computer + QStringLiteral("-1-0"),
                                QStringLiteral("OTHERPC-999999999-0")})
        QDir().mkpath(staging + name + QStringLiteral("/half"));
    const auto before = Tree(root);

    static int calls = 0;
    calls = 0;
    g_pfnImportCopyHook = [](const QString&) { return ++calls == 3; };
    RecordingSink sink;
    EXPECT_EQ(Import(medium, sink), 0);
    g_pfnImportCopyHook = nullptr;
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_FAILURES);
    EXPECT_EQ(Tree(root), before);
    QStringList left = StagingFolders(root);
    left.sort();
    QStringList kept{computer + QStringLiteral("-1-0"), QStringLiteral("OTHERPC-999999999-0")};
    kept.sort();
    EXPECT_EQ(left, kept);

    RecordingSink next;
    EXPECT_EQ(Import(medium, next), 0);
    EXPECT_EQ(next.FinalCode(), IMPORT_STATUS_DONE) << next.failed.join(u'\n').toStdString();
    EXPECT_EQ(OpenedSlices(root + QStringLiteral("/P1/20240115/1.2.3.4.1")), 4);
}

// Imports its first argument into its second, slowly, telling the test when the first file was copied.
VEXA_TEST_HELPER(slow_import)
{
    if (argc < 4)
        return 2;
    vx::test::EnsureDicomCodecs();
    static QString marker;
    marker = QString::fromLocal8Bit(argv[3]);
    g_pfnImportCopyHook = [](const QString&) {
        QFile(marker).open(QIODevice::WriteOnly);
        QThread::msleep(200);
        return false;
    };
    RecordingSink sink;
    return Import(QString::fromLocal8Bit(argv[1]), sink, nullptr, QString::fromLocal8Bit(argv[2]));
}

TEST(DicomImportTest, KilledImportLeavesNoHalfSeries)
{
    const QString root = vx::test::SandboxImageRoot();
    const QString medium = Medium();
    WriteSeries(medium, SliceSpec(), 20);
    QDir().mkpath(root);
    const auto before = Tree(root);
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/copying");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("slow_import"), {medium, root, marker}, &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));
    QThread::msleep(300);
    vx::test::KillHelper(helper, pid);
    EXPECT_EQ(Tree(root), before);
    EXPECT_EQ(StagingFolders(root).size(), 1);

    RecordingSink next;
    EXPECT_EQ(Import(medium, next), 0);
    EXPECT_EQ(next.FinalCode(), IMPORT_STATUS_DONE) << next.failed.join(u'\n').toStdString();
    EXPECT_TRUE(StagingFolders(root).isEmpty());
    EXPECT_EQ(OpenedSlices(root + QStringLiteral("/P1/20240115/1.2.3.4.1")), 20);
}

// ---- real series of other makers -----------------------------------------------------------------------------

TEST(DicomImportRealDataTest, PhilipsHeadSeriesImportsByteForByteAndOpens)
{
    const QString source = vx::test::SharedData(QStringLiteral("ct-head-phantom-philips-5mm"));
    if (vx::test::SharedDataMissing(source))
        GTEST_SKIP() << "shared data ct-head-phantom-philips-5mm is missing";
    vx::test::EnsureDicomCodecs();
    RecordingSink sink;
    EXPECT_EQ(Import(source, sink), 0);
    EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_DONE) << sink.failed.join(u'\n').toStdString();
    const QString day = vx::test::SandboxImageRoot() + QStringLiteral("/PLASTIC/20150206");
    const QStringList series = QDir(day).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(series.size(), 1);
    const QString folder = day + u'/' + series.first();
    int files = 0;
    for (const QFileInfo& info : QDir(source).entryInfoList({QStringLiteral("I*")}, QDir::Files)) {
        EXPECT_EQ(vx::test::ReadBytes(folder + u'/' + info.fileName()), vx::test::ReadBytes(info.absoluteFilePath()));
        ++files;
    }
    EXPECT_EQ(files, 28);
    CStudyInfo info;
    auto reader = vx::test::ScanStudy(folder, info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->m_nSliceCount, 28);
    EXPECT_EQ(reader->m_nFirstColumns, 512);
    EXPECT_EQ(reader->m_nFirstRows, 512);
    EXPECT_NEAR(reader->m_dVoxelSize, 0.4512, 1e-3);
    EXPECT_NEAR(reader->m_dSliceThickness, 5.0, 1e-3);
    EXPECT_EQ(AddMessages(vx::test::SandboxImageRoot()), QStringList({QStringLiteral("PLASTIC\\20150206\\") + series.first()}));
    EXPECT_EQ(OpenedSlices(source), 0);
}

TEST(DicomImportRealDataTest, OddFilesAreRefusedWithAReasonOrImported)
{
    const QString data = vx::test::SharedDataDir();
    if (vx::test::SharedDataMissing(data))
        GTEST_SKIP() << "shared data folder is missing";
    vx::test::EnsureDicomCodecs();
    for (const char* set : {"ct-philips-non-volume", "ct-slice-transfer-syntaxes", "pydicom-odd", "ct-multiframe-encapsulated"}) {
        const QString source = vx::test::SharedData(QString::fromLatin1(set));
        if (source.isEmpty())
            continue;
        const QString root = vx::test::SandboxRoot() + QStringLiteral("/root-") + QString::fromLatin1(set);
        RecordingSink sink;
        EXPECT_EQ(Import(source, sink, nullptr, root), 0) << set;
        for (const QString& line : sink.failed)
            EXPECT_TRUE(line.contains(QStringLiteral(": ")) && !line.endsWith(QStringLiteral(": "))) << line.toStdString();
        EXPECT_TRUE(StagingFolders(root).isEmpty()) << set;
        if (QString::fromLatin1(set) == QStringLiteral("ct-philips-non-volume")) {
            // The scout, the mixed-size summary and the two directory files; DICOMDIR is never an entry.
            EXPECT_EQ(sink.FinalCode(), IMPORT_STATUS_FAILURES);
            EXPECT_GE(sink.failed.size(), 3) << sink.failed.join(u'\n').toStdString();
            EXPECT_TRUE(sink.failed.join(u'\n').contains(QStringLiteral("scout"))) << sink.failed.join(u'\n').toStdString();
            EXPECT_TRUE(sink.failed.join(u'\n').contains(QStringLiteral("mixed sizes")));
            EXPECT_EQ(OpenedSlices(source + QStringLiteral("/scout")), 0);
        }
        if (QString::fromLatin1(set) == QStringLiteral("ct-slice-transfer-syntaxes")) {
            EXPECT_TRUE(sink.failed.join(u'\n').contains(QStringLiteral("1.2.840.10008.1.2.4.90")))
                << sink.failed.join(u'\n').toStdString();
        }
    }
}

} // namespace
