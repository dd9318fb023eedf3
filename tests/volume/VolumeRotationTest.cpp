/*
 * Checks the rotation kept in CVolumeRotation's 3 x 3 matrix: the limit on the total turn, the
 * direction of each axis number, the inverse, and the conversions to Euler angles and to an axis
 * with an angle. Turns go in through RotateAboutAxis, which returns false and leaves the matrix
 * alone when it refuses one, so tests that need a turned volume assert the call. The last two
 * tests cover CQuaternion and the angle functions, which need no rotation object.
 */
#include "volume/VolumeRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
double Deg(double d) { return d * kPi / 180.0; }

// Compares the bytes, not the values within a tolerance: a refused turn must leave the matrix
// untouched to the last bit.
bool SameMatrix(const CVolumeRotation& a, const CVolumeRotation& b)
{
    return std::memcmp(a.m_dMatrix, b.m_dMatrix, sizeof a.m_dMatrix) == 0;
}

TEST(VolumeRotation, StartsAsIdentityWithTheLimitOn)
{
    CVolumeRotation r;
    EXPECT_EQ(r.IsRotated(), 0);
    EXPECT_TRUE(r.m_bLimit);
    // This is pi / 4, so the limit is 45 degrees; the angles in the next test are chosen around
    // it.
    EXPECT_EQ(r.m_dMaxAngle, 0.7853981633974483);
    double x = 1, y = 2, z = 3;
    r.GetCentre(&x, &y, &z);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(z, 0.0);
    r.SetCentre(10, 20, 30);
    r.GetCentre(&x, &y, &z);
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(y, 20.0);
    EXPECT_EQ(z, 30.0);
}

TEST(VolumeRotation, TheLimitAppliesToTheTotalRotation)
{
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        CVolumeRotation r;
        const CVolumeRotation before = r;
        EXPECT_FALSE(r.RotateAboutAxis(axis, Deg(60)));
        EXPECT_TRUE(SameMatrix(r, before));
        EXPECT_FALSE(r.RotateAboutAxis(axis, Deg(-60)));
        EXPECT_TRUE(r.RotateAboutAxis(axis, Deg(40)));
        EXPECT_EQ(r.IsRotated(), 1);

        // Each turn of 30 degrees is within 45 by itself, but the second would bring the total to
        // 60.
        CVolumeRotation twice;
        EXPECT_TRUE(twice.RotateAboutAxis(axis, Deg(30)));
        const CVolumeRotation once = twice;
        EXPECT_FALSE(twice.RotateAboutAxis(axis, Deg(30)));
        EXPECT_TRUE(SameMatrix(twice, once));
        // Back towards the identity is allowed again.
        EXPECT_TRUE(twice.RotateAboutAxis(axis, Deg(-30)));

        CVolumeRotation free;
        free.SetLimitEnabled(false);
        EXPECT_TRUE(free.RotateAboutAxis(axis, Deg(60)));
        // Switching the limit on starts again from the identity.
        free.SetLimitEnabled(true);
        EXPECT_EQ(free.IsRotated(), 0);
    }
    // Turns about different axes add up too.
    CVolumeRotation mixed;
    // For perpendicular axes cos(total / 2) = cos(17.5) x cos(12.5) = 0.931, a total of about 42.8
    // degrees, which still passes. Another 30 degrees about the third axis goes past 45 whichever
    // way it turns.
    EXPECT_TRUE(mixed.RotateAboutAxis(0, Deg(35)));
    EXPECT_TRUE(mixed.RotateAboutAxis(2, Deg(25)));
    EXPECT_FALSE(mixed.RotateAboutAxis(1, Deg(30)));
}

TEST(VolumeRotation, UnknownAxisChangesNothing)
{
    CVolumeRotation r;
    r.RotateAboutAxis(1, 0.2);
    const CVolumeRotation before = r;
    for (int axis : {-1, 3, 7}) {
        EXPECT_FALSE(r.RotateAboutAxis(axis, 0.1));
        EXPECT_TRUE(SameMatrix(r, before));
    }
}

