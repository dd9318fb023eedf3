// A thin slice turned with the volume: one trilinear sample per pixel, each exactly the one the engine takes for a
// segment one voxel long at that point (ProjectRay after TransformRay).
#pragma once

#include "volume/AppInputs.h"

class CVolumeRotation;

// Pixel (c, r) lies at origin + c along + r down (voxels, before the turn) for c < width, r < height.
struct TurnedPlane {
    double origin[3] = {0.0, 0.0, 0.0};
    double along[3] = {1.0, 0.0, 0.0};
    double down[3] = {0.0, 1.0, 0.0};
    int width = 0;
    int height = 0;
};

// Writes every pixel of `plane` into out (width x height, top row first): the sample at the pixel's point turned
// about the rotation's centre, itself for the mean (`average`) and over -1000 for the maximum; outside x, y in
// [1, size - 2] and z in [0, slices - 2] voxels -32500 for the mean and -1000 for the maximum. The rows are shared
// in blocks among up to `threads` threads of the worker pool; the result does not depend on their number nor on the
// lanes the CPU offers (LimitProjectionLanes). Allocates before it writes the first pixel.
void SampleTurnedPlane(const AppInputs& app, const CVolumeRotation& rotation, const TurnedPlane& plane, bool average,
                       int threads, short* out);
