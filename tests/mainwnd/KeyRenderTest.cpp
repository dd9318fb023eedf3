// Rendering by image key in the main window on a small loaded phantom: the Preview's panes and the MPR screen's
// windows give their own key images for their own zoom and pair, the key's zoom for another scale, and show exactly
// what they showed before; Save as JPEG writes the context pane's picture into the study's "Output" folder under the
// next free name (a folder that cannot be made gives 5813); Open Output Folder hands the folder to the desktop's
// opener as its one argument.
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/pipeline/ScreenDialog.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "tools/studygen/Phantom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <cstring>

namespace {

namespace pl = vx::pipeline;

// Must return void, because ASSERT_TRUE leaves a failing function with a plain return. It ends
// that way only this helper, not the test that called it.
void LoadSmallPhantom()
{
    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = 64;
    spec.slices = 32;
    spec.voxelSizeMm = spec.sliceSpacingMm = 1.0;
    spec.threads = 1;
    const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    ASSERT_TRUE(theApp.AllocVolumeSlices(spec.slices, spec.columns, spec.rows));
    // The application keeps the volume as an array of slice pointers, so each slice is copied on
    // its own: 64 x 64 shorts, 8192 bytes. The phantom is a local that goes away on return, so the
    // voxels have to be copied.
    for (int z = 0; z < spec.slices; ++z)
        std::memcpy(theApp.m_ppSlices.load()[z], phantom.Slice(z), sizeof(short) * std::size_t(spec.columns) * spec.rows);
    CStudyInfo& s = theApp.m_StudyInfo;
    s.m_nColumns = spec.columns;
    s.m_nRows = spec.rows;
    s.m_nNumSlices = spec.slices;
    s.m_dVoxelSize = s.m_dColumnSpacing = s.m_dSliceThickness = 1.0;
    s.m_sMinValue = -1000;
    // The name holds a dot, a caret and a space, and the date holds slashes. The JPEG test relies
    // on these: the parts around the caret change places and the other marks become underscores in
    // the saved file's name.
    s.m_csPatientName = QStringLiteral("O.Brien^Mary Ann");
    s.m_csStudyDate = QStringLiteral("01/15/2024");
    theApp.m_sVolumeMin = -1000;
    theApp.m_sVolumeMax = 3000;
    theApp.m_szStudyFolder = vx::test::SandboxImageRoot() + "/S/20240115";
    theApp.m_szWorkupFolder = theApp.m_szStudyFolder + "/LoadStatus/Workup000";
    QDir().mkpath(theApp.m_szWorkupFolder);
    // The state turns to loaded only after the slices, the header values and the folders are in
    // place.
    theApp.SetVolumeState(VOLUME_STATE_LOADED);
}

// Copies the pixels out, so that a result can still be compared after later renders. Rows are
// taken as lying end to end without padding; a refused key, whose pointer is null, gives an empty
// vector.
std::vector<BYTE> Bits(const CVexaLumoraDlg::KeyImage& k)
{
    if (!k.pBits)
        return {};
    return std::vector<BYTE>(k.pBits, k.pBits + std::size_t(k.nWidth) * k.nHeight * k.nBytesPerPixel);
}

// Fields have fixed widths and no separators: the dashes in a key are minus signs. Key('P', 'C',
// -1.0) gives "PCN000-00001-00001-1.00", and a window of 50 with level 2000 at scale 2 gives
// "PCN000000050002000" followed by "2.00". A scale of -1 asks for the pane's own zoom, and -1 for
// window and level for its own pair.
QString Key(char screen, char view, double scale, int window = -1, int level = -1, char overlays = 'N')
{
    return QString::asprintf("%c%c%c%03d%06d%06d%.2f", screen, view, overlays, 0, window, level, scale);
}

class KeyRenderTest : public ::testing::Test {
protected:
    // The screen size, the pixel depth and the volume are all set before the dialog is created and
    // computes its projections from them. The dialog object itself already exists by then, since
    // members are constructed before SetUp runs.
    void SetUp() override
    {
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        CVexaLumoraDlg::RegisterWithApp();
        vx::ui::SetScreenForTest(1280, 1024, 24);
        // Three bytes per pixel is what the tests below count on when they step through a picture,
        // and what makes the widening to four bytes visible.
        theApp.m_nDisplayBytesPerPixel = 3;
        theApp.ResetViewModes();
        LoadSmallPhantom();
        // A plug-in of the second host table in the "Plugins" folder.
        theApp.m_fnFixedDiskTest = [](const QString&) { return true; };
        theApp.m_szPluginFolder = vx::test::SandboxRoot() + QStringLiteral("/Plugins");
        QDir().mkpath(theApp.m_szPluginFolder);
        ::chmod(QFile::encodeName(theApp.m_szPluginFolder).constData(), 0755);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VEXA_TEST_PLUGIN_DIR "/alpha.so"),
                                theApp.m_szPluginFolder + QStringLiteral("/alpha.so")));
        ASSERT_TRUE(dlg.Create(CVexaLumoraDlg::IDD));
        dlg.show();
        dlg.OnFirstPaint();
        ASSERT_TRUE(dlg.ComputePreviewProjections(TRUE));
        dlg.m_bPanSettled = 1;
        dlg.OnProjectionsReady(FALSE);
        // Runs the event loop until all three panes have their zoomed copy, because the tests take
        // those copies as reference. The count bounds the wait, so a pane that never becomes ready
        // fails the assertion below instead of hanging the run.
        for (int i = 0; i < 500 && !(dlg.m_bZoomValidCC && dlg.m_bZoomValidAP && dlg.m_bZoomValidRL); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(dlg.m_bZoomValidCC && dlg.m_bZoomValidAP && dlg.m_bZoomValidRL);
    }
    void TearDown() override
    {
        // The window goes first, while the application state it was built on is still there; the
        // overrides and the state are reset after it.
        dlg.DestroyWindow();
        theApp.m_fnFixedDiskTest = {};
        theApp.m_szPluginFolder.clear();
        vx::ui::ResetSystemMetricsForTest();
        vx::test::ResetApplicationState();
    }

    CVexaLumoraDlg dlg;
    vx::test::ScriptedUi ui;
};

