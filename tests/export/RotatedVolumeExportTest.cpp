#include "core/DataReconCT.h"
#include "core/SampleValues.h"
#include "export/formats/ExportConversion.h"
#include "export/formats/RotatedVolumeExport.h"
#include "export/formats/StandardForm.h"
#include "platform/DateTime.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <vector>

namespace {

// A volume of columns x rows x slices samples held as slice pointers, as the program holds the loaded one.
struct TestVolume {
    TestVolume(int c, int r, int s) : columns(c), rows(r), slices(s), samples(static_cast<std::size_t>(c) * r * s)
    {
        for (int z = 0; z < s; ++z)
            pointers.push_back(samples.data() + static_cast<std::size_t>(z) * c * r);
    }
    short& at(int x, int y, int z) { return pointers[z][y * columns + x]; }
    int columns, rows, slices;
    std::vector<short> samples;
    std::vector<short*> pointers;
};

void Attach(CWorkerThreadExportRotatedVolume& worker, TestVolume& v, double voxel = 1.0)
{
    worker.m_ppSlices = v.pointers.data();
    worker.m_anVolumeSize[0] = v.columns;
    worker.m_anVolumeSize[1] = v.rows;
    worker.m_anVolumeSize[2] = v.slices;
    worker.m_adVoxelSize[0] = worker.m_adVoxelSize[1] = worker.m_adVoxelSize[2] = voxel;
    worker.m_sFillValue = -1000;
}

// The loaded study for the header, an image root and an empty export folder.
struct ExportPlaces {
    ExportPlaces()
    {
        const QStringList files = vx::test::SmallStudyInSliceOrder(false, QStringLiteral("ROT1"), 2);
        studyFolder = files.isEmpty() ? QString() : QFileInfo(files.first()).absolutePath();
        imageRoot = vx::test::SandboxImageRoot();
        exportFolder = vx::test::SandboxRoot() + QStringLiteral("/RotatedExport");
        QDir().mkpath(exportFolder);
    }
    void Fill(CWorkerThreadExportRotatedVolume& worker) const
    {
        worker.m_strStudyFolder = studyFolder;
        worker.m_strImageRoot = imageRoot;
        worker.m_strExportFolder = exportFolder;
    }
    QStringList Exported() const { return QDir(exportFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name); }
    // Every folder below the image root.
    QStringList SeriesFolders() const
    {
        QStringList out;
        QDir root(imageRoot);
        for (const QString& p : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& d : QDir(imageRoot + u'/' + p).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QString& s : QDir(imageRoot + u'/' + p + u'/' + d).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    out << p + u'/' + d + u'/' + s;
        return out;
    }
    QString studyFolder, imageRoot, exportFolder;
};

std::vector<double> Numbers(DcmDataset* data, const DcmTagKey& key, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        Float64 v = 0.0;
        if (data->findAndGetFloat64(key, v, i).good())
            out.push_back(v);
    }
    return out;
}

struct Slice {
    std::vector<double> position, orientation, spacing;
    std::vector<short> samples;
};

Slice ReadSlice(const QString& path)
{
    Slice s;
    DcmFileFormat file;
    if (file.loadFile(path.toStdString().c_str()).bad()) {
        ADD_FAILURE() << "unreadable " << path.toStdString();
        return s;
    }
    s.position = Numbers(file.getDataset(), DCM_ImagePositionPatient, 3);
    s.orientation = Numbers(file.getDataset(), DCM_ImageOrientationPatient, 6);
    s.spacing = Numbers(file.getDataset(), DCM_PixelSpacing, 2);
    CDataReconCT back;
    if (back.LoadData(path) && back.GetPixelData(false)) {
        const auto [w, h] = back.m_Frames.GetFrameSize();
        const short* f = back.m_Frames.GetAt(0);
        s.samples.assign(f, f + static_cast<std::ptrdiff_t>(w) * h);
    }
    return s;
}

} // namespace

