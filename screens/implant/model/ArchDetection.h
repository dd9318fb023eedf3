// Automatic detection of the dental arches in the axial slices. Rays are cast from a point inside each candidate
// slice; where a ray crosses bone (a window of six samples whose spread exceeds a threshold) and crosses it back
// again, the middle of the two crossings is an arch point. The mandible is the lowest slice band with the most
// points, the maxilla is searched above it. The points of the chosen slice are smoothed and resampled into 9
// (mandible) or 7 (maxilla) control points, and both ends are extended toward the back of the jaw.
#pragma once

#include "detection/ArchPlausibility.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vx::pano {

struct ArchDetectionInputs {
    short* const* slices = nullptr;
    int columns = 0;
    int rows = 0;
    int sliceCount = 0;
    double voxelSize = 0.0;      // pixel size in the slice, mm
    double columnSpacing = 0.0;  // mm (the pixel size along the rows when 0)
    double sliceThickness = 0.0; // slice spacing, mm
    short fillValue = 0;         // the value outside the scanned field
    QString modelName;           // the scanner model of the study
    // The Preview's axial projection (columns x rows), for the ends of the arches; the ends are not extended without it.
    const short* axialProjection = nullptr;
    int projectionWidth = 0;
    int projectionHeight = 0;
    // A copy of the projection the inputs own (axialProjection then points into it), shared by copies of the inputs.
    std::shared_ptr<const std::vector<short>> projectionCopy;
    // Takes a copy of `projection` (width x height samples) as the axial projection; nothing without one.
    void TakeAxialProjection(const short* projection, int width, int height);
    // Tested before every slice and every fit; TRUE stops the detection.
    std::function<bool()> cancelled;
};

// The thresholds of the window's standard deviation.
double MandibleStdThreshold(double voxel, bool modelVariant);
// Finer pixels than this are judged on slices averaged to it (not for the model variant, whose table is its own):
// the thresholds were set where a window of six samples spans the bone's edge, and on finer pixels they met the
// bone's texture instead.
inline constexpr double kJudgedPixelMm = 0.4;
// A block of `columns` x `rows` samples averaged over boxes of `factor` (> 1) samples a side into `out`, of
// AveragedCount(columns, factor) x AveragedCount(rows, factor) samples; a box touching `fillValue` (when it is a
// sample value) is that value.
int AveragedCount(int count, double factor);
void AverageSlice(const short* samples, int columns, int rows, double factor, int fillValue, std::vector<short>& out);
double MaxillaStdThreshold(double voxel, bool modelVariant, bool smallFov);

struct XSpread {
    double mean = 0.0;
    double deviation = 0.0;
};
XSpread MeasureXSpread(const std::vector<ArchPoint>& table);

class ArchDetector {
public:
    explicit ArchDetector(const ArchDetectionInputs& in);

    // Both arches into the tables; FALSE (both slices -1) when neither jaw qualifies or the detection was cancelled.
    bool DetectArches(ArchTables& mandible, ArchTables& maxilla);

    int ScanMandibleRays(int slice, std::vector<ArchPoint>& out) const;
    int ScanMaxillaRays(int slice, std::vector<ArchPoint>& out, bool spreadPenalty) const;
    // Smooths and resamples the table's points into m_nFitPointCount points, then extends both ends. Points that the
    // arc walk cannot place are left out. Returns the smoothed polyline's length in pixels.
    double FitArchPoints(std::vector<ArchPoint>& table, bool mandible);
    void ExtendArchEnd(std::vector<ArchPoint>& table, bool mandible, bool afterLast);
    // The shape and place of a fitted arch (its sampled curve on that slice).
    vx::detection::ArchPlausibility CheckPlausibility(const ArchTables& jaw, int slice) const;

    bool m_bSmallFov = false;
    bool m_bModelVariant = false;
    bool m_bCancelled = false;
    int m_nFitPointCount = 7;
    double m_dMinBoneWidthPx = 0.0;
    int m_nMandibleScore = 0;
    int m_nMaxillaScore = 0;
    // Candidate slices scanned (for the cancel's bound).
    int m_nSlicesScanned = 0;
    // Why the last detection rejected the mandible's and the maxilla's arch ("" when it did not).
    const char* m_pszMandibleRejected = "";
    const char* m_pszMaxillaRejected = "";

private:
    struct RayScan;
    bool DetectOnSlices(ArchTables& mandible, ArchTables& maxilla);
    bool DetectOnAveragedSlices(ArchTables& mandible, ArchTables& maxilla, double factor);
    // The samples of a slice the rays read: the study's own, or averaged from the finer study's.
    const short* Pixels(int slice) const;

    // The finer study this detector judges averaged (its inputs and the boxes' size), and the slice last averaged.
    const ArchDetectionInputs* m_pFine = nullptr;
    double m_dFactor = 1.0;
    mutable std::vector<short> m_Averaged;
    mutable int m_nAveragedSlice = -1;
    int ScanRays(int slice, const RayScan& scan, std::vector<ArchPoint>& out) const;
    bool Cancelled();

    ArchDetectionInputs m_In;
};

} // namespace vx::pano
