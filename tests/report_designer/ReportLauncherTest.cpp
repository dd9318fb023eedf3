// The report launcher and the frame's report commands under the offscreen platform, worked by a scripted user: the
// launcher's rows by click and Enter, its questions and Exit; Save, Save As, Run Report and the template's round
// trip; Close and Exit questions; the command states; the template dialog's listing, proposals and file menu; the
// Fields dialog's OK and Cancel.
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportEditFieldDlg.h"
#include "report/designer/ReportFileOpenSaveDlg.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/model/ReportInfoFiles.h"
#include "report/model/ReportTemplateList.h"
#include "resources/StringTable.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <deque>

namespace {

using namespace vx::report;
using vx::test::Code;
using Kind = vx::ui::Interaction::Kind;

QString Str(UINT id) { return vx::res::LoadString(id); }

// An image root and a study folder, with both information files unless asked otherwise.
struct InfoFolders {
    QTemporaryDir root, study;
    explicit InfoFolders(bool withFiles = true)
    {
        if (withFiles) {
            WriteReportInfoFile(root.path(), ReportInfoKind::Clinic, {"Dental One", "Main St", "555", "a@b"});
            WriteReportInfoFile(study.path(), ReportInfoKind::Patient, {"Dr Who", "ok", "none", "n"});
        }
    }
    ReportLaunchSnapshot Snapshot() const
    {
        ReportLaunchSnapshot s;
        s.imageRoot = root.path();
        s.studyFolder = study.path();
        s.study.patientName = QStringLiteral("Doe^Jane");
        s.study.spacing[0] = 0.25;
        s.referringPhysician = QStringLiteral("Smith^John^K");
        s.patientComments = QStringLiteral("follow-up");
        return s;
    }
};

// A scripted user: message boxes get the queued replies (recorded), modal dialogs go to the handler of their
// template.
struct User {
    QStringList messages;
    std::deque<int> replies;
    std::map<QString, std::function<int(QWidget*)>> dialogs;
    int otherDialogs = IDCANCEL;   // the text containers' property sheets among them
    vx::test::ScriptedUi ui{[this](const vx::ui::Interaction& in) {
        if (in.kind == Kind::MessageBox) {
            messages << in.text;
            if (replies.empty())
                return Code(IDCANCEL);
            const int r = replies.front();
            replies.pop_front();
            return Code(r);
        }
        if (in.kind == Kind::Modal && dialogs.count(in.text))
            return Code(dialogs[in.text](in.window));
        return Code(in.kind == Kind::Modal ? otherDialogs : IDCANCEL);
    }};
};

void ClickRow(CListCtrl& list, int row)
{
    auto* tree = qobject_cast<QTreeWidget*>(list.HandleWidget());
    ASSERT_NE(tree, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->model()->index(row, 0)).center());
    QApplication::processEvents();
}

