// The DICOM export dialog as the user works it: the choice pairs and the lossy box, the folder picker and the typed
// destination, what it copies, the question before writing beside another export's files, and an export that fails
// part way leaving the destination as it was. The exported files are judged by dciodvfy and dcmftest and read back
// through the program's reader.
#include "app/AppStudyHost.h"
#include "app/VexaLumoraApp.h"
#include "export/formats/DicomExport.h"
#include "export/formats/ExportConversion.h"
#include "export/ui/ExportDicomDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using vx::test::ReadBytes;
using vx::ui::Interaction;

const QString kDefaults = QStringLiteral("Defaults");

QString GeneratedStudy(const QString& patientId, bool compressed = false)
{
    return vx::test::WriteGeneratedStudy(vx::test::SmallStudySpec(patientId, compressed));
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file below the folder with its bytes.
std::map<QString, QByteArray> Snapshot(const QString& folder)
{
    std::map<QString, QByteArray> out;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            for (const auto& [name, bytes] : Snapshot(info.filePath()))
                out[info.fileName() + u'/' + name] = bytes;
        } else {
            out[info.fileName()] = ReadBytes(info.filePath());
        }
    }
    return out;
}

class ExportDicomDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterAppStudyHost();
        vx::test::EnsureDicomCodecs();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_aViewMode[VS_CC] = {VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, VS_CC};
        theApp.m_aWindowLevel[VS_CC].Pair(VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA) = {4000, 1000};
        destination = vx::test::SandboxRoot() + QStringLiteral("/Exports/Case");
    }
    void TearDown() override
    {
        g_pfnDicomExportCopyForTest = nullptr;
        g_pfnExportSaveForTest = nullptr;
        vx::test::ResetApplicationState();
    }

    // Runs the dialog; `work` works it (and returns the button to press) while it is shown, the message boxes it
    // shows are answered from `answers` and recorded.
    INT_PTR Run(CExportDicomDlg& dlg, const std::function<int(CExportDicomDlg&)>& work, std::vector<int> answers = {})
    {
        shown.clear();
        vx::test::ScriptedUi ui([&](const Interaction& in) {
            if (in.kind == Interaction::Kind::Modal)
                return vx::test::Code(work(dlg));
            shown.push_back(in);
            if (answers.empty())
                return vx::test::Code(IDOK);
            const int code = answers.front();
            answers.erase(answers.begin());
            return vx::test::Code(code);
        });
        return dlg.DoModal();
    }
    INT_PTR ExportTo(const QString& folder, std::vector<int> answers = {})
    {
        CExportDicomDlg dlg;
        dlg.m_strDestination = QStringLiteral("/nowhere/else");
        int rounds = 0;
        return Run(
            dlg,
            [&](CExportDicomDlg& d) {
                // OK once; a dialog still open after it is cancelled.
                d.SetDlgItemText(CExportDicomDlg::IDC_DESTINATION, folder);
                return rounds++ == 0 ? IDOK : IDCANCEL;
            },
            std::move(answers));
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const Interaction& in : shown)
            out << in.text;
        return out;
    }
    void SetChoices(int single, int compressed, int lossy)
    {
        theApp.WriteProfileInt(kDefaults, QStringLiteral("DICOMExportSingleFile"), single);
        theApp.WriteProfileInt(kDefaults, QStringLiteral("DICOMExportCompressed"), compressed);
        theApp.WriteProfileInt(kDefaults, QStringLiteral("DICOMExportUseLossy"), lossy);
    }

    QString destination;
    std::vector<Interaction> shown;
};

