// fuzz-seeds <folder>: writes the seed inputs of every fuzz target, made by the program's own writers, into
// <folder>/<target>/. Run at build time; nothing of it is kept in the repository.
#include "core/BinaryFields.h"
#include "core/DataPersonName.h"
#include "core/DataPatient.h"
#include "core/DataRawCT.h"
#include "core/DataSystem.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/FrameCodec.h"
#include "core/StdioFileEx.h"
#include "core/StudyStateItem.h"
#include "core/XMLMgr.h"
#include "database/store/RescanWorker.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupInfoFile.h"
#include "detection/zcf/ZCFJob.h"
#include "export/formats/MultiFrameFile.h"
#include "export/formats/StandardForm.h"
#include "export/formats/XSTDWriter.h"
#include "core/DataReconCT.h"
#include "fuzz/FuzzSupport.h"
#include "report/model/ReportInfoFiles.h"
#include "report/model/ReportTemplate.h"
#include "screens/implant/model/ImplantStatusFile.h"
#include "screens/implant/model/NerveCanal.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/ceph/model/CephStatusFile.h"
#include "screens/tmj/model/TMJScreenState.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "screens/preview/model/PreviewStatusFile.h"
#include "screens/preview/model/ZcfStatusFiles.h"
#include "screens/twod/model/TwoDImageState.h"
#include "detection/zcf/ZCFPointList.h"
#include "tools/studygen/StudyWriter.h"
#include "volume/ImportRecord.h"
#include "volume/QuickDirCache.h"
#include "volume/StudyStatusFile.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/WorkerThreadRotateVolume.h"

#include "platform/imaging/JpegWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs the program's encoders and file writers on small made-up records and stores the resulting
// bytes as inputs, one subfolder per target. Bytes that an encoder returns go straight to Put;
// what a writer leaves on disk in the private folder goes through Copy, which reads it back. A
// writer that fails is counted by Fail and the run goes on, so g_failures decides the exit status
// at the end. main has to set g_out and the private environment before the first seeder, and
// DicomSeeds has to run before SummarySeeds, which reads the study folders it wrote.
QString g_out;
int g_failures = 0;

// Does not stop the run: the remaining seeds are still written, and main returns 1 because the
// counter is no longer zero.
void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz-seeds: %s\n", what);
    ++g_failures;
}

// Makes the target's folder when it is missing. A seed of the same name is truncated and replaced
// without a message, so names must differ within one target. A short write counts as a failure,
// like a file that cannot be opened.
void Put(const char* target, const QString& name, const QByteArray& bytes)
{
    const QString folder = g_out + u'/' + QString::fromLatin1(target);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("cannot write a seed");
}

// A file that cannot be opened and a file without content both give an empty array, so callers
// cannot tell the two apart and treat both as missing.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty read is counted as a failure, so a seed that is meant to be empty, such as the released
// workup lock, has to go to Put directly.
void Copy(const char* target, const QString& name, const QString& path)
{
    const QByteArray bytes = ReadAll(path);
    if (bytes.isEmpty())
        Fail("a written file is missing");
    Put(target, name, bytes);
}

void StudyStateSeeds()
{
    const QString root = vx::fuzz::ImageRoot();
    const QString study = root + QStringLiteral("/P1/20240115/1.2.3");
    QDir().mkpath(root + QStringLiteral("/(ServerStatus)"));
    // The items stay alive after the first loop because the second one asks them again for their
    // file path and type.
    std::vector<std::unique_ptr<StudyStateItem>> items;
    items.push_back(std::make_unique<AnnounceItem>(root, STUDYSTATE_SOURCE_ACQ, 1, QStringLiteral("M\u00fcller^Hans"),
                                                   QStringLiteral("text"), QStringLiteral("19700615"),
                                                   QStringLiteral("VX0001"), study, QStringLiteral("M"),
                                                   QStringLiteral("group")));
    items.push_back(std::make_unique<ReconItem>(root, study, 40));
    items.push_back(std::make_unique<AddItem>(STUDYSTATE_SOURCE_RCN, study, root));
    items.push_back(std::make_unique<SweeperItem>(root, study, 1, 2, 3));
    items.push_back(std::make_unique<PACSItem>(root, study, PACS_COMMITTED));
    items.push_back(std::make_unique<RescanItem>(root));
    items.push_back(std::make_unique<DeleteItem>(study, root));
    for (auto& item : items) {
        if (!item->Write())
            Fail("a study-state message was not written");
        else
            Copy("study_state", QFileInfo(item->GetFilePath()).fileName(), item->GetFilePath());
    }
    // The same messages for the master's pass: one byte naming the type, then the file.
    for (auto& item : items) {
        // An item whose GetType gives 5 becomes the byte 0x05 followed by the file's bytes. An
        // empty read is passed over without a message, since the first loop has already counted an
        // item that was not written.
        const QByteArray bytes = ReadAll(item->GetFilePath());
        if (!bytes.isEmpty())
            Put("state_pass", QFileInfo(item->GetFilePath()).fileName(), char(item->GetType()) + bytes);
    }
}

void RescanSeeds()
{
    const QString root = vx::fuzz::ImageRoot();
    const QString folder = root + QStringLiteral("/P1/20240115");
    std::vector<CRawDataInfo> records(2);
    for (int i = 0; i < 2; ++i) {
        records[i].m_csPatientName = QStringLiteral("M\u00fcller^Hans");
        records[i].m_csPatientId = QStringLiteral("P1");
        records[i].m_csModality = QStringLiteral("CT");
        records[i].m_dFieldOfView = 80.0;
        records[i].m_dPixelSpacing = 0.25;
        records[i].m_szFilePath = folder + (i == 0 ? QStringLiteral("/a") : QStringLiteral("/b"));
    }
    // The same two records are encoded twice. Here the number passed beside them agrees with the
    // records; the next seed passes 3, so that its number and its records disagree.
    Put("quick_rawdir", QStringLiteral("two-files.bin"), EncodeQuickRawDir(records, 2, root));
    Put("quick_rawdir", QStringLiteral("count-changed.bin"), EncodeQuickRawDir(records, 3, root));
}

// Carries the paths of the two written studies from DicomSeeds to SummarySeeds. Its users test the
// lists and paths for being empty before they use them.
struct Studies {
    vx::studygen::WrittenStudy single;
    vx::studygen::WrittenStudy multi;
};