TEST_F(KeyRenderTest, PanesGiveTheirKeyImagesAndShowWhatTheyShowedBefore)
{
    const struct {
        char letter;
        int slot;
    } preview[] = {{'C', VS_CC}, {'F', VS_AP}, {'R', VS_RL}};
    for (const auto& p : preview) {
        SCOPED_TRACE(p.letter);
        // The refs point into the pane itself, so reading them again after a render shows the
        // pane's current state. That is why the values to compare with are copied out first.
        CVexaLumoraDlg::PreviewPaneRefs r;
        ASSERT_TRUE(dlg.GetPreviewPane(p.slot, r));
        const std::vector<BYTE> keyImage = r.displayZoom->bits;
        // A deep copy: a plain QImage assignment would share the pixels with the pane's picture.
        const QImage shown = dlg.PanePicture(p.slot).copy();
        const double zoom = *r.zoom;
        const int zoomWidth = *r.zoomWidth, zoomHeight = *r.zoomHeight;

        CVexaLumoraDlg::KeyImage k = dlg.RenderImageForKey(Key('P', p.letter, -1.0));
        EXPECT_EQ(k.nWidth, zoomWidth);
        EXPECT_EQ(k.nHeight, zoomHeight);
        EXPECT_EQ(k.nBytesPerPixel, 3);
        EXPECT_DOUBLE_EQ(k.dZoom, zoom);
        EXPECT_TRUE(Bits(k) == keyImage);

        // A scale of its own is applied to the pane's unzoomed width and height, not on top of the
        // zoom it is showing.
        k = dlg.RenderImageForKey(Key('P', p.letter, 2.0));
        const QSize twice = pl::ZoomedSize(*r.width, *r.height, 2.0);
        EXPECT_EQ(QSize(k.nWidth, k.nHeight), twice);
        EXPECT_DOUBLE_EQ(k.dZoom, 2.0);
        // A window of 1 keeps the pane's; a pair of its own gives another picture.
        EXPECT_TRUE(Bits(dlg.RenderImageForKey(Key('P', p.letter, -1.0, 1, -1))) == keyImage);
        EXPECT_FALSE(Bits(dlg.RenderImageForKey(Key('P', p.letter, -1.0, 50, 2000))) == keyImage);

        // The pane as it was: zoom, zoomed copy, picture and the pair.
        EXPECT_DOUBLE_EQ(*r.zoom, zoom);
        EXPECT_EQ(*r.zoomWidth, zoomWidth);
        EXPECT_EQ(*r.zoomHeight, zoomHeight);
        EXPECT_EQ(*r.zoomValid, 1);
        EXPECT_TRUE(r.displayZoom->bits == keyImage);
        EXPECT_EQ(dlg.PanePicture(p.slot), shown);
        // The flag must be down again after the last render.
        EXPECT_EQ(dlg.m_bRenderForKey, 0);
    }
    // Refusals: the 3D pane, a screen that is not open, a closed panoramic pane.
    for (const QString& key : {Key('I', '3', -1.0), Key('C', 'S', -1.0), Key('P', 'S', -1.0), Key('M', 'x', -1.0),
                               Key('I', 'c', -1.0), QStringLiteral("PCN000-00001-00001-")}) {
        // A refusal is a null pointer with size and zoom 0, which callers can test for. The last
        // key of the list is well formed up to its scale, where only the minus sign is left.
        const CVexaLumoraDlg::KeyImage k = dlg.RenderImageForKey(key);
        EXPECT_EQ(k.pBits, nullptr) << key.toStdString();
        EXPECT_EQ(k.nWidth, 0);
        EXPECT_EQ(k.dZoom, 0.0);
    }

    // The MPR screen's windows.
    ASSERT_TRUE(dlg.OpenPipelineScreenAtPoint(VS_AP));
    auto* mpr = dynamic_cast<CvMPRDialog*>(dlg.m_pMPRScreen);
    ASSERT_NE(mpr, nullptr);
    for (int i = 0; i < 500 && !(mpr->Window(2) && mpr->Window(2)->Pane().m_bZoomValid); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const struct {
        char letter;
        int slot;
    } windows[] = {{'x', VS_MPRCC}, {'z', VS_MPRRL}, {'y', VS_MPRAP}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.letter);
        // The screen numbers its windows in its own way, so the slot has to be turned into an
        // index first; a negative one would mean that the view is not shown.
        const int index = mpr->PaneOfView(w.slot, 0);
        ASSERT_GE(index, 0);
        CScreenPaneWnd* pane = mpr->Pane(index);
        // The reference comes straight from the pipeline, without the main window, so the two ways
        // to a key image are checked against each other.
        pl::DisplayBitmap own;
        ASSERT_EQ(pl::KeyImage(pane->m_Pane, own), pl::PaneStatus::Ok);
        const QImage shown = pane->Picture().copy();
        const double zoom = pane->m_Pane.m_dZoom;

        CVexaLumoraDlg::KeyImage k = dlg.RenderImageForKey(Key('M', w.letter, -1.0));
        EXPECT_EQ(QSize(k.nWidth, k.nHeight), QSize(own.width, own.height));
        EXPECT_TRUE(Bits(k) == own.bits);
        EXPECT_DOUBLE_EQ(k.dZoom, zoom);
        k = dlg.RenderImageForKey(Key('M', w.letter, 2.0));
        EXPECT_EQ(QSize(k.nWidth, k.nHeight), pl::ZoomedSize(pane->m_Pane.m_nWidth, pane->m_Pane.m_nHeight, 2.0));
        // With the annotations: the same size, drawn over the picture.
        k = dlg.RenderImageForKey(Key('M', w.letter, -1.0, -1, -1, 'Y'));
        EXPECT_EQ(QSize(k.nWidth, k.nHeight), QSize(own.width, own.height));
        // The annotations sit where they belong on the picture (the screen's own key drawing), not where the
        // window shows them beside its image.
        const QImage expected = mpr->RenderKeyImage(index, true);
        ASSERT_EQ(expected.size(), QSize(k.nWidth, k.nHeight));
        // Mismatches are counted and checked once, so a wrong picture gives one failure instead of
        // one for each pixel.
        int differing = 0;
        for (int y = 0; y < k.nHeight; ++y)
            for (int x = 0; x < k.nWidth; ++x) {
                // Bytes run blue, green, red. At 3 bytes per pixel and a width of 100, the pixel
                // at x = 2, y = 1 starts at byte (1 * 100 + 2) * 3 = 306.
                const BYTE* p = k.pBits + (std::size_t(y) * k.nWidth + x) * k.nBytesPerPixel;
                const QRgb e = expected.pixel(x, y);
                differing += p[0] != qBlue(e) || p[1] != qGreen(e) || p[2] != qRed(e);
            }
        EXPECT_EQ(differing, 0);

        pl::DisplayBitmap after;
        ASSERT_EQ(pl::KeyImage(pane->m_Pane, after), pl::PaneStatus::Ok);
        EXPECT_TRUE(after.bits == own.bits);
        EXPECT_DOUBLE_EQ(pane->m_Pane.m_dZoom, zoom);
        // The window is drawn anew before the comparison, so a zoom or pair left behind by the key
        // renders would show up here.
        mpr->UpdatePanePicture(index);
        EXPECT_EQ(pane->Picture(), shown);
    }
}

