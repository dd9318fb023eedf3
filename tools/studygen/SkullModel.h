// The cranial parts of the skull anatomy (JawAnatomy::Skull), in the jaw model's millimetre frame (JawModel.h): X
// from the patient's right (negative) to the left, Y from anterior (negative) to posterior, H the height above the
// chin's frame. The skull is the whole head (jaws, teeth, condyles, vertebrae) with, above it, a cranial vault (a
// bony shell under the scalp, domed above kVaultCentreH), the skull base (a plate with the foramen magnum), the
// sphenoid body with the sella turcica (a groove across it), two orbits (bony walls open to the front), the nasal bones
// under a soft-tissue nose, the anterior nasal spine, and the external ear canals (an air lumen through a wall of
// dense petrous bone). The airway ends below the skull base; an epiglottis-like soft-tissue flap hangs into its front
// half; the oral cavity stays closed. The anatomy stands on a neck kNeckMm tall, so that in the default grid
// (320 x 320 x 460 at 0.5 mm) the condylar heads lie 230 slices above the lowest slice. The cranium anatomy
// (JawAnatomy::Cranium) is the same skull dry and without its mandible: its soft parts are air.
#pragma once

#include "tools/studygen/GroundTruth.h"

#include <string>
#include <vector>

namespace vx::studygen::skull {

inline constexpr double kNeckMm = 46.0;
// The default grid of the skull anatomy.
inline constexpr int kDefaultColumns = 320, kDefaultRows = 320, kDefaultSlices = 460;
// The cranium anatomy (the dry skull without its mandible): the height of its lowest slice in the frame, and its
// default slice count (at 0.5 mm up to above the vault).
inline constexpr double kCraniumLowestMm = 40.0;
inline constexpr int kCraniumDefaultSlices = 280;

// The outline above the face: the head's ellipse shrinks as a dome from this height to kVaultCentreH + kScalpTop.
inline constexpr double kVaultCentreH = 110.0;
inline constexpr double kScalpTop = 72.0;
// The airway's top (below the skull base) and the flap's heights.
inline constexpr double kAirwayTop = 78.0;
inline constexpr double kFlapBottom = 28.0, kFlapTop = 30.0;

// What the skull puts at one point, painted over the head's outline and airway and under its jaws.
enum class Part {
    None,       // the head's own label stays
    Soft,       // soft tissue (the nose, the orbits' contents, the sella's pit)
    Air,        // the ear canal's lumen
    Bone,       // cortical bone
    Petrous,    // the ear canal's dense wall
};
Part PartAt(double x, double y, double h);

// The scale of the head's outline radii at height h: 1 up to kVaultCentreH, shrinking to 0 at the top of the dome.
double OutlineScale(double h);
// Whether (x, y, h) lies in the nose's soft tissue (in front of the face's outline).
bool InNose(double x, double y, double h);
// Whether the flap fills the point of the airway (centre row cy) at height h.
bool InFlap(double y, double h, double cy);

// The cephalometric points in millimetres (names as in the truth file); the gonion of each side is the ramus's
// gonial angle, given by the caller.
struct LandmarkMm {
    std::string name;
    Point3 at;
};
// Whether the landmark of that name lies on the mandible (menton, pogonion and the gonions).
bool OnMandible(const std::string& name);
std::vector<LandmarkMm> Landmarks(const Point3& gonionRight, const Point3& gonionLeft, double palateBackY,
                                  double mentonY, double mentonH, double pogonionY);

} // namespace vx::studygen::skull
