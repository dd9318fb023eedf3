// Speed of the slice loader (the pixel data of a scanned study into the application's volume, with the value pass)
// against a plain DCMTK loop that reads the same files into memory (whole-file load, the samples fetched, decoded
// where compressed, and copied into one buffer per slice), for a study of uncompressed slices, one of JPEG lossless
// slices and one multi-frame file of uncompressed frames. Both sides allocate a fresh volume on every run.
//
// Usage: study_load [columns rows [slices [runs]]]
// Defaults: 512 x 512 slices, 400 slices, 5 timed runs after one warm-up; each figure is the median. The studies are
// written once by the study generator into a temporary folder and removed at the end.

#include "app/VexaLumoraApp.h"
#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vx::bench::Argument;
using vx::bench::Median;
using vx::bench::MillisecondsSince;

struct Form {
    const char* name;
    bool compressed;
    bool multiFrame;
};

QString WriteStudy(const QString& imageRoot, const Form& form, int columns, int rows, int slices)
{
    vx::studygen::StudySpec spec = vx::bench::RampStudySpec(columns, rows, slices,
                                                            QStringLiteral("BENCH%1%2").arg(form.compressed).arg(form.multiFrame));
    spec.rescaleIntercept = -1024;
    spec.compressed = form.compressed;
    spec.multiFrame = form.multiFrame;
    return vx::bench::WriteBenchStudy(imageRoot, spec);
}

// The plain loop: every file loaded whole, its samples (decoded when compressed) copied into fresh slice buffers.
bool PlainLoad(const QStringList& files, const Form& form, std::size_t samples, int slices)
{
    std::vector<std::unique_ptr<short[]>> volume(static_cast<std::size_t>(slices));
    for (auto& slice : volume)
        slice.reset(new short[samples]);
    int next = 0;
    for (const QString& path : files) {
        DcmFileFormat file;
        if (file.loadFile(OFFilename(QFile::encodeName(path).constData())).bad())
            return false;
        DcmDataset* ds = file.getDataset();
        if (form.compressed && ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
            return false;
        const Uint16* pixels = nullptr;
        unsigned long count = 0;
        if (ds->findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() || !pixels)
            return false;
        for (unsigned long at = 0; at + samples <= count && next < slices; at += samples)
            std::memcpy(volume[static_cast<std::size_t>(next++)].get(), pixels + at, samples * 2);
    }
    return next == slices;
}

bool Measure(const QString& folder, const Form& form, int columns, int rows, int slices, int runs)
{
    CWorkerThreadDicomRead reader;
    CStudyInfo info;
    reader.m_szStudyFolder = folder;
    reader.m_bShowLoadPreview = false;
    reader.LoadDICOMHeaders(&info, false, false);
    if (reader.m_nSliceCount != slices) {
        std::fprintf(stderr, "%s: the scan found %d of %d slices\n", form.name, reader.m_nSliceCount, slices);
        return false;
    }
    const std::size_t samples = static_cast<std::size_t>(columns) * rows;
    std::vector<double> ours;
    std::vector<double> plain;
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up (and the page cache)
        theApp.FreeVolumeSlices();
        auto t0 = std::chrono::steady_clock::now();
        if (!reader.LoadSlices(false) || theApp.GetVolumeState() != VOLUME_STATE_LOADED) {
            std::fprintf(stderr, "%s: the load failed\n", form.name);
            return false;
        }
        const double oursMs = MillisecondsSince(t0);
        theApp.FreeVolumeSlices();
        t0 = std::chrono::steady_clock::now();
        if (!PlainLoad(*reader.m_paFiles, form, samples, slices)) {
            std::fprintf(stderr, "%s: the plain loop failed\n", form.name);
            return false;
        }
        const double plainMs = MillisecondsSince(t0);
        if (run > 0) {
            ours.push_back(oursMs);
            plain.push_back(plainMs);
        }
    }
    const double oursMs = Median(ours);
    const double plainMs = Median(plain);
    std::printf("slice load %s %d slices: %.1f ms\n", form.name, slices, oursMs);
    std::printf("dcmtk read loop %s %d slices: %.1f ms\n", form.name, slices, plainMs);
    std::printf("ratio slice load %s %d slices: %.3f\n", form.name, slices, oursMs / plainMs);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int slices = std::min(Argument(argc, argv, 3, 400), kSliceOrderRows);
    const int runs = Argument(argc, argv, 4, 5);

    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    DJDecoderRegistration::registerCodecs();
    const Form forms[] = {
        {"uncompressed", false, false},
        {"jpeg-lossless", true, false},
        {"multi-frame", false, true},
    };
    for (const Form& form : forms) {
        const QString folder = WriteStudy(root.path() + QStringLiteral("/ImageRoot"), form, columns, rows, slices);
        if (folder.isEmpty() || !Measure(folder, form, columns, rows, slices, runs))
            return 1;
        QDir(folder).removeRecursively();
    }
    theApp.FreeVolumeSlices();
    DJDecoderRegistration::cleanup();
    return 0;
}
