// The main window's study load through the real loaders: from message 2025 to the three Preview projections, the
// cached views of a saved work-up, the working copy's lock between two processes, the raw-data wait, a load error,
// and the command-line study.
#include "app/SmallDialogs.h"
#include "app/VexaLumoraApp.h"
#include "database/store/RefusedFolders.h"
#include "database/store/ServerStatusFolder.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "database/store/WorkupLock.h"
#include "database/ui/SelectWorkupDialog.h"
#include "database/ui/StudyListDlg.h"
#include "export/formats/DicomImport.h"
#include "export/formats/ExportMedium.h"
#include "export/ui/ExportConversionRun.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/SharedFolders.h"
#include "platform/UiService.h"
#include "platform/Sync.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/VirtualTime.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/WindowClicks.h"
#include "volume/AppInputs.h"
#include "volume/PreviewProjections.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include <sys/stat.h>

using vx::ui::Interaction;

namespace {

constexpr int kLoadTimeoutMs = 120000;

vx::studygen::StudySpec PhantomSpec(bool compressed, bool multiFrame, const QString& patientId)
{
    vx::studygen::StudySpec spec;
    spec.phantom.kind = vx::studygen::PhantomKind::Jaw;
    spec.phantom.columns = 64;
    spec.phantom.rows = 64;
    spec.phantom.slices = 40;
    spec.phantom.voxelSizeMm = 1.0;
    spec.phantom.sliceSpacingMm = 1.0;
    spec.phantom.threads = 2;
    spec.compressed = compressed;
    spec.multiFrame = multiFrame;
    spec.patientId = patientId;
    return spec;
}

// A rotation and the three turned views (64 x 64 and 64 x 40 filled with `views`) as a work-up keeps them.
void WriteTurnedViews(const QString& workupFolder, const std::vector<short>& views)
{
    CWorkerThreadRotateVolume files;
    files.m_App.szWorkupFolder = workupFolder;
    const double angles[3] = {0.1, 0.0, 0.0};
    files.SaveRotationFile(angles);
    files.SaveVOIFile(VS_CC, 0, views.data(), 64, 64);
    files.SaveVOIFile(VS_AP, 0, views.data(), 64, 40);
    files.SaveVOIFile(VS_RL, 0, views.data(), 64, 40);
}

bool SameImage(const short* a, const short* b, int width, int height)
{
    return a && b && std::memcmp(a, b, static_cast<std::size_t>(width) * height * sizeof(short)) == 0;
}

// A main window made from its template (its set-up run, not shown), without the splash of a start without study.
template <class T>
std::unique_ptr<T> MakeWindow()
{
    auto window = std::make_unique<T>();
    theApp.m_szCommandLinePath = QStringLiteral("-");
    const BOOL created = window->Create(CVexaLumoraDlg::IDD);
    theApp.m_szCommandLinePath.clear();
    EXPECT_TRUE(created);
    return window;
}

// The main window as the loading tests drive it: not shown, with its study list pane and grey table, message boxes
// answered by `answer` (and recorded).
class StudyLoad : public ::testing::Test {
protected:
    std::vector<Interaction> shown;
    std::function<int(const Interaction&)> answer;
    vx::test::ScriptedUi ui{[this](const Interaction& in) {
        shown.push_back(in);
        vx::ui::Answer a;
        a.code = answer ? answer(in) : IDOK;
        return a;
    }};
    std::unique_ptr<CVexaLumoraDlg> dlg;

    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        QDir().mkpath(theApp.m_szImageRoot);
        theApp.ResetViewModes();
        dlg = MakeWindow<CVexaLumoraDlg>();
        ASSERT_TRUE(dlg->m_pStudyListDlg);
    }

    void TearDown() override
    {
        if (dlg)
            dlg->UnloadDataset(FALSE);
        dlg.reset();
        vx::test::ResetApplicationState();
    }

    // Opens the study as a click in the study list does and waits for the projections (or the load's end).
    bool Open(const QString& folder)
    {
        dlg->m_pStudyListDlg->m_szSelectedStudy = folder;
        dlg->OnStudySelected();
        return vx::test::PumpUntil(
            [&] {
                return !dlg->m_pRawDataThread && !dlg->m_pStudyInfoThread && !dlg->m_bInRotationAndViews &&
                       (!dlg->m_bVoiPending || theApp.GetVolumeState() == VOLUME_STATE_EMPTY);
            },
            kLoadTimeoutMs);
    }

    bool MessageShown(const QString& part) const
    {
        for (const Interaction& in : shown)
            if (in.text.contains(part))
                return true;
        return false;
    }
};

TEST_F(StudyLoad, OpenedStudyReachesTheProjectionsOfTheJobsRunAlone)
{
    struct Case {
        const char* name;
        bool compressed;
        bool multiFrame;
    } cases[] = {{"uncompressed", false, false}, {"jpeg-lossless", true, false}, {"multi-frame", false, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(c.compressed, c.multiFrame,
                                                                          QStringLiteral("VX%1").arg(++n)));
        ASSERT_FALSE(folder.isEmpty());
        theApp.m_abWorkupModified[0] = 0;   // no save question between the cases
        ASSERT_TRUE(Open(folder));
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        EXPECT_EQ(dlg->m_nSliceCount, 40);
        EXPECT_EQ(theApp.m_szWorkupFolder, vx::workup::WorkupFolderPath(folder, 0));
        EXPECT_EQ(theApp.m_abWorkupModified[0], 1);   // a new work-up counts as changed
        EXPECT_EQ(dlg->m_nBandFirstSlice, 0);
        EXPECT_EQ(dlg->m_nBandLastSlice, 39);
        EXPECT_FALSE(theApp.m_bCentreBandApplied);

        AppInputs app = ReadAppInputs();
        app.szWorkupFolder = vx::test::SandboxRoot() + QStringLiteral("/alone");
        QDir().mkpath(app.szWorkupFolder);
        CPreviewProjections alone;
        CVolumeRotation rotation;
        const int average[3] = {0, 0, 0};
        ASSERT_TRUE(BuildPreviewProjections(alone, rotation, app, theApp.m_StudyInfo.m_sMinValue, average));
        const CPreviewProjections& mine = dlg->m_Projections;
        EXPECT_EQ(mine.m_nWidthRL, 64);
        EXPECT_EQ(mine.m_nHeightRL, 40);
        EXPECT_TRUE(SameImage(mine.m_psRawMatrixCC, alone.m_psRawMatrixCC, 64, 64));
        EXPECT_TRUE(SameImage(mine.m_psRawMatrixAP, alone.m_psRawMatrixAP, 64, 40));
        EXPECT_TRUE(SameImage(mine.m_psRawMatrixRL, alone.m_psRawMatrixRL, 64, 40));
    }
}

// A gantry-tilted series is told once, with the study named: moved back into place (slices, or frames with their
// positions) and the distance its slices are shown apart, or shown as stored (a multi-frame file without its frames'
// positions); an untilted one is not.
TEST_F(StudyLoad, GantryTiltIsToldOnceWithTheStudyNamed)
{
    struct Case {
        const char* name;
        bool multiFrame;
        double tilt;
        bool framePositions;
        int message;   // 0: none
    } cases[] = {{"slices", false, 15.0, true, IDS_GANTRY_TILT_UNSHEARED},
                 {"frames with positions", true, 15.0, true, IDS_GANTRY_TILT_UNSHEARED},
                 {"frames without positions", true, 15.0, false, IDS_GANTRY_TILT_UNPLACED},
                 {"untilted frames", true, 0.0, false, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::studygen::StudySpec spec = PhantomSpec(false, c.multiFrame, QStringLiteral("VX-TILT%1").arg(++n));
        spec.gantryTiltDeg = c.tilt;
        spec.framePositions = c.framePositions;
        const QString folder = vx::test::WriteGeneratedStudy(spec);
        ASSERT_FALSE(folder.isEmpty());
        theApp.m_abWorkupModified[0] = 0;   // no save question between the cases
        shown.clear();
        ASSERT_TRUE(Open(folder));
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        int told = 0;
        for (const Interaction& in : shown) {
            const bool tilt = in.text.contains(QStringLiteral("tilted gantry"));
            told += tilt ? 1 : 0;
            if (tilt) {
                const QString told = c.message == IDS_GANTRY_TILT_UNSHEARED
                                         ? vx::res::LoadString(c.message).arg(QStringLiteral("15.0"),
                                                                              QStringLiteral("1.000"))
                                         : vx::res::LoadString(c.message).arg(QStringLiteral("15.0"));
                EXPECT_TRUE(in.text.startsWith(told)) << in.text.toStdString();
                EXPECT_TRUE(in.text.contains(QFileInfo(folder).fileName())) << in.text.toStdString();
            }
        }
        EXPECT_EQ(told, c.message ? 1 : 0);
    }
}

// The box that tells of a gantry tilt is read before the open goes on: while it is open (a real box runs its own event
// loop, which the answer here runs too), the Preview is not built behind it and no other box comes on top of it; once
// it is closed, the open ends as any other.
TEST_F(StudyLoad, GantryTiltBoxIsReadBeforeTheOpenGoesOn)
{
    vx::studygen::StudySpec spec = PhantomSpec(false, false, QStringLiteral("VX-TILT-READ"));
    spec.gantryTiltDeg = 15.0;
    const QString folder = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(folder.isEmpty());
    int open = 0;
    int mostOpen = 0;
    bool tiltTold = false;
    bool builtBehind = false;
    answer = [&](const Interaction& in) {
        mostOpen = std::max(mostOpen, ++open);
        if (in.text.contains(QStringLiteral("tilted gantry"))) {
            tiltTold = true;
            // The user reads the box while the study information becomes ready, and a while longer.
            vx::test::PumpUntil([&] { return !dlg->m_pStudyInfoThread; }, kLoadTimeoutMs);
            QElapsedTimer reading;
            reading.start();
            vx::test::PumpUntil([&] { return reading.elapsed() > 1000 || !dlg->m_bVoiPending; }, 2000);
            builtBehind = !dlg->m_bVoiPending;
        }
        --open;
        return IDOK;
    };
    ASSERT_TRUE(Open(folder));
    EXPECT_TRUE(tiltTold);
    EXPECT_FALSE(builtBehind);
    EXPECT_EQ(mostOpen, 1);
    EXPECT_FALSE(dlg->m_bVoiPending);   // built after the box
    EXPECT_NE(dlg->m_Projections.m_psRawMatrixCC, nullptr);
}

TEST_F(StudyLoad, SavedWorkupBringsItsRotationAndCachedViews)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(true, false, QStringLiteral("VX1")));
    ASSERT_TRUE(Open(folder));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);

    // Work-up 1: the working copy's files, with a turned volume and marked views.
    QStringList folders;
    ASSERT_EQ(CVexaLumoraDlg::GetWorkupFolders(folder, folders), 0);
    const QString saved = vx::workup::WorkupFolderPath(folder, 1);
    QDir().mkpath(saved);
    ASSERT_EQ(vx::workup::WriteWorkupInfo(saved, QStringLiteral("Saved")), vx::workup::InfoWrite::Written);
    ASSERT_EQ(CVexaLumoraDlg::GetWorkupFolders(folder, folders), 1);
    ASSERT_TRUE(CVexaLumoraDlg::CopyWorkupFolder(0, 1, folders, TRUE));
    const std::vector<short> marker(64 * 64, 1234);
    WriteTurnedViews(saved, marker);

    // The second open asks to save the changed work-up (No) and offers the saved one, which is chosen.
    answer = [](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->OnRowClick(0);
            return IDCANCEL;
        }
        return IDNO;
    };
    ASSERT_TRUE(Open(folder));
    EXPECT_TRUE(dlg->m_bLoadedSavedWorkup);
    EXPECT_NEAR(theApp.m_adRotationAngles[0], 0.1 * 180 / 3.14159265358979323846, 1e-9);
    EXPECT_TRUE(SameImage(dlg->m_Projections.m_psRawMatrixCC, marker.data(), 64, 64));
    EXPECT_TRUE(SameImage(dlg->m_Projections.m_psRawMatrixRL, marker.data(), 64, 40));
    EXPECT_TRUE(QFileInfo::exists(vx::workup::WorkupFolderPath(folder, 0) + QStringLiteral("/VOI_CC_MIP.bin")));
}

// A click queued while a study is being opened (the work-up choice runs the window's messages as any modal window
// does) opens nothing more: one choice, no question about the study's own lock, and the study opens with its lock.
TEST_F(StudyLoad, AnOpenRequestArrivingWhileAStudyOpensIsIgnored)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    const QString saved = vx::workup::WorkupFolderPath(folder, 1);
    ASSERT_TRUE(QDir().mkpath(saved));
    ASSERT_EQ(vx::workup::WriteWorkupInfo(saved, QStringLiteral("Saved")), vx::workup::InfoWrite::Written);

    int choices = 0;
    answer = [&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            if (++choices == 1) {
                dlg->PostMessage(CVexaLumoraDlg::WM_OPEN_SELECTED_STUDY, 0, 0);
                QCoreApplication::processEvents();
            }
            select->OnRowClick(0);
            return IDCANCEL;
        }
        return IDNO;
    };
    ASSERT_TRUE(Open(folder));
    QCoreApplication::processEvents();
    EXPECT_EQ(choices, 1);
    EXPECT_FALSE(MessageShown(vx::Format(vx::res::LoadString(IDS_WORKUP_IN_USE), vx::Places::ComputerName())));
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_TRUE(dlg->m_bLoadedSavedWorkup);
    ASSERT_TRUE(dlg->m_pWorkupLock);
    EXPECT_EQ(QDir::cleanPath(dlg->m_pWorkupLock->StudyFolder()), QDir::cleanPath(folder));
}