TEST_F(ExportDicomDlgTest, ThePairsTheLossyBoxBrowseAndCancelKeepTheChoices)
{
    SetChoices(1, 0, 1);
    CExportDicomDlg dlg;
    dlg.m_strDestination = QStringLiteral("/start/here");
    const QString picked = vx::test::SandboxRoot() + QStringLiteral("/Picked");
    QDir().mkpath(picked);
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        if (in.kind == Interaction::Kind::PickFolder) {
            vx::ui::Answer a = vx::test::Code(IDOK);
            a.path = picked;
            return a;
        }
        EXPECT_EQ(in.kind, Interaction::Kind::Modal);
        EXPECT_EQ(in.caption, QStringLiteral("DICOM Export Properties"));
        EXPECT_TRUE(dlg.IsTopMost());
        EXPECT_EQ(dlg.IsDlgButtonChecked(CExportDicomDlg::IDC_SINGLE_FILE), BST_CHECKED);
        EXPECT_EQ(dlg.IsDlgButtonChecked(CExportDicomDlg::IDC_MULTI_FILE), BST_UNCHECKED);
        EXPECT_EQ(dlg.IsDlgButtonChecked(CExportDicomDlg::IDC_UNCOMPRESSED), BST_CHECKED);
        EXPECT_EQ(dlg.GetDlgItemText(CExportDicomDlg::IDC_DESTINATION), QStringLiteral("/start/here"));
        // Uncompressed: the lossy box is greyed but keeps its check.
        EXPECT_FALSE(dlg.GetDlgItem(CExportDicomDlg::IDC_USE_LOSSY).IsWindowEnabled());
        EXPECT_EQ(dlg.IsDlgButtonChecked(CExportDicomDlg::IDC_USE_LOSSY), BST_CHECKED);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CExportDicomDlg::IDC_COMPRESSED, BN_CLICKED), 0);
        EXPECT_TRUE(dlg.GetDlgItem(CExportDicomDlg::IDC_USE_LOSSY).IsWindowEnabled());
        EXPECT_EQ(dlg.IsDlgButtonChecked(CExportDicomDlg::IDC_UNCOMPRESSED), BST_UNCHECKED);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CExportDicomDlg::IDC_MULTI_FILE, BN_CLICKED), 0);
        EXPECT_EQ(dlg.IsDlgButtonChecked(CExportDicomDlg::IDC_SINGLE_FILE), BST_UNCHECKED);
        // Browse keeps the choice at once.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CExportDicomDlg::IDC_BROWSE, BN_CLICKED), 0);
        EXPECT_EQ(dlg.GetDlgItemText(CExportDicomDlg::IDC_DESTINATION), picked);
        EXPECT_EQ(theApp.GetProfileString(kDefaults, QStringLiteral("DICOM Export Folder")), picked);
        return vx::test::Code(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Cancel still keeps the choices.
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("DICOMExportSingleFile"), 7), 0u);
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("DICOMExportCompressed"), 7), 1u);
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("DICOMExportUseLossy"), 7), 1u);
    EXPECT_TRUE(Snapshot(picked).empty());
}

