// The export medium's dialog as the user works it: the gauge's value, colour and buttons against the burner's free
// space, the format choices and the last folder coming back, Cancel closing it through the main window (which leaves
// check mode), and Output to Folder writing the checked studies with the program copy, read back through the medium
// road and opened with the source's volume.
#include "app/AppStudyHost.h"
#include "app/VexaLumoraApp.h"
#include "database/ui/StudyListDlg.h"
#include "export/formats/DicomImport.h"
#include "export/formats/ExportConversion.h"
#include "export/ui/DicomImportDlg.h"
#include "export/ui/SelectPatForCD.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "tests/database/ImageRootFixture.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using vx::ui::Interaction;

// Profile section where two of the tests store format choices. They write them before the dialog
// opens, so the dialog starts with them.
const QString kDefaults = QStringLiteral("Defaults");

// A burning library with a medium of `freeKB` in one device; with a negative `freeKB`, one without any device.
class CFakeBurner final : public IBurnLibrary {
public:
    // The sign of `freeKB` decides whether a device exists, so -1 and 0 differ: -1 gives no
    // device, while 0 would give a device with a full medium.
    explicit CFakeBurner(std::int64_t freeKB) : m_freeKB(freeKB) {}
    QString GetVer() override { return QStringLiteral("test 1"); }
    unsigned char GetDeviceCount() override { return m_freeKB >= 0 ? 1 : 0; }
    QString GetDeviceName(int) override { return QStringLiteral("Writer"); }
    int SelectDevice(int) override { return 1; }
    int GetMaxSpeed() override { return 0; }
    void OverrideDriveSpeed(int*) override {}
    // A negative value is clamped to 0 here, so the case without a device shows "/ 0" in the gauge
    // and not a negative size. The second output is left unwritten.
    void GetFreeSpace_(std::int64_t* freeKB, std::int64_t*) override { *freeKB = std::max<std::int64_t>(m_freeKB, 0); }
    int TestUntRready() override { return 1; }
    int IsBurner() override { return 1; }
    int IsErasable() override { return 1; }
    int EraseDisc(int) override { return 1; }
    void InsertFile(const QString&) override {}
    void InsertDir(const QString&) override {}
    void SetTempLocation(const QString&) override {}
    void SetVolumeID(const QString&) override {}
    // Returns at once without calling the progress function. The tests check whether Create CD is
    // enabled but do not click it, so no burn runs through this class.
    int BurnData(const BurnProgressFn&) override { return 0; }
    int GetErrCode() override { return 0; }
    QString GetErrDecription() override { return {}; }
    bool IsImageDevice() override { return false; }
    void SetImageFile(const QString&) override {}
    QString ImageFile() override { return {}; }
    bool IsBusy() override { return false; }

private:
    std::int64_t m_freeKB;
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // QFile::open does not create missing folders, so the parent path is made first. The calls for
    // files under /bin and /Medium rely on this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT returns from this helper alone. The calling test is marked as failed but
    // goes on running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs the event loop until `done` or 60 s.
template <class Fn>
bool PumpUntil(Fn done)
{
    QDeadlineTimer deadline(60000);
    // processEvents handles what is pending, for at most about 20 ms a pass, and does not wait for
    // new events. The loop therefore polls, and `done` is called many times and must be cheap to
    // repeat.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last pass counts as success even
    // when the deadline has expired by then.
    return done();
}

class SelectPatForCDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, because the steps after it fill the same global application state
        // that an earlier test may have changed.
        vx::test::ResetApplicationState();
        RegisterAppStudyHost();
        vx::test::EnsureDicomCodecs();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        UseFreeSpace(-1);   // no writer unless a test gives one
        CVexaLumoraDlg::RegisterWithApp();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        QDir().mkpath(vx::test::ServerStatus());
        // A stand-alone 2000-byte file plays the program. Tests that export set it as the dialog's
        // `m_strProgramPath`, so a small known file is copied to the medium, and the language file
        // beside it goes along.
        program = vx::test::SandboxRoot() + QStringLiteral("/bin/Lumora");
        WriteFile(program, QByteArray(2000, 'P'));
        WriteFile(vx::test::SandboxRoot() + QStringLiteral("/bin/Lumora.lang"), "[en]\n");
    }
    void TearDown() override
    {
        SetBurnLibraryFactory({});
        // The failed-copy test sets this hook and does not clear it itself. Left in place, it
        // would make copies fail in the tests that run afterwards.
        g_pfnImportCopyHook = nullptr;
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }
    static void UseFreeSpace(std::int64_t freeKB)
    {
        // The lambda holds its own copy of the size, so the factory stays valid after this call
        // returns and hands out a new burner each time. The tests set it before they create the
        // dialog that is to see it.
        SetBurnLibraryFactory([freeKB] { return std::make_unique<CFakeBurner>(freeKB); });
    }
    static bool Enabled(CSelectPatForCD& dlg, int id) { return dlg.GetDlgItem(id).IsWindowEnabled() != FALSE; }
    static QColor ValueColour(CSelectPatForCD& dlg)
    {
        // The colour is read from the label's palette and not from drawn pixels, so the dialog
        // need not be painted for the check.
        return dlg.GetDlgItemWidget(CSelectPatForCD::IDC_LOAD_VALUE)->palette().color(QPalette::WindowText);
    }
    // The main window's export dialog after 35168.
    static CSelectPatForCD* Opened(CVexaLumoraDlg& main) { return dynamic_cast<CSelectPatForCD*>(main.m_pExportCDDlg); }

    QString program;
};

