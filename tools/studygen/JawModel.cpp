#include "tools/studygen/JawModel.h"

#include "tools/studygen/SkullModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::studygen {

namespace {

constexpr int kArcTableSize = 4001;

// cos and sin of 15 degrees, written out so that no library's trigonometry enters the geometry.
constexpr double kCos15 = 0.96592582628906831;
constexpr double kSin15 = 0.25881904510252074;

double Square(double v) { return v * v; }

double SmoothStep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Tooth sizes from the midline backwards: mesio-distal width and root length (mm).
struct ToothSize {
    double width;
    double root;
};
constexpr ToothSize kLowerTeeth[7] = {{5.4, 12.0}, {5.9, 12.5}, {6.9, 14.0}, {7.0, 13.0},
                                      {7.2, 13.0}, {11.0, 11.0}, {10.5, 11.0}};
constexpr ToothSize kUpperTeeth[7] = {{8.5, 12.0}, {6.5, 11.5}, {7.5, 12.5}, {7.0, 12.0},
                                      {6.5, 12.0}, {10.0, 11.5}, {9.0, 11.5}};
// Uneven teeth: no second molars on the patient's right (quadrants 1 and 4), and the crowns meeting below the
// occlusal plane along a curve of Spee (0 at the front and kSpeeLengthMm back, deepest half-way) that dips deeper on
// the right than on the left, so that the crowns are of unequal height and the two sides' back teeth meet at
// different heights.
constexpr double kSpeeLengthMm = 60.0;
constexpr double kSpeeDepthMm[2] = {2.0, 1.2};   // right, left
double SpeeDrop(double arcMm, int side)
{
    const double u = std::clamp(arcMm / kSpeeLengthMm, 0.0, 1.0);
    return kSpeeDepthMm[side] * 4.0 * u * (1.0 - u);
}
constexpr double kToothGap = 0.4;
constexpr double kCrownRadiusPerWidth = 0.42;
constexpr double kCuspBevel = 1.5;

// Mandible: body from the chin backwards to t = kBodyEnd, rami rising behind its ends up to below the condyles.
constexpr double kMandibleHalfSpan = 45.0;
constexpr double kMandibleDepth = 75.0;
constexpr double kMandibleVertexY = -55.0;
constexpr double kBodyEnd = 0.8;
constexpr double kRamusBackX = 45.0;
constexpr double kRamusBackY = 20.0;
// Short variant: the body ends this far in front of the ray centre's row, and not shorter than kShortestBody.
constexpr double kShortMargin = 3.0;
constexpr double kShortestBody = 0.3;
// Ramus profile: (u, height) corners of the lower border (gonial angle at kGonionU) and of the anterior border.
constexpr double kGonionU = 0.3;
// Rami given their spread have the gonial angle far back, below the condyle as real rami do, their posterior border
// standing nearly upright: at the arch's level such a ramus is about as long front to back as a real one.
constexpr double kRealGonionU = 0.8;
constexpr double kGonionHeight = 11.0;
constexpr double kCondylarNeckHeight = 62.0;
constexpr double kUpperBorder[4][2] = {{0.0, 0.0}, {0.35, 62.0}, {0.65, 50.0}, {1.0, 64.0}};   // first: the crest

// Maxilla: a little wider in front (overjet), ending at the tuberosities.
constexpr double kMaxillaHalfSpan = 44.0;
constexpr double kMaxillaDepth = 68.0;
constexpr double kMaxillaVertexY = -57.5;
constexpr double kMaxillaEnd = 0.85;

// Rami given their spread: each condyle at least this far beyond its gonial angle from the midline.
constexpr double kCondyleBeyondGonionMm = 2.0;

// The arc length from the front to the middle of tooth i (0: the central incisor) of a row of teeth.
double CentreArc(const ToothSize* sizes, int i)
{
    double arc = 0.5 * kToothGap;
    for (int k = 0; k < i; ++k)
        arc += sizes[k].width + kToothGap;
    return arc + 0.5 * sizes[i].width;
}

} // namespace

ArchCurve::ArchCurve(double halfSpan, double depth, double vertexY, double tMax)
    : m_a(halfSpan)
    , m_b(depth)
    , m_vertexY(vertexY)
    , m_tMax(tMax)
    , m_arc(kArcTableSize, 0.0)
{
    // Cumulative Simpson integration of |dP/dt| = sqrt(A^2 + 4 B^2 t^2).
    auto speed = [this](double t) { return std::sqrt(m_a * m_a + 4.0 * m_b * m_b * t * t); };
    const double step = m_tMax / (kArcTableSize - 1);
    for (int i = 1; i < kArcTableSize; ++i) {
        double t0 = (i - 1) * step;
        double t1 = i * step;
        m_arc[i] = m_arc[i - 1] + step / 6.0 * (speed(t0) + 4.0 * speed(0.5 * (t0 + t1)) + speed(t1));
    }
}

ArchCurve ArchCurve::Rounded(double radius, double sideAngle, double bendArc, double vertexY, double halfLength)
{
    ArchCurve c(1.0, 1.0, vertexY, 1.0);
    c.m_arc.clear();
    c.m_rounded = true;
    c.m_radius = radius;
    c.m_angle = sideAngle;
    c.m_frontArc = radius * (0.5 * 3.14159265358979323846 - sideAngle);
    c.m_bendArc = std::max(bendArc, c.m_frontArc);
    c.m_backAngle = std::min(sideAngle, kBackAngle);
    c.m_backArc = c.m_bendArc + kBackBendMm * (sideAngle - c.m_backAngle);
    c.m_tMax = halfLength;
    // The bend's centre lies inside the side where it begins.
    const Point2 start = c.At(c.m_bendArc);
    c.m_bendCentre = {start.x - kBackBendMm * std::cos(sideAngle), start.y + kBackBendMm * std::sin(sideAngle)};
    return c;
}

