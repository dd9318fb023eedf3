// The export medium dialog's disc, worked as the user works it: the speed caption, Erase CD-RW, Create CD with a
// scripted burning library (the progress shown step by step, the messages of success and failure, the dialog closing
// with its medium root deleted, a capacity update and a close during the burn), and Create CD onto libburn's image
// file device, whose image isoinfo and xorriso read back.
#include "app/VexaLumoraApp.h"
#include "export/formats/BurnLibrary.h"
#include "export/ui/SelectPatForCD.h"
#include "platform/Places.h"
#include "platform/ui/Wnd.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace {

using vx::test::RunTool;
using vx::test::Tool;

// What the scripted library is told to answer, and what it saw.
struct Script {
    // Indexed by the selected device. The caption shows both as 48 X: 7200 / 150 is exactly 48,
    // and 7250 / 150 is 48.33, shown without its fraction.
    std::vector<int> speeds = {7200, 7250};
    bool burner = true;
    bool erasable = true;
    bool eraseOk = true;
    bool burnOk = true;
    std::int64_t freeKB = 700 * 1024;
    // Counts the questions about free space, so that a test can prove a capacity update left the
    // drive alone.
    int freeCalls = 0;
    int erases = 0;
    int selected = 0;
    QStringList files;
    QStringList dirs;
    QString label;
    // The burn stops after each progress call until the test has looked at the dialog.
    std::mutex mutex;
    // BurnData sleeps on this. The test side polls `step` instead, because it has to keep running
    // the dialog's events while it waits.
    std::condition_variable changed;
    // Both counters are guarded by `mutex` and count upwards from 1 through the burn; the burn may
    // pass step n once `released` is at least n.
    int step = 0;       // progress calls made
    int released = 0;   // steps the test has looked at
};
// The dialog gets its library from a factory and owns it, so the library reaches the test's script
// through this pointer. It is not checked for null: it must be set before a dialog opens and stay
// set until that dialog is gone.
Script* g_script = nullptr;

class ScriptedBurnLibrary final : public IBurnLibrary {
public:
    QString GetVer() override { return QStringLiteral("scripted 1.0"); }
    unsigned char GetDeviceCount() override { return 2; }
    QString GetDeviceName(int index) override { return QStringLiteral("Writer %1").arg(index); }
    // Stores the index, then answers 1 through the comma operator. GetMaxSpeed uses the stored
    // index unchecked, which holds for the two devices that GetDeviceCount reports.
    int SelectDevice(int index) override { return g_script->selected = index, 1; }
    int GetMaxSpeed() override { return g_script->speeds[static_cast<std::size_t>(g_script->selected)]; }
    void OverrideDriveSpeed(int*) override {}
    void GetFreeSpace_(std::int64_t* freeKB, std::int64_t*) override
    {
        ++g_script->freeCalls;
        *freeKB = g_script->freeKB;
    }
    int TestUntRready() override { return 1; }
    int IsBurner() override { return g_script->burner; }
    int IsErasable() override { return g_script->erasable; }
    // Counts the attempt before giving the scripted result, so a failed erase counts as one too.
    int EraseDisc(int) override { return ++g_script->erases, g_script->eraseOk; }
    void InsertFile(const QString& path) override { g_script->files << path; }
    void InsertDir(const QString& path) override { g_script->dirs << path; }
    void SetTempLocation(const QString&) override {}
    void SetVolumeID(const QString& label) override { g_script->label = label; }
    // Plays a burn as a fixed list of progress calls and halts after each until the test calls
    // Release for it. A successful burn makes five calls, a failing one two, and the tests' loops
    // must match those numbers.
    int BurnData(const BurnProgressFn& progress) override
    {
        // 3072, which the dialog shows divided by 1024 as "3.00"; the step of 1024 therefore reads
        // "1.00 / 3.00".
        const double total = 3 * 1024;
        // The kBurn constants travel in the same argument as the amounts written, so the dialog
        // has to tell phases from amounts. The failing list ends in mid-data without a closing
        // phase; the failure is told by the return value alone.
        const std::vector<double> steps = g_script->burnOk
                                              ? std::vector<double>{kBurnPreparing, 1024, 3 * 1024, kBurnFinalizing,
                                                                    kBurnSucceeded}
                                              : std::vector<double>{kBurnPreparing, 512};
        for (double written : steps) {
            // Called before the mutex is taken: the dialog's callback runs without the lock, and
            // `step` rises only after the callback has returned.
            progress(written, total);
            std::unique_lock<std::mutex> lock(g_script->mutex);
            const int step = ++g_script->step;
            g_script->changed.notify_all();
            // The condition is tested before sleeping and after each wake-up, so neither a release
            // that came early nor a spurious wake-up does harm. The lambda keeps its own copy of
            // the step number to compare with.
            g_script->changed.wait(lock, [step] { return g_script->released >= step; });
        }
        return g_script->burnOk;
    }
    int GetErrCode() override { return 42; }
    QString GetErrDecription() override { return QStringLiteral("Writer 0: the drive said no"); }
    bool IsImageDevice() override { return false; }
    void SetImageFile(const QString&) override {}
    QString ImageFile() override { return {}; }
    bool IsBusy() override { return false; }
};

