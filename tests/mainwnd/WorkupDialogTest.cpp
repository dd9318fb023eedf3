// The work-up selection dialog in load and save mode, deleting from it, and the main window's save question.
#include "app/SmallDialogs.h"
#include "app/VexaLumoraApp.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "database/ui/SelectWorkupDialog.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Format.h"
#include "platform/ui/SystemMetrics.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/database/ImageRootFixture.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ui/AppState.h"
#include "tests/support/ui/WindowClicks.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using vx::ui::Interaction;

namespace {

class WorkupDialog : public ::testing::Test {
protected:
    QString study = vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115/series");
    QStringList folders;

    void SetUp() override { vx::test::ResetApplicationState(); }
    void TearDown() override { vx::test::ResetApplicationState(); }

    QString Folder(int n) const { return vx::workup::WorkupFolderPath(study, n); }
    // The main window made and shown as the program makes it at start-up (no study opened from a command line).
    static void CreateMainWindow(CVexaLumoraDlg& main)
    {
        theApp.m_nDisplayBytesPerPixel = 4;
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_szCommandLinePath = QStringLiteral("-");
        ASSERT_TRUE(main.Create(CVexaLumoraDlg::IDD));
        theApp.m_szCommandLinePath.clear();
        main.resize(1024, 768);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    QString NameOf(int n) const { return vx::workup::ReadWorkupInfo(vx::workup::WorkupInfoPath(Folder(n))).name; }
    void MakeStudy(int saved)
    {
        ASSERT_TRUE(QDir().mkpath(study));
        for (int n = 1; n <= saved; ++n) {
            QDir().mkpath(Folder(n));
            ASSERT_EQ(vx::workup::WriteWorkupInfo(Folder(n), QStringLiteral("W%1").arg(n)), vx::workup::InfoWrite::Written);
        }
        ASSERT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), saved);
        QFile f(Folder(0) + QStringLiteral("/PreviewScreen.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("working copy");
    }
};

// A handler from one that gives the button code only.
vx::test::ScriptedUi::Handler Codes(std::function<int(const Interaction&)> codes)
{
    return [codes = std::move(codes)](const Interaction& in) {
        vx::ui::Answer answer;
        answer.code = codes(in);
        return answer;
    };
}

// Answers the name prompt with `name` (an empty name: Cancel).
int AnswerName(const Interaction& in, const QString& name)
{
    auto* ask = dynamic_cast<CAskWorkupNameDialog*>(in.window);
    if (!ask)
        return IDCANCEL;
    if (name.isEmpty())
        return IDCANCEL;
    ask->SetDlgItemText(5184, name);
    return IDOK;
}

// Shows a dialog the scripted user was handed (the responder builds its window but does not show it, as exec would),
// so that clicks reach it through the window system.
bool ShowDialog(CDialog* dialog)
{
    dialog->show();
    return QTest::qWaitForWindowExposed(dialog);
}

// Clicks a row of the work-up list with the mouse, in the middle of its number column.
void ClickWorkupRow(CSelectWorkupDialog* select, int row, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_TRUE(ShowDialog(select));
    RECT r{};
    ASSERT_TRUE(select->m_lcWorkups.GetItemRect(row, &r, LVIR_LABEL)) << row;
    vx::test::ClickThroughWindow(select->m_lcWorkups.GetSafeHwnd(), button,
                                 QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// Clicks "Create New Workup" with the mouse.
void ClickCreateNew(CSelectWorkupDialog* select)
{
    ASSERT_TRUE(ShowDialog(select));
    auto* button = qobject_cast<QAbstractButton*>(select->GetDlgItemWidget(5298));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types the name into the shown name prompt and clicks its OK button; no further button for the responder to press.
int TypeNameAndClickOk(const Interaction& in, const QString& name)
{
    auto* ask = dynamic_cast<CAskWorkupNameDialog*>(in.window);
    if (!ask || !ShowDialog(ask))
        return IDCANCEL;
    auto* edit = qobject_cast<QLineEdit*>(ask->GetDlgItemWidget(5184));
    auto* ok = qobject_cast<QAbstractButton*>(ask->GetDlgItemWidget(IDOK));
    if (!edit || !ok)
        return IDCANCEL;
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::mouseClick(ok, Qt::LeftButton);
    return 0;
}

TEST_F(WorkupDialog, LoadModeChoosesByClickOrStartsEmpty)
{
    MakeStudy(2);
    QFile::remove(vx::workup::WorkupInfoPath(Folder(2)));   // a lost name file is rewritten as "No Name"
    CSelectWorkupDialog dlg;
    dlg.m_pFolders = &folders;
    vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
        auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window);
        EXPECT_NE(select, nullptr);
        EXPECT_EQ(select->m_lcWorkups.GetItemCount(), 2);
        EXPECT_EQ(select->m_lcWorkups.GetItemText(0, 1), QStringLiteral("W1"));
        EXPECT_EQ(select->m_lcWorkups.GetItemText(1, 0), QStringLiteral("2"));
        EXPECT_EQ(select->m_lcWorkups.GetItemText(1, 1), QStringLiteral("No Name"));
        EXPECT_FALSE(select->m_lcWorkups.GetItemText(1, 2).isEmpty());
        ClickWorkupRow(select, 1);
        return IDCANCEL;
    }));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nChosenIndex, 2);
    EXPECT_EQ(dlg.m_nChosenNumber, 2);
    EXPECT_EQ(NameOf(2), QStringLiteral("No Name"));

