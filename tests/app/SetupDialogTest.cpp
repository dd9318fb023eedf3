// The Setup dialog: character-set and person-name controls, the restart result, the image root, the "Fast system" flag
// (also when the machine-wide key cannot be written), the temporary root, Rescan, the folder pickers.
#include "app/SetupDialog.h"

#include "core/RegistrySettings.h"
#include "core/StudyStateItem.h"
#include "platform/Places.h"
#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using vx::test::DialogScript;

// Registers the reset of the character-set cache while static objects are set up, before the tests
// run; the comma expression just makes the constant true. Settings cached in one test could
// otherwise show up in a later one.
const bool kResetHook = (vx::test::AddResetHook(&ResetDicomCharsetSettingsCache), true);

// Both arrays are ordered single-byte, ideographic, phonetic. A failing ASSERT leaves only this
// helper and not the calling test, though the test is still marked as failed.
void StoreCharset(const QString& repertoire, const int priority[3], const BOOL available[3])
{
    ASSERT_TRUE(SetDicomCharacterRepertoireName(repertoire));
    ASSERT_TRUE(SetPNSingleBytePriority(priority[0]));
    ASSERT_TRUE(SetPNIdeographicPriority(priority[1]));
    ASSERT_TRUE(SetPNPhoneticPriority(priority[2]));
    ASSERT_TRUE(SetPNSingleByteAvailable(available[0]));
    ASSERT_TRUE(SetPNIdeographicAvailable(available[1]));
    ASSERT_TRUE(SetPNPhoneticAvailable(available[2]));
}