Point2 ArchCurve::At(double t) const
{
    if (!m_rounded)
        return {m_a * t, m_vertexY + m_b * t * t};
    const double s = std::min(std::fabs(t), m_tMax), sign = t < 0.0 ? -1.0 : 1.0;
    Point2 p;
    if (s <= m_frontArc) {
        const double a = s / m_radius;
        p = {m_radius * std::sin(a), m_vertexY + m_radius * (1.0 - std::cos(a))};
    } else if (s <= m_bendArc) {
        const double d = s - m_frontArc;
        p = {m_radius * std::cos(m_angle) + d * std::sin(m_angle),
             m_vertexY + m_radius * (1.0 - std::sin(m_angle)) + d * std::cos(m_angle)};
    } else if (s <= m_backArc) {
        const double b = m_angle - (s - m_bendArc) / kBackBendMm;
        p = {m_bendCentre.x + kBackBendMm * std::cos(b), m_bendCentre.y - kBackBendMm * std::sin(b)};
    } else {
        const double d = s - m_backArc;
        const double b = m_backAngle;
        p = {m_bendCentre.x + kBackBendMm * std::cos(b) + d * std::sin(b),
             m_bendCentre.y - kBackBendMm * std::sin(b) + d * std::cos(b)};
    }
    return {sign * p.x, p.y};
}

double ArchCurve::YAtX(double x) const
{
    if (!m_rounded)
        return m_vertexY + m_b * Square(x / m_a);
    // The pieces of the left branch in turn, each growing in x.
    const double ax = std::fabs(x);
    const Point2 side = At(m_frontArc), bend = At(m_bendArc), back = At(m_backArc);
    if (ax <= side.x)
        return m_vertexY + m_radius - std::sqrt(std::max(0.0, m_radius * m_radius - ax * ax));
    if (ax <= bend.x && std::sin(m_angle) > 0.0)
        return side.y + (ax - side.x) * std::cos(m_angle) / std::sin(m_angle);
    if (ax <= back.x) {
        const double c = (ax - m_bendCentre.x) / kBackBendMm;
        return m_bendCentre.y - kBackBendMm * std::sqrt(std::max(0.0, 1.0 - c * c));
    }
    if (std::sin(m_backAngle) <= 0.0)
        return std::numeric_limits<double>::infinity();   // parallel sides: nothing beyond them
    return back.y + (ax - back.x) * std::cos(m_backAngle) / std::sin(m_backAngle);
}

Point2 ArchCurve::OutwardNormal(double t) const
{
    if (m_rounded) {
        const double s = std::min(std::fabs(t), m_tMax), sign = t < 0.0 ? -1.0 : 1.0;
        // The side's direction turned outward: at the front the angle from the vertex.
        const double b = s <= m_frontArc ? 0.5 * 3.14159265358979323846 - s / m_radius
                         : s <= m_bendArc ? m_angle
                         : s <= m_backArc ? m_angle - (s - m_bendArc) / kBackBendMm
                                          : m_backAngle;
        return {sign * std::cos(b), -std::sin(b)};
    }
    double nx = 2.0 * m_b * t;
    double ny = -m_a;
    double len = std::sqrt(nx * nx + ny * ny);
    return {nx / len, ny / len};
}

ArchFoot ArchCurve::RoundedFoot(double x, double y) const
{
    // On the branch of the point's side (the front's circle reaches both): the nearest of its pieces' nearest points.
    const double sign = x < 0.0 ? -1.0 : 1.0, qx = std::fabs(x);
    double best = 0.0, bestD2 = std::numeric_limits<double>::infinity();
    auto consider = [&](double t) {
        t = std::clamp(t, 0.0, m_tMax);
        const Point2 p = At(t);
        const double d2 = Square(p.x - qx) + Square(p.y - y);
        if (d2 < bestD2) {
            bestD2 = d2;
            best = t;
        }
    };
    // A circular piece from `from` to `to` (arc lengths): its point at the point's angle about its centre.
    auto onArc = [&](double from, double to, double arcAt) {
        if (to > from)
            consider(std::clamp(arcAt, from, to));
    };
    auto onSegment = [&](double from, double to, double angle) {
        if (to <= from)
            return;
        const Point2 start = At(from);
        const double along = (qx - start.x) * std::sin(angle) + (y - start.y) * std::cos(angle);
        consider(from + std::clamp(along, 0.0, to - from));
    };
    consider(0.0);
    const Point2 front{0.0, m_vertexY + m_radius};
    if (qx != front.x || y != front.y)
        onArc(0.0, std::min(m_frontArc, m_tMax), m_radius * std::atan2(qx - front.x, front.y - y));
    onSegment(m_frontArc, std::min(m_bendArc, m_tMax), m_angle);
    if (qx != m_bendCentre.x || y != m_bendCentre.y) {
        const double b = std::atan2(m_bendCentre.y - y, qx - m_bendCentre.x);
        onArc(m_bendArc, std::min(m_backArc, m_tMax), m_bendArc + (m_angle - b) * kBackBendMm);
    }
    onSegment(m_backArc, m_tMax, m_backAngle);
    ArchFoot foot;
    foot.t = sign * best;
    if (best < m_tMax) {
        const Point2 p = At(best), n = OutwardNormal(best);
        foot.distance = (qx - p.x) * n.x + (y - p.y) * n.y;
    } else {
        foot.distance = std::sqrt(bestD2);
    }
    return foot;
}

