// Speed of the slice loader (the pixel data of a scanned study into the application's volume, with the value pass)
// against a plain DCMTK loop that decodes the same files straight into a preallocated block (each file opened as the
// loader opens it, its frame fetched into its slice, the intercept added and floored), on 1 thread and on every core
// for both. Studies: the noisy head phantom stored uncompressed, as JPEG lossless slices and as one multi-frame file
// of uncompressed frames (its frames shared among the threads on both sides, each thread reading the file for itself).
//
// Our loads start on fresh memory (the volume's block given back to the system first) and print their minor page
// faults; a load into the block kept from the load before is timed as well, and so is fresh memory alone (a block of
// the volume's size from the system with its pages made present, no decoding), the part of a fresh load that the
// plain loop's block, touched beforehand, does not pay. The plain loop also runs into a block preallocated with new[]
// and never touched, so that it starts on fresh memory as our loads do. After every run the volume is compared
// with the plain loop's block, sample by sample: a difference ends the benchmark with exit code 1.
//
// Usage: study_load [columns rows [slices [runs]]]
// Defaults: 512 x 512 slices, 400 slices, 5 timed runs after one warm-up; each figure is the median. The studies are
// written once by the study generator into a temporary folder and removed at the end.

#include "app/VexaLumoraApp.h"
#include "bench/BenchImages.h"
#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "platform/LargeBlock.h"
#include "platform/WorkerPool.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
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
    vx::studygen::StudySpec spec = vx::bench::HeadStudySpec(
        columns, rows, slices, QStringLiteral("BENCH%1%2").arg(form.compressed).arg(form.multiFrame));
    spec.rescaleIntercept = -1024;
    spec.compressed = form.compressed;
    spec.multiFrame = form.multiFrame;
    return vx::bench::WriteBenchStudy(imageRoot, spec);
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One frame of an opened file straight into `out`, then the intercept added (wrapping in 16 bits) and the floors of
// the value scale applied.
bool DecodeInto(DcmDataset* ds, Uint32 frame, short* out, std::size_t samples, DcmFileCache* cache)
{
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return false;
    auto* pixels = static_cast<DcmPixelData*>(element);
    Uint32 start = 0;
    OFString colour;
    if (pixels->getUncompressedFrame(ds, frame, start, out, static_cast<Uint32>(samples * 2), colour, cache).bad())
        return false;
    Float64 intercept = 0;
    ds->findAndGetFloat64(DCM_RescaleIntercept, intercept);
    const auto add = static_cast<short>(std::trunc(intercept));
    for (std::size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<short>(static_cast<unsigned short>(out[i]) + static_cast<unsigned short>(add));
        out[i] = v < -20000 ? short(32767) : (v < -1000 ? short(-1000) : v);
    }
    return true;
}

bool Open(const QString& path, DcmFileFormat& file)
{
    return file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).good();
}

