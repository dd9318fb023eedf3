// The Ceph screen over a small skull phantom in the main window: its panes computed once it shows, the 3D view's menu,
// the leave corner, the airway tagging by search and by click (through pan and zoom), Cancel, the status file with
// the airway's seed, and the reopening of stored work-ups.
#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "screens/ceph/CephDialog.h"
#include "screens/ceph/model/CephStatusFile.h"
#include "screens/vr/VRWnd.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/WindowClicks.h"
#include "uikit/MenuEx.h"
#include "tools/studygen/Phantom.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace {

namespace pl = vx::pipeline;

void Pump(const std::function<bool()>& until, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::uint64_t Hash(short** slices, int count, std::size_t plane)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (int z = 0; z < count; ++z)
        for (std::size_t i = 0; i < plane; ++i)
            h = (h ^ std::uint16_t(slices[z][i])) * 1099511628211ULL;
    return h;
}

class CephScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        CVexaLumoraDlg::RegisterWithApp();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_nDisplayBytesPerPixel = 4;
        theApp.ResetViewModes();
        // The whole skull, coarse: 160 x 160 x 230 mm.
        vx::studygen::PhantomSpec spec{.columns = 64, .rows = 64, .slices = 92, .voxelSizeMm = 2.5,
                                       .sliceSpacingMm = 2.5};
        spec.anatomy = vx::studygen::JawAnatomy::Skull;
        static const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);   // made once, read
        ASSERT_TRUE(theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows));
        short** slices = theApp.m_ppSlices.load();
        for (int z = 0; z < spec.slices; ++z)
            std::memcpy(slices[z], phantom.Slice(z), sizeof(short) * std::size_t(spec.columns) * spec.rows);
        CStudyInfo& s = theApp.m_StudyInfo;
        s.m_nColumns = spec.columns;
        s.m_nRows = spec.rows;
        s.m_nNumSlices = spec.slices;
        s.m_dVoxelSize = s.m_dColumnSpacing = s.m_dSliceThickness = 2.5;
        s.m_sMinValue = s.m_sMinValueAtLoad = -1000;
        theApp.m_sVolumeMin = -1000;
        theApp.m_sVolumeMax = 3000;
        theApp.m_szStudyFolder = vx::test::SandboxImageRoot() + "/S/20240115";
        theApp.m_szWorkupFolder = theApp.m_szStudyFolder + "/LoadStatus/Workup000";
        QDir().mkpath(theApp.m_szWorkupFolder);
        theApp.SetVolumeState(VOLUME_STATE_LOADED);
        m_Plane = std::size_t(spec.columns) * spec.rows;
        m_Hash = Hash(slices, spec.slices, m_Plane);
    }
    void TearDown() override
    {
        theApp.m_abWorkupModified = {};
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }


    // Opens the screen on the lateral pane and waits for its panes.
    CvCephDialog* Open(CVexaLumoraDlg& dlg)
    {
        const QPoint centre = dlg.m_PaneRL.GetSafeHwnd()->geometry().center();
        dlg.m_ptOpenScreen = CPoint(centre.x(), centre.y());
        dlg.OpenScreenAtPoint();
        auto* screen = dynamic_cast<CvCephDialog*>(dlg.m_pCephScreen);
        if (!screen)
            return nullptr;
        Pump([&] { return screen->m_apViews[0] && !screen->m_apViews[0]->Pane().m_psRawDisplayMatrix.empty(); });
        return screen;
    }
    std::uint64_t VolumeHash() const { return Hash(theApp.m_ppSlices.load(), theApp.m_StudyInfo.m_nNumSlices, m_Plane); }
    // The main window with its status strip and the Preview's frontal projection (already a MIP) at the study's size.
    static void Prepare(CVexaLumoraDlg& dlg)
    {
        ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
        dlg.m_bFirstPaintDone = 1;
        dlg.CreateStatusControls();
        const int apW = theApp.m_StudyInfo.m_nColumns, apH = theApp.m_StudyInfo.m_nNumSlices;
        ASSERT_TRUE(dlg.m_Projections.Allocate(VS_AP, apW, apH));
        std::fill(dlg.m_Projections.m_psRawMatrixAP, dlg.m_Projections.m_psRawMatrixAP + apW * apH, short(700));
    }
    // The screen a Preview pane opens, opened as a double click there opens it; null when it does not open.
    static CScreenDialog* OpenAt(CVexaLumoraDlg& dlg, const CWndRef& pane, CScreenDialog* CVexaLumoraDlg::*member)
    {
        const QPoint centre = pane.GetSafeHwnd()->geometry().center();
        dlg.m_ptOpenScreen = CPoint(centre.x(), centre.y());
        dlg.OpenScreenAtPoint();
        CScreenDialog* screen = dlg.*member;
        // The main window itself is never shown here: the screen is shown as far as that window lets it be.
        if (screen) {
            Pump([&] { return screen->isVisibleTo(&dlg); });
            EXPECT_TRUE(screen->isVisibleTo(&dlg)) << "the screen is shown";
        }
        return screen;
    }

    std::size_t m_Plane = 0;
    std::uint64_t m_Hash = 0;
};

