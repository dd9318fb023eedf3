// Dialogs from templates: controls at their ids and places, notifications as commands, data exchange, the modal run
// through the responder, child panes, property sheets, and a look at the built dialog.
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/GuiThread.h"
#include "platform/ui/PropertySheet.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using vx::res::ControlKind;
using vx::res::DialogControl;
using vx::res::DialogTemplate;

// Each row gives id, kind, text, x, y, width, height and style, with positions and sizes in dialog
// units rather than pixels. The group box and the label share the id -1, so they cannot be looked
// up by id. WS_GROUP on 5041 starts the radio group that 5042 belongs to.
constexpr DialogControl kControls9001[] = {
    {-1, ControlKind::GroupBox, u"Options", 4, 2, 172, 132, 0},
    {-1, ControlKind::Static, u"Workup &Name:", 7, 9, 60, 8, SS_LEFT},
    {5184, ControlKind::Edit, u"", 70, 7, 100, 14, 0},
    {5043, ControlKind::CheckBox, u"Fast system", 7, 28, 80, 10, 0},
    {5028, ControlKind::PushButton, u"&Browse", 120, 26, 50, 14, 0},
    {5041, ControlKind::RadioButton, u"Ideographic", 7, 44, 60, 10, WS_GROUP},
    {5042, ControlKind::RadioButton, u"Phonetic", 70, 44, 60, 10, 0},
    {6274, ControlKind::ComboBox, u"", 7, 60, 120, 60, CBS_DROPDOWNLIST},
    {5294, ControlKind::ListBox, u"", 7, 78, 120, 40, 0},
    {5296, ControlKind::Edit, u"", 140, 78, 30, 14, ES_NUMBER},
    {5247, ControlKind::Edit, u"", 140, 96, 30, 14, ES_READONLY},
    {6317, ControlKind::CheckBox, u"Auto Send New Study to Server", 7, 122, 120, 10, WS_DISABLED},
    {5035, ControlKind::PushButton, u"Both Canals", 130, 120, 40, 14, NOT_VISIBLE},
    {IDOK, ControlKind::DefPushButton, u"OK", 60, 140, 50, 14, 0},
    {IDCANCEL, ControlKind::PushButton, u"Cancel", 120, 140, 50, 14, 0},
};
// WS_POPUP makes this a window of its own, 180 by 160 dialog units, in contrast to the WS_CHILD
// templates further down, which become panes inside another dialog.
constexpr DialogTemplate kTemplate9001{9001, u"Workup Name", 180, 160, u"MS Shell Dlg", 8,
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU, kControls9001};

// The dialog most tests here run or derive from. The public members are at once the data exchanged
// with the controls, the switches a test sets before Create or DoModal, and the record it reads
// afterwards.
class TestDialog : public CDialog {
public:
    explicit TestDialog(QWidget* parent = nullptr) : CDialog(9001, parent) {}
    QString m_szName = QStringLiteral("Workup 1");
    int m_nFast = 1;
    int m_nCharset = 1;
    bool requireName = false;
    bool endInInit = false;
    int inits = 0;
    int okCalls = 0;
    std::vector<std::pair<UINT, UINT>> commands;

protected:
    // The combo box is filled before the base call because the base call moves the members into
    // the controls. m_nCharset starts at 1, and selecting index 1 needs both entries to be there
    // already.
    BOOL OnInitDialog() override
    {
        ++inits;
        CComboBox combo(GetDlgItemWidget(6274));
        combo.AddString(QStringLiteral("Latin alphabet No. 1 (ISO_IR 100)"));
        combo.AddString(QStringLiteral("Unicode in UTF-8 (ISO_IR 192)"));
        CListBox list(GetDlgItemWidget(5294));
        for (const char* kind : {"Standard (Single-Byte)", "Ideographic", "Phonetic"})
            list.AddString(QString::fromLatin1(kind));
        CDialog::OnInitDialog();
        // Ending here, before the dialog has asked for any input, must make DoModal return
        // IDCANCEL without a single question to the responder.
        if (endInInit)
            EndDialog(IDCANCEL);
        return TRUE;
    }
    // One routine serves both directions: pDX decides whether the members go into the controls, as
    // at initialisation, or come back from them, as on OK. The fields are handled in the order
    // written.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 5184, m_szName);
        DDX_Check(pDX, 5043, m_nFast);
        DDX_CBIndex(pDX, 6274, m_nCharset);
    }
    // Records before handing on, so a command is in the list even when the base class handles it
    // and ends the dialog.
    BOOL OnCommand(UINT id, UINT code) override
    {
        commands.emplace_back(id, code);
        return CDialog::OnCommand(id, code);
    }
    void OnOK() override
    {
        // Counted before the check, so a refused OK counts too.
        ++okCalls;
        // Reads the control and not m_szName, because the member still holds the old value until
        // CDialog::OnOK takes the data over. Returning without that base call is what leaves the
        // dialog running.
        if (requireName && GetDlgItemText(5184).isEmpty()) {
            vx::ui::ShowMessageBox(this, QStringLiteral("Please enter a name."), QStringLiteral("VexaLumora"), MB_OK);
            return;   // stays open
        }
        CDialog::OnOK();
    }
};

using vx::test::Code;

// True if the pair occurs at least once; neither its position nor how often it came matters. Tests
// therefore clear the list first when an earlier entry could satisfy the check.
bool Has(const std::vector<std::pair<UINT, UINT>>& v, UINT id, UINT code)
{
    return std::find(v.begin(), v.end(), std::make_pair(id, code)) != v.end();
}

