// Tools > Export DICOM > Rotated Study from the main window: the command is offered for a turned volume, writes the
// turned series into the DICOM export folder under the wait box and ends with "Done".
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/preview/model/MainMenuState.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/StudyWriter.h"

#include <QDir>
#include <QFile>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <numbers>

namespace {

using vx::ui::Interaction;

class ExportRotatedCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        CVexaLumoraDlg::RegisterWithApp();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        QDir().mkpath(theApp.m_szImageRoot);
    }
    void TearDown() override
    {
        theApp.SetVolumeState(VOLUME_STATE_EMPTY);
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }
};

// A loaded 32 x 32 x 8 study in the image root with its volume in memory and the DICOM export folder set.
QString LoadTurnableStudy(const QString& patientId, const QString& exportFolder)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 32;
    spec.phantom.slices = 8;
    spec.phantom.voxelSizeMm = spec.phantom.sliceSpacingMm = 1.0;
    spec.phantom.threads = 1;
    spec.compressed = false;
    spec.patientId = patientId;
    vx::studygen::WrittenStudy written;
    const QString study = vx::studygen::WriteStudy(spec, theApp.m_szImageRoot, &written);
    if (study.isEmpty() || !theApp.AllocVolumeSlices(8, 32, 32))
        return QString();
    for (int z = 0; z < 8; ++z)
        for (int i = 0; i < 32 * 32; ++i)
            theApp.m_ppSlices.load()[z][i] = static_cast<short>(i % 97 + 10 * z);
    theApp.m_StudyInfo.m_nColumns = theApp.m_StudyInfo.m_nRows = 32;
    theApp.m_StudyInfo.m_nNumSlices = 8;
    theApp.m_StudyInfo.m_sMinValue = -1000;
    theApp.m_szStudyFolder = study;
    theApp.m_bRotatedVolumeNewStudy = 0;
    theApp.WriteProfileString(QStringLiteral("Defaults"), QStringLiteral("DICOM Export Folder"), exportFolder);
    return study;
}

// The main window over the loaded study (1 mm voxels).
bool ShowLoaded(CVexaLumoraDlg& dlg)
{
    if (!dlg.Create(CVexaLumoraDlg::IDD))
        return false;
    dlg.m_StudySummary.m_dVoxelSize = dlg.m_StudySummary.m_dColumnSpacing = dlg.m_StudySummary.m_dSliceThickness = 1.0;
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    return true;
}

// Opens the Tools pop-up as the menu loop does and tells whether the item `id` is grayed in it.
bool ToolsItemGrayed(CVexaLumoraDlg& dlg, UINT id)
{
    CMenu* tools = dlg.m_MainMenu.GetSubMenu(1);
    EXPECT_NE(tools, nullptr);
    if (!tools)
        return true;
    dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tools), MAKELPARAM(1, 0));
    return (tools->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// The export folder holds another study's DICOM file and the user declines to write into it: the export ends as a
// cancel, said as one, and writes nothing.
TEST_F(ExportRotatedCommandTest, DecliningTheFolderQuestionIsACancel)
{
    const QString exportFolder = vx::test::SandboxRoot() + QStringLiteral("/DicomExports");
    ASSERT_FALSE(LoadTurnableStudy(QStringLiteral("ROTNO"), exportFolder).isEmpty());
    QDir().mkpath(exportFolder);
    {
        QFile other(exportFolder + QStringLiteral("/other.dcm"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("another study");
    }
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoaded(dlg));
    ASSERT_TRUE(dlg.m_VolumeRotation.RotateAboutAxis(2, 10.0 * std::numbers::pi / 180.0));
    QStringList texts;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        texts << in.text;
        return vx::test::Code((in.flags & MB_YESNO) == MB_YESNO ? IDNO : IDOK);
    });
    EXPECT_TRUE(dlg.OnMenuCommand(vx::menu::ID_EXPORT_ROTATED));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("holds DICOM files of other studies"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("other.dcm"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], vx::res::LoadString(IDS_ROTATED_EXPORT_CANCELLED));
    EXPECT_EQ(QDir(exportFolder).entryList(QDir::Files), QStringList{QStringLiteral("other.dcm")});
    dlg.DestroyWindow();
}

