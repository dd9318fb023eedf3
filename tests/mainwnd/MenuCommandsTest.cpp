// The main window's menu as the user meets it: the pop-ups' states before and after a load, the first opening of
// File, Reset To Default, Hide/Show Study List, and Delete on a generated study of a sandbox image root.
#include "app/VexaLumoraApp.h"
#include "core/StudyStateItem.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Places.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "tests/database/ImageRootFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using vx::ui::Interaction;
using namespace vx::menu;

// Sends the main window the messages a user's menu work would cause, WM_INITMENUPOPUP for an
// opening and WM_COMMAND for a choice, and checks item states, message boxes, stored settings and
// files. The dialog is created without its modal loop, so SendMessage returns when the handler is
// through and the result can be read at once; only the manual's opener, a separate process, has to
// be waited for. Message boxes come up inside SendMessage, so their answers are queued in
// ScriptedUi beforehand. The fixture gives each test a reset theApp with the sandbox as its image
// root.
bool Grayed(CMenu* menu, UINT id) { return (menu->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

QString ItemText(CMenu* menu, UINT id)
{
    QString text;
    menu->GetMenuString(id, text, MF_BYCOMMAND);
    return text;
}

// The image root and its server-status folder are ready before a test creates its dialog; the
// delete messages are later read from that folder.
class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        CVexaLumoraDlg::RegisterWithApp();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        QDir().mkpath(vx::test::ServerStatus());
    }
    void TearDown() override
    {
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }
    // Opens a pop-up of the menu bar as the menu loop does.
    static CMenu* Open(CVexaLumoraDlg& dlg, int index)
    {
        CMenu* popup = dlg.m_MainMenu.GetSubMenu(index);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns one. A missing pop-up is reported here and handed on as null.
        EXPECT_NE(popup, nullptr);
        // The low word carries the pop-up's position and the high word 0 says that it is not the
        // window's system menu.
        if (popup)
            dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, 0));
        return popup;
    }
};

TEST_F(MenuCommandsTest, PopupsBeforeAndAfterALoad)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));

    // File: the first opening takes "&New Patient" and its separator out, once.
    CMenu* file = Open(dlg, 0);
    ASSERT_EQ(file->GetMenuItemCount(), 1);
    EXPECT_EQ(file->GetMenuItemID(0), ID_EXIT);
    Open(dlg, 0);
    // The second opening must find nothing more to take out; a removal repeated by position would
    // cost the Exit item.
    EXPECT_EQ(file->GetMenuItemCount(), 1);
    EXPECT_FALSE(Grayed(file, ID_EXIT));

    struct Item {
        int menu;
        UINT id;
        bool grayedEmpty;    // before a load
        bool grayedLoaded;   // with a loaded study, no screen open
    };
    // Items that are grey in both columns need more than a loaded volume: the access check, for
    // one, waits for a selected study, as the end of this test shows.
    const Item items[] = {
        {1, ID_CREATE_REPORT, true, false},     {1, ID_EXPORT_ORIGINAL, true, false}, {1, ID_EXPORT_ROTATED, true, true},
        {1, ID_EXPORT_CD, false, false},       {1, ID_IMPORT_STUDY, false, false},  {1, ID_RESET_FILTERS, false, false},
        {1, ID_SET_FILTERS, false, false},     {1, ID_HIDE_STUDY_LIST, false, false}, {1, ID_START_KIRO, true, false},
        {1, ID_START_DOLPHIN, true, false},    {1, ID_START_3DMD, true, false},     {1, ID_START_INVIVO, true, false},
        {1, ID_CHECK_ACCESS, true, true},      {1, ID_SETUP, false, false},         {2, ID_PREVIEW_SCREEN, true, true},
        {2, ID_IMPLANT_SCREEN, true, false},   {2, ID_TMJ_SCREEN, true, false},      {2, ID_MPR_SCREEN, true, false},
        {2, ID_CEPH_SCREEN, true, false},      {3, ID_VIEW_MANUAL, false, false},   {3, ID_ABOUT, false, false},
    };
    for (const bool loaded : {false, true}) {
        theApp.SetVolumeState(loaded ? VOLUME_STATE_LOADED : VOLUME_STATE_EMPTY);
        for (const Item& item : items) {
            // Opened anew for each item, because the states are worked out at the opening and
            // would otherwise still be those of the earlier volume state.
            CMenu* popup = Open(dlg, item.menu);
            EXPECT_EQ(Grayed(popup, item.id), loaded ? item.grayedLoaded : item.grayedEmpty)
                << item.id << (loaded ? " loaded" : " empty");
        }
    }
    // A selected study makes the access check usable.
    ASSERT_TRUE(dlg.m_pStudyListDlg);
    // The selection is written straight into the pane. The volume is still marked as loaded from
    // the last round, so the selection is the only thing that changes.
    dlg.m_pStudyListDlg->m_szSelectedStudy = vx::test::SandboxImageRoot() + QStringLiteral("/P/20240115");
    EXPECT_FALSE(Grayed(Open(dlg, 1), ID_CHECK_ACCESS));
    theApp.SetVolumeState(VOLUME_STATE_EMPTY);
}

