// The main window's partner programs and plug-ins: the Tools > Plug_ins submenu, the partner items' state, the
// volume handed to the 3D partner program (read back by a child process), the programs started after the exit and
// Send to Remote.
#include "app/VexaLumoraApp.h"
#include "core/DataHandOff.h"
#include "core/RegistrySettings.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Places.h"
#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/mpr/vMPRDialog.h"
#include "tests/support/HelperProcess.h"
#include "resources/StringTable.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::ui::Interaction;

// Drives the main window's plug-in, partner and send commands and checks what comes out: menu
// states, message boxes, registry values, shared memory objects and the arguments a real child
// process received. The fixture brings the global theApp to a known state around each test, and
// LoadVolume puts a small phantom and a study folder into that same global, where the dialog finds
// them. Message boxes are answered by a ScriptedUi, which has to exist, with its answers queued,
// before the command that opens the box. Child processes report through files, so a test waits for
// the file first and compares its content afterwards.
const QString kKiroKey = QStringLiteral("Software\\Corvane\\Kiro\\Default Settings");

class PartnersTest : public ::testing::Test {
protected:
    // The reset comes first so that the values set after it survive. They are process-wide, like
    // theApp itself.
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        // Every path is accepted as a fixed disk, so the outcome does not depend on where the
        // sandbox lies.
        theApp.m_fnFixedDiskTest = [](const QString&) { return true; };
        theApp.m_szCommandLinePath = QStringLiteral("none");   // no splash
        // The folder is only named here. MakePluginFolder creates and fills it for the tests that
        // need plug-ins.
        theApp.m_szPluginFolder = vx::test::SandboxRoot() + QStringLiteral("/Plugins");
        vx::ui::SetScreenForTest(1280, 1024, 24);
    }
    // Runs after a failed ASSERT as well, so the export factory, the two environment variables and
    // the disk test cannot leak into the next test.
    void TearDown() override
    {
        SetNESQExportFactory({});
        qunsetenv("VEXA_KIRO_CHILD_REPORT");
        qunsetenv("VEXA_KIRO_CHILD_HOLD");
        theApp.m_fnFixedDiskTest = {};
        theApp.m_szCommandLinePath.clear();
        theApp.m_szPluginFolder.clear();
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }

    // A loaded phantom volume of `slices` slices, 24 x 16, and a study folder with one DICOM file.
    void LoadVolume(int slices = 6)
    {
        // The ASSERT macros used below need a function that returns void. They leave only this
        // helper, not the calling test.
        vx::studygen::PhantomSpec spec;
        spec.columns = 24;
        spec.rows = 16;
        spec.slices = slices;
        spec.threads = 1;
        ASSERT_TRUE(theApp.AllocVolumeSlices(slices, spec.columns, spec.rows));
        // Samples are generated only for volumes of up to 64 slices. The test with 5000 slices
        // needs just the count, so there the slices are allocated and their content is left alone.
        if (slices <= 64)
            vx::studygen::PhantomGenerator(spec).GenerateSlices(theApp.m_ppSlices.load());
        theApp.m_StudyInfo.m_nNumSlices = slices;
        theApp.m_StudyInfo.m_nColumns = spec.columns;
        theApp.m_StudyInfo.m_nRows = spec.rows;
        theApp.m_StudyInfo.m_dSliceThickness = 0.5;
        theApp.m_StudyInfo.m_csPatientName = QStringLiteral("Lee^Ann");
        theApp.m_szStudyFolder = vx::test::SandboxRoot() + QStringLiteral("/study");
        QDir().mkpath(theApp.m_szStudyFolder);
        // The file stays empty. Creating it is enough, because the tests only check that its path
        // is passed on.
        QFile f(theApp.m_szStudyFolder + QStringLiteral("/IM0001.dcm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Set last, so the state says loaded only once the slices, the study values and the folder
        // are in place.
        theApp.SetVolumeState(VOLUME_STATE_LOADED);
    }
};

// Copies the named test libraries into the plug-in folder and returns its path. It has to run
// before BuildPluginMenu. Because it returns a value it can use only EXPECT, so a failed copy is
// reported and the test goes on.
QString MakePluginFolder(const QStringList& plugins)
{
    const QString folder = theApp.m_szPluginFolder;
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // QFile::copy does not overwrite, so a name that is already in the folder counts as a failure.
    for (const QString& p : plugins)
        EXPECT_TRUE(QFile::copy(QStringLiteral(VEXA_TEST_PLUGIN_DIR "/") + p + QStringLiteral(".so"),
                                folder + u'/' + p + QStringLiteral(".so")));
    return folder;
}

// Finds the submenu by position: the second entry of the main menu, then the first entry in it.
// The result can be null, so callers check it before use.
CMenu* PluginMenu(CVexaLumoraDlg& dlg)
{
    CMenu* tools = dlg.m_MainMenu.GetSubMenu(1);
    return tools ? tools->GetSubMenu(0) : nullptr;
}

// The menu state is a bit mask, so the grayed bit is tested alone and other bits, such as a check
// mark, do not disturb the answer.
bool Grayed(CMenu* menu, UINT id)
{
    return (menu->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// The folder is not really empty: it holds the library "silent", which is expected to give no item
// of its own. The list must then show the placeholder instead of staying blank.
TEST_F(PartnersTest, EmptyPluginFolderOffersOnlyThePlaceholderWhichBeepsAndTells)
{
    MakePluginFolder({QStringLiteral("silent")});
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.BuildPluginMenu();
    CMenu* plugins = PluginMenu(dlg);
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(plugins->DescribeItems(), QStringList{QStringLiteral("40001 No Plugin installed")});
    EXPECT_EQ(dlg.m_bPluginMenuBuilt, 1);

    vx::ui::BeepRecorder beeps;
    // The placeholder carries the first plug-in id, 40001, which is the command base plus 1.
    // Choosing it therefore takes the same route as choosing a real plug-in, and must end in a
    // beep and one box.
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::kPluginCommandBase + 1, 0);
    EXPECT_EQ(beeps.Beeps(), std::vector<UINT>{MB_OK});
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Information"));
    EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("No plug-in modules are installed.")));
}