    CSelectWorkupDialog fresh;
    fresh.m_pFolders = &folders;
    vx::test::ScriptedUi create(Codes([&](const Interaction& in) {
        ClickCreateNew(dynamic_cast<CSelectWorkupDialog*>(in.window));
        return IDCANCEL;
    }));
    EXPECT_EQ(fresh.DoModal(), IDOK);
    EXPECT_EQ(fresh.m_nChosenNumber, 0);
    EXPECT_EQ(folders.size(), 3);
}

TEST_F(WorkupDialog, SaveModeNamesCreatesAndUndoesANewWorkup)
{
    MakeStudy(1);
    CSelectWorkupDialog dlg;
    dlg.m_pFolders = &folders;
    dlg.m_bSaveMode = TRUE;
    // Create New, cancel the prompt (the folder goes again), then click work-up 1 and rename it.
    int round = 0;
    vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            if (round++ == 0) {
                ClickCreateNew(select);
                EXPECT_FALSE(QFileInfo::exists(Folder(2)));
                EXPECT_EQ(folders.size(), 2);
                return 0;   // no button: the dialog goes on
            }
            ClickWorkupRow(select, 0);
            return IDCANCEL;
        }
        EXPECT_TRUE(in.caption.startsWith(round == 1 ? QStringLiteral("New Workup (2)") : QStringLiteral("Workup 1")))
            << in.caption.toStdString();
        return AnswerName(in, round == 1 ? QString() : QStringLiteral("Renamed"));
    }));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nChosenNumber, 1);
    EXPECT_EQ(NameOf(1), QStringLiteral("Renamed"));

    // Create New with a name: the next folder holds the working copy and the name.
    CSelectWorkupDialog again;
    again.m_pFolders = &folders;
    again.m_bSaveMode = TRUE;
    vx::test::ScriptedUi named(Codes([&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            ClickCreateNew(select);
            return IDCANCEL;
        }
        return AnswerName(in, QStringLiteral("Second"));
    }));
    EXPECT_EQ(again.DoModal(), IDOK);
    EXPECT_EQ(again.m_nChosenNumber, 2);
    EXPECT_EQ(folders.last(), Folder(2));
    EXPECT_EQ(NameOf(2), QStringLiteral("Second"));
    EXPECT_TRUE(QFileInfo::exists(Folder(2) + QStringLiteral("/PreviewScreen.bin")));
}

