// QC frames of raw-frames files: the marker test, which two frames are read, one frame of a compressed file decoded
// alone, and pixel data that holds less than the frames need.
#include "platform/ui/Wnd.h"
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

#include <gtest/gtest.h>

#include <vector>

namespace {

// The QC frame view's side of the exchange: allocates its three buffers on message 3124.
class CTestQCView : public CWnd, public CQCFrameWindowTarget {
public:
    HWND GetQCWindow() const override { return GetSafeHwnd(); }
    short* GetQCFrameBuffer(int index) const override
    {
        return m_frames[index].empty() ? nullptr : const_cast<short*>(m_frames[index].data());
    }
    int GetQCFrameRows() const override { return m_rows; }
    int GetQCFrameColumns() const override { return m_columns; }

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_QC_ALLOCATE_FRAMES)
            return CWnd::OnMessage(message, wParam, lParam);
        ++m_allocations;
        m_rows = static_cast<int>((lParam >> 16) & 0xFFFF);
        m_columns = static_cast<int>(lParam & 0xFFFF);
        for (auto& f : m_frames)
            f.assign(std::size_t(m_rows) * m_columns, -1);
        return 0;
    }

    std::vector<short> m_frames[3];
    int m_rows = 0;
    int m_columns = 0;
    int m_allocations = 0;
};

QString RawFile(const vx::test::MakerFile& f, const QString& name = QStringLiteral("raw"))
{
    const QString folder = vx::test::SandboxImageRoot() + QStringLiteral("/day");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    EXPECT_TRUE(vx::test::WriteMakerFile(path, f));
    return path;
}

vx::test::MakerFile RawFrames(int frames, const char* marker = "355", const char* step = nullptr)
{
    vx::test::MakerFile f;
    f.rows = 3;
    f.columns = 5;
    f.frames = frames;
    f.edit = [=](DcmDataset& ds) {
        if (marker)
            ds.putAndInsertString(DcmTag(0x0019, 0x1011, EVR_DS), marker);
        if (step)
            ds.putAndInsertString(DcmTag(0x0019, 0x1012, EVR_IS), step);
    };
    return f;
}

bool HoldsFrame(const std::vector<short>& buffer, const vx::test::MakerFile& f, int frame)
{
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] != vx::test::FixtureSample(f, frame, static_cast<int>(i)))
            return false;
    return buffer.size() == std::size_t(f.rows) * f.columns;
}

TEST(QCFrames, MarkerOf355OrMoreMeansQCFrames)
{
    const std::pair<const char*, bool> cases[] = {{"355", false}, {"400.5", false}, {"354.9", true}, {nullptr, true}};
    int n = 0;
    for (const auto& [marker, lacks] : cases) {
        const QString path = RawFile(RawFrames(2, marker), QString::number(n++));
        CWorkerThreadDicomRead reader;
        EXPECT_EQ(reader.LacksQCFrames(path), lacks) << (marker ? marker : "absent");
    }
    CWorkerThreadDicomRead reader;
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
        reader.m_pQCDialog = &view;
        ASSERT_TRUE(reader.ReadQCFrames(path));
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
    CTestQCView view;
    CWorkerThreadDicomRead reader;
    reader.m_pQCDialog = &view;
    EXPECT_FALSE(reader.ReadQCFrames(RawFile(RawFrames(20, "100"), QStringLiteral("low"))));
    vx::test::MakerFile noFrames = RawFrames(1);
    EXPECT_FALSE(reader.ReadQCFrames(RawFile(noFrames, QStringLiteral("single"))));
    EXPECT_FALSE(reader.ReadQCFrames(vx::test::SandboxImageRoot() + QStringLiteral("/missing")));
    EXPECT_EQ(view.m_allocations, 0);
}

TEST(QCFrames, PixelDataShorterThanTheFramesIsNeverReadPast)
{
    // The header announces 20 frames; the pixel data holds 10.
    vx::test::MakerFile f = RawFrames(20, "355");
    f.editAfterChecksum = [](DcmDataset& ds) {
        std::vector<Uint16> tenFrames(10 * 3 * 5, 7);
        ds.putAndInsertUint16Array(DCM_PixelData, tenFrames.data(), tenFrames.size());
    };
    const QString path = RawFile(f);
    CTestQCView view;
    CWorkerThreadDicomRead reader;
    reader.m_pQCDialog = &view;
    vx::test::ScriptedUi ui;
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
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).good());
    CWorkerThreadDicomRead reader;
    std::vector<short> out(64 * 64, 5);
    // Asked for more samples than a frame holds: nothing is copied.
    EXPECT_EQ(reader.FetchFrame(file.getDataset(), 0, 64, 64, out.data()), 5967u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(reader.FetchFrame(file.getDataset(), 2, 3, 5, out.data()), 5967u);
    EXPECT_EQ(reader.FetchFrame(file.getDataset(), 1, 3, 5, out.data()), 0u);
    EXPECT_EQ(out[0], vx::test::FixtureSample(f, 1, 0));
    OFString imageId;
    EXPECT_TRUE(file.getDataset()->findAndGetOFString(DCM_ImageID, imageId).good());
    EXPECT_EQ(imageId, "1");
}

} // namespace
