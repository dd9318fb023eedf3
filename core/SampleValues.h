// The special values of the program's 16-bit samples (stored value plus the rescale intercept).
#pragma once

// A sample outside the volume (or the scan field) in every resampled image; projections leave it out.
constexpr short OUTSIDE_SAMPLE = -32500;
// A masked sample that the sharpening kernels leave out of their sums.
constexpr short MASKED_SAMPLE = -25000;
// Air: the lowest value a slice keeps, the fill of an image and the black of a slice picture.
constexpr short AIR_SAMPLE = -1000;
