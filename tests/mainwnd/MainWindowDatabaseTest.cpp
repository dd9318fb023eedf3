// The image database in the running main window: the observer started by the first paint keeps the study list pane
// up to date through the status line's round, for a study announced by its ADD message and for one that only Setup's
// Rescan finds. The waits are long on purpose: only a hung run reaches them.
#include "app/VexaLumoraApp.h"
#include "core/StudyStateItem.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/StudyWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using vx::ui::Interaction;

constexpr int kWaitSeconds = 90;

QString StatusFolder() { return theApp.m_szImageRoot + QStringLiteral("/(ServerStatus)"); }

int MessageFiles()
{
    return int(QDir(StatusFolder()).entryList({QStringLiteral("ss_*.txt")}, QDir::Files).size());
}

// Runs the window's own event loop (its timers, posted messages) until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The patient IDs in the pane's patient rows, as the user sees them.
bool PaneShowsPatient(const CStudyListDlg& pane, const QString& patientId)
{
    {
        CSingleLock lock(&pane.m_csLists, TRUE);
        bool inArrays = false;
        for (const CPatientListItem& p : pane.m_aPatients)
            inArrays = inArrays || p.m_szPatientID == patientId;
        if (!inArrays)
            return false;
    }
    const CListCtrl& rows = pane.m_lcPatients;
    for (int row = 0; row < rows.GetItemCount(); ++row)
        for (int column = 0; column < kPatientColumns; ++column)
            if (rows.GetItemText(row, column) == patientId)
                return true;
    return false;
}

// Runs the window's own event loop for `ms` milliseconds.
void PumpFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether the shared snapshot (what every workstation's list loads) lists a study in `folder`.
bool SnapshotLists(const QString& folder)
{
    CPatientListArray patients;
    CStudyListArray studies;
    CStudyListSnapshot snapshot(theApp.m_szImageRoot);
    if (snapshot.Load(&patients, &studies) != CStudyListSnapshot::Ok)
        return false;
    for (const CStudyListItem& s : studies)
        if (QDir::cleanPath(s.m_szFolder) == QDir::cleanPath(folder))
            return true;
    return false;
}

vx::studygen::StudySpec Tiny(const QString& id)
{
    vx::studygen::StudySpec s;
    s.phantom.columns = s.phantom.rows = 16;
    s.phantom.slices = 4;
    s.phantom.kind = vx::studygen::PhantomKind::Constant;
    s.phantom.threads = 1;
    s.patientId = id;
    s.familyName = QStringLiteral("Fam") + id;
    return s;
}

// Clicks row `row` of one of the pane's two lists with the mouse (the patients 5310, the studies 5430).
void ClickPaneRow(CStudyListDlg& pane, int id, int row)
{
    auto* list = qobject_cast<QTreeWidget*>(pane.GetDlgItemWidget(id));
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->topLevelItemCount());
    list->scrollToItem(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 1)).center());
    QCoreApplication::processEvents();
}

class MainWindowDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        CVexaLumoraDlg::RegisterWithApp();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szCommandLinePath.clear();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        ASSERT_TRUE(QDir().mkpath(StatusFolder()));
        // Short observer periods: every wait of the master and the slave at its one-second floor.
        for (const char* entry : {"MasterTestMaster", "SlaveTestMaster", "MasterForceScan", "SlaveTestDBFile"})
            theApp.WriteProfileInt(QStringLiteral("Timing"), QString::fromLatin1(entry), 1);
        vx::test::EnsureDicomCodecs();
    }
    void TearDown() override
    {
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }

    // Runs the main window modally; `body` works it once after the first paint, then the window is closed.
    // `setup` answers the Setup dialog's rounds (the button to press).
    INT_PTR Run(const std::function<void(CVexaLumoraDlg&)>& body,
                const std::function<int(const Interaction&)>& setup = {})
    {
        bool done = false;
        CVexaLumoraDlg dlg;
        vx::test::ScriptedUi ui([&](const Interaction& in) {
            vx::ui::Answer a;
            if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
                if (!done) {
                    done = true;
                    dlg.OnFirstPaint();
                    body(dlg);
                    EXPECT_TRUE(dlg.RequestExit());
                }
                a.code = IDCANCEL;
                return a;
            }
            a.code = (in.kind == Interaction::Kind::Modal && setup) ? setup(in) : IDOK;
            return a;
        });
        return dlg.DoModal();
    }
};

} // namespace