ArchFoot ArchCurve::Foot(double x, double y) const
{
    if (m_rounded)
        return RoundedFoot(x, y);
    // Newton's method on (P(t) - q) . P'(t) = 0 from two starting points (the point's column and its row on the
    // branch of its side), plus both ends; the nearest of the results wins.
    auto refine = [&](double t) {
        t = std::clamp(t, -m_tMax, m_tMax);
        for (int i = 0; i < 16; ++i) {
            double px = m_a * t - x;
            double py = m_vertexY + m_b * t * t - y;
            double dy = 2.0 * m_b * t;
            double f = px * m_a + py * dy;
            double speed2 = m_a * m_a + dy * dy;
            double fp = speed2 + 2.0 * m_b * py;
            double step = fp > 1e-9 * speed2 ? f / fp : f / speed2;
            double next = std::clamp(t - step, -m_tMax, m_tMax);
            if (next == t)
                break;
            t = next;
        }
        return t;
    };
    auto dist2 = [&](double t) {
        Point2 p = At(t);
        return Square(p.x - x) + Square(p.y - y);
    };
    double onRow = (y > m_vertexY) ? std::sqrt((y - m_vertexY) / m_b) : 0.0;
    double candidates[4] = {refine(x / m_a), refine(x < 0.0 ? -onRow : onRow), -m_tMax, m_tMax};
    double best = candidates[0];
    double bestD2 = dist2(best);
    for (int i = 1; i < 4; ++i) {
        double d2 = dist2(candidates[i]);
        if (d2 < bestD2) {
            bestD2 = d2;
            best = candidates[i];
        }
    }
    ArchFoot foot;
    foot.t = best;
    if (best > -m_tMax && best < m_tMax) {
        Point2 p = At(best);
        Point2 n = OutwardNormal(best);
        foot.distance = (x - p.x) * n.x + (y - p.y) * n.y;
    } else {
        foot.distance = std::sqrt(bestD2);
    }
    return foot;
}

double ArchCurve::ArcFromVertex(double t) const
{
    if (m_rounded)
        return std::clamp(t, -m_tMax, m_tMax);
    double a = std::min(std::fabs(t), m_tMax) / m_tMax * (kArcTableSize - 1);
    int i = std::min(static_cast<int>(a), kArcTableSize - 2);
    double f = a - i;
    double arc = m_arc[i] + (m_arc[i + 1] - m_arc[i]) * f;
    return t < 0.0 ? -arc : arc;
}

double ArchCurve::ParamAtArc(double arc) const
{
    if (m_rounded)
        return std::clamp(arc, -m_tMax, m_tMax);
    double s = std::fabs(arc);
    if (s >= m_arc.back())
        return arc < 0.0 ? -m_tMax : m_tMax;
    auto it = std::upper_bound(m_arc.begin(), m_arc.end(), s);
    int i = static_cast<int>(it - m_arc.begin()) - 1;
    double f = (s - m_arc[i]) / (m_arc[i + 1] - m_arc[i]);
    double t = (i + f) * m_tMax / (kArcTableSize - 1);
    return arc < 0.0 ? -t : t;
}

double Ellipsoid::Measure(double x, double y, double h, double grow) const
{
    double dx = x - centre.x;
    double dy = y - centre.y;
    double u = dx * ux + dy * uy;
    double v = -dx * uy + dy * ux;
    double w = h - centre.z;
    return Square(u / (a + grow)) + Square(v / (b + grow)) + Square(w / (c + grow));
}

namespace {

// Where the body ends: at kBodyEnd, or for the Short variant in front of the ray centre's row.
double BodyEnd(const JawOptions& options)
{
    if (options.variant != MandibleVariant::Short)
        return kBodyEnd;
    // The end cap reaches a half-width beyond the curve's end.
    double y = options.rayCentre.y - kShortMargin - JawModel::kBodyHalfWidth - kMandibleVertexY;
    double t = y > 0.0 ? std::sqrt(y / kMandibleDepth) : 0.0;
    return std::clamp(t, kShortestBody, kBodyEnd);
}

// A rounded arch of the given form whose first molars' middles (at `molarArc` along it) lie `molarX` from the
// midline, `halfLength` long on either side: its front's radius the form's share of the molars' width (adult arches:
// a tapered one's front about 9 to 12 mm, an ovoid one's 12 to 17 mm, a square one's 17 to 23 mm), its sides' angle
// found by bisection (the molars lie further out as the sides diverge further), bending back from the molars.
ArchCurve FittedArch(ArchForm form, double vertexY, double molarArc, double molarX, double halfLength)
{
    const double share = form == ArchForm::Tapered ? 0.22 : form == ArchForm::Square ? 0.42 : 0.30;
    const double radius = share * 2.0 * molarX;
    double lo = 0.0, hi = 1.5;
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (lo + hi);
        const ArchCurve trial = ArchCurve::Rounded(radius, mid, molarArc, vertexY, halfLength);
        (trial.At(molarArc).x < molarX ? lo : hi) = mid;
    }
    return ArchCurve::Rounded(radius, 0.5 * (lo + hi), molarArc, vertexY, halfLength);
}

} // namespace

JawModel::JawModel(const JawOptions& options)
    : m_options(options)
    , m_mandible(kMandibleHalfSpan, kMandibleDepth, kMandibleVertexY, BodyEnd(options))
    , m_maxilla(kMaxillaHalfSpan, kMaxillaDepth, kMaxillaVertexY, kMaxillaEnd)
{
    if (m_options.anatomy != JawAnatomy::Mandible)
        m_options.variant = MandibleVariant::Teeth;
    BuildArches();
    m_palateBackY = m_maxilla.At(m_maxilla.TMax()).y;
    BuildRami();
    BuildTeeth();
    BuildCanals();
    BuildCondyles();
}

