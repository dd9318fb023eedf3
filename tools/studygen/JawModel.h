// The anatomy of the synthetic head phantom, in millimetres. The phantom generator samples it into a voxel grid of
// any size and spacing; the ground truth is taken from it.
//
// Frame: X runs from the patient's right (negative) to the left (positive), 0 in the middle of the field of view;
// Y runs from anterior (negative) to posterior (positive), 0 in the middle of the field of view; H is the height
// above the lowest (most inferior) slice. The anatomy stands on the lowest slice: the chin's lower border lies 6 mm
// above it, so the jaws sit in the inferior part of a taller field of view, where the arch detections look for them.
//
// Only +, -, *, / and square roots are used on the sampling path, so every IEEE-754 machine samples it alike.
#pragma once

#include "tools/studygen/GroundTruth.h"
#include "tools/studygen/Phantom.h"

#include <algorithm>
#include <vector>

namespace vx::studygen {

// Where a point lies relative to an arch curve in the horizontal plane: the nearest curve parameter (clamped to
// the curve's ends) and the horizontal distance to that curve point, signed (positive outward, that is buccal)
// while the foot lies between the ends.
struct ArchFoot {
    double t = 0.0;
    double distance = 0.0;
};

// A horseshoe in the horizontal plane, its vertex (t = 0) the front of the arch, negative t the patient's right
// branch. The phantom's own arch is a parabola, (X, Y) = (A t, vertexY + B t^2) for t in [-tMax, tMax]. An arch of a
// form of its own (Rounded) is a circular front of radius R joined on either side by a straight side that diverges
// from the front-to-back line by the angle phi through the premolars, then, from the first molar on, bends on a
// circle of radius kBackBendMm toward the line until it diverges no more than kBackAngle, as real arches are widest
// at their last molars; t is then the arc length (mm) from the vertex, and the forms differ in their front's radius:
// a tapered arch's is small, a square arch's large. The parabola's points use only exactly rounded arithmetic; the
// rounded arch's use the C library's trigonometry too.
class ArchCurve {
public:
    static constexpr double kBackBendMm = 25.0;
    static constexpr double kBackAngle = 0.13962634015954636;   // 8 degrees

    ArchCurve(double halfSpan, double depth, double vertexY, double tMax);
    // A rounded arch: front radius, side angle (radians, 0 to below pi / 2), where the side begins to bend back
    // (arc from the vertex; not before the front's end), vertex, half its length (mm).
    static ArchCurve Rounded(double radius, double sideAngle, double bendArc, double vertexY, double halfLength);

    Point2 At(double t) const;
    // Unit normal pointing away from the inside of the horseshoe (buccal / labial).
    Point2 OutwardNormal(double t) const;
    ArchFoot Foot(double x, double y) const;
    // Signed arc length from the vertex to t, and its inverse.
    double ArcFromVertex(double t) const;
    double ParamAtArc(double arc) const;
    double TMax() const { return m_tMax; }
    // The curve's row at column x (within its span).
    double YAtX(double x) const;

private:
    ArchFoot RoundedFoot(double x, double y) const;