TEST(RotatedVolumeExport, SampleVolumeReadsTheLastSampleAndFillsOutside)
{
    TestVolume v(3, 2, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                v.at(x, y, z) = static_cast<short>(100 * z + 10 * y + x);
    CWorkerThreadExportRotatedVolume w;
    Attach(w, v);
    struct Case {
        int x, y, z;
        short expected;
    } cases[] = {
        {0, 0, 0, 0},          {2048, 1024, 1024, 112}, // the last sample of every axis
        {2048, 0, 0, 2},       {0, 1024, 0, 10},     {0, 0, 1024, 100},
        {512, 512, 512, 55},   {1536, 0, 0, 1},          // halfway between samples (fixed point truncates)
        {-1, 0, 0, OUTSIDE_SAMPLE}, {2049, 0, 0, OUTSIDE_SAMPLE}, {0, 1025, 0, OUTSIDE_SAMPLE},
        {0, 0, 1025, OUTSIDE_SAMPLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.SampleVolume(c.x, c.y, c.z), c.expected) << c.x << "," << c.y << "," << c.z;

    // An axis of one sample reads that sample, never its neighbour outside the volume.
    TestVolume flat(2, 2, 1);
    flat.at(0, 0, 0) = 7;
    flat.at(1, 0, 0) = 9;
    flat.at(0, 1, 0) = 11;
    flat.at(1, 1, 0) = 13;
    CWorkerThreadExportRotatedVolume f;
    Attach(f, flat);
    EXPECT_EQ(f.SampleVolume(0, 0, 0), 7);
    EXPECT_EQ(f.SampleVolume(1024, 1024, 0), 13);
    EXPECT_EQ(f.SampleVolume(512, 0, 0), 8);
    EXPECT_EQ(f.SampleVolume(0, 0, 1), OUTSIDE_SAMPLE);
}

// The slice sampler (rows shared among threads, a direct path for positions inside the volume's cells) gives every
// sample the point-by-point walk through SampleVolume gives, for turned and unturned volumes, on the last samples and
// outside.
TEST(RotatedVolumeExport, SharedRowsSampleAsThePointByPointWalk)
{
    TestVolume v(23, 17, 9);
    for (std::size_t i = 0; i < v.samples.size(); ++i)
        v.samples[i] = static_cast<short>((i * 7919) % 4001 - 1000);
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        CWorkerThreadExportRotatedVolume w;
        Attach(w, v);
        w.m_adVoxelSize[0] = 0.4;
        w.m_adVoxelSize[1] = 0.3;
        w.m_adVoxelSize[2] = 0.5;
        w.m_nSampleThreads = 3;
        w.m_Rotation.SetCentre(4, 2, 2);
        if (turn) {
            ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(0, 0.3));
            ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(1, -0.2));
            ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(2, 0.25));
        }
        const CQuaternion q = w.m_Rotation.Quaternion();
        auto fixed = [](double mm, double voxel) {
            return static_cast<int>(std::clamp(mm / voxel * 1024.0 + 0.5, -1.0e9, 1.0e9));
        };
        std::vector<short> slice(static_cast<std::size_t>(v.columns) * v.rows);
        for (int k = -3; k < v.slices + 3; ++k) {
            w.SampleSlice(k, slice.data());
            for (int y = 0; y < v.rows; ++y)
                for (int x = 0; x < v.columns; ++x) {
                    double px = x * 0.4, py = y * 0.3, pz = k * 0.5;
                    w.m_Rotation.RotatePoint(q, &px, &py, &pz);
                    const short s = w.SampleVolume(fixed(px, 0.4), fixed(py, 0.3), fixed(pz, 0.5));
                    ASSERT_EQ(slice[static_cast<std::size_t>(y * v.columns + x)], s == OUTSIDE_SAMPLE ? -1000 : s)
                        << x << "," << y << "," << k;
                }
        }
    }
}