TEST_F(WorkupDialog, RightClickAsksAndDeletes)
{
    MakeStudy(4);
    CSelectWorkupDialog dlg;
    dlg.m_pFolders = &folders;
    std::vector<Interaction> asked;
    vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            ClickWorkupRow(select, 1, Qt::RightButton);   // refused
            ClickWorkupRow(select, 1, Qt::RightButton);   // confirmed
            EXPECT_EQ(select->m_lcWorkups.GetItemCount(), 3);
            EXPECT_EQ(select->m_lcWorkups.GetItemText(1, 1), QStringLiteral("W3"));
            return IDCANCEL;
        }
        asked.push_back(in);
        return asked.size() == 1 ? IDNO : IDYES;
    }));
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Are you sure you want to delete workup # 2 ?"));
    EXPECT_EQ(asked[0].caption, QStringLiteral("VexaLumora Warning"));
    EXPECT_EQ(folders.size(), 4);
    EXPECT_EQ(NameOf(2), QStringLiteral("W3"));
    EXPECT_EQ(NameOf(3), QStringLiteral("W4"));
    EXPECT_FALSE(QFileInfo::exists(Folder(4)));

    // After a gap in the numbering (001 and 003 left), the question names the work-up clicked by its number.
    ASSERT_TRUE(vx::workup::ClearWorkupFiles(Folder(2), false));
    ASSERT_EQ(CVexaLumoraDlg::GetWorkupFolders(study, folders), 2);
    CSelectWorkupDialog gap;
    gap.m_pFolders = &folders;
    asked.clear();
    vx::test::ScriptedUi refused(Codes([&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            EXPECT_EQ(select->m_lcWorkups.GetItemText(1, 0), QStringLiteral("3"));
            ClickWorkupRow(select, 1, Qt::RightButton);
            return IDCANCEL;
        }
        asked.push_back(in);
        return IDNO;
    }));
    EXPECT_EQ(gap.DoModal(), IDCANCEL);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Are you sure you want to delete workup # 3 ?"));
    EXPECT_EQ(NameOf(3), QStringLiteral("W4"));
}

// A work-up that cannot be written or changed is told with the reason and the path in the box's text; the caption
// titles it as what it is ("Cannot write to the file. Is disk full or Write-Protected?" over what could not be written,
// "VexaLumora Error" over work-ups that could not be renamed), as a desktop without a window manager shows no caption.
TEST_F(WorkupDialog, FailedWritesSayWhyInTheirTextUnderACaptionThatFitsIt)
{
    enum class Action { CreateNew, Rename, Delete };
    const struct {
        const char* name;
        Action action;
        UINT reason;
        QString path;
        UINT caption;
    } cases[] = {
        // A file in place of the next work-up's folder.
        {"the folder of a new work-up", Action::CreateNew, IDS_WORKUP_FOLDER_NOT_MADE, Folder(2), IDS_CANNOT_WRITE_FILE},
        // A folder in place of work-up 1's name file.
        {"the name of a work-up", Action::Rename, IDS_WORKUP_NAME_NOT_WRITTEN, vx::workup::WorkupInfoPath(Folder(1)),
         IDS_CANNOT_WRITE_FILE},
        // Work-up 1 deleted by another workstation while the question was asked here.
        {"a deleted work-up", Action::Delete, IDS_WORKUP_NOT_RENAMED, Folder(1), IDS_ERROR_CAPTION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(study).removeRecursively());
        MakeStudy(1);
        if (c.action == Action::CreateNew)
            QFile(Folder(2)).open(QIODevice::WriteOnly);
        if (c.action == Action::Rename) {
            ASSERT_TRUE(QFile::remove(vx::workup::WorkupInfoPath(Folder(1))));
            ASSERT_TRUE(QDir().mkpath(vx::workup::WorkupInfoPath(Folder(1))));
        }
        CSelectWorkupDialog dlg;
        dlg.m_pFolders = &folders;
        dlg.m_bSaveMode = TRUE;
        std::vector<Interaction> told;
        vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
            if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
                if (c.action == Action::CreateNew)
                    ClickCreateNew(select);
                else
                    ClickWorkupRow(select, 0, c.action == Action::Delete ? Qt::RightButton : Qt::LeftButton);
                return IDCANCEL;
            }
            if (in.kind == Interaction::Kind::Modal)
                return AnswerName(in, QStringLiteral("Renamed"));
            if ((in.flags & MB_TYPEMASK) == MB_YESNO) {
                EXPECT_TRUE(QDir(Folder(1)).removeRecursively());
                return IDYES;
            }
            told.push_back(in);
            return IDOK;
        }));
        dlg.DoModal();
        // (The list's fill tries to give the damaged name file a name as well, and says so in the same words.)
        ASSERT_FALSE(told.empty());
        for (const Interaction& in : told) {
            EXPECT_EQ(in.text, vx::Format(vx::res::LoadString(c.reason), QDir::toNativeSeparators(c.path)));
            EXPECT_EQ(in.caption, vx::res::LoadString(c.caption));
        }
    }
}