TEST(Dialog, BuildsControlsAtTheTemplatesIdsAndPlaces)
{
    // The dialog knows just the number 9001 and finds its template through this registration. It
    // is declared before the dialog so that it is destroyed after it.
    vx::test::ScopedTemplate t(kTemplate9001);
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.IsWindow());
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(dlg.GetWindowText(), QStringLiteral("Workup Name"));
    // Win32 defines a dialog unit as a quarter of the font's average character width across and an
    // eighth of its height down. With a base of 6 by 13, for example, 180 by 160 units come to 270
    // by 260 pixels. The expected values are computed from the dialog's own font, so the test does
    // not depend on which font the machine has.
    const vx::ui::DialogUnits du = vx::ui::DialogUnitsOf(dlg.font());
    EXPECT_GT(du.baseX, 3);
    EXPECT_GT(du.baseY, 8);
    EXPECT_EQ(dlg.size(), QSize(du.X(180), du.Y(160)));

    // Goes through the template table itself, so a control added there is checked here without
    // further code. Rows with a negative id are passed over, since an id shared by several
    // controls finds none in particular.
    for (const DialogControl& c : kControls9001) {
        if (c.id < 0)
            continue;
        SCOPED_TRACE(c.id);
        QWidget* w = dlg.GetDlgItemWidget(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dlg.GetDlgItem(c.id)->GetDlgCtrlID(), c.id);
        const QRect expected = du.ToPixels(c.x, c.y, c.cx, c.cy);
        EXPECT_EQ(w->pos(), expected.topLeft());
        if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) {
            EXPECT_GE(w->width(), expected.width());   // a text wider than the rectangle grows it into free room
        } else {
            EXPECT_EQ(w->width(), expected.width());
        }
        if (c.kind != ControlKind::ComboBox) {   // a combo box's template height includes its list
            EXPECT_EQ(w->height(), expected.height());
        }
    }
    EXPECT_NE(qobject_cast<QLineEdit*>(dlg.GetDlgItemWidget(5184)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(dlg.GetDlgItemWidget(5043)), nullptr);
    EXPECT_TRUE(qobject_cast<QPushButton*>(dlg.GetDlgItemWidget(IDOK))->isDefault());
    EXPECT_FALSE(dlg.GetDlgItem(6317)->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItemWidget(5035)->isHidden());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(dlg.GetDlgItemWidget(5247))->isReadOnly());
    // A missing control yields an object that tests false but can still be called through the
    // arrow, so callers that switch controls on and off need no check of their own.
    EXPECT_FALSE(dlg.GetDlgItem(12345)) << "no such control";
    dlg.GetDlgItem(12345)->EnableWindow(FALSE);   // harmless on a missing control

    // Labels show '&' as a mnemonic but keep the text as set.
    QLabel* label = nullptr;
    // The template has a single Static, so whichever label the loop ends on is that one.
    for (QLabel* l : dlg.findChildren<QLabel*>())
        label = l;
    ASSERT_NE(label, nullptr);
    // The template text is "Workup &Name:"; the '&' does not appear in what the label holds.
    EXPECT_EQ(label->text(), QStringLiteral("Workup Name:"));

    dlg.SetTopMost(TRUE);
    EXPECT_TRUE(dlg.IsTopMost());
    dlg.SetTopMost(FALSE);
    EXPECT_FALSE(dlg.IsTopMost());

    // Data went into the controls at initialisation.
    EXPECT_EQ(dlg.GetDlgItemText(5184), QStringLiteral("Workup 1"));
    EXPECT_EQ(dlg.IsDlgButtonChecked(5043), BST_CHECKED);
    // Index 1 is the UTF-8 entry. It can be selected here because OnInitDialog adds the entries
    // before the exchange runs.
    EXPECT_EQ(CComboBox(dlg.GetDlgItemWidget(6274)).GetCurSel(), 1);
}

TEST(Dialog, ControlNotificationsArriveAsCommands)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    // Building and filling the controls may already have recorded commands; from here on the list
    // holds just what the clicks cause.
    dlg.commands.clear();

    QTest::mouseClick(dlg.GetDlgItemWidget(5028), Qt::LeftButton);
    EXPECT_TRUE(Has(dlg.commands, 5028, BN_CLICKED));

    QTest::mouseClick(dlg.GetDlgItemWidget(5043), Qt::LeftButton);
    EXPECT_TRUE(Has(dlg.commands, 5043, BN_CLICKED));
    // The box started checked, because m_nFast is 1, so one click clears it.
    EXPECT_EQ(dlg.IsDlgButtonChecked(5043), BST_UNCHECKED);

    // A radio group: a click checks one and unchecks the others, also a click on the checked one keeps it.
    QTest::mouseClick(dlg.GetDlgItemWidget(5041), Qt::LeftButton);
    QTest::mouseClick(dlg.GetDlgItemWidget(5042), Qt::LeftButton);
    QTest::mouseClick(dlg.GetDlgItemWidget(5042), Qt::LeftButton);
    EXPECT_EQ(dlg.GetCheckedRadioButton(5041, 5042), 5042);
    EXPECT_EQ(dlg.IsDlgButtonChecked(5041), BST_UNCHECKED);
    // The arguments are the first id of the range, the last one, and the one to check; the others
    // in the range are unchecked.
    dlg.CheckRadioButton(5041, 5042, 5041);
    EXPECT_EQ(dlg.GetCheckedRadioButton(5041, 5042), 5041);

    // Edits report every change, also from code; combo and list boxes only the user's.
    dlg.commands.clear();
    // The new text has to differ from "Workup 1", because a line edit signals a change only when
    // its text really changes.
    dlg.SetDlgItemText(5184, QStringLiteral("x"));
    EXPECT_TRUE(Has(dlg.commands, 5184, EN_CHANGE));
    dlg.commands.clear();
    CComboBox combo(dlg.GetDlgItemWidget(6274));
    // This moves the selection from 1 to 0, and the list box goes from nothing to row 2. Both are
    // real changes, so the empty command list shows that changes made by code are kept quiet, not
    // that nothing happened.
    combo.SetCurSel(0);
    CListBox list(dlg.GetDlgItemWidget(5294));
    list.SetCurSel(2);
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(list.GetCurSel(), 2);
    // The key moves from entry 0, set by code above, to entry 1, so this time the change comes
    // from the user and is reported.
    QTest::keyClick(dlg.GetDlgItemWidget(6274), Qt::Key_Down);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_TRUE(Has(dlg.commands, 6274, CBN_SELCHANGE));
    auto* listWidget = qobject_cast<QListWidget*>(dlg.GetDlgItemWidget(5294));
    // An item view takes its mouse events on the viewport, and visualItemRect is in viewport
    // coordinates, so the click goes there and not to the list widget itself.
    QTest::mouseClick(listWidget->viewport(), Qt::LeftButton, {}, listWidget->visualItemRect(listWidget->item(0)).center());
    EXPECT_EQ(list.GetCurSel(), 0);
    EXPECT_TRUE(Has(dlg.commands, 5294, LBN_SELCHANGE));

    // A number edit takes digits only.
    QTest::keyClicks(dlg.GetDlgItemWidget(5296), QStringLiteral("12a3"));
    // Typing 1, 2, a, 3 leaves 123: the letter is dropped and the digit after it still goes in.
    EXPECT_EQ(dlg.GetDlgItemInt(5296), 123u);
}