// Multi-frame files as the export merges them, JPEG lossless and native, in the maker's form and in the standard form
// for other systems (spacing, rescale and window in functional groups), for the reader's multi-frame road.
void MergedSeeds(const vx::studygen::WrittenStudy& jpeg, vx::studygen::StudySpec spec)
{
    // spec is this function's own copy, so the changes do not reach the caller. The native study
    // has a patient ID that differs from those of the other studies, no panoramic images, and a
    // rescale intercept of -1024.
    spec.compressed = false;
    spec.rawPanoramic = spec.reconPanoramic = false;
    spec.patientId = QStringLiteral("VX0004");
    spec.rescaleIntercept = -1024;
    vx::studygen::WrittenStudy native;
    if (vx::studygen::WriteStudy(spec, vx::fuzz::ImageRoot(), &native).isEmpty())
        Fail("the native study to merge was not written");
    const StandardFormInputs form;
    int n = 0;
    const vx::studygen::WrittenStudy* studies[] = {&jpeg, &native};
    for (const vx::studygen::WrittenStudy* study : studies) {
        // Two studies times two forms give four files: merged0 and merged1 are the JPEG study in
        // the maker's form (null) and the standard form, merged2 and merged3 the native study in
        // the same order.
        for (const StandardFormInputs* applied : {static_cast<const StandardFormInputs*>(nullptr), &form}) {
            const QString name = QStringLiteral("merged%1.dcm").arg(n++);
            const QString path = vx::fuzz::ImageRoot() + u'/' + name;
            // The test for an empty list comes first, so the writer is not called without slices.
            // Zero is the writer's success value, and comparing the address with that of jpeg
            // tells it whether the frames are compressed.
            if (study->sliceFiles.isEmpty()
                || WriteMultiFrameFile(study->sliceFiles, path, study == &jpeg, applied) != 0) {
                Fail("a merged multi-frame file was not written");
                continue;
            }
            for (const char* target : {"study_reader", "slice_load", "export_convert", "export_folder"})
                Copy(target, name, path);
        }
    }
}

Studies DicomSeeds()
{
    Studies s;
    vx::studygen::StudySpec spec;
    // Sixteen by sixteen pixels and three slices keep the files small, which matters because most
    // of them are copied to several targets.
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.rawPanoramic = true;
    spec.reconPanoramic = true;
    if (vx::studygen::WriteStudy(spec, vx::fuzz::ImageRoot(), &s.single).isEmpty())
        Fail("the single-frame study was not written");
    // Copied from spec before the changes, so spec goes on describing the single-frame study and
    // can be handed to MergedSeeds at the end. This study covers the other branch: multi-frame,
    // native, and a Japanese family name in UTF-8 (ISO_IR 192).
    vx::studygen::StudySpec multi = spec;
    multi.multiFrame = true;
    multi.compressed = false;
    multi.rawPanoramic = multi.reconPanoramic = false;
    multi.patientId = QStringLiteral("VX0002");
    multi.characterSet = QStringLiteral("ISO_IR 192");
    multi.familyName = QStringLiteral("\u5c71\u7530");
    if (vx::studygen::WriteStudy(multi, vx::fuzz::ImageRoot(), &s.multi).isEmpty())
        Fail("the multi-frame study was not written");

    // A compressed raw CT file with its embedded preview frames.
    CDataPatient patient;
    patient.m_strPatientID = QStringLiteral("VX0003");
    patient.m_PatientName.m_SingleByte.SetNames(QStringLiteral("Anna"), QString(), QStringLiteral("Raw"));
    patient.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 100"));
    CDataSystem system;
    system.m_strImageRoot = vx::fuzz::ImageRoot();
    system.m_strDeviceSerialNumber = QStringLiteral("SN-1");
    system.m_strMachineModelName = QStringLiteral("Vexa 9");
    CData::InitDicomToolkit();
    CDataRawCT raw;
    raw.PrepareIdentifiers(&patient, system);
    raw.m_dtAcquisition = COleDateTime(2024, 1, 16, 9, 0, 0);
    raw.m_bCompressed = true;
    // Large enough that a compressed frame is smaller than the frame.
    raw.m_Frames.m_nFrameWidth = raw.m_PreviewFrames.m_nFrameWidth = 24;
    raw.m_Frames.m_nFrameHeight = raw.m_PreviewFrames.m_nFrameHeight = 16;
    // Frames 0 and 1 become projection frames and frame 2 the preview frame. Each row is the same
    // ramp over 24 columns, which compresses well: from -400 to -285 in frame 0 (23 * 5 - 400) and
    // from -400 to -55 in frame 2 (23 * 15 - 400).
    for (int f = 0; f < 3; ++f) {
        short* frame = new short[24 * 16];
        for (int i = 0; i < 24 * 16; ++i)
            frame[i] = static_cast<short>((i % 24) * 5 * (f + 1) - 400);
        (f < 2 ? raw.m_Frames : raw.m_PreviewFrames).Add(frame);
    }
    if (!raw.SaveData())
        Fail("the raw CT file was not written");
    else
        Copy("data_objects", QStringLiteral("rawct.dcm"), raw.m_strFolder + raw.m_strFileName);

    for (const char* target :
         {"data_objects", "study_reader", "slice_load", "export_convert", "import_header", "export_folder"}) {
        // Calling first() on an empty list is not allowed, hence the test. A study that could not
        // be written was already counted above, so nothing is reported here.
        if (!s.single.sliceFiles.isEmpty())
            Copy(target, QStringLiteral("slice.dcm"), s.single.sliceFiles.first());
        if (!s.multi.sliceFiles.isEmpty())
            Copy(target, QStringLiteral("multiframe.dcm"), s.multi.sliceFiles.first());
        if (!s.single.rawPanoramicFile.isEmpty())
            Copy(target, QStringLiteral("rawpan.dcm"), s.single.rawPanoramicFile);
        if (!s.single.panoramicFile.isEmpty())
            Copy(target, QStringLiteral("pan.dcm"), s.single.panoramicFile);
    }
    MergedSeeds(s.single, spec);
    return s;
}

