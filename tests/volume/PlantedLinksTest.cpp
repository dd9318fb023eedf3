// The image root is writable by every workstation of the clinic: a link planted there under the name of one of the
// program's files must never lead a write outside. Each kind of file the logic writes into the root or a working copy
// is written once over a link to a file outside the root: the program's file takes the name, the outside file stays
// as it was.
#include "core/XMLMgr.h"
#include "database/store/StateMessages.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "detection/zcf/ZCFJob.h"
#include "report/model/ReportInfoFiles.h"
#include "report/model/ReportOutput.h"
#include "screens/twod/model/TwoDImageState.h"
#include "tests/support/Sandbox.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

} // namespace