TEST(ReportLauncher, RowsQuestionsAndExit)
{
    InfoFolders folders;
    User user;
    int exitCancelled = -1;
    CReportFrame* kept = nullptr;
    bool stillOpen = false;
    user.dialogs["5481"] = [&](QWidget* w) {
        auto* launcher = dynamic_cast<CReportDlg*>(w);
        // The four rows.
        EXPECT_EQ(launcher->List().GetItemCount(), 4);
        EXPECT_EQ(launcher->List().GetItemText(1, 0), Str(6038));
        EXPECT_EQ(launcher->List().GetItemText(3, 1), Str(6043));
        ClickRow(launcher->List(), 1);   // Create New Report
        kept = launcher->GetFrame();
        EXPECT_NE(kept, nullptr);
        EXPECT_EQ(kept ? kept->GetPageCount() : 0, 1);
        // The clinic and patient texts reached the variables of both layouts.
        EXPECT_EQ(launcher->Values()[12], QStringLiteral("Dental One"));
        EXPECT_EQ(launcher->Values()[73], QStringLiteral("Dr Who"));
        user.replies = {IDNO};
        ClickRow(launcher->List(), 2);   // 5867 No: the report stays
        EXPECT_EQ(launcher->GetFrame(), kept);
        kept->m_bModified = true;
        user.replies = {IDCANCEL};
        exitCancelled = launcher->ExitReportingTool();
        stillOpen = launcher->GetFrame() == kept && kept->GetPageCount() == 1;
        user.replies = {IDNO};
        return IDCANCEL;   // the close box: Exit asks again; No closes without saving
    };
    CReportDlg launcher(nullptr, [&] { return folders.Snapshot(); });
    launcher.DoModal();
    EXPECT_EQ(exitCancelled, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(user.messages, (QStringList{Str(5867), Str(5868), Str(5868)}));
    EXPECT_EQ(launcher.GetFrame(), nullptr);
    EXPECT_DOUBLE_EQ(launcher.VoxelSize(), 0.25);
}

TEST(ReportLauncher, EnterRunsTheSelectedRowAndAFailingFrameIsReported)
{
    InfoFolders folders;
    User user;
    int templateDialogs = 0;
    user.dialogs["5479"] = [&](QWidget*) {
        ++templateDialogs;
        return IDCANCEL;
    };
    bool openCancelled = false;
    user.dialogs["5481"] = [&](QWidget* w) {
        auto* launcher = dynamic_cast<CReportDlg*>(w);
        launcher->List().SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(launcher->List().HandleWidget(), &enter);   // Run Report: the template dialog
        QApplication::processEvents();
        openCancelled = launcher->GetFrame() && launcher->GetFrame()->m_bOpenCancelled;
        // A frame that cannot be made.
        user.replies = {IDYES};   // close the report there
        launcher->m_fnMakeFrame = [] { return nullptr; };
        ClickRow(launcher->List(), 1);
        EXPECT_EQ(launcher->GetFrame(), nullptr);
        return IDCANCEL;
    };
    CReportDlg launcher(nullptr, [&] { return folders.Snapshot(); });
    launcher.DoModal();
    EXPECT_EQ(templateDialogs, 1);
    EXPECT_TRUE(openCancelled);
    EXPECT_EQ(user.messages, (QStringList{Str(5867), Str(5866)}));
}

// A frame owned by a launcher that is not run (the variables and folders come from it).
struct LaunchedFrame {
    InfoFolders folders;
    CReportDlg launcher{nullptr, [this] { return folders.Snapshot(); }};
    CReportFrame* frame = nullptr;
    LaunchedFrame()
    {
        launcher.CollectScreenContext();
        launcher.RunAction(CReportDlg::kRowCreate);
        frame = launcher.GetFrame();
    }
};

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int TextCount(CReportDoc* page) { return static_cast<int>(page->Containers().OfKind(kTextContainer).size()); }

TEST(ReportFrameCommands, SaveRunReportAndSaveAsKeepTheReport)
{
    User user;
    user.otherDialogs = IDOK;
    LaunchedFrame f;
    CReportFrame& frame = *f.frame;
    // Two pages with a text container each, and a renamed title.
    ASSERT_NE(test::AddTextAt(frame, {150, 150}), nullptr);
    frame.OnAddPage();
    ASSERT_NE(test::AddTextAt(frame, {220, 300}), nullptr);
    ASSERT_NE(test::AddTextAt(frame, {220, 500}), nullptr);
    frame.SetVariableName(2, QStringLiteral("Chart No."));
    // Save asks for a name: the proposal is the screen's base name and the count of its templates.
    QString proposed;
    user.dialogs["5479"] = [&](QWidget* w) {
        auto* dialog = dynamic_cast<CReportFileOpenSaveDlg*>(w);
        proposed = dialog->GetDlgItemText(5337);
        dialog->SetDlgItemText(5337, QStringLiteral("Two pages"));
        return IDOK;
    };
    ASSERT_TRUE(frame.OnSaveReport());
    EXPECT_EQ(proposed, QStringLiteral("Preview_0"));
    const QString path = frame.ReportFolder() + QStringLiteral("/Two pages.tpl");
    const QByteArray first = FileBytes(path);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_FALSE(frame.m_bModified);
    // A second save goes to the known path and writes the same bytes.
    user.dialogs.erase("5479");
    ASSERT_TRUE(frame.OnSaveReport());
    EXPECT_EQ(FileBytes(path), first);

    // Run Report: the question (No), then the template chosen in the dialog comes back as it was saved.
    user.replies = {IDNO};
    user.dialogs["5479"] = [&](QWidget* w) {
        auto* dialog = dynamic_cast<CReportFileOpenSaveDlg*>(w);
        EXPECT_EQ(dialog->GetDlgItemText(5337), QStringLiteral("Two pages"));
        return IDOK;
    };
    frame.OnRunReport();
    EXPECT_EQ(user.messages.value(0), Str(5879));
    ASSERT_EQ(frame.GetPageCount(), 2);
    EXPECT_EQ(TextCount(frame.GetPage(0)), 1);
    EXPECT_EQ(TextCount(frame.GetPage(1)), 2);
    EXPECT_EQ(frame.Variables().Title(2), QStringLiteral("Chart No."));
    EXPECT_TRUE(frame.m_bHasPath);
    ASSERT_TRUE(frame.OnSaveReport());
    EXPECT_EQ(FileBytes(path), first);

    // A cancelled Save As keeps the path.
    user.dialogs["5479"] = [](QWidget*) { return IDCANCEL; };
    EXPECT_FALSE(frame.OnSaveReportAs());
    EXPECT_TRUE(frame.m_bHasPath);
    EXPECT_EQ(frame.m_strTemplatePath, path);
}

TEST(ReportFrameCommands, NewerAndCutTemplates)
{
    User user;
    LaunchedFrame f;
    CReportFrame& frame = *f.frame;
    frame.OnAddPage();
    frame.m_strTemplatePath = QDir(frame.ReportFolder()).filePath(QStringLiteral("two.tpl"));
    frame.m_bHasPath = true;
    ASSERT_TRUE(frame.OnSaveReport());
    const QByteArray bytes = FileBytes(frame.m_strTemplatePath);

    // A tag of version 1.5 asks first; No fails the opening.
    QByteArray newer = bytes;
    newer.replace(0, 4, "R1.5");
    const QString newerPath = QDir(frame.ReportFolder()).filePath(QStringLiteral("newer.tpl"));
    QFile out(newerPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(newer);
    out.close();
    frame.CloseReport();
    frame.m_strTemplatePath = newerPath;
    user.replies = {IDNO, IDOK};
    EXPECT_EQ(frame.LoadTemplate(), kTemplateOpenFailed);
    EXPECT_EQ(user.messages, (QStringList{Str(5660), Str(5606)}));
    EXPECT_EQ(frame.GetPageCount(), 0);

    // A file cut inside the second page: "Failed loading", the first page kept.
    const QString cutPath = QDir(frame.ReportFolder()).filePath(QStringLiteral("cut.tpl"));
    QFile cut(cutPath);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() - 10));
    cut.close();
    frame.m_strTemplatePath = cutPath;
    user.messages.clear();
    user.replies = {IDOK};
    EXPECT_EQ(frame.LoadTemplate(), kTemplateLoadFailed);
    EXPECT_EQ(user.messages, QStringList{Str(5621)});
    EXPECT_EQ(frame.GetPageCount(), 1);
}