// The study folder moved out of the root while a work-up's name is typed, for a new work-up or a saved one: OK writes
// nothing and makes nothing at the study's path or above it, no box is shown here (the caller tells that the work-up
// was not saved), and the new work-up's folder is gone from the moved study again.
TEST_F(WorkupDialog, SavingWhileTheStudyFolderIsAwayMakesNothing)
{
    const QString away = vx::test::SandboxRoot() + QStringLiteral("/away");
    for (const bool createNew : {true, false}) {
        SCOPED_TRACE(createNew ? "a new work-up" : "saved work-up 1");
        QDir(study).removeRecursively();
        QDir(away).removeRecursively();
        MakeStudy(1);
        const QStringList listed = folders;
        const auto movedBefore = vx::test::FolderContents(study);
        CSelectWorkupDialog dlg;
        dlg.m_pFolders = &folders;
        dlg.m_bSaveMode = TRUE;
        std::vector<Interaction> told;
        vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
            if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
                if (createNew)
                    ClickCreateNew(select);
                else
                    ClickWorkupRow(select, 0);
                return IDCANCEL;
            }
            if (in.kind == Interaction::Kind::Modal) {
                EXPECT_TRUE(QDir().rename(study, away));
                return TypeNameAndClickOk(in, QStringLiteral("Planned"));
            }
            told.push_back(in);
            return IDOK;
        }));
        EXPECT_EQ(dlg.DoModal(), CSelectWorkupDialog::kStudyFolderAway);
        EXPECT_TRUE(told.empty()) << told.front().text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(study));
        EXPECT_EQ(QDir(QFileInfo(study).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(folders, listed);
        ASSERT_TRUE(QDir().rename(away, study));
        EXPECT_EQ(vx::test::FolderContents(study), movedBefore) << "the moved study is as it was";
    }
}

// Opened to look only (another workstation keeps the study's work-ups), the dialog only reads: a right click tells why
// nothing is deleted, and a damaged name file is shown unnamed but left as it is. A row is still chosen by its click.
TEST_F(WorkupDialog, KeptByAnotherWorkstationTheListOnlyReads)
{
    MakeStudy(2);
    const QByteArray halfWritten("being written by the keeper");
    {
        QFile info(vx::workup::WorkupInfoPath(Folder(2)));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(halfWritten);
    }
    CSelectWorkupDialog dlg;
    dlg.m_pFolders = &folders;
    const QString refusal = vx::Format(vx::res::LoadString(IDS_WORKUP_LOOK_ONLY), QStringLiteral("WS-KEEPER"));
    dlg.m_szLookOnlyRefusal = refusal;
    std::vector<Interaction> told;
    vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
        if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
            EXPECT_EQ(select->m_lcWorkups.GetItemText(1, 1), QStringLiteral("No Name"));
            ClickWorkupRow(select, 0, Qt::RightButton);
            ClickWorkupRow(select, 1, Qt::LeftButton);
            return IDCANCEL;
        }
        told.push_back(in);
        return IDYES;
    }));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nChosenNumber, 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, refusal);
    EXPECT_EQ(folders.size(), 3);
    EXPECT_EQ(NameOf(1), QStringLiteral("W1"));
    QFile info(vx::workup::WorkupInfoPath(Folder(2)));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_EQ(info.readAll(), halfWritten);
}

