// Rotation matrices from Euler angles: every order against the product of
// the elementary rotations, computed independently in double precision.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "foundation/assert.h"
#include "foundation/math/matrix.h"

namespace {

using qx::Matrix3;
using qx::RotationOrder;

// Row-major, so m[r][c] is row r, column c. Being double, the reference rounds far below the 1e-6
// that the float results are allowed to miss by.
struct M3d {
    double m[3][3];
};

// Row r of a times column k of b, so b acts first on a column vector. The sum accumulates in place
// and therefore needs c zeroed by its braces.
M3d Mul(const M3d& a, const M3d& b) {
    M3d c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) c.m[r][k] += a.m[r][i] * b.m[i][k];
    return c;
}

// Right-handed turns of column vectors: at a = pi/2, Rx sends Y, its second column, to (0, 0, 1).
M3d Rx(double a) { return {{{1, 0, 0}, {0, cos(a), -sin(a)}, {0, sin(a), cos(a)}}}; }
// The sines have the opposite signs to those in Rx and Rz, because a positive turn about Y carries
// Z towards X and X towards -Z.
M3d Ry(double a) { return {{{cos(a), 0, sin(a)}, {0, 1, 0}, {-sin(a), 0, cos(a)}}}; }
M3d Rz(double a) { return {{{cos(a), -sin(a), 0}, {sin(a), cos(a), 0}, {0, 0, 1}}}; }

