// The panoramic step of the main window: the method dialog, the automatic curve's run and its failure, the panoramic
// worker's run and its end, the arrow-key arch edit, the manual arches and the arch services. The volumes are filled
// directly into the application object; the dialogs are answered by a scripted user.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Format.h"
#include "platform/Sync.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/VirtualTime.h"
#include "platform/ui/Wnd.h"
#include "screens/implant/WorkerThreadGetPano.h"
#include "screens/implant/model/PanoImage.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/preview/PanSelectDlg.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using vx::ui::Interaction;

// Records the commands it receives, in order.
class CommandLog : public CWnd {
public:
    std::vector<UINT> commands;

protected:
    BOOL OnCommand(UINT id, UINT code) override
    {
        if (code == 0)
            commands.push_back(id);
        return TRUE;
    }
};

// The slices and the study records of a volume of `columns` x `rows` x `slices` in theApp.
bool AllocVolume(int columns, int rows, int slices, double voxel, double thickness)
{
    if (!theApp.AllocVolumeSlices(slices, columns, rows))
        return false;
    CStudyInfo& s = theApp.m_StudyInfo;
    s.m_nColumns = columns;
    s.m_nRows = rows;
    s.m_nNumSlices = slices;
    s.m_dVoxelSize = voxel;
    s.m_dColumnSpacing = voxel;
    s.m_dSliceThickness = thickness;
    s.m_sMinValue = -1000;
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    return true;
}

// A volume of `columns` x `rows` x `slices` into theApp, every sample from `value`.
void LoadVolume(int columns, int rows, int slices, double voxel, double thickness,
                const std::function<short(int, int, int)>& value)
{
    ASSERT_TRUE(AllocVolume(columns, rows, slices, voxel, thickness));
    short** slicesOut = theApp.m_ppSlices.load();
    for (int z = 0; z < slices; ++z)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                slicesOut[z][y * columns + x] = value(x, y, z);
}

// A generated phantom into theApp, slice by slice.
void LoadPhantom(const vx::studygen::PhantomVolume& phantom)
{
    ASSERT_TRUE(AllocVolume(phantom.columns, phantom.rows, phantom.slices, phantom.voxelSizeMm, phantom.sliceSpacingMm));
    short** slicesOut = theApp.m_ppSlices.load();
    for (int z = 0; z < phantom.slices; ++z)
        std::memcpy(slicesOut[z], phantom.Slice(z), sizeof(short) * std::size_t(phantom.columns) * phantom.rows);
}

// Soft tissue only: a body of 40 in air, no bone.
short SoftTissue(int x, int y, int, int columns)
{
    return std::hypot(x - columns / 2.0, y - columns / 2.0) < columns * 0.4 ? 40 : -1000;
}

// A half ring of a toothless jaw's body (radii 30..50 px: cortical plates 3 px thick around marrow) in front of
// (64, 70) on 128 x 128 slices, its lower border above the last 4 of 40 slices.
short HalfRing(int x, int y, int z)
{
    const double d = std::hypot(x - 64.0, y - 70.0);
    return z < 36 && y < 70 && d >= 30 && d <= 50 ? (d > 33 && d < 47 ? 500 : 1400) : 40;
}

class PanoramicStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szStudyFolder = vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115/series");
        ASSERT_TRUE(QDir().mkpath(theApp.m_szStudyFolder));
        QStringList folders;
        ASSERT_GE(CVexaLumoraDlg::GetWorkupFolders(theApp.m_szStudyFolder, folders), 0);
        theApp.m_szWorkupFolder = folders.first();
        theApp.m_nDisplayBytesPerPixel = 4;
        theApp.ResetViewModes();
        for (const char* key : {"PanMethod", "ZCFMinHeightMm", "ZCFMinDiameterMm"})
            theApp.WriteProfileInt(QStringLiteral("Defaults"), QString::fromLatin1(key), 0);
    }
    void TearDown() override { vx::test::ResetApplicationState(); }

    static void SetDefaultMethod(int method)
    {
        theApp.WriteProfileInt(QStringLiteral("Defaults"), QStringLiteral("PanMethod"), method);
    }
    static CPanSelectDlg* DialogOf(const Interaction& in) { return dynamic_cast<CPanSelectDlg*>(in.window); }
};