TEST_F(SelectPatForCDTest, GaugeValueColourAndButtons)
{
    struct Case {
        double mb;
        std::int64_t freeKB;   // < 0: no device, no free space
        const char* text;
        bool red, createCD, toFolder;
    };
    // The shown load is the studies' size plus 10 MB, unless that size is zero. 650 gives 660.00,
    // which just fits 660 * 1024 KB: no red, and Create CD is on. With 659 MB free the same load
    // turns red and Create CD goes off, while Output to Folder stays on because it does not depend
    // on the medium. Zero switches both off, and is not red even with no space.
    const Case cases[] = {
        {0.0, 660 * 1024, "(0.00 / 660) ", false, false, false},
        {650.0, 660 * 1024, "(660.00 / 660) ", false, true, true},
        {650.0, 659 * 1024, "(660.00 / 659) ", true, false, true},
        {12.0, -1, "(22.00 / 0) ", true, false, true},
        {0.0, -1, "(0.00 / 0) ", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.freeKB >= 0)
            UseFreeSpace(c.freeKB);
        else
            UseFreeSpace(-1);
        // A fresh dialog for each case, made after the factory was replaced, so its device list
        // belongs to this case's burner.
        CSelectPatForCD dlg;
        ASSERT_TRUE(dlg.Create(CSelectPatForCD::IDD));
        EXPECT_TRUE(dlg.IsTopMost());
        EXPECT_EQ(dlg.m_cbDevices.GetCount(), c.freeKB >= 0 ? 1 : 0);
        dlg.UpdateCapacityGauge(c.mb);
        EXPECT_EQ(dlg.GetDlgItemText(CSelectPatForCD::IDC_LOAD_VALUE), QString::fromLatin1(c.text));
        EXPECT_EQ(ValueColour(dlg) == QColor(255, 0, 0), c.red);
        // The bar is never shown busy; without free space it stays empty.
        int lower = -1, upper = -1;
        dlg.m_pgLoad.GetRange(lower, upper);
        // The range must stay non-empty even when there is no free space, since a progress bar
        // whose minimum and maximum are both 0 is drawn as busy by Qt.
        EXPECT_GT(upper, lower);
        // The bar follows the shown load in whole megabytes, capped at its upper end. For 12.0
        // without a device the text says 22.00, yet the position expected here is 0.
        EXPECT_EQ(dlg.m_pgLoad.GetPos(), c.freeKB > 0 ? std::min<int>(c.mb > 0 ? int(c.mb) + 10 : 0, upper) : 0);
        EXPECT_EQ(Enabled(dlg, CSelectPatForCD::IDC_CREATE_CD), c.createCD);
        EXPECT_EQ(Enabled(dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER), c.toFolder);
        EXPECT_TRUE(Enabled(dlg, IDCANCEL));
        dlg.DestroyWindow();
    }
}