TEST(VolumeRotation, RotateVectorTurnsAboutEachAxis)
{
    // The expected vectors fix the axis numbers and directions: axis 2 turns about x and takes z
    // towards y, axis 1 turns about y and takes x towards z, axis 0 turns about z and takes x
    // towards y.
    const double a = 0.3;
    struct Case {
        int axis;
        double in[3];
        double out[3];
    } cases[] = {
        {2, {0, 0, 1}, {0, std::sin(a), std::cos(a)}},
        {1, {1, 0, 0}, {std::cos(a), 0, std::sin(a)}},
        {0, {1, 0, 0}, {std::cos(a), std::sin(a), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        CVolumeRotation r;
        ASSERT_TRUE(r.RotateAboutAxis(c.axis, a));
        double v[3] = {c.in[0], c.in[1], c.in[2]};
        r.RotateVector(&v[0], &v[1], &v[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-15);
    }
}

TEST(VolumeRotation, InverseUndoesTheRotationOfVectorsAndPoints)
{
    CVolumeRotation r;
    // A centre away from the origin tells the two kinds of call apart: RotateVector must keep the
    // length measured from the origin and so ignores the centre, while RotatePoint turns about it.
    r.SetCentre(12, -4, 7);
    ASSERT_TRUE(r.RotateAboutAxis(0, Deg(20)));
    ASSERT_TRUE(r.RotateAboutAxis(1, Deg(-10)));
    ASSERT_TRUE(r.RotateAboutAxis(2, Deg(5)));
    const double points[][3] = {{1, 2, 3}, {-7.5, 0.25, 100}, {0, 0, 0}, {12, -4, 7}};
    for (const auto& p : points) {
        double v[3] = {p[0], p[1], p[2]};
        r.RotateVector(&v[0], &v[1], &v[2]);
        EXPECT_NEAR(std::hypot(v[0], v[1], v[2]), std::hypot(p[0], p[1], p[2]), 1e-12);
        r.RotateVectorInverse(&v[0], &v[1], &v[2]);
        double q[3] = {p[0], p[1], p[2]};
        r.RotatePoint(&q[0], &q[1], &q[2]);
        r.RotatePointInverse(&q[0], &q[1], &q[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i], p[i], 1e-12);
            EXPECT_NEAR(q[i], p[i], 1e-12);
        }
    }
    // The centre stays where it is.
    double c[3] = {12, -4, 7};
    r.RotatePoint(&c[0], &c[1], &c[2]);
    EXPECT_NEAR(c[0], 12, 1e-12);
    EXPECT_NEAR(c[1], -4, 1e-12);
    EXPECT_NEAR(c[2], 7, 1e-12);
}

TEST(VolumeRotation, TheRotationIsTheMatrixWithYAndZMirrored)
{
    CVolumeRotation r;
    ASSERT_TRUE(r.RotateAboutAxis(0, 0.2));
    ASSERT_TRUE(r.RotateAboutAxis(2, -0.35));
    const double* m = r.m_dMatrix;
    // With S = diag(1, -1, -1) the vector is turned by S x M x S: an element of M changes sign
    // when exactly one of its row and column is y or z. So m[1] enters negated and m[5] as it is.
    const double s[3] = {1, -1, -1};
    const double v[3] = {0.3, -1.2, 2.5};
    double w[3] = {v[0], v[1], v[2]};
    r.RotateVector(&w[0], &w[1], &w[2]);
    for (int i = 0; i < 3; ++i) {
        double expected = 0;
        for (int j = 0; j < 3; ++j)
            expected += s[i] * m[i * 3 + j] * s[j] * v[j];
        EXPECT_NEAR(w[i], expected, 1e-14);
    }
}

TEST(VolumeRotation, EulerAnglesRebuildTheMatrix)
{
    CVolumeRotation r;
    ASSERT_TRUE(r.RotateAboutAxis(2, Deg(12)));
    ASSERT_TRUE(r.RotateAboutAxis(0, Deg(-20)));
    ASSERT_TRUE(r.RotateAboutAxis(1, Deg(9)));
    double deg[3], rad[3];
    r.GetEulerAngles(&deg[0], &deg[1], &deg[2], &rad[0], &rad[1], &rad[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(deg[i], rad[i] * 180.0 / kPi);
    // M = Rx(alpha) x Ry(-beta) x Rz(gamma): the main window restores it turn by turn.
    CVolumeRotation rebuilt;
    rebuilt.Reset();
    // Each new turn is multiplied in from the left, so the rightmost factor Rz comes first and the
    // angles are used in reverse order. The limit is on, so the partial rotations have to stay
    // within 45 degrees too.
    ASSERT_TRUE(rebuilt.RotateAboutAxis(0, rad[2]));
    ASSERT_TRUE(rebuilt.RotateAboutAxis(1, -rad[1]));
    ASSERT_TRUE(rebuilt.RotateAboutAxis(2, rad[0]));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rebuilt.m_dMatrix[i], r.m_dMatrix[i], 1e-14);
}

TEST(VolumeRotation, AxisAngleGivesTheTotalTurn)
{
    CVolumeRotation r;
    double az = 9, el = 9, angle = 9;
    EXPECT_TRUE(r.GetAxisAngle(&az, &el, &angle));
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(az, 0.0);
    EXPECT_EQ(el, 0.0);
    ASSERT_TRUE(r.RotateAboutAxis(2, 0.4));
    EXPECT_TRUE(r.GetAxisAngle(&az, &el, &angle));
    // An axis with an angle and the opposite axis with the negated angle are the same turn, so the
    // sign is left open here and az may be 0 or pi below.
    EXPECT_NEAR(std::fabs(angle), 0.4, 1e-12);
    // About x: the axis lies in the x-y plane along x.
    EXPECT_NEAR(el, 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(std::sin(az)), 0.0, 1e-12);
}

TEST(VolumeRotation, QuaternionOfAZeroMatrixIsZero)
{
    CQuaternion q;
    EXPECT_EQ(q.w, 1.0);
    q.x = q.y = q.z = q.w = 0.0;
    q.InvertYZ();
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.w, 0.0);
    CQuaternion h;
    h.x = 0.5, h.y = 0.5, h.z = 0.5, h.w = 0.5;
    h.InvertYZ();
    EXPECT_EQ(h.x, 0.5);
    EXPECT_EQ(h.y, -0.5);
    EXPECT_EQ(h.z, -0.5);
    EXPECT_EQ(h.w, 0.5);
}

TEST(VolumeRotation, DragAngles)
{
    EXPECT_NEAR(AngleBetweenVectors(0, 1, 1, 0), kPi / 2, 1e-15);
    EXPECT_NEAR(AngleBetweenVectors(1, 0, 0, 1), -kPi / 2, 1e-15);
    EXPECT_EQ(AngleBetweenVectors(3, 4, 3, 4), 0.0);
    // One full turn at most is added or taken off: 3 - (-3) = 6 becomes 6 - 2 pi, about -0.28,
    // while 10 - (-10) = 20 becomes about 13.72 and stays outside -pi to pi. A difference of
    // exactly pi is kept.
    struct {
        double a, b, expected;
    } cases[] = {{0.5, 0.2, 0.3}, {3.0, -3.0, 6.0 - 2 * kPi}, {-3.0, 3.0, -6.0 + 2 * kPi}, {kPi, 0.0, kPi},
                 {10.0, -10.0, 20.0 - 2 * kPi}};
    for (const auto& c : cases)
        EXPECT_NEAR(WrapAngleDifference(c.a, c.b), c.expected, 1e-12) << c.a << " " << c.b;
}

} // namespace