TEST_F(PanoramicStepTest, MethodDialogChoosesStartsAndCancels)
{
    // The profile's method, clamped.
    struct Clamp {
        int stored;
        BOOL zavrin;
        int method;
    };
    for (const Clamp& c : {Clamp{7, TRUE, 3}, Clamp{-2, TRUE, 0}, Clamp{0, FALSE, 1}, Clamp{2, FALSE, 2}}) {
        SetDefaultMethod(c.stored);
        CPanSelectDlg dlg(nullptr, FALSE, c.zavrin);
        EXPECT_EQ(dlg.m_nDefaultMethod, c.method) << c.stored;
    }

    CommandLog parent;
    const auto runDialog = [&](int defaultMethod, BOOL atOnce, const vx::test::ScriptedUi::Handler& handler,
                               BYTE rotated = 0) {
        SetDefaultMethod(defaultMethod);
        parent.commands.clear();
        vx::test::ScriptedUi ui(handler);
        CPanSelectDlg dlg(&parent, atOnce, TRUE);
        dlg.m_bVolumeRotated = rotated;
        const INT_PTR result = dlg.DoModal();
        vx::test::PumpUntil([] { return false; }, 20);
        return std::make_pair(result, ui.Shown());
    };
    const auto never = [](const Interaction&) {
        ADD_FAILURE() << "the dialog was shown";
        return vx::test::Code(IDCANCEL);
    };

    // No volume: "None" at once, never shown.
    auto [noVolume, shownNoVolume] = runDialog(1, FALSE, never);
    EXPECT_EQ(noVolume, IDOK);
    EXPECT_EQ(parent.commands, std::vector<UINT>{6287});

    LoadVolume(16, 16, 4, 1.0, 1.0, [](int, int, int) { return short(0); });
    // Started at once with the manual default: 6284, never shown.
    auto [manual, shownManual] = runDialog(2, TRUE, never);
    EXPECT_EQ(manual, IDOK);
    EXPECT_EQ(parent.commands, std::vector<UINT>{6284});
    EXPECT_TRUE(shownManual.empty());

    // The automatic curve started at once: a progress box that clamps its progress; Cancel stops the run (6285 again,
    // not 6287).
    int barAfterHigh = -1, barAfterLow = -1;
    bool choicesHidden = false;
    auto [zavrin, shownZavrin] = runDialog(0, TRUE, [&](const Interaction& in) {
        CPanSelectDlg* dlg = DialogOf(in);
        CProgressCtrl bar(dlg->GetDlgItemWidget(CPanSelectDlg::ID_PROGRESS));
        dlg->SendMessage(CPanSelectDlg::WM_ZAVRIN_PROGRESS, WPARAM(150), 0);
        barAfterHigh = bar.GetPos();
        dlg->SendMessage(CPanSelectDlg::WM_ZAVRIN_PROGRESS, static_cast<WPARAM>(-5), 0);
        barAfterLow = bar.GetPos();
        choicesHidden = dlg->GetDlgItemWidget(6291)->isHidden() && dlg->GetDlgItemWidget(IDOK)->isHidden()
                        && !dlg->GetDlgItemWidget(CPanSelectDlg::ID_PROGRESS)->isHidden()
                        && !dlg->GetDlgItem(IDOK).IsWindowEnabled() && dlg->GetDlgItem(IDCANCEL).IsWindowEnabled();
        EXPECT_EQ(dlg->GetWindowText(), QString::fromUtf8("Computing Zavrin™"));
        return vx::test::Code(IDCANCEL);
    });
    EXPECT_EQ(zavrin, IDCANCEL);
    EXPECT_EQ(barAfterHigh, 100);
    EXPECT_EQ(barAfterLow, 0);
    EXPECT_TRUE(choicesHidden);
    EXPECT_EQ(parent.commands, (std::vector<UINT>{6285, 6285}));

    // A rotated volume asks first; Yes sends the rotation reset before the start, No starts nothing.
    auto [rotatedYes, shownYes] = runDialog(0, TRUE, [&](const Interaction& in) {
        if (in.kind == Interaction::Kind::MessageBox) {
            EXPECT_TRUE(in.text.startsWith(QStringLiteral("The dataset has been rotated")));
            EXPECT_EQ(in.caption, QStringLiteral("VexaLumora Warning"));
            return vx::test::Code(IDYES);
        }
        static_cast<CDialog*>(in.window)->EndDialog(IDOK);   // the main window ends it when the run is over
        return vx::test::Code(0);
    }, 1);
    EXPECT_EQ(rotatedYes, IDOK);
    EXPECT_EQ(parent.commands, (std::vector<UINT>{35233, 6285}));
    auto [rotatedNo, shownNo] = runDialog(0, TRUE, [&](const Interaction&) { return vx::test::Code(IDNO); }, 1);
    EXPECT_EQ(rotatedNo, IDCANCEL);
    EXPECT_TRUE(parent.commands.empty());

    // Choosing: the automatic arch detection with OK; Set As Default writes the profile.
    auto [chosen, shownChosen] = runDialog(0, FALSE, [&](const Interaction& in) {
        CPanSelectDlg* dlg = DialogOf(in);
        EXPECT_FALSE(dlg->GetDlgItemWidget(6290)->isHidden());
        EXPECT_TRUE(dlg->GetDlgItemWidget(CPanSelectDlg::ID_PROGRESS)->isHidden());
        dlg->CheckRadioButton(6290, 6293, 6291);
        dlg->SendMessage(WM_COMMAND, 6291, 0);
        EXPECT_TRUE(dlg->GetDlgItem(CPanSelectDlg::ID_SET_AS_DEFAULT).IsWindowEnabled());
        dlg->SendMessage(WM_COMMAND, CPanSelectDlg::ID_SET_AS_DEFAULT, 0);
        return vx::test::Code(IDOK);
    });
    EXPECT_EQ(chosen, IDOK);
    EXPECT_EQ(parent.commands, std::vector<UINT>{6283});
    EXPECT_EQ(theApp.GetProfileInt(QStringLiteral("Defaults"), QStringLiteral("PanMethod"), 9), 1u);
}

TEST_F(PanoramicStepTest, ZavrinIsOfferedOnlyForALargeEnoughVolume)
{
    struct Case {
        double height, width;
        BOOL offered;
    };
    for (const Case& c : {Case{70.0, 200.0, FALSE}, Case{79.6, 200.0, TRUE}, Case{79.4, 200.0, FALSE},
                          Case{90.0, 159.6, TRUE}, Case{90.0, 159.4, FALSE}}) {
        EXPECT_EQ(CVexaLumoraDlg::IsZcfOffered(c.height, c.width, 80, 160), c.offered) << c.height << " " << c.width;
    }
}