// The main window as far as the dialog sees it: it records the commands posted to it.
class MainStandIn : public CWnd {
public:
    std::vector<UINT> commands;

protected:
    // Records the command first and then passes it on, so the base class handles it as usual. The
    // burn tests take the first recorded command as the sign that the dialog has finished.
    BOOL OnCommand(UINT id, UINT code) override
    {
        commands.push_back(id);
        return CWnd::OnCommand(id, code);
    }
};

// Runs several passes because handling one event can post another, which a single pass might leave
// in the queue.
void Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Returns the path of the study's folder, which goes into the dialog's list of studies; the image
// test also puts a file of its own inside it.
QString GeneratedStudy(const QString& patientId)
{
    return vx::test::WriteGeneratedStudy(vx::test::SmallStudySpec(patientId, false, 2));
}

class SelectPatForCDBurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        vx::test::EnsureDicomCodecs();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        g_script = &script;
        // Set for the whole process, so TearDown has to take it back. A test that wants another
        // library replaces it before Open, since the dialog already has its library when Open
        // returns.
        SetBurnLibraryFactory([] { return std::make_unique<ScriptedBurnLibrary>(); });
        // The program that goes onto the medium, as a "...Q" edition beside its plain one.
        const QString bin = vx::test::SandboxRoot() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // Both editions must exist: the dialog is given the path of LumoraQ, while the burn test
        // expects the plain Lumora on the medium.
        for (const char* name : {"Lumora", "LumoraQ"}) {
            QFile file(bin + u'/' + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(2000, 'P'));
            file.close();
            ::chmod(QFile::encodeName(file.fileName()).constData(), 0755);
        }
        program = bin + QStringLiteral("/LumoraQ");
    }
    // The dialog goes first, because its library works through g_script; only then are the factory
    // and the pointer cleared. The running flag is reset by hand so that a test which stopped in
    // mid-burn does not pass it on to the next.
    void TearDown() override
    {
        dlg.reset();
        SetBurnLibraryFactory({});
        g_script = nullptr;
        theApp.m_bExportCDRunning = 0;
        vx::test::ResetApplicationState();
    }

    void Open()
    {
        dlg = std::make_unique<CSelectPatForCD>(&main);
        ASSERT_TRUE(dlg->Create(CSelectPatForCD::IDD, &main));
        dlg->m_pMainDlg = &main;
        dlg->m_strProgramPath = program;
    }
    bool Enabled(int id) { return dlg->GetDlgItem(id).IsWindowEnabled(); }
    // The order is Create CD, Cancel, Output to folder, Erase; the tests compare the four states
    // as one vector in that order.
    std::vector<bool> Buttons()
    {
        return {Enabled(CSelectPatForCD::IDC_CREATE_CD), Enabled(IDCANCEL),
                Enabled(CSelectPatForCD::IDC_OUTPUT_TO_FOLDER), Enabled(CSelectPatForCD::IDC_ERASE)};
    }
    // Sends the command straight to the dialog without looking at whether the button is enabled.
    // This lets a test check that the dialog itself refuses a command during a burn.
    void Click(int id) { dlg->DeliverMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

    // Runs the events until the scripted burn has made `step` progress calls.
    bool WaitForStep(int step)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            // Runs the events before taking the mutex, so no dialog code runs under the lock. The
            // lock is dropped at the end of each round, which lets the burn count its next step.
            Pump();
            std::lock_guard<std::mutex> lock(script.mutex);
            if (script.step >= step)
                return true;
        }
        return false;
    }
    // Lets the burn pass this step and any before it, as BurnData compares with >=. Read the
    // dialog before calling this; afterwards the burn may already be at its next step.
    void Release(int step)
    {
        std::lock_guard<std::mutex> lock(script.mutex);
        script.released = step;
        script.changed.notify_all();
    }
    // For conditions on what the dialog's events bring about, such as a command reaching the main
    // window. It takes no lock, so the condition must not read the script's step counters without
    // one.
    bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000) {
            Pump();
            QThread::msleep(5);
        }
        // Asked once more, so that a condition met by the last round of events still counts after
        // the time has run out.
        return done();
    }

    Script script;
    MainStandIn main;
    std::unique_ptr<CSelectPatForCD> dlg;
    QString program;
};

