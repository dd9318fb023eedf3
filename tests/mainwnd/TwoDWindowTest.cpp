// The 2D image window opened by the main window on make-study's files: the three image types, the failures that
// close it, its status file, its JPEG and TIFF exports, and the hand-off (the save question, the end of the study,
// "Load Preview Frame(s)").
#include "app/VexaLumoraApp.h"
#include "export/formats/Tiff16.h"
#include "core/DataReconPAN.h"
#include "database/store/StudyListSnapshot.h"
#include "database/store/WorkupLock.h"
#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/ui/SystemMetrics.h"
#include "screens/twod/TwoDDialog.h"
#include "screens/twod/model/TwoDImageState.h"
#include "tests/database/ImageRootFixture.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/OutsideTools.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cerrno>

using vx::ui::Interaction;
namespace td = vx::twod;

namespace {

// One study with every 2D file: a raw CT file of 10 frames, a raw panoramic file and the panoramic image.
struct TwoDFiles {
    // The first three paths belong to one study. The fourth is a slice file of a second study,
    // which has a multi-frame file but neither raw frames nor panoramic files.
    QString rawFrames, rawPanoramic, panoramic, multiFrameStudy;
};

// Written into each test's own sandbox.
TwoDFiles MakeFiles()
{
    TwoDFiles files;
    {
        vx::studygen::StudySpec spec;
        spec.phantom.kind = vx::studygen::PhantomKind::Jaw;
        spec.phantom.columns = 40;
        spec.phantom.rows = 40;
        spec.phantom.slices = 24;
        spec.phantom.voxelSizeMm = 0.25;
        spec.phantom.sliceSpacingMm = 0.25;
        spec.phantom.threads = 1;
        spec.reconPanoramic = spec.rawPanoramic = true;
        spec.rawFrames = 10;
        vx::studygen::WrittenStudy written;
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. A failed write is recorded here, and SetUp stops the test when the panoramic path
        // is empty.
        EXPECT_FALSE(vx::test::WriteGeneratedStudy(spec, &written).isEmpty());
        files.rawFrames = written.rawFramesFile;
        files.rawPanoramic = written.rawPanoramicFile;
        files.panoramic = written.panoramicFile;
        // The same spec is used again, so the second study keeps the phantom and only what differs
        // is set. Each extra file of the first study has to be switched off here.
        spec.reconPanoramic = spec.rawPanoramic = false;
        spec.rawFrames = 0;
        spec.multiFrame = true;
        spec.patientId = QStringLiteral("VX0002");
        vx::studygen::WrittenStudy multi;
        EXPECT_FALSE(vx::test::WriteGeneratedStudy(spec, &multi).isEmpty());
        // value(0) gives an empty path when the list is empty, where an index would be out of
        // range.
        files.multiFrameStudy = multi.sliceFiles.value(0);
    }
    return files;
}

// A 16-bit TIFF read back with libtiff: its size, bits and samples.
struct Tiff {
    int width = 0, height = 0, bits = 0;
    std::vector<quint16> samples;
    // Samples lie row by row from the top. There is no range check, so compare the size of samples
    // with width times height before calling this. The cast widens y first, so the product is not
    // computed in int.
    quint16 At(int x, int y) const { return samples[std::size_t(y) * width + x]; }
};
// A file that cannot be opened gives a Tiff of zeros without samples. One that is not 16-bit gives
// its size and bits, but still no samples.
Tiff ReadTiff(const QString& path)
{
    Tiff t;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return t;
    // TIFFGetField writes through untyped variable arguments, so these types must match the tags:
    // 32 bits for width and length, 16 for the bits per sample. A missing tag leaves the zero.
    uint32_t w = 0, h = 0;
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    t.width = int(w);
    t.height = int(h);
    t.bits = bits;
    if (bits == 16) {
        // The buffer has room for one 16-bit sample per pixel, so this suits single-channel files
        // only. For w = 40, row 2 starts at sample 80.
        t.samples.resize(std::size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            TIFFReadScanline(tif, t.samples.data() + std::size_t(y) * w, y, 0);
    }
    TIFFClose(tif);
    return t;
}

// Answers every question with OK and a save dialog with `path`.
std::function<vx::ui::Answer(const Interaction&)> SaveAs(const QString& path)
{
    // The path is captured by value because the function is kept in the fixture's answer and runs
    // after SaveAs has returned.
    return [path](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::SaveFile)
            a.path = path;
        return a;
    };
}

// Runs the event loop until done() is true or ms have passed. A timeout is not reported, so
// callers check the result themselves afterwards. When done() holds at the start, no event is
// processed.
void PumpUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The fixture drives a real main window while ui stands in for the user: each question or dialog
// is put into shown, then answered by answer. Tests set answer before the action that asks, and
// read shown after it.
class TwoDWindow : public ::testing::Test {
protected:
    std::vector<Interaction> shown;
    // While this is empty, everything is answered with OK and no path.
    std::function<vx::ui::Answer(const Interaction&)> answer;
    // Declared after shown and answer, which the lambda uses, and before dlg. Members are
    // destroyed in reverse order, so the window goes before the answers it might still ask for.
    vx::test::ScriptedUi ui{[this](const Interaction& in) {
        shown.push_back(in);
        if (answer)
            return answer(in);
        vx::ui::Answer a;
        a.code = IDOK;
        return a;
    }};
    std::unique_ptr<CVexaLumoraDlg> dlg;
    TwoDFiles files;
    const TwoDFiles& Files() const { return files; }