TEST(Dialog, ModalRunThroughTheResponderAndDataExchange)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    TestDialog dlg;
    int rounds = 0;
    // The responder stands in for the user. DoModal calls it once the dialog is ready, whatever it
    // does to the controls counts as input, and the code it returns is the button that is then
    // pressed.
    vx::test::ScriptedUi responder([&](const vx::ui::Interaction& in) {
        ++rounds;
        EXPECT_EQ(in.kind, vx::ui::Interaction::Kind::Modal);
        EXPECT_EQ(in.caption, QStringLiteral("Workup Name"));
        EXPECT_EQ(in.text, QStringLiteral("9001"));
        EXPECT_EQ(in.window, &dlg);
        EXPECT_EQ(dlg.inits, 1) << "the dialog is initialised before the responder sees it";
        // These changes are in the controls only. The members follow when IDOK runs the exchange
        // the other way, which is why m_szName and m_nFast are checked after DoModal has returned.
        dlg.SetDlgItemText(5184, QStringLiteral("Implant plan"));
        dlg.CheckDlgButton(5043, BST_UNCHECKED);
        return Code(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(dlg.m_szName, QStringLiteral("Implant plan"));
    EXPECT_EQ(dlg.m_nFast, 0);
    EXPECT_FALSE(dlg.IsWindow()) << "the window ends with the modal run";
    // The controls went with the window, so a lookup finds nothing although the dialog object is
    // still alive and keeps its data.
    EXPECT_FALSE(dlg.GetDlgItem(5184));

    // Run again: built afresh from the members.
    vx::test::ScriptedUi again([&](const vx::ui::Interaction&) {
        EXPECT_EQ(dlg.GetDlgItemText(5184), QStringLiteral("Implant plan"));
        return Code(IDCANCEL);
    });
    // The newer responder answers this run although the first one is still in scope. The count of
    // two initialisations shows that the window and its controls were made a second time.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.inits, 2);
}

TEST(Dialog, ModalRunAskedFromAWorkerRunsOnTheGuiThread)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    TestDialog dlg;   // windows are made on the GUI thread
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    std::atomic<INT_PTR> result{0};
    // The worker blocks in DoModal until the GUI thread has run the dialog, and the GUI thread is
    // the one executing this test.
    std::thread worker([&] { result = dlg.DoModal(); });
    // Events must be pumped before the join; joining first would leave both threads waiting for
    // each other. The result starts at 0 and IDOK is not 0, so a non-zero value means the run is
    // over.
    EXPECT_TRUE(vx::test::PumpUntil([&] { return result.load() != 0; }));
    worker.join();
    EXPECT_EQ(result.load(), IDOK);
    EXPECT_EQ(dlg.inits, 1);
}

TEST(Dialog, OkThatDoesNotValidateKeepsTheDialogOpen)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    vx::test::ScriptedUi ui;
    TestDialog dlg;
    dlg.requireName = true;
    // With an empty member, initialisation leaves the edit empty, and that is what OnOK refuses.
    dlg.m_szName.clear();
    // Answers are used up in the order given, one per question. The refused OK puts the message
    // box second, and because the dialog stays open it asks a third time.
    ui.Answer(IDOK);       // the dialog: press OK
    ui.Answer(IDOK);       // the message box OnOK shows
    ui.Answer(IDCANCEL);   // the dialog, still open: Cancel
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, vx::ui::Interaction::Kind::Modal);
    EXPECT_EQ(shown[1].kind, vx::ui::Interaction::Kind::MessageBox);
    EXPECT_EQ(shown[1].text, QStringLiteral("Please enter a name."));
    EXPECT_EQ(shown[2].kind, vx::ui::Interaction::Kind::Modal);
    // The second round ended through Cancel, so OnOK ran just once.
    EXPECT_EQ(dlg.okCalls, 1);

    // A disabled button cannot be pressed; an id without a button is sent as a command.
    TestDialog other;
    // The disabled 6317 produces no command and 5028 produces BN_CLICKED. Neither ends the dialog,
    // so it goes on to the next answer until IDCANCEL.
    ui.Answer(6317);
    ui.Answer(5028);
    ui.Answer(IDCANCEL);
    EXPECT_EQ(other.DoModal(), IDCANCEL);
    EXPECT_FALSE(Has(other.commands, 6317, BN_CLICKED));
    EXPECT_TRUE(Has(other.commands, 5028, BN_CLICKED));
}