TEST_F(SelectPatForCDTest, ChoicesAndLastFolderComeBackAndCancelClosesThroughTheMainWindow)
{
    CVexaLumoraDlg main;
    ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
    ASSERT_TRUE(main.m_pStudyListDlg);
    const QString picked = vx::test::SandboxRoot() + QStringLiteral("/Picked");
    QDir().mkpath(picked);
    {
        // SendMessage runs the handler before it returns, so the dialog can be fetched on the next
        // line without pumping events.
        main.SendMessage(WM_COMMAND, CSelectPatForCD::ID_CREATE_EXPORT_CD);
        CSelectPatForCD* dlg = Opened(main);
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(main.m_pStudyListDlg->m_bCheckMode);
        // The first opening: single file, compressed, no lossy.
        EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_SINGLE_FILE), BST_CHECKED);
        EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_COMPRESSED), BST_CHECKED);
        EXPECT_TRUE(Enabled(*dlg, CSelectPatForCD::IDC_USE_LOSSY));
        // This sends the click's notification without changing the box. The handler must leave the
        // check mark alone: if it toggled too, a real click would be undone.
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_USE_LOSSY, BN_CLICKED), 0);
        EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_USE_LOSSY), BST_UNCHECKED);   // the box's own click
        // The box is set by hand and the notification sent after it, in the order a real click
        // would produce, so the handler finds the new state.
        dlg->CheckDlgButton(CSelectPatForCD::IDC_USE_LOSSY, BST_CHECKED);
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_USE_LOSSY, BN_CLICKED), 0);
        // For these format choices the notification alone is enough. The second opening below
        // finds multi-file and uncompressed selected although no button was checked by hand here.
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_MULTI_FILE, BN_CLICKED), 0);
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_UNCOMPRESSED, BN_CLICKED), 0);
        EXPECT_FALSE(Enabled(*dlg, CSelectPatForCD::IDC_USE_LOSSY));
        // Choosing uncompressed disables the lossy box but keeps its mark, so the choice is still
        // there if the user returns to compressed. The second opening expects the same pair of
        // states.
        EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_USE_LOSSY), BST_CHECKED);
        // Output to Folder starts at the default folder; a chosen folder is kept even when nothing is checked.
        vx::test::ScriptedUi ui([&](const Interaction& in) {
            if (in.kind == Interaction::Kind::PickFolder) {
                // The dialog must give up its topmost state while the folder picker is open, or it
                // could cover the picker. After the command the test expects the state to be back.
                EXPECT_FALSE(dlg->IsTopMost());
                vx::ui::Answer a = vx::test::Code(IDOK);
                a.path = picked;
                return a;
            }
            EXPECT_EQ(in.text, QStringLiteral("No Patient Data Selected"));
            EXPECT_EQ(in.caption, QStringLiteral("Nothing to do"));
            return vx::test::Code(IDOK);
        });
        // No study is checked, so the gauge is given a size by hand. Any value above zero enables
        // Output to Folder, and the command then reaches the message about missing patient data.
        dlg->UpdateCapacityGauge(1.0);
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_OUTPUT_TO_FOLDER, BN_CLICKED), 0);
        // Two interactions in a fixed order: the picker, then the message. The folder is thus
        // chosen before the empty selection is noticed, which is how it can be remembered.
        EXPECT_EQ(ui.Count(), 2u);
        EXPECT_TRUE(dlg->IsTopMost());
        EXPECT_TRUE(Enabled(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER));
        // Cancel posts 35168: the main window closes the dialog and leaves check mode.
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        // The dialog is still there because no events have run since the command. Closing it
        // happens in the pump that follows, and `dlg` is not used after that.
        EXPECT_NE(Opened(main), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return Opened(main) == nullptr; }));
        EXPECT_FALSE(main.m_pStudyListDlg->m_bCheckMode);
    }
    main.SendMessage(WM_COMMAND, CSelectPatForCD::ID_CREATE_EXPORT_CD);
    CSelectPatForCD* dlg = Opened(main);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_MULTI_FILE), BST_CHECKED);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_SINGLE_FILE), BST_UNCHECKED);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_UNCOMPRESSED), BST_CHECKED);
    EXPECT_FALSE(Enabled(*dlg, CSelectPatForCD::IDC_USE_LOSSY));
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_USE_LOSSY), BST_CHECKED);
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        EXPECT_EQ(in.kind, Interaction::Kind::PickFolder);
        // The picker's starting folder arrives in the interaction's text, so this shows that the
        // folder picked in the first dialog was stored.
        EXPECT_EQ(in.text, picked);
        return vx::test::Code(IDCANCEL);
    });
    dlg->UpdateCapacityGauge(1.0);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_OUTPUT_TO_FOLDER, BN_CLICKED), 0);
    // Cancelling the picker ends the command: one interaction, with no message about the empty
    // selection.
    EXPECT_EQ(ui.Count(), 1u);
    // The same command that opens the dialog closes it when it is already open.
    main.SendMessage(WM_COMMAND, CSelectPatForCD::ID_CREATE_EXPORT_CD);
    EXPECT_EQ(Opened(main), nullptr);
}