// By hand, 16 x 16 x 6 voxels of 1 mm turned 10 degrees about x around (8, 8, 3): the lowest bottom corner lies at
// 3 - (3 cos 10 + 8 sin 10) = -1.34 mm, the highest top corner 1.34 mm above the top: two slices each way.
TEST(RotatedVolumeExport, ExtraSlicesCoverTheTurnedCorners)
{
    CWorkerThreadExportRotatedVolume w;
    w.m_adVoxelSize[0] = w.m_adVoxelSize[1] = w.m_adVoxelSize[2] = 1.0;
    w.m_Rotation.SetCentre(8, 8, 3);
    int above = -1, below = -1;
    w.ComputeExtraSlices(&above, &below, 16, 16, 6);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(below, 0);
    for (int axis = 0; axis < 3; ++axis) {
        CWorkerThreadExportRotatedVolume t;
        t.m_adVoxelSize[0] = t.m_adVoxelSize[1] = t.m_adVoxelSize[2] = 1.0;
        t.m_Rotation.SetCentre(8, 8, 3);
        ASSERT_TRUE(t.m_Rotation.RotateAboutAxis(axis, 10.0 * std::numbers::pi / 180.0));
        t.ComputeExtraSlices(&above, &below, 16, 16, 6);
        const int expected = axis == 0 ? 0 : 2;   // a turn about the slice axis keeps the slices level
        EXPECT_EQ(above, expected) << axis;
        EXPECT_EQ(below, expected) << axis;
    }
}

TEST(RotatedVolumeExport, IdentityGivesTheSameSlicesAndSamples)
{
    const ExportPlaces places;
    ASSERT_FALSE(places.studyFolder.isEmpty());
    TestVolume v(16, 12, 4);
    for (std::size_t i = 0; i < v.samples.size(); ++i)
        v.samples[i] = static_cast<short>(i * 7 % 900 - 300);
    CWorkerThreadExportRotatedVolume w;
    Attach(w, v, 0.5);
    places.Fill(w);
    const QStringList seriesBefore = places.SeriesFolders();
    w.UpdateAndSaveRotation();
    ASSERT_EQ(w.m_bFailed, 0);
    const QStringList files = places.Exported();
    ASSERT_EQ(files, (QStringList{"0000.dcm", "0001.dcm", "0002.dcm", "0003.dcm"}));
    EXPECT_EQ(places.SeriesFolders(), seriesBefore);   // not kept as a new study
    for (int k = 0; k < 4; ++k) {
        const Slice s = ReadSlice(places.exportFolder + u'/' + files[k]);
        EXPECT_EQ(s.samples, std::vector<short>(v.pointers[k], v.pointers[k] + 16 * 12)) << k;
        EXPECT_EQ(s.orientation, (std::vector<double>{1, 0, 0, 0, 1, 0}));
        EXPECT_EQ(s.position, (std::vector<double>{-8, -6, 100 - 0.5 * k}));
    }
}

// A bead at a known voxel: the patient position worked out from the exported series' position, orientation and
// spacing equals the one of the loaded study's voxel, for turns about each axis.
TEST(RotatedVolumeExport, ABeadKeepsItsPatientPosition)
{
    const ExportPlaces places;
    ASSERT_FALSE(places.studyFolder.isEmpty());
    const int bead[3] = {7, 13, 10};
    const int size = 22;
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        QDir(places.exportFolder).removeRecursively();
        QDir().mkpath(places.exportFolder);
        TestVolume v(size, size, size);
        std::fill(v.samples.begin(), v.samples.end(), short(0));
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    v.at(bead[0] + dx, bead[1] + dy, bead[2] + dz) = static_cast<short>(dx || dy || dz ? 1000 : 3000);
        CWorkerThreadExportRotatedVolume w;
        Attach(w, v, 1.0);
        places.Fill(w);
        ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(axis, 15.0 * std::numbers::pi / 180.0));
        w.UpdateAndSaveRotation();
        ASSERT_EQ(w.m_bFailed, 0);
        double best = -1e9;
        std::array<double, 3> found{};
        for (const QString& name : places.Exported()) {
            const Slice s = ReadSlice(places.exportFolder + u'/' + name);
            ASSERT_EQ(s.orientation.size(), 6u);
            ASSERT_EQ(s.position.size(), 3u);
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i) {
                    const short value = s.samples.at(static_cast<std::size_t>(j * size + i));
                    if (value <= best)
                        continue;
                    best = value;
                    for (int a = 0; a < 3; ++a)
                        found[a] = s.position[a] + s.orientation[a] * i * s.spacing[1] + s.orientation[3 + a] * j * s.spacing[0];
                }
        }
        // The turned series passes the conformance checker, and the entity checker finds one series in it.
        const QString dciodvfy = vx::test::Tool("dciodvfy"), dcentvfy = vx::test::Tool("dcentvfy");
        QStringList paths;
        for (const QString& name : places.Exported())
            paths << places.exportFolder + u'/' + name;
        if (!dciodvfy.isEmpty()) {
            for (const QString& path : {paths.first(), paths.last()})
                EXPECT_EQ(vx::test::DciodvfyErrors(path), QByteArray()) << path.toStdString();
        }
        if (!dcentvfy.isEmpty()) {
            QByteArray report;
            vx::test::RunTool(dcentvfy, paths, &report);
            EXPECT_FALSE(report.contains("Error")) << report.toStdString();
        }
        // The loaded study's files: voxel (x, y, z) at (x - columns / 2, y - rows / 2, 100 - z) mm.
        const double expected[3] = {bead[0] - size * 0.5, bead[1] - size * 0.5, 100.0 - bead[2]};
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(found[a], expected[a], 1.0) << "axis " << a;
    }
}

