// Speed of the study reader's header scan (folder listing, DICOM file test, header load with the 4096-byte read
// limit, maker test and checksum, consistency checks, slice table, summary cache) against a plain DCMTK loadFile loop
// over the same files with the same read limit, for studies of 400 and 2000 slices.
//
// Usage: study_scan [columns rows [runs [slice counts...]]]
// Defaults: 512 x 512 slices, 7 timed runs after one warm-up, studies of 400 and 2000 slices; each figure is the
// median. The studies are written once by the study generator into a temporary folder and removed at the end.

#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vx::bench::Argument;
using vx::bench::Median;
using vx::bench::MillisecondsSince;

// A study of `slices` slices in the maker's form (JPEG lossless slices, as the scanner's software writes them),
// written through the study generator; returns the study folder or an empty text.
QString WriteStudy(const QString& imageRoot, int columns, int rows, int slices)
{
    // The header scan does not look at the samples.
    return vx::bench::WriteBenchStudy(
        imageRoot, vx::bench::RampStudySpec(columns, rows, slices, QStringLiteral("BENCH%1").arg(slices)));
}

bool Measure(const QString& folder, int slices, int runs)
{
    QStringList files;
    CWorkerThreadDicomRead::ListDICOMFiles(folder, false, files);
    std::vector<double> scan;
    std::vector<double> plain;
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up
        auto t0 = std::chrono::steady_clock::now();
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.LoadDICOMHeaders(&info, false, false);
        const double scanMs = MillisecondsSince(t0);
        if (reader.m_nSliceCount != slices) {
            std::fprintf(stderr, "the scan found %d of %d slices\n", reader.m_nSliceCount, slices);
            return false;
        }
        t0 = std::chrono::steady_clock::now();
        for (const QString& path : files) {
            DcmFileFormat file;
            if (file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).bad()) {
                std::fprintf(stderr, "loadFile failed: %s\n", qPrintable(path));
                return false;
            }
        }
        const double plainMs = MillisecondsSince(t0);
        if (run > 0) {
            scan.push_back(scanMs);
            plain.push_back(plainMs);
        }
    }
    const double scanMedian = Median(scan);
    const double plainMedian = Median(plain);
    std::printf("header scan %d files: %.1f ms\n", slices, scanMedian);
    std::printf("dcmtk loadFile loop %d files: %.1f ms\n", slices, plainMedian);
    std::printf("ratio header scan %d files: %.3f\n", slices, scanMedian / plainMedian);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int runs = Argument(argc, argv, 3, 7);
    std::vector<int> counts;
    for (int i = 4; i < argc; ++i)
        if (const int n = std::atoi(argv[i]); n > 0 && n <= kSliceOrderRows)
            counts.push_back(n);
    if (counts.empty())
        counts = {400, 2000};

    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    // The program registers the JPEG decoders at start-up; the scan decodes the last slice.
    DJDecoderRegistration::registerCodecs();
    for (int slices : counts) {
        const QString folder = WriteStudy(root.path() + QStringLiteral("/ImageRoot"), columns, rows, slices);
        if (folder.isEmpty() || !Measure(folder, slices, runs))
            return 1;
    }
    DJDecoderRegistration::cleanup();
    return 0;
}