TEST_F(KeyRenderTest, SaveAsJpegWritesTheContextPaneIntoTheOutputFolder)
{
    vx::ui::BeepRecorder beeps;
    dlg.m_nContextView = VS_CC;
    dlg.m_szViewName = QStringLiteral("PRE^CC^X^");
    // The overlay letter is 'Y' because the saved file carries the annotations too.
    const std::vector<BYTE> expected = Bits(dlg.RenderImageForKey(Key('P', 'C', -1.0, -1, -1, 'Y')));
    // These two members hold the size of the latest render, so they are read before the save
    // commands can render again.
    const int width = dlg.m_nKeyImageWidth, height = dlg.m_nKeyImageHeight;
    ASSERT_FALSE(expected.empty());
    // Sent twice so that the second save finds 000 taken and must move on to 001 without
    // overwriting it.
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_AS_JPEG);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_AS_JPEG);
    EXPECT_EQ(ui.Count(), 0u);
    EXPECT_TRUE(beeps.Beeps().empty());
    const QString output = theApp.m_szStudyFolder + QStringLiteral("/Output/");
    EXPECT_EQ(QDir(output).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("PRE^CC^X^Mary_Ann_O_Brien^01_15_2024^000.jpg"),
                           QStringLiteral("PRE^CC^X^Mary_Ann_O_Brien^01_15_2024^001.jpg")}));
    const QString first = output + QStringLiteral("PRE^CC^X^Mary_Ann_O_Brien^01_15_2024^000.jpg");
    const QImage saved(first);
    ASSERT_FALSE(saved.isNull());
    // The file's sides are rounded up to a multiple of 4: 237 would become 240, while 240 stays.
    // The comparison below therefore stops at the unrounded width and height and leaves the added
    // edge out.
    EXPECT_EQ(saved.size(), QSize((width + 3) / 4 * 4, (height + 3) / 4 * 4));
    // The pane's picture within the error of quality 100 with 2 x 2 chroma.
    long long error = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = saved.pixel(x, y);
            const BYTE* e = expected.data() + (std::size_t(y) * width + x) * 3;
            error += std::abs(qBlue(c) - e[0]) + std::abs(qGreen(c) - e[1]) + std::abs(qRed(c) - e[2]);
        }
    // The sum is divided by three channels for each pixel, so the limit is a mean difference below
    // 3 of 255 levels. Single pixels at sharp edges may differ by more.
    EXPECT_LT(double(error) / (3.0 * width * height), 3.0);
    if (const QString djpeg = vx::test::Tool("djpeg"); !djpeg.isEmpty()) {
        QProcess p;
        // djpeg writes its verbose trace to standard error; merging the channels lets readAll()
        // return it.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(djpeg, {QStringLiteral("-verbose"), QStringLiteral("-verbose"), QStringLiteral("-outfile"),
                        vx::test::SandboxRoot() + QStringLiteral("/out.ppm"), first});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0);
        // The frame header: three components, the luminance sampled 2 x 2 against the chroma's 1 x 1.
        const QString header = QString::fromLatin1(p.readAll());
        EXPECT_TRUE(header.contains(QStringLiteral("components=3"))) << header.toStdString();
        EXPECT_TRUE(header.contains(QStringLiteral("Component 1: 2hx2v")));
        EXPECT_TRUE(header.contains(QStringLiteral("Component 2: 1hx1v")));
        EXPECT_TRUE(header.contains(QStringLiteral("Component 3: 1hx1v")));
        QFile ppm(vx::test::SandboxRoot() + QStringLiteral("/out.ppm"));
        ASSERT_TRUE(ppm.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ppm.readLine().startsWith("P6"));
    } else {
        std::printf("djpeg is not installed: the saved picture was decoded by Qt only\n");
    }

    // The 3D pane renders nothing: a beep and no file.
    dlg.m_nContextView = VS_IMPLANT3D;
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_AS_JPEG);
    // Exactly one beep in the whole test, so the two successful saves before it were silent.
    EXPECT_EQ(beeps.Beeps(), std::vector<UINT>{MB_ICONERROR});
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 2);

    // An "Output" that cannot be made: 5813 with the folder.
    theApp.m_szStudyFolder = vx::test::SandboxRoot() + QStringLiteral("/blocked");
    QDir().mkpath(theApp.m_szStudyFolder);
    // A plain file takes the name the folder needs, so creating the folder fails whatever rights
    // the test runs with.
    QFile blocker(theApp.m_szStudyFolder + QStringLiteral("/Output"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dlg.m_nContextView = VS_CC;
    // The answer is queued before the command, since the message box comes up while SendMessage is
    // still running.
    ui.Answer(IDOK);
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_AS_JPEG);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("Error storing JPEG file")));
    EXPECT_TRUE(ui.Last().text.contains(theApp.m_szStudyFolder + QStringLiteral("/Output")));

    // Both commands are offered.
    EXPECT_TRUE(dlg.IsCommandHandled(CVexaLumoraDlg::ID_SAVE_AS_JPEG));
    EXPECT_TRUE(dlg.IsCommandHandled(CVexaLumoraDlg::ID_OPEN_OUTPUT_FOLDER));
}