void JawModel::BuildArches()
{
    const JawOptions& o = m_options;
    m_bodyHalfWidth = o.bodyWidthMm > 0.0 ? 0.5 * o.bodyWidthMm : kBodyHalfWidth;
    m_ramusHalfWidth = o.ramusThicknessMm > 0.0 ? 0.5 * o.ramusThicknessMm : kRamusHalfWidth;
    m_ramusBlends = o.bodyWidthMm > 0.0 || o.ramusThicknessMm > 0.0;
    m_gonionU = o.ramusSpreadMm > 0.0 ? kRealGonionU : kGonionU;
    if (o.archForm == ArchForm::Ovoid && !(o.intermolarWidthMm > 0.0))
        return;   // the phantom's own arches
    // Arches of their own take rami of real proportions too: the phantom's own rami, bent toward its condyles, would
    // turn inward from a wide arch's sides.
    m_gonionU = kRealGonionU;
    // Both arches keep their length and the teeth along it; the upper first molars stay as much further apart.
    const double lowerMolar = CentreArc(kLowerTeeth, 5), upperMolar = CentreArc(kUpperTeeth, 5);
    const double lowerWidth = 2.0 * m_mandible.At(m_mandible.ParamAtArc(lowerMolar)).x;
    const double upperWidth = 2.0 * m_maxilla.At(m_maxilla.ParamAtArc(upperMolar)).x;
    const double width = o.intermolarWidthMm > 0.0 ? o.intermolarWidthMm : lowerWidth;
    const double bodyArc = m_mandible.ArcFromVertex(m_mandible.TMax());
    const double palateArc = m_maxilla.ArcFromVertex(m_maxilla.TMax());
    m_mandible = FittedArch(o.archForm, kMandibleVertexY, lowerMolar, 0.5 * width, bodyArc);
    m_maxilla = FittedArch(o.archForm, kMaxillaVertexY, upperMolar, 0.5 * (width + upperWidth - lowerWidth), palateArc);
    // The body's heights follow the curve's parameter scaled to the phantom's own body end.
    m_archFitted = true;
    m_profileScale = kBodyEnd / m_mandible.TMax();
}

JawProfile JawModel::MandibleProfile(double t) const
{
    double a = std::fabs(t) * m_profileScale;
    JawProfile p;
    p.lower = 6.0 + 4.0 * a * a;
    p.upper = 36.0 - 4.0 * a * a - m_options.resorbedMm;   // alveolar crest, lower toward the molars
    p.halfWidth = m_bodyHalfWidth;
    p.cortical = 2.0;
    return p;
}

double JawModel::LabialLean(double t, double h) const
{
    if (m_options.labialLeanPerMm <= 0.0)
        return 0.0;
    // A forward shear of the face: a face whose outward normal points forward by -ny moves out by that share.
    double forward = -m_mandible.OutwardNormal(t).y;
    double rise = h - MandibleProfile(t).lower;
    return forward > 0.0 && rise > 0.0 ? rise * m_options.labialLeanPerMm * forward : 0.0;
}

bool JawModel::InGap(double x, double y) const
{
    if (m_options.variant != MandibleVariant::Gap)
        return false;
    double ahead = m_options.rayCentre.y - y;
    return ahead > 0.0 && std::fabs(x - m_options.rayCentre.x) < kGapHalfAngleTan * ahead;
}

double JawModel::HalfWidthBehindFront(double mm) const
{
    if (!m_ramusBlends)
        return m_ramusHalfWidth;
    return m_bodyHalfWidth + (m_ramusHalfWidth - m_bodyHalfWidth) * SmoothStep(mm / kRetromolarMm);
}

double JawModel::RamusHalfWidth(double u) const
{
    return m_ramusBlends ? HalfWidthBehindFront(m_rami[0].LengthTo(u)) : m_ramusHalfWidth;
}

double JawModel::RamusReach() const
{
    return m_ramusBlends ? std::max(m_ramusHalfWidth, m_bodyHalfWidth) : m_ramusHalfWidth;
}

double JawModel::SmallestRamusSpreadMm() const
{
    // The body's line at its end, followed back to the gonial angle's row; there the ramus's outer face.
    const Point2 end = m_mandible.At(m_mandible.TMax());
    const Point2 n = m_mandible.OutwardNormal(m_mandible.TMax());
    const double back = kRealGonionU * (kRamusBackY - end.y);
    const double x = end.x + back * (n.x != 0.0 ? -n.y / n.x : 0.0);
    return 2.0 * (x + HalfWidthBehindFront(std::sqrt(Square(x - end.x) + back * back)));
}

JawProfile JawModel::RamusProfile(double u) const
{
    u = std::clamp(u, 0.0, 1.0);
    const JawProfile body = MandibleProfile(m_archFitted ? m_mandible.TMax() : kBodyEnd);
    JawProfile p;
    p.halfWidth = RamusHalfWidth(u);
    p.cortical = kRamusCortical;
    if (u <= m_gonionU)
        p.lower = body.lower + (kGonionHeight - body.lower) * u / m_gonionU;
    else
        p.lower = kGonionHeight + (kCondylarNeckHeight - kGonionHeight) * (u - m_gonionU) / (1.0 - m_gonionU);
    int i = 0;
    while (i < 2 && u > kUpperBorder[i + 1][0])
        ++i;
    double u0 = kUpperBorder[i][0], u1 = kUpperBorder[i + 1][0];
    double h0 = i == 0 ? body.upper : kUpperBorder[i][1];
    p.upper = h0 + (kUpperBorder[i + 1][1] - h0) * (u - u0) / (u1 - u0);
    if (m_options.anatomy == JawAnatomy::Mandible)
        p.upper = std::min(p.upper, kOcclusalPlane - 1.0);   // nothing above the teeth
    return p;
}

double JawModel::BodyLevelsBottom() const { return MandibleProfile(m_mandible.TMax()).lower; }

double JawModel::BodyLevelsTop() const
{
    double top = MandibleProfile(m_mandible.TMax()).upper;
    return m_options.variant == MandibleVariant::Gap ? std::min(top, kGapCutHeightMm) : top;
}

double JawModel::UpperRiseMm() const { return std::max(0.0, 56.0 + UpperResorbedMm() - kPalateBottom); }

JawProfile JawModel::MaxillaProfile(double) const
{
    JawProfile p;
    p.lower = 56.0 + UpperResorbedMm() + m_options.mouthOpenMm;
    p.upper = 70.0 + m_options.mouthOpenMm + UpperRiseMm();
    p.halfWidth = 5.5;
    p.cortical = 1.8;
    p.offset = m_options.alveolarOffsetMm;
    return p;
}