QByteArray StatusFile()
{
    QFile f(theApp.m_szWorkupFolder + QStringLiteral("/CephScreen.bin"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pipeline screens, the Preview pane that opens each and its status file.
struct PipelineScreen {
    const char* name;
    CWndRef CVexaLumoraDlg::*pane;
    CScreenDialog* CVexaLumoraDlg::*member;
    const char* file;
};
const PipelineScreen kPipelineScreens[] = {
    {"Ceph", &CVexaLumoraDlg::m_PaneRL, &CVexaLumoraDlg::m_pCephScreen, "CephScreen.bin"},
    {"MPR", &CVexaLumoraDlg::m_PaneAP, &CVexaLumoraDlg::m_pMPRScreen, "MPRScreen.bin"},
    {"TMJ", &CVexaLumoraDlg::m_PaneCC, &CVexaLumoraDlg::m_pTMJScreen, "TMJScreen.bin"}};

} // namespace

TEST_F(CephScreenTest, PanesMenusTaggingAndTheStatusFile)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(0);
    CVexaLumoraDlg dlg;
    // The Preview's frontal projection at the study's frontal size (columns x slices), already a MIP.
    Prepare(dlg);
    const int apW = theApp.m_StudyInfo.m_nColumns;
    theApp.m_aViewMode[VS_AP].nMode = 0;
    theApp.m_aViewMode[VS_RL].nMode = 1;

    CvCephDialog* screen = Open(dlg);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(dlg.m_nSavedRLMode, 1);
    // Panes 0 to 4 have their images (lateral ones: rows x slices; the slab rounded to multiples of 4), pane 5 none.
    const int W = theApp.m_StudyInfo.m_nRows, H = theApp.m_StudyInfo.m_nNumSlices;
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(screen->m_apViews[std::size_t(n)]->Pane().m_psRawDisplayMatrix.empty()) << n;
    EXPECT_EQ(screen->m_apViews[0]->Pane().m_nWidth, W);
    EXPECT_EQ(screen->m_apViews[3]->Pane().m_nWidth, apW);
    EXPECT_EQ(screen->m_apViews[3]->Pane().m_psRawDisplayMatrix.front(), 700);
    EXPECT_EQ(screen->m_apViews[4]->Pane().m_nHeight, H / 4 * 4);
    EXPECT_TRUE(screen->m_apViews[5]->Pane().m_psRawDisplayMatrix.empty());
    EXPECT_EQ(theApp.m_aViewMode[VS_AP].nMode, 0);

    // The leave corner is pane 0's only: the same square of pane 1 starts a pan.
    const QPoint cornerOne = screen->m_apViews[1]->Wnd()->ClientRectInScreen().topLeft() + QPoint(5, 5);
    QTest::mousePress(screen, Qt::LeftButton, {}, cornerOne);
    EXPECT_EQ(screen->m_nDragMode, pl::kDragPan);
    QTest::mouseRelease(screen, Qt::LeftButton, {}, cornerOne);
    EXPECT_EQ(dlg.m_pCephScreen, screen);

    // A right click on the 3D view opens the one-item menu of pane 5.
    ASSERT_NE(screen->m_pVRWnd, nullptr);
    ui.Clear();
    const QPoint inView = screen->m_pVRWnd->mapToGlobal(QPoint(10, 10));
    screen->m_apViews[5]->Wnd()->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(WORD(inView.x()), WORD(inView.y())));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().items, QStringList{QStringLiteral("35184 Tag Airways")});

    // Tagging: the seed search finds the airway in the neck; the volume is restored; the menu reads "Untag".
    screen->SendMessage(WM_COMMAND, CvCephDialog::ID_TAG_AIRWAYS);
    EXPECT_EQ(dlg.m_bAirwaysTagged, 1);
    EXPECT_NE(theApp.m_anAirwaySeed[0], -1);
    EXPECT_FALSE(dlg.m_vecAirwayVoxels.empty());
    EXPECT_FALSE(dlg.m_pAirwayProfile.empty());
    EXPECT_EQ(VolumeHash(), m_Hash);
    EXPECT_EQ(screen->m_pVRWnd->m_nPreset, 3);
    EXPECT_EQ((screen->m_VRParams.nX1 - screen->m_VRParams.nX0 + 1) % 4, 0);
    // Pane 4 draws the airway's profile over its picture: the yellow curve beside the green baseline.
    {
        const QImage& picture = screen->m_apViews[4]->Wnd()->Picture();
        int yellow = 0, green = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                yellow += picture.pixel(x, y) == qRgb(255, 255, 0);
                green += picture.pixel(x, y) == qRgb(0, 255, 0);
            }
        EXPECT_GT(yellow, 10);
        EXPECT_GT(green, 10);
    }
    // The 3D view draws the airway's box with the air preset.
    dlg.show();
    screen->m_pVRWnd->repaint();
    auto drawn = [&] {
        const CVRWnd* view = screen->m_pVRWnd;
        if (!view->Job() || !view->Job()->IsReady() || view->Job()->IsBusy() || !view->Canvas().IsCreated())
            return false;
        const QImage& image = view->Canvas().Image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 40)
                    return true;
        return false;
    };
    Pump(drawn, 20000);
    EXPECT_TRUE(drawn());
    if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty())
        dlg.grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/ceph-tagged.png"));
    ui.Clear();
    screen->m_apViews[5]->Wnd()->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(WORD(inView.x()), WORD(inView.y())));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().items, QStringList{QStringLiteral("35184 Untag Airways")});
    // What the opened menu draws says so too: it looks exactly as a menu made with that text.
    {
        std::vector<QImage> drawn;
        vx::test::ScriptedUi look([&](const vx::ui::Interaction& in) {
            if (auto* m = qobject_cast<QMenu*>(in.window)) {
                m->popup(QPoint(10, 10));
                if (QTest::qWaitFor([&] { return m->isVisible(); }, 5000))
                    drawn.push_back(m->grab().toImage());
                m->hide();
            }
            return vx::test::Code(0);
        });
        vx::test::ClickThroughWindow(screen->m_pVRWnd, Qt::RightButton, QPoint(10, 10));
        CMenuEx reference(screen);
        ASSERT_TRUE(reference.CreatePopupMenu());
        ASSERT_TRUE(reference.AppendMenuItem(MF_STRING, CvCephDialog::ID_TAG_AIRWAYS, QStringLiteral("Untag Airways")));
        reference.TrackPopupMenu(TPM_RIGHTBUTTON, inView.x(), inView.y(), screen);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0], drawn[1]);
    }
    const std::array<std::int32_t, 3> foundSeed = theApp.m_anAirwaySeed;

    // Untagging: the 20 mm slab again, the seed forgotten, the 3D view's box empty.
    screen->SendMessage(WM_COMMAND, CvCephDialog::ID_TAG_AIRWAYS);
    EXPECT_EQ(dlg.m_bAirwaysTagged, 0);
    EXPECT_EQ(theApp.m_anAirwaySeed, (std::array<std::int32_t, 3>{-1, -1, -1}));
    EXPECT_TRUE(dlg.m_vecAirwayVoxels.empty());
    EXPECT_EQ(screen->m_VRParams.nX1, -1);
    EXPECT_EQ(VolumeHash(), m_Hash);

    // No seed in the slab (its midline moved out of the head): the prompt; Cancel keeps the 20 mm slab.
    theApp.m_nArchFrontX = 3;
    ui.Clear();
    ui.Answer(IDCANCEL);
    screen->SendMessage(WM_COMMAND, CvCephDialog::ID_TAG_AIRWAYS);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("Click in airway below flap")));
    EXPECT_EQ(dlg.m_bAirwaysTagged, 0);
    EXPECT_EQ(screen->m_bAwaitSeed, 0);
    // OK: the next click on pane 4, through its pan and zoom, gives the seed; a click beside the image does not.
    ui.Answer(IDOK);
    screen->SendMessage(WM_COMMAND, CvCephDialog::ID_TAG_AIRWAYS);
    EXPECT_EQ(dlg.m_bAirwaysTagged, 1);
    ASSERT_EQ(screen->m_bAwaitSeed, 1);
    pl::ScreenPane& four = screen->m_apViews[4]->Pane();
    four.m_dZoom = 2.0;
    four.m_ptPan = QPoint(6, -4);
    four.m_bZoomValid = 0;
    screen->Refresh(4);
    ASSERT_TRUE(four.m_bZoomValid);
    const QPoint origin = screen->m_apViews[4]->Wnd()->ClientRectInScreen().topLeft()
        + QPoint((four.m_rcClient.width() - four.m_nZoomWidth) / 2 + four.m_ptPan.x(),
                 (four.m_rcClient.height() - four.m_nZoomHeight) / 2 + four.m_ptPan.y());
    QTest::mouseClick(screen, Qt::LeftButton, {}, origin + QPoint(-3, 10));
    EXPECT_EQ(screen->m_bAwaitSeed, 1) << "a click beside the image leaves the screen waiting";
    const int c = 20, r = 40;
    QTest::mouseClick(screen, Qt::LeftButton, {}, origin + QPoint(c * 2 + 1, r * 2 + 1));
    EXPECT_EQ(screen->m_bAwaitSeed, 0);
    EXPECT_EQ(theApp.m_anAirwaySeed, (std::array<std::int32_t, 3>{3, four.m_nWidth - c, r}));
    EXPECT_EQ(dlg.m_bAirwaysTagged, 1);
    EXPECT_EQ(VolumeHash(), m_Hash);

    // Closing: the status file with the seed, flag [0] set and [1] cleared, the lateral slot's mode put back.
    theApp.m_nArchFrontX = 0;
    theApp.m_anAirwaySeed = foundSeed;
    theApp.m_abWorkupModified = {0, 1};
    theApp.m_aViewMode[VS_RL].nMode = 0;
    QTest::mouseClick(screen, Qt::LeftButton, {},
                      screen->m_apViews[0]->Wnd()->ClientRectInScreen().topLeft() + QPoint(5, 5));
    Pump([&] { return dlg.m_pCephScreen == nullptr; });
    ASSERT_EQ(dlg.m_pCephScreen, nullptr);
    EXPECT_EQ(theApp.m_aViewMode[VS_RL].nMode, 1);
    EXPECT_EQ(theApp.m_abWorkupModified[0], 1);
    EXPECT_EQ(theApp.m_abWorkupModified[1], 0);
    EXPECT_EQ(VolumeHash(), m_Hash) << "the destructor took the marks out";
    QByteArray file = StatusFile();
    ASSERT_EQ(file.size(), 197);
    vx::ceph::CephStatusRead read;
    ASSERT_TRUE(vx::ceph::DecodeCephStatus(file, read));
    EXPECT_EQ(read.seed, (vx::ceph::Voxel3{foundSeed[0], foundSeed[1], foundSeed[2]}));
    EXPECT_EQ(read.panes[4].values.zoom, 2.0);

    // Reopened: the airway is tagged again from the stored seed.
    dlg.m_bAirwaysTagged = 0;
    theApp.m_anAirwaySeed = {-1, -1, -1};
    screen = Open(dlg);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(dlg.m_bAirwaysTagged, 1);
    EXPECT_EQ(theApp.m_anAirwaySeed, foundSeed);
    EXPECT_FALSE(dlg.m_vecAirwayVoxels.empty());
    EXPECT_EQ(screen->m_apViews[4]->Pane().m_dZoom, 2.0);
    dlg.SendMessage(WM_COMMAND, pl::kLeaveScreenCommand);
    Pump([&] { return dlg.m_pCephScreen == nullptr; });

    // A work-up stored while waiting (seed -1) or with a seed outside the volume opens untagged with the 20 mm slab.
    for (vx::ceph::Voxel3 stored : {vx::ceph::Voxel3{-1, -1, -1}, vx::ceph::Voxel3{10, 10, 5000}}) {
        vx::ceph::CephStatusRecord record;
        record.airwaysTagged = 1;
        record.seed = stored;
        QFile f(theApp.m_szWorkupFolder + QStringLiteral("/CephScreen.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(vx::ceph::EncodeCephStatus(record));
        f.close();
        screen = Open(dlg);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(dlg.m_bAirwaysTagged, 0) << stored[2];
        EXPECT_FALSE(screen->m_apViews[4]->Pane().m_psRawDisplayMatrix.empty());
        ui.Clear();
        const QPoint fourAt = screen->m_apViews[4]->Wnd()->mapToGlobal(QPoint(20, 20));
        screen->m_apViews[4]->Wnd()->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(WORD(fourAt.x()), WORD(fourAt.y())));
        EXPECT_FALSE(ui.Last().items.join(u'|').contains(QStringLiteral("Untag")));
        dlg.SendMessage(WM_COMMAND, pl::kLeaveScreenCommand);
        Pump([&] { return dlg.m_pCephScreen == nullptr; });
        EXPECT_EQ(StatusFile().size(), 185);
    }
    EXPECT_EQ(VolumeHash(), m_Hash);
}

