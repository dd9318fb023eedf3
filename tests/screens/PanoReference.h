// The panoramic image as each pixel's segment projected on its own through the reslice engine, the way the image is
// defined: the segment of column c moved to slice r, turned with the volume when it is rotated. The tests and the
// panoramic benchmark compare the computed image with it.
#pragma once

#include "screens/implant/model/PanoImage.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <cstdint>
#include <vector>

namespace vx::test {

inline std::vector<std::int16_t> RayByRayPanoImage(const std::vector<vx::pano::ArchSample>& curve,
                                                   const vx::pano::PanoImageInputs& in, std::int16_t fill)
{
    const int n = int(curve[0].x);
    const auto normals = vx::pano::BuildProjectionSegments(curve, n, in.slabMm / in.voxelSize - 1.0);
    AppInputs app;
    app.ppSlices = in.slices;
    app.nColumns = in.columns;
    app.nRows = in.rows;
    app.nSlices = in.sliceCount;
    app.dVoxelSize = in.voxelSize;
    const auto engines = MakeRayEngines(app, 1, VS_PANO, n, in.sliceCount, 0, in.displayMode == 1, in.rotation);
    std::vector<std::int16_t> image(std::size_t(n) * in.sliceCount, fill);
    for (int r = 0; r < in.sliceCount; ++r)
        for (int c = 0; c < n; ++c) {
            const vx::pano::ArchNormal& seg = normals[std::size_t(c) + 1];
            RaySegment ray{{seg.x1, seg.y1, double(r)}, {seg.x2, seg.y2, double(r)}};
            double direction[3] = {seg.dx, seg.dy, 0.0};
            if (in.rotation && in.rotation->IsRotated())
                engines[0]->TransformRay(ray, direction);
            image[std::size_t(r) * n + std::size_t(c)] = engines[0]->ProjectRay(ray, direction);
        }
    return image;
}

} // namespace vx::test
