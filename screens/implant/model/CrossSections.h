// The cross-sections along the arch curve: where the sections of the Implant screen's grid sit on the curve, which
// cell shows which section, the image of one section (a slab projection across the curve through the volume), the
// maps between a cell's client points, the section image and the volume, and the block of volume the visible
// sections cover.
//
// A section's position is a curve sample number (1..L; the arch normal table's record p belongs to sample p). Its
// image has one column per step along the record's normal (200 steps) and one row per slice; each pixel projects a
// slab `thickness` samples long along the curve. Sections at or after the arch front are written left to right
// (step 0 in column 0), the ones before it right to left, so that the buccal side is always on the outer side.
#pragma once

#include "platform/WinTypes.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <cstdint>
#include <vector>

class CVolumeRotation;

// One section of the set. The screen owns the records; a cell points at the record it shows.
struct struCrossSection {
    BYTE m_bComputed = 0;       // m_psImage holds the section for the current geometry
    BYTE m_bDisplayCurrent = 0; // the display pixels reflect the image, window/level and overlay
    BYTE m_bZoomPending = 1;    // the zoomed copy must be made again before drawing
    std::int32_t m_nPosition = 0;
    std::int32_t m_nIndex = 0;
    std::int32_t m_nZoomedWidth = 0;
    std::int32_t m_nZoomedHeight = 0;
    std::vector<short> m_psImage;       // width x height
    std::vector<short> m_psZoomed;      // m_nZoomedWidth x m_nZoomedHeight, filtered
    std::vector<BYTE> m_pDisplay;       // 4 bytes per pixel of m_psImage
    std::vector<BYTE> m_pZoomedDisplay; // 4 bytes per pixel of m_psZoomed
    // Volume column and row of the slab midpoints of the first and last column step on the image's first row (after
    // the rotation): the section's trace on the axial pane.
    double m_dFirstX = 0.0, m_dFirstY = 0.0, m_dLastX = 0.0, m_dLastY = 0.0;
};

