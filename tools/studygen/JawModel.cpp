#include "tools/studygen/JawModel.h"

#include <algorithm>
#include <cmath>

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
constexpr double kToothGap = 0.4;
constexpr double kCrownRadiusPerWidth = 0.42;
constexpr double kCuspBevel = 1.5;

// Mandible: body from the chin backwards, rami rising at the back of the horseshoe.
constexpr double kMandibleHalfSpan = 45.0;
constexpr double kMandibleDepth = 75.0;
constexpr double kMandibleVertexY = -55.0;
constexpr double kRamusStart = 0.8;

// Maxilla: a little wider in front (overjet), ending at the tuberosities.
constexpr double kMaxillaHalfSpan = 44.0;
constexpr double kMaxillaDepth = 68.0;
constexpr double kMaxillaVertexY = -57.5;
constexpr double kMaxillaEnd = 0.85;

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

Point2 ArchCurve::At(double t) const { return {m_a * t, m_vertexY + m_b * t * t}; }

Point2 ArchCurve::OutwardNormal(double t) const
{
    double nx = 2.0 * m_b * t;
    double ny = -m_a;
    double len = std::sqrt(nx * nx + ny * ny);
    return {nx / len, ny / len};
}

ArchFoot ArchCurve::Foot(double x, double y) const
{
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
    double a = std::min(std::fabs(t), m_tMax) / m_tMax * (kArcTableSize - 1);
    int i = std::min(static_cast<int>(a), kArcTableSize - 2);
    double f = a - i;
    double arc = m_arc[i] + (m_arc[i + 1] - m_arc[i]) * f;
    return t < 0.0 ? -arc : arc;
}