// The product named by each order; the rightmost factor acts first.
M3d Reference(double x, double y, double z, RotationOrder order) {
    // A name lists its axes in the order in which they act, so the factors stand in reverse: XYZ
    // is Rz * Ry * Rx.
    switch (order) {
        case RotationOrder::XYZ:
            return Mul(Rz(z), Mul(Ry(y), Rx(x)));
        case RotationOrder::XZY:
            return Mul(Ry(y), Mul(Rz(z), Rx(x)));
        case RotationOrder::YXZ:
            return Mul(Rz(z), Mul(Rx(x), Ry(y)));
        case RotationOrder::YZX:
            return Mul(Rx(x), Mul(Rz(z), Ry(y)));
        case RotationOrder::ZXY:
            return Mul(Ry(y), Mul(Rx(x), Rz(z)));
        case RotationOrder::ZYX:
            return Mul(Rx(x), Mul(Ry(y), Rz(z)));
        case RotationOrder::YX:
            return Mul(Rx(x), Ry(y));
    }
    // Reached only by a value that matches no case above.
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// The entries of a rotation are at most 1 in size, so 1e-6 leaves room for a few float roundings.
// A tolerance of 0.0 asks for equal values, though -0 still passes for 0.
void ExpectRows(const Matrix3& m, const M3d& want, double tolerance = 1e-6) {
    const float got[3][3] = {{m.m00, m.m01, m.m02}, {m.m10, m.m11, m.m12}, {m.m20, m.m21, m.m22}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[r][c], want.m[r][c], tolerance) << "row " << r << " column " << c;
}

// The loops below cover just the orders listed here, so a new enumerator has to be added by hand.
constexpr RotationOrder kOrders[] = {RotationOrder::XYZ, RotationOrder::XZY, RotationOrder::YXZ,
                                     RotationOrder::YZX, RotationOrder::ZXY, RotationOrder::ZYX,
                                     RotationOrder::YX};

TEST(MathEuler, EveryOrderIsTheProductOfItsElementaryRotations) {
    // The set mixes signs, angles past a quarter turn, values close to pi/2 and pi, and zeros.
    // Both sides get the same floats; the reference merely widens them to double.
    const float angles[][3] = {
        {0.3f, -0.7f, 1.1f},      {-2.0f, 0.4f, 2.9f},   {1.5707964f, 0.25f, -0.5f},
        {0.0f, 3.1415927f, 0.8f}, {-0.1f, -1.3f, -2.2f}, {2.5f, 1.0f, 0.0f},
    };
    for (RotationOrder order : kOrders) {
        for (const auto& a : angles) {
            // ExpectRows reports failures at its own line, so the trace is what tells which order
            // and angles were in use.
            SCOPED_TRACE(testing::Message() << "order " << int(order) << " angles " << a[0] << ", "
                                            << a[1] << ", " << a[2]);
            ExpectRows(Matrix3::FromEuler(a[0], a[1], a[2], order),
                       Reference(a[0], a[1], a[2], order));
        }
    }
}

TEST(MathEuler, ZeroAnglesGiveTheIdentityInEveryOrder) {
    for (RotationOrder order : kOrders) {
        SCOPED_TRACE(int(order));
        // Exact comparison works because sin 0 is 0 and cos 0 is 1 with no rounding.
        ExpectRows(Matrix3::FromEuler(0, 0, 0, order), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 0.0);
    }
}

TEST(MathEuler, OrderYXIgnoresZ) {
    const Matrix3 a = Matrix3::FromEuler(0.4f, -1.2f, 0.0f, RotationOrder::YX);
    const Matrix3 b = Matrix3::FromEuler(0.4f, -1.2f, 2.7f, RotationOrder::YX);
    // Comparing bytes leaves no tolerance: z = 2.7 may not change even the sign of a zero.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

TEST(MathEuler, CodesBeyondSixGiveTheIdentity) {
    // 7 is the first code after the seven orders. The angles are nonzero, so an identity can come
    // only from the unknown code.
    for (int code : {7, 8, 100, 255}) {
        SCOPED_TRACE(code);
        ExpectRows(Matrix3::FromEuler(0.5f, 1.0f, 1.5f, static_cast<RotationOrder>(code)),
                   {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 0.0);
    }
}

TEST(MathEuler, QuarterTurnAboutYInOrderZXY) {
    // The float cosine of pi/2 is tiny but not zero, hence the default tolerance here. X goes to
    // -Z, which is the first column of the expected rows.
    const Matrix3 m = Matrix3::FromEuler(0, std::numbers::pi_v<float> / 2, 0, RotationOrder::ZXY);
    ExpectRows(m, {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}});
    // Pins the numeric code, so reordering the enumerators shows up here.
    EXPECT_EQ(4, int(RotationOrder::ZXY));
}

TEST(MathEuler, VectorFormPassesTheAnglesInOrder) {
    const Matrix3 a = Matrix3::FromEuler({0.1f, 0.2f, 0.3f}, RotationOrder::YZX);
    const Matrix3 b = Matrix3::FromEuler(0.1f, 0.2f, 0.3f, RotationOrder::YZX);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

TEST(MathMatrix3, ConstructorTakesTheAxesOneAfterAnother) {
    // Nine different values give every argument a single possible place: m21 is row 2, column 1,
    // the third component of the Y axis, and so 6.
    const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // Stored row by row: row 0 holds the first component of each axis.
    EXPECT_EQ(m.m00, 1);
    EXPECT_EQ(m.m01, 4);
    EXPECT_EQ(m.m02, 7);
    EXPECT_EQ(m.m10, 2);
    EXPECT_EQ(m.m21, 6);
    const qx::Vector3 x = m.GetX(), y = m.GetY(), z = m.GetZ();
    EXPECT_EQ((std::array{x.x, x.y, x.z}), (std::array{1.f, 2.f, 3.f}));
    EXPECT_EQ((std::array{y.x, y.y, y.z}), (std::array{4.f, 5.f, 6.f}));
    EXPECT_EQ((std::array{z.x, z.y, z.z}), (std::array{7.f, 8.f, 9.f}));
}

TEST(MathMatrix3, SetColumnWritesOneAxis) {
    // A default matrix is the identity, which is why m00 must still be 1 and m10 still 0 after
    // column 1 is written.
    Matrix3 m;
    m.SetColumn(1, {4, 5, 6});
    EXPECT_EQ(m.m01, 4);
    EXPECT_EQ(m.m11, 5);
    EXPECT_EQ(m.m21, 6);
    EXPECT_EQ(m.m00, 1);
    EXPECT_EQ(m.m10, 0);
}

// The sink is a plain function without state of its own, so it counts in a global.
int g_asserts = 0;
void CountAssert(const char*, int, const char*, const char*, const char*) { ++g_asserts; }

TEST(MathMatrix3, SetColumnReportsAnIndexPastZAndChangesNothing) {
    // Index 3 is the first past columns 0 to 2. The earlier sink goes back in before the checks,
    // so the counter covers the SetColumn call alone.
    const auto previous = qx::testing::set_assert_sink(CountAssert);
    Matrix3 m;
    m.SetColumn(3, {4, 5, 6});
    qx::testing::set_assert_sink(previous);
    EXPECT_EQ(g_asserts, 1);
    const Matrix3 identity;
    EXPECT_EQ(0, std::memcmp(&m, &identity, sizeof m));
}

}  // namespace
