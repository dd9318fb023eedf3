// The image root and the media are written by others: under the name of a file the program reads, someone may have
// put a named pipe (an open for reading waits for a writer that never comes) or a link to a device that never ends.
// Every reader of such a name must end soon with a refusal, never wait and never read without end.
#include "core/Data.h"
#include "core/IBXFile.h"
#include "core/StudyStateItem.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "detection/zcf/ZCFJob.h"
#include "export/formats/DicomExport.h"
#include "export/formats/DicomImport.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomFile.h"
#include "report/model/ReportImage.h"
#include "report/model/ReportInfoFiles.h"
#include "report/model/ReportStudyFiles.h"
#include "tests/support/Sandbox.h"
#include "volume/ImportRecord.h"
#include "volume/PacsStatusFile.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Runs `read` on a thread of its own; true when it ended within a generous watchdog. A reader still waiting for the
// pipe's writer is then set free by one that opens and closes the pipe, so that the test itself ends.
bool EndsInTime(const std::function<void()>& read, const QString& pipe)
{
    // The reader thread sets this flag and the test thread polls it, so it has to be atomic. It
    // turns true only after `read` has returned.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        read();
        done = true;
    });
    // The wait polls every 5 ms and stops as soon as the reader is done, so the 60 seconds are
    // spent only when a reader hangs. The steady clock keeps the limit independent of changes to
    // the system time.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // The verdict is taken before the release loop below. That loop runs until `done` is true, so
    // asking later would report a hanging reader as one that ended in time.
    const bool inTime = done;
    // The release is repeated because one open may come too early, before the reader has reached
    // the pipe, or may not be enough when the reader opens the name more than once.
    while (!done) {
        // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open for
        // reading, so this thread cannot get stuck itself. When the open succeeds, the reader's
        // own open returns, and the close then gives it an end of file without any bytes.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(5ms);
    }
    // The thread uses `done` and `read` by reference, so it must have ended before this function
    // returns. The join also makes whatever `read` wrote visible to the caller.
    reader.join();
    return inTime;
}

// Nothing of the name's kind is left, a pipe or a link to an endless device is put there.
bool Plant(const QString& path, bool pipe)
{
    // Some planted names lie in folders that the test does not make itself, such as
    // "(ServerStatus)" under the image root.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Both mkfifo and symlink fail when the name is already taken, so an older entry is removed
    // first. A failing unlink is ignored, since the name is usually free. On a link it removes the
    // link and not its target.
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    return pipe ? ::mkfifo(native.constData(), 0666) == 0 : ::symlink("/dev/zero", native.constData()) == 0;
}

