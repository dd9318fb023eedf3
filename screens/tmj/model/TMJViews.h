// The pictures of the TMJ screen's windows, below the windows: the lateral overview (a copy of the Preview's lateral
// projection), the condyle views (a curtain along each condyle line through the whole volume height, each pixel the
// maximum or mean across a slab of the line), the axial slab at the overview's level and the eighteen cross-sections
// perpendicular to the lines. All are cast through the reslice engine, following the main window's volume rotation.
//
// Rows run from slice 0 (row u shows slice u) except in the axial slab, whose rows are volume rows. Rows are shared
// among the worker pool's threads; the images do not depend on their number. A computation that cannot have its
// image keeps the previous one.
#pragma once

#include "screens/tmj/model/TMJGeometry.h"

#include <cstdint>
#include <vector>

class CVolumeRotation;

namespace vx::tmj {

enum class TMJViewStatus {
    Ok,
    NoVolume,      // no volume, no image size or no such window: nothing computed
    OutOfMemory,   // the image could not be had: the previous one stays
};

struct TMJVolume {
    short* const* slices = nullptr;
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;
    short volumeMin = 0;                   // the fill of the condyle views and cross-sections
    CVolumeRotation* rotation = nullptr;   // the main window's rotation (null or identity: none)
    int threads = 1;
};

// A window's 16-bit image, row by row.
struct TMJImage {
    std::vector<short> samples;
    int width = 0;
    int height = 0;

    short At(int x, int y) const { return samples[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Window 0: a copy of the Preview's lateral projection at its own size (not rounded).
TMJViewStatus ComputeOverview(const short* lateral, std::int64_t lateralSamples, int width, int height, TMJImage& out);

// Windows 1 (right) and 2 (left): rebuilds `samples` from both lines first, then casts across the line at every step
// and slice, over `slabPixels` / 2 pixels to each side; mode 0 maximum, 1 mean.
TMJViewStatus ComputeCondyleView(const TMJVolume& volume, CondyleLines& lines, int side, int viewLength,
                                 int slabPixels, int mode, CondyleSamples& samples, TMJImage& out);

// Window 3: for every pixel the projection along z from level - t / 2 to level + t / 2 (each kept within
// 0 .. slices - 2); the image starts at zero and takes the engine's value whatever it is.
TMJViewStatus ComputeAxialSlab(const TMJVolume& volume, int level, int thicknessPixels, int mode, TMJImage& out);

// A section control's values in pixels.
struct SectionControl {
    int position = 0;
    int spacing = 1;
    int thickness = 1;
};
// What a cross-section shows: its record (kNoSection when none) and its distance from the midline (mm).
struct CrossSectionLabel {
    int sampleIndex = kNoSection;
    double distance = kNoDistance;
};
// Windows 4..21: the plane perpendicular to the side's line through the section's record, its columns along the
// record's perpendicular segment (mirrored when asked), each pixel over 2Z pixels along the line.
TMJViewStatus ComputeCrossSection(const TMJVolume& volume, const CondyleSamples& samples, int window,
                                  const SectionControl& control, bool mirrored, int mode, int viewLength,
                                  int archFrontX, TMJImage& out, CrossSectionLabel& label);

} // namespace vx::tmj
