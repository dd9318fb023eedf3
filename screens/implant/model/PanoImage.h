// The arch curve and the panoramic image made from it. InterpolateArchCurve samples a smooth curve through a jaw's
// control points, about one sample per pixel of arc length; ComputePanoImage projects, for every curve sample and
// every axial slice, a short segment across the curve through the volume into one pixel: column = curve sample,
// row = slice (row 0 = slice 0).
#pragma once

#include "screens/implant/model/PanoStatusFiles.h"

#include <cstdint>
#include <functional>
#include <vector>

class CVolumeRotation;

namespace vx::pano {

// The shortest curve that gets a panoramic image.
constexpr int kMinPanoSamples = 50;

// Rebuilds `curve` from the control-point table `points` (record 0 holds the count): empty when there are 5 samples
// or fewer, else a table of kTableRecords records with the count in record 0. The curve is cut at kMaxTableCount
// samples. Returns the sample count stored (0 for none). Nothing changes when `points` is empty.
int InterpolateArchCurve(const std::vector<ArchPoint>& points, std::vector<ArchSample>& curve);

// The projection segments of a curve of n samples (records 1..n; record 0 holds n) with the slab `length` pixels
// long across it: the normal of each sample comes from the mean direction of the twelve samples on either side; the
// first and last eleven samples take the direction of their nearest inner neighbour.
std::vector<ArchNormal> BuildProjectionSegments(const std::vector<ArchSample>& curve, int n, double length);

struct PanoImageInputs {
    short* const* slices = nullptr; // the loaded volume, one pointer per slice
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;  // mm
    double slabMm = 10.0;    // thickness of the slab one pixel projects
    int displayMode = 0;     // 1: the mean along the segment (radiograph); otherwise the maximum (MIP)
    CVolumeRotation* rotation = nullptr;
    // The curve and image as they were when a control-point drag began: columns whose samples did not move by a
    // pixel are copied from that image instead of projected again.
    bool tracking = false;
    const std::vector<ArchSample>* trackCurve = nullptr;
    const std::vector<std::int16_t>* trackImage = nullptr;
    int trackWidth = 0;
    // Tested before each row; TRUE stops the computation.
    std::function<bool()> cancelled;
    // Threads sharing the rows (1: the calling thread); the image does not depend on it.
    int threads = 1;
};

enum class PanoImageStatus { Ok, NoVolume, TooFewSamples, Cancelled };

struct PanoImageResult {
    std::vector<ArchNormal> normals;
    std::vector<std::int16_t> image;
    int width = 0;
    int height = 0;
    int projectedColumns = 0; // columns projected (the others were copied from the drag's image)
};

// The panoramic image of the curve `curve` (an ArchSampleTable). The image starts filled with `fill`.
PanoImageStatus ComputePanoImage(const std::vector<ArchSample>& curve, const PanoImageInputs& in, std::int16_t fill,
                                 PanoImageResult& out);

// The jaw's panoramic image into the state: both curves resampled from their control points (a maxilla without a
// curve loses its slice), the image computed, the normals stored. With `files`, a computation that was not a drag
// also writes the image cache (and "Params.bin", "Contours.bin").
PanoImageStatus ComputePanoImage(PanoState& state, bool mandible, const PanoImageInputs& in, PanoStatusFiles* files,
                                 int* projectedColumns = nullptr);

// The rows the Implant screen shows of a panoramic image `rows` high: all of them, or for a tall volume the rows from
// `topSlices` on, the height raised to a multiple of 4. Returns the copy (the rows beyond the copied ones hold `fill`).
std::vector<std::int16_t> ImplantPanoCopy(const std::vector<std::int16_t>& image, int width, int rows, bool tall,
                                          int topSlices, std::int16_t fill, int& height);

} // namespace vx::pano