TEST(ReportFrameCommands, CloseAndExitQuestions)
{
    User user;
    LaunchedFrame f;
    CReportFrame& frame = *f.frame;
    user.replies = {IDCANCEL};
    EXPECT_FALSE(frame.OnCloseReport());
    EXPECT_EQ(frame.GetPageCount(), 1);
    user.replies = {IDNO};
    EXPECT_TRUE(frame.OnCloseReport());
    EXPECT_EQ(frame.GetPageCount(), 0);
    EXPECT_EQ(user.messages, (QStringList{Str(5877), Str(5877)}));
    // Exit of a modified report: Cancel keeps everything; an unmodified one closes without a question.
    frame.OnCreateNewReport();
    frame.m_bModified = true;
    user.messages.clear();
    user.replies = {IDCANCEL};
    frame.SendMessage(WM_COMMAND, ID_REPORT_EXIT, 0);
    EXPECT_EQ(f.launcher.GetFrame(), &frame);
    EXPECT_EQ(frame.GetPageCount(), 1);
    frame.m_bModified = false;
    frame.SendMessage(WM_COMMAND, ID_REPORT_EXIT, 0);
    EXPECT_EQ(user.messages, QStringList{Str(5878)});
    EXPECT_EQ(f.launcher.GetFrame(), nullptr);
    QApplication::processEvents();
}