// One right click, as a display delivers it, opens one menu on every pane of the Ceph, MPR and TMJ screens and of the
// Preview: the toolkit's own request at the press, the panes' parents and the main window under the screen ask for
// none of their own.
TEST_F(CephScreenTest, OneRightClickOpensOneMenuOnEveryPane)
{
    vx::test::ScriptedUi ui([](const vx::ui::Interaction& in) {
        EXPECT_EQ(in.kind, vx::ui::Interaction::Kind::PopupMenu) << in.text.toStdString();
        return vx::test::Code(0);
    });
    CVexaLumoraDlg dlg;
    Prepare(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    auto clickOnce = [&](QWidget* target, const std::string& what, std::size_t menus = 1) {
        SCOPED_TRACE(what);
        ui.Clear();
        vx::test::ClickThroughWindow(target, Qt::RightButton, target->rect().center());
        EXPECT_EQ(ui.Count(), menus);
    };
    for (const CWndRef* pane : {&dlg.m_PaneCC, &dlg.m_PaneAP, &dlg.m_PaneRL})
        clickOnce(pane->GetSafeHwnd(), "Preview pane " + pane->GetSafeHwnd()->objectName().toStdString());

    for (const PipelineScreen& s : kPipelineScreens) {
        SCOPED_TRACE(s.name);
        CScreenDialog* screen = OpenAt(dlg, dlg.*s.pane, s.member);
        ASSERT_NE(screen, nullptr);
        QCoreApplication::processEvents();
        // The MPR explore window while it shows nothing and the spare TMJ window under the 3D view have no menu.
        for (CScreenPaneWnd* pane : screen->Panes()) {
            const int n = pane->m_Pane.m_nIndex;
            const bool none = (std::string(s.name) == "MPR" && n == 3) || (std::string(s.name) == "TMJ" && n == 22);
            clickOnce(pane, std::string(s.name) + " pane " + std::to_string(n), none ? 0 : 1);
        }
        if (auto* ceph = dynamic_cast<CvCephDialog*>(screen); ceph && ceph->m_pVRWnd)
            clickOnce(ceph->m_pVRWnd, "Ceph 3D view");
        dlg.ClosePipelineScreen();
        Pump([&] { return dlg.*s.member == nullptr; });
    }
}

// Leaving the program closes whichever screen is open before it asks to save the work-up, so the screen's status
// file (with the Ceph screen's airway tag) is in the work-up the answer saves.
TEST_F(CephScreenTest, ExitClosesTheOpenScreenBeforeTheSaveQuestion)
{
    CVexaLumoraDlg dlg;
    Prepare(dlg);
    for (const PipelineScreen& s : kPipelineScreens) {
        SCOPED_TRACE(s.name);
        const QString file = theApp.m_szWorkupFolder + u'/' + QString::fromLatin1(s.file);
        QFile::remove(file);
        CScreenDialog* screen = OpenAt(dlg, dlg.*s.pane, s.member);
        ASSERT_NE(screen, nullptr);
        if (auto* ceph = dynamic_cast<CvCephDialog*>(screen)) {
            ceph->SendMessage(WM_COMMAND, CvCephDialog::ID_TAG_AIRWAYS);
            ASSERT_EQ(dlg.m_bAirwaysTagged, 1);
        }
        theApp.m_abWorkupModified[0] = 1;
        int asked = 0;
        vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
            if (!in.text.contains(QStringLiteral("save the changes")))
                return vx::test::Code(0);
            ++asked;
            EXPECT_EQ(dlg.*s.member, nullptr) << "the screen is closed before the question";
            EXPECT_TRUE(QFile::exists(file)) << "its status file is in the work-up";
            if (dlg.m_bAirwaysTagged) {
                vx::ceph::CephStatusRead read;
                EXPECT_TRUE(vx::ceph::DecodeCephStatus(StatusFile(), read));
                EXPECT_EQ(read.airwaysTagged, 1);
            }
            return vx::test::Code(IDCANCEL);
        });
        EXPECT_FALSE(dlg.RequestExit()) << "Cancel keeps the program open";
        EXPECT_EQ(asked, 1);
        if (dlg.m_bAirwaysTagged)
            dlg.m_bAirwaysTagged = 0;
    }
}