TEST_F(SelectPatForCDBurnTest, SpeedCaptionOfEachDevice)
{
    Open();
    EXPECT_EQ(dlg->GetDlgItemText(CSelectPatForCD::IDC_VERSION), QStringLiteral("scripted 1.0"));
    ASSERT_EQ(dlg->m_cbDevices.GetCount(), 2);
    EXPECT_EQ(dlg->GetWindowText(), QStringLiteral("CD Burner Speed detected: 48 X (=7200 KB/Sec)"));
    dlg->m_cbDevices.SetCurSel(1);
    // Setting the selection in code sends no notification, as with a Win32 combo box, so the test
    // sends it: control id in the low word, CBN_SELCHANGE in the high word.
    dlg->DeliverMessage(WM_COMMAND, static_cast<WPARAM>(CSelectPatForCD::IDC_DEVICES | (CBN_SELCHANGE << 16)), 0);
    EXPECT_EQ(script.selected, 1);
    EXPECT_EQ(dlg->GetWindowText(), QStringLiteral("CD Burner Speed detected: 48 X (=7250 KB/Sec)"));
}

TEST_F(SelectPatForCDBurnTest, EraseTable)
{
    Open();
    vx::test::ScriptedUi ui;
    struct Case {
        int answer;
        bool burner, erasable, ok;
        QString last;   // the message after the question; empty: none
        int erases;
    };
    // Cancel ends it after the question. No does not: like Yes it goes on to erase, as the fourth
    // row expects one erase. The two rows without a capability must stop before the library is
    // asked to erase.
    const Case cases[] = {
        {IDCANCEL, true, true, true, QString(), 0},
        {IDYES, false, true, true, QStringLiteral("Currently selected CD drive has no writing capability."), 0},
        {IDYES, true, false, true,
         QStringLiteral("Currently selected CD drive or inserted medium has no re-writing capability"), 0},
        {IDNO, true, true, true, QStringLiteral("Erase function completed successfully. Please re-insert medium"), 1},
        {IDYES, true, true, false, QStringLiteral("Erase function failed"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last.toStdString());
        script.burner = c.burner;
        script.erasable = c.erasable;
        script.eraseOk = c.ok;
        // The rows share one dialog and one script, so the count starts again for each row.
        script.erases = 0;
        ui.Clear();
        ui.Answer(c.answer);
        if (!c.last.isEmpty())
            ui.Answer(IDOK);
        Click(CSelectPatForCD::IDC_ERASE);
        const auto shown = ui.Shown();
        ASSERT_EQ(shown.size(), c.last.isEmpty() ? 1u : 2u);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("This function may be TIME-CONSUMING")));
        // The low four bits of message box flags hold the set of buttons; the mask drops the icon
        // and other bits.
        EXPECT_EQ(shown[0].flags & 0xF, static_cast<UINT>(MB_YESNOCANCEL));
        if (!c.last.isEmpty()) {
            EXPECT_EQ(shown[1].text, c.last);
        }
        EXPECT_EQ(script.erases, c.erases);
        EXPECT_TRUE(dlg->GetDlgItemText(CSelectPatForCD::IDC_STATUS).isEmpty());
    }
}