TEST_F(WorkupDialog, AskSaveWorkupAnswers)
{
    MakeStudy(1);
    theApp.m_szStudyFolder = study;
    theApp.m_szWorkupFolder = Folder(0);
    CVexaLumoraDlg main;
    const struct {
        const char* what;
        bool temporary;
        int answer;         // to the save question
        bool saveTarget;    // in the save-target dialog: a click on work-up 1 (else Cancel)
        int result;
        BYTE modifiedAfter;
    } cases[] = {
        {"temporary storage only informs", true, IDOK, false, 1, 1},
        {"cancel", false, IDCANCEL, false, 2, 1},
        {"no", false, IDNO, false, 1, 0},
        {"yes saves into work-up 1", false, IDYES, true, 1, 0},
        {"cancel in the save target keeps the changes", false, IDYES, false, 2, 1},
    };
    for (const auto& c : cases) {
        theApp.m_bTemporaryStorage = c.temporary;
        theApp.m_abWorkupModified[0] = 1;
        QFile::remove(Folder(1) + QStringLiteral("/PreviewScreen.bin"));
        std::vector<Interaction> messages;
        vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
            if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
                if (c.saveTarget)
                    ClickWorkupRow(select, 0);
                return IDCANCEL;
            }
            if (in.kind == Interaction::Kind::Modal)
                return AnswerName(in, QStringLiteral("Kept"));
            messages.push_back(in);
            return c.answer;
        }));
        EXPECT_EQ(main.AskSaveWorkup(), c.result) << c.what;
        EXPECT_EQ(theApp.m_abWorkupModified[0], c.modifiedAfter) << c.what;
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].caption, QStringLiteral("VexaLumora Warning")) << c.what;
        EXPECT_EQ(messages[0].text.startsWith(QStringLiteral("You have made changes to the last case study but")),
                  c.temporary)
            << c.what;
        EXPECT_EQ(QFileInfo::exists(Folder(1) + QStringLiteral("/PreviewScreen.bin")), c.saveTarget) << c.what;
        EXPECT_EQ(theApp.m_szWorkupFolder, Folder(0)) << c.what;
    }
    EXPECT_EQ(NameOf(1), QStringLiteral("Kept"));
}

// "Save This Workup" with saved work-ups 001, 003 and 004 (a gap the listing keeps), the user clicking 003: the working
// copy is saved into 003 and rebuilt from 003, never from the work-up at list position 3. Saved the same way once
// unchanged (the target chosen in the second dialog).
TEST_F(WorkupDialog, SaveThisWorkupFindsTheTargetByNumberAfterAGap)
{
    MakeStudy(4);
    ASSERT_TRUE(vx::workup::ClearWorkupFiles(Folder(2), false));
    for (int n : {1, 3, 4}) {
        QFile f(Folder(n) + QStringLiteral("/Marker.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(n));
    }
    theApp.m_szStudyFolder = study;
    theApp.m_szWorkupFolder = Folder(0);
    CVexaLumoraDlg main;
    CreateMainWindow(main);
    auto marker = [&](int n) {
        QFile f(Folder(n) + QStringLiteral("/Marker.bin"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const BYTE modified : {BYTE(1), BYTE(0)}) {
        theApp.m_abWorkupModified[0] = modified;
        std::vector<QString> shown;
        int prompts = 0;
        vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
            if (auto* select = dynamic_cast<CSelectWorkupDialog*>(in.window)) {
                EXPECT_EQ(select->m_lcWorkups.GetItemText(1, 0), QStringLiteral("3"));
                ClickWorkupRow(select, 1);
                EXPECT_TRUE(select->isHidden()) << "the click on 003 ends the choice";
                return 0;
            }
            if (in.kind == Interaction::Kind::Modal) {
                ++prompts;
                EXPECT_TRUE(in.caption.endsWith(QStringLiteral(" 3"))) << in.caption.toStdString();
                return TypeNameAndClickOk(in, QStringLiteral("Third"));
            }
            shown.push_back(in.text);
            return IDNO;
        }));
        main.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);   // as the menu item sends it
        EXPECT_EQ(prompts, 1) << int(modified);
        EXPECT_TRUE(shown.empty()) << shown.front().toStdString();
        EXPECT_EQ(NameOf(3), QStringLiteral("Third")) << int(modified);
        EXPECT_EQ(NameOf(4), QStringLiteral("W4")) << int(modified);
        EXPECT_TRUE(QFileInfo::exists(Folder(3) + QStringLiteral("/PreviewScreen.bin"))) << int(modified);
        EXPECT_EQ(marker(0), QByteArray("3")) << "the working copy is 003's, modified " << int(modified);
        EXPECT_EQ(marker(4), QByteArray("4"));
        EXPECT_EQ(theApp.m_szWorkupFolder, Folder(0));
        QFile::remove(Folder(3) + QStringLiteral("/PreviewScreen.bin"));
    }
}