TEST(Dialog, KeysAndCloseBoxGoThroughOkAndCancel)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    // One way of ending the dialog: what the user does, and the code DoModal must return for it.
    struct Case {
        const char* name;
        std::function<void(TestDialog&)> act;
        int result;
    };
    const Case cases[] = {
        {"Escape", [](TestDialog& d) { QTest::keyClick(d.GetDlgItemWidget(5184), Qt::Key_Escape); }, IDCANCEL},
        {"Enter in an edit presses the default button",
         [](TestDialog& d) { QTest::keyClick(d.GetDlgItemWidget(5184), Qt::Key_Return); }, IDOK},
        {"close box", [](TestDialog& d) { d.close(); }, IDCANCEL},
        {"WM_CLOSE posted to itself", [](TestDialog& d) {
             d.PostMessage(WM_CLOSE);
             // A posted message is handled later, from the event loop, so the responder has to
             // pump events until the dialog has gone, and gives up after the limit.
             vx::test::PumpUntil([&] { return !d.isVisible(); }, 1000);
         }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dlg;
        vx::test::ScriptedUi responder([&](const vx::ui::Interaction&) {
            // The dialog must be visible before the action. The WM_CLOSE case waits for it to
            // vanish, and that wait would be over at once for a dialog that was never shown.
            dlg.show();
            c.act(dlg);
            return Code(0);   // no button: what the keys did decides
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
    }

    TestDialog ended;
    // Covers the dialog that ends itself while it is being initialised: DoModal must still return
    // the code given to EndDialog.
    ended.endInInit = true;
    vx::test::ScriptedUi ui;   // any question would fail the test
    EXPECT_EQ(ended.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Count(), 0u);

    // No template is registered for 4242, so the dialog cannot be built and DoModal reports -1,
    // which differs from the button codes.
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

// --- Child panes ----------------------------------------------------------------------------------------------------

constexpr DialogControl kControls9002[] = {
    {5432, ControlKind::Edit, u"", 2, 2, 80, 12, 0},
    {5431, ControlKind::PushButton, u"Clear", 90, 2, 40, 12, 0},
};
constexpr DialogTemplate kTemplate9002{9002, u"", 140, 20, u"MS Shell Dlg", 8, WS_CHILD, kControls9002};

class PaneDialog : public CDialog {
public:
    explicit PaneDialog(QWidget* parent) : CDialog(9002, parent) {}
    int oks = 0, cancels = 0;

protected:
    void OnOK() override { ++oks; }        // Enter and Escape never close the pane
    void OnCancel() override { ++cancels; }
};

class HostDialog : public TestDialog {
public:
    // A member is built after its base class, so the host is already a complete parent when the
    // pane receives it. On the way out the pane is destroyed first and leaves its parent's list of
    // children, so the host does not delete it a second time.
    PaneDialog pane{this};
};

TEST(Dialog, ChildPaneKeepsItsKeysAndPassesMenuCommandsToItsParent)
{
    vx::test::ScopedTemplate t1(kTemplate9001);
    vx::test::ScopedTemplate t2(kTemplate9002);
    HostDialog host;
    ASSERT_TRUE(host.Create());
    // The 0 leaves the choice of template to the 9002 given in the constructor. The host is
    // created first because the pane is placed inside it.
    ASSERT_TRUE(host.pane.Create(0, &host));
    EXPECT_FALSE(host.pane.isWindow()) << "a WS_CHILD template makes a pane";
    EXPECT_EQ(host.pane.GetParentWnd(), &host);
    host.show();
    host.pane.ShowWindow(SW_SHOW);

    // Each key must reach the pane's own OnOK or OnCancel once and go no further; if it went on to
    // the host, the host would end as well.
    QTest::keyClick(host.pane.GetDlgItemWidget(5432), Qt::Key_Return);
    QTest::keyClick(host.pane.GetDlgItemWidget(5432), Qt::Key_Escape);
    EXPECT_EQ(host.pane.oks, 1);
    EXPECT_EQ(host.pane.cancels, 1);
    EXPECT_TRUE(host.IsWindow() && host.isVisible()) << "the host stays open";

    host.commands.clear();
    // The low word carries the command id and the high word the code; a zero last argument means
    // that no control sent it. BN_CLICKED is 0 as well, so the code alone does not tell a menu
    // command from a button click.
    host.pane.SendMessage(WM_COMMAND, MAKEWPARAM(35002, 0), 0);   // a menu command the pane does not handle
    EXPECT_TRUE(Has(host.commands, 35002, 0));
    QTest::mouseClick(host.pane.GetDlgItemWidget(5431), Qt::LeftButton);
    EXPECT_FALSE(Has(host.commands, 5431, BN_CLICKED)) << "control notifications stay with the pane";
}

// --- Property sheets ------------------------------------------------------------------------------------------------

constexpr DialogControl kPageControls[] = {
    {5041, ControlKind::CheckBox, u"", 97, 33, 16, 10, 0},
    {5042, ControlKind::CheckBox, u"", 147, 33, 16, 10, 0},
};
// Both pages use the same control table. Equal ids do not clash, because each page looks up
// controls among its own.
constexpr DialogTemplate kTemplate9101{9101, u"Preview Screen", 309, 121, u"MS Shell Dlg", 8, WS_CHILD, kPageControls};
constexpr DialogTemplate kTemplate9102{9102, u"Implant Screen", 310, 102, u"MS Shell Dlg", 8, WS_CHILD, kPageControls};

// Counts what the sheet asks of a page, so that tests can tell which pages were made, applied or
// cancelled, and how often.
class CountingPage : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    int inits = 0, applies = 0, cancels = 0;

protected:
    BOOL OnInitDialog() override
    {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnCommand(UINT id, UINT code) override
    {
        // A click on either box marks the page as changed, which is what enables the sheet's Apply
        // button. Returning TRUE says that the command is dealt with.
        if (code == BN_CLICKED && (id == 5041 || id == 5042)) {
            SetModified(TRUE);
            return TRUE;
        }
        return CPropertyPage::OnCommand(id, code);
    }
    BOOL OnApply() override
    {
        ++applies;
        return CPropertyPage::OnApply();
    }
    void OnCancel() override { ++cancels; }
};

TEST(PropertySheet, PagesAreMadeWhenShownAndApplyFollowsSetModified)
{
    vx::test::ScopedTemplate t1(kTemplate9101);
    vx::test::ScopedTemplate t2(kTemplate9102);
    // The sheet receives pointers to the pages. They are declared before it and so are still alive
    // when it is destroyed.
    CountingPage preview(9101), implant(9102);
    CPropertySheet sheet(QStringLiteral("Filter Settings Setup"));
    // The order of adding gives the tab index: preview is page 0 and the start page, implant is
    // page 1.
    sheet.AddPage(&preview);
    sheet.AddPage(&implant);

    vx::test::ScriptedUi responder([&](const vx::ui::Interaction& in) {
        EXPECT_EQ(in.window, &sheet);
        EXPECT_EQ(in.caption, QStringLiteral("Filter Settings Setup"));
        EXPECT_EQ(preview.inits, 1) << "the start page is made when the sheet opens";
        EXPECT_EQ(implant.inits, 0) << "a page is made only when its tab is shown";
        EXPECT_FALSE(sheet.IsApplyEnabled());
        QTest::mouseClick(preview.GetDlgItemWidget(5041), Qt::LeftButton);
        EXPECT_TRUE(sheet.IsApplyEnabled()) << "SetModified enables Apply";

        EXPECT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(implant.inits, 1);
        // Goes away and back again, so that a page that was rebuilt each time its tab is shown
        // would count a second initialisation.
        sheet.SetActivePage(0);
        sheet.SetActivePage(1);
        EXPECT_EQ(implant.inits, 1) << "made once";

        // Apply reaches every page made so far, not only the changed one: implant was shown but
        // never modified, and its count rises to 1 as well.
        sheet.PressButton(PSBTN_APPLYNOW);
        EXPECT_EQ(preview.applies, 1);
        EXPECT_EQ(implant.applies, 1);
        EXPECT_FALSE(sheet.IsApplyEnabled()) << "applied pages are unchanged again";
        EXPECT_TRUE(sheet.IsWindow()) << "Apply leaves the sheet open";
        return Code(IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // One call came from Apply and one from OK. OK applies the pages again although nothing
    // changed in between.
    EXPECT_EQ(preview.applies, 2);
    EXPECT_EQ(implant.applies, 2);
    EXPECT_FALSE(preview.IsWindow());
}

TEST(PropertySheet, CancelAppliesNothingAndUnshownPagesAreNeverMade)
{
    vx::test::ScopedTemplate t1(kTemplate9101);
    vx::test::ScopedTemplate t2(kTemplate9102);
    CountingPage preview(9101), implant(9102);
    {
        // The inner block ends the sheet while the pages live on, so that the last check can see
        // that they no longer point to it.
        CPropertySheet sheet(QStringLiteral("Filter Settings Setup"));
        sheet.AddPage(&preview);
        sheet.AddPage(&implant);
        vx::test::ScriptedUi ui;
        ui.Answer(IDCANCEL);
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
        ui.Answer(IDOK);
        EXPECT_EQ(sheet.DoModal(), IDOK) << "a sheet runs again";
    }
    EXPECT_EQ(preview.cancels, 1);
    EXPECT_EQ(preview.applies, 1);
    // Two runs, two initialisations: the first was cancelled, the second applied. The second
    // page's tab was never shown, so it was neither made nor applied, even by OK.
    EXPECT_EQ(preview.inits, 2);
    EXPECT_EQ(implant.inits, 0);
    EXPECT_EQ(implant.applies, 0);
    EXPECT_EQ(preview.GetSheet(), nullptr) << "the pages outlive their sheet";
}

// --- A look at the dialog ---------------------------------------------------------------------------------------------

TEST(Dialog, GrabShowsTheTemplatesTexts)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    // The pixel positions below are taken straight from widget coordinates. That fits as long as
    // one widget unit is one image pixel, and the size check after this would fail on a scaled
    // display.
    const QImage image = dlg.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), dlg.size());
    // Text is drawn dark on the light dialog face: count dark pixels over the label and the OK button.
    auto darkPixels = [&](const QRect& r) {
        int n = 0;
        // The bottom and right of a QRect are the last row and column inside it, hence the
        // comparisons with <=.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    ++n;
        return n;
    };
    const vx::ui::DialogUnits du = vx::ui::DialogUnitsOf(dlg.font());
    EXPECT_GT(darkPixels(du.ToPixels(7, 9, 60, 8)), 20) << "\"Workup Name:\"";
    // Three pixels are cut off on each side so that the button's frame does not count as text.
    EXPECT_GT(darkPixels(dlg.GetDlgItemWidget(IDOK)->geometry().adjusted(3, 3, -3, -3)), 10) << "\"OK\"";
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/dialog.png");
    EXPECT_TRUE(image.save(path));
    // The variable holds a file path; if it is set and not empty, a second copy of the picture
    // goes there.
    if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty())
        image.save(QString::fromLocal8Bit(keep));   // for looking at it by hand
}

// Check boxes and radio buttons whose text is wider than their template rectangle grow on the text's side into free
// room only; the box keeps its place; one that fits keeps the template's rectangle.
constexpr DialogControl kControls9003[] = {
    {-1, ControlKind::GroupBox, u"Output", 4, 2, 150, 70, 0},
    {7001, ControlKind::CheckBox, u"Single File DICOM", 50, 10, 30, 10, BS_LEFTTEXT},
    {7002, ControlKind::CheckBox, u"Multi", 84, 10, 40, 10, 0},
    {7003, ControlKind::CheckBox, u"A rather long label for a box", 7, 30, 30, 10, 0},
    {7004, ControlKind::PushButton, u"Go", 60, 28, 40, 14, 0},
    {7005, ControlKind::RadioButton, u"Fits", 7, 50, 60, 10, 0},
};
// The group box encloses the other controls in this template, yet they are still expected to grow,
// so it must not count as an obstacle. What limits them is their neighbours on the same row.
constexpr DialogTemplate kTemplate9003{9003, u"Labels", 160, 80, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION,
                                       kControls9003};

class LabelDialog : public CDialog {
public:
    LabelDialog() : CDialog(9003) {}
};

TEST(Dialog, ButtonTextsGrowIntoFreeRoomOnTheirTextSide)
{
    vx::test::ScopedTemplate t(kTemplate9003);
    LabelDialog dlg;
    ASSERT_TRUE(dlg.Create());
    const vx::ui::DialogUnits du = vx::ui::DialogUnitsOf(dlg.font());
    QWidget* left = dlg.GetDlgItemWidget(7001);
    QWidget* right = dlg.GetDlgItemWidget(7003);
    ASSERT_TRUE(left && right);
    // Text left of the box: the right end stays, the label shows whole.
    EXPECT_EQ(left->layoutDirection(), Qt::RightToLeft);
    // The template rectangle runs from 50 to 80 units across. The end at 80 stays where the box
    // is, and the extra width goes to the left, away from 7002, which begins at 84.
    EXPECT_EQ(left->geometry().right(), du.ToPixels(50, 10, 30, 10).right());
    EXPECT_GE(left->width(), left->sizeHint().width());
    // Text right of the box: the left end stays, the growth stops short of the button on its row.
    EXPECT_EQ(right->x(), du.X(7));
    // The rectangle ends at 37 units and the button begins at 60. Their rows overlap, 30 to 40
    // against 28 to 42, so the label can gain at most the 23 units between them.
    EXPECT_GT(right->width(), du.X(30));
    EXPECT_LT(right->geometry().right(), dlg.GetDlgItemWidget(7004)->x());
    EXPECT_EQ(dlg.GetDlgItemWidget(7002)->geometry(), du.ToPixels(84, 10, 40, 10));
    EXPECT_EQ(dlg.GetDlgItemWidget(7005)->geometry(), du.ToPixels(7, 50, 60, 10));
}

} // namespace

// --- Ending from a control's own notification, exchange failures, combo selection, hidden controls -------------------

namespace {

// Ends itself (OnCancel -> DestroyWindow) from the notification of the combo box or the list box.
class SelfEndingDialog : public TestDialog {
public:
    // Id of the control whose notification ends the dialog; with 0 none does.
    UINT endOn = 0;
    // Commands that still arrive once the window is gone. It must stay 0, since a handler would
    // then be working with controls that no longer exist.
    int notificationsAfterEnd = 0;

protected:
    BOOL OnCommand(UINT id, UINT code) override
    {
        if (!IsWindow())
            ++notificationsAfterEnd;
        // Returns directly after ending the window; the base handler must not run any more,
        // because its controls are gone. The command that ends the dialog is therefore not in the
        // recorded list.
        if ((id == 6274 && code == CBN_SELCHANGE && endOn == 6274) || (id == 5294 && code == LBN_SELCHANGE && endOn == 5294)) {
            OnCancel();
            return TRUE;
        }
        return TestDialog::OnCommand(id, code);
    }
    void OnCancel() override { DestroyWindow(); }
};

} // namespace

TEST(Dialog, EndingFromAControlsOwnNotificationIsSafe)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    // Runs once for each kind of control, since the combo box and the list box each destroy the
    // dialog from inside their own signal.
    for (UINT control : {6274u, 5294u}) {
        SCOPED_TRACE(control);
        SelfEndingDialog dlg;
        dlg.endOn = control;
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        QWidget* w = dlg.GetDlgItemWidget(static_cast<int>(control));
        ASSERT_NE(w, nullptr);
        if (control == 6274) {
            // Initialisation selected index 1, so Up is a real change and sends CBN_SELCHANGE.
            QTest::keyClick(w, Qt::Key_Up);   // from the second entry to the first
        } else {
            auto* list = static_cast<QListWidget*>(w);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        }
        EXPECT_FALSE(dlg.IsWindow());
        EXPECT_EQ(dlg.GetDlgItemWidget(static_cast<int>(control)), nullptr) << "the ended window has no controls";
        // The control that sent the notification is still on the call stack when the dialog ends,
        // so it can only be deleted later. Pumping gives that deletion, and any late notification,
        // the chance to happen before the count is checked.
        vx::test::PumpFor(20);   // the controls go once their signals are over
        EXPECT_EQ(dlg.notificationsAfterEnd, 0);
    }
}