// A new work-up starts from an empty working copy: the previous one's rotation and cached views are gone before the
// load reads there, and its files are deleted beside the load without anything left behind.
TEST_F(StudyLoad, NewWorkupStartsFromAnEmptyWorkingCopy)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    ASSERT_TRUE(Open(folder));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    const std::vector<short> fresh(dlg->m_Projections.m_psRawMatrixCC, dlg->m_Projections.m_psRawMatrixCC + 64 * 64);
    const QString work = vx::workup::WorkupFolderPath(folder, 0);
    const std::vector<short> stale(64 * 64, 1234);
    WriteTurnedViews(work, stale);

    answer = [](const Interaction&) { return IDNO; };   // the changed work-up is not saved
    dlg->m_pStudyListDlg->m_szSelectedStudy = folder;
    ASSERT_TRUE(dlg->LoadSelectedStudy(0, FALSE));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/Rot.bin")));
    ASSERT_TRUE(vx::test::PumpUntil(
        [&] {
            return !dlg->m_pRawDataThread && !dlg->m_pStudyInfoThread && !dlg->m_bInRotationAndViews &&
                   !dlg->m_bVoiPending;
        },
        kLoadTimeoutMs));
    EXPECT_EQ(theApp.m_adRotationAngles[0], 0.0);
    EXPECT_TRUE(SameImage(dlg->m_Projections.m_psRawMatrixCC, fresh.data(), 64, 64));
    if (dlg->m_WorkupCleanup.joinable())
        dlg->m_WorkupCleanup.join();
    const QStringList left = QDir(folder + QStringLiteral("/LoadStatus")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("Workup000")});
}

// Measurements drawn on the Preview, the work-up saved, the study closed and opened again with that work-up: the
// same measurements are shown.
TEST_F(StudyLoad, SavedWorkupKeepsThePreviewMeasurements)
{
    namespace ms = vx::measure;
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    answer = [](const Interaction&) { return IDCANCEL; };
    ASSERT_TRUE(Open(folder));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg->m_pPanoWorker == nullptr; }, kLoadTimeoutMs));
    // The working copy's panoramic along the mandible's template arch, computed and cached.
    vx::pano::ArchTables& mandible = dlg->m_PanoState.mandible;
    mandible.slice = 20;
    mandible.points = CVexaLumoraDlg::ManualArchTemplate(TRUE, 64);
    vx::pano::InterpolateArchCurve(mandible.points, mandible.curve);
    dlg->m_bMandible = 1;
    ASSERT_TRUE(dlg->RecalculatePanoramicImage(FALSE, 2));

    // A distance on the frontal pane and an HU box on the axial pane, as the mouse draws them.
    vx::pano::SlotMeasurements& frontal = dlg->m_PanoState.measurements[VS_AP];
    vx::pano::SlotMeasurements& axial = dlg->m_PanoState.measurements[VS_CC];
    ASSERT_GE(ms::AddDistance(frontal, 10, 12), 0);
    ASSERT_GE(ms::AddHuBox(axial, 20, 22), 0);
    const vx::pano::SlotMeasurements drawnFrontal = frontal;
    const vx::pano::SlotMeasurements drawnAxial = axial;
    theApp.m_abWorkupModified[0] = 1;

    // Saved as a new work-up.
    answer = [](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->OnCreateNewWorkup();
            return IDCANCEL;
        }
        if (auto* ask = dynamic_cast<CAskWorkupNameDialog*>(in.window)) {
            ask->SetDlgItemText(5184, QStringLiteral("Measured"));
            return IDOK;
        }
        return IDCANCEL;
    };
    int number = 0;
    ASSERT_EQ(dlg->SaveWorkup(number), 0);
    EXPECT_EQ(number, 1);

    // Closed, and opened again with that work-up.
    dlg->UnloadDataset(FALSE);
    EXPECT_EQ(dlg->m_PanoState.measurements[VS_AP].distanceCount, 0);
    answer = [](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->OnRowClick(0);
            return IDCANCEL;
        }
        return IDCANCEL;
    };
    dlg->m_bPanRestoreFailed = 1;
    ASSERT_TRUE(Open(folder));
    ASSERT_TRUE(dlg->m_bLoadedSavedWorkup);
    // The work-up's panoramic is found: the study's panoramic step restores it.
    EXPECT_EQ(dlg->m_bPanRestoreFailed, 0);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg->m_pPanoWorker == nullptr && !dlg->m_bPanInProgress; },
                                    kLoadTimeoutMs));
    const vx::pano::SlotMeasurements& shownFrontal = dlg->m_PanoState.measurements[VS_AP];
    const vx::pano::SlotMeasurements& shownAxial = dlg->m_PanoState.measurements[VS_CC];
    EXPECT_EQ(shownFrontal.distanceCount, drawnFrontal.distanceCount);
    EXPECT_EQ(shownFrontal.distance, drawnFrontal.distance);
    EXPECT_EQ(shownAxial.huCount, drawnAxial.huCount);
    EXPECT_EQ(shownAxial.hu, drawnAxial.hu);
}

// A study folder whose work-ups cannot be listed opens on its working copy alone, and the user is told once.
TEST_F(StudyLoad, UnlistableWorkupsAreReportedOnce)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    const QString blocked = vx::workup::WorkupFolderPath(folder, 1);
    QDir().mkpath(QFileInfo(blocked).absolutePath());
    {
        QFile f(blocked);   // a file where a work-up folder belongs: it cannot be examined as one
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Open(folder));
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    int told = 0;
    // The reason is in the text; the caption only titles the box.
    for (const Interaction& in : shown)
        told += in.caption == vx::res::LoadString(IDS_WARNING_CAPTION) && in.text.contains(QStringLiteral("Workup001"))
                        && in.text.contains(QStringLiteral("saved work-ups of this study cannot be listed"))
                    ? 1
                    : 0;
    EXPECT_EQ(told, 1);
}

// A clean-up still deleting the previous working copy is waited for by the next one on its own thread, never by the
// window.
TEST_F(StudyLoad, NextCleanupWaitsForThePreviousOffTheWindowsThread)
{
    std::atomic<bool> release{false}, secondRan{false};
    dlg->StartWorkupCleanup([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Ends the first one in any case, so that a wait on this thread could not hang the test.
    std::jthread watchdog([&](std::stop_token stop) {
        for (int i = 0; i < 1000 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        release = true;
    });
    dlg->StartWorkupCleanup([&] { secondRan = true; });
    EXPECT_FALSE(release.load()) << "the window waited for the previous clean-up";
    EXPECT_FALSE(secondRan.load());
    release = true;
    dlg->m_WorkupCleanup.join();
    EXPECT_TRUE(secondRan.load());
}

// The observer's and the rescan's summary goes into the status strip beside the version, once, without a box, until
// the trouble it tells is over: then the version stands alone again, and the next summary is shown.
TEST_F(StudyLoad, DatabaseSummaryIsShownOnceInTheStatusStripUntilItIsOver)
{
    const CVexaLumoraDlg::DatabaseSummaryHooks hooks = dlg->MakeDatabaseSummaryHooks();
    dlg->GetDlgItemWidget(5314)->resize(774, 20);   // the strip's room on a full-HD screen
    const QString first = QStringLiteral("The image root's status folder is a file, not a folder.");
    std::thread([&] {
        hooks.notify({first, QString()});
        hooks.notify({QStringLiteral("A later summary"), QString()});
        hooks.withdraw(QStringLiteral("A later summary"));   // never shown: nothing changes
    }).join();
    const QString version = vx::res::LoadString(6229) + u' ' + theApp.m_szVersionText;
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg->GetDlgItemText(5314).contains(first); }, 5000));
    vx::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(dlg->GetDlgItemText(5314), version + QStringLiteral("   ") + first);

    std::thread([&] { hooks.withdraw(first); }).join();
    EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg->GetDlgItemText(5314) == version; }, 5000));
    std::thread([&] { hooks.notify({QStringLiteral("2 folders could not be listed; see the log."), QString()}); }).join();
    EXPECT_TRUE(vx::test::PumpUntil(
        [&] { return dlg->GetDlgItemText(5314) == version + QStringLiteral("   2 folders could not be listed; see the log."); },
        5000));
    EXPECT_TRUE(shown.empty());
}

TEST_F(StudyLoad, DifferentWorkupKeepsTheLoadedStudysVolume)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    const QString other = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX2")));
    ASSERT_TRUE(Open(folder));
    short** volume = theApp.m_ppSlices.load();
    const QString saved = vx::workup::WorkupFolderPath(folder, 1);
    QDir().mkpath(saved);
    ASSERT_EQ(vx::workup::WriteWorkupInfo(saved, QStringLiteral("Saved")), vx::workup::InfoWrite::Written);

    // The list has moved on to another study; the other work-up is still the loaded study's.
    dlg->m_pStudyListDlg->m_szSelectedStudy = other;
    answer = [](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->OnRowClick(0);
            return IDCANCEL;
        }
        return IDNO;
    };
    dlg->OnLoadDifferentWorkup();
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !dlg->m_pStudyInfoThread && !dlg->m_bVoiPending; }, kLoadTimeoutMs));
    EXPECT_EQ(theApp.m_szStudyFolder, folder);
    EXPECT_TRUE(dlg->m_bLoadedSavedWorkup);
    EXPECT_EQ(theApp.m_ppSlices.load(), volume);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_NE(dlg->m_Projections.m_psRawMatrixCC, nullptr);
}

TEST_F(StudyLoad, SecondOpenDuringALoadIsIgnored)
{
    const QString first = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    const QString second = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX2")));
    dlg->m_pStudyListDlg->m_szSelectedStudy = first;
    dlg->OnStudySelected();
    ASSERT_NE(dlg->m_pRawDataThread, nullptr);
    dlg->m_pStudyListDlg->m_szSelectedStudy = second;
    dlg->OnStudySelected();
    EXPECT_EQ(theApp.m_szStudyFolder, first);
    ASSERT_TRUE(Open(first));
    EXPECT_EQ(theApp.m_szStudyFolder, first);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
}

TEST_F(StudyLoad, WideStudyIsCutToTheCentreBandInMaximumViewsOnly)
{
    CStudyInfo& study = theApp.m_StudyInfo;
    study.m_nColumns = 575;   // 23 cm
    study.m_nRows = 8;
    study.m_nNumSlices = 600;
    study.m_dVoxelSize = 0.4;
    study.m_sMinValue = -1000;
    ASSERT_TRUE(dlg->m_Projections.Allocate(VS_AP, 4, 600));
    ASSERT_TRUE(dlg->m_Projections.Allocate(VS_RL, 4, 600));
    std::fill_n(dlg->m_Projections.m_psRawMatrixAP, 4 * 600, 50);
    std::fill_n(dlg->m_Projections.m_psRawMatrixRL, 4 * 600, 50);
    theApp.m_aViewMode[VS_AP].nMode = VIEW_MODE_MIP;
    theApp.m_aViewMode[VS_RL].nMode = VIEW_MODE_RADIOGRAPH;
    dlg->CutToCentreBand();
    EXPECT_EQ(dlg->m_nBandFirstSlice, 112);
    EXPECT_EQ(dlg->m_nBandLastSlice, 488);
    EXPECT_TRUE(theApp.m_bCentreBandApplied);
    const short* ap = dlg->m_Projections.m_psRawMatrixAP;
    EXPECT_EQ(ap[111 * 4], -1000);
    EXPECT_EQ(ap[112 * 4], 50);
    EXPECT_EQ(ap[488 * 4 + 3], 50);
    EXPECT_EQ(ap[489 * 4], -1000);
    EXPECT_EQ(std::count(dlg->m_Projections.m_psRawMatrixRL, dlg->m_Projections.m_psRawMatrixRL + 4 * 600, 50),
              4 * 600);

    // A 10 cm study keeps every slice.
    study.m_nColumns = 250;
    theApp.m_bCentreBandApplied = 0;
    dlg->CutToCentreBand();
    EXPECT_EQ(dlg->m_nBandFirstSlice, 0);
    EXPECT_EQ(dlg->m_nBandLastSlice, 599);
    EXPECT_FALSE(theApp.m_bCentreBandApplied);
}

TEST_F(StudyLoad, RawDataStepsFilterOnlyWhenTheProfileAsks)
{
    constexpr int kColumns = 16, kRows = 16, kSlices = 8;
    auto load = [&] {
        ASSERT_TRUE(theApp.AllocVolumeSlices(kSlices, kColumns, kRows));
        for (int z = 0; z < kSlices; ++z)
            for (int i = 0; i < kColumns * kRows; ++i)
                theApp.m_ppSlices[z][i] = static_cast<short>((i * 37 + z * 11) % 200 - 100);   // soft tissue
        CStudyInfo& study = theApp.m_StudyInfo;
        study.m_nColumns = kColumns;
        study.m_nRows = kRows;
        study.m_nNumSlices = kSlices;
        study.m_dVoxelSize = study.m_dSliceThickness = 0.3;
        theApp.SetVolumeState(VOLUME_STATE_LOADED);
    };
    auto changed = [&] {
        for (int z = 0; z < kSlices; ++z)
            for (int i = 0; i < kColumns * kRows; ++i)
                if (theApp.m_ppSlices[z][i] != static_cast<short>((i * 37 + z * 11) % 200 - 100))
                    return true;
        return false;
    };
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        ASSERT_TRUE(theApp.WriteProfileInt(QStringLiteral("Defaults"), QStringLiteral("DralicEbl"), enabled));
        load();
        ResetEvent(dlg->m_hRawdataLoadingStatusEvent);
        dlg->OnRawDataLoaded();
        EXPECT_EQ(changed(), enabled == 1);
        EXPECT_EQ(WaitForSingleObject(dlg->m_hRawdataLoadingStatusEvent, 0), WAIT_OBJECT_0);
        double cx, cy, cz;
        dlg->m_VolumeRotation.GetCentre(&cx, &cy, &cz);
        EXPECT_EQ(cx, 8);
        EXPECT_EQ(cz, 4);
        EXPECT_FALSE(theApp.m_bTallVolume);   // 2.4 mm high
    }
}

// Holds the working copy's lock of study folder argv[1] as computer argv[2], writes the file argv[3] and waits.
VEXA_TEST_HELPER(hold_study_open)
{
    vx::workup::WorkupLock lock;
    if (lock.Acquire(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) !=
        vx::workup::WorkupLock::Result::Taken)
        return 1;
    QFile marker(QString::fromLocal8Bit(argv[3]));
    if (!marker.open(QIODevice::WriteOnly))
        return 2;
    marker.close();
    vx::test::WaitForFile(QString::fromLocal8Bit(argv[3]) + QStringLiteral(".end"), 60000);
    return 0;
}