// The first box of each pair has its text left of the box, and the whole text shows in the dialog's own font: the box
// stays beside its partner's and the label grows into the free room on its left.
TEST_F(ExportDicomDlgTest, ThePairsLabelsShowWholeLeftOfTheirBoxes)
{
    SetChoices(0, 0, 0);
    CExportDicomDlg dlg;
    vx::test::ScriptedUi ui([&](const Interaction&) {
        for (const auto& [left, right] : {std::pair{CExportDicomDlg::IDC_SINGLE_FILE, CExportDicomDlg::IDC_MULTI_FILE},
                                          std::pair{CExportDicomDlg::IDC_COMPRESSED, CExportDicomDlg::IDC_UNCOMPRESSED}}) {
            SCOPED_TRACE(left);
            auto* box = qobject_cast<QCheckBox*>(dlg.GetDlgItemWidget(left));
            QWidget* partner = dlg.GetDlgItemWidget(right);
            if (!box || !partner) {
                ADD_FAILURE() << "control missing";
                continue;
            }
            EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
            EXPECT_GE(box->x(), 0);
            EXPECT_LT(box->geometry().right(), partner->x());
            // The box itself is at the control's right end: a click there checks it.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
            EXPECT_EQ(dlg.IsDlgButtonChecked(left), BST_CHECKED);
            EXPECT_EQ(dlg.IsDlgButtonChecked(right), BST_UNCHECKED);
        }
        return vx::test::Code(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The typed path is taken and kept; DICOMDIR files go unchanged, a text file is skipped; the export passes the
// checkers and reads back as the study's samples.
TEST_F(ExportDicomDlgTest, ExportsTheStudyInEachFormThroughTheDialog)
{
    const QString study = GeneratedStudy(QStringLiteral("VX-E1"));
    ASSERT_FALSE(study.isEmpty());
    WriteFile(study + QStringLiteral("/DICOMDIR"), "not checked");
    WriteFile(study + QStringLiteral("/DICOMDIR.BAK"), "not checked either");
    WriteFile(study + QStringLiteral("/notes.txt"), "no DICOM file");
    theApp.m_szStudyFolder = study;
    const vx::test::Volume source = vx::test::ReadVolume(study);
    ASSERT_EQ(source.slices.size(), 3u);
    const std::map<QString, QByteArray> studyBefore = Snapshot(study);

    struct Case {
        int single, compressed;
        int files;
    };
    const Case cases[] = {{0, 0, 3}, {1, 1, 1}, {0, 1, 3}, {1, 0, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString folder = destination + QString::number(n++);
        SetChoices(c.single, c.compressed, 0);
        EXPECT_EQ(ExportTo(folder), IDOK);
        EXPECT_EQ(Texts(), QStringList{QStringLiteral("Done")});
        EXPECT_EQ(theApp.GetProfileString(kDefaults, QStringLiteral("DICOM Export Folder")), folder);
        const std::map<QString, QByteArray> out = Snapshot(folder);
        EXPECT_EQ(out.count(QStringLiteral("notes.txt")), 0u);
        ASSERT_EQ(out.count(QStringLiteral("DICOMDIR")), 1u);
        EXPECT_EQ(out.at(QStringLiteral("DICOMDIR")), QByteArray("not checked"));
        EXPECT_EQ(out.at(QStringLiteral("DICOMDIR.BAK")), QByteArray("not checked either"));
        const QStringList dicom = QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files);
        EXPECT_EQ(dicom.size(), c.files);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(c.files) + 2) << "no staging folder is left";
        const QString dciodvfy = vx::test::Tool("dciodvfy"), dcmftest = vx::test::Tool("dcmftest");
        for (const QString& name : dicom) {
            if (!dciodvfy.isEmpty()) {
                EXPECT_EQ(vx::test::DciodvfyErrors(folder + u'/' + name), QByteArray()) << name.toStdString();
            }
            if (!dcmftest.isEmpty()) {
                EXPECT_EQ(vx::test::RunTool(dcmftest, {folder + u'/' + name}), 0) << name.toStdString();
            }
        }
        // The program's reader takes the DICOM files only.
        QFile::remove(folder + QStringLiteral("/DICOMDIR"));
        QFile::remove(folder + QStringLiteral("/DICOMDIR.BAK"));
        const vx::test::Volume back = vx::test::ReadVolume(folder);
        EXPECT_EQ(back.slices, source.slices);
    }
    if (vx::test::Tool("dciodvfy").isEmpty())
        std::printf("dciodvfy is not installed: the exported files were not checked by it\n");
    EXPECT_EQ(Snapshot(study), studyBefore) << "the study folder stays as it was";
}

// Another export's files in the destination: No leaves them (and the rest of the folder) as they were, Yes writes
// this study's files only.
TEST_F(ExportDicomDlgTest, AsksBeforeWritingBesideAnotherExportsFiles)
{
    const QString other = GeneratedStudy(QStringLiteral("VX-OTHER"));
    const QString study = GeneratedStudy(QStringLiteral("VX-E2"));
    ASSERT_FALSE(other.isEmpty());
    ASSERT_FALSE(study.isEmpty());
    QDir().mkpath(destination);
    ASSERT_TRUE(QFile::copy(other + QStringLiteral("/0000.dcm"), destination + QStringLiteral("/0000.dcm")));
    ASSERT_TRUE(QFile::copy(other + QStringLiteral("/0001.dcm"), destination + QStringLiteral("/0101.dcm")));
    const std::map<QString, QByteArray> before = Snapshot(destination);
    theApp.m_szStudyFolder = study;
    SetChoices(1, 1, 0);

    EXPECT_EQ(ExportTo(destination, {IDNO}), IDCANCEL) << "No leaves the dialog open";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(destination)));
    EXPECT_EQ(Snapshot(destination), before);

    EXPECT_EQ(ExportTo(destination, {IDYES}), IDOK);
    EXPECT_EQ(Texts().last(), QStringLiteral("Done"));
    const std::map<QString, QByteArray> after = Snapshot(destination);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(QStringLiteral("0101.dcm")), before.at(QStringLiteral("0101.dcm")));
    // The merged file holds this study's three slices, not the other's.
    QFile::remove(destination + QStringLiteral("/0101.dcm"));
    const vx::test::Volume back = vx::test::ReadVolume(destination);
    EXPECT_EQ(back.slices, vx::test::ReadVolume(study).slices);
}

