// The image root is writable by every workstation of the clinic: a link planted there under the name of one of the
// program's files must never lead a write outside. Each kind of file the logic writes into the root or a working copy
// is written once over a link to a file outside the root: the program's file takes the name, the outside file stays
// as it was.
#include "core/KORLog.h"
#include "core/StudyStateItem.h"
#include "core/XMLMgr.h"
#include "database/store/RescanWorker.h"
#include "database/store/StateMessages.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "detection/zcf/ZCFJob.h"
#include "export/formats/DicomExport.h"
#include "export/formats/DicomImport.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "report/model/ReportInfoFiles.h"
#include "report/model/ReportOutput.h"
#include "screens/preview/model/OutputFileName.h"
#include "screens/twod/model/TwoDImageState.h"
#include "tests/support/Sandbox.h"
#include "volume/ImportRecord.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

TEST(PlantedLinks, NoWriterOfTheRootFollowsALinkOutside)
{
    const QString outside = vx::test::WriteOutsideFile();
    const QString root = vx::test::SandboxImageRoot();
    const QString study = root + QStringLiteral("/P1/20240115/1.2.3");
    const QString workup = study + QStringLiteral("/LoadStatus/Workup001");
    const QString copy = study + QStringLiteral("/LoadStatus/Workup000");
    for (const QString& folder : {workup, copy, root + QStringLiteral("/(ServerStatus)")})
        ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(workup + QStringLiteral("/TMJScreen.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a screen's record");
    }
    const std::vector<std::uint8_t> pixels(8 * 8 * 4, 0x80);

    const struct {
        const char* kind;
        QString path;
        std::function<bool()> write;
    } writers[] = {
        {"clinic information", root + QStringLiteral("/ClinicInfo2.npr"),
         [&] {
             return vx::report::WriteReportInfoFile(root, vx::report::ReportInfoKind::Clinic,
                                                    {QStringLiteral("Clinic"), {}, {}, {}});
         }},
        {"study summary cache", study + QStringLiteral("/QuickDir7.bin"),
         [&] {
             CWorkerThreadDicomRead reader;
             reader.m_szStudyFolder = study;
             reader.WriteQuickDir(0);
             return true;
         }},
        {"PACS state", study + QStringLiteral("/PACSStatus.bin"),
         [&] { return CImageRootDatabase(root).CreatePACSStatFile(QStringLiteral("P1\\20240115\\1.2.3"), 3); }},
        {"study list snapshot", root + QStringLiteral("/(ServerStatus)/QuickDB7.bin"),
         [&] {
             return CStudyListSnapshot(root).Save(CPatientListArray(), CStudyListArray()) == CStudyListSnapshot::Ok;
         }},
        {"work-up name", workup + QStringLiteral("/WUInfo.bin"),
         [&] { return vx::workup::WriteWorkupInfo(workup, QStringLiteral("plan")) == vx::workup::InfoWrite::Written; }},
        {"work-up copy", copy + QStringLiteral("/TMJScreen.bin"),
         [&] { return vx::workup::CopyWorkupFiles(workup, copy, true); }},
        {"2D window state", workup + QStringLiteral("/2DScreen.bin"),
         [&] {
             vx::twod::TwoDImageState state;
             state.bValid = 1;
             state.nImageType = 3;
             return vx::twod::WriteStatusFile(3, study + QStringLiteral("/PAN.dcm"), state);
         }},
        {"automatic curve job", workup + QStringLiteral("/ZCFJob.bin"),
         [&] { return CZCFJob().SaveToFile(workup + QStringLiteral("/ZCFJob.bin")) == TRUE; }},
        {"XML document", root + QStringLiteral("/Report.xml"),
         [&] {
             CXMLMgr xml;
             xml.CreateDocument();
             xml.CreateRootElement(QStringLiteral("Report"));
             return xml.Save(root + QStringLiteral("/Report.xml")) == TRUE;
         }},
        {"page picture (BMP)", root + QStringLiteral("/Page.bmp"),
         [&] { return vx::report::SaveBmp(root + QStringLiteral("/Page.bmp"), 8, 8, 4, 3, pixels.data()); }},
        {"page picture (JPEG)", root + QStringLiteral("/Page.jpg"),
         [&] { return vx::report::SaveJpeg(root + QStringLiteral("/Page.jpg"), 8, 8, 4, 80, pixels.data()); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.kind);
        ASSERT_TRUE(QFile::link(outside, w.path));
        EXPECT_TRUE(w.write());
        EXPECT_FALSE(QFileInfo(w.path).isSymLink());
        EXPECT_TRUE(QFileInfo(w.path).isFile());
        EXPECT_TRUE(vx::test::OutsideFileIntact(outside));
    }
}

// A folder the program writes into below the root (a patient's, a day's, a series', the server-status folder, the
// import's staging folder, the pictures' "Output", the export's staging folder in its destination) is a link to a
// folder of the user's outside: the writer never enters it, and the outside folder keeps every file byte for byte. A
// link at a folder of the program's own is replaced by a folder of the program's own and the log says so; a link
// where a folder of the images stands (a patient's, a day's, a series') is their only way: the write is refused, the
// link stays, and the log tells it as a link.
TEST(PlantedLinks, NoWriterEntersALinkedFolder)
{
    const QString root = vx::test::SandboxImageRoot();
    const QString outside = vx::test::SandboxHome() + QStringLiteral("/Documents");
    const QString study = root + QStringLiteral("/P1/20240115/1.2.3");
    const QString exports = vx::test::SandboxHome() + QStringLiteral("/DICOM Exports");
    const struct {
        const char* kind;
        QString folder;
        std::function<bool()> write;
        bool images = false;   // a folder of the images, not of the program's own
    } writers[] = {
        {"patient folder (the report's patient information)", root + QStringLiteral("/P1"),
         [&] {
             return vx::MakeFolderPath(study)
                 && vx::report::WriteReportInfoFile(study, vx::report::ReportInfoKind::Patient,
                                                    {QStringLiteral("Patient"), {}, {}, {}});
         },
         true},
        {"day folder (the rescan's summary of its raw files)", root + QStringLiteral("/P1/20240115"),
         [&] {
             CWorkerThreadGetPatList rescan;
             rescan.m_csImageRoot = root;
             rescan.WriteQuickRawDir(root + QStringLiteral("/P1/20240115"), {}, {});
             return true;
         },
         true},
        {"series folder (the import record)", study,
         [&] {
             return WriteImportRecord(study, ImportRecord{QStringLiteral("P1"), QStringLiteral("1.2"),
                                                          QStringLiteral("1.2.3"), QStringLiteral("/media/cd")});
         },
         true},
        {"server-status folder (a message)", root + QStringLiteral("/(ServerStatus)"),
         [&] { return RescanItem(root).Write() == TRUE; }},
        {"server-status folder (the snapshot)", root + QStringLiteral("/(ServerStatus)"),
         [&] { return CStudyListSnapshot(root).Save(CPatientListArray(), CStudyListArray()) == CStudyListSnapshot::Ok; }},
        {"import staging folder", root + u'/' + kImportStagingFolder,
         [&] {
             const QString staging = MakeStagingFolderIn(root + u'/' + kImportStagingFolder, root);
             return !staging.isEmpty() && vx::ReplaceFileContents(staging + QStringLiteral("/0001.dcm"), "slice");
         }},
        {"pictures folder", study + QStringLiteral("/Output"),
         [&] {
             vx::preview::OutputFileNameInputs in;
             in.studyFolder = study;
             in.viewName = QStringLiteral("PRE^PAN");
             in.extension = QStringLiteral("jpg");
             QString path;
             return vx::preview::CreateOutputFile(in, path) == vx::preview::OutputFileStatus::Created;
         }},
        {"export staging folder", exports + u'/' + kDicomExportStagingFolder,
         [&] {
             const DicomExportStage stage = StageDicomExport(study, exports);
             const bool made = !stage.staging.isEmpty();
             RemoveDicomExportStaging(stage.staging);
             return made;
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.kind);
        QDir(root).removeRecursively();
        QDir(exports).removeRecursively();
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/Sub")));
        for (const char* name : {"notes.txt", "PatientInfo2.npr", "QuickDB7.bin", "Sub/kept.txt"}) {
            QFile f(outside + u'/' + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("the user's own ") + name);
        }
        const auto before = vx::test::FolderContents(outside);
        ASSERT_TRUE(QDir().mkpath(study));
        ASSERT_TRUE(QDir().mkpath(exports));
        QDir(w.folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(w.folder).absolutePath()));
        ASSERT_TRUE(QFile::link(outside, w.folder));

        w.write();
        EXPECT_EQ(vx::test::FolderContents(outside), before);
        EXPECT_EQ(QFileInfo(w.folder).isSymLink(), w.images);
        QFile log(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString told = QString::fromUtf8(log.readAll());
        if (w.images) {
            EXPECT_TRUE(told.contains(vx::LinkNotFollowedText(w.folder))) << told.toStdString();
            QFile::remove(w.folder);
        } else {
            EXPECT_TRUE(told.contains(w.folder + QStringLiteral(" was a link"))) << told.toStdString();
        }
    }
}

} // namespace