// Three libraries give two items, since "silent" gets none. The number in a command id after the
// base is also the entry number in m_aPlugins: 40001 is entry 1, Alpha, and 40002 is entry 2,
// Early.
TEST_F(PartnersTest, PluginItemsStartAndStayDisabledWhileTheirPluginRuns)
{
    MakePluginFolder({QStringLiteral("alpha"), QStringLiteral("early"), QStringLiteral("silent")});
    vx::test::ScriptedUi ui;
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.BuildPluginMenu();
    CMenu* plugins = PluginMenu(dlg);
    ASSERT_NE(plugins, nullptr);
    // The list stands in its own parentheses because the preprocessor would otherwise split the
    // macro's arguments at the comma between the braces.
    EXPECT_EQ(plugins->DescribeItems(), (QStringList{QStringLiteral("40001 Alpha"), QStringLiteral("40002 Early")}));

    // The plug-in that finishes inside its start is unloaded right after and stays available.
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::kPluginCommandBase + 2, 0);
    EXPECT_EQ(theApp.m_aPlugins.Entry(2).module, nullptr);
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::kPluginCommandBase + 1, 0);
    EXPECT_TRUE(theApp.m_aPlugins.IsRunning(1));
    // The gray state is refreshed by this call, so it has to follow each change of a plug-in's
    // running state before Grayed is asked.
    dlg.UpdatePopupItems(plugins, FALSE);
    EXPECT_TRUE(Grayed(plugins, CVexaLumoraDlg::kPluginCommandBase + 1));
    EXPECT_FALSE(Grayed(plugins, CVexaLumoraDlg::kPluginCommandBase + 2));

    // Its finish frees the item; the library goes at the next plug-in command.
    void* alpha = ::dlopen(QFile::encodeName(theApp.m_aPlugins.Entry(1).path).constData(), RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process, so
    // a non-null result shows that Alpha is still loaded. The handle counts as one more reference,
    // which the dlclose below gives back; without that the later unload could not take effect.
    ASSERT_NE(alpha, nullptr);
    // Calls into the very copy the application loaded, so the plug-in ends as if by itself while
    // the menu is closed.
    reinterpret_cast<int (*)()>(::dlsym(alpha, "test_plugin_finish"))();
    ::dlclose(alpha);
    dlg.UpdatePopupItems(plugins, FALSE);
    EXPECT_FALSE(Grayed(plugins, CVexaLumoraDlg::kPluginCommandBase + 1));
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::kPluginCommandBase + 2, 0);
    // The command was for entry 2, yet entry 1 must be unloaded: the clean-up covers finished
    // plug-ins other than the one being started.
    EXPECT_EQ(theApp.m_aPlugins.Entry(1).module, nullptr);
    EXPECT_EQ(ui.Count(), 0u);
}