TEST_F(MenuCommandsTest, ResetToDefaultAsksAndWritesTheTable)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    const QString section = QStringLiteral("FilterSettings");
    const char* keys[] = {"Pre1", "Pre2", "Pre3", "Pre4", "Imp1",  "Imp2",  "Imp3",  "TMJ1",  "TMJ2", "TMJ3",
                          "TMJ4", "MPR1", "MPR2", "MPR3", "Ceph1", "Ceph2", "Ceph3", "Ceph4", "Ceph5", "MPR4"};
    // 16 is none of the defaults (1, 2, 4 and 8), so a value that was not reset stands out.
    for (const char* key : keys)
        theApp.WriteProfileInt(section, QString::fromLatin1(key), 16);

    vx::test::ScriptedUi ui;
    ui.Answer(IDNO);
    dlg.SendMessage(WM_COMMAND, ID_RESET_FILTERS);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral(
                                  "You are about to reset all filter settings. Are you sure you would like to proceed?"));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Warning"));
    // Both constants are compared in full, since MB_ICONWARNING is made of two bits and a test for
    // non-zero would also accept other icons.
    EXPECT_EQ(ui.Last().flags & (MB_YESNO | MB_ICONWARNING), UINT(MB_YESNO | MB_ICONWARNING));
    for (const char* key : keys)
        EXPECT_EQ(theApp.GetProfileInt(section, QString::fromLatin1(key), 0), 16) << key;

    ui.Answer(IDYES);
    dlg.SendMessage(WM_COMMAND, ID_RESET_FILTERS);
    // Goes with keys by position: entry 6 sets Imp3 to 2 and entry 14 sets Ceph1 to 8. The last
    // one, MPR4, has no default in the reset and keeps its 16.
    const int expected[] = {4, 4, 4, 4, 4, 4, 2, 4, 4, 4, 2, 1, 1, 1, 8, 4, 4, 4, 4, 16};
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(theApp.GetProfileInt(section, QString::fromLatin1(keys[i]), 0), expected[i]) << keys[i];
}

TEST_F(MenuCommandsTest, HideAndShowStudyListToggleTheTextAndThePane)
{
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    // The first paint does not run here, so the status texts are made by hand; the patient name's
    // widget is used below and would be missing otherwise.
    dlg.CreateStatusControls();
    ASSERT_TRUE(dlg.m_pStudyListDlg);
    CMenu* tools = dlg.m_MainMenu.GetSubMenu(1);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(ItemText(tools, ID_HIDE_STUDY_LIST), QStringLiteral("Hide Study List"));
    // isHidden() tells only whether the pane itself was hidden. isVisible() would be false all
    // through, as the main window is never shown.
    EXPECT_FALSE(dlg.m_pStudyListDlg->isHidden());

    dlg.SendMessage(WM_COMMAND, ID_HIDE_STUDY_LIST);
    EXPECT_EQ(theApp.m_bStudyListHidden, 1);
    EXPECT_TRUE(dlg.m_pStudyListDlg->isHidden());
    EXPECT_TRUE(theApp.m_pPatientNameText.GetSafeHwnd()->isHidden());
    EXPECT_EQ(ItemText(tools, ID_HIDE_STUDY_LIST), QStringLiteral("Show Study List"));
    // A new layout keeps the hidden list hidden.
    dlg.LayoutControls();
    EXPECT_TRUE(dlg.m_pStudyListDlg->isHidden());
    // Opening the pop-up runs the update rule, which must not put the old text back.
    Open(dlg, 1);
    EXPECT_EQ(ItemText(tools, ID_HIDE_STUDY_LIST), QStringLiteral("Show Study List"));

    // The same command works both ways; the flag in theApp decides whether it hides or shows.
    dlg.SendMessage(WM_COMMAND, ID_HIDE_STUDY_LIST);
    EXPECT_EQ(theApp.m_bStudyListHidden, 0);
    EXPECT_FALSE(dlg.m_pStudyListDlg->isHidden());
    EXPECT_FALSE(theApp.m_pPatientNameText.GetSafeHwnd()->isHidden());
    EXPECT_EQ(ItemText(tools, ID_HIDE_STUDY_LIST), QStringLiteral("Hide Study List"));
}