// Writes a small study for one patient and returns its folder. The callers treat an empty result
// as a failure and stop. `rawPanFile` is optional and receives the path of the raw panoramic file,
// which is useful only when `rawPan` is set.
QString GeneratedStudy(const QString& patientId, bool compressed, bool rawPan = false, QString* rawPanFile = nullptr)
{
    vx::studygen::StudySpec spec = vx::test::SmallStudySpec(patientId, compressed);
    spec.deviceSerial = patientId;
    spec.rescaleIntercept = -1024;
    spec.rawPanoramic = rawPan;
    vx::studygen::WrittenStudy written;
    const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
    if (rawPanFile)
        *rawPanFile = written.rawPanoramicFile;
    return folder;
}

// The checked studies through the main window's study selection, Output to Folder into a new folder: "Done", the
// dialog closes, and each study of the folder opens with its source's samples (the lossless forms exactly).
TEST_F(SelectPatForCDTest, OutputToFolderWritesTheCheckedStudiesAndCloses)
{
    QString rawPan;
    const QString a = GeneratedStudy(QStringLiteral("VX-M1"), true);
    const QString b = GeneratedStudy(QStringLiteral("VX-M2"), false, true, &rawPan);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // Both choices are stored before the dialog opens, since it reads them on opening. Multi-file
    // and compressed let each copy be compared with its source in lossless form.
    theApp.WriteProfileInt(kDefaults, QStringLiteral("CDExportSingleFile"), 0);
    theApp.WriteProfileInt(kDefaults, QStringLiteral("CDExportCompressed"), 1);

    CVexaLumoraDlg main;
    ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
    main.SendMessage(WM_COMMAND, CSelectPatForCD::ID_CREATE_EXPORT_CD);
    CSelectPatForCD* dlg = Opened(main);
    ASSERT_NE(dlg, nullptr);
    dlg->m_strProgramPath = program;
    // The selection mixes two study folders with a single file, the raw panoramic that lies in the
    // second study. All three entries must reach the application's list in this order.
    main.m_pStudyListDlg->m_aCheckedStudies = {a, b, rawPan};
    // Passes the checked list on to `theApp.m_aCDStudyPaths` and refreshes the gauge. Filling the
    // list alone would do neither.
    main.OnStudySelected();
    EXPECT_EQ(theApp.m_aCDStudyPaths, (QStringList{a, b, rawPan}));
    // The generated studies are far below 1 MB, so the shown load is little more than the fixed 10
    // MB and begins with "(10.".
    EXPECT_TRUE(dlg->GetDlgItemText(CSelectPatForCD::IDC_LOAD_VALUE).startsWith(QStringLiteral("(10.")));
    EXPECT_TRUE(Enabled(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER));

    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/Medium/New");
    QStringList texts;
    bool statusSeen = false;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        if (in.kind == Interaction::Kind::PickFolder) {
            vx::ui::Answer answer = vx::test::Code(IDOK);
            answer.path = destination;
            return answer;
        }
        texts << in.caption + QStringLiteral(": ") + in.text;
        return vx::test::Code(IDOK);
    });
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_OUTPUT_TO_FOLDER, BN_CLICKED), 0);
    // The command returns while the export is still running. Cancel and a second Output to Folder
    // must be off for that time.
    EXPECT_TRUE(dlg->Busy());
    EXPECT_FALSE(Enabled(*dlg, IDCANCEL));
    EXPECT_FALSE(Enabled(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER));
    ASSERT_TRUE(PumpUntil([&] {
        // The dialog disappears during this loop, so it is fetched from the main window on each
        // pass and not through `dlg`. The status text has to be caught here, because it is gone
        // with the dialog.
        if (Opened(main) && !Opened(main)->GetDlgItemText(CSelectPatForCD::IDC_STATUS).isEmpty())
            statusSeen = true;
        return Opened(main) == nullptr;
    }));
    EXPECT_TRUE(statusSeen);
    // The double colon is expected: the caption itself ends in a colon, and the script above adds
    // ": " between caption and text.
    EXPECT_EQ(texts, QStringList{QStringLiteral("Write to Destination Folder:: Done")});
    EXPECT_FALSE(main.m_pStudyListDlg->m_bCheckMode);

    // The medium: the program, its start file and language file, and both patients' trees.
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Lumora")).isExecutable());
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/autorun.sh")).isFile());
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Lumora.lang")).isFile());
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/(Export)")));
    const QString dayB = destination + QStringLiteral("/VX-M2/20240115");
    EXPECT_TRUE(QFileInfo(dayB + u'/' + QFileInfo(rawPan).fileName()).isFile());
    for (const QString& source : {a, b}) {
        SCOPED_TRACE(source.toStdString());
        // The export keeps each study's path below the image root. A study at VX-M2/20240115 there
        // is found at VX-M2/20240115 below the destination.
        const QString copy = destination + u'/' + QDir(vx::test::SandboxImageRoot()).relativeFilePath(source);
        const vx::test::Volume before = vx::test::ReadVolume(source);
        const vx::test::Volume after = vx::test::ReadVolume(copy);
        ASSERT_EQ(after.slices.size(), before.slices.size());
        EXPECT_EQ(after.slices, before.slices);
        // The second study was generated uncompressed, so this value on its copy shows that the
        // export converted it and did not merely copy it.
        EXPECT_EQ(after.compression, 1) << "JPEG lossless chosen";
    }

    // Read back: the program copy on a removable medium offers the folder's studies, which are imported into another
    // image root and open with their sources' samples.
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/Root2");
    QDir().mkpath(root);
    // The image root now points to an empty folder, so the import cannot find the studies already
    // present. The sources are still read through the sandbox's own root.
    theApp.m_szImageRoot = root;
    theApp.m_szMediumSource = destination + QStringLiteral("/Lumora");
    // Paths below the destination are reported as not on a fixed disk, which makes the exported
    // program copy look as if it ran from a removable medium.
    theApp.m_fnFixedDiskTest = [destination](const QString& path) { return !path.startsWith(destination); };
    EXPECT_FALSE(theApp.IsOnFixedDisk(theApp.m_szMediumSource));
    QStringList asked;
    vx::test::ScriptedUi reader([&](const Interaction& in) {
        if (in.kind == Interaction::Kind::Modal) {
            auto* import = dynamic_cast<CDicomImportDlg*>(CWndBase::FromWidget(in.window));
            // The import dialog works while it is shown, so the script waits for it to end by
            // itself before answering. Answering at once would leave the import unfinished when
            // the results are compared.
            EXPECT_TRUE(import && QTest::qWaitFor([&] { return import->HasEnded() != FALSE; }, 60000));
            return vx::test::Code(IDCANCEL);
        }
        asked << in.text;
        return vx::test::Code(IDYES);
    });
    EXPECT_TRUE(theApp.OfferMediumStudies());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("VX-M1")) && asked[0].contains(QStringLiteral("VX-M2")))
        << asked[0].toStdString();
    EXPECT_EQ(theApp.m_szImageRoot, root);
    for (const QString& source : {a, b}) {
        SCOPED_TRACE(source.toStdString());
        const QString imported = root + u'/' + QDir(vx::test::SandboxImageRoot()).relativeFilePath(source);
        EXPECT_EQ(vx::test::ReadVolume(imported).slices, vx::test::ReadVolume(source).slices);
    }
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/VX-M2/20240115/") + QFileInfo(rawPan).fileName()).isFile());
    theApp.m_fnFixedDiskTest = nullptr;
}