// Studies opened one after another on a full-HD screen, each with an arch panoramic: once a study's panoramic is
// shown, its Preview takes the mouse: a right click on the axial pane opens the Preview's menu (with Load Different
// Workup), and a control point of the arch follows a drag. This holds for a panoramic so small that its pane's zoom
// gets no zoomed copy, and for one that comes before its pane has been fitted to it (every study after the first).
TEST_F(StudyLoad, EveryOpenedStudysPreviewTakesTheMouseOnceItsPanoramicIsShown)
{
    struct Screen {
        Screen() { vx::ui::SetScreenForTest(1920, 1080, 24); }
        ~Screen() { vx::ui::ResetSystemMetricsForTest(); }
    } screen;
    dlg.reset();
    dlg = MakeWindow<CVexaLumoraDlg>();
    theApp.WriteProfileInt(QStringLiteral("Defaults"), QStringLiteral("PanMethod"), 1);   // automatic arch detection
    answer = [](const Interaction& in) {
        if (in.kind == Interaction::Kind::PopupMenu)
            return 0;
        return (in.flags & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;   // the changed work-up is not saved
    };
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->OnFirstPaint();

    struct Case {
        const char* name;
        int size;            // columns and rows
        int slices;
        double sliceMm;      // a thick slice stretches the panoramic's rows in its pane
    } cases[] = {{"small panoramic, first study", 128, 24, 1.25}, {"second study", 128, 60, 2.5}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::studygen::StudySpec spec = PhantomSpec(false, false, QStringLiteral("VX000%1").arg(++n));
        spec.phantom.columns = spec.phantom.rows = c.size;
        spec.phantom.slices = c.slices;
        spec.phantom.voxelSizeMm = 1.25;
        spec.phantom.sliceSpacingMm = c.sliceMm;
        const QString folder = vx::test::WriteGeneratedStudy(spec);
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(Open(folder));
        ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg->m_bPanSettled && !dlg->m_pPanoWorker && !dlg->m_bPanInProgress; },
                                        kLoadTimeoutMs));
        vx::test::PumpUntil([] { return false; }, 300);   // the paints that follow
        ASSERT_TRUE(dlg->m_bPanAvailable);
        const std::vector<POINT>& points = dlg->m_bMandible ? dlg->m_pArchPointScreenMand : dlg->m_pArchPointScreenMax;
        ASSERT_GE(points.size(), 3u);

        QWindow* window = dlg->windowHandle();
        ASSERT_NE(window, nullptr);
        auto at = [&](QPoint client) { return window->mapFromGlobal(dlg->mapToGlobal(client)); };
        const QRect axial = dlg->PaneWindowRect(VS_CC);
        shown.clear();
        QTest::mouseMove(window, at(axial.center()));
        QTest::mousePress(window, Qt::RightButton, {}, at(axial.center()));
        QTest::mouseRelease(window, Qt::RightButton, {}, at(axial.center()));
        vx::test::PumpUntil([&] { return !shown.empty(); }, 2000);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, Interaction::Kind::PopupMenu);
        EXPECT_TRUE(shown[0].items.contains(QStringLiteral("35215 Load Different Workup")))
            << shown[0].items.join(u'|').toStdString();

        const vx::pano::ArchTables& arch = dlg->m_bMandible ? dlg->m_PanoState.mandible : dlg->m_PanoState.maxilla;
        const vx::pano::ArchPoint before = arch.points[2];
        const QPoint from(points[2].x + 1, points[2].y + 1), to = from + QPoint(12, 8);
        QTest::mouseMove(window, at(from));
        QTest::mousePress(window, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(window, at(from + QPoint(6, 4)));
        QTest::mouseMove(window, at(to));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(to));
        EXPECT_NE(arch.points[2].x, before.x);
        EXPECT_NE(arch.points[2].y, before.y);
        ASSERT_TRUE(vx::test::PumpUntil([&] { return !dlg->m_pPanoWorker; }, kLoadTimeoutMs));
    }
}

TEST_F(StudyLoad, SecondWorkstationIsAskedBeforeReplacingTheWorkingCopy)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    const QString work = vx::workup::WorkupFolderPath(folder, 0) + QStringLiteral("/PreviewScreen.bin");
    QDir().mkpath(QFileInfo(work).absolutePath());
    {
        QFile f(work);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first workstation's work");
    }
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/holding");
    DWORD pid = 0;
    HANDLE helper =
        vx::test::StartHelper(QStringLiteral("hold_study_open"), {folder, QStringLiteral("WS-FIRST"), marker}, &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));

    answer = [](const Interaction&) { return IDNO; };
    dlg->m_pStudyListDlg->m_szSelectedStudy = folder;
    EXPECT_FALSE(dlg->LoadSelectedStudy(0, FALSE));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("WS-FIRST")));
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("first workstation's work"));
    f.close();
    EXPECT_TRUE(theApp.m_szStudyFolder.isEmpty());
    EXPECT_EQ(dlg->m_pRawDataThread, nullptr);

    // The holder crashes: its lock goes with it and the next open takes it over without a question.
    vx::test::KillHelper(helper, pid);
    shown.clear();
    ASSERT_TRUE(Open(folder));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    ASSERT_TRUE(dlg->m_pWorkupLock && dlg->m_pWorkupLock->IsHeld());
    QFile lockFile(vx::workup::WorkupLockPath(folder));
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(lockFile.readAll()).trimmed(), vx::Places::ComputerName());
}

// --- Two workstations on one study -----------------------------------------------------------------------------------

constexpr char kFirstWorkstation[] = "WS-A";
// How far each edit moves the third point of the mandible's arch: the first workstation's two, the second's one.
constexpr int kFirstEdit = 3;
constexpr int kSecondEdit = 6;
constexpr int kLookOnlyEdit = -5;

// Opens the study selected in the list as a click does and waits until the load and its panoramic step are over.
bool OpenAndSettle(CVexaLumoraDlg& dlg, const QString& folder)
{
    dlg.m_pStudyListDlg->m_szSelectedStudy = folder;
    dlg.OnStudySelected();
    return vx::test::PumpUntil(
               [&] {
                   return !dlg.m_pRawDataThread && !dlg.m_pStudyInfoThread && !dlg.m_bInRotationAndViews &&
                          !dlg.m_bVoiPending && !dlg.m_pPanoWorker && !dlg.m_bPanInProgress;
               },
               kLoadTimeoutMs) &&
           theApp.GetVolumeState() == VOLUME_STATE_LOADED;
}

// An arch edit: the mandible's template arch with its third point moved `dx` pixels, written into the working copy
// by the arch file's writer, as the Preview's arch drags write it.
bool EditArch(CVexaLumoraDlg& dlg, int dx)
{
    vx::pano::ArchTables& mandible = dlg.m_PanoState.mandible;
    mandible.slice = 20;
    mandible.points = CVexaLumoraDlg::ManualArchTemplate(TRUE, 64);
    mandible.points[2].x += dx;
    vx::pano::InterpolateArchCurve(mandible.points, mandible.curve);
    dlg.m_bMandible = 1;
    theApp.m_abWorkupModified[0] = 1;
    vx::pano::PanoStatusFiles files(dlg.m_PanoState);
    files.m_szWorkupFolder = theApp.m_szWorkupFolder;
    return files.WriteContoursFile();
}

// How far the arch file of a work-up folder has the third arch point moved from the template (a large number when
// the folder holds no arch).
int StoredArchEdit(const QString& workup)
{
    vx::pano::PanoState stored;
    vx::pano::PanoStatusFiles files(stored);
    files.m_szWorkupFolder = workup;
    if (!files.ReadContoursFile(true) || stored.mandible.PointCount() < 2)
        return 9999;
    return stored.mandible.points[2].x - CVexaLumoraDlg::ManualArchTemplate(TRUE, 64)[2].x;
}

// Every file of a folder with a digest of its bytes, its inode and its time of change: a file written again (in place
// or through a rename), even with the same bytes, is told apart.
std::map<QString, QByteArray> FolderBytes(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(folder + u'/' + name);
        struct stat st{};
        if (!f.open(QIODevice::ReadOnly) || ::stat(QFile::encodeName(f.fileName()).constData(), &st) != 0) {
            files[name] = "unreadable";
            continue;
        }
        files[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex() + ' '
                      + QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec))
                      + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    }
    return files;
}

void RaiseSignal(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// The first workstation ("WS-A"): opens study argv[1] of image root argv[2] in a main window of its own, edits the
// arch, says so ("opened" in the folder argv[3]), waits for "edited", edits the arch again and saves the work-up as a
// new one named "A2" with "Save This Workup", says "saved", and closes the study and ends at "end".
VEXA_TEST_HELPER(first_workstation_edits_and_saves)
{
    ::setenv("VEXA_COMPUTER_NAME", kFirstWorkstation, 1);
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString signal = QString::fromLocal8Bit(argv[3]);
    theApp.SetRegistryKey(QStringLiteral("Corvane"));
    theApp.m_szImageRoot = QString::fromLocal8Bit(argv[2]);
    theApp.ResetViewModes();
    vx::test::ScriptedUi ui([](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->OnCreateNewWorkup();
            a.code = IDCANCEL;
        } else if (auto* ask = dynamic_cast<CAskWorkupNameDialog*>(in.window)) {
            ask->SetDlgItemText(5184, QStringLiteral("A2"));
        }
        return a;
    });
    std::unique_ptr<CVexaLumoraDlg> dlg = MakeWindow<CVexaLumoraDlg>();
    if (!OpenAndSettle(*dlg, folder) || !dlg->m_pWorkupLock || !dlg->m_pWorkupLock->IsHeld())
        return 10;
    if (!EditArch(*dlg, kFirstEdit))
        return 11;
    RaiseSignal(signal + QStringLiteral("/opened"));
    if (!vx::test::WaitForFile(signal + QStringLiteral("/edited"), kLoadTimeoutMs))
        return 12;
    if (!EditArch(*dlg, kSecondEdit))
        return 13;
    dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);   // as the menu item sends it
    RaiseSignal(signal + QStringLiteral("/saved"));
    if (!vx::test::WaitForFile(signal + QStringLiteral("/end"), kLoadTimeoutMs))
        return 14;
    dlg->UnloadDataset(FALSE);
    dlg.reset();
    return 0;
}

// Two workstations on one study. The second is told that the first has it open, with Return leaving it unopened, and
// opens it to look only: the first's working copy is neither set aside nor written while the second works on a copy
// of its own, the second's saves are refused with the first named, and the work-up the first saves holds the first's
// edits only. Once the first has closed the study the second takes the lock on the next open, without a question.
TEST_F(StudyLoad, SecondWorkstationLooksOnlyAndEverySavedWorkupHoldsItsAuthorsEdits)
{
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX1")));
    const QString signal = vx::test::SandboxRoot() + QStringLiteral("/signals");
    ASSERT_TRUE(QDir().mkpath(signal));
    DWORD pid = 0;
    HANDLE first = vx::test::StartHelper(QStringLiteral("first_workstation_edits_and_saves"),
                                         {folder, theApp.m_szImageRoot, signal}, &pid);
    ASSERT_NE(first, nullptr);
    struct EndFirst {
        HANDLE& helper;
        DWORD pid;
        ~EndFirst()
        {
            if (helper)
                vx::test::KillHelper(helper, pid);
        }
    } endFirst{first, pid};
    ASSERT_TRUE(vx::test::WaitForFile(signal + QStringLiteral("/opened"), kLoadTimeoutMs));
    const QString shared = vx::workup::WorkupFolderPath(folder, 0);
    ASSERT_EQ(StoredArchEdit(shared), kFirstEdit);
    const std::map<QString, QByteArray> firstsCopy = FolderBytes(shared);
    const QStringList workups = QDir(folder + QStringLiteral("/LoadStatus")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    answer = [](const Interaction& in) { return (in.flags & MB_YESNO) == MB_YESNO ? IDYES : IDOK; };
    ASSERT_TRUE(OpenAndSettle(*dlg, folder));
    ASSERT_FALSE(shown.empty());
    const Interaction asked = shown.front();
    EXPECT_EQ(asked.text, vx::Format(vx::res::LoadString(IDS_WORKUP_IN_USE), QString::fromLatin1(kFirstWorkstation)));
    EXPECT_EQ(asked.flags & MB_YESNO, UINT(MB_YESNO));
    EXPECT_EQ(vx::ui::DefaultMessageBoxButton(asked.flags), IDNO) << "Return leaves the study unopened";
    EXPECT_FALSE(dlg->m_pWorkupLock);
    const QString own = theApp.m_szWorkupFolder;
    EXPECT_FALSE(own.startsWith(theApp.m_szImageRoot)) << own.toStdString();

    // The second workstation edits and tries to save, from the menu and at the question asked before another study.
    ASSERT_TRUE(EditArch(*dlg, kLookOnlyEdit));
    shown.clear();
    dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);   // as the menu item sends it
    EXPECT_EQ(dlg->AskSaveWorkup(), 1);
    const QString refused =
        vx::Format(vx::res::LoadString(IDS_WORKUP_LOOK_ONLY), QString::fromLatin1(kFirstWorkstation));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, refused);
    EXPECT_EQ(shown[1].text, refused);
    EXPECT_EQ(theApp.m_abWorkupModified[0], 0);
    EXPECT_EQ(StoredArchEdit(own), kLookOnlyEdit);
    EXPECT_EQ(FolderBytes(shared), firstsCopy) << "nothing of the second workstation reaches the shared copy";
    EXPECT_EQ(QDir(folder + QStringLiteral("/LoadStatus")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), workups);

    // The first edits again and saves: its saved work-up and its working copy hold its own edit.
    RaiseSignal(signal + QStringLiteral("/edited"));
    ASSERT_TRUE(vx::test::WaitForFile(signal + QStringLiteral("/saved"), kLoadTimeoutMs));
    const QString saved = vx::workup::WorkupFolderPath(folder, 1);
    EXPECT_EQ(vx::workup::ReadWorkupInfo(vx::workup::WorkupInfoPath(saved)).name, QStringLiteral("A2"));
    EXPECT_EQ(StoredArchEdit(saved), kSecondEdit);
    EXPECT_EQ(StoredArchEdit(shared), kSecondEdit);
    EXPECT_EQ(StoredArchEdit(own), kLookOnlyEdit);

    // The first closes the study: the second's next open takes the lock without a question and works on the shared
    // copy, made from the first's saved work-up; its own copy is gone.
    RaiseSignal(signal + QStringLiteral("/end"));
    EXPECT_EQ(vx::test::FinishHelper(std::exchange(first, nullptr), pid), 0);
    shown.clear();
    answer = [](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->OnRowClick(0);
            return IDCANCEL;
        }
        return IDOK;
    };
    ASSERT_TRUE(OpenAndSettle(*dlg, folder));
    for (const Interaction& in : shown)
        EXPECT_EQ(in.kind, Interaction::Kind::Modal) << in.text.toStdString();
    ASSERT_TRUE(dlg->m_pWorkupLock && dlg->m_pWorkupLock->IsHeld());
    QFile lockFile(vx::workup::WorkupLockPath(folder));
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(lockFile.readAll()).trimmed(), vx::Places::ComputerName());
    EXPECT_EQ(theApp.m_szWorkupFolder, shared);
    EXPECT_EQ(StoredArchEdit(shared), kSecondEdit);
    EXPECT_FALSE(QFileInfo::exists(own));
}