TEST_F(MainWindowDatabaseTest, AStudyWithItsAddMessageAppearsInThePaneWithoutARestart)
{
    const INT_PTR result = Run([](CVexaLumoraDlg& dlg) {
        ASSERT_NE(dlg.m_pObserverThread, nullptr);
        CStudyListDlg& pane = *dlg.m_pStudyListDlg;
        // The master of a fresh root writes an empty snapshot (and rescans it); the pane loads it.
        ASSERT_TRUE(PumpUntil([&] { return pane.m_bListsLoaded.load() && MessageFiles() == 0; }));
        EXPECT_EQ(pane.m_lcPatients.GetItemCount(), 0);

        const vx::studygen::StudySpec spec = Tiny(QStringLiteral("ADD01"));
        vx::studygen::WrittenStudy written;
        ASSERT_FALSE(vx::studygen::WriteStudy(spec, theApp.m_szImageRoot, &written).isEmpty())
            << written.error.toStdString();
        ASSERT_TRUE(vx::studygen::PostAddMessage(spec, written, theApp.m_szImageRoot));
        EXPECT_TRUE(PumpUntil([&] { return PaneShowsPatient(pane, QStringLiteral("ADD01")); }));
        CSingleLock lock(&pane.m_csLists, TRUE);
        ASSERT_EQ(pane.m_aStudies.size(), 1u);
        EXPECT_EQ(QDir::cleanPath(pane.m_aStudies[0].m_szFolder), QDir::cleanPath(written.studyFolder));
    });
    EXPECT_EQ(result, 0);
}

TEST_F(MainWindowDatabaseTest, SetupsRescanFindsAStudyWrittenWithoutAMessage)
{
    int setupRounds = 0;
    const INT_PTR result = Run(
        [&](CVexaLumoraDlg& dlg) {
            ASSERT_NE(dlg.m_pObserverThread, nullptr);
            CStudyListDlg& pane = *dlg.m_pStudyListDlg;
            ASSERT_TRUE(PumpUntil([&] { return pane.m_bListsLoaded.load() && MessageFiles() == 0; }));

            // Nothing tells the master of this study: only a rescan finds it.
            vx::studygen::WrittenStudy written;
            ASSERT_FALSE(vx::studygen::WriteStudy(Tiny(QStringLiteral("RSC01")), theApp.m_szImageRoot, &written)
                             .isEmpty());
            MSG msg;
            msg.message = WM_SYSKEYDOWN;
            msg.wParam = 'S';
            EXPECT_TRUE(theApp.PreTranslateMessage(&msg));   // Tools > Setup
            EXPECT_EQ(setupRounds, 2);
            EXPECT_TRUE(PumpUntil([&] { return PaneShowsPatient(pane, QStringLiteral("RSC01")); }));
            EXPECT_TRUE(PumpUntil([] { return MessageFiles() == 0; })) << "the RESCAN message is done with";
        },
        [&](const Interaction& in) {
            EXPECT_EQ(in.text, QStringLiteral("5495"));
            return ++setupRounds == 1 ? 6307 : IDCANCEL;   // Rescan, then close
        });
    EXPECT_EQ(result, 0);
}

// A study deleted on disk behind the list's back: a click on it says why it does not open, and the delete message
// this workstation writes makes the master drop it from the list (and so from every workstation's list).
TEST_F(MainWindowDatabaseTest, AStudyGoneFromTheDiskIsToldAtItsClickAndLeavesTheList)
{
    const INT_PTR result = Run([](CVexaLumoraDlg& dlg) {
        CStudyListDlg& pane = *dlg.m_pStudyListDlg;
        ASSERT_TRUE(PumpUntil([&] { return pane.m_bListsLoaded.load() && MessageFiles() == 0; }));
        const vx::studygen::StudySpec spec = Tiny(QStringLiteral("GONE01"));
        vx::studygen::WrittenStudy written;
        ASSERT_FALSE(vx::studygen::WriteStudy(spec, theApp.m_szImageRoot, &written).isEmpty());
        ASSERT_TRUE(vx::studygen::PostAddMessage(spec, written, theApp.m_szImageRoot));
        ASSERT_TRUE(PumpUntil([&] { return PaneShowsPatient(pane, QStringLiteral("GONE01")); }));
        ASSERT_TRUE(QDir(written.studyFolder).removeRecursively());

        std::vector<Interaction> told;
        vx::test::ScriptedUi ui([&](const Interaction& in) {
            told.push_back(in);
            return vx::test::Code(IDOK);
        });
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ClickPaneRow(pane, 5310, 0);
        ASSERT_TRUE(PumpUntil([&] { return pane.m_lcStudies.GetItemCount() == 1; }));
        ClickPaneRow(pane, 5430, 0);
        ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, Interaction::Kind::MessageBox);
        EXPECT_TRUE(told[0].text.startsWith(QStringLiteral("The study cannot be opened: its folder is gone.")))
            << told[0].text.toStdString();
        EXPECT_TRUE(told[0].text.contains(QDir::toNativeSeparators(written.studyFolder)));
        EXPECT_TRUE(told[0].text.endsWith(QStringLiteral("The study list drops the study if its folder is still gone when the list looks at it again.")));
        EXPECT_TRUE(theApp.m_szStudyFolder.isEmpty());
        EXPECT_EQ(dlg.m_pRawDataThread, nullptr);
        EXPECT_FALSE(QFileInfo::exists(written.studyFolder)) << "nothing is made in its place";
        EXPECT_TRUE(PumpUntil([&] { return !PaneShowsPatient(pane, QStringLiteral("GONE01")) && MessageFiles() == 0; }));
    });
    EXPECT_EQ(result, 0);
}

