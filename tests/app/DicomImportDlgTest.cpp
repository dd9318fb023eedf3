// The "Study Import" dialog over the import: what each ending of the import makes of the dialog (OK, the failure
// status with its list, cancel), and the main window's command that opens it.
#include "core/KORLog.h"
#include "export/ui/DicomImportDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "screens/preview/model/MainMenuState.h"
#include "tests/app/AppDialogTestSupport.h"
#include "resources/StringTable.h"
#include "tests/support/GeneratedStudy.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

namespace {

// A small study of 16 x 16 x 3 written into `folder` (made when missing); an error fails the test.
vx::studygen::WrittenStudy WriteSmallStudy(const QString& folder, const QString& patientId,
                                           std::vector<int> missingPatientIdSlices = {})
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.phantom.threads = 1;
    spec.patientId = patientId;
    spec.missingPatientIdSlices = std::move(missingPatientIdSlices);
    QDir().mkpath(folder);
    vx::studygen::WrittenStudy written;
    EXPECT_FALSE(vx::studygen::WriteStudy(spec, folder, &written).isEmpty()) << written.error.toStdString();
    return written;
}

// A small foreign series, or with `brokenFile` a DICOM file without Patient ID beside it.
QString WriteMedium(bool brokenFile)
{
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/medium");
    WriteSmallStudy(medium, QStringLiteral("MED1"), brokenFile ? std::vector<int>{0} : std::vector<int>{});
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
        EXPECT_EQ(status, QStringLiteral("Failed 1 of 1. Check log file for details.\nLog file: ")
                              + CKORLog::GetInstance()->GetApplicationLogPath());
        EXPECT_EQ(listed, 1);
        ASSERT_EQ(dlg.GetFailedEntries().size(), 1);
        EXPECT_TRUE(dlg.GetFailedEntries()[0].contains(QStringLiteral("no Patient ID")))
            << dlg.GetFailedEntries()[0].toStdString();
    }
    {
        // A study already in the image root: said so on the status line and in the list, the dialog stays open.
        ASSERT_TRUE(QDir().rename(medium, vx::test::SandboxRoot() + QStringLiteral("/broken")));
        const QString sound = WriteMedium(false);
        for (const bool again : {false, true}) {
            CDicomImportDlg dlg;
            dlg.SetFolders(sound, root);
            dlg.m_bAutoStart = TRUE;
            QString status, line;
            const INT_PTR result = Run(dlg, [&](CDicomImportDlg& d) {
                auto* list = qobject_cast<QListWidget*>(d.GetDlgItemWidget(CDicomImportDlg::IDC_FAILED_LIST));
                EXPECT_TRUE(QTest::qWaitFor([&] { return d.HasEnded() || (list && list->count() > 0); }, 30000));
                status = d.GetDlgItemText(CDicomImportDlg::IDC_STATUS);
                line = list && list->count() > 0 ? list->item(0)->text() : QString();
                return IDCANCEL;
            });
            if (!again) {
                EXPECT_EQ(result, IDOK);
                continue;
            }
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(status, QStringLiteral("1 of 1 already in the image root: nothing was copied for them."));
            EXPECT_TRUE(line.contains(QStringLiteral(": already in the image root as ") + root + QStringLiteral("/MED1/")))
                << line.toStdString();
        }
    }
}