TEST_F(KeyRenderTest, OpenOutputFolderHandsTheFolderToTheOpenerAsItsOneArgument)
{
    // A study folder whose name a shell would split and expand.
    theApp.m_szStudyFolder = vx::test::SandboxRoot() + QStringLiteral("/My Study; $(touch x) 'a'");
    ASSERT_TRUE(QDir().mkpath(theApp.m_szStudyFolder));
    const QString bin = vx::test::SandboxRoot() + QStringLiteral("/bin");
    const QString record = vx::test::SandboxRoot() + QStringLiteral("/opened.txt");
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + QFile::encodeName(record) + ".tmp\" && /bin/mv \""
                     + QFile::encodeName(record) + ".tmp\" \"" + QFile::encodeName(record) + "\"\n");
        // Closed before it is run, as Linux refuses to execute a file that is still open for
        // writing.
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // With only this folder on PATH the desktop's real opener is out of reach. The old value is
    // put back right after the command, before any check can end the test.
    qputenv("PATH", QFile::encodeName(bin));
    dlg.SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_OPEN_OUTPUT_FOLDER);
    qputenv("PATH", path);
    QByteArray opened;
    // The opener runs as a separate process, so its record is polled for, up to 200 times 50 ms,
    // or about 10 seconds.
    for (int i = 0; i < 200 && opened.isEmpty(); ++i) {
        QThread::msleep(50);
        QFile file(record);
        if (file.open(QIODevice::ReadOnly))
            opened = file.readAll();
    }
    const QString folder = theApp.m_szStudyFolder + QStringLiteral("/Output");
    // The leading 1 proves that spaces, quotes and "$(...)" reached the opener as part of one
    // argument, with no shell in between.
    EXPECT_EQ(opened, "1|" + QFile::encodeName(folder) + '|');
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ui.Count(), 0u);
}

