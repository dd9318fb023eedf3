// Distance and HU-statistic measurements on a view: the operations on the 44-byte measurement record that every
// screen shares (the Preview's panes, the Implant screen's panes and its cross-sections).
//
// A view keeps its records in a table whose entry 0 is scratch: measurements occupy places 1..count, so a table of
// N records holds at most N - 1. Adding to a full table drops the oldest (place 1) into entry 0; every record that
// moves takes the colour of its new place, its number stays. Coordinates are pixels of the view's own 16-bit
// image; label rectangles are client coordinates of the pane as last drawn.
//
// Lengths and areas take the spacing of each image axis separately: on an axial image both axes are in-plane, on a
// frontal, lateral or panoramic image the rows are slices and take the slice thickness.
#pragma once

#include "platform/WinTypes.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

namespace vx::measure {

using vx::pano::MeasurementRecord;
using vx::pano::SlotMeasurements;

// Colour of the record at each place (entry 0 unused, black), COLORREF 0x00BBGGRR.
using ColourTable = std::array<COLORREF, 10>;
const ColourTable& StandardColours();

// Light grey of inactive labels and the cyan of distance lines.
inline constexpr COLORREF kInactiveColour = 0xC0C0C0;
inline constexpr COLORREF kDistanceColour = 0xFFFF00;

// A label rectangle; a point is inside when left <= x < right and top <= y < bottom.
struct LabelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Empty() const { return right <= left || bottom <= top; }
};

// The record's fields (the three padding bytes are kept by Encode as they are).
struct Measurement {
    bool active = false;
    std::int32_t number = 0;
    COLORREF colour = 0;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    LabelRect label;
};
Measurement Decode(const MeasurementRecord& record);
void Encode(const Measurement& m, MeasurementRecord& record);

void SetActive(MeasurementRecord& record, bool active);
void SetColour(MeasurementRecord& record, COLORREF colour);
void SetStart(MeasurementRecord& record, int x, int y);
void SetEnd(MeasurementRecord& record, int x, int y);
void SetLabel(MeasurementRecord& record, const LabelRect& label);

// The tables of a view slot.
inline std::span<MeasurementRecord> Distances(SlotMeasurements& slot) { return slot.distance; }
inline std::span<MeasurementRecord> HuBoxes(SlotMeasurements& slot) { return slot.hu; }
inline std::span<const MeasurementRecord> Distances(const SlotMeasurements& slot) { return slot.distance; }
inline std::span<const MeasurementRecord> HuBoxes(const SlotMeasurements& slot) { return slot.hu; }

// The count as a usable number of places: 0..records - 1.
int UsableCount(std::span<const MeasurementRecord> records, std::int32_t count);

// Starts a new measurement at (x, y) (both corners): the count grows by one; in a full table places 1..N-1 move down
// one (the oldest lands in entry 0) and the count stays. The new record is active, takes the colour and the number
// of its place and an empty label. Returns its place.
int AddMeasurement(std::span<MeasurementRecord> records, std::int32_t& count, int x, int y,
                   const ColourTable& colours = StandardColours());
inline int AddDistance(SlotMeasurements& slot, int x, int y, const ColourTable& colours = StandardColours())
{
    return AddMeasurement(slot.distance, slot.distanceCount, x, y, colours);
}
inline int AddHuBox(SlotMeasurements& slot, int x, int y, const ColourTable& colours = StandardColours())
{
    return AddMeasurement(slot.hu, slot.huCount, x, y, colours);
}

// Removes the record at `place` (1..count): the later ones move down one, each taking the colour of its new place.
// FALSE (nothing changed) for a place outside 1..count.
bool RemoveMeasurement(std::span<MeasurementRecord> records, std::int32_t& count, int place,
                       const ColourTable& colours = StandardColours());

// Sets the active flag of every place 1..N-1 (used or not).
void SetAllActive(std::span<MeasurementRecord> records, bool active);
// Every place 1..N-1 takes the opposite of place 1's flag; returns the new flag.
bool ToggleAllActive(std::span<MeasurementRecord> records);
// Whether place 1 is active (the menus offer "Activate" when it is not).
bool FirstActive(std::span<const MeasurementRecord> records);

// The first place (1..count) whose label contains the point, -1 when none.
int HitTestLabel(std::span<const MeasurementRecord> records, std::int32_t count, int x, int y);
// The first distance (1..count) whose line passes within `tolerance` image pixels of (x, y), -1 when none.
int HitTestDistanceLine(std::span<const MeasurementRecord> records, std::int32_t count, double x, double y,
                        double tolerance);
// The first box (1..count) whose rectangle (corners included, widened by `tolerance`) contains (x, y), -1 when none.
int HitTestBox(std::span<const MeasurementRecord> records, std::int32_t count, double x, double y,
               double tolerance = 0.0);

// Millimetres per image pixel along the image's columns (x) and rows (y).
struct Spacing {
    double x = 0.0;
    double y = 0.0;
};
// The straight length of a distance record in mm.
double FlatLength(const Measurement& m, Spacing spacing);

// Statistics of the image pixels inside a box (corners in any order, bounds included, clamped to the image).
struct HuStatistics {
    bool counted = false; // FALSE when the box lies wholly outside the image (or there is no image)
    std::int64_t count = 0;
    std::int16_t mean = 0; // sum / count toward zero, as a signed 16-bit value
    double sd = 0.0;       // sample standard deviation about the mean; 0 for one pixel
    int min = 0;
    int max = 0;
};
HuStatistics ComputeHuStatistics(const std::int16_t* image, int width, int height, int x1, int y1, int x2, int y2);
// The area of `count` pixels in mm2.
inline double HuArea(std::int64_t count, Spacing spacing) { return double(count) * spacing.x * spacing.y; }

// The text lines of a statistics block: mean, SD, minimum, maximum (or their undefined forms), and, when
// `withArea`, the area with the area format (string id; the Preview's is one decimal).
inline constexpr UINT kAreaFormatOneDecimal = 5664;
QStringList HuStatisticLines(const HuStatistics& stats, bool withArea, double areaMm2,
                             UINT areaFormatId = kAreaFormatOneDecimal);

// String ids of the distance labels' names.
inline constexpr UINT kCurvedDistanceName = 6010;
inline constexpr UINT kTrueDistanceName = 6011;
inline constexpr UINT kFlatDistanceName = 6012;
// One distance label line: " <place> - " (place counted from 1) when the view has more than one distance, then the
// name and the length ("%3.2f mm"), or the name and "n/a" when `available` is FALSE.
QString DistanceLabel(int place, bool numbered, UINT nameId, double lengthMm, bool available = true);

// A panoramic end point that can be turned into a volume point: 20 columns from either side, 8 rows from the bottom.
inline bool PanoramicEndUsable(int x, int y, int width, int height)
{
    return x > 19 && x < width - 20 && y >= 0 && y < height - 8;
}

} // namespace vx::measure