double JawModel::MandibleBottom() const { return MandibleProfile(0.0).lower; }
double JawModel::MandibleTop() const
{
    return HasRami() ? std::max(RamusProfile(1.0).upper, RamusProfile(kUpperBorder[1][0]).upper)
                     : MandibleProfile(0.0).upper;
}
double JawModel::MaxillaBottom() const { return MaxillaProfile(0.0).lower; }
double JawModel::MaxillaTop() const { return MaxillaProfile(0.0).upper; }

bool JawModel::InPalateOutline(double x, double y) const
{
    if (y > m_palateBackY || std::fabs(x) > m_maxilla.At(m_maxilla.TMax()).x)
        return false;
    return y >= m_maxilla.YAtX(x);
}

HeadOutline JawModel::OutlineAt(double h) const
{
    // The neck at the lowest slice, widening into the face by the chin's lower border.
    constexpr double kNeckCentreY = 25.0, kNeckRadius = 50.0, kFaceHeight = 8.0;
    double f = SmoothStep(h / kFaceHeight);
    HeadOutline o{kNeckCentreY * (1.0 - f), kNeckRadius + (kHeadRadiusX - kNeckRadius) * f,
                  kNeckRadius + (kHeadRadiusY - kNeckRadius) * f};
    if (IsSkull()) {
        // The cranium's dome above the face.
        const double s = skull::OutlineScale(h);
        o.radiusX *= s;
        o.radiusY *= s;
    }
    return o;
}

double JawModel::AirwayTop() const
{
    return IsSkull() ? skull::kAirwayTop : std::numeric_limits<double>::infinity();
}

namespace {

// Cervical vertebrae: bodies (elliptic cylinders) with a ring of posterior arch around the spinal canal behind,
// stacked with 3 mm discs from below the lowest slice up to the skull base.
constexpr double kVertebraBodyY = 47.0, kVertebraBodyRx = 8.5, kVertebraBodyRy = 7.5;
constexpr double kVertebraRingY = 63.0, kVertebraRingInner = 6.5, kVertebraRingOuter = 10.0;
constexpr double kVertebraFirst = -6.0, kVertebraPitch = 14.0, kVertebraHeight = 11.0, kVertebraCortical = 1.5;
constexpr int kVertebraCount = 6;
// Further vertebrae below the first, in the neck of a field that reaches below the chin.
constexpr int kVertebraeBelow = 5;

} // namespace

double JawModel::VertebraHalfWidth() { return kVertebraRingOuter; }
double JawModel::VertebraFrontY() { return kVertebraBodyY - kVertebraBodyRy; }
double JawModel::VertebraBackY() { return kVertebraRingY + kVertebraRingOuter; }

bool JawModel::InVertebra(double x, double y, double h, bool* cancellous) const
{
    double k = (h - kVertebraFirst) / kVertebraPitch;
    if (k < -kVertebraeBelow || k >= kVertebraCount)
        return false;
    double within = h - (kVertebraFirst + std::floor(k) * kVertebraPitch);
    if (within > kVertebraHeight)
        return false;
    bool capped = within < kVertebraCortical || within > kVertebraHeight - kVertebraCortical;
    double bx = x / kVertebraBodyRx, by = (y - kVertebraBodyY) / kVertebraBodyRy;
    if (bx * bx + by * by <= 1.0) {
        double ix = x / (kVertebraBodyRx - kVertebraCortical);
        double iy = (y - kVertebraBodyY) / (kVertebraBodyRy - kVertebraCortical);
        *cancellous = !capped && ix * ix + iy * iy <= 1.0;
        return true;
    }
    double r2 = x * x + Square(y - kVertebraRingY);
    if (r2 >= Square(kVertebraRingInner) && r2 <= Square(kVertebraRingOuter)) {
        *cancellous = false;
        return true;
    }
    return false;
}

AirwaySection JawModel::AirwayAt(double h) const
{
    // A vertical tube behind the tongue, drifting slightly backwards upwards and narrowest at the oropharynx.
    double narrowing = 1.0 / (1.0 + Square((h - 40.0) / 10.0));
    AirwaySection s;
    s.centre = {0.0, 26.0 + 0.04 * (h - 45.0)};
    s.radiusX = 9.0 - 3.0 * narrowing;
    s.radiusY = 6.0 - 2.0 * narrowing;
    if (IsSkull() && h < 0.0) {
        // The skull's neck: the airway widens toward the trachea, to twice its width 40 mm below the chin.
        const double widen = 1.0 + SmoothStep(-h / 40.0);
        s.radiusX *= widen;
        s.radiusY *= widen;
    }
    return s;
}