double ArchCurve::ParamAtArc(double arc) const
{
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

JawModel::JawModel()
    : m_mandible(kMandibleHalfSpan, kMandibleDepth, kMandibleVertexY, 1.0)
    , m_maxilla(kMaxillaHalfSpan, kMaxillaDepth, kMaxillaVertexY, kMaxillaEnd)
{
    m_palateBackY = m_maxilla.At(kMaxillaEnd).y;
    BuildTeeth();
    BuildCanals();
    BuildCondyles();
}

JawProfile JawModel::MandibleProfile(double t) const
{
    double a = std::fabs(t);
    JawProfile p;
    p.lower = 6.0 + 4.0 * a * a;
    p.cortical = 2.0;
    if (a <= kRamusStart) {
        p.upper = 36.0 - 4.0 * a * a;   // alveolar crest, lower toward the molars
        p.halfWidth = 5.0;
    } else {
        p.upper = 58.0 + (a - kRamusStart) * 40.0;   // ramus, up to the condylar neck at the back
        p.halfWidth = 4.5;
    }
    return p;
}

JawProfile JawModel::MaxillaProfile(double) const
{
    JawProfile p;
    p.lower = 56.0;
    p.upper = 70.0;
    p.halfWidth = 5.5;
    p.cortical = 1.8;
    return p;
}

double JawModel::MandibleBottom() const { return MandibleProfile(0.0).lower; }
double JawModel::MandibleTop() const { return MandibleProfile(m_mandible.TMax()).upper; }
double JawModel::MaxillaBottom() const { return MaxillaProfile(0.0).lower; }
double JawModel::MaxillaTop() const { return MaxillaProfile(0.0).upper; }

bool JawModel::InPalateOutline(double x, double y) const
{
    if (y > m_palateBackY || std::fabs(x) > kMaxillaHalfSpan * kMaxillaEnd)
        return false;
    return y >= kMaxillaVertexY + kMaxillaDepth * Square(x / kMaxillaHalfSpan);
}

bool JawModel::InHead(double x, double y) const
{
    return Square(x / kHeadRadiusX) + Square(y / kHeadRadiusY) <= 1.0;
}

AirwaySection JawModel::AirwayAt(double h) const
{
    // A vertical tube behind the tongue, drifting slightly backwards upwards and narrowest at the oropharynx.
    double narrowing = 1.0 / (1.0 + Square((h - 40.0) / 10.0));
    AirwaySection s;
    s.centre = {0.0, 26.0 + 0.04 * (h - 45.0)};
    s.radiusX = 9.0 - 3.0 * narrowing;
    s.radiusY = 6.0 - 2.0 * narrowing;
    return s;
}

void JawModel::BuildTeeth()
{
    for (int upper = 0; upper < 2; ++upper) {
        const ArchCurve& curve = upper ? m_maxilla : m_mandible;
        const ToothSize* sizes = upper ? kUpperTeeth : kLowerTeeth;
        double arc = 0.5 * kToothGap;
        for (int i = 0; i < 7; ++i) {
            double centreArc = arc + 0.5 * sizes[i].width;
            arc += sizes[i].width + kToothGap;
            for (int side = 0; side < 2; ++side) {
                ToothModel tooth;
                tooth.upper = upper != 0;
                tooth.t = (side == 0 ? -1.0 : 1.0) * curve.ParamAtArc(centreArc);
                tooth.centre = curve.At(tooth.t);
                tooth.radius = kCrownRadiusPerWidth * sizes[i].width;
                // Quadrants: 1 upper right, 2 upper left, 3 lower left, 4 lower right.
                int quadrant = upper ? (side == 0 ? 1 : 2) : (side == 0 ? 4 : 3);
                tooth.number = quadrant * 10 + i + 1;
                if (upper) {
                    tooth.crownEnd = MaxillaProfile(tooth.t).lower;
                    tooth.rootEnd = tooth.crownEnd + sizes[i].root;
                } else {
                    tooth.crownEnd = MandibleProfile(tooth.t).upper;
                    tooth.rootEnd = tooth.crownEnd - sizes[i].root;
                }
                m_teeth.push_back(tooth);
            }
        }
        (upper ? m_upperDentitionEnd : m_lowerDentitionEnd) = curve.ParamAtArc(arc);
    }
}

double JawModel::ToothRadiusAt(const ToothModel& tooth, double h) const
{
    double r = tooth.radius;
    bool inCrown = tooth.upper ? (h >= kOcclusalPlane && h <= tooth.crownEnd)
                               : (h >= tooth.crownEnd && h <= kOcclusalPlane);
    if (inCrown) {
        // Bevelled cusps: the crown narrows to 60 % toward the occlusal plane, where both rows still touch.
        double e = std::fabs(h - kOcclusalPlane);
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

void JawModel::BuildCanals()
{
    // From the mandibular foramen on the lingual face of the ramus, down and forward in a gentle arc through the
    // middle of the body below the roots, out through the buccal face at the mental foramen below the premolars.
    constexpr int kPoints = 81;
    constexpr double kForamenT = 0.92;
    constexpr double kMentalT = 0.35;
    const double lingualStart = -MandibleProfile(kForamenT).halfWidth;
    const double buccalEnd = MandibleProfile(kMentalT).halfWidth;
    for (int side = 0; side < 2; ++side) {
        double sign = side == 0 ? -1.0 : 1.0;
        std::vector<Point3>& canal = m_canals[side];
        for (int i = 0; i < kPoints; ++i) {
            double s = static_cast<double>(i) / (kPoints - 1);
            double t = sign * (kForamenT - (kForamenT - kMentalT) * s);
            double h = (1.0 - s) * (1.0 - s) * 38.0 + 2.0 * s * (1.0 - s) * 6.0 + s * s * 20.0;
            double n = 0.0;
            if (s < 0.25)
                n = lingualStart * (1.0 - SmoothStep(s / 0.25));
            else if (s > 0.8)
                n = buccalEnd * SmoothStep((s - 0.8) / 0.2);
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
    Point2 end = m_mandible.At(m_mandible.TMax());
    for (int side = 0; side < 2; ++side) {
        Ellipsoid& c = m_condyles[side];
        c.centre = {(side == 0 ? -1.0 : 1.0) * (end.x + 1.0), end.y + 0.5, 69.0};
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
    if (std::fabs(t) > curve.TMax())
        return false;
    JawProfile p = jaw == Jaw::Mandible ? MandibleProfile(t) : MaxillaProfile(t);
    if (h >= p.lower && h <= p.upper)
        return true;
    if (std::fabs(t) > DentitionEnd(jaw))
        return false;
    return jaw == Jaw::Mandible ? (h >= p.upper && h <= kOcclusalPlane) : (h >= kOcclusalPlane && h <= p.lower);
}

double JawModel::ArchLevelsBottom(Jaw jaw) const
{
    return jaw == Jaw::Mandible ? MandibleBottom() : kOcclusalPlane;
}

double JawModel::ArchLevelsTop(Jaw jaw) const
{
    return jaw == Jaw::Mandible ? kOcclusalPlane : MaxillaTop();
}

} // namespace vx::studygen