TEST_F(KeyRenderTest, PluginReceivesTheAxialPictureAtFourBytesPerPixel)
{
    dlg.BuildPluginMenu();
    dlg.DeliverMessage(WM_COMMAND, CVexaLumoraDlg::kPluginCommandBase + 1, 0);
    ASSERT_TRUE(theApp.m_aPlugins.IsRunning(1));
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the calls below
    // reach the very instance the main window started. The handle still counts as a reference and
    // is closed at the end.
    void* alpha = ::dlopen(QFile::encodeName(theApp.m_aPlugins.Entry(1).path).constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(alpha, nullptr);
    auto render = reinterpret_cast<int64_t (*)(const char*, int32_t*, int32_t*, uint8_t*, uint64_t)>(
        ::dlsym(alpha, "test_plugin_render"));
    ASSERT_NE(render, nullptr);

    // What the axial pane draws with its annotations, on this 3-byte display.
    const std::vector<BYTE> shown = Bits(dlg.RenderImageForKey(QStringLiteral("PCY000-00001-00001-1.00")));
    const int width = dlg.m_nKeyImageWidth, height = dlg.m_nKeyImageHeight;
    ASSERT_FALSE(shown.empty());
    int32_t w = 0, h = 0;
    // A first call without a buffer returns only the bytes needed, four for each pixel; the second
    // call fills a buffer of that size.
    const int64_t size = render("PCY000-00001-00001-1.00", &w, &h, nullptr, 0);
    ASSERT_EQ(size, int64_t(width) * height * 4);
    // Filled with 0xEE so that a byte the render leaves untouched cannot pass for the 0 expected
    // in each fourth byte.
    std::vector<uint8_t> pixels(std::size_t(size), 0xEE);
    ASSERT_EQ(render("PCY000-00001-00001-1.00", &w, &h, pixels.data(), pixels.size()), size);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    bool same = true;
    for (std::size_t i = 0; i < std::size_t(width) * height && same; ++i)
        same = std::memcmp(pixels.data() + 4 * i, shown.data() + 3 * i, 3) == 0 && pixels[4 * i + 3] == 0;
    EXPECT_TRUE(same);
    // An empty render: nothing.
    EXPECT_EQ(render("I3Y000-00001-00001-1.00", &w, &h, pixels.data(), pixels.size()), 0);
    EXPECT_EQ(w, 0);
    reinterpret_cast<int (*)()>(::dlsym(alpha, "test_plugin_finish"))();
    ::dlclose(alpha);
}

// The report's image elements take the main window's render of their key, widened to four bytes per pixel.
TEST_F(KeyRenderTest, ReportImagesTakeTheRenderOfTheirKey)
{
    vx::report::ReportImageProps props;
    props.m_nImageKind = 3;   // VOI CC
    // The scale here is a positive 1.00, so no minus sign stands before it and the key ends in
    // "-000011.00": level -00001, then 1.00.
    const QString key = vx::report::ReportImageKey(props, vx::report::kReportPreview, 0);
    EXPECT_EQ(key, QStringLiteral("PCN000-00001-000011.00"));
    const vx::report::ReportPicture picture = MainWindowPictureSource().RenderKey(key);
    const CVexaLumoraDlg::KeyImage k = dlg.RenderImageForKey(key);
    ASSERT_GT(k.nWidth, 0);
    ASSERT_EQ(picture.width, k.nWidth);
    ASSERT_EQ(picture.height, k.nHeight);
    const std::vector<BYTE> bits = Bits(k);
    // The two pictures have different strides: pixel 10 starts at byte 40 in the report's picture
    // and at byte 30 in the main window's.
    for (std::size_t p = 0; p < std::size_t(k.nWidth) * k.nHeight; ++p)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(picture.pixels[4 * p + c], bits[p * k.nBytesPerPixel + c]) << p;
    EXPECT_EQ(MainWindowPictureSource().VoxelSizeMm(), 1.0);
    // A key the main window refuses gives the black picture.
    EXPECT_EQ(MainWindowPictureSource().RenderKey(QStringLiteral("PZN000-00001-000011.00")).width, 100);
}

} // namespace
