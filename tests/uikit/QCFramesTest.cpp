// QC frames of raw-frames files: the marker test, which two frames are read, one frame of a compressed file decoded
// alone, and pixel data that holds less than the frames need.
#include "platform/ui/Wnd.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/MakerFileFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "uikit/QCFrameWindowTarget.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The QC frame view's side of the exchange: allocates its three buffers on message 3124.
class CTestQCView : public CWnd, public CQCFrameWindowTarget {
public:
    HWND GetQCWindow() const override { return GetSafeHwnd(); }
    short* GetQCFrameBuffer(int index) const override
    {
        // A view that has handled no allocation message yet reports null instead of an empty
        // vector's pointer. The cast is needed because this getter is const while the reader
        // writes its frames through the returned pointer.
        return m_frames[index].empty() ? nullptr : const_cast<short*>(m_frames[index].data());
    }
    int GetQCFrameRows() const override { return m_rows; }
    int GetQCFrameColumns() const override { return m_columns; }

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Everything but the allocation request goes on to CWnd, so the window otherwise behaves
        // as usual.
        if (message != WM_QC_ALLOCATE_FRAMES)
            return CWnd::OnMessage(message, wParam, lParam);
        ++m_allocations;
        // The size comes packed in lParam, rows in the high 16 bits and columns in the low 16. A 3
        // x 5 frame arrives as 0x00030005, and neither side can exceed 65535.
        m_rows = static_cast<int>((lParam >> 16) & 0xFFFF);
        m_columns = static_cast<int>(lParam & 0xFFFF);
        // All three buffers are resized and filled with -1, so a second request would wipe frames
        // already copied in. It can also move the storage, which makes pointers fetched earlier
        // with GetQCFrameBuffer invalid.
        for (auto& f : m_frames)
            f.assign(std::size_t(m_rows) * m_columns, -1);
        return 0;
    }

    // Three buffers are allocated, but the tests compare only the first two: index 0 for the
    // earlier frame, index 1 for the last one.
    std::vector<short> m_frames[3];
    int m_rows = 0;
    int m_columns = 0;
    int m_allocations = 0;
};

// Writes the described file into the sandbox's "day" folder and returns its path. A failed write
// is recorded as a test failure, yet the path is still returned. Files share the name "raw" unless
// the caller passes another, so tests that write several give each its own.
QString RawFile(const vx::test::MakerFile& f, const QString& name = QStringLiteral("raw"))
{
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/day");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    EXPECT_TRUE(vx::test::WriteMakerFile(path, f));
    return path;
}

// Describes a file of 3 x 5 frames, 15 samples each. Passing null for the marker or the step
// leaves that element out altogether, which is a different case from an empty value.
vx::test::MakerFile RawFrames(int frames, const char* marker = "355", const char* step = nullptr)
{
    vx::test::MakerFile f;
    f.rows = 3;
    f.columns = 5;
    f.frames = frames;
    // The lambda outlives this call, so it captures by value. That copies only the pointers of
    // marker and step, so the strings themselves must last until the file is written; the callers
    // pass string literals.
    f.edit = [=](DcmDataset& ds) {
        if (marker)
            ds.putAndInsertString(DcmTag(0x0019, 0x1011, EVR_DS), marker);
        if (step)
            ds.putAndInsertString(DcmTag(0x0019, 0x1012, EVR_IS), step);
    };
    return f;
}

// Compares sample by sample with the values the fixture defines for that frame. The size check at
// the end matters for an empty buffer, which would pass the loop without one comparison.
bool HoldsFrame(const std::vector<short>& buffer, const vx::test::MakerFile& f, int frame)
{
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] != vx::test::FixtureSample(f, frame, static_cast<int>(i)))
            return false;
    return buffer.size() == std::size_t(f.rows) * f.columns;
}

TEST(QCFrames, MarkerOf355OrMoreMeansQCFrames)
{
    // The limit is inclusive and the value may have decimals: 355 and 400.5 count as QC frames,
    // 354.9 does not. A file without the marker lacks them too.
    const std::pair<const char*, bool> cases[] = {{"355", false}, {"400.5", false}, {"354.9", true}, {nullptr, true}};
    int n = 0;
    for (const auto& [marker, lacks] : cases) {
        const QString path = RawFile(RawFrames(2, marker), QString::number(n++));
        CWorkerThreadDicomRead reader;
        EXPECT_EQ(reader.LacksQCFrames(path), lacks) << (marker ? marker : "absent");
    }
    CWorkerThreadDicomRead reader;
    // A path that does not exist counts as lacking QC frames, and asking about it must not create
    // the file.
    EXPECT_TRUE(reader.LacksQCFrames(vx::test::SandboxImageRoot() + QStringLiteral("/missing")));
    EXPECT_FALSE(QFileInfo::exists(vx::test::SandboxImageRoot() + QStringLiteral("/missing")));
}

