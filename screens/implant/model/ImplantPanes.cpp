/*
 * Builds the pixels and drawing geometry of the panes as free functions that keep no state between
 * calls. Slice data is projected into 16-bit samples by ComputeAxialSlab, over a range that
 * AxialSlabRange can supply, and ApplyPaneWindowLevel turns such samples into display bytes with
 * an optional tint. The remaining helpers are plain arithmetic on sizes, zooms and record bytes.
 */
#include "screens/implant/model/ImplantPanes.h"

#include "platform/WorkerPool.h"
#include "volume/VolumeRotation.h"
#include "volume/WindowLevel.h"
#include "volume/WorkerThreadRotateVolume.h"
#include "volume/study/ViewKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::implant {

// Weight 127.5 is neutral. With blue 100 and intensity 1, weight 255 gives 150 and weight 0 gives
// 50. The floor of 32 keeps the tint visible on black pixels, where the product is 0.
int TintValue(int blue, int weight, double intensity)
{
    const int t = static_cast<int>((1.0 - intensity * 0.5 + intensity * weight / 255.0) * blue);
    return std::clamp(t, 32, 255);
}

bool ApplyPaneWindowLevel(const short* image, int width, int height, BYTE* display, int bytesPerPixel, short window,
                          short level, const BYTE* lookupTable, const std::vector<OverlayPixel>* overlay,
                          double intensity)
{
    if (!ApplyWindowLevel(image, width, height, display, bytesPerPixel, window, level, lookupTable))
        return false;
    if (bytesPerPixel == 4) {
        const std::size_t n = std::size_t(width) * height;
        for (std::size_t i = 0; i < n; ++i)
            display[i * 4 + 3] = 255;
    }
    if (!overlay)
        return true;
    // Only bytes 0 and 2 change, so the untouched green decides the hue. A pixel listed twice is
    // tinted twice, since the second pass starts from the already tinted byte.
    for (const OverlayPixel& p : *overlay) {
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
            continue;
        BYTE* px = display + (std::size_t(p.y) * width + p.x) * bytesPerPixel;
        const BYTE t = static_cast<BYTE>(TintValue(px[0], p.weight, intensity));
        px[0] = t;
        px[2] = t;
    }
    return true;
}

SliceRange AxialSlabRange(int centre, int thickness, int slices)
{
    // Both ends are inclusive: centre 50 and thickness 10 give slices 44 to 54. Centre 0 with
    // thickness 0 gives 0 to -1, an empty range.
    const int d = thickness / 2;
    return {std::max(centre - d - 1, 0), std::min(centre + d - 1, slices - 1)};
}

bool ComputeAxialSlab(const AxialSlabInputs& in, SliceRange range, int width, int height, std::vector<short>& out)
{
    if (!in.slices || in.columns <= 0 || in.rows <= 0 || in.sliceCount <= 0 || width <= 0 || height <= 0
        || qint64(out.size()) != qint64(width) * height)
        return false;
    // Filling comes first so that an empty range still yields a complete, uniform picture.
    std::fill(out.begin(), out.end(), in.fill);
    if (range.last < range.first)
        return true;

    AppInputs app;
    app.ppSlices = in.slices;
    app.nColumns = in.columns;
    app.nRows = in.rows;
    app.nSlices = in.sliceCount;
    app.dVoxelSize = in.voxelSize;
    const int threads = std::max(1, in.threads);
    const auto engines =
        MakeRayEngines(app, threads, VS_AXIAL, width, height, in.sliceCount, in.displayMode == 1, in.rotation);
    const bool rotated = in.rotation && in.rotation->IsRotated();
    // Each row writes only its own part of the output and uses the engine of its thread index, so
    // rows can run in parallel without locking.
    auto projectRow = [&](int y, int thread) {
        CWorkerThreadRotateVolume& engine = *engines[std::size_t(thread)];
        short* row = out.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            RaySegment ray{{double(x), double(y), double(range.first)}, {double(x), double(y), double(range.last)}};
            double direction[3] = {0.0, 0.0, 1.0};
            if (rotated)
                engine.TransformRay(ray, direction);
            row[x] = engine.ProjectRay(ray, direction);
        }
    };
    if (threads == 1) {
        for (int y = 0; y < height; ++y)
            projectRow(y, 0);
    } else {
        WorkerPool::Shared().ForEach(height, threads, projectRow);
    }
    return true;
}

bool IsFitZoom(double zoom)
{
    // The negated comparison makes a NaN zoom count as fit too.
    return !(zoom >= kFitZoomBelow);
}

double AxialFitZoom(int paneWidth, double voxelSize)
{
    // At 0.2 mm voxels 120 mm is 600 voxels, so a 900 pixel pane gets zoom 1.5.
    return voxelSize > 0.0 ? paneWidth / (120.0 / voxelSize) : 1.0;
}

double PanoFitZoom(int paneWidth, int paneHeight, int imageWidth, int imageHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return 1.0;
    return std::min(double(paneWidth - 50) / imageWidth, double(paneHeight - 50) / imageHeight);
}

TallVolume TallVolumeOf(int slices, double sliceThickness)
{
    const double height = slices * sliceThickness;
    if (sliceThickness <= 0.0 || height <= 140.0)
        return {};
    // 640 slices of 0.25 mm are 160 mm high, so topSlices is 30 / 0.25 = 120.
    return {true, static_cast<int>((height - 130.0) / sliceThickness)};
}

std::vector<RulerTick> SideRulerTicks(int rows, bool inclusive)
{
    std::vector<RulerTick> ticks;
    for (int e = 0; inclusive ? e <= rows : e < rows; e += 10)
        ticks.push_back({e, e % 50 == 0});
    return ticks;
}

MeasurementBox OrderedBox(const vx::pano::MeasurementRecord& record)
{
    auto int32At = [&](int offset) {
        std::int32_t v = 0;
        // Copying the bytes avoids reading an integer through a possibly misaligned pointer.
        std::memcpy(&v, record.data() + offset, sizeof(v));
        return v;
    };
    MeasurementBox box;
    box.active = record[0] != 0;
    box.colour = static_cast<std::uint32_t>(int32At(8));
    box.left = std::min(int32At(12), int32At(20));
    box.right = std::max(int32At(12), int32At(20));
    box.top = std::min(int32At(16), int32At(24));
    box.bottom = std::max(int32At(16), int32At(24));
    return box;
}

} // namespace vx::implant
