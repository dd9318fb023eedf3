// Automatic detection of the dental arches in the axial slices. Rays are cast from a point inside each candidate
// slice; where a ray crosses bone (a window of six samples whose spread exceeds a threshold) and crosses it back
// again, the middle of the two crossings is an arch point. The mandible is the lowest slice band with the most
// points, the maxilla is searched above it. The points of the chosen slice are smoothed and resampled into 9
// (mandible) or 7 (maxilla) control points, and both ends are extended toward the back of the jaw.
//
// A head pitched forward or back lays its upper teeth in a plane that axial slices cut across: where no axial slice
// holds a maxilla shaped like one, or the teeth's plane is pitched kAxialPitchDeg or more, the maxilla is searched
// on oblique planes, tilted about the left-right axis by
// the pitch of the occlusal plane (up to kMaxPlanePitchDeg either way). Each plane passes through an axial slice at the rays' origin row
// (its samples interpolated between the two slices around it, row by row). The arch found there goes back onto the
// axial slice that its plane crosses at the arch's middle, each point moved along the tilted head's vertical
// (points behind the middle move back, in front of it forward, by tan^2(pitch) times their distance from it).
// A maxilla found whose axis of symmetry turns away from the mandible's by more than kMaxJawAxesDeg is not detected.
#pragma once

#include "detection/ArchPlausibility.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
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
    // The axial projection of the slices (columns x rows: the largest sample of each column through them, as the
    // Preview shows an unturned volume), for the ends of the arches; without one of that size the detection makes it.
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

// The largest sample of each column through the `count` slices (columns x rows each) into `out`; empty without slices.
void AxialMaximumProjection(const short* const* slices, int columns, int rows, int count, std::vector<short>& out);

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

// The oblique planes the maxilla is searched on when no axial slice holds it follow the occlusal plane: the line
// through the back teeth's solid enamel (samples at or above kEnamelFloor on slices `first` .. `last` whose
// neighbours kSolidEnamelMm away in the slice are enamel too: the occlusal caps, not the crowns' thin side walls, in
// the rows from kFrontTeethMm behind the front row holding it) fitted by least squares, its height in millimetres
// against the row in millimetres, gives the rise (mm up per mm toward the last row): upper and lower back teeth meet
// there. The front teeth are left out, as the upper ones stand before the lower ones. Nothing without enough enamel
// (kMinEnamelSamples, over kMinEnamelSpanMm of rows), and nothing beyond kMaxPlanePitchDeg.
inline constexpr int kEnamelFloor = 2400;
inline constexpr int kMinEnamelSamples = 200;
inline constexpr double kMinEnamelSpanMm = 15.0;
inline constexpr double kFrontTeethMm = 12.0;
inline constexpr double kMaxPlanePitchDeg = 15.0;
inline constexpr double kMinPlanePitchDeg = 1.0;   // below this the axial slices were the planes
inline constexpr double kAxialPitchDeg = 2.0;      // beyond this the planes are searched even after an axial maxilla
inline constexpr double kSolidEnamelMm = 0.8;
// An upper jaw alone (the mandible search found it, under its palate, and no lower jaw) has its maxilla taken from the
// best scoring of up to kMaxillaCandidates slices of the mandible's band whose arch is plausible, each at least
// kMaxillaCandidateGapMm from those tried before it, and meets teeth along kMinTeethAlone of its core at least: a dry
// skull's toothless upper jaw, without the lower jaw that would place it, is not reported.
inline constexpr int kMaxillaCandidates = 4;
inline constexpr double kMaxillaCandidateGapMm = 4.0;
using vx::detection::kMinTeethAlone;
// Both jaws belong to one head: a maxilla whose axis of symmetry turns away from the mandible's by more than this
// was traced through something else (on a head pitched and turned, an axial slice cuts the upper teeth across).
inline constexpr double kMaxJawAxesDeg = 8.0;
std::optional<double> OcclusalSlope(const short* const* slices, int columns, int rows, int first, int last,
                                    double pixelMm, double sliceMm);