TEST(QCFrames, TheTwoFramesAreStepApartFromTheEnd)
{
    struct Case {
        int frames;
        const char* step;
        E_TransferSyntax xfer;
        int first, second;
    };
    // The second frame is the last one, and the first lies one step before it: with 405 frames and
    // step 200 that is 404 - 200 = 204. Without a step these rows fit a step of 400, so 404 - 400
    // = 4. Uncompressed and JPEG lossless files must give the same frames.
    const Case cases[] = {
        {405, nullptr, EXS_LittleEndianExplicit, 4, 404},
        {405, "200", EXS_LittleEndianExplicit, 204, 404},
        {405, nullptr, EXS_JPEGProcess14SV1, 4, 404},
        {405, "200", EXS_JPEGProcess14SV1, 204, 404},
        // A step that reaches before the first frame reads frame 0.
        {400, nullptr, EXS_LittleEndianExplicit, 0, 399},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        vx::test::MakerFile f = RawFrames(c.frames, "360", c.step);
        f.xfer = c.xfer;
        const QString path = RawFile(f, QString::number(n++));
        CTestQCView view;
        CWorkerThreadDicomRead reader;
        // The view has to be attached before the read, because the reader asks it for the buffers
        // and copies the frames into them.
        reader.m_pQCDialog = &view;
        ASSERT_TRUE(reader.ReadQCFrames(path));
        // One request covers both frames. Another one between the two copies would set the first
        // frame back to -1.
        EXPECT_EQ(view.m_allocations, 1);
        EXPECT_EQ(view.m_rows, 3);
        EXPECT_EQ(view.m_columns, 5);
        EXPECT_TRUE(HoldsFrame(view.m_frames[0], f, c.first));
        EXPECT_TRUE(HoldsFrame(view.m_frames[1], f, c.second));
        EXPECT_EQ(reader.m_nCompression, c.xfer == EXS_JPEGProcess14SV1 ? 1 : 0);
    }
}

TEST(QCFrames, RefusedFilesShowNothing)
{
    // One view serves all the refused files, so the single count at the end proves that none of
    // them led to an allocation.
    CTestQCView view;
    CWorkerThreadDicomRead reader;
    reader.m_pQCDialog = &view;
    EXPECT_FALSE(reader.ReadQCFrames(RawFile(RawFrames(20, "100"), QStringLiteral("low"))));
    // The marker is 355 here, which passes the marker test, so the refusal comes from there being
    // just one frame.
    vx::test::MakerFile noFrames = RawFrames(1);
    EXPECT_FALSE(reader.ReadQCFrames(RawFile(noFrames, QStringLiteral("single"))));
    EXPECT_FALSE(reader.ReadQCFrames(vx::test::SandboxImageRoot() + QStringLiteral("/missing")));
    // A small file whose header claims frames of 12000 x 12000: refused before the view allocates for them.
    vx::test::MakerFile huge = RawFrames(20);
    // Both sides fit the 16-bit halves of the allocation message, so packing them would not reveal
    // the problem. Each of the view's buffers would need 144 million samples, 288 MB.
    huge.editAfterChecksum = [](DcmDataset& ds) {
        ds.putAndInsertUint16(DCM_Rows, 12000);
        ds.putAndInsertUint16(DCM_Columns, 12000);
    };
    EXPECT_FALSE(reader.ReadQCFrames(RawFile(huge, QStringLiteral("huge"))));
    EXPECT_EQ(view.m_allocations, 0);
}

TEST(QCFrames, PixelDataShorterThanTheFramesIsNeverReadPast)
{
    // The header announces 20 frames; the pixel data holds 10.
    vx::test::MakerFile f = RawFrames(20, "355");
    // Ten frames of 15 samples make 150 samples, where 20 frames need 300. The last frame, index
    // 19, would start at sample 285, well past the end of the data.
    f.editAfterChecksum = [](DcmDataset& ds) {
        std::vector<Uint16> tenFrames(10 * 3 * 5, 7);
        ds.putAndInsertUint16Array(DCM_PixelData, tenFrames.data(), tenFrames.size());
    };
    const QString path = RawFile(f);
    CTestQCView view;
    CWorkerThreadDicomRead reader;
    reader.m_pQCDialog = &view;
    vx::test::ScriptedUi ui;
    // The answer is queued before the read because the reader reports this failure in a message
    // box while ReadQCFrames is still running.
    ui.Answer(IDOK);
    EXPECT_FALSE(reader.ReadQCFrames(path));
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("DICOM Dataset Load Error."));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("DICOM Load Error"));
}