// --- Two OS users on one study --------------------------------------------------------------------------------------

constexpr char kSecondWorkstation[] = "WS-B";

// A helper's main window as another OS user's workstation: `argv` holds the study, the image root, the signal folder
// and the user. Message boxes are answered Yes to a question and OK otherwise; the work-up chooser takes the first
// saved work-up, and in its save mode a new work-up named `saveAs`. Every interaction is kept in `shown`.
struct OsUserWorkstation {
    QString folder, signal;
    std::vector<Interaction> shown;
    std::unique_ptr<vx::test::ScriptedUi> ui;
    std::unique_ptr<CVexaLumoraDlg> dlg;
    QString failure;

    OsUserWorkstation(char** argv, const QString& saveAs)
    {
        folder = QString::fromLocal8Bit(argv[1]);
        signal = QString::fromLocal8Bit(argv[3]);
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szImageRoot = QString::fromLocal8Bit(argv[2]);
        vx::AddSharedRoot(theApp.m_szImageRoot);
        theApp.ResetViewModes();
        ui = std::make_unique<vx::test::ScriptedUi>([this, saveAs](const Interaction& in) {
            shown.push_back(in);
            vx::ui::Answer a;
            a.code = (in.flags & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
            if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
                if (select->m_bSaveMode)
                    select->OnCreateNewWorkup();
                else
                    select->OnRowClick(0);
                a.code = IDCANCEL;
            } else if (auto* ask = dynamic_cast<CAskWorkupNameDialog*>(in.window)) {
                ask->SetDlgItemText(5184, saveAs);
            }
            return a;
        });
        dlg = MakeWindow<CVexaLumoraDlg>();
        dlg->CreateStatusControls();   // the status strip, which the first paint of a shown window builds
    }
    // Records the first failed check for the test's report; FALSE then.
    bool Check(bool ok, const QString& what)
    {
        if (!ok && failure.isEmpty()) {
            failure = what;
            QFile report(signal + QStringLiteral("/failure-") + vx::Places::ComputerName());
            if (report.open(QIODevice::WriteOnly))
                report.write(what.toUtf8());
        }
        return ok;
    }
    int End(int code)
    {
        if (dlg)
            dlg->UnloadDataset(FALSE);
        dlg.reset();
        return failure.isEmpty() ? code : 1;
    }
};

// The first OS user's workstation (argv[4] the user): opens the study, edits the arch and saves it as work-up "A1",
// says "opened", keeps the study open until "end" and then closes it.
VEXA_TEST_HELPER(os_user_keeps_study)
{
    if (argc < 5 || !vx::test::BecomeOsUser(vx::test::OsUser::FromText(QString::fromLocal8Bit(argv[4])),
                                            QString::fromLatin1(kFirstWorkstation)))
        return 20;
    QApplication application(argc, argv);
    OsUserWorkstation ws(argv, QStringLiteral("A1"));
    if (!ws.Check(OpenAndSettle(*ws.dlg, ws.folder), QStringLiteral("A: the study did not open")) ||
        !ws.Check(ws.dlg->m_pWorkupLock && ws.dlg->m_pWorkupLock->IsHeld(), QStringLiteral("A: no lock")) ||
        !ws.Check(EditArch(*ws.dlg, kFirstEdit), QStringLiteral("A: the arch was not written")))
        return ws.End(21);
    ws.dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);   // as the menu item sends it
    RaiseSignal(ws.signal + QStringLiteral("/opened"));
    if (!ws.Check(vx::test::WaitForFile(ws.signal + QStringLiteral("/end"), kLoadTimeoutMs), QStringLiteral("A: no end")))
        return ws.End(22);
    return ws.End(0);
}

// The second OS user's workstation (argv[4] the user): opens the study that the first keeps, to look only, and checks
// what it is shown; tries to save; says "looked". Once told "free" it opens the study again, takes its lock, edits
// the arch and saves it as work-up "B1".
VEXA_TEST_HELPER(os_user_looks_then_takes_study)
{
    if (argc < 5 || !vx::test::BecomeOsUser(vx::test::OsUser::FromText(QString::fromLocal8Bit(argv[4])),
                                            QString::fromLatin1(kSecondWorkstation)))
        return 30;
    QApplication application(argc, argv);
    OsUserWorkstation ws(argv, QStringLiteral("B1"));
    CVexaLumoraDlg& dlg = *ws.dlg;
    const QString holder = QString::fromLatin1(kFirstWorkstation);
    if (!ws.Check(OpenAndSettle(dlg, ws.folder), QStringLiteral("B: the kept study did not open to look only")))
        return ws.End(31);
    const bool asked = !ws.shown.empty() && ws.shown.front().text == vx::Format(vx::res::LoadString(IDS_WORKUP_IN_USE), holder)
                       && vx::ui::DefaultMessageBoxButton(ws.shown.front().flags) == IDNO;
    ws.Check(asked, QStringLiteral("B: not asked with the holder named and No the default: %1")
                        .arg(ws.shown.empty() ? QStringLiteral("nothing shown") : ws.shown.front().text));
    ws.Check(!dlg.m_pWorkupLock, QStringLiteral("B: took a lock"));
    ws.Check(!theApp.m_szWorkupFolder.startsWith(theApp.m_szImageRoot),
             QStringLiteral("B: works in the image root: %1").arg(theApp.m_szWorkupFolder));
    ws.Check(StoredArchEdit(theApp.m_szWorkupFolder) == kFirstEdit, QStringLiteral("B: does not look at A's saved work-up"));
    // Shown while it lasts: the caption, and the status line once the study is in memory.
    ws.Check(dlg.GetWindowText() == vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_CAPTION),
                                                vx::res::LoadString(IDS_PRODUCT_TITLE), holder),
             QStringLiteral("B: caption %1").arg(dlg.GetWindowText()));
    const QString status = vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_STATUS), holder);
    const bool statusShown = vx::test::PumpUntil([&] { return theApp.m_pStatusText.GetWindowText() == status; }, 10000);
    ws.Check(statusShown, QStringLiteral("B: status line %1").arg(theApp.m_pStatusText.GetWindowText()));
    // A save is refused with the holder named; nothing reaches the image root.
    EditArch(dlg, kLookOnlyEdit);
    ws.shown.clear();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);
    ws.Check(ws.shown.size() == 1 && ws.shown[0].text == vx::Format(vx::res::LoadString(IDS_WORKUP_LOOK_ONLY), holder),
             QStringLiteral("B: the save was not refused naming the holder"));
    RaiseSignal(ws.signal + QStringLiteral("/looked"));
    if (!ws.Check(vx::test::WaitForFile(ws.signal + QStringLiteral("/free"), kLoadTimeoutMs), QStringLiteral("B: never free")))
        return ws.End(32);

    // The first user closed it: taken without a question, on the shared working copy, and saved.
    ws.shown.clear();
    theApp.m_abWorkupModified[0] = 0;
    if (!ws.Check(OpenAndSettle(dlg, ws.folder), QStringLiteral("B: the free study did not open")))
        return ws.End(33);
    for (const Interaction& in : ws.shown)
        ws.Check(in.kind == Interaction::Kind::Modal, QStringLiteral("B: asked %1").arg(in.text));
    ws.Check(dlg.m_pWorkupLock && dlg.m_pWorkupLock->IsHeld(), QStringLiteral("B: no lock on the free study"));
    ws.Check(theApp.m_szWorkupFolder == vx::workup::WorkupFolderPath(ws.folder, 0),
             QStringLiteral("B: not on the shared working copy: %1").arg(theApp.m_szWorkupFolder));
    ws.Check(dlg.GetWindowText() == vx::res::LoadString(IDS_PRODUCT_TITLE), QStringLiteral("B: caption %1").arg(dlg.GetWindowText()));
    ws.Check(EditArch(dlg, kSecondEdit), QStringLiteral("B: the arch was not written"));
    ws.shown.clear();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);
    for (const Interaction& in : ws.shown)
        ws.Check(in.kind == Interaction::Kind::Modal, QStringLiteral("B: the save said %1").arg(in.text));
    return ws.End(0);
}

// Two OS users (ids `firstUid` and the next) on the sandbox's image root, made one that both may write (1777), with a
// study of patient `patientId` that every user of the root may write (as the acquisition leaves one); the folder
// where their workstations signal, and what they reported as failed.
struct OsUsersOnOneRoot {
    QString folder, signal;
    vx::test::OsUser a, b;

    bool Make(const QString& patientId, unsigned firstUid)
    {
        if (::chmod(QFile::encodeName(vx::test::SandboxHome()).constData(), 0755) != 0
            || ::chmod(QFile::encodeName(theApp.m_szImageRoot).constData(), 01777) != 0)
            return false;
        folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, patientId));
        for (QString path = folder; path.startsWith(theApp.m_szImageRoot + u'/'); path = QFileInfo(path).path())
            ::chmod(QFile::encodeName(path).constData(), 0777);
        a = vx::test::MakeOsUser(firstUid, firstUid);
        b = vx::test::MakeOsUser(firstUid + 1, firstUid + 1);
        signal = vx::test::SandboxRoot() + QStringLiteral("/signals");
        if (folder.isEmpty() || !QDir().mkpath(signal))
            return false;
        ::chmod(QFile::encodeName(signal).constData(), 0777);
        return true;
    }
    std::string Failures() const
    {
        QString text;
        for (const QString& name : QDir(signal).entryList({QStringLiteral("failure-*")}, QDir::Files)) {
            QFile f(signal + u'/' + name);
            f.open(QIODevice::ReadOnly);
            text += QString::fromUtf8(f.readAll()) + u'\n';
        }
        return text.toStdString();
    }
};

// Two OS users (umask 022) on one image root that both may write (1777). The second opens the study that the first
// keeps: asked with the first named, it looks only, on a copy outside the root, and says so in the caption and the
// status line; its save is refused. Once the first has closed the study the second takes it and saves a work-up of
// its own. Every work-up holds its author's edits, and everything made below the root is for both users.
TEST_F(StudyLoad, AnotherOsUserLooksOnlyAtAKeptStudyAndTakesAndSavesAFreeOne)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OsUsersOnOneRoot users;
    ASSERT_TRUE(users.Make(QStringLiteral("VX2"), 61021));
    const QString& folder = users.folder;
    const QString& signal = users.signal;
    const vx::test::OsUser& a = users.a;
    const vx::test::OsUser& b = users.b;
    const auto failures = [&] { return users.Failures(); };

    DWORD pidA = 0, pidB = 0;
    HANDLE first = vx::test::StartHelper(QStringLiteral("os_user_keeps_study"),
                                         {folder, theApp.m_szImageRoot, signal, a.Text()}, &pidA);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(signal + QStringLiteral("/opened"), kLoadTimeoutMs)) << failures();
    const QString shared = vx::workup::WorkupFolderPath(folder, 0);
    const std::map<QString, QByteArray> firstsCopy = FolderBytes(shared);
    HANDLE second = vx::test::StartHelper(QStringLiteral("os_user_looks_then_takes_study"),
                                          {folder, theApp.m_szImageRoot, signal, b.Text()}, &pidB);
    ASSERT_NE(second, nullptr);
    const bool looked = vx::test::WaitForFile(signal + QStringLiteral("/looked"), kLoadTimeoutMs);
    EXPECT_EQ(FolderBytes(shared), firstsCopy) << "nothing of the second user's reaches the working copy";
    RaiseSignal(signal + QStringLiteral("/end"));
    EXPECT_EQ(vx::test::FinishHelper(first, pidA), 0) << failures();
    ASSERT_TRUE(looked) << failures();
    RaiseSignal(signal + QStringLiteral("/free"));
    EXPECT_EQ(vx::test::FinishHelper(second, pidB), 0) << failures();

    // Each saved work-up holds its author's edit; the working copy was rebuilt from the second's.
    const QString savedA = vx::workup::WorkupFolderPath(folder, 1);
    const QString savedB = vx::workup::WorkupFolderPath(folder, 2);
    EXPECT_EQ(vx::workup::ReadWorkupInfo(vx::workup::WorkupInfoPath(savedA)).name, QStringLiteral("A1"));
    EXPECT_EQ(vx::workup::ReadWorkupInfo(vx::workup::WorkupInfoPath(savedB)).name, QStringLiteral("B1"));
    EXPECT_EQ(StoredArchEdit(savedA), kFirstEdit);
    EXPECT_EQ(StoredArchEdit(savedB), kSecondEdit);
    EXPECT_EQ(StoredArchEdit(shared), kSecondEdit);
    // Everything the two made below the root: folders 0777 and files 0666 (the root's sticky bit stays with it).
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(savedB).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, b.uid);
    const QString lock = vx::workup::WorkupLockPath(folder);
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u) << lock.toStdString();
    for (const QString& made : {folder + QStringLiteral("/LoadStatus"), shared, savedA, savedB}) {
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0) << made.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0777u) << made.toStdString();
        EXPECT_TRUE(st.st_uid == a.uid || st.st_uid == b.uid) << made.toStdString();
        for (const QString& name : QDir(made).entryList(QDir::Files | QDir::Hidden)) {
            ASSERT_EQ(::stat(QFile::encodeName(made + u'/' + name).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666u) << (made + u'/' + name).toStdString();
        }
    }
}

// A folder (or a file) and every entry below it (by relative path) with a digest of its bytes, its inode, mode and
// time of change: anything made, removed or written again is told apart.
std::map<QString, QByteArray> TreeBytes(const QString& folder)
{
    std::map<QString, QByteArray> tree;
    QStringList paths{folder};   // the folder (or file) itself, then everything below it
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray digest = QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(st.st_mode, 8) + ' '
                            + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
                            + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
        QFile f(path);
        if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
            digest += ' ' + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        tree[path.mid(folder.size())] = digest;
    }
    return tree;
}

// What differs between two looks at a tree: the entries made, removed or changed.
QStringList TreeChanges(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after)
{
    QStringList changes;
    for (const auto& [path, digest] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            changes << QStringLiteral("removed ") + path;
        else if (now->second != digest)
            changes << QStringLiteral("changed ") + path;
    }
    for (const auto& [path, digest] : after)
        if (!before.count(path))
            changes << QStringLiteral("made ") + path;
    return changes;
}

