// Resampling a loaded stack of slices along its axis so that the slices lie one pixel spacing apart. The screens
// take the volume's voxels as cubes (one voxel size for every axis); a study whose slices lie further apart (or
// closer together) than its pixels are wide is brought to that spacing once, right after it is read, so that every
// view shows it in its true proportions.
//
// The stack's slices run from the highest position down (slice 0 the highest). Each new slice k lies k pixel
// spacings below slice 0 and takes its samples linearly between the two read slices around its height, rounded to
// the nearest value of the volume's 16-bit scale: a new slice at the height of a read slice is that slice exactly. A
// sample at the scale's top (32767, the loader's mark of samples outside the scan) is not blended: the nearer slice's
// sample is taken.
#pragma once

#include "platform/LargeBlock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vx::load {

struct SliceResampleInputs {
    // `count` slices of columns x rows samples, slice 0 the highest.
    short* const* slices = nullptr;
    int count = 0;
    int columns = 0;
    int rows = 0;
    // The spacing the new slices get (mm): the pixel spacing.
    double pixelSpacing = 0.0;
    // The distance between neighbouring slices (mm) when `positions` is empty.
    double sliceThickness = 0.0;
    // The height of each slice (mm), one per slice, from the highest down; empty (or not one finite height per slice
    // from the highest down): the slices lie sliceThickness apart. Slices at one height count as one place: a new slice
    // at that height takes the first of them, the new slices below it blend from the last.
    std::vector<double> positions;
    // A result larger than this (bytes) or with more slices than maxSlices is refused.
    std::uint64_t maxBytes = std::uint64_t{8} << 30;
    int maxSlices = 5000;
    // Threads of the worker pool that compute the new slices (0: all).
    int threads = 0;
    // Called on the calling thread between runs of new slices with the slices done and the total; false stops the
    // resample (the volume stays as it was).
    std::function<bool(int done, int total)> progress;
};

// What the stack's spacing asks for.
struct SliceResamplePlan {
    bool resample = false;     // the slices are to be brought to the pixel spacing
    double spacing = 0.0;      // the stack's spacing as its positions (or its thickness) give it (mm)
    int slices = 0;            // the slices after the resample (the stack's own count when none is needed)
};

// The stack needs a resample when the height it would be shown at (slices - 1 pixel spacings) differs from its
// true height by half a pixel spacing or more. One slice, or a stack without a usable spacing, is left as it is.
SliceResamplePlan PlanSliceResample(const SliceResampleInputs& in);

enum class SliceResampleStatus {
    Unchanged,   // no resample needed (or possible): the stack stays as it is
    Resampled,   // `block` holds the new slices
    Refused,     // the result would be too large or its memory could not be had: the stack stays as it is
    Cancelled,   // the progress callback stopped it: the stack stays as it is
};

struct SliceResampleResult {
    SliceResampleStatus status = SliceResampleStatus::Unchanged;
    SliceResamplePlan plan;
    // Resampled: plan.slices slices of columns x rows samples, one after the other.
    std::unique_ptr<vx::LargeBlock> block;
    double spacing = 0.0;   // the spacing of the resulting stack (mm): the pixel spacing, else plan.spacing
    int slices = 0;         // the slices of the resulting stack
};

// Resamples the stack as planned into a new block; the input slices are only read.
SliceResampleResult ResampleSlices(const SliceResampleInputs& in);

} // namespace vx::load