void JawModel::BuildTeeth()
{
    // No crown on a curve that gets no teeth.
    for (auto& jaw : m_dentitionEnd)
        jaw[0] = jaw[1] = -1.0;
    // Incisors leaning outward: the upper ones against the palatal plane (the palate lies level), the lower ones
    // against the mandibular plane, from the menton (the chin's lowest point) to the gonial angle, which rises toward
    // the angle: an upright lower incisor stands at 90 degrees less that rise to it.
    constexpr double kPi = 3.14159265358979323846;
    if (m_options.upperIncisorDeg > 0.0)
        m_leanPerMm[1] = std::tan((m_options.upperIncisorDeg - 90.0) * kPi / 180.0);
    if (m_options.lowerIncisorDeg > 0.0 && HasMandible()) {
        const Point2 gonion = m_rami[0].At(m_gonionU);
        const double rise =
            (RamusProfile(m_gonionU).lower - MandibleProfile(0.0).lower) / (gonion.y - m_mandible.At(0.0).y);
        const double tilt = std::tan((m_options.lowerIncisorDeg - 90.0) * kPi / 180.0);
        m_leanPerMm[0] = (tilt + rise) / (1.0 - tilt * rise);
    }
    for (int upper = 0; upper < 2; ++upper) {
        const ToothSize* sizes = upper ? kUpperTeeth : kLowerTeeth;
        m_leanFullArc[upper] = CentreArc(sizes, 1);
        m_leanEndArc[upper] = CentreArc(sizes, 3);
    }
    if (!m_options.teeth)
        return;
    for (int upper = 0; upper < 2; ++upper) {
        if (upper ? !HasMaxilla() : !HasMandible())
            continue;
        const ArchCurve& curve = upper ? m_maxilla : m_mandible;
        const ToothSize* sizes = upper ? kUpperTeeth : kLowerTeeth;
        double arc = 0.5 * kToothGap;
        double sideArc[2] = {arc, arc};   // behind the last tooth of each side
        for (int i = 0; i < 7; ++i) {
            double centreArc = arc + 0.5 * sizes[i].width;
            arc += sizes[i].width + kToothGap;
            for (int side = 0; side < 2; ++side) {
                ToothModel tooth;
                tooth.upper = upper != 0;
                tooth.t = (side == 0 ? -1.0 : 1.0) * curve.ParamAtArc(centreArc);
                tooth.centre = curve.At(tooth.t);
                tooth.lean = LeanPerMm(upper ? Jaw::Maxilla : Jaw::Mandible, tooth.t);
                tooth.radius = kCrownRadiusPerWidth * sizes[i].width;
                // Quadrants: 1 upper right, 2 upper left, 3 lower left, 4 lower right.
                int quadrant = upper ? (side == 0 ? 1 : 2) : (side == 0 ? 4 : 3);
                tooth.number = quadrant * 10 + i + 1;
                const double plane = upper ? UpperOcclusalPlane() : kOcclusalPlane;
                tooth.occlusal = plane;
                if (m_options.unevenTeeth) {
                    if (i == 6 && side == 0)
                        continue;
                    tooth.occlusal = plane - SpeeDrop(centreArc, side);
                }
                if (upper) {
                    tooth.crownEnd = MaxillaProfile(tooth.t).lower;
                    tooth.rootEnd = tooth.crownEnd + sizes[i].root;
                } else {
                    tooth.crownEnd = MandibleProfile(tooth.t).upper;
                    tooth.rootEnd = tooth.crownEnd - sizes[i].root;
                }
                if (!upper && !LowerToothPresent(tooth, centreArc + 0.5 * sizes[i].width))
                    continue;
                m_teeth.push_back(tooth);
                sideArc[side] = arc;
                if (m_options.fillings && i == 5) {
                    // The first molars: an occlusal filling 3 mm deep.
                    double bottom = upper ? tooth.occlusal : tooth.occlusal - 3.0;
                    m_fillings.push_back({tooth.number, tooth.centre, 0.45 * tooth.radius, bottom, bottom + 3.0});
                }
            }
        }
        for (int side = 0; side < 2; ++side)
            m_dentitionEnd[upper][side] = m_options.unevenTeeth ? std::min(curve.ParamAtArc(sideArc[side]), curve.TMax())
                                                                : std::min(curve.ParamAtArc(arc), curve.TMax());
    }
}

bool JawModel::LowerToothPresent(const ToothModel& tooth, double distalArc) const
{
    if (HasRidge())
        return false;
    if (distalArc > m_mandible.ArcFromVertex(m_mandible.TMax()))
        return false;   // the Short variant's body ends before it
    if (m_options.variant == MandibleVariant::Gap) {
        // Removed when its crown reaches into the wedge.
        double ahead = m_options.rayCentre.y - tooth.centre.y;
        double reach = std::fabs(tooth.centre.x - m_options.rayCentre.x) - kGapHalfAngleTan * ahead;
        // Distance from the wedge's edge line is reach x cos(15 degrees).
        if (reach * 0.96592582628906831 < tooth.radius)
            return false;
    }
    return true;
}

Point2 JawModel::LeanPerMm(Jaw jaw, double t) const
{
    const int j = jaw == Jaw::Mandible ? 0 : 1;
    if (m_leanPerMm[j] == 0.0)
        return {};
    const ArchCurve& curve = jaw == Jaw::Mandible ? m_mandible : m_maxilla;
    const double arc = std::fabs(curve.ArcFromVertex(t));
    const double blend = SmoothStep((arc - m_leanFullArc[j]) / (m_leanEndArc[j] - m_leanFullArc[j]));
    const double share = m_leanPerMm[j] * (1.0 - blend);
    const Point2 n = curve.OutwardNormal(t);
    return {n.x * share, n.y * share};
}

Point2 JawModel::CrownLean(Jaw jaw, double t, double h) const
{
    const Point2 lean = LeanPerMm(jaw, t);
    if (lean.x == 0.0 && lean.y == 0.0)
        return {};
    // From the alveolar crest toward the other jaw.
    const double above = jaw == Jaw::Mandible ? h - MandibleProfile(t).upper : MaxillaProfile(t).lower - h;
    return above > 0.0 ? Point2{lean.x * above, lean.y * above} : Point2{};
}

Point2 JawModel::ToothCentreAt(const ToothModel& tooth, double h) const
{
    const double above = tooth.upper ? tooth.crownEnd - h : h - tooth.crownEnd;
    if (above <= 0.0 || (tooth.lean.x == 0.0 && tooth.lean.y == 0.0))
        return tooth.centre;
    return {tooth.centre.x + tooth.lean.x * above, tooth.centre.y + tooth.lean.y * above};
}

double JawModel::ToothRadiusAt(const ToothModel& tooth, double h) const
{
    double r = tooth.radius;
    bool inCrown = tooth.upper ? (h >= tooth.occlusal && h <= tooth.crownEnd)
                               : (h >= tooth.crownEnd && h <= tooth.occlusal);
    if (inCrown) {
        // Bevelled cusps: the crown narrows to 60 % toward the occlusal plane, where both rows still touch.
        double e = std::fabs(h - tooth.occlusal);
        if (e < kCuspBevel)
            return r * (0.6 + 0.4 * std::sqrt(1.0 - Square((kCuspBevel - e) / kCuspBevel)));
        return r;
    }
    bool inRoot = tooth.upper ? (h > tooth.crownEnd && h <= tooth.rootEnd)
                              : (h >= tooth.rootEnd && h < tooth.crownEnd);
    if (inRoot) {
        double f = std::fabs(h - tooth.crownEnd) / std::fabs(tooth.rootEnd - tooth.crownEnd);
        return 0.7 * r + (0.8 - 0.7 * r) * f;
    }
    return 0.0;
}