    void SetUp() override
    {
        // The reset comes first, so that the values set below are not lost to it.
        vx::test::ResetApplicationState();
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        theApp.m_szImageRoot = vx::test::SandboxImageRoot();
        QDir().mkpath(theApp.m_szImageRoot);
        theApp.ResetViewModes();
        theApp.m_nDisplayBytesPerPixel = 4;
        vx::ui::SetScreenForTest(1280, 1024, 24);
        files = MakeFiles();
        ASSERT_FALSE(files.panoramic.isEmpty());
        dlg = std::make_unique<CVexaLumoraDlg>();
        // The path is set only while Create runs. It is cleared right after, and the test of the
        // command line sets its own.
        theApp.m_szCommandLinePath = QStringLiteral("-");
        ASSERT_TRUE(dlg->Create(CVexaLumoraDlg::IDD));
        theApp.m_szCommandLinePath.clear();
        dlg->resize(1024, 768);
        dlg->show();
    }
    void TearDown() override
    {
        // gtest runs TearDown also after a fatal failure in SetUp, when dlg may not have been made
        // yet.
        if (dlg)
            dlg->UnloadDataset(FALSE);
        dlg.reset();
    }

    // Selects `path` as a study of `dataType` in the study list and sends 2026; waits for the window's load (or its
    // end).
    CTwoDDialog* Open(const QString& path, int dataType, WPARAM previews = 0, double voxelSize = 0.25)
    {
        // The selection is written straight into the study list's members, since the message
        // carries only the preview flag and no path.
        dlg->m_pStudyListDlg->m_szSelectedStudy = path;
        dlg->m_pStudyListDlg->m_nSelectedDataType = dataType;
        dlg->m_pStudyListDlg->m_dSelectedVoxelSize = voxelSize;
        dlg->SendMessage(CVexaLumoraDlg::WM_OPEN_SELECTED_STUDY_2D, previews, 0);
        // Three things end the wait: the window is gone, its data is there, or something was
        // shown. Entries already in shown count too. The window is asked for anew in each round
        // because a failed load closes it.
        PumpUntil([&] {
            CTwoDDialog* w = dlg->TwoDScreen();
            return !w || w->Data() || !shown.empty();
        });
        vx::test::PumpFor(50);
        // Null when the load failed and the window has closed, so tests check the pointer before
        // using it.
        return dlg->TwoDScreen();
    }
};

} // namespace