TEST(Dialog, FailedExchangeStopsAtTheFirstBadField)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    class Numbers : public TestDialog {
    public:
        int count = 3, lines = 4;
        QString after = QStringLiteral("untouched");

    protected:
        // The order matters to the test: two number fields that can fail, then a text field that
        // cannot, to show where the exchange stops.
        void DoDataExchange(CDataExchange* pDX) override
        {
            DDX_Text(pDX, 5296, count);
            DDX_Text(pDX, 5247, lines);
            DDX_Text(pDX, 5184, after);
        }
    };
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    Numbers dlg;
    ASSERT_TRUE(dlg.Create());
    // An empty text and the word "many" are both unfit for an integer. Two fields are therefore
    // bad, but the exchange stops at the first, so the second causes no message box of its own.
    dlg.SetDlgItemText(5296, QString());
    dlg.SetDlgItemText(5247, QStringLiteral("many"));
    dlg.SetDlgItemText(5184, QStringLiteral("changed"));
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(ui.Count(), 1u) << "one message box for the first bad field";
    EXPECT_EQ(dlg.count, 3);
    EXPECT_EQ(dlg.after, QStringLiteral("untouched")) << "the fields after the bad one are not taken";
    // With both numbers valid the same call gets through all three fields, which shows that the
    // earlier failure leaves nothing behind.
    dlg.SetDlgItemText(5296, QStringLiteral("12"));
    dlg.SetDlgItemText(5247, QStringLiteral("7"));
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.count, 12);
    EXPECT_EQ(dlg.lines, 7);
    EXPECT_EQ(dlg.after, QStringLiteral("changed"));
}