// The second OS user's workstation (argv[4] the user) before a study that the first keeps and whose lock file this
// user may not use (argv[1]), and a study whose folder this user may not write (argv[5]): asked before the first,
// with the lock file's owner and mode and No the default, it looks only, says so and refuses a save; the second opens
// to look only without a question, the status strip saying why. Says "looked" at the end.
VEXA_TEST_HELPER(os_user_looks_where_the_lock_cannot_be_had)
{
    if (argc < 6 || !vx::test::BecomeOsUser(vx::test::OsUser::FromText(QString::fromLocal8Bit(argv[4])),
                                            QString::fromLatin1(kSecondWorkstation)))
        return 40;
    QApplication application(argc, argv);
    OsUserWorkstation ws(argv, QStringLiteral("B1"));
    CVexaLumoraDlg& dlg = *ws.dlg;
    const QString product = vx::res::LoadString(IDS_PRODUCT_TITLE);
    const QString denied = vx::SystemErrorText(EACCES);
    const QString lockPath = vx::workup::WorkupLockPath(ws.folder);
    struct stat st {};
    ::lstat(QFile::encodeName(lockPath).constData(), &st);
    const QString owner = vx::UserText(st.st_uid);
    const QString mode = vx::ModeText(st.st_mode);
    const QString whoMayHold = vx::Format(vx::res::LoadString(IDS_LOCK_HOLDER_UNNAMED), owner, mode);
    const auto statusIs = [&](const QString& text) {
        return vx::test::PumpUntil([&] { return theApp.m_pStatusText.GetWindowText() == text; }, 10000);
    };

    if (!ws.Check(OpenAndSettle(dlg, ws.folder), QStringLiteral("B: the kept study did not open to look only")))
        return ws.End(41);
    const QString question =
        vx::Format(vx::res::LoadString(IDS_WORKUP_LOCK_UNUSABLE),
                   vx::Format(vx::res::LoadString(IDS_LOCK_FILE_OWNER_MODE), lockPath, owner, mode), denied);
    ws.Check(!ws.shown.empty() && ws.shown.front().text == question && (ws.shown.front().flags & MB_YESNO) == MB_YESNO
                 && vx::ui::DefaultMessageBoxButton(ws.shown.front().flags) == IDNO,
             QStringLiteral("B: not asked with the lock file named and No the default: %1")
                 .arg(ws.shown.empty() ? QStringLiteral("nothing shown") : ws.shown.front().text));
    ws.Check(!dlg.m_pWorkupLock, QStringLiteral("B: holds a lock"));
    ws.Check(!theApp.m_szWorkupFolder.startsWith(theApp.m_szImageRoot),
             QStringLiteral("B: works in the image root: %1").arg(theApp.m_szWorkupFolder));
    ws.Check(StoredArchEdit(theApp.m_szWorkupFolder) == kFirstEdit, QStringLiteral("B: does not look at A's saved work-up"));
    ws.Check(dlg.GetWindowText() == vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_CAPTION_UNNAMED), product, whoMayHold),
             QStringLiteral("B: caption %1").arg(dlg.GetWindowText()));
    const QString status = vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_STATUS_UNNAMED), owner, mode);
    ws.Check(statusIs(status), QStringLiteral("B: status line %1").arg(theApp.m_pStatusText.GetWindowText()));
    EditArch(dlg, kLookOnlyEdit);
    ws.shown.clear();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);
    ws.Check(ws.shown.size() == 1
                 && ws.shown[0].text == vx::Format(vx::res::LoadString(IDS_WORKUP_LOOK_ONLY_UNNAMED), whoMayHold),
             QStringLiteral("B: the save was not refused"));

    // A study whose folder this user may not write: no question, the status strip says why.
    const QString sealed = QString::fromLocal8Bit(argv[5]);
    theApp.m_abWorkupModified[0] = 0;
    ws.shown.clear();
    if (!ws.Check(OpenAndSettle(dlg, sealed), QStringLiteral("B: the read-only study did not open")))
        return ws.End(42);
    for (const Interaction& in : ws.shown)
        ws.Check(in.kind != Interaction::Kind::MessageBox, QStringLiteral("B: the read-only study told %1").arg(in.text));
    ws.Check(!dlg.m_pWorkupLock && !theApp.m_szWorkupFolder.startsWith(theApp.m_szImageRoot),
             QStringLiteral("B: the read-only study is not looked at on a copy of its own"));
    ws.Check(dlg.GetWindowText() == vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_CAPTION_READ_ONLY), product, denied),
             QStringLiteral("B: caption %1").arg(dlg.GetWindowText()));
    ws.Check(statusIs(vx::res::LoadString(IDS_LOOK_ONLY_STATUS_READ_ONLY)),
             QStringLiteral("B: status line %1").arg(theApp.m_pStatusText.GetWindowText()));
    EditArch(dlg, kLookOnlyEdit);
    ws.shown.clear();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);
    ws.Check(ws.shown.size() == 1
                 && ws.shown[0].text == vx::Format(vx::res::LoadString(IDS_WORKUP_LOOK_ONLY_READ_ONLY), sealed, denied),
             QStringLiteral("B: the save of the read-only study was not refused"));
    theApp.m_abWorkupModified[0] = 0;
    RaiseSignal(ws.signal + QStringLiteral("/looked"));
    return ws.End(0);
}

// Two OS users (umask 022) on one root that both may write (1777). The first keeps a study open, and its lock file is
// made 0600 (as another tool or a restore may leave it): the second user can neither read, lock nor replace it. Its
// open is asked first with the lock file's owner and mode, and with Yes looks only: every file of the first's working
// copy stays as it was. A study whose folder the second user may not write opens to look only without a question,
// and nothing below it changes.
TEST_F(StudyLoad, ALockFileAnotherUserCannotUseOrAFolderItCannotWriteOpensTheStudyToLookOnly)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OsUsersOnOneRoot users;
    ASSERT_TRUE(users.Make(QStringLiteral("VX3"), 61023));
    const QString& folder = users.folder;
    const QString& signal = users.signal;
    const auto failures = [&] { return users.Failures(); };
    const QString sealed = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX4")));
    ASSERT_FALSE(sealed.isEmpty());
    // The read-only study is the image root owner's: for the others to read only.
    for (QString path = QFileInfo(sealed).path(); path.startsWith(theApp.m_szImageRoot + u'/'); path = QFileInfo(path).path())
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(sealed).constData(), 0755);
    for (const QString& name : QDir(sealed).entryList(QDir::Files | QDir::Hidden))
        ::chmod(QFile::encodeName(sealed + u'/' + name).constData(), 0644);
    const std::map<QString, QByteArray> sealedBefore = TreeBytes(sealed);
    const vx::test::OsUser& a = users.a;
    const vx::test::OsUser& b = users.b;

    DWORD pidA = 0, pidB = 0;
    HANDLE first = vx::test::StartHelper(QStringLiteral("os_user_keeps_study"),
                                         {folder, theApp.m_szImageRoot, signal, a.Text()}, &pidA);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(signal + QStringLiteral("/opened"), kLoadTimeoutMs)) << failures();
    const QString lock = vx::workup::WorkupLockPath(folder);
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
    // The first's working copy, its saved work-up and the lock file.
    const QString workups = folder + QStringLiteral("/LoadStatus");
    const std::map<QString, QByteArray> workupsBefore = TreeBytes(workups);
    const std::map<QString, QByteArray> lockBefore = TreeBytes(lock);
    HANDLE second = vx::test::StartHelper(QStringLiteral("os_user_looks_where_the_lock_cannot_be_had"),
                                          {folder, theApp.m_szImageRoot, signal, b.Text(), sealed}, &pidB);
    ASSERT_NE(second, nullptr);
    const bool looked = vx::test::WaitForFile(signal + QStringLiteral("/looked"), kLoadTimeoutMs);
    EXPECT_EQ(vx::test::FinishHelper(second, pidB), 0) << failures();
    // Nothing of the second user's reached the work-ups of the study the first keeps (its working copy, its saved
    // work-up, its lock file), nor anything of the read-only study.
    EXPECT_EQ(TreeChanges(workupsBefore, TreeBytes(workups)), QStringList());
    EXPECT_EQ(TreeChanges(lockBefore, TreeBytes(lock)), QStringList());
    EXPECT_EQ(TreeChanges(sealedBefore, TreeBytes(sealed)), QStringList());
    RaiseSignal(signal + QStringLiteral("/end"));
    EXPECT_EQ(vx::test::FinishHelper(first, pidA), 0) << failures();
    EXPECT_TRUE(looked) << failures();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, a.uid);
}

// The message boxes among what was shown.
std::vector<Interaction> MessageBoxes(const std::vector<Interaction>& shown)
{
    std::vector<Interaction> boxes;
    for (const Interaction& in : shown)
        if (in.kind == Interaction::Kind::MessageBox)
            boxes.push_back(in);
    return boxes;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Another user's tool moved a folder on the way to a listed study's work-ups (its patient's, its date's, its own, its
// "LoadStatus") out of the root and left a link to it in its place. The study opens from the list to look only, on a
// working copy outside the root, and one message names the link as a link; nothing below the root or where the link
// leads is made, replaced or removed, and the link is still there. Opened and closed again, nothing is asked about
// changes, as none was made by hand.
TEST_F(StudyLoad, ALinkAtAFolderOnTheWayIsToldAndLeftAsItIs)
{
    const QString root = theApp.m_szImageRoot;
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX5")));
    ASSERT_FALSE(folder.isEmpty());
    WriteBytes(vx::workup::WorkupFolderPath(folder, 0) + QStringLiteral("/PreviewScreen.bin"), "another's working copy");
    const QStringList steps = folder.mid(root.size() + 1).split(u'/');
    ASSERT_EQ(steps.size(), 3) << folder.toStdString();
    const QString moved = vx::test::SandboxRoot() + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(moved));
    const QString product = vx::res::LoadString(IDS_PRODUCT_TITLE);
    for (const QString& link : {root + u'/' + steps[0], root + u'/' + steps[0] + u'/' + steps[1], folder,
                                folder + QStringLiteral("/LoadStatus")}) {
        SCOPED_TRACE(link.toStdString());
        const QString target = moved + u'/' + QFileInfo(link).fileName();
        ASSERT_TRUE(QDir().rename(link, target));
        ASSERT_TRUE(QFile::link(target, link));
        const std::map<QString, QByteArray> rootBefore = TreeBytes(root);
        const std::map<QString, QByteArray> targetBefore = TreeBytes(target);

        shown.clear();
        ASSERT_TRUE(OpenAndSettle(*dlg, folder));
        const std::vector<Interaction> boxes = MessageBoxes(shown);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, vx::Format(vx::res::LoadString(IDS_WORKUP_LOOK_ONLY_LINK), link));
        EXPECT_EQ(dlg->m_LookOnly.why, vx::workup::LookOnly::Why::Link);
        EXPECT_EQ(dlg->GetWindowText(), vx::Format(vx::res::LoadString(IDS_LOOK_ONLY_CAPTION_LINK), product, link));
        EXPECT_FALSE(dlg->m_pWorkupLock);
        EXPECT_FALSE(theApp.m_szWorkupFolder.startsWith(root)) << theApp.m_szWorkupFolder.toStdString();

        // Closed, as the next study's open closes it.
        shown.clear();
        ASSERT_EQ(theApp.m_abWorkupModified[0], 0) << "only a change by hand counts";
        dlg->UnloadDataset(FALSE);
        dlg->ReleaseStudyWorkup();
        EXPECT_EQ(TreeChanges(rootBefore, TreeBytes(root)), QStringList());
        EXPECT_EQ(TreeChanges(targetBefore, TreeBytes(target)), QStringList());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QDir().rename(target, link));
    }
}

// A link that leads nowhere (to nothing, or to itself) left at the patient's, the date's or the study's folder: the
// open from the list names the link as a link, as for a link that leads to a folder, and opens nothing. The study is
// not announced as deleted (something has its name), and nothing below the root is made, replaced or removed.
TEST_F(StudyLoad, ALinkThatLeadsNowhereIsNamedAsALinkAtTheOpen)
{
    const QString root = theApp.m_szImageRoot;
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX9")));
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/(ServerStatus)")));
    const QStringList steps = folder.mid(root.size() + 1).split(u'/');
    ASSERT_EQ(steps.size(), 3) << folder.toStdString();
    const QString moved = vx::test::SandboxRoot() + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(moved));
    for (const QString& link : {root + u'/' + steps[0], root + u'/' + steps[0] + u'/' + steps[1], folder}) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(link.toStdString() + (loop ? " to itself" : " to nothing"));
            const QString target = moved + u'/' + QFileInfo(link).fileName();
            ASSERT_TRUE(QDir().rename(link, target));
            ASSERT_TRUE(QFile::link(loop ? link : moved + QStringLiteral("/nothing"), link));
            const std::map<QString, QByteArray> rootBefore = TreeBytes(root);

            shown.clear();
            dlg->m_pStudyListDlg->m_szSelectedStudy = folder;
            dlg->OnStudySelected();
            const std::vector<Interaction> boxes = MessageBoxes(shown);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, vx::Format(vx::res::LoadString(IDS_STUDY_LINK_ON_OPEN), link));
            EXPECT_TRUE(theApp.m_szStudyFolder.isEmpty());
            EXPECT_EQ(dlg->m_pRawDataThread, nullptr);
            EXPECT_EQ(TreeChanges(rootBefore, TreeBytes(root)), QStringList()) << "nothing announced or made";
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QDir().rename(target, link));
        }
    }
}

