// The arch and canal detections run on phantoms of the kinds of studies clinics send (thick slices, pitched heads,
// fine voxels, a neck below the jaw, a field that cuts the arch, no teeth) and measured against each phantom's
// truth. The table test runs the small sizes, the detection_accuracy benchmark the full ones.
//
// Arches are measured in the slice the method chose, against the truth's centre line of that jaw on that slice:
// the distances of the detected curve (sampled about every 0.1 mm) from the truth (the parts of the curve beyond
// the truth's ends left out), and the coverage: the fraction of the truth between the last molars (the whole truth
// without teeth) that lies within kCoveredMm of the curve. Canals are traced from three marks (both ends and the
// middle) as the Implant screen hands them over, the 16-bit path densified; distances run from the path to the
// truth (in millimetres of the grid's spacings), and the fraction of the truth within 1 mm of the path.
#pragma once

#include "tools/studygen/Phantom.h"

#include <string>
#include <vector>

namespace vx::detectcheck {

using studygen::PhantomSpec;
using studygen::PhantomVolume;

inline constexpr double kCoveredMm = 1.5;

// Goals: arches and canals.
inline constexpr double kArchMeanGoalMm = 0.5;
inline constexpr double kArchMaxGoalMm = 1.5;
inline constexpr double kArchCoverageGoal = 0.9;
inline constexpr double kCanalMeanGoalMm = 0.7;
inline constexpr double kCanalMaxGoalMm = 2.0;
inline constexpr double kCanalWithin1mmGoal = 0.8;

// An arch this near the truth of its jaw (on average and everywhere) runs along it: found, it is not a wrong arch;
// refused, a right arch was refused.
inline constexpr double kAlongJawMeanMm = 1.0;
inline constexpr double kAlongJawMaxMm = 3.0;

struct DetectionCondition {
    std::string name;
    PhantomSpec spec;
    // False where the study does not hold what the arch detections look for (no teeth, arch outside the field):
    // there a failure is the right answer.
    bool holdsArches = true;
    // A gantry-tilted series as the load straightens it (0: none): the stack comes into true place with the head
    // pitched by the tilt (the spec's pitch), and each slice holds the volume's lowest value where its field moved
    // away with the table (StraightenedPhantom).
    double gantryTiltDeg = 0.0;
};

// The conditions, at the benchmark's full sizes or at the tests' small ones.
std::vector<DetectionCondition> DetectionConditions(bool full);
// Heads seated turned about the vertical axis (yaw) or tilted about the left-right axis (pitch), alone and together,
// each on 0.4 mm voxels and on 1.0 mm slices over 0.4 mm pixels. Full: yaw -15, -10, +10, +15 and pitch +4, +8, -8
// alone and with yaw +10; small: yaw -15 and pitch +8 with yaw +10, on 1.0 mm slices over 0.4 mm pixels of the small
// field, what the table test can afford under the sanitizers.
std::vector<DetectionCondition> TurnedHeadConditions(bool full);
// Heads with uneven teeth (PhantomSpec::unevenTeeth: crowns of unequal height meeting along a curve of Spee, the
// last molars at different depths on the two sides), upright and pitched +-4, +-6 and +-8 degrees, and pitched +4
// with yaw +10, on 1.0 mm slices over 0.4 mm pixels of the 160 mm field (400 x 400 x 91): where the arch's ends meet
// the last molars. For the benchmark only (whole heads at full size).
std::vector<DetectionCondition> UnevenTeethConditions();
// A dry skull's cranium, no lower jaw and no teeth, on 2.5 mm slices: untilted, and straightened after gantry tilts
// of +16.5 and -18.5 degrees. No detection may report an arch on any of them. Full: 400 x 400 pixels of 0.5 mm;
// small: 250 x 250 pixels of 0.8 mm and 200 x 200 of 1.0 mm (a 200 mm field, wider than the skull, as a head
// field is).
std::vector<DetectionCondition> JawlessSkullConditions(bool full);

// The upper jaw alone, as a dry skull's cranium with its upper teeth holds it (no mandible), the field from 6 mm below
// the occlusal plane to above the vault: the maxilla is found within the goals, the mandible is not found. Full: on
// 1 mm slices over 0.4 mm pixels and on 2.5 mm slices over 0.8 mm pixels; small: the latter.
std::vector<DetectionCondition> UpperJawConditions(bool full);

struct DetectionFigures {
    bool found = false;
    int slice = -1;
    double meanMm = 0.0;
    double maxMm = 0.0;
    double coverage = 0.0;   // arches: covered fraction of the truth; canals: fraction of the truth within 1 mm
    double ms = 0.0;         // time of the detection
    std::string note;        // why nothing was found, where known
    studygen::Jaw jaw = studygen::Jaw::Mandible;   // arches: the jaw measured against
    // Arches found: how the plausibility check saw the curve run along its jaw (ArchShape's figures).
    double offJawMeanMm = 0.0;
    double offJawMaxMm = 0.0;
    double outOfJawMm = 0.0;
    double cutByFieldMm = 0.0;
    double outAtEndsMm = 0.0;
    double upperRidge = 0.0;
    double boneBelow = 0.0;
    double offTeethMeanMm = 0.0;
    double offTeethMaxMm = 0.0;
    double joinedShare = 0.0;
    std::vector<studygen::Point2> curve;   // the arch measured (pixels of its slice)
    // The arches the detection tried and the checks it gave them. Found: the limit of its check that the arch came
    // nearest to (the largest share of a refusing limit it used) and that share, as "not along its jaw, mean 0.98 of
    // 1.0". Not found: the refused arch nearest the truth of its jaw (by its mean distance), how far off it lay,
    // and why it was refused (with the figure and the limit that refused it).
    double closestShare = 0.0;
    std::string closest;
    bool refusedTried = false;
    double refusedMeanMm = 0.0;
    double refusedMaxMm = 0.0;
    studygen::Jaw refusedJaw = studygen::Jaw::Mandible;
    std::string refusedWhy;
    int refusedSlice = -1;
    std::vector<studygen::Point2> refusedCurve;
    bool MeetsArchGoals() const
    {
        return found && meanMm <= kArchMeanGoalMm && maxMm <= kArchMaxGoalMm && coverage >= kArchCoverageGoal;
    }
    // Refused, though an arch it tried ran along its jaw.
    bool RightRefused() const
    {
        return !found && refusedTried && refusedMeanMm <= kAlongJawMeanMm && refusedMaxMm <= kAlongJawMaxMm;
    }
    bool MeetsCanalGoals() const
    {
        return found && meanMm <= kCanalMeanGoalMm && maxMm <= kCanalMaxGoalMm && coverage >= kCanalWithin1mmGoal;
    }
};

struct ArchFigures {
    DetectionFigures mandible;
    DetectionFigures maxilla;
    double maxillaPitchDeg = 0.0;   // the pitch of the oblique plane the maxilla was found on (0: an axial slice)
};

// The phantom of `spec` as the program holds it once loaded: slices that lie further apart (or closer together) than
// the pixels are wide are brought to the pixel spacing by the loader's resample, and the truth is that of the
// anatomy on the new slices (the spec's grid at the pixel spacing, from the same top slice to the same lowest one,
// which the spec's slices must allow). The resample's time goes to *resampleMs when given (0 when none was needed).
PhantomVolume LoadedPhantom(const PhantomSpec& spec, double* resampleMs = nullptr);
// The phantom of a condition as the program holds it once loaded: a gantry-tilted one straightened (each slice k
// keeps its samples only where its field, moved by the table k slices' height x tan(tilt) along the rows from the
// first slice's, lies: elsewhere the volume's lowest value, as the load fills it), then brought to the pixel
// spacing as LoadedPhantom does.
PhantomVolume StraightenedPhantom(const DetectionCondition& condition, double* resampleMs = nullptr);

// The volume's lowest sample: what the program tells the detections lies outside the scanned field.
short LowestSample(const PhantomVolume& volume);

// The panoramic worker's detection (both jaws), the Zavrin curve (a copy of the volume: its marking blanks it) and
// the canal of one side ("right" or "left"). The panoramic detection is told `fillValue` as the value outside the
// scanned field (by default one no phantom sample holds), and is handed the axial projection the Preview shows (the
// largest sample of each column through the slices) unless `withProjection` is false. The Zavrin job is given
// `fillValue` as its fill (the program gives it the loaded study's lowest sample).
inline constexpr short kNoFillValue = -2000;
ArchFigures RunPanoramicDetection(const PhantomVolume& volume, short fillValue = kNoFillValue,
                                  bool withProjection = true);
DetectionFigures RunZavrinDetection(const PhantomVolume& volume, short fillValue = -1000);
DetectionFigures RunCanalDetection(const PhantomVolume& volume, const std::string& side);

// Arch curve (pixels) on `slice` against the truth of that jaw. A curve on a slice where the truth holds no such
// arch is found and as far from the truth as can be.
DetectionFigures MeasureArch(const std::vector<studygen::Point2>& curve, int slice, studygen::Jaw jaw,
                             const studygen::GroundTruth& truth);
// Canal path (voxels) against a truth canal line.
DetectionFigures MeasureCanal(const std::vector<studygen::Point3>& path, const studygen::CanalLine& line,
                              const studygen::VolumeGrid& grid);

} // namespace vx::detectcheck
