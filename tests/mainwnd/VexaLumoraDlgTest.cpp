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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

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

TEST_F(MainWindowTest, WorkupFoldersAreListedInTheirNumbersOrder)
{
    const QString study = vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115/series");
    QStringList folders;
    // A study folder that is not there is not made: its work-ups cannot be listed.
    EXPECT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), -1);
    EXPECT_FALSE(QFileInfo::exists(study));
    ASSERT_TRUE(QDir().mkpath(study));
    EXPECT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), 0);
    const QString base = study + QStringLiteral("/LoadStatus/Workup");
    EXPECT_EQ(folders, QStringList{base + QStringLiteral("000")});
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("000")).isDir());

    // A work-up behind a gap (a renumbering that failed half-way) is still listed; no folder is made for the gap.
    for (const char* n : {"001", "002", "004"})
        QDir().mkpath(base + QString::fromLatin1(n));
    EXPECT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), 3);
    EXPECT_EQ(folders, (QStringList{base + "000", base + "001", base + "002", base + "004"}));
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
    // The picture goes through the main window's grey table.
    CVexaLumoraDlg main;
    main.m_pLookupTable = new BYTE[256];
    for (int i = 0; i < 256; ++i)
        main.m_pLookupTable[i] = static_cast<BYTE>(255 - i);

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
    // The client area is centred on the display; the frame lies around it.
    EXPECT_EQ(window->geometry().topLeft(), QPoint((1000 - kColumns / 2) / 2, (800 - kRows / 2) / 2));
    EXPECT_EQ(preview->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);

    reader.ShowLoadPreview(3);   // not every slice
    reader.ShowLoadPreview(5);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return !window->GetImage().isNull(); }));
    EXPECT_EQ(preview->m_nSlicesShown.load(), 1);
    // The loader puts each slice into the value scale as it arrives: the preview adds no intercept of its own.
    QImage expected(CWorkerThreadShowAnImage::DisplaySize(kColumns, kRows), QImage::Format_RGB32);
    expected.fill(Qt::black);
    CWorkerThreadShowAnImage::RenderSlice(theApp.m_ppSlices[5], kColumns, kRows, 0, main.m_pLookupTable, expected);
    EXPECT_EQ(window->GetImage().size(), QSize(8, 8));
    EXPECT_EQ(window->GetImage(), expected);

    reader.CloseLoadPreview();
    EXPECT_EQ(reader.m_pLoadPreviewThread, nullptr);
    EXPECT_FALSE(window);   // the window went with its thread
}

TEST_F(MainWindowTest, LoadingPreviewThatNeverGotReadyDoesNotHoldTheReaderUp)
{
    // The reader ends before the preview's thread has ever run: its stop waits a bounded time and frees the worker.
    CWorkerThreadDicomRead reader;
    auto* preview = new CWorkerThreadShowAnImage(WorkerThreadProc);
    ASSERT_TRUE(preview->CreateThread(CREATE_SUSPENDED));
    preview->m_hUpdateEvent = CreateEvent(nullptr, TRUE, FALSE);
    reader.m_pLoadPreviewThread = preview;
    QElapsedTimer timer;
    timer.start();
    reader.CloseLoadPreview();
    EXPECT_LT(timer.elapsed(), 10500);
    EXPECT_EQ(reader.m_pLoadPreviewThread, nullptr);
}

TEST_F(MainWindowTest, PreviewBufferIsHalfTheSliceRaisedToMultiplesOf4)
{
    struct Case {
        int columns, rows, width, height;
    } cases[] = {{512, 512, 256, 256}, {500, 500, 252, 252}, {513, 513, 260, 260}, {16, 12, 8, 8}, {1, 1, 4, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(CWorkerThreadShowAnImage::DisplaySize(c.columns, c.rows), QSize(c.width, c.height)) << c.columns;

    BYTE identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<BYTE>(i);
    // An odd size writes its last sample into the buffer, not past it (checked by the address sanitizer too).
    for (int size : {513, 500}) {
        SCOPED_TRACE(size);
        std::vector<std::int16_t> slice(static_cast<std::size_t>(size) * size, 2100);
        QImage display(CWorkerThreadShowAnImage::DisplaySize(size, size), QImage::Format_RGB32);
        display.fill(QColor(1, 2, 3));
        CWorkerThreadShowAnImage::RenderSlice(slice.data(), size, size, 0, identity, display);
        const int written = (size + 1) / 2;
        EXPECT_EQ(qGray(display.pixel(written - 1, written - 1)), 255);
        if (written < display.width()) {
            // The pixels beyond the slice keep what they held.
            EXPECT_EQ(display.pixel(written, 0), QColor(1, 2, 3).rgb());
            EXPECT_EQ(display.pixel(0, written), QColor(1, 2, 3).rgb());
        }
    }
}

TEST_F(MainWindowTest, PreviewGreyScaleIsAFixedWindowThroughTheTable)
{
    struct Case {
        int value, index;
    } cases[] = {{-3000, 0}, {-1965, 0}, {-1964, 1}, {20, 128}, {2004, 254}, {2005, 255}, {30000, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(CWorkerThreadShowAnImage::LookupIndex(c.value), c.index) << c.value;
    // Every sample value gets the entry of the window's formula worked in floating point.
    int differing = 0;
    for (int v = -32768; v <= 32767; ++v) {
        const double exact = std::trunc((v + 1980) * 256.0 / 4000.0);
        const int expected = exact > 254 ? 255 : exact < 1 ? 0 : static_cast<int>(exact);
        differing += CWorkerThreadShowAnImage::LookupIndex(v) != expected;
    }
    EXPECT_EQ(differing, 0);

    BYTE table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<BYTE>(i / 2);
    // Every second sample of every second row; the offset is added as a 16-bit value.
    const std::int16_t samples[4 * 2] = {-1965, 100, 2005, 100, 100, 100, 100, 100};
    QImage display(CWorkerThreadShowAnImage::DisplaySize(4, 2), QImage::Format_RGB32);
    display.fill(Qt::black);
    CWorkerThreadShowAnImage::RenderSlice(samples, 4, 2, 0, table, display);
    EXPECT_EQ(qGray(display.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(display.pixel(1, 0)), 127);
    CWorkerThreadShowAnImage::RenderSlice(samples, 4, 2, 1, table, display);
    EXPECT_EQ(qGray(display.pixel(0, 0)), 0);   // -1964 is entry 1, which this table makes 0 too
    // Nothing without a table.
    display.fill(Qt::white);
    CWorkerThreadShowAnImage::RenderSlice(samples, 4, 2, 0, nullptr, display);
    EXPECT_EQ(qGray(display.pixel(0, 0)), 255);
}

TEST_F(MainWindowTest, PreviewPaintIsCentredInMultiplesOf4)
{
    struct Case {
        QSize client, picture;
        QRect area, target;
    } cases[] = {
        {{256, 256}, {256, 256}, {0, 0, 256, 256}, {0, 0, 256, 256}},
        {{259, 130}, {256, 256}, {0, 0, 256, 128}, {64, 0, 128, 128}},   // shrunk, then centred
        {{250, 250}, {124, 124}, {0, 0, 248, 248}, {0, 0, 248, 248}},
        {{101, 203}, {64, 32}, {0, 0, 100, 200}, {0, 74, 100, 52}},   // 100 x 50 raised to 100 x 52
    };
    for (const Case& c : cases) {
        QRect area, target;
        CShowAnImageInPreviewDlg::PaintPlacement(c.client, c.picture, area, target);
        EXPECT_EQ(area, c.area);
        EXPECT_EQ(target, c.target);
    }
}

} // namespace
