// The algorithm of the automatic arch curve. A worker builds one on its copy of the job and calls Run: the boundary
// extraction (which first marks the jaw region in the job's bit volume), the arch fitting and the surface output.
//
// Levels count from 1: level z is data slice z - 1 of the volume, plane z - 1 of the bit mask and entry z of the
// ray-record table (entry 0 exists only as a table entry). The volume keeps the study reader's order, slice 0 the
// most superior, so the levels grow toward the feet.
//
// Rays fan out from the job's centre over its angular range; every boundary point is filed into the record of the
// ray it lies on, one record per ray and level.
#pragma once

#include "detection/ArchPlausibility.h"
#include "detection/zcf/ZCFSeedStack.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CZCFJob;
struct ZCFArchRecord;
class IZCFProgressSink;

// One ray of one level: 22 floats. A point is set when its z is above 0; unset points hold z = -1 (or the table's
// zero fill).
struct ZCFRayRecord {
    float z = 0.0f;          // level of the point most recently filed here by the ray mapping
    float position = 0.0f;   // its fractional ray position, before rounding
    float ax = 0.0f, ay = 0.0f, az = 0.0f;   // inner point A, on the side that faces the ray centre
    float bx = 0.0f, by = 0.0f, bz = 0.0f;   // outer point B, on the side away from it
    float cx = 0.0f, cy = 0.0f, cz = 0.0f;   // centre point C
    float reserved[11] = {};

    bool HasA() const { return az > 0.0f; }
    bool HasB() const { return bz > 0.0f; }
    bool HasC() const { return cz > 0.0f; }
};
static_assert(sizeof(ZCFRayRecord) == 88);

class CZCFCurveFinder {
public:
    explicit CZCFCurveFinder(CZCFJob* job);
    CZCFCurveFinder(const CZCFCurveFinder&) = delete;
    CZCFCurveFinder& operator=(const CZCFCurveFinder&) = delete;

    // The three stages in order; TRUE only when all of them succeeded and the arch is plausible. A stage that fails
    // ends the run.
    BOOL Run();
    // TRUE when a run was interrupted: the cancel flag is set, or the interrupt event answers a zero-time-out wait
    // with anything but a time-out.
    BOOL IsCancelled();

    // The ray of the point (x, y): its index (trunc(position + 0.5)) and its fractional position. Indices of the ray
    // count and above lie in the uncovered sector around straight down the image; -1 for a point that is no number.
    int RayIndex(double x, double y, double* position = nullptr) const;
    // File (x, y) at level z as the outer point B or the inner point A of its ray in `records` (one level's
    // records); a point outside the rays is dropped, a later point replaces an earlier one.
    void AddOuterPoint(ZCFRayRecord* records, float x, float y, float z) const;
    void AddInnerPoint(ZCFRayRecord* records, float x, float y, float z) const;

    // Marks the teeth-bearing bone in the job's bit volume and sets the jaw levels. FALSE when interrupted or when
    // no jaw bottom above level 1 was found. Throws CExceptionEx* (string 5787) when the seed stack cannot be
    // allocated or grown.
    BOOL MarkJawRegion();

    // The phases of the region marking, each callable on its own after the seed stack was allocated (MarkJawRegion
    // does that first; throws CExceptionEx* (string 5787) when it cannot be had).
    void AllocateSeedStack();
    // Writes the fill value outside the scanner's circular field of view; stops early when interrupted.
    BOOL BlankOutsideFieldOfView();
    // The jaw top from the first dense voxels of the front rows; pushes the front seeds. FALSE when interrupted.
    BOOL FindJawTop();
    // Bottom, first and reference levels from probes along the middle of the image. FALSE when interrupted or when
    // the bottom is not above level 1.
    BOOL FindJawLevels();
    // Pushes the seeds of the dense left and right sides. FALSE when interrupted.
    BOOL CollectSideSeeds();
    // Grows the region from the seeds into the mask (which is cleared first). FALSE when interrupted.
    BOOL GrowJawRegion();
    // Standard deviation of the 3 x 3 samples centred on (x, y) at level z.
    std::int16_t LocalDeviation(int x, int y, int z) const;

    const CZCFSeedStack& Seeds() const { return m_seeds; }