void SummarySeeds(const Studies& s)
{
    // The study reader's own summary caches of the two studies.
    int n = 0;
    for (const vx::studygen::WrittenStudy* study : {&s.single, &s.multi}) {
        if (study->studyFolder.isEmpty())
            continue;
        // Reading the headers leaves the summary cache in the study folder as a side effect, and
        // that file is the seed. If the reader writes none, Copy finds nothing and counts a
        // failure.
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = study->studyFolder;
        reader.LoadDICOMHeaders(&info, false, false);
        Copy("quickdir", QStringLiteral("scanned%1.bin").arg(n++), study->studyFolder + u'/' + kQuickDirFileName);
    }
    QuickDirRecord record;
    record.characterSet = QStringLiteral("ISO_IR 192");
    record.patientName = QStringLiteral("Y\u00f8\u00b2^\u5c71");
    // Agrees with the three entries in slices; the two have to be changed together. The patient
    // name above mixes Latin letters, a superscript digit and a Chinese character, so it needs the
    // UTF-8 character set given with it.
    record.sliceCount = 3;
    record.slices = {{0, 0, 1.5}, {1, 0, 1.0}, {2, 0, 0.5}};
    record.columns = record.rows = 16;
    record.modality = QStringLiteral("CT");
    Put("quickdir", QStringLiteral("encoded.bin"), EncodeQuickDir(record));

    // rowNames and rowPositions run in parallel, one entry per row. The object is reused for the
    // seeds below, so each block changes what differs and inherits the rest.
    StudyStatusContents contents;
    contents.summary.m_nNumSlices = 2;
    contents.summary.m_csPatientName = QStringLiteral("Phantom^Head");
    contents.summary.m_csCharacterSet = QStringLiteral("ISO_IR 100");
    contents.rowNames = QStringList{QStringLiteral("0000.dcm"), QStringLiteral("0001.dcm")};
    contents.rowPositions = {100.0, 99.5};
    Put("study_status", QStringLiteral("two-slices.bin"), EncodeStudyStatus(contents));
    // Now there is a single row, named by a UID-like text instead of a file name, while
    // m_nNumSlices keeps its 2 from the block before.
    contents.summary.m_bMultiFrame = true;
    contents.rowNames = QStringList{QStringLiteral("1.2.3")};
    contents.rowPositions = {0.0};
    Put("study_status", QStringLiteral("multiframe.bin"), EncodeStudyStatus(contents));
    Put("study_status_update", QStringLiteral("multiframe.bin"), EncodeStudyStatus(contents));
    // Has to be switched back, since the multi-frame flag would otherwise carry over into the
    // three-slice record. The slice count, names and positions are all raised to three together.
    contents.summary.m_bMultiFrame = false;
    contents.summary.m_nNumSlices = 3;
    contents.rowNames = QStringList{QStringLiteral("0000.dcm"), QStringLiteral("0001.dcm"), QStringLiteral("0002.dcm")};
    contents.rowPositions = {100.0, 99.5, 99.0};
    Put("study_status_update", QStringLiteral("three-slices.bin"), EncodeStudyStatus(contents));

    for (int state : {0, 2, 5}) {
        vx::BinaryWriter writer;
        writer.WriteInt32(state);
        Put("pacs_status", QStringLiteral("state%1.bin").arg(state), writer.Take());
    }

    // The lock file holds the master's name in UTF-16LE; the lines name messages and presence flags.
    QByteArray lock;
    // Low byte first, then high byte: the W (0x0057) becomes 57 00, and the six characters give
    // twelve bytes. No byte order mark and no terminating zero is added.
    for (QChar c : QStringLiteral("WS-ONE")) {
        lock.append(char(c.unicode() & 0xFF));
        lock.append(char(c.unicode() >> 8));
    }
    Put("observer_folder", QStringLiteral("lock-content.bin"), lock);
    Put("observer_folder", QStringLiteral("folder-names.txt"),
        QByteArray("ss_05_WS1_00000001.txt\nss_03_SWEEP_00000002_01.txt\nCs_WS2_fast.txt\nCm_WS3.txt\nother.txt\n"));

    CWorkerThreadRotateVolume engine;
    // Set before the first save, because the paths of both cache files are asked from the engine
    // after this folder has been given to it.
    engine.m_App.szWorkupFolder = vx::fuzz::Folder() + QStringLiteral("/workup");
    QDir().mkpath(engine.m_App.szWorkupFolder);
    const double angles[3] = {0.1, -0.2, 0.3};
    engine.SaveRotationFile(angles);
    Copy("projection_cache", QStringLiteral("Rot.bin"), engine.RotationFilePath());
    std::vector<short> samples(8 * 6);
    // The index is unsigned, so i * 97 - 1000 wraps around for the first eleven samples, and the
    // cast to short brings back the negative value: sample 0 is -1000, sample 10 is -30 and the
    // last one, 47, is 3559.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(i * 97 - 1000);
    engine.SaveVOIFile(27, 0, samples.data(), 8, 6);
    Copy("projection_cache", QStringLiteral("VOI.bin"), engine.VOIFilePath(27, 0));
}

void FrameSeeds()
{
    std::vector<short> frame(16 * 12);
    // The modulo term breaks up the smooth ramp, so neighbouring samples jump and the encoder has
    // real differences to code: in row 2, column 3 gives 150 - 60 + 600 - 500 = 190 and column 4
    // gives 200 - 60 + 100 - 500 = -260.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            frame[static_cast<std::size_t>(y * 16 + x)] = static_cast<short>(x * 50 - y * 30 + (x * y % 7) * 100 - 500);
    for (int mode : {JPEG16_MODE_LOSSLESS, JPEG16_MODE_LOSSLESS_PT5, JPEG16_MODE_LOSSY12}) {
        std::vector<unsigned char> out(Jpeg16OutputBytes(16, 12));
        // The buffer is sized for the largest output, and the return value says how many bytes of
        // it are used. Just those n bytes become the seed; zero or less means that nothing was
        // encoded.
        const int n = EncodeJpeg16(frame.data(), out.data(), 16, 12, mode);
        if (n <= 0)
            Fail("a frame was not encoded");
        else
            Put("jpeg16", QStringLiteral("mode%1.jpg").arg(mode),
                QByteArray(reinterpret_cast<const char*>(out.data()), n));
    }
}

// A small volume of non-square slices as the XSTD writer saves it.
void XstdSeeds()
{
    CDataPatient patient;
    patient.m_PatientName.m_SingleByte.SetNames(QStringLiteral("Ada"), QString(), QStringLiteral("Byrne"));
    CDataSystem system;
    system.m_strImageRoot = vx::fuzz::Folder();
    CDataReconCT ct;
    ct.PrepareIdentifiers(&patient, system);
    ct.m_Frames.m_nFrameWidth = 12;
    ct.m_Frames.m_nFrameHeight = 8;
    for (int k = 0; k < 2; ++k) {
        // The second slice rises twice as fast as the first: the last sample, 95, is 95 * 40 -
        // 1024 = 2776 in slice 0 and 95 * 80 - 1024 = 6576 in slice 1. Both fit into a short.
        short* frame = new short[12 * 8];
        for (int i = 0; i < 12 * 8; ++i)
            frame[i] = static_cast<short>(i * 40 * (k + 1) - 1024);
        ct.m_Frames.Add(frame);
    }
    const QString path = vx::fuzz::Folder() + QStringLiteral("/seed.xstd");
    QFile::remove(path);
    CXSTDWriter writer;
    if (writer.Save(&ct, path) != kXstdWritten)
        Fail("the XSTD seed was not written");
    else
        Copy("xstd", QStringLiteral("two-slices.xstd"), path);
}

