// Affine matrices: composition, points, decomposition, the fast inverse, and
// the scalar helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "foundation/math/matrix.h"
#include "foundation/math/scalar.h"

namespace {

using qx::Matrix3;
using qx::Matrix4;
using qx::Vector3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;

// Takes the block row by row, while the Matrix3 constructor takes it axis by axis. The translation
// t fills the fourth column: m03, m13 and m23.
Matrix4 Block(float a00, float a01, float a02, float a10, float a11, float a12, float a20,
              float a21, float a22, Vector3 t = {}) {
    Matrix4 m;
    m.m00 = a00, m.m01 = a01, m.m02 = a02, m.m03 = t.x;
    m.m10 = a10, m.m11 = a11, m.m12 = a12, m.m13 = t.y;
    m.m20 = a20, m.m21 = a21, m.m22 = a22, m.m23 = t.z;
    return m;
}

// Tolerance 0 is for results made of small whole numbers, which floats hold exactly.
void ExpectVec(Vector3 got, Vector3 want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Three rows of four: entries 0, 5 and 10 are the diagonal, and entries 3, 7 and 11 the
// translation.
void ExpectIdentity(const Matrix4& m, float tolerance) {
    const float got[12] = {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11,
                           m.m12, m.m13, m.m20, m.m21, m.m22, m.m23};
    const float want[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "entry " << i;
}

// Hands on its own default of 1e-6, which is tighter than the 1e-5 of ExpectVec.
void ExpectColumns(const Matrix3& m, Vector3 x, Vector3 y, Vector3 z, float tolerance = 1e-6f) {
    ExpectVec(m.GetX(), x, tolerance);
    ExpectVec(m.GetY(), y, tolerance);
    ExpectVec(m.GetZ(), z, tolerance);
}

TEST(MathMatrix4, PointTimesMatrixUsesTheRowsAndTheTranslation) {
    ExpectVec(Vector3(1, 2, 3) * Matrix4::TranslationMatrix({10, 20, 30}), {11, 22, 33}, 0);
    // A non-symmetric block tells column vectors from row vectors.
    const Matrix4 m = Block(1, 2, 3, 4, 5, 6, 7, 8, 9, {10, 20, 30});
    // (1, 0, 0) picks the first column (1, 4, 7), and adding (10, 20, 30) gives (11, 24, 37).
    // Picking the first row instead would give (11, 22, 33).
    ExpectVec(Vector3(1, 0, 0) * m, {11, 24, 37}, 0);
    ExpectVec(Vector3(0, 0, 2) * m, {16, 32, 48}, 0);
}

TEST(MathMatrix4, ProductAppliesTheRightFactorFirst) {
    // The shift last: (1, 0, 0) turns to (0, 1, 0) and moves to (10, 1, 0). The shift first: it
    // moves to (11, 0, 0) and turns to (0, 11, 0).
    const Matrix4 quarter_turn_z(Matrix3::FromEuler(0, 0, kPi / 2, qx::RotationOrder::XYZ));
    const Matrix4 shift = Matrix4::TranslationMatrix({10, 0, 0});
    ExpectVec(Vector3(1, 0, 0) * (shift * quarter_turn_z), {10, 1, 0});
    ExpectVec(Vector3(1, 0, 0) * (quarter_turn_z * shift), {0, 11, 0});

    const Matrix4 a = Block(1, 2, 0, -1, 3, 2, 0.5f, 0, 1, {4, -5, 6});
    const Matrix4 b = Block(2, 0, 1, 1, 1, 0, 0, -2, 3, {-1, 7, 2});
    const Vector3 p(0.5f, -1.5f, 2.0f);
    // By hand, p * b is (2, 6, 11), and a takes that to (18, 33, 18). The two sides round in
    // different places, hence the wider tolerance.
    ExpectVec(p * (a * b), (p * b) * a, 1e-4f);
    // The translation column of the product: a's block times b's translation plus a's.
    const Matrix4 c = a * b;
    // The origin lands on b's translation, and a then moves that point to (17, 21, 7.5).
    ExpectVec(c.GetTranslation(), Vector3(-1, 7, 2) * a, 1e-5f);
}

TEST(MathMatrix4, TranslationAndTransformationMatrices) {
    const Matrix4 t = Matrix4::TranslationMatrix({1, 2, 3});
    ExpectVec(t.GetTranslation(), {1, 2, 3}, 0);
    ExpectVec(t.GetRotationMatrix().GetX(), {1, 0, 0}, 0);

    const Vector3 angles(0.3f, -1.1f, 0.7f), scale(2, 3, -0.5f), position(5, 6, 7);
    const Matrix4 m = Matrix4::TransformationMatrix(position, angles, scale);
    // Scaling first multiplies whole columns of r, here by 2, 3 and -0.5; scaling after the
    // rotation would multiply rows. The block is read from the entries of m because
    // GetRotationMatrix gives unit axes without the scale.
    const Matrix3 r = Matrix3::FromEuler(angles, qx::RotationOrder::ZXY);
    // Scale first, then the ZXY rotation, then the translation.
    ExpectColumns(Matrix3(m.m00, m.m10, m.m20, m.m01, m.m11, m.m21, m.m02, m.m12, m.m22),
                  {r.m00 * 2, r.m10 * 2, r.m20 * 2}, {r.m01 * 3, r.m11 * 3, r.m21 * 3},
                  {r.m02 * -0.5f, r.m12 * -0.5f, r.m22 * -0.5f});
    ExpectVec(m.GetTranslation(), position, 0);
}

// Holds the expected scale and unit axes. The translation is compared with GetTranslation and
// needs no field.
struct DecomposeCase {
    const char* name;
    Matrix4 m;
    Vector3 scale;
    Vector3 x_axis, y_axis, z_axis;
};

TEST(MathMatrix4, Decompose) {
    const Matrix4 rotated_scaled =
        Matrix4::TransformationMatrix({1, 2, 3}, {0, kPi / 2, 0}, {2, 3, 4});
    // A negative determinant makes the X scale negative, whichever axis was mirrored. For the
    // block diag(2, -3, 4) the scale is (-2, 3, 4), and dividing the columns by it gives X = (-1,
    // 0, 0) and Y = (0, -1, 0); multiplied back, they yield 2 and -3 again. An axis of length 0
    // can't be divided by its length and takes the matching unit axis.
    const DecomposeCase cases[] = {
        {"identity", Matrix4(), {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"negative x",
         Block(-2, 0, 0, 0, 3, 0, 0, 0, 4),
         {-2, 3, 4},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1}},
        // The mirror moves to X, so the rotation turns half way about Z.
        {"negative y",
         Block(2, 0, 0, 0, -3, 0, 0, 0, 4),
         {-2, 3, 4},
         {-1, 0, 0},
         {0, -1, 0},
         {0, 0, 1}},
        // Determinant 0 is not a mirror.
        {"zero block",
         Block(0, 0, 0, 0, 0, 0, 0, 0, 0),
         {0, 0, 0},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1}},
        {"zero y axis",
         Block(2, 0, 0, 0, 0, 0, 0, 0, 5),
         {2, 0, 5},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1}},
        {"rotated and scaled", rotated_scaled, {2, 3, 4}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The nines appear in no expected result, so an output that Decompose leaves unwritten
        // fails the checks.
        Vector3 translation(9, 9, 9), scale;
        Matrix3 rotation(9, 9, 9, 9, 9, 9, 9, 9, 9);
        c.m.Decompose(&translation, &scale, &rotation);
        ExpectVec(translation, c.m.GetTranslation(), 0);
        ExpectVec(scale, c.scale);
        ExpectColumns(rotation, c.x_axis, c.y_axis, c.z_axis);
        // GetRotationMatrix has to follow the same mirror and zero-axis rules as Decompose.
        ExpectColumns(c.m.GetRotationMatrix(), c.x_axis, c.y_axis, c.z_axis);
    }
}

TEST(MathMatrix4, DecomposeGivesANaNAxisTheUnitAxis) {
    // The length of the X axis is NaN, and dividing by it would spread NaN over the column. The
    // scale keeps the NaN, while the rotation stays usable with (1, 0, 0).
    const Matrix4 m = Block(kNaN, 0, 0, 0, 3, 0, 0, 0, 4);
    Vector3 scale;
    Matrix3 rotation;
    m.Decompose(nullptr, &scale, &rotation);
    EXPECT_TRUE(std::isnan(scale.x));
    ExpectColumns(rotation, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

TEST(MathMatrix4, DecomposeFillsOnlyTheOutputsGiven) {
    const Matrix4 m = Block(2, 0, 0, 0, 2, 0, 0, 0, 2, {1, 2, 3});
    // Each output may be null on its own, and a call with no outputs at all is allowed too.
    m.Decompose(nullptr, nullptr, nullptr);
    Vector3 scale;
    m.Decompose(nullptr, &scale, nullptr);
    ExpectVec(scale, {2, 2, 2}, 0);
}

TEST(MathMatrix4, InversedFastUndoesRotationTimesAxisScale) {
    struct Case {
        Vector3 position, angles, scale;
    } const cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {{1, -2, 3}, {0.4f, 1.2f, -0.8f}, {1, 1, 1}},
        {{10, 20, -30}, {-1.0f, 0.3f, 2.5f}, {2, 0.5f, 3}},
        {{-4, 0.5f, 8}, {2.0f, -0.6f, 0.1f}, {-1.5f, 4, 0.25f}},
    };
    // Scale before rotation leaves the columns of the block perpendicular. The rows of the inverse
    // are then those columns divided by their squared lengths, which also holds for the uneven and
    // the mirrored scale in the table.
    for (const auto& c : cases) {
        const Matrix4 m = Matrix4::TransformationMatrix(c.position, c.angles, c.scale);
        const Matrix4 inverse = m.InversedFast();
        // Checked from both sides, translation included.
        ExpectIdentity(inverse * m, 1e-5f);
        ExpectIdentity(m * inverse, 1e-5f);
    }
}

TEST(MathMatrix4, InversedFastOfARotationIsItsTranspose) {
    // With unit axes there is nothing to divide by, so each entry just swaps row and column.
    const Matrix4 m(Matrix3::FromEuler(0.3f, 0.9f, -1.4f, qx::RotationOrder::XYZ));
    const Matrix4 inverse = m.InversedFast();
    EXPECT_NEAR(inverse.m01, m.m10, 1e-6f);
    EXPECT_NEAR(inverse.m20, m.m02, 1e-6f);
    EXPECT_NEAR(inverse.m12, m.m21, 1e-6f);
}

TEST(MathMatrix4, InversedFastOfAZeroAxisIsNotFinite) {
    // The X axis has length 0, so no inverse exists. The test asks only that m00 shows it by being
    // infinite or NaN.
    const Matrix4 inverse = Block(0, 0, 0, 0, 1, 0, 0, 0, 1, {1, 1, 1}).InversedFast();
    EXPECT_FALSE(std::isfinite(inverse.m00));
}

TEST(MathScalar, FloorKeepsItsRuleForNegativeNumbersAndDefinesNaNAndOverflow) {
    // Negative input is cut towards zero and then lowered by 1: -2.5 gives -3, but -2.0 gives -3
    // as well, where std::floor would give -2. -0.0 does not count as negative. NaN, infinities
    // and values outside the 32-bit integer range give -2^31; 2147483520 is the largest float
    // below 2^31 and still passes through.
    const struct {
        float in, out;
    } cases[] = {
        {2.7f, 2.0f},
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {3.0f, 3.0f},
        {-0.5f, -1.0f},
        {-2.5f, -3.0f},
        {-2.0f, -3.0f},
        {-1.0f, -2.0f},
        {kNaN, -2147483648.f},
        {kInf, -2147483648.f},
        {-kInf, -2147483648.f},
        {3e9f, -2147483648.f},
        {-3e9f, -2147483648.f},
        {2147483520.f, 2147483520.f},
        {-2147483648.f, -2147483648.f},
    };
    // 0 and -0 compare equal, so the sign of a zero result is not checked.
    for (const auto& c : cases) EXPECT_EQ(qx::Floor(c.in), c.out) << "Floor(" << c.in << ")";
}

TEST(MathScalar, SqrtOfANegativeNumberIsNaN) {
    EXPECT_EQ(qx::Sqrt(16.0f), 4.0f);
    EXPECT_EQ(qx::Sqrt(0.0f), 0.0f);
    // NaN is unequal even to itself, so this needs isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(qx::Sqrt(-1.0f)));
}

}  // namespace
