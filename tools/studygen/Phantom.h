// Synthetic CT volumes for tests, benchmarks and the demo: a head phantom built for the jaw screens and the
// automatic detections, and simple shapes (constant, ramp, box) whose samples tests can predict exactly.
//
// Orientation of every generated volume: voxel (x, y, z) is column x, row y of slice z. x runs from the patient's
// right to the left, y from anterior to posterior, and slice 0 is the most superior (cranial) slice: the slice index
// grows toward the feet. (The study reader sorts slices by position, largest first, so whoever writes the slices as
// DICOM gives slice 0 the largest position.) Samples are Hounsfield-like values with the rescale intercept already
// applied.
//
// The head phantom, drawn in millimetres and sampled into any grid (see JawModel.h): a soft-tissue head outline in
// air; a parabolic horseshoe mandible about 10 mm thick (cortical shell, cancellous inside) opening posteriorly, its
// rami rising at the back to the two condyles, each in its fossa; the mandibular teeth standing on the body toward
// superior; the maxilla with its palate and teeth above them; both mandibular canals (lumen 2.6 mm across, wall
// 0.5 mm) from the mandibular foramen on the ramus to the mental foramen; and a vertical airway behind the arch. The
// anatomy stands on the lowest slice (chin 6 mm above it) and is centred in x and y; the default field of view
// (320 x 320 x 180 voxels of 0.5 mm) holds all of it. Smaller grids hold a part of it.
//
// Noise is white and Gaussian-like (a sum of four uniform numbers), taken from a hash of the seed and the voxel's
// index, so a sample depends only on the seed, the grid and its position: never on the thread count or on which
// slices are generated. Together with geometry that uses only exactly rounded arithmetic this makes a phantom
// identical, sample for sample, on every machine.
#pragma once

#include "tools/studygen/GroundTruth.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::studygen {

// Tissue values.
inline constexpr int kAirValue = -1000;
inline constexpr int kSoftTissueValue = 40;
inline constexpr int kCanalLumenValue = 40;
inline constexpr int kCancellousBoneValue = 500;
inline constexpr int kCorticalBoneValue = 1400;
inline constexpr int kCanalWallValue = 1100;
inline constexpr int kToothValue = 2000;

// Standard deviations of the noise: bone, teeth and the canal wall (and every simple shape) carry enough texture
// for region growing that asks for a local 3 x 3 deviation of 48; soft tissue, the lumen and air stay well below it.
inline constexpr double kHardTissueNoise = 100.0;
inline constexpr double kSoftTissueNoise = 15.0;
inline constexpr double kAirNoise = 10.0;

enum class PhantomKind {
    Jaw,        // the head phantom
    Constant,   // every sample `value`
    Ramp,       // value + rampStepX * x + rampStepY * y + rampStepZ * z, limited to the int16 range
    Box,        // `value` inside [boxMin, boxMax) (voxel indices, per axis x, y, z), `background` elsewhere
};

struct PhantomSpec {
    int columns = 320;
    int rows = 320;
    int slices = 180;
    double voxelSizeMm = 0.5;      // pixel spacing within a slice, the same along rows and columns
    double sliceSpacingMm = 0.5;   // distance between neighbouring slices
    std::uint64_t seed = 1;
    bool noise = true;
    PhantomKind kind = PhantomKind::Jaw;

    int value = 0;
    int background = kAirValue;
    int rampStepX = 1;
    int rampStepY = 0;
    int rampStepZ = 0;
    int boxMin[3] = {0, 0, 0};
    int boxMax[3] = {0, 0, 0};

    int threads = 0;   // for whole volumes: 0 uses the machine's cores (at most 8); the samples never depend on it

    VolumeGrid Grid() const { return {columns, rows, slices, voxelSizeMm, sliceSpacingMm}; }
};

// Empty when the spec can be generated, else what is wrong with it.
std::string CheckPhantomSpec(const PhantomSpec& spec);
const char* PhantomKindName(PhantomKind kind);

struct PhantomVolume : VolumeGrid {
    // Slice z, row y, column x at index (z * rows + y) * columns + x.
    std::vector<std::int16_t> samples;
    GroundTruth truth;

    std::int16_t* Slice(int z) { return samples.data() + static_cast<size_t>(z) * rows * columns; }
    const std::int16_t* Slice(int z) const { return samples.data() + static_cast<size_t>(z) * rows * columns; }
    std::int16_t At(int x, int y, int z) const { return Slice(z)[static_cast<size_t>(y) * columns + x]; }
    // One pointer per slice, the form the volume's consumers take.
    std::vector<std::int16_t*> SlicePointers();
};

// Generates slices of one spec; for streaming large volumes slice by slice. The constructor throws
// std::invalid_argument when CheckPhantomSpec finds a fault. GenerateSlice may run on several threads at once.
class PhantomGenerator {
public:
    explicit PhantomGenerator(const PhantomSpec& spec);
    ~PhantomGenerator();
    PhantomGenerator(const PhantomGenerator&) = delete;
    PhantomGenerator& operator=(const PhantomGenerator&) = delete;

    const PhantomSpec& Spec() const;
    // Writes the columns x rows samples of slice z (0 <= z < slices) to out.
    void GenerateSlice(int z, std::int16_t* out) const;
    // Writes every slice z to slices[z], on spec.threads threads (0: the machine's cores, at most 8). An exception in
    // one of them (out of memory) stops the others and is thrown here.
    void GenerateSlices(std::int16_t* const* slices) const;
    GroundTruth MakeGroundTruth() const;

private:
    struct Model;
    std::unique_ptr<Model> m_model;
};

// The whole volume with its ground truth, generated on spec.threads threads.
PhantomVolume GeneratePhantom(const PhantomSpec& spec);
// One slice (out is resized to columns x rows). Builds the generator for the call: keep a PhantomGenerator to
// stream many slices.
void GenerateSlice(const PhantomSpec& spec, int z, std::vector<std::int16_t>& out);
GroundTruth MakeGroundTruth(const PhantomSpec& spec);

} // namespace vx::studygen