// The name serves twice, as the file in the private folder and as the seed's name, so two records
// saved under one name would replace each other.
void SaveXml(const char* name, CXMLMgr& mgr)
{
    const QString path = vx::fuzz::Folder() + u'/' + QString::fromLatin1(name);
    if (!mgr.Save(path))
        Fail("an XML record was not saved");
    else
        Copy("xml_records", QString::fromLatin1(name), path);
}

void TextSeeds()
{
    struct Name {
        const char* term;
        QString family, given;
    };
    // One name in Latin-1, one in UTF-8 and one without a character set term. The last is looked
    // up by an empty term, which the lookup below has to answer with a repertoire, since the
    // result is used without a null test.
    const Name names[] = {{"ISO_IR 100", QStringLiteral("M\u00fcller"), QStringLiteral("J\u00e9r\u00f4me")},
                          {"ISO_IR 192", QStringLiteral("\u5c71\u7530"), QStringLiteral("\u592a\u90ce")},
                          {"", QStringLiteral("Smith"), QStringLiteral("Anna")}};
    int n = 0;
    for (const Name& entry : names) {
        CDataPersonName name;
        name.m_SingleByte.SetNames(entry.given, QStringLiteral("B"), entry.family);
        name.SetCharacterSet(QString::fromLatin1(entry.term));
        const CDicomCharacterRepertoire* repertoire = FindRepertoireOrLatin1(QString::fromLatin1(entry.term));
        // The name is formatted and encoded with the same repertoire, so that the bytes fit the
        // term in front of them. The seed is the term, a newline and the encoded name; for the
        // entry without a term it begins with the newline.
        const QByteArray value = repertoire->Encode(FormatDicomPersonName(name, *repertoire));
        Put("person_name", QStringLiteral("name%1.txt").arg(n++), QByteArray(entry.term) + '\n' + value);
    }

    CDataPatient patient;
    patient.m_strPatientID = QStringLiteral("P1");
    patient.m_PatientName.m_SingleByte.SetNames(QStringLiteral("Anna"), QString(), QStringLiteral("J\u00f3nsd\u00f3ttir"));
    patient.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 100"));
    patient.m_strSex = QStringLiteral("F");
    patient.m_dtBirthDate = COleDateTime(1970, 1, 31, 0, 0, 0);
    CXMLMgr mgr;
    mgr.AddDeclaration();
    QDomElement root = mgr.CreateRootElement(QStringLiteral("Patients"));
    patient.Save(&mgr, root);
    SaveXml("patients.xml", mgr);

    CDataSystem system;
    system.m_strInstitutionName = QStringLiteral("Clinic");
    system.m_strInstitutionAddress = QStringLiteral("Main Street 1");
    system.m_nOutputFormat = 1;
    CXMLMgr systemDocument;
    systemDocument.AddDeclaration();
    QDomElement systemRoot = systemDocument.CreateRootElement(QStringLiteral("VexaSystem"));
    system.Save(&systemDocument, systemRoot);
    // The string list is added by hand after system.Save, so that the record also holds a
    // translated text. QDomElement is a handle to the node in the document, so attributes set on
    // the returned elements reach the saved file.
    QDomElement list = systemDocument.AddChildElement(systemRoot, QStringLiteral("LanguageStringList"));
    list.setAttribute(QStringLiteral("lang"), QStringLiteral("de"));
    systemDocument.AddChildElement(list, QStringLiteral("String"), QStringLiteral("Text"))
        .setAttribute(QStringLiteral("stringid"), QStringLiteral("7"));
    SaveXml("VexaSystem.xml", systemDocument);

    // The acquisition side writes the configuration; the program only reads it.
    CXMLMgr config;
    config.AddDeclaration();
    QDomElement configRoot = config.CreateRootElement(QStringLiteral("VexaConfig"));
    config.AddChildElement(configRoot, QStringLiteral("MachineModelName"), QStringLiteral("Vexa 9"));
    config.AddChildElement(configRoot, QStringLiteral("RawDataFolder"), QStringLiteral("raw"));
    config.AddChildElement(configRoot, QStringLiteral("PrjNameFormat"), QStringLiteral("prj%04d.raw"));
    config.AddChildElement(configRoot, QStringLiteral("SliceNameFormat"), QStringLiteral("%04d.dcm"));
    config.AddChildElement(configRoot, QStringLiteral("ImageDataClamped"), QStringLiteral("TRUE"));
    SaveXml("VexaConfig.xml", config);

    for (bool utf16 : {true, false}) {
        const QString path = vx::fuzz::Folder() + (utf16 ? QStringLiteral("/u16.txt") : QStringLiteral("/narrow.txt"));
        CStdioFileEx file;
        // Both passes write the same text, which mixes CR LF, LF and a lone CR and ends without a
        // line break. The last line part holds a Chinese character, which UTF-16 can hold but a
        // Western narrow encoding cannot.
        UINT flags = CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText;
        if (utf16)
            flags |= CStdioFileEx::typeUtf16Output;
        if (!file.Open(path, flags) ||
            !file.WriteString(QStringLiteral("first line \u00e9\r\nsecond\n\u5c71 third\rlast")))
            Fail("a text file was not written");
        // Closed before the copy, so that buffered text has reached the disk when Copy reads the
        // file.
        file.Close();
        Copy("text_file", QFileInfo(path).fileName(), path);
    }

    // The doubled backslashes put a backslash and a letter into the file, as escapes for the
    // reader of the language file to resolve. The single \n sequences are the real line ends.
    Put("language_file", QStringLiteral("Lumora.lang"),
        QByteArrayLiteral("; language file\n[Version]\nProductVersion=1,9,3,13\nProductName=VexaLumora\n"
                          "CompanyName=Corvane\n[Strings]\n5783=Nur eine Instanz\\n\\tdarf laufen.\n"
                          "5635=Das Netzlaufwerk \\n\\t%s\\nist nicht erreichbar.\n"));
}