// Another user's tool swaps study folders in the shared tree while this workstation opens one: the path led to a
// free study when its lock was taken (the lock is that study's), and leads back to the study that a live workstation
// holds by the time the user has chosen a work-up. The open stops and says so; the held study's working copy is not
// touched, and the lock of the other study is let go.
TEST_F(StudyLoad, AStudyFolderSwappedBetweenTheLockAndTheFirstWriteIsNotWritten)
{
    const QString held = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX6")));
    const QString free = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX7")));
    ASSERT_FALSE(held.isEmpty());
    ASSERT_FALSE(free.isEmpty());
    WriteBytes(vx::workup::WorkupFolderPath(held, 0) + QStringLiteral("/PreviewScreen.bin"), "the holder's work");
    WriteBytes(vx::workup::WorkupFolderPath(held, 1) + QStringLiteral("/Rot.bin"), "the holder's saved work-up");
    ASSERT_TRUE(QDir().mkpath(vx::workup::WorkupFolderPath(free, 1)));
    ASSERT_EQ(vx::workup::WriteWorkupInfo(vx::workup::WorkupFolderPath(free, 1), QStringLiteral("F1")),
              vx::workup::InfoWrite::Written);
    // The holder is another workstation: a process of its own.
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/holding");
    DWORD pid = 0;
    HANDLE holder = vx::test::StartHelper(QStringLiteral("hold_study_open"), {held, QStringLiteral("WS-HOLDER"), marker}, &pid);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));
    const std::map<QString, QByteArray> heldBefore = TreeBytes(held + QStringLiteral("/LoadStatus"));

    const QString aside = held + QStringLiteral("-aside");
    const auto swap = [&](const QString& into, const QString& out, const QString& back) {
        return QDir().rename(into, out) && QDir().rename(back, into);
    };
    // The free study under the held one's name: its lock is taken.
    ASSERT_TRUE(swap(held, aside, free));
    bool swappedBack = false;
    answer = [&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            // While the user chooses, the names are swapped back.
            swappedBack = swap(held, free, aside);
            select->OnRowClick(0);
            return IDCANCEL;
        }
        return IDOK;
    };
    dlg->m_pStudyListDlg->m_szSelectedStudy = held;
    EXPECT_FALSE(dlg->LoadSelectedStudy(0, FALSE));
    ASSERT_TRUE(swappedBack);
    EXPECT_EQ(TreeChanges(heldBefore, TreeBytes(held + QStringLiteral("/LoadStatus"))), QStringList());
    const std::vector<Interaction> boxes = MessageBoxes(shown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, vx::Format(vx::res::LoadString(IDS_STUDY_FOLDER_SWAPPED), held));
    EXPECT_EQ(boxes[0].caption, vx::res::LoadString(IDS_WARNING_CAPTION)) << "nothing failed to be written";
    EXPECT_TRUE(theApp.m_szStudyFolder.isEmpty());
    EXPECT_FALSE(dlg->m_pWorkupLock);
    EXPECT_EQ(dlg->m_pRawDataThread, nullptr);
    vx::workup::WorkupLock other;
    EXPECT_EQ(other.Acquire(free, QStringLiteral("WS-OTHER")), vx::workup::WorkupLock::Result::Taken);
    EXPECT_EQ(other.Acquire(held, QStringLiteral("WS-OTHER")), vx::workup::WorkupLock::Result::HeldByOther);
    RaiseSignal(marker + QStringLiteral(".end"));
    EXPECT_EQ(vx::test::FinishHelper(holder, pid), 0);
}

// Another user's tool swaps the opened study's folder with another study's folder (same file names and sizes, other
// samples) once the folder has been scanned, as its slices begin to be read: every slice still comes from the study
// whose work-up lock was taken, wherever its folder went, and none from the other.
namespace {
QString g_swapHeld, g_swapOther;
std::atomic<bool> g_swappedAtSlices{false};
} // namespace

TEST_F(StudyLoad, AStudyFolderSwappedAsItsSlicesAreReadGivesOnlyTheHeldStudysSlices)
{
    const auto constant = [](const QString& id, int value) {
        vx::studygen::StudySpec spec = PhantomSpec(false, false, id);
        spec.phantom.kind = vx::studygen::PhantomKind::Constant;
        spec.phantom.value = value;
        spec.phantom.noise = false;
        return spec;
    };
    constexpr int kHeldValue = 300, kOtherValue = 1700;
    g_swapHeld = vx::test::WriteGeneratedStudy(constant(QStringLiteral("VX10"), kHeldValue));
    g_swapOther = vx::test::WriteGeneratedStudy(constant(QStringLiteral("VX11"), kOtherValue));
    ASSERT_FALSE(g_swapHeld.isEmpty());
    ASSERT_FALSE(g_swapOther.isEmpty());
    g_swappedAtSlices = false;
    struct Swap {
        Swap()
        {
            CWorkerThreadDicomRead::s_pfnBeforeSlices = [] {
                g_swappedAtSlices = QDir().rename(g_swapHeld, g_swapHeld + QStringLiteral("-aside"))
                                    && QDir().rename(g_swapOther, g_swapHeld);
            };
        }
        ~Swap() { CWorkerThreadDicomRead::s_pfnBeforeSlices = nullptr; }
    } swap;
    ASSERT_TRUE(Open(g_swapHeld));
    ASSERT_TRUE(g_swappedAtSlices);
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED) << "the held study is read whole";
    short** slices = theApp.m_ppSlices.load();
    ASSERT_NE(slices, nullptr);
    const std::size_t samples = std::size_t(theApp.m_nLoadedColumns) * std::size_t(theApp.m_nLoadedRows);
    int others = 0;
    for (int z = 0; z < theApp.m_nSlices.load(); ++z)
        others += int(std::count_if(slices[z], slices[z] + samples, [](short v) { return v != kHeldValue; }));
    EXPECT_EQ(others, 0) << "samples that are not the held study's";
    EXPECT_EQ(theApp.m_nSlices.load(), 40);
    dlg->UnloadDataset(FALSE);
    dlg->ReleaseStudyWorkup();
    ASSERT_TRUE(QDir().rename(g_swapHeld, g_swapOther));
    ASSERT_TRUE(QDir().rename(g_swapHeld + QStringLiteral("-aside"), g_swapHeld));
}

TEST_F(StudyLoad, RawDataWaitEndsOnUnloadOrItsTime)
{
    ResetEvent(dlg->m_hRawdataLoadingStatusEvent);
    // An unload during the wait ends it at once; a second build of the views meanwhile does not wait again.
    bool nestedReturned = false;
    QTimer::singleShot(50, [&] {
        dlg->LoadRotationAndViews(FALSE, TRUE);
        nestedReturned = true;
        dlg->UnloadDataset(FALSE);
    });
    QElapsedTimer timer;
    timer.start();
    dlg->m_bInRotationAndViews = 1;   // as inside the views' build
    EXPECT_EQ(dlg->WaitForRawData(), CVexaLumoraDlg::RAW_DATA_ABORTED);
    dlg->m_bInRotationAndViews = 0;
    EXPECT_TRUE(nestedReturned);
    EXPECT_LT(timer.elapsed(), 10000);

    // A shortened time-out: the views' build shows 6186 and leaves the projections empty.
    ResetEvent(dlg->m_hRawdataLoadingStatusEvent);
    dlg->m_dwRawDataWaitMs = 100;
    EXPECT_EQ(dlg->WaitForRawData(), CVexaLumoraDlg::RAW_DATA_TIMEOUT);
    theApp.m_szWorkupFolder = vx::test::SandboxRoot() + QStringLiteral("/empty-workup");
    dlg->LoadRotationAndViews(FALSE, FALSE);
    EXPECT_TRUE(MessageShown(vx::res::LoadString(6186)));
    EXPECT_EQ(dlg->m_Projections.m_psRawMatrixCC, nullptr);
    // Ready: no wait at all.
    SetEvent(dlg->m_hRawdataLoadingStatusEvent);
    EXPECT_EQ(dlg->WaitForRawData(), CVexaLumoraDlg::RAW_DATA_READY);
}

TEST_F(StudyLoad, ForeignStudyIsRefusedAndTheProgramStaysUsable)
{
    const QString shared = vx::test::SharedData(QStringLiteral("ct-head-phantom-philips-5mm"));
    if (vx::test::SharedDataMissing(shared))
        GTEST_SKIP() << "shared DICOM data not found at " << vx::test::SharedDataDir().toStdString();
    vx::test::EnsureDicomCodecs();
    const QString foreign = theApp.m_szImageRoot + QStringLiteral("/OTHER/20200101/ct");
    QDir().mkpath(foreign);
    for (const QString& name : QDir(shared).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(shared + u'/' + name, foreign + u'/' + name));

    ASSERT_TRUE(Open(foreign));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, vx::res::LoadString(5967) + QStringLiteral("\n\n") + foreign);
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
    EXPECT_FALSE(dlg->m_pWorkupLock);

    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(true, false, QStringLiteral("VX1")));
    theApp.m_abWorkupModified[0] = 0;
    ASSERT_TRUE(Open(folder));
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
}

// The 5 mm series of another maker, imported, opens with its values and is shown at true proportions.
TEST_F(StudyLoad, ImportedThickSliceSeriesOpensWithItsValuesAndTrueProportions)
{
    const QString shared = vx::test::SharedData(QStringLiteral("ct-head-phantom-philips-5mm"));
    if (vx::test::SharedDataMissing(shared))
        GTEST_SKIP() << "shared DICOM data not found at " << vx::test::SharedDataDir().toStdString();
    vx::test::EnsureDicomCodecs();
    struct Sink : IDicomImportSink {
        int last = -1;
        void PostStatus(int code, long) override { last = code; }
        void EntryFailed(const QString&, const QString&) override {}
    } sink;
    DicomImportInputs in;
    in.sourceFolder = shared;
    in.targetRoot = theApp.m_szImageRoot;
    in.entryPauseMs = 0;
    in.endPauseMs = 0;
    ASSERT_EQ(RunDicomImport(in, sink), 0);
    const QString day = theApp.m_szImageRoot + QStringLiteral("/PLASTIC/20150206");
    const QStringList series = QDir(day).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(series.size(), 1);

    ASSERT_TRUE(Open(day + u'/' + series.first()));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    // 28 slices 5 mm apart become the slices of 135 mm at the pixel spacing of 0.4512 mm.
    EXPECT_EQ(theApp.m_RawDataInfo.m_nStudySlices, 28);
    EXPECT_EQ(theApp.m_StudyInfo.m_nNumSlices, 300);
    EXPECT_DOUBLE_EQ(theApp.m_StudyInfo.m_dSliceThickness, theApp.m_StudyInfo.m_dVoxelSize);
    // The series holds -1024 .. 782; the volume's lowest value is kept at -1000 (air) at load.
    EXPECT_EQ(theApp.m_sVolumeMin, -1000);
    EXPECT_EQ(theApp.m_sVolumeMax, 782);
    // 512 pixels of 0.4512 mm across, 28 slices of 5 mm down the frontal pane: 231 mm by 140 mm.
    const QRect image = dlg->PaneImageRect(VS_AP);
    ASSERT_GT(image.width(), 0);
    EXPECT_NEAR(double(image.height()) / image.width(), (28 * 5.0) / (512 * 0.4512), 0.03);
}