// Each row of the table names a path and a reader that uses it. The path is planted first as a
// pipe, then as a link to /dev/zero, and the reader runs under EndsInTime. It has to end in time
// and also report its refusal, because a reader that returns quickly with a success would be just
// as wrong.
TEST(PlantedPipes, EveryReaderOfTheRootEndsSoonWithARefusal)
{
    const QString root = vx::test::SandboxImageRoot();
    const QString study = root + QStringLiteral("/P1/20240115/1.2.3");
    const QString copy = study + QStringLiteral("/LoadStatus/Workup000");
    const QString saved = study + QStringLiteral("/LoadStatus/Workup001");
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/medium");
    const QString exportFolder = vx::test::SandboxRoot() + QStringLiteral("/exports");
    for (const QString& folder : {copy, saved, medium, exportFolder})
        ASSERT_TRUE(QDir().mkpath(folder));

    // The rotation and projection rows share this engine, which looks for its files in
    // `szWorkupFolder`. The paths planted for those rows therefore lie in the same folder.
    CWorkerThreadRotateVolume engine;
    engine.m_App.szWorkupFolder = copy;
    const struct {
        const char* what;
        // This must be the very name the reader opens. With another name the reader would refuse a
        // missing file, and the row would pass without having met the pipe or the link.
        QString path;
        // The readers report failure in different ways: false, FALSE, 0, an error code or an empty
        // text. Each lambda turns its reader's way into one bool that is true for a refusal.
        std::function<bool()> refused;   // the reader's own refusal
    } readers[] = {
        {"PACS state", study + QStringLiteral("/PACSStatus.bin"), [&] { return ReadPACSStatusFile(study) == 0; }},
        {"study summary cache", study + QStringLiteral("/QuickDir7.bin"),
         [&] {
             CWorkerThreadDicomRead reader;
             reader.m_szStudyFolder = study;
             return !reader.ReadQuickDir(false);
         }},
        {"a slice, by the study reader's scan", study + QStringLiteral("/0000.dcm"),
         [&] {
             CWorkerThreadDicomRead reader;
             reader.m_bFillAppSliceTable = false;
             reader.m_szStudyFolder = study;
             CStudyInfo info;
             reader.LoadDICOMHeaders(&info, false, false);
             // The result of the scan is judged by its count: the planted slice must not be
             // counted.
             return reader.m_nSliceCount == 0;
         }},
        {"a slice, loaded", study + QStringLiteral("/0000.dcm"),
         [&] {
             vx::dicom::CheckedDicomFile file;
             return !CWorkerThreadDicomRead::LoadDicomFile(study + QStringLiteral("/0000.dcm"), file);
         }},
        {"a data object's file", study + QStringLiteral("/PAN.dcm"),
         [&] {
             vx::dicom::CDicomFileMeta meta;
             std::unique_ptr<vx::dicom::CDicomElementList> list;
             int offset = 0;
             // One particular code is required here, so a failure at a later stage of reading does
             // not count as the refusal.
             return vx::dicom::ReadDicomFile(QFile::encodeName(study + QStringLiteral("/PAN.dcm")).constData(), &meta,
                                             &list, &offset)
                    == vx::dicom::DICOM_FILE_OPEN_ERROR;
         }},
        {"the report's study texts", study + QStringLiteral("/0000.dcm"),
         [&] { return vx::report::ReadReportStudyFileTexts(study).institution.isEmpty(); }},
        {"a raw data file, summarised", study + QStringLiteral("/1.2.3.99"),
         [&] {
             std::vector<CRawDataInfo> list;
             return !CWorkerThreadDicomRead().IsValidDICOMFileAndFillInfo(study + QStringLiteral("/1.2.3.99"), list);
         }},
        {"a study-state message", root + QStringLiteral("/(ServerStatus)/ss_00_EVIL_00000001.txt"),
         [&] { return AddItem().OpenForRead(root + QStringLiteral("/(ServerStatus)/ss_00_EVIL_00000001.txt")) == FALSE; }},
        {"import record", ImportRecordPath(study),
         [&] {
             ImportRecord record;
             return !ReadImportRecord(study, record);
         }},
        {"rotation", copy + QStringLiteral("/Rot.bin"),
         [&] {
             double angles[3] = {};
             return !engine.LoadRotationFile(angles);
         }},
        {"projection cache", copy + QStringLiteral("/VOI_RL_MIP.bin"),
         [&] {
             int size[2] = {};
             // The size-only load is used because this engine is given no owner. A full load fails
             // without an owner, and that would hide whether the file itself was refused.
             return !engine.LoadVOIFile(VS_RL, 0, true, size);
         }},
        {"automatic curve job", copy + QStringLiteral("/ZCFJob.bin"),
         [&] { return CZCFJob().LoadFromFile(copy + QStringLiteral("/ZCFJob.bin")) == FALSE; }},
        {"a screen's status file", copy + QStringLiteral("/ImplantScreen.bin"),
         [&] {
             QByteArray data;
             return !vx::workup::ReadWorkupFileBytes(copy + QStringLiteral("/ImplantScreen.bin"), data);
         }},
        {"work-up name", saved + QStringLiteral("/WUInfo.bin"),
         [&] { return !vx::workup::IsValidWorkupInfo(saved + QStringLiteral("/WUInfo.bin")); }},
        {"clinic information", root + QStringLiteral("/ClinicInfo2.npr"),
         [&] {
             vx::report::ReportInfoTexts texts;
             return !vx::report::ReadReportInfoFile(root, vx::report::ReportInfoKind::Clinic, texts);
         }},
        {"a picture for a report", root + QStringLiteral("/Picture.jpg"),
         [&] {
             vx::report::ReportPicture picture;
             return vx::report::LoadReportImageFile(root + QStringLiteral("/Picture.jpg"), picture)
                    != vx::report::ImageFileResult::Loaded;
         }},
        {"a file made sure of", study + QStringLiteral("/Made.dat"),
         [&] { return CIBXFile(study + QStringLiteral("/Made.dat")).GetErrorCode() != 0; }},
        {"an export folder's files", exportFolder + QStringLiteral("/Scan1"),
         [&] {
             ExportFileHeader header;
             // Both ways to the file are checked: the listing of the folder must leave it out, and
             // reading its header directly must fail.
             return DicomExportForeignFiles(exportFolder).isEmpty() &&
                    !ReadExportFileHeader(exportFolder + QStringLiteral("/Scan1"), header);
         }},
        {"an import medium", medium + QStringLiteral("/IM0.dcm"),
         [&] {
             // The sink keeps the last status posted. It starts at -1, so a run that posts nothing
             // cannot pass for a finished one.
             struct : IDicomImportSink {
                 int last = -1;
                 void PostStatus(int code, long) override { last = code; }
                 void EntryFailed(const QString&, const QString&) override {}
             } sink;
             DicomImportInputs in;
             in.sourceFolder = medium;
             in.targetRoot = root;
             // Without pauses, the time under the watchdog is spent on the import's own work.
             in.entryPauseMs = in.endPauseMs = 0;
             // One unreadable entry must not break off the import: the run is expected to return 0
             // and still to post the done status as its last one.
             return RunDicomImport(in, sink) == 0 && sink.last == IMPORT_STATUS_DONE;
         }},
    };
    for (const auto& r : readers) {
        // The two kinds test different dangers: the pipe catches a reader that waits in its open,
        // the link one that reads on for an end that never comes.
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (pipe ? ": a pipe" : ": a link to /dev/zero"));
            ASSERT_TRUE(Plant(r.path, pipe)) << r.path.toStdString();
            // The lambda below writes this on the reader thread. It is read only after EndsInTime
            // has joined that thread, so a plain bool is enough.
            bool refused = false;
            EXPECT_TRUE(EndsInTime([&] { refused = r.refused(); }, r.path));
            EXPECT_TRUE(refused);
            ::unlink(QFile::encodeName(r.path).constData());
        }
    }
}

} // namespace