void StoreSeeds()
{
    const QString root = vx::fuzz::ImageRoot();
    QDir().mkpath(root + QStringLiteral("/(ServerStatus)"));
    CPatientListArray patients(2);
    patients[0].m_szCharacterSet = QStringLiteral("ISO_IR 100");
    patients[0].m_szPatientName = QStringLiteral("M\u00fcller^Hans");
    patients[0].m_szPatientID = QStringLiteral("P1");
    patients[0].m_szBirthDate = QStringLiteral("19700615");
    patients[0].m_szSex = QStringLiteral("M");
    patients[1].m_szCharacterSet = QStringLiteral("ISO_IR 192");
    patients[1].m_szPatientName = QStringLiteral("\u5c71\u7530^\u592a\u90ce");
    patients[1].m_szPatientID = QStringLiteral("P2");
    CStudyListArray studies(2);
    // Made from the same ID, birth date and name as patients[0], which ties the study to that
    // patient. A change to one of those fields has to be made in both places; the second patient
    // has no birth date, so its key is made with an empty one.
    studies[0].m_szPatientKey = MakePatientKey(QStringLiteral("P1"), QStringLiteral("19700615"),
                                               patients[0].m_szPatientName);
    studies[0].m_szFileType = QStringLiteral("CT");
    studies[0].m_szStudyTime = QStringLiteral("10:20:30");
    studies[0].m_szStudyDate = QStringLiteral("20240131");
    studies[0].m_szOrientation = QStringLiteral("HFS");
    studies[0].m_dFOV = 80.0;
    studies[0].m_dVoxelSize = 0.4;
    studies[0].m_dKV = 90.0;
    studies[0].m_dMA = 8.5;
    studies[0].m_szExposureTime = QStringLiteral("14.7");
    studies[0].m_szFolder = root + QStringLiteral("/P1/20240131/1.2.3");
    studies[0].m_nDataType = 1;
    studies[0].m_nPACSStatus = 2;
    studies[0].m_bRotated = 1;
    studies[1].m_szPatientKey = MakePatientKey(QStringLiteral("P2"), QString(), patients[1].m_szPatientName);
    studies[1].m_szFileType = QStringLiteral("RAW_CT");
    studies[1].m_szFolder = root + QStringLiteral("/P2/raw");
    studies[1].m_nState = 43;
    CStudyListSnapshot snapshot(root);
    StudyListSnapshotHeader header;
    header.nFoldersTotal = 10;
    header.nFoldersDone = 4;
    header.nSecondsLeft = 30;
    header.szMaster = QStringLiteral("FUZZHOST");
    snapshot.SetHeader(header);
    if (snapshot.Save(patients, studies) != CStudyListSnapshot::Ok)
        Fail("the study list snapshot was not written");
    else
        Copy("study_list_snapshot", QStringLiteral("two-studies.bin"), snapshot.GetPath());
    // This save goes to the same path and replaces the snapshot above, which is why that one had
    // to be copied first. An empty snapshot that cannot be saved is left out and is not counted as
    // a failure.
    if (snapshot.Save({}, {}) == CStudyListSnapshot::Ok)
        Copy("study_list_snapshot", QStringLiteral("empty.bin"), snapshot.GetPath());

    const QDateTime when(QDate(2011, 7, 12), QTime(14, 30));
    Put("workup_info", QStringLiteral("named.bin"),
        vx::workup::EncodeWorkupInfo({}, QStringLiteral("Implant 36 \u00e9"), vx::workup::FormatWorkupDate(when)));
    // An older file: the version 2 title four bytes into the header, and bytes after the date text.
    QByteArray older(64, ' ');
    older.replace(4, vx::workup::kInfoTitleChars, vx::workup::kInfoTitle2);
    older += vx::workup::EncodeWorkupInfo({}, QStringLiteral("a much longer name than the next"), QString()).mid(64);
    // The older content is passed in as the existing file and gets a shorter name than it held, so
    // the encoder has to deal with what remains of the longer one.
    Put("workup_info", QStringLiteral("older.bin"),
        vx::workup::EncodeWorkupInfo(older, QStringLiteral("short"), vx::workup::FormatWorkupDate(when)));

    Put("workup_lock", QStringLiteral("held.bin"), QByteArray("WS-RECEPTION\n"));
    Put("workup_lock", QStringLiteral("released.bin"), QByteArray());

    vx::preview::PreviewState preview;
    for (std::size_t i = 0; i < preview.views.size(); ++i) {
        vx::preview::PreviewSlotState& view = preview.views[i];
        view.mode = ViewModeRecord{static_cast<std::int32_t>(i % 2), static_cast<std::int32_t>(i % 3),
                                   vx::preview::kPreviewSlots[i]};
        view.filterMode = static_cast<std::int32_t>(i);
        // Nine pairs per view, from {2000, 400} for p = 0 to {2800, 0} for p = 8, so the second
        // number falls to zero but does not become negative.
        for (int p = 0; p < 9; ++p)
            view.windowLevel.aPairs[p] = WindowLevelPair{static_cast<std::int16_t>(2000 + p * 100),
                                                         static_cast<std::int16_t>(400 - p * 50)};
    }
    preview.scanFieldRemoved = 1;
    preview.mandible = 0;
    Put("preview_status", QStringLiteral("views.bin"), vx::preview::EncodePreviewStatus(preview));

    // Five pane records follow the title. Pane 0 has the point (0, 0), the factor 1.0 and the
    // number 16; pane 4 has (12, -4), 3.0, 1 and the pair {2004, 400}.
    QByteArray screen = vx::pipeline::StatusFileTitle("Lumora Ceph Window Statusfile Version 3.0");
    for (int pane = 0; pane < 5; ++pane)
        vx::pipeline::AppendPaneRecord(screen, {QPoint(pane * 3, -pane), 1.0 + pane * 0.5, pane == 0 ? 16 : 1,
                                                {static_cast<std::int16_t>(2000 + pane), 400}});
    Put("screen_status", QStringLiteral("CephScreen.bin"), screen);
    Put("screen_status", QStringLiteral("short.bin"), screen.left(100));
    // With a table of marks after the panes, as a screen reads whole: a count and its indices.
    vx::BinaryWriter marks;
    // The first number is the count, 3, and the three indices 0, 7 and 15 follow it, which makes
    // sixteen bytes behind the pane records.
    for (std::int32_t v : {3, 0, 7, 15})
        marks.WriteInt32(v);
    Put("screen_status", QStringLiteral("marks.bin"), screen + marks.Data());

    vx::twod::TwoDImageState twoD;
    twoD.bInvert = 1;
    twoD.bValid = 1;
    twoD.nImageType = 2;
    twoD.nPanX = -10;
    twoD.nPanY = 20;
    twoD.nFrame = 7;
    twoD.dZoom = 1.5;
    twoD.pair = {2800, 1200};
    Put("twod_status", QStringLiteral("2DScreen.bin"), vx::twod::EncodeStatusFile(twoD));
    // The same record cut after 90 bytes, for the reader's handling of a file that ends too early.
    // The other short and cut seeds in this function are made the same way.
    Put("twod_status", QStringLiteral("short.bin"), vx::twod::EncodeStatusFile(twoD).left(90));

    {
        auto mpr = std::make_unique<vx::mpr::MPRStatus>();
        for (int w = 0; w < 3; ++w)
            mpr->windows[std::size_t(w)].hasIndicators = true;
        // Written before the measurements are added, because the same object is filled further for
        // the next seed. Apart from the indicators in the three windows it holds the defaults.
        Put("mpr_status", QStringLiteral("default.bin"), vx::mpr::WriteMPRStatus(*mpr));
        vx::measure::AddDistance(mpr->windows[0].measurements, 3, 4);
        vx::measure::AddHuBox(mpr->windows[2].measurements, 5, 6);
        vx::mpr::AppendPathPoint(mpr->irregularPath, {3, 4, 5});
        vx::mpr::AppendPathPoint(mpr->irregularPath, {30, 4, 5});
        mpr->irregularWindow = 0;
        mpr->irregularCut = 1;
        mpr->axialPos = 20;
        // Encoded once and used twice, whole and cut to 700 bytes, so that the short seed is an
        // exact beginning of the measured one.
        const QByteArray measured = vx::mpr::WriteMPRStatus(*mpr);
        Put("mpr_status", QStringLiteral("measured.bin"), measured);
        Put("mpr_status", QStringLiteral("short.bin"), measured.left(700));
    }
    vx::ceph::CephStatusRecord ceph;
    for (int pane = 0; pane < vx::ceph::kCephPanes; ++pane)
        ceph.panes[std::size_t(pane)] = {QPoint(pane, -2 * pane), 0.5 + pane, pane == 0 ? 16 : 2,
                                         {static_cast<std::int16_t>(3000 + pane), 300}};
    Put("ceph_status", QStringLiteral("untagged.bin"), vx::ceph::EncodeCephStatus(ceph));
    // From here on the record carries the tag and a seed point. The untagged seed had to be
    // written before this, since both come from one object.
    ceph.airwaysTagged = 1;
    ceph.seed = {160, 140, 430};
    const QByteArray tagged = vx::ceph::EncodeCephStatus(ceph);
    Put("ceph_status", QStringLiteral("tagged.bin"), tagged);
    Put("ceph_status", QStringLiteral("seed-cut.bin"), tagged.left(190));
    {
        vx::tmj::TMJStatus tmj;
        tmj.lines = vx::tmj::DefaultCondyleLines(64);
        tmj.controls[1].position = 30;
        tmj.rightTurned = 1;
        const QByteArray status = vx::tmj::WriteTMJStatus(tmj);
        Put("tmj_status", QStringLiteral("default.bin"), status);
        Put("tmj_status", QStringLiteral("cut.bin"), status.left(600));
    }

    // The positions fit the volume of 64 x 48 x 32: centre (32, 30), reference slice 12 and a jaw
    // range from 3 to 28. Keep them inside when the size is changed, or the seed no longer
    // describes a plausible job.
    CZCFJob job;
    job.m_nColumns = 64;
    job.m_nRows = 48;
    job.m_nSlices = 32;
    job.m_dVoxelSizeX = job.m_dVoxelSizeY = 0.3;
    job.m_dSliceThickness = 0.3;
    job.m_sFillValue = -1000;
    job.m_nCenterX = 32;
    job.m_nCenterY = 30;
    job.m_nRayCount = 680;
    job.m_nReferenceSlice = 12;
    job.m_sFirstLevel = 400;
    job.m_sJawBottom = 3;
    job.m_sJawTop = 28;
    const QString jobPath = vx::fuzz::Folder() + u'/' + QString::fromLatin1(kZCFJobFileName);
    if (!job.SaveToFile(jobPath))
        Fail("the arch detection's job was not written");
    else
        Copy("zcf_job", QStringLiteral("job.bin"), jobPath);
}