// The plain loop: the files (row r of the slice table into slice r) shared among `threads` threads, or the frames of
// the one multi-frame file (frame f into slice f), each thread with its own opening of the file.
bool PlainLoad(const CWorkerThreadDicomRead& reader, const Form& form, short* block, std::size_t samples, int slices,
               int threads)
{
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        if (form.multiFrame) {
            DcmFileFormat file;
            DcmFileCache cache;
            bool opened = false;
            for (int f = next++; f < slices; f = next++) {
                if (!opened && !Open(reader.m_paFiles->at(0), file)) {
                    ok = false;
                    return;
                }
                opened = true;
                if (!DecodeInto(file.getDataset(), Uint32(f), block + samples * f, samples, &cache))
                    ok = false;
            }
            return;
        }
        for (int r = next++; r < slices; r = next++) {
            DcmFileFormat file;
            if (!Open(reader.m_paFiles->at(reader.m_pSliceOrder[r].nIndex), file)
                || !DecodeInto(file.getDataset(), 0, block + samples * r, samples, nullptr))
                ok = false;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    return ok;
}

// Our volume against the plain loop's block: the number of differing samples and the largest difference.
bool Compare(const short* block, std::size_t samples, int slices, const char* what)
{
    long differing = 0;
    int largest = 0;
    short** volume = theApp.m_ppSlices;
    for (int z = 0; z < slices; ++z) {
        for (std::size_t i = 0; i < samples; ++i) {
            const int d = std::abs(volume[z][i] - block[samples * z + i]);
            differing += d != 0;
            largest = std::max(largest, d);
        }
    }
    if (differing != 0) {
        std::printf("check %s: FAILED, %ld samples differ from the dcmtk decode loop, largest difference %d\n", what,
                    differing, largest);
        return false;
    }
    return true;
}

// The plain loop into a block preallocated with new[] and never touched: its pages come fresh from the system while
// the loop writes into them, as the loader's do. Its samples are compared with the touched block's.
bool PlainLoadIntoFreshBlock(const CWorkerThreadDicomRead& reader, const Form& form, const std::vector<short>& touched,
                             std::size_t samples, int slices, int threads, double& ms, long& faults)
{
    const std::unique_ptr<short[]> fresh(new (std::nothrow) short[samples * static_cast<std::size_t>(slices)]);
    if (!fresh)
        return false;
    const long before = MinorFaults();
    const auto t0 = std::chrono::steady_clock::now();
    if (!PlainLoad(reader, form, fresh.get(), samples, slices, threads))
        return false;
    ms = MillisecondsSince(t0);
    faults = MinorFaults() - before;
    return std::equal(touched.begin(), touched.end(), fresh.get());
}

// New memory alone, without any decoding: a block of `bytes` from the system, every page made present on `threads`
// threads in runs of 2 MiB (as the loader does), given back; the time from asking for it to having it.
double FreshMemoryMs(std::size_t bytes, int threads)
{
    vx::LargeBlock block;
    const auto t0 = std::chrono::steady_clock::now();
    char* data = static_cast<char*>(block.Obtain(bytes));
    if (!data)
        return 0;
    constexpr std::size_t kRun = std::size_t{2} << 20;
    const int runs = static_cast<int>((bytes + kRun - 1) / kRun);
    vx::WorkerPool::Shared().ForEach(runs, threads, [&](int run, int) {
        const std::size_t at = kRun * static_cast<std::size_t>(run);
        vx::TouchPages(data + at, std::min(kRun, bytes - at));
    });
    return MillisecondsSince(t0);
}

// Gives the volume's block back to the system, so that the next load starts on fresh memory.
void DropVolumeBlock()
{
    theApp.AllocVolumeSlices(1, 1, 1);   // a block of another size replaces it
    theApp.FreeVolumeSlices();
}

bool Measure(const QString& folder, const Form& form, int columns, int rows, int slices, int runs, int cores)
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
    std::vector<short> block(samples * slices, 0);   // preallocated and touched once
    const int counts[2] = {1, cores};
    std::vector<double> fresh[2], plain[2], plainFresh[2], reused, memoryAlone[2];
    std::vector<double> faults[2], plainFreshFaults[2];
    auto load = [&](int threads) {
        reader.m_nDecodeThreads = threads;
        return reader.LoadSlices(false) && theApp.GetVolumeState() == VOLUME_STATE_LOADED;
    };
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up (and the page cache)
        for (int c = 0; c < 2; ++c) {
            DropVolumeBlock();
            const long before = MinorFaults();
            auto t0 = std::chrono::steady_clock::now();
            if (!load(counts[c])) {
                std::fprintf(stderr, "%s: the load failed\n", form.name);
                return false;
            }
            const double ms = MillisecondsSince(t0);
            const long faulted = MinorFaults() - before;
            t0 = std::chrono::steady_clock::now();
            if (!PlainLoad(reader, form, block.data(), samples, slices, counts[c])) {
                std::fprintf(stderr, "%s: the plain loop failed\n", form.name);
                return false;
            }
            const double plainMs = MillisecondsSince(t0);
            if (!Compare(block.data(), samples, slices, form.name))
                return false;
            double plainFreshMs = 0;
            long plainFaulted = 0;
            if (!PlainLoadIntoFreshBlock(reader, form, block, samples, slices, counts[c], plainFreshMs, plainFaulted)) {
                std::printf("check %s: FAILED, the dcmtk decode loop into a fresh block failed or differs\n", form.name);
                return false;
            }
            if (run > 0) {
                fresh[c].push_back(ms);
                faults[c].push_back(static_cast<double>(faulted));
                plain[c].push_back(plainMs);
                plainFresh[c].push_back(plainFreshMs);
                plainFreshFaults[c].push_back(static_cast<double>(plainFaulted));
            }
        }
        // Into the block the last load left.
        auto t0 = std::chrono::steady_clock::now();
        if (!load(cores))
            return false;
        if (run > 0)
            reused.push_back(MillisecondsSince(t0));
        for (int c = 0; c < 2 && run > 0; ++c)
            memoryAlone[c].push_back(FreshMemoryMs(samples * slices * sizeof(short), counts[c]));
    }
    for (int c = 0; c < 2; ++c) {
        const int threads = counts[c];
        std::printf("slice load %s %d slices fresh memory %d threads: %.1f ms\n", form.name, slices, threads,
                    Median(fresh[c]));
        std::printf("minor page faults per slice load %s %d slices fresh memory %d threads: %.0f faults\n", form.name,
                    slices, threads, Median(faults[c]));
        std::printf("dcmtk decode loop into a preallocated block %s %d slices %d threads: %.1f ms\n", form.name, slices,
                    threads, Median(plain[c]));
        std::printf("ratio slice load %s %d slices fresh memory %d threads / dcmtk decode loop %d threads: %.3f\n",
                    form.name, slices, threads, threads, Median(fresh[c]) / Median(plain[c]));
        std::printf("fresh memory alone for %d slices (no decoding) %d threads: %.1f ms\n", slices, threads,
                    Median(memoryAlone[c]));
        std::printf("dcmtk decode loop into a fresh untouched new[] block %s %d slices %d threads: %.1f ms, %.0f faults\n",
                    form.name, slices, threads, Median(plainFresh[c]), Median(plainFreshFaults[c]));
        std::printf("ratio slice load %s %d slices fresh memory %d threads / dcmtk decode loop into a fresh block %d "
                    "threads: %.3f\n",
                    form.name, slices, threads, threads, Median(fresh[c]) / Median(plainFresh[c]));
    }
    std::printf("slice load %s %d slices reused block %d threads: %.1f ms\n", form.name, slices, cores,
                Median(reused));
    std::printf("ratio slice load %s %d slices %d threads / 1 thread: %.3f\n", form.name, slices, cores,
                Median(fresh[1]) / Median(fresh[0]));
    std::printf("check %s: every load equal to the dcmtk decode loop, sample by sample\n", form.name);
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
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    DJDecoderRegistration::registerCodecs();
    const Form forms[] = {
        {"uncompressed", false, false},
        {"jpeg-lossless", true, false},
        {"multi-frame", false, true},
    };
    int status = 0;
    for (const Form& form : forms) {
        const QString folder = WriteStudy(root.path() + QStringLiteral("/ImageRoot"), form, columns, rows, slices);
        if (folder.isEmpty() || !Measure(folder, form, columns, rows, slices, runs, cores))
            status = 1;
        QDir(folder).removeRecursively();
        if (status != 0)
            break;
    }
    theApp.FreeVolumeSlices();
    DJDecoderRegistration::cleanup();
    return status;
}