    // The boundary extraction, first stage of a run: marks the jaw region, then reads its outline level by level
    // from the jaw top down into the ray records (outer points B, inner points A), repairs fronts lost on a level,
    // fills gaps, smooths and sets every centre point C. FALSE when the marking fails, when no level gave outline
    // points, or when interrupted (the post-processing still runs, so the table stays consistent).
    BOOL ExtractBoundaries();
    // Its steps: the table's records marked unset (FALSE when interrupted), and the reading of the marked region
    // between the finder's jaw bottom and top with the front repair, gap filling and smoothing after it.
    BOOL InitRayRecords();
    BOOL ReadOutline();
    // Rebuilds the front of levels that lost it (from the levels above and below) and fills their ray gaps; may
    // raise the jaw bottom above levels without a front.
    void RepairFronts();
    // Linear filling of A and B along the rays of one level, between set points.
    void FillRayGaps(int level);
    // Cross-level and along-ray smoothing of one level, then C = (A + B) / 2.
    void SmoothLevel(int level);

    // The arch fitting, second stage: the reference level's centre line becomes the arch curve (the job's arch
    // records) and every level's C of ray record j becomes the crossing of arch normal j with its centre line. A
    // level whose centre line cannot be extended is bridged from the fitted levels around it (BridgeLevels); one at
    // the reference level or the jaw bottom, or a run of them that cannot be bridged, fails the fit (logged).
    BOOL FitArch();
    // Whether the arch records built at the reference level are shaped like a jaw's arch and lie in its bone inside
    // the field, meeting teeth or, without them, facing the other jaw across the mouth as a residual ridge does; a
    // rejected arch fails the run after the fitting. The check's fault goes to *fault when given.
    bool ArchPlausible(vx::detection::ArchFault* fault = nullptr) const;
    // The fitting of a plausible arch, after the boundary extraction: FitArch and ArchPlausible at the reference
    // level, and where the arch cannot be built there or is refused, again on the levels AlternateReferenceLevels
    // named (read before the first fitting), the boundaries read anew from the marked region before each; an
    // alternate's arch refused at the edge of its jaw's height is looked for once more kAlternateDepthMm further the
    // same way, one refused as cut by the field's edge once more kAlternateDepthMm back toward the reference level
    // (short of it). TRUE once an arch is fitted and plausible; the reference level is then its level.
    BOOL FitPlausibleArch();
    // Where an arch is looked for when the reference level's is refused: the nearest level toward the jaw top (a
    // lower jaw's body) whose centre line lies in the slice's bone along its whole length (a level between the
    // jaws of a closed mouth, or at a toothless ridge's crest, has none) and whose front no edge of the field cuts,
    // kAlternateDepthMm further into that bone where it goes on; then the same away from the jaw top. From the centre
    // lines as the boundary extraction left them.
    std::vector<int> AlternateReferenceLevels() const;
    // The boundary extraction's outline read again from the marked region, between the jaw levels the marking set.
    BOOL ReadBoundariesAgain();
    // Trims, extends and smooths the two ends of one level's centre line: an end cut by the field's edge loses the
    // cut part and is extended only within the field, any other end loses its last 3 mm (the outline's cap). FALSE,
    // with the reason in *cause when given, when the level has no centre line, when it spans fewer than 181 rays
    // (also once the cut parts are gone), or when trimming an end that turns back toward the front leaves too few
    // rays.
    BOOL ExtendCentreLine(int level, std::string* cause = nullptr);
    // Resamples the reference level's centre line into arch points one pixel apart with their normals. FALSE, with
    // the reason in *cause when given, when the line has too few or too many points for an arch.
    BOOL BuildArchCurve(int level, std::string* cause = nullptr);
    // Doubles 0-3 of arch records 1..m: the ends of the cross line, half its length on each side of the point.
    void SetCrossLines(ZCFArchRecord* records, double length) const;
    // Where the line through p along the unit normal n (searched over `length` pixels, centred on p) crosses the
    // centre line of one level's records: the ray index written, or -1.
    int IntersectNormal(ZCFRayRecord* records, const double p[2], const double n[2], double length, double step);