// A raw CT file named on the command line (a row of its own in the study list) opens its frames in the 2D window as a
// click on its row does: no message, and nothing taken for a study folder.
TEST_F(TwoDWindow, CommandLineRawFileOpensItsFramesAsItsRowDoes)
{
    CPatientListItem patient;
    patient.m_szPatientName = QStringLiteral("Phantom^Jaw");
    patient.m_szPatientID = QStringLiteral("VX0001");
    // The study row below carries the same key, which ties it to this patient.
    patient.m_szKey = MakePatientKey(patient.m_szPatientID, QString(), patient.m_szPatientName);
    CStudyListItem row;
    row.m_szPatientKey = patient.m_szKey;
    row.m_szFolder = Files().rawFrames;
    row.m_szFileType = QStringLiteral("RAW_CT");
    row.m_nDataType = 0;
    row.m_dVoxelSize = 0.25;
    CStudyListSnapshot snapshot(theApp.m_szImageRoot);
    QDir().mkpath(QFileInfo(snapshot.GetPath()).absolutePath());
    // The snapshot has to be on disk before OpenCommandLineStudy runs, so that the file has its
    // row there. Save returns 0 on success.
    ASSERT_EQ(snapshot.Save({patient}, {row}), 0);

    theApp.m_szCommandLinePath = Files().rawFrames;
    dlg->OpenCommandLineStudy();
    // Unlike in Open, a missing window does not end this wait, since the window may still be on
    // its way.
    PumpUntil([&] {
        CTwoDDialog* w = dlg->TwoDScreen();
        return (w && w->Data()) || !shown.empty();
    });
    theApp.m_szCommandLinePath.clear();
    // Each message becomes a failure with its text, so the log tells why the frames did not open.
    for (const Interaction& in : shown)
        ADD_FAILURE() << "a message: " << in.caption.toStdString() << ": " << in.text.toStdString();
    CTwoDDialog* w = dlg->TwoDScreen();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->m_strPath, Files().rawFrames);
    EXPECT_EQ(w->m_nImageType, 0);
    EXPECT_EQ(w->m_nFrames, 10);
    // The study folder is the folder that holds the file, not the path of the file itself.
    EXPECT_EQ(theApp.m_szStudyFolder, QFileInfo(Files().rawFrames).absolutePath());
}

TEST_F(TwoDWindow, EachImageTypeLoads)
{
    {
        SCOPED_TRACE("raw CT frames");
        CTwoDDialog* w = Open(Files().rawFrames, 0);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->m_nFrames, 10);
        // The size follows the phantom: 40 across, and 24 down, one row for each slice.
        EXPECT_EQ(w->m_nWidth, 40);
        EXPECT_EQ(w->m_nHeight, 24);
        EXPECT_FALSE(w->m_bInvert);
        ASSERT_TRUE(w->FrameMarker()) << "ten frames have a frame marker";
        EXPECT_FALSE(w->Picture().isNull());
        // The marker keeps its own voxel size: the file's spacing stays the study's.
        EXPECT_DOUBLE_EQ(theApp.m_StudyInfo.m_dVoxelSize, 0.25);
        EXPECT_DOUBLE_EQ(w->FrameMarker()->m_dVoxelSize, 0.4);
        w->ShowFrame(2);
        // Frames count from 0 inside and from 1 in the label, so frame 2 reads as 3 of 10.
        EXPECT_EQ(td::FrameLabel(w->m_nFrame, w->m_nFrames), QStringLiteral("Current / Total Nr. of Frames: [3/10]"));
    }
    {
        SCOPED_TRACE("raw panoramic frames");
        CTwoDDialog* w = Open(Files().rawPanoramic, 2);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->m_nFrames, 3);
        EXPECT_EQ(w->m_nWidth, 48);
    }
    {
        SCOPED_TRACE("reconstructed panoramic image");
        // A second, direct load of the file gives the samples before the window changes them.
        CDataReconPAN plain;
        ASSERT_TRUE(plain.LoadData(Files().panoramic));
        // 0.1 replaces the default of 0.25 to get below the 0.2 mm limit that decides the opening
        // zoom.
        CTwoDDialog* w = Open(Files().panoramic, 3, 0, 0.1);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->m_nFrames, 1);
        EXPECT_FALSE(w->FrameMarker()) << "a single frame has no marker";
        const short* a = plain.m_Frames.GetFrame(0);
        const short* b = w->Data()->m_Frames.GetFrame(0);
        int wrong = 0;
        // C++ division drops the fraction: -3 / 2 is -1, where a right shift would give -2.
        // Halving twice would turn 100 into 25 instead of 50. Mismatches are counted, so a bad
        // image gives one failure and not one per pixel.
        for (int i = 0; i < w->m_nWidth * w->m_nHeight; ++i)
            wrong += b[i] != a[i] / 2;
        EXPECT_EQ(wrong, 0) << "halved once, toward zero";
        EXPECT_EQ(w->m_nBandHeight, td::BandHeight(0.6)) << "voxels below 0.2 mm open at 0.6 with the band";
        EXPECT_LE(w->m_sMinSample, w->m_sMaxSample);
    }
}

