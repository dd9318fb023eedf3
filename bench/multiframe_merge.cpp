// Speed of the merge of single-frame files into one multi-frame file (native and JPEG lossless), against `cat` of the
// same files into one file and against a plain DCMTK loop (load each file, write one multi-frame file: the frames'
// samples as one Pixel Data value, or their fragments through a pixel sequence).
//
// Usage: multiframe_merge [columns rows [runs [slices]]]
// Defaults: 512 x 512 slices, 5 timed runs after one warm-up, 400 slices; each figure is the median. Goals: within
// 1.5 x the time of cat for native files, no slower than the plain DCMTK loop. The studies are written once by the
// study generator into a temporary folder and removed at the end.

#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "export/formats/MultiFrameFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using vx::bench::Argument;
using vx::bench::MedianMs;

vx::bench::FailureNote Failed("multiframe_merge");

void Cat(const QStringList& files, const QString& out)
{
    QProcess cat;
    cat.setStandardOutputFile(out, QIODevice::Truncate);
    cat.start(QStringLiteral("cat"), files);
    if (!cat.waitForFinished(-1) || cat.exitCode() != 0)
        Failed("cat failed");
}

// The plain toolkit loop: every file loaded whole, the first one's data set taking the frames.
void DcmtkLoop(const QStringList& files, const QString& out, bool compressed)
{
    DcmFileFormat first;
    if (first.loadFile(QFile::encodeName(files.first()).constData()).bad())
        return Failed("a file does not load");
    DcmDataset* target = first.getDataset();
    const E_TransferSyntax xfer = target->getOriginalXfer();
    std::vector<Uint16> samples;
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));   // the empty offset table
    for (const QString& path : files) {
        DcmFileFormat file;
        if (file.loadFile(QFile::encodeName(path).constData()).bad())
            return Failed("a file does not load");
        DcmDataset* ds = file.getDataset();
        DcmElement* element = nullptr;
        if (ds->findAndGetElement(DCM_PixelData, element).bad())
            return Failed("a file has no pixel data");
        if (!compressed) {
            Uint16* words = nullptr;
            if (element->getUint16Array(words).bad())
                return Failed("no samples");
            samples.insert(samples.end(), words, words + element->getLength() / 2);
            continue;
        }
        DcmPixelSequence* fragments = nullptr;
        if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad())
            return Failed("no fragments");
        for (unsigned long i = 1; i < fragments->card(); ++i) {
            DcmPixelItem* item = nullptr;
            Uint8* bytes = nullptr;
            if (fragments->getItem(item, i).bad() || item->getUint8Array(bytes).bad())
                return Failed("a fragment cannot be read");
            auto* copy = new DcmPixelItem(DCM_PixelItemTag);
            copy->putUint8Array(bytes, item->getLength());
            sequence->insert(copy);
        }
    }
    target->putAndInsertString(DCM_NumberOfFrames, QByteArray::number(files.size()).constData());
    if (!compressed) {
        delete sequence;
        target->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    } else {
        auto* pixels = new DcmPixelData(DCM_PixelData);
        pixels->putOriginalRepresentation(xfer, nullptr, sequence);
        target->insert(pixels, true);
    }
    if (first.saveFile(QFile::encodeName(out).constData(), xfer, EET_ExplicitLength).bad())
        Failed("the multi-frame file cannot be saved");
}

bool Measure(const QStringList& files, const QString& outFolder, bool compressed, int runs)
{
    const char* kind = compressed ? "JPEG lossless" : "native";
    const QString ours = outFolder + QStringLiteral("/merged.dcm");
    const QString plain = outFolder + QStringLiteral("/plain.dcm");
    const QString catted = outFolder + QStringLiteral("/cat.bin");
    const int count = static_cast<int>(files.size());
    const double mergeMs = MedianMs(
        runs, [&] { if (WriteMultiFrameFile(files, ours, compressed) != 0) Failed("the merge failed"); },
        [&] { QFile::remove(ours); });
    const double catMs = MedianMs(runs, [&] { Cat(files, catted); });
    const double loopMs = MedianMs(runs, [&] { DcmtkLoop(files, plain, compressed); });
    if (Failed.Any())
        return false;
    std::printf("merge %s %d files: %.1f ms\n", kind, count, mergeMs);
    std::printf("cat %s %d files: %.1f ms\n", kind, count, catMs);
    std::printf("dcmtk loop %s %d files: %.1f ms\n", kind, count, loopMs);
    std::printf("ratio merge/cat %s: %.3f\n", kind, mergeMs / catMs);
    std::printf("ratio merge/dcmtk loop %s: %.3f\n", kind, mergeMs / loopMs);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int runs = Argument(argc, argv, 3, 5);
    const int slices = Argument(argc, argv, 4, 400);

    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    DJDecoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs();
    for (bool compressed : {false, true}) {
        vx::studygen::StudySpec spec = vx::bench::RampStudySpec(
            columns, rows, slices, compressed ? QStringLiteral("MERGEJ") : QStringLiteral("MERGEN"));
        spec.compressed = compressed;
        vx::studygen::WrittenStudy written;
        QDir().mkpath(root.path() + QStringLiteral("/ImageRoot"));
        if (vx::studygen::WriteStudy(spec, root.path() + QStringLiteral("/ImageRoot"), &written).isEmpty()) {
            std::fprintf(stderr, "writing the study failed: %s\n", qPrintable(written.error));
            return 1;
        }
        const QString out = root.path() + QStringLiteral("/out");
        QDir().mkpath(out);
        if (!Measure(written.sliceFiles, out, compressed, runs))
            return 1;
    }
    DJEncoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
    return 0;
}