// The status line, the list's lines and whether a line wider than the list would need a horizontal scroll bar, once
// the import has ended with the dialog open.
struct ShownEnd {
    QString status;
    QStringList lines;
    bool scrollsSideways = true;
    bool lineWiderThanList = false;   // a line's text would not fit the list's width on one line
};
ShownEnd WaitForShownEnd(CDicomImportDlg& d)
{
    ShownEnd shown;
    auto* list = qobject_cast<QListWidget*>(d.GetDlgItemWidget(CDicomImportDlg::IDC_FAILED_LIST));
    EXPECT_TRUE(list && QTest::qWaitFor([&] { return list->count() > 0 && d.GetDlgItem(CDicomImportDlg::IDC_IMPORT).IsWindowEnabled(); }, 30000));
    if (!list)
        return shown;
    d.show();
    QTest::qWait(50);
    shown.status = d.GetDlgItemText(CDicomImportDlg::IDC_STATUS);
    shown.scrollsSideways = list->horizontalScrollBar()->maximum() > 0;
    for (int i = 0; i < list->count(); ++i) {
        shown.lines << list->item(i)->text();
        if (QFontMetrics(list->font()).horizontalAdvance(list->item(i)->text()) > list->viewport()->width())
            shown.lineWiderThanList = true;
        if (list->visualItemRect(list->item(i)).width() > list->viewport()->width())
            shown.scrollsSideways = true;
    }
    return shown;
}

// The dialog importing `medium` into `root` as soon as it opens, read once it shows the end; the user then presses
// Cancel, whose result goes into `result`.
ShownEnd ImportAndReadEnd(ImportDialogTest& test, const QString& medium, const QString& root, INT_PTR& result)
{
    CDicomImportDlg dlg;
    dlg.SetFolders(medium, root);
    dlg.m_bAutoStart = TRUE;
    ShownEnd shown;
    result = test.Run(dlg, [&](CDicomImportDlg& d) {
        shown = WaitForShownEnd(d);
        return IDCANCEL;
    });
    return shown;
}

TEST_F(ImportDialogTest, EndTextsCountTheLinesAndNameTheLogFile)
{
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);
    // Two sound studies and a file without Patient ID: imported, then imported again.
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/medium");
    for (const char* id : {"TWO1", "TWO2"})
        ASSERT_FALSE(WriteSmallStudy(medium + u'/' + QLatin1String(id), QString::fromLatin1(id)).studyFolder.isEmpty());
    // A DICOM file that is no image, in a folder whose name makes its line wider than the list.
    const QString loose = medium + QStringLiteral("/a folder whose name runs on and on, longer than the list is wide");
    {
        DcmFileFormat broken;
        broken.getDataset()->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
        broken.getDataset()->putAndInsertString(DCM_StudyDate, "20240115");
        QDir().mkpath(loose);
        ASSERT_TRUE(broken.saveFile(QFile::encodeName(loose + QStringLiteral("/IM1")).constData(),
                                    EXS_LittleEndianExplicit).good());
    }
    const QString log = CKORLog::GetInstance()->GetApplicationLogPath();
    for (const bool again : {false, true}) {
        INT_PTR result = 0;
        const ShownEnd shown = ImportAndReadEnd(*this, medium, root, result);
        EXPECT_EQ(result, IDCANCEL);
        QString expected = QStringLiteral("Failed 1 of 3, of which 1 is not an image. Check log file for details.\nLog file: ") + log;
        if (again)
            expected += QStringLiteral("\n2 of 3 already in the image root: nothing was copied for them.");
        EXPECT_EQ(shown.status, expected);
        ASSERT_EQ(shown.lines.size(), again ? 3 : 1) << shown.lines.join(u'\n').toStdString();
        EXPECT_TRUE(shown.lines.filter(loose + QStringLiteral("/IM1: not an image")).size() == 1)
            << shown.lines.join(u'\n').toStdString();
        EXPECT_EQ(shown.lines.filter(QStringLiteral(": already in the image root as ")).size(), again ? 2 : 0);
        EXPECT_TRUE(shown.lineWiderThanList);
        EXPECT_FALSE(shown.scrollsSideways);
    }
}

// A DICOM file without an image (a report beside a medium's volumes), of its own series.
void WriteNotImage(const QString& path, const char* seriesUid)
{
    DcmFileFormat report;
    DcmDataset* ds = report.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.88.67");
    ds->putAndInsertString(DCM_PatientID, "REP1");
    ds->putAndInsertString(DCM_StudyDate, "20240115");
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.9");
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(report.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good());
}