// A stop before the sixth slice leaves nothing in the export folder and no series in the image root.
TEST(RotatedVolumeExport, AStoppedExportLeavesNothing)
{
    const ExportPlaces places;
    ASSERT_FALSE(places.studyFolder.isEmpty());
    TestVolume v(32, 32, 400);
    CWorkerThreadExportRotatedVolume w(WorkerThreadProc);
    Attach(w, v, 1.0);
    places.Fill(w);
    const QStringList seriesBefore = places.SeriesFolders();
    ASSERT_TRUE(w.CreateThread(CREATE_SUSPENDED));
    w.ResumeThread();
    while (w.m_nSlicesDone < 5)
        QThread::yieldCurrentThread();
    ASSERT_EQ(StopWorkerThread(&w, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_LT(w.m_nSlicesDone.load(), 400);
    EXPECT_EQ(w.m_bFailed, 1);
    EXPECT_TRUE(places.Exported().isEmpty());
    EXPECT_EQ(places.SeriesFolders(), seriesBefore);
}

namespace {

// What an exported series holds apart from what each export or test study makes anew (UIDs, dates and times, the
// user's name, and the header checksum, which sums some of them): every element of every file as the toolkit prints
// it, in file order, and the pixel data's fragments byte for byte.
QByteArray SeriesContent(const QString& folder, const QStringList& names)
{
    static const DcmTagKey kNew[] = {DCM_MediaStorageSOPInstanceUID, DCM_SOPInstanceUID, DCM_SeriesInstanceUID,
                                     DCM_InstanceCreationDate, DCM_InstanceCreationTime, DCM_ContentDate,
                                     DCM_ContentTime, DCM_SeriesDate, DCM_SeriesTime, DCM_InstanceCreatorUID, DCM_StudyInstanceUID,
                                     DCM_OperatorsName};
    QByteArray content;
    for (const QString& name : names) {
        DcmFileFormat file;
        if (file.loadFile((folder + u'/' + name).toStdString().c_str()).bad()) {
            ADD_FAILURE() << "unreadable " << name.toStdString();
            return {};
        }
        DcmDataset* data = file.getDataset();
        DcmPixelData* pixels = nullptr;
        DcmPixelSequence* sequence = nullptr;
        if (data->findAndGetElement(DCM_PixelData, reinterpret_cast<DcmElement*&>(pixels)).good() && pixels
            && pixels->getEncapsulatedRepresentation(EXS_JPEGProcess14SV1, nullptr, sequence).good() && sequence) {
            for (unsigned long i = 0; i < sequence->card(); ++i) {
                DcmPixelItem* item = nullptr;
                Uint8* bytes = nullptr;
                if (sequence->getItem(item, i).good() && item->getUint8Array(bytes).good() && bytes)
                    content.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(item->getLength()));
            }
        } else {
            ADD_FAILURE() << "no JPEG lossless pixel data in " << name.toStdString();
        }
        data->findAndDeleteElement(DCM_PixelData);
        for (const DcmTagKey& key : kNew) {
            file.getMetaInfo()->findAndDeleteElement(key);
            data->findAndDeleteElement(key, OFTrue);
        }
        data->findAndDeleteElement(DcmTagKey(0x0009, 0x0100));   // the header checksum
        std::ostringstream text;
        file.print(text);
        content.append(name.toLatin1()).append(text.str().c_str());
    }
    return content;
}

} // namespace

// The export writes the same series as before it coded its slices in parallel and copied them without a sync per
// file: a turned volume with samples below air (which the save clamps) and outside (the fill value) gives the same
// elements and the same JPEG frames, byte for byte (in the standard form for other systems, with the loaded study's
// exported Frame of Reference UID).
TEST(RotatedVolumeExport, WritesTheSameSeriesAsBefore)
{
    // The loaded study's UIDs follow the clock, and the Frame of Reference UID of the turned series is derived from
    // its series UID: the clock is fixed.
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)));
    const ExportPlaces places;
    vx::Clock::Reset();
    ASSERT_FALSE(places.studyFolder.isEmpty());
    TestVolume v(40, 28, 12);
    for (std::size_t i = 0; i < v.samples.size(); ++i)
        v.samples[i] = static_cast<short>((i * 7919) % 3001 - 1200);
    CWorkerThreadExportRotatedVolume w;
    Attach(w, v, 0.5);
    places.Fill(w);
    ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(0, 12.0 * std::numbers::pi / 180.0));
    ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(2, -7.0 * std::numbers::pi / 180.0));
    w.UpdateAndSaveRotation();
    ASSERT_EQ(w.m_bFailed, 0);
    const QStringList files = places.Exported();
    ASSERT_GT(files.size(), 12);
    const QByteArray content = SeriesContent(places.exportFolder, files);
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(digest, QByteArray("230c348c94a031a4c068800f09e47833dcca9cc5ab085337d09022357ab8ddca"));
}