// The study's folder deleted on disk while the study is open, or its date folder replaced by a link (to a copy of it
// outside the root, or to nothing): saving tells that the folder is gone, or names the link as a link, asks nothing
// more (no retry, no work-up choice) and makes nothing in its place, changed or not, from the command or the
// question. What the link names stays as it was. The study is announced as deleted only where nothing at all is at its
// path below the root: a link, even one that leads nowhere, is something.
TEST_F(WorkupDialog, SavingAfterTheStudyFolderWasDeletedOrLinkedMakesNothing)
{
    const QString previousRoot = std::exchange(theApp.m_szImageRoot, vx::test::SandboxImageRoot());
    ASSERT_TRUE(QDir().mkpath(vx::test::ServerStatus()));
    const QString dateFolder = QFileInfo(study).absolutePath();
    const QString elsewhere = vx::test::SandboxRoot() + QStringLiteral("/elsewhere");
    CVexaLumoraDlg main;
    CreateMainWindow(main);
    enum class Gone { Deleted, LinkToCopy, LinkToNothing };
    const struct {
        const char* what;
        Gone gone;
        bool announced;
    } cases[] = {{"deleted", Gone::Deleted, true},
                 {"date folder linked to a copy outside the root", Gone::LinkToCopy, false},
                 {"date folder linked to nothing", Gone::LinkToNothing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dateFolder);
        QDir(dateFolder).removeRecursively();
        QDir(elsewhere).removeRecursively();
        MakeStudy(1);
        theApp.m_szStudyFolder = study;
        theApp.m_szWorkupFolder = Folder(0);
        switch (c.gone) {
        case Gone::Deleted:
            ASSERT_TRUE(QDir(study).removeRecursively());
            break;
        case Gone::LinkToCopy:
            ASSERT_TRUE(QDir().rename(dateFolder, elsewhere));
            ASSERT_TRUE(QFile::link(elsewhere, dateFolder));
            break;
        case Gone::LinkToNothing:
            ASSERT_TRUE(QDir(dateFolder).removeRecursively());
            ASSERT_TRUE(QFile::link(elsewhere, dateFolder));
            break;
        }
        const std::map<QString, QByteArray> linked = vx::test::FolderContents(elsewhere);
        for (int round = 0; round < 3; ++round) {
            theApp.m_abWorkupModified[0] = round == 1 ? 0 : 1;
            std::vector<Interaction> shown;
            vx::test::ScriptedUi ui(Codes([&](const Interaction& in) {
                shown.push_back(in);
                return in.text.startsWith(QStringLiteral("You have made changes")) ? IDYES : IDNO;
            }));
            if (round < 2)
                main.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_THIS_WORKUP_COMMAND, 0);   // as the menu item sends it
            else
                EXPECT_EQ(main.AskSaveWorkup(), 1) << "the other study is loaded, the program may end";
            const std::size_t told = round < 2 ? 0 : 1;   // the question comes first
            ASSERT_EQ(shown.size(), told + 1) << round;
            if (c.gone == Gone::Deleted) {
                EXPECT_TRUE(shown[told].text.startsWith(QStringLiteral("The folder of this study is gone:"))) << round;
                EXPECT_TRUE(shown[told].text.contains(QDir::toNativeSeparators(study))) << round;
            } else {
                EXPECT_EQ(shown[told].text, vx::Format(vx::res::LoadString(IDS_STUDY_FOLDER_LINK), dateFolder)) << round;
            }
            EXPECT_EQ(shown[told].text.endsWith(QStringLiteral("The study list drops the study if its folder is still gone when the list looks at it again.")),
                      c.announced)
                << round;
            EXPECT_EQ(shown[told].kind, Interaction::Kind::MessageBox);
            EXPECT_EQ(theApp.m_abWorkupModified[0], round == 0 ? 1 : 0) << "unsaved changes stay pending, round " << round;
            // Nothing made in the folder's place: a link stays the link it was.
            EXPECT_EQ(QFileInfo(dateFolder).isSymLink(), c.gone != Gone::Deleted) << round;
            EXPECT_EQ(vx::test::FolderContents(elsewhere), linked) << round;
            if (c.gone == Gone::Deleted) {
                EXPECT_FALSE(QFileInfo::exists(study)) << round;
            }
            EXPECT_EQ(vx::test::DeleteMessagePaths(),
                      c.announced ? QStringList{QStringLiteral("P\\20240115\\series")} : QStringList{})
                << round;
            vx::test::RemoveMessageFiles();
        }
    }
    theApp.m_szImageRoot = previousRoot;
}