TEST_F(PanoramicStepTest, PanoramicDoneDecisionTable)
{
    using A = CVexaLumoraDlg::PanoramicDoneAction;
    struct Case {
        int method, prev;
        bool failed, twoD, mandible, maxilla, stored;
        A action;
        int newMethod, newPrev;
        bool clearFailed, clearTexts;
    };
    const Case cases[] = {
        // A run that found its arches stands, whatever the method.
        {0, 4, false, false, true, false, false, A::Settle, 0, 4, false, false},
        {1, 1, false, true, true, true, true, A::Settle, 1, 1, false, false},
        {3, 2, false, false, false, false, false, A::Settle, 3, 2, false, false},
        // Automatic methods that failed: kept arches of an earlier automatic or manual choice become manual...
        {1, 2, true, false, true, false, false, A::KeepArchesManual, 2, 1, false, true},
        {0, 1, true, false, false, true, false, A::KeepArchesManual, 2, 0, false, true},
        // ...otherwise the manual arch dialog.
        {1, 4, true, false, true, true, false, A::AskManual, 2, 1, true, true},
        {0, 2, true, false, false, false, false, A::AskManual, 2, 0, true, true},
        // Other methods, or the 2D window open: the stored arches when there are some, else the dialog.
        {4, 4, true, false, true, false, false, A::StoredArches, 2, 4, true, false},
        {1, 2, true, true, false, true, true, A::StoredArches, 2, 1, true, false},
        {2, 4, true, false, false, true, false, A::AskManual, 2, 2, true, false},
        {3, 4, true, false, false, false, true, A::AskManual, 2, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.prev << " " << c.failed << c.twoD << c.mandible
                                        << c.maxilla << c.stored);
        CVexaLumoraDlg::PanoramicDoneInputs in;
        in.method = c.method;
        in.prevMethod = c.prev;
        in.detectionFailed = c.failed;
        in.twoDOpen = c.twoD;
        in.mandibleExists = c.mandible;
        in.maxillaExists = c.maxilla;
        in.contoursStored = c.stored;
        const auto d = CVexaLumoraDlg::DecidePanoramicDone(in);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.method, c.newMethod);
        EXPECT_EQ(d.prevMethod, c.newPrev);
        EXPECT_EQ(d.clearDetectionFailed, c.clearFailed);
        EXPECT_EQ(d.clearStatusTexts, c.clearTexts);
    }
    // Settling without a result of its own.
    EXPECT_TRUE(CVexaLumoraDlg::SettledAvailable(0, true, true));
    EXPECT_TRUE(CVexaLumoraDlg::SettledAvailable(2, false, true));
    EXPECT_FALSE(CVexaLumoraDlg::SettledAvailable(2, true, false));
    EXPECT_TRUE(CVexaLumoraDlg::SettledAvailable(4, true, false));
    EXPECT_FALSE(CVexaLumoraDlg::SettledAvailable(4, false, true));
    EXPECT_FALSE(CVexaLumoraDlg::SettledAvailable(3, false, false));
}

TEST_F(PanoramicStepTest, ArrowKeysMoveThePointAndComputeOnceAfterTheLastPress)
{
    LoadVolume(128, 128, 40, 0.5, 1.0, HalfRing);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    vx::pano::ArchTables& mandible = dlg.m_PanoState.mandible;
    mandible.slice = 20;
    mandible.points = CVexaLumoraDlg::ManualArchTemplate(TRUE, 128);
    dlg.m_nArchEditMode = 5;
    dlg.m_nSelectedPointMand = 1;
    const vx::pano::ArchPoint before = mandible.points[1];

    vx::ui::VirtualTime clock;
    MSG right;
    right.message = WM_KEYDOWN;
    right.wParam = VK_RIGHT;
    for (int i = 0; i < 3; ++i) {
        dlg.PreTranslateMessage(&right);
        clock.Advance(300);
    }
    EXPECT_EQ(mandible.points[1].x, before.x + 3);
    EXPECT_EQ(mandible.points[1].y, before.y);
    EXPECT_EQ(dlg.m_nArchEditComputations, 0);
    EXPECT_EQ(dlg.m_anArrowKeyDown[2], 1);
    EXPECT_GT(mandible.SampleCount(), 50);
    clock.Advance(500);
    EXPECT_EQ(dlg.m_nArchEditComputations, 1);
    EXPECT_EQ(dlg.m_nPanWidth, mandible.SampleCount());
    EXPECT_EQ(dlg.m_nPanHeight, 40);
    EXPECT_EQ(dlg.m_anArrowKeyDown[2], 0);
    EXPECT_EQ(dlg.m_pArchEditWorker, nullptr);
    clock.Advance(2000);
    EXPECT_EQ(dlg.m_nArchEditComputations, 1);
    // The front of the new curve is the sample with the smallest row.
    const int front = dlg.FindArchFrontSample();
    for (int k = 1; k <= mandible.SampleCount(); ++k)
        EXPECT_GE(int(mandible.curve[std::size_t(k)].y), int(mandible.curve[std::size_t(front)].y));
}