TEST(QCFrames, FetchFrameRefusesFramesSmallerThanAsked)
{
    vx::test::MakerFile f = RawFrames(2);
    const QString path = RawFile(f);
    // With a limit of 4096, DCMTK leaves longer values in the file and loads them when they are
    // asked for. EXS_Unknown makes it detect the transfer syntax itself.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).good());
    CWorkerThreadDicomRead reader;
    // The buffer is large enough for the 64 x 64 samples requested below, and the value 5 shows
    // whether anything was copied.
    std::vector<short> out(64 * 64, 5);
    // Asked for more samples than a frame holds: nothing is copied.
    EXPECT_EQ(reader.FetchFrame(file.getDataset(), 0, 64, 64, out.data()), 5967u);
    EXPECT_EQ(out[0], 5);
    // Frame numbers start at 0, so 2 is one past the end of a two-frame file. It gives the same
    // 5967 as a frame that is too small, while success gives 0.
    EXPECT_EQ(reader.FetchFrame(file.getDataset(), 2, 3, 5, out.data()), 5967u);
    EXPECT_EQ(reader.FetchFrame(file.getDataset(), 1, 3, 5, out.data()), 0u);
    EXPECT_EQ(out[0], vx::test::FixtureSample(f, 1, 0));
    OFString imageId;
    EXPECT_TRUE(file.getDataset()->findAndGetOFString(DCM_ImageID, imageId).good());
    EXPECT_EQ(imageId, "1");
}

// A small generated study with a raw-frames file of `frames` frames.
vx::studygen::StudySpec RawFramesStudy(int frames, const QString& patientId)
{
    // The phantom is 16 voxels along each axis, so a projection frame has 16 x 16 = 256 samples,
    // the length used when the frames are compared.
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = spec.phantom.slices = 16;
    spec.phantom.threads = 2;
    spec.patientId = patientId;
    spec.rawFrames = frames;
    return spec;
}

// The study generator's raw-frames file (JPEG lossless; its two preview frames follow the frames that Number of
// Frames counts, one fragment each): the QC frames read are the generator's own projections, with the step the file
// records, the step rewritten, or no step at all.
TEST(QCFrames, GeneratedRawFramesFilesGiveTheGeneratorsFrames)
{
    // DCMTK can decode JPEG pixel data only once its decoders are registered, so this comes before
    // the files are handled.
    vx::test::EnsureDicomCodecs();
    struct Case {
        int frames;
        const char* step;   // "": as written; null: removed
        int first;
    };
    // The step written in the file is the frame count rounded down to a multiple of ten: 25 gives
    // 20, so the first frame is 24 - 20 = 4. The rows with the step removed expect the same frame,
    // so a fixed default of 400 would fail for 25 frames. A step of 10 gives 24 - 10 = 14.
    const Case cases[] = {{25, "", 4}, {25, nullptr, 4}, {25, "10", 14}, {405, "", 4}, {405, nullptr, 4},
                          {405, "200", 204}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, step " << (c.step ? c.step : "(none)"));
        const vx::studygen::StudySpec spec =
            RawFramesStudy(c.frames, QStringLiteral("QC%1%2").arg(c.frames).arg(c.step ? c.step : "x"));
        vx::studygen::WrittenStudy written;
        ASSERT_FALSE(vx::test::WriteGeneratedStudy(spec, &written).isEmpty());
        {
            // The inner block destroys this object before the reader opens the same path.
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(QFile::encodeName(written.rawFramesFile).constData()).good());
            DcmDataset* ds = file.getDataset();
            EXPECT_EQ(ds->getOriginalXfer(), EXS_JPEGProcess14SV1);
            OFString written1012;
            ASSERT_TRUE(ds->findAndGetOFString(DcmTagKey(0x0019, 0x1012), written1012).good());
            // Integer division does the rounding: 405 / 10 * 10 is 400.
            EXPECT_EQ(written1012, std::to_string(c.frames / 10 * 10).c_str());
            // An empty step leaves the generated file as it was written. Otherwise the element is
            // replaced or taken out; DCMTK's remove hands the element to the caller, which must
            // delete it.
            if (!c.step || *c.step) {
                if (c.step)
                    ds->putAndInsertString(DcmTag(0x0019, 0x1012, EVR_IS), c.step);
                else
                    delete ds->remove(DcmTagKey(0x0019, 0x1012));
                // The file is saved over the one it was loaded from. Values that DCMTK has left on
                // disk must be in memory first, or they would be lost when the file is
                // overwritten.
                ds->loadAllDataIntoMemory();
                ASSERT_TRUE(file.saveFile(QFile::encodeName(written.rawFramesFile).constData(),
                                          EXS_JPEGProcess14SV1).good());
            }
        }
        CTestQCView view;
        CWorkerThreadDicomRead reader;
        reader.m_pQCDialog = &view;
        vx::test::ScriptedUi ui;
        ui.Answer(IDOK);
        ASSERT_TRUE(reader.ReadQCFrames(written.rawFramesFile));
        EXPECT_EQ(ui.Count(), 0u);
        ASSERT_EQ(view.m_rows, 16);
        ASSERT_EQ(view.m_columns, 16);

        vx::studygen::PhantomGenerator generator(spec.phantom);
        // MakeProjectionFrames fills this with arrays that belong to the caller, so they are freed
        // with delete[] at the end of each case.
        std::vector<short*> truth;
        ASSERT_TRUE(vx::studygen::MakeProjectionFrames(generator, c.frames, 2, truth));
        const auto frame = [&](int k) { return std::vector<short>(truth[std::size_t(k)], truth[std::size_t(k)] + 256); };
        EXPECT_EQ(view.m_frames[0], frame(c.first));
        EXPECT_EQ(view.m_frames[1], frame(c.frames - 1));
        // If the two expected frames were equal, the checks above could not tell a swap of the
        // buffers. For 25 frames they do differ.
        if (c.frames == 25) {
            EXPECT_NE(view.m_frames[0], view.m_frames[1]);   // 4 and 404 of 405 look alike at this size
        }
        for (short* f : truth)
            delete[] f;
    }
}