TEST_F(TwoDWindow, PreviewFramesStartInverted)
{
    // The 1 asks for the previews. The same file opened with 0 gives all ten frames, not inverted.
    CTwoDDialog* w = Open(Files().rawFrames, 0, 1);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->m_bInvert);
    EXPECT_EQ(w->m_nFrames, 2);
}

TEST_F(TwoDWindow, FailedLoadsTellAndClose)
{
    const QString missing = QFileInfo(Files().panoramic).path() + QStringLiteral("/missing/PAN.dcm");
    ASSERT_TRUE(QDir().mkpath(vx::test::ServerStatus()));   // where the observer of a real root keeps its messages
    // The cases are an existing file opened as the wrong type, a path whose folder does not exist,
    // and a study without the preview frames asked for.
    const struct {
        QString path;
        int type;
        WPARAM previews;
        const char* text;
    } cases[] = {{Files().panoramic, 1, 0, "Unable to load input file:"},
                 {missing, 3, 0, "Unable to load input file:"},
                 {Files().multiFrameStudy, 0, 1, "Study does not contain requested frame data"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Without this, the message of the case before would end the wait in Open at once and
        // spoil the count of one.
        shown.clear();
        Open(c.path, c.type, c.previews);
        // Open can return as soon as the message is shown, while the window is still up, so its
        // closing is awaited here.
        PumpUntil([&] { return dlg->TwoDScreen() == nullptr; }, 5000);
        ASSERT_EQ(shown.size(), 1u) << shown.back().text.toStdString();
        EXPECT_TRUE(shown[0].text.startsWith(QString::fromUtf8(c.text))) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.endsWith(c.path));
        EXPECT_FALSE(dlg->TwoDScreen()) << "2027 closed it";
    }
    // Nothing was stored for the image that did not load.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).path() + QStringLiteral("/LoadStatus")));
    // The study gone from the disk is announced as deleted, so that the study list drops it; the others are there.
    EXPECT_EQ(vx::test::DeleteMessagePaths(), QStringList{MakeStudyStatePath(missing, theApp.m_szImageRoot)});
}

