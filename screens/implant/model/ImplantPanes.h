// The pictures of the Implant screen's panes, below the windows: the axial slab through the volume, window/level
// with the nerve-canal tint, and the geometry the painters share (fit zooms, drawn rectangles, the rows a tall
// volume's panoramic image keeps, the rulers' ticks).
#pragma once

#include "platform/WinTypes.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/pipeline/model/PaneDisplay.h"

#include <cstdint>
#include <vector>

class CVolumeRotation;

namespace vx::implant {

// Shared with the other screens' panes.
using vx::pipeline::RaiseToMultipleOf4;
using vx::pipeline::LowerToMultipleOf4;
using vx::pipeline::DrawnImage;
using vx::pipeline::PlaceImage;

// --- Window/level with the nerve-canal tint ---------------------------------------------------------------------

// One pixel of a nerve-canal overlay list: its place in the pane's image and its weight 0..255 (above 127.5 the
// pixel turns towards magenta, below towards green).
struct OverlayPixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t weight = 0;
};

// The tinted blue and red byte of a pixel whose first byte is `blue`: (1 - k/2 + k m / 255) x blue, kept in 32..255.
int TintValue(int blue, int weight, double intensity);

// Window/level of a pane's 16-bit image into its display (`bytesPerPixel` 3 or 4), then the tint of every overlay
// pixel inside the image when `overlay` is given. FALSE (nothing converted) without an image or display.
bool ApplyPaneWindowLevel(const short* image, int width, int height, BYTE* display, int bytesPerPixel, short window,
                          short level, const BYTE* lookupTable, const std::vector<OverlayPixel>* overlay,
                          double intensity);

// --- The axial slab --------------------------------------------------------------------------------------------

// The slices an axial marker `thickness` slices thick at slice `centre` projects: from centre - thickness/2 - 1 to
// centre + thickness/2 - 1, kept inside the volume. `last` < `first` when nothing of the volume is covered.
struct SliceRange {
    int first = 0;
    int last = -1;
};
SliceRange AxialSlabRange(int centre, int thickness, int slices);

struct AxialSlabInputs {
    short* const* slices = nullptr;
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;
    short fill = 0;                     // the study's minimum: where nothing is projected
    int displayMode = 0;                // 0 the maximum (MIP), 1 the mean (radiograph)
    CVolumeRotation* rotation = nullptr;
    int threads = 1;                    // rows shared by this many threads; the result does not depend on it
};

// The slab of `range` projected along the slices into `out` (width x height samples, pixel (x, y) = column x, row y
// of the volume), turned by the rotation when it is not the identity. FALSE (out untouched) without a volume or
// with an output of another size.
bool ComputeAxialSlab(const AxialSlabInputs& in, SliceRange range, int width, int height, std::vector<short>& out);

// --- Geometry of the panes ------------------------------------------------------------------------------------

// A stored zoom below this is "fit to the pane".
constexpr double kFitZoomBelow = 0.1;
bool IsFitZoom(double zoom);

// The axial pane's fit: 120 mm across the pane.
double AxialFitZoom(int paneWidth, double voxelSize);
// The panoramic panes' fit: the image inside the pane less 50 pixels each way.
double PanoFitZoom(int paneWidth, int paneHeight, int imageWidth, int imageHeight);

// Tall volumes: above 140 mm the panoramic images keep the rows from slice (height - 130 mm) / thickness on.
struct TallVolume {
    bool tall = false;
    int topSlices = 0;
};
TallVolume TallVolumeOf(int slices, double sliceThickness);

// The side ruler of the panoramic pane: the rows e = 0, 10, 20... below `rows` (with `inclusive` up to it) and
// whether each is a long (every 50th) tick.
struct RulerTick {
    int row = 0;
    bool major = false;
};
std::vector<RulerTick> SideRulerTicks(int rows, bool inclusive);

// --- Measurements ----------------------------------------------------------------------------------------------

// The fields of a 44-byte measurement record the panes draw: active flag, colour (0x00BBGGRR) and the two corners
// (image pixels), put in order (left not right of right, top not below bottom).
struct MeasurementBox {
    bool active = false;
    std::uint32_t colour = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
MeasurementBox OrderedBox(const vx::pano::MeasurementRecord& record);

} // namespace vx::implant