TEST(ReportFrameCommands, AFailedOrCancelledSaveKeepsTheReport)
{
    User user;
    user.otherDialogs = IDOK;   // the new text container's sheet
    LaunchedFrame f;
    CReportFrame& frame = *f.frame;
    ASSERT_NE(test::AddTextAt(frame), nullptr);
    frame.OnAddPage();
    frame.m_bModified = true;
    auto kept = [&] {
        return f.launcher.GetFrame() == &frame && frame.GetPageCount() == 2 && TextCount(frame.GetPage(0)) == 1;
    };
    // File > Exit, Yes, then Cancel in the Save dialog; the launcher's Exit the same way.
    int saveDialogs = 0;
    user.dialogs["5479"] = [&](QWidget*) {
        ++saveDialogs;
        return IDCANCEL;
    };
    user.replies = {IDYES};
    ASSERT_TRUE(test::ChooseMenuCommand(frame, ID_REPORT_EXIT));
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_TRUE(kept());
    user.replies = {IDYES};
    EXPECT_EQ(f.launcher.ExitReportingTool(), 0);
    EXPECT_EQ(saveDialogs, 2);
    EXPECT_TRUE(kept());

    // A save that fails says so, and Close, Create New, Run Report and Exit each stop there.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("a file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    frame.m_strTemplatePath = blocker + QStringLiteral("/report.tpl");
    frame.m_bHasPath = true;
    for (UINT command : {ID_REPORT_CLOSE, ID_REPORT_CREATE_NEW, ID_REPORT_RUN, ID_REPORT_EXIT}) {
        user.messages.clear();
        user.replies = {IDYES, IDOK};
        ASSERT_TRUE(test::ChooseMenuCommand(frame, command)) << command;
        EXPECT_EQ(user.messages.size(), 2) << command;
        EXPECT_EQ(user.messages.value(1), Str(IDS_UNABLE_TO_SAVE_REPORT)) << command;
        EXPECT_TRUE(kept()) << command;
        EXPECT_TRUE(frame.m_bModified) << command;
    }
    user.replies = {IDYES, IDOK};
    EXPECT_EQ(f.launcher.ExitReportingTool(), 0);
    EXPECT_TRUE(kept());
    EXPECT_EQ(saveDialogs, 2);

    // A save that works lets Exit go on.
    const QString good = dir.filePath(QStringLiteral("report.tpl"));
    frame.m_strTemplatePath = good;
    user.replies = {IDYES};
    ASSERT_TRUE(test::ChooseMenuCommand(frame, ID_REPORT_EXIT));
    EXPECT_EQ(f.launcher.GetFrame(), nullptr);
    EXPECT_FALSE(FileBytes(good).isEmpty());
    QApplication::processEvents();
}

TEST(ReportFrameCommands, CommandStatesAndFormatButtons)
{
    User user;
    user.otherDialogs = IDOK;
    auto frame = test::NewReportFrame();
    frame->UpdateCommandStates();
    for (UINT id : {ID_REPORT_UNDO, ID_REPORT_REDO, ID_REPORT_DOCUMENT, ID_REPORT_SKETCH, ID_REPORT_CUT, ID_REPORT_COPY,
                    ID_REPORT_PASTE, ID_REPORT_SELECT_ALL})
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
    for (UINT id : {ID_REPORT_SAVE, ID_REPORT_SAVE_AS, ID_REPORT_CLOSE, ID_REPORT_PAGE_SETUP, ID_REPORT_ADD_PAGE})
        EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
    CReportTextWin* text = test::AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_REPORT_COPY));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_REPORT_SELECT_ALL));
    frame->OnCopy();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_REPORT_PASTE));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_REPORT_UNDO));
    // A selection half bold shows the bold button indeterminate; the size combo follows the selection.
    QTest::keyClicks(text->Editor(), QStringLiteral("Findings normal"));
    QTextCursor c = text->Editor()->textCursor();
    c.setPosition(0);
    c.setPosition(8, QTextCursor::KeepAnchor);
    text->Editor()->setTextCursor(c);
    frame->SendMessage(WM_COMMAND, ID_REPORT_BOLD, 0);
    QAction* bold = frame->ToolBar().ActionFor(ID_REPORT_BOLD);
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->isChecked());
    c.setPosition(0);
    c.setPosition(15, QTextCursor::KeepAnchor);
    text->Editor()->setTextCursor(c);
    frame->UpdateFormatToolbar();
    EXPECT_FALSE(bold->isChecked());
    EXPECT_TRUE(bold->property("indeterminate").toBool());
    EXPECT_EQ(frame->ToolBar().GetCombo(ID_REPORT_FONT_SIZE_COMBO)->currentText(),
              QString::number(frame->GetShownPageDoc()->GetSelectedTextFontSize()));
    frame->CloseReport();
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_REPORT_SAVE));
}