TEST_F(SelectPatForCDBurnTest, CreateCDShowsEachStepThenClosesWithItsMediumRootDeleted)
{
    Open();
    vx::test::ScriptedUi ui;
    dlg->m_astrStudies = {GeneratedStudy(QStringLiteral("CD^ONE")), GeneratedStudy(QStringLiteral("CD^TWO"))};
    dlg->UpdateCapacityGauge(1.0);
    ASSERT_EQ(Buttons(), (std::vector<bool>{true, true, true, true}));
    // The burn halts at its first step until this same thread calls Release, so the click has to
    // return while the burn runs on another thread. A burn done inside the click would hang here.
    Click(CSelectPatForCD::IDC_CREATE_CD);

    struct Seen {
        QString status;
        QString written;
    };
    std::vector<Seen> seen;
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(WaitForStep(step)) << step;
        // Read while the burn is halted at this step, so the texts cannot move on to the next one.
        seen.push_back({dlg->GetDlgItemText(CSelectPatForCD::IDC_STATUS),
                        dlg->GetDlgItemText(CSelectPatForCD::IDC_WRITTEN)});
        if (step == 2) {
            // During the burn: a capacity update changes nothing and asks nothing of the drive; Cancel, the
            // main window's toggle and Create CD are ignored.
            EXPECT_EQ(theApp.m_bExportCDRunning, 1);
            const int freeCalls = script.freeCalls;
            const QString value = dlg->GetDlgItemText(CSelectPatForCD::IDC_LOAD_VALUE);
            // A value other than the 1.0 given before the burn, so that an update wrongly carried
            // out could show in the load text.
            dlg->UpdateCapacityGauge(2.0);
            EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, false}));
            EXPECT_EQ(script.freeCalls, freeCalls);
            EXPECT_EQ(dlg->GetDlgItemText(CSelectPatForCD::IDC_LOAD_VALUE), value);
            Click(IDCANCEL);
            Click(CSelectPatForCD::IDC_CREATE_CD);
            Pump();
            EXPECT_TRUE(main.commands.empty());
        }
        // Queued before the last release: after it BurnData can return, and the message may come
        // up in the very next round of events.
        if (step == 5)
            ui.Answer(IDOK);   // the success message
        Release(step);
    }
    ASSERT_TRUE(WaitFor([&] { return !main.commands.empty(); }));
    EXPECT_EQ(main.commands, std::vector<UINT>{CSelectPatForCD::ID_CREATE_EXPORT_CD});

    // Preparing shows no amounts. The two phases after the data carry no amount of their own, so
    // the last figures, 3072 of 3072, stay in view.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("Preparing..."), QString()},
        {QStringLiteral("Burning..."), QStringLiteral("1.00 / 3.00")},
        {QStringLiteral("Burning..."), QStringLiteral("3.00 / 3.00")},
        {QStringLiteral("Finalizing Disc..."), QStringLiteral("3.00 / 3.00")},
        {QStringLiteral("Burn Successful"), QStringLiteral("3.00 / 3.00")},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].status, expected[i].first) << i;
        EXPECT_EQ(seen[i].written, expected[i].second) << i;
    }
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("The CD has been created successfully. Please remove it from the drive."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Information"));
    EXPECT_EQ(script.label, QStringLiteral("VexaLumora Data CD"));
    EXPECT_EQ(theApp.m_bExportCDRunning, 0);

    // What went to the library: the start file with the program, then one folder per top folder, all below the
    // medium root, which is gone now.
    ASSERT_EQ(script.files.size(), 2);
    EXPECT_TRUE(script.files[0].endsWith(QStringLiteral("/autorun.sh")));
    EXPECT_TRUE(script.files[1].endsWith(QStringLiteral("/Lumora")));
    ASSERT_EQ(script.dirs.size(), 2);
    // The medium root is worked out from a folder handed to the library. Checking that it lies in
    // the temporary folder matters, because a wrongly derived path would also pass the test that
    // it no longer exists.
    const QString root = QFileInfo(script.dirs[0]).absolutePath();
    EXPECT_TRUE(root.startsWith(vx::Places::TempFolder() + u'/'));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(SelectPatForCDBurnTest, FailedBurnShowsCodeAndTextAndCloses)
{
    script.burnOk = false;
    Open();
    vx::test::ScriptedUi ui;
    // A standing answer in place of a queued one, so the error message is answered whenever it
    // comes up.
    ui.SetDefault(IDOK);
    dlg->m_astrStudies = {GeneratedStudy(QStringLiteral("CD^ONE"))};
    dlg->UpdateCapacityGauge(1.0);
    Click(CSelectPatForCD::IDC_CREATE_CD);
    for (int step = 1; step <= 2; ++step) {
        ASSERT_TRUE(WaitForStep(step));
        Release(step);
    }
    ASSERT_TRUE(WaitFor([&] { return !main.commands.empty(); }));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Error (42) - Writer 0: the drive said no"));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Error"));
    ASSERT_FALSE(script.dirs.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(script.dirs[0]).absolutePath()));
    // A failed burn must also give the buttons back, not leave them disabled as during the burn.
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, true, true}));
}