ToothSection JawModel::ToothSectionAt(const ToothModel& tooth, double h) const
{
    ToothSection s;
    s.radius = ToothRadiusAt(tooth, h);
    if (s.radius <= 0.0)
        return s;
    const double crownHeight = std::fabs(tooth.occlusal - tooth.crownEnd);
    const double fromCervix = std::fabs(h - tooth.crownEnd);
    const bool inCrown = tooth.upper ? h <= tooth.crownEnd : h >= tooth.crownEnd;
    if (inCrown) {
        // Enamel all round the crown and over its occlusal surface; the pulp chamber in its cervical third.
        s.dentineRadius = std::fabs(h - tooth.occlusal) < kEnamelThickness ? 0.0
                                                                            : std::max(0.0, s.radius - kEnamelThickness);
        if (fromCervix < 0.35 * crownHeight)
            s.pulpRadius = std::min(0.4 * tooth.radius, s.dentineRadius);
    } else {
        // The root canal narrows toward the apex.
        double f = fromCervix / std::fabs(tooth.rootEnd - tooth.crownEnd);
        s.dentineRadius = s.radius;
        s.pulpRadius = 0.3 * s.radius * (1.0 - f);
    }
    return s;
}

Point2 RamusModel::At(double u) const
{
    if (!bent)
        return {front.x + u * (back.x - front.x), front.y + u * (back.y - front.y)};
    if (u <= kneeU) {
        const double f = u / kneeU;
        return {front.x + f * (knee.x - front.x), front.y + f * (knee.y - front.y)};
    }
    const double f = (u - kneeU) / (1.0 - kneeU);
    return {knee.x + f * (back.x - knee.x), knee.y + f * (back.y - knee.y)};
}

Point2 RamusModel::OutwardAt(double u) const { return bent && u > kneeU ? outwardBehind : outward; }

double RamusModel::LengthTo(double u) const
{
    const double toKnee = bent ? std::sqrt(Square(knee.x - front.x) + Square(knee.y - front.y)) : 0.0;
    if (!bent || u <= kneeU) {
        const Point2 end = bent ? knee : back;
        return (bent ? u / kneeU : u) * std::sqrt(Square(end.x - front.x) + Square(end.y - front.y));
    }
    return toKnee + (u - kneeU) / (1.0 - kneeU) * std::sqrt(Square(back.x - knee.x) + Square(back.y - knee.y));
}

void RamusModel::Foot(double x, double y, double* u, double* distance2) const
{
    // The nearest point of a segment: its fraction along it and the squared distance.
    auto onSegment = [x, y](Point2 a, Point2 b, double* along, double* d2) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        const double px = x - a.x, py = y - a.y;
        *along = std::clamp((px * dx + py * dy) / len2, 0.0, 1.0);
        const double ex = px - *along * dx, ey = py - *along * dy;
        *d2 = ex * ex + ey * ey;
    };
    if (!bent) {
        onSegment(front, back, u, distance2);
        return;
    }
    double a = 0.0, b = 0.0, da = 0.0, db = 0.0;
    onSegment(front, knee, &a, &da);
    onSegment(knee, back, &b, &db);
    *u = da <= db ? a * kneeU : kneeU + b * (1.0 - kneeU);
    *distance2 = std::min(da, db);
}

void JawModel::BuildRami()
{
    const Point2 end = m_mandible.At(m_mandible.TMax());
    // Without a spread of their own, rami of real proportions run on along the body's line to their gonial angles.
    const double spread = m_options.ramusSpreadMm > 0.0       ? m_options.ramusSpreadMm
                          : m_gonionU == kRealGonionU ? SmallestRamusSpreadMm()
                                                      : -1.0;
    for (int side = 0; side < 2; ++side) {
        double sign = side == 0 ? -1.0 : 1.0;
        RamusModel& r = m_rami[side];
        r.front = {sign * end.x, end.y};
        r.back = {sign * kRamusBackX, kRamusBackY};
        if (spread > 0.0) {
            // Bent at the gonial angle, whose outer face lies half the spread from the midline (the ramus's
            // thickness there: its own, or the retromolar region's on the way to it); the condyle at least as far
            // out as the angle.
            r.bent = true;
            r.kneeU = m_gonionU;
            const double kneeY = end.y + m_gonionU * (kRamusBackY - end.y);
            double x = 0.5 * spread - m_ramusHalfWidth;
            for (int pass = 0; pass < 4 && m_ramusBlends; ++pass)
                x = 0.5 * spread - HalfWidthBehindFront(std::sqrt(Square(x - end.x) + Square(kneeY - end.y)));
            r.knee = {sign * x, kneeY};
            r.back.x = sign * std::max(kRamusBackX, x + kCondyleBeyondGonionMm);
        }
        // The horizontal normals on the side away from the midline.
        auto outward = [sign](Point2 a, Point2 b) {
            double dx = b.x - a.x, dy = b.y - a.y;
            double len = std::sqrt(dx * dx + dy * dy);
            Point2 n{dy / len, -dx / len};
            return n.x * sign < 0.0 ? Point2{-n.x, -n.y} : n;
        };
        r.outward = outward(r.front, r.bent ? r.knee : r.back);
        r.outwardBehind = r.bent ? outward(r.knee, r.back) : r.outward;
    }
}

