// The small dialogs: contour lines, work-up name, playback speed, the wait box, and the read/write access test, which
// never touches a study's own files.
#include "app/CheckReadWriteAccessDialog.h"
#include "app/SmallDialogs.h"

#include "platform/SystemInfo.h"
#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

using vx::test::DialogScript;

// The script callback runs while DoModal is open, so it sees the start members already turned into
// check boxes, and the value it returns is the button that ends the dialog. Each case makes its
// own dialog: m_bMandible and m_bMaxilla must still be false after Cancel, which a result left by
// an earlier OK would spoil.
TEST(SmallDialogs, ContourLinesStartFromTheCallersStatesAndReportAfterOk)
{
    struct Case {
        bool mandible, maxilla;
        int button;
        bool toggleMaxilla;
        bool mandibleResult, maxillaResult;
    };
    // First row: the boxes start as true/false, the script ticks 5160, and OK gives true/true.
    // Third row: both start ticked, 5160 is cleared, and Cancel gives false/false although 5159
    // was still ticked.
    const Case cases[] = {
        {true, false, IDOK, true, true, true},
        {false, false, IDOK, false, false, false},
        {true, true, IDCANCEL, true, false, false},   // Cancel leaves the results false
    };
    for (const Case& c : cases) {
        CAskContourlinesDialog dlg;
        dlg.m_bMandibleStart = c.mandible;
        dlg.m_bMaxillaStart = c.maxilla;
        DialogScript script([&](const vx::ui::Interaction& in) {
            EXPECT_EQ(in.caption, QStringLiteral("Contourline Setup"));
            EXPECT_EQ(dlg.IsDlgButtonChecked(5159), c.mandible ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_EQ(dlg.IsDlgButtonChecked(5160), c.maxilla ? BST_CHECKED : BST_UNCHECKED);
            if (c.toggleMaxilla)
                dlg.CheckDlgButton(5160, c.maxilla ? BST_UNCHECKED : BST_CHECKED);
            return c.button;
        });
        EXPECT_EQ(dlg.DoModal(), c.button);
        EXPECT_EQ(dlg.m_bMandible, c.mandibleResult);
        EXPECT_EQ(dlg.m_bMaxilla, c.maxillaResult);
    }
}

// One dialog object runs twice, first OK, then Cancel, so the second run shows that Cancel keeps
// the name the first one stored.
TEST(SmallDialogs, WorkupNameTakesTheCaptionAndGivesTheNameAfterOk)
{
    CAskWorkupNameDialog dlg;
    dlg.m_szCaption = QStringLiteral("New Workup (3)");
    dlg.m_szWorkupName = QStringLiteral("Workup 3");
    DialogScript ok([&](const vx::ui::Interaction&) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("New Workup (3)"));
        EXPECT_EQ(dlg.GetDlgItemText(5184), QStringLiteral("Workup 3"));
        dlg.SetDlgItemText(5184, QStringLiteral("Implant plan"));
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_szWorkupName, QStringLiteral("Implant plan"));

    // Both scripts live to the end of the test, so the one made last has to answer the second
    // DoModal.
    DialogScript cancel([&](const vx::ui::Interaction&) {
        dlg.SetDlgItemText(5184, QStringLiteral("not taken"));
        return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_szWorkupName, QStringLiteral("Implant plan"));
}

TEST(SmallDialogs, PlaybackSpeedEscapeReturnsTheCallersText)
{
    CExploreViewPlaybackSpeed dlg;
    dlg.m_szSpeed = QStringLiteral("40");
    DialogScript esc([&](const vx::ui::Interaction& in) {
        EXPECT_EQ(in.caption, QStringLiteral("Explore View"));
        EXPECT_EQ(dlg.GetDlgItemText(5296), QStringLiteral("40"));
        // Without this edit an unchanged m_szSpeed after Escape would prove nothing.
        dlg.SetDlgItemText(5296, QStringLiteral("75"));
        return IDCANCEL;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_szSpeed, QStringLiteral("40"));

    DialogScript ok([&](const vx::ui::Interaction&) {
        // 1500 characters are 477 more than may come back. They are all the same digit, so the
        // check below fixes the length and not which end is cut.
        dlg.SetDlgItemText(5296, QString(1500, u'7'));
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_szSpeed, QString(1023, u'7')) << "at most 1023 characters come back";
}

// The wait box is modeless: Create opens it and returns at once, so no script is needed and the
// test itself must call DestroyWindow.
TEST(SmallDialogs, WaitBoxBarStartsAtZeroAndShowsItsOwnersPosition)
{
    CProgressCtrlWaitLoadReadyDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // The cast gives null when the control is missing or is another kind of widget, and the
    // assertion then ends the test before the pointer is used.
    auto* bar = qobject_cast<QProgressBar*>(dlg.GetDlgItemWidget(5441));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(dlg.m_Progress.GetPos(), 0);
    dlg.m_Progress.SetPos(42);
    EXPECT_EQ(bar->value(), 42);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Please wait for the System to accept Commands for this Dataset..."));
    dlg.DestroyWindow();

    CBePatientDialog note;
    ASSERT_TRUE(note.Create());
    EXPECT_TRUE(note.windowTitle().startsWith(QStringLiteral("...This copy process may take a while")));
}

TEST(SmallDialogs, TextsFitTheirControls)
{
    CAskContourlinesDialog contour;
    CAskWorkupNameDialog name;
    CExploreViewPlaybackSpeed speed;
    CProgressCtrlWaitLoadReadyDialog wait;
    for (CDialog* dlg : std::initializer_list<CDialog*>{&contour, &name, &speed, &wait}) {
        ASSERT_TRUE(dlg->Create());
        EXPECT_EQ(vx::test::TextsThatDoNotFit(dlg), std::vector<std::string>{}) << dlg->GetTemplateId();
        dlg->DestroyWindow();
    }
}

// --- Read/write access test -----------------------------------------------------------------------------------------

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // An open failure gives a text of its own, not an empty array, so a lost file cannot pass for
    // an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT_TRUE leaves only this function; the calling test is marked as failed but goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList Listing(const QString& folder)
{
    // Hidden and system entries are listed too, so a left-behind probe with a leading dot would
    // show. Sorting by name makes two listings of one folder comparable with ==.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ReadWriteAccess, StudyFilesStayUntouchedAndNothingIsLeftBehind)
{
    const QString study = vx::test::SandboxImageRoot() + QStringLiteral("/PAT1/20240102");
    ASSERT_TRUE(QDir().mkpath(study + QStringLiteral("/1.2.3")));
    // A study's files, among them names an access test might pick for itself.
    WriteFile(study + QStringLiteral("/0001.dcm"), QByteArray("DICM study slice"));
    WriteFile(study + QStringLiteral("/test.bin"), QByteArray("belongs to the study"));
    WriteFile(study + QStringLiteral("/0001.dcm.bak"), QByteArray("an old backup"));
    ::chmod(QFile::encodeName(study + QStringLiteral("/0001.dcm")).constData(), 0444);
    const QStringList before = Listing(study);
    const QDateTime modified = QFileInfo(study + QStringLiteral("/0001.dcm")).lastModified();

    const ReadWriteAccessTest t = RunReadWriteAccessTest(study);
    EXPECT_EQ(t.write, AccessTestResult::Passed);
    EXPECT_EQ(t.read, AccessTestResult::Passed);
    // Modify passes while the slice below keeps its bytes, time and read-only mode, so the test
    // must have modified something other than the study's own file.
    EXPECT_EQ(t.modify, AccessTestResult::Passed);
    EXPECT_EQ(Listing(study), before);
    EXPECT_EQ(ReadAll(study + QStringLiteral("/0001.dcm")), QByteArray("DICM study slice"));
    EXPECT_EQ(ReadAll(study + QStringLiteral("/test.bin")), QByteArray("belongs to the study"));
    EXPECT_EQ(ReadAll(study + QStringLiteral("/0001.dcm.bak")), QByteArray("an old backup"));
    EXPECT_EQ(QFileInfo(study + QStringLiteral("/0001.dcm")).lastModified(), modified);
    EXPECT_EQ(QFileInfo(study + QStringLiteral("/0001.dcm")).permissions() & QFile::WriteOwner, 0);

    std::uint64_t freeForUser = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(vx::GetDiskFreeSpace(study, freeForUser, total, totalFree));
    // Shifting by 20 turns bytes into whole megabytes of 1,048,576 bytes. The two readings are
    // taken at different moments, so other programs writing to the disk may move them apart; up to
    // 64 is accepted.
    EXPECT_NEAR(t.freeMegabytes, static_cast<double>(freeForUser >> 20), 64.0);

    // Only sub-folders: every test still runs on its own probes.
    const QString onlyFolders = vx::test::SandboxImageRoot() + QStringLiteral("/PAT2/20240103");
    ASSERT_TRUE(QDir().mkpath(onlyFolders + QStringLiteral("/series")));
    const ReadWriteAccessTest folders = RunReadWriteAccessTest(onlyFolders);
    EXPECT_EQ(folders.modify, AccessTestResult::Passed);
    EXPECT_EQ(Listing(onlyFolders), QStringList{QStringLiteral("series")});
}

// Nothing can be written, so there is no probe to read back and read stays NotTested, while modify
// counts as Failed.
TEST(ReadWriteAccess, MissingFolderFailsEverythingAndShowsMinusOne)
{
    const ReadWriteAccessTest t = RunReadWriteAccessTest(vx::test::SandboxRoot() + QStringLiteral("/gone"));
    EXPECT_EQ(t.write, AccessTestResult::Failed);
    EXPECT_EQ(t.read, AccessTestResult::NotTested);
    EXPECT_EQ(t.modify, AccessTestResult::Failed);
    // -1 cannot be mistaken for a full disk, which would give 0.
    EXPECT_EQ(t.freeMegabytes, -1);
}

// In a helper that is an ordinary user: the read-only study folder of the test.
VEXA_TEST_HELPER(access_readonly)
{
    // Root ignores the permission bits of files and folders, so the checks need an ordinary user.
    // Code 10 tells a failed change of user from the results 1 to 3.
    if (!vx::test::DropRootPrivileges())
        return 10;
    const ReadWriteAccessTest t = RunReadWriteAccessTest(QString::fromLocal8Bit(argv[1]));
    if (t.write != AccessTestResult::Failed)
        return 1;
    if (t.read != AccessTestResult::NotTested)
        return 2;
    if (t.modify != AccessTestResult::Failed)
        return 3;
    return 0;
}

TEST(ReadWriteAccess, ReadOnlyFolderFailsWritingAndModifyingAndKeepsItsFile)
{
    const QString study = vx::test::SandboxImageRoot() + QStringLiteral("/PAT3/20240104");
    ASSERT_TRUE(QDir().mkpath(study));
    const QString slice = study + QStringLiteral("/0001.dcm");
    WriteFile(slice, QByteArray("DICM keep me"));
    vx::test::MakeReadOnlyForHelpers(slice);   // the file and its folder
    // The helper judges the three results and gives its verdict as the exit code; this process
    // then checks that the file is unchanged and no probe was left.
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("access_readonly"), {study}), 0);
    EXPECT_EQ(ReadAll(slice), QByteArray("DICM keep me"));
    EXPECT_EQ(Listing(study), QStringList{QStringLiteral("0001.dcm")});
}

TEST(ReadWriteAccess, DialogShowsTheFourResults)
{
    const QString study = vx::test::SandboxImageRoot() + QStringLiteral("/PAT4/20240105");
    ASSERT_TRUE(QDir().mkpath(study));
    CCheckReadWriteAccessDialog dlg;
    dlg.m_szProbePath = study;
    DialogScript script([&](const vx::ui::Interaction& in) {
        EXPECT_EQ(in.caption, QStringLiteral("VexaLumora Read/Write Access Test Dialog"));
        EXPECT_TRUE(dlg.IsTopMost());
        EXPECT_EQ(dlg.GetDlgItemText(5247), study);
        EXPECT_EQ(dlg.GetDlgItemText(5412), vx::res::LoadString(5974));
        EXPECT_EQ(dlg.GetDlgItemText(5408), vx::res::LoadString(5974));
        EXPECT_EQ(dlg.GetDlgItemText(5407), vx::res::LoadString(5974));
        // Compared with the dialog's own stored result: a second measurement here could differ
        // from the one shown.
        EXPECT_EQ(dlg.GetDlgItemText(5409), QString::number(dlg.GetResult().freeMegabytes));
        EXPECT_EQ(vx::test::TextsThatDoNotFit(&dlg), std::vector<std::string>{});
        if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty()) {
            dlg.show();
            dlg.grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/access.png"));
        }
        return IDCANCEL;   // the one button, labelled "OK"
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The folder is writable, so the dialog did not show these two texts; they are checked
    // directly.
    EXPECT_EQ(AccessTestResultText(AccessTestResult::NotTested), QStringLiteral("Not Tested"));
    EXPECT_EQ(AccessTestResultText(AccessTestResult::Failed), QStringLiteral("Failed"));
}

} // namespace