TEST_F(PanoramicStepTest, ManualArchesAndArchServices)
{
    // The templates scale with the columns: 640 columns put the first maxilla point at (178, 318).
    const auto maxilla = CVexaLumoraDlg::ManualArchTemplate(FALSE, 640);
    EXPECT_EQ(maxilla.size(), 8192u);
    EXPECT_EQ(maxilla[0].x, 7);
    EXPECT_EQ(maxilla[1].x, 178);
    EXPECT_EQ(maxilla[1].y, 318);
    EXPECT_EQ(CVexaLumoraDlg::ManualArchTemplate(TRUE, 512)[9].x, 412);

    LoadVolume(64, 64, 30, 1.0, 1.0, [](int, int, int) { return short(40); });
    CVexaLumoraDlg dlg;
    {
        // Cancel without arches: FALSE and declined.
        vx::test::ScriptedUi ui;
        ui.Answer(IDCANCEL);
        EXPECT_FALSE(dlg.AskForManualArches());
        EXPECT_EQ(dlg.m_bManualArchesDeclined, 1);
        EXPECT_EQ(ui.Last().text, QStringLiteral("5446"));
    }
    {
        // The maxilla ticked: its template on a third of the slices, edited as the maxilla.
        vx::test::ScriptedUi ui([](const Interaction& in) {
            static_cast<CDialog*>(in.window)->CheckDlgButton(5160, 1);
            return vx::test::Code(IDOK);
        });
        EXPECT_TRUE(dlg.AskForManualArches());
        EXPECT_EQ(dlg.m_bManualArchesDeclined, 0);
        EXPECT_EQ(dlg.m_nArchSliceMax, 10);
        EXPECT_EQ(dlg.m_nArchSliceMand, -1);
        EXPECT_EQ(dlg.m_bMandible, 0);
        EXPECT_EQ(dlg.m_nArchEditMode, 6);
        EXPECT_EQ(dlg.m_PanoState.maxilla.points[1].x, 143 * 64 / 512);
        EXPECT_EQ(theApp.m_aViewMode[29].nJaw, 1);
        EXPECT_TRUE(QFileInfo::exists(theApp.m_szWorkupFolder + QStringLiteral("/Contours.bin")));
        dlg.KillTimer(CVexaLumoraDlg::TIMER_ARCH_EDIT);
    }

    // The front sample: fewer than 3 samples give columns / 2 and leave the front column.
    theApp.m_nArchFrontX = 77;
    dlg.m_bMandible = 1;
    dlg.m_PanoState.mandible.curve = {{2, 0}, {10, 5}, {20, 1}};
    EXPECT_EQ(dlg.FindArchFrontSample(), 32);
    EXPECT_EQ(theApp.m_nArchFrontX, 77);
    dlg.m_PanoState.mandible.curve = {{4, 0}, {10, 5}, {20.7, 1.9}, {30, 1.2}, {40, 3}};
    EXPECT_EQ(dlg.FindArchFrontSample(), 2);   // rows 1.9 and 1.2 both truncate to 1: the first wins
    EXPECT_EQ(theApp.m_nArchFrontX, 20);

    EXPECT_TRUE(CVexaLumoraDlg::IsArchCurveReversed({{2, 0}, {50, 1}, {10, 2}}));
    EXPECT_FALSE(CVexaLumoraDlg::IsArchCurveReversed({{2, 0}, {10, 1}, {50, 2}}));
    EXPECT_FALSE(dlg.IsManualCurveMode() == FALSE);
    EXPECT_EQ(dlg.SelectImplantCrossSection(10), 0);
    EXPECT_EQ(dlg.SetMPRSlicePosition(0, 0, 10), 0);

    // The nearest normal by its midpoint; none without a panoramic image.
    dlg.m_PanoState.maxilla.normals = {
        {2, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 10, 0, 0, 0, 0, 0}, {20, 20, 30, 20, 0, 0, 0, 0}};
    dlg.m_nPanWidth = 0;
    EXPECT_EQ(dlg.FindNearestArchNormal(24, 21, FALSE), -1);
    dlg.m_nPanWidth = 3;
    EXPECT_EQ(dlg.FindNearestArchNormal(24, 21, FALSE), 2);
    EXPECT_EQ(dlg.FindNearestArchNormal(4, 0, FALSE), 1);
    EXPECT_EQ(dlg.FindNearestArchNormal(4, 0, TRUE), -1);
}

TEST_F(PanoramicStepTest, NerveCanalRemovalAsksAndSwappedContourWarning)
{
    CVexaLumoraDlg dlg;
    theApp.m_pNerveCanalPoints = std::malloc(16);
    theApp.m_apNerveOverlaySection[20] = std::malloc(16);
    theApp.m_apImplantOverlay[0] = std::malloc(16);
    {
        vx::test::ScriptedUi ui;
        ui.Answer(IDNO);
        EXPECT_FALSE(dlg.ClearNerveCanalPoints(TRUE));
        EXPECT_NE(theApp.m_pNerveCanalPoints, nullptr);
        EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Question"));
        ui.Answer(IDYES);
        EXPECT_TRUE(dlg.ClearNerveCanalPoints(TRUE));
    }
    EXPECT_EQ(theApp.m_pNerveCanalPoints, nullptr);
    EXPECT_EQ(theApp.m_apNerveOverlaySection[20], nullptr);
    EXPECT_EQ(theApp.m_apImplantOverlay[0], nullptr);
    theApp.m_bNerveCanalOverlay = 1;
    EXPECT_TRUE(dlg.ClearNerveCanalPoints(FALSE));
    EXPECT_EQ(theApp.m_bNerveCanalOverlay, 0);

    dlg.ShowSwappedContourWarning(TRUE);
    ASSERT_NE(dlg.m_pWarnSwappedContourDlg, nullptr);
    CDialog* shown = dlg.m_pWarnSwappedContourDlg.get();
    EXPECT_TRUE(shown->GetDlgItemText(6272).startsWith(QStringLiteral("The contour line start point")));
    dlg.ShowSwappedContourWarning(TRUE);
    EXPECT_EQ(dlg.m_pWarnSwappedContourDlg.get(), shown);
    dlg.ShowSwappedContourWarning(FALSE);
    EXPECT_EQ(dlg.m_pWarnSwappedContourDlg, nullptr);
}

