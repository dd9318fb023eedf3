// A screen of the display pipeline with two panes, opened by the main window from the lateral Preview pane: its
// context menus (only over a pane; the keyboard's at the client corner + (5, 5)), a filter item, the shared items
// that reach the main window or are greyed, the slice indicators' commands, and the leave corner.
#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/pipeline/ScreenDialog.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using vx::ui::Interaction;
namespace pl = vx::pipeline;

constexpr int kSlotOne = 34;
constexpr int kSlotTwo = 35;

class CTestScreen : public CScreenDialog {
public:
    explicit CTestScreen(QWidget* parent) : CScreenDialog(5467, pl::ScreenKind::Ceph, parent) {}

    std::vector<UINT> m_vCommands;    // the screen's own commands that reached it
    std::vector<int> m_vResets;       // views redrawn after a reset
    static inline bool s_bStatusWritten = false;

    using CScreenDialog::OnContextMenu;
    using CScreenDialog::OnLButtonDown;

protected:
    BOOL OnInitDialog() override
    {
        CScreenDialog::OnInitDialog();
        // Two panes side by side over the upper part; the strip below them belongs to no pane.
        const int w = std::max(width(), 200), h = std::max(height(), 200);
        const std::vector<short> image(16 * 16, 100);
        for (int i = 0; i < 2; ++i) {
            CScreenPaneWnd* pane = AddPane(i, QRect(i * w / 2, 0, w / 2, h - 60));
            pl::SetPaneImage(pane->m_Pane, image.data(), 16, 16, 4);
        }
        return TRUE;
    }
    pl::PaneView PaneViewOf(int index) const override
    {
        return index == 0 ? pl::PaneView{u"TEST^ONE", u"^R^", kSlotOne, 5589}
                          : pl::PaneView{u"TEST^TWO", u"^X^", kSlotTwo, 5589};
    }
    WindowLevelPair PanePair(int index) const override
    {
        return theApp.m_aWindowLevel[index == 0 ? kSlotOne : kSlotTwo].Pair(0, 2);
    }
    void SetPanePair(int index, WindowLevelPair pair) override
    {
        theApp.m_aWindowLevel[index == 0 ? kSlotOne : kSlotTwo].Pair(0, 2) = pair;
    }
    bool HasLeaveCorner(int index) const override { return index == 0; }
    BOOL OnScreenCommand(UINT id) override
    {
        m_vCommands.push_back(id);
        return id == 35245 || id == 35246;
    }
    BOOL OnViewWindowLevelReset(int slot) override
    {
        m_vResets.push_back(slot);
        return CScreenDialog::OnViewWindowLevelReset(slot);
    }
    void WriteStatusFile() override { s_bStatusWritten = true; }
};

void Pump(const std::function<bool()>& until, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Shows the main window modally and works it through `body`; popup menus are answered from `menuAnswers` in turn
// (0 when none is left) and recorded in `menus`.
void WithMainWindow(const std::function<void(CVexaLumoraDlg&)>& body, std::vector<int>& menuAnswers,
                    std::vector<Interaction>& menus)
{
    bool done = false;
    CVexaLumoraDlg dlg;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDCANCEL;
        if (in.kind == Interaction::Kind::Modal && in.window == &dlg) {
            if (!done) {
                done = true;
                dlg.OnFirstPaint();
                body(dlg);
            }
        } else if (in.kind == Interaction::Kind::PopupMenu) {
            menus.push_back(in);
            a.code = 0;
            if (!menuAnswers.empty()) {
                a.code = menuAnswers.front();
                menuAnswers.erase(menuAnswers.begin());
            }
        } else {
            a.code = IDOK;
        }
        return a;
    });
    dlg.DoModal();
}

class ScreenDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        CVexaLumoraDlg::RegisterWithApp();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        vx::ui::SetScreenForTest(1280, 1024, 24);
        ScreenEntry entry;
        entry.name = QStringLiteral("test");
        entry.viewSlot = VS_RL;
        entry.menuTarget = vx::menu::TARGET_CEPH;
        entry.create = [](QWidget* main) -> CScreenDialog* { return new CTestScreen(main); };
        // The test screen takes the lateral pane in place of the Ceph screen.
        UnregisterScreen(QStringLiteral("ceph"));
        RegisterScreen(entry);
        CTestScreen::s_bStatusWritten = false;
        theApp.m_aViewMode[kSlotOne] = ViewModeRecord{0, 2, kSlotOne};
        theApp.m_aViewMode[kSlotTwo] = ViewModeRecord{0, 2, kSlotTwo};
    }
    void TearDown() override
    {
        UnregisterScreen(QStringLiteral("test"));
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }
};

} // namespace