    double m_a = 0.0;
    double m_b = 0.0;
    double m_vertexY = 0.0;
    double m_tMax = 0.0;
    std::vector<double> m_arc;   // the parabola: arc length at t = i * m_tMax / (size - 1)
    // The rounded arch (its left branch; the right one mirrors it): the front's radius and length (to where the side
    // begins), the side's angle, where it bends (arc, and the bend's centre) and the angle it bends to (reached at
    // m_backArc).
    bool m_rounded = false;
    double m_radius = 0.0;
    double m_frontArc = 0.0;
    double m_angle = 0.0;
    double m_bendArc = 0.0;
    Point2 m_bendCentre;
    double m_backAngle = 0.0;
    double m_backArc = 0.0;
};

// Cross-section profile of a jaw bone at one arch parameter: the bone occupies the points whose distance from the
// vertical segment [lower + halfWidth, upper - halfWidth] on the curve is at most halfWidth (a rounded plate);
// cancellous bone lies at least `cortical` inside its surface.
struct JawProfile {
    double lower = 0.0;
    double upper = 0.0;
    double halfWidth = 0.0;
    double cortical = 0.0;
    double offset = 0.0;   // the segment's horizontal distance from the curve, buccal positive
};

struct ToothModel {
    int number = 0;        // two-digit tooth number (11-17, 21-27 upper; 31-37, 41-47 lower)
    bool upper = false;
    double t = 0.0;        // arch parameter of its centre
    Point2 centre;         // axis position (mm) at the alveolar crest, and of its root
    Point2 lean;           // a crown inclined outward: its axis moves this far (mm) per mm from the crest
    double radius = 0.0;   // crown radius
    double crownEnd = 0.0; // height of the crown's end at the alveolar crest
    double occlusal = 0.0; // height of its occlusal end: the occlusal plane, or below it for uneven teeth
    double rootEnd = 0.0;  // height of the root apex
};

// The layers of a tooth's cross-section at one height (radii in mm, 0 where a layer is absent): enamel between
// dentineRadius and radius, dentine between pulpRadius and dentineRadius, pulp inside pulpRadius.
struct ToothSection {
    double radius = 0.0;
    double dentineRadius = 0.0;
    double pulpRadius = 0.0;
};

// An occlusal metal filling: a vertical cylinder.
struct FillingModel {
    int tooth = 0;
    Point2 centre;
    double radius = 0.0;
    double bottom = 0.0;
    double top = 0.0;
};

// The ramus behind one end of the mandible's body: a vertical plate along the horizontal segment from `front` (the
// body's end) to `back` (below the condyle). Its profile at the fraction u (0 at the front, 1 at the back) follows
// the lower border back to the gonial angle, the posterior border up to the condylar neck, and the anterior border
// up to the coronoid process with the sigmoid notch between the two processes. Rami of real proportions (given their
// spread, or beside arches of a form of their own) have their gonial angle far back and are bent there (`knee`, at
// the fraction kneeU): from the body's end they turn outward to it (or run on along the body's line), then run on
// back to the condyle; u runs along each part in turn.
struct RamusModel {
    Point2 front;
    Point2 back;
    Point2 outward;   // horizontal unit normal away from the midline (of the part in front of the knee)
    bool bent = false;
    Point2 knee;
    double kneeU = 0.0;
    Point2 outwardBehind;   // of the part behind the knee

