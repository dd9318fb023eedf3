// Speed of the DICOM import of another maker's series (files without extension): scan, grouping, checks, copy
// through the staging folder, the study reader's check and publishing, against what it cannot do without: copying
// the files (cp -r) plus a plain DCMTK loop reading every header with the 4096-byte read limit, in the same run.
//
// Usage: dicom_import [columns rows [runs [slices]]]
// Defaults: 512 x 512 slices, 5 timed runs after one warm-up, a series of 400 slices; each figure is the median.
// The series is written once by the study generator (maker "Acme", no header checksum, names without extension)
// into a temporary folder, which is removed at the end.

#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "export/formats/DicomImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <cstdio>

namespace {

using vx::bench::Argument;

struct CountingSink : IDicomImportSink {
    int finalCode = -1;
    QStringList failed;
    void PostStatus(int code, long) override { finalCode = code; }
    void EntryFailed(const QString& file, const QString& reason) override { failed << file + QStringLiteral(": ") + reason; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int runs = Argument(argc, argv, 3, 5);
    const int slices = Argument(argc, argv, 4, 400);

    QTemporaryDir temporary;
    if (!vx::bench::UseTemporaryRoot(temporary))
        return 1;
    DJDecoderRegistration::registerCodecs();
    vx::studygen::StudySpec spec = vx::bench::RampStudySpec(columns, rows, slices, QStringLiteral("FOREIGN"));
    spec.manufacturer = QStringLiteral("Acme");
    spec.checksum = vx::studygen::ChecksumKind::Missing;
    spec.compressed = false;
    const QString written = vx::bench::WriteBenchStudy(temporary.path() + QStringLiteral("/written"), spec);
    if (written.isEmpty())
        return 1;
    // The medium: the slices without extension, nothing else.
    const QString medium = temporary.path() + QStringLiteral("/medium/SERIES");
    QDir().mkpath(medium);
    QStringList files;
    for (const QString& name : QDir(written).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name)) {
        const QString to = medium + u'/' + QStringLiteral("IM%1").arg(files.size());
        if (!QFile::rename(written + u'/' + name, to))
            return 1;
        files << to;
    }
    const QString root = temporary.path() + QStringLiteral("/ImageRoot");
    const auto clear = [&] {
        QDir(root).removeRecursively();
        QDir(temporary.path() + QStringLiteral("/copy")).removeRecursively();
        QDir().mkpath(root);
    };

    bool ok = true;
    const double importMs = vx::bench::MedianMs(
        runs,
        [&] {
            CountingSink sink;
            DicomImportInputs in;
            in.sourceFolder = temporary.path() + QStringLiteral("/medium");
            in.targetRoot = root;
            in.entryPauseMs = 0;
            in.endPauseMs = 0;
            RunDicomImport(in, sink);
            if (sink.finalCode != IMPORT_STATUS_DONE) {
                std::fprintf(stderr, "the import failed: %s\n", qPrintable(sink.failed.join(u'\n')));
                ok = false;
            }
        },
        clear);
    const double copyMs = vx::bench::MedianMs(
        runs,
        [&] {
            if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), temporary.path() + QStringLiteral("/medium"),
                                                          temporary.path() + QStringLiteral("/copy")}) != 0)
                ok = false;
        },
        clear);
    const double headersMs = vx::bench::MedianMs(runs, [&] {
        for (const QString& path : files) {
            DcmFileFormat file;
            if (file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).bad())
                ok = false;
        }
    });
    clear();
    DJDecoderRegistration::cleanup();
    if (!ok)
        return 1;
    std::printf("import %d files: %.1f ms\n", slices, importMs);
    std::printf("cp -r %d files: %.1f ms\n", slices, copyMs);
    std::printf("dcmtk loadFile loop %d files: %.1f ms\n", slices, headersMs);
    std::printf("ratio import %d files: %.3f\n", slices, importMs / (copyMs + headersMs));
    return 0;
}