void PanoSeeds()
{
    using namespace vx::pano;
    auto state = std::make_unique<PanoState>();
    state->sliceCount = 120;
    state->volumeMax = 3000;
    state->volumeMin = -1000;
    SlotMeasurements& slot = state->measurements[kPanoramicSlot];
    slot.distanceCount = 2;
    slot.distance[1].fill(7);
    slot.huCount = 1;
    slot.hu[1].fill(9);
    ArchTables& arch = state->mandible;
    arch.slice = 40;
    // The first entry of each table is a head that holds the number of entries after it: 3 for the
    // points, 2 for the curve and 2 for the normals. Adding an entry means raising that number
    // too.
    arch.points = {{3, 0}, {10, 20}, {30, 40}, {50, 20}};
    arch.curve = {{2, 0}, {10.5, 20.0}, {50.5, 20.0}};
    arch.normals = {{2, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 0, 1}, {7, 8, 9, 10, 11, 12, 1, 0}};
    state->maxilla.slice = -1;
    state->panWidth = 6;
    state->panHeight = 4;
    // Width times height, 6 * 4, gives the 24 samples, so the three numbers have to change
    // together. The values run from -400 to 23 * 37 - 400 = 451.
    for (int i = 0; i < 24; ++i)
        state->panImage.push_back(static_cast<std::int16_t>(i * 37 - 400));
    PanoStatusFiles files(*state);
    files.m_szWorkupFolder = vx::fuzz::Folder() + QStringLiteral("/pano");
    QDir().mkpath(files.m_szWorkupFolder);
    // Returning here avoids three more failures for files that this call should have left behind.
    if (!files.WritePanoImageFile(true, 1)) {
        Fail("the panoramic caches were not written");
        return;
    }
    Copy("pano_caches", QStringLiteral("image.bin"), files.PathOf("MdRad.bin"));
    Copy("pano_caches", QStringLiteral("contours.bin"), files.PathOf("Contours.bin"));
    // Has to be copied now: WriteParamsFile below writes Params.bin again at the same path, and
    // that version becomes a seed of its own.
    Copy("pano_caches", QStringLiteral("params-preview.bin"), files.PathOf("Params.bin"));
    if (files.WriteParamsFile(kPanoramicSlot))
        Copy("pano_caches", QStringLiteral("params-panoramic.bin"), files.PathOf("Params.bin"));
    else
        Fail("the panoramic parameters were not written");
}

// The Implant screen's two status files: an empty state and one with measurements in every block.
void ImplantSeeds()
{
    using namespace vx::implant;
    // The two targets get the same contents in the two file forms. The flag picks the target's
    // name, the form that is written and the pane that receives the distances.
    for (bool zcf : {false, true}) {
        const char* target = zcf ? "zcf_implant_status" : "implant_status";
        ImplantStatus state;
        Put(target, QStringLiteral("empty.bin"), WriteImplantStatus(state, zcf));
        state.panes[std::size_t(zcf ? kZcfSlot : kPanoSlot)].distanceCount = 2;
        state.panes[std::size_t(kAxialSlot)].huCount = 1;
        state.sectionCount = 2;
        // Sized one larger than sectionCount, and the measurements go into entries 1 and 2; entry
        // 0 keeps its defaults.
        state.sections.resize(3);
        state.sections[1].distanceCount = 1;
        state.sections[2].huCount = 2;
        state.layout7x3 = 1;
        state.zcfSliceMand = 20;
        state.zcfSliceMax = 10;
        Put(target, QStringLiteral("measured.bin"), WriteImplantStatus(state, zcf));
    }
}

} // namespace

