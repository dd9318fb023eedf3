// The main window's services for the loaders: its event and registration, the 3D partner program's mappings, the
// work-up folders, the window/level reset, the fatal end of the program after a study with a missing slice, and the
// "Loading..." preview.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "mainwnd/WorkerThreadShowAnImage.h"
#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "resources/Resources.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "volume/WorkerThreadDicomRead.h"
#include "app/WorkerThreadGetRawData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { vx::test::ResetApplicationState(); }
    void TearDown() override { vx::test::ResetApplicationState(); }
};

bool Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

TEST_F(MainWindowTest, ConstructionOpensTheLoadEventAndRegistersTheWindow)
{
    theApp.m_bLimitAxialSlab = 1;
    {
        CVexaLumoraDlg dlg;
        EXPECT_EQ(CVexaLumoraDlg::GetMainWindow(), &dlg);
        EXPECT_EQ(theApp.m_bLimitAxialSlab, 0);
        // Signalled: no load runs. Others open the same event by its name.
        EXPECT_EQ(WaitForSingleObject(dlg.m_hRawdataLoadingStatusEvent, 0), WAIT_OBJECT_0);
        ResetEvent(dlg.m_hRawdataLoadingStatusEvent);
        HANDLE other = CreateEvent(nullptr, TRUE, TRUE, QString::fromUtf16(kRawdataLoadingStatusEventName));
        EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
        CloseHandle(other);
    }
    EXPECT_EQ(CVexaLumoraDlg::GetMainWindow(), nullptr);
}

TEST_F(MainWindowTest, FreeingTheVolumeClosesThePartnerProgramsMappings)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(theApp.AllocVolumeSlices(2, 2, 2));
    dlg.m_pKiroShare = std::make_unique<CKiroShare>();
    ASSERT_EQ(dlg.m_pKiroShare->Create(LumoraStudyRecord{}, theApp.m_ppSlices.load(), 2, 2, 2),
              CKiroShare::Result::Created);
    const QString first = vx::SharedMemoryFolder() + CKiroShare::ObjectName(dlg.m_pKiroShare->Prefix(), 0);
    const QString last = vx::SharedMemoryFolder() + CKiroShare::ObjectName(dlg.m_pKiroShare->Prefix(), 2);
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(last));
    EXPECT_FALSE(dlg.IsKiroRunning());
    theApp.FreeVolumeSlices();
    EXPECT_EQ(dlg.m_pKiroShare, nullptr);
    EXPECT_FALSE(QFileInfo::exists(first));   // removed
    EXPECT_FALSE(QFileInfo::exists(last));
}

TEST_F(MainWindowTest, WorkupFoldersAreNumberedWithoutGaps)
{
    const QString study = vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115/series");
    QStringList folders;
    EXPECT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), 0);
    const QString base = study + QStringLiteral("/LoadStatus/Workup");
    EXPECT_EQ(folders, QStringList{base + QStringLiteral("000")});
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("000")).isDir());

    for (const char* n : {"001", "002", "004"})
        QDir().mkpath(base + QString::fromLatin1(n));
    EXPECT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), 2);
    EXPECT_EQ(folders, (QStringList{base + "000", base + "001", base + "002"}));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("003")));

    // Clearing keeps the work-up information file and the folder when asked, else removes both.
    ASSERT_TRUE(Touch(base + QStringLiteral("001/WUInfo.bin")));
    ASSERT_TRUE(Touch(base + QStringLiteral("001/PreviewScreen.bin")));
    ASSERT_TRUE(Touch(base + QStringLiteral("002/WUInfo.bin")));
    CVexaLumoraDlg::ClearWorkupFolder(base + QStringLiteral("001"), TRUE);
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("001/WUInfo.bin")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("001/PreviewScreen.bin")));
    CVexaLumoraDlg::ClearWorkupFolder(base + QStringLiteral("002"), FALSE);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("002")));
}

TEST_F(MainWindowTest, ResetWindowLevelTakesTheContextViewsPreset)
{
    CVexaLumoraDlg dlg;
    theApp.ResetViewModes();
    theApp.m_aWindowLevel[VS_CC].Pair(VIEW_MODE_MIP, VIEW_JAW_MANDIBLE) = {1, 1};
    dlg.m_nContextViewSlot = VS_CC;   // MIP, mandible after the reset
    dlg.OnResetWindowLevel();
    const WindowLevelPair pair = theApp.m_aWindowLevel[VS_CC].Pair(VIEW_MODE_MIP, VIEW_JAW_MANDIBLE);
    EXPECT_EQ(pair.sWindow, 4500);
    EXPECT_EQ(pair.sLevel, 1100);

    // A slot without a preset, and no context view, change nothing.
    theApp.m_aWindowLevel[VS_IMPLANT3D].Pair(0, 0) = {7, 7};
    dlg.m_nContextViewSlot = VS_IMPLANT3D;
    dlg.OnResetWindowLevel();
    dlg.m_nContextViewSlot = -1;
    dlg.OnResetWindowLevel();
    EXPECT_EQ(theApp.m_aWindowLevel[VS_IMPLANT3D].Pair(0, 0).sWindow, 7);
}