// The dialog of the main window with `studies` checked and the program set.
CSelectPatForCD* OpenWithStudies(CVexaLumoraDlg& main, const QStringList& studies, const QString& program)
{
    // This command toggles the dialog, so any earlier one must have closed first. Otherwise the
    // call closes that one and the function returns null.
    main.SendMessage(WM_COMMAND, CSelectPatForCD::ID_CREATE_EXPORT_CD);
    auto* dlg = dynamic_cast<CSelectPatForCD*>(main.m_pExportCDDlg);
    if (!dlg)
        return nullptr;
    dlg->m_strProgramPath = program;
    main.m_pStudyListDlg->m_aCheckedStudies = studies;
    // Comes after the list is filled, because it reads the list. It also enables Output to Folder,
    // which the callers click next.
    main.OnStudySelected();
    return dlg;
}

// Sends real mouse events to the button, unlike the tests that send WM_COMMAND directly. A radio
// button changes its own state this way, and a disabled button does not react.
void Click(CSelectPatForCD& dlg, int id)
{
    QWidget* button = dlg.GetDlgItemWidget(id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Every entry below `folder`, relative, sorted.
QStringList Entries(const QString& folder)
{
    QStringList out;
    // Hidden entries and folders are listed too, so a leftover working file or an empty folder
    // would show up as a difference.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator gives no fixed order. Without sorting, two listings of an unchanged folder
    // could compare as different.
    out.sort();
    return out;
}

// Answers the folder picker with `destination` and every message with `answer(text)`, collecting the texts.
std::function<vx::ui::Answer(const Interaction&)> PickAndAnswer(const QString& destination, QStringList& texts,
                                                               std::function<int(const QString&)> answer)
{
    // `texts` is held by reference and must outlive the script that uses this function, so the
    // tests declare it first. The destination and the answer function are copied.
    return [&texts, destination, answer](const Interaction& in) {
        if (in.kind == Interaction::Kind::PickFolder) {
            vx::ui::Answer picked = vx::test::Code(IDOK);
            picked.path = destination;
            return picked;
        }
        texts << in.text;
        return vx::test::Code(answer(in.text));
    };
}

// Output to Folder into a folder that holds an earlier export of the study, in the other form: the dialog asks as
// the DICOM export dialog does; No leaves the folder as it was, Yes leaves exactly the new export there.
TEST_F(SelectPatForCDTest, AnEarlierExportInTheFolderIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString a = GeneratedStudy(QStringLiteral("VX-R1"), true);
    ASSERT_FALSE(a.isEmpty());
    const QString relative = QDir(vx::test::SandboxImageRoot()).relativeFilePath(a);
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/Medium");
    theApp.WriteProfileInt(kDefaults, QStringLiteral("CDExportSingleFile"), 0);
    CVexaLumoraDlg main;
    ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
    QStringList texts;
    int answer = IDOK;
    // `answer` is read by reference at the time of the question, so the test can change No to Yes
    // between two clicks with one script.
    vx::test::ScriptedUi ui(PickAndAnswer(destination, texts, [&](const QString& text) {
        return text.contains(QStringLiteral("already holds")) ? answer : IDOK;
    }));

    CSelectPatForCD* dlg = OpenWithStudies(main, {a}, program);
    ASSERT_NE(dlg, nullptr);
    Click(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER);
    ASSERT_TRUE(PumpUntil([&] { return Opened(main) == nullptr; }));
    EXPECT_EQ(texts, QStringList{QStringLiteral("Done")});
    EXPECT_EQ(QDir(destination + u'/' + relative).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 3);
    // The whole tree after the first export, kept to prove later that answering No changed
    // nothing, the program files included.
    const QStringList first = Entries(destination);

    texts.clear();
    dlg = OpenWithStudies(main, {a}, program);
    ASSERT_NE(dlg, nullptr);
    // Switches from one file per slice to a single file, so the old and new exports have different
    // file names and leftovers of the old one can be seen.
    Click(*dlg, CSelectPatForCD::IDC_SINGLE_FILE);
    EXPECT_EQ(dlg->IsDlgButtonChecked(CSelectPatForCD::IDC_SINGLE_FILE), BST_CHECKED);
    answer = IDNO;
    Click(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER);
    // The question is the sole message: No ends the command without "Done", and the dialog stays
    // open and usable for the next attempt.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QDir::toNativeSeparators(relative))) << texts[0].toStdString();
    EXPECT_FALSE(dlg->Busy());
    EXPECT_TRUE(Enabled(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER));
    EXPECT_EQ(Entries(destination), first);

    texts.clear();
    answer = IDYES;
    Click(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER);
    ASSERT_TRUE(PumpUntil([&] { return Opened(main) == nullptr; }));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], QStringLiteral("Done"));
    // The first export left three files here. One remaining file shows that the other two were
    // removed and not just overwritten by name.
    EXPECT_EQ(QDir(destination + u'/' + relative).entryList(QDir::Files), QStringList{QStringLiteral("0000.dcm")});
    const vx::test::Volume volume = vx::test::ReadVolume(destination + u'/' + relative);
    EXPECT_TRUE(volume.multiFrame);
    EXPECT_EQ(volume.slices, vx::test::ReadVolume(a).slices);
}

