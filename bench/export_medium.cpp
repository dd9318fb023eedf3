// Speed of writing the export medium into a folder (the folder road: the study's files linked into the staging folder,
// the conversion writing each anew, the move into place) for a study kept in its own form, against a plain DCMTK loop
// over the same files (load each file, save it) and against `cp -r` of the study folder, in the same run.
//
// Usage: export_medium [columns rows [runs [slices]]]
// Defaults: a 512 x 512 x 400 head phantom stored as JPEG-lossless slices, 3 timed runs after one warm-up; each figure
// is the median. Every run writes into an empty destination (emptying it is not timed). Goal: the export within
// 1.2 x the plain loop.

#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "export/formats/ExportMedium.h"
#include "platform/Places.h"
#include "platform/dicom/DicomCodecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdio>

namespace {

using vx::bench::Argument;
using vx::bench::MedianMs;

vx::bench::FailureNote Failed("export_medium");

// The plain loop: every file loaded whole and saved in its own syntax into the destination.
void PlainLoop(const QStringList& files, const QString& destination)
{
    for (const QString& path : files) {
        DcmFileFormat file;
        if (file.loadFile(QFile::encodeName(path).constData()).bad() || file.loadAllDataIntoMemory().bad())
            return Failed("a file does not load");
        const QString target = destination + u'/' + QFileInfo(path).fileName();
        if (file.saveFile(QFile::encodeName(target).constData(), file.getDataset()->getOriginalXfer(),
                          EET_ExplicitLength)
                .bad())
            return Failed("a file cannot be saved");
    }
}

void Empty(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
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
                                                                              QStringLiteral("MEDIUM")));
    if (study.isEmpty())
        return 1;
    const QString destination = root.path() + QStringLiteral("/medium");
    const QString plain = root.path() + QStringLiteral("/plain");
    const QString copy = root.path() + QStringLiteral("/copy");
    const QString startFile = root.path() + QStringLiteral("/autorun.sh");
    {
        QFile start(startFile);
        if (!start.open(QIODevice::WriteOnly) || start.write("#!/bin/sh\n") < 0)
            return 1;
    }

    ExportMediumInputs in;
    in.studies = {study};
    in.destination = destination;
    in.programPath = vx::Places::ExecutablePath();
    in.startFilePath = startFile;
    in.convert = [](const QString& folder) {
        ExportConversionInputs c;
        c.studyFolder = folder;
        c.singleFile = false;   // the study's own form: one JPEG-lossless file per slice
        c.compressed = true;
        c.windowWidth = 4000;
        c.windowCentre = 1000;
        return ConvertExportedStudy(c);
    };
    const double exportMs = MedianMs(
        runs,
        [&] {
            const ExportMediumResult result = ExportMediumToFolder(in);
            if (result.status != ExportMediumStatus::Done)
                Failed("the export failed");
        },
        [&] { Empty(destination); });

    // The same road without the conversion: what the copies and the move into place cost.
    ExportMediumInputs copyOnly = in;
    copyOnly.convert = nullptr;
    const double copyOnlyMs = MedianMs(
        runs,
        [&] {
            if (ExportMediumToFolder(copyOnly).status != ExportMediumStatus::Done)
                Failed("the export without conversion failed");
        },
        [&] { Empty(destination); });

    const QStringList files = [&] {
        QStringList out;
        for (const QString& f : QDir(study).entryList({QStringLiteral("*.dcm")}, QDir::Files))
            out << study + u'/' + f;
        return out;
    }();
    const double loopMs = MedianMs(runs, [&] { PlainLoop(files, plain); }, [&] { Empty(plain); });
    const double cpMs = MedianMs(
        runs,
        [&] {
            if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), study, copy}) != 0)
                Failed("cp -r failed");
        },
        [&] { QDir(copy).removeRecursively(); });
    if (Failed.Any())
        return 1;
    std::printf("export medium %d files: %.1f ms\n", static_cast<int>(files.size()), exportMs);
    std::printf("export medium files per second: %.1f\n", files.size() * 1000.0 / exportMs);
    std::printf("export medium without conversion: %.1f ms\n", copyOnlyMs);
    std::printf("dcmtk load and save loop: %.1f ms\n", loopMs);
    std::printf("cp -r: %.1f ms\n", cpMs);
    std::printf("ratio export/dcmtk loop: %.3f (goal 1.2)\n", exportMs / loopMs);
    std::printf("ratio export/cp -r: %.3f\n", exportMs / cpMs);
    return 0;
}
