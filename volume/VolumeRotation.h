// How the user has turned the loaded volume: a rotation centre in voxels and a 3 x 3 rotation matrix, kept within a
// total rotation of 45 degrees. The matrix is composed from turns about the three volume axes; it is decomposed into
// Euler angles (stored in the work-up's rotation file) and into an axis and angle (for the limit). Directions and
// points are turned through a quaternion, which mirrors y and z around the matrix: RotateVector gives S M S v with
// S = diag(1, -1, -1). Every screen, the reslice engine's basis and the cached projections rely on that effect.
#pragma once

class CQuaternion {
public:
    // The identity rotation.
    CQuaternion() = default;

    // The rotation of the matrix m (row by row).
    void FromMatrix(const double m[9]);
    // Inverts the quaternion's norm and mirrors y and z: w/n, x/n, -y/n, -z/n with n the squared length (all zero
    // when n is 0).
    void InvertYZ();
    // v' = vector part of q (v, 0) conj(q), in place.
    void Rotate(double* x, double* y, double* z) const;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};

class CVolumeRotation {
public:
    CVolumeRotation();

    // Identity, limit set, 45 degrees; the centre stays.
    void Reset();
    // Stores the flag; setting it also resets the matrix to the identity.
    void SetLimitEnabled(bool enable);
    // 0 when the matrix is exactly the identity, else 1.
    int IsRotated() const;
    void SetCentre(int x, int y, int z);
    void GetCentre(double* x, double* y, double* z) const;

    // Turns about axis 0 (z), 1 (y) or 2 (x) by the angle in radians, after the existing rotation. FALSE for any other
    // axis, and when the limit is on and the total rotation would exceed the maximum angle (the matrix is kept).
    bool RotateAboutAxis(int axis, double angle);
    // The angles of M = Rx(alpha) x Ry(-beta) x Rz(gamma), in degrees and in radians.
    void GetEulerAngles(double* alphaDeg, double* betaDeg, double* gammaDeg, double* alpha, double* beta,
                        double* gamma) const;
    // Axis (azimuth, elevation) and signed angle of the rotation. FALSE when the matrix's trace is out of range (all
    // outputs 0) or the axis is not a unit vector (elevation not written).
    bool GetAxisAngle(double* azimuth, double* elevation, double* angle) const;

    // Directions: S M S v and its inverse S M^T S v.
    void RotateVector(double* x, double* y, double* z) const;
    void RotateVectorInverse(double* x, double* y, double* z) const;
    // Points about the centre c: c + RotateVector(p - c), respectively with the inverse.
    void RotatePoint(double* x, double* y, double* z) const;
    void RotatePointInverse(double* x, double* y, double* z) const;
    // The quaternion RotateVector and RotatePoint turn through, which they build from the matrix at each call;
    // RotatePoint with it gives the same point without building it again (for many points of one rotation).
    CQuaternion Quaternion() const;
    void RotatePoint(const CQuaternion& q, double* x, double* y, double* z) const;

    double m_dCentre[3];
    double m_dMatrix[9];
    bool m_bLimit;
    double m_dMaxAngle;
};

// Defined here so that loops over many points of one rotation keep the quaternion in registers.
inline void CQuaternion::Rotate(double* vx, double* vy, double* vz) const
{
    // p = q (v, 0)
    const double pw = -x * *vx - y * *vy - z * *vz;
    const double px = w * *vx + y * *vz - z * *vy;
    const double py = w * *vy - x * *vz + z * *vx;
    const double pz = w * *vz + x * *vy - y * *vx;
    // v' = vector part of p conj(q), conj(q) = (-x, -y, -z, w)
    const double cx = -x;
    const double cy = -y;
    const double cz = -z;
    *vx = pw * cx + px * w + py * cz - pz * cy;
    *vy = pw * cy - px * cz + py * w + pz * cx;
    *vz = pw * cz + px * cy - py * cx + pz * w;
}

inline void CVolumeRotation::RotatePoint(const CQuaternion& q, double* x, double* y, double* z) const
{
    double dx = *x - m_dCentre[0];
    double dy = *y - m_dCentre[1];
    double dz = *z - m_dCentre[2];
    q.Rotate(&dx, &dy, &dz);
    *x = m_dCentre[0] + dx;
    *y = m_dCentre[1] + dy;
    *z = m_dCentre[2] + dz;
}

// The angle swept between two positions relative to a pivot: atan2(y1, x1) - atan2(y2, x2).
double AngleBetweenVectors(int x1, int y1, int x2, int y2);
// a - b brought once into -pi..pi (one correction of 2 pi at most).
double WrapAngleDifference(double a, double b);