// The ordinary order: Tools > Export DICOM > Original Study into the DICOM export folder, the volume turned, then
// Tools > Export DICOM > Rotated Study into the same folder. The question, asked before anything is sampled, names the
// study's own export as the one that is replaced and the names the turned series takes; Yes leaves the turned series
// alone there (judged by dciodvfy) and ends with "Done". Original Study again recognises the turned series as the
// study's earlier export and replaces it in turn.
TEST_F(ExportRotatedCommandTest, TheStudysOwnExportIsReplacedByTheTurnedStudy)
{
    vx::test::EnsureDicomCodecs();   // the export dialog's conversion codes the files
    const QString exportFolder = vx::test::SandboxRoot() + QStringLiteral("/DicomExports");
    ASSERT_FALSE(LoadTurnableStudy(QStringLiteral("ROTYES"), exportFolder).isEmpty());
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoaded(dlg));
    // The item chosen from the Tools menu as the menu loop delivers it: the pop-up opened, then the command.
    auto choose = [&](UINT id) {
        EXPECT_FALSE(ToolsItemGrayed(dlg, id)) << id;
        dlg.SendMessage(WM_COMMAND, id);
    };
    QStringList texts;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        if (in.kind == Interaction::Kind::Modal)
            return vx::test::Code(IDOK);   // the export dialog's OK, with its remembered choices
        texts << in.text;
        return vx::test::Code((in.flags & MB_YESNO) == MB_YESNO ? IDYES : IDOK);
    });
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

    choose(vx::menu::ID_EXPORT_ORIGINAL);
    ASSERT_EQ(texts, QStringList{vx::res::LoadString(5895)});
    const QStringList original = QDir(exportFolder).entryList(all);
    ASSERT_EQ(original, QStringList{QStringLiteral("0000.dcm")});   // one multi-frame file, as the dialog remembers

    ASSERT_TRUE(dlg.m_VolumeRotation.RotateAboutAxis(2, 10.0 * std::numbers::pi / 180.0));
    texts.clear();
    choose(vx::menu::ID_EXPORT_ROTATED);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("already holds an export of this study"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("0000.dcm to 0013.dcm"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], vx::res::LoadString(5895));
    const QStringList turned = QDir(exportFolder).entryList(all);
    ASSERT_EQ(turned.size(), 8 + 3 + 3);   // the turned series alone, no staging folder left
    EXPECT_EQ(turned.first(), QStringLiteral("0000.dcm"));
    EXPECT_EQ(turned.last(), QStringLiteral("0013.dcm"));
    for (const QString& name : {turned.first(), turned.last()}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(QFile::encodeName(exportFolder + u'/' + name).constData()).good());
        EXPECT_TRUE(file.getDataset()->tagExists(DCM_ImageOrientationPatient)) << "a turned slice, not the merged file";
        if (!vx::test::Tool("dciodvfy").isEmpty()) {
            EXPECT_EQ(vx::test::DciodvfyErrors(exportFolder + u'/' + name), QByteArray()) << name.toStdString();
        }
    }

    texts.clear();
    choose(vx::menu::ID_EXPORT_ORIGINAL);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("already holds an export of these studies"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("(14 in all)"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], vx::res::LoadString(5895));
    EXPECT_EQ(QDir(exportFolder).entryList(all), original);
    dlg.DestroyWindow();
}

TEST_F(ExportRotatedCommandTest, TheTurnedStudyLandsInTheExportFolder)
{
    const QString exportFolder = vx::test::SandboxRoot() + QStringLiteral("/DicomExports");
    ASSERT_FALSE(LoadTurnableStudy(QStringLiteral("ROTCMD"), exportFolder).isEmpty());

    CVexaLumoraDlg dlg;
    ASSERT_TRUE(ShowLoaded(dlg));
    auto grayed = [&] { return ToolsItemGrayed(dlg, vx::menu::ID_EXPORT_ROTATED); };
    EXPECT_TRUE(grayed());   // nothing turned yet
    ASSERT_TRUE(dlg.m_VolumeRotation.RotateAboutAxis(2, 10.0 * std::numbers::pi / 180.0));
    EXPECT_FALSE(grayed());

    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    EXPECT_TRUE(dlg.OnMenuCommand(vx::menu::ID_EXPORT_ROTATED));
    // 32 x 32 x 8 voxels turned 10 degrees about x around (16, 16, 4): the corners lie 4 cos 10 + 16 sin 10 = 6.72 mm
    // from the centre, 2.72 mm beyond either end: three slices each way.
    const QStringList files = QDir(exportFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files);
    EXPECT_EQ(files.size(), 8 + 3 + 3);
    ASSERT_GE(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(5895));
    // The rotation keeps its own centre.
    double c[3];
    dlg.m_VolumeRotation.GetCentre(&c[0], &c[1], &c[2]);
    const CVolumeRotation fresh;
    double f[3];
    fresh.GetCentre(&f[0], &f[1], &f[2]);
    EXPECT_EQ(c[2], f[2]);
    dlg.DestroyWindow();
}

} // namespace