// Builds the MPR screen by hand, starts its playback and only then links it to the main window.
// The plug-in command must stop the playback through that link without leaving the explore view.
TEST_F(PartnersTest, APluginCommandStopsTheMPRExplorePlaybackFirst)
{
    LoadVolume(12);
    MakePluginFolder({QStringLiteral("early")});
    vx::test::ScriptedUi ui;
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    dlg.BuildPluginMenu();
    // The screen receives the address of this object. Declared before the screen, it is destroyed
    // after it.
    CVolumeRotation rotation;
    // Half of 24 columns, 16 rows and 12 slices, so the rotation turns about the middle of the
    // volume.
    rotation.SetCentre(12, 8, 6);
    auto mpr = std::make_unique<CvMPRDialog>(&dlg);
    MPRScreenData data;
    data.volume.slices = theApp.m_ppSlices.load();
    // These sizes describe the slice table passed just above and have to match what LoadVolume(12)
    // allocated.
    data.volume.columns = 24;
    data.volume.rows = 16;
    data.volume.sliceCount = 12;
    data.volume.voxelSize = data.volume.sliceThickness = 0.5;
    data.volume.minValue = -1000;
    data.volume.rotation = &rotation;
    data.workupFolder = vx::test::SandboxRoot();
    mpr->SetData(data);
    mpr->SetHostArea(CRect(0, 0, 800, 600), 40);
    ASSERT_TRUE(mpr->Create(CvMPRDialog::IDD, &dlg));
    // The explore view on from a slab window, and its playback running.
    mpr->m_nActiveWindow = 0;
    mpr->SendMessage(WM_COMMAND, vx::mpr::ID_MPR_EXPLORE, 0);
    ASSERT_TRUE(mpr->m_Modes.explore);
    mpr->StartExplorePlayback();
    ASSERT_EQ(mpr->m_bPlaying, 1);
    dlg.m_pMPRScreen = mpr.get();
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::kPluginCommandBase + 1, 0);
    EXPECT_EQ(mpr->m_bPlaying, 0) << "the playback stops before the plug-in starts";
    EXPECT_TRUE(mpr->m_Modes.explore) << "the explore view stays";
    EXPECT_EQ(ui.Count(), 0u);
    // The unique_ptr owned the screen all along. The main window's plain pointer is cleared first,
    // so it never refers to a screen that is closed or destroyed.
    dlg.m_pMPRScreen = nullptr;
    mpr->CloseScreen();
}

