// The panoramic worker on the head phantom (512 x 512 x 400 voxels, 0.3125 mm in the slice, 0.25 mm slices): arch
// detection, the arch curve's sampling, the cache load, and the panoramic image of a 15 mm slab (MIP and mean,
// unrotated and rotated, 1 and 8 threads), set against the memory-bandwidth limit of the samples one image reads
// (columns x rows x samples per segment x 2 bytes moved by memcpy). Every image is compared with the projection of
// each pixel's segment on its own; the program exits non-zero when one differs.
//
// Usage: panoramic [columns rows slices voxel-mm slice-mm]
#include "BenchTiming.h"
#include "platform/LargeBlock.h"
#include "screens/implant/model/ArchDetection.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "tests/screens/PanoReference.h"
#include "tools/studygen/Phantom.h"
#include "volume/VolumeRotation.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace vx::pano;


// Runs one chain in which each stage feeds the next: phantom volume, arch detection, one computed
// and cached panoramic image, then the grid of timed images. The detected mandible goes into a
// shared state object, whose curve and panorama size the later stages read, so the stages cannot
// be reordered. The volume slices stay in one block that every stage reads through the same
// pointer list. Failing to get memory, find a mandible or cache the image ends the run early with
// 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vx::studygen::PhantomSpec spec;
    // The five sizes count only as a full set: with fewer than five arguments argc stays below 6
    // and every default applies, even to values that were given.
    spec.columns = argc >= 6 ? std::atoi(argv[1]) : 512;
    spec.rows = argc >= 6 ? std::atoi(argv[2]) : 512;
    spec.slices = argc >= 6 ? std::atoi(argv[3]) : 400;
    spec.voxelSizeMm = argc >= 6 ? std::atof(argv[4]) : 0.3125;
    spec.sliceSpacingMm = argc >= 6 ? std::atof(argv[5]) : 0.25;
    spec.threads = 8;
    std::printf("phantom: %d x %d x %d at %.4f / %.4f mm\n", spec.columns, spec.rows, spec.slices, spec.voxelSizeMm,
                spec.sliceSpacingMm);
    // The volume held as the application holds a loaded one: its slices in one large block.
    vx::LargeBlock block;
    std::vector<short*> slices;
    {
        // The phantom lives only inside these braces, so its own samples are released before
        // anything is timed. The slice pointers therefore have to point into the block, which
        // lasts until main returns.
        const vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
        const std::size_t sliceSamples = std::size_t(spec.columns) * spec.rows;
        short* data = static_cast<short*>(block.Obtain(sliceSamples * spec.slices * sizeof(short)));
        if (!data) {
            std::printf("no memory for the volume\n");
            return 1;
        }
        // One copy starting at slice 0 moves the whole volume, which relies on the phantom storing
        // its slices back to back.
        std::memcpy(data, phantom.Slice(0), sliceSamples * spec.slices * sizeof(short));
        for (int z = 0; z < spec.slices; ++z)
            slices.push_back(data + sliceSamples * z);
    }
    // A maximum along the slice axis for each column and row. Starting at -1000 makes that the
    // floor: a pixel whose samples are all lower stays at -1000.
    std::vector<short> projection(std::size_t(spec.columns) * spec.rows, -1000);
    for (int z = 0; z < spec.slices; ++z)
        for (std::size_t i = 0; i < projection.size(); ++i)
            projection[i] = std::max(projection[i], slices[std::size_t(z)][i]);

    ArchDetectionInputs detection;
    detection.slices = slices.data();
    detection.columns = spec.columns;
    detection.rows = spec.rows;
    detection.sliceCount = spec.slices;
    detection.voxelSize = spec.voxelSizeMm;
    detection.sliceThickness = spec.sliceSpacingMm;
    detection.fillValue = -2000;
    detection.axialProjection = projection.data();
    detection.projectionWidth = spec.columns;
    detection.projectionHeight = spec.rows;
    ArchTables mandible, maxilla;
    bool detected = false;
    // The detector is built anew in every run, so its construction is part of the time. The tables
    // keep what the last run wrote.
    const double detectMs = vx::bench::MedianMs(3, [&] {
        ArchDetector detector(detection);
        detected = detector.DetectArches(mandible, maxilla);
    });
    std::printf("arch detection: %.1f ms\n", detectMs);
    // A successful detection is not enough, because a negative slice marks a missing mandible and
    // everything below is built on its arch.
    if (!detected || mandible.slice < 0) {
        std::printf("no mandible found; nothing more to measure\n");
        return 1;
    }

    // This curve serves the timing only; the images below take theirs from the state.
    std::vector<ArchSample> curve;
    const double curveMs = vx::bench::MedianMs(50, [&] { InterpolateArchCurve(mandible.points, curve); });
    std::printf("InterpolateArchCurve: %.3f ms\n", curveMs);
    std::printf("ratio InterpolateArchCurve to 1 ms goal: %.3f\n", curveMs / 1.0);

    PanoImageInputs image;
    image.slices = slices.data();
    image.columns = spec.columns;
    image.rows = spec.rows;
    image.sliceCount = spec.slices;
    image.voxelSize = spec.voxelSizeMm;
    image.slabMm = 15.0;

    // The cache: written by one computation, then loaded.
    QTemporaryDir folder;
    PanoState state;
    state.sliceCount = spec.slices;
    state.mandible = mandible;
    PanoStatusFiles files(state);
    files.m_szWorkupFolder = folder.path();
    files.m_nSlices = spec.slices;
    // The cache is searched only after the image was computed with status Ok, as the || stops at
    // the first failure.
    if (ComputePanoImage(state, true, image, &files) != PanoImageStatus::Ok || !files.FindCachedPanoImage(0)) {
        std::printf("the panoramic image was not computed and cached\n");
        return 1;
    }
    const QString cached = files.m_szCachedImagePath;
    const double loadMs = vx::bench::MedianMs(10, [&] { files.LoadPanoStatusFiles(cached, true); });
    std::printf("cache load: %.2f ms\n", loadMs);

    // The bytes one image reads, moved by memcpy.
    const int samplesPerSegment = static_cast<int>(image.slabMm / spec.voxelSizeMm);
    // At the default sizes 15 / 0.3125 gives 48 samples per segment, so each pixel stands for 96
    // bytes. The cast to size_t comes first to keep the product out of int range limits.
    const std::size_t bytes = std::size_t(state.panWidth) * state.panHeight * samplesPerSegment * 2;
    std::vector<char> from(bytes, 1), to(bytes);
    const double limitMs = vx::bench::MedianMs(5, [&] { std::memcpy(to.data(), from.data(), bytes); });
    std::printf("image: %d x %d, %d samples per segment\n", state.panWidth, state.panHeight, samplesPerSegment);
    std::printf("memcpy limit: %.2f ms\n", limitMs);

    CVolumeRotation rotation;
    rotation.SetCentre(spec.columns / 2, spec.rows / 2, spec.slices / 2);
    rotation.RotateAboutAxis(0, 0.1);
    rotation.RotateAboutAxis(2, 0.05);
    bool allEqual = true;
    for (int mode : {0, 1})
        for (bool rotated : {false, true}) {
            const char* name = mode == 0 ? "MIP" : "mean";
            const char* how = rotated ? "rotated" : "unrotated";
            PanoImageInputs reference = image;
            reference.displayMode = mode;
            reference.rotation = rotated ? &rotation : nullptr;
            // The reference is computed once per mode and rotation, outside the timing, and serves
            // both thread counts.
            const std::vector<std::int16_t> expected =
                vx::test::RayByRayPanoImage(state.mandible.curve, reference, -1000);
            for (int threads : {1, 8}) {
                PanoImageInputs in = reference;
                in.threads = threads;
                PanoImageResult out;
                const double ms = vx::bench::MedianMs(threads == 1 ? 3 : 7, [&] {
                    ComputePanoImage(state.mandible.curve, in, -1000, out);
                });
                // 65536 marks an image of the wrong size. Two 16-bit samples differ by at most
                // 65535, so the mark cannot be mistaken for a real difference, and it keeps the
                // loop from indexing an image of another length.
                int largest = out.image.size() == expected.size() ? 0 : 65536;
                for (std::size_t i = 0; i < expected.size() && largest < 65536; ++i)
                    largest = std::max(largest, std::abs(int(out.image[i]) - int(expected[i])));
                std::printf("check panoramic %s %s %d threads against the segment-by-segment projection: %s "
                            "(largest difference %d)\n",
                            name, how, threads, largest == 0 ? "equal" : "DIFFERENT", largest);
                // A mismatch is only remembered here, so the remaining combinations are still
                // measured and printed.
                allEqual = allEqual && largest == 0;
                std::printf("panoramic %s %s %d threads: %.2f ms\n", name, how, threads, ms);
                if (threads == 8) {
                    std::printf("ratio panoramic %s %s 8 threads to 50 ms goal: %.3f\n", name, how, ms / 50.0);
                    std::printf("ratio panoramic %s %s 8 threads to memcpy limit: %.2f\n", name, how, ms / limitMs);
                }
            }
        }
    return allEqual ? 0 : 1;
}