    // The plate's middle line at u, its outward normal there, and its length from the front to u (mm).
    Point2 At(double u) const;
    Point2 OutwardAt(double u) const;
    double LengthTo(double u) const;
    // The fraction u of the middle line's point nearest (x, y), and the squared distance from it.
    void Foot(double x, double y, double* u, double* distance2) const;
};

struct HeadOutline {
    double centreY = 0.0;
    double radiusX = 0.0;
    double radiusY = 0.0;
};

struct JawOptions {
    JawAnatomy anatomy = JawAnatomy::Head;
    // The proportions of PhantomSpec (negative: the phantom's own).
    double bodyWidthMm = -1.0;
    double ramusThicknessMm = -1.0;
    double ramusSpreadMm = -1.0;
    ArchForm archForm = ArchForm::Ovoid;
    double intermolarWidthMm = -1.0;
    double upperIncisorDeg = -1.0;
    double lowerIncisorDeg = -1.0;
    MandibleVariant variant = MandibleVariant::Teeth;
    Point2 rayCentre;              // the arch detection's ray centre (mm): for the Gap and Short variants
    double labialLeanPerMm = 0.0;  // Mandible: outward growth of the labial face per mm of height
    bool fillings = false;
    bool teeth = true;             // false: no tooth in either jaw (the bone as with teeth)
    bool unevenTeeth = false;      // crowns meeting along a curve of Spee, no second molars on the patient's right
    double alveolarOffsetMm = 0.0; // Maxilla: its bone centred this far buccal of the teeth's curve
    // Toothless jaws: the mandible's alveolar crest this far lower and the maxilla's alveolar ridge this far higher
    // (the bone a jaw loses where its teeth are gone).
    double resorbedMm = 0.0;
    // The maxilla's ridge this far higher instead (negative: resorbedMm). Beyond the crest's reach of the palate's
    // floor (kPalateBottom - 56 mm) the palate and the maxilla's top rise with the crest.
    double upperResorbedMm = -1.0;
    // The upper jaw (maxilla, palate and upper teeth) this far above its place over the lower jaw: a mouth held open.
    double mouthOpenMm = 0.0;
};

// Ellipsoid with axis a along the horizontal unit direction (ux, uy), b across it, c vertical.
struct Ellipsoid {
    Point3 centre;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double ux = 1.0;
    double uy = 0.0;
    // (u/a)^2 + (v/b)^2 + (w/c)^2 with the axes shrunk (or grown) by `grow` mm each.
    double Measure(double x, double y, double h, double grow = 0.0) const;
};

struct AirwaySection {
    Point2 centre;
    double radiusX = 0.0;
    double radiusY = 0.0;
};

class JawModel {
public:
    // Heights (mm above the lowest slice) and sizes of the standard head.
    static constexpr double kOcclusalPlane = 46.0;
    static constexpr double kHeadRadiusX = 70.0;
    static constexpr double kHeadRadiusY = 76.0;
    static constexpr double kPalateBottom = 64.0;
    static constexpr double kPalateTop = 68.0;
    static constexpr double kPalateCortical = 1.2;
    static constexpr double kCanalLumenRadius = 1.3;
    static constexpr double kCanalWall = 0.5;
    static constexpr double kJointSpace = 2.5;
    static constexpr double kFossaThickness = 2.5;
    static constexpr double kCondyleCortical = 1.5;

    static constexpr double kBodyHalfWidth = 5.0;   // the phantom's own body, 10 mm wide
    static constexpr double kRamusHalfWidth = 3.5;
    static constexpr double kRamusCortical = 1.5;
    // A ramus of its own thickness (or beside a body of its own width) is as thick as the body's end at its front,
    // the retromolar region, and takes its own thickness this far behind it.
    static constexpr double kRetromolarMm = 6.0;
    static constexpr double kEnamelThickness = 1.2;
    static constexpr double kRidgeHalfWidth = 3.5;
    // tan(15 degrees): the Gap variant's half-angle seen from the ray centre.
    static constexpr double kGapHalfAngleTan = 0.26794919243112270;

    explicit JawModel(const JawOptions& options = JawOptions());

    const JawOptions& Options() const { return m_options; }
    bool HasMaxilla() const { return m_options.anatomy != JawAnatomy::Mandible; }   // with upper teeth and palate
    // The lower jaw: its body, rami, teeth and canals (the cranium has none of them).
    bool HasMandible() const { return m_options.anatomy != JawAnatomy::Cranium; }
    bool HasCondyles() const { return m_options.anatomy == JawAnatomy::Head || m_options.anatomy == JawAnatomy::Skull; }
    // The fossa's dome over each condyle: the cranium keeps it without its condyle.
    bool HasFossae() const { return HasCondyles() || m_options.anatomy == JawAnatomy::Cranium; }
    bool HasAirway() const { return HasCondyles(); }
    bool HasVertebrae() const { return HasCondyles(); }
    // The cranial parts of SkullModel.h.
    bool IsSkull() const { return m_options.anatomy == JawAnatomy::Skull || m_options.anatomy == JawAnatomy::Cranium; }
    // Bone and teeth in air, without soft tissue.
    bool IsDry() const { return m_options.anatomy == JawAnatomy::Cranium; }
    // The airway's top: the skull's ends below its skull base, the head's runs through the field.
    double AirwayTop() const;
    bool HasRami() const { return m_options.variant != MandibleVariant::Short; }
    bool HasRidge() const { return m_options.variant == MandibleVariant::Ridge; }

