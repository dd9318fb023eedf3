/*
 * Keeps the volume's rotation as a centre and a matrix, and turns directions and points by it.
 * RotateAboutAxis multiplies each new turn onto the matrix and asks GetAxisAngle for the total
 * angle, putting the old matrix back when the limit is passed. The vector and point methods leave
 * the matrix alone: they derive a quaternion from it, mirror it with InvertYZ and apply it, the
 * point methods after subtracting the centre. SetCentre therefore has to come before points are
 * turned, while directions do not depend on it.
 */
#include "volume/VolumeRotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Turns (x, y, z) by the matrix m through the quaternion of m with y and z mirrored.
void RotateByMatrix(const double m[9], double* x, double* y, double* z)
{
    CQuaternion q;
    // The order matters: FromMatrix gives the plain rotation and InvertYZ mirrors it. After
    // RotateAboutAxis(0, t), whose matrix has sin t at m[1], the vector (1, 0, 0) becomes (cos t,
    // sin t, 0).
    q.FromMatrix(m);
    q.InvertYZ();
    q.Rotate(x, y, z);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// CQuaternion

void CQuaternion::FromMatrix(const double m[9])
{
    auto at = [m](int row, int col) { return m[row * 3 + col]; };
    const double t = at(0, 0) + at(1, 1) + at(2, 2);
    // A positive trace makes r greater than 1, so dividing by it is harmless. The identity has t =
    // 3, r = 2, w = 1 and x = y = z = 0.
    if (t > 0.0) {
        const double r = std::sqrt(t + 1.0);
        w = r / 2.0;
        const double f = 0.5 / r;
        x = (at(2, 1) - at(1, 2)) * f;
        y = (at(0, 2) - at(2, 0)) * f;
        z = (at(1, 0) - at(0, 1)) * f;
        return;
    }
    // With a trace of 0 or less w may be near 0, so the largest diagonal element picks the
    // component to divide by; for a rotation matrix r is then at least 1. A half turn about z,
    // diagonal (-1, -1, 1), gives a = 2, r = 2, z = 1 and w = 0.
    int a = 0;
    if (at(1, 1) > at(0, 0))
        a = 1;
    if (at(2, 2) > at(a, a))
        a = 2;
    static constexpr int kNext[3] = {1, 2, 0};
    const int b = kNext[a];
    const int c = kNext[b];
    const double r = std::sqrt(at(a, a) - at(b, b) - at(c, c) + 1.0);
    double v[3];
    v[a] = r / 2.0;
    const double f = 0.5 / r;
    w = (at(c, b) - at(b, c)) * f;
    v[b] = (at(a, b) + at(b, a)) * f;
    v[c] = (at(a, c) + at(c, a)) * f;
    x = v[0];
    y = v[1];
    z = v[2];
}

void CQuaternion::InvertYZ()
{
    // Dividing by the squared length is no normalisation: a quaternion of length 2 leaves with
    // length 1/2. Only a unit quaternion, which a true rotation matrix yields, keeps its length.
    const double n = x * x + y * y + z * z + w * w;
    if (n == 0.0) {
        x = y = z = w = 0.0;
        return;
    }
    w = w / n;
    x = x / n;
    y = -y / n;
    z = -z / n;
}

// ---------------------------------------------------------------------------------------------------------------
// CVolumeRotation

CVolumeRotation::CVolumeRotation() : m_dCentre{0.0, 0.0, 0.0}, m_bLimit(true), m_dMaxAngle(kQuarterPi)
{
    std::memcpy(m_dMatrix, kIdentity, sizeof m_dMatrix);
}

void CVolumeRotation::Reset()
{
    std::memcpy(m_dMatrix, kIdentity, sizeof m_dMatrix);
    m_bLimit = true;
    m_dMaxAngle = kQuarterPi;
}

void CVolumeRotation::SetLimitEnabled(bool enable)
{
    m_bLimit = enable;
    // A matrix turned while the limit was off may lie beyond the maximum angle, so limited turning
    // restarts from the identity. Switching the limit off keeps the matrix.
    if (enable)
        std::memcpy(m_dMatrix, kIdentity, sizeof m_dMatrix);
}

int CVolumeRotation::IsRotated() const
{
    // The comparison has no tolerance: a turn and its reverse may leave rounding residue that
    // still counts as rotated.
    for (int i = 0; i < 9; ++i) {
        if (m_dMatrix[i] != kIdentity[i])
            return 1;
    }
    return 0;
}

void CVolumeRotation::SetCentre(int x, int y, int z)
{
    m_dCentre[0] = x;
    m_dCentre[1] = y;
    m_dCentre[2] = z;
}

void CVolumeRotation::GetCentre(double* x, double* y, double* z) const
{
    *x = m_dCentre[0];
    *y = m_dCentre[1];
    *z = m_dCentre[2];
}

bool CVolumeRotation::RotateAboutAxis(int axis, double angle)
{
    if (axis < 0 || axis > 2)
        return false;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double r[9];
    if (axis == 2) {
        const double m[9] = {1, 0, 0, 0, c, s, 0, -s, c};
        std::memcpy(r, m, sizeof r);
    } else if (axis == 1) {
        const double m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        std::memcpy(r, m, sizeof r);
    } else {
        const double m[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        std::memcpy(r, m, sizeof r);
    }
    double previous[9];
    std::memcpy(previous, m_dMatrix, sizeof previous);
    // The new turn multiplies from the left, so it reads the copy in previous while m_dMatrix is
    // overwritten.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m_dMatrix[i * 3 + j] =
                r[i * 3 + 0] * previous[0 * 3 + j] + r[i * 3 + 1] * previous[1 * 3 + j] + r[i * 3 + 2] * previous[2 * 3 + j];
    }
    if (m_bLimit) {
        double azimuth = 0.0;
        double elevation = 0.0;
        double theta = 0.0;
        GetAxisAngle(&azimuth, &elevation, &theta);
        // The angle is signed, hence both bounds. With the 45 degree limit, two turns of 0.5 about
        // one axis total 1.0, above 0.785, so the second is refused and the matrix stays at 0.5.
        if (theta < -m_dMaxAngle || theta > m_dMaxAngle) {
            std::memcpy(m_dMatrix, previous, sizeof m_dMatrix);
            return false;
        }
    }
    return true;
}

void CVolumeRotation::GetEulerAngles(double* alphaDeg, double* betaDeg, double* gammaDeg, double* alpha,
                                     double* beta, double* gamma) const
{
    const double* m = m_dMatrix;
    // m[2] is minus the sine of beta and k its cosine, so beta lies within -90..90 degrees. A
    // single turn by t about axis 1 puts sin t in m[2] and is reported as beta = -t.
    const double k = std::sqrt(1.0 - m[2] * m[2]);
    const double b = std::atan2(-m[2], k);
    double a = 0.0;
    double g = 0.0;
    if (k > 0x1.0p-52) {
        a = std::atan2(m[5] / k, m[8] / k);
        g = std::atan2(m[1] / k, m[0] / k);
    } else {
        // Looking straight along x: only the sum of the two outer turns is defined; it goes to gamma.
        g = std::atan2(-m[3], m[4]);
    }
    *alpha = a;
    *beta = b;
    *gamma = g;
    *alphaDeg = a * 180.0 / kPi;
    *betaDeg = b * 180.0 / kPi;
    *gammaDeg = g * 180.0 / kPi;
}

bool CVolumeRotation::GetAxisAngle(double* azimuth, double* elevation, double* angle) const
{
    const double* m = m_dMatrix;
    const double c = (m[0] + m[4] + m[8] - 1.0) / 2.0;
    if (c < -1.0 || c > 1.0) {
        *azimuth = *elevation = *angle = 0.0;
        return false;
    }
    double s = std::sqrt(1.0 - c * c);
    // The root takes the sign of m[3] - m[1], which keeps az from going negative and moves the
    // direction of turning into the angle. A turn of 0.5 about axis 0 gives angle -0.5 with az =
    // 1.
    if (m[3] - m[1] < 0.0)
        s = -s;
    if (s == 0.0) {
        *azimuth = *elevation = *angle = 0.0;
        return true;
    }
    *angle = std::atan2(s, c);
    const double ax = (m[7] - m[5]) / (2.0 * s);
    const double ay = (m[2] - m[6]) / (2.0 * s);
    const double az = (m[3] - m[1]) / (2.0 * s);
    *azimuth = std::atan2(ay, ax);
    if (az < -1.0000000000000002 || az > 1.0000000000000002)
        return false;
    *elevation = std::asin(std::clamp(az, -1.0, 1.0));
    return true;
}

void CVolumeRotation::RotateVector(double* x, double* y, double* z) const
{
    RotateByMatrix(m_dMatrix, x, y, z);
}

void CVolumeRotation::RotateVectorInverse(double* x, double* y, double* z) const
{
    const double* m = m_dMatrix;
    // The transpose of a rotation matrix is its inverse.
    const double transposed[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    RotateByMatrix(transposed, x, y, z);
}

void CVolumeRotation::RotatePoint(double* x, double* y, double* z) const
{
    RotatePoint(Quaternion(), x, y, z);
}

CQuaternion CVolumeRotation::Quaternion() const
{
    CQuaternion q;
    q.FromMatrix(m_dMatrix);
    q.InvertYZ();
    return q;
}

void CVolumeRotation::RotatePointInverse(double* x, double* y, double* z) const
{
    double dx = *x - m_dCentre[0];
    double dy = *y - m_dCentre[1];
    double dz = *z - m_dCentre[2];
    RotateVectorInverse(&dx, &dy, &dz);
    *x = m_dCentre[0] + dx;
    *y = m_dCentre[1] + dy;
    *z = m_dCentre[2] + dz;
}

// The difference is not wrapped and can come close to a full turn: (-1, 1) against (-1, -1) gives
// 3 pi / 2.
double AngleBetweenVectors(int x1, int y1, int x2, int y2)
{
    return std::atan2(static_cast<double>(y1), static_cast<double>(x1)) -
           std::atan2(static_cast<double>(y2), static_cast<double>(x2));
}

// One correction is enough when both angles lie in -pi..pi, as those of atan2 do: 3 pi / 4 and -3
// pi / 4 differ by 3 pi / 2, returned as -pi / 2. Exactly pi or -pi is left as it is.
double WrapAngleDifference(double a, double b)
{
    const double d = a - b;
    if (d > kPi)
        return d - 2.0 * kPi;
    if (d < -kPi)
        return d + 2.0 * kPi;
    return d;
}