TEST_F(TwoDWindow, StateIsStoredAtCloseAndTheStoredFrameKeptWithinTheFrames)
{
    const QString statusPath = td::StatusFilePath(0, Files().rawFrames);
    // With no stored state, the first opening cannot take a frame from an earlier file.
    QFile::remove(statusPath);
    CTwoDDialog* w = Open(Files().rawFrames, 0);
    ASSERT_TRUE(w);
    w->ShowFrame(4);
    // SendMessage returns only when the command has been handled, so the status file can be read
    // on the next line.
    dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_TWOD_CLOSED, 0);
    td::TwoDImageState stored;
    ASSERT_TRUE(td::ReadStatusFile(0, Files().rawFrames, stored));
    EXPECT_EQ(stored.nFrame, 4);
    EXPECT_EQ(stored.bValid, 1);

    // Ten frames allow 0 to 9: a stored 99 is brought down to 9, and -5 up to 0.
    for (const auto& [frame, expected] : {std::pair{99, 9}, std::pair{-5, 0}}) {
        // Closing stores the window's state, so it must come before WriteStatusFile, or it would
        // overwrite the values under test. In the first round the window is closed already.
        dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_TWOD_CLOSED, 0);
        // A known pair to start from: if the stored window of 0 were taken, the 2800 checked below
        // would be gone.
        theApp.m_aWindowLevel[VS_RAWFRAMES].Pair(2, 2) = {2800, 1200};
        stored.nFrame = frame;
        stored.pair = {0, 100};   // a window of 0 is not taken
        ASSERT_TRUE(td::WriteStatusFile(0, Files().rawFrames, stored));
        w = Open(Files().rawFrames, 0);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->m_nFrame, expected);
        EXPECT_EQ(theApp.m_aWindowLevel[VS_RAWFRAMES].Pair(2, 2).sWindow, 2800);
    }
}

TEST_F(TwoDWindow, JpegIsRenderedAtZoomOneAndTheWindowKeepsItsZoom)
{
    CTwoDDialog* w = Open(Files().panoramic, 3, 0, 0.3);
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->Zoom(), 1.0);
    // A zoom other than 1.0 makes the check mean something: a picture rendered at the window's own
    // zoom would be about twice as large.
    w->SetZoom(2.0);
    const QString chosen = vx::test::SandboxRoot() + QStringLiteral("/picture");
    answer = SaveAs(chosen);
    w->OnSaveAsJpeg();
    EXPECT_EQ(w->m_szExportPath, chosen + QStringLiteral(".jpg"));
    PumpUntil([&] { return QFileInfo::exists(chosen + QStringLiteral(".jpg")); }, 5000);
    QImage picture(chosen + QStringLiteral(".jpg"));
    ASSERT_FALSE(picture.isNull());
    // The image at zoom 1.0 and its 60-row band, padded to multiples of 4.
    EXPECT_EQ(picture.width(), (w->m_nWidth + 3) / 4 * 4);
    // Adding 3 before the integer division rounds up: 30 rows become 33 / 4 * 4 = 32. The band is
    // added after the padding, which gives 92.
    EXPECT_EQ(picture.height(), (w->m_nHeight + 3) / 4 * 4 + 60);
    EXPECT_DOUBLE_EQ(w->Zoom(), 2.0);
    // The proposal was named in the study's Output folder after the picture and the patient.
    const QString output = QFileInfo(Files().panoramic).path() + QStringLiteral("/Output");
    // The folder is made for the proposed name, even though the chosen path lies elsewhere.
    EXPECT_TRUE(QFileInfo(output).isDir());
    EXPECT_EQ(dlg->m_szViewName, QStringLiteral("TWOD^PAN^R^"));

    // The main window does nothing once the window is gone.
    dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_TWOD_CLOSED, 0);
    // Directs the save command at the 2D window's slot, although that window has just been closed.
    // From here on w must not be used.
    dlg->m_nContextView = CTwoDDialog::kExportViewSlot;
    shown.clear();
    dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_SAVE_AS_JPEG, 0);
    EXPECT_TRUE(shown.empty()) << "a beep, nothing else";
}