// A study switch takes the Ceph airway tag of the study that goes, with its voxels, profile and seed, and the screen.
TEST_F(CephScreenTest, AStudySwitchLeavesNothingOfTheLastStudysAirway)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    CVexaLumoraDlg dlg;
    Prepare(dlg);
    CvCephDialog* screen = Open(dlg);
    ASSERT_NE(screen, nullptr);
    screen->SendMessage(WM_COMMAND, CvCephDialog::ID_TAG_AIRWAYS);
    ASSERT_EQ(dlg.m_bAirwaysTagged, 1);
    ASSERT_NE(theApp.m_anAirwaySeed[0], -1);

    ASSERT_TRUE(dlg.UnloadDataset(FALSE));
    EXPECT_EQ(dlg.m_pCephScreen, nullptr);
    EXPECT_EQ(dlg.m_bAirwaysTagged, 0);
    EXPECT_TRUE(dlg.m_vecAirwayVoxels.empty());
    EXPECT_TRUE(dlg.m_pAirwayProfile.empty());
    EXPECT_EQ(theApp.m_anAirwaySeed, (std::array<std::int32_t, 3>{-1, -1, -1}));
}

TEST_F(CephScreenTest, APipeOrALinkAsTheStatusFileNeitherHoldsTheScreenNorLeadsOutside)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(0);
    CVexaLumoraDlg dlg;
    ASSERT_NO_FATAL_FAILURE(Prepare(dlg));
    const QString path = theApp.m_szWorkupFolder + QStringLiteral("/CephScreen.bin");
    const QString outside = vx::test::WriteOutsideFile();
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "pipe");
        CvCephDialog* screen = Open(dlg);
        ASSERT_NE(screen, nullptr);
        dlg.SendMessage(WM_COMMAND, pl::kLeaveScreenCommand);
        Pump([&] { return dlg.m_pCephScreen == nullptr; });
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(StatusFile().size(), 185);
        if (!link) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::link(outside, path));
        }
    }
    EXPECT_TRUE(vx::test::OutsideFileIntact(outside));
}