// The same menu is updated before and after the volume is loaded, which shows that the state
// follows theApp at each update and is not fixed when the window is created.
TEST_F(PartnersTest, PartnerItemsAreGrayedWhileNoStudyIsLoaded)
{
    vx::test::ScriptedUi ui;
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    CMenu* tools = dlg.m_MainMenu.GetSubMenu(1);
    ASSERT_NE(tools, nullptr);
    const UINT items[] = {CVexaLumoraDlg::ID_START_KIRO, CVexaLumoraDlg::ID_START_DOLPHIN,
                          CVexaLumoraDlg::ID_START_3DMD, CVexaLumoraDlg::ID_START_INVIVO};
    dlg.UpdatePopupItems(tools, FALSE);
    for (UINT id : items)
        EXPECT_TRUE(Grayed(tools, id)) << id;
    LoadVolume();
    dlg.UpdatePopupItems(tools, FALSE);
    for (UINT id : items)
        EXPECT_FALSE(Grayed(tools, id)) << id;
}

// The FNV-1a hash the child computes over every slice's bytes.
quint64 VolumeHash()
{
    // The start value and the multiplier must be the same in the child, or equal volumes would
    // give different hashes.
    quint64 hash = 1469598103934665603ull;
    // Two bytes per sample: a slice of 24 x 16 has 768 bytes, and six slices feed 4608 bytes into
    // the hash.
    const size_t bytes = static_cast<size_t>(theApp.m_StudyInfo.m_nRows) * theApp.m_StudyInfo.m_nColumns * 2;
    // The hash depends on the order of the bytes, so swapped slices are noticed as well as changed
    // ones.
    for (int z = 0; z < theApp.m_nSlices.load(); ++z) {
        const auto* p = reinterpret_cast<const unsigned char*>(theApp.m_ppSlices.load()[z]);
        for (size_t i = 0; i < bytes; ++i) {
            hash ^= p[i];
            // The product wraps around at 64 bits, which is well defined for an unsigned type and
            // part of the hash.
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// Reads "name=value" lines. Only the first '=' separates, so "a=b=c" gives the name "a" and the
// value "b=c". Lines without '=' or without a name are skipped, among them the empty piece after
// the last newline, and a repeated name keeps its last value. A file that cannot be opened gives
// an empty map, so each value compared later reads as empty.
QMap<QString, QString> ReadReport(const QString& path)
{
    QMap<QString, QString> values;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (const qsizetype eq = line.indexOf('='); eq > 0)
                values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    return values;
}

// Counts the shared memory objects whose names start with the stem and this process's id, so those
// of other processes are left out. The dot after the id matters: without it, id 12 would also
// match the objects of id 123.
int OwnKiroObjects()
{
    const QString stem = QStringLiteral("%1.%2.").arg(QString::fromUtf16(CKiroShare::kStem)).arg(::getpid());
    return static_cast<int>(QDir(vx::SharedMemoryFolder()).entryList({stem + u'*'}, QDir::Files | QDir::System).size());
}

// Follows one volume through its hand-off: a refusal without data, a start whose child reports
// what it read, a release of the volume while the child still runs, and a second start that the
// user ends. After each step the number of objects shows who still holds them.
TEST_F(PartnersTest, KiroReadsTheVolumeFromPrivateObjectsThatGoWhenItEnds)
{
    const QString report = vx::test::SandboxRoot() + QStringLiteral("/kiro-report.txt");
    // The child is expected to live until this file appears, which lets the test decide when
    // "Kiro" ends.
    const QString hold = vx::test::SandboxRoot() + QStringLiteral("/kiro-may-end");
    // Both variables are set before the start, because a child gets a copy of its parent's
    // environment at that moment.
    qputenv("VEXA_KIRO_CHILD_REPORT", QFile::encodeName(report));
    qputenv("VEXA_KIRO_CHILD_HOLD", QFile::encodeName(hold));
    ASSERT_TRUE(WriteRegistryString(QStringLiteral(VEXA_KIRO_CHILD), HKEY_LOCAL_MACHINE, kKiroKey, QStringLiteral("AppPath")));
    vx::test::ScriptedUi ui;
    CVexaLumoraDlg dlg;

    // Without a volume: the message, nothing made.
    ui.Answer(IDOK);
    dlg.OnStartKiro();
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("No Volume CT data loaded."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Can not start Kiro."));
    EXPECT_EQ(OwnKiroObjects(), 0);

    LoadVolume(6);
    dlg.OnStartKiro();
    ASSERT_TRUE(vx::test::WaitForFile(report));
    ASSERT_NE(dlg.m_pKiroShare, nullptr);
    const QString prefix = dlg.m_pKiroShare->Prefix();
    const QMap<QString, QString> r = ReadReport(report);
    EXPECT_EQ(r.value(QStringLiteral("argc")), QStringLiteral("3"));
    EXPECT_EQ(r.value(QStringLiteral("arg0")), QStringLiteral(VEXA_KIRO_CHILD));
    EXPECT_EQ(r.value(QStringLiteral("arg1")), QStringLiteral("-a"));
    EXPECT_EQ(r.value(QStringLiteral("arg2")), prefix);
    EXPECT_EQ(r.value(QStringLiteral("slices")), QStringLiteral("6"));
    // Sixteen hexadecimal digits, filled with zeros on the left, so that a hash with leading zeros
    // still compares equal as text.
    EXPECT_EQ(r.value(QStringLiteral("hash")), QStringLiteral("%1").arg(VolumeHash(), 16, 16, QLatin1Char('0')));
    QString folder;
    EXPECT_EQ(ReadRegistryString(kKiroKey, QStringLiteral("LastFolderLocation"), HKEY_CURRENT_USER, folder), 0);
    EXPECT_EQ(folder, theApp.m_szStudyFolder);
    // The objects are numbered 0 to 6, which is one more than the six slices. The loop below looks
    // at the first and the last.
    EXPECT_EQ(OwnKiroObjects(), 7);
    for (int n : {0, 6}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(vx::SharedMemoryFolder() + CKiroShare::ObjectName(prefix, n)).constData(), &st), 0);
        // The mask 07777 takes in the set-id and sticky bits too, so exactly read and write for
        // the owner must be left.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << n;
    }
    EXPECT_TRUE(dlg.IsKiroRunning());

    // Freeing the volume while Kiro runs: asked (not only told); going on keeps the objects for Kiro until it ends.
    ui.Answer(IDYES);
    theApp.FreeVolumeSlices();
    ASSERT_EQ(ui.Count(), 2u);
    EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("Please shut down Kiro before proceeding")));
    EXPECT_EQ(ui.Last().flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
    // After the Yes the share leaves m_pKiroShare and waits in m_aRetiredKiroShares together with
    // its process handle, so a new volume can be loaded while the old objects still exist.
    EXPECT_EQ(dlg.m_pKiroShare, nullptr);
    EXPECT_EQ(OwnKiroObjects(), 7);
    // Reaping while the process runs must remove nothing. Only the call after the process has
    // ended takes the objects away.
    dlg.ReapKiroShares();
    EXPECT_EQ(OwnKiroObjects(), 7);
    ASSERT_EQ(dlg.m_aRetiredKiroShares.size(), 1u);
    // Opening the temporary QFile for writing creates the file, and the end of the statement
    // closes it. Its existence is the signal.
    QFile(hold).open(QIODevice::WriteOnly);
    // Waits for the process itself, so the reap below is sure to find it ended. After 30 seconds
    // the expectation fails instead of the test hanging.
    EXPECT_EQ(WaitForSingleObject(dlg.m_aRetiredKiroShares[0].process, 30000), WAIT_OBJECT_0);
    dlg.ReapKiroShares();
    EXPECT_EQ(OwnKiroObjects(), 0);
    EXPECT_TRUE(dlg.m_aRetiredKiroShares.empty());

    // Started again; this time the user closes Kiro and checks again: the objects go at once.
    QFile::remove(hold);
    // Both files of the first run must go before the restart: the old hold file would let the
    // child end at once, and the old report would satisfy WaitForFile with the first run's values.
    QFile::remove(report);
    LoadVolume(6);
    dlg.OnStartKiro();
    ASSERT_TRUE(vx::test::WaitForFile(report));
    EXPECT_NE(ReadReport(report).value(QStringLiteral("arg2")), prefix);   // a fresh prefix
    // This second scripted user takes the question asked by CloseKiroMappings. It lets the child
    // end while the question is open and waits for that, so the process is already gone when the
    // answer No is given.
    vx::test::ScriptedUi closing([&](const Interaction&) {
        QFile(hold).open(QIODevice::WriteOnly);
        WaitForSingleObject(dlg.m_hKiroProcess, 30000);
        vx::ui::Answer a;
        a.code = IDNO;
        return a;
    });
    dlg.CloseKiroMappings();
    EXPECT_EQ(closing.Count(), 1u);
    EXPECT_EQ(OwnKiroObjects(), 0);
    EXPECT_FALSE(dlg.IsKiroRunning());
}

// 5000 is the first count above the limit of 4999 named in the message. The refusal must come
// before any object is made or the child is started.
TEST_F(PartnersTest, KiroRefusesAVolumeOfMoreSlicesThanItsTableHolds)
{
    ASSERT_TRUE(WriteRegistryString(QStringLiteral(VEXA_KIRO_CHILD), HKEY_LOCAL_MACHINE, kKiroKey, QStringLiteral("AppPath")));
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    CVexaLumoraDlg dlg;
    LoadVolume(5000);
    dlg.OnStartKiro();
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("This study has 5000 slices; Kiro can take at most 4999 slices."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Can not start Kiro."));
    EXPECT_EQ(dlg.m_pKiroShare, nullptr);
    EXPECT_EQ(OwnKiroObjects(), 0);
    EXPECT_FALSE(dlg.IsKiroRunning());
}

// A stand-in partner: a script with a version block that writes its arguments ($0 first), one per line.
QString MakePartner(const QString& name, const QString& version, const QString& record)
{
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/partners/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The marker is put together at run time, so this test program does not carry the whole marker
    // as one literal. In the script the block sits in a comment line, which the shell ignores.
    const QByteArray block = QByteArray("@@VEXA-VERSION") + "-BLOCK@@CompanyName=Other;ProductName=Partner;ProductVersion=" +
                             version.toLatin1() + ";FileVersion=" + version.toLatin1() + ";" +
                             QByteArray("@@END-VERSION") + "-BLOCK@@";
    const QByteArray rec = QFile::encodeName(record);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The loop writes to a ".part" file, and mv gives it the final name only when it is complete.
    // A test that waits for the final name therefore never reads half a record.
    f.write("#!/bin/sh\n# " + block + "\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + rec +
            ".part\" && mv \"" + rec + ".part\" \"" + rec + "\"\n");
    // Closing writes out the buffered text. It also has to happen before the start, since Linux
    // refuses to execute a file that is still open for writing.
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// The text "a\nb\n" splits into "a", "b" and an empty last piece, which is dropped, so two lines
// come back. Empty lines in the middle stay, as an empty argument would appear as one.
QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST_F(PartnersTest, DolphinVersionOutsideTheSupportedRangeIsNotStarted)
{
    // Both scripts record to this one file. As $0 is written first, the record also tells which of
    // the two ran.
    const QString record = vx::test::SandboxRoot() + QStringLiteral("/dolphin-args.txt");
    LoadVolume();
    vx::test::ScriptedUi ui;
    CVexaLumoraDlg dlg;

    ui.Answer(IDOK);
    dlg.OnStartDolphin();   // not configured
    EXPECT_EQ(ui.Last().text, QStringLiteral("The Dolphin 3D application cannot be found"));

    // 11.4 lies just below the lower limit of 11.5 and the later 11.6 just above it, so the two
    // cases enclose the limit.
    const QString old = MakePartner(QStringLiteral("dolphin-old"), QStringLiteral("11.4.0.0"), record);
    ASSERT_TRUE(WriteRegistryString(old, HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Dolphin"), QStringLiteral("AppPath")));
    ui.Answer(IDOK);
    dlg.OnStartDolphin();
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Error"));
    EXPECT_TRUE(ui.Last().text.endsWith(QStringLiteral("Supported versions: 11.5-9999"))) << ui.Last().text.toStdString();

    // A supported version: the question names the program; after the exit it gets "/DICOM" and the study's file.
    const QString current = MakePartner(QStringLiteral("dolphin"), QStringLiteral("11.6.0.0"), record);
    ASSERT_TRUE(WriteRegistryString(current, HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Dolphin"), QStringLiteral("AppPath")));
    ui.Answer(IDYES);
    dlg.OnStartDolphin();
    EXPECT_TRUE(ui.Last().text.contains(current));
    EXPECT_EQ(ui.Last().flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
    ASSERT_TRUE(vx::test::WaitForFile(record));
    EXPECT_EQ(ReadLines(record), (QStringList{current, QStringLiteral("/DICOM"),
                                              theApp.m_szStudyFolder + QStringLiteral("/IM0001.dcm")}));
    EXPECT_FALSE(QFileInfo::exists(vx::test::SandboxRoot() + QStringLiteral("/dolphin-args.txt.part")));
}

// A registered partner program that cannot be run is named in the box's text with the reason; the caption only titles
// the box.
TEST_F(PartnersTest, UnusablePartnerProgramIsToldInTheText)
{
    // With a volume loaded the handlers get past their check for missing data and reach the check
    // of the program.
    LoadVolume();
    const QString notAProgram = vx::test::SandboxRoot() + QStringLiteral("/partner.txt");   // not executable
    QFile(notAProgram).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        QString key;
        // A pointer to the member function lets one loop run both start handlers through the same
        // checks.
        void (CVexaLumoraDlg::*start)();
        UINT caption;
    } cases[] = {
        {"Kiro", kKiroKey, &CVexaLumoraDlg::OnStartKiro, 5836},
        {"3DMD converter", QStringLiteral("Software\\3DMD Converter"), &CVexaLumoraDlg::OnStart3DMD, 5809},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteRegistryString(notAProgram, HKEY_LOCAL_MACHINE, c.key, QStringLiteral("AppPath")));
        // A new scripted user for each case starts its count at zero, so exactly one box per start
        // can be demanded.
        vx::test::ScriptedUi ui;
        ui.Answer(IDOK);
        CVexaLumoraDlg dlg;
        (dlg.*c.start)();
        ASSERT_EQ(ui.Count(), 1u);
        // The caption is looked up by its id, so the check follows the string table and not a copy
        // of the text.
        EXPECT_EQ(ui.Last().caption, vx::res::LoadString(c.caption));
        EXPECT_TRUE(ui.Last().text.contains(notAProgram)) << ui.Last().text.toStdString();
        EXPECT_TRUE(ui.Last().text.contains(QStringLiteral("no program that this computer can run")))
            << ui.Last().text.toStdString();
    }
}

// Starts the converter three times: without data, declined and accepted. The order matters,
// because the accepted start writes OutputPath and the declined one has to be checked while that
// value is still absent.
TEST_F(PartnersTest, ConverterGetsItsVolumeFileThroughTheUsersSettings)
{
    const QString record = vx::test::SandboxRoot() + QStringLiteral("/converter-args.txt");
    const QString program = MakePartner(QStringLiteral("converter"), QStringLiteral("1.0.0.0"), record);
    const QString key = QStringLiteral("Software\\3DMD Converter");
    vx::test::ScriptedUi ui;
    CVexaLumoraDlg dlg;

    ui.Answer(IDOK);
    dlg.OnStart3DMD();   // no volume
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Execution Error: No Patient Selected."));

    LoadVolume(3);
    ASSERT_TRUE(WriteRegistryString(program, HKEY_LOCAL_MACHINE, key, QStringLiteral("AppPath")));
    ui.Answer(IDNO);
    dlg.OnStart3DMD();   // declined: nothing written
    QString output;
    EXPECT_NE(ReadRegistryString(key, QStringLiteral("OutputPath"), HKEY_CURRENT_USER, output), 0);

    ui.Answer(IDYES);
    dlg.OnStart3DMD();
    ASSERT_EQ(ReadRegistryString(key, QStringLiteral("OutputPath"), HKEY_CURRENT_USER, output), 0);
    EXPECT_TRUE(output.startsWith(vx::Places::TempFolder() + QStringLiteral("/3DMD")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Header, "Ann Lee", three blanks for the empty texts, then per slice its position and samples.
    const qint64 header = 24 + 16 + 3 * 4;
    // The name has 7 characters, and 7 x 2 + 2 gives 16 bytes; a single blank gives 1 x 2 + 2 = 4.
    // With the 24 bytes in front the header has 52 bytes. Each slice adds 4 + 768 = 772, so three
    // slices make a file of 2368 bytes.
    EXPECT_EQ(st.st_size, header + 3 * (4 + 24 * 16 * 2));
    ASSERT_TRUE(vx::test::WaitForFile(record));
    // The record holds only the program's own path: the volume file is announced through the
    // registry and not as an argument.
    EXPECT_EQ(ReadLines(record), QStringList{program});
}

// The factory makes a new object for the window, and the test never holds it, so the outcome and
// the call count are static. They live as long as the process and are not touched by the fixture.
class FakeNESQ : public INESQExport {
public:
    static inline bool previousSent = true;
    static inline int result = 0;
    static inline int exports = 0;
    bool IsPreviousSessionSent() override { return previousSent; }
    int ExportStudy(const QString&) override
    {
        ++exports;
        return result;
    }
};

TEST_F(PartnersTest, SendToRemoteTellsEachFailureOfTheHandOff)
{
    SetNESQExportFactory([] { return std::make_unique<FakeNESQ>(); });
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    CVexaLumoraDlg dlg;
    ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
    struct Case {
        int result;
        QString text;
    };
    const Case cases[] = {
        {0, QString()},
        {1, QStringLiteral("Unable to export a session. Please select the Watch Folder in NESQ.")},
        {2, QStringLiteral("Unable to delete existing session. Please try again.")},
        {3, QStringLiteral("Unable to create new session. Please try again.")},
        {4, QStringLiteral("Error saving DICOM file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Clears the previous case's box, so the count below belongs to this case alone.
        ui.Clear();
        FakeNESQ::result = c.result;
        dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::ID_SEND_TO_REMOTE, 0);
        // An empty text stands for success, which must pass without any box.
        if (c.text.isEmpty()) {
            EXPECT_EQ(ui.Count(), 0u);
            continue;
        }
        ASSERT_EQ(ui.Count(), 1u);
        EXPECT_EQ(ui.Last().text, c.text);
        EXPECT_EQ(ui.Last().caption, QStringLiteral("Error"));
        EXPECT_NE(ui.Last().flags & MB_SYSTEMMODAL, 0u);
    }
    // A session still waiting: No keeps it and sends nothing.
    FakeNESQ::previousSent = false;
    // The counter already holds the exports of the loop above, so only its change can show that
    // nothing was sent.
    const int before = FakeNESQ::exports;
    ui.Clear();
    ui.Answer(IDNO);
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::ID_SEND_TO_REMOTE, 0);
    EXPECT_EQ(FakeNESQ::exports, before);
    EXPECT_EQ(ui.Count(), 1u);
    FakeNESQ::previousSent = true;
}

} // namespace