// A destination that fills up while the studies are converted: one line that says so, with the first file that
// could not be written and the count, and no question whether the disk is full.
TEST_F(SelectPatForCDTest, AFullDestinationIsSaidInOneLine)
{
    const QString a = GeneratedStudy(QStringLiteral("VX-FULL"), true);
    ASSERT_FALSE(a.isEmpty());
    const QString relative = QDir(vx::test::SandboxImageRoot()).relativeFilePath(a);
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/Full");
    theApp.WriteProfileInt(kDefaults, QStringLiteral("CDExportSingleFile"), 0);
    // One thread keeps the order of the failing saves fixed, since the expected message names
    // 0000.dcm as the first.
    g_nExportThreadsForTest = 1;
    g_pfnExportSaveForTest = [](const QString&) { return false; };
    CVexaLumoraDlg main;
    ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
    QStringList texts;
    vx::test::ScriptedUi ui(PickAndAnswer(destination, texts, [](const QString&) { return IDOK; }));
    CSelectPatForCD* dlg = OpenWithStudies(main, {a}, program);
    ASSERT_NE(dlg, nullptr);
    Click(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER);
    // The result is kept and checked after both test settings are put back. An ASSERT here would
    // return early and leave them set for later tests, as TearDown does not reset them.
    const bool closed = PumpUntil([&] { return Opened(main) == nullptr; });
    g_pfnExportSaveForTest = nullptr;
    g_nExportThreadsForTest = 0;
    ASSERT_TRUE(closed);
    const QString first = QDir::toNativeSeparators(destination + u'/' + relative + QStringLiteral("/0000.dcm"));
    // The study has three slices written one per file, and all three saves fail, so the count is
    // 3. The message replaces both "Done" and a separate error for each file.
    EXPECT_EQ(texts, QStringList{QStringLiteral("The destination %1 is full: 3 file(s) could not be written, the first "
                                                "being %2.")
                                     .arg(QDir::toNativeSeparators(destination), first)});
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A copy that fails names the file, leaves the new folder empty and closes the dialog.
TEST_F(SelectPatForCDTest, FailedCopyNamesTheFileAndLeavesTheFolderAsItWas)
{
    const QString a = GeneratedStudy(QStringLiteral("VX-F1"), true);
    ASSERT_FALSE(a.isEmpty());
    CVexaLumoraDlg main;
    ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
    main.SendMessage(WM_COMMAND, CSelectPatForCD::ID_CREATE_EXPORT_CD);
    CSelectPatForCD* dlg = Opened(main);
    ASSERT_NE(dlg, nullptr);
    dlg->m_strProgramPath = program;
    main.m_pStudyListDlg->m_aCheckedStudies = {a};
    main.OnStudySelected();
    // Not const: the script reads it by reference, so the same script answers first with the
    // refused folder and then with the accepted one.
    QString destination = vx::test::SandboxRoot() + QStringLiteral("/Medium");
    // A file already in the folder, with the same name as the program to be copied. The failed
    // export must leave it as the sole entry.
    WriteFile(destination + QStringLiteral("/Lumora"), "old");
    // Returning true makes the copy of that source fail, so the failure comes in the middle of the
    // study and there is earlier work to clear away.
    g_pfnImportCopyHook = [](const QString& source) { return source.endsWith(QStringLiteral("0001.dcm")); };
    QStringList texts;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        if (in.kind == Interaction::Kind::PickFolder) {
            vx::ui::Answer answer = vx::test::Code(IDOK);
            answer.path = destination;
            return answer;
        }
        texts << in.text;
        return vx::test::Code(IDOK);
    });
    // A folder in the image root is refused: the dialog stays for another choice.
    const QString chosen = destination;
    destination = vx::test::SandboxImageRoot() + QStringLiteral("/VX-F1");
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_OUTPUT_TO_FOLDER, BN_CLICKED), 0);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("lies in the image root"))) << texts[0].toStdString();
    EXPECT_FALSE(dlg->Busy());
    EXPECT_TRUE(Enabled(*dlg, CSelectPatForCD::IDC_OUTPUT_TO_FOLDER));
    // The refusal comes before anything is written, so the program has not been copied into the
    // study's folder.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Lumora")));
    texts.clear();
    destination = chosen;

    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CSelectPatForCD::IDC_OUTPUT_TO_FOLDER, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return Opened(main) == nullptr; }));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Could not copy dataset(s) to temporary folder. Is disk full?")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("0001.dcm"))) << texts[0].toStdString();
    // Hidden entries are included, so neither partial datasets nor a working folder may remain
    // beside the file that was there before.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Lumora")});
}

} // namespace