TEST_F(ImportDialogTest, FilesThatAreNotImagesAndFoldersLeftOutAreToldApart)
{
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);
    const QString log = CKORLog::GetInstance()->GetApplicationLogPath();
    // A medium: a sound study, two reports without an image beside it, a study that fails (no Patient ID), and
    // studies in folders named as an image root's own.
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/medium");
    ASSERT_FALSE(WriteSmallStudy(medium + QStringLiteral("/sound"), QStringLiteral("SOUND")).studyFolder.isEmpty());
    WriteNotImage(medium + QStringLiteral("/sound/REPORT1"), "1.2.3.9.1");
    WriteNotImage(medium + QStringLiteral("/sound/REPORT2"), "1.2.3.9.2");
    ASSERT_FALSE(WriteSmallStudy(medium + QStringLiteral("/broken"), QStringLiteral("BROKEN"), {0}).studyFolder.isEmpty());
    ASSERT_FALSE(WriteSmallStudy(medium + QStringLiteral("/(ServerStatus)"), QStringLiteral("HIDDEN1")).studyFolder.isEmpty());
    ASSERT_FALSE(WriteSmallStudy(medium + QStringLiteral("/deep/(Import)"), QStringLiteral("HIDDEN2")).studyFolder.isEmpty());
    const QStringList skippedLines = {
        medium + QStringLiteral("/(ServerStatus): not scanned: a folder of this name holds an image root's study "
                                "messages, not studies"),
        medium + QStringLiteral("/deep/(Import): not scanned: a folder of this name holds an image root's imports in "
                                "progress, not studies"),
    };
    {
        INT_PTR result = 0;
        const ShownEnd shown = ImportAndReadEnd(*this, medium, root, result);
        EXPECT_EQ(result, IDCANCEL);
        // The entries' counts stay; the status line says how many failures are files without an image.
        EXPECT_EQ(shown.status, QStringLiteral("Failed 3 of 4, of which 2 are not images. Check log file for details."
                                               "\nLog file: ") + log + QStringLiteral("\n1 of 4 imported."));
        ASSERT_EQ(shown.lines.size(), 5) << shown.lines.join(u'\n').toStdString();
        EXPECT_EQ(shown.lines.mid(0, 2), skippedLines);
        EXPECT_EQ(shown.lines.filter(QStringLiteral("/REPORT")).size(), 2);
        EXPECT_EQ(shown.lines.filter(QStringLiteral(": not an image (no pixel data)")).size(), 2);
        EXPECT_EQ(shown.lines.filter(QStringLiteral("no Patient ID")).size(), 1) << shown.lines.join(u'\n').toStdString();
        EXPECT_TRUE(QDir(root + QStringLiteral("/SOUND")).exists());
        EXPECT_FALSE(QDir(root + QStringLiteral("/HIDDEN1")).exists());
    }
    {
        // Every entry went in beside a folder left out: the dialog stays open to name it, and ends with OK.
        QDir(medium + QStringLiteral("/broken")).removeRecursively();
        QFile::remove(medium + QStringLiteral("/sound/REPORT1"));
        QFile::remove(medium + QStringLiteral("/sound/REPORT2"));
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        INT_PTR result = 0;
        const ShownEnd shown = ImportAndReadEnd(*this, medium, root, result);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(shown.status, QStringLiteral("1 of 1 imported."));
        EXPECT_EQ(shown.lines, skippedLines);
    }
}