TEST_F(TwoDWindow, TiffCarriesTheBandTheNegationAndTheSpacing)
{
    const QString tiffinfo = vx::test::Tool("tiffinfo");
    const struct {
        QString path;
        int type;
        int extraRows;
    } cases[] = {{Files().panoramic, 3, 60}, {Files().rawFrames, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        CTwoDDialog* w = Open(c.path, c.type);
        ASSERT_TRUE(w);
        // The type in the name gives each case its own file, and the .tiff ending is there to test
        // the appended .tif.
        const QString chosen = vx::test::SandboxRoot() + QStringLiteral("/frame%1.tiff").arg(c.type);
        answer = SaveAs(chosen);
        // Cleared for each case, because the count of two at its end covers both exports.
        shown.clear();
        w->OnSaveAsTif();
        const QString written = chosen + QStringLiteral(".tif");
        ASSERT_TRUE(QFileInfo::exists(written)) << "a .tiff path gets .tif appended";
        const Tiff plain = ReadTiff(written);
        EXPECT_EQ(plain.bits, 16);
        EXPECT_EQ(plain.width, w->m_nWidth);
        EXPECT_EQ(plain.height, w->m_nHeight + c.extraRows);
        if (!tiffinfo.isEmpty()) {
            QByteArray out;
            ASSERT_EQ(vx::test::RunTool(tiffinfo, {written}, &out), 0) << out.toStdString();
            EXPECT_TRUE(out.contains("Bits/Sample: 16")) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("Image Width: %1 Image Length: %2")
                                         .arg(w->m_nWidth)
                                         .arg(w->m_nHeight + c.extraRows)
                                         .toLatin1()))
                << out.toStdString();
            EXPECT_TRUE(out.contains("Resolution: 101.6, 101.6 pixels/inch")) << out.toStdString();   // 25.4 / 0.25
        } else {
            std::printf("tiffinfo is not installed: the TIFF's tags are not judged\n");
        }
        // Guards the At calls below, which do not check their range.
        ASSERT_EQ(plain.samples.size(), std::size_t(plain.width) * plain.height);

        // Inverted, the same frame is saved negated: its brightest sample becomes one of the darkest.
        w->RouteCommand(CTwoDDialog::ID_INVERT);
        ASSERT_TRUE(w->m_bInvert);
        // The first export is removed, so that a second one that writes nothing cannot pass by
        // being read again.
        QFile::remove(written);
        w->OnSaveAsTif();
        const Tiff negated = ReadTiff(written);
        ASSERT_EQ(negated.samples.size(), plain.samples.size());
        // Counted from the bottom, so that the band's 60 rows at the top are passed over. For 24
        // image rows and no band this is 23 - 12 = 11; with the band it is 83 - 12 = 71, which is
        // image row 11 again.
        const int row = plain.height - 1 - w->m_nHeight / 2;
        // These are columns, not sample values, so the same two places can be looked up in the
        // negated file.
        int brightest = 0, darkest = 0;
        for (int x = 1; x < plain.width; ++x) {
            if (plain.At(x, row) > plain.At(brightest, row))
                brightest = x;
            if (plain.At(x, row) < plain.At(darkest, row))
                darkest = x;
        }
        // In a flat row both columns would be equal and the comparison after it would prove
        // nothing.
        ASSERT_GT(plain.At(brightest, row), plain.At(darkest, row));
        EXPECT_LT(negated.At(brightest, row), negated.At(darkest, row));
        EXPECT_EQ(shown.size(), 2u);   // the two save dialogs, no message
        w->RouteCommand(CTwoDDialog::ID_INVERT);
    }
}