// The delete messages' study paths in the server-status folder.
QStringList DeleteMessages()
{
    QStringList paths;
    for (const QString& name : vx::test::MessageFiles()) {
        // A fresh item for each file, so nothing read from one message carries over to the next.
        // The type is asked only after a successful read, and files that cannot be read or are of
        // another type are passed over.
        DeleteItem item;
        if (item.OpenForRead(vx::test::ServerStatus() + u'/' + name) && item.GetType() == STUDYSTATE_DELETE)
            paths << item.m_strStudyPath;
    }
    return paths;
}

TEST_F(MenuCommandsTest, DeleteAsksTwiceUnloadsTheStudyAndRemovesItsFolders)
{
    const QString root = vx::test::SandboxImageRoot();
    const vx::test::TinyWritten study = vx::test::WriteTinyStudy(QStringLiteral("D1"));
    // Takes the first folder below the root: with root /r and study /r/P/20240115, mid(3) leaves
    // P/20240115, its first section is P, and the result is /r/P.
    const QString patient = root + u'/' + study.folder.mid(root.size() + 1).section(u'/', 0, 0);
    // Lies in the sandbox but beside the image root, so its place is the only reason to refuse it.
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/outside/D2/20240115");
    ASSERT_TRUE(QDir().mkpath(outside));

    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    ASSERT_TRUE(dlg.m_pStudyListDlg);
    CStudyListDlg& list = *dlg.m_pStudyListDlg;
    list.m_szSelectedPatientName = QStringLiteral("Fam, D1");

    vx::test::ScriptedUi ui;
    // A folder outside the image root is refused before anything is asked.
    list.m_szSelectedStudy = outside;
    ui.Answer(IDOK);
    dlg.SendMessage(WM_COMMAND, ID_DELETE_STUDY);
    // One box in all: the error came alone, without either of the delete questions.
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Error"));
    EXPECT_TRUE(QFileInfo(outside).isDir());

    // No at either question leaves everything.
    list.m_szSelectedStudy = study.folder;
    // The number is how many questions get an answer: 1 means No at once, 2 means Yes and then No.
    for (const int answers : {1, 2}) {
        ui.Clear();
        if (answers == 2)
            ui.Answer(IDYES);
        ui.Answer(IDNO);
        dlg.SendMessage(WM_COMMAND, ID_DELETE_STUDY);
        EXPECT_EQ(ui.Count(), std::size_t(answers));
        EXPECT_TRUE(QFileInfo(study.folder).isDir());
    }
    // The message to the other stations must not be written before both questions have been
    // answered with Yes.
    EXPECT_TRUE(DeleteMessages().isEmpty());

    // The loaded study: unloaded first, then its folder and the emptied patient folder go; the root stays.
    ASSERT_TRUE(theApp.AllocVolumeSlices(4, 16, 16));
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
    // Makes the selected study the loaded one as well, which is what forces the unloading before
    // the delete.
    theApp.m_szStudyFolder = study.folder;
    ui.Clear();
    ui.Answer(IDYES);
    ui.Answer(IDYES);
    dlg.SendMessage(WM_COMMAND, ID_DELETE_STUDY);
    const auto shown = ui.Shown();
    // ASSERT, because both elements are read by index below.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].text.startsWith(
        QStringLiteral("Are you SURE you want to delete this Patient Dataset including all workups?\n\n(Fam, D1)")));
    EXPECT_TRUE(shown[0].text.endsWith(QDir::toNativeSeparators(study.folder)));
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("FINAL WARNING:\n\nAre you SURE")));
    for (const Interaction& in : shown) {
        EXPECT_EQ(in.caption, QStringLiteral("VexaLumora Warning"));
        // The second button, No, is the default in both questions, so pressing Enter by habit
        // deletes nothing.
        EXPECT_EQ(in.flags & MB_DEFBUTTON2, UINT(MB_DEFBUTTON2));
    }
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    EXPECT_EQ(theApp.m_ppSlices.load(), nullptr);
    EXPECT_TRUE(theApp.m_szStudyFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(study.folder));
    // The patient folder held only this study, so it goes along with it; with a second study
    // inside it would not have been empty.
    EXPECT_FALSE(QFileInfo::exists(patient));
    EXPECT_TRUE(QFileInfo(root).isDir());
    // Just one message, so the two refused rounds and the refused outside folder left none behind.
    EXPECT_EQ(DeleteMessages(), QStringList{study.path});
}

} // namespace