TEST(ReportTemplateDialog, ListingProposalsAndTheFileMenu)
{
    User user;
    QTemporaryDir dir, backup;
    const QString d = dir.path() + QLatin1Char('/');
    auto write = [](const QString& path, int screen) {
        ReportTemplate t;
        t.screenCode = screen;
        t.pages.emplace_back();
        ASSERT_TRUE(SaveTemplate(path, t));
    };
    write(d + "a.tpl", 2);
    write(d + "b.tpl", 2);
    write(d + "x.v2.tpl", 2);
    write(d + "x.tpl", 1);
    // Save mode on the Implant screen: its three templates, "Implant_3" and "Implant Report"; the replace question.
    user.dialogs["5479"] = [&](QWidget* w) {
        auto* dialog = dynamic_cast<CReportFileOpenSaveDlg*>(w);
        EXPECT_EQ(dialog->List().GetItemCount(), 3);
        EXPECT_EQ(dialog->List().GetItemText(2, 0), QStringLiteral("x.v2"));
        EXPECT_EQ(dialog->GetDlgItemText(5337), QStringLiteral("Implant_3"));
        EXPECT_EQ(dialog->GetDlgItemText(5322), QStringLiteral("Implant Report"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Implant Report"));
        dialog->SetDlgItemText(5337, QStringLiteral("a"));
        user.replies = {IDNO};
        dialog->SendMessage(WM_COMMAND, IDOK, 0);   // asks, stays
        EXPECT_EQ(user.messages.value(0), Str(6020));
        // "x.v2" deleted is "x.v2.tpl", never "x.tpl".
        user.replies = {IDYES};
        dialog->m_nSelectedRow = 2;
        dialog->OnDelete();
        EXPECT_FALSE(QFile::exists(d + "x.v2.tpl"));
        EXPECT_TRUE(QFile::exists(d + "x.tpl"));
        EXPECT_EQ(dialog->FileMenuItems(-1), std::vector<UINT>{CReportFileOpenSaveDlg::kRestoreCommand});
        EXPECT_EQ(dialog->FileMenuItems(0).size(), 4u);
        return IDCANCEL;
    };
    CReportFileOpenSaveDlg save(nullptr, CReportFileOpenSaveDlg::kSaveMode, 2);
    save.m_strFolder = dir.path();
    EXPECT_EQ(save.DoModal(), IDCANCEL);

    // Backup All into a folder that cannot take the files: the message for each template.
    const QString blocked = backup.path() + QStringLiteral("/blocked");
    QDir().mkpath(blocked + QStringLiteral("/a.tpl"));
    QDir().mkpath(blocked + QStringLiteral("/b.tpl"));
    user.messages.clear();
    user.dialogs["5479"] = [&](QWidget* w) {
        auto* dialog = dynamic_cast<CReportFileOpenSaveDlg*>(w);
        EXPECT_EQ(dialog->GetDlgItemText(5337), QStringLiteral("a"));   // load mode: row 0 at once
        user.ui.AnswerPath(blocked);
        dialog->OnBackup(true);
        return IDOK;
    };
    CReportFileOpenSaveDlg load(nullptr, CReportFileOpenSaveDlg::kLoadMode, 2);
    load.m_strFolder = dir.path();
    EXPECT_EQ(load.DoModal(), IDOK);
    EXPECT_EQ(user.messages, (QStringList{Str(6023), Str(6023)}));
    EXPECT_EQ(load.GetPathName(), d + "a.tpl");
}

TEST(ReportFieldsDialog, DefaultsOkAndCancel)
{
    User user;
    InfoFolders folders(false);
    // No files: opening the report runs the dialog; its defaults come from the study; OK writes both files.
    user.dialogs["5482"] = [&](QWidget* w) {
        auto* dialog = dynamic_cast<CReportEditFieldDlg*>(w);
        // Tab in a multi-line field types nothing.
        int multiLine = 0;
        for (QPlainTextEdit* edit : dialog->findChildren<QPlainTextEdit*>()) {
            ++multiLine;
            const QString before = edit->toPlainText();
            QTest::keyClick(edit, Qt::Key_Tab);
            EXPECT_EQ(edit->toPlainText(), before);
        }
        EXPECT_GT(multiLine, 0);
        EXPECT_EQ(dialog->GetDlgItemText(5318), QStringLiteral("John K Smith"));
        EXPECT_EQ(dialog->GetDlgItemText(5312), QStringLiteral("follow-up"));
        EXPECT_EQ(dialog->GetDlgItemText(5156), QString());
        dialog->SetDlgItemText(5156, QStringLiteral("Dental Two"));
        return IDOK;
    };
    CReportDlg launcher(nullptr, [&] { return folders.Snapshot(); });
    launcher.CollectScreenContext();
    launcher.RunAction(CReportDlg::kRowCreate);
    EXPECT_EQ(launcher.Values()[12], QStringLiteral("Dental Two"));
    EXPECT_EQ(launcher.Values()[73], QStringLiteral("John K Smith"));
    EXPECT_TRUE(QFile::exists(folders.root.path() + QStringLiteral("/ClinicInfo2.npr")));
    EXPECT_TRUE(QFile::exists(folders.study.path() + QStringLiteral("/PatientInfo2.npr")));
    // Cancel after editing: the variables get what the files hold.
    user.dialogs["5482"] = [&](QWidget* w) {
        dynamic_cast<CReportEditFieldDlg*>(w)->SetDlgItemText(5156, QStringLiteral("typed"));
        return IDCANCEL;
    };
    launcher.GetFrame()->SendMessage(WM_COMMAND, ID_REPORT_FIELDS, 0);
    EXPECT_EQ(launcher.Values()[12], QStringLiteral("Dental Two"));
    // A clinic file that cannot be written is named in a message; the variables still get the texts.
    const QString clinic = folders.root.path() + QStringLiteral("/ClinicInfo2.npr");
    ASSERT_TRUE(QFile::remove(clinic));
    ASSERT_TRUE(QDir().mkpath(clinic));
    user.dialogs["5482"] = [&](QWidget* w) {
        dynamic_cast<CReportEditFieldDlg*>(w)->SetDlgItemText(5156, QStringLiteral("Dental Three"));
        return IDOK;
    };
    user.messages.clear();
    user.replies = {IDOK};
    launcher.GetFrame()->SendMessage(WM_COMMAND, ID_REPORT_FIELDS, 0);
    ASSERT_EQ(user.messages.size(), 1);
    EXPECT_TRUE(user.messages[0].startsWith(Str(6345)));
    EXPECT_TRUE(user.messages[0].endsWith(clinic));
    EXPECT_EQ(launcher.Values()[69], QStringLiteral("Dental Three"));
}

} // namespace

namespace {

// Counts the mouse presses that reach any widget of one window.
struct PressCounter : QObject {
    QWidget* window = nullptr;
    int presses = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::MouseButtonPress && w && window && w->window() == window)
            ++presses;
        return false;
    }
};

} // namespace