// The dialog over libburn: no writer in this machine, so only the image file device, which the status line says;
// Create CD asks for the image file and writes the medium there.
TEST_F(SelectPatForCDBurnTest, CreateCDOntoTheImageFileDevice)
{
    // Replaces the scripted library before the dialog opens. Without the drive scan the device
    // list is the same on any machine, whether or not it has a writer.
    SetBurnLibraryFactory([] {
        BurnLibraryOptions options;
        options.scanDrives = false;
        return CreateLibburnBurnLibrary(options);
    });
    const QString isoinfo = Tool("isoinfo");
    if (isoinfo.isEmpty())
        GTEST_SKIP() << "isoinfo (genisoimage) is not installed";
    Open();
    vx::test::ScriptedUi ui;
    ASSERT_EQ(dlg->m_cbDevices.GetCount(), 1);
    EXPECT_EQ(dlg->m_cbDevices.GetLBText(0), QStringLiteral("ISO image file"));
    EXPECT_EQ(dlg->GetDlgItemText(CSelectPatForCD::IDC_STATUS),
              QStringLiteral("No CD/DVD writer was found: Create CD writes an ISO image file."));
    EXPECT_EQ(dlg->GetWindowText(), QStringLiteral("CD Burner Speed detected: 0 X (=0 KB/Sec)"));

    // Erase on the image device.
    ui.Answer(IDYES);
    ui.Answer(IDOK);
    Click(CSelectPatForCD::IDC_ERASE);
    EXPECT_EQ(ui.Last().text,
              QStringLiteral("Currently selected CD drive or inserted medium has no re-writing capability"));

    dlg->m_astrStudies = {GeneratedStudy(QStringLiteral("ISO^ONE")), GeneratedStudy(QStringLiteral("ISO^TWO"))};
    // The first study is open in a session: its lock stays off the disc.
    {
        // The inner block closes the file before the burn starts, so its content is written out
        // and no handle is left open on it.
        QFile lock(dlg->m_astrStudies.first() + QStringLiteral("/Workup.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("WORKSTATION1");
    }
    dlg->UpdateCapacityGauge(1.0);
    ASSERT_TRUE(Enabled(CSelectPatForCD::IDC_CREATE_CD));
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/discs");
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral("/export.iso");
    // Drops the messages of the erase attempt, so that just the save dialog and the success
    // message are counted below.
    ui.Clear();
    ui.AnswerPath(image);
    ui.Answer(IDOK);   // the success message
    Click(CSelectPatForCD::IDC_CREATE_CD);
    // Nothing halts this burn, so the wait covers the writing of the whole image, within the 30
    // seconds of WaitFor.
    ASSERT_TRUE(WaitFor([&] { return !main.commands.empty(); }));
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, vx::ui::Interaction::Kind::SaveFile);
    // An image file is no disc in a drive: its own message names it.
    EXPECT_EQ(shown[1].text, QStringLiteral("The disc image was written:\n") + QDir::toNativeSeparators(image));
    EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral(".part")));
    QByteArray out;
    // -J reads the Joliet names, which keep case and length, so the names can be compared as they
    // were given; -l lists the folders with their files.
    ASSERT_EQ(RunTool(isoinfo, {QStringLiteral("-J"), QStringLiteral("-l"), QStringLiteral("-i"), image}, &out), 0);
    for (const char* name : {"autorun.sh", "Lumora", "0000.dcm"})
        EXPECT_TRUE(out.contains(name)) << name << "\n" << out.constData();
    EXPECT_FALSE(out.contains("Workup.lock")) << out.constData();
}

} // namespace