// A listed study's folder renamed away for a moment (another tool moving it, its share out of reach) and back, around
// a click that opens it and around "Save This Workup": each is told that the folder is gone, and announces the study
// as deleted, but the master finds the folder back when it looks again a list pass later: the study stays in the
// shared list that every workstation loads, with its saved work-up where it was.
TEST_F(MainWindowDatabaseTest, AStudyFolderAwayForAMomentAroundAnOpenOrASaveStaysListed)
{
    // The master looks at a study announced as deleted again 3 s after it first found its folder gone.
    theApp.WriteProfileInt(QStringLiteral("Timing"), QStringLiteral("MasterForceScan"), 3);
    const INT_PTR result = Run([](CVexaLumoraDlg& dlg) {
        CStudyListDlg& pane = *dlg.m_pStudyListDlg;
        ASSERT_TRUE(PumpUntil([&] { return pane.m_bListsLoaded.load() && MessageFiles() == 0; }));
        const vx::studygen::StudySpec spec = Tiny(QStringLiteral("AWAY01"));
        vx::studygen::WrittenStudy written;
        ASSERT_FALSE(vx::studygen::WriteStudy(spec, theApp.m_szImageRoot, &written).isEmpty());
        const QString folder = written.studyFolder;
        const QString saved = vx::workup::WorkupFolderPath(folder, 1);
        ASSERT_TRUE(QDir().mkpath(saved));
        ASSERT_EQ(vx::workup::WriteWorkupInfo(saved, QStringLiteral("kept")), vx::workup::InfoWrite::Written);
        ASSERT_TRUE(vx::studygen::PostAddMessage(spec, written, theApp.m_szImageRoot));
        ASSERT_TRUE(PumpUntil([&] { return PaneShowsPatient(pane, QStringLiteral("AWAY01")) && MessageFiles() == 0; }));
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

        const QString away = folder + QStringLiteral("-away");
        for (const bool save : {false, true}) {
            SCOPED_TRACE(save ? "around Save This Workup" : "around an open from the list");
            std::vector<Interaction> told;
            vx::test::ScriptedUi ui([&](const Interaction& in) {
                told.push_back(in);
                return vx::test::Code(IDOK);
            });
            if (save) {
                theApp.m_szStudyFolder = folder;
                theApp.m_szWorkupFolder = vx::workup::WorkupFolderPath(folder, 0);
                theApp.m_abWorkupModified[0] = 1;
            }
            ASSERT_TRUE(QDir().rename(folder, away));
            if (save) {
                dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);   // as the menu item sends it
            } else {
                ClickPaneRow(pane, 5310, 0);
                ASSERT_TRUE(PumpUntil([&] { return pane.m_lcStudies.GetItemCount() == 1; }));
                ClickPaneRow(pane, 5430, 0);
            }
            ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }));
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].text.contains(QDir::toNativeSeparators(folder))) << told[0].text.toStdString();
            EXPECT_EQ(MessageFiles(), 1) << "announced as deleted";
            PumpFor(1500);   // the master takes the announcement in and finds the folder gone
            ASSERT_TRUE(QDir().rename(away, folder));
            ASSERT_TRUE(PumpUntil([] { return MessageFiles() == 0; }));
            PumpFor(1500);   // a reload of the pane that may follow
            EXPECT_TRUE(PaneShowsPatient(pane, QStringLiteral("AWAY01")));
            EXPECT_TRUE(SnapshotLists(folder));
            const vx::workup::FolderListing listing = vx::workup::ListWorkupFolders(folder, true);
            EXPECT_EQ(listing.folders, (QStringList{vx::workup::WorkupFolderPath(folder, 0), saved}));
            theApp.m_szStudyFolder.clear();
            theApp.m_abWorkupModified[0] = 0;
        }
    });
    EXPECT_EQ(result, 0);
}
