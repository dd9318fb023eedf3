// The "Study Import" dialog over the import: what each ending of the import makes of the dialog (OK, the failure
// status with its list, cancel), and the main window's command that opens it.
#include "export/ui/DicomImportDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "screens/preview/model/MainMenuState.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/support/GeneratedStudy.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A small foreign series, or with `brokenFile` a DICOM file without Patient ID beside it.
QString WriteMedium(bool brokenFile)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.phantom.threads = 1;
    spec.patientId = QStringLiteral("MED1");
    spec.missingPatientIdSlices = brokenFile ? std::vector<int>{0} : std::vector<int>{};
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/medium");
    QDir().mkpath(medium);
    vx::studygen::WrittenStudy written;
    EXPECT_FALSE(vx::studygen::WriteStudy(spec, medium, &written).isEmpty()) << written.error.toStdString();
    return medium;
}

struct ImportDialogTest : ::testing::Test {
    vx::test::AppProfile profile;

    // Runs the dialog with the import started at once; `work` runs while it is open and returns the button to press
    // when the dialog is still open afterwards.
    INT_PTR Run(CDicomImportDlg& dlg, const std::function<int(CDicomImportDlg&)>& work)
    {
        vx::test::DialogScript script([&](const vx::ui::Interaction&) { return work(dlg); });
        return dlg.DoModal();
    }
};

bool WaitForEnd(CDicomImportDlg& dlg) { return QTest::qWaitFor([&] { return dlg.HasEnded() != FALSE; }, 30000); }

TEST_F(ImportDialogTest, EndingsOfTheImport)
{
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);
    {
        // An empty source: nothing to do is a success.
        CDicomImportDlg dlg;
        dlg.SetFolders(vx::test::SandboxRoot() + QStringLiteral("/empty"), root);
        dlg.m_bAutoStart = TRUE;
        EXPECT_EQ(Run(dlg, [](CDicomImportDlg& d) { return WaitForEnd(d) ? IDCANCEL : IDCANCEL; }), IDOK);
        EXPECT_EQ(dlg.m_nTotalEntries, 0);
    }
    const QString medium = WriteMedium(true);
    {
        // A file without Patient ID: the status line, the list with the file and reason, the dialog stays open.
        CDicomImportDlg dlg;
        dlg.SetFolders(medium, root);
        dlg.m_bAutoStart = TRUE;
        QString status;
        int listed = 0;
        const INT_PTR result = Run(dlg, [&](CDicomImportDlg& d) {
            auto* list = qobject_cast<QListWidget*>(d.GetDlgItemWidget(CDicomImportDlg::IDC_FAILED_LIST));
            EXPECT_TRUE(QTest::qWaitFor([&] { return list && list->count() > 0; }, 30000));
            status = d.GetDlgItemText(CDicomImportDlg::IDC_STATUS);
            listed = list ? list->count() : 0;
            EXPECT_TRUE(d.GetDlgItem(CDicomImportDlg::IDC_IMPORT).IsWindowEnabled());
            return IDCANCEL;
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(status, QStringLiteral("Failed 1 of 1. Check log file for details."));
        EXPECT_EQ(listed, 1);
        ASSERT_EQ(dlg.GetFailedEntries().size(), 1);
        EXPECT_TRUE(dlg.GetFailedEntries()[0].contains(QStringLiteral("no Patient ID")))
            << dlg.GetFailedEntries()[0].toStdString();
    }
}

TEST_F(ImportDialogTest, CancelWhileImportingEndsWithCancelAfterTheThread)
{
    const QString medium = WriteMedium(false);
    CDicomImportDlg dlg;
    dlg.SetFolders(medium, vx::test::SandboxImageRoot());
    dlg.m_bAutoStart = TRUE;
    const INT_PTR result = Run(dlg, [](CDicomImportDlg& d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.GetDlgItem(CDicomImportDlg::IDC_IMPORT).IsWindowEnabled(); }, 5000));
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        WaitForEnd(d);
        return IDCANCEL;
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ImportDialogTest, MainWindowCommandImportsIntoTheImageRootAndRemembersTheFolder)
{
    EXPECT_TRUE(vx::menu::MainMenuItemRule(vx::menu::ID_IMPORT_STUDY, vx::menu::MainMenuInputs{.targets = vx::menu::TARGET_IMPORT}).enabled);
    const QString medium = WriteMedium(false);
    theApp.m_szImageRoot = vx::test::SandboxImageRoot();
    QDir().mkpath(theApp.m_szImageRoot);
    theApp.WriteProfileString(QStringLiteral("Defaults"), QStringLiteral("DICOM Import Folder"), medium);
    CVexaLumoraDlg main;
    vx::test::DialogScript script([&](const vx::ui::Interaction& in) {
        auto* dlg = dynamic_cast<CDicomImportDlg*>(CWndBase::FromWidget(in.window));
        if (!dlg)
            return IDCANCEL;
        EXPECT_EQ(dlg->GetSourceFolder(), medium);
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CDicomImportDlg::IDC_IMPORT, BN_CLICKED), 0);
        WaitForEnd(*dlg);
        return IDCANCEL;
    });
    main.OnImportStudy();
    EXPECT_TRUE(QDir(theApp.m_szImageRoot + QStringLiteral("/MED1")).exists());
    EXPECT_EQ(theApp.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("DICOM Import Folder"), QString()), medium);
}

} // namespace
