// The 2D window at realistic sizes:
//  - one step of a frame drag over 300 frames of 1024 x 1024 (the frame copied into the pane, window/level with the
//    inversion, the picture composed for a 1200 x 900 client; goal under 16 ms a step), against a memcpy of the frame;
//  - loading and showing a 3000 x 1500 reconstructed panoramic image in the window (read, halved, its range, window/
//    level, the picture with its band; goal under 150 ms), against a plain DCMTK read of the same file.
// Usage: twod_frames [frames [width height [pan-width pan-height [runs]]]]
#include "app/VexaLumoraApp.h"
#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "core/DataPatient.h"
#include "core/DataReconPAN.h"
#include "core/DataSystem.h"
#include "platform/UiService.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "screens/twod/TwoDDialog.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace pl = vx::pipeline;

int Argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// A reconstructed panoramic image of `w` x `h` written as the maker's PAN.dcm below `root`; its path, or empty.
QString WritePanoramic(const QString& root, int w, int h)
{
    CDataPatient patient;
    CDataSystem system;
    vx::bench::PrepareBenchWriter(patient, system, QStringLiteral("BENCH2D"), QStringLiteral("Bench"),
                                  QStringLiteral("Pan"), root, QStringLiteral("BENCH-2D"));
    CDataReconPAN pan;
    pan.PrepareIdentifiers(&patient, system);
    pan.m_dtAcquisition = COleDateTime(QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
    pan.m_dImagerPixelSpacing[0] = pan.m_dImagerPixelSpacing[1] = 0.1;
    pan.m_Frames.m_nFrameWidth = w;
    pan.m_Frames.m_nFrameHeight = h;
    auto* frame = new short[std::size_t(w) * h];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame[std::size_t(y) * w + x] = short(static_cast<unsigned short>(8000 + (x * 7 + y * 13) % 40000));
    pan.m_Frames.Add(frame);
    for (int i = 0; i < CDataReconPAN::kPanArraySize; ++i) {
        pan.m_dPan1012[i] = 0.5 * i;
        pan.m_dPan1028[i] = 25.0 - i;
    }
    if (!pan.SaveData())
        return QString();
    return pan.m_strFolder + pan.m_strFileName;
}

// The plain read of the same file: the dataset and its pixel data, as DCMTK gives them.
bool PlainRead(const QString& path, std::vector<short>& out)
{
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return false;
    const Uint16* words = nullptr;
    unsigned long count = 0;
    if (file.getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || !words)
        return false;
    out.assign(reinterpret_cast<const short*>(words), reinterpret_cast<const short*>(words) + count);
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
    // A failed load would ask nobody: its message takes its default at once.
    vx::ui::SetUnattended(true);
    DJDecoderRegistration::registerCodecs();
    const int frames = Argument(argc, argv, 1, 300);
    const int width = Argument(argc, argv, 2, 1024);
    const int height = Argument(argc, argv, 3, 1024);
    const int panWidth = Argument(argc, argv, 4, 3000);
    const int panHeight = Argument(argc, argv, 5, 1500);
    const int runs = Argument(argc, argv, 6, 9);
    theApp.SetRegistryKey(QStringLiteral("Corvane"));
    theApp.m_nDisplayBytesPerPixel = 4;
    theApp.ResetViewModes();

    // --- A frame drag: one step per frame, through all of them --------------------------------------------------------
    {
        const std::size_t samples = std::size_t(width) * height;
        std::vector<short> stack(samples * std::size_t(frames));
        for (int f = 0; f < frames; ++f)
            vx::bench::FillDetectorFrame(stack.data() + samples * std::size_t(f), width, height, f);
        pl::ScreenPane pane;
        pane.m_dZoom = -1.0;
        std::vector<BYTE> table(256);
        for (int i = 0; i < 256; ++i)
            table[std::size_t(i)] = BYTE(i);
        pl::ComposeInputs in;
        in.client = QSize(1200, 900);
        pl::ComposeResult out;
        int frame = 0;
        std::vector<short> copy(samples);
        const auto [stepMs, memcpyMs] = vx::bench::MedianPairMs(
            runs,
            [&] {
                for (int f = 0; f < frames; ++f) {
                    frame = (frame + 1) % frames;
                    pl::SetPaneImage(pane, stack.data() + samples * std::size_t(frame), width, height, 4);
                    pl::ApplyWindowLevel(pane, {2800, 1200}, table.data(), true);
                    pl::ComposePane(pane, in, out);
                }
            },
            [&] {
                for (int f = 0; f < frames; ++f)
                    std::memcpy(copy.data(), stack.data() + samples * std::size_t(f), samples * sizeof(short));
            });
        std::printf("frame drag step %dx%d (copy, window/level, compose): %.2f ms\n", width, height, stepMs / frames);
        std::printf("frame memcpy %dx%d: %.3f ms\n", width, height, memcpyMs / frames);
        std::printf("ratio frame drag step / memcpy: %.2f\n", stepMs / std::max(memcpyMs, 1e-6));
    }

    // --- Loading and showing a panoramic image ---------------------------------------------------------------------------
    {
        const QString imageRoot = root.path() + QStringLiteral("/ImageRoot");
        QDir().mkpath(imageRoot);
        const QString path = WritePanoramic(imageRoot, panWidth, panHeight);
        if (path.isEmpty()) {
            std::fprintf(stderr, "the panoramic image could not be written\n");
            return 1;
        }
        QWidget host;
        host.resize(1280, 1000);
        host.show();
        std::vector<short> plain;
        std::vector<double> shown, read;
        for (int run = 0; run <= runs; ++run) {
            vx::twod::CPersonNameText patient;
            auto* window = new CTwoDDialog(&host);
            window->m_strPath = path;
            window->m_nImageType = vx::twod::kReconPanoramic;
            window->m_pPatient = &patient;
            window->SetZoom(0.6);
            window->SetHostArea(CRect(0, 0, 1280, 1000), 40);
            if (!window->Create(CTwoDDialog::IDD, &host)) {
                std::fprintf(stderr, "the 2D window could not be made\n");
                return 1;
            }
            window->show();
            QCoreApplication::processEvents();
            const auto start = std::chrono::steady_clock::now();
            window->OnLoadImage();
            const double ms = vx::bench::MillisecondsSince(start);
            const bool ok = window->Data() && !window->Picture().isNull();
            window->DestroyWindow();
            delete window;
            const auto plainStart = std::chrono::steady_clock::now();
            const bool plainOk = PlainRead(path, plain);
            const double plainMs = vx::bench::MillisecondsSince(plainStart);
            if (!ok || !plainOk) {
                std::fprintf(stderr, "run %d: the panoramic image did not load\n", run);
                return 1;
            }
            if (run == 0) {
                // The first load in the process also pays what the process does once (the band's fonts, the worker
                // pool's threads, the first pages of each buffer): shown on its own, never in the median.
                std::printf("first load and show in this process: %.1f ms (plain read after it %.1f ms)\n", ms, plainMs);
                continue;
            }
            shown.push_back(ms);
            read.push_back(plainMs);
        }
        const double shownMs = vx::bench::Median(shown), readMs = vx::bench::Median(read);
        std::printf("load and show panoramic %dx%d: %.1f ms\n", panWidth, panHeight, shownMs);
        std::printf("plain DCMTK read %dx%d: %.1f ms\n", panWidth, panHeight, readMs);
        std::printf("ratio load and show / plain read: %.2f\n", shownMs / std::max(readMs, 1e-6));
    }
    return 0;
}