void SampleObliquePlane(const short* const* slices, int columns, int rows, int sliceCount, double pixelMm,
                        double sliceMm, int slice, double slope, double rowMm, short fillValue, std::vector<short>& out);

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

    // `bodyJump`: the way back carried on beyond the mandible's body (see ScanRays); off for an arch found to be an
    // upper jaw's, whose rays are read as the maxilla's are.
    int ScanMandibleRays(int slice, std::vector<ArchPoint>& out, bool bodyJump = true) const;
    int ScanMaxillaRays(int slice, std::vector<ArchPoint>& out, bool spreadPenalty) const;
    // Smooths and resamples the table's points into m_nFitPointCount points, then extends both ends. Points that the
    // arc walk cannot place are left out. Returns the smoothed polyline's length in pixels.
    double FitArchPoints(std::vector<ArchPoint>& table, bool mandible);
    void ExtendArchEnd(std::vector<ArchPoint>& table, bool mandible, bool afterLast);
    // The shape and place of a fitted arch (its sampled curve on that slice) of the jaw `which`.
    vx::detection::ArchPlausibility CheckPlausibility(
        const ArchTables& jaw, int slice,
        vx::detection::ArchPlausibilityInputs::Jaw which = vx::detection::ArchPlausibilityInputs::Jaw::Either) const;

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
    // The pitch (degrees) of the oblique plane the maxilla was found on; 0 when it was found on an axial slice.
    double m_dMaxillaPitchDeg = 0.0;
    // The arches the last detection tried for each jaw, in the order it tried them, with the checks they were given
    // (an arch found on an oblique plane as put on its axial slice, the margins of both its checks together): what
    // benchmarks measure of the arches refused and of how near the arches taken came to a refusal.
    std::vector<vx::detection::ArchCandidate> m_MandibleTried;
    std::vector<vx::detection::ArchCandidate> m_MaxillaTried;

private:
    struct RayScan;
    bool DetectOnSlices(ArchTables& mandible, ArchTables& maxilla);
    bool DetectOnAveragedSlices(ArchTables& mandible, ArchTables& maxilla, double factor);
    // The maxilla's arch on a slice (plane): its rays without the spread penalty, fitted to 7 points, and sampled.
    ArchTables FitMaxillaArch(int slice);
    // The best maxilla score on the slices (planes) from `from` down to `to`, and its slice; every slice scoring
    // above 20 into *candidates as (score, slice), the best first (among equal scores the higher slice).
    int SearchMaxilla(int from, int to, int& slice, std::vector<std::pair<int, int>>* candidates = nullptr);
    // The maxilla on the oblique planes; its arch mapped back onto an axial slice, false when none is plausible.
    // The teeth's enamel is looked for from slice `to` down to `lowest` (the mandible's).
    // Nothing where the teeth's plane is pitched less than `minPitchDeg`. Each plane crosses the slice it is named
    // by at row `pivotRow` (the middle of the mandible's arch; negative: the rays' origin row), so that the band
    // from `from` to `to` lies at the heights it names where the jaw is.
    bool DetectMaxillaOnPlanes(int from, int to, int lowest, double minPitchDeg, double pivotRow, ArchTables& maxilla,
                               int& slice, int& score);
    // The samples of a slice the rays read: the study's own, or averaged from the finer study's.
    const short* Pixels(int slice) const;

    // The finer study this detector judges averaged (its inputs and the boxes' size), and the slice last averaged.
    const ArchDetectionInputs* m_pFine = nullptr;
    double m_dFactor = 1.0;
    mutable std::vector<short> m_Averaged;
    mutable int m_nAveragedSlice = -1;
    // The slope (mm up per mm back) of the planes the rays read, 0 for axial slices; their row of the slices (mm).
    double m_dPlaneSlope = 0.0;
    double m_dPlaneRowMm = 0.0;
    mutable double m_dAveragedSlope = 0.0;
    mutable std::vector<short> m_Plane;
    int ScanRays(int slice, const RayScan& scan, std::vector<ArchPoint>& out) const;
    bool Cancelled();

    ArchDetectionInputs m_In;
};

} // namespace vx::pano