// The program's own export, anonymised elsewhere with the toolkit's dcmodify (name, Patient ID, birth date and the
// UIDs changed) and imported into an empty image root, opens with the new patient on every text that names him: the
// information panel, the status strip and the study description, as the study list has it.
TEST_F(StudyLoad, AnonymisedExportOpensWithTheEditedPatient)
{
    const QString dcmodify = vx::test::Tool("dcmodify");
    if (dcmodify.isEmpty())
        GTEST_SKIP() << "dcmodify is not installed";
    vx::studygen::StudySpec spec = PhantomSpec(false, false, QStringLiteral("VX-ORIG"));
    spec.phantom.slices = 12;
    const QString original = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(original.isEmpty());
    dlg->CreateStatusControls();   // the status strip, made at the window's first paint
    // Opened once, the study keeps its information (naming the patient) in its LoadStatus, which the export takes.
    ASSERT_TRUE(Open(original));
    ASSERT_EQ(dlg->m_StudySummary.m_csPatientName, QStringLiteral("Phantom^Head"));
    ASSERT_EQ(theApp.m_pPatientNameText.GetWindowText(), QStringLiteral("Head Phantom"));
    dlg->UnloadDataset(FALSE);
    theApp.m_abWorkupModified[0] = 0;

    const QString medium = vx::test::SandboxRoot() + QStringLiteral("/exported");
    QDir().mkpath(medium);
    vx::test::WriteTestFile(vx::test::SandboxRoot() + QStringLiteral("/bin/Lumora"), "program");
    vx::test::WriteTestFile(vx::test::SandboxRoot() + QStringLiteral("/bin/autorun.sh"), "#!/bin/sh\n");
    ExportMediumInputs exportIn;
    exportIn.studies = {original};
    exportIn.destination = medium;
    exportIn.programPath = vx::test::SandboxRoot() + QStringLiteral("/bin/Lumora");
    exportIn.startFilePath = vx::test::SandboxRoot() + QStringLiteral("/bin/autorun.sh");
    const ExportConversionInputs conversion = ReadExportConversionInputs(QString(), false, ExportChoices());
    exportIn.convert = [conversion](const QString& folder) {
        ExportConversionInputs c = conversion;
        c.studyFolder = folder;
        return ConvertExportedStudy(c);
    };
    const ExportMediumResult exported = ExportMediumToFolder(exportIn);
    ASSERT_EQ(exported.status, ExportMediumStatus::Done) << exported.failure.toStdString();
    const QString exportedStudy = medium + u'/' + QDir(theApp.m_szImageRoot).relativeFilePath(original);
    ASSERT_TRUE(QFileInfo::exists(exportedStudy + QStringLiteral("/LoadStatus/StudyStatus.bin")));

    const QStringList files = QDir(exportedStudy).entryList({QStringLiteral("*.dcm")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    QStringList arguments = {QStringLiteral("-nb"), QStringLiteral("-gin"),
                             QStringLiteral("-m"), QStringLiteral("(0010,0010)=Edited^Name"),
                             QStringLiteral("-m"), QStringLiteral("(0010,0020)=ANON7"),
                             QStringLiteral("-m"), QStringLiteral("(0010,0030)=19800101"),
                             QStringLiteral("-m"), QStringLiteral("(0020,000D)=1.2.826.0.1.3680043.99.7"),
                             QStringLiteral("-m"), QStringLiteral("(0020,000E)=1.2.826.0.1.3680043.99.7.1")};
    for (const QString& file : files)
        arguments << exportedStudy + u'/' + file;
    QByteArray output;
    ASSERT_EQ(vx::test::RunTool(dcmodify, arguments, &output), 0) << output.toStdString();

    // Into an empty root.
    for (const QString& entry : QDir(theApp.m_szImageRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        ASSERT_TRUE(QFileInfo(theApp.m_szImageRoot + u'/' + entry).isDir()
                        ? QDir(theApp.m_szImageRoot + u'/' + entry).removeRecursively()
                        : QFile::remove(theApp.m_szImageRoot + u'/' + entry));
    struct Sink : IDicomImportSink {
        QStringList lines;
        int last = -1;
        void PostStatus(int code, long) override { last = code; }
        void EntryFailed(const QString& file, const QString& reason) override { lines << file + u' ' + reason; }
        void EntryNoted(const QString& file, const QString& note) override { lines << file + u' ' + note; }
    } sink;
    DicomImportInputs importIn;
    importIn.sourceFolder = medium;
    importIn.targetRoot = theApp.m_szImageRoot;
    importIn.entryPauseMs = importIn.endPauseMs = 0;
    ASSERT_EQ(RunDicomImport(importIn, sink), 0);
    EXPECT_EQ(sink.last, IMPORT_STATUS_DONE) << sink.lines.join(u'\n').toStdString();
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_TRUE(sink.lines[0].contains(QStringLiteral("imported as a series of another maker")))
        << sink.lines[0].toStdString();
    const QString imported = theApp.m_szImageRoot + QStringLiteral("/ANON7/20240115/1.2.826.0.1.3680043.99.7.1");
    ASSERT_TRUE(QFileInfo(imported).isDir());
    EXPECT_FALSE(QFileInfo::exists(imported + QStringLiteral("/LoadStatus/StudyStatus.bin")));

    ASSERT_TRUE(Open(imported));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_EQ(dlg->m_StudySummary.m_csPatientName, QStringLiteral("Edited^Name"));
    EXPECT_EQ(theApp.m_pPatientNameText.GetWindowText(), QStringLiteral("Name Edited"));
    EXPECT_EQ(theApp.m_StudyInfo.m_csPatientName, QStringLiteral("Edited^Name"));
    EXPECT_EQ(dlg->m_StudyText.m_szPatientId, QStringLiteral("ANON7"));
    EXPECT_EQ(dlg->m_StudyText.m_szBirthDate, QStringLiteral("19800101"));
}

// The extent (samples at or above half-way from the profile's lowest to its peak) of the run around `at` along a
// profile of `count` samples `step` apart.
int HalfPeakExtent(const short* image, int at, int count, int step, int position)
{
    const short peak = image[static_cast<std::ptrdiff_t>(at)];
    short low = peak;
    for (int i = std::max(0, position - 8); i <= std::min(count - 1, position + 8); ++i)
        low = std::min(low, image[static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(i - position) * step]);
    const int half = (peak + low) / 2;
    int extent = 1;
    for (int i = position - 1; i >= 0 && image[static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(i - position) * step] >= half; --i)
        ++extent;
    for (int i = position + 1; i < count && image[static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(i - position) * step] >= half; ++i)
        ++extent;
    return extent;
}

// A study whose slices are 2.5 times as thick as its pixels are wide opens with its slices at the pixel spacing: the
// volume is as high in slices as the study is in millimetres over the pixel spacing, a bead lies at its height, and
// the frontal view shows it as round as it is. The information panel's figures stay the study's own.
TEST_F(StudyLoad, ThickSliceStudyOpensWithSlicesAtThePixelSpacing)
{
    vx::studygen::StudySpec spec = PhantomSpec(false, false, QStringLiteral("VX-THICK"));
    spec.phantom.voxelSizeMm = 0.4;
    spec.phantom.sliceSpacingMm = 1.0;
    spec.phantom.slices = 30;
    // 16 mm below the top slice: slice 40 at 0.4 mm.
    spec.phantom.beadsMm = {{12.8, 12.8, 16.0}};
    const QString folder = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(Open(folder));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    // 29 mm from the top slice to the lowest: 73 slices 0.4 mm apart.
    const CStudyInfo& study = theApp.m_StudyInfo;
    EXPECT_EQ(study.m_nNumSlices, 73);
    EXPECT_EQ(theApp.m_nSlices.load(), 73);
    EXPECT_DOUBLE_EQ(study.m_dSliceThickness, 0.4);
    EXPECT_EQ(dlg->m_nSliceCount, 73);
    EXPECT_DOUBLE_EQ(dlg->m_StudySummary.m_dSliceThickness, 0.4);
    EXPECT_EQ(theApp.m_RawDataInfo.m_nStudySlices, 30);
    EXPECT_DOUBLE_EQ(theApp.m_RawDataInfo.m_dStudySliceThickness, 1.0);

    // The bead's brightest sample down its centre line lies at slice 40.
    short** slices = theApp.m_ppSlices.load();
    int brightest = 0;
    for (int z = 0; z < study.m_nNumSlices; ++z) {
        if (slices[z][32 * 64 + 32] > slices[brightest][32 * 64 + 32])
            brightest = z;
    }
    EXPECT_NEAR(brightest, 40, 1);

    // The frontal view (columns across, slices down): the bead as wide as it is high.
    const CPreviewProjections& p = dlg->m_Projections;
    ASSERT_EQ(p.m_nWidthAP, 64);
    ASSERT_EQ(p.m_nHeightAP, 73);
    int row = 40;
    int column = 32;
    for (int y = 36; y <= 44; ++y) {
        for (int x = 28; x <= 36; ++x) {
            if (p.m_psRawMatrixAP[y * 64 + x] > p.m_psRawMatrixAP[row * 64 + column]) {
                row = y;
                column = x;
            }
        }
    }
    const short* ap = p.m_psRawMatrixAP;
    const int wide = HalfPeakExtent(ap, row * 64 + column, 64, 1, column);
    const int high = HalfPeakExtent(ap, row * 64 + column, 73, 64, row);
    EXPECT_GE(wide, 3);
    EXPECT_LE(std::abs(wide - high), 1) << "bead " << wide << " columns wide and " << high << " rows high";

    // The next opening takes the study's summary from its cache, written for the study's files: the volume keeps its
    // slices, the cache its rows.
    dlg->UnloadDataset(FALSE);
    theApp.m_abWorkupModified[0] = 0;
    ASSERT_TRUE(Open(folder));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_EQ(theApp.m_StudyInfo.m_nNumSlices, 73);
    EXPECT_DOUBLE_EQ(theApp.m_StudyInfo.m_dSliceThickness, 0.4);
    EXPECT_EQ(dlg->m_nSliceCount, 73);
    EXPECT_EQ(static_cast<int>(dlg->m_aStudyInfoRows.size()), 30);
}

// A row of the study list: a study folder, or a file of raw frames or 2D images, with its file and data type.
struct ListedRow {
    QString path;
    QString fileType = QStringLiteral("CT");
    int dataType = 1;
};

// The root's study list snapshot with the rows of one patient; the snapshot's result.
int ListStudies(const QString& root, const QString& patientId, const QString& name, const std::vector<ListedRow>& rows)
{
    CPatientListItem patient;
    patient.m_szPatientName = name;
    patient.m_szPatientID = patientId;
    patient.m_szKey = MakePatientKey(patient.m_szPatientID, QString(), patient.m_szPatientName);
    CStudyListArray items;
    for (const ListedRow& row : rows) {
        CStudyListItem item;
        item.m_szPatientKey = patient.m_szKey;
        item.m_szFolder = row.path;
        item.m_szFileType = row.fileType;
        item.m_nDataType = row.dataType;
        items.push_back(item);
    }
    CStudyListSnapshot snapshot(root);
    QDir().mkpath(QFileInfo(snapshot.GetPath()).absolutePath());
    return snapshot.Save({patient}, items);
}

// Counts the open requests the command-line study posts.
class CountingMainWindow : public CVexaLumoraDlg {
public:
    int opened = 0;
    int opened2D = 0;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OPEN_SELECTED_STUDY) {
            ++opened;
            return 0;
        }
        if (message == WM_OPEN_SELECTED_STUDY_2D) {
            ++opened2D;
            return 0;
        }
        return CVexaLumoraDlg::OnMessage(message, wParam, lParam);
    }
};

// A study named on the command line opens as a click on its row opens it: a study folder through the load, a file
// that the list shows as a row of its own (raw CT frames without an extension, a 2D image) in the 2D window.
TEST_F(StudyLoad, CommandLineStudyIsOpenedOnceWhenTheListHasIt)
{
    const QString root = theApp.m_szImageRoot;
    const QString study = root + QStringLiteral("/P1/20240115/series");
    const QString raw = root + QStringLiteral("/P1/20240115/1.2.826.0.1.3680043.2.1125.7");
    const QString image = root + QStringLiteral("/P1/20240115/pan/PAN.dcm");
    const QString volumeFile = root + QStringLiteral("/P1/20240115/volume/CT1.dcm");
    QDir().mkpath(study);
    ASSERT_EQ(ListStudies(root, QStringLiteral("P1"), QStringLiteral("Smith^John"),
                          {{study}, {raw, QStringLiteral("RAW_CT"), 0}, {image, QStringLiteral("DX"), 3},
                           {volumeFile, QStringLiteral("CT"), 1}}),
              0);

    struct Case {
        QString path;
        int opened, opened2D;
    } cases[] = {
        {QStringLiteral("/mnt/elsewhere/Root/P1/20240115/series"), 1, 0},   // moved under the root and found
        {study, 1, 0},
        {QStringLiteral("P1/20240115/series"), 1, 0},
        {QStringLiteral("/mnt/elsewhere/Root/P2/20240115/series"), 0, 0},   // not in the list
        {raw, 0, 1},
        {image, 0, 1},
        {volumeFile, 1, 0},   // a file listed as a volume study opens as one, whatever its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::unique_ptr<CountingMainWindow> window = MakeWindow<CountingMainWindow>();
        ASSERT_TRUE(window->m_pStudyListDlg);
        theApp.m_szCommandLinePath = c.path;
        window->OpenCommandLineStudy();
        vx::test::PumpFor(100);
        EXPECT_EQ(window->opened, c.opened);
        EXPECT_EQ(window->opened2D, c.opened2D);
        theApp.m_szCommandLinePath.clear();
    }
}

TEST_F(StudyLoad, CommandLineStudyNotInTheListIsAwaitedOrRefusedWithItsReason)
{
    const QString root = theApp.m_szImageRoot;
    CStudyListSnapshot snapshot(root);
    QDir().mkpath(QFileInfo(snapshot.GetPath()).absolutePath());
    ASSERT_EQ(snapshot.Save({}, {}), 0);
    // A finished study folder of the root that the scan has not listed yet, one in another image root, one in no
    // image root, a folder that holds no study.
    const QString unlisted = root + QStringLiteral("/P7/20240115/series");
    const QString otherRoot = vx::test::SandboxRoot() + QStringLiteral("/OtherRoot");
    const QString inOtherRoot = otherRoot + QStringLiteral("/P9/20240115/series");
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/Elsewhere/P8/20240115/series");
    const QString plain = vx::test::SandboxRoot() + QStringLiteral("/plain");
    for (const QString& folder : {unlisted, inOtherRoot, outside, plain, otherRoot + QStringLiteral("/(ServerStatus)")})
        QDir().mkpath(folder);
    for (const QString& folder : {unlisted, inOtherRoot, outside})
        QFile(folder + QStringLiteral("/QuickDir7.bin")).open(QIODevice::WriteOnly);

    // A file of raw frames below the root that the list does not show yet (where the scan finds raw frames: in a day
    // folder), and one elsewhere that the scan never reads as raw frames.
    const QString rawFile = root + QStringLiteral("/P7/20240115/1.2.826.0.1.3680043.2.1125.8");
    const QString strayFile = root + QStringLiteral("/P7/20240115/series/notes");
    for (const QString& file : {rawFile, strayFile})
        QFile(file).open(QIODevice::WriteOnly);
    const QString nameInstead = vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NAME_INSTEAD), root);
    const QString rescan = vx::res::LoadString(IDS_COMMAND_LINE_RESCAN);
    const QString import = QStringLiteral("Tools > Import Study");
    const QString nameItsRoot = QStringLiteral("it lies in the image root %1,").arg(otherRoot);

    struct Case {
        QString path;
        const char* why;       // a part of the one message; null: no message (the program starts on the root's list)
        const QString* advice; // what the message says to do instead
    } cases[] = {
        {vx::test::SandboxRoot() + QStringLiteral("/nothing/here"), "there is no such folder or file", &nameInstead},
        {plain, "the study list does not hold it", &nameInstead},
        {rawFile, "did not hold it within 2 seconds", &rescan},
        {strayFile, "the study list does not hold it", &nameInstead},
        {inOtherRoot, "Name its image root as the second argument", &nameItsRoot},
        {outside, "lies in no image root", &import},
        {unlisted, "did not hold it within 2 seconds", &rescan},
        {root, nullptr, nullptr},
        {root + u'/', nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::unique_ptr<CountingMainWindow> window = MakeWindow<CountingMainWindow>();
        window->m_nCommandLineStudyWaitMs = 2000;
        shown.clear();
        theApp.m_szCommandLinePath = c.path;
        vx::ui::VirtualTime clock;   // the wait's timer runs out without the test waiting for it
        window->OpenCommandLineStudy();
        clock.Advance(3500);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->opened + window->opened2D, 0);
        EXPECT_EQ(theApp.m_bCommandLineStudyAwaited, 0) << "a startup picture no longer waits for it";
        theApp.m_szCommandLinePath.clear();
        if (!c.why) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, vx::res::LoadString(IDS_WARNING_CAPTION));
        EXPECT_TRUE(shown[0].text.contains(c.path)) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QLatin1String(c.why))) << shown[0].text.toStdString();
        for (const QString* advice : {&nameInstead, &rescan, &import, &nameItsRoot})
            EXPECT_EQ(shown[0].text.contains(*advice), advice == c.advice) << shown[0].text.toStdString();
        // An installed program has no run.sh to name.
        EXPECT_FALSE(shown[0].text.contains(QStringLiteral("run.sh"))) << shown[0].text.toStdString();
    }

    // Listed while it is awaited: opened once, without a message, as its row opens it (raw frames in the 2D window).
    const struct Late {
        ListedRow row;
        int CountingMainWindow::*opened;
    } late[] = {{{unlisted}, &CountingMainWindow::opened},
                {{rawFile, QStringLiteral("RAW_CT"), 0}, &CountingMainWindow::opened2D}};
    for (const Late& l : late) {
        SCOPED_TRACE(l.row.path.toStdString());
        ASSERT_EQ(snapshot.Save({}, {}), 0);
        std::unique_ptr<CountingMainWindow> window = MakeWindow<CountingMainWindow>();
        shown.clear();
        theApp.m_szCommandLinePath = l.row.path;
        vx::ui::VirtualTime clock;
        window->OpenCommandLineStudy();
        EXPECT_EQ(theApp.m_bCommandLineStudyAwaited, 1) << "a startup picture waits for it";
        clock.Advance(300);
        QCoreApplication::processEvents();
        ASSERT_EQ(ListStudies(root, QStringLiteral("P7"), QStringLiteral("Late^Study"), {l.row}), 0);
        clock.Advance(2500);
        EXPECT_TRUE(vx::test::PumpUntil([&] { return (*window).*l.opened != 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ((*window).*l.opened, 1);
        EXPECT_EQ(window->opened + window->opened2D, 1);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(theApp.m_bCommandLineStudyAwaited, 0);
        theApp.m_szCommandLinePath.clear();
    }
}

// A finished study folder below `root` that the list does not hold and cannot hold: a file has the name of the root's
// status folder. The study folder.
QString PutUnlistableStudy(const QString& root)
{
    const QString status = root + QStringLiteral("/(ServerStatus)");
    QDir(status).removeRecursively();
    QFile(status).open(QIODevice::WriteOnly);
    const QString unlisted = root + QStringLiteral("/P7/20240115/series");
    QDir().mkpath(unlisted);
    QFile(unlisted + QStringLiteral("/QuickDir7.bin")).open(QIODevice::WriteOnly);
    return unlisted;
}

// A study named on the command line that the list cannot hold because the image root's status folder cannot be
// opened (here a file has its name): one message at once, naming that folder and what is there, and no wait.
TEST_F(StudyLoad, CommandLineStudyThatCannotBeListedIsToldWhyAtOnce)
{
    const QString root = theApp.m_szImageRoot;
    const QString status = root + QStringLiteral("/(ServerStatus)");
    const QString unlisted = PutUnlistableStudy(root);

    std::unique_ptr<CountingMainWindow> window = MakeWindow<CountingMainWindow>();
    shown.clear();
    theApp.m_szCommandLinePath = unlisted;
    window->OpenCommandLineStudy();
    QCoreApplication::processEvents();
    EXPECT_EQ(theApp.m_bCommandLineStudyAwaited, 0);
    EXPECT_EQ(window->opened + window->opened2D, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, vx::Format(vx::res::LoadString(IDS_COMMAND_LINE_NOT_LISTABLE), unlisted,
                                        vx::store::ServerStatusFolderProblem(root, false)));
    EXPECT_TRUE(shown[0].text.contains(status + QStringLiteral(" is a file, not a folder"))) << shown[0].text.toStdString();
    EXPECT_FALSE(shown[0].text.contains(QStringLiteral("QuickObserverLock7.txt")));
    theApp.m_szCommandLinePath.clear();
    QFile::remove(status);
}

// Tells whether a paint of the window is under way.
class PaintWatchingWindow : public CVexaLumoraDlg {
public:
    bool painting = false;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        painting = true;
        CVexaLumoraDlg::paintEvent(e);
        painting = false;
    }
};

// The first paint of the shown window opens the command-line study; what it has to tell (here that the status folder
// is a file) is shown once that paint is over, never from inside it (a modal box there repaints the window within
// its own paint).
TEST_F(StudyLoad, TheCommandLineStudysMessageComesAfterTheFirstPaint)
{
    struct Screen {
        Screen() { vx::ui::SetScreenForTest(1280, 1024, 24); }
        ~Screen() { vx::ui::ResetSystemMetricsForTest(); }
    } screen;
    const QString root = theApp.m_szImageRoot;
    const QString status = root + QStringLiteral("/(ServerStatus)");
    const QString unlisted = PutUnlistableStudy(root);

    std::unique_ptr<PaintWatchingWindow> window = MakeWindow<PaintWatchingWindow>();
    std::vector<bool> duringPaint;
    answer = [&](const Interaction&) {
        duringPaint.push_back(window->painting);
        return IDOK;
    };
    shown.clear();
    theApp.m_szCommandLinePath = unlisted;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(vx::test::PumpUntil([&] { return !duringPaint.empty(); }, 5000));
    vx::test::PumpFor(200);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(status + QStringLiteral(" is a file, not a folder"))) << shown[0].text.toStdString();
    EXPECT_EQ(duringPaint, std::vector<bool>{false});
    theApp.m_szCommandLinePath.clear();
    window->UnloadDataset(FALSE);
    window.reset();
    QFile::remove(status);
}