TEST(Dialog, ComboFilledByCodeHasNoSelectionAndTemplateVisibility)
{
    constexpr DialogControl controls[] = {
        {6274, ControlKind::ComboBox, u"", 7, 60, 120, 60, CBS_DROPDOWNLIST},
        {6275, ControlKind::ComboBox, u"", 7, 80, 120, 60, CBS_DROPDOWN},
        {5035, ControlKind::PushButton, u"Both Canals", 130, 120, 40, 14, NOT_VISIBLE},
        {5036, ControlKind::PushButton, u"Left Canal", 130, 100, 40, 14, WS_VISIBLE | WS_TABSTOP},
    };
    // The template refers to the local control table. Both are declared before the registration
    // and the dialog, so they outlive them.
    const DialogTemplate templ{9005, u"Charset", 180, 160, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION, controls};
    vx::test::ScopedTemplate t(templ);
    CDialog dlg(9005);
    ASSERT_TRUE(dlg.Create());
    for (int id : {6274, 6275}) {
        CComboBox combo(dlg.GetDlgItemWidget(id));
        EXPECT_EQ(combo.AddString(QStringLiteral("Latin alphabet No. 1 (ISO_IR 100)")), 0);
        // QComboBox by itself selects the first item added to an empty box, while a Win32 combo
        // box leaves it unselected. The Win32 behaviour has to hold for both combo styles, and for
        // InsertString as well as AddString.
        EXPECT_EQ(combo.GetCurSel(), CB_ERR) << id << ": nothing is selected until code or the user selects";
        combo.ResetContent();
        EXPECT_EQ(combo.InsertString(0, QStringLiteral("Unicode in UTF-8 (ISO_IR 192)")), 0);
        EXPECT_EQ(combo.GetCurSel(), CB_ERR) << id;
        EXPECT_EQ(combo.SetCurSel(0), 0);
        combo.AddString(QStringLiteral("ASCII"));
        EXPECT_EQ(combo.GetCurSel(), 0) << id << ": a selection stays";
    }
    // The dialog was never shown, so isVisible would be false for both buttons; isHidden tells
    // them apart.
    EXPECT_TRUE(dlg.GetDlgItemWidget(5035)->isHidden());
    EXPECT_FALSE(dlg.GetDlgItemWidget(5036)->isHidden()) << "WS_VISIBLE in a control's style keeps it visible";
}

