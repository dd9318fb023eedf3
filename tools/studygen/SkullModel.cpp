#include "tools/studygen/SkullModel.h"

#include <cmath>

namespace vx::studygen::skull {

namespace {

double Square(double v) { return v * v; }

// The vault's outer and inner surfaces: cylinders below kVaultCentreH, half-ellipsoids above.
constexpr double kOuter[3] = {66.0, 72.0, 68.0};
constexpr double kInner[3] = {60.0, 66.0, 62.0};
constexpr double kVaultBottom = 80.0;
// The face in front of the vault: no vault there below the forehead.
constexpr double kFaceBackY = -44.0, kForeheadBottom = 108.0;
// The skull base plate and its foramen magnum.
constexpr double kBaseBottom = 80.0, kBaseTop = 86.0;
constexpr double kForamenY = 52.0, kForamenRadius = 14.0;
// The sphenoid body and the sella's groove across it.
constexpr double kSphenoidHalfX = 14.0, kSphenoidFront = -12.0, kSphenoidBack = 16.0, kSphenoidTop = 100.0;
constexpr double kSellaY = 4.0, kSellaRadius = 6.0;
// The orbits: cavities with a bony wall, open in front of kOrbitOpening.
constexpr double kOrbitX = 32.0, kOrbitY = -50.0, kOrbitH = 100.0;
constexpr double kOrbitA = 15.0, kOrbitB = 20.0, kOrbitC = 14.0, kOrbitWall = 2.5, kOrbitOpening = -64.0;
// The nasal bones: a plate 2.5 mm thick from the nasion down and forward.
constexpr double kNasalTopY = -72.0, kNasalTopH = 110.0, kNasalBottomY = -77.0, kNasalBottomH = 96.0;
constexpr double kNasalHalfX = 7.0, kNasalHalfThickness = 1.25;
// The anterior nasal spine in front of the palate.
constexpr double kSpineFront = -66.0, kSpineBack = -57.0, kSpineHalfX = 2.0, kSpineH = 66.0;
// The ear canals: lumen and dense wall around the axis (Y, H), the bony part between the two |X|.
constexpr double kEarY = 36.0, kEarH = 82.0, kEarLumen = 4.0, kEarWall = 7.0;
constexpr double kEarMedial = 40.0, kEarBonyStart = 44.0, kEarBonyEnd = 60.0;
// The nose: its front surface by height, and its half-width.
constexpr double kNose[][2] = {{66.0, -76.0}, {68.0, -78.0}, {80.0, -84.0}, {96.0, -80.0}, {112.0, -76.0}};
constexpr double kNoseHalfX = 14.0, kNoseBack = -60.0;

double VaultMeasure(const double (&r)[3], double x, double y, double h)
{
    double m = Square(x / r[0]) + Square(y / r[1]);
    if (h > kVaultCentreH)
        m += Square((h - kVaultCentreH) / r[2]);
    return m;
}

double OrbitMeasure(double x, double y, double h, double grow)
{
    const double cx = x < 0.0 ? -kOrbitX : kOrbitX;
    return Square((x - cx) / (kOrbitA + grow)) + Square((y - kOrbitY) / (kOrbitB + grow))
        + Square((h - kOrbitH) / (kOrbitC + grow));
}

// Squared distance of (y, h) from the nasal bones' centre segment.
double NasalDistance2(double y, double h)
{
    const double dy = kNasalBottomY - kNasalTopY, dh = kNasalBottomH - kNasalTopH;
    double s = ((y - kNasalTopY) * dy + (h - kNasalTopH) * dh) / (dy * dy + dh * dh);
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    return Square(kNasalTopY + s * dy - y) + Square(kNasalTopH + s * dh - h);
}

} // namespace

double OutlineScale(double h)
{
    if (h <= kVaultCentreH)
        return 1.0;
    const double t = (h - kVaultCentreH) / kScalpTop;
    return t >= 1.0 ? 0.0 : std::sqrt(1.0 - t * t);
}

bool InNose(double x, double y, double h)
{
    constexpr int n = static_cast<int>(sizeof(kNose) / sizeof(kNose[0]));
    if (h < kNose[0][0] || h > kNose[n - 1][0] || std::fabs(x) > kNoseHalfX || y > kNoseBack)
        return false;
    int i = 0;
    while (i + 2 < n && h > kNose[i + 1][0])
        ++i;
    const double front = kNose[i][1] + (kNose[i + 1][1] - kNose[i][1]) * (h - kNose[i][0]) / (kNose[i + 1][0] - kNose[i][0]);
    return y >= front;
}

bool InFlap(double y, double h, double cy) { return h >= kFlapBottom && h <= kFlapTop && y < cy; }

Part PartAt(double x, double y, double h)
{
    const double ax = std::fabs(x);
    // The ear canals first: their lumen runs through whatever bone lies in its way.
    const double ear2 = Square(y - kEarY) + Square(h - kEarH);
    if (ax >= kEarBonyStart && ear2 < kEarLumen * kEarLumen)
        return Part::Air;
    if (ear2 <= kEarWall * kEarWall && ax >= kEarMedial && ax <= kEarBonyEnd)
        return Part::Petrous;
    if (h >= kVaultBottom - kOrbitC && OrbitMeasure(x, y, h, 0.0) <= 1.0)
        return Part::Soft;
    if (h >= kVaultBottom && !(y < kFaceBackY && h < kForeheadBottom) && VaultMeasure(kOuter, x, y, h) <= 1.0
        && VaultMeasure(kInner, x, y, h) > 1.0)
        return Part::Bone;
    if (h >= kBaseBottom && h <= kBaseTop && y >= kFaceBackY && VaultMeasure(kInner, x, y, h) <= 1.0
        && Square(x) + Square(y - kForamenY) >= kForamenRadius * kForamenRadius)
        return Part::Bone;
    if (ax <= kSphenoidHalfX && y >= kSphenoidFront && y <= kSphenoidBack && h > kBaseTop && h <= kSphenoidTop)
        return Square(y - kSellaY) + Square(h - kSphenoidTop) < kSellaRadius * kSellaRadius ? Part::Soft : Part::Bone;
    if (y >= kOrbitOpening && h >= kOrbitH - kOrbitC - kOrbitWall && h <= kOrbitH + kOrbitC + kOrbitWall
        && OrbitMeasure(x, y, h, kOrbitWall) <= 1.0)
        return Part::Bone;
    if (ax <= kNasalHalfX && NasalDistance2(y, h) <= kNasalHalfThickness * kNasalHalfThickness)
        return Part::Bone;
    if (ax <= kSpineHalfX && y >= kSpineFront && y <= kSpineBack && std::fabs(h - kSpineH) <= 1.0)
        return Part::Bone;
    return Part::None;
}

bool OnMandible(const std::string& name)
{
    return name == "menton" || name == "pogonion" || name == "gonion-right" || name == "gonion-left";
}

std::vector<LandmarkMm> Landmarks(const Point3& gonionRight, const Point3& gonionLeft, double palateBackY,
                                  double mentonY, double mentonH, double pogonionY)
{
    // The orbit's rim at its opening: the lowest point of the cavity and of the wall's outside, and between them.
    const double across = Square((kOrbitOpening - kOrbitY) / kOrbitB);
    const double acrossWall = Square((kOrbitOpening - kOrbitY) / (kOrbitB + kOrbitWall));
    const double rimH = 0.5 * ((kOrbitH - kOrbitC * std::sqrt(1.0 - across))
                               + (kOrbitH - (kOrbitC + kOrbitWall) * std::sqrt(1.0 - acrossWall)));
    const double porionX = 0.5 * (kEarBonyStart + kEarBonyEnd);
    return {
        {"sella", {0.0, kSellaY, kSphenoidTop - 2.5}},
        {"nasion", {0.0, kNasalTopY + 1.0, kNasalTopH}},
        {"porion-right", {-porionX, kEarY, kEarH + kEarLumen}},
        {"porion-left", {porionX, kEarY, kEarH + kEarLumen}},
        {"orbitale-right", {-kOrbitX, kOrbitOpening, rimH}},
        {"orbitale-left", {kOrbitX, kOrbitOpening, rimH}},
        {"ans", {0.0, kSpineFront, kSpineH}},
        {"pns", {0.0, palateBackY, kSpineH}},
        {"menton", {0.0, mentonY, mentonH}},
        {"pogonion", {0.0, pogonionY, mentonH + 6.0}},
        {"gonion-right", gonionRight},
        {"gonion-left", gonionLeft},
        {"basion", {0.0, kForamenY - kForamenRadius, kBaseBottom}},
    };
}

} // namespace vx::studygen::skull