// The four files of the automatic curve's panoramic for a 64 x 48 x 30 study: a job with levels 3..6 and a 5 x 4 image.
void ZcfStatusSeeds()
{
    vx::preview::ZcfPreviewState state;
    // A reference into state, so filling the job also fills the preview status that is encoded
    // below.
    CZCFJob& job = state.job;
    job.m_nColumns = 64;
    job.m_nRows = 48;
    job.m_nSlices = 30;
    job.m_nPanoWidth = 5;
    job.m_nPanoHeight = 4;
    job.m_sFirstLevel = 3;
    job.m_sJawBottom = 4;
    job.m_sJawTop = 6;
    state.zcfMode = 1;
    for (std::size_t i = 0; i < state.views.size(); ++i)
        state.views[i].mode = ViewModeRecord{1, 0, vx::preview::kZcfPreviewSlots[i]};
    Put("zcf_status", QStringLiteral("ZCFPreviewScreen.bin"), vx::preview::EncodeZcfPreviewStatus(state));
    // Five times four samples, as in the job. The unsigned index wraps for the first five values
    // and the cast restores them, so they run from -500 to 1400.
    std::vector<std::int16_t> image(20);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::int16_t>(i * 100 - 500);
    Put("zcf_status", QStringLiteral("ZCFRad.bin"), vx::preview::EncodeZcfImage(image.data(), 5, 4));
    vx::preview::ZcfMeasurements measurements{};
    measurements[46].distanceCount = 3;
    measurements[46].distance[1].fill(7);
    measurements[26].huCount = 1;
    Put("zcf_status", QStringLiteral("ZCFMeas.bin"), vx::preview::EncodeZcfMeas(measurements));
    std::vector<ZCFArchRecord> table(6);
    table[0].d[0] = 5.0;
    CZCFPointListArray lists;
    // Four lists of four points, one list per level: the third coordinate l + 3 runs from 3 to 6,
    // which matches the first level 3 and the jaw top 6 of the job.
    lists.Allocate(4, 4);
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 4; ++k)
            lists.m_pLists[l].Append(ZCFPoint{float(k), float(l), float(l + 3), 1.0f, 0.0f});
    // The job borrows the vector's storage for the encoding and does not own it.
    job.m_pArchRecords = table.data();
    Put("zcf_status", QStringLiteral("ZCFContour.bin"), vx::preview::EncodeZcfContour(job, lists));
    // table is destroyed before state at the end of the function, so the job must not keep a
    // pointer into it.
    job.m_pArchRecords = nullptr;
}

// The nerve-canal file: only the title, points alone, and points with their path on both sides.
void NerveCanalSeeds()
{
    using namespace vx::implant;
    Put("nerve_canal_data", QStringLiteral("empty.bin"), WriteNerveCanalData(nullptr, nullptr));
    NerveCanalSet points;
    points.right = {{10, 20, 30}, {11, 21, 31}};
    Put("nerve_canal_data", QStringLiteral("right.bin"), WriteNerveCanalData(&points, nullptr));
    points.left = {{50, 20, 30}, {51, 21, 31}, {52, 22, 32}};
    NerveCanalSet path = points;
    // Leaves the right side with two points but a path of one, while the left side has three of
    // both, so the file holds paths of equal and of different length.
    path.right.pop_back();
    Put("nerve_canal_data", QStringLiteral("both.bin"), WriteNerveCanalData(&points, &path));
}