namespace {

QByteArray FrameOfReferenceOf(const QString& path)
{
    DcmFileFormat file;
    OFString value;
    if (file.loadFile(QFile::encodeName(path).constData()).bad()
        || file.getDataset()->findAndGetOFString(DCM_FrameOfReferenceUID, value).bad())
        return {};
    return QByteArray(value.c_str());
}

} // namespace

// The turned series lies in the loaded study's patient space: its files carry the Frame of Reference UID that the
// study's own export carries, and pass the conformance checker.
TEST(RotatedVolumeExport, TheTurnedSeriesSharesTheStudysExportedFrameOfReference)
{
    const ExportPlaces places;
    ASSERT_FALSE(places.studyFolder.isEmpty());
    TestVolume v(16, 16, 4);
    for (std::size_t i = 0; i < v.samples.size(); ++i)
        v.samples[i] = static_cast<short>(i % 900);
    CWorkerThreadExportRotatedVolume w;
    Attach(w, v, 1.0);
    places.Fill(w);
    w.m_strVersionText = QStringLiteral("1.0");
    ASSERT_TRUE(w.m_Rotation.RotateAboutAxis(1, 8.0 * std::numbers::pi / 180.0));
    w.UpdateAndSaveRotation();
    ASSERT_EQ(w.m_bFailed, 0);

    // The study's export: a copy of its folder converted for another system.
    const QString copy = vx::test::NewSandboxFolder(QStringLiteral("studyExport"));
    for (const QFileInfo& f : QDir(places.studyFolder).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(f.filePath(), copy + u'/' + f.fileName()));
    ExportConversionInputs in;
    in.studyFolder = copy;
    const ExportConversionResult exported = ConvertExportedStudy(in);
    ASSERT_TRUE(exported.Succeeded()) << exported.failures.join(u'\n').toStdString();
    const QByteArray study = FrameOfReferenceOf(exported.files.first());
    ASSERT_TRUE(study.startsWith("2.25.")) << study.constData();
    EXPECT_NE(study, FrameOfReferenceOf(places.studyFolder + u'/' + QFileInfo(exported.files.first()).fileName()));

    const QStringList files = places.Exported();
    ASSERT_GT(files.size(), 4);
    for (const QString& name : files)
        EXPECT_EQ(FrameOfReferenceOf(places.exportFolder + u'/' + name), study) << name.toStdString();
    if (vx::test::Tool("dciodvfy").isEmpty()) {
        GTEST_SKIP() << "dciodvfy is not installed: the conformance check is skipped";
    }
    for (const QString& name : {files.first(), files.last()})
        EXPECT_EQ(vx::test::DciodvfyErrors(places.exportFolder + u'/' + name), QByteArray()) << name.toStdString();
}

