// The text container's property sheet worked as a user would under the offscreen platform: cancelling a new
// container, attaching variables, renaming a title by Enter (kept after Cancel) and Escape, "TEXT" against
// variables, the border style None, a mixed bold selection left alone, and the controls locked while a selection
// is edited.
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportTextPropSheet.h"
#include "report/designer/ReportTextWin.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTextCursor>

#include <functional>
#include <memory>

namespace {

using namespace vx::report;

// Builds a frame whose study values are empty strings except slots 51 and 52. A variable's value
// sits at 50 plus its number, so list row 1 composes "Jane Roe" and row 2 "PID-0042".
std::unique_ptr<CReportFrame> NewFrame()
{
    auto frame = test::NewReportFrame();
    QStringList values(kValueSlots, QString());
    values[51] = QStringLiteral("Jane Roe");
    values[52] = QStringLiteral("PID-0042");
    frame->SetVariableValues(values);
    return frame;
}

using test::AddTextAt;

// The cast gives null unless control 5282 is a QListWidget, and the callers use the result
// unchecked, so the control has to stay one.
QListWidget* List(CPropertyPage* page) { return qobject_cast<QListWidget*>(page->GetDlgItem(5282).HandleWidget()); }

// Select and Deselect change one row and leave the others as they are. Rows picked by earlier
// calls therefore stay selected unless the page itself drops them, which is what the "TEXT"
// against variables checks watch.
void SelectRow(CPropertyPage* page, int row, bool on = true)
{
    QListWidget* list = List(page);
    // The list tells its page itself (LBN_SELCHANGE), as a click does.
    list->setCurrentRow(row, on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

// Delivers the key press straight to the widget, so it needs no focus, and its effect is complete
// on return.
void Key(QWidget* w, Qt::Key key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A responder that works the sheet with `work` and answers `code`.
vx::test::ScriptedUi::Handler Work(std::function<void(CReportTextPropSheet&)> work, int code = IDOK)
{
    // The handler keeps its own copies of `work` and `code`, but locals that `work` captures by
    // reference must outlive each sheet it answers.
    return [work, code](const vx::ui::Interaction& in) {
        vx::ui::Answer a;
        a.code = code;
        // An interaction with any other window, or none, still gets `code` as its answer; just the
        // work is left out.
        if (auto* sheet = dynamic_cast<CReportTextPropSheet*>(in.window))
            work(*sheet);
        return a;
    };
}

TEST(ReportTextPropSheet, CancelledNewContainerIsNotMade)
{
    vx::test::ScriptedUi ui;
    // Queued beforehand, because the sheet opens and wants its answer inside AddTextAt.
    ui.Answer(IDCANCEL);
    auto frame = NewFrame();
    EXPECT_EQ(AddTextAt(*frame), nullptr);
    EXPECT_TRUE(frame->GetShownPageDoc()->Containers().Empty());
    EXPECT_EQ(frame->UndoStore()->UndoCount(), 0u);
}

TEST(ReportTextPropSheet, VariablesAttachedAndATitleRenamedByEnter)
{
    // The sheet is worked while AddTextAt runs, so its field is copied out here to be compared
    // once the frame's titles can be read.
    QString attachedShown;
    vx::test::ScriptedUi ui(Work([&](CReportTextPropSheet& sheet) {
        CReportTextPropPageFirst* text = &sheet.m_First;
        // "TEXT" is selected for a new container; a variable deselects it and turns titles on.
        EXPECT_TRUE(List(text)->item(0)->isSelected());
        SelectRow(text, 1);
        SelectRow(text, 2);
        EXPECT_FALSE(List(text)->item(0)->isSelected());
        EXPECT_EQ(text->m_nVariableMode, 1);
        EXPECT_EQ(text->m_nVariableCount, 2);
        EXPECT_EQ(text->IsDlgButtonChecked(5153), static_cast<UINT>(BST_CHECKED));
        // Double-clicking "TEXT" opens no editor; another row does, and Enter takes the new name.
        text->OpenRename(0);
        EXPECT_EQ(text->RenameEditor(), nullptr);
        text->OpenRename(1);
        // A failed ASSERT leaves just this handler; the test body still goes on after AddTextAt.
        ASSERT_NE(text->RenameEditor(), nullptr);
        text->RenameEditor()->setText(QStringLiteral("Name"));
        Key(text->RenameEditor(), Qt::Key_Return);
        EXPECT_EQ(List(text)->item(1)->text(), QStringLiteral("Name"));
        // Read after Enter, so the attached list must already carry the new title "Name" and not
        // the one it had when the row was selected.
        attachedShown = text->GetDlgItemText(5012);
        // Escape leaves a row as it was.
        text->OpenRename(2);
        text->RenameEditor()->setText(QStringLiteral("other"));
        Key(text->RenameEditor(), Qt::Key_Escape);
        EXPECT_NE(List(text)->item(2)->text(), QStringLiteral("other"));
    }));
    auto frame = NewFrame();
    // Taken before the sheet opens, as the reference that Escape must leave untouched.
    const QString secondName = frame->Variables().Title(2);
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(frame->Variables().Title(1), QStringLiteral("Name"));
    EXPECT_EQ(frame->Variables().Title(2), secondName);
    EXPECT_EQ(attachedShown, QStringLiteral("Name;") + secondName + QLatin1Char(';'));
    const QString shown = text->Body().PlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Jane Roe"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("PID-0042"))) << shown.toStdString();
    // Without the Font page: the defaults.
    EXPECT_EQ(FaceOf(text->m_Font), QStringLiteral("Times New Roman"));
    EXPECT_EQ(text->m_Font.m_nSize, 8);
}

TEST(ReportTextPropSheet, RenameStaysAfterCancelAndTextDisablesTitles)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    auto frame = NewFrame();
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    // Starts at the opposite of the expected value, so the check fails if the sheet is never
    // worked.
    bool titleEnabled = true;
    vx::test::ScriptedUi worker(Work(
        [&](CReportTextPropSheet& sheet) {
            CReportTextPropPageFirst* first = &sheet.m_First;
            SelectRow(first, 3);
            SelectRow(first, 0);   // "TEXT" after variables: plain text, titles off
            titleEnabled = first->GetDlgItem(5153).IsWindowEnabled();
            EXPECT_EQ(first->m_nVariableMode, 0);
            first->OpenRename(3);
            first->RenameEditor()->setText(QStringLiteral("Renamed"));
            // Key_Enter is the keypad's key and Key_Return the main one; the other rename test
            // uses Return, so between them both must accept the name.
            Key(first->RenameEditor(), Qt::Key_Enter);
        },
        IDCANCEL));
    text->OnProperties();
    EXPECT_FALSE(titleEnabled);
    EXPECT_EQ(frame->Variables().Title(3), QStringLiteral("Renamed")) << "the rename reaches the frame at once";
    EXPECT_EQ(text->m_Props.m_nVariableMode, 0) << "the rest is cancelled";
}

TEST(ReportTextPropSheet, BorderNoneAndAMixedBoldLeftAlone)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    auto frame = NewFrame();
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    text->ApplyTextFormat(QStringLiteral("Hello world"));
    text->Body().SetBold(0, 5, true);
    QTextCursor c = text->Editor()->textCursor();
    c.setPosition(2);
    // Characters 2 to 8 are "llo wor": three bold and four plain, hence the mixed state. The
    // cursor is a copy, so it takes effect when it is set back on the editor.
    c.setPosition(9, QTextCursor::KeepAnchor);
    text->Editor()->setTextCursor(c);
    // These four start at values the test does not expect, so a sheet that is never worked cannot
    // pass.
    int boldShown = 0;
    bool widthEnabled = true;
    bool listEnabled = true;
    bool leftEditEnabled = false;
    vx::test::ScriptedUi worker(Work([&](CReportTextPropSheet& sheet) {
        sheet.SetActivePage(1);
        boldShown = sheet.m_Second.m_nBold;
        EXPECT_EQ(sheet.m_Second.IsDlgButtonChecked(5436), static_cast<UINT>(BST_UNCHECKED));
        sheet.SetActivePage(2);
        listEnabled = sheet.m_First.GetDlgItem(5282).IsWindowEnabled();
        widthEnabled = sheet.m_Third.GetDlgItem(5342).IsWindowEnabled();
        leftEditEnabled = sheet.m_Third.GetDlgItem(5344).IsWindowEnabled();
    }));
    text->OnProperties();
    // -1 stands for a mix, 1 for bold throughout and 0 for none.
    EXPECT_EQ(boldShown, -1);
    EXPECT_FALSE(listEnabled) << "a selection is edited: the whole-container controls are locked";
    EXPECT_FALSE(widthEnabled);
    EXPECT_TRUE(leftEditEnabled);
    // The range covers the 11 characters of "Hello world", of which the first 5 are bold. Had OK
    // written the page's unchecked bold box back, the selected part would have lost its mix.
    EXPECT_EQ(text->Body().IsBold(0, 11), -1) << "left alone, the mix stays";

    // Nothing selected: None disables the width.
    c.clearSelection();
    text->Editor()->setTextCursor(c);
    vx::test::ScriptedUi none(Work([&](CReportTextPropSheet& sheet) {
        sheet.SetActivePage(2);
        auto* style = qobject_cast<QComboBox*>(sheet.m_Third.GetDlgItem(5341).HandleWidget());
        EXPECT_EQ(style->currentText(), QStringLiteral("Solid"));
        style->setCurrentIndex(0);
        // A choice made in code is followed by the CBN_SELCHANGE that a user's choice would send,
        // so that the page updates the width control.
        sheet.m_Third.SendMessage(WM_COMMAND, MAKEWPARAM(5341, CBN_SELCHANGE), 0);
        widthEnabled = sheet.m_Third.GetDlgItem(5342).IsWindowEnabled();
    }));
    text->OnProperties();
    EXPECT_FALSE(widthEnabled);
    // Index 0 of the combo is None and is stored as 0; the new container began with 1, shown as
    // "Solid".
    EXPECT_EQ(text->m_Props.m_nBorderStyle, 0);
}

}  // namespace