TEST_F(PanoramicStepTest, FailedZavrinRunFallsBackToDetectionAndThenTheManualArches)
{
    // Soft tissue only: the automatic curve fails (6282 with 0), the detection finds nothing, the manual arch dialog
    // is offered. The volume is 160 mm high: a tall volume, 7 slices above the 130 mm shown.
    LoadVolume(64, 64, 40, 1.0, 4.0, [](int x, int y, int z) { return SoftTissue(x, y, z, 64); });
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    bool failureShown = false, manualAsked = false;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        if (in.kind == Interaction::Kind::MessageBox) {
            failureShown = in.text.startsWith(QStringLiteral("Unable to perform Zavrin")) && in.caption == "VexaLumora";
            return vx::test::Code(IDOK);
        }
        if (in.text == QStringLiteral("5446")) {
            manualAsked = true;
            return vx::test::Code(IDCANCEL);
        }
        // The progress box: the run ends it.
        EXPECT_EQ(in.text, QStringLiteral("6289"));
        EXPECT_TRUE(vx::test::PumpUntil([&] { return failureShown; }, 60000));
        return vx::test::Code(0);
    });
    dlg.SelectPanoramicMethod(TRUE);
    EXPECT_EQ(dlg.m_nPanMethod, 0);
    EXPECT_EQ(dlg.m_pZcfThread, nullptr);
    EXPECT_EQ(dlg.m_hZcfInterruptEvent, nullptr);
    EXPECT_TRUE(failureShown);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return manualAsked; }, 60000));
    EXPECT_EQ(dlg.m_nPanMethod, 2);
    EXPECT_EQ(dlg.m_bManualArchesDeclined, 1);
    EXPECT_EQ(dlg.m_bPanSettled, 1);
    EXPECT_EQ(dlg.m_bPanResult, 0);
    EXPECT_EQ(dlg.m_bZcfMode, 0);
    EXPECT_EQ(dlg.m_nArchSliceMand, -1);
    EXPECT_EQ(dlg.m_nArchSliceMax, -1);
    EXPECT_EQ(theApp.m_bTallVolume, 1);
    EXPECT_EQ(theApp.m_nTallVolumeTopSlices, 7);
}

// A worker that runs until it is interrupted.
class WaitingZcfWorker : public CWorkerThreadZCF {
public:
    using CWorkerThreadZCF::CWorkerThreadZCF;
    void Go() override
    {
        while (WaitForSingleObject(*m_phInterruptEvent, 5) == WAIT_TIMEOUT) {
        }
    }
};

TEST_F(PanoramicStepTest, CancellingARunShowsTheChoiceAgainAndItsCancelSelectsNone)
{
    LoadVolume(64, 64, 40, 1.0, 1.0, [](int x, int y, int z) { return SoftTissue(x, y, z, 64); });
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    dlg.m_fnMakeZcfWorker = [] { return new WaitingZcfWorker(WorkerThreadProc); };
    std::vector<bool> atOnce;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        CPanSelectDlg* select = dynamic_cast<CPanSelectDlg*>(in.window);
        EXPECT_NE(select, nullptr);
        atOnce.push_back(select && select->m_bStartAtOnce && select->m_nMethod == 0);
        if (atOnce.size() == 1) {
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pZcfThread != nullptr; }));
        }
        return vx::test::Code(IDCANCEL);
    });
    dlg.SelectPanoramicMethod(TRUE);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return atOnce.size() == 2 && dlg.m_bPanSettled; }));
    EXPECT_EQ(atOnce, (std::vector<bool>{true, false}));
    EXPECT_EQ(dlg.m_pZcfThread, nullptr);
    EXPECT_EQ(dlg.m_bZcfMode, 0);
    EXPECT_EQ(dlg.m_nZcfSliceRecords, 0);
    EXPECT_EQ(dlg.m_bZcfCancelled, 0);   // the None command clears it
}