namespace {

// Every entry of the folder (hidden ones and folders included) with a file's bytes.
std::map<QString, QByteArray> FolderSnapshot(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        out[info.fileName()] = info.isDir() ? QByteArray("<folder>") : vx::test::ReadBytes(info.filePath());
    return out;
}

// The loaded study's own export in `folder`, as the DICOM export writes it: its files copied and converted there.
void ExportStudyInto(const QString& studyFolder, const QString& folder, bool singleFile)
{
    for (const QFileInfo& f : QDir(studyFolder).entryInfoList({QStringLiteral("*.dcm")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(f.filePath(), folder + u'/' + f.fileName()));
    ExportConversionInputs in;
    in.studyFolder = folder;
    in.fromDicomExport = true;
    in.singleFile = singleFile;
    in.compressed = true;
    const ExportConversionResult converted = ConvertExportedStudy(in);
    ASSERT_TRUE(converted.Succeeded()) << converted.failures.join(u'\n').toStdString();
}

QByteArray SeriesOf(const QString& path)
{
    DcmFileFormat file;
    OFString value;
    if (file.loadFile(QFile::encodeName(path).constData()).bad()
        || file.getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, value).bad())
        return {};
    return QByteArray(value.c_str());
}

} // namespace

// An export folder that already holds DICOM files: before a slice is sampled the user is asked, with what will happen.
// An earlier export of the loaded study there (its own export in either form, or an earlier rotated one) is replaced
// once the turned series is in place; other studies' files stay as they are and keep their names, the series taking
// names none of them holds. No writes nothing; a failure after the earlier export went aside puts it back.
TEST(RotatedVolumeExport, AnEarlierExportOfTheStudyIsReplacedAndOtherStudiesFilesKept)
{
    const ExportPlaces places;
    ASSERT_FALSE(places.studyFolder.isEmpty());
    const QStringList other = vx::test::SmallStudyInSliceOrder(false, QStringLiteral("ROT2"), 2);
    ASSERT_EQ(other.size(), 2);
    TestVolume v(16, 16, 4);
    for (std::size_t i = 0; i < v.samples.size(); ++i)
        v.samples[i] = static_cast<short>(i % 700);
    // Runs the export, answering its question with `answer`; the questions asked go to `texts`.
    QByteArray series;
    auto run = [&](int answer, QStringList& texts) {
        CWorkerThreadExportRotatedVolume w;
        Attach(w, v, 1.0);
        places.Fill(w);
        EXPECT_TRUE(w.m_Rotation.RotateAboutAxis(1, 8.0 * std::numbers::pi / 180.0));
        vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
            texts << in.text;
            EXPECT_EQ(in.flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
            return vx::test::Code(answer);
        });
        w.UpdateAndSaveRotation();
        return std::pair<int, int>(w.m_bFailed, w.m_bDeclined);
    };
    auto putOther = [&](const QString& name) {
        ASSERT_TRUE(QFile::copy(other.first(), places.exportFolder + u'/' + name));
    };
    struct Case {
        const char* name;
        std::function<void()> fill;
        const char* asked;          // what the question says the folder holds
        QString prefix;             // of the series' names
        QStringList kept;           // other studies' files, as they were
    };
    const Case cases[] = {
        {"the study's own export, one file per slice",
         [&] { ExportStudyInto(places.studyFolder, places.exportFolder, false); }, "already holds an export of this study",
         QString(), {}},
        {"the study's own export merged into one file, beside another study's file",
         [&] {
             ExportStudyInto(places.studyFolder, places.exportFolder, true);
             putOther(QStringLiteral("IM9"));
         },
         "already holds an export of this study", QString(), {QStringLiteral("IM9")}},
        {"an earlier rotated export of the study",
         [&] {
             QStringList texts;
             EXPECT_EQ(run(IDYES, texts), (std::pair<int, int>(0, 0)));
             EXPECT_TRUE(texts.isEmpty());
             series = SeriesOf(places.exportFolder + QStringLiteral("/0000.dcm"));
         },
         "already holds an export of this study", QString(), {}},
        {"another study's files under the series' names",
         [&] {
             putOther(QStringLiteral("0000.dcm"));
             putOther(QStringLiteral("0003.dcm"));
         },
         "holds DICOM files of other studies", QStringLiteral("Rotated_"),
         {QStringLiteral("0000.dcm"), QStringLiteral("0003.dcm")}},
        {"the study's own export and another study's file under a name the series needs",
         [&] {
             ExportStudyInto(places.studyFolder, places.exportFolder, false);
             putOther(QStringLiteral("0004.dcm"));
         },
         "already holds an export of this study", QStringLiteral("Rotated_"), {QStringLiteral("0004.dcm")}},
    };
    const bool checker = !vx::test::Tool("dciodvfy").isEmpty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(places.exportFolder).removeRecursively();
        QDir().mkpath(places.exportFolder);
        series.clear();
        c.fill();
        const std::map<QString, QByteArray> before = FolderSnapshot(places.exportFolder);