TEST_F(MainWindowTest, StudyWithAMissingSliceEndsTheProgramWithExitCode156)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 8;
    spec.phantom.threads = 2;
    spec.gapAtSlice = 4;
    const QString folder = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(folder.isEmpty());

    CVexaLumoraDlg dlg;
    EXPECT_FALSE(dlg.EndModalLoopOnFatalExit());   // nothing asked for yet

    // The raw-data worker meets the gap: both messages, no volume, the request for the end.
    theApp.m_szStudyFolder = folder;
    {
        vx::test::ScriptedUi ui;
        ui.Answer(IDOK);
        ui.Answer(IDOK);
        auto* worker = new CWorkerThreadGetRawData(WorkerThreadProc);
        ASSERT_TRUE(worker->CreateThread());
        EXPECT_EQ(WaitForSingleObject(worker->m_hThread, 60000), WAIT_OBJECT_0);
        DeleteWorkerThread(worker);
        ASSERT_EQ(ui.Count(), 2u);
        EXPECT_EQ(ui.Shown()[0].caption, QStringLiteral("VexaLumora Error"));
        EXPECT_EQ(ui.Shown()[1].text, QStringLiteral("VexaLumora will now exit and needs to be restarted."));
    }
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
    EXPECT_EQ(theApp.GetFatalExitRequest(), 156);

    // The main window's modal loop ends with the program's exit code.
    static constexpr vx::res::DialogTemplate kMainWindowForTest{CVexaLumoraDlg::IDD, u"VexaLumora", 200, 120,
                                                                u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION, {}};
    vx::res::RegisterDialogTemplate(&kMainWindowForTest);
    // Presses nothing: ends the main window's modal loop through the fatal-exit call, as its load polling will.
    BOOL ended = FALSE;
    INT_PTR result = 0;
    {
        vx::test::ScriptedUi poller([&](const vx::ui::Interaction& in) {
            vx::ui::Answer answer;
            answer.code = 0;
            if (in.kind == vx::ui::Interaction::Kind::Modal)
                ended = dlg.EndModalLoopOnFatalExit();
            return answer;
        });
        result = dlg.DoModal();
    }
    vx::res::UnregisterDialogTemplate(CVexaLumoraDlg::IDD);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 156);
}

TEST_F(MainWindowTest, LoadingPreviewShowsEveryFifthSliceAtHalfSize)
{
    constexpr int kColumns = 16, kRows = 12;
    ASSERT_TRUE(theApp.AllocVolumeSlices(10, kColumns, kRows));
    theApp.m_nLoadedColumns = kColumns;
    theApp.m_nLoadedRows = kRows;
    theApp.m_nScreenWidth = 1000;
    theApp.m_nScreenHeight = 800;
    for (int z = 0; z < 10; ++z)
        for (int i = 0; i < kColumns * kRows; ++i)
            theApp.m_ppSlices[z][i] = static_cast<short>(z * 300 + i * 10);

    CWorkerThreadDicomRead reader;
    reader.m_sRescaleIntercept = -1000;
    reader.ShowLoadPreview(0);   // starts the thread, shows nothing
    auto* preview = static_cast<CWorkerThreadShowAnImage*>(reader.m_pLoadPreviewThread);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(vx::test::PumpUntil([&] {
        HANDLE ready = preview->m_hReadyEvent.load();
        return ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    }));
    QPointer<CShowAnImageInPreviewDlg> window = preview->m_pDlg;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Loading..."));
    EXPECT_EQ(window->size(), QSize(kColumns / 2, kRows / 2));
    EXPECT_EQ(window->x(), (1000 - kColumns / 2) / 2);
    EXPECT_EQ(preview->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);

    reader.ShowLoadPreview(3);   // not every slice
    reader.ShowLoadPreview(5);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !window->GetImage().isNull(); }));
    EXPECT_EQ(preview->m_nSlicesShown.load(), 1);
    // The loader puts each slice into the value scale as it arrives: the preview adds no intercept of its own.
    EXPECT_EQ(window->GetImage(), CWorkerThreadShowAnImage::RenderSlice(theApp.m_ppSlices[5], kColumns, kRows, 0));

    reader.CloseLoadPreview();
    EXPECT_EQ(reader.m_pLoadPreviewThread, nullptr);
    EXPECT_FALSE(window);   // the window went with its thread
}

TEST_F(MainWindowTest, PreviewPictureIsHalfTheSliceInGrey)
{
    const short samples[4 * 2] = {0, 100, 4000, 4000, 2000, 2000, -5, -5};
    const QImage image = CWorkerThreadShowAnImage::RenderSlice(samples, 4, 2, -1000);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(qGray(image.pixel(0, 0)), 0);     // -1000: black
    EXPECT_EQ(qGray(image.pixel(1, 0)), 255);   // 3000: white
}

} // namespace