TEST_F(TwoDWindow, FailedTiffWriteTells5655)
{
    CTwoDDialog* w = Open(Files().rawFrames, 0);
    ASSERT_TRUE(w);
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/full.tif");
    answer = SaveAs(path);
    // The disk fills up while the file is written.
    g_pfnTiff16WriteErrorForTest = [](std::size_t) { return ENOSPC; };
    w->OnSaveAsTif();
    g_pfnTiff16WriteErrorForTest = nullptr;
    // The first entry is the save dialog, the second the error message.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, QStringLiteral("Error saving TIF file"));
    EXPECT_EQ(shown[1].caption, QStringLiteral("VexaLumora"));
    // A failed export leaves no partial file behind.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(TwoDWindow, HandOffAsksOverAChangedWorkupAndEndsTheStudyAtClose)
{
    // A changed work-up is what brings up the save question.
    theApp.m_abWorkupModified[0] = 1;
    theApp.m_bTwoDStudyOpen = 0;
    // A made-up folder that no load would set, so finding it unchanged shows that Cancel stopped
    // the hand-off early.
    theApp.m_szStudyFolder = QStringLiteral("/kept/study");
    // The work-up lock of the volume study open before.
    const QString volume = QFileInfo(Files().panoramic).path();
    dlg->m_pWorkupLock = std::make_unique<vx::workup::WorkupLock>();
    ASSERT_EQ(dlg->m_pWorkupLock->Acquire(volume, QStringLiteral("TESTHOST")), vx::workup::WorkupLock::Result::Taken);
    answer = [](const Interaction&) {
        vx::ui::Answer a;
        a.code = IDCANCEL;
        return a;
    };
    dlg->m_pStudyListDlg->m_szSelectedStudy = Files().panoramic;
    dlg->m_pStudyListDlg->m_nSelectedDataType = 3;
    // Sent directly, since no load is expected: the question is asked and answered before
    // SendMessage returns.
    dlg->SendMessage(CVexaLumoraDlg::WM_OPEN_SELECTED_STUDY_2D, 0, 0);
    ASSERT_GE(shown.size(), 1u) << "the save question";
    EXPECT_FALSE(dlg->TwoDScreen()) << "Cancel keeps everything";
    EXPECT_EQ(theApp.m_szStudyFolder, QStringLiteral("/kept/study"));
    EXPECT_EQ(theApp.m_abWorkupModified[0], 1);
    EXPECT_TRUE(vx::workup::WorkupLock::IsHeldByOther(volume));

    answer = nullptr;
    // With nothing left to save, the second try goes through to the load.
    theApp.m_abWorkupModified[0] = 0;
    ASSERT_TRUE(Open(Files().panoramic, 3));
    EXPECT_TRUE(theApp.m_bTwoDStudyOpen);
    EXPECT_FALSE(vx::workup::WorkupLock::IsHeldByOther(volume)) << "the volume study is closed: its work-up is free";
    dlg->TwoDScreen()->OnClose();
    // The window is closed from its own side here, and the main window may drop it only after
    // further events.
    PumpUntil([&] { return dlg->TwoDScreen() == nullptr; }, 5000);
    EXPECT_FALSE(dlg->TwoDScreen());
    EXPECT_TRUE(theApp.m_szStudyFolder.isEmpty()) << "no study is loaded";
    EXPECT_EQ(theApp.GetVolumeState(), VOLUME_STATE_EMPTY);
    QWidget* qc = dlg->GetDlgItemWidget(5019);
    ASSERT_TRUE(qc);
    EXPECT_FALSE(qc->isEnabled());
}

TEST_F(TwoDWindow, LoadPreviewFramesShowsTheSelectionsPreviewsInverted)
{
    // The command takes its file from the selection in the study list, so the test sets only that
    // and does not go through Open.
    dlg->m_pStudyListDlg->m_szSelectedStudy = Files().rawFrames;
    dlg->m_pStudyListDlg->m_nSelectedDataType = 0;
    EXPECT_TRUE(dlg->IsCommandHandled(CVexaLumoraDlg::ID_LOAD_PREVIEW_FRAMES));
    dlg->SendMessage(WM_COMMAND, CVexaLumoraDlg::ID_LOAD_PREVIEW_FRAMES, 0);
    // Only loaded data ends this wait. A message does not, so a failed load runs to the time limit
    // and is caught by the checks below.
    PumpUntil([&] { return dlg->TwoDScreen() && dlg->TwoDScreen()->Data(); });
    CTwoDDialog* w = dlg->TwoDScreen();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->m_bPreviewFrames);
    EXPECT_TRUE(w->m_bInvert);
    EXPECT_EQ(w->m_nFrames, 2);
}
