// The application's message filter with real key and mouse input: Escape stays out of the program's windows but
// reaches message boxes, F2 goes to the focused window or to an open Implant screen, Alt+S reaches the main window
// from a child dialog, the busy flag refuses clicks (with a beep) and closing (without), and the hot-key letters.
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/MessageHook.h"
#include "resources/StringTable.h"
#include "platform/ui/Wnd.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "uikit/Splitter.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingMainWindow : public CVexaLumoraDlg {
public:
    std::vector<MSG> seen;
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        seen.push_back(*pMsg);
        return FALSE;
    }
    bool Saw(UINT message, WPARAM key) const
    {
        for (const MSG& m : seen)
            if (m.message == message && m.wParam == key)
                return true;
        return false;
    }
};

// Stands in for the Implant screen: takes every key it is offered.
class TakingScreen : public CWnd {
public:
    using CWnd::CWnd;
    std::vector<WPARAM> keys;
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        keys.push_back(pMsg->wParam);
        return TRUE;
    }
};

class KeyTaker : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed.push_back(e->key()); }
};

class AppMessageFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        CVexaLumoraDlg::RegisterWithApp();
        ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
        main.m_bFirstPaintDone = 1;   // the filter's tests need the template's controls only, not the status strip
        main.show();
        vx::ui::InstallMessageFilter(&theApp);
        vx::ui::InstallMouseAndCloseHook();
    }
    void TearDown() override
    {
        vx::ui::InstallMessageFilter(nullptr);
        theApp.m_bBusy = 0;
        main.m_pImplantScreen = nullptr;
    }
    RecordingMainWindow main;
};

TEST_F(AppMessageFilter, EscapeEndsASplittersDragWithoutReachingTheWindow)
{
    CSplitter splitter;
    splitter.Create(WS_CHILD | WS_VISIBLE | SPLITTER_STACKED, &main, new QWidget, new QWidget, CRect(0, 0, 200, 300), 45,
                    60);
    splitter.SetSplitterPos(200);
    splitter.OnLButtonDown(CPoint(10, 199));
    ASSERT_TRUE(splitter.IsTracking());
    QTest::keyClick(&splitter, Qt::Key_Escape);
    EXPECT_FALSE(splitter.IsTracking());
    EXPECT_TRUE(main.isVisible());
}

TEST_F(AppMessageFilter, EscapeStaysOutOfTheProgramsWindowsButReachesMessageBoxes)
{
    QWidget* button = main.GetDlgItemWidget(5019);
    ASSERT_NE(button, nullptr);
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_TRUE(main.isVisible()) << "the main window does not end on Escape";

    CDialog dialog(5447, &main);
    ASSERT_TRUE(dialog.Create(5447, &main));
    dialog.show();
    QTest::keyClick(dialog.GetDlgItemWidget(IDOK), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "nor does a dialog of the program";

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Caption"), QStringLiteral("Text"), QMessageBox::Ok, &main);
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible()) << "a message box keeps its Escape";

    // Without the filter the same key ends the dialog: the filter is what keeps it.
    vx::ui::InstallMessageFilter(nullptr);
    QTest::keyClick(dialog.GetDlgItemWidget(IDOK), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(AppMessageFilter, F2GoesToTheFocusedWindowOrToTheOpenImplantScreen)
{
    auto* taker = new KeyTaker(&main);
    taker->setFocusPolicy(Qt::StrongFocus);
    taker->show();
    QTest::keyClick(taker, Qt::Key_F2);
    EXPECT_EQ(taker->pressed, std::vector<int>{Qt::Key_F2}) << "no Implant screen: the focused window has it";

    TakingScreen screen(&main);
    main.m_pImplantScreen = &screen;
    QTest::keyClick(taker, Qt::Key_F3);
    EXPECT_EQ(taker->pressed.size(), 1u);
    EXPECT_EQ(screen.keys, std::vector<WPARAM>{VK_F3});

    // 'C' and key-ups are offered to the main window as well.
    QTest::keyClick(taker, Qt::Key_C);
    EXPECT_TRUE(main.Saw(WM_KEYDOWN, 'C'));
    EXPECT_TRUE(main.Saw(WM_KEYUP, 'C'));
    EXPECT_EQ(taker->pressed.back(), Qt::Key_C);
}

TEST_F(AppMessageFilter, AltSReachesTheMainWindowFromAChildDialog)
{
    CDialog dialog(5447, &main);
    ASSERT_TRUE(dialog.Create(5447, &main));
    dialog.show();
    QWidget* edit = dialog.GetDlgItemWidget(5184);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(main.Saw(WM_SYSKEYDOWN, 'S'));
}

TEST_F(AppMessageFilter, BusyRefusesClicksWithABeepAndClosingWithout)
{
    auto* button = qobject_cast<QPushButton*>(main.GetDlgItemWidget(5019));
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    vx::ui::BeepRecorder beeps;

    theApp.m_bBusy = 1;
    QTest::mouseMove(button, QPoint(5, 5));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(beeps.Beeps(), (std::vector<UINT>{MB_ICONEXCLAMATION, MB_ICONEXCLAMATION})) << "press and release";
    main.close();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(beeps.Beeps().size(), 2u) << "a refused close makes no sound";

    theApp.m_bBusy = 0;
    // The QC Frames command runs now: without a study's frames it says so in its box.
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ui.Count(), 1u);
    main.close();
    EXPECT_FALSE(main.isVisible());
}

TEST_F(AppMessageFilter, SetFiltersCommandReachesTheApplicationThroughTheMainWindow)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDCANCEL);
    main.SendMessage(WM_COMMAND, 35177, 0);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().kind, vx::ui::Interaction::Kind::Modal);
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(5603));
}

TEST(AppHotKeys, LettersComeFromTheCurrentLanguage)
{
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/keys.lang");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Strings]\n5641=Kopie\n5752=\n");
    f.close();
    ASSERT_TRUE(vx::res::LoadLanguageFile(path));
    EXPECT_TRUE(theApp.LoadHotKeyLetters());
    EXPECT_EQ(theApp.m_wHotKeyMain, u'K');
    EXPECT_EQ(theApp.m_wHotKeyAlt, u'\0') << "an empty text gives no letter";
    vx::res::UnloadLanguageFile();
    EXPECT_TRUE(theApp.LoadHotKeyLetters());
    EXPECT_EQ(theApp.m_wHotKeyMain, u'C');
    EXPECT_EQ(theApp.m_wHotKeyAlt, u'S');
}

} // namespace