TEST_F(ImportDialogTest, AStudyThatWentInAsAnotherMakersSaysSoAndEndsWithOK)
{
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/medium");
    const vx::studygen::WrittenStudy written = WriteSmallStudy(medium, QStringLiteral("ORIG"));
    ASSERT_FALSE(written.studyFolder.isEmpty());
    // Anonymised elsewhere: a new name and Patient ID; the maker's checksums no longer match.
    for (const QString& file : written.sliceFiles) {
        DcmFileFormat edited;
        const QByteArray path = QFile::encodeName(file);
        ASSERT_TRUE(edited.loadFile(path.constData()).good() && edited.loadAllDataIntoMemory().good());
        edited.getDataset()->putAndInsertString(DCM_PatientName, "Anonymous");
        edited.getDataset()->putAndInsertString(DCM_PatientID, "ANON2");
        ASSERT_TRUE(edited.saveFile(path.constData(), edited.getDataset()->getOriginalXfer()).good());
    }
    INT_PTR result = 0;
    const ShownEnd shown = ImportAndReadEnd(*this, medium, vx::test::SandboxImageRoot(), result);
    EXPECT_EQ(result, IDOK);   // the dialog's Cancel, once everything went in, ends it as done
    EXPECT_EQ(shown.status, QStringLiteral("1 of 1 imported."));
    ASSERT_EQ(shown.lines.size(), 1);
    EXPECT_TRUE(shown.lines[0].contains(QStringLiteral(": imported as a series of another maker: 3 of 3 files")))
        << shown.lines[0].toStdString();
    EXPECT_FALSE(shown.scrollsSideways);
    CStudyInfo info;
    CWorkerThreadDicomRead reader;
    reader.m_bFillAppSliceTable = false;
    reader.m_szStudyFolder = vx::test::SandboxImageRoot() + QStringLiteral("/ANON2/20240115/") + written.seriesUid;
    reader.LoadDICOMHeaders(&info, false, false);
    EXPECT_EQ(reader.m_nSliceCount, 3);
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

TEST_F(ImportDialogTest, MediumRoadImportsTemporarilyOrPermanently)
{
    // The program copy on a removable medium beside the exported tree of one patient.
    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/media/DISC");
    const vx::studygen::WrittenStudy written = WriteSmallStudy(medium, QStringLiteral("MEDPAT"));
    ASSERT_FALSE(written.studyFolder.isEmpty());
    const QString relative = written.studyFolder.mid(medium.size());
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);

    for (const int store : {IDNO, IDYES}) {
        theApp.m_szMediumSource = medium + QStringLiteral("/Lumora");
        theApp.m_szImageRoot = root;
        theApp.m_bTempImageRoot = 0;
        vx::test::DialogScript script([](const vx::ui::Interaction& in) {
            auto* dlg = dynamic_cast<CDicomImportDlg*>(CWndBase::FromWidget(in.window));
            EXPECT_TRUE(dlg && WaitForEnd(*dlg));
            return IDCANCEL;
        });
        script.answers = {vx::test::Code(IDYES), vx::test::Code(store)};
        EXPECT_TRUE(theApp.OfferMediumStudies());
        ASSERT_EQ(script.messages.size(), 2u);
        EXPECT_EQ(script.messages[0].caption, vx::res::LoadString(5770));
        EXPECT_EQ(script.messages[0].text, QStringLiteral("\t\tMEDPAT\n") + vx::res::LoadString(5769));
        EXPECT_EQ(script.messages[1].text, vx::res::LoadString(5771));
        EXPECT_EQ(script.dialogRounds, 1);
        if (store == IDNO) {
            EXPECT_TRUE(theApp.m_szImageRoot.endsWith(QStringLiteral("/TempVexaLumoraRoot"))) << theApp.m_szImageRoot.toStdString();
            EXPECT_EQ(theApp.m_bTempImageRoot, 1);
            EXPECT_EQ(theApp.m_csSavedImageRoot, root);
            EXPECT_FALSE(QDir(root + QStringLiteral("/MEDPAT")).exists());
        } else {
            EXPECT_EQ(theApp.m_szImageRoot, root);
            EXPECT_EQ(theApp.m_bTempImageRoot, 0);
        }
        CStudyInfo info;
        CWorkerThreadDicomRead reader;
        reader.m_bFillAppSliceTable = false;
        reader.m_szStudyFolder = theApp.m_szImageRoot + relative;
        reader.LoadDICOMHeaders(&info, false, false);
        EXPECT_GT(reader.m_nSliceCount, 0) << reader.m_szStudyFolder.toStdString();
    }
    theApp.m_bTempImageRoot = 0;
}

} // namespace