TEST_F(ScreenDialogTest, MenusCommandsAndTheLeaveCorner)
{
    std::vector<int> answers;
    std::vector<Interaction> menus;
    WithMainWindow(
        [&](CVexaLumoraDlg& dlg) {
            EXPECT_TRUE(dlg.PaneScreenExists(VS_RL));
            QWidget* rl = dlg.m_PaneRL.GetSafeHwnd();
            ASSERT_NE(rl, nullptr);
            const QPoint centre = rl->geometry().center();
            dlg.m_ptOpenScreen = CPoint(centre.x(), centre.y());
            dlg.OpenScreenAtPoint();
            auto* screen = dynamic_cast<CTestScreen*>(dlg.m_pCephScreen);
            ASSERT_NE(screen, nullptr);
            ASSERT_EQ(screen->Panes().size(), 2u);
            screen->Refresh(0);
            screen->Refresh(1);
            // The first paint fitted both panes.
            EXPECT_GT(screen->Pane(1)->m_Pane.m_dZoom, 0.1);
            // The menus know which screen is open: its own command is greyed, the others are not.
            EXPECT_EQ(dlg.GetMenuStateInputs().screen, vx::menu::OpenScreen::Ceph);

            // Outside the panes no menu opens.
            const QPoint below = screen->mapToGlobal(QPoint(10, screen->height() - 10));
            screen->OnContextMenu(CWndRef(), CPoint(below.x(), below.y()));
            EXPECT_TRUE(menus.empty());

            // The keyboard's menu: at the client corner + (5, 5), over pane 0, naming its view.
            theApp.m_aWindowLevel[kSlotOne].Pair(0, 2) = {1, 1};
            answers = {int(pl::kResetWindowLevelCommand)};
            screen->OnContextMenu(CWndRef(), CPoint(-1, -1));
            ASSERT_EQ(menus.size(), 1u);
            const QPoint corner = screen->mapToGlobal(QPoint(5, 5));
            EXPECT_EQ(menus[0].text, QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y()));
            EXPECT_EQ(dlg.m_szViewName, QStringLiteral("TEST^ONE^R^"));
            EXPECT_EQ(dlg.m_nContextView, kSlotOne);
            const QStringList items = menus[0].items;
            EXPECT_TRUE(items.contains(QStringLiteral("  35033 Normal"))) << items.join(u'|').toStdString();
            EXPECT_TRUE(items.contains(QStringLiteral("35238 Reset Window/Level")));
            EXPECT_TRUE(items.contains(QStringLiteral("35237 Reset All Window/Levels")));
            // The main window renders the pane for Save as JPEG and opens the Output folder.
            EXPECT_TRUE(items.contains(QStringLiteral("35235 Save as JPEG")));
            EXPECT_TRUE(items.contains(QStringLiteral("35228 Open Output Folder")));
            // "Reset Window/Level" went on to the main window, which reset the pair and had the screen redraw it.
            Pump([&] { return !screen->m_vResets.empty(); });
            EXPECT_EQ(screen->m_vResets, std::vector<int>{kSlotOne});
            EXPECT_NE(theApp.m_aWindowLevel[kSlotOne].Pair(0, 2).sWindow, 1);

            // A filter item of pane 1: its key written, the pane filtered again into its zoomed copy.
            const QPoint two = screen->Pane(1)->mapToGlobal(screen->Pane(1)->rect().center());
            theApp.WriteProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Ceph2"), 1);
            answers = {35032};
            screen->OnContextMenu(CWndRef(), CPoint(two.x(), two.y()));
            Pump([&] { return screen->Pane(1)->m_Pane.m_bZoomValid != 0; });
            EXPECT_EQ(theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Ceph2"), 1), 4u);
            EXPECT_TRUE(screen->Pane(1)->m_Pane.m_bZoomValid);
            EXPECT_FALSE(screen->Pane(1)->m_Pane.m_psRawDisplayMatrixZoom.empty());
            // The shared items reached the screen first and went on; the filter item is the pipeline's own.
            EXPECT_EQ(screen->m_vCommands, std::vector<UINT>{pl::kResetWindowLevelCommand});

            // "Reset All Window/Levels": every view of the screen, in order; the context slot stays.
            screen->m_vResets.clear();
            const int contextBefore = dlg.m_nContextViewSlot;
            answers = {int(pl::kResetAllWindowLevelsCommand)};
            screen->OnContextMenu(CWndRef(), CPoint(two.x(), two.y()));
            Pump([&] { return screen->m_vResets.size() >= 2; });
            EXPECT_EQ(screen->m_vResets, (std::vector<int>{kSlotOne, kSlotTwo}));
            EXPECT_EQ(dlg.m_nContextViewSlot, contextBefore);

            // The slice indicators' display-mode commands reach the screen through the main window.
            dlg.SendMessage(WM_COMMAND, 35245, 0);
            EXPECT_EQ(screen->m_vCommands,
                      (std::vector<UINT>{pl::kResetWindowLevelCommand, pl::kResetAllWindowLevelsCommand, 35245}));

            // The leave corner of pane 0 posts 35180: the screen writes its status file and closes.
            const QPoint leave = screen->Pane(0)->ClientRectInScreen().topLeft() + QPoint(5, 5);
            screen->OnLButtonDown(MK_LBUTTON, CPoint(leave.x(), leave.y()));
            Pump([&] { return dlg.m_pCephScreen == nullptr; });
            EXPECT_EQ(dlg.m_pCephScreen, nullptr);
            EXPECT_TRUE(CTestScreen::s_bStatusWritten);
        },
        answers, menus);
}