// Such a file whose offset table does not name its frames cannot be decoded frame by frame: the reader says so and
// reads nothing past the file.
TEST(QCFrames, ExtraFragmentsWithoutAnOffsetTableAreAReportedFailure)
{
    vx::test::EnsureDicomCodecs();
    vx::studygen::WrittenStudy written;
    ASSERT_FALSE(vx::test::WriteGeneratedStudy(RawFramesStudy(25, QStringLiteral("QCTABLE")), &written).isEmpty());
    // Both rounds rewrite the same file: first with an empty table, then with three entries that
    // are all zero. The second starts from the file the first saved, which does no harm because
    // the table is replaced as a whole.
    for (const int tableEntries : {0, 3}) {
        SCOPED_TRACE(tableEntries);
        {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(QFile::encodeName(written.rawFramesFile).constData()).good());
            DcmDataset* ds = file.getDataset();
            ds->loadAllDataIntoMemory();
            DcmElement* element = nullptr;
            ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
            auto* pixels = static_cast<DcmPixelData*>(element);
            DcmPixelSequence* sequence = nullptr;
            // The sequence stays the property of the pixel data element, so it is not deleted
            // here. Item 0 of an encapsulated sequence is the offset table and the fragments
            // follow it.
            ASSERT_TRUE(pixels->getEncapsulatedRepresentation(EXS_JPEGProcess14SV1, nullptr, sequence).good());
            DcmPixelItem* table = nullptr;
            ASSERT_TRUE(sequence->getItem(table, 0).good());
            // A table entry takes four bytes, so three entries make 12 zero bytes, and no entries
            // give a length of 0.
            const std::vector<Uint8> offsets(4 * std::size_t(tableEntries), 0);
            table->putUint8Array(offsets.data(), static_cast<unsigned long>(offsets.size()));
            ASSERT_TRUE(file.saveFile(QFile::encodeName(written.rawFramesFile).constData(), EXS_JPEGProcess14SV1)
                            .good());
        }
        CTestQCView view;
        CWorkerThreadDicomRead reader;
        reader.m_pQCDialog = &view;
        vx::test::ScriptedUi ui;
        ui.Answer(IDOK);
        EXPECT_FALSE(reader.ReadQCFrames(written.rawFramesFile));
        ASSERT_EQ(ui.Count(), 1u);
        // The longer text tells a frame that cannot be decoded from pixel data that is simply too
        // short.
        EXPECT_EQ(ui.Last().text, QStringLiteral("DICOM Dataset Load Error. Cannot decompress requested frame."));
    }
}

} // namespace
