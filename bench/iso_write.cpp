// Speed of burning the export medium into an ISO image file: the burning library (libisofs builds the Joliet and Rock
// Ridge image, libburn writes it through its "stdio:" pseudo-drive into "<name>.part", renamed when complete) against
// xorriso writing the same tree with the same name extensions
// ("xorriso -outdev stdio:<file> -joliet on -rockridge on -map <tree> / -commit"), timed in turn on every run.
// Both images must list the study's files (xorriso -find); a missing file ends the benchmark with exit code 1.
//
// Usage: iso_write [columns rows slices [runs]]
// Defaults: a 512 x 512 x 400 study, 3 timed runs after one warm-up; each figure is the median.

#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "export/formats/DiscRoad.h"
#include "platform/Process.h"
#include "platform/Sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

using vx::bench::Argument;

bool RunXorriso(const QString& xorriso, const QString& tree, const QString& image)
{
    QProcess process;
    process.start(xorriso, {QStringLiteral("-outdev"), QStringLiteral("stdio:") + image, QStringLiteral("-joliet"),
                            QStringLiteral("on"), QStringLiteral("-rockridge"), QStringLiteral("on"),
                            QStringLiteral("-map"), tree, QStringLiteral("/"), QStringLiteral("-commit")});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Number of files in the image (xorriso -find ... -type f), -1 when it cannot be read.
int FilesInImage(const QString& xorriso, const QString& image)
{
    QProcess process;
    process.start(xorriso, {QStringLiteral("-indev"), QStringLiteral("stdio:") + image, QStringLiteral("-find"),
                            QStringLiteral("/"), QStringLiteral("-type"), QStringLiteral("f")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    int files = 0;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        files += line.startsWith('\'') ? 1 : 0;
    return files;
}

int CountFiles(const QString& folder)
{
    int files = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        files += entry.isDir() && !entry.isSymLink() ? CountFiles(entry.filePath()) : 1;
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    const int columns = Argument(argc, argv, 1, 512), rows = Argument(argc, argv, 2, 512);
    const int slices = Argument(argc, argv, 3, 400), runs = Argument(argc, argv, 4, 3);
    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root) || columns < 1 || rows < 1 || slices < 1 || runs < 1) {
        std::fprintf(stderr, "usage: iso_write [columns rows slices [runs]]\n");
        return 2;
    }
    qputenv("TMPDIR", root.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QString xorriso = QStandardPaths::findExecutable(QStringLiteral("xorriso"));
    if (xorriso.isEmpty()) {
        std::fprintf(stderr, "iso_write: xorriso is not installed\n");
        return 2;
    }
    vx::bench::FailureNote fail("iso_write");

    // The medium tree: the study in its place below the medium root, with a program file and the start file.
    const QString study =
        vx::bench::WriteBenchStudy(root.path() + QStringLiteral("/ImageRoot"),
                                   vx::bench::RampStudySpec(columns, rows, slices, QStringLiteral("BENCH")));
    if (study.isEmpty())
        return 1;
    const QString bin = root.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile program(bin + QStringLiteral("/Lumora"));
    program.open(QIODevice::WriteOnly);
    program.write(QByteArray(8 << 20, 'P'));
    program.close();
    QFile start(bin + QStringLiteral("/autorun.sh"));
    start.open(QIODevice::WriteOnly);
    start.write("#!/bin/sh\nexec ./Lumora\n");
    start.close();
    const QString tree = root.path() + QStringLiteral("/medium");
    QDir().mkpath(tree);
    ExportMediumInputs inputs;
    inputs.studies = {study};
    inputs.destination = tree;
    inputs.programPath = bin + QStringLiteral("/Lumora");
    inputs.startFilePath = bin + QStringLiteral("/autorun.sh");
    const ExportMediumResult built = ExportMediumToFolder(inputs);
    if (built.status != ExportMediumStatus::Done) {
        std::fprintf(stderr, "iso_write: the medium tree was not built: %s\n", qPrintable(built.failure));
        return 1;
    }
    const int treeFiles = CountFiles(tree);

    const QString ours = root.path() + QStringLiteral("/ours.iso");
    const QString theirs = root.path() + QStringLiteral("/xorriso.iso");
    BurnLibraryOptions options;
    options.scanDrives = false;
    std::unique_ptr<IBurnLibrary> library = CreateLibburnBurnLibrary(options);
    library->SelectDevice(library->GetDeviceCount() - 1);
    library->SetImageFile(ours);

    std::vector<double> callbacksPerSecond;
    const auto burnOurs = [&] {
        QFile::remove(ours);
        InsertDiscMedium(*library, tree, built);
        std::atomic<int> callbacks{0};
        const auto begin = std::chrono::steady_clock::now();
        const DiscBurnOutcome outcome = BurnDiscMedium(*library, QStringLiteral("VexaLumora Data CD"),
                                                       [&](double, double) { return ++callbacks, 0; });
        const double seconds = vx::bench::MillisecondsSince(begin) / 1000.0;
        if (!outcome.succeeded)
            fail(qPrintable(QStringLiteral("our burn failed: ") + outcome.errorText));
        callbacksPerSecond.push_back(seconds > 0 ? callbacks / seconds : 0);
    };
    const auto burnXorriso = [&] {
        QFile::remove(theirs);
        if (!RunXorriso(xorriso, tree, theirs))
            fail("xorriso failed");
    };
    const auto [oursMs, xorrisoMs] = vx::bench::MedianPairMs(runs, burnOurs, burnXorriso);

    if (FilesInImage(xorriso, ours) != treeFiles)
        fail("our image does not hold every file of the tree");
    if (FilesInImage(xorriso, theirs) != treeFiles)
        fail("xorriso's image does not hold every file of the tree");
    if (fail.Any())
        return 1;

    const double mb = static_cast<double>(QFileInfo(ours).size()) / (1024.0 * 1024.0);
    std::printf("image size: %.1f MB\n", mb);
    std::printf("burn to image: %.1f ms\n", oursMs);
    std::printf("xorriso to image: %.1f ms\n", xorrisoMs);
    std::printf("progress callbacks: %.1f per second\n", vx::bench::Median(callbacksPerSecond));
    std::printf("ratio burn to image: %.3f\n", oursMs / xorrisoMs);
    return 0;
}
