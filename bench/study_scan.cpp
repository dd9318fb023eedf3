// Speed of the study reader's header scan (folder listing, DICOM file test, header load with the 4096-byte read
// limit, maker test and checksum, consistency checks, slice table, summary cache) against a plain DCMTK loadFile loop
// over the same files with the same read limit, for studies of 400 and 2000 slices.
//
// Usage: study_scan [columns rows [runs [slice counts...]]]
// Defaults: 512 x 512 slices, 7 timed runs after one warm-up, studies of 400 and 2000 slices; each figure is the
// median. The studies are written once by the study generator into a temporary folder and removed at the end.

#include "bench/BenchImages.h"
#include "tools/studygen/StudyWriter.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QDir>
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

// A study of `slices` slices in the maker's form (JPEG lossless slices, as the scanner's software writes them),
// written through the study generator; returns the study folder or an empty text.
QString WriteStudy(const QString& imageRoot, int columns, int rows, int slices)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = columns;
    spec.phantom.rows = rows;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = 0.3;
    spec.phantom.sliceSpacingMm = 0.3;
    // The header scan does not look at the samples: a plain ramp is made fastest.
    spec.phantom.kind = vx::studygen::PhantomKind::Ramp;
    spec.phantom.value = -1000;
    spec.phantom.noise = false;
    spec.patientId = QStringLiteral("BENCH%1").arg(slices);
    QDir().mkpath(imageRoot);
    vx::studygen::WrittenStudy written;
    const QString folder = vx::studygen::WriteStudy(spec, imageRoot, &written);
    if (folder.isEmpty())
        std::fprintf(stderr, "writing the study failed: %s\n", qPrintable(written.error));
    return folder;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        const double scanSeconds = SecondsSince(t0);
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
        const double plainSeconds = SecondsSince(t0);
        if (run > 0) {
            scan.push_back(scanSeconds * 1000.0);
            plain.push_back(plainSeconds * 1000.0);
        }
    }
    const double scanMs = Median(scan);
    const double plainMs = Median(plain);
    std::printf("header scan %d files: %.1f ms\n", slices, scanMs);
    std::printf("dcmtk loadFile loop %d files: %.1f ms\n", slices, plainMs);
    std::printf("ratio header scan %d files: %.3f\n", slices, scanMs / plainMs);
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
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // Keep the application and toolkit logs out of the user's folders.
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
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