// View Quickstart Manual hands the extracted manual to the desktop's opener as its one argument; when the opener
// cannot start, message 5819 is shown and the manual removed.
TEST_F(MenuCommandsTest, ViewQuickstartManualOpensTheExtractedManual)
{
    const QString bin = vx::test::SandboxRoot() + QStringLiteral("/bin");
    const QString record = vx::test::SandboxRoot() + QStringLiteral("/opened.txt");
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // The shell's printf repeats its format for each argument, so the record holds the count
        // and then the arguments, each followed by a bar. It is written under another name and
        // then moved, so the loop below cannot read half of it. mv needs its full path because
        // PATH will hold only the sandbox folder.
        opener.write("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + QFile::encodeName(record) + ".tmp\" && /bin/mv \""
                     + QFile::encodeName(record) + ".tmp\" \"" + QFile::encodeName(record) + "\"\n");
        // Closed first, so the script is complete on disk before it is made executable and
        // started.
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    vx::test::ScriptedUi ui;
    const QString manual = vx::Places::TempFolder() + QStringLiteral("/manual.pdf");

    // PATH holds nothing but the sandbox folder, so the desktop's real opener cannot be found and
    // started by the test.
    qputenv("PATH", QFile::encodeName(bin));
    dlg.SendMessage(WM_COMMAND, ID_VIEW_MANUAL);
    EXPECT_EQ(ui.Count(), 0u);
    QByteArray opened;
    // The opener runs as a process of its own, so the record is awaited for up to 200 times 50 ms,
    // that is 10 seconds.
    for (int i = 0; i < 200 && opened.isEmpty(); ++i) {
        QThread::msleep(50);
        QFile file(record);
        if (file.open(QIODevice::ReadOnly))
            opened = file.readAll();
    }
    EXPECT_EQ(opened, "1|" + QFile::encodeName(manual) + '|');
    // Gives the opener time to end and then lets Qt deliver its notice, so that a wrong error
    // message would have come up before the next check.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.Count(), 0u);
    // After a good start the manual has to stay, as the program that shows it may still be reading
    // it.
    EXPECT_TRUE(QFileInfo(manual).isFile());

    // An opener that finds no program for the file ends at once with a non-zero status: the same message.
    {
        // The file already exists and keeps its permissions when truncated, so it need not be made
        // executable again. The end of the block closes it before it is run.
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write("#!/bin/sh\nexit 3\n");
    }
    ui.Answer(IDOK);
    dlg.SendMessage(WM_COMMAND, ID_VIEW_MANUAL);
    // The opener's exit status arrives only through the event loop, after SendMessage has
    // returned; qWaitFor keeps that loop running while it waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui.Count() == 1u; }, 10000));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Cannot find Adobe Acrobat Reader which is required to open the manual."));
    EXPECT_FALSE(QFileInfo::exists(manual));
    ui.Clear();

    // No opener anywhere on the PATH.
    qputenv("PATH", QFile::encodeName(vx::test::SandboxRoot() + QStringLiteral("/nothing")));
    ui.Answer(IDOK);
    dlg.SendMessage(WM_COMMAND, ID_VIEW_MANUAL);
    // Put back before the checks, so that a failing ASSERT cannot leave the later tests with the
    // false PATH. No waiting is needed here, because an opener that cannot start is noticed within
    // SendMessage.
    qputenv("PATH", path);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Cannot find Adobe Acrobat Reader which is required to open the manual."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Error"));
    EXPECT_FALSE(QFileInfo::exists(manual));
}