// Report templates of both layouts with a container of each kind, the older forms put together from the record
// writers (headed containers with short image records for 1.2, grouped containers for 1.1), a newer tag, and the
// clinic and patient files.
void ReportSeeds()
{
    using namespace vx::report;
    // With a fixed time, a date that the report code takes from this clock is the same in each
    // run. The clock is reset further down, before the clinic files are written.
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    ReportImageProps image;
    SetUnits(image.m_szFileName, u"PCY000-00001-000011.00");
    image.m_rcSaved = {10, 20, 310, 220};
    image.m_rcSavedClip = {0, 0, 256, 200};
    ReportTextRecord text;
    SetUnits(text.props.m_szText, u"Befund: Z\u00e4hne");
    SetUnits(text.font.m_szFace, u"Times New Roman");
    text.props.m_rc = {5, 6, 205, 106};
    text.richText = QStringLiteral("{\\rtf1 $Patient Name$}");
    ReportMultiImageRecord multi;
    multi.rect = {30, 40, 630, 440};
    multi.rows = 1;
    multi.columns = 3;
    // Three cells side by side, each 95 wide with a gap of 5: 0 to 95, 100 to 195 and 200 to 295.
    // The number behind the rectangle is the cell's index.
    for (int k = 0; k < 3; ++k)
        multi.cells.push_back({{k * 100, 0, k * 100 + 95, 95}, k});

    ReportTemplate report;
    report.comment = QStringLiteral("seed");
    report.pages.push_back({ReportPageRecord(), {image, text, multi}});
    ReportPageRecord landscape;
    landscape.m_bPortrait = 0;
    // A landscape page needs its width and height exchanged besides the cleared portrait flag.
    std::swap(landscape.m_dPaperWidth, landscape.m_dPaperHeight);
    report.pages.push_back({landscape, {multi, image}});
    for (int layout : {kLayoutR14, kLayoutR13}) {
        // The variable names belong to the layout, so both are set together before each template
        // is written.
        report.variableLayout = layout;
        report.variableNames = DefaultReportVariableNames(layout);
        Put("report_template", layout == kLayoutR14 ? QStringLiteral("r14.tpl") : QStringLiteral("r13.tpl"),
            WriteTemplate(report));
    }
    // Just the four tag bytes are replaced; the contents remain those of the layout written last
    // in the loop, R13.
    QByteArray newer = WriteTemplate(report);
    newer.replace(0, 4, "R1.5");
    Put("report_template", QStringLiteral("r15.tpl"), newer);

    // One page of each older form, after a header of 29 names.
    report.variableLayout = kLayoutR13;
    report.variableNames = DefaultReportVariableNames(kLayoutR13);
    report.pages.resize(1);
    report.pages[0].containers.clear();
    // A template with one page and no containers ends with the page record and a four-byte
    // container count. The older forms are built by cutting off that count and appending their own
    // containers.
    const QByteArray header = WriteTemplate(report);
    vx::BinaryWriter imageBytes;
    WriteImageRecord(imageBytes, image);
    // The older image record is the beginning of the present one, so it is cut from the full
    // record. first() needs at least that many bytes.
    const QByteArray image1120 = imageBytes.Data().first(kImageRecordBytesBefore13);
    vx::BinaryWriter textBytes;
    WriteTextRecord(textBytes, text);
    vx::BinaryWriter multiBytes;
    WriteMultiImageRecord(multiBytes, multi);
    // Counts back from the end: four bytes for the container count, then one page record. If
    // something were written after the count, this offset would have to change with it.
    const qsizetype pageStart = header.size() - kPageRecordBytes - 4;
    for (const char* tag : {"R1.2", "R1.1"}) {
        vx::BinaryWriter out;
        out.WriteBytes(header.first(pageStart + kPageRecordBytes));
        // The fourth character of the tag tells the forms apart. The 1.2 form has a count of 3 and
        // puts type and size before each record; the 1.1 form has three counts of 1 and then the
        // bare records in the order image, text, multi-image.
        if (tag[3] == '2') {
            out.WriteInt32(3);
            for (auto [type, bytes] : {std::pair{kContainerImage, image1120}, std::pair{kContainerText, textBytes.Data()},
                                       std::pair{kContainerMultiImage, multiBytes.Data()}}) {
                out.WriteInt32(type);
                out.WriteInt32(static_cast<std::int32_t>(bytes.size()));
                out.WriteBytes(bytes);
            }
        } else {
            out.WriteInt32(1);
            out.WriteInt32(1);
            out.WriteInt32(1);
            out.WriteBytes(image1120);
            out.WriteBytes(textBytes.Data());
            out.WriteBytes(multiBytes.Data());
        }
        QByteArray bytes = out.Take();
        // The header came from the present writer and still carries its tag, so the older one is
        // put over it last. The fourth character also names the file: r12.tpl and r11.tpl.
        bytes.replace(0, 4, tag);
        Put("report_template", QStringLiteral("r1%1.tpl").arg(QChar::fromLatin1(tag[3])), bytes);
    }
    vx::Clock::Reset();

    Put("report_info", QStringLiteral("clinic.npr"),
        EncodeReportInfo({QStringLiteral("Praxis Dr. M\u00fcller"), QStringLiteral("Hauptstra\u00dfe 1\nBerlin"),
                          QStringLiteral("+49 30 1234"), QStringLiteral("praxis@example.org")}));
    // Long fields, 1024 letters and 600 euro signs, for the limits of the record; the other two
    // are empty.
    Put("report_info", QStringLiteral("full.npr"), EncodeReportInfo({QString(1024, u'a'), QString(600, QChar(0x20ac)), {}, {}}));
    // first() requires at least 1500 bytes, so this relies on the encoded record being that long
    // even with a single short field.
    Put("report_info", QStringLiteral("short.npr"), EncodeReportInfo({QStringLiteral("Referred"), {}, {}, {}}).first(1500));
}

// Rich texts of text containers: the program's own form, one cut short, and the words of other writers.
void ReportRtfSeeds()
{
    Put("report_rtf", QStringLiteral("own.rtf"),
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Times New Roman;}{\\f1\\fnil Liberation Sans;}}"
        "{\\colortbl ;\\red200\\green0\\blue0;}\n\\pard\\qc{\\f0\\fs16\\cf0 Patient Name:\\tab John}"
        "{\\f1\\fs28\\cf1\\b\\i\\ul  M\\u252?ller \\u-10179?\\u-8704?}\\par\n\\pard\\qj\\par\n\\pard\\qr{\\f0\\fs16\\cf0 \\{x\\}}}");
    Put("report_rtf", QStringLiteral("cut.rtf"), "{\\rtf1{\\fonttbl{\\f0\\fnil Ti");
    Put("report_rtf", QStringLiteral("foreign.rtf"),
        "{\\rtf1\\ansi{\\*\\generator Writer;}{\\stylesheet{\\s0 Normal;}}\\uc2\\pard\\plain\\f0\\fs24 "
        "caf\\'e9 \\u26376\\'8c\\'8e\\line\\~\\_x\\par}}}");
}

// Picture files of report images: the first byte chooses the reader (0 BMP, 1 JPEG).
void ReportImageFileSeeds()
{
    // Thirteen by seven pixels with three bytes each and no padding between rows, 39 bytes per
    // row. Neither side is a multiple of 4, and the encoder's padding is switched off below.
    std::vector<std::uint8_t> bgr(13 * 7 * 3);
    for (std::size_t k = 0; k < bgr.size(); ++k)
        bgr[k] = std::uint8_t(k * 37);
    QByteArray jpeg;
    vx::imaging::JpegOptions options;
    options.padToMultipleOf4 = false;
    if (vx::imaging::EncodeJpegBgr(bgr.data(), 13, 7, 3, options, jpeg) != vx::imaging::JpegResult::Written)
        Fail("report image seed: JPEG");
    Put("report_image_file", QStringLiteral("picture.jpg"), QByteArray(1, '\x01') + jpeg);
    QImage image(13, 7, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 230));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        Fail("report image seed: BMP");
    Put("report_image_file", QStringLiteral("picture.bmp"), QByteArray(1, '\x00') + bmp);
}

// The seeders share the private folder and the output folder but run one after another, so a file
// name reused in the private folder replaces the earlier file after it has been copied.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds <folder>\n");
        return 2;
    }
    // Made absolute before SetUpEnvironment, which changes the working folder; a relative path
    // would otherwise end up inside the private folder.
    g_out = QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath();
    vx::fuzz::SetUpEnvironment();
    QCoreApplication app(argc, argv);
    // Deletes the whole output folder, so that seeds which are no longer made do not linger. The
    // argument must therefore name a folder that holds nothing else.
    QDir(g_out).removeRecursively();
    StudyStateSeeds();
    const Studies studies = DicomSeeds();
    SummarySeeds(studies);
    FrameSeeds();
    XstdSeeds();
    TextSeeds();
    StoreSeeds();
    RescanSeeds();
    PanoSeeds();
    ImplantSeeds();
    ZcfStatusSeeds();
    NerveCanalSeeds();
    ReportSeeds();
    ReportRtfSeeds();
    ReportImageFileSeeds();
    Put("import_record", QStringLiteral("record.txt"),
        ImportRecordText(ImportRecord{QStringLiteral("P\\1"), QStringLiteral("1.2.3"), QStringLiteral("1.2.3.4"),
                                      QStringLiteral("/media/cd")}));
    return g_failures == 0 ? 0 : 1;
}
