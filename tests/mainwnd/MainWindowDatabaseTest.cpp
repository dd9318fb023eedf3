// The image database in the running main window: the observer started by the first paint keeps the study list pane
// up to date through the status line's round, for a study announced by its ADD message and for one that only Setup's
// Rescan finds; studies opened from the list one after another show each its own patient and its own jaw. The waits
// are long on purpose: only a hung run reaches them.
#include "app/VexaLumoraApp.h"
#include "core/StudyStateItem.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Format.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/vPanDialog.h"
#include "screens/preview/PanSelectDlg.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/MainWindowRun.h"
#include "tools/studygen/StudyWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using vx::ui::Interaction;
using vx::test::ClickPaneRow;
using vx::test::ClickStudyOfPatient;
using vx::test::PaneShowsPatient;

constexpr int kWaitSeconds = 90;

QString StatusFolder() { return theApp.m_szImageRoot + QStringLiteral("/(ServerStatus)"); }

int MessageFiles()
{
    return int(QDir(StatusFolder()).entryList({QStringLiteral("ss_*.txt")}, QDir::Files).size());
}

// Runs the window's own event loop (its timers, posted messages) until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done)
{
    return vx::test::PumpWindowUntil(done, kWaitSeconds);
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

// Lists a written study through its ADD message, as acquisition announces it.
void ListStudy(CStudyListDlg& pane, const vx::studygen::StudySpec& spec, QString* folder = nullptr)
{
    vx::studygen::WrittenStudy written;
    ASSERT_FALSE(vx::studygen::WriteStudy(spec, theApp.m_szImageRoot, &written).isEmpty())
        << written.error.toStdString();
    ASSERT_TRUE(vx::studygen::PostAddMessage(spec, written, theApp.m_szImageRoot));
    ASSERT_TRUE(PumpUntil([&] { return PaneShowsPatient(pane, spec.patientId) && MessageFiles() == 0; }));
    if (folder)
        *folder = written.studyFolder;
}

// An arch's control points.
std::vector<std::pair<int, int>> PointsOf(const vx::pano::ArchTables& arch)
{
    std::vector<std::pair<int, int>> points;
    for (int k = 1; k <= arch.PointCount(); ++k)
        points.emplace_back(arch.points[std::size_t(k)].x, arch.points[std::size_t(k)].y);
    return points;
}

// Whether the open study's load and its panoramic step have ended.
bool StudyShown(const CVexaLumoraDlg& dlg)
{
    return theApp.GetVolumeState() == VOLUME_STATE_LOADED && !dlg.m_pRawDataThread && !dlg.m_pStudyInfoThread
           && !dlg.m_bInRotationAndViews && !dlg.m_pPanoWorker && !dlg.m_pZcfThread && !dlg.m_bPanInProgress
           && (dlg.m_bPanSettled || (dlg.m_bZcfMode && dlg.m_psRawMatrixZcf));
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
        return vx::test::RunMainWindow(body, setup);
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

// A list row whose folder holds another study's slices (two study folders swapped by another tool once the list had
// them): its click opens nothing, says so as for a folder swapped while it opens, and shows nothing of either study;
// the rows put right again, a click opens the study and its information names the row's patient.
TEST_F(MainWindowDatabaseTest, AStudyWhoseSlicesAreNotItsRowsIsNotOpened)
{
    const INT_PTR result = Run([](CVexaLumoraDlg& dlg) {
        CStudyListDlg& pane = *dlg.m_pStudyListDlg;
        ASSERT_TRUE(PumpUntil([&] { return pane.m_bListsLoaded.load() && MessageFiles() == 0; }));
        QString first, second;
        ListStudy(pane, Tiny(QStringLiteral("ROW01")), &first);
        ListStudy(pane, Tiny(QStringLiteral("ROW02")), &second);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        const auto swap = [&] {
            const QString aside = first + QStringLiteral("-aside");
            return QDir().rename(first, aside) && QDir().rename(second, first) && QDir().rename(aside, second);
        };

        std::vector<Interaction> told;
        vx::test::ScriptedUi ui([&](const Interaction& in) {
            told.push_back(in);
            return vx::test::Code((in.flags & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK);
        });
        ASSERT_TRUE(swap());
        ASSERT_TRUE(ClickStudyOfPatient(pane, QStringLiteral("ROW01")));
        ASSERT_TRUE(PumpUntil([&] { return !told.empty() && !dlg.m_pRawDataThread && !dlg.m_pStudyInfoThread; }));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text,
                  vx::Format(vx::res::LoadString(IDS_STUDY_FOLDER_SWAPPED), QDir::toNativeSeparators(first)));
        EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
        EXPECT_FALSE(dlg.m_bStudyInfoReady);
        EXPECT_EQ(theApp.m_pPatientNameText.GetWindowText(), QString());
        EXPECT_FALSE(dlg.m_pWorkupLock);

        told.clear();
        ASSERT_TRUE(swap());
        ASSERT_TRUE(ClickStudyOfPatient(pane, QStringLiteral("ROW01")));
        ASSERT_TRUE(
            PumpUntil([&] { return dlg.m_bStudyInfoReady && !dlg.m_pRawDataThread && !dlg.m_pStudyInfoThread; }));
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(theApp.m_szStudyFolder, first);
        EXPECT_EQ(dlg.m_StudyText.m_szPatientId, QStringLiteral("ROW01"));
        EXPECT_EQ(dlg.m_StudySummary.m_csPatientName, QStringLiteral("FamROW01^Head"));
        EXPECT_EQ(theApp.m_pPatientNameText.GetWindowText(), QStringLiteral("Head FamROW01"));
        theApp.m_abWorkupModified[0] = 0;
    });
    EXPECT_EQ(result, 0);
}

// Two heads opened from the list one after the other, the panoramic step run by the profile's method (the Zavrin
// curve, then the panoramic detection): an upper jaw scanned alone, whose upper arch alone is found (the Zavrin curve
// refuses it), then a head with teeth whose lower jaw is found. The second study's Implant screen, chosen from the
// menu, opens on its lower jaw: its curve and its axial pane at the lower jaw's level, not at the first study's upper
// jaw; and its arrow keys do not edit the upper arch whose point was taken in the first study.
TEST_F(MainWindowDatabaseTest, EachStudysImplantScreenOpensOnItsOwnJaw)
{
    const INT_PTR result = Run([](CVexaLumoraDlg& dlg) {
        CStudyListDlg& pane = *dlg.m_pStudyListDlg;
        ASSERT_TRUE(PumpUntil([&] { return pane.m_bListsLoaded.load() && MessageFiles() == 0; }));
        vx::studygen::StudySpec upper, head;
        for (vx::studygen::StudySpec* spec : {&upper, &head}) {
            spec->phantom.threads = 2;
            spec->compressed = false;
        }
        upper.patientId = QStringLiteral("UPPER01");
        upper.phantom.upperJawScanMm = 3.0;
        head.patientId = QStringLiteral("HEAD02");
        ListStudy(pane, upper);
        ListStudy(pane, head);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // Keys reach the window's panes through the program's message filter, as after its start.
        vx::ui::InstallMessageFilter(&theApp);
        const auto filter = qScopeGuard([] { vx::ui::InstallMessageFilter(nullptr); });

        for (const int method : {0, 1}) {
            SCOPED_TRACE(method == 0 ? "Zavrin" : "panoramic detection");
            theApp.WriteProfileInt(QStringLiteral("Defaults"), QStringLiteral("PanMethod"), method);
            for (const vx::studygen::StudySpec* spec : {&upper, &head}) {
                SCOPED_TRACE(spec->patientId.toStdString());
                bool zavrinRefused = false;
                vx::test::ScriptedUi ui([&](const Interaction& in) {
                    if (dynamic_cast<CPanSelectDlg*>(in.window)) {
                        // The Zavrin run's progress box: it ends with the run.
                        EXPECT_TRUE(PumpUntil([&] { return dlg.m_pZcfThread != nullptr; }));
                        EXPECT_TRUE(PumpUntil([&] { return dlg.m_pZcfThread == nullptr; }));
                        return vx::test::Code(IDOK);
                    }
                    if (in.kind == Interaction::Kind::MessageBox
                        && in.text.startsWith(QStringLiteral("Unable to perform Zavrin")))
                        zavrinRefused = true;
                    // The first study's changed working copy is not kept.
                    return vx::test::Code((in.flags & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK);
                });
                ASSERT_TRUE(ClickStudyOfPatient(pane, spec->patientId));
                ASSERT_TRUE(
                    PumpUntil([&] { return theApp.m_szStudyFolder.contains(spec->patientId) && StudyShown(dlg); }));
                if (method == 1 && spec == &upper) {
                    // The upper arch's point taken on the axial pane: the arrow keys edit the upper arch.
                    PumpFor(300);   // the paints that place the points
                    ASSERT_GE(dlg.m_pArchPointScreenMax.size(), 3u);
                    QWindow* window = dlg.windowHandle();
                    const POINT p = dlg.m_pArchPointScreenMax[2];
                    const QPoint at = window->mapFromGlobal(dlg.mapToGlobal(QPoint(p.x + 1, p.y + 1)));
                    QTest::mouseMove(window, at);
                    QTest::mousePress(window, Qt::LeftButton, {}, at);
                    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
                    ASSERT_TRUE(PumpUntil([&] { return !dlg.m_pPanoWorker; }));
                } else if (method == 1) {
                    // The next study's arrow keys move none of its points before one of them is taken: the upper
                    // arch taken in the study before is not this study's.
                    const std::vector<std::pair<int, int>> upperPoints = PointsOf(dlg.m_PanoState.maxilla);
                    const int computations = dlg.m_nArchEditComputations;
                    QTest::keyClick(dlg.m_PaneCC.GetSafeHwnd(), Qt::Key_Left);
                    PumpFor(1500);   // an edit's panoramic would follow by now
                    EXPECT_EQ(PointsOf(dlg.m_PanoState.maxilla), upperPoints);
                    EXPECT_EQ(dlg.m_nArchEditComputations, computations);
                    EXPECT_TRUE(dlg.m_PanoState.mandibleShown);
                }
                ASSERT_TRUE(vx::test::ChooseMenuCommand(dlg, CVexaLumoraDlg::ID_OPEN_IMPLANT_SCREEN));
                ASSERT_TRUE(PumpUntil([&] { return dlg.m_pImplantScreen != nullptr; }));
                const auto* screen = dynamic_cast<CvPanDialog*>(dlg.m_pImplantScreen);
                ASSERT_NE(screen, nullptr);
                const bool zavrin = screen->Data().zcfMode;
                if (spec == &upper) {
                    // The upper jaw alone: Zavrin refuses it, the panoramic detection finds its arch.
                    EXPECT_EQ(zavrinRefused, method == 0);
                    EXPECT_FALSE(zavrin);
                    EXPECT_FALSE(screen->Data().mandible);
                    EXPECT_EQ(screen->m_nAxialSlice, dlg.m_nArchSliceMax);
                } else {
                    EXPECT_FALSE(zavrinRefused);
                    EXPECT_EQ(zavrin, method == 0);
                    EXPECT_TRUE(screen->Data().mandible);
                    if (zavrin) {
                        EXPECT_EQ(screen->m_nAxialSlice, screen->m_nZcfSliceMand);
                        EXPECT_GT(screen->m_nZcfSliceMand, screen->m_nZcfSliceMax);
                    } else {
                        ASSERT_GE(dlg.m_nArchSliceMand, 0);
                        EXPECT_EQ(screen->m_nAxialSlice, dlg.m_nArchSliceMand);
                        EXPECT_EQ(screen->m_nCurveLength, dlg.m_PanoState.mandible.SampleCount());
                    }
                }
                ASSERT_TRUE(vx::test::ChooseMenuCommand(dlg, CVexaLumoraDlg::ID_PREVIEW_SCREEN));
                ASSERT_TRUE(PumpUntil([&] { return dlg.m_pImplantScreen == nullptr; }));
            }
        }
        theApp.m_abWorkupModified[0] = 0;
    });
    EXPECT_EQ(result, 0);
}