    // The mandible's body (its curve ends where the body ends; the rami are separate plates).
    const ArchCurve& Mandible() const { return m_mandible; }
    const ArchCurve& Maxilla() const { return m_maxilla; }
    JawProfile MandibleProfile(double t) const;
    JawProfile MaxillaProfile(double t) const;
    // Extra width of the body's outward (labial) face at parameter t and height h (the Mandible anatomy's lean).
    double LabialLean(double t, double h) const;
    // Gap variant: whether a point lies in the wedge where incisors and alveolar bone are removed.
    bool InGap(double x, double y) const;
    // Whether body bone at height h may exist at (x, y) (false only in the Gap variant's wedge above the cut).
    bool BodyBoneAllowed(double x, double y, double h) const
    {
        return !(m_options.variant == MandibleVariant::Gap && h > kGapCutHeightMm && InGap(x, y));
    }
    const RamusModel& Ramus(Side side) const { return m_rami[static_cast<int>(side)]; }
    // Where along the ramus (its u) the gonial angle lies.
    double GonionU() const { return m_gonionU; }
    JawProfile RamusProfile(double u) const;
    // The ramus's half thickness at u, and the largest along it.
    double RamusHalfWidth(double u) const;
    double RamusReach() const;
    // The smallest spread of the rami (their gonial angles' outer faces apart) for which each ramus runs from the
    // body's end no further inward than the body's own line: a ramus turns outward from it.
    double SmallestRamusSpreadMm() const;
    // The incisors' inclination: where the crown of the jaw's tooth at arch parameter t leans outward at height h
    // (0 outside a crown and for upright teeth), the shift of its axis there.
    Point2 CrownLean(Jaw jaw, double t, double h) const;
    // A tooth's axis at height h (its crown leaning as CrownLean says).
    Point2 ToothCentreAt(const ToothModel& tooth, double h) const;
    bool LeaningIncisors() const { return m_leanPerMm[0] != 0.0 || m_leanPerMm[1] != 0.0; }
    // Height range of the body on which bone lies along the whole curve: the body's slice range of the truth.
    double BodyLevelsBottom() const;
    double BodyLevelsTop() const;
    // Height range over which each jaw's bone exists somewhere.
    double MandibleBottom() const;
    double MandibleTop() const;
    double MaxillaBottom() const;
    double MaxillaTop() const;

    // Inside the hard palate plate (horizontal position only; the plate spans PalateBottom() .. PalateTop()).
    bool InPalateOutline(double x, double y) const;
    // The palate's heights: kPalateBottom and kPalateTop, raised with the upper jaw of an open mouth.
    // A maxilla resorbed beyond the palate's floor takes its palate up with its crest.
    double PalateBottom() const { return kPalateBottom + m_options.mouthOpenMm + UpperRiseMm(); }
    double PalateTop() const { return kPalateTop + m_options.mouthOpenMm + UpperRiseMm(); }
    // The upper ridge's resorption, and how far it raised the palate and the maxilla's top.
    double UpperResorbedMm() const
    {
        return m_options.upperResorbedMm >= 0.0 ? m_options.upperResorbedMm : m_options.resorbedMm;
    }
    double UpperRiseMm() const;
    // The upper teeth's occlusal plane: kOcclusalPlane, raised with the upper jaw of an open mouth.
    double UpperOcclusalPlane() const { return kOcclusalPlane + m_options.mouthOpenMm; }
    double PalateBackY() const { return m_palateBackY; }