namespace vx::implant {

// Column steps across the curve of every section image.
constexpr int kSectionWidth = 200;
// The slice count raised to a multiple of 4: the section images' height.
int SectionHeight(int slices);

// --- The set ---------------------------------------------------------------------------------------------------

// The centre position moved by whole spacings until the grid of `cells` sections fits on a curve of `length`
// samples: forward while the first shown slab starts before 0, then back while the last one ends at or after the
// curve's end. Spacing and thickness are taken as at least 1; each loop stops after at most length/spacing + 1 steps,
// and the result is kept inside 0..length-1. `steps`, when given, receives the number of moves.
int FitCentrePosition(int position, int spacing, int thickness, int cells, int length, int* steps = nullptr);

struct SectionSet {
    int count = 0;      // n: the highest section index (n + 1 records, 0..n)
    int centre = 0;     // the index of the section at the centre position
    int position = 0;   // the centre position after the fit
    int spacing = 1;    // samples between sections (at least 1)
    int thickness = 1;  // slab samples (at least 1)
    std::vector<int> positions; // n + 1 positions, section k at position + (k - centre) x spacing
};

// The set of a curve of `length` samples (below 1: an empty set) centred at `position` for a grid of `cells`.
SectionSet PlaceSections(int length, int position, int spacing, int thickness, int cells);

// The section 0..count-1 whose position is nearest to `position`, ties to the lower index; -1 when there is none.
int NearestSection(const std::vector<int>& positions, int count, int position);

// The section a cell shows: centre - cells/2 + cell. Only sections 0..count-1 are shown.
int SectionOfCell(int centre, int cells, int cell);
bool IsShownSection(int index, int count);

// The curve sample at the arch front: the one with the smallest row (the first of equal ones); `fallback` for a
// curve of fewer than 3 samples.
int ArchFrontSample(const std::vector<pano::ArchSample>& curve, int fallback);

// --- The section image -------------------------------------------------------------------------------------------

struct SectionImageInputs {
    short* const* slices = nullptr;
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    const std::vector<pano::ArchNormal>* normals = nullptr; // record 0 holds the count
    int width = kSectionWidth;
    int height = 0;       // rows of the image: row r is slice r
    int thickness = 1;    // slab samples along the curve
    int displayMode = 0;  // 0 the maximum (fill -1000), otherwise the mean (-32500 where nothing was sampled)
    CVolumeRotation* rotation = nullptr;
    bool rightToLeft = false; // a section before the arch front
    short volumeMin = 0;  // the image's fill before the projection
    int threads = 1;      // rows shared by this many threads; the image does not depend on it
};

// Computes the section at `section.m_nPosition` into the record (m_psImage, the trace, computed, zoom pending,
// display stale). Nothing happens (FALSE) when the record is already computed, without a volume or normal table, or
// for a position outside 1..count of the table; the image is then at most filled with the volume minimum.
bool ComputeSectionImage(const SectionImageInputs& in, struCrossSection& section);

// The segment one pixel projects: column step `step` at slice `slice` of the section at normal record `p`.
struct SectionRay {
    double start[3];
    double end[3];
    double direction[3];
};
SectionRay SectionRayOf(const pano::ArchNormal& record, int width, int thickness, int step, int slice);

// --- Maps --------------------------------------------------------------------------------------------------------

struct SectionPoint {
    int x = 0;
    int y = 0;
    bool operator==(const SectionPoint&) const = default;
};

// Where a cell draws its section picture: the picture's left and top in the cell's client area and the zoom.
struct SectionPicture {
    int left = 0;
    int top = 0;
    double zoom = 1.0;
};

// The image pixel under a client point (floor of the offset from the picture divided by the zoom), and the client
// point of an image pixel (the first client pixel inside it). For zooms of 1 and above each is the other's inverse.
SectionPoint SectionWindowToImage(const SectionPicture& picture, SectionPoint client);
SectionPoint SectionImageToWindow(const SectionPicture& picture, int x, int y);

// The part of a section a cell shows, as a line on the axial pane (displayed voxels, slice-independent): from the
// middle of the section's trace `a` column steps towards its last column to `b` steps towards its first, where a cell
// of `cellWidth` pixels shows the section at `zoom` moved sideways by `panX`. The Zavrin panoramic's sections run the
// other way.
struct AxialTraceLine {
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};
AxialTraceLine SectionAxialTrace(const pano::ArchNormal& record, int width, double zoom, int panX, int cellWidth,
                                 bool zavrin);

// The volume point the section at normal record `p` sampled at image pixel (x, y) (the slab's midpoint, turned by the
// rotation when it is not the identity). FALSE for a record outside 1..count or without a table.
bool SectionImageToVolume(const std::vector<pano::ArchNormal>& normals, int p, int width, bool rightToLeft, int x,
                          int y, const CVolumeRotation* rotation, double out[3]);
// The image pixel (column, row) a volume point projects to on the section at record `p`; FALSE as above.
bool SectionVolumeToImage(const std::vector<pano::ArchNormal>& normals, int p, int width, bool rightToLeft,
                          const double point[3], const CVolumeRotation* rotation, double& x, double& y);

// --- The block of volume the visible sections cover ------------------------------------------------------------

struct SectionBlock {
    int x0 = 0, y0 = 0, z0 = 0; // first voxel
    int sx = 0, sy = 0, sz = 0; // sizes (0: empty)
    bool Empty() const { return sx <= 0 || sy <= 0 || sz <= 0; }
};

// The box [x0, x1] x [y0, y1] x [z0, z1] (voxel bounds, inclusive, in any order) clamped to the volume, with x and y
// every size lowered to a multiple of 4 and at least 4 (moved back inside the volume); empty when the volume is
// smaller than 4 voxels along an axis or the box misses it.
SectionBlock ClampSectionBlock(double x0, double y0, int z0, double x1, double y1, int z1, int columns, int rows,
                            int slices);

} // namespace vx::implant