TEST_F(WorkupDialog, PreviewStatusRoundTripsThroughTheWorkupFolder)
{
    MakeStudy(0);
    theApp.m_szWorkupFolder = Folder(0);
    CVexaLumoraDlg main;
    theApp.m_aViewMode[29] = {1, 1, 29};
    theApp.m_aWindowLevel[29].Pair(1, 1) = {3000, 500};
    theApp.m_bScanFieldRemoved = 1;
    main.m_bMandible = 0;
    theApp.m_abWorkupModified[0] = 1;
    ASSERT_TRUE(main.WritePreviewStatusFile());
    EXPECT_EQ(theApp.m_abWorkupModified[0], 0);
    EXPECT_EQ(QFileInfo(Folder(0) + QStringLiteral("/PreviewScreen.bin")).size(), 226);

    theApp.m_aViewMode[29] = {0, 0, 0};
    theApp.m_aWindowLevel[29].Pair(1, 1) = {10, 10};
    theApp.m_bScanFieldRemoved = 0;
    main.m_bMandible = 1;
    main.m_nPanMethod = 1;
    main.m_bPanRestoreFailed = 0;
    main.ReadPreviewStatusFile();
    // The study's panoramic is to be restored from the work-up, which holds none: the restore has failed.
    EXPECT_EQ(main.m_nPanMethod, CVexaLumoraDlg::kPanMethodRestore);
    EXPECT_EQ(main.m_nPrevPanMethod, 1);
    EXPECT_EQ(main.m_bPanRestoreFailed, 1);
    EXPECT_EQ(theApp.m_aViewMode[29].nJaw, 1);
    EXPECT_EQ(theApp.m_aWindowLevel[29].Pair(1, 1).sWindow, 3000);
    EXPECT_EQ(theApp.m_bScanFieldRemoved, 1);
    EXPECT_EQ(main.m_bMandible, 0);
    EXPECT_EQ(main.m_bPreviewStatusLoaded, 1);
}

} // namespace

namespace {

TEST(WorkupBoxes, TemplatesFitAndTheWarningShowsItsMessage)
{
    CSelectWorkupDialog select;
    CTransferStudyWait wait;
    CWarnSwitchedPanDialog warn;
    for (CDialog* dlg : std::initializer_list<CDialog*>{&select, &wait, &warn}) {
        ASSERT_TRUE(dlg->Create()) << dlg->GetTemplateId();
        EXPECT_EQ(vx::test::TextsThatDoNotFit(dlg), std::vector<std::string>{}) << dlg->GetTemplateId();
    }
    warn.m_szMessage = QStringLiteral("The start and end points will be reversed.");
    warn.ShowMessageText();
    EXPECT_EQ(warn.GetDlgItemText(6272), warn.m_szMessage);
    EXPECT_TRUE(select.GetDlgItemWidget(5442) != nullptr);
    for (CDialog* dlg : std::initializer_list<CDialog*>{&select, &wait, &warn})
        dlg->DestroyWindow();
}

} // namespace