    // The face-and-neck outline at height h: an ellipse centred on x = 0.
    HeadOutline OutlineAt(double h) const;
    AirwaySection AirwayAt(double h) const;
    // Cervical vertebrae: bone at (x, y, h)? *cancellous tells which kind.
    bool InVertebra(double x, double y, double h, bool* cancellous) const;
    // The horizontal box that holds every vertebra: |x| <= VertebraHalfWidth, VertebraFrontY <= y <= VertebraBackY.
    static double VertebraHalfWidth();
    static double VertebraFrontY();
    static double VertebraBackY();

    const std::vector<ToothModel>& Teeth() const { return m_teeth; }
    // Radius of the tooth's cross-section at height h, 0 where the tooth does not reach.
    double ToothRadiusAt(const ToothModel& tooth, double h) const;
    ToothSection ToothSectionAt(const ToothModel& tooth, double h) const;
    const std::vector<FillingModel>& Fillings() const { return m_fillings; }
    // Arch parameter range covered by each jaw's teeth: -end .. end, the farther of the two sides' ends.
    double DentitionEnd(Jaw jaw) const { return std::max(DentitionEnd(jaw, Side::Right), DentitionEnd(jaw, Side::Left)); }
    // The distance of one side's end from the front, in arch parameter (the right side's ends at negative t).
    double DentitionEnd(Jaw jaw, Side side) const
    {
        return m_dentitionEnd[jaw == Jaw::Mandible ? 0 : 1][static_cast<int>(side)];
    }

    // Canal centre line (mm, points (X, Y, H)) from the mandibular foramen to the mental foramen: 81 points joined by
    // straight segments (the painted canal follows them).
    const std::vector<Point3>& Canal(Side side) const { return m_canals[static_cast<int>(side)]; }
    const Ellipsoid& Condyle(Side side) const { return m_condyles[static_cast<int>(side)]; }

    // Whether the jaw has bone or a tooth crown on its centre curve at parameter t and height h: the extent of the
    // arch curve that the ground truth lists for each axial level.
    bool ArchPresent(Jaw jaw, double t, double h) const;
    // The height range of the levels on which the jaw's arch is listed.
    double ArchLevelsBottom(Jaw jaw) const;
    double ArchLevelsTop(Jaw jaw) const;

private:
    void BuildArches();
    // The ramus's half thickness this far (mm) behind its front.
    double HalfWidthBehindFront(double mm) const;
    // The outward shift per mm from the crest of a leaning crown at arch parameter t.
    Point2 LeanPerMm(Jaw jaw, double t) const;
    void BuildTeeth();
    bool LowerToothPresent(const ToothModel& tooth, double distalArc) const;
    bool CrownOnCurve(Jaw jaw, double t, double h) const;
    void BuildRami();
    void BuildCanals();
    void BuildCondyles();

    JawOptions m_options;
    ArchCurve m_mandible;
    ArchCurve m_maxilla;
    bool m_archFitted = false;     // the arches of a form or width of their own
    double m_profileScale = 1.0;   // the body's heights' parameter per arch parameter
    double m_bodyHalfWidth = 0.0;
    double m_ramusHalfWidth = 0.0;
    bool m_ramusBlends = false;   // the ramus takes the body's thickness at its front (kRetromolarMm)
    double m_gonionU = 0.0;       // where along the ramus its gonial angle lies
    // Leaning incisors, [mandible, maxilla]: the crown's axis moves this far outward per mm from its crest, fully
    // over the arc up to the lateral incisors' middles, blending to upright at the first premolars' middles.
    double m_leanPerMm[2] = {0.0, 0.0};
    double m_leanFullArc[2] = {0.0, 0.0};
    double m_leanEndArc[2] = {0.0, 0.0};
    double m_palateBackY = 0.0;
    std::vector<ToothModel> m_teeth;
    double m_dentitionEnd[2][2] = {};   // [mandible, maxilla][right, left]
    std::vector<Point3> m_canals[2];
    Ellipsoid m_condyles[2];
    RamusModel m_rami[2];
    std::vector<FillingModel> m_fillings;
};

} // namespace vx::studygen
