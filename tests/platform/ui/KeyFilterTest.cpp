// The application-wide key hook: it sees presses and releases first and once, may consume them, skips the releases
// of auto-repeat, and never sees or swallows typing in a text field.
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/UiConstants.h"
#include "platform/UiService.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingFilter : public vx::ui::MessageFilter {
public:
    explicit RecordingFilter(QWidget* owner = nullptr) { vx::ui::InstallMessageFilter(this, owner); }
    ~RecordingFilter() override { vx::ui::InstallMessageFilter(nullptr); }
    std::vector<MSG> seen;
    UINT consumeKey = 0;
    BOOL PreTranslateMessage(MSG* msg) override
    {
        seen.push_back(*msg);
        return msg->message == WM_KEYDOWN && msg->wParam == consumeKey;
    }
};

// A widget that takes keys, and one inside it that lets them go on to its parent.
class KeyTaker : public QWidget {
public:
    std::vector<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed.push_back(e->key()); }
};

struct Fixture : ::testing::Test {
    KeyTaker window;
    QWidget* child = new QWidget(&window);
    QLineEdit* edit = new QLineEdit(&window);
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(child);
        layout->addWidget(edit);
        child->setFocusPolicy(Qt::StrongFocus);
        window.show();
    }
};

using KeyFilter = Fixture;

TEST_F(KeyFilter, SeesPressesAndReleasesFirstAndOnce)
{
    RecordingFilter filter;
    QTest::keyPress(child, Qt::Key_C);    // the child ignores it, so it travels on to its parent
    QTest::keyRelease(child, Qt::Key_C);
    ASSERT_EQ(filter.seen.size(), 2u);
    EXPECT_EQ(filter.seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(filter.seen[0].wParam, WPARAM('C'));
    EXPECT_EQ(filter.seen[0].hwnd, child);
    EXPECT_EQ(filter.seen[0].lParam & (LPARAM(1) << 30), 0);
    EXPECT_EQ(filter.seen[1].message, WM_KEYUP);
    EXPECT_NE(filter.seen[1].lParam & (LPARAM(1) << 31), 0);
    EXPECT_EQ(window.pressed, std::vector<int>{Qt::Key_C}) << "not consumed: the window still gets it";

    filter.seen.clear();
    QTest::keyClick(child, Qt::Key_S, Qt::AltModifier);   // Alt goes down first, then S
    ASSERT_GE(filter.seen.size(), 2u);
    EXPECT_EQ(filter.seen[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(filter.seen[0].wParam, VK_MENU);
    EXPECT_EQ(filter.seen[1].message, WM_SYSKEYDOWN);
    EXPECT_EQ(filter.seen[1].wParam, WPARAM('S'));
    EXPECT_NE(filter.seen[1].lParam & (LPARAM(1) << 29), 0);
    QTest::keyClick(child, Qt::Key_F2);
    EXPECT_EQ(filter.seen[filter.seen.size() - 2].wParam, VK_F2);
}

TEST_F(KeyFilter, ConsumedKeysReachNoWindow)
{
    RecordingFilter filter;
    filter.consumeKey = VK_ESCAPE;
    QTest::keyClick(child, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_Escape);   // not typing: the filter decides here too
    EXPECT_TRUE(window.pressed.empty());
    EXPECT_EQ(filter.seen.size(), 4u);
}

TEST_F(KeyFilter, AutoRepeatRepeatsKeyDownsWithoutReleases)
{
    RecordingFilter filter;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"), false);
    QKeyEvent upRepeat(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"), true);
    QKeyEvent downRepeat(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"), true);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"), false);
    for (QKeyEvent* e : {&down, &upRepeat, &downRepeat, &up})
        QApplication::sendEvent(child, e);
    ASSERT_EQ(filter.seen.size(), 3u);
    EXPECT_EQ(filter.seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(filter.seen[1].message, WM_KEYDOWN);
    EXPECT_NE(filter.seen[1].lParam & (LPARAM(1) << 30), 0) << "the key was down before";
    EXPECT_EQ(filter.seen[2].message, WM_KEYUP);
}

TEST_F(KeyFilter, TypingInATextFieldIsNeitherSeenNorSwallowed)
{
    RecordingFilter filter;
    filter.consumeKey = 'C';
    QTest::keyClicks(edit, QStringLiteral("Cc1"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("Cc"));
    EXPECT_TRUE(filter.seen.empty());
    edit->setReadOnly(true);
    QTest::keyClick(edit, Qt::Key_C);
    EXPECT_EQ(filter.seen.size(), 2u) << "a read-only field is not a text input";
}

TEST(KeyFilterKeys, VirtualKeys)
{
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_A), UINT('A'));
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_7), UINT('7'));
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_F3), VK_F3);
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_Left), VK_LEFT);
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_Down), VK_DOWN);
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_Escape), VK_ESCAPE);
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_Enter), VK_RETURN);
    EXPECT_EQ(vx::ui::VirtualKeyFromQt(Qt::Key_unknown), 0u);
}

