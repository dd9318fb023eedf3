// Opening the QC frame view on a raw-frames file as the acquisition writes it (JPEG lossless, 405 frames of 512 x 512
// and two preview frames after them, QC step 400): the two QC frames read and decoded, their difference and figures,
// the first frame mapped for display and painted (goal under 150 ms), against a plain DCMTK loop that loads the same
// file and decodes the same two frames (goal: at most 1.3 times that).
// Usage: qc_frames [frames [size [runs]]]
#include "app/VexaLumoraApp.h"
#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "core/DataRawCT.h"
#include "platform/UiService.h"
#include "screens/qc/QCDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kPreviewFrames = 2;
constexpr int kStep = 400;

// A detector-like frame of size x size.
short* MakeFrame(int size, int f)
{
    auto* frame = new short[std::size_t(size) * size];
    vx::bench::FillDetectorFrame(frame, size, size, f);
    return frame;
}

// The raw-frames file below `root`; its path, or empty.
QString WriteRawFrames(const QString& root, int frames, int size)
{
    CDataPatient patient;
    CDataSystem system;
    vx::bench::PrepareBenchWriter(patient, system, QStringLiteral("BENCHQC"), QStringLiteral("QC"),
                                  QStringLiteral("Frames"), root, QStringLiteral("BENCH-QC"));
    CDataRawCT raw;
    raw.PrepareIdentifiers(&patient, system);
    raw.m_dtAcquisition = COleDateTime(QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
    raw.m_dPixelSpacing[0] = raw.m_dPixelSpacing[1] = 0.2;
    raw.m_dImagerPixelSpacing[0] = raw.m_dImagerPixelSpacing[1] = 0.2;
    raw.m_bCompressed = true;
    raw.m_dAcq1011 = 355.0;
    raw.m_nAcq1012 = kStep;
    for (CFrameArray* array : {&raw.m_Frames, &raw.m_PreviewFrames}) {
        array->m_nFrameWidth = size;
        array->m_nFrameHeight = size;
        array->m_nBitsAllocated = 16;
    }
    for (int f = 0; f < frames + kPreviewFrames; ++f)
        (f < frames ? raw.m_Frames : raw.m_PreviewFrames).Add(MakeFrame(size, f));
    raw.m_nFrameCount = frames;
    if (!raw.SaveData())
        return QString();
    return raw.m_strFolder + raw.m_strFileName;
}

// The plain loop: the file loaded, the two frames decoded by DCMTK, each starting at its own fragment (one fragment
// per frame, the offset table's first item before them).
bool PlainDecode(const QString& path, int frames, std::vector<Uint16>& first, std::vector<Uint16>& last)
{
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData(), EXS_Unknown, EGL_noChange, 4096).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return false;
    auto* pixels = static_cast<DcmPixelData*>(element);
    Uint32 frameSize = 0;
    if (pixels->getUncompressedFrameSize(ds, frameSize).bad())
        return false;
    const int firstFrame = frames - kStep - 1;
    for (auto [frame, out] : {std::pair{firstFrame, &first}, std::pair{frames - 1, &last}}) {
        out->resize(frameSize / 2);
        Uint32 fragment = static_cast<Uint32>(frame) + 1;
        OFString colour;
        if (pixels->getUncompressedFrame(ds, static_cast<Uint32>(frame), fragment, out->data(), frameSize, colour)
                .bad())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    QApplication app(argc, argv);
    vx::ui::SetUnattended(true);   // a failed read would ask nobody
    DJDecoderRegistration::registerCodecs();
    const int frames = std::max(vx::bench::Argument(argc, argv, 1, 405), kStep + 1);
    const int size = vx::bench::Argument(argc, argv, 2, 512);
    const int runs = vx::bench::Argument(argc, argv, 3, 9);
    theApp.SetRegistryKey(QStringLiteral("Corvane"));
    theApp.m_nDisplayBytesPerPixel = 4;

    const QString imageRoot = root.path() + QStringLiteral("/ImageRoot");
    QDir().mkpath(imageRoot);
    const auto writeStart = std::chrono::steady_clock::now();
    const QString path = WriteRawFrames(imageRoot, frames, size);
    if (path.isEmpty()) {
        std::fprintf(stderr, "qc_frames: the raw-frames file could not be written\n");
        return 1;
    }
    std::printf("raw-frames file: %d frames + %d previews of %dx%d, JPEG lossless, %.1f MB, written in %.0f ms\n",
                frames, kPreviewFrames, size, size, QFileInfo(path).size() / 1e6,
                vx::bench::MillisecondsSince(writeStart));
    // As the raw-data loader leaves them: a study folder of the day and the raw-frames file's name beside it.
    const QFileInfo file(path);
    theApp.m_szStudyFolder = file.absolutePath() + QStringLiteral("/study");
    theApp.m_szQCFramesFile = file.fileName();

    QWidget pane;
    pane.resize(520, 560);
    pane.show();
    std::vector<BYTE> table(256);
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = BYTE(i);
    std::vector<Uint16> first, last;
    std::vector<std::int16_t> viewFirst, viewLast;
    vx::bench::FailureNote failed("qc_frames");
    const auto [viewMs, plainMs] = vx::bench::MedianPairMs(
        runs,
        [&] {
            CQCDialog view(&pane, nullptr);
            view.m_pLookupTable = table.data();
            if (!view.Create(CQCDialog::IDD, &pane)) {
                failed("the view could not be made");
                return;
            }
            view.show();
            if (!view.LoadQCFrames() || view.m_pDisplay.empty())
                failed("the view read no frames");
            view.repaint();
            viewFirst = view.m_psFirstFrame;
            viewLast = view.m_psLastFrame;
            view.DestroyWindow();
        },
        [&] {
            if (!PlainDecode(path, frames, first, last))
                failed("the plain loop decoded no frames");
        });
    if (failed.Any())
        return 1;
    if (viewFirst.size() != first.size() || !std::equal(first.begin(), first.end(), viewFirst.begin(),
                                                        [](Uint16 a, std::int16_t b) { return std::int16_t(a) == b; }) ||
        viewLast.size() != last.size() || !std::equal(last.begin(), last.end(), viewLast.begin(),
                                                      [](Uint16 a, std::int16_t b) { return std::int16_t(a) == b; })) {
        std::fprintf(stderr, "qc_frames: the view's frames differ from the plain loop's\n");
        return 1;
    }
    std::printf("open QC frame view (read 2 frames, difference, figures, display): %.1f ms (goal under 150)\n",
                viewMs);
    std::printf("plain DCMTK load and decode of the same 2 frames: %.1f ms\n", plainMs);
    std::printf("ratio view / plain loop: %.2f (goal at most 1.3)\n", viewMs / std::max(plainMs, 1e-6));
    return 0;
}