QStringList ListTexts(CDialog* dlg)
{
    QStringList texts;
    // A missing list control gives an empty result through the check in the loop, so the caller's
    // comparison fails without a crash.
    auto* list = qobject_cast<QListWidget*>(dlg->GetDlgItemWidget(5294));
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void ClickListRow(CDialog* dlg, int row)
{
    auto* list = qobject_cast<QListWidget*>(dlg->GetDlgItemWidget(5294));
    ASSERT_NE(list, nullptr);
    QCoreApplication::processEvents();   // the rows are laid out once the shown list had its events
    // The click goes to the viewport because the rectangle of an item is given in the viewport's
    // coordinates, and that is the widget which receives the mouse in a Qt item view.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

bool Enabled(CDialog* dlg, int id) { return dlg->GetDlgItem(id)->IsWindowEnabled(); }

// The default text tells an entry that was never written from one that was stored empty.
QString ProfileText(CWinApp& app, const char* entry)
{
    return app.GetProfileString(QStringLiteral("Defaults"), QString::fromLatin1(entry), QStringLiteral("<absent>"));
}

int StoredFastComputer()
{
    // Gives -1 when the flag cannot be read, so that a missing flag is not taken for a stored 0.
    // ReadRegistryInt reports success as 0.
    int value = -1;
    if (ReadRegistryInt(HKEY_LOCAL_MACHINE, QString::fromUtf16(kFastComputerKey), QString::fromUtf16(kFastComputerValue),
                        value) != 0)
        return -1;
    return value;
}

// GoogleTest builds a new fixture for each test, so each one gets its own profile and what one
// stores is not handed on through this member.
struct SetupTest : ::testing::Test {
    vx::test::AppProfile profile;
};

TEST_F(SetupTest, Latin1ForcesStandardOnAndTheOtherEntryOptionsOffAndDisabled)
{
    const int priority[3] = {2, 1, 0};
    const BOOL available[3] = {TRUE, TRUE, TRUE};
    StoreCharset(QStringLiteral("ISO_IR 192"), priority, available);

    CSetupDialog dlg;
    // The script plays the user while DoModal runs: its body works on the open dialog, and the
    // value it returns is the command carried out next, such as IDOK or the number of a button. It
    // has to exist before DoModal is called.
    DialogScript script([&](const vx::ui::Interaction&) {
        dlg.show();
        auto* combo = qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(6274));
        // The stored ISO_IR 192 is shown as the text 5619, the UTF-8 choice. With two entries in
        // the box, one Up selects Latin-1 (5618) and one Down leads back.
        EXPECT_EQ(combo->currentText(), vx::res::LoadString(5619));
        EXPECT_EQ(combo->count(), 2);
        for (int id : {5040, 5041, 5042}) {
            EXPECT_TRUE(Enabled(&dlg, id)) << id;
            EXPECT_EQ(dlg.IsDlgButtonChecked(id), BST_CHECKED) << id;
        }
        QTest::keyClick(combo, Qt::Key_Up);   // the user picks Latin-1
        EXPECT_EQ(combo->currentText(), vx::res::LoadString(5618));
        // Standard was already on, so this shows that it is kept on while the other two are
        // cleared. The following loop shows that none of the three can be changed under Latin-1.
        EXPECT_EQ(dlg.IsDlgButtonChecked(5040), BST_CHECKED);
        EXPECT_EQ(dlg.IsDlgButtonChecked(5041), BST_UNCHECKED);
        EXPECT_EQ(dlg.IsDlgButtonChecked(5042), BST_UNCHECKED);
        for (int id : {5040, 5041, 5042})
            EXPECT_FALSE(Enabled(&dlg, id)) << id;
        QTest::keyClick(combo, Qt::Key_Down);   // back to UTF-8: enabled again, the checks stay
        EXPECT_TRUE(Enabled(&dlg, 5041));
        EXPECT_EQ(dlg.IsDlgButtonChecked(5041), BST_UNCHECKED);
        // Latin-1 has to be the choice again when OK is pressed, because ISO_IR 100 and the
        // cleared options are expected in the stored settings.
        QTest::keyClick(combo, Qt::Key_Up);
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDSETUP_RESTART);
    // Read past the cache, so the checks see what OK stored and not values remembered from before.
    const DicomCharsetSettings stored = ReadDicomCharsetSettingsUncached();
    EXPECT_EQ(stored.strRepertoireName, QStringLiteral("ISO_IR 100"));
    EXPECT_TRUE(stored.bAvailable[0]);
    EXPECT_FALSE(stored.bAvailable[1]);
    EXPECT_FALSE(stored.bAvailable[2]);
    // Exactly one message, the restart notice, has to go with the result IDSETUP_RESTART.
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, vx::res::LoadString(5781));
    EXPECT_EQ(script.messages[0].caption, vx::res::LoadString(5764));
}

TEST_F(SetupTest, MovingPhoneticToTheTopWritesPriorityZeroAndAsksForARestart)
{
    const int priority[3] = {0, 1, 2};   // single-byte, ideographic, phonetic
    const BOOL available[3] = {TRUE, FALSE, FALSE};
    StoreCharset(QStringLiteral("ISO_IR 100"), priority, available);

    CSetupDialog dlg;
    DialogScript script([&](const vx::ui::Interaction&) {
        dlg.show();
        // A lower number stands higher in the list: the priorities 0, 1, 2 give single-byte,
        // ideographic, phonetic from top to bottom.
        EXPECT_EQ(ListTexts(&dlg), (QStringList{QStringLiteral("Standard (Single-Byte)"), QStringLiteral("Ideographic"),
                                                QStringLiteral("Phonetic")}));
        EXPECT_FALSE(Enabled(&dlg, 5014)) << "nothing selected";
        EXPECT_FALSE(Enabled(&dlg, 5015));
        // Row 2 is Phonetic, the last row, so it can move up but not down.
        ClickListRow(&dlg, 2);
        EXPECT_TRUE(Enabled(&dlg, 5014));
        EXPECT_FALSE(Enabled(&dlg, 5015)) << "the last item cannot move down";
        // Two clicks take Phonetic from row 2 over row 1 to row 0. The second one works only
        // because the selection moves along with the item.
        QTest::mouseClick(dlg.GetDlgItemWidget(5014), Qt::LeftButton);
        QTest::mouseClick(dlg.GetDlgItemWidget(5014), Qt::LeftButton);
        EXPECT_EQ(ListTexts(&dlg).value(0), QStringLiteral("Phonetic"));
        EXPECT_EQ(CListBox(dlg.GetDlgItemWidget(5294)).GetCurSel(), 0) << "the moved item stays selected";
        EXPECT_FALSE(Enabled(&dlg, 5014));
        EXPECT_TRUE(Enabled(&dlg, 5015));
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDSETUP_RESTART);
    const DicomCharsetSettings stored = ReadDicomCharsetSettingsUncached();
    // The index names the kind and the value its place in the list. After the move the order is
    // phonetic, single-byte, ideographic, so index 2 holds 0, index 0 holds 1 and index 1 holds 2.
    EXPECT_EQ(stored.nPriority[2], 0) << "phonetic";
    EXPECT_EQ(stored.nPriority[0], 1) << "single-byte";
    EXPECT_EQ(stored.nPriority[1], 2) << "ideographic";
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, vx::res::LoadString(5781));

    // Equal stored priorities list phonetic before ideographic before single-byte; opened again without a change,
    // OK needs no restart.
    const int equal[3] = {1, 1, 1};
    StoreCharset(QStringLiteral("ISO_IR 100"), equal, available);
    CSetupDialog again;
    DialogScript second([&](const vx::ui::Interaction&) {
        // With equal numbers the priorities alone give no order, so this fixes how the dialog
        // breaks the tie.
        EXPECT_EQ(ListTexts(&again), (QStringList{QStringLiteral("Phonetic"), QStringLiteral("Ideographic"),
                                                  QStringLiteral("Standard (Single-Byte)")}));
        return IDCANCEL;
    });
    EXPECT_EQ(again.DoModal(), IDCANCEL);
}

TEST_F(SetupTest, OkWithNoEntryOptionKeepsTheDialogOpen)
{
    const int priority[3] = {2, 1, 0};
    const BOOL available[3] = {TRUE, FALSE, FALSE};
    StoreCharset(QStringLiteral("ISO_IR 192"), priority, available);

    CSetupDialog dlg;
    DialogScript script([&](const vx::ui::Interaction&) {
        // The rounds count from 1. The first clears the only option that is on and presses OK; a
        // second round happens only because that OK did not close the dialog.
        if (script.dialogRounds == 1) {
            dlg.CheckDlgButton(5040, BST_UNCHECKED);
            return IDOK;
        }
        EXPECT_TRUE(dlg.IsWindow()) << "still open after the message";
        return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(script.dialogRounds, 2);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, vx::res::LoadString(5605));
    EXPECT_EQ(script.messages[0].caption, vx::res::LoadString(5764));
    // A successful OK always writes AutoSend, as the image root test shows. Its absence proves
    // that the refused OK stopped before storing anything, not just before the character-set
    // values.
    EXPECT_EQ(ProfileText(theApp, "AutoSend"), QStringLiteral("<absent>")) << "nothing was stored";
    EXPECT_TRUE(ReadDicomCharsetSettingsUncached().bAvailable[0]);
}

TEST_F(SetupTest, ImageRootChangesOnlyWhenTheEditNamesAnotherFolder)
{
    const QString root = vx::test::SandboxImageRoot();
    const QString other = vx::test::SandboxRoot() + QStringLiteral("/OtherRoot");
    struct Case {
        const char* name;
        QString edit;
        INT_PTR result;
        QString rootAfter;
    };
    // An empty edit counts as no change and leaves the old root in place, so clearing the field
    // cannot leave the program without a root.
    const Case cases[] = {
        {"the same root again", root, IDOK, root},
        {"an empty edit", QString(), IDOK, root},
        {"another root", other, IDSETUP_RESTART, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the value in use and the stored one are put back before each case, since OK can
        // change both and the last case does.
        theApp.m_szImageRoot = root;
        ASSERT_TRUE(theApp.WriteProfileString(QStringLiteral("Defaults"), QStringLiteral("Image Root Folder"), root));
        CSetupDialog dlg;
        DialogScript script([&](const vx::ui::Interaction&) {
            EXPECT_EQ(dlg.GetDlgItemText(5246), root);
            dlg.SetDlgItemText(5246, c.edit);
            return IDOK;
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(theApp.m_szImageRoot, c.rootAfter);
        EXPECT_EQ(ProfileText(theApp, "Image Root Folder"), c.rootAfter);
        // The restart message and the restart result belong together: neither may come without the
        // other.
        EXPECT_EQ(script.messages.size(), c.result == IDSETUP_RESTART ? 1u : 0u);
        // Written at every OK.
        EXPECT_EQ(ProfileText(theApp, "AutoSend"), QStringLiteral("0"));
        // No test step enters an export folder here, so this is the default: a Windows path,
        // mapped to its place on this platform before it is stored.
        EXPECT_EQ(ProfileText(theApp, "DICOM Export Folder"),
                  vx::Places::MapWindowsPath(QStringLiteral("C:\\DICOM Exports")));
    }
}

TEST_F(SetupTest, ExportFolderAndRotatedVolumeNeedNoRestart)
{
    const QString typed = vx::test::SandboxRoot() + QStringLiteral("/Exports");
    const QString browsed = vx::test::SandboxRoot() + QStringLiteral("/Browsed");
    // Only this folder is created. The "sub" folder typed below it does not exist, which is what
    // makes the picker fall back to its parent.
    QDir().mkpath(browsed);
    CSetupDialog dlg;
    DialogScript script([&](const vx::ui::Interaction&) {
        if (script.dialogRounds == 1) {
            // Returning the Browse button's number presses it. The picker then runs, and the
            // script is asked again for a second round with the dialog still open.
            dlg.SetDlgItemText(5196, browsed + QStringLiteral("/sub"));
            return 5027;   // Browse: the picker starts at the nearest existing folder
        }
        // The folder chosen in the picker has replaced the typed text in the edit.
        EXPECT_EQ(dlg.GetDlgItemText(5196), browsed);
        dlg.SetDlgItemText(5196, typed);   // typed after browsing: OK takes what the edit shows
        dlg.CheckDlgButton(6329, BST_CHECKED);
        return IDOK;
    });
    vx::ui::Answer chosen;
    chosen.code = IDOK;
    chosen.path = browsed;
    // The answer has to be queued before DoModal, because the picker opens while that call is
    // running.
    script.answers.push_back(chosen);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The picker itself is recorded as an interaction, so a count of one also proves that no
    // restart message followed.
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].kind, vx::ui::Interaction::Kind::PickFolder);
    EXPECT_EQ(script.messages[0].caption, vx::res::LoadString(5746));
    EXPECT_EQ(script.messages[0].text, browsed);
    EXPECT_EQ(ProfileText(theApp, "DICOM Export Folder"), typed);
    EXPECT_EQ(theApp.GetProfileInt(QStringLiteral("Defaults"), QStringLiteral("RotatedVolumeNewStudy"), -1), 1u);
    // The stored entry and the flag in the running program both have to change, since no restart
    // follows that would read the entry again.
    EXPECT_TRUE(theApp.m_bRotatedVolumeNewStudy);
}

TEST_F(SetupTest, FastSystemChangeIsStoredAndAsksForARestart)
{
    CSetupDialog dlg;
    DialogScript script([&](const vx::ui::Interaction&) {
        EXPECT_EQ(dlg.IsDlgButtonChecked(5043), BST_UNCHECKED) << "absent reads as 0";
        dlg.CheckDlgButton(5043, BST_CHECKED);
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDSETUP_RESTART);
    EXPECT_EQ(StoredFastComputer(), 1);

    // A new dialog reads the flag just stored and shows the box ticked. An OK without a change
    // then ends with plain IDOK, so the restart depends on a difference and not on the box being
    // on.
    CSetupDialog again;
    DialogScript keep([&](const vx::ui::Interaction&) {
        EXPECT_EQ(again.IsDlgButtonChecked(5043), BST_CHECKED);
        return IDOK;
    });
    EXPECT_EQ(again.DoModal(), IDOK) << "unchanged: no restart";
}

TEST_F(SetupTest, FastSystemThatCannotBeStoredIsReportedWithoutARestart)
{
    // A machine registry that nobody can write, not even an administrator: its folder is a plain file.
    const QString blocker = vx::test::SandboxRoot() + QStringLiteral("/not-a-folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Set before the dialog is created, so that its reads and its write both go to the unusable
    // place. Reading finds nothing and the box starts cleared, which makes the tick below a real
    // change.
    qputenv("VEXA_MACHINE_REGISTRY", QFile::encodeName(blocker + QStringLiteral("/registry.ini")));

    CSetupDialog dlg;
    DialogScript script([&](const vx::ui::Interaction&) {
        dlg.CheckDlgButton(5043, BST_CHECKED);
        return IDOK;
    });
    // A restart would have nothing new to read, so a failed write ends like an unchanged setting,
    // apart from the error message.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(script.messages.size(), 1u) << "the failure, and no restart message";
    EXPECT_EQ(script.messages[0].text, vx::res::LoadString(10680));
    EXPECT_EQ(script.messages[0].caption, vx::res::LoadString(5777));
    EXPECT_EQ(StoredFastComputer(), -1);
}

TEST_F(SetupTest, TemporaryRootDisablesRootRescanAndFastSystem)
{
    // The pass with FALSE shows that these controls are normally enabled, so their being disabled
    // in the second pass comes from the temporary root alone.
    for (BOOL temporary : {FALSE, TRUE}) {
        SCOPED_TRACE(temporary);
        theApp.m_bTempImageRoot = temporary;
        CSetupDialog dlg;
        DialogScript script([&](const vx::ui::Interaction&) {
            // Among these, 5246 is the image root edit, 6307 Rescan and 5043 the "Fast system"
            // box; they follow the flag together.
            for (int id : {5028, 5246, 6307, 5043})
                EXPECT_EQ(Enabled(&dlg, id), !temporary) << id;
            // The controls 6316 and 6317 are disabled in both passes, and the Browse button of the
            // export folder (5027) stays usable in both: none of them depends on the temporary
            // root.
            EXPECT_FALSE(Enabled(&dlg, 6316));
            EXPECT_FALSE(Enabled(&dlg, 6317));
            EXPECT_EQ(dlg.IsDlgButtonChecked(6317), BST_UNCHECKED);
            EXPECT_TRUE(Enabled(&dlg, 5027));
            EXPECT_TRUE(dlg.IsTopMost());
            return IDCANCEL;
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

TEST_F(SetupTest, RescanWritesARescanMessageForTheRootInUse)
{
    // The folder is deliberately not created yet, so that the first Rescan meets a missing status
    // folder.
    const QString status = vx::test::SandboxImageRoot() + QStringLiteral("/(ServerStatus)");
    CSetupDialog dlg;
    DialogScript script([&](const vx::ui::Interaction&) {
        if (script.dialogRounds == 1) {
            dlg.SetDlgItemText(5246, QStringLiteral("/somewhere/else"));   // the edit does not matter
            return 6307;
        }
        EXPECT_TRUE(Enabled(&dlg, 6307)) << "enabled again after the message";
        // The second round creates the status folder and presses Rescan again; the third closes
        // the dialog. Both presses happen in the same dialog, which shows that a failed request
        // does not block a later one.
        if (script.dialogRounds == 2) {
            EXPECT_TRUE(QDir().mkpath(status));
            return 6307;
        }
        return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0].text, vx::res::LoadString(10683)) << "no status folder: nothing was requested";
    EXPECT_EQ(script.messages[1].text, vx::res::LoadString(5683));
    // The flags hold the buttons as well as the icon, so the icon bits are masked out before the
    // comparison.
    EXPECT_EQ(script.messages[1].flags & MB_ICONMASK, MB_ICONINFORMATION);

    const QStringList files = QDir(status).entryList({QStringLiteral("ss_*.txt")}, QDir::Files);
    // The failed first request left no file and the successful second one wrote exactly one. It
    // lies under the image root in use, although the edit names another folder.
    ASSERT_EQ(files.size(), 1);
    StudyStateItem item;
    // The file is read back through the same class that handles study state messages, so the check
    // does not depend on the text format.
    ASSERT_TRUE(item.ReadMessage(status + u'/' + files[0]));
    EXPECT_EQ(item.GetType(), STUDYSTATE_RESCAN);
}

TEST_F(SetupTest, TextsFitTheirControls)
{
    CSetupDialog dlg;
    // Create opens the dialog without a modal loop, so no script is needed, but the window has to
    // be destroyed by hand at the end.
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Setup"));
    // Comparing with an empty list and not just testing for emptiness makes a failure print the
    // texts that are too long.
    EXPECT_EQ(vx::test::TextsThatDoNotFit(&dlg), std::vector<std::string>{});
    // The advice for network roots is this platform's: a mounted share's folder, not a server name.
    QStringList notes;
    for (const QLabel* label : dlg.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Note: For networks")))
            notes << label->text();
    // The count is checked with ASSERT because the lines below read the first note.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("mounted"))) << notes[0].toStdString();
    EXPECT_FALSE(notes[0].contains(u'\\')) << notes[0].toStdString();
    const QImage image = dlg.grab().toImage();
    EXPECT_TRUE(image.save(vx::test::SandboxRoot() + QStringLiteral("/setup.png")));
    // An extra copy of the picture for looking at by hand, saved when the variable names a folder.
    // Its result is not tested, unlike that of the copy in the sandbox.
    if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty())
        image.save(QString::fromLocal8Bit(keep) + QStringLiteral("/setup.png"));
    dlg.DestroyWindow();
}

TEST(SetupBrowse, TitleFollowsTheFirstFlagAndCancelKeepsThePath)
{
    vx::test::AppProfile profile;
    const QString start = vx::test::SandboxImageRoot();
    struct Case {
        BOOL root, install, medium, exportFolder;
        UINT title;
    };
    // With the root flag set, the install flag decides between 5748 and 5747, and the later flags
    // do not matter. Without both, medium (5745) comes before the export folder (5746).
    const Case cases[] = {
        {TRUE, TRUE, TRUE, TRUE, 5748}, {TRUE, FALSE, TRUE, TRUE, 5747},
        {FALSE, FALSE, TRUE, TRUE, 5745}, {FALSE, FALSE, FALSE, TRUE, 5746},
    };
    CSetupDialog dlg;   // never shown: the picker alone
    for (const Case& c : cases) {
        vx::test::ScriptedUi ui;
        ui.Answer(IDCANCEL);
        // The added separator makes two things visible: the picker gets the path without it, and
        // after Cancel the caller still has its text exactly as passed in.
        QString path = start + u'/';
        EXPECT_EQ(dlg.BrowseForFolder(path, c.root, c.install, c.medium, c.exportFolder), IDCANCEL);
        EXPECT_EQ(path, start + u'/');
        ASSERT_EQ(ui.Count(), 1u);
        EXPECT_EQ(ui.Last().caption, vx::res::LoadString(c.title));
        EXPECT_EQ(ui.Last().text, start) << "selected at first, without the trailing separator";
    }
    vx::test::ScriptedUi ui;   // no flag: no picker
    QString path = start;
    // Without a flag there is no title to show, so the call ends like a cancelled picker and asks
    // nothing.
    EXPECT_EQ(dlg.BrowseForFolder(path, FALSE, FALSE, FALSE, FALSE), IDCANCEL);
    EXPECT_EQ(ui.Count(), 0u);
    ui.AnswerPath(vx::test::SandboxRoot());
    // With OK the chosen folder is written back through the path argument, which held the starting
    // folder until then.
    EXPECT_EQ(dlg.BrowseForFolder(path, TRUE, FALSE, FALSE, FALSE), IDOK);
    EXPECT_EQ(path, vx::test::SandboxRoot());
}

} // namespace
