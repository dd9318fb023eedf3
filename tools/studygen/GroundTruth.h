// What a synthetic phantom contains, in voxel coordinates of the generated volume, so that tests can check the
// detections that run on it: the arch centre curve of each jaw per axial level and the mandible's dense centre curve
// with its normals and body slices, the mandibular canals (or the canal block's canal) with their marked end
// points, the condyle centres, the airway centre line, the crown centres of the teeth, fillings and beads.
//
// Coordinates: x = column (patient's right to left), y = row (anterior to posterior), z = slice index (slice 0 is
// the most superior slice). Fractional values are voxel centres plus a fraction: (12.0, 7.0, 3.0) is the centre of
// column 12, row 7, slice 3. Millimetres follow as x * voxel size, y * voxel size, z * slice spacing.
//
// File format (UTF-8 text, one record per line, fields separated by single spaces, numbers in the "C" notation,
// lines starting with '#' are comments). The header lines come first, in this order:
//   vexa-phantom-truth 3                                      (files of versions 1 and 2 are read too: they hold
//                                                            none of the records marked "2" or "3" below)
//   size <columns> <rows> <slices>
//   spacing <voxel size mm> <slice spacing mm>
//   seed <seed>
//   kind <jaw|canal|constant|ramp|box>                        (canal: version 2)
//   canal-size <lumen radius mm> <wall thickness mm>
// then any number of records:
//   arch <slice> <mandible|maxilla> <x1> <y1> <x2> <y2> ...   centre curve of that jaw on that slice, from the
//                                                            patient's right end to the left end, about 2 mm apart
//   canal <right|left> <x> <y> <z>                            one centre-line point, in order from the mandibular
//                                                            foramen (first) to the mental foramen (last)
//   condyle <right|left> <x> <y> <z>                          centre of the condylar head
//   airway <slice> <x> <y> <radius x> <radius y>              airway centre and half-widths (voxels) on that slice
//   tooth <number> <x> <y> <z>                                crown centre; two-digit tooth number (11-17 and
//                                                            21-27 upper right and left, 31-37 and 41-47 lower left
//                                                            and right)
//   anatomy <head|skull|cranium|mandible|mandible-ridge|mandible-gap|mandible-short>
//                                                            2 (skull and cranium: 3); jaw kind only
//   body <first slice> <last slice>                           2: the slices on which the mandible's body spans the
//                                                            whole of its dense curve (bone, or the canal in it)
//   curve <x> <y> <normal x> <normal y>                       2: one point of the mandible body's centre curve, from
//                                                            the patient's right end to the left end, 0.1 mm apart,
//                                                            with its outward (buccal / labial) unit normal
//   canal-line <name> <lumen radius mm> <x1> <y1> <z1> <x2> <y2> <z2>
//                                                            2: a canal (right, left, or block for the canal block)
//                                                            and its two marked end points as whole voxel indices,
//                                                            first the start of its canal-point list
//   canal-point <name> <x> <y> <z>                            2: its centre line, 0.1 mm apart, after its canal-line
//   bead <x> <y> <z>                                          2: a bead centre
//   filling <tooth number> <x> <y> <z>                        2: centre of a metal filling
//   condyle-shape <right|left> <ux> <uy> <a mm> <b mm> <c mm> 3: the condylar head's shape, after the condyle line:
//                                                            its long axis in the axial plane (unit vector in
//                                                            voxel columns and rows) and its semi-axes along that
//                                                            axis, across it and upwards
//   fossa <right|left> <joint space mm> <roof z>              3: the joint space between the head and its fossa,
//                                                            and the slice (fractional) of the fossa roof's inner
//                                                            surface above the head's centre
//   landmark <name> <x> <y> <z>                               3: a cephalometric landmark of the skull anatomy:
//                                                            sella, nasion, porion-right, porion-left,
//                                                            orbitale-right, orbitale-left, ans, pns, menton,
//                                                            pogonion, gonion-right, gonion-left, basion (the
//                                                            cranium's without the four on the mandible)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::studygen {

enum class Jaw { Mandible, Maxilla };
// The patient's sides: the right side lies at small column numbers.
enum class Side { Right = 0, Left = 1 };

struct Point2 {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point2&) const = default;
};

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Point3&) const = default;
};

struct ArchLevel {
    int slice = 0;
    Jaw jaw = Jaw::Mandible;
    std::vector<Point2> points;
    bool operator==(const ArchLevel&) const = default;
};

struct AirwayLevel {
    int slice = 0;
    Point2 centre;
    double radiusX = 0.0;
    double radiusY = 0.0;
    bool operator==(const AirwayLevel&) const = default;
};