TEST_F(KeyFilter, ActsOnlyForTheOwnersWindowsWhileNothingModalIsUp)
{
    RecordingFilter filter(&window);
    filter.consumeKey = VK_ESCAPE;
    QWidget other;   // a window that is not the owner's
    other.show();
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(filter.seen.empty()) << "another window's keys";

    // A modal dialog (a message box, say) gets its Escape.
    QDialog modal(&window);
    modal.setModal(true);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    QTest::keyClick(&modal, Qt::Key_Escape);
    EXPECT_TRUE(filter.seen.empty()) << "keys meant for a modal dialog";
    EXPECT_FALSE(modal.isVisible()) << "Escape reached the dialog and closed it";

    // A pop-up menu over the owner's window.
    QMenu menu(&window);
    menu.addAction(QStringLiteral("Distance"));
    menu.popup(window.mapToGlobal(QPoint(5, 5)));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_TRUE(filter.seen.empty()) << "keys meant for a pop-up";
    menu.hide();

    QTest::keyClick(child, Qt::Key_Escape);
    EXPECT_EQ(filter.seen.size(), 2u) << "the owner's own window";
}

constexpr vx::res::DialogControl kMainControls[] = {
    {IDCANCEL, vx::res::ControlKind::PushButton, u"Exit", 10, 10, 50, 14, 0},
};
constexpr vx::res::DialogTemplate kMainTemplate{9301, u"Main", 200, 120, u"MS Shell Dlg", 8,
                                                WS_POPUP | WS_CAPTION | WS_SYSMENU, kMainControls};

// The program's main window runs modal for the program's whole life: the filter sees the keys of that window and
// of the panes inside it, while a dialog opened over it keeps its own keys.
TEST(KeyFilterModal, TheOutermostModalRunIsTheProgramsOwnWindow)
{
    vx::test::ScopedTemplate t(kMainTemplate);
    RecordingFilter filter;
    CDialog main(9301);
    auto* pane = new QWidget;
    std::vector<std::pair<UINT, bool>> seen;   // key, seen by the filter
    QTimer::singleShot(0, &main, [&] {
        pane->setParent(&main);
        pane->setFocusPolicy(Qt::StrongFocus);
        pane->show();
        QTest::keyClick(pane, Qt::Key_F2);
        seen.emplace_back(VK_F2, !filter.seen.empty() && filter.seen.front().wParam == VK_F2);
        filter.seen.clear();
        // A dialog over the main window keeps its keys.
        QDialog over(&main);
        over.setModal(true);
        over.show();
        QTest::keyClick(&over, Qt::Key_F3);
        seen.emplace_back(VK_F3, !filter.seen.empty());
        over.hide();
        main.EndDialog(IDOK);
    });
    vx::ui::Responder* scripted = vx::ui::GetResponder();
    vx::ui::SetResponder(nullptr);   // the real modal run
    EXPECT_EQ(main.DoModal(), IDOK);
    vx::ui::SetResponder(scripted);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].second) << "a key on a pane of the main window";
    EXPECT_FALSE(seen[1].second) << "a key for a dialog over the main window";
    // After the run, a modal dialog's keys are its own again.
    filter.seen.clear();
    QDialog modal;
    modal.setModal(true);
    modal.show();
    QTest::keyClick(&modal, Qt::Key_F2);
    EXPECT_TRUE(filter.seen.empty());
}

} // namespace