TEST_F(PanoramicStepTest, ZavrinWorkMemoryFailuresAreShownAndNothingStarts)
{
    LoadVolume(32, 32, 8, 1.0, 1.0, [](int, int, int) { return short(40); });
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    dlg.m_bFailZcfRayRecordsForTest = true;
    dlg.StartZcf();
    EXPECT_EQ(ui.Last().text, QStringLiteral("Out of memory on Boundary Array"));
    EXPECT_EQ(ui.Last().caption, QString());
    EXPECT_EQ(dlg.m_pZcfThread, nullptr);
    EXPECT_EQ(dlg.m_hZcfInterruptEvent, nullptr);
    EXPECT_EQ(dlg.m_nZcfSliceRecords, 0);
    dlg.m_bFailZcfRayRecordsForTest = false;
    dlg.m_bFailZcfBitVolumeForTest = true;
    ui.Answer(IDOK);
    dlg.StartZcf();
    EXPECT_EQ(ui.Last().text, QStringLiteral("Unable to allocate memory required for image segmentation"));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Error"));
    EXPECT_EQ(ui.Last().flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(dlg.m_pZcfThread, nullptr);
    EXPECT_TRUE(dlg.m_apZcfSliceRecords.empty());
}

TEST_F(PanoramicStepTest, PanoramicWorkerRunsOnceThenTheCacheServesAndARotationResetRecomputes)
{
    LoadVolume(128, 128, 40, 0.5, 1.0, HalfRing);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    dlg.m_nPanMethod = 1;
    const QString cache = theApp.m_szWorkupFolder + QStringLiteral("/")
                          + vx::pano::PanoStatusFiles::CachedImageName(true, theApp.m_aViewMode[29].nMode);

    // A new study: detected, computed and cached.
    dlg.RecalculatePanoramic(TRUE, FALSE);
    ASSERT_NE(dlg.m_pPanoWorker, nullptr);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
    EXPECT_EQ(dlg.m_nArchSliceMand, 29);
    EXPECT_GT(dlg.m_nPanWidth, 50);
    EXPECT_EQ(dlg.m_nPanHeight, 40);
    EXPECT_TRUE(QFileInfo::exists(cache));
    EXPECT_EQ(dlg.m_bPanResult, 1);
    EXPECT_EQ(dlg.m_bPanSettled, 1);
    EXPECT_EQ(dlg.m_nPanMethod, 1);
    // The display pixels follow slot 29's window and level through the grey table (the study's range while the
    // view has no preset).
    const ViewModeRecord& mode = theApp.m_aViewMode[29];
    const WindowLevelPair wl = vx::preview::UsableWindowLevel(theApp.m_aWindowLevel[29].Pair(mode.nMode, mode.nJaw),
                                                              theApp.m_sVolumeMin, theApp.m_sVolumeMax);
    const int v = dlg.m_psRawMatrixPan[0];
    const int n = std::clamp(static_cast<int>((v - (wl.sLevel - wl.sWindow / 2)) * 256.0 / wl.sWindow), 0, 255);
    EXPECT_EQ(dlg.m_pDisplayMatrixPan.bits[0], n);
    EXPECT_EQ(dlg.m_pDisplayMatrixPan.bits[3], n);

    // From the cache: no detection (the arches of the file, the same image).
    const std::vector<std::int16_t> first = dlg.m_psRawMatrixPan;
    dlg.m_PanoState.mandible = {};
    dlg.RecalculatePanoramic(TRUE, FALSE);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
    EXPECT_EQ(dlg.m_psRawMatrixPan, first);
    EXPECT_EQ(dlg.m_nArchSliceMand, 29);

    // The Preview's recompute of the panoramic pane: the cached image of the shown mode; another mode is computed
    // into the cache first and becomes the shown one. Either way the pane's bitmap is made and converted.
    const int shownMode = theApp.m_aViewMode[29].nMode;
    const int otherMode = shownMode == 1 ? 0 : 1;
    const QString otherCache = theApp.m_szWorkupFolder + QStringLiteral("/")
                               + vx::pano::PanoStatusFiles::CachedImageName(true, otherMode);
    ASSERT_FALSE(QFileInfo::exists(otherCache));
    dlg.m_pDisplayMatrixPan.Free();
    dlg.m_nCurrentView = 29;
    EXPECT_TRUE(dlg.RecalculateCurrentView(FALSE, 2));
    EXPECT_EQ(dlg.m_psRawMatrixPan, first);
    EXPECT_EQ(dlg.m_pDisplayMatrixPan.width, dlg.m_nPanWidth);
    const WindowLevelPair shownPair = vx::preview::UsableWindowLevel(
        theApp.m_aWindowLevel[29].Pair(mode.nMode, mode.nJaw), theApp.m_sVolumeMin, theApp.m_sVolumeMax);
    EXPECT_EQ(dlg.m_pDisplayMatrixPan.bits[0],
              std::clamp(static_cast<int>((v - (shownPair.sLevel - shownPair.sWindow / 2)) * 256.0 / shownPair.sWindow),
                         0, 255));
    EXPECT_EQ(dlg.m_nCurrentView, 25);
    dlg.m_nCurrentView = 29;
    EXPECT_TRUE(dlg.RecalculateCurrentView(FALSE, otherMode));
    EXPECT_EQ(theApp.m_aViewMode[29].nMode, otherMode);
    EXPECT_TRUE(QFileInfo::exists(otherCache));
    EXPECT_NE(dlg.m_psRawMatrixPan, first);
    dlg.m_nCurrentView = 29;
    EXPECT_TRUE(dlg.RecalculateCurrentView(FALSE, shownMode));
    EXPECT_EQ(dlg.m_psRawMatrixPan, first);

    // The rotation reset: the rotation and its file go, the panoramic is computed again.
    dlg.m_VolumeRotation.SetCentre(64, 64, 20);
    ASSERT_TRUE(dlg.m_VolumeRotation.RotateAboutAxis(0, 0.1));
    ASSERT_TRUE(dlg.m_VolumeRotation.IsRotated());
    QFile rot(theApp.m_szWorkupFolder + QStringLiteral("/Rot.bin"));
    ASSERT_TRUE(rot.open(QIODevice::WriteOnly));
    rot.close();
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_RESET_VOLUME_ROTATION, 0);
    EXPECT_FALSE(dlg.m_VolumeRotation.IsRotated());
    EXPECT_FALSE(QFileInfo::exists(rot.fileName()));
    ASSERT_NE(dlg.m_pPanoWorker, nullptr);
    ASSERT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pPanoWorker == nullptr; }, 60000));
    EXPECT_EQ(dlg.m_psRawMatrixPan, first);

    // An arch edit while the worker runs stops it first: the arches are never changed under it.
    dlg.m_bPanSettled = 0;
    dlg.RecalculatePanoramic(FALSE, TRUE);
    ASSERT_NE(dlg.m_pPanoWorker, nullptr);
    dlg.m_nArchEditMode = 5;
    dlg.m_nSelectedPointMand = 1;
    dlg.OnArchCurveEdited(0, 1, 0, 0, 0);
    EXPECT_EQ(dlg.m_pPanoWorker, nullptr);
    dlg.KillTimer(CVexaLumoraDlg::TIMER_ARCH_EDIT);

    // A worker stopped while it runs has ended when the stop returns, and its end is never reported.
    dlg.m_bPanSettled = 0;
    dlg.RecalculatePanoramic(FALSE, TRUE);
    CWinThread* running = dlg.m_pPanoWorker;
    ASSERT_NE(running, nullptr);
    dlg.m_nCurrentView = 29;
    EXPECT_FALSE(dlg.RecalculateCurrentView(FALSE, 2));   // the pane's image is the running worker's
    dlg.StopPanoramicWorker();
    EXPECT_EQ(dlg.m_pPanoWorker, nullptr);
    vx::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(dlg.m_bPanSettled, 0);
}