// The program's main window runs as an application-modal dialog and the launcher as a dialog modal to it. The report
// frame the launcher opens must still take the mouse: a press given through the window system reaches it.
TEST(ReportLauncher, TheFrameTakesTheMouseWhileTheLauncherAndTheMainWindowAreModal)
{
    InfoFolders folders;
    QDialog main;
    main.setModal(true);
    main.resize(400, 300);
    int frameWindowPresses = -1;
    bool frameShown = false;
    // No scripted user: both dialogs run their real modal loops.
    vx::ui::Responder* previous = vx::ui::GetResponder();
    vx::ui::SetResponder(nullptr);
    QTimer::singleShot(0, &main, [&] {
        CReportDlg launcher(&main, [&] { return folders.Snapshot(); });
        QTimer::singleShot(0, &launcher, [&] {
            ClickRow(launcher.List(), 1);   // Create New Report
            CReportFrame* frame = launcher.GetFrame();
            ASSERT_NE(frame, nullptr);
            frameShown = frame->isVisible();
            QApplication::processEvents();
            PressCounter counter;
            counter.window = frame;
            qApp->installEventFilter(&counter);
            QWindow* handle = frame->windowHandle();
            if (handle) {
                const QPoint inside = frame->centralWidget()->mapTo(frame, frame->centralWidget()->rect().center());
                QTest::mousePress(handle, Qt::LeftButton, {}, inside);
                QTest::mouseRelease(handle, Qt::LeftButton, {}, inside);
                QApplication::processEvents();
            }
            qApp->removeEventFilter(&counter);
            frameWindowPresses = counter.presses;
            launcher.EndDialog(IDCANCEL);
        });
        launcher.DoModal();
        main.done(0);
    });
    main.exec();
    vx::ui::SetResponder(previous);
    EXPECT_TRUE(frameShown);
    EXPECT_GT(frameWindowPresses, 0);
}