        QStringList texts;
        EXPECT_EQ(run(IDNO, texts), (std::pair<int, int>(1, 1)));
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].contains(QString::fromLatin1(c.asked))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QDir::toNativeSeparators(places.exportFolder)));
        EXPECT_EQ(FolderSnapshot(places.exportFolder), before) << "No writes nothing";

        // A failure once the earlier export went aside (the last file's form for other systems is not saved).
        const QRegularExpressionMatch names = QRegularExpression(QStringLiteral("(\\S+) to (\\S+)\\?")).match(texts[0]);
        ASSERT_TRUE(names.hasMatch());
        EXPECT_EQ(names.captured(1), c.prefix + QStringLiteral("0000.dcm"));
        const QString lastName = names.captured(2);
        g_pfnExportSaveForTest = [&](const QString& path) { return !path.endsWith(u'/' + lastName); };
        texts.clear();
        EXPECT_EQ(run(IDYES, texts).first, 1);
        g_pfnExportSaveForTest = nullptr;
        EXPECT_EQ(FolderSnapshot(places.exportFolder), before) << "a failed export leaves the folder as it was";

        texts.clear();
        EXPECT_EQ(run(IDYES, texts), (std::pair<int, int>(0, 0)));
        EXPECT_EQ(texts.size(), 1);
        const std::map<QString, QByteArray> after = FolderSnapshot(places.exportFolder);
        QStringList written;
        for (const auto& [name, bytes] : after) {
            if (c.kept.contains(name)) {
                EXPECT_EQ(bytes, before.at(name)) << name.toStdString();
            } else {
                written << name;
            }
        }
        ASSERT_FALSE(written.isEmpty());
        EXPECT_EQ(written.first(), c.prefix + QStringLiteral("0000.dcm"));
        EXPECT_EQ(written.last(), lastName);
        EXPECT_GT(written.size(), 4);   // the turn adds slices
        const QByteArray turned = SeriesOf(places.exportFolder + u'/' + written.first());
        EXPECT_FALSE(turned.isEmpty());
        EXPECT_NE(turned, series);
        for (const QString& name : written)
            EXPECT_EQ(SeriesOf(places.exportFolder + u'/' + name), turned) << name.toStdString() << " is of the turned series";
        if (checker) {
            EXPECT_EQ(vx::test::DciodvfyErrors(places.exportFolder + u'/' + written.first()), QByteArray());
        }
    }
    if (!checker)
        std::printf("dciodvfy is not installed: the turned series was not checked by it\n");
}