// Export DICOM twice into one folder, in each pair of forms: the second export recognises the first as an earlier
// export of the study and asks, as Output to Folder does. No leaves the folder as it was; Yes leaves exactly what the
// second export alone writes, one series once. The study's panoramic image there is no export of its volume: it is
// asked about as another file and stays.
TEST_F(ExportDicomDlgTest, ASecondExportReplacesTheFirstWhenTheUserSaysSo)
{
    vx::studygen::StudySpec spec = vx::test::SmallStudySpec(QStringLiteral("VX-TWICE"));
    spec.reconPanoramic = true;
    vx::studygen::WrittenStudy written;
    const QString study = vx::test::WriteGeneratedStudy(spec, &written);
    ASSERT_FALSE(study.isEmpty());
    ASSERT_FALSE(written.panoramicFile.isEmpty());
    theApp.m_szStudyFolder = study;
    const QByteArray pan = ReadBytes(written.panoramicFile);
    const vx::test::Volume source = vx::test::ReadVolume(study);
    const QString earlierText = QStringLiteral("already holds an export of these studies");
    const QString othersText = QStringLiteral("holds DICOM files that this export did not write");

    struct Case {
        int firstSingle, secondSingle;
    };
    const Case cases[] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString folder = destination + QString::number(n);
        const QString alone = destination + QStringLiteral("-alone") + QString::number(n++);
        QDir().mkpath(folder);
        WriteFile(folder + QStringLiteral("/PAN.dcm"), pan);
        SetChoices(c.firstSingle, 1, 0);
        EXPECT_EQ(ExportTo(folder, {IDYES}), IDOK);
        ASSERT_EQ(Texts().size(), 2);
        EXPECT_TRUE(Texts()[0].contains(othersText)) << Texts()[0].toStdString();
        const std::map<QString, QByteArray> first = Snapshot(folder);

        SetChoices(c.secondSingle, 1, 0);
        EXPECT_EQ(ExportTo(folder, {IDNO}), IDCANCEL) << "No leaves the dialog open";
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
        EXPECT_TRUE(shown[0].text.contains(earlierText)) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(folder)));
        EXPECT_FALSE(shown[0].text.contains(QStringLiteral("PAN.dcm"))) << "the panoramic image is no earlier export";
        for (const auto& [name, bytes] : first) {
            if (name != QStringLiteral("PAN.dcm")) {
                EXPECT_TRUE(shown[0].text.contains(name)) << name.toStdString();
            }
        }
        EXPECT_EQ(Snapshot(folder), first);

        EXPECT_EQ(ExportTo(folder, {IDYES, IDYES}), IDOK);
        EXPECT_EQ(Texts(), (QStringList{shown[0].text, shown[1].text, QStringLiteral("Done")}));
        EXPECT_TRUE(Texts()[0].contains(earlierText));
        EXPECT_TRUE(Texts()[1].contains(othersText));
        std::map<QString, QByteArray> after = Snapshot(folder);
        EXPECT_EQ(after[QStringLiteral("PAN.dcm")], pan);
        after.erase(QStringLiteral("PAN.dcm"));

        EXPECT_EQ(ExportTo(alone), IDOK);
        std::map<QString, QByteArray> expected = Snapshot(alone);
        ASSERT_FALSE(expected.empty());
        QStringList names, expectedNames;
        for (const auto& [name, bytes] : after)
            names << name;
        for (const auto& [name, bytes] : expected)
            expectedNames << name;
        EXPECT_EQ(names, expectedNames);
        QFile::remove(folder + QStringLiteral("/PAN.dcm"));
        const vx::test::Volume back = vx::test::ReadVolume(folder);
        EXPECT_EQ(back.slices, source.slices);
        EXPECT_EQ(back.multiFrame, c.secondSingle != 0);
        if (!vx::test::Tool("dciodvfy").isEmpty()) {
            for (const QString& name : names)
                EXPECT_EQ(vx::test::DciodvfyErrors(folder + u'/' + name), QByteArray()) << name.toStdString();
        }
    }
}