TEST_F(StudyLoad, RelativeCommandLineStudyIsMadeAbsolute)
{
    const QString here = QDir::currentPath();
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/cwd");
    QDir().mkpath(folder + QStringLiteral("/Study"));
    ASSERT_TRUE(QDir::setCurrent(folder));
    EXPECT_EQ(CVexaLumoraApp::CommandLineStudyPath(QStringLiteral("Study")), folder + QStringLiteral("/Study"));
    EXPECT_EQ(CVexaLumoraApp::CommandLineStudyPath(QStringLiteral("./Study/")), folder + QStringLiteral("/Study"));
    // Nothing of that name here: a study path below the image root, as given.
    EXPECT_EQ(CVexaLumoraApp::CommandLineStudyPath(QStringLiteral("P1/20240115/series")),
              QStringLiteral("P1/20240115/series"));
    QDir::setCurrent(here);
}

TEST_F(StudyLoad, StudyFolderThatCannotBeWrittenIsSaidSoAndItsTextsComeFromItsFiles)
{
    vx::studygen::StudySpec spec = PhantomSpec(false, false, QStringLiteral("RO1"));
    const QString folder = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(folder.isEmpty());
    // The folder's summary file can be neither read nor written (a folder stands in its place), as in a
    // write-protected study folder.
    const QString quickDir = folder + QStringLiteral("/QuickDir7.bin");
    QFile::remove(quickDir);
    ASSERT_TRUE(QDir().mkpath(quickDir));
    ASSERT_TRUE(Open(folder));
    ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_TRUE(MessageShown(quickDir));
    EXPECT_TRUE(MessageShown(QStringLiteral("work-ups of this study cannot be saved")));
    EXPECT_EQ(dlg->m_StudyText.m_szPatientId, QStringLiteral("RO1"));
    EXPECT_FALSE(dlg->m_StudyText.m_szBirthDate.isEmpty());
}

TEST_F(StudyLoad, RefusedFolderIsToldOnceOverTheMainWindow)
{
    // The readers run on workers: the window tells on its own thread, once for each folder.
    vx::store::ForgetRefusedFolders();
    const QString folder = theApp.m_szImageRoot + QStringLiteral("/Other/20240115/series");
    const QString second = folder + QStringLiteral("2");
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            vx::store::ReportRefusedFolder(folder, QStringLiteral("its images come from another maker (Othermaker)"));
        vx::store::ReportRefusedFolder(second, QStringLiteral("its images carry no Corvane header checksum"));
    });
    worker.join();
    vx::test::PumpFor(600);
    // Both in one message, each once.
    ASSERT_EQ(shown.size(), 1u);
    const QString text = shown[0].text;
    EXPECT_EQ(text.count(folder + QStringLiteral(": its images come from another maker (Othermaker)")), 1)
        << text.toStdString();
    EXPECT_TRUE(text.contains(second + QStringLiteral(": its images carry no Corvane header checksum")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Import Study\"")));
    // Gone with the window: nobody is told.
    dlg->UnloadDataset(FALSE);
    dlg.reset();
    vx::store::ReportRefusedFolder(folder + QStringLiteral("3"), QStringLiteral("x"));
    vx::test::PumpFor(100);
    EXPECT_EQ(shown.size(), 1u);
}

// The study folder renamed away (another user's tool moving it out of the root) after "Create New Workup" of a save
// chosen from a pane's menu, while its name is typed: Return saves nothing and makes nothing, neither at the study's
// path nor above it, removes the work-up folder it had made inside the moved study, and says that the work-up was not
// saved. Moved back, the study lies at its path again with no empty work-up listed, and opens.
TEST_F(StudyLoad, ANewWorkupConfirmedWhileTheStudyFolderIsAwayMakesNothing)
{
    struct Screen {
        Screen() { vx::ui::SetScreenForTest(1920, 1080, 24); }
        ~Screen() { vx::ui::ResetSystemMetricsForTest(); }
    } screen;
    dlg.reset();
    dlg = MakeWindow<CVexaLumoraDlg>();
    const QString root = theApp.m_szImageRoot;
    const QString folder = vx::test::WriteGeneratedStudy(PhantomSpec(false, false, QStringLiteral("VX12")));
    ASSERT_FALSE(folder.isEmpty());
    const QString away = vx::test::SandboxRoot() + QStringLiteral("/moved-away");
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->OnFirstPaint();
    answer = [](const Interaction& in) {
        return (in.flags & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;   // the changed work-up is not saved on a new open
    };
    ASSERT_TRUE(Open(folder));
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg->m_bPanSettled && !dlg->m_pPanoWorker && !dlg->m_bPanInProgress; },
                                    kLoadTimeoutMs));
    ASSERT_TRUE(dlg->m_pWorkupLock && dlg->m_pWorkupLock->IsHeld());

    std::map<QString, QByteArray> rootWhenAway;
    bool typed = false;
    answer = [&](const Interaction& in) -> int {
        if (in.kind == Interaction::Kind::PopupMenu) {
            EXPECT_TRUE(in.items.contains(QStringLiteral("35218 Save This Workup"))) << in.items.join(u'|').toStdString();
            return CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND;
        }
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            select->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(select));
            auto* create = qobject_cast<QAbstractButton*>(select->GetDlgItemWidget(5298));
            EXPECT_NE(create, nullptr);
            if (create)
                QTest::mouseClick(create, Qt::LeftButton);
            return 0;
        }
        if (auto* ask = dynamic_cast<CAskWorkupNameDialog*>(in.window)) {
            ask->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(ask));
            auto* edit = qobject_cast<QLineEdit*>(ask->GetDlgItemWidget(5184));
            EXPECT_NE(edit, nullptr);
            if (!edit)
                return IDCANCEL;
            EXPECT_TRUE(QFileInfo(vx::workup::WorkupFolderPath(folder, 1)).isDir()) << "made for the new work-up";
            QTest::keyClicks(edit, QStringLiteral("Planned"));
            typed = QDir().rename(folder, away);
            rootWhenAway = TreeBytes(root);
            QTest::keyClick(edit, Qt::Key_Return);
            return 0;
        }
        return IDOK;
    };
    shown.clear();
    const QRect axial = dlg->PaneWindowRect(VS_CC);
    QWindow* window = dlg->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = window->mapFromGlobal(dlg->mapToGlobal(axial.center()));
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !MessageBoxes(shown).empty(); }, 5000));
    vx::test::PumpFor(300);
    ASSERT_TRUE(typed);

    // Nothing made at the study's path or above it (the master's (ServerStatus) alone may take the study's delete
    // message), and nothing left of the new work-up in the study where it went.
    EXPECT_FALSE(QFileInfo::exists(folder));
    QStringList changed = TreeChanges(rootWhenAway, TreeBytes(root));
    changed.removeIf([](const QString& c) { return c.contains(QStringLiteral("/(ServerStatus)")); });
    EXPECT_EQ(changed, QStringList());
    EXPECT_FALSE(QFileInfo::exists(away + QStringLiteral("/LoadStatus/Workup001")));
    const std::vector<Interaction> boxes = MessageBoxes(shown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(vx::Format(vx::res::LoadString(IDS_WORKUP_NOT_SAVED_STUDY_AWAY), folder)))
        << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].caption, vx::res::LoadString(IDS_WARNING_CAPTION));
    EXPECT_EQ(theApp.m_abWorkupModified[0], 1) << "the changes stay to be saved";

    // Moved back with mv: at its path again, with its working copy and no empty work-up; it opens.
    ASSERT_TRUE(QDir().rename(away, folder));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/") + QFileInfo(folder).fileName()));
    EXPECT_EQ(vx::workup::ListWorkupFolders(folder, true).folders, QStringList{vx::workup::WorkupFolderPath(folder, 0)});
    answer = [](const Interaction& in) { return (in.flags & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK; };
    ASSERT_TRUE(Open(folder));
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
    EXPECT_EQ(theApp.m_szStudyFolder, folder);
}

// A file in the place of the image root's status folder keeps every workstation from being master: the status
// strip's sentence about it is read whole at the main window's usual widths (the screen's, 1440 to 2560 pixels), beside
// the version where there is room, and the full text, with the folder and what to do, is the strip's tooltip and the
// box of a click on it.
TEST_F(StudyLoad, TheStatusFoldersSentenceIsReadWholeInTheStripAndInFullOnAClick)
{
    const QString status = theApp.m_szImageRoot + QStringLiteral("/(ServerStatus)");
    QDir(status).removeRecursively();
    {
        QFile blocker(status);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    theApp.m_szVersionText = QStringLiteral("3.10.120.4071");   // as long as a release's
    const QString version = vx::res::LoadString(IDS_VERSION) + u' ' + theApp.m_szVersionText;
    for (const int width : {1440, 1600, 1920, 2560}) {
        SCOPED_TRACE(width);
        struct Screen {
            explicit Screen(int w) { vx::ui::SetScreenForTest(w, 1080, 24); }
            ~Screen() { vx::ui::ResetSystemMetricsForTest(); }
        } screen(width);
        dlg.reset();
        dlg = MakeWindow<CVexaLumoraDlg>();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->OnFirstPaint();
        QWidget* label = dlg->GetDlgItemWidget(5314);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(vx::test::PumpUntil([&] { return !dlg->m_szDatabaseSummary.isEmpty(); }, 30000));
        vx::test::PumpFor(100);
        const QString full = dlg->m_szDatabaseSummary;
        EXPECT_TRUE(full.contains(QDir::toNativeSeparators(status) + QStringLiteral(" is a file, not a folder")))
            << full.toStdString();
        EXPECT_TRUE(full.contains(QStringLiteral("until it is mended, as a folder that every workstation of the image "
                                                 "root may write.")))
            << full.toStdString();

        const QString strip = dlg->GetDlgItemText(5314);
        EXPECT_TRUE(strip.endsWith(QStringLiteral("Study list not updated: status folder unusable (click here)")))
            << strip.toStdString();
        EXPECT_EQ(strip.startsWith(version), width >= 1600) << strip.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(strip), label->contentsRect().width()) << strip.toStdString();
        EXPECT_EQ(label->toolTip(), full);

        shown.clear();
        vx::test::ClickThroughWindow(label, Qt::LeftButton, label->rect().center());
        const std::vector<Interaction> boxes = MessageBoxes(shown);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, full);
        EXPECT_EQ(boxes[0].caption, vx::res::LoadString(IDS_WARNING_CAPTION));
    }
}


} // namespace