TEST(Dialog, DialogsForWorkersAreMadeRunAndDestroyedOnTheGuiThread)
{
    vx::test::ScopedTemplate t(kTemplate9001);
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    std::atomic<INT_PTR> result{0};
    std::atomic<bool> ranOnGui{false};
    QString name;
    std::thread worker([&] {
        // The whole life of the dialog lies inside the callable: it is built, run and destroyed on
        // the GUI thread, and only the return value goes back to the worker.
        result = vx::ui::RunDialogOnGuiThread([&] {
            TestDialog dlg;
            // A QObject belongs to the thread that constructs it, so comparing its thread with the
            // application's shows where it was made.
            ranOnGui = vx::ui::IsGuiThread() && dlg.thread() == QCoreApplication::instance()->thread();
            const INT_PTR r = dlg.DoModal();
            // Copied out before the dialog is destroyed. The string needs no lock: it is written
            // on the GUI thread, which is also the thread that reads it below.
            name = dlg.m_szName;
            return r;
        });
    });
    EXPECT_TRUE(vx::test::PumpUntil([&] { return result.load() != 0; }));
    worker.join();
    EXPECT_EQ(result.load(), IDOK);
    EXPECT_TRUE(ranOnGui.load());
    EXPECT_EQ(name, QStringLiteral("Workup 1"));

    // A dialog object made on a worker is refused: it would belong to the worker's thread.
    ui.Clear();
    // Starts at 0 so that the -1 can only come from DoModal.
    std::atomic<INT_PTR> refused{0};
    std::thread maker([&] {
        auto* dlg = new TestDialog;
        refused = dlg->DoModal();
        delete dlg;
    });
    // Joined without pumping events, so DoModal must refuse at once; if it waited for the GUI
    // thread, this would never return.
    maker.join();
    EXPECT_EQ(refused.load(), -1);
    EXPECT_EQ(ui.Count(), 0u) << "nothing was shown";
}

