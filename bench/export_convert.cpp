// Speed of the conversion of an exported study's copy into each form the user can choose, against a plain DCMTK loop
// over the same files (load each file, change its representation, save it) and against `cp -r` of the study.
//
// Usage: export_convert [columns rows [runs [slices]]]
// Defaults: a 512 x 512 x 400 head phantom stored as JPEG-lossless slices, 3 timed runs after one warm-up; each figure
// is the median. Every run converts a fresh copy (the copy is not timed). Per form: the time, files per second and
// the bytes of the converted study. Goals: re-coding within 1.15 x the plain loop; a stamping-only conversion (the
// study already in the chosen form) within 1.2 x the plain loop's load and save.

#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "export/formats/ExportConversion.h"
#include "platform/dicom/DicomCodecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>

#include <cstdio>

namespace {

using vx::bench::Argument;
using vx::bench::MedianMs;

vx::bench::FailureNote Failed("export_convert");

void CopyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to}) != 0)
        Failed("cp -r failed");
}

qint64 FolderBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, {QStringLiteral("*.dcm"), QStringLiteral("*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().endsWith(QStringLiteral(".bin")))
            bytes += it.fileInfo().size();
    }
    return bytes;
}

// The plain loop: every file loaded, re-coded (when a syntax is given) and saved beside the original.
void PlainLoop(const QStringList& files, E_TransferSyntax xfer, const DcmRepresentationParameter* parameter,
               bool recode)
{
    for (const QString& path : files) {
        DcmFileFormat file;
        if (file.loadFile(QFile::encodeName(path).constData()).bad() || file.loadAllDataIntoMemory().bad())
            return Failed("a file does not load");
        DcmDataset* ds = file.getDataset();
        const E_TransferSyntax target = recode ? xfer : ds->getOriginalXfer();
        if (recode && (ds->chooseRepresentation(xfer, parameter).bad() || !ds->canWriteXfer(xfer)))
            return Failed("a file cannot be re-coded");
        if (file.saveFile(QFile::encodeName(path + QStringLiteral("2")).constData(), target, EET_ExplicitLength)
                .bad())
            return Failed("a file cannot be saved");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int runs = Argument(argc, argv, 3, 3);
    const int slices = Argument(argc, argv, 4, 400);

    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    vx::dicom::RegisterDicomCodecs();
    const QString study = vx::bench::WriteBenchStudy(root.path() + QStringLiteral("/ImageRoot"),
                                                     vx::bench::HeadStudySpec(columns, rows, slices,
                                                                              QStringLiteral("CONVERT")));
    if (study.isEmpty())
        return 1;
    const QString copy = root.path() + QStringLiteral("/copy");
    const QString plainCopy = root.path() + QStringLiteral("/plain");

    const double cpMs = MedianMs(runs, [&] { CopyTree(study, copy); });
    std::printf("cp -r %d files: %.1f ms\n", slices, cpMs);

    const DJ_RPLossless lossless(1, 0);
    const DJ_RPLossy lossy(25);
    struct Form {
        const char* name;
        bool singleFile, compressed, useLossy;
        E_TransferSyntax xfer;
        const DcmRepresentationParameter* parameter;
        bool recode;   // the JPEG-lossless source changes its syntax
    };
    const Form forms[] = {
        {"files, lossless (stamping only)", false, true, false, EXS_JPEGProcess14SV1, &lossless, false},
        {"files, uncompressed", false, false, false, EXS_LittleEndianExplicit, nullptr, true},
        {"files, lossy", false, true, true, EXS_JPEGProcess2_4, &lossy, true},
        {"one file, lossless", true, true, false, EXS_JPEGProcess14SV1, &lossless, false},
        {"one file, uncompressed", true, false, false, EXS_LittleEndianExplicit, nullptr, true},
    };
    for (const Form& form : forms) {
        ExportConversionInputs in;
        in.studyFolder = copy;
        in.singleFile = form.singleFile;
        in.compressed = form.compressed;
        in.useLossy = form.useLossy;
        in.windowWidth = 4000;
        in.windowCentre = 1000;
        qint64 bytes = 0;
        const double ms = MedianMs(
            runs,
            [&] {
                const ExportConversionResult result = ConvertExportedStudy(in);
                if (!result.Succeeded())
                    Failed("a conversion failed");
                bytes = FolderBytes(copy);
            },
            [&] { CopyTree(study, copy); });
        QStringList files;
        const double loopMs = MedianMs(
            runs, [&] { PlainLoop(files, form.xfer, form.parameter, form.recode); },
            [&] {
                CopyTree(study, plainCopy);
                files.clear();
                for (const QString& f : QDir(plainCopy).entryList({QStringLiteral("*.dcm")}, QDir::Files))
                    files.append(plainCopy + QLatin1Char('/') + f);
            });
        if (Failed.Any())
            return 1;
        std::printf("convert %s: %.1f ms\n", form.name, ms);
        std::printf("convert %s files per second: %.1f\n", form.name, slices * 1000.0 / ms);
        std::printf("convert %s bytes written: %lld bytes\n", form.name, static_cast<long long>(bytes));
        std::printf("dcmtk loop %s: %.1f ms\n", form.name, loopMs);
        std::printf("ratio convert/dcmtk loop %s: %.3f\n", form.name, ms / loopMs);
        std::printf("ratio convert/cp -r %s: %.3f\n", form.name, ms / cpMs);
    }
    return 0;
}