    CZCFJob* m_pJob;
    std::int16_t** m_ppSlices;
    int m_nColumns;
    int m_nRows;
    int m_nSlices;
    int m_nPlaneSize;
    int m_nVolumeSize;
    HANDLE* m_phInterruptEvent = nullptr;   // set by the worker after construction; null: never interrupted
    IZCFProgressSink* m_pProgressSink;     // from the job; null: progress goes nowhere
    BYTE m_bCancelled = 0;
    std::int16_t m_sFirstLevel = 0;
    std::int16_t m_sJawBottom = 0;
    std::int16_t m_sJawTop = 0;
    std::int16_t m_sReferenceLevel = 0;
    // The jaw levels as the region marking set them (the outline's reading may raise the bottom).
    std::int16_t m_sMarkedJawBottom = 0;
    std::int16_t m_sMarkedJawTop = 0;
    std::int16_t m_sArchCapacity = 0;
    BYTE m_bCrossingFound = 0;
    double m_adLeftEndDirRef[2] = {};
    double m_adRightEndDirRef[2] = {};
    double m_adLeftEndDirBottom[2] = {};
    double m_adRightEndDirBottom[2] = {};
    double m_dStartAngle;
    double m_dRadToDeg;
    double m_dDegreesPerRay;
    int m_nLeftRay = 0;
    int m_nRightRay = 0;
    // Threads of the arch fitting's level loop: 0 uses the machine's cores (at most 8), 1 runs it on the caller's
    // thread. The records come out the same either way.
    int m_nFitThreads = 0;
    // Every arch ArchPlausible judged, in order, with its check (the last one taken when the fitting succeeded):
    // what benchmarks measure of the arches refused and of how near the arch taken came to a refusal.
    mutable std::vector<vx::detection::ArchCandidate> m_ArchesTried;

    // The surface output, third stage: the job's point lists, one per level from the first level to the jaw top, each
    // with one point per arch point but the last: the level's crossing C of arch normal j where the fitting set it,
    // else the arch point itself (levels at or below the jaw bottom take the crossing of the level above the bottom),
    // with the arch's normal. FALSE without point lists or arch records, when the lists cannot be allocated, or when
    // interrupted.
    BOOL OutputSurface();

private:
    // One level of the arch fitting: extends its centre line (below the top limit), then files the crossing of every
    // arch normal into C of ray record j, using `temp` (m + 1 records) as working space. False, with the reason in
    // *cause, when the centre line cannot be extended.
    bool FitLevel(int level, int topLimit, ZCFRayRecord* temp, std::string* cause);
    // Gives the levels whose centre line could not be extended (in increasing order, with the reasons) the
    // crossings of the fitted levels around them: a run of such levels at most 2 mm tall, with a fitted level below
    // and above it, takes for each arch normal the straight line between its crossings there. False (logged) when
    // a run is taller or lacks a fitted level on one side.
    bool BridgeLevels(const std::vector<std::pair<int, std::string>>& levels);
    // Whether (x, y) lies at the edge of what the region marking can mark: the columns and rows it leaves out at
    // the slice's sides, and the circle outside which the volume is blanked.
    bool AtFieldEdge(double x, double y) const;
    // The ends of one level's centre line before they are extended (`end` the first ray with a set C and `step` 1,
    // or the last and -1). TrimCutEnd: an end whose outline meets the field's edge near it loses the cut part; true
    // when it did. TrimEndCap: an end where the outline closes round the region's end loses its last 3 mm, whose
    // centre points follow the outline's cap rather than the jaw.
    bool TrimCutEnd(ZCFRayRecord* records, int& end, int step) const;
    void TrimEndCap(ZCFRayRecord* records, int& end, int step) const;
    // Logs why the arch fitting failed on `level`: which level (and data slice) and the reason.
    void LogFitFailure(int level, const std::string& cause) const;
    int CrossNormal(ZCFRayRecord* records, const double p[2], const double n[2], double length, double step,
                    BYTE& crossingFound) const;
    // Row scan and the outer and inner traces of one level; TRUE when it filed outline points.
    bool TraceLevel(int level, std::vector<int>& left, std::vector<int>& right);
    // Files the samples of the segment (x0, y0) .. (x1, y1), without its first end, every `perPixel`-th of a pixel
    // along its longer axis.
    void FileSegment(ZCFRayRecord* records, double x0, double y0, double x1, double y1, int perPixel, float level,
                     bool outer) const;

    void PostProgress(int percent);
    // A zero-time-out test of the interrupt event; sets the cancel flag when it is signalled (or invalid).
    bool Interrupted();

    std::int16_t V(int x, int y, int z) const { return m_ppSlices[z - 1][y * m_nColumns + x]; }
    bool Dense(int x, int y, int z) const;
    int Dx(double mm) const;
    int Dz(double mm) const;
    void FileRayPoint(ZCFRayRecord* records, float x, float y, float z, bool outer) const;

    CZCFSeedStack m_seeds;
    bool m_bLargeFieldOfView = false;   // field-of-view class of the region marking
    int m_nJumpLimit = 0;               // pixels an outline may step inwards; the inner trace sets it per row
};

// Steps taken along arch normals by every normal crossing since the last reset, all threads together. For
// benchmarks.
long long ZCFNormalStepsTaken();
void ResetZCFNormalSteps();

// Makes the arch fitting's allocation of its temporary records fail (true) or behave again (false). For tests.
void SetZCFArchAllocationFailureForTest(bool fail);