void JawModel::BuildCanals()
{
    // From the mandibular foramen on the lingual face of the ramus, down and forward to the body's end, then in a
    // gentle arc through the middle of the body below the roots, out through the buccal face at the mental foramen
    // below the premolars. Without rami the canal starts inside the body's end.
    constexpr int kPoints = 81;
    constexpr double kForamenU = 0.55;
    constexpr double kForamenHeight = 38.0;
    constexpr double kBodyEntryHeight = 20.0;
    constexpr double kMentalT = 0.35;
    if (!HasMandible())
        return;
    const double bodyStart = HasRami() ? m_mandible.TMax() : m_mandible.TMax() - 0.05;
    const double ramusShare = HasRami() ? 0.3 : 0.0;
    // Arches of a form of their own: the mental foramen as far along the body.
    const double mentalT = m_archFitted ? kMentalT / m_profileScale : kMentalT;
    const double buccalEnd = MandibleProfile(mentalT).halfWidth;
    for (int side = 0; side < 2; ++side) {
        double sign = side == 0 ? -1.0 : 1.0;
        const RamusModel& ramus = m_rami[side];
        std::vector<Point3>& canal = m_canals[side];
        for (int i = 0; i < kPoints; ++i) {
            double s = static_cast<double>(i) / (kPoints - 1);
            if (s < ramusShare) {
                double v = s / ramusShare;
                double u = kForamenU * (1.0 - v);
                double n = -RamusHalfWidth(u) * (1.0 - SmoothStep(v / 0.3));
                double h = kForamenHeight - (kForamenHeight - kBodyEntryHeight) * SmoothStep(v);
                const Point2 at = ramus.At(u), out = ramus.OutwardAt(u);
                canal.push_back({at.x + n * out.x, at.y + n * out.y, h});
                continue;
            }
            double w = ramusShare < 1.0 ? (s - ramusShare) / (1.0 - ramusShare) : 1.0;
            double t = sign * (bodyStart - (bodyStart - mentalT) * w);
            double h = (1.0 - w) * (1.0 - w) * kBodyEntryHeight + 2.0 * w * (1.0 - w) * 14.0 + w * w * 20.0;
            double n = w > 0.75 ? buccalEnd * SmoothStep((w - 0.75) / 0.25) : 0.0;
            Point2 p = m_mandible.At(t);
            Point2 normal = m_mandible.OutwardNormal(t);
            canal.push_back({p.x + n * normal.x, p.y + n * normal.y, h});
        }
    }
}

void JawModel::BuildCondyles()
{
    // Condylar heads on top of the rami's back ends, long axes turned 15 degrees so that the medial poles point
    // backwards; each sits in its fossa with a joint space all round its upper half.
    for (int side = 0; side < 2; ++side) {
        Ellipsoid& c = m_condyles[side];
        c.centre = {(side == 0 ? -1.0 : 1.0) * (std::fabs(m_rami[side].back.x) + 1.0), kRamusBackY + 0.5, 69.0};
        c.a = 9.5;
        c.b = 4.5;
        c.c = 5.5;
        c.ux = kCos15;
        c.uy = side == 0 ? kSin15 : -kSin15;
    }
}

bool JawModel::ArchPresent(Jaw jaw, double t, double h) const
{
    const ArchCurve& curve = jaw == Jaw::Mandible ? m_mandible : m_maxilla;
    if (std::fabs(t) > curve.TMax() || (jaw == Jaw::Maxilla ? !HasMaxilla() : !HasMandible()))
        return false;
    JawProfile p = jaw == Jaw::Mandible ? MandibleProfile(t) : MaxillaProfile(t);
    const Point2 at = curve.At(t);
    if (jaw == Jaw::Mandible && !BodyBoneAllowed(at.x, at.y, h))
        return false;
    if (h >= p.lower && h <= p.upper)
        return true;
    if (!CrownOnCurve(jaw, t, h))
        return false;
    if (m_options.unevenTeeth)
        return true;   // within its tooth's crown
    return jaw == Jaw::Mandible ? (h >= p.upper && h <= kOcclusalPlane) : (h >= UpperOcclusalPlane() && h <= p.lower);
}

bool JawModel::CrownOnCurve(Jaw jaw, double t, double h) const
{
    if (std::fabs(t) > DentitionEnd(jaw, t < 0.0 ? Side::Right : Side::Left))
        return false;
    if (m_options.unevenTeeth) {
        // The crown of the tooth whose share of the curve holds t, up to its own occlusal end.
        const ArchCurve& curve = jaw == Jaw::Mandible ? m_mandible : m_maxilla;
        const double arc = curve.ArcFromVertex(t);
        for (const ToothModel& tooth : m_teeth)
            if (tooth.upper == (jaw == Jaw::Maxilla)
                && std::fabs(arc - curve.ArcFromVertex(tooth.t)) <= 0.5 * (tooth.radius / kCrownRadiusPerWidth + kToothGap))
                return tooth.upper ? h >= tooth.occlusal && h <= tooth.crownEnd : h >= tooth.crownEnd && h <= tooth.occlusal;
        return false;
    }
    if (jaw == Jaw::Maxilla || HasRidge() || m_options.variant == MandibleVariant::Teeth)
        return true;
    // Gap and Short: only where a tooth stands.
    const double arc = m_mandible.ArcFromVertex(t);
    for (const ToothModel& tooth : m_teeth)
        if (!tooth.upper
            && std::fabs(arc - m_mandible.ArcFromVertex(tooth.t)) <= 0.5 * (tooth.radius / kCrownRadiusPerWidth + kToothGap))
            return true;
    return false;
}

double JawModel::ArchLevelsBottom(Jaw jaw) const
{
    if (jaw == Jaw::Mandible)
        return MandibleBottom();
    const double plane = UpperOcclusalPlane();
    return m_options.unevenTeeth ? plane - std::max(kSpeeDepthMm[0], kSpeeDepthMm[1]) : plane;
}

double JawModel::ArchLevelsTop(Jaw jaw) const
{
    return jaw == Jaw::Mandible ? kOcclusalPlane : MaxillaTop();
}

} // namespace vx::studygen