// A failure at any step leaves the destination as it was and names the file; no "Done" follows.
TEST_F(ExportDicomDlgTest, AFailedExportLeavesTheDestinationAsItWas)
{
    const QString study = GeneratedStudy(QStringLiteral("VX-E3"));
    ASSERT_FALSE(study.isEmpty());
    theApp.m_szStudyFolder = study;
    SetChoices(0, 1, 0);
    QDir().mkpath(destination);
    WriteFile(destination + QStringLiteral("/readme.txt"), "kept");
    const std::map<QString, QByteArray> before = Snapshot(destination);

    // The second file's copy fails.
    int copies = 0;
    g_pfnDicomExportCopyForTest = [&](const QString&) { return ++copies == 2; };
    ExportTo(destination);
    g_pfnDicomExportCopyForTest = nullptr;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("0001.dcm"))) << shown[0].text.toStdString();
    EXPECT_FALSE(Texts().contains(QStringLiteral("Done")));
    EXPECT_EQ(Snapshot(destination), before);

    // The conversion's second save fails.
    int saves = 0;
    g_pfnExportSaveForTest = [&](const QString&) { return ++saves != 2; };
    ExportTo(destination);
    g_pfnExportSaveForTest = nullptr;
    ASSERT_FALSE(shown.empty());
    EXPECT_FALSE(Texts().contains(QStringLiteral("Done")));
    EXPECT_TRUE(Texts().join(u'\n').contains(QStringLiteral(".dcm"))) << Texts().join(u'\n').toStdString();
    EXPECT_EQ(Snapshot(destination), before);

    // A destination that cannot be made: 5633, and nothing is written.
    const QString blocked = vx::test::SandboxRoot() + QStringLiteral("/AFile");
    WriteFile(blocked, "a file, no folder");
    ExportTo(blocked + QStringLiteral("/Export"));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text, QStringLiteral("Could not create DICOM Export Folder."));
    EXPECT_EQ(shown[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ReadBytes(blocked), QByteArray("a file, no folder"));

    // A destination in the image root (here: the study's own folder) is refused, and the dialog stays open.
    const std::map<QString, QByteArray> studyBefore = Snapshot(study);
    theApp.m_szImageRoot = vx::test::SandboxImageRoot();
    EXPECT_EQ(ExportTo(study), IDCANCEL);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("lies in the image root"))) << shown[0].text.toStdString();
    EXPECT_EQ(Snapshot(study), studyBefore);

    // A study folder without DICOM files: 5884, and the destination is not made.
    const QString empty = vx::test::SandboxRoot() + QStringLiteral("/NoDicom");
    QDir().mkpath(empty);
    WriteFile(empty + QStringLiteral("/notes.txt"), "text");
    theApp.m_szStudyFolder = empty;
    ExportTo(destination + QStringLiteral("-new"));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Nothing to do")});
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("-new")));
}

// With the 2D window's panoramic image only PAN.dcm is written, in the form for other systems; the forced choices
// are not kept as the user's.
TEST_F(ExportDicomDlgTest, PanOnlyWritesOnePanFileAndKeepsNoChoices)
{
    vx::studygen::StudySpec spec = vx::test::SmallStudySpec(QStringLiteral("VX-PAN"));
    spec.reconPanoramic = true;
    vx::studygen::WrittenStudy written;
    ASSERT_FALSE(vx::test::WriteGeneratedStudy(spec, &written).isEmpty());
    ASSERT_FALSE(written.panoramicFile.isEmpty());
    SetChoices(0, 1, 1);
    CExportDicomDlg dlg;
    dlg.m_bPanOnly = true;
    dlg.m_strPanFile = written.panoramicFile;
    const INT_PTR result = Run(dlg, [&](CExportDicomDlg& d) {
        for (int id : {CExportDicomDlg::IDC_SINGLE_FILE, CExportDicomDlg::IDC_MULTI_FILE, CExportDicomDlg::IDC_COMPRESSED,
                       CExportDicomDlg::IDC_UNCOMPRESSED})
            EXPECT_FALSE(d.GetDlgItem(id).IsWindowEnabled()) << id;
        EXPECT_EQ(d.IsDlgButtonChecked(CExportDicomDlg::IDC_USE_LOSSY), BST_UNCHECKED);
        d.SetDlgItemText(CExportDicomDlg::IDC_DESTINATION, destination);
        return IDOK;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Done")});
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("PAN.dcm")});
    if (!vx::test::Tool("dciodvfy").isEmpty()) {
        EXPECT_EQ(vx::test::DciodvfyErrors(destination + QStringLiteral("/PAN.dcm")), QByteArray());
    }
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("DICOMExportSingleFile"), 7), 0u);
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("DICOMExportCompressed"), 7), 1u);
    EXPECT_EQ(theApp.GetProfileInt(kDefaults, QStringLiteral("DICOMExportUseLossy"), 7), 1u);
}

// Tools > Export DICOM > Original Study opens the dialog over the main window at the remembered folder.
TEST_F(ExportDicomDlgTest, TheMainWindowsCommandOpensTheDialog)
{
    theApp.WriteProfileString(kDefaults, QStringLiteral("DICOM Export Folder"), destination);
    CVexaLumoraDlg main;
    ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
    int shownDialogs = 0;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        EXPECT_EQ(in.kind, Interaction::Kind::Modal);
        EXPECT_EQ(in.text, QStringLiteral("5457"));
        if (auto* dlg = dynamic_cast<CExportDicomDlg*>(in.window)) {
            ++shownDialogs;
            EXPECT_FALSE(dlg->m_bPanOnly);
            EXPECT_EQ(dlg->GetDlgItemText(CExportDicomDlg::IDC_DESTINATION), destination);
        }
        return vx::test::Code(IDCANCEL);
    });
    main.SendMessage(WM_COMMAND, 35169);
    EXPECT_EQ(shownDialogs, 1);
}

} // namespace