TEST_F(PanoramicStepTest, ZavrinFilesOfTheWindow)
{
    LoadVolume(64, 48, 30, 0.5, 1.0, [](int, int, int) { return short(40); });
    CVexaLumoraDlg dlg;
    // A finished run's job: 5 arch records, levels 3..6, a 5 x 4 image.
    CZCFJob& job = dlg.m_ZCFJob;
    job.m_nColumns = 64;
    job.m_nRows = 48;
    job.m_nSlices = 30;
    job.m_sFirstLevel = 3;
    job.m_sJawTop = 6;
    job.m_nPanoWidth = 5;
    job.m_nPanoHeight = 4;
    job.m_psPanorama = new std::int16_t[20]();
    job.m_pArchRecords = new ZCFArchRecord[15];
    job.m_pArchRecords[0].d[0] = 5.0;
    dlg.m_psRawMatrixZcf = job.m_psPanorama;
    dlg.m_pZcfPointLists = std::make_unique<CZCFPointListArray>();
    dlg.m_pZcfPointLists->Allocate(4, 4);
    ASSERT_TRUE(dlg.WriteZcfPreviewStatusFile());
    const QString folder = theApp.m_szWorkupFolder + u'/';
    QFile contour(folder + "ZCFContour.bin");
    ASSERT_TRUE(contour.open(QIODevice::ReadOnly));
    const QByteArray first = contour.readAll();
    contour.close();

    // A second run's surface does not replace the work-up's first one.
    dlg.m_pZcfPointLists->m_pLists[0].Append(ZCFPoint{1, 2, 3, 0, 1});
    EXPECT_FALSE(dlg.WriteZcfContourFile());
    ASSERT_TRUE(contour.open(QIODevice::ReadOnly));
    EXPECT_EQ(contour.readAll(), first);
    contour.close();

    // An image file of another size: refused, the size becomes 1 x 1.
    job.m_nPanoWidth = 6;
    EXPECT_FALSE(dlg.ReadZcfImageFile(1));
    EXPECT_EQ(dlg.m_nZcfWidth, 1);
    EXPECT_EQ(dlg.m_nZcfHeight, 1);
    job.m_nPanoWidth = 5;
    EXPECT_TRUE(dlg.ReadZcfImageFile(1));
    EXPECT_EQ(dlg.m_nZcfWidth, 5);
    EXPECT_EQ(dlg.m_psRawMatrixZcf, job.m_psPanorama);
    EXPECT_FALSE(dlg.ReadZcfImageFile(0));   // no MIP image stored

    // The measurements' file that cannot be written is named with the reason in the text, with 5956 as caption.
    QFile::remove(folder + "ZCFMeas.bin");
    ASSERT_TRUE(QDir().mkpath(folder + "ZCFMeas.bin"));
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    EXPECT_FALSE(dlg.WriteZcfMeasFile());
    EXPECT_EQ(ui.Last().text, vx::Format(vx::res::LoadString(IDS_STUDY_FILE_NOT_WRITABLE), folder + "ZCFMeas.bin"));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Cannot write to the file. Is disk full or Write-Protected?"));

    dlg.DeleteZcfImageFiles();
    EXPECT_FALSE(QFileInfo::exists(folder + "ZCFRad.bin"));
}

TEST_F(PanoramicStepTest, WorkerWaitsForTheVolumeUntilStopped)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.RecalculatePanoramic(TRUE, FALSE);
    ASSERT_NE(dlg.m_pPanoWorker, nullptr);
    vx::test::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(WaitForSingleObject(dlg.m_pPanoWorker->m_hThread, 0), WAIT_TIMEOUT);   // still waiting
    dlg.StopPanoramicWorker();
    EXPECT_EQ(dlg.m_pPanoWorker, nullptr);
    vx::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(dlg.m_bPanSettled, 0);   // a stopped run reports nothing
}

TEST_F(PanoramicStepTest, AutomaticMethodWithoutAVolumeEndsAtOnce)
{
    // Run on the window's own thread, the automatic method cannot wait for a volume that only that thread could load.
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    ASSERT_EQ(theApp.m_ppSlices.load(), nullptr);
    dlg.OnPanMethodAutomatic();   // returns at once (it used to wait for ever)
    vx::test::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(dlg.m_csPanoProgress.isEmpty());
}

TEST_F(PanoramicStepTest, DragImageNarrowerThanItsCurveLendsOnlyTheColumnsItHas)
{
    // The picture saved when a drag began may be narrower than the curve saved with it (the panoramic shown was made
    // from another curve): the samples past its width are projected, the others taken from it.
    LoadVolume(64, 64, 8, 0.5, 0.5, [](int x, int y, int z) { return short(x + 3 * y + 100 * z); });
    vx::pano::PanoImageInputs in = CWorkerThreadGetPano::InputsFromStudy(nullptr).image;
    std::vector<vx::pano::ArchSample> curve(vx::pano::kTableRecords);
    curve[0] = {55.0, 0.0};
    for (int i = 1; i <= 55; ++i)
        curve[std::size_t(i)] = {4.0 + i, 30.0};
    vx::pano::PanoImageResult full;
    ASSERT_EQ(vx::pano::ComputePanoImage(curve, in, -1000, full), vx::pano::PanoImageStatus::Ok);
    constexpr int kSavedWidth = 40;
    std::vector<std::int16_t> saved;
    for (int r = 0; r < full.height; ++r)
        saved.insert(saved.end(), full.image.begin() + std::ptrdiff_t(r) * full.width,
                     full.image.begin() + std::ptrdiff_t(r) * full.width + kSavedWidth);
    in.tracking = true;
    in.trackCurve = &curve;
    in.trackImage = &saved;
    in.trackWidth = kSavedWidth;
    vx::pano::PanoImageResult dragged;
    ASSERT_EQ(vx::pano::ComputePanoImage(curve, in, -1000, dragged), vx::pano::PanoImageStatus::Ok);
    EXPECT_EQ(dragged.projectedColumns, 55 - kSavedWidth);
    EXPECT_EQ(dragged.image, full.image);
}