struct ToothCentre {
    int number = 0;
    Point3 crown;
    bool operator==(const ToothCentre&) const = default;
};

struct CurvePoint {
    Point2 at;
    Point2 normal;
    bool operator==(const CurvePoint&) const = default;
};

struct CanalLine {
    std::string name;               // "right", "left" or "block"
    double lumenRadiusMm = 0.0;
    Point3 marked[2];               // whole voxel indices: where a user marks the canal's ends
    std::vector<Point3> points;     // centre line from marked[0] to marked[1], 0.1 mm apart
    bool operator==(const CanalLine&) const = default;
};

struct Landmark {
    std::string name;
    Point3 at;
    bool operator==(const Landmark&) const = default;
};

struct FillingCentre {
    int tooth = 0;
    Point3 centre;
    bool operator==(const FillingCentre&) const = default;
};

// The extent and spacing of a voxel grid.
struct VolumeGrid {
    int columns = 0;
    int rows = 0;
    int slices = 0;
    double voxelSizeMm = 0.0;      // pixel spacing within a slice, the same along rows and columns
    double sliceSpacingMm = 0.0;   // distance between neighbouring slices
    bool operator==(const VolumeGrid&) const = default;
};

// A condylar head: an ellipsoid whose long axis lies in the axial plane.
struct CondyleShape {
    double ux = 1.0;   // the long axis, a unit vector in voxel columns (x) and rows (y)
    double uy = 0.0;
    double a = 0.0;    // semi-axes in mm: along the long axis, across it in the axial plane, upwards
    double b = 0.0;
    double c = 0.0;
    bool operator==(const CondyleShape&) const = default;
};

// A condyle's fossa: the dark joint space between the head and the fossa's roof.
struct Fossa {
    double jointSpaceMm = 0.0;
    double roofZ = 0.0;   // slice of the roof's inner surface above the head's centre (smaller z: higher)
    bool operator==(const Fossa&) const = default;
};

struct GroundTruth : VolumeGrid {
    std::uint64_t seed = 0;
    std::string kind;   // "jaw", "canal", "constant", "ramp" or "box"; only "jaw" and "canal" have anatomy below
    double canalLumenRadiusMm = 0.0;
    double canalWallMm = 0.0;

    std::vector<ArchLevel> arches;   // by slice, mandible before maxilla on a shared slice
    std::vector<Point3> canals[2];   // indexed by Side
    bool hasCondyles = false;
    Point3 condyles[2];              // indexed by Side
    std::vector<AirwayLevel> airway; // by slice
    std::vector<ToothCentre> teeth;

    std::string anatomy;                 // jaw kind: "head", "mandible", "mandible-ridge", ...
    int bodyFirstSlice = -1;             // -1: no body in the volume
    int bodyLastSlice = -1;
    std::vector<CurvePoint> archCurve;   // the mandible body's dense centre curve
    std::vector<CanalLine> canalLines;
    std::vector<Point3> beads;
    std::vector<FillingCentre> fillings;
    std::vector<Landmark> landmarks;     // the skull's cephalometric points
    // The condylar heads' shapes and their fossae (when hasCondyles), indexed by Side.
    CondyleShape condyleShapes[2];
    Fossa fossae[2];

    // The landmark of that name, or null.
    const Landmark* FindLandmark(const std::string& name) const;

    // The arch of that jaw on that slice, or null when the jaw does not reach the slice.
    const ArchLevel* Arch(int slice, Jaw jaw) const;
    const std::vector<Point3>& Canal(Side side) const { return canals[static_cast<int>(side)]; }
    const Point3& Condyle(Side side) const { return condyles[static_cast<int>(side)]; }
    const ToothCentre* Tooth(int number) const;
    const CanalLine* Line(const std::string& name) const;

    bool operator==(const GroundTruth&) const = default;
};

// Writes the file (replacing an existing one through a temporary file in the same folder). False with a reason in
// *error when the file cannot be written.
bool WriteGroundTruth(const GroundTruth& truth, const std::string& path, std::string* error = nullptr);
// Reads a file written by WriteGroundTruth (either version). False with a reason (line number and what was wrong) when the file
// cannot be read or is not a well-formed ground-truth file; *truth is then left empty.
bool ReadGroundTruth(const std::string& path, GroundTruth* truth, std::string* error = nullptr);

// The text of the file, and its parser; the two functions above add only the file handling.
std::string GroundTruthToText(const GroundTruth& truth);
bool GroundTruthFromText(const std::string& text, GroundTruth* truth, std::string* error = nullptr);

} // namespace vx::studygen