TEST(PropertySheet, EnterAndEscapeInAPageEndTheSheet)
{
    constexpr DialogControl controls[] = {
        {5041, ControlKind::CheckBox, u"", 97, 33, 16, 10, 0},
        {5184, ControlKind::Edit, u"", 7, 7, 100, 14, 0},
    };
    const DialogTemplate templ{9103, u"Preview Screen", 309, 121, u"MS Shell Dlg", 8, WS_CHILD, controls};
    vx::test::ScopedTemplate tp(templ);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        CountingPage page(9103);
        CPropertySheet sheet(QStringLiteral("Filter Settings Setup"));
        sheet.AddPage(&page);
        sheet.show();
        vx::test::ScriptedUi ui([&](const vx::ui::Interaction&) {
            QTest::keyClick(page.GetDlgItemWidget(5184), key);
            // No button code is returned, so only the key pressed in the page's edit can end the
            // sheet.
            return Code(0);
        });
        const INT_PTR result = sheet.DoModal();
        EXPECT_EQ(result, key == Qt::Key_Return ? IDOK : IDCANCEL);
        // Return goes the way of OK and applies the page; Escape goes the way of Cancel and tells
        // the page so. Each key must leave the other count at 0.
        EXPECT_EQ(page.applies, key == Qt::Key_Return ? 1 : 0);
        EXPECT_EQ(page.cancels, key == Qt::Key_Escape ? 1 : 0);
    }
}

TEST(Dialog, ListBoxesWithSeveralRowsAndComboBoxNotifications)
{
    constexpr DialogControl controls[] = {
        {5294, ControlKind::ListBox, u"", 7, 7, 120, 60, LBS_EXTENDEDSEL},
        {6275, ControlKind::ComboBox, u"", 7, 80, 120, 60, CBS_DROPDOWN},
        {5295, ControlKind::ListBox, u"", 130, 7, 40, 60, 0},
    };
    const DialogTemplate templ{9006, u"Studies", 180, 160, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION, controls};
    vx::test::ScopedTemplate t(templ);
    class Host : public CDialog {
    public:
        Host() : CDialog(9006) {}
        std::vector<std::pair<UINT, UINT>> commands;

    protected:
        BOOL OnCommand(UINT id, UINT code) override
        {
            commands.emplace_back(id, code);
            // The entry is added inside the notification, so it must arrive before the list opens.
            // Each drop-down adds one more entry; the test opens the list once and expects one.
            if (id == 6275 && code == CBN_DROPDOWN)   // filled when it drops down
                CComboBox(GetDlgItemWidget(6275)).AddString(QStringLiteral("ISO_IR 100"));
            return CDialog::OnCommand(id, code);
        }
    };
    Host dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    CListBox list(dlg.GetDlgItemWidget(5294));
    for (const char* kind : {"Standard", "Ideographic", "Phonetic", "Other"})
        list.AddString(QString::fromLatin1(kind));
    // SetSel returns 0 on success and adds the row to the selection, so rows 1 and 3 end up
    // selected together. GetSelItems then writes 1 and 3 and returns 2, leaving the rest of the
    // four places alone.
    EXPECT_EQ(list.SetSel(1), 0);
    EXPECT_EQ(list.SetSel(3), 0);
    EXPECT_EQ(list.GetSelCount(), 2);
    int rows[4] = {};
    EXPECT_EQ(list.GetSelItems(4, rows), 2);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 3);
    EXPECT_EQ(list.GetSel(2), 0);
    // Row -1 stands for all rows, so this clears the whole selection.
    list.SetSel(-1, FALSE);
    EXPECT_EQ(list.GetSelCount(), 0);
    EXPECT_EQ(CListBox(dlg.GetDlgItemWidget(5295)).GetSelCount(), LB_ERR) << "a single-selection list box";
    CRect r;
    ASSERT_EQ(list.GetItemRect(2, &r), 0);
    // Starts as TRUE so that the check below proves that the call wrote FALSE.
    BOOL outside = TRUE;
    EXPECT_EQ(list.ItemFromPoint(r.CenterPoint(), &outside), 2);
    EXPECT_FALSE(outside);
    EXPECT_EQ(list.GetTopIndex(), 0);

    auto* combo = static_cast<QComboBox*>(dlg.GetDlgItemWidget(6275));
    // An editable combo box takes typing in its inner line edit, so the keys are sent there.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("ISO"));
    EXPECT_TRUE(Has(dlg.commands, 6275, CBN_EDITCHANGE));
    // The list already contains a CBN_EDITCHANGE from the typing, so the next check compares its
    // length; looking for the pair would find the old entry.
    const size_t typed = dlg.commands.size();
    combo->setEditText(QStringLiteral("by code"));
    EXPECT_EQ(dlg.commands.size(), typed) << "code's changes are not typing";
    combo->showPopup();
    EXPECT_TRUE(Has(dlg.commands, 6275, CBN_DROPDOWN));
    EXPECT_EQ(combo->count(), 1) << "filled in CBN_DROPDOWN before the list showed";
    combo->hidePopup();
    EXPECT_TRUE(Has(dlg.commands, 6275, CBN_CLOSEUP));
}