TEST_F(PanoramicStepTest, ZavrinOnTheJawPhantomIsShownSavedAndRestoredWithoutASecondRun)
{
    // The head phantom, 320 x 320 x 180 voxels of 0.5 mm, started at once with the automatic curve as default.
    vx::studygen::PhantomSpec spec;
    spec.threads = 2;
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    LoadPhantom(phantom);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.m_bFirstPaintDone = 1;
    int runs = 0;
    dlg.m_fnMakeZcfWorker = [&] {
        ++runs;
        return new CWorkerThreadZCF(WorkerThreadProc);
    };
    {
        vx::test::ScriptedUi ui([&](const Interaction& in) {
            EXPECT_EQ(in.text, QStringLiteral("6289"));
            EXPECT_TRUE(vx::test::PumpUntil([&] { return dlg.m_pZcfThread == nullptr && dlg.m_bZcfMode; }, 240000));
            return vx::test::Code(0);
        });
        dlg.SelectPanoramicMethod(TRUE);
    }
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(dlg.m_nPanMethod, 0);
    EXPECT_EQ(dlg.m_bZcfMode, 1);
    ASSERT_NE(dlg.m_psRawMatrixZcf, nullptr);
    ASSERT_GT(dlg.m_nZcfWidth, 100);
    ASSERT_GT(dlg.m_nZcfHeight, 10);
    EXPECT_EQ(dlg.m_pDisplayMatrixZcf.bits.size(), std::size_t(dlg.m_nZcfWidth) * dlg.m_nZcfHeight * 4);
    EXPECT_TRUE(dlg.m_apZcfSliceRecords.empty());   // the run's work data is freed
    // The pane has not been fitted yet (zoom -1): no zoomed copy; once fitted, one of a multiple of 16.
    EXPECT_TRUE(dlg.m_psRawMatrixZcfZoom.empty());
    dlg.m_dZcfZoom = 0.5;
    EXPECT_TRUE(dlg.PrepareZcfPanoramicView());
    EXPECT_EQ(dlg.m_nZcfZoomWidth % 16, 0);
    EXPECT_GE(dlg.m_nZcfZoomWidth, dlg.m_nZcfWidth / 2);
    EXPECT_LT(dlg.m_nZcfZoomWidth, dlg.m_nZcfWidth / 2 + 16);
    EXPECT_EQ(dlg.m_psRawMatrixZcfZoom.size(), std::size_t(dlg.m_nZcfZoomWidth) * dlg.m_nZcfZoomHeight);
    dlg.m_dZcfZoom = 7.0;
    EXPECT_TRUE(dlg.PrepareZcfPanoramicView());
    EXPECT_TRUE(dlg.m_psRawMatrixZcfZoom.empty());
    const QString folder = theApp.m_szWorkupFolder + u'/';
    EXPECT_EQ(QFileInfo(folder + "ZCFPreviewScreen.bin").size(), 387);
    EXPECT_TRUE(QFileInfo::exists(folder + "ZCFRad.bin"));
    EXPECT_TRUE(QFileInfo::exists(folder + "ZCFMeas.bin"));
    EXPECT_TRUE(QFileInfo::exists(folder + "ZCFContour.bin"));
    const std::vector<std::int16_t> image(dlg.m_psRawMatrixZcf,
                                          dlg.m_psRawMatrixZcf + std::size_t(dlg.m_nZcfWidth) * dlg.m_nZcfHeight);
    const int lists = dlg.m_pZcfPointLists->m_nCount;

    // Unloaded and read back: the pane's image and surface return without a run.
    dlg.ClearPanoramicState();
    EXPECT_EQ(dlg.m_psRawMatrixZcf, nullptr);
    dlg.ReadZcfPreviewStatusFile();
    EXPECT_EQ(dlg.m_bZcfMode, 1);
    ASSERT_NE(dlg.m_psRawMatrixZcf, nullptr);
    EXPECT_EQ(std::vector<std::int16_t>(dlg.m_psRawMatrixZcf, dlg.m_psRawMatrixZcf + image.size()), image);
    EXPECT_EQ(dlg.m_pZcfPointLists->m_nCount, lists);
    ASSERT_NE(dlg.m_ZCFJob.m_pArchRecords, nullptr);
    EXPECT_EQ(static_cast<int>(dlg.m_ZCFJob.m_pArchRecords[0].d[0]), dlg.m_nZcfWidth);

    // Choosing the automatic curve again shows the image at hand.
    dlg.OnPanMethodZcf();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dlg.m_pZcfThread, nullptr);
    EXPECT_EQ(dlg.m_bZcfMode, 1);
    EXPECT_EQ(dlg.m_pDisplayMatrixZcf.bits.size(), image.size() * 4);

    // A job of another study is refused: the mode stays off.
    dlg.ClearPanoramicState();
    theApp.m_StudyInfo.m_nColumns = 512;
    dlg.ReadZcfPreviewStatusFile();
    EXPECT_EQ(dlg.m_bZcfMode, 0);
    EXPECT_EQ(dlg.m_psRawMatrixZcf, nullptr);

    // A saved work-up opened as the first study of a start: its Zavrin state was read before the study's size was
    // known, and is read again once the projections are there, measurements included.
    theApp.m_StudyInfo.m_nColumns = phantom.columns;
    dlg.m_bZcfStatusPending = 1;
    dlg.OnProjectionsReady(FALSE);
    EXPECT_EQ(dlg.m_bZcfMode, 1);
    ASSERT_NE(dlg.m_psRawMatrixZcf, nullptr);
    EXPECT_EQ(std::vector<std::int16_t>(dlg.m_psRawMatrixZcf, dlg.m_psRawMatrixZcf + image.size()), image);
    EXPECT_EQ(dlg.m_bZcfStatusPending, 0);
}

} // namespace
